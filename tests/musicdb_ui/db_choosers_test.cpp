// The connection chooser and its login dialog, item references in edit fields and the folder and
// text combo boxes, on music databases of the SQLite fixture (a server kind where the dialog
// treats it apart, pointed at a port where nothing answers).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QTest>

#include "application/database_list.h"
#include "application/instance_services.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_login_form.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Adds what the chooser tests share: connections placed in the instance's list, a way to run the
// chooser, and actions that play the user. The actions are queued before the chooser starts,
// because it returns only after its dialogs have been closed.
class DBChoosers : public DBConnectionFixture {
 protected:
  // The cast is to a reference, so an instance without this interface throws std::bad_cast instead
  // of giving a null pointer.
  IInstanceServices& Services() { return dynamic_cast<IInstanceServices&>(*instance); }
  // A connection of the fixture's database, in the instance's list.
  Ref<TBaseDBConnection> Listed(TDBOptions options = {}, const QString& caption = {}) {
    Ref<TBaseDBConnection> c = NewConnection(dbid);
    connectionObject.reset();  // the list holds it
    c->SetOptions(options);
    // An empty caption is not set, which leaves the connection with the caption it has by itself.
    if (!caption.isEmpty()) c->SetCustomCaption(caption);
    Services().GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(c));
    return c;
  }
  // A PostgreSQL connection to a port where no server listens, in the instance's list.
  Ref<TDBConnectionPro> UnreachableServer(TDBOptions options) {
    // Port 1 on the loopback address keeps the failing login on this machine. The stored user and
    // password are fixed texts, so that a test can tell them from typed ones.
    auto server = CreateObject<TDBConnectionProPG>(instance);
    server->SetHost(QStringLiteral("127.0.0.1:1"));
    server->SetDatabase(QStringLiteral("nothing"));
    server->SetUser(QStringLiteral("stored-user"));
    server->SetPassword(QStringLiteral("stored-password"));
    server->SetOptions(options);
    server->SetCustomCaption(QStringLiteral("Server"));
    Services().GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(server));
    return server;
  }
  // The filter handed to the chooser: a list entry counts when it also implements IDBConnection,
  // as the cast gives null for the others.
  static bool AnyDatabase(const Ref<IDatabase>& d) {
    return std::dynamic_pointer_cast<IDBConnection>(d) != nullptr;
  }
  // Runs the chooser while `answers` handle the dialogs it shows; their titles in `seen`.
  bool Choose(std::deque<TModalResponder::TAction> answers, Ref<IDatabase>& chosen,
              QStringList* seen = nullptr) {
    // The responder has to exist before the call below, which blocks while a dialog is open. Its
    // actions are used in order, one for each dialog.
    TModalResponder responder(std::move(answers));
    // The option passed here is the one that makes a single connection ask for a login; a
    // connection carrying only another login option opens without the dialog.
    const bool result =
        SelectDatabaseConnection(instance, AnyDatabase, dboManagementLogin, chosen);
    // An answer left over means that the chooser showed fewer dialogs than the test expects; the
    // titles seen are then printed.
    EXPECT_TRUE(responder.Done()) << responder.Seen().join(u',').toStdString();
    if (seen) *seen = responder.Seen();
    return result;
  }
  // The box text goes out through the pointer, so the caller's string must live until the chooser
  // has returned. Return presses the default button and closes the box.
  static TModalResponder::TAction Message(QString* text) {
    return [text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      *text = box->text();
      QTest::keyClick(modal, Qt::Key_Return);
    };
  }
  // Picks the row of the login dialog, types the login and presses OK.
  static TModalResponder::TAction Login(int row, const QString& user = {},
                                        const QString& password = {}) {
    // Captured by value: the parameters are references, possibly to temporaries, and the action
    // runs only when the dialog opens.
    return [=](QWidget* modal) {
      auto* list = Find<QListWidget>(modal, QStringLiteral("lbDatabases"));
      ASSERT_NE(list, nullptr);
      // The item rectangle is in viewport coordinates, so the click goes to the viewport and not
      // to the list widget itself.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(list->item(row)).center());
      auto* edUser = Find<QLineEdit>(modal, QStringLiteral("edUser"));
      auto* edPassword = Find<QLineEdit>(modal, QStringLiteral("edPassword"));
      // A single-file connection disables both fields, so one action serves both kinds. The fields
      // are cleared first because the dialog may have filled in a stored login, to which the typed
      // keys would be added.
      if (edUser->isEnabled()) {
        edUser->clear();
        QTest::keyClicks(edUser, user);
        edPassword->clear();
        QTest::keyClicks(edPassword, password);
      }
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    };
  }
  static TModalResponder::TAction Cancel() {
    return [](QWidget* modal) {
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnCancel")), Qt::LeftButton);
    };
  }
};

TEST_P(DBChoosers, WithoutADatabaseTheChooserSaysSo) {
  QString text;
  Ref<IDatabase> chosen;
  // Nothing has been put into the list, so the only dialog is the message, and the chooser returns
  // false once it is closed.
  EXPECT_FALSE(Choose({Message(&text)}, chosen));
  EXPECT_EQ(text, QStringLiteral("No database connections found."));
}

TEST_P(DBChoosers, OneDatabaseWithoutTheLoginOptionOpensAtOnce) {
  // The option belongs to a different login than the one the chooser is asked for, so it must not
  // bring up the dialog.
  Ref<TBaseDBConnection> only = Listed({dboAutoImporterLogin});
  Ref<IDatabase> chosen;
  // No answers are queued, since no dialog is expected.
  EXPECT_TRUE(Choose({}, chosen));
  EXPECT_EQ(chosen, std::dynamic_pointer_cast<IDatabase>(only));
  EXPECT_EQ(only->GetState(), TDatabaseState::dsConnected);
  // Connected: its routes answer.
  EXPECT_EQ(only->GetFolders(QStringLiteral("root"))->GetCount(), 0);
}

TEST_P(DBChoosers, TheLoginOptionOrASecondDatabaseAlwaysAskForTheLogin) {
  // With one database its option forces the dialog. With two, the dialog also comes up and the
  // test picks the second, which has no option. The list is emptied at the start of each round, as
  // it outlives the round.
  for (int databases : {1, 2}) {
    SCOPED_TRACE(databases);
    while (Services().GetDatabases()->GetCount() > 0) Services().GetDatabases()->Delete(0);
    Ref<TBaseDBConnection> first = Listed({dboManagementLogin}, QStringLiteral("First"));
    Ref<TBaseDBConnection> second = databases == 2 ? Listed({}, QStringLiteral("Second")) : nullptr;
    QStringList seen;
    Ref<IDatabase> chosen;
    // The row follows from the number of databases: 1 picks row 0, First, and 2 picks row 1,
    // Second. No login is passed, as the fields are disabled for the SQLite file.
    EXPECT_TRUE(Choose({Login(databases - 1)}, chosen, &seen));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].endsWith(QStringLiteral("Database Login")));
    Ref<TBaseDBConnection> expected = databases == 2 ? second : first;
    EXPECT_EQ(chosen, std::dynamic_pointer_cast<IDatabase>(expected));
    EXPECT_EQ(expected->GetState(), TDatabaseState::dsConnected);
    // Cancel ends the choice without a connection.
    Ref<IDatabase> none;
    EXPECT_FALSE(Choose({Cancel()}, none));
  }
}

// The typed password is never shown: not in the error text, not in the instance's log.
TEST_P(DBChoosers, AFailedLoginIsReportedWithoutThePasswordAndTheDialogComesBack) {
  UnreachableServer({dboManagementLogin});
  const QString typed = QStringLiteral("Typed-Secret-4711");
  QString text;
  QStringList seen;
  Ref<IDatabase> chosen;
  // Three dialogs in order: the login, the error box, and the login again. Only the final Cancel
  // ends the loop, so the result is false.
  EXPECT_FALSE(Choose({Login(0, QStringLiteral("someone"), typed), Message(&text), Cancel()},
                      chosen, &seen));
  ASSERT_EQ(seen.size(), 3);
  EXPECT_TRUE(seen[2].endsWith(QStringLiteral("Database Login")));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Connection to database failed: "))) << text.toStdString();
  EXPECT_FALSE(text.contains(typed));
  for (const QString& line : SystemLog()) EXPECT_FALSE(line.contains(typed)) << line.toStdString();
}

TEST_P(DBChoosers, TheLoginDialogOffersTheStoredLoginOnlyWhereNoLoginIsRequired) {
  // The order sets the row numbers used below: 0 is a server that requires a login, 1 a server
  // that does not, 2 the SQLite file.
  std::vector<Ref<IDatabase>> list{
      std::dynamic_pointer_cast<IDatabase>(UnreachableServer({dboManagementLogin})),
      std::dynamic_pointer_cast<IDatabase>(UnreachableServer({})),
      std::dynamic_pointer_cast<IDatabase>(Listed({dboManagementLogin}))};
  // The form is shown directly and not through the chooser, so it does not block and its fields
  // can be read after each click.
  TDBLoginForm form(nullptr, list);
  form.show();
  auto* edUser = Find<QLineEdit>(&form, QStringLiteral("edUser"));
  auto* edPassword = Find<QLineEdit>(&form, QStringLiteral("edPassword"));
  auto* databases = Find<QListWidget>(&form, QStringLiteral("lbDatabases"));
  EXPECT_EQ(databases->count(), 3);
  // Row 0 comes twice on purpose. The last visit proves that the stored login of row 1 is gone
  // again and that the fields disabled by row 2 are enabled once more.
  const struct {
    int Row;
    bool Enabled;
    const char* User;
    const char* Password;
  } cases[] = {{0, true, "", ""},
               {1, true, "stored-user", "stored-password"},
               {2, false, "", ""},
               {0, true, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Row);
    QTest::mouseClick(databases->viewport(), Qt::LeftButton, {},
                      databases->visualItemRect(databases->item(c.Row)).center());
    EXPECT_EQ(form.GetSelectedIndex(), c.Row);
    EXPECT_EQ(edUser->isEnabled(), c.Enabled);
    EXPECT_EQ(edPassword->isEnabled(), c.Enabled);
    EXPECT_EQ(edUser->text(), QLatin1String(c.User));
    EXPECT_EQ(edPassword->text(), QLatin1String(c.Password));
  }
}

TEST_P(DBChoosers, ItemReferencesShowTheCaptionAndTheClearButtonOnlyForAnItem) {
  Ref<TBaseDBConnection> c = Connected();
  // A real item is needed, so one is saved and its ID taken from the result. With an ID of 7 the
  // field would read "7: Title".
  const QString id = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"),
                                                    QStringLiteral("Title")),
                                           {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
                         ->GetDatabaseID();
  QLineEdit edit;
  edit.show();
  QAction* clear = ItemReferenceClearAction(&edit);
  ShowItemReference(*c, &edit, QString());
  EXPECT_EQ(edit.text(), QString());
  EXPECT_FALSE(clear->isVisible());
  ShowItemReference(*c, &edit, id);
  EXPECT_EQ(edit.text(), id + QStringLiteral(": Title"));
  EXPECT_TRUE(clear->isVisible());
  // No item has this ID: the field keeps the number and shows a question mark in place of the
  // title.
  ShowItemReference(*c, &edit, QStringLiteral("999"));
  EXPECT_EQ(edit.text(), QStringLiteral("999: ?"));
  // A copy, because clearing empties the caller's variable along with the field.
  QString reference = id;
  ClearItemReference(*c, &edit, reference);
  EXPECT_EQ(reference, QString());
  EXPECT_EQ(edit.text(), QString());
  EXPECT_FALSE(clear->isVisible());
}

TEST_P(DBChoosers, FolderAndTextComboBoxesSelectAsTheyAreTold) {
  Ref<TBaseDBConnection> c = Connected();
  const QString pop = c->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  const QString sub = c->CreateFolder(QStringLiteral("Sub"), pop);
  Ref<IStrings> folders = GetFolderList(c->GetFolders({}), true);
  // Pop and Sub come first in the list, at 0 and 1. An unknown folder selects the last entry,
  // whose index is computed because more entries may follow these two.
  const struct {
    QString Folder;
    int Selected;
  } cases[] = {{pop, 0}, {sub, 1}, {QStringLiteral("404"), folders->GetCount() - 1}};
  for (const auto& f : cases) {
    QComboBox box;
    FillFolderComboBox(folders, &box, f.Folder);
    ASSERT_EQ(box.count(), folders->GetCount());
    EXPECT_EQ(box.currentIndex(), f.Selected) << f.Folder.toStdString();
    // Sub lies one level below Pop, so its indent is 1. Only the end of its text is compared,
    // which leaves room for something in front of the name.
    EXPECT_EQ(box.itemData(1, kFolderIndentRole).toInt(), 1);
    EXPECT_TRUE(box.itemText(1).endsWith(QStringLiteral("Sub")));
  }

  Ref<IStrings> texts = TStringsAdapter::Create();
  texts->Add(QStringLiteral("a"))->Add(QStringLiteral("b"));
  // Index 1 is taken as it is and -3 selects the first entry. Index 2, just past the two entries,
  // selects nothing, and neither does 9; the box then reports -1.
  for (const auto& [index, selected] : {std::pair{1, 1}, std::pair{-3, 0}, std::pair{2, -1},
                                        std::pair{9, -1}}) {
    QComboBox box;
    FillStringsComboBox(texts, &box, index);
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentIndex(), selected) << index;
  }
}

// Names of any length arrive whole; what is no local file stays out.
TEST(DroppedFiles, LocalFilesArriveAtFullLengthInOrder) {
  // Each pass adds 24 characters to the 4 of "/tmp", so the loop stops at 604 and the whole file
  // name has 613. That is far beyond the classic Windows limit of 260.
  QString deep = QStringLiteral("/tmp");
  while (deep.size() < 600) deep += QStringLiteral("/folder_with_a_long_name");
  const QString file = deep + QStringLiteral("/song.mp3");
  ASSERT_GT(file.size(), 600);
  QMimeData data;
  // The web address stands between the two local files, to show that it is skipped without ending
  // the list or changing the order.
  data.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("http://127.0.0.1/a.mp3")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/b.mp3"))});
  Ref<IStrings> files = GetDroppedFiles(&data);
  ASSERT_EQ(files->GetCount(), 2);
  EXPECT_EQ(files->GetItem(0), file);
  EXPECT_EQ(files->GetItem(1), QStringLiteral("/tmp/b.mp3"));
}

// The first dialect is SQLite, so these tests need no server. The plain TEST above has no
// parameter and runs once.
INSTANTIATE_TEST_SUITE_P(SQLite, DBChoosers, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
