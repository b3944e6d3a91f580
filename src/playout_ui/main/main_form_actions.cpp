// The main form's item actions: the focus rule that enables them, the insert actions and the
// Insert menu, new items through the properties dialog, and the browser's insert request.
#include <QApplication>
#include <algorithm>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "gui/database_window.h"
#include "application/file_filters.h"
#include "application/standard_actions.h"
#include "editors/item/edit_container_pages.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/vt/vt_main_window.h"
#include "editors/vt/vt_recorder_form.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "framework/update_object.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/gui_instance.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/playlist/playback_form.h"

namespace velora {

// Both outputs are reset before the view is asked, so with no view the caller is left with a null
// list and -1. False covers three cases: no view, a view without an insertion point, and a point
// that comes without a list. A caller that goes on after false must set its own index.
bool TMainForm::InsertionPointOf(TPlaybackTreeView* iView, Ref<IBaseList>& oList, int& oIndex) {
  oList.reset();
  oIndex = -1;
  return iView && iView->GetCurrentInsertionPoint(oList, oIndex) && oList;
}

// ---- focus -----------------------------------------------------------------------------------

TPlaybackTreeView* TMainForm::GetFocusedTreeView() const {
  // Focus often sits in a child widget of the tree rather than in the tree itself, hence the
  // ancestor test beside the plain comparison.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return nullptr;
  for (TPlaybackForm* form : fPlaybackForm) {
    TPlaybackTreeView* view = form ? form->TreeView() : nullptr;
    if (view && (view == focus || view->isAncestorOf(focus))) return view;
  }
  return nullptr;
}

void TMainForm::ActiveControlChanged() {
  // A menu popping up takes the keyboard for a moment; the view it came from keeps its standing.
  if (QApplication::activePopupWidget()) return;
  // Two pointers are kept because they answer different questions. This one turns null as soon as
  // focus is outside every playlist view and decides what is enabled; fLastFocusedTreeView keeps
  // the view last used, so that the insert actions still have their target after a dialog has held
  // the focus.
  fFocusedTreeView = GetFocusedTreeView();
  if (fFocusedTreeView) fLastFocusedTreeView = fFocusedTreeView;
  const bool focused = fFocusedTreeView != nullptr;
  for (QAction* action :
       {acDeleteItem, acProperties, acInsertFiles, acInsertPlaylist, acInsertContainer, acVoiceTracking})
    action->setEnabled(focused);
  tbInsert->setEnabled(focused);
  for (QAction* entry : fInsertClassItems) entry->setEnabled(focused);
}

// ---- the Insert menu -------------------------------------------------------------------------

void TMainForm::BuildInsertMenu() {
  IInstanceServices* services = GuiServices(InstanceData());
  if (!services) return;
  // The menu entries refer to classes by their position in this list, so its order must not change
  // once the entries exist. A second call would add the entries again.
  fAddableItemClasses = services->GetFactory()->GetClasses(IID_IAddablePlaylistItem);
  for (size_t i = 0; i < fAddableItemClasses.size(); ++i) {
    QAction* entry = mnuInsert->addAction(fAddableItemClasses[i]->GetClassDescription());
    entry->setData(int(i));
    connect(entry, &QAction::triggered, this, [this, i] { InsertItemClass(int(i)); });
    fInsertClassItems.push_back(entry);
  }
}

void TMainForm::InsertItemClass(int iIndex) {
  if (iIndex < 0 || iIndex >= int(fAddableItemClasses.size())) return;
  // The cast gives null for a class whose instance is no playlist item. That, or a false answer
  // from AskForStreamURL, ends the insert before the properties dialog is reached.
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(
      fAddableItemClasses[size_t(iIndex)]->CreateInstance(InstanceData()));
  if (!item || !AskForStreamURL(item, this)) return;
  InsertNewItem(item);
}

// ---- insert actions --------------------------------------------------------------------------

QStringList TMainForm::AskForAudioFiles(const QString& iTitle) {
  // An empty result means that nothing was chosen, and the callers drop their insert on it. The
  // folder is remembered only after an accepted dialog, through the first chosen file, so
  // cancelling leaves the default folder as it was.
  QFileDialog dialog(this, iTitle, ChangeToDefaultDirectory(InstanceData(), ddInsertFiles));
  dialog.setObjectName(QStringLiteral("odInsertFiles"));
  // Qt expects this option before the filters and the file mode are set.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(NameFiltersOf(GetAudioFileFilter(InstanceData())));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return {};
  if (!dialog.selectedFiles().isEmpty())
    RememberDefaultDirectory(InstanceData(), ddInsertFiles, dialog.selectedFiles().first());
  return dialog.selectedFiles();
}

void TMainForm::RunScriptFromDialog() {
  Ref<IScriptingModule> scripting = GetModule<IScriptingModule>(InstanceData(), false);
  if (!scripting) return;
  const QString file = SelectScriptFile(this, *scripting, Tr("Run Script"),
                                        ChangeToDefaultDirectory(InstanceData(), ddRunScript),
                                        QStringLiteral("odRunScript"));
  if (file.isEmpty()) return;
  // The dialog's folder counts as a folder scripts may run from, so it is kept only now.
  RememberDefaultDirectory(InstanceData(), ddRunScript, file);
  // The script may run for long; the window goes on meanwhile and shows its error when it ends.
  const QPointer<TMainForm> form(this);
  // The lambda holds its own reference to the scripting module, so the module outlives a script
  // that is still running. The form is held only weakly, as it may be closed in the meantime.
  QThreadPool::globalInstance()->start([scripting, file, form] {
    QString error;
    try {
      scripting->RunScript(file, QString(), nullptr);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty() || !QCoreApplication::instance()) return;
    // A message box may be opened only on the GUI thread, so the report is queued there. The
    // application object receives it instead of the form, because the form may be gone by then;
    // the weak pointer is tested when the call runs, not when it is posted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [form, error] {
          if (form) QMessageBox::warning(form, GetProductName(), FillS(Tr("Error running script: %s"), {error}));
        },
        Qt::QueuedConnection);
  });
}

void TMainForm::InsertFiles() {
  Ref<IBaseList> list;
  int index = 0;
  // The insertion point is taken before the file dialog opens, so the files go where the operator
  // stood when choosing the action. With no usable point, or a list that is no IPlaylist, the
  // dialog does not appear at all.
  if (!InsertionPointOf(fLastFocusedTreeView, list, index)) return;
  auto playlist = std::dynamic_pointer_cast<IPlaylist>(list);
  if (!playlist) return;
  const QStringList files = AskForAudioFiles(Tr("Insert Files"));
  if (files.isEmpty()) return;
  Ref<IStrings> names = FactoryOf(InstanceData()).CreateStrings();
  for (const QString& file : files) names->Add(file);
  playlist->InsertFiles(index, names, kAllFileImportTasks);
}

void TMainForm::InsertPlaylist() {
  Ref<IBaseList> list;
  int index = 0;
  if (!InsertionPointOf(fLastFocusedTreeView, list, index)) return;
  // The file is loaded into a temporary playlist first and inserted as a whole afterwards, so a
  // load that returns false leaves the target list untouched.
  Ref<IPlaylist> loaded = FactoryOf(InstanceData()).CreateTemporaryPlaylist();
  if (!LoadPlaylistFileWithProgress(InstanceData(), loaded, Tr("Insert Playlist"), nullptr, nullptr,
                                    false, this))
    return;
  list->InsertList(index, std::dynamic_pointer_cast<IBaseList>(loaded), true);
}

void TMainForm::InsertFilesAsContainer() {
  // Tested before the dialog, since InsertNewItem would drop the finished container without a view
  // and the operator would have chosen files for nothing.
  if (!fLastFocusedTreeView) return;
  const QStringList files = AskForAudioFiles(Tr("Insert Files"));
  if (files.isEmpty()) return;
  Ref<IContainerPlaylistItem> container = FactoryOf(InstanceData()).CreateContainerPlaylistItem();
  container->SetTitle(Tr("Container"));
  Ref<IStrings> names = FactoryOf(InstanceData()).CreateStrings();
  for (const QString& file : files) names->Add(file);
  // The files are handed to the container's own playlist before InsertNewItem, so the container
  // already has its import under way or done when it reaches the editor.
  container->GetPlaylist()->InsertFiles(0, names, kAllFileImportTasks);
  InsertNewItem(container);
}

void TMainForm::InsertRemoteFile() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("RemoteFileDialog"));
  dialog.setWindowTitle(Tr("Insert remote file"));
  dialog.setLabelText(Tr("URL"));
  // Only an empty text is refused here; whatever else was typed goes to the factory unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty()) return;
  InsertNewItem(FactoryOf(InstanceData()).CreateFilePlaylistItem(dialog.textValue(), {}));
}

// The common end of the class, container and remote file inserts. Nothing is put into a list here:
// the item goes to EditItem together with the last focused view. A null item, or no view focused
// so far, ends it silently.
void TMainForm::InsertNewItem(const Ref<IPlaylistItem>& iItem) {
  if (!fLastFocusedTreeView || !iItem) return;
  EditItem(iItem, nullptr, true, fLastFocusedTreeView);
}

// ---- voice tracking --------------------------------------------------------------------------

void TMainForm::VoiceTracking() {
  // Qt does not trigger a disabled action, so this test matters for direct calls of the method.
  if (!acVoiceTracking->isEnabled()) return;
  TVTRecorderForm* recorder = TVTRecorderForm::Current();
  // One recorder at a time: if one is open it is only brought forward, and the items and playlist
  // noted at its start stay in force. Replacing them here would make VoiceTrackSuccess write the
  // result to the wrong place.
  if (!recorder) {
    TPlaybackTreeView* view = fFocusedTreeView;
    if (!view) return;
    Ref<IPlaylistItem> itemA, itemB;
    view->GetVTItems(itemA, itemB);
    recorder = StartVoiceTracking(this, InstanceData(), itemA, itemB);
    // These are the items of the playlist itself, kept so that VoiceTrackSuccess can write the
    // edited versions back and find where the voice track belongs.
    fVTItemA = itemA;
    fVTItemB = itemB;
    fVTPlaybackControl = view->PlaybackControl();
    recorder->fOnSuccess = [this](TVTRecorderForm* sender) { VoiceTrackSuccess(sender); };
  }
  recorder->show();
  recorder->raise();
  recorder->activateWindow();
}

void TMainForm::VoiceTrackSuccess(TVTRecorderForm* iSender) {
  // The fields are cleared however this ends: the next recording starts afresh.
  struct TClear {
    TMainForm* form;
    ~TClear() {
      form->fVTPlaybackControl = nullptr;
      form->fVTItemA = nullptr;
      form->fVTItemB = nullptr;
    }
  } clear{this};
  try {
    // The edited values are copied into the existing items rather than replacing them, so the
    // object that IndexOf looks for further down is still the one noted at the start.
    if (fVTItemA && iSender->fFinalItemA) fVTItemA->Assign(iSender->fFinalItemA);
    if (fVTItemB && iSender->fFinalItemB) fVTItemB->Assign(iSender->fFinalItemB);
    // Saving comes before the insert and the import: an Exception thrown here skips both, while
    // the changes already assigned to the two neighbours remain.
    if (iSender->fFinalItemMic) SaveVoiceTrackWithProgress(InstanceData(), iSender->fFinalItemMic);
    if (auto list = std::dynamic_pointer_cast<IBaseList>(fVTPlaybackControl); list && iSender->fFinalItemVT) {
      TUpdateScope update(*list);
      // The voice track goes directly behind item A: with A at index 4 it is inserted at 5.
      // Without an A, or when A has left the list during the recording, the index is -1 and the
      // track is added at the end.
      const int indexA = fVTItemA ? list->IndexOf(fVTItemA) : -1;
      if (indexA >= 0)
        list->Insert(indexA + 1, iSender->fFinalItemVT);
      else
        list->Add(iSender->fFinalItemVT);
    }
    // The recorded voice goes into the first connected database that takes the playout window's
    // voice tracks.
    if (iSender->fFinalItemMic) {
      Ref<IDatabase> target;
      IInstanceServices* services = GuiServices(InstanceData());
      if (Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr) {
        TReadScope read(*databases);
        // The loop stops at the first match, so list order decides between several suitable
        // databases. The read scope ends with the enclosing block, before the import starts.
        for (int i = 0; i < databases->GetCount() && !target; ++i) {
          auto connection = std::dynamic_pointer_cast<IDBConnection>(databases->GetItem(i));
          if (connection && connection->GetState() == TDatabaseState::dsConnected &&
              connection->GetOptions().Contains(dboImportVoiceTracksPlayout))
            target = connection;
        }
      }
      if (target) {
        // ImportVoiceTrack is given a playlist, so the single recording is wrapped in one.
        Ref<IPlaylist> items = FactoryOf(InstanceData()).CreatePlaylist();
        items->Add(iSender->fFinalItemMic);
        ImportVoiceTrack(this, target, items, InstanceData());
      }
    }
  } catch (const Exception& error) {
    // The recorder closes after this; the operator learns that the voice track did not go in.
    QMessageBox::critical(this, GetProductName(), error.Message());
  }
}

// ---- browser insert --------------------------------------------------------------------------

void TMainForm::BrowserInsert(const Ref<IPlaylist>& iItems, TInsertPosition iPosition,
                              Qt::KeyboardModifiers iModifiers) {
  if (PlaylistCount() == 0 || !iItems) return;
  Ref<IPlaybackControl> control = fInstance->GetPlaybackControl(0);
  auto target = std::dynamic_pointer_cast<IBaseList>(control);
  if (!target) return;
  // Only ipAuto looks at the keys; an explicit position ignores them. Shift is tested first, so
  // Shift and Ctrl together mean the top.
  if (iPosition == ipAuto)
    iPosition = iModifiers.testFlag(Qt::ShiftModifier)     ? ipTop
                : iModifiers.testFlag(Qt::ControlModifier) ? ipBottom
                                                           : ipCursor;
  int index = 0;
  switch (iPosition) {
    case ipCursor: {
      // The index of the view's insertion point, even inside a container: the items go into
      // playlist 1 itself.
      Ref<IBaseList> list;
      // After a failed lookup the index can be -1, which the clamp below would turn into 0, the
      // top. Setting it to the count puts the items at the end instead.
      if (!InsertionPointOf(PlaybackForm(0)->TreeView(), list, index)) {
        TReadScope read(*target);
        index = target->GetCount();
      }
      break;
    }
    case ipNext:
      index = control->GetNextIndex();
      break;
    case ipTop:
      index = 0;
      break;
    default: {
      TReadScope read(*target);
      index = target->GetCount();
    }
  }
  {
    TReadScope read(*target);
    // The index may come from a container longer than the playlist, or from the control's next
    // index. Index 12 against a playlist of 5 items becomes 5, the end; a negative one becomes 0.
    index = std::clamp(index, 0, target->GetCount());
  }
  target->InsertList(index, std::dynamic_pointer_cast<IBaseList>(iItems), true);
}

}  // namespace velora
