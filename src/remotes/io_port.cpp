/*
 * Reads and writes single bytes at hardware port addresses through two functions looked up in a
 * loadable library. The constructor fetches both functions and the lock that belongs to the
 * address; every access then runs under that lock. The library's file name is shared by the whole
 * process and has a lock of its own.
 */
#include "remotes/io_port.h"

#include <map>
#include <memory>
#include <mutex>

#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "remotes/vendor_library.h"

namespace velora {

namespace {

const QString kPortLibrary = QStringLiteral("libinpout.so");

std::mutex& FileLock() {
  static std::mutex lock;
  return lock;
}
QString& LibraryFile() {
  static QString file = kPortLibrary;
  return file;
}

// The locks of the addresses used so far; an address keeps its lock until the program ends.
std::mutex& PortLock(uint16_t port) {
  static std::mutex tableLock;
  static std::map<uint16_t, std::unique_ptr<std::mutex>> locks;
  std::lock_guard hold(tableLock);
  std::unique_ptr<std::mutex>& lock = locks[port];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

}  // namespace

QString IOPortLibraryFile() {
  std::lock_guard hold(FileLock());
  return LibraryFile();
}

void SetIOPortLibraryFile(const QString& iFile) {
  std::lock_guard hold(FileLock());
  LibraryFile() = iFile;
}

TIOPort::TIOPort(uint16_t iPort, const Ref<IInstanceData>& iInstance) : fPort(iPort), fLock(&PortLock(iPort)) {
  const QString file = IOPortLibraryFile();
  std::shared_ptr<const TVendorLibrary> library;
  try {
    library = TVendorLibrary::Load(file, {"Inp32", "Out32"}, iInstance);
  } catch (const EMessage&) {
    throw EMessage(FillS(Tr("Error loading %s."), {file}));
  }
  fInp32 = library->EntryPoint<TInp32>("Inp32");
  fOut32 = library->EntryPoint<TOut32>("Out32");
}

uint8_t TIOPort::Read() {
  std::lock_guard hold(*fLock);
  // The library takes a signed 16-bit address, so ports from 0x8000 up go over as negative numbers
  // with the same bits: 0x8000 becomes -32768.
  return uint8_t(fInp32(int16_t(fPort)));
}

void TIOPort::Write(uint8_t iValue) {
  std::lock_guard hold(*fLock);
  fOut32(int16_t(fPort), int16_t(iValue));
}

template <class F>
void TIOPort::Modify(F combine) {
  // One hold covers both the read and the write, so no other access to the address falls between
  // them. The library is called directly because Read and Write take the same lock, which cannot
  // be taken twice by one thread. With 0x0F at the port, WriteOR(0x30) writes 0x3F.
  std::lock_guard hold(*fLock);
  const auto current = uint8_t(fInp32(int16_t(fPort)));
  fOut32(int16_t(fPort), int16_t(combine(current)));
}

void TIOPort::WriteAND(uint8_t iValue) {
  Modify([iValue](uint8_t v) { return uint8_t(v & iValue); });
}
void TIOPort::WriteOR(uint8_t iValue) {
  Modify([iValue](uint8_t v) { return uint8_t(v | iValue); });
}
void TIOPort::WriteXOR(uint8_t iValue) {
  Modify([iValue](uint8_t v) { return uint8_t(v ^ iValue); });
}

}  // namespace velora
