// A JACK server for tests: the dummy driver at 48 kHz with 256-frame periods under a private name
// (JACK_DEFAULT_SERVER), which this process's clients reach; none of them may start a server of
// its own (JACK_NO_START_SERVER). Servers of one user share a registry: every test with a JACK
// server takes its turn through a lock file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "audiolib/devices/sound_card.h"
#include "peer_process.h"

namespace velora::audio::test {

class JackTestServer {
 public:
  // Takes the turn and sets the environment, without starting the server. Call with
  // ASSERT_NO_FATAL_FAILURE. The tools come with jackd2 (scripts/setup); a missing one fails.
  void Prepare(const std::string& prefix, int ports = 2) {
    for (const char* tool : {"jackd", "jack_lsp", "jack_connect"})
      ASSERT_TRUE(fixtures::HaveProgram(tool)) << tool << " is not installed (scripts/setup installs jackd2)";
    lock_ = ::open("/tmp/velora-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
    name_ = prefix + std::to_string(getpid());
    ports_ = ports;
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  }
  // Starts the server (again, after Kill); call with ASSERT_NO_FATAL_FAILURE.
  void Launch() {
    const std::string ports = std::to_string(ports_);
    ASSERT_TRUE(server_.Start("jackd", {"-n", name_, "-d", "dummy", "-r", "48000", "-p", "256", "-P", ports, "-C", ports},
                              dir_.File("jackd.out")));
    ASSERT_TRUE(WaitUntil([&] { return fixtures::Run("jack_lsp", {"-s", name_}, kToolLimit).exitCode == 0; }, 60))
        << "jackd did not start";
  }
  void Start(const std::string& prefix, int ports = 2) {
    ASSERT_NO_FATAL_FAILURE(Prepare(prefix, ports));
    ASSERT_NO_FATAL_FAILURE(Launch());
  }
  // Stops the server process only (a server that goes away under its clients).
  void Kill() { server_.Stop(); }
  void Stop() {
    ReleaseSoundCards();
    server_.Stop();
    unsetenv("JACK_DEFAULT_SERVER");
    if (lock_ >= 0) ::close(lock_);  // closing releases the turn
    lock_ = -1;
  }
  ~JackTestServer() { Stop(); }

  const std::string& Name() const { return name_; }
  std::string ListPorts() const { return fixtures::Run("jack_lsp", {"-s", name_}, kToolLimit).out; }
  // The ports of clients other than the driver whose names contain `part`, sorted.
  std::vector<std::string> ClientPorts(const std::string& part) const {
    std::vector<std::string> out;
    std::istringstream lines(ListPorts());
    std::string port;
    while (std::getline(lines, port))
      if (port.rfind("system:", 0) != 0 && port.find(part) != std::string::npos) out.push_back(port);
    std::sort(out.begin(), out.end());
    return out;
  }
  // jack_connect is a JACK client of its own: on a loaded machine the server can turn it away or
  // its answer can come too late for it, with or without the connection made. It is tried again,
  // and a connection that exists counts whatever the tool said.
  bool Connect(const std::string& from, const std::string& to) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const fixtures::ProcessResult r = fixtures::Run("jack_connect", {"-s", name_, from, to}, kToolLimit);
      if (r.exitCode == 0 || Connected(from, to)) return true;
      connectError_ = r.err + r.out;
      WaitUntil([] { return false; }, 0.5);
    }
    return false;
  }
  // What jack_connect said when it last failed.
  const std::string& ConnectError() const { return connectError_; }
  fixtures::TempDir& Dir() { return dir_; }

 private:
  // The JACK tools are clients of the server: one that asks a server that is going or starting
  // can wait for an answer for ever, and is stopped then (the callers try again or fail).
  static constexpr double kToolLimit = 20;

  // jack_lsp -c lists each port, then the ports connected to it indented.
  bool Connected(const std::string& from, const std::string& to) const {
    std::istringstream lines(fixtures::Run("jack_lsp", {"-s", name_, "-c"}, kToolLimit).out);
    std::string line;
    bool inFrom = false;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line[0] != ' ' && line[0] != '\t') {
        inFrom = line == from;
      } else if (inFrom && line.substr(line.find_first_not_of(" \t")) == to) {
        return true;
      }
    }
    return false;
  }

  std::string connectError_;
  fixtures::TempDir dir_;
  std::string name_;
  int ports_ = 2;
  int lock_ = -1;
  PeerProcess server_;
};

}  // namespace velora::audio::test
