/*
 * Turns the general player control into one numbered player of a playlist. The constructor only
 * stores the indexes and the playlist's lock; AfterConstruction then installs the lock, builds the
 * command ID and loads the settings, so the object is not usable before that second step. One text
 * built from both indexes links the rest: ReadSettings reads under it, RegisterDeviceConfig adds
 * device nodes under it, and the destructor deletes the nodes whose names begin with it.
 */
#include "playout/ordinary_player_control.h"

#include "application/audio_device_config.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

TOrdinaryPlayerControl::TOrdinaryPlayerControl(Ref<IInstanceData> instance, Ref<IMutex> iMutex, int iIndex,
                                               int iPlaybackControlIndex)
    : TPlayerControl(std::move(instance), iIndex),
      fPlaylistMutex(std::move(iMutex)),
      fPlaybackControlIndex(iPlaybackControlIndex) {
  fPlayerType = ptOrdinaryPlayer;
  fParentIndex = iPlaybackControlIndex;
}

void TOrdinaryPlayerControl::AfterConstruction() {
  TPlayerControl::AfterConstruction();
  // Player and playlist lock together from here on.
  if (fPlaylistMutex) SetSharedLock(fPlaylistMutex);
  // Opened only after the lock has been exchanged, so that the bracket begins and ends on the same
  // lock.
  TUpdateScope update(*this);
  fRuntimeOptions = TEnumSet<TPlayerControlOptions>::AllValues();
  // Counted from 1, unlike the configuration ID: player 1 of playlist 0 answers to "PLAYER 1-2"
  // but is stored as "Player0_1".
  fCommandID = QStringLiteral("PLAYER %1-%2").arg(fParentIndex + 1).arg(fIndex + 1);
  ReadSettings();
}

TOrdinaryPlayerControl::~TOrdinaryPlayerControl() {
  MarkDeleting();
  // The player's nodes go with it, the pre-listen node ("_PFL") too.
  if (IInstanceServices* services = Services())
    if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig()) {
      // An exception that left the destructor would end the program, so a failed deletion is
      // dropped.
      try {
        config->DeleteNodesByPrefix(adtPlayback, DoGetDeviceConfigID());
      } catch (...) {
      }
    }
}

// TPlaybackControl builds the same text by hand to look up a player's devices, so both must change
// together; settings already stored are found only under this form.
QString TOrdinaryPlayerControl::DoGetDeviceConfigID() {
  return QStringLiteral("Player%1_%2").arg(fPlaybackControlIndex).arg(fIndex);
}

QString TOrdinaryPlayerControl::DefaultCaption(int iIndex) {
  if (iIndex >= 0 && iIndex < 26) return QString(QChar(u'A' + iIndex));
  return QString::number(iIndex);
}

TColor TOrdinaryPlayerControl::DefaultColor(int iIndex) {
  static constexpr TColor kColors[] = {0xFF, 0xF0CAA6, 0xFFFF, 0xFF00};
  // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
  // then 3, the last colour, and 5 gives 1.
  return kColors[((iIndex % 4) + 4) % 4];
}

void TOrdinaryPlayerControl::ReadSettings() {
  IInstanceServices* services = Services();
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const QString section = DoGetDeviceConfigID();
  if (!config) {
    fEOFWarning = 0;
    fCaption = DefaultCaption(fIndex);
    fColor = DefaultColor(fIndex);
    fAutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
    return;
  }
  fEOFWarning = config->ReadInteger(ccMain, section, QStringLiteral("EOFWarning"), 0);
  fCaption = config->ReadString(ccMain, section, QStringLiteral("Name"), DefaultCaption(fIndex));
  fColor = config->ReadColor(ccMain, section, QStringLiteral("Color"), DefaultColor(fIndex));
  fOptions = TEnumSet<TPlayerControlOptions>::FromConfig(*config, ccMain, section, kDefaultPlayerControlOptions);
  // Stored in thousandths: 1500 becomes 1.5. Dividing by an integer would cut it to 1.
  fFadeDuration = config->ReadInteger(ccMain, section, QStringLiteral("FadeDuration"), 0) / 1000.0;
  // No types stored means every type (as the player settings write it).
  fAutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
      config->ReadString(ccMain, section, QStringLiteral("AutoLoadItemTypes"), QString()),
      TEnumSet<TPlaylistItemTypes>::AllValues());
  fChanged |= cdPlayerState | cdPlayerOptions;
}

void TOrdinaryPlayerControl::RegisterDeviceConfig() {
  IInstanceServices* services = Services();
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  if (!config) return;
  const QString id = DoGetDeviceConfigID();
  const QString base = FillS(Tr("Playlist %d"), {QString::number(fPlaybackControlIndex + 1)}) + QStringLiteral("\\") +
                       FillS(Tr("Player %d"), {QString::number(fIndex + 1)}) + QStringLiteral("\\");
  const QString filter = QString::fromLatin1(IPlaybackDevice::IID);
  config->AddNode(adtPlayback, 1, id, kDefaultDeviceNode, base + Tr("Playback"), filter, true, false);
  config->AddNode(adtPlayback, 1, id + QStringLiteral("_PFL"), id, base + Tr("PFL"), filter, true, true);
}

}  // namespace velora
