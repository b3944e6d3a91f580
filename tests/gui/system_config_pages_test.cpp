// The pages of instance-wide values on a real instance: what each shows from the running
// instance and the configuration, what Save applies and what SavePermanently writes, and the
// effects at the next start (passwords, the system log file's categories, runtime features).
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QListWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "application/logger.h"
#include "config_pages_test_support.h"
#include "gui/config_dialog.h"
#include "gui/system_config_pages.h"
#include "gui_test_support.h"
#include "model/recycle_bin.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

// Checks configuration pages against a real instance in a temporary folder. A test may preset the
// configuration, then starts the instance, opens a page, changes its widgets and saves. It then
// looks at the running instance, at the stored configuration, or at a second instance started on
// the same folder. Expected values are read back through the instance's own interface rather than
// from the page, so a page that merely shows a change without passing it on fails.
void SetChecked(QListWidget* box, int row, bool checked) {
  box->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Starting is left to each test instead of SetUp, so a test can write its configuration first. The
// folder is declared before the instance and therefore outlives it.
class SystemPages : public ::testing::Test {
 protected:
  void Start() { page_ = std::make_unique<test::TPageInstance>(root_.path()); }
  void Restart() {
    // The old instance must be gone before the new one is made; assigning alone would build the
    // second on the same folder while the first still runs. Pointers and references taken from the
    // old instance end here.
    page_.reset();
    Start();
  }
  // Needs a started instance, and the reference holds only until the next restart.
  IConfiguration& Config() { return page_->Config(); }
  QTemporaryDir root_;
  std::unique_ptr<test::TPageInstance> page_;
};

TEST_F(SystemPages, ClearedPasswordsRemoveTheConfigurationPrompt) {
  // Written before the start, so the instance finds both passwords when it comes up.
  test::PresetConfig(root_.path(), [](IConfiguration& config) {
    config.WritePassword(ccPasswords, "Passwords", "Config", "studio");
    config.WritePassword(ccPasswords, "Passwords", "Shutdown", "night");
    config.WriteString(ccMain, "General", "Installed", "yes");  // not a fresh installation
  });
  Start();
  {
    TPasswordsConfigPageForm form(nullptr, page_->instance, false);
    EXPECT_EQ(Find<QLineEdit>(&form, "edConfigPassword")->text(), QStringLiteral("studio"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edShutdownPassword")->text(), QStringLiteral("night"));
    for (const char* name : {"edConfigPassword", "edShutdownPassword"})
      EXPECT_EQ(Find<QLineEdit>(&form, name)->echoMode(), QLineEdit::Password) << name;
    // An empty string clears the field.
    test::TypeInto(Find<QLineEdit>(&form, "edConfigPassword"), {});
    test::TypeInto(Find<QLineEdit>(&form, "edShutdownPassword"), {});
    form.Save();
  }
  // The fallback differs from the expected empty string, so a fallback value cannot pass for a
  // cleared password.
  EXPECT_EQ(Config().ReadPassword(ccPasswords, "Passwords", "Shutdown", "unset"), QString());
  Restart();
  // The dialog opens without asking anything.
  TConfigForm dialog(page_->instance);
  dialog.show();
  // What the show asks, it asks from a call it queued; a call queued after it sees any question
  // open (and closes it, so that the test ends either way).
  bool asked = false, ran = false;
  // The dialog is the timer's context, so the call is dropped if the dialog goes first.
  QTimer::singleShot(0, &dialog, [&] {
    ran = true;
    if (QWidget* modal = QApplication::activeModalWidget()) {
      asked = true;
      modal->close();
    }
  });
  // Waits for the queued call to have run, not for a question: since none is expected, waiting for
  // one would always use up the time limit.
  ASSERT_TRUE(test::RunEventsUntil([&] { return ran; }, 10000));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(SystemPages, DebugUntickedKeepsDebugLinesOutOfTheFileOnly) {
  Start();
  const QString file = root_.path() + QStringLiteral("/system.log");
  {
    TSystemLogConfigPageForm form(nullptr, page_->instance, false);
    auto* categories = Find<QListWidget>(&form, "clbLogFileCategories");
    ASSERT_EQ(categories->count(), 7);
    // Ties row 5 to its caption, since the rows are addressed by number.
    EXPECT_EQ(categories->item(5)->text(), QStringLiteral("Debug"));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(categories->item(i)->checkState(), Qt::Checked);
    // The category's value serves as the row number, which holds only while the list keeps the
    // order of the enumeration.
    SetChecked(categories, lcDebug, false);
    test::TypeInto(Find<QLineEdit>(&form, "edFilename"), file);
    form.SavePermanently();
  }
  // The file name and the categories were only saved so far; the new instance is the one that logs
  // with them.
  Restart();
  Ref<ILogger> logger = page_->instance->GetLogger();
  logger->SystemLog(lcDebug, QStringLiteral("a debug line"));
  logger->SystemLog(lcInfo, QStringLiteral("an information line"));
  const Ref<ILogEntryList> entries = logger->GetEntries();
  // Searches the logger's list from the start on every call, so it can be polled while entries are
  // still arriving.
  auto inMemory = [&](const QString& text) {
    for (int i = 0; i < entries->GetCount(); ++i)
      if (entries->GetItem(i)->GetMessage() == text) return true;
    return false;
  };
  // Waiting for both lines proves that the debug line was logged, so its absence from the file
  // comes from the category setting.
  ASSERT_TRUE(test::RunEventsUntil([&] { return inMemory("a debug line") && inMemory("an information line"); }, 10000));
  page_.reset();  // the file is complete once the logger has stopped
  QFile log(file);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // Finding this line shows that the file was written at all; without it, the missing debug line
  // would prove nothing.
  EXPECT_TRUE(text.contains(QStringLiteral("an information line"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("a debug line")));
}

TEST_F(SystemPages, FeaturesAreReadByTheInstanceAtTheNextStart) {
  Start();
  {
    TFeaturesConfigPageForm form(nullptr, page_->instance, false);
    auto* features = Find<QListWidget>(&form, "clbFeatures");
    ASSERT_EQ(features->count(), 10);
    // One feature starts off and another on, so a list that ticks every row, or none, fails.
    EXPECT_EQ(features->item(vfDirectoryContextMenu)->checkState(), Qt::Unchecked);
    EXPECT_EQ(features->item(vfMixdown)->checkState(), Qt::Checked);
    // As in the log categories, the feature's value is used as the row number.
    SetChecked(features, vfMixdown, false);
    SetChecked(features, vfExtraPFL, false);
    form.SavePermanently();
  }
  Restart();
  const TVeloraFeatures features = page_->instance->GetFeatures();
  EXPECT_FALSE(features.Contains(vfMixdown));
  EXPECT_FALSE(features.Contains(vfExtraPFL));
  // A feature that was not touched stays on, so saving does not simply drop the whole set.
  EXPECT_TRUE(features.Contains(vfProperties));
}

TEST_F(SystemPages, OptionsGoToTheRunningInstanceAndTheConfiguration) {
  Start();
  TOptionsConfigPageForm form(nullptr, page_->instance, true);
  auto* options = Find<QListWidget>(&form, "clbGlobalOptions");
  ASSERT_EQ(options->count(), 16);
  EXPECT_EQ(options->item(15)->text(), QStringLiteral("Enable optimizations for right-to-left languages"));
  EXPECT_EQ(TGlobalOptions::FromBits(0).Bits(), 0u);
  // Compares each row with the default set, and the streamed number names the row that differs.
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(options->item(i)->checkState() == Qt::Checked, kDefaultGlobalOptions.Contains(TGlobalOption(i))) << i;
  SetChecked(options, goDebugMode, true);
  SetChecked(options, goStartOnAir, false);
  // Save is checked on the running instance first, and SavePermanently on the configuration
  // afterwards.
  form.Save();
  EXPECT_TRUE(page_->instance->GetOptions().Contains(goDebugMode));
  EXPECT_FALSE(page_->instance->GetOptions().Contains(goStartOnAir));
  form.SavePermanently();
  // Each fallback is the opposite of the expected value, so a missing key fails the check.
  EXPECT_TRUE(Config().ReadOnOff(ccMain, "Options", "DebugMode", false));
  EXPECT_FALSE(Config().ReadOnOff(ccMain, "Options", "StartOnAir", true));
}

TEST_F(SystemPages, SettingsShowTheRunningValuesAndApplyThem) {
  Start();
  // Set on the instance before the page is made, as the page takes its values when it opens. 1.25
  // is shown as 1250, a thousand times as much; 7.9 is shown as 7, so the fraction is cut, where
  // rounding would give 8.
  page_->instance->SetDefaultFadeDuration(1.25);
  page_->instance->SetEndMonDuration(7.9);
  TSettingsConfigPageForm form(nullptr, page_->instance, true);
  auto* fade = Find<QSpinBox>(&form, "seFadeOutDuration");
  auto* endMon = Find<QSpinBox>(&form, "seEndMonDuration");
  auto* bin = Find<QSpinBox>(&form, "seRecycleBinSize");
  EXPECT_EQ(fade->value(), 1250);
  EXPECT_EQ(endMon->value(), 7);
  // Letters typed into a number field leave the previous value.
  struct Case {
    QSpinBox* box;
    const char* keys;
    int value;
  };
  // The middle case reads the box while the list is being built, before any key is typed, so it
  // expects whatever value the page started with.
  for (const Case& c : {Case{endMon, "abc", 7}, Case{bin, "x", bin->value()}, Case{endMon, "12", 12}}) {
    SCOPED_TRACE(c.keys);
    // The typed keys replace the old number: 12 typed over 7 gives 12, not a longer number.
    c.box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(c.box, QString::fromLatin1(c.keys));
    // Makes the box take over its text now, without Return or a change of focus.
    c.box->interpretText();
    EXPECT_EQ(c.box->value(), c.value);
  }
  bin->setValue(25);
  test::TypeInto(Find<QLineEdit>(&form, "edCustomTextPlaylistExportFormat"), "%artist% - %title%");
  form.Save();
  EXPECT_DOUBLE_EQ(page_->instance->GetEndMonDuration(), 12);
  // The untouched fade makes the round trip from 1.25 to 1250 and back without loss.
  EXPECT_DOUBLE_EQ(page_->instance->GetDefaultFadeDuration(), 1.25);
  EXPECT_EQ(page_->instance->GetRecycleBin()->GetMaxSize(), 25);
  form.SavePermanently();
  // The fallback of -1 matches none of the expected values, so each key must really be there.
  EXPECT_EQ(Config().ReadInteger(ccMain, "Options", "FadeOutDuration", -1), 1250);
  EXPECT_EQ(Config().ReadInteger(ccMain, "Options", "EndMonDuration", -1), 12);
  EXPECT_EQ(Config().ReadInteger(ccMain, "Options", "RecycleBinSize", -1), 25);
  // The priority is stored as the row of the combo box, not as its text.
  EXPECT_EQ(Config().ReadInteger(ccMain, "Options", "PriorityClass", -1),
            Find<QComboBox>(&form, "cbPriorityClass")->currentIndex());
  EXPECT_EQ(Config().ReadString(ccMain, "CustomTextExport", "Format", {}), QStringLiteral("%artist% - %title%"));
}

TEST_F(SystemPages, DataFoldersShowsAndOpensTheRootAndConfigFolders) {
  Start();
  // The desktop's opening of file addresses goes to a stand-in that keeps the last one (any
  // object with a slot taking the address serves).
  QTextBrowser catcher;
  // The handler is found by its slot's name and applies to the whole process, which is why it is
  // removed again at the end of the test.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "setSource");
  TDataFoldersConfigPageForm form(nullptr, page_->instance, true);
  const QString root = page_->instance->GetRootFolder();
  EXPECT_EQ(Find<QLineEdit>(&form, "edRootFolder")->text(), root);
  // Plain joining gives the right path only because the root folder ends with a slash.
  EXPECT_EQ(Find<QLineEdit>(&form, "edConfigFolder")->text(), root + QStringLiteral("config/"));
  QTest::mouseClick(Find<QPushButton>(&form, "btnExploreRoot"), Qt::LeftButton);
  EXPECT_EQ(catcher.source().toLocalFile(), root);
  QTest::mouseClick(Find<QPushButton>(&form, "btnExploreConfig"), Qt::LeftButton);
  EXPECT_EQ(catcher.source().toLocalFile(), root + QStringLiteral("config/"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(SystemPages, ModulesListsTheInstancesModulesInOrder) {
  Start();
  TModulesConfigPageForm form(nullptr, page_->instance, true);
  auto* list = Find<QTreeWidget>(&form, "lvModules");
  IModuleList* modules = page_->instance->GetModules();
  // The counts must agree before the loop below uses one index for both lists.
  ASSERT_EQ(list->topLevelItemCount(), modules->GetCount());
  ASSERT_GT(list->topLevelItemCount(), 0);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Core"));
  for (int i = 0; i < modules->GetCount(); ++i)
    EXPECT_EQ(list->topLevelItem(i)->text(1), modules->GetItem(i)->GetObjectClassDescription());
}

}  // namespace
