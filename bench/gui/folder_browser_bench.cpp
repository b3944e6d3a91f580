// The folder browser on 2000 MP3 files (made by lame from sox-made tones when the benchmark
// starts): the time to list the folder, then, with the duration column and an empty cache,
// scrolling through the whole list a page every 16 ms: the longest stall of the GUI thread and the
// time until every duration shows. Goals: list under 300 ms, stall under 50 ms, all durations
// within 10 s. Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "audiolib/fixtures.h"
#include "editors/core_gui_module.h"
#include "editors/browsers/folder_browsers.h"
#include "engine/bass_audio_module.h"
#include "model/core_module.h"

using namespace velora;
namespace fx = audio::fixtures;

namespace {

constexpr int kFiles = 2000;

double Ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void SetDurations(IConfiguration& config, bool on) {
  config.WriteOnOff(ccGUI, QStringLiteral("Browser"), TEnum<TBrowserOption>::ToKey(boFileDuration), on);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/music");
  QDir().mkpath(folder);

  // Four encodings of different lengths, each copied to a quarter of the files.
  QElapsedTimer making;
  making.start();
  QStringList sources;
  for (int k = 0; k < 4; ++k) {
    const QString wav = dir.path() + QStringLiteral("/tone%1.wav").arg(k);
    const QString mp3 = dir.path() + QStringLiteral("/tone%1.mp3").arg(k);
    fx::MakeSine(wav.toStdString(), fx::Format::Wav, {30.0 + 45.0 * k, 22050, 2, 440.0 + 110 * k, -6.0});
    fx::EncodeWav(wav.toStdString(), mp3.toStdString(), fx::Format::Mp3Cbr);
    QFile::remove(wav);
    sources << mp3;
  }
  for (int i = 0; i < kFiles; ++i)
    QFile::copy(sources[i % 4], folder + QStringLiteral("/track %1.mp3").arg(i, 4, 10, QLatin1Char('0')));
  std::printf("made %d MP3 files in %.0f ms\n", kFiles, Ms(making));

  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass()};
  QDir().mkpath(dir.path() + QStringLiteral("/root/config"));
  Ref<TInstanceData> instance =
      TInstanceData::Create(dir.path() + QStringLiteral("/root"), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  IConfiguration& config = *instance->GetConfig();

  {
    SetDurations(config, false);
    QElapsedTimer listing;
    listing.start();
    TDirectoryBrowserForm browser(nullptr, instance, {QString(), folder});
    browser.resize(400, 600);
    browser.show();
    QTreeView* tree = browser.Tree();
    while (tree->model()->rowCount(tree->rootIndex()) < kFiles && listing.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    std::printf("list %d files: %.1f ms (goal < 300 ms)\n", tree->model()->rowCount(tree->rootIndex()), Ms(listing));
  }

  SetDurations(config, true);
  TDirectoryBrowserForm browser(nullptr, instance, {QString(), folder});
  browser.resize(400, 600);
  browser.show();
  QTreeView* tree = browser.Tree();
  while (tree->model()->rowCount(tree->rootIndex()) < kFiles) QApplication::processEvents(QEventLoop::AllEvents, 5);
  QApplication::processEvents();

  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::printf("rows asked for on opening: %d\n", browser.DurationRequests());
  QElapsedTimer all;
  all.start();
  double longest = 0;
  QScrollBar* bar = tree->verticalScrollBar();
  auto step = [&](const std::function<void()>& work) {
    QElapsedTimer stall;
    stall.start();
    work();
    tree->viewport()->repaint();
    QApplication::processEvents();
    longest = std::max(longest, Ms(stall));
  };
  // A page every 16 ms from the top to the bottom.
  step([&] { bar->setValue(0); });
  while (bar->value() < bar->maximum()) {
    step([&] { bar->setValue(bar->value() + bar->pageStep()); });
    QElapsedTimer frame;
    frame.start();
    while (frame.elapsed() < 16) step([] {});
  }
  const double scrolled = Ms(all);
  auto allShown = [&] {
    for (int row = 0; row < kFiles; ++row) {
      const QString path = folder + QStringLiteral("/track %1.mp3").arg(row, 4, 10, QLatin1Char('0'));
      if (browser.CachedDuration(path) <= 0) return false;
    }
    return true;
  };
  while (!allShown() && all.elapsed() < 30000) step([] {});
  std::printf("scrolled %d files with durations in %.0f ms; longest GUI-thread stall %.1f ms (goal < 50 ms)\n",
              kFiles, scrolled, longest);
  int missing = 0;
  for (int row = 0; row < kFiles; ++row)
    if (browser.CachedDuration(folder + QStringLiteral("/track %1.mp3").arg(row, 4, 10, QLatin1Char('0'))) <= 0) ++missing;
  std::printf("every duration shown after %.0f ms (goal < 10000 ms)%s\n", Ms(all),
              missing ? qPrintable(QStringLiteral(" - %1 of %2 requested files not read").arg(missing).arg(browser.DurationRequests())) : "");
  instance->Finalize();
  return 0;
}
