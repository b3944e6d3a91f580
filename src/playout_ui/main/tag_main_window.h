// The role "tag", the file tagger: the browser host on the left and, on the right, the item
// properties dialog embedded without border in pre-listen mode, so that the operator picks audio
// files one after the other and edits their metadata and file tags while hearing them. No playout
// engine runs; the set of browsers is kept in "VeloraTag.vrb" in the root folder.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "gui/gui_main_window.h"
#include "editors/item/insert_position.h"

class QLabel;
class QScrollArea;

namespace velora {

class IPlaylist;
class TBrowserHostForm;
class TEditPlaylistItemForm;

// The tagger's instance while its window runs, else empty.
Ref<IInstanceData> CurrentTagInstance();
void SetCurrentTagInstance(Ref<IInstanceData> instance);

// The preset file of the tagger's browsers: "VeloraTag.vrb" in the root folder.
QString TagBrowserPresetFile(const Ref<IInstanceData>& instance);

// What the tagger starts besides its window: the remote controller when the global option
// `goRemotesForTagging` is set (the open item dialog then hears the remotes' commands), and every
// database, waited for.
void StartTaggingServices(const Ref<IInstanceData>& instance);

class TTagFilesForm : public QWidget {
 public:
  // Builds the browser host from the preset (a folder tree on the desktop when it holds no
  // browser) and announces the errors logged at start.
  explicit TTagFilesForm(Ref<IInstanceData> instance = CurrentTagInstance());
  // Saves the preset and the placement, then frees the item dialog and the host.
  ~TTagFilesForm() override;

  // The host's insert handler: the playlist's first item in a new embedded item dialog, in place of
  // the one open before. The position does not matter here.
  void TagPlaylist(TBrowserHostForm* host, const Ref<IPlaylist>& playlist, TInsertPosition position);
  // A drag onto the right panel is taken when its source (a list view of the program) delivers a
  // playlist; the drop tags that playlist.
  bool pnlRightDragOver(QObject* source) const;
  void pnlRightDragDrop(QObject* source);

  const Ref<IInstanceData>& Instance() const { return fInstance; }
  TBrowserHostForm* BrowserHost() const { return fBrowserHost; }
  // The embedded item dialog; null while none is open.
  TEditPlaylistItemForm* ItemDialog() const;

  QWidget* pnlBrowser = nullptr;
  QWidget* pnlRight = nullptr;
  QLabel* lblRight = nullptr;
  QScrollArea* sbRight = nullptr;  // holds the embedded dialog

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FreeItemDialogs();

  Ref<IInstanceData> fInstance;
  bool fFirstShow = true;
  TBrowserHostForm* fBrowserHost = nullptr;
  QPointer<QWidget> fItemDialog;  // the TEditPlaylistItemForm
};

class TTagMainWindow : public TGuiMainWindow {
 public:
  TTagMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);

  static const TMainWindowClass& WindowClass();

 protected:
  // Starts the remotes when the options ask for them and the databases, then runs the tagger until
  // its window closes.
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

// Makes the core GUI module's role "tag" run the tagger; main() calls it before the start-up.
void UseFileTagger();

}  // namespace velora
