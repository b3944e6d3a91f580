/*
 * Builds multi playlists, lists whose entries each carry an offset, a region and a level, and
 * checks where items land on the timeline, what is refused, what is stored and what a CUE sheet
 * says about them. A recycle bin's trimming is checked on the same kind of instance. Most tests
 * make a fixture that owns a fresh instance in a temporary folder, fill lists through its helpers
 * and compare flattened rows of title, offset, region and level. The fixture has to outlive the
 * lists a test makes, because its destructor finalizes the instance. The CUE sheet tests also run
 * external command line readers, which must be installed.
 */
#include "model/multi_playlist.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "model/recycle_bin.h"
#include "application/ini_configuration.h"
#include "model/simple_items.h"

using namespace velora;
using namespace velora::test;

namespace {

// An aggregate made of parts laid out one after the other, standing in for the containers.
class TTestAggregateItem : public TTestCueableItem, public virtual IAggregatedPlaylistItem {
public:
  using TTestCueableItem::TTestCueableItem;
  // Builds new lists on each call from the current parts, starting at offset 0. Region 9 and level
  // 7 are values no test expects, so an expansion that failed to replace them with the outer
  // entry's would show in the rows.
  Ref<IMultiPlaylist> GetMultiPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override {
    oErrorCount = 0;
    auto parts = CreateObject<TMultiPlaylist>(GetInstance());
    auto list = CreateObject<TPlaylist>(GetInstance());
    for (const auto& part : fParts) list->Add(part);
    parts->AddPlaylist(list, 0, false, 9, 7, 0, iBlacklist);
    return parts;
  }
  Ref<IMultiPlaylist> GetCachedMultiPlaylist() override {
    int errors = 0;
    return GetMultiPlaylist(nullptr, errors);
  }
  std::vector<Ref<IPlaylistItem>> fParts;
};

// Registers the cueable test item as a playlist item kind under a class ID of its own, so that a
// list read back from XML can create such items again.
class TCueableKindModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TCueableKindModule>({ClassIDAttribute("TestCueableKind")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls =
        TModuleClass::Declare<TCueableKindModule>({ProvidesClassAttribute<TTestCueableItem>(IID_IPlaylistItem, 0)});
    return cls;
  }
};

// An instance whose stored lists may hold the cueable test kind.
class TMultiFixture {
public:
  // The class list is static because the instance is handed its address, not a copy; a local list
  // would be gone once the constructor returns.
  TMultiFixture() {
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCueableKindModule::ModuleClass()};
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  ~TMultiFixture() { instance->Finalize(); }
  IFactory& Factory() { return *instance->GetFactory(); }

  // Declared before the instance, so it is destroyed after it: the folder is removed only when the
  // fixture has let go of the instance that was given its path.
  QTemporaryDir root;
  Ref<TInstanceData> instance;

  // The duration is that of the whole item, cue-in included: 62 s with a cue-in of 2 s plays for
  // 60 s.
  Ref<IPlaylistItem> Item(const QString& title, TTimeValue duration, TTimeValue cueIn = 0, TTimeValue padding = 0) {
    auto item = CreateObject<TTestCueableItem>(instance);
    Fill(item, title, duration, cueIn, padding);
    return item;
  }
  // Static and separate from Item so that aggregates, which the tests create themselves, get the
  // same fields set.
  static void Fill(const Ref<IPlaylistItem>& item, const QString& title, TTimeValue duration, TTimeValue cueIn,
                   TTimeValue padding) {
    item->SetTitle(title);
    item->SetDuration(duration);
    item->SetCuePosition(ptCueIn, cueIn);
    item->SetPadding(padding);
    item->SetItemType(pitMusic);
  }
  Ref<IMultiPlaylist> Multi() { return Factory().CreateMultiPlaylist(); }
  static Ref<IPlaylist> ListOf(const Ref<IInstanceData>& instance, const std::vector<Ref<IPlaylistItem>>& items) {
    auto list = CreateObject<TPlaylist>(instance);
    for (const auto& item : items) list->Add(item);
    return list;
  }
};

// One entry of a multi playlist reduced to what the tests compare, so that a whole list can be
// checked against a table in one step.
struct TEntry {
  QString title;
  double offset;
  int region;
  int level;
  bool operator==(const TEntry& o) const {
    // Offsets come out of sums of floating point seconds, so they are compared with a tolerance;
    // region and level must match exactly.
    return title == o.title && std::abs(offset - o.offset) < 1e-9 && region == o.region && level == o.level;
  }
};

// Lets a failed comparison print its rows in readable form, such as "A@8 r3 l1"; GoogleTest finds
// it because it shares the namespace of TEntry.
std::ostream& operator<<(std::ostream& out, const TEntry& e) {
  return out << e.title.toStdString() << "@" << e.offset << " r" << e.region << " l" << e.level;
}

// Rows keep the list's order, which need not be the order in time: an item at 76 s may stand
// before one at 71 s.
std::vector<TEntry> Entries(const Ref<IMultiPlaylist>& multi) {
  std::vector<TEntry> entries;
  for (int i = 0; i < multi->GetCount(); ++i) {
    auto metadata = multi->GetMultiMetadata(i);
    entries.push_back({multi->GetItem(i)->GetTitle(), metadata->GetOffset(), metadata->GetRegion(), metadata->GetLevel()});
  }
  return entries;
}

TEST(MultiPlaylist, TheFactoryMakesOneWithItsOwnEntryRecords) {
  TMultiFixture f;
  Ref<IMultiPlaylist> multi = f.Multi();
  ASSERT_TRUE(multi);
  EXPECT_EQ(multi->GetGUID(), QStringLiteral("{9549AE1E-DEE2-4AB8-AAED-73025EE462D6}"));
  // The empty list must be a multi playlist again; a plain playlist offers no offset, region or
  // level for its entries.
  EXPECT_TRUE(std::dynamic_pointer_cast<IMultiPlaylist>(multi->CreateEmpty()));
  multi->AddItem(f.Item("A", 10), 3, false, 2, 0, nullptr);
  EXPECT_TRUE(multi->GetMultiMetadata(0));
}

TEST(MultiPlaylist, APlaylistIsLaidOutOneItemAfterTheOtherWithPaddedItemsOnTop) {
  TMultiFixture f;
  // A: cue-in 2 s, 60 s effective; P: padded by 5 s; B: 30 s.
  Ref<IPlaylistItem> a = f.Item("A", 62, 2);
  Ref<IPlaylistItem> padded = f.Item("P", 20, 0, 5);
  Ref<IPlaylistItem> b = f.Item("B", 30);
  Ref<IPlaylist> list = f.ListOf(f.instance, {a, padded, b});
  list->Add(CreateObject<TErrorPlaylistItem>(f.instance));  // error items are left out

  Ref<IMultiPlaylist> multi = f.Multi();
  multi->AddPlaylist(list, 10, false, 3, 1, 1, nullptr);
  // A is put at 8 so that its cue-in falls on the requested 10. Its 60 s end at 70, and the gap of
  // 1 s puts the next item at 71. P is shifted by its padding to 71 + 5 = 76 and doesn't move the
  // timeline on, so B gets 71 itself.
  const std::vector<TEntry> expected = {{"A", 8, 3, 1}, {"P", 76, 3, 1}, {"B", 71, 3, 1}};
  EXPECT_EQ(Entries(multi), expected);
  // The timeline ends with B: 71 + 30.
  EXPECT_DOUBLE_EQ(multi->GetEffectiveDuration(), 101);
  // Three entries share one region, and the set names it once.
  EXPECT_EQ(multi->GetRegions(), ByteSet({3}));

  // A blacklisted item is left out and takes no room.
  Ref<IMultiPlaylist> without = f.Multi();
  without->AddPlaylist(list, 10, false, 0, 0, 1, f.ListOf(f.instance, {a}));
  // With A left out neither its 60 s nor the gap after it remains: B starts at 10 itself and P at
  // 10 + 5 = 15.
  const std::vector<TEntry> rest = {{"P", 15, 0, 0}, {"B", 10, 0, 0}};
  EXPECT_EQ(Entries(without), rest);
}

TEST(MultiPlaylist, AnotherMultiPlaylistKeepsItsOffsetsButTakesTheGivenRegionAndLevel) {
  TMultiFixture f;
  Ref<IMultiPlaylist> inner = f.Multi();
  inner->AddItem(f.Item("X", 10), 4, false, 1, 0, nullptr);
  inner->AddItem(f.Item("Y", 10), 12.5, false, 2, 0, nullptr);
  Ref<IMultiPlaylist> outer = f.Multi();
  // The inner offsets are added to 100, giving 104 and 112.5, while the inner regions 1 and 2 both
  // become 5 and the inner level 0 becomes 2.
  outer->AddMultiPlaylist(inner, 100, false, 5, 2, nullptr);
  const std::vector<TEntry> expected = {{"X", 104, 5, 2}, {"Y", 112.5, 5, 2}};
  EXPECT_EQ(Entries(outer), expected);
}

TEST(MultiPlaylist, ExpandedAggregatesBringTheirPartsOneLevelDeeperOnTheOuterRegion) {
  TMultiFixture f;
  auto inner = CreateObject<TTestAggregateItem>(f.instance);
  TMultiFixture::Fill(inner, "inner", 20, 0, 0);
  inner->fParts = {f.Item("i1", 5), f.Item("i2", 5)};
  auto outer = CreateObject<TTestAggregateItem>(f.instance);
  TMultiFixture::Fill(outer, "outer", 40, 0, 0);
  // The inner aggregate is the second part of the outer one, so expanding has to go on through the
  // parts and not stop after one level.
  outer->fParts = {f.Item("o1", 10), inner};

  Ref<IMultiPlaylist> multi = f.Multi();
  multi->AddItem(outer, 50, true, 4, 0, nullptr);
  // The outer aggregate's parts start at its offset 50. o1 takes 10 s, so the inner aggregate
  // would start at 60; its own parts replace it there, i1 at 60 and i2 at 60 + 5 = 65. Neither
  // aggregate keeps an entry, and each step down adds one to the level.
  const std::vector<TEntry> expected = {{"o1", 50, 4, 1}, {"i1", 60, 4, 2}, {"i2", 65, 4, 2}};
  EXPECT_EQ(Entries(multi), expected);

  // Unexpanded, the aggregate is one entry.
  Ref<IMultiPlaylist> whole = f.Multi();
  whole->AddItem(outer, 50, false, 4, 0, nullptr);
  const std::vector<TEntry> one = {{"outer", 50, 4, 0}};
  EXPECT_EQ(Entries(whole), one);
}

TEST(MultiPlaylist, ItemsThatCannotBeCuedAreRefusedByEveryWayOfAdding) {
  TMultiFixture f;
  Ref<IPlaylistItem> dummy = f.Factory().CreateDummyPlaylistItem();
  dummy->SetTitle(QStringLiteral("Gap"));
  const QString message = QStringLiteral("Item '%1' is not cueable.").arg(dummy->GetSummary());
  // Expects this exact message in an EMessage. An exception of another type isn't caught here and
  // fails the test by leaving its body.
  auto expectRefused = [&](const std::function<void()>& add) {
    try {
      add();
      ADD_FAILURE() << "no error";
    } catch (const EMessage& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  // AddItem refuses it up front instead of leaving a list whose every recalculation fails.
  Ref<IMultiPlaylist> multi = f.Multi();
  expectRefused([&] { multi->AddItem(dummy, 0, false, 0, 0, nullptr); });
  // The refusal comes before anything is stored, so the list is still empty.
  EXPECT_EQ(multi->GetCount(), 0);
  // AddPlaylist keeps what it added before the refused item.
  expectRefused([&] { multi->AddPlaylist(f.ListOf(f.instance, {f.Item("A", 10), dummy}), 0, false, 0, 0, 0, nullptr); });
  // Only A got in. The additions made before the error aren't rolled back, so a caller that
  // catches it holds a partly filled list.
  EXPECT_EQ(multi->GetCount(), 1);
  // A blacklisted item is not looked at.
  multi->AddItem(dummy, 0, false, 0, 0, f.ListOf(f.instance, {dummy}));
  // The blacklist is asked before the check for cueability; the other way round this call would
  // have thrown as the first one did.
  EXPECT_EQ(multi->GetCount(), 1);
}

TEST(MultiPlaylist, EntriesStoreLevelRegionExpandedAndOffsetAfterTheItemsFields) {
  TMultiFixture f;
  Ref<IMultiPlaylist> multi = f.Multi();
  multi->AddItem(f.Item("A", 10), 12.25, false, 7, 2, nullptr);
  // AddItem was told not to expand, so the flag is set by hand to give the round trip a true value
  // to bring back.
  multi->GetMultiMetadata(0)->SetExpanded(true);
  auto root = ParseElement(multi->GetXML(false));
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("MultiPlaylist"));
  auto entry = root->GetChildNodes()->GetItem(0);
  const QStringList names = ChildNames(entry);
  ASSERT_GE(names.size(), 4);
  // The entry's own four fields follow whatever the item writes, so they are looked up from the
  // end and the number of item fields doesn't matter.
  EXPECT_EQ(names.mid(names.size() - 4), (QStringList{"Level", "Region", "Expanded", "Offset"}));
  EXPECT_FALSE(entry->HasAttribute(QStringLiteral("Offset")));

  // The offset belongs to filter group 0x80.
  auto filtered = ParseElement(multi->SaveAsXML(CreateXMLDoc(), FILTER_MULTI_OFFSET)->GetXML(false));
  EXPECT_FALSE(ChildNames(filtered->GetChildNodes()->GetItem(0)).contains(QStringLiteral("Offset")));

  // Loading is called on the concrete class, hence the cast of what the factory returned.
  auto back = std::dynamic_pointer_cast<TMultiPlaylist>(f.Multi());
  back->LoadFromXML(root);
  ASSERT_EQ(back->GetCount(), 1);
  auto metadata = back->GetMultiMetadata(0);
  EXPECT_DOUBLE_EQ(metadata->GetOffset(), 12.25);
  EXPECT_EQ(metadata->GetRegion(), 7);
  EXPECT_EQ(metadata->GetLevel(), 2);
  EXPECT_TRUE(metadata->GetExpanded());
}

TEST(MultiPlaylist, ARegionAbove255FailsTheRegionsAndTheSheet) {
  TMultiFixture f;
  Ref<IMultiPlaylist> multi = f.Multi();
  multi->AddItem(f.Item("A", 10), 0, false, 0, 0, nullptr);
  // The setter takes the value without complaint. The error comes later, when the region has to go
  // into a byte set, which ends at 255.
  multi->GetMultiMetadata(0)->SetRegion(256);
  EXPECT_THROW(multi->GetRegions(), ERangeError);
  EXPECT_THROW(multi->CreateCueSheet(QStringLiteral("x.wav"), 0, FullByteSet(), TPlaylistItemTypes{pitMusic}),
               ERangeError);
}

// --- CUE sheets -----------------------------------------------------------------------------

TEST(CueSheet, IndexesCountMinutesPastAnHourAndFramesOf75) {
  struct TCase {
    double seconds;
    const char* index;
  };
  // 3725.5 s are 62 minutes, 5 s and 0.5 * 75 = 37.5 frames, cut to 37. 59.999 s give 74.925
  // frames and stay at 74 instead of rounding up to the next second. 61.04 s are 3 frames, though
  // the binary fraction may fall a hair short of 3, so a bare cut could yield 2. Negative times
  // count as 0.
  const std::vector<TCase> cases = {
      {3725.5, "62:05:37"}, {0, "00:00:00"}, {-3, "00:00:00"}, {59.999, "00:59:74"}, {61.04, "01:01:03"}};
  for (const TCase& c : cases) EXPECT_EQ(CueSheetIndex(c.seconds), QLatin1String(c.index)) << c.seconds;
}

TEST(CueSheet, NamesTheFileAndListsTheChosenEntriesAsTracks) {
  TMultiFixture f;
  Ref<IMultiPlaylist> multi = f.Multi();
  Ref<IPlaylistItem> early = f.Item("Early", 10, 1);
  early->SetArtist(QStringLiteral("Band"));
  multi->AddItem(early, 0, false, 1, 0, nullptr);  // starts (cue-in) at 1 s, before the 2 s minimum
  Ref<IPlaylistItem> late = f.Item("Late", 10);
  multi->AddItem(late, 3727.5, false, 1, 0, nullptr);
  Ref<IPlaylistItem> jingle = f.Item("Jingle", 10);
  jingle->SetItemType(pitJingle);
  multi->AddItem(jingle, 20, false, 1, 0, nullptr);                     // another type
  multi->AddItem(f.Item("Other region", 10), 30, false, 2, 0, nullptr);  // another region

  // The minimum of 2 s becomes the sheet's zero. Early would be at 1 - 2 = -1 and is held at
  // 00:00:00; Late is at 3727.5 - 2 = 3725.5, which reads 62:05:37. The FILE line has only the
  // name, even though this path uses backslashes.
  Ref<IStrings> sheet = multi->CreateCueSheet(QStringLiteral("D:\\out\\mix.wav"), 2, ByteSet({1}),
                                              TPlaylistItemTypes{pitMusic});
  const QStringList expected = {
      "FILE \"mix.wav\" WAVE",  "  TRACK 01 AUDIO", "    TITLE \"Early\"", "    PERFORMER \"Band\"",
      "    INDEX 01 00:00:00",  "  TRACK 02 AUDIO", "    TITLE \"Late\"",  "    PERFORMER \"\"",
      "    INDEX 01 62:05:37"};
  // Splitting accepts either line ending, and skipping empty parts drops the empty piece after a
  // final line break.
  EXPECT_EQ(sheet->GetText().split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts), expected);
  // The file type follows the extension. Only the first line is read, so this says nothing about
  // which entries an empty set of types selects.
  EXPECT_EQ(multi->CreateCueSheet(QStringLiteral("/srv/out/show.mp3"), 0, ByteSet({1}), {})->GetItem(0),
            QStringLiteral("FILE \"show.mp3\" MP3"));
}

// Runs a command line tool and returns its standard output. Problems are recorded as test failures
// without stopping, since the fatal assertions can't be used in a function that returns a value.
QString RunTool(const QString& tool, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (path.isEmpty()) {
    ADD_FAILURE() << tool.toStdString() << " missing (cuetools)";
    return {};
  }
  QProcess process;
  process.start(path, args);
  if (!process.waitForFinished(60000)) ADD_FAILURE() << tool.toStdString() << " did not finish";
  const QString errors = QString::fromUtf8(process.readAllStandardError());
  EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
  // Anything on the error stream counts as a failure, even with exit code 0, so a mere warning
  // about the sheet is noticed too.
  EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(CueSheet, OutsideReadersAndTheCueDataReaderSeeEveryTrackAtWholeFrames) {
  TMultiFixture f;
  Ref<IMultiPlaylist> multi = f.Multi();
  // Double quotes in titles and performers would end the quoted field early.
  Ref<IPlaylistItem> first = f.Item("Say \"hello\"", 30);
  first->SetArtist(QStringLiteral("The \"Quotes\""));
  multi->AddItem(first, 0, false, 0, 0, nullptr);
  multi->AddItem(f.Item("Second", 30), 61.04, false, 0, 0, nullptr);  // 61 s and 3 frames (+0.0 s)
  multi->AddItem(f.Item("Third", 30), 3725.5, false, 0, 0, nullptr);  // 37.5 frames: cut to 37

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("mix.cue"));
  multi->CreateCueSheet(QStringLiteral("mix.wav"), 0, FullByteSet(), TPlaylistItemTypes{pitMusic})->SaveToFile(path);

  // The tool prints the points between tracks, so three tracks give two lines; the first track's
  // start isn't among them.
  EXPECT_EQ(RunTool(QStringLiteral("cuebreakpoints"), {path}), QStringLiteral("1:01.03\n62:05.37\n"));
  // The empty disc template keeps disc data out of the output. The doubled backslash hands the
  // tool a literal \n, which it turns into the line break after each track.
  EXPECT_EQ(RunTool(QStringLiteral("cueprint"), {QStringLiteral("-d"), QString(), QStringLiteral("-t"),
                                                 QStringLiteral("%p|%t\\n"), path}),
            QStringLiteral("The 'Quotes'|Say 'hello'\n|Second\n|Third\n"));

  auto cueData = CreateObject<TCueData>(f.instance);
  cueData->LoadFromCueSheet(path);
  ASSERT_EQ(cueData->GetCount(), 3);
  // The starts read back are whole frames: the third is 3725 + 37 / 75, about 3725.493, and no
  // longer the 3725.5 that was put in.
  const std::vector<double> starts = {0, 61 + 3 / 75.0, 3725 + 37 / 75.0};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(cueData->GetItem(i)->GetPosition(), starts[size_t(i)], 1e-9) << i;
  EXPECT_EQ(std::dynamic_pointer_cast<TTrackCueDataItem>(cueData->GetItem(0))->GetTitle(), QStringLiteral("Say 'hello'"));
}

// --- the recycle bin --------------------------------------------------------------------------

TEST(RecycleBin, TheInstanceOffersOneSizedByTheConfiguration) {
  TItemInstance f;
  Ref<IRecycleBinPlaylist> bin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(f.instance->GetRecycleBin());
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->GetMaxSize(), 100);
  f.instance->GetConfig()->WriteInteger(ccMain, QStringLiteral("Options"), QStringLiteral("RecycleBinSize"), 3);
  // The size is read from the configuration when a bin is made, so a new one is created to see the
  // changed value.
  EXPECT_EQ(CreateObject<TRecycleBinPlaylist>(f.instance)->GetMaxSize(), 3);
  f.instance->Finalize();
  // The instance gives up its bin on Finalize, even though this test still holds a reference to
  // it.
  EXPECT_FALSE(f.instance->GetRecycleBin());
}

QStringList MultiTitles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

TEST(RecycleBin, KeepsTheTopEntriesUpToItsSizeAndEverythingAtSizeZero) {
  TMultiFixture f;
  struct TCase {
    int size;
    QStringList kept;
  };
  // Five entries arrive in a bin of three: the two new ones at the top push old2 and old3 off the
  // end. Zero and negative sizes both mean no limit.
  const std::vector<TCase> cases = {{3, {"new1", "new2", "old1"}}, {0, {"new1", "new2", "old1", "old2", "old3"}},
                                    {-1, {"new1", "new2", "old1", "old2", "old3"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.size);
    auto bin = CreateObject<TRecycleBinPlaylist>(f.instance);
    bin->SetMaxSize(c.size);
    for (const char* title : {"old1", "old2", "old3"}) bin->Add(f.Item(title, 10));
    // The playback control inserts what it removed at the top, with the entries' records.
    auto removed = f.ListOf(f.instance, {f.Item("new1", 10), f.Item("new2", 10)});
    // A state other than the one a new entry starts with shows whether the record travelled with
    // its item into the bin.
    removed->GetMetadata(0)->SetState(pisPlayed);
    bin->InsertList(0, removed, true);
    EXPECT_EQ(MultiTitles(bin), c.kept);
    EXPECT_EQ(bin->GetMetadata(0)->GetState(), pisPlayed);
  }
  // Shrinking drops the surplus at once.
  auto bin = CreateObject<TRecycleBinPlaylist>(f.instance);
  // Size 0 lets all three in first, so that the later change to 1 has a surplus to drop from the
  // end.
  bin->SetMaxSize(0);
  for (const char* title : {"a", "b", "c"}) bin->Add(f.Item(title, 10));
  bin->SetMaxSize(1);
  EXPECT_EQ(MultiTitles(bin), QStringList{"a"});
}

}  // namespace
