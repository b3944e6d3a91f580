/*
 * Gives the mixer's enumerators their key and caption texts by using the enumerator's number as an
 * index into a fixed table. Each table follows the order of its enumeration, so both must change
 * together.
 */
#include "application/encoder_types.h"

#include <array>

namespace velora {

QString EncoderInputKey(TEncoderInput input) {
  static const std::array<const char*, kEncoderInputCount> keys = {"Player", "Secondary", "HighPriority",
                                                                   "Mic",    "Line",      "Aux"};
  // The input must be a declared enumerator, as the index is not checked; eiMic is 3 and gives
  // "Mic".
  return QString::fromLatin1(keys[size_t(input)]);
}

QString EncoderInputCaption(TEncoderInput input) {
  static const std::array<const char*, kEncoderInputCount> captions = {
      "Player Input", "Secondary Input", "High Priority Input", "Mic Input", "Line Input", "Aux Input"};
  return QString::fromLatin1(captions[size_t(input)]);
}

QString StreamingMixerCaption(TBassStreamingMixer mixer) {
  static const std::array<const char*, kStreamingMixerCount> captions = {
      "Player + Line submix", "Player + Line + Mic submix", "Master (Pre-DSP)", "Master"};
  return QString::fromLatin1(captions[size_t(mixer)]);
}

QString EncoderOptionKey(TEncoderOption option) {
  // The array has the size of the option count: an extra string does not compile, but a missing
  // one leaves a null pointer.
  static const std::array<const char*, kEncoderOptionCount> keys = {
      "LinkOnAir", "LinkOnAirReverse", "DuckPlayerVolumeMic", "NoMicPlayback", "PreDSPPlayback", "PFLMute",
      "ForwardMetadata"};
  return QString::fromLatin1(keys[size_t(option)]);
}

}  // namespace velora
