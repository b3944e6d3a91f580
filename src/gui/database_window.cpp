#include "gui/database_window.h"

namespace velora {

namespace {
TDatabaseWindowOpener& Opener() {
  static TDatabaseWindowOpener opener;
  return opener;
}
}  // namespace

void SetDatabaseWindowOpener(TDatabaseWindowOpener opener) { Opener() = std::move(opener); }

bool OpenDatabaseWindow(QWidget* owner, const Ref<IDatabase>& database, const Ref<IInstanceData>& instance) {
  if (!Opener()) return false;
  Opener()(owner, database, instance);
  return true;
}

}  // namespace velora
