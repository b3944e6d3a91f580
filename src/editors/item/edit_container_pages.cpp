/*
 * Builds the item dialog's pages for containers and loads playlist files into a playlist. A page's
 * SupportsItem decides by interface whether it fits the item, DoLoad fills its widgets from fItem,
 * and DoSave, where a page has one, writes them back. The content, multi-track and region views
 * are given the container's own list, whereas the news page edits a clone of its list and copies
 * it back in DoSave. The views do not own these lists, so the pages detach them on release or
 * destruction. Both dialog-driven loaders end in LoadPlaylistFiles, which reads every file before
 * it touches the target.
 */
#include "editors/item/edit_container_pages.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/item/mix_editor_form.h"
#include "editors/browsers/playlist_drop_target.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/enum_helpers.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/progress_form.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"
#include "model/region_container.h"

namespace velora {

namespace {

// Throws instead of returning null, so callers use the result without a test. The reference is
// borrowed from the instance's services and is not to be kept or deleted.
IFactory& ContainerPagesFactory(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  if (!services || !services->GetFactory()) throw EMessage(QStringLiteral("No factory"));
  return *services->GetFactory();
}

// A modal item dialog on `item` (the field's and the filler's editor); whether it ended with OK.
bool ContainerPagesEditItemModal(QWidget* owner, const Ref<IInstanceData>& instance,
                                 const Ref<IPlaylistItem>& item, TEditPlaylistItemOpenMode mode) {
  auto form = std::make_unique<TEditPlaylistItemForm>(owner, instance, item, nullptr, mode);
  // The form has an owner widget, and without the window flag it would be embedded in that owner
  // instead of opening as a window of its own.
  form->setWindowFlag(Qt::Window);
  // The unique_ptr deletes the form when this function returns. Deletion on close would destroy it
  // earlier, and the pointer would then delete it a second time.
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  return form->ShowModal() == TBaseInstanceForm::mrOk;
}

// Null in gives null out, and a clone that is not a playlist item also comes back as null, so
// callers have to expect an empty result.
Ref<IPlaylistItem> ContainerPagesCloneItem(const Ref<IPlaylistItem>& item) {
  return item ? std::dynamic_pointer_cast<IPlaylistItem>(item->Clone()) : nullptr;
}

}  // namespace

// --- loading playlist files ---

bool LoadPlaylistFiles(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                       const QStringList& files, const Ref<IFactoryClass>& importer,
                       const Ref<IDatabase>& referenceDatabase,
                       const Ref<IProgressIndicator>& progress) {
  // Fetched before anything else, so a missing factory throws before the progress display starts,
  // even when an importer is given and the factory would not be used.
  IFactory& factory = ContainerPagesFactory(instance);
  // Stays null without an importer class, or when the object it creates is no IPlaylistImporter.
  // Either way the loop below falls back to the playlist's own file loading.
  Ref<IPlaylistImporter> reader;
  if (importer)
    reader = std::dynamic_pointer_cast<IPlaylistImporter>(importer->CreateInstance(instance));
  if (progress) {
    progress->SetMax(files.size());
    progress->StartProgress();
  }
  // Collects one playlist per file read, in the order of the file list. This is the buffer that
  // keeps the target untouched until the outcome is known.
  std::vector<Ref<IPlaylist>> loaded;
  bool cancelled = false;
  for (const QString& file : files) {
    if (progress) progress->SetCurrentItem(file);
    Ref<IPlaylist> playlist;
    if (reader) {
      playlist = reader->LoadPlaylist(file, referenceDatabase, kAllFileImportTasks, nullptr);
    } else {
      playlist = factory.CreatePlaylist();
      playlist->LoadFromFileEx(file, QString(), referenceDatabase, nullptr);
    }
    loaded.push_back(playlist);
    if (progress) {
      progress->StepIt();
      // Cancelling is noticed only between files. With three files and a cancel during the second,
      // the second is still read to its end, the third is not opened, and both loaded playlists
      // are discarded.
      if (progress->WasCanceled()) {
        cancelled = true;
        break;
      }
    }
  }
  if (progress) progress->StopProgress();
  // An empty file list counts as failure too, which also guarantees that front() below has an
  // element.
  if (cancelled || loaded.empty()) return false;
  // The target changes only once everything is read: a file that fails leaves it as it was.
  target->Assign(loaded.front());
  // Starts at 1 because Assign has already put file 0 in place. For files A, B and C the target
  // becomes A's content, then B's, then C's.
  for (size_t i = 1; i < loaded.size(); ++i) target->Append(loaded[i], true);
  return true;
}

bool LoadPlaylistFile(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                      const QString& title, QStringList* oFiles,
                      const Ref<IDatabase>& referenceDatabase,
                      const Ref<IProgressIndicator>& progress, bool multiSelect, QWidget* parent) {
  TPlaylistOpenChoice choice;
  if (!OpenPlaylistDialog(instance, title, multiSelect, choice, parent)) return false;
  // Filled before loading, so the caller learns the chosen names even if loading is cancelled
  // afterwards. When the dialog itself is dismissed, oFiles keeps its old value.
  if (oFiles) *oFiles = choice.Files;
  return LoadPlaylistFiles(instance, target, choice.Files, choice.Importer, referenceDatabase,
                           progress);
}

bool LoadPlaylistFileWithProgress(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& target,
                                  const QString& title, QStringList* oFiles,
                                  const Ref<IDatabase>& referenceDatabase, bool multiSelect,
                                  QWidget* parent) {
  // Created before the open dialog appears, but StartProgress is called only once files have been
  // chosen and LoadPlaylistFiles begins.
  auto progress = std::make_shared<TProgressFormWrapper>(instance, true);
  return LoadPlaylistFile(instance, target, title, oFiles, referenceDatabase, progress, multiSelect,
                          parent);
}

// --- item field ---

TPlaylistItemEdit::TPlaylistItemEdit(QWidget* owner, Ref<IInstanceData> instance)
    : QLineEdit(owner), fInstance(std::move(instance)) {
  // The text is only the display name of fItem, so typing must not change it. The item changes
  // through SetItem, a drop or the clear button.
  setReadOnly(true);
  fEditAction = addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                          QLineEdit::LeadingPosition);
  fEditAction->setObjectName(QStringLiteral("acEdit"));
  fClearAction =
      addAction(style()->standardIcon(QStyle::SP_DialogCancelButton), QLineEdit::TrailingPosition);
  fClearAction->setObjectName(QStringLiteral("acClear"));
  QObject::connect(fEditAction, &QAction::triggered, this, [this] { EditClick(); });
  QObject::connect(fClearAction, &QAction::triggered, this, [this] { ClearClick(); });
  fDropTarget = new TPlaylistDropTarget(fInstance, this);
  // Several items may be dropped at once, but Take keeps only the first: of three dropped items,
  // the second and third are ignored.
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    accept = items->GetCount() >= 1;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { Take(items); };
  // A drag that began in this very field is refused, since dropping it here would only replace the
  // item with itself.
  fDropTarget->OnCanDropSource = [this](QObject* source) { return source != this; };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { Take(items); };
  // Has to come after both actions are created, because it enables or disables them through their
  // pointers.
  UpdateDisplay();
}

TPlaylistItemEdit::~TPlaylistItemEdit() = default;

// The silence matters to the news page: its DoLoad fills four fields in turn, and its change
// handler saves all four. An event after the first field would write the three not yet loaded ones
// back into the item.
void TPlaylistItemEdit::SetItem(const Ref<IPlaylistItem>& value) {
  fItem = value;
  UpdateDisplay();
}

void TPlaylistItemEdit::UpdateDisplay() {
  fEditAction->setEnabled(fItem != nullptr);
  fClearAction->setEnabled(fItem != nullptr);
  setText(fItem ? GetItemDisplayName(fItem) : QString());
}

// Shared end of both drop paths. An empty list leaves the field as it was, while a first entry
// that is no playlist item empties it. No clone is made here, unlike for the region page's filler.
// The event comes after fItem is set, so that a listener calling Item() sees the new value.
void TPlaylistItemEdit::Take(const Ref<IPlaylist>& items) {
  if (!items || items->GetCount() < 1) return;
  fItem = std::dynamic_pointer_cast<IPlaylistItem>(items->GetItem(0));
  if (OnItemChange) OnItemChange();
  UpdateDisplay();
}

void TPlaylistItemEdit::EditClick() {
  if (!fItem) return;
  // The dialog runs first and the event follows only on OK. The display is refreshed in both
  // cases, as the name is read from the item again.
  if (ContainerPagesEditItemModal(this, fInstance, fItem, omFirst) && OnItemChange) OnItemChange();
  UpdateDisplay();
}

// The item is dropped before the event, so a listener reads null from Item() and can store the
// cleared state.
void TPlaylistItemEdit::ClearClick() {
  fItem.reset();
  if (OnItemChange) OnItemChange();
  UpdateDisplay();
}

// --- playlist editor ---

const TClassInfo& TPlaylistEditorForm::ClassInfo() {
  // A function-local static is built on the first call and lives until the program ends. The
  // constructor can therefore hand it to the base class before any member of the form exists.
  static const TClassInfo info = TClassInfo::Make<TPlaylistEditorForm, TBaseInstanceForm>({});
  return info;
}

TPlaylistEditorForm::TPlaylistEditorForm(QWidget* owner, const QString& configID,
                                         Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fConfigID(configID) {
  setWindowTitle(Tr("Playlist Editor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  fTreeView = new TTextPlaylistTreeView(this, fConfigID, Instance());
  fTreeView->setObjectName(QStringLiteral("fTreeView"));
  // Starts from the options the view already has and adds to them, so its defaults stay in force.
  // Dragging out, dropping in and editing items are what this form needs on top.
  fTreeView->SetPlaylistOptions(TTextPlaylistTreeViewOptions(fTreeView->PlaylistOptions())
                                    .Include(poDragSource)
                                    .Include(poDragDestination)
                                    .Include(poEditItem));
  layout->addWidget(fTreeView);
}

// The tree view is a child widget and is deleted only by the QWidget base, after fPlaylist has
// been released. Taking the list away here keeps the view from outliving its list while still
// attached to it.
TPlaylistEditorForm::~TPlaylistEditorForm() {
  if (fTreeView) fTreeView->SetList(nullptr);
}

// The view and Playlist() share one object, which is how the news page picks up the rows edited in
// the view when it saves. Null empties the view.
void TPlaylistEditorForm::SetPlaylist(const Ref<IPlaylist>& value) {
  fPlaylist = value;
  fTreeView->SetList(value);
}

// --- Content ---

const TClassInfo& TContainerEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("Container")),
           ClassDescriptionAttribute(QStringLiteral("Content")), ClassPriorityAttribute(1)});
  return info;
}

TContainerEditPlaylistItemPageForm::TContainerEditPlaylistItemPageForm(QWidget* owner,
                                                                       Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  tbToolbar = new QToolBar(this);
  tbToolbar->setObjectName(QStringLiteral("tbToolbar"));
  tbToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tbLoad = tbToolbar->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), Tr("Load..."));
  tbLoad->setObjectName(QStringLiteral("tbLoad"));
  // A tool button would drop the dots of its action's text.
  tbLoad->setIconText(Tr("Load..."));
  tbToolbar->addSeparator();
  tbMixEditor =
      tbToolbar->addAction(style()->standardIcon(QStyle::SP_MediaVolume), Tr("Mix Editor"));
  tbMixEditor->setObjectName(QStringLiteral("tbMixEditor"));
  layout->addWidget(tbToolbar);
  fContainerContent =
      new TTextPlaylistTreeView(this, QStringLiteral("ContainerContentPlaylist"), Instance());
  fContainerContent->setObjectName(QStringLiteral("fContainerContent"));
  fContainerContent->SetPlaylistOptions(
      TTextPlaylistTreeViewOptions(fContainerContent->PlaylistOptions()).Include(poEditItem));
  layout->addWidget(fContainerContent, 1);
  QObject::connect(tbLoad, &QAction::triggered, this, [this] { LoadClick(); });
  QObject::connect(tbMixEditor, &QAction::triggered, this, [this] { MixEditorClick(); });
}

// An item can offer the container-like interface and be a region container as well. The second
// test leaves those to the region page, which shows their content per region.
bool TContainerEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                      const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item) &&
         !std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item);
}

// The view gets the container's own list, not a copy, so edits in the view go straight into the
// item being edited and this page needs no DoSave.
void TContainerEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(fItem);
  fContainerContent->SetList(container ? container->GetPlaylist() : nullptr);
  // Hooks are short excerpts without transitions to shape.
  tbMixEditor->setEnabled(!std::dynamic_pointer_cast<IHookContainerPlaylistItem>(fItem));
}

// Without a selection the mix editor works on the container's list itself. With one, say two of
// five rows, it gets a temporary playlist of just those two, which this page drops again on
// return. Selected entries that are no playlist items are left out.
void TContainerEditPlaylistItemPageForm::MixEditorClick() {
  Ref<IPlaylist> content = fContainerContent->Playlist();
  if (!content) return;
  const TListItems selected = fContainerContent->GetSelection();
  Ref<IPlaylist> items = content;
  if (!selected.Empty()) {
    items = ContainerPagesFactory(Instance()).CreatePlaylist();
    for (const Ref<IInterface>& item : selected.items)
      if (auto playlistItem = std::dynamic_pointer_cast<IPlaylistItem>(item)) items->Add(playlistItem);
  }
  TMixEditorForm editor(this, Instance());
  editor.SetSetCustomizedFlag(true);
  editor.SetPlaylist(items);
  editor.ShowModal();
}

void TContainerEditPlaylistItemPageForm::DoRelease() { fContainerContent->SetList(nullptr); }

// Replaces the content from one file. The item's database is looked up by its ID and passed on as
// the reference database; it stays null if there are no services, no database list or no match.
// Loading goes into a temporary playlist first, so cancelling leaves the content alone.
void TContainerEditPlaylistItemPageForm::LoadClick() {
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(fItem);
  if (!container) return;
  Ref<IDatabase> database;
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IDatabaseList> databases = services->GetDatabases())
      database = databases->FindByUniqueID(fItem->GetDatabase());
  Ref<IPlaylist> loaded = ContainerPagesFactory(Instance()).CreatePlaylist();
  if (!LoadPlaylistFileWithProgress(Instance(), loaded, Tr("Load Playlist Content"), nullptr,
                                    database, false, this))
    return;
  // The whole content is replaced, in the clone's own list that the view shows.
  container->GetPlaylist()->Assign(loaded);
}

// --- Container Content ---

TMultiPlaylistTreeView::TMultiPlaylistTreeView(QWidget* owner, const QString& columnConfigSection,
                                               Ref<IInstanceData> instance)
    : TTextPlaylistTreeView(owner, columnConfigSection, std::move(instance)) {}

// Computes the start time shown for a row. The item is looked up in the list by identity, and its
// position there gives the metadata that holds the track offset. Rows without an item, and tracks
// without such metadata, keep the base class's time.
TDateTime TMultiPlaylistTreeView::GetNodeTime(int row) const {
  const TDateTime base = TTextPlaylistTreeView::GetNodeTime(row);
  const Ref<IPlaylistItem> item = PlaylistItemOfNode(row);
  if (!item || !fPlaylist) return base;
  const int index = fPlaylist->IndexOf(item);
  // Only the tracks themselves sit directly below the root.
  if (index < 0) return kNodeTimeUnknown;
  auto metadata =
      std::dynamic_pointer_cast<IMultiPlaylistItemMetadata>(fPlaylist->GetMetadata(index));
  if (!metadata) return base;
  // Items without cue points count from zero, so their start is the offset alone.
  const TTimeValue cueIn = item->IsCueable() ? item->GetCuePosition(ptCueIn) : 0.0;
  // Cue-in and offset are seconds, while the result is a fraction of a day. A cue-in of 2 and an
  // offset of 30 give 32 / 86400, or about 0.00037, which is 32 seconds.
  return (cueIn + metadata->GetOffset()) / 86400.0;
}

const TClassInfo& TMultiTrackContainerEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TMultiTrackContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("MultiTrackContainer")),
           ClassDescriptionAttribute(QStringLiteral("Container Content")),
           ClassPriorityAttribute(1)});
  return info;
}

TMultiTrackContainerEditPlaylistItemPageForm::TMultiTrackContainerEditPlaylistItemPageForm(
    QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  fContainerContent = new TMultiPlaylistTreeView(this, QString(), Instance());
  fContainerContent->setObjectName(QStringLiteral("fContainerContent"));
  layout->addWidget(fContainerContent, 1);
  auto* buttons = new QHBoxLayout;
  btnMixEditor = new QPushButton(Tr("Mix Editor..."), this);
  btnMixEditor->setObjectName(QStringLiteral("btnMixEditor"));
  QObject::connect(btnMixEditor, &QPushButton::clicked, this, [this] { MixEditorClick(); });
  buttons->addWidget(btnMixEditor);
  buttons->addStretch();
  layout->addLayout(buttons);
}

// The view is a child widget that is deleted later, by the QWidget base, so its list is taken away
// while the page is still intact.
TMultiTrackContainerEditPlaylistItemPageForm::~TMultiTrackContainerEditPlaylistItemPageForm() {
  fContainerContent->SetList(nullptr);
}

bool TMultiTrackContainerEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                                const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(item) != nullptr;
}

// The cast is used without a test: only items that SupportsItem has accepted may be loaded into
// this page.
void TMultiTrackContainerEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(fItem);
  fContainerContent->SetList(container->GetPlaylist());
}

// Always opens on the whole container and ignores the selection, unlike the Content page. The
// multi-playlist mode is set before the playlist is handed over.
void TMultiTrackContainerEditPlaylistItemPageForm::MixEditorClick() {
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(fItem);
  if (!container || !container->GetPlaylist()) return;
  TMixEditorForm editor(this, Instance());
  editor.SetMode(wemMultiPlaylist);
  editor.SetPlaylist(container->GetPlaylist());
  editor.ShowModal();
}

void TMultiTrackContainerEditPlaylistItemPageForm::DoRelease() {
  fContainerContent->SetList(nullptr);
}

// --- Region Content ---

const TClassInfo& TRegionContainerEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TRegionContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("RegionContainer")),
           ClassDescriptionAttribute(QStringLiteral("Region Content")), ClassPriorityAttribute(1)});
  return info;
}

TRegionContainerEditPlaylistItemPageForm::TRegionContainerEditPlaylistItemPageForm(
    QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  tcRegionContainer = new QTabBar(this);
  tcRegionContainer->setObjectName(QStringLiteral("tcRegionContainer"));
  // One tab per region name, in the order of the list, because TabChange derives the region number
  // from the tab's position. Without services or names there are no tabs, the current index is -1
  // and the view stays empty.
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IStrings> names = services->GetEffectiveRegionNames(true))
      for (int i = 0; i < names->GetCount(); ++i) tcRegionContainer->addTab(names->GetItem(i));
  layout->addWidget(tcRegionContainer);
  fRegionContainerContent =
      new TTextPlaylistTreeView(this, QStringLiteral("RegionContainerContentPlaylist"), Instance());
  fRegionContainerContent->setObjectName(QStringLiteral("fRegionContainerContent"));
  // The numbers are logical column indexes of the playlist view, so a change to its column order
  // has to be followed here. Column 4 takes the spare width, which is why stretching the last
  // section is turned off.
  fRegionContainerContent->header()->setSectionHidden(1, true);
  fRegionContainerContent->header()->setStretchLastSection(false);
  fRegionContainerContent->header()->setSectionResizeMode(4, QHeaderView::Stretch);
  fRegionContainerContent->header()->resizeSection(0, 30);
  layout->addWidget(fRegionContainerContent, 1);

  auto* options = new QGroupBox(Tr("Options"), this);
  auto* grid = new QGridLayout(options);
  cbAutoFillMethod = new QComboBox(options);
  cbAutoFillMethod->setObjectName(QStringLiteral("cbAutoFillMethod"));
  // The entries must stand in enum order, since DoLoad and DoSave convert directly between the
  // index and the value: entry 2 is TAutoFillMethod(2).
  for (const QString& caption : TEnum<TAutoFillMethod>::Info().Captions())
    cbAutoFillMethod->addItem(Translate(caption));
  edFiller = new QLineEdit(options);
  edFiller->setObjectName(QStringLiteral("edFiller"));
  edFiller->setReadOnly(true);
  btnFillerEdit = new QPushButton(Tr("Edit..."), options);
  btnFillerEdit->setObjectName(QStringLiteral("btnFillerEdit"));
  btnFillerClear = new QPushButton(Tr("Clear"), options);
  btnFillerClear->setObjectName(QStringLiteral("btnFillerClear"));
  grid->addWidget(new QLabel(Tr("Auto fill:"), options), 0, 0);
  grid->addWidget(cbAutoFillMethod, 0, 1, 1, 3);
  grid->addWidget(new QLabel(Tr("Filler item:"), options), 1, 0);
  grid->addWidget(edFiller, 1, 1);
  grid->addWidget(btnFillerEdit, 1, 2);
  grid->addWidget(btnFillerClear, 1, 3);
  grid->setColumnStretch(1, 1);
  layout->addWidget(options);

  // Connected only after the tabs were added. The first addTab already changes the current tab,
  // and TabChange would then run before the content view exists.
  QObject::connect(tcRegionContainer, &QTabBar::currentChanged, this, [this] { TabChange(); });
  QObject::connect(btnFillerEdit, &QPushButton::clicked, this, [this] { FillerEditClick(); });
  // Clears only the page's own reference; the item keeps its filler until DoSave runs.
  QObject::connect(btnFillerClear, &QPushButton::clicked, this, [this] {
    fFiller.reset();
    UpdateFiller();
  });
  UpdateFiller();
}

TRegionContainerEditPlaylistItemPageForm::~TRegionContainerEditPlaylistItemPageForm() {
  fRegionContainerContent->SetList(nullptr);
}

// The drop target is created once, on the first show, and later shows return early. Until then
// FillerDropTarget() returns null.
void TRegionContainerEditPlaylistItemPageForm::showEvent(QShowEvent* event) {
  TBaseEditPlaylistItemPageForm::showEvent(event);
  if (!fFirstShow) return;
  fFirstShow = false;
  fFillerDropTarget = new TPlaylistDropTarget(Instance(), edFiller);
  // From elsewhere exactly one item; rows of the program's own views: the first of them.
  fFillerDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items,
                                    bool& accept) { accept = items->GetCount() == 1; };
  fFillerDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) {
    // A clone becomes the filler, so editing it later leaves the dragged item unchanged.
    fFiller = ContainerPagesCloneItem(std::dynamic_pointer_cast<IPlaylistItem>(items->GetItem(0)));
    UpdateFiller();
  };
  fFillerDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) {
    // Resetting first means that an empty drag clears the filler instead of keeping the old one.
    fFiller.reset();
    if (items->GetCount() > 0)
      fFiller =
          ContainerPagesCloneItem(std::dynamic_pointer_cast<IPlaylistItem>(items->GetItem(0)));
    UpdateFiller();
  };
}

bool TRegionContainerEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                            const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item) != nullptr;
}

// Expects an item accepted by SupportsItem, as the cast is not tested. TabChange is called
// directly because the tab bar signals only real changes, and a new item may arrive while the same
// tab stays selected.
void TRegionContainerEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(fItem);
  cbAutoFillMethod->setCurrentIndex(int(region->GetAutoFillMethod()));
  fFiller = region->GetFiller();
  TabChange();
  UpdateFiller();
}

// Writes the auto-fill method and the filler only; the content lists are edited in place through
// the view. A combo box without a selection reports -1, which max turns into value 0. One update
// scope spans both setters.
void TRegionContainerEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(fItem);
  TUpdateScope update(*fItem);
  region->SetAutoFillMethod(TAutoFillMethod(std::max(0, cbAutoFillMethod->currentIndex())));
  region->SetFiller(fFiller);
}

void TRegionContainerEditPlaylistItemPageForm::DoRelease() { TabChange(); }

// Shows the content of the selected region, or nothing if there is no region container or no tab.
void TRegionContainerEditPlaylistItemPageForm::TabChange() {
  auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(fItem);
  const int tab = tcRegionContainer->currentIndex();
  if (!region || tab < 0) {
    fRegionContainerContent->SetList(nullptr);
    return;
  }
  // Regions are counted from 1 and tabs from 0, so the first tab shows region 1 and the third
  // shows region 3.
  fRegionContainerContent->SetList(region->GetContent(uint8_t(tab + 1)));
}

// To be called after every change of fFiller, since the title and the state of both buttons are
// derived from it. Without a filler the field shows the drop hint instead.
void TRegionContainerEditPlaylistItemPageForm::UpdateFiller() {
  edFiller->setText(fFiller ? fFiller->GetTitle() : Tr("(Drag and drop an item here)"));
  btnFillerEdit->setEnabled(fFiller != nullptr);
  btnFillerClear->setEnabled(fFiller != nullptr);
}

// How the dialog ended does not matter here, because there is no change event to send; the title
// is simply read again.
void TRegionContainerEditPlaylistItemPageForm::FillerEditClick() {
  if (!fFiller) return;
  ContainerPagesEditItemModal(this, Instance(), fFiller, omDefault);
  UpdateFiller();
}

// --- News Container ---

const TClassInfo& TNewsContainerEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TNewsContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("NewsContainer")),
           ClassDescriptionAttribute(QStringLiteral("News Container")), ClassPriorityAttribute(1)});
  return info;
}

TNewsContainerEditPlaylistItemPageForm::TNewsContainerEditPlaylistItemPageForm(
    QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  auto* tsContent = new QWidget(pcMain);
  tsContent->setObjectName(QStringLiteral("tsContent"));
  auto* tsImaging = new QWidget(pcMain);
  tsImaging->setObjectName(QStringLiteral("tsImaging"));
  pcMain->addTab(tsContent, Tr("Content"));
  pcMain->addTab(tsImaging, Tr("Imaging"));
  layout->addWidget(pcMain);

  fEditor = new TPlaylistEditorForm(tsContent, QStringLiteral("NewsContainerEdit"), Instance());
  fEditor->setObjectName(QStringLiteral("fEditor"));
  auto* contentLayout = new QVBoxLayout(tsContent);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->addWidget(fEditor);
  fEditor->show();

  const QStringList roles = TEnum<TNewsContainerItemRole>::Info().Captions();
  // Laid out rather than placed: the fields take the page's width, so that they and their buttons
  // stay in view in a narrow dialog (a large scale factor).
  auto* imagingLayout = new QGridLayout(tsImaging);
  imagingLayout->setColumnStretch(1, 1);
  // Row 4 lies below the four fields and takes all spare height, so that they stay together at the
  // top.
  imagingLayout->setRowStretch(4, 1);
  // The loop index is at once the grid row, the field's position and the TNewsContainerItemRole
  // value, which DoLoad and DoSave rely on. The role captions must therefore follow the same
  // order.
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(Translate(roles[i]) + QLatin1Char(':'), tsImaging);
    auto* field = new TPlaylistItemEdit(tsImaging, Instance());
    field->setObjectName(QStringLiteral("fField%1").arg(i));
    field->setMinimumWidth(240);
    imagingLayout->addWidget(label, i, 0);
    imagingLayout->addWidget(field, i, 1);
    // Every change is written into the clone at once (Cancel of the dialog still drops it).
    field->OnItemChange = [this] {
      // Without a loaded item there is nothing to write to. Otherwise DoSave stores all four
      // fields and the edited news list as well, not just the field that changed.
      if (fItem) DoSave();
    };
    fFields[i] = field;
  }
}

TNewsContainerEditPlaylistItemPageForm::~TNewsContainerEditPlaylistItemPageForm() = default;

bool TNewsContainerEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item,
                                                          const Ref<ISerializable>&) {
  return std::dynamic_pointer_cast<INewsContainerPlaylistItem>(item) != nullptr;
}

void TNewsContainerEditPlaylistItemPageForm::DoLoad() {
  TBaseEditPlaylistItemPageForm::DoLoad();
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(fItem);
  // The editor works on a clone, so edits to the list reach the item only through DoSave. The
  // imaging items below are handed over as they are.
  fEditor->SetPlaylist(std::dynamic_pointer_cast<IPlaylist>(news->GetContent()->Clone()));
  for (int i = 0; i < 4; ++i) fFields[i]->SetItem(news->GetItem(TNewsContainerItemRole(i)));
}

void TNewsContainerEditPlaylistItemPageForm::DoSave() {
  TBaseEditPlaylistItemPageForm::DoSave();
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(fItem);
  TUpdateScope update(*fItem);
  // Copies the rows into the item's existing list instead of swapping the list object. Before a
  // playlist has been set in the editor, the content is left alone.
  if (fEditor->Playlist()) news->GetContent()->Assign(fEditor->Playlist());
  // An empty field passes null, which is how a cleared imaging item reaches the container.
  for (int i = 0; i < 4; ++i) news->SetItem(TNewsContainerItemRole(i), fFields[i]->Item());
}

}  // namespace velora
