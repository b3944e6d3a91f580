#include "framework/system_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtGlobal>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "framework/error_log.h"

namespace velora {

QString SystemErrorMessage(int errorCode) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* text = strerror_r(errorCode, buffer, sizeof buffer);
  return QString::fromLocal8Bit(text);
}

ESystemError::ESystemError(int errorCode)
    : Exception(SystemErrorMessage(errorCode)), errorCode_(errorCode) {}

ESystemError::ESystemError(int errorCode, QString message)
    : Exception(std::move(message)), errorCode_(errorCode) {}

int32_t LockedIncrement(std::atomic<int32_t>& value) {
  return value.fetch_add(1, std::memory_order_acq_rel) + 1;
}

int32_t LockedDecrement(std::atomic<int32_t>& value) {
  return value.fetch_sub(1, std::memory_order_acq_rel) - 1;
}

namespace {

// Closes a descriptor and removes a temporary file unless told they are done with.
class TempCopyGuard {
 public:
  int source = -1;
  int target = -1;
  std::string tempPath;
  ~TempCopyGuard() {
    if (source >= 0) ::close(source);
    if (target >= 0) ::close(target);
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
  }
};

[[noreturn]] void ThrowErrno() { throw ESystemError(errno); }

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Renames without replacing an existing file; fails with EEXIST when the destination exists.
int RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without that rename mode: a hard link fails just as atomically.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno == EEXIST) return -1;
  // Nor hard links (FAT on a USB stick): the check and the rename are then two steps.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

void CopyFileChecked(const QString& source, const QString& destination, bool overwrite) {
  const QByteArray src = QFile::encodeName(source);
  const QByteArray dst = QFile::encodeName(destination);
  TempCopyGuard guard;
  guard.source = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
  if (guard.source < 0) ThrowErrno();
  struct stat st;
  if (::fstat(guard.source, &st) != 0) ThrowErrno();
  if (S_ISDIR(st.st_mode)) throw ESystemError(EISDIR);
  struct stat existing;
  if (!overwrite && ::lstat(dst.constData(), &existing) == 0) throw ESystemError(EEXIST);

  const QFileInfo destInfo(destination);
  QByteArray tempTemplate = QFile::encodeName(destInfo.absolutePath() + QStringLiteral("/.") +
                                              destInfo.fileName() + QStringLiteral(".XXXXXX"));
  std::vector<char> tempName(tempTemplate.constData(),
                             tempTemplate.constData() + tempTemplate.size() + 1);
  guard.target = ::mkostemp(tempName.data(), O_CLOEXEC);
  if (guard.target < 0) ThrowErrno();
  guard.tempPath = tempName.data();

  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(guard.source, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    if (n == 0) break;
    WriteAll(guard.target, buffer.data(), static_cast<size_t>(n));
  }
  if (::fchmod(guard.target, st.st_mode & 07777) != 0) ThrowErrno();
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(guard.target, times);  // a file system that keeps no times is no reason to fail
  int fd = guard.target;
  guard.target = -1;
  if (::close(fd) != 0) ThrowErrno();

  const int rc = overwrite ? ::rename(guard.tempPath.c_str(), dst.constData())
                           : RenameNoReplace(guard.tempPath.c_str(), dst.constData());
  if (rc != 0) ThrowErrno();
  guard.tempPath.clear();
}

namespace {

// File systems that live on another machine: what a share is on Linux, where shares are mounted.
bool IsNetworkFileSystem(unsigned long type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsUNCPath(const QString& path) {
  if (path.startsWith(QLatin1String("\\\\"))) return true;
  if (path.isEmpty() || path.contains(QLatin1Char('\\'))) return false;
  // A path on a mounted share: ask the nearest folder that exists (the file may not yet).
  QString probe = QFileInfo(path).absoluteFilePath();
  struct statfs info;
  for (;;) {
    if (::statfs(QFile::encodeName(probe).constData(), &info) == 0)
      return IsNetworkFileSystem(static_cast<unsigned long>(info.f_type));
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const QString parent = QFileInfo(probe).absolutePath();
    if (parent == probe) return false;
    probe = parent;
  }
}

QString GetTempFolder() {
  QString folder = QDir::tempPath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

namespace {

bool LooksLikeAddress(const QString& file) {
  // "scheme:" with a scheme of two letters or more; one letter would be a Windows drive.
  const int colon = file.indexOf(QLatin1Char(':'));
  if (colon < 2) return false;
  for (int i = 0; i < colon; ++i) {
    const QChar c = file.at(i);
    if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
          c == QLatin1Char('.')))
      return false;
  }
  return file.at(0).isLetter();
}

// Starts `program` (an absolute path) detached, its input empty, and with `show` Hidden its
// output dropped. The error text when it cannot be started; empty when it started.
QString StartDetached(const QString& program, const QStringList& arguments, TShowWindow show) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (show == TShowWindow::Hidden) {
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
  }
  if (process.startDetached()) return QString();
  return QStringLiteral("Cannot start \"%1\": %2").arg(program, process.errorString());
}

}  // namespace

bool ShellExecuteOpen(const QString& file, const QString& parameters, TShowWindow show) {
  if (file.isEmpty()) {
    LogFrameworkError(QStringLiteral("Cannot open a document or program: no file given"));
    return false;
  }
  QString program;
  QStringList arguments;
  const QFileInfo info(file);
  if (!LooksLikeAddress(file) && info.isFile() && info.isExecutable()) {
    program = info.absoluteFilePath();
    arguments = QProcess::splitCommand(parameters);
  } else if (!LooksLikeAddress(file) && !file.contains(QLatin1Char('/')) && !info.exists() &&
             !QStandardPaths::findExecutable(file).isEmpty()) {
    program = QStandardPaths::findExecutable(file);
    arguments = QProcess::splitCommand(parameters);
  } else if (!LooksLikeAddress(file) && !info.exists()) {
    // Neither a program nor a document: the desktop's opener would start and fail on its own,
    // after the caller had been told the file was opened.
    LogFrameworkError(QStringLiteral("Cannot open \"%1\": no such file or program").arg(file));
    return false;
  } else {
    // Documents and addresses go to the desktop's opener, which takes exactly one argument.
    program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
      LogFrameworkError(QStringLiteral("Cannot open \"%1\": xdg-open is not installed").arg(file));
      return false;
    }
    arguments = QStringList{info.exists() ? info.absoluteFilePath() : file};
  }

  const QString error = StartDetached(program, arguments, show);
  if (error.isEmpty()) return true;
  LogFrameworkError(error);
  return false;
}

namespace {

// The absolute path of a program given as a path or as a name on the search path; empty with
// oError set when there is no such executable.
QString ResolveProgram(const QString& program, QString& oError) {
  if (program.trimmed().isEmpty()) {
    oError = QStringLiteral("No program given");
    return {};
  }
  if (program.contains(QLatin1Char('/'))) {
    const QFileInfo info(program);
    if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
  } else if (const QString path = QStandardPaths::findExecutable(program); !path.isEmpty()) {
    return path;
  }
  oError = QStringLiteral("Program not found: %1").arg(program);
  return {};
}

}  // namespace

bool StartProgramDetached(const QString& program, const QStringList& arguments, QString* oError) {
  QString error;
  const QString path = ResolveProgram(program, error);
  if (error.isEmpty()) error = StartDetached(path, arguments, TShowWindow::Normal);
  if (error.isEmpty()) return true;
  LogFrameworkError(error);
  if (oError) *oError = error;
  return false;
}

int RunProgramWaited(const QString& program, const QStringList& arguments, const QString& inputFile,
                     const QString& outputFile, QString* oError, QString* oErrorOutput) {
  QString error;
  const QString path = ResolveProgram(program, error);
  if (!error.isEmpty()) {
    LogFrameworkError(error);
    if (oError) *oError = error;
    return 127;
  }
  QProcess process;
  process.setProgram(path);
  process.setArguments(arguments);
  process.setStandardInputFile(inputFile.isEmpty() ? QProcess::nullDevice() : inputFile);
  process.setStandardOutputFile(outputFile.isEmpty() ? QProcess::nullDevice() : outputFile);
  process.start();
  if (!process.waitForStarted(-1)) {
    error = QStringLiteral("Cannot start \"%1\": %2").arg(program, process.errorString());
    LogFrameworkError(error);
    if (oError) *oError = error;
    return 127;
  }
  process.waitForFinished(-1);
  if (oErrorOutput) *oErrorOutput = QString::fromLocal8Bit(process.readAllStandardError());
  if (process.exitStatus() != QProcess::NormalExit) {
    error = QStringLiteral("\"%1\" ended abnormally: %2").arg(program, process.errorString());
    if (oError) *oError = error;
    return -1;
  }
  return process.exitCode();
}

bool ShellOpenVisible(const QString& file, const QString& parameters) {
  return ShellExecuteOpen(file, parameters, TShowWindow::Normal);
}

bool ShellOpenHidden(const QString& file, const QString& parameters) {
  return ShellExecuteOpen(file, parameters, TShowWindow::Hidden);
}

uint32_t GetThreadID() { return static_cast<uint32_t>(::gettid()); }

uint32_t GetProcessID() { return static_cast<uint32_t>(::getpid()); }

QString GetProgramFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return QString();
  QString folder =
      QFileInfo(QFile::decodeName(QByteArray(buffer.data(), static_cast<int>(n)))).absolutePath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString GetComputerName() {
  long max = ::sysconf(_SC_HOST_NAME_MAX);
  if (max <= 0) max = HOST_NAME_MAX;
  // Room for the whole name and its terminating zero, so no length the system allows is cut.
  std::vector<char> buffer(static_cast<size_t>(max) + 1, '\0');
  if (::gethostname(buffer.data(), buffer.size()) != 0) return QString();
  buffer.back() = '\0';
  return QString::fromLocal8Bit(buffer.data());
}

QString GetUserName() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  struct passwd entry;
  struct passwd* result = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (rc != 0) throw ESystemError(rc);
  if (!result) throw ESystemError(ENOENT);
  return QString::fromLocal8Bit(entry.pw_name);
}

int64_t GetTickCount64Fallback() { return Clock::Current().MonotonicMs(); }

namespace {

QString StandardFolder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location);
}

}  // namespace

QString GetSpecialFolder(int folderID) {
  switch (folderID) {
    case sfDesktop:
      return StandardFolder(QStandardPaths::DesktopLocation);
    case sfDocuments:
      return StandardFolder(QStandardPaths::DocumentsLocation);
    case sfMusic:
      return StandardFolder(QStandardPaths::MusicLocation);
    case sfAppData:
      return StandardFolder(QStandardPaths::GenericConfigLocation);
    case sfLocalAppData:
    case sfCommonAppData:
      return StandardFolder(QStandardPaths::GenericDataLocation);
    case sfPictures:
      return StandardFolder(QStandardPaths::PicturesLocation);
    case sfProfile:
      return StandardFolder(QStandardPaths::HomeLocation);
    default:
      return QString();
  }
}

QString GetCommonAppDataFolder() { return GetSpecialFolder(sfCommonAppData); }

namespace {

constexpr int kNiceByPriorityIndex[6] = {-20, -10, -5, 0, 5, 19};
constexpr int kNormalPriorityIndex = 3;

bool ReadNice(pid_t id, int& nice) {
  errno = 0;
  int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(id));
  if (value == -1 && errno != 0) return false;
  nice = value;
  return true;
}

std::vector<pid_t> ProcessThreads() {
  std::vector<pid_t> ids;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    ::closedir(dir);
  }
  return ids;
}

}  // namespace

int GetProcessPriorityIndex() {
  int nice = 0;
  if (!ReadNice(::getpid(), nice)) return kNormalPriorityIndex;
  for (int i = 0; i < 6; ++i)
    if (kNiceByPriorityIndex[i] == nice) return i;
  return kNormalPriorityIndex;
}

void SetProcessPriorityIndex(int index) {
  if (index < 0 || index > 5) {
    LogFrameworkError(QStringLiteral("No process priority level %1 (0 to 5)").arg(index));
    return;
  }
  // Linux keeps a nice value per thread: the process level is the main thread's, and every
  // thread moves by the same step so that threads started below or above it stay so.
  int processNice = 0;
  if (!ReadNice(::getpid(), processNice)) processNice = 0;
  const int step = kNiceByPriorityIndex[index] - processNice;
  if (step == 0) return;
  for (pid_t id : ProcessThreads()) {
    int nice = 0;
    if (!ReadNice(id, nice)) continue;  // the thread has ended meanwhile
    const int target = qBound(-20, nice + step, 19);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), target) != 0 && errno != ESRCH) {
      LogFrameworkError(QStringLiteral("Cannot set process priority level %1: %2")
                            .arg(index)
                            .arg(SystemErrorMessage(errno)));
      return;
    }
  }
}

int64_t GetAvailablePhysicalMemory() {
  // MemAvailable counts what the kernel can hand out without swapping (free memory plus caches
  // it can drop), which is what "available" means to a program asking before a big allocation.
  if (FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    }
    std::fclose(f);
    if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
  }
  struct sysinfo info;
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<int64_t>(info.freeram) * info.mem_unit;
}

}  // namespace velora
