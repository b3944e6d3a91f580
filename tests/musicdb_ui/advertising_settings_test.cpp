// "Advertising Settings" on an SQLite music database: what a Manager may do, block counts that
// shrink and grow, the alias field, the block list lines, Apply into the station value, and the
// two ways the configuration must not be lost: a stored value that cannot be read, and an import
// file that fails half-way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "db_gui_fixture.h"
#include "framework/persistent_storage.h"
#include "gui/gui_test_support.h"
#include "musicdb_ui/db_advertising_forms.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Drives the settings form with simulated clicks and keys and compares three places: the widgets,
// found by object name, the form's working copy behind Config(), and the JSON text in the station
// value. Edits go from a widget into the working copy at once and reach the station value on Apply
// or OK. The tests fill the station value before they build the form, since the form takes its
// blocks from there. Blocks count from 1 while list rows count from 0, so row 1 is Blocks[2].
const QString kValue = QStringLiteral("AdvertisingConfig");

class AdvertisingSettings : public DBGUIFixture {
 protected:
  // Station values are read and written as soon as set-up returns, so the connection is activated
  // with the synchronous call.
  void SetUp() override {
    DBGUIFixture::SetUp();
    music->SetActiveSync();
  }
  // The limit is set while the connection is inactive, so that the log-in that follows is made
  // with it. Whatever needs a higher level, such as StoreNames() for a Manager, has to run before.
  void LogInAs(TDBUserLevel level) {
    music->SetActive(false);
    music->SetLimitUserLevel(level);
    music->SetActiveSync();
  }
  // Starts from an empty configuration and sets nothing but the count and the names, so the other
  // fields keep their defaults. The count comes first, because the names are then written by
  // index: {"Morning", "Noon"} fills Blocks[1] and Blocks[2].
  void StoreNames(std::initializer_list<const char*> names) {
    TDBAdvertisingConfig config(gui, {});
    config.SetBlockCount(int(names.size()));
    int block = 1;
    for (const char* name : names) config.Blocks[size_t(block++)].Name = QString::fromLatin1(name);
    music->SetStationConfigValue(kValue, config.Save()->AsJSon(false, false));
  }
  // A real click, so that the form's own selection handling fills the fields. The ASSERT ends this
  // helper, not the test that called it.
  static void SelectBlock(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    ASSERT_EQ(list->currentRow(), row);
  }
  static QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // One key press is one step, so the form sees the counts in between as well: two presses of Up
  // from 4 give 5, then 6.
  static void Step(QSpinBox* box, Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(box, key);
  }
  // The old text goes with its own Delete, because an empty text sends no key at all and would
  // leave it standing. The new text is typed key by key, so the edit can refuse single characters.
  static void TypeInto(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Gives a path only; the file exists once a test or the form writes it.
  QString TempFile(const char* name) { return QDir(tempDir.path()).filePath(QString::fromLatin1(name)); }
  QTemporaryDir tempDir;
};

TEST_P(AdvertisingSettings, AManagerSeesEverythingAndChangesNothingButExports) {
  StoreNames({"Morning", "Noon"});
  LogInAs(ulManager);
  TDBAdvertisingSettingsForm form(nullptr, music, gui);
  form.show();
  auto* blocks = Find<QListWidget>(&form, QStringLiteral("lbBlocks"));
  ASSERT_EQ(blocks->count(), 2);
  // With a block chosen the fields have something to edit, so their being disabled below comes
  // from the level and not from a missing selection.
  SelectBlock(blocks, 1);
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edName"))->text(), QStringLiteral("Noon"));
  for (const char* name : {"btnOk", "btnApply", "btnImport", "edName", "cbSource", "edAlias", "edBlockCount",
                           "cbAlwaysContainer", "edOpener"}) {
    SCOPED_TRACE(name);
    // The names belong to buttons, edits, a combo box, a spin box and a check box; QWidget is the
    // type they share.
    auto* control = Find<QWidget>(&form, QString::fromLatin1(name));
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->isEnabled());
  }
  EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnExport"))->isEnabled());
  const QString file = TempFile("ads.json");
  form.Export(file);
  TDBAdvertisingConfig exported(gui, {});
  // Read back into a fresh configuration, so that the test compares contents and does not depend
  // on how the JSON is laid out.
  exported.Load(FileToPersistentStorage(file)->AsObject());
  EXPECT_EQ(exported.GetBlockCount(), 2);
  EXPECT_EQ(exported.Blocks[2].Name, QStringLiteral("Noon"));
}

TEST_P(AdvertisingSettings, BlocksDroppedAndAddedAgainComeBackWithTheirDefaults) {
  TDBAdvertisingSettingsForm form(nullptr, music, gui);
  form.show();
  auto* count = Find<QSpinBox>(&form, QStringLiteral("edBlockCount"));
  auto* blocks = Find<QListWidget>(&form, QStringLiteral("lbBlocks"));
  EXPECT_EQ(count->value(), DefaultAdBlockCount) << "nothing stored: the default blocks";
  count->setFocus();
  Step(count, Qt::Key_Up, 2);
  ASSERT_EQ(blocks->count(), 6);
  // Row 4 is block 5, the first of the two blocks just added to the default four.
  SelectBlock(blocks, 4);
  TypeInto(Find<QLineEdit>(&form, QStringLiteral("edName")), QStringLiteral("Late"));
  TypeInto(Find<QLineEdit>(&form, QStringLiteral("edContainerArtist")), QStringLiteral("Spots"));
  TypeInto(Find<QLineEdit>(&form, QStringLiteral("edAlias")), QStringLiteral("42"));
  // The point lies near the left end, on the box itself. The block starts with the option on, so
  // one click turns it off.
  QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbAlwaysContainer")), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(form.Config().Blocks[5].Name, QStringLiteral("Late"));
  EXPECT_EQ(form.Config().Blocks[5].ImportBlockNumber, 42);
  EXPECT_FALSE(form.Config().Blocks[5].AlwaysContainer);

  count->setFocus();
  // From 6 down to 4: block 6 goes first, then the edited block 5.
  Step(count, Qt::Key_Down, 2);
  EXPECT_EQ(blocks->count(), 4);
  Step(count, Qt::Key_Up, 2);
  ASSERT_EQ(blocks->count(), 6);
  // Block 5 was edited before it was dropped and block 6 was not; both must come back alike. The
  // default alias is the block's own number, so 42 has to be 5 again.
  for (int block : {5, 6}) {
    SCOPED_TRACE(block);
    const TAdBlockInfo& info = form.Config().Blocks[size_t(block)];
    EXPECT_TRUE(info.Name.isEmpty());
    EXPECT_EQ(info.ContainerArtist, QStringLiteral("Advertising"));
    EXPECT_TRUE(info.AlwaysContainer);
    EXPECT_EQ(info.ImportBlockNumber, block);
  }
  // The fields must show the new block too, not the text typed into the old one. An unnamed block
  // shows its caption as a placeholder, which leaves the name itself empty.
  SelectBlock(blocks, 4);
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edName"))->placeholderText(), QStringLiteral("Block 5"));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edAlias"))->text(), QStringLiteral("5"));
}

TEST_P(AdvertisingSettings, TheAliasTakesDigitsOnlyAndTheListAndApplyFollowTheFields) {
  StoreNames({"Morning", ""});
  TDBAdvertisingSettingsForm form(nullptr, music, gui);
  form.show();
  auto* blocks = Find<QListWidget>(&form, QStringLiteral("lbBlocks"));
  SelectBlock(blocks, 0);
  auto* alias = Find<QLineEdit>(&form, QStringLiteral("edAlias"));
  // The letters are refused as they are typed: "1", still "1" after "a", then "12", and "b"
  // changes nothing.
  TypeInto(alias, QStringLiteral("1a2b"));
  EXPECT_EQ(alias->text(), QStringLiteral("12"));
  EXPECT_EQ(form.Config().Blocks[1].ImportBlockNumber, 12);
  TypeInto(alias, QString());
  EXPECT_EQ(form.Config().Blocks[1].ImportBlockNumber, 12) << "an empty alias keeps the number";

  auto* source = Find<QComboBox>(&form, QStringLiteral("cbSource"));
  auto* configure = Find<QPushButton>(&form, QStringLiteral("btnConfigure"));
  // A new block has source 0, "Internal", which has nothing to configure; choosing an import
  // source enables the button.
  EXPECT_FALSE(configure->isEnabled());
  source->setFocus();
  // Two steps from entry 0 reach entry 2, the same number that is stored as Source.
  QTest::keyClick(source, Qt::Key_Down);
  QTest::keyClick(source, Qt::Key_Down);
  EXPECT_EQ(source->currentText(), QStringLiteral("Import Source 2"));
  EXPECT_TRUE(configure->isEnabled());
  EXPECT_EQ(Rows(blocks), QStringList({"Block 1: Morning\nSource 2", "Block 2: \nInternal"}));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edContainerTitle"))->placeholderText(), QStringLiteral("Morning"));

  // The station value is parsed anew here, so this sees what is stored and not the form's working
  // copy.
  EXPECT_EQ(TDBAdvertisingConfig(gui, music->GetStationConfigValue(kValue, {})).Blocks[1].Source, 0)
      << "nothing is stored before Apply";
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnApply")), Qt::LeftButton);
  const TDBAdvertisingConfig stored(gui, music->GetStationConfigValue(kValue, {}));
  EXPECT_EQ(stored.Blocks[1].Source, 2);
  EXPECT_EQ(stored.Blocks[1].ImportBlockNumber, 12);
  EXPECT_EQ(stored.Blocks[1].Name, QStringLiteral("Morning"));
}

TEST_P(AdvertisingSettings, AStoredValueThatCannotBeReadOpensReadOnlyAndIsNeverOverwritten) {
  // The first block reads, the second holds a number out of range.
  const QString broken = QStringLiteral(R"({"Blocks":[{"Name":"Kept"},{"Name":"Bad","Source":1e12}]})");
  // Written as raw text: the number does not fit an integer, so saving a configuration object
  // could not produce it.
  music->SetStationConfigValue(kValue, broken);
  QString warning;
  // The responder has to stand before the form is built, since a modal box holds up whoever opened
  // it until it is answered. The text is taken before Return closes the box.
  TModalResponder responder({[&](QWidget* modal) {
    warning = static_cast<QMessageBox*>(modal)->text();
    QTest::keyClick(modal, Qt::Key_Return);
  }});
  TDBAdvertisingSettingsForm form(nullptr, music, gui);
  form.show();
  EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }, 5000));
  EXPECT_TRUE(warning.startsWith(QStringLiteral("The stored advertising settings cannot be read"))) << warning.toStdString();
  EXPECT_TRUE(form.StoredValueInvalid());
  for (const char* name : {"btnOk", "btnApply", "btnImport"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Find<QPushButton>(&form, QString::fromLatin1(name))->isEnabled());
  }
  // Called directly, past the disabled button: Apply() itself has to refuse, or the unreadable
  // value would be replaced by the part that could be read.
  form.Apply();
  EXPECT_EQ(music->GetStationConfigValue(kValue, {}), broken);
  const QString file = TempFile("what-could-be-read.json");
  // Export stays possible, so the blocks read before the bad number can still be saved elsewhere.
  form.Export(file);
  TDBAdvertisingConfig exported(gui, {});
  exported.Load(FileToPersistentStorage(file)->AsObject());
  EXPECT_EQ(exported.Blocks[1].Name, QStringLiteral("Kept"));
}

TEST_P(AdvertisingSettings, AnImportThatFailsChangesNothingAndOneThatWorksWaitsForApply) {
  StoreNames({"Morning", "Noon", "Evening"});
  TDBAdvertisingSettingsForm form(nullptr, music, gui);
  form.show();
  auto* blocks = Find<QListWidget>(&form, QStringLiteral("lbBlocks"));
  const QStringList before = Rows(blocks);
  // The first text fails in the parser. The second is valid JSON and fails in its second block,
  // after "New" has been read: an import straight into the working copy would leave two blocks,
  // the first named "New", instead of the three stored ones.
  const struct {
    const char* Name;
    QByteArray Text;
  } failing[] = {{"not JSON", "{broken"},
                 {"a number out of range", R"({"Blocks":[{"Name":"New"},{"Name":"Bad","RegionCount":1e12}]})"}};
  const QString file = TempFile("import.json");
  for (const auto& c : failing) {
    SCOPED_TRACE(c.Name);
    // Both rounds use the same path, hence Truncate. The file is closed before the import so that
    // the whole text is on disk.
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(c.Text);
    out.close();
    EXPECT_ANY_THROW(form.Import(file));
    EXPECT_EQ(Rows(blocks), before);
    EXPECT_EQ(form.Config().GetBlockCount(), 3);
    EXPECT_EQ(form.Config().Blocks[1].Name, QStringLiteral("Morning"));
  }
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(R"({"Blocks":[{"Name":"Imported","Source":3}]})");
  out.close();
  // A good file replaces the whole configuration, not just the blocks it names: three blocks
  // become one, and the spin box follows.
  form.Import(file);
  EXPECT_EQ(Rows(blocks), QStringList({"Block 1: Imported\nSource 3"}));
  EXPECT_EQ(Find<QSpinBox>(&form, QStringLiteral("edBlockCount"))->value(), 1);
  // The three stored blocks are still there; it takes the click on OK below to write the single
  // imported one.
  EXPECT_EQ(TDBAdvertisingConfig(gui, music->GetStationConfigValue(kValue, {})).GetBlockCount(), 3);
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  EXPECT_EQ(TDBAdvertisingConfig(gui, music->GetStationConfigValue(kValue, {})).Blocks[1].Name,
            QStringLiteral("Imported"));
}

// A TEST_P runs only through an instantiation; this one takes the first test dialect alone.
INSTANTIATE_TEST_SUITE_P(SQLite, AdvertisingSettings, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
