/*
 * Implements the configuration forms for hot key, serial port, Morvak, TCP and joystick remotes,
 * together with the table helpers and the cell editor they share. Each form builds its widgets in
 * the constructor, fills them from the remote in DoLoad and writes them back in DoSave, calling
 * its base class first both times. Command cells are edited through TCommandCellDelegate, a combo
 * box that offers the instance's command list and also takes free text. Forms with such tables
 * must close the open cell editor before they read the cells, or the text being typed would be
 * missing.
 */
#include "remotes_ui/remote_forms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/serial_ports.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "remotes/serial_remote.h"
#include "remotes/tcp_remote.h"
#include "remotes_ui/hotkey_remotes.h"

namespace velora {

namespace {

// A null list gives an empty result, so the callers need no test of their own.
QStringList Texts(const Ref<IStrings>& strings) {
  QStringList texts;
  for (int i = 0; strings && i < strings->GetCount(); ++i) texts << strings->GetItem(i);
  return texts;
}

// Gives null when the instance does not implement IInstanceServices, so the result has to be
// tested before use.
IInstanceServices* ServicesOfForm(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// A tab page of `form` holding one group box with a grid; returns the grid's parent (the group).
QGroupBox* PageWithGroup(TBaseConfigForm* form, const char* pagesName, const QString& page, const char* groupName,
                         const QString& group) {
  // The object names matter beyond this function: the Morvak form finds the tab widget and the
  // group box again by name to retitle them and add pages.
  auto* pages = Named(new QTabWidget(form->MainPanel()), pagesName);
  form->MainLayout()->addWidget(pages);
  auto* sheet = new QWidget(pages);
  auto* sheetLayout = new QVBoxLayout(sheet);
  auto* box = Named(new QGroupBox(group, sheet), groupName);
  sheetLayout->addWidget(box);
  // The stretch takes the spare height, so the group box stays at the top of the page.
  sheetLayout->addStretch();
  pages->addTab(sheet, page);
  return box;
}

}  // namespace

// Clears only the editable flag, so the cell can still be selected. In a table with
// AllEditTriggers the caption or key column would otherwise open an editor too.
QTableWidgetItem* ReadOnlyCell(const QString& text) {
  auto* cell = new QTableWidgetItem(text);
  cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
  return cell;
}

// A cell that was never given an item has a null pointer here and counts as an empty text.
QString CellText(QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

// Returns a table without rows; the caller adds them, with the key in column 0 and the command in
// column 1. A view does not take ownership of its delegate, so the table is made the delegate's
// parent and deletes it.
QTableWidget* CommandValueList(TBaseConfigForm* form, QWidget* parent, const char* name, const QString& keyHeader) {
  auto* table = Named(new QTableWidget(0, 2, parent), name);
  table->setHorizontalHeaderLabels({keyHeader, Tr("Command")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setEditTriggers(QAbstractItemView::AllEditTriggers);
  table->setItemDelegateForColumn(1, new TCommandCellDelegate(CommandVocabulary(form->Instance()), table));
  return table;
}

// Must run before a DoSave reads the cells. With AllEditTriggers an editor opens as soon as an
// editable cell becomes current, so the cell edited last can still have one whose text has not
// reached the table.
void EndCellEdit(QAbstractItemView* view) {
  // Leaving the current cell commits its open editor.
  view->setCurrentIndex(QModelIndex());
}

// Without instance services the list is empty. The boxes filled from it here are editable, so
// commands can still be typed.
QStringList CommandVocabulary(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOfForm(instance);
  return services ? Texts(services->GetCommandList()) : QStringList();
}

// --- command cells -------------------------------------------------------------------------------

TCommandCellDelegate::TCommandCellDelegate(QStringList commands, QObject* parent)
    : QStyledItemDelegate(parent), commands_(std::move(commands)) {}

// The view asks for an editor when a cell is about to be edited and destroys it afterwards, so the
// delegate itself holds nothing but the command list. NoInsert keeps typed text from joining the
// drop-down entries.
QWidget* TCommandCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = Named(new QComboBox(parent), "cbCellCommand");
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(commands_);
  return box;
}

// Sets the text directly instead of looking up an entry, so a stored command that is missing from
// the list is shown unchanged. The cast relies on createEditor making combo boxes only.
void TCommandCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<QComboBox*>(editor)->setEditText(index.data(Qt::EditRole).toString());
}

void TCommandCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  // Stores the text and not the index, so free text is kept and the order of the command list does
  // not matter.
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

// --- hot keys ------------------------------------------------------------------------------------

THotkeyEdit::THotkeyEdit(QWidget* parent) : QLineEdit(parent) {
  // Read-only stops the line edit from inserting characters; key presses still reach
  // keyPressEvent, which turns them into a shortcut.
  setReadOnly(true);
  setPlaceholderText(Tr("Press a key combination"));
}

// The number is the real value and the text only its display, so both are changed together here.
void THotkeyEdit::SetShortcut(int value) {
  fShortcut = value;
  setText(ShortcutToText(value));
}

void THotkeyEdit::keyPressEvent(QKeyEvent* event) {
  // Tab and Shift+Tab still move the focus; a lone modifier waits for its key.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && !(event->modifiers() & Qt::ControlModifier)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Ctrl+Tab gets this far because of the Control test above, so it can be recorded as a shortcut.
  // A result of 0 leaves the earlier shortcut in place.
  const int shortcut = ShortcutOfKeyEvent(*event);
  if (shortcut) SetShortcut(shortcut);
  // Accepted even when nothing was recorded, so keys such as Enter or Escape do not travel on to
  // the parent widgets.
  event->accept();
}

const TClassInfo& TBaseHotkeyRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseHotkeyRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBaseHotkeyRemote>(), ClassDescriptionAttribute(QStringLiteral("Hotkeys"))});
  return info;
}

TBaseHotkeyRemoteConfigForm::TBaseHotkeyRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Hotkey Configuration"));
  if (std::dynamic_pointer_cast<TSystemHotkeyRemote>(fObject))
    MainLayout()->addWidget(Named(NoteLabel(Tr("System-wide hot keys work on an X11 display only; on a Wayland "
                                               "session they reach this program only while an X11 program "
                                               "has the focus."),
                                            MainPanel()),
                                  "lblX11Only"));
  auto* hotkeys = Named(new QGroupBox(Tr("Hotkeys"), MainPanel()), "gbHotkeys");
  auto* hotkeysLayout = new QVBoxLayout(hotkeys);
  vleHotkeys_ = Named(new QTableWidget(0, 2, hotkeys), "vleHotkeys");
  vleHotkeys_->setHorizontalHeaderLabels({Tr("Shortcut"), Tr("Command")});
  vleHotkeys_->horizontalHeader()->setStretchLastSection(true);
  vleHotkeys_->verticalHeader()->hide();
  // Selecting whole rows, one at a time, is what lets DeleteClick take the row of the first
  // selected item.
  vleHotkeys_->setSelectionBehavior(QAbstractItemView::SelectRows);
  vleHotkeys_->setSelectionMode(QAbstractItemView::SingleSelection);
  vleHotkeys_->setItemDelegateForColumn(1, new TCommandCellDelegate(CommandVocabulary(Instance()), vleHotkeys_));
  hotkeysLayout->addWidget(vleHotkeys_);
  btnDelete_ = Named(new QPushButton(Tr("Delete"), hotkeys), "btnDelete");
  auto* deleteRow = new QHBoxLayout;
  deleteRow->addStretch();
  deleteRow->addWidget(btnDelete_);
  hotkeysLayout->addLayout(deleteRow);
  MainLayout()->addWidget(hotkeys, 1);

  auto* add = Named(new QGroupBox(Tr("Add Hotkey"), MainPanel()), "gbAddHotkey");
  auto* addLayout = new QHBoxLayout(add);
  auto* label = new QLabel(Tr("Shortcut:"), add);
  hkShortcut_ = Named(new THotkeyEdit(add), "hkShortcut");
  label->setBuddy(hkShortcut_);
  btnAdd_ = Named(new QPushButton(Tr("Add"), add), "btnAdd");
  addLayout->addWidget(label);
  addLayout->addWidget(hkShortcut_, 1);
  addLayout->addWidget(btnAdd_);
  MainLayout()->addWidget(add);

  connect(btnAdd_, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(btnDelete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
}

// The numeric shortcut is kept in the key cell under UserRole, and the visible text is for reading
// only. AddClick compares that number and DoSave writes it, so a row made without it would count
// as shortcut 0.
void TBaseHotkeyRemoteConfigForm::AddRow(int shortcut, const QString& command) {
  const int row = vleHotkeys_->rowCount();
  vleHotkeys_->insertRow(row);
  QTableWidgetItem* key = ReadOnlyCell(ShortcutToText(shortcut));
  key->setData(Qt::UserRole, shortcut);
  vleHotkeys_->setItem(row, 0, key);
  vleHotkeys_->setItem(row, 1, new QTableWidgetItem(command));
}

void TBaseHotkeyRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // Emptied first, so loading again does not append the same rows a second time.
  vleHotkeys_->setRowCount(0);
  if (auto remote = std::dynamic_pointer_cast<IBaseHotkeyRemote>(fObject)) {
    Ref<IStrings> entries = remote->GetShortcuts();
    // Each entry holds the command as its text and the shortcut as its attached number.
    for (int i = 0; i < entries->GetCount(); ++i) AddRow(int(entries->GetData(i)), entries->GetItem(i));
  }
}

// A shortcut that is already listed gets no second row; the search finds its row and the method
// only selects it. A new one is appended with an empty command: with three rows present it becomes
// row 3. Either way the command cell becomes current and the table takes the focus, so the user
// can go on to enter the command.
void TBaseHotkeyRemoteConfigForm::AddClick() {
  const int shortcut = hkShortcut_->Shortcut();
  if (!shortcut) {
    QMessageBox::information(this, windowTitle(), Tr("Select a key first."));
    return;
  }
  int row = -1;
  for (int r = 0; r < vleHotkeys_->rowCount() && row < 0; ++r)
    if (vleHotkeys_->item(r, 0)->data(Qt::UserRole).toInt() == shortcut) row = r;
  if (row < 0) {
    AddRow(shortcut, QString());
    row = vleHotkeys_->rowCount() - 1;
  }
  vleHotkeys_->setCurrentCell(row, 1);
  vleHotkeys_->selectRow(row);
  vleHotkeys_->setFocus();
}

void TBaseHotkeyRemoteConfigForm::DeleteClick() {
  const QList<QTableWidgetItem*> selected = vleHotkeys_->selectedItems();
  if (selected.isEmpty()) return;
  vleHotkeys_->removeRow(selected.front()->row());
}

void TBaseHotkeyRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IBaseHotkeyRemote>(fObject);
  if (!remote) return;
  // Has to come before the loop, which reads the cells and not the editor.
  EndCellEdit(vleHotkeys_);
  // Built in the layout DoLoad reads, command as text and shortcut as number. Rows with an empty
  // command are passed on as well.
  Ref<IStrings> entries = TStringsAdapter::Create();
  for (int r = 0; r < vleHotkeys_->rowCount(); ++r)
    entries->AddObject(vleHotkeys_->item(r, 1) ? vleHotkeys_->item(r, 1)->text() : QString(),
                       uint32_t(vleHotkeys_->item(r, 0)->data(Qt::UserRole).toInt()));
  remote->SetShortcuts(entries);
}

// --- serial port remotes -------------------------------------------------------------------------

const TClassInfo& TBaseComPortRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseComPortRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBaseComPortRemote>(), ClassDescriptionAttribute(QStringLiteral("Serial port"))});
  return info;
}

TBaseComPortRemoteConfigForm::TBaseComPortRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                           Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Serial Port Configuration"));
  QGroupBox* settings = PageWithGroup(this, "pcPages", Tr("Serial Port Setup"), "gbSettings", Tr("Settings"));
  auto* layout = new QHBoxLayout(settings);
  auto* label = new QLabel(Tr("COM Port:"), settings);
  cbPort_ = Named(new QComboBox(settings), "cbPort");
  label->setBuddy(cbPort_);
  layout->addWidget(label);
  layout->addWidget(cbPort_, 1);
}

void TBaseComPortRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // The port list is fetched anew on each load, so the old entries have to go first.
  cbPort_->clear();
  IInstanceServices* services = ServicesOfForm(Instance());
  if (Ref<ISerialPortManager> ports = services ? services->GetSerialPortManager() : nullptr)
    cbPort_->addItems(Texts(ports->GetPortList()));
  auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(fObject);
  const int index = remote ? cbPort_->findText(remote->GetPort()) : -1;
  // findText gives -1 for a stored port that is not in the list, and the first port is selected
  // instead. An empty list leaves the box without a selection, since index 0 would not exist.
  cbPort_->setCurrentIndex(index >= 0 ? index : (cbPort_->count() ? 0 : -1));
}

void TBaseComPortRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(fObject)) remote->SetPort(cbPort_->currentText());
}

// --- Morvak console ------------------------------------------------------------------------------

QTableWidget* CommandPairTable(TBaseConfigForm* form, QTabWidget* pages, const QString& page, const char* name,
                               const QString& captionHeader, const QStringList& captions) {
  // One row for each caption, with the fixed caption in column 0, the On command in column 1 and
  // the Off command in column 2. The Morvak form's DoLoad and DoSave depend on this column order.
  auto* table = Named(new QTableWidget(int(captions.size()), 3, pages), name);
  table->setHorizontalHeaderLabels({captionHeader, Tr("On"), Tr("Off")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setColumnWidth(1, 200);
  table->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // One delegate serves both columns, because it holds no data about a particular cell.
  auto* delegate = new TCommandCellDelegate(CommandVocabulary(form->Instance()), table);
  table->setItemDelegateForColumn(1, delegate);
  table->setItemDelegateForColumn(2, delegate);
  for (int r = 0; r < captions.size(); ++r) table->setItem(r, 0, ReadOnlyCell(captions[r]));
  pages->addTab(table, page);
  return table;
}

const TClassInfo& TMorvakRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMorvakRemoteConfigForm, TBaseComPortRemoteConfigForm>(
      {SupportsObjectAttribute<IMorvakRemote>(), ClassDescriptionAttribute(QStringLiteral("T&B MORVAK"))});
  return info;
}

TMorvakRemoteConfigForm::TMorvakRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TBaseComPortRemoteConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("T&B Morvak Configuration"));
  // The base constructor has already run, so its page can be found here. The names must match the
  // ones it used, as both results are used without a test.
  auto* pages = findChild<QTabWidget*>(QStringLiteral("pcPages"));
  pages->setTabText(0, Tr("Communication"));
  findChild<QGroupBox*>(QStringLiteral("gbSettings"))->setTitle(Tr("Serial Port Setup"));
  QStringList channels, onAirCaptions;
  // Channels and signals count from 1, table rows from 0, so channel n sits in row n - 1 and
  // channel 1 in row 0.
  for (int n = 1; n <= IMorvakRemote::kChannels; ++n) channels << QString::number(n);
  for (int n = 1; n <= IMorvakRemote::kOnAirSignals; ++n) onAirCaptions << Tr("ON AIR ") + QString::number(n);
  tvChannels_ = CommandPairTable(this, pages, Tr("Channels"), "tvChannels", Tr("Ch #"), channels);
  tvOnAir_ = CommandPairTable(this, pages, Tr("On Air"), "tvOnAir", Tr("Signal"), onAirCaptions);
  FitToScreen(this, QSize(520, 480));
}

void TMorvakRemoteConfigForm::DoLoad() {
  TBaseComPortRemoteConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<IMorvakRemote>(fObject);
  if (!remote) return;
  // setItem deletes the item it replaces, so a repeated load needs no clearing. The flag true asks
  // for the On command, false for the Off command.
  for (int n = 1; n <= IMorvakRemote::kChannels; ++n) {
    tvChannels_->setItem(n - 1, 1, new QTableWidgetItem(remote->GetChannelCommand(n, true)));
    tvChannels_->setItem(n - 1, 2, new QTableWidgetItem(remote->GetChannelCommand(n, false)));
  }
  for (int n = 1; n <= IMorvakRemote::kOnAirSignals; ++n) {
    tvOnAir_->setItem(n - 1, 1, new QTableWidgetItem(remote->GetOnAirCommand(n, true)));
    tvOnAir_->setItem(n - 1, 2, new QTableWidgetItem(remote->GetOnAirCommand(n, false)));
  }
}

void TMorvakRemoteConfigForm::DoSave() {
  TBaseComPortRemoteConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IMorvakRemote>(fObject);
  if (!remote) return;
  // Both tables are closed whichever page is in front, since an editor may still be open in either
  // of them.
  EndCellEdit(tvChannels_);
  EndCellEdit(tvOnAir_);
  for (int n = 1; n <= IMorvakRemote::kChannels; ++n) {
    remote->SetChannelCommand(n, true, CellText(tvChannels_, n - 1, 1));
    remote->SetChannelCommand(n, false, CellText(tvChannels_, n - 1, 2));
  }
  for (int n = 1; n <= IMorvakRemote::kOnAirSignals; ++n) {
    remote->SetOnAirCommand(n, true, CellText(tvOnAir_, n - 1, 1));
    remote->SetOnAirCommand(n, false, CellText(tvOnAir_, n - 1, 2));
  }
}

// --- TCP remotes ---------------------------------------------------------------------------------

const TClassInfo& TBaseTCPRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseTCPRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<ITCPRemote>(), ClassDescriptionAttribute(QStringLiteral("TCP remote"))});
  return info;
}

TBaseTCPRemoteConfigForm::TBaseTCPRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Remote Control"));
  QGroupBox* params = PageWithGroup(this, "pcPages", Tr("Connection"), "gbTCPIP", Tr("TCP/IP Parameters"));
  auto* grid = new QGridLayout(params);
  auto* host = Named(new QLineEdit(params), "edHost");
  edPort_ = Named(new QLineEdit(params), "edPort");
  grid->addWidget(new QLabel(Tr("Host name or IP:"), params), 0, 0);
  grid->addWidget(host, 0, 1);
  grid->addWidget(new QLabel(Tr("Port:"), params), 1, 0);
  grid->addWidget(edPort_, 1, 1);
  // Only the host is linked to a property. The port is a number shown as text, so DoLoad and
  // DoSave convert it themselves and bad input can be turned down.
  fLinkedControls.push_back({host, QStringLiteral("Host")});
}

void TBaseTCPRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (auto remote = std::dynamic_pointer_cast<ITCPRemote>(fObject)) edPort_->setText(QString::number(remote->GetPort()));
}

void TBaseTCPRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<ITCPRemote>(fObject);
  if (!remote) return;
  bool ok = false;
  const int port = edPort_->text().trimmed().toInt(&ok);
  // Text that is not a whole number, such as "80a" or an empty field, keeps the port the remote
  // had; " 8080 " is trimmed and gives 8080.
  remote->SetPort(ok ? port : remote->GetPort());
}

// --- joystick ------------------------------------------------------------------------------------

const TClassInfo& TJoystickRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TJoystickRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IJoystickRemote>(), ClassDescriptionAttribute(QStringLiteral("Joystick/Gamepad"))});
  return info;
}

TJoystickRemoteConfigForm::TJoystickRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Joystick/Gamepad Configuration"));
  // Entry 0 stands for no particular device and offers kButtons rows. A device that reports no
  // buttons gets kButtons rows too, and one that reports more is cut to that number, because row
  // numbers later index fCommands without a check.
  fEntries.push_back({QString(), Tr("(First available device)"), IJoystickRemote::kButtons});
  // Discovery reads the button count without opening the device for reading.
  for (const TJoystickDescription& device : JoystickSystem().Devices())
    fEntries.push_back({device.guid, device.name,
                        device.buttons.empty() ? IJoystickRemote::kButtons
                                               : std::min(int(device.buttons.size()), IJoystickRemote::kButtons)});

  auto* group = Named(new QGroupBox(Tr("Device"), MainPanel()), "gbDevice");
  auto* groupLayout = new QHBoxLayout(group);
  cbDevice_ = Named(new QComboBox(group), "cbDevice");
  // Filled in the order of fEntries, since the box index is used directly as an index into it.
  for (const TEntry& e : fEntries) cbDevice_->addItem(e.name);
  groupLayout->addWidget(cbDevice_);
  MainLayout()->addWidget(group);

  sgButtons_ = Named(new QTableWidget(0, 3, MainPanel()), "sgButtons");
  sgButtons_->setHorizontalHeaderLabels({Tr("Button"), Tr("Pressed"), Tr("Released")});
  sgButtons_->verticalHeader()->hide();
  sgButtons_->setColumnWidth(1, 180);
  sgButtons_->setColumnWidth(2, 233);
  sgButtons_->horizontalHeader()->setStretchLastSection(true);
  sgButtons_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  auto* delegate = new TCommandCellDelegate(CommandVocabulary(Instance()), sgButtons_);
  sgButtons_->setItemDelegateForColumn(1, delegate);
  sgButtons_->setItemDelegateForColumn(2, delegate);
  MainLayout()->addWidget(sgButtons_, 1);
  // No larger than the screen: at a large scale factor the buttons stay in reach.
  FitToScreen(this, QSize(560, 420));

  // Connected last: adding the first entry has already moved the index from -1 to 0, and ShowRows
  // should not run before DoLoad has fetched the commands.
  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { ShowRows(); });
}

// Copies the visible rows into fCommands and leaves the others alone. After a switch from a device
// with 12 buttons to one with 4, the commands of buttons 5 to 12 stay in fCommands, are saved with
// the rest and show again when the first device is chosen.
void TJoystickRemoteConfigForm::TakeRows() {
  for (int r = 0; r < sgButtons_->rowCount(); ++r)
    for (int column : {1, 2}) {
      // Column 1 is "pressed" (index 1 of the table), column 2 "released" (index 0).
      QTableWidgetItem* cell = sgButtons_->item(r, column);
      fCommands[size_t(r)][column == 1 ? 1 : 0] = cell ? cell->text() : QString();
    }
}

void TJoystickRemoteConfigForm::ShowRows() {
  // Keeps the edits in the rows shown so far before the table is rebuilt. A negative fShownEntry
  // means that the rows do not belong to the present fCommands, as right after a load, and must
  // not be copied back.
  if (fShownEntry >= 0) TakeRows();
  // A box without a selection has index -1 and is treated as entry 0.
  const int entry = std::max(0, cbDevice_->currentIndex());
  fShownEntry = entry;
  const int rows = fEntries[size_t(entry)].buttons;
  sgButtons_->setRowCount(0);
  sgButtons_->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    sgButtons_->setItem(r, 0, ReadOnlyCell(QString::number(r + 1)));
    // Reads the pair the way TakeRows writes it: index 1 for pressed, index 0 for released.
    sgButtons_->setItem(r, 1, new QTableWidgetItem(fCommands[size_t(r)][1]));
    sgButtons_->setItem(r, 2, new QTableWidgetItem(fCommands[size_t(r)][0]));
  }
}

void TJoystickRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<IJoystickRemote>(fObject);
  if (!remote) return;
  fCommands = remote->GetCommands();
  const QString guid = remote->GetGUID();
  // The search starts at 1, so entry 0 remains as the fallback when the stored GUID matches no
  // listed device.
  int entry = 0;
  for (size_t i = 1; i < fEntries.size(); ++i)
    if (fEntries[i].guid == guid) entry = int(i);
  // Without this reset ShowRows would write the old rows over the commands just loaded.
  fShownEntry = -1;
  // The signal would call ShowRows only if the index really changed. Blocking it and calling
  // ShowRows directly gives exactly one refill in either case.
  QSignalBlocker block(cbDevice_);
  cbDevice_->setCurrentIndex(entry);
  ShowRows();
}

void TJoystickRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<IJoystickRemote>(fObject);
  if (!remote) return;
  // The order counts: the open editor goes into its cell, the cells go into fCommands, and only
  // then does fCommands go to the remote.
  EndCellEdit(sgButtons_);
  TakeRows();
  remote->SetGUID(fEntries[size_t(std::max(0, cbDevice_->currentIndex()))].guid);
  remote->SetCommands(fCommands);
}

}  // namespace velora
