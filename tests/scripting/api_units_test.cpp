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

// The entries of a shared interface as the unit that declares it in full holds them.
std::vector<std::string> Entries(const std::string& iInterface, bool iOwnOnly = false) {
  std::vector<std::string> found;
  for (const auto& unit : SharedApiUnits()) {
    auto entries = script::InterfaceEntries(*unit, iInterface, iOwnOnly);
    if (entries.size() > found.size()) found = std::move(entries);
  }
  return found;
}

TEST(SharedApiUnits, InterfaceLayouts) {
  const std::vector<std::string> serializable = Entries("ISerializable");
  ASSERT_EQ(serializable.size(), 42u);
  EXPECT_EQ(std::vector<std::string>(serializable.begin(), serializable.begin() + 3), std::vector<std::string>(3));
  EXPECT_EQ(serializable[3], "AddObserver");  // the first method of the oldest ancestor under the root
  EXPECT_EQ(serializable.back(), "Equals");
  EXPECT_EQ(Entries("IPlaybackControl").size(), 147u);

  // The container item holds the aggregated item's entries first, then its own.
  const std::vector<std::string> aggregated = Entries("IAggregatedPlaylistItem");
  const std::vector<std::string> container = Entries("IContainerPlaylistItem");
  ASSERT_GT(container.size(), aggregated.size());
  EXPECT_EQ(std::vector<std::string>(container.begin(), container.begin() + std::ptrdiff_t(aggregated.size())), aggregated);
  std::vector<std::string> joined = aggregated;
  for (const auto& own : Entries("IContainerPlaylistItem", true)) joined.push_back(own);
  EXPECT_EQ(container, joined);

  // The marker item kinds add nothing to their bases.
  const std::pair<const char*, const char*> markers[] = {{"IInfiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem"},
                                                         {"IFiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem"},
                                                         {"IBreakPlaylistItem", "IPlaylistItem"},
                                                         {"IInfiniteSilencePlaylistItem", "IPlaylistItem"},
                                                         {"IPlaylistFilePlaylistItem", "IPlaylistItem"},
                                                         {"IAddablePlaylistItem", "IPlaylistItem"}};
  for (const auto& [marker, base] : markers) {
    SCOPED_TRACE(marker);
    EXPECT_FALSE(Entries(base).empty());
    EXPECT_EQ(Entries(marker), Entries(base));
  }
}

TEST(SharedApiUnits, FourPlaceholdersKeepTheirPositions) {
  int placeholders = 0;
  for (const auto& m : DeclaredMethods()) placeholders += m.method.rfind("FilteredMethod_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(placeholders, 4);
}

}  // namespace
}  // namespace velora::scripting
