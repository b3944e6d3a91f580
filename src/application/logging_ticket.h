// A logging ticket: whatever plays an item holds one while it plays. Making it reports the item's
// start ("ITEM_START") and letting the last reference go reports its stop ("ITEM_STOP") with the
// same unique identifier and the seconds played: those the holder says were heard, or else the
// time since the start on the process clock's millisecond tick. The clock time also counts how
// late the stop reached the holder (the end of a file or a fade is handled after it is heard),
// so sources that can tell what the device played say it.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

#include "application/logger.h"

namespace velora {

class TLoggingTicket final : public TUpdateObject, public virtual ILoggingTicket {
public:
  TLoggingTicket(Ref<IInstanceData> instance, Ref<ILogger> logger, Ref<IInterface> item, uint8_t region, bool onAir);
  ~TLoggingTicket() override;

  const QString& GetUniqueID() const { return fUniqueID; }
  void SetHeardDuration(TTimeValue iSeconds) override { fHeard.store(iSeconds); }

private:
  const Ref<ILogger> fLogger;
  const Ref<IInterface> fItem;
  const uint8_t fRegion;
  const QString fUniqueID;
  const int64_t fStartTS;
  const bool fOnAir;
  std::atomic<double> fHeard{-1};
};

}  // namespace velora
