// vrsrun: compiles and runs one script file, printing what it prints (the routine Print, one
// line each) and its errors. Exit status 0 when it ran to its end, 1 when it did not compile,
// 2 when it ended with a run-time error.
//   vrsrun [--root DIR] [--timing] [--compile-only] [--repeat-compile N] FILE
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "script/engine.h"
#include "script/script_file.h"

namespace {

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = ".", file;
  bool timing = false, compileOnly = false;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--root") && i + 1 < argc) root = argv[++i];
    else if (!std::strcmp(argv[i], "--timing")) timing = true;
    else if (!std::strcmp(argv[i], "--compile-only")) compileOnly = true;
    else if (!std::strcmp(argv[i], "--repeat-compile") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else file = argv[i];
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: vrsrun [--root DIR] [--timing] [--compile-only] [--repeat-compile N] FILE\n");
    return 64;
  }
  auto text = velora::script::ReadScriptFile(file);
  if (!text) {
    std::fprintf(stdout, "Cannot read %s\n", file.c_str());
    return 1;
  }
  velora::script::CompileOptions options;
  options.fileName = file;
  options.include = velora::script::FileIncludeLoader(root);
  options.routines.push_back({"procedure Print(const s);", [](velora::script::NativeCall& c) {
                                std::string line = c.Text(0);
                                line += '\n';
                                std::fwrite(line.data(), 1, line.size(), stdout);
                              }});
  velora::script::CompileResult result;
  double t0 = CpuMs();
  for (int k = 0; k < repeat; ++k) result = velora::script::Compile(*text, options);
  double t1 = CpuMs();
  if (timing) std::fprintf(stderr, "compile_cpu_ms=%.3f\n", (t1 - t0) / repeat);
  if (!result.program) {
    std::fputs(result.ErrorText().c_str(), stdout);
    return 1;
  }
  if (compileOnly) return 0;
  auto error = velora::script::Run(*result.program);
  std::fflush(stdout);
  if (timing) std::fprintf(stderr, "run_cpu_ms=%.3f\n", CpuMs() - t1);
  if (error) {
    std::printf("%s\n", error->Text().c_str());
    return 2;
  }
  return 0;
}
