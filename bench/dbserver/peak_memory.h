// The upload figures' file, the process's peak resident memory, and setting it back.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

// Kilobytes of the process's peak resident memory ("VmHWM").
inline long PeakKB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+)")).match(QString::fromLatin1(status.readAll()));
  return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Sets the peak back to the current resident size.
inline void ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Writes `megabytes` MiB of varied bytes (nothing a transfer could compress away) to `path`; false
// when the file cannot be written.
inline bool WriteUploadFile(const QString& path, int megabytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1 << 20, '\0');
  for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) ^ (i >> 9));
  for (int i = 0; i < megabytes; ++i) f.write(block);
  return true;
}
