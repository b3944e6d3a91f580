// A streaming server on loopback that takes a source's login and then stops reading: what a
// hung server looks like to the source.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace velora::audio::test {

// A loopback HTTP server that takes a source's login and then reads nothing more (its receive
// buffer is kept small, so the sender stalls soon).
class StallingServer {
 public:
  StallingServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Small segments keep the sender's buffer small too (it grows with its window, counted in
    // segments): a stalled stream is soon felt, even at a stream's pace.
    const int small = 4096, segment = 536;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(listen_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback socket";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StallingServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listen_);
  }
  int Port() const { return port_; }

 private:
  // Waits for `fd` to be readable, in steps, until stopped.
  bool Readable(int fd) {
    while (!stop_.load()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  // The source comes on several connections (a poke for TLS, a challenge, then the login); each
  // request gets a plain keep-alive 200, until the one with the credentials.
  void Serve() {
    char buffer[1024];
    while (Readable(listen_)) {
      if (client_ >= 0) ::close(client_);
      client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client_ < 0) return;
      std::string got;
      for (;;) {
        const size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) {
          if (!Readable(client_)) return;
          const ssize_t n = ::read(client_, buffer, sizeof buffer);
          if (n <= 0) break;  // the source goes on on a new connection
          got.append(buffer, static_cast<size_t>(n));
          continue;
        }
        const bool login = got.substr(0, end).find("Authorization:") != std::string::npos;
        got.erase(0, end + 4);
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        if (::send(client_, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
        if (login) {
          // The stream has started: nothing more is read.
          while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return;
        }
      }
    }
  }

  int listen_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velora::audio::test
