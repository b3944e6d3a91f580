/*
 * Checks how the playback and record device lists order, find, compare and remove devices. A
 * sorted list places each device as it is added, so the tests add devices in a deliberate order
 * and compare the display names afterwards. The default device follows the order of addition
 * instead, which the list has to remember apart from the positions. Many checks compare object
 * identity, since devices can look alike and still be different ones.
 */
#include "application/device_lists.h"

#include <gtest/gtest.h>

#include "device_fixtures.h"
#include "framework/core_test_support.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"

namespace velora {
namespace {

using test::EncoderDevice;
using test::NoAudioPlaybackDevice;
using test::PlaybackDevice;

// Reads through the common list interface, in list order, so that one comparison covers both the
// content and the positions.
QStringList DisplayNames(IAudioDeviceList& list) {
  QStringList names;
  for (int i = 0; i < list.GetCount(); ++i) names << list.GetAudioDevice(i)->GetDisplayName();
  return names;
}

class DeviceListTest : public ::testing::Test {
protected:
  // Each call gives a separate list on the same test instance, so lists within one test can be
  // compared with each other.
  Ref<TPlaybackDeviceList> NewList(bool sorted) { return CreateObject<TPlaybackDeviceList>(instance_, sorted); }
  std::shared_ptr<test::TTestInstance> instance_ = test::NewTestInstance();
};

TEST_F(DeviceListTest, SortedListPutsNoAudioFirstNamesInNaturalOrderAndEncodersLast) {
  struct Case {
    const char* name;
    std::vector<Ref<IPlaybackDevice>> added;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {"the mixed registration order",
       {PlaybackDevice("spk", "Speakers B"), EncoderDevice("Stream"), NoAudioPlaybackDevice(),
        PlaybackDevice("l10", "Line 10"), PlaybackDevice("l9", "Line 9")},
       {"No audio output", "Line 9", "Line 10", "Speakers B", "Stream"}},
      {"encoders stay in registration order, also between audio devices added later",
       {EncoderDevice("Zeta"), EncoderDevice("Alpha"), PlaybackDevice("b", "beta"), PlaybackDevice("a", "Alpha card")},
       {"Alpha card", "beta", "Zeta", "Alpha"}},
      {"equal display names keep the order of addition; letter case does not count",
       {PlaybackDevice("first", "Card"), PlaybackDevice("second", "card"), PlaybackDevice("third", "CARD")},
       {"Card", "card", "CARD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NewList(true);
    // The devices go in one at a time, so every insertion has to find its place among those
    // already there.
    for (const auto& device : c.added) list->Add(device);
    EXPECT_EQ(DisplayNames(*list), c.expected);
  }
  // Equal names: the later one goes after the earlier one (checked by identifier, since the names
  // differ only in case).
  auto list = NewList(true);
  list->Add(PlaybackDevice("first", "Card"));
  list->Add(PlaybackDevice("second", "Card"));
  // Both names are the same, so only the identifier can show which of the two was placed behind
  // the other.
  EXPECT_EQ(list->IndexOfID("second"), 1);
}

TEST_F(DeviceListTest, UnsortedListKeepsTheOrderOfAddition) {
  auto list = NewList(false);
  for (const auto& device : {PlaybackDevice("spk", "Speakers B"), EncoderDevice("Stream"), NoAudioPlaybackDevice(),
                             PlaybackDevice("l9", "Line 9")})
    list->Add(device);
  EXPECT_EQ(DisplayNames(*list), QStringList({"Speakers B", "Stream", "No audio output", "Line 9"}));
  EXPECT_FALSE(list->IsSorted());
}

// The no-audio device is taken only when there is nothing else, and an encoder counts as a device
// that plays somewhere. In the first case "Alpha" stands before "Zed" in the list, yet "z" is the
// default because it was added earlier.
TEST_F(DeviceListTest, DefaultDeviceIsTheFirstAddedThatPlaysSomewhere) {
  struct Case {
    const char* name;
    std::vector<Ref<IPlaybackDevice>> added;
    QString expected;  // identifier; empty: none
  };
  const std::vector<Case> cases = {
      {"first added, not first in list order",
       {NoAudioPlaybackDevice(), PlaybackDevice("z", "Zed"), PlaybackDevice("a", "Alpha")},
       "z"},
      {"encoder devices only", {EncoderDevice("enc1"), NoAudioPlaybackDevice(), EncoderDevice("enc2")}, "enc1"},
      {"only the no-audio device", {NoAudioPlaybackDevice()}, kNoAudioDeviceID},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = NewList(true);
    for (const auto& device : c.added) list->Add(device);
    Ref<IAudioDevice> def = list->GetDefaultDevice();
    EXPECT_EQ(def ? def->GetID() : QString(), c.expected);
  }
}

TEST_F(DeviceListTest, TheLastNoAudioDeviceAddedIsTheNoAudioDevice) {
  auto list = NewList(true);
  // Two objects with the same identifier, so the checks below compare the objects themselves.
  auto first = NoAudioPlaybackDevice(), second = NoAudioPlaybackDevice();
  list->Add(first);
  list->Add(PlaybackDevice("a"));
  list->Add(second);
  EXPECT_EQ(list->GetNoAudioDevice(), second);
  EXPECT_EQ(list->GetAudioDevice(0), second);  // each one goes to the front
}

TEST_F(DeviceListTest, LookupsByIdentifierAreExact) {
  auto list = NewList(true);
  auto card = PlaybackDevice("hw:0,0", "Card");
  list->Add(NoAudioPlaybackDevice());
  list->Add(card);
  // The card was added second and stands behind the no-audio device, hence index 1. A different
  // letter case gives -1, not a near match.
  EXPECT_EQ(list->IndexOfID("hw:0,0"), 1);
  EXPECT_EQ(list->IndexOfID("HW:0,0"), -1);
  EXPECT_EQ(list->FindByID("hw:0,0"), card);
  EXPECT_EQ(list->FindByID("nope"), nullptr);
  EXPECT_EQ(list->GetItem(1), card);
}

TEST_F(DeviceListTest, EqualsComparesDeviceObjectsPositionByPosition) {
  auto a = PlaybackDevice("a"), b = PlaybackDevice("b");
  auto list = NewList(false), same = NewList(false), swapped = NewList(false), shorter = NewList(false),
       lookalike = NewList(false);
  // The braces copy the Refs, not the lists, so the additions reach the original objects. Both
  // lists get the very same two devices.
  for (auto& l : {list, same}) {
    l->Add(a);
    l->Add(b);
  }
  swapped->Add(b);
  swapped->Add(a);
  shorter->Add(a);
  // New objects with the same identifiers and names as a and b. They must not count as equal.
  lookalike->Add(PlaybackDevice("a"));
  lookalike->Add(PlaybackDevice("b"));
  EXPECT_TRUE(list->Equals(same));
  EXPECT_FALSE(list->Equals(swapped));
  EXPECT_FALSE(list->Equals(shorter));
  EXPECT_FALSE(list->Equals(lookalike));
  EXPECT_FALSE(list->Equals(nullptr));
}

TEST(PlaybackDeviceArrays, SameDevicesByIdentityInTheSameOrder) {
  auto a = PlaybackDevice("a"), b = PlaybackDevice("b");
  struct Case {
    TPlaybackDeviceArray left, right;
    bool same;
  } cases[] = {
      {{}, {}, true},
      {{a, b}, {a, b}, true},
      {{a, b}, {b, a}, false},
      {{a}, {a, a}, false},
      {{a}, {PlaybackDevice("a")}, false},  // an equal-looking device is another device
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SamePlaybackDeviceArrays(c.left, c.right), c.same) << c.left.size() << " " << c.right.size();
    // Compared both ways round, because a comparison that walked only the left array would accept
    // {a} against {a, a}.
    EXPECT_EQ(SamePlaybackDeviceArrays(c.right, c.left), c.same);
  }
}

TEST_F(DeviceListTest, DeletingADeviceClassLeavesNoRemovedDeviceAsDefault) {
  auto list = NewList(true);
  list->Add(NoAudioPlaybackDevice());
  list->Add(EncoderDevice("enc1"));
  list->Add(PlaybackDevice("card2", "Card 2"));
  list->Add(PlaybackDevice("card1", "Card 1"));
  list->Add(EncoderDevice("enc2"));
  // The no-audio device was added first but is passed over, so the earliest encoder is the
  // default. Deleting the encoders therefore takes the current default away.
  ASSERT_EQ(list->GetDefaultDevice()->GetID(), "enc1");

  list->DeleteByDeviceClass("encoder");  // exact case: nothing removed
  EXPECT_EQ(list->GetCount(), 5);
  list->DeleteByDeviceClass(kEncoderDeviceClass);
  EXPECT_EQ(DisplayNames(*list), QStringList({"No audio output", "Card 1", "Card 2"}));
  // The encoder that was the default is gone: the earliest-added remaining device takes over.
  EXPECT_EQ(list->GetDefaultDevice()->GetID(), "card2");

  // Removing the device by position must also clear the separate reference to the no-audio device.
  list->Delete(list->IndexOfID(kNoAudioDeviceID));
  EXPECT_EQ(list->GetNoAudioDevice(), nullptr);
  list->Clear();
  EXPECT_EQ(list->GetDefaultDevice(), nullptr);
}

TEST_F(DeviceListTest, RefusesWhatIsNoDeviceAndAnnouncesAdditions) {
  auto list = NewList(true);
  // TStringsAdapter does not provide the device interface. Both ways in must throw before anything
  // is stored, which the count of 0 confirms.
  EXPECT_THROW(list->Add(std::make_shared<TStringsAdapter>()), EIntfCastError);
  EXPECT_THROW(list->Insert(0, std::make_shared<TStringsAdapter>()), EIntfCastError);
  EXPECT_EQ(list->GetCount(), 0);

  test::TMessageRecorder recorder;
  const TMessageHandle queue = instance_->Dispatcher().CreateQueue(recorder.Proc(), false);
  // The observer is attached after the refused additions, so exactly one message is expected for
  // the one device added below.
  list->AddObserver(queue);
  list->Add(PlaybackDevice("a"));
  // The message comes through a queue and may arrive after Add has returned, so the test waits
  // before it compares.
  ASSERT_TRUE(recorder.WaitFor(1));
  EXPECT_EQ(recorder.Names(), QStringList({"LIST_CHANGE:1"}));
  // The queue calls into the recorder, so it is deleted while the recorder still exists.
  instance_->Dispatcher().DeleteQueue(queue);
}

// The result is typed only as IBaseList, so the casts show which kind was really created: a
// playback list from a playback list, and a record list from a record list.
TEST_F(DeviceListTest, CreateEmptyGivesAListOfTheSameKind) {
  auto list = NewList(true);
  Ref<IBaseList> empty = list->CreateEmpty();
  EXPECT_TRUE(std::dynamic_pointer_cast<IPlaybackDeviceList>(empty));
  EXPECT_EQ(empty->GetCount(), 0);
  auto records = CreateObject<TRecordDeviceList>(instance_, true);
  EXPECT_TRUE(std::dynamic_pointer_cast<IRecordDeviceList>(records->CreateEmpty()));
}

}  // namespace
}  // namespace velora
