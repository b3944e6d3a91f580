// The runner as an operator uses it: what the script prints, then its run-time error with the row
// and column of the fault; compile errors with their rows; exit status by outcome.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/test_paths.h"

namespace {

std::string Script(bool divide, bool typos) {
  std::string s =
      "type\n"                                                    // 1
      "  TMode = (mOff, mOn, mAuto);\n"                           // 2
      "  TModes = set of TMode;\n"                                // 3
      "  TEntry = record\n"                                       // 4
      "    Name: string;\n"                                       // 5
      "    Mode: TMode;\n"                                        // 6
      "  end;\n"                                                  // 7
      "var\n"                                                     // 8
      "  e: TEntry;\n"                                            // 9
      "  modes: TModes;\n"                                        // 10
      "  zero, n: Integer;\n"                                     // 11
      "begin\n"                                                   // 12
      "  e.Name := 'jingle';\n"                                   // 13
      "  e.Mode := mAuto;\n"                                      // 14
      "  modes := [mOn, mAuto];\n"                                // 15
      "  if e.Mode in modes then Print(e.Name + ' runs');\n"      // 16
      "  try\n"                                                   // 17
      "    n := StrToInt('x');\n"                                 // 18
      "  except\n"                                                // 19
      "    on E: Exception do Print('handled: ' + E.Message);\n"  // 20
      "  end;\n";                                                 // 21
  s += typos ? "  Prnt('one');\n  n := 1 +* 2;\n" : "  Print('one');\n  n := 1 + 2;\n";  // 22, 23
  s += divide ? "  n := n div zero;\n" : "  n := n div 3;\n";                           // 24
  s += "  Print('end ' + IntToStr(n));\nend.\n";
  return s;
}

struct Result {
  int exitCode;
  std::string output;
};

Result RunVrs(const std::string& text) {
  QTemporaryDir dir;
  QString path = dir.filePath("check.vrs");
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(text));
  f.close();
  QProcess p;
  p.start(velora::test::paths::kVrsRun, {path});
  EXPECT_TRUE(p.waitForFinished(30000));
  return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

TEST(VrsRun, PrintsOutputThenTheRuntimeErrorAtTheDivision) {
  Result r = RunVrs(Script(true, false));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, "jingle runs\nhandled: \"x\" is an invalid integer\none\nRuntime error: (24,10) Division by zero\n");
}

TEST(VrsRun, ShowsBothTyposWithTheirRows) {
  Result r = RunVrs(Script(false, true));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "[Error] check.vrs(22:3): Unknown identifier 'Prnt'\r\n"
            "[Error] check.vrs(23:11): Expression expected but '*' found\r\n");
}

TEST(VrsRun, FixedScriptRunsToItsEnd) {
  Result r = RunVrs(Script(false, false));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "jingle runs\nhandled: \"x\" is an invalid integer\none\nend 1\n");
}

}  // namespace
