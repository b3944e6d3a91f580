// The playlist view's context menu and its text commands: both offer the same operations on the
// selected items and on the whole playlist. The menu recomputes what it shows each time it opens
// and before one of its shortcuts acts; an entry it hides is disabled as well, so a hidden
// feature cannot be reached by its shortcut either.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/item/edit_container_pages.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/item/mass_edit_form.h"
#include "engine/mixdown.h"
#include "framework/lcs.h"
#include "framework/regexpr.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/playlist_routines.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"
#include "playout/cartwall_control.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"
#include "playout_ui/cartwall/cartwall_page_view.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {

// The mass edit dialog, modal over the view; tests put a spy in its place.
std::function<void(TPlaybackTreeView*, const Ref<IInstanceData>&, const Ref<IPlaylist>&)>
    TPlaybackTreeView::ShowMassEditHook = [](TPlaybackTreeView* view, const Ref<IInstanceData>& instance,
                                             const Ref<IPlaylist>& items) {
      TMassEditItemForm form(view, instance, items, false);
      form.exec();
    };

namespace {

IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

TVeloraFeatures FeaturesOf(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  return services ? services->GetFeatures() : TVeloraFeatures();
}

Ref<IMixdownModule> MixdownModuleOf(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  if (!services || !services->GetModules()) return nullptr;
  IModuleList* modules = services->GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<IMixdownModule>(modules->GetItem(i))) return module;
  return nullptr;
}

Ref<ICartwallControl> CartwallControlOf(const Ref<IInstanceData>& instance) {
  auto* playout = dynamic_cast<TPlayoutInstance*>(instance.get());
  return playout ? playout->GetCartwallControl() : nullptr;
}

bool IsDone(const Ref<IPlaylistItemMetadata>& metadata) {
  if (!metadata) return false;
  const TPlaylistItemState state = metadata->GetState();
  return state == pisPlayed || state == pisSkipped;
}

// The entry name of an option member: its prefixed member name ("plgoExtended").
template <class E>
QString OptionEntryName(E value) {
  return TEnum<E>::GetPrefix() + TEnum<E>::ToKey(value);
}

}  // namespace

QMenu* TPlaybackTreeView::ContextMenu() {
  if (!fPopupMenu) CreateContextMenu();
  return fPopupMenu;
}

QAction* TPlaybackTreeView::MenuEntry(const QString& name) {
  ContextMenu();
  return fMenuEntries.value(name, nullptr);
}

void TPlaybackTreeView::CreateContextMenu() {
  fPopupMenu = new QMenu(this);
  fPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  auto entry = [this](QMenu* menu, const QString& name, const QString& caption,
                      std::function<void()> action, const QKeySequence& shortcut = {}) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    fMenuEntries.insert(name, a);
    if (!shortcut.isEmpty()) {
      a->setShortcut(shortcut);
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      // The view holds the shortcut, so that it acts while the menu is closed.
      addAction(a);
    }
    if (action) connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return a;
  };
  auto submenu = [this](QMenu* menu, const QString& name, const QString& caption) {
    QMenu* sub = menu->addMenu(caption);
    sub->setObjectName(name);
    fMenuEntries.insert(name, sub->menuAction());
    return sub;
  };
  QMenu* m = fPopupMenu;
  entry(m, QStringLiteral("MIExtraPFL"), Tr("PFL"), [this] { ExtraPFL(); }, QKeySequence(Qt::CTRL | Qt::Key_P));
  m->addSeparator();
  entry(m, QStringLiteral("MIMixEditorThisAndPrevious"), Tr("Mix Editor (this and previous)"),
        [this] { MixEditorFocused(false); });
  entry(m, QStringLiteral("MIMixEditorSelection"), Tr("Mix Editor (selection)"),
        [this] { MixEditorSelection(); });
  entry(m, QStringLiteral("MIMixEditorThisAndNext"), Tr("Mix Editor (this and next)"),
        [this] { MixEditorFocused(true); });
  m->addSeparator();
  entry(m, QStringLiteral("MIMixdownSelection"), Tr("Mixdown selection"), [this] {
    if (Ref<IMixdownModule> module = MixdownModuleOf(fInstance))
      module->MixdownPlaylistInteractive(GetSelection());
  });
  entry(m, QStringLiteral("MIContainer"), Tr("Create Container"), [this] { CreateContainer(false); });
  entry(m, QStringLiteral("MIMultiTrackContainer"), Tr("Create Multi-Track Container"),
        [this] { CreateContainer(true); });
  entry(m, QStringLiteral("MIHookContainer"), Tr("Create Hook Container"), [this] { CreateHookContainer(); });
  entry(m, QStringLiteral("MICreateHooks"), Tr("Create Individual Hooks"), [this] {
    fPlaybackControl->InsertList(GetLowestIndex(GetSelection()), HookItemsOfSelection(), true);
  });
  entry(m, QStringLiteral("MIHookToCart"), Tr("Add Hook to Cartwall"), [this] {
    if (Ref<ICartwallControl> cartwall = CartwallControlOf(fInstance))
      TellFilesThatDidNotFit(this, cartwall->AddPlaylistItems(HookItemsOfSelection()));
  });
  entry(m, QStringLiteral("MIUnpack"), Tr("Unpack Embedded Playlist"), [this] {
    Ref<IPlaylist> selection = GetSelection();
    if (Ref<TPlaybackControl> control = Control(); control && selection->GetCount() == 1)
      control->UnpackEmbeddedPlaylist(selection->GetItem(0));
  });
  m->addSeparator();
  QMenu* thisPlaylist = submenu(m, QStringLiteral("MIThisPlaylist"), Tr("This Playlist..."));
  entry(thisPlaylist, QStringLiteral("MIPlaylistLoad"), Tr("Load..."), [this] {
    LoadPlaylistFileWithProgress(fInstance, fPlaybackControl, Tr("Load Playlist"), nullptr, nullptr, true, this);
  });
  entry(thisPlaylist, QStringLiteral("MIPlaylistInsert"), Tr("Insert..."), [this] { InsertPlaylistFile(); });
  entry(thisPlaylist, QStringLiteral("MIPlaylistAppend"), Tr("Append..."), [this] { AppendPlaylistFile(); });
  entry(thisPlaylist, QStringLiteral("MIPlaylistSave"), Tr("Save..."), [this] { SavePlaylistFile(); });
  thisPlaylist->addSeparator();
  entry(thisPlaylist, QStringLiteral("MIPlaylistPFL"), Tr("PFL"), [this] { PlaylistPFL(); });
  entry(thisPlaylist, QStringLiteral("MIPlaylistMixdown"), Tr("Mixdown..."), [this] {
    if (Ref<IMixdownModule> module = MixdownModuleOf(fInstance))
      module->MixdownPlaylistInteractive(fPlaybackControl);
  });
  entry(thisPlaylist, QStringLiteral("MIPlaylistErrorCheck"), Tr("Check for errors"),
        [this] { CheckPlaylistForErrors(fInstance, fPlaybackControl); });
  // The advertising module is not part of this system yet: the entry never shows.
  fAdvertisingModule = false;
  entry(thisPlaylist, QStringLiteral("MIPlaylistUpdateAdvertising"), Tr("Update advertising"), {})
      ->setVisible(fAdvertisingModule);
  m->addSeparator();

  // The option submenus: each entry toggles its own check before it acts.
  QMenu* options = submenu(m, QStringLiteral("MIPlaybackControlOptions"), Tr("Options"));
  for (int i = 0; i < TEnum<TPlaybackControlOption>::Count(); ++i) {
    const auto member = TPlaybackControlOption(i);
    if (member == plcoAllowAutomation) continue;
    QAction* a = entry(options, OptionEntryName(member), Translate(TEnum<TPlaybackControlOption>::ToCaption(member)),
                       {});
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, member](bool checked) {
      Ref<TPlaybackControl> control = Control();
      if (!control) return;
      TPlaybackControlOptions value = control->GetOptions();
      checked ? value.Include(member) : value.Exclude(member);
      control->SetOptions(value);
      ApplyOptions();
    });
  }
  QMenu* guiOptions = submenu(m, QStringLiteral("MIPlaylistGUIOptions"), Tr("GUI Options"));
  for (int i = 0; i < TEnum<TPlaylistGUIOption>::Count(); ++i) {
    const auto member = TPlaylistGUIOption(i);
    QKeySequence shortcut;
    if (member == plgoExtended) shortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E);
    if (member == plgoBacktiming) shortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B);
    if (member == plgoExpandComments) shortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C);
    QAction* a = entry(guiOptions, OptionEntryName(member), Translate(TEnum<TPlaylistGUIOption>::ToCaption(member)),
                       {}, shortcut);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, member](bool checked) {
      TPlaylistGUIOptions value = fOptions;
      checked ? value.Include(member) : value.Exclude(member);
      SetOptions(value);
      ApplyOptions();
    });
  }
  QMenu* bar = submenu(m, QStringLiteral("MIProgressBarOptions"), Tr("Progress Bar"));
  for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i) {
    const auto member = TProgressBarOption(i);
    QAction* a = entry(bar, OptionEntryName(member), Translate(TEnum<TProgressBarOption>::ToCaption(member)), {},
                       member == pboEnabled ? QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P) : QKeySequence());
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, member](bool checked) {
      checked ? fProgressBarOptions.Include(member) : fProgressBarOptions.Exclude(member);
      ApplyOptions();
    });
  }
  m->addSeparator();
  QAction* automation = entry(m, QStringLiteral("MIAutomation"), Tr("Automation"), {});
  automation->setCheckable(true);
  connect(automation, &QAction::triggered, this, [this](bool checked) { fPlaybackControl->SetAutomation(checked); });
  m->addSeparator();
  entry(m, QStringLiteral("MICopy"), Tr("Copy"), [this] { CopySelection(); }, QKeySequence(Qt::CTRL | Qt::Key_C));
  entry(m, QStringLiteral("MICut"), Tr("Cut"), [this] { CutSelection(); }, QKeySequence(Qt::CTRL | Qt::Key_X));
  entry(m, QStringLiteral("MIPaste"), Tr("Paste"), [this] { PasteFromClipboard(); },
        QKeySequence(Qt::CTRL | Qt::Key_V));
  m->addSeparator();
  entry(m, QStringLiteral("MIDeleteItem"), Tr("Delete"), [this] { DeleteSelectedItems(); },
        QKeySequence(Qt::Key_Delete));
  entry(m, QStringLiteral("MISkip"), Tr("Skip"), [this] { SetSelectionState(pisSkipped, false); });
  entry(m, QStringLiteral("MISkipToHere"), Tr("Skip to here"), [this] {
    Ref<IPlaylist> selection = GetSelection();
    if (Ref<TPlaybackControl> control = Control(); control && selection->GetCount() > 0)
      control->SkipTo(selection->GetItem(0));
  });
  entry(m, QStringLiteral("MIRecycle"), Tr("Recycle"), [this] { SetSelectionState(pisNormal, false); });
  entry(m, QStringLiteral("MIRecycleFromHere"), Tr("Recycle from here"), [this] {
    Ref<IPlaylist> selection = GetSelection();
    if (Ref<TPlaybackControl> control = Control(); control && selection->GetCount() > 0)
      control->RecycleFrom(selection->GetItem(0));
  });
  m->addSeparator();
  QMenu* itemOptions = submenu(m, QStringLiteral("MIItemOptions"), Tr("Item Options"));
  for (int i = 0; i < TEnum<TPlaylistItemOption>::Count(); ++i) {
    const auto member = TPlaylistItemOption(i);
    QAction* a = entry(itemOptions, OptionEntryName(member), Translate(TEnum<TPlaylistItemOption>::ToCaption(member)), {});
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, member](bool checked) {
      Ref<IPlaylist> selection = GetSelection();
      if (selection->GetCount() < 1) return;
      Ref<IPlaylistItem> item = selection->GetItem(0);
      TPlaylistItemOptions value = item->GetOptions();
      checked ? value.Include(member) : value.Exclude(member);
      item->SetOptions(value);
    });
  }
  QMenu* timing = submenu(m, QStringLiteral("MITiming"), Tr("Timing"));
  for (int i = 0; i < TEnum<TTiming>::Count(); ++i) {
    const auto member = TTiming(i);
    QAction* a = entry(timing, OptionEntryName(member), Translate(TEnum<TTiming>::ToCaption(member)), [this, member] {
      Ref<IPlaylist> selection = GetSelection();
      if (selection->GetCount() > 0) selection->GetItem(0)->SetTiming(member);
    });
    a->setCheckable(true);
  }
  m->addSeparator();
  entry(m, QStringLiteral("MIMassEditItem"), Tr("Mass Edit"), [this] {
    if (ShowMassEditHook) ShowMassEditHook(this, fInstance, GetSelection());
  });
  QAction* properties = entry(m, QStringLiteral("MIEditItem"), Tr("Properties"), [this] {
    if (OnEditItem) OnEditItem(this);
  });
  m->setDefaultAction(properties);
  connect(m, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
}

void TPlaybackTreeView::PopupMenuPopup() {
  ContextMenu();
  // The selected item rows themselves: a playlist of a large selection would cost a copy of
  // every record on each opening and on each shortcut.
  std::vector<TPlaylistNode*> selection;
  for (TPlaylistNode* node : SelectedNodes())
    if (node->NodeType == TPlaylistNodeType::ntItem) selection.push_back(node);
  const Ref<IBaseList> parent = selection.empty() ? nullptr : GetParentList(selection.front());
  const Ref<IPlaylistItem> focused = FocusedItem();
  const int selected = int(selection.size());
  const TVeloraFeatures features = FeaturesOf(fInstance);
  const bool mixdown = features.Contains(vfMixdown) && MixdownModuleOf(fInstance) != nullptr;
  const Ref<TPlaybackControl> control = Control();
  const int count = fPlaybackControl ? fPlaybackControl->GetCount() : 0;
  auto show = [this](const char* name, bool visible) {
    if (QAction* a = fMenuEntries.value(QLatin1String(name), nullptr)) {
      a->setVisible(visible);
      a->setEnabled(visible);
    }
  };
  auto entry = [this](const char* name) { return fMenuEntries.value(QLatin1String(name)); };

  const bool automation = control && control->GetOptions().Contains(plcoAllowAutomation);
  show("MIAutomation", automation);
  entry("MIAutomation")->setChecked(fPlaybackControl && fPlaybackControl->GetAutomation());
  show("MIDeleteItem", focused != nullptr);
  entry("MICopy")->setEnabled(focused != nullptr);
  entry("MICut")->setEnabled(focused != nullptr);
  entry("MIPaste")->setEnabled(IsClipboardFormatAvailableEx(ClipboardFormat()) || ClipboardHasFiles());

  bool anyDone = false, anyOpen = false;
  for (TPlaylistNode* node : selection) (IsDone(node->Metadata) ? anyDone : anyOpen) = true;
  show("MISkip", anyOpen);
  show("MIRecycle", anyDone);

  show("MIExtraPFL", features.Contains(vfExtraPFL) && (selected >= 2 || (focused && focused->IsPlayable())));
  entry("MIExtraPFL")->setText(selected >= 2 ? Tr("Selection PFL") : Tr("PFL"));
  show("MIMixEditorThisAndPrevious", GetFocusedAndNeighbour(false)->GetCount() > 0);
  show("MIMixEditorSelection", selected >= 1);
  show("MIMixEditorThisAndNext", GetFocusedAndNeighbour(true)->GetCount() > 0);
  show("MIMixdownSelection", mixdown && selected >= 1);
  show("MIContainer", selected >= 1);
  show("MIMultiTrackContainer", selected >= 1);
  show("MIHookContainer", selected >= 1);
  show("MICreateHooks", selected >= 1);
  show("MIHookToCart", selected >= 1 && CartwallControlOf(fInstance) != nullptr);
  show("MIUnpack", selected == 1 &&
                       std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(selection.front()->Item) &&
                       fPlaybackControl->IndexOf(selection.front()->Item) >= 0);
  show("MIPlaylistPFL", features.Contains(vfExtraPFL) && count > 0);
  show("MIPlaylistMixdown", mixdown && count > 0);
  show("MIPlaylistUpdateAdvertising", fAdvertisingModule);

  const bool oneInPlaylist = selected == 1 && parent && SameObject<IInterface>(parent, fPlaybackControl);
  show("MISkipToHere", oneInPlaylist);
  show("MIRecycleFromHere", oneInPlaylist);
  show("MIItemOptions", selected == 1 && !IsDone(selection.front()->Metadata));
  show("MITiming", selected == 1);
  if (selected == 1) {
    const Ref<IPlaylistItem> item = selection.front()->Item;
    const TPlaylistItemOptions itemOptions = item->GetOptions();
    for (int i = 0; i < TEnum<TPlaylistItemOption>::Count(); ++i)
      fMenuEntries.value(OptionEntryName(TPlaylistItemOption(i)))->setChecked(itemOptions.Contains(TPlaylistItemOption(i)));
    for (int i = 0; i < TEnum<TTiming>::Count(); ++i)
      fMenuEntries.value(OptionEntryName(TTiming(i)))->setChecked(item->GetTiming() == TTiming(i));
  }
  // Inside a hidden submenu the entries are disabled too: their shortcuts must not act.
  for (const char* name : {"MIItemOptions", "MITiming"}) {
    const bool enabled = entry(name)->isVisible();
    for (QAction* a : entry(name)->menu()->actions()) a->setEnabled(enabled);
  }

  const bool runtimeOptions = features.Contains(vfRuntimePlaylistOptions);
  for (const char* name : {"MIPlaybackControlOptions", "MIPlaylistGUIOptions", "MIProgressBarOptions"}) {
    show(name, runtimeOptions);
    for (QAction* a : entry(name)->menu()->actions()) a->setEnabled(runtimeOptions);
  }
  const TPlaybackControlOptions controlOptions = control ? control->GetOptions() : TPlaybackControlOptions();
  for (int i = 0; i < TEnum<TPlaybackControlOption>::Count(); ++i)
    if (QAction* a = fMenuEntries.value(OptionEntryName(TPlaybackControlOption(i)), nullptr))
      a->setChecked(controlOptions.Contains(TPlaybackControlOption(i)));
  for (int i = 0; i < TEnum<TPlaylistGUIOption>::Count(); ++i)
    fMenuEntries.value(OptionEntryName(TPlaylistGUIOption(i)))->setChecked(fOptions.Contains(TPlaylistGUIOption(i)));
  for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i)
    fMenuEntries.value(OptionEntryName(TProgressBarOption(i)))
        ->setChecked(fProgressBarOptions.Contains(TProgressBarOption(i)));

  show("MIMassEditItem", features.Contains(vfProperties) && selected >= 2);
  show("MIEditItem", features.Contains(vfProperties) && selected == 1);
}

void TPlaybackTreeView::contextMenuEvent(QContextMenuEvent* event) {
  ContextMenu()->popup(event->globalPos());
  event->accept();
}

bool TPlaybackTreeView::event(QEvent* event) {
  // Before one of the menu's shortcuts acts, the menu decides what is enabled, as when it opens.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (QAction* a : actions())
      if (a->shortcut() == pressed) {
        PopupMenuPopup();
        break;
      }
  }
  return QTreeView::event(event);
}

// --- operations ------------------------------------------------------------------------------

Ref<IPlaylist> TPlaybackTreeView::GetFocusedAndNeighbour(bool next) {
  Ref<IPlaylist> result = GuiServices(fInstance)->GetFactory()->CreatePlaylist();
  TPlaylistNode* node = FocusedNode();
  if (!node || node->NodeType != TPlaylistNodeType::ntItem || !node->Parent) return result;
  const auto& siblings = node->Parent->Children;
  const int row = node->Row();
  TPlaylistNode* other = nullptr;
  for (int i = row + (next ? 1 : -1); i >= 0 && i < int(siblings.size()); i += next ? 1 : -1)
    if (siblings[i]->NodeType == TPlaylistNodeType::ntItem) {
      other = siblings[i].get();
      break;
    }
  if (!other) return result;
  TPlaylistNode* first = next ? node : other;
  TPlaylistNode* second = next ? other : node;
  result->AddWithMetadata(first->Item, first->Metadata);
  result->AddWithMetadata(second->Item, second->Metadata);
  return result;
}

void TPlaybackTreeView::MixEditorFocused(bool next) {
  Ref<IPlaylist> items = GetFocusedAndNeighbour(next);
  if (OnMixEditor && items->GetCount() > 0) OnMixEditor(this, items, true);
}

void TPlaybackTreeView::ExtraPFL() {
  Ref<IPlaylist> selection = GetSelection();
  if (selection->GetCount() == 1) {
    bool endMon = false;
    Ref<IPlaylistItemMetadata> metadata = MetadataAndEndMon(selection->GetItem(0), endMon);
    ShowEditPlaylistItem(this, fInstance, selection->GetItem(0), endMon, metadata);
  } else if (selection->GetCount() >= 2) {
    ShowTemporaryContainer(Tr("Selection PFL"), selection);
  }
}

void TPlaybackTreeView::PlaylistPFL() { ShowTemporaryContainer(Tr("Playlist PFL"), fPlaybackControl); }

void TPlaybackTreeView::ShowTemporaryContainer(const QString& title, const Ref<IPlaylist>& items) {
  IInstanceServices* services = ServicesOf(fInstance);
  if (!services) return;
  Ref<IContainerPlaylistItem> container = services->GetFactory()->CreateContainerPlaylistItem();
  container->SetTitle(title);
  const double fade = services->GetDefaultFadeDuration();
  container->SetFadeDuration(fade);
  container->GetPlaylist()->Copy(items);
  container->SetInnerFadeDuration(fade);
  // The container belongs to no playlist: the dialog holds it.
  ShowEditPlaylistItem(this, fInstance, container, false, nullptr);
}

void TPlaybackTreeView::CreateContainer(bool multiTrack) {
  Ref<IPlaylist> selection = GetSelection();
  if (selection->GetCount() < 1) return;
  Ref<IPlaylistItem> container;
  if (multiTrack) {
    auto multi = CreateObject<TMultiTrackContainerPlaylistItem>(fInstance);
    multi->GetPlaylist()->AddPlaylist(selection, 0, true, 0, 0, 0, nullptr);
    container = multi;
  } else {
    container = CreateContainerFromPlaylist(fInstance, selection, true);
  }
  fPlaybackControl->Insert(GetLowestIndex(selection), container);
  if (!ConfirmYesNo(Tr("Container has been created. Delete original items?"), true)) return;
  // Items inside a container are not found in the playlist and stay.
  TUpdateScope update(*Control());
  for (int i = 0; i < selection->GetCount(); ++i) fPlaybackControl->Remove(selection->GetItem(i));
}

void TPlaybackTreeView::CreateHookContainer() {
  Ref<IPlaylist> selection = GetSelection();
  if (selection->GetCount() < 1) return;
  IInstanceServices* services = ServicesOf(fInstance);
  fPlaybackControl->Insert(GetLowestIndex(selection), services->GetFactory()->CreateHookContainer(selection));
}

Ref<IPlaylist> TPlaybackTreeView::HookItemsOfSelection() {
  Ref<IPlaylist> hooks = GuiServices(fInstance)->GetFactory()->CreatePlaylist();
  Ref<IPlaylist> selection = GetSelection();
  for (int i = 0; i < selection->GetCount(); ++i) hooks->Add(CreateHookItem(fInstance, selection->GetItem(i)));
  return hooks;
}

void TPlaybackTreeView::SetSelectionState(TPlaylistItemState state, bool all) {
  Ref<TPlaybackControl> control = Control();
  if (!control) return;
  Ref<IPlaylist> items = all ? Ref<IPlaylist>(control) : GetSelection();
  // One update bracket: the engine and the other views see one change.
  TUpdateScope update(*control);
  std::vector<Ref<IPlaylistItem>> targets;
  for (int i = 0; i < items->GetCount(); ++i) targets.push_back(items->GetItem(i));
  for (const Ref<IPlaylistItem>& item : targets) control->SetItemState(item, state);
}

void TPlaybackTreeView::InsertPlaylistFile() {
  int index = -1;
  Ref<IBaseList> target;
  // Fixed before the dialog opens.
  if (!GetCurrentInsertionPoint(target, index)) return;
  Ref<IPlaylist> loaded = GuiServices(fInstance)->GetFactory()->CreatePlaylist();
  if (LoadPlaylistFile(fInstance, loaded, Tr("Insert playlist"), nullptr, nullptr, nullptr, true, this))
    target->InsertList(index, loaded, true);
}

void TPlaybackTreeView::AppendPlaylistFile() {
  Ref<IPlaylist> loaded = GuiServices(fInstance)->GetFactory()->CreatePlaylist();
  if (LoadPlaylistFile(fInstance, loaded, Tr("Append playlist"), nullptr, nullptr, nullptr, true, this))
    fPlaybackControl->Append(loaded, true);
}

void TPlaybackTreeView::SavePlaylistFile() {
  QString file;
  TPlaylistSaveEntry entry;
  if (SavePlaylistDialog(fInstance, Tr("Save playlist"), file, entry, this)) fPlaybackControl->SaveToFile(file);
}

// --- text commands ---------------------------------------------------------------------------

void TPlaybackTreeView::FocusOnly(TPlaylistNode* node) {
  const QModelIndex index = model_->IndexOf(node);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index, QAbstractItemView::EnsureVisible);
}

void TPlaybackTreeView::CursorUp() {
  TPlaylistNode* node = FocusedNode();
  TPlaylistNode* root = model_->Root();
  TPlaylistNode* target = nullptr;
  if (node) {
    const int row = node->Row();
    if (row > 0)
      target = node->Parent->Children[row - 1].get();
    else if (node->Parent != root)
      target = node->Parent;
    else
      target = node;
  } else if (!root->Children.empty()) {
    target = root->Children.back().get();
  }
  if (target) FocusOnly(target);
}

void TPlaybackTreeView::CursorDown() {
  setFocus();
  TPlaylistNode* node = FocusedNode();
  TPlaylistNode* root = model_->Root();
  TPlaylistNode* target = nullptr;
  if (node) {
    const int row = node->Row();
    if (row + 1 < int(node->Parent->Children.size())) {
      target = node->Parent->Children[row + 1].get();
    } else if (node->Parent != root) {
      TPlaylistNode* parent = node->Parent;
      const int parentRow = parent->Row();
      if (parentRow + 1 < int(parent->Parent->Children.size()))
        target = parent->Parent->Children[parentRow + 1].get();
    }
    if (!target) target = node;
  } else if (!root->Children.empty()) {
    target = root->Children.front().get();
  }
  if (target) FocusOnly(target);
}

bool TPlaybackTreeView::OptionCommand(bool gui, const QString& name, const QString& onOff) {
  auto apply = [&](auto& set, auto member) {
    if (onOff == QLatin1String("ON"))
      set.Include(member);
    else if (onOff == QLatin1String("OFF"))
      set.Exclude(member);
    else
      set.Contains(member) ? set.Exclude(member) : set.Include(member);
  };
  const QString upper = name.toUpper();
  if (gui) {
    for (int i = 0; i < TEnum<TPlaylistGUIOption>::Count(); ++i) {
      const auto member = TPlaylistGUIOption(i);
      if (TEnum<TPlaylistGUIOption>::ToKey(member).toUpper() != upper) continue;
      TPlaylistGUIOptions value = fOptions;
      apply(value, member);
      SetOptions(value);
      ApplyOptions();
      return true;
    }
    return false;
  }
  for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i) {
    const auto member = TProgressBarOption(i);
    if (TEnum<TProgressBarOption>::ToKey(member).toUpper() != upper) continue;
    apply(fProgressBarOptions, member);
    ApplyOptions();
    return true;
  }
  return false;
}

bool TPlaybackTreeView::ExecuteCommand(const QString& text) {
  if (!fPlaybackControl) return false;
  Ref<TPlaybackControl> control = Control();
  if (!control) return false;
  const QString number = QString::number(control->GetIndex() + 1);
  const QString playlist = QStringLiteral("^PLAYLIST ") + number + QLatin1Char(' ');
  const QString player = QStringLiteral("^PLAYER ") + number + QLatin1Char('-');
  const TVeloraFeatures features = FeaturesOf(fInstance);
  TVeloraRegExpr re;
  re.SetInputString(text);
  auto matches = [&](const QString& prefix, const char* suffix) {
    return re.Matches(prefix + QLatin1String(suffix));
  };
  const Ref<IPlaylistItem> focused = FocusedItem();
  auto selectionNotEmpty = [this] { return GetSelection()->GetCount() > 0; };
  auto focusedDialogArgs = [&](bool& endMon) { return MetadataAndEndMon(focused, endMon); };

  if (matches(playlist, "MOVE DOWN$") && focused) {
    const int i = fPlaybackControl->IndexOf(focused);
    if (i >= 0 && i < fPlaybackControl->GetCount() - 1) fPlaybackControl->Move(i, i + 1);
    return true;
  }
  if (matches(playlist, "MOVE UP$") && focused) {
    const int i = fPlaybackControl->IndexOf(focused);
    if (i > 0) fPlaybackControl->Move(i, i - 1);
    return true;
  }
  if (matches(playlist, "CURSOR UP$")) return CursorUp(), true;
  if (matches(playlist, "CURSOR DOWN$")) return CursorDown(), true;
  if (matches(playlist, "EDIT$") && focused) {
    if (OnEditItem) OnEditItem(this);
    return true;
  }
  if (matches(playlist, "DELETE$") && focused) return DeleteSelectedItems(), true;
  if (matches(playlist, "MARKASPLAYED$")) return SetSelectionState(pisSkipped, false), true;
  if (matches(playlist, "RECYCLE$")) return SetSelectionState(pisNormal, false), true;
  if (matches(playlist, "RECYCLE ALL$")) return SetSelectionState(pisNormal, true), true;
  if (matches(playlist, "SKIPTOHERE$")) {
    if (selectionNotEmpty()) control->SkipTo(GetSelection()->GetItem(0));
    return true;
  }
  if (matches(playlist, "RECYCLEFROMHERE$")) {
    if (selectionNotEmpty()) control->RecycleFrom(GetSelection()->GetItem(0));
    return true;
  }
  if (matches(playlist, "LOAD$")) {
    LoadPlaylistFileWithProgress(fInstance, fPlaybackControl, Tr("Load Playlist"), nullptr, nullptr, true, this);
    return true;
  }
  if (matches(playlist, "INSERT$")) return InsertPlaylistFile(), true;
  if (matches(playlist, "APPEND$")) return AppendPlaylistFile(), true;
  if (matches(playlist, "SAVE$")) return SavePlaylistFile(), true;
  const bool pfl = features.Contains(vfExtraPFL) && focused;
  if (matches(playlist, "EXTRAPFL ON$") && pfl) {
    bool endMon = false;
    Ref<IPlaylistItemMetadata> metadata = focusedDialogArgs(endMon);
    ShowEditPlaylistItem(this, fInstance, focused, endMon, metadata);
    return true;
  }
  if (matches(playlist, "EXTRAPFL OFF$") && pfl) return CloseEditPlaylistItem(focused), true;
  if (matches(playlist, "EXTRAPFL ON/OFF$") && pfl) {
    bool endMon = false;
    Ref<IPlaylistItemMetadata> metadata = focusedDialogArgs(endMon);
    ToggleEditPlaylistItem(this, fInstance, focused, endMon, metadata);
    return true;
  }
  if (matches(playlist, "GUIOPTION\\s+(.*)\\s+(ON|OFF|ON/OFF)$"))
    return OptionCommand(true, re.Match(1), re.Match(2)), true;
  if (matches(playlist, "PROGRESSBAR\\s+(.*)\\s+(ON|OFF|ON/OFF)$"))
    return OptionCommand(false, re.Match(1), re.Match(2)), true;
  if (matches(player, "(\\d) LOAD")) {
    const int d = re.Match(1).toInt();
    if (d >= 1 && d <= control->GetPlayerCount() && focused) {
      control->GetPlayer(d - 1)->Open(focused, FocusedMetadata(), nullptr);
      return true;
    }
  }
  if (matches(playlist, "MIXEDITOR SELECTION$")) return MixEditorSelection(), true;
  if (matches(playlist, "MIXEDITOR PREVIOUS$")) return MixEditorFocused(false), true;
  if (matches(playlist, "MIXEDITOR NEXT$")) return MixEditorFocused(true), true;
  return false;
}

}  // namespace velora
