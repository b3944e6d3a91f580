// The streaming mixer's enumerations, options and change flags, shared by the mixer, its
// connections and whoever controls them (commands, forms, scripts).
#pragma once

#include <QString>
#include <cstdint>

namespace velora {

enum class TEncoderInput : uint8_t { eiPlayer, eiSecondary, eiHighPriority, eiMic, eiLine, eiAux };
inline constexpr int kEncoderInputCount = 6;
// The first three are mixers that players play into; the rest are recordings from a sound card.
inline bool IsMixerInput(TEncoderInput input) { return int(input) <= int(TEncoderInput::eiHighPriority); }
QString EncoderInputKey(TEncoderInput input);      // "Player", "Secondary", ... "Aux"
QString EncoderInputCaption(TEncoderInput input);  // "Player Input" ...

enum class TBassStreamingMixer : uint8_t { smPlayerLine, smPlayerLineMic, smMasterPreDSP, smMaster };
inline constexpr int kStreamingMixerCount = 4;
QString StreamingMixerCaption(TBassStreamingMixer mixer);

enum class TEncoderDSPHook : uint8_t { dspMaster };

enum class TEncoderState : uint8_t { esConnected, esDisconnected };

enum class TEncoderOption : uint8_t {
  eoLinkOnAir,
  eoLinkOnAirReverse,
  eoDuckPlayerVolumeMic,
  eoNoMicPlayback,
  eoPreDSPPlayback,
  eoPFLMute,
  eoForwardMetadata
};
inline constexpr int kEncoderOptionCount = 7;
using TEncoderOptions = uint8_t;  // one bit per TEncoderOption
inline constexpr TEncoderOptions EncoderOption(TEncoderOption option) { return TEncoderOptions(1u << int(option)); }
inline constexpr bool HasOption(TEncoderOptions set, TEncoderOption option) { return (set & EncoderOption(option)) != 0; }
inline constexpr TEncoderOptions kDefaultEncoderOptions = EncoderOption(TEncoderOption::eoForwardMetadata);
QString EncoderOptionKey(TEncoderOption option);  // "LinkOnAir" ...

// Change flags of the streaming mixer.
inline constexpr uint32_t cdEncSettings = 0x1;
inline constexpr uint32_t cdEncLocalOutput = 0x2;   // the local output is set up again at the update's end
inline constexpr uint32_t cdEncRecordInputs = 0x4;  // the record inputs are set up again at the update's end
inline constexpr uint32_t cdEncConnections = 0x10;
inline constexpr uint32_t cdEncState = 0x20;

enum class TEncoderConnectionState : uint8_t { ecsConnected, ecsConnecting, ecsDisconnected, ecsError };

// Change flags of connections (bit 0x4 is the configuration object's restart bit: changed details
// reconnect an active connection).
inline constexpr uint32_t cdECGeneral = 0x1000;
inline constexpr uint32_t cdECState = 0x2000;
inline constexpr uint32_t cdECConnectionDetails = 0x4004;
inline constexpr uint32_t cdECMetadata = 0x8004;
inline constexpr uint32_t cdECListeners = 0x10000;

inline const QString ENCODER_CHANGE = QStringLiteral("ENCODER_CHANGE");
inline const QString ENCODER_INPUTTOGGLE = QStringLiteral("ENCODER_INPUTTOGGLE");

}  // namespace velora
