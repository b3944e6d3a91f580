// The start-up steps of the audio module that find the sound-card inputs (with the instance's
// audio configuration part only): the hardware and loopback inputs with the other endpoints,
// the shared inputs last. Each physical input registers its logical record device itself.
#pragma once

#include <vector>

#include "framework/interface.h"

namespace velora {

class IInstanceData;
class TBassNativeRecordDevice;
class TBassWASAPIPhysicalRecordDevice;

// The shared inputs present now ("default", "pulse", "pipewire", "dsnoop"), in number order.
std::vector<Ref<TBassNativeRecordDevice>> CreateSharedInputs(const Ref<IInstanceData>& instance);
// The hardware inputs (ALSA "hw:" devices) and the loopback inputs (a sound server's output
// monitors). One that cannot be set up is logged as "Error initializing WASAPI device %d: %s" and
// left out.
std::vector<Ref<TBassWASAPIPhysicalRecordDevice>> CreateHardwareInputs(
    const Ref<IInstanceData>& instance);

}  // namespace velora
