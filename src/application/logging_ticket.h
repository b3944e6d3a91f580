// A logging ticket: whatever plays an item holds one while it plays. Making it reports the item's
// start ("ITEM_START") and letting the last reference go reports its stop ("ITEM_STOP") with the
// same unique identifier and the seconds played, measured on the process clock's millisecond tick.
#pragma once

#include <QString>
#include <cstdint>

#include "application/logger.h"

namespace velora {

class TLoggingTicket final : public TUpdateObject, public virtual ILoggingTicket {
public:
  TLoggingTicket(Ref<IInstanceData> instance, Ref<ILogger> logger, Ref<IInterface> item, uint8_t region, bool onAir);
  ~TLoggingTicket() override;

  const QString& GetUniqueID() const { return fUniqueID; }

private:
  const Ref<ILogger> fLogger;
  const Ref<IInterface> fItem;
  const uint8_t fRegion;
  const QString fUniqueID;
  const int64_t fStartTS;
  const bool fOnAir;
};

}  // namespace velora
