// A shared sound-card output as the sources that play on it directly see it. Such a source has
// no logical mixer device between it and the card: it holds a locker of the output for its whole
// life (so the output stays open), and its own playing stream goes straight into the mixer the
// open output plays, placed on its speaker pair.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/update_object.h"

namespace velora::audio {
class Mixer;
}

namespace velora {

class IBassNativePhysicalPlaybackDevice : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{B8C679F6-AF9F-41DA-BEA3-5ED753B80BF6}";
  // The output's device number (1 for the first real output).
  virtual int GetDeviceIndex() = 0;
  virtual int GetSampleRate() = 0;
  // An object that keeps the output open for its lifetime.
  virtual Ref<IInterface> CreateLocker(uint32_t extraFlags) = 0;
  // The mixer the open output plays; empty while the output is not open.
  virtual std::shared_ptr<audio::Mixer> GetOutputMixer() = 0;
};

}  // namespace velora
