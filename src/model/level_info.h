// Per-channel peak levels of whatever makes sound (an audio source, a device, a chain). The
// silence and slave sources offer it, the peak meters read it.
#pragma once

#include <vector>

#include "framework/update_object.h"

namespace velora {

// Per-channel linear sample peaks (1.0 = full scale) of a source, device or chain. A provider
// that changes what it measures sends "LEVELINFO_CHANGE" to its observers.
class ILevelInfo : public virtual IObservable {
 public:
  static constexpr const char* IID = "{DC19434C-BAA8-4DFE-9433-82B89BE6BDE1}";
  virtual void GetLevels(std::vector<float>& oLevels) = 0;
};

}  // namespace velora
