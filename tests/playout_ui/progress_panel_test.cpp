// The global progress panel: its interval and height, the idle picture, the bar of the first
// active player, and auto-hide giving its space back while nothing plays.
#include <gtest/gtest.h>

#include <QPainter>

#include "application/ini_configuration.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "playout/player_control.h"
#include "playout_ui/playlist/progress_panel.h"

using namespace velora;
using test::RunEventsUntil;
using test::TFormStart;

namespace {

// Colours no other part of the picture has, written to the skin.
void DistinctSkin(TFormStart& f) {
  // Both colours go into the skin before the engine starts and the panel is made, which is the
  // order its caller keeps.
  SetSkinCategory(ccSkin);
  // The text holds blue, green and red in that order: $00102030 comes back as red 0x30, green
  // 0x20, blue 0x10, which the idle test checks.
  f.Write(ccSkin, QStringLiteral("ProgressBar"), QStringLiteral("ProgressBarIdleColor"), QStringLiteral("$00102030"));
  f.Write(ccSkin, QStringLiteral("ProgressBar"), QStringLiteral("ProgressBarBorderColor"), QStringLiteral("$00405060"));
}

}  // namespace

TEST(ProgressPanel, IntervalAtLeastOneMillisecondAndThirtyTwoPixelsHigh) {
  struct TCase {
    const char* interval;  // nullptr: not written
    int expected;
  };
  // An unset key gives 100, a usable value such as 250 passes unchanged, and 0 or -5 is raised to
  // 1, so the interval cannot be zero or negative.
  for (const TCase& c : {TCase{nullptr, 100}, TCase{"0", 1}, TCase{"-5", 1}, TCase{"250", 250}}) {
    SCOPED_TRACE(c.interval ? c.interval : "(unset)");
    TFormStart f;
    if (c.interval)
      f.Write(ccGUI, QStringLiteral("ProgressBar"), QStringLiteral("UpdateInterval"), QString::fromLatin1(c.interval));
    // The setting has to be written before this, because the panel is built from the started
    // instance right afterwards.
    f.StartEngine();
    TProgressPanel panel(std::dynamic_pointer_cast<IPlayoutInstance>(f.s.env.instance), nullptr);
    EXPECT_EQ(panel.UpdateInterval(), c.expected);
    EXPECT_EQ(panel.height(), 32);
  }
}

TEST(ProgressPanel, IdleIsFramedAndTheFirstActivePlayerIsDrawnByThePainter) {
  VELORA_REQUIRE_SOX();
  TFormStart f(2);
  DistinctSkin(f);
  f.StartEngine();
  TProgressPanel panel(std::dynamic_pointer_cast<IPlayoutInstance>(f.s.env.instance), nullptr);
  panel.resize(300, 32);
  panel.show();
  // Ticked by hand, so the picture is current without waiting for the update interval.
  panel.Tick();
  const QImage idle = panel.Picture();
  ASSERT_EQ(idle.size(), QSize(300, 32));
  // (0, 0) and (299, 31) are the outermost pixels of a 300 x 32 picture, so the frame must reach
  // the very edge; (150, 16) lies well inside it.
  EXPECT_EQ(QColor(idle.pixel(0, 0)), panel.Colors().Border);
  EXPECT_EQ(QColor(idle.pixel(299, 31)), panel.Colors().Border);
  EXPECT_EQ(QColor(idle.pixel(150, 16)), panel.Colors().Idle);
  EXPECT_EQ(panel.Colors().Idle, QColor(0x30, 0x20, 0x10));

  // Two players on air: the panel follows the first entry of the active list (the newest).
  Ref<TOrdinaryPlayerControl> older = f.s.Control(0)->GetPlayer(0);
  Ref<TOrdinaryPlayerControl> newer = f.s.Control(1)->GetPlayer(0);
  // The lengths differ on purpose: after two seconds the 10 s item is 20 % through and the 20 s
  // item 10 %.
  older->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("older.wav"), 10)), nullptr, false, nullptr);
  newer->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("newer.wav"), 20)), nullptr, false, nullptr);
  ASSERT_TRUE(older->DoStart());
  // Started second, so that this player comes to the front of the active list.
  ASSERT_TRUE(newer->DoStart());
  test::Settle();
  // Two seconds played: the bars of the 10 s and the 20 s item differ.
  test::RenderFrames(f.s.env, test::Frames(2));
  test::Settle();
  auto playout = std::dynamic_pointer_cast<TPlayoutInstance>(f.s.env.instance);
  // Checked before the pictures are compared, so that a change in the list's order shows up here
  // and not as a puzzling pixel difference.
  ASSERT_EQ(playout->GetActivePlayers().front(), newer);
  panel.Tick();
  // A new QImage is uninitialised, so the exact comparison below also needs DrawPlayer to cover
  // the whole rectangle.
  QImage expected(300, 32, QImage::Format_RGB32);
  {
    // The inner scope ends the painter before the image is compared.
    QPainter painter(&expected);
    TProgressPanel::DrawPlayer(newer, panel.Options(), panel.Colors(), QRect(0, 0, 300, 32), painter);
  }
  EXPECT_EQ(panel.Picture(), expected);
  QImage other(300, 32, QImage::Format_RGB32);
  {
    QPainter painter(&other);
    TProgressPanel::DrawPlayer(older, panel.Options(), panel.Colors(), QRect(0, 0, 300, 32), painter);
  }
  // Without this the comparison above would prove little: if both players drew the same bar, a
  // panel following the wrong one would pass too.
  EXPECT_NE(other, expected);
  EXPECT_NE(panel.Picture(), idle);
  older->DoStop();
  newer->DoStop();
  test::Settle();
}

TEST(ProgressPanel, AutoHideFreesItsSpaceWhileNothingPlays) {
  VELORA_REQUIRE_SOX();
  TFormStart f;
  f.FixedPlacement();
  f.Write(ccGUI, QStringLiteral("ProgressBar"), QStringLiteral("Enabled"), QStringLiteral("on"));
  f.Write(ccGUI, QStringLiteral("ProgressBar"), QStringLiteral("AutoHide"), QStringLiteral("on"));
  TAutoMainForm& form = f.Show();
  TProgressPanel* panel = form.ProgressPanel();
  ASSERT_NE(panel, nullptr);
  // Tick decides whether the panel shows; the event loop then has to run before the new layout can
  // be measured.
  panel->Tick();
  QApplication::processEvents();
  EXPECT_FALSE(panel->isVisible());
  // Measured while the panel is hidden, so this is the height the playback form must lose 32
  // pixels from and later get back in full.
  const int fullHeight = form.PlaybackForm(0)->height();
  Ref<TOrdinaryPlayerControl> player = f.s.Control(0)->GetPlayer(0);
  player->DoOpen(test::FileItem(f.s.env, test::MakeRamp(f.s.env.TempFile("on.wav"), 10)), nullptr, false, nullptr);
  ASSERT_TRUE(player->DoStart());
  test::Settle();
  panel->Tick();
  QApplication::processEvents();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(form.PlaybackForm(0)->height(), fullHeight - 32);
  player->DoStop();
  test::Settle();
  // Stopping the player is followed by another tick, since the panel looks at the active players
  // there.
  panel->Tick();
  QApplication::processEvents();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(form.PlaybackForm(0)->height(), fullHeight);
}

TEST(ProgressPanel, OnlyCreatedWhenEnabled) {
  for (bool enabled : {false, true}) {
    TFormStart f;
    // The false case writes nothing at all, so it also pins down that the panel is off by default.
    if (enabled) f.Write(ccGUI, QStringLiteral("ProgressBar"), QStringLiteral("Enabled"), QStringLiteral("on"));
    EXPECT_EQ(f.Make().ProgressPanel() != nullptr, enabled);
  }
}
