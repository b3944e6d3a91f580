// An icecast2 server on a free loopback port with one MP3 mount ("/velora.mp3", a 440 Hz sine)
// fed by ffmpeg, for the tests of network streams. A missing icecast2, ffmpeg or curl skips the
// test (which fails it under VELORA_TEST_REQUIRE_ALL, as scripts/test runs).
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "audiolib/fixtures.h"
#include "audiolib/peer_process.h"

namespace velora::audio::test {

class IcecastServer {
public:
  struct Options {
    // ffmpeg feeds "/velora.mp3" (the network-stream tests); without it the server starts bare,
    // for a source under test.
    bool feedMount = true;
    // A second listen socket carrying this mount for a Shoutcast v1 source, which connects to
    // that socket's port + 1 (ShoutcastPort); empty: none.
    std::string shoutcastMount;
    // Seconds without data after which the server drops a source.
    int sourceTimeout = 3;
  };

  IcecastServer() = default;
  explicit IcecastServer(Options options) : options_(std::move(options)) {}

  // Whether the programs are installed (else the caller skips).
  static bool Available() {
    return !fixtures::FindProgram("icecast2").empty() && !fixtures::FindProgram("ffmpeg").empty() &&
           !fixtures::FindProgram("curl").empty();
  }

  // Starts the server and its source; fatal failures when they do not come up. The port is
  // found free a moment before the server takes it, so under a loaded test run another peer can
  // take it first, and then what answers there is not this server. A server that does not carry
  // the mount, or could not take one of its ports, is therefore replaced by a new one on new ports
  // (three servers at most).
  void Start() {
    for (int server = 0; server < 3; ++server) {
      if (server > 0) {
        source_.Stop();
        server_.Stop();
      }
      if (!StartServer()) continue;
      if (!options_.feedMount || TryMount(2)) return;
    }
    FAIL() << (options_.feedMount ? "the source did not mount\n" : "the server did not start\n") << Diagnostics();
  }

  // Ends the server at once (SIGKILL), as a crash would: its sources see their connection die.
  void Kill() { server_.Stop(SIGKILL); }
  // Starts the server again on the same ports; true once it answers.
  bool Restart() {
    server_.Stop();
    return LaunchAndWait();
  }
  // The port whose port + 1 takes a Shoutcast v1 source (0 without that socket).
  int ShoutcastPort() const { return shoutcastPort_; }
  // Before Start: the second socket on the mount "/shout.mp3".
  void EnableShoutcastSocket() { options_.shoutcastMount = "/shout.mp3"; }

  // (Re)starts ffmpeg on the mount of the running server and waits until the server lists it.
  void StartSource() { ASSERT_TRUE(TryMount(3)) << "the source did not mount\n" << Diagnostics(); }

  // What the server and the source said, for a failure's message.
  std::string Diagnostics() {
    auto tail = [](const std::string& path) {
      const auto bytes = fixtures::ReadFileBytes(path);
      const size_t from = bytes.size() > 3000 ? bytes.size() - 3000 : 0;
      return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    };
    return "port " + std::to_string(port_) + ", server running: " +
           (server_.Running() ? "yes" : "no") + "\n--- server.out\n" + tail(dir_.File("server.out")) +
           "--- error.log\n" + tail(dir_.File("log/error.log")) + "--- ffmpeg.out\n" +
           tail(dir_.File("ffmpeg.out")) + "--- status\n" + Status();
  }

  // Stops the source: the server drops the mount and closes its listeners' connections.
  void StopSource() { source_.Stop(); }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::string Status() const {
    return fixtures::Run("curl", {"-fs", "--max-time", "5", Base() + "/status-json.xsl"}).out;
  }

  // Listeners of the mount (-1 while it is not mounted).
  int Listeners() const {
    const std::string s = Status();
    const size_t at = s.find("\"listeners\":");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 12);
  }

  // The title through the server's admin interface, as a studio's playout would send it.
  void SetTitle(const std::string& title) {
    std::string encoded;
    for (char c : title) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    const auto r = fixtures::Run("curl", {"-fs", "--max-time", "5", "-u", "admin:admpw",
                                          Base() + "/admin/metadata?mount=/velora.mp3&mode=updinfo&song=" + encoded});
    ASSERT_NE(r.out.find("<return>1</return>"), std::string::npos) << r.out << r.err;
  }

  int Port() const { return port_; }

private:
  // Starts icecast2 on a new free port; true once this server answers there with its status.
  bool StartServer() {
    port_ = FreeLoopbackPort();
    shoutcastPort_ = 0;
    if (!options_.shoutcastMount.empty()) {
      // Two ports in a row that are free now.
      for (int tries = 0; tries < 50 && shoutcastPort_ == 0; ++tries) {
        const int candidate = FreeLoopbackPort();
        if (candidate != port_ && candidate + 1 != port_ && candidate < 65535 && !PortAccepts(candidate + 1))
          shoutcastPort_ = candidate;
      }
    }
    chmod(dir_.Path().c_str(), 0755);
    const std::string logDir = dir_.File("log");
    mkdir(logDir.c_str(), 0755);
    std::string owner;
    if (getuid() == 0) {
      // icecast2 refuses to run as root: it changes to its own user, who must write the log.
      passwd* pw = getpwnam("icecast2");
      group* gr = getgrnam("icecast");
      if (!pw || !gr) {
        ADD_FAILURE() << "the icecast2 package's user is missing";
        return false;
      }
      if (chown(logDir.c_str(), pw->pw_uid, gr->gr_gid) != 0) {
        ADD_FAILURE() << "cannot hand the log folder to icecast2";
        return false;
      }
      owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
    }
    std::ofstream(dir_.File("ice.xml"), std::ios::trunc)
        << "<icecast><hostname>127.0.0.1</hostname>"
        << "<limits><burst-size>65536</burst-size><source-timeout>" << options_.sourceTimeout
        << "</source-timeout></limits>"
        << "<authentication><source-password>srcpw</source-password><admin-user>admin</admin-user>"
        << "<admin-password>admpw</admin-password></authentication>"
        << "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address>"
        << "</listen-socket>"
        << (shoutcastPort_ == 0 ? std::string()
                                : "<listen-socket><port>" + std::to_string(shoutcastPort_) +
                                      "</port><bind-address>127.0.0.1</bind-address><shoutcast-mount>" +
                                      options_.shoutcastMount + "</shoutcast-mount></listen-socket>")
        << "<paths><basedir>/usr/share/icecast2</basedir><logdir>" << logDir
        << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        << "<security><chroot>0</chroot>" << owner << "</security></icecast>";
    // Every server of this object appends to one output file: only this server's own lines count.
    const size_t before = fixtures::ReadFileBytes(dir_.File("server.out")).size();
    if (!LaunchAndWait()) return false;
    // The server goes on without a listen socket it could not bind (another peer took the port
    // since it was found free): a Shoutcast source would then reach whatever holds port + 1.
    const auto out = fixtures::ReadFileBytes(dir_.File("server.out"));
    return std::string(out.begin(), out.end()).find("Could not create listener socket", before) == std::string::npos;
  }

  bool LaunchAndWait() {
    if (!server_.Start("icecast2", {"-c", dir_.File("ice.xml")}, dir_.File("server.out"))) {
      ADD_FAILURE() << "icecast2 cannot be started";
      return false;
    }
    // Something else listening on the port would accept too: only this server's own status
    // page, while it still runs, says the server is up. A server that has ended (it could not
    // take the port) is not waited for.
    bool up = false;
    WaitUntil(
        [&] {
          if (!server_.Running()) return true;
          up = Status().find("icestats") != std::string::npos;
          return up;
        },
        60);
    return up;
  }

  // Starts ffmpeg on the mount and waits until the server lists it. A source that connected
  // while the server was still settling can sit unmounted, so a source that has not mounted
  // after a while is started again (`tries` times in all).
  bool TryMount(int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
      source_.Stop();
      if (!server_.Running()) return false;
      if (!source_.Start(
              "ffmpeg",
              {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100", "-t", "300", "-ac", "2", "-c:a", "libmp3lame",
               "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3",
               "icecast://source:srcpw@127.0.0.1:" + std::to_string(port_) + "/velora.mp3"},
              dir_.File("ffmpeg.out"))) {
        ADD_FAILURE() << "ffmpeg cannot be started";
        return false;
      }
      if (WaitUntil([&] { return Status().find("listenurl") != std::string::npos; }, 40)) return true;
    }
    return false;
  }

  Options options_;
  fixtures::TempDir dir_;
  int port_ = 0;
  int shoutcastPort_ = 0;
  PeerProcess server_;
  PeerProcess source_;
};

}  // namespace velora::audio::test
