// The scripting module in a playout instance rendered offline on the no-audio output: script runs
// through the module (the shared API comes with it), the folders scripts may run from, the remote
// command "RUNSCRIPT" on the module's thread, the run-script action, and the module's end stopping
// a script that never ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_services_double.h"
#include "application/placeholders.h"
#include "application/remote_controller.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "model/action.h"
#include "playout_instance_test_support.h"
#include "script/velora_script.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"
#include "scripting_test_support.h"

namespace velora {
namespace {

using test::ScriptOutput;
using test::WriteText;

// The instance is started in SetUp here, before any test body runs, so what a test writes to the
// configuration reaches a module that is already up.
struct TScriptingModuleTest : ::testing::Test {
  void SetUp() override {
    start.Start(test::ScriptingClasses());
    test::RegisterPrint(start.env.instance);
    // Asked for once the instance is running. It comes before any script is written, as the module
    // makes the "Scripts" folder they go into.
    module = GetModule<IScriptingModule>(start.env.instance, true);
    // The slash at the end lets Script and the tests append a file name directly.
    scripts = start.Root() + QStringLiteral("Scripts/");
    ScriptOutput().clear();
  }
  QString Script(const QString& name, const QString& text) { return WriteText(scripts + name, text); }
  Ref<IRemoteController> Remotes() {
    // The cast is to a reference, so an instance without these services throws std::bad_cast here
    // and does not yield a null pointer.
    return dynamic_cast<IInstanceServices&>(*start.env.instance).GetRemoteController();
  }
  QStringList Log() { return test::LogLines(start.env.instance); }

  test::TPlayoutStart start;
  // Declared after start, so it is destroyed first: the fixture lets go of the module before the
  // instance is taken down.
  Ref<IScriptingModule> module;
  QString scripts;
};

TEST_F(TScriptingModuleTest, RunsAScriptWithTheSharedApiOnThePlayoutInstance) {
  Script(QStringLiteral("build.vrs"),
         QStringLiteral("var list: IPlaylist;\nbegin\n  list := Factory.CreatePlaylist;\n"
                        "  Print(list.GetCount);\n  Print(PlaylistCount > 0);\n  Print(CurrentPlaybackControl.GetIndex);\n"
                        "  Print(Playlist(0).GetIndex);\n  Print(Playlist(0).GetPlayerCount > 0);\nend.\n"));
  // A bare name lies in the "Scripts" folder the module made.
  module->RunScript(QStringLiteral("build.vrs"), QString(), nullptr);
  // RunScript returns when the script has ended, so the output is complete. A new playlist counts
  // 0 items, comparisons print as TRUE, and both ways of reaching the first playback control
  // report index 0.
  EXPECT_EQ(ScriptOutput(), "0\nTRUE\n0\n0\nTRUE\n");
  // Errors pass to the caller with line and column.
  Script(QStringLiteral("fails.vrs"), QStringLiteral("var i: integer;\nbegin\n  i := 0;\n  Print(10 div i);\nend.\n"));
  try {
    module->RunScript(QStringLiteral("fails.vrs"), QString(), nullptr);
    // Reached only when RunScript returns normally; without it a script that wrongly succeeded
    // would pass the test.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Runtime error: (4,"))) << e.Message().toStdString();
  }
}

// The module gives its scripts the music database's units and routines too.
TEST_F(TScriptingModuleTest, ItsScriptsHaveTheMusicDatabaseInterface) {
  Script(QStringLiteral("db.vrs"), QStringLiteral("var c: IDBConnection;\nbegin\n  Print(Ord(ulManager));\n"
                                                  "  Print(AllDBGeneralPermissions);\n  c := DB(0);\nend.\n"));
  try {
    module->RunScript(QStringLiteral("db.vrs"), QString(), nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // Position (5,8) is the call DB(0) on the script's fifth line. The instance has no music
    // database at index 0, so this error shows that the routine was found, called and its
    // exception passed on.
    EXPECT_EQ(e.Message(), QStringLiteral("Runtime error: (5,8) List index out of bounds (0)"));
  }
  // The two Print calls come before the failing line, and their output is kept although the script
  // ended in an error.
  EXPECT_EQ(ScriptOutput(), "4\n3\n");
}

TEST_F(TScriptingModuleTest, OnlyFilesInTheAllowedFoldersRun) {
  QTemporaryDir outside;
  const QString away = WriteText(outside.path() + QStringLiteral("/away.vrs"), QStringLiteral("begin Print('away'); end.\n"));
  Script(QStringLiteral("home.vrs"), QStringLiteral("begin Print('home'); end.\n"));
  // By its name the link lies in "Scripts", while its target lies outside, so a check of the path
  // text alone would let it through.
  ASSERT_TRUE(QFile::link(away, scripts + QStringLiteral("link.vrs")));
  // This folder lies beside "Scripts" under the root. It is the target for the cases that climb
  // out with "..".
  ASSERT_TRUE(QDir().mkpath(start.Root() + QStringLiteral("other")));
  WriteText(start.Root() + QStringLiteral("other/up.vrs"), QStringLiteral("begin Print('up'); end.\n"));
  struct Case {
    QString name;
    bool runs;
  } cases[] = {
      {QStringLiteral("home.vrs"), true},
      {scripts + QStringLiteral("home.vrs"), true},
      {QStringLiteral("Scripts/home.vrs"), true},  // from the root folder
      {QStringLiteral("Scripts\\home.vrs"), true},
      {away, false},
      {QStringLiteral("link.vrs"), false},  // a link inside that leads outside
      {QStringLiteral("../other/up.vrs"), false},
      {start.Root() + QStringLiteral("Scripts/../other/up.vrs"), false},
      {QStringLiteral("missing.vrs"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    ScriptOutput().clear();
    // Asking and running must agree: a name for which IsScriptAllowed says no must also be refused
    // by RunScript.
    EXPECT_EQ(module->IsScriptAllowed(c.name), c.runs);
    bool refused = false;
    try {
      module->RunScript(c.name, QString(), nullptr);
    } catch (const scripting::EScriptOutsideFolders&) {
      // Set for this one exception type. Any other error falls to the empty handler and leaves the
      // flag false, so a refused case that failed for another reason is still caught below. That
      // holds for missing.vrs too, which must count as outside the folders.
      refused = true;
    } catch (const Exception&) {
    }
    EXPECT_EQ(refused, !c.runs);
    // Every script in the table that may run prints something, so empty output means that nothing
    // ran.
    EXPECT_EQ(ScriptOutput().empty(), !c.runs);
  }
  // Log lines come through the instance's queue.
  EXPECT_TRUE(test::PumpUntil([&] { return Log().contains(QStringLiteral("Script %1 is outside the allowed folders").arg(away)); }));
  // The operator allows the folder: it runs from then on, also after a new start (stored).
  module->AllowScriptFolder(away);
  ScriptOutput().clear();
  module->RunScript(away, QString(), nullptr);
  EXPECT_EQ(ScriptOutput(), "away\n");
  // AllowScriptFolder was given the path of the file, and what is stored is the folder that holds
  // it. The comparison uses the canonical path because a temporary folder may itself be reached
  // through a link.
  EXPECT_TRUE(scripting::AllowedScriptFolders(start.env.instance).contains(QFileInfo(outside.path()).canonicalFilePath()));
}

TEST_F(TScriptingModuleTest, TheFolderForScriptRunsHoldsBareNamesAndMayRun) {
  QTemporaryDir runs;
  WriteText(runs.path() + QStringLiteral("/there.vrs"), QStringLiteral("begin Print('there'); end.\n"));
  dynamic_cast<IInstanceServices&>(*start.env.instance)
      .GetConfig()
      ->WriteString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"), QStringLiteral("RunScript"), runs.path());
  // The folder was set after the module started, so the setting must be read when a script is run.
  // The bare name exists in that folder alone, and no call to AllowScriptFolder is needed.
  module->RunScript(QStringLiteral("there.vrs"), QString(), nullptr);
  EXPECT_EQ(ScriptOutput(), "there\n");
}

TEST_F(TScriptingModuleTest, RunScriptCommandsRunOneAfterTheOtherOnTheModulesThread) {
  // The sleep opens a gap of 300 ms in which "quick" would appear if the scripts ran side by side.
  Script(QStringLiteral("slow.vrs"), QStringLiteral("begin Print('slow begins'); Sleep(300); Print('slow ends'); end.\n"));
  Script(QStringLiteral("quick.vrs"), QStringLiteral("begin Print('quick'); end.\n"));
  Script(QStringLiteral("broken.vrs"), QStringLiteral("begin Print('never') end\n"));
  // The command takes a full path as well as a bare name; the next two use bare names.
  Remotes()->ExecuteCommand(QStringLiteral("RUNSCRIPT ") + scripts + QStringLiteral("slow.vrs"));
  Remotes()->ExecuteCommand(QStringLiteral("RUNSCRIPT quick.vrs"));
  Remotes()->ExecuteCommand(QStringLiteral("RUNSCRIPT broken.vrs"));
  // The broken script was sent last, so its error line means that the two before it have finished
  // and the output can be compared.
  ASSERT_TRUE(test::PumpUntil([&] {
    return Log().filter(QStringLiteral("Error running script broken.vrs: ")).size() == 1;
  }));
  EXPECT_EQ(ScriptOutput(), "slow begins\nslow ends\nquick\n");
  const QString error = Log().filter(QStringLiteral("Error running script broken.vrs: ")).first();
  EXPECT_TRUE(error.contains(QStringLiteral("[Error] broken.vrs(2:1)"))) << error.toStdString();
  // Outside the folders: refused with its own line, never run, and no second error line.
  QTemporaryDir outside;
  const QString away = WriteText(outside.path() + QStringLiteral("/away.vrs"), QStringLiteral("begin Print('away'); end.\n"));
  Remotes()->ExecuteCommand(QStringLiteral("RUNSCRIPT ") + away);
  ASSERT_TRUE(test::PumpUntil([&] { return Log().contains(QStringLiteral("Script %1 is outside the allowed folders").arg(away)); }));
  // Checked after the refusal has reached the log. The refusal has its own line, so the general
  // one for a failed run must not follow it.
  EXPECT_TRUE(Log().filter(QStringLiteral("Error running script ") + away).isEmpty());
  EXPECT_EQ(ScriptOutput(), "slow begins\nslow ends\nquick\n");
}

TEST_F(TScriptingModuleTest, TheRunScriptActionExpandsItsNameOnlyWithVariables) {
  const QString expanded = ExpandPlaceholders(QStringLiteral("year%Y.vrs"), start.env.instance, nullptr, 0,
                                              dynamic_cast<IInstanceServices&>(*start.env.instance).FakeNow(), QString());
  // If the placeholder stayed as it is, both names would mean the same file and the second Script
  // call would overwrite the first, leaving nothing to tell apart.
  ASSERT_NE(expanded, QStringLiteral("year%Y.vrs"));
  Script(QStringLiteral("year%Y.vrs"), QStringLiteral("begin Print('literal'); end.\n"));
  Script(expanded, QStringLiteral("begin Print('expanded'); end.\n"));
  Ref<IFactoryClass> cls;
  // The action is looked up through the factory by its class id, so this also shows that the
  // module registered it for the instance.
  for (const Ref<IFactoryClass>& c : FactoryOf(start.env.instance).GetClasses(QString::fromLatin1(IAction::IID)))
    if (c->GetClassID() == QStringLiteral("RunScript")) cls = c;
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->GetClassCategory(), QStringLiteral("Miscellaneous"));
  EXPECT_EQ(cls->GetClassDescription(), QStringLiteral("Run script"));
  auto action = Supports<IBaseStringAction>(cls->CreateInstance(start.env.instance));
  ASSERT_TRUE(action);
  action->SetData(QStringLiteral("year%Y.vrs"));
  // No option is set yet, so the name is used as it stands, percent sign included. Execute returns
  // after the script has run, as the direct check of the output shows.
  Supports<IAction>(action)->Execute(0, 0);
  EXPECT_EQ(ScriptOutput(), "literal\n");
  ScriptOutput().clear();
  // The data stays the same; the option alone makes the action expand the name and so pick the
  // other file.
  Supports<IAction>(action)->SetOptions({aoUseVariables});
  Supports<IAction>(action)->Execute(0, 0);
  EXPECT_EQ(ScriptOutput(), "expanded\n");
}

TEST_F(TScriptingModuleTest, TheModulesEndStopsAnEndlessScript) {
  Script(QStringLiteral("endless.vrs"), QStringLiteral("begin Print('started'); while True do ; end.\n"));
  Remotes()->ExecuteCommand(QStringLiteral("RUNSCRIPT endless.vrs"));
  // Finalize must meet a script that is already in its loop. Without this wait it could come
  // before the script had begun, and the stop would not be tested.
  ASSERT_TRUE(test::PumpUntil([] { return ScriptOutput() == "started\n"; }));
  auto scripting = std::dynamic_pointer_cast<scripting::TScriptingModule>(module);
  ASSERT_TRUE(scripting);
  // Called directly on the class, while the instance goes on running, so its log can still be read
  // afterwards.
  scripting->Finalize();
  ASSERT_TRUE(test::PumpUntil([&] { return !Log().filter(QStringLiteral("Error running script endless.vrs: ")).isEmpty(); }));
  // A stopped script is logged as a failed run, with "Script stopped" as the reason.
  EXPECT_TRUE(Log().filter(QStringLiteral("Error running script endless.vrs: ")).first().contains(QStringLiteral("Script stopped")));
}

}  // namespace
}  // namespace velora
