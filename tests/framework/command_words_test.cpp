/*
 * Pins down the literal words for player commands, cartwall commands and cue position types,
 * together with the category number and colour of a cue position. The enum counts are checked as
 * well, so a new member needs a matching change here. One test loads a catalogue for its own scope
 * to find out which words pass through translation.
 */
#include "framework/command_words.h"

#include <gtest/gtest.h>

#include "translation_catalogue.h"

namespace velora {
namespace {

TEST(CommandWords, PlayerAndCartWords) {
  EXPECT_EQ(PlayerCommandToCaption(pcNone), "(none)");
  EXPECT_EQ(PlayerCommandToCaption(pcStartPauseStop), "START/PAUSE/STOP");
  EXPECT_EQ(PlayerCommandToCaption(pcPFLOnOff), "PFL ON/OFF");
  EXPECT_EQ(PlayerCommandToCaption(pcClose), "CLOSE");
  EXPECT_EQ(TEnum<TPlayerCommand>::Count(), 15);
  EXPECT_EQ(CartCommandToString(cicClick), "CLICK");
  EXPECT_EQ(CartCommandToString(cicStartFadeOut), "START/FADEOUT");
  EXPECT_EQ(CartCommandToString(cicClose), "CLOSE");
  EXPECT_EQ(TEnum<TCartwallItemCommand>::Count(), 12);
}

TEST(CommandWords, OnlyNoneIsTranslated) {
  // START is in the catalogue too, so a command word that went through translation would come back
  // as "LOS" and fail.
  test::ScopedGermanCatalogue catalogue(
      {{QString("(none)"), QString("(keine)")}, {QString("START"), QString("LOS")}});
  // Without a loaded catalogue the two START checks would pass and prove nothing, so the test
  // stops here.
  ASSERT_TRUE(catalogue.Ok());
  EXPECT_EQ(PlayerCommandToCaption(pcNone), "(keine)");
  EXPECT_EQ(PlayerCommandToCaption(pcStart), "START");
  EXPECT_EQ(CartCommandToString(cicStart), "START");
}

TEST(CueWords, WordsCategoriesColours) {
  struct Case {
    TCuePositionType type;
    const char* word;
    const char* caption;
    int category;
  } cases[] = {
      {ptCueIn, "CUEIN", "Cue In", 0},          {ptFadeIn, "FADEIN", "Fade In", 6},
      {ptRamp2, "RAMP2", "Ramp 2", 1},          {ptHookFade, "HOOKFADE", "Hook Fade", 2},
      {ptLoopOut, "LOOPOUT", "Loop Out", 3},    {ptOutro, "OUTRO", "Outro", 4},
      {ptStartNext, "STARTNEXT", "Start Next", 5}, {ptFadeEnd, "FADEEND", "Fade End", 6},
      {ptCueOut, "CUEOUT", "Cue Out", 7},       {ptAnchor, "ANCHOR", "Anchor", 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CuePositionTypeToCommand(c.type), c.word);
    EXPECT_EQ(TEnum<TCuePositionType>::ToCaption(c.type), c.caption);
    EXPECT_EQ(GetCuePositionCategory(c.type), c.category) << c.word;
  }
  EXPECT_EQ(TEnum<TCuePositionType>::Count(), 16);
  // Red sits in the lowest byte of a colour, so 0xF0CAA6 is red 166, green 202, blue 240.
  EXPECT_EQ(GetCuePositionColor(6), 0xF0CAA6);
  EXPECT_EQ(GetCuePositionColor(0), RGBToColor(0, 255, 0));
  EXPECT_EQ(GetCuePositionColor(8), RGBToColor(255, 128, 64));
  // Categories run from 0 to 8; a number just outside either end gives black instead of an error.
  EXPECT_EQ(GetCuePositionColor(9), clBlack);
  EXPECT_EQ(GetCuePositionColor(-1), clBlack);
}

}  // namespace
}  // namespace velora
