// The simple kinds that play: silence, streams and live feeds of a set length and their endless
// kinds. What they check, what they store, and what they ask the device for when they are played
// (the test device records each request and answers with silence).
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "container_test_support.h"
#include "base/clock.h"
#include "framework/message_dispatcher.h"
#include "framework/work_in_flight.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;
using namespace std::chrono_literals;

class TTestInput final : public IRecordDevice {
public:
  explicit TTestInput(QString id) : id_(std::move(id)) {}
  QString GetID() override { return id_; }
  QString GetSummary() override { return id_; }
  QString GetDisplayName() override { return id_; }
  QString GetDeviceClass() override { return {}; }

private:
  QString id_;
};

template <class T>
Ref<T> Make(TKindsFixture& f, const QString& classID) {
  return f.MakeKind<T>(classID);
}

TEST(PlayingItems, ValidationNamesAZeroDurationAndAnEmptyURL) {
  TKindsFixture f;
  struct TRow {
    QString kind;
    double duration;
    QString url;
    QStringList errors;
  };
  const QString zero = QStringLiteral("Duration should be greater than 0 seconds.");
  const QString noURL = QStringLiteral("URL must not be empty.");
  const std::vector<TRow> rows = {
      {"Silence", 0, {}, {zero}},
      {"Silence", -1, {}, {}},  // unknown, not zero
      {"Silence", 0.5, {}, {}},
      {"Stream", 0, {}, {noURL, zero}},
      {"Stream", 30, "http://127.0.0.1:9/live", {}},
      {"InfiniteStream", 0, {}, {noURL}},
      {"LiveFeed", 0, {}, {zero}},
      {"InfiniteLiveFeed", 0, {}, {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.kind).arg(row.duration).toStdString());
    auto item = Make<IPlaylistItem>(f, row.kind);
    ASSERT_NE(item, nullptr);
    item->SetDuration(row.duration);
    if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(item)) stream->SetURL(row.url);
    Ref<IStrings> errors = item->ConsistencyCheck();
    QStringList lines;
    for (int i = 0; i < errors->GetCount(); ++i) lines << errors->GetItem(i);
    EXPECT_EQ(lines, row.errors);
  }
}

TEST(PlayingItems, OwnFieldsReadBackFromBothStoredForms) {
  TKindsFixture f;
  auto stream = Make<TStreamPlaylistItem>(f, QStringLiteral("Stream"));
  stream->SetURL(QStringLiteral("http://127.0.0.1:9/live"));
  stream->SetTimeout(25);
  stream->SetFadeIn(3);
  EXPECT_EQ(stream->GetSummary(), QStringLiteral("http://127.0.0.1:9/live"));
  auto feed = Make<TInfiniteLiveFeedPlaylistItem>(f, QStringLiteral("InfiniteLiveFeed"));
  feed->SetRecordDeviceIndex(4);
  feed->SetDelay(2.5);
  feed->SetFadeIn(2);
  auto page = Make<TCartwallPagePlaylistItem>(f, QStringLiteral("CartwallPage"));
  page->SetFilename(QStringLiteral("/pages/morning.vcp"));
  for (const Ref<IPlaylistItem>& item : std::vector<Ref<IPlaylistItem>>{stream, feed, page}) {
    SCOPED_TRACE(item->GetObjectClassID().toStdString());
    const QString xml = item->GetXML(false);
    auto fromXML = f.Factory().CreatePlaylistItemFromXMLString(xml);
    auto fromTree = f.Factory().CreatePlaylistItemFromPersistentObject(item->Save(0)->AsObject());
    EXPECT_TRUE(fromXML->Equals(item)) << xml.toStdString();
    EXPECT_TRUE(fromTree->Equals(item));
  }
  auto back = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(feed->GetXML(false)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetRecordDeviceIndex(), 4);
  EXPECT_DOUBLE_EQ(back->GetDelay(), 2.5);
  // The URL is in its own filter group.
  EXPECT_FALSE(stream->GetFilteredXML(0x1000000).contains(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(stream->GetFilteredXML(0).contains(QStringLiteral("<URL>http://127.0.0.1:9/live</URL>")));
  EXPECT_TRUE(feed->GetXML(false).contains(QStringLiteral("<RecordDelay>")));
}

TEST(PlayingItems, StreamsOpenWithTheirFadeInAndTimeOut) {
  TKindsFixture f;
  auto stream = Make<TStreamPlaylistItem>(f, QStringLiteral("Stream"));
  stream->SetURL(QStringLiteral("http://127.0.0.1:9/live"));
  stream->SetFadeIn(3);
  stream->SetDuration(90);
  auto source = std::dynamic_pointer_cast<TSlaveAudioSource>(stream->BuildSource(f.Devices()));
  ASSERT_NE(source, nullptr);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 90);
  EXPECT_EQ(source->GetSlaves().size(), 1u);
  EXPECT_EQ(source->GetItem(), std::dynamic_pointer_cast<IPlaylistItem>(stream));

  auto endless = Make<TInfiniteStreamPlaylistItem>(f, QStringLiteral("InfiniteStream"));
  endless->SetURL(QStringLiteral("http://127.0.0.1:9/other"));
  endless->SetTimeout(4);
  Ref<IAudioSource> own = endless->BuildSource(f.Devices());
  EXPECT_EQ(std::dynamic_pointer_cast<TSlaveAudioSource>(own), nullptr);  // the stream itself
  EXPECT_EQ(f.device->Requests(), (QStringList{"stream http://127.0.0.1:9/live delay 0 fade-in 3 timeout 10",
                                               "stream http://127.0.0.1:9/other delay 0 fade-in 0 timeout 4"}));
}

// What the item gives a placeholder is text inside the address; the template stays as written.
TEST(PlayingItems, ExpandedStreamURLsPercentEncodeTheValues) {
  TKindsFixture f;
  f.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("a b/../x?y=1&z#"));
  for (const QString& kind : {QStringLiteral("Stream"), QStringLiteral("InfiniteStream")}) {
    auto stream = Make<IStreamPlaylistItem>(f, kind);
    stream->SetURL(QStringLiteral("http://127.0.0.1:9/show/%R{Show}.mp3?q=1"));
    stream->SetDuration(10);
    stream->SetOptions({pioExpandVariables});
    stream->BuildSource(f.Devices());
    EXPECT_EQ(stream->GetURL(), QStringLiteral("http://127.0.0.1:9/show/%R{Show}.mp3?q=1"));
  }
  const QString expected =
      QStringLiteral("stream http://127.0.0.1:9/show/a%20b%2F..%2Fx%3Fy%3D1%26z%23.mp3?q=1 delay 0 fade-in 0 timeout 10");
  EXPECT_EQ(f.device->Requests().join(u'|').toStdString(), QStringList({expected, expected}).join(u'|').toStdString());
}

TEST(PlayingItems, LiveFeedsOpenTheirNumberedInput) {
  TKindsFixture f;
  Ref<IAudioDeviceConfig> config = f.instance->GetDeviceConfig();
  for (int index : {0, 3}) {
    const QString input = QStringLiteral("In%1").arg(index);
    f.instance->GetRecordDevices()->Add(std::make_shared<TTestInput>(input));
    const QString node = QStringLiteral("LiveFeed_Input%1").arg(index);
    config->AddNode(adtRecording, 0, node, QString(), node, QString(), false, false);
    config->SetSingleAssignment(adtRecording, node, input);
  }
  config->UpdateDevices();

  auto feed = Make<TFiniteLiveFeedPlaylistItem>(f, QStringLiteral("LiveFeed"));
  feed->SetRecordDeviceIndex(3);
  feed->SetDelay(2.5);
  feed->SetFadeIn(3);
  feed->SetDuration(60);
  auto source = std::dynamic_pointer_cast<TSlaveAudioSource>(feed->BuildSource(f.Devices()));
  ASSERT_NE(source, nullptr);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 60);

  auto endless = Make<TInfiniteLiveFeedPlaylistItem>(f, QStringLiteral("InfiniteLiveFeed"));
  endless->SetRecordDeviceIndex(0);
  EXPECT_EQ(std::dynamic_pointer_cast<TSlaveAudioSource>(endless->BuildSource(f.Devices())), nullptr);
  EXPECT_EQ(f.device->Requests(),
            (QStringList{"input In3 delay 2.5 fade-in 3 timeout 10", "input In0 delay 0 fade-in 0 timeout 10"}));
}

TEST(PlayingItems, SilencePlaysASilentImageOfItsDuration) {
  TKindsFixture f;
  auto silence = f.Factory().CreateSilencePlaylistItem();
  silence->SetDuration(2.5);
  Ref<IAudioSource> source = silence->BuildSource(f.Devices());
  EXPECT_EQ(f.device->Opened(), QStringList{QStringLiteral("data")});
  EXPECT_NEAR(source->GetDuration(), 2.5, 1e-4);
  auto breakItem = f.Factory().CreateBreakPlaylistItem();
  EXPECT_THROW(breakItem->BuildSource(f.Devices()), Exception);
  EXPECT_THROW(silence->BuildSource({}), Exception);
}

// The fade requests travel as delayed messages on the virtual clock: only the newest ends the
// fade; the older one, arriving when the source has stopped, is ignored.
class InfiniteSilenceTest : public ::testing::Test {
protected:
  ~InfiniteSilenceTest() override {
    source.reset();
    f->instance->GetMessageDispatcher()->DeleteQueue(handle);
    f.reset();
    scoped.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clock.WaiterCount() > 0 && std::chrono::steady_clock::now() < end) {
      clock.Advance(1ms);
      std::this_thread::sleep_for(1ms);
    }
  }
  // The delay thread reads the clock when it goes back to waiting, both after taking in a new due
  // time and after handing a due message over: the time may move on only once it waits again, or
  // it would count its next wait from the moved time and sleep past what the test expects.
  void Advance(std::chrono::milliseconds d) {
    ASSERT_TRUE(PumpUntil([&] { return WorkInFlight() == 0 && clock.DueAwakeCount() == 0; }));
    clock.Advance(d);
  }
  QStringList Announced() {
    QStringList names = recorder.Names();
    names.removeIf([](const QString& n) { return !n.startsWith(QStringLiteral("AUDIOSOURCE_")); });
    return names;
  }

  // Never freed: a thread the process shares (the dispatcher's) woken by the last steps may be
  // about to wait on this clock again when the count above reads zero, so the clock outlives it.
  VirtualClock& clock = *new VirtualClock;
  std::optional<ScopedClock> scoped{std::in_place, clock};
  std::optional<TKindsFixture> f{std::in_place};
  TMessageRecorder recorder;
  TMessageHandle handle = 0;
  Ref<IAudioSource> source;
};

TEST_F(InfiniteSilenceTest, OnlyTheLastFadeRequestEndsTheFade) {
  handle = f->instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  auto item = Make<TInfiniteSilencePlaylistItem>(*f, QStringLiteral("InfiniteSilence"));
  source = item->BuildSource(f->Devices());
  ASSERT_NE(std::dynamic_pointer_cast<TInfiniteSilenceAudioSource>(source), nullptr);
  source->AddObserver(handle);
  source->Start();
  source->FadeOut(5);
  source->FadeOut(1);
  // Due with the 5 s request and posted after it: once it is announced, the old request has been
  // handled too.
  f->instance->GetMessageDispatcher()->PostMessageDelayed(source->GetMessageHandle(), 5000,
                                                          NewMessage(0, MSG_BASS_MARKERSYNC, {int(ptRamp1)}));
  Advance(1000ms);
  ASSERT_TRUE(PumpUntil([&] { return Announced().size() >= 1; }));
  EXPECT_FALSE(source->GetIsPlaying());
  Advance(4000ms);
  ASSERT_TRUE(PumpUntil([&] { return Announced().size() >= 2; }));
  EXPECT_EQ(Announced(), (QStringList{QStringLiteral("AUDIOSOURCE_ENDOFFADE"),
                                      QStringLiteral("AUDIOSOURCE_MARKER:%1").arg(int(ptRamp1))}));
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

using namespace velora::test;

// A page file becomes a reference to the page, titled by the page's caption when it has one.
TEST(PlayingItems, ACartWallPageFileBecomesAPageItemTitledByItsCaption) {
  TKindsFixture f;
  struct TRow {
    QString name, content, title;
  };
  const std::vector<TRow> rows = {
      {"Morning.vcp", "<CartwallPage><Caption>Morning jingles</Caption></CartwallPage>", "Morning jingles"},
      {"Plain.VCP", "<CartwallPage/>", "Plain"},
      {"Broken.vcp", "<CartwallPage><Caption>", "Broken"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    QFile file(f.Path(row.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(row.content.toUtf8());
    file.close();
    auto item = std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(
        f.Factory().CreatePlaylistItemFromFile(f.Path(row.name), kAllFileImportTasks, nullptr));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetTitle(), row.title);
    EXPECT_EQ(item->GetFilename(), f.Path(row.name));
    EXPECT_EQ(item->GetItemType(), pitCartwallPage);
  }
}

}  // namespace
}  // namespace velora
