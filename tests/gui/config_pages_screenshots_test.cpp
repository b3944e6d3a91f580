// Not a check: pictures of the configuration dialog showing each page of the instance's own
// settings, for a person to look at (see screenshots_test.cpp for how to run it; also with
// QT_SCALE_FACTOR=2 for the 200 % look).
#include <gtest/gtest.h>

#include "config_page_pictures.h"
#include "config_pages_test_support.h"
#include "gui/core_config_pages.h"

using namespace velora;

TEST(Screenshots, DISABLED_ConfigPages) {
  QTemporaryDir root;
  test::PresetConfig(root.path(), [](IConfiguration& config) {
    config.WriteString(ccMain, "General", "PlaylistCount", "2");
    for (int n = 1; n <= 2; ++n) config.WriteString(ccSerial, QStringLiteral("COM%1").arg(n), "Device", "/dev/null");
  });
  test::TPageInstance page(root.path());
  test::SaveConfigPagePictures(page.instance, CoreConfigPageAttributes());
}
