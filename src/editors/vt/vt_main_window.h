// Voice tracking as a run of its own: the recorder shown modally on two items of a playlist, with
// the saved voice track inserted after the first, and the stand-alone role "vt" that does this for
// a playlist file named on the command line, so that another program can use this one as its
// voice-track recorder and learn the outcome from the exit code.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "gui/gui_main_window.h"

namespace velora {

class IFilePlaylistItem;
class IPlaylist;
class IPlaylistItem;

// Encodes the recorder's in-memory take into the voice-tracking output folder with the module's
// settings, under a progress window (SaveVoiceTrack); the module must be loaded.
void SaveVoiceTrackWithProgress(const Ref<IInstanceData>& instance, const Ref<IFilePlaylistItem>& item);

// Shows the recorder (no owner) modally on items A and B (either may be nil). After SAVE: A and B
// take the saved take's versions, the recorded voice is saved to its file and, within one update
// of the playlist, inserted right after A (at index 0 when A is not in the playlist); `oRecorded`
// is that item and the result true. After CANCEL the result is false and `oRecorded` nil.
bool RunVoiceTrackingModal(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist,
                           const Ref<IPlaylistItem>& itemA, const Ref<IPlaylistItem>& itemB,
                           Ref<IFilePlaylistItem>& oRecorded);

// The application title of the stand-alone recorder.
QString VTApplicationTitle();

// The work of the role "vt" on the command line's remaining arguments: exactly one playlist file,
// voice-tracked between its first two items. SAVE writes "<file>-vt.vrp" (the whole name kept) and
// gives the exit code 1; CANCEL writes nothing and gives 0, as do the usage and loading errors,
// which go to `showMessage`.
int RunVoiceTrackingFile(const Ref<IInstanceData>& instance, const QStringList& arguments,
                         const std::function<void(const QString&)>& showMessage);

// The main window of the role "vt": a GUI application and an instance with every configuration
// part; the run ends with RunVoiceTrackingFile's exit code.
class TVTMainWindow : public TGuiMainWindow {
 public:
  TVTMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);

  static const TMainWindowClass& WindowClass();

 protected:
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

}  // namespace velora
