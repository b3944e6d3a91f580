// Network streams (internet radio, relays from another studio) as live stream data. There is at
// most one object per URL in the process: every player, cart player or pre-listen that plays the
// same URL gets a client stream of the same download, so a relay is downloaded once and all its
// listeners hear the same moment of it. The no-audio output keeps pulling the download whether
// anybody listens or not, so starting a listener is instant. The object follows the stream's title
// metadata ("STREAMDATA_SONGTITLE") and reconnects by itself when the connection drops
// ("STREAMDATA_CONNECTIONLOST" with the milliseconds since the loss, every retry).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audiolib/channel.h"
#include "engine/stream_data.h"
#include "framework/update_object.h"

namespace velora::audio {
class Mixer;
class NetworkStream;
class SplitChannel;
}  // namespace velora::audio

namespace velora {

class IBassMixer;

class TBassHTTPStreamData final : public TUpdateObject, public virtual IBassHTTPStreamData {
public:
  // Made through GetHTTPStreamData only: the download opens in AfterConstruction (once the
  // object's own queue exists, which its end sync posts to); the first failure to open raises
  // EBassAudio "BASS_StreamCreateURL: <error text>".
  TBassHTTPStreamData(const Ref<IInstanceData>& instance, QString url);
  ~TBassHTTPStreamData() override;
  void AfterConstruction() override;

  // The URL without its user information (it may be shown anywhere).
  QString GetDescription() override;
  audio::Handle GetClientStream(unsigned flags) override;
  void FreeClientStream(audio::Handle handle) override;
  bool HasDynamicTitle() override { return true; }
  // The failure text while disconnected, else the stream's title.
  QString GetDynamicTitle() override;
  // The exact URL: the object's identity.
  QString GetURL() override;

  // Tests and diagnostics.
  bool IsConnected();
  int ClientStreamCount();

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // Messages are handled without the update lock: a reconnection waits for the server, and a
  // slow server must not block the players that ask for the title or a client stream meanwhile.
  // Each handler takes the lock only around the state it changes.
  bool TryLockForMessage() override { return true; }
  void UnlockAfterMessage() override {}
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  // One opened download with what hangs on it.
  struct TDownload {
    std::shared_ptr<audio::NetworkStream> stream;
    std::shared_ptr<audio::SplitChannel> noAudioReader;  // keeps it flowing
  };

  // Opens the URL (no lock held: it waits for the server); raises EBassAudio.
  std::shared_ptr<audio::NetworkStream> OpenDownload();
  // Under the update lock: takes the new download in, feeds every client and the no-audio mixer.
  void AttachDownloadChannel(std::shared_ptr<audio::NetworkStream> stream);
  // Takes the download out under the update lock; the caller frees it without the lock.
  TDownload DetachDownload();
  // Stops the download (waiting for its threads, so no lock may be held) and ends its readers.
  void FreeDownload(TDownload download);
  // A metadata text of download `generation` (download thread, or under the lock on attaching).
  void UpdateMetaData(int generation, const std::string& meta);
  void HandleEndSync(int generation);
  void TryReconnect();
  void Warn(const QString& text);

  const QString fURL;
  const QString fSafeURL;  // for texts that leave the object: no user information
  Ref<IBassMixer> fNoAudioMixer;
  TDownload fDownloadChannel;  // stream empty while disconnected
  int fGeneration = 0;         // of the current download; syncs of older ones are ignored
  int fReconnectInterval = 1000;
  QString fSongTitle;
  QString fErrorMessage;
  std::vector<std::pair<audio::Handle, std::shared_ptr<audio::Mixer>>> fClientStreams;
  audio::ChannelInfo fChannelInfo;
  int64_t fDisconnectTime = 0;
};

// The stream data of `url` (exact, case-sensitive comparison), shared by everybody who plays that
// URL; made when nobody holds one. An object whose last reference is gone is never handed out
// again, even while its destruction is still running: a new one is made instead.
Ref<IBassStreamData> GetHTTPStreamData(const Ref<IInstanceData>& instance, const QString& url);

}  // namespace velora
