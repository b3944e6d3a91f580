#include "audiolib/encode/caster.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <shout/shout.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

namespace velora::audio {
namespace {

struct ContentFormat {
  std::string_view type;
  unsigned format;
  unsigned usage;
};

// libshout derives the Content-Type it sends from a format and a usage: Ogg without a usage is
// "application/ogg", Ogg with audio "audio/ogg".
constexpr ContentFormat kContentFormats[] = {
    {"audio/mpeg", SHOUT_FORMAT_MP3, SHOUT_USAGE_AUDIO},
    {"application/ogg", SHOUT_FORMAT_OGG, 0},
    {"audio/ogg", SHOUT_FORMAT_OGG, SHOUT_USAGE_AUDIO},
    {"video/ogg", SHOUT_FORMAT_OGG, SHOUT_USAGE_AUDIO | SHOUT_USAGE_VISUAL},
    {"audio/webm", SHOUT_FORMAT_WEBM, SHOUT_USAGE_AUDIO},
    {"video/webm", SHOUT_FORMAT_WEBM, SHOUT_USAGE_AUDIO | SHOUT_USAGE_VISUAL},
    {"audio/x-matroska", SHOUT_FORMAT_MATROSKA, SHOUT_USAGE_AUDIO},
    {"video/x-matroska", SHOUT_FORMAT_MATROSKA, SHOUT_USAGE_AUDIO | SHOUT_USAGE_VISUAL},
};

const ContentFormat* FindContentFormat(const std::string& type) {
  for (const ContentFormat& f : kContentFormats)
    if (f.type == type) return &f;
  return nullptr;
}

std::once_flag initOnce;

// How often a waiting Send looks whether the socket took more, and how often the login is driven
// on: libshout does not hand out its socket to wait on.
constexpr auto kStep = std::chrono::milliseconds(5);

// Without blocking libshout says "not yet" with either code.
bool InProgress(int result) { return result == SHOUTERR_BUSY || result == SHOUTERR_RETRY; }

// libshout opens its socket without close-on-exec and does not hand it out: an encoder or any
// other program started afterwards would inherit it and keep the source connected after it was
// closed here. The socket connected to the server's port is marked after the handshake (what
// else is connected there is marked too, which does it no harm).
void MarkServerSocketCloseOnExec(int port) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    int peerPort = -1;
    if (peer.ss_family == AF_INET)
      peerPort = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    if (peer.ss_family == AF_INET6)
      peerPort = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
    if (peerPort != port) continue;
    const int flags = ::fcntl(int(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

// Owns a libshout object until it is handed to a Caster.
struct ShoutHolder {
  shout_t* s = shout_new();
  ~ShoutHolder() {
    if (s) shout_free(s);
  }
  shout_t* Release() { return std::exchange(s, nullptr); }
};

}  // namespace

bool CastContentTypeSupported(const std::string& contentType) {
  return FindContentFormat(contentType) != nullptr;
}

std::unique_ptr<Caster> Caster::Open(const CastOptions& o) {
  const ContentFormat* format = FindContentFormat(o.contentType);
  if (!format)
    throw AudioError(ErrorCode::IllegalParameter,
                     "content type \"" + o.contentType + "\" cannot be sent");
  std::call_once(initOnce, [] { shout_init(); });
  ShoutHolder holder;
  if (!holder.s) throw AudioError(ErrorCode::OutOfMemory, "out of memory");
  shout_t* s = holder.s;
  const auto check = [&](int result) {
    if (result != SHOUTERR_SUCCESS)
      throw AudioError(ErrorCode::IllegalParameter, shout_get_error(s));
  };
  check(shout_set_host(s, o.host.c_str()));
  if (o.port <= 0 || o.port > 65535) throw AudioError(ErrorCode::IllegalParameter, "invalid port");
  check(shout_set_port(s, static_cast<unsigned short>(o.port)));
  check(shout_set_protocol(
      s, o.protocol == CastProtocol::Icy ? SHOUT_PROTOCOL_ICY : SHOUT_PROTOCOL_HTTP));
  // A server without TLS still takes the source in the clear; one that offers it gets it.
  if (o.protocol == CastProtocol::Icy) check(shout_set_tls(s, SHOUT_TLS_DISABLED));
  if (o.protocol == CastProtocol::Http) {
    check(shout_set_mount(s, o.mount.empty() ? "/" : o.mount.c_str()));
    if (!o.user.empty()) check(shout_set_user(s, o.user.c_str()));
  }
  check(shout_set_password(s, o.password.c_str()));
  check(shout_set_content_format(s, format->format, format->usage, nullptr));
  const std::pair<const char*, const std::string*> meta[] = {
      {SHOUT_META_NAME, &o.name},   {SHOUT_META_URL, &o.url},
      {SHOUT_META_GENRE, &o.genre}, {SHOUT_META_DESCRIPTION, &o.description},
      {SHOUT_META_AIM, &o.aim},     {SHOUT_META_IRC, &o.irc},
      {SHOUT_META_ICQ, &o.icq}};
  for (const auto& [key, value] : meta)
    if (!value->empty()) check(shout_set_meta(s, key, value->c_str()));
  if (o.bitrate > 0)
    check(shout_set_audio_info(s, SHOUT_AI_BITRATE, std::to_string(o.bitrate).c_str()));
  check(shout_set_public(s, o.isPublic ? 1 : 0));
  if (o.writeTimeoutMs <= 0) throw AudioError(ErrorCode::IllegalParameter, "invalid time-out");
  check(shout_set_nonblocking(s, SHOUT_BLOCKING_NONE));
  // The login is driven on until it is through; a server that answers nothing ends it.
  const auto deadline =
      std::chrono::steady_clock::now() + 4 * std::chrono::milliseconds(o.writeTimeoutMs);
  int result = shout_open(s);
  while (InProgress(result) || result == SHOUTERR_UNCONNECTED) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw AudioError(ErrorCode::NoInternetConnection, "Connection timed out");
    std::this_thread::sleep_for(kStep);
    result = shout_get_connected(s);
  }
  if (result != SHOUTERR_SUCCESS && result != SHOUTERR_CONNECTED)
    throw AudioError(ErrorCode::NoInternetConnection, shout_get_error(s));
  // A Shoutcast v1 source talks to the port after the server's.
  MarkServerSocketCloseOnExec(o.protocol == CastProtocol::Icy ? o.port + 1 : o.port);
  return std::make_unique<Caster>(holder.Release(), o.writeTimeoutMs, o.protocol);
}

Caster::Caster(shout* connection, int writeTimeoutMs, CastProtocol protocol)
    : shout_(connection), writeTimeoutMs_(writeTimeoutMs), protocol_(protocol) {}

Caster::~Caster() { Close(); }

bool Caster::Send(const uint8_t* data, size_t bytes) {
  std::unique_lock lock(mutex_);
  if (dead_ || !shout_) return false;
  // libshout queues what the socket does not take at once; the bytes are sent when the queue is
  // empty. The time-out counts from the last moment the queue shrank.
  int result = shout_send(shout_, data, bytes);
  ssize_t queued = shout_queuelen(shout_);
  auto progress = std::chrono::steady_clock::now();
  const auto timeout = std::chrono::milliseconds(writeTimeoutMs_);
  while ((result == SHOUTERR_SUCCESS || InProgress(result)) && queued > 0) {
    if (closed_.wait_for(lock, kStep, [this] { return shout_ == nullptr; })) return false;
    result = shout_send(shout_, nullptr, 0);
    const ssize_t left = shout_queuelen(shout_);
    const auto now = std::chrono::steady_clock::now();
    if (left < queued) {
      queued = left;
      progress = now;
    } else if (now - progress >= timeout) {
      dead_ = true;
      timedOut_ = true;
      lastError_ = "Write timed out: the server took nothing for " +
                   std::to_string(writeTimeoutMs_) + " ms";
      return false;
    }
  }
  if (result != SHOUTERR_SUCCESS && !InProgress(result)) {
    dead_ = true;
    lastError_ = shout_get_error(shout_);
  }
  return !dead_;
}

bool Caster::Connected() const {
  std::lock_guard lock(mutex_);
  return shout_ && !dead_;
}

bool Caster::TimedOut() const {
  std::lock_guard lock(mutex_);
  return timedOut_;
}

void Caster::SetTitle(const std::string& title, bool utf8) {
  std::lock_guard lock(mutex_);
  if (!shout_) throw AudioError(ErrorCode::NotStarted, "not connected");
  // libshout 2.4.6 crashes in its metadata request for an ICY source.
  if (protocol_ == CastProtocol::Icy)
    throw AudioError(ErrorCode::IllegalParameter,
                     "a Shoutcast source takes its titles on the server's admin page");
  shout_metadata_t* metadata = shout_metadata_new();
  if (!metadata) throw AudioError(ErrorCode::OutOfMemory, "out of memory");
  int result = shout_metadata_add(metadata, "song", title.c_str());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The legacy call sends the bytes as they are, without a character set: what a server reads in
  // its legacy page.
  if (result == SHOUTERR_SUCCESS)
    result =
        utf8 ? shout_set_metadata_utf8(shout_, metadata) : shout_set_metadata(shout_, metadata);
#pragma GCC diagnostic pop
  shout_metadata_free(metadata);
  if (result != SHOUTERR_SUCCESS)
    throw AudioError(ErrorCode::NoInternetConnection, shout_get_error(shout_));
}

std::string Caster::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void Caster::Close() {
  std::lock_guard lock(mutex_);
  if (!shout_) return;
  shout_close(shout_);
  shout_free(shout_);
  shout_ = nullptr;
  closed_.notify_all();
}

}  // namespace velora::audio
