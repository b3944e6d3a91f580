// The playout instance: its start in order, the event list's files and its save, the playlists
// by "PlaylistCount", the active players, the due events under the automation/assist rule, the end,
// and the program's playout role.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "application/audio_device.h"
#include "application/crash_report.h"
#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/startup.h"
#include "framework/message.h"
#include "model/standard_action_kinds.h"
#include "playout_instance_test_support.h"

namespace velora {
namespace {

using test::TEngineFixture;
using test::TPlayoutStart;
using test::PlayoutClasses;
using test::ClassesWithCartwall;
using test::ClassesWithoutPlaylistModule;

// Returns void because ASSERT macros need it; a failure ends this helper but not the calling test.
// The file is flushed and closed when `file` goes out of scope.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// A file that cannot be opened reads as empty, just like an empty one, so a caller that needs the
// difference has to check for content itself.
QByteArray ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The description goes into the XML unescaped, so pass plain text without "<" or "&". The year
// 2000 has passed, so a loaded event does not fall due during a test.
QByteArray EventFile(const QString& description) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<EventList><Event Enabled=\"on\"><Year>2000</Year>"
         "<Description>" +
         description.toUtf8() + "</Description></Event></EventList>\n";
}

// In list order, so comparing the result checks the order of the events as well as their presence.
QStringList Descriptions(const Ref<IEventList>& list) {
  QStringList result;
  for (int i = 0; i < list->GetCount(); ++i) result << list->GetItem(i)->GetDescription();
  return result;
}

// An event that never falls due by itself (its year has passed) and, when run, writes "ran
// <description>" to the system log through the remote controller.
Ref<IEventListItem> AddEvent(TPlayoutStart& s, const QString& description, int playlist, bool automation,
                             bool assist, bool noLogging = false) {
  auto event = s.env.instance->GetFactory()->CreateEventListItem();
  event->SetYear(2000);
  event->SetDescription(description);
  event->SetPlaylist(playlist);
  event->SetRunInAutomation(automation);
  event->SetRunInAssist(assist);
  event->SetNoLogging(noLogging);
  auto command = CreateObject<TExecuteCommandAction>(s.env.instance);
  command->SetCommand(QStringLiteral("SYSTEMLOG ran ") + description);
  event->GetActions()->Add(command);
  // Added last, so the event joins the list with its flags and its action already in place.
  s.playout->GetEventList()->Add(event);
  return event;
}

// The event message carries the event's object ID as a 64-bit number, not the event itself, and
// the instance looks it up in its list. An event must therefore be in the list before its message
// is handled.
QVariant IDOf(const Ref<IEventListItem>& event) { return QVariant::fromValue<qint64>(qint64(event->GetObjectID())); }

// ---- start ------------------------------------------------------------------------------------

TEST(PlayoutInstance, StartsTheEngineInOrder) {
  TPlayoutStart s;
  s.Start();
  const QStringList lines = s.env.LogLines();
  // indexOf gives -1 for a missing line. The ASSERT below rules that out for the engine line, and
  // a missing players line fails as well, since -1 is not greater than a valid position.
  const qsizetype engine = lines.indexOf(QStringLiteral("Starting Engine..."));
  const qsizetype players = lines.indexOf(QStringLiteral("Initializing Players..."));
  ASSERT_GE(engine, 0) << lines.join(u'\n').toStdString();
  EXPECT_GT(players, engine);
  // Without the cart wall module there is no cart wall step and no control.
  EXPECT_FALSE(lines.contains(QStringLiteral("Initializing Cartwall...")));
  EXPECT_EQ(s.playout->GetCartwallControl(), nullptr);
  EXPECT_TRUE(s.playout->GetLogger()->GetLogInterfaces()->GetActive());
  EXPECT_TRUE(s.playout->GetRemoteController()->GetActive());
  EXPECT_TRUE(s.playout->GetDatabases()->GetActive());
  ASSERT_NE(s.playout->GetEventList(), nullptr);
  EXPECT_TRUE(s.playout->GetEventList()->GetEnabled());
  EXPECT_TRUE(s.playout->GetActivePlayers().empty());
  // Once only.
  s.playout->InitializePlayout();
  EXPECT_EQ(s.env.LogLines().count(QStringLiteral("Starting Engine...")), 1);
}


// The cart wall comes up after the players when its module is loaded and it is not switched off,
// and it goes with the instance.
TEST(PlayoutInstance, TheCartwallStartsWithItsModuleUnlessSwitchedOff) {
  struct Case {
    const char* enabled;  // nullptr: not written
    bool expected;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"on", true}, Case{"off", false}}) {
    SCOPED_TRACE(c.enabled ? c.enabled : "(unset)");
    // Lives outside the inner block, so it can still be asked after the instance is gone. Being
    // weak, it does not keep the cart wall alive itself.
    std::weak_ptr<ICartwallControl> cartwall;
    {
      TPlayoutStart s;
      // With nullptr the setting is left unwritten, which tests the default: the cart wall is on.
      if (c.enabled) s.Setting(QStringLiteral("Cartwall"), QStringLiteral("Enabled"), QString::fromLatin1(c.enabled));
      s.Start(ClassesWithCartwall());
      const QStringList lines = s.env.LogLines();
      EXPECT_EQ(s.playout->GetCartwallControl() != nullptr, c.expected);
      EXPECT_EQ(lines.contains(QStringLiteral("Initializing Cartwall...")), c.expected);
      if (c.expected) {
        EXPECT_GT(lines.indexOf(QStringLiteral("Initializing Cartwall...")),
                  lines.indexOf(QStringLiteral("Initializing Players...")));
      }
      // In the "off" case this takes a null pointer, so the check after the block holds trivially;
      // it means something in the other two.
      cartwall = s.playout->GetCartwallControl();
    }
    // The instance's end took the cart wall with it.
    EXPECT_TRUE(cartwall.expired());
  }
}

// Playlist 1 is given three players in each case, while the others keep the default of two. Only
// the case with three playlists has a playlist 1, so there the setting must reach that playlist
// and no other.
TEST(PlayoutInstance, PlaylistCountGivesThePlaylistsEachWithItsPlayers) {
  struct TCase {
    const char* name;
    QString count;  // empty: not set
    bool playlistModule;
    int expected;
  };
  const TCase cases[] = {
      {"default", QString(), true, 1},
      {"three", QStringLiteral("3"), true, 3},
      {"none", QStringLiteral("0"), true, 0},
      {"without the playlist module", QStringLiteral("3"), false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayoutStart s;
    // The "default" case skips this, so the instance must come up with one playlist on its own.
    if (!c.count.isEmpty()) s.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), c.count);
    s.Setting(QStringLiteral("Playlist1"), QStringLiteral("PlayerCount"), QStringLiteral("3"));
    s.Start(c.playlistModule ? PlayoutClasses() : ClassesWithoutPlaylistModule());
    ASSERT_EQ(s.playout->GetPlaybackControlCount(), c.expected);
    for (int i = 0; i < c.expected; ++i) {
      Ref<TPlaybackControl> control = s.Control(i);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->GetIndex(), i);
      EXPECT_EQ(control->GetPlayerCount(), i == 1 ? 3 : 2);
      for (int p = 0; p < control->GetPlayerCount(); ++p) {
        // A player carries both its playlist's index and its own place in it; start and stop
        // messages name a player by this pair.
        EXPECT_EQ(control->GetPlayer(p)->GetPlaybackControlIndex(), i);
        EXPECT_EQ(control->GetPlayer(p)->GetIndex(), p);
      }
    }
    // Valid indexes run from 0 to the count minus 1. With no playlists even index 0 has to throw.
    EXPECT_THROW(s.playout->GetPlaybackControl(c.expected), ERangeError);
    EXPECT_THROW(s.playout->GetPlaybackControl(-1), ERangeError);
  }
}

// ---- the event list's files -------------------------------------------------------------------

TEST(PlayoutInstance, TheEventListComesFromTheFirstFileThatExists) {
  // Each flag says whether that file is there before the start. The search goes from
  // config/events.vre to standard0.vre and then standard.vre, the last two in the root folder.
  struct TCase {
    const char* name;
    bool events, standard0, standard;
    bool brokenEvents;
    QStringList loaded;
  };
  const TCase cases[] = {
      {"none", false, false, false, false, {}},
      {"standard.vre", false, false, true, false, {QStringLiteral("standard")}},
      {"standard0.vre before standard.vre", false, true, true, false, {QStringLiteral("standard0")}},
      {"events.vre before the others", true, true, true, false, {QStringLiteral("events")}},
      // A file that exists but cannot be read ends the search: the list stays empty.
      {"a broken events.vre", true, true, true, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayoutStart s;
    // QFile does not create missing folders, so the configuration folder has to exist before
    // events.vre is written.
    QDir().mkpath(s.Root() + QStringLiteral("config"));
    if (c.events)
      WriteText(s.Root() + QStringLiteral("config/events.vre"),
                c.brokenEvents ? QByteArray("<EventList><Event>") : EventFile(QStringLiteral("events")));
    if (c.standard0) WriteText(s.Root() + QStringLiteral("standard0.vre"), EventFile(QStringLiteral("standard0")));
    if (c.standard) WriteText(s.Root() + QStringLiteral("standard.vre"), EventFile(QStringLiteral("standard")));
    // The files must be in place by now, because the event list is loaded during the start.
    s.Start();
    EXPECT_EQ(Descriptions(s.playout->GetEventList()), c.loaded);
    // The unclosed elements of the broken file are not well-formed XML. One error line and an
    // empty list together show that standard0.vre was not tried after it.
    const QStringList errors = s.env.LogLines().filter(QStringLiteral("Error loading event list: "));
    EXPECT_EQ(errors.size(), c.brokenEvents ? 1 : 0) << errors.join(u'\n').toStdString();
  }
}

// The list is loaded from standard0.vre in the root, yet the save goes to config/events.vre. The
// source file must stay the same byte for byte, while the new file holds the loaded event followed
// by the added one.
TEST(PlayoutInstance, SavingAlwaysWritesEventsVreInTheConfigurationFolder) {
  TPlayoutStart s;
  const QByteArray standard0 = EventFile(QStringLiteral("from the root"));
  WriteText(s.Root() + QStringLiteral("standard0.vre"), standard0);
  s.Start();
  AddEvent(s, QStringLiteral("added"), 0, true, false);
  s.playout->SaveEventList();
  EXPECT_EQ(ReadText(s.Root() + QStringLiteral("standard0.vre")), standard0);
  // A separate list reads the file back, so the result comes from the disk and not from the events
  // in memory.
  auto reread = s.env.instance->GetFactory()->CreateEventList();
  reread->LoadFromFile(s.Root() + QStringLiteral("config/events.vre"));
  EXPECT_EQ(Descriptions(reread), QStringList({QStringLiteral("from the root"), QStringLiteral("added")}));
}

// Files may grow no larger than `bytes` while it lives (the writes beyond fail instead of
// raising a signal).
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    // Ignored before the limit is lowered, since the default action of SIGXFSZ ends the process.
    // With the signal ignored, a write beyond the limit fails with an error instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. A process without privileges cannot raise a lowered hard
    // limit again, so the destructor could not restore it. The limit applies to the whole process,
    // so keep the object's life short.
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~TFileSizeLimit() {
    // The limit goes back before the signal handler, so there is no moment with a low limit and
    // the default action in force.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST(PlayoutInstance, ASaveThatFailsLeavesTheOldEventListWhole) {
  TPlayoutStart s;
  s.Start();
  AddEvent(s, QStringLiteral("first"), 0, true, false);
  s.playout->SaveEventList();
  const QString file = s.Root() + QStringLiteral("config/events.vre");
  const QByteArray saved = ReadText(file);
  // An empty file here would make the limit 0 and the later comparisons with the old content
  // worthless.
  ASSERT_FALSE(saved.isEmpty());
  for (int i = 0; i < 20; ++i) AddEvent(s, QStringLiteral("more %1").arg(i), 0, true, false);
  {
    // The new list is far larger than the old file: its writing fails part of the way.
    TFileSizeLimit limit(rlim_t(saved.size()));
    s.playout->SaveEventList();
  }
  // The size is compared first, which gives a short message when the file was cut or replaced; the
  // full content follows.
  EXPECT_EQ(ReadText(file).size(), saved.size());
  EXPECT_EQ(ReadText(file), saved);
  // The pattern also matches names that begin with events.vre and go on, so a partly written file
  // left beside the real one under such a name would show.
  EXPECT_EQ(QDir(s.Root() + QStringLiteral("config")).entryList({QStringLiteral("events.vre*")}, QDir::Files),
            QStringList({QStringLiteral("events.vre")}));
  // The failure ends up in the log and does not leave SaveEventList as an exception.
  EXPECT_EQ(s.env.LogLines().filter(QStringLiteral("Error saving event list: ")).size(), 1);
  // The next save that can write replaces it.
  s.playout->SaveEventList();
  // The limit ended with the block above. The list in memory was not harmed by the failed save, so
  // all 21 events, the first and the 20 more, are now in the file.
  auto reread = s.env.instance->GetFactory()->CreateEventList();
  reread->LoadFromFile(file);
  EXPECT_EQ(reread->GetCount(), 21);
}

// ---- players ----------------------------------------------------------------------------------

TEST(PlayoutInstance, ActivePlayersAreListedNewestFirst) {
  TPlayoutStart s;
  s.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
  s.Start();
  Ref<TOrdinaryPlayerControl> first = s.Control(0)->GetPlayer(0);
  Ref<TOrdinaryPlayerControl> second = s.Control(1)->GetPlayer(1);
  Ref<TOrdinaryPlayerControl> third = s.Control(0)->GetPlayer(1);
  Ref<TOrdinaryPlayerControl> fourth = s.Control(1)->GetPlayer(0);
  // Numbers the ramp files, so that each player gets a file of its own.
  int n = 0;
  for (const auto& player : {first, second, third, fourth}) {
    auto item = test::FileItem(s.env, test::MakeRamp(s.env.TempFile("ramp" + std::to_string(++n) + ".wav"), 10));
    player->DoOpen(item, nullptr, false, nullptr);
  }
  using TList = std::vector<Ref<IPlayerControl>>;
  // Starts and stops reach the instance as messages, so they have to be worked off before the list
  // is read; without Settle it could still show the state before them.
  auto active = [&] {
    s.Settle();
    return s.playout->GetActivePlayers();
  };
  ASSERT_TRUE(first->DoStart());
  ASSERT_TRUE(second->DoStart());
  // Players of both playlists share one list, and the later start comes first.
  EXPECT_EQ(active(), (TList{second, first}));
  // Stopping the first keeps the second.
  first->DoStop();
  EXPECT_EQ(active(), (TList{second}));
  ASSERT_TRUE(third->DoStart());
  ASSERT_TRUE(fourth->DoStart());
  // Starting the third and then the fourth puts each at the front: from {second} to {third,
  // second} to {fourth, third, second}.
  EXPECT_EQ(active(), (TList{fourth, third, second}));
  // A pause counts as a stop.
  ASSERT_TRUE(third->DoPause());
  EXPECT_EQ(active(), (TList{fourth, second}));
}

// The message data is the player type, the playlist index and the player index. Anything but an
// ordinary player is refused by its type before the indexes matter, and data without a type is
// refused likewise. With the default of one playlist, index 4 does not exist.
TEST(PlayoutInstance, StartAndStopOfAnythingButAnOrdinaryPlayerIsAnInvalidSender) {
  TPlayoutStart s;
  s.Start();
  struct TCase {
    const char* name;
    QVariantList data;
    QString error;
  };
  const TCase cases[] = {
      {"pre-listen player", {int(ptPFLPlayer), 0, 0}, QStringLiteral("Invalid sender")},
      {"error check", {int(ptErrorCheck), 0, 0}, QStringLiteral("Invalid sender")},
      {"no player data", {}, QStringLiteral("Invalid sender")},
      {"a playlist that does not exist", {int(ptOrdinaryPlayer), 4, 0}, QStringLiteral("Range check error")},
      {"a player that does not exist", {int(ptOrdinaryPlayer), 0, 9}, QStringLiteral("out of range")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stop has to check its sender the same way as start, so each case is posted as both.
    for (const QString& type : {MSG_PLAYERCONTROL_START, MSG_PLAYERCONTROL_STOP}) {
      s.playout->Post(type, c.data);
      s.Settle();
      const QStringList lines = s.env.LogLines();
      // The error appears as the newest log line instead of reaching the poster. The test for
      // emptiness comes first because last() needs an entry.
      EXPECT_TRUE(!lines.isEmpty() && lines.last().contains(c.error)) << lines.join(u'\n').toStdString();
    }
    // A refused message must leave the list of active players untouched.
    EXPECT_TRUE(s.playout->GetActivePlayers().empty());
  }
}

// ---- events -----------------------------------------------------------------------------------

TEST(PlayoutInstance, DueEventsRunByTheAutomationAndAssistRule) {
  TPlayoutStart s;
  s.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
  s.Start();
  // Gives one playlist in each mode, so a case chooses the mode by its playlist number.
  s.playout->GetPlaybackControl(1)->SetAutomation(true);  // playlist 0 stays in assist mode
  ASSERT_FALSE(s.playout->GetPlaybackControl(0)->GetAutomation());
  // An event runs when its flag for the playlist's current mode is set, or when `always` is.
  // Automation only on playlist 0, in assist, stays silent; on playlist 1 it runs. Where the
  // playlist does not exist, as with 5 or -1, the cases expect an event with either one of the
  // flags to run.
  struct TCase {
    QString name;
    int playlist;
    bool automation, assist;
    bool always;  // the message's second value
    bool runs;
    // Drops the "Executing event" line but not the event: its actions still run.
    bool noLogging = false;
  };
  const TCase cases[] = {
      {QStringLiteral("automation only, in assist"), 0, true, false, false, false},
      {QStringLiteral("automation only, in assist, run anyway"), 0, true, false, true, true},
      {QStringLiteral("automation only, in automation"), 1, true, false, false, true},
      {QStringLiteral("assist only, in automation"), 1, false, true, false, false},
      {QStringLiteral("assist only, in assist"), 0, false, true, false, true},
      {QStringLiteral("both, in assist"), 0, true, true, false, true},
      {QStringLiteral("neither, in assist"), 0, false, false, false, false},
      {QStringLiteral("neither, run anyway"), 1, false, false, true, true},
      {QStringLiteral("automation only, no such playlist"), 5, true, false, false, true},
      {QStringLiteral("assist only, no playlist"), -1, false, true, false, true},
      {QStringLiteral("unlogged"), 1, true, false, false, true, true},
  };
  for (const TCase& c : cases) {
    Ref<IEventListItem> event = AddEvent(s, c.name, c.playlist, c.automation, c.assist, c.noLogging);
    // The second value makes the event run whatever its flags say.
    s.playout->Post(QStringLiteral("EVENTLIST_EVENT"), {IDOf(event), c.always});
  }
  // An ID the list does not know does nothing.
  s.playout->Post(QStringLiteral("EVENTLIST_EVENT"), {QVariant::fromValue<qint64>(-5), true});
  // Everything before it has run once this has.
  Ref<IEventListItem> last = AddEvent(s, QStringLiteral("last"), 0, false, false);
  s.playout->Post(QStringLiteral("EVENTLIST_EVENT"), {IDOf(last), true});
  QStringList lines;
  // `lines` keeps the log as it was when the marker appeared. By then the earlier events have run,
  // so a missing line means that an event did not run, not that it is late.
  ASSERT_TRUE(test::PumpUntil([&] {
    lines = s.env.LogLines();
    return lines.contains(QStringLiteral("ran last"));
  }));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // count() compares whole lines. That matters because "automation only, in assist" is also the
    // beginning of "automation only, in assist, run anyway".
    EXPECT_EQ(lines.count(QStringLiteral("ran ") + c.name), c.runs ? 1 : 0);
    EXPECT_EQ(lines.count(QStringLiteral("Executing event ") + c.name), c.runs && !c.noLogging ? 1 : 0);
  }
  // Each event's line comes before what its actions did.
  EXPECT_LT(lines.indexOf(QStringLiteral("Executing event last")), lines.indexOf(QStringLiteral("ran last")));
}

// Both playlists start in assist mode, so the event needs the assist flag to run. Automation
// coming on in playlist 1 and not in playlist 0 shows that the event's playlist was passed on to
// the action.
TEST(PlayoutInstance, AnEventsActionsRunOnItsPlaylist) {
  TPlayoutStart s;
  s.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
  s.Start();
  auto event = AddEvent(s, QStringLiteral("automation on"), 1, false, true);
  // An action without a playlist of its own acts on the event's.
  event->GetActions()->Add(CreateObject<TAutomationOnAction>(s.env.instance));
  s.playout->Post(QStringLiteral("EVENTLIST_EVENT"), {IDOf(event), false});
  // The awaited line comes from the event's first action. Automation is switched on by the second
  // one, so the log alone does not show that it has finished; Settle lets the rest run.
  ASSERT_TRUE(test::PumpUntil([&] { return s.env.LogLines().contains(QStringLiteral("ran automation on")); }));
  s.Settle();
  EXPECT_TRUE(s.playout->GetPlaybackControl(1)->GetAutomation());
  EXPECT_FALSE(s.playout->GetPlaybackControl(0)->GetAutomation());
}

// ---- the end ----------------------------------------------------------------------------------

TEST(PlayoutInstance, FinalizeReleasesTheEngineFirst) {
  TPlayoutStart s;
  s.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
  s.Start();
  // Held beyond Finalize on purpose of the last check: the player object survives through this
  // reference, so it can be asked whether it was closed.
  Ref<TOrdinaryPlayerControl> player = s.Control(0)->GetPlayer(0);
  player->DoOpen(test::FileItem(s.env, test::MakeRamp(s.env.TempFile("end.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  s.Settle();
  // Without an active player here, the empty list after Finalize would prove nothing.
  ASSERT_EQ(s.playout->GetActivePlayers().size(), 1u);
  // Weak references, so the test itself does not keep alive what it expects to be gone. Playlist 1
  // is watched because the test still holds a player of playlist 0.
  std::weak_ptr<IEventList> events = s.playout->GetEventList();
  std::weak_ptr<IPlaybackControl> control = s.playout->GetPlaybackControl(1);
  s.env.instance->Finalize();
  EXPECT_TRUE(s.playout->GetActivePlayers().empty());
  EXPECT_EQ(s.playout->GetEventList(), nullptr);
  EXPECT_EQ(s.playout->GetPlaybackControlCount(), 0);
  // Nothing of the engine holds on: the event list and a playlist nobody else holds are gone.
  EXPECT_TRUE(test::PumpUntil([&] { return events.expired() && control.expired(); }));
  // The player was closed with its playlist.
  EXPECT_EQ(player->GetItem(), nullptr);
  player.reset();
}

// ---- the role without an operator interface ----------------------------------------------------

TEST(PlayoutRole, WithoutAnOperatorInterfaceTheRoleStartsTheEngineAndEndsWithAMessage) {
  // The engine library alone: the role's window is the engine-only one (the program puts its
  // operator interface in its place).
  ASSERT_EQ(PlayoutRoleWindowClass().ClassName, QStringLiteral("TPlayoutEngineMainWindow"));
  struct TCase {
    QString mode;
    QString message;
  };
  const TCase cases[] = {
      // The playout role is the one chosen without a mode.
      {{}, QStringLiteral("No module offers a main window.")},
      {QStringLiteral("playout"), QStringLiteral("Unknown mode \"playout\": no module offers a main window for it.")},
  };
  // The window makes its instance of the classes the program registered, as in the program.
  static const bool registered = [] {
    for (const TModuleClass* moduleClass : PlayoutClasses().Classes()) RegisterModuleClass(*moduleClass);
    return true;
  }();
  ASSERT_TRUE(registered);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    // Placed outside the root folder but inside the temporary one, so it can be read after the
    // application has ended and goes away with the test.
    const QString logFile = dir.filePath(QStringLiteral("system.log"));
    {
      // The configuration object lives only in this block, so the test has let go of it before the
      // application opens the same folder.
      Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
      config->WriteString(ccMain, QStringLiteral("SystemLogFile"), QStringLiteral("Filename"), logFile);
      config->WriteString(ccMain, QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
      // The no-audio device lets the engine start on a machine without sound hardware.
      config->WriteString(ccDevices, QStringLiteral("Playback"), QStringLiteral("Default"), kNoAudioDeviceID);
    }
    // The crash report settings belong to the whole process and the application's start may change
    // them. They are put back afterwards so that later tests find them as they were.
    const TCrashReportSettings savedReporter = GetCrashReportSettings();
    QStringList messages;
    TStartupEnvironment environment;
    // Quoted, because the temporary path may contain spaces that would split the parameter.
    environment.CommandLine = QStringLiteral("velora -rootfolder %1").arg(QuoteCommandLineParam(root));
    if (!c.mode.isEmpty()) environment.CommandLine += QStringLiteral(" -mode ") + c.mode;
    environment.ProgramFolder = dir.path();
    // Collects the messages in place of showing them, so the test does not wait for a user.
    environment.ShowMessage = [&](const QString& text) { messages << text; };
    // The engine starts, but with no main window on offer the application has to end with code 1.
    EXPECT_EQ(StartApplication(environment), 1);
    SetCrashReportSettings(savedReporter);
    // Compared as a list, so a second message would fail the test too.
    EXPECT_EQ(messages, QStringList{c.message});
    // The engine came up before the message.
    const QString log = QString::fromUtf8(ReadText(logFile));
    const qsizetype engine = log.indexOf(QStringLiteral("Starting Engine..."));
    EXPECT_GE(engine, 0) << log.toStdString();
    // Positions in the log text stand for the order of the steps; a missing players line gives -1
    // and fails as well.
    EXPECT_GT(log.indexOf(QStringLiteral("Initializing Players...")), engine);
  }
}

}  // namespace
}  // namespace velora
