// The database manager's commands that bring items into the library and synchronize storages, on
// the seeded SQLite music database: the Synchronize button and menu with the window they open (one
// per storage), the refusal of a storage that is no folder, "Import Files..." into the import queue,
// and "File on HTTP/FTP server..." with the property window of the new item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "editors/item/edit_playlist_item_form.h"
#include "gui/gui_test_support.h"
#include "message_box_answers.h"
#include "application/module.h"
#include "model/addable_items.h"
#include "model/file_item.h"
#include "model/simple_items.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_main_form.h"
#include "musicdb_ui/db_sync.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Drives a real, visible TDBMainForm with synthetic mouse clicks and checks the result through the
// form's own lists and through the connection. A test calls Open() first: it fills c and form,
// which ListUnsorted(), AddBehindTheListsBack() and SyncWindows() use without a null check. Rows a
// test needs removed or changed are written with Exec() before Open(), so that the form is built
// on the final data.
class DBMainFormLibrary : public DBConnectionFixture {
 protected:
  DBMainFormLibrary() : DBConnectionFixture(false) {}
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // The helpers below name their files .wav, so the extension is registered before any test body
    // runs.
    instance->GetFactory()->RegisterAudioFileExtension(QStringLiteral("wav"));
  }
  void TearDown() override {
    // The form is destroyed while its connection and instance are still in place, and the base
    // fixture takes down the database last. The two defaults are static, so a value left here
    // would reach the next test.
    form.reset();
    TDBMainForm::SetDefaultConnection(nullptr);
    TDBMainForm::SetDefaultInstance(nullptr);
    DBConnectionFixture::TearDown();
  }
  TDBMainForm& Open() {
    c = Connected();
    // The constructor receives only a null parent, so the instance and the connection have to be
    // set as defaults before the form is created.
    TDBMainForm::SetDefaultInstance(instance);
    TDBMainForm::SetDefaultConnection(c);
    form = std::make_unique<TDBMainForm>(nullptr);
    form->resize(1280, 720);
    form->show();
    // EXPECT is used because this function returns a value, and the ASSERT macros compile only in
    // functions returning void. The mouse clicks that follow rely on a laid out window.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  // Lists the "Unsorted" node as the operator does, with a click on it.
  void ListUnsorted() {
    // The parents are expanded from the root down, because a row below a collapsed parent has an
    // empty visualRect and could not be clicked. The ASSERT leaves only this helper, so a calling
    // test goes on after a failure.
    TDBBrowserTreeView* tree = form->BrowserTree();
    tree->Expand(tree->DBRoot());
    tree->Expand(tree->FolderRoot());
    QStandardItem* node = TDBBrowserTreeView::ChildByCaption(tree->FolderRoot(), QStringLiteral("Unsorted"));
    ASSERT_NE(node, nullptr);
    // visualRect is in viewport coordinates; without scrolling, the click on a row further down
    // would land outside the viewport.
    tree->scrollTo(node->index());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node->index()).center());
    form->UpdateActions();
  }
  // Saves through the connection and not through the form, so the item list keeps its old row
  // count until something reloads it. Title "Synced" gives the path pop/Synced.wav below
  // storageRoot. Returns the new item's database ID.
  QString AddBehindTheListsBack(const QString& title) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.wav").arg(title), title);
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  std::vector<TDBSyncForm*> SyncWindows() const {
    std::vector<TDBSyncForm*> open;
    // A closed window can remain a child of the form until it is deleted, so only visible ones
    // count. A minimized window is still visible to Qt and is counted.
    for (TDBSyncForm* w : form->findChildren<TDBSyncForm*>())
      if (w->isVisible()) open.push_back(w);
    return open;
  }
  // Clicks a drop-down button and, in the menu it opens, the entry of that text (modal windows the
  // entry opens are answered by the caller's responder).
  static void ChooseFromButton(QToolButton* button, const QString& text) {
    bool chosen = false;
    QTimer poll;
    // A tool button's menu can run its own event loop inside the click, so the code after the
    // click would come too late to choose an entry. The timer is therefore started first and fires
    // within that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (chosen || !menu || !menu->isVisible()) return;
      // Set before the entry is clicked, so that later ticks leave alone whatever popup the
      // entry's command opens.
      chosen = true;
      for (QAction* a : menu->actions())
        if (a->text() == text) {
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
          return;
        }
      // Closing the menu ends its event loop, so a missing entry fails the test and does not hang
      // it. As chosen is already true, the wait at the end checks only that a menu appeared.
      ADD_FAILURE() << "no entry " << text.toStdString();
      menu->close();
    });
    poll.start(5);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return chosen; }, 5000));
  }
  QString Tone(const QString& path) {
    QProcess sox;
    // No input file (-n), 8000 samples per second, one channel, a 440 Hz sine of 0.2 seconds: 1600
    // samples, which keeps the import short.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
                                      QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                      QStringLiteral("0.2"), QStringLiteral("sine"), QStringLiteral("440")});
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0);
    return path;
  }
  // Null until Open() is called; the form works on this same connection.
  Ref<TBaseDBConnection> c;
  std::unique_ptr<TDBMainForm> form;
};

TEST_P(DBMainFormLibrary, TheButtonOfTheOnlyStorageOpensOneSyncWindowAndItsCloseReloadsTheList) {
  // With one storage left the button acts directly; with several it opens a menu, as the next test
  // shows.
  Exec(QStringLiteral("DELETE FROM storages WHERE name<>'One'"));
  TDBMainForm& f = Open();
  ListUnsorted();
  ASSERT_TRUE(f.acLibrarySynchronize->isEnabled());
  QTest::mouseClick(f.btnSynchronize, Qt::LeftButton);
  ASSERT_EQ(SyncWindows().size(), 1u);
  TDBSyncForm* window = SyncWindows().front();
  EXPECT_EQ(window->StorageID(), QStringLiteral("1"));
  EXPECT_FALSE(window->isModal());
  // A second click brings the same window back instead of opening another.
  window->showMinimized();
  QTest::mouseClick(f.btnSynchronize, Qt::LeftButton);
  ASSERT_EQ(SyncWindows().size(), 1u);
  EXPECT_EQ(SyncWindows().front(), window);
  EXPECT_FALSE(window->isMinimized());

  // Whatever the window changed is listed once it closes.
  const int before = f.ItemList()->RowCount();
  AddBehindTheListsBack(QStringLiteral("Synced"));
  // Waiting for the end of the scan first makes the unchanged row count below meaningful: neither
  // the new row nor the finished scan reloads the list, only closing the window does.
  ASSERT_TRUE(RunEventsUntil([&] { return window->StatusText().startsWith(QStringLiteral("Scan complete")); }));
  EXPECT_EQ(f.ItemList()->RowCount(), before);
  window->close();
  EXPECT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == before + 1; }, 5000));
  EXPECT_TRUE(SyncWindows().empty());
  // The next click opens a new window.
  QTest::mouseClick(f.btnSynchronize, Qt::LeftButton);
  EXPECT_EQ(SyncWindows().size(), 1u);
}

TEST_P(DBMainFormLibrary, SeveralStoragesAreSynchronizedFromTheirMenuEntries) {
  TDBMainForm& f = Open();
  ASSERT_EQ(f.btnSynchronize->menu(), f.mnuSynchronize);
  // An entry reads "name (location)". The window counts go 1, 2, 2: the third choice names storage
  // 2 again and must reuse its open window.
  ChooseFromButton(f.btnSynchronize, QStringLiteral("Two (%1)").arg(c->GetStorageLocation(QStringLiteral("2"))));
  ASSERT_EQ(SyncWindows().size(), 1u);
  EXPECT_EQ(SyncWindows().front()->StorageID(), QStringLiteral("2"));
  ChooseFromButton(f.btnSynchronize, QStringLiteral("One (%1)").arg(c->GetStorageLocation(QStringLiteral("1"))));
  EXPECT_EQ(SyncWindows().size(), 2u);
  ChooseFromButton(f.btnSynchronize, QStringLiteral("Two (%1)").arg(c->GetStorageLocation(QStringLiteral("2"))));
  EXPECT_EQ(SyncWindows().size(), 2u);
}

TEST_P(DBMainFormLibrary, AStorageThatIsNoFolderOfThisMachineIsRefused) {
  // Two cases: a location with a server prefix, and a local path where no folder exists.
  for (const QString& location : {QStringLiteral("dbserver:elsewhere"), storageRoot + QStringLiteral("/missing")}) {
    SCOPED_TRACE(location.toStdString());
    // The second round still holds the first round's form, which has to go before the storages
    // below it are changed.
    form.reset();
    Exec(QStringLiteral("DELETE FROM storages WHERE name<>'One'"));
    // No WHERE is needed, as the DELETE above leaves only storage "One".
    Exec(QStringLiteral("UPDATE storages SET defaultLocation='%1'").arg(location));
    TDBMainForm& f = Open();
    QStringList texts;
    {
      // The responder exists before the click because the message box is modal and can block the
      // click until it is answered.
      TModalResponder responder(test::AnswerMessageBoxes(texts, {}, 1));
      QTest::mouseClick(f.btnSynchronize, Qt::LeftButton);
      EXPECT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    }
    // The expected text takes the location from the connection, as the form may show it in another
    // shape than the stored one. Comparing the whole list also proves that exactly one message
    // came.
    EXPECT_EQ(texts, QStringList{QStringLiteral("The storage %1 is not a directory and cannot be synchronized.")
                                     .arg(c->GetStorageLocation(QStringLiteral("1")))});
    EXPECT_TRUE(SyncWindows().empty());
  }
}

TEST_P(DBMainFormLibrary, ImportFilesQueuesTheChosenFilesForTheFocusedFolderAndListsWhatWasImported) {
  QTemporaryDir incoming;
  const QString tone = Tone(incoming.filePath(QStringLiteral("new tone.wav")));
  TDBMainForm& f = Open();
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  ListUnsorted();
  ASSERT_TRUE(f.acLibraryNewItem->isEnabled());
  const int before = f.ItemList()->RowCount();
  QString dialogName;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // Copied out and compared later, since the dialog may be gone once it is accepted.
      dialogName = dialog->objectName();
      dialog->selectFile(tone);
      // Called by name because QFileDialog::accept is protected.
      QMetaObject::invokeMethod(dialog, "accept");
    }});
    ChooseFromButton(f.btnLibraryNewItem, QStringLiteral("Import Files..."));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  EXPECT_EQ(dialogName, QStringLiteral("odInsertFiles"));
  TDBImportFilesForm* queue = nullptr;
  ASSERT_TRUE(RunEventsUntil([&] {
    queue = f.findChild<TDBImportFilesForm*>();
    return queue && queue->isVisible();
  }, 5000));
  EXPECT_FALSE(queue->isModal());
  ASSERT_EQ(queue->Queue()->GetCount(), 1);
  EXPECT_EQ(Supports<IFilePlaylistItem>(queue->Queue()->GetItem(0))->GetFilename(), tone);
  QTest::mouseClick(Find<QPushButton>(queue, QStringLiteral("btnStart")), Qt::LeftButton);
  // Running() alone would also be false before the import has begun, so AddedSomething() is
  // required too. The list must still show the old count here; it is reloaded after the queue
  // window closes.
  ASSERT_TRUE(RunEventsUntil([&] { return queue->AddedSomething() && !queue->Running(); }));
  EXPECT_EQ(f.ItemList()->RowCount(), before);
  QTest::mouseClick(Find<QPushButton>(queue, QStringLiteral("btnClose")), Qt::LeftButton);
  // The imported item was stored in the focused "Unsorted" folder and is listed now.
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == before + 1; }, 5000));
}

TEST_P(DBMainFormLibrary, ARemoteFileOpensItsPropertyWindowAndOkAddsItToTheFocusedFolder) {
  TDBMainForm& f = Open();
  ListUnsorted();
  const int before = f.ItemList()->RowCount();
  const auto answer = [](const QString& text) {
    // The text is captured by value, because the returned closure outlives the parameter.
    return [text](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Insert remote file"));
      dialog->setTextValue(text);
      QMetaObject::invokeMethod(dialog, "accept");
    };
  };
  // An empty address ends the command.
  {
    TModalResponder responder({answer(QString())});
    ChooseFromButton(f.btnLibraryNewItem, QStringLiteral("File on HTTP/FTP server..."));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  EXPECT_TRUE(f.EditItemForms().empty());
  const QString url = QStringLiteral("http://127.0.0.1:9/shows/remote.mp3");
  {
    TModalResponder responder({answer(url)});
    ChooseFromButton(f.btnLibraryNewItem, QStringLiteral("File on HTTP/FTP server..."));
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  ASSERT_TRUE(RunEventsUntil([&] { return f.EditItemForms().size() == 1; }, 5000));
  TEditPlaylistItemForm* window = f.EditItemForms().front();
  EXPECT_EQ(Supports<IFilePlaylistItem>(window->Item())->GetFilename(), url);
  // An empty database ID shows that nothing is stored before OK is clicked.
  EXPECT_TRUE(window->Item()->GetDatabaseID().isEmpty());
  QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("btnOk")), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == before + 1; }, 5000));
  // Stored once, in "Unsorted".
  Ref<IPlaylist> listed = c->GetFolderContent(QStringLiteral("unsorted"));
  // Counts matches over the whole folder, so an item stored twice gives 2 and fails. Items that
  // are no files yield a null reference and are passed over.
  int found = 0;
  for (int i = 0; i < listed->GetCount(); ++i)
    if (auto file = Supports<IFilePlaylistItem>(listed->GetItem(i))) found += file->GetFilename() == url;
  EXPECT_EQ(found, 1);
}

TEST_P(DBMainFormLibrary, AnAddableItemClassOfTheNewItemMenuAsksAStreamsAddressAndAddsTheItem) {
  // Registered before Open(), so that the form's menu is built with the class already known to the
  // factory.
  instance->GetFactory()->RegisterClass(
      IID_IDBAddablePlaylistItem,
      ProvidesClassAttribute<TStreamPlaylistItem>(IID_IDBAddablePlaylistItem, 0).CreateAdapter(), 0);
  TDBMainForm& f = Open();
  ListUnsorted();
  const int before = f.ItemList()->RowCount();
  // The caption is read from the menu, so the comparison below checks the new entry's place, last
  // and after the remote file entry, and not its wording.
  const QString entry = f.mnuLibraryNewItem->actions().last()->text();
  QStringList entries;
  for (QAction* a : f.mnuLibraryNewItem->actions()) entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(entries, QStringList({"Import Files...", "-", "File on HTTP/FTP server...", entry}));
  const auto answer = [](bool accept) {
    return [accept](QWidget* modal) {
      auto* dialog = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Stream"));
      dialog->setTextValue(QStringLiteral("http://127.0.0.1:9/live"));
      QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    };
  };
  // Cancelling the address ends the command.
  {
    TModalResponder responder({answer(false)});
    ChooseFromButton(f.btnLibraryNewItem, entry);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  EXPECT_TRUE(f.EditItemForms().empty());
  {
    TModalResponder responder({answer(true)});
    ChooseFromButton(f.btnLibraryNewItem, entry);
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
  }
  ASSERT_TRUE(RunEventsUntil([&] { return f.EditItemForms().size() == 1; }, 5000));
  TEditPlaylistItemForm* window = f.EditItemForms().front();
  auto stream = Supports<IStreamPlaylistItem>(window->Item());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetURL(), QStringLiteral("http://127.0.0.1:9/live"));
  {
    // A stream without title and length is stored after the window's warnings are ignored.
    TModalResponder responder({[](QWidget* modal) {
      // Button texts may carry a mnemonic mark: "&Ignore" becomes "Ignore" before the comparison.
      for (QPushButton* b : modal->findChildren<QPushButton*>())
        if (b->text().remove(u'&') == QStringLiteral("Ignore")) return b->click();
      ADD_FAILURE() << "no Ignore button";
    }});
    QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("btnOk")), Qt::LeftButton);
  }
  ASSERT_TRUE(RunEventsUntil([&] { return f.ItemList()->RowCount() == before + 1; }, 5000));
  EXPECT_TRUE(RunEventsUntil([&] { return f.EditItemForms().empty(); }, 5000));
}

// A closed property window leaves the window's list, so that the next edit of the item shows one.
TEST_P(DBMainFormLibrary, AnItemsPropertyWindowOpensAgainAfterItWasClosed) {
  TDBMainForm& f = Open();
  const QString id = AddBehindTheListsBack(QStringLiteral("Again"));
  // Round 0 opens and cancels the window; round 1 must get a visible window for the same ID again.
  // Waiting for the empty list at the end of each round keeps the old window from being returned.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TEditPlaylistItemForm* window = f.EditItem(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("btnCancel")), Qt::LeftButton);
    EXPECT_TRUE(RunEventsUntil([&] { return f.EditItemForms().empty(); }, 5000));
  }
}

// Runs the suite for the first entry of kTestDialects only.
INSTANTIATE_TEST_SUITE_P(SQLite, DBMainFormLibrary, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
