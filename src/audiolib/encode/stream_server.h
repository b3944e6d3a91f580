// The built-in streaming server: a small HTTP listener that serves an encoder's output to any
// number of listeners, without an external streaming server.
//
// It keeps the last `bufferBytes` of the stream. A new listener gets at most `burstBytes` of it at
// once (so that its player starts at once), then the stream as it comes. A listener that falls
// further behind than the buffer is dropped; the others and the feeder go on. Ogg streams (Vorbis,
// Opus) cannot be decoded from just anywhere: the server keeps their header pages, sends them to
// each new listener first, and starts its data at a page boundary.
//
// Feed never waits for a listener: it copies into the buffer and wakes the server's thread, which
// does all the sending with non-blocking sockets.
//
// The server cannot be starved by connections that never ask for anything: it holds at most
// `maxClients` connections (listeners and connections still to send their request), closes a
// connection that has not sent its request within `requestTimeoutMs`, and never takes a descriptor
// the process needs for its own files: a quarter of the process's descriptor limit (at least 64)
// stays free. When it is full, a new connection takes the place of the oldest one still without a
// request, or is turned away with "503 Service Unavailable" when every place is a listener's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velora::audio {

struct StreamServerOptions {
  // "host:port"; an empty host listens on all interfaces.
  std::string address;
  size_t bufferBytes = 40000;
  size_t burstBytes = 4000;
  std::string contentType = "audio/mpeg";
  // The stream is made of Ogg pages (Vorbis, Opus).
  bool oggPages = false;
  int maxClients = 100;
  int requestTimeoutMs = 10000;
};

class StreamServer {
public:
  // Listens at once. AudioError (IllegalParameter for a bad address, else NoFreeDriver with the
  // system's text, as for a port in use) when it cannot.
  static std::unique_ptr<StreamServer> Start(const StreamServerOptions& options);
  ~StreamServer();  // Stop()
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // The next bytes of the stream (never from the rendering thread; never blocks on listeners).
  void Feed(const uint8_t* data, size_t bytes);
  // Closes the listening socket and every listener.
  void Stop();
  int ListenerCount() const { return listeners_.load(); }
  // The connections held now, listeners and those still to send their request.
  int ClientCount() const { return clients_.load(); }
  // Connections turned away or closed because the server was full or they sent no request in time.
  int64_t RefusedClients() const { return refused_.load(); }
  int64_t DroppedListeners() const { return dropped_.load(); }
  uint16_t Port() const { return port_; }

  explicit StreamServer(StreamServerOptions options);

private:
  struct Client {
    int fd = -1;
    std::string request;     // until its end is seen
    std::vector<uint8_t> head;  // the response header and the Ogg header pages, still to send
    size_t headSent = 0;
    uint64_t position = 0;   // the next stream byte to send
    bool waitingForPage = false;  // Ogg: starts at the next page
    bool answered = false;
    std::chrono::steady_clock::time_point connectedAt;
  };

  void Listen();
  void Loop();
  void Answer(Client& client);
  // Sends what the client may have; false when it has to go.
  bool Send(Client& client);
  void ParseOgg(const uint8_t* data, size_t bytes);
  void Wake();
  // Takes the connections waiting at the listening socket, within the limits.
  void AcceptClients(std::vector<Client>& clients);

  StreamServerOptions options_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> listeners_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int> clients_{0};
  std::atomic<int64_t> refused_{0};
  // While the process has no descriptor left, the listening socket is left alone until then.
  std::chrono::steady_clock::time_point acceptPausedUntil_;

  // Guards the buffer and the Ogg state; never held while a socket is written.
  std::mutex mutex_;
  std::vector<uint8_t> ring_;
  uint64_t total_ = 0;  // bytes fed so far
  std::vector<uint8_t> oggHeaders_;
  bool oggHeadersDone_ = false;
  std::vector<uint8_t> oggPage_;      // the page being put together
  std::deque<uint64_t> pageStarts_;   // stream positions of the data pages in the buffer
  uint64_t oggPageStart_ = 0;
};

}  // namespace velora::audio
