/*
 * Builds the settings dialogs of two kinds of mixing console on one shared form. Each derived
 * class describes its channels, colours and switches in a layout, from which the base constructor
 * makes the common pages. DoLoad copies players and LED looks from the remote into fPlayers and
 * fLEDs, and ShowSettings then fills the tabs and tables. Player edits go back to fPlayers at
 * once, while the colour and switch tables are read only in DoSave, which is also where the remote
 * is changed. fShowing marks changes made by the code itself, so that signal handlers do not take
 * them for the operator's.
 */
#include "remotes_ui/console_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

#include "application/text_format.h"
#include "framework/enum_helpers.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/gui_layout.h"
#include "remotes/brenvo.h"
#include "remotes/tessik.h"
#include "remotes_ui/remote_forms.h"

namespace velora {

namespace {

constexpr int kValueRole = Qt::UserRole;  // the chosen entry's position in its caption list

// A cell edited with a drop-down of fixed captions; the position of the chosen one is stored.
class TCaptionListDelegate : public QStyledItemDelegate {
public:
  // The table is the delegate's parent and so deletes it; setting a delegate for a column does not
  // transfer ownership. It also means table_ stays valid while the delegate is in use.
  TCaptionListDelegate(QStringList captions, std::function<void(QTableWidgetItem*, int)> show, QTableWidget* table)
      : QStyledItemDelegate(table), captions_(std::move(captions)), show_(std::move(show)), table_(table) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbCellCaption"));
    box->addItems(captions_);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // A cell with no stored position yields 0, which selects the first caption.
    static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(kValueRole).toInt());
  }
  // Hands the choice to show_ instead of writing to the model, so that position, text and colours
  // change together, just as when ShowSettings fills the cell. A box without a selection counts as
  // position 0, and a cell without an item is left alone.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (QTableWidgetItem* item = table_->item(index.row(), index.column()))
      show_(item, std::max(0, static_cast<QComboBox*>(editor)->currentIndex()));
  }

private:
  QStringList captions_;
  std::function<void(QTableWidgetItem*, int)> show_;
  QTableWidget* table_;
};

// How a console colour looks on screen: off as a button face, the others as they are named.
QColor ScreenColor(int color, const QPalette& palette) {
  // The colour tables of both console kinds come through here, so the Tessik colour positions are
  // read with the Brenvo constants. Off and unknown values take the palette's button colour.
  switch (color) {
    case bcRed: return Qt::red;
    case bcGreen: return Qt::green;
    case bcYellow: return Qt::yellow;
    default: return palette.color(QPalette::Button);
  }
}

// Keeps order and length, because callers use a caption's position as the enum value.
QStringList Translated(const QStringList& texts) {
  QStringList out;
  for (const QString& text : texts) out << Translate(text);
  return out;
}

QString PortText(int port) { return QString::number(port); }
// A port as typed; the old one when the text is no number.
int TypedPort(const QLineEdit* edit, int old) {
  bool ok = false;
  // Text such as "9000" is taken, while "" or "12a" fails the conversion and keeps the old port.
  // The range is not tested here.
  const int value = edit->text().trimmed().toInt(&ok);
  return ok ? value : old;
}

}  // namespace

// Tells whether the operator can set the LED for this state. The constructor hides the rows of the
// other states and both DoSave methods skip them, so the two must use this same test.
bool TConsoleRemoteConfigForm::Configurable(TPlayerState state) {
  return std::any_of(kBrenvoLEDStates.begin(), kBrenvoLEDStates.end(), [&](const auto& entry) { return entry.first == state; });
}

// The layout is only borrowed: the derived constructors pass a temporary that is gone once this
// constructor returns. Whatever is needed later has to be copied out of it.
TConsoleRemoteConfigForm::TConsoleRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                   void* data, const TClassInfo& info, const TLayout& layout)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info), fOptions(*layout.options) {
  pages_ = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages_, 1);

  // Players: a playlist's tab, then its player's tab; the player's channel and options below.
  auto* players = new QWidget(pages_);
  auto* playersLayout = new QVBoxLayout(players);
  // Plain tab bars without pages: the one channel box and option list below serve all players and
  // are refilled when a tab changes.
  tbPlaylists_ = Named(new QTabBar(players), "tbPlaylists");
  tbPlayers_ = Named(new QTabBar(players), "tbPlayers");
  playersLayout->addWidget(tbPlaylists_);
  playersLayout->addWidget(tbPlayers_);
  auto* assignment = Named(new QGroupBox(Tr("Assignment"), players), "gbAssignment");
  auto* assignmentLayout = new QHBoxLayout(assignment);
  cbUSBChannel_ = Named(new QComboBox(assignment), "cbUSBChannel");
  cbUSBChannel_->addItems(layout.channels);
  assignmentLayout->addWidget(new QLabel(Tr("USB channel used by this player:"), assignment));
  assignmentLayout->addWidget(cbUSBChannel_, 1);
  playersLayout->addWidget(assignment);
  auto* options = Named(new QGroupBox(Tr("Options"), players), "gbOptions");
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = Named(new QListWidget(options), "clbOptions");
  optionsLayout->addWidget(clbOptions_);
  playersLayout->addWidget(options, 1);
  pages_->addTab(players, Tr("Players"));

  // Cart wall: the layout of the buttons and the LED of every configurable player state.
  auto* cartwall = new QWidget(pages_);
  auto* cartwallLayout = new QVBoxLayout(cartwall);
  cbCartwallEnabled_ = Named(new QCheckBox(Tr("Use control switches for cartwall"), cartwall), "cbCartwallEnabled");
  cartwallLayout->addWidget(cbCartwallEnabled_);
  auto* buttons = Named(new QGroupBox(Tr("Buttons to use for Cartwall"), cartwall), "gbButtons");
  auto* buttonsLayout = new QHBoxLayout(buttons);
  cbCartwallButtons_ = Named(new QComboBox(buttons), "cbCartwallButtons");
  cbCartwallButtons_->addItems(Translated(TEnum<TBrenvoCartwallButtons>::Captions()));
  buttonsLayout->addWidget(cbCartwallButtons_);
  cartwallLayout->addWidget(buttons);
  // The channel box exists only for layouts that ask for it. Code shared by both forms must
  // therefore not touch cbCartwallUSBChannel_.
  if (layout.cartwallChannel) {
    auto* channel = Named(new QGroupBox(Tr("Assignment"), cartwall), "gbCartwallAssignment");
    auto* channelLayout = new QHBoxLayout(channel);
    cbCartwallUSBChannel_ = Named(new QComboBox(channel), "cbCartwallUSBChannel");
    cbCartwallUSBChannel_->addItems(layout.channels);
    channelLayout->addWidget(new QLabel(Tr("USB channel used by cartwall:"), channel));
    channelLayout->addWidget(cbCartwallUSBChannel_, 1);
    cartwallLayout->addWidget(channel);
  }
  auto* colors = Named(new QGroupBox(Tr("Color Settings"), cartwall), "gbColors");
  auto* colorsLayout = new QVBoxLayout(colors);
  // There is a row for every state, even those that get hidden, so the row number equals the
  // state's value and also its index in fLEDs.
  const int states = TEnum<TPlayerState>::Count();
  tvColors_ = Named(new QTableWidget(states, 5, colors), "tvColors");
  tvColors_->setHorizontalHeaderLabels({Tr("State"), Tr("Color"), Tr("Blink"), Tr("Blink Color"), Tr("Speed")});
  tvColors_->verticalHeader()->hide();
  tvColors_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tvColors_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  const QStringList colorCaptions = layout.colors;
  const QStringList speedCaptions = Translated(TEnum<TBrenvoBlinkSpeed>::Captions());
  // The caption list is captured by value because this function outlives the layout. It is used
  // both for loading and by the delegate, which keeps the stored position and the look in step.
  fShowColor = [this, colorCaptions](QTableWidgetItem* item, int value) {
    item->setData(kValueRole, value);
    item->setText(colorCaptions.value(value));
    item->setBackground(ScreenColor(value, palette()));
    // Black text is used on the bright colours whatever the theme; an unlit cell keeps the theme's
    // own button text.
    item->setForeground(value == bcNone ? palette().color(QPalette::ButtonText) : QColor(Qt::black));
  };
  fShowSpeed = [speedCaptions](QTableWidgetItem* item, int value) {
    item->setData(kValueRole, value);
    item->setText(speedCaptions.value(value));
  };
  // Both colour columns offer the same captions, so one delegate serves them.
  auto* colorDelegate = new TCaptionListDelegate(colorCaptions, fShowColor, tvColors_);
  tvColors_->setItemDelegateForColumn(kColorColumn, colorDelegate);
  tvColors_->setItemDelegateForColumn(kBlinkColorColumn, colorDelegate);
  tvColors_->setItemDelegateForColumn(kSpeedColumn, new TCaptionListDelegate(speedCaptions, fShowSpeed, tvColors_));
  for (int s = 0; s < states; ++s) {
    const auto state = TPlayerState(s);
    const QString caption = TEnum<TPlayerState>::ToCaption(state);
    // A state without a caption is labelled with its key, so its row can still be told apart.
    tvColors_->setItem(s, kStateColumn, ReadOnlyCell(Translate(caption.isEmpty() ? TEnum<TPlayerState>::ToKey(state) : caption)));
    auto* blink = new QTableWidgetItem(Tr("Blink"));
    // The cell can be ticked but not edited. With all edit triggers on, a click would otherwise
    // open a text editor on the word itself.
    blink->setFlags((blink->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    tvColors_->setItem(s, kBlinkColumn, blink);
    // The items are made up front because ShowSettings and LEDRow use item() without a null test,
    // and the delegate ignores cells that have none.
    for (int column : {kColorColumn, kBlinkColorColumn, kSpeedColumn}) tvColors_->setItem(s, column, new QTableWidgetItem);
    tvColors_->setRowHidden(s, !Configurable(state));
  }
  // Every visible row in sight; on a small screen the page scrolls instead.
  tvColors_->setMinimumHeight(tvColors_->horizontalHeader()->sizeHint().height() +
                              int(kBrenvoLEDStates.size()) * tvColors_->verticalHeader()->defaultSectionSize() +
                              2 * tvColors_->frameWidth());
  colorsLayout->addWidget(tvColors_);
  cartwallLayout->addWidget(colors, 1);
  pages_->addTab(cartwall, Tr("Cartwall"));

  tvSwitches_ = CommandPairTable(this, pages_, Tr("Switches"), "tvSwitches", layout.switchHeader, layout.switches);

  // Adding and removing tabs also emits currentChanged. The test keeps a half-built set of tabs
  // from being shown.
  connect(tbPlaylists_, &QTabBar::currentChanged, this, [this] {
    if (!fShowing) ShowPlaylist();
  });
  connect(tbPlayers_, &QTabBar::currentChanged, this, [this] {
    if (!fShowing) ShowPlayer();
  });
  // No test is needed here, since TakePlayer checks fShowing itself.
  connect(cbUSBChannel_, &QComboBox::currentIndexChanged, this, [this] { TakePlayer(); });
  connect(clbOptions_, &QListWidget::itemChanged, this, [this] { TakePlayer(); });
}

// Rebuilds the player tabs for the chosen playlist, selects the first player and shows its
// settings.
void TConsoleRemoteConfigForm::ShowPlaylist() {
  fShowing = true;
  const int playlist = tbPlaylists_->currentIndex();
  while (tbPlayers_->count() > 0) tbPlayers_->removeTab(0);
  // Without a valid playlist the count is 0, so no tab is added and ShowPlayer disables its
  // controls.
  const int count = playlist >= 0 && playlist < int(fPlayers.size()) ? int(fPlayers[size_t(playlist)].size()) : 0;
  for (int n = 1; n <= count; ++n) tbPlayers_->addTab(FillS(Tr("Player %d"), {QString::number(n)}));
  tbPlayers_->setCurrentIndex(count > 0 ? 0 : -1);
  // The bars were laid out without tabs: their height comes with the first ones.
  tbPlaylists_->updateGeometry();
  tbPlayers_->updateGeometry();
  // The flag is a plain bool, not a counter, and ShowPlayer clears it on its way out. That is why
  // ShowPlayer comes last, after the tabs are complete.
  fShowing = false;
  ShowPlayer();
}

// Returns a pointer into fPlayers, or null when no playlist or player is selected. The pointer
// must not be kept across a load, which rebuilds the lists.
TConsoleRemoteConfigForm::TPlayerEntry* TConsoleRemoteConfigForm::SelectedPlayer() {
  const int playlist = tbPlaylists_->currentIndex(), player = tbPlayers_->currentIndex();
  if (playlist < 0 || playlist >= int(fPlayers.size())) return nullptr;
  auto& list = fPlayers[size_t(playlist)];
  return player >= 0 && player < int(list.size()) ? &list[size_t(player)] : nullptr;
}

// Shows the selected player's channel and options. Without a player both controls are disabled,
// the channel box is cleared and no option is ticked.
void TConsoleRemoteConfigForm::ShowPlayer() {
  fShowing = true;
  const TPlayerEntry* player = SelectedPlayer();
  cbUSBChannel_->setEnabled(player);
  clbOptions_->setEnabled(player);
  // A channel beyond the console's shows as its last one.
  cbUSBChannel_->setCurrentIndex(player ? std::clamp(player->channel, 0, cbUSBChannel_->count() - 1) : -1);
  // Ticking the options one after another emits itemChanged. Without fShowing, TakePlayer would
  // store a half-set list over the player's options.
  SetBitsToCheckListBox(clbOptions_, fOptions, player ? player->options : 0, fOptions.AllBits());
  fShowing = false;
}

// Stores channel and options together whenever either one changes, so fPlayers is up to date
// before another tab is chosen and DoSave needs no extra step for the player in sight.
void TConsoleRemoteConfigForm::TakePlayer() {
  if (fShowing) return;
  TPlayerEntry* player = SelectedPlayer();
  if (!player) return;
  player->channel = std::max(0, cbUSBChannel_->currentIndex());
  player->options = CheckListBoxToSetBits(clbOptions_, fOptions, fOptions.AllBits());
}

// Fills the shared pages from fPlayers and fLEDs, so LoadPlayersAndLEDs has to run first. The two
// lists hold the switch commands by table row, counted from 0.
void TConsoleRemoteConfigForm::ShowSettings(const QStringList& on, const QStringList& off) {
  fShowing = true;
  while (tbPlaylists_->count() > 0) tbPlaylists_->removeTab(0);
  for (int p = 1; p <= int(fPlayers.size()); ++p) tbPlaylists_->addTab(FillS(Tr("Playlist %d"), {QString::number(p)}));
  tbPlaylists_->setCurrentIndex(fPlayers.empty() ? -1 : 0);
  // Released before ShowPlaylist, which raises and clears the flag itself.
  fShowing = false;
  ShowPlaylist();
  for (int s = 0; s < tvColors_->rowCount() && s < int(fLEDs.size()); ++s) {
    const TBrenvoLEDConfig& led = fLEDs[size_t(s)];
    // Going through fShowColor sets the stored position as well as the text; LEDRow reads only the
    // position back.
    fShowColor(tvColors_->item(s, kColorColumn), led.Color);
    fShowColor(tvColors_->item(s, kBlinkColorColumn), led.BlinkColor);
    fShowSpeed(tvColors_->item(s, kSpeedColumn), led.BlinkSpeed);
    tvColors_->item(s, kBlinkColumn)->setCheckState(led.Blink ? Qt::Checked : Qt::Unchecked);
  }
  for (int r = 0; r < tvSwitches_->rowCount(); ++r) {
    // A list shorter than the table leaves the remaining cells empty.
    tvSwitches_->setItem(r, 1, new QTableWidgetItem(on.value(r)));
    tvSwitches_->setItem(r, 2, new QTableWidgetItem(off.value(r)));
  }
}

// A drop-down choice or typed command reaches its item only when the editor commits, so DoSave
// calls this before it reads either table.
void TConsoleRemoteConfigForm::EndEdits() {
  EndCellEdit(tvColors_);
  EndCellEdit(tvSwitches_);
}

// Builds the LED settings from the stored positions and not from the cell texts, which are
// translated. The row number is the player state's value.
TBrenvoLEDConfig TConsoleRemoteConfigForm::LEDRow(int iRow) const {
  TBrenvoLEDConfig led;
  led.Color = uint8_t(tvColors_->item(iRow, kColorColumn)->data(kValueRole).toInt());
  led.Blink = tvColors_->item(iRow, kBlinkColumn)->checkState() == Qt::Checked;
  led.BlinkColor = uint8_t(tvColors_->item(iRow, kBlinkColorColumn)->data(kValueRole).toInt());
  led.BlinkSpeed = uint8_t(tvColors_->item(iRow, kSpeedColumn)->data(kValueRole).toInt());
  return led;
}

// Takes the table row, counted from 0, and not the console's switch number. Column 1 holds the on
// command and column 2 the off command.
QString TConsoleRemoteConfigForm::SwitchCommand(int iRow, bool iOn) const { return CellText(tvSwitches_, iRow, iOn ? 1 : 2); }

// --- what both kinds load and save alike ----------------------------------------------------------

// The players' channels and options and the LED looks of `remote` (a Brenvo or Tessik remote).
template <class R>
void LoadPlayersAndLEDs(R& remote, std::vector<std::vector<TConsoleRemoteConfigForm::TPlayerEntry>>& players,
                        std::vector<TBrenvoLEDConfig>& leds) {
  // Starts again with one empty list per playlist, so a second load does not append to the first.
  players.assign(size_t(remote.PlaylistCount()), {});
  for (int p = 0; p < int(players.size()); ++p)
    for (int n = 0; n < remote.PlayerCount(p); ++n)
      players[size_t(p)].push_back({remote.GetPlayerUSBChannel(p, n), remote.GetPlayerOptions(p, n).Bits()});
  leds.clear();
  // States that cannot be configured are read too, which keeps the index in leds equal to the
  // state's value.
  for (int s = 0; s < TEnum<TPlayerState>::Count(); ++s) leds.push_back(remote.GetCartwallLEDConfig(TPlayerState(s)));
}

// TOptions appears in no parameter and cannot be deduced. Because R stands before it, callers have
// to spell out both types.
template <class R, class TOptions>
void SavePlayers(R& remote, const std::vector<std::vector<TConsoleRemoteConfigForm::TPlayerEntry>>& players) {
  // Walks the sizes taken at load time, with the same zero-based playlist and player numbers that
  // were used for reading.
  for (int p = 0; p < int(players.size()); ++p) {
    for (int n = 0; n < int(players[size_t(p)].size()); ++n) {
      remote.SetPlayerUSBChannel(p, n, players[size_t(p)][size_t(n)].channel);
      remote.SetPlayerOptions(p, n, TOptions::FromBits(players[size_t(p)][size_t(n)].options));
    }
  }
}

// --- Brenvo --------------------------------------------------------------------------------------

namespace {
// The entry "none" comes first, so a channel's position in the list is its number: position 0 is
// no channel and position 3 is USB 3. Switches are captioned from 1, which puts switch n in row n
// - 1.
TConsoleRemoteConfigForm::TLayout BrenvoLayout() {
  QStringList channels{Tr("none")}, switches;
  for (int channel = 1; channel <= 4; ++channel) channels << FillS(Tr("USB %d"), {QString::number(channel)});
  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) switches << QString::number(n);
  return {&TEnum<TBrenvoPlayerOption>::Info(), channels, Translated(TEnum<TBrenvoColor>::Captions()), Tr("SW #"), switches, false};
}
}  // namespace

const TClassInfo& TBrenvoRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrenvoRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBrenvoRemote>(), ClassDescriptionAttribute(QStringLiteral("T&B BRENVO"))});
  return info;
}

TBrenvoRemoteConfigForm::TBrenvoRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TConsoleRemoteConfigForm(owner, std::move(instance), std::move(object), data, info, BrenvoLayout()) {
  setWindowTitle(Tr("T&B Brenvo Configuration"));
  auto* advanced = new QWidget(pages_);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* form = new QFormLayout;
  cbReadMode_ = Named(new QComboBox(advanced), "cbReadMode");
  // The order matters: DoLoad and DoSave treat position 0 as blocking and position 1 as
  // non-blocking.
  cbReadMode_->addItems({Tr("Blocking"), Tr("Non-blocking")});
  edReadTimeout_ = Named(new QLineEdit(advanced), "edReadTimeout");
  form->addRow(Tr("Read mode:"), cbReadMode_);
  form->addRow(Tr("Read timeout (ms):"), edReadTimeout_);
  advancedLayout->addLayout(form);
  cbEnableLogging_ = Named(new QCheckBox(Tr("Enable debug log file"), advanced), "cbEnableLogging");
  advancedLayout->addWidget(cbEnableLogging_);
  advancedLayout->addStretch();
  pages_->addTab(advanced, Tr("Advanced"));
  FitToScreen(this, QSize(560, 560));
}

void TBrenvoRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<TBrenvoRemote>(fObject);
  if (!remote) return;
  LoadPlayersAndLEDs(*remote, fPlayers, fLEDs);
  QStringList on, off;
  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) {
    on << remote->GetSwitchOnCommand(n);
    off << remote->GetSwitchOffCommand(n);
  }
  ShowSettings(on, off);
  cbCartwallEnabled_->setChecked(remote->GetCartwallEnabled());
  cbCartwallButtons_->setCurrentIndex(int(remote->GetCartwallButtons()));
  // One number carries both settings: -1 means blocking, and other values are the timeout. So 250
  // selects "Non-blocking" with 250 in the edit, while -1 selects "Blocking" and leaves the edit
  // empty.
  const int readMode = remote->GetReadMode();
  cbReadMode_->setCurrentIndex(readMode == -1 ? 0 : 1);
  edReadTimeout_->setText(readMode == -1 ? QString() : QString::number(readMode));
  cbEnableLogging_->setChecked(remote->GetEnableLogging());
}

void TBrenvoRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<TBrenvoRemote>(fObject);
  if (!remote) return;
  // Must come before LEDRow and SwitchCommand below, which read the table items.
  EndEdits();
  SavePlayers<std::remove_reference_t<decltype(*remote)>, TBrenvoPlayerOptions>(*remote, fPlayers);
  remote->SetCartwallEnabled(cbCartwallEnabled_->isChecked());
  // A box without a selection has index -1, which is turned into the first enum value.
  remote->SetCartwallButtons(TBrenvoCartwallButtons(std::max(0, cbCartwallButtons_->currentIndex())));
  for (int s = 0; s < TEnum<TPlayerState>::Count(); ++s)
    if (Configurable(TPlayerState(s))) remote->SetCartwallLEDConfig(TPlayerState(s), LEDRow(s));
  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) {
    remote->SetSwitchOnCommand(n, SwitchCommand(n - 1, true));
    remote->SetSwitchOffCommand(n, SwitchCommand(n - 1, false));
  }
  // "Non-blocking" with a timeout that is no number reads without waiting.
  remote->SetReadMode(cbReadMode_->currentIndex() == 0 ? -1 : edReadTimeout_->text().trimmed().toInt());
  remote->SetEnableLogging(cbEnableLogging_->isChecked());
}

// --- Tessik and Dovrane --------------------------------------------------------------------------

namespace {
// An object that is not a Tessik remote yields a default model, so the constructor can build its
// pages without a null test.
TTessikModelConfig ModelOf(const Ref<IInterface>& object) {
  auto remote = std::dynamic_pointer_cast<ITessikRemote>(object);
  return remote ? remote->GetModelConfig() : TTessikModelConfig{};
}

// The position in the list is again the USB channel, and the module offset changes only the
// caption. With 2 modules and an offset of 2, position 1 reads "Module 3 (USB 1)" and position 2
// reads "Module 4 (USB 2)".
TConsoleRemoteConfigForm::TLayout TessikLayout(const TTessikModelConfig& model) {
  QStringList channels{Tr("none")};
  for (int channel = 1; channel <= model.USBModuleCount; ++channel)
    channels << FillS(Tr("Module %d (USB %d)"), {QString::number(channel + model.USBModuleOffset), QString::number(channel)});
  return {&TEnum<TTessikPlayerOption>::Info(), channels, Translated(TEnum<TTessikColor>::Captions()), Tr("Switch"),
          Translated(TEnum<TTessikSwitch>::Captions()), true};
}
}  // namespace

const TClassInfo& TTessikRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTessikRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<ITessikRemote>(), ClassDescriptionAttribute(QStringLiteral("T&B TESSIK/DOVRANE"))});
  return info;
}

// The object is passed on as a copy, not moved, because ModelOf reads it in the same argument
// list, where the order of evaluation is not fixed, and again in the body.
TTessikRemoteConfigForm::TTessikRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TConsoleRemoteConfigForm(owner, std::move(instance), object, data, info, TessikLayout(ModelOf(object))) {
  // Only the switches the model has.
  const TTessikModelConfig model = ModelOf(object);
  // Absent switches are hidden and not left out, so the row number stays equal to the switch's
  // enum value. Their commands are still loaded and saved with the rest.
  for (int s = 0; s < tvSwitches_->rowCount(); ++s) tvSwitches_->setRowHidden(s, !model.Switches.Contains(TTessikSwitch(s)));
  auto* advanced = new QWidget(pages_);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* form = new QFormLayout;
  edHost_ = Named(new QLineEdit(advanced), "edHost");
  edSendPort_ = Named(new QLineEdit(advanced), "edSendPort");
  edReceivePort_ = Named(new QLineEdit(advanced), "edReceivePort");
  // The edit owns its validator. An empty field still passes as unfinished input, which is why
  // DoSave reads the ports through TypedPort.
  for (QLineEdit* port : {edSendPort_, edReceivePort_}) port->setValidator(new QIntValidator(0, 65535, port));
  form->addRow(Tr("Host:"), edHost_);
  form->addRow(Tr("UDP send port:"), edSendPort_);
  form->addRow(Tr("UDP receive port:"), edReceivePort_);
  advancedLayout->addLayout(form);
  advancedLayout->addStretch();
  pages_->addTab(advanced, Tr("Advanced"));
  FitToScreen(this, QSize(560, 600));
}

void TTessikRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<TBaseTessikRemote>(fObject);
  if (!remote) return;
  LoadPlayersAndLEDs(*remote, fPlayers, fLEDs);
  QStringList on, off;
  // The enum counts from 0, so the lists line up with the table rows without a shift.
  for (int s = 0; s < TEnum<TTessikSwitch>::Count(); ++s) {
    on << remote->GetSwitchOnCommand(TTessikSwitch(s));
    off << remote->GetSwitchOffCommand(TTessikSwitch(s));
  }
  ShowSettings(on, off);
  cbCartwallEnabled_->setChecked(remote->GetCartwallEnabled());
  cbCartwallButtons_->setCurrentIndex(int(remote->GetCartwallButtons()));
  // With 5 entries in the box, a stored channel of 6 shows as position 4, the last one.
  cbCartwallUSBChannel_->setCurrentIndex(std::clamp(remote->GetCartwallUSBChannel(), 0, cbCartwallUSBChannel_->count() - 1));
  edHost_->setText(remote->GetHost());
  edSendPort_->setText(PortText(remote->GetSendPort()));
  edReceivePort_->setText(PortText(remote->GetReceivePort()));
}

void TTessikRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<TBaseTessikRemote>(fObject);
  if (!remote) return;
  EndEdits();
  SavePlayers<std::remove_reference_t<decltype(*remote)>, TTessikPlayerOptions>(*remote, fPlayers);
  remote->SetCartwallEnabled(cbCartwallEnabled_->isChecked());
  remote->SetCartwallButtons(TTessikCartwallButtons(std::max(0, cbCartwallButtons_->currentIndex())));
  // A stored channel beyond the model's stays unless the operator picked another.
  const int shown = std::clamp(remote->GetCartwallUSBChannel(), 0, cbCartwallUSBChannel_->count() - 1);
  // Compares against the position DoLoad displayed. A stored 6 shown as 4 stays 6 while the box
  // remains at 4; choosing 2 writes 2.
  if (cbCartwallUSBChannel_->currentIndex() != shown) remote->SetCartwallUSBChannel(std::max(0, cbCartwallUSBChannel_->currentIndex()));
  for (int s = 0; s < TEnum<TPlayerState>::Count(); ++s)
    if (Configurable(TPlayerState(s))) remote->SetCartwallLEDConfig(TPlayerState(s), LEDRow(s));
  for (int s = 0; s < TEnum<TTessikSwitch>::Count(); ++s) {
    remote->SetSwitchOnCommand(TTessikSwitch(s), SwitchCommand(s, true));
    remote->SetSwitchOffCommand(TTessikSwitch(s), SwitchCommand(s, false));
  }
  remote->SetHost(edHost_->text());
  // The remote's present port is the fallback, so text that is no number leaves it as it was.
  remote->SetSendPort(TypedPort(edSendPort_, remote->GetSendPort()));
  remote->SetReceivePort(TypedPort(edReceivePort_, remote->GetReceivePort()));
}

}  // namespace velora
