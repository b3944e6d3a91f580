// The handlers' shared helpers (whitespace, ReplayGain, the ".pfmd" sidecar) and the two peak
// analyzers that need no audio library.
#include <gtest/gtest.h>

#include <QFile>
#include <map>

#include "audio_file_support.h"
#include "model/multi_playlist.h"
#include "model/peak_analyzer.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// The base handler with its helpers in reach.
class THelperHandler : public TBaseFileTypeHandler {
public:
  using TBaseFileTypeHandler::TBaseFileTypeHandler;
};

// Gives each test a fresh item already bound to its handler. SetItem comes before the helpers run
// because ApplyReplayGain and ReadPFMDFile return just a bool and put their results into the item.
struct THandlerFixture : TAudioFileFixture {
  THandlerFixture() {
    item = NewItem(Path(QStringLiteral("song.mp3")));
    handler = CreateObject<THelperHandler>(instance);
    handler->SetItem(item.get());
  }
  Ref<TFilePlaylistItem> item;
  Ref<THelperHandler> handler;
};

TEST(FileTypeHandler, StripWhitespaceRemovesBothWholeRunsOnlyWithTheOption) {
  THandlerFixture f;
  // The handler exists before the options are set and is reused after they change, so
  // StripWhitespace has to read them at each call, not at construction.
  f.Factory().SetFileImportOptions({fioStripWhitespace});
  EXPECT_EQ(f.handler->StripWhitespace(QStringLiteral("  Title \t ")), QStringLiteral("Title"));
  f.Factory().SetFileImportOptions({});
  EXPECT_EQ(f.handler->StripWhitespace(QStringLiteral("  Title  ")), QStringLiteral("  Title  "));
}

// Each row gives raw "KEY=value dB" tags, the import options, and the result expected on the item.
// Keys match in either letter case, a decimal comma works like a point, and the later of two equal
// keys wins. With the album option a missing album gain does not fall back to the track gain.
// Clipping prevention caps the gain at what the peak allows: a peak of 0.9 leaves 20 * log10(1 /
// 0.9), about 0.915 dB, instead of the 3 dB asked for.
TEST(FileTypeHandler, ReplayGain) {
  struct Case {
    QStringList tags;
    TFileImportOptions options;
    bool applied;
    double amplification;
  };
  const std::vector<Case> cases{
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-7.5 dB")}, {}, true, -7.5},
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-7.5 dB")}, {fioReplayGainAlbum}, false, 0},
      {{QStringLiteral("replaygain_album_gain=-4,25 dB"), QStringLiteral("REPLAYGAIN_TRACK_GAIN=-7.5 dB")},
       {fioReplayGainAlbum}, true, -4.25},
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=loud dB")}, {}, false, 0},
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-1 dB"), QStringLiteral("Replaygain_Track_Gain=-2 dB")}, {}, true, -2},
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=+3.00 dB"), QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.9")},
       {fioReplayGainPreventClipping}, true, 20 * std::log10(1 / 0.9)},
      {{QStringLiteral("REPLAYGAIN_TRACK_GAIN=+3.00 dB"), QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.9")}, {}, true, 3},
  };
  for (const Case& c : cases) {
    // A new item per row matters: the amplification stays on the item, so a refused row expecting
    // 0 would otherwise still show the -7.5 of the row before.
    THandlerFixture f;
    f.Factory().SetFileImportOptions(c.options);
    EXPECT_EQ(f.handler->ApplyReplayGain(TStringsAdapter::FromList(c.tags)), c.applied) << c.tags.join(u' ').toStdString();
    EXPECT_NEAR(f.item->GetAmplification(), c.amplification, 1e-3) << c.tags.join(u' ').toStdString();
  }
}

TEST(FileTypeHandler, ThePfmdSidecarSetsItsCuePoints) {
  THandlerFixture f;
  EXPECT_FALSE(f.handler->ReadPFMDFile());  // none there
  // The sidecar's name is the item's whole file name plus the suffix, so song.mp3 has
  // song.mp3.pfmd. Truncating lets each call replace the previous text, and the file is closed
  // when the lambda returns, before the handler reads it. A failed ASSERT leaves just the lambda,
  // not the test.
  auto write = [&](const QByteArray& xml) {
    QFile file(f.item->GetFilename() + QStringLiteral(".pfmd"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
  };
  // The right root element is enough for success; without cue points the item keeps its positions.
  write("<MediaEntry/>");
  EXPECT_TRUE(f.handler->ReadPFMDFile());
  EXPECT_DOUBLE_EQ(f.item->GetCuePosition(ptCueIn), 0);
  // A different root is refused even though a valid cuePoints block lies below it.
  write("<Other><cuePoints><cueIn>1</cueIn></cuePoints></Other>");
  EXPECT_FALSE(f.handler->ReadPFMDFile());
  // The first block holds the main positions, with "12,5" read as 12.5 and the unknown element
  // skipped. The second is a flat list in which values belong to the last name before them: the 9
  // follows INTRO and must not end up as the hook start, while 60, 70 and 72 follow HOOK.
  write("<MediaEntry><cuePoints><cueIn>1.5</cueIn><fullLevel>2</fullLevel><ramp>12,5</ramp><outro>170</outro>"
        "<fadeOut>175</fadeOut><next>176</next><cueOut>180</cueOut><unknown>3</unknown></cuePoints>"
        "<otherCuePoints><name>INTRO</name><cueIn>9</cueIn><name>HOOK</name><cueIn>60</cueIn><fadeOut>70</fadeOut>"
        "<cueOut>72</cueOut></otherCuePoints></MediaEntry>");
  EXPECT_TRUE(f.handler->ReadPFMDFile());
  const std::vector<std::pair<TCuePositionType, double>> expected{
      {ptCueIn, 1.5},     {ptFadeIn, 2},    {ptRamp1, 12.5},  {ptOutro, 170},  {ptFadeOut, 175},
      {ptStartNext, 176}, {ptCueOut, 180},  {ptHookIn, 60},   {ptHookFade, 70}, {ptHookOut, 72}};
  for (const auto& [type, at] : expected)
    EXPECT_DOUBLE_EQ(f.item->GetCuePosition(type), at) << TEnum<TCuePositionType>::ToKey(type).toStdString();
  // XML that breaks off is reported as false, not as an exception.
  write("<MediaEntry><cuePoints>");
  EXPECT_FALSE(f.handler->ReadPFMDFile());
}

// The analyzer the audio engine would register: the level of every column is the number the
// item's title holds; it notes the offsets each item was asked for.
class TTitlePeakAnalyzer : public TDummyPeakAnalyzer {
public:
  using TDummyPeakAnalyzer::TDummyPeakAnalyzer;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTitlePeakAnalyzer>({ClassIDAttribute(QStringLiteral("TitlePeaks"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // GetData reads the title from this item, so Initialize has to run first.
  void Initialize(const Ref<IPlaylistItem>& iItem) override { item_ = iItem; }
  bool GetData(TTimeValue iOffset, double, TSingleArray& oData) override {
    Asked()[item_->GetTitle()].push_back(iOffset);
    std::fill(oData.begin(), oData.end(), item_->GetTitle().toFloat());
    return true;
  }
  // Shared by all instances, because the test does not hold the analyzers made for the single
  // parts. Clear it before each measurement, or offsets from an earlier one remain.
  static std::map<QString, std::vector<TTimeValue>>& Asked() {
    static std::map<QString, std::vector<TTimeValue>> asked;
    return asked;
  }

private:
  Ref<IPlaylistItem> item_;
};

// An aggregate whose parts lie on region 0 at the given offsets, as a container lays them.
class TPartsItem : public TTestCueableItem, public virtual IAggregatedPlaylistItem {
public:
  using TTestCueableItem::TTestCueableItem;
  // Builds a new timeline at each call, so changes to fParts show up at once.
  Ref<IMultiPlaylist> GetMultiPlaylist(const Ref<IPlaylist>&, int& oErrorCount) override {
    oErrorCount = 0;
    Ref<IMultiPlaylist> parts = FactoryOf(GetInstance()).CreateMultiPlaylist();
    for (const auto& [item, offset] : fParts) parts->AddItem(item, offset, false, 0, 0, nullptr);
    return parts;
  }
  Ref<IMultiPlaylist> GetCachedMultiPlaylist() override {
    int errors = 0;
    return GetMultiPlaylist(nullptr, errors);
  }
  // Each part with its offset in seconds from the start of the aggregate.
  std::vector<std::pair<Ref<IPlaylistItem>, TTimeValue>> fParts;
};

TEST(PeakAnalyzer, DummyGivesFullLevelAndTheJoinedAnalyzerTakesTheLouderScaledPart) {
  TAudioFileFixture f;
  TSingleArray five(5, 0.0f);
  auto dummy = CreateObject<TDummyPeakAnalyzer>(f.instance);
  EXPECT_TRUE(dummy->GetData(0, 0.1, five));
  EXPECT_EQ(five, TSingleArray(5, 1.0f));

  // From here on the parts of a joined analyzer report the number in their title.
  f.Factory().RegisterClass(QString::fromLatin1(IPeakAnalyzer::IID), CreateAdapter<TTitlePeakAnalyzer>(), 0);
  auto first = f.NewItem(QStringLiteral("/a.mp3"));
  first->SetTitle(QStringLiteral("0.5"));
  // 6 dB is a factor of about 1.995, which lifts the level 0.5 to 0.998, above the 0.8 of the
  // second item.
  first->SetAmplification(6);
  auto second = f.NewItem(QStringLiteral("/b.mp3"));
  second->SetTitle(QStringLiteral("0.8"));
  auto elsewhere = f.NewItem(QStringLiteral("/c.mp3"));
  elsewhere->SetTitle(QStringLiteral("0.95"));
  Ref<IMultiPlaylist> timeline = f.Factory().CreateMultiPlaylist();
  timeline->AddItem(first, 0, false, 0, 0, nullptr);
  timeline->AddItem(elsewhere, 0, false, 1, 0, nullptr);  // another region: not drawn
  timeline->AddItem(second, 10, false, 0, 0, nullptr);
  TTitlePeakAnalyzer::Asked().clear();
  auto joined = CreateObject<TMultiPeakAnalyzer>(f.instance, timeline, uint8_t(0));
  TSingleArray data(3, 0.0f);
  // Position 12 is 12 s into the first item and, since the second starts at 10, 2 s into that one.
  // The louder scaled level is taken; the two are not added.
  EXPECT_TRUE(joined->GetData(12, 0.1, data));
  EXPECT_NEAR(data[0], std::max(0.5 * std::pow(10.0, 6.0 / 20), 0.8), 1e-5);
  EXPECT_NEAR(data[0], 0.998, 1e-3);
  // The level alone would not show that the item on region 1 was left out, as its 0.95 is below
  // 0.998. The list of asked items does.
  EXPECT_EQ(TTitlePeakAnalyzer::Asked(), (std::map<QString, std::vector<TTimeValue>>{
                                             {QStringLiteral("0.5"), {12}}, {QStringLiteral("0.8"), {2}}}));

  // An aggregated item gets the joined analyzer over its parts; a nested aggregate is joined in
  // turn, its parts' offsets counted from where it lies.
  auto inner = CreateObject<TPartsItem>(f.instance);
  inner->SetDuration(20);
  inner->fParts = {{first, 0}, {second, 10}};
  auto outer = CreateObject<TPartsItem>(f.instance);
  outer->SetDuration(30);
  // The inner aggregate lies at 5, so position 17 outside is 12 inside, which gives the same
  // offsets 12 and 2 as before.
  outer->fParts = {{inner, 5}};
  TTitlePeakAnalyzer::Asked().clear();
  Ref<IPeakAnalyzer> nested = CreatePeakAnalyzer(f.instance, outer);
  ASSERT_NE(std::dynamic_pointer_cast<TMultiPeakAnalyzer>(nested), nullptr);
  EXPECT_TRUE(nested->GetData(17, 0.1, data));
  EXPECT_NEAR(data[0], 0.998, 1e-3);
  EXPECT_EQ(TTitlePeakAnalyzer::Asked(), (std::map<QString, std::vector<TTimeValue>>{
                                             {QStringLiteral("0.5"), {12}}, {QStringLiteral("0.8"), {2}}}));
}

class TInitializedAnalyzer : public TDummyPeakAnalyzer {
public:
  using TDummyPeakAnalyzer::TDummyPeakAnalyzer;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TInitializedAnalyzer>({ClassIDAttribute(QStringLiteral("TestAnalyzer"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // Throws before it stores the item, like an analyzer that cannot open its input.
  void Initialize(const Ref<IPlaylistItem>& iItem) override {
    if (iItem->GetTitle() == QLatin1String("fails")) throw Exception(QStringLiteral("cannot analyse"));
    item = iItem;
  }
  Ref<IPlaylistItem> item;
};

TEST(PeakAnalyzer, CreatePeakAnalyzerNeverFails) {
  TAudioFileFixture f;
  auto file = f.NewItem(QStringLiteral("/a.mp3"));
  // With no analyzer registered the dummy takes its place.
  EXPECT_NE(std::dynamic_pointer_cast<TDummyPeakAnalyzer>(CreatePeakAnalyzer(f.instance, file)), nullptr);
  f.Factory().RegisterClass(QString::fromLatin1(IPeakAnalyzer::IID), CreateAdapter<TInitializedAnalyzer>(), 0);
  auto made = std::dynamic_pointer_cast<TInitializedAnalyzer>(CreatePeakAnalyzer(f.instance, file));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->item, file);
  file->SetTitle(QStringLiteral("fails"));
  // The exception from Initialize must not reach the caller. The cast gives null for any other
  // result too, so this shows just that the failed analyzer is not handed out.
  EXPECT_EQ(std::dynamic_pointer_cast<TInitializedAnalyzer>(CreatePeakAnalyzer(f.instance, file)), nullptr);
  Ref<IPlaylistItem> note = f.Factory().CreateDummyPlaylistItem();
  // A dummy playlist item does not get the registered analyzer either.
  EXPECT_EQ(std::dynamic_pointer_cast<TInitializedAnalyzer>(CreatePeakAnalyzer(f.instance, note)), nullptr);
}

}  // namespace
}  // namespace velora
