// The shared script API's two costs. Compiling: the 300-line script of the engine's benchmark
// compiled against every shared unit; the first compilation of the process (which parses the
// units' declarations and fills the native tables) is printed apart from the median of the later
// ones (20 compilations a round, five rounds; goal at most 20 ms). Calling: 10^6 calls of
// IPlaylist.GetCount from a script against the same loop in C++ through the same interface, and
// the script's empty loop, each the median of five rounds in CPU time; the time per call printed
// (goal below 0.2 us).
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "lines300.h"
#include "shared_api_instance.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "script/velora_script.h"
#include "scripting/shared_api_plugin.h"

using namespace velora;

namespace {

constexpr int kCompiles = 20, kRounds = 5, kCalls = 1000000;

Ref<TVeloraScript> Compiled(const Ref<TInstanceData>& instance, const QString& source) {
  auto script = TVeloraScript::Create(instance, nullptr);
  script->ScriptFilename = "bench.vrs";
  script->Source = source;
  script->Compile();
  return script;
}

// CPU seconds of one run of a compiled script.
double RunSeconds(TVeloraScript& script) {
  const double start = bench::ProcessCpuSeconds();
  script.Execute();
  return bench::ProcessCpuSeconds() - start;
}

QString CallLoop(bool call) {
  return QStringLiteral("var p: IPlaylist;\n  i, n: integer;\nbegin\n  p := Factory.CreatePlaylist;\n  n := 0;\n"
                        "  for i := 1 to %1 do %2;\n  if n < 0 then p.Clear;\nend.\n")
      .arg(kCalls)
      .arg(call ? QStringLiteral("n := p.GetCount") : QStringLiteral("n := i - i"));
}

}  // namespace

int main() {
  QTemporaryDir root;
  Ref<TInstanceData> instance = bench::NewSharedApiInstance(root.path());
  const QString source = QString::fromStdString(bench::Lines300());
  try {
    double start = bench::ProcessCpuSeconds();
    Compiled(instance, source);
    const double first = (bench::ProcessCpuSeconds() - start) * 1e3;
    std::vector<double> compiles;
    for (int round = 0; round < kRounds; ++round) {
      start = bench::ProcessCpuSeconds();
      for (int i = 0; i < kCompiles; ++i) Compiled(instance, source);
      compiles.push_back((bench::ProcessCpuSeconds() - start) * 1e3 / kCompiles);
    }
    std::printf("compile 300 lines against the shared API: first of the process %.2f ms CPU (units parsed)\n", first);
    std::printf("compile 300 lines against the shared API: %.2f ms CPU, median (goal at most 20)\n", bench::Median(compiles));

    Ref<TVeloraScript> calls = Compiled(instance, CallLoop(true));
    Ref<TVeloraScript> empty = Compiled(instance, CallLoop(false));
    Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
    std::vector<double> script, loop, native;
    for (int round = 0; round < kRounds; ++round) {
      script.push_back(RunSeconds(*calls));
      loop.push_back(RunSeconds(*empty));
      start = bench::ProcessCpuSeconds();
      int64_t counted = 0;  // used below, so the calls stay
      for (int i = 0; i < kCalls; ++i) counted += playlist->GetCount();
      native.push_back(bench::ProcessCpuSeconds() - start);
      if (counted != 0) std::printf("the playlist was not empty\n");
    }
    const double perScript = bench::Median(script) * 1e6 / kCalls, perLoop = bench::Median(loop) * 1e6 / kCalls;
    const double perNative = bench::Median(native) * 1e6 / kCalls;
    std::printf("IPlaylist.GetCount from a script: %.4f us per call (goal below 0.2); the script's loop alone %.4f us\n",
                perScript, perLoop);
    std::printf("IPlaylist.GetCount from C++:      %.4f us per call; script / C++ %.1f\n", perNative,
                perNative > 0 ? perScript / perNative : 0.0);
  } catch (const Exception& e) {
    std::printf("failed: %s\n", qPrintable(e.Message()));
    return 1;
  }
  return 0;
}
