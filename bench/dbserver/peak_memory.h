// The process's peak resident memory, and setting it back, for the upload figures.
#pragma once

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
