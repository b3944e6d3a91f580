// The playout role's side of the instance, as far as the layers below the playout engine need
// it: the playlists' playback controls by index. Instances of other roles (database manager,
// configuration) do not implement it.
#pragma once

#include "framework/interface.h"

namespace velora {

// A playlist's playback control in the playout engine (its methods come with the engine).
class IPlaybackControl : public virtual IInterface {
public:
  static constexpr const char* IID = "{321C3BC2-1FBC-4326-B55A-51BA6E04B136}";
};

// Implemented by the instance of the playout role beside IInstanceData.
class IPlayoutInstance : public virtual IInterface {
public:
  static constexpr const char* IID = "{2CBB7B57-C04D-4298-BE5B-554EEE0CE086}";
  virtual int GetPlaybackControlCount() = 0;
  // ERangeError for an index outside 0 .. count-1.
  virtual Ref<IPlaybackControl> GetPlaybackControl(int iIndex) = 0;
};

}  // namespace velora
