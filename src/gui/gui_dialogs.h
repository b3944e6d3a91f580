// The dialog routines every window shares: confirmations and warnings in message boxes that stay
// on top, task dialogs with buttons of their own, the start-up error report and the playlist
// open and save dialogs with their importer and exporter choice. All run on the GUI thread, and
// every text passes through the translation catalogue.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "application/factory_class.h"
#include "framework/instance_data.h"
#include "framework/progress_indicator.h"

class QWidget;
class QMessageBox;

namespace velora {

class ILogEntryList;
class IPlaylistItem;
class IScriptingModule;

// The playlist export classes (the model registers them under this interface).
inline const QString IID_IPlaylistExporter = QStringLiteral("{D843028E-068C-4B91-8064-EB89D5413EFA}");

// The answers of the three-button boxes.
enum class TDialogButton { Yes, No, Cancel, Ok, Abort, Retry, Ignore, None };

// "Confirmation" with Yes and No; Enter answers No unless `defaultYes`. True for Yes.
bool ConfirmYesNo(const QString& text, bool defaultYes = false);
// "Confirmation" with OK and Cancel; Enter answers Cancel unless `defaultOk`. True for OK.
bool ConfirmOkCancel(const QString& text, bool defaultOk = false);
// "Confirmation" with Yes, No and Cancel; Enter answers Yes.
TDialogButton ConfirmYesNoCancel(const QString& text);
// Abort, Retry and Ignore under `caption` ("Warning" when empty); Enter answers Abort.
TDialogButton ShowWarningBox(const QString& text, const QString& caption);
// ShowWarningBox as a TAbortRetryIgnore; any other answer raises "Unexpected dialog result".
TAbortRetryIgnore AskAbortRetryIgnore(const QString& message, const QString& caption = {});
// One button per text in order under the product name; the index of the pressed one (0 = first).
// With a `verification` text, a check box of that text below the content, preset from and read
// back into `ioVerified`.
int ShowTaskDialog(const QString& instruction, const QString& content, const QStringList& buttons,
                   int defaultIndex, const QString& verification = {}, bool* ioVerified = nullptr);

// Widens the message box so that its whole title shows in the window manager's title bar, beside
// the bar's buttons (Qt sizes the box by its text and buttons alone).
void FitTitle(QMessageBox& box);

// The message box the routines above show, made but not shown (caption, buttons, default).
QMessageBox* CreateConfirmationBox(const QString& text, TDialogButton first, TDialogButton second,
                                   TDialogButton third, TDialogButton defaultButton);

// The error lines of the start-up report: the messages of every error entry (read under the list's
// read lock); with more than six, the first five and "+%d more". oCount: the number of errors.
QStringList StartupErrorLines(ILogEntryList& entries, int& oCount);
// The start-up report of the instance's logger: nothing (false) without errors, otherwise a task
// dialog "Startup Errors" with "Continue" (default) and "Show System Log"; true for the latter.
bool ShowStartupErrors(const Ref<IInstanceData>& instance);

// A filter of the system's form ("name|mask|name|mask...") as the file dialog's name filters.
QStringList NameFiltersOf(const QString& filter);
// The open dialog for one existing script file (the script file filter), titled `caption`, named
// `objectName` and starting at `start`. A file outside the folders scripts may run from is taken
// only when the operator allows its folder, which the module then adds. Empty when cancelled or
// not allowed. A form with a filter of its own passes it as `filter`.
QString SelectScriptFile(QWidget* owner, IScriptingModule& scripting, const QString& caption, const QString& start,
                         const QString& objectName, const QString& filter = {});
// The folder selection of the settings pages, titled `caption` and starting at the desktop (the
// dialog's object name "dlgAddFolder") or at `start` when that folder exists; the chosen folder,
// empty when cancelled.
QString SelectFolderFromDesktop(QWidget* owner, const QString& caption, const QString& start = {});

// What the playlist open dialog chose: the files in dialog order and the importer of the chosen
// filter (empty for "All supported files" and "All files": each file is read by the playlist's own
// loader).
struct TPlaylistOpenChoice {
  QStringList Files;
  Ref<IFactoryClass> Importer;
};
// The open dialog over the registered importers; the chosen filter index is kept in
// "preferences"/"OpenPlaylist"/"FilterIndex" (default 1). False when cancelled.
bool OpenPlaylistDialog(const Ref<IInstanceData>& instance, const QString& title, bool multiSelect,
                        TPlaylistOpenChoice& oChoice, QWidget* parent = nullptr);

// One entry of the save dialog: its filter text, the class that writes it (empty for the native
// playlist file, which stands in while no exporter is registered) and the extension of its mask.
struct TPlaylistSaveEntry {
  QString Name;
  QString Mask;
  Ref<IFactoryClass> Exporter;
  QString Extension;
};
// The exporter entries in class order (each class's name=mask pairs in their order).
std::vector<TPlaylistSaveEntry> PlaylistSaveEntries(const Ref<IInstanceData>& instance);
// The save dialog: the stored "preferences"/"SavePlaylist"/"FilterIndex" (default 1, clamped to
// the entries) selects the entry; on OK the index is written back. ioFileName: the proposed name
// in, the chosen one out; oEntry: the chosen entry. False when cancelled.
bool SavePlaylistDialog(const Ref<IInstanceData>& instance, const QString& title, QString& ioFileName,
                        TPlaylistSaveEntry& oEntry, QWidget* parent = nullptr);

// A new stream item asks for its address ("New Stream", "Enter URL", empty at first): OK sets it
// and answers true, Cancel answers false. Any other item answers true without asking.
bool AskForStreamURL(const Ref<IPlaylistItem>& item, QWidget* parent = nullptr);

}  // namespace velora
