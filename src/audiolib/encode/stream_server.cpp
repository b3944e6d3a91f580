#include "audiolib/encode/stream_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "audiolib/audio_error.h"
#include "base/thread_name.h"

namespace velora::audio {

namespace {

constexpr size_t kOggHeaderBytes = 27;
constexpr size_t kMaxRequestBytes = 8192;
// How long the listening socket rests when the process has no descriptor left for a connection.
constexpr auto kAcceptPause = std::chrono::milliseconds(200);
constexpr int kAcceptsPerRound = 32;
constexpr char kBusyAnswer[] = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The descriptors the process has open now (-1 when that cannot be told).
int OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the listing's own
}

// The most descriptors the process may have open while the server takes another connection: a
// quarter of the limit, at least 64, stays for the program's files, databases and devices.
int DescriptorCeiling() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT_MAX;
  const rlim_t current = std::min<rlim_t>(limit.rlim_cur, INT_MAX);
  const rlim_t reserve = std::max<rlim_t>(64, current / 4);
  return current > reserve ? int(current - reserve) : 0;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

uint64_t GranulePosition(const uint8_t* page) {
  uint64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = (granule << 8) | page[6 + i];
  return granule;
}

}  // namespace

StreamServer::StreamServer(StreamServerOptions options) : options_(std::move(options)) {
  ring_.resize(std::max<size_t>(options_.bufferBytes, 1));
}

std::unique_ptr<StreamServer> StreamServer::Start(const StreamServerOptions& options) {
  auto server = std::make_unique<StreamServer>(options);
  server->Listen();
  server->thread_ = std::thread([s = server.get()] { s->Loop(); });
  return server;
}

void StreamServer::Listen() {
  const size_t colon = options_.address.rfind(':');
  if (colon == std::string::npos) throw AudioError(ErrorCode::IllegalParameter, "no port in " + options_.address);
  const std::string host = options_.address.substr(0, colon), port = options_.address.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  // All interfaces: the IPv6 wildcard, which takes IPv4 too, else the IPv4 one.
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  addrinfo* found = nullptr;
  int r = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (r != 0 && host.empty()) {
    hints.ai_family = AF_INET;
    r = ::getaddrinfo(nullptr, port.c_str(), &hints, &found);
  }
  if (r != 0) throw AudioError(ErrorCode::IllegalParameter, options_.address + ": " + ::gai_strerror(r));
  std::string failure;
  for (addrinfo* a = found; a && listenFd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = std::strerror(errno);
      continue;
    }
    const int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a->ai_family == AF_INET6 && host.empty()) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    // A long queue: the server takes connections as fast as they come and sorts them out itself; a
    // short one drops the handshakes of a burst, and the system retries them only seconds later.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      failure = std::strerror(errno);
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  ::freeaddrinfo(found);
  if (listenFd_ < 0) throw AudioError(ErrorCode::NoFreeDriver, options_.address + ": " + failure);
  SetNonBlocking(listenFd_);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    throw AudioError(ErrorCode::OutOfMemory, std::string("pipe: ") + std::strerror(errno));
  }
}

void StreamServer::Wake() {
  const uint8_t byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &byte, 1);  // a full pipe wakes anyway
}

void StreamServer::Feed(const uint8_t* data, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (options_.oggPages) ParseOgg(data, bytes);
    for (size_t done = 0; done < bytes;) {
      const size_t at = size_t(total_ % ring_.size());
      const size_t n = std::min(bytes - done, ring_.size() - at);
      std::memcpy(ring_.data() + at, data + done, n);
      done += n;
      total_ += n;
    }
    while (!pageStarts_.empty() && total_ - pageStarts_.front() > ring_.size()) pageStarts_.pop_front();
  }
  Wake();
}

// Puts the Ogg pages together as they come (the fed bytes are not in the buffer yet): the pages
// with granule position 0 at the start are the stream's headers, every later page is a place a
// listener can start.
void StreamServer::ParseOgg(const uint8_t* data, size_t bytes) {
  if (oggPage_.empty()) oggPageStart_ = total_;
  size_t used = 0;
  while (used < bytes) {
    oggPage_.push_back(data[used++]);
    if (oggPage_.size() < kOggHeaderBytes) continue;
    if (std::memcmp(oggPage_.data(), "OggS", 4) != 0) {
      // Not at a page: look for the next one.
      oggPage_.erase(oggPage_.begin());
      ++oggPageStart_;
      continue;
    }
    const size_t segments = oggPage_[26];
    if (oggPage_.size() < kOggHeaderBytes + segments) continue;
    size_t body = 0;
    for (size_t s = 0; s < segments; ++s) body += oggPage_[kOggHeaderBytes + s];
    if (oggPage_.size() < kOggHeaderBytes + segments + body) continue;
    if (!oggHeadersDone_ && GranulePosition(oggPage_.data()) == 0) {
      oggHeaders_.insert(oggHeaders_.end(), oggPage_.begin(), oggPage_.end());
    } else {
      oggHeadersDone_ = true;
      pageStarts_.push_back(oggPageStart_);
    }
    oggPageStart_ += oggPage_.size();
    oggPage_.clear();
  }
}

void StreamServer::Answer(Client& client) {
  std::string header = "HTTP/1.0 200 OK\r\nContent-Type: " + options_.contentType +
                       "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  client.head.assign(header.begin(), header.end());
  std::lock_guard lock(mutex_);
  const uint64_t burstFrom = total_ - std::min<uint64_t>({total_, options_.burstBytes, ring_.size()});
  if (options_.oggPages) {
    client.head.insert(client.head.end(), oggHeaders_.begin(), oggHeaders_.end());
    const auto page = std::lower_bound(pageStarts_.begin(), pageStarts_.end(), burstFrom);
    client.waitingForPage = page == pageStarts_.end();
    client.position = client.waitingForPage ? total_ : *page;
  } else {
    client.position = burstFrom;
  }
  client.answered = true;
}

bool StreamServer::Send(Client& client) {
  while (client.headSent < client.head.size()) {
    const ssize_t n = ::send(client.fd, client.head.data() + client.headSent, client.head.size() - client.headSent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.headSent += size_t(n);
  }
  uint8_t chunk[16384];
  for (;;) {
    size_t n = 0;
    {
      std::lock_guard lock(mutex_);
      if (client.waitingForPage) {
        const auto page = std::lower_bound(pageStarts_.begin(), pageStarts_.end(), client.position);
        if (page == pageStarts_.end()) return true;
        client.position = *page;
        client.waitingForPage = false;
      }
      if (total_ > ring_.size() && client.position < total_ - ring_.size()) return false;  // fell behind
      const size_t at = size_t(client.position % ring_.size());
      n = std::min<size_t>({size_t(total_ - client.position), ring_.size() - at, sizeof chunk});
      std::memcpy(chunk, ring_.data() + at, n);
    }
    if (n == 0) return true;
    const ssize_t sent = ::send(client.fd, chunk, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.position += uint64_t(sent);
    if (size_t(sent) < n) return true;
  }
}

void StreamServer::Loop() {
  SetCurrentThreadName("AudioStreamServer");
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  while (!stopping_.load()) {
    fds.clear();
    const bool acceptPaused = std::chrono::steady_clock::now() < acceptPausedUntil_;
    fds.push_back({acceptPaused ? -1 : listenFd_, POLLIN, 0});
    fds.push_back({wakeFds_[0], POLLIN, 0});
    for (const Client& c : clients) {
      short events = POLLIN;
      if (c.answered && !c.waitingForPage) {
        std::lock_guard lock(mutex_);
        if (c.headSent < c.head.size() || c.position < total_) events |= POLLOUT;
      } else if (c.answered && c.headSent < c.head.size()) {
        events |= POLLOUT;
      }
      fds.push_back({c.fd, events, 0});
    }
    // The timeout lets a listener waiting for an Ogg page see it without a wake.
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      uint8_t drain[256];
      while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
      }
    }
    std::vector<bool> gone(clients.size(), false);
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      const short revents = fds[i + 2].revents;
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        gone[i] = true;
        continue;
      }
      if (revents & POLLIN) {
        char buffer[1024];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          gone[i] = true;
          continue;
        }
        if (n > 0 && !c.answered) {
          c.request.append(buffer, size_t(n));
          if (c.request.find("\r\n\r\n") != std::string::npos || c.request.find("\n\n") != std::string::npos)
            Answer(c);
          else if (c.request.size() > kMaxRequestBytes)
            gone[i] = true;
        }
      }
      if (!gone[i] && c.answered && !Send(c)) {
        gone[i] = true;
        dropped_.fetch_add(1);
      }
    }
    // A connection that has not asked for the stream in time goes.
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!gone[i] && !clients[i].answered &&
          now - clients[i].connectedAt >= std::chrono::milliseconds(options_.requestTimeoutMs)) {
        gone[i] = true;
        refused_.fetch_add(1);
      }
    }
    for (size_t i = clients.size(); i-- > 0;) {
      if (!gone[i]) continue;
      ::close(clients[i].fd);
      clients.erase(clients.begin() + long(i));
    }
    if (fds[0].revents & POLLIN) AcceptClients(clients);
    clients_.store(int(clients.size()));
    listeners_.store(int(std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.answered; })));
  }
  for (Client& c : clients) ::close(c.fd);
  listeners_.store(0);
  clients_.store(0);
}

void StreamServer::AcceptClients(std::vector<Client>& clients) {
  const size_t maxClients = size_t(std::max(options_.maxClients, 1));
  const int ceiling = DescriptorCeiling();
  int open = OpenDescriptors();
  const auto over = [&] { return clients.size() >= maxClients || (open >= 0 && open > ceiling); };
  // A few at a time: between rounds the requests of those just taken are read, so that a player's
  // connection is a listener before a burst of idle ones could push it out.
  for (int round = 0; round < kAcceptsPerRound; ++round) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Without a descriptor the waiting connection stays readable: rest instead of spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptPausedUntil_ = std::chrono::steady_clock::now() + kAcceptPause;
      return;
    }
    if (open >= 0) ++open;
    // Connections without a request give way, the oldest first (clients are kept in the order they
    // came), also to the program's own files when those took more descriptors meanwhile.
    while (over()) {
      const auto idle = std::find_if(clients.begin(), clients.end(), [](const Client& c) { return !c.answered; });
      if (idle == clients.end()) break;
      ::close(idle->fd);
      clients.erase(idle);
      if (open >= 0) --open;
      refused_.fetch_add(1);
    }
    if (over()) {
      [[maybe_unused]] const ssize_t n = ::send(fd, kBusyAnswer, sizeof kBusyAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      if (open >= 0) --open;
      refused_.fetch_add(1);
      continue;
    }
    Client c;
    c.fd = fd;
    c.connectedAt = std::chrono::steady_clock::now();
    clients.push_back(std::move(c));
  }
}

void StreamServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (wakeFds_[1] >= 0) Wake();
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

StreamServer::~StreamServer() { Stop(); }

}  // namespace velora::audio
