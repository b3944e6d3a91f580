#include "playout/playback_control.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"

namespace velora {

TPlaybackControl::TPlaybackControl(Ref<IInstanceData> instance, int iIndex)
    : TPlaylist(std::move(instance)), fIndex(iIndex) {}

Ref<TPlaybackControl> TPlaybackControl::Create(Ref<IInstanceData> instance, int iIndex) {
  auto control = CreateObject<TPlaybackControl>(std::move(instance), iIndex);
  control->CreatePlayers();
  return control;
}

void TPlaybackControl::CreatePlayers() {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const int count =
      config ? config->ReadInteger(ccMain, QStringLiteral("Playlist%1").arg(fIndex), QStringLiteral("PlayerCount"), 2)
             : 0;
  std::vector<Ref<TOrdinaryPlayerControl>> players;
  for (int i = 0; i < count; ++i)
    players.push_back(CreateObject<TOrdinaryPlayerControl>(GetInstance(), GetMutex(), i, fIndex));
  std::lock_guard lock(fPlayersMutex);
  fPlayers = std::move(players);
}

int TPlaybackControl::GetPlayerCount() {
  std::lock_guard lock(fPlayersMutex);
  return int(fPlayers.size());
}

Ref<TOrdinaryPlayerControl> TPlaybackControl::GetPlayer(int iIndex) {
  std::lock_guard lock(fPlayersMutex);
  if (iIndex < 0 || iIndex >= int(fPlayers.size())) throw ERangeError();
  return fPlayers[size_t(iIndex)];
}

bool TPlaybackControl::IsPlaying() {
  std::vector<Ref<TOrdinaryPlayerControl>> players;
  {
    std::lock_guard lock(fPlayersMutex);
    players = fPlayers;
  }
  for (const auto& player : players)
    if (player->IsActive()) return true;
  return false;
}

void TPlaybackControl::Finalize() {
  std::vector<Ref<TOrdinaryPlayerControl>> players;
  {
    std::lock_guard lock(fPlayersMutex);
    players.swap(fPlayers);
  }
  for (const auto& player : players) player->DoClose();
}

}  // namespace velora
