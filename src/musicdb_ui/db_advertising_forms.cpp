/*
 * Provides two dialogs over the station's advertising configuration, a JSON text kept as one
 * station value: a template position's choice of advertising block, and the editor of the blocks
 * themselves. The editor works on its own copy, fConfig. Selecting a row copies a block into the
 * controls, and a change in a control is written back to that block at once, with fFilling keeping
 * the first direction from setting off the second. Nothing reaches the station before OK or Apply,
 * which write the whole configuration. Block numbers start at 1 while list rows and combo indexes
 * start at 0, so the conversions between them matter throughout.
 */
#include "musicdb_ui/db_advertising_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/color.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/config_page_controls.h"
#include "gui/progress_bar_drawing.h"
#include "model/playlist_storage.h"
#include "musicdb/db_permissions.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_templates.h"

namespace velora {

namespace {

// The key under which the configuration is both read and written; changing it would leave the
// stored settings of existing stations unread.
const QString kAdvertisingConfigValue = QStringLiteral("AdvertisingConfig");

// The station's configuration as stored (the defaults when there is none).
TDBAdvertisingConfig StoredAdvertisingConfig(const Ref<IInstanceData>& instance,
                                             const Ref<TBaseDBConnection>& connection) {
  // Without a connection both the stored text and the station are passed as empty strings, so
  // callers need not check for one first.
  return TDBAdvertisingConfig(instance,
                              connection ? connection->GetStationConfigValue(kAdvertisingConfigValue, {}) : QString(),
                              connection ? connection->GetStation() : QString());
}

const QString kJSONFilter = QStringLiteral("JSON files (*.json)|*.json|Any file|*.*");

// The colour box's standard colours, after "none".
const TColor kStandardColors[] = {
    RGBToColor(0, 0, 0),       RGBToColor(128, 0, 0),   RGBToColor(0, 128, 0),   RGBToColor(128, 128, 0),
    RGBToColor(0, 0, 128),     RGBToColor(128, 0, 128), RGBToColor(0, 128, 128), RGBToColor(128, 128, 128),
    RGBToColor(192, 192, 192), RGBToColor(255, 0, 0),   RGBToColor(0, 255, 0),   RGBToColor(255, 255, 0),
    RGBToColor(0, 0, 255),     RGBToColor(255, 0, 255), RGBToColor(0, 255, 255), RGBToColor(255, 255, 255)};
// Item data that marks the "Custom..." entry, which is a command and not a colour. ChooseColor and
// StoreBlock both compare against it.
constexpr int kCustomColorData = -1;

// The grey frame keeps white and other light swatches visible against the list's background. The
// rectangle is given as 15 by 15 because a one-pixel outline covers one pixel more than its size,
// which here is the full 16.
QIcon Swatch(TColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(ToQColor(color));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 15, 15);
  return QIcon(pixmap);
}

// Inserts just before the last entry, so "Custom..." must already be in the box and stays at its
// end. With "none" and "Custom..." present the count is 2 and the first colour goes to index 1.
// The data is stored as uint32_t, the same type ShowColor searches for.
void AddColor(QComboBox* box, TColor color) {
  box->insertItem(box->count() - 1, Swatch(color), QColor(ToQColor(color)).name(), QVariant::fromValue(uint32_t(color)));
}

}  // namespace

const TClassInfo& TAdvertisingDBTemplateItemConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAdvertisingDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm>(
      {SupportsObjectAttribute<IAdvertisingDBTemplateItem>(),
       ClassDescriptionAttribute(QStringLiteral("Advertising template item"))});
  return info;
}

TAdvertisingDBTemplateItemConfigForm::TAdvertisingDBTemplateItemConfigForm(QWidget* owner,
                                                                           Ref<IInstanceData> instance,
                                                                           Ref<IInterface> object, void* data,
                                                                           const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, instance, std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbAdvertisingBlock", Tr("Block"));
  auto* layout = new QFormLayout(group);
  cbBlock_ = Named(new QComboBox(group), "cbBlock");
  layout->addRow(Tr("Block:"), cbBlock_);
  // The list is read once: the configuration is not needed past the names.
  const TDBAdvertisingConfig config = StoredAdvertisingConfig(instance, Connection());
  // Blocks are added in number order from 1, so block n sits at index n - 1; DoLoad and DoSave
  // rely on this.
  for (int block = 1; block <= config.GetBlockCount(); ++block) cbBlock_->addItem(config.GetBlockName(block, true));
}

// Selects the block held in the item's "Block" field, or block 1 when the field has no value. A
// number beyond the configured blocks is clamped to the nearest entry: a stored 5 with three
// blocks gives index 4, limited to 2, which shows block 3.
void TAdvertisingDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  if (!item || cbBlock_->count() == 0) return;
  const QVariant stored = item->GetField(QStringLiteral("Block"));
  const int block = stored.isValid() ? stored.toInt() : 1;
  cbBlock_->setCurrentIndex(std::clamp(block - 1, 0, cbBlock_->count() - 1));
}

void TAdvertisingDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  // With no blocks configured the box is empty and its index is -1; the field then keeps what it
  // had instead of becoming 0.
  if (item && cbBlock_->currentIndex() >= 0) item->SetField(QStringLiteral("Block"), cbBlock_->currentIndex() + 1);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBAdvertisingSettingsForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdvertisingSettingsForm, TBaseDBForm>({});
  return info;
}

// Builds the controls first, then reads the rights and the stored value, and connects the signals
// last. Filling the combo boxes therefore cannot call StoreBlock before the configuration is
// loaded.
TDBAdvertisingSettingsForm::TDBAdvertisingSettingsForm(QWidget* owner, Ref<TBaseDBConnection> database,
                                                       Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), instance, ClassInfo()), fConfig(instance, {}) {
  setWindowFlags(Qt::Dialog);
  setWindowTitle(Tr("Advertising Settings"));
  auto* layout = new QVBoxLayout(this);
  // The settings scroll where the screen is too small for them (large scale factors); the
  // buttons stay in view.
  auto* scroller = new QScrollArea(this);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  auto* pages = Named(new QTabWidget(scroller), "pcMain");
  // The scroll area stretches the pages to its own size but not below this minimum; scroll bars
  // appear once the window offers less.
  pages->setMinimumSize(760, 460);
  scroller->setWidget(pages);
  layout->addWidget(scroller, 1);
  auto* definition = Named(new QWidget(pages), "tsBlockDefinition");
  pages->addTab(definition, Tr("Block Definition"));
  auto* definitionLayout = new QVBoxLayout(definition);
  auto* countRow = new QHBoxLayout;
  edBlockCount_ = Named(new QSpinBox(definition), "edBlockCount");
  edBlockCount_->setRange(0, MAX_DB_AD_BLOCK);
  // The number moves by its arrows only.
  edBlockCount_->findChild<QLineEdit*>()->setReadOnly(true);
  countRow->addWidget(new QLabel(Tr("Number of available blocks:"), definition));
  countRow->addWidget(edBlockCount_);
  countRow->addStretch(1);
  definitionLayout->addLayout(countRow);
  auto* split = new QHBoxLayout;
  definitionLayout->addLayout(split, 1);
  lbBlocks_ = Named(new QListWidget(definition), "lbBlocks");
  lbBlocks_->setAlternatingRowColors(true);
  split->addWidget(lbBlocks_, 1);

  auto* details = Named(new QTabWidget(definition), "pcDetails");
  // Kept because UpdateEnabled walks the children of this tab widget to find the controls of the
  // focused block.
  pcDetails_ = details;
  split->addWidget(details, 2);
  auto* general = Named(new QWidget(details), "tsGeneral");
  details->addTab(general, Tr("General"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* generalGroup = Named(new QGroupBox(Tr("General"), general), "gbGeneral");
  auto* generalForm = new QFormLayout(generalGroup);
  edName_ = Named(new QLineEdit(generalGroup), "edName");
  cbSource_ = Named(new QComboBox(generalGroup), "cbSource");
  // The internal scheduler must stay the first entry: the index is used directly as the block's
  // Source, 0 for internal and n for import source n.
  cbSource_->addItem(Tr("Internal scheduler"));
  for (int source = 1; source <= kDBAdImportSourceCount; ++source)
    cbSource_->addItem(FillS(Tr("Import Source %d"), {QString::number(source)}));
  btnConfigure_ = Named(new QPushButton(Tr("Configure..."), generalGroup), "btnConfigure");
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(cbSource_, 1);
  sourceRow->addWidget(btnConfigure_);
  edRegionCount_ = Named(new QSpinBox(generalGroup), "edRegionCount");
  edRegionCount_->setRange(0, 255);
  generalForm->addRow(Tr("Name:"), edName_);
  generalForm->addRow(Tr("Source:"), sourceRow);
  generalForm->addRow(Tr("Region count:"), edRegionCount_);
  generalLayout->addWidget(generalGroup);
  auto* openerGroup = Named(new QGroupBox(Tr("Opener and Closer"), general), "gbOpenerCloser");
  auto* openerForm = new QFormLayout(openerGroup);
  auto* opener = Named(new QLineEdit(openerGroup), "edOpener");
  auto* closer = Named(new QLineEdit(openerGroup), "edCloser");
  fOpener = new TDBItemReferenceField(opener, Instance(), fDatabase);
  fCloser = new TDBItemReferenceField(closer, Instance(), fDatabase);
  openerForm->addRow(Tr("Opener:"), opener);
  openerForm->addRow(Tr("Closer:"), closer);
  generalLayout->addWidget(openerGroup);
  auto* advanced = Named(new QGroupBox(Tr("Advanced"), general), "gbAdvanced");
  auto* advancedForm = new QFormLayout(advanced);
  edAlias_ = Named(new QLineEdit(advanced), "edAlias");
  // Admits digits only, but an empty field passes too, and so does a number too large for an int;
  // StoreBlock deals with both.
  edAlias_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edAlias_));
  dtpProjectedTime_ = Named(new QTimeEdit(advanced), "dtpProjectedTime");
  dtpProjectedTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  advancedForm->addRow(Tr("Block number alias:"), edAlias_);
  advancedForm->addRow(Tr("Projected time:"), dtpProjectedTime_);
  generalLayout->addWidget(advanced);
  generalLayout->addStretch(1);

  auto* container = Named(new QWidget(details), "tsContainer");
  details->addTab(container, Tr("Container"));
  auto* containerLayout = new QVBoxLayout(container);
  auto* settings = Named(new QGroupBox(Tr("Container Settings"), container), "gbContainerSettings");
  auto* settingsForm = new QFormLayout(settings);
  edContainerArtist_ = Named(new QLineEdit(settings), "edContainerArtist");
  edContainerArtist_->setPlaceholderText(Tr("Advertising"));
  edContainerTitle_ = Named(new QLineEdit(settings), "edContainerTitle");
  cbContainerType_ = Named(new QComboBox(settings), "cbContainerType");
  FillItemTypeComboBox(cbContainerType_);
  cbContainerColor_ = Named(new QComboBox(settings), "cbContainerColor");
  // The order counts here: "none" first, then "Custom...", and only then the standard colours,
  // since AddColor inserts in front of the last entry.
  cbContainerColor_->addItem(Tr("none"), QVariant::fromValue(uint32_t(kColorNone)));
  cbContainerColor_->addItem(Tr("Custom..."), kCustomColorData);
  for (TColor color : kStandardColors) AddColor(cbContainerColor_, color);
  settingsForm->addRow(Tr("Artist:"), edContainerArtist_);
  settingsForm->addRow(Tr("Title:"), edContainerTitle_);
  settingsForm->addRow(Tr("Type:"), cbContainerType_);
  settingsForm->addRow(Tr("Color:"), cbContainerColor_);
  containerLayout->addWidget(settings);
  cbAlwaysContainer_ = Named(new QCheckBox(Tr("Always create a container"), container), "cbAlwaysContainer");
  containerLayout->addWidget(cbAlwaysContainer_);
  auto* regions = Named(new QGroupBox(Tr("Region Container Settings"), container), "gbRegionContainer");
  auto* regionsForm = new QFormLayout(regions);
  cbAutoFill_ = Named(new QComboBox(regions), "cbAutoFill");
  // Entries follow the enum's order, so that ShowBlock and StoreBlock can cast between index and
  // TAutoFillMethod.
  for (int i = 0; i < TEnum<TAutoFillMethod>::Count(); ++i)
    cbAutoFill_->addItem(Translate(TEnum<TAutoFillMethod>::ToCaption(TAutoFillMethod(i))));
  auto* filler = Named(new QLineEdit(regions), "edFiller");
  fFiller = new TDBItemReferenceField(filler, Instance(), fDatabase);
  regionsForm->addRow(Tr("Auto fill:"), cbAutoFill_);
  regionsForm->addRow(Tr("Filler item:"), filler);
  containerLayout->addWidget(regions);
  containerLayout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  btnImport_ = Named(new QPushButton(Tr("Import..."), this), "btnImport");
  auto* exportButton = Named(new QPushButton(Tr("Export..."), this), "btnExport");
  btnOk_ = Named(new QPushButton(Tr("OK"), this), "btnOk");
  auto* cancel = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");
  btnApply_ = Named(new QPushButton(Tr("Apply"), this), "btnApply");
  btnOk_->setDefault(true);
  buttons->addWidget(btnImport_);
  buttons->addWidget(exportButton);
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(cancel);
  buttons->addWidget(btnApply_);
  layout->addLayout(buttons);

  // The rights and the stored value decide what may change.
  Ref<IDBPermissions> permissions = fDatabase ? fDatabase->GetPermissions() : nullptr;
  // Without a database or its permissions the user counts as no administrator.
  fAdmin = permissions && permissions->GetUserLevel() >= ulAdmin;
  const QString stored =
      fDatabase ? fDatabase->GetStationConfigValue(kAdvertisingConfigValue, {}) : QString();
  QString readError;
  if (!stored.isEmpty()) {
    // Whatever can be read stays in the configuration, so that Export saves it.
    try {
      fConfig.Load(JSONToPersistentStorage(stored)->AsObject());
    } catch (const std::exception& e) {
      // Must be set before CanChange() is asked below, as an unreadable value makes the dialog
      // read-only. The message is copied because the exception is gone once the handler ends.
      fStoredInvalid = true;
      readError = QString::fromUtf8(e.what());
    }
  }
  const bool change = CanChange();
  btnOk_->setEnabled(change);
  btnApply_->setEnabled(change);
  btnImport_->setEnabled(change);

  connect(btnOk_, &QPushButton::clicked, this, [this] {
    // Closes only when Apply went through; after an error the dialog stays open with the edits
    // still in it.
    if (RunShowingError(this, {}, [this] { Apply(); })) CloseModal(mrOk);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  connect(btnApply_, &QPushButton::clicked, this, [this] { RunShowingError(this, {}, [this] { Apply(); }); });
  connect(btnImport_, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(btnConfigure_, &QPushButton::clicked, this, [this] { ConfigureClick(); });
  connect(edBlockCount_, &QSpinBox::valueChanged, this, [this](int count) { BlockCountChanged(count); });
  connect(lbBlocks_, &QListWidget::currentRowChanged, this, [this] { ShowBlock(); });
  connect(edName_, &QLineEdit::textChanged, this, [this] { StoreBlock(); });
  connect(edContainerArtist_, &QLineEdit::textChanged, this, [this] { StoreBlock(); });
  connect(edContainerTitle_, &QLineEdit::textChanged, this, [this] { StoreBlock(); });
  connect(edAlias_, &QLineEdit::textChanged, this, [this] { StoreBlock(); });
  for (QComboBox* box : {cbSource_, cbContainerType_, cbAutoFill_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { StoreBlock(); });
  // The activated signal comes from the user's choice and not from setCurrentIndex, so ShowColor
  // cannot open the colour dialog by itself. It also fires when the current entry is picked again.
  connect(cbContainerColor_, &QComboBox::activated, this, [this](int index) { ChooseColor(index); });
  connect(edRegionCount_, &QSpinBox::valueChanged, this, [this] { StoreBlock(); });
  connect(cbAlwaysContainer_, &QCheckBox::toggled, this, [this] { StoreBlock(); });
  connect(dtpProjectedTime_, &QTimeEdit::timeChanged, this, [this] { StoreBlock(); });
  for (TDBItemReferenceField* field : {fOpener, fCloser, fFiller}) {
    // A reference goes through ReferenceChanged and not StoreBlock, whether it was chosen or its
    // text changed, because StoreBlock leaves the three references alone.
    field->OnChosen = [this, field](double) { ReferenceChanged(field); };
    connect(field->Edit(), &QLineEdit::textChanged, this, [this, field] { ReferenceChanged(field); });
  }

  Refresh();
  FitToScreen(this, QSize(860, 560));
  if (fStoredInvalid)
    QTimer::singleShot(0, this, [this, readError] {
      QMessageBox::warning(
          this, windowTitle(),
          FillS(Tr("The stored advertising settings cannot be read: %s. They are shown read-only until the stored "
                   "value is repaired."),
                {readError}));
    });
}

// The number of the selected block, or 0 when there is none. The upper bound matters while the
// count shrinks: fConfig may already have fewer blocks than the list has rows, and the old row
// must not be used as an index into Blocks.
int TDBAdvertisingSettingsForm::FocusedBlock() const {
  const int row = lbBlocks_->currentRow();
  return row >= 0 && row < fConfig.GetBlockCount() ? row + 1 : 0;
}

// Brings all controls in line with fConfig after it was loaded or replaced as a whole. Setting the
// count under fFilling keeps BlockCountChanged from treating it as the user's change.
void TDBAdvertisingSettingsForm::Refresh() {
  fFilling = true;
  edBlockCount_->setValue(fConfig.GetBlockCount());
  fFilling = false;
  for (TDBItemReferenceField* field : {fOpener, fCloser, fFiller}) {
    // fFilling is already off here, so without the blocker clearing the field would run
    // ReferenceChanged and erase the reference in the focused block.
    const QSignalBlocker blocker(field->Edit());
    field->SetID({});
  }
  ShowBlockRows();
  ShowBlock();
}

// Adds or removes rows at the end until they match the block count, then rewrites the texts and
// keeps the selection where possible. Signals are blocked, so ShowBlock does not run from here; a
// caller that may have moved the selection has to call it. This also lets StoreBlock call it on
// each keystroke without the edit fields being reloaded.
void TDBAdvertisingSettingsForm::ShowBlockRows() {
  const int current = lbBlocks_->currentRow();
  const QSignalBlocker blocker(lbBlocks_);
  while (lbBlocks_->count() > fConfig.GetBlockCount()) delete lbBlocks_->takeItem(lbBlocks_->count() - 1);
  while (lbBlocks_->count() < fConfig.GetBlockCount()) {
    // Two lines of text and a little room, the rows told apart by their shading.
    auto* row = new QListWidgetItem(lbBlocks_);
    row->setSizeHint(QSize(0, lbBlocks_->fontMetrics().lineSpacing() * 2 + 5));
  }
  for (int block = 1; block <= fConfig.GetBlockCount(); ++block) {
    // Blocks is indexed by the block number itself, whereas the row below is one less.
    const TAdBlockInfo& info = fConfig.Blocks[size_t(block)];
    const QString source =
        info.Source > 0 ? FillS(Tr("Source %d"), {QString::number(info.Source)}) : Tr("Internal");
    lbBlocks_->item(block - 1)->setText(FillS(Tr("Block %d"), {QString::number(block)}) + QStringLiteral(": ") +
                                        info.Name + u'\n' + source);
  }
  // When the selected row was removed the last one takes over: row 4 of five blocks becomes row 2
  // when three remain. No selection, -1, stays as it is.
  lbBlocks_->setCurrentRow(std::min(current, lbBlocks_->count() - 1));
}

void TDBAdvertisingSettingsForm::UpdateEnabled() {
  const int block = FocusedBlock();
  const bool enabled = block > 0 && CanChange();
  // Input controls are disabled one by one instead of whole pages, so the tabs can still be opened
  // and read without the right to change anything.
  for (QWidget* control : pcDetails_->findChildren<QWidget*>()) {
    if (qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control) || control->parent() == pcDetails_)
      continue;
    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
        qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QAbstractButton*>(control))
      control->setEnabled(enabled);
  }
  // Has to follow the loop, which treats this button like any other and would leave it enabled for
  // the internal scheduler.
  btnConfigure_->setEnabled(enabled && cbSource_->currentIndex() > 0);
  edBlockCount_->setEnabled(CanChange());
}

// Selects the entry of a colour and adds one first when the box lacks it, as with a custom colour.
void TDBAdvertisingSettingsForm::ShowColor(TColor iColor) {
  int index = cbContainerColor_->findData(QVariant::fromValue(uint32_t(iColor)));
  if (index < 0) {
    AddColor(cbContainerColor_, iColor);
    // AddColor put the new entry just before "Custom...", the second from the end. The initial 18
    // entries become 19, and the new colour is at index 17.
    index = cbContainerColor_->count() - 2;
  }
  cbContainerColor_->setCurrentIndex(index);
}

void TDBAdvertisingSettingsForm::ChooseColor(int iIndex) {
  if (cbContainerColor_->itemData(iIndex).toInt() == kCustomColorData) {
    const int block = FocusedBlock();
    // The colour dialog starts from the block's present colour, or from black when it has none.
    TColor color = block > 0 && fConfig.Blocks[size_t(block)].ContainerColor != kColorNone
                       ? fConfig.Blocks[size_t(block)].ContainerColor
                       : clBlack;
    if (SelectColor(this, color)) ShowColor(color);
    else if (block > 0) ShowColor(fConfig.Blocks[size_t(block)].ContainerColor);
  }
  // Needed for every choice, because the colour box is not connected to StoreBlock as the other
  // combo boxes are.
  StoreBlock();
}

// Fills the controls from the focused block, or empties them when there is none; index -1 leaves a
// combo box blank. fFilling must cover every setter: the first change signal would otherwise make
// StoreBlock write the remaining controls, still showing the previous block, into this one.
void TDBAdvertisingSettingsForm::ShowBlock() {
  const int block = FocusedBlock();
  fFilling = true;
  const TAdBlockInfo info = block > 0 ? fConfig.Blocks[size_t(block)] : TAdBlockInfo{};
  const QString numbered = FillS(Tr("Block %d"), {QString::number(block)});
  edName_->setPlaceholderText(block > 0 ? numbered : QString());
  edName_->setText(block > 0 ? info.Name : QString());
  cbSource_->setCurrentIndex(block > 0 ? std::clamp(info.Source, 0, kDBAdImportSourceCount) : -1);
  edRegionCount_->setValue(block > 0 ? info.RegionCount : 0);
  fOpener->SetID(block > 0 ? info.Opener : QString());
  fCloser->SetID(block > 0 ? info.Closer : QString());
  edAlias_->setText(block > 0 ? QString::number(info.ImportBlockNumber) : QString());
  // ProjectedTime is a fraction of a day: 0.25 times 86400 gives 21600 seconds, shown as 06:00:00.
  // StoreBlock divides by the same number.
  ShowSeconds(dtpProjectedTime_, block > 0 ? info.ProjectedTime * 86400.0 : 0);
  edContainerArtist_->setText(block > 0 ? info.ContainerArtist : QString());
  edContainerTitle_->setText(block > 0 ? info.ContainerTitle : QString());
  // The placeholder follows the block's name, or "Block 3" for an unnamed third block. StoreBlock
  // repeats this so that it keeps up while the name is typed.
  edContainerTitle_->setPlaceholderText(block > 0 ? (info.Name.isEmpty() ? numbered : info.Name) : QString());
  cbContainerType_->setCurrentIndex(block > 0 ? int(info.ContainerItemType) : -1);
  ShowColor(block > 0 ? info.ContainerColor : kColorNone);
  cbAlwaysContainer_->setChecked(block > 0 && info.AlwaysContainer);
  cbAutoFill_->setCurrentIndex(block > 0 ? int(info.ContainerAutoFillMethod) : -1);
  fFiller->SetID(block > 0 ? info.ContainerFiller : QString());
  fFilling = false;
  UpdateEnabled();
}

// Writes the controls to the focused block in fConfig, whichever of them changed; the opener,
// closer and filler are left to ReferenceChanged. Does nothing while ShowBlock is filling, without
// a focused block or without the right to change.
void TDBAdvertisingSettingsForm::StoreBlock() {
  const int block = FocusedBlock();
  if (fFilling || block == 0 || !CanChange()) return;
  TAdBlockInfo& info = fConfig.Blocks[size_t(block)];
  info.Name = edName_->text();
  // A blank combo box has index -1, which is stored as 0 here and for the two enums below.
  info.Source = std::max(0, cbSource_->currentIndex());
  info.RegionCount = edRegionCount_->value();
  info.AlwaysContainer = cbAlwaysContainer_->isChecked();
  info.ContainerArtist = edContainerArtist_->text();
  info.ContainerTitle = edContainerTitle_->text();
  info.ContainerItemType = TPlaylistItemType(std::max(0, cbContainerType_->currentIndex()));
  const QVariant color = cbContainerColor_->currentData();
  // While "Custom..." is the current entry there is no colour to take, so the block keeps its
  // previous one.
  if (color.toInt() != kCustomColorData) info.ContainerColor = TColor(color.toUInt());
  info.ContainerAutoFillMethod = TAutoFillMethod(std::max(0, cbAutoFill_->currentIndex()));
  bool number = false;
  const int alias = edAlias_->text().toInt(&number);
  // An empty or overflowing text does not convert, and the last valid number stays in the block.
  if (number) info.ImportBlockNumber = alias;
  info.ProjectedTime = SecondsOf(dtpProjectedTime_) / 86400.0;
  edContainerTitle_->setPlaceholderText(info.Name.isEmpty() ? FillS(Tr("Block %d"), {QString::number(block)})
                                                            : info.Name);
  btnConfigure_->setEnabled(info.Source > 0);
  ShowBlockRows();
}

void TDBAdvertisingSettingsForm::ReferenceChanged(TDBItemReferenceField* iField) {
  const int block = FocusedBlock();
  if (fFilling || block == 0 || !CanChange()) return;
  TAdBlockInfo& info = fConfig.Blocks[size_t(block)];
  // A reference to the block's own member, so the assignment below changes fConfig directly. A
  // field that is neither opener nor closer is the filler, the only other one connected.
  QString& target = iField == fOpener ? info.Opener : iField == fCloser ? info.Closer : info.ContainerFiller;
  target = iField->ID();
  ShowBlockRows();
}

void TDBAdvertisingSettingsForm::BlockCountChanged(int iCount) {
  if (fFilling || !CanChange()) return;
  // The configuration changes first, since ShowBlockRows and FocusedBlock both take the count from
  // it.
  fConfig.SetBlockCount(iCount);
  ShowBlockRows();
  ShowBlock();
}

// Opens the settings of the import source chosen for the block. They belong to the source, so
// blocks with the same source share them. The object held by fConfig is itself handed to the
// adapter; a source without an adapter opens nothing.
void TDBAdvertisingSettingsForm::ConfigureClick() {
  const int source = cbSource_->currentIndex();
  if (source < 1 || source > kDBAdImportSourceCount || !CanChange()) return;
  const Ref<IPlaylistImportSettings>& settings = fConfig.ImportSources[source];
  if (const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), settings))
    adapter->ConfigureObject(Instance(), settings, nullptr);
}

void TDBAdvertisingSettingsForm::Apply() {
  if (!CanChange()) return;
  // Saves the complete configuration, with all blocks and import sources, as one value in place of
  // the previous one.
  fDatabase->SetStationConfigValue(kAdvertisingConfigValue, fConfig.Save()->AsJSon(false, false));
}

// Replaces the configuration being edited with the file's; the station's stored value changes only
// with a later OK or Apply. Errors are thrown for ImportClick to show.
void TDBAdvertisingSettingsForm::Import(const QString& iFileName) {
  if (!CanChange()) return;
  Ref<IPersistentStorage> root = FileToPersistentStorage(iFileName);
  if (!root) throw EMessage(Tr("Not a valid JSON object"));
  // Read into a configuration of its own: a file that fails half-way changes nothing.
  TDBAdvertisingConfig loaded(Instance(), {});
  loaded.Load(root->AsObject());
  fConfig = std::move(loaded);
  // The controls still show the old blocks and a later edit would write them into the new ones, so
  // they are refilled at once.
  Refresh();
}

// Writes the configuration as it stands in the dialog, including edits not applied yet. It needs
// no right to change, so a read-only dialog can still export.
void TDBAdvertisingSettingsForm::Export(const QString& iFileName) { fConfig.Save()->Save(iFileName); }

void TDBAdvertisingSettingsForm::ImportClick() {
  if (!CanChange()) return;
  const QString file =
      ExecFileDialog(this, {Tr("Import Advertising Settings"), kJSONFilter, {}, {}, false, "odImportAdvertising"});
  // An empty name means that the file dialog was cancelled.
  if (!file.isEmpty()) RunShowingError(this, {}, [&] { Import(file); });
}

void TDBAdvertisingSettingsForm::ExportClick() {
  const QString file = ExecFileDialog(
      this, {Tr("Export Advertising Settings"), kJSONFilter, {}, QStringLiteral("json"), true, "sdExportAdvertising"});
  if (!file.isEmpty()) RunShowingError(this, {}, [&] { Export(file); });
}

}  // namespace velora
