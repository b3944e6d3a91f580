// What the instance services call of the now-playing publishers and the streaming encoder. The
// publishers (log interfaces) and the encoder module come with the streaming subsystem; until it is
// loaded the log interface list stays empty and the listener count reads 0.
#pragma once

#include <QString>
#include <cstdint>

#include "application/config_object.h"
#include "application/module.h"
#include "framework/time_values.h"

namespace velora {

// A now-playing publisher. Each applies its own activity, item-type, region and on-air filters;
// any call may raise, and the log interface list catches and logs it.
class ILogInterface : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{423A6BDA-D7FD-44D7-9995-07F7277E5892}";
  // `iItem` is the playlist item that started or stopped playing.
  virtual void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) = 0;
  virtual void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                       TTimeValue iDuration) = 0;
  // `iCategory` is the ordinal of the line's TLogCategory.
  virtual void SystemLog(int iCategory, const QString& iMessage) = 0;
};

// The streaming encoder as far as the placeholders read it.
class IBassStreamingEncoder : public virtual IInterface {
public:
  virtual int32_t GetListeners() = 0;
};

// The module that runs the instance's streaming encoder.
class IEncoderModule : public virtual IModule {
public:
  static constexpr const char* IID = "{B8F6249C-A028-4401-8486-967B42DC0645}";
  virtual Ref<IBassStreamingEncoder> GetEncoder() = 0;
};

}  // namespace velora
