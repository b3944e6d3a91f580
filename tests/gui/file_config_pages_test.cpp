// The file and audio pages on a real instance: what each shows, what Save applies to the running
// factory and file manager, and what SavePermanently writes for typed, cleared and unticked values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>

#include "application/factory.h"
#include "application/file_manager.h"
#include "application/instance_services.h"
#include "config_pages_test_support.h"
#include "gui/file_config_pages.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and
// instance and sees no values saved by another.
class FilePages : public ::testing::Test {
 protected:
  FilePages() : page_(root_.path()) {}
  IConfiguration& Config() { return page_.Config(); }
  // Reads from the main configuration with a fallback that no page writes. That keeps two cases
  // apart: a key stored with an empty value reads as "", a key that does not exist reads as
  // "(none)".
  QString Read(const char* section, const char* key) {
    return Config().ReadString(ccMain, QString::fromLatin1(section), QString::fromLatin1(key), "(none)");
  }
  // Must stay before page_: members are initialised in the order of declaration and page_ is built
  // from this path. In the reverse order of destruction the folder also outlives the instance.
  QTemporaryDir root_;
  test::TPageInstance page_;
};

TEST_F(FilePages, FileImportShowsAndAppliesTheFactorysValues) {
  IFactory& factory = *page_.instance->GetFactory();
  TFileImportConfigPageForm form(nullptr, page_.instance, true);
  auto* options = Find<QListWidget>(&form, "clbFileImportOptions");
  ASSERT_EQ(options->count(), 17);
  // Bit i of the mask is the expected tick of row i, and the shift binds tighter than the &.
  // 0x1B83 has bits 0, 1, 7, 8, 9, 11 and 12 set, so these seven rows start ticked and the other
  // ten do not.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(options->item(i)->checkState() == Qt::Checked, bool(0x1B83u >> i & 1)) << i;
  auto* itemType = Find<QComboBox>(&form, "cbDefaultItemType");
  EXPECT_EQ(itemType->count(), 32);
  // The box lists the item types in the order of the enum, so the index is the enum value itself;
  // the same holds when pitMusic is chosen below.
  EXPECT_EQ(itemType->currentIndex(), int(factory.GetDefaultItemType()));

  options->item(fioImportArtwork)->setCheckState(Qt::Checked);
  itemType->setCurrentIndex(int(pitMusic));
  test::TypeInto(Find<QLineEdit>(&form, "edVMDFolder"), root_.path());
  // Save comes first and alone, so that the next three checks can only pass if it reaches the
  // running factory without the help of SavePermanently.
  form.Save();
  EXPECT_TRUE(factory.GetFileImportOptions().Contains(fioImportArtwork));
  EXPECT_EQ(factory.GetDefaultItemType(), pitMusic);
  EXPECT_EQ(factory.GetVMDFolder(), root_.path());
  form.SavePermanently();
  EXPECT_EQ(Read("FileImport", "ImportArtwork"), QStringLiteral("on"));
  // An unticked option is written as "off" and not left out, otherwise Read would give "(none)".
  EXPECT_EQ(Read("FileImport", "Loudness"), QStringLiteral("off"));
  EXPECT_EQ(Read("FileImport", "DefaultItemType"), TEnum<TPlaylistItemType>::ToKey(pitMusic));
  EXPECT_EQ(Read("Options", "VMDFolder"), root_.path());
}

TEST_F(FilePages, FileManagementGreysItsGroupsButWritesTheirValues) {
  Ref<IFileManager> manager = page_.instance->GetFileManager();
  TFileManagementConfigPageForm form(nullptr, page_.instance, true);
  auto* enabled = Find<QCheckBox>(&form, "cbFileManagementEnabled");
  auto* options = Find<QListWidget>(&form, "clbFileManagementOptions");
  ASSERT_EQ(options->count(), 3);
  EXPECT_TRUE(enabled->isChecked());
  EXPECT_EQ(options->item(fmoCacheNetworkFiles)->checkState(), Qt::Checked);
  EXPECT_EQ(options->item(fmoLockFiles)->checkState(), Qt::Unchecked);
  // The values are changed before the main box is unticked, as a user would have to do it:
  // afterwards both groups are disabled.
  Find<QSpinBox>(&form, "seMemoryFileLimit")->setValue(1024);
  options->item(fmoLockFiles)->setCheckState(Qt::Checked);
  enabled->setChecked(false);
  EXPECT_FALSE(Find<QGroupBox>(&form, "gbSettings")->isEnabled());
  EXPECT_FALSE(Find<QGroupBox>(&form, "gbOptions")->isEnabled());
  // Disabling the groups must not drop what they hold: the limit of 1024 and the ticked lock
  // option arrive in the manager although management itself is now off.
  form.Save();
  EXPECT_FALSE(manager->GetEnabled());
  EXPECT_EQ(manager->GetMemoryFileLimit(), 1024);
  EXPECT_TRUE(manager->GetOptions().Contains(fmoLockFiles));
  form.SavePermanently();
  EXPECT_EQ(Read("FileManagement", "Enabled"), QStringLiteral("off"));
  EXPECT_EQ(Read("FileManagement", "MemoryFileLimit"), QStringLiteral("1024"));
  EXPECT_EQ(Read("FileManagement", "LockFiles"), QStringLiteral("on"));
  EXPECT_EQ(Read("FileManagement", "CacheAllFiles"), QStringLiteral("off"));
}

TEST_F(FilePages, HookDefaultsAndRepositoryAsTyped) {
  // A key that has no row on the page. Saving must remove it, which shows that the section is
  // rewritten as a whole and not merged with what was there.
  Config().WriteString(ccMain, "Repository", "Stale", "old");
  Config().WriteString(ccMain, "Repository", "HookSweeper", "/audio/sweep.wav");
  THookConfigPageForm form(nullptr, page_.instance, false);
  // One edit field per case: the text on opening, the text typed later, and the value that must
  // then be stored under key.
  struct Case {
    const char* edit;
    const char* shown;
    const char* typed;
    const char* key;
    const char* stored;
  };
  // "abc" and the two empty texts cannot be read as numbers and store the defaults 60, 500 and
  // 1000; only "15" is taken as typed and replaces the shown 10.
  const Case cases[] = {{"edHookStart", "60", "abc", "DefaultHookStart", "60"},
                        {"edHookDuration", "10", "15", "DefaultHookDuration", "15"},
                        {"edHookFadeIn", "500", "", "DefaultHookFadeIn", "500"},
                        {"edHookFadeOut", "1000", "", "DefaultHookFadeOut", "1000"}};
  for (const Case& c : cases) EXPECT_EQ(Find<QLineEdit>(&form, c.edit)->text(), QString::fromLatin1(c.shown));
  // A field cleared or holding letters writes its key's default, not the value it showed.
  Find<QLineEdit>(&form, "edHookFadeIn")->setText("750");
  // Saving 750 first makes the later check meaningful: when the field is cleared, 500 must come
  // back, and neither the 750 on the page nor the 750 in the configuration may survive.
  form.SavePermanently();
  EXPECT_EQ(Read("Options", "DefaultHookFadeIn"), QStringLiteral("750"));
  for (const Case& c : cases) test::TypeInto(Find<QLineEdit>(&form, c.edit), QString::fromLatin1(c.typed));
  auto* repository = Find<QTableWidget>(&form, "vleRepository");
  ASSERT_EQ(repository->rowCount(), 3);
  EXPECT_EQ(repository->item(1, 0)->text(), QStringLiteral("Hook Sweeper"));
  EXPECT_EQ(repository->item(1, 1)->text(), QStringLiteral("/audio/sweep.wav"));
  // Sets the value cell of row 0, which is stored as HookOpener; column 0 holds the caption,
  // column 1 the file.
  repository->item(0, 1)->setText("/audio/open.wav");
  form.SavePermanently();
  for (const Case& c : cases) EXPECT_EQ(Read("Options", c.key), QString::fromLatin1(c.stored)) << c.key;
  EXPECT_EQ(Read("Repository", "HookOpener"), QStringLiteral("/audio/open.wav"));
  // An unfilled row is still written, with an empty value: Read answers "" here and not its
  // "(none)".
  EXPECT_EQ(Read("Repository", "HookCloser"), QString());
  EXPECT_EQ(Read("Repository", "Stale"), QStringLiteral("(none)"));
}

TEST_F(FilePages, AudioEditorKeepsTheQuotedFileNameAndListsEveryFile) {
  TAudioEditorConfigPageForm form(nullptr, page_.instance, false);
  EXPECT_EQ(Find<QLineEdit>(&form, "edParameters")->text(), QStringLiteral("\"$FILENAME\""));
  EXPECT_EQ(Find<QLineEdit>(&form, "edExecutable")->text(), QString());
  // The bare star also matches names without an extension, such as the program path typed below.
  EXPECT_TRUE(TAudioEditorConfigPageForm::ExecutableFilter().endsWith(QStringLiteral("(*)")));
  test::TypeInto(Find<QLineEdit>(&form, "edExecutable"), "/usr/bin/audacity");
  // For this page Save alone is enough to put the values into the configuration that Read looks
  // at.
  form.Save();
  EXPECT_EQ(Read("AudioEditor", "Executable"), QStringLiteral("/usr/bin/audacity"));
  // The field was not touched, and its quotation marks must come through the saving as part of the
  // value.
  EXPECT_EQ(Read("AudioEditor", "Parameters"), QStringLiteral("\"$FILENAME\""));
}

TEST_F(FilePages, AutoCueLimitWrittenOnlyWhenTicked) {
  TAutoCueConfigPageForm form(nullptr, page_.instance, false);
  EXPECT_EQ(Find<QSpinBox>(&form, "seFadeOutThreshold")->value(), -30);
  EXPECT_EQ(Find<QSpinBox>(&form, "seCueInThreshold")->minimum(), -255);
  EXPECT_FALSE(Find<QCheckBox>(&form, "cbMaxFadeLength")->isChecked());
  struct Case {
    bool ticked;
    int counter;
    const char* stored;
  };
  // One form is saved three times in a row. While the box is unticked the counter is ignored and 0
  // is stored, so the last case also shows that unticking replaces the 12 stored just before.
  for (const Case& c : {Case{false, 12, "0"}, Case{true, 12, "12"}, Case{false, 30, "0"}}) {
    Find<QCheckBox>(&form, "cbMaxFadeLength")->setChecked(c.ticked);
    Find<QSpinBox>(&form, "seMaxFadeLength")->setValue(c.counter);
    form.SavePermanently();
    EXPECT_EQ(Read("AutoCue", "MaxFadeLength"), QString::fromLatin1(c.stored));
  }
  Find<QCheckBox>(&form, "cbCueOutEnabled")->setChecked(false);
  form.SavePermanently();
  EXPECT_EQ(Read("AutoCue", "CueOutEnabled"), QStringLiteral("off"));
  // Never edited in this test, so this is the page's own starting value, written along with the
  // rest.
  EXPECT_EQ(Read("AutoCue", "CueInThreshold"), QStringLiteral("-200"));
  // A stored limit above 0 ticks the box on opening.
  Config().WriteInteger(ccMain, "AutoCue", "MaxFadeLength", 8);
  // A second form is needed because the first was filled before the 8 was written.
  TAutoCueConfigPageForm reopened(nullptr, page_.instance, false);
  EXPECT_TRUE(Find<QCheckBox>(&reopened, "cbMaxFadeLength")->isChecked());
  EXPECT_EQ(Find<QSpinBox>(&reopened, "seMaxFadeLength")->value(), 8);
}

TEST_F(FilePages, NormalizationLevelTakesEitherDecimalSeparator) {
  struct Case {
    const char* typed;
    float stored;
    const char* reopened;
  };
  // "-1,5" is read as -1.5 and shown again as "-1.50", with a point and two decimals. "loud" is no
  // number, so 0 is stored and "0.00" shown.
  for (const Case& c : {Case{"-1,5", -1.5f, "-1.50"}, Case{"-0.25", -0.25f, "-0.25"}, Case{"loud", 0, "0.00"}}) {
    SCOPED_TRACE(c.typed);
    {
      // Lives in its own block, so it is gone before the second form opens and the text seen there
      // can only come from the configuration.
      TNormalizationConfigPageForm form(nullptr, page_.instance, false);
      test::TypeInto(Find<QLineEdit>(&form, "edPeakTargetLevel"), QString::fromLatin1(c.typed));
      form.SavePermanently();
    }
    // The fallback of 99 matches no case. With a fallback of 0, the "loud" case would pass even if
    // the key had never been written.
    EXPECT_FLOAT_EQ(Config().ReadFloat(ccMain, "Normalization", "PeakTargetLevel", 99), c.stored);
    TNormalizationConfigPageForm reopened(nullptr, page_.instance, false);
    EXPECT_EQ(Find<QLineEdit>(&reopened, "edPeakTargetLevel")->text(), QString::fromLatin1(c.reopened));
  }
}

}  // namespace
