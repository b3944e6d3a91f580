/*
 * Builds and runs the cartwall window: a toolbar, a row of page tabs and one page form for the
 * active page. The cartwall control holds the pages and modes; clicks and menu entries call it,
 * and HandleMessage then redraws the window from the control's state, so the widgets are a view
 * and not the source. UpdatePageForm is the central refresh: it swaps the page form when the
 * active page differs, then runs UpdateTabs, UpdateCurrentItem and UpdateToolbar. The skin, menus
 * and toolbar have to exist before the first refresh, which is why BuildControls ends with it.
 */
#include "playout_ui/cartwall/cartwall_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QHideEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "application/builtin_kinds.h"
#include "application/factory.h"
#include "application/file_filters.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "editors/browsers/playlist_drop_target.h"
#include "editors/core_gui_script_plugin.h"
#include "editors/waveform/waveform_display.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "application/remote_controller.h"
#include "gui/button_skin.h"
#include "gui/button_toolbar_controller.h"
#include "gui/clipboard.h"
#include "gui/graphic_button.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/ui_startup_values.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "playout/cartwall_page.h"
#include "playout_ui/cartwall/cartwall_page_view.h"
#include "playout_ui/cartwall/cartwall_skin.h"
#include "playout_ui/cartwall/page_properties_dialog.h"

namespace velora {

namespace {

constexpr TColor kOnAirButtonColor = RGBToColor(231, 76, 60);
constexpr TColor kPFLButtonColor = RGBToColor(241, 196, 15);
// Every option but the two toolbar buttons, which the window reads once at creation.
constexpr uint32_t kMenuOptionsFilter = 0x7FFE7;

// The circle is 9 wide and starts at 3.5, so its centre falls on 8, the middle of the 16 pixel
// pixmap. The transparent fill comes first because a new pixmap holds undefined pixels.
QIcon DotIcon(const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(color.darker(140));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
  return QIcon(pixmap);
}

// Reads under the object's lock for one block.
class TReadBlock {
 public:
  // An object that does not implement IUpdateObject gives a null fObject, and the block then runs
  // without a lock.
  explicit TReadBlock(const Ref<IInterface>& object) : fObject(std::dynamic_pointer_cast<IUpdateObject>(object)) {
    if (fObject) fObject->BeginRead();
  }
  ~TReadBlock() {
    if (fObject) fObject->EndRead();
  }
  // A copy would call EndRead a second time for a single BeginRead.
  TReadBlock(const TReadBlock&) = delete;
  TReadBlock& operator=(const TReadBlock&) = delete;

 private:
  // Holding a reference keeps the object alive until the destructor has ended the read.
  Ref<IUpdateObject> fObject;
};

// Builds one attribute entry per toolbar button, indexed by the enum value. The size comes from
// ctbNext, so a button added after it in the enum would have no entry here until this bound is
// changed.
std::vector<TToolbarButtonAttributes> ToolbarMembers() {
  std::vector<TToolbarButtonAttributes> members(size_t(ctbNext) + 1);
  for (int i = 0; i <= ctbNext; ++i)
    members[size_t(i)].Caption = Translate(TEnum<TCartwallToolbarButton>::ToCaption(TCartwallToolbarButton(i)));
  members[ctbMenu].MarginRight = 4;
  members[ctbFavorites].MarginRight = 4;
  members[ctbClosePage].MarginRight = 4;
  members[ctbDesignMode].MarginRight = 4;
  members[ctbColor].NoImage = true;
  members[ctbColor].MarginRight = 4;
  members[ctbWaveform].PanelOnly = true;
  members[ctbWaveform].NoImage = true;
  members[ctbWaveform].Fill = true;
  members[ctbWaveform].MarginRight = 4;
  for (TCartwallToolbarButton right : {ctbOnAir, ctbPFL, ctbNext}) members[right].Side = TToolbarSide::Right;
  members[ctbOnAir].Width = 100;
  members[ctbOnAir].NoImage = true;
  members[ctbOnAir].ShowCaption = true;
  members[ctbPFL].Width = 100;
  members[ctbPFL].NoImage = true;
  members[ctbPFL].ShowCaption = true;
  members[ctbPFL].MarginRight = 4;
  members[ctbNext].Width = 80;
  return members;
}

}  // namespace

const TClassInfo& TCartwallForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{0D4B7E2A-95C1-4F68-A3E7-2B1C9D6F4A83}"))});
  return info;
}

// The control must not be null: BuildControls reads its options and pages before the constructor
// returns.
TCartwallForm::TCartwallForm(QWidget* owner, Ref<IInstanceData> instance, bool ownWindow,
                             Ref<ICartwallControl> control)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fStandalone(ownWindow),
      fCartwallControl(std::move(control)) {
  setObjectName(QStringLiteral("CartwallForm"));
  setWindowTitle(Tr("Cartwall"));
  // A window of its own stays a window of its own even though the main form owns the object.
  if (fStandalone) setWindowFlags(Qt::Window);
  BuildControls();
}

namespace {
// Does nothing when the instance or its dispatcher is null.
void BroadcastVisibility(const Ref<IInstanceData>& instance, const QString& type) {
  if (IMessageDispatcher* dispatcher = instance ? instance->GetMessageDispatcher() : nullptr)
    dispatcher->BroadcastMessage(NewMessage(0, type, {}));
}
}  // namespace

void TCartwallForm::showEvent(QShowEvent* event) {
  TBaseInstanceForm::showEvent(event);
  // Spontaneous events come from the window system, such as a minimised window being restored.
  // Only shows made by the program are announced, and hideEvent follows the same rule.
  if (!event->spontaneous()) BroadcastVisibility(Instance(), MSG_CARTWALL_SHOW);
}

void TCartwallForm::hideEvent(QHideEvent* event) {
  TBaseInstanceForm::hideEvent(event);
  if (!event->spontaneous()) BroadcastVisibility(Instance(), MSG_CARTWALL_HIDE);
}

TCartwallForm::~TCartwallForm() {
  // Ends exactly the observations that BuildControls began. Without a message queue at creation
  // fObserving was not set there, so the queue is not touched here.
  if (fObserving) {
    MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fCartwallControl));
    if (IInstanceServices* services = GuiServices(Instance()))
      MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
  }
  // The children are deleted by hand while the members still exist. Left to the QWidget
  // destructor, they would go only after fSkin and the current player reference were destroyed.
  // The waveform display sits in a toolbar panel, so it is deleted before the toolbar is reset.
  delete fDropTarget;
  fDropTarget = nullptr;
  delete fPageForm;
  fPageForm = nullptr;
  delete fWaveformDisplay;
  fWaveformDisplay = nullptr;
  fToolbar.reset();
}

void TCartwallForm::BuildControls() {
  // The skin is needed early: the background colour, the row height and the page form further down
  // all read it.
  fSkin = std::make_unique<TCartwallSkin>(Instance());
  fSkin->LoadSkin(Instance());

  auto* layout = new QVBoxLayout(this);
  // The toolbar's fixed buttons do not set the window's minimum: a narrow window cuts them off.
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlToolbar = new QWidget(this);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  pnlToolbar->setFixedHeight(40 + 6);
  pnlToolbar->setContentsMargins(3, 3, 3, 3);
  auto* toolbarHolder = new QVBoxLayout(pnlToolbar);
  toolbarHolder->setContentsMargins(3, 3, 3, 3);
  auto* buttonRow = new QWidget(pnlToolbar);
  buttonRow->setObjectName(QStringLiteral("pnlToolbarButtons"));
  toolbarHolder->addWidget(buttonRow);
  layout->addWidget(pnlToolbar);
  pnlTabs = new QWidget(this);
  pnlTabs->setObjectName(QStringLiteral("pnlTabs"));
  pnlTabs->setFixedHeight(30);
  auto* tabsLayout = new QHBoxLayout(pnlTabs);
  tabsLayout->setContentsMargins(0, 0, 0, 0);
  tabsLayout->setSpacing(2);
  stPages = new QTabBar(pnlTabs);
  stPages->setObjectName(QStringLiteral("stPages"));
  stPages->setTabsClosable(true);
  stPages->setMovable(true);
  stPages->setExpanding(false);
  stPages->setDrawBase(false);
  btnAddPage = new QToolButton(pnlTabs);
  btnAddPage->setObjectName(QStringLiteral("btnAddPage"));
  btnAddPage->setText(QStringLiteral("+"));
  btnAddPage->setToolTip(Tr("New Page"));
  tabsLayout->addWidget(stPages);
  tabsLayout->addWidget(btnAddPage);
  tabsLayout->addStretch(1);
  layout->addWidget(pnlTabs);
  pnlPage = new QWidget(this);
  pnlPage->setObjectName(QStringLiteral("pnlPage"));
  layout->addWidget(pnlPage, 1);
  // The scroll bar and the page form share pnlPage, which has no layout. PlacePageForm sets the
  // geometry of both by hand.
  sbPage = new QScrollBar(Qt::Vertical, pnlPage);
  sbPage->setObjectName(QStringLiteral("sbPage"));
  sbPage->hide();
  // Scrolling moves the page form itself, so each new value places it again.
  connect(sbPage, &QScrollBar::valueChanged, this, [this] { PlacePageForm(); });

  const TToolbarAttributes toolbar{.ImagePrefix = QStringLiteral("cartwall"),
                                   .ImageSize = 22,
                                   .DefaultWidth = 40,
                                   .FontSize = 16,
                                   .FullWidth = false,
                                   .Captions = false};
  fToolbar = std::make_unique<TALButtonToolbarController>(buttonRow, TEnum<TCartwallToolbarButton>::Info(), toolbar,
                                                          ToolbarMembers());
  fToolbar->OnClick = [this](int member, Qt::KeyboardModifiers) { ToolbarButtonClick(member); };
  // The ON button stays red in its disabled active state too, because UpdateToolbar disables it
  // while showing it active in oamVT. Giving the inactive hover state the plain inactive colour
  // keeps the pointer from making a button that is off look lit.
  TALButtonSkin& on = fToolbar->GetSkin(ctbOnAir);
  for (TButtonState state : {bsActive, bsActiveHover, bsDisabledActive}) on.SetColor(state, kOnAirButtonColor);
  on.SetColor(bsInactiveHover, on.GetColor(bsInactive));
  on.GetFont(bsActive).Color = RGBToColor(255, 255, 255);
  on.GetFont(bsActiveHover).Color = RGBToColor(255, 255, 255);
  TALButtonSkin& pfl = fToolbar->GetSkin(ctbPFL);
  for (TButtonState state : {bsActive, bsActiveHover}) pfl.SetColor(state, kPFLButtonColor);
  pfl.SetColor(bsInactiveHover, pfl.GetColor(bsInactive));
  // The menus must be created before the SetPopupMenu calls below, which pass their pointers to
  // the toolbar.
  BuildMenus();
  fToolbar->SetPopupMenu(ctbMenu, poPopup);
  fToolbar->SetPopupMenu(ctbFavorites, poFavorites);
  fToolbar->SetPopupMenu(ctbOpenPage, mnuOpen);
  fToolbar->SetPopupMenu(ctbSavePage, mnuSave);

  const TCartwallOptions options = fCartwallControl->GetOptions();
  fToolbar->SetVisible(ctbOnAir, options.Contains(coOnAirButton));
  fToolbar->SetVisible(ctbPFL, options.Contains(coPFLButton));

  IConfiguration& config = GuiConfig(Instance());
  const QString skin = SkinCategory();
  // Keeps what the configuration asks for, apart from what is visible now: resizeEvent may hide
  // the toolbar in a low window and needs this value to know whether to bring it back.
  fToolbarWanted = config.ReadOnOff(skin, kCartwallSettingsSection, QStringLiteral("ToolbarVisible"), true);
  pnlToolbar->setVisible(fToolbarWanted);
  TFontSpec tabFont{QStringLiteral("Tahoma"), 10, 0, clBlack};
  config.ReadFont(skin, kCartwallSettingsSection, QStringLiteral("Tab"), tabFont);
  stPages->setFont(FontSpecToQFont(tabFont));
  // ResizeVertically reads the point size back from this property, so the name must match there.
  stPages->setProperty("fontPoints", tabFont.Size);
  fToolbar->LoadSkin(config, skin, {QStringLiteral("CartwallToolbar")});

  fWaveformOptions = TEnumSet<TWaveformOptions>::FromConfig(config, ccGUI, kCartwallSettingsSection, kDefaultWaveformOptions,
                                                            QStringLiteral("Waveform"));
  QWidget* wavePanel = fToolbar->GetButtonPanel(ctbWaveform);
  fWaveformDisplay = new TWaveformDisplay(wavePanel, Instance());
  fWaveformDisplay->setObjectName(QStringLiteral("WaveformDisplay"));
  wavePanel->layout()->addWidget(fWaveformDisplay);
  fWaveformDisplay->SetOptions(fWaveformOptions);
  // The display asks for the position through this callback, so it follows fCurrentPlayerControl
  // without being told of a change. With no player, no source control or a source that is not
  // cueable, the position is 0.
  fWaveformDisplay->OnGetPosition = [this]() -> TTimeValue {
    if (!fCurrentPlayerControl) return 0;
    Ref<ISourceControl> control = fCurrentPlayerControl->GetCurrentSourceControl();
    return control && control->IsCueable() ? control->GetPosition() : 0;
  };
  fToolbar->SetVisible(ctbWaveform, fWaveformOptions.Contains(woVisible));

  QPalette background = palette();
  background.setColor(QPalette::Window, TCartwallSkin::Paint(fSkin->Colors[ccWindowBackground]));
  setPalette(background);
  setAutoFillBackground(true);

  // Each entry of the section is a file or a folder; AddFavorites turns a folder into its page
  // files. The button is hidden below when nothing results.
  if (Ref<IStrings> lines = config.ReadSectionItems(ccGUI, QStringLiteral("Cartwall Favorites"))) {
    QStringList list;
    for (int i = 0; i < lines->GetCount(); ++i) list << lines->GetItem(i);
    AddFavorites(list);
  }
  fToolbar->SetVisible(ctbFavorites, !fFavorites.isEmpty());

  // Rebuilding the tabs also changes the current index. Without the fDontUpdate test, UpdateTabs
  // would send those passing indexes to the control and switch the active page.
  connect(stPages, &QTabBar::currentChanged, this, [this](int index) {
    if (!fDontUpdate && index >= 0) fCartwallControl->SetActivePageIndex(index);
  });
  connect(stPages, &QTabBar::tabCloseRequested, this, [this](int index) { ClosePage(index); });
  connect(stPages, &QTabBar::tabMoved, this, [this](int from, int to) {
    if (!fDontUpdate) fCartwallControl->MovePage(from, to);
  });
  connect(btnAddPage, &QToolButton::clicked, this, [this] { NewPageClick(); });

  // Observing starts after the widgets are built, since HandleMessage updates them. The flag
  // records that the destructor has something to end.
  if (MessageQueue()) {
    MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fCartwallControl));
    if (IInstanceServices* services = GuiServices(Instance()))
      MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
    fObserving = true;
  }
  // First fill from the control's present state, as messages report only later changes.
  UpdatePageForm();
  UpdateToolbar();
}

void TCartwallForm::BuildMenus() {
  poPopup = new QMenu(this);
  poPopup->setObjectName(QStringLiteral("poPopup"));
  QAction* openFiles = poPopup->addAction(Tr("Open audio files..."));
  openFiles->setObjectName(QStringLiteral("miOpenAudioFiles"));
  connect(openFiles, &QAction::triggered, this, [this] { OpenAudioFiles(); });
  poPopup->addSeparator();
  miRenamePage = poPopup->addAction(Tr("Rename Page"));
  miRenamePage->setObjectName(QStringLiteral("miRenamePage"));
  connect(miRenamePage, &QAction::triggered, this, [this] { RenamePage(); });
  miPageSettings = poPopup->addAction(Tr("Page Settings..."));
  miPageSettings->setObjectName(QStringLiteral("miPageSettings"));
  connect(miPageSettings, &QAction::triggered, this, [this] { PageSettings(); });
  poPopup->addSeparator();
  miNumbering = poPopup->addMenu(Tr("Numbering"));
  miNumbering->setObjectName(QStringLiteral("miNumbering"));
  miOptions = poPopup->addMenu(Tr("Options"));
  miOptions->setObjectName(QStringLiteral("miOptions"));
  // The pointer position is taken as the menu opens, because it will have moved over the menu and
  // the file dialog by the time OpenAudioFiles needs a place to drop the files. The submenus are
  // rebuilt at the same moment so that their checks match the control.
  connect(poPopup, &QMenu::aboutToShow, this, [this] {
    fLastMouseScreenPos = QCursor::pos();
    PreparePopupMenu();
  });

  poFavorites = new QMenu(this);
  poFavorites->setObjectName(QStringLiteral("poFavorites"));

  mnuOpen = new QMenu(this);
  mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
  QAction* openPage = mnuOpen->addAction(Tr("Open Page..."));
  openPage->setObjectName(QStringLiteral("miOpenPage"));
  connect(openPage, &QAction::triggered, this, [this] {
    const QStringList files =
        RunFileDialog(QStringLiteral("odOpenPage"), Tr("Open Page"),
                      Tr("All supported files|*.vcp;*.vrc|Cartwall Page|*.vcp|Cart Set|*.vrc|All Files|*.*"), false,
                      ChangeToDefaultDirectory(Instance(), ddCartwallPages), {}, {}, false);
    if (files.isEmpty()) return;
    RememberDefaultDirectory(Instance(), ddCartwallPages, files.first());
    OpenPage(files.first());
  });
  mnuOpen->addSeparator();
  QAction* loadPreset = mnuOpen->addAction(Tr("Load Preset..."));
  loadPreset->setObjectName(QStringLiteral("miLoadPreset"));
  connect(loadPreset, &QAction::triggered, this, [this] {
    // The questions about modified pages come before the file dialog, and one refusal drops the
    // load with the pages still in place.
    if (!SaveConfirmation()) return;
    const QStringList files = RunFileDialog(QStringLiteral("odLoadPreset"), Tr("Load Preset..."),
                                            Tr("Cartwall Preset (*.vcpx)|*.vcpx|All Files|*.*"), false,
                                            ChangeToDefaultDirectory(Instance(), ddCartwallPresets), {},
                                            QStringLiteral("vcpx"), false);
    if (files.isEmpty()) return;
    RememberDefaultDirectory(Instance(), ddCartwallPresets, files.first());
    fCartwallControl->LoadPageListFromFile(files.first());
  });
  QAction* loadDefault = mnuOpen->addAction(Tr("Load Default Preset"));
  loadDefault->setObjectName(QStringLiteral("miLoadDefaultPreset"));
  connect(loadDefault, &QAction::triggered, this, [this] {
    if (SaveConfirmation()) LoadDefaultPreset();
  });

  mnuSave = new QMenu(this);
  mnuSave->setObjectName(QStringLiteral("mnuSave"));
  miSavePage = mnuSave->addAction(Tr("Save Page..."));
  miSavePage->setObjectName(QStringLiteral("miSavePage"));
  connect(miSavePage, &QAction::triggered, this, [this] {
    // The page is fetched when the entry is clicked, not when the menu is built, so it is the one
    // active at that time.
    if (Ref<ICartwallPageControl> page = fCartwallControl->GetActivePage()) SavePage(page);
  });
  mnuSave->addSeparator();
  QAction* savePreset = mnuSave->addAction(Tr("Save Preset..."));
  savePreset->setObjectName(QStringLiteral("miSavePreset"));
  connect(savePreset, &QAction::triggered, this, [this] {
    if (!SaveConfirmation()) return;
    const QStringList files = RunFileDialog(QStringLiteral("sdSavePreset"), Tr("Save Preset..."),
                                            Tr("Cartwall Preset (*.vcpx)|*.vcpx|All Files|*.*"), true,
                                            ChangeToDefaultDirectory(Instance(), ddCartwallPresets), {},
                                            QStringLiteral("vcpx"), false);
    if (files.isEmpty()) return;
    RememberDefaultDirectory(Instance(), ddCartwallPresets, files.first());
    fCartwallControl->SavePageListToFile(files.first());
  });
  QAction* saveDefault = mnuSave->addAction(Tr("Save Default Preset"));
  saveDefault->setObjectName(QStringLiteral("miSaveDefaultPreset"));
  connect(saveDefault, &QAction::triggered, this, [this] {
    if (!SaveConfirmation()) return;
    // Writes to the same file that LoadDefaultPreset reads; both build the path with ConfigFile
    // and must keep the same name.
    if (ConfirmYesNo(Tr("Save current cartwall pages as default preset?"), true))
      fCartwallControl->SavePageListToFile(ConfigFile(QStringLiteral("default.vcpx")));
  });
}

// Without services the folder is empty, and the name then resolves against the current directory.
QString TCartwallForm::ConfigFile(const QString& name) const {
  IInstanceServices* services = GuiServices(Instance());
  const QString folder = services ? services->GetConfigFolder() : QString();
  return QDir(folder).filePath(name);
}

// Shared by the open and save commands. Returns an empty list on cancel, so callers test for that
// before they call first(). The multiple flag counts only when opening; a save dialog takes one
// name, which need not exist yet.
QStringList TCartwallForm::RunFileDialog(const QString& name, const QString& title, const QString& filter, bool save,
                                         const QString& directory, const QString& proposed,
                                         const QString& defaultSuffix, bool multiple) {
  QFileDialog dialog(this, title, directory);
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(NameFiltersOf(filter));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void TCartwallForm::FirstShow() {
  // Both drop callbacks end in ItemsDropped. They differ in the test before it: OnCanDrop accepts
  // any playlist, while OnCanDropSource looks at the dragging object first.
  fDropTarget = new TPlaylistDropTarget(Instance(), this);
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>&, bool& accept) { accept = true; };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { ItemsDropped(items); };
  // Rows from the program's own lists make a page only while the wall has none.
  fDropTarget->OnCanDropSource = [this](QObject* source) {
    // A source that is not a serializable list drag source casts to null and is refused. So is one
    // that carries no playlist data.
    auto* dragSource = dynamic_cast<ISerializableListDragSource*>(source);
    return dragSource && dragSource->HasDragData(QString::fromLatin1(IPlaylist::IID)) &&
           !fCartwallControl->GetActivePage();
  };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) { ItemsDropped(items); };
}

// ---- pages ------------------------------------------------------------------------------------

void TCartwallForm::UpdatePageForm() {
  Ref<ICartwallPageControl> active = fCartwallControl->GetActivePage();
  // The form is kept in two cases: it already shows the active page, or there is neither a form
  // nor an active page. A form with no active page left is deleted, and an active page without a
  // form gets one.
  const bool same = fPageForm ? active && SameCart(fPageForm->PageControl(), active) : !active;
  if (!same) {
    delete fPageForm;
    fPageForm = nullptr;
    if (active) {
      fPageForm = new TCartwallPageForm(pnlPage, Instance(), fCartwallControl, active, *fSkin);
      // Design mode belongs to the window, so a new form takes it over and switching pages does
      // not end it.
      fPageForm->SetDesignMode(fDesignMode);
      // The form asks the window to toggle instead of changing itself, which keeps the toolbar
      // button and the form in step.
      fPageForm->OnToggleDesignMode = [this] { SetDesignMode(!fDesignMode); };
      fPageForm->OnSelectionChange = [this] { UpdateToolbar(); };
      // Dropped items that are not page items are ignored here.
      fPageForm->OnCartwallPageItemDropped = [this](const Ref<IPlaylistItem>& item) {
        if (auto page = std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item)) OpenPage(page->GetFilename());
      };
      // Placed before it is shown, so that it does not appear first at a default size.
      PlacePageForm();
      fPageForm->show();
    }
  }
  // These run even when the form was kept, since the caption, modified mark or active items of the
  // same page may have changed.
  UpdateTabs();
  UpdateToolbar();
}

void TCartwallForm::PlacePageForm() {
  // Squeezed carts overlap their number, title and time: a page too low for readable rows (an
  // embedded wall on a low screen) keeps them readable and scrolls instead.
  const int row = ReadableCartRowHeight();
  // The grid height is raised to at least 1, so an empty grid still counts as one row. With 5 rows
  // of 82 pixels, 410 are needed; a panel 300 high then scrolls over a range of 0 to 110.
  const int needed = std::max(1, fCartwallControl->GetGridHeight()) * row;
  const QRect room = pnlPage->rect();
  // A panel with no height yet has not been laid out and does not count as too low.
  const bool scroll = fPageForm && room.height() > 0 && room.height() < needed;
  const int bar = scroll ? sbPage->sizeHint().width() : 0;
  {
    // Changing the range or the value can emit valueChanged, which is connected to this very
    // method. Blocking the signal prevents a nested call halfway through.
    const QSignalBlocker quiet(sbPage);
    if (scroll) {
      sbPage->setRange(0, needed - room.height());
      sbPage->setPageStep(room.height());
      sbPage->setSingleStep(row);
      sbPage->setGeometry(room.width() - bar, 0, bar, room.height());
      // The page form is created after the scroll bar and would otherwise lie on top of it.
      sbPage->raise();
    } else {
      // Back to the top, so that a later return to scrolling does not start at an old offset.
      sbPage->setValue(0);
    }
  }
  sbPage->setVisible(scroll);
  // The value is read after setRange has clamped it. In the example of 410 needed and 300
  // available, the value 110 puts the form's top at -110 and its bottom at 300, level with the
  // panel's edge.
  if (fPageForm)
    fPageForm->setGeometry(scroll ? QRect(0, -sbPage->value(), room.width() - bar, needed) : room);
}

// Adds up the number, title and time lines, each with 8 pixels of space, then a fixed 2 and the
// padding above and below. Font heights may be negative, hence std::abs. Heights of 16, 20 and 16
// with a padding of 2 give 24 + 28 + 24 + 2 + 4 = 82.
int TCartwallForm::ReadableCartRowHeight() const {
  int lines = 0;
  for (TCartwallFont font : {cfIndex, cfTitle, cfTime}) lines += std::abs(FontSpecHeight(fSkin->Fonts[font])) + 8;
  return lines + 2 + 2 * fCartwallControl->GetPadding();
}

// Goes by the wanted toolbar and not the visible one, so the result does not change when
// resizeEvent hides panels. With the toolbar it is 46 + 30 = 76, without it 30.
int TCartwallForm::ToolbarAndTabsHeight() const {
  return (fToolbarWanted ? pnlToolbar->height() : 0) + pnlTabs->height();
}

// Gives up panels as the window gets lower so that one cart row keeps its room. The toolbar goes
// first, below 76 pixels plus kLeastCartRowHeight; the tabs go below 30 plus that height.
void TCartwallForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  const int tabs = pnlTabs->height();
  const int toolbar = pnlToolbar->height();
  pnlTabs->setVisible(height() >= tabs + kLeastCartRowHeight);
  pnlToolbar->setVisible(fToolbarWanted && height() >= toolbar + tabs + kLeastCartRowHeight);
  // Applies the new panel sizes at once. PlacePageForm reads the rectangle of pnlPage, which would
  // otherwise still be the old one.
  layout()->activate();
  PlacePageForm();
}

void TCartwallForm::UpdateTabs() {
  // Created on the first call and shared after that. They cannot be globals, since a pixmap needs
  // the application object to exist.
  static const QIcon green = DotIcon(QColor(0, 170, 0));
  static const QIcon red = DotIcon(QColor(220, 0, 0));
  // Stays set until the tabs are rebuilt and the current one is chosen, so that the tab bar's
  // handlers do not write back to the control.
  fDontUpdate = true;
  {
    Ref<ICartwallPageControlList> pages = fCartwallControl->GetPages();
    TReadBlock lock(fCartwallControl);
    while (stPages->count() > 0) stPages->removeTab(stPages->count() - 1);
    for (int i = 0; i < pages->GetCount(); ++i) {
      Ref<ICartwallPageControl> page = pages->GetItem(i);
      QString text = page->GetCaption();
      // A page without a caption shows its file name less the last extension: news.am.vcp becomes
      // news.am. With neither, it is shown as untitled and gets no star, even when modified.
      if (text.isEmpty() && !page->GetFilename().isEmpty()) text = QFileInfo(page->GetFilename()).completeBaseName();
      if (text.isEmpty())
        text = Tr("(Untitled)");
      else if (page->GetModified())
        text.prepend(QLatin1Char('*'));
      // Red marks a page with active items, the same condition under which ClosePage refuses to
      // close it.
      stPages->addTab(page->GetActiveItemCount() > 0 ? red : green, text);
    }
    stPages->setCurrentIndex(fCartwallControl->GetActivePageIndex());
  }
  fDontUpdate = false;
  // Called after the read block has ended, as it takes a read lock of its own on the page list.
  UpdateCurrentItem();
}

// Finds the item the waveform shows. It looks through all pages and not just the active one, so a
// cart playing on a page in the background can be the current item. Pages whose current item is
// not audio are skipped.
void TCartwallForm::UpdateCurrentItem() {
  Ref<IAudioCartwallItem> candidate;
  Ref<ICartPlayerControl> player;
  {
    Ref<ICartwallPageControlList> pages = fCartwallControl->GetPages();
    TReadBlock lock(pages);
    int64_t candidateTick = 0;
    Ref<ICartwallPageControl> candidatePage;
    for (int i = 0; i < pages->GetCount(); ++i) {
      Ref<ICartwallPageControl> page = pages->GetItem(i);
      Ref<ICartwallItem> item;
      int64_t tick = 0;
      page->GetCurrentItemEx(item, tick);
      auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(item);
      if (!audio) continue;
      // Equal ticks go to the later page.
      if (!candidate || tick >= candidateTick) {
        candidate = audio;
        candidateTick = tick;
        candidatePage = page;
      }
    }
    // The player has to come from the page that owns the item, so that page is remembered along
    // with the candidate.
    if (candidatePage) player = candidatePage->GetPlayerControlOfItem(candidate);
  }
  // Compared before fCurrentItem is overwritten. SetItem runs only for a different cart, while the
  // repaint below always runs because the position may have moved.
  const bool changed = !SameCart(candidate, fCurrentItem);
  fCurrentItem = candidate;
  fCurrentPlayerControl = player;
  if (changed) fWaveformDisplay->SetItem(fCurrentItem ? fCurrentItem->GetPlaylistItem() : nullptr);
  fWaveformDisplay->update();
}

void TCartwallForm::UpdateToolbar() {
  // In oamVT the ON button is lit with the caption VT, and both mode buttons are disabled, so the
  // mode cannot be left from this toolbar.
  const TCartwallOnAirMode mode = fCartwallControl->GetOnAirMode();
  fToolbar->SetActive(ctbOnAir, mode == oamOnAir || mode == oamVT);
  fToolbar->SetActive(ctbPFL, mode == oamPFL);
  if (TALGraphicButton* on = fToolbar->GetButton(ctbOnAir))
    on->SetCaption(mode == oamVT ? QStringLiteral("VT") : QStringLiteral("ON"));
  fToolbar->SetEnabled(ctbOnAir, mode != oamVT);
  fToolbar->SetEnabled(ctbPFL, mode != oamVT);
  Ref<ICartwallPageControl> page = fCartwallControl->GetActivePage();
  // Matches the test in ClosePage, which still checks again because the tabs have close buttons of
  // their own.
  fToolbar->SetEnabled(ctbClosePage, page && page->GetActiveItemCount() == 0);
  TCartwallItemInfo* selected = fPageForm ? fPageForm->SelectedItemInfo() : nullptr;
  fToolbar->SetVisible(ctbColor, fDesignMode);
  fToolbar->SetEnabled(ctbColor, selected != nullptr);
  // Next needs an active page, a mode of oamOnAir or oamPFL, and a current or following item in
  // the page's sequence.
  fToolbar->SetEnabled(ctbNext, page && (mode == oamOnAir || mode == oamPFL) &&
                                    (page->GetCurrentInSequence() || page->GetNextInSequence()));
  miSavePage->setEnabled(page != nullptr);
  // The colour button previews the selected cart. If nothing is selected, or the cart is not
  // audio, it keeps its last colour.
  if (selected)
    if (auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(selected->Item())) {
      TColor color = audio->GetPlaylistItem() ? audio->GetPlaylistItem()->GetColor() : kColorNone;
      // An item without a colour of its own shows the skin's default: the button face in fixed
      // mode, otherwise the on air colour.
      if (color == kColorNone) color = fSkin->ColorMode == cmFixed ? clBtnFace : fSkin->DynamicColors[oamOnAir];
      TALButtonSkin& skin = fToolbar->GetSkin(ctbColor);
      // All four states get the same colour, so that hovering or pressing does not hide the
      // preview.
      for (TButtonState state : {bsInactive, bsActive, bsInactiveHover, bsActiveHover}) skin.SetColor(state, color);
      if (TALGraphicButton* button = fToolbar->GetButton(ctbColor)) button->update();
    }
}

// Both the toolbar button and the page form toggle design mode through here. The closing
// UpdateToolbar shows or hides the colour button, which is visible only in this mode.
void TCartwallForm::SetDesignMode(bool value) {
  fDesignMode = value;
  fToolbar->SetActive(ctbDesignMode, value);
  if (fPageForm) fPageForm->SetDesignMode(value);
  UpdateToolbar();
}

// Buttons that only open a menu, such as ctbOpenPage and ctbSavePage, have no case here; their
// menus were attached in BuildControls.
void TCartwallForm::ToolbarButtonClick(int member) {
  const TCartwallOnAirMode mode = fCartwallControl->GetOnAirMode();
  switch (TCartwallToolbarButton(member)) {
    case ctbNewPage:
      NewPageClick();
      break;
    case ctbClosePage:
      if (stPages->currentIndex() >= 0) ClosePage(stPages->currentIndex());
      break;
    case ctbDesignMode:
      SetDesignMode(!fDesignMode);
      break;
    case ctbColor: {
      TCartwallItemInfo* selected = fPageForm ? fPageForm->SelectedItemInfo() : nullptr;
      auto audio = selected ? std::dynamic_pointer_cast<IAudioCartwallItem>(selected->Item()) : nullptr;
      Ref<IPlaylistItem> item = audio ? audio->GetPlaylistItem() : nullptr;
      if (!item) break;
      TColor color = item->GetColor();
      if (color == kColorNone && fSkin->ColorMode == cmDynamic) color = fSkin->DynamicColors[oamOnAir];
      // An item without a colour starts the dialog from the on air colour in dynamic mode. In
      // fixed mode it starts from an invalid QColor, meaning no preset choice.
      QColor chosen = color != kColorNone ? TCartwallSkin::Paint(color) : QColor();
      if (SelectColorOnScreen(this, chosen, QStringLiteral("cdColor"))) {
        item->SetColor(FromQColor(chosen));
        UpdateToolbar();
      }
      break;
    }
    case ctbOnAir:
      // ON turns oamOffAir or oamPFL into oamOnAir, and oamOnAir back into oamOffAir. PFL below
      // mirrors this, so the two modes switch directly into each other. In oamVT neither button
      // does anything.
      if (mode == oamOffAir || mode == oamPFL)
        fCartwallControl->SetOnAirMode(oamOnAir);
      else if (mode == oamOnAir)
        fCartwallControl->SetOnAirMode(oamOffAir);
      break;
    case ctbPFL:
      if (mode == oamPFL)
        fCartwallControl->SetOnAirMode(oamOffAir);
      else if (mode == oamOnAir || mode == oamOffAir)
        fCartwallControl->SetOnAirMode(oamPFL);
      break;
    case ctbNext:
      if (Ref<ICartwallPageControl> page = fCartwallControl->GetActivePage()) page->StartNext();
      break;
    default:
      break;
  }
}

void TCartwallForm::NewPageClick() { fCartwallControl->AddPage(true); }

// A file that is already open is brought to the front instead of being loaded twice. File names
// are compared as plain text, so another spelling of the same path counts as another page.
void TCartwallForm::OpenPage(const QString& filename) {
  {
    Ref<ICartwallPageControlList> pages = fCartwallControl->GetPages();
    int found = -1;
    {
      // The lock covers only the search and is released before the active page is changed.
      TReadBlock lock(fCartwallControl);
      for (int i = 0; i < pages->GetCount() && found < 0; ++i)
        if (pages->GetItem(i)->GetFilename() == filename) found = i;
    }
    if (found >= 0) {
      fCartwallControl->SetActivePageIndex(found);
      return;
    }
  }
  fCartwallControl->AddPage(true)->LoadFromFile(filename);
}

// Asks for a name every time, proposing the page's file or else its caption. Returns false only
// when the dialog is cancelled, which ConfirmSavePage passes on to stop a close or a preset
// command.
bool TCartwallForm::SavePage(const Ref<ICartwallPageControl>& page) {
  QString proposed = page->GetFilename();
  if (proposed.isEmpty()) proposed = page->GetCaption();
  const QStringList files =
      RunFileDialog(QStringLiteral("sdSavePage"), Tr("Save Cartwall Page"), Tr("Cartwall Page|*.vcp|All Files|*.*"),
                    true, ChangeToDefaultDirectory(Instance(), ddCartwallPages), proposed, QStringLiteral("vcp"), false);
  if (files.isEmpty()) return false;
  RememberDefaultDirectory(Instance(), ddCartwallPages, files.first());
  page->SaveToFile(files.first());
  return true;
}

bool TCartwallForm::ClosePage(int index) {
  Ref<ICartwallPageControlList> pages = fCartwallControl->GetPages();
  if (index < 0 || index >= pages->GetCount()) return false;
  // Checked before any question is asked, so the user is not asked to save a page that cannot be
  // closed anyway.
  if (pages->GetItem(index)->GetActiveItemCount() > 0) return false;
  if (!ConfirmSavePage(index, true)) return false;
  fCartwallControl->DeletePage(index);
  return true;
}

// Returns true when the caller may go on. Without coSaveConfirmation it asks nothing at all, not
// even the close question. With it, a modified page gets the save question alone; the close
// question is for unmodified pages that hold items, and only when closing.
bool TCartwallForm::ConfirmSavePage(int index, bool closing) {
  const TCartwallOptions options = fCartwallControl->GetOptions();
  if (!options.Contains(coSaveConfirmation)) return true;
  Ref<ICartwallPageControl> page = fCartwallControl->GetPages()->GetItem(index);
  if (page->GetModified()) {
    const QString file = page->GetFilename();
    const QString question = file.isEmpty() ? Tr("Cartwall page has been modified. Save it?")
                                            : Tr("Save changes to %s?").replace(QStringLiteral("%s"), file);
    switch (ConfirmYesNoCancel(question)) {
      case TDialogButton::Yes:
        return SavePage(page);
      case TDialogButton::No:
        return true;
      // Cancel, or any other way out of the dialog, stops the caller.
      default:
        return false;
    }
  }
  if (closing && page->GetItems()->GetCount() > 0 && options.Contains(coPageCloseConfirmation))
    return ConfirmYesNo(Tr("Close page?"), false);
  return true;
}

// Stops at the first page the user refuses. Pages saved before that stay saved.
bool TCartwallForm::SaveConfirmation() {
  for (int i = 0; i < fCartwallControl->GetPages()->GetCount(); ++i)
    if (!ConfirmSavePage(i, false)) return false;
  return true;
}

// Without a default file the present pages stay as they are. Nothing is asked here, so the menu
// entry calls SaveConfirmation first.
void TCartwallForm::LoadDefaultPreset() {
  const QString file = ConfigFile(QStringLiteral("default.vcpx"));
  if (QFileInfo::exists(file)) fCartwallControl->LoadPageListFromFile(file);
}

// With 4 rows and a tab font of 10 points this gives 96 * 4 + 63 + 10 = 457.
void TCartwallForm::ResizeVertically() {
  setFixedHeight(96 * fCartwallControl->GetGridHeight() + 63 + stPages->property("fontPoints").toInt());
}

// A folder is replaced by its files, first the *.vcp and then the *.vrc ones, each group sorted by
// name. The recursion ends there, because only files are listed and subfolders are left out.
void TCartwallForm::AddFavorites(const QStringList& lines) {
  for (const QString& line : lines) {
    if (!line.isEmpty() && QFileInfo(line).isDir()) {
      const QDir folder(line);
      for (const char* pattern : {"*.vcp", "*.vrc"}) {
        QStringList files;
        for (const QString& name : folder.entryList({QLatin1String(pattern)}, QDir::Files, QDir::Name))
          files << folder.filePath(name);
        AddFavorites(files);
      }
      continue;
    }
    fFavorites << line;
    QAction* entry = poFavorites->addAction(QFileInfo(line).completeBaseName());
    // The action stores its index in fFavorites, which was appended to just above, so the list
    // must not be reordered or shortened while the menu exists.
    entry->setData(int(fFavorites.size() - 1));
    connect(entry, &QAction::triggered, this, [this, entry] { OpenPage(fFavorites.value(entry->data().toInt())); });
  }
}

void TCartwallForm::PreparePopupMenu() {
  miRenamePage->setVisible(fPageForm != nullptr);
  miPageSettings->setVisible(fPageForm != nullptr);
  // Rebuilt at each opening; clear() deletes the old entries, so no pointer to them may be kept.
  miNumbering->clear();
  auto* group = new QActionGroup(miNumbering);
  const TCartwallNumbering numbering = fCartwallControl->GetNumbering();
  for (int i = 0; i < TEnum<TCartwallNumbering>::Count(); ++i) {
    QAction* entry = miNumbering->addAction(Translate(TEnum<TCartwallNumbering>::ToCaption(TCartwallNumbering(i))));
    entry->setCheckable(true);
    // The group is exclusive, as is Qt's default, so exactly one numbering is checked.
    entry->setActionGroup(group);
    entry->setChecked(i == int(numbering));
    connect(entry, &QAction::triggered, this, [this, i] { fCartwallControl->SetNumbering(TCartwallNumbering(i)); });
  }
  miOptions->clear();
  const TCartwallOptions options = fCartwallControl->GetOptions();
  for (int i = 0; i < TEnum<TCartwallOption>::Count(); ++i) {
    // Bits 3 and 4 of the filter are clear: for i = 3, 0x7FFE7 & 8 is 0 and the option is skipped.
    // Bit 18 is the highest one set, so an option numbered 19 or more would need a wider filter to
    // appear.
    if ((kMenuOptionsFilter & (1u << i)) == 0) continue;
    QAction* entry = miOptions->addAction(Translate(TEnum<TCartwallOption>::ToCaption(TCartwallOption(i))));
    entry->setCheckable(true);
    entry->setChecked(options.Contains(TCartwallOption(i)));
    // The option number is stored because the skipped options make it differ from the menu
    // position: the fourth entry stands for option 5.
    entry->setData(i);
    connect(entry, &QAction::triggered, this, [this] {
      // The submenu's checks are the whole set: the two toolbar options it leaves out go off.
      TCartwallOptions chosen;
      // Qt flips a checkable action before it emits triggered, so the clicked entry already has
      // its new state here.
      for (QAction* each : miOptions->actions())
        if (each->isChecked()) chosen.Include(TCartwallOption(each->data().toInt()));
      fCartwallControl->SetOptions(chosen);
    });
  }
}

void TCartwallForm::RenamePage() {
  Ref<ICartwallPageControl> page = fCartwallControl->GetActivePage();
  if (!page) return;
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("RenamePageDialog"));
  dialog.setWindowTitle(Tr("Rename Page"));
  dialog.setLabelText(Tr("Page title"));
  // The page is held by reference while the dialog runs, so the new title goes to the page that
  // was active when it opened. An empty title is accepted, and the tab then falls back to the file
  // name.
  dialog.setTextValue(page->GetCaption());
  if (dialog.exec() == QDialog::Accepted) page->SetCaption(dialog.textValue());
}

void TCartwallForm::PageSettings() {
  Ref<ICartwallPageControl> page = fCartwallControl->GetActivePage();
  if (!page) return;
  TEditCartwallPageForm dialog(this, Instance(), page);
  dialog.ShowModal();
}

// Turns the chosen files into a playlist and hands it on like a drop. With a page form the items
// go to the place where the popup menu was opened; without one, ItemsDropped makes a page for
// them.
void TCartwallForm::OpenAudioFiles() {
  const QStringList files = RunFileDialog(QStringLiteral("odInsertFiles"), Tr("Insert Files"),
                                          GetAudioFileFilter(Instance()), false,
                                          ChangeToDefaultDirectory(Instance(), ddInsertFiles), {}, {}, true);
  if (files.isEmpty()) return;
  RememberDefaultDirectory(Instance(), ddInsertFiles, files.first());
  Ref<IPlaylist> playlist = FactoryOf(Instance()).CreatePlaylist();
  Ref<IStrings> names = FactoryOf(Instance()).CreateStrings();
  for (const QString& file : files) names->Add(file);
  playlist->InsertFiles(0, names, kAllFileImportTasks);
  if (fPageForm)
    fPageForm->AudioItemsDroppedAt(fLastMouseScreenPos, playlist);
  else
    ItemsDropped(playlist);
}

// Splits a drop in two: page items are opened as pages, and the rest goes together onto one new
// page. One page item and two audio items thus open that page and then add a second page with the
// two carts. A drop of page items alone adds no empty page.
void TCartwallForm::ItemsDropped(const Ref<IPlaylist>& items) {
  if (!items) return;
  Ref<IPlaylist> rest = FactoryOf(Instance()).CreatePlaylist();
  for (int i = 0; i < items->GetCount(); ++i) {
    Ref<IPlaylistItem> item = items->GetItem(i);
    if (auto page = std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item))
      OpenPage(page->GetFilename());
    else
      rest->Add(item);
  }
  if (rest->GetCount() == 0) return;
  fCartwallControl->AddPage(true);
  // Called directly instead of waiting for a message, because the next line needs the form of the
  // page just added.
  UpdatePageForm();
  if (fPageForm) fPageForm->AudioItemsDropped(rest);
}

// ---- messages ---------------------------------------------------------------------------------

void TCartwallForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == MSG_CARTWALLPAGE_CHANGE || type == MSG_CARTWALLCONTROL_PAGECHANGE) {
    // Several messages may arrive for one change. That is harmless, since each refresh reads the
    // control's present state and keeps the form if the page is the same.
    UpdatePageForm();
    UpdateToolbar();
    UpdateTabs();
  } else if (type == MSG_CARTWALLCONTROL_PAGELISTCHANGE) {
    UpdatePageForm();
  } else if (type == MSG_CARTWALLCONTROL_CHANGE) {
    UpdatePageForm();
    UpdateToolbar();
    UpdateCurrentItem();
  } else if (type == QLatin1String("EXECUTE") && message->GetDataCount() > 0) {
    // Commands are compared exactly, including case, and unknown ones are ignored. Showing or
    // hiding the window this way passes through showEvent or hideEvent, so it is also broadcast.
    const QString command = message->GetData(0).toString();
    if (command == QLatin1String("CARTWALL SHOW"))
      show();
    else if (command == QLatin1String("CARTWALL HIDE"))
      hide();
    else if (command == QLatin1String("CARTWALL SHOW/HIDE"))
      setVisible(!isVisible());
  }
}

}  // namespace velora
