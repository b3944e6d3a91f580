// A studio's day with files brought from another machine: a playlist for exchange whose items
// start with actions, a cart wall page whose cart's item stops with one, and an audio file with a
// CUE sheet whose first title begins with U+FEFF. The station loads them and plays them in
// automation and in the cart on the no-audio output rendered offline: no action of theirs runs and
// the system log names both files, until the operator allows them; the title survives a save.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "application/ini_configuration.h"
#include "cartwall_test_support.h"
#include "exchange/exchange_module.h"
#include "model/cue_data.h"
#include "model/playlist.h"
#include "model/standard_action_kinds.h"
#include "playout/playback_control.h"

namespace velora {
namespace {

using test::TCartwallEnv;
using test::TConsentModule;
using test::TPlayoutEnv;
using test::TRecorder;

const QString kStartMark = QStringLiteral("STUDIO START MARK");
const QString kStopMark = QStringLiteral("STUDIO STOP MARK");
const QString kWarning = QStringLiteral("Actions in %1 that were not saved on this machine were left disabled: ");
const QString kTitle = QString(QChar(0xFEFF)) + QStringLiteral("Morning news");

const TModuleClassList& Classes() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TConsentModule::ModuleClass()};
  return classes;
}

void Write(const QString& path, const QByteArray& text) {
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
}

// The station: its cart wall and playlist 1 in automation; played entries stay in the list.
struct TStation {
  TStation() {
    w.s.env.WriteSetting(ccMain, QStringLiteral("Playlist0"), QStringLiteral("MaxHistoryCount"), QStringLiteral("50"));
    w.Start(Classes());
    pc = TPlaybackControl::Create(w.s.env.instance, 0);
    TPlayoutEnv::Settle();
  }
  ~TStation() {
    if (!pc) return;
    pc->Finalize();
    TPlayoutEnv::Settle();
    pc.reset();
  }
  IFactory& Factory() { return *w.s.env.instance->GetFactory(); }
  // The exchanged playlist added at the end of the list, the audio file after it, and the page.
  void Load(const QString& exchange, const QString& audio, const QString& page) {
    pc->Append(Factory().CreatePlaylistFromFile(exchange), true);
    if (!audio.isEmpty()) pc->InsertFile(pc->GetCount(), audio, kAllFileImportTasks);
    w.Page()->LoadFromFile(page);
    TPlayoutEnv::Settle();
  }
  int Warnings(const QString& path) { return int(w.s.env.LogLines().filter(kWarning.arg(path)).size()); }

  TCartwallEnv w;
  Ref<TPlaybackControl> pc;
};

int Count(TRecorder& commands, const QString& command) {
  int count = 0;
  for (const test::TSeen& m : commands.Seen({QStringLiteral("EXECUTE")}))
    count += m.data.value(0).toString() == command ? 1 : 0;
  return count;
}

QString FirstTrackTitle(const Ref<IPlaylistItem>& item) {
  Ref<ICueData> cues = item->GetCueData();
  for (int i = 0; i < cues->GetCount(); ++i)
    if (auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(cues->GetItem(i))) return track->GetTitle();
  return QStringLiteral("(no track)");
}

TEST(StudioCheck, FilesFromAnotherMachineRunNoActionsUntilAllowedAndKeepTheirTitles) {
  TConsentModule::answer = false;
  TConsentModule::asked.clear();
  // The other machine's folder, as it arrived.
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString folder = elsewhere.path() + QLatin1Char('/');
  for (const char* name : {"a.wav", "b.wav", "cart.wav"}) test::MakeRamp((folder + QLatin1String(name)).toStdString(), 1);
  test::MakeRamp((folder + QStringLiteral("talk.wav")).toStdString(), 2);

  TStation station;
  {
    // The exchange form names the audio files beside it by their bare names.
    Ref<IPlaylist> show = station.Factory().CreatePlaylist();
    for (const char* name : {"a.wav", "b.wav"}) {
      auto item = CreateObject<TFilePlaylistItem>(station.w.s.env.instance);
      item->SetFilename(QLatin1String(name));
      auto action = CreateObject<TExecuteCommandAction>(station.w.s.env.instance);
      action->SetCommand(kStartMark);
      item->GetStartActions()->Add(action);
      show->Add(item);
    }
    Write(folder + QStringLiteral("show.vrpe"), show->GetXML(false).toUtf8());
  }
  const QString exchange = folder + QStringLiteral("show.vrpe");
  const QString page = folder + QStringLiteral("carts.vcp");
  Write(page, QStringLiteral("<CartwallPage><CartwallItems><CartwallItem Class=\"Audio\" ID=\"{A}\">"
                             "<PlaylistItem Class=\"File\"><Filename>%1cart.wav</Filename><StopActions>"
                             "<Action Class=\"ExecuteCommand\"><Command>%2</Command></Action>"
                             "</StopActions></PlaylistItem></CartwallItem></CartwallItems></CartwallPage>")
                  .arg(folder, kStopMark)
                  .toUtf8());
  const QString audio = folder + QStringLiteral("talk.wav");
  Write(audio + QStringLiteral(".cue"), QStringLiteral("FILE \"talk.wav\" WAVE\n"
                                                       "  TRACK 01 AUDIO\n    TITLE \"%1\"\n    INDEX 01 00:00:00\n"
                                                       "  TRACK 02 AUDIO\n    TITLE \"Weather\"\n    INDEX 01 00:01:00\n")
                                            .arg(kTitle)
                                            .toUtf8());

  TRecorder commands(station.w.s.env, station.w.s.env.instance->GetRemoteController());
  station.Load(exchange, audio, page);
  ASSERT_EQ(station.pc->GetCount(), 3);
  EXPECT_EQ(FirstTrackTitle(station.pc->GetItem(2)), kTitle);
  EXPECT_EQ(station.Warnings(exchange), 1);
  EXPECT_EQ(station.Warnings(page), 1);

  station.pc->SetAutomation(true);
  station.pc->AutomationPlay();
  station.w.Page()->GetPlayerControl(0)->Play();
  TPlayoutEnv::Settle();
  station.w.s.Render(5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(station.pc->GetMetadata(i)->GetState(), pisPlayed) << i;
  EXPECT_EQ(station.w.Page()->GetPlayerControl(0)->GetState(), psStopped);
  EXPECT_EQ(Count(commands, kStartMark), 0);
  EXPECT_EQ(Count(commands, kStopMark), 0);

  // Saved here and read back, the titles are those of the sheet; the actions the operator did not
  // allow are still foreign.
  const QString saved = station.w.s.env.root.path() + QStringLiteral("/day.vrp");
  station.pc->SaveToFile(saved);
  Ref<IPlaylist> back = station.Factory().CreatePlaylistFromFile(saved);
  ASSERT_EQ(back->GetCount(), 3);
  EXPECT_EQ(FirstTrackTitle(back->GetItem(2)), kTitle);
  EXPECT_TRUE(back->GetItem(2)->GetCueData()->Equals(station.pc->GetItem(2)->GetCueData()));
  EXPECT_EQ(station.Warnings(saved), 1);
  ASSERT_EQ(TConsentModule::asked.size(), 3);

  // The operator allows the actions when the files are loaded again, and they run.
  TConsentModule::answer = true;
  TConsentModule::asked.clear();
  commands.Clear();
  station.Load(exchange, QString(), page);
  ASSERT_EQ(TConsentModule::asked.size(), 2);
  EXPECT_TRUE(TConsentModule::asked[0].startsWith(exchange + QStringLiteral(": ")) &&
              TConsentModule::asked[0].contains(kStartMark))
      << TConsentModule::asked[0].toStdString();
  EXPECT_TRUE(TConsentModule::asked[1].startsWith(page + QStringLiteral(": ")) &&
              TConsentModule::asked[1].contains(kStopMark))
      << TConsentModule::asked[1].toStdString();
  EXPECT_EQ(station.Warnings(exchange), 1);
  EXPECT_EQ(station.Warnings(page), 1);
  ASSERT_EQ(station.pc->GetCount(), 5);
  station.w.Page()->GetPlayerControl(0)->Play();
  TPlayoutEnv::Settle();
  station.w.s.Render(4);
  for (int i = 3; i < 5; ++i) EXPECT_EQ(station.pc->GetMetadata(i)->GetState(), pisPlayed) << i;
  EXPECT_EQ(Count(commands, kStartMark), 2);
  EXPECT_EQ(Count(commands, kStopMark), 1);
  TConsentModule::answer = false;
}

}  // namespace
}  // namespace velora
