// The toolbar controller: where the members' buttons stand, what a click reports, the popup menus,
// the member images and every skin key it reads.
#include <gtest/gtest.h>

#include <QLayout>
#include <QMenu>
#include <QTest>

#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "framework/conversions.h"
#include "gui/button_toolbar_controller.h"
#include "gui/graphic_button.h"
#include "gui/progress_bar_drawing.h"
#include "gui_test_support.h"

namespace velora {
VELORA_ENUM(TToolbarTestMember, "ttm", (ttmAssist, ttmStop, ttmEvent, ttmEditBar, ttmMoveDown),
            ("ASSIST", "Stop", "Event", "Edit bar", "Move down"))
}  // namespace velora

using namespace velora;

namespace {

// A toolbar shaped like a playlist control bar: two left members, three right ones.
std::vector<TToolbarButtonAttributes> ControlBarLikeMembers() {
  std::vector<TToolbarButtonAttributes> members(5);
  members[ttmAssist] = {
      .Caption = "ASSIST", .Width = 100, .MarginRight = 3, .NoImage = true, .ShowCaption = true};
  members[ttmStop] = {.Caption = "Stop"};
  members[ttmEvent] = {.Caption = "Event",
                       .Width = 140,
                       .Side = TToolbarSide::Right,
                       .MarginLeft = 1,
                       .NoImage = true,
                       .ShowCaption = true};
  members[ttmEditBar] = {
      .Caption = "Edit bar", .Width = 50, .Side = TToolbarSide::Right, .MarginLeft = 1};
  members[ttmMoveDown] = {.Caption = "Move down", .Width = 50, .Side = TToolbarSide::Right};
  return members;
}

TToolbarAttributes ControlBarLikeToolbar() {
  return {.ImagePrefix = "controlbar", .ImageSize = 22, .DefaultWidth = 40, .FontSize = 14};
}

class ToolbarController : public ::testing::Test {
 protected:
  ToolbarController() {
    window_.resize(600, 36);
    panel_ = new QWidget(&window_);
    panel_->setGeometry(0, 0, 600, 36);
    controller_ = std::make_unique<TALButtonToolbarController>(
        panel_, DescribeEnum(TToolbarTestMember{}), ControlBarLikeToolbar(),
        ControlBarLikeMembers());
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  QRect PanelOf(int member) {
    panel_->layout()->activate();
    return controller_->GetButtonPanel(member)->geometry();
  }
  IConfiguration& Config() { return *env_.instance->GetConfig(); }

  test::TServicesTestEnvironment env_;
  QWidget window_;
  QWidget* panel_;
  std::unique_ptr<TALButtonToolbarController> controller_;
};

TEST_F(ToolbarController, LeftMembersStandFromTheLeftEdgeAndRightMembersEndAtTheRightEdge) {
  struct Expect {
    int member, left, width;
  };
  const auto check = [&](std::initializer_list<Expect> expected) {
    for (const Expect& e : expected) {
      SCOPED_TRACE(controller_->Key(e.member).toStdString());
      EXPECT_EQ(PanelOf(e.member).left(), e.left);
      EXPECT_EQ(PanelOf(e.member).width(), e.width);
    }
  };
  // Widths include the margins; the default width serves a member without its own.
  check({{ttmAssist, 0, 103},
         {ttmStop, 103, 40},
         {ttmEvent, 600 - 50 - 51 - 141, 141},
         {ttmEditBar, 600 - 50 - 51, 51},
         {ttmMoveDown, 550, 50}});
  // The button sits inside the margins.
  EXPECT_EQ(controller_->GetButton(ttmAssist)->geometry(), QRect(0, 0, 100, 36));
  EXPECT_EQ(controller_->GetButton(ttmEvent)->geometry(), QRect(1, 0, 140, 36));
  // A hidden member takes no room, on either side.
  controller_->SetVisible(ttmAssist, false);
  controller_->SetVisible(ttmEditBar, false);
  EXPECT_FALSE(controller_->IsVisible(ttmAssist));
  check({{ttmStop, 0, 40}, {ttmEvent, 600 - 50 - 141, 141}, {ttmMoveDown, 550, 50}});
  controller_->SetVisible(ttmAssist, true);
  check({{ttmAssist, 0, 103}, {ttmStop, 103, 40}});
}

// A panel narrower than the shown buttons (a large scale factor) leaves whole buttons out, the
// right side's inner one first, then the left side's outer one, and none is squeezed; they come
// back with the room. The owner's visibility is not touched.
TEST_F(ToolbarController, ANarrowPanelLeavesWholeButtonsOutInsteadOfSqueezingThem) {
  const auto shown = [&] {
    QStringList keys;
    for (int m = 0; m < controller_->Count(); ++m)
      if (controller_->GetButtonPanel(m)->isVisibleTo(panel_)) keys << controller_->Key(m);
    return keys.join(QLatin1Char(' '));
  };
  const auto resize = [&](int width) {
    panel_->resize(width, 36);
    QApplication::processEvents();
  };
  struct TCase {
    int width;
    const char* shown;
  };
  // Widths with margins: Assist 103, Stop 40 | Event 141, EditBar 51, MoveDown 50 (385 in all).
  for (const TCase& c : {TCase{385, "Assist Stop Event EditBar MoveDown"},
                         TCase{384, "Assist Stop EditBar MoveDown"},
                         TCase{200, "Assist Stop MoveDown"}, TCase{143, "Assist Stop"},
                         TCase{142, "Assist"}, TCase{600, "Assist Stop Event EditBar MoveDown"}}) {
    SCOPED_TRACE(c.width);
    resize(c.width);
    EXPECT_EQ(shown(), QString::fromLatin1(c.shown));
    for (int m = 0; m < controller_->Count(); ++m) {
      EXPECT_TRUE(controller_->IsVisible(m));
      if (controller_->GetButtonPanel(m)->isVisibleTo(panel_)) {
        EXPECT_EQ(PanelOf(m).width(), controller_->GetButtonPanel(m)->maximumWidth());
      }
    }
  }
  // A member the owner hides frees its room for the others.
  resize(384);
  controller_->SetVisible(ttmStop, false);
  EXPECT_EQ(shown(), QStringLiteral("Assist Event EditBar MoveDown"));
  controller_->SetVisible(ttmStop, true);
  EXPECT_EQ(shown(), QStringLiteral("Assist Stop EditBar MoveDown"));
}

TEST_F(ToolbarController, ClickCarriesTheModifiersOfThePressAndAMenuReplacesTheClick) {
  std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks;
  controller_->OnClick = [&](int member, Qt::KeyboardModifiers modifiers) {
    clicks.emplace_back(member, modifiers);
  };
  TALGraphicButton* stop = controller_->GetButton(ttmStop);
  // Shift held when the button went down and let go before the release: the click is a Shift click.
  QTest::mousePress(stop, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  QTest::mouseRelease(stop, Qt::LeftButton, {}, QPoint(5, 5));
  // And the reverse: pressed plain, Shift only at the release.
  QTest::mousePress(stop, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(stop, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0], std::make_pair(int(ttmStop), Qt::KeyboardModifiers(Qt::ShiftModifier)));
  EXPECT_EQ(clicks[1], std::make_pair(int(ttmStop), Qt::KeyboardModifiers()));

  // A disabled member does not click.
  controller_->SetEnabled(ttmStop, false);
  QTest::mouseClick(stop, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.size(), 2u);

  QMenu menu;
  menu.addAction(QStringLiteral("One"));
  controller_->SetPopupMenu(ttmEditBar, &menu);
  TALGraphicButton* editBar = controller_->GetButton(ttmEditBar);
  QTest::mouseClick(editBar, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.size(), 2u);
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.pos(), editBar->mapToGlobal(QPoint(0, editBar->height())));
  menu.hide();
  controller_->SetPopupMenu(ttmEditBar, nullptr);
  QTest::mouseClick(editBar, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[2].first, int(ttmEditBar));
}

TEST_F(ToolbarController, CaptionsHintsImagesAndTheToolbarFontSize) {
  TALGraphicButton* assist = controller_->GetButton(ttmAssist);
  TALGraphicButton* stop = controller_->GetButton(ttmStop);
  EXPECT_EQ(assist->Caption(), QStringLiteral("ASSIST"));
  EXPECT_EQ(stop->Caption(), QString());  // captions off unless the member shows its own
  EXPECT_EQ(stop->Hint(), QStringLiteral("Stop"));
  EXPECT_EQ(controller_->GetSkin(ttmStop).GetFont(bsActiveHover).Size, 14);
  // The member with an image draws it over its face; the one without draws none.
  const QColor face = ToQColor(ColorToRGB(controller_->GetSkin(ttmStop).GetColor(bsInactive)));
  const QImage withImage = stop->grab().toImage();
  int imagePixels = 0;
  for (int y = 4; y < withImage.height() - 4; ++y)
    for (int x = 4; x < withImage.width() - 4; ++x)
      imagePixels += withImage.pixelColor(x, y) != face;
  EXPECT_GT(imagePixels, 20);
  const QImage withoutImage = controller_->GetButton(ttmEvent)->grab().toImage();
  EXPECT_EQ(withoutImage.pixelColor(70, 3), face);
}

TEST_F(ToolbarController, SkinKeysOfTheGeneralAndTheMembersOwnKindAndTheLastSectionWins) {
  const QString kOwn = "PlaylistToolbar0", kCommon = "PlaylistToolbar";
  Config().WriteInteger(ccSkin, kOwn, "Height", 44);
  Config().WriteColor(ccSkin, kOwn, "BackgroundColor", RGBToColor(10, 20, 30));
  Config().WriteString(ccSkin, kOwn, "Captions", "on");
  // General button keys, one member's own keys over them.
  Config().WriteInteger(ccSkin, kOwn, "ButtonMarginTop", 2);
  Config().WriteInteger(ccSkin, kOwn, "ButtonMarginBottom", 4);
  Config().WriteInteger(ccSkin, kOwn, "ButtonWidth", 60);
  Config().WriteInteger(ccSkin, kOwn, "StopButtonWidth", 70);
  Config().WriteInteger(ccSkin, kOwn, "StopButtonMarginLeft", 5);
  Config().WriteInteger(ccSkin, kOwn, "StopButtonMarginRight", 6);
  Config().WriteString(ccSkin, kOwn, "EditBarButtonVisible", "off");
  Config().WriteString(ccSkin, kOwn, "StopButtonCaption", "HALT");
  // The common section, read last, wins over the playlist's own.
  Config().WriteString(ccSkin, kOwn, "AssistButtonCaption", "OWN");
  Config().WriteString(ccSkin, kCommon, "AssistButtonCaption", "COMMON");
  // Button skins: the general prefix, then the member's.
  Config().WriteColor(ccSkin, kOwn, "ButtonActiveColor", RGBToColor(1, 2, 3));
  Config().WriteColor(ccSkin, kOwn, "MoveDownButtonActiveColor", RGBToColor(4, 5, 6));
  controller_->GetSkin(ttmAssist).SetColor(bsInactive,
                                           RGBToColor(46, 204, 113));  // a preset the skin keeps

  controller_->LoadSkin(Config(), ccSkin, {kOwn, kCommon});
  QApplication::processEvents();
  EXPECT_EQ(panel_->height(), 44);
  EXPECT_EQ(panel_->palette().color(QPalette::Window), QColor(10, 20, 30));
  EXPECT_EQ(controller_->GetButton(ttmStop)->Caption(),
            QStringLiteral("HALT"));  // captions on for all
  EXPECT_EQ(controller_->GetButton(ttmAssist)->Caption(), QStringLiteral("COMMON"));
  EXPECT_EQ(controller_->GetButton(ttmStop)->Hint(), QStringLiteral("HALT"));
  EXPECT_FALSE(controller_->IsVisible(ttmEditBar));
  controller_->SetVisible(ttmEditBar, true);  // the owner cannot show what the skin hides
  EXPECT_FALSE(controller_->IsVisible(ttmEditBar));
  EXPECT_FALSE(controller_->GetButtonPanel(ttmEditBar)->isVisible());
  EXPECT_EQ(PanelOf(ttmAssist), QRect(0, 0, 60 + 3, 44));
  EXPECT_EQ(PanelOf(ttmStop), QRect(63, 0, 70 + 5 + 6, 44));
  EXPECT_EQ(controller_->GetButton(ttmStop)->geometry(), QRect(5, 2, 70, 44 - 2 - 4));
  EXPECT_EQ(PanelOf(ttmMoveDown).right(), 599);
  EXPECT_EQ(controller_->GetSkin(ttmStop).GetColor(bsActive), RGBToColor(1, 2, 3));
  EXPECT_EQ(controller_->GetSkin(ttmMoveDown).GetColor(bsActive), RGBToColor(4, 5, 6));
  EXPECT_EQ(controller_->GetSkin(ttmAssist).GetColor(bsInactive), RGBToColor(46, 204, 113));

  // Full width: the visible buttons share the whole row.
  Config().WriteString(ccSkin, kCommon, "FullWidth", "on");
  controller_->LoadSkin(Config(), ccSkin, {kOwn, kCommon});
  int covered = 0;
  for (int m : {ttmAssist, ttmStop, ttmEvent, ttmMoveDown}) covered += PanelOf(m).width();
  EXPECT_EQ(covered, 600);
  EXPECT_EQ(PanelOf(ttmAssist).left(), 0);
  EXPECT_EQ(PanelOf(ttmMoveDown).right(), 599);
}

}  // namespace
