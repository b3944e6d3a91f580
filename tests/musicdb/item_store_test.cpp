// Items through the SQL backend on a new music database of each dialect: written from uploaded
// documents, read back by their columns, listed by every filter and by the search, rewritten and
// deleted.
#include <gtest/gtest.h>

#include <QSet>

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/model_test_support.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "musicdb/db_item_store.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// Fixture for one test on one dialect: requests go through the backend, while rows are prepared
// and checked by plain SQL, so a mistake shared by the backend's writing and reading still shows.
// The base class brings the connection, the backend and the request helpers; this class adds the
// instance they need, known seed rows and short ways to make, upload and list items.
class ItemStore : public MusicDBRequests {
 protected:
  // The instance is made here rather than in SetUp because GoogleTest constructs the fixture
  // first, so BackendInstance has an initialized instance to hand out by the time any SetUp code
  // asks for it.
  ItemStore() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {},
                                     &test::CoreModuleClasses());
    instance->Initialize();
  }
  // The order matters: the backend is built on the instance, and as a member of the base class it
  // would otherwise live until after this destructor, beyond Finalize.
  ~ItemStore() override {
    backend.reset();
    instance->Finalize();
  }
  Ref<IInstanceData> BackendInstance() override { return instance; }

  // Seeds the rows that the tests name by number. IDs follow the insertion order in the new
  // database: storages One to Three are 1 to 3, folder Rock is 1 and Pop is 2. Another insert
  // placed before these would shift the numbers in the expected results.
  void SetUp() override {
    MusicDBRequests::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before any SQL is run.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('Second')"));
    for (const char* name : {"One", "Two", "Three"})
      Exec(QStringLiteral("INSERT INTO storages (name) VALUES ('%1')").arg(QLatin1String(name)));
    for (const char* name : {"Rock", "Pop"})
      Exec(QStringLiteral("INSERT INTO folders (name) VALUES ('%1')").arg(QLatin1String(name)));
  }

  IFactory& Factory() { return *instance->GetFactory(); }
  // Makes an item by its class ID through the same factory classes that the instance registered.
  // An empty title sets nothing, so the item keeps whatever title it was created with.
  Ref<IPlaylistItem> Make(const char* classID, const QString& title = {}) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(CreateInstanceByClassID(
        Factory().GetClasses(IID_IPlaylistItem), instance, QString::fromLatin1(classID)));
    EXPECT_TRUE(item) << classID;
    if (!title.isEmpty()) item->SetTitle(title);
    return item;
  }
  Ref<IFilePlaylistItem> File(const QString& location, const QString& title) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Make("File", title));
    file->SetFilename(location);
    return file;
  }
  // The JSON text of an item as a client would send it; the same form serves POST, PUT and, joined
  // in brackets, the batch.
  static QString Upload(const Ref<IPlaylistItem>& item) {
    return item->Save(0)->AsJSon(false, true);
  }
  // A single new item is answered with its ID as a string, which is turned into a number here. A
  // failed conversion would give 0.
  int64_t Post(const Ref<IPlaylistItem>& item) {
    return Send({"POST", "/items", Upload(item)})->AsString()->GetValue().toLongLong();
  }
  // Reads the item by request and rebuilds it from the answered document, so it covers the JSON
  // form as well. LoadItem, used elsewhere in these tests, takes the item from the backend without
  // a request.
  Ref<IPlaylistItem> Get(int64_t id) {
    return Factory().CreatePlaylistItemFromPersistentObject(
        Send({"GET", QStringLiteral("/items/%1").arg(id), {}})->AsObject());
  }
  // A row of "items" from column texts ("NULL" for NULL); returns its ID.
  int64_t InsertRow(const QStringList& columns, const QStringList& values) {
    // Each column gets a parameter of the same name: the columns title and artist give
    // "(title,artist) VALUES (:title,:artist)".
    QStringList markers;
    for (const QString& c : columns) markers << QStringLiteral(":") + c;
    auto insert = connection->PrepareStatement(QStringLiteral("INSERT INTO items (%1) VALUES (%2)")
                                                   .arg(columns.join(u','), markers.join(u',')));
    // The two lists run in parallel, so values needs an entry for each column. Everything is bound
    // as text, numbers too, which leaves the conversion to the database column.
    for (int i = 0; i < columns.size(); ++i)
      if (values[i] == QLatin1String("NULL"))
        insert->SetNullByName(columns[i], ftString);
      else
        insert->SetStringByName(columns[i], values[i]);
    insert->ExecuteUpdatePrepared();
    // IDs grow with each insert and nobody else writes to the test database, so the highest one
    // belongs to the row just added.
    return Column(QStringLiteral("SELECT MAX(idx) FROM items")).value(0).toLongLong();
  }
  // The IDs of an item list, in answer order.
  QStringList ListIDs(const QStringList& parameters, const QString& station = QStringLiteral("1")) {
    auto list = Send({"GET", "/items", {}, parameters, station})->AsArray();
    QStringList ids;
    for (int i = 0; i < list->GetCount(); ++i)
      ids << list->GetItem(i)->AsObject()->FindString(QStringLiteral("DatabaseID"), {});
    return ids;
  }
  // Sorts as text, which equals numeric order only while the IDs have one digit, as they do in the
  // filter tests.
  static QStringList Sorted(QStringList l) {
    l.sort();
    return l;
  }
  // The temporary tables of the backend's session (MySQL keeps no list of them).
  int TempTables() {
    if (dialect == kDialectSQLite)
      return Column(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE type='table'"))
          .value(0)
          .toInt();
    // Without a temporary schema in this session pg_my_temp_schema() gives 0, which matches no
    // table, so the count is 0. The relkind test leaves out indexes and other relations.
    if (dialect == kDialectPG)
      return Column(QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE "
                                   "relnamespace=pg_my_temp_schema() AND relkind='r'"))
          .value(0)
          .toInt();
    return 0;
  }

  // Declared before the instance so that it is destroyed after it: the directory is removed only
  // once the fixture has let go of the instance that works in it.
  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

TEST_P(ItemStore, AFileItemIsWrittenToItsColumnsAndReadBack) {
  // The location is split when stored: "/storages/3/files/Pop/a.mp3" becomes storage 3 and
  // filename "Pop/a.mp3", and reading joins the two again.
  auto file = File(QStringLiteral("/storages/3/files/Pop/a.mp3"), QStringLiteral("Song"));
  file->SetArtist(QStringLiteral("Band"));
  file->SetDuration(200);
  file->SetPitch(0.5f);
  file->SetTempo(1.1f);
  file->SetOptions(TPlaylistItemOptions{pioNoLogging, pioFadeOutAll});
  file->SetLevel(ltTruePeak, -1.5f);
  file->SetCuePosition(ptCueIn, 1.5);
  file->GetAttributes()->Add(QStringLiteral("Mood=Calm"));
  file->GetAttributes()->Add(QStringLiteral("Genre=Pop"));
  const int64_t id = Post(file);
  // Only the true peak was set, so level_peak has to be NULL and not some number. Options are
  // stored by name, separated by a comma without a space.
  EXPECT_EQ(Rows(QStringLiteral("SELECT storage, filename, options, level_peak, level_truepeak, "
                                "title, artist, xmltype FROM items")),
            QStringList({"3|Pop/a.mp3|NoLogging,FadeOutAll|NULL|-1.5|Song|Band|File"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT type, value FROM item_cuemarkers")),
            QStringList({"CueIn|1.5"}));

  auto loaded = std::dynamic_pointer_cast<IFilePlaylistItem>(Get(id));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetDatabaseID(), QString::number(id));
  EXPECT_EQ(loaded->GetFilename(), QStringLiteral("/storages/3/files/Pop/a.mp3"));
  EXPECT_FLOAT_EQ(loaded->GetPitch(), 0.5f);
  // 1.1 has no exact binary form and may change slightly on its way through the column, hence the
  // tolerance. 0.5 and -1.5 are exact.
  EXPECT_NEAR(loaded->GetTempo(), 1.1f, 1e-6);
  // A NULL level is reported as -1000, the value for a level that was not measured.
  EXPECT_EQ(loaded->GetLevel(ltPeak), -1000);
  EXPECT_FLOAT_EQ(loaded->GetLevel(ltTruePeak), -1.5f);
  EXPECT_EQ(loaded->GetOptions(), (TPlaylistItemOptions{pioNoLogging, pioFadeOutAll}));
  EXPECT_EQ(loaded->GetCuePosition(ptCueIn), 1.5);
  EXPECT_EQ(loaded->GetAttributes()->GetCount(), 2);
  // Attributes come back by name, not in the order they were added: Mood was added first, yet
  // Genre leads.
  EXPECT_EQ(loaded->GetAttributes()->GetItem(0), QStringLiteral("Genre=Pop"));

  // Written back unchanged: the unmeasured level stays NULL, no options are NULL.
  loaded->SetOptions({});
  // The loaded item reports -1000 as its peak, so a store that wrote levels without checking for
  // that value would turn the NULL into a measurement.
  Send({"PUT", QStringLiteral("/items/%1").arg(id), Upload(loaded)});
  EXPECT_EQ(Rows(QStringLiteral("SELECT storage, filename, options, level_peak FROM items")),
            QStringList({"3|Pop/a.mp3|NULL|NULL"}));
}

// The rows are inserted by SQL so that the loader meets column values which no upload in these
// tests produces: backslashes in a path, the option word "All", an old class name, an unknown
// option and damaged XML.
TEST_P(ItemStore, RowsLoadByTheirColumnsAndKind) {
  const QStringList columns{"xmltype", "title", "storage", "filename", "pitch", "tempo", "options"};
  const int64_t file = InsertRow(columns, {"File", "f", "3", "Pop\\a.mp3", "0.5", "1.1", "All"});
  const int64_t dummy = InsertRow(columns, {"Dummy", "d", "NULL", "NULL", "0.5", "1.1", "NULL"});
  // The option text has a space after the first comma and a name that does not exist. The space
  // must not spoil FadeOutAll, and the unknown name is dropped without failing the load.
  const int64_t old = InsertRow(columns, {"MP3File", "old", "NULL", "http://x/a.mp3", "NULL",
                                          "NULL", "NoLogging, FadeOutAll,Nonsense"});
  // The XML breaks off inside its first tag, so nothing can be read from it and the title can only
  // come from the column.
  const int64_t broken =
      InsertRow({"xmltype", "title", "xmldata"}, {"Dummy", "b", "<PlaylistItem"});
  const int64_t unknown = InsertRow({"xmltype", "title"}, {"Nonsense", "u"});

  auto f = std::dynamic_pointer_cast<IFilePlaylistItem>(LoadItem(*backend, QString::number(file)));
  ASSERT_TRUE(f);
  // The single backslash stored in the filename column comes back as a slash, so the item's
  // location has one form whichever way it was written.
  EXPECT_EQ(f->GetFilename(), QStringLiteral("/storages/3/files/Pop/a.mp3"));
  EXPECT_FLOAT_EQ(f->GetPitch(), 0.5f);
  EXPECT_NEAR(f->GetTempo(), 1.1f, 1e-6);
  // The word "All" stands for the whole set, so the bits are compared with those of every
  // described option instead of a list that would need care with each new option.
  EXPECT_EQ(f->GetOptions().Bits(), DescribeEnum(TPlaylistItemOption{}).AllBits());
  EXPECT_EQ(f->GetLevel(ltPeak), -1000);
  // Pitch and tempo belong to cueable kinds only.
  auto d = LoadItem(*backend, QString::number(dummy));
  EXPECT_FALSE(d->IsCueable());
  EXPECT_TRUE(d->GetOptions().IsEmpty());
  auto o = std::dynamic_pointer_cast<IFilePlaylistItem>(LoadItem(*backend, QString::number(old)));
  ASSERT_TRUE(o) << "old file classes load as files";
  EXPECT_EQ(o->GetFilename(), QStringLiteral("http://x/a.mp3"));
  EXPECT_EQ(o->GetOptions(), (TPlaylistItemOptions{pioNoLogging, pioFadeOutAll}));
  // Broken XML: the item is made from its class and its columns.
  EXPECT_EQ(LoadItem(*backend, QString::number(broken))->GetTitle(), QStringLiteral("b"));
  // An unknown class cannot be replaced by a default item, so the request fails with the factory's
  // message. An ID without a row, or an empty ID, is a plain 404 instead.
  EXPECT_EQ(Failure({"GET", QStringLiteral("/items/%1").arg(unknown), {}}),
            QStringLiteral("EFactoryError: Unknown class: Nonsense"));
  EXPECT_EQ(Failure({"GET", "/items/999", {}}),
            QStringLiteral("404 The requested resource was not found."));
  EXPECT_EQ(Failure({"GET", "/items/", {}}),
            QStringLiteral("404 The requested resource was not found."));
}

TEST_P(ItemStore, TheItemListCarriesMarkersAttributesUseFoldersAndRestrictions) {
  const QStringList columns{"xmltype", "title", "artist"};
  // The titles and artists are chosen so that insertion order, order by artist and order by title
  // all differ. Sorted by artist and then title the answer is c ("B", "a"), b ("B", "y"), a ("a",
  // "x").
  const int64_t a = InsertRow(columns, {"File", "x", "a"});
  const int64_t b = InsertRow(columns, {"File", "y", "B"});
  const int64_t c = InsertRow(columns, {"File", "a", "B"});
  // Three markers that the list has to treat differently: one at zero, one at 10 and one of an
  // unknown type. Only FadeOut may appear under Markers.
  Exec(QStringLiteral("INSERT INTO item_cuemarkers (item, type, value) VALUES (%1, 'CueIn', 0)")
           .arg(a));
  Exec(QStringLiteral("INSERT INTO item_cuemarkers (item, type, value) VALUES (%1, 'FadeOut', 10)")
           .arg(a));
  Exec(QStringLiteral("INSERT INTO item_cuemarkers (item, type, value) VALUES (%1, 'Nonsense', 3)")
           .arg(a));
  Exec(QStringLiteral("INSERT INTO item_attributes (item, name, value) VALUES (%1, 'Mood', 'up')")
           .arg(a));
  Exec(QStringLiteral("INSERT INTO item_attributes (item, name, value) VALUES (%1, 'Genre', 'Pop')")
           .arg(a));
  Exec(QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (%1, 1)").arg(a));
  Exec(QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (%1, 2)").arg(a));
  const QString hours = QStringLiteral("1").repeated(168);
  Exec(QStringLiteral("INSERT INTO item_restrictions (item, station, hours) VALUES (%1, 1, '%2')")
           .arg(a)
           .arg(hours));
  // This restriction belongs to station 2, so a list made for station 1 must not show it on item
  // b.
  Exec(QStringLiteral("INSERT INTO item_restrictions (item, station, hours) VALUES (%1, 2, '%2')")
           .arg(b)
           .arg(hours));
  auto play = connection->PrepareStatement(
      QStringLiteral("INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES "
                     "(:station, 0, :slot, 0, :item)"));
  // Around the asked time of 10:00, station 1 has slots at 08:00, 12:00 and 14:00. The last use is
  // 08:00 and the next is 12:00, the nearest one and not the latest. Station 2's slot at 09:00
  // lies closer than 08:00 but must not count.
  for (auto [station, slot] : {std::pair{1, "2026-05-17T08:00:00"},
                               {1, "2026-05-17T12:00:00"},
                               {1, "2026-05-17T14:00:00"},
                               {2, "2026-05-17T09:00:00"}}) {
    play->SetIntByName(QStringLiteral("station"), station);
    // Bound as a timestamp rather than written into the SQL text, so each dialect stores it in the
    // form its own comparisons expect.
    play->SetTimestampByName(QStringLiteral("slot"), ISOToDateTime(QString::fromLatin1(slot), 0));
    play->SetIntByName(QStringLiteral("item"), a);
    play->ExecuteUpdatePrepared();
  }

  // "B" before "a": by character code; then by title.
  auto list = Send({"GET", "/items", {}, {"time=2026-05-17T10:00:00"}, "1"})->AsArray();
  ASSERT_EQ(list->GetCount(), 3);
  auto first = list->GetItem(0)->AsObject(), second = list->GetItem(1)->AsObject(),
       third = list->GetItem(2)->AsObject();
  EXPECT_EQ(first->FindString(QStringLiteral("DatabaseID"), {}), QString::number(c));
  EXPECT_EQ(second->FindString(QStringLiteral("DatabaseID"), {}), QString::number(b));
  EXPECT_EQ(third->FindString(QStringLiteral("DatabaseID"), {}), QString::number(a));

  EXPECT_EQ(third->FindString(QStringLiteral("LastUse"), {}),
            QStringLiteral("2026-05-17T08:00:00"));
  EXPECT_EQ(third->FindString(QStringLiteral("NextUse"), {}),
            QStringLiteral("2026-05-17T12:00:00"));
  EXPECT_EQ(third->FindValue(QStringLiteral("Markers"))->AsJSon(false, true),
            Json(R"({"FadeOut":10})"));
  // Mood was inserted before Genre, so this text comparison also fixes the order by name.
  EXPECT_EQ(third->FindValue(QStringLiteral("Attributes"))->AsJSon(false, true),
            Json(R"({"Genre":"Pop","Mood":"up"})"));
  // Folders are ordered by name, not by ID: Pop with ID 2 stands before Rock with ID 1.
  EXPECT_EQ(third->FindValue(QStringLiteral("Folders"))->AsJSon(false, true),
            Json(R"([{"ID":"2","Name":"Pop"},{"ID":"1","Name":"Rock"}])"));
  EXPECT_EQ(third->FindValue(QStringLiteral("Restrictions"))->AsJSon(false, true),
            Json(QStringLiteral(R"({"Hours":"%1"})").arg(hours).toUtf8().constData()));
  // Never scheduled in this station, in no folder, restricted only in another station.
  EXPECT_EQ(second->FindString(QStringLiteral("LastUse"), QStringLiteral("absent")), QString());
  EXPECT_EQ(second->FindString(QStringLiteral("NextUse"), QStringLiteral("absent")), QString());
  EXPECT_FALSE(second->FindValue(QStringLiteral("Folders")));
  EXPECT_FALSE(second->FindValue(QStringLiteral("Restrictions")));
  EXPECT_TRUE(second->FindValue(QStringLiteral("EffectiveDuration")));
  // The zero marker is in the item itself.
  EXPECT_EQ(LoadItem(*backend, QString::number(a))->GetCuePosition(ptFadeOut), 10);
}

// Adds four items with the IDs 1 to 4, which the cases below name directly. Their columns overlap
// on purpose, so a filter that looks at the wrong column or ignores part of its condition gives a
// different set.
class ItemFilters : public ItemStore {
 protected:
  void SetUp() override {
    ItemStore::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const QStringList columns{"xmltype",  "title",      "artist",  "type",
                              "duration", "externalid", "storage", "comment"};
    // 210.4 seconds and the 211 of item 4 lie on either side of the search for 3:30, which is 210
    // seconds: the fraction still matches, the next full second does not.
    InsertRow(columns, {"Dummy", "love me", "Band", "Music", "210.4", "E1", "1", "NULL"});
    // Covers the empty cases: the artist is an empty string and the type is NULL, which the
    // filters for an empty artist and for an unknown type are expected to find.
    InsertRow(columns, {"Dummy", "Love you", "", "NULL", "240", "NULL", "2", "NULL"});
    InsertRow(columns, {"Break", "other love", "Act", "Jingle", "300", "NULL", "NULL", "NULL"});
    // The comment holds "3:30" in its middle while the duration is 211, so this item can match
    // that term only through a full text search of the comment.
    InsertRow(columns, {"Dummy", "lovely", "Band", "Music", "211", "NULL", "NULL", "love 3:30"});
    // Items 1 and 3 get a folder each, which leaves 2 and 4 as the unsorted ones.
    Exec(QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (1, 1)"));
    Exec(QStringLiteral("INSERT INTO item_folders (item, folder) VALUES (3, 2)"));
    Exec(QStringLiteral(
        "INSERT INTO item_attributes (item, name, value) VALUES (1, 'Genre', 'Pop')"));
    Exec(QStringLiteral(
        "INSERT INTO item_attributes (item, name, value) VALUES (2, 'Genre', 'Polka')"));
    // The value is the same as item 1's but under another name, so a filter for Genre with the
    // value Pop fails if it ignores the name.
    Exec(QStringLiteral(
        "INSERT INTO item_attributes (item, name, value) VALUES (3, 'Mood', 'Pop')"));
    // This campaign ended in 2001, so item 2 counts for "all" but not for "current". Item 4's
    // campaign has no end and counts for both.
    Exec(
        QStringLiteral("INSERT INTO item_campaigns (item, campaign, not_after) VALUES (2, 1, "
                       "'2001-01-01 00:00:00')"));
    Exec(QStringLiteral("INSERT INTO item_campaigns (item, campaign) VALUES (4, 1)"));
  }
};

// Where several filters are given, one takes precedence: folder=1 with artist=Act finds item 1,
// whose artist is Band. An empty attribute is passed over, so storage=2 applies. The id parameter
// narrows what another filter found, so folder=1 with id=2 leaves nothing. In a list of IDs, an
// entry that is not a number is ignored.
TEST_P(ItemFilters, EachFilterInItsOrder) {
  // Column searches match from the start of the text and ignore case: "love" in Title finds 1, 2
  // and 4, and "other love" needs FullText. For "love 3:30" with Title, Duration and Advanced, the
  // first term gives 1, 2 and 4, the second only 1 with its 210.4 seconds, and the intersection is
  // 1.
  struct Case {
    QStringList parameters;
    QStringList ids;
  } cases[] = {
      {{"folder=1", "artist=Act"}, {"1"}},
      {{"folder=unsorted"}, {"2", "4"}},
      {{"artist="}, {"2"}},
      {{"artist=Band"}, {"1", "4"}},
      {{"attribute=Genre", "value=Pop"}, {"1"}},
      {{"attribute=Genre", "prefix=Po"}, {"1", "2"}},
      {{"attribute=Genre"}, {"1", "2"}},
      {{"attribute=", "storage=2"}, {"2"}},
      {{"externalid=E1"}, {"1"}},
      {{"type=Music"}, {"1", "4"}},
      {{"type=Nonsense"}, {"2"}},
      {{"class=Break"}, {"3"}},
      {{"withcampaign=all"}, {"2", "4"}},
      {{"withcampaign=current"}, {"4"}},
      {{"ids=4,x,1"}, {"1", "4"}},
      {{}, {"1", "2", "3", "4"}},
      {{"folder=1", "id=1"}, {"1"}},
      {{"folder=1", "id=2"}, {}},
      // Searches: terms intersect, the fields of a term are alternatives.
      {{"search=love 3:30", "fields=Title,Duration,Advanced"}, {"1"}},
      {{"search=>=240", "fields=Duration"}, {"2", "3"}},
      {{"search=<211", "fields=Duration"}, {"1"}},
      {{"search=0", "fields=Duration"}, {}},
      {{"search=love", "fields=ID"}, {}},
      {{"search=4", "fields=ID"}, {"4"}},
      {{"search=love", "fields=Title"}, {"1", "2", "4"}},
      {{"search=love", "fields=Title,FullText"}, {"1", "2", "3", "4"}},
      {{"search=Pol", "fields=AllAttributes"}, {"2"}},
      {{"search=band love", "fields=Artist,Title,Advanced"}, {"1", "4"}},
      {{"search=love 3:30"}, {"1", "4"}},
      {{"search=love 3:30", "fields=Title,Comment,Duration,Advanced"}, {"1"}},
      {{"search=love 3:30", "fields=Title,Comment,Duration,Advanced,FullText"}, {"1", "4"}},
  };
  // The list comes in order of artist and title, while the expected IDs are written in ascending
  // order, so only the set is compared here.
  for (const Case& c : cases)
    EXPECT_EQ(Sorted(ListIDs(c.parameters)), c.ids)
        << c.parameters.join(QStringLiteral(" & ")).toStdString();
  // Checked once after all cases, so a table left behind by any of the requests would show.
  EXPECT_EQ(TempTables(), 0);
}

// Here id stands alone, with no other filter whose result it could narrow. Outside MySQL the
// request has to fail.
TEST_P(ItemFilters, ANarrowedListNeedsATableOfItsOwn) {
  if (dialect == kDialectMySQL) {
    // MySQL lists from a copy of the table, which the filter may narrow.
    EXPECT_EQ(ListIDs({"id=3"}), QStringList({"3"}));
  } else {
    EXPECT_NE(Failure({"GET", "/items", {}, {"id=3"}}), QString());
  }
  // Proves that narrowing the list did not remove rows from the items table itself, on either
  // path.
  EXPECT_EQ(Count(QStringLiteral("items")), 4);
  EXPECT_EQ(Failure({"GET", "/items", {}, {"folder=x"}}),
            QStringLiteral("EConvertError: 'x' is not a valid integer value"));
  // The failed requests count as well: an error on the way must not leave a temporary table in the
  // session.
  EXPECT_EQ(TempTables(), 0);
}

TEST_P(ItemStore, AStorageFileIsFoundAsItsDocument) {
  const int64_t id =
      InsertRow({"xmltype", "title", "storage", "filename"}, {"File", "a", "2", "Pop\\a.mp3"});
  // A storage path identifies at most one item, so the answer is the item's document itself
  // instead of an array. The stored backslash matches the slash in the request.
  auto answer = Send({"GET", "/items", {}, {"filename=/storages/2/files/Pop/a.mp3"}})->AsObject();
  EXPECT_EQ(answer->FindString(QStringLiteral("DatabaseID"), {}), QString::number(id));
  // The same path in storage 1 is a valid question without a result and gives null. A name outside
  // the storages, as below, is an error.
  EXPECT_EQ(SendJSON({"GET", "/items", {}, {"filename=/storages/1/files/Pop/a.mp3"}}),
            Json("null"));
  EXPECT_EQ(Failure({"GET", "/items", {}, {"filename=/x"}}),
            QStringLiteral("Exception: Invalid filename: /x"));
}

TEST_P(ItemStore, AStorageFileIsMatchedWithoutRegardToCaseAndItsNameTakenLiterally) {
  // Names as other systems' lists give them: another letter case, the LIKE pattern characters and
  // the escape character, a quote, backslashes as stored by Windows clients.
  struct Row {
    // The name exactly as it is put into the filename column. The ID is filled in after the
    // insert, so the cases can refer to rows by name.
    const char* Stored;
    int64_t ID = 0;
  };
  std::vector<Row> rows = {{"Pop/A Song.mp3"}, {"Pop/100%.mp3"}, {"Pop/100 percent.mp3"},
                           {"Pop/a_b.mp3"},    {"Pop/axb.mp3"},  {"Pop/It's.mp3"},
                           {"Pop/x!y.mp3"},    {"Rock\\Live.mp3"}};
  for (Row& row : rows)
    row.ID = InsertRow({"xmltype", "title", "storage", "filename"},
                       {"File", "t", "2", QString::fromLatin1(row.Stored)});
  // Gives the ID of a row by its stored name, compared exactly. An unknown name gives an empty
  // string, which the cases read as "no item found", so a misspelled name would change what a case
  // expects.
  const auto idOf = [&](const char* stored) {
    for (const Row& row : rows)
      if (QLatin1String(row.Stored) == QLatin1String(stored)) return QString::number(row.ID);
    return QString();
  };
  // Each miss would be a hit if the name reached LIKE as a pattern: "1%.mp3" would find
  // "100%.mp3", "a%b.mp3" would find "axb.mp3", and "_ Song.mp3" would find "A Song.mp3".
  // "x!!y.mp3" would find "x!y.mp3" if the escape character were not escaped itself. "A_B.mp3"
  // must find "a_b.mp3" and not "axb.mp3".
  const struct {
    const char* Asked;
    QString Found;  // the item's ID, empty for none
  } cases[] = {
      {"Pop/a song.MP3", idOf("Pop/A Song.mp3")},
      {"Pop/100%.mp3", idOf("Pop/100%.mp3")},
      {"Pop/100%", {}},
      {"Pop/1%.mp3", {}},
      {"Pop/A_B.mp3", idOf("Pop/a_b.mp3")},
      {"Pop/aXb.mp3", idOf("Pop/axb.mp3")},
      {"Pop/a%b.mp3", {}},
      {"Pop/it's.MP3", idOf("Pop/It's.mp3")},
      {"Pop/X!Y.mp3", idOf("Pop/x!y.mp3")},
      {"Pop/x!!y.mp3", {}},
      {"rock/live.mp3", idOf("Rock\\Live.mp3")},
      {"Pop/%", {}},
      {"Pop/_ Song.mp3", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Asked);
    auto answer = Send({"GET", "/items", {}, {QStringLiteral("filename=/storages/2/files/") + QString::fromLatin1(c.Asked)}});
    // A miss is answered with JSON null and not an object, so it is compared as text before any
    // field is read.
    if (c.Found.isEmpty()) {
      EXPECT_EQ(answer->AsJSon(false, true), Json("null"));
    } else {
      EXPECT_EQ(answer->AsObject()->FindString(QStringLiteral("DatabaseID"), {}), c.Found);
    }
  }
  // Another storage holds none of them.
  EXPECT_EQ(SendJSON({"GET", "/items", {}, {"filename=/storages/1/files/Pop/A Song.mp3"}}), Json("null"));
}

TEST_P(ItemStore, ASingleFileMadeWithoutTheFileNameIndexGetsItWhenOpened) {
  if (dialect != kDialectSQLite) return;  // the other dialects have no such index
  const QString index = QStringLiteral("SELECT name FROM sqlite_master WHERE name='items_storagefilename_nocase'");
  EXPECT_EQ(Column(index).size(), 1);
  // The backend made in SetUp has already created the index. It is released first, so that
  // dropping the index leaves a database as one without it would be found at the next opening.
  backend.reset();
  Exec(QStringLiteral("DROP INDEX items_storagefilename_nocase"));
  ASSERT_TRUE(Column(index).isEmpty());
  // Building a backend on the existing database is what has to add the index; no request is sent
  // in between.
  backend = NewBackend(connection, instance);
  EXPECT_EQ(Column(index).size(), 1);
  // Opening it again leaves it as it is.
  backend = NewBackend(connection, instance);
  EXPECT_EQ(Column(index).size(), 1);
}

TEST_P(ItemStore, LocationsThatNoItemRowCanHoldAreRefused) {
  // Two kinds of refusal: "dbserver:" and "ram:" are location types that items cannot have, while
  // "/home/a.mp3" is of an acceptable type but lies in no storage, which gives the other message.
  EXPECT_EQ(Failure({"POST", "/items",
                     Upload(File(QStringLiteral("dbserver:/a.mp3"), QStringLiteral("a")))}),
            QStringLiteral("Exception: Invalid location type"));
  EXPECT_EQ(Failure({"POST", "/items", Upload(File(QStringLiteral("ram:a"), QStringLiteral("a")))}),
            QStringLiteral("Exception: Invalid location type"));
  EXPECT_EQ(
      Failure({"POST", "/items", Upload(File(QStringLiteral("/home/a.mp3"), QStringLiteral("a")))}),
      QStringLiteral("Exception: Invalid filename: /home/a.mp3"));
  // The refused uploads must leave nothing behind. It also makes the three rows listed below the
  // only ones.
  EXPECT_EQ(Count(QStringLiteral("items")), 0);
  // A web address is accepted for a file. It has no storage to be split into, so storage stays
  // NULL and the whole address goes into filename, the column that a stream's URL uses too.
  Post(File(QStringLiteral("http://example.org/a.mp3"), QStringLiteral("a")));
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(Make("Stream", QStringLiteral("s")));
  stream->SetURL(QStringLiteral("http://example.org/live"));
  Post(stream);
  Post(Make("Dummy", QStringLiteral("d")));
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT storage, filename FROM items ORDER BY idx")),
      QStringList({"NULL|http://example.org/a.mp3", "NULL|http://example.org/live", "NULL|NULL"}));
  EXPECT_EQ(Failure({"POST", "/items", Upload(Make("Dummy")), {}, "1", ulDJ}),
            QStringLiteral("403 You must be Manager to perform this operation"));
  // An empty body is reported as a missing document and does not create an empty item.
  EXPECT_EQ(Failure({"POST", "/items", {}}), QStringLiteral("Exception: Missing upload document"));
}

TEST_P(ItemStore, RewritesReplaceDetailsKeepSideTablesAndNeedTheItem) {
  auto file = File(QStringLiteral("/storages/1/files/a.mp3"), QStringLiteral("a"));
  file->GetAttributes()->Add(QStringLiteral("Genre=Pop"));
  file->SetIconFilename(QStringLiteral("a.png"));
  file->SetCuePosition(ptFadeOut, 20);
  const int64_t a = Post(file);
  const int64_t b = Post(File(QStringLiteral("/storages/1/files/b.mp3"), QStringLiteral("b")));
  // Folders, restrictions and campaigns are written by requests of their own and are not part of
  // the uploaded item, so rewriting the item has to leave them alone.
  Send({"PUT", QStringLiteral("/items/%1/folders").arg(a), R"(["1"])"});
  Send({"PUT",
        QStringLiteral("/items/%1/restrictions").arg(a),
        R"({"NotAfter":"2030-01-01T00:00:00"})",
        {},
        "1"});
  Send({"PUT", QStringLiteral("/items/%1/campaigns").arg(a), R"([{"Description":"c"}])"});

  // Starts from the stored item, so the upload carries its ID and everything not changed here.
  // Attributes, icon and marker are each replaced or removed to show that old detail rows do not
  // survive.
  auto changed = Get(a);
  changed->GetAttributes()->Clear();
  changed->GetAttributes()->Add(QStringLiteral("Mood=Calm"));
  changed->SetIconFilename({});
  // A marker set to 0 is a removal here: its row disappears instead of staying with the value 0.
  changed->SetCuePosition(ptFadeOut, 0);
  changed->SetTitle(QStringLiteral("a2"));
  EXPECT_EQ(SendJSON({"PUT", QStringLiteral("/items/%1").arg(a), Upload(changed)}), Json("null"));
  EXPECT_EQ(Rows(QStringLiteral("SELECT name, value FROM item_attributes")),
            QStringList({"Mood|Calm"}));
  EXPECT_EQ(Count(QStringLiteral("item_icons")), 0);
  EXPECT_EQ(Count(QStringLiteral("item_cuemarkers")), 0);
  EXPECT_EQ(Count(QStringLiteral("item_folders")), 1);
  EXPECT_EQ(Count(QStringLiteral("item_restrictions")), 1);
  EXPECT_EQ(Count(QStringLiteral("item_campaigns")), 1);

  // A missing item: 404, and no detail row is written for it.
  EXPECT_EQ(Failure({"PUT", "/items/99", Upload(changed)}),
            QStringLiteral("404 The requested resource was not found."));
  EXPECT_EQ(
      Failure(
          {"PUT", QStringLiteral("/items/%1").arg(a), Upload(changed), {}, "1", ulFolderManager}),
      QStringLiteral("403 You must be Manager to perform this operation"));

  // The batch: every element by its ID, all or none.
  auto first = Get(a), second = Get(b);
  first->SetTitle(QStringLiteral("a3"));
  second->SetTitle(QStringLiteral("b3"));
  // An array sent to the same path as a new item rewrites existing ones: each element finds its
  // row by the ID in its document. The answer is null, since no new ID arises.
  EXPECT_EQ(
      SendJSON({"POST", "/items", QStringLiteral("[%1,%2]").arg(Upload(first), Upload(second))}),
      Json("null"));
  EXPECT_EQ(Column(QStringLiteral("SELECT title FROM items ORDER BY idx")),
            QStringList({"a3", "b3"}));
  // This element is valid and stands first in both failing batches, so its new title may already
  // be written when the second element fails. The title must still be "a3" afterwards, which only
  // holds if the whole batch is undone.
  first->SetTitle(QStringLiteral("a4"));
  auto noID = Make("Dummy", QStringLiteral("x"));
  EXPECT_EQ(Failure({"POST", "/items", QStringLiteral("[%1,%2]").arg(Upload(first), Upload(noID))}),
            QStringLiteral("EConvertError: '' is not a valid integer value"));
  auto missing = Make("Dummy", QStringLiteral("x"));
  missing->SetDatabaseID(QStringLiteral("99"));
  // Gives the missing item a detail, so that a row written for it before the failure would be seen
  // in item_attributes.
  missing->GetAttributes()->Add(QStringLiteral("Genre=Pop"));
  EXPECT_EQ(
      Failure({"POST", "/items", QStringLiteral("[%1,%2]").arg(Upload(first), Upload(missing))}),
      QStringLiteral("404 The requested resource was not found."));
  EXPECT_EQ(Column(QStringLiteral("SELECT title FROM items ORDER BY idx")),
            QStringList({"a3", "b3"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, name, value FROM item_attributes")),
            QStringList({QString::number(a) + QStringLiteral("|Mood|Calm")}));
}

TEST_P(ItemStore, DeletingAnItemClearsEveryReferenceAndAnswersItsDocument) {
  // The item that stays. It refers to the deleted one in two ways, as a campaign reminder and as
  // container content, so both directions of reference are tested.
  const int64_t keep = Post(Make("Dummy", QStringLiteral("keep")));
  auto doomed = File(QStringLiteral("/storages/1/files/a.mp3"), QStringLiteral("gone"));
  doomed->GetAttributes()->Add(QStringLiteral("Genre=Pop"));
  doomed->SetIconFilename(QStringLiteral("a.png"));
  doomed->SetCuePosition(ptFadeOut, 20);
  const int64_t id = Post(doomed);
  const QString path = QStringLiteral("/items/%1").arg(id);
  Send({"PUT", path + QStringLiteral("/folders"), R"(["1"])"});
  Send({"PUT", path + QStringLiteral("/restrictions"), R"({"Hours":"1"})", {}, "1"});
  // One station, one region and one entry put a row into each of the campaign's own detail tables,
  // so the zero counts below mean something for them.
  Send({"PUT", path + QStringLiteral("/campaigns"),
        R"([{"Stations":["1"],"Regions":[1],"Entries":[{"Hour":3}]}])"});
  // A reminder is a reference from another item's campaign. Deleting its target must clear the
  // column and keep the campaign.
  Send({"PUT", QStringLiteral("/items/%1/campaigns").arg(keep),
        QStringLiteral(R"([{"Reminder":"%1"}])").arg(id)});
  Exec(QStringLiteral("INSERT INTO item_containercontent (item, pos, subitem) VALUES (%1, 0, %2)")
           .arg(keep)
           .arg(id));
  Exec(QStringLiteral("INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (1, 0, "
                      "'2026-05-17 08:00:00', 0, %1)")
           .arg(id));
  Exec(QStringLiteral("INSERT INTO playlistlog (station, item, starttime) VALUES (1, %1, "
                      "'2026-05-17 08:00:00')")
           .arg(id));

  // Folder rights are not enough to delete. The refused request must have no effect, as the next
  // one still finds the item.
  EXPECT_EQ(Failure({"DELETE", path, {}, {}, "1", ulFolderManager}),
            QStringLiteral("403 You must be Manager to perform this operation"));
  // The document has to be read before the row is deleted, as it is the answer to the request.
  auto answer = Send({"DELETE", path, {}})->AsObject();
  EXPECT_EQ(answer->FindString(QStringLiteral("Title"), {}), QStringLiteral("gone"));
  // The counts cover whole tables. That works because the remaining item has no rows there except
  // its container content, which pointed to the deleted item and goes with it.
  for (const char* table :
       {"item_folders", "item_attributes", "item_cuemarkers", "item_restrictions",
        "item_campaign_entries", "item_campaign_stations", "item_campaign_regions",
        "item_containercontent", "item_icons", "playlist", "playlistlog"})
    EXPECT_EQ(Count(QString::fromLatin1(table)), 0) << table;
  // Only the remaining item's campaign is left, with its reminder NULL; the deleted item's own
  // campaign is gone.
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, reminder FROM item_campaigns")),
            QStringList({QString::number(keep) + QStringLiteral("|NULL")}));
  EXPECT_EQ(Column(QStringLiteral("SELECT title FROM items")), QStringList({"keep"}));
  EXPECT_EQ(Failure({"DELETE", path, {}}),
            QStringLiteral("404 The requested resource was not found."));
}

TEST_P(ItemStore, ContainerContentRoundTripsByPosition) {
  const int64_t library = Post(Make("Silence", QStringLiteral("Library")));
  auto container =
      std::dynamic_pointer_cast<IContainerPlaylistItem>(Make("Container", QStringLiteral("C")));
  // The library item is loaded twice, since the second copy is changed: one shared object would
  // give both entries the new title.
  auto reference = LoadItem(*backend, QString::number(library));
  auto customized = LoadItem(*backend, QString::number(library));
  customized->SetTitle(QStringLiteral("Custom"));
  customized->SetCustomized(true);
  auto list = container->GetPlaylist();
  list->Add(reference);
  list->Add(customized);
  // This entry was never stored, so it has no library ID and can only be kept in full.
  list->Add(Make("Silence", QStringLiteral("Plain")));
  const int64_t id = Post(container);
  // The three ways an entry is stored: a library reference has only the ID, a customized one has
  // the ID and its own XML, and a plain one has only XML. The CASE gives 1 where the XML is NULL.
  EXPECT_EQ(Rows(QStringLiteral("SELECT pos, subitem, CASE WHEN xmldata IS NULL THEN 1 ELSE 0 END "
                                "FROM item_containercontent ORDER BY pos")),
            QStringList({QStringLiteral("0|%1|1").arg(library),
                         QStringLiteral("1|%1|0").arg(library), "2|NULL|0"}));

  // The library entry follows the library; the customized one keeps its own form.
  auto renamed = Get(library);
  renamed->SetTitle(QStringLiteral("Renamed"));
  Send({"PUT", QStringLiteral("/items/%1").arg(library), Upload(renamed)});
  auto loaded = std::dynamic_pointer_cast<IContainerPlaylistItem>(Get(id));
  ASSERT_TRUE(loaded);
  auto entries = loaded->GetPlaylist();
  ASSERT_EQ(entries->GetCount(), 3);
  EXPECT_EQ(entries->GetItem(0)->GetTitle(), QStringLiteral("Renamed"));
  EXPECT_EQ(entries->GetItem(1)->GetTitle(), QStringLiteral("Custom"));
  EXPECT_TRUE(entries->GetItem(1)->GetCustomized());
  // A customized entry keeps its link to the library item although its content no longer follows
  // it.
  EXPECT_EQ(entries->GetItem(1)->GetDatabaseID(), QString::number(library));
  EXPECT_EQ(entries->GetItem(2)->GetTitle(), QStringLiteral("Plain"));
  EXPECT_TRUE(entries->GetItem(2)->GetDatabaseID().isEmpty());

  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
      Make("RegionContainer", QStringLiteral("R")));
  regions->SetFiller(Make("Silence", QStringLiteral("Fill")));
  regions->GetContent(2)->Add(Make("Silence", QStringLiteral("Two")));
  const int64_t regionID = Post(regions);
  // The filler and the regions share one table and are told apart by position: the filler is at 0
  // and the first entry of region 2 at 2000000.
  EXPECT_EQ(
      Column(QStringLiteral("SELECT pos FROM item_containercontent WHERE item=%1 ORDER BY pos")
                 .arg(regionID)),
      QStringList({"0", "2000000"}));
  auto back = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(Get(regionID));
  // Checks the cast and the filler together, as the following lines use both without asking again.
  ASSERT_TRUE(back && back->GetFiller());
  EXPECT_EQ(back->GetFiller()->GetTitle(), QStringLiteral("Fill"));
  ASSERT_EQ(back->GetContent(2)->GetCount(), 1);
  EXPECT_EQ(back->GetContent(2)->GetItem(0)->GetTitle(), QStringLiteral("Two"));
  // Nothing was added to region 1, so its entries must not be taken from the filler or from region
  // 2.
  EXPECT_FALSE(back->HasContent(1));
}

INSTANTIATE_TEST_SUITE_P(Dialects, ItemStore, ::testing::ValuesIn(kTestDialects), DialectCaseName);
// A derived fixture is a suite of its own for GoogleTest. Without this line the filter tests would
// not run, and the tests of ItemStore are not repeated by it.
INSTANTIATE_TEST_SUITE_P(Dialects, ItemFilters, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
