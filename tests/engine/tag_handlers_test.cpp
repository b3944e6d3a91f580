// The tag handlers on files made at test time: the item frame inside MP3 tags (written, checked by
// TagLib and id3v2 as other programs, read back), the foreign cue-point conventions of MPEG tags,
// RIFF INFO, Vorbis, MP4 and ASF tags, and the MusiFile/Digas marker records.
#include <gtest/gtest.h>

#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <QFileInfo>
#include <functional>

#include "engine/tags/generic_file_type_handler.h"
#include "engine/tags/mpeg_file_type_handler.h"
#include "file_analysis_support.h"
#include "model/action.h"
#include "model/cue_data.h"

namespace velora {
namespace {

using namespace velora::test;

// A start action that runs nothing; only its presence matters.
class TMarkAction : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
  // The info object is a local static, so it is built on the first call and every later call
  // returns the same object. GetClassInfo hands out its address, which therefore stays valid and
  // equal for all instances of the class.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TMarkAction, TBaseAction>({ClassIDAttribute(QStringLiteral("TagTestMark"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void DoExecute(int, int) override {}
};

// Encodes a constant-bit-rate sine under the fixture's path and returns that path. The tests that
// call it first check for sox and lame and skip when either is absent.
QString MakeMp3(TFileAnalysisFixture& f, const char* name, double seconds = 1.0) {
  const QString path = f.Path(name);
  fx::SineSpec spec;
  spec.seconds = seconds;
  fx::MakeSine(path.toStdString(), fx::Format::Mp3Cbr, spec);
  return path;
}

// The tag pointer belongs to the local file object, so the callback must not keep it beyond its
// own run. Both assertions return from this helper only: on a file that cannot be opened the
// callback is not run, the failure is recorded and the calling test goes on.
void EditId3v2(const QString& path, const std::function<void(TagLib::ID3v2::Tag*)>& edit) {
  // The false argument tells TagLib not to read the audio properties; only the tags matter here.
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  ASSERT_TRUE(file.isValid());
  edit(file.ID3v2Tag(true));
  // StripNone leaves other tag kinds in the file, and DoNotDuplicate stops TagLib from copying
  // fields between ID3v1 and ID3v2, so the file holds just what the callback put there. The tag is
  // written as ID3v2.3; the tests that save by themselves write 2.4.
  ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3,
                        TagLib::File::DoNotDuplicate));
}

// The test writes none of these files, so the handler has to follow from the name alone. The
// upper-case "b.MP2" covers letter case, and "c.02" covers a second extension for the same
// handler.
TEST(TagHandlers, EachFileGoesToItsHandler) {
  TFileAnalysisFixture f;
  struct Case {
    const char* name;
    const char* classID;
  };
  for (const Case& c : {Case{"a.mp3", "MP3FileTypeHandler"}, Case{"b.MP2", "MP2FileTypeHandler"},
                        Case{"c.02", "MP2FileTypeHandler"}, Case{"d.wav", "BassFileTypeHandler"},
                        Case{"e.flac", "BassFileTypeHandler"}}) {
    // The item stays in a local for the whole round because its handler does not keep it alive.
    auto item = f.NewItem(f.Path(c.name));
    auto handler = std::dynamic_pointer_cast<TBaseFileTypeHandler>(item->GetFileTypeHandler());
    ASSERT_NE(handler, nullptr) << c.name;
    EXPECT_EQ(handler->GetObjectClassID(), QLatin1String(c.classID)) << c.name;
  }
}

// WriteTags leaves one item frame "Velora" (older frames of any letter case go), the other frames
// and the MPEG frames untouched; the frame reads back into an equal item.
TEST(TagHandlers, TheItemFrameRoundTripsAndTouchesNothingElse) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame")) GTEST_SKIP();
  TFileAnalysisFixture f;
  const QString path = MakeMp3(f, "song.mp3");
  // Two item frames in different letter cases must both give way to the new one. The album, the
  // comment and the OTHER frame are there to show what WriteTags leaves alone.
  EditId3v2(path, [](TagLib::ID3v2::Tag* tag) {
    tag->setAlbum("Old Album");
    tag->setComment("keep me");
    AddUserText(tag, QStringLiteral("velora"), QStringLiteral("<File><Title>lower</Title></File>"));
    AddUserText(tag, QStringLiteral("VELORA"), QStringLiteral("<File><Title>upper</Title></File>"));
    AddUserText(tag, QStringLiteral("OTHER"), QStringLiteral("stays"));
  });
  // The snapshot comes after the tag edit and before WriteTags, so the later comparison covers
  // WriteTags alone. The size check below keeps two empty results from counting as a match.
  const QByteArray framesBefore = MpegFrames(path);
  ASSERT_GT(framesBefore.size(), 1000);

  auto item = f.NewItem(path);
  item->SetTitle(QStringLiteral("Tïtle"));
  item->SetArtist(QStringLiteral("Ärtist"));
  // The item's comment differs from the tag's "keep me" on purpose. The title and artist are
  // expected in the native frames after writing, while the native comment must keep its old text.
  item->SetComment(QStringLiteral("a comment"));
  item->SetCuePosition(ptRamp1, 0.25);
  item->SetCuePosition(ptFadeOut, 0.75);
  item->GetFileTypeHandler()->WriteTags();

  // TagLib as a separate reader.
  int itemFrames = 0;
  // The search ignores letter case but the spelling check does not, so a leftover "velora" or
  // "VELORA" frame fails twice: by its description and by raising the count above one.
  for (const auto& [description, value] : UserTextFramesOf(path)) {
    if (description.toUpper() != QLatin1String("VELORA")) continue;
    ++itemFrames;
    EXPECT_EQ(description, QStringLiteral("Velora"));
    EXPECT_TRUE(value.contains(QStringLiteral("Tïtle"))) << value.toStdString();
  }
  EXPECT_EQ(itemFrames, 1);
  {
    // TagLib opens the file in its own scope, so the handle is closed before the other readers
    // look at the file.
    TagLib::MPEG::File check(QFile::encodeName(path).constData(), false);
    EXPECT_EQ(FromTagText(check.ID3v2Tag()->album()), QStringLiteral("Old Album"));
    EXPECT_EQ(FromTagText(check.ID3v2Tag()->comment()), QStringLiteral("keep me"));
    EXPECT_EQ(FromTagText(check.ID3v2Tag()->title()), QStringLiteral("Tïtle"));
    EXPECT_EQ(FromTagText(check.ID3v2Tag()->artist()), QStringLiteral("Ärtist"));
  }
  bool otherKept = false;
  for (const auto& [description, value] : UserTextFramesOf(path)) otherKept |= description == QLatin1String("OTHER") && value == QLatin1String("stays");
  EXPECT_TRUE(otherKept);
  EXPECT_EQ(MpegFrames(path), framesBefore);
  // No temporary copy is left beside the file.
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("song.mp3")).size(), 1);

  // id3v2 as another program.
  if (fx::HaveProgram("id3v2")) {
    const auto listing = fx::Run("id3v2", {"-l", path.toStdString()});
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_NE(listing.out.find("(Velora)"), std::string::npos) << listing.out;
  }

  // A second item on the same path starts without the values set above, so what it holds after
  // ReadTags came from the file. Both XML texts are made with the same argument and can be
  // compared as plain strings.
  auto copy = f.NewItem(path);
  ASSERT_TRUE(copy->GetFileTypeHandler()->ReadTags());
  EXPECT_EQ(copy->GetFilteredXML(144), item->GetFilteredXML(144));
  EXPECT_DOUBLE_EQ(copy->GetCuePosition(ptRamp1), 0.25);
}

// Any letter case is read, in tag order (a later frame overrides); the stored XML neither moves the
// item to another file nor brings start actions or action cue entries.
TEST(TagHandlers, ReadTagsKeepsTheFileAndLeavesTheActionsOut) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame")) GTEST_SKIP();
  TFileAnalysisFixture f;
  // With the action's class registered, an empty start action list after reading shows that the
  // actions were left out, not that the factory had no such class.
  f.Factory().RegisterClass(QString::fromLatin1(IAction::IID), CreateAdapter<TMarkAction>(), 0);
  const QString path = MakeMp3(f, "stored.mp3");
  // This item only supplies XML. Its path differs from the real file's, so a reader that took the
  // stored file name over would fail the GetFilename check below.
  auto source = f.NewItem(QStringLiteral("/elsewhere/other.mp3"));
  source->SetTitle(QStringLiteral("From the tag"));
  source->GetStartActions()->Add(CreateObject<TMarkAction>(f.instance));
  // One action entry and one track entry go in; only the track entry may come back, which gives
  // the count of one below.
  source->GetCueData()->Add(CreateObject<TActionsCueDataItem>(f.instance, 0.5));
  source->GetCueData()->Add(CreateObject<TTrackCueDataItem>(f.instance, 0.25));
  ASSERT_EQ(source->GetStartActions()->GetCount(), 1);
  const QString xml = source->GetFilteredXML(144);
  // Confirms that the stored XML does carry start actions. Without this, the later count of zero
  // would prove nothing.
  ASSERT_TRUE(xml.contains(QStringLiteral("StartActions")));
  EditId3v2(path, [&](TagLib::ID3v2::Tag* tag) {
    // Both frames are valid, so the order decides: the title "first" is read and then replaced by
    // the one from the second frame. The second text also begins with an XML declaration and the
    // first does not, so both forms must parse.
    AddUserText(tag, QStringLiteral("vElOrA"), QStringLiteral("<File><Title>first</Title></File>"));
    AddUserText(tag, QStringLiteral("velora"), QStringLiteral("<?xml version=\"1.0\"?>") + xml);
  });

  auto item = f.NewItem(path);
  ASSERT_TRUE(item->GetFileTypeHandler()->ReadTags());
  EXPECT_EQ(item->GetTitle(), QStringLiteral("From the tag"));
  EXPECT_EQ(item->GetFilename(), path);
  EXPECT_EQ(item->GetStartActions()->GetCount(), 0);
  // This check ends the test on failure because the next line takes entry 0.
  ASSERT_EQ(item->GetCueData()->GetCount(), 1);
  EXPECT_NE(std::dynamic_pointer_cast<ITrackCueDataItem>(item->GetCueData()->GetItem(0)), nullptr);

  // Without an item frame nothing is read.
  const QString plain = MakeMp3(f, "plain.mp3");
  // The temporary item lives until the end of the full expression, long enough for its handler to
  // finish ReadTags.
  EXPECT_FALSE(f.NewItem(plain)->GetFileTypeHandler()->ReadTags());
}

TEST(TagHandlers, GetTagDataGivesTextFramesAndRaisesForFramesWithoutText) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame")) GTEST_SKIP();
  TFileAnalysisFixture f;
  const QString path = MakeMp3(f, "data.mp3");
  EditId3v2(path, [](TagLib::ID3v2::Tag* tag) {
    tag->setTitle("The Title");
    // The tag takes ownership of the frame passed to addFrame, so nothing here deletes it.
    auto comment = [&](const char* description, const char* text) {
      auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
      frame->setDescription(description);
      frame->setText(text);
      tag->addFrame(frame);
    };
    // Two comments share the empty description and "COMM," has to return the later one, "last".
    // The text after the comma selects by description, so "COMM,named" skips both of them.
    comment("", "first");
    comment("named", "other");
    comment("", "last");
  });
  auto item = f.NewItem(path);  // the handler holds its item without a count
  auto handler = item->GetFileTypeHandler();
  EXPECT_EQ(handler->GetTagData(QStringLiteral("TIT2")), QStringLiteral("The Title"));
  // TT2 is the three-letter ID3v2.2 name of the title frame. It must find the same text although
  // the file stores TIT2.
  EXPECT_EQ(handler->GetTagData(QStringLiteral("TT2")), QStringLiteral("The Title"));
  EXPECT_EQ(handler->GetTagData(QStringLiteral("COMM,")), QStringLiteral("last"));
  EXPECT_EQ(handler->GetTagData(QStringLiteral("COMM,named")), QStringLiteral("other"));
  // TALB is a well-formed name that this file lacks, and TOOLONG is not a frame name at all. Both
  // give an empty string and no exception.
  EXPECT_EQ(handler->GetTagData(QStringLiteral("TALB")), QString());
  EXPECT_EQ(handler->GetTagData(QStringLiteral("TOOLONG")), QString());

  // The file changes under a handler that has already answered lookups. The next call has to raise
  // for this frame, not answer from what was read earlier.
  EditId3v2(path, [](TagLib::ID3v2::Tag* tag) { AddUserText(tag, QStringLiteral("X"), QStringLiteral("y")); });
  try {
    // If the call returns, the next line records a failure. The message is compared only up to the
    // comma because more text follows it.
    handler->GetTagData(QStringLiteral("TXXX,X"));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unsupported ID3v2 frame type: TXXX, "))) << e.what();
  }
}

// One row of the table below: how to tag the file, which import options to set, and what the item
// must hold afterwards.
struct TCueCase {
  const char* name;
  TFileImportOptions options;
  // A row may give nullptr here, which makes an empty function; the loop tests for that and then
  // adds no ID3v2 tag.
  std::function<void(TagLib::ID3v2::Tag*)> id3v2;
  const char* id3v1Comment;
  // Positions in seconds. A zero entry is a check too: it demands that the position was not set.
  std::vector<std::pair<TCuePositionType, double>> expected;
  bool markersFound;
  const char* endType = "";
};

// The cue conventions of MPEG tags, on a 5-second MP3 (a ".pfmd" sidecar with Cue In 0.2 s beside
// each file decides only when the tags found no markers).
TEST(TagHandlers, ForeignCuePointsOfMpegTags) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame")) GTEST_SKIP();
  TFileAnalysisFixture f;
  // The option decides whether comment text is searched for cues. With it, the ID3v1 comment "-/5"
  // gives a ramp at 5 seconds, while "3/-" gives none.
  const TFileImportOptions comments{fioImportComment};
  // Plain numbers in user text frames are milliseconds, so Intro 2500 is a ramp at 2.5. SEC TONE
  // counts back from the end: 5 - 3 puts the fade-out at 2.0, and a value of 0 sets nothing. A
  // ptCueIn entry shows whether the sidecar was applied: 0.2 in the "intro" and "sectone0" rows, 0
  // in "sectone".
  const std::vector<TCueCase> cases{
      {"intro", {}, [](auto* t) { AddUserText(t, QStringLiteral("Intro"), QStringLiteral("2500")); }, nullptr,
       {{ptRamp1, 2.5}, {ptCueIn, 0.2}}, true},
      {"hooks", {}, [](auto* t) {
         AddUserText(t, QStringLiteral("HOOK START"), QStringLiteral("1200"));
         // A hook end that is not a number must come out as 0 without spoiling the valid hook
         // start of 1.2.
         AddUserText(t, QStringLiteral("HOOK END"), QStringLiteral("x"));
       }, nullptr, {{ptHookIn, 1.2}, {ptHookOut, 0}}, true},
      {"sectone", {}, [](auto* t) { AddUserText(t, QStringLiteral("SEC TONE"), QStringLiteral("3000")); }, nullptr,
       {{ptFadeOut, 2.0}, {ptStartNext, 0}, {ptCueIn, 0}}, true},
      {"nofade", {}, [](auto* t) {
         AddUserText(t, QStringLiteral("SEC TONE"), QStringLiteral("1000"));
         // NO FADE moves the SEC TONE point from the fade-out to the start of the next item: 5 - 1
         // gives 4.0, and the fade-out stays 0.
         AddUserText(t, QStringLiteral("NO FADE"), QStringLiteral("1"));
       }, nullptr, {{ptStartNext, 4.0}, {ptFadeOut, 0}}, true},
      {"sectone0", {}, [](auto* t) { AddUserText(t, QStringLiteral("SEC TONE"), QStringLiteral("0")); }, nullptr,
       {{ptFadeOut, 0}, {ptStartNext, 0}, {ptCueIn, 0.2}}, true},
      {"musicip", {}, [](auto* t) {
         // One text carries several cues in seconds, and "1,5" checks the decimal comma. The fades
         // are lengths, not positions: fin 0.25 after sta 0.5 gives 0.75, and fou 0.5 after xta 3
         // gives 3.5.
         AddUserText(t, QStringLiteral("MusicIP PUID"), QStringLiteral("sta=0.5&int=1,5&xta=3&end=4.5&fin=0.25&fou=0.5"));
       }, nullptr,
       {{ptCueIn, 0.5}, {ptRamp1, 1.5}, {ptHookIn, 0}, {ptStartNext, 3}, {ptCueOut, 4.5}, {ptFadeIn, 0.75}, {ptFadeOut, 3.5}},
       true},
      {"comm", comments, [](auto* t) {
         auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
         // These numbers count units of 100 nanoseconds, so 10000000 is 1.0 second and 50000000 is
         // 5.0. The end type comes from the same text.
         frame->setText("Velora cue=10000000,ramp=50000000,outro=0,fadeout=30000000,endtype=Fade");
         t->addFrame(frame);
       }, nullptr, {{ptCueIn, 1.0}, {ptRamp1, 5.0}, {ptFadeOut, 3.0}}, true, "Fade"},
      {"commoff", {}, [](auto* t) {
         auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
         // The same text as in the row before, but without the option: no ramp and no end type may
         // appear, and the cue-in is the sidecar's 0.2.
         frame->setText("Velora cue=10000000,ramp=50000000,outro=0,fadeout=30000000,endtype=Fade");
         t->addFrame(frame);
       }, nullptr, {{ptCueIn, 0.2}, {ptRamp1, 0}}, true},
      {"v1ramp", comments, nullptr, "-/5", {{ptRamp1, 5}, {ptCueIn, 0.2}}, true},
      {"v1dash", comments, nullptr, "3/-", {{ptRamp1, 0}}, true},
  };
  for (const TCueCase& c : cases) {
    const QString path = MakeMp3(f, (std::string(c.name) + ".mp3").c_str(), 5);
    {
      // The scope closes TagLib's handle before the item's handler opens the file.
      TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
      if (c.id3v2) c.id3v2(file.ID3v2Tag(true));
      if (c.id3v1Comment) file.ID3v1Tag(true)->setComment(c.id3v1Comment);
      ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                            TagLib::File::DoNotDuplicate));
    }
    // The sidecar's name is the full file name plus the extension, for example "intro.mp3.pfmd".
    QFile pfmd(path + QStringLiteral(".pfmd"));
    ASSERT_TRUE(pfmd.open(QIODevice::WriteOnly));
    pfmd.write("<MediaEntry><cuePoints><cueIn>0.2</cueIn></cuePoints></MediaEntry>");
    pfmd.close();
    // The options belong to the shared factory and last until the next call, so each row sets its
    // own before its item is made and read.
    f.Factory().SetFileImportOptions(c.options);
    auto item = f.NewItem(path);
    auto handler = item->GetFileTypeHandler();
    // The duration has to be known first, because SEC TONE is measured back from the end of the
    // file.
    handler->ReadDuration();
    EXPECT_NEAR(item->GetDuration(), 5.0, 0.001) << c.name;
    bool markers = false, amplification = false;
    // Both flags are results: the call reports through them whether it found cue markers and an
    // amplification value.
    handler->ReadNativeTagsEx(markers, amplification);
    EXPECT_EQ(markers, c.markersFound) << c.name;
    // The tolerance is half a millisecond, finer than the steps in which the millisecond
    // conventions count.
    for (const auto& [type, seconds] : c.expected)
      EXPECT_NEAR(item->GetCuePosition(type), seconds, 0.0005) << c.name << " " << TEnum<TCuePositionType>::ToKey(type).toStdString();
    EXPECT_EQ(item->GetEndType(), QLatin1String(c.endType)) << c.name;
  }
}

TEST(TagHandlers, Id3TextsAttributesGenresAndReplayGain) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame")) GTEST_SKIP();
  TFileAnalysisFixture f;
  const QString path = MakeMp3(f, "texts.mp3");
  {
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // One frame with two values, the first with spaces around it. Joined with a comma and
    // stripped, they must read "One, Two".
    auto* artists = new TagLib::ID3v2::TextIdentificationFrame("TPE1", TagLib::String::UTF8);
    artists->setText(TagLib::StringList().append(" One ").append("Two"));
    tag->addFrame(artists);
    tag->setTitle("  Song ");
    tag->setAlbum("Album");
    auto* genres = new TagLib::ID3v2::TextIdentificationFrame("TCON", TagLib::String::UTF8);
    // "(17)" is a reference into the ID3v1 genre list, where 17 is Rock, and "Jazz" is plain text.
    // Each value becomes a Genre line of its own.
    genres->setText(TagLib::StringList().append("(17)").append("Jazz"));
    tag->addFrame(genres);
    AddUserText(tag, QStringLiteral("REPLAYGAIN_TRACK_GAIN"), QStringLiteral("-6.5 dB"));
    // The comment goes into ID3v1 only, and DoNotDuplicate keeps it from being copied to ID3v2, so
    // the import has to get it from the older tag.
    file.ID3v1Tag(true)->setComment("plain comment");
    ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
  }
  f.Factory().SetFileImportOptions({fioImportTags, fioImportComment, fioStripWhitespace, fioImportReplayGain});
  auto item = f.NewItem(path);
  bool markers = false, amplification = false;
  item->GetFileTypeHandler()->ReadNativeTagsEx(markers, amplification);
  EXPECT_EQ(item->GetArtist(), QStringLiteral("One, Two"));
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Song"));
  EXPECT_EQ(item->GetComment(), QStringLiteral("plain comment"));
  // The attributes are one text with a Name=Value pair per line. Splitting at both kinds of line
  // end lets whole lines be compared, whatever their order.
  const QStringList lines = item->GetAttributes()->GetText().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  EXPECT_TRUE(lines.contains(QStringLiteral("Album=Album"))) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Genre=Rock")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Genre=Jazz")));
  EXPECT_TRUE(amplification);
  // The gain text "-6.5 dB" loses its unit and becomes the item's amplification. The flag checked
  // above tells the caller that a value was found.
  EXPECT_FLOAT_EQ(item->GetAmplification(), -6.5f);
  // An ordinary comment is not taken for cue text, even with the comment option on.
  EXPECT_FALSE(markers);
}

// The generic handler's mappings: RIFF INFO (cue fields, the comment only with its option),
// Vorbis comments (unknown names kept, the year rule), MP4 (unknown names skipped), ASF (missing
// title and author leave the item's own).
TEST(TagHandlers, GenericHandlerMappings) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("flac") || !fx::HaveProgram("oggenc") || !fx::HaveProgram("ffmpeg")) GTEST_SKIP();
  TFileAnalysisFixture f;
  // Sets the options, makes an item, runs the import and returns the item. The caller must hold
  // the result for as long as it uses the item's handler.
  auto import = [&](const QString& path, TFileImportOptions options, bool readDuration = true) {
    f.Factory().SetFileImportOptions(options);
    auto item = f.NewItem(path);
    // Preset texts make the two outcomes visible: a tag that has a title replaces it, and one that
    // has none leaves "own title" in place.
    item->SetTitle(QStringLiteral("own title"));
    item->SetArtist(QStringLiteral("own artist"));
    auto handler = item->GetFileTypeHandler();
    EXPECT_TRUE(handler->GetCapabilities().Contains(fthcReadNativeTags)) << path.toStdString();
    if (readDuration) handler->ReadDuration();
    bool markers = false, amplification = false;
    handler->ReadNativeTagsEx(markers, amplification);
    return item;
  };
  auto attributes = [](const Ref<TFilePlaylistItem>& item) {
    return item->GetAttributes()->GetText().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
  };

  // RIFF INFO on a 10-second WAV.
  struct RiffCase {
    // A null value leaves the BFAD entry out of the file altogether, which must have the same
    // effect as "0".
    const char* bfad;
    TCuePositionType set, unset;
  };
  // BFAD decides where the IMED time goes: "-1" makes it the start of the next item, "0" or no
  // entry makes it the fade-out. The other position must stay 0.
  for (const RiffCase& c : {RiffCase{"-1", ptStartNext, ptFadeOut}, RiffCase{"0", ptFadeOut, ptStartNext},
                            RiffCase{nullptr, ptFadeOut, ptStartNext}}) {
    const QString wav = f.Path("info.wav");
    // 8000 samples a second for 10 seconds in one channel. The file is written anew in each round
    // under the same name, so the INFO data of the last round does not pile up.
    fx::WriteWav(wav.toStdString(), std::vector<float>(8000 * 10, 0.25f), 8000, 1);
    std::vector<std::pair<const char*, QByteArray>> info{{"INAM", "Riff Title"}, {"IART", "Riff Artist"},
                                                         {"ICMT", "Riff Comment"}, {"IMED", "5000"},
                                                         {"ISRF", "1500"},     {"IALB", "Riff Album"}};
    if (c.bfad) info.emplace_back("BFAD", c.bfad);
    AppendRiffInfo(wav, info);
    auto item = import(wav, {fioImportTags});
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Riff Title"));
    EXPECT_EQ(item->GetArtist(), QStringLiteral("Riff Artist"));
    EXPECT_EQ(item->GetComment(), QString());  // no fioImportComment
    // IMED and ISRF are in milliseconds: 5000 becomes 5.0 and 1500 becomes 1.5.
    EXPECT_NEAR(item->GetCuePosition(c.set), 5.0, 0.001) << (c.bfad ? c.bfad : "none");
    EXPECT_DOUBLE_EQ(item->GetCuePosition(c.unset), 0);
    EXPECT_NEAR(item->GetCuePosition(ptRamp1), 1.5, 0.001);
    EXPECT_TRUE(attributes(item).contains(QStringLiteral("Album=Riff Album")));
    EXPECT_EQ(import(wav, {fioImportComment})->GetComment(), QStringLiteral("Riff Comment"));
  }

  // FLAC DATE with and without the year option.
  const QString flac = f.Path("dated.flac");
  fx::MakeSine(flac.toStdString(), fx::Format::Flac, {});
  {
    TagLib::FLAC::File file(QFile::encodeName(flac).constData(), false);
    // A full date, so that the year and the date can be told apart: with the option the import
    // gives Year=2001 beside the unchanged Date line, without it only the Date line.
    file.xiphComment(true)->addField("DATE", "2001-05-03");
    file.xiphComment(true)->addField("MOOD", "calm");
    file.xiphComment(true)->addField("TITLE", "Flac Title");
    ASSERT_TRUE(file.save());
  }
  auto dated = import(flac, {fioVorbisDateAsYear});
  EXPECT_EQ(dated->GetTitle(), QStringLiteral("Flac Title"));
  EXPECT_TRUE(attributes(dated).contains(QStringLiteral("Year=2001")));
  EXPECT_TRUE(attributes(dated).contains(QStringLiteral("Date=2001-05-03")));
  EXPECT_TRUE(attributes(dated).contains(QStringLiteral("MOOD=calm")));
  auto undated = import(flac, {});
  EXPECT_FALSE(attributes(undated).contains(QStringLiteral("Year=2001")));
  EXPECT_TRUE(attributes(undated).contains(QStringLiteral("Date=2001-05-03")));

  // Ogg Vorbis: unknown names become attributes; DESCRIPTION is the comment with its option.
  const QString ogg = f.Path("tags.ogg");
  fx::MakeSine(ogg.toStdString(), fx::Format::OggVorbis, {});
  {
    TagLib::Ogg::Vorbis::File file(QFile::encodeName(ogg).constData(), false);
    file.tag()->addField("ARTIST", "Ogg Artist");
    file.tag()->addField("DESCRIPTION", "Ogg Comment");
    // ORGANIZATION is a known name and gets the spelling "Organization", while FOO is unknown and
    // keeps its own.
    file.tag()->addField("ORGANIZATION", "Label");
    file.tag()->addField("FOO", "bar");
    ASSERT_TRUE(file.save());
  }
  auto vorbis = import(ogg, {fioImportComment});
  EXPECT_EQ(vorbis->GetArtist(), QStringLiteral("Ogg Artist"));
  EXPECT_EQ(vorbis->GetComment(), QStringLiteral("Ogg Comment"));
  EXPECT_TRUE(attributes(vorbis).contains(QStringLiteral("Organization=Label")));
  EXPECT_TRUE(attributes(vorbis).contains(QStringLiteral("FOO=bar")));

  // MP4: the year split always; a name the table does not know is skipped.
  const QString m4a = f.Path("tags.m4a");
  fx::MakeSine(m4a.toStdString(), fx::Format::M4a, {});
  {
    TagLib::MP4::File file(QFile::encodeName(m4a).constData(), false);
    file.tag()->setTitle("Mp4 Title");
    // setProperties replaces the properties the tag already has, so the title must be in the map
    // again or it would be lost.
    file.tag()->setProperties([] {
      TagLib::PropertyMap map;
      map["TITLE"] = TagLib::StringList("Mp4 Title");
      map["DATE"] = TagLib::StringList("2003-07-01");
      map["MOOD"] = TagLib::StringList("calm");
      return map;
    }());
    ASSERT_TRUE(file.save());
  }
  auto mp4 = import(m4a, {});
  EXPECT_EQ(mp4->GetTitle(), QStringLiteral("Mp4 Title"));
  EXPECT_TRUE(attributes(mp4).contains(QStringLiteral("Year=2003")));
  EXPECT_TRUE(attributes(mp4).contains(QStringLiteral("Date=2003-07-01")));
  // The name is compared in upper case so that no spelling of it can slip through.
  for (const QString& line : attributes(mp4)) EXPECT_FALSE(line.toUpper().startsWith(QStringLiteral("MOOD"))) << line.toStdString();

  // ASF: a file without title and author keeps the item's; with them they are set.
  const QString wav = f.Path("for.wav");
  fx::MakeSine(wav.toStdString(), fx::Format::Wav, {});
  // Both files hold the same audio; only the metadata options differ.
  const QString bare = f.Path("bare.wma"), tagged = f.Path("tagged.wma");
  fx::RunChecked("ffmpeg", {"-v", "error", "-y", "-i", wav.toStdString(), "-c:a", "wmav2", bare.toStdString()});
  fx::RunChecked("ffmpeg", {"-v", "error", "-y", "-i", wav.toStdString(), "-c:a", "wmav2", "-metadata", "title=Wma Title",
                            "-metadata", "artist=Wma Artist", "-metadata", "genre=Jazz", tagged.toStdString()});
  auto kept = import(bare, {});
  EXPECT_EQ(kept->GetTitle(), QStringLiteral("own title"));
  EXPECT_EQ(kept->GetArtist(), QStringLiteral("own artist"));
  auto wma = import(tagged, {});
  EXPECT_EQ(wma->GetTitle(), QStringLiteral("Wma Title"));
  EXPECT_EQ(wma->GetArtist(), QStringLiteral("Wma Artist"));
  EXPECT_TRUE(attributes(wma).contains(QStringLiteral("Genre=Jazz")));
  // For this format GetTagData takes the plain field name "title", not an ID3 frame name.
  EXPECT_EQ(wma->GetFileTypeHandler()->GetTagData(QStringLiteral("title")), QStringLiteral("Wma Title"));
}

// A MusiFile/Digas MPEG layer 2 file built byte by byte: 48 kHz, 192 kbit/s, so one frame is 576
// bytes and 24 ms.
QByteArray MusifileBytes(const QByteArray& mp2, const char16_t* ident, const QByteArray& id3v1Title) {
  // Both helpers append the low byte first, whatever the byte order of the machine.
  auto u16 = [](QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
  auto u32 = [](QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
  };
  QByteArray out = "MusiFile";
  // Seven 32-bit fields after the 8-byte name make a header of 36 bytes.
  for (int i = 0; i < 7; ++i) u32(out, 0);  // hd_len .. tr_len
  QByteArray digas;
  // Reads exactly 16 units, so the caller's array must have that length, closing zero included.
  for (int i = 0; i < 16; ++i) u16(digas, ident[i]);
  u16(digas, 1);  // content: a marker section
  // The offset at which the audio ends and the tail begins: the 36-byte header, the 90-byte Digas
  // block and the audio itself. The block is 32 bytes of ident, 2 of content, 4 for this offset
  // and 52 of filler.
  const uint32_t trailer = uint32_t(36 + 90 + mp2.size());
  u32(digas, trailer);
  digas.append(QByteArray(40 + 12, 'x'));
  out += digas;
  out += mp2;
  QByteArray tail;
  u16(tail, 0);  // separator
  tail.append(QByteArray(64, '\0'));
  for (int i = 0; i < 6; ++i) u32(tail, 0);
  // Points just past the next field: 2 + 64 + 24 bytes come before this one, and the two 32-bit
  // fields add 8, which makes 98. Any change to the fields above has to change this number too.
  u32(tail, trailer + 98);  // musi_offset
  u32(tail, 0);
  u16(tail, 2);
  u16(tail, 7);
  u16(tail, 9);
  tail.append(QByteArray(1040, '\0'));
  u16(tail, 0);
  u32(tail, 0);
  u16(tail, 0);
  // Frame number and kind. At 24 ms a frame, 125 is 3.0 s, 250 is 6.0 s and 300 is 7.2 s. Kind 1
  // becomes the ramp and kind 4 the outro or fade-out; the test expects 7.2 at none of the
  // positions it checks.
  const std::vector<std::pair<uint32_t, uint16_t>> markers{{125, 1}, {250, 4}, {300, 9}};
  u16(tail, uint16_t(markers.size()));
  // Each record is 76 bytes: 4 for the frame number, 2 and 2 for the two short fields, and 68 of
  // filler.
  for (const auto& [frames, kind] : markers) {
    QByteArray record;
    u32(record, frames);
    u16(record, 0);
    u16(record, kind);
    record.append(QByteArray(68, '\0'));
    tail += record;
  }
  out += tail;
  // An ID3v1 tag is 128 bytes and must end the file: 3 for "TAG", 30 for the title, 94 of zeros
  // and one genre byte. leftJustified pads but does not cut, so a title over 30 bytes would break
  // the layout.
  QByteArray v1 = "TAG" + id3v1Title.leftJustified(30, '\0') + QByteArray(30 + 30 + 4 + 30, '\0');
  v1.append(char(255));
  out += v1;
  return out;
}

TEST(TagHandlers, MusifileMarkersGiveCueTimes) {
  if (!fx::HaveProgram("ffmpeg")) GTEST_SKIP();
  TFileAnalysisFixture f;
  const QString raw = f.Path("raw.mp2");
  // Rate and bit rate must match the builder's frame arithmetic: 144 * 192000 / 48000 gives the
  // 576 bytes.
  fx::RunChecked("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=10:sample_rate=48000",
                            "-ac", "2", "-c:a", "mp2", "-b:a", "192k", raw.toStdString()});
  QFile rawFile(raw);
  ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
  const QByteArray mp2 = rawFile.readAll();
  struct Case {
    const char16_t* ident;
    TFileImportOptions options;
    double ramp1, outro, fadeOut;
  };
  // Fifteen characters and the closing zero fill the 16 units. The second ident differs in its
  // last digit only, and that is enough for the markers to be ignored.
  const char16_t good[16] = u"Digas Ver  1.00";
  const char16_t bad[16] = u"Digas Ver  1.01";
  // The option moves the 6.0 seconds of kind 4 from the outro to the fade-out. With the wrong
  // ident all three positions stay 0.
  for (const Case& c : {Case{good, {}, 3.0, 6.0, 0}, Case{good, {fioMP2OutroAsFadeOut}, 3.0, 0, 6.0},
                        Case{bad, {}, 0, 0, 0}}) {
    const QString path = f.Path("marked.mus");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(MusifileBytes(mp2, c.ident, "Digas Title"));
    // Closing writes out the buffered bytes before the handler opens the same path.
    out.close();
    f.Factory().SetFileImportOptions(c.options);
    auto item = f.NewItem(path);
    auto handler = item->GetFileTypeHandler();
    ASSERT_EQ(std::dynamic_pointer_cast<TBaseFileTypeHandler>(handler)->GetObjectClassID(), QStringLiteral("MP2FileTypeHandler"));
    bool markers = false, amplification = false;
    // No ReadDuration comes first here: these cue times follow from the frame numbers, not from
    // the length of the file.
    handler->ReadNativeTagsEx(markers, amplification);
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Digas Title"));  // the ID3 import happens either way
    EXPECT_NEAR(item->GetCuePosition(ptRamp1), c.ramp1, 1e-9);
    EXPECT_NEAR(item->GetCuePosition(ptOutro), c.outro, 1e-9);
    EXPECT_NEAR(item->GetCuePosition(ptFadeOut), c.fadeOut, 1e-9);
  }
}

// The time is frames * frame bytes * 8 / bit rate. For the long file that is 3,456,000,000 bits
// over 192,000 a second, or 18000 s.
TEST(TagHandlers, MusifileTimesAreComputedIn64Bits) {
  // Five hours of 192 kbit/s at 48 kHz: 750,000 frames of 576 bytes pass 2^31 in the product.
  EXPECT_DOUBLE_EQ(MusifileMarkerSeconds(750000, {192, 576}), 18000.0);
  EXPECT_DOUBLE_EQ(MusifileMarkerSeconds(125, {192, 576}), 3.0);
  // A bit rate of 0 gives 0 seconds, not a division by zero.
  EXPECT_DOUBLE_EQ(MusifileMarkerSeconds(125, {0, 576}), 0.0);
}

}  // namespace
}  // namespace velora
