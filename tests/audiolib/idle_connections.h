// Connections that never send a request, held by a child process of their own: the descriptors
// they take are the child's, so that what a server under test has to bear shows in the test
// process only through the server's own sockets.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velora::audio::test {

class IdleConnections {
public:
  // Opens `count` connections to 127.0.0.1:port and returns once each of them was taken by the
  // server's system or refused (at most 60 s). False when the child could not start.
  bool Open(uint16_t port, int count) {
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return false;
    if (::pipe2(hold, O_CLOEXEC) != 0) return false;
    // Everything the child uses is made before the fork: after it only system calls run.
    std::vector<pollfd> sockets(size_t(count), pollfd{-1, POLLOUT, 0});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    child_ = ::fork();
    if (child_ < 0) return false;
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      for (pollfd& p : sockets) {
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (p.fd >= 0) ::connect(p.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      }
      // Waits until every connection is established or refused (SYNs the full queue dropped are
      // sent again by the system).
      for (int round = 0; round < 600; ++round) {
        int open = 0;
        for (pollfd& p : sockets) open += p.fd >= 0 ? 1 : 0;
        if (open == 0) break;
        ::poll(sockets.data(), sockets.size(), 100);
        for (pollfd& p : sockets) {
          if (p.fd >= 0 && p.revents != 0) p.fd = -p.fd - 1;  // done: poll leaves it alone
          p.revents = 0;
        }
      }
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
      char end = 0;
      [[maybe_unused]] const ssize_t m = ::read(hold[0], &end, 1);  // until the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return started;
  }
  // Closes every connection (the child ends).
  void Close() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    if (child_ > 0) {
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    child_ = -1;
  }
  ~IdleConnections() { Close(); }

private:
  pid_t child_ = -1;
  int hold_ = -1;
};

// The process's descriptor limit lowered for one test, as a playout machine's default may be.
class ScopedDescriptorLimit {
public:
  explicit ScopedDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = std::min(soft, old_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
  rlimit old_{};
};

}  // namespace velora::audio::test
