// What the modules' script plug-ins add to a compilation: the 300-line script of the engine's
// benchmark compiled with the shared API's plug-in alone, then with every module's plug-in present
// as well (audio engine, database, encoder, MIDI, core remotes, mixdown). Each round compiles the
// script 20 times per set; the figure is the CPU time per compilation, the median of five rounds,
// and the difference (goal at most 5 ms). The units are parsed once per process, before the rounds.
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_data.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "editors/item/mixdown_script_plugin.h"
#include "lines300.h"
#include "shared_api_instance.h"
#include "model/core_module.h"
#include "remotes/core_remote_script_plugin.h"
#include "remotes/midi_script_plugin.h"
#include "script/velora_script.h"
#include "scripting/bass_script_plugin.h"
#include "scripting/db_script_plugin.h"
#include "scripting/shared_api_plugin.h"
#include "streaming/encoder_script_plugin.h"

using namespace velora;

namespace {

constexpr int kCompiles = 20, kRounds = 5;

template <class T>
void Provide(const Ref<TInstanceData>& instance) {
  instance->GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<T>(), 0);
}

// CPU milliseconds per compilation of the script, median of the rounds.
double CompileMs(const Ref<TInstanceData>& instance, const QString& source) {
  auto compile = [&] {
    auto script = TVeloraScript::Create(instance, nullptr);
    script->ScriptFilename = "bench.vrs";
    script->Source = source;
    script->Compile();
  };
  compile();  // the units parsed, the tables filled
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const double start = bench::ProcessCpuSeconds();
    for (int i = 0; i < kCompiles; ++i) compile();
    rounds.push_back((bench::ProcessCpuSeconds() - start) * 1e3 / kCompiles);
  }
  return bench::Median(rounds);
}

}  // namespace

int main() {
  QTemporaryDir sharedRoot, modulesRoot;
  const QString source = QString::fromStdString(bench::Lines300());
  Ref<TInstanceData> shared = bench::NewSharedApiInstance(sharedRoot.path());
  Ref<TInstanceData> modules = bench::NewSharedApiInstance(modulesRoot.path());
  Provide<scripting::TBassAudioScriptPlugin>(modules);
  scripting::RegisterDBLiteScriptApi(*modules->GetFactory());
  Provide<TEncoderScriptPlugin>(modules);
  Provide<TMidiScriptPlugin>(modules);
  Provide<TCoreRemoteScriptPlugin>(modules);
  Provide<TMixdownScriptPlugin>(modules);
  // The plug-ins are there: a script naming a routine of each compiles.
  try {
    auto probe = TVeloraScript::Create(modules, nullptr);
    probe->Source = QStringLiteral(
        "var s: string;\nbegin\n  if False then begin\n    IOPort(0); MidiOutOpen(0); Encoder; DB(0);\n"
        "    MixdownPlaylist(nil, '', TEncoderFileFormat(0), 0, TEncoderStereoMode(0));\n"
        "    s := IID_IBassStreamData;\n  end;\nend.\n");
    probe->Compile();
  } catch (const Exception& e) {
    std::printf("the module plug-ins are missing: %s\n", qPrintable(e.Message()));
    return 1;
  }
  const double alone = CompileMs(shared, source);
  const double all = CompileMs(modules, source);
  std::printf("compile 300 lines, shared API only:    %.2f ms CPU\n", alone);
  std::printf("compile 300 lines, every module plug-in: %.2f ms CPU\n", all);
  std::printf("added by the modules' plug-ins: %.2f ms (goal at most 5)\n", all - alone);
  return 0;
}
