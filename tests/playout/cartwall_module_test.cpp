// The cart wall module: the device nodes of the cart players (with and without the voice-tracking
// marker module, with regions, after a smaller grid) and the command list it offers.
#include <gtest/gtest.h>

#include "cartwall_test_support.h"
#include "model/addable_items.h"
#include "playout/vt_cartwall_module.h"

namespace velora {
namespace {

using test::TCartwallEnv;
using test::TRecorder;

// The usual cart wall setup plus the voice-tracking marker module, which comes before the cart
// wall module in the list. The list is static, so the returned reference stays valid for every
// caller.
const TModuleClassList& WithVTModule() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
      &TVTCartwallModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  return classes;
}

// One device node reduced to the values the tests compare. The defaulted comparison lets whole
// vectors go into one EXPECT_EQ, which checks the order of the nodes too.
struct TNodeRow {
  QString id, defaultID, path;
  int priority;
  bool operator==(const TNodeRow&) const = default;
};

// Lets gtest print readable rows when two node lists differ.
std::ostream& operator<<(std::ostream& out, const TNodeRow& row) {
  return out << row.id.toStdString() << " -> " << row.defaultID.toStdString() << " \""
             << row.path.toStdString() << "\" " << row.priority;
}

// The "Cartwall" nodes without their region nodes, in registration order.
std::vector<TNodeRow> CartwallNodes(TCartwallEnv& w) {
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(w.s.Services().GetDeviceConfig());
  const TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  std::vector<TNodeRow> rows;
  for (int i = 0; i < info.Nodes.Count(); ++i) {
    const TDeviceConfigNode& node = info.Nodes.At(i).Node;
    // Region nodes are left out here because their number depends on the regions set up; the test
    // with a region looks them up by ID.
    if (node.ID.startsWith(QStringLiteral("Cartwall")) &&
        !node.ID.contains(QStringLiteral("_Region")))
      rows.push_back({node.ID, node.DefaultID, node.ReadablePath, node.Priority});
  }
  return rows;
}

// Builds the expected rows in the order of registration: the two common nodes, a pair for each
// player, then the pair for carts without a number, which uses 0 but comes last. That makes 2 + 2
// * 3 + 2 = 10 rows for three players.
std::vector<TNodeRow> ExpectedNodes(int players, bool vt) {
  std::vector<TNodeRow> rows = {{"Cartwall_OnAir", "Default", "Cartwall\\ON AIR device", 2},
                                {"Cartwall_PFL", "DefaultPFL", "Cartwall\\PFL device", 2}};
  for (int n = 1; n <= players; ++n) {
    const QString p = QStringLiteral("Player %1").arg(n);
    rows.push_back({QStringLiteral("Cartwall_%1_OnAir").arg(n), "Cartwall_OnAir",
                    "Cartwall\\" + p + "\\ON AIR device", 2});
    rows.push_back({QStringLiteral("Cartwall_%1_PFL").arg(n), "Cartwall_PFL",
                    "Cartwall\\" + p + "\\PFL device", 2});
  }
  rows.push_back(
      {"Cartwall_0_OnAir", "Cartwall_OnAir", "Cartwall\\Player without number\\ON AIR device", 2});
  rows.push_back(
      {"Cartwall_0_PFL", "Cartwall_PFL", "Cartwall\\Player without number\\PFL device", 2});
  // The voice-tracking nodes follow as a block after all others, again with number 0 at the end.
  // For three players they add 1 + 3 + 1 = 5 rows.
  if (!vt) return rows;
  rows.push_back({"Cartwall_VT", "Default", "Voice Tracking\\Cartwall", 8});
  for (int n = 1; n <= players; ++n)
    rows.push_back({QStringLiteral("Cartwall_%1_VT").arg(n), "Cartwall_VT",
                    QStringLiteral("Voice Tracking\\Cartwall\\Player %1").arg(n), 8});
  rows.push_back(
      {"Cartwall_0_VT", "Cartwall_VT", "Voice Tracking\\Cartwall\\Player without number", 8});
  return rows;
}

TEST(CartwallModule, NodesOfTheDefaultGridWithAndWithoutTheVoiceTrackingModule) {
  // Each round builds its own environment, so no node of one module list can show up in the other.
  for (bool vt : {false, true}) {
    SCOPED_TRACE(vt ? "with VTCartwall" : "without VTCartwall");
    TCartwallEnv w;
    w.Start(vt ? WithVTModule() : test::CartwallModuleClasses());
    EXPECT_EQ(CartwallNodes(w), ExpectedNodes(3, vt));
  }
}

TEST(CartwallModule, ASmallerGridLeavesNoNodeOfTheCartsBeyondIt) {
  TCartwallEnv w;
  // The region has to be in the settings before Start, so that the Region1 nodes exist when the
  // grid is made smaller.
  w.s.env.WriteSetting(QStringLiteral("Velora"), QStringLiteral("Regions"), QStringLiteral("Item1"),
                       QStringLiteral("North"));
  w.Start(WithVTModule());
  auto module = FindCartwallModule(w.s.env.instance);
  ASSERT_TRUE(module);
  auto config = w.s.Services().GetDeviceConfig();
  // Attached after the start and right before the rebuild, so that only the messages of the
  // rebuild are counted.
  TRecorder recorder(w.s.env, config);
  // The wall started with its default of three players, so this call must remove the nodes of
  // players 2 and 3 as well as keep those of player 1.
  module->RecreateDeviceConfig(1);
  test::TPlayoutEnv::Settle();
  EXPECT_EQ(recorder.Seen({QStringLiteral("AUDIODEVICECONFIG_CHANGE")}).size(), 1u)
      << "one change for the rebuild";
  EXPECT_EQ(CartwallNodes(w), ExpectedNodes(1, true));

  // Region nodes go with their nodes; only the common pre-listen node's region nodes fall back to
  // the default pre-listen region output.
  const TDeviceTypeInfo info =
      std::dynamic_pointer_cast<TAudioDeviceConfig>(config)->GetTypeDeviceInfo(adtPlayback);
  // CartwallNodes filters out region nodes, so the comparison above would not notice one left
  // behind by a removed player.
  EXPECT_FALSE(info.Nodes.Contains(QStringLiteral("Cartwall_2_OnAir_Region1")));
  // A region node falls back to the same region of the node its parent falls back to.
  // Cartwall_1_PFL goes to Cartwall_PFL, so Cartwall_1_PFL_Region1 goes to Cartwall_PFL_Region1.
  const struct {
    const char* id;
    const char* fallback;
  } regions[] = {{"Cartwall_OnAir_Region1", "Default_Region1"},
                 {"Cartwall_PFL_Region1", "DefaultPFL_Region1"},
                 {"Cartwall_1_PFL_Region1", "Cartwall_PFL_Region1"},
                 {"Cartwall_0_OnAir_Region1", "Cartwall_OnAir_Region1"},
                 {"Cartwall_1_VT_Region1", "Cartwall_VT_Region1"}};
  for (const auto& r : regions) {
    const TDeviceConfigNodeInfo* node = info.Nodes.Find(QString::fromLatin1(r.id));
    // This has to be an ASSERT, since the next line reads through the pointer.
    ASSERT_NE(node, nullptr) << r.id;
    EXPECT_EQ(node->Node.DefaultID, QString::fromLatin1(r.fallback)) << r.id;
  }
}

TEST(CartwallModule, CommandListInItsOrderWithEveryModeOnce) {
  TCartwallEnv w;
  w.Start();
  auto module = std::dynamic_pointer_cast<IModule>(FindCartwallModule(w.s.env.instance));
  ASSERT_TRUE(module);
  QStringList list;
  Ref<IStrings> strings = module->GetCommandList();
  for (int i = 0; i < strings->GetCount(); ++i) list << strings->GetItem(i);
  // Three plain modes come first, then each mode with each of the other two as its condition: 3 +
  // 3 * 2 = 9 mode commands. VT is not offered among them.
  const QStringList expected = {"CARTWALL MODE ON AIR",
                                "CARTWALL MODE OFF AIR",
                                "CARTWALL MODE PFL",
                                "CARTWALL MODE ON AIR IF OFF AIR",
                                "CARTWALL MODE ON AIR IF PFL",
                                "CARTWALL MODE OFF AIR IF ON AIR",
                                "CARTWALL MODE OFF AIR IF PFL",
                                "CARTWALL MODE PFL IF OFF AIR",
                                "CARTWALL MODE PFL IF ON AIR",
                                "CARTWALL NEXT",
                                "CARTWALL STOP ALL",
                                "CARTWALL FADEOUT ALL",
                                "CARTWALL NEXT PAGE",
                                "CARTWALL PREVIOUS PAGE"};
  EXPECT_EQ(list, expected);
  // removeDuplicates returns how many entries it took out, so 0 means that no command is repeated.
  // It works on the filtered copy and leaves the list as it is.
  EXPECT_EQ(list.filter(QStringLiteral("CARTWALL MODE ")).removeDuplicates(), 0);
  EXPECT_EQ(list.filter(QStringLiteral("CARTWALL MODE ")).size(), 9);
}

TEST(CartwallModule, RegistersTheTriggerAndThePageItemAsAddable) {
  TCartwallEnv w;
  w.Start();
  IFactory& factory = FactoryOf(w.s.env.instance);
  // Lists the class IDs registered for a kind in the order the factory returns them, which the
  // check for the last entry depends on.
  auto ids = [&](const QString& kind) {
    QStringList names;
    for (const auto& cls : factory.GetClasses(kind)) names << cls->GetClassID();
    return names;
  };
  EXPECT_EQ(factory.GetClasses(QString::fromLatin1(ICartwallTrigger::IID)).size(), 1u);
  // The core module's kinds come first; the cart wall page is added once, by this module.
  EXPECT_EQ(ids(IID_IAddablePlaylistItem).count(QStringLiteral("CartwallPage")), 1);
  EXPECT_EQ(ids(IID_IAddablePlaylistItem).last(), QStringLiteral("CartwallPage"));
  // For the database the page is the only addable kind, so the whole list is compared rather than
  // one entry counted.
  EXPECT_EQ(ids(IID_IDBAddablePlaylistItem), QStringList{QStringLiteral("CartwallPage")});
  // The page must be registered as a playlist item too, not only as something that can be added,
  // and just once.
  EXPECT_EQ(ids(IID_IPlaylistItem).count(QStringLiteral("CartwallPage")), 1);
  EXPECT_EQ(ids(QString::fromLatin1(ICartwallItem::IID)), QStringList{QStringLiteral("Audio")});
}

}  // namespace
}  // namespace velora
