/*
 * Builds and runs the playout main window: toolbar, menus, status bar, and the windows for
 * playlists, players, cart wall, browser and tools. The constructor makes the fixed controls;
 * FormCreate must follow before the first show, because it reads the configuration, creates the
 * child windows and starts observing messages. The first show event runs FormShow, which loads the
 * default playlists, places the windows and starts the services and the clock. From then on user
 * actions, broadcast messages and the clock tick drive the form. FormDestroy takes everything down
 * again in a fixed order, at most once.
 */
#include "playout_ui/main/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "application/crash_report.h"
#include "application/database.h"
#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/actions/adjust_time_form.h"
#include "editors/item/edit_container_pages.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/actions/event_scheduler.h"
#include "editors/tools/helper_window.h"
#include "editors/item/mix_editor_form.h"
#include "editors/vt/vt_module.h"
#include "framework/enum_types.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/control_panel.h"
#include "gui/database_window.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "gui/sign_in_forms.h"
#include "gui/system_log_viewer.h"
#include "gui/tool_window.h"
#include "gui/ui_startup_values.h"
#include "model/standard_action_kinds.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/main/option_keys.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "playout_ui/players/player_form.h"
#include "playout_ui/playlist/progress_panel.h"
#include "playout_ui/main/tools_window.h"
#include "playout_ui/program/update_check.h"

namespace velora {

namespace {

// One section name serves several purposes: the window's options, its skin colour, its monitor
// number, its full caption and its stored position are all read under it. Changing the text would
// detach existing configurations from all of them.
const QString kMainWindowSection = QStringLiteral("MainWindow");
const QString kCartwallSection = QStringLiteral("Cartwall");

}  // namespace

// ---- status bar ------------------------------------------------------------------------------

TMainStatusBar::TMainStatusBar(QWidget* parent) : QStatusBar(parent) {
  // Without the size grip the whole width belongs to the painted panels. The least height follows
  // the font, so a font 16 pixels high gives a bar of at least 24.
  setObjectName(QStringLiteral("sbStatus"));
  setSizeGripEnabled(false);
  setMinimumHeight(fontMetrics().height() + 8);
}

// An unchanged text returns before the repaint. The clock tick sets the time ten times a second,
// so most calls with a format that shows whole seconds cost nothing more than the comparison.
void TMainStatusBar::SetPanelText(int index, const QString& text) {
  if (texts_[index] == text) return;
  texts_[index] = text;
  update();
}

// A negative width becomes 0. FormResize relies on this, since it subtracts a fixed 170 from the
// bar's width and a narrower bar would otherwise give the first panel a negative size.
void TMainStatusBar::SetPanelWidth(int index, int width) {
  widths_[index] = std::max(0, width);
  update();
}

// Each border pixel belongs to the panel on its left. With widths 830, 70 and 80, x = 830 is panel
// 0, 831 to 900 is panel 1, and everything beyond is panel 2, including the free strip to the
// right of the clock.
int TMainStatusBar::PanelAt(QPoint point) const {
  if (point.x() > widths_[0] + widths_[1]) return 2;
  if (point.x() > widths_[0]) return 1;
  return 0;
}

// Paints the panels entirely by itself and does not call the base class, so a text given to
// QStatusBar::showMessage would not appear here; texts have to go through SetPanelText.
void TMainStatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  int x = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    const QRect panel(x, 0, widths_[i], height());
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect draws its right and bottom lines one pixel outside the given size, so the rectangle
    // is made smaller by one. A panel 70 wide at x = 830 then has its frame on the pixels 830 to
    // 899, and the next panel starts at 900 without overlap.
    painter.drawRect(panel.adjusted(0, 1, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    // The first panel's text runs from the left; the on-air state and the clock are centred.
    painter.drawText(panel.adjusted(4, 0, -4, 0),
                     Qt::AlignVCenter | (i == 0 ? Qt::AlignLeft : Qt::AlignHCenter), texts_[i]);
    x += widths_[i];
  }
}

void TMainStatusBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnPanelDoubleClick) OnPanelDoubleClick(PanelAt(event->position().toPoint()));
}

// ---- creation --------------------------------------------------------------------------------

TMainForm::TMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : QMainWindow(iParent), fInstance(std::move(iInstance)) {
  // Only the controls that need no configuration are made here. FormCreate is separate because it
  // calls the virtual Place methods, and during this constructor a call to them would not reach
  // the overrides of a derived form such as TAutoMainForm.
  setObjectName(QStringLiteral("MainForm"));
  CreateComponents();
}

// The shutdown normally belongs to an explicit FormDestroy call; here it is the fallback for a
// form deleted without one, and it does nothing when it has already run.
TMainForm::~TMainForm() { FormDestroy(); }

// Gives null when the instance does not implement IInstanceData, since the cast goes across
// interfaces.
Ref<IInstanceData> TMainForm::InstanceData() const {
  return std::dynamic_pointer_cast<IInstanceData>(fInstance);
}

IConfiguration& TMainForm::Config() const { return GuiConfig(InstanceData()); }

// Adds a button at the end of the toolbar, so the order of the calls is the order on screen. The
// toolbar's layout must exist already. The caption is set after the default action because
// setDefaultAction copies the action's own text into the button.
QToolButton* TMainForm::AddToolButton(const QString& iName, const QString& iCaption,
                                      QAction* iAction) {
  auto* button = new QToolButton(tbMain);
  button->setObjectName(iName);
  if (iAction) {
    button->setDefaultAction(iAction);
    // A lone tool button does not follow its action's visibility as a toolbar's would.
    connect(iAction, &QAction::changed, button,
            [button, iAction] { button->setVisible(iAction->isVisible()); });
  }
  button->setText(iCaption);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setMinimumSize(60, 29);
  tbMain->layout()->addWidget(button);
  return button;
}

void TMainForm::CreateComponents() {
  // Its designed size where the screen has room; on a small or high-density screen the free area,
  // so that the player row and the status bar are never off the screen.
  FitToScreen(this, QSize(1126, 681));
  // Each action is also added to the form itself. That registers its shortcut with the window, so
  // that Shift+Delete works although its action sits in no menu of the menu bar kind.
  auto action = [this](const char* name, const QString& caption) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    addAction(a);
    return a;
  };
  acDeleteItem = action("acDeleteItem", Tr("Delete"));
  acDeleteItem->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  acProperties = action("acProperties", Tr("Edit"));
  acCartWall = action("acCartWall", Tr("Cartwall"));
  acCartWall->setCheckable(true);
  acInsertFiles = action("acInsertFiles", Tr("File(s)..."));
  acRunScript = action("acRunScript", Tr("Run Script..."));
  acInsertPlaylist = action("acInsertPlaylist", Tr("Playlist..."));
  acInsertContainer = action("acInsertContainer", Tr("Files as Container..."));
  acControlPanel = action("acControlPanel", Tr("Control Panel"));
  acControlPanel->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
  // The application-wide context makes Ctrl+Alt+X work while another window of the program is
  // active, such as a separate browser or cart wall; the default context would limit it to this
  // window.
  acControlPanel->setShortcutContext(Qt::ApplicationShortcut);
  acEvents = action("acEvents", Tr("Events"));
  // The placeholder stays in the caption until FormCreate puts the product name in.
  acAbout = action("acAbout", Tr("About %s..."));
  acLockControlPanel = action("acLockControlPanel", Tr("Lock Control Panel"));
  acDatabase = action("acDatabase", Tr("Database"));
  acMixEditor = action("acMixEditor", Tr("Mix Editor"));
  acMixEditor->setCheckable(true);
  acBugReport = action("acBugReport", Tr("Generate Bug Report"));
  acVoiceTracking = action("acVoiceTracking", Tr("VT"));
  acBrowser = action("acBrowser", Tr("Browser"));
  acBrowser->setCheckable(true);
  acSystemLog = action("acSystemLog", Tr("System Log"));
  acInsertRemoteFile = action("acInsertRemoteFile", Tr("File on HTTP/FTP server..."));
  acTools = action("acTools", Tr("Tools"));
  acUpdateCheck = action("acUpdateCheck", Tr("Check for Update"));

  connect(acControlPanel, &QAction::triggered, this,
          [this] { ShowControlPanel(kControlPanelLastPage); });
  // Locking needs no password, only leaving the lock does (ShowControlPanel). UpdateActions then
  // hides this entry, which is shown only while a password is set and the panel is open for use.
  connect(acLockControlPanel, &QAction::triggered, this, [this] {
    fControlPanelLocked = true;
    UpdateActions();
  });
  connect(acSystemLog, &QAction::triggered, this, [this] { ShowSystemLog(); });
  // The requests run on a worker; the dialog opens once they are done.
  connect(acUpdateCheck, &QAction::triggered, this, [this] { StartUpdateCheck(this, InstanceData()); });
  connect(acProperties, &QAction::triggered, this, [this] { EditFocusedItem(); });
  connect(acDeleteItem, &QAction::triggered, this, [this] {
    if (fLastFocusedTreeView) fLastFocusedTreeView->DeleteSelectedItems();
  });
  connect(acInsertFiles, &QAction::triggered, this, [this] { InsertFiles(); });
  connect(acRunScript, &QAction::triggered, this, [this] { RunScriptFromDialog(); });
  connect(acInsertPlaylist, &QAction::triggered, this, [this] { InsertPlaylist(); });
  connect(acInsertContainer, &QAction::triggered, this, [this] { InsertFilesAsContainer(); });
  connect(acInsertRemoteFile, &QAction::triggered, this, [this] { InsertRemoteFile(); });
  connect(acBugReport, &QAction::triggered, this, [this] { GenerateBugReport(); });
  connect(acTools, &QAction::triggered, this, [this] {
    if (!fToolsForm) return;
    fToolsForm->show();
    fToolsForm->raise();
    fToolsForm->activateWindow();
  });
  connect(acEvents, &QAction::triggered, this,
          [this] { ShowEventScheduler(this, InstanceData()); });
  // Toggles the mix editor. An empty selection counts as no selection. The first use creates the
  // editor with whatever is selected, even nothing; when a hidden editor comes back, it keeps its
  // old contents unless there is a selection to replace them.
  connect(acMixEditor, &QAction::triggered, this, [this] {
    Ref<IPlaylist> selection = fLastFocusedTreeView ? fLastFocusedTreeView->GetSelection() : nullptr;
    if (selection && selection->GetCount() == 0) selection = nullptr;
    if (!fMixEditor) {
      ShowMixEditor(selection, false);
    } else if (fMixEditor->isVisible()) {
      fMixEditor->hide();
    } else {
      fMixEditor->show();
      if (selection) fMixEditor->SetPlaylist(selection);
    }
    UpdateActions();
  });
  connect(acVoiceTracking, &QAction::triggered, this, [this] { VoiceTracking(); });
  connect(acBrowser, &QAction::triggered, this, [this] {
    if (fBrowserShowHideControl)
      fBrowserShowHideControl->setVisible(!fBrowserShowHideControl->isVisible());
    UpdateActions();
  });
  // A cart wall in its own window is brought to the front and not hidden from here; an embedded
  // one is toggled. The closing UpdateActions matters because a checkable action flips its own
  // mark on every click: with an own window the click would leave the button checked, and
  // UpdateActions clears it.
  connect(acCartWall, &QAction::triggered, this, [this] {
    if (!fCartWallForm) return;
    if (fCartWallWindow) {
      fCartWallForm->show();
      fCartWallForm->raise();
    } else {
      fCartWallForm->setVisible(!fCartWallForm->isVisible());
    }
    UpdateActions();
  });

  auto menu = [this](const char* name) {
    auto* m = new QMenu(this);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  mnuNew = menu("mnuNew");
  mnuOpen = menu("mnuOpen");
  // This separator must be the first entry: BuildPlaylistMenus takes the first action of the menu
  // as its anchor and inserts the playlist entries in front of it, so that the script entry stays
  // at the end.
  mnuOpen->addSeparator();
  mnuOpen->addAction(acRunScript);
  mnuSave = menu("mnuSave");
  mnuInsert = menu("mnuInsert");
  mnuInsert->addAction(acInsertFiles);
  mnuInsert->addAction(acInsertRemoteFile);
  mnuInsert->addAction(acInsertPlaylist);
  mnuInsert->addAction(acInsertContainer);
  mnuInsert->addSeparator();
  mnuActions = menu("mnuActions");
  mnuAbout = menu("mnuAbout");
  mnuAbout->addAction(acControlPanel);
  mnuAbout->addAction(acLockControlPanel);
  mnuAbout->addAction(acSystemLog);
  mnuAbout->addAction(acBugReport);
  mnuAbout->addSeparator();
  // The second of two separators in a row serves as the anchor for the helper windows, whose
  // entries CreateHelperWindows inserts before it. Without helpers the two stand next to each
  // other, and QMenu by default shows adjacent separators as one.
  miHelpers = mnuAbout->addSeparator();
  miHelpers->setObjectName(QStringLiteral("miHelpers"));
  mnuAbout->addAction(acUpdateCheck);
  mnuAbout->addSeparator();
  mnuAbout->addAction(acAbout);
  mnuDatabases = menu("mnuDatabases");

  tbMain = new QWidget(this);
  tbMain->setObjectName(QStringLiteral("tbMain"));
  auto* bar = new QHBoxLayout(tbMain);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  auto separator = [this](const char* name) {
    auto* line = new QFrame(tbMain);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    tbMain->layout()->addWidget(line);
    return line;
  };
  tbNew = AddToolButton(QStringLiteral("tbNew"), Tr("New"));
  tbOpen = AddToolButton(QStringLiteral("tbOpen"), Tr("Open"));
  tbOpen->setMenu(mnuOpen);
  tbOpen->setPopupMode(QToolButton::InstantPopup);
  tbSave = AddToolButton(QStringLiteral("tbSave"), Tr("Save"));
  tbSave->setMenu(mnuSave);
  tbSave->setPopupMode(QToolButton::InstantPopup);
  tbSeparator0 = separator("tbSeparator0");
  tbInsert = AddToolButton(QStringLiteral("tbInsert"), Tr("Insert"));
  // The button itself inserts files; its arrow opens the menu.
  connect(tbInsert, &QToolButton::clicked, acInsertFiles, &QAction::trigger);
  tbInsert->setMenu(mnuInsert);
  tbInsert->setPopupMode(QToolButton::MenuButtonPopup);
  tbProperties = AddToolButton(QStringLiteral("tbProperties"), Tr("Edit"), acProperties);
  tbDelete = AddToolButton(QStringLiteral("tbDelete"), Tr("Delete"), acDeleteItem);
  tbSeparator1 = separator("tbSeparator1");
  tbEvents = AddToolButton(QStringLiteral("tbEvents"), Tr("Events"), acEvents);
  tbActions = AddToolButton(QStringLiteral("tbActions"), Tr("Actions"));
  tbActions->setMenu(mnuActions);
  tbActions->setPopupMode(QToolButton::InstantPopup);
  tbCartwall = AddToolButton(QStringLiteral("tbCartwall"), Tr("Cartwall"), acCartWall);
  tbMixEditor = AddToolButton(QStringLiteral("tbMixEditor"), Tr("Mix Editor"), acMixEditor);
  tbVoiceTracking = AddToolButton(QStringLiteral("tbVoiceTracking"), Tr("VT"), acVoiceTracking);
  tbBrowser = AddToolButton(QStringLiteral("tbBrowser"), Tr("Browser"), acBrowser);
  tbDatabase = AddToolButton(QStringLiteral("tbDatabase"), Tr("Database"), acDatabase);
  tbSeparator2 = separator("tbSeparator2");
  tbTools = AddToolButton(QStringLiteral("tbTools"), Tr("Tools"), acTools);
  tbSeparator3 = separator("tbSeparator3");
  tbAbout = AddToolButton(QStringLiteral("tbAbout"), Tr("About"));
  tbAbout->setMenu(mnuAbout);
  tbAbout->setPopupMode(QToolButton::InstantPopup);
  bar->addStretch();

  sbStatus = new TMainStatusBar(this);
  setStatusBar(sbStatus);
  sbStatus->OnPanelDoubleClick = [this](int panel) { StatusDoubleClick(panel); };

  // The timer is only prepared here. FormShow starts it, because its handler works with windows
  // that FormCreate makes.
  tiClock = new QTimer(this);
  tiClock->setObjectName(QStringLiteral("tiClock"));
  tiClock->setInterval(100);
  connect(tiClock, &QTimer::timeout, this, [this] { ClockTick(); });
}

// Fills the form from the configuration and the instance. The order counts: child windows first,
// then the visibility of the buttons, which depends on them, then the toolbar skin, which can only
// hide more, then the menus, and at the end the observation of messages.
void TMainForm::FormCreate() {
  const Ref<IInstanceData> instance = InstanceData();
  IInstanceServices* services = GuiServices(instance);
  IConfiguration& config = Config();

  // The product name in a menu: "&" doubled so that it shows instead of marking an accelerator.
  tbAbout->setText(GetEditionName());
  QString product = GetProductName();
  product.replace(QLatin1Char('&'), QStringLiteral("&&"));
  acAbout->setText(FillS(Tr("About %s..."), {product}));

  fMessageQueue = std::make_unique<TVCLMessageQueue>(*instance->GetMessageDispatcher(),
                                                     QStringLiteral("TMainForm"));
  fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); },
                             {});
  fToolWindows = CreateObject<TToolWindowList>(instance);
  fFirstShow = true;

  fOptions = ReadOptionKeys(config, ccGUI, kMainWindowSection, kDefaultMainFormOptions);
  fConfigPassword =
      config.ReadPassword(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Config"), {});
  // With a configured password the control panel starts locked; without one it is open and the
  // lock entry stays hidden.
  fControlPanelLocked = !fConfigPassword.isEmpty();
  fClockFormat = config.ReadStringSafe(ccGUI, QStringLiteral("General"),
                                       QStringLiteral("ClockFormat"), QStringLiteral("tt"));
  fLogCategories =
      ReadOptionKeys(config, ccGUI, QStringLiteral("LogStatusbar"), kDefaultStatusBarLogCategories);

  // The list keeps one entry per playlist, null where the control is of another class. The index
  // therefore stays the playlist's index, and such a playlist simply gets no player panels.
  // Controls with 2, 3 and 2 players give a player count of 7.
  const int playlists = fInstance->GetPlaybackControlCount();
  fPlayerCount = 0;
  auto playout = std::dynamic_pointer_cast<TPlayoutInstance>(fInstance);
  std::vector<Ref<TPlaybackControl>> controls;
  for (int i = 0; i < playlists; ++i) {
    controls.push_back(
        std::dynamic_pointer_cast<TPlaybackControl>(fInstance->GetPlaybackControl(i)));
    if (controls.back()) fPlayerCount += controls.back()->GetPlayerCount();
  }

  const TColor background =
      config.ReadColor(SkinCategory(), kMainWindowSection, QStringLiteral("Color"),
                       FromQColor(palette().window().color()));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(background));
  setPalette(colours);

  // The Actions menu: the operator's own actions, separators where the list has dummies.
  if (Ref<IActionList> actions = LoadStandardActionList(instance, salMenu)) {
    for (int i = 0; i < actions->GetCount(); ++i) {
      Ref<IAction> item = actions->GetItem(i);
      if (std::dynamic_pointer_cast<IDummyAction>(item)) {
        mnuActions->addSeparator();
        continue;
      }
      const QString title = item->GetTitle().isEmpty() ? item->GetCaption() : item->GetTitle();
      QAction* entry = mnuActions->addAction(title);
      // The handler holds its own reference to the action, so the action lives as long as its menu
      // entry, even after the list it came from is gone. The menu shows the title, or the caption
      // where there is none; the questions asked here use the caption.
      connect(entry, &QAction::triggered, this, [this, item] {
        if (item->GetOptions().Contains(aoConfirmationDialog) &&
            !ConfirmYesNo(FillS(Tr("Run action \"%s\"?"), {item->GetCaption()}), true))
          return;
        try {
          item->ExecuteAsync(0, 0);
        } catch (const std::exception& error) {
          QMessageBox::critical(
              this, GetProductName(),
              FillS(Tr("Error executing action: %s"), {QString::fromUtf8(error.what())}));
        }
      });
    }
  }

  // One playlist window per playlist, its player panels right after it.
  fPlayer.resize(playlists);
  for (int i = 0; i < playlists; ++i) {
    auto* form = new TPlaybackForm(nullptr, instance, fInstance->GetPlaybackControl(i));
    // The form enters the list before PlacePlaylistForm, which receives nothing but the index and
    // has to find the form through it. The same holds for the players and PlacePlayerForm below.
    fPlaybackForm.push_back(form);
    // The view is noted as the last focused one first, because EditFocusedItem takes its item from
    // there and the request may come from a view that did not have the focus before.
    form->TreeView()->OnEditItem = [this](TPlaybackTreeView* view) {
      fLastFocusedTreeView = view;
      EditFocusedItem();
    };
    form->TreeView()->OnFocused = [this](TPlaybackTreeView* view) { fLastFocusedTreeView = view; };
    form->OnMixEditor = [this](QObject*, Ref<IPlaylist> items, bool zoom) { ShowMixEditor(items, zoom); };
    PlacePlaylistForm(i);
    form->show();
    const int players = controls[i] ? controls[i]->GetPlayerCount() : 0;
    for (int p = 0; p < players; ++p) {
      auto* player = new TOrdinaryPlayerForm(nullptr, instance, fInstance->GetPlaybackControl(i),
                                             controls[i]->GetPlayer(p));
      fPlayer[i].push_back(player);
      PlacePlayerForm(i, p);
      player->show();
    }
  }

  // A cart wall exists only when the instance is a TPlayoutInstance and has a control for it.
  // Otherwise fCartWallForm is not created, which is why its users in this form test the pointer
  // first.
  if (Ref<ICartwallControl> cartwall = playout ? playout->GetCartwallControl() : nullptr) {
    fCartWallWindow = config.ReadOnOff(ccGUI, kCartwallSection, QStringLiteral("OwnWindow"), false);
    fCartWallForm = new TCartwallForm(this, instance, fCartWallWindow, cartwall);
    fCartwallWindowOptions =
        ReadOptionKeys(config, ccGUI, kCartwallSection, kDefaultCartwallWindowOptions);
    if (fCartWallWindow) {
      // Always on top: the window stays above the main form.
      if (fCartwallWindowOptions.Contains(cwwoAlwaysOnTop))
        fCartWallForm->setWindowFlag(Qt::WindowStaysOnTopHint);
    } else {
      PlaceCartwallForm();
    }
  } else {
    fCartWallWindow = false;
  }

  if (ReadGlobalProgressBarOptions(config).Contains(pboEnabled)) {
    fProgressPanel = new TProgressPanel(fInstance, this);
    PlaceProgressPanel();
  }

  const TBrowserOptions browserOptions =
      ReadOptionKeys(config, ccGUI, QStringLiteral("Browser"), kDefaultBrowserOptions);
  fBrowserSeparateWindow = browserOptions.Contains(boSeparateWindow);
  fBrowserForm = new TBrowserHostForm(this, instance, fBrowserSeparateWindow);
  // What a browser hands over goes into playlist 1; the panels come from the default preset.
  fBrowserForm->OnInsert = [this](TBrowserHostForm*, const Ref<IPlaylist>& items, TInsertPosition position) {
    BrowserInsert(items, position);
  };
  fBrowserForm->LoadDefaultPreset();
  PlaceBrowserForm();
  if (!fBrowserSeparateWindow) fBrowserForm->show();
  // The start-up choice is applied after PlaceBrowserForm, and only if there is a control to show
  // and hide; a layout may go without one.
  if (fBrowserShowHideControl)
    fBrowserShowHideControl->setVisible(browserOptions.Contains(boVisibleAtStartup));

  fToolsForm = new TMainToolsForm(this, GuiServices(instance) ? services->GetConfig() : nullptr);
  CreateToolWindows();

  // The button needs both a cart wall and the option for it. The action is hidden, not just the
  // button, because the button copies the action's visibility at each change.
  const bool cartwallButton =
      fCartWallForm && fCartwallWindowOptions.Contains(cwwoAlwaysShowButton);
  acCartWall->setEnabled(cartwallButton);
  acCartWall->setVisible(cartwallButton);
  const bool actionsButton = !mnuActions->isEmpty();
  tbActions->setEnabled(actionsButton);
  tbActions->setVisible(actionsButton);
  acProperties->setEnabled(true);
  acProperties->setVisible(true);
  acBrowser->setEnabled(browserOptions.Contains(boToolbarButton));
  acBrowser->setVisible(browserOptions.Contains(boToolbarButton));
  tbBrowser->setVisible(browserOptions.Contains(boToolbarButton));

  const bool scripting = GetModule<IScriptingModule>(instance, false) != nullptr;
  acRunScript->setVisible(scripting);
  acEvents->setVisible(fInstance->GetEventList() != nullptr);
  // Voice tracking comes with its own module.
  const bool voiceTracking = FindVTModule(instance) != nullptr;
  acVoiceTracking->setVisible(voiceTracking);
  tbVoiceTracking->setVisible(voiceTracking);
  // The form is not on screen yet, so isVisible would be false for any widget in it. isVisibleTo
  // asks whether the button would show once its toolbar does; an action's own isVisible does not
  // depend on the window and can be used directly.
  tbSeparator2->setVisible(tbActions->isVisibleTo(tbMain) || acCartWall->isVisible() ||
                           acEvents->isVisible());
  ApplyToolbarSkin();

  sbStatus->setVisible(fOptions.Contains(mfoStatusBar));

  // A script may give the application another title (its name): the caption, which the task bar
  // shows, follows it.
  connect(qApp, &QCoreApplication::applicationNameChanged, this,
          [this] { setWindowTitle(QCoreApplication::applicationName()); });

  // Created hidden. changeEvent shows it when the form is minimised to the tray, and showEvent and
  // RestoreApplication hide it again.
  fTrayIcon = new QSystemTrayIcon(this);
  fTrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  fTrayIcon->setToolTip(GetProductName());
  {
    // The plain square in the highlight colour stands in when the application has no icon, since a
    // tray entry without a picture could not be found to double-click.
    QPixmap icon(16, 16);
    icon.fill(palette().highlight().color());
    fTrayIcon->setIcon(QApplication::windowIcon().isNull() ? QIcon(icon)
                                                           : QApplication::windowIcon());
  }
  connect(fTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) RestoreApplication();
          });

  BuildPlaylistMenus();
  BuildInsertMenu();

  // The viewer has the form as its parent but is a window of its own. It must exist before the
  // first show, because FormShow opens it when there were errors at the start.
  fLogViewerForm = new TSystemLogViewerForm(this, instance);
  fLogViewerForm->setWindowFlag(Qt::Window);
  fLogViewerForm->hide();

  CreateHelperWindows();

  // Observation begins once the windows are there, since HandleMessage goes through the player
  // panels, the playlist views and the database menu.
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fInstance))
    fMessageQueue->BeginObserve(observable);
  if (services) {
    fMessageQueue->BeginObserve(
        std::dynamic_pointer_cast<IObservable>(services->GetRemoteController()));
    fMessageQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(services->GetLogger()));
    fMessageQueue->BeginObserve(std::dynamic_pointer_cast<IObservable>(services->GetDatabases()));
  }

  // Messages report changes only, so the on-air state, the databases and the action states are
  // read once by hand here.
  UpdateOnAirPanel();
  RefreshDatabases();
  UpdateActions();
}

// Places each enabled tool window: those positioned at the browser's top or bottom go into the
// main form through PlaceScreenObject, the others are docked in the tools window. The list is
// walked from its end to its start, so the last entry is placed first; a placing method that
// stacks windows has to reckon with that order.
void TMainForm::CreateToolWindows() {
  IConfiguration& config = Config();
  fToolWindows->SetConfig(
      config.ReadMultiSectionValues(ccScreenObjects, QStringLiteral("ScreenObject")));
  int docked = 0;
  int dockedHeight = 0;
  for (int i = fToolWindows->GetCount() - 1; i >= 0; --i) {
    Ref<IToolWindow> entry = fToolWindows->GetItem(i);
    if (!entry || !entry->GetEnabled()) continue;
    TBaseToolWindowForm* form = entry->GetForm();
    // The window carries its index in the list, so that it can be matched to its entry although
    // the placing order is reversed.
    form->setProperty("ToolWindowIndex", i);
    form->SetOnRunControlPanel(
        [this](TBaseToolWindowForm*, const QString& page) { ShowControlPanel(page); });
    if (form->Position() == twcBrowserTop || form->Position() == twcBrowserBottom) {
      PlaceScreenObject(form);
    } else {
      ++docked;
      dockedHeight += fToolsForm->Dock(form);
    }
    form->SetActive(true);
    form->show();
  }
  // With nothing docked the tools window would be empty, so its button and the separator go.
  // Otherwise it becomes as high as the sum of the docked heights plus 4: windows of 120 and 80
  // give 204.
  if (docked == 0) {
    tbTools->setVisible(false);
    tbSeparator3->setVisible(false);
  } else {
    fToolsForm->SetClientHeight(dockedHeight + 4);
  }
}

// Applies the skin's toolbar settings. It has to run after FormCreate has set the visibility of
// the buttons, because a hidden button is passed over here.
void TMainForm::ApplyToolbarSkin() {
  IConfiguration& config = Config();
  const QString section = QStringLiteral("Toolbar");
  const std::pair<QWidget*, const char*> keyed[] = {{tbNew, "ShowNew"},
                                                    {tbOpen, "ShowOpen"},
                                                    {tbSave, "ShowSave"},
                                                    {tbInsert, "ShowInsert"},
                                                    {tbProperties, "ShowProperties"},
                                                    {tbDelete, "ShowDelete"},
                                                    {tbActions, "ShowActions"},
                                                    {tbEvents, "ShowEvents"},
                                                    {tbCartwall, "ShowCartwall"},
                                                    {tbMixEditor, "ShowMixEditor"},
                                                    {tbVoiceTracking, "ShowVoiceTracking"},
                                                    {tbBrowser, "ShowBrowser"},
                                                    {tbTools, "ShowTools"},
                                                    {tbSeparator0, "ShowSeparator0"},
                                                    {tbSeparator1, "ShowSeparator1"},
                                                    {tbSeparator2, "ShowSeparator2"},
                                                    {tbSeparator3, "ShowSeparator3"}};
  for (const auto& [widget, key] : keyed) {
    // A key can only hide what the settings above left visible, never bring a hidden button back.
    auto* button = qobject_cast<QToolButton*>(widget);
    // A button counts as visible only if neither its action nor the button itself was hidden.
    // isHidden is used because it tells an explicit hide from a parent that is not shown yet.
    const bool visible = button && button->defaultAction()
                             ? button->defaultAction()->isVisible() && !widget->isHidden()
                             : !widget->isHidden();
    if (visible && !config.ReadOnOff(SkinCategory(), section, QString::fromLatin1(key), true)) {
      // The action is hidden along with its button. Hiding the button alone would not last: each
      // change of the action, such as a new check mark from UpdateActions, sets the button's
      // visibility from the action again.
      if (button && button->defaultAction()) button->defaultAction()->setVisible(false);
      widget->setVisible(false);
    }
  }
  tbAbout->setVisible(config.ReadOnOff(SkinCategory(), section, QStringLiteral("ShowAbout"), true));
  tbMain->setVisible(config.ReadOnOff(SkinCategory(), section, QStringLiteral("Visible"), true));
  // The captions setting comes before the list setting: without captions the buttons show icons
  // only, whatever the list setting says. With captions, list puts the text beside the icon,
  // otherwise it stands below, which is also the default.
  const bool list = config.ReadOnOff(SkinCategory(), section, QStringLiteral("List"), false);
  const bool captions = config.ReadOnOff(SkinCategory(), section, QStringLiteral("Captions"), true);
  for (QToolButton* button : tbMain->findChildren<QToolButton*>())
    button->setToolButtonStyle(!captions ? Qt::ToolButtonIconOnly
                               : list    ? Qt::ToolButtonTextBesideIcon
                                         : Qt::ToolButtonTextUnderIcon);
}

// Builds the New, Open and Save entries for each playlist. New depends on the number: hidden with
// none, a direct button with one, a menu with several. Runs once, since a second call would add
// every entry again.
void TMainForm::BuildPlaylistMenus() {
  const int playlists = PlaylistCount();
  if (playlists == 0) {
    tbNew->setVisible(false);
  } else if (playlists == 1) {
    connect(tbNew, &QToolButton::clicked, this, [this] { ClearPlaylist(0); });
  } else {
    // The captions count from 1 and the playlists from 0. With three playlists the entries appear
    // as 3, 2, 1, and the one captioned 3 clears index 2.
    for (int i = playlists; i >= 1; --i)
      connect(mnuNew->addAction(FillS(Tr("Clear Playlist %d..."), {QString::number(i)})),
              &QAction::triggered, this, [this, i] { ClearPlaylist(i - 1); });
    tbNew->setMenu(mnuNew);
    tbNew->setPopupMode(QToolButton::InstantPopup);
  }

  // The separator put there by CreateComponents. Inserting before it gives, for two playlists:
  // Open 1, Open 2, separator, Default 1, Default 2, separator, Run Script.
  QAction* openTail = mnuOpen->actions().value(0);
  // A single playlist gets the caption without a number; with several, index 0 becomes 1. Both
  // captions are translated separately, so each needs its own entry in the translations.
  auto numbered = [playlists](const char* single, const char* several, int index) {
    return playlists == 1 ? Tr(single) : FillS(Tr(several), {QString::number(index + 1)});
  };
  for (int i = 0; i < playlists; ++i) {
    auto* entry = new QAction(numbered("Open Playlist...", "Open Playlist %d...", i), mnuOpen);
    mnuOpen->insertAction(openTail, entry);
    connect(entry, &QAction::triggered, this, [this, i] { OpenPlaylist(i); });
  }
  mnuOpen->insertSeparator(openTail);
  for (int i = 0; i < playlists; ++i) {
    auto* entry =
        new QAction(numbered("Open Default Playlist", "Open Default Playlist %d...", i), mnuOpen);
    mnuOpen->insertAction(openTail, entry);
    // The question is asked only when there is something to lose; an empty playlist loads its
    // default at once.
    connect(entry, &QAction::triggered, this, [this, i] {
      if (PlaylistHasItems(i) &&
          !ConfirmYesNo(Tr("Discard current playlist contents and load default playlist?"), false))
        return;
      LoadDefaultPlaylist(i);
    });
  }

  for (int i = 0; i < playlists; ++i)
    connect(mnuSave->addAction(numbered("Save Playlist...", "Save Playlist %d...", i)),
            &QAction::triggered, this, [this, i] { SavePlaylist(i); });
  mnuSave->addSeparator();
  for (int i = 0; i < playlists; ++i)
    connect(mnuSave->addAction(numbered("Save Default Playlist", "Save Default Playlist %d", i)),
            &QAction::triggered, this, [this, i] {
              if (!ConfirmYesNo(Tr("Save current playlist content as default?"), true)) return;
              fInstance->GetPlaybackControl(i)->SaveToFile(DefaultPlaylistFile(i));
            });
}

// Adds a menu entry for each registered helper window class that is available and yields a window.
// A class that fails one of these tests is skipped and takes no index, so the indexes match
// fHelperWindows without gaps.
void TMainForm::CreateHelperWindows() {
  const Ref<IInstanceData> instance = InstanceData();
  IInstanceServices* services = GuiServices(instance);
  if (!services) return;
  for (const Ref<IFactoryClass>& cls :
       services->GetFactory()->GetClasses(QString::fromLatin1(HelperWindowFormKind))) {
    auto adapter = std::dynamic_pointer_cast<IHelperFormAdapter>(cls);
    if (!adapter || !adapter->IsAvailable(instance)) continue;
    TBaseInstanceForm* window = adapter->CreateForm(this, instance);
    if (!window) continue;
    // A helper window stands on its own beside the main form, hidden until chosen.
    if (!window->isWindow()) window->setWindowFlag(Qt::Window);
    window->hide();
    const int index = int(fHelperWindows.size());
    fHelperWindows.push_back(window);
    auto* entry = new QAction(cls->GetClassDescription(), mnuAbout);
    entry->setData(index);
    mnuAbout->insertAction(miHelpers, entry);
    fHelperMenuItems.push_back(entry);
    const QString section = cls->GetClassID();
    // The entry keeps the index and looks the window up when chosen. The class ID doubles as the
    // section under which ShowToolWindow looks for a stored position.
    connect(entry, &QAction::triggered, this,
            [this, index, section] { ShowToolWindow(fHelperWindows.at(index), section); });
  }
}

// ---- databases -------------------------------------------------------------------------------

void TMainForm::RefreshDatabases() {
  fActiveDatabases.clear();
  IInstanceServices* services = GuiServices(InstanceData());
  Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr;
  if (databases) {
    // The list is held for reading while it is walked, because the count and the items have to
    // belong together.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto connection = std::dynamic_pointer_cast<IDBConnection>(databases->GetItem(i));
      if (connection && connection->GetOptions().Contains(dboDatabaseButtonInPlayoutWindow) &&
          connection->GetEnabled())
        fActiveDatabases.push_back(connection);
    }
  }
  mnuDatabases->clear();
  // The old click handler goes first. Otherwise each refresh with one database would add another,
  // and after three refreshes a single click would open the database three times.
  disconnect(tbDatabase, &QToolButton::clicked, nullptr, nullptr);
  if (fActiveDatabases.empty()) {
    acDatabase->setVisible(false);
    tbDatabase->setVisible(false);
    return;
  }
  acDatabase->setVisible(true);
  tbDatabase->setVisible(true);
  for (size_t i = 0; i < fActiveDatabases.size(); ++i) {
    QAction* entry = mnuDatabases->addAction(fActiveDatabases[i]->GetCaption());
    entry->setData(int(i));
    // The handler holds its own reference instead of an index, so it still names the right
    // database if fActiveDatabases is refilled.
    Ref<IDatabase> database = fActiveDatabases[i];
    connect(entry, &QAction::triggered, this,
            [this, database] { OpenDatabaseWindow(this, database, InstanceData()); });
  }
  // One database opens directly on a click, several open the menu. The menu is taken off
  // explicitly because the list may shrink from two to one while the program runs, and the popup
  // mode would still be that of a menu button.
  if (fActiveDatabases.size() == 1) {
    Ref<IDatabase> database = fActiveDatabases.front();
    connect(tbDatabase, &QToolButton::clicked, this,
            [this, database] { OpenDatabaseWindow(this, database, InstanceData()); });
    tbDatabase->setMenu(nullptr);
    tbDatabase->setPopupMode(QToolButton::DelayedPopup);
  } else {
    tbDatabase->setMenu(mnuDatabases);
    tbDatabase->setPopupMode(QToolButton::InstantPopup);
  }
}

// ---- playlists -------------------------------------------------------------------------------

QString TMainForm::DefaultPlaylistFile(int iIndex) const {
  IInstanceServices* services = GuiServices(InstanceData());
  QString folder = services ? services->GetConfigFolder() : QString();
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QStringLiteral("default%1.vrp").arg(iIndex);
}

bool TMainForm::PlaylistHasItems(int iIndex) const {
  Ref<IPlaybackControl> control = fInstance->GetPlaybackControl(iIndex);
  TReadScope read(*control);
  return control->GetCount() > 0;
}

// A missing file is no error, since nobody has to have saved a default. The existence test comes
// before the load so that this case shows no message; a file that exists but cannot be loaded does
// show one.
void TMainForm::LoadDefaultPlaylist(int iIndex) {
  const QString file = DefaultPlaylistFile(iIndex);
  if (!QFile::exists(file)) return;
  try {
    fInstance->GetPlaybackControl(iIndex)->LoadFromFile(file);
  } catch (const std::exception& error) {
    QMessageBox::critical(
        this, GetProductName(),
        FillS(Tr("Error opening %s: %s"), {file, QString::fromUtf8(error.what())}));
  }
}

// An empty playlist returns without a question. The read scope inside PlaylistHasItems has ended
// before the question appears, so the playlist is not held while the operator thinks.
void TMainForm::ClearPlaylist(int iIndex) {
  if (!PlaylistHasItems(iIndex)) return;
  if (ConfirmYesNo(Tr("Clear playlist contents?"), false))
    fInstance->GetPlaybackControl(iIndex)->Clear();
}

void TMainForm::OpenPlaylist(int iIndex) {
  LoadPlaylistFileWithProgress(InstanceData(), fInstance->GetPlaybackControl(iIndex),
                               Tr("Open Playlist"), nullptr, nullptr, false, this);
}

void TMainForm::SavePlaylist(int iIndex) {
  QString file;
  TPlaylistSaveEntry entry;
  if (!SavePlaylistDialog(InstanceData(), Tr("Save playlist"), file, entry, this)) return;
  fInstance->GetPlaybackControl(iIndex)->SaveToFile(file);
}

// ---- first show ------------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fTrayIcon) fTrayIcon->hide();
  if (fFirstShow) {
    FormShow();
  } else {
    FormResize();
  }
}

void TMainForm::FormShow() {
  // Cleared before the other steps, because placing the window may show it again. A show event
  // raised by them then takes the short way in showEvent instead of starting everything a second
  // time.
  fFirstShow = false;
  const Ref<IInstanceData> instance = InstanceData();
  IInstanceServices* services = GuiServices(instance);

  // The default playlists and the cart wall preset are loaded before Startup and the start-up
  // actions below, so that an action which plays something finds them filled.
  if (services && services->GetOptions().Contains(goStartOnAir)) services->SetOnAir(true);
  for (int i = 0; i < PlaylistCount(); ++i) LoadDefaultPlaylist(i);
  if (fCartWallForm) fCartWallForm->LoadDefaultPreset();

  PlaceWindowOnMonitor(this, kMainWindowSection, kMainWindowSection, true);
  // The connection is kept so that FormDestroy can cut it: deleting windows moves the focus, and
  // the handler would then run on a form that is half taken down.
  fFocusConnection =
      connect(qApp, &QApplication::focusChanged, this, [this] { ActiveControlChanged(); });
  if (fCartWallForm && fCartWallWindow) {
    PlaceWindowOnMonitor(fCartWallForm, kCartwallSection, kCartwallSection, false);
    fCartWallForm->setVisible(fCartwallWindowOptions.Contains(cwwoOpenAtStartup));
  }
  if (fBrowserSeparateWindow && fBrowserForm)
    RestoreFormPosition(Config(), QStringLiteral("Browser"), fBrowserForm, false);

  UpdateCaption();
  FormResize();
  tiClock->start();
  ClockTick();

  if (services) services->Startup();
  // A failing start-up action is logged and the start goes on; the broadcast, the error window and
  // OnFirstShowDone below still follow.
  try {
    if (Ref<IActionList> startup = LoadStandardActionList(instance, salStartup))
      startup->Execute(0, 0);
  } catch (const std::exception& error) {
    LogToInstance(instance, lcError, QString::fromUtf8(error.what()));
  }
  // The second start-up broadcast names the instance as its sender, so that subscribers can tell
  // it from the first one.
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fInstance))
    instance->GetMessageDispatcher()->BroadcastMessage(
        NewMessage(observable->GetObjectID(), QStringLiteral("INSTANCE_STARTUP")));

  // A form already on its way out (a termination signal during the start) shows no more errors.
  if (!fCloseGranted && ShowStartupErrors(instance)) ShowSystemLog();
  if (OnFirstShowDone) OnFirstShowDone();
}

// Places a window on the configured monitor, or at its stored position when none is set. Monitors
// count from 1 and 0 means none. With two screens, a value of 5 becomes 2 and takes the second
// screen; a value of -3 becomes 0 and restores the position.
void TMainForm::PlaceWindowOnMonitor(QWidget* iWindow, const QString& iSection,
                                     const QString& iPositionName, bool iDefaultMaximized) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  int monitor = Config().ReadInteger(ccGUI, iSection, QStringLiteral("Monitor"), 0);
  monitor = std::min(monitor, int(screens.size()));
  if (monitor < 1) monitor = 0;
  if (monitor > 0) {
    // A monitor may be a desktop of its own (a separate X screen), which moving alone cannot reach.
    iWindow->setScreen(screens[monitor - 1]);
    iWindow->setVisible(true);
    // The window is moved before it is maximised, because maximising fills the screen the window
    // is on. The existing state flags are kept and the maximised one is added.
    iWindow->move(screens[monitor - 1]->geometry().topLeft());
    iWindow->setWindowState(iWindow->windowState() | Qt::WindowMaximized);
  } else {
    RestoreFormPosition(Config(), iPositionName, iWindow, iDefaultMaximized);
  }
}

// A configured full caption replaces everything. Otherwise the title is the product name and
// version, with the instance name in front where there is one, in the form "Studio 1 - Product
// 1.0".
void TMainForm::UpdateCaption() {
  const QString full =
      Config().ReadString(ccGUI, kMainWindowSection, QStringLiteral("FullCaption"), {});
  if (!full.isEmpty()) {
    setWindowTitle(full);
    return;
  }
  QString caption = GetProductName() + QLatin1Char(' ') + GetProgramVersionString(true, false);
  IInstanceServices* services = GuiServices(InstanceData());
  if (services && !services->GetInstanceName().isEmpty())
    caption = services->GetInstanceName() + QStringLiteral(" - ") + caption;
  setWindowTitle(caption);
}

// ---- status bar ------------------------------------------------------------------------------

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// The on-air state gets 70 pixels and the clock 80, the first panel the rest less 20 more, which
// stay free at the right edge. A bar 1000 wide has panels of 830, 70 and 80.
void TMainForm::FormResize() {
  sbStatus->SetPanelWidth(0, sbStatus->width() - 170);
  sbStatus->SetPanelWidth(1, 70);
  sbStatus->SetPanelWidth(2, 80);
}

// Takes the "playlist empty" line off the status bar once that playlist plays something new.
// HandleMessage notes the playlist, the text and the items loaded in players that were not
// stopped; -1 means there is nothing to watch.
void TMainForm::ClearPlaylistEmptyLine() {
  if (fEmptyLinePlaylist < 0 || fEmptyLinePlaylist >= int(fPlayer.size())) return;
  // Another text has replaced the line meanwhile, so there is nothing left to clear and the watch
  // ends without touching the newer text.
  if (sbStatus->PanelText(0) != fEmptyLineText) {
    fEmptyLinePlaylist = -1;
    return;
  }
  for (TOrdinaryPlayerForm* player : fPlayer[size_t(fEmptyLinePlaylist)]) {
    Ref<IPlaylistItem> item = player->Player()->GetItem();
    if (!item || player->Player()->GetState() != psPlaying) continue;
    // An item that was already in a player when the line appeared does not count: the last title
    // still playing out must not remove the notice that nothing follows it.
    if (std::find(fEmptyLinePlaying.begin(), fEmptyLinePlaying.end(), item) != fEmptyLinePlaying.end()) continue;
    sbStatus->SetPanelText(0, QString());
    fEmptyLinePlaylist = -1;
    fEmptyLinePlaying.clear();
    return;
  }
}

// Runs every 100 milliseconds and once directly from FormShow. The action states and the
// empty-playlist line are handled even without services; only the clock needs them.
void TMainForm::ClockTick() {
  // The action states follow what changed meanwhile (the clock tick stands in for idle time).
  UpdateActions();
  ClearPlaylistEmptyLine();
  IInstanceServices* services = GuiServices(InstanceData());
  if (!services) return;
  try {
    sbStatus->SetPanelText(2, FormatDateTimeEx(fClockFormat, services->FakeNow()));
  } catch (const std::exception&) {
    // A broken clock format leaves the clock as it was.
  }
}

void TMainForm::UpdateOnAirPanel() {
  IInstanceServices* services = GuiServices(InstanceData());
  sbStatus->SetPanelText(1, services && services->GetOnAir() ? Tr("ON AIR") : Tr("OFF AIR"));
}

// Panel 2 adjusts the time, panel 1 switches the on-air state, and the rest opens the system log.
// The panel's text is not changed here: it follows when the INSTANCE_ONAIRCHANGE message arrives,
// so it shows the same state whoever switched it.
void TMainForm::StatusDoubleClick(int iPanel) {
  IInstanceServices* services = GuiServices(InstanceData());
  switch (iPanel) {
    case 2:
      ShowAdjustTime(InstanceData(), this);
      break;
    case 1:
      if (services) services->SetOnAir(!services->GetOnAir());
      break;
    default:
      ShowSystemLog();
  }
}

// ---- messages --------------------------------------------------------------------------------

void TMainForm::HandleMessage(const Ref<IBaseMessage>& iMessage) {
  const QString type = iMessage->GetMessageType();
  IInstanceServices* services = GuiServices(InstanceData());
  if (type == QStringLiteral("LOGGER_SYSTEMLOG")) {
    const int category = iMessage->GetData(0).toInt();
    // The category arrives as a plain number, so its range is tested before the cast; one outside
    // the enumeration is dropped like a category that is not selected for the status bar.
    if (category >= 0 && category < TEnum<TLogCategory>::Count() &&
        fLogCategories.Contains(TLogCategory(category))) {
      QString time;
      // A clock format that cannot be used leaves the time empty, and the log line is still shown
      // after the colon.
      try {
        time = FormatDateTimeEx(fClockFormat, services ? services->FakeNow() : 0);
      } catch (const std::exception&) {
      }
      const QString line = iMessage->GetData(1).toString();
      sbStatus->SetPanelText(0, time + QStringLiteral(": ") + line);
      // Every new log line ends the watch on an earlier one. It starts again only if the line is
      // exactly the empty text of one of the playlists.
      fEmptyLinePlaylist = -1;
      for (int i = 0; i < PlaylistCount(); ++i)
        if (line == PlaylistEmptyText(i)) fEmptyLinePlaylist = i;
      fEmptyLineText = sbStatus->PanelText(0);
      // Notes what the playlist's players hold at this moment, playing or otherwise not stopped.
      // ClearPlaylistEmptyLine compares with this list to recognise an item that started later.
      fEmptyLinePlaying.clear();
      if (fEmptyLinePlaylist >= 0)
        for (TOrdinaryPlayerForm* player : fPlayer[size_t(fEmptyLinePlaylist)])
          if (Ref<IPlaylistItem> item = player->Player()->GetItem(); item && player->Player()->GetState() != psStopped)
            fEmptyLinePlaying.push_back(item);
    }
    return;
  }
  if (services) {
    auto databases = std::dynamic_pointer_cast<IObservable>(services->GetDatabases());
    // Compared by sender and not by type, so that every kind of change in the database list leads
    // to a refresh.
    if (databases && iMessage->GetSender() == databases->GetObjectID()) {
      RefreshDatabases();
      return;
    }
  }
  if (type == QStringLiteral("INSTANCE_ONAIRCHANGE")) {
    UpdateOnAirPanel();
  } else if (type == QStringLiteral("EXECUTE")) {
    ExecuteCommand(iMessage->GetData(0).toString());
  } else if (type == QStringLiteral("EDIT_PLAYLISTITEM")) {
    const Ref<IPlaylistItem> item =
        Supports<IPlaylistItem>(VariantToInterface(iMessage->GetData(0)));
    const Ref<ISerializable> metadata =
        Supports<ISerializable>(VariantToInterface(iMessage->GetData(1)));
    // The asking view comes as a number: only one of this window's own views is taken from it,
    // never an address nobody vouches for.
    const quintptr reference =
        iMessage->GetDataCount() > 2 ? iMessage->GetData(2).toULongLong() : 0;
    TPlaybackTreeView* view = nullptr;
    for (TPlaybackForm* form : fPlaybackForm)
      if (form && reinterpret_cast<quintptr>(form->TreeView()) == reference)
        view = form->TreeView();
    if (item) EditItem(item, metadata, false, view);
  }
}

// The commands are compared as a whole and with their case; anything unknown does nothing.
// UpdateActions at the end brings the browser button's mark in line with what a command has shown
// or hidden.
void TMainForm::ExecuteCommand(const QString& iCommand) {
  if (iCommand == QStringLiteral("BUGREPORT")) {
    GenerateBugReport();
  } else if (iCommand == QStringLiteral("BROWSER SHOW")) {
    if (fBrowserShowHideControl) fBrowserShowHideControl->setVisible(true);
  } else if (iCommand == QStringLiteral("BROWSER HIDE")) {
    if (fBrowserShowHideControl) fBrowserShowHideControl->setVisible(false);
  } else if (iCommand == QStringLiteral("BROWSER SHOW/HIDE")) {
    if (fBrowserShowHideControl)
      fBrowserShowHideControl->setVisible(!fBrowserShowHideControl->isVisible());
  } else {
    // The dot also matches line breaks, so a message of several lines arrives complete. The
    // pattern is static and thus compiled once, at the first command that is not one of the fixed
    // ones.
    static const QRegularExpression showMessage(QStringLiteral("^SHOWMESSAGE (.*)$"),
                                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = showMessage.match(iCommand);
    if (match.hasMatch()) ShowMessageText(match.captured(1));
  }
  UpdateActions();
}

void TMainForm::ShowMessageText(const QString& iText) {
  // Any remote can send this: the box must not block the operator's controls, so it is a plain
  // window of its own rather than an application-modal one.
  auto* box =
      new QMessageBox(QMessageBox::Information, GetProductName(), iText, QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("ShowMessageBox"));
  box->setWindowModality(Qt::NonModal);
  // No pointer to the box is kept, so it deletes itself on closing. Several messages may be open
  // side by side.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

void TMainForm::GenerateBugReport() {
  const QString text =
      Tr("A bug report containing details about the current system state has been generated. Click "
         "\"Details\" to "
         "save or send it. Use this function only if instructed by the support team.");
  // The report is saved before the box opens, so it exists even if the program ends while the box
  // waits. The details text is built by a separate call afterwards.
  SaveBugReport(text);
  QMessageBox box(QMessageBox::Warning, GetProductName(), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("BugReportBox"));
  box.setDetailedText(BuildBugReportText(text));
  box.exec();
}

// ---- actions ---------------------------------------------------------------------------------

void TMainForm::UpdateActions() {
  acLockControlPanel->setVisible(!fConfigPassword.isEmpty() && !fControlPanelLocked);
  acCartWall->setChecked(fCartWallForm && !fCartWallWindow && fCartWallForm->isVisible());
  acBrowser->setChecked(fBrowserShowHideControl && fBrowserShowHideControl->isVisible());
  acMixEditor->setChecked(fMixEditor && fMixEditor->isVisible());
  ActiveControlChanged();
}

// A wrong password returns with the lock in place. A right one opens the lock for later calls as
// well, until the lock entry is used. The panel is made anew for each call and deleted once
// ShowModal returns.
void TMainForm::ShowControlPanel(const QString& iPage) {
  if (fControlPanelLocked) {
    if (!TPasswordCheckForm::CheckPassword(fConfigPassword)) return;
  }
  fControlPanelLocked = false;
  UpdateActions();
  auto* panel = new TControlPanelForm(this, InstanceData(), iPage);
  panel->setWindowFlag(Qt::Window);
  panel->ShowModal();
  delete panel;
}

void TMainForm::ShowSystemLog() { ShowToolWindow(fLogViewerForm, QStringLiteral("SystemLogViewer")); }

void TMainForm::ShowToolWindow(QWidget* iWindow, const QString& iPositionSection) {
  if (!iWindow) return;
  // The first time, a window with no place of its own from an earlier run opens where it hides
  // none of this form's controls; after that it comes back where it was.
  static const char* const kPlaced = "veloraToolWindowPlaced";
  if (!iWindow->property(kPlaced).toBool()) {
    // Marked on the window and before the placing, so each window is placed at most once in its
    // life. A new window in its place, without the mark, would be placed again.
    iWindow->setProperty(kPlaced, true);
    IInstanceServices* services = GuiServices(InstanceData());
    Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
    if (!config || iPositionSection.isEmpty() || !config->SectionExists(ccPosition, iPositionSection)) {
      // Shown first: only a window laid out knows its least size.
      iWindow->show();
      PlaceToolWindow(iWindow, this);
    }
  }
  iWindow->show();
  iWindow->raise();
  iWindow->activateWindow();
}

// ---- tray and restore ------------------------------------------------------------------------

void TMainForm::RestoreApplication() {
  if (fTrayIcon) fTrayIcon->hide();
  if (isMinimized() || !isVisible()) {
    // Only the minimised flag is removed, so a window that was maximised before comes back
    // maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  }
  raise();
  activateWindow();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    ApplyInstanceIcon(InstanceData(), this);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Without a notification area the icon could never bring the window back: it then stays an
  // ordinary minimised window.
  if (fOptions.Contains(mfoMinimizeToTray) && fTrayIcon &&
      QSystemTrayIcon::isSystemTrayAvailable()) {
    fTrayIcon->show();
    // The hiding waits for the event loop, so that the window is not hidden in the middle of
    // handling its own change of state. showEvent removes the tray icon when the window returns.
    QTimer::singleShot(0, this, [this] { hide(); });
  }
}

// ---- closing ---------------------------------------------------------------------------------

bool TMainForm::SaveConfirmation() {
  if (fCartWallForm && !fCartWallForm->SaveConfirmation()) return false;
  // An item dialog holding an edit that was not applied would go with the program.
  for (const QPointer<TEditPlaylistItemForm>& dialog : OpenEditPlaylistItemForms())
    if (dialog && !dialog->ConfirmDiscard()) return false;
  return true;
}

bool TMainForm::FormCloseQuery() {
  // The save questions and the password come first: once the operator has agreed to stop the
  // players, the program ends without another question while the station plays on.
  if (!SaveConfirmation()) return false;
  if (!TPasswordCheckForm::CheckPassword(Config().ReadPassword(
          ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Shutdown"), {})))
    return false;
  if (fOptions.Contains(mfoCloseConfirmation)) {
    bool playing = false;
    for (const auto& players : fPlayer)
      for (TOrdinaryPlayerForm* player : players) {
        // Playing and fading both count as on the air. The other states raise no question, and
        // without the option for it none of the players is looked at.
        const TPlayerState state = player->Player()->GetState();
        playing = playing || state == psPlaying || state == psFading;
      }
    if (playing && !ConfirmYesNo(Tr("At least one player is playing. Exit anyway?"), false))
      return false;
  }
  return true;
}

// A refused close is ignored and the window stays. Once granted, the permission remains, so a
// second close event asks nothing again; FormShow also reads it to suppress the error window.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (!fCloseGranted && !FormCloseQuery()) {
    event->ignore();
    return;
  }
  fCloseGranted = true;
  QMainWindow::closeEvent(event);
}

void TMainForm::CloseWithoutQuestions() {
  fCloseGranted = true;
  close();
}

// Takes the form down in the reverse sense of the start. Returns at once if it ran before or if
// FormCreate never made the message queue. The clock stops first, since its tick reads the players
// deleted further down.
void TMainForm::FormDestroy() {
  if (fShutdownDone || !fMessageQueue) return;
  fShutdownDone = true;
  const Ref<IInstanceData> instance = InstanceData();
  IInstanceServices* services = GuiServices(instance);
  tiClock->stop();

  // No message reaches the form from here on, nor a focus change of the windows going away.
  fMessageQueue.reset();
  disconnect(fFocusConnection);

  // The mix editor and the helper windows go before the shutdown actions and before the services
  // stop, so none of them is still open on an instance that is shutting down.
  delete fMixEditor;
  for (QWidget* helper : fHelperWindows) delete helper;
  fHelperWindows.clear();
  fActiveDatabases.clear();

  // A failing shutdown action is logged and does not keep the services from stopping or the
  // windows from being freed.
  try {
    if (Ref<IActionList> shutdown = LoadStandardActionList(instance, salShutdown))
      shutdown->Execute(0, 0);
  } catch (const std::exception& error) {
    LogToInstance(instance, lcError, QString::fromUtf8(error.what()));
  }
  if (services) services->Shutdown();

  // The positions have to be saved while the windows still exist, so this stands before the
  // deletions. Cart wall and browser have a position of their own only as separate windows.
  IConfiguration& config = Config();
  if (fOptions.Contains(mfoRememberPosition)) SaveFormPosition(config, kMainWindowSection, this);
  if (fCartWallForm && fCartWallWindow && fCartwallWindowOptions.Contains(cwwoRememberPosition))
    SaveFormPosition(config, kCartwallSection, fCartWallForm);
  if (fBrowserForm && fBrowserSeparateWindow)
    SaveFormPosition(config, QStringLiteral("Browser"), fBrowserForm);

  delete fLogViewerForm;
  fLogViewerForm = nullptr;
  delete fBrowserForm;
  fBrowserForm = nullptr;
  if (fToolWindows) {
    // The entries own their windows: they leave the Qt parents first, so that only the entries
    // free them.
    for (int i = 0; i < fToolWindows->GetCount(); ++i)
      if (Ref<IToolWindow> entry = fToolWindows->GetItem(i)) {
        entry->GetForm()->hide();
        entry->GetForm()->setParent(nullptr);
      }
    fToolWindows->Clear();
    fToolWindows.reset();
  }
  delete fToolsForm;
  fToolsForm = nullptr;
  delete fProgressPanel;
  fProgressPanel = nullptr;
  delete fCartWallForm;
  fCartWallForm = nullptr;
  // The player panels go before the window of their playlist. Deleting them by hand is compatible
  // with Qt's ownership, since a child takes itself off its parent's list when deleted and is not
  // freed twice.
  for (size_t i = 0; i < fPlaybackForm.size(); ++i) {
    for (TOrdinaryPlayerForm* player : fPlayer[i]) delete player;
    fPlayer[i].clear();
    delete fPlaybackForm[i];
  }
  fPlaybackForm.clear();
  fPlayer.clear();
  fPlayerCount = 0;
}

}  // namespace velora

namespace velora {

// Creates the editor at the first use and keeps it afterwards. The zoom comes last because it
// works on the playlist just set. The playlist may be null when the toolbar opens the editor
// without a selection.
void TMainForm::ShowMixEditor(const Ref<IPlaylist>& iItems, bool iZoomToFirstMixpoint) {
  if (!fMixEditor) fMixEditor = new TMixEditorForm(this, InstanceData());
  fMixEditor->show();
  fMixEditor->raise();
  fMixEditor->SetPlaylist(iItems);
  if (iZoomToFirstMixpoint) fMixEditor->ZoomToFirstMixPoint();
  UpdateActions();
}

// Uses the view that last had the focus, not the one that has it now, because using the toolbar or
// a menu can take the focus away from the playlist.
void TMainForm::EditFocusedItem() {
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view) return;
  Ref<IPlaylistItem> item = view->FocusedItem();
  if (!item) return;
  Ref<IPlaylistItemMetadata> metadata = view->FocusedMetadata();
  EditItem(item, metadata, false, view);
}

// Opens a properties dialog and returns while it is still open. Null comes back without an item,
// or when only one such dialog is allowed and one is open already. The view is kept in the dialog
// for stepping to neighbours and may be null.
TEditPlaylistItemForm* TMainForm::EditItem(const Ref<IPlaylistItem>& iItem,
                                           const Ref<ISerializable>& iMetadata, bool iIsNew,
                                           TPlaybackTreeView* iView) {
  auto* services = dynamic_cast<IInstanceServices*>(fInstance.get());
  if (!iItem) return nullptr;
  if (services && services->GetOptions().Contains(goSinglePropertiesDialog) &&
      !OpenEditPlaylistItemForms().empty())
    return nullptr;
  auto* form = new TEditPlaylistItemForm(this, InstanceData(), iItem, iMetadata, omDefault, false,
                                         false, true);
  try {
    form->ExtData = iView;
    form->OnSave = [this](TEditPlaylistItemForm* dialog, bool& canClose) {
      ItemEditorSave(dialog, canClose);
    };
    form->OnLoadPrevious = [this](TEditPlaylistItemForm* dialog) {
      ItemEditorLoadNeighbour(dialog, false);
    };
    form->OnLoadNext = [this](TEditPlaylistItemForm* dialog) {
      ItemEditorLoadNeighbour(dialog, true);
    };
    form->SetIsNew(iIsNew);
    form->show();
  } catch (...) {
    delete form;
    throw;
  }
  return form;
}

// An item already in a playlist needs nothing here. A new one is inserted at the insertion point
// of the last focused view; without such a point the dialog stays open so that the entry is not
// lost. Clearing the new mark keeps a second save from inserting the item again.
void TMainForm::ItemEditorSave(TEditPlaylistItemForm* iForm, bool& ioCanClose) {
  if (!iForm->IsNew()) return;
  Ref<IBaseList> list;
  int index = -1;
  if (!InsertionPointOf(fLastFocusedTreeView, list, index)) {
    ioCanClose = false;
    return;
  }
  list->Insert(index, iForm->Item());
  iForm->SetIsNew(false);
}

// Loads the next or previous item into an open dialog. The dialog may outlive the playlist window
// it came from, so the stored view is compared with the present ones before it is used.
void TMainForm::ItemEditorLoadNeighbour(TEditPlaylistItemForm* iForm, bool iNext) {
  auto* view = static_cast<TPlaybackTreeView*>(iForm->ExtData);
  if (!view || std::find_if(fPlaybackForm.begin(), fPlaybackForm.end(),
                            [view](TPlaybackForm* form) { return form->TreeView() == view; }) ==
                   fPlaybackForm.end())
    return;
  TPlaylistNode* start = view->NodeOfItem(iForm->Item());
  if (!start || !start->Parent) return;
  const auto& siblings = start->Parent->Children;
  const int count = int(siblings.size());
  int row = start->Row();
  TPlaylistNode* found = nullptr;
  for (int step = 1; step < count; ++step) {
    // Steps around the end in both directions. With 5 siblings, back from row 0 is (0 + 4) % 5 = 4
    // and on from row 4 is 0. The loop makes at most count - 1 steps, so it does not return to the
    // start; nodes that are not items are passed over, and a lone item changes nothing.
    row = (row + (iNext ? 1 : count - 1)) % count;
    TPlaylistNode* node = siblings[size_t(row)].get();
    if (node->NodeType == TPlaylistNodeType::ntItem) {
      found = node;
      break;
    }
  }
  if (!found) return;
  const QModelIndex index = view->Model().IndexOf(found);
  // The selection in the playlist moves along with the dialog, so the row shown as current is the
  // one being edited.
  view->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  iForm->LoadItem(found->Item, found->Metadata);
}

}  // namespace velora
