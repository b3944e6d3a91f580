// An M3U as another broadcast system writes it, loaded into a playout playlist and played in
// automation on the no-audio output rendered offline: the cue points of its EXTINF line decide
// the first sample heard and the start of the next file.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "exchange/file_storage.h"
#include "exchange/m3u_playlists.h"
#include "application/factory_class.h"
#include "framework/instance_object.h"
#include "model/audio_engine.h"
#include "model/file_item.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlaybackEnv;

void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(text), text.size());
}

// Records which files the import asked to cue automatically; sets nothing.
class TRecordingAutoCue : public TInstanceObject, public virtual IAutoCueEngine {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRecordingAutoCue>({ClassIDAttribute(QStringLiteral("RecordingAutoCue"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void PerformAutoCueSelective(const Ref<IFilePlaylistItem>& iItem, TCuePositionTypes) override {
    Asked() << QFileInfo(iItem->GetFilename()).fileName();
  }
  double GetPeakLevel(const Ref<IFileData>&, const Ref<IProgressIndicator>&) override { return 0; }
  void NormalizeFile(const Ref<IPlaylistItem>&, const Ref<IProgressIndicator>&) override {}
  void NormalizeFiles(const Ref<IPlaylist>&, const Ref<IProgressIndicator>&) override {}
  static QStringList& Asked() {
    static QStringList asked;  // the import runs on the test's thread
    return asked;
  }
};

QStringList Locations(const Ref<IPlaylist>& list) {
  QStringList lines;
  for (int i = 0; i < list->GetCount(); ++i) {
    auto file = Supports<IFilePlaylistItem>(list->GetItem(i));
    lines << (file ? file->GetFilename() : QStringLiteral("<not a file>"));
  }
  return lines;
}

TEST(StudioCheck, AnM3UOfAnotherSystemPlaysFromItsCuePoints) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  IFactory& factory = FactoryOf(s.p.env.instance);
  factory.RegisterClass(IID_IPlaylistImporter, CreateFileStorageAdapter<TM3UPlaylistImporter>(), 0);
  factory.RegisterClass(QString::fromLatin1(IPlaylistExporter::IID), CreateFileStorageAdapter<TExtM3UPlaylistExporter>(), 0);
  // Ahead of the engine's own auto cue, which would move the cue points of the file without
  // EXTINF information.
  factory.RegisterClass(QString::fromLatin1(IAutoCueEngine::IID), CreateAdapter<TRecordingAutoCue>(), 100);
  TRecordingAutoCue::Asked().clear();

  // The first file on the left channel, the second on the right (marked ramps: every output
  // frame tells which file frame it played).
  const QString first = QString::fromStdString(test::MakeMarkedRamp(s.p.env.TempFile("first.wav"), 12, 0));
  const QString second = QString::fromStdString(test::MakeMarkedRamp(s.p.env.TempFile("second.wav"), 4, 1));
  const QString m3u = QString::fromStdString(s.p.env.TempFile("other.m3u"));
  // Pipe form: cue-in (field 10) 2000 ms, start next (field 12) 9000 ms.
  WriteText(m3u, "#EXTM3U\r\n#EXTINF:12.0,|Other|First|Rock|x|x|x|0|0|x|x|2000|0|9000|x|0\r\nfirst.wav\r\nsecond.wav\r\n");

  s.pc->LoadFromFileEx(m3u, QString(), nullptr, nullptr);
  s.Settle();
  ASSERT_EQ(Locations(s.pc), QStringList({first, second}));
  // The cue points of the first file come from its EXTINF line: it is not cued automatically.
  EXPECT_EQ(TRecordingAutoCue::Asked().join(u' ').toStdString(), "second.wav");
  Ref<IPlaylistItem> a = s.pc->GetItem(0);
  EXPECT_EQ(a->GetTitle(), QStringLiteral("First"));
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptCueIn), 2.0);
  EXPECT_DOUBLE_EQ(a->GetCuePosition(ptStartNext), 9.0);

  s.pc->SetAutomation(true);
  s.pc->AutomationPlay();
  s.Settle();
  s.Render(12);

  // The first sample heard is the first file's sample at 2.000 s.
  int64_t firstHeard = -1;
  for (int64_t f = 0; f < s.Rendered() && firstHeard < 0; ++f)
    if (s.FileFrame(f, 0) >= 0 || s.FileFrame(f, 1) >= 0) firstHeard = f;
  ASSERT_GE(firstHeard, 0);
  EXPECT_EQ(s.FileFrame(firstHeard, 0), Frames(2));
  // The second file's first sample lies 7.000 s later.
  int64_t secondStart = -1;
  for (int64_t f = firstHeard; f < s.Rendered() && secondStart < 0; ++f)
    if (s.FileFrame(f, 1) == 0) secondStart = f;
  ASSERT_GT(secondStart, 0);
  EXPECT_EQ(secondStart - firstHeard, Frames(7));

  // The playlist exported as extended M3U loads back with the same files in the same order.
  const QString exported = QString::fromStdString(s.p.env.TempFile("exported.m3u"));
  s.pc->SaveToFileWithFilter(exported, QStringLiteral("ExtM3U"));
  Ref<IPlaylist> back = factory.CreatePlaylist();
  back->LoadFromFileEx(exported, QString(), nullptr, nullptr);
  EXPECT_EQ(Locations(back), QStringList({first, second}));
}

}  // namespace
}  // namespace velora
