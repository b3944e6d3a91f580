/*
 * Picks the usable inputs out of the sound-card enumeration and creates a device object for each.
 * Shared inputs are keyed by a number derived from their name, while hardware and loopback inputs
 * are numbered in the order of enumeration.
 */
#include "engine/devices/input_enumeration.h"

#include <algorithm>
#include <map>

#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/devices/sound_card.h"
#include "engine/audio_device_base.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/devices/shared_input_device.h"
#include "framework/translate.h"

namespace velora {

std::vector<Ref<TBassNativeRecordDevice>> CreateSharedInputs(const Ref<IInstanceData>& instance) {
  // The map both sorts by number and removes duplicates: when two cards give the same number, the
  // first one enumerated stays. A negative number means the name is not a shared input.
  std::map<int, audio::SoundCardInfo> found;
  for (const auto& card : audio::EnumerateSoundCards()) {
    if (card.hostApi != "ALSA" || card.kind != audio::DeviceKind::Shared || card.inputChannels <= 0)
      continue;
    const int number = SharedInputDeviceNumber(QString::fromStdString(card.name));
    if (number >= 0 && !found.count(number)) found.emplace(number, card);
  }
  std::vector<Ref<TBassNativeRecordDevice>> inputs;
  for (const auto& [number, card] : found)
    inputs.push_back(CreateObject<TBassNativeRecordDevice>(
        instance, number, QString::fromStdString(card.id), QString::fromStdString(card.name)));
  return inputs;
}

std::vector<Ref<TBassWASAPIPhysicalRecordDevice>> CreateHardwareInputs(
    const Ref<IInstanceData>& instance) {
  std::vector<Ref<TBassWASAPIPhysicalRecordDevice>> inputs;
  int index = 0;
  for (const auto& card : audio::EnumerateSoundCards()) {
    if (card.inputChannels <= 0) continue;
    if (!card.isLoopback && !(card.hostApi == "ALSA" && card.kind == audio::DeviceKind::Exclusive))
      continue;
    try {
      inputs.push_back(CreateObject<TBassWASAPIPhysicalRecordDevice>(instance, index, card));
    } catch (const std::exception& e) {
      EngineSystemLog(instance, lcError,
                      FillS(Tr("Error initializing WASAPI device %d: %s"),
                            {QString::number(index), QString::fromUtf8(e.what())}));
    }
    // Counted after a failure too, so one bad input does not shift the others: if index 1 throws,
    // the next card is still 2.
    ++index;
  }
  return inputs;
}

}  // namespace velora
