/*
 * Puts modal questions to the operator and hands the answers back as plain values. Confirmations
 * and warnings are built by CreateConfirmationBox and passed to Run, which fits the title, shows
 * the box, deletes it and turns the pressed button into a TDialogButton. The task dialog builds
 * its own box, because its buttons carry free texts and are told apart by position. The playlist
 * dialogs turn importer or exporter classes into name filters and map the chosen filter back to a
 * class by its position, so the order of the filter list ties both sides together.
 */
#include "gui/gui_dialogs.h"
#include "application/text_format.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QScreen>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

#include "application/factory.h"
#include "application/file_filters.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "framework/version.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The window a message box belongs to: the active one, but never a splash screen. The splash
// closes and deletes itself on its own timer and would take the open box with it (a box on the
// caller's stack freed a second time).
QWidget* BoxOwner() {
  QWidget* active = QApplication::activeWindow();
  return active && active->windowType() == Qt::SplashScreen ? nullptr : active;
}

// The switch has no default, so a compiler that warns about enumerators can point out a new button
// missing here; FromStandard needs the same addition.
QMessageBox::StandardButton ToStandard(TDialogButton button) {
  switch (button) {
    case TDialogButton::Yes: return QMessageBox::Yes;
    case TDialogButton::No: return QMessageBox::No;
    case TDialogButton::Cancel: return QMessageBox::Cancel;
    case TDialogButton::Ok: return QMessageBox::Ok;
    case TDialogButton::Abort: return QMessageBox::Abort;
    case TDialogButton::Retry: return QMessageBox::Retry;
    case TDialogButton::Ignore: return QMessageBox::Ignore;
    case TDialogButton::None: break;
  }
  return QMessageBox::NoButton;
}

// NoButton, which Qt reports for a null or non-standard button, falls to the default and becomes
// None.
TDialogButton FromStandard(int button) {
  switch (button) {
    case QMessageBox::Yes: return TDialogButton::Yes;
    case QMessageBox::No: return TDialogButton::No;
    case QMessageBox::Cancel: return TDialogButton::Cancel;
    case QMessageBox::Ok: return TDialogButton::Ok;
    case QMessageBox::Abort: return TDialogButton::Abort;
    case QMessageBox::Retry: return TDialogButton::Retry;
    case QMessageBox::Ignore: return TDialogButton::Ignore;
    default: return TDialogButton::None;
  }
}

// Takes ownership: the box is deleted on return, also when an exception leaves this function, so
// the caller must not touch it afterwards.
TDialogButton Run(QMessageBox* box) {
  std::unique_ptr<QMessageBox> owned(box);
  // The title has to be final by now, since its width is measured here; ShowWarningBox therefore
  // sets its caption before it calls Run.
  FitTitle(*box);
  box->exec();
  // Escape counts as a click on the button Qt finds for it: Cancel where there is one, else a sole
  // button with the reject or No role. A Yes/No box closed this way answers No, a warning box
  // Abort.
  return FromStandard(box->standardButton(box->clickedButton()));
}

// Puts the program's catalogue in place of Qt's own button texts. It has to run after the buttons
// are added, because button() gives null for a kind the box does not hold and that kind is
// skipped.
void TranslateButtons(QMessageBox& box) {
  const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } texts[] = {{QMessageBox::Yes, "&Yes"},     {QMessageBox::No, "&No"},       {QMessageBox::Ok, "OK"},
               {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Abort, "&Abort"}, {QMessageBox::Retry, "&Retry"},
               {QMessageBox::Ignore, "&Ignore"}};
  for (const auto& t : texts) {
    if (QAbstractButton* b = box.button(t.button)) b->setText(Tr(t.text));
  }
}

}  // namespace

// Qt sizes a message box by its layout, so an empty row as wide as the title widens the whole box.
// A box whose layout is not a grid is left as it is.
void FitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  // Title bars commonly use a bold face of the general font, a little larger; their icon and
  // their three buttons take about two text lines' width each.
  QFont font = box.font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  const QFontMetrics metrics(font);
  // The icon and three buttons at two line heights each make the 8: a title of 200 pixels with a
  // line height of 20 asks for 200 + 160 = 360 pixels.
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
  // A long title must not push the box past the screen, so the free width caps it; without a
  // screen the wanted width stands.
  const int available = box.screen() ? box.screen()->availableGeometry().width() : width;
  // The spacer spans the columns of a new last row, so the extra width is not forced on a single
  // column.
  grid->addItem(new QSpacerItem(std::min(width, available), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// The first button picks the icon: Abort brings the warning sign, anything else the question mark.
// The box is made with new and belongs to the caller, which has to pass it to Run or delete it.
QMessageBox* CreateConfirmationBox(const QString& text, TDialogButton first, TDialogButton second,
                                   TDialogButton third, TDialogButton defaultButton) {
  const bool warning = first == TDialogButton::Abort;
  auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Question, Tr("Confirmation"), text,
                              QMessageBox::NoButton, BoxOwner());
  // Set before the box shows, since changing the flags of a visible window hides it.
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  // None marks an unused place, which is how the two-button boxes come out of the same three
  // parameters.
  for (TDialogButton b : {first, second, third}) {
    if (b != TDialogButton::None) box->addButton(ToStandard(b));
  }
  // The default must be among the buttons added above; Qt ignores one that the box does not hold.
  box->setDefaultButton(ToStandard(defaultButton));
  TranslateButtons(*box);
  return box;
}

// The answer is compared with Yes, so closing the box counts as a refusal.
bool ConfirmYesNo(const QString& text, bool defaultYes) {
  return Run(CreateConfirmationBox(text, TDialogButton::Yes, TDialogButton::No, TDialogButton::None,
                                   defaultYes ? TDialogButton::Yes : TDialogButton::No)) == TDialogButton::Yes;
}

bool ConfirmOkCancel(const QString& text, bool defaultOk) {
  return Run(CreateConfirmationBox(text, TDialogButton::Ok, TDialogButton::Cancel, TDialogButton::None,
                                   defaultOk ? TDialogButton::Ok : TDialogButton::Cancel)) == TDialogButton::Ok;
}

TDialogButton ConfirmYesNoCancel(const QString& text) {
  return Run(
      CreateConfirmationBox(text, TDialogButton::Yes, TDialogButton::No, TDialogButton::Cancel, TDialogButton::Yes));
}

TDialogButton ShowWarningBox(const QString& text, const QString& caption) {
  QMessageBox* box =
      CreateConfirmationBox(text, TDialogButton::Abort, TDialogButton::Retry, TDialogButton::Ignore, TDialogButton::Abort);
  // Replaces the title "Confirmation" that CreateConfirmationBox gave the box.
  box->setWindowTitle(caption.isEmpty() ? Tr("Warning") : caption);
  return Run(box);
}

TAbortRetryIgnore AskAbortRetryIgnore(const QString& message, const QString& caption) {
  switch (ShowWarningBox(message, caption)) {
    case TDialogButton::Abort: return ariAbort;
    case TDialogButton::Retry: return ariRetry;
    case TDialogButton::Ignore: return ariIgnore;
    // None has no counterpart in TAbortRetryIgnore, so it raises rather than pass for one of the
    // three answers.
    default: throw Exception(QStringLiteral("Unexpected dialog result"));
  }
}

// The pressed button is found by pointer, so two buttons with equal texts stay distinct. The
// result is -1 when it is none of them; a caller should compare with the index it wants.
int ShowTaskDialog(const QString& instruction, const QString& content, const QStringList& buttons,
                   int defaultIndex, const QString& verification, bool* ioVerified) {
  QMessageBox box(QMessageBox::NoIcon, GetProductName(), instruction, QMessageBox::NoButton, BoxOwner());
  box.setInformativeText(content);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  std::vector<QAbstractButton*> made;
  for (const QString& text : buttons) made.push_back(box.addButton(text, QMessageBox::ActionRole));
  // An index outside the list, such as -1, leaves the choice of the default button to Qt.
  if (defaultIndex >= 0 && defaultIndex < int(made.size())) {
    box.setDefaultButton(static_cast<QPushButton*>(made[size_t(defaultIndex)]));
  }
  QCheckBox* check = nullptr;
  if (!verification.isEmpty()) {
    check = new QCheckBox(verification, &box);
    check->setObjectName(QStringLiteral("cbVerification"));
    // Without ioVerified the check box starts empty and its final state is dropped.
    check->setChecked(ioVerified && *ioVerified);
    box.setCheckBox(check);
  }
  FitTitle(box);
  box.exec();
  // Read back whichever button ended the dialog, so the caller has to look at the index before it
  // acts on the tick.
  if (check && ioVerified) *ioVerified = check->isChecked();
  for (size_t i = 0; i < made.size(); ++i) {
    if (box.clickedButton() == made[i]) return int(i);
  }
  return -1;
}

QStringList StartupErrorLines(ILogEntryList& entries, int& oCount) {
  QStringList lines;
  oCount = 0;
  {
    // The lock covers the walk alone; the summary line below needs just the copied messages.
    TReadScope read(entries);
    for (int i = 0; i < entries.GetCount(); ++i) {
      Ref<ILogEntry> entry = entries.GetItem(i);
      if (entry->GetCategory() != lcError) continue;
      ++oCount;
      if (lines.size() < 6) lines << entry->GetMessage();
    }
  }
  // The summary takes the sixth line, so the message there counts as hidden too, hence 5 and not
  // 6: six errors show in full, eight show five messages and "+3 more".
  if (oCount > 6) lines[5] = FillS(Tr("+%d more"), {QString::number(oCount - 5)});
  return lines;
}

// An instance without services or logger counts as one without errors. Opening the log is left to
// the caller, who learns of the wish from the result.
bool ShowStartupErrors(const Ref<IInstanceData>& instance) {
  auto services = Supports<IInstanceServices>(instance);
  Ref<ILogger> logger = services ? services->GetLogger() : nullptr;
  if (!logger) return false;
  int count = 0;
  const QStringList lines = StartupErrorLines(*logger->GetEntries(), count);
  if (count == 0) return false;
  // Qt has no application-wide pop-up mode to switch off: the dialog is simply modal and on top.
  const QString content = FillS(Tr("%d error(s) occured during initialization:"), {QString::number(count)}) + QStringLiteral("\n\n") +
                          lines.join(QLatin1Char('\n'));
  return ShowTaskDialog(Tr("Startup Errors"), content, {Tr("Continue"), Tr("Show System Log")}, 0) == 1;
}

// Permission is checked once the dialog has closed, for the picked file. A refusal gives the same
// empty string as cancelling, so the caller cannot tell them apart.
QString SelectScriptFile(QWidget* owner, IScriptingModule& scripting, const QString& caption, const QString& start,
                         const QString& objectName, const QString& filter) {
  QFileDialog dialog(owner, caption, start);
  dialog.setObjectName(objectName);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(NameFiltersOf(filter.isEmpty() ? GetScriptFileFilter() : filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString file = dialog.selectedFiles().first();
  if (!scripting.IsScriptAllowed(file)) {
    // No is the default answer here, so pressing Enter by habit does not admit a new folder.
    if (!ConfirmYesNo(FillS(Tr("The script %s lies outside the folders scripts may run from.\n\n"
                               "Allow scripts from its folder %s to run?"),
                            {file, QFileInfo(file).absolutePath()})))
      return {};
    scripting.AllowScriptFolder(file);
  }
  return file;
}

// Each complete pair gives one filter in the same order, which callers rely on when they work with
// positions. Qt separates masks by blanks, so "Audio|*.wav;*.mp3|" becomes "Audio (*.wav *.mp3)";
// the empty part after the last bar has no partner and is passed over.
QStringList NameFiltersOf(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString mask = parts[i + 1];
    mask.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString shown = QStringLiteral(" (") + mask + QLatin1Char(')');
    // A description that names its mask already ("WAV files (*.wav)") shows it once.
    result << (parts[i].endsWith(shown) ? parts[i] : parts[i] + shown);
  }
  return result;
}

QString SelectFolderFromDesktop(QWidget* owner, const QString& caption, const QString& start) {
  QFileDialog dialog(owner, caption,
                     !start.isEmpty() && QFileInfo(start).isDir()
                         ? start
                         : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  dialog.setObjectName(QStringLiteral("dlgAddFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

namespace {

// The value under this key is a position counted from 1, kept apart for opening and saving by the
// section.
const QString kFilterIndex = QStringLiteral("FilterIndex");

// The index counts from 1; one outside the list, as when formats have gone since it was stored,
// selects nothing. The caller owns the dialog even when it has a parent, and both callers hold it
// in a unique_ptr.
QFileDialog* NewFileDialog(QWidget* parent, const QString& title, const QString& folder, const QStringList& filters,
                           int index) {
  auto* dialog = new QFileDialog(parent, title, folder);
  // The dialog is Qt's own, so that it looks and behaves the same on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilters(filters);
  if (index >= 1 && index <= filters.size()) dialog->selectNameFilter(filters[index - 1]);
  dialog->setSizeGripEnabled(true);
  return dialog;
}

}  // namespace

bool OpenPlaylistDialog(const Ref<IInstanceData>& instance, const QString& title, bool multiSelect,
                        TPlaylistOpenChoice& oChoice, QWidget* parent) {
  // Emptied first, so that a cancelled dialog leaves no files or importer of an earlier call
  // behind.
  oChoice = {};
  std::vector<Ref<IFactoryClass>> importers;
  QString filter;
  GetPlaylistFileFilter(instance, importers, filter);
  const QStringList filters = NameFiltersOf(filter);
  IConfiguration& config = GuiConfig(instance);
  const QString section = QStringLiteral("OpenPlaylist");
  std::unique_ptr<QFileDialog> dialog(NewFileDialog(
      parent, title, ChangeToDefaultDirectory(instance, ddOpenPlaylist), filters,
      config.ReadInteger(ccPreferences, section, kFilterIndex, 1)));
  dialog->setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog->exec() != QDialog::Accepted) return false;
  // A filter not found gives -1 + 1 = 0, which picks no importer and preselects no filter next
  // time.
  const int index = int(filters.indexOf(dialog->selectedNameFilter())) + 1;
  config.WriteInteger(ccPreferences, section, kFilterIndex, index);
  oChoice.Files = dialog->selectedFiles();
  if (!oChoice.Files.isEmpty()) RememberDefaultDirectory(instance, ddOpenPlaylist, oChoice.Files.first());
  // The first entry combines every importer and the last is "All files": the playlist reads those.
  if (index >= 2 && index < filters.size() && size_t(index - 2) < importers.size()) {
    // With three importers there are five filters: positions 2 to 4 give importers 0 to 2, while 1
    // and 5 leave the importer empty.
    oChoice.Importer = importers[size_t(index - 2)];
  }
  return true;
}

// A class with several name=mask pairs gives several entries that share it. The list has at least
// one entry on return, which SavePlaylistDialog needs for its clamp.
std::vector<TPlaylistSaveEntry> PlaylistSaveEntries(const Ref<IInstanceData>& instance) {
  std::vector<TPlaylistSaveEntry> entries;
  for (const auto& exporter : FactoryOf(instance).GetClasses(IID_IPlaylistExporter)) {
    auto storage = Supports<IFileStorageClass>(exporter);
    if (!storage) continue;
    Ref<IStrings> pairs = storage->GetFileFilter();
    for (int i = 0; i < pairs->GetCount(); ++i) {
      const QString mask = pairs->GetValueFromIndex(i);
      // Takes the first mask and the part after its last dot: "*.m3u;*.m3u8" gives "m3u". A mask
      // "*.*" gives "*", which is no extension and is cleared.
      QString extension = mask.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('.'), -1);
      if (extension == QLatin1String("*")) extension.clear();
      entries.push_back({pairs->GetName(i), mask, exporter, extension});
    }
  }
  if (entries.empty()) {
    // Until export classes are registered, the program's own playlist file is the one format.
    entries.push_back({FillS(Tr("%s Playlist"), {GetProductName()}), QStringLiteral("*.vrp"), nullptr,
                       QStringLiteral("vrp")});
  }
  return entries;
}

// Filters are built from the entries in the same order, so a position in one is valid in the
// other; sorting or dropping items has to happen before both. ioFileName and oEntry change on OK
// alone.
bool SavePlaylistDialog(const Ref<IInstanceData>& instance, const QString& title, QString& ioFileName,
                        TPlaylistSaveEntry& oEntry, QWidget* parent) {
  const std::vector<TPlaylistSaveEntry> entries = PlaylistSaveEntries(instance);
  QString filter;
  for (const TPlaylistSaveEntry& entry : entries) filter += entry.Name + QLatin1Char('|') + entry.Mask + QLatin1Char('|');
  const QStringList filters = NameFiltersOf(filter);
  IConfiguration& config = GuiConfig(instance);
  const QString section = QStringLiteral("SavePlaylist");
  // std::clamp needs bounds in order, which holds because there is at least one entry. A stored 9
  // with four entries becomes 4.
  const int stored =
      std::clamp(config.ReadInteger(ccPreferences, section, kFilterIndex, 1), 1, int(entries.size()));
  std::unique_ptr<QFileDialog> dialog(
      NewFileDialog(parent, title, ChangeToDefaultDirectory(instance, ddSavePlaylist), filters, stored));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDefaultSuffix(entries[size_t(stored - 1)].Extension);
  if (!ioFileName.isEmpty()) dialog->selectFile(ioFileName);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
  // A filter not found would give 0; raising it to 1 keeps the access below inside the list.
  const int index = std::max(int(filters.indexOf(dialog->selectedNameFilter())) + 1, 1);
  config.WriteInteger(ccPreferences, section, kFilterIndex, index);
  oEntry = entries[size_t(index - 1)];
  ioFileName = dialog->selectedFiles().first();
  RememberDefaultDirectory(instance, ddSavePlaylist, ioFileName);
  return true;
}

// The item changes only after OK, and the text is taken over as typed. A null item fails the cast
// like any other kind and gives true.
bool AskForStreamURL(const Ref<IPlaylistItem>& item, QWidget* parent) {
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(item);
  if (!stream) return true;
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("StreamURLDialog"));
  dialog.setWindowTitle(Tr("New Stream"));
  dialog.setLabelText(Tr("Enter URL"));
  dialog.setTextValue(QString());
  if (dialog.exec() != QDialog::Accepted) return false;
  stream->SetURL(dialog.textValue());
  return true;
}

}  // namespace velora
