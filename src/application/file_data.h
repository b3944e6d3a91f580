// The file-data interface of the file access layer: the bytes of a file wherever they come from
// (a local file, a transfer still running, memory, or computed on demand), and a seekable stream
// over them. Readers share no position: each read names its offset, so any number of threads may
// read one file data at once.
#pragma once

#include <cstdint>

#include "framework/interface.h"

namespace velora {

class IFileData : public virtual IInterface {
public:
  static constexpr const char* IID = "{A37A6D96-AB33-4A42-8DE8-212C6DED6FFC}";
  // The total size in bytes; -1 while it is not known yet (a transfer still running).
  virtual int64_t GetSize() = 0;
  // How many bytes from the start are available now.
  virtual int64_t GetDownloadPosition() = 0;
  // Blocks until a running transfer has delivered iPosition bytes (or has ended).
  virtual void WaitForPosition(int64_t iPosition) = 0;
  // Up to iCount bytes from iOffset into iBuffer; the number delivered.
  virtual int Read(int64_t iOffset, void* iBuffer, int iCount) = 0;
  // True while more data are still to come.
  virtual bool IsIncomplete() = 0;
};

// File data that grows at its end (a transfer's store).
class IWritableFileData : public virtual IFileData {
public:
  static constexpr const char* IID = "{72BFC274-76A6-4EF0-AA18-E40D08876870}";
  // Adds iCount bytes at the end; the number added.
  virtual int Append(const void* iBuffer, int iCount) = 0;
};

// A fixed underlying type: any int, also one outside the list, is a value a caller can pass.
enum TSeekOrigin : int { soBeginning, soCurrent, soEnd };

class IStream : public virtual IInterface {
public:
  static constexpr const char* IID = "{01B2CFDE-9214-4753-A178-FA565DF7C92E}";
  // The stream's own lock, for callers that need several calls to act as one.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The new position, kept within 0..size.
  virtual int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) = 0;
  virtual int Read(void* iBuffer, int iCount) = 0;
  virtual int64_t GetSize() = 0;
};

}  // namespace velora
