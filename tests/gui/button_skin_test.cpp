// The skin of the program's buttons: the default look of the six states, the state a button is
// drawn in, reading skin files over several sections, the configuration values' round trip, the
// remote font commands, and a real button styled under the mouse.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "framework/conversions.h"
#include "gui/button_skin.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

// A skin that has loaded nothing must already be complete, since a load replaces just the values
// it finds. Active and hover both give an enabled button the light blue face, so an active button
// shows hover by its border alone, silver turning to black.
TEST(ButtonSkin, DefaultLookOfEveryState) {
  struct Case {
    TButtonState state;
    TColor face, border, font;
  };
  const Case cases[] = {
      {bsInactive, clBtnFace, clSilver, clWindowText},
      {bsInactiveHover, RGBToColor(166, 202, 240), clBlack, clWindowText},
      {bsActive, RGBToColor(166, 202, 240), clSilver, clWindowText},
      {bsActiveHover, RGBToColor(166, 202, 240), clBlack, clWindowText},
      {bsDisabled, clBtnFace, RGBToColor(0xC0, 0xC0, 0xC0), RGBToColor(0x80, 0x80, 0x80)},
      {bsDisabledActive, RGBToColor(166, 202, 240), RGBToColor(0xC0, 0xC0, 0xC0), RGBToColor(0x80, 0x80, 0x80)},
  };
  TALButtonSkin skin;
  EXPECT_FALSE(skin.UseGradient());
  for (const Case& c : cases) {
    SCOPED_TRACE(TEnum<TButtonState>::ToKey(c.state).toStdString());
    EXPECT_EQ(skin.GetColor(c.state), c.face);
    EXPECT_EQ(skin.GetBorderColor(c.state), c.border);
    EXPECT_EQ(skin.GetFont(c.state).Color, c.font);
    EXPECT_EQ(skin.GetFont(c.state).Name, QStringLiteral("Tahoma"));
    EXPECT_EQ(skin.GetFont(c.state).Size, 14);
    EXPECT_EQ(skin.GetGradientColor(c.state), clBtnFace);
  }
  // A missing "Tahoma" falls back to a font the platform has, at the same size.
  const QFont font = FontSpecToQFont(skin.GetFont(bsInactive));
  // pointSize gives the size asked for, while QFontInfo describes the font the platform matched to
  // the request, so only the second can show that a fallback was found.
  EXPECT_EQ(font.pointSize(), 14);
  EXPECT_FALSE(QFontInfo(font).family().isEmpty());
}

// Three flags give eight combinations and the table holds them all. Hover counts only while the
// button is enabled: (false, true, true) is bsDisabledActive just as (false, true, false) is. A
// disabled button takes the disabled glyphs only when it is inactive; a disabled active one keeps
// the enabled list.
TEST(ButtonSkin, StateAndGlyphsChosenFromEnabledActiveAndHover) {
  // Glyphs are compared by address, so the two pixmaps need no distinct content, but both icons
  // must outlive the looks that point to them.
  QIcon enabledImages(QPixmap(8, 8)), disabledImages(QPixmap(8, 8));
  struct Case {
    bool enabled, active, hover;
    TButtonState state;
    const QIcon* glyphs;
  };
  const Case cases[] = {
      {true, false, false, bsInactive, &enabledImages},      {true, false, true, bsInactiveHover, &enabledImages},
      {true, true, false, bsActive, &enabledImages},         {true, true, true, bsActiveHover, &enabledImages},
      {false, false, false, bsDisabled, &disabledImages},    {false, false, true, bsDisabled, &disabledImages},
      {false, true, false, bsDisabledActive, &enabledImages}, {false, true, true, bsDisabledActive, &enabledImages},
  };
  TALButtonSkin skin;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enabled << c.active << c.hover);
    EXPECT_EQ(ChooseButtonState(c.enabled, c.active, c.hover), c.state);
    const TButtonLook look = skin.Look(c.enabled, c.active, c.hover, &enabledImages, &disabledImages);
    EXPECT_EQ(look.State, c.state);
    EXPECT_EQ(look.Glyphs, c.glyphs);
    EXPECT_EQ(look.Color, skin.GetColor(c.state));
    EXPECT_EQ(look.Font.Color, skin.GetFont(c.state).Color);
  }
  // Without the list a state asks for, the button keeps its own glyphs.
  EXPECT_EQ(ChooseButtonGlyphs(false, false, &enabledImages, nullptr), nullptr);
  // An enabled button does not borrow the disabled list; the answer is a null pointer, as in the
  // opposite case above.
  EXPECT_EQ(ChooseButtonGlyphs(true, false, nullptr, &disabledImages), nullptr);

  // The edge cases named for the skin: hover on an enabled, inactive button; a disabled active one.
  TButtonLook look = skin.Look(true, false, true);
  EXPECT_EQ(look.Color, clSkyBlue);
  EXPECT_EQ(look.BorderColor, clBlack);
  look = skin.Look(false, true, false);
  EXPECT_EQ(look.State, bsDisabledActive);
  EXPECT_EQ(look.Color, clSkyBlue);
  EXPECT_EQ(look.BorderColor, clSilver);
  EXPECT_EQ(look.Font.Color, clGray);
}

// gtest builds a new fixture for each test, so keys written by one test cannot reach another.
class ButtonSkinFile : public ::testing::Test {
 protected:
  IConfiguration& Config() { return *env_.instance->GetConfig(); }
  test::TServicesTestEnvironment env_;
};

// A key is the prefix, an optional state name and the property, as in Btn + Active + Color.
// Without a state name it serves all six states. State names match in full, so BtnActiveColor
// changes bsActive and leaves bsActiveHover at the general value.
TEST_F(ButtonSkinFile, GeneralKeySetsEveryStateAndAStateKeyOverridesIt) {
  Config().WriteColor(ccSkin, "Player", "BtnColor", RGBToColor(1, 2, 3));
  Config().WriteColor(ccSkin, "Player", "BtnActiveColor", RGBToColor(4, 5, 6));
  Config().WriteString(ccSkin, "Player", "BtnUseGradient", "on");
  Config().WriteColor(ccSkin, "Player", "BtnDisabledGradientColor", RGBToColor(7, 8, 9));
  Config().WriteString(ccSkin, "Player", "BtnFontName", "Courier");
  Config().WriteInteger(ccSkin, "Player", "BtnHoverFontSize", 99);  // not a state key: ignored
  Config().WriteInteger(ccSkin, "Player", "BtnInactiveHoverFontSize", 20);
  TALButtonSkin skin;
  skin.LoadSkin(Config(), ccSkin, {"Player"}, "Btn");
  // Counting up to bsDisabledActive visits every state only as long as the enumerators are
  // consecutive from 0 and this one is last.
  for (int s = 0; s <= bsDisabledActive; ++s) {
    const auto state = TButtonState(s);
    SCOPED_TRACE(TEnum<TButtonState>::ToKey(state).toStdString());
    EXPECT_EQ(skin.GetColor(state), state == bsActive ? RGBToColor(4, 5, 6) : RGBToColor(1, 2, 3));
    EXPECT_EQ(skin.GetGradientColor(state), state == bsDisabled ? RGBToColor(7, 8, 9) : clBtnFace);
    EXPECT_EQ(skin.GetFont(state).Name, QStringLiteral("Courier"));
    EXPECT_EQ(skin.GetFont(state).Size, state == bsInactiveHover ? 20 : 14);
    // Keys no section holds keep the current values.
    EXPECT_EQ(skin.GetBorderColor(state), TALButtonSkin().GetBorderColor(state));
  }
  EXPECT_TRUE(skin.UseGradient());
}

TEST_F(ButtonSkinFile, LaterSectionThatHoldsAKeyOverridesAnEarlierOne) {
  // The per-playlist section first, the general one after it: the general one wins where it
  // speaks, the earlier one fills in the rest.
  Config().WriteColor(ccSkin, "PlaylistToolbar1", "Color", RGBToColor(1, 1, 1));
  Config().WriteColor(ccSkin, "PlaylistToolbar1", "BorderColor", RGBToColor(2, 2, 2));
  Config().WriteColor(ccSkin, "PlaylistToolbar", "Color", RGBToColor(3, 3, 3));
  // A state key outranks a general one even across sections: the later section's Color does not
  // replace this value from the earlier section.
  Config().WriteColor(ccSkin, "PlaylistToolbar1", "ActiveHoverColor", RGBToColor(4, 4, 4));
  TALButtonSkin skin;
  skin.LoadSkin(Config(), ccSkin, {"PlaylistToolbar1", "PlaylistToolbar"}, "");
  EXPECT_EQ(skin.GetColor(bsInactive), RGBToColor(3, 3, 3));
  EXPECT_EQ(skin.GetColor(bsActiveHover), RGBToColor(4, 4, 4));
  EXPECT_EQ(skin.GetBorderColor(bsDisabled), RGBToColor(2, 2, 2));
  // The same skin is loaded again with the order reversed. Both sections hold Color, so (1, 1, 1)
  // is now read last and replaces the (3, 3, 3) of the first load.
  skin.LoadSkin(Config(), ccSkin, {"PlaylistToolbar", "PlaylistToolbar1"}, "");
  EXPECT_EQ(skin.GetColor(bsInactive), RGBToColor(1, 1, 1));
}

TEST(ButtonSkin, ConfigValuesRoundTripAndAssignLeavesTheGradient) {
  TALButtonSkin source;
  source.SetColor(bsActiveHover, RGBToColor(10, 20, 30));
  source.SetBorderColor(bsDisabled, RGBToColor(40, 50, 60));
  // GetFont returns a reference into the skin, so this assignment changes the font in place.
  source.GetFont(bsInactiveHover) = TFontSpec{QStringLiteral("Courier"), 9, 3, RGBToColor(1, 2, 3)};
  const Ref<IConfigValues> values = source.GetConfig();
  // Colours are written red first with two hex digits per channel: 10, 20, 30 become 0A, 14, 1E.
  // The empty default makes a key that was not written fail the comparison.
  EXPECT_EQ(values->ReadString("ActiveHoverColor", {}), QStringLiteral("#0A141E"));
  EXPECT_EQ(values->ReadString("DisabledBorderColor", {}), QStringLiteral("#28323C"));
  EXPECT_EQ(values->ReadString("InactiveHoverFontName", {}), QStringLiteral("Courier"));
  EXPECT_EQ(values->ReadString("InactiveHoverFontStyle", {}), QStringLiteral("3"));
  // Getting the default back shows that the key is absent: the gradient switch is not written as a
  // value of the state.
  EXPECT_EQ(values->ReadString("InactiveUseGradient", QStringLiteral("none")), QStringLiteral("none"));

  TALButtonSkin copy;
  copy.SetConfig(*values);
  for (int s = 0; s <= bsDisabledActive; ++s) {
    const auto state = TButtonState(s);
    // Untouched faces can be system colours such as clBtnFace, so both sides are resolved with
    // ColorToRGB first; a plain RGB value that came back in place of the system colour still
    // counts as equal.
    EXPECT_EQ(ColorToRGB(copy.GetColor(state)), ColorToRGB(source.GetColor(state)));
    EXPECT_EQ(copy.GetBorderColor(state), source.GetBorderColor(state));
    EXPECT_EQ(copy.GetFont(state).Name, source.GetFont(state).Name);
    EXPECT_EQ(copy.GetFont(state).Size, source.GetFont(state).Size);
    EXPECT_EQ(copy.GetFont(state).Style, source.GetFont(state).Style);
  }
  // Missing values keep the current ones.
  auto partial = TConfigStringList::Create();
  partial->WriteColor("ActiveColor", RGBToColor(9, 9, 9));
  TALButtonSkin kept;
  kept.SetConfig(*partial);
  EXPECT_EQ(kept.GetColor(bsActive), RGBToColor(9, 9, 9));
  EXPECT_EQ(kept.GetColor(bsInactiveHover), clSkyBlue);
  EXPECT_EQ(kept.GetFont(bsDisabled).Color, clGray);

  TALButtonSkin target;
  // This test has no fixture, so it brings its own services just to turn the gradient on through a
  // loaded key.
  auto file = std::make_unique<test::TServicesTestEnvironment>();
  file->instance->GetConfig()->WriteString(ccSkin, "S", "UseGradient", "on");
  target.LoadSkin(*file->instance->GetConfig(), ccSkin, {"S"}, "");
  // The gradient is off in source, so copying the switch would turn it off here. Assign carries
  // over the colours and fonts and leaves the switch alone.
  target.Assign(source);
  EXPECT_TRUE(target.UseGradient());
  EXPECT_EQ(target.GetColor(bsActiveHover), RGBToColor(10, 20, 30));
  EXPECT_EQ(target.GetFont(bsInactiveHover).Name, QStringLiteral("Courier"));
}

// A command is the prefix, the state name, FONT with the attribute, a space and the value.
// ExecuteCommand returns true when it applied the command; on false the skin must be unchanged.
TEST(ButtonSkin, FontCommandsChangeOnlyTheirState) {
  struct Case {
    const char* command;
    const char* prefix;
    TButtonState state;  // the one state that changes
    bool changes;
    int size;
    TColor color;
    QString name;
  };
  const TColor grey = clGray, text = clWindowText;
  // State names contain one another, as ACTIVE does in INACTIVE, so the rows check that the whole
  // name decides. A value runs to the end of the command, spaces included, as in Courier New. The
  // last three rows are refused: a colour with too few digits, a size that is no number, and a
  // command without the required prefix.
  const Case cases[] = {
      {"INACTIVEFONTSIZE 20", "", bsInactive, true, 20, text, "Tahoma"},
      {"INACTIVEHOVERFONTSIZE 20", "", bsInactiveHover, true, 20, text, "Tahoma"},
      {"ACTIVEHOVERFONTCOLOR #00ff00", "", bsActiveHover, true, 14, RGBToColor(0, 255, 0), "Tahoma"},
      {"DISABLEDACTIVEFONTCOLOR #0000FF", "", bsDisabledActive, true, 14, RGBToColor(0, 0, 255), "Tahoma"},
      {"CART DISABLEDFONTNAME Courier New", "CART ", bsDisabled, true, 14, grey, "Courier New"},
      {"ACTIVEFONTCOLOR #12", "", bsActive, false, 14, text, "Tahoma"},
      {"ACTIVEFONTSIZE big", "", bsActive, false, 14, text, "Tahoma"},
      {"INACTIVEFONTSIZE 20", "CART ", bsInactive, false, 14, text, "Tahoma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A new skin for each row keeps one command's effect out of the next row's comparison with the
    // defaults.
    TALButtonSkin skin;
    const TALButtonSkin before;
    EXPECT_EQ(skin.ExecuteCommand(QString::fromLatin1(c.command), QString::fromLatin1(c.prefix)), c.changes);
    for (int s = 0; s <= bsDisabledActive; ++s) {
      const auto state = TButtonState(s);
      const TFontSpec& font = skin.GetFont(state);
      if (state == c.state) {
        EXPECT_EQ(font.Size, c.size);
        EXPECT_EQ(font.Color, c.color);
        EXPECT_EQ(font.Name, c.name);
      } else {
        EXPECT_EQ(font.Size, before.GetFont(state).Size);
        EXPECT_EQ(font.Color, before.GetFont(state).Color);
        EXPECT_EQ(font.Name, before.GetFont(state).Name);
      }
    }
  }
  TALButtonSkin skin;
  EXPECT_TRUE(skin.ExecuteCommand("ACTIVEFONTSTYLE 5", ""));
  EXPECT_EQ(skin.GetFont(bsActive).Style, 5);
  // Style is a set of bits: 5 is 4 + 1, and those two bits together give underline and bold.
  EXPECT_TRUE(FontSpecToQFont(skin.GetFont(bsActive)).bold());
  EXPECT_TRUE(FontSpecToQFont(skin.GetFont(bsActive)).underline());
}

TEST(ButtonSkin, MaxFontHeightIsTheLargestAbsoluteHeight) {
  TALButtonSkin skin;
  // Size 0 in every state removes the default 14, which would otherwise take part in the maximum.
  for (int s = 0; s <= bsDisabledActive; ++s) skin.GetFont(TButtonState(s)).Size = 0;
  EXPECT_EQ(skin.GetMaxFontHeight(), 0);
  // A negative height counts by its absolute value, so the candidates are 19, 24 and the zeros
  // left in the other states.
  skin.SetFontHeight(bsInactive, -19);
  skin.SetFontHeight(bsDisabled, 24);
  EXPECT_EQ(skin.GetMaxFontHeight(), 24);
}

TEST(ButtonSkin, AppliedToARealButtonUnderTheMouse) {
  QWidget window;
  window.resize(200, 100);
  // The window is the parent of both buttons and deletes them, so the raw pointers need no
  // cleanup.
  auto* button = new QPushButton(QStringLiteral("Play"), &window);
  auto* other = new QPushButton(QStringLiteral("Stop"), &window);
  button->setGeometry(10, 10, 80, 30);
  other->setGeometry(100, 10, 80, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  TALButtonSkin skin;
  QIcon glyphs(QPixmap(16, 16));

  QTest::mouseMove(button, QPoint(20, 10));
  // Hover reaches the button through events, so the loop must run before styling; HandleButton
  // takes no hover argument and reads that state from the button itself.
  ASSERT_TRUE(test::RunEventsUntil([&] { return button->underMouse(); }, 5000));
  skin.HandleButton(*button, false, &glyphs, nullptr);
  EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("background: #a6caf0")));
  EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("border: 1px solid #000000")));
  EXPECT_FALSE(button->icon().isNull());
  EXPECT_EQ(button->font().pointSize(), 14);

  // Disabled and active together give bsDisabledActive: the blue face of an active button with the
  // silver border and gray font of a disabled one.
  other->setEnabled(false);
  skin.HandleButton(*other, true);
  EXPECT_TRUE(other->styleSheet().contains(QStringLiteral("background: #a6caf0")));
  EXPECT_TRUE(other->styleSheet().contains(QStringLiteral("border: 1px solid #c0c0c0")));
  EXPECT_TRUE(other->styleSheet().contains(QStringLiteral("color: #808080")));
}

TEST(ButtonSkin, GraphicButtonGetsTheLookOfItsState) {
  // A stand-alone button that is disabled yet under the mouse; it stores the look it is handed, so
  // the test can see what the skin chose without any painting.
  struct TButton : ISkinnableButton {
    bool IsButtonEnabled() const override { return false; }
    bool IsButtonUnderMouse() const override { return true; }
    void ApplyButtonLook(const TButtonLook& look) override { applied = look; }
    TButtonLook applied;
  } button;
  TALButtonSkin skin;
  QIcon disabledImages(QPixmap(8, 8));
  // The enabled list may be null here because bsDisabled asks only for the disabled one.
  skin.HandleGraphicButton(button, false, nullptr, &disabledImages);
  EXPECT_EQ(button.applied.State, bsDisabled);
  EXPECT_EQ(button.applied.Glyphs, &disabledImages);
  EXPECT_EQ(button.applied.Font.Color, clGray);
}

}  // namespace
