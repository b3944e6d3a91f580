// The storage dialogs on storages of the SQLite fixture (read and written back through the
// storage routes) and the artist group dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/storage_forms.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Works each dialog with simulated clicks and keys, then checks its widgets and the object or
// array it was given. Storage fetches a storage as an object; the dialog writes into that same
// object on OK, and one test sends it back and fetches it again to compare. Folder choices go
// through a modal dialog, so a responder holding a FolderDialog action has to exist before the
// "..." button is clicked. After the click the tests run events until the action is done and no
// modal widget is left, and only then read the fields.
class StorageForms : public DBConnectionFixture {
 protected:
  // The index is the position in the route's answer, counted from 0, not the storage's ID. Each
  // call sends a new request, so calling it again after a PUT reads what was stored.
  Ref<IPersistentObject> Storage(const Ref<TBaseDBConnection>& c, int index) {
    return c->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/storages"), {}, nullptr,
                             nullptr)
        ->AsArray()
        ->GetItem(index)
        ->AsObject();
  }
  // Notes the folder the folder dialog starts at and chooses `choose` (cancels when empty).
  static TModalResponder::TAction FolderDialog(QString* start, QString* title,
                                               const QString& choose) {
    // Captures by value: the action runs after FolderDialog has returned, so it needs its own copy
    // of `choose` and of the two pointers. The strings they point at must outlive the responder.
    return [=](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      // A failed ASSERT here leaves only this action, not the test; it keeps the lines below from
      // using a null dialog.
      ASSERT_NE(dialog, nullptr);
      *start = dialog->directory().absolutePath();
      *title = dialog->windowTitle();
      // Start and title are noted before this point, so a cancelled dialog reports them too.
      if (choose.isEmpty()) return dialog->reject();
      dialog->setDirectory(choose);
      dialog->selectFile(choose);
      // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
      // file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    };
  }
  // Goes through key events rather than setText, so the edit reports the change as a user's
  // typing. Empty text just leaves the field cleared.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
};

TEST_P(StorageForms, AnAdministratorEditsTheStorageAndOkNeedsADefaultLocation) {
  Ref<TBaseDBConnection> c = Connected();
  Ref<IPersistentObject> storage = Storage(c, 0);
  TAdminStoragesEditForm form(nullptr, storage, c, instance);
  // Set before the form is shown; the field is expected to display this path although it is
  // disabled here.
  form.SetOverrideLocation(QStringLiteral("/elsewhere"));
  form.show();
  auto* ok = Find<QPushButton>(&form, QStringLiteral("btnOk"));
  auto* name = Find<QLineEdit>(&form, QStringLiteral("edName"));
  auto* location = Find<QLineEdit>(&form, QStringLiteral("edDefaultLocation"));
  EXPECT_EQ(name->text(), QStringLiteral("One"));
  EXPECT_EQ(location->text(), storageRoot);
  EXPECT_FALSE(Find<QLineEdit>(&form, QStringLiteral("edOverrideLocation"))->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edOverrideLocation"))->text(),
            QStringLiteral("/elsewhere"));
  EXPECT_TRUE(ok->isEnabled());
  Type(location, {});
  EXPECT_FALSE(ok->isEnabled());
  // The folder chosen with "..." becomes the location; the name is kept once it is given.
  const QString chosen = root.path() + QStringLiteral("/new_place");
  // Made first so that the dialog has an existing folder to enter and accept.
  QDir().mkpath(chosen);
  QString start, title;
  {
    TModalResponder responder({FolderDialog(&start, &title, chosen)});
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnDefaultLocation")), Qt::LeftButton);
    // Both conditions matter: Done() tells that the action ran, the missing modal widget that the
    // dialog has closed. Reading the location earlier could still find it empty.
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(title, QStringLiteral("Default location"));
  EXPECT_EQ(location->text(), QDir::toNativeSeparators(chosen));
  EXPECT_EQ(name->text(), QStringLiteral("One"));
  EXPECT_TRUE(ok->isEnabled());
  Type(name, QStringLiteral("Renamed"));
  Type(Find<QLineEdit>(&form, QStringLiteral("edDescription")), QStringLiteral("Words"));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The administration sends the edited object back; the database holds the new values.
  c->ProcessRequest(QStringLiteral("PUT"),
                    QStringLiteral("/storages/%1").arg(storage->FindString(QStringLiteral("ID"), {})),
                    {}, storage, nullptr);
  // Fetched anew, because `storage` would show the edited values even if the PUT had stored
  // nothing.
  Ref<IPersistentObject> stored = Storage(c, 0);
  EXPECT_EQ(stored->FindString(QStringLiteral("Name"), {}), QStringLiteral("Renamed"));
  EXPECT_EQ(stored->FindString(QStringLiteral("Description"), {}), QStringLiteral("Words"));
  EXPECT_EQ(stored->FindString(QStringLiteral("DefaultLocation"), {}), QDir::toNativeSeparators(chosen));
}

TEST_P(StorageForms, ANewStorageStartsWithOkDisabledAndIsNamedAfterItsFolder) {
  Ref<TBaseDBConnection> c = Connected();
  // An empty object stands for a storage not yet created: it has no location, so OK starts
  // disabled.
  Ref<IPersistentObject> storage = CreatePersistentObject();
  TAdminStoragesEditForm form(nullptr, storage, c, instance);
  form.show();
  auto* ok = Find<QPushButton>(&form, QStringLiteral("btnOk"));
  EXPECT_FALSE(ok->isEnabled());
  const QString chosen = root.path() + QStringLiteral("/Jingles");
  QDir().mkpath(chosen);
  QString start, title;
  TModalResponder responder({FolderDialog(&start, &title, chosen)});
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnDefaultLocation")), Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  // With no name given, the last part of the chosen path is used: <root>/Jingles gives "Jingles".
  // In the test above the name "One" was there already and stayed.
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edName"))->text(), QStringLiteral("Jingles"));
  EXPECT_TRUE(ok->isEnabled());
  // Cancel writes nothing into the object.
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_EQ(storage->GetCount(), 0);
}

TEST_P(StorageForms, BelowAdministratorNothingCanBeChanged) {
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  c->SetLimitUserLevel(ulManager);
  c->SetActiveSync();
  // Without this check the disabled fields below could come from some other level than the one
  // meant.
  ASSERT_EQ(c->GetPermissions()->GetUserLevel(), ulManager);
  TAdminStoragesEditForm form(nullptr, Storage(c, 0), c, instance);
  form.show();
  // The list mixes line edits with a button, hence the lookup as plain QWidget.
  for (const char* name : {"edName", "edDescription", "edDefaultLocation", "btnDefaultLocation",
                           "edOverrideLocation", "edBackupLocation", "edCacheLocation"})
    EXPECT_FALSE(Find<QWidget>(&form, QLatin1String(name))->isEnabled()) << name;
}

// Each "..." starts at its own field, else at what the storage uses now: the backup and cache at
// the redirect folder, else (and the redirect itself) at the default location.
TEST_P(StorageForms, TheLocalFolderDialogsStartWhereTheStorageIs) {
  Ref<TBaseDBConnection> c = Connected();
  const QString redirect = root.path() + QStringLiteral("/redirect");
  const QString backup = root.path() + QStringLiteral("/backup");
  QDir().mkpath(redirect);
  QDir().mkpath(backup);
  TDBDBStorageOverrideEditForm form(nullptr, Storage(c, 1), instance);
  form.SetBackupLocation(backup);
  form.show();
  for (const char* name : {"edName", "edDescription", "edDefaultLocation"})
    EXPECT_FALSE(Find<QLineEdit>(&form, QLatin1String(name))->isEnabled()) << name;
  // The steps share one form and their order counts. The cache dialog first starts at storageRoot;
  // step two chooses the redirect folder, so the same button then starts there. An empty Choose
  // cancels and leaves the fields as they were.
  const struct {
    const char* Button;
    QString Start;
    const char* Title;
    QString Choose;
  } steps[] = {
      {"btnCacheLocation", storageRoot, "Cache location", {}},
      {"btnOverrideLocation", storageRoot, "Local folder", redirect},
      {"btnCacheLocation", redirect, "Cache location", {}},
      {"btnBackupLocation", backup, "Backup location", {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Button);
    QString start, title;
    TModalResponder responder({FolderDialog(&start, &title, step.Choose)});
    QTest::mouseClick(Find<QPushButton>(&form, QLatin1String(step.Button)), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(start, QDir(step.Start).absolutePath());
    EXPECT_EQ(title, QLatin1String(step.Title));
  }
  EXPECT_EQ(form.OverrideLocation(), QDir::toNativeSeparators(redirect));
  // Both backup and cache dialogs were cancelled: the backup keeps the text it was set to, and the
  // cache stays empty although its dialog had a folder to start at.
  EXPECT_EQ(form.BackupLocation(), backup);
  EXPECT_EQ(form.CacheLocation(), QString());
}

TEST_P(StorageForms, AnArtistGroupKeepsItsNonEmptyLinesInOrder) {
  Ref<IPersistentArray> artists = CreatePersistentArray();
  artists->AddString(QStringLiteral("Old"));
  TDBAdminArtistGroupEditForm form(nullptr, artists);
  form.show();
  auto* memo = Find<QPlainTextEdit>(&form, QStringLiteral("mmArtists"));
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("Old"));
  memo->selectAll();
  QTest::keyClick(memo, Qt::Key_Delete);
  // Return follows each entry, so the memo ends with six lines, four of them empty. Only the two
  // names may reach the array, and the comma in "Band, The" must not split it.
  for (const char* line : {"The Band", "", "Band, The", "", ""}) {
    QTest::keyClicks(memo, QLatin1String(line));
    QTest::keyClick(memo, Qt::Key_Return);
  }
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  // OK replaces the contents of the array passed in: "Old" is gone and two entries remain.
  ASSERT_EQ(artists->GetCount(), 2);
  EXPECT_EQ(artists->GetItem(0)->AsString()->GetValue(), QStringLiteral("The Band"));
  EXPECT_EQ(artists->GetItem(1)->AsString()->GetValue(), QStringLiteral("Band, The"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, StorageForms, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
