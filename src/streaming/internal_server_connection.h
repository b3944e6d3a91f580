// The built-in streaming server connection: encodes the down-mix with a command-line encoder and
// serves the stream itself over HTTP at "Hostname":"Port" (an empty host listens on all
// interfaces). It connects at once when activated; a failure is logged and leaves it in the error
// state until it is activated again (no retry).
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

protected:
  void Connect() override;
  void Disconnect() override;

private:
  void StopServing();

  std::shared_ptr<audio::StreamServer> fServer;
  std::shared_ptr<audio::Encoder> fEncoder;
};

}  // namespace velora
