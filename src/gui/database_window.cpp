/*
 * Keeps two process-wide callbacks and forwards requests for the database window and the voice
 * track import to them.
 */
#include "gui/database_window.h"

namespace velora {

namespace {
// Built on the first call, so an opener can be installed even while other static objects are still
// being initialized.
TDatabaseWindowOpener& Opener() {
  static TDatabaseWindowOpener opener;
  return opener;
}
TVoiceTrackImporter& Importer() {
  static TVoiceTrackImporter importer;
  return importer;
}
}  // namespace

void SetDatabaseWindowOpener(TDatabaseWindowOpener opener) { Opener() = std::move(opener); }

bool OpenDatabaseWindow(QWidget* owner, const Ref<IDatabase>& database, const Ref<IInstanceData>& instance) {
  // Calling an empty std::function would throw std::bad_function_call, so the caller gets false
  // instead.
  if (!Opener()) return false;
  Opener()(owner, database, instance);
  return true;
}

void SetVoiceTrackImporter(TVoiceTrackImporter importer) { Importer() = std::move(importer); }

bool ImportVoiceTrack(QWidget* owner, const Ref<IDatabase>& database, const Ref<IPlaylist>& items,
                      const Ref<IInstanceData>& instance) {
  if (!Importer()) return false;
  Importer()(owner, database, items, instance);
  return true;
}

}  // namespace velora
