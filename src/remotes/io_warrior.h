// IO-Warrior USB I/O boards: every pin with a command is an input (low = on runs its "on"
// command, high again its "off" command); the other pins are outputs that scripts drive. The
// board is found by its serial number through the HID layer (remotes/hid.h) and read on a thread
// of the remote's own.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "remotes/base_remote.h"
#include "remotes/hid.h"

namespace velora {

class IIOWarriorRemote : public virtual IRemote {
public:
  static constexpr const char* IID = "{04F3C304-AB36-4DC8-A206-A94F0F31423D}";
  static constexpr int kPins = 56;
  // Pins 0..55 (others raise a range error). True: the pin is low.
  virtual bool GetPort(int iPort) = 0;
  // True pulls the pin low, false lets it go high; the outputs are written at once.
  virtual void SetPort(int iPort, bool iValue) = 0;
  virtual QString GetSerial() = 0;
  virtual void SetSerial(const QString& iValue) = 0;
  // The command lines by pin (56 each).
  virtual QStringList GetPortOn() = 0;
  virtual QStringList GetPortOff() = 0;
};

// Whether the HID device is an IO-Warrior board this remote drives (its pin interface).
bool IsIOWarriorBoard(const THidDeviceInfo& iDevice);

class TIOWarriorRemote final : public TBaseRemote, public virtual IIOWarriorRemote {
public:
  explicit TIOWarriorRemote(Ref<IInstanceData> instance);
  ~TIOWarriorRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  bool GetPort(int iPort) override;
  void SetPort(int iPort, bool iValue) override;
  QString GetSerial() override;
  void SetSerial(const QString& iValue) override;
  QStringList GetPortOn() override;
  QStringList GetPortOff() override;
  // Replaces the command lists (missing pins: empty); a change of settings.
  void SetPortCommands(const QStringList& iOn, const QStringList& iOff);
  bool GetFetchState();
  QString GetCaption() override;

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;

private:
  struct TBoard;
  void ReportReceived(const uint8_t* iData, int iCount);
  void WriteOutputs();  // under fPinLock
  void LogDataError(int iCode);  // under fPinLock

  QString fSerial;
  bool fFetchState = true;
  std::array<QString, kPins> fPortOn;
  std::array<QString, kPins> fPortOff;

  // The pin state (identifier byte, then one bit per pin, 1 = high), the input-pin mask and the
  // claimed board, shared by the read thread and scripts.
  std::mutex fPinLock;
  std::array<uint8_t, 8> fReport{};
  std::vector<uint8_t> fMask;
  std::unique_ptr<TBoard> fBoard;
};

}  // namespace velora
