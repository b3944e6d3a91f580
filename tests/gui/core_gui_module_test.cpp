// The core GUI module owns the instance's peak-data cache: analyzers find it through the module
// list, and every caller shares the one cache file.
#include <gtest/gtest.h>

#include <QFile>

#include "gui/core_gui_module.h"
#include "application/instance_services_double.h"

namespace velora {
namespace {

TEST(CoreGUIModule, OwnsTheOnePeakDataCacheThatAnalyzersFind) {
  test::TServicesTestEnvironment env;
  EXPECT_FALSE(FindPeakDataService(env.instance)) << "no module provides a cache yet";

  auto module = CreateObject<TCoreGUIModule>(env.instance);
  env.instance->Modules().Add(module);
  Ref<IPeakDataService> service = FindPeakDataService(env.instance);
  ASSERT_TRUE(service);
  EXPECT_EQ(service, module->GetPeakDataService());

  TPeakData block;
  block.fill(0.25f);
  service->SetPeakData(QStringLiteral("/srv/audio/a.wav"), 1, 0, block);
  EXPECT_TRUE(QFile::exists(env.RootFolder() + QStringLiteral("/peakdata.db")));
  TPeakData read;
  ASSERT_TRUE(module->GetPeakDataService()->GetPeakData(QStringLiteral("/srv/audio/a.wav"), 1, 0, TDateTime(0), read));
  EXPECT_FLOAT_EQ(read[4095], 0.25f);
}

}  // namespace
}  // namespace velora
