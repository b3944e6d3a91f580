// Pellox networks (the Vostrim consoles' control protocol): the program is a node with 64 switched
// objects (actuators); when the console sets one, the remote runs the command configured for the
// actuator and state. The protocol library "libpellox.so" does the network; the remote describes
// its node, opens the transport (TCP, UDP or raw Ethernet) and takes actuator changes from the
// library's callback as messages on its queue.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "application/module.h"
#include "framework/enum_helpers.h"
#include "remotes/base_remote.h"

namespace velora {

class TVendorLibrary;

VELORA_ENUM(TCommunicationMode, "cm", (cmTCP, cmUDP, cmEthernet), ())

class IPelloxRemote : public virtual IRemote {
public:
  static constexpr const char* IID = "{C6973B56-1FB7-49A8-B443-89C2B49FCB45}";
  static constexpr int kActuators = 64;
  // iIndex 0..63 (others raise a range error); iState true selects the "on" command.
  virtual QString GetActuatorCommand(int iIndex, bool iState) = 0;
  // Not a restart: the running node takes the new command at once.
  virtual void SetActuatorCommand(int iIndex, bool iState, const QString& iValue) = 0;
};

// The node description and the objects as the library reads them (little-endian, packed as the
// offsets below say).
inline constexpr size_t kPelloxNodeInfoSize = 128;
inline constexpr size_t kPelloxObjectSize = 108;
inline constexpr uint16_t kPelloxFirstObject = 1024;  // the library's number of object 0
using TPelloxNodeInfo = std::array<uint8_t, kPelloxNodeInfoSize>;
using TPelloxObjects = std::array<uint8_t, kPelloxObjectSize * IPelloxRemote::kActuators>;
TPelloxNodeInfo MakePelloxNodeInfo(uint32_t iAddress, const QString& iDescription, const QString& iName);
TPelloxObjects MakePelloxObjects();

class TPelloxRemote final : public TBaseRemote, public virtual IPelloxRemote {
public:
  explicit TPelloxRemote(Ref<IInstanceData> instance);
  ~TPelloxRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetActuatorCommand(int iIndex, bool iState) override;
  void SetActuatorCommand(int iIndex, bool iState, const QString& iValue) override;

  // The transport and the raw-Ethernet device, for the form; changes of settings.
  TCommunicationMode GetCommunicationMode();
  void SetCommunicationMode(TCommunicationMode iValue);
  QString GetEthernetDevice();
  void SetEthernetDevice(const QString& iValue);

  // The library's network interfaces for the form: "name" and the 6-byte hardware address each;
  // raises with the library's text when it gives no list.
  struct TEthernetInterface {
    QString name;
    std::array<uint8_t, 6> address{};
  };
  static std::vector<TEthernetInterface> EthernetInterfaces(const Ref<IInstanceData>& iInstance);

  void HandleMessage(const Ref<IBaseMessage>& message) override;

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void StartRemote() override;
  void StopRemote() override;

public:
  // What the library's callback gets as user data: where to post.
  struct TCallbackInfo {
    IInstanceData* Instance = nullptr;
    TMessageHandle MessageHandle = 0;
  };

private:
  TCommunicationMode fCommunicationMode = TCommunicationMode::cmTCP;
  QString fIP;
  int32_t fPort = 34848;
  QString fEthernetDevice;
  // This node's address and name on the network; two stations on one network need their own.
  int32_t fNodeAddress = 0x1234;
  QString fNodeName = QStringLiteral("Test Name");
  std::array<std::array<QString, 2>, kActuators> fActuatorCommand;  // [off, on]

  // While running: the library keeps pointers to these.
  TCallbackInfo fCallbackInfo;
  TPelloxNodeInfo fNodeInfo{};
  TPelloxObjects fObjects{};
  std::shared_ptr<const TVendorLibrary> fLibrary;
  void* fInterface = nullptr;
  void* fHandler = nullptr;
};

// "Pellox": registers the Pellox remote.
class TPelloxModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
