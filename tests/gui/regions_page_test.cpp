// The regions page on a real instance: the up-down bounded by the instance's region capacity,
// the count typed by keys (letters keep it), and the section rewritten from the memo's lines.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include "application/instance_services.h"
#include "config_pages_test_support.h"
#include "gui/regions_config_page.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

// Drives one page form through its widgets, as a user would, and checks it against three sources:
// the running instance, the widgets' own values and the text of the saved configuration. The
// configuration must be preset before the instance starts, since the form takes its first values
// from there. Typing, leaving the field and saving follow in that order, and every step builds on
// the state the previous one left.
const QString kRegionsKey = QStringLiteral("Regions");

TEST(RegionsPage, CountAndNamesAreReadTypedAndRewrittenWithoutStaleKeys) {
  QTemporaryDir root;
  test::PresetConfig(root.path(), [](IConfiguration& config) {
    config.WriteInteger(ccMain, kRegionsKey, "ActiveCount", 3);
    for (const char* key : {"Item1", "Item2", "Item3"})
      config.WriteString(ccMain, kRegionsKey, key, QStringLiteral("Region ") + QLatin1String(key));
  });
  test::TPageInstance page(root.path());
  TRegionsConfigPageForm form(nullptr, page.instance, false);
  form.show();
  auto* count = Find<QSpinBox>(&form, "udActiveRegionCount");
  auto* edit = Find<QLineEdit>(&form, "edActiveRegionCount");
  auto* memo = Find<QPlainTextEdit>(&form, "memRegions");
  // The limit is asked of the instance rather than written as a number; it has to be at least 12
  // for the third case below to be accepted.
  EXPECT_EQ(count->maximum(), page.instance->GetEffectiveRegionNames(true)->GetCount());
  EXPECT_EQ(count->value(), 3);
  EXPECT_EQ(edit->text(), QStringLiteral("3"));
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("Region Item1\nRegion Item2\nRegion Item3"));

  struct Case {
    const char* typed;
    int value;
  };
  // The cases share one field, so their order matters: 2 is accepted, x falls back to that 2, 12
  // is accepted, and ab falls back to 12.
  for (const Case& c : {Case{"2", 2}, Case{"x", 2}, Case{"12", 12}, Case{"ab", 12}}) {
    SCOPED_TRACE(c.typed);
    edit->setFocus();
    test::TypeInto(edit, QString::fromLatin1(c.typed));
    // Tab takes the focus away, and the value is checked only after that.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(count->value(), c.value);
  }

  memo->setFocus();
  // With the whole text selected, the first key replaces the three old lines instead of adding to
  // them.
  memo->selectAll();
  QTest::keyClicks(memo, QStringLiteral("North"));
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("South"));
  // This Return leaves an empty last line, which must not turn into a third item.
  QTest::keyClick(memo, Qt::Key_Return);
  form.SavePermanently();
  const QString ini = test::IniFileText(page, ccMain);
  // One unbroken piece of text is searched for, so the order of the keys counts too; either kind
  // of line ending is accepted.
  EXPECT_TRUE(
      ini.contains(QStringLiteral("[Regions]\nActiveCount=12\nItem1=North\nItem2=South\n")) ||
      ini.contains(QStringLiteral("[Regions]\r\nActiveCount=12\r\nItem1=North\r\nItem2=South\r\n")))
      << ini.toStdString();
  EXPECT_FALSE(ini.contains(QStringLiteral("Item3"))) << "the removed name leaves no key";
}

}  // namespace
