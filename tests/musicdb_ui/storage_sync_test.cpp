// Storage synchronisation on the SQLite fixture: the scan of a storage folder with tones made by
// sox against the database's items, and the window's import, deletion and renamed-file repair.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_sync.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Builds a storage folder and database items that disagree on purpose, then checks how the
// differences are found and settled. Tone puts a real file on disk, while Item only stores a
// database entry, so a file without an item counts as new and an item without a file as missing.
// Scan calls the scan function directly with the names and IDs from the database; the other tests
// open the window and wait with ScanEnds before touching its lists or buttons. Import and deletion
// report their end through the status text, which the tests poll while running events.
class StorageSync : public DBConnectionFixture {
 protected:
  // The base set-up comes first, then the extension is registered with the factory that Scan later
  // asks whether a file is audio.
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // What the audio module registers in the program.
    instance->GetFactory()->RegisterAudioFileExtension(QStringLiteral("wav"));
  }
  // A tone at that path below the storage (folders made as needed).
  QString Tone(const QString& relative) {
    const QString path = storageRoot + u'/' + relative;
    // sox does not create folders, so "a/b/c.wav" needs a/b to be there before it runs.
    QDir().mkpath(QFileInfo(path).path());
    QProcess sox;
    // No input file (-n), one channel at 8000 samples a second, 0.1 seconds long: 800 samples,
    // enough for a real audio file that is quick to make.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                      QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                      QStringLiteral("0.1"), QStringLiteral("sine"), QStringLiteral("440")});
    // Also false when sox could not be started at all, not just after the 30 seconds.
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0);
    return path;
  }
  // Does not look at the disk or create anything there. The returned database ID lets a test
  // recognise the item later.
  QString Item(Ref<TBaseDBConnection>& c, const QString& relative) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + u'/' + relative, QFileInfo(relative).baseName());
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  TDBSyncScanResult Scan(Ref<TBaseDBConnection>& c) {
    Ref<IStrings> names, ids;
    std::dynamic_pointer_cast<ILocalDBConnection>(c)->GetFilenamesForStorage(QStringLiteral("1"), names, ids);
    QStringList n, i;
    // The comma operator puts both appends in the loop body, so n and i stay parallel: the ID at a
    // position belongs to the name at the same position.
    for (int k = 0; k < names->GetCount(); ++k) n << names->GetItem(k), i << ids->GetItem(k);
    // Never set here, so the scan always runs to its end.
    std::atomic<bool> stop{false};
    IFactory* factory = instance->GetFactory();
    return ScanStorage(storageRoot, n, i, [factory](const QString& f) { return factory->IsAudioFile(f); }, stop);
  }
  static bool ScanEnds(TDBSyncForm& form) {
    return RunEventsUntil([&] { return form.StatusText().startsWith(QStringLiteral("Scan complete")); });
  }
  static void Click(QWidget* form, const char* name) {
    QTest::mouseClick(Find<QPushButton>(form, QString::fromLatin1(name)), Qt::LeftButton);
  }
};

TEST_P(StorageSync, TheScanListsNewAndMissingFilesAndLeavesOutWhatIsExcluded) {
  Ref<TBaseDBConnection> c = Connected();
  for (const char* f : {"pop/one.wav", "pop/two.wav", "A.wav", "skip/gone/deep.wav", "half/own.wav",
                        "half/sub/kept.wav", "._hidden.wav", ".AppleDouble/x.wav", "$RECYCLE.BIN/y.wav"})
    Tone(QString::fromLatin1(f));
  // The temporary QFile creates an empty file and closes it at once. Its extension is not an audio
  // one, so it must not be listed.
  QFile(storageRoot + QStringLiteral("/pop/notes.txt")).open(QIODevice::WriteOnly);
  {
    TDBSyncScanResult empty = Scan(c);
    EXPECT_TRUE(empty.MissingFiles.isEmpty());
    // Six of the nine tones: the "._" file and those in .AppleDouble and $RECYCLE.BIN are left
    // out. The list is compared unsorted, so the order is part of the check.
    EXPECT_EQ(empty.NewFiles, QStringList({"A.wav", "half/own.wav", "half/sub/kept.wav", "pop/one.wav", "pop/two.wav",
                                           "skip/gone/deep.wav"}));
  }
  // The two marker files differ in reach. This one shuts out the folder with all below it, so
  // skip/gone/deep.wav disappears; the one in half covers only that folder's own files, so
  // half/own.wav goes but half/sub/kept.wav stays.
  QFile(storageRoot + QStringLiteral("/skip/Velora-exclude.txt")).open(QIODevice::WriteOnly);
  QFile(storageRoot + QStringLiteral("/half/Velora-exclude-this.txt")).open(QIODevice::WriteOnly);
  const QString one = Item(c, QStringLiteral("pop/one.wav"));
  // Differs from A.wav on disk only in case. Names are matched exactly, so A.wav stays new and
  // a.wav is missing.
  const QString lower = Item(c, QStringLiteral("a.wav"));
  // The file exists, but in an excluded folder, so its item is expected among the missing ones.
  const QString deep = Item(c, QStringLiteral("skip/gone/deep.wav"));
  // A stored name with backslashes names the same file.
  const QString two = Item(c, QStringLiteral("pop/two.wav"));
  Exec(QStringLiteral("UPDATE items SET filename=REPLACE(filename, 'pop/two.wav', 'pop\\two.wav') WHERE idx=%1").arg(two));
  // A link back up does not make the walk go round.
  ASSERT_TRUE(QFile::link(storageRoot, storageRoot + QStringLiteral("/pop/loop")));
  const TDBSyncScanResult result = Scan(c);
  EXPECT_EQ(result.NewFiles, QStringList({"A.wav", "half/sub/kept.wav"}));
  QStringList missing = result.MissingFiles;
  // Sorted because the order of missing items is not part of the check; the IDs are tested with
  // contains for the same reason.
  missing.sort();
  EXPECT_EQ(missing, QStringList({"a.wav", "skip/gone/deep.wav"}));
  EXPECT_EQ(result.MissingIDs.size(), 2);
  EXPECT_TRUE(result.MissingIDs.contains(lower) && result.MissingIDs.contains(deep));
  EXPECT_FALSE(result.MissingIDs.contains(one));
}

TEST_P(StorageSync, TheWindowImportsWithTheFolderStructureAndDeletesMissingItems) {
  Ref<TBaseDBConnection> c = Connected();
  Tone(QStringLiteral("a/b/c.wav"));
  Tone(QStringLiteral("a/b/d.wav"));
  Tone(QStringLiteral("top.wav"));
  Item(c, QStringLiteral("gone.wav"));
  const QString target = c->CreateFolder(QStringLiteral("Target"), QStringLiteral("root"));
  TDBSyncForm form(nullptr, QStringLiteral("1"), c, instance);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Synchronize Storage - One"));
  ASSERT_TRUE(ScanEnds(form));
  EXPECT_EQ(form.StatusText(), QStringLiteral("Scan complete, 3 files are new, 1 are missing."));
  EXPECT_EQ(form.NewFiles(), QStringList({"a/b/c.wav", "a/b/d.wav", "top.wav"}));
  EXPECT_EQ(form.MissingFiles(), QStringList({"gone.wav"}));
  // Everything starts selected; one of each makes the repair possible.
  EXPECT_FALSE(Find<QPushButton>(&form, QStringLiteral("btnFixRenamed"))->isEnabled());
  EXPECT_EQ(Find<QCheckBox>(&form, QStringLiteral("cbSelectAllNew"))->checkState(), Qt::Checked);

  auto* folder = Find<QComboBox>(&form, QStringLiteral("cbFolder"));
  QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbPreserveFolderStructure")), Qt::LeftButton);
  // Entries are found by the folder ID kept as their data, not by the text shown.
  folder->setCurrentIndex(folder->findData(QStringLiteral("unsorted")));
  QString refused;
  {
    // The responder is in place before the click, so the message box is answered whenever it
    // opens.
    TModalResponder answers({[&](QWidget* modal) {
      refused = static_cast<QMessageBox*>(modal)->text();
      static_cast<QMessageBox*>(modal)->accept();
    }});
    Click(&form, "btnImport");
    RunEventsUntil([&] { return answers.Done(); });
  }
  EXPECT_EQ(refused, QStringLiteral("Preserving the folder structure does not work with the \"Unsorted\" folder. "
                                    "Please select a different one."));
  // The refusal came before any import: all three files are still listed.
  EXPECT_EQ(form.NewFiles().size(), 3);

  folder->setCurrentIndex(folder->findData(target));
  Click(&form, "btnImport");
  ASSERT_TRUE(RunEventsUntil([&] { return form.StatusText().startsWith(QStringLiteral("Import complete.")); }));
  // Compared only up to "in ", since the time taken differs from run to run.
  EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Import complete. 3 files were imported (0 errors) in ")));
  EXPECT_TRUE(form.NewFiles().isEmpty());
  // a/b/c.wav and a/b/d.wav: the folders a and b made once below the chosen one.
  Ref<IPersistentArray> below = c->GetFolders(target);
  ASSERT_EQ(below->GetCount(), 1);
  const QString a = below->GetItem(0)->AsObject()->FindString(QStringLiteral("ID"), {});
  EXPECT_EQ(below->GetItem(0)->AsObject()->FindString(QStringLiteral("Name"), {}), QStringLiteral("a"));
  Ref<IPersistentArray> belowA = c->GetFolders(a);
  ASSERT_EQ(belowA->GetCount(), 1);
  const QString b = belowA->GetItem(0)->AsObject()->FindString(QStringLiteral("ID"), {});
  EXPECT_EQ(c->GetFolderContent(b)->GetCount(), 2);
  // top.wav has no folder part in its path, so it lands directly in the chosen folder.
  EXPECT_EQ(c->GetFolderContent(target)->GetCount(), 1);

  QString asked;
  TModalResponder answers({[&](QWidget* modal) {
    asked = static_cast<QMessageBox*>(modal)->text();
    QTest::mouseClick(static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes), Qt::LeftButton);
  }});
  Click(&form, "btnDelete");
  ASSERT_TRUE(RunEventsUntil([&] { return form.StatusText() == QStringLiteral("1 items deleted"); }));
  EXPECT_EQ(asked, QStringLiteral("Delete selected items? This cannot be undone."));
  EXPECT_TRUE(form.MissingFiles().isEmpty());
}

TEST_P(StorageSync, EscapeStopsTheImportAfterTheThirdFile) {
  Ref<TBaseDBConnection> c = Connected();
  for (int i = 1; i <= 6; ++i) Tone(QStringLiteral("f%1.wav").arg(i));
  TDBSyncForm form(nullptr, QStringLiteral("1"), c, instance);
  form.show();
  ASSERT_TRUE(ScanEnds(form));
  // `reached` tells the test that the import has come to the hook; `release` holds it there until
  // the test lets go.
  QSemaphore reached, release;
  // Blocks inside the hook while the test goes on running events, which works only because the
  // import runs on another thread.
  form.OnBeforeImportFile = [&](int index) {
    if (index != 3) return;
    reached.release();
    release.acquire();
  };
  Click(&form, "btnImport");
  ASSERT_TRUE(RunEventsUntil([&] { return reached.available() > 0; }));
  // The files before reached the window too.
  RunEventsUntil([&] { return form.NewFiles().size() == 3; });
  // Escape would normally close a dialog. During an import it must only cancel, so the window has
  // to stay visible.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  // Released only after Escape, so the cancellation is already noted when the import goes on; the
  // other way round it could finish all six files.
  release.release();
  ASSERT_TRUE(RunEventsUntil([&] { return form.StatusText().startsWith(QStringLiteral("Import canceled.")); }));
  EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Import canceled. 3 files were imported (0 errors) in ")))
      << form.StatusText().toStdString();
  EXPECT_EQ(form.NewFiles(), QStringList({"f4.wav", "f5.wav", "f6.wav"}));
  // The files not imported stay selected, so another import could take them up.
  EXPECT_EQ(Find<QTreeWidget>(&form, QStringLiteral("tvNewFiles"))->selectedItems().size(), 3);
}

TEST_P(StorageSync, ARenamedFileGoesBackToItsItemAndTheChoicesAreKept) {
  Ref<TBaseDBConnection> c = Connected();
  Tone(QStringLiteral("renamed.wav"));
  // One file without an item and one item without a file, both selected from the start: the pair
  // the repair button needs.
  const QString id = Item(c, QStringLiteral("original.wav"));
  const QString target = c->CreateFolder(QStringLiteral("Target"), QStringLiteral("root"));
  {
    TDBSyncForm form(nullptr, QStringLiteral("1"), c, instance);
    form.show();
    ASSERT_TRUE(ScanEnds(form));
    ASSERT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnFixRenamed"))->isEnabled());
    Click(&form, "btnFixRenamed");
    // Checked with no wait in between: the repair is done when the click returns.
    EXPECT_TRUE(form.NewFiles().isEmpty());
    EXPECT_TRUE(form.MissingFiles().isEmpty());
    auto* folder = Find<QComboBox>(&form, QStringLiteral("cbFolder"));
    folder->setCurrentIndex(folder->findData(target));
    // Uses the enum value as the index, so the entries of the box must keep the order of the item
    // types.
    Find<QComboBox>(&form, QStringLiteral("cbItemType"))->setCurrentIndex(int(pitJingle));
    QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbPreserveFolderStructure")), Qt::LeftButton);
  }
  // The item keeps its ID and only its filename changes. The stored name is turned into a full
  // path before it is compared.
  EXPECT_EQ(c->AdjustSingleFilenameForward(
                std::dynamic_pointer_cast<IFilePlaylistItem>(c->CreatePlaylistItem(id))->GetFilename()),
            storageRoot + QStringLiteral("/renamed.wav"));
  // Opened after the first form is destroyed. It is never shown, so the kept choices must be in
  // place once the constructor returns.
  TDBSyncForm again(nullptr, QStringLiteral("1"), c, instance);
  EXPECT_EQ(Find<QComboBox>(&again, QStringLiteral("cbFolder"))->currentData().toString(), target);
  EXPECT_EQ(Find<QComboBox>(&again, QStringLiteral("cbItemType"))->currentIndex(), int(pitJingle));
  EXPECT_TRUE(Find<QCheckBox>(&again, QStringLiteral("cbPreserveFolderStructure"))->isChecked());
}

// Each test runs once for each of the two dialects, as the SQL behind the scan and the import has
// to work on both.
INSTANTIATE_TEST_SUITE_P(SQLiteAndPG, StorageSync, ::testing::Values(kTestDialects[0], kTestDialects[1]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
