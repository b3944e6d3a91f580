// The thin layer between the program and the operating system: counters, file copying, folders,
// starting documents and programs, computer and user names, the millisecond tick, the process
// priority and free memory. Everything else calls these instead of the system directly, and all
// of them may be called from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

#include "framework/exception.h"

namespace velora {

// A failed system call: the message is the system's own text for the error code.
class ESystemError : public Exception {
 public:
  explicit ESystemError(int errorCode);
  ESystemError(int errorCode, QString message);
  int ErrorCode() const noexcept { return errorCode_; }
  QString ClassName() const override { return QStringLiteral("ESystemError"); }

 private:
  int errorCode_;
};

// The system's text for an error number (errno), in the user's language.
QString SystemErrorMessage(int errorCode);

// Atomic increment and decrement of a 32-bit counter; both return the new value.
int32_t LockedIncrement(std::atomic<int32_t>& value);
int32_t LockedDecrement(std::atomic<int32_t>& value);

// Copies a file with its permissions and modification time. Without overwrite an existing
// destination makes the copy fail. The copy is written beside the destination and renamed into
// place, so a failed copy never leaves a half-written destination behind. Raises ESystemError.
void CopyFileChecked(const QString& source, const QString& destination, bool overwrite);

// True when the path names a network share: the "\\server\share" form of stored paths, or a path
// on a mounted network file system (NFS, SMB/CIFS and their kin).
bool IsUNCPath(const QString& path);

// The system's folder for temporary files, with a trailing "/".
QString GetTempFolder();

// How a program started through the shell shows its window.
enum class TShowWindow { Normal, Hidden };

// Opens a document, address or program like a file manager's "open": an executable file (or a
// program found on the search path) is started with `parameters` split into arguments, anything
// else is handed to the desktop's opener (xdg-open). Returns without waiting; shows no dialog. A
// start that fails is logged; the result says whether the start could be requested.
bool ShellExecuteOpen(const QString& file, const QString& parameters, TShowWindow show);
// Starts a program with an argument list, detached and without a shell: the program is a path to an
// executable file or a name found on the search path, resolved to its absolute path; every argument
// arrives as given. False with oError set (and the failure logged) when it cannot be started.
bool StartProgramDetached(const QString& program, const QStringList& arguments, QString* oError);
// Runs a program resolved as StartProgramDetached resolves it and waits for it to end: standard
// input read from `inputFile` and standard output written to `outputFile` (empty: none and
// discarded), no shell. Answers the program's exit code; 127 when it cannot be found or started
// and -1 when it ended abnormally, both with oError set. oErrorOutput (when given) receives what
// the program wrote to standard error.
int RunProgramWaited(const QString& program, const QStringList& arguments, const QString& inputFile,
                     const QString& outputFile, QString* oError, QString* oErrorOutput = nullptr);
// ShellExecuteOpen with a normally shown window (scripts: "ShellExecute").
bool ShellOpenVisible(const QString& file, const QString& parameters);
// ShellExecuteOpen with a hidden window (scripts: "ShellExecuteHidden"). Linux gives no say over
// another program's windows: the program starts detached from any terminal, without output.
bool ShellOpenHidden(const QString& file, const QString& parameters);

uint32_t GetThreadID();
uint32_t GetProcessID();

// Folder of the running program file, with a trailing "/".
QString GetProgramFolder();

// The computer's network name (the host name), whole; empty only when the system call fails.
QString GetComputerName();
// Name of the user the process runs as. Raises ESystemError when the system cannot tell.
QString GetUserName();

// Milliseconds since the system started, as a 64-bit count (read through the process clock).
int64_t GetTickCount64Fallback();

// Folders that stored settings and scripts name by number; the numbers are the stored ones.
enum TSpecialFolder : int {
  sfDesktop = 0,
  sfDocuments = 5,
  sfMusic = 13,
  sfAppData = 26,
  sfLocalAppData = 28,
  sfCommonAppData = 35,
  sfPictures = 39,
  sfProfile = 40,
};
// Path of a special folder by number, without trailing delimiter; empty for an unknown number.
QString GetSpecialFolder(int folderID);
// The folder for application data shared by the installation (sfCommonAppData).
QString GetCommonAppDataFolder();

// Process priority levels by index: 0 realtime, 1 high, 2 above normal, 3 normal, 4 below normal,
// 5 idle. On Linux each level is a nice value (-20, -10, -5, 0, 5, 19).
int GetProcessPriorityIndex();
// Sets the level of every thread of the process, keeping each thread's offset from the process
// level. Raising the priority needs the privilege to do so; a refusal is logged and changes
// nothing.
void SetProcessPriorityIndex(int index);

// Physical memory available for new allocations, in bytes.
int64_t GetAvailablePhysicalMemory();

}  // namespace velora
