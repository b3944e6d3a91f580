#include "musicdb/database_playlist.h"

namespace velora {

TDatabasePlaylist::TDatabasePlaylist(Ref<IInstanceData> instance, QString iDatabase)
    : TPlaylist(std::move(instance)), fDatabase(std::move(iDatabase)) {}

Ref<IBaseList> TDatabasePlaylist::CreateEmpty() {
  return CreateObject<TDatabasePlaylist>(GetInstance(), fDatabase);
}

void TDatabasePlaylist::SetBacktimingOptions(TBacktimingOptions iValue) {
  // 0x2: the times need recalculating; the list's end of update runs the calculation for it.
  SetLocked(fBacktimingOptions, iValue, 0x2);
}

}  // namespace velora
