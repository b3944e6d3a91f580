/*
 * Builds playlists from file names or dropped data and runs the error check of a playlist, each
 * under a progress window. A drop passes through DroppedFiles into FilesToPlaylist, which fills a
 * fresh playlist from the factory. Cancelling surfaces as EAbort and is absorbed here; other
 * exceptions reach the caller.
 */
#include "gui/playlist_routines.h"

#include <QMimeData>
#include <QUrl>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "gui/progress_form.h"
#include "model/playlist.h"

namespace velora {

Ref<IPlaylist> FilesToPlaylist(const Ref<IInstanceData>& instance, const QStringList& files,
                               TFileImportTasks tasks) {
  IInstanceServices* services = GuiServices(instance);
  // Thrown even for an empty file list, since the result itself comes from the factory.
  if (!services) throw EMessage(QStringLiteral("No instance to create a playlist with"));
  Ref<IPlaylist> result = services->GetFactory()->CreatePlaylist();
  // Returns before the progress window is created, so a drop without local files opens none.
  if (files.isEmpty()) return result;
  const Ref<IStrings> names = TStringsAdapter::Create();
  for (const QString& file : files) names->Add(file);
  auto progress = std::make_shared<TProgressFormWrapper>(instance, true);
  try {
    result->InsertFilesEx(0, names, tasks, progress);
  } catch (const EAbort&) {
    // Nothing was inserted: the caller gets the empty list and inserts nothing.
  }
  return result;
}

QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  // Null data counts as a drop without files.
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

Ref<IPlaylist> DropFilesIntoPlaylist(const Ref<IInstanceData>& instance, const QMimeData* data,
                                     TFileImportTasks tasks) {
  return FilesToPlaylist(instance, DroppedFiles(data), tasks);
}

int CheckPlaylistForErrors(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist) {
  // A null playlist answers 0, the same as one without errors.
  if (!playlist) return 0;
  // Not self-closing: the messages stay to be read.
  auto progress = std::make_shared<TProgressFormWrapper>(instance, Tr("Check playlist for errors"),
                                                         playlist->GetCount(), false);
  int errors = 0;
  try {
    errors = playlist->ErrorCheck(nullptr, progress);
  } catch (const EAbort&) {
    // Leaves before the closing line is added. Callers must test for -1 before using the result as
    // a count.
    return -1;
  }
  progress->AddMessage(
      errors == 0 ? Tr("Error check completed, no errors found")
                  : FillS(Tr("Error check completed, %d errors found"), {QString::number(errors)}));
  return errors;
}

}  // namespace velora
