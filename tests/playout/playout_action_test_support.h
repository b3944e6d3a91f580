// The action kinds that drive playlists, run on the playout instance's own playback controls on the
// no-audio output rendered offline: two playlists whose played items stay listed, ramp files as
// items, the states a playlist is put in before an action runs, and what the action then asked of
// it as its players show it.
#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <thread>

#include "framework/exception.h"
#include "model/action.h"
#include "model/simple_items.h"
#include "playback_test_support.h"
#include "playout_instance_test_support.h"

namespace velora::test {

// What an action asked of a playlist, as told by its players afterwards.
enum class TAsked {
  Nothing,  // automation neither started nor moved on
  Play,     // automation was stopped and now plays
  Next,     // what was playing was faded for the next item
};

inline std::string AskedName(TAsked asked) {
  switch (asked) {
    case TAsked::Nothing: return "nothing";
    case TAsked::Play: return "play";
    case TAsked::Next: return "next";
  }
  return "?";
}

// Where a playlist stands before the action runs. Every scene switches automation on, so that a
// start or a fade asked of the playlist shows.
struct TScene {
  enum Kind {
    Stopped,         // automation stopped
    Playing,         // automation plays the first unplayed item of the list
    PlayingUnlisted, // a player plays an item the list does not hold; nothing of the list played
    UnlistedNext,    // stopped, and the player marked as next holds an item the list does not hold
  } kind = Stopped;
  int played = 0;  // items at the top marked as played first
};

class TActionPlayout : public TPlayoutStart {
public:
  explicit TActionPlayout(int playlists = 2, bool start = true) {
    Setting(QStringLiteral("General"), QStringLiteral("PlaylistCount"), QString::number(playlists));
    for (int i = 0; i < playlists; ++i) {
      // Played and skipped items stay in the list, so the tests read where everything went.
      Setting(QStringLiteral("Playlist%1").arg(i), QStringLiteral("MaxHistoryCount"), QStringLiteral("50"));
      // Two players for the list's own items, and one left free for an item from elsewhere.
      Setting(QStringLiteral("Playlist%1").arg(i), QStringLiteral("PlayerCount"), QStringLiteral("3"));
    }
    if (start) Start();
  }
  void Start(const TModuleClassList& classes = PlayoutClasses()) {
    TPlayoutStart::Start(classes);
    // A fade to the next item lasts long enough to be seen.
    std::dynamic_pointer_cast<IInstanceServices>(env.instance)->SetDefaultFadeDuration(3);
  }

  IFactory& Factory() { return *env.instance->GetFactory(); }
  // A new action of that kind from the instance's factory, added to `list` when one is given.
  template <class T = IAction>
  Ref<T> NewKind(const QString& id, const Ref<IActionList>& list = nullptr) {
    Ref<IInterface> object = Factory().CreateObjectByClassID(QString::fromLatin1(IAction::IID), id);
    if (list) list->Add(object);
    auto kind = std::dynamic_pointer_cast<T>(object);
    EXPECT_TRUE(kind) << id.toStdString();
    return kind;
  }
  template <class T>
  Ref<T> NewAction() {
    return NewKind<T>(T::ClassInfo().GetClassID());
  }

  // A 10 s file item named and titled `title` (its file "<title>.wav").
  Ref<TFilePlaylistItem> Ramp(const QString& title, double seconds = 10) {
    auto item = CreateObject<TFilePlaylistItem>(env.instance);
    item->SetFilename(QString::fromStdString(MakeRamp(env.TempFile(title.toStdString() + ".wav"), seconds)));
    item->SetTitle(title);
    return item;
  }
  void AddRamps(const Ref<IPlaylist>& list, const QStringList& titles) {
    for (const QString& title : titles) list->Add(Ramp(title));
  }
  void AddBreaks(const Ref<IPlaylist>& list, const QStringList& titles) {
    for (const QString& title : titles) {
      Ref<IPlaylistItem> item = Factory().CreateBreakPlaylistItem();
      item->SetTitle(title);
      list->Add(item);
    }
  }
  void AddDummies(const Ref<IPlaylist>& list, const QStringList& titles) {
    for (const QString& title : titles) {
      auto item = CreateObject<TDummyPlaylistItem>(env.instance);
      item->SetTitle(title);
      list->Add(item);
    }
  }

  void Render(double seconds) {
    RenderFrames(env, Frames(seconds));
    Settle();
  }

  // Puts playlist `control` into the scene. The list holds what the test put there.
  void Enter(const Ref<TPlaybackControl>& control, const TScene& scene) {
    // A player started by hand before automation is switched on: automation takes it as playing.
    if (scene.kind == TScene::PlayingUnlisted) {
      Ref<TOrdinaryPlayerControl> player = control->GetPlayer(control->GetPlayerCount() - 1);
      ASSERT_EQ(player->GetItem(), nullptr);
      player->DoOpen(Ramp(QStringLiteral("unlisted")), nullptr, false, nullptr);
      ASSERT_TRUE(player->DoStart());
      Render(0.3);
      ASSERT_TRUE(control->IsPlaying());
    }
    // Items are marked as played once no player loads them any more (an item in loading stays).
    Settle();
    for (int i = 0; i < scene.played; ++i) {
      control->SetItemState(control->GetItem(i), pisPlayed);
      ASSERT_EQ(control->GetMetadata(i)->GetState(), pisPlayed);
      Settle();
    }
    control->SetAutomation(true);
    ASSERT_TRUE(control->GetAutomation());
    Settle();
    switch (scene.kind) {
      case TScene::Stopped:
        break;
      case TScene::Playing:
        control->AutomationPlay();
        Render(0.3);
        ASSERT_TRUE(control->IsPlaying());
        break;
      case TScene::PlayingUnlisted:
        Render(0.3);
        ASSERT_TRUE(control->IsPlaying());
        break;
      case TScene::UnlistedNext: {
        Ref<TOrdinaryPlayerControl> player = UnlistedPlayer(control);
        ASSERT_TRUE(player);
        player->DoOpen(Ramp(QStringLiteral("unlisted")), nullptr, false, nullptr);
        Settle();
        ASSERT_EQ(player->GetState(), psLoaded);
        break;
      }
    }
  }

  // Runs the action on the playlist in the scene and tells what it asked of the playlist. For the
  // scene with an unlisted next item the mark is set under the playlist's own bracket, which the
  // action's run takes again, so no evaluation in between moves the mark back to a listed item.
  TAsked Run(const Ref<TPlaybackControl>& control, const TScene& scene, const std::function<void()>& run) {
    const bool wasPlaying = control->GetAutomationPlaying();
    const std::vector<Ref<IPlaylistItem>> sounding = Sounding(control);
    if (scene.kind == TScene::UnlistedNext) {
      TUpdateScope hold(*control);
      for (int i = 0; i < control->GetPlayerCount(); ++i) {
        Ref<TOrdinaryPlayerControl> player = control->GetPlayer(i);
        player->SetIsNext(player->GetItem() && control->IndexOf(std::dynamic_pointer_cast<IInterface>(player->GetItem())) < 0);
      }
      EXPECT_EQ(control->GetNextIndex(), -1);
      run();
    } else {
      run();
    }
    Render(0.2);
    const std::vector<Ref<IPlaylistItem>> now = Sounding(control);
    for (const Ref<IPlaylistItem>& item : sounding)
      if (std::find(now.begin(), now.end(), item) == now.end()) return TAsked::Next;
    if (!wasPlaying && control->GetAutomationPlaying()) return TAsked::Play;
    return TAsked::Nothing;
  }

  // The items the playlist's players play at full level now.
  static std::vector<Ref<IPlaylistItem>> Sounding(const Ref<TPlaybackControl>& control) {
    std::vector<Ref<IPlaylistItem>> items;
    for (int i = 0; i < control->GetPlayerCount(); ++i)
      if (control->GetPlayer(i)->GetState() == psPlaying) items.push_back(control->GetPlayer(i)->GetItem());
    return items;
  }
  // The last player that holds nothing.
  static Ref<TOrdinaryPlayerControl> UnlistedPlayer(const Ref<TPlaybackControl>& control) {
    for (int i = control->GetPlayerCount() - 1; i >= 0; --i)
      if (!control->GetPlayer(i)->GetItem()) return control->GetPlayer(i);
    return nullptr;
  }

  static QStringList Titles(const Ref<IPlaylist>& list) {
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
    return titles;
  }
};

inline QString ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return ErrorText(e);
  }
  return QString();
}

// True when another thread can take the playlist's update bracket: no step left it open.
inline bool BracketClosed(const Ref<IPlaybackControl>& control) {
  bool taken = false;
  std::thread other([&] {
    taken = control->BeginUpdateWithTimeout(uint32_t(kHangLimit.count()));
    if (taken) control->EndUpdate();
  });
  other.join();
  return taken;
}

}  // namespace velora::test
