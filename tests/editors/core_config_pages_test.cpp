// The configuration pages the core GUI module announces, on a real instance over a temporary root
// folder: their places in the configuration dialog's tree in priority order, the control panel's
// share of them, and the defaults a fresh configuration saved untouched writes.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTreeWidget>

#include "application/factory.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "editors_test_support.h"
#include "gui/config_dialog.h"
#include "gui/config_page_form.h"
#include "gui/control_panel.h"

namespace velora {
namespace {

// A null node gives an empty list, so a branch that TopLevel did not find shows up as a failed
// comparison and not as a crash.
QStringList Children(QTreeWidgetItem* node) {
  QStringList texts;
  for (int i = 0; node && i < node->childCount(); ++i) texts << node->child(i)->text(0);
  return texts;
}

// Looks at the root nodes only, by exact text, and returns the first match or null.
QTreeWidgetItem* TopLevel(QTreeWidget* tree, const QString& text) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0) == text) return tree->topLevelItem(i);
  return nullptr;
}

// Every page path of a tree, "Branch\Page", in tree order.
QStringList PagePaths(QTreeWidget* tree) {
  QStringList paths;
  // The iterator visits a branch before its children, which gives the tree order the comparison
  // relies on.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    // Skips nodes without a page, for which PageNodeSheet is negative, and pages at the root,
    // which have no parent to name.
    if (PageNodeSheet(*it) < 0 || !(*it)->parent()) continue;
    paths << (*it)->parent()->text(0) + QLatin1Char('\\') + (*it)->text(0);
  }
  return paths;
}

TEST(CoreConfigPages, FiledInTheDialogInPriorityOrderAndTheRuntimeOnesInTheControlPanel) {
  // Declared before the instance and so destroyed after it: the folder is still there while the
  // dialog and the instance shut down.
  QTemporaryDir root;
  test::TGUIInstance gui(root.path());
  TConfigForm dialog(gui.instance);
  QTreeWidget* menu = dialog.Menu();
  // The comparison covers order as well as content, so a page that moves within its branch fails
  // here too.
  EXPECT_EQ(Children(TopLevel(menu, "Miscellaneous")),
            (QStringList{"Serial Ports", "Passwords", "System Log", "File Import",
                         "File Management", "Hooks", "Audio Editor", "Standard Attributes",
                         "Default Directories", "Auto Cue", "Normalization", "E-Mail",
                         "Runtime Features", "Settings", "Options"}));
  EXPECT_EQ(Children(TopLevel(menu, "Advanced")),
            (QStringList{"Data Folders", "Backup/Restore", "Upgrade", "Modules"}));
  EXPECT_EQ(Children(TopLevel(menu, "GUI")), QStringList{"Cue Editor"});
  QStringList top;
  for (int i = 0; i < menu->topLevelItemCount(); ++i) top << menu->topLevelItem(i)->text(0);
  EXPECT_EQ(top,
            (QStringList{"Welcome", "Playlists", "GUI", "Audio Devices", "Remote Control",
                         "Databases", "Actions", "Regionalization", "Miscellaneous", "Advanced"}));

  // The panel holds 8 of the 20 pages listed above for the three branches: six from Miscellaneous,
  // two from Advanced and none from GUI, in the same relative order.
  TControlPanelForm panel(nullptr, gui.instance);
  EXPECT_EQ(PagePaths(panel.Menu()),
            (QStringList{"Miscellaneous\\File Import", "Miscellaneous\\File Management",
                         "Miscellaneous\\Standard Attributes", "Miscellaneous\\E-Mail",
                         "Miscellaneous\\Settings", "Miscellaneous\\Options",
                         "Advanced\\Data Folders", "Advanced\\Modules"}));
}

TEST(CoreConfigPages, AFreshConfigurationSavedUntouchedWritesTheDefaults) {
  QTemporaryDir root;
  {
    // The block ends the dialog and the instance before anything is read back, so the values below
    // come from the root folder and not from the live configuration.
    test::TGUIInstance gui(root.path());
    TConfigForm dialog(gui.instance);
    // Stops the test if saving fails, since the reads below would then say nothing about the
    // defaults.
    ASSERT_TRUE(dialog.SaveAll());
  }
  Ref<IConfiguration> config = CreateIniFileConfiguration(root.path() + QStringLiteral("/config/"));
  IConfiguration& c = *config;
  // Runtime features 37F: every feature but the folder browsers' menus.
  const Ref<IConfigValues> features = c.ReadSectionValues(ccMain, "EnabledFeatures");
  // Counted apart from the values, because the loop below would not notice an extra key in the
  // section.
  EXPECT_EQ(features->GetCount(), 10);
  // 37F is binary 11 0111 1111, so of the ten features bits 0 to 6, 8 and 9 are on and bit 7 is
  // off.
  for (int i = 0; i < TEnum<TVeloraFeature>::Count(); ++i) {
    const auto feature = TVeloraFeature(i);
    // The fallback is the opposite of the expected value, so a key that was not written fails
    // instead of passing on its default.
    EXPECT_EQ(c.ReadOnOff(ccMain, "EnabledFeatures", TEnum<TVeloraFeature>::ToKey(feature),
                          feature == vfDirectoryContextMenu),
              feature != vfDirectoryContextMenu)
        << i;
  }
  // Options 083A, entry n = bit n.
  for (int i = 0; i < TEnum<TGlobalOption>::Count(); ++i)
    EXPECT_EQ(c.ReadString(ccMain, "Options", TEnum<TGlobalOption>::ToKey(TGlobalOption(i)), {}),
              (0x083Au >> i & 1) ? QStringLiteral("on") : QStringLiteral("off"))
        << i;
  EXPECT_EQ(c.ReadString(ccMain, "SMTP", "Port", {}), QStringLiteral("25"));
  EXPECT_EQ(c.ReadString(ccMain, "SMTP", "Encryption", {}), QStringLiteral("None"));
  EXPECT_FALSE(c.ReadString(ccMain, "SMTP", "SenderAddress", {}).isEmpty());
  // ccSerial has an Options section of its own, apart from the one in ccMain read above.
  EXPECT_EQ(c.ReadString(ccSerial, "Options", "ShowAllPorts", {}), QStringLiteral("off"));
  for (int i = 0; i < TEnum<TLogCategory>::Count(); ++i)
    EXPECT_EQ(
        c.ReadString(ccMain, "SystemLogFile", TEnum<TLogCategory>::ToKey(TLogCategory(i)), {}),
        QStringLiteral("on"));
  // A missing entry would return the fallback "unset", which differs from the expected value, so
  // this also shows that a password entry was written.
  EXPECT_EQ(c.ReadPassword(ccPasswords, "Passwords", "Config", "unset"), QString());
  // File import 1B83 and the default item type.
  for (int i = 0; i < TEnum<TFileImportOption>::Count(); ++i)
    EXPECT_EQ(c.ReadString(ccMain, "FileImport",
                           TEnum<TFileImportOption>::ToKey(TFileImportOption(i)), {}),
              (0x1B83u >> i & 1) ? QStringLiteral("on") : QStringLiteral("off"))
        << i;
  // The section mixes the option flags with other keys such as DefaultItemType, so its total is
  // checked apart from the loop over the flags.
  EXPECT_EQ(c.ReadSectionValues(ccMain, "FileImport")->GetCount(), 18);
  EXPECT_FALSE(c.ReadString(ccMain, "FileImport", "DefaultItemType", {}).isEmpty());
  struct Key {
    const char* section;
    const char* key;
    const char* value;
  };
  // These are all read from ccMain. The DefaultHook keys share the "Options" section with the
  // TGlobalOption flags checked above.
  const Key keys[] = {{"FileManagement", "Enabled", "on"},
                      {"FileManagement", "MemoryFileLimit", "0"},
                      {"FileManagement", "CacheNetworkFiles", "on"},
                      {"FileManagement", "CacheAllFiles", "off"},
                      {"FileManagement", "LockFiles", "off"},
                      {"Options", "DefaultHookStart", "60"},
                      {"Options", "DefaultHookDuration", "10"},
                      {"Options", "DefaultHookFadeIn", "500"},
                      {"Options", "DefaultHookFadeOut", "1000"},
                      {"AutoCue", "CueInEnabled", "on"},
                      {"AutoCue", "CueInThreshold", "-200"},
                      {"AutoCue", "FadeOutEnabled", "on"},
                      {"AutoCue", "FadeOutThreshold", "-30"},
                      {"AutoCue", "CueOutEnabled", "on"},
                      {"AutoCue", "CueOutThreshold", "-200"},
                      {"AutoCue", "MaxFadeLength", "0"},
                      {"Normalization", "PeakTargetLevel", "0"},
                      {"AudioEditor", "Parameters", "\"$FILENAME\""}};
  const Ref<IConfigValues> directories =
      c.ReadSectionValues(ccDefaultDirectories, "DefaultDirectories");
  // Directories without a value still get an entry each. Without this count the loop below would
  // pass on an empty section.
  EXPECT_EQ(directories->GetCount(), 19);
  for (int i = 0; i < directories->GetCount(); ++i)
    EXPECT_TRUE(directories->GetValueFromIndex(i).isEmpty());
  EXPECT_EQ(c.ReadString(ccGUI, "CueEditor", "FavoriteMarkers", {}), QStringLiteral("-"));
  EXPECT_EQ(c.ReadString(ccGUI, "CueEditor", "Stutter", {}), QStringLiteral("off"));
  EXPECT_EQ(c.ReadSectionValues(ccGUI, "CueEditor")->GetCount(), 14);
  // The fallback "(none)" matches no value in the table, so a missing key fails and the message
  // names it.
  for (const Key& k : keys)
    EXPECT_EQ(c.ReadString(ccMain, k.section, k.key, "(none)"), QString::fromLatin1(k.value))
        << k.key;
}

}  // namespace
}  // namespace velora
