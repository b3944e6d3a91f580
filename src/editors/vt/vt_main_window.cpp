/*
 * Shows the voice-track recorder for two playlist items and puts the result into the playlist,
 * either for a caller holding a playlist or for a playlist file named on the command line.
 * RunWindow passes the arguments to RunVoiceTrackingFile, which loads the playlist, calls
 * RunVoiceTrackingModal on its first two items and saves the result under a new name. The voice is
 * encoded before it is inserted, so a failed encoding adds no item. Exceptions from recording or
 * saving pass through RunVoiceTrackingModal; RunVoiceTrackingFile turns those of type Exception
 * into a message and exit code 0.
 */
#include "editors/vt/vt_main_window.h"

#include <QApplication>
#include <QMessageBox>

#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/vt/vt_module.h"
#include "editors/vt/vt_recorder_form.h"
#include "editors/vt/vt_save.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "framework/version.h"
#include "gui/png_image_store.h"
#include "gui/progress_form.h"
#include "model/file_item.h"
#include "model/playlist.h"

namespace velora {

// Asks for the module first, so that without it EMessage is thrown before the progress window is
// created.
void SaveVoiceTrackWithProgress(const Ref<IInstanceData>& instance, const Ref<IFilePlaylistItem>& item) {
  const TVTOptions options = RequireVTModule(instance)->GetOptions();
  auto progress = std::make_shared<TProgressFormWrapper>(instance, Tr("Saving Voice Track"), 100, true);
  SaveVoiceTrack(instance, item, options, progress);
}

bool RunVoiceTrackingModal(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist,
                           const Ref<IPlaylistItem>& itemA, const Ref<IPlaylistItem>& itemB,
                           Ref<IFilePlaylistItem>& oRecorded) {
  oRecorded = nullptr;
  std::unique_ptr<TVTRecorderForm> form(StartVoiceTracking(nullptr, instance, itemA, itemB));
  if (form->ShowModal() != TBaseInstanceForm::mrOk) return false;
  // Assign writes into the caller's own objects, so the items keep their places in the playlist.
  if (itemA && form->fFinalItemA) itemA->Assign(form->fFinalItemA);
  if (itemB && form->fFinalItemB) itemB->Assign(form->fFinalItemB);
  // This reference keeps the item alive past form.reset(), which destroys the recorder before the
  // progress window is created.
  Ref<IFilePlaylistItem> recorded = form->fFinalItemMic;
  form.reset();
  if (!recorded) return false;
  SaveVoiceTrackWithProgress(instance, recorded);
  {
    TUpdateScope update(*playlist);
    // An item A at index 3 gives 4; for one that is not in the playlist IndexOf gives -1 and the
    // sum is 0.
    const int index = itemA ? playlist->IndexOf(itemA) + 1 : 0;
    playlist->Insert(index, recorded);
  }
  oRecorded = recorded;
  return true;
}

QString VTApplicationTitle() { return QStringLiteral("T&B ZENTARO ") + Tr("Voice Track Recorder"); }

// Success is 1 and the failures reported through showMessage are 0, the reverse of the usual shell
// convention, so a calling program has to test for 1. A missing factory is thrown instead.
int RunVoiceTrackingFile(const Ref<IInstanceData>& instance, const QStringList& arguments,
                         const std::function<void(const QString&)>& showMessage) {
  if (arguments.size() != 1) {
    showMessage(Tr("Usage: -mode vt <playlist filename>"));
    return 0;
  }
  const QString filename = arguments.front();
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  IFactory* factory = services ? services->GetFactory() : nullptr;
  if (!factory) throw Exception(QStringLiteral("The instance has no factory"));
  Ref<IPlaylist> playlist;
  try {
    playlist = factory->CreatePlaylistFromFile(filename);
  } catch (const Exception& error) {
    showMessage(FillS(Tr("Error loading %s: %s"), {filename, error.Message()}));
    return 0;
  }
  if (!playlist) {
    showMessage(FillS(Tr("Error loading %s: %s"), {filename, Tr("Unknown playlist format")}));
    return 0;
  }
  const int count = playlist->GetCount();
  // With one item itemB is null; with none both are, and the recorded voice becomes the only item.
  Ref<IPlaylistItem> itemA = count >= 1 ? playlist->GetItem(0) : nullptr;
  Ref<IPlaylistItem> itemB = count >= 2 ? playlist->GetItem(1) : nullptr;
  Ref<IFilePlaylistItem> recorded;
  try {
    if (!RunVoiceTrackingModal(instance, playlist, itemA, itemB, recorded)) return 0;
    playlist->SaveToFile(filename + QStringLiteral("-vt.vrp"));
  } catch (const Exception& error) {
    // The calling program learns from the exit code that nothing was written; the operator
    // reads why (an encoder or a file that failed) rather than getting a crash report.
    showMessage(error.Message());
    return 0;
  }
  return 1;
}

TVTMainWindow::TVTMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_01")) {}

const TMainWindowClass& TVTMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TVTMainWindow>(QStringLiteral("TVTMainWindow"));
  return cls;
}

void TVTMainWindow::RunWindow(const Ref<IStrings>& iArguments) {
  // The message boxes carry the recorder's title; the recorder's own window keeps its title.
  const QString title = VTApplicationTitle();
  const auto showMessage = [&title](const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    box.exec();
  };
  QStringList arguments;
  // A null argument list leaves this one empty, which leads to the usage message.
  for (int i = 0; iArguments && i < iArguments->GetCount(); ++i) arguments << iArguments->GetItem(i);
  fExitCode = RunVoiceTrackingFile(fInstance, arguments, showMessage);
}

}  // namespace velora
