/*
 * Builds the dialog that edits a music template, with its two list pages and the trees that draw
 * their rows. The dialog loads one folder list and hands it to both pages, so a folder ID turns
 * into the same caption in either. Switching the block tab points the block page and the source
 * and mode boxes at that block's copy; changes go straight into the copy, and OK assigns the
 * copies back. A folder reaches a block by drag or double click, both ending in AppendFolder. The
 * constructor depends on its order: fill the controls, connect the signals, clone the blocks, then
 * show the first.
 */
#include "musicdb_ui/db_music_template_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "model/playlist_storage.h"
#include "musicdb/db_templates.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_admin_templates.h"

namespace velora {

namespace {

// An instance that is null or offers no services gives an empty vector, so a page then simply has
// no classes to add.
std::vector<Ref<IFactoryClass>> ClassesOf(const Ref<IInstanceData>& instance, const char* iid) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? services->GetFactory()->GetClasses(QString::fromLatin1(iid)) : std::vector<Ref<IFactoryClass>>{};
}

// "%s=%s" of a condition's attribute and value; the name alone without a value.
QString RuleConditionText(const Ref<ISerializable>& rule, const char* name, const char* value) {
  const QString attribute = rule->GetField(QString::fromLatin1(name)).toString();
  const QString wanted = rule->GetField(QString::fromLatin1(value)).toString();
  // The attribute decides: a value stored without an attribute name shows as nothing, not as
  // "=value".
  if (attribute.isEmpty()) return {};
  return wanted.isEmpty() ? attribute : FillS(Tr("%s=%s"), {attribute, wanted});
}

// Adds the captions in ordinal order, so a box's index is the enum's ordinal. ShowBlock and
// SourceOrModeChanged rely on this: they exchange the bare index with the block's integer fields.
// Sorting a box or adding an extra entry would store wrong values.
template <class E>
void FillCaptions(QComboBox* box) {
  for (int i = 0; i < TEnum<E>::Count(); ++i) box->addItem(Translate(TEnum<E>::ToCaption(E(i))));
}

// "Available Folders": each row drags its folder ID.
class TDBFolderListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  // Replaces the list widget's own item format, so that the drag is recognized by the one format
  // the block tree tests for.
  QStringList mimeTypes() const override { return {QString::fromLatin1(kDBFolderMimeType)}; }
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
    // Without data Qt starts no drag.
    if (items.isEmpty()) return nullptr;
    // The caller takes ownership of the returned object, as Qt's drag code expects, so it gets no
    // parent here.
    auto* data = new QMimeData;
    // Just the first item travels, because the drop side reads the payload as a single folder ID.
    // The ID comes from the UserRole data that the dialog stores on the row; the row's text
    // carries an indent and a caption and cannot serve as a key.
    data->setData(QString::fromLatin1(kDBFolderMimeType), items.first()->data(Qt::UserRole).toString().toUtf8());
    return data;
  }
};

}  // namespace

QString DBFolderEntryText(const Ref<IStrings>& iFolders, const QString& iFolderID, bool iRecursive) {
  // The list holds "ID=caption" pairs, so the ID is looked up as a name. A null list takes the
  // same path as an unknown ID. For an ID with the caption "Jazz" the result is "Jazz", or "Jazz
  // (+ subfolders)" with iRecursive.
  const int index = iFolders ? iFolders->IndexOfName(iFolderID) : -1;
  const QString caption = index >= 0 ? iFolders->GetValueFromIndex(index) : QStringLiteral("?");
  return iRecursive ? FillS(Tr("%s (+ %s)"), {caption, Tr("subfolders")}) : caption;
}

// ---------------------------------------------------------------------------------------------

TDBMusicBlockTreeView::TDBMusicBlockTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<TBaseDBConnection> connection, Ref<IStrings> folders)
    : TBaseListTreeView(owner, std::move(instance)), fConnection(std::move(connection)), fFolders(std::move(folders)) {
  SetColumns({Tr("#"), Tr("Folder/Item"), Tr("Filter")});
  // Off, because the middle column is the one that takes the spare width; otherwise the filter
  // column would stretch as well and ignore its 150 pixels.
  header()->setStretchLastSection(false);
  header()->resizeSection(colNumber, 30);
  header()->resizeSection(colFilter, 150);
  header()->setSectionResizeMode(colFolderItem, QHeaderView::Stretch);
  setRootIsDecorated(false);
}

// Computes the text of a cell from the entry's fields. The entry's mode splits the work: a
// specific item shows its caption and no filter, any other entry shows its folder and its filter.
// Nodes that are not list items, or whose item is not a block entry, stay blank.
QString TDBMusicBlockTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  if (node.kind != LIST_NODE_ITEM) return {};
  auto entry = std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(node.item);
  if (!entry) return {};
  const bool specific = entry->GetField(QStringLiteral("Mode")).toInt() == int(imSpecificItem);
  switch (column) {
    // The position in the block, counted from 1: the entry at index 0 shows "1". It is looked up
    // at each call, so the numbers follow when entries move.
    case colNumber: return QString::number(fList ? fList->IndexOf(node.item) + 1 : 0);
    case colFolderItem: {
      if (!specific)
        return DBFolderEntryText(fFolders, entry->GetField(QStringLiteral("Folder")).toString(),
                                 entry->GetField(QStringLiteral("Recursive")).toBool());
      const QString id = entry->GetField(QStringLiteral("Item")).toString();
      // Getting a caption may need the database, so the result is kept per ID for the life of the
      // view. A title changed in the meantime therefore does not show until the view is made anew.
      auto cached = fItemCaptions.find(id);
      if (cached == fItemCaptions.end()) {
        // Set before the lookup, so it remains when the connection is missing, the ID is empty or
        // the lookup throws: ID 42 then reads "42: ?".
        QString caption = FillS(Tr("%s: %s"), {id, QStringLiteral("?")});
        try {
          if (fConnection && !id.isEmpty()) caption = GetItemCaption(*fConnection, id);
        } catch (const std::exception&) {
          // An item that cannot be made shows as "?".
        }
        // The "?" caption is stored as well, so a failing item does not cost another database
        // request at the next repaint.
        cached = fItemCaptions.emplace(id, caption).first;
      }
      return cached->second;
    }
    case colFilter:
      // The filter depends on the item type as well as on the attributes, so both are passed. A
      // specific item is chosen by its ID and has no filter to show.
      return specific ? QString()
                      : DBFilterText(TPlaylistItemType(entry->GetField(QStringLiteral("ItemType")).toInt()),
                                     entry->GetAttributes());
    default: return {};
  }
}

// Takes over only drags that carry a folder ID. Anything else, such as the rows of the tree
// itself, stays with the base class; the move and drop handlers make the same test so that one
// drag is handled by one side throughout.
void TDBMusicBlockTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBFolderMimeType))) return TBaseListTreeView::dragEnterEvent(event);
  event->acceptProposedAction();
}

// Qt asks again while the pointer moves, so the folder format must be accepted here too or the
// drop would be refused.
void TDBMusicBlockTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBFolderMimeType))) return TBaseListTreeView::dragMoveEvent(event);
  event->acceptProposedAction();
}

void TDBMusicBlockTreeView::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBFolderMimeType))) return TBaseListTreeView::dropEvent(event);
  event->acceptProposedAction();
  // Onto a row: before it; below the last row: at the end.
  const QModelIndex at = indexAt(event->position().toPoint());
  // Gives -1 for a drop on empty space or without a list, which AppendFolder takes as "at the
  // end". Dropping on the third row gives index 2, and the new entry pushes that row down.
  const int index = at.isValid() && fList ? fList->IndexOf(GetListItemOfNode(at.row())) : -1;
  if (OnDropFolder)
    OnDropFolder(QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kDBFolderMimeType))), index);
}

const TClassInfo& TEditDBMusicBlockConfigForm::ClassInfo() {
  // Built at the first call and kept for the program's life, so the reference stays valid. The
  // empty braces mean that the class declares no attributes of its own.
  static const TClassInfo info = TClassInfo::Make<TEditDBMusicBlockConfigForm, TBaseListConfigPageForm>({});
  return info;
}

TEditDBMusicBlockConfigForm::TEditDBMusicBlockConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<TBaseDBConnection> connection, Ref<IStrings> folders)
    : TBaseListConfigPageForm(owner, instance, false, ClassInfo()) {
  // The view receives copies of the connection and folder references here, before the parameters
  // are moved into fEditData below. Moving them first would leave the view with null references.
  auto* view = new TDBMusicBlockTreeView(nullptr, Instance(), connection, folders);
  view->setObjectName(QStringLiteral("fTreeView"));
  view->setAcceptDrops(true);
  // The view only reports the drop; the change to the list is made by the form, which knows
  // whether it is read-only. The captured form must outlive the view's use of the callback.
  view->OnDropFolder = [this](const QString& folder, int index) { AppendFolder(folder, index); };
  InitTreeView(view);
  fEditData.Connection = std::move(connection);
  fEditData.Folders = std::move(folders);
  // The base class receives a pointer to the member, not to a temporary, so the data must be
  // filled in and stay in place while the form exists.
  SetConfigData(&fEditData);
  // The classes offered for adding are those that the instance's factory lists for this interface,
  // so a newly registered entry class appears without a change here.
  SetAddClasses(ClassesOf(Instance(), IDBMusicBlockConfigItem::IID));
  UpdateActions();
}

// Adds an entry for a folder to the block now shown; drops and double clicks both end here. Only
// the folder is set, so mode, item type and the subfolder switch keep the values a new entry
// starts with.
void TEditDBMusicBlockConfigForm::AppendFolder(const QString& iFolderID, int iIndex) {
  const Ref<IBaseList> list = GetList();
  // The view accepts drops even when the form is read-only, so this check is what keeps the block
  // unchanged then. It also covers a form without a list and a drag with an empty payload.
  if (!list || fReadOnly || iFolderID.isEmpty()) return;
  Ref<IDBMusicBlockConfigItem> entry = CreateObject<TDBMusicBlockConfigItem>(Instance());
  entry->SetField(QStringLiteral("Folder"), iFolderID);
  // With three entries, 0 to 2 insert before that entry, while -1, 3 and above append. An index
  // that has gone out of range thus still adds the folder instead of failing.
  if (iIndex >= 0 && iIndex < list->GetCount())
    list->Insert(iIndex, entry);
  else
    list->Add(entry);
}

// ---------------------------------------------------------------------------------------------

TDBTransitionRuleListTreeView::TDBTransitionRuleListTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                                             Ref<IStrings> folders)
    : TBaseListTreeView(owner, std::move(instance)), fFolders(std::move(folders)) {
  SetColumns({Tr("#"), Tr("Item 1"), Tr("Item 2"), Tr("Folder")});
  // The folder column is the last one and takes what the fixed widths leave.
  header()->setStretchLastSection(true);
  header()->resizeSection(colCount, 30);
  header()->resizeSection(colItem1, 150);
  header()->resizeSection(colItem2, 150);
  setRootIsDecorated(false);
}

// Shows a rule as its item count, its two conditions and the folder. A condition without an
// attribute leaves its cell empty. Other node kinds and foreign item types give blank cells, as in
// the block tree.
QString TDBTransitionRuleListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  if (node.kind != LIST_NODE_ITEM) return {};
  auto rule = std::dynamic_pointer_cast<IDBTransitionRule>(node.item);
  if (!rule) return {};
  switch (column) {
    case colCount: return QString::number(rule->GetField(QStringLiteral("MusicItemCount")).toInt());
    case colItem1: return RuleConditionText(rule, "Item1AttributeName", "Item1AttributeValue");
    case colItem2: return RuleConditionText(rule, "Item2AttributeName", "Item2AttributeValue");
    case colFolder:
      return DBFolderEntryText(fFolders, rule->GetField(QStringLiteral("Folder")).toString(),
                               rule->GetField(QStringLiteral("Recursive")).toBool());
    default: return {};
  }
}

const TClassInfo& TEditDBTransitionRuleListForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditDBTransitionRuleListForm, TBaseListConfigPageForm>({});
  return info;
}

TEditDBTransitionRuleListForm::TEditDBTransitionRuleListForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             Ref<TBaseDBConnection> connection,
                                                             Ref<IStrings> folders)
    : TBaseListConfigPageForm(owner, instance, false, ClassInfo()) {
  // As in the block page, the view needs its folder reference before the parameter is moved away
  // below. No drop callback is set up here: folders are not dragged onto the rules.
  auto* view = new TDBTransitionRuleListTreeView(nullptr, Instance(), folders);
  view->setObjectName(QStringLiteral("fTreeView"));
  InitTreeView(view);
  fEditData.Connection = std::move(connection);
  fEditData.Folders = std::move(folders);
  SetConfigData(&fEditData);
  SetAddClasses(ClassesOf(Instance(), IDBTransitionRule::IID));
  UpdateActions();
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBAdminMusicTemplateEditForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdminMusicTemplateEditForm, TBaseDBForm>({});
  return info;
}

TDBAdminMusicTemplateEditForm::TDBAdminMusicTemplateEditForm(QWidget* owner, bool iNew,
                                                             Ref<IDBMusicTemplate> iTemplate,
                                                             Ref<TBaseDBConnection> database,
                                                             Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()), fTemplate(std::move(iTemplate)) {
  // With this flag the form is a window of its own even though it has an owner widget.
  setWindowFlags(Qt::Dialog);
  setWindowTitle(Tr("Edit Music Template"));
  // Without a database an empty list stands in, so that the loop over the folders below needs no
  // null check.
  fFolders = fDatabase ? GetFolderList(fDatabase->GetFolders({}), true)
                       : TStringsAdapter::Create();
  // Decides at the end of the constructor whether the form can change the template. Without a
  // database it is false.
  const bool manager = fDatabase && CanManageTemplates(*fDatabase);
  auto* layout = new QVBoxLayout(this);
  // The pages scroll where the screen is too small for them (large scale factors); the buttons
  // stay in view.
  auto* scroller = new QScrollArea(this);
  // The pages grow with the dialog, but not below the minimum size set on the tab widget; when
  // less than 640 by 520 is available, scroll bars appear instead.
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  pcMain_ = Named(new QTabWidget(scroller), "pcMain");
  pcMain_->setMinimumSize(640, 520);
  scroller->setWidget(pcMain_);
  layout->addWidget(scroller, 1);

  auto* general = Named(new QWidget(pcMain_), "tsGeneral");
  auto* generalLayout = new QFormLayout(general);
  edName_ = Named(new QLineEdit(general), "edName");
  memDescription_ = Named(new QPlainTextEdit(general), "memDescription");
  generalLayout->addRow(Tr("Name:"), edName_);
  generalLayout->addRow(Tr("Description:"), memDescription_);
  pcMain_->addTab(general, Tr("General"));

  auto* blocks = Named(new QWidget(pcMain_), "tsBlocks");
  auto* blocksLayout = new QVBoxLayout(blocks);
  tcBlocks_ = Named(new QTabBar(blocks), "tcBlocks");
  tcBlocks_->setExpanding(false);
  tcBlocks_->setUsesScrollButtons(true);
  // Blocks are numbered from 1 in the captions and in the template's calls, but from 0 in the tab
  // bar and in fBlocks: "Block 1" is tab 0.
  for (int block = 1; block <= kBlockCount; ++block)
    tcBlocks_->addTab(FillS(Tr("Block %d"), {QString::number(block)}));
  blocksLayout->addWidget(tcBlocks_);
  auto* settings = Named(new QGroupBox(Tr("Settings"), blocks), "gbSettings");
  auto* settingsLayout = new QFormLayout(settings);
  cbSource_ = Named(new QComboBox(settings), "cbSource");
  FillCaptions<TDBMusicSource>(cbSource_);
  btnConfigure_ = Named(new QPushButton(Tr("Configure..."), settings), "btnConfigure");
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(cbSource_, 1);
  sourceRow->addWidget(btnConfigure_);
  cbMode_ = Named(new QComboBox(settings), "cbMode");
  FillCaptions<TDBMusicBlockMode>(cbMode_);
  settingsLayout->addRow(Tr("Source:"), sourceRow);
  settingsLayout->addRow(Tr("Mode:"), cbMode_);
  blocksLayout->addWidget(settings);
  fBlockEditor = new TEditDBMusicBlockConfigForm(blocks, Instance(), fDatabase, fFolders);
  fBlockEditor->setObjectName(QStringLiteral("EditDBMusicBlockConfigForm"));
  blocksLayout->addWidget(fBlockEditor, 2);
  blocksLayout->addWidget(new QLabel(Tr("Available Folders"), blocks));
  lbFolders_ = Named(new TDBFolderListWidget(blocks), "lbFolders");
  lbFolders_->setDragEnabled(true);
  lbFolders_->setDragDropMode(QAbstractItemView::DragOnly);
  // The data value of a folder is its depth in the tree and becomes a prefix of two dashes per
  // level: depth 0 gives "Rock", depth 2 gives "---- Rock".
  for (int i = 0; i < fFolders->GetCount(); ++i) {
    const int depth = int(fFolders->GetData(i));
    const QString prefix = depth > 0 ? QString(QStringLiteral("--")).repeated(depth) + u' ' : QString();
    auto* row = new QListWidgetItem(prefix + fFolders->GetValueFromIndex(i), lbFolders_);
    // The row's key for both ways of adding a folder: the drag payload and the double click read
    // the ID from here.
    row->setData(Qt::UserRole, fFolders->GetName(i));
  }
  blocksLayout->addWidget(lbFolders_, 1);
  pcMain_->addTab(blocks, Tr("Block Definition"));

  auto* transitions = Named(new QWidget(pcMain_), "tsTransitions");
  auto* transitionsLayout = new QVBoxLayout(transitions);
  fRuleEditor = new TEditDBTransitionRuleListForm(transitions, Instance(), fDatabase, fFolders);
  fRuleEditor->setObjectName(QStringLiteral("EditDBTransitionRuleListForm"));
  transitionsLayout->addWidget(fRuleEditor, 1);
  auto* explanation = new QLabel(
      Tr("The scheduler can automatically insert transition jingles between songs when added via \"Music block\" "
         "or \"Fill with music\". You can add one or more rules based on the attributes (e.g. speed) of the music "
         "items. The first matching rule will determine the transition."),
      transitions);
  explanation->setWordWrap(true);
  transitionsLayout->addWidget(explanation);
  pcMain_->addTab(transitions, Tr("Transitions"));

  auto* buttons = new QHBoxLayout;
  auto* ok = Named(new QPushButton(Tr("OK"), this), "btnOk");
  auto* cancel = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");
  ok->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  // Connected only now that the tabs and boxes are filled. Adding the first entry to an empty tab
  // bar or combo box already changes its current index, and the handlers would then use fBlocks
  // while its references are still null.
  connect(tcBlocks_, &QTabBar::currentChanged, this, [this](int index) { ShowBlock(index); });
  connect(cbSource_, &QComboBox::currentIndexChanged, this, [this] { SourceOrModeChanged(); });
  connect(cbMode_, &QComboBox::currentIndexChanged, this, [this] { SourceOrModeChanged(); });
  connect(btnConfigure_, &QPushButton::clicked, this, [this] { ConfigureClick(); });
  // Passes no index, so a double click appends to the shown block, whereas a drop can choose the
  // place.
  connect(lbFolders_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* row) {
    if (row) fBlockEditor->AppendFolder(row->data(Qt::UserRole).toString());
  });

  // The blocks and the import settings are edited on copies, taken over by OK.
  edName_->setText(fTemplate->GetField(QStringLiteral("Name")).toString());
  memDescription_->setPlainText(fTemplate->GetField(QStringLiteral("Description")).toString());
  // Each block's copy goes one place lower in the array than its number: block 16 is fBlocks[15].
  // The clones must exist before ShowBlock is called below.
  for (int block = 1; block <= kBlockCount; ++block)
    fBlocks[size_t(block - 1)] = std::dynamic_pointer_cast<IDBMusicBlockConfig>(fTemplate->GetBlockConfig(block)->Clone());
  fImportSettings = std::dynamic_pointer_cast<IPlaylistImportSettings>(fTemplate->GetImportSettings()->Clone());
  // This is the template's own list, not a clone, which is why OkClick has no step for the rules.
  fRuleEditor->SetList(std::dynamic_pointer_cast<IBaseList>(fTemplate->GetTransitionRules()));
  // Without the right to manage templates the user can still look through the blocks, so the tab
  // bar and the boxes stay enabled. What is chosen there stays in the copies, because the OK
  // button is disabled.
  fBlockEditor->SetReadOnly(!manager);
  fRuleEditor->SetReadOnly(!manager);
  ok->setEnabled(manager);
  edName_->setEnabled(manager);
  memDescription_->setEnabled(manager);
  // The tab bar reported its first tab before the signal was connected, so block 1 has to be
  // loaded by hand.
  ShowBlock(0);
  // A new template opens on the page with its name, an existing one on its blocks.
  pcMain_->setCurrentWidget(iNew ? general : blocks);
  FitToScreen(this, QSize(760, 620));
}

// Loads a block's copy into the controls. Nothing has to be saved from the block shown before,
// since edits go into its copy as they are made. Qt reports -1 when no tab is current, which the
// range check drops.
void TDBAdminMusicTemplateEditForm::ShowBlock(int iIndex) {
  if (iIndex < 0 || iIndex >= kBlockCount) return;
  const Ref<IDBMusicBlockConfig>& block = fBlocks[size_t(iIndex)];
  // Keeps the boxes' signals from writing back. The tab bar already names the new block at this
  // point, so when the source box changes first, the handler would store the previous block's mode
  // in the new block, and the next line would read that wrong mode back.
  fShowing = true;
  fBlockEditor->SetList(std::dynamic_pointer_cast<IBaseList>(block));
  cbSource_->setCurrentIndex(block->GetField(QStringLiteral("Source")).toInt());
  cbMode_->setCurrentIndex(block->GetField(QStringLiteral("Mode")).toInt());
  fShowing = false;
  // Set here as well, because a box whose index stays the same sends no signal.
  btnConfigure_->setEnabled(cbSource_->currentIndex() != int(msInternal));
}

void TDBAdminMusicTemplateEditForm::SourceOrModeChanged() {
  // Comes before the early return, so the button follows the source even while a block is being
  // loaded. Internal music has no import settings to configure.
  btnConfigure_->setEnabled(cbSource_->currentIndex() != int(msInternal));
  const int index = tcBlocks_->currentIndex();
  if (fShowing || index < 0) return;
  fBlocks[size_t(index)]->SetField(QStringLiteral("Source"), cbSource_->currentIndex());
  fBlocks[size_t(index)]->SetField(QStringLiteral("Mode"), cbMode_->currentIndex());
}

// Opens the settings form registered for the import settings, if there is one; otherwise the click
// has no effect. There is a single settings copy for the whole template, so a change made from one
// block applies to all blocks that use it.
void TDBAdminMusicTemplateEditForm::ConfigureClick() {
  if (const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fImportSettings))
    adapter->ConfigureObject(Instance(), fImportSettings, nullptr);
}

void TDBAdminMusicTemplateEditForm::OkClick() {
  fTemplate->SetField(QStringLiteral("Name"), edName_->text());
  fTemplate->SetField(QStringLiteral("Description"), memDescription_->toPlainText());
  // Assign copies the values into the block objects that the template already owns, so references
  // to them held elsewhere remain valid. Closing comes last, so the caller finds the finished
  // template when the dialog returns.
  for (int block = 1; block <= kBlockCount; ++block)
    fTemplate->GetBlockConfig(block)->Assign(fBlocks[size_t(block - 1)]);
  fTemplate->GetImportSettings()->Assign(fImportSettings);
  CloseModal(mrOk);
}

}  // namespace velora
