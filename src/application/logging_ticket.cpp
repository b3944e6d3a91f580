/*
 * Brackets one play between two logger calls: construction notes the clock and reports the start,
 * destruction works out the seconds and reports the stop with the same stored arguments.
 */
#include "application/logging_ticket.h"

#include "base/clock.h"
#include "framework/conversions.h"
#include "framework/error_log.h"

namespace velora {

TLoggingTicket::TLoggingTicket(Ref<IInstanceData> instance, Ref<ILogger> logger, Ref<IInterface> item,
                               uint8_t region, bool onAir)
    : TUpdateObject(std::move(instance)),
      fLogger(std::move(logger)),
      fItem(std::move(item)),
      fRegion(region),
      fUniqueID(CreateGUIDString()),
      fStartTS(Clock::Current().MonotonicMs()),
      fOnAir(onAir) {
  // If this throws, the destructor never runs, so no stop is reported.
  fLogger->InternalStartLog(fItem, fRegion, fOnAir, fUniqueID);
}

TLoggingTicket::~TLoggingTicket() {
  MarkDeleting();
  // An exception leaving a destructor would end the process, so failures become error log lines.
  try {
    const double heard = fHeard.load();
    // Negative, as initially, means no heard time was set; 0 counts as heard. Otherwise 2500 ms
    // elapsed gives 2.5.
    const TTimeValue played = heard >= 0 ? heard : double(Clock::Current().MonotonicMs() - fStartTS) / 1000.0;
    fLogger->InternalStopLog(fItem, fRegion, fOnAir, fUniqueID, played);
  } catch (const std::exception& error) {
    LogFrameworkError(ErrorText(error));
  } catch (...) {
    LogFrameworkError(QStringLiteral("Unknown error while logging the end of a play"));
  }
}

}  // namespace velora
