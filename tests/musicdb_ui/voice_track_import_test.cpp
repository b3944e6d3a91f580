// The import of a recorded voice track into the database: the database interface opens its file
// import queue for it, in the folder the database keeps for voice tracks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/database_list.h"
#include "gui/database_window.h"
#include "gui/gui_test_support.h"
#include "model/playlist.h"
#include "musicdb_ui/db_gui_fixture.h"
#include "musicdb_ui/db_import_files_form.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// The empty subclass gives the suite its own name for the instantiation below. The members music
// and gui that the body uses come from the fixture.
class VoiceTrackImport : public DBGUIFixture {};

TEST_P(VoiceTrackImport, TheRecordingIsImportedIntoTheVoiceTrackFolder) {
  music->SetActiveSync();
  const QString folder = music->CreateFolder(QStringLiteral("Voice Tracks"), {});
  // The setting holds the value CreateFolder returned, not the caption. The same value fetches the
  // folder content at the end, while the dialog is checked by the caption.
  music->SetStationConfigValue(QStringLiteral("VoiceTrackImportFolder"), folder);
  music->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  QTemporaryDir recorded;
  const QString file = recorded.filePath(QStringLiteral("take.wav"));
  QProcess sox;
  // With -n sox reads no input; it generates 0.3 seconds of a 300 Hz sine as mono at 44.1 kHz, so
  // no sample file is needed.
  sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                    QStringLiteral("1"), file, QStringLiteral("synth"), QStringLiteral("0.3"),
                                    QStringLiteral("sine"), QStringLiteral("300")});
  // A false result also covers a sox that never started, so the exit code is only looked at once
  // the process has ended.
  ASSERT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
  ASSERT_EQ(sox.exitCode(), 0);
  Ref<IPlaylist> items = CreateObject<TPlaylist>(gui);
  items->Add(FileItem(file, QStringLiteral("Into the news")));

  QString chosen;
  bool imported = false;
  // The responder has to exist before ImportVoiceTrack is called, because it operates the dialog
  // while that call is still running. An ASSERT in here leaves only the lambda, hence the separate
  // checks on chosen and imported after the call.
  TModalResponder answer({[&](QWidget* modal) {
    auto* form = dynamic_cast<TDBImportFilesForm*>(modal);
    ASSERT_NE(form, nullptr);
    chosen = Find<QComboBox>(form, QStringLiteral("cbFolder"))->currentText().trimmed();
    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnStart")), Qt::LeftButton);
    // Reading the result or closing before the import has finished would test a half-done run.
    EXPECT_TRUE(RunEventsUntil([&] { return !form->Running(); }));
    imported = form->AddedSomething();
    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnClose")), Qt::LeftButton);
  }});
  ASSERT_TRUE(ImportVoiceTrack(nullptr, music, items, gui));
  EXPECT_TRUE(answer.Done());
  EXPECT_EQ(chosen, QStringLiteral("Voice Tracks"));
  EXPECT_TRUE(imported);
  Ref<IPlaylist> content = music->GetFolderContent(folder);
  ASSERT_EQ(content->GetCount(), 1);
  EXPECT_EQ(content->GetItem(0)->GetTitle(), QStringLiteral("Into the news"));
}

// Only the first entry of the dialect table is used, so the test runs once, under the SQLite
// prefix.
INSTANTIATE_TEST_SUITE_P(SQLite, VoiceTrackImport, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
