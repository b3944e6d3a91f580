#include "playout/cartwall_module.h"

#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "playout/cartwall_items.h"

namespace velora {

const TClassInfo& TCartwallModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallModule>({ClassIDAttribute(QStringLiteral("Cartwall"))});
  return info;
}

const TModuleClass& TCartwallModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TCartwallModule>(
      {ProvidesClassAttribute<TAudioCartwallItem>(QString::fromLatin1(ICartwallItem::IID), 0)});
  return cls;
}

void TCartwallModule::Initialize() {
  TModule::Initialize();
  if (auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get()))
    RecreateDeviceConfig(services->GetPlayoutConfig().CartPlayerCount);
}

void TCartwallModule::RecreateDeviceConfig(int iPlayerCount) {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return;
  const QString filter = QString::fromLatin1(IPlaybackDevice::IID);
  const QString base = Tr("Cartwall") + QStringLiteral("\\");
  config->DeleteNodesByPrefix(adtPlayback, QStringLiteral("Cartwall_"));
  // Each cart falls back to the cart wall's common node of its kind, which falls back to the
  // default output (pre-listen and voice tracks to the default pre-listen output).
  const QString kinds[] = {QStringLiteral("OnAir"), QStringLiteral("PFL"), QStringLiteral("VT")};
  const QString captions[] = {Tr("Playback"), Tr("PFL"), Tr("Voice track")};
  for (int k = 0; k < 3; ++k) {
    const QString fallback = k == 0 ? kDefaultDeviceNode : kDefaultPFLDeviceNode;
    config->AddNode(adtPlayback, 1, QStringLiteral("Cartwall_") + kinds[k], fallback, base + captions[k], filter, true,
                    k != 0);
  }
  for (int n = 1; n <= iPlayerCount; ++n)
    for (int k = 0; k < 3; ++k)
      config->AddNode(adtPlayback, 1, QStringLiteral("Cartwall_%1_").arg(n) + kinds[k],
                      QStringLiteral("Cartwall_") + kinds[k],
                      base + FillS(Tr("Cart %d"), {QString::number(n)}) + QStringLiteral("\\") + captions[k], filter,
                      true, k != 0);
}

Ref<ICartwallModule> FindCartwallModule(const Ref<IInstanceData>& iInstance) {
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<ICartwallModule>(modules->GetItem(i))) return module;
  return nullptr;
}

}  // namespace velora
