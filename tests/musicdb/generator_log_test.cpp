// The playlist generator's log file: line format, encoding, and what a failing disk does.
#include "musicdb/db_generator_log.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velora {
namespace {

// Drives TDBGeneratorLogFile with a hand-set clock and a callback that collects errors, then
// compares the finished file as a whole. The log lives in an inner scope, so it is closed before
// the file is read back.
TEST(GeneratorLogFile, LinesCarryTheElapsedMillisecondsAndAreUtf8) {
  QTemporaryDir dir;
  const QString name = dir.filePath("generator.log");
  {
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old line must be gone afterwards: a log starts its file afresh and does not append.
    old.write("left from an earlier run\n");
  }
  qint64 now = 7;
  QStringList errors;
  {
    TDBGeneratorLogFile log(
        name, [&] { return now; }, [&](const QString& e) { errors << e; });
    EXPECT_TRUE(log.IsLogging());
    log.Log("Generating playlist for 02.03.2026, template Morning");
    // The number is padded to six digits, so 7 becomes 000007, but a longer one is written in
    // full.
    now = 1234567;
    log.Log(QString::fromUtf8("Caf\u00e9 \u00fcber"));
    log.Log({});
  }
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            QString::fromUtf8("000007  Generating playlist for 02.03.2026, template Morning\n"
                              "1234567  Caf\u00e9 \u00fcber\n"
                              "1234567  \n"));
  EXPECT_TRUE(errors.isEmpty());
}

TEST(GeneratorLogFile, NoNameWritesNothing) {
  QStringList errors;
  TDBGeneratorLogFile log({}, {}, [&](const QString& e) { errors << e; });
  EXPECT_FALSE(log.IsLogging());
  log.Log("nothing");
  EXPECT_TRUE(errors.isEmpty());
}

TEST(GeneratorLogFile, AFailedWriteClosesTheLogWithOneErrorLine) {
  QStringList errors;
  // On Linux this device opens normally and fails writes for lack of space, so the log starts out
  // as logging.
  TDBGeneratorLogFile log(
      "/dev/full", [] { return qint64(1); }, [&](const QString& e) { errors << e; });
  ASSERT_TRUE(log.IsLogging());
  log.Log("first");
  log.Log("second");
  EXPECT_FALSE(log.IsLogging());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("/dev/full")) << errors[0].toStdString();

  QTemporaryDir dir;
  // A failed open is reported through the same callback, from the constructor.
  TDBGeneratorLogFile missing(dir.filePath("no/such/dir/generator.log"), {},
                              [&](const QString& e) { errors << e; });
  EXPECT_FALSE(missing.IsLogging());
  EXPECT_EQ(errors.size(), 2);
}

}  // namespace
}  // namespace velora
