// A voice track saved in the main form goes into the music database: with a connected database that
// takes the playout window's voice tracks, SAVE opens the database's file import queue on the
// recording, in the database's voice-track folder, and the import files it there (on the no-audio
// output with a virtual clock, driven by mouse and keys; the database is an SQLite file).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/database_list.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "main_form_vt_support.h"
#include "model/file_item.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {
namespace {

using test::Click;
using test::Find;
using test::RunEventsUntil;
using test::TFormStart;
using test::TModalResponder;

const TModuleClassList& VTDatabaseClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),     &TPlayoutModule::ModuleClass(),
      &TPlaylistModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(), &TVTModule::ModuleClass(),
      &TCoreGUIModule::ModuleClass(),  &TMusicDBModule::ModuleClass(),      &TMusicDBGUIModule::ModuleClass()};
  return classes;
}

// A music database in an SQLite file with one storage, its import storage, and a connection of
// the instance's list to it; takesVoiceTracks: whether the connection has the option that lets
// the playout window's voice tracks in.
struct TVoiceTrackDatabase {
  TVoiceTrackDatabase(const Ref<IInstanceData>& instance, bool takesVoiceTracks) : instance(instance) {
    const QString file = dir.filePath(QStringLiteral("music.vrdb"));
    const TDBCreation made = CreateMusicDatabase(
        CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file)), QStringLiteral("sqlite"));
    storage = dir.filePath(QStringLiteral("storage"));
    QDir().mkpath(storage);
    auto lite = CreateObject<TDBConnectionLite>(instance);
    lite->SetFilename(file);
    lite->SetDatabaseID(made.DatabaseID);
    lite->SetStation(QStringLiteral("1"));
    if (takesVoiceTracks) lite->SetOptions(TDBOptions{TDBOption::dboImportVoiceTracksPlayout});
    music = lite;
    music->SetActiveSync();
    auto location = CreatePersistentObject();
    location->SetString(QStringLiteral("Name"), QStringLiteral("Voice"));
    location->SetString(QStringLiteral("DefaultLocation"), storage);
    music->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/storages"), {}, location, nullptr);
    // The connection learns its storages as it connects.
    music->SetActive(false);
    music->SetActiveSync();
    music->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
    folder = music->CreateFolder(QStringLiteral("Voice Tracks"), {});
    music->SetStationConfigValue(QStringLiteral("VoiceTrackImportFolder"), folder);
    List()->Add(std::dynamic_pointer_cast<IDatabase>(music));
  }
  ~TVoiceTrackDatabase() {
    Ref<IDatabaseList> list = List();
    while (list->GetCount() > 0) list->Delete(0);
    music->SetActive(false);
  }
  Ref<IDatabaseList> List() { return dynamic_cast<IInstanceServices&>(*instance).GetDatabases(); }

  Ref<IInstanceData> instance;
  QTemporaryDir dir;
  QString storage;
  QString folder;
  Ref<TBaseDBConnection> music;
};

// Records a second between "Two" and "Three" and saves it titled "Into the news"; the import
// dialog, when one opens, is answered by the caller's responder.
void RecordAndSave(TFormStart& f, TAutoMainForm& form) {
  test::AddSilentItems(f, {"One", "Two", "Three"});
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  view->Initialize();
  test::Settle();
  ASSERT_NO_FATAL_FAILURE(test::FocusRow(form, view, 1));
  Click(Find<QToolButton>(&form, QStringLiteral("tbVoiceTracking")));
  ASSERT_TRUE(TVTRecorderForm::Current());
  test::RecordAndSaveTake(f, TVTRecorderForm::Current(), QStringLiteral("Into the news"));
}

TEST(MainFormVoiceTrackImport, SaveImportsTheRecordingIntoTheDatabasesVoiceTrackFolder) {
  TFormStart f(1);
  test::StartVoiceTrackingEngine(f, VTDatabaseClasses());
  TVoiceTrackDatabase db(f.s.env.instance, true);
  TAutoMainForm& form = f.Show();

  QString shownFolder;
  bool added = false;
  TModalResponder answer({[&](QWidget* modal) {
    auto* import = dynamic_cast<TDBImportFilesForm*>(modal);
    ASSERT_NE(import, nullptr) << modal->windowTitle().toStdString();
    shownFolder = Find<QComboBox>(import, QStringLiteral("cbFolder"))->currentText().trimmed();
    QTest::mouseClick(Find<QPushButton>(import, QStringLiteral("btnStart")), Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return !import->Running(); }));
    added = import->AddedSomething();
    QTest::mouseClick(Find<QPushButton>(import, QStringLiteral("btnClose")), Qt::LeftButton);
  }});
  ASSERT_NO_FATAL_FAILURE(RecordAndSave(f, form));
  ASSERT_TRUE(answer.Done()) << "the import dialog did not open";
  EXPECT_EQ(shownFolder, QStringLiteral("Voice Tracks"));
  EXPECT_TRUE(added);

  // The take is an item of the voice-track folder, its file copied into the storage.
  Ref<IPlaylist> content = db.music->GetFolderContent(db.folder);
  ASSERT_EQ(content->GetCount(), 1);
  EXPECT_EQ(content->GetItem(0)->GetTitle(), QStringLiteral("Into the news"));
  auto stored = std::dynamic_pointer_cast<IFilePlaylistItem>(content->GetItem(0));
  ASSERT_TRUE(stored);
  QStringList copied;
  for (QDirIterator it(db.storage, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) copied << it.next();
  ASSERT_EQ(copied.size(), 1) << copied.join(u',').toStdString();
  EXPECT_EQ(QFileInfo(stored->GetFilename()).canonicalFilePath(), QFileInfo(copied[0]).canonicalFilePath())
      << stored->GetFilename().toStdString();
  // The voice track itself stands in the playlist after "Two", as without a database.
  Ref<IPlaybackControl> control = f.s.playout->GetPlaybackControl(0);
  ASSERT_EQ(control->GetCount(), 4);
  EXPECT_EQ(control->GetItem(2)->GetTitle(), QStringLiteral("Into the news"));
}

// A connected database without the option is left alone: no dialog, nothing filed.
TEST(MainFormVoiceTrackImport, ADatabaseWithoutTheOptionGetsNothing) {
  TFormStart f(1);
  test::StartVoiceTrackingEngine(f, VTDatabaseClasses());
  TVoiceTrackDatabase db(f.s.env.instance, false);
  TAutoMainForm& form = f.Show();
  TModalResponder answer({[&](QWidget* modal) { modal->close(); }});
  ASSERT_NO_FATAL_FAILURE(RecordAndSave(f, form));
  EXPECT_EQ(answer.Answered(), 0) << answer.Seen().join(u',').toStdString();
  EXPECT_EQ(db.music->GetFolderContent(db.folder)->GetCount(), 0);
  EXPECT_EQ(f.s.playout->GetPlaybackControl(0)->GetCount(), 4);
}

}  // namespace
}  // namespace velora
