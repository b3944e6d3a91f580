// The database base: the connect thread's rounds on a virtual clock (retries every 5 s, a lost
// connection reopened in the same round, the messages and the change detail of a state change),
// the synchronous connect, the caption, and the hour and sub-playlist defaults.
#include "application/base_database.h"

#include <gtest/gtest.h>

#include <atomic>

#include "application/logger.h"
#include "base/clock.h"
#include "framework/class_attributes.h"
#include "framework/core_test_support.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "instance_services_double.h"

namespace velora {
namespace {

// A database whose "server" is a flag: reachable or not, the connection alive while it is.
class TSwitchedDatabase final : public TBaseDatabase {
 public:
  using TBaseDatabase::TBaseDatabase;
  ~TSwitchedDatabase() override { ShutDownDatabase(); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TSwitchedDatabase>(
        {ClassIDAttribute("SwitchedDB"), ClassDescriptionAttribute("Switched database")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  QString GetUniqueID() override { return QStringLiteral("Switched:1"); }

  // Asks for the playlists GetCurrentPlaylist and GetNextPlaylist name.
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override {
    askedSlot = iSlot;
    askedSub = iSubPlaylist;
    return nullptr;
  }

  std::atomic<bool> reachable{false};
  std::atomic<int> connects{0}, disconnects{0};
  // Shared with the note left for the connecting thread: a connect made on the test's own thread
  // (SetActiveSync) leaves it to that thread's end, after the database is gone.
  std::shared_ptr<std::atomic<int>> roundsEnded = std::make_shared<std::atomic<int>>(0);
  TDateTime askedSlot = 0;
  int askedSub = -1;

 protected:
  bool IsConnectionAlive() override { return reachable; }
  void DoConnect() override {
    // Counted once this thread sleeps again: the round is over and its wait registered.
    Clock::CallWhenWaiting([rounds = roundsEnded] { ++*rounds; });
    ++connects;
    if (!reachable) throw EMessage(QStringLiteral("port closed"));
  }
  void DoDisconnect() override { ++disconnects; }
};

// One process clock for these tests, never destroyed: the message threads of an instance that
// goes late still wait on it.
VirtualClock& SharedDatabaseClock() {
  static VirtualClock* clock = new VirtualClock();
  return *clock;
}

class BaseDatabase : public ::testing::Test {
 protected:
  BaseDatabase() : clock(SharedDatabaseClock()), scoped(clock) {
    logger = CreateObject<TLogger>(env.instance, env.instance->Configuration());
    env.instance->SetLogger(logger);
    database = CreateObject<TSwitchedDatabase>(env.instance);
    queue = env.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    database->AddObserver(queue);
  }
  ~BaseDatabase() override {
    env.instance->GetMessageDispatcher()->DeleteQueue(queue);
    database.reset();
    env.instance->SetLogger(nullptr);
    logger.reset();
    test::AwaitSoleOwner(env.instance);
  }
  static TDateTime EncodeDateTimeFields(int y, int mo, int d, int h, int mi) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, 0, 0, value));
    return value;
  }

  int LinesStartingWith(const QString& prefix) {
    int n = 0;
    for (const QString& line : test::LogEntryTexts(*logger)) n += line.startsWith(prefix);
    return n;
  }
  // Waits (in real time, generously) until the connect thread has tried to connect `connects`
  // times in all and finished that round, and `count` lines of that start are in the log.
  void AwaitRound(const QString& prefix, int count, int connects) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && *database->roundsEnded < connects)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    AwaitLines(prefix, count);
    EXPECT_EQ(database->connects, connects);
    EXPECT_EQ(LinesStartingWith(prefix), count)
        << test::LogEntryTexts(*logger).join(u'\n').toStdString();
  }
  // Waits (in real time, generously) until `count` lines of that start are in the log.
  void AwaitLines(const QString& prefix, int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && LinesStartingWith(prefix) < count)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void Advance() { clock.Advance(std::chrono::milliseconds(kConnectThreadPeriodMs)); }

  VirtualClock& clock;
  ScopedClock scoped;
  test::TServicesTestEnvironment env;
  Ref<TLogger> logger;
  Ref<TSwitchedDatabase> database;
  test::TMessageRecorder recorder;
  TMessageHandle queue = 0;
};

TEST_F(BaseDatabase, RetriesEvery5SecondsAndReconnectsALostConnectionInTheSameRound) {
  const QString error = QStringLiteral("Error connecting to Switched database: port closed");
  EXPECT_EQ(database->GetState(), TDatabaseState::dsDisconnected);
  database->SetActive(true);
  AwaitRound(error, 1, 1);
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnecting);
  EXPECT_EQ(LinesStartingWith(QStringLiteral("Connecting to Switched database")), 1);
  EXPECT_EQ(database->GetErrorMessage(), QStringLiteral("port closed"));
  for (int round = 2; round <= 3; ++round) {
    Advance();
    AwaitRound(error, round, round);
  }
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnecting);

  database->reachable = true;
  Advance();
  AwaitRound(QStringLiteral("Connected to Switched database"), 1, 4);
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnected);
  ASSERT_TRUE(recorder.WaitFor(1));

  // The server goes: the round that notices reports the loss and tries again at once.
  database->reachable = false;
  Advance();
  AwaitRound(QStringLiteral("Lost connection to Switched database: connection lost"), 1, 5);
  // The retry's error comes after the loss's line in the same round: wait for it as well.
  AwaitLines(error, 4);
  EXPECT_EQ(LinesStartingWith(error), 4);
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnecting);

  database->SetActive(false);
  EXPECT_EQ(database->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(database->disconnects, 1);
  Advance();
  AwaitRound(error, 4, 5);

  // Every state change ended its update with the state detail alone.
  const QString connected = QStringLiteral("DATABASE_CONNECTED"),
                disconnected = QStringLiteral("DATABASE_DISCONNECTED");
  QStringList names;
  for (const auto& seen : recorder.Seen()) {
    const QString type = seen.message->GetMessageType();
    if (type == kDatabaseChangeMessage) {
      EXPECT_EQ(seen.message->GetData(0).toUInt() & ~cdCOStatus,
                cdDBState);  // activation switches count as status
    } else {
      names << type;
    }
  }
  EXPECT_EQ(names, (QStringList{connected, disconnected, disconnected}));
  EXPECT_EQ(recorder.DataOf(kDatabaseChangeMessage).size(),
            4u);  // connecting, connected, connecting, disconnected
}

TEST_F(BaseDatabase, SyncConnectRefusesADisabledDatabaseAndKeepsTheErrorOfAFailure) {
  database->SetEnabled(false);
  try {
    database->SetActiveSync();
    ADD_FAILURE() << "a disabled database connected";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("Cannot connect to database because connection is disabled."));
  }
  EXPECT_EQ(database->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_FALSE(database->GetActive());

  database->SetEnabled(true);
  EXPECT_THROW(database->SetActiveSync(), EMessage);
  EXPECT_EQ(database->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(database->GetErrorMessage(), QStringLiteral("port closed"));
  EXPECT_FALSE(database->GetActive());

  database->reachable = true;
  database->SetActiveSync();
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnected);
  EXPECT_TRUE(database->GetActive());
  EXPECT_TRUE(database->GetErrorMessage().isEmpty());
  // The failed attempt's state change, then the connect's message and its state change.
  ASSERT_TRUE(recorder.WaitFor(3));
  QStringList types;
  for (const auto& seen : recorder.Seen()) types << seen.message->GetMessageType();
  EXPECT_EQ(types.count(QStringLiteral("DATABASE_CONNECTED")), 1) << types.join(u' ').toStdString();
}

TEST_F(BaseDatabase, CaptionsPlaylistsOfTheLocalClockAndTheMasterPlaylist) {
  EXPECT_EQ(database->GetCaption(), QStringLiteral("Switched database"));
  database->SetCustomCaption(QStringLiteral(" "));
  EXPECT_EQ(database->GetCaption(), QStringLiteral(" "));
  database->SetCustomCaption(QString());
  EXPECT_EQ(database->GetCaption(), QStringLiteral("Switched database"));
  EXPECT_EQ(database->GetID(), QStringLiteral("SwitchedDB"));

  // On to the next 23:30 of the local clock.
  TDateTime now = LocalNow();
  TDateTime target = EncodeDateTimeFields(DecodeDateTime(now).Year, DecodeDateTime(now).Month,
                                          DecodeDateTime(now).Day, 23, 30);
  if (target < now) target += 1;
  clock.Advance(std::chrono::duration_cast<Nanoseconds>(LocalDateTimeToSystemTime(target) -
                                                        clock.SystemNow()));
  const TDateTimeFields today = DecodeDateTime(LocalNow());
  ASSERT_EQ(today.Hour * 60 + today.Minute, 23 * 60 + 30);
  database->GetNextPlaylist(2);
  TDateTimeFields f = DecodeDateTime(database->askedSlot);
  EXPECT_EQ(DateTimeToDate(database->askedSlot), DateTimeToDate(LocalNow()).addDays(1));
  EXPECT_EQ((std::vector<int>{f.Hour, f.Minute}), (std::vector<int>{0, 30}));
  EXPECT_EQ(database->askedSub, 2);
  database->GetCurrentPlaylist(0);
  f = DecodeDateTime(database->askedSlot);
  EXPECT_EQ(DateTimeToDate(database->askedSlot), DateTimeToDate(LocalNow()));
  EXPECT_EQ((std::vector<int>{f.Hour, f.Minute}), (std::vector<int>{23, 30}));

  Ref<IStrings> subs = database->GetSubPlaylists();
  ASSERT_EQ(subs->GetCount(), 1);
  EXPECT_EQ(subs->GetItem(0), QStringLiteral("Master Playlist"));
  EXPECT_EQ(subs->GetData(0), 3600u);
  try {
    database->ExecuteSQL(QStringLiteral("SELECT 1"));
    ADD_FAILURE() << "ran SQL while disconnected";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Not connected."));
  }
}

}  // namespace
}  // namespace velora
