// A source connection to a streaming server, through libshout: Icecast over HTTP (a mount, a
// source user), Shoutcast v1 over ICY (the server's source socket is its port + 1, the password
// line may carry "user:password" and a stream ID as "password:#id"). An encoder's output goes
// out through Send as it comes, without pacing: whatever feeds the encoder keeps time.
//
// libshout runs without blocking, so that a server that stops reading can neither hold the
// sending thread for ever nor keep Close waiting: Send waits in short steps for the socket to
// take the bytes and gives up after the write time-out without progress.
//
// The texts are handed over as the bytes the server should get (the caller picks the character
// set); the content type decides the container libshout announces.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "audiolib/audio_error.h"

struct shout;

namespace velora::audio {

enum class CastProtocol { Http, Icy };

struct CastOptions {
  CastProtocol protocol = CastProtocol::Http;
  std::string host;
  int port = 8000;
  std::string mount;  // HTTP: with its leading "/"
  std::string user;   // HTTP: the source user ("source" when empty)
  std::string password;
  // "audio/mpeg", "application/ogg", "audio/ogg", "video/ogg", "audio/webm", "video/webm",
  // "audio/x-matroska", "video/x-matroska": the types libshout can announce.
  std::string contentType = "audio/mpeg";
  std::string name, url, genre, description, aim, irc, icq;
  int bitrate = 0;  // kbit/s; 0 = not announced
  bool isPublic = true;
  // A Send whose bytes the server takes none of for this long ends the connection (timed out).
  // The login must finish within four times as long.
  int writeTimeoutMs = 5000;
};

// Whether libshout can announce that content type (CastOptions::contentType).
bool CastContentTypeSupported(const std::string& contentType);

class Caster {
 public:
  // Connects and logs in. AudioError with the server's or libshout's text when it cannot:
  // IllegalParameter for a content type libshout cannot announce, NoInternetConnection when the
  // server cannot be reached or refuses the source.
  static std::unique_ptr<Caster> Open(const CastOptions& options);
  ~Caster();  // Close()
  Caster(const Caster&) = delete;
  Caster& operator=(const Caster&) = delete;

  // Sends stream bytes; false once the connection has died (from then on for good). Waits while
  // the server does not take them, for at most the write time-out without progress, or until
  // Close. SIGPIPE must be blocked on the calling thread.
  bool Send(const uint8_t* data, size_t bytes);
  bool Connected() const;
  // The connection died because the server took nothing for the write time-out.
  bool TimedOut() const;
  // The title of the stream, in-stream for MP3 and through the server's admin interface. `utf8`:
  // the bytes are UTF-8 (sent as such), else the server reads them in its legacy page.
  // AudioError with the server's text when it refuses. HTTP sources only: a Shoutcast v1
  // server takes its titles on its own admin page (an HTTP request of the caller's), and
  // libshout's own request for them crashes; such a source gets IllegalParameter.
  void SetTitle(const std::string& title, bool utf8);
  // What libshout said last (the reason of a dead connection).
  std::string LastError() const;
  // Never waits for a Send in progress longer than one of its steps.
  void Close();

  Caster(shout* connection, int writeTimeoutMs, CastProtocol protocol);

 private:
  mutable std::mutex mutex_;  // every call on the connection: libshout's object is not shared
  std::condition_variable closed_;  // wakes a waiting Send
  shout* shout_ = nullptr;
  int writeTimeoutMs_ = 5000;
  CastProtocol protocol_ = CastProtocol::Http;
  bool dead_ = false;
  bool timedOut_ = false;
  std::string lastError_;
};

}  // namespace velora::audio
