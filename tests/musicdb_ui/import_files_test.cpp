// The import settings (their keys, and which folder's, station's or the database's apply) and the
// file import queue on the SQLite fixture with a storage folder: WAV files made by sox go through
// the queue's worker into the storage and become items.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDirIterator>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>

#include "framework/config_string_list.h"
#include "gui/gui_test_support.h"
#include "model/simple_items.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_import_settings.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_import_preview_form.h"
#include "musicdb_ui/db_import_settings_form.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Sends short WAV files through the import dialog on a live test database and checks what ends up
// in the storage folder, the queue and the database. Tone writes the sources into incoming,
// Playlist turns paths into queue entries, and the form gets them with a target folder. Start
// clicks the button and RunEnds pumps events until the run is over; after that Statuses and
// StorageFiles give the final results. A storage has to be set before Start, or no run begins. The
// settings tests look at which folder, station or database value applies and at the dialogs that
// edit it.
class ImportFiles : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    ASSERT_TRUE(incoming.isValid());
  }
  // A short tone written by sox.
  QString Tone(const QString& name, double seconds = 0.3) {
    const QString path = incoming.filePath(name);
    QProcess sox;
    // With -n sox reads no input and synth makes the signal. The defaults give 0.3 s of 44100 Hz,
    // 16-bit stereo, which is 0.3 * 44100 * 4 = 52920 bytes of samples.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                      QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                      QStringLiteral("16"), path, QStringLiteral("synth"),
                                      QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440")});
    // ASSERT does not compile in a method that returns a value, so a failed sox run is recorded
    // here and the path is returned all the same.
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
  }
  // Titles each entry with the base name of its file, so "one.wav" becomes "one". The path need
  // not exist yet: the retry test queues one whose file is written later.
  Ref<IPlaylist> Playlist(const QStringList& files) {
    Ref<IPlaylist> list = CreateObject<TPlaylist>(instance);
    for (const QString& f : files) list->Add(FileItem(f, QFileInfo(f).baseName()));
    return list;
  }
  void PutFolderConfig(Ref<TBaseDBConnection>& c, const QString& folder, const QStringList& lines) {
    Ref<IStrings> values = TStringsAdapter::Create();
    for (const QString& line : lines) values->Add(line);
    c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/folders/%1/config").arg(folder), {},
                      values->SaveMap(), nullptr);
  }
  // Gives the status texts in queue order. A call also compares them with the cells of the
  // dialog's tree, so a test that reads the statuses checks the view as well.
  static QStringList Statuses(TDBImportFilesForm& form) {
    auto* view = Find<TDBImportFilesTextPlaylistTreeView>(&form, QStringLiteral("tvFiles"));
    QStringList texts;
    for (int i = 0; i < form.Queue()->GetCount(); ++i) {
      Ref<IDBImportFilesPlaylistItemMetadata> m = form.Queue()->ImportMetadata(i);
      // The text depends on three values: a finished entry shows its database ID, a failed one its
      // error message, and a new one nothing.
      texts << TDBImportFilesTextPlaylistTreeView::StatusText(m->GetImportState(),
                                                             form.Queue()->GetItem(i)->GetDatabaseID(),
                                                             m->GetErrorMessage());
      // The view's cell says the same.
      EXPECT_EQ(view->model()->index(i, view->StatusColumn()).data().toString(), texts.last());
    }
    return texts;
  }
  // The dialog has one button for both directions: the same click starts a run when the form is
  // idle and asks for a stop while one is on.
  static void Start(TDBImportFilesForm& form) {
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnStart")), Qt::LeftButton);
  }
  static bool RunEnds(TDBImportFilesForm& form) {
    return RunEventsUntil([&] { return !form.Running(); });
  }
  // Lists the files with paths relative to the storage, such as "jingles/2030/j.wav". The iterator
  // promises no order, so the list is sorted before it is compared with a fixed one.
  QStringList StorageFiles() {
    QStringList files;
    QDirIterator it(storageRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(storageRoot).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  QTemporaryDir incoming;
};

TEST_P(ImportFiles, TheSettingsKeepTheirKeysAndDefaults) {
  Ref<TDBImportSettings> s = CreateObject<TDBImportSettings>(instance);
  EXPECT_EQ(s->GetItemType(), pitUnknown);
  EXPECT_EQ(s->GetOverwritePolicy(), opRename);
  EXPECT_EQ(s->GetTranscodeCondition(), tcNever);
  EXPECT_EQ(s->GetImportTasks(), kAllFileImportTasks);
  ASSERT_TRUE(s->GetTranscodeSettings());
  // "All" stands for the full set and "-" for the empty one. The third list has a blank after its
  // first comma and none after its second, and both spellings must be read.
  const struct {
    const char* Tasks;
    TFileImportTasks Expected;
  } cases[] = {{"All", kAllFileImportTasks}, {"-", {}}, {"Tags, Duration,AutoCue", {fitTags, fitDuration, fitAutoCue}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tasks);
    // The object's own keys can be shorter than those in the configuration: ItemType here is
    // ImportItemType in a folder's settings.
    Ref<TConfigStringList> values = TConfigStringList::Create();
    values->Add(QStringLiteral("ImportTasks=") + QLatin1String(c.Tasks));
    values->Add(QStringLiteral("ItemType=Jingle"));
    values->Add(QStringLiteral("OverwritePolicy=Skip"));
    values->Add(QStringLiteral("TranscodeCondition=Always"));
    values->Add(QStringLiteral("TranscodeSettingsAudioFormat=FLAC"));
    s->SetConfig(values);
    EXPECT_EQ(s->GetImportTasks(), c.Expected);
    EXPECT_EQ(s->GetItemType(), pitJingle);
    EXPECT_EQ(s->GetOverwritePolicy(), opSkip);
    EXPECT_EQ(s->GetTranscodeCondition(), tcAlways);
    EXPECT_EQ(s->GetTranscodeSettings()->GetExtension(), QStringLiteral("flac"));
  }
  // "None" names no type: the setting stays "(not set)".
  Ref<TDBImportSettings> fresh = CreateObject<TDBImportSettings>(instance);
  Ref<TConfigStringList> none = TConfigStringList::Create();
  none->Add(QStringLiteral("ItemType=None"));
  fresh->SetConfig(none);
  EXPECT_EQ(fresh->GetItemType(), pitUnknown);
  // Written and read back, the values survive.
  Ref<TDBImportSettings> copy = CreateObject<TDBImportSettings>(instance);
  // After the loop s holds the three tasks of the last case. A copy that ignored the key would
  // still have the full default set and would fail the comparison below.
  copy->SetConfig(s->GetConfig());
  EXPECT_EQ(copy->GetTranscodeSettings()->GetExtension(), QStringLiteral("flac"));
  EXPECT_EQ(copy->GetImportTasks(), s->GetImportTasks());
}

// Looks up the settings for the lowest of three nested folders, with A in the root, B in A and D
// in B, and adds one level's values at a time. The nearest folder whose ImportSettingsOverride is
// on wins, then the station if its override is on, then the database.
TEST_P(ImportFiles, TheFolderTheParentsTheStationOrTheDatabaseSupplyTheSettings) {
  Ref<TBaseDBConnection> c = Connected();
  const QString a = c->CreateFolder(QStringLiteral("A"), QStringLiteral("root"));
  const QString b = c->CreateFolder(QStringLiteral("B"), a);
  const QString d = c->CreateFolder(QStringLiteral("D"), b);
  c->SetConfigValue(QStringLiteral("ImportStorageSubfolder"), QStringLiteral("global"));
  // Loads into a new object for each lookup, so no value from an earlier one can stay behind.
  auto subfolderFor = [&](const QString& folder) {
    Ref<TDBImportSettings> s = CreateObject<TDBImportSettings>(instance);
    s->LoadForFolder(*c, folder);
    return s->GetStorageSubfolder();
  };
  EXPECT_EQ(subfolderFor(d), QStringLiteral("global"));
  c->SetStationConfigValue(QStringLiteral("ImportStorageSubfolder"), QStringLiteral("station"));
  EXPECT_EQ(subfolderFor(d), QStringLiteral("global")) << "the station does not override";
  c->SetStationConfigValue(QStringLiteral("ImportSettingsOverride"), QStringLiteral("on"));
  EXPECT_EQ(subfolderFor(d), QStringLiteral("station"));
  PutFolderConfig(c, a, {"ImportSettingsOverride=on", "ImportStorageSubfolder=grandparent"});
  EXPECT_EQ(subfolderFor(d), QStringLiteral("grandparent"));
  // An override that is off takes the folder out of the search: "parent off" is ignored and the
  // answer still comes from A.
  PutFolderConfig(c, b, {"ImportSettingsOverride=off", "ImportStorageSubfolder=parent off"});
  EXPECT_EQ(subfolderFor(d), QStringLiteral("grandparent"));
  PutFolderConfig(c, b, {"ImportSettingsOverride=on", "ImportStorageSubfolder=parent"});
  EXPECT_EQ(subfolderFor(d), QStringLiteral("parent"));
  PutFolderConfig(c, d, {"ImportSettingsOverride=on", "ImportStorageSubfolder=own"});
  EXPECT_EQ(subfolderFor(d), QStringLiteral("own"));
  // "unsorted" takes nothing from A, B or D, so the station's value applies, still ahead of the
  // database's "global".
  EXPECT_EQ(subfolderFor(QStringLiteral("unsorted")), QStringLiteral("station"));
}

// Imports two good files around a missing one. The failure must not stop the run, and the second
// run must take up that entry alone.
TEST_P(ImportFiles, EntriesGoThroughTheQueueAndAFailedOneIsRetriedByTheNextRun) {
  Ref<TBaseDBConnection> c = Connected();
  // The value is a storage's ID. Storage 1 puts its files under storageRoot, which is why
  // StorageFiles sees the result.
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  const QString missing = incoming.filePath(QStringLiteral("late.wav"));
  Ref<IPlaylist> list = Playlist({Tone(QStringLiteral("one.wav")), missing, Tone(QStringLiteral("two.wav"))});
  list->GetItem(0)->SetItemType(pitJingle);
  TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), false, list, c, instance);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Import Files"));
  EXPECT_EQ(Statuses(form), QStringList({"", "", ""}));
  Start(form);
  EXPECT_EQ(Find<QPushButton>(&form, QStringLiteral("btnStart"))->text(), QStringLiteral("Stop import"));
  ASSERT_TRUE(RunEnds(form));
  EXPECT_EQ(Find<QPushButton>(&form, QStringLiteral("btnStart"))->text(), QStringLiteral("Start import"));
  QStringList statuses = Statuses(form);
  const QString first = form.Queue()->GetItem(0)->GetDatabaseID();
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(statuses[0], QStringLiteral("Done, ID: ") + first);
  EXPECT_TRUE(statuses[1].startsWith(QStringLiteral("Error: "))) << statuses[1].toStdString();
  EXPECT_TRUE(statuses[2].startsWith(QStringLiteral("Done, ID: ")));
  EXPECT_TRUE(form.AddedSomething());
  EXPECT_EQ(StorageFiles(), QStringList({"one.wav", "two.wav"}));
  // The stored item keeps its own type (the settings name none) and its file is in the storage.
  Ref<IPlaylistItem> stored = c->CreatePlaylistItem(first);
  EXPECT_EQ(stored->GetItemType(), pitJingle);
  EXPECT_EQ(c->AdjustSingleFilenameForward(std::dynamic_pointer_cast<IFilePlaylistItem>(stored)->GetFilename()),
            storageRoot + QStringLiteral("/one.wav"));

  // The next run takes only the failed entry; the others keep their items.
  Tone(QStringLiteral("late.wav"));
  const QString third = form.Queue()->GetItem(2)->GetDatabaseID();
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  statuses = Statuses(form);
  EXPECT_EQ(statuses[0], QStringLiteral("Done, ID: ") + first);
  EXPECT_TRUE(statuses[1].startsWith(QStringLiteral("Done, ID: ")));
  EXPECT_EQ(statuses[2], QStringLiteral("Done, ID: ") + third);
  // Importing one.wav again would have added a renamed copy, since the default policy is opRename.
  // The three plain names show that the finished entries were skipped.
  EXPECT_EQ(StorageFiles(), QStringList({"late.wav", "one.wav", "two.wav"}));
  // A queue of finished entries: a run ends at once.
  Start(form);
  EXPECT_TRUE(RunEnds(form));
}

// Holds the worker inside the second upload, asks for a stop and then lets it go. The entry under
// way must fall back to new without leaving a file, so that the next start can repeat it.
TEST_P(ImportFiles, StopDuringTheSecondOfFiveLeavesItAndTheRestNew) {
  Ref<TBaseDBConnection> c = Connected();
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << Tone(QStringLiteral("t%1.wav").arg(i));
  TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), false, Playlist(files), c, instance);
  form.show();
  // Both begin at 0. The worker raises reached when it comes to the second entry, then blocks on
  // release until the test raises that.
  QSemaphore reached, release;
  // The index counts from 0, so 1 means t2.wav. The hook blocks in acquire while the test goes on
  // pumping events, so it has to run outside the GUI thread.
  form.OnBeforeUpload = [&](int index) {
    if (index != 1) return;
    reached.release();
    release.acquire();
  };
  Start(form);
  ASSERT_TRUE(RunEventsUntil([&] { return reached.available() > 0; }));
  ASSERT_TRUE(RunEventsUntil([&] { return form.Queue()->ImportMetadata(1)->GetImportState() == isUploading; }));
  EXPECT_EQ(Statuses(form)[1], QStringLiteral("Uploading..."));
  // Running: the dialog stays open.
  form.close();
  EXPECT_TRUE(form.isVisible());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  Start(form);  // now "Stop import"
  // The stop request has to come before this line. Released first, the second upload could finish
  // before the stop and would count as done.
  release.release();
  ASSERT_TRUE(RunEnds(form));
  QStringList statuses = Statuses(form);
  EXPECT_TRUE(statuses[0].startsWith(QStringLiteral("Done")));
  EXPECT_EQ(statuses.mid(1), QStringList({"", "", "", ""}));
  EXPECT_EQ(StorageFiles(), QStringList({"t1.wav"}));
  // The next start begins with the second entry.
  form.OnBeforeUpload = nullptr;
  // The hook must be gone by now: it would catch entry 1 again and block, as release has no permit
  // left.
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  EXPECT_EQ(StorageFiles(), QStringList({"t1.wav", "t2.wav", "t3.wav", "t4.wav", "t5.wav"}));
  form.close();
  EXPECT_FALSE(form.isVisible());
}

TEST_P(ImportFiles, WithoutAStorageNothingStarts) {
  Ref<TBaseDBConnection> c = Connected();
  TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), false, Playlist({Tone(QStringLiteral("a.wav"))}), c,
                          instance);
  form.show();
  QString text;
  // The answer is prepared before the click, because a modal box runs its own event loop and the
  // click may not return until the box is closed.
  TModalResponder answers({[&](QWidget* modal) {
    text = static_cast<QMessageBox*>(modal)->text();
    static_cast<QMessageBox*>(modal)->accept();
  }});
  Start(form);
  RunEventsUntil([&] { return answers.Done(); });
  EXPECT_EQ(text, QStringLiteral("Destination storage was not specified."));
  EXPECT_FALSE(form.Running());
  EXPECT_EQ(Statuses(form), QStringList({""}));
  EXPECT_TRUE(StorageFiles().isEmpty());
}

TEST_P(ImportFiles, TheSettingsChooseSubfolderTypeAndFolder) {
  Ref<TBaseDBConnection> c = Connected();
  const QString folder = c->CreateFolder(QStringLiteral("Jingles"), QStringLiteral("root"));
  // %Y is replaced by the year, so the file lands in a folder like jingles/2030. ImportItemType
  // decides the type of the stored item, as the test gives the source item none.
  PutFolderConfig(c, folder, {"ImportSettingsOverride=on", "ImportStorage=1", "ImportStorageSubfolder=jingles/%Y",
                              "ImportItemType=Jingle"});
  // The folder names its own storage. This value is for the second run, when "Unsorted" is chosen
  // and the folder's settings no longer apply.
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  TDBImportFilesForm form(nullptr, folder, false, Playlist({Tone(QStringLiteral("j.wav"))}), c, instance);
  form.show();
  EXPECT_EQ(form.Settings()->GetItemType(), pitJingle);
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  const QString year = QString::number(QDate::currentDate().year());
  EXPECT_EQ(StorageFiles(), QStringList({QStringLiteral("jingles/%1/j.wav").arg(year)}));
  const QString id = form.Queue()->GetItem(0)->GetDatabaseID();
  EXPECT_EQ(c->CreatePlaylistItem(id)->GetItemType(), pitJingle);
  Ref<IPlaylist> content = c->GetFolderContent(folder);
  ASSERT_EQ(content->GetCount(), 1);
  EXPECT_EQ(content->GetItem(0)->GetDatabaseID(), id);

  // Choosing "Unsorted" loads the database's settings: no subfolder, the file lands in the root.
  auto* box = Find<QComboBox>(&form, QStringLiteral("cbFolder"));
  box->setCurrentIndex(box->findData(QStringLiteral("unsorted")));
  EXPECT_EQ(form.Settings()->GetStorageSubfolder(), QString());
  form.Queue()->Add(FileItem(Tone(QStringLiteral("k.wav")), QStringLiteral("k")));
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  EXPECT_TRUE(StorageFiles().contains(QStringLiteral("k.wav")));
}

// Both entries carry a database ID. It names the item to replace if the entry's database is the
// connected one; otherwise the entry is imported as a new item.
TEST_P(ImportFiles, ReplaceModeKeepsThisDatabasesIDAndImportsAnotherDatabasesItemAsNew) {
  Ref<TBaseDBConnection> c = Connected();
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  Ref<IPlaylistItem> dummy = CreateObject<TDummyPlaylistItem>(instance);
  dummy->SetTitle(QStringLiteral("Placeholder"));
  const QString dummyID =
      c->SavePlaylistItemEx(dummy, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  Ref<IPlaylist> list = Playlist({Tone(QStringLiteral("new.wav")), Tone(QStringLiteral("foreign.wav"))});
  list->GetItem(0)->SetDatabase(c->GetUniqueID());
  list->GetItem(0)->SetDatabaseID(dummyID);
  list->GetItem(1)->SetDatabase(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
  list->GetItem(1)->SetDatabaseID(QStringLiteral("77"));
  TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), true, list, c, instance);
  form.show();
  EXPECT_FALSE(Find<QComboBox>(&form, QStringLiteral("cbFolder"))->isEnabled());
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  const QStringList statuses = Statuses(form);
  EXPECT_EQ(statuses[0], QStringLiteral("Done, ID: ") + dummyID);
  EXPECT_EQ(form.Queue()->GetItem(0)->GetDatabaseID(), dummyID);
  // Same ID, other class: the placeholder itself was turned into a file item, and no second item
  // took its place.
  EXPECT_EQ(c->CreatePlaylistItem(dummyID)->GetObjectClassID(), QStringLiteral("File"));
  const QString foreign = form.Queue()->GetItem(1)->GetDatabaseID();
  // 77 is an ID of the other database and means nothing in this one, so the item has to get a new
  // ID.
  EXPECT_NE(foreign, QStringLiteral("77"));
  EXPECT_EQ(statuses[1], QStringLiteral("Done, ID: ") + foreign);
  EXPECT_EQ(form.Queue()->GetItem(1)->GetDatabase(), c->GetUniqueID());
}

// Points TMPDIR at an empty folder during the run, so that whatever transcoding leaves in the
// temporary folder can be seen there afterwards.
TEST_P(ImportFiles, TranscodingWorksInAPrivateFolderThatIsGoneAfterwards) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", tmp.path().toUtf8());
  Ref<TBaseDBConnection> c = Connected();
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  c->SetConfigValue(QStringLiteral("ImportTranscodeCondition"), QStringLiteral("Always"));
  c->SetConfigValue(QStringLiteral("ImportTranscodeSettingsAudioFormat"), QStringLiteral("FLAC"));
  TDBImportFilesForm form(nullptr, QStringLiteral("unsorted"), false, Playlist({Tone(QStringLiteral("x.wav"), 1)}), c,
                          instance);
  form.show();
  Start(form);
  ASSERT_TRUE(RunEnds(form));
  // qgetenv gives a null array for a variable that was not set. Writing that back would leave
  // TMPDIR set but empty, so it is removed instead.
  if (oldTmp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTmp);
  EXPECT_TRUE(Statuses(form)[0].startsWith(QStringLiteral("Done"))) << Statuses(form)[0].toStdString();
  EXPECT_EQ(StorageFiles(), QStringList({"x.flac"}));
  // Hidden entries are included, or a leftover folder whose name begins with a dot would be
  // missed.
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_P(ImportFiles, TheSettingsDialogChoosesAStorageByIDAndWritesBackOnOk) {
  Ref<TBaseDBConnection> c = Connected();
  Ref<TDBImportSettings> settings = CreateObject<TDBImportSettings>(instance);
  settings->SetStorage(QStringLiteral("2"));
  settings->SetStorageSubfolder(QStringLiteral("pop"));
  settings->SetImportTasks({fitDuration});
  TDBImportSettingsConfigForm form(nullptr, instance, settings, c.get());
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Import Settings"));
  auto* storage = Find<QComboBox>(&form, QStringLiteral("cbStorage"));
  EXPECT_EQ(storage->count(), 3);
  EXPECT_EQ(storage->currentText(), QStringLiteral("Two"));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edStorageSubfolder"))->text(), QStringLiteral("pop"));
  EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnStorageSubfolder"))->isEnabled());
  // The task list is out of sight when the dialog opens, yet the one task set above must come
  // through OK unchanged, as the last check on these settings shows.
  EXPECT_FALSE(Find<QListWidget>(&form, QStringLiteral("clbImportTasks"))->isVisible());
  EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblTargetFormat"))->text(), settings->GetTranscodeSettings()->GetSummary());
  auto* type = Find<QComboBox>(&form, QStringLiteral("cbItemType"));
  EXPECT_EQ(type->currentText(), QStringLiteral("(not set)"));
  storage->setFocus();
  QTest::keyClick(storage, Qt::Key_Up);
  EXPECT_EQ(storage->currentText(), QStringLiteral("One"));
  // The enum value is used as the index, so the entries of the box have to stay in the order of
  // the enum.
  type->setCurrentIndex(int(pitJingle));
  Find<QComboBox>(&form, QStringLiteral("cbTranscodeCondition"))->setCurrentIndex(int(tcOtherFormat));
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOK")), Qt::LeftButton);
  EXPECT_EQ(settings->GetStorage(), QStringLiteral("1"));
  EXPECT_EQ(settings->GetItemType(), pitJingle);
  EXPECT_EQ(settings->GetTranscodeCondition(), tcOtherFormat);
  EXPECT_EQ(settings->GetImportTasks(), TFileImportTasks({fitDuration}));

  // A storage the settings do not name: the first one is chosen.
  Ref<TDBImportSettings> unnamed = CreateObject<TDBImportSettings>(instance);
  TDBImportSettingsConfigForm other(nullptr, instance, unnamed, c.get());
  other.show();
  EXPECT_EQ(Find<QComboBox>(&other, QStringLiteral("cbStorage"))->currentText(), QStringLiteral("One"));
}

// Opens the preview twice. The first dialog changes the add choices and is destroyed; the second,
// on the same connection, must start with them.
TEST_P(ImportFiles, ThePreviewShowsBothListsAndKeepsItsChoicesPerDatabase) {
  Ref<TBaseDBConnection> c = Connected();
  const QString folder = c->CreateFolder(QStringLiteral("Imports"), QStringLiteral("root"));
  Ref<IPlaylist> unidentified = Playlist({QStringLiteral("/a.wav"), QStringLiteral("/b.wav")});
  Ref<IPlaylist> none = CreateObject<TPlaylist>(instance);
  {
    TDBImportPreviewForm form(nullptr, unidentified, none, c, instance);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Import Preview"));
    auto* tabs = Find<QTabBar>(&form, QStringLiteral("tcLists"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Modified Items (0)"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Unidentified Items (2)"));
    // Nothing modified: the unidentified items show first.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(Find<TPreviewTextPlaylistTreeView>(&form, QStringLiteral("tvItems"))->Playlist(), unidentified);
    EXPECT_TRUE(form.GetAddNew());
    auto* add = Find<QCheckBox>(&form, QStringLiteral("cbAddNew"));
    // On the box itself (the control is as wide as the dialog).
    const QPoint box(8, add->height() / 2);
    // The first click turns adding off and with it the folder box. The second turns it on again,
    // so that the later dialog starts with it checked.
    QTest::mouseClick(add, Qt::LeftButton, {}, box);
    EXPECT_FALSE(add->isChecked());
    EXPECT_FALSE(Find<QComboBox>(&form, QStringLiteral("cbAddFolder"))->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton, {}, box);
    auto* folders = Find<QComboBox>(&form, QStringLiteral("cbAddFolder"));
    EXPECT_TRUE(folders->isEnabled());
    folders->setCurrentIndex(folders->findData(folder));
    Find<QComboBox>(&form, QStringLiteral("cbAddType"))->setCurrentIndex(int(pitPromo));
  }
  // Now both lists have entries, so the modified items show first. Nothing is clicked in this
  // dialog: the choices it returns are those the first one kept.
  TDBImportPreviewForm again(nullptr, unidentified, unidentified, c, instance);
  EXPECT_EQ(Find<QTabBar>(&again, QStringLiteral("tcLists"))->currentIndex(), 0);
  EXPECT_TRUE(again.GetAddNew());
  EXPECT_EQ(again.GetAddFolder(), folder);
  EXPECT_EQ(again.GetAddType(), pitPromo);
}

// The tests above run twice, once with each of the first two dialects.
INSTANTIATE_TEST_SUITE_P(SQLiteAndPG, ImportFiles, ::testing::Values(kTestDialects[0], kTestDialects[1]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
