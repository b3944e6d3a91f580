/*
 * Sorts the sound cards the audio layer reports into shared, hardware and JACK families and
 * creates the engine's physical devices from them. EnumerateEngineSoundCards feeds the card list
 * to SortSoundCards, which tries the three classifying functions in turn, so a card lands in at
 * most one family. The Create functions take the sorted families and append the new devices to the
 * caller's lists. Shared outputs are known by their fixed number, while hardware and JACK devices
 * also get their place in the sorted list as an index.
 */
#include "engine/devices/device_enumeration.h"

#include <algorithm>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "engine/audio_device_base.h"
#include "engine/devices/hardware_output_device.h"
#include "engine/devices/jack_device.h"
#include "engine/devices/shared_output_device.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The shared devices and their numbers. The numbers are part of stored assignments ("BASS:2"):
// never renumber, only append.
struct TSharedName {
  const char* name;
  int number;
};
constexpr TSharedName kSharedOutputs[] = {
    {"default", 1}, {"pulse", 2}, {"pipewire", 3}, {"dmix", 4}, {"sysdefault", 5},
};

// The framework's own exceptions give their message directly; the text of others is read as UTF-8.
QString ExceptionText(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return QString::fromUtf8(e.what());
}

}  // namespace

int SharedOutputNumber(const audio::SoundCardInfo& card) {
  // Loopbacks and cards without output channels are refused before the name is looked at. The name
  // must match exactly: "pulse" gives 2, "pulse:1" would give 0.
  if (card.hostApi != "ALSA" || card.kind != audio::DeviceKind::Shared || card.isLoopback || card.outputChannels <= 0)
    return 0;
  for (const auto& shared : kSharedOutputs)
    if (card.name == shared.name) return shared.number;
  return 0;
}

QString HardwareEndpointID(const audio::SoundCardInfo& card) {
  // A card without an ID or a device number cannot be identified, so it counts as no hardware
  // output; SortSoundCards takes the empty result as "not of this family".
  if (card.hostApi != "ALSA" || card.kind != audio::DeviceKind::Exclusive || card.outputChannels <= 0 ||
      card.alsaCardId.empty() || card.alsaDevice < 0)
    return {};
  return QStringLiteral("%1,%2").arg(QString::fromStdString(card.alsaCardId)).arg(card.alsaDevice);
}

bool IsJackSystemDevice(const audio::SoundCardInfo& card) {
  return card.hostApi == "JACK" && card.name == "system";
}

TSoundCardFamilies SortSoundCards(const std::vector<audio::SoundCardInfo>& cards) {
  TSoundCardFamilies families;
  for (const auto& card : cards) {
    if (const int number = SharedOutputNumber(card)) {
      // Twins (a second "pulse" through another host) keep the first.
      const bool twin = std::any_of(families.sharedOutputs.begin(), families.sharedOutputs.end(),
                                    [&](const TSharedOutputCard& s) { return s.number == number; });
      if (!twin) families.sharedOutputs.append({number, card});
    } else if (const QString endpoint = HardwareEndpointID(card); !endpoint.isEmpty()) {
      // Two entries with the same card ID and device number would claim one identifier; the first
      // one listed stays.
      const bool twin = std::any_of(families.hardwareOutputs.begin(), families.hardwareOutputs.end(),
                                    [&](const THardwareOutputCard& h) { return h.endpointID == endpoint; });
      if (!twin) families.hardwareOutputs.append({endpoint, card});
    } else if (IsJackSystemDevice(card) && families.jackDevices.isEmpty()) {
      families.jackDevices.append(card);
    }
  }
  std::sort(families.sharedOutputs.begin(), families.sharedOutputs.end(),
            [](const TSharedOutputCard& a, const TSharedOutputCard& b) { return a.number < b.number; });
  // This is text order, so "PCH,10" comes before "PCH,2". The place in this list becomes the index
  // in CreateHardwareOutputs and can shift when another card appears; the identifier does not.
  std::sort(families.hardwareOutputs.begin(), families.hardwareOutputs.end(),
            [](const THardwareOutputCard& a, const THardwareOutputCard& b) { return a.endpointID < b.endpointID; });
  return families;
}

TSoundCardFamilies EnumerateEngineSoundCards(const Ref<IInstanceData>& instance) {
  // Only the audio layer's own error becomes an empty result; other exceptions pass to the caller.
  try {
    return SortSoundCards(audio::EnumerateSoundCards());
  } catch (const audio::AudioError& e) {
    EngineSystemLog(instance, lcError, FillS(Tr("The sound cards cannot be listed: %s"), {QString::fromUtf8(e.what())}));
    return {};
  }
}

void CreateSharedOutputs(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                         QList<Ref<TBassNativePhysicalPlaybackDevice>>& devices) {
  // An instance without these services has no configuration here, and then no device is ignored.
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  for (const auto& shared : cards.sharedOutputs) {
    const QString key = QStringLiteral("BASS:%1").arg(shared.number);
    if (config && config->ReadOnOff(ccDevices, QStringLiteral("IgnoreDevice"), key, false)) continue;
    // Caught per device, so the loop goes on with the next one. The numbers come from the table,
    // so a failure does not shift them.
    try {
      devices.append(CreateObject<TBassNativePhysicalPlaybackDevice>(instance, shared.number, shared.card));
    } catch (const std::exception& e) {
      EngineSystemLog(instance, lcError,
                      FillS(Tr("Error initializing native audio device %d: %s"), {QString::number(shared.number), ExceptionText(e)}));
    }
  }
}

void CreateHardwareOutputs(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                           QList<Ref<TBassWASAPIPhysicalPlaybackDevice>>& devices) {
  for (int i = 0; i < cards.hardwareOutputs.size(); ++i) {
    const auto& hardware = cards.hardwareOutputs[i];
    try {
      // The index counts the cards that failed too: if card 0 throws, the next one still gets
      // index 1, and its place in `devices` is then 0 if the list started empty.
      devices.append(CreateObject<TBassWASAPIPhysicalPlaybackDevice>(instance, i, hardware.endpointID, hardware.card));
    } catch (const std::exception& e) {
      EngineSystemLog(instance, lcError,
                      FillS(QStringLiteral("Error initializing WASAPI device %d: %s"), {QString::number(i), ExceptionText(e)}));
    }
  }
}

void CreateJackDevices(const Ref<IInstanceData>& instance, const TSoundCardFamilies& cards,
                       QList<Ref<TBassASIOPhysicalDevice>>& devices) {
  // SortSoundCards keeps a single JACK card at most, so this runs once or not at all, with index
  // 0.
  for (int i = 0; i < cards.jackDevices.size(); ++i)
    devices.append(CreateObject<TBassASIOPhysicalDevice>(instance, i, cards.jackDevices[i]));
}

}  // namespace velora
