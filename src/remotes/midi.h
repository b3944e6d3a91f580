// MIDI through RtMidi, one API for input and output: the ALSA sequencer where /dev/snd/seq exists,
// else JACK; VELORA_MIDI_API ("alsa" or "jack") decides instead.
//
// The MIDI module ("MIDI") owns the machine's input devices: each is opened once however many
// remotes and monitors use it, and every message it receives is published as "MIDI_MESSAGE"
// (device, status, data 1, data 2) or "MIDI_SYSEX" (device, the whole block). The MIDI remote
// matches its command rules against the messages of its device. Output is a process-wide table of
// open devices by number, for scripts.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <memory>
#include <mutex>
#include <vector>

#include "application/config_object_list.h"
#include "application/module.h"
#include "framework/enum_types.h"
#include "remotes/base_remote.h"

class RtMidiIn;
class RtMidiOut;

namespace velora {

class IStrings;

// True when `value` passes `condition` against `reference`.
bool DataConditionHolds(TDataCondition condition, int value, int reference);

class IMidiCommand : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{A88F599E-5487-461C-9B1C-F24277C32FE8}";
  virtual bool Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) = 0;
  // Runs the command, "$DATA2" replaced by the second data byte, when the rule is enabled and matches.
  virtual void ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) = 0;
};

class TMidiCommand final : public TConfigObject, public virtual IMidiCommand {
public:
  using TConfigObject::TConfigObject;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  bool Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;
  void ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;

  int GetStatus();
  void SetStatus(int iValue);
  int GetData1();
  void SetData1(int iValue);
  int GetData2();
  void SetData2(int iValue);
  TDataCondition GetData2Condition();
  void SetData2Condition(TDataCondition iValue);
  QString GetCommand();
  void SetCommand(const QString& iValue);

private:
  int32_t fStatus = 0;
  int32_t fData1 = 0;
  int32_t fData2 = 0;
  TDataCondition fData2Condition = dcEquals;
  QString fCommand;
};

class IMidiCommandList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{C51B8F4D-F7D3-4A7E-8EF9-F061354FBD49}";
  virtual Ref<IMidiCommand> GetItem(int iIndex) = 0;
};

class TMidiCommandList final : public TConfigObjectList, public virtual IMidiCommandList {
public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IMidiCommandList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IMidiCommand::IID); }
  Ref<IMidiCommand> GetItem(int iIndex) override;
};

class IMidiModule : public virtual IInterface {
public:
  static constexpr const char* IID = "{A08913AA-F8FC-4E1E-8D70-F1FB30913DAD}";
  virtual Ref<IStrings> GetInputDevices() = 0;
  virtual Ref<IStrings> GetOutputDevices() = 0;
  // Counted: the first acquire opens the device, the last release closes it. ERangeError for an
  // index outside the table.
  virtual void AcquireInputDevice(int iIndex) = 0;
  virtual void ReleaseInputDevice(int iIndex) = 0;
};

class TWindowsMidiModule final : public TModule, public virtual IMidiModule {
public:
  explicit TWindowsMidiModule(Ref<IInstanceData> instance);
  ~TWindowsMidiModule() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();

  void Initialize() override;
  void Finalize() override;
  Ref<IStrings> GetInputDevices() override;
  Ref<IStrings> GetOutputDevices() override;
  void AcquireInputDevice(int iIndex) override;
  void ReleaseInputDevice(int iIndex) override;
  // How many users hold the device open (tests).
  int UseCount(int iIndex);

  // Called by the input of device `index` for each message it receives.
  void Received(int index, const std::vector<unsigned char>& message);

private:
  struct TDevice {
    QString name;
    int useCount = 0;
    std::unique_ptr<RtMidiIn> input;
    // What the callback is handed: the module and the device's index.
    std::pair<TWindowsMidiModule*, int> callbackData;
  };
  std::vector<std::unique_ptr<TDevice>> fDevices;
};

class IMidiRemote : public virtual IInterface {
public:
  static constexpr const char* IID = "{13BF6E9B-F3E3-4743-A78B-87F289C1A4DB}";
  virtual int GetDevice() = 0;
  virtual void SetDevice(int iValue) = 0;
  virtual Ref<IMidiCommandList> GetCommands() = 0;
};

class TMidiRemote final : public TBaseRemote, public virtual IMidiRemote {
public:
  explicit TMidiRemote(Ref<IInstanceData> instance);
  ~TMidiRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  int GetDevice() override;
  void SetDevice(int iValue) override;
  // The name of the device at the last save or selection; it wins over the index at a start, so
  // a re-plug that moves the devices does not bind the remote to another one.
  QString GetDeviceName();
  void SetDeviceName(const QString& iValue);
  Ref<IMidiCommandList> GetCommands() override;

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  Ref<IMidiModule> Module();

  int32_t fDevice = 0;
  QString fDeviceName;
  Ref<TMidiCommandList> fCommands;
  int fAcquired = -1;
};

// The process-wide table of open MIDI outputs by device number, one lock for every call.
namespace midi_out {
// The names of the output devices, in device order.
QStringList OutputDevices();
// "MidiOutOpen (device %d): Error %d" (the MIDI layer's error type) when the device cannot be
// opened; an open device keeps its handle. Every handle still open is closed when the process ends.
void Open(int iDevice);
// "MIDI device %d is not open" for these three when the device is not open.
void Close(int iDevice);
void Short(int iDevice, uint8_t iStatus, uint8_t iData1, uint8_t iData2);
// "MIDI SysEx data is empty" for an empty block.
void SysEx(int iDevice, const QByteArray& iData);
}  // namespace midi_out

}  // namespace velora
