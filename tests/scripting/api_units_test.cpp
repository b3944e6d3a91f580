// The declaration units of the shared API parse without a message and declare what scripts name.
#include <gtest/gtest.h>

#include <QFile>

#include <map>

#include "common/test_paths.h"
#include "scripting/api_binding.h"
#include "scripting/api_units.h"
#include "scripting/bass_script_plugin.h"

namespace velora::scripting {
namespace {

TEST(SharedApiUnits, ParseWithoutMessages) {
  std::string texts;
  for (const auto& m : SharedApiUnitMessages()) texts += m.Text() + "\n";
  EXPECT_EQ(texts, "");
  EXPECT_EQ(SharedApiUnits().size(), 5u);
  EXPECT_EQ(DeclaredGuid("IPlaybackControl"), "{321C3BC2-1FBC-4326-B55A-51BA6E04B136}");
  EXPECT_EQ(DeclaredGuid("ISXMLDocument"), "{337491F9-3B7B-47DB-915A-FF90EAEEF1D4}");
  EXPECT_EQ(DeclaredGuid("IInterfaceList"), "{285DEA8A-B865-11D1-AAA7-00C04FB17A72}");
}

// Every declared method has a native entry or is on the reviewed list of entries without one
// (units/unimplemented.txt: "unit interface.method" lines); the placeholders have neither.
TEST(SharedApiUnits, EveryDeclaredMethodIsBoundOrListedAsUnimplemented) {
  // The audio engine's units are this library's too.
  RegisterBassApiTables();
  std::string unbound;
  std::map<std::string, int> perUnit;
  for (const auto& m : DeclaredMethods()) {
    if (m.method.rfind("FilteredMethod_", 0) == 0) {
      EXPECT_FALSE(TApiTables::Get().HasMethod(m.interfaceName, m.method));
      continue;
    }
    if (TApiTables::Get().HasMethod(m.interfaceName, m.method)) continue;
    unbound += m.unit + " " + m.interfaceName + "." + m.method + "\n";
    ++perUnit[m.unit];
  }
  QFile reviewed(QString::fromUtf8(test::paths::kUnimplementedList));
  ASSERT_TRUE(reviewed.open(QIODevice::ReadOnly));
  EXPECT_EQ(unbound, reviewed.readAll().toStdString());
  for (const auto& [unit, count] : perUnit) std::printf("%s: %d entries without a native method\n", unit.c_str(), count);
}

TEST(SharedApiUnits, FourPlaceholdersKeepTheirPositions) {
  int placeholders = 0;
  for (const auto& m : DeclaredMethods()) placeholders += m.method.rfind("FilteredMethod_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(placeholders, 4);
}

}  // namespace
}  // namespace velora::scripting
