// How soon a cue editor is heard: from the press on a marker's TEST button to the first sample
// of the pre-listen in the output of the no-audio device running in real time, and from a nudge
// of a marker with "Stutter" on (the plus button) to the stutter loop's first sample in that same
// output. The editor plays through a pre-listen source control made beforehand (its source is
// built), so what is timed is the button's way through the panel and editor to the source and
// the device's pace. Medians of VELORA_BENCH_PRESSES (default 100) presses, and their ratio to the
// device's period (the goal: within two periods).
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/ini_configuration.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "bench_instance.h"
#include "editors/cue/cue_editors.h"
#include "model/audio_source.h"
#include "model/file_item.h"
#include "playout/source_control.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

void Click(QWidget* button) {
  const QPointF at(button->width() / 2.0, button->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(button, &release);
}

// The device's output as its thread takes it: a DSP on the no-audio mixer counts the passes
// that are silent and, once armed, notes the moment of the first pass that carries a sound.
struct TOutputProbe {
  std::atomic<bool> armed{false};
  std::atomic<double> heardAt{-1};
  std::atomic<int64_t> silentPasses{0};
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int presses = bench::EnvInt("VELORA_BENCH_PRESSES", 100);
  bench::TBenchInstance b({.offline = false, .prepare = [](const QString& root) {
                             QDir().mkpath(root + QStringLiteral("/config"));
                             CreateIniFileConfiguration(root + QStringLiteral("/config/"))
                                 ->WriteString(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("Stutter"),
                                               QStringLiteral("on"));
                           }});
  const Ref<TInstanceData>& instance = b.instance;
  const std::string wav = b.File("cue.wav");
  fixtures::MakeProgramWav(wav, {60.0, 44100, 2, 0});
  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  {
    auto item = CreateObject<TFilePlaylistItem>(instance);
    item->SetFilename(QString::fromStdString(wav));
    item->SetCuePosition(ptCueOut, 40);
    Ref<ISourceControl> control =
        TBaseSourceControl::Create<TPFLSourceControl>(instance, item, {b.module->GetNoPlaybackDevice()});
    Ref<IAudioSource> source = control->GetSource();
    TTextCueEditorForm editor(nullptr, instance);
    editor.OnGetPFLSourceControl = [&] { return control; };
    editor.SetItem(item);
    editor.SetSourceControl(control);
    editor.show();
    QApplication::processEvents();
    if (!editor.Options().Contains(ceoStutter)) {
      std::fprintf(stderr, "the editor did not read \"Stutter\"\n");
      return 1;
    }

    // `prepare` gets the press number and answers the position the press is to be heard from
    // (before which the control is put back to 0);
    // `heard` tells when the output has taken the first sample, and `heardAt`, when given, the
    // moment it did (else the moment `heard` answered yes).
    const auto measure = [&](const char* what, QWidget* button, const std::function<double(int)>& prepare,
                             const std::function<bool(double)>& heard,
                             const std::function<double(double)>& heardAt = {}) {
      std::vector<double> times;
      for (int i = 0; i < presses; ++i) {
        control->SetPosition(0);
        const double start = prepare(i);
        const double begin = bench::WallSeconds();
        Click(button);
        if (!bench::SpinUntil([&] { return heard(start); }, 5)) {
          std::fprintf(stderr, "%s: nothing was heard\n", what);
          std::exit(1);
        }
        times.push_back((heardAt ? heardAt(start) : bench::WallSeconds()) - begin);
        source->CueModeOff();
        control->Stop();
      }
      const double median = bench::Median(times) * 1000;
      std::printf("%s to first output sample, median of %d: %.3f ms, %.2f device periods of %d ms\n", what,
                  presses, median, median / periodMs, periodMs);
    };
    // TEST on Cue Out plays from two seconds before it.
    // The heard position leaves the start with the first sample the output took.
    const auto moved = [&](double start) { return source->GetPosition() > start + 1e-6; };
    measure("Cue Out TEST", editor.AllPanel()->Button(ptCueOut, btTest), [](int) { return 38.0; }, moved);
    // Plus on Cue In moves it by 0.01 s and stutters there, heard in the device's output. Each
    // press gets a new control, so that no loop of the last press is still running; before it,
    // the output has taken a silent pass, so that the first sound after the press is the stutter.
    auto probe = std::make_shared<TOutputProbe>();
    const std::shared_ptr<audio::Mixer> output = b.module->GetNoAudioMixer()->MixerChannel();
    const audio::DspId dsp = output->SetDsp(
        [probe](float* samples, int frames, int channels) {
          constexpr float kSilence = 3.2e-5f;  // -90 dB
          bool loud = false;
          for (int i = 0; i < frames * channels && !loud; ++i) loud = std::fabs(samples[i]) > kSilence;
          if (!loud)
            probe->silentPasses.fetch_add(1);
          else if (probe->armed.exchange(false))
            probe->heardAt.store(bench::WallSeconds());
        },
        0);
    measure("Cue In nudge with Stutter", editor.AllPanel()->Button(ptCueIn, btPlus), [&](int i) {
      control->Stop();
      control = TBaseSourceControl::Create<TPFLSourceControl>(instance, item, {b.module->GetNoPlaybackDevice()});
      source = control->GetSource();
      editor.SetSourceControl(control);
      item->SetCuePosition(ptCueIn, 5 + (i % 30) * 0.5);
      const int64_t silent = probe->silentPasses.load();
      if (!bench::SpinUntil([&] { return probe->silentPasses.load() > silent; }, 5)) {
        std::fprintf(stderr, "the output did not fall silent\n");
        std::exit(1);
      }
      // Right after a pass the next one is a whole period away; presses spread over the period,
      // as an operator's fall, so that the median is the typical wait and not the longest.
      std::this_thread::sleep_for(std::chrono::milliseconds((i % 10) * periodMs / 10));
      probe->heardAt.store(-1);
      probe->armed.store(true);
      return 0.0;
    }, [&](double) { return probe->heardAt.load() >= 0; }, [&](double) { return probe->heardAt.load(); });
    output->RemoveDsp(dsp);
    control->Stop();
  }
  return 0;
}
