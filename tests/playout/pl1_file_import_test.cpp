// A pl1 music log of another broadcast system with its ".sa1", over audio files made by sox and
// imported on an instance with the audio engine: which file import tasks each kind of element
// gets. Music lines follow the load's tasks; other audio gets none; spots get every task but the
// automatic cueing, whatever the load asks for. Loaded by its extension into a playout playlist,
// each block stands before the first item that starts after the block's time, and automation
// plays the whole in that order on the no-audio output rendered offline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "exchange/exchange_module.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/playlist_storage.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::TPlaybackEnv;
namespace fx = velora::audio::fixtures;

const TModuleClassList& Pl1Classes() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass(),
                                        &TPlaylistImportProModule::ModuleClass()};
  return classes;
}

void WriteLogText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(text), text.size());
}

// What the import did to an item beyond the log's own values: the length (the log's, or the
// file's where the log gives none), "auto-cued" when the automatic cueing ran (it alone sets a
// cue-out here, at the trailing silence), "sidecar" when the item came from its sidecar file.
QString ImportTasksOf(const Ref<IPlaylistItem>& item) {
  QStringList seen{QStringLiteral("length %1").arg(item->GetDuration(), 0, 'f', 1)};
  if (item->GetCuePosition(ptCueOut) > 0) seen << QStringLiteral("auto-cued");
  if (item->GetComment() == u"from the sidecar") seen << QStringLiteral("sidecar");
  return item->GetTitle() + QStringLiteral(": ") + seen.join(QStringLiteral(", "));
}

QStringList ImportTasksOfAll(const Ref<IPlaylist>& list) {
  QStringList lines;
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IPlaylistItem> item = list->GetItem(i);
    if (auto container = Supports<IContainerPlaylistItem>(item)) {
      for (const QString& line : ImportTasksOfAll(container->GetPlaylist())) lines << QStringLiteral("  ") + line;
      continue;
    }
    if (Supports<IFilePlaylistItem>(item)) lines << ImportTasksOf(item);
  }
  return lines;
}

TEST(Pl1FileImport, EachKindOfElementGetsItsOwnImportTasks) {
  TPlaybackEnv s;
  const QString root = QString::fromStdString(s.p.env.TempFile(""));
  s.Setting(QStringLiteral("MusicFolder"), root + QStringLiteral("archive"), QStringLiteral("Zillenbiller"));
  s.Start(Pl1Classes());
  IFactory& factory = FactoryOf(s.p.env.instance);

  // One second of silence, two of tone, one of silence: the automatic cueing sets a cue-out at the
  // trailing silence. "edges" is imported from the file alone, "noted" from its sidecar.
  const std::string wav = s.p.env.TempFile("edges.wav");
  fx::RunChecked("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440", "pad", "1", "1"});
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("archive/0012")));
  fx::EncodeWav(wav, s.p.env.TempFile("archive/0012/01.mp3"), fx::Format::Mp3Cbr);
  fx::EncodeWav(wav, s.p.env.TempFile("archive/0012/02.mp3"), fx::Format::Mp3Cbr);
  ASSERT_TRUE(QFile::copy(QString::fromStdString(wav), root + QStringLiteral("noted.wav")));
  for (const QString& noted : {root + QStringLiteral("archive/0012/02.mp3"), root + QStringLiteral("noted.wav")}) {
    Ref<IFilePlaylistItem> stored = factory.CreateFilePlaylistItem(noted, {});
    std::dynamic_pointer_cast<IPlaylistItem>(stored)->SetComment(QStringLiteral("from the sidecar"));
    stored->SaveVMD();
  }
  // Lengths of 30 s in the log (the files last 4 s).
  WriteLogText(root + QStringLiteral("day.pl1"),
            "07:00:00D-M-0012-01\t<00:30>\t00\t(00:00:00 - 00:30:00)\tArtist\tMusic edges\r\n"
            "07:00:30D-M-0012-02\t<00:30>\t00\t(00:00:00 - 00:30:00)\tArtist\tMusic noted\r\n"
            "07:01:00D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\tedges.wav\r\n"
            "07:01:30D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\tnoted.wav\r\n");
  WriteLogText(root + QStringLiteral("day.sa1"),
            "07:02 Block 07:03\r\n"
            "0001      Spot edges     00:04      edges.wav\r\n"
            "0001      Spot noted     00:04      noted.wav\r\n");

  struct TCase {
    const char* name;
    TFileImportTasks tasks;
    QStringList expected;
  };
  const std::vector<TCase> cases = {
      {"no tasks for the load",
       {},
       {"Music edges: length 30.0", "Music noted: length 30.0", "edges: length 30.0", "noted: length 30.0",
        "  Spot edges: length 4.0", "  Spot noted: length 0.0, sidecar"}},
      {"every task for the load",
       kAllFileImportTasks,
       {"Music edges: length 30.0, auto-cued", "Music noted: length 30.0, sidecar", "edges: length 30.0",
        "noted: length 30.0", "  Spot edges: length 4.0", "  Spot noted: length 0.0, sidecar"}},
  };
  auto importer = std::dynamic_pointer_cast<IPlaylistImporter>(
      factory.CreateObjectByClassID(QString::fromLatin1(IPlaylistImporter::IID), QStringLiteral("Zillenbiller")));
  ASSERT_TRUE(importer);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylist> list = importer->LoadPlaylist(root + QStringLiteral("day.pl1"), nullptr, c.tasks, nullptr);
    EXPECT_EQ(ImportTasksOfAll(list).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
  }
}

QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

TEST(StudioCheck, APl1LoadedByExtensionPlaysItsBlocksBeforeTheRightItems) {
  TPlaybackEnv s;
  s.Start(Pl1Classes());
  const QString root = QString::fromStdString(s.p.env.TempFile(""));
  // Marked ramps on alternating channels in the order they must play; the spots differ in length.
  struct TFile {
    const char* name;
    double seconds;
    int channel;
  };
  const std::vector<TFile> order = {{"one", 30, 0},   {"spotA", 2, 1}, {"two", 30, 0},
                                    {"three", 30, 1}, {"spotB", 3, 0}, {"four", 30, 1}};
  for (const TFile& f : order) test::MakeMarkedRamp(s.p.env.TempFile(std::string(f.name) + ".wav"), f.seconds, f.channel);
  // A log without a top of the hour: its items start at midnight, half a minute apart.
  WriteLogText(root + QStringLiteral("show.pl1"),
               "00:00:00D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\tone.wav\r\n"
               "00:00:30D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\ttwo.wav\r\n"
               "00:01:00D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\tthree.wav\r\n"
               "00:01:30D-B\t<00:30>\t00\t(00:00:00 - 00:30:00)\tfour.wav\r\n");
  // The first break goes before the first item starting after 00:00, the second before the first
  // starting after 00:01 ("three" starts at 00:01 itself).
  WriteLogText(root + QStringLiteral("show.sa1"),
               "00:00 First break 00:00\r\n"
               "0001      Spot A         00:02      spotA.wav\r\n"
               "\r\n"
               "00:01 Second break 00:01\r\n"
               "0001      Spot B         00:03      spotB.wav\r\n");
  s.pc->LoadFromFileEx(root + QStringLiteral("show.pl1"), QString(), nullptr, nullptr);
  s.Settle();
  EXPECT_EQ(Titles(s.pc), (QStringList{"one", "First break", "two", "three", "Second break", "four"}));

  // Two minutes before midnight: every item fits before the break that follows it, so the soft
  // fixed times of the breaks pass none of them over.
  IInstanceServices& services = s.Services();
  services.SetTimeCorrection(0);
  services.SetTimeCorrection(std::floor(services.FakeNow()) + 1 - 120.0 / 86400 - services.FakeNow());

  s.pc->SetAutomation(true);
  s.pc->AutomationPlay();
  s.Settle();
  s.Render(130);
  // Every start heard (the first frame of a file on its channel), in output order.
  QStringList starts;
  for (int64_t f = 0; f < s.Rendered(); ++f)
    for (int channel : {0, 1})
      if (s.FileFrame(f, channel) == 0) starts << QStringLiteral("%1@%2").arg(channel).arg(double(f) / test::kRate);
  QStringList expected;
  double at = 0;
  for (const TFile& f : order) {
    expected << QStringLiteral("%1@%2").arg(f.channel).arg(at);
    at += f.seconds;
  }
  EXPECT_EQ(starts, expected);
}

}  // namespace
}  // namespace velora
