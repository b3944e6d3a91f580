/*
 * Turns the stored cart wall settings into dialog controls and back: a page's constructor builds
 * its widgets and fills them, and its SavePermanently writes their values out under the keys they
 * were read from, so a key changed on one side must change on the other. Three pages read the
 * configuration directly, while the colours come through TCartwallSkin. Edits stay in the widgets
 * until SavePermanently runs, with one exception: the player count goes to the cart wall module as
 * soon as the grid or the enabling box changes. Without a configuration, saving returns early.
 * Combo box indexes, option set numbers and colour rows are tied to enum values or tables by
 * position, so their orders have to be changed together.
 */
#include "playout_ui/cartwall/cartwall_config_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/core_config_pages.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/peak_meter.h"
#include "gui/playout_gui_options.h"
#include "gui/progress_bar_drawing.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_module.h"
#include "playout_ui/cartwall/cartwall_skin.h"
#include "playout_ui/main/main_form.h"

namespace velora {

namespace {

// Names the section in two categories: ccMain holds the playing settings and ccGUI the display and
// window settings, so a key is found only with the right category beside it.
const QString kCartwall = QStringLiteral("Cartwall");
// A section of its own, because saving the favourites erases it as a whole; sharing kCartwall
// would take the other GUI settings with it.
const QString kFavoritesSection = QStringLiteral("Cartwall Favorites");
// The largest grid side the page takes: a larger grid only makes the device tree unusable.
constexpr int kMaxGridSide = 64;

// A number field whose edit part carries a name of its own ("edPlayerCountX" beside the up-down
// "udPlayerCountX"), so the typing is found where the user types.
QSpinBox* NumberEdit(QWidget* parent, const char* editName, const char* upDownName, int minimum, int maximum,
                     int step = 1) {
  // The up-down name goes to the spin box itself; the box is what callers keep and read values
  // from.
  QSpinBox* box = SpinEdit(parent, upDownName, minimum, maximum, step);
  // QSpinBox makes its line edit as a child, so it is looked up after the box is built and renamed
  // there.
  if (auto* edit = box->findChild<QLineEdit*>()) edit->setObjectName(QString::fromLatin1(editName));
  return box;
}

// The box is editable: the listed formats are suggestions, and text typed by the user is saved as
// it stands through currentText.
QComboBox* TimeFormatBox(QWidget* parent, const char* name, const QString& value) {
  auto* box = Named(new QComboBox(parent), name);
  box->setEditable(true);
  box->addItems(TimeFormats());
  // Set after addItems, because the first item added to an empty combo box becomes current and
  // puts its own text into the edit field.
  box->setEditText(value);
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("hh:nn:ss.zzz")) * 2);
  return box;
}

}  // namespace

// --- General ---------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TCartwallGeneralConfigPageForm)
QString TCartwallGeneralConfigPageForm::GetPath() { return ConfigPagePath({"Cartwall", "General"}); }

TCartwallGeneralConfigPageForm::TCartwallGeneralConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  // May be null. The two readers below then hand back their defaults, so the page still shows a
  // full set of values.
  IConfiguration* config = Config();
  auto readMain = [config](const char* key, int def) {
    return config ? config->ReadInteger(ccMain, kCartwall, QString::fromLatin1(key), def) : def;
  };
  auto readText = [config](const QString& category, const char* key, const QString& def) {
    return config ? config->ReadString(category, kCartwall, QString::fromLatin1(key), def) : def;
  };

  cbEnabled = Named(new QCheckBox(Tr("Enable Cartwall"), MainPanel()), "cbEnabled");
  // Enabled is the default in both cases, with no configuration and with no stored key.
  cbEnabled->setChecked(!config || config->ReadOnOff(ccMain, kCartwall, QStringLiteral("Enabled"), true));

  auto* settings = new QGroupBox(Tr("Settings"), MainPanel());
  auto* form = new QFormLayout(settings);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  udEOFWarning = NumberEdit(settings, "edEOFWarning", "udEOFWarning", 0, 1000);
  udEOFWarning->setValue(readMain("EOFWarning", 10));
  form->addRow(Tr("EOF warning:"), udEOFWarning);
  // Takes 0 to 20000 with arrow steps of 100; values between the steps can still be typed.
  udFadeDuration = NumberEdit(settings, "edCartwallFadeDuration", "udFadeDuration", 0, 20000, 100);
  udFadeDuration->setValue(readMain("FadeDuration", 0));
  form->addRow(Tr("Fade duration:"), udFadeDuration);
  cbTimeFormatRemain = TimeFormatBox(settings, "cbTimeFormatRemain",
                                     readText(ccGUI, "TimeFormatRemain", QStringLiteral("hh:n!n:ss")));
  form->addRow(Tr("Time format:"), cbTimeFormatRemain);
  cbTimeFormatRamp = TimeFormatBox(settings, "cbTimeFormatRamp", readText(ccGUI, "TimeFormatRamp", QStringLiteral("ss")));
  form->addRow(Tr("Ramp format:"), cbTimeFormatRamp);
  cbNumbering = Named(new QComboBox(settings), "cbNumbering");
  cbNumbering->addItems(TEnum<TCartwallNumbering>::Captions());
  // The enum value serves as the row index, so Captions() must list the captions in enum order
  // from 0. SavePermanently casts the index back the same way. A missing key gives LeftToRight.
  cbNumbering->setCurrentIndex(int(TEnum<TCartwallNumbering>::FromKey(
      readText(ccMain, "Numbering", QStringLiteral("LeftToRight")), cnLeftToRight)));
  form->addRow(Tr("Numbering:"), cbNumbering);
  // Voice tracking is a mode the voice-track recorder switches to, never one to start in.
  cbDefaultOnAirMode = Named(new QComboBox(settings), "cbDefaultOnAirMode");
  // The row order is part of the stored meaning: the index is set from the enum value below and
  // cast back to the enum on saving. The three modes must therefore keep the values 0, 1 and 2 in
  // this order, or a mode would be saved under another one's key.
  for (TCartwallOnAirMode mode : {oamOnAir, oamOffAir, oamPFL})
    cbDefaultOnAirMode->addItem(TEnum<TCartwallOnAirMode>::ToCaption(mode));
  const TCartwallOnAirMode startMode =
      TEnum<TCartwallOnAirMode>::FromKey(readText(ccMain, "DefaultOnAirMode", QStringLiteral("OnAir")), oamOnAir);
  // A stored voice tracking mode has no row here, so it is shown as on air, and the next save
  // stores on air in its place.
  cbDefaultOnAirMode->setCurrentIndex(startMode == oamVT ? int(oamOnAir) : int(startMode));
  form->addRow(Tr("Start in mode:"), cbDefaultOnAirMode);

  auto* window = new QGroupBox(Tr("Position and Window Options"), MainPanel());
  auto* windowLayout = new QVBoxLayout(window);
  cbPosition = Named(new QComboBox(window), "cbPosition");
  cbPosition->addItem(Tr("Embedded in main window"));
  cbPosition->addItem(Tr("Separate window - restore last position or use layout"));
  // The screens are counted once, while the page is built; a monitor plugged in later gets no row
  // until the page is made again.
  const int monitors = int(QGuiApplication::screens().size());
  for (int n = 1; n <= monitors; ++n)
    cbPosition->addItem(FillS(Tr("Separate window - maximize on monitor %d"), {QString::number(n)}));
  // Also guards the read below: ownWindow can be true only with a configuration, so config is
  // dereferenced there only when it exists.
  const bool ownWindow = config && config->ReadOnOff(ccGUI, kCartwall, QStringLiteral("OwnWindow"), false);
  // A monitor that is gone stands for the last one there is; a separate window stays separate.
  cbPosition->setCurrentIndex(ownWindow ? std::clamp(config->ReadInteger(ccGUI, kCartwall, QStringLiteral("Monitor"), 0) + 1, 1,
                                                         cbPosition->count() - 1)
                                        : 0);
  auto* identify = Named(new QPushButton(Tr("Identify Monitors"), window), "btnIdentifyMonitors");
  connect(identify, &QPushButton::clicked, this, [] { IdentifyMonitors(); });
  auto* positionRow = new QHBoxLayout;
  positionRow->addWidget(cbPosition, 1);
  positionRow->addWidget(identify);
  windowLayout->addLayout(positionRow);
  const TCartwallWindowOptions windowOptions =
      config ? TEnumSet<TCartwallWindowOptions>::FromConfig(*config, ccGUI, kCartwall, kDefaultCartwallWindowOptions)
             : kDefaultCartwallWindowOptions;
  clbWindowOptions = EnumCheckList(window, "clbWindowOptions", windowOptions);
  windowLayout->addWidget(clbWindowOptions);

  auto* grid = new QGroupBox(Tr("Grid Size (Maximum Player Count)"), MainPanel());
  auto* gridLayout = new QHBoxLayout(grid);
  // The smallest side is 1, so the grid has at least one cart; having no carts is expressed by the
  // enabling box instead.
  udPlayerCountX = NumberEdit(grid, "edPlayerCountX", "udPlayerCountX", 1, kMaxGridSide);
  udPlayerCountY = NumberEdit(grid, "edPlayerCountY", "udPlayerCountY", 1, kMaxGridSide);
  // QSpinBox pulls a value outside its range to the nearest limit: a stored width of 100 shows as
  // 64, and saving then stores 64.
  udPlayerCountX->setValue(readMain("PlayerCountX", 3));
  udPlayerCountY->setValue(readMain("PlayerCountY", 1));
  lblPlayerCount = Named(new QLabel(grid), "lblPlayerCount");
  gridLayout->addWidget(new QLabel(Tr("Width:"), grid));
  gridLayout->addWidget(udPlayerCountX);
  gridLayout->addWidget(new QLabel(Tr("Height:"), grid));
  gridLayout->addWidget(udPlayerCountY);
  gridLayout->addWidget(lblPlayerCount, 1);

  MainLayout()->addWidget(cbEnabled);
  MainLayout()->addWidget(settings);
  MainLayout()->addWidget(window, 1);
  MainLayout()->addWidget(grid);

  // Letters typed into a number field are refused by the field, so its value stays.
  connect(udPlayerCountX, &QSpinBox::valueChanged, this, [this] { UpdatePlayerCount(); });
  // The signals are connected after the stored values are set, so filling the fields does not
  // register device nodes for half-loaded sizes.
  connect(udPlayerCountY, &QSpinBox::valueChanged, this, [this] { UpdatePlayerCount(); });
  // clicked comes from the user's action and not from setChecked, so code that sets the box has to
  // call UpdatePlayerCount itself.
  connect(cbEnabled, &QCheckBox::clicked, this, [this] { UpdatePlayerCount(); });
  // Fills the label and does the first registration: fRegisteredCount starts at -1, which no count
  // can equal, so this call gets past the comparison even for 0 carts.
  UpdatePlayerCount();
}

void TCartwallGeneralConfigPageForm::UpdatePlayerCount() {
  // Both sides lie between 1 and 64, so the product is at most 4096. The label shows it even while
  // the cart wall is disabled.
  const int count = udPlayerCountX->value() * udPlayerCountY->value();
  lblPlayerCount->setText(FillS(Tr("= %d players"), {QString::number(count)}));
  // A disabled cart wall has no players at the next start, so it keeps no cart nodes either.
  const int carts = cbEnabled->isChecked() ? count : 0;
  // Skips rebuilding the device nodes when their number stays the same. With the cart wall
  // disabled, going from 3 x 1 to 3 x 2 changes the label from 3 to 6, but carts stays 0 and the
  // module is left alone.
  if (carts == fRegisteredCount) return;
  // Without a module, fRegisteredCount keeps its old value, so the next change tries again instead
  // of taking the count as registered.
  if (Ref<ICartwallModule> module = FindCartwallModule(Instance())) {
    module->RecreateDeviceConfig(carts);
    fRegisteredCount = carts;
  }
}

void TCartwallGeneralConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteOnOff(ccMain, kCartwall, QStringLiteral("Enabled"), cbEnabled->isChecked());
  config->WriteInteger(ccMain, kCartwall, QStringLiteral("PlayerCountX"), udPlayerCountX->value());
  config->WriteInteger(ccMain, kCartwall, QStringLiteral("PlayerCountY"), udPlayerCountY->value());
  // currentIndex is -1 when no row is selected; std::max turns that into 0, so the cast yields the
  // first enum value instead of one outside the enum.
  config->WriteString(ccMain, kCartwall, QStringLiteral("Numbering"),
                      TEnum<TCartwallNumbering>::ToKey(TCartwallNumbering(std::max(0, cbNumbering->currentIndex()))));
  // Relies on the row order set up in the constructor: row 2, for example, is cast to the mode
  // with value 2, which has to be oamPFL.
  config->WriteString(ccMain, kCartwall, QStringLiteral("DefaultOnAirMode"),
                      TEnum<TCartwallOnAirMode>::ToKey(TCartwallOnAirMode(std::max(0, cbDefaultOnAirMode->currentIndex()))));
  config->WriteInteger(ccMain, kCartwall, QStringLiteral("EOFWarning"), udEOFWarning->value());
  config->WriteInteger(ccMain, kCartwall, QStringLiteral("FadeDuration"), udFadeDuration->value());
  config->WriteString(ccGUI, kCartwall, QStringLiteral("TimeFormatRemain"), cbTimeFormatRemain->currentText());
  config->WriteString(ccGUI, kCartwall, QStringLiteral("TimeFormatRamp"), cbTimeFormatRamp->currentText());
  // The reverse of the mapping in the constructor. Row 3 stores OwnWindow on and Monitor 2, and
  // reading adds the 1 back; row 1 stores Monitor 0.
  const int position = cbPosition->currentIndex();
  config->WriteOnOff(ccGUI, kCartwall, QStringLiteral("OwnWindow"), position > 0);
  // An embedded cart wall has no monitor, so the key is removed; otherwise an old number would
  // stay beside OwnWindow off.
  if (position > 0)
    config->WriteInteger(ccGUI, kCartwall, QStringLiteral("Monitor"), position - 1);
  else
    config->DeleteKey(ccGUI, kCartwall, QStringLiteral("Monitor"));
  // The window options go into the same GUI section as the time formats and the window position,
  // so their key names must not clash with those.
  TEnumSet<TCartwallWindowOptions>::ToConfig(*config, ccGUI, kCartwall,
                                             TGUIEnumSet<TCartwallWindowOption>::FromCheckListBox(clbWindowOptions));
}

// --- Options ---------------------------------------------------------------------------------------

namespace {

// One option set of the page: where it is stored, its default and the members the page shows.
struct TCartwallOptionSet {
  // Held by reference, so the enum's type information has to outlive the table, which stays for
  // the rest of the program.
  const TEnumInfo& Type;
  QString Category;
  // Tells apart the sets that share a section: the progress bar, peak meter and waveform options
  // all lie in the cart wall's GUI section.
  QString Prefix;
  uint32_t Default;
  // The bits offered as rows. The same mask goes into loading, filling the list and saving, so the
  // three steps agree on which members the page handles.
  uint32_t Shown;
};

// The index must be 0 to 3: control options, progress bar, peak meter, waveform. The constructor's
// checkList calls and the boxes array in SavePermanently use the same order, so a new set has to
// be added in all three places.
const TCartwallOptionSet& OptionSet(int index) {
  // Built at the first call and kept, which lets the callers hold the returned reference.
  static const TCartwallOptionSet sets[] = {
      {TEnum<TCartwallOption>::Info(), ccMain, {}, kDefaultCartwallOptions.Bits(),
       TEnumSet<TCartwallOptions>::AllValues().Bits()},
      {TEnum<TProgressBarOption>::Info(), ccGUI, QStringLiteral("ProgressBar"), kDefaultCartProgressBarOptions.Bits(),
       TProgressBarOptions{pboEnabled, pboRamp, pboSplit, pboNearestRamp}.Bits()},
      {TEnum<TPeakmeterOption>::Info(), ccGUI, QStringLiteral("Peakmeter"), kDefaultCartPeakmeterOptions.Bits(),
       TPeakmeterOptions{pmoVisible, pmoOverloadIndicator}.Bits()},
      {TEnum<TWaveformOption>::Info(), ccGUI, QStringLiteral("Waveform"), kDefaultWaveformOptions.Bits(),
       kShownWaveformOptions.Bits()},
  };
  return sets[index];
}

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TCartwallOptionsConfigPageForm)
QString TCartwallOptionsConfigPageForm::GetPath() { return ConfigPagePath({"Cartwall", "Options"}); }

TCartwallOptionsConfigPageForm::TCartwallOptionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IConfiguration* config = Config();
  auto* tabs = Named(new QTabWidget(MainPanel()), "pcOptions");
  // Captures by reference, including the local config and tabs, so it may be used only while the
  // constructor runs.
  auto checkList = [&](int set, const char* name) {
    const TCartwallOptionSet& s = OptionSet(set);
    // The set's default plays two parts: it is passed along with the stored values when there is a
    // configuration, and it is the whole result when there is none.
    const uint32_t bits =
        config ? ConfigSectionToSetValue(s.Type, config->ReadSectionValues(s.Category, kCartwall), s.Default, s.Prefix,
                                         {}, s.Shown)
               : s.Default;
    auto* box = Named(new QListWidget(tabs), name);
    SetBitsToCheckListBox(box, s.Type, bits, s.Shown);
    return box;
  };
  // The number picks the row of OptionSet. A wrong one would fill the list with another enum's
  // members and later save them under that set's prefix.
  clbCartwallControlOptions = checkList(0, "clbCartwallControlOptions");
  clbProgressBarOptions = checkList(1, "clbProgressBarOptions");
  clbPeakmeterOptions = checkList(2, "clbPeakmeterOptions");
  clbWaveformOptions = checkList(3, "clbWaveformOptions");
  tabs->addTab(clbCartwallControlOptions, Tr("Options"));
  // The buttons' settings belong to the cart players' skin; the tab stays for its place.
  tabs->addTab(Named(new QWidget(tabs), "tsButtons"), Tr("Buttons"));
  tabs->addTab(clbProgressBarOptions, Tr("Progress Bar"));
  tabs->addTab(clbPeakmeterOptions, Tr("Peakmeter"));
  tabs->addTab(clbWaveformOptions, Tr("Waveform"));
  MainLayout()->addWidget(tabs, 1);
}

void TCartwallOptionsConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  // In the order of OptionSet, because the loop uses one index for the list and for its storage
  // place.
  QListWidget* boxes[] = {clbCartwallControlOptions, clbProgressBarOptions, clbPeakmeterOptions, clbWaveformOptions};
  for (int i = 0; i < 4; ++i) {
    const TCartwallOptionSet& s = OptionSet(i);
    // The sets are added one after another to sections that also hold the General page's keys, so
    // a set brings only its own prefixed entries. The Shown mask is applied twice, when the ticks
    // are read and when they are turned into entries.
    config->AppendSectionValues(
        s.Category, kCartwall,
        SetValueToConfigSection(s.Type, CheckListBoxToSetBits(boxes[i], s.Type, s.Shown), s.Prefix, {}, s.Shown));
  }
}

// --- Favorites -------------------------------------------------------------------------------------

namespace {

// The drag data of the favourites list: the list that made it, besides the entries' texts.
class TFavoritesDragData : public QMimeData {
 public:
  // QPointer becomes null when the list is deleted, so drag data that outlives its list matches no
  // list any more.
  explicit TFavoritesDragData(const QListWidget* source) : Source(source) {}
  QPointer<const QListWidget> Source;
};

}  // namespace

TCartwallFavoritesList::TCartwallFavoritesList(QWidget* parent) : QListWidget(parent) {
  // Several entries can be selected for removing or dragging, but a drop swaps only the one that
  // was pressed.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // This mode alone would let in drags from elsewhere; the three drag handlers below narrow it to
  // the list's own.
  setDragDropMode(QAbstractItemView::DragDrop);
}

// Qt calls this when a drag starts, and the caller takes over the returned object.
QMimeData* TCartwallFavoritesList::mimeData(const QList<QListWidgetItem*>& items) const {
  auto* data = new TFavoritesDragData(this);
  QStringList texts;
  for (const QListWidgetItem* item : items) texts << item->text();
  // One entry per line, for receivers that take plain text. The list's own drop does not read it;
  // it works with fDragItem.
  data->setText(texts.join(QLatin1Char('\n')));
  return data;
}

// Goes through mimeData, so the result names this list as its source and FromThisList accepts it.
// The caller owns it.
QMimeData* TCartwallFavoritesList::CreateDragData() const { return mimeData(selectedItems()); }

bool TCartwallFavoritesList::FromThisList(const QMimeData* data) const {
  // The cast gives null for null data and for data made by anything but a favourites list; data of
  // another favourites list passes the cast and fails the comparison after it.
  const auto* own = dynamic_cast<const TFavoritesDragData*>(data);
  return own && own->Source == this;
}

void TCartwallFavoritesList::mousePressEvent(QMouseEvent* event) {
  // Remembers the entry under the pointer at the press, because by the time of the drop the
  // pointer is over the target. A press on blank space stores null, and dropEvent then swaps
  // nothing.
  fDragItem = itemAt(event->position().toPoint());
  QListWidget::mousePressEvent(event);
}

// Replaces the base class's check. Ignoring the enter event refuses the drag, so foreign data gets
// no further.
void TCartwallFavoritesList::dragEnterEvent(QDragEnterEvent* event) {
  if (FromThisList(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

// The same test again, since Qt asks anew while the pointer moves and the latest answer decides
// whether a drop is possible.
void TCartwallFavoritesList::dragMoveEvent(QDragMoveEvent* event) {
  if (FromThisList(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void TCartwallFavoritesList::dropEvent(QDropEvent* event) {
  if (!FromThisList(event->mimeData())) {
    event->ignore();
    return;
  }
  // Null when the drop lands below the last entry. Nothing is swapped then, but the drop still
  // counts as accepted.
  QListWidgetItem* target = itemAt(event->position().toPoint());
  if (target && fDragItem && target != fDragItem) {
    // Only the texts change places; the items keep their rows. In a list A, B, C, dragging A onto
    // C gives C, B, A.
    const QString text = target->text();
    target->setText(fDragItem->text());
    fDragItem->setText(text);
    // The selection follows the dragged text to its new row.
    setCurrentItem(target, QItemSelectionModel::ClearAndSelect);
    // The dragged text now stands in the target item, so the remembered pointer moves along with
    // it.
    fDragItem = target;
  }
  // Taken as a copy, so the drag does not remove the dragged entries afterwards.
  event->setDropAction(Qt::CopyAction);
  // Plain accept keeps the copy action set above; acceptProposedAction would put the proposed
  // action back in its place.
  event->accept();
}

VELORA_CONFIG_PAGE_CLASS(TCartwallFavoritesConfigPageForm)
QString TCartwallFavoritesConfigPageForm::GetPath() { return ConfigPagePath({"Cartwall", "Favorites"}); }

TCartwallFavoritesConfigPageForm::TCartwallFavoritesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                   bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* group = new QGroupBox(Tr("Favorite Cartwall Pages"), MainPanel());
  auto* layout = new QHBoxLayout(group);
  lbCartwallFavorites = Named(new TCartwallFavoritesList(group), "lbCartwallFavorites");
  auto* buttons = new QVBoxLayout;
  auto* add = Named(new QPushButton(Tr("Add Page..."), group), "btnAddPage");
  auto* addFolder = Named(new QPushButton(Tr("Add Folder..."), group), "btnAddFolder");
  auto* remove = Named(new QPushButton(Tr("Remove"), group), "btnRemove");
  connect(add, &QPushButton::clicked, this, [this] { AddPageClick(); });
  connect(addFolder, &QPushButton::clicked, this, [this] { AddFolderClick(); });
  // Deleting a QListWidgetItem takes it out of its list. selectedItems returns a separate list of
  // pointers, so the deletions do not disturb the loop over it.
  connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(lbCartwallFavorites->selectedItems()); });
  for (QPushButton* button : {add, addFolder, remove}) buttons->addWidget(button);
  buttons->addStretch();
  layout->addWidget(lbCartwallFavorites, 1);
  layout->addLayout(buttons);
  MainLayout()->addWidget(group, 1);

  // The list ends at the first missing or empty entry.
  if (IConfiguration* config = Config())
    for (int i = 0;; ++i) {
      // Must use the numbering SavePermanently writes: Item0, Item1 and so on without gaps.
      const QString value = config->ReadString(ccGUI, kFavoritesSection, QStringLiteral("Item%1").arg(i), {});
      if (value.isEmpty()) break;
      lbCartwallFavorites->addItem(value);
    }
}

void TCartwallFavoritesConfigPageForm::AddPageClick() {
  QFileDialog dialog(this, Tr("Load cart set"));
  dialog.setObjectName(QStringLiteral("dlgAddPage"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFiltersOf(Tr("Cartwall Page|*.vcp|Cart Set|*.vrc|All Files|*.*")));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // exec blocks until the dialog is closed, and cancelling leaves the list alone. The path is
  // stored with the platform's separators, so on Windows C:/Carts/a.vcp becomes C:\Carts\a.vcp. A
  // file chosen twice is listed twice.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    lbCartwallFavorites->addItem(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TCartwallFavoritesConfigPageForm::AddFolderClick() {
  const QString folder = SelectFolderFromDesktop(this, Tr("Add folder"));
  // Folders and files share one list with no mark to tell them apart. An empty text must not get
  // in, because it would end the list at the next loading.
  if (!folder.isEmpty()) lbCartwallFavorites->addItem(folder);
}

void TCartwallFavoritesConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  // Erased first, because a shorter list would leave old entries behind: after going from five
  // entries to three, Item3 and Item4 would be read back as favourites.
  config->EraseSection(ccGUI, kFavoritesSection);
  for (int i = 0; i < lbCartwallFavorites->count(); ++i)
    config->WriteString(ccGUI, kFavoritesSection, QStringLiteral("Item%1").arg(i), lbCartwallFavorites->item(i)->text());
}

// --- Colors ----------------------------------------------------------------------------------------

TColorShape::TColorShape(QWidget* parent, const char* name) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setFrameShape(QFrame::Box);
  setMinimumSize(48, 22);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Keeps two forms of the colour: the TColor as given, which is what gets saved, and the QColor
// made from it for painting.
void TColorShape::SetColor(TColor color) {
  fColor = color;
  ShowColor(TCartwallSkin::Paint(color));
}

// Leaves fColor untouched, so Color() does not describe a colour set only through here; previews
// are read with Shown().
void TColorShape::ShowColor(const QColor& color) {
  fShown = color;
  update();
}

void TColorShape::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QFrame::paintEvent draws the frame, because a
    // widget can have only one active painter at a time.
    QPainter painter(this);
    // Fills only inside the frame. Until a colour is set, fShown is invalid and the swatch looks
    // like the window background.
    painter.fillRect(contentsRect(), fShown.isValid() ? fShown : palette().color(QPalette::Window));
  }
  QFrame::paintEvent(event);
}

void TColorShape::mousePressEvent(QMouseEvent* event) {
  // OnClick is tested because the preview swatches have none; calling an empty std::function
  // throws.
  if (event->button() == Qt::LeftButton && OnClick) OnClick();
  QFrame::mousePressEvent(event);
}

namespace {

// The factor a brightness bar stands for, and back (rounded to the nearest position).
double BrightnessOf(const QSlider* bar) { return 1.0 - bar->value() / 100.0; }
// Rounding matters because the factor comes as a float: 0.8f is slightly above 0.8, so the product
// is about 19.999999, which plain truncation would make 19. lround gives 20, and BrightnessOf
// turns that back into 0.8.
int PositionOf(float brightness) { return int(std::lround((1.0 - double(brightness)) * 100.0)); }

QSlider* BrightnessBar(QWidget* parent, const char* name, float brightness) {
  auto* bar = Named(new QSlider(Qt::Horizontal, parent), name);
  // Position 0 stands for factor 1.0 and position 100 for 0.0, so moving right darkens. The range
  // comes before the value because QSlider holds a value to the range it has at that moment.
  bar->setRange(0, 100);
  bar->setValue(PositionOf(brightness));
  bar->setMinimumWidth(160);
  bar->setMaximumWidth(320);
  return bar;
}

// Decimal numbers through the floating-point text form, as the skin's readers take them.
void WriteNumber(IConfiguration& config, const QString& key, double value) {
  config.WriteString(ccGUI, kCartwallSettingsSection, key, FloatToStrGeneral(value));
}

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TCartwallColorsConfigPageForm)
QString TCartwallColorsConfigPageForm::GetPath() { return ConfigPagePath({"Cartwall", "Colors"}); }

TCartwallColorsConfigPageForm::TCartwallColorsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  const TCartwallSkin skin(Instance());
  // Both radio buttons have MainPanel as parent, which makes them exclude each other although
  // group boxes stand between them in the layout. SavePermanently therefore asks only this one.
  rbColorModeDynamic = Named(new QRadioButton(Tr("Dynamic color mode, based on item color"), MainPanel()),
                             "rbColorModeDynamic");
  rbColorModeFixed = Named(new QRadioButton(Tr("Fixed color mode"), MainPanel()), "rbColorModeFixed");
  (skin.ColorMode == cmDynamic ? rbColorModeDynamic : rbColorModeFixed)->setChecked(true);

  // A left click on a colour opens the colour dialog at it; OK takes the new colour.
  auto editable = [this](QWidget* parent, const char* name, TColor color) {
    auto* shape = new TColorShape(parent, name);
    shape->SetColor(color);
    // The function is stored in the shape it points to, so the pointer lives as long as the
    // function does.
    shape->OnClick = [this, shape] {
      // A working copy: SelectColor starts from it and changes it, and the swatch takes it over
      // only when the dialog is confirmed.
      TColor chosen = shape->Color();
      if (!SelectColor(this, chosen)) return;
      shape->SetColor(chosen);
      // Needed for the two active dynamic colours, whose inactive previews derive from them; for
      // the other swatches it just sets the same previews again.
      UpdatePreviews();
    };
    return shape;
  };

  auto* dynamic = new QGroupBox(Tr("Dynamic colors"), MainPanel());
  auto* dynamicGrid = new QGridLayout(dynamic);
  dynamicGrid->addWidget(new QLabel(Tr("Active"), dynamic), 0, 1);
  dynamicGrid->addWidget(new QLabel(Tr("Inactive"), dynamic), 0, 2);
  dynamicGrid->addWidget(new QLabel(Tr("Brightness"), dynamic), 0, 3);
  dynamicGrid->addWidget(new QLabel(Tr("ON AIR"), dynamic), 1, 0);
  shDynamicOnAirActive = editable(dynamic, "shDynamicOnAirActive", skin.DynamicColors[oamOnAir]);
  // Made without the editable helper, so it has no OnClick: it shows a computed colour and cannot
  // be picked.
  shOnAirInactive = new TColorShape(dynamic, "shOnAirInactive");
  tbInactiveBrightnessOnAir = BrightnessBar(dynamic, "tbInactiveBrightnessOnAir", skin.InactiveBrightness[oamOnAir]);
  dynamicGrid->addWidget(shDynamicOnAirActive, 1, 1);
  dynamicGrid->addWidget(shOnAirInactive, 1, 2);
  dynamicGrid->addWidget(tbInactiveBrightnessOnAir, 1, 3);
  dynamicGrid->addWidget(new QLabel(Tr("PFL"), dynamic), 2, 0);
  shDynamicPFLActive = editable(dynamic, "shDynamicPFLActive", skin.DynamicColors[oamPFL]);
  shPFLInactive = new TColorShape(dynamic, "shPFLInactive");
  tbInactiveBrightnessPFL = BrightnessBar(dynamic, "tbInactiveBrightnessPFL", skin.InactiveBrightness[oamPFL]);
  dynamicGrid->addWidget(shDynamicPFLActive, 2, 1);
  dynamicGrid->addWidget(shPFLInactive, 2, 2);
  dynamicGrid->addWidget(tbInactiveBrightnessPFL, 2, 3);
  dynamicGrid->addWidget(new QLabel(Tr("OFF AIR"), dynamic), 3, 0);
  // Off air has a single colour, with no inactive preview and no brightness bar, so columns 2 and
  // 3 of this row stay empty.
  shDynamicOffAirColor = editable(dynamic, "shDynamicOffAirColor", skin.DynamicColors[oamOffAir]);
  dynamicGrid->addWidget(shDynamicOffAirColor, 3, 1);
  dynamicGrid->setColumnStretch(4, 1);

  auto* fixed = new QGroupBox(Tr("Fixed colors"), MainPanel());
  auto* fixedGrid = new QGridLayout(fixed);
  // Holds the addresses of the member pointers, so the loop can create the swatches and assign the
  // members in one go. Row k takes FixedColors[k], so the rows must stay in the order active,
  // inactive, PFL, off air.
  const struct {
    QString caption;
    const char* name;
    TColorShape** shape;
  } fixedShapes[] = {{Tr("Active player"), "shFixedColorActive", &shFixedColorActive},
                     {Tr("Inactive player"), "shFixedColorInactive", &shFixedColorInactive},
                     {Tr("PFL"), "shFixedColorPFL", &shFixedColorPFL},
                     {Tr("OFF AIR"), "shFixedColorOffAir", &shFixedColorOffAir}};
  // In the order of the skin's state categories.
  for (int k = 0; k < 4; ++k) {
    *fixedShapes[k].shape = editable(fixed, fixedShapes[k].name, skin.FixedColors[k]);
    fixedGrid->addWidget(new QLabel(fixedShapes[k].caption, fixed), k, 0);
    fixedGrid->addWidget(*fixedShapes[k].shape, k, 1);
  }
  fixedGrid->setColumnStretch(2, 1);

  MainLayout()->addWidget(rbColorModeDynamic);
  MainLayout()->addWidget(dynamic);
  MainLayout()->addWidget(rbColorModeFixed);
  MainLayout()->addWidget(fixed);
  MainLayout()->addStretch(1);

  connect(tbInactiveBrightnessOnAir, &QSlider::valueChanged, this, [this] { UpdatePreviews(); });
  connect(tbInactiveBrightnessPFL, &QSlider::valueChanged, this, [this] { UpdatePreviews(); });
  // Runs last, because it reads both bars and both active swatches and paints both previews; all
  // six must exist by then.
  UpdatePreviews();
}

void TCartwallColorsConfigPageForm::UpdatePreviews() {
  // Starts from Shown() rather than Color(), since a stored system colour has to be turned into a
  // real one before it can be darkened. A bar at 40 gives the factor 0.6.
  shOnAirInactive->ShowColor(AdjustColorBrightness(shDynamicOnAirActive->Shown(), BrightnessOf(tbInactiveBrightnessOnAir)));
  shPFLInactive->ShowColor(AdjustColorBrightness(shDynamicPFLActive->Shown(), BrightnessOf(tbInactiveBrightnessPFL)));
}

void TCartwallColorsConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteString(ccGUI, kCartwallSettingsSection, QStringLiteral("ColorMode"),
                      TEnum<TCartwallColorMode>::ToKey(rbColorModeDynamic->isChecked() ? cmDynamic : cmFixed));
  // Pairs the swatches with their modes by name, so the order here is free. Voice tracking has no
  // swatch, and its colour key is not written.
  const std::pair<TCartwallOnAirMode, TColorShape*> dynamicColors[] = {
      {oamOnAir, shDynamicOnAirActive}, {oamPFL, shDynamicPFLActive}, {oamOffAir, shDynamicOffAirColor}};
  for (const auto& [mode, shape] : dynamicColors)
    config->WriteColor(ccGUI, kCartwallSettingsSection, QStringLiteral("DynamicPlayerColor") + CartwallModeKey(mode),
                       shape->Color());
  // Stores the factor and not the bar position: a bar at 25 is written as 0.75, which PositionOf
  // turns back into 25.
  WriteNumber(*config, QStringLiteral("InactiveBrightnessOnAir"), BrightnessOf(tbInactiveBrightnessOnAir));
  WriteNumber(*config, QStringLiteral("InactiveBrightnessPFL"), BrightnessOf(tbInactiveBrightnessPFL));
  // These colours are written as plain numbers through WriteNumber, unlike the dynamic ones, which
  // use WriteColor. The key ends in the category's enum key, so renaming that would lose the
  // stored colour.
  const std::pair<TCartwallStateCategory, TColorShape*> fixedColors[] = {{cscActive, shFixedColorActive},
                                                                         {cscInactive, shFixedColorInactive},
                                                                         {cscPFL, shFixedColorPFL},
                                                                         {cscOffAir, shFixedColorOffAir}};
  for (const auto& [category, shape] : fixedColors)
    WriteNumber(*config, QStringLiteral("FixedColor") + TEnum<TCartwallStateCategory>::ToKey(category),
                double(shape->Color()));
}

// The priorities step down by one, from 190 for General to 187 for Favorites, so a page meant to
// stand between two of these needs the numbers shifted.
std::vector<TModuleAttribute> CartwallConfigPageAttributes() {
  return {ConfigPageAttribute<TCartwallGeneralConfigPageForm>(190),
          ConfigPageAttribute<TCartwallOptionsConfigPageForm>(189),
          ConfigPageAttribute<TCartwallColorsConfigPageForm>(188),
          ConfigPageAttribute<TCartwallFavoritesConfigPageForm>(187)};
}

}  // namespace velora
