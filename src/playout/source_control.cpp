#include "playout/source_control.h"

#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "base/clock.h"
#include "framework/message.h"
#include "framework/translate.h"
#include "model/multi_playlist.h"
#include "model/simple_items.h"

namespace velora {

namespace {

int64_t NowTickMs() { return Clock::Current().MonotonicMs(); }

}  // namespace

// --- construction ------------------------------------------------------------------------------

TBaseSourceControl::TBaseSourceControl(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                       TPlaybackDeviceArray devices)
    : TUpdateObject(std::move(instance)), fBuildDevices(std::move(devices)), fBuildItem(std::move(item)) {
  fChangeMessage = MSG_SOURCECONTROL_CHANGE;
}

TBaseSourceControl::TBaseSourceControl(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                       Ref<IMultiPlaylist> items, TSetOfByte regions, Ref<IPlaybackDevice> device,
                                       Ref<IPlaybackDeviceList> regionDevices)
    : TUpdateObject(std::move(instance)),
      fBuildDevices{std::move(device)},
      fBuildItem(std::move(item)),
      fBuildItems(std::move(items)),
      fBuildRegions(std::move(regions)),
      fMulti(true) {
  (void)regionDevices;
  fChangeMessage = MSG_SOURCECONTROL_CHANGE;
}

void TBaseSourceControl::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  TUpdateScope update(*this);
  if (fMulti) {
    fItem = FactoryOf(GetInstance()).CreateSilencePlaylistItem();
    if (fBuildDevices.empty() || !fBuildDevices.front()) throw EListError(QStringLiteral("List index out of bounds (0)"));
    fSource = fBuildDevices.front()->BuildMultiSource(fBuildItem, fBuildItems, fBuildRegions, false);
  } else {
    fItem = fBuildItem;
    fSource = fItem->BuildSource(fBuildDevices);
  }
  // The inputs of the build are not needed any more; the devices stay held by the source.
  fBuildDevices.clear();
  fBuildItem.reset();
  fBuildItems.reset();
  if (!fSource) throw EAssertionFailed(QStringLiteral("The item built no audio source"));
  fSourceLevelInfo = Supports<ILevelInfo>(fSource);

  fIsCueable = fItem->IsCueable();
  if (fIsCueable) {
    fSource->Reset();
    fDuration = fSource->GetDuration();
    fItem->SetDuration(fDuration);
  }
  fEOFWarningCueDataItem = CreateObject<TEOFWarningCueDataItem>(GetInstance());

  if (GetInstance() && GetMessageQueue()) {
    fItem->AddObserver(GetMessageHandle());
    fSource->AddObserver(GetMessageHandle());
    fObserving = true;
  }
  InitializeOptions();
  ApplyItemSettings();
}

TBaseSourceControl::~TBaseSourceControl() {
  // The kinds' destructors have run their stop hook already (a virtual call cannot reach them
  // from here); what is left is to let go of item and source.
  MarkDeleting();
  if (fObserving) {
    try {
      const TMessageHandle handle = GetMessageHandle();
      fItem->RemoveObserver(handle);
      fSource->RemoveObserver(handle);
    } catch (...) {
    }
  }
  FreeMessageQueue();
  fSourceLevelInfo.reset();
  fSource.reset();
}

IInstanceServices* TBaseSourceControl::Services() const {
  return dynamic_cast<IInstanceServices*>(GetInstance().get());
}

TTimeValue TBaseSourceControl::ElapsedSinceStart() const { return double(NowTickMs() - fStartTickCount) / 1000.0; }

void TBaseSourceControl::PostMessage(const QString& iType, QVariantList iData) {
  PostChangeMessage(iType, std::move(iData));
}

void TBaseSourceControl::SetState(TSourceControlState iValue) {
  if (fState == iValue) return;
  fState = iValue;
  fChanged |= 0xFFFFFFFFu;
}

// --- item settings -----------------------------------------------------------------------------

void TBaseSourceControl::ApplyItemSettings() {
  if (!fIsCueable) return;
  TUpdateScope update(*this);
  IInstanceServices* services = Services();
  TTimeValue position;
  const TTimeValue outro = fItem->GetEffectiveCuePosition(ptOutro);
  if (services && services->GetOptions().Contains(goOutroEOFWarning) && outro > 0)
    position = outro - fEOFWarning;
  else
    position = fItem->GetEffectivePlaybackEnd() - fEOFWarning;
  position = std::max<TTimeValue>(position, 0);
  fEOFWarningPosition = position;
  // The source's cue data keeps the entries it already holds; an entry that moved is handed over
  // as a new one, so that the source places its position anew.
  if (fEOFWarningCueDataItem->GetPosition() != position) {
    fEOFWarningCueDataItem = CreateObject<TEOFWarningCueDataItem>(GetInstance());
    fEOFWarningCueDataItem->SetPosition(position);
  }

  // The source gets copies of the item's entries: a list takes over the entries it holds (owner
  // and lock), and the item's own entries must stay the item's.
  auto cueData = CreateObject<TCueData>(GetInstance());
  if (Ref<ICueData> own = fItem->GetCueData()) cueData->AssignCopy(own);
  if (fEOFWarning > 0) cueData->Add(fEOFWarningCueDataItem);
  fSource->SetCueData(cueData);

  // A stopped control waits at its cue-in and follows it when it moves. Any other change of the
  // item (its duration found, a title, an envelope) keeps a place the control was set to: an
  // item message handled just after a seek would otherwise rewind it before its play began.
  const TTimeValue cueIn = fItem->GetEffectiveCuePosition(ptCueIn);
  if (fState == scsStopped && (cueIn != fAppliedCueIn || fSource->GetPosition() > fSource->GetDuration()))
    fSource->Reset();
  fAppliedCueIn = cueIn;

  fSource->SetAmplification(fItem->GetAmplification());
  if (fSource->IsCueable()) {
    fSource->SetTempo(fItem->GetTempo());
    fSource->SetPitch(fItem->GetPitch());
    fSource->SetVolumeEnvelope(fItem->GetVolumeEnvelope());
  }
}

// --- properties --------------------------------------------------------------------------------

bool TBaseSourceControl::IsPlaying() { return fSource->GetIsPlaying(); }

TTimeValue TBaseSourceControl::GetPosition() {
  TReadScope read(*this);
  return fIsCueable ? fSource->GetPosition() : 0;
}

void TBaseSourceControl::SetPosition(TTimeValue iValue) {
  if (!fIsCueable) return;
  TUpdateScope update(*this);
  fSource->SetPosition(iValue);
  // An end told ahead is no longer near once the play moved; a start-next point passed stays so.
  if (fEndToldAhead) fAfterStartNext = fEndToldAhead = false;
  fChanged |= 0xFFFFFFFFu;
  if (fState == scsEOF) SetState(scsPaused);
}

void TBaseSourceControl::SetOptions(TSourceControlOptions iValue) {
  TUpdateScope update(*this);
  if (fOptions == iValue) return;
  const TSourceControlOptions old = fOptions;
  fOptions = iValue;
  fChanged |= 0xFFFFFFFFu;
  struct TMirror {
    TSourceControlOption own;
    TAudioSourceOption source;
  };
  static constexpr TMirror kMirrors[] = {
      {scoLogging, asoLogging}, {scoWorkActionLists, asoWorkActionLists}, {scoLoop, asoLoop}};
  for (const TMirror& m : kMirrors) {
    if (old.Contains(m.own) == iValue.Contains(m.own)) continue;
    TAudioSourceOptions options = fSource->GetOptions();
    if (iValue.Contains(m.own)) options.Include(m.source);
    else options.Exclude(m.source);
    fSource->SetOptions(options);
  }
}

void TBaseSourceControl::SetVolume(float iValue) {
  TUpdateScope update(*this);
  if (fVolume == iValue) return;
  fVolume = iValue;
  fChanged |= 1;
  // A running fade keeps the source's volume; the stored value comes back at the next cue-out
  // marker or loop restart.
  if (fState != scsFading) fSource->SetVolume(iValue);
}

void TBaseSourceControl::SetEOFWarning(TTimeValue iValue) {
  TUpdateScope update(*this);
  if (fEOFWarning == iValue) return;
  fEOFWarning = iValue;
  fChanged |= 0xFFFFFFFFu;
  ApplyItemSettings();
}

void TBaseSourceControl::SetFadeDuration(TTimeValue iValue) {
  TUpdateScope update(*this);
  if (fFadeDuration == iValue) return;
  fFadeDuration = iValue;
  fChanged |= fDefaultChangedDetails;
}

TTimeValue TBaseSourceControl::GetPlaybackDuration() {
  TReadScope read(*this);
  return ElapsedSinceStart();
}

bool TBaseSourceControl::IsAfterEOFWarning() {
  TReadScope read(*this);
  return fEOFWarning > 0 && fIsCueable && (fState == scsPlaying || fState == scsFading) &&
         fSource->GetPosition() > fEOFWarningPosition;
}

void TBaseSourceControl::GetLevels(std::vector<float>& oLevels) {
  TReadScope read(*this);
  oLevels.clear();
  if (fSourceLevelInfo) fSourceLevelInfo->GetLevels(oLevels);
}

// --- operations --------------------------------------------------------------------------------

void TBaseSourceControl::Play() {
  TUpdateScope update(*this);
  if (fState != scsStopped && fState != scsPaused) return;
  if (IInstanceServices* services = Services()) fStartTime = services->FakeNow();
  if (fIsCueable) fStartPosition = fSource->GetPosition();
  fAfterStartNext = fEndToldAhead = false;
  fSource->Start();
  fStartTickCount = NowTickMs();
  DoPlay();
  SetState(scsPlaying);
}

void TBaseSourceControl::Pause() {
  TUpdateScope update(*this);
  if (fState != scsPlaying && fState != scsFading) return;
  fSource->Pause();
  DoStop();
  SetState(scsPaused);
}

void TBaseSourceControl::Stop() {
  TUpdateScope update(*this);
  {
    TUpdateScope source(*fSource);
    if (fSource->GetIsPlaying()) fSource->Stop();
    if (fIsCueable) fSource->Reset();
  }
  if (fState == scsPlaying || fState == scsFading) DoStop();
  SetState(scsStopped);
}

void TBaseSourceControl::FadeOut() {
  TUpdateScope update(*this);
  if (fState != scsPlaying) return;
  StartFade(true);
}

void TBaseSourceControl::StartFade(bool iManual) {
  TTimeValue length = fItem->GetFadeDuration();
  if (length <= 0) length = fFadeDuration;
  if (length <= 0) {
    IInstanceServices* services = Services();
    length = services ? services->GetDefaultFadeDuration() : 0;
  }
  if (fIsCueable && !fOptions.Contains(scoLoop)) {
    const TTimeValue position = fSource->GetPosition();
    length = std::min(length, fSource->GetDuration() - position);
    if (!iManual) {
      const TTimeValue cueOut = fItem->GetEffectiveCuePosition(ptCueOut);
      if (cueOut > position) {
        IInstanceServices* services = Services();
        if (services && services->GetOptions().Contains(goFadeOutToCueOut)) length = cueOut - position;
        else length = std::min(length, cueOut - position);
      }
    }
  }
  length = std::max<TTimeValue>(length, 0);
  fSource->FadeOut(length);
  SetState(scsFading);
  PostMessage(MSG_SOURCECONTROL_FADE);
}

void TBaseSourceControl::EndMon(TTimeValue iDuration) {
  if (!fIsCueable) return;
  TUpdateScope update(*this);
  {
    TUpdateScope source(*fSource);
    TTimeValue lead = iDuration;
    if (lead < 0) {
      IInstanceServices* services = Services();
      lead = services ? services->GetEndMonDuration() : 0;
    }
    const TTimeValue target = std::max<TTimeValue>(fItem->GetEffectivePlaybackEnd() - lead, 0);
    fSource->SetPosition(target);
  }
  if (!fSource->GetIsPlaying()) Play();
  SetState(scsPlaying);
}

// --- events of the source ----------------------------------------------------------------------

void TBaseSourceControl::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  if (IsDeleting()) return;
  if (fItem && message->GetSender() == fItem->GetObjectID()) {
    ApplyItemSettings();
    fChanged |= 0xFFFFFFFFu;
  }
  const QString type = message->GetMessageType();
  if (type == MSG_AUDIOSOURCE_EOF) {
    HandleSourceEOF();
  } else if (type == MSG_AUDIOSOURCE_ENDOFFADE) {
    HandleEndOfFade();
  } else if (type == MSG_AUDIOSOURCE_MARKER) {
    if (message->GetDataCount() > 0) {
      const auto type = TCuePositionType(message->GetData(0).toInt());
      // Passed already (PassStartNext): the marker's own message comes after.
      if (type != ptStartNext || !fAfterStartNext) HandleMarker(type);
    }
  } else if (type == MSG_AUDIOSOURCE_CUEDATA_EOFWARNING) {
    PostMessage(MSG_SOURCECONTROL_EOFWARNING);
  } else if (type == MSG_AUDIOSOURCE_ENDAHEAD) {
    HandleEndAhead();
  }
}

void TBaseSourceControl::HandleEndAhead() {
  // The item hands over at its end, and its last frames are on their way to the device: it no
  // longer carries the programme, as past a start-next point, so the next item can be started in
  // time to follow the last frame. The play itself still ends with the source's end. A loop of
  // our own comes round again instead.
  if (fAfterStartNext || (fState != scsPlaying && fState != scsFading) || LoopsHere()) return;
  fAfterStartNext = fEndToldAhead = true;
  fChanged |= 0xFFFFFFFFu;
  PostMessage(MSG_SOURCECONTROL_ENDAHEAD);
}

void TBaseSourceControl::PassStartNext() {
  TUpdateScope update(*this);
  if (!fAfterStartNext) HandleMarker(ptStartNext);
}

bool TBaseSourceControl::LoopsHere() {
  return fOptions.Contains(scoLoop) && !fSource->GetCapabilities().Contains(ascLoop);
}

void TBaseSourceControl::HandleMarker(TCuePositionType iType) {
  switch (iType) {
    case ptLoopOut:
      if (LoopsHere()) RestartLoop();
      break;
    case ptStartNext:
      PostMessage(MSG_SOURCECONTROL_STARTNEXT);
      fAfterStartNext = true;
      fChanged |= 0xFFFFFFFFu;
      break;
    case ptFadeOut:
      // A looping item comes round again at its end: a fade here would silence and stop it
      // after the first pass. Once the loop is ended, the marker fades as usual.
      if (fState == scsPlaying && fOptions.Contains(scoAutoFadeOut) && !fOptions.Contains(scoLoop)) StartFade(false);
      break;
    case ptCueOut:
      if ((fState != scsPlaying && fState != scsFading) || !fOptions.Contains(scoAutoCueOut)) break;
      fSource->SetVolume(fVolume);
      if (fIsCueable && LoopsHere()) {
        RestartLoop();
        break;
      }
      EndOfItem(true);
      break;
    default:
      break;
  }
}

void TBaseSourceControl::EndOfItem(bool iPauseSource) {
  PostMessage(MSG_SOURCECONTROL_EOF, {ElapsedSinceStart()});
  if (fOptions.Contains(scoAutoRewind)) {
    Stop();
    return;
  }
  if (iPauseSource) fSource->Pause();
  SetState(scsEOF);
  DoStop();
}

void TBaseSourceControl::HandleSourceEOF() {
  if (fState != scsPlaying && fState != scsFading) return;
  if (fIsCueable && LoopsHere()) {
    RestartLoop();
    return;
  }
  EndOfItem(false);
}

void TBaseSourceControl::HandleEndOfFade() {
  if (fState != scsPlaying && fState != scsFading) return;
  EndOfItem(true);
}

void TBaseSourceControl::RestartLoop() {
  const TTimeValue loopIn = fItem->GetEffectiveCuePosition(ptLoopIn);
  if (loopIn > 0) fSource->SetPosition(loopIn);
  else fSource->Reset();
  fSource->SetVolume(fVolume);
  fSource->Start();
}

// --- kinds -------------------------------------------------------------------------------------

namespace {

// A control destroyed while it plays still runs its stop hook (the on-air line, the pre-listen
// count); each kind's destructor does so, as the hook of a kind cannot be reached from the base.
template <class Hook>
void StopHookOnDestruction(TSourceControlState state, bool& done, Hook&& hook) {
  if (done) return;
  done = true;
  if (state != scsPlaying && state != scsFading) return;
  try {
    hook();
  } catch (...) {
    // Nothing may escape a destructor; the hook only logs and counts.
  }
}

}  // namespace

TOnAirSourceControl::~TOnAirSourceControl() {
  StopHookOnDestruction(fState, fStopHookDone, [this] { DoStop(); });
  MarkDeleting();
}

void TOnAirSourceControl::InitializeOptions() { SetOptions(GetOptions() + TSourceControlOptions{scoAutoCueOut, scoWorkActionLists}); }

void TOnAirSourceControl::DoPlay() {
  IInstanceServices* services = Services();
  if (!services) return;
  if (Ref<ILogger> logger = services->GetLogger())
    logger->SystemLog(lcPlaylist, FillS(Tr("Start: %s"), {fItem->GetSummary()}));
  const TTiming timing = fItem->GetTiming();
  if (fItem->GetOptions().Contains(pioAdjustTime) && (timing == timHard || timing == timSoft)) {
    const TDateTime local = SystemTimeToLocalDateTime(Clock::Current().SystemNow());
    const TDateTime timeOfDay = local - std::floor(local);
    const TDateTime fixed = fItem->GetFixTime();
    services->SetTimeCorrection((fixed - std::floor(fixed)) - timeOfDay);
  }
}

void TOnAirSourceControl::DoStop() {
  IInstanceServices* services = Services();
  if (!services) return;
  const int64_t seconds = (NowTickMs() - fStartTickCount) / 1000;
  if (Ref<ILogger> logger = services->GetLogger())
    logger->SystemLog(lcPlaylist,
                      FillS(Tr("Stop: %s (%d seconds)"), {fItem->GetSummary(), QString::number(seconds)}));
}

void TOnAirSourceControl::HandleMarker(TCuePositionType iType) {
  TBaseSourceControl::HandleMarker(iType);
  PostMessage(MSG_ONAIRSOURCECONTROL_MARKER, {InterfaceToVariant(fItem), int(iType)});
}

TPFLSourceControl::~TPFLSourceControl() {
  StopHookOnDestruction(fState, fStopHookDone, [this] { DoStop(); });
  MarkDeleting();
}

void TPFLSourceControl::InitializeOptions() { SetOptions(GetOptions() + TSourceControlOptions{scoAutoCueOut, scoAutoRewind}); }

void TPFLSourceControl::DoPlay() {
  IInstanceServices* services = Services();
  const int count = services ? services->IncPFLCount() : 0;
  PostMessage(MSG_PFLSOURCECONTROL_START, {InterfaceToVariant(fItem), count});
}

void TPFLSourceControl::DoStop() {
  IInstanceServices* services = Services();
  const int count = services ? services->DecPFLCount() : 0;
  PostMessage(MSG_PFLSOURCECONTROL_STOP, {InterfaceToVariant(fItem), count});
}

TExtPFLSourceControl::~TExtPFLSourceControl() {
  StopHookOnDestruction(fState, fStopHookDone, [this] { DoStop(); });
  MarkDeleting();
}

void TExtPFLSourceControl::DoPlay() {
  TPFLSourceControl::DoPlay();
  IInstanceServices* services = Services();
  const int count = services ? services->IncExtPFLCount() : 0;
  PostMessage(MSG_EXTPFLSOURCECONTROL_START, {InterfaceToVariant(fItem), count});
}

void TExtPFLSourceControl::DoStop() {
  TPFLSourceControl::DoStop();
  IInstanceServices* services = Services();
  const int count = services ? services->DecExtPFLCount() : 0;
  PostMessage(MSG_EXTPFLSOURCECONTROL_STOP, {InterfaceToVariant(fItem), count});
}

void TCartwallVTSourceControl::InitializeOptions() {
  SetOptions(GetOptions() + TSourceControlOptions{scoAutoFadeOut, scoAutoCueOut, scoAutoRewind});
}

}  // namespace velora
