// icecast2 for the streaming benchmarks: a server on loopback with the source password "srcpw"
// and the admin "admin"/"admpw", started in a temporary folder. Needs icecast2.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Writes an icecast2 configuration into a fresh temporary folder and spawns the server as a child
// process with it. The constructor does all the set-up and returns without waiting for the port to
// accept connections, so a caller has to wait for that itself. The destructor undoes it in
// reverse: it stops the child, then deletes the folder.
extern char** environ;

namespace velora::bench {

// icecast2 on a fixed loopback port in a temporary folder; stopped by the destructor.
class IcecastBenchServer {
 public:
  // `shoutcastPort`: a second listen socket carrying `shoutcastMount` for a Shoutcast v1 source
  // (which connects to its port + 1); 0: none.
  explicit IcecastBenchServer(int port, int shoutcastPort = 0,
                              const std::string& shoutcastMount = "/sc")
      : port_(port) {
    char folder[] = "/tmp/velora-cast-bench-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array, and creates the folder with
    // mode 0700; the chmod below lets another user reach the log folder.
    dir_ = ::mkdtemp(folder) ? folder : "";
    ::chmod(dir_.c_str(), 0755);
    const std::string log = dir_ + "/log";
    ::mkdir(log.c_str(), 0755);
    std::string owner;
    // icecast2 refuses to run as root, so it is told to switch to its own user, which must own the
    // log folder to write there.
    if (::getuid() == 0) {
      passwd* pw = ::getpwnam("icecast2");
      group* gr = ::getgrnam("icecast");
      if (pw && gr && ::chown(log.c_str(), pw->pw_uid, gr->gr_gid) == 0)
        owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // spawn.
    std::ofstream(dir_ + "/ice.xml")
        << "<icecast><hostname>127.0.0.1</hostname><limits><source-timeout>30</source-timeout></"
           "limits>"
        << "<authentication><source-password>srcpw</source-password><admin-user>admin</admin-user>"
        << "<admin-password>admpw</admin-password></authentication><listen-socket><port>" << port
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        << (shoutcastPort > 0 ? "<listen-socket><port>" + std::to_string(shoutcastPort) +
                                    "</port><bind-address>127.0.0.1</bind-address><shoutcast-mount>" +
                                    shoutcastMount + "</shoutcast-mount></listen-socket>"
                              : std::string())
        << "<paths><basedir>/usr/"
           "share/icecast2"
        << "</basedir><logdir>" << log << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths><security><chroot>0</chroot>"
        << owner << "</security></icecast>";
    const std::string config = dir_ + "/ice.xml";
    std::vector<std::string> args{"icecast2", "-c", config};
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A failed spawn leaves pid_ unspecified; -1 makes the destructor skip the kill, which would
    // otherwise signal every process it may.
    if (::posix_spawnp(&pid_, "icecast2", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~IcecastBenchServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The error_code overload reports failures without throwing from the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool Running() const { return pid_ > 0; }
  int Port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  std::string dir_;
};

}  // namespace velora::bench
