// Not a check: pictures of the configuration dialog, one per registered page, for a person to look
// at (run by hand on a real X server with VELORA_SCREENSHOT_DIR naming the folder; also with
// QT_SCALE_FACTOR=2 for the 200 % look).
#pragma once

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <vector>

#include "application/factory.h"
#include "application/module.h"
#include "gui/config_dialog.h"
#include "gui/config_page_form.h"
#include "gui/gui_test_support.h"

namespace velora::test {

// Registers the pages of `attributes` with the instance's factory, shows the dialog at 1280 x 720
// and saves it with each of its pages selected as config_<Branch>_<Page>.png.
inline void SaveConfigPagePictures(const Ref<IInstanceData>& instance, const std::vector<TModuleAttribute>& attributes) {
  for (const TModuleAttribute& attribute : attributes)
    FactoryOf(instance).RegisterClass(attribute.ID, attribute.CreateAdapter(), attribute.Priority);
  TModalResponder noImport({[](QWidget* modal) { modal->close(); }});
  TConfigForm dialog(instance);
  dialog.resize(1280, 720);
  dialog.show();
  RunEventsUntil([] { return false; }, 500);
  for (QTreeWidgetItemIterator it(dialog.Menu()); *it; ++it) {
    if (PageNodeSheet(*it) < 4 || !(*it)->parent()) continue;
    dialog.SelectNode(*it);
    RunEventsUntil([] { return false; }, 200);
    QString name = (*it)->parent()->text(0) + QLatin1Char('_') + (*it)->text(0);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + QStringLiteral("/config_") + name + ".png";
    ASSERT_TRUE(dialog.grab().save(path)) << path.toStdString();
  }
}

}  // namespace velora::test
