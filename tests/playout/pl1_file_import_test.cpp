// A pl1 music log of another broadcast system with its ".sa1", over audio files made by sox and
// imported on an instance with the audio engine: which file import tasks each kind of element
// gets. Music lines follow the load's tasks; other audio gets none; spots get every task but the
// automatic cueing, whatever the load asks for.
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

}  // namespace
}  // namespace velora
