// The settings forms of the folder, iTunes and SQL table databases: the controls filled from the
// database, typed into as an operator does, and written back on save.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "application/instance_data.h"
#include "exchange/exchange_module.h"
#include "exchange/itunes_database.h"
#include "exchange/playlist_database.h"
#include "exchange/sql_table_database.h"
#include "framework/time_values.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "musicdb_ui/misc_db_config_forms.h"

namespace velora {
namespace {

using test::Find;

// Runs an instance over a temporary directory with just three modules registered. A test sets
// properties on a database object, calls Open to show the form bound to it, changes controls
// through key and mouse events, calls Save and reads the properties back from the same object.
class MiscDatabaseForms : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because the instance receives the list's address, which has to stay valid after SetUp
    // returns.
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &TMiscDatabasesModule::ModuleClass()};
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  void TearDown() override {
    // The form was built on the instance, so it goes first, while the instance is still
    // initialized.
    form.reset();
    instance->Finalize();
  }
  template <class TForm>
  TForm* Open(const Ref<IInterface>& database) {
    // The typed pointer is for the caller; ownership goes to the form member. The result is
    // therefore borrowed and dangles after TearDown or another Open.
    auto* made = new TForm(nullptr, instance, database, nullptr);
    form.reset(made);
    // The form that the form list would choose for the object.
    EXPECT_GT(TBaseConfigForm::SupportsObject(TForm::ClassInfo(), database), 0);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return made;
  }
  // Ctrl+A and Delete empty the field first, so the typed text replaces the old value instead of
  // joining it. It takes a plain QWidget because the protocol combo box is typed into as well.
  static void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Clicks near the left edge, where the indicator sits. The centre of a stretched check box can
  // lie beyond its label, where a click does not toggle it.
  static void Click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
  std::unique_ptr<TBaseConfigForm> form;
};

TEST_F(MiscDatabaseForms, TheFolderDatabasesSettings) {
  const auto database = CreateObject<TOnTheFlyDatabase>(instance);
  database->SetDirectory(QStringLiteral("/srv/music"));
  database->SetCached(true);
  Open<TOnTheFlyDatabaseConfigForm>(database);
  auto* directory = Find<QLineEdit>(form.get(), QStringLiteral("edDirectory"));
  auto* cached = Find<QCheckBox>(form.get(), QStringLiteral("cbCached"));
  auto* rescan = Find<QCheckBox>(form.get(), QStringLiteral("cbAutoRescan"));
  ASSERT_TRUE(directory && cached && rescan);
  EXPECT_EQ(directory->text(), "/srv/music");
  EXPECT_TRUE(cached->isChecked());
  EXPECT_FALSE(rescan->isChecked());
  EXPECT_EQ(cached->text(), "Use cache file");
  EXPECT_TRUE(Find<QPushButton>(form.get(), QStringLiteral("btnBrowseDirectory")));
  TypeInto(directory, QStringLiteral("/srv/jingles"));
  // One box starts checked and the other unchecked, so the two clicks cover clearing as well as
  // setting.
  Click(cached);
  Click(rescan);
  form->Save();
  EXPECT_EQ(database->GetDirectory(), "/srv/jingles");
  EXPECT_FALSE(database->GetCached());
  EXPECT_TRUE(database->GetAutoRescan());
}

TEST_F(MiscDatabaseForms, TheiTunesSettingsAndThePatternAsItResolves) {
  const auto database = CreateObject<TiTunesDatabase>(instance);
  database->SetFilename(QStringLiteral("/srv/lib.xml"));
  database->SetSubstPathFrom(QStringLiteral("C:/Music"));
  // The hour the form resolves the pattern for.
  TDateTime now = 0;
  ASSERT_TRUE(TryEncodeDateTime(2021, 12, 20, 14, 30, 0, 0, now));
  // The correction is the distance from the real clock to the wanted moment, so the instance's
  // time starts at 14:30. Starting at half past leaves thirty minutes before %h would turn to 15.
  instance->SetTimeCorrection(now - LocalNow());
  Open<TiTunesDatabaseConfigForm>(database);
  auto* pattern = Find<QLineEdit>(form.get(), QStringLiteral("edPlaylistPattern"));
  auto* resolved = Find<QLabel>(form.get(), QStringLiteral("lblResolvesTo"));
  ASSERT_TRUE(pattern && resolved);
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edFilename"))->text(), "/srv/lib.xml");
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edSubstPathFrom"))->text(), "C:/Music");
  // The test never set a pattern, so this is what a new database starts with.
  EXPECT_EQ(pattern->text(), "T&B ZENTARO-%Y-%M-%D-%h");
  EXPECT_EQ(resolved->text(), "T&B ZENTARO-2021-12-20-14");
  TypeInto(pattern, QStringLiteral("Show %h"));
  // The label follows the typing without a Save: at 14:30, "Show %h" becomes "Show 14".
  EXPECT_EQ(resolved->text(), "Show 14");
  TypeInto(Find<QLineEdit>(form.get(), QStringLiteral("edSubstPathTo")), QStringLiteral("/srv/music"));
  form->Save();
  EXPECT_EQ(database->GetPlaylistPattern(), "Show %h");
  EXPECT_EQ(database->GetSubstPathTo(), "/srv/music");
  // The file name was not touched in the form, and saving must hand it back unchanged.
  EXPECT_EQ(database->GetFilename(), "/srv/lib.xml");
}

TEST_F(MiscDatabaseForms, TheSQLConnectionSettings) {
  const auto database = CreateObject<TSAM4Database>(instance);
  database->SetProtocol(QStringLiteral("MySQL"));
  database->SetHost(QStringLiteral("db.local"));
  database->SetPassword(QStringLiteral("old"));
  Open<TBaseConfigurableSQLDatabaseConfigForm>(database);
  auto* protocol = Find<QComboBox>(form.get(), QStringLiteral("cbProtocol"));
  auto* password = Find<QLineEdit>(form.get(), QStringLiteral("edPassword"));
  ASSERT_TRUE(protocol && password);
  EXPECT_EQ(protocol->currentText(), "MySQL");
  // The SQL layer's drivers to choose from; SQLite is always there.
  EXPECT_GE(protocol->findText(QStringLiteral("SQLite")), 0);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edHost"))->text(), "db.local");
  TypeInto(protocol, QStringLiteral("PG"));
  TypeInto(Find<QLineEdit>(form.get(), QStringLiteral("edDatabase")), QStringLiteral("sam"));
  TypeInto(Find<QLineEdit>(form.get(), QStringLiteral("edUser")), QStringLiteral("dj"));
  // The quote and the semicolon are characters with a meaning in many connection strings; the
  // password must come back with both, unaltered.
  TypeInto(password, QStringLiteral("n\"ew;pw"));
  form->Save();
  EXPECT_EQ(database->GetProtocol(), "PG");
  EXPECT_EQ(database->GetDatabase(), "sam");
  EXPECT_EQ(database->GetUser(), "dj");
  EXPECT_EQ(database->GetPassword(), "n\"ew;pw");
  // The host was filled from the database and left alone, so Save has to write the same value
  // again.
  EXPECT_EQ(database->GetHost(), "db.local");
}

}  // namespace
}  // namespace velora
