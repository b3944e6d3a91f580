#include "engine/http_stream_data.h"

#include <QRegularExpression>
#include <algorithm>
#include <mutex>

#include "application/logger.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "audiolib/mixer.h"
#include "audiolib/net/network_stream.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"
#include "engine/audio_device_base.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/bass_mixer.h"
#include "engine/mixer_playback_device.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/translate.h"

namespace velora {

namespace {

const QString kSongTitle = QStringLiteral("STREAMDATA_SONGTITLE");
const QString kConnectionLost = QStringLiteral("STREAMDATA_CONNECTIONLOST");
const QString kConnectionEstablished = QStringLiteral("CONNECTION_ESTABLISHED");
// Messages of the object to itself.
const QString kEndSync = QStringLiteral("END_SYNC");
const QString kTryReconnect = QStringLiteral("TRY_RECONNECT");

int64_t NowMs() { return Clock::Current().MonotonicMs(); }

// Every live object by its exact URL. An entry is a weak reference: the registry never keeps an
// object alive, and an object whose last reference has gone can no longer be locked, so a lookup
// that meets a destruction in progress makes a new object instead of handing out the dying one.
class THTTPStreamDataRegistry {
public:
  static THTTPStreamDataRegistry& Instance() {
    // Made on first use and never freed: objects may go at process exit after static destructors.
    static auto* registry = new THTTPStreamDataRegistry;
    return *registry;
  }

  Ref<IBassStreamData> Get(const Ref<IInstanceData>& instance, const QString& url) {
    // Lookup and creation under one lock, so that two players of a new URL share one download.
    // Recursive: an object that fails to open is destroyed on this thread and unregisters here.
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.object.expired(); }),
                   entries_.end());
    for (const TEntry& entry : entries_)
      if (entry.url == url)
        if (Ref<TBassHTTPStreamData> live = entry.object.lock()) return live;
    Ref<TBassHTTPStreamData> created = CreateObject<TBassHTTPStreamData>(instance, url);
    entries_.push_back({url, created, created.get()});
    return created;
  }

  // Removes the entry of this very object (a new object of the same URL may be registered).
  void Remove(const TBassHTTPStreamData* object) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.raw == object; }),
                   entries_.end());
  }

private:
  struct TEntry {
    QString url;
    std::weak_ptr<TBassHTTPStreamData> object;
    const TBassHTTPStreamData* raw;
  };
  std::recursive_mutex mutex_;
  std::vector<TEntry> entries_;
};

}  // namespace

Ref<IBassStreamData> GetHTTPStreamData(const Ref<IInstanceData>& instance, const QString& url) {
  return THTTPStreamDataRegistry::Instance().Get(instance, url);
}

TBassHTTPStreamData::TBassHTTPStreamData(const Ref<IInstanceData>& instance, QString url)
    : TUpdateObject(instance), fURL(std::move(url)), fSafeURL(RedactSecrets(fURL)) {}

void TBassHTTPStreamData::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  Ref<IBassMixerPlaybackDevice> noAudio =
      Supports<IBassMixerPlaybackDevice>(GetBassAudioModule(GetInstance())->GetNoPlaybackDevice());
  if (!noAudio) throw EAssertionFailed(QStringLiteral("The no-audio output is not a mixer device"));
  fNoAudioMixer = noAudio->GetMixer(0);
  std::shared_ptr<audio::NetworkStream> stream = OpenDownload();
  try {
    TUpdateScope scope(*this);
    AttachDownloadChannel(std::move(stream));
  } catch (...) {
    FreeDownload(DetachDownload());
    throw;
  }
}

TBassHTTPStreamData::~TBassHTTPStreamData() {
  MarkDeleting();
  THTTPStreamDataRegistry::Instance().Remove(this);
  // No delivery runs from here on, and the download's threads are stopped before anything they
  // call back into goes.
  FreeMessageQueue();
  FreeDownload(DetachDownload());
  fClientStreams.clear();
  fNoAudioMixer.reset();
}

std::unique_ptr<TMessageQueue> TBassHTTPStreamData::CreateMessageQueue() {
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (!dispatcher) throw EAssertionFailed(ClassName() + QStringLiteral(" has no instance with a message dispatcher"));
  // One thread per stream, named after it (without user information).
  return std::make_unique<TThreadMessageQueue>(*dispatcher, ClassName() + QLatin1Char(' ') + fSafeURL, false,
                                               int(tpLower));
}

std::shared_ptr<audio::NetworkStream> TBassHTTPStreamData::OpenDownload() {
  const std::string url = fURL.toStdString();
  return BassCall("BASS_StreamCreateURL", [&] { return audio::NetworkStream::Open(url, audio::NetDefaults()); });
}

void TBassHTTPStreamData::AttachDownloadChannel(std::shared_ptr<audio::NetworkStream> stream) {
  TUpdateScope scope(*this);
  const int generation = ++fGeneration;
  fDownloadChannel = {stream, nullptr};
  fChannelInfo = BassCall("BASS_ChannelGetInfo", [&] { return stream->Info(); });

  // The metadata sync runs on the download's thread and takes the update lock; the end sync runs on
  // the decoding thread and only posts, so that freeing the download never waits for our lock.
  stream->AddMetaSync([this, generation](const std::string& meta) { UpdateMetaData(generation, meta); });
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  const TMessageHandle handle = GetMessageHandle();
  const TObjectID sender = GetObjectID();
  auto postEnd = [dispatcher, handle, sender, generation] {
    dispatcher->PostMessage(handle, NewMessage(sender, kEndSync, {generation}));
  };
  stream->AddEndSync(postEnd);
  // A download that ended while it was opening (a short file, a server that hung up at once) had
  // its end before the sync was there; a second message for the same end changes nothing.
  if (stream->HasEnded()) postEnd();
  // A title that came while the stream was opening was not reported to the sync.
  UpdateMetaData(generation, stream->Meta());

  // A reconnection feeds every existing listener again without their involvement.
  // A named reference, not a structured binding: clang before 16 cannot capture a binding in a lambda.
  for (const auto& entry : fClientStreams) {
    const auto& client = entry.second;
    std::shared_ptr<audio::Channel> split =
        BassCall("BASS_Split_StreamCreate", [&] { return std::shared_ptr<audio::Channel>(stream->CreateReader()); });
    audio::SourceOptions options;
    options.autoFree = true;
    BassCall("BASS_Mixer_StreamAddChannel", [&] { client->AddSource(split, options); });
  }
  auto reader = BassCall("BASS_Split_StreamCreate", [&] { return stream->CreateReader(); });
  BassCall("BASS_Mixer_StreamAddChannel", [&] { fNoAudioMixer->GetMixerChannel()->AddSource(reader); });
  fDownloadChannel.noAudioReader = reader;
}

TBassHTTPStreamData::TDownload TBassHTTPStreamData::DetachDownload() {
  TUpdateScope scope(*this);
  TDownload download = std::move(fDownloadChannel);
  fDownloadChannel = {};
  return download;
}

void TBassHTTPStreamData::FreeDownload(TDownload download) {
  if (download.noAudioReader) {
    if (auto mixer = fNoAudioMixer ? fNoAudioMixer->GetMixerChannel() : nullptr) {
      try {
        mixer->RemoveSource(*download.noAudioReader);
      } catch (const audio::AudioError&) {
        // The no-audio output let it go already.
      }
    }
  }
  if (!download.stream) return;
  std::shared_ptr<audio::SplitSource> source = download.stream->Source();
  download.stream.reset();  // waits for the download and decoding threads
  // The listeners' readers play out what they hold and end; their mixers let them go.
  if (source) source->EndOfData();
}

void TBassHTTPStreamData::UpdateMetaData(int generation, const std::string& meta) {
  if (IsDeleting()) return;
  static const QRegularExpression kTitle(QStringLiteral("StreamTitle='(.*?)';"));
  TUpdateScope scope(*this);
  if (IsDeleting() || generation != fGeneration) return;
  const QRegularExpressionMatch match = kTitle.match(QString::fromUtf8(meta.data(), qsizetype(meta.size())));
  if (!match.hasMatch()) return;
  const QString title = match.captured(1);
  if (title == fSongTitle) return;
  // Replaced by a move, so that the old text's last reference (a title a player still holds may
  // share it) is dropped in our code rather than inside Qt's out-of-line copy assignment.
  fSongTitle = QString(title);
  PostChangeMessage(kSongTitle, {title});
}

audio::Handle TBassHTTPStreamData::GetClientStream(unsigned) {
  TUpdateScope scope(*this);
  // Float and decoding are how the library's mixers always work; the flags ask nothing else of it.
  std::shared_ptr<audio::Mixer> client = BassCall("BASS_StreamCreate", [&] {
    return audio::Mixer::Create(fChannelInfo.sampleRate, fChannelInfo.channels, audio::MixerOptions{false});
  });
  if (fDownloadChannel.stream) {
    std::shared_ptr<audio::Channel> split = BassCall("BASS_Split_StreamCreate", [&] {
      return std::shared_ptr<audio::Channel>(fDownloadChannel.stream->CreateReader());
    });
    audio::SourceOptions options;
    options.autoFree = true;
    BassCall("BASS_Mixer_StreamAddChannel", [&] { client->AddSource(split, options); });
  }
  fClientStreams.emplace_back(client->GetHandle(), client);
  return client->GetHandle();
}

void TBassHTTPStreamData::FreeClientStream(audio::Handle handle) {
  std::shared_ptr<audio::Mixer> client;
  {
    TUpdateScope scope(*this);
    auto it = std::find_if(fClientStreams.begin(), fClientStreams.end(),
                           [&](const auto& entry) { return entry.first == handle; });
    if (it == fClientStreams.end()) return;
    client = std::move(it->second);
    fClientStreams.erase(it);
  }
  client.reset();  // freed once the listener's mixer lets it go as well
}

QString TBassHTTPStreamData::GetDynamicTitle() {
  TReadScope scope(*this);
  return fErrorMessage.isEmpty() ? fSongTitle : fErrorMessage;
}

QString TBassHTTPStreamData::GetDescription() { return fSafeURL; }

QString TBassHTTPStreamData::GetURL() { return fURL; }

bool TBassHTTPStreamData::IsConnected() {
  TReadScope scope(*this);
  return fDownloadChannel.stream != nullptr;
}

int TBassHTTPStreamData::ClientStreamCount() {
  TReadScope scope(*this);
  return static_cast<int>(fClientStreams.size());
}

void TBassHTTPStreamData::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetSender() != GetObjectID()) return;
  const QString type = message->GetMessageType();
  if (type == kEndSync) {
    HandleEndSync(message->GetData(0).toInt());
  } else if (type == kTryReconnect) {
    TryReconnect();
  }
}

void TBassHTTPStreamData::HandleEndSync(int generation) {
  TDownload lost;
  {
    TUpdateScope scope(*this);
    if (generation != fGeneration || !fDownloadChannel.stream) return;
    lost = DetachDownload();
    fDisconnectTime = NowMs();
    fErrorMessage = QStringLiteral("Connection lost");
  }
  FreeDownload(std::move(lost));
  PostChangeMessage(kConnectionLost, {0});
  GetMessageDispatcher()->PostMessageDelayed(GetMessageHandle(), fReconnectInterval,
                                             NewMessage(GetObjectID(), kTryReconnect));
  Warn(FillS(Tr("Stream connection to %s lost"), {fSafeURL}));
}

void TBassHTTPStreamData::TryReconnect() {
  if (IsDeleting()) return;
  try {
    std::shared_ptr<audio::NetworkStream> stream = OpenDownload();
    try {
      TUpdateScope scope(*this);
      AttachDownloadChannel(std::move(stream));
      fErrorMessage.clear();
    } catch (...) {
      FreeDownload(DetachDownload());
      throw;
    }
    PostChangeMessage(kConnectionEstablished);
    Warn(FillS(Tr("Reconnected to %s after %d milliseconds"),
               {fSafeURL, QString::number(NowMs() - GetLocked(fDisconnectTime))}));
  } catch (const std::exception& error) {
    const QString text = RedactSecrets(ErrorText(error));
    const int64_t elapsed = NowMs() - GetLocked(fDisconnectTime);
    SetLocked(fErrorMessage, QString(text), 0);
    PostChangeMessage(kConnectionLost, {qlonglong(elapsed)});
    GetMessageDispatcher()->PostMessageDelayed(GetMessageHandle(), fReconnectInterval,
                                               NewMessage(GetObjectID(), kTryReconnect));
    Warn(FillS(Tr("Unable to reconnect to %s after %d milliseconds: %s"),
               {fSafeURL, QString::number(elapsed), text}));
  }
}

void TBassHTTPStreamData::Warn(const QString& text) { EngineSystemLog(GetInstance(), lcWarning, text); }

}  // namespace velora
