// The hour playlist panel on the virtual clock: the nearest whole hour first, stepping by hours and
// days across midnight, the entries per database and sub-playlist, the answer fetched on a worker
// (a newer request supersedes an older one), a refusal shown under the list, the actions on the
// first playout playlist, and the reload on a change announced for the playlist shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "application/database_list.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "base/clock.h"
#include "database_test_support.h"
#include "editors/browsers/database_browsers.h"
#include "combo_keys.h"
#include "editors_test_support.h"
#include "application/logger.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/playout_instance.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::Titles;
using test::TTreeTestDatabase;

// The playlists of the playout role as far as the panel uses them: plain lists.
class TStandInPlaybackControl final : public TPlaylist, public virtual IPlaybackControl {
 public:
  using TPlaylist::TPlaylist;
  // Fixed answers for the playback side; adding, clearing and reading items is left to TPlaylist,
  // and that is all these tests look at.
  bool IsPlaying() override { return false; }
  int GetNextIndex() override { return 0; }
  bool GetAutomation() override { return false; }
  void SetAutomation(bool) override {}
  void AutomationPlay() override {}
  void AutomationStop() override {}
  void AutomationNext() override {}
};

// An instance whose playout playlists are simply the entries of controls, so a test decides how
// many there are by filling the vector.
class TPlaylistsInstance : public TInstanceData, public virtual IPlayoutInstance {
 public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  int GetPlaybackControlCount() override { return static_cast<int>(controls.size()); }
  // The checked access throws on an index outside the list instead of reading beyond it.
  Ref<IPlaybackControl> GetPlaybackControl(int index) override { return controls.at(size_t(index)); }
  Ref<IEventList> GetEventList() override { return nullptr; }
  void SaveEventList() override {}
  std::vector<Ref<IPlaybackControl>> controls;
};

// Created on first use and kept until the process ends, so nothing can outlive it. All tests of
// this fixture share it, and its time carries on from one test to the next.
VirtualClock& PlaylistBrowserClock() {
  static VirtualClock* clock = new VirtualClock();
  return *clock;
}

// Times are counted in days, so an hour is 1/24: 11 gives about 0.4583.
TDateTime Hours(int h) { return h / 24.0; }

// Builds its own instance under the virtual clock, so that the hour shown depends on SetClockTo
// and not on the time of the run. The order of its members and of the steps in the destructor
// matters, as the instance must go before the clock is given back.
class DatabasePlaylist : public ::testing::Test {
 protected:
  DatabasePlaylist() : scoped(PlaylistBrowserClock()) {
    // The configuration directory is there before the instance is created on this path.
    QDir().mkpath(dir.path() + QStringLiteral("/config"));
    instance = TInstanceData::Create<TPlaylistsInstance>(dir.path(), kAllInstanceConfigParts, {}, {},
                                                         &test::CoreGUIClasses());
    instance->Initialize();
  }
  // Takes things down from the outside in: the panel, the databases, the playlists, then the
  // instance.
  ~DatabasePlaylist() override {
    form.reset();
    for (const Ref<IDatabase>& database : added) Databases()->Remove(std::dynamic_pointer_cast<IInterface>(database));
    added.clear();
    // The playlists were created with the instance and are held by it, so they are let go before
    // it is finalized and its references are counted.
    instance->controls.clear();
    instance->Finalize();
    // Gone on this thread, before the clock it ran on.
    EXPECT_TRUE(RunEventsUntil([this] { return instance.use_count() == 1; }, 10000));
  }
  Ref<IDatabaseList> Databases() { return GuiServices(instance)->GetDatabases(); }
  // Name and sub-playlists are set before Add, so the list does not announce a database that is
  // only half set up. It is active on return.
  Ref<TTreeTestDatabase> AddDatabase(const QString& name, QStringList subs = {QStringLiteral("Main")}) {
    auto database = CreateObject<TTreeTestDatabase>(instance);
    database->name = name;
    database->subPlaylists = std::move(subs);
    Databases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    database->SetActiveSync();
    added.push_back(database);
    return database;
  }
  // Moves the local time forward to the next day at hh:nn.
  static TDateTime SetClockTo(int hour, int minute) {
    // The next midnight plus the time as a fraction of a day: 10:40 is 640 minutes, 640/1440 or
    // about 0.444. The target lies after the present in any case, so the shared clock does not
    // have to go back.
    const TDateTime target = std::floor(LocalNow()) + 1 + (hour * 60 + minute) / 1440.0;
    // The difference in days becomes seconds and then nanoseconds, rounded to a whole number.
    PlaylistBrowserClock().Advance(
        std::chrono::nanoseconds(std::llround((target - LocalNow()) * 86400.0 * 1e9)));
    return target;
  }
  // Returns once the first playlist is in. A failed ASSERT leaves only this function, not the test
  // that called it.
  void Open() {
    form = std::make_unique<TDatabasePlaylistBrowserForm>(nullptr, instance, TBrowserParams{});
    form->resize(420, 500);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    ASSERT_TRUE(Loaded());
  }
  bool Loaded() { return RunEventsUntil([&] { return !form->IsLoading(); }, 10000); }
  QStringList Shown() { return Titles(form->Playlist()); }
  // Waits for the answer after the click. Tests that want to see the loading state click the
  // button themselves.
  void Click(const char* name) {
    auto* button = Find<QToolButton>(form.get(), QString::fromLatin1(name));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(Loaded());
  }
  QAction* Action(const char* name) { return form->ActionMenu()->findChild<QAction*>(QString::fromLatin1(name)); }

  QTemporaryDir dir;
  ScopedClock scoped;
  // Declared after scoped and therefore destroyed before it, so the virtual clock is still in
  // place when the instance goes.
  Ref<TPlaylistsInstance> instance;
  std::vector<Ref<IDatabase>> added;
  std::unique_ptr<TDatabasePlaylistBrowserForm> form;
};

// Steps over midnight in both directions, where the hour, the date and the entry in the hour list
// all have to change together.
TEST_F(DatabasePlaylist, StartsAtTheNearestHourAndStepsAcrossMidnight) {
  auto db = AddDatabase(QStringLiteral("Music"));
  const TDateTime now = SetClockTo(10, 40);
  Open();
  const TDateTime day = std::floor(now);
  // 10:40 is 40 minutes past 10:00 but only 20 before 11:00, so 11:00 is nearer. Compared with a
  // tolerance, because 11/24 has no exact binary value.
  EXPECT_DOUBLE_EQ(form->PlaylistSlot(), day + Hours(11));
  EXPECT_EQ(Shown(), QStringList({"0 11:00"}));
  auto* hour = Find<QComboBox>(form.get(), QStringLiteral("cbPlaylistHour"));
  auto* date = Find<QDateEdit>(form.get(), QStringLiteral("dtpPlaylistDate"));
  ASSERT_TRUE(hour && date);
  // The entry Now and 24 hours. An hour therefore stands at its own number plus one: 11:00 at 12,
  // 00:00 at 1.
  EXPECT_EQ(hour->count(), 25);
  EXPECT_EQ(hour->itemText(0), QStringLiteral("Now"));
  EXPECT_EQ(hour->currentIndex(), 12) << "11:00, not Now";
  EXPECT_EQ(date->date(), DateTimeToDate(day));

  // To midnight by the hour list, then one back: 23:00 of the day before.
  test::ChooseByKeys(hour, 1);
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(form->PlaylistSlot(), day);
  Click("btnPrevious");
  // One hour before midnight is 23/24 of the day before, so the date field has to go back as well.
  EXPECT_DOUBLE_EQ(form->PlaylistSlot(), day - 1 + Hours(23));
  EXPECT_EQ(date->date(), DateTimeToDate(day - 1));
  EXPECT_EQ(Shown(), QStringList({"0 23:00"}));
  // And forward again: midnight exactly.
  Click("btnNext");
  // Compared exactly: midnight is a whole number, and a rounding remainder from the steps by 1/24
  // would put the slot slightly beside it, possibly on the wrong day.
  EXPECT_EQ(form->PlaylistSlot(), day);
  EXPECT_EQ(Shown(), QStringList({"0 00:00"}));
  EXPECT_EQ(hour->currentIndex(), 1);
  // "Now" (one row up from 00:00): the nearest whole hour, and the list shows that hour.
  QTest::keyClick(hour, Qt::Key_Up);
  ASSERT_TRUE(Loaded());
  // Now works as a command and does not stay selected.
  EXPECT_EQ(hour->currentIndex(), 12);
  EXPECT_DOUBLE_EQ(form->PlaylistSlot(), day + Hours(11));
}

TEST_F(DatabasePlaylist, EntriesPerDatabaseAndSubPlaylist) {
  struct TCase {
    const char* name;
    // One inner list for each database, holding its sub-playlists; the databases are named DB0,
    // DB1 and so on by their position.
    std::vector<QStringList> databases;
    // A single database with several sub-playlists shows just their names. With two databases the
    // name is put in front, and a database with one sub-playlist shows its own name alone.
    QStringList entries;
    // The list is shown only when there is a choice, that is from two entries on.
    bool visible;
  } cases[] = {
      {"one database, one sub-playlist", {{"Main"}}, {"DB0"}, false},
      {"one database, several", {{"Morning", "Evening"}}, {"Morning", "Evening"}, true},
      {"two databases", {{"Morning", "Evening"}, {"Main"}}, {"DB0 - Morning", "DB0 - Evening", "DB1"}, true},
      {"one without sub-playlists", {{}, {"Main"}}, {"DB1"}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.databases.size(); ++i) AddDatabase(QStringLiteral("DB%1").arg(i), c.databases[i]);
    Open();
    auto* list = Find<QComboBox>(form.get(), QStringLiteral("cbDatabaseID"));
    ASSERT_TRUE(list);
    EXPECT_EQ(test::ComboItems(list), c.entries);
    EXPECT_EQ(list->isVisible(), c.visible);
    // The panel is closed and the databases are removed, so the next case starts with an empty
    // list and can use the same names again.
    form.reset();
    for (const Ref<IDatabase>& database : added) Databases()->Remove(std::dynamic_pointer_cast<IInterface>(database));
    added.clear();
  }
  // The second sub-playlist's entry asks for that sub-playlist.
  AddDatabase(QStringLiteral("DB"), {"Morning", "Evening"});
  Open();
  auto* list = Find<QComboBox>(form.get(), QStringLiteral("cbDatabaseID"));
  test::ChooseByKeys(list, 1);
  ASSERT_TRUE(Loaded());
  ASSERT_EQ(Shown().size(), 1);
  // The titles begin with the index of the sub-playlist asked for, counted from 0, so the second
  // one gives 1.
  EXPECT_TRUE(Shown()[0].startsWith(QStringLiteral("1 ")));
}

TEST_F(DatabasePlaylist, TheFetchRunsOnAWorkerTheNewestWinsAndARefusalShowsUnderTheList) {
  auto db = AddDatabase(QStringLiteral("Music"));
  SetClockTo(14, 10);
  Open();
  auto* error = Find<QLabel>(form.get(), QStringLiteral("lblErrorMessage"));
  auto* loading = Find<QLabel>(form.get(), QStringLiteral("lblLoading"));
  ASSERT_TRUE(error && loading);
  EXPECT_EQ(Shown(), QStringList({"0 14:00"}));

  // Slow answers: "Loading..." meanwhile, and of two requests only the newer is shown.
  db->slowMs = 150;
  // Clicked directly, as Click would wait until the answer is in and nothing would be loading any
  // more.
  QTest::mouseClick(Find<QToolButton>(form.get(), QStringLiteral("btnNext")), Qt::LeftButton);
  EXPECT_TRUE(form->IsLoading());
  EXPECT_TRUE(loading->isVisible());
  // The step counts from the hour last asked for and not from the one shown: 14:00, then 15:00,
  // then 16:00, although 15:00 has not arrived.
  QTest::mouseClick(Find<QToolButton>(form.get(), QStringLiteral("btnNext")), Qt::LeftButton);
  ASSERT_TRUE(Loaded());
  // Longer than the delay of 150 ms, so a late answer for 15:00 has the time to arrive and would
  // be seen if it replaced the newer one.
  QTest::qWait(200);
  EXPECT_EQ(Shown(), QStringList({"0 16:00"}));
  EXPECT_FALSE(loading->isVisible());

  db->slowMs = 0;
  db->playlistError = QStringLiteral("no playlist for this hour");
  Click("btnNext");
  // The earlier entries are gone too, so the error does not stand under the playlist of another
  // hour.
  EXPECT_TRUE(Shown().isEmpty());
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("Error: no playlist for this hour"));
  db->playlistError.clear();
  // From 17:00 back to 16:00; the first answer that succeeds takes the error away.
  Click("btnPrevious");
  EXPECT_FALSE(error->isVisible());
  EXPECT_EQ(Shown(), QStringList({"0 16:00"}));
}

TEST_F(DatabasePlaylist, LoadAppendAndCopyWorkOnTheFirstPlayoutPlaylist) {
  AddDatabase(QStringLiteral("Music"));
  SetClockTo(8, 0);
  Open();
  QStringList texts;
  for (QAction* a : form->ActionMenu()->actions())
    if (!a->isSeparator() && a->isVisible()) texts << a->text();
  EXPECT_EQ(texts, QStringList({"Load into playlist", "Append to playlist", "Copy to clipboard"}));
  // Without playout playlists: nothing happens.
  Action("miLoad")->trigger();
  Action("miAppend")->trigger();

  auto first = CreateObject<TStandInPlaybackControl>(instance);
  // Two playlists, so the checks can show that the second stays untouched.
  instance->controls = {first, CreateObject<TStandInPlaybackControl>(instance)};
  Ref<IPlaylistItem> old = FactoryOf(instance).CreateDummyPlaylistItem();
  old->SetTitle(QStringLiteral("old"));
  // An entry already there tells the two actions apart: loading has to replace it, while appending
  // keeps what is in the list.
  first->Add(old);
  Action("miLoad")->trigger();
  EXPECT_EQ(Titles(first), QStringList({"0 08:00"}));
  EXPECT_NE(first->GetListItem(0).get(), form->Playlist()->GetListItem(0).get()) << "a copy";
  Action("miAppend")->trigger();
  EXPECT_EQ(Titles(first), QStringList({"0 08:00", "0 08:00"}));
  EXPECT_EQ(instance->controls[1]->GetCount(), 0);
  QApplication::clipboard()->clear();
  Action("miCopy")->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("0 08:00")));
}

// Uses the SQLite database, since this test needs one that stores playlists and announces its own
// saves. The number of requests tells a reload from a list that merely stayed the same.
TEST_F(DatabasePlaylist, AnAnnouncedChangeOfTheShownPlaylistReloadsIt) {
  auto connection = test::AddMusicDatabase(instance, Databases(), dir.filePath(QStringLiteral("music.vrdb")));
  added.push_back(connection);
  const TDateTime now = SetClockTo(9, 50);
  // 9:50 is nearest to 10:00, so the panel opens on the very slot that is stored below.
  const TDateTime slot = std::floor(now) + Hours(10);
  // Saves a playlist of plain entries for the slot and sub-playlist 0; a second call takes the
  // place of the first one's entries.
  const auto store = [&](std::initializer_list<const char*> titles) {
    Ref<IPlaylist> playlist = FactoryOf(instance).CreatePlaylist();
    for (const char* title : titles) {
      Ref<IPlaylistItem> item = FactoryOf(instance).CreateDummyPlaylistItem();
      item->SetTitle(QString::fromLatin1(title));
      playlist->Add(item);
    }
    connection->SavePlaylist(slot, 0, playlist);
  };
  store({"First"});
  Open();
  EXPECT_EQ(Shown(), QStringList({"First"}));
  const uint64_t requests = form->Requests();
  // Sends the message to the observers of the instance, as for a change made elsewhere. Database,
  // slot and sub-playlist name the playlist; the content is not sent, so the panel has to read it
  // again.
  const auto announce = [&](TDateTime at, int sub) {
    Ref<IPersistentObject> data = CreatePersistentObject();
    data->SetString(QStringLiteral("Database"), connection->GetDatabaseID());
    data->SetString(QStringLiteral("Slot"), DateTimeToISO(false, at));
    data->SetInteger(QStringLiteral("SubPlaylist"), sub);
    instance->NotifyInstanceObservers(QStringLiteral("NETWORKMSG"),
                                      {QStringLiteral("DB_PLAYLIST_CHANGE"), QString(), InterfaceToVariant(data)});
  };
  // Another hour or another sub-playlist changed: nothing is asked for.
  announce(slot + Hours(1), 0);
  announce(slot, 1);
  // Leaves time for a request made by mistake, as there is no event that says nothing was done.
  QTest::qWait(100);
  EXPECT_EQ(form->Requests(), requests);
  // The hour shown, saved (the database announces its own save): read again.
  store({"Second", "Third"});
  // Waits for the new titles, and the number of requests only has to have grown: how many a save
  // causes is left open.
  EXPECT_TRUE(RunEventsUntil([&] { return Shown() == QStringList({"Second", "Third"}); }, 10000));
  EXPECT_GT(form->Requests(), requests);
  const uint64_t after = form->Requests();
  announce(slot, 0);
  // One announcement leads to one request. The content is unchanged here, so only the counter can
  // show the reload.
  EXPECT_TRUE(RunEventsUntil([&] { return form->Requests() == after + 1; }, 10000));
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(Shown(), QStringList({"Second", "Third"}));
}

}  // namespace
}  // namespace velora
