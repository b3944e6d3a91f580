// Reading the files the program takes whole (playlists, pages, page lists, settings, imports) and
// tidying after its own atomic saves. A path from a command or a list may name anything: a named
// pipe would block the reading thread for ever, a device such as /dev/zero never ends, so these
// readers take regular files only, of a bounded size.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class QSaveFile;

namespace velora {

// The largest document file read whole; a larger one is refused rather than filling the memory.
inline constexpr int64_t kMaxDocumentFileBytes = int64_t(256) * 1024 * 1024;

// Raises ESystemError naming the file unless iFilename is a regular file (links followed) of at
// most iMaxBytes (negative: any size). Only the file's status is read: for readers that open the
// file themselves (tag libraries, decoders).
void CheckRegularFile(const QString& iFilename, int64_t iMaxBytes = -1);

// Opens a regular file for reading, never blocking on what is not one: the status is checked
// before the open, and again on the open descriptor. Returns the descriptor (close-on-exec,
// blocking reads), which the caller closes. Raises ESystemError naming the file.
int OpenRegularFile(const QString& iFilename, int64_t iMaxBytes = -1);

// The whole content of a regular file of at most iMaxBytes (a file growing past the bound while
// it is read is refused too). Raises ESystemError naming the file.
QByteArray ReadRegularFile(const QString& iFilename, int64_t iMaxBytes = kMaxDocumentFileBytes);

// The saver writes a file through a temporary "<name>.XXXXXX" beside it (six letters) and
// renames that into place; a process killed in between leaves the temporary behind. Removes
// such leftovers of iFilename: regular files of exactly that pattern, untouched for some minutes
// (a save of the same file running in another process keeps its own). Nothing else is touched,
// and a failure to remove is no error.
void RemoveSaveLeftovers(const QString& iFilename);

// Whether a document's content carries a password in its stored "base64:" form (an action's
// login, a connection's password).
bool HoldsStoredPassword(const QByteArray& iContent);

// A file that carries a password is the owner's alone (0600), as the configuration files are:
// playlists, pages and event lists sit in folders that others may read. Called on the open save
// file before its content is written; false when the permissions could not be set.
bool KeepStoredPasswordsPrivate(QSaveFile& iFile, const QByteArray& iContent);

}  // namespace velora
