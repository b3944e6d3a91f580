// Include files (names, nesting, the folder rule) and stopping a running script.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "script/script_file.h"
#include "script_support.h"

namespace velora::script {
namespace {

// Runs script files from a temporary folder and checks how their include files are found, reported
// and decoded, then checks that an endless script can be stopped. The include tests lay out files
// with Write and pass a main file to RunFile, which reads it, compiles it with a loader bound to a
// root folder and returns the printed text and the errors. The stop tests compile from a string
// instead and pass a stop flag or a deadline to Run through RunOptions.
void Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failed open leaves only this helper; the calling test goes on and then fails on the missing
  // file.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// The full path goes in as the file name, because relative includes are looked up from the folder
// of the including file. An empty `allowed` sets no folder rule.
test::Outcome RunFile(const QString& path, const QString& root,
                      std::function<bool(const std::string&)> allowed = {}) {
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out, path.toStdString());
  options.include = FileIncludeLoader(root.toStdString(), std::move(allowed));
  auto text = ReadScriptFile(path.toStdString());
  // ASSERT_TRUE cannot be used in a function that returns a value, so an unreadable file is
  // recorded as a failure and an empty text is compiled.
  EXPECT_TRUE(text);
  return test::CompileAndRun(text.value_or(""), options, out);
}

TEST(ScriptIncludes, NamesResolveUnderRootIncludingFolderOrAsGiven) {
  QTemporaryDir dir;
  QString root = dir.filePath("root");
  Write(root + "/Scripts/common.inc", "const FromRoot = 'root';\n");
  Write(dir.filePath("elsewhere/deep/local.inc"), "const FromLocal = 'local';\n");
  Write(dir.filePath("absolute.inc"), "const FromFull = 'full';\n");
  // One include for each form of name: under the root, beside the including file, and a full path.
  // Each file defines a different constant, so the printed line shows that all three were found.
  Write(dir.filePath("elsewhere/deep/main.vrs"),
        "{$I $rootfolder\\Scripts\\common.inc}\n{$I local.inc}\n{$I " + dir.filePath("absolute.inc").toUtf8() +
            "}\nbegin\n  Print(FromRoot + ' ' + FromLocal + ' ' + FromFull);\nend.\n");
  test::Outcome r = RunFile(dir.filePath("elsewhere/deep/main.vrs"), root);
  EXPECT_EQ(r.compileErrors, "");
  EXPECT_EQ(r.printed, "root local full\n");
  // Only the first twelve characters exactly: another spelling is an ordinary relative name.
  EXPECT_EQ(ResolveInclude("$RootFolder\\x.inc", "/s/main.vrs", "/r"), "/s/$RootFolder/x.inc");
  // The prefix is twelve characters with its backslash; what follows, "a\b.inc", is joined to the
  // root with forward slashes.
  EXPECT_EQ(ResolveInclude("$rootfolder\\a\\b.inc", "/s/main.vrs", "/r"), "/r/a/b.inc");
  EXPECT_EQ(ResolveInclude("sub/c.inc", "/s/t/main.vrs", "/r"), "/s/t/sub/c.inc");
}

TEST(ScriptIncludes, MessagesInAnIncludeNameItAndItsRow) {
  QTemporaryDir dir;
  Write(dir.filePath("bad.inc"), "procedure P;\nbegin\n  Undefined(1);\nend;\n");
  Write(dir.filePath("main.vrs"), "{$I bad.inc}\nbegin\n  P;\n  Nope;\nend.\n");
  test::Outcome r = RunFile(dir.filePath("main.vrs"), dir.path());
  // Rows are counted per file: the include's four rows do not shift main.vrs, where Nope stays on
  // row 4.
  EXPECT_EQ(r.compileErrors,
            "[Error] bad.inc(3:3): Unknown identifier 'Undefined'\r\n"
            "[Error] main.vrs(4:3): Unknown identifier 'Nope'\r\n");
}

TEST(ScriptIncludes, MissingOrRefusedIncludeFailsAndRunsNothing) {
  QTemporaryDir dir;
  Write(dir.filePath("main.vrs"), "begin\n  Print('ran');\nend;\n{$I missing.inc}\n");
  Write(dir.filePath("main2.vrs"), "begin\n  Print('ran');\nend.\n{$I there.inc}\n");
  Write(dir.filePath("there.inc"), "\n");
  Write(dir.filePath("first.vrs"), "{$I missing.inc}\nbegin\n  Print('ran');\nend.\n");
  test::Outcome r = RunFile(dir.filePath("first.vrs"), dir.path());
  EXPECT_EQ(r.compileErrors, "[Error] first.vrs(1:1): Cannot open include file: missing.inc\r\n");
  // A failed include leaves no program, so CompileAndRun returns before running anything.
  EXPECT_EQ(r.printed, "");
  // The folder rule refuses a file that exists.
  Write(dir.filePath("refused.vrs"), "{$I there.inc}\nbegin\n  Print('ran');\nend.\n");
  // A refusal by the predicate gives the same message as a file that does not exist.
  r = RunFile(dir.filePath("refused.vrs"), dir.path(), [](const std::string&) { return false; });
  EXPECT_EQ(r.compileErrors, "[Error] refused.vrs(1:1): Cannot open include file: there.inc\r\n");
  EXPECT_EQ(r.printed, "");
}

TEST(ScriptIncludes, SelfInclusionAndDeepNestingFailWithOneError) {
  QTemporaryDir dir;
  Write(dir.filePath("self.inc"), "{$I self.inc}\n");
  Write(dir.filePath("self.vrs"), "{$I self.inc}\nbegin end.\n");
  test::Outcome r = RunFile(dir.filePath("self.vrs"), dir.path());
  EXPECT_EQ(r.compileErrors, "[Error] self.inc(1:1): Include file includes itself: self.inc\r\n");
  // A chain of 17 files: 16 nest, the 17th is refused.
  for (int k = 1; k <= 17; ++k)
    Write(dir.filePath(QString("n%1.inc").arg(k)), k < 17 ? QString("{$I n%1.inc}\n").arg(k + 1).toUtf8() : "\n");
  Write(dir.filePath("deep.vrs"), "{$I n1.inc}\nbegin end.\n");
  r = RunFile(dir.filePath("deep.vrs"), dir.path());
  // n1 to n16 are open when n16 asks for n17, so the error is placed in n16.inc, at the directive
  // that went one level too far.
  EXPECT_EQ(r.compileErrors, "[Error] n16.inc(1:1): Include files nested too deeply: n17.inc\r\n");
  // Without its directive n16 ends the chain at exactly 16 levels, which must still compile.
  Write(dir.filePath("n16.inc"), "\n");
  r = RunFile(dir.filePath("deep.vrs"), dir.path());
  EXPECT_EQ(r.compileErrors, "");
}

TEST(ScriptIncludes, ThreadsInDifferentFoldersEachGetTheirOwnFile) {
  QTemporaryDir dir;
  for (int k = 0; k < 2; ++k) {
    QString folder = dir.filePath(QString("studio%1").arg(k));
    Write(folder + "/names.inc", QString("const Who = 'studio %1';\n").arg(k).toUtf8());
    Write(folder + "/main.vrs", "{$I names.inc}\nbegin\n  Print(Who);\nend.\n");
  }
  // Each thread writes only its own element and the test reads both after the joins, so no lock is
  // needed. An empty string means that no round went wrong.
  std::string printed[2];
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k)
    threads.emplace_back([&, k] {
      for (int round = 0; round < 50; ++round) {
        // Both main files ask for the same relative name at the same time, so a lookup through
        // anything shared by the process, such as the current folder, could return the other
        // studio's constant.
        test::Outcome r = RunFile(dir.filePath(QString("studio%1/main.vrs").arg(k)), dir.path());
        if (r.printed != "studio " + std::to_string(k) + "\n") printed[k] = r.printed + r.compileErrors;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(printed[0], "");
  EXPECT_EQ(printed[1], "");
}

TEST(ScriptIncludes, FileReadByByteOrderMarkElseUtf8OrLegacy) {
  QTemporaryDir dir;
  QByteArray utf16("\xFF\xFE", 2);
  for (char ch : QByteArray("begin Print('\xC3\xA9t\xC3\xA9'); end."))
    utf16 += ch, utf16 += '\0';
  Write(dir.filePath("utf16.vrs"), QString("begin Print('été'); end.").toUtf8());
  {
    QFile f(dir.filePath("utf16.vrs"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    auto s = QString("begin Print('été'); end.");
    f.write("\xFF\xFE", 2);
    // The size counts 16-bit units, hence the doubling to bytes. They are written in the machine's
    // own order, which agrees with the FF FE mark on a little-endian machine.
    f.write(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  }
  // Byte E9 followed by "t" is not valid UTF-8 and there is no mark, so this file takes the legacy
  // path.
  Write(dir.filePath("legacy.vrs"), "begin Print('\xE9t\xE9'); end.");
  Write(dir.filePath("utf8bom.vrs"), "\xEF\xBB\xBF" "begin Print('\xC3\xA9t\xC3\xA9'); end.");
  for (const char* name : {"utf16.vrs", "legacy.vrs", "utf8bom.vrs"}) {
    SCOPED_TRACE(name);
    test::Outcome r = RunFile(dir.filePath(name), dir.path());
    EXPECT_EQ(r.compileErrors, "");
    // Whatever the file's encoding, the script prints UTF-8.
    EXPECT_EQ(r.printed, "\xC3\xA9t\xC3\xA9\n");
  }
}

TEST(ScriptStop, EndlessLoopStoppedFromAnotherThreadAndScriptStaysUsable) {
  test::Printed out;
  std::atomic<bool> started{false};
  CompileOptions options = test::OptionsPrintingTo(out);
  options.routines.push_back({"procedure Started;", [&started](NativeCall&) { started = true; }});
  CompileResult c = Compile(
      "var n: integer;\nbegin\n  n := n + 1;\n  Print(n);\n  Started;\n  while True do\n    n := n + 1;\nend.\n",
      options);
  ASSERT_TRUE(c.program) << c.ErrorText();
  for (int round = 1; round <= 2; ++round) {
    std::atomic<bool> stop{false};
    // Cleared before the stopper starts; a value left from round one would let it raise the stop
    // before the second run has printed.
    started = false;
    std::thread stopper([&] {
      while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Gives the script time to get from Started into the loop, so that the stop is reported at
      // the loop body, row 7 column 5.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop = true;
    });
    RunOptions run;
    run.stop = &stop;
    auto error = script::Run(*c.program, run);
    // The thread refers to `stop`, a local of this round, so it must end before the round does.
    stopper.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Text(), "Runtime error: (7,5) Script stopped");
  }
  // The globals kept their values between the runs; the second run printed its own line.
  EXPECT_EQ(out.text->substr(0, 2), "1\n");
  // One line per run: a second run that failed to start would leave one newline.
  EXPECT_EQ(std::count(out.text->begin(), out.text->end(), '\n'), 2);
}

TEST(ScriptStop, DeadlineEndsAnEndlessLoopOrRecursionAtTheNextStatement) {
  for (const char* source : {"begin\n  repeat\n  until False;\nend.\n",
                             "procedure Spin;\nbegin\n  while True do ;\nend;\nbegin\n  Spin;\nend.\n"}) {
    SCOPED_TRACE(source);
    test::Printed out;
    CompileResult c = Compile(source, test::OptionsPrintingTo(out));
    ASSERT_TRUE(c.program) << c.ErrorText();
    RunOptions options;
    // The deadline is a point in time, not a duration, so it has to be set again before the
    // guarded program runs below.
    options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    auto error = script::Run(*c.program, options);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Script time limit exceeded");
    // Nothing a script does catches the stop.
    CompileResult guarded = Compile("begin\n  try\n    while True do ;\n  except\n    Print('caught');\n  end;\nend.\n",
                                    test::OptionsPrintingTo(out));
    ASSERT_TRUE(guarded.program);
    options.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    error = script::Run(*guarded.program, options);
    ASSERT_TRUE(error);
    // Empty output shows that the except block never ran, although the loop was inside its try.
    EXPECT_EQ(*out.text, "");
  }
}

}  // namespace
}  // namespace velora::script
