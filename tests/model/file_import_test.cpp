// The file import on real files: what the file name gives, which source wins, the note item, the
// CUE sheet, and the studio check (durations as ffprobe reads them, sidecars round trip).
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "application/ini_configuration.h"
#include "audio_file_support.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// Digest of the whole content. The studio check takes it before the import and again after the
// sidecar round trip, to show that no step wrote to the audio. A file that cannot be opened gives
// an empty array.
QByteArray Hash(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The names in the table are parsed without a file being made for them, because the task set is
// empty. Only the bracketed cues further down need real audio, and with it the audio tools.
TEST(FileImport, TheFileNameGivesArtistTitleYearAndCues) {
  if (!HaveAudioTools()) GTEST_SKIP();
  struct Case {
    const char* name;
    const char* artist;
    const char* title;
    const char* year;
  };
  TAudioFileFixture f;
  f.Factory().SetFileImportOptions({fioArtistTitleFromFilename});
  // Each case fixes one rule. A number is taken as the year only as a third part, so in "Artist -
  // 1999" it is the title. With three parts and no year, the last separator splits: "A - B" and
  // "C". The "~3" does not reach the title, and a bracketed prefix counts as the artist.
  for (const Case& c : {Case{"Artist - Title - 1999.mp3", "Artist", "Title", "1999"},
                        Case{"Artist - 1999.mp3", "Artist", "1999", ""}, Case{"A - B - C.mp3", "A - B", "C", ""},
                        Case{"Band -- Song~3.mp3", "Band", "Song", ""}, Case{"(Band) Song.mp3", "Band", "Song", ""}}) {
    auto item = f.Factory().CreateFilePlaylistItem(f.Path(QString::fromUtf8(c.name)), {});
    EXPECT_EQ(item->GetArtist(), QString::fromUtf8(c.artist)) << c.name;
    EXPECT_EQ(item->GetTitle(), QString::fromUtf8(c.title)) << c.name;
    EXPECT_EQ(item->GetAttributes()->GetValue(QStringLiteral("Year")), QString::fromUtf8(c.year)) << c.name;
  }

  // The expected cues are the bracket's numbers as tenths of a second: 5 gives a cue-in at 0.5 and
  // 20 a ramp at 2.0. The third counts back from the end, so 80 in a 10 second file gives 10 - 8 =
  // 2.0 for the start of the next item. That one depends on the duration read from the file, hence
  // its tolerance.
  const QString cued = f.Make(QStringLiteral("Artist - Title [5-20-80-0].mp3"), 10);
  auto item = f.Factory().CreateFilePlaylistItem(cued, {fitDuration, fitAutoCue});
  EXPECT_EQ(item->GetArtist(), QStringLiteral("Artist"));
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Title"));
  EXPECT_NEAR(item->GetDuration(), 10, 0.001);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp1), 2.0);
  EXPECT_NEAR(item->GetCuePosition(ptStartNext), 2.0, 0.001);
  // fitAutoCue was requested, but the cues from the name keep it from running.
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 0);  // no auto cue
}

// With the extract option alone, "##" splits the name into title and ID. When
// fioFilenameAsExternalID is set as well, it wins: the whole base name becomes the ID and the
// title is left unsplit.
TEST(FileImport, ExternalIDFromTheFileName) {
  TAudioFileFixture f;
  f.Factory().SetFileImportOptions({fioExtractExternalID});
  auto item = f.Factory().CreateFilePlaylistItem(f.Path(QStringLiteral("Name##4711.mp3")), {});
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Name"));
  EXPECT_EQ(item->GetExternalID(), QStringLiteral("4711"));
  f.Factory().SetFileImportOptions({fioExtractExternalID, fioFilenameAsExternalID});
  item = f.Factory().CreateFilePlaylistItem(f.Path(QStringLiteral("Name##4711.mp3")), {});
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Name##4711"));
  EXPECT_EQ(item->GetExternalID(), QStringLiteral("Name##4711"));
}

TEST(FileImport, ALoadedSidecarEndsTheImport) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  f.Factory().SetFileImportOptions({fioLoudness});
  // The default type differs from pitUnknown, so the checks below can tell whether the import got
  // as far as applying it.
  f.Factory().SetDefaultItemType(pitJingle);
  const QString audio = f.Make(QStringLiteral("song.wav"), 2);
  // The stored item contributes only a title. Whatever else the imported item shows must therefore
  // come from a later step of the import.
  auto stored = f.NewItem(audio);
  stored->SetTitle(QStringLiteral("Stored"));
  stored->SaveVMD();
  QFile cue(audio + QStringLiteral(".cue"));
  ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
  // One track in the sheet means one entry in the cue data if the sheet is read, and none if the
  // import ended before it.
  cue.write("FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n");
  cue.close();

  auto item = f.Factory().CreateFilePlaylistItem(audio, kAllFileImportTasks);
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Stored"));
  EXPECT_EQ(item->GetItemType(), pitUnknown);  // no default type
  EXPECT_FLOAT_EQ(item->GetLevel(ltPeak), kLevelNotMeasured);  // no analysis
  EXPECT_EQ(item->GetCueData()->GetCount(), 0);  // no CUE sheet

  // Without the sidecar every source is applied, the CUE sheet last.
  ASSERT_TRUE(QFile::remove(audio + QStringLiteral(".vmd")));
  // Same file, options and tasks as before; only the sidecar is gone. The values that were missing
  // above must now all appear, which shows that the sidecar alone held them back.
  item = f.Factory().CreateFilePlaylistItem(audio, kAllFileImportTasks);
  EXPECT_EQ(item->GetItemType(), pitJingle);
  EXPECT_FLOAT_EQ(item->GetLevel(ltPeak), -1.5f);
  EXPECT_FLOAT_EQ(item->GetLevel(ltLoudness), -14.0f);
  EXPECT_EQ(item->GetCueData()->GetCount(), 1);
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), 1.5, 0.001);  // auto cue
}

TEST(FileImport, NativeCueMarkersStopAutoCueAndNormalizeNeedsItsOption) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  const QString audio = f.Make(QStringLiteral("marked.flac"), 3);
  // The marker file is named after the full audio name, extension included. It holds a fade-out
  // and no cue-out, so a cue-out on the item could only come from the auto cue.
  QFile pfmd(audio + QStringLiteral(".pfmd"));
  ASSERT_TRUE(pfmd.open(QIODevice::WriteOnly));
  pfmd.write("<MediaEntry><cuePoints><fadeOut>2.5</fadeOut></cuePoints></MediaEntry>");
  pfmd.close();
  // Clearing the options matters here: the task set asks for normalizing, but without fioNormalize
  // the amplification has to stay 0.
  f.Factory().SetFileImportOptions({});
  auto item = f.Factory().CreateFilePlaylistItem(audio, kAllFileImportTasks);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 2.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 0);  // the engine did not run
  EXPECT_FLOAT_EQ(item->GetAmplification(), 0);         // fitNormalize without fioNormalize
  // The unmeasured peak confirms that no analysis took place, not merely that its cue-out was
  // discarded.
  EXPECT_FLOAT_EQ(item->GetLevel(ltPeak), kLevelNotMeasured);

  // Without the marker file nothing stops the auto cue any more, and its cue-out lands at 2.5 in
  // the 3 second file.
  ASSERT_TRUE(QFile::remove(audio + QStringLiteral(".pfmd")));
  f.Factory().SetFileImportOptions({fioNormalize});
  item = f.Factory().CreateFilePlaylistItem(audio, kAllFileImportTasks);
  // 0 - (-1.5) = 1.5, with the same peak of -1.5 that the sidecar test reads.
  EXPECT_FLOAT_EQ(item->GetAmplification(), 1.5f);  // target 0 dB minus the peak
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), 2.5, 0.001);
}

// A file that does not exist still yields an item carrying its name; the failure shows up only in
// the log.
TEST(FileImport, AFailedStepIsLoggedWithTheFileName) {
  TAudioFileFixture f;
  const QString missing = f.Path(QStringLiteral("missing.wav"));
  auto item = f.Factory().CreateFilePlaylistItem(missing, kAllFileImportTasks);
  EXPECT_EQ(item->GetFilename(), missing);
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("File import of %1: ").arg(missing));
  // One line, although every task was requested: the failure is not repeated for each task.
  EXPECT_EQ(lines.size(), 1);
}

TEST(FileImport, ATextFileBecomesANoteItem) {
  TAudioFileFixture f;
  const QString path = f.Path(QStringLiteral("show.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#TITLE Morning\nfirst line\n#DURATION 1:30\nsecond line\n");
  file.close();
  // This call picks the kind of item from the extension, whereas CreateFilePlaylistItem used
  // elsewhere gives a file item.
  auto item = f.Factory().CreatePlaylistItemFromFile(path, kAllFileImportTasks, nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<IDummyPlaylistItem>(item), nullptr);
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Morning"));
  // "1:30" is minutes and seconds: 60 + 30 = 90.
  EXPECT_DOUBLE_EQ(item->GetDuration(), 90);
  // Lines starting with a directive are taken out and the rest become the comment, joined with CR
  // LF even though the file was written with LF alone.
  EXPECT_EQ(item->GetComment().split(QStringLiteral("\r\n")),
            (QStringList{QStringLiteral("first line"), QStringLiteral("second line")}));
  // Unlike a missing audio file, a missing note raises, since its content is the item.
  EXPECT_THROW(f.Factory().CreatePlaylistItemFromFile(f.Path(QStringLiteral("none.txt")), {}, nullptr), std::exception);
}

TEST(FileImport, TheRepositoryItemIsImportedFromItsSetting) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  // Asked before the setting exists, the answer is null. The call below must see the new setting
  // all the same, so this null may not be remembered.
  EXPECT_EQ(f.instance->GetRepositoryItem(riHookOpener), nullptr);
  const QString opener = f.Make(QStringLiteral("opener.wav"), 1);
  f.instance->GetConfig()->WriteString(ccMain, QStringLiteral("Repository"), QStringLiteral("HookOpener"), opener);
  auto item = f.instance->GetRepositoryItem(riHookOpener);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsFile());
  EXPECT_NEAR(item->GetDuration(), 1.0, 0.001);
}

// The studio check: files of each format imported with all tasks have the duration ffprobe reads,
// the error check finds the same, and a sidecar saved and loaded again gives an equal item while
// the audio stays untouched.
TEST(FileImport, StudioCheckWavMp3AndFlac) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TAudioFileFixture f;
  for (const char* name : {"take.wav", "take.mp3", "take.flac"}) {
    const QString path = f.Make(QString::fromLatin1(name), 2.5);
    const QByteArray before = Hash(path);
    const double probed = ProbeSeconds(path);
    auto item = std::dynamic_pointer_cast<TFilePlaylistItem>(f.Factory().CreateFilePlaylistItem(path, kAllFileImportTasks));
    ASSERT_NE(item, nullptr);
    // An MP3's container duration counts the encoder's padding frames that the decoder drops.
    EXPECT_NEAR(item->GetDuration(), probed, 0.06) << name;
    // The file was made 2.5 seconds long, so this check can be far tighter than the one against
    // the probe.
    EXPECT_NEAR(item->GetDuration(), 2.5, 0.001) << name;
    // A wrong duration is planted so that the 2.5 seen after the error check can only come from
    // reading the file again.
    item->SetDuration(1);
    EXPECT_EQ(item->ErrorCheck(), QString()) << name;
    EXPECT_NEAR(item->GetDuration(), 2.5, 0.001) << name;

    // Neither value comes from the import, so the comparison below also covers edits made by hand.
    item->SetCuePosition(ptRamp1, 0.75);
    item->SetLevel(ltTruePeak, -0.25f);
    item->SaveVMD();
    // A fresh item knows only the path; everything else in its XML has to come from the sidecar.
    auto loaded = f.NewItem(path);
    ASSERT_TRUE(loaded->LoadVMD()) << name;
    EXPECT_EQ(loaded->GetFilteredXML(0), item->GetFilteredXML(0)) << name;
    EXPECT_EQ(Hash(path), before) << name;
  }
  // A broken file: the error check reports the library's error.
  const QString broken = f.Path(QStringLiteral("broken.flac"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content begins with the FLAC stream marker, but no valid stream follows it.
  file.write("fLaC but nothing else");
  file.close();
  auto item = f.NewItem(broken);
  EXPECT_NE(item->ErrorCheck(), QString());
}

}  // namespace
}  // namespace velora
