/*
 * Edits one playlist item, with optional metadata, in a tabbed dialog that works on clones and
 * touches the originals only when changes are applied. LoadItem clones the item, hands the clone
 * to the pages that support it and records its XML as the baseline. SavePages moves the controls
 * back into the clone, and ApplyChanges assigns the clone to the original. A preview player over
 * the same clone is created on first demand and shared with the pages, and it has to be released
 * before the clone is dropped. Change messages from the clone and the player come back through
 * HandleMessage. The free routines at the end find, open and close dialogs through a list of open
 * forms.
 */
#include "editors/item/edit_playlist_item_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/audio_device_config.h"
#include "application/database.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/edit_watch.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "model/file_item.h"
#include "model/file_type_handler.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"
#include "playout/source_control.h"

namespace velora {

namespace {

const QString kEditItemPreferences = QStringLiteral("preferences");
const QString kEditItemDialogSection = QStringLiteral("EditPlaylistItemDialog");
const QString kEditItemPlacement = QStringLiteral("EditPlaylistItem");

// The pointers are guarded: Qt clears an entry when its form is destroyed, so readers must expect
// nulls until OpenEditPlaylistItemForms prunes them.
std::vector<QPointer<TEditPlaylistItemForm>>& EditItemFormList() {
  static std::vector<QPointer<TEditPlaylistItemForm>> list;
  return list;
}

// A fade still counts as playing, so the playback button offers Pause while one is running.
bool EditItemPlaying(TSourceControlState state) {
  return state == scsPlaying || state == scsFading;
}

}  // namespace

bool EditItemIsLocalPath(const QString& name) {
  if (name.isEmpty()) return false;
  for (const char* prefix : {"http:", "https:", "ftp:", "ram:", "dbserver:"})
    if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return false;
  return true;
}

// Narrower than the negation of EditItemIsLocalPath: a "ram:" or "dbserver:" name is neither local
// nor a network locator, and an empty name is neither as well.
bool EditItemIsNetworkLocator(const QString& name) {
  for (const char* prefix : {"http:", "https:", "ftp:"})
    if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) return true;
  return false;
}

// --- the page base ---

const TClassInfo& TBaseEditPlaylistItemPageForm::ClassInfo() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const TClassInfo info = TClassInfo::Make<TBaseEditPlaylistItemPageForm, TBaseInstanceForm>(
      {ClassDescriptionAttribute(QStringLiteral("Playlist item properties page"))});
  return info;
}

TBaseEditPlaylistItemPageForm::TBaseEditPlaylistItemPageForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info) {}

// Releasing first gives the page's DoRelease a chance to drop what belonged to the previous item
// before DoLoad fills the controls from the new one. The page edits item and metadata; the
// original pair is there for reference.
void TBaseEditPlaylistItemPageForm::LoadItem(const Ref<IPlaylistItem>& item,
                                             const Ref<ISerializable>& metadata,
                                             const Ref<IPlaylistItem>& originalItem,
                                             const Ref<ISerializable>& originalMetadata) {
  ReleaseItem();
  fItem = item;
  fMetadata = metadata;
  fOriginalItem = originalItem;
  fOriginalMetadata = originalMetadata;
  DoLoad();
}

// The references go before DoRelease runs, so an override must not count on fItem or
// fSourceControl there. The page also loses its preview player here and needs SetSourceControl to
// get one again.
void TBaseEditPlaylistItemPageForm::ReleaseItem() {
  fItem.reset();
  fSourceControl.reset();
  fOriginalItem.reset();
  fOriginalMetadata.reset();
  DoRelease();
}

// The default load and save cover just the controls registered in fLinkedControls; a page with
// other controls has to override both. Without an item they do nothing.
void TBaseEditPlaylistItemPageForm::DoLoad() {
  if (fItem) LoadLinkedControls(fLinkedControls, *fItem);
}

void TBaseEditPlaylistItemPageForm::DoSave() {
  if (fItem) SaveLinkedControls(fLinkedControls, *fItem);
}

// --- the dialog ---

const TClassInfo& TEditPlaylistItemForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditPlaylistItemForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("EditPlaylistItem"))});
  return info;
}

// The order of the body matters: widgets come first, then the pages, then LoadItem, which touches
// both. Playback can start only after that, because the player needs the clone.
TEditPlaylistItemForm::TEditPlaylistItemForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<IPlaylistItem> initialItem,
                                             Ref<ISerializable> initialMetadata,
                                             TEditPlaylistItemOpenMode openMode, bool endMon,
                                             bool readOnly, bool allowPrevNext)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fInitialItem(std::move(initialItem)),
      fInitialMetadata(std::move(initialMetadata)),
      fOpenMode(openMode),
      fEndMon(endMon),
      fReadOnly(readOnly),
      fAllowPrevNext(allowPrevNext) {
  setObjectName(QStringLiteral("EditPlaylistItemForm"));
  setWindowFlag(Qt::Window);
  // Closing destroys the form, so callers should hold it through a guarded pointer or rely on
  // OnRelease.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Tr("Edit Playlist Item"));
  setMinimumSize(780, 570);

  auto* layout = new QVBoxLayout(this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pcMain, 1);

  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);

  pnlPlayback = new QWidget(this);
  pnlPlayback->setObjectName(QStringLiteral("pnlPlayback"));
  auto* playback = new QHBoxLayout(pnlPlayback);
  playback->setContentsMargins(0, 0, 0, 0);
  btnPlayback = new QToolButton(pnlPlayback);
  btnPlayback->setObjectName(QStringLiteral("btnPlayback"));
  btnPlayback->setToolTip(Tr("Start/Pause playback"));
  tbPlaybackPosition = new QSlider(Qt::Horizontal, pnlPlayback);
  tbPlaybackPosition->setObjectName(QStringLiteral("tbPlaybackPosition"));
  // The range runs one step past the 1000 that stands for the full duration; PositionChange cuts
  // 1001 back to 1000.
  tbPlaybackPosition->setRange(0, 1001);
  tbPlaybackPosition->setPageStep(10);
  tbPlaybackPosition->setTickInterval(10);
  tbPlaybackPosition->setMinimumWidth(160);
  btnEndMon = new QToolButton(pnlPlayback);
  btnEndMon->setObjectName(QStringLiteral("btnEndMon"));
  btnEndMon->setToolTip(Tr("END MON"));
  btnEndMon->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
  playback->addWidget(btnPlayback);
  playback->addWidget(tbPlaybackPosition, 1);
  playback->addWidget(btnEndMon);
  bottom->addWidget(pnlPlayback, 1);

  pnlPreviousNext = new QWidget(this);
  pnlPreviousNext->setObjectName(QStringLiteral("pnlPreviousNext"));
  auto* prevNext = new QHBoxLayout(pnlPreviousNext);
  prevNext->setContentsMargins(0, 0, 0, 0);
  btnPrevious =
      new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft), QString(), pnlPreviousNext);
  btnPrevious->setObjectName(QStringLiteral("btnPrevious"));
  btnPrevious->setToolTip(Tr("Save and go to previous item") + QStringLiteral(" (Ctrl+P)"));
  btnNext =
      new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QString(), pnlPreviousNext);
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnNext->setToolTip(Tr("Save and go to next item") + QStringLiteral(" (Ctrl+N)"));
  prevNext->addWidget(btnPrevious);
  prevNext->addWidget(btnNext);
  bottom->addWidget(pnlPreviousNext);
  bottom->addStretch();

  btnExport = new QPushButton(Tr("Export..."), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  mnuExport = new QMenu(btnExport);
  mnuExport->setObjectName(QStringLiteral("mnuExport"));
  auto entry = [this](const char* name, const char* caption) {
    QAction* action = mnuExport->addAction(Tr(caption));
    action->setObjectName(QLatin1String(name));
    return action;
  };
  miExportTag = entry("miExportTag", "Export to File Tag");
  miExportVMD = entry("miExportVMD", "Export to VMD File");
  miExportDatabase = entry("miExportDatabase", "Export to Database");
  mnuExport->addSeparator();
  miRereadFileTag = entry("miRereadFileTag", "Re-read File Tag");
  miRereadVMD = entry("miRereadVMD", "Re-read VMD File");
  miRereadDatabase = entry("miRereadDatabase", "Re-read from Database");
  QObject::connect(btnExport, &QPushButton::clicked, this, [this] {
    mnuExport->popup(btnExport->mapToGlobal(QPoint(0, btnExport->height())));
  });
  QObject::connect(miExportTag, &QAction::triggered, this, [this] { ExportTag(); });
  QObject::connect(miExportVMD, &QAction::triggered, this, [this] { ExportVMD(); });
  QObject::connect(miRereadFileTag, &QAction::triggered, this, [this] { RereadTag(); });
  QObject::connect(miRereadVMD, &QAction::triggered, this, [this] { RereadVMD(); });
  bottom->addWidget(btnExport);

  btnOk = new QPushButton(Tr("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);
  QObject::connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  QObject::connect(btnPrevious, &QPushButton::clicked, this, [this] { PreviousNextClick(false); });
  QObject::connect(btnNext, &QPushButton::clicked, this, [this] { PreviousNextClick(true); });

  // The player may not exist yet: the Play branch creates it, which throws when no device
  // configuration is available. The error ends in a message box, and the controls are refreshed
  // either way.
  QObject::connect(btnPlayback, &QToolButton::clicked, this, [this] {
    try {
      if (fSourceControl && EditItemPlaying(fSourceControl->GetState()))
        fSourceControl->Pause();
      else
        EnsurePFLSourceControl()->Play();
    } catch (const Exception& e) {
      ShowWarningBox(e.Message(), windowTitle());
    }
    UpdatePlaybackControls();
  });
  QObject::connect(btnEndMon, &QToolButton::clicked, this, [this] {
    try {
      EnsurePFLSourceControl()->EndMon(10.0);
    } catch (const Exception& e) {
      ShowWarningBox(e.Message(), windowTitle());
    }
    UpdatePlaybackControls();
  });
  // valueChanged also fires when code moves the slider, so each setValue in this class is wrapped
  // in fDontSeek to keep it from seeking.
  QObject::connect(tbPlaybackPosition, &QSlider::valueChanged, this,
                   [this](int value) { PositionChange(value); });

  // The timer runs for as long as the dialog lives; PlaybackTick returns at once while there is no
  // player.
  timPlayback = new QTimer(this);
  timPlayback->setInterval(100);
  QObject::connect(timPlayback, &QTimer::timeout, this, [this] { PlaybackTick(); });
  timPlayback->start();
  timExportButton = new QTimer(this);
  timExportButton->setInterval(1000);
  timExportButton->setSingleShot(true);
  QObject::connect(timExportButton, &QTimer::timeout, this,
                   [this] { btnExport->setText(Tr("Export...")); });

  CreatePages();

  // Without instance services the default feature set decides which export entries are shown.
  const TVeloraFeatures features =
      GuiServices(Instance()) ? GuiServices(Instance())->GetFeatures() : kDefaultVeloraFeatures;
  miExportTag->setVisible(features.Contains(vfSaveToTag));
  miExportVMD->setVisible(features.Contains(vfSaveToVMD));
  miExportDatabase->setVisible(features.Contains(vfSaveToDatabase));
  // The button depends on the three save features alone; with all of them off, the re-read entries
  // are out of reach too.
  btnExport->setVisible(features.Contains(vfSaveToTag) || features.Contains(vfSaveToVMD) ||
                        features.Contains(vfSaveToDatabase));
  pnlPreviousNext->setVisible(fAllowPrevNext);
  btnOk->setEnabled(!fReadOnly);
  btnPrevious->setEnabled(!fReadOnly);
  btnNext->setEnabled(!fReadOnly);

  LoadItem(fInitialItem, fInitialMetadata);
  if (fOpenMode == omPlayback) StartPlaybackMode();
  UpdatePlaybackControls();
  // Registered only once construction has got this far, so a constructor that throws earlier
  // leaves no entry behind.
  EditItemFormList().push_back(this);
  if (IInstanceServices* services = GuiServices(Instance()))
    if (MessageQueue())
      MessageQueue()->BeginObserve(
          std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
  // Remembers the tab chosen by the saved preference or by playback mode, so that FirstShow can
  // select it again.
  fActivePage = pcMain->currentIndex();
}

// OnRelease runs while the pages, the clone and the player still exist, so its handler may still
// use them. The player is released before the pages let go of their items.
TEditPlaylistItemForm::~TEditPlaylistItemForm() {
  IInstanceServices* services = GuiServices(Instance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (config) SaveFormPosition(*config, kEditItemPlacement, this);
  if (OnRelease) OnRelease(this);
  // Only a dialog opened in default mode stores its tab; one opened for playback picks its own tab
  // and must not overwrite the preference.
  if (config && fOpenMode == omDefault) {
    const int index = pcMain->currentIndex();
    if (index >= 0 && size_t(index) < fPages.size())
      config->WriteString(kEditItemPreferences, kEditItemDialogSection,
                          QStringLiteral("ActivePage"),
                          fPages[size_t(index)]->FormClassInfo().GetClassID());
  }
  ReleasePFLSourceControl();
  for (TBaseEditPlaylistItemPageForm* page : fPages) page->ReleaseItem();
  auto& list = EditItemFormList();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const QPointer<TEditPlaylistItemForm>& form) {
                              // The guarded pointer to this form is still set here, because Qt
                              // clears it in the base destructor, hence the explicit comparison
                              // with this.
                              return !form || form == this;
                            }),
             list.end());
}

// Asks the factory for page adapters and builds one page from each. Sorting is finished before the
// first tab is added, so that tab i and fPages[i] stay the same page; LoadPages, StartPlaybackMode
// and the destructor depend on that.
void TEditPlaylistItemForm::CreatePages() {
  IInstanceServices* services = GuiServices(Instance());
  IFactory* factory = services ? services->GetFactory() : nullptr;
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const QString remembered = config
                                 ? config->ReadString(kEditItemPreferences, kEditItemDialogSection,
                                                      QStringLiteral("ActivePage"), QString())
                                 : QString();
  if (!factory) return;
  for (const Ref<IFactoryClass>& cls :
       factory->GetClasses(QString::fromLatin1(IID_IEditPlaylistItemPageAdapter))) {
    auto adapter = std::dynamic_pointer_cast<IInstanceFormAdapter>(cls);
    if (!adapter) continue;
    auto* page =
        dynamic_cast<TBaseEditPlaylistItemPageForm*>(adapter->CreateForm(this, Instance()));
    if (!page) continue;
    // Ascending priority; a page met later stands before earlier ones of the same priority.
    const int priority = page->FormClassInfo().GetClassPriority();
    // Pages arriving with priorities 20, 10, 10 end up as second 10, first 10, 20.
    auto at = std::find_if(fPages.begin(), fPages.end(),
                           [priority](TBaseEditPlaylistItemPageForm* other) {
                             return other->FormClassInfo().GetClassPriority() >= priority;
                           });
    fPages.insert(at, page);
  }
  for (TBaseEditPlaylistItemPageForm* page : fPages) {
    page->setObjectName(page->FormClassInfo().GetClassID());
    // A page taller than the room a small screen leaves scrolls rather than squeezing its rows.
    auto* sheet = new QScrollArea(pcMain);
    sheet->setFrameShape(QFrame::NoFrame);
    sheet->setWidgetResizable(true);
    sheet->setWidget(page);
    pcMain->addTab(sheet, Translate(page->FormClassInfo().GetClassDescription()));
    // Both callbacks lead to the same shared player, so a page that asks for one causes it to be
    // created and handed to the other pages as well.
    page->OnWantSourceControl = [this] { EnsurePFLSourceControl(); };
    page->OnGetPFLSourceControl = [this] { return EnsurePFLSourceControl(); };
    // The preference holds a class ID rather than an index, so it still finds its page when pages
    // are added or reordered.
    if (fOpenMode == omDefault && !remembered.isEmpty() &&
        page->FormClassInfo().GetClassID() == remembered)
      pcMain->setCurrentWidget(sheet);
  }
}

// Also serves to switch an open dialog to another item. The player goes first because it plays the
// old clone, and observing ends before that clone is dropped. A null item leaves the dialog
// without a clone, which the other methods check for.
void TEditPlaylistItemForm::LoadItem(const Ref<IPlaylistItem>& item,
                                     const Ref<ISerializable>& metadata) {
  ReleasePFLSourceControl();
  if (MessageQueue() && fClonedItem)
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fClonedItem));
  fClonedItem.reset();
  fClonedMetadata.reset();
  fItem = item;
  fMetadata = metadata;
  if (!fItem) return;
  fClonedItem = std::dynamic_pointer_cast<IPlaylistItem>(fItem->Clone());
  if (MessageQueue())
    MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fClonedItem));
  if (fMetadata) fClonedMetadata = fMetadata->Clone();
  LoadPages();
  // The baseline is taken by saving the freshly loaded pages, not from the original. Whatever the
  // controls normalise on a round trip is then in both states and does not count as an edit.
  fLoadedState = EditedState();
  UpdateMenuStates();
  pnlPlayback->setVisible(fItem->IsPlayable());
  UpdateCaption();
  UpdatePlaybackControls();
}

// Support is judged on the original, but the page is given the clone to edit. Unsupported pages
// are hidden rather than removed, which keeps tab indices in step with fPages.
void TEditPlaylistItemForm::LoadPages() {
  for (size_t i = 0; i < fPages.size(); ++i) {
    TBaseEditPlaylistItemPageForm* page = fPages[i];
    const bool supports = page->SupportsItem(fItem, fMetadata);
    pcMain->setTabVisible(int(i), supports);
    if (supports)
      page->LoadItem(fClonedItem, fClonedMetadata, fItem, fMetadata);
    else
      page->ReleaseItem();
  }
  // If the current tab has just been hidden, the first visible one takes its place.
  const int current = pcMain->currentIndex();
  if (current < 0 || !pcMain->isTabVisible(current)) {
    for (int i = 0; i < pcMain->count(); ++i) {
      if (!pcMain->isTabVisible(i)) continue;
      pcMain->setCurrentIndex(i);
      break;
    }
  }
}

// The applying flag lets a page tell a real apply from a save made for comparison or export. A
// page that throws stops the loop; pages before it have already written to the clone, but the
// original is untouched.
void TEditPlaylistItemForm::SavePages(bool applying) {
  for (TBaseEditPlaylistItemPageForm* page : fPages) {
    if (!page->SupportsItem(fItem, fMetadata)) continue;
    page->SetApplying(applying);
    try {
      page->SaveItem();
    } catch (...) {
      page->SetApplying(false);
      throw;
    }
    page->SetApplying(false);
  }
}

// Reading the state has a side effect: the controls are written into the clone first. The result
// is the item's XML followed by that of the metadata, if there is any.
QString TEditPlaylistItemForm::EditedState() {
  if (!fClonedItem) return {};
  try {
    SavePages();
    return fClonedItem->GetXML(false) + (fClonedMetadata ? fClonedMetadata->GetXML(false) : QString());
  } catch (const std::exception&) {
    // A field that cannot be saved as it stands is an edit too.
    return QStringLiteral("\n");
  }
}

// Pages are asked first, since one may hold edits that do not show in the clone's XML. A read-only
// dialog reports no changes, so it closes without a question.
bool TEditPlaylistItemForm::HasChanges() {
  if (fReadOnly || !fClonedItem) return false;
  for (TBaseEditPlaylistItemPageForm* page : fPages)
    if (page->SupportsItem(fItem, fMetadata) && page->HasUnsavedEdits()) return true;
  return EditedState() != fLoadedState;
}

bool TEditPlaylistItemForm::ConfirmDiscard() {
  return MayDiscardChanges(HasChanges());
}

// The title comes from the clone, so it follows edits that have not been applied yet.
void TEditPlaylistItemForm::UpdateCaption() {
  if (fClonedItem) setWindowTitle(GetItemDisplayNameEx(fClonedItem));
}

void TEditPlaylistItemForm::UpdateMenuStates() {
  Ref<IFilePlaylistItem> file = fItem ? fItem->AsFile() : nullptr;
  const QString name = file ? file->GetFilename() : QString();
  bool writesTags = false;
  // The handler is requested only for local names; if that fails, tag export is simply disabled.
  if (file && EditItemIsLocalPath(name)) {
    try {
      Ref<IFileTypeHandler> handler = file->GetFileTypeHandler();
      writesTags = handler && handler->GetCapabilities().Contains(fthcWriteTags);
    } catch (const Exception&) {
      writesTags = false;
    }
  }
  miExportTag->setEnabled(writesTags);
  // Looser than the tag check: a "ram:" name cannot export tags but can still export VMD, while
  // "ftp:" names can do neither.
  miExportVMD->setEnabled(file && !name.isEmpty() && !EditItemIsNetworkLocator(name));
  // The database export and re-read wait for the database interface to save and create items.
  miExportDatabase->setEnabled(false);
  miRereadFileTag->setEnabled(fItem && fItem->IsFile());
  miRereadVMD->setEnabled(fItem && fItem->IsFile());
  miRereadDatabase->setEnabled(false);
  btnExport->setEnabled(miExportTag->isEnabled() || miExportVMD->isEnabled() ||
                        miExportDatabase->isEnabled() || miRereadFileTag->isEnabled() ||
                        miRereadVMD->isEnabled() || miRereadDatabase->isEnabled());
}

// The same flag is checked in PreviousNextClick, so stepping is blocked for a new item however it
// is triggered.
void TEditPlaylistItemForm::SetIsNew(bool value) {
  fIsNew = value;
  btnPrevious->setEnabled(!fIsNew && !fReadOnly);
  btnNext->setEnabled(!fIsNew && !fReadOnly);
}

// Returns true only when the dialog may close or move on. Until the consistency warnings are
// accepted, each exit leaves the original as it was.
bool TEditPlaylistItemForm::ApplyChanges() {
  if (!fItem || !fClonedItem) return false;
  try {
    SavePages(true);
  } catch (const std::exception& e) {
    // A page that could not write what it holds keeps it, and so does the dialog.
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return false;
  }
  if (Ref<IStrings> lines = fClonedItem->ConsistencyCheck(); lines && lines->GetCount() > 0) {
    QStringList texts;
    for (int i = 0; i < lines->GetCount(); ++i) texts << lines->GetItem(i);
    // The result is the index of the chosen button: 0 is Ignore, and anything else goes back to
    // editing.
    if (ShowTaskDialog(Tr("Warnings"), texts.join(QLatin1Char('\n')), {Tr("Ignore"), Tr("Cancel")},
                       1) != 0)
      return false;
  }
  // The contents are copied into the existing object, so others who hold the same item see the new
  // values.
  fItem->Assign(fClonedItem);
  if (fMetadata && fClonedMetadata) fMetadata->Assign(fClonedMetadata);
  // OnSave may clear canClose to keep the dialog open. By then the original has already been
  // changed, and the broadcast goes out regardless.
  bool canClose = true;
  if (OnSave) OnSave(this, canClose);
  if (IMessageDispatcher* dispatcher = Instance() ? Instance()->GetMessageDispatcher() : nullptr)
    dispatcher->BroadcastMessage(
        NewMessage(0, QStringLiteral("AFTEREDITPLAYLISTITEM"), {InterfaceToVariant(fItem)}));
  return canClose;
}

void TEditPlaylistItemForm::OkClick() {
  if (fReadOnly || !ApplyChanges()) return;
  // Set before closing so that closeEvent does not ask about changes that are already settled;
  // CancelClick does the same.
  fCloseDecided = true;
  if (IsShownModal())
    CloseModal(mrOk);
  else
    close();
}

void TEditPlaylistItemForm::CancelClick() {
  if (!ConfirmDiscard()) return;
  fCloseDecided = true;
  if (IsShownModal())
    CloseModal(mrCancel);
  else
    close();
}

// Saves first and stays on the current item if that fails or OnSave refuses. The move itself is
// left to the handlers; without one, only the save takes place.
void TEditPlaylistItemForm::PreviousNextClick(bool next) {
  if (fReadOnly || fIsNew || !ApplyChanges()) return;
  if (next) {
    if (OnLoadNext) OnLoadNext(this);
  } else if (OnLoadPrevious) {
    OnLoadPrevious(this);
  }
}

// The modifiers must be exactly Ctrl, so Ctrl+Shift+P falls through. The shortcuts follow the
// state of the buttons, and Escape takes the Cancel path so that unsaved edits are still asked
// about.
void TEditPlaylistItemForm::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::ControlModifier && pnlPreviousNext->isVisible()) {
    if (event->key() == Qt::Key_P && btnPrevious->isEnabled()) {
      PreviousNextClick(false);
      return;
    }
    if (event->key() == Qt::Key_N && btnNext->isEnabled()) {
      PreviousNextClick(true);
      return;
    }
  }
  if (event->key() == Qt::Key_Escape) {
    CancelClick();
    return;
  }
  TBaseInstanceForm::keyPressEvent(event);
}

void TEditPlaylistItemForm::closeEvent(QCloseEvent* event) {
  // The window's close box is Cancel, question included.
  if (!fCloseDecided && !ConfirmDiscard()) {
    event->ignore();
    return;
  }
  fCloseDecided = true;
  if (IsShownModal()) {
    TBaseInstanceForm::closeEvent(event);
    return;
  }
  event->accept();
}

void TEditPlaylistItemForm::FirstShow() {
  IInstanceServices* services = GuiServices(Instance());
  // On a small screen (or at a large scale factor) the dialog is never larger than the free area,
  // so that its buttons stay in reach; a place stored at another scale is dropped the same way.
  const QRect area = screen() ? screen()->availableGeometry() : QRect();
  // The margin is taken off first, then each dimension is limited separately: a free area of 1024
  // x 600 leaves 1008 x 552, so the minimum becomes 780 x 552.
  if (area.isValid()) setMinimumSize(QSize(780, 570).boundedTo(area.size() - QSize(16, 48)));
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (config && config->SectionExists(QStringLiteral("position"), kEditItemPlacement))
    RestoreFormPosition(*config, kEditItemPlacement, this, false);
  // The default size is used when no place is stored, and also when the restored frame does not
  // lie wholly inside the free area.
  if (!config || !config->SectionExists(QStringLiteral("position"), kEditItemPlacement) ||
      (area.isValid() && !area.contains(frameGeometry())))
    FitToScreen(this, QSize(800, 600));
  if (fActivePage >= 0 && fActivePage < pcMain->count() && pcMain->isTabVisible(fActivePage))
    pcMain->setCurrentIndex(fActivePage);
}

// Indices 0 to 5 follow the order of the menu, separator not counted; any other index gives null.
QAction* TEditPlaylistItemForm::ExportAction(int index) const {
  const QAction* list[] = {miExportTag,     miExportVMD, miExportDatabase,
                           miRereadFileTag, miRereadVMD, miRereadDatabase};
  return index >= 0 && index < 6 ? const_cast<QAction*>(list[index]) : nullptr;
}

// A second export within the second restarts the timer, so the caption stays for a full second
// after the last one.
void TEditPlaylistItemForm::ExportDone() {
  btnExport->setText(Tr("Done"));
  timExportButton->start();
}

// The controls go into the clone and the file is written from there. The original item does not
// change, so a later Cancel discards the edits in the dialog but not the written file.
void TEditPlaylistItemForm::ExportVMD() {
  if (!miExportVMD->isEnabled()) return;
  SavePages();
  if (Ref<IFilePlaylistItem> file = fClonedItem->AsFile()) file->SaveVMD();
  ExportDone();
}

void TEditPlaylistItemForm::ExportTag() {
  if (!miExportTag->isEnabled()) return;
  SavePages();
  // State and position are read before the player is released, as nothing is left to ask
  // afterwards. Only scsPlaying counts, so a preview that was paused or fading is not restarted.
  const bool wasPlaying = fSourceControl && fSourceControl->GetState() == scsPlaying;
  const bool cueable = fSourceControl && fSourceControl->IsCueable();
  const TTimeValue position = cueable ? fSourceControl->GetPosition() : 0;
  // Nothing may hold the file open while its tag is rewritten.
  ReleasePFLSourceControl();
  // Builds a new player over the same clone and seeks before starting, so playback continues from
  // the old position.
  auto resume = [&] {
    if (!wasPlaying) return;
    Ref<ISourceControl> control = EnsurePFLSourceControl();
    if (cueable) control->SetPosition(position);
    control->Play();
    UpdatePlaybackControls();
  };
  try {
    Ref<IFilePlaylistItem> file = fClonedItem->AsFile();
    if (Ref<IFileTypeHandler> handler = file ? file->GetFileTypeHandler() : nullptr)
      handler->WriteTags();
    if (file) file->ReleaseFileTypeHandler();
  } catch (...) {
    resume();
    throw;
  }
  resume();
  ExportDone();
}

// Reads into the clone and reloads the pages. The baseline is left alone, so values that differ
// from the loaded ones count as unsaved edits.
void TEditPlaylistItemForm::RereadTag() {
  Ref<IFilePlaylistItem> file = fClonedItem ? fClonedItem->AsFile() : nullptr;
  if (!file) return;
  // The database link is kept aside and put back, so that what the file says cannot change which
  // database record the item belongs to.
  const QString database = fClonedItem->GetDatabase();
  const QString databaseID = fClonedItem->GetDatabaseID();
  if (Ref<IFileTypeHandler> handler = file->GetFileTypeHandler()) {
    const auto capabilities = handler->GetCapabilities();
    // ReadTags is called inside the condition: native tags are the fallback both when the handler
    // cannot read tags and when reading them returns false.
    if ((!capabilities.Contains(fthcReadTags) || !handler->ReadTags()) &&
        capabilities.Contains(fthcReadNativeTags))
      handler->ReadNativeTags();
  }
  fClonedItem->SetDatabase(database);
  fClonedItem->SetDatabaseID(databaseID);
  LoadPages();
}

void TEditPlaylistItemForm::RereadVMD() {
  Ref<IFilePlaylistItem> file = fClonedItem ? fClonedItem->AsFile() : nullptr;
  if (!file) return;
  const QString database = fClonedItem->GetDatabase();
  const QString databaseID = fClonedItem->GetDatabaseID();
  file->LoadVMD();
  fClonedItem->SetDatabase(database);
  fClonedItem->SetDatabaseID(databaseID);
  LoadPages();
}

// Creates the player once and returns the same one until ReleasePFLSourceControl. Throws EMessage
// without a device configuration, and returns an empty reference when there is no clone.
Ref<ISourceControl> TEditPlaylistItemForm::EnsurePFLSourceControl() {
  if (!fSourceControl && fClonedItem) {
    IInstanceServices* services = GuiServices(Instance());
    Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr;
    if (!devices) throw EMessage(Tr("No playback devices"));
    const TRegionPlaybackDevices cueEditor =
        devices->GetPlaybackDevices(QStringLiteral("CueEditor"));
    fSourceControl = TBaseSourceControl::Create<TExtPFLSourceControl>(
        Instance(), fClonedItem, TPlaybackDeviceArray(cueEditor.begin(), cueEditor.end()));
    TSourceControlOptions options = fSourceControl->GetOptions();
    options.Include(scoAutoFadeOut);
    options.Include(scoAutoCueOut);
    fSourceControl->SetOptions(options);
    if (MessageQueue())
      MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fSourceControl));
    // Pages receive the player here whoever asked for it, so they all work with the same one.
    for (TBaseEditPlaylistItemPageForm* page : fPages) page->SetSourceControl(fSourceControl);
  }
  UpdatePlaybackControls();
  return fSourceControl;
}

// The pages let go of the player and their files before it is stopped, and observing ends first so
// that its stop does not come back as a message.
void TEditPlaylistItemForm::ReleasePFLSourceControl() {
  if (!fSourceControl) return;
  for (TBaseEditPlaylistItemPageForm* page : fPages) {
    page->SetSourceControl(nullptr);
    page->ReleaseFile();
  }
  if (MessageQueue())
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fSourceControl));
  // Moved to a local so that fSourceControl is already empty while Stop runs; code reached from
  // there sees no player.
  Ref<ISourceControl> control = std::move(fSourceControl);
  fSourceControl.reset();
  try {
    // A failing stop is ignored, because this also runs from the destructor, where an exception
    // must not escape.
    control->Stop();
  } catch (const Exception&) {
  }
}

// Called from the constructor, so Exception errors are shown here instead of abandoning the
// half-built dialog. The tab is switched only if playback started, to the first visible page that
// implements the default playback interface.
void TEditPlaylistItemForm::StartPlaybackMode() {
  if (!fClonedItem || !fClonedItem->IsPlayable()) return;
  try {
    Ref<ISourceControl> control = EnsurePFLSourceControl();
    if (fClonedItem->IsCueable() && fEndMon)
      control->EndMon(10.0);
    else
      control->Play();
    for (int i = 0; i < pcMain->count() && size_t(i) < fPages.size(); ++i)
      if (pcMain->isTabVisible(i) &&
          dynamic_cast<IDefaultPlaybackEditPlaylistItemPage*>(fPages[size_t(i)])) {
        pcMain->setCurrentIndex(i);
        break;
      }
  } catch (const Exception& e) {
    ShowWarningBox(FillS(Tr("Error starting playback: %s"), {e.Message()}), windowTitle());
  }
}

// Slider steps are thousandths of the duration, cut to a whole number: with a duration of 200,
// step 250 seeks to 50. Seeking also starts playback, even from pause.
void TEditPlaylistItemForm::PositionChange(int value) {
  if (fDontSeek || !fSourceControl || !fSourceControl->IsCueable()) return;
  const int p = std::min(value, 1000);
  fSourceControl->SetPosition(std::trunc(fSourceControl->GetDuration() * p / 1000.0));
  fSourceControl->Play();
}

void TEditPlaylistItemForm::PlaybackTick() {
  if (!fSourceControl || !fSourceControl->IsCueable()) return;
  const TTimeValue duration = fSourceControl->GetDuration();
  // Guards the division below while the duration is zero or not yet known.
  if (duration <= 0) return;
  fDontSeek = true;
  // Rounded up to the next step: position 50.1 of 200 is 250.5 thousandths and shows as 251.
  tbPlaybackPosition->setValue(int(std::ceil(fSourceControl->GetPosition() / duration * 1000.0)));
  fDontSeek = false;
}

void TEditPlaylistItemForm::UpdatePlaybackControls() {
  const bool playing = fSourceControl && EditItemPlaying(fSourceControl->GetState());
  btnPlayback->setIcon(
      style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  if (fSourceControl) {
    tbPlaybackPosition->setEnabled(fSourceControl->IsCueable());
  } else {
    tbPlaybackPosition->setEnabled(false);
    fDontSeek = true;
    tbPlaybackPosition->setValue(0);
    fDontSeek = false;
  }
  // Depends on the clone, not on the player, because pressing the button creates the player when
  // needed.
  btnEndMon->setEnabled(fClonedItem && fClonedItem->IsCueable());
}

// Commands run the same code as the buttons, so closing still asks about unsaved edits and saving
// also closes the dialog. Export commands are obeyed only if their entry is both visible and
// enabled; unknown commands are ignored.
void TEditPlaylistItemForm::ExecuteCommand(const QString& command) {
  if (command == QStringLiteral("EXTRAPFL CLOSE")) {
    CancelClick();
  } else if (command == QStringLiteral("EXTRAPFL SAVE")) {
    if (!fReadOnly) OkClick();
  } else if (command == QStringLiteral("EXTRAPFL SAVE TAG")) {
    if (miExportTag->isVisible() && miExportTag->isEnabled()) ExportTag();
  } else if (command == QStringLiteral("EXTRAPFL SAVE VMD")) {
    if (miExportVMD->isVisible() && miExportVMD->isEnabled()) ExportVMD();
  } else if (command == QStringLiteral("EXTRAPFL SAVE DATABASE")) {
    // Waits for the database interface (the entry is never enabled yet).
  }
}

// EXECUTE is accepted whoever sent it; the rest is matched by sender against the current clone and
// player, so late messages from a replaced one are dropped.
void TEditPlaylistItemForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QStringLiteral("EXECUTE")) {
    ExecuteCommand(message->GetData(0).toString());
    return;
  }
  if (fClonedItem && message->GetSender() == fClonedItem->GetObjectID()) {
    if (type == QStringLiteral("PLAYLISTITEM_CHANGE")) {
      UpdateCaption();
      const int details = message->GetDataCount() > 0 ? message->GetData(0).toInt() : 0;
      // Pages released for lack of support have no item and are skipped. Details default to 0 when
      // the message carries no data.
      for (TBaseEditPlaylistItemPageForm* page : fPages)
        if (page->Item()) page->ItemChange(details);
    }
    return;
  }
  if (fSourceControl && message->GetSender() == fSourceControl->GetObjectID())
    UpdatePlaybackControls();
}

// --- the free routines ---

const std::vector<QPointer<TEditPlaylistItemForm>>& OpenEditPlaylistItemForms() {
  // Returns the shared list itself, not a copy, so it shrinks when a form is destroyed while a
  // caller is walking through it.
  auto& list = EditItemFormList();
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& form) { return !form; }),
             list.end());
  return list;
}

// Opens in playback mode, so the preview starts during construction, before the window is shown.
// Returns null if the single-dialog option is set and any dialog is open, whatever its item, or if
// showing fails.
TEditPlaylistItemForm* ShowEditPlaylistItem(QWidget* owner, const Ref<IInstanceData>& instance,
                                            const Ref<IPlaylistItem>& item, bool endMon,
                                            const Ref<ISerializable>& metadata) {
  IInstanceServices* services = GuiServices(instance);
  if (services && services->GetOptions().Contains(goSinglePropertiesDialog) &&
      !OpenEditPlaylistItemForms().empty())
    return nullptr;
  auto* form =
      new TEditPlaylistItemForm(owner, instance, item, metadata, omPlayback, endMon, false, false);
  try {
    form->show();
  } catch (const std::exception&) {
    delete form;
    return nullptr;
  }
  return form;
}

void CloseEditPlaylistItem(const Ref<IPlaylistItem>& item) {
  // Matched by object identity against the original item, so an equal copy does not count.
  // Deleting the form erases its entry from this very list, so the loop must return right
  // afterwards.
  for (const QPointer<TEditPlaylistItemForm>& form : OpenEditPlaylistItemForms()) {
    if (form && form->Item().get() == item.get()) {
      // Edits go only with the operator's word.
      if (form->ConfirmDiscard()) delete form.data();
      return;
    }
  }
}

// If the operator refuses to discard edits, the existing dialog stays and no second one is opened
// for the item.
void ToggleEditPlaylistItem(QWidget* owner, const Ref<IInstanceData>& instance,
                            const Ref<IPlaylistItem>& item, bool endMon,
                            const Ref<ISerializable>& metadata) {
  for (const QPointer<TEditPlaylistItemForm>& form : OpenEditPlaylistItemForms()) {
    if (form && form->Item().get() == item.get()) {
      if (form->ConfirmDiscard()) delete form.data();
      return;
    }
  }
  ShowEditPlaylistItem(owner, instance, item, endMon, metadata);
}

}  // namespace velora
