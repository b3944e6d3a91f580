// Velleman K8055 USB experiment boards through the maker's library "libk8055d.so": the five
// digital inputs are polled on a thread of the remote's own and every change runs its command;
// scripts set the digital outputs through a queue the poll thread works off. The library drives
// one current device at a time, so every call of every board in the process runs under one lock.
#pragma once

#include <QString>
#include <array>
#include <deque>
#include <memory>
#include <mutex>

#include "remotes/base_remote.h"

namespace velora {

class TVendorLibrary;

class IK8055Remote : public virtual IRemote {
public:
  static constexpr const char* IID = "{AC12427B-6801-4EEA-8F5B-454FA771182E}";
  static constexpr int kInputs = 5;
  virtual int GetDeviceAddress() = 0;
  virtual void SetDeviceAddress(int iValue) = 0;
  virtual int GetUpdateInterval() = 0;
  virtual void SetUpdateInterval(int iValue) = 0;
  // iInput 1..5 (others raise a range error); iState true is the command of the input going on.
  virtual QString GetCommand(int iInput, bool iState) = 0;
  virtual void SetCommand(int iInput, bool iState, const QString& iValue) = 0;
  // Queued for the poll thread; they return at once.
  virtual void ClearDigitalChannel(int iChannel) = 0;
  virtual void ClearAllDigital() = 0;
  virtual void SetDigitalChannel(int iChannel) = 0;
};

enum class TPendingCommandType { ctSetDigital, ctClearDigital, ctClearAllDigital };

struct TPendingCommand {
  TPendingCommandType CommandType;
  int Channel = 0;  // not used by ctClearAllDigital
};

class TK8055Remote final : public TBaseRemote, public virtual IK8055Remote {
public:
  explicit TK8055Remote(Ref<IInstanceData> instance);
  ~TK8055Remote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetDeviceAddress() override;
  void SetDeviceAddress(int iValue) override;
  int GetUpdateInterval() override;
  void SetUpdateInterval(int iValue) override;
  QString GetCommand(int iInput, bool iState) override;
  void SetCommand(int iInput, bool iState, const QString& iValue) override;
  void ClearDigitalChannel(int iChannel) override;
  void ClearAllDigital() override;
  void SetDigitalChannel(int iChannel) override;

  // The wait between two tries to open a board that failed (logged once per distinct text).
  static constexpr uint32_t kReopenIntervalMs = 5000;

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;

private:
  using TCommandPair = std::array<QString, 2>;  // [off, on]
  struct TPollSettings {
    std::shared_ptr<const TVendorLibrary> library;
    long address = 0;
    uint32_t interval = 50;
    std::array<TCommandPair, kInputs> commands;
  };
  class TPollThread;
  void Enqueue(const TPendingCommand& iCommand);

  int32_t fDeviceAddress = 0;
  int32_t fUpdateInterval = 50;
  std::array<TCommandPair, kInputs> fCommands;

  // The output queue and the running thread, under their own lock (scripts call from any thread).
  std::mutex fQueueMutex;
  std::deque<TPendingCommand> fPendingCommands;
  std::unique_ptr<TPollThread> fPollThread;
};

}  // namespace velora
