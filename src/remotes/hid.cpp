/*
 * Lists, opens and reads USB HID devices through hidapi, and works out report lengths from the raw
 * descriptor bytes that sysfs holds for a hidraw node. HidSystem hands out the hidapi layer unless
 * SetHidSystem installed another; Devices builds the descriptions and Open turns one of them into
 * a device object that owns the handle. A failed read or write comes back as a negative number, a
 * failed open as an exception.
 */
#include "remotes/hid.h"

#include <hidapi/hidapi.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "framework/exception.h"

namespace velora {

// Walks the descriptor item by item and adds up the bits of its input and output items under the
// report identifier in force. Fields of one report add up: eight 1-bit buttons and one 8-bit axis
// give 16 bits, so 2 bytes, and with the identifier byte a length of 3. A descriptor cut off
// inside an item ends the walk, and the sums reached so far count.
THidReportLengths ReportLengthsOf(const std::vector<uint8_t>& iDescriptor) {
  struct TGlobals {
    uint32_t size = 0, count = 0, id = 0;
  };
  TGlobals globals;
  std::vector<TGlobals> stack;
  std::map<uint32_t, uint32_t> inputBits, outputBits;  // by report identifier
  size_t at = 0;
  while (at < iDescriptor.size()) {
    const uint8_t prefix = iDescriptor[at++];
    if (prefix == 0xFE) {  // a long item: its data size follows, then its tag
      if (at >= iDescriptor.size()) break;
      // The index stands on the size byte here, so the 2 steps over size and tag and the rest over
      // the data.
      at += 2 + iDescriptor[at];
      continue;
    }
    // The low two bits code the data length, with 3 standing for four bytes: 0x75 is a report size
    // with one data byte, 0x77 one with four.
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (at + size > iDescriptor.size()) break;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t(iDescriptor[at + i]) << (8 * i);
    at += size;
    switch (prefix & 0xFC) {
      case 0x74: globals.size = value; break;   // report size (bits)
      case 0x94: globals.count = value; break;  // report count
      case 0x84: globals.id = value; break;     // report identifier
      // Push and pop save and restore size, count and identifier together; a pop with nothing
      // pushed changes nothing.
      case 0xA4: stack.push_back(globals); break;
      case 0xB4:
        if (!stack.empty()) {
          globals = stack.back();
          stack.pop_back();
        }
        break;
      case 0x80: inputBits[globals.id] += globals.size * globals.count; break;
      case 0x90: outputBits[globals.id] += globals.size * globals.count; break;
      default: break;
    }
  }
  const auto longest = [](const std::map<uint32_t, uint32_t>& bits) {
    uint32_t most = 0;
    for (const auto& [id, count] : bits) most = std::max(most, (count + 7) / 8);
    return bits.empty() ? 0 : int(most) + 1;
  };
  return {longest(inputBits), longest(outputBits)};
}

namespace {

QString FromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

// A negative code for the last failure of a hidraw call: the system's error number.
int FailureCode() { return errno > 0 ? -errno : -1; }

class THidapiDevice final : public IHidDevice {
public:
  explicit THidapiDevice(hid_device* device) : fDevice(device) {}
  ~THidapiDevice() override { hid_close(fDevice); }
  int Read(uint8_t* data, size_t size, int timeoutMs) override {
    // Cleared first, so that an older error number is not taken for the reason of this failure.
    errno = 0;
    const int n = hid_read_timeout(fDevice, data, size, timeoutMs);
    return n < 0 ? FailureCode() : n;
  }
  int Write(const uint8_t* report, size_t size) override {
    errno = 0;
    const int n = hid_write(fDevice, report, size);
    return n < 0 ? FailureCode() : n;
  }
  int GetInputReport(uint8_t* report, size_t size) override {
    errno = 0;
    const int n = hid_get_input_report(fDevice, report, size);
    return n < 0 ? FailureCode() : n;
  }

private:
  hid_device* fDevice;
};

class THidapiSystem final : public IHidSystem {
public:
  std::vector<THidDeviceInfo> Devices() override {
    std::vector<THidDeviceInfo> result;
    if (!Initialized()) return result;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
      THidDeviceInfo info;
      info.path = QString::fromLocal8Bit(d->path);
      info.vendorId = d->vendor_id;
      info.productId = d->product_id;
      info.interfaceNumber = d->interface_number;
      info.serialNumber = FromWide(d->serial_number);
      // hidraw gives the report descriptor in sysfs; a device without one is of no use here.
      QFile descriptor(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(QFileInfo(info.path).fileName()));
      if (!descriptor.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = descriptor.readAll();
      const THidReportLengths lengths = ReportLengthsOf(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      info.inputReportLength = lengths.input;
      info.outputReportLength = lengths.output;
      result.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return result;
  }
  std::unique_ptr<IHidDevice> Open(const THidDeviceInfo& iDevice) override {
    if (!Initialized()) throw EMessage(QStringLiteral("the HID layer could not be started"));
    hid_device* device = hid_open_path(iDevice.path.toLocal8Bit().constData());
    // A failed open leaves no handle to ask, so the reason is fetched without one.
    if (!device) throw EMessage(QStringLiteral("%1 could not be opened: %2").arg(iDevice.path, FromWide(hid_error(nullptr))));
    return std::make_unique<THidapiDevice>(device);
  }

private:
  static bool Initialized() {
    // hid_init runs once, at the first use; a failure is kept and holds for the rest of the
    // process.
    static const bool ok = hid_init() == 0;
    return ok;
  }
};

std::atomic<IHidSystem*> gHidSystem{nullptr};

}  // namespace

IHidSystem& HidSystem() {
  static THidapiSystem hidapi;
  IHidSystem* installed = gHidSystem.load();
  return installed ? *installed : hidapi;
}

void SetHidSystem(IHidSystem* iSystem) { gHidSystem.store(iSystem); }

}  // namespace velora
