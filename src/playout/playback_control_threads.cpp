// The playback control's two workers: the update thread, which makes the rules run on
// time-driven events, and the prebuffer thread, which builds the next items' sources ahead.
#include <chrono>
#include <cmath>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "base/clock.h"
#include "framework/work_in_flight.h"
#include "playout/playback_control.h"

namespace velora {

namespace {

constexpr int64_t kUpdateIntervalNs = 100'000'000;
constexpr double kReachedToleranceDays = 5e-6 / kSecondsPerDay;

}  // namespace

TDateTime TPlaybackControl::ExactNow() const {
  IInstanceServices* services = Services();
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  // The part of the millisecond that FakeNow leaves out (read from the same clock, which does not
  // move between the two reads offline; in real time a read that straddles a millisecond is off
  // by at most that).
  const auto since = Clock::Current().SystemNow().time_since_epoch();
  const auto below = since - std::chrono::floor<std::chrono::milliseconds>(since);
  return now + TimeValueToDateTime(std::chrono::duration<double>(below).count());
}

int64_t TPlaybackControl::UpdateWaitNanoseconds() {
  IInstanceServices* services = Services();
  if (!services) return kUpdateIntervalNs;
  TDateTime due = -1;
  {
    TReadScope read(*this);
    due = fFixedStartDue;
    if (fFixedStartAhead >= 0 && (due < 0 || fFixedStartAhead < due)) due = fFixedStartAhead;
  }
  const TDateTime fixed = fNextFixedTime.load();
  if (fixed >= 0 && (due < 0 || fixed < due)) due = fixed;
  if (due < 0) return kUpdateIntervalNs;
  // Whole microseconds, a little early: the clock and the date-time disagree by rounding noise,
  // and a wait that ends a hair before the fixed time still counts it as reached.
  const double micros = std::floor(DateTimeToTimeValue(due - ExactNow()) * 1e6) - 1;
  if (micros <= 0) return kUpdateIntervalNs;
  return std::min<int64_t>(kUpdateIntervalNs, int64_t(micros) * 1000);
}

void TPlaybackControl::StartThreads() {
  // The update thread compares with the correction of this moment, not of the moment it first
  // runs: a correction made in between, however late the system lets the thread begin, is one it
  // must re-evaluate for.
  IInstanceServices* services = Services();
  const TDateTime correction = services ? services->GetTimeCorrection() : 0;
  fUpdateThread = std::make_unique<TSimpleThread>(
      true, [this, correction](TThreadControl& thread) { UpdateThreadBody(thread, correction); },
      QStringLiteral("PlaybackControl UpdateThread %1").arg(fIndex));
  fPrebufferThread = std::make_unique<TSimpleThread>(
      true, [this](TThreadControl& thread) { PrebufferThreadBody(thread); },
      QStringLiteral("PlaybackControl PrebufferThread"));
  fPrebufferThread->SetPriority(tpLower);
  // Each thread is work in flight from here on, not only from when it first runs, until it first
  // waits: an offline render never moves the clock on before a thread has begun, so its first
  // pass and due time are those of the control's start. The update thread takes its count over as
  // a wake-up's, the prebuffer thread as its first round's.
  BeginWorkInFlight();
  ++fUpdateWakeCount;
  try {
    fUpdateThread->Start();
  } catch (...) {
    fUpdateWakeCount.exchange(0);
    EndWorkInFlight();
    throw;
  }
  BeginWorkInFlight();
  try {
    fPrebufferThread->Start();
  } catch (...) {
    EndWorkInFlight();
    throw;
  }
}

void TPlaybackControl::UpdateThreadBody(TThreadControl& iThread, TDateTime iCorrection) {
  IInstanceServices* services = Services();
  TDateTime lastCorrection = iCorrection;
  int pass = 0;
  while (!iThread.Terminated() && !IsDeleting()) {
    // From its wake-up until it waits again the thread's pass is work in flight, so an offline
    // render never moves the clock on under it: its next due time is then always counted from
    // the moment it woke. Wake-ups from other threads handed their count over with the signal.
    BeginWorkInFlight();
    const int handed = fUpdateWakeCount.exchange(0);
    const auto release = [handed] {
      for (int i = 0; i <= handed; ++i) EndWorkInFlight();
    };
    try {
      TUpdateScope update(*this);
      const TDateTime correction = services ? services->GetTimeCorrection() : 0;
      const TDateTime now = ExactNow();
      if (correction != lastCorrection) {
        lastCorrection = correction;
        fChanged |= CHANGE_RECALCULATE;
      } else if (fAutomation && fOptions.Contains(plcoHandleFixedTime) && fFixedTimeItem && fFixedTime >= 0 &&
                 now >= fFixedTime - kReachedToleranceDays) {
        try {
          DoAutomationJump(fFixedTimeItem, true);
        } catch (const std::exception& e) {
          // The next pass looks again; the failure is only reported.
          LogLine(lcWarning, ErrorText(e));
        }
        fChanged |= CHANGE_RECALCULATE;
      }
      if (fFixedStartDue >= 0 && now >= fFixedStartDue - kReachedToleranceDays) {
        fFixedStartDue = fFixedStartAhead = -1;
        fChanged |= CHANGE_RECALCULATE;
      }
      if (fFixedStartAhead >= 0 && now >= fFixedStartAhead - kReachedToleranceDays) {
        fFixedStartAhead = -1;
        fChanged |= CHANGE_RECALCULATE;
      }
      if (fAutomation || fOptions.Contains(plcoLiveBacktiming)) {
        pass = (pass + 1) % 10;
        if (pass == 0) fChanged |= CHANGE_RECALCULATE;
      }
    } catch (const std::exception& e) {
      LogLine(lcError, ErrorText(e));
    }
    if (iThread.Terminated()) {
      release();
      break;
    }
    const int64_t wait = UpdateWaitNanoseconds();
    Clock::CallWhenWaiting(release);
    fUpdateWake.Wait(Nanoseconds(wait));
  }
  // Signals that came after the last pass.
  for (int handed = fUpdateWakeCount.exchange(0); handed > 0; --handed) EndWorkInFlight();
}

void TPlaybackControl::WakeUpdateThread() {
  BeginWorkInFlight();
  ++fUpdateWakeCount;
  fUpdateWake.Set();
}

void TPlaybackControl::PrebufferThreadBody(TThreadControl& iThread) {
  // A round is work in flight from the wake-up to the next wait (see the update thread), the
  // builds included: whether a player finds an item built then never depends on the machine. The
  // first round's count was taken when the thread was started.
  while (!iThread.Terminated() && !IsDeleting()) {
    Ref<IPlaylistItem> item;
    int player = 0;
    std::vector<Ref<IPlaybackControlItemMetadata>> finished;
    {
      TReadScope read(*this);
      if (fPrebufferCount > 0) {
        int counted = 0;
        for (int i = 0; i < int(fItems.size()); ++i) {
          auto metadata = DoMetadataOf(i);
          if (!metadata) continue;
          if (IsFinished(i)) {
            if (metadata->GetSourceControl()) finished.push_back(metadata);
            continue;
          }
          const Ref<IPlaylistItem> candidate = DoGetPlaylistItem(i);
          const TPlaylistItemStatusFlags status = metadata->GetStatusFlags();
          if (candidate->GetOptions().Contains(pioNoPrebuffering) || status.Contains(pisfOverflow) ||
              status.Contains(pisfPrebufferError) || !candidate->IsPlayable() || DoPlayerOfItem(candidate) >= 0)
            continue;
          const Ref<ISourceControl> control = metadata->GetSourceControl();
          if (control) {
            if (control->GetState() != scsStopped) continue;
            if (++counted >= fPrebufferCount) break;
            continue;
          }
          item = candidate;
          break;
        }
        player = fAutomation && fAutomationPlayer >= 0 ? fAutomationPlayer : 0;
      }
    }
    if (!finished.empty()) {
      TUpdateScope update(*this);
      for (const auto& metadata : finished) metadata->SetSourceControl(nullptr);
    }
    if (!item) {
      Clock::CallWhenWaiting([] { EndWorkInFlight(); });
      iThread.WaitForEvent(100);
      BeginWorkInFlight();
      continue;
    }
    auto setPrebuffering = [&](bool on) {
      TUpdateScope update(*this);
      if (auto metadata = DoMetadataOfItem(item)) {
        TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
        if (on) flags.Include(pisfPrebuffering);
        else flags.Exclude(pisfPrebuffering);
        metadata->SetStatusFlags(flags);
      }
    };
    setPrebuffering(true);
    Ref<ISourceControl> built;
    QString failure;
    try {
      built = TBaseSourceControl::Create<TOnAirSourceControl>(GetInstance(), item, DevicesOfPlayer(player));
    } catch (const std::exception& e) {
      failure = ErrorText(e);
      if (failure.isEmpty()) failure = QStringLiteral("Unknown error");
    } catch (...) {
      failure = QStringLiteral("Unknown error");
    }
    setPrebuffering(false);
    if (iThread.Terminated() || IsDeleting()) break;
    TUpdateScope update(*this);
    const int index = DoIndexOf(item);
    auto metadata = DoMetadataOf(index);
    if (!metadata || IsFinished(index) || metadata->GetSourceControl()) continue;
    if (!built) {
      LogLine(lcWarning, FillS(Tr("Error prebuffering item \"%s\": %s"), {item->GetTitle(), failure}));
      TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
      flags.Include(pisfPrebufferError);
      metadata->SetStatusFlags(flags);
      continue;
    }
    TUpdateScope entry(*metadata);
    metadata->SetSourceControl(built);
    metadata->SetStatusFlags(metadata->GetStatusFlags() - TPlaylistItemStatusFlags{pisfError, pisfPrebufferError});
    // The views show the entry as ready with the playlist's next notification.
    if (auto observable = Supports<IObservable>(item)) AddPendingItemChange(32, observable->GetObjectID());
  }
  EndWorkInFlight();
}

}  // namespace velora
