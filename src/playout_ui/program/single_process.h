// One playout process per root folder. The first process on a folder holds an exclusive lock on a
// lock file and listens on a local socket, both named from the folder; a later process on the same
// folder finds the lock taken, asks the running one through the socket to come to the front and
// ends without starting anything.
//
// The lock is an flock() on an open file: the kernel drops it when its process ends, however it
// ends, so a process that was killed blocks no later start, and two processes started at the same
// moment cannot both win. The socket file a killed process leaves behind is removed by the next
// process that holds the lock.
//
// Folders are told apart by their canonical path with its case kept (file names compare
// case-sensitively): "root", "root/" and a symbolic link to it are one folder, "Root" and "root"
// are two.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace velora {

// "T&B ZENTARO " + the lower-case hexadecimal MD5 of the UTF-8 canonical path of `rootFolder`
// (without trailing "/"; the absolute clean path when the folder does not exist). It names the
// lock file and the socket, and is the main form's class name.
QString SingleProcessName(const QString& rootFolder);

// The folder that holds the lock files and sockets of the current user: $XDG_RUNTIME_DIR, else a
// folder "velora-<uid>" in the temporary folder, made readable by the user only.
QString SingleProcessFolder();

class TSingleProcessGuard {
public:
  enum class TResult {
    First,     // this process holds the folder; the socket listens
    Running,   // another process holds the folder and was asked to come to the front
    NoAnswer,  // another process holds the folder but did not take the request in time
  };

  // `folder` empty: SingleProcessFolder().
  explicit TSingleProcessGuard(QString name, QString folder = {});
  ~TSingleProcessGuard();
  TSingleProcessGuard(const TSingleProcessGuard&) = delete;
  TSingleProcessGuard& operator=(const TSingleProcessGuard&) = delete;

  // Takes the folder or asks its holder to come to the front. A holder that has just been taken
  // down (its lock gone, or its socket not yet listening) is waited for up to `waitMs`.
  TResult Acquire(int waitMs = 10000);

  // Called on the GUI thread for each request of a later process, once the event loop runs.
  std::function<void()> OnRestoreRequest;

  QString LockFileName() const;
  QString SocketName() const;

private:
  void AcceptRequests();
  bool AskHolderToRestore();

  QString fName;
  QString fFolder;
  int fLockFd = -1;
  std::unique_ptr<QLocalServer> fServer;
};

}  // namespace velora
