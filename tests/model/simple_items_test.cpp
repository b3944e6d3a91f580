// The item kinds without audio: what each is when made, what it can do, that the factory makes
// it and that it reads back equal from both stored forms.
#include <gtest/gtest.h>

#include "item_test_support.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// Checks the item kinds that need no audio file against a table of expected starting values. Each
// row names a class ID; the factory makes the item from it, and its getters are compared with the
// row. The same item is then changed, written as XML and as an object tree, read back and
// compared. Two shorter tests cover the factory's dedicated create methods and the error item that
// carries a message. A new kind needs a row here with its exact defaults.
struct TKindRow {
  QString id, description;
  TPlaylistItemType type;
  QString title, artist;
  TPlaylistItemCapabilities capabilities;
  TTiming timing;
  TPlaylistItemOptions options;
};

// The class ID tells the kinds apart, not the item type: Silence and InfiniteSilence share
// pitSilence, and both live feeds report pitUnknown. The infinite kinds are playable but lack
// picCueable and picEditDuration.
TEST(SimpleItems, EachKindStartsAsItsRowSaysAndReadsBackEqual) {
  TItemInstance f;
  const std::vector<TKindRow> rows = {
      {"Break", "Automation Break Point", pitBreak, "BREAK", {}, {}, timNormal, {}},
      {"Command", "Command", pitCommand, "COMMAND", {}, {}, timExcluded, {}},
      {"Dummy", "Dummy", pitDummy, "Dummy", {}, {picEditDuration}, timNormal, {}},
      {"Error", "Error", pitError, "Error", "ERROR", {picEditDuration}, timNormal, {pioErrorCheckError}},
      {"Silence", "Silence", pitSilence, "Silence", {}, {picPlayable, picCueable, picEditDuration}, timNormal, {}},
      {"CartwallPage", "Cartwall Page", pitCartwallPage, "Cartwall Page", {}, {}, timNormal, {}},
      {"Stream", "Stream", pitStream, "Stream", {}, {picPlayable, picCueable, picEditDuration}, timNormal, {}},
      {"LiveFeed", "Live Feed", pitUnknown, "Live Feed", {}, {picPlayable, picCueable, picEditDuration}, timNormal, {}},
      {"InfiniteSilence", "Silence (infinite)", pitSilence, "Silence (infinite)", {}, {picPlayable}, timNormal, {}},
      {"InfiniteStream", "Stream (infinite)", pitStream, "Stream (infinite)", {}, {picPlayable}, timNormal, {}},
      {"InfiniteLiveFeed", "Live Feed (infinite)", pitUnknown, "Live Feed (infinite)", {}, {picPlayable}, timNormal, {}},
  };
  for (const TKindRow& row : rows) {
    // Names the row in a failure message, since the same checks run for each kind.
    SCOPED_TRACE(row.id.toStdString());
    auto made = f.Factory().CreateObjectByClassID(IID_IPlaylistItem, row.id);
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(made);
    // A failed ASSERT leaves the whole test, so the rows after it are not checked.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetObjectClassID(), row.id);
    EXPECT_EQ(item->GetObjectClassDescription(), row.description);
    EXPECT_EQ(item->GetItemType(), row.type);
    EXPECT_EQ(item->GetTitle(), row.title);
    EXPECT_EQ(item->GetArtist(), row.artist);
    EXPECT_EQ(item->GetCapabilities(), row.capabilities);
    EXPECT_EQ(item->GetTiming(), row.timing);
    EXPECT_EQ(item->GetOptions(), row.options);
    // Playability must agree with the capability set, so a row needs no column of its own for it.
    EXPECT_EQ(item->IsPlayable(), row.capabilities.Contains(picPlayable));
    // A playable item plays on the region it is given; the others on none.
    EXPECT_EQ(item->GetRegions(1).count(), row.capabilities.Contains(picPlayable) ? 1u : 0u);

    // Moves the item away from its defaults, so that a stored form that loses the comment or
    // duration cannot pass as equal. The duration is set even on kinds without picEditDuration.
    item->SetComment(QStringLiteral("note"));
    item->SetDuration(12);
    const QString xml = item->GetXML(false);
    auto fromXML = f.Factory().CreatePlaylistItemFromXMLString(xml);
    auto fromTree = f.Factory().CreatePlaylistItemFromPersistentObject(item->Save(0)->AsObject());
    for (const auto& copy : {fromXML, fromTree}) {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->GetObjectClassID(), row.id);
      EXPECT_TRUE(copy->Equals(item)) << xml.toStdString();
      // Items that are equal must also give the same hash.
      EXPECT_EQ(copy->GetHash(0), item->GetHash(0));
    }
    auto clone = std::dynamic_pointer_cast<IPlaylistItem>(item->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetObjectClassID(), row.id);
  }
}

TEST(SimpleItems, TheFactoryMakesTheFixedKinds) {
  TItemInstance f;
  EXPECT_EQ(f.Factory().CreateBreakPlaylistItem()->GetTitle(), QStringLiteral("BREAK"));
  auto command = f.Factory().CreateCommandPlaylistItem();
  EXPECT_EQ(command->GetTitle(), QStringLiteral("COMMAND"));
  command->SetCommand(QStringLiteral("PLAYER 1 START"));
  // The cast gives null unless the item read back is again a command item; the check after it
  // stops the test before the pointer is used.
  auto back = std::dynamic_pointer_cast<ICommandPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(command->GetXML(false)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCommand(), QStringLiteral("PLAYER 1 START"));
  EXPECT_EQ(f.Factory().CreateDummyPlaylistItem()->GetItemType(), pitDummy);
}

// The message takes the place of the default title "Error", while the artist stays "ERROR".
// ErrorCheck does not return the message: its text points to the options, where an error item has
// pioErrorCheckError set from the start, as its row in the table above shows.
TEST(SimpleItems, AnErrorItemCarriesItsMessageAndAlwaysFailsTheCheck) {
  TItemInstance f;
  auto item = TErrorPlaylistItem::CreateWithMessage(f.instance, QStringLiteral("Unknown class: Foo"));
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Unknown class: Foo"));
  EXPECT_EQ(item->GetArtist(), QStringLiteral("ERROR"));
  EXPECT_EQ(item->ErrorCheck(), QStringLiteral("Item marked as erroneous in options"));
}

}  // namespace
}  // namespace velora
