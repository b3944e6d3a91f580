// Consoles of the Morvak family: three-byte frames on a serial line report channel switches and
// two on-air signals; each change runs its configured command line. The line is one-way.
#pragma once

#include <QByteArray>
#include <array>

#include "application/module.h"
#include "remotes/serial_remote.h"

namespace velora {

class IMorvakRemote : public virtual IInterface {
public:
  static constexpr const char* IID = "{26B21A79-630C-4F06-8E46-B8BDD11C56F9}";
  static constexpr int kChannels = 16;
  static constexpr int kOnAirSignals = 2;
  virtual QString GetPort() = 0;
  virtual void SetPort(const QString& iValue) = 0;
  // iChannel 1..16, iOnAir 1..2; iState true is the "on" command. Other numbers raise.
  virtual QString GetChannelCommand(int iChannel, bool iState) = 0;
  virtual void SetChannelCommand(int iChannel, bool iState, const QString& iValue) = 0;
  virtual QString GetOnAirCommand(int iOnAir, bool iState) = 0;
  virtual void SetOnAirCommand(int iOnAir, bool iState, const QString& iValue) = 0;
};

class TMorvakRemote final : public TBaseComPortRemote, public virtual IMorvakRemote {
public:
  explicit TMorvakRemote(Ref<IInstanceData> instance);
  ~TMorvakRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetPort() override { return TBaseComPortRemote::GetPort(); }
  void SetPort(const QString& iValue) override { TBaseComPortRemote::SetPort(iValue); }
  QString GetChannelCommand(int iChannel, bool iState) override;
  void SetChannelCommand(int iChannel, bool iState, const QString& iValue) override;
  QString GetOnAirCommand(int iOnAir, bool iState) override;
  void SetOnAirCommand(int iOnAir, bool iState, const QString& iValue) override;

  // The bytes received and not yet consumed (an incomplete frame).
  QByteArray PendingBytes();

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StopRemote() override;
  // Consumes every complete frame, in order; skips bytes that start none.
  void DataReceived(const QByteArray& iData) override;

private:
  using TCommandPair = std::array<QString, 2>;  // [off, on]
  std::array<TCommandPair, kChannels> fChannelCommands;
  std::array<TCommandPair, kOnAirSignals> fOnAirCommands;
  QByteArray fBuffer;
};

// "Morvak": registers the Morvak remote.
class TMorvakModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
