#include "model/logging_items.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application/ini_configuration.h"
#include "model/playout_instance.h"
#include "item_test_support.h"
#include "model/simple_items.h"

using namespace velora;
using namespace velora::test;

namespace {

// The logging reads an item's state and its calculated start from the playlist that holds it. A
// playout's own playback control works both out itself, from its players and the clock; these
// tests choose them, so the playlists here are plain playlists answering as playback controls, and
// the instance lists them as a playout instance would. Nothing else of the playout is asked.
class TLoggingPlaylist final : public TPlaylist, public virtual IPlaybackControl {
public:
  using TPlaylist::TPlaylist;
  bool IsPlaying() override { return false; }
  int GetNextIndex() override { return GetHistoryCount(); }
  bool GetAutomation() override { return false; }
  void SetAutomation(bool) override {}
  void AutomationPlay() override {}
  void AutomationStop() override {}
  void AutomationNext() override {}

protected:
  void CalculateTimes(TDateTime) override {}
};

class TLoggingInstance final : public TInstanceData, public virtual IPlayoutInstance {
public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  int GetPlaybackControlCount() override { return int(controls.size()); }
  Ref<IPlaybackControl> GetPlaybackControl(int iIndex) override { return controls.at(size_t(iIndex)); }
  Ref<IEventList> GetEventList() override { return nullptr; }
  void SaveEventList() override {}
  // Filled before the test reads anything; emptied before the instance goes (they hold it).
  std::vector<Ref<TLoggingPlaylist>> controls;
};

class TLoggingFixture {
public:
  TLoggingFixture() {
    instance = TInstanceData::Create<TLoggingInstance>(root.path(), kAllInstanceConfigParts, {}, {},
                                                       &CoreModuleClasses());
    for (int i = 0; i < 2; ++i) Playout().controls.push_back(CreateObject<TLoggingPlaylist>(instance));
  }
  ~TLoggingFixture() { Playout().controls.clear(); }
  TLoggingInstance& Playout() { return dynamic_cast<TLoggingInstance&>(*instance); }
  // Appends an item of that type and title to control `index` with that state, calculated start
  // and overflow flag.
  Ref<IPlaylistItem> Append(int index, const char* title, TPlaylistItemType type, TPlaylistItemState state,
                            TDateTime start = -1, bool overflow = false) {
    Ref<IPlaylistItem> item = instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    item->SetItemType(type);
    auto control = Playout().controls.at(size_t(index));
    auto metadata = control->GetMetadata(control->Add(item));
    metadata->SetState(state);
    metadata->SetStartTime(sttCalculated, start);
    if (overflow) metadata->SetStatusFlags(TPlaylistItemStatusFlags{pisfOverflow});
    return item;
  }
  void SetLimit(int limit) {
    instance->GetConfig()->WriteInteger(ccMain, QStringLiteral("Options"), QStringLiteral("NextLoggingLimit"), limit);
  }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

TEST(LoggingItems, TheLoggedItemIsFollowedByTheUpcomingItemsOfItsPlaylist) {
  TLoggingFixture f;
  const TPlaylistItemTypes music{pitMusic};
  f.Append(0, "elsewhere", pitMusic, pisNormal, 0.5);
  f.Append(1, "history", pitMusic, pisPlayed, 0.1);
  Ref<IPlaylistItem> logged = f.Append(1, "logged", pitMusic, pisPlaying, 0.2);
  f.Append(1, "A", pitMusic, pisNormal, 0.3);
  f.Append(1, "jingle", pitJingle, pisNormal, 0.31);
  f.Append(1, "overflowing", pitMusic, pisNormal, 0.32, true);
  f.Append(1, "skipped", pitMusic, pisSkipped, 0.33);
  f.Append(1, "B", pitMusic, pisNormal, 0.4);

  Ref<IPlaylist> items = GetLoggingItems(f.instance, logged, music);
  EXPECT_EQ(Titles(items), (QStringList{"logged", "A", "B"}));
  EXPECT_DOUBLE_EQ(items->GetMetadata(1)->GetStartTime(sttExpected), 0.3);
  EXPECT_DOUBLE_EQ(items->GetMetadata(2)->GetStartTime(sttExpected), 0.4);

  // The log expander takes them as they are: "%+S" is when the next item is expected.
  const std::vector<TLoggingItem> entries = LoggingItemsOf(items);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Item, std::dynamic_pointer_cast<IInterface>(items->GetItem(1)));
  EXPECT_EQ(ExpandLogPlaceholders(QStringLiteral("%S{hh:nn} > %+S{hh:nn} > %++S{hh:nn}"), f.instance, entries, 0,
                                  0.25, {}),
            QStringLiteral("06:00 > 07:12 > 09:36"));

  // An item no control holds is followed by the first control's items.
  Ref<IPlaylistItem> loose = f.instance->GetFactory()->CreateDummyPlaylistItem();
  loose->SetTitle(QStringLiteral("loose"));
  EXPECT_EQ(Titles(GetLoggingItems(f.instance, loose, music)), (QStringList{"loose", "elsewhere"}));

  f.SetLimit(1);
  EXPECT_EQ(Titles(GetLoggingItems(f.instance, logged, music)), (QStringList{"logged", "A"}));
  f.SetLimit(0);
  EXPECT_EQ(Titles(GetLoggingItems(f.instance, logged, music)), QStringList{"logged"});
}

TEST(LoggingItems, OutsideAPlayoutInstanceTheItemStandsAlone) {
  TItemInstance f;
  Ref<IPlaylistItem> item = f.Factory().CreateDummyPlaylistItem();
  EXPECT_EQ(GetLoggingItems(f.instance, item, TPlaylistItemTypes{pitUnknown, pitMusic})->GetCount(), 1);
}

}  // namespace
