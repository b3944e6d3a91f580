// The text commands of a playlist that steer automation and add, insert and append files, each
// with the line it logs, on the no-audio output rendered offline.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "application/remote_controller.h"
#include "exchange/exchange_module.h"
#include "model/container_items.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::TPlaybackEnv;

void Send(TPlaybackEnv& s, const QString& command) {
  s.Services().GetRemoteController()->ExecuteCommand(command);
  s.Settle();
}

struct TAutomationWordCase {
  const char* command;
  bool playing;          // automation runs afterwards
  TPlayerState aPlayer;  // the state of A's player afterwards
  bool bStarted;
};

// Automation plays A (10 s); B follows.
TEST(PlaybackCommandWords, AutomationWordsSteerTheRunningAutomation) {
  const TAutomationWordCase cases[] = {
      {"AUTOMATION 1 STOP", false, psFading, false},
      {"AUTOMATION 1 BREAK", false, psPlaying, false},
      {"AUTOMATION 1 NEXT", true, psFading, true},
      {"AUTOMATION 1 FORCENEXT", true, psFading, true},
      {"AUTOMATION 1 REWIND", true, psPlaying, false},
      {"AUTOMATION 2 STOP", true, psPlaying, false},
  };
  for (const TAutomationWordCase& c : cases) {
    SCOPED_TRACE(c.command);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("AutomationSinglePlayer"), QStringLiteral("off"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 10), b = s.Item(QStringLiteral("B"), 10);
    s.pc->Add(a);
    s.pc->Add(b);
    Send(s, QStringLiteral("AUTOMATION 1 ON"));
    Send(s, QStringLiteral("AUTOMATION 1 PLAY"));
    s.Render(1);
    const int player = s.pc->GetPlayerOfItem(a);
    ASSERT_GE(player, 0);
    ASSERT_EQ(s.pc->GetPlayer(player)->GetState(), psPlaying);
    Send(s, QString::fromLatin1(c.command));
    EXPECT_EQ(s.pc->GetAutomationPlaying(), c.playing);
    EXPECT_EQ(s.pc->GetPlayer(player)->GetState(), c.aPlayer);
    EXPECT_EQ(s.StateOf(b) == pisPlaying, c.bStarted);
  }
}

struct TFileCommandCase {
  const char* command;   // with %1 for the file
  const char* file;      // "audio" (a WAV file), "missing" (a playlist file that is not there) or
                         // "gone" (an audio file that is not there)
  const char* expected;  // the list afterwards: A the item there before, W the file's
  const char* line;      // the line logged, with %1 for the file; a prefix for errors
};

TEST(PlaybackCommandWords, FileCommandsChangeTheListAndSayWhatTheyDid) {
  const TFileCommandCase cases[] = {
      {"PLAYLIST 1 ADDFILE %1", "audio", "AW", "Added %1"},
      {"PLAYLIST 1 INSERTFILE %1", "audio", "WA", "Inserted %1"},
      {"PLAYLIST 1 LOAD %1", "missing", "A", "Error loading %1: "},
      {"PLAYLIST 1 INSERT %1", "missing", "A", "Error inserting %1: "},
      {"PLAYLIST 1 APPEND %1", "missing", "A", "Error appending %1: "},
      {"PLAYLIST 1 APPEND %1", "audio", "A", "Error appending %1: "},
      {"PLAYLIST 1 ADDFILE %1", "gone", "A", "Error adding %1: File not found: %1"},
      {"PLAYLIST 1 INSERTFILE %1", "gone", "A", "Error inserting %1: File not found: %1"},
      {"PLAYLIST 2 ADDFILE %1", "audio", "A", ""},
  };
  for (const TFileCommandCase& c : cases) {
    const std::string kind = c.file;
    SCOPED_TRACE(std::string(c.command) + " " + kind);
    TPlaybackEnv s;
    for (int p = 0; p < 2; ++p) s.PlayerSetting(p, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 3);
    s.pc->Add(a);
    s.Settle();
    const QString file = kind == "audio"  ? QString::fromStdString(test::MakeMarkedRamp(s.p.env.TempFile("w.wav"), 3, 0))
                         : kind == "gone" ? QString::fromStdString(s.p.env.TempFile("gone.wav"))
                                          : QString::fromStdString(s.p.env.TempFile("missing.vrp"));
    Send(s, QString::fromLatin1(c.command).arg(file));
    QString seen;
    for (int i = 0; i < s.pc->GetCount(); ++i) seen += s.pc->GetItem(i) == a ? QStringLiteral("A") : QStringLiteral("W");
    EXPECT_EQ(seen, QString::fromLatin1(c.expected));
    const QStringList log = s.Log();
    const QString line = *c.line ? QString::fromLatin1(c.line).arg(file) : QString();
    // The command says what it did in one line, and only that: a refused file is not also "Added".
    QStringList naming;
    for (const QString& l : log)
      if (l.contains(file)) naming << l;
    if (line.isEmpty()) {
      EXPECT_TRUE(naming.isEmpty()) << naming.join(QStringLiteral("\n")).toStdString();
    } else {
      ASSERT_EQ(naming.size(), 1) << log.join(QStringLiteral("\n")).toStdString();
      EXPECT_TRUE(naming[0].startsWith(line)) << naming[0].toStdString();
    }
  }
}

// A playlist file that names itself on a file line, given to each file command: that line becomes
// an error item with a warning, the rest loads, and the command says what it did. Such a file used
// to be read again and again until the stack ran out.
TEST(PlaybackCommandWords, AFileThatNamesItselfLoadsWithAnErrorItemAtThatLine) {
  struct TCase {
    const char* command;   // with %1 for the file
    const char* expected;  // A the item there before, W a file of the playlist, ! the error item,
                           // (...) an embedded playlist
    const char* line;      // the line logged, with %1 for the file
  };
  const TCase cases[] = {
      {"PLAYLIST 1 LOAD %1", "W!W", "Loaded %1"},
      {"PLAYLIST 1 ADDFILE %1", "A(W!W)", "Added %1"},
      {"PLAYLIST 1 INSERTFILE %1", "(W!W)A", "Inserted %1"},
  };
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass()};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    TPlaybackEnv s;
    for (int p = 0; p < 2; ++p) s.PlayerSetting(p, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start(classes);
    auto a = s.Item(QStringLiteral("A"), 3);
    s.pc->Add(a);
    s.Settle();
    const QString audio = QString::fromStdString(test::MakeMarkedRamp(s.p.env.TempFile("w.wav"), 3, 0));
    const QString file = QString::fromStdString(s.p.env.TempFile("self.m3u"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write((audio + QStringLiteral("\n") + QFileInfo(file).fileName() + QStringLiteral("\n") + audio + QStringLiteral("\n")).toUtf8());
    out.close();
    Send(s, QString::fromLatin1(c.command).arg(file));
    std::function<QString(const Ref<IPlaylist>&)> describe = [&](const Ref<IPlaylist>& list) {
      QString seen;
      for (int i = 0; i < list->GetCount(); ++i) {
        const Ref<IPlaylistItem> item = list->GetItem(i);
        if (item == a) seen += u'A';
        else if (auto embedded = std::dynamic_pointer_cast<IEmbeddedPlaylistPlaylistItem>(item))
          seen += u'(' + describe(embedded->GetPlaylist()) + u')';
        else if (item->GetTitle().startsWith(QStringLiteral("M3U IMPORT ERROR: "))) seen += u'!';
        else if (item->IsFile()) seen += u'W';
        else seen += u'?';
      }
      return seen;
    };
    EXPECT_EQ(describe(s.pc), QString::fromLatin1(c.expected));
    const QStringList log = s.Log();
    const QString line = QString::fromLatin1(c.line).arg(file);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line); }), 1)
        << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Playlist includes itself: ")).size(), 1) << log.join(u'\n').toStdString();
  }
}

// "ALL PLAYERS" reaches every player of every playlist, and each playlist answers it in its own
// mode: one in automation ignores a STOP, one in assist mode stops.
TEST(PlaybackCommandWords, AllPlayersStopIsAnsweredByEachPlaylistInItsMode) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Setting(QStringLiteral("MaxHistoryCount"), QStringLiteral("50"), QStringLiteral("Playlist1"));
  s.Start();
  Ref<TPlaybackControl> assist = TPlaybackControl::Create(s.p.env.instance, 1);
  auto a = s.Item(QStringLiteral("A"), 10), b = s.Item(QStringLiteral("B"), 10);
  s.pc->Add(a);
  assist->Add(b);
  s.Settle();
  Send(s, QStringLiteral("AUTOMATION 1 ON"));
  Send(s, QStringLiteral("AUTOMATION 1 PLAY"));
  assist->GetPlayer(0)->Start();
  s.Settle();
  s.Render(1);
  ASSERT_EQ(s.StateOf(a), pisPlaying);
  ASSERT_EQ(assist->GetPlayer(0)->GetState(), psPlaying);
  Send(s, QStringLiteral("ALL PLAYERS STOP"));
  EXPECT_EQ(s.pc->GetPlayer(s.pc->GetPlayerOfItem(a))->GetState(), psPlaying);
  EXPECT_NE(assist->GetPlayerOfItem(b) >= 0 ? assist->GetPlayer(assist->GetPlayerOfItem(b))->GetState() : psEmpty,
            psPlaying);
  EXPECT_EQ(assist->GetMetadataOfItem(b)->GetState(), pisPlayed);
  assist->Finalize();
  s.Settle();
}

}  // namespace
}  // namespace velora
