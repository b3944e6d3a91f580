// Walks a playlist's items in order while holding the playlist's read lock, from creation until the
// enumerator is released (on the thread that made it).
#pragma once

#include "framework/base_list.h"
#include "model/playlist_item.h"

namespace velora {

class IPlaylistEnumerator : public virtual IInterface {
public:
  static constexpr const char* IID = "{1C837373-31E4-4709-BEBC-398E05792AC6}";
  virtual Ref<IPlaylistItem> GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

// The typed face of the list's own enumerator, which keeps the lock.
class TPlaylistEnumerator : public virtual IPlaylistEnumerator {
public:
  explicit TPlaylistEnumerator(Ref<IBaseListEnumerator> iBase) : fBase(std::move(iBase)) {}
  Ref<IPlaylistItem> GetCurrent() override { return std::dynamic_pointer_cast<IPlaylistItem>(fBase->GetCurrent()); }
  bool MoveNext() override { return fBase->MoveNext(); }

private:
  Ref<IBaseListEnumerator> fBase;
};

}  // namespace velora
