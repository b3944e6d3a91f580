// The helpers on one item: display names, ramp countdowns, the hook version, the standard
// attributes and the action lists an item carries.
#include <gtest/gtest.h>

#include "application/ini_configuration.h"
#include "application/standard_attributes.h"
#include "item_test_support.h"
#include "model/audio_source.h"
#include "model/container_items.h"
#include "model/cue_data.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

class ItemHelpersTest : public ::testing::Test {
protected:
  // The default of 180 s leaves room for the cue points used in these tests, the latest being a
  // hook end at 71 s.
  Ref<TTestCueableItem> NewItem(TTimeValue duration = 180) {
    auto item = CreateObject<TTestCueableItem>(f.instance);
    item->SetDuration(duration);
    return item;
  }
  TItemInstance f;
};

// The two functions differ in order: title first, or artist first. Without an artist the separator
// goes as well, so both give the bare title.
TEST_F(ItemHelpersTest, DisplayNames) {
  auto item = NewItem();
  item->SetTitle(QStringLiteral("T"));
  item->SetArtist(QStringLiteral("A"));
  EXPECT_EQ(GetItemDisplayName(item), QStringLiteral("T - A"));
  EXPECT_EQ(GetItemDisplayNameEx(item), QStringLiteral("A - T"));
  item->SetArtist({});
  EXPECT_EQ(GetItemDisplayName(item), QStringLiteral("T"));
  EXPECT_EQ(GetItemDisplayNameEx(item), QStringLiteral("T"));
}

TEST_F(ItemHelpersTest, RampCountdowns) {
  struct Case {
    const char* name;
    bool nextOnly;
    double position, cueOut;
    QString text;
    double seconds;
  };
  // At 5 s the ramps at 10 and 20 are 5 and 15 s away, and the seconds returned are those of the
  // last countdown shown. Past both ramps the text is empty and the seconds are 0. A cue-out of 0
  // counts as not set; with one at 12 the second ramp is cut to 12 - 5 = 7.
  const std::vector<Case> cases = {
      {"every ramp", false, 5, 0, "00:05 / 00:15", 15},
      {"next only", true, 5, 0, "00:05", 5},
      {"all passed", false, 25, 0, "", 0},
      {"all passed, next only", true, 25, 0, "", 0},
      // A ramp beyond the display end counts only up to that end.
      {"ramp beyond the end", false, 5, 12, "00:05 / 00:07", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    item->SetCuePosition(ptRamp1, 10);
    item->SetCuePosition(ptRamp2, 20);
    item->SetCuePosition(ptCueOut, c.cueOut);
    // Both outputs start with values no row expects, so a call that leaves them untouched when
    // nothing is left to count fails.
    TTimeValue seconds = -1;
    QString text = QStringLiteral("old");
    GetTimeToNextCue(item, c.nextOnly, QStringLiteral("nn:ss"), c.position, QStringLiteral(" / "), seconds, text);
    EXPECT_EQ(text, c.text);
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
  }
  auto item = NewItem();
  item->SetCuePosition(ptRamp2, 20);
  QString text;
  // Here the ramps keep their places: one that is not set shows 00:00 instead of being left out,
  // and the second gives 20 - 5 = 15 s.
  GetRemainingTimeTextAt(item, 5, QStringLiteral("nn:ss"), false, false, true, QStringLiteral("|"), text);
  EXPECT_EQ(text, QStringLiteral("00:00|00:15|00:00"));
}

// A source standing at a fixed position; one that is not cueable refuses to tell it.
class TStandingSource : public TBaseAudioSource {
public:
  TStandingSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, bool cueable, TTimeValue position)
      : TBaseAudioSource(std::move(instance), std::move(item), QString()), cueable_(cueable), position_(position) {}
  TAudioSourceCapabilities GetCapabilities() override {
    return cueable_ ? TAudioSourceCapabilities{ascCueable} : TAudioSourceCapabilities{};
  }

protected:
  // Without the cueable capability the base class answers, so the countdown meets its normal
  // behaviour and not a made-up position.
  TTimeValue DoGetPosition() override { return cueable_ ? position_ : TBaseAudioSource::DoGetPosition(); }

private:
  const bool cueable_;
  const TTimeValue position_;
};

TEST_F(ItemHelpersTest, CountdownsCountFromTheSourceOrFromTheCueIn) {
  // The text comes from GetCountdownText and the remaining string from GetRemainingTimeText, both
  // for the same item and source. From the cue-in at 4 s the ramps are 6 and 16 s away. From the
  // source at 12 s the first ramp has passed and the second is 8 s away; the countdown text drops
  // the passed ramp, while the remaining string keeps its place as 00:00, unless the next ramp
  // alone is asked for.
  struct Case {
    const char* name;
    bool haveSource, cueable, nextOnly;
    QString text, remaining;
    double seconds;
  };
  // Ramps at 10 and 20 s, cue-in at 4 s; the cueable source stands at 12 s.
  const std::vector<Case> cases = {
      {"no source: from the cue-in", false, false, false, "00:06 / 00:16", "00:06|00:16|00:00", 16},
      {"no source, next only", false, false, true, "00:06", "00:06", 6},
      {"a source that cannot tell its position", true, false, false, "00:06 / 00:16", "00:06|00:16|00:00", 16},
      {"a cueable source: from its position", true, true, false, "00:08", "00:00|00:08|00:00", 8},
      {"a cueable source, next only", true, true, true, "00:08", "00:08", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    item->SetCuePosition(ptCueIn, 4);
    item->SetCuePosition(ptRamp1, 10);
    item->SetCuePosition(ptRamp2, 20);
    Ref<IAudioSource> source;
    // Stays null in the rows without a source. A source that does not tell its position must give
    // the same result as none.
    if (c.haveSource) source = CreateObject<TStandingSource>(f.instance, item, c.cueable, 12.0);
    TTimeValue seconds = -1;
    QString text = QStringLiteral("old");
    GetCountdownText(item, source, c.nextOnly, QStringLiteral("nn:ss"), QStringLiteral(" / "), seconds, text);
    EXPECT_EQ(text, c.text);
    EXPECT_DOUBLE_EQ(seconds, c.seconds);
    // Reuses the text of the call before, which therefore has to be replaced and not appended to.
    GetRemainingTimeText(item, source, QStringLiteral("nn:ss"), c.nextOnly, false, true, QStringLiteral("|"), text);
    EXPECT_EQ(text, c.remaining);
  }
  // An item without cue points has no countdown, with or without a source.
  auto plain = CreateObject<TBreakPlaylistItem>(f.instance);
  TTimeValue seconds = -1;
  QString text = QStringLiteral("old");
  GetCountdownText(plain, nullptr, false, QStringLiteral("nn:ss"), QStringLiteral(" / "), seconds, text);
  EXPECT_EQ(text, QString());
  EXPECT_EQ(seconds, 0);
  GetRemainingTimeText(plain, nullptr, QStringLiteral("nn:ss"), false, false, true, QStringLiteral("|"), text);
  EXPECT_EQ(text, QString());
}

TEST_F(ItemHelpersTest, HookItems) {
  // The first three values are set on the item, where 0 means not set; the last four are expected
  // on the hook.
  struct Case {
    const char* name;
    double hookIn, hookFade, hookOut;
    double cueIn, fadeOut, cueOut, fadeIn;
  };
  // Missing ends are derived from those present. Without a fade it lies 1 s before the hook end
  // (42 gives 41), or 10 s after the start if there is no end either (30 gives 40). Without an end
  // it lies 1 s after the fade (40 gives 41). The fade-in starts 0.5 s before the cue-in, but not
  // below 0, so a hook at 0.2 gets 0. With no hook positions this 180 s item starts its hook at
  // 60.
  const std::vector<Case> cases = {
      {"no hook positions", 0, 0, 0, 60, 70, 71, 59.5},
      {"all three", 30, 40, 42, 30, 40, 42, 29.5},
      {"in and fade", 30, 40, 0, 30, 40, 41, 29.5},
      {"in and out", 30, 0, 42, 30, 41, 42, 29.5},
      {"in only", 30, 0, 0, 30, 40, 41, 29.5},
      // The fade-in never starts before the audio does.
      {"hook at the start", 0.2, 0, 0, 0.2, 10.2, 11.2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    item->SetTitle(QStringLiteral("Song"));
    // From here to the cue data the item gets values that belong to the whole song; the checks
    // below expect the hook to carry none of them.
    item->SetDatabase(QStringLiteral("{DB}"));
    item->SetItemType(pitMusic);
    item->SetCuePosition(ptHookIn, c.hookIn);
    item->SetCuePosition(ptHookFade, c.hookFade);
    item->SetCuePosition(ptHookOut, c.hookOut);
    item->SetCuePosition(ptRamp1, 5);
    item->SetPadding(2);
    item->GetVolumeEnvelope()->AddPoint(1, -3, {});
    item->GetCueData()->Add(CreateObject<TTrackCueDataItem>(f.instance, 1.0));
    auto hook = CreateHookItem(f.instance, item);
    EXPECT_EQ(hook->GetTitle(), QStringLiteral("[HOOK] Song"));
    EXPECT_EQ(hook->GetDatabase(), QString());
    EXPECT_EQ(hook->GetItemType(), pitUnknown);
    EXPECT_EQ(hook->GetPadding(), 0);
    EXPECT_EQ(hook->GetVolumeEnvelope()->GetCount(), 0);
    EXPECT_EQ(hook->GetCueData()->GetCount(), 0);
    EXPECT_EQ(hook->GetCuePosition(ptRamp1), 0);
    EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptCueIn), c.cueIn);
    EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptFadeOut), c.fadeOut);
    EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptCueOut), c.cueOut);
    EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptFadeIn), c.fadeIn);
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Song"));  // the original stays
  }
  auto plain = CreateObject<TBreakPlaylistItem>(f.instance);
  // A try block instead of EXPECT_THROW, because the message is checked too: it has to name the
  // item. Reaching the line after the call means that nothing was thrown.
  try {
    CreateHookItem(f.instance, plain);
    ADD_FAILURE() << "a break item made a hook";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("The item BREAK is not cueable for this operation."));
  }
}

TEST_F(ItemHelpersTest, StandardAttributesAreACopy) {
  auto own = f.instance->GetStandardAttributes();
  // Makes sure there is at least one attribute to carry over.
  own->AddAttribute(QStringLiteral("Genre"), akSingleLine, {});
  auto merged = GetStandardAttributes(f.instance);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->GetCount(), own->GetCount());
  // Equal counts would also hold for the very same object, so the identity has to be compared as
  // well.
  EXPECT_NE(merged, own);
}

// Every list an item plays: start, stop and action cue entries, the content of containers
// included; an item never given actions adds none.
TEST_F(ItemHelpersTest, ActionListsOfAnItemAndOfTheItemsInsideIt) {
  auto item = NewItem();
  auto cue = CreateObject<TActionsCueDataItem>(f.instance, 30.0);
  // A track entry has no actions and must not show up in the result.
  item->GetCueData()->Add(CreateObject<TTrackCueDataItem>(f.instance, 12.0));
  item->GetCueData()->Add(cue);
  // Gives the expected order: start, stop, then the cue entries. The comparison is by pointer, so
  // the lists themselves must come back and not copies of them.
  const std::vector<Ref<IActionList>> own{item->GetStartActions(), item->GetStopActions(), cue->GetActions()};
  EXPECT_EQ(ItemActionLists(item), own);
  EXPECT_TRUE(ItemActionLists(NewItem()).empty());

  Ref<IPlaylist> inner = f.Factory().CreatePlaylist();
  // An item whose actions were never asked for, placed first to show that it adds nothing.
  inner->Add(NewItem());
  inner->Add(item);
  Ref<IPlaylistItem> container = CreateContainerFromPlaylist(f.instance, inner, false);
  Ref<IPlaylist> outer = f.Factory().CreatePlaylist();
  outer->Add(container);
  // The walk goes from the outer playlist through the container to the item inside it.
  EXPECT_EQ(PlaylistActionLists(outer), own);
  EXPECT_EQ(ItemActionLists(container), own);
}

// Every slot an item holds others in gives their lists too, so that none of what a file brings is
// left out when it is held: a news container's roles beside its content, a region container's
// filler (and what is inside that) beside its regions. A command item gives its command as a list
// of one action: held, it holds its copies too, and its hash follows the command.
TEST_F(ItemHelpersTest, ActionListsReachEverySlotOfEveryKind) {
  // Filled in the order in which marked() is called, so the order of the calls below is also the
  // order the result must have.
  std::vector<Ref<IActionList>> expected;
  auto marked = [&] {
    auto item = NewItem();
    // Asking for the start actions is what gives the item a list. Its stop actions are not asked
    // for, and no list is expected for them.
    expected.push_back(item->GetStartActions());
    return item;
  };
  Ref<INewsContainerPlaylistItem> news = f.Factory().CreateNewsContainerPlaylistItem();
  news->GetContent()->Add(marked());
  // The roles follow the content in this order; changing the loop changes the expectation.
  for (const TNewsContainerItemRole role : {ncirOpener, ncirMusicBed, ncirBumper, ncirCloser}) news->SetItem(role, marked());
  EXPECT_EQ(ItemActionLists(news), expected);

  // The regions are compared on their own, without the lists of the news container.
  expected.clear();
  Ref<IRegionContainerPlaylistItem> regions = f.Factory().CreateRegionContainerPlaylistItem();
  Ref<IPlaylist> inner = f.Factory().CreatePlaylist();
  inner->Add(marked());  // the filler's come first, with the container's own
  regions->SetFiller(CreateContainerFromPlaylist(f.instance, inner, false));
  // Regions are expected in ascending order, after the filler.
  regions->GetContent(1)->Add(marked());
  regions->GetContent(2)->Add(marked());
  EXPECT_EQ(ItemActionLists(regions), expected);

  Ref<ICommandPlaylistItem> command = f.Factory().CreateCommandPlaylistItem();
  command->SetCommand(QStringLiteral("PLAYER 1-1 START"));
  const std::vector<Ref<IActionList>> lists = ItemActionLists(command);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0]->GetCaptions().contains(QStringLiteral("PLAYER 1-1 START"))) << lists[0]->GetCaptions().toStdString();
  // Taken before the command changes, for the comparison at the end.
  const QString hash = lists[0]->GetHash(0);
  // Disabling the list is how the command is held, so the state has to go from the list back to
  // the item, and from there into a clone.
  lists[0]->SetDisabled(true);
  auto own = std::dynamic_pointer_cast<TCommandPlaylistItem>(command);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->IsCommandHeld());
  auto copy = std::dynamic_pointer_cast<TCommandPlaylistItem>(command->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsCommandHeld());
  command->SetCommand(QStringLiteral("PLAYER 1-1 STOP"));
  // Enabled again, so that the list is in the same state as when the first hash was taken and the
  // difference comes from the new command.
  lists[0]->SetDisabled(false);
  EXPECT_NE(ItemActionLists(command)[0]->GetHash(0), hash);
}

}  // namespace
}  // namespace velora
