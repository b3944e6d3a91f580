// The playlist generator's log file: every line is written at once as UTF-8, prefixed with the
// milliseconds since the run began (six digits, zero-padded) and two blanks.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <functional>

namespace velora {

class TDBGeneratorLogFile {
 public:
  using TElapsed = std::function<qint64()>;
  using TErrorSink = std::function<void(const QString&)>;

  // An empty file name writes nothing. The file is created (or overwritten) here. When it cannot
  // be created or a line cannot be written, the log is closed with one line through iOnError (the
  // system log unless given) and the run goes on without it: a full disk must not cost the
  // playlists. iElapsed replaces the run's clock in tests.
  explicit TDBGeneratorLogFile(const QString& iFileName, TElapsed iElapsed = {},
                               TErrorSink iOnError = {});
  TDBGeneratorLogFile(const TDBGeneratorLogFile&) = delete;
  TDBGeneratorLogFile& operator=(const TDBGeneratorLogFile&) = delete;

  bool IsLogging() const { return fFile.isOpen(); }
  void Log(const QString& iText);

 private:
  void Fail(const QString& iWhat);

  QFile fFile;
  QElapsedTimer fTimer;
  TElapsed fElapsed;
  TErrorSink fOnError;
};

}  // namespace velora
