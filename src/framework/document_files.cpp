/*
 * Guards the reading and saving of documents on a POSIX system. Opening goes through a status
 * check by path, the open itself and a second check on the descriptor, and whole-file reading
 * builds on that; failures there are raised as ESystemError. Two helpers serve saving through
 * QSaveFile: one clears stale temporaries beside the target, the other narrows the rights of a
 * file whose content holds a "base64:" value. No state is kept between calls.
 */
#include "framework/document_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/system_helpers.h"

namespace velora {

namespace {

// A leftover younger than this may still be the temporary of a save under way elsewhere.
constexpr time_t kLeftoverAgeSeconds = 5 * 60;

[[noreturn]] void RaiseOpenError(const QString& filename, int error) {
  throw ESystemError(error, QStringLiteral("Cannot open file \"%1\": %2").arg(filename, SystemErrorMessage(error)));
}

[[noreturn]] void RaiseTooLarge(const QString& filename, int64_t maxBytes) {
  throw ESystemError(EFBIG, QStringLiteral("Cannot read file \"%1\": it is larger than %2 bytes")
                                .arg(filename, QString::number(maxBytes)));
}

// What is wrong with a file of this status, or nothing.
void CheckStatus(const QString& filename, const struct stat& st, int64_t maxBytes) {
  if (S_ISDIR(st.st_mode))
    throw ESystemError(EISDIR, QStringLiteral("Cannot open file \"%1\": it is a folder").arg(filename));
  if (!S_ISREG(st.st_mode))
    throw ESystemError(EINVAL, QStringLiteral("Cannot open file \"%1\": it is not a regular file").arg(filename));
  // A negative limit means no limit; a file of exactly the limit passes.
  if (maxBytes >= 0 && int64_t(st.st_size) > maxBytes) RaiseTooLarge(filename, maxBytes);
}

// Closes its descriptor on every way out, exceptions included, unless Release has handed it on and
// left -1 behind.
struct TDescriptor {
  int fd = -1;
  ~TDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

// True for the base name, a point and exactly six ASCII letters: for "list.xml", "list.xml.QwErTy"
// matches and "list.xml.bak" stops at its terminator. The tests run in order, so none reads past
// the end of a shorter name.
bool IsSaveLeftoverName(const char* name, const QByteArray& base) {
  const size_t baseLength = size_t(base.size());
  if (std::strncmp(name, base.constData(), baseLength) != 0 || name[baseLength] != '.') return false;
  const char* suffix = name + baseLength + 1;
  for (int i = 0; i < 6; ++i)
    if (!((suffix[i] >= 'a' && suffix[i] <= 'z') || (suffix[i] >= 'A' && suffix[i] <= 'Z'))) return false;
  return suffix[6] == '\0';
}

}  // namespace

// Links are followed, so a link to a regular file passes. The answer holds for this moment only.
void CheckRegularFile(const QString& iFilename, int64_t iMaxBytes) {
  struct stat st {};
  if (::stat(QFile::encodeName(iFilename).constData(), &st) != 0) RaiseOpenError(iFilename, errno);
  CheckStatus(iFilename, st, iMaxBytes);
}

int OpenRegularFile(const QString& iFilename, int64_t iMaxBytes) {
  // The status first, so that a device is never opened at all; the open itself does not wait for
  // a writer should a pipe have taken the file's place since; the descriptor's status settles it.
  CheckRegularFile(iFilename, iMaxBytes);
  TDescriptor file;
  file.fd = ::open(QFile::encodeName(iFilename).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) RaiseOpenError(iFilename, errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) RaiseOpenError(iFilename, errno);
  CheckStatus(iFilename, st, iMaxBytes);
  // Not waiting was meant for the open alone; the caller gets an ordinary blocking descriptor,
  // which it must close.
  const int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) RaiseOpenError(iFilename, errno);
  return file.Release();
}

QByteArray ReadRegularFile(const QString& iFilename, int64_t iMaxBytes) {
  TDescriptor file;
  file.fd = OpenRegularFile(iFilename, iMaxBytes);
  struct stat st {};
  ::fstat(file.fd, &st);
  // One byte beyond the size read so far shows a file that grew.
  QByteArray data;
  // A file of 100 bytes gets a buffer of 101: the first read leaves one byte free, and the next
  // returns 0 without any growing.
  data.resize(qsizetype(st.st_size) + 1);
  qsizetype done = 0;
  for (;;) {
    if (done == data.size()) {
      // Tested before each enlargement, so a file that keeps growing cannot take memory far beyond
      // the limit.
      if (iMaxBytes >= 0 && done > iMaxBytes) RaiseTooLarge(iFilename, iMaxBytes);
      data.resize(data.size() + std::max<qsizetype>(data.size() / 2, 65536));
    }
    const ssize_t n = ::read(file.fd, data.data() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw ESystemError(errno, QStringLiteral("Cannot read file \"%1\": %2").arg(iFilename, SystemErrorMessage(errno)));
    if (n == 0) break;
    done += n;
  }
  // Catches growth past the limit that ended before the buffer was full.
  if (iMaxBytes >= 0 && done > iMaxBytes) RaiseTooLarge(iFilename, iMaxBytes);
  data.truncate(done);
  return data;
}

// Does what it can: a folder that cannot be opened or an entry that cannot be removed is passed
// over silently.
void RemoveSaveLeftovers(const QString& iFilename) {
  const QFileInfo info(iFilename);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QByteArray base = QFile::encodeName(info.fileName());
  // With an empty base, any hidden file named by six letters would match.
  if (base.isEmpty()) return;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsSaveLeftoverName(entry->d_name, base)) continue;
    struct stat st {};
    // Not followed: a link of that name is somebody else's.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A modification time in the future gives a negative age, so that file stays.
    if (now - st.st_mtime < kLeftoverAgeSeconds) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

bool HoldsStoredPassword(const QByteArray& iContent) {
  static const QByteArray kPrefix("base64:");
  // A bare "base64:", which EncodeBase64Value gives for an empty text, does not count, so the
  // search goes on to later places.
  for (qsizetype at = iContent.indexOf(kPrefix); at >= 0; at = iContent.indexOf(kPrefix, at + 1)) {
    const qsizetype next = at + kPrefix.size();
    if (next < iContent.size()) {
      const char c = iContent[next];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
        return true;
    }
  }
  return false;
}

// False only when the rights could not be narrowed to the owner; content without a stored password
// leaves them untouched and gives true.
bool KeepStoredPasswordsPrivate(QSaveFile& iFile, const QByteArray& iContent) {
  if (!HoldsStoredPassword(iContent)) return true;
  return iFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace velora
