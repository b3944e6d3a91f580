/*
 * Checks how enum members and sets of them become text and are read back, on small enums declared
 * here. Single members are tried first, by key, ordinal, caption and description; then sets, as
 * text, bit masks, string lists and persistent arrays. Keys are the stable form and are matched
 * ignoring case, while captions go through the translation. The bit masks follow member order, the
 * first member being bit 0, and many expected values below rest on that.
 */
#include "framework/enum_helpers.h"

#include <gtest/gtest.h>

#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "translation_catalogue.h"

namespace velora {
namespace {

// The captions may be fewer than the members; two or three members here go without one to show the
// fallback. TTestOption has a member whose key is "All", the same word that stands for a full set.
VELORA_ENUM(TTestPlayerState, "ps", (psEmpty, psLoading, psPlaying, psPaused),
            ("Empty", "Loading"))
VELORA_ENUM_DESCRIBED(TTestRole, "ncir", (ncirOpener, ncirMusicBed), ("Opener", "Music Bed"),
                      ("The first element"))
VELORA_ENUM(TTestUnprefixed, "", (Alpha, Beta), ())
VELORA_ENUM(TTestOption, "to", (toA, toB, toC, toAll), ("Option A"))
using TTestOptions = TSet<TTestOption>;

TEST(EnumKeys, PrefixDroppedAndFoundIgnoringCase) {
  using E = TEnum<TTestPlayerState>;
  EXPECT_EQ(E::ToKey(psPlaying), "Playing");
  EXPECT_EQ(E::GetPrefix(), "ps");
  EXPECT_EQ(E::FromKey("playing", psEmpty), psPlaying);
  EXPECT_EQ(E::FromKey("PLAYING", psEmpty), psPlaying);
  // Empty and unknown texts both give the caller's default, here psPaused, which is not the first
  // member and so cannot come from a zero value.
  EXPECT_EQ(E::FromKey("", psPaused), psPaused);
  EXPECT_EQ(E::FromKey("Nope", psPaused), psPaused);
  TTestPlayerState s = psPaused;
  EXPECT_FALSE(E::TryFromKey("", s));
  EXPECT_TRUE(E::TryFromKey("loading", s));
  EXPECT_EQ(s, psLoading);
  EXPECT_EQ(E::Keys(), QStringList({"Empty", "Loading", "Playing", "Paused"}));
  EXPECT_EQ(TEnum<TTestUnprefixed>::ToKey(Beta), "Beta");
  EXPECT_EQ(TEnum<TTestUnprefixed>::FromKey("alpha", Beta), Alpha);
  EXPECT_EQ(E::ToOrd(psPaused), 3);
  EXPECT_EQ(E::FromOrd(2), psPlaying);
}

TEST(EnumCaptions, FallBackToKeyAndTranslate) {
  using E = TEnum<TTestPlayerState>;
  EXPECT_EQ(E::ToCaption(psLoading), "Loading");
  EXPECT_EQ(E::ToCaption(psPlaying), "Playing");  // beyond the last caption: the key
  EXPECT_EQ(TEnum<TTestRole>::ToCaption(ncirMusicBed), "Music Bed");
  EXPECT_EQ(TEnum<TTestRole>::ToDescription(ncirOpener), "The first element");
  // Without a description of its own a member shows its caption, "Music Bed", and not its key,
  // "MusicBed".
  EXPECT_EQ(TEnum<TTestRole>::ToDescription(ncirMusicBed), "Music Bed");
  EXPECT_EQ(TEnumSet<TTestOptions>::Captions(), QStringList({"Option A", "B", "C", "All"}));

  // Installed only now because the checks above expect the untranslated captions.
  test::ScopedGermanCatalogue catalogue({{QString("Music Bed"), QString("Musikbett")}});
  ASSERT_TRUE(catalogue.Ok());
  EXPECT_EQ(TEnum<TTestRole>::ToCaption(ncirMusicBed), "Musikbett");
  EXPECT_EQ(TEnum<TTestRole>::ToKey(ncirMusicBed), "MusicBed");
}

TEST(EnumSets, TextForms) {
  using S = TEnumSet<TTestOptions>;
  EXPECT_EQ(S::ToString({}), "-");
  EXPECT_EQ(S::ToString(S::AllValues()), "All");
  EXPECT_EQ(S::ToString({toA, toC}), "A,C");
  // Empty text means "not stored" and gives the default, whereas "-" below is a stored empty set
  // and overrides it.
  EXPECT_EQ(S::FromString("", {toB}), TTestOptions({toB}));
  EXPECT_EQ(S::FromString("All", {}), S::AllValues());
  EXPECT_EQ(S::FromString("-", {toB}), TTestOptions());
  // Blanks around a key are ignored and the unknown "x" is dropped without spoiling the rest.
  EXPECT_EQ(S::FromString("a, c,x", {}), TTestOptions({toA, toC}));
  // "all" in lower case is a key list: here a member has that key.
  EXPECT_EQ(S::FromString("all", {}), TTestOptions({toAll}));
  EXPECT_EQ(TEnumSet<TSet<TTestPlayerState>>::FromString("all", {}), TSet<TTestPlayerState>());

  const TEnumInfo& info = DescribeEnum(TTestOption{});
  EXPECT_EQ(SetValueToText(info, 0b0101), "A,C");
  // Blanks separate keys as commas do, and quotes are taken off: A, C and b are bits 0, 2 and 1,
  // together 0b0111.
  EXPECT_EQ(TextToSetValue(info, "A \"C\",b"), 0b0111u);
  EXPECT_EQ(TextToSetValue(info, "All"), 0b1111u);
  EXPECT_EQ(TextToSetValue(info, "-"), 0u);
  // Starts as true so that the call has to clear it for a partial set.
  bool all = true;
  EXPECT_EQ(SetValueToKeys(info, 0b0010, all), QStringList({"B"}));
  EXPECT_FALSE(all);
  EXPECT_EQ(S::CaptionsFiltered({toB, toAll}), QStringList({"B", "All"}));
  QStringList box{"stale"};
  S::CaptionsToStringsFiltered(box, {toA, toC});
  EXPECT_EQ(box, QStringList({"Option A", "C"}));
}

TEST(EnumSets, StringListForms) {
  using S = TEnumSet<TTestOptions>;
  const TEnumInfo& info = DescribeEnum(TTestOption{});
  bool all = false;
  Ref<IStrings> keys = SetValueToStrings(info, 0b1111, all);
  EXPECT_TRUE(all);
  // As a list, a full set is spelled out key by key; the last entry is the member toAll, not the
  // word for everything.
  EXPECT_EQ(keys->GetCommaText(), "A,B,C,All");
  // "c" gives bit 2, "nope" is skipped and "A" gives bit 0, in sum 0b0101.
  EXPECT_EQ(StringsToSetValue(info, TStringsAdapter::FromList({"c", "nope", "A"})), 0b0101u);
  EXPECT_EQ(S::KeysToIStrings()->GetCount(), 4);
  EXPECT_EQ(S::CaptionsToIStrings()->GetItem(0), "Option A");
  EXPECT_EQ(TEnum<TTestPlayerState>::KeysToIStrings()->Join(","), "Empty,Loading,Playing,Paused");
}

// A member of value 40 has no bit in the mask and is dropped. If the shift wrapped at 32 instead,
// it would land on bit 8 and Bits() would be 257.
TEST(EnumSets, MembersBeyondThirtyOneAreNeverPresent) {
  enum Big { b0 = 0, b40 = 40 };
  TSet<Big> s{b0, b40};
  EXPECT_TRUE(s.Contains(b0));
  EXPECT_FALSE(s.Contains(b40));
  EXPECT_EQ(s.Bits(), 1u);
}

TEST(EnumSets, PersistentArrays) {
  using S = TEnumSet<TTestOptions>;
  // Only what is in both sets is written: B and C.
  Ref<IPersistentArray> array = S::ToPersistentArrayFiltered({toA, toB, toC}, {toB, toC, toAll});
  ASSERT_EQ(array->GetCount(), 2);
  EXPECT_EQ(array->GetItem(0)->AsString()->GetValue(), "B");
  // 3 is the ordinal of toAll, yet toAll is missing from the result: numbers in the array are not
  // read as members. "unknown" is skipped as well, and "a" adds toA.
  array->AddNumber(3);
  array->AddString("unknown");
  array->AddString("a");
  EXPECT_EQ(S::FromPersistentArray(array), TTestOptions({toA, toB, toC}));
  EXPECT_EQ(S::FromPersistentArrayFiltered(array, {toA}), TTestOptions({toA}));
}

}  // namespace
}  // namespace velora
