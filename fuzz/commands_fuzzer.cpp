// Text commands, as a remote, an action or the command console sends them: the line goes to the
// remote controller, which splits it at ";" and hands each command to every object that answers
// commands (the instance itself, a playlist's playback control and its players). The playlist
// runs on the no-audio output rendered offline (nothing plays unless rendered, so no command
// waits on real time), over the same few items.
#include <cstdio>
#include <cstdlib>

#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "base/clock.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"
#include "playlist_fuzzing.h"
#include "playout/playback_control.h"

using namespace velora;
using namespace velora::fuzz;

namespace {

TFuzzInstance& Instance() {
  static TFuzzInstance* instance = [] {
    // Never freed, as the instance and the playback control: their threads wait on it until the
    // process ends, and a clock freed at exit would wait for them for ever.
    static VirtualClock* const clock = new VirtualClock;
    static ScopedClock scoped(*clock);
    SetNoAudioOfflineMode(true);
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                          &TPlaylistFilesModule::ModuleClass()};
    return new TFuzzInstance(&classes);  // lives as long as the process
  }();
  return *instance;
}

void Settle() {
  if (!WaitForNoWorkInFlight(std::chrono::seconds(20))) {
    std::fprintf(stderr, "the commands' work did not end within 20 s\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    // A playlist file for the file commands to load, and command lines of each kind.
    ExportSeed(DefaultInstance(), QStringLiteral("VRP"), folder, QStringLiteral("list.vrp"));
    const std::pair<const char*, const char*> lines[] = {
        {"automation", "AUTOMATION 1 ON;AUTOMATION 1 PLAY;AUTOMATION 1 NEXT;AUTOMATION 1 FORCENEXT;AUTOMATION 1 STOP"},
        {"automation_toggle", "AUTOMATION 1 ON/OFF;AUTOMATION 1 BREAK;AUTOMATION 1 OFF"},
        {"playlist", "PLAYLIST 1 NEXT;PLAYLIST 1 SWAP 1 2;PLAYLIST 1 CHECK"},
        {"options", "PLAYLIST 1 OPTION AutoLoad ON;PLAYLIST 1 OPTION AutoLoad ON/OFF"},
        {"files", "PLAYLIST 1 LOAD list.vrp;PLAYLIST 1 APPEND list.vrp;PLAYLIST 1 INSERT list.vrp"},
        {"addfile", "PLAYLIST 1 ADDFILE one.mp3;PLAYLIST 1 INSERTFILE /no/such/file.wav"},
        {"players", "ALL PLAYERS Play;ALL PLAYERS Stop;ALL PLAYERS Close"},
        {"instance", "ON AIR;OFF AIR;ON/OFF AIR;SYSTEMLOG a line for the log"},
    };
    for (const auto& [name, text] : lines) WriteSeed(folder, QString::fromLatin1(name) + QStringLiteral(".txt"), text);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInstance& f = Instance();
  // One playback control for a run of inputs: making and ending one takes most of a second in
  // this build, and commands change little that the next input could trip on. A new one every
  // 100 inputs keeps what they left from piling up. Like the instance, the control outlives the
  // process's static objects: ending it at exit would reach statics that lazily made during the
  // commands (and so ended before it) are already gone.
  static Ref<TPlaybackControl>& control = *new Ref<TPlaybackControl>;
  static int runs = 0;
  if (control && ++runs % 100 == 0) {
    control->Finalize();
    control.reset();
    Settle();
  }
  if (!control) {
    control = TPlaybackControl::Create(f.instance, 0);
    control->Add(MakeItem(f, QStringLiteral("Dummy"), QStringLiteral("Bed"), 30));
    control->Add(MakeItem(f, QStringLiteral("Break"), QStringLiteral("News")));
    control->Add(MakeItem(f, QStringLiteral("Silence"), QStringLiteral("Quiet"), 2));
    Settle();
  }
  try {
    dynamic_cast<IInstanceServices&>(*f.instance)
        .GetRemoteController()
        ->ExecuteCommand(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const Exception&) {
  }
  Settle();
  return 0;
}
