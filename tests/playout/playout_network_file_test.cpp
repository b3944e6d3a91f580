// The network-file kinds on the playout instance's own playback control: the file item goes in at
// the next index, its address expanded for the offset time, and the playlist starts or fades to it.
#include <gtest/gtest.h>

#include "application/app_test_support.h"
#include "model/file_item.h"
#include "model/network_action_kinds.h"
#include "playout_action_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(PlayoutNetworkFileActions, TheFileGoesInAtTheNextIndexWithItsAddressExpandedForTheOffsetTime) {
  ScopedTimeZone zone("Europe/Berlin");
  TDateTime now = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 4, 9, 59, 30, 0, now));
  struct Case {
    const char* name;
    QString classID;
    bool variables;
    TScene scene;
    QStringList titles;
    QString filename;
    TAsked asked;
  };
  // A location the file manager reaches at once: the playlist opens the item it starts on the
  // caller's thread, and an open awaits a remote transfer on the clock this thread drives.
  const QString folder = QStringLiteral("/nonexistent/news/");
  const QString url = folder + QStringLiteral("%T{hhnn}.mp3");
  const Case cases[] = {
      {"play while stopped, expanded one minute ahead", "PlayNetworkFile", true, {TScene::Stopped, 1},
       {"Old", "News %T{hh}", "Next"}, folder + QStringLiteral("1000.mp3"), TAsked::Play},
      {"play while playing", "PlayNetworkFile", true, {TScene::PlayingUnlisted, 1}, {"Old", "News %T{hh}", "Next"},
       folder + QStringLiteral("1000.mp3"), TAsked::Next},
      {"insert without variables keeps the address", "InsertNetworkFile", false, {TScene::PlayingUnlisted, 1},
       {"Old", "News %T{hh}", "Next"}, url, TAsked::Nothing},
      {"a negative next index inserts at the top", "InsertNetworkFile", false, {TScene::UnlistedNext},
       {"News %T{hh}", "Old", "Next"}, url, TAsked::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionPlayout f;
    f.env.instance->SetTimeCorrection(now - LocalNow());
    Ref<TPlaybackControl> control = f.Control(0);
    f.AddDummies(control, {QStringLiteral("Old"), QStringLiteral("Next")});
    f.Enter(control, c.scene);
    if (c.scene.kind != TScene::UnlistedNext) { ASSERT_EQ(control->GetNextIndex(), 1); }
    auto action = f.NewKind<TBaseNetworkFileAction>(c.classID);
    ASSERT_TRUE(action);
    action->SetURL(url);
    action->SetItemTitle(QStringLiteral("News %T{hh}"));
    action->SetTimeOffset(30);
    if (c.variables) action->SetOptions({aoUseVariables});
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(0, 30); })), AskedName(c.asked));
    EXPECT_EQ(TActionPlayout::Titles(control), c.titles);
    auto file = FindListItem<IFilePlaylistItem>(*control, 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->GetFilename(), c.filename);
  }
}

}  // namespace
}  // namespace velora
