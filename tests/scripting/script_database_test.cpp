// The script database in a playout instance: a script file's procedures answer the database's
// requests; the items it hands out name the database; a script that fails to compile keeps it
// disconnected until a later round of the connect thread finds it mended; a new file name connects
// again; the time limit ends an endless request; a lock a request keeps is released; files outside
// the allowed folders never run.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <QTemporaryDir>

#include "application/factory.h"
#include "model/playlist.h"
#include "scripting/script_database.h"
#include "scripting/script_folders.h"
#include "scripting_test_support.h"

namespace velora {
namespace {

using test::ScriptOutput;
using test::WriteText;

// What a browser's tree was given, one line per node.
class TRecordingTree : public virtual IDatabaseTree {
public:
  // The item in the last parameter is not recorded. The flag for expected children stands before
  // the duration here, while a script's FillDatabaseTree receives the duration first, so a script
  // that passes them on must swap them.
  uint32_t AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase, TDatabaseTreeNodeType iNodeType,
                   const QString& iCaption, bool iExpectChildren, double iDuration, const QString& iData,
                   const QString& iData2, int iSubType, const Ref<IPlaylistItem>&) override {
    // The nine fields keep a fixed order, because a test compares the line as a whole. A null
    // database is written as "-", and the flag as 0 or 1. Passing iData and iData2 in one arg call
    // keeps a percent sign in the first from being taken as the place for the second.
    lines << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                 .arg(iParent)
                 .arg(iDatabase ? iDatabase->GetUniqueID() : QStringLiteral("-"))
                 .arg(iNodeType)
                 .arg(iCaption)
                 .arg(iExpectChildren)
                 .arg(iDuration)
                 .arg(iData, iData2)
                 .arg(iSubType);
    // The number of lines so far serves as the new node's id, so the first node gets 1 and no two
    // nodes share an id.
    return uint32_t(lines.size());
  }
  // Nodes cannot be read back: this lookup and the next give empty answers whatever was added.
  TDatabaseNodeData GetDataOfNode(uint32_t) override { return {}; }
  QString GetCaptionOfNode(uint32_t) override { return {}; }
  QStringList lines;
};

// There is no SetUp on purpose of order: a test calls Start itself, which leaves room to write
// settings before the instance comes up, as the time limit test does.
struct TScriptDatabases : ::testing::Test {
  void Start() {
    start.Start(test::ScriptingClasses());
    test::RegisterPrint(start.env.instance);
    // The output is reached through a free function and not through the fixture, so it is emptied
    // here; the tests compare the whole text and would fail on anything left in it.
    ScriptOutput().clear();
  }
  QString Scripts() const { return start.Root() + QStringLiteral("Scripts/"); }
  // Returns without waiting for the connection. The file name is set before the database is made
  // active, so the first attempt already has a script to compile. Callers wait with Connected, or
  // with WaitForLog where the attempt should fail.
  Ref<scripting::TScriptDatabase> Connect(const QString& file) {
    auto database = CreateObject<scripting::TScriptDatabase>(start.env.instance);
    database->SetFilename(file);
    database->SetActive(true);
    return database;
  }
  // Connecting is the work of the connect thread, so the state is polled and not read once after
  // SetActive.
  static bool Connected(const Ref<scripting::TScriptDatabase>& database) {
    return test::PumpUntil([&] { return database->GetState() == TDatabaseState::dsConnected; });
  }
  QStringList Log() { return test::LogLines(start.env.instance); }
  // Counts the log lines that contain the text and is satisfied by count or more. A retry may add
  // further lines between two polls, so an exact number could be missed.
  bool WaitForLog(const QString& text, int count = 1) {
    return test::PumpUntil([&] { return Log().filter(text).size() >= count; });
  }
  Ref<IPlaylist> NewList() { return FactoryOf(start.env.instance).CreatePlaylist(); }
  // Turns the outcome of a request into text, so one comparison covers both the message and the
  // case that nothing was raised. An exception not derived from std::exception passes through to
  // the test.
  static std::string Raised(const std::function<void()>& request) {
    try {
      request();
    } catch (const std::exception& e) {
      return DatabaseErrorText(e).toStdString();
    }
    return "(nothing raised)";
  }

  test::TPlayoutStart start;
};

TEST_F(TScriptDatabases, AScriptWithConnectAndSearchItemsServesSearchesOnly) {
  Start();
  WriteText(Scripts() + QStringLiteral("search.vrs"),
            QStringLiteral("var prefix: string;\n"
                           "procedure Connect; begin Print('connect ' + prefix); end;\n"
                           "procedure SearchItems(text: string; list: IPlaylist);\nvar item: IPlaylistItem;\nbegin\n"
                           "  item := Factory.CreateFilePlaylistItem('/music/' + text + '.wav', []);\n"
                           "  item.SetTitle(prefix + text);\n  list.Add(item);\n"
                           "  list.Add(Factory.CreateFilePlaylistItem('/music/other.wav', []));\nend;\n"
                           "begin prefix := 'found '; end.\n"));
  auto database = Connect(QStringLiteral("search.vrs"));
  // The rest needs a connected database, so a failure stops the test here and shows the database's
  // own error message.
  ASSERT_TRUE(Connected(database)) << database->GetErrorMessage().toStdString();
  // The main block ran before "Connect".
  EXPECT_EQ(ScriptOutput(), "connect found \n");
  EXPECT_EQ(database->GetUniqueID(), QStringLiteral("script:search.vrs"));
  EXPECT_EQ(database->GetCaption(), QStringLiteral("Script (search.vrs)"));
  EXPECT_EQ(database->GetID(), QStringLiteral("Script"));

  Ref<IPlaylist> result = NewList();
  // This item is in the list before the search runs. It must come out untouched, which shows that
  // the database marks what the script added and not the whole list.
  result->Add(FactoryOf(start.env.instance).CreateFilePlaylistItem(QStringLiteral("/before.wav"), {}));
  Ref<IDatabaseSearchHandler> search = database->SearchItems(QStringLiteral("abc"), {}, result);
  ASSERT_TRUE(search);
  // The script has finished by the time SearchItems returns, so the handler is already inactive
  // and the list can be checked without waiting.
  EXPECT_FALSE(search->IsActive());
  // One item from before plus the two the script adds make 3. The title at index 1 is the prefix
  // set by the main block, "found ", followed by the search text "abc".
  ASSERT_EQ(result->GetCount(), 3);
  EXPECT_EQ(result->GetItem(1)->GetTitle(), QStringLiteral("found abc"));
  EXPECT_EQ(result->GetItem(0)->GetDatabase(), QString());
  // Indexes 1 and 2 are the script's items. The script sets no database on them, so the name found
  // here was filled in by the database after the procedure ran.
  for (int i : {1, 2}) {
    EXPECT_EQ(result->GetItem(i)->GetDatabase(), QStringLiteral("script:search.vrs"));
    EXPECT_TRUE(result->GetMetadata(i));
  }

  // The procedures it lacks: required ones raise, the others give their plain answers.
  EXPECT_EQ(Raised([&] { database->CreatePlaylistItem(QStringLiteral("7")); }),
            "Missing function or procedure: CreatePlaylistItem");
  EXPECT_EQ(Raised([&] { database->SavePlaylistItem(result->GetItem(1)); }),
            "Missing function or procedure: SavePlaylistItem");
  // Without their procedures these requests answer with an empty capability set, a null item and a
  // list of no items; GetPlaylist still returns a list that can be used. ExecuteSQL returns
  // without raising.
  EXPECT_EQ(database->GetCapabilities(), TDatabaseCapabilities{});
  EXPECT_EQ(database->ReverseLookup(QStringLiteral("/music/abc.wav")), nullptr);
  EXPECT_EQ(database->GetPlaylist(46000.5, 0)->GetCount(), 0);
  EXPECT_EQ(Raised([&] { database->ExecuteSQL(QStringLiteral("DELETE FROM x")); }), "(nothing raised)");
  auto tree = std::make_shared<TRecordingTree>();
  database->FillDatabaseTree(tree, 1, {});
  EXPECT_TRUE(tree->lines.isEmpty());
  database->SetActive(false);
  // An inactive database refuses the request before the script's SearchItems is reached, although
  // the procedure exists.
  EXPECT_EQ(Raised([&] { database->SearchItems(QStringLiteral("abc"), {}, NewList()); }), "Not connected.");
}

TEST_F(TScriptDatabases, EveryRequestReachesItsProcedureWithItsArguments) {
  Start();
  WriteText(Scripts() + QStringLiteral("full.vrs"),
            QStringLiteral(
                "procedure Disconnect; begin Print('disconnect'); end;\n"
                "procedure IsConnected; begin end;\n"
                "function ConnectionAlive: boolean; begin Result := True; end;\n"
                "function GetCapabilities: TDatabaseCapabilities; begin Result := [dcReverseLookup]; end;\n"
                "function CreatePlaylistItem(id: string): IPlaylistItem;\nbegin\n"
                "  if id = 'bad' then raise Exception.Create('no item ' + id);\n"
                "  Result := Factory.CreateFilePlaylistItem('/music/' + id + '.wav', []);\n"
                "  Result.SetDatabaseID(id);\nend;\n"
                "procedure SavePlaylistItem(item: IPlaylistItem); begin Print('save ' + item.GetDatabaseID); end;\n"
                "procedure GetPlaylist(list: IPlaylist; slot: TDateTime);\n"
                "var item: IPlaylistItem;\nbegin\n"
                "  item := Factory.CreateFilePlaylistItem('/music/hour.wav', []);\n"
                "  item.SetTitle(FloatToStr(slot));\n  list.Add(item);\nend;\n"
                "procedure ExecuteSQL(sql: string); begin Print('sql ' + sql); end;\n"
                "procedure FillDatabaseTree(tree: IDatabaseTree; parent: cardinal; db: IDatabase;\n"
                "  nodeType: TDatabaseTreeNodeType; caption: string; duration: TTimeValue; expectChildren: boolean;\n"
                "  data: string);\nbegin\n"
                "  tree.AddNode(parent, db, nodeType + 1, caption + '/child', not expectChildren, duration * 2,\n"
                "    data + '!', 'two', 3, nil);\nend;\n"
                "function ReverseLookup(name: string): IPlaylistItem;\nbegin\n"
                "  if name <> '/music/known.wav' then exit;\n"
                "  Result := Factory.CreateFilePlaylistItem(name, []);\nend;\n"));
  auto database = Connect(QStringLiteral("full.vrs"));
  // This script has no Connect procedure and no main block, yet it must reach the connected state:
  // Connect is optional.
  ASSERT_TRUE(Connected(database)) << database->GetErrorMessage().toStdString();
  const QString id = QStringLiteral("script:full.vrs");

  Ref<IPlaylistItem> item = database->CreatePlaylistItem(QStringLiteral("42"));
  ASSERT_TRUE(item);
  // The two ids come from different places: the database writes its own name into the item, while
  // the script sets the id "42" with SetDatabaseID.
  EXPECT_EQ(item->GetDatabase(), id);
  EXPECT_EQ(item->GetDatabaseID(), QStringLiteral("42"));
  // An exception raised inside the script reaches the caller, and its text is the script's message
  // alone.
  EXPECT_EQ(Raised([&] { database->CreatePlaylistItem(QStringLiteral("bad")); }), "no item bad");
  database->SavePlaylistItem(item);
  database->ExecuteSQL(QStringLiteral("SELECT 1"));
  // Compared before any other procedure prints, so this also shows that the two requests ran in
  // order and had finished when they returned.
  EXPECT_EQ(ScriptOutput(), "save 42\nsql SELECT 1\n");
  EXPECT_EQ(database->GetCapabilities(), TDatabaseCapabilities{TDatabaseCapability::dcReverseLookup});

  // The slot 46000.5 reaches the script as a TDateTime, and the script writes it into the title so
  // that it can be compared. The script's procedure has no parameter for the second argument, 2.
  Ref<IPlaylist> hour = database->GetPlaylist(46000.5, 2);
  ASSERT_EQ(hour->GetCount(), 1);
  EXPECT_EQ(hour->GetItem(0)->GetTitle(), QStringLiteral("46000.5"));
  EXPECT_EQ(hour->GetItem(0)->GetDatabase(), id);

  Ref<IPlaylistItem> known = database->ReverseLookup(QStringLiteral("/music/known.wav"));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->GetDatabase(), id);
  // For an unknown name the script exits before it sets Result, and the unset result arrives as
  // null.
  EXPECT_EQ(database->ReverseLookup(QStringLiteral("/music/unknown.wav")), nullptr);

  auto tree = std::make_shared<TRecordingTree>();
  TDatabaseNodeData parent;
  parent.NodeType = 4;
  parent.Caption = QStringLiteral("Jazz");
  parent.Duration = 1.5;
  parent.ExpectChildren = true;
  parent.Data = QStringLiteral("genre");
  database->FillDatabaseTree(tree, 9, parent);
  // Traced through the script: parent 9 is passed on, node type 4 + 1 gives 5, "Jazz" becomes
  // "Jazz/child", the flag true is turned round to 0, the duration 1.5 * 2 gives 3, and "genre"
  // gains a "!". The values "two" and 3 are constants in the script.
  EXPECT_EQ(tree->lines, QStringList{QStringLiteral("9 script:full.vrs 5 Jazz/child 0 3 genre! two 3")});

  ScriptOutput().clear();
  database->SetActive(false);
  // Checked without polling: Disconnect has run by the time SetActive(false) returns.
  EXPECT_EQ(ScriptOutput(), "disconnect\n");
}

TEST_F(TScriptDatabases, ACompileErrorKeepsItDisconnectedUntilARetryFindsTheFileMended) {
  Start();
  const QString file = WriteText(Scripts() + QStringLiteral("db.vrs"), QStringLiteral("procedure Connect; begin Print('one') end\n"));
  auto database = Connect(QStringLiteral("db.vrs"));
  const QString error = QStringLiteral("Error compiling database script db.vrs: [Error] ");
  ASSERT_TRUE(WaitForLog(error)) << Log().join(QLatin1Char('\n')).toStdString();
  // A failed compile does not end the attempt: the state stays at connecting, and the message
  // names the file and the position.
  EXPECT_EQ(database->GetState(), TDatabaseState::dsConnecting);
  EXPECT_TRUE(database->GetErrorMessage().contains(QStringLiteral("db.vrs(2:")));
  // The next round of the connect thread tries again. The clock is stepped a period at a time until
  // the round has come: a step taken after the thread logged but before it began to wait again
  // would pass unseen.
  const auto nextRound = [&](const std::function<bool()>& done) {
    // The condition is tested before the clock is stepped, so no further period passes once it
    // holds. Stepping the instance's clock replaces a real wait of a whole period.
    return test::PumpUntil([&] {
      if (done()) return true;
      start.env.Clock().Advance(std::chrono::milliseconds(kConnectThreadPeriodMs));
      return false;
    });
  };
  // A second error line proves that the thread tried the broken file again. The file is mended
  // after that, so the later success must come from yet another round.
  ASSERT_TRUE(nextRound([&] { return Log().filter(error).size() >= 2; }));
  WriteText(file, QStringLiteral("procedure Connect; begin Print('one'); end;\nprocedure Disconnect; begin Print('bye one'); end;\n"));
  ASSERT_TRUE(nextRound([&] { return database->GetState() == TDatabaseState::dsConnected; }));
  // A single "one" shows that the broken rounds ran nothing and that Connect ran once after the
  // mending.
  EXPECT_EQ(ScriptOutput(), "one\n");
  // Another file: the old script says goodbye and the new one connects.
  WriteText(Scripts() + QStringLiteral("other.vrs"), QStringLiteral("procedure Connect; begin Print('two'); end;\n"));
  // The database stays active and is given a new name. The expected text fixes the order: the old
  // script's Disconnect comes before the new script's Connect.
  database->SetFilename(QStringLiteral("other.vrs"));
  EXPECT_TRUE(test::PumpUntil([] { return ScriptOutput() == "one\nbye one\ntwo\n"; })) << ScriptOutput();
  // The text "two" is printed from within Connect, so the state may still be on its way to
  // connected and needs a wait of its own.
  EXPECT_TRUE(Connected(database));
  EXPECT_EQ(database->GetUniqueID(), QStringLiteral("script:other.vrs"));
}

TEST_F(TScriptDatabases, TheTimeLimitEndsAnEndlessRequestAndTheScriptServesTheNext) {
  // Written before Start, so the instance finds the value when it comes up. The database takes its
  // limit from the section for notification scripts, as the 200 ms in the error text below shows.
  start.env.WriteSetting(scripting::kScriptingCategory, scripting::kNotificationScriptsSection, QStringLiteral("TimeLimit"),
                         QStringLiteral("200"));
  Start();
  WriteText(Scripts() + QStringLiteral("slow.vrs"),
            QStringLiteral("procedure SearchItems(text: string; list: IPlaylist);\nbegin\n"
                           "  if text = 'loop' then while True do ;\n"
                           "  list.Add(Factory.CreateFilePlaylistItem('/x.wav', []));\nend;\n"));
  auto database = Connect(QStringLiteral("slow.vrs"));
  ASSERT_TRUE(Connected(database));
  EXPECT_EQ(Raised([&] { database->SearchItems(QStringLiteral("loop"), {}, NewList()); }),
            "Script time limit of 200 ms exceeded");
  Ref<IPlaylist> result = NewList();
  // The same database object serves this request without being connected again. The text "x" skips
  // the loop, so one item is added.
  database->SearchItems(QStringLiteral("x"), {}, result);
  EXPECT_EQ(result->GetCount(), 1);
}

// A lock a request takes and keeps is released when the request ends, and counted in the log.
TEST_F(TScriptDatabases, ALockARequestKeepsIsReleasedWhenItEnds) {
  Start();
  WriteText(Scripts() + QStringLiteral("locks.vrs"),
            QStringLiteral("procedure SearchItems(text: string; list: IPlaylist);\nbegin\n"
                           "  CurrentPlaybackControl.BeginUpdate;\n"
                           "  list.Add(Factory.CreateFilePlaylistItem('/x.wav', []));\nend;\n"));
  auto database = Connect(QStringLiteral("locks.vrs"));
  ASSERT_TRUE(Connected(database));
  Ref<IPlaylist> result = NewList();
  // The script calls BeginUpdate without a matching EndUpdate. The request still returns normally
  // and its item stays in the list; the leftover lock is reported in the log and not raised.
  database->SearchItems(QStringLiteral("x"), {}, result);
  EXPECT_EQ(result->GetCount(), 1);
  EXPECT_TRUE(WaitForLog(QStringLiteral("Script locks.vrs left 1 locks held"))) << Log().join('\n').toStdString();
  // Another thread can have the control at once.
  auto control = start.Control(0);
  bool free = false;
  // The attempt is made on a second thread because a lock that its holder may take again would let
  // this thread in even while it was still held.
  std::thread other([&] {
    // A timeout of 0 leaves no time to wait, so this succeeds if the control is free at that
    // moment. EndUpdate follows only when the lock was obtained.
    free = control->BeginUpdateWithTimeout(0);
    if (free) control->EndUpdate();
  });
  // Joining before the flag is read makes the other thread's write visible here and keeps the two
  // accesses from racing.
  other.join();
  EXPECT_TRUE(free);
}

TEST_F(TScriptDatabases, AFileOutsideTheAllowedFoldersNeverRuns) {
  Start();
  // The file exists and would compile, so its place is the one reason for refusing it. The folder
  // is removed when this object goes out of scope.
  QTemporaryDir elsewhere;
  const QString file = WriteText(elsewhere.filePath(QStringLiteral("outside.vrs")),
                                 QStringLiteral("procedure Connect; begin Print('ran'); end;\n"));
  auto database = Connect(file);
  ASSERT_TRUE(WaitForLog(QStringLiteral("is outside the allowed folders")));
  EXPECT_TRUE(WaitForLog(QStringLiteral("Error compiling database script ") + file));
  // Both log lines have arrived by now, so an attempt has been made and refused, and the state and
  // output are not checked too early.
  EXPECT_NE(database->GetState(), TDatabaseState::dsConnected);
  EXPECT_EQ(ScriptOutput(), "");
}

}  // namespace
}  // namespace velora
