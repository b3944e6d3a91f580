/*
 * Keeps an encoded stream running to a Shoutcast or Icecast server and reconnects when it is lost.
 * Connect just wakes a thread, which copies the settings under the lock, opens the server and
 * starts the encoder without it, and then keeps the result only if the connection is still wanted.
 * A second thread polls the listener count; a third, made on first need, sends titles by web
 * request. The base class holds this machinery, while the two concrete classes supply addresses,
 * credentials, default character set and the parsing of listener replies. Destructors must end the
 * threads before anything else.
 */
#include "streaming/shoutcast_connection.h"

#include <QRegularExpression>
#include <QUrl>
#include <optional>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/net_clients.h"
#include "application/placeholders.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "audiolib/encode/caster.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/mixer.h"
#include "engine/audio_device_base.h"
#include "framework/text_encoding.h"
#include "framework/threads.h"
#include "model/logging_items.h"
#include "model/playlist_item.h"
#include "streaming/internal_server_connection.h"

namespace velora {

namespace {

// Indexed by the enum's value, as the captions are, so both arrays and the enum must keep the same
// order. These keys go into the stored settings: changing one makes old settings fall back to
// "Auto".
const char* const kCharsetKeys[] = {"Auto", "UTF8", "Latin1"};
const char* const kCharsetCaptions[] = {"Automatic", "UTF-8", "Latin1"};
// The type of the message a connection posts to itself for a delayed title; HandleMessage picks it
// up.
const QString kTitleUpdate = QStringLiteral("TITLEUPDATE");

// A stored wait below one second would let a thread loop without pause.
uint32_t WaitMs(int32_t seconds) { return uint32_t(std::max(1, seconds)) * 1000u; }

// The comparison is case-sensitive, and an unknown or empty key gives eccsAuto: "UTF8" is found at
// index 1, "utf8" is not found.
TEncoderConnectionCharset CharsetFromKey(const QString& key) {
  for (int i = 0; i < 3; ++i)
    if (key == QLatin1String(kCharsetKeys[i])) return TEncoderConnectionCharset(i);
  return TEncoderConnectionCharset::eccsAuto;
}

// The program's own exceptions carry their text as a QString; for others, what() is read as UTF-8.
QString MessageOf(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return QString::fromUtf8(e.what());
}

// The pattern needs a capture group around the number, and the first match counts. Without a match
// it throws with the response in the text, which FetchListenersLoop logs and counts as no
// listeners. Digits too large for an int give 0, as toInt does.
int32_t FirstNumber(const QString& response, const QString& pattern, const QString& missing) {
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(response);
  if (!match.hasMatch()) throw EMessage(FillS(missing, {response}));
  return match.captured(1).toInt();
}

}  // namespace

QString EncoderConnectionCharsetKey(TEncoderConnectionCharset charset) {
  return QString::fromLatin1(kCharsetKeys[int(charset)]);
}
QString EncoderConnectionCharsetCaption(TEncoderConnectionCharset charset) {
  return QString::fromLatin1(kCharsetCaptions[int(charset)]);
}

// What an attempt needs, taken under the lock.
struct TBaseShoutcastEncoderConnection::TAttempt {
  // The value of fGeneration when the settings were copied. Disconnect raises the counter, so a
  // difference later means that the attempt is out of date.
  uint64_t generation = 0;
  QString server;
  std::vector<std::string> command;
  // Shared, so the mixer stays alive while the attempt runs without the lock.
  std::shared_ptr<audio::Mixer> downmix;
  audio::CastOptions cast;
};

// ---------------------------------------------------------------------------------------------
// TBaseShoutcastEncoderConnection

TBaseShoutcastEncoderConnection::TBaseShoutcastEncoderConnection(Ref<IInstanceData> instance)
    : TBaseBassEncEncoderConnection(std::move(instance)),
      fLogFormat(QStringLiteral("%a - %b")),
      fIncludeItemTypes(TEnumSet<TPlaylistItemTypes>::AllValues()) {}

// The loops call virtual methods such as GetServer and FillCastTarget, which a base constructor
// could not yet dispatch to the concrete class; so the threads are made here.
void TBaseShoutcastEncoderConnection::AfterConstruction() {
  TBaseBassEncEncoderConnection::AfterConstruction();
  fConnectThread = std::make_unique<TSimpleThread>(
      false, [this](TThreadControl& thread) { ConnectLoop(thread); },
      QStringLiteral("EncoderConnectThread"));
  fFetchListenersThread = std::make_unique<TSimpleThread>(
      false, [this](TThreadControl& thread) { FetchListenersLoop(thread); },
      QStringLiteral("EncoderFetchListenersThread"));
}

// The concrete classes make the first two calls in their own destructors, since the threads use
// their overrides. For them these are repeats, and what is left is to close the stream.
TBaseShoutcastEncoderConnection::~TBaseShoutcastEncoderConnection() {
  StopWorkers();
  StopBeforeDestruction();
  StopStreaming();
}

void TBaseShoutcastEncoderConnection::StopWorkers() {
  // Set before the joins because the three loops test it on each pass.
  fDestroying.store(true);
  // Joined, not freed: an encoder stopped below may still wake the connect thread.
  if (fFetchListenersThread) fFetchListenersThread->Join();
  if (fConnectThread) fConnectThread->Join();
  // No title thread starts after the flag; titles not yet sent are dropped.
  std::unique_ptr<TSimpleThread> titles;
  {
    std::lock_guard lock(fTitleMutex);
    // Moved out under the mutex, so QueueTitleRequest sees either a thread it can use or, with the
    // flag already set, refuses the request.
    titles = std::move(fTitleThread);
    fTitleRequests.clear();
  }
  // Destroyed after the mutex is released, since TitleLoop needs that mutex to get through a pass
  // and come to its end.
  titles.reset();
}

const TClassInfo& TBaseShoutcastEncoderConnection::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseShoutcastEncoderConnection, TBaseBassEncEncoderConnection>(
          {ClassDescriptionAttribute(QStringLiteral("Streaming server connection"))});
  return info;
}

const TPersistentClass& TBaseShoutcastEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseShoutcastEncoderConnection>(
      &TBaseBassEncEncoderConnection::PersistentClass(),
      [](TFieldTable<TBaseShoutcastEncoderConnection>&) {});
  return cls;
}

TPlaylistItemTypes TBaseShoutcastEncoderConnection::GetIncludeItemTypes() {
  return GetLocked(fIncludeItemTypes);
}
void TBaseShoutcastEncoderConnection::SetIncludeItemTypes(TPlaylistItemTypes iValue) {
  SetLocked(fIncludeItemTypes, iValue, cdECGeneral);
}
QString TBaseShoutcastEncoderConnection::GetUser() { return GetLocked(fUser); }
void TBaseShoutcastEncoderConnection::SetUser(const QString& value) {
  // User, password and public flag are copied into an attempt's cast options, so a change is
  // flagged as a connection detail. Settings read afresh at each use, such as the delays and the
  // log format, pass 0 instead.
  SetLocked(fUser, value, cdECConnectionDetails);
}
QString TBaseShoutcastEncoderConnection::GetPassword() { return GetLocked(fPassword); }
void TBaseShoutcastEncoderConnection::SetPassword(const QString& value) {
  SetLocked(fPassword, value, cdECConnectionDetails);
}
QString TBaseShoutcastEncoderConnection::GetLogFormat() { return GetLocked(fLogFormat); }
void TBaseShoutcastEncoderConnection::SetLogFormat(const QString& value) {
  SetLocked(fLogFormat, value, 0);
}
int32_t TBaseShoutcastEncoderConnection::GetTitleUpdateDelay() {
  return GetLocked(fTitleUpdateDelay);
}
void TBaseShoutcastEncoderConnection::SetTitleUpdateDelay(int32_t value) {
  SetLocked(fTitleUpdateDelay, value, 0);
}
TEncoderConnectionCharset TBaseShoutcastEncoderConnection::GetCharset() {
  return GetLocked(fCharset);
}
void TBaseShoutcastEncoderConnection::SetCharset(TEncoderConnectionCharset value) {
  // The next title already uses the new character set. The name, genre and other texts sent on
  // connecting are encoded once per attempt.
  SetLocked(fCharset, value, 0);
}
bool TBaseShoutcastEncoderConnection::GetPublic() { return GetLocked(fPublic); }
void TBaseShoutcastEncoderConnection::SetPublic(bool value) {
  SetLocked(fPublic, value, cdECConnectionDetails);
}
int32_t TBaseShoutcastEncoderConnection::GetConnectDelay() { return GetLocked(fConnectDelay); }
void TBaseShoutcastEncoderConnection::SetConnectDelay(int32_t value) {
  SetLocked(fConnectDelay, value, 0);
}
int32_t TBaseShoutcastEncoderConnection::GetReconnectDelay() { return GetLocked(fReconnectDelay); }
void TBaseShoutcastEncoderConnection::SetReconnectDelay(int32_t value) {
  SetLocked(fReconnectDelay, value, 0);
}
bool TBaseShoutcastEncoderConnection::GetNoStreaming() { return GetLocked(fNoStreaming); }
void TBaseShoutcastEncoderConnection::SetNoStreaming(bool value) {
  SetLocked(fNoStreaming, value, cdECConnectionDetails);
}
int32_t TBaseShoutcastEncoderConnection::GetFetchListenersInterval() {
  return GetLocked(fFetchListenersInterval);
}
void TBaseShoutcastEncoderConnection::SetFetchListenersInterval(int32_t value) {
  SetLocked(fFetchListenersInterval, value, 0);
}

// An explicit choice wins; "Auto" asks the concrete class, which decides by stream ID (Shoutcast)
// or audio format (Icecast). ConnectLoop gets here through ServerText inside its update scope, so
// this relies on the lock letting its holder enter again.
TEncoderConnectionCharset TBaseShoutcastEncoderConnection::EffectiveCharset() {
  TReadScope read(*this);
  return fCharset == TEncoderConnectionCharset::eccsAuto ? GetDefaultCharset() : fCharset;
}

// Encodes text for the server: UTF-8 if that is the effective set, otherwise the legacy code page.
// The result is bytes, so it must not be converted a second time.
std::string TBaseShoutcastEncoderConnection::ServerText(const QString& text) {
  const QByteArray bytes = EffectiveCharset() == TEncoderConnectionCharset::eccsUTF8
                               ? text.toUtf8()
                               : ToLegacyCodePage(text);
  return bytes.toStdString();
}

// Both ends are tested because either can fail alone: the program may exit while the server
// connection stands, or the server may drop a running encoder.
bool TBaseShoutcastEncoderConnection::IsStreaming() {
  TReadScope read(*this);
  return fEncoder && fEncoder->IsActive() && fCaster && fCaster->Connected();
}

QString TBaseShoutcastEncoderConnection::GetDescription() {
  return FillS(QStringLiteral("%s - %s"), {GetObjectClassID(), GetServer()});
}

// Keys and value kinds have to match DoSetConfig: what WritePassword stores is read back by
// ReadPassword, and on/off values by ReadOnOff.
Ref<IConfigValues> TBaseShoutcastEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseBassEncEncoderConnection::DoGetConfig();
  values->WriteString(QStringLiteral("User"), fUser);
  values->WritePassword(QStringLiteral("Password"), fPassword);
  values->WriteString(QStringLiteral("LogFormat"), fLogFormat);
  values->WriteInteger(QStringLiteral("TitleUpdateDelay"), fTitleUpdateDelay);
  values->WriteString(QStringLiteral("IncludeItemTypes"),
                      TEnumSet<TPlaylistItemTypes>::ToString(fIncludeItemTypes));
  values->WriteString(QStringLiteral("Charset"), EncoderConnectionCharsetKey(fCharset));
  values->WriteOnOff(QStringLiteral("Public"), fPublic);
  values->WriteInteger(QStringLiteral("ConnectDelay"), fConnectDelay);
  values->WriteInteger(QStringLiteral("ReconnectDelay"), fReconnectDelay);
  values->WriteOnOff(QStringLiteral("NoStreaming"), fNoStreaming);
  values->WriteInteger(QStringLiteral("FetchListenersInterval"), fFetchListenersInterval);
  return values;
}

// A missing key sets its default instead of leaving the current value. This matters for LogFormat:
// a new object starts with "%a - %b", but loading without the key gives an empty format, and
// DoItemStarted then makes no titles.
void TBaseShoutcastEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseBassEncEncoderConnection::DoSetConfig(config);
  SetUser(config->ReadString(QStringLiteral("User"), QString()));
  SetPassword(config->ReadPassword(QStringLiteral("Password"), QString()));
  SetLogFormat(config->ReadString(QStringLiteral("LogFormat"), QString()));
  SetTitleUpdateDelay(config->ReadInteger(QStringLiteral("TitleUpdateDelay"), 0));
  {
    // Loading the filter changes nothing the server sees.
    TUpdateScope update(*this);
    fIncludeItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
        config->ReadString(QStringLiteral("IncludeItemTypes"), QStringLiteral("All")),
        TEnumSet<TPlaylistItemTypes>::AllValues());
  }
  SetCharset(CharsetFromKey(config->ReadString(QStringLiteral("Charset"), QStringLiteral("Auto"))));
  SetPublic(config->ReadOnOff(QStringLiteral("Public"), true));
  SetConnectDelay(config->ReadInteger(QStringLiteral("ConnectDelay"), 5));
  SetReconnectDelay(config->ReadInteger(QStringLiteral("ReconnectDelay"), 10));
  SetNoStreaming(config->ReadOnOff(QStringLiteral("NoStreaming"), false));
  SetFetchListenersInterval(config->ReadInteger(QStringLiteral("FetchListenersInterval"), 5));
}

void TBaseShoutcastEncoderConnection::Log(int category, const QString& text) {
  EngineSystemLog(GetInstance(), category, text);
}

// Returns at once, so the caller does not wait for the network. The signal carries no order of its
// own: ConnectLoop acts on the state it finds, and an attempt is made when that is ecsConnecting.
void TBaseShoutcastEncoderConnection::Connect() {
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TBaseShoutcastEncoderConnection::Disconnect() {
  TUpdateScope update(*this);
  // Raised even when no stream exists yet, because an attempt may be running with its encoder
  // still in local variables. If it began with generation 4 and this makes it 5, RunAttempt closes
  // its new stream instead of keeping it.
  ++fGeneration;
  if (!fEncoder && !fCaster) return;
  StopStreaming();
  Log(lcInfo, FillS(QStringLiteral("Encoder disconnected from %s"), {GetServer()}));
  SetListeners(0);
}

// Call it with the object locked for update or after the threads have ended, since other threads
// read both pointers. It may be called with either one missing.
void TBaseShoutcastEncoderConnection::StopStreaming() {
  // The encoder first: once it has stopped, nothing sends to the server any more.
  if (fEncoder) fEncoder->Stop();
  fEncoder.reset();
  if (fCaster) fCaster->Close();
  fCaster.reset();
}

// Takes no object lock, just an atomic, the log and the event. StopStreaming stops the encoder
// while the object is locked, and a notification waiting for that lock could hold up the stop.
void TBaseShoutcastEncoderConnection::OnEncoderNotify(int code) {
  // An overflow loses input but not the stream.
  if (code != audio::kEncoderNotifyQueueOverflow) {
    int none = 0;
    // The first cause wins: the code is stored only while the field is 0. If a write time-out is
    // followed by the end of the program, the time-out remains the reported reason.
    fLossCode.compare_exchange_strong(none, code);
  }
  switch (code) {
    case audio::kEncoderNotifyEnded:
      Log(lcWarning, QStringLiteral("Encoder process died"));
      break;
    case audio::kEncoderNotifyCastDied:
      Log(lcWarning, QStringLiteral("Encoder connection died"));
      break;
    case audio::kEncoderNotifyWriteTimeout:
      Log(lcWarning, QStringLiteral("Encoder write timeout"));
      break;
    case audio::kEncoderNotifyQueueOverflow:
      Log(lcWarning, QStringLiteral("Encoder queue overflow"));
      break;
    default:
      break;
  }
  // The loss check runs at once.
  if (fConnectThread) fConnectThread->SignalEvent();
}

// Each pass looks at the state under the lock and does one of three things: turns a lost stream
// back to connecting, prepares an attempt, or nothing. It then waits until a time-out or a signal.
void TBaseShoutcastEncoderConnection::ConnectLoop(TThreadControl& thread) {
  while (!thread.Terminated() && !fDestroying.load()) {
    uint32_t waitMs = 0;
    std::optional<TAttempt> attempt;
    {
      TUpdateScope update(*this);
      // The usual wait, and so the pause between failed attempts: a delay of 5 gives 5000 ms, and
      // 0 still gives 1000.
      waitMs = WaitMs(fConnectDelay);
      const TEncoderConnectionState state = GetState();
      // The same test as IsStreaming, made inside this scope so that the decision and the state
      // change belong together.
      const bool playing = fEncoder && fEncoder->IsActive() && fCaster && fCaster->Connected();
      // Without streaming there is no encoder or caster and "playing" is false all the time, so
      // fNoStreaming has to be excluded or it would count as a loss.
      if (state == TEncoderConnectionState::ecsConnected && !fNoStreaming && !playing) {
        // What ended the stream: the encoder's notification of it, or what the stream's state
        // shows when none came.
        int code = fLossCode.exchange(0);
        if (code == 0)
          code = !fEncoder || !fEncoder->IsActive() ? audio::kEncoderNotifyEnded
                 : fCaster && fCaster->TimedOut()   ? audio::kEncoderNotifyWriteTimeout
                                                    : audio::kEncoderNotifyCastDied;
        // The dead half and the one still running are both closed before the state allows a new
        // attempt.
        StopStreaming();
        SetListeners(0);
        SetState(TEncoderConnectionState::ecsConnecting);
        Log(lcError, FillS(QStringLiteral(
                               "Lost encoder connection: error code %d. Reconnect in %d seconds."),
                           {QString::number(code), QString::number(fReconnectDelay)}));
        // Replaces the connect delay for this one wait: 10 gives 10000 ms, and 0 or less gives no
        // wait. That cannot turn into a busy loop, because the next pass finds ecsConnecting and
        // waits at least a second.
        waitMs = uint32_t(std::max(0, fReconnectDelay)) * 1000u;
      } else if (state == TEncoderConnectionState::ecsConnecting) {
        if (fNoStreaming) {
          // In this mode the connection counts as connected without sending audio, and the
          // listener poll is woken to do its work.
          SetState(TEncoderConnectionState::ecsConnected);
          if (fFetchListenersThread) fFetchListenersThread->SignalEvent();
        } else {
          try {
            // Filled as a local and moved at the end, so an exception halfway leaves "attempt"
            // empty. The state stays ecsConnecting, and the next pass tries again.
            TAttempt a;
            a.generation = fGeneration;
            a.server = GetServer();
            a.command = EncoderCommand();
            a.downmix = GetDownmix();
            a.cast.contentType =
                StreamContentType(fAudioFormat, fTexts[size_t(TBassEncText::MIMEType)])
                    .toStdString();
            a.cast.host = fTexts[size_t(TBassEncText::Hostname)].toStdString();
            a.cast.port = fPort;
            // The concrete class sets the protocol and credentials here, and Icecast also its
            // mount.
            FillCastTarget(a.cast);
            a.cast.name = ServerText(fTexts[size_t(TBassEncText::Title)]);
            a.cast.url = ServerText(fTexts[size_t(TBassEncText::URL)]);
            a.cast.genre = ServerText(fTexts[size_t(TBassEncText::Genre)]);
            a.cast.description = ServerText(fTexts[size_t(TBassEncText::Description)]);
            a.cast.aim = ServerText(fTexts[size_t(TBassEncText::AIM)]);
            a.cast.irc = ServerText(fTexts[size_t(TBassEncText::IRC)]);
            a.cast.icq = ServerText(fTexts[size_t(TBassEncText::ICQ)]);
            a.cast.bitrate = fBitrate;
            a.cast.isPublic = fPublic;
            attempt = std::move(a);
          } catch (const std::exception& e) {
            Log(lcError, MessageOf(e));
          }
        }
      }
    }
    // Runs outside the update scope: reaching a server can take long, and settings and Disconnect
    // must stay usable meanwhile.
    if (attempt) RunAttempt(*attempt);
    // Connect and OnEncoderNotify signal this event, so activation and a loss are handled without
    // waiting for the time-out.
    thread.WaitForEvent(waitMs);
  }
}

// Runs on the connect thread with copied settings. Encoder and caster stay in local variables
// until the end, so a failure closes them without touching a member, and the unchanged
// ecsConnecting state brings the next attempt.
void TBaseShoutcastEncoderConnection::RunAttempt(TAttempt& a) {
  Log(lcInfo, FillS(QStringLiteral("Encoder connecting to %s"), {a.server}));
  std::shared_ptr<audio::Encoder> encoder;
  std::shared_ptr<audio::Caster> caster;
  try {
    const QString commandLine = CommandLineText(a.command);
    const auto startError = [&](const QString& why) {
      return Exception(
          FillS(QStringLiteral("Error starting encoding process \"%s\": %s"), {commandLine, why}));
    };
    // A missing program is the error to report, before the server is bothered.
    if (a.command.empty() || audio::ResolveProgram(a.command[0]).empty())
      throw startError(
          FillS(QStringLiteral("%s missing?"),
                {a.command.empty() ? QString() : QString::fromStdString(a.command[0])}));
    // The server takes the source before the encoder starts, so no encoded audio waits for the
    // handshake and the stream starts with the encoder's first bytes.
    try {
      caster = audio::Caster::Open(a.cast);
    } catch (const audio::AudioError& e) {
      throw Exception(FillS(QStringLiteral("Error connecting to streaming server %s: %s"),
                            {a.server, QString::fromUtf8(e.what())}));
    }
    audio::EncoderOptions options;
    options.command = a.command;
    // Clears what the previous stream left behind. It must come before the encoder starts, or it
    // could wipe a loss reported by the new stream.
    fLossCode.store(0);
    // Once the server is gone, Send fails for further blocks too; the flag lets the first failure
    // through and keeps the rest from flooding the log. It is shared because the callback outlives
    // this method.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    // Uses its own caster pointer because fCaster is not set until the attempt succeeds. It also
    // uses this object, so the encoder has to be stopped before the object goes.
    options.output = [this, caster, reported](const uint8_t* data, size_t bytes) {
      // A server that stopped taking the stream is a write time-out, like a hung program.
      if (!caster->Send(data, bytes) && !reported->exchange(true))
        OnEncoderNotify(caster->TimedOut() ? audio::kEncoderNotifyWriteTimeout
                                           : audio::kEncoderNotifyCastDied);
    };
    try {
      encoder = audio::Encoder::Start(a.downmix, options);
    } catch (const audio::AudioError& e) {
      throw startError(QString::fromUtf8(e.what()));
    }
    encoder->SetNotify([this](int code) { OnEncoderNotify(code); });
    // Catches a program that ended before the notification was set above, and a server that
    // accepted the source and then dropped it.
    if (!encoder->IsActive() || !caster->Connected())
      throw Exception(FillS(
          QStringLiteral("Connection dropped by streaming server %s, other source active? (%s)"),
          {a.server, QString::fromStdString(caster->LastError())}));
    QString title;
    {
      TReadScope read(*this);
      // Copied under a short lock, as titles can change while the attempt runs.
      title = fMetadata;
    }
    // Gives the new stream the latest title, including one that came while there was no stream.
    // SendTitle would not do: it needs fEncoder and fCaster, which are still unset.
    if (!title.isEmpty()) PassTitle(caster, title, a.server);
  } catch (const std::exception& e) {
    // The same order as in StopStreaming, so that the encoder does not send into a closed
    // connection.
    if (encoder) encoder->Stop();
    if (caster) caster->Close();
    Log(lcError, MessageOf(e));
    return;
  }
  // The settings were copied under an earlier lock, so whether the stream is still wanted must be
  // tested again, in the same scope that stores it.
  TUpdateScope update(*this);
  if (a.generation != fGeneration || GetState() != TEncoderConnectionState::ecsConnecting ||
      fDestroying.load()) {
    // Deactivated (or reconnected) while the attempt ran: its stream is not wanted any more.
    encoder->Stop();
    caster->Close();
    return;
  }
  fEncoder = encoder;
  fCaster = caster;
  SetState(TEncoderConnectionState::ecsConnected);
  // Brings the first listener count now instead of at the end of the poll thread's current wait.
  if (fFetchListenersThread) fFetchListenersThread->SignalEvent();
  Log(lcInfo, FillS(QStringLiteral("Encoder established connection to %s"), {a.server}));
}

// Each pass takes state, address and interval under a read scope and sends the request without it,
// so a slow server does not hold the lock.
void TBaseShoutcastEncoderConnection::FetchListenersLoop(TThreadControl& thread) {
  while (!thread.Terminated() && !fDestroying.load()) {
    bool polling = false;
    // Stands if the settings cannot be read, for instance because building the address throws.
    int32_t interval = 30;
    QString url, server;
    try {
      TReadScope read(*this);
      polling = GetState() == TEncoderConnectionState::ecsConnected && fCountListeners;
      interval = fFetchListenersInterval;
      server = GetServer();
      if (polling) url = GetListenersURL();
    } catch (const std::exception&) {
      polling = false;
      interval = 30;
    }
    int32_t count = 0;
    if (polling) {
      try {
        count = ParseListeners(GetFromServer(url));
      } catch (const std::exception& e) {
        // The Shoutcast poll's password travels in its query: it reaches no log line.
        Log(lcWarning, FillS(QStringLiteral("Error fetching listener data for %s: %s"),
                             {server, RedactSecrets(MessageOf(e))}));
        count = 0;
      }
    }
    // Also runs when polling is off or has failed, so the count falls to 0 and an old number does
    // not linger.
    SetListeners(count);
    // An interval of 5 gives 5000 ms; 0 or less gives one second.
    thread.WaitForEvent(WaitMs(interval));
  }
}

// Builds the title of a started item. An empty format switches this off, and an item that is
// marked for no logging or outside the type filter leaves the previous title standing.
void TBaseShoutcastEncoderConnection::DoItemStarted(const Ref<IPlaylistItem>& item, uint8_t) {
  if (fLogFormat.isEmpty() || !item) return;
  if (item->GetOptions().Contains(pioNoLogging) || !fIncludeItemTypes.Contains(item->GetItemType()))
    return;
  const Ref<IPlaylist> items = GetLoggingItems(GetInstance(), item, fIncludeItemTypes);
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  // The instance's clock comes first, as it may differ from the computer's; local time is the
  // fallback without instance services.
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  // Stored before delivery, so a reconnect during the title delay already sends this title.
  fMetadata =
      ExpandLogPlaceholders(fLogFormat, GetInstance(), LoggingItemsOf(items), 0, now, QString());
  DeliverTitle(fMetadata, true);
}

// The flag is turned round: an immediate title skips TitleUpdateDelay, others wait for it like
// item titles.
void TBaseShoutcastEncoderConnection::DoSetStreamTitle(const QString& title, bool immediately) {
  fMetadata = title;
  DeliverTitle(title, !immediately);
}

void TBaseShoutcastEncoderConnection::DeliverTitle(const QString& title, bool delayed) {
  // The delay is in seconds, so 3 posts the title for 3000 ms later and it returns through
  // HandleMessage. With a delay set but no dispatcher nothing is sent now; the text remains in
  // fMetadata for the next connection.
  if (delayed && fTitleUpdateDelay > 0) {
    if (IMessageDispatcher* dispatcher = GetMessageDispatcher())
      dispatcher->PostMessageDelayed(GetMessageHandle(), fTitleUpdateDelay * 1000,
                                     NewMessage(GetObjectID(), kTitleUpdate, {title}));
    return;
  }
  SendTitle(title);
}

void TBaseShoutcastEncoderConnection::SendTitle(const QString& title) {
  // Without a stream the title is not queued; RunAttempt sends the last one from fMetadata when it
  // connects.
  if (!fEncoder || !fCaster) return;
  PassTitle(fCaster, title, GetServer());
}

// An empty address means that the title goes through the caster. Icecast connections keep this
// default, while Shoutcast connections return the address of a web request.
QString TBaseShoutcastEncoderConnection::TitleURL(const QByteArray&) { return QString(); }

// Takes the caster as an argument because RunAttempt passes a title before fCaster is set. A
// caster that refuses the title costs a warning, not the stream.
void TBaseShoutcastEncoderConnection::PassTitle(const std::shared_ptr<audio::Caster>& caster,
                                                const QString& title, const QString& server) {
  const std::string text = ServerText(title);
  const QString url = TitleURL(QByteArray::fromStdString(text));
  if (!url.isEmpty()) {
    QueueTitleRequest(url, server);
    return;
  }
  try {
    caster->SetTitle(text, EffectiveCharset() == TEncoderConnectionCharset::eccsUTF8);
  } catch (const audio::AudioError& e) {
    Log(lcWarning, FillS(QStringLiteral("Error sending title to %s: %s"),
                         {server, QString::fromUtf8(e.what())}));
  }
}

void TBaseShoutcastEncoderConnection::QueueTitleRequest(const QString& url, const QString& server) {
  std::lock_guard lock(fTitleMutex);
  // Tested under the mutex: StopWorkers sets the flag before it takes the same mutex, so a title
  // thread is either made in time for it to be collected there or not made at all.
  if (fDestroying.load()) return;
  fTitleRequests.emplace_back(url, server);
  // Made on the first request, so a connection that sends titles through its caster has no such
  // thread.
  if (!fTitleThread)
    fTitleThread = std::make_unique<TSimpleThread>(
        false, [this](TThreadControl& thread) { TitleLoop(thread); },
        QStringLiteral("EncoderTitleThread"));
  fTitleThread->SignalEvent();
}

void TBaseShoutcastEncoderConnection::TitleLoop(TThreadControl& thread) {
  while (!thread.Terminated() && !fDestroying.load()) {
    std::optional<std::pair<QString, QString>> request;
    {
      // Held just to take the oldest request. New titles can be queued while one is being sent,
      // and sending in order leaves the newest title as the last the server gets.
      std::lock_guard lock(fTitleMutex);
      if (!fTitleRequests.empty()) {
        request = std::move(fTitleRequests.front());
        fTitleRequests.pop_front();
      }
    }
    if (!request) {
      // The minute is merely an upper limit, since a new request signals the thread. After a
      // request has been sent the loop does not wait, so a backlog is worked off without pause.
      thread.WaitForEvent(60000);
      continue;
    }
    try {
      GetFromServer(request->first);
    } catch (const std::exception& e) {
      // The password travels in the request's query: it reaches no log line.
      Log(lcWarning, FillS(QStringLiteral("Error sending title to %s: %s"),
                           {request->second, RedactSecrets(MessageOf(e))}));
    }
  }
}

// Creates a client for each call, as the listener and title threads may both be here at once.
// Errors are thrown to the two loops, which log them with secrets removed.
QString TBaseShoutcastEncoderConnection::GetFromServer(const QString& url) {
  const Ref<IInstanceServices> services = Supports<IInstanceServices>(GetInstance());
  const Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  TIdHTTPEx http(config.get(), true, 10000);
  return http.Get(url);
}

void TBaseShoutcastEncoderConnection::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseBassEncEncoderConnection::HandleMessage(message);
  // The base sees the message first. The count is checked because the title is read from data item
  // 0.
  if (message->GetMessageType() == kTitleUpdate && message->GetDataCount() > 0)
    SendTitle(message->GetData(0).toString());
}

// ---------------------------------------------------------------------------------------------
// TShoutcastEncoderConnection

TShoutcastEncoderConnection::TShoutcastEncoderConnection(Ref<IInstanceData> instance)
    : TBaseShoutcastEncoderConnection(std::move(instance)) {}

// The threads call this class's overrides and read fStreamID, so they must end before its members
// are destroyed; the base destructor would be too late.
TShoutcastEncoderConnection::~TShoutcastEncoderConnection() {
  StopWorkers();
  StopBeforeDestruction();
}

const TClassInfo& TShoutcastEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TShoutcastEncoderConnection>(
      {ClassIDAttribute(QStringLiteral("Shoutcast")),
       ClassDescriptionAttribute(QStringLiteral("Shoutcast"))});
  return info;
}

const TPersistentClass& TShoutcastEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TShoutcastEncoderConnection>(
      &TBaseShoutcastEncoderConnection::PersistentClass(),
      [](TFieldTable<TShoutcastEncoderConnection>&) {});
  return cls;
}

TBassStreamingFormats TShoutcastEncoderConnection::GetAllowedAudioFormats() {
  return StreamingFormat(TBassStreamingFormat::sfMP3) |
         StreamingFormat(TBassStreamingFormat::sfCustom);
}

QString TShoutcastEncoderConnection::GetStreamID() { return GetLocked(fStreamID); }
void TShoutcastEncoderConnection::SetStreamID(const QString& value) {
  SetLocked(fStreamID, value, cdECConnectionDetails);
}

// The text for logs and descriptions: "host:8000", or "host:8000,2" with stream ID 2.
QString TShoutcastEncoderConnection::GetServer() {
  TReadScope read(*this);
  const QString host = fTexts[size_t(TBassEncText::Hostname)];
  if (!fStreamID.isEmpty())
    return FillS(QStringLiteral("%s:%d,%s"), {host, QString::number(fPort), fStreamID});
  return FillS(QStringLiteral("%s:%d"), {host, QString::number(fPort)});
}

QString TShoutcastEncoderConnection::GetListenersURL() {
  TReadScope read(*this);
  // The server's protocol carries the password in the query; it is encoded as a query value.
  QString url = FillS(QStringLiteral("http://%s:%d/admin.cgi?pass=%s&mode=viewxml"),
                      {fTexts[size_t(TBassEncText::Hostname)], QString::number(fPort),
                       QString::fromLatin1(QUrl::toPercentEncoding(fPassword))});
  if (!fStreamID.isEmpty())
    url += QStringLiteral("&sid=") + QString::fromLatin1(QUrl::toPercentEncoding(fStreamID));
  return QUrl(url).toString();
}

// Takes 42 from "<CURRENTLISTENERS>42</CURRENTLISTENERS>".
int32_t TShoutcastEncoderConnection::ParseListeners(const QString& response) {
  return FirstNumber(response, QStringLiteral(R"(<CURRENTLISTENERS>(\d+)<\/CURRENTLISTENERS>)"),
                     QStringLiteral("Cannot find CURRENTLISTENERS node in XML: %s"));
}

// The stream ID tells the server generations apart: without one titles default to Latin1, with one
// to UTF-8.
TEncoderConnectionCharset TShoutcastEncoderConnection::GetDefaultCharset() {
  TReadScope read(*this);
  return fStreamID.isEmpty() ? TEncoderConnectionCharset::eccsLatin1
                             : TEncoderConnectionCharset::eccsUTF8;
}

// This protocol has a single password field, so user and stream are packed into it. User u,
// password p and stream 2 give "u:p:#2"; with neither user nor stream it is just "p".
void TShoutcastEncoderConnection::FillCastTarget(audio::CastOptions& options) {
  options.protocol = audio::CastProtocol::Icy;
  QString password = fUser.isEmpty() ? fPassword : fUser + QLatin1Char(':') + fPassword;
  // Servers of the second generation take a v1 source for one of their streams this way.
  if (!fStreamID.isEmpty()) password += QStringLiteral(":#") + fStreamID;
  options.password = password.toStdString();
}

// Percent encoding keeps special characters from splitting the query: "a&b" goes as "a%26b". An
// "é" becomes "%E9" in Latin1 and "%C3%A9" in UTF-8, so the title must arrive here already
// encoded.
QString TShoutcastEncoderConnection::TitleURL(const QByteArray& title) {
  TReadScope read(*this);
  // The admin page of the server's port (the source's is the next one). Its password goes as
  // the listener poll's does; the title's bytes are in the connection's character set.
  QString url = FillS(QStringLiteral("http://%s:%d/admin.cgi?mode=updinfo&pass=%s&song=%s"),
                      {fTexts[size_t(TBassEncText::Hostname)], QString::number(fPort),
                       QString::fromLatin1(QUrl::toPercentEncoding(fPassword)),
                       QString::fromLatin1(title.toPercentEncoding())});
  if (!fStreamID.isEmpty())
    url += QStringLiteral("&sid=") + QString::fromLatin1(QUrl::toPercentEncoding(fStreamID));
  return url;
}

Ref<IConfigValues> TShoutcastEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseShoutcastEncoderConnection::DoGetConfig();
  values->WriteString(QStringLiteral("StreamID"), fStreamID);
  return values;
}

void TShoutcastEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseShoutcastEncoderConnection::DoSetConfig(config);
  SetStreamID(config->ReadString(QStringLiteral("StreamID"), QString()));
}

// ---------------------------------------------------------------------------------------------
// TIcecastEncoderConnection

TIcecastEncoderConnection::TIcecastEncoderConnection(Ref<IInstanceData> instance)
    : TBaseShoutcastEncoderConnection(std::move(instance)) {}

// Ends the threads while this class's overrides and fMount still exist.
TIcecastEncoderConnection::~TIcecastEncoderConnection() {
  StopWorkers();
  StopBeforeDestruction();
}

const TClassInfo& TIcecastEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TIcecastEncoderConnection>(
      {ClassIDAttribute(QStringLiteral("Icecast")),
       ClassDescriptionAttribute(QStringLiteral("Icecast"))});
  return info;
}

const TPersistentClass& TIcecastEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TIcecastEncoderConnection>(
      &TBaseShoutcastEncoderConnection::PersistentClass(),
      [](TFieldTable<TIcecastEncoderConnection>&) {});
  return cls;
}

QString TIcecastEncoderConnection::GetMount() { return GetLocked(fMount); }
void TIcecastEncoderConnection::SetMount(const QString& value) {
  SetLocked(fMount, value, cdECConnectionDetails);
}

// Guarantees the leading slash that the address, the listener query and the cast target rely on:
// "live" and "/live" both give "/live", and an empty mount gives "/".
QString TIcecastEncoderConnection::MountPath() {
  TReadScope read(*this);
  return fMount.startsWith(QLatin1Char('/')) ? fMount : QLatin1Char('/') + fMount;
}

QString TIcecastEncoderConnection::GetServer() {
  TReadScope read(*this);
  // Needs no separator, as MountPath brings the slash: "host:8000/live".
  return FillS(QStringLiteral("%s:%d%s"),
               {fTexts[size_t(TBassEncText::Hostname)], QString::number(fPort), MountPath()});
}

QString TIcecastEncoderConnection::GetListenersURL() {
  TReadScope read(*this);
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(fTexts[size_t(TBassEncText::Hostname)]);
  url.setPort(fPort);
  url.setPath(QStringLiteral("/admin/listclients"));
  // The HTTP client moves the user information into basic authentication.
  url.setUserName(fUser.isEmpty() ? QStringLiteral("source") : fUser, QUrl::DecodedMode);
  // DecodedMode takes the password literally, so a percent sign in it is not read as an escape.
  url.setPassword(fPassword, QUrl::DecodedMode);
  // The mount is encoded first, "/live" becoming "%2Flive", and StrictMode then takes the query as
  // already encoded.
  url.setQuery(QStringLiteral("mount=") + QString::fromLatin1(QUrl::toPercentEncoding(MountPath())),
               QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded);
}

int32_t TIcecastEncoderConnection::ParseListeners(const QString& response) {
  return FirstNumber(response, QStringLiteral(R"(<Listeners>(\d+)<\/Listeners>)"),
                     QStringLiteral("Cannot find Listeners node in XML: %s"));
}

// Ogg streams carry their titles in comment fields that are defined as UTF-8; other formats
// default to Latin1.
TEncoderConnectionCharset TIcecastEncoderConnection::GetDefaultCharset() {
  TReadScope read(*this);
  return fAudioFormat == TBassStreamingFormat::sfOggVorbis ||
                 fAudioFormat == TBassStreamingFormat::sfOpus
             ? TEncoderConnectionCharset::eccsUTF8
             : TEncoderConnectionCharset::eccsLatin1;
}

// User and password have separate fields here. The fallback user "source" is the same one the
// listener query uses, so both log in alike.
void TIcecastEncoderConnection::FillCastTarget(audio::CastOptions& options) {
  options.protocol = audio::CastProtocol::Http;
  options.mount = MountPath().toStdString();
  options.user = fUser.isEmpty() ? std::string("source") : fUser.toStdString();
  options.password = fPassword.toStdString();
}

Ref<IConfigValues> TIcecastEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseShoutcastEncoderConnection::DoGetConfig();
  values->WriteString(QStringLiteral("Mount"), fMount);
  return values;
}

void TIcecastEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseShoutcastEncoderConnection::DoSetConfig(config);
  // Stored as entered; the slash is added by MountPath on use, so GetMount gives back the
  // operator's own text.
  SetMount(config->ReadString(QStringLiteral("Mount"), QString()));
}

}  // namespace velora
