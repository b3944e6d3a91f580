/*
 * Moves an audio source between stopped, playing and paused, and builds two sources on that whose
 * position comes from a clock. State changes run inside an update scope and leave the actual work
 * to Do... hooks, while starts and ends also handle logging tickets and the item's action lists.
 * Messages for observers wait in a queue until the outermost EndUpdate has released the lock. The
 * silence source checks its clock on a thread for cue points passed, the end of a fade and the end
 * of play. The slave source adds other sources that follow its calls, and it ends when they have
 * all ended or when its own timeline does.
 */
#include "model/audio_source.h"

#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "application/instance_services.h"
#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "model/file_item.h"

namespace velora {

namespace {

// The monotonic clock keeps positions steady when the system time is changed.
int64_t NowMs() { return Clock::Current().MonotonicMs(); }

}  // namespace

// --- the base --------------------------------------------------------------------------------

TBaseAudioSource::TBaseAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID)
    : TUpdateObject(std::move(instance)), fItem(std::move(item)), fPlaybackDeviceID(std::move(playbackDeviceID)) {}

TBaseAudioSource::~TBaseAudioSource() {
  // The item and the slaves drop this source as an observer once its queue is gone.
  MarkDeleting();
  FreeMessageQueue();
}

void TBaseAudioSource::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  fCueData = CreateCueData();
  if (GetInstance() && GetMessageQueue()) {
    fCueData->AddObserver(GetMessageHandle());
    // Observing the item is what brings its messages to HandleMessage, which answers them with
    // ItemChanged.
    if (fItem) fItem->AddObserver(GetMessageHandle());
  }
}

// The cue list is built on the source's own mutex, so one lock covers both.
Ref<TCueData> TBaseAudioSource::CreateCueData() { return CreateObject<TCueData>(GetInstance(), GetMutex()); }

// Null for an instance without services, so callers test the result before logging.
Ref<ILogger> TBaseAudioSource::Logger() const {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  return services ? services->GetLogger() : nullptr;
}

// Sends nothing itself; the message leaves with the next outermost EndUpdate.
void TBaseAudioSource::QueueMessage(const QString& messageType, QVariantList data) {
  fPendingMessages.push_back(NewMessage(GetObjectID(), messageType, std::move(data)));
}

void TBaseAudioSource::EndUpdate() {
  // The outermost end takes the queued messages out while the lock is still held; the base sends
  // the change notification and releases the lock; then the messages go out, in queue order.
  std::vector<Ref<IBaseMessage>> announce;
  // The count is tested before the base lowers it. A Stop inside another update ends at count 2
  // and sends nothing; the outer end sees 1 and sends. Swapping empties the queue, so messages
  // queued by observers form a new batch.
  if (fUpdateCount == 1 && !fInUpdateLoop) announce.swap(fPendingMessages);
  TUpdateObject::EndUpdate();
  // A source being destroyed drops its messages.
  if (IsDeleting()) return;
  for (const auto& message : announce) NotifyObservers(message);
}

void TBaseAudioSource::SetOptions(TAudioSourceOptions iValue) {
  TUpdateScope update(*this);
  // Unlike the setters below, this one does not store the value: DoSetOptions has to, as the slave
  // source's version does.
  if (!(fOptions == iValue)) DoSetOptions(iValue);
}

void TBaseAudioSource::SetAmplification(float iValue) {
  TUpdateScope update(*this);
  if (fAmplification == iValue) return;
  fAmplification = iValue;
  DoSetAmplification();
}

void TBaseAudioSource::SetVolume(float iValue) {
  TUpdateScope update(*this);
  if (fVolume == iValue) return;
  fVolume = iValue;
  // The hook takes no argument and reads fVolume, so the new value must be stored first.
  DoSetVolume();
}

void TBaseAudioSource::SetPitch(float iValue) {
  TUpdateScope update(*this);
  if (fPitch == iValue) return;
  fPitch = iValue;
  DoSetPitch();
}

void TBaseAudioSource::SetTempo(float iValue) {
  TUpdateScope update(*this);
  if (fTempo == iValue) return;
  fTempo = iValue;
  DoSetTempo();
}

bool TBaseAudioSource::GetIsPlaying() {
  TReadScope read(*this);
  return fState == psPlaying;
}

void TBaseAudioSource::RunActions(const Ref<IActionList>& iActions) {
  if (iActions) iActions->ExecuteAsync(0, 0);
}

void TBaseAudioSource::Start() {
  TUpdateScope update(*this);
  if (fState == psPlaying) return;
  if (fState == psPaused) {
    // The play goes on: its ticket stays, its start actions ran when it began.
    DoStart();
    fState = psPlaying;
    return;
  }
  if (fOptions.Contains(asoLogging))
    if (auto notify = std::dynamic_pointer_cast<INotifyItemStarted>(fItem))
      notify->ItemStarted(std::dynamic_pointer_cast<IAudioSource>(shared_from_this()));
  // The state changes only after DoStart, because the slave source's hook reads psStopped as a
  // fresh start and otherwise as a resume. If DoStart throws, the source stays stopped, with no
  // ticket and no start actions.
  DoStart();
  fState = psPlaying;
  fStartTime = NowMs();
  if (fOptions.Contains(asoLogging) && fItem && !fItem->GetOptions().Contains(pioNoLogging))
    if (auto logger = Logger()) fLoggingTicket = logger->StartLog(fItem, fRegion, fPlaybackDeviceID);
  if (fOptions.Contains(asoWorkActionLists) && fItem) RunActions(fItem->GetStartActions());
}

void TBaseAudioSource::Pause() {
  TUpdateScope update(*this);
  if (fState != psPlaying) return;
  // The logging ticket is kept, since a paused play counts as the same play when it resumes.
  fState = psPaused;
  DoPause();
}

void TBaseAudioSource::Stop() {
  TUpdateScope update(*this);
  if (fState == psStopped) return;
  // Works from paused as well as playing. Unlike EndPlay, it queues no end message, so a requested
  // stop is not announced as an end of file.
  fState = psStopped;
  DoStop();
  AfterStop();
}

// Shared by Stop and EndPlay; the tickets close before the stop actions are launched.
void TBaseAudioSource::AfterStop() {
  LetTicketsGo();
  if (fOptions.Contains(asoWorkActionLists) && fItem) RunActions(fItem->GetStopActions());
}

void TBaseAudioSource::LetTicketsGo() {
  // Releasing a ticket reports the stop to the logger.
  LetTicketGo(fCurrentTrackMarkerLoggingTicket, fTrackMarkerHeardAtStart);
  LetTicketGo(fLoggingTicket, 0);
}

// Reports the time heard since the ticket began: 130 seconds heard in all, with a track marker
// reached at 100, gives 30. A negative figure from the hook means none is known, and the ticket
// goes without one. Stop and EndPlay come here after DoStop, so the hook is asked when play is
// already over.
void TBaseAudioSource::LetTicketGo(Ref<ILoggingTicket>& ticket, TTimeValue heardAtStart) {
  if (!ticket) return;
  if (const TTimeValue heard = DoGetHeardDuration(); heard >= 0)
    ticket->SetHeardDuration(std::max(0.0, heard - heardAtStart));
  ticket.reset();
}

void TBaseAudioSource::FadeOut(TTimeValue iDuration) {
  TUpdateScope update(*this);
  // The source remains in psPlaying during the fade; DoEndOfFade makes it stopped.
  if (fState != psPlaying) return;
  DoFadeOut(iDuration);
}

// Ends the play by itself, not on request. Tickets and stop actions are dealt with only if the
// source was not yet stopped, but the message is queued in either case.
void TBaseAudioSource::EndPlay(const QString& messageType) {
  if (fState != psStopped) {
    fState = psStopped;
    DoStop();
    AfterStop();
  }
  QueueMessage(messageType);
}

void TBaseAudioSource::DoEOF() { EndPlay(MSG_AUDIOSOURCE_EOF); }

void TBaseAudioSource::DoEndOfFade() { EndPlay(MSG_AUDIOSOURCE_ENDOFFADE); }

void TBaseAudioSource::Reset() {
  TUpdateScope update(*this);
  DoReset();
}

void TBaseAudioSource::DoReset() {
  // Items that are not cueable are left alone, since the base DoSetPosition throws.
  if (fItem && fItem->IsCueable()) DoSetPosition(fItem->GetEffectiveCuePosition(ptCueIn));
}

void TBaseAudioSource::ChangeDevices(const TPlaybackDeviceArray&) {
  throw Exception(QStringLiteral("ChangeDevices: not supported"));
}

void TBaseAudioSource::SetCueData(const Ref<ICueData>& iValue) {
  TUpdateScope update(*this);
  // The source keeps its own copy; it never shares the item's list.
  fCueData->Sync(iValue, true);
}

TTimeValue TBaseAudioSource::GetDuration() {
  TReadScope read(*this);
  return DoGetDuration();
}

TTimeValue TBaseAudioSource::GetPosition() {
  TReadScope read(*this);
  return DoGetPosition();
}

void TBaseAudioSource::SetPosition(TTimeValue iValue) {
  TUpdateScope update(*this);
  DoSetPosition(iValue);
}

void TBaseAudioSource::SetVolumeEnvelope(const Ref<IEnvelope>& iValue) {
  TUpdateScope update(*this);
  DoSetVolumeEnvelope(iValue);
}

QString TBaseAudioSource::GetDynamicTitle() {
  TReadScope read(*this);
  return DoGetDynamicTitle();
}

// These defaults throw, so a cueable source has to override all three position hooks.
TTimeValue TBaseAudioSource::DoGetDuration() { throw Exception(QStringLiteral("Source is not cueable")); }
TTimeValue TBaseAudioSource::DoGetPosition() { throw Exception(QStringLiteral("Source is not cueable")); }
void TBaseAudioSource::DoSetPosition(TTimeValue) { throw Exception(QStringLiteral("Source is not cueable")); }
QString TBaseAudioSource::DoGetDynamicTitle() {
  throw Exception(QStringLiteral("Source does not support dynamic titles."));
}

// Reached both from cue messages in HandleMessage and from the silence timeline. An entry does one
// thing, according to the first kind that matches.
void TBaseAudioSource::HandleCueDataItem(const Ref<ICueDataItem>& iEntry) {
  if (IsDeleting() || !iEntry) return;
  if (std::dynamic_pointer_cast<IEOFWarningCueDataItem>(iEntry)) {
    QueueMessage(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING);
  } else if (auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(iEntry)) {
    if (!fOptions.Contains(asoLogging) || !fItem || fItem->GetOptions().Contains(pioNoLogging)) return;
    // The previous track's ticket must close before fTrackMarkerHeardAtStart is overwritten,
    // because its heard time is measured from the old value.
    LetTicketGo(fCurrentTrackMarkerLoggingTicket, fTrackMarkerHeardAtStart);
    fTrackMarkerHeardAtStart = std::max(0.0, DoGetHeardDuration());
    // A track that cannot be turned into an item or logged must not disturb the play, so the error
    // is only written to a log.
    try {
      // The now-playing log reports the track as an item of its own until the next track or the stop.
      auto trackItem = FactoryOf(GetInstance()).CreateFilePlaylistItem(track->GetFilename(), {});
      trackItem->SetTitle(track->GetTitle());
      trackItem->SetArtist(track->GetArtist());
      trackItem->SetDatabaseID(track->GetDatabaseID());
      trackItem->SetItemType(fItem->GetItemType());
      trackItem->SetOptions(fItem->GetOptions());
      if (auto logger = Logger())
        fCurrentTrackMarkerLoggingTicket = logger->StartLog(trackItem, fRegion, fPlaybackDeviceID);
    } catch (const std::exception& e) {
      const QString text = QStringLiteral("Track marker \"%1\" of \"%2\" not logged: %3")
                               .arg(track->GetTitle(), fItem->GetTitle(), ErrorText(e));
      // Without a logger the text goes to the framework's error log instead.
      if (auto logger = Logger()) logger->SystemLog(lcError, text);
      else LogFrameworkError(text);
    }
  } else if (auto actions = std::dynamic_pointer_cast<IActionsCueDataItem>(iEntry)) {
    if (fOptions.Contains(asoWorkActionLists)) RunActions(actions->GetActions());
  }
}

void TBaseAudioSource::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  // The sender is tested before the type, so whatever the item sends counts as a change of the
  // item.
  if (fItem && message->GetSender() == fItem->GetObjectID()) {
    ItemChanged();
  } else if (type == MSG_BASS_EOF) {
    DoEOF();
  } else if (type == MSG_BASS_ENDOFFADE) {
    DoEndOfFade();
  } else if (type == MSG_BASS_CUESYNC) {
    // The message carries only the entry's ID; when the list yields no cue entry for it, nothing
    // happens.
    if (message->GetDataCount() > 0)
      if (auto entry = std::dynamic_pointer_cast<ICueDataItem>(fCueData->FindByID(message->GetData(0).toLongLong())))
        HandleCueDataItem(entry);
  } else if (type == MSG_BASS_MARKERSYNC) {
    if (message->GetDataCount() > 0) QueueMessage(MSG_AUDIOSOURCE_MARKER, {message->GetData(0).toInt()});
  } else if (type == MSG_BASS_ENDAHEAD) {
    QueueMessage(MSG_AUDIOSOURCE_ENDAHEAD);
  }
}

// --- the silence timeline --------------------------------------------------------------------

TSilenceAudioSource::TSilenceAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                         QString playbackDeviceID, TTimeValue duration)
    : TBaseAudioSource(std::move(instance), std::move(item), std::move(playbackDeviceID)), fDuration(duration) {}

TSilenceAudioSource::~TSilenceAudioSource() { StopTimeline(); }

void TSilenceAudioSource::AfterConstruction() {
  TBaseAudioSource::AfterConstruction();
  // The thread starts last, because its passes read fCueData, which the base call above creates.
  fThread = std::make_unique<TSimpleThread>(
      false,
      [this](TThreadControl& thread) {
        while (!thread.Terminated() && !IsDeleting()) {
          RunPass();
          thread.WaitForEvent(5);
        }
      },
      QStringLiteral("SilenceAudioThread"));
}

void TSilenceAudioSource::StopTimeline() {
  // Marking comes first, so the loop and a pass waiting for the lock give up before the thread
  // object is destroyed. A second call from the base destructor finds fThread empty and does no
  // harm.
  MarkDeleting();
  fThread.reset();
}

void TSilenceAudioSource::RunPass() {
  if (IsDeleting()) return;
  TUpdateScope update(*this);
  // IsDeleting is asked again because destruction may have begun while this thread waited for the
  // lock. Messages queued by the pass leave when the scope closes, on this thread.
  if (PlayState() == psPlaying && !IsDeleting()) Pass();
}

void TSilenceAudioSource::Pass() {
  const int64_t now = NowMs();
  // The position is derived from the clock, not summed up, so late passes add no drift: a virtual
  // start at 5000 ms and a clock at 7500 give 2.5 seconds.
  fPosition = double(now - fVirtualStartTime) / 1000.0;
  if (fLastPosition >= 0) {
    const bool cueable = fItem && fItem->IsCueable();
    if (cueable) {
      for (int k = 0; k <= int(ptAnchor); ++k) {
        const TTimeValue at = fItem->GetEffectiveCuePosition(TCuePositionType(k));
        // The window excludes its start and includes its end, so a point is reported once. With
        // passes at 9.995 and 10.001, a cue at 10 falls in this window and not in the next.
        if (at > fLastPosition && at <= fPosition) QueueMessage(MSG_AUDIOSOURCE_MARKER, {k});
      }
    }
    // Entries are collected first and handled after the read scope closes, so no action or logging
    // runs while the list is being walked.
    std::vector<Ref<ICueDataItem>> reached;
    {
      TReadScope read(*fCueData);
      for (int i = 0; i < fCueData->GetCount(); ++i) {
        auto entry = fCueData->GetItem(i);
        const TTimeValue at = entry->GetPosition();
        if (at > fLastPosition && at <= fPosition) reached.push_back(entry);
      }
    }
    for (const auto& entry : reached) HandleCueDataItem(entry);
  }
  // The fade is checked before the end of file. DoEndOfFade leaves the source stopped, so the test
  // below cannot report a second end in the same pass.
  if (fFadeEnd >= 0 && fFadeEnd < fPosition) {
    fFadeEnd = -1;
    DoEndOfFade();
  }
  // The comparison is strict: a duration of 2.5 seconds with a virtual start at 1000 ms ends at
  // the first pass after 3500.
  if (PlayState() == psPlaying && fVirtualStartTime + int64_t(std::trunc(fDuration * 1000)) < now) {
    // Passes rarely hit the end exactly, so the position is set back to the duration.
    fPosition = fDuration;
    DoEOF();
  }
  fLastPosition = fPosition;
}

void TSilenceAudioSource::DoStart() {
  // Puts the start back by what has already been played: position 2.5 at clock 10000 gives 7500.
  // This serves a fresh start and a resume alike, and paused time is not counted.
  fVirtualStartTime = NowMs() - int64_t(std::trunc(fPosition * 1000));
  // Runs on a resume too, so a fade interrupted by a pause is dropped.
  fFadeEnd = -1;
}

void TSilenceAudioSource::DoSetPosition(TTimeValue iValue) {
  fPosition = iValue;
  // Moving both marks keeps a jump from counting as passing the points in between; a point exactly
  // at the target is not reported either.
  fLastPosition = iValue;
  if (PlayState() == psPlaying) fVirtualStartTime = NowMs() - int64_t(std::trunc(fPosition * 1000));
}

// Measured from the position of the latest pass: at 12 seconds, a fade of 3 ends at the first pass
// beyond 15.
void TSilenceAudioSource::DoFadeOut(TTimeValue iDuration) { fFadeEnd = fPosition + iDuration; }

void TSilenceAudioSource::ChangeDevices(const TPlaybackDeviceArray& iDevices) {
  // Only the first device is used, and an empty list is refused before anything changes.
  if (iDevices.empty()) throw EListError(QStringLiteral("List index out of bounds (0)"));
  TUpdateScope update(*this);
  fPlaybackDeviceID = iDevices.front()->GetID();
}

void TSilenceAudioSource::GetLevels(std::vector<float>& oLevels) { oLevels.assign(1, 0.0f); }

// --- the slave source ------------------------------------------------------------------------

TSlaveAudioSource::TSlaveAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                                     TTimeValue duration, std::vector<Ref<IAudioSource>> slaves)
    : TSilenceAudioSource(std::move(instance), std::move(item), std::move(playbackDeviceID), duration),
      fSlaveSources(std::move(slaves)) {
  // Slaves that offer no level information are left out and add nothing in GetLevels.
  for (const auto& slave : fSlaveSources)
    if (auto levels = std::dynamic_pointer_cast<ILevelInfo>(slave)) fSlaveSourcesLevelInfo.push_back(levels);
}

TSlaveAudioSource::TSlaveAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID,
                                     TTimeValue duration, Ref<IAudioSource> slave)
    : TSlaveAudioSource(std::move(instance), std::move(item), std::move(playbackDeviceID), duration,
                        std::vector<Ref<IAudioSource>>{std::move(slave)}) {}

TSlaveAudioSource::~TSlaveAudioSource() {
  // The timeline's thread calls into this class: it ends before the slaves go.
  StopTimeline();
  fSlaveSourcesLevelInfo.clear();
}

void TSlaveAudioSource::AfterConstruction() {
  TSilenceAudioSource::AfterConstruction();
  // Observing the slaves brings their end-of-file messages to HandleMessage, which counts them.
  if (GetInstance())
    for (const auto& slave : fSlaveSources)
      if (slave) slave->AddObserver(GetMessageHandle());
}

TAudioSourceCapabilities TSlaveAudioSource::GetCapabilities() {
  TAudioSourceCapabilities result{ascCueable};
  // Only the first slave is asked, matching DoGetDynamicTitle, which takes the title from it.
  if (!fSlaveSources.empty() && fSlaveSources.front()->GetCapabilities().Contains(ascDynamicTitle))
    result.Include(ascDynamicTitle);
  return result;
}

void TSlaveAudioSource::DoStart() {
  TSilenceAudioSource::DoStart();
  // A fresh start counts the ends anew; resuming from a pause keeps what has ended.
  if (PlayState() == psStopped) fEndedSlaves.clear();
  for (const auto& slave : fSlaveSources) slave->Start();
}

void TSlaveAudioSource::DoPause() {
  TSilenceAudioSource::DoPause();
  for (const auto& slave : fSlaveSources) slave->Pause();
}

void TSlaveAudioSource::DoStop() {
  TSilenceAudioSource::DoStop();
  StopSlaves();
}

void TSlaveAudioSource::StopSlaves() {
  for (const auto& slave : fSlaveSources) slave->Stop();
}

void TSlaveAudioSource::DoFadeOut(TTimeValue iDuration) {
  // The timeline keeps its own fade end, and that decides when this source stops, while the slaves
  // fade for themselves.
  TSilenceAudioSource::DoFadeOut(iDuration);
  for (const auto& slave : fSlaveSources) slave->FadeOut(iDuration);
}

void TSlaveAudioSource::DoSetVolume() {
  for (const auto& slave : fSlaveSources) slave->SetVolume(fVolume);
}

void TSlaveAudioSource::DoSetOptions(TAudioSourceOptions iValue) {
  fOptions = iValue;
  TAudioSourceOptions slaveOptions = iValue;
  // Slaves never receive asoLoop; HandleMessage depends on each of them reporting an end.
  slaveOptions.Exclude(asoLoop);
  for (const auto& slave : fSlaveSources) slave->SetOptions(slaveOptions);
}

void TSlaveAudioSource::DoSetPosition(TTimeValue iValue) {
  TSilenceAudioSource::DoSetPosition(iValue);
  // Slaves that are not cueable are skipped and stay where they are.
  for (const auto& slave : fSlaveSources)
    if (slave->IsCueable()) slave->SetPosition(iValue);
}

QString TSlaveAudioSource::DoGetDynamicTitle() {
  if (fSlaveSources.empty()) return TSilenceAudioSource::DoGetDynamicTitle();
  return fSlaveSources.front()->GetDynamicTitle();
}

void TSlaveAudioSource::DoEOF() {
  // The slaves are stopped explicitly because EndPlay skips DoStop when this source is already
  // stopped.
  StopSlaves();
  TSilenceAudioSource::DoEOF();
}

void TSlaveAudioSource::DoEndOfFade() {
  StopSlaves();
  TSilenceAudioSource::DoEndOfFade();
}

void TSlaveAudioSource::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == MSG_AUDIOSOURCE_EOF) {
    const TObjectID sender = message->GetSender();
    bool fromSlave = false;
    for (const auto& slave : fSlaveSources)
      if (slave->GetObjectID() == sender) fromSlave = true;
    // An end of file from another sender, or one arriving after the stop, is dropped here and does
    // not reach the base handler.
    if (!fromSlave || PlayState() == psStopped) return;
    fEndedSlaves.insert(sender);
    // The set holds IDs, so a slave that reports twice counts once. With two slaves, the first end
    // leaves the play running and the second ends it.
    if (fEndedSlaves.size() == fSlaveSources.size()) DoEOF();
    return;
  }
  TSilenceAudioSource::HandleMessage(message);
}

// One refusal is enough to rule out the change; without slaves the answer is true.
bool TSlaveAudioSource::CanChangeDevices(const TPlaybackDeviceArray& iDevices) {
  for (const auto& slave : fSlaveSources)
    if (!slave->CanChangeDevices(iDevices)) return false;
  return true;
}

void TSlaveAudioSource::ChangeDevices(const TPlaybackDeviceArray& iDevices) {
  // The base call comes first because it throws on an empty list, before any slave has been
  // switched.
  TSilenceAudioSource::ChangeDevices(iDevices);
  for (const auto& slave : fSlaveSources) slave->ChangeDevices(iDevices);
}

// Values are joined in slave order: two slaves with two levels each give four.
void TSlaveAudioSource::GetLevels(std::vector<float>& oLevels) {
  oLevels.clear();
  for (const auto& info : fSlaveSourcesLevelInfo) {
    std::vector<float> levels;
    info->GetLevels(levels);
    oLevels.insert(oLevels.end(), levels.begin(), levels.end());
  }
}

}  // namespace velora
