/*
 * Runs a streaming server inside the process and feeds it from an external encoder program. Audio
 * goes from the connection's down-mix into the encoder, whose output callback passes the encoded
 * bytes to the server. Connect builds this chain from the server's end; StopServing takes it down
 * from the encoder's end and serves failure, Disconnect and destruction alike.
 */
#include "streaming/internal_server_connection.h"

#include <algorithm>

#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/encode/stream_server.h"
#include "audiolib/mixer.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"

namespace velora {

namespace {
// What the server keeps of the stream, and what a new listener gets of it at once.
constexpr size_t kServerBufferBytes = 40000, kServerBurstBytes = 4000;
// Serves as the constructor's value and as the default when loading, so a new connection and one
// stored without an address behave alike.
const QString kLoopbackHost = QStringLiteral("127.0.0.1");
}  // namespace

// The MIME type text counts for sfCustom alone. With no default label, a compiler can warn when a
// new format is missing here.
QString StreamContentType(TBassStreamingFormat format, const QString& mimeType) {
  switch (format) {
    case TBassStreamingFormat::sfMP3:
      return QStringLiteral("audio/mpeg");
    case TBassStreamingFormat::sfOggVorbis:
      return QStringLiteral("application/ogg");
    case TBassStreamingFormat::sfOpus:
      return QStringLiteral("audio/ogg");
    case TBassStreamingFormat::sfCustom:
      break;
  }
  return mimeType;
}

TInternalServerEncoderConnection::TInternalServerEncoderConnection(Ref<IInstanceData> instance)
    : TBaseBassEncEncoderConnection(std::move(instance)) {
  fTexts[size_t(TBassEncText::Hostname)] = kLoopbackHost;
}

// Done here because a base destructor could no longer reach this class's Disconnect override.
// StopServing finds nothing to do if the stream has already been stopped.
TInternalServerEncoderConnection::~TInternalServerEncoderConnection() {
  StopBeforeDestruction();
  StopServing();
}

const TClassInfo& TInternalServerEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TInternalServerEncoderConnection>(
      {ClassIDAttribute(QStringLiteral("Internal Server")),
       ClassDescriptionAttribute(QStringLiteral("Integrated Streaming Server"))});
  return info;
}

const TPersistentClass& TInternalServerEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TInternalServerEncoderConnection>(
      &TBaseBassEncEncoderConnection::PersistentClass(), [](TFieldTable<TInternalServerEncoderConnection>&) {});
  return cls;
}

// Tested and used within one read scope, since Connect and StopServing replace the pointer.
int TInternalServerEncoderConnection::ListeningPort() {
  TReadScope read(*this);
  return fServer ? fServer->Port() : 0;
}

int TInternalServerEncoderConnection::ServerListenerCount() {
  TReadScope read(*this);
  return fServer ? fServer->ListenerCount() : 0;
}

int TInternalServerEncoderConnection::ServerClientCount() {
  TReadScope read(*this);
  return fServer ? fServer->ClientCount() : 0;
}

int32_t TInternalServerEncoderConnection::GetMaxListeners() { return GetLocked(fMaxListeners); }
void TInternalServerEncoderConnection::SetMaxListeners(int32_t value) {
  // Flagged as a connection detail because the limit is handed over when the server starts.
  SetLocked(fMaxListeners, value, cdECConnectionDetails);
}

Ref<IConfigValues> TInternalServerEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseBassEncEncoderConnection::DoGetConfig();
  values->WriteInteger(QStringLiteral("MaxListeners"), fMaxListeners);
  return values;
}

void TInternalServerEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseBassEncEncoderConnection::DoSetConfig(config);
  // Without a stored address the server listens on this computer only.
  SetText(TBassEncText::Hostname, config->ReadString(BassEncTextKey(TBassEncText::Hostname), kLoopbackHost));
  SetMaxListeners(config->ReadInteger(QStringLiteral("MaxListeners"), kDefaultMaxListeners));
}

void TInternalServerEncoderConnection::Connect() {
  QString commandLine;
  try {
    const std::vector<std::string> command = EncoderCommand();
    commandLine = CommandLineText(command);
    const auto startError = [&](const QString& why) {
      return Exception(FillS(QStringLiteral("Error starting encoding process \"%s\": %s"), {commandLine, why}));
    };
    // The program is looked for before the server takes its port: a missing one is the error
    // to report.
    if (command.empty() || audio::ResolveProgram(command[0]).empty())
      throw startError(FillS(QStringLiteral("%s missing?"),
                             {command.empty() ? QString() : QString::fromStdString(command[0])}));
    audio::StreamServerOptions server;
    server.address = FillS(QStringLiteral("%s:%d"), {fTexts[size_t(TBassEncText::Hostname)], QString::number(fPort)}).toStdString();
    server.bufferBytes = kServerBufferBytes;
    server.burstBytes = kServerBurstBytes;
    server.contentType = StreamContentType(fAudioFormat, fTexts[size_t(TBassEncText::MIMEType)]).toStdString();
    server.oggPages = fAudioFormat == TBassStreamingFormat::sfOggVorbis || fAudioFormat == TBassStreamingFormat::sfOpus;
    // A stored 0 or negative limit becomes 1; 250 stays 250.
    server.maxClients = std::max(fMaxListeners, 1);
    // Started before the encoder so that the first encoded bytes have somewhere to go.
    fServer = BassCall("BASS_Encode_ServerInit", [&] { return std::shared_ptr<audio::StreamServer>(audio::StreamServer::Start(server)); });
    audio::EncoderOptions options;
    options.command = command;
    // The callback holds its own pointer to the server, so it touches neither this object nor
    // fServer.
    options.output = [server = fServer](const uint8_t* data, size_t bytes) { server->Feed(data, bytes); };
    try {
      fEncoder = audio::Encoder::Start(GetDownmix(), options);
    } catch (const audio::AudioError& e) {
      throw startError(QString::fromUtf8(e.what()));
    }
    SetState(TEncoderConnectionState::ecsConnected);
  } catch (const std::exception& e) {
    // The server may already be up when the encoder fails to start; stopping it here keeps a
    // failed connection from going on serving.
    StopServing();
    const auto* own = dynamic_cast<const Exception*>(&e);
    EngineSystemLog(GetInstance(), lcError, own ? own->Message() : QString::fromUtf8(e.what()));
    SetState(TEncoderConnectionState::ecsError);
  }
}

// Works at any stage: with both parts running, with the server alone after a failed encoder start,
// or with neither.
void TInternalServerEncoderConnection::StopServing() {
  // The encoder first: once it has stopped, nothing feeds the server any more.
  if (fEncoder) fEncoder->Stop();
  fEncoder.reset();
  if (fServer) fServer->Stop();
  fServer.reset();
}

void TInternalServerEncoderConnection::Disconnect() { StopServing(); }

}  // namespace velora
