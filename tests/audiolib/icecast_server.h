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

#include "audiolib/fixtures.h"
#include "audiolib/peer_process.h"

namespace velora::audio::test {

class IcecastServer {
public:
  // Whether the programs are installed (else the caller skips).
  static bool Available() {
    return !fixtures::FindProgram("icecast2").empty() && !fixtures::FindProgram("ffmpeg").empty() &&
           !fixtures::FindProgram("curl").empty();
  }

  // Starts the server and its source; fatal failures when either does not come up.
  void Start() {
    port_ = FreeLoopbackPort();
    chmod(dir_.Path().c_str(), 0755);
    const std::string logDir = dir_.File("log");
    mkdir(logDir.c_str(), 0755);
    std::string owner;
    if (getuid() == 0) {
      // icecast2 refuses to run as root: it changes to its own user, who must write the log.
      passwd* pw = getpwnam("icecast2");
      group* gr = getgrnam("icecast");
      ASSERT_TRUE(pw && gr) << "the icecast2 package's user is missing";
      ASSERT_EQ(chown(logDir.c_str(), pw->pw_uid, gr->gr_gid), 0);
      owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
    }
    std::ofstream(dir_.File("ice.xml"))
        << "<icecast><hostname>127.0.0.1</hostname>"
        << "<limits><burst-size>65536</burst-size><source-timeout>3</source-timeout></limits>"
        << "<authentication><source-password>srcpw</source-password><admin-user>admin</admin-user>"
        << "<admin-password>admpw</admin-password></authentication>"
        << "<listen-socket><port>" << port_ << "</port><bind-address>127.0.0.1</bind-address>"
        << "</listen-socket><paths><basedir>/usr/share/icecast2</basedir><logdir>" << logDir
        << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        << "<security><chroot>0</chroot>" << owner << "</security></icecast>";
    ASSERT_TRUE(server_.Start("icecast2", {"-c", dir_.File("ice.xml")}, dir_.File("server.out")));
    ASSERT_TRUE(WaitUntil([&] { return PortAccepts(port_); }, 60)) << "icecast2 did not start";
    StartSource();
  }

  // (Re)starts ffmpeg on the mount and waits until the server lists it. A source that connected
  // while the server was still settling can sit unmounted, so a source that has not mounted
  // after a while is started again (three tries).
  void StartSource() {
    bool mounted = false;
    for (int attempt = 0; attempt < 3 && !mounted; ++attempt) {
      if (attempt > 0) source_.Stop();
      ASSERT_TRUE(source_.Start(
          "ffmpeg",
          {"-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=44100", "-t", "300", "-ac", "2", "-c:a", "libmp3lame",
           "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3",
           "icecast://source:srcpw@127.0.0.1:" + std::to_string(port_) + "/velora.mp3"},
          dir_.File("ffmpeg.out")));
      mounted = WaitUntil([&] { return Status().find("listenurl") != std::string::npos; }, 40);
    }
    ASSERT_TRUE(mounted) << "the source did not mount";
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
  fixtures::TempDir dir_;
  int port_ = 0;
  PeerProcess server_;
  PeerProcess source_;
};

}  // namespace velora::audio::test
