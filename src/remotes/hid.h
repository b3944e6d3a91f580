// USB HID devices for the I/O-board remotes: a small layer of what they need (find the devices
// with their IDs, serial numbers and report lengths; open one; read, write and request reports),
// over hidapi's hidraw backend unless a test installed another layer.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velora {

struct THidDeviceInfo {
  QString path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int interfaceNumber = -1;  // -1: not known
  QString serialNumber;
  // The longest input and output report, each counting the report identifier byte (also where the
  // device numbers no reports); 0 when the device has none.
  int inputReportLength = 0;
  int outputReportLength = 0;
};

class IHidDevice {
public:
  virtual ~IHidDevice() = default;
  // Waits at most `timeoutMs` for an input report and stores its data bytes (without identifier);
  // the count stored, 0 when none came, or a negative error code.
  virtual int Read(uint8_t* data, size_t size, int timeoutMs) = 0;
  // `report` starts with the report identifier (0 for a device that numbers none); the bytes
  // written or a negative error code.
  virtual int Write(const uint8_t* report, size_t size) = 0;
  // Asks the device for its current input report; `report[0]` holds the identifier to ask for and
  // receives it again, the data follow. The bytes stored or a negative error code.
  virtual int GetInputReport(uint8_t* report, size_t size) = 0;
};

class IHidSystem {
public:
  virtual ~IHidSystem() = default;
  // The attached devices, looked for anew at each call. Devices that cannot be read are left out.
  virtual std::vector<THidDeviceInfo> Devices() = 0;
  // Raises with the reason when the device cannot be opened.
  virtual std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& iDevice) = 0;
};

// One layer for the whole process, made at its first use.
IHidSystem& HidSystem();
void SetHidSystem(IHidSystem* iSystem);

// The longest input and output report a HID report descriptor declares, in bytes with the
// identifier byte (0 where it declares none).
struct THidReportLengths {
  int input = 0;
  int output = 0;
};
THidReportLengths ReportLengthsOf(const std::vector<uint8_t>& iDescriptor);

}  // namespace velora
