#include "remotes_ui/console_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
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
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/gui_layout.h"
#include "remotes/brenvo.h"
#include "remotes_ui/remote_forms.h"

namespace velora {

namespace {

constexpr int kValueRole = Qt::UserRole;  // the chosen entry's position in its caption list

// A cell edited with a drop-down of fixed captions; the position of the chosen one is stored.
class TCaptionListDelegate : public QStyledItemDelegate {
public:
  TCaptionListDelegate(QStringList captions, std::function<void(QTableWidgetItem*, int)> show, QTableWidget* table)
      : QStyledItemDelegate(table), captions_(std::move(captions)), show_(std::move(show)), table_(table) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbCellCaption"));
    box->addItems(captions_);
    return box;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(kValueRole).toInt());
  }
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
  switch (color) {
    case bcRed: return Qt::red;
    case bcGreen: return Qt::green;
    case bcYellow: return Qt::yellow;
    default: return palette.color(QPalette::Button);
  }
}

QStringList Translated(const QStringList& texts) {
  QStringList out;
  for (const QString& text : texts) out << Translate(text);
  return out;
}

bool Configurable(TPlayerState state) {
  return std::any_of(kBrenvoLEDStates.begin(), kBrenvoLEDStates.end(), [&](const auto& entry) { return entry.first == state; });
}

}  // namespace

const TClassInfo& TBrenvoRemoteConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrenvoRemoteConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBrenvoRemote>(), ClassDescriptionAttribute(QStringLiteral("T&B BRENVO"))});
  return info;
}

TBrenvoRemoteConfigForm::TBrenvoRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("T&B Brenvo Configuration"));
  auto* pages = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages, 1);

  // Players: a playlist's tab, then its player's tab; the player's strip and options below.
  auto* players = new QWidget(pages);
  auto* playersLayout = new QVBoxLayout(players);
  tbPlaylists_ = Named(new QTabBar(players), "tbPlaylists");
  tbPlayers_ = Named(new QTabBar(players), "tbPlayers");
  playersLayout->addWidget(tbPlaylists_);
  playersLayout->addWidget(tbPlayers_);
  auto* assignment = Named(new QGroupBox(Tr("Assignment"), players), "gbAssignment");
  auto* assignmentLayout = new QHBoxLayout(assignment);
  cbUSBChannel_ = Named(new QComboBox(assignment), "cbUSBChannel");
  cbUSBChannel_->addItem(Tr("none"));
  for (int channel = 1; channel <= 4; ++channel) cbUSBChannel_->addItem(FillS(Tr("USB %d"), {QString::number(channel)}));
  assignmentLayout->addWidget(new QLabel(Tr("USB channel used by this player:"), assignment));
  assignmentLayout->addWidget(cbUSBChannel_, 1);
  playersLayout->addWidget(assignment);
  auto* options = Named(new QGroupBox(Tr("Options"), players), "gbOptions");
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = Named(new QListWidget(options), "clbOptions");
  optionsLayout->addWidget(clbOptions_);
  playersLayout->addWidget(options, 1);
  pages->addTab(players, Tr("Players"));

  // Cart wall: the layout of the buttons and the LED of every configurable player state.
  auto* cartwall = new QWidget(pages);
  auto* cartwallLayout = new QVBoxLayout(cartwall);
  cbCartwallEnabled_ = Named(new QCheckBox(Tr("Use control switches for cartwall"), cartwall), "cbCartwallEnabled");
  cartwallLayout->addWidget(cbCartwallEnabled_);
  auto* buttons = Named(new QGroupBox(Tr("Buttons to use for Cartwall"), cartwall), "gbButtons");
  auto* buttonsLayout = new QHBoxLayout(buttons);
  cbCartwallButtons_ = Named(new QComboBox(buttons), "cbCartwallButtons");
  cbCartwallButtons_->addItems(Translated(TEnum<TBrenvoCartwallButtons>::Captions()));
  buttonsLayout->addWidget(cbCartwallButtons_);
  cartwallLayout->addWidget(buttons);
  auto* colors = Named(new QGroupBox(Tr("Color Settings"), cartwall), "gbColors");
  auto* colorsLayout = new QVBoxLayout(colors);
  const int states = TEnum<TPlayerState>::Count();
  tvColors_ = Named(new QTableWidget(states, 5, colors), "tvColors");
  tvColors_->setHorizontalHeaderLabels({Tr("State"), Tr("Color"), Tr("Blink"), Tr("Blink Color"), Tr("Speed")});
  tvColors_->verticalHeader()->hide();
  tvColors_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  tvColors_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  const QStringList colorCaptions = Translated(TEnum<TBrenvoColor>::Captions());
  const QStringList speedCaptions = Translated(TEnum<TBrenvoBlinkSpeed>::Captions());
  fShowColor = [this, colorCaptions](QTableWidgetItem* item, int value) {
    item->setData(kValueRole, value);
    item->setText(colorCaptions.value(value));
    item->setBackground(ScreenColor(value, palette()));
    item->setForeground(value == bcNone ? palette().color(QPalette::ButtonText) : QColor(Qt::black));
  };
  fShowSpeed = [speedCaptions](QTableWidgetItem* item, int value) {
    item->setData(kValueRole, value);
    item->setText(speedCaptions.value(value));
  };
  auto* colorDelegate = new TCaptionListDelegate(colorCaptions, fShowColor, tvColors_);
  tvColors_->setItemDelegateForColumn(kColorColumn, colorDelegate);
  tvColors_->setItemDelegateForColumn(kBlinkColorColumn, colorDelegate);
  tvColors_->setItemDelegateForColumn(kSpeedColumn, new TCaptionListDelegate(speedCaptions, fShowSpeed, tvColors_));
  for (int s = 0; s < states; ++s) {
    const auto state = TPlayerState(s);
    QString caption = TEnum<TPlayerState>::ToCaption(state);
    tvColors_->setItem(s, kStateColumn, ReadOnlyCell(Translate(caption.isEmpty() ? TEnum<TPlayerState>::ToKey(state) : caption)));
    auto* blink = new QTableWidgetItem(Tr("Blink"));
    blink->setFlags((blink->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    tvColors_->setItem(s, kBlinkColumn, blink);
    for (int column : {kColorColumn, kBlinkColorColumn, kSpeedColumn}) tvColors_->setItem(s, column, new QTableWidgetItem);
    tvColors_->setRowHidden(s, !Configurable(state));
  }
  // Every visible row in sight; on a small screen the page scrolls instead.
  tvColors_->setMinimumHeight(tvColors_->horizontalHeader()->sizeHint().height() +
                              int(kBrenvoLEDStates.size()) * tvColors_->verticalHeader()->defaultSectionSize() +
                              2 * tvColors_->frameWidth());
  colorsLayout->addWidget(tvColors_);
  cartwallLayout->addWidget(colors, 1);
  pages->addTab(cartwall, Tr("Cartwall"));

  QStringList switches;
  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) switches << QString::number(n);
  tvSwitches_ = CommandPairTable(this, pages, Tr("Switches"), "tvSwitches", Tr("SW #"), switches);

  auto* advanced = new QWidget(pages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* form = new QFormLayout;
  cbReadMode_ = Named(new QComboBox(advanced), "cbReadMode");
  cbReadMode_->addItems({Tr("Blocking"), Tr("Non-blocking")});
  edReadTimeout_ = Named(new QLineEdit(advanced), "edReadTimeout");
  form->addRow(Tr("Read mode:"), cbReadMode_);
  form->addRow(Tr("Read timeout (ms):"), edReadTimeout_);
  advancedLayout->addLayout(form);
  cbEnableLogging_ = Named(new QCheckBox(Tr("Enable debug log file"), advanced), "cbEnableLogging");
  advancedLayout->addWidget(cbEnableLogging_);
  advancedLayout->addStretch();
  pages->addTab(advanced, Tr("Advanced"));
  FitToScreen(this, QSize(560, 560));

  connect(tbPlaylists_, &QTabBar::currentChanged, this, [this] {
    if (!fShowing) ShowPlaylist();
  });
  connect(tbPlayers_, &QTabBar::currentChanged, this, [this] {
    if (!fShowing) ShowPlayer();
  });
  connect(cbUSBChannel_, &QComboBox::currentIndexChanged, this, [this] { TakePlayer(); });
  connect(clbOptions_, &QListWidget::itemChanged, this, [this] { TakePlayer(); });
}

void TBrenvoRemoteConfigForm::ShowPlaylist() {
  fShowing = true;
  const int playlist = tbPlaylists_->currentIndex();
  while (tbPlayers_->count() > 0) tbPlayers_->removeTab(0);
  const int count = playlist >= 0 && playlist < int(fPlayerConfig.size()) ? int(fPlayerConfig[size_t(playlist)].size()) : 0;
  for (int n = 1; n <= count; ++n) tbPlayers_->addTab(FillS(Tr("Player %d"), {QString::number(n)}));
  tbPlayers_->setCurrentIndex(count > 0 ? 0 : -1);
  // The bars were laid out without tabs: their height comes with the first ones.
  tbPlaylists_->updateGeometry();
  tbPlayers_->updateGeometry();
  fShowing = false;
  ShowPlayer();
}

TBrenvoPlayerConfig* TBrenvoRemoteConfigForm::SelectedPlayer() {
  const int playlist = tbPlaylists_->currentIndex(), player = tbPlayers_->currentIndex();
  if (playlist < 0 || playlist >= int(fPlayerConfig.size())) return nullptr;
  auto& players = fPlayerConfig[size_t(playlist)];
  return player >= 0 && player < int(players.size()) ? &players[size_t(player)] : nullptr;
}

void TBrenvoRemoteConfigForm::ShowPlayer() {
  fShowing = true;
  const TBrenvoPlayerConfig* player = SelectedPlayer();
  cbUSBChannel_->setEnabled(player);
  clbOptions_->setEnabled(player);
  // A channel beyond the console's strips shows as the nearest one.
  cbUSBChannel_->setCurrentIndex(player ? std::clamp(int(player->USBChannel), 0, cbUSBChannel_->count() - 1) : -1);
  TGUIEnumSet<TBrenvoPlayerOption>::ToCheckListBox(clbOptions_, player ? player->Options : TBrenvoPlayerOptions{});
  fShowing = false;
}

void TBrenvoRemoteConfigForm::TakePlayer() {
  if (fShowing) return;
  TBrenvoPlayerConfig* player = SelectedPlayer();
  if (!player) return;
  player->USBChannel = std::max(0, cbUSBChannel_->currentIndex());
  player->Options = TGUIEnumSet<TBrenvoPlayerOption>::FromCheckListBox(clbOptions_);
}

void TBrenvoRemoteConfigForm::ShowLEDs() {
  for (int s = 0; s < tvColors_->rowCount() && s < int(fLEDConfig.size()); ++s) {
    const TBrenvoLEDConfig& led = fLEDConfig[size_t(s)];
    fShowColor(tvColors_->item(s, kColorColumn), led.Color);
    fShowColor(tvColors_->item(s, kBlinkColorColumn), led.BlinkColor);
    fShowSpeed(tvColors_->item(s, kSpeedColumn), led.BlinkSpeed);
    tvColors_->item(s, kBlinkColumn)->setCheckState(led.Blink ? Qt::Checked : Qt::Unchecked);
  }
}

TBrenvoLEDConfig TBrenvoRemoteConfigForm::LEDRow(int iRow) const {
  TBrenvoLEDConfig led;
  led.Color = uint8_t(tvColors_->item(iRow, kColorColumn)->data(kValueRole).toInt());
  led.Blink = tvColors_->item(iRow, kBlinkColumn)->checkState() == Qt::Checked;
  led.BlinkColor = uint8_t(tvColors_->item(iRow, kBlinkColorColumn)->data(kValueRole).toInt());
  led.BlinkSpeed = uint8_t(tvColors_->item(iRow, kSpeedColumn)->data(kValueRole).toInt());
  return led;
}

void TBrenvoRemoteConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto remote = std::dynamic_pointer_cast<TBrenvoRemote>(fObject);
  if (!remote) return;
  fPlayerConfig.assign(size_t(remote->PlaylistCount()), {});
  for (int p = 0; p < int(fPlayerConfig.size()); ++p) {
    for (int n = 0; n < remote->PlayerCount(p); ++n)
      fPlayerConfig[size_t(p)].push_back({remote->GetPlayerUSBChannel(p, n), remote->GetPlayerOptions(p, n)});
  }
  fShowing = true;
  while (tbPlaylists_->count() > 0) tbPlaylists_->removeTab(0);
  for (int p = 1; p <= int(fPlayerConfig.size()); ++p) tbPlaylists_->addTab(FillS(Tr("Playlist %d"), {QString::number(p)}));
  tbPlaylists_->setCurrentIndex(fPlayerConfig.empty() ? -1 : 0);
  fShowing = false;
  ShowPlaylist();

  cbCartwallEnabled_->setChecked(remote->GetCartwallEnabled());
  cbCartwallButtons_->setCurrentIndex(int(remote->GetCartwallButtons()));
  fLEDConfig.clear();
  for (int s = 0; s < TEnum<TPlayerState>::Count(); ++s) fLEDConfig.push_back(remote->GetCartwallLEDConfig(TPlayerState(s)));
  ShowLEDs();

  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) {
    tvSwitches_->setItem(n - 1, 1, new QTableWidgetItem(remote->GetSwitchOnCommand(n)));
    tvSwitches_->setItem(n - 1, 2, new QTableWidgetItem(remote->GetSwitchOffCommand(n)));
  }
  const int readMode = remote->GetReadMode();
  cbReadMode_->setCurrentIndex(readMode == -1 ? 0 : 1);
  edReadTimeout_->setText(readMode == -1 ? QString() : QString::number(readMode));
  cbEnableLogging_->setChecked(remote->GetEnableLogging());
}

void TBrenvoRemoteConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto remote = std::dynamic_pointer_cast<TBrenvoRemote>(fObject);
  if (!remote) return;
  EndCellEdit(tvColors_);
  EndCellEdit(tvSwitches_);
  for (int p = 0; p < int(fPlayerConfig.size()); ++p) {
    for (int n = 0; n < int(fPlayerConfig[size_t(p)].size()); ++n) {
      remote->SetPlayerUSBChannel(p, n, fPlayerConfig[size_t(p)][size_t(n)].USBChannel);
      remote->SetPlayerOptions(p, n, fPlayerConfig[size_t(p)][size_t(n)].Options);
    }
  }
  remote->SetCartwallEnabled(cbCartwallEnabled_->isChecked());
  remote->SetCartwallButtons(TBrenvoCartwallButtons(std::max(0, cbCartwallButtons_->currentIndex())));
  for (int s = 0; s < tvColors_->rowCount(); ++s)
    if (Configurable(TPlayerState(s))) remote->SetCartwallLEDConfig(TPlayerState(s), LEDRow(s));
  for (int n = 1; n <= IBrenvoRemote::kSignals; ++n) {
    remote->SetSwitchOnCommand(n, CellText(tvSwitches_, n - 1, 1));
    remote->SetSwitchOffCommand(n, CellText(tvSwitches_, n - 1, 2));
  }
  // "Non-blocking" with a timeout that is no number reads without waiting.
  remote->SetReadMode(cbReadMode_->currentIndex() == 0 ? -1 : edReadTimeout_->text().trimmed().toInt());
  remote->SetEnableLogging(cbEnableLogging_->isChecked());
}

}  // namespace velora
