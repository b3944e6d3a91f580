// Files and scripts store these kinds by key and by ordinal: both must stay as they are.
#include <gtest/gtest.h>

#include "model/item_types.h"

namespace velora {
namespace {

TEST(ItemTypes, KeysCaptionsAndOrdinalsAreTheStoredOnes) {
  EXPECT_EQ(TEnum<TPlaylistItemType>::ToKey(pitStationID), "StationID");
  EXPECT_EQ(TEnum<TPlaylistItemType>::ToCaption(pitCartwallPage), "Cartwall Page");
  EXPECT_EQ(int(pitAdvertising), 6);
  EXPECT_EQ(int(pitCustom3), 31);
  EXPECT_EQ(TEnum<TPlaylistItemType>::FromKey("NoSuchType", pitUnknown), pitUnknown);
  EXPECT_TRUE(TPlaylistItemTypes{pitCustom3}.Contains(pitCustom3));
  EXPECT_EQ(TPlaylistItemTypes{pitCustom3}.Bits(), 1u << 31);
  EXPECT_EQ(TEnum<TTiming>::ToKey(timBacktimed), "Backtimed");
  EXPECT_EQ(TEnum<TTiming>::ToCaption(timExcluded), "Excluded from backtiming");
  EXPECT_EQ(int(timExcluded), 5);
}

}  // namespace
}  // namespace velora
