// The duration a stop line publishes is what was heard of the item: sox-made files played in
// automation on the no-audio output rendered offline, ended by their end, by a fade at a
// start-next point, by hand (at once and with a fade), and paused by hand on the way. The time
// an item stands paused is not heard, nor is the time its stop takes to be handled.
#include <gtest/gtest.h>

#include "publishing_test_support.h"

namespace velora {
namespace {

using test::TStation;

struct TDurationCase {
  const char* name;
  double fileSeconds;
  double startNextAndFadeOut;  // the item's start-next and fade-out points; 0: none
  double handAt;               // when the hand acts; 0: never
  enum { None, Stop, FadeOut, Pause } hand;
  double heard;
};

TEST(PublishedDurations, TheStopLineCarriesWhatWasHeard) {
  VELORA_REQUIRE_SOX();
  constexpr double kFade = 3.0;
  const TDurationCase cases[] = {
      {"played to its end", 15, 0, 0, TDurationCase::None, 15},
      {"faded at its start-next point", 20, 12, 0, TDurationCase::None, 12 + kFade},
      {"stopped by hand", 20, 0, 8, TDurationCase::Stop, 8},
      {"faded out by hand", 20, 0, 8, TDurationCase::FadeOut, 8 + kFade},
      {"paused by hand for 2 s, then played to its end", 15, 0, 6, TDurationCase::Pause, 15},
  };
  for (const TDurationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStation st;
    const QString file = st.Path(QStringLiteral("log.txt"));
    test::FileInterface(st, file, {}, QStringLiteral("E %b %d"));
    st.Start();
    const auto item = [&](const QString& title, double seconds) {
      auto i = CreateObject<TFilePlaylistItem>(st.s.env.instance);
      i->SetFilename(QString::fromStdString(
          test::MakeMultiSine(st.s.env.TempFile(title.toStdString() + ".wav"), 2, seconds)));
      i->SetTitle(title);
      i->SetFadeDuration(kFade);
      return i;
    };
    auto a = item(QStringLiteral("A"), c.fileSeconds);
    if (c.startNextAndFadeOut > 0) {
      a->SetCuePosition(ptStartNext, c.startNextAndFadeOut);
      a->SetCuePosition(ptFadeOut, c.startNextAndFadeOut);
    }
    st.Add(a);
    st.Add(item(QStringLiteral("B"), 30));
    // The operator's commands as they reach the player. Automation takes none and ends a play
    // that pauses; a paused item goes on in live assist.
    const bool assist = c.hand == TDurationCase::Pause;
    const auto playerOfA = [&] {
      Ref<TPlayerControl> player;
      for (int i = 0; i < st.pc->GetPlayerCount(); ++i)
        if (auto each = st.pc->GetPlayer(i); each && each->GetItem() == a)
          player = std::dynamic_pointer_cast<TPlayerControl>(each);
      return player;
    };
    if (assist) {
      auto player = playerOfA();
      ASSERT_TRUE(player);
      ASSERT_TRUE(player->DoStart());
      test::TPlayoutStart::Settle();
    } else {
      st.Play();
    }
    if (c.hand != TDurationCase::None) {
      st.Render(c.handAt);
      Ref<TPlayerControl> player = playerOfA();
      ASSERT_TRUE(player);
      switch (c.hand) {
        case TDurationCase::Stop: player->DoStop(); break;
        case TDurationCase::FadeOut: player->DoFadeOut(); break;
        default:
          ASSERT_TRUE(player->DoPause());
          test::TPlayoutStart::Settle();
          st.Render(2);
          ASSERT_TRUE(player->DoStart());
          break;
      }
      test::TPlayoutStart::Settle();
    }
    st.Render(c.fileSeconds + 4 - c.handAt);
    QStringList stops;
    for (const QString& line : QString::fromUtf8(test::ReadAll(file)).split(QStringLiteral("\r\n")))
      if (line.startsWith(QStringLiteral("E A "))) stops << line;
    ASSERT_EQ(stops.size(), 1) << QString::fromUtf8(test::ReadAll(file)).toStdString();
    // %d: 100 ns units. The output's frames are counted: exact to a frame or two (1 / 44100 s
    // is 227 units), far inside one period of the device.
    EXPECT_NEAR(stops[0].section(u' ', 2).toDouble() / 1e7, c.heard, 3.0 / 44100) << stops[0].toStdString();
  }
}

}  // namespace
}  // namespace velora
