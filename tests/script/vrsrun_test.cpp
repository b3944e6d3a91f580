// The runner as an operator uses it: what the script prints, then its run-time error with the row
// and column of the fault; compile errors with their rows; exit status by outcome.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/test_paths.h"

#include "free_pascal.h"

namespace {

// The studio check's script (64 lines: enumerations, a set, records, fixed arrays, typed
// constants, try/except), whose row 62 divides by zero; `edits` replace whole rows.
std::string Script(const std::vector<std::pair<int, std::string>>& edits = {}) {
  QFile f(QString(velora::test::paths::kScriptPrograms) + "/studio/check.vrs");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QList<QByteArray> rows = f.readAll().split('\n');
  for (const auto& [row, text] : edits) rows[row - 1] = QByteArray::fromStdString(text);
  return rows.join('\n').toStdString();
}

const char kFix[] = "  Print('per advert ' + IntToStr(total div counts[Ord(kAdvert)]));";

const char kPrintedBefore[] =
    "Opener       jingle     8 s\n"
    "First song   music    215 s\n"
    "Headlines    news     120 s (talk)\n"
    "Shop spot    advert    30 s\n"
    "Link         voice     25 s (talk)\n"
    "Second song  music    187 s\n"
    "music: 2\njingle: 1\nadvert: 1\nnews: 1\nvoice: 1\n"
    "no average: Division by zero\n";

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
  Result r = RunVrs(Script());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.output, std::string(kPrintedBefore) + "Runtime error: (62,40) Division by zero\n");
}

TEST(VrsRun, ShowsBothTyposWithTheirRows) {
  Result r = RunVrs(Script({{36, "  Fil(1, 'Opener', kJingle, 8);"},
                            {53, "      Print(Names[Ord(k)] + ': ' + IntToStr(counts[Ord(k)]);"}}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output,
            "[Error] check.vrs(36:3): Unknown identifier 'Fil'\r\n"
            "[Error] check.vrs(53:60): ')' expected but ';' found\r\n");
}

TEST(VrsRun, FixedScriptRunsToItsEndAndFreePascalPrintsTheSame) {
  std::string fixed = Script({{62, kFix}});
  Result r = RunVrs(fixed);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, std::string(kPrintedBefore) + "per advert 585\ntotal 585 s\n");
  velora::script::test::FreePascalRun peer = velora::script::test::RunWithFreePascal(
      fixed, "studio", QString(velora::test::paths::kScriptPrograms) + "/studio");
  ASSERT_EQ(peer.failure, "");
  EXPECT_EQ(peer.output, r.output);
}

}  // namespace
