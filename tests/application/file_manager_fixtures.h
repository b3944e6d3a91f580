// Small helpers of the file manager tests: whole files written and read, file data read through.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>

#include "application/file_data.h"

namespace velora::test {

inline bool WriteFileBytes(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the first `size` bytes in blocks, as a player would; fewer when the data end earlier.
inline QByteArray ReadWhole(IFileData& data, int64_t size) {
  QByteArray out(int(size), '\0');
  int64_t done = 0;
  while (done < size) {
    const int n = data.Read(done, out.data() + done, int(std::min<int64_t>(65536, size - done)));
    if (n <= 0) break;
    done += n;
  }
  out.truncate(int(done));
  return out;
}

}  // namespace velora::test
