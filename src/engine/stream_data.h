// Live stream data: a stream that plays on whether anybody listens (a network relay, a record
// input). Every listener gets a client stream of its own from the same data, so all of them hear
// the same moment; the live sources play such a client stream and only fade it in or mute it.
#pragma once

#include <QString>

#include "audiolib/channel.h"
#include "framework/update_object.h"

namespace velora {

class IBassStreamData : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{D7E6453E-42B0-4159-AE94-6CA05B18B293}";
  virtual QString GetDescription() = 0;
  // A new client stream (a mixer stream the caller plays), made with these library flags; the
  // caller hands it back through FreeClientStream.
  virtual audio::Handle GetClientStream(unsigned flags) = 0;
  virtual void FreeClientStream(audio::Handle handle) = 0;
  virtual bool HasDynamicTitle() = 0;
  virtual QString GetDynamicTitle() = 0;
};

class IBassHTTPStreamData : public virtual IBassStreamData {
public:
  static constexpr const char* IID = "{523BE8AA-7C0D-43D9-88BA-1E64B345F2B4}";
  virtual QString GetURL() = 0;
};

}  // namespace velora
