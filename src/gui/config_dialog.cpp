/*
 * Runs the configuration window: a tree picks a sheet, and the controls of the playlist and player
 * sheets write at once into one settings record in memory. The constructor reads that record and
 * keeps a copy, against which changes are detected; SaveAll writes it to the configuration. Pages
 * created through the factory hold their own values and are validated, saved and reverted through
 * their own methods. Tree nodes carry a sheet number, and numbered nodes their position as well,
 * so the selected node decides which record the shared sheets edit.
 */
#include "gui/config_dialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

#include "application/audio_device.h"
#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/check_list_sets.h"
#include "gui/config_page_form.h"
#include "gui/edit_watch.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"
#include "gui/sign_in_forms.h"
#include "gui/system_log_viewer.h"

namespace velora {

namespace {

// The window's place in category "position".
const QString kPositionSection = QStringLiteral("ConfigForm");

// These are positions in pcConfig_, so they must match the order in which BuildSheets adds its
// four sheets. Pages added later by CreatePages get the numbers from 4 on.
constexpr int kSheetWelcome = 0, kSheetPlaylists = 1, kSheetPlaylist = 2, kSheetPlayer = 3;

int SheetOf(const QTreeWidgetItem* node) { return PageNodeSheet(node); }

// The sheet number lies in Qt::UserRole of column 0; numbered nodes also keep their zero-based
// position in Qt::UserRole + 1.
QTreeWidgetItem* NewNode(const QString& text, int sheet) {
  auto* node = new QTreeWidgetItem(QStringList{text});
  node->setData(0, Qt::UserRole, sheet);
  return node;
}

// Gives null for a null instance as well as for one that lacks these services, so the result has
// to be tested before use.
IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// A tab holding one check list of an option set.
QListWidget* AddCheckListTab(QTabWidget* tabs, const QString& caption, const QString& name) {
  auto* box = new QListWidget(tabs);
  box->setObjectName(name);
  tabs->addTab(box, caption);
  return box;
}

// An editable combo box offering the time formats; any other text is taken as well.
QComboBox* AddTimeFormatRow(QFormLayout* layout, const QString& caption, const QString& name) {
  // The layout must already be installed on a widget, because parentWidget() supplies the parent
  // of the new box.
  auto* box = new QComboBox(layout->parentWidget());
  box->setObjectName(name);
  box->setEditable(true);
  box->addItems(TimeFormats());
  layout->addRow(caption, box);
  return box;
}

// Each click of the check list writes the shown members into the field of the current record
// (`record` answers none while a sheet loads); members the list does not show keep their bits.
template <class GetRecord, class Record, class E>
void BindCheckList(QListWidget* box, GetRecord record, TSet<E> Record::*field,
                   TSet<E> filter = TEnumSet<TSet<E>>::AllValues()) {
  // If 0b111 is stored, the filter is 0b011 and only the first entry is checked, the subtraction
  // leaves 0b100 and adding 0b001 gives 0b101. The box is also the context object, so the
  // connection ends with it.
  QObject::connect(box, &QListWidget::itemChanged, box, [box, record, field, filter] {
    if (Record* r = record()) r->*field = (r->*field - filter) + TGUIEnumSet<E>::FromCheckListBoxFiltered(box, filter);
  });
}

template <class GetRecord, class Record>
void BindText(QComboBox* box, GetRecord record, QString Record::*field) {
  // currentTextChanged reports typed text as well as a picked entry, so both ways of choosing a
  // format reach the record.
  QObject::connect(box, &QComboBox::currentTextChanged, box, [record, field](const QString& text) {
    if (Record* r = record()) r->*field = text;
  });
}

}  // namespace

TConfigForm::TConfigForm(Ref<IInstanceData> instance, QWidget* owner) : QWidget(owner), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("ConfigForm"));
  setWindowFlags(Qt::Window);
  IInstanceServices* services = Services(fInstance);
  int major = 0, minor = 0, release = 0, build = 0;
  QString beta;
  GetProgramVersion(major, minor, release, build, beta);
  QString caption = QStringLiteral("T&B ZENTARO %1.%2 ").arg(major).arg(minor) + Tr("Configuration");
  if (services && !services->GetInstanceName().isEmpty()) caption = services->GetInstanceName() + QStringLiteral(" - ") + caption;
  setWindowTitle(caption);

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  tvMenu_ = new QTreeWidget(this);
  tvMenu_->setObjectName(QStringLiteral("tvMenu"));
  tvMenu_->setHeaderHidden(true);
  tvMenu_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvMenu_->setMinimumWidth(200);
  pcConfig_ = new QStackedWidget(this);
  pcConfig_->setObjectName(QStringLiteral("pcConfig"));
  // On a small screen (or at a large scale factor) the sheet scrolls, so that the window fits and
  // its buttons stay in reach.
  auto* sheetArea = new QScrollArea(this);
  sheetArea->setObjectName(QStringLiteral("sbConfig"));
  // Lets the sheet grow with the window; otherwise the scroll area would keep it at its own size.
  sheetArea->setWidgetResizable(true);
  sheetArea->setFrameShape(QFrame::NoFrame);
  sheetArea->setWidget(pcConfig_);
  body->addWidget(tvMenu_);
  body->addWidget(sheetArea, 1);
  layout->addLayout(body, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->setObjectName(QStringLiteral("pnlButtons"));
  auto* save = buttons->addButton(Tr("Save"), QDialogButtonBox::AcceptRole);
  save->setObjectName(QStringLiteral("btnSave"));
  save->setDefault(true);
  auto* cancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  // A plain QWidget window has no Escape handling of its own as a QDialog does, so an action with
  // the shortcut provides it.
  auto* escape = new QAction(this);
  escape->setObjectName(QStringLiteral("acCancel"));
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(escape);
  connect(escape, &QAction::triggered, this, [this] { CancelClick(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveAll(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

  // Must come before BuildSheets, which puts the playlist count into its spin box, and before the
  // copy below, which stands for the unchanged state in HasChanges.
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) fSettings.Read(*config);
  fSettingsAtStart = fSettings;
  // Has to exist before CreatePages, which hands each new page to it.
  fEditWatch = new TEditWatch(this);
  BuildSheets();
  tvMenu_->addTopLevelItem(NewNode(Tr("Welcome"), kSheetWelcome));
  // RebuildPlaylistNodes hangs its nodes under this one, so it must be in the tree before that
  // call.
  fPlaylistRootNode = NewNode(Tr("Playlists"), kSheetPlaylists);
  tvMenu_->addTopLevelItem(fPlaylistRootNode);
  RebuildPlaylistNodes();
  RegisterPlayerDevices();
  CreatePages();
  // Can run only after CreatePages has attached its pages, since until then it is not known which
  // branches stay empty.
  RemoveEmptyBranches();
  tvMenu_->collapseAll();
  // The selection signal is connected only further down, so this first choice does not pass
  // through SelectNode and the stack is switched by hand.
  tvMenu_->setCurrentItem(tvMenu_->topLevelItem(0));
  pcConfig_->setCurrentIndex(kSheetWelcome);
  connect(tvMenu_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (now && SheetOf(now) < 0) {
      // A branch cannot be selected: the selection stays where it was.
      QSignalBlocker block(tvMenu_);
      // With signals unblocked this call would raise currentItemChanged again and run the handler
      // a second time.
      tvMenu_->setCurrentItem(before);
      return;
    }
    SelectNode(now);
  });
  // The first size fits the screen; after that the window comes back where the user left it.
  FitToScreen(this, QSize(860, 600));
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr)
    RestoreFormPosition(*config, kPositionSection, this, false);
}

TConfigForm::~TConfigForm() = default;

// Save, Cancel and a page's own close request set fCloseDecided before they call close(), so the
// question is not asked twice. The title bar's close box arrives with the flag unset and can still
// be refused through ignore().
void TConfigForm::closeEvent(QCloseEvent* event) {
  // The window's close box is Cancel, question included.
  if (!fCloseDecided && !MayDiscardChanges(HasChanges())) {
    event->ignore();
    return;
  }
  fCloseDecided = true;
  IInstanceServices* services = Services(fInstance);
  // Only the window's place is stored here. The settings reach the configuration through SaveAll,
  // so a cancelled dialog still remembers where it stood.
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    SaveFormPosition(*config, kPositionSection, this);
    config->Flush();
  }
  QWidget::closeEvent(event);
}

// Creates the four built-in sheets and connects their controls. The playlist and player sheets
// exist once each and get their values later from LoadPlaylistSheet and LoadPlayerSheet, depending
// on the selected node.
void TConfigForm::BuildSheets() {
  // 0: welcome.
  auto* welcome = new QWidget(pcConfig_);
  welcome->setObjectName(QStringLiteral("tsWelcome"));
  auto* wl = new QVBoxLayout(welcome);
  auto* image = new QLabel(welcome);
  image->setObjectName(QStringLiteral("Image1"));
  // An exception from the image store costs only the picture: the label stays empty and the window
  // still opens.
  try {
    image->setPixmap(QPixmap::fromImage(PNGStore().GetPNG(QStringLiteral("oem__config"), -1, false, false)));
  } catch (const Exception&) {
  }
  lblWelcome_ = new QLabel(FillS(Tr("Welcome to the %s configuration utility!"), {QStringLiteral("T&B ZENTARO")}), welcome);
  lblWelcome_->setObjectName(QStringLiteral("lblWelcome"));
  QFont bold = lblWelcome_->font();
  bold.setBold(true);
  lblWelcome_->setFont(bold);
  wl->addWidget(image);
  wl->addWidget(lblWelcome_);
  wl->addStretch(1);
  pcConfig_->addWidget(welcome);

  // 1: the number of playlists.
  auto* playlists = new QWidget(pcConfig_);
  playlists->setObjectName(QStringLiteral("tsPlaylists"));
  auto* pl = new QFormLayout(playlists);
  sePlaylistCount_ = new QSpinBox(playlists);
  sePlaylistCount_->setObjectName(QStringLiteral("sePlaylistCount"));
  // The range comes before the value because a spin box clips setValue to its current range. Both
  // come before the connect below, since the handler rebuilds nodes under fPlaylistRootNode, which
  // the constructor creates after this method.
  sePlaylistCount_->setRange(0, kMaxPlaylists);
  sePlaylistCount_->setValue(fSettings.PlaylistCount);
  pl->addRow(Tr("Number of playlists:"), sePlaylistCount_);
  // Lowering the count removes nodes but not records: going from 3 to 2 and back to 3 shows the
  // third playlist with the values it had before.
  connect(sePlaylistCount_, &QSpinBox::valueChanged, this, [this](int value) {
    fSettings.PlaylistCount = value;
    RebuildPlaylistNodes();
    RegisterPlayerDevices();
  });
  pcConfig_->addWidget(playlists);

  // 2: one playlist.
  auto* playlist = new QWidget(pcConfig_);
  playlist->setObjectName(QStringLiteral("tsPlaylist"));
  auto* ll = new QVBoxLayout(playlist);
  auto* counters = new QFormLayout;
  sePlayerCount_ = new QSpinBox(playlist);
  sePlayerCount_->setObjectName(QStringLiteral("sePlayerCount"));
  sePlayerCount_->setRange(1, kMaxPlayers);
  seMaxHistory_ = new QSpinBox(playlist);
  seMaxHistory_->setObjectName(QStringLiteral("seMaxHistoryCount"));
  seMaxHistory_->setRange(0, 10000);
  sePrebuffer_ = new QSpinBox(playlist);
  sePrebuffer_->setObjectName(QStringLiteral("sePrebufferCount"));
  sePrebuffer_->setRange(0, 10000);
  counters->addRow(Tr("Number of players:"), sePlayerCount_);
  counters->addRow(Tr("Max. history items:"), seMaxHistory_);
  counters->addRow(Tr("Prebuffered items:"), sePrebuffer_);
  ll->addLayout(counters);
  auto* playlistTabs = new QTabWidget(playlist);
  playlistTabs->setObjectName(QStringLiteral("pcPlaylist"));
  ll->addWidget(playlistTabs, 1);
  clbPlaylistOptions_ = AddCheckListTab(playlistTabs, Tr("Options"), QStringLiteral("clbPlaylistOptions"));
  clbPlaylistGUIOptions_ = AddCheckListTab(playlistTabs, Tr("Display"), QStringLiteral("clbPlaylistGUIOptions"));
  clbControlBarOptions_ = AddCheckListTab(playlistTabs, Tr("Control Bar"), QStringLiteral("clbControlBarOptions"));
  clbPlaylistProgressBar_ = AddCheckListTab(playlistTabs, Tr("Progress Bar"), QStringLiteral("clbPlaylistProgressBar"));
  auto* formats = new QWidget(playlistTabs);
  auto* fl = new QFormLayout(formats);
  cbTimeFormatDuration_ = AddTimeFormatRow(fl, Tr("Duration:"), QStringLiteral("cbTimeFormatDuration"));
  cbTimeFormatRamp_ = AddTimeFormatRow(fl, Tr("Ramp:"), QStringLiteral("cbTimeFormatRamp"));
  cbTimeFormatRampOverlay_ = AddTimeFormatRow(fl, Tr("Ramp overlay:"), QStringLiteral("cbTimeFormatRampOverlay"));
  cbTimeFormatEOFWarningOverlay_ =
      AddTimeFormatRow(fl, Tr("EOF warning overlay:"), QStringLiteral("cbTimeFormatEOFWarningOverlay"));
  playlistTabs->addTab(formats, Tr("Time Formats"));
  edAutoComment_ = new QPlainTextEdit(playlistTabs);
  edAutoComment_->setObjectName(QStringLiteral("memAutoComment"));
  playlistTabs->addTab(edAutoComment_, Tr("Auto Comment"));
  edAttributeColumns_ = new QPlainTextEdit(playlistTabs);
  edAttributeColumns_->setObjectName(QStringLiteral("memAttributeColumns"));
  playlistTabs->addTab(edAttributeColumns_, Tr("Attribute Columns"));

  // Every control writes into the record of the playlist shown, at once.
  auto playlistRecord = [this]() -> TPlaylistConfig* {
    // Answers null while a sheet loads or no playlist is chosen, which turns the handlers below
    // into no-ops. The index is looked up at each signal, so one set of controls can serve all
    // playlists.
    return loading_ || fCurrentPlaylist < 0 ? nullptr : &fSettings.Playlists[static_cast<size_t>(fCurrentPlaylist)];
  };
  // Loading another playlist also changes this box, but the record is null then, so the tree and
  // the devices are rebuilt only for a change by the user.
  connect(sePlayerCount_, &QSpinBox::valueChanged, this, [this, playlistRecord](int value) {
    if (TPlaylistConfig* p = playlistRecord()) {
      p->PlayerCount = value;
      // Only the shown playlist's players change: its node, and with it the sheet, stays selected.
      RebuildPlayerNodes(fPlaylistRootNode->child(fCurrentPlaylist), fCurrentPlaylist);
      RegisterPlayerDevices();
    }
  });
  connect(seMaxHistory_, &QSpinBox::valueChanged, this, [playlistRecord](int value) {
    if (TPlaylistConfig* p = playlistRecord()) p->MaxHistoryCount = value;
  });
  connect(sePrebuffer_, &QSpinBox::valueChanged, this, [playlistRecord](int value) {
    if (TPlaylistConfig* p = playlistRecord()) p->PrebufferCount = value;
  });
  BindCheckList(clbPlaylistOptions_, playlistRecord, &TPlaylistConfig::ControlOptions);
  BindCheckList(clbPlaylistGUIOptions_, playlistRecord, &TPlaylistConfig::GUIOptions);
  BindCheckList(clbControlBarOptions_, playlistRecord, &TPlaylistConfig::ControlBarOptions);
  // The filter must be the one LoadPlaylistSheet fills this list with: entries are matched to
  // members by position alone, so a different filter would set the wrong bits.
  BindCheckList(clbPlaylistProgressBar_, playlistRecord, &TPlaylistConfig::ProgressBarOptions, kShownProgressBarOptions);
  BindText(cbTimeFormatDuration_, playlistRecord, &TPlaylistConfig::TimeFormatDuration);
  BindText(cbTimeFormatRamp_, playlistRecord, &TPlaylistConfig::TimeFormatRamp);
  BindText(cbTimeFormatRampOverlay_, playlistRecord, &TPlaylistConfig::TimeFormatRampOverlay);
  BindText(cbTimeFormatEOFWarningOverlay_, playlistRecord, &TPlaylistConfig::TimeFormatEOFWarningOverlay);
  connect(edAutoComment_, &QPlainTextEdit::textChanged, this, [this, playlistRecord] {
    if (TPlaylistConfig* p = playlistRecord()) p->AutoCommentFormat = edAutoComment_->toPlainText();
  });
  connect(edAttributeColumns_, &QPlainTextEdit::textChanged, this, [this, playlistRecord] {
    if (TPlaylistConfig* p = playlistRecord()) {
      // A memo holding "a", "b" and a final line break splits into "a", "b" and an empty string,
      // which the loop below drops. Blank lines between attributes stay.
      p->AttributeColumns = edAttributeColumns_->toPlainText().split(QLatin1Char('\n'));
      // The memo's last line break starts no attribute.
      while (!p->AttributeColumns.isEmpty() && p->AttributeColumns.last().isEmpty()) p->AttributeColumns.removeLast();
    }
  });
  pcConfig_->addWidget(playlist);

  // 3: one player.
  auto* player = new QWidget(pcConfig_);
  player->setObjectName(QStringLiteral("tsPlayer"));
  auto* yl = new QVBoxLayout(player);
  auto* top = new QFormLayout;
  edPlayerName_ = new QLineEdit(player);
  edPlayerName_->setObjectName(QStringLiteral("edPlayerName"));
  auto* colorRow = new QHBoxLayout;
  shpPlayerColor_ = new QWidget(player);
  shpPlayerColor_->setObjectName(QStringLiteral("shpPlayerColor"));
  shpPlayerColor_->setFixedSize(40, 20);
  auto* selectColor = new QPushButton(Tr("Select..."), player);
  selectColor->setObjectName(QStringLiteral("btnPlayerColor"));
  colorRow->addWidget(shpPlayerColor_);
  colorRow->addWidget(selectColor);
  colorRow->addStretch(1);
  seEOFWarning_ = new QSpinBox(player);
  seEOFWarning_->setObjectName(QStringLiteral("seEOFWarning"));
  seEOFWarning_->setRange(0, 1000);
  seFadeDuration_ = new QSpinBox(player);
  seFadeDuration_->setObjectName(QStringLiteral("seFadeDuration"));
  seFadeDuration_->setRange(0, 20000);
  seFadeDuration_->setSingleStep(100);
  top->addRow(Tr("Name:"), edPlayerName_);
  top->addRow(Tr("Color:"), colorRow);
  top->addRow(Tr("EOF warning (s):"), seEOFWarning_);
  top->addRow(Tr("Fade duration (ms):"), seFadeDuration_);
  yl->addLayout(top);
  auto* playerTabs = new QTabWidget(player);
  playerTabs->setObjectName(QStringLiteral("pcPlayer"));
  yl->addWidget(playerTabs, 1);
  clbPlayerOptions_ = AddCheckListTab(playerTabs, Tr("Options"), QStringLiteral("clbPlayerControlOptions"));
  clbPlayerGUIOptions_ = AddCheckListTab(playerTabs, Tr("Display"), QStringLiteral("clbPlayerGUIOptions"));
  clbButtons_ = AddCheckListTab(playerTabs, Tr("Buttons"), QStringLiteral("clbButtons"));
  clbPlayerProgressBar_ = AddCheckListTab(playerTabs, Tr("Progress Bar"), QStringLiteral("clbPlayerProgressBar"));
  clbWaveformOptions_ = AddCheckListTab(playerTabs, Tr("Waveform"), QStringLiteral("clbWaveformOptions"));
  clbPeakmeterOptions_ = AddCheckListTab(playerTabs, Tr("Peakmeter"), QStringLiteral("clbPeakmeterOptions"));
  auto* itemTypes = new QWidget(playerTabs);
  auto* il = new QVBoxLayout(itemTypes);
  il->addWidget(new QLabel(Tr("Only auto-load items of the following types:"), itemTypes));
  clbItemTypes_ = new QListWidget(itemTypes);
  clbItemTypes_->setObjectName(QStringLiteral("clbItemTypes"));
  il->addWidget(clbItemTypes_, 1);
  playerTabs->addTab(itemTypes, Tr("Item Types"));
  auto* display = new QWidget(playerTabs);
  auto* dl = new QFormLayout(display);
  cbClickCommand_ = new QComboBox(display);
  cbClickCommand_->setObjectName(QStringLiteral("cbClickCommand"));
  // Each entry carries its command number as item data, which the change handler and
  // LoadPlayerSheet use instead of the row.
  for (int i = 0; i < TEnum<TPlayerCommand>::Count(); ++i)
    cbClickCommand_->addItem(PlayerCommandToCaption(TPlayerCommand(i)), i);
  cbDisplayMode_ = new QComboBox(display);
  cbDisplayMode_->setObjectName(QStringLiteral("cbDisplayMode"));
  // These entries have no item data: the row itself is taken as the enumeration value, so the
  // captions must stay in member order.
  cbDisplayMode_->addItems(TEnum<TPlayerDisplayMode>::Captions());
  dl->addRow(Tr("Command when clicked:"), cbClickCommand_);
  dl->addRow(Tr("Display mode:"), cbDisplayMode_);
  cbTimeFormatRemain_ = AddTimeFormatRow(dl, Tr("Remaining time:"), QStringLiteral("cbTimeFormatRemain"));
  cbTimeFormatElapsed_ = AddTimeFormatRow(dl, Tr("Elapsed time:"), QStringLiteral("cbTimeFormatElapsed"));
  cbPlayerTimeFormatRamp_ = AddTimeFormatRow(dl, Tr("Ramp:"), QStringLiteral("cbPlayerTimeFormatRamp"));
  playerTabs->addTab(display, Tr("Display Mode"));

  auto playerRecord = [this]() -> TPlayerConfig* {
    // A player needs both indexes. SelectNode sets fCurrentPlayer to -1 for a playlist node, so no
    // player can be changed while a playlist is shown.
    if (loading_ || fCurrentPlaylist < 0 || fCurrentPlayer < 0) return nullptr;
    return &fSettings.Players[static_cast<size_t>(fCurrentPlaylist)][static_cast<size_t>(fCurrentPlayer)];
  };
  connect(edPlayerName_, &QLineEdit::textChanged, this, [playerRecord](const QString& text) {
    if (TPlayerConfig* q = playerRecord()) q->Name = text;
  });
  connect(selectColor, &QPushButton::clicked, this, [this, playerRecord] {
    TPlayerConfig* q = playerRecord();
    if (!q) return;
    // The dialog works on a copy, so when it returns false the record and the swatch stay as they
    // were. The swatch is not bound to the record and has to be repainted by hand.
    TColor color = q->Color;
    if (!SelectColor(this, color)) return;
    q->Color = color;
    SetSwatchColor(shpPlayerColor_, color);
  });
  connect(seEOFWarning_, &QSpinBox::valueChanged, this, [playerRecord](int value) {
    if (TPlayerConfig* q = playerRecord()) q->EOFWarning = value;
  });
  connect(seFadeDuration_, &QSpinBox::valueChanged, this, [playerRecord](int value) {
    if (TPlayerConfig* q = playerRecord()) q->FadeDuration = value;
  });
  BindCheckList(clbPlayerOptions_, playerRecord, &TPlayerConfig::ControlOptions);
  // As on the playlist sheet, this filter and those of the progress bar and waveform lists must
  // equal the ones used in LoadPlayerSheet.
  BindCheckList(clbPlayerGUIOptions_, playerRecord, &TPlayerConfig::GUIOptions, kShownPlayerOptions);
  BindCheckList(clbButtons_, playerRecord, &TPlayerConfig::Buttons);
  BindCheckList(clbPlayerProgressBar_, playerRecord, &TPlayerConfig::ProgressBarOptions, kShownProgressBarOptions);
  BindCheckList(clbWaveformOptions_, playerRecord, &TPlayerConfig::WaveformOptions, kShownWaveformOptions);
  BindCheckList(clbPeakmeterOptions_, playerRecord, &TPlayerConfig::PeakmeterOptions);
  BindCheckList(clbItemTypes_, playerRecord, &TPlayerConfig::AutoLoadItemTypes);
  connect(cbClickCommand_, &QComboBox::currentIndexChanged, this, [this, playerRecord](int index) {
    // An index of -1 stands for no selection; itemData would then be invalid and toInt would turn
    // it into command 0.
    if (TPlayerConfig* q = playerRecord(); q && index >= 0)
      q->ClickCommand = TPlayerCommand(cbClickCommand_->itemData(index).toInt());
  });
  connect(cbDisplayMode_, &QComboBox::currentIndexChanged, this, [playerRecord](int index) {
    if (TPlayerConfig* q = playerRecord(); q && index >= 0) q->DisplayMode = TPlayerDisplayMode(index);
  });
  BindText(cbTimeFormatRemain_, playerRecord, &TPlayerConfig::TimeFormatRemain);
  BindText(cbTimeFormatElapsed_, playerRecord, &TPlayerConfig::TimeFormatElapsed);
  BindText(cbPlayerTimeFormatRamp_, playerRecord, &TPlayerConfig::TimeFormatRamp);
  pcConfig_->addWidget(player);
}

namespace {

// Makes the node's children `count` nodes of the translated `text` with their numbers, keeping the ones
// there are: only the nodes beyond the count go, so that the selected node and its sheet stay.
template <class Fill>
void ResizeNumberedChildren(QTreeWidgetItem* parent, int count, const QString& text, int sheet, Fill fill) {
  while (parent->childCount() > count) delete parent->takeChild(parent->childCount() - 1);
  // Kept nodes are filled as well, because a playlist that stays may still need its own player
  // nodes adjusted.
  for (int i = 0; i < parent->childCount(); ++i) fill(parent->child(i), i);
  // The start value is read once, before nodes are added: with 2 children and a count of 4, i
  // takes 2 and 3, and the new nodes are captioned with 3 and 4.
  for (int i = parent->childCount(); i < count; ++i) {
    QTreeWidgetItem* node = NewNode(FillS(text, {QString::number(i + 1)}), sheet);
    node->setData(0, Qt::UserRole + 1, i);
    // The node must be in the tree before fill runs, because RebuildPlayerNodes expands it and Qt
    // allows that only for an item that belongs to a tree.
    parent->addChild(node);
    fill(node, i);
  }
}

}  // namespace

// The callback resizes the players of each playlist too, so one call brings both levels of the
// branch in line with the settings.
void TConfigForm::RebuildPlaylistNodes() {
  ResizeNumberedChildren(fPlaylistRootNode, fSettings.PlaylistCount, Tr("Playlist %d"), kSheetPlaylist,
                         [this](QTreeWidgetItem* playlist, int i) { RebuildPlayerNodes(playlist, i); });
  tvMenu_->expandAll();
}

void TConfigForm::RebuildPlayerNodes(QTreeWidgetItem* playlistNode, int playlist) {
  // Player nodes have no children, so their fill callback has nothing to do.
  ResizeNumberedChildren(playlistNode, fSettings.Playlists[static_cast<size_t>(playlist)].PlayerCount,
                         Tr("Player %d"), kSheetPlayer, [](QTreeWidgetItem*, int) {});
  playlistNode->setExpanded(true);
}

// Keeps the playback nodes of the device configuration in step with the counts in fSettings, two
// nodes per player. It runs once in the constructor and again after each change of either count,
// without waiting for a save.
void TConfigForm::RegisterPlayerDevices() {
  IInstanceServices* services = Services(fInstance);
  Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr;
  if (!devices) return;
  devices->BeginUpdate();
  try {
    // Removing all these nodes first also drops those of players and playlists that are gone; the
    // loops then add the current ones afresh.
    devices->DeleteNodesByPrefix(adtPlayback, QStringLiteral("Player"));
    const QString filter = QString::fromLatin1(IPlaybackDevice::IID);
    for (int i = 0; i < fSettings.PlaylistCount; ++i) {
      for (int j = 0; j < fSettings.Playlists[static_cast<size_t>(i)].PlayerCount; ++j) {
        // Ids count from 0 and captions from 1: the first player of the second playlist gets the
        // id "Player1_0" under the path for playlist 2, player 1.
        const QString id = QStringLiteral("Player%1_%2").arg(i).arg(j);
        const QString path = FillS(Tr("Playlist %d"), {QString::number(i + 1)}) + QLatin1Char('\\') +
                             FillS(Tr("Player %d"), {QString::number(j + 1)}) + QLatin1Char('\\');
        devices->AddNode(adtPlayback, 1, id, QStringLiteral("Default"), path + Tr("Playback"), filter, true, false);
        devices->AddNode(adtPlayback, 1, id + QStringLiteral("_PFL"), id, path + Tr("PFL"), filter, true, true);
      }
    }
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the error path too, before the exception goes on to
    // the caller.
    devices->EndUpdate();
    throw;
  }
  devices->EndUpdate();
}

QTreeWidgetItem* TConfigForm::FileNode(const QString& path) { return FilePageNode(tvMenu_, path); }

// Builds one page for each adapter the factory lists, wraps it in a sheet of the stack and links
// that sheet to the tree node of the adapter's path. Without a factory the window has just its
// built-in sheets.
void TConfigForm::CreatePages() {
  IInstanceServices* services = Services(fInstance);
  IFactory* factory = services ? services->GetFactory() : nullptr;
  if (!factory) return;
  for (const Ref<IFactoryClass>& entry : factory->GetClasses(IID_IConfigPageAdapter)) {
    auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(entry);
    if (!adapter) continue;
    auto* sheet = new QWidget(pcConfig_);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    TBaseConfigPageForm* page = adapter->CreateConfigPage(sheet, fInstance, false);
    page->setParent(sheet);
    sheetLayout->addWidget(page);
    // A page can end the dialog itself. Setting the flag before close() makes closeEvent skip the
    // question about unsaved changes.
    page->SetOnCloseConfig([this](TBaseConfigPageForm*) {
      fCloseDecided = true;
      close();
    });
    page->show();
    // addWidget returns the sheet's place in the stack, 4 for the first page. Stored in the node
    // below, it is what lets SelectNode show this page.
    const int index = pcConfig_->addWidget(sheet);
    fPages.push_back(page);
    // fSettings knows nothing of the values in these pages, so HasChanges depends on the watch to
    // learn of edits there.
    fEditWatch->Watch(page);
    page->SetPagePath(adapter->GetPath());
    QTreeWidgetItem* node = FileNode(adapter->GetPath());
    node->setData(0, Qt::UserRole, index);
    // This node is kept for two uses: RemoveEmptyBranches passes it on, and AskImport jumps to it.
    if (entry->GetClassID() == QLatin1String("TUpgradeConfigPageForm")) fUpgradeNode = node;
  }
}

void TConfigForm::RemoveEmptyBranches() { PruneEmptyBranches(tvMenu_, fUpgradeNode); }

int TConfigForm::CurrentSheet() const { return pcConfig_->currentIndex(); }

// Serves the tree's signal as well as direct calls such as the one in AskImport. A direct call
// first moves the tree's selection with signals blocked, because the signal would otherwise lead
// back here and load the sheet twice.
void TConfigForm::SelectNode(QTreeWidgetItem* node) {
  if (!node || SheetOf(node) < 0) return;
  if (tvMenu_->currentItem() != node) {
    QSignalBlocker block(tvMenu_);
    tvMenu_->setCurrentItem(node);
  }
  const int sheet = SheetOf(node);
  if (sheet == kSheetPlaylist) {
    // The indexes are set before the load, which finds its record through them.
    fCurrentPlaylist = node->data(0, Qt::UserRole + 1).toInt();
    fCurrentPlayer = -1;
    LoadPlaylistSheet();
  } else if (sheet == kSheetPlayer) {
    // A player's position counts within its playlist, so the playlist index comes from the parent
    // node: the second player of the third playlist gives 2 here and 1 below.
    fCurrentPlaylist = node->parent()->data(0, Qt::UserRole + 1).toInt();
    fCurrentPlayer = node->data(0, Qt::UserRole + 1).toInt();
    LoadPlayerSheet();
  }
  // Switched last, so the sheet comes into view with its values already loaded.
  pcConfig_->setCurrentIndex(sheet);
}

void TConfigForm::LoadPlaylistSheet() {
  const TPlaylistConfig& p = fSettings.Playlists[static_cast<size_t>(fCurrentPlaylist)];
  // The setters below raise change signals, and this flag keeps the handlers from writing back
  // into the record being read. A stored history of 20000 therefore shows as 10000, the top of the
  // box's range, but stays 20000 in the record until the user edits it.
  loading_ = true;
  sePlayerCount_->setValue(p.PlayerCount);
  seMaxHistory_->setValue(p.MaxHistoryCount);
  sePrebuffer_->setValue(p.PrebufferCount);
  TGUIEnumSet<TPlaybackControlOption>::ToCheckListBox(clbPlaylistOptions_, p.ControlOptions);
  TGUIEnumSet<TPlaylistGUIOption>::ToCheckListBox(clbPlaylistGUIOptions_, p.GUIOptions);
  TGUIEnumSet<TControlBarOption>::ToCheckListBox(clbControlBarOptions_, p.ControlBarOptions);
  TGUIEnumSet<TProgressBarOption>::ToCheckListBoxFiltered(clbPlaylistProgressBar_, p.ProgressBarOptions,
                                                          kShownProgressBarOptions);
  cbTimeFormatDuration_->setCurrentText(p.TimeFormatDuration);
  cbTimeFormatRamp_->setCurrentText(p.TimeFormatRamp);
  cbTimeFormatRampOverlay_->setCurrentText(p.TimeFormatRampOverlay);
  cbTimeFormatEOFWarningOverlay_->setCurrentText(p.TimeFormatEOFWarningOverlay);
  edAutoComment_->setPlainText(p.AutoCommentFormat);
  // The reverse of the split in the memo's change handler: one attribute per line.
  edAttributeColumns_->setPlainText(p.AttributeColumns.join(QLatin1Char('\n')));
  loading_ = false;
}

// Both indexes must be valid before the call, as SelectNode ensures for a player node; -1 cast to
// size_t would become a huge index.
void TConfigForm::LoadPlayerSheet() {
  const TPlayerConfig& q = fSettings.Players[static_cast<size_t>(fCurrentPlaylist)][static_cast<size_t>(fCurrentPlayer)];
  loading_ = true;
  edPlayerName_->setText(q.Name);
  SetSwatchColor(shpPlayerColor_, q.Color);
  seEOFWarning_->setValue(q.EOFWarning);
  seFadeDuration_->setValue(q.FadeDuration);
  TGUIEnumSet<TPlayerControlOption>::ToCheckListBox(clbPlayerOptions_, q.ControlOptions);
  TGUIEnumSet<TPlayerOption>::ToCheckListBoxFiltered(clbPlayerGUIOptions_, q.GUIOptions, kShownPlayerOptions);
  TGUIEnumSet<TPlayerButton>::ToCheckListBox(clbButtons_, q.Buttons);
  TGUIEnumSet<TProgressBarOption>::ToCheckListBoxFiltered(clbPlayerProgressBar_, q.ProgressBarOptions,
                                                          kShownProgressBarOptions);
  TGUIEnumSet<TWaveformOption>::ToCheckListBoxFiltered(clbWaveformOptions_, q.WaveformOptions, kShownWaveformOptions);
  TGUIEnumSet<TPeakmeterOption>::ToCheckListBox(clbPeakmeterOptions_, q.PeakmeterOptions);
  TGUIEnumSet<TPlaylistItemType>::ToCheckListBox(clbItemTypes_, q.AutoLoadItemTypes);
  // Finds the row by the stored command number. If no entry carries that number, findData gives -1
  // and the box shows no selection.
  cbClickCommand_->setCurrentIndex(cbClickCommand_->findData(int(q.ClickCommand)));
  cbDisplayMode_->setCurrentIndex(int(q.DisplayMode));
  cbTimeFormatRemain_->setCurrentText(q.TimeFormatRemain);
  cbTimeFormatElapsed_->setCurrentText(q.TimeFormatElapsed);
  cbPlayerTimeFormatRamp_->setCurrentText(q.TimeFormatRamp);
  // Cleared only after the last setter, because any later change has to count as the user's.
  loading_ = false;
}

// Checks the password and returns the result. The startup errors follow the first check that
// passes, and later calls do not repeat them.
bool TConfigForm::PrepareShow() {
  IInstanceServices* services = Services(fInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const QString password =
      config ? config->ReadPassword(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Config"), {}) : QString();
  if (!TPasswordCheckForm::CheckPassword(password)) return false;
  // Errors of the start and the log are shown only to someone who passed the password.
  if (!startupErrorsShown_) {
    startupErrorsShown_ = true;
    ShowStartupErrors();
  }
  return true;
}

void TConfigForm::AskImport() {
  if (!fFirstShow) return;
  // Cleared before any dialog opens: a message box runs its own event loop, in which a second
  // queued call would otherwise find the flag still set and ask again.
  fFirstShow = false;
  IInstanceServices* services = Services(fInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // The order of the tests matters: without a configuration, or with a main one already present,
  // the condition is decided before ConfirmYesNo can open its dialog.
  if (!config || config->ConfigExists(ccMain) ||
      !ConfirmYesNo(Tr("Do you want to import the configuration from an older program version?")))
    return;
  if (fUpgradeNode) {
    SelectNode(fUpgradeNode);
    return;
  }
  // Without the upgrade page there is nothing to import with; the dialog goes on as it was.
  QMessageBox box(QMessageBox::Information, windowTitle(),
                  Tr("No configuration of an older program version can be imported here."), QMessageBox::Ok, this);
  FitTitle(box);
  box.exec();
}

void TConfigForm::ShowStartupErrors() { ShowInitializationErrors(this, fInstance, windowTitle()); }

// A show event also arrives when a minimised window is restored, so fFirstShow limits the import
// question to the first time. With the window as the timer's context, the call is dropped if the
// window is destroyed before it runs.
void TConfigForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplyInstanceIcon(fInstance, this);
  // Asked over the shown window, once the show has finished.
  if (fFirstShow) QTimer::singleShot(0, this, [this] { AskImport(); });
}

namespace {

// The category files of the configuration folder as they were before a save, so that a save that
// fails half-way can put them back: the pages write one after the other, and a page that raises
// in the middle must not leave the earlier pages' part of the configuration behind.
class TConfigFilesSnapshot {
 public:
  TConfigFilesSnapshot(IConfiguration& config, const QString& folder) : config_(config), folder_(folder) {
    // Changes made before the save belong to the state kept.
    config_.Flush();
    for (const QString& name : Files()) {
      QFile file(folder_.filePath(name));
      // Whole files are held in memory as raw bytes, so putting them back needs no parsing and
      // keeps their exact contents.
      if (file.open(QIODevice::ReadOnly)) contents_.insert(name, file.readAll());
    }
  }
  // Drops the store's copies (they are written first) and writes the kept files back; files the
  // save created are removed.
  void Restore() {
    // Has to come before the files are touched: copies still held by the store could otherwise be
    // written over the restored contents later.
    config_.ReleaseAllFiles();
    for (const QString& name : Files())
      if (!contents_.contains(name)) QFile::remove(folder_.filePath(name));
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
      QFile file(folder_.filePath(it.key()));
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(it.value());
    }
  }

 private:
  // Lists the folder at the time of the call: the constructor uses it to find the files to keep,
  // Restore to find those that have appeared since.
  QStringList Files() const { return folder_.entryList({QStringLiteral("*.ini")}, QDir::Files); }
  // A reference, so the snapshot must not outlive the configuration. SaveAll declares its config
  // before the snapshot, and locals are destroyed in reverse order.
  IConfiguration& config_;
  QDir folder_;
  QHash<QString, QByteArray> contents_;
};

}  // namespace

// Validates all pages, then writes the window's own settings and the pages, and flushes last. True
// means that everything was written and the window was asked to close; false means that the error
// was shown and the window stays open with its values.
bool TConfigForm::SaveAll() {
  IInstanceServices* services = Services(fInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // Names the page at work, so that an error message can begin with that page's name.
  TBaseConfigPageForm* current = nullptr;
  std::optional<TConfigFilesSnapshot> snapshot;
  // The pages whose save began, to be taken back in reverse order when a later one fails.
  std::vector<TBaseConfigPageForm*> saving;
  try {
    // Every page checks its values before anything is written, so that a refusal leaves the
    // configuration as it was.
    for (TBaseConfigPageForm* page : fPages) {
      current = page;
      page->Validate();
    }
    // Errors in the window's own settings belong to no page, so the message for them carries no
    // page name.
    current = nullptr;
    if (config) {
      // Taken after validation and before the first write. Without a configuration the optional
      // stays empty, which tells the catch block that there are no files to put back. A non-null
      // config implies that services is non-null as well.
      snapshot.emplace(*config, services->GetConfigFolder());
      fSettings.Write(*config);
    }
    for (TBaseConfigPageForm* page : fPages) {
      current = page;
      // Entered before Save runs, so a page that raises half-way through its own save is reverted
      // too.
      saving.push_back(page);
      page->Save();
      page->SavePermanently();
    }
    // Stands inside the try block, so an exception raised by the flush is rolled back like one
    // from a page.
    if (config) config->Flush();
  } catch (const std::exception& e) {
    // All or nothing: what the pages before the failing one wrote is taken back.
    if (snapshot) snapshot->Restore();
    // If the third page fails, RevertSave runs on the third, the second and then the first, after
    // the files have been put back.
    for (auto page = saving.rbegin(); page != saving.rend(); ++page) {
      try {
        (*page)->RevertSave();
      } catch (const std::exception&) {
        // The first error is the one reported; the other pages are still taken back.
      }
    }
    // The program's own exceptions carry their text in Message(); for other standard exceptions
    // what() is read as UTF-8.
    const auto* own = dynamic_cast<const Exception*>(&e);
    QString text = own ? own->Message() : QString::fromUtf8(e.what());
    if (current) text = current->PageName() + QStringLiteral(": ") + text;
    QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
    FitTitle(box);
    box.exec();
    return false;
  }
  // After a save fSettings still differs from the copy taken at the start, so without this flag
  // closeEvent would ask whether to discard changes that have just been stored.
  fCloseDecided = true;
  close();
  return true;
}

// Compares the settings themselves instead of counting edits, so a playlist value changed and then
// set back is no change. Edits in the pages are reported by the watch.
bool TConfigForm::HasChanges() const { return !(fSettings == fSettingsAtStart) || fEditWatch->Changed(); }

// Shared by the Cancel button and the Escape action. The question is asked here, and the flag then
// spares the user a second one in closeEvent. If the user declines, the window stays open with the
// edits in place.
void TConfigForm::CancelClick() {
  if (!MayDiscardChanges(HasChanges())) return;
  fCloseDecided = true;
  close();
}

}  // namespace velora
