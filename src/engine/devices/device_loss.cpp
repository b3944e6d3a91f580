/*
 * Finds the physical output behind a logical one by climbing its chain of parent devices, and
 * words the messages about a lost or returned card.
 */
#include "engine/devices/device_loss.h"

#include "application/text_format.h"
#include "engine/devices/shared_output_device.h"
#include "engine/mixer_playback_device.h"
#include "framework/translate.h"

namespace velora {

Ref<IObservable> PhysicalOutputOf(const Ref<IPlaybackDevice>& device) {
  // A direct device names its physical device itself, so there is no chain to climb.
  if (auto direct = std::dynamic_pointer_cast<IBassNativeDirectPlaybackDevice>(device))
    return std::dynamic_pointer_cast<IObservable>(direct->GetPhysicalDevice());
  auto logical = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(device);
  if (!logical) return nullptr;
  Ref<IBassMixerProvider> parent = logical->GetParentDevice();
  // A logical device may sit on another one (regions of a group): the card is at the top.
  if (auto upper = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(parent)) return PhysicalOutputOf(upper);
  // Reached at the top of the chain, where the parent is no mixer playback device; the cast gives
  // null for a missing parent or one that cannot be observed.
  return std::dynamic_pointer_cast<IObservable>(parent);
}

QString DeviceLostLogText(const QString& deviceName) {
  return FillS(Tr("Audio device %s was lost; it is opened again when it returns"), {deviceName});
}

QString DeviceLostReason(const QString& deviceName) { return FillS(Tr("Audio device %s was lost"), {deviceName}); }

QString DeviceBackLogText(const QString& deviceName) { return FillS(Tr("Audio device %s is back"), {deviceName}); }

}  // namespace velora
