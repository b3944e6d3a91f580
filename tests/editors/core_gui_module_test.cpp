// The core GUI module: the peak-data cache it owns, the pre-listen outputs it declares, the text
// commands it lists for the configured playlists and players, and the questions it puts before
// code or actions from elsewhere are let in.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "application/audio_device_config.h"
#include "application/instance_services_double.h"
#include "application/remote_controller.h"
#include "editors/core_gui_script_plugin.h"
#include "editors_test_support.h"
#include "module_script_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "gui/gui_test_support.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using test::TGUIInstance;
using test::TModalResponder;

// A background script hears the cart wall window's show and hide once each.
TEST(CoreGUIModule, BackgroundScriptsHearTheCartwallShownAndHidden) {
  QTemporaryDir root;
  TGUIInstance gui(root.path());
  test::RegisterPrint(gui.instance);
  // The output buffer is shared between tests, so what an earlier script printed has to go before
  // the exact comparison below.
  test::ScriptOutput().clear();
  auto script = TVeloraNotificationScript::Create(gui.instance, 0);
  // Only the two event procedures print. The main body is empty, so running it adds nothing to the
  // output.
  script->Source = QStringLiteral("procedure OnCartwallShow; begin Print('show'); end;\n"
                                  "procedure OnCartwallHide; begin Print('hide'); end;\nbegin end.\n");
  script->Compile();
  // Stands between the dispatcher and the script: it receives the broadcasts and its handler
  // passes each one to the script's notification plugins. It is declared after the script it
  // refers to, so it is destroyed first.
  TDefaultMessageQueue subscriber(*gui.instance->GetMessageDispatcher(), QStringLiteral("TScriptEvents"));
  subscriber.SetHandlers([&](const Ref<IBaseMessage>& m) {
    for (const auto& plugin : script->NotificationPlugins()) plugin->ProcessMessage(m);
  }, {});
  // Subscribes to just the types the compiled script asks for. If the script did not list the cart
  // wall messages, nothing would reach it and the wait below would run out.
  for (int i = 0; i < script->SubscribedMessages()->GetCount(); ++i)
    subscriber.SubscribeToMessage(script->SubscribedMessages()->GetItem(i));
  for (const QString& type : {MSG_CARTWALL_SHOW, MSG_CARTWALL_HIDE})
    gui.instance->GetMessageDispatcher()->BroadcastMessage(NewMessage(0, type, {}));
  // Delivery goes through the event loop, so events are run until the text matches. The whole text
  // is compared: a doubled "show" or a swapped order never matches and ends in the timeout.
  ASSERT_TRUE(test::RunEventsUntil([] { return test::ScriptOutput() == std::string("show\nhide\n"); }, 10000))
      << test::ScriptOutput();
}

TEST(CoreGUIModule, OwnsTheOnePeakDataCacheThatAnalyzersFind) {
  test::TServicesTestEnvironment env;
  EXPECT_FALSE(FindPeakDataService(env.instance)) << "no module provides a cache yet";

  auto module = CreateObject<TCoreGUIModule>(env.instance);
  // Adding the module to the instance is what makes its cache visible to the search, which found
  // nothing a moment ago.
  env.instance->Modules().Add(module);
  Ref<IPeakDataService> service = FindPeakDataService(env.instance);
  ASSERT_TRUE(service);
  // Compares the pointers: the search must return the module's own cache and not a second one over
  // the same data.
  EXPECT_EQ(service, module->GetPeakDataService());

  TPeakData block;
  block.fill(0.25f);
  service->SetPeakData(QStringLiteral("/srv/audio/a.wav"), 1, 0, block);
  // The cache keeps its data in a file directly under the instance's root folder, and that file
  // exists once a block has been stored.
  EXPECT_TRUE(QFile::exists(env.RootFolder() + QStringLiteral("/peakdata.db")));
  TPeakData read;
  // Read back through the module with the same file name and numbers as the block was stored
  // under. The assert guards the next line, which needs a filled block.
  ASSERT_TRUE(module->GetPeakDataService()->GetPeakData(QStringLiteral("/srv/audio/a.wav"), 1, 0, TDateTime(0), read));
  EXPECT_FLOAT_EQ(read[4095], 0.25f);
}

// The editors' pre-listen outputs sit under "PFL" in the devices page and fall back to the
// default pre-listen output, region by region.
TEST(CoreGUIModule, DeclaresThePreListenOutputsOfTheEditors) {
  QTemporaryDir root;
  TGUIInstance gui(root.path());
  // The node table is read through the concrete configuration class, so the cast has to succeed
  // before anything else can be checked.
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(gui.instance->GetDeviceConfig());
  ASSERT_TRUE(config);
  // Kept in a local because the node pointers found below are used throughout the loop and must
  // not outlive the table they come from.
  const TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  const std::pair<const char*, const char*> cases[] = {{"CueEditor", "PFL\\Cue Editor"},
                                                       {"PFLScreenObject", "PFL\\PFL Player Screen Object"},
                                                       {"MixEditor", "PFL\\Mix Editor"}};
  for (const auto& [id, path] : cases) {
    SCOPED_TRACE(id);
    const TDeviceConfigNodeInfo* node = info.Nodes.Find(QString::fromLatin1(id));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Node.ReadablePath, QString::fromLatin1(path));
    EXPECT_EQ(node->Node.DefaultID, QStringLiteral("DefaultPFL"));
    EXPECT_EQ(node->Node.Priority, 4);
    EXPECT_EQ(node->Node.FilterGUID, QString::fromLatin1(IPlaybackDevice::IID));
    // The region suffix appears on both sides: "CueEditor_Region1" falls back to
    // "DefaultPFL_Region1", not to the plain "DefaultPFL".
    const TDeviceConfigNodeInfo* region = info.Nodes.Find(QString::fromLatin1(id) + QStringLiteral("_Region1"));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->Node.DefaultID, QStringLiteral("DefaultPFL_Region1"));
  }
}

// Builds the command list for a made-up layout. players holds one player count per playlist, so
// {3, 3} goes with two playlists. The counts are set before the module is asked, and the texts are
// copied out because the environment ends with the function.
QStringList CommandsFor(int playlists, std::vector<int> players) {
  test::TServicesTestEnvironment env;
  env.instance->playout.PlaybackControlCount = playlists;
  env.instance->playout.PlayerCount = std::move(players);
  auto module = CreateObject<TCoreGUIModule>(env.instance);
  Ref<IStrings> list = module->GetCommandList();
  QStringList commands;
  for (int i = 0; i < list->GetCount(); ++i) commands << list->GetItem(i);
  return commands;
}

TEST(GUICommandList, CountsFollowThePlaylistsAndPlayers) {
  struct TCase {
    int playlists;
    std::vector<int> players;
    int count;
  };
  // The total is 14 editor commands, 109 per playlist, 55 per player and 18 browser commands. Two
  // playlists of three players give 14 + 218 + 330 + 18 = 580, one playlist without players gives
  // 14 + 109 + 18 = 141, and no playlist leaves 14 + 18 = 32.
  const TCase cases[] = {{2, {3, 3}, 580}, {1, {0}, 141}, {0, {}, 32}, {2, {1, 0}, 14 + 2 * 109 + 55 + 18}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.playlists);
    QStringList commands = CommandsFor(c.playlists, c.players);
    EXPECT_EQ(commands.size(), c.count);
    // removeDuplicates changes the list and returns how many entries it dropped, so it comes after
    // the size check.
    EXPECT_EQ(commands.removeDuplicates(), 0);
  }
}

TEST(GUICommandList, OrderAndNumbersCountFromOne) {
  const QStringList commands = CommandsFor(2, {3, 3});
  // An assert, because the fixed positions below would run past the end of a shorter list.
  ASSERT_EQ(commands.size(), 580);
  EXPECT_EQ(commands.mid(0, 4), (QStringList{"CUEEDITOR ZOOM IN", "CUEEDITOR ZOOM OUT", "CUEEDITOR ZOOM OUT FULL",
                                             "MIXEDITOR ZOOM IN"}));
  EXPECT_EQ(commands[13], "MIXEDITOR CANCEL");
  // The first playlist starts at 14, right after the editor commands. Its four plain commands fill
  // 14 to 17, and from 18 on each option takes three places: ON, OFF and ON/OFF.
  EXPECT_EQ(commands.mid(14, 7), (QStringList{"PLAYLIST 1 LOAD", "PLAYLIST 1 INSERT", "PLAYLIST 1 APPEND",
                                              "PLAYLIST 1 SAVE", "PLAYLIST 1 GUIOPTION ColumnHeaders ON",
                                              "PLAYLIST 1 GUIOPTION ColumnHeaders OFF",
                                              "PLAYLIST 1 GUIOPTION ColumnHeaders ON/OFF"}));
  // After the playlist's 31 options and 4 progress-bar options its players follow.
  EXPECT_EQ(commands[18 + 93 - 1], "PLAYLIST 1 GUIOPTION AutoRecycle ON/OFF");
  // 31 options of three commands make 93, so the progress bar's block starts at 111. Its four
  // options take 12 places and end at 122.
  EXPECT_EQ(commands[18 + 93], "PLAYLIST 1 PROGRESSBAR Enabled ON");
  EXPECT_EQ(commands[18 + 93 + 11], "PLAYLIST 1 PROGRESSBAR NearestRamp ON/OFF");
  // The first player follows at 18 + 93 + 12 = 123. A player has 4 commands, then 13 options and 4
  // progress-bar options of three each: 4 + 39 + 12 = 55.
  EXPECT_EQ(commands.mid(18 + 105, 5), (QStringList{"PLAYER 1-1 LOAD", "PLAYER 1-1 EXTRAPFL ON",
                                                    "PLAYER 1-1 EXTRAPFL OFF", "PLAYER 1-1 EXTRAPFL ON/OFF",
                                                    "PLAYER 1-1 GUIOPTION TruncateTime ON"}));
  EXPECT_EQ(commands[18 + 105 + 4 + 38], "PLAYER 1-1 GUIOPTION TransparentButtons ON/OFF");
  EXPECT_EQ(commands[18 + 105 + 55], "PLAYER 1-2 LOAD");
  // The second playlist comes after all three players of the first: 14 + 109 + 165 = 288.
  EXPECT_EQ(commands[14 + 109 + 3 * 55], "PLAYLIST 2 LOAD");
  // Index 561 is the last entry before the 18 browser commands, which fill 562 to 579.
  EXPECT_EQ(commands[580 - 19], "PLAYER 2-3 PROGRESSBAR NearestRamp ON/OFF");
  EXPECT_FALSE(commands.join(u'\n').contains(QStringLiteral("AutoHide")));
  EXPECT_EQ(commands.mid(580 - 18),
            (QStringList{"BROWSER FOCUS", "BROWSER PREVIOUS", "BROWSER NEXT", "BROWSER CURSOR UP",
                         "BROWSER CURSOR DOWN", "BROWSER CURSOR LEFT", "BROWSER CURSOR RIGHT", "BROWSER SELECT",
                         "BROWSER DESELECT", "BROWSER TOGGLE SELECT", "BROWSER SHOW", "BROWSER HIDE",
                         "BROWSER SHOW/HIDE", "BROWSER INSERT", "BROWSER INSERT CURSOR", "BROWSER INSERT NEXT",
                         "BROWSER INSERT TOP", "BROWSER INSERT BOTTOM"}));
}

// The instance's suggestions are the modules' lists: the GUI's are among them.
TEST(GUICommandList, IsPartOfTheInstancesCommands) {
  // Uses a real instance here, since the point is the combined list and not the one the module
  // returns by itself.
  QTemporaryDir root;
  TGUIInstance gui(root.path());
  Ref<IStrings> all = gui.instance->GetCommandList();
  EXPECT_TRUE(all->Contains(QStringLiteral("BROWSER TOGGLE SELECT")));
  EXPECT_TRUE(all->Contains(QStringLiteral("PLAYER 1-2 EXTRAPFL ON/OFF")));  // one playlist of two players by default
}

// Clicks the box's Yes, or presses Enter (its default, No).
void AnswerYes(QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); }
void PressEnter(QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); }

TEST(CoreGUIModuleConsent, AsksInAConfirmationBoxNamingTheSourceAndWhatItBrings) {
  test::TServicesTestEnvironment env;
  auto module = CreateObject<TCoreGUIModule>(env.instance);
  // While this object exists, questions may open on the offscreen platform too. Without it they
  // are refused there and no box would appear.
  TOffscreenAnswerer answerer;
  struct TCase {
    const char* name;
    // Called twice per case, first answered with No and then with Yes.
    std::function<bool()> ask;
    QStringList named;
  };
  const QStringList files{"/opt/plugins/x.so", "/opt/plugins/y.so"};
  const QStringList actions{"Execute command: A", "Execute command: B"};
  const TCase cases[] = {
      {"code", [&] { return module->AllowExternalCode("/in/remotes.ini", files); }, files},
      {"actions", [&] { return module->AllowExternalActions("/in/show.vrp", actions); }, actions},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QString title, text;
    {
      // The title and text are copied while the box is open and checked after it has closed. Enter
      // then takes the default button, which has to be No for the next check to hold.
      TModalResponder responder({[&](QWidget* modal) {
        title = modal->windowTitle();
        text = qobject_cast<QMessageBox*>(modal)->text();
        PressEnter(modal);
      }});
      EXPECT_FALSE(c.ask());
      EXPECT_EQ(responder.Answered(), 1);
    }
    EXPECT_EQ(title, QStringLiteral("Confirmation"));
    EXPECT_TRUE(text.contains(c.name == QLatin1String("code") ? "/in/remotes.ini" : "/in/show.vrp")) << text.toStdString();
    // Each file or action must stand on a line of its own, the last one included, so the search
    // text has a line break on both sides.
    for (const QString& line : c.named) EXPECT_TRUE(text.contains(QLatin1Char('\n') + line + QLatin1Char('\n')));
    // The same question is put again: the No just given is not remembered, a box opens once more
    // and Yes now lets it through.
    TModalResponder yes({AnswerYes});
    EXPECT_TRUE(c.ask());
    EXPECT_EQ(yes.Answered(), 1);
  }
}

// Where nobody could answer, the answer is no at once and no box opens.
TEST(CoreGUIModuleConsent, NoWithoutSomebodyToAnswer) {
  test::TServicesTestEnvironment env;
  auto module = CreateObject<TCoreGUIModule>(env.instance);
  // Set to click Yes, so a box that opened by mistake would turn the answer to true as well as
  // raise the count.
  TModalResponder responder({AnswerYes});
  // Only the offscreen platform refuses for want of an answerer. With a real display these calls
  // could open a box, so they are left out there.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    EXPECT_FALSE(module->AllowExternalActions("/in/show.vrp", {"A"})) << "offscreen without an answerer";
    EXPECT_FALSE(module->AllowExternalCode("/in/remotes.ini", {"/x.so"}));
  }
  // From here on an answerer exists, which leaves the calling thread as the reason for the refusal
  // below.
  TOffscreenAnswerer answerer;
  // Starts as true so that the false expected below can only come from the call.
  bool fromWorker = true;
  std::thread worker([&] { fromWorker = module->AllowExternalActions("/in/show.vrp", {"A"}); });
  // The GUI thread is blocked here, so the worker must get its answer without any help from it. A
  // call that waited for the GUI thread would hang the test.
  worker.join();
  EXPECT_FALSE(fromWorker) << "off the GUI thread";
  // Gives a box that was merely queued for the GUI thread the chance to open and be counted.
  QApplication::processEvents();
  EXPECT_EQ(responder.Answered(), 0);
}

// Every command that reaches the instance's remote controller, in order.
class TExecuted {
 public:
  // The handlers are set before observing begins, so no command arrives without one. They capture
  // this, so the object must stay where it was created.
  explicit TExecuted(const Ref<TInstanceData>& instance)
      : queue_(*instance->GetMessageDispatcher(), QStringLiteral("TExecuted")),
        controller_(std::dynamic_pointer_cast<IObservable>(instance->GetRemoteController())) {
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& m) {
          if (m->GetMessageType() == QLatin1String("EXECUTE")) commands << m->GetData(0).toString();
        },
        nullptr);
    queue_.BeginObserve(controller_);
  }
  // Ends the observation on the same controller it began with, which is why the reference is kept
  // as a member.
  ~TExecuted() { queue_.EndObserve(controller_); }
  // Declared before the queue and so destroyed after it: the handler never writes to a list that
  // is gone.
  QStringList commands;

 private:
  TVCLMessageQueue queue_;
  Ref<IObservable> controller_;
};

// A playlist file made elsewhere whose item carries an action: loaded, the user is asked; on No
// the action stays in the item but does not run, on Yes it runs.
TEST(CoreGUIModuleConsent, ActionsOfAForeignPlaylistFileRunOnlyAfterYes) {
  QTemporaryDir root;
  TGUIInstance gui(root.path(), test::CoreGUIWithFilesClasses());
  IFactory& factory = *gui.instance->GetFactory();
  // Written here, but never saved by this machine: as a file from elsewhere is.
  Ref<IPlaylist> made = factory.CreatePlaylist();
  auto item = factory.CreateDummyPlaylistItem();
  auto action = CreateObject<TExecuteCommandAction>(gui.instance);
  action->SetCommand(QStringLiteral("FOREIGN MARK"));
  item->GetStartActions()->Add(action);
  made->Add(item);
  const QString path = root.path() + QStringLiteral("/foreign.vrp");
  {
    // The block closes the file, so its content is fully written before a playlist loads it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(made->GetXML(false).toUtf8());
  }
  TOffscreenAnswerer answerer;
  struct TCase {
    const char* name;
    TModalResponder::TAction answer;
    bool runs;
  };
  // The order matters: a Yes is remembered for these actions, so with Yes first the second round
  // would see no question at all.
  const TCase cases[] = {{"No", PressEnter, false}, {"Yes", AnswerYes, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylist> loaded = factory.CreatePlaylist();
    QString text;
    {
      TModalResponder responder({[&](QWidget* modal) {
        text = qobject_cast<QMessageBox*>(modal)->text();
        c.answer(modal);
      }});
      loaded->LoadFromFile(path);
      // Checked straight after loading, without running events: the question is put and answered
      // inside LoadFromFile.
      EXPECT_EQ(responder.Answered(), 1);
    }
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("FOREIGN MARK"))) << text.toStdString();
    ASSERT_EQ(loaded->GetCount(), 1);
    Ref<IActionList> actions = loaded->GetItem(0)->GetStartActions();
    // Holds for both answers: a No disables the list but does not remove the action from the item.
    ASSERT_EQ(actions->GetCount(), 1);
    EXPECT_EQ(actions->GetDisabled(), !c.runs);
    // A command sent after the actions ran marks the point by which theirs would have arrived.
    TExecuted executed(gui.instance);
    actions->Execute(0, 0);
    gui.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("AFTER"));
    ASSERT_TRUE(test::RunEventsUntil([&] { return executed.commands.contains(QStringLiteral("AFTER")); }, 10000));
    // After a No only the marker command arrives, after a Yes the item's command comes first and
    // then the marker.
    const QStringList expected = c.runs ? QStringList{"FOREIGN MARK", "AFTER"} : QStringList{"AFTER"};
    EXPECT_EQ(executed.commands, expected);
  }
  // Allowed once, the actions are this machine's: no question the next time.
  TModalResponder responder({AnswerYes});
  // A new playlist from the same path, so the missing question comes from the remembered Yes and
  // not from an object that was already loaded.
  Ref<IPlaylist> again = factory.CreatePlaylist();
  again->LoadFromFile(path);
  QApplication::processEvents();
  EXPECT_EQ(responder.Answered(), 0);
  // With no question asked, the actions must still come out enabled, as skipping the box could
  // also have meant a silent refusal.
  EXPECT_FALSE(again->GetItem(0)->GetStartActions()->GetDisabled());
}

}  // namespace
}  // namespace velora
