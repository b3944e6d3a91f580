/*
 * Registers the cart wall's classes, builds its tree of playback device nodes and lists its text
 * commands. On start the number of players is read from the configuration, and the nodes are
 * rebuilt from it: common ones first, then a pair for each player that falls back to them, and a
 * further branch if the voice tracking module is present. Other code finds the module through the
 * instance's module list. Where the instance lacks a service, the functions here do nothing or
 * return null.
 */
#include "playout/cartwall_module.h"

#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/addable_items.h"
#include "model/simple_items.h"
#include "playout/cartwall_items.h"
#include "playout/vt_cartwall_module.h"

namespace velora {

const TClassInfo& TCartwallModule::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCartwallModule>({ClassIDAttribute(QStringLiteral("Cartwall")),
                                         ClassDescriptionAttribute(QStringLiteral("Cartwall"))});
  return info;
}

// Carts and triggers are registered under the IDs their lists report from GetItemGUID. The page
// item appears twice because two interfaces ask for addable items.
const TModuleClass& TCartwallModule::ModuleClass() {
  // The core module gives the page item to the factory as a playlist item already; this module
  // only offers it where items are added.
  static const TModuleClass cls = TModuleClass::Declare<TCartwallModule>(
      {ProvidesClassAttribute<TAudioCartwallItem>(QString::fromLatin1(ICartwallItem::IID), 0),
       ProvidesClassAttribute<TCartwallTrigger>(QString::fromLatin1(ICartwallTrigger::IID), 0),
       ProvidesClassAttribute<TCartwallPagePlaylistItem>(IID_IAddablePlaylistItem, 0),
       ProvidesClassAttribute<TCartwallPagePlaylistItem>(IID_IDBAddablePlaylistItem, 0)});
  return cls;
}

void TCartwallModule::Initialize() {
  TModule::Initialize();
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) return;
  const QString section = QStringLiteral("Cartwall");
  // Columns times rows: the defaults 3 and 1 give players 1 to 3, while 4 and 2 give 1 to 8.
  RecreateDeviceConfig(config->ReadInteger(ccMain, section, QStringLiteral("PlayerCountX"), 3) *
                       config->ReadInteger(ccMain, section, QStringLiteral("PlayerCountY"), 1));
}

// Can be called again with another count, since it removes the old nodes before adding new ones.
void TCartwallModule::RecreateDeviceConfig(int iPlayerCount) {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return;
  const QString filter = QString::fromLatin1(IPlaybackDevice::IID);
  const QString sep = QStringLiteral("\\");
  // Translated texts go only into the displayed paths. The node names stay untranslated, so
  // assignments do not depend on the language.
  const QString cartwall = Tr("Cartwall");
  const QString onAir = Tr("ON AIR device");
  const QString pfl = Tr("PFL device");
  const QString noNumber = Tr("Player without number");
  auto player = [](int n) { return FillS(Tr("Player %d"), {QString::number(n)}); };
  // These three arrays share one index: 0 is on air, 1 is pre-listening.
  const QString common[] = {QStringLiteral("Cartwall_OnAir"), QStringLiteral("Cartwall_PFL")};
  const QString kinds[] = {QStringLiteral("_OnAir"), QStringLiteral("_PFL")};
  const QString captions[] = {onAir, pfl};

  // One change of the configuration for the whole rebuild: the devices page and the players
  // re-resolve their outputs once, never against half the nodes.
  TUpdateScope update(*config);
  // The prefix also matches the Cartwall_VT nodes, so these disappear as well and return only if
  // the code below adds them again. After a change from 8 players to 3, nothing is left of players
  // 4 to 8.
  config->DeleteNodesByPrefix(adtPlayback, QStringLiteral("Cartwall"));
  // An unassigned cart pre-listens on the default pre-listen output, never on air: the common PFL
  // node falls back to "DefaultPFL" as every other pre-listen node does.
  config->AddNode(adtPlayback, 2, common[0], kDefaultDeviceNode, cartwall + sep + onAir, filter,
                  true, false);
  config->AddNode(adtPlayback, 2, common[1], kDefaultPFLDeviceNode, cartwall + sep + pfl, filter,
                  true, true);
  // For n = 2 and k = 1 this adds Cartwall_2_PFL with Cartwall_PFL as its fallback. A count of 0
  // adds no player nodes but keeps the common ones.
  for (int n = 1; n <= iPlayerCount; ++n)
    for (int k = 0; k < 2; ++k)
      config->AddNode(adtPlayback, 2, QStringLiteral("Cartwall_%1").arg(n) + kinds[k], common[k],
                      cartwall + sep + player(n) + sep + captions[k], filter, true, false);
  // Number 0 stands for a player without a number, which is why the loop above starts at 1.
  for (int k = 0; k < 2; ++k)
    config->AddNode(adtPlayback, 2, QStringLiteral("Cartwall_0") + kinds[k], common[k],
                    cartwall + sep + noNumber + sep + captions[k], filter, true, false);

  // The module is optional, so its absence just ends the rebuild here.
  if (!GetModule<IVTCartwallModule>(GetInstance(), false)) return;
  const QString vt = QStringLiteral("Cartwall_VT");
  const QString vtPath = Tr("Voice Tracking") + sep + cartwall;
  // This branch has one node per player instead of a pair, and each falls back to Cartwall_VT.
  config->AddNode(adtPlayback, 8, vt, kDefaultDeviceNode, vtPath, filter, true, false);
  for (int n = 1; n <= iPlayerCount; ++n)
    config->AddNode(adtPlayback, 8, QStringLiteral("Cartwall_%1_VT").arg(n), vt,
                    vtPath + sep + player(n), filter, true, false);
  config->AddNode(adtPlayback, 8, QStringLiteral("Cartwall_0_VT"), vt, vtPath + sep + noNumber,
                  filter, true, false);
}

// Gives 14 commands: nine modes, made of three plain ones and each of them limited to one of the
// other two as the current mode, such as CARTWALL MODE PFL IF ON AIR, and five others.
QStringList CartwallCommandList() {
  QStringList list;
  for (const char* mode :
       {"ON AIR", "OFF AIR", "PFL", "ON AIR IF OFF AIR", "ON AIR IF PFL", "OFF AIR IF ON AIR",
        "OFF AIR IF PFL", "PFL IF OFF AIR", "PFL IF ON AIR"})
    list << QStringLiteral("CARTWALL MODE ") + QLatin1String(mode);
  for (const char* word : {"NEXT", "STOP ALL", "FADEOUT ALL", "NEXT PAGE", "PREVIOUS PAGE"})
    list << QStringLiteral("CARTWALL ") + QLatin1String(word);
  return list;
}

Ref<IStrings> TCartwallModule::GetCommandList() {
  return TStringsAdapter::FromList(CartwallCommandList());
}

Ref<ICartwallModule> FindCartwallModule(const Ref<IInstanceData>& iInstance) {
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  // The null test sits in the loop condition, so a missing module list leads straight to the null
  // result. If several modules match, the first one is returned.
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto module = std::dynamic_pointer_cast<ICartwallModule>(modules->GetItem(i)))
      return module;
  return nullptr;
}

}  // namespace velora
