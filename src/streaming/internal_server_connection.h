// The built-in streaming server connection: encodes the down-mix with a command-line encoder and
// serves the stream itself over HTTP at "Hostname":"Port" (an empty host listens on all
// interfaces). It connects at once when activated; a failure is logged and leaves it in the error
// state until it is activated again (no retry).
//
// A new connection listens on this computer only ("Hostname" 127.0.0.1): serving the network is
// the operator's choice. "MaxListeners" (default 100) bounds the connections the server holds.
#pragma once

#include <memory>

#include "streaming/bass_enc_connection.h"

namespace velora::audio {
class Encoder;
class StreamServer;
}  // namespace velora::audio

namespace velora {

class IInternalServerEncoderConnection : public virtual IBassEncEncoderConnection {
public:
  static constexpr const char* IID = "{87AF6923-7651-46DF-89F7-4E9F5438DBDF}";
};

// The content type a stream of that format is served with ("MIMEType" for a custom format).
QString StreamContentType(TBassStreamingFormat format, const QString& mimeType);

class TInternalServerEncoderConnection : public TBaseBassEncEncoderConnection,
                                         public virtual IInternalServerEncoderConnection {
public:
  static constexpr int32_t kDefaultMaxListeners = 100;

  explicit TInternalServerEncoderConnection(Ref<IInstanceData> instance);
  ~TInternalServerEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The port the server listens on (0 while it does not): "Port" 0 takes a free one.
  int ListeningPort();
  // The listeners the server has now (tests and diagnostics).
  int ServerListenerCount();
  // The connections the server holds now, listeners and those still to send their request.
  int ServerClientCount();

  int32_t GetMaxListeners();
  void SetMaxListeners(int32_t value);

protected:
  void Connect() override;
  void Disconnect() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

private:
  void StopServing();

  std::shared_ptr<audio::StreamServer> fServer;
  std::shared_ptr<audio::Encoder> fEncoder;
  int32_t fMaxListeners = kDefaultMaxListeners;
};

}  // namespace velora
