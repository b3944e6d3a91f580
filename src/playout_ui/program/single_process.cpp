#include "playout_ui/program/single_process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/version.h"

namespace velora {

namespace {

const QByteArray kRestoreRequest = QByteArrayLiteral("restore\n");

}  // namespace

QString SingleProcessName(const QString& rootFolder) {
  QString path = QFileInfo(rootFolder).canonicalFilePath();
  if (path.isEmpty()) path = QDir::cleanPath(QDir(rootFolder).absolutePath());
  return GetProductName() + QLatin1Char(' ') + MD5HexLower(path);
}

QString SingleProcessFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  // A folder of our own, since the temporary folder is shared: the lock and the socket of another
  // user must not be able to stand in for ours.
  const QString folder = QDir::tempPath() + QStringLiteral("/velora-%1").arg(::getuid());
  const QByteArray native = QFile::encodeName(folder);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw EMessage(QStringLiteral("Cannot create folder %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno))));
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    throw EMessage(QStringLiteral("The folder %1 is not a private folder of this user.").arg(folder));
  return folder;
}

TSingleProcessGuard::TSingleProcessGuard(QString name, QString folder)
    : fName(std::move(name)), fFolder(folder.isEmpty() ? SingleProcessFolder() : std::move(folder)) {}

TSingleProcessGuard::~TSingleProcessGuard() {
  // The socket goes before the lock, so that whoever takes the lock next finds no live socket.
  fServer.reset();
  if (fLockFd >= 0) ::close(fLockFd);
}

QString TSingleProcessGuard::LockFileName() const { return fFolder + QLatin1Char('/') + fName + QStringLiteral(".lock"); }

QString TSingleProcessGuard::SocketName() const { return fFolder + QLatin1Char('/') + fName; }

TSingleProcessGuard::TResult TSingleProcessGuard::Acquire(int waitMs) {
  const QByteArray lockFile = QFile::encodeName(LockFileName());
  // Close-on-exec: a child process (an encoder, a script call) must not keep the lock alive after
  // this process has gone.
  fLockFd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fLockFd < 0)
    throw EMessage(QStringLiteral("Cannot open %1: %2").arg(LockFileName(), QString::fromLocal8Bit(strerror(errno))));

  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (::flock(fLockFd, LOCK_EX | LOCK_NB) == 0) {
      // Whatever socket is there was left by a process that no longer holds the lock.
      QLocalServer::removeServer(SocketName());
      fServer = std::make_unique<QLocalServer>();
      if (!fServer->listen(SocketName()))
        throw EMessage(QStringLiteral("Cannot listen on %1: %2").arg(SocketName(), fServer->errorString()));
      QObject::connect(fServer.get(), &QLocalServer::newConnection, [this] { AcceptRequests(); });
      return TResult::First;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      throw EMessage(QStringLiteral("Cannot lock %1: %2").arg(LockFileName(), QString::fromLocal8Bit(strerror(errno))));
    // The holder runs: between its lock and its listen, or on its way out, the socket may not
    // answer for a moment.
    if (AskHolderToRestore()) {
      ::close(fLockFd);
      fLockFd = -1;
      return TResult::Running;
    }
    if (waited.elapsed() >= waitMs) {
      ::close(fLockFd);
      fLockFd = -1;
      return TResult::NoAnswer;
    }
    QThread::msleep(50);
  }
}

bool TSingleProcessGuard::AskHolderToRestore() {
  QLocalSocket socket;
  socket.connectToServer(SocketName());
  if (!socket.waitForConnected(1000)) return false;
  // The holder reads the request once its event loop runs (it may still be starting its engine);
  // the system keeps it until then.
  socket.write(kRestoreRequest);
  if (!socket.waitForBytesWritten(1000)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return true;
}

void TSingleProcessGuard::AcceptRequests() {
  while (QLocalSocket* socket = fServer->nextPendingConnection()) {
    // One request per connection; the connection may be closed already when it is read.
    auto serve = [this, socket] {
      while (socket->canReadLine()) {
        if (socket->readLine() == kRestoreRequest && OnRestoreRequest) OnRestoreRequest();
      }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, serve);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    serve();
    if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
  }
}

}  // namespace velora
