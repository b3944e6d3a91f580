/*
 * Writes log lines with the elapsed time in front, and gives up the file at its first failure
 * instead of stopping the caller.
 */
#include "musicdb/db_generator_log.h"

#include "framework/error_log.h"

namespace velora {

TDBGeneratorLogFile::TDBGeneratorLogFile(const QString& iFileName, TElapsed iElapsed,
                                         TErrorSink iOnError)
    : fElapsed(std::move(iElapsed)), fOnError(std::move(iOnError)) {
  fTimer.start();
  if (iFileName.isEmpty()) return;
  fFile.setFileName(iFileName);
  if (!fFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail(QStringLiteral("create"));
}

void TDBGeneratorLogFile::Log(const QString& iText) {
  if (!fFile.isOpen()) return;
  const qint64 elapsed = fElapsed ? fElapsed() : fTimer.elapsed();
  // Pads to six digits: 1234 gives "001234", and larger values widen the column.
  const QByteArray line = (QStringLiteral("%1").arg(elapsed, 6, 10, QLatin1Char('0')) +
                           QStringLiteral("  ") + iText + u'\n')
                              .toUtf8();
  if (fFile.write(line) != line.size() || !fFile.flush()) Fail(QStringLiteral("write"));
}

void TDBGeneratorLogFile::Fail(const QString& iWhat) {
  const QString text =
      QStringLiteral(
          "Playlist generator log \"%1\": cannot %2 (%3); the log is closed, generation goes on")
          .arg(fFile.fileName(), iWhat, fFile.errorString());
  // Closing clears errorString(), so the text is built first. Log() then returns early, which
  // keeps the failure to one report.
  fFile.close();
  if (fOnError)
    fOnError(text);
  else
    LogFrameworkError(text);
}

}  // namespace velora
