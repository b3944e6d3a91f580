// The playout main form over a running engine: what it builds for the playlists (windows, menus,
// toolbar), the first show's order of events, the status bar, its text commands, closing and the
// order of the shutdown.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "engine/mixer_playback_device.h"
#include "silence_item_support.h"
#include "gui/graphic_button.h"
#include "application/database.h"
#include "application/database_list.h"
#include "application/remote_controller.h"
#include "editors/core_gui_module.h"
#include "editors/actions/event_scheduler.h"
#include "editors/tools/helper_window.h"
#include <QTreeView>
#include "framework/paths.h"
#include "framework/translate.h"
#include "gui/control_panel.h"
#include "gui/progress_bar_drawing.h"
#include "playout_ui/playlist/progress_panel.h"
#include "gui/system_log_viewer.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "gui/xvfb_test_support.h"
#include "playout/player_control.h"
#include "playout_ui/browser/browser_host.h"
#include "model/simple_items.h"
#include "playout_ui/cartwall/cartwall_form.h"

using namespace velora;
using test::Find;
using test::MenuCaptions;
using test::RunEventsUntil;
using test::TFormStart;
using test::TModalResponder;

namespace {

// Every skin value of these tests comes from the category "skin".
struct TSkinCategory {
  // Runs the category choice from a constructor, so that defining one object is enough to set it
  // without a call in each test.
  TSkinCategory() { SetSkinCategory(ccSkin); }
};
// An object at namespace scope is constructed during static initialisation, before the test runner
// enters a test body, so the category is in place by the time a form first reads a skin value.
const TSkinCategory skinCategory;

// The search goes through the whole tree of children and gives null when no menu carries the name,
// so callers that look inside the menu depend on its exact object name.
QMenu* MenuOf(TMainForm& form, const char* name) { return form.findChild<QMenu*>(QString::fromLatin1(name)); }
QToolButton* Button(TMainForm& form, const char* name) { return Find<QToolButton>(&form, QString::fromLatin1(name)); }
// Asks isHidden() and not isVisible(), because many tests only make the form without showing it,
// and a child of a window that is not shown is never visible. A null widget counts as not shown,
// so a negative check also passes for a button that does not exist.
bool Shown(QWidget* widget) { return widget && !widget->isHidden(); }

// The ASSERT leaves only this helper when the window is not a message box: the test is marked as
// failed and the window stays open, with its class name in the message.
void PressButton(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr) << modal->metaObject()->className();
  // QMessageBox::button() gives null for a standard button the box does not offer, so `which` has
  // to be one of the buttons of the box that is expected.
  box->button(which)->click();
}

// Fills the prompt in one step, replacing what an earlier attempt left in the field, and confirms
// it with Return as an operator would. The field is found by its object name, which a prompt must
// therefore keep.
void TypePassword(QWidget* modal, const QString& password) {
  auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("edPassword"));
  ASSERT_NE(edit, nullptr);
  edit->setText(password);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Escape is how a dialog is rejected from the keyboard, so this serves whatever buttons the window
// has.
void Cancel(QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }

// Answers a question box with `which`, noting its text in `asked`.
TModalResponder::TAction Answer(QStringList& asked, QMessageBox::StandardButton which) {
  // The list is captured by reference and the button by value: the list must outlive the responder
  // that holds this action, while the button may be a temporary.
  return [&asked, which](QWidget* m) {
    // The text is noted before the button is pressed, because the press ends the box. The cast is
    // not checked here, so the action fits message boxes only.
    asked << qobject_cast<QMessageBox*>(m)->text();
    PressButton(m, which);
  };
}

// A music database connection of the tests: its options decide whether it asks for a toolbar entry.
class TTestConnection final : public TConfigObject, public virtual IDBConnection {
 public:
  explicit TTestConnection(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  // Called in the destructor of the final class, while the object is still complete and virtual
  // calls still reach the overrides below.
  ~TTestConnection() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    // A local static is built once, on the first call, and lives until the program ends, so the
    // returned reference may be kept.
    static const TClassInfo info = TClassInfo::Make<TTestConnection>({ClassIDAttribute("TestConnection")});
    return info;
  }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  // Caption and unique ID both come from `name`, so two connections with different names are
  // different entries, and the menu captions a test expects are simply the names it gave.
  QString GetCaption() override { return name; }
  QString GetUniqueID() override { return name; }
  void SetActiveSync() override {}
  void SavePlaylist(TDateTime, int, const Ref<IPlaylist>&) override {}
  TDBOptions GetOptions() override { return options; }
  void SetOptions(TDBOptions value) override { options = value; }
  Ref<IPlaylistItem> CreatePlaylistItemEx(const QString&, bool) override { return nullptr; }
  // Hands the item back as if it had been stored unchanged; nothing is written anywhere.
  Ref<IPlaylistItem> SavePlaylistItemEx(const Ref<IPlaylistItem>& item, TDBSaveOptions, const QString&) override {
    return item;
  }
  // Answers with the caller's default, so a connection behaves as one for which nothing has been
  // configured.
  QString GetConfigValue(const QString&, const QString& iDefault) override { return iDefault; }

  QString name;
  // With these defaults a connection asks for the toolbar entry, as the "Music" connection below
  // relies on; an empty set, as "Archive" has, does not ask.
  TDBOptions options = kDefaultDBOptions;
};

}  // namespace

// ---- building --------------------------------------------------------------------------------

TEST(MainForm, WindowsAndPlaylistMenusFollowThePlaylistCount) {
  // One row describes the form for one number of playlists. The rows 0, 1 and 3 cover the three
  // shapes of the menus: no entries, entries without a number, and numbered entries.
  struct TCase {
    int playlists;
    bool newShown;
    QStringList newMenu, open, save;
  };
  // A single playlist has plain captions and a New button without a menu. With three, the captions
  // are numbered from 1, the open and save entries count upwards and the clear entries count
  // downwards. With none, just the separators remain.
  const TCase cases[] = {
      {0, false, {}, {"-", "-"}, {"-"}},
      {1, true, {}, {"Open Playlist...", "-", "Open Default Playlist", "-"},
       {"Save Playlist...", "-", "Save Default Playlist"}},
      {3,
       true,
       {"Clear Playlist 3...", "Clear Playlist 2...", "Clear Playlist 1..."},
       {"Open Playlist 1...", "Open Playlist 2...", "Open Playlist 3...", "-", "Open Default Playlist 1...",
        "Open Default Playlist 2...", "Open Default Playlist 3...", "-"},
       {"Save Playlist 1...", "Save Playlist 2...", "Save Playlist 3...", "-", "Save Default Playlist 1",
        "Save Default Playlist 2", "Save Default Playlist 3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.playlists);
    // A fresh engine and form for each row, so that windows and menus of the row before cannot be
    // counted again.
    TFormStart f(c.playlists);
    TAutoMainForm& form = f.Make();
    // An ASSERT, because the loop below uses the count as the limit for its indexes.
    ASSERT_EQ(form.PlaylistCount(), c.playlists);
    // Each playlist window shows its own playlist, its two players (the default) right after it.
    EXPECT_EQ(form.PlayerCount(), 2 * c.playlists);
    for (int i = 0; i < c.playlists; ++i) {
      EXPECT_EQ(form.PlaybackForm(i)->PlaybackControl(), f.s.playout->GetPlaybackControl(i));
      EXPECT_NE(form.PlaybackForm(i)->findChild<QWidget*>(QStringLiteral("tvPlaylist")), nullptr);
      // Players are addressed by playlist and by their place in it. With three playlists this
      // checks six pairs, (0,0) to (2,1), against the controls of the engine.
      for (int p = 0; p < 2; ++p) EXPECT_EQ(form.PlayerForm(i, p)->Player(), f.s.Control(i)->GetPlayer(p));
    }
    QToolButton* newButton = Button(form, "tbNew");
    EXPECT_EQ(Shown(newButton), c.newShown);
    // The button has a menu exactly when there are entries for it: with one playlist it is shown
    // but has none, with three it drops down the clear entries.
    EXPECT_EQ(newButton->menu() != nullptr, !c.newMenu.isEmpty());
    EXPECT_EQ(MenuCaptions(MenuOf(form, "mnuNew")), c.newMenu);
    // "Run Script..." stays hidden without a scripting module.
    EXPECT_EQ(MenuCaptions(MenuOf(form, "mnuOpen")), c.open);
    EXPECT_EQ(MenuCaptions(MenuOf(form, "mnuSave")), c.save);
    // The button carries the short name, while the menu action below has the whole product name.
    EXPECT_EQ(Button(form, "tbAbout")->text(), QStringLiteral("ZENTARO"));
    // The ampersand of the product name is doubled so that the menu shows it.
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("acAbout"))->text(), QStringLiteral("About T&&B ZENTARO..."));
  }
}

// Checks both directions of the skin keys: "on" does not reveal a button that has nothing behind
// it, while "off" does hide one.
TEST(MainForm, ToolbarKeepsItsOrderAndASkinKeyCannotBringBackAHiddenButton) {
  TFormStart f;
  const QString skin = ccSkin;
  // Every key says "show", but there is no cart wall, no browser button and no menu action.
  for (const char* key : {"ShowCartwall", "ShowBrowser", "ShowActions"})
    f.Write(skin, QStringLiteral("Toolbar"), QString::fromLatin1(key), QStringLiteral("on"));
  // The opposite direction: this key is expected to hide tbNew, which is why it stands among the
  // hidden buttons below.
  f.Write(skin, QStringLiteral("Toolbar"), QStringLiteral("ShowNew"), QStringLiteral("off"));
  TAutoMainForm& form = f.Make();
  QWidget* bar = Find<QWidget>(&form, QStringLiteral("tbMain"));
  ASSERT_NE(bar, nullptr);
  QStringList order;
  // Walks the layout itself, since the order of the children need not be the order on screen.
  // Entries of a layout that are not widgets, such as spacers, give null and are skipped.
  for (int i = 0; i < bar->layout()->count(); ++i)
    if (QWidget* w = bar->layout()->itemAt(i)->widget()) order << w->objectName();
  // Hidden buttons remain in the layout, so the complete order can be compared although several of
  // them are not shown here.
  EXPECT_EQ(order, QStringList({"tbNew", "tbOpen", "tbSave", "tbSeparator0", "tbInsert", "tbProperties", "tbDelete",
                                "tbSeparator1", "tbEvents", "tbActions", "tbCartwall", "tbMixEditor",
                                "tbVoiceTracking", "tbBrowser", "tbDatabase", "tbSeparator2", "tbTools",
                                "tbSeparator3", "tbAbout"}));
  // tbTools and tbDatabase are hidden without a key being written for them; the first three are
  // hidden in spite of their "on".
  for (const char* name : {"tbCartwall", "tbBrowser", "tbActions", "tbNew", "tbTools", "tbDatabase"})
    EXPECT_FALSE(Shown(Button(form, name))) << name;
  // This separator follows tbTools in the layout. With that button hidden it must go too, or two
  // separators would stand side by side.
  EXPECT_FALSE(Shown(Find<QWidget>(&form, QStringLiteral("tbSeparator3"))));
  for (const char* name : {"tbOpen", "tbSave", "tbProperties", "tbAbout"}) EXPECT_TRUE(Shown(Button(form, name))) << name;
}

TEST(MainForm, DatabaseButtonFollowsTheConnectionsThatAskForIt) {
  TFormStart f;
  TAutoMainForm& form = f.Make();
  QToolButton* button = Button(form, "tbDatabase");
  EXPECT_FALSE(Shown(button));
  // Name and options are filled in before the connection joins the list, so whatever looks at it
  // after the addition finds the final values. The cast crosses from the test class to the
  // interface the list takes.
  auto add = [&](const QString& name, TDBOptions options) {
    auto connection = CreateObject<TTestConnection>(f.s.env.instance);
    connection->name = name;
    connection->options = options;
    f.s.env.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(connection));
  };
  // One that does not ask for a button changes nothing.
  add(QStringLiteral("Archive"), {});
  // There is no change to wait for when nothing should happen, so pending work is run to its end
  // first. Without this the check could pass just because the button had not been updated yet.
  test::Settle();
  QApplication::processEvents();
  EXPECT_FALSE(Shown(button));
  add(QStringLiteral("Music"), kDefaultDBOptions);
  ASSERT_TRUE(RunEventsUntil([&] { return Shown(button); }));
  // With a single connection that asks for it, the button stands for that connection and needs no
  // choice.
  EXPECT_EQ(button->menu(), nullptr);
  // The second one that asks turns the button into a menu of both.
  add(QStringLiteral("Spots"), {dboDatabaseButtonInPlayoutWindow});
  ASSERT_TRUE(RunEventsUntil([&] { return button->menu() != nullptr; }));
  // "Archive" is missing although it was added first, and the others keep the order in which they
  // were added.
  EXPECT_EQ(MenuCaptions(button->menu()), QStringList({"Music", "Spots"}));
}

// A helper window kind of the tests, available or not.
class TConsoleWindow : public TBaseInstanceForm {
 public:
  TConsoleWindow(QWidget* owner, Ref<IInstanceData> instance) : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    // The description given here, not the class ID, is the text that the About menu shows for the
    // window.
    static const TClassInfo info = TClassInfo::Make<TConsoleWindow, TBaseInstanceForm>(
        {ClassIDAttribute("TestConsole"), ClassDescriptionAttribute("Remote Console")});
    return info;
  }
};

// Ties the class information of the console window to a function that makes it, and answers the
// question of availability with a fixed value. Two adapters can thus differ in nothing but that
// answer.
class THelperAdapter final : public TBaseInstanceFormAdapter, public virtual IHelperFormAdapter {
 public:
  THelperAdapter(bool available)
      : TBaseInstanceFormAdapter(TConsoleWindow::ClassInfo(),
                                 [](QWidget* owner, const Ref<IInstanceData>& instance) {
                                   return new TConsoleWindow(owner, instance);
                                 }),
        available_(available) {}
  // The answer does not depend on the instance; it was settled when the adapter was made.
  bool IsAvailable(const Ref<IInstanceData>&) override { return available_; }

 private:
  bool available_;
};

TEST(MainForm, AvailableHelperWindowsAreMadeHiddenAndListedBeforeTheHelperSeparator) {
  TFormStart f;
  // The engine is started separately so that both kinds are registered before the form exists,
  // since the form makes its helper windows while it is being built and shown.
  f.StartEngine();
  IFactory& factory = FactoryOf(f.s.env.instance);
  // The unavailable kind is registered first and shares class ID and description with the other,
  // so the two can be told apart only by their availability.
  factory.RegisterClass(QString::fromLatin1(HelperWindowFormKind), std::make_shared<THelperAdapter>(false), 0);
  factory.RegisterClass(QString::fromLatin1(HelperWindowFormKind), std::make_shared<THelperAdapter>(true), 0);
  TAutoMainForm& form = f.Show();
  // One window from two registrations shows that the unavailable kind was passed over. The ASSERT
  // also makes front() valid.
  ASSERT_EQ(form.HelperWindows().size(), 1u);
  QWidget* console = form.HelperWindows().front();
  EXPECT_TRUE(console->isWindow());
  EXPECT_FALSE(console->isVisible());
  QMenu* about = MenuOf(form, "mnuAbout");
  const QList<QAction*> entries = about->actions();
  // indexOf() gives -1 for a separator that is not in the menu, and 0 would mean that nothing
  // stands before it. Requiring more than 0 rules out both and makes `helpers - 1` a valid index.
  const qsizetype helpers = entries.indexOf(form.findChild<QAction*>(QStringLiteral("miHelpers")));
  ASSERT_GT(helpers, 0);
  EXPECT_EQ(entries[helpers - 1]->text(), QStringLiteral("Remote Console"));
  // Both kinds have the same description, so an entry made for the unavailable one would raise
  // this count to 2.
  EXPECT_EQ(MenuCaptions(about).count(QStringLiteral("Remote Console")), 1);
  entries[helpers - 1]->trigger();
  EXPECT_TRUE(console->isVisible());
}

// The same rule as in the test before, but with the window that a real module contributes in place
// of a registered test class.
TEST(MainForm, TheCoreGUIModulesConsoleIsTheHelperEntryOfTheAboutMenu) {
  // TCoreGUIModule is the member of this list from which the console is expected; the others give
  // the form its engine, playlists and files.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(),  &TPlayoutModule::ModuleClass(),
                                        &TPlaylistModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  TFormStart f;
  TAutoMainForm& form = f.Show(classes);
  ASSERT_EQ(form.HelperWindows().size(), 1u);
  QWidget* console = form.HelperWindows().front();
  EXPECT_FALSE(console->isVisible());
  const QList<QAction*> entries = MenuOf(form, "mnuAbout")->actions();
  const qsizetype helpers = entries.indexOf(form.findChild<QAction*>(QStringLiteral("miHelpers")));
  ASSERT_GT(helpers, 0);
  EXPECT_EQ(entries[helpers - 1]->text(), QStringLiteral("Remote Control Console"));
  entries[helpers - 1]->trigger();
  EXPECT_TRUE(console->isVisible());
  // The window itself bears the same text as its menu entry.
  EXPECT_EQ(console->windowTitle(), QStringLiteral("Remote Control Console"));
}

// ---- first show ------------------------------------------------------------------------------

TEST(MainForm, FirstShowGoesOnAirLoadsDefaultsRunsStartupActionsAndBroadcastsTwice) {
  // Two playlists, so that one can have a default file and the other none.
  TFormStart f(2);
  // Started ahead of the form, because the default file, the startup commands and the listener all
  // have to be in place before the first show, and they need a running instance.
  f.StartEngine();
  // Default playlist 0 holds two items; playlist 1 has no default file and stays empty.
  {
    auto list = f.s.env.instance->GetFactory()->CreatePlaylist();
    for (const char* title : {"First", "Second"}) {
      Ref<IPlaylistItem> item = f.s.env.instance->GetFactory()->CreateDummyPlaylistItem();
      item->SetTitle(QString::fromLatin1(title));
      list->Add(item);
    }
    // The number in the file name is the index of the playlist counted from 0, so this file
    // belongs to playlist 0.
    list->SaveToFile(f.ConfigFolder() + QStringLiteral("default0.vrp"));
  }
  // Running this command shows up as an EXECUTE broadcast, which makes the moment of the startup
  // actions visible among the other events.
  f.CommandList(salStartup, QStringLiteral("STARTUP MARK"));
  // Attached before the show, so that the first broadcast caused by it is caught as well.
  test::TBroadcasts seen(*f.s.env.instance, {"INSTANCE_ONAIRCHANGE", "INSTANCE_STARTUP", "EXECUTE"});
  // The state must be off before the show, or the check after it would prove nothing.
  ASSERT_FALSE(f.Services().GetOnAir());
  f.Show();
  EXPECT_TRUE(f.Services().GetOnAir());
  EXPECT_EQ(f.s.playout->GetPlaybackControl(0)->GetCount(), 2);
  EXPECT_EQ(f.s.playout->GetPlaybackControl(1)->GetCount(), 0);
  // The playlist window lists what was loaded.
  QAbstractItemModel* rows = f.form->PlaybackForm(0)->findChild<QTreeView*>(QStringLiteral("tvPlaylist"))->model();
  // The view follows its playlist through the event loop, so the rows may come later than the
  // items that were counted above.
  ASSERT_TRUE(RunEventsUntil([&] { return rows->rowCount() == 2; }));
  // Rows and columns count from 0: this is the second item, and column 1 holds the title.
  EXPECT_EQ(rows->index(1, 1).data().toString(), QStringLiteral("Second"));
  // Waits for the four expected events and then lets things settle, so that a surplus fifth one
  // would also be in the list and fail the exact comparison.
  ASSERT_TRUE(RunEventsUntil([&] { return seen.Seen().size() >= 4; }));
  test::Settle();
  EXPECT_EQ(seen.Seen(), QStringList({"INSTANCE_ONAIRCHANGE true", "INSTANCE_STARTUP ", "EXECUTE STARTUP MARK",
                                      "INSTANCE_STARTUP "}));
  // The instance announces its start from no object; the form's second announcement names the
  // instance itself, so that a subscriber tells the two apart.
  const TObjectID id = std::dynamic_pointer_cast<IObservable>(f.s.env.instance)->GetObjectID();
  // The number 0 stands for "no object" in the comparison below, so the instance must have another
  // one for the two announcements to differ.
  ASSERT_NE(id, TObjectID(0));
  ASSERT_EQ(seen.Senders().size(), 4u);
  // Senders run parallel to the events seen: the places 1 and 3 are the two INSTANCE_STARTUP
  // events, with the startup command between them.
  EXPECT_EQ(seen.Senders()[1], TObjectID(0));
  EXPECT_EQ(seen.Senders()[3], id);
}

TEST(MainForm, ABrokenDefaultPlaylistIsReportedAndTheStartGoesOn) {
  TFormStart f(2);
  f.StartEngine();
  // The text breaks off inside a tag, so it cannot be read as XML. The file belongs to playlist 0,
  // which is loaded while the form starts.
  test::WriteText(f.ConfigFolder() + QStringLiteral("default0.vrp"), QByteArray("<Playlist><Item"));
  // The responder must exist before the show, because the message box appears during it and would
  // otherwise wait for an answer that never comes.
  TModalResponder answers({[](QWidget* modal) { PressButton(modal, QMessageBox::Ok); }});
  f.Show();
  ASSERT_EQ(answers.Answered(), 1);
  // Going on air after the box was closed shows that the failure ended neither the first show nor
  // the steps belonging to it.
  EXPECT_TRUE(f.firstShowDone);
  EXPECT_TRUE(f.Services().GetOnAir());
}

TEST(MainForm, CaptionNamesTheProductOrTheInstanceOrIsGivenWhole) {
  struct TCase {
    const char* name;
    QString instanceName, fullCaption, expected;
  };
  // The last row sets both names: the full caption wins, and neither the instance name nor product
  // and version are added to it.
  const TCase cases[] = {
      {"plain", {}, {}, QStringLiteral("T&B ZENTARO 0.1.0")},
      {"instance", QStringLiteral("Studio A"), {}, QStringLiteral("Studio A - T&B ZENTARO 0.1.0")},
      {"full", QStringLiteral("Studio A"), QStringLiteral("On Air PC"), QStringLiteral("On Air PC")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFormStart f;
    // Empty values are not written at all, so the first row tests keys that are absent and not
    // keys with an empty text.
    if (!c.instanceName.isEmpty()) f.Setting(QStringLiteral("Instance"), QStringLiteral("Name"), c.instanceName);
    if (!c.fullCaption.isEmpty())
      f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("FullCaption"), c.fullCaption);
    EXPECT_EQ(f.Show().windowTitle(), c.expected);
  }
  // A new application title (a script's) becomes the caption.
  TFormStart f;
  TMainForm& form = f.Show();
  const QString name = QCoreApplication::applicationName();
  // Qt signals a change of the application name, and the caption has to follow it while the window
  // is open.
  QCoreApplication::setApplicationName(QStringLiteral("Morning Show"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Morning Show"));
  // The application name belongs to the whole process, so it is put back; tests that run later
  // would otherwise find the changed one.
  QCoreApplication::setApplicationName(name);
}

// The key counts monitors from 1, so -1 and 0 name none and leave the placement to the remembered
// one.
TEST(MainForm, MonitorMaximisesOnThatScreenAndBelowOneUsesTheRememberedPlacement) {
  struct TCase {
    const char* monitor;
    bool maximised;
  };
  // Numbers beyond the screens count as the last screen.
  for (const TCase& c : {TCase{"-1", false}, TCase{"0", false}, TCase{"1", true}, TCase{"5", true}}) {
    SCOPED_TRACE(c.monitor);
    TFormStart f;
    // Stores a known placement to return to, so the two cases that are not maximised have a
    // definite size to compare with.
    f.FixedPlacement(760, 540);
    f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("Monitor"), QString::fromLatin1(c.monitor));
    TAutoMainForm& form = f.Show();
    // Maximising goes through the window system, and the new state may be reported only after some
    // events.
    ASSERT_TRUE(RunEventsUntil([&] { return form.isMaximized() == c.maximised; }));
    if (!c.maximised)
      EXPECT_EQ(form.size(), QSize(760, 540));
    else EXPECT_EQ(form.screen(), QGuiApplication::screens().last());
  }
}

// Two monitors need a real X server: Xvfb with two screens, the form shown in a process of its own
// on that display. (Xvfb's Xinerama lays every screen at the origin, so the screens stay two X
// screens: a monitor that is its own desktop, which moving the window alone cannot reach.)
TEST(MainForm, MonitorBeyondTheScreensMaximisesOnTheLastOfTwoScreens) {
  test::RunPeerTestOnScreens(QStringLiteral("MainFormOnTwoScreens.DISABLED_MonitorThree"),
                             {QStringLiteral("1280x720x24"), QStringLiteral("1280x720x24")});
}

// Run only by the test above, on its two-screen display.
TEST(MainFormOnTwoScreens, DISABLED_MonitorThree) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  // Makes sure that the display really has both screens before screens[1] is used.
  ASSERT_EQ(screens.size(), 2);
  TFormStart f;
  f.FixedPlacement(900, 640);
  // Monitor 3 of two screens is beyond the end, so the last one counts, which has index 1 in the
  // list.
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("Monitor"), QStringLiteral("3"));
  TAutoMainForm& form = f.Show();
  // Both conditions are awaited together, since the window may already be maximised before it is
  // reported on the other screen.
  ASSERT_TRUE(RunEventsUntil([&] { return form.isMaximized() && form.screen() == screens[1]; }))
      << form.isMaximized() << " " << form.screen()->name().toStdString();
}

TEST(MainForm, OptionSetsReadOneKeyPerMemberWithTheirDefaults) {
  {
    TFormStart f;
    TAutoMainForm& form = f.Make();
    EXPECT_EQ(form.Options(), kDefaultMainFormOptions);
    // The default is compared once more with its members written out, so a change of the constant
    // itself is noticed too; the check above would follow such a change silently.
    EXPECT_EQ(form.Options(), TMainFormOptions({mfoRememberPosition, mfoStatusBar, mfoSaveConfirmation,
                                                 mfoCloseConfirmation}));
    // Asks whether the bar would be visible if the form were shown. The form is only made here, so
    // isVisible() would be false in either case.
    EXPECT_TRUE(form.StatusPanels()->isVisibleTo(&form));
  }
  TFormStart f;
  // One member that is on by default is switched off and one that is off is switched on. The
  // result is the default set without the status bar and with the small icons, and the other
  // members keep their values.
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("StatusBar"), QStringLiteral("off"));
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("SmallIcons"), QStringLiteral("on"));
  TAutoMainForm& form = f.Make();
  EXPECT_EQ(form.Options(), TMainFormOptions({mfoRememberPosition, mfoSaveConfirmation, mfoCloseConfirmation,
                                               mfoSmallIcons}));
  EXPECT_FALSE(form.StatusPanels()->isVisibleTo(&form));
}

// The other sets the form reads, each member under its own key of category "gui": unset, a member
// has its default; written as the opposite, only that member changes.
TEST(MainForm, CartwallProgressBarAndStatusBarLogSetsReadTheirKeysWithTheirDefaults) {
  struct TKey {
    const char* section;
    const char* key;
    bool byDefault;
  };
  // The last column is the default. The table needs to list the members that are on by default,
  // because whatever the form reports beyond it fails the comparison.
  const TKey keys[] = {
      {"Cartwall", "OpenAtStartup", true},     {"Cartwall", "AlwaysOnTop", false},
      {"Cartwall", "RememberPosition", true},  {"Cartwall", "AlwaysShowButton", true},
      {"ProgressBar", "Enabled", false},       {"ProgressBar", "Ramp", true},
      {"ProgressBar", "Split", true},          {"ProgressBar", "NearestRamp", false},
      {"ProgressBar", "AutoHide", false},      {"LogStatusbar", "Info", true},
      {"LogStatusbar", "Error", true},         {"LogStatusbar", "Warning", true},
      {"LogStatusbar", "Status", false},       {"LogStatusbar", "Playlist", false},
      {"LogStatusbar", "Debug", false},        {"LogStatusbar", "Unknown", false},
  };
  // What the form read, as "section/key" of every member present.
  const auto present = [](TFormStart& f, TAutoMainForm& form) {
    QStringList on;
    // Goes through the whole enumeration and not just through the table, so a member that is on
    // unexpectedly appears in the result.
    for (int i = 0; i < TEnum<TCartwallWindowOption>::Count(); ++i)
      if (form.CartwallWindowOptions().Contains(TCartwallWindowOption(i)))
        on << QStringLiteral("Cartwall/") + TEnum<TCartwallWindowOption>::ToKey(TCartwallWindowOption(i));
    // The panel exists only while the bar is enabled; its options are the global set.
    const TProgressBarOptions bar = ReadGlobalProgressBarOptions(*f.Services().GetConfig());
    if (form.ProgressPanel()) { EXPECT_EQ(form.ProgressPanel()->Options(), bar); }
    for (int i = 0; i < TEnum<TProgressBarOption>::Count(); ++i)
      if (bar.Contains(TProgressBarOption(i)))
        on << QStringLiteral("ProgressBar/") + TEnum<TProgressBarOption>::ToKey(TProgressBarOption(i));
    for (int i = 0; i < TEnum<TLogCategory>::Count(); ++i)
      if (form.StatusBarLogCategories().Contains(TLogCategory(i)))
        on << QStringLiteral("LogStatusbar/") + TEnum<TLogCategory>::ToKey(TLogCategory(i));
    // Sorted here and in the expected list, because the order of the enumerations need not be that
    // of the table.
    on.sort();
    return on;
  };
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "every key written as the opposite" : "nothing written");
    TFormStart f;
    QStringList expected;
    for (const TKey& k : keys) {
      // On when exactly one of the two is true. "ProgressBar/Enabled" is off by default, so it is
      // off in the first pass and on in the flipped one; "Cartwall/OpenAtStartup" goes the other
      // way.
      const bool on = k.byDefault != flipped;
      if (flipped)
        f.Write(ccGUI, QString::fromLatin1(k.section), QString::fromLatin1(k.key),
                on ? QStringLiteral("on") : QStringLiteral("off"));
      if (on) expected << QStringLiteral("%1/%2").arg(QLatin1String(k.section), QLatin1String(k.key));
    }
    expected.sort();
    // The cart wall classes are loaded as well, since options of the cart wall window are part of
    // what is read.
    TAutoMainForm& form = f.Make(test::FormClassesWithCartwall());
    EXPECT_EQ(present(f, form), expected);
    // "Enabled" is off by default and is turned on by the flipped pass, so the panel must exist in
    // that pass and be absent in the other.
    EXPECT_EQ(form.ProgressPanel() != nullptr, flipped);
  }
}

TEST(MainForm, ActionsMenuListsTheMenuActionsAndRunsThem) {
  TFormStart f;
  f.StartEngine();
  {
    auto actions = std::dynamic_pointer_cast<IActionList>(f.s.env.instance->GetFactory()->CreateActionList());
    auto jingle = CreateObject<TExecuteCommandAction>(f.s.env.instance);
    jingle->SetCommand(QStringLiteral("JINGLE"));
    jingle->SetTitle(QStringLiteral("Play jingle"));
    actions->Add(jingle);
    // A dummy action has nothing to run and becomes the separator line of the menu.
    actions->Add(CreateObject<TDummyAction>(f.s.env.instance));
    // This action gets a command but no title, so the menu also has to make an entry for one
    // without a title.
    auto news = CreateObject<TExecuteCommandAction>(f.s.env.instance);
    news->SetCommand(QStringLiteral("NEWS"));
    actions->Add(news);
    // Saved before the form is shown, because the form fills the menu from the stored list.
    SaveStandardActionList(f.s.env.instance, salMenu, actions);
  }
  TAutoMainForm& form = f.Show();
  QToolButton* button = Button(form, "tbActions");
  EXPECT_TRUE(Shown(button));
  const QStringList captions = MenuCaptions(button->menu());
  ASSERT_EQ(captions.size(), 3);
  EXPECT_EQ(captions[0], QStringLiteral("Play jingle"));
  EXPECT_EQ(captions[1], QStringLiteral("-"));
  // Listens only from here on, after the start is over, so that just the triggered action can be
  // in the list.
  test::TBroadcasts seen(*f.s.env.instance, {"EXECUTE"});
  // The entry at place 0 is the jingle; its command must arrive alone, without that of the news
  // action.
  button->menu()->actions().at(0)->trigger();
  ASSERT_TRUE(RunEventsUntil([&] { return !seen.Seen().isEmpty(); }));
  EXPECT_EQ(seen.Seen(), QStringList({"EXECUTE JINGLE"}));
}

// ---- status bar ------------------------------------------------------------------------------

TEST(MainForm, StatusBarPanelsClockOnAirAndLogLines) {
  TFormStart f;
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  TMainStatusBar* bar = form.StatusPanels();
  ASSERT_EQ(bar->objectName(), QStringLiteral("sbStatus"));
  // The panels 1 and 2 have fixed widths and panel 0 takes the rest. In a bar 1000 pixels wide,
  // panel 0 would have 1000 - 170 = 830.
  EXPECT_EQ(bar->PanelWidth(0), bar->width() - 170);
  EXPECT_EQ(bar->PanelWidth(1), 70);
  EXPECT_EQ(bar->PanelWidth(2), 80);
  const int before = bar->width();
  form.resize(form.width() - 100, form.height());
  // The first condition already held before the resize, so on its own it would be met at once. The
  // second one makes sure that the bar has really become 100 pixels narrower.
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelWidth(0) == bar->width() - 170 && bar->width() == before - 100; }));
  // The clock shows the corrected time in the locale's long time format, renewed every 100 ms.
  auto* clock = form.findChild<QTimer*>(QStringLiteral("tiClock"));
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->interval(), 100);
  EXPECT_TRUE(clock->isActive());
  const QString expected = FormatDateTimeEx(QStringLiteral("tt"), f.Services().FakeNow());
  // The expected text is worked out anew at each attempt, as the time moves on while the test
  // waits; a text fixed beforehand could be outdated before the clock is drawn.
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelText(2) == FormatDateTimeEx(QStringLiteral("tt"), f.Services().FakeNow()); }));
  // Guards the comparison above, which two empty texts would satisfy as well.
  EXPECT_FALSE(expected.isEmpty());
  EXPECT_EQ(bar->PanelText(1), QStringLiteral("ON AIR"));

  // A status line stays out, an error comes in with its time.
  Ref<ILogger> logger = f.Services().GetLogger();
  // The status line is logged first, so by the time the error is displayed, the form has had the
  // chance to show the status line too. That makes its absence meaningful.
  logger->SystemLog(lcStatus, QStringLiteral("status line"));
  logger->SystemLog(lcError, QStringLiteral("error line"));
  // Only the end of the text is compared, because the time in front of it varies.
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelText(0).endsWith(QStringLiteral(": error line")); }));
  EXPECT_FALSE(bar->PanelText(0).contains(QStringLiteral("status line")));

  // A double click on the middle panel toggles the on-air state; on the first opens the log.
  const int y = bar->height() / 2;
  // Panel 1 begins where panel 0 ends and is 70 pixels wide, so an offset of 35 hits its middle.
  QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->PanelWidth(0) + 35, y));
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelText(1) == QStringLiteral("OFF AIR"); }));
  EXPECT_FALSE(f.Services().GetOnAir());
  QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, y));
  EXPECT_TRUE(form.LogViewerForm()->isVisible());
  // Panel 1 covers the offsets 0 to 69 behind panel 0, so an offset of 71 lies just inside the
  // clock panel.
  EXPECT_EQ(bar->PanelAt(QPoint(bar->PanelWidth(0) + 71, y)), 2);

  // On the clock it opens the time dialog; cancelled, the correction stays as it was.
  f.Services().SetTimeCorrection(1.0 / 24);
  QString opened;
  QTimer finder;
  // The double click does not return before the dialog is closed. The dialog must therefore be
  // cancelled from within its own event loop, which this timer does by looking for the window
  // until it is visible.
  QObject::connect(&finder, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->objectName() != QStringLiteral("AdjustTimeForm") || !window->isVisible()) continue;
      opened = window->windowTitle();
      // Stopped before the click, so that the timer cannot fire again for a dialog that is just
      // closing.
      finder.stop();
      Find<QPushButton>(window, QStringLiteral("btnCancel"))->click();
      return;
    }
  });
  finder.start(5);
  // Skips the 70 pixels of panel 1 and goes 40 into the 80 of the clock, which is its middle.
  QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->PanelWidth(0) + 70 + 40, y));
  EXPECT_EQ(opened, QStringLiteral("Adjust Internal Time"));
  EXPECT_EQ(f.Services().GetTimeCorrection(), 1.0 / 24);
}

// ---- commands --------------------------------------------------------------------------------

TEST(MainForm, BrowserCommandsShowHideAndToggleTheBrowser) {
  TFormStart f;
  TAutoMainForm& form = f.Show();
  QWidget* browser = form.BrowserShowHideControl();
  ASSERT_NE(browser, nullptr);
  // The steps below start from a visible browser; without that, hiding it would prove nothing.
  ASSERT_TRUE(browser->isVisible());
  Ref<IRemoteController> remotes = f.Services().GetRemoteController();
  struct TStep {
    const char* command;
    bool visible;
  };
  // Starting from visible, each step reverses the state: hidden, visible, hidden, visible. No wait
  // can thus be met by the state that the step before left behind.
  for (const TStep& step : {TStep{"BROWSER HIDE", false}, TStep{"BROWSER SHOW/HIDE", true},
                            TStep{"BROWSER SHOW/HIDE", false}, TStep{"BROWSER SHOW", true}}) {
    remotes->ExecuteCommand(QString::fromLatin1(step.command));
    EXPECT_TRUE(RunEventsUntil([&] { return browser->isVisible() == step.visible; })) << step.command;
  }
  // Commands are compared whole and exactly.
  remotes->ExecuteCommand(QStringLiteral("browser hide"));
  remotes->ExecuteCommand(QStringLiteral("BROWSER HIDE NOW"));
  // Both refused commands would hide the browser if they were taken, so time is given for a late
  // effect before the check.
  test::Settle();
  QApplication::processEvents();
  EXPECT_TRUE(browser->isVisible());
}

TEST(MainForm, BugReportCommandIsTakenOnlyInCapitals) {
  TFormStart f;
  f.Show();
  Ref<IRemoteController> remotes = f.Services().GetRemoteController();
  // Closes the box that the command opens. It is set up first, because the box is modal and would
  // hold up the test.
  TModalResponder answers({[](QWidget* modal) { PressButton(modal, QMessageBox::Ok); }});
  // The command in small letters goes first; if it were taken, it would lead to a box of its own
  // and be counted.
  remotes->ExecuteCommand(QStringLiteral("bugreport"));
  remotes->ExecuteCommand(QStringLiteral("BUGREPORT"));
  // Also waits until the modal box has gone, so that its end does not overlap with the checks that
  // follow.
  ASSERT_TRUE(RunEventsUntil([&] { return answers.Answered() == 1 && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(answers.Seen().value(0).contains(QStringLiteral("ZENTARO")));
  test::Settle();
  QApplication::processEvents();
  // Counted again after everything has settled, so that a second box arriving late would be
  // discovered.
  EXPECT_EQ(answers.Answered(), 1);
}

TEST(MainForm, ShowMessageLeavesTheOperatorsControlsUsable) {
  TFormStart f;
  TAutoMainForm& form = f.Show();
  // The first word is the command and the rest, with its spaces and the colon, is the message
  // shown.
  f.Services().GetRemoteController()->SendCommand(QStringLiteral("SHOWMESSAGE Traffic news at 12:55"));
  QMessageBox* box = nullptr;
  // The box is looked up again at each attempt, since it does not exist before the command has
  // been handled.
  ASSERT_TRUE(RunEventsUntil([&] {
    box = form.findChild<QMessageBox*>(QStringLiteral("ShowMessageBox"));
    return box && box->isVisible();
  }));
  EXPECT_EQ(box->text(), QStringLiteral("Traffic news at 12:55"));
  EXPECT_EQ(box->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // A click on the on-air panel still reaches the form while the box is open.
  TMainStatusBar* bar = form.StatusPanels();
  const bool before = f.Services().GetOnAir();
  // Hits the middle of the 70 pixel panel behind the first one. A modal box would keep this click
  // from the form, and the on-air state would stay the same.
  QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->PanelWidth(0) + 35, bar->height() / 2));
  EXPECT_NE(f.Services().GetOnAir(), before);
  box->close();
}

// ---- events ----------------------------------------------------------------------------------

TEST(MainForm, EventsOpensTheSchedulerOnTheEventListAndSavesTheListAfterwards) {
  TFormStart f;
  TAutoMainForm& form = f.Show();
  auto* events = form.findChild<QAction*>(QStringLiteral("acEvents"));
  ASSERT_NE(events, nullptr);
  ASSERT_TRUE(events->isVisible());
  const QString file = IncludeTrailingDelimiterNonEmpty(f.Services().GetConfigFolder()) + QStringLiteral("events.vre");
  // A file left by the start or by an earlier run is removed, so that finding one afterwards
  // proves it was written after the scheduler was closed.
  QFile::remove(file);
  QString title;
  int rows = -1;
  // The ASSERT leaves just this action if another window opens. Title and row count are copied
  // out, because the scheduler may no longer exist once the trigger has returned.
  TModalResponder answers({[&](QWidget* m) {
    auto* scheduler = dynamic_cast<TEditEventListForm*>(m);
    ASSERT_NE(scheduler, nullptr);
    title = scheduler->windowTitle();
    rows = scheduler->View()->Model().rowCount();
    m->close();
  }});
  // Returns only when the modal scheduler has been closed, so the checks can follow directly.
  events->trigger();
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_EQ(title, QStringLiteral("Event Scheduler"));
  // The window must show the event list of the running instance and not a list of its own.
  EXPECT_EQ(rows, std::dynamic_pointer_cast<IPlayoutInstance>(f.s.env.instance)->GetEventList()->GetCount());
  EXPECT_TRUE(QFile::exists(file)) << "the list is written however the window closed";
}

// ---- control panel ---------------------------------------------------------------------------

TEST(MainForm, ConfigPasswordLocksTheControlPanelUntilItIsGiven) {
  TFormStart f;
  // The presence of this entry is what makes the form start with the control panel locked; the
  // test after this one shows the case without it.
  f.Write(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Config"), QStringLiteral("secret"));
  TAutoMainForm& form = f.Show();
  auto* lock = form.findChild<QAction*>(QStringLiteral("acLockControlPanel"));
  auto* open = form.findChild<QAction*>(QStringLiteral("acControlPanel"));
  EXPECT_TRUE(form.ControlPanelLocked());
  EXPECT_FALSE(lock->isVisible());
  {
    // Cancel: nothing opens and the lock stays.
    TModalResponder answers({Cancel});
    // Opening goes through the password prompt first, so the single answer goes to the prompt and
    // not to the panel.
    open->trigger();
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_TRUE(form.ControlPanelLocked());
    EXPECT_TRUE(test::ChildrenOf<TControlPanelForm>(&form).isEmpty());
  }
  {
    // A wrong password is asked again; the right one opens the panel, which is closed at once.
    QStringList opened;
    // Four windows in a fixed order: the prompt, the message about the wrong password, the prompt
    // again and the panel. Leaving out the message would put each later answer on the wrong
    // window.
    TModalResponder answers({[](QWidget* m) { TypePassword(m, QStringLiteral("wrong")); },
                             [](QWidget* m) { PressButton(m, QMessageBox::Ok); },
                             [](QWidget* m) { TypePassword(m, QStringLiteral("secret")); },
                             [&](QWidget* m) {
                               opened << (dynamic_cast<TControlPanelForm*>(m) ? "control panel" : "other");
                               m->close();
                             }});
    open->trigger();
    EXPECT_EQ(answers.Answered(), 4);
    EXPECT_EQ(opened, QStringList({"control panel"}));
  }
  // Closing the panel does not lock it again; that takes the lock action below.
  EXPECT_FALSE(form.ControlPanelLocked());
  // Refreshes the actions directly, so the test does not depend on when the form would do that by
  // itself.
  form.UpdateActions();
  EXPECT_TRUE(lock->isVisible());
  // The action locks the panel and hides itself in the same step, without a further refresh.
  lock->trigger();
  EXPECT_TRUE(form.ControlPanelLocked());
  EXPECT_FALSE(lock->isVisible());
}

// With no password there is nothing to unlock with, so neither the lock nor its menu entry may
// appear.
TEST(MainForm, LockEntryIsHiddenWithoutAConfigPassword) {
  TFormStart f;
  TAutoMainForm& form = f.Show();
  EXPECT_FALSE(form.ControlPanelLocked());
  EXPECT_FALSE(form.findChild<QAction*>(QStringLiteral("acLockControlPanel"))->isVisible());
}

// ---- tray ------------------------------------------------------------------------------------

TEST(MainForm, TrayIconCarriesTheProductNameAndRestoresTheWindow) {
  TFormStart f;
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("MinimizeToTray"), QStringLiteral("on"));
  TAutoMainForm& form = f.Show();
  ASSERT_NE(form.TrayIcon(), nullptr);
  EXPECT_EQ(form.TrayIcon()->toolTip(), QStringLiteral("T&B ZENTARO"));
  // Minimising should turn into hiding when there is a tray. The state change reaches the form as
  // an event, which is processed next.
  form.showMinimized();
  QApplication::processEvents();
  // Whether a notification area exists depends on the desktop the test runs on, so both outcomes
  // are described and the matching one is checked.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    ASSERT_TRUE(RunEventsUntil([&] { return !form.isVisible(); }));
  } else {
    // Without a notification area nothing could bring the window back: it stays a minimised window.
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
  }
  // Emits the signal that a double click on the icon would cause, because the icon lies outside
  // the windows that the test can click.
  emit form.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(RunEventsUntil([&] { return form.isVisible() && !form.isMinimized(); }));
}

// "Playlist 0 ran empty." stays in the status bar while the playlist is silent and goes once it
// plays again.
TEST(MainForm, TheRanEmptyLineGoesWhenThePlaylistPlaysAgain) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  TMainStatusBar* bar = form.StatusPanels();
  Ref<TPlaybackControl> playlist = f.s.Control(0);
  // The only item has length 1 and 3 are rendered below, so playback goes beyond its end with
  // nothing to follow.
  playlist->Add(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("first.wav"), 1)));
  playlist->SetAutomation(true);
  playlist->AutomationPlay();
  test::Settle();
  test::RenderFrames(f.s.env, test::Frames(3));
  test::Settle();
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelText(0).endsWith(QStringLiteral(": Playlist 0 ran empty.")); }));
  // Some ticks of the clock later, with nothing playing, it is still there.
  QElapsedTimer ticks;
  ticks.start();
  // Serves as a pause that keeps handling events. 350 ms spans at least three ticks of the 100 ms
  // clock, each of which could have removed the line wrongly.
  RunEventsUntil([&] { return ticks.elapsed() > 350; });
  EXPECT_TRUE(bar->PanelText(0).endsWith(QStringLiteral(": Playlist 0 ran empty.")));
  // Length 5 with 0.5 rendered leaves this item in the middle of playing when the status bar is
  // checked.
  playlist->Add(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("second.wav"), 5)));
  test::Settle();
  test::RenderFrames(f.s.env, test::Frames(0.5));
  test::Settle();
  // The playlist may put the item on either of its two players, so one of them playing is enough.
  ASSERT_EQ(form.PlayerForm(0, 0)->Player()->GetState() == psPlaying ||
                form.PlayerForm(0, 1)->Player()->GetState() == psPlaying,
            true);
  EXPECT_TRUE(RunEventsUntil([&] { return bar->PanelText(0).isEmpty(); }, 5000)) << bar->PanelText(0).toStdString();
  // Another line is left alone when a playlist plays.
  f.Services().GetLogger()->SystemLog(lcError, QStringLiteral("error line"));
  ASSERT_TRUE(RunEventsUntil([&] { return bar->PanelText(0).endsWith(QStringLiteral(": error line")); }));
  test::RenderFrames(f.s.env, test::Frames(0.5));
  test::Settle();
  ticks.restart();
  // Long enough for two ticks of the clock, while the playlist is still within its second item.
  RunEventsUntil([&] { return ticks.elapsed() > 250; });
  EXPECT_TRUE(bar->PanelText(0).endsWith(QStringLiteral(": error line")));
}

// ---- closing and shutdown --------------------------------------------------------------------

TEST(MainForm, ClosingWhilePlayingAsksAndNoKeepsRunning) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  TAutoMainForm& form = f.Show();
  Ref<TOrdinaryPlayerControl> player = f.s.Control(0)->GetPlayer(0);
  // Drives the player directly and not through the playlist. The file is much longer than the test
  // needs, so that it cannot end before the questions are asked.
  player->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("playing.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  test::Settle();
  // The question depends on a player that is really playing, so the test stops here if the start
  // had no effect.
  ASSERT_EQ(player->GetState(), psPlaying);
  // The player's panel shows its caption and follows its state.
  EXPECT_EQ(form.PlayerForm(0, 0)->NameText(), player->GetCaption());
  EXPECT_TRUE(RunEventsUntil([&] { return form.PlayerForm(0, 0)->StateText() == QStringLiteral("ON AIR"); }));
  EXPECT_EQ(form.PlayerForm(0, 1)->StateText(), QString());
  {
    // Return presses the default button. That the form then stays open shows that the default is
    // No, so a key hit by accident does not stop the station.
    TModalResponder answers({[](QWidget* m) { QTest::keyClick(m, Qt::Key_Return); }});
    EXPECT_FALSE(form.close());
    EXPECT_EQ(answers.Seen(), QStringList({"Confirmation"}));
    EXPECT_TRUE(form.isVisible());
  }
  {
    TModalResponder answers({[](QWidget* m) { PressButton(m, QMessageBox::Yes); }});
    EXPECT_TRUE(form.close());
    EXPECT_EQ(answers.Answered(), 1);
  }
}

// Every save question comes before the question whether to stop the players: once the operator
// has said Yes to that, the program ends while the station plays on, with nothing more to answer.
TEST(MainForm, SaveQuestionsComeBeforeTheExitQuestion) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  ASSERT_NE(form.CartwallForm(), nullptr);
  Ref<ICartwallControl> cartwall = form.CartwallForm()->CartwallControl();
  // A cart wall may start without a page, and the page is needed to carry the modified mark that
  // leads to the save question.
  if (!cartwall->GetActivePage()) cartwall->AddPage(true);
  cartwall->GetActivePage()->SetModified(true);
  Ref<TOrdinaryPlayerControl> player = f.s.Control(0)->GetPlayer(0);
  player->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("playing.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  test::Settle();
  QStringList asked;
  const auto answer = [&asked](QMessageBox::StandardButton which) { return Answer(asked, which); };
  {
    // No to the exit question after the save question: the program runs on.
    TModalResponder answers({answer(QMessageBox::No), answer(QMessageBox::No)});
    // The first No declines to save and the second one declines to exit, so just the second keeps
    // the form open.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, (QStringList{"Cartwall page has been modified. Save it?",
                                  "At least one player is playing. Exit anyway?"}));
    EXPECT_TRUE(form.isVisible());
  }
  asked.clear();
  // Marked again, so that this part does not depend on what the declined save did to the mark.
  cartwall->GetActivePage()->SetModified(true);
  {
    // Cancel of the save question ends the closing before the players are asked about.
    TModalResponder answers({answer(QMessageBox::Cancel), answer(QMessageBox::Yes)});
    // The second answer is a reserve: if the exit question did appear, it would be answered and
    // noted, and the comparison of the texts would fail instead of the test hanging.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, QStringList{"Cartwall page has been modified. Save it?"});
  }
  asked.clear();
  {
    // The mark is not set again here: the cancelled closing must have left the page modified for
    // the save question to return. The third answer is a reserve for a question that should not
    // come.
    TModalResponder answers({answer(QMessageBox::No), answer(QMessageBox::Yes), answer(QMessageBox::Yes)});
    EXPECT_TRUE(form.close());
    EXPECT_EQ(asked, (QStringList{"Cartwall page has been modified. Save it?",
                                  "At least one player is playing. Exit anyway?"}));
    EXPECT_FALSE(form.isVisible());
  }
}

// An item dialog with an edit not yet applied asks before the exit question too; one without
// edits asks nothing.
TEST(MainForm, AnEditedItemDialogAsksBeforeTheExitQuestion) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  // The classes for editing are loaded too, because the item dialogs are needed here.
  TAutoMainForm& form = f.Show(test::EditingClasses());
  Ref<TOrdinaryPlayerControl> player = f.s.Control(0)->GetPlayer(0);
  player->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("playing.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  test::Settle();
  Ref<IPlaylistItem> edited = test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("edited.wav"), 2));
  Ref<IPlaylistItem> untouched = test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("untouched.wav"), 2));
  TEditPlaylistItemForm* dialog = form.EditItem(edited, nullptr, false, form.PlaybackForm(0)->TreeView());
  // A second dialog without an edit stays open throughout. As the discard question comes once and
  // not twice, it is the edited dialog alone that asks.
  ASSERT_NE(form.EditItem(untouched, nullptr, false, form.PlaybackForm(0)->TreeView()), nullptr);
  ASSERT_NE(dialog, nullptr);
  auto* title = Find<QLineEdit>(dialog, QStringLiteral("edTitle"));
  ASSERT_NE(title, nullptr);
  title->setFocus();
  // Typed key by key, as QLineEdit reports a text set by code differently from one that the user
  // has edited.
  QTest::keyClicks(title, QStringLiteral(" (edit)"));
  QStringList asked;
  const auto answer = [&asked](QMessageBox::StandardButton which) { return Answer(asked, which); };
  {
    TModalResponder answers({answer(QMessageBox::No), answer(QMessageBox::Yes)});
    // No to the discard question stops the closing at once; the spare Yes would go to the exit
    // question, whose text must not appear in the list.
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, QStringList{"Discard all changes and close?"});
  }
  asked.clear();
  {
    // Yes to both questions closes the form. The third answer is again a reserve in case the
    // untouched dialog asked something.
    TModalResponder answers({answer(QMessageBox::Yes), answer(QMessageBox::Yes), answer(QMessageBox::Yes)});
    EXPECT_TRUE(form.close());
    EXPECT_EQ(asked, (QStringList{"Discard all changes and close?", "At least one player is playing. Exit anyway?"}));
  }
}

TEST(MainForm, WithoutCloseConfirmationOnlyTheShutdownPasswordIsAsked) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  // Turns off the question about playing players, but the shutdown password is a separate matter
  // and remains in force.
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("CloseConfirmation"), QStringLiteral("off"));
  f.Write(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Shutdown"), QStringLiteral("bye"));
  TAutoMainForm& form = f.Show();
  Ref<TOrdinaryPlayerControl> player = f.s.Control(0)->GetPlayer(0);
  player->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("playing.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  test::Settle();
  {
    // Cancelling the prompt keeps the program running.
    TModalResponder answers({Cancel});
    EXPECT_FALSE(form.close());
    EXPECT_EQ(answers.Answered(), 1);
  }
  {
    // Wrong password, message, right password: exactly three windows. A fourth would mean that the
    // exit question was asked although a player is playing.
    TModalResponder answers({[](QWidget* m) { TypePassword(m, QStringLiteral("nope")); },
                             [](QWidget* m) { PressButton(m, QMessageBox::Ok); },
                             [](QWidget* m) { TypePassword(m, QStringLiteral("bye")); }});
    EXPECT_TRUE(form.close());
    EXPECT_EQ(answers.Answered(), 3);
  }
}

TEST(MainForm, CloseWithoutQuestionsAsksNothing) {
  TFormStart f;
  // With this password an ordinary close would open a prompt, so its absence here is due to the
  // way of closing.
  f.Write(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Shutdown"), QStringLiteral("bye"));
  TAutoMainForm& form = f.Show();
  // Stands ready to dismiss a window that should not come, so that a failure shows as a count and
  // not as a blocked test.
  TModalResponder answers({Cancel});
  form.CloseWithoutQuestions();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(answers.Answered(), 0);
}

TEST(MainForm, ShutdownRunsItsActionsBeforeTheBroadcastSavesThePlacementAndFreesPlaylistsLast) {
  TFormStart f(2);
  // A known size to begin with, different from the one set later, so the stored value can be
  // traced to the resize.
  f.FixedPlacement(880, 620);
  f.StartEngine();
  f.CommandList(salShutdown, QStringLiteral("SHUTDOWN MARK"));
  TAutoMainForm& form = f.Show();
  test::TBroadcasts seen(*f.s.env.instance, {"INSTANCE_SHUTDOWN", "EXECUTE"});
  QStringList freed;
  auto watch = [&](QObject* object, const QString& name) {
    // QObject emits this signal from its own destructor, when the derived parts are already gone.
    // The name is therefore captured as a copy made earlier, and the object itself is not touched.
    QObject::connect(object, &QObject::destroyed, [&freed, name] { freed << name; });
  };
  for (int i = 0; i < 2; ++i) {
    watch(form.PlaybackForm(i), QStringLiteral("playlist %1").arg(i));
    for (int p = 0; p < 2; ++p) watch(form.PlayerForm(i, p), QStringLiteral("player %1-%2").arg(i).arg(p));
  }
  watch(form.BrowserForm(), QStringLiteral("browser"));
  watch(form.LogViewerForm(), QStringLiteral("log"));
  // The width 850 differs from the 880 at the start, so the value read at the end must have been
  // saved during the shutdown.
  form.resize(850, 600);
  QApplication::processEvents();
  // From here on the windows of the form are gone, so the rest works with the notes taken and the
  // services, no longer with `form`.
  f.Destroy();
  ASSERT_TRUE(RunEventsUntil([&] { return seen.Seen().size() >= 2; }));
  EXPECT_EQ(seen.Seen(), QStringList({"EXECUTE SHUTDOWN MARK", "INSTANCE_SHUTDOWN "}));
  // Compared without waiting, so the windows have to be freed within Destroy(). For each playlist
  // its two players go before its own window, and playlist 0 is finished before playlist 1 begins.
  EXPECT_EQ(freed, QStringList({"log", "browser", "player 0-0", "player 0-1", "playlist 0", "player 1-0",
                                "player 1-1", "playlist 1"}));
  EXPECT_EQ(f.Services().GetConfig()->ReadInteger(QStringLiteral("position"), QStringLiteral("MainWindow"), QStringLiteral("Width"), 0), 850);
}

namespace velora {
namespace {

TEST(MainForm, MixEditorOpensOnTheFocusedViewsSelectionAndTheActionHidesIt) {
  TFormStart f(1);
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  Ref<IPlaybackControl> control = f.s.playout->GetPlaybackControl(0);
  // Three items, so that a selection of two is distinct from both the whole playlist and a single
  // item.
  for (const char* title : {"One", "Two", "Three"}) {
    auto item = CreateObject<TSilencePlaylistItem>(f.s.env.instance);
    item->SetTitle(QString::fromLatin1(title));
    item->SetDuration(20);
    control->Add(item);
  }
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  // Builds the rows now; the selection below needs nodes that exist.
  view->Initialize();
  test::Settle();
  ASSERT_EQ(view->Model().Root()->Children.size(), 3u);
  // Rows count from 0, so "Two" and "Three" are chosen. The Select flag adds to the selection,
  // which keeps the first row when the second is added, and Rows extends it over the columns.
  for (int row : {1, 2})
    view->selectionModel()->select(view->Model().IndexOf(view->Model().Root()->Children[size_t(row)].get()),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The selection is taken from the view that has the focus.
  form.activateWindow();
  // Keyboard focus is given only within an active window, so setting it earlier could have no
  // effect.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
  auto* action = form.findChild<QAction*>(QStringLiteral("acMixEditor"));
  // The editor does not exist before its first use; the action both makes and shows it.
  ASSERT_EQ(form.MixEditor(), nullptr);
  action->trigger();
  ASSERT_NE(form.MixEditor(), nullptr);
  EXPECT_TRUE(form.MixEditor()->isVisible());
  EXPECT_TRUE(action->isChecked());
  ASSERT_EQ(form.MixEditor()->Playlist()->GetCount(), 2);
  // The first entry is the very item at index 1 of the playlist and not a copy, since the two
  // pointers are compared.
  EXPECT_EQ(form.MixEditor()->Playlist()->GetItem(0), control->GetItem(1));
  // The second trigger hides the editor and does not destroy it, as the pointer is used again
  // right after.
  action->trigger();
  EXPECT_FALSE(form.MixEditor()->isVisible());
  EXPECT_FALSE(action->isChecked());
  // The playlist window's request opens it again on what the view asks for.
  view->MixEditorSelection();
  // The selection in the view has outlived the hiding, so the editor comes back with the same
  // number of items.
  EXPECT_TRUE(form.MixEditor()->isVisible());
  EXPECT_EQ(form.MixEditor()->Playlist()->GetCount(), 2);
}


// PFL on a player whose pre-listen node has no output of its own (it falls back to the player's
// on-air output) is refused: the status bar and the system log say why, the button stays off and
// nothing plays; with a device of its own the same click starts pre-listen.
TEST(MainForm, PreListenWithoutAnOutputOfItsOwnIsRefusedInTheStatusBar) {
  TFormStart f(1);
  f.StartEngine();
  // The device is built on the mixer of the module that has no audio hardware, so the test needs
  // no sound card.
  auto studio = CreateObject<TBassMixerPlaybackDevice>(f.s.env.instance, f.s.env.module->GetNoAudioMixer(), 0, 0, 2, 1,
                                                       QString(), QStringLiteral("STUDIO"), QStringLiteral("Studio"),
                                                       QString());
  // The device has to be in the list, and the list brought up to date, before an assignment can
  // refer to it as STUDIO.
  f.Services().GetPlaybackDevices()->Add(studio);
  f.Services().UpdateDevices();
  Ref<IAudioDeviceConfig> devices = f.Services().GetDeviceConfig();
  // Assigns the on-air node of the player and leaves its node "Player0_0_PFL" without a device,
  // which is the situation to be refused.
  devices->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0"), QStringLiteral("STUDIO"));
  TAutoMainForm& form = f.Show();
  Ref<TPlaybackControl> control = f.s.Control(0);
  control->Add(test::SilenceItem(f.s.env.instance, QStringLiteral("Jingle"), 20));
  test::Settle();
  Ref<TOrdinaryPlayerControl> player = control->GetPlayer(0);
  // The playlist loads its first item into the player by itself, and pre-listen needs something
  // loaded.
  ASSERT_TRUE(RunEventsUntil([&] { return player->GetState() == psLoaded; }));
  auto* pfl = form.PlayerForm(0, 0)->findChild<TALGraphicButton*>(QStringLiteral("btnPFL"));
  ASSERT_NE(pfl, nullptr);
  ASSERT_TRUE(pfl->isVisible());
  QTest::mouseClick(pfl, Qt::LeftButton, {}, QPoint(5, 5));
  test::Settle();
  EXPECT_FALSE(player->GetPFL());
  // The message names the node that lacks an output, so the operator can tell which assignment to
  // make.
  EXPECT_TRUE(form.StatusPanels()->PanelText(0).contains(QStringLiteral("Pre-listen refused: \"Player0_0_PFL\"")))
      << form.StatusPanels()->PanelText(0).toStdString();
  EXPECT_TRUE(f.s.env.LogLines().join(u'\n').contains(QStringLiteral("Pre-listen refused")));
  // An output of its own.
  devices->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0_PFL"), kNoAudioDeviceID);
  test::Settle();
  // The same click as before; the only thing that has changed is the assignment, so it must be the
  // reason for the different result.
  QTest::mouseClick(pfl, Qt::LeftButton, {}, QPoint(5, 5));
  test::Settle();
  EXPECT_TRUE(player->GetPFL());
  // The button is a switch: another click ends the pre-listen.
  QTest::mouseClick(pfl, Qt::LeftButton, {}, QPoint(5, 5));
  test::Settle();
  EXPECT_FALSE(player->GetPFL());
}

}  // namespace
}  // namespace velora
