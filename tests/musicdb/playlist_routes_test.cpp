// The hour playlist routes, the play log and the campaign list on a new music database of each
// dialect.
#include <gtest/gtest.h>

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "model/container_items.h"
#include "model/item_metadata.h"
#include "model/model_test_support.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "musicdb/db_advertising.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

class PlaylistRoutes : public MusicDBRequests {
 protected:
  // The instance is made here because the test framework runs the constructor before SetUp, and
  // SetUp of the base class may already ask for BackendInstance.
  PlaylistRoutes() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {},
                                     &test::CoreModuleClasses());
    instance->Initialize();
  }
  // The backend works on the instance, so it is let go before the instance is finalized.
  ~PlaylistRoutes() override {
    backend.reset();
    instance->Finalize();
  }
  Ref<IInstanceData> BackendInstance() override { return instance; }
  void SetUp() override {
    MusicDBRequests::SetUp();
    // A skip or a fatal failure in the base SetUp merely returns from that function. Without this
    // check the inserts would run on a connection that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    // The play log and campaign tests name stations 2 and 3, so these rows must be there before
    // any request is sent.
    for (const char* name : {"Second", "Third"})
      Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('%1')").arg(QLatin1String(name)));
  }

  // Requests for station 1 unless they name another.
  static TSend At1(TSend s) {
    // The request is taken by value, so the default station goes into a copy and the caller's
    // request stays as it was. A test that must send no station has to bypass this helper, as
    // PlayLog does.
    if (s.Station.isEmpty()) s.Station = QStringLiteral("1");
    return s;
  }
  Ref<IPersistentStorage> SendAt1(const TSend& s) { return Send(At1(s)); }
  QString SendJSONAt1(const TSend& s) { return SendJSON(At1(s)); }
  QString FailureAt1(const TSend& s) { return Failure(At1(s)); }

  IFactory& Factory() { return *instance->GetFactory(); }
  // Looks the class up among the factory's playlist item classes. The class ID must name one of
  // them, since the result is used without a null check.
  Ref<IPlaylistItem> Make(const char* classID, const QString& title) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(CreateInstanceByClassID(
        Factory().GetClasses(IID_IPlaylistItem), instance, QString::fromLatin1(classID)));
    item->SetTitle(title);
    return item;
  }
  // A library item of the given duration; its ID.
  QString Library(const QString& title, double duration) {
    auto item = Make("Dummy", title);
    item->SetDuration(duration);
    // The route answers with the new item's ID as a bare string, not as an object.
    return SendAt1({"POST", "/items", item->Save(0)->AsJSon(false, true)})->AsString()->GetValue();
  }
  // Loads the stored item back through its route and builds a new entry from it. The entry carries
  // the database ID, so a playlist that holds it refers to the library instead of holding a free
  // item.
  Ref<IPlaylistItem> Reference(const QString& id) {
    return Factory().CreatePlaylistItemFromPersistentObject(
        SendAt1({"GET", QStringLiteral("/items/") + id, {}})->AsObject());
  }
  // The playlist's saved form as upload text. The version "-" leaves VersionInfo out altogether;
  // any other text is sent as the version the editor believes to be stored, with anna as the
  // editor.
  QString Upload(const Ref<IPlaylist>& list, const QString& version = QStringLiteral("-")) {
    auto tree = list->Save(0)->AsObject();
    if (version != QLatin1String("-")) {
      auto info = tree->CreateObject(QStringLiteral("VersionInfo"));
      info->SetString(QStringLiteral("Version"), version);
      info->SetString(QStringLiteral("EditUser"), QStringLiteral("anna"));
    }
    return tree->AsJSon(false, true);
  }
  Ref<IPlaylist> NewList(int entries) {
    auto list = Factory().CreatePlaylist();
    for (int i = 0; i < entries; ++i) list->Add(Make("Dummy", QStringLiteral("e%1").arg(i)));
    return list;
  }
  // Saves through PUT and gives the version the route answers with, or an empty string if the
  // answer names none.
  QString SavedVersion(const QString& path, const QString& upload, const QStringList& params = {}) {
    return SendAt1({"PUT", path, upload, params})
        ->AsObject()
        ->FindString(QStringLiteral("Version"), {});
  }

  // Declared before the instance, so the directory exists when the instance is created in it and
  // is removed after the instance is released.
  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

// An hour's entries carry their library items whole: attributes, cue markers and icons of the
// items that have them, nothing of the sort for the others, each entry as its item's own load.
TEST_P(PlaylistRoutes, AnHourCarriesItsItemsDetailsAsTheItemsOwnLoads) {
  auto detailed = Make("Silence", QStringLiteral("detailed"));
  detailed->GetAttributes()->Add(QStringLiteral("Mood=Calm"));
  detailed->GetAttributes()->Add(QStringLiteral("Genre=Pop"));
  detailed->SetCuePosition(ptCueIn, 1.5);
  detailed->SetIconFilename(QStringLiteral("a.png"));
  const QString d = SendAt1({"POST", "/items", detailed->Save(0)->AsJSon(false, true)})->AsString()->GetValue();
  const QString plain = Library(QStringLiteral("plain"), 100);
  auto list = Factory().CreatePlaylist();
  // Items with and without details take turns, and each comes twice. Details that slipped over to
  // the neighbouring entry, or reached just the first use of an item, would show in the comparison
  // below.
  for (const QString& id : {plain, d, plain, d}) list->Add(Reference(id));
  EXPECT_EQ(SavedVersion(QStringLiteral("/playlists/2024/5/1/8"), Upload(list)), QStringLiteral("1"));

  Ref<IPersistentArray> entries;
  ASSERT_TRUE(SendAt1({"GET", "/playlists/2024/5/1/8", {}})->AsObject()->FindArray(QStringLiteral("Items"), entries));
  ASSERT_EQ(entries->GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Ref<IPersistentObject> entry = entries->GetItem(i)->AsObject();
    // ID and State belong to the entry and not to its library item. Once they are gone, the
    // entry's text must equal the item's own load, the order of the members included.
    entry->DeleteValue(QStringLiteral("ID"));
    entry->DeleteValue(QStringLiteral("State"));
    const QString id = i % 2 ? d : plain;
    EXPECT_EQ(entry->AsJSon(false, true), SendAt1({"GET", QStringLiteral("/items/") + id, {}})->AsJSon(false, true));
  }
  auto back = Factory().CreatePlaylist();
  {
    auto answer = SendAt1({"GET", "/playlists/2024/5/1/8", {}})->AsObject();
    back->Load(answer);
  }
  ASSERT_EQ(back->GetCount(), 4);
  Ref<IPlaylistItem> item = back->GetItem(1);
  ASSERT_EQ(item->GetAttributes()->GetCount(), 2);
  // Mood was added before Genre, but the load gives the attributes in sorted order, so Genre comes
  // first.
  EXPECT_EQ(item->GetAttributes()->GetItem(0), QStringLiteral("Genre=Pop"));
  EXPECT_EQ(item->GetCuePosition(ptCueIn), 1.5);
  EXPECT_EQ(item->GetIconFilename(), QStringLiteral("a.png"));
  // The first entry is the plain item: the details of its neighbour must not have reached it.
  item = back->GetItem(0);
  EXPECT_EQ(item->GetAttributes()->GetCount(), 0);
  EXPECT_EQ(item->GetIconFilename(), QString());
}

TEST_P(PlaylistRoutes, SlotPaths) {
  // The path without a fifth part is sub-playlist 0, the one ending in /2 is sub-playlist 2. Each
  // has a version count of its own, so both stand at 1 after one save.
  const QString upload = Upload(NewList(1));
  SendAt1({"PUT", "/playlists/2024/5/1/7", upload});
  SendAt1({"PUT", "/playlists/2024/5/1/7/2", upload});
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT subplaylist, version FROM playlist_info ORDER BY subplaylist")),
      QStringList({"0|1", "2|1"}));
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 5, 1, 7, 0, 0, 0, slot));
  auto query = connection->PrepareStatement(
      QStringLiteral("SELECT COUNT(*) FROM playlist WHERE slot=:slot"));
  // The slot is bound as a timestamp and not written into the statement, so the same query works
  // on each dialect. Both sub-playlists share the slot of 7 o'clock, which makes the count 2.
  query->SetTimestampByName(QStringLiteral("slot"), slot);
  auto rows = query->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->First());
  EXPECT_EQ(rows->GetInt(1), 2);
  // Month 13, hour 24, 30 February and the year 70000 are each refused. The last is beyond 16
  // bits: cut down to them it would become 4464 and pass for a year.
  for (const char* bad : {"/playlists/2024/13/1/7", "/playlists/2024/5/1/24",
                          "/playlists/2024/2/30/7", "/playlists/70000/1/1/7"})
    EXPECT_FALSE(FailureAt1({"GET", QString::fromLatin1(bad), {}}).isEmpty()) << bad;
  EXPECT_EQ(Count(QStringLiteral("playlist")), 2);
}

TEST_P(PlaylistRoutes, APlaylistSavesAndLoadsBackEqual) {
  const QString a = Library(QStringLiteral("A"), 180), b = Library(QStringLiteral("B"), 200);
  // A library item that a container may hold.
  const QString s =
      SendAt1({"POST", "/items", Make("Silence", QStringLiteral("S"))->Save(0)->AsJSon(false, true)})
          ->AsString()
          ->GetValue();
  auto list = Factory().CreatePlaylist();
  // The entries come in cycles of five: A as stored, B customized, a free item, a container, and a
  // silence. The silence at 4 is free, those at 9, 14 and 19 refer to S. So library and free
  // entries stand mixed, and each library item is used several times.
  for (int i = 0; i < 20; ++i) {
    Ref<IPlaylistItem> entry;
    switch (i % 5) {
      case 0:
        entry = Reference(a);
        break;
      case 1:
        entry = Reference(b);
        // The customized mark makes the entry keep its own title. Without it the entry would stand
        // for the library item as it is, and no XML would be stored for it.
        entry->SetCustomized(true);
        entry->SetTitle(QStringLiteral("B custom %1").arg(i));
        break;
      case 2:
        entry = Make("Dummy", QStringLiteral("free %1").arg(i));
        break;
      case 3: {
        entry = Make("Container", QStringLiteral("box %1").arg(i));
        // The last box refers to S after S's last entry in the hour.
        if (i == 18)
          Supports<IContainerPlaylistItem>(entry)->GetPlaylist()->Add(Reference(s));
        break;
      }
      default:
        entry = i == 4 ? Make("Silence", QStringLiteral("s%1").arg(i)) : Reference(s);
        break;
    }
    const int index = list->Add(entry);
    if (i == 4) {
      entry->SetTiming(timHard);
      // Fixed times are fractions of a day: 7.25 / 24 is 7:15, and 7.5 / 24 for entry 10 is 7:30.
      entry->SetFixTime(7.25 / 24);
    }
    // One of A's entries has a timing of its own, which A's other entries do not take.
    if (i == 10) {
      entry->SetTiming(timSoft);
      entry->SetFixTime(7.5 / 24);
    }
    if (i == 6) list->GetMetadata(index)->SetState(pisPlayed);
    if (i == 7) list->GetMetadata(index)->SetState(pisSkipped);
  }
  EXPECT_EQ(SavedVersion(QStringLiteral("/playlists/2024/5/1/7"), Upload(list)),
            QStringLiteral("1"));
  // The answer is kept after the load, since it is compared below with the saved form of the
  // playlist loaded from it.
  auto answer = SendAt1({"GET", "/playlists/2024/5/1/7", {}})->AsObject();
  EXPECT_EQ(answer->FindValue(QStringLiteral("VersionInfo"))
                ->AsObject()
                ->FindString(QStringLiteral("Version"), {}),
            QStringLiteral("1"));
  auto back = Factory().CreatePlaylist();
  back->Load(answer);
  ASSERT_EQ(back->GetCount(), 20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back->GetItem(i)->GetTitle(), list->GetItem(i)->GetTitle());
    EXPECT_EQ(back->GetItem(i)->GetDatabaseID(), list->GetItem(i)->GetDatabaseID());
    EXPECT_EQ(back->GetItem(i)->GetCustomized(), list->GetItem(i)->GetCustomized());
    EXPECT_EQ(back->GetItem(i)->GetTiming(), list->GetItem(i)->GetTiming());
    EXPECT_EQ(back->GetMetadata(i)->GetState(), list->GetMetadata(i)->GetState());
    EXPECT_EQ(back->GetMetadata(i)->GetUniqueID(), list->GetMetadata(i)->GetUniqueID());
  }
  // The times pass through a database column, so they are compared within a millionth of a day,
  // which is a little under a tenth of a second.
  EXPECT_NEAR(back->GetItem(4)->GetFixTime(), 7.25 / 24, 1e-6);
  EXPECT_NEAR(back->GetItem(10)->GetFixTime(), 7.5 / 24, 1e-6);
  auto box = Supports<IContainerPlaylistItem>(back->GetItem(18));
  ASSERT_TRUE(box);
  ASSERT_EQ(box->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(box->GetPlaylist()->GetItem(0)->GetTitle(), QStringLiteral("S"));
  EXPECT_EQ(box->GetPlaylist()->GetItem(0)->GetDatabaseID(), s);
  // The answer is the playlist's own saved form, to the member.
  {
    Ref<IPersistentObject> saved = back->Save(0)->AsObject();
    // The version information is added by the route and is not part of what a playlist saves, so
    // it is copied over before the texts are compared.
    saved->SetValue(QStringLiteral("VersionInfo"), answer->FindValue(QStringLiteral("VersionInfo")));
    EXPECT_EQ(answer->AsJSon(false, true), saved->AsJSon(false, true));
  }

  // Entries without an ID, or with one an earlier entry has, get new ones; the first keeps it.
  Exec(QStringLiteral("UPDATE playlist SET uniqueid=NULL WHERE pos=2"));
  Exec(QStringLiteral("UPDATE playlist SET uniqueid='%1' WHERE pos IN (5, 9)")
           .arg(list->GetMetadata(3)->GetUniqueID()));
  // (Read from the answer itself: a playlist that loads it would mend the IDs on its own.)
  Ref<IPersistentArray> entries;
  ASSERT_TRUE(SendAt1({"GET", "/playlists/2024/5/1/7", {}})->AsObject()->FindArray(
      QStringLiteral("Items"), entries));
  ASSERT_EQ(entries->GetCount(), 20);
  QSet<QString> ids;
  for (int i = 0; i < 20; ++i) {
    const QString id = entries->GetItem(i)->AsObject()->FindString(QStringLiteral("ID"), {});
    EXPECT_FALSE(id.isEmpty()) << i;
    ids.insert(id);
    if (i != 2 && i != 5 && i != 9) {
      EXPECT_EQ(id, list->GetMetadata(i)->GetUniqueID()) << i;
    }
  }
  // Twenty different IDs for twenty entries: the new ones clash neither with each other nor with
  // the kept ones.
  EXPECT_EQ(ids.size(), 20);

  // What the rows hold: timing NULL for Normal, a fixed time only for Hard and Soft, the
  // playback columns NULL, a library entry's XML only when customized.
  EXPECT_EQ(
      Rows(QStringLiteral(
          "SELECT pos, timing, CASE WHEN fixtime IS NULL THEN 1 ELSE 0 END, CASE WHEN starttime IS "
          "NULL THEN 1 ELSE 0 END, CASE WHEN startposition IS NULL THEN 1 ELSE 0 END, "
          "CASE WHEN stoptime IS NULL THEN 1 ELSE 0 END, CASE WHEN item IS NULL THEN 1 ELSE 0 END, "
          "CASE WHEN xmldata IS NULL THEN 1 ELSE 0 END, state FROM playlist WHERE pos<8 "
          "ORDER BY pos")),
      QStringList({"0|NULL|1|1|1|1|0|1|Normal", "1|NULL|1|1|1|1|0|0|Normal",
                   "2|NULL|1|1|1|1|1|0|Normal", "3|NULL|1|1|1|1|1|0|Normal",
                   "4|Hard|0|1|1|1|1|0|Normal", "5|NULL|1|1|1|1|0|1|Normal",
                   "6|NULL|1|1|1|1|0|0|Played", "7|NULL|1|1|1|1|1|0|Skipped"}));
  // The upload had no VersionInfo, so the version is counted from 1 while the user is empty and
  // the edit time NULL.
  EXPECT_EQ(Rows(QStringLiteral("SELECT version, edit_user, edit_time FROM playlist_info")),
            QStringList({"1||NULL"}));
}

TEST_P(PlaylistRoutes, Versions) {
  const QString path = QStringLiteral("/playlists/2024/5/1/7");
  // The steps build on each other, so their order matters. The first save needs no version. After
  // it, a save must name the stored version: 1 leads to 2, a second 1 is out of date, and no
  // version at all is refused too. With force=1 the stale 1 is accepted and counts on from the
  // stored 2 to 3.
  struct Step {
    const char* version;  // "-": no VersionInfo
    QStringList params;
    const char* result;  // the answered version, or the failure
  } const steps[] = {
      {"-", {}, "1"},   {"1", {}, "2"},          {"1", {}, "409"},
      {"-", {}, "409"}, {"1", {"force=1"}, "3"}, {"3", {}, "4"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.version);
    const QString upload = Upload(NewList(2), QString::fromLatin1(s.version));
    const QString result = QString::fromLatin1(s.result);
    if (result == QLatin1String("409")) {
      // NewList gives its entries new unique IDs on each call, so a refused save that had still
      // replaced the rows would show in this comparison, even with the same number of entries.
      const auto before = Rows(QStringLiteral("SELECT pos, uniqueid FROM playlist ORDER BY pos"));
      const QString failure = FailureAt1({"PUT", path, upload, s.params});
      EXPECT_TRUE(failure.startsWith(QStringLiteral("409 {"))) << failure.toStdString();
      // The refusal names who saved last, so that the editor can be told. That is anna from the
      // second step, as the first step sent no user.
      EXPECT_TRUE(failure.contains(QStringLiteral("\"EditUser\": \"anna\"")))
          << failure.toStdString();
      EXPECT_EQ(Rows(QStringLiteral("SELECT pos, uniqueid FROM playlist ORDER BY pos")), before);
    } else {
      EXPECT_EQ(SavedVersion(path, upload, s.params), result);
    }
  }
  // Here the sub-playlist 0 is written out. It must lead to the same stored information as the
  // saves, whose path leaves it out.
  EXPECT_EQ(SendAt1({"GET", "/playlists/2024/5/1/7/0/versioninfo", {}})
                ->AsObject()
                ->FindString(QStringLiteral("Version"), {}),
            QStringLiteral("4"));
}

// Two backends, each on a connection of its own, edit the same hour.
TEST_P(PlaylistRoutes, TwoEditorsOfOneHour) {
  SendAt1({"PUT", "/playlists/2024/5/1/7", Upload(NewList(1))});
  // The second backend shares the instance but has its own connection, so it can learn of the
  // first one's save from the database alone.
  auto other = NewBackend(Connect(), instance);
  // Builds the request by hand, because the fixture's helpers send to the fixture's own backend.
  // Both editors claim version 1, as if they had opened the hour at the same time.
  auto send = [&](const Ref<TSQLDBBackend>& to, const QString& user, const QStringList& params) {
    auto tree = NewList(2)->Save(0)->AsObject();
    auto info = tree->CreateObject(QStringLiteral("VersionInfo"));
    info->SetString(QStringLiteral("Version"), QStringLiteral("1"));
    info->SetString(QStringLiteral("EditUser"), user);
    TDBRequest r;
    r.Method = QStringLiteral("PUT");
    r.Document = QStringLiteral("/playlists/2024/5/1/7");
    r.Station = QStringLiteral("1");
    auto permissions = CreateObject<TDBPermissions>(nullptr);
    permissions->SetUserLevel(ulAdmin);
    r.Permissions = permissions;
    r.Parameters = TStringsAdapter::Create();
    for (const QString& p : params) r.Parameters->Add(p);
    r.UploadDocument = tree;
    try {
      return to->ProcessRequest(r, nullptr)->AsObject()->FindString(QStringLiteral("Version"), {});
    } catch (const EDBBackendException& e) {
      // A refusal comes back as code and content in one string, so one return type serves both
      // outcomes.
      return QString::number(e.Code) + QStringLiteral(" ") + e.Content;
    }
  };
  // The first save moves the hour to version 2. The second editor still claims 1 and is refused
  // with the first one's name; forced, the save becomes version 3 under the second name.
  EXPECT_EQ(send(backend, QStringLiteral("first"), {}), QStringLiteral("2"));
  const QString refused = send(other, QStringLiteral("second"), {});
  EXPECT_TRUE(refused.startsWith(QStringLiteral("409 ")) &&
              refused.contains(QStringLiteral("\"first\"")))
      << refused.toStdString();
  EXPECT_EQ(send(other, QStringLiteral("second"), {QStringLiteral("force=1")}),
            QStringLiteral("3"));
  EXPECT_EQ(Rows(QStringLiteral("SELECT version, edit_user FROM playlist_info")),
            QStringList({"3|second"}));
}

TEST_P(PlaylistRoutes, EntryChanges) {
  auto list = NewList(3);
  // This save stores version 1, which the change request below has to name.
  SendAt1({"PUT", "/playlists/2024/5/1/8", Upload(list)});
  const QString id0 = list->GetMetadata(0)->GetUniqueID(),
                id1 = list->GetMetadata(1)->GetUniqueID();
  // One request deletes entry 0, marks entry 1 as played with a start time and position, and marks
  // entry 2 as skipped with an empty start time. Together they count as one new version.
  auto answer = SendAt1(
      {"POST", "/playlists/2024/5/1/8",
       QStringLiteral(R"({"VersionInfo":{"Version":"1","EditUser":"bo"},"DeleteItems":["%1"],
                         "UpdateMetadata":[{"ID":"%2","State":"Played","StartTime":"2024-05-01T08:00:05",
                                            "StartPosition":1.5},
                                           {"ID":"%3","State":"Skipped","StartTime":""}]})")
           .arg(id0, id1, list->GetMetadata(2)->GetUniqueID())});
  EXPECT_EQ(answer->AsObject()->FindString(QStringLiteral("Version"), {}), QStringLiteral("2"));
  // The remaining entries keep positions 1 and 2, as a deletion does not renumber them. The empty
  // StartTime is stored as NULL, and members the request leaves out, such as the stop time, stay
  // NULL.
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT pos, state, CASE WHEN starttime IS NULL THEN 1 ELSE 0 END, startposition, "
                "CASE WHEN stoptime IS NULL THEN 1 ELSE 0 END FROM playlist "
                "ORDER BY pos")),
            QStringList({"1|Played|0|1.5|1", "2|Skipped|1|NULL|1"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT version, edit_user FROM playlist_info")),
            QStringList({"2|bo"}));
  // A slot without stored information: the changes are made, no version is stored.
  EXPECT_EQ(SendJSONAt1({"POST", "/playlists/2024/5/1/9", R"({"DeleteItems":["x"]})"}),
            Json(R"({"Version":"1"})"));
  // The answer above said version 1, yet nothing was stored for the slot: its version information
  // is empty, and the one row counted next belongs to the hour of 8.
  EXPECT_EQ(SendJSONAt1({"GET", "/playlists/2024/5/1/9/0/versioninfo", {}}), Json("{}"));
  EXPECT_EQ(Count(QStringLiteral("playlist_info")), 1);
}

TEST_P(PlaylistRoutes, SummariesAttributesAndRanges) {
  const QString a = Library(QStringLiteral("A"), 100);
  auto list = Factory().CreatePlaylist();
  list->Add(Reference(a));
  auto free = Make("Dummy", QStringLiteral("free"));
  free->SetDuration(20);
  list->Add(free);
  // The later hour is saved first, so the summaries are in time order only if the route sorts
  // them.
  for (const char* path :
       {"/playlists/2024/5/1/9", "/playlists/2024/5/1/7", "/playlists/2024/5/1/7/1"})
    SendAt1({"PUT", QString::fromLatin1(path), Upload(list)});
  // Attributes belong to the slot, whatever the sub-playlist.
  SendAt1({"PUT", "/playlists/2024/5/1/8/1/attributes", R"({"Show":"Morning","Host":"Bo"})"});
  EXPECT_EQ(SendJSONAt1({"GET", "/playlists/2024/5/1/8/0/attributes", {}}),
            Json(R"({"Host":"Bo","Show":"Morning"})"));
  const QStringList range = {"from=2024-05-01T00:00:00", "to=2024-05-02T00:00:00"};
  // Each slot gives one summary. The hour of 7 has 2 items of 100 + 20 = 120 and not 4, because
  // sub-playlist 1 is left out unless asked for. The hour of 8 has attributes and no entries, and
  // is still listed with zeros.
  auto summaries = SendAt1({"GET", "/playlists", {}, range})->AsArray();
  QStringList got;
  for (int i = 0; i < summaries->GetCount(); ++i) {
    auto s = summaries->GetItem(i)->AsObject();
    Ref<IPersistentObject> attributes;
    // The object is used without a null check, so each summary must carry Attributes, even a slot
    // that has none stored.
    s->FindObject(QStringLiteral("Attributes"), attributes);
    // In a time such as 2024-05-01T07:00:00 the two characters from index 11 are the hour.
    got << QStringLiteral("%1 %2 %3 %4")
               .arg(s->FindString(QStringLiteral("Time"), {}).mid(11, 2))
               .arg(s->FindInteger(QStringLiteral("ItemCount"), -1))
               .arg(s->FindNumber(QStringLiteral("Duration"), -1))
               .arg(attributes->FindString(QStringLiteral("Show"), {}));
  }
  EXPECT_EQ(got, QStringList({"07 2 120 ", "08 0 0 Morning", "09 2 120 "}));

  // Without the delete parameter the request has no meaning and fails as an invalid operation,
  // even for a read-only user. With it, the next check, the user's level is what counts.
  EXPECT_EQ(FailureAt1({"POST", "/playlists", {}, range, {}, ulReadOnly}),
            QStringLiteral("Exception: Invalid operation"));
  EXPECT_EQ(FailureAt1({"POST", "/playlists", {}, QStringList(range) << "delete", {}, ulStudio}),
            QStringLiteral("403 You must be DJ to perform this operation"));
  // Sub-playlist 1 keeps the attributes, sub-playlist 0 takes them with it.
  SendAt1({"POST",
           "/playlists",
           {},
           QStringList(range) << "delete"
                              << "subplaylist=1"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT DISTINCT subplaylist FROM playlist")), QStringList({"0"}));
  // One row for each attribute: Show and Host, both still there after sub-playlist 1 was deleted.
  EXPECT_EQ(Count(QStringLiteral("playlist_attributes")), 2);
  // With no subplaylist parameter the deletion applies to sub-playlist 0, which also clears the
  // version information and the attributes of the slots.
  SendAt1({"POST", "/playlists", {}, QStringList(range) << "delete"});
  EXPECT_EQ(Count(QStringLiteral("playlist")), 0);
  EXPECT_EQ(Count(QStringLiteral("playlist_info")), 0);
  EXPECT_EQ(Count(QStringLiteral("playlist_attributes")), 0);
}

TEST_P(PlaylistRoutes, PlayLog) {
  const QString item = Library(QStringLiteral("A"), 100);
  EXPECT_EQ(FindDBRoute(QStringLiteral("POST"), QStringLiteral("/x/playlistlog/start")), 66);
  const QString start =
      QStringLiteral(R"({"Time":"2024-05-01T07:00:00","Station":"3","Studio":"S1","Item":"%1",
                                           "PlaybackID":"p1"})")
          .arg(item);
  // Sent through the base class with an empty station, since SendAt1 would fill in station 1. The
  // station logged must come from the document, which names 3.
  MusicDBRequests::Send({"POST", "/playlistlog/start", start, {}, QString()});
  // The stop does not name station 3. It finds the started row by the item and the playback ID and
  // adds the duration to it, so there is still one row afterwards.
  SendAt1({"POST", "/playlistlog/stop",
           QStringLiteral(R"({"Item":"%1","PlaybackID":"p1","Duration":99.5})").arg(item)});
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, studio, uniqueid, duration FROM playlistlog")),
            QStringList({"3|S1|p1|99.5"}));

  EXPECT_EQ(FailureAt1({"POST",
                        "/playlistlog/stop",
                        QStringLiteral(R"({"Item":"%1","PlaybackID":"p1"})").arg(item),
                        {},
                        {},
                        ulReadOnly}),
            QStringLiteral("403 You must be Studio to perform this operation"));
  // A login limited to station 1 cannot log for station 3.
  TDBRequest r;
  // Built by hand, because the permissions need a list of stations besides the user level.
  r.Method = QStringLiteral("POST");
  r.Document = QStringLiteral("/playlistlog/start");
  // The request itself is for the permitted station 1, and only the document names station 3. A
  // check of the request's station alone would let it through.
  r.Station = QStringLiteral("1");
  auto permissions = CreateObject<TDBPermissions>(nullptr);
  permissions->SetUserLevel(ulStudio);
  permissions->SetStations(QStringLiteral("1"));
  r.Permissions = permissions;
  r.Parameters = TStringsAdapter::Create();
  r.UploadDocument = JSONToPersistentStorage(start);
  try {
    backend->ProcessRequest(r, nullptr);
    // Reached only if no exception was thrown; without this line a start that was wrongly accepted
    // would pass unnoticed here.
    ADD_FAILURE() << "the start was logged";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(QString::number(e.Code) + QStringLiteral(" ") + e.Content,
              QStringLiteral("403 You have no write permission for this station."));
  }
  // Still the one row of the first start: neither of the refused requests left anything behind.
  EXPECT_EQ(Count(QStringLiteral("playlistlog")), 1);
}

TEST_P(PlaylistRoutes, CampaignsOfAStationOnADate) {
  const QString a = Library(QStringLiteral("Spot A"), 30),
                b = Library(QStringLiteral("Spot B"), 20);
  // Spot A gets four campaigns that differ in dates and stations, among them one without dates on
  // two stations. A limit that is left out does not restrict the campaign on that side.
  SendAt1(
      {"PUT", QStringLiteral("/items/%1/campaigns").arg(a),
       R"([{"Description":"may","NotBefore":"2024-05-01T00:00:00","NotAfter":"2024-06-01T00:00:00",)"
       R"("Stations":["1"]},{"Description":"open","Stations":["1","2"]},)"
       R"({"Description":"later","NotBefore":"2024-05-02T00:00:00","Stations":["1"]},)"
       R"({"Description":"other station","Stations":["2"]}])"});
  SendAt1({"PUT", QStringLiteral("/items/%1/campaigns").arg(b),
           R"([{"Description":"ended","NotAfter":"2024-05-01T00:00:00","Stations":["1"]}])"});
  // The date is required: without it the list is refused instead of giving the campaigns of all
  // days.
  EXPECT_EQ(FailureAt1({"GET", "/campaigns", {}}), QStringLiteral("Exception: Invalid filter"));
  // A campaign runs from NotBefore up to but not including NotAfter. So on 1 May "may" has begun
  // and "ended" is over, while on 30 April "ended" still runs. On 1 June "may" is over in its turn
  // and "later" has begun.
  struct Case {
    const char* date;
    const char* station;
    QStringList expected;  // description/item title
  } const cases[] = {
      {"2024-05-01", "1", {"may/Spot A", "open/Spot A"}},
      {"2024-04-30", "1", {"ended/Spot B", "open/Spot A"}},
      {"2024-06-01", "1", {"later/Spot A", "open/Spot A"}},
      {"2024-05-01", "2", {"open/Spot A", "other station/Spot A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    auto list = SendAt1({"GET",
                         "/campaigns",
                         {},
                         {QStringLiteral("date=") + QLatin1String(c.date)},
                         QString::fromLatin1(c.station)})
                    ->AsArray();
    QStringList got;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto campaign = list->GetItem(i)->AsObject();
      const QString item = campaign->FindString(QStringLiteral("Item"), {});
      // Item IDs are known only at run time, so they are turned into titles for the comparison. An
      // unexpected ID is kept as it is and shows up in the failure message.
      got << campaign->FindString(QStringLiteral("Description"), {}) + QStringLiteral("/") +
                 (item == a   ? QStringLiteral("Spot A")
                  : item == b ? QStringLiteral("Spot B")
                              : item);
    }
    // The order of the answer is not under test. The expected lists are written in sorted order,
    // so the result has to be sorted as well.
    got.sort();
    EXPECT_EQ(got, c.expected);
  }
}

TEST_P(PlaylistRoutes, ACampaignGoesThroughItsItemAndBackEqual) {
  const QString spot = Library(QStringLiteral("Spot"), 30);
  TDBCampaign campaign(instance);
  campaign.fDescription = QStringLiteral("Summer");
  campaign.fPosition = cpBeginning;
  campaign.fPriority = 3;
  // The reminder refers to an item by its ID. The spot itself serves here, as an item that is sure
  // to be stored.
  campaign.fReminder = spot;
  ASSERT_TRUE(TryEncodeDateTime(2024, 6, 1, 0, 0, 0, 0, campaign.fNotBefore));
  campaign.fStations->Add(QStringLiteral("1"));
  campaign.fStations->Add(QStringLiteral("2"));
  campaign.fRegions.set(2);
  campaign.fRegions.set(255);
  campaign.SetEntry(1, 7, 1, true);
  campaign.SetEntry(7, 23, 128, true);
  // The route takes the item's campaigns as an array, so even a single one is wrapped.
  auto upload = CreatePersistentArray();
  upload->Add(campaign.Save(false));
  SendAt1({"PUT", QStringLiteral("/items/%1/campaigns").arg(spot), upload->AsJSon(false, true)});
  auto answer = SendAt1({"GET", QStringLiteral("/items/%1/campaigns").arg(spot), {}})->AsArray();
  ASSERT_EQ(answer->GetCount(), 1);
  TDBCampaign back(instance);
  back.Load(answer->GetItem(0)->AsObject());
  // Comparing the saved forms covers each member that Save writes, so a member lost or changed on
  // the way through the database shows without a check of its own. Members that Save leaves out
  // are not compared.
  EXPECT_EQ(back.Save(false)->AsJSon(false, true), campaign.Save(false)->AsJSon(false, true));
}

// Runs each PlaylistRoutes test once for each dialect in kTestDialects, so expected rows and
// messages must hold for all of them.
INSTANTIATE_TEST_SUITE_P(Dialects, PlaylistRoutes, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
