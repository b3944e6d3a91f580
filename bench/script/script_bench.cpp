// The script engine's speed against its peers. Each program runs as a child process (ours through
// vrsrun), five rounds of one run per interpreter; the figure is the median CPU time (user+sys) of
// the child, and the ratio ours / peer. Goals: at most 1.0 against Python on every program, at
// most 3 against Lua on loop and calls. Then the compile time of a 300-line script using the
// declaration units (median of five, vrsrun compiling it repeatedly): goal at most 10 ms.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lines300.h"

namespace {

const std::string kPrograms = VELORA_SCRIPT_BENCH_PROGRAMS;

// Runs argv, its output to `output` (or /dev/null); returns the child's CPU seconds, -1 on failure.
double ChildCpu(const std::vector<std::string>& args, const std::string& output = "/dev/null",
                const std::string& errors = "/dev/null") {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    FILE* out = std::freopen(output.c_str(), "w", stdout);
    FILE* err = std::freopen(errors.c_str(), "w", stderr);
    (void)out;
    (void)err;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string vrsrun = VELORA_VRSRUN;
  // Debian's own interpreter, not a version manager's wrapper script that would add its start-up.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::printf("%-8s %10s %10s %10s %10s %10s\n", "program", "ours ms", "lua ms", "python ms", "/python", "/lua");
  for (const char* name : {"loop", "strings", "calls"}) {
    std::vector<double> ours, lua, py;
    for (int round = 0; round < 5; ++round) {
      ours.push_back(ChildCpu({vrsrun, kPrograms + "/" + name + ".vrs"}));
      lua.push_back(ChildCpu({"lua5.4", kPrograms + "/" + name + ".lua"}));
      py.push_back(ChildCpu({python, kPrograms + "/" + name + ".py"}));
    }
    double o = Median(ours) * 1e3, l = Median(lua) * 1e3, p = Median(py) * 1e3;
    if (o < 0 || l < 0 || p < 0) {
      std::printf("%-8s a run failed (are lua5.4 and python3 installed?)\n", name);
      continue;
    }
    std::printf("%-8s %10.1f %10.1f %10.1f %10.2f %10.2f\n", name, o, l, p, o / p, o / l);
  }
  char tmpl[] = "/tmp/velora-script-bench-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return 1;
  close(fd);
  std::string file = std::string(tmpl);
  {
    std::ofstream out(file);
    out << velora::bench::Lines300();
  }
  std::vector<double> compile;
  for (int round = 0; round < 5; ++round) {
    std::string timing = file + ".timing";
    if (ChildCpu({vrsrun, "--compile-only", "--timing", "--repeat-compile", "20", file}, "/dev/null", timing) < 0) {
      std::printf("compiling the 300-line script failed: %s\n", file.c_str());
      return 1;
    }
    std::ifstream in(timing);
    std::string line;
    std::getline(in, line);
    compile.push_back(std::atof(line.substr(line.find('=') + 1).c_str()));
    std::remove(timing.c_str());
  }
  std::remove(file.c_str());
  std::printf("compile 300 lines: %.2f ms CPU (median of five, goal at most 10)\n", Median(compile));
  return 0;
}
