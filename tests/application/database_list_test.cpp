/*
 * Runs TDatabaseList against a fake database kind that never opens a real connection. The fixture
 * registers the fake with the instance's factory, so configuration entries that name its type
 * become TTestDatabase members when a list is given its configuration. The tests then drive the
 * list and read the members' public counters, or compare the error lines captured by the fixture.
 * They cover reading the configuration, connecting all databases, duplicate identifiers, and the
 * cached lookup, which has to answer while another thread holds the list for an update.
 */
#include "application/database_list.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app_test_support.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "framework/class_attributes.h"
#include "framework/core_test_support.h"
#include "framework/translate.h"

namespace velora {
namespace {

// A database kind for the tests: it "connects" at once, or fails with the text it is given.
class TTestDatabase final : public TConfigObject, public virtual IDatabase {
public:
  // Sets the kind of change message this object announces to the one for databases. The test that
  // renames a member depends on such an announcement reaching the list.
  explicit TTestDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {
    fChangeMessage = kDatabaseChangeMessage;
  }
  // Called in the most derived destructor, while the fields here still exist and virtual calls
  // such as DoActivate still reach this class. In a base destructor both would already be gone.
  ~TTestDatabase() override { StopBeforeDestruction(); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestDatabase>(
        {ClassIDAttribute("TestDatabase"), ClassDescriptionAttribute("Test database")});
    return info;
  }
  // Binds the configuration keys to the fields. "Enabled", which one test sets to off, is not in
  // this table, so it has to come from the parent class's table, passed as the first argument.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestDatabase>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TTestDatabase>& f) {
          f.String(QStringLiteral("UniqueID"), &TTestDatabase::fUniqueID);
          f.String(QStringLiteral("Name"), &TTestDatabase::fName);
          f.String(QStringLiteral("FailConnect"), &TTestDatabase::fFailConnect);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }

  QString GetUniqueID() override { return GetLocked(fUniqueID); }
  void SetUniqueID(const QString& value) { SetLocked(fUniqueID, value); }
  QString GetCaption() override { return GetLocked(fName); }
  // The order of the steps decides what the counters mean. An active or disabled database leaves
  // before syncConnects is raised, so that counter holds real attempts, including the ones that
  // fail. A failure throws before connected and SetActive, so the object stays inactive and the
  // caller may still activate it the ordinary way.
  void SetActiveSync() override {
    TUpdateScope update(*this);
    if (GetActive()) return;
    if (!GetEnabled()) throw EMessage(Tr("Cannot connect to database because connection is disabled."));
    ++syncConnects;
    if (!fFailConnect.isEmpty()) throw EMessage(fFailConnect);
    connected = true;
    SetActive(true);
  }

  int syncConnects = 0, backgroundStarts = 0;
  // Becomes true only through a successful SetActiveSync; DoActivate leaves it alone. That is how
  // a test tells a finished connection from a background start.
  bool connected = false;

protected:
  void DoActivate() override { ++backgroundStarts; }

private:
  QString fUniqueID, fName, fFailConnect;
};

using test::ConfigEntries;

class DatabaseListTest : public ::testing::Test {
protected:
  // Has to run before a list gets its configuration, because the "Type" of an entry is looked up
  // among the registered classes.
  void SetUp() override {
    env_.instance->Factory().RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TTestDatabase>(), 0);
  }
  Ref<TDatabaseList> NewList(std::initializer_list<QStringList> entries) {
    auto list = CreateObject<TDatabaseList>(env_.instance);
    list->SetConfig(ConfigEntries(entries));
    return list;
  }
  // A dynamic_cast is required because IDatabase is a virtual base, from which static_cast cannot
  // go down. A member of another kind throws std::bad_cast. The returned reference keeps nothing
  // alive, so the member must stay in the list or be held by a Ref.
  static TTestDatabase& Member(IDatabaseList& list, int index) {
    return dynamic_cast<TTestDatabase&>(*list.GetItem(index));
  }
  // Gives the caption, which comes from "Name", not the unique ID. Members that share an ID can
  // therefore be told apart, and a failed lookup reads "(none)".
  static QString IDOf(const Ref<IDatabase>& database) { return database ? database->GetCaption() : "(none)"; }

  test::TAppTestEnvironment env_;
  test::TErrorCapture errors_;
};

TEST_F(DatabaseListTest, ConfiguredDatabasesAreListedFromTheDatabaseCategory) {
  IConfiguration& config = env_.instance->Configuration();
  config.WriteString(ccDatabase, "Database0", "Type", "TestDatabase");
  config.WriteString(ccDatabase, "Database0", "UniqueID", "music");
  config.WriteString(ccDatabase, "Database0", "Name", "Music");
  config.WriteString(ccDatabase, "Database1", "Type", "TestDatabase");
  config.WriteString(ccDatabase, "Database1", "UniqueID", "ads");
  config.WriteString(ccDatabase, "Database1", "Name", "Advertising");
  auto list = CreateObject<TDatabaseList>(env_.instance);
  EXPECT_EQ(list->GetSectionPrefix(), "Database");
  // The prefix "Database" selects the sections Database0 and Database1, and each becomes one
  // member, in that order.
  list->SetConfig(config.ReadMultiSectionValues(ccDatabase, list->GetSectionPrefix()));
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(IDOf(list->GetItem(0)), "Music");
  EXPECT_EQ(IDOf(list->GetItem(1)), "Advertising");
  EXPECT_EQ(IDOf(list->FindByUniqueID("ads")), "Advertising");
  EXPECT_EQ(list->FindByUniqueID("ADS"), nullptr);  // exact case
  EXPECT_EQ(list->FindByUniqueID("news"), nullptr);
  EXPECT_TRUE(list->GetXML(false).contains("<Databases")) << list->GetXML(false).toStdString();
  EXPECT_TRUE(errors_.Lines().isEmpty()) << errors_.Lines().join("\n").toStdString();
}

// Each of the four members shows one outcome: connected, disabled, failed, and connected after the
// failure. The position of "news" behind "remote" matters, since it shows that the exception of
// one member does not end the loop.
TEST_F(DatabaseListTest, ConnectAllConnectsEnabledDatabasesAndKeepsFailedOnesTrying) {
  auto list = NewList({{"Type=TestDatabase", "UniqueID=music", "Name=Music"},
                       {"Type=TestDatabase", "UniqueID=off", "Name=Switched off", "Enabled=off"},
                       {"Type=TestDatabase", "UniqueID=remote", "Name=Remote",
                        "FailConnect=no route to db.example;password=hunter2"},
                       {"Type=TestDatabase", "UniqueID=news", "Name=News"}});
  list->ConnectAllSync();
  TTestDatabase &music = Member(*list, 0), &off = Member(*list, 1), &remote = Member(*list, 2),
                &news = Member(*list, 3);
  EXPECT_TRUE(music.connected);
  EXPECT_TRUE(news.connected);  // after the failure, the rest are still connected
  // The counter alone would also be 0 if SetActiveSync had been called, since the check for a
  // disabled database throws first. The exact list of error lines at the end shows that no such
  // failure was reported.
  EXPECT_EQ(off.syncConnects, 0);
  EXPECT_EQ(off.backgroundStarts, 0);  // a disabled database is not started with the list either
  EXPECT_FALSE(remote.connected);
  EXPECT_TRUE(remote.GetActive());  // set active the ordinary way: it goes on trying
  EXPECT_EQ(remote.backgroundStarts, 1);
  EXPECT_EQ(music.syncConnects, 1);
  EXPECT_EQ(music.backgroundStarts, 1);  // activating the list touches no member again
  EXPECT_TRUE(list->GetActive());
  // Exactly one line is expected, with the member's caption in it. The failure text carries a
  // password, and its value must be masked before the text is logged.
  EXPECT_EQ(errors_.Lines(), QStringList({"Error connecting to database Remote: no route to db.example;password=***"}));
}

TEST_F(DatabaseListTest, DuplicateUniqueIDsAreReportedAtEveryChangeAndTheFirstIsFound) {
  const QString warning = "There are two or more databases with the same database ID (%1) registered in the "
                          "configuration. This will lead to unexpected behaviour.";
  // "music" and "Music" count as duplicates, so the check ignores letter case. The warning carries
  // the spelling of the later one.
  auto list = NewList({{"Type=TestDatabase", "UniqueID=music", "Name=First"},
                       {"Type=TestDatabase", "UniqueID=news", "Name=News"},
                       {"Type=TestDatabase", "UniqueID=Music", "Name=Second"}});
  // Members' own change messages also count as changes of the list and arrive later, so only the
  // lower bounds of the count are certain.
  const QStringList once = errors_.Lines();
  ASSERT_GE(once.size(), 1);
  EXPECT_EQ(once.count(warning.arg("Music")), once.size()) << once.join("\n").toStdString();
  EXPECT_EQ(list->GetCount(), 3);
  // The lookup is exact where the duplicate check is not, so each spelling finds its own member.
  EXPECT_EQ(IDOf(list->FindByUniqueID("music")), "First");
  EXPECT_EQ(IDOf(list->FindByUniqueID("Music")), "Second");

  // Removes "news" and leaves both duplicates in place, so the check has to report them once more.
  list->Delete(1);  // any change checks again
  const QStringList again = errors_.Lines();
  EXPECT_GE(again.size(), once.size() + 1);
  EXPECT_EQ(again.count(warning.arg("Music")), again.size());
}

TEST_F(DatabaseListTest, CachedLookups) {
  auto list = NewList({{"Type=TestDatabase", "UniqueID=music", "Name=Music"},
                       {"Type=TestDatabase", "UniqueID=ads", "Name=Advertising"},
                       {"Type=TestDatabase", "UniqueID=music", "Name=Music copy"}});
  Ref<IDatabase> music = list->GetItem(0);
  struct Case {
    const char* id;
    bool useDefault;
    bool exceptFirst;
    const char* expected;
  };
  // An empty ID gives the first member when the default is allowed, or the next one when the first
  // is excluded. An ID that is given but unknown finds nothing, even with the default allowed. The
  // exclusion goes by object, not by ID: "music" without member 0 finds member 2, "Music copy".
  const Case cases[] = {
      {"", true, false, "Music"},          {"", true, true, "Advertising"},
      {"", false, false, "(none)"},        {"ads", false, false, "Advertising"},
      {"ADS", true, false, "(none)"},      {"nothing", true, false, "(none)"},
      {"music", false, true, "Music copy"}, {"music", true, false, "Music"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.useDefault ? " default" : "") + (c.exceptFirst ? " except" : ""));
    EXPECT_EQ(IDOf(list->FindByUniqueIDCached(c.id, c.useDefault, c.exceptFirst ? music : nullptr)), c.expected);
  }
}

TEST_F(DatabaseListTest, CachedLookupsNeverWaitForTheListAndSeeOldOrNewMembers) {
  auto list = NewList({{"Type=TestDatabase", "UniqueID=music", "Name=Music"},
                       {"Type=TestDatabase", "UniqueID=ads", "Name=Advertising"}});
  Ref<IDatabase> music = list->GetItem(0), ads = list->GetItem(1);
  // The members share the list's lock, so the worker only compares what it finds.
  auto lookUp = [&](const QString& id) {
    // The ID is copied into the worker because the QString made from the caller's literal is gone
    // once lookUp returns. A separate thread is needed, since the thread that began the update can
    // enter the list again and would never have to wait.
    return std::async(std::launch::async, [&list, id] { return list->FindByUniqueIDCached(id, false, nullptr); });
  };
  list->BeginUpdate();  // another thread holds the list (and its members) for a long change
  list->Delete(1);
  auto during = lookUp("ads");
  ASSERT_EQ(during.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the lookup waited for the list";
  // The Ref taken before the deletion keeps the removed member alive, so there is still an object
  // to compare with.
  EXPECT_EQ(during.get(), ads);  // the old membership until the change ends
  list->EndUpdate();
  EXPECT_EQ(lookUp("ads").get(), nullptr);
  EXPECT_EQ(lookUp("music").get(), music);
}

TEST_F(DatabaseListTest, AMemberThatChangesItsIDIsFoundUnderTheNewOne) {
  auto list = NewList({{"Type=TestDatabase", "UniqueID=music", "Name=Music"}});
  Member(*list, 0).SetUniqueID("library");
  // The member's change reaches the list through its queue.
  EXPECT_TRUE(test::PumpUntil([&] { return list->FindByUniqueIDCached("library", false, nullptr) != nullptr; }));
  // Needs no further waiting: once the new ID can be found, the old one must be gone from the same
  // cached state.
  EXPECT_EQ(list->FindByUniqueIDCached("music", false, nullptr), nullptr);
}

}  // namespace
}  // namespace velora
