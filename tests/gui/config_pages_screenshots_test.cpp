// Not a check: pictures of the configuration dialog showing each page of the instance's own
// settings, for a person to look at (see screenshots_test.cpp for how to run it; also with
// QT_SCALE_FACTOR=2 for the 200 % look).
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "application/factory.h"
#include "config_pages_test_support.h"
#include "gui/config_dialog.h"
#include "gui/core_config_pages.h"
#include "gui_test_support.h"

using namespace velora;

TEST(Screenshots, DISABLED_ConfigPages) {
  QTemporaryDir root;
  test::PresetConfig(root.path(), [](IConfiguration& config) {
    config.WriteString(ccMain, "General", "PlaylistCount", "2");
    for (int n = 1; n <= 2; ++n) config.WriteString(ccSerial, QStringLiteral("COM%1").arg(n), "Device", "/dev/null");
  });
  test::TPageInstance page(root.path());
  for (const TModuleAttribute& attribute : CoreConfigPageAttributes())
    page.instance->GetFactory()->RegisterClass(attribute.ID, attribute.CreateAdapter(), attribute.Priority);
  test::TModalResponder noImport({[](QWidget* modal) { modal->close(); }});
  TConfigForm dialog(page.instance);
  dialog.resize(1280, 720);
  dialog.show();
  test::RunEventsUntil([] { return false; }, 500);
  for (QTreeWidgetItemIterator it(dialog.Menu()); *it; ++it) {
    if (PageNodeSheet(*it) < 4 || !(*it)->parent()) continue;
    dialog.SelectNode(*it);
    test::RunEventsUntil([] { return false; }, 200);
    QString name = (*it)->parent()->text(0) + QLatin1Char('_') + (*it)->text(0);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + QStringLiteral("/config_") + name + ".png";
    ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
  }
}
