// The declaration units of the shared API parse without a message and declare what scripts name.
#include <gtest/gtest.h>

#include "scripting/api_units.h"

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

}  // namespace
}  // namespace velora::scripting
