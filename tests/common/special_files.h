#pragma once
// Paths that name no regular file, for the readers that must refuse them at once: a named pipe
// nobody writes to (opening it waits for a writer), a link to an endless device, a folder, and a
// sparse file larger than any document bound (cheap: it takes no disk space). And the guard that
// tells a refusal from a hang (returns_promptly.h).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/returns_promptly.h"

namespace velora::test {

struct TSpecialFile {
  const char* kind;
  QString path;
};

// Each kind in iFolder (made if need be), named "<kind><iSuffix>" (".vrp", ".mp3"...).
inline std::vector<TSpecialFile> MakeSpecialFiles(const QString& iFolder, const QString& iSuffix) {
  std::vector<TSpecialFile> files;
  if (!QDir().mkpath(iFolder)) ADD_FAILURE() << "mkdir " << iFolder.toStdString();
  auto name = [&](const char* kind) { return QDir(iFolder).filePath(QString::fromLatin1(kind) + iSuffix); };
  const QString pipe = name("pipe");
  if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0) ADD_FAILURE() << "mkfifo " << pipe.toStdString();
  files.push_back({"pipe", pipe});
  const QString zero = name("zero");
  if (::symlink("/dev/zero", QFile::encodeName(zero).constData()) != 0) ADD_FAILURE() << "symlink " << zero.toStdString();
  files.push_back({"link to /dev/zero", zero});
  const QString folder = name("folder");
  if (!QDir().mkpath(folder)) ADD_FAILURE() << "mkdir " << folder.toStdString();
  files.push_back({"folder", folder});
  const QString big = name("oversize");
  const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t(300) * 1024 * 1024) != 0) ADD_FAILURE() << "sparse " << big.toStdString();
  if (fd >= 0) ::close(fd);
  files.push_back({"300 MiB sparse file", big});
  return files;
}

// The message of what iCall throws, on a guarded thread; empty when it throws nothing.
template <class F>
QString ErrorOf(F&& iCall) {
  return ReturnsPromptly([&]() -> QString {
    try {
      iCall();
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  });
}

}  // namespace velora::test
