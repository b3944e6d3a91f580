// Direct access to a hardware I/O port (a parallel port's data register, say) through the port
// library "libinpout.so", which lies outside this system (port I/O needs root, so none ships). The
// library is loaded by the first port object made and kept until the program ends; a failed load
// is tried again by the next one.
//
// The library's entry points are taken to be `short Inp32(short port)` (the port's byte in the
// low byte of the result) and `void Out32(short port, short value)` (writes the low byte).
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>

#include "application/instance_data.h"

namespace velora {

class IIOPort : public virtual IInterface {
public:
  static constexpr const char* IID = "{428CE516-C168-4C44-A468-D482D12355CC}";
  virtual uint8_t Read() = 0;
  virtual void Write(uint8_t iValue) = 0;
  // Read the port, combine its byte with the value and write the result back.
  virtual void WriteAND(uint8_t iValue) = 0;
  virtual void WriteOR(uint8_t iValue) = 0;
  virtual void WriteXOR(uint8_t iValue) = 0;
};

// One port address. Every access to an address, from any object and thread in the process, runs
// under one lock of that address, so two scripts combining bits of the same port lose none.
class TIOPort final : public virtual IIOPort {
public:
  // Loads the port library when it is not loaded yet: "Error loading libinpout.so." when it or one
  // of its entry points is missing (the reason goes to the instance's log).
  TIOPort(uint16_t iPort, const Ref<IInstanceData>& iInstance);
  uint8_t Read() override;
  void Write(uint8_t iValue) override;
  void WriteAND(uint8_t iValue) override;
  void WriteOR(uint8_t iValue) override;
  void WriteXOR(uint8_t iValue) override;
  uint16_t Port() const { return fPort; }

private:
  template <class F>
  void Modify(F combine);

  uint16_t fPort;
  std::mutex* fLock;  // the address's
  using TInp32 = int16_t (*)(int16_t);
  using TOut32 = void (*)(int16_t, int16_t);
  TInp32 fInp32 = nullptr;
  TOut32 fOut32 = nullptr;
};

// The file the port library is loaded from: "libinpout.so", found by the system's library search.
// Tests point it at a stand-in.
QString IOPortLibraryFile();
void SetIOPortLibraryFile(const QString& iFile);

}  // namespace velora
