// Source connections to Shoutcast and Icecast servers: the encoder's output goes to the server as
// a source. A worker thread per connection ("EncoderConnectThread") connects, watches the stream
// and reconnects after losses; a second one ("EncoderFetchListenersThread") polls the server's
// listener count over HTTP; titles go in-stream when items start or when one comes from outside.
// The two kinds differ only in the server address, the listener request and its answer, and the
// default character set of the texts they send.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "model/item_types.h"
#include "streaming/bass_enc_connection.h"

namespace velora::audio {
class Caster;
class Encoder;
struct CastOptions;
}  // namespace velora::audio

namespace velora {

class TSimpleThread;
class TThreadControl;

enum class TEncoderConnectionCharset : uint8_t { eccsAuto, eccsUTF8, eccsLatin1 };
QString EncoderConnectionCharsetKey(TEncoderConnectionCharset charset);  // "Auto", "UTF8", "Latin1"
QString EncoderConnectionCharsetCaption(
    TEncoderConnectionCharset charset);  // "Automatic", "UTF-8", "Latin1"

class IBaseShoutcastEncoderConnection : public virtual IBassEncEncoderConnection {
 public:
  static constexpr const char* IID = "{BBF70F7E-308E-4480-ADA8-3F9EF34382DA}";
  virtual TPlaylistItemTypes GetIncludeItemTypes() = 0;
  virtual void SetIncludeItemTypes(TPlaylistItemTypes iValue) = 0;
};

class IShoutcastEncoderConnection : public virtual IBaseShoutcastEncoderConnection {
 public:
  static constexpr const char* IID = "{1CF51524-B20E-41D1-9FC9-E2870E470311}";
};

class IIcecastEncoderConnection : public virtual IBaseShoutcastEncoderConnection {
 public:
  static constexpr const char* IID = "{6DE960F5-9A89-448C-88CE-47C2A2BDA1F7}";
};

class TBaseShoutcastEncoderConnection : public TBaseBassEncEncoderConnection,
                                        public virtual IBaseShoutcastEncoderConnection {
 public:
  explicit TBaseShoutcastEncoderConnection(Ref<IInstanceData> instance);
  ~TBaseShoutcastEncoderConnection() override;
  void AfterConstruction() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistItemTypes GetIncludeItemTypes() override;
  void SetIncludeItemTypes(TPlaylistItemTypes iValue) override;

  QString GetUser();
  void SetUser(const QString& value);
  QString GetPassword();
  void SetPassword(const QString& value);
  QString GetLogFormat();
  void SetLogFormat(const QString& value);
  int32_t GetTitleUpdateDelay();
  void SetTitleUpdateDelay(int32_t value);
  TEncoderConnectionCharset GetCharset();
  void SetCharset(TEncoderConnectionCharset value);
  bool GetPublic();
  void SetPublic(bool value);
  int32_t GetConnectDelay();
  void SetConnectDelay(int32_t value);
  int32_t GetReconnectDelay();
  void SetReconnectDelay(int32_t value);
  bool GetNoStreaming();
  void SetNoStreaming(bool value);
  int32_t GetFetchListenersInterval();
  void SetFetchListenersInterval(int32_t value);

  // The server as messages and the caption name it.
  virtual QString GetServer() = 0;
  // The address of the server's listener count (with the credentials it needs).
  virtual QString GetListenersURL() = 0;
  // The count in the server's answer; EMessage when it holds none.
  virtual int32_t ParseListeners(const QString& response) = 0;
  virtual TEncoderConnectionCharset GetDefaultCharset() = 0;

  // The character set texts are sent in: the setting, or the kind's default for Automatic.
  TEncoderConnectionCharset EffectiveCharset();
  // Whether an encoder runs and streams now (tests and diagnostics).
  bool IsStreaming();

 protected:
  QString GetDescription() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  void Connect() override;
  void Disconnect() override;
  void DoItemStarted(const Ref<IPlaylistItem>& item, uint8_t region) override;
  void DoSetStreamTitle(const QString& title, bool immediately) override;

  // The kind's protocol, address, mount and credentials (under the read lock).
  virtual void FillCastTarget(audio::CastOptions& options) = 0;
  // A text for the server in the connection's character set.
  std::string ServerText(const QString& text);
  // The request that sets the title (the server's bytes) on the server's admin page, for a kind
  // whose source connection cannot carry it; empty: the title goes through the source connection.
  virtual QString TitleURL(const QByteArray& title);
  // Ends both worker threads and the stream: the first step of every destructor of the kinds,
  // whose own fields the threads read.
  void StopWorkers();

  QString fUser;
  QString fPassword;

 private:
  struct TAttempt;
  void ConnectLoop(TThreadControl& thread);
  void FetchListenersLoop(TThreadControl& thread);
  void RunAttempt(TAttempt& attempt);
  void OnEncoderNotify(int code);
  void StopStreaming();
  void DeliverTitle(const QString& title, bool delayed);
  void SendTitle(const QString& title);
  // The title to the server of a fresh or running stream: in-stream, or queued for the title
  // thread when the kind has an admin request for it.
  void PassTitle(const std::shared_ptr<audio::Caster>& caster, const QString& title,
                 const QString& server);
  // Titles through the admin page leave in order on their own thread ("EncoderTitleThread",
  // started with the first one), so that a slow server holds neither the player nor the stream.
  void QueueTitleRequest(const QString& url, const QString& server);
  void TitleLoop(TThreadControl& thread);
  // One GET of the server's admin interface through the instance's HTTP settings; the body.
  QString GetFromServer(const QString& url);
  void Log(int category, const QString& text);

  QString fLogFormat;
  int32_t fTitleUpdateDelay = 0;
  TPlaylistItemTypes fIncludeItemTypes;
  TEncoderConnectionCharset fCharset = TEncoderConnectionCharset::eccsAuto;
  bool fPublic = true;
  int32_t fConnectDelay = 5;
  int32_t fReconnectDelay = 10;
  bool fNoStreaming = false;
  int32_t fFetchListenersInterval = 30;
  QString fMetadata;

  std::shared_ptr<audio::Encoder> fEncoder;
  std::shared_ptr<audio::Caster> fCaster;
  // Advanced by every disconnect: an attempt that ran without the lock keeps its result only
  // when no disconnect came meanwhile.
  uint64_t fGeneration = 0;
  std::atomic<bool> fDestroying{false};
  // What ended the current stream: the encoder's first notification of a loss since it started
  // (0: none yet), the code of the "Lost encoder connection" line.
  std::atomic<int> fLossCode{0};
  std::unique_ptr<TSimpleThread> fConnectThread;
  std::unique_ptr<TSimpleThread> fFetchListenersThread;
  std::mutex fTitleMutex;  // guards the two below
  std::deque<std::pair<QString, QString>> fTitleRequests;  // address and server
  std::unique_ptr<TSimpleThread> fTitleThread;
};

class TShoutcastEncoderConnection : public TBaseShoutcastEncoderConnection,
                                    public virtual IShoutcastEncoderConnection {
 public:
  explicit TShoutcastEncoderConnection(Ref<IInstanceData> instance);
  ~TShoutcastEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TBassStreamingFormats GetAllowedAudioFormats() override;
  QString GetStreamID();
  void SetStreamID(const QString& value);

  QString GetServer() override;
  QString GetListenersURL() override;
  int32_t ParseListeners(const QString& response) override;
  TEncoderConnectionCharset GetDefaultCharset() override;

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void FillCastTarget(audio::CastOptions& options) override;
  QString TitleURL(const QByteArray& title) override;

 private:
  QString fStreamID;
};

class TIcecastEncoderConnection : public TBaseShoutcastEncoderConnection,
                                  public virtual IIcecastEncoderConnection {
 public:
  explicit TIcecastEncoderConnection(Ref<IInstanceData> instance);
  ~TIcecastEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetMount();
  void SetMount(const QString& value);

  QString GetServer() override;
  QString GetListenersURL() override;
  int32_t ParseListeners(const QString& response) override;
  TEncoderConnectionCharset GetDefaultCharset() override;

 protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void FillCastTarget(audio::CastOptions& options) override;

 private:
  // The mount with its leading "/".
  QString MountPath();
  QString fMount;
};

}  // namespace velora
