// The player countdown over real players: two playlists' players play small sox-made files on the no-audio
// output rendered offline, and the window's text is read at given output samples, as each of its
// countdown kinds and options chooses over the players that play.
#include <gtest/gtest.h>

#include "editors/tools/time_tool_windows.h"
#include "gui/gui_test_support.h"
#include "playout/playout_instance_test_support.h"

namespace velora {
namespace {

struct TReading {
  TPlayerCountdownType type;
  TPlayerCountdownOptions options;
  const char* text;
};

class PlayerCountdownOverPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    s_.Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QStringLiteral("2"));
    ASSERT_NO_FATAL_FAILURE(s_.Start());
    window_ = std::make_unique<TPlayerCountdownToolWindowForm>(nullptr, s_.env.instance);
    window_->SetActive(true);
  }
  void TearDown() override {
    window_.reset();
    for (Ref<TOrdinaryPlayerControl> player : {First(), Second()})
      if (player) player->DoStop();
    test::TPlayoutStart::Settle();
  }

  Ref<TOrdinaryPlayerControl> First() { return s_.env.instance ? s_.Control(0)->GetPlayer(0) : nullptr; }
  Ref<TOrdinaryPlayerControl> Second() { return s_.env.instance ? s_.Control(1)->GetPlayer(0) : nullptr; }
  void Play(const Ref<TOrdinaryPlayerControl>& player, const std::string& name, double seconds) {
    player->DoOpen(test::FileItem(s_.env, test::MakeMultiSine(s_.env.TempFile(name), 1, seconds, 8000)), nullptr, false, nullptr);
    ASSERT_TRUE(player->DoStart());
    test::TPlayoutStart::Settle();
  }
  // Renders on to `seconds` of output in all.
  void RenderTo(double seconds) {
    test::RenderFrames(s_.env, test::Frames(seconds) - rendered_);
    rendered_ = test::Frames(seconds);
    test::TPlayoutStart::Settle();
  }
  void Expect(const std::vector<TReading>& readings) {
    for (const TReading& r : readings) {
      SCOPED_TRACE(TEnum<TPlayerCountdownType>::ToKey(r.type).toStdString() + " " +
                   TEnumSet<TPlayerCountdownOptions>::ToString(r.options).toStdString());
      window_->SetCountdownType(r.type);
      window_->SetCountdownOptions(r.options);
      EXPECT_EQ(window_->GetTimeText(), QString::fromLatin1(r.text));
    }
  }

  test::TPlayoutStart s_;
  std::unique_ptr<TPlayerCountdownToolWindowForm> window_;
  int64_t rendered_ = 0;
};

TEST_F(PlayerCountdownOverPlayers, FollowsThePlayersAtTheirSamples) {
  const TPlayerCountdownOptions none;
  const TPlayerCountdownOptions newest{pcoOnlyMostRecentPlayer};
  // Nothing plays: nothing to show, and the window hides with AutoHide.
  window_->SetAutoHide(true);
  Expect({{pctRemain, none, ""}, {pctElapsed, none, ""}});
  EXPECT_FALSE(window_->isVisibleTo(nullptr));
  window_->SetAutoHide(false);

  // A 3:40 item on the first playlist; 15.25 s played.
  ASSERT_NO_FATAL_FAILURE(Play(First(), "long.wav", 220));
  RenderTo(15.25);
  Expect({{pctRemain, none, "3:24"},
          {pctElapsed, none, "0:15"},
          {pctDuration, none, "3:40"},
          {pctOutro, none, "0:00"},
          {pctRamp, none, ""},
          {pctEOF, none, ""}});
  EXPECT_TRUE(window_->isVisible());

  // A 20 s item on the second playlist from 15.25 s; at 20.5 s it has 14.75 s left and the long
  // one 3:19.5: the longer time wins unless only the newest player counts.
  ASSERT_NO_FATAL_FAILURE(Play(Second(), "short.wav", 20));
  RenderTo(20.5);
  ASSERT_EQ(std::dynamic_pointer_cast<TPlayoutInstance>(s_.env.instance)->GetActivePlayers().size(), 2u);
  Expect({{pctRemain, none, "3:19"},
          {pctRemain, newest, "0:14"},
          {pctElapsed, none, "0:20"},
          {pctElapsed, newest, "0:05"},
          {pctDuration, newest, "0:20"}});

  // The short item ended at 35.25 s: the long one is alone again.
  RenderTo(35.75);
  ASSERT_EQ(std::dynamic_pointer_cast<TPlayoutInstance>(s_.env.instance)->GetActivePlayers().size(), 1u);
  Expect({{pctRemain, newest, "3:04"}, {pctElapsed, none, "0:35"}});

  // Stopped: empty again, and hidden with AutoHide.
  First()->DoStop();
  test::TPlayoutStart::Settle();
  window_->SetAutoHide(true);
  Expect({{pctRemain, none, ""}});
  EXPECT_FALSE(window_->isVisibleTo(nullptr));
}

}  // namespace
}  // namespace velora
