/*
 * Drives an I/O board whose pins are either inputs that run commands or outputs that scripts set.
 * StartRemote finds the board by serial number, derives the input mask from the configured
 * commands and starts a thread that passes incoming reports to ReportReceived. That method
 * compares them with the stored pin state, while GetPort and SetPort work on the same state from
 * other threads. The pin state, the mask and the claimed board are shared under fPinLock.
 */
#include "remotes/io_warrior.h"

#include "application/standard_actions.h"
#include "framework/exception.h"
#include "framework/threads.h"

namespace velora {

namespace {

constexpr uint16_t kCodeMercenaries = 0x07C0;
// 56 pins at 8 per byte; with the identifier byte in front this fills the 8 bytes of fReport
// exactly.
constexpr int kMaxDataBytes = 7;
// A read waits this long for a report, so that a stop is seen in time.
constexpr int kReadWaitMs = 100;
// After a failed read: the next try (a board pulled out fails every read).
constexpr uint32_t kErrorPauseMs = 500;

void CheckPin(int pin) {
  if (pin < 0 || pin >= IIOWarriorRemote::kPins)
    throw ERangeError(QStringLiteral("Pin %1 out of range (0..%2)").arg(pin).arg(IIOWarriorRemote::kPins - 1));
}

}  // namespace

bool IsIOWarriorBoard(const THidDeviceInfo& d) {
  // Only the pin interface; the boards' second interface serves their special modes.
  if (d.interfaceNumber > 0) return false;
  // The length counts the identifier byte, so 3 means 2 data bytes or 16 pins, 5 means 32 pins,
  // and 7 or 8 mean 48 or 56.
  const int length = d.inputReportLength;
  if (d.vendorId == kCodeMercenaries && d.productId == 0x1501 && length == 3) return true;
  if (d.productId == 0x1500 && length == 5) return true;
  return d.productId == 0x1503 && (length == 7 || length == 8);
}

// The claimed board while the remote runs: its reader thread and the commands it runs.
struct TIOWarriorRemote::TBoard {
  std::unique_ptr<IHidDevice> device;
  int inputLength = 0;
  int outputLength = 0;
  // Copies taken at the start, so the reader picks its commands under fPinLock without touching
  // the settings.
  std::array<QString, kPins> on, off;
  int lastError = 0;  // logged since the last report that arrived
  // Declared last and so destroyed first, while the device it reads still exists.
  std::unique_ptr<TSimpleThread> reader;
};

// Every pin starts high, which reads as off; byte 0 is the report identifier 0.
TIOWarriorRemote::TIOWarriorRemote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {
  fReport.fill(0xFF);
  fReport[0] = 0;
}

// The stop has to come in this destructor: after it the members used by the reader thread are
// gone, and a virtual call no longer reaches this class's StopRemote.
TIOWarriorRemote::~TIOWarriorRemote() { StopBeforeDestruction(); }

const TClassInfo& TIOWarriorRemote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TIOWarriorRemote>(
      {ClassIDAttribute(QStringLiteral("IOWarrior")), ClassDescriptionAttribute(QStringLiteral("IO-Warrior"))});
  return info;
}

const TPersistentClass& TIOWarriorRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TIOWarriorRemote>(
      &TBaseRemote::PersistentClass(), [](TFieldTable<TIOWarriorRemote>& f) {
        f.String(QStringLiteral("Serial"), &TIOWarriorRemote::fSerial);
        f.OnOff(QStringLiteral("FetchState"), &TIOWarriorRemote::fFetchState, true);
      });
  return cls;
}

QString TIOWarriorRemote::GetCaption() {
  TReadScope read(*this);
  return QStringLiteral("%1 (%2)").arg(GetDescription(), fSerial);
}

// Pins are active low, so a cleared bit gives true. Pin 10 is bit 2 of fReport[2]: one byte for
// the identifier, one for pins 0 to 7.
bool TIOWarriorRemote::GetPort(int iPort) {
  CheckPin(iPort);
  std::lock_guard lock(fPinLock);
  return (fReport[size_t(1 + iPort / 8)] & (1u << (iPort % 8))) == 0;
}

// Without a running board only the stored state changes, and the next start sets that back to
// high.
void TIOWarriorRemote::SetPort(int iPort, bool iValue) {
  CheckPin(iPort);
  std::lock_guard lock(fPinLock);
  uint8_t& byte = fReport[size_t(1 + iPort / 8)];
  const uint8_t bit = uint8_t(1u << (iPort % 8));
  byte = iValue ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
  WriteOutputs();
}

void TIOWarriorRemote::WriteOutputs() {
  if (!fBoard) return;
  // Input pins are always written high, which keeps them inputs.
  std::vector<uint8_t> report(size_t(std::max<int>(fBoard->outputLength, int(fMask.size()) + 1)), 0);
  for (size_t i = 0; i < fMask.size(); ++i) report[i + 1] = fReport[i + 1] | fMask[i];
  const int result = fBoard->device->Write(report.data(), report.size());
  if (result < 0) LogDataError(-result);
}

QString TIOWarriorRemote::GetSerial() { return GetLocked(fSerial); }
void TIOWarriorRemote::SetSerial(const QString& iValue) { ChangeSetting(fSerial, iValue); }
bool TIOWarriorRemote::GetFetchState() { return GetLocked(fFetchState); }

QStringList TIOWarriorRemote::GetPortOn() {
  TReadScope read(*this);
  return QStringList(fPortOn.begin(), fPortOn.end());
}

QStringList TIOWarriorRemote::GetPortOff() {
  TReadScope read(*this);
  return QStringList(fPortOff.begin(), fPortOff.end());
}

void TIOWarriorRemote::SetPortCommands(const QStringList& iOn, const QStringList& iOff) {
  std::array<QString, kPins> on, off;
  // A list shorter than 56 entries gives empty strings for the remaining pins, and entries past
  // the last pin are dropped.
  for (int p = 0; p < kPins; ++p) {
    on[size_t(p)] = iOn.value(p);
    off[size_t(p)] = iOff.value(p);
  }
  TUpdateScope update(*this);
  ChangeSetting(fPortOn, on);
  ChangeSetting(fPortOff, off);
}

Ref<IConfigValues> TIOWarriorRemote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  // Only pins with a command are written; DoSetConfig reads a missing entry as empty, so the two
  // agree and loading also clears old commands.
  for (int p = 0; p < kPins; ++p)
    if (!fPortOn[size_t(p)].isEmpty()) values->WriteString(QStringLiteral("On%1").arg(p), fPortOn[size_t(p)]);
  for (int p = 0; p < kPins; ++p)
    if (!fPortOff[size_t(p)].isEmpty()) values->WriteString(QStringLiteral("Off%1").arg(p), fPortOff[size_t(p)]);
  return values;
}

void TIOWarriorRemote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  for (int p = 0; p < kPins; ++p) {
    fPortOn[size_t(p)] = config->ReadString(QStringLiteral("On%1").arg(p), QString());
    fPortOff[size_t(p)] = config->ReadString(QStringLiteral("Off%1").arg(p), QString());
  }
}

// Raises when no board matches or the board cannot be opened. fBoard is set only near the end, so
// after such a failure the remote holds no board.
void TIOWarriorRemote::StartRemote() {
  // An empty serial number names no board (a board without one is never taken by chance).
  const THidDeviceInfo* found = nullptr;
  const std::vector<THidDeviceInfo> devices = fSerial.isEmpty() ? std::vector<THidDeviceInfo>{} : HidSystem().Devices();
  for (const THidDeviceInfo& d : devices) {
    if (IsIOWarriorBoard(d) && d.serialNumber == fSerial) {
      found = &d;
      break;
    }
  }
  if (!found) throw EMessage(QStringLiteral("IOWarrior device not found."));

  auto board = std::make_unique<TBoard>();
  board->inputLength = found->inputReportLength;
  board->outputLength = found->outputReportLength;
  board->on = fPortOn;
  board->off = fPortOff;
  board->device = HidSystem().Open(*found);
  const int dataBytes = board->inputLength - 1;
  // Held to the end of the start, so that scripts and the new reader thread see report, mask and
  // board change together.
  std::lock_guard lock(fPinLock);
  fMask.assign(size_t(dataBytes), 0);
  fReport.fill(0xFF);
  fReport[0] = 0;
  // A pin with either command is an input. Commands on pins 0 and 9 give the mask bytes 0x01 and
  // 0x02. Commands for pins beyond the board's data bytes are left out.
  for (int p = 0; p < dataBytes * 8; ++p)
    if (!fPortOn[size_t(p)].isEmpty() || !fPortOff[size_t(p)].isEmpty()) fMask[size_t(p / 8)] |= uint8_t(1u << (p % 8));
  // With the present levels fetched, the first report runs commands only for inputs that changed
  // since. Otherwise inputs are taken as high, and one already low at the start runs its "on"
  // command with the first report.
  if (fFetchState) {
    std::array<uint8_t, 8> current{};
    const int n = board->device->GetInputReport(current.data(), current.size());
    if (n < 0) {
      // fBoard is not set yet, so this error is logged without the check for a repeated one.
      LogDataError(-n);
    } else {
      for (int i = 1; i < n && i <= dataBytes; ++i) fReport[size_t(i)] = current[size_t(i)];
    }
  }
  fBoard = std::move(board);
  // The plain pointer stays valid for the thread because StopRemote ends the thread before the
  // board is destroyed.
  TBoard* b = fBoard.get();
  b->reader = std::make_unique<TSimpleThread>(
      true,
      [this, b](TThreadControl& thread) {
        std::array<uint8_t, 64> data{};
        while (!thread.Terminated()) {
          const int n = b->device->Read(data.data(), data.size(), kReadWaitMs);
          if (n > 0) {
            ReportReceived(data.data(), n);
          } else if (n < 0) {
            {
              std::lock_guard lock(fPinLock);
              LogDataError(-n);
            }
            thread.WaitForEvent(kErrorPauseMs);
          }
        }
      },
      QStringLiteral("IOWarriorRead"));
  b->reader->Start();
}

void TIOWarriorRemote::StopRemote() {
  std::unique_ptr<TBoard> board;
  {
    std::lock_guard lock(fPinLock);
    // Taken out under the lock, so later writes and reports find no board. The thread is ended
    // after the lock is released, since it may itself be waiting for fPinLock.
    board = std::move(fBoard);
  }
  if (board) board->reader.reset();  // before the device it reads goes
}

// Under fPinLock.
void TIOWarriorRemote::LogDataError(int iCode) {
  // A board pulled out fails every read: its error is logged again only after a report came.
  if (fBoard) {
    if (fBoard->lastError == iCode) return;
    fBoard->lastError = iCode;
  }
  LogToInstance(GetInstance(), lcError, QStringLiteral("IOWarrior: Data error %1").arg(iCode));
}

// Commands are collected under fPinLock and run after it is released, so a command that leads to
// GetPort or SetPort on this thread does not block on a lock already held. With mask 0x0F, stored
// 0xF3 and incoming 0x02, the merged byte is 0xF2; only bit 0 changed, to low, so the "on" command
// of pin 0 runs.
void TIOWarriorRemote::ReportReceived(const uint8_t* iData, int iCount) {
  QStringList commands;
  {
    std::lock_guard lock(fPinLock);
    if (!fBoard) return;
    fBoard->lastError = 0;
    // Bounded by the bytes that arrived, by the board's own data length, which is also the size of
    // fMask, and by the room in fReport.
    const int dataBytes = std::min({iCount, fBoard->inputLength - 1, kMaxDataBytes});
    for (int i = 0; i < dataBytes; ++i) {
      uint8_t& stored = fReport[size_t(i + 1)];
      // Only input pins take the board's level: an output keeps what a script set, also when a
      // report made before that write arrives after it.
      const uint8_t mask = fMask[size_t(i)];
      const uint8_t received = uint8_t((iData[i] & mask) | (stored & ~mask));
      const uint8_t changed = received ^ stored;
      if (!changed) continue;
      stored = received;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(changed & (1u << bit))) continue;
        const size_t pin = size_t(8 * i + bit);
        commands << ((received & (1u << bit)) ? fBoard->off[pin] : fBoard->on[pin]);
      }
    }
  }
  for (const QString& command : commands) ExecuteCommand(command);
}

}  // namespace velora
