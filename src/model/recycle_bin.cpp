#include "model/recycle_bin.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"

namespace velora {

TRecycleBinPlaylist::TRecycleBinPlaylist(Ref<IInstanceData> instance) : TPlaylist(std::move(instance)) {
  if (auto services = dynamic_cast<IInstanceServices*>(GetInstance().get()))
    if (Ref<IConfiguration> config = services->GetConfig())
      fMaxSize = config->ReadInteger(ccMain, QStringLiteral("Options"), QStringLiteral("RecycleBinSize"), 100);
}

const TPersistentClass& TRecycleBinPlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRecycleBinPlaylist>(
      &TPlaylist::PersistentClass(), [](TFieldTable<TRecycleBinPlaylist>&) {});
  return cls;
}

void TRecycleBinPlaylist::SetMaxSize(int iValue) {
  // The list's content bit, so that the update ends with the trimming of DoUpdate.
  SetLocked(fMaxSize, iValue, CHANGE_LIST_CONTENT);
}

void TRecycleBinPlaylist::DoUpdate() {
  if (IsDeleting()) return;
  // Trimmed first, so the counts and times are those of the entries that stay; the deletions
  // join this update's notification.
  if (fMaxSize > 0)
    while (int(fItems.size()) > fMaxSize) Delete(int(fItems.size()) - 1);
  TPlaylist::DoUpdate();
}

}  // namespace velora
