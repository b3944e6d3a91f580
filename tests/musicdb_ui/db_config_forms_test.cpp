// The set-up forms of music database connections on the SQLite fixture: the schema check, the
// maintenance tasks, the database-ID question on OK, the login test and the single-file buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>

#include "gui/gui_test_support.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_templates.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/old_schema_scripts.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "musicdb_ui/db_config_forms.h"
#include "message_box_answers.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Drives the set-up forms through their widgets and then checks the database, the connection
// object or the configuration behind them. Most tests go through Click, which presses a button and
// collects the message boxes that follow.
class DBConfigForms : public DBConnectionFixture {
 protected:
  // Clicks the button and answers each message box with the next of `answers` (OK when they run
  // out); the texts of the boxes, in order.
  static QStringList Click(QWidget* form, const char* button,
                           std::vector<QMessageBox::StandardButton> answers = {},
                           int expectedBoxes = 1) {
    // Declared before the responder, whose actions write into it while the boxes are open.
    QStringList texts;
    TModalResponder responder(test::AnswerMessageBoxes(texts, answers, expectedBoxes));
    auto* target = Find<QPushButton>(form, QString::fromLatin1(button));
    EXPECT_NE(target, nullptr) << button;
    if (!target) return texts;
    // A button on a hidden page cannot take the focus or the key, so its page is brought to the
    // front first. For a button in a group box the page is two parents up.
    form->findChild<QTabWidget*>(QStringLiteral("pcConfig"))
        ->setCurrentWidget(target->window() == form ? target->parentWidget()->parentWidget()
                                                    : target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Space);
    // Waits up to ten seconds until every expected box has been answered and no modal window is
    // left. Without the second condition the next step could start while the last box is still
    // closing.
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
    return texts;
  }
  // Changes the version in the database behind the form's back; the form notices it only at the
  // next check.
  void SetVersion(int version) {
    Exec(QStringLiteral("UPDATE config SET value='%1' WHERE name='schemaversion'").arg(version));
  }
  // Returns -1 when the query gives no row, which keeps that case apart from a count of 0.
  int64_t Count(const QString& sql) {
    auto result = connection->PrepareStatement(sql)->ExecuteQueryPrepared();
    return result->First() ? result->GetInt(1) : -1;
  }
};

TEST_P(DBConfigForms, CheckNowReportsTheSchemaVersionAndEnablesUpgradeOnlyBelowIt) {
  struct Case {
    int Version;
    const char* Text;
    bool UpgradeEnabled;
  };
  // One version equal to the required 24, one below and one above it. A newer schema cannot be
  // upgraded by this program, so 25 leaves the button disabled just like 24.
  const Case cases[] = {
      {24, "Your database schema is up to date.", false},
      {23, "Your database schema needs to be upgraded.", true},
      {25,
       "This software version is too old for database schema. Please upgrade the T&B ZENTARO "
       "software.",
       false},
  };
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  // The required version is known without a check. The upgrade button stays disabled until a check
  // has read the version in the database.
  EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblUpgradeRequired"))->text(),
            QStringLiteral("24"));
  EXPECT_FALSE(Find<QPushButton>(&form, QStringLiteral("btnUpgrade"))->isEnabled());
  // All three checks use the same form, so the button goes from disabled to enabled and back. The
  // last step shows that an earlier result does not linger.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Version);
    SetVersion(k.Version);
    EXPECT_EQ(Click(&form, "btnCheckNow"), QStringList{QString::fromLatin1(k.Text)});
    EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblUpgradeCurrent"))->text(),
              QString::number(k.Version));
    EXPECT_EQ(Find<QPushButton>(&form, QStringLiteral("btnUpgrade"))->isEnabled(),
              k.UpgradeEnabled);
  }
}

TEST_P(DBConfigForms, HistoryCleanUpDeletesOnlyOldPlayLogRowsAndIconsEmptyTheirTable) {
  // Stored through the driver, so that the rows hold its own timestamp form.
  for (int days : {40, 20}) {
    // Half a day is added so that the time is noon, well away from a change of date. The ages of
    // 40 and 20 days lie on both sides of the limit of 30 set below.
    const TDateTime when = EncodeDate(QDate::currentDate().addDays(-days)) + 0.5;
    auto log = connection->PrepareStatement(
        QStringLiteral("INSERT INTO playlistlog (station, item, starttime) VALUES (1, 1, :t)"));
    log->SetTimestampByName(QStringLiteral("t"), when);
    log->ExecuteUpdatePrepared();
    // A playlist row of the same age serves as a control: the clean-up must leave this table
    // alone.
    auto playlist = connection->PrepareStatement(
        QStringLiteral("INSERT INTO playlist (station, subplaylist, slot, pos) VALUES (1, 0, :t, 0)"));
    playlist->SetTimestampByName(QStringLiteral("t"), when);
    playlist->ExecuteUpdatePrepared();
  }
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  auto* age = Find<QSpinBox>(&form, QStringLiteral("edHistoryMaxAge"));
  // With the default of 180 days both log rows would be young enough to stay, so the limit is
  // lowered to 30.
  EXPECT_EQ(age->value(), 180);
  age->setValue(30);
  // Declined: nothing happens.
  EXPECT_EQ(Click(&form, "btnCleanUpHistory", {QMessageBox::No}),
            QStringList{QStringLiteral("Perform maintenance task? This may take a few minutes.")});
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM playlistlog")), 2);
  // Two boxes are expected but only one answer is given; the closing message gets the default OK.
  EXPECT_EQ(Click(&form, "btnCleanUpHistory", {QMessageBox::Yes}, 2),
            (QStringList{QStringLiteral("Perform maintenance task? This may take a few minutes."),
                         QStringLiteral("Task completed.")}));
  // The row of 40 days is gone and the one of 20 days remains, while the playlist still has both
  // of its rows.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM playlistlog")), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM playlist")), 2);

  Exec(QStringLiteral("INSERT INTO item_icons (item, filename, data) VALUES (1, 'a.png', 'x')"));
  Click(&form, "btnDeleteIcons", {QMessageBox::Yes}, 2);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM item_icons")), 0);
}

TEST_P(DBConfigForms, VacuumGivesTheSpaceOfDeletedRowsBack) {
  // Fills the table with 500 rows. The hex form of 2000 zero bytes has 4000 characters, so the
  // data alone comes to 2,000,000 bytes.
  Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                      "INSERT INTO item_icons (item, filename, data) "
                      "SELECT i, 'a.png', hex(zeroblob(2000)) FROM n"));
  // Deleting rows only marks their pages as free for SQLite; the file keeps its size until it is
  // vacuumed. The assertion below makes sure that there is space to give back.
  Exec(QStringLiteral("DELETE FROM item_icons"));
  const qint64 before = QFileInfo(file).size();
  ASSERT_GT(before, 2000000);
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  EXPECT_EQ(Click(&form, "btnVacuum", {QMessageBox::Yes}, 2),
            (QStringList{QStringLiteral("Perform maintenance task? This may take a few minutes."),
                         QStringLiteral("Task completed.")}));
  // A quarter is a generous bound, as the size of what remains depends on the schema and not on
  // the deleted rows.
  EXPECT_LT(QFileInfo(file).size(), before / 4);
  // The controls the run disabled are back.
  EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnVacuum"))->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnOK"))->isEnabled());
}

TEST_P(DBConfigForms, LoadAndSaveRoundTripAndTheSingleFileHidesLoginAndCache) {
  Ref<TBaseDBConnection> c = NewConnection(dbid, QStringLiteral("3"));
  // This option is set before the form opens and is not touched in it, so that the end of the test
  // can show that saving keeps it.
  c->SetOptions(TDBOptions{TDBOption::dboUseExternalIDs});
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  EXPECT_FALSE(Find<QWidget>(&form, QStringLiteral("gbDefaultLogin"))->isVisibleTo(&form));
  EXPECT_FALSE(Find<QWidget>(&form, QStringLiteral("gbPlaylistCache"))->isVisibleTo(&form));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edFilename"))->text(), file);
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edDatabaseID"))->text(), dbid);
  auto* station = Find<QLineEdit>(&form, QStringLiteral("edStation"));
  EXPECT_EQ(station->text(), QStringLiteral("3"));
  EXPECT_TRUE(station->isEnabled());
  // Selecting the text first makes the typed 1 replace the 3 instead of being added to it.
  station->selectAll();
  QTest::keyClicks(station, QStringLiteral("1"));
  auto* options = Find<QListWidget>(&form, QStringLiteral("clbOptions"));
  // The first line of the list stands for dboManagementLogin, as the check after saving shows. A
  // change to the order of the lines has to be followed here.
  QListWidgetItem* first = options->item(0);
  first->setCheckState(Qt::Checked);
  // Save writes the fields to the connection directly, without the questions that the OK button
  // may ask.
  form.Save();
  EXPECT_EQ(c->GetStation(), QStringLiteral("1"));
  EXPECT_TRUE(c->GetOptions().Contains(TDBOption::dboManagementLogin));
  EXPECT_TRUE(c->GetOptions().Contains(TDBOption::dboUseExternalIDs));
}

TEST_P(DBConfigForms, EmptyDatabaseIDAsksOnOk) {
  Ref<TBaseDBConnection> c = NewConnection(QString());
  const QString question =
      QStringLiteral("Database ID has not yet been retrieved. Do you want to retrieve it now?");
  {  // Cancel stays in the form, No saves the empty ID.
    TDBLiteConfigForm form(nullptr, instance, c, nullptr);
    form.show();
    EXPECT_EQ(Click(&form, "btnOK", {QMessageBox::Cancel}), QStringList{question});
    EXPECT_TRUE(form.isVisible());
    c->SetStation(QStringLiteral("9"));
    // No closes the form and accepts the missing ID, whereas Cancel above left it open.
    EXPECT_EQ(Click(&form, "btnOK", {QMessageBox::No}), QStringList{question});
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(c->GetDatabaseID(), QString());
  }
  {  // Yes reads it from the database.
    // A new form is needed because the first one has closed. The connection still has no ID, so
    // the question comes again.
    TDBLiteConfigForm form(nullptr, instance, c, nullptr);
    form.show();
    EXPECT_EQ(Click(&form, "btnOK", {QMessageBox::Yes}), QStringList{question});
    EXPECT_EQ(c->GetDatabaseID(), dbid);
  }
}

TEST_P(DBConfigForms, TestLoginAndCreatingANewFileOverAnExistingOne) {
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  EXPECT_EQ(Click(&form, "btnTestLogin"), QStringList{QStringLiteral("Login OK.")});

  // The space and the apostrophe in the name test that it is quoted properly on its way into a
  // connection text.
  const QString target = dir.filePath(QStringLiteral("new one's.vrdb"));
  {
    // The target already exists and holds bytes that are no database, so the set-up has to replace
    // the file and not open it.
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("not a database");
  }
  {
    QString report;
    // A single action is queued: the only box expected is the final report, with no question about
    // the existing file.
    TModalResponder responder({[&report](QWidget* modal) {
      report = static_cast<QMessageBox*>(modal)->text();
      static_cast<QMessageBox*>(modal)->accept();
    }});
    form.CreateNew(target);
    EXPECT_EQ(report, QStringLiteral("Setup completed successfully."));
  }
  auto* filename = Find<QLineEdit>(&form, QStringLiteral("edFilename"));
  EXPECT_EQ(filename->text(), target);
  // The new file gets an ID of its own, and the form shows it in place of the ID it was opened
  // with.
  const QString newID = Find<QLineEdit>(&form, QStringLiteral("edDatabaseID"))->text();
  EXPECT_FALSE(newID.isEmpty());
  EXPECT_NE(newID, dbid);
  EXPECT_FALSE(QFile::exists(target + QStringLiteral(".new")));
  // Reads the version over a separate connection, so the result comes from the file and not from
  // the form.
  EXPECT_EQ(ReadDBSchemaVersion(CreateSQLConnection(
                QStringLiteral("DriverID=SQLite;Database=%1").arg(QuoteConnectionValue(target)))),
            24);
  EXPECT_FALSE(Find<QPushButton>(&form, QStringLiteral("btnConvertUnicode"))->isEnabled());
}

TEST_P(DBConfigForms, UpgradeFromVersion16BacksTheFileUpFirstAndAnExistingCopyStopsIt) {
  struct Case {
    bool CopyExists;
    int VersionAfter;
  };
  // Without an old copy the upgrade runs through to 24. With one it stops before touching the
  // database, which stays at 16.
  for (const Case k : {Case{false, 24}, Case{true, 16}}) {
    SCOPED_TRACE(k.CopyExists);
    // Each round has its own file name, as both files lie in the same directory. The double quotes
    // in one of them test the quoting as well.
    const QString old = dir.filePath(k.CopyExists ? QStringLiteral("old \"b\".vrdb")
                                                  : QStringLiteral("old a.vrdb"));
    // The backup is named after the file and its schema version before the upgrade, for example
    // "old a.vrdb.16".
    const QString copy = old + QStringLiteral(".16");
    {
      TSQLScriptRun run;
      // Opening the connection creates the file, and the script fills it with the schema of
      // version 16.
      RunSQLScriptText(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=%1")
                                               .arg(QuoteConnectionValue(old))),
                       QString::fromUtf8(test::kMusicDBVersion16SQLite), run);
    }
    if (k.CopyExists) {
      // Opening for writing creates an empty file. That is enough, since the copy fails as soon as
      // the name is taken.
      QFile existing(copy);
      ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    Ref<TBaseDBConnection> c = NewConnection(dbid);
    // The connection comes from the fixture and is pointed at the old file before the form reads
    // it.
    std::dynamic_pointer_cast<TDBConnectionLite>(c)->SetFilename(old);
    TDBLiteConfigForm form(nullptr, instance, c, nullptr);
    form.show();
    // The check has to come first, because it is what enables the upgrade button.
    EXPECT_EQ(Click(&form, "btnCheckNow"),
              QStringList{QStringLiteral("Your database schema needs to be upgraded.")});
    // The bool counts as 0 or 1. Three boxes appear on success, namely the question, the backup
    // message and the completion, and two when the copy fails.
    const QStringList texts = Click(&form, "btnUpgrade", {QMessageBox::Yes}, 3 - k.CopyExists);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0],
              QStringLiteral("Create a backup copy of the database file before upgrade?"));
    if (k.CopyExists) {
      EXPECT_EQ(texts[1],
                FillS(QStringLiteral("Error copying \"%s\" to \"%s\". Upgrade canceled."),
                      {old, copy}));
    } else {
      EXPECT_EQ(texts[1], FillS(QStringLiteral("Database file backup saved to \"%s\"."), {copy}));
      // Here value gives an empty string when the third text is missing, so the test fails with a
      // message instead of reading past the end of the list.
      EXPECT_EQ(texts.value(2), QStringLiteral("Upgrade completed successfully."));
      EXPECT_GT(QFileInfo(copy).size(), 0);
    }
    EXPECT_EQ(ReadDBSchemaVersion(CreateSQLConnection(
                  QStringLiteral("DriverID=SQLite;Database=%1").arg(QuoteConnectionValue(old)))),
              k.VersionAfter);
    EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblUpgradeCurrent"))->text(),
              QString::number(k.VersionAfter));
  }
}

TEST_P(DBConfigForms, TheGUIModuleGivesTheSingleFileItsFormAndOthersTheCommonOne) {
  // The module finds the music database module among the instance's modules.
  static const TModuleClassList modules{&TCoreModule::ModuleClass(),
                                        &TMusicDBModule::ModuleClass(),
                                        &TMusicDBGUIModule::ModuleClass()};
  // A second instance with its own directory and module list; the list is static, so it outlives
  // the instance. The instance is initialized before the adapter is looked up and finalized at the
  // end of the test.
  auto withDB = TInstanceData::Create(root.path() + QStringLiteral("/second"),
                                                    kAllInstanceConfigParts, {}, {}, &modules);
  withDB->Initialize();
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(withDB, c);
  ASSERT_NE(adapter, nullptr);
  // The number tells how closely a form fits an object: 3 for the single-file form, 1 for the
  // common database form, and 0 when the form does not fit at all, as with the server connection
  // below.
  EXPECT_EQ(adapter->SupportsObject(c), 3);
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TBaseDatabaseConfigForm::ClassInfo(), c), 1);
  EXPECT_EQ(TDBLiteConfigForm::SupportsObject(TDBLiteConfigForm::ClassInfo(),
                                              CreateObject<TDBConnectionProPG>(withDB)),
            0);
  withDB->Finalize();
}

TEST_P(DBConfigForms, SelectStationPreselectsTheTypedOneAndOffersToCreateTheFirst) {
  Ref<TBaseDBConnection> c = NewConnection(dbid, QStringLiteral("3"));
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  // Notes the lines and the preselected one, then double-clicks the first line.
  QStringList lines;
  int preselected = -1;
  // Used for both parts of the test. The results are captured by reference, so the second run
  // replaces those of the first.
  auto choose = [&](QWidget* modal) {
    auto* list = Find<QListWidget>(modal, QStringLiteral("lbItems"));
    ASSERT_NE(list, nullptr);
    lines.clear();
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    // Read before the click below, which moves the current row.
    preselected = list->currentRow();
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
  };
  {
    TModalResponder responder({choose});
    // The button is clicked directly because a list dialog follows, while Click can answer only
    // message boxes.
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnSelectStation")), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3=Third")));
  // The connection's station is 3, which is the second line and so has index 1.
  EXPECT_EQ(preselected, 1);
  // Each line has the form "ID=name", and only the part before the equals sign goes into the
  // field: "3=Third" would give "3".
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edStation"))->text(), lines[0].section(u'=', 0, 0));

  // With both tables empty there is nothing to choose from, so the next click has to offer to
  // create a station.
  Exec(QStringLiteral("DELETE FROM station_config"));
  Exec(QStringLiteral("DELETE FROM stations"));
  QString question;
  {
    // Two dialogs follow each other: the question, answered with Yes, and then the same list as
    // before, now with the new station.
    TModalResponder responder({[&](QWidget* modal) {
                                 auto* box = qobject_cast<QMessageBox*>(modal);
                                 ASSERT_NE(box, nullptr);
                                 question = box->text();
                                 box->button(QMessageBox::Yes)->click();
                               },
                               choose});
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnSelectStation")), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(question, QStringLiteral("There are currently no stations defined. Do you want to create one?"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("=Default")));
}

TEST_P(DBConfigForms, StorageRedirectionShowsIDsUntilTheNamesAreRetrievedAndWritesTheLocationsBack) {
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  // Entries have the form "storage ID=path". Only storage 2 has any, so it is the only row before
  // the names are retrieved.
  c->SetOverrideLocations({QStringLiteral("2=/mirror/two")});
  c->SetCacheLocations({QStringLiteral("2=/cache/two")});
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  form.show();
  auto* tabs = Find<QTabWidget>(&form, QStringLiteral("pcConfig"));
  QWidget* page = Find<QWidget>(&form, QStringLiteral("tsStorageRedirection"));
  ASSERT_TRUE(tabs->isTabVisible(tabs->indexOf(page)));
  tabs->setCurrentWidget(page);
  auto* list = Find<QTreeWidget>(&form, QStringLiteral("vstStorages"));
  // Joins the two columns of a row, the name or ID and the override location, so that the whole
  // table can be compared at once.
  const auto rows = [list] {
    QStringList lines;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      lines << list->topLevelItem(i)->text(0) + u'|' + list->topLevelItem(i)->text(1);
    return lines;
  };
  EXPECT_EQ(rows(), QStringList{QStringLiteral("2|/mirror/two")});

  // A double-click edits the three locations of the row's storage.
  QString cacheShown;
  const auto edit = [&](const QString& location) {
    // The location is copied, as the action runs after the function that built it has returned.
    // The shown cache path is passed out by reference.
    return [&cacheShown, location](QWidget* modal) {
      ASSERT_EQ(modal->objectName(), QStringLiteral("DBStorageOverrideEditForm"));
      // The table has no column for the cache location, so it is read here to show that the dialog
      // was filled from the connection.
      cacheShown = Find<QLineEdit>(modal, QStringLiteral("edCacheLocation"))->text();
      auto* field = Find<QLineEdit>(modal, QStringLiteral("edOverrideLocation"));
      field->setFocus();
      field->selectAll();
      QTest::keyClicks(field, location);
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    };
  };
  const auto doubleClick = [&](int row, const QString& location) {
    // Set up before the clicks, because the dialog opens from the double click and blocks until
    // the action has closed it.
    TModalResponder responder({edit(location)});
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    // A view takes a double click as the second click of a pair.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 5000));
  };
  doubleClick(0, QStringLiteral("/mirror/2"));
  EXPECT_EQ(cacheShown, QStringLiteral("/cache/two"));
  EXPECT_EQ(rows(), QStringList{QStringLiteral("2|/mirror/2")});

  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnStorageRetrieve")), Qt::LeftButton);
  // All three storages now appear by name. The override typed before the retrieval is still there,
  // so retrieving must keep edits that have not been saved.
  EXPECT_EQ(rows(), (QStringList{"One|", "Two|/mirror/2", "Three|"}));
  doubleClick(2, QStringLiteral("/mirror/three"));
  EXPECT_EQ(rows(), (QStringList{"One|", "Two|/mirror/2", "Three|/mirror/three"}));

  // A failed retrieval falls back to the override entries and says why.
  Exec(QStringLiteral("ALTER TABLE storages RENAME TO storages_gone"));
  // With the table renamed the query fails, and one box reports it. The rows fall back to IDs, and
  // storage 1 vanishes from the list because it has no override.
  EXPECT_EQ(Click(&form, "btnStorageRetrieve").size(), 1);
  EXPECT_EQ(rows(), (QStringList{"2|/mirror/2", "3|/mirror/three"}));
  Exec(QStringLiteral("ALTER TABLE storages_gone RENAME TO storages"));

  form.Save();
  const auto lines = [](const Ref<IStrings>& strings) {
    QStringList all;
    for (int i = 0; i < strings->GetCount(); ++i) all << strings->GetItem(i);
    return all;
  };
  // Both edits arrive under the storage IDs, although the second was made while the row showed a
  // name. The cache entry was never edited and comes back unchanged.
  EXPECT_EQ(lines(c->GetOverrideLocations()), (QStringList{"2=/mirror/2", "3=/mirror/three"}));
  EXPECT_EQ(lines(c->GetCacheLocations()), QStringList{QStringLiteral("2=/cache/two")});
}

// The server forms on the PostgreSQL and MariaDB test servers.
using DBProConfigForms = DBConfigForms;

// Any dialect other than PostgreSQL gets the MySQL form. That fits because the server tests are
// run for these two kinds only.
std::unique_ptr<TDBProConfigForm> ServerForm(const QString& dialect, const Ref<IInstanceData>& i,
                                             const Ref<TBaseDBConnection>& c) {
  if (dialect == kDialectPG) return std::make_unique<TDBProPGConfigForm>(nullptr, i, c, nullptr);
  return std::make_unique<TDBProMySQLConfigForm>(nullptr, i, c, nullptr);
}

TEST_P(DBProConfigForms, TestLoginTellsWrongLoginEmptyDatabaseAndSetUpDatabaseApart) {
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  std::unique_ptr<TDBProConfigForm> form = ServerForm(dialect, instance, c);
  form->show();
  // Looks for the page itself and not for its visibility: only the PostgreSQL form may have a
  // security page.
  EXPECT_EQ(Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"))
                ->findChild<QWidget*>(QStringLiteral("tsSecurity")) != nullptr,
            dialect == kDialectPG);
  EXPECT_EQ(Click(form.get(), "btnTestLogin"), QStringList{QStringLiteral("Login OK.")});
  EXPECT_EQ(Click(form.get(), "btnTestSetupLogin"), QStringList{QStringLiteral("Setup login OK.")});

  auto* password = Find<QLineEdit>(form.get(), QStringLiteral("edPassword"));
  // Kept so that the working password can be put back after the failed attempt; the later steps
  // need it.
  const QString right = password->text();
  password->setText(QStringLiteral("Wr0ng-Secret"));
  const QStringList wrong = Click(form.get(), "btnTestLogin");
  ASSERT_EQ(wrong.size(), 1);
  EXPECT_FALSE(wrong[0].isEmpty());
  // The server's error text is passed on to the user, so it is checked for the password that was
  // typed.
  EXPECT_FALSE(wrong[0].contains(QStringLiteral("Wr0ng-Secret"))) << wrong[0].toStdString();
  password->setText(right);

  // The same database emptied: the login works, the database does not yet.
  Exec(CreateSQLConnection(serverText),
       dialect == kDialectMySQL ? QStringLiteral("DROP DATABASE ") + ownName
                                : QStringLiteral("DROP SCHEMA %1 CASCADE").arg(ownName));
  // Only the empty container is made again, a database on MariaDB and a schema on PostgreSQL. The
  // login still succeeds, but the tables are missing.
  Exec(CreateSQLConnection(serverText), (dialect == kDialectMySQL ? QStringLiteral("CREATE DATABASE ")
                                                                  : QStringLiteral("CREATE SCHEMA ")) +
                                            ownName);
  const QStringList empty = Click(form.get(), "btnTestLogin");
  ASSERT_EQ(empty.size(), 1);
  EXPECT_TRUE(empty[0].startsWith(
      QStringLiteral("Login to the SQL server was successful, but there was an error accessing "
                     "the actual database: ")))
      << empty[0].toStdString();

  auto* id = Find<QLineEdit>(form.get(), QStringLiteral("edDatabaseID"));
  EXPECT_EQ(Click(form.get(), "btnInitialSetup"),
            QStringList{QStringLiteral("Setup completed successfully.")});
  // The set-up gives the database a new ID, and the form has to show it in place of the fixture's.
  EXPECT_NE(id->text(), dbid);
  EXPECT_FALSE(id->text().isEmpty());
  EXPECT_EQ(Click(form.get(), "btnTestLogin"), QStringList{QStringLiteral("Login OK.")});
  // Saved, the connection opens the new database.
  form->Save();
  // Saving has to come first: until then the connection still holds the old ID, which no longer
  // matches the database. An empty text means that opening raised no error.
  EXPECT_EQ(Failure([&] { c->SetActiveSync(); }), QString());
}

TEST_P(DBProConfigForms, AnEmptyDatabaseIDIsAskedForAgainAndThenReadOverTheSetupLogin) {
  const QString question =
      QStringLiteral("Database ID has not yet been retrieved. Do you want to retrieve it now?");
  // The default login reads no ID: the row is missing.
  Exec(QStringLiteral("DELETE FROM config WHERE name='dbid'"));
  Ref<TBaseDBConnection> c = NewConnection(QString());
  {  // Yes twice: the setup login finds no row either, and the form stays.
    std::unique_ptr<TDBProConfigForm> form = ServerForm(dialect, instance, c);
    form->show();
    // The first Yes tries the default login. As that finds no ID, the question is asked again for
    // the setup login, and its failure brings up the third box.
    EXPECT_EQ(Click(form.get(), "btnOK", {QMessageBox::Yes, QMessageBox::Yes}, 3),
              (QStringList{question, question, QStringLiteral("Database ID not found in config table.")}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edDatabaseID"))->text(), QString());
    // No to the second question saves without an ID.
    EXPECT_EQ(Click(form.get(), "btnOK", {QMessageBox::Yes, QMessageBox::No}, 2), (QStringList{question, question}));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(c->GetDatabaseID(), QString());
  }
  {  // The row is there by the second question: the setup login reads it.
    std::unique_ptr<TDBProConfigForm> form = ServerForm(dialect, instance, c);
    form->show();
    QStringList texts;
    // The actions are built by hand here, because the second one has to change the database before
    // it gives its answer.
    std::deque<TModalResponder::TAction> actions =
        test::AnswerMessageBoxes(texts, {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Ok}, 3);
    // The row is added only when the second question is open. By then the default login has
    // already failed, so only the setup login can find the ID. The original action is copied into
    // the lambda before its place in the queue is overwritten.
    actions[1] = [this, second = actions[1]](QWidget* modal) {
      Exec(QStringLiteral("INSERT INTO config (name, value) VALUES ('dbid', '%1')").arg(dbid));
      second(modal);
    };
    TModalResponder responder(std::move(actions));
    // Click is not used, as it would build its own responder; the key press and the wait are
    // repeated here.
    auto* ok = Find<QPushButton>(form.get(), QStringLiteral("btnOK"));
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Space);
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(texts, (QStringList{question, question, QStringLiteral("Database ID retrieved successfully.")}));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(c->GetDatabaseID(), dbid);
  }
}

TEST_P(DBProConfigForms, TheSetupLoginIsKeptInThePreferencesAndItsPasswordOnlyWhenAsked) {
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  const Ref<IConfiguration> config = instance->GetConfig();
  const QString category = QStringLiteral("preferences");
  // The section name contains the database ID, so each database keeps its own setup login.
  const QString section = QStringLiteral("DBSetup ") + dbid;
  struct Case {
    bool UseDefault, SavePassword;
    const char* User;
    const char* Password;
  };
  // The order matters, since all cases write to the same section. The second must remove the
  // password that the first one saved, and the third must remove the user as well.
  for (const Case k : {Case{false, true, "velora", "velora"}, Case{false, false, "velora", ""},
                       Case{true, false, "", ""}}) {
    SCOPED_TRACE(testing::Message() << k.UseDefault << k.SavePassword);
    std::unique_ptr<TDBProConfigForm> form = ServerForm(dialect, instance, c);
    form->show();
    auto* useDefault = Find<QCheckBox>(form.get(), QStringLiteral("cbSetupLoginIsDefaultLogin"));
    auto* user = Find<QLineEdit>(form.get(), QStringLiteral("edSetupUser"));
    // The box starts in the state stored by the previous case, so it is clicked only when it has
    // to change. The click aims at the left edge, where the check mark is, as the middle of a wide
    // box may lie outside the part that reacts.
    if (useDefault->isChecked() != k.UseDefault) QTest::mouseClick(useDefault, Qt::LeftButton,
                                                                   {}, QPoint(4, useDefault->height() / 2));
    EXPECT_EQ(useDefault->isChecked(), k.UseDefault);
    EXPECT_EQ(user->isEnabled(), !k.UseDefault);
    if (!k.UseDefault) {
      user->setText(QStringLiteral("velora"));
      Find<QLineEdit>(form.get(), QStringLiteral("edSetupPassword"))->setText(QStringLiteral("velora"));
      Find<QCheckBox>(form.get(), QStringLiteral("cbSaveSetupPassword"))->setChecked(k.SavePassword);
    }
    form->Save();
    EXPECT_EQ(config->ReadOnOff(category, section, QStringLiteral("UseDefaultLogin"), false),
              k.UseDefault);
    // The default of "?" would show up if the entry were missing, so an expected empty text means
    // that the entry was written empty.
    EXPECT_EQ(config->ReadString(category, section, QStringLiteral("SetupUser"), QStringLiteral("?")),
              QString::fromLatin1(k.User));
    EXPECT_EQ(config->ReadPassword(category, section, QStringLiteral("SetupPassword"), QStringLiteral("?")),
              QString::fromLatin1(k.Password));
    // ReadPassword above gives the readable password, while ReadString gives the entry as it is
    // stored. In the first case, where a password is kept, the two must differ.
    const QString stored =
        config->ReadString(category, section, QStringLiteral("SetupPassword"), QString());
    // Never in clear.
    EXPECT_NE(stored, QStringLiteral("velora"));
    // A second form reads back what the first one stored.
    std::unique_ptr<TDBProConfigForm> again = ServerForm(dialect, instance, c);
    again->show();
    EXPECT_EQ(Find<QCheckBox>(again.get(), QStringLiteral("cbSetupLoginIsDefaultLogin"))->isChecked(),
              k.UseDefault);
    EXPECT_EQ(Find<QCheckBox>(again.get(), QStringLiteral("cbSaveSetupPassword"))->isChecked(),
              k.SavePassword);
  }
}

TEST_P(DBProConfigForms, SecurityRolesAreCreatedWhereMissingAndGetTheirPermissions) {
  // MariaDB has no group roles: its form has no security page (see the login test).
  if (dialect != kDialectPG) return;
  // Takes one value out of the connection text, up to the next semicolon and regardless of case:
  // from "Port=5432;Database=x" the name "port" gives 5432. A name that is not there gives an
  // empty text.
  const auto value = [&](const char* name) {
    return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                              QRegularExpression::CaseInsensitiveOption)
        .match(serverText)
        .captured(1);
  };
  // The test server's login that may create roles (scripts/test-servers/postgres.sh).
  const QString setupText = PGConnectionText(value("Server") + u':' + value("Port"), value("Database"),
                                             QStringLiteral("velora_setup"), QStringLiteral("velora"));
  // Removes exactly one role, so that the form has one to create and the others to find. Roles
  // belong to the whole PostgreSQL server and not to one database, which is why the role must
  // exist again afterwards.
  Exec(CreateSQLConnection(setupText), QStringLiteral("DROP ROLE velora_studio"));
  Ref<TBaseDBConnection> c = NewConnection(dbid);
  std::unique_ptr<TDBProConfigForm> form = ServerForm(dialect, instance, c);
  form->show();
  auto* useDefault = Find<QCheckBox>(form.get(), QStringLiteral("cbSetupLoginIsDefaultLogin"));
  const auto toggleDefaultLogin = [&] {
    // Checks that the click really changed the box; if it missed, the following steps would run
    // with the wrong login.
    const bool before = useDefault->isChecked();
    QTest::mouseClick(useDefault, Qt::LeftButton, {}, QPoint(4, useDefault->height() / 2));
    EXPECT_NE(useDefault->isChecked(), before);
  };
  // Switches the default login off, so that the role is created with the setup login entered
  // below.
  toggleDefaultLogin();
  Find<QLineEdit>(form.get(), QStringLiteral("edSetupUser"))->setText(QStringLiteral("velora_setup"));
  Find<QLineEdit>(form.get(), QStringLiteral("edSetupPassword"))->setText(QStringLiteral("velora"));
  // The texts are only stored here and compared after the role has been restored.
  const QStringList created = Click(form.get(), "btnCreateRoles");
  // Whatever happened, the role is there again for the other tests of the server.
  try {
    // Fails when the button has already created the role, which is the expected case; the
    // exception is therefore ignored.
    Exec(CreateSQLConnection(setupText), QStringLiteral("CREATE ROLE velora_studio"));
  } catch (const Exception&) {
  }
  // One box lists all roles, separated by carriage returns. Only the role dropped above may be
  // reported as created.
  EXPECT_EQ(created, QStringList{QStringLiteral("velora_readonly: already exists\rvelora_studio: created\r"
                                                "velora_dj: already exists\rvelora_foldermanager: already exists\r"
                                                "velora_manager: already exists\rvelora_admin: already exists")});
  // The tables are the default login's: it grants on them.
  toggleDefaultLogin();
  EXPECT_EQ(Click(form.get(), "btnSetPermissions"),
            QStringList{QStringLiteral("Role permissions set successfully.")});
  // Asks the server itself: on the config table this role may read and has no other privilege.
  EXPECT_EQ(Column(QStringLiteral("SELECT privilege_type FROM information_schema.role_table_grants "
                                  "WHERE grantee = 'velora_studio' AND table_name = 'config'")),
            QStringList{QStringLiteral("SELECT")});
}

// The second name for the fixture class makes a test suite of its own, so the server tests run
// with the two server dialects only.
INSTANTIATE_TEST_SUITE_P(Servers, DBProConfigForms,
                         ::testing::Values(kTestDialects[1], kTestDialects[2]), DialectCaseName);

// The tests under the class's own name run with SQLite alone, as they work on the database file
// directly.
INSTANTIATE_TEST_SUITE_P(SQLite, DBConfigForms, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
