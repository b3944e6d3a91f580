/*
 * Pins the keys and captions of the application's enums to literal lists, so that a renamed,
 * moved, added or dropped member shows up as a failure. The first test compares whole lists
 * through a table with one row for each enum. The others read single keys back, write and read
 * sets, and look at captions under a German catalogue. Keys are what stored data relies on, so a
 * changed key matters more than a changed caption, which is only shown.
 */
#include "framework/enum_types.h"

#include <gtest/gtest.h>

#include "translation_catalogue.h"

namespace velora {
namespace {

// One enum's expected lists beside the actual ones. As plain string lists they no longer depend on
// the enum's type, so rows for different enums fit in one array and one loop.
struct TTable {
  const char* type;
  QStringList keys;
  QStringList captions;
  QStringList actualKeys;
  QStringList actualCaptions;
};

// E has to be named by the caller, as no argument reveals it. The actual lists are fetched here,
// when the row is made, and not when it is compared.
template <class E>
TTable Table(const char* type, QStringList keys, QStringList captions) {
  return {type, std::move(keys), std::move(captions), TEnum<E>::Keys(), TEnum<E>::Captions()};
}

// The keys are what files and databases store; the captions what lists and pages show.
TEST(EnumTypes, KeysAndCaptionsInMemberOrder) {
  // Each comparison covers order, spelling and number, so a new member needs its key and caption
  // added at the same position here. Keys and captions can differ by case alone: TSMTPEncryption
  // stores "None" but shows "none".
  const TTable tables[] = {
      Table<TLevelType>("TLevelType", {"Peak", "TruePeak", "Loudness"}, {"Peak (dBFS)", "True Peak (dBTP)", "R128 (LUFS)"}),
      Table<TSMTPEncryption>("TSMTPEncryption", {"None", "STARTTLS", "SSL"}, {"none", "STARTTLS", "SSL"}),
      Table<TDBCampaignPosition>("TDBCampaignPosition", {"Anywhere", "Beginning", "End"},
                                 {"Anywhere", "Towards beginning", "Towards end"}),
      Table<TDBTemplateItemOption>("TDBTemplateItemOption", {"ContainerIfMany", "ContainerAlways", "PreventFloat"},
                                   {"Create a container if more than one item", "Always create a container",
                                    "Prevent floating around this item"}),
      Table<TDBGeneralPermission>("TDBGeneralPermission", {"DownloadFiles", "DeleteFiles"},
                                  {"Export/download audio files", "Delete audio files"}),
      Table<TDBUserLevel>("TDBUserLevel", {"ReadOnly", "Studio", "DJ", "FolderManager", "Manager", "Admin"},
                          {"read-only", "Studio", "DJ", "Folder Manager", "Manager", "Administrator"}),
      Table<TDBOverwritePolicy>("TDBOverwritePolicy", {"Rename", "Replace", "Skip"},
                                {"Rename new file", "Replace old file", "Skip"}),
      Table<TDataCondition>("TDataCondition",
                            {"Equals", "NotEquals", "Less", "LessOrEqual", "GreaterOrEqual", "Greater", "Any"},
                            {"=", "!=", "<", "<=", ">=", ">", "*"}),
      Table<TPlaylistActionOption>(
          "TPlaylistActionOption",
          {"NextPlaylist", "FixedTime", "SoftFixedTime", "FixedTimeDummy", "SkipToCurrentTime", "UpdateAdvertising",
           "UpdateAdvertisingSave", "ErrorIfEmpty", "ErrorIfPostprocessingFails", "SystemLogWarnings"},
          {"Load the playlist for the next hour (instead of the current hour)", "Set fixed time on first element",
           "Use soft fixed time", "Use an extra Dummy element for fixed time", "Skip to current time",
           "Update advertising", "If advertising was updated, save playlist to database",
           "Report an error if the playlist is empty", "Report an error if the postprocessing script fails",
           "Report error and underrun count to System Log"}),
      Table<TPlayerCountdownType>("TPlayerCountdownType", {"Remain", "Elapsed", "Duration", "Ramp", "EOF", "Outro"},
                                  {"Remaining time", "Elapsed time", "Duration", "Remaining ramp", "EOF warning",
                                   "Remaining time to outro"}),
      Table<TButtonState>("TButtonState",
                          {"Inactive", "InactiveHover", "Active", "ActiveHover", "Disabled", "DisabledActive"},
                          {"Inactive", "Hover", "Active", "Active+Hover", "Disabled", "Disabled+Active"}),
      Table<TBrowserOption>(
          "TBrowserOption",
          {"FullHeight", "SeparateWindow", "VisibleAtStartup", "AlwaysOnTop", "ToolbarButton", "OldStyle",
           "ResizablePanes", "FileDuration", "DirectoryAutoUpdate", "DirectoryReadOnly", "DisableExplorerColors",
           "SearchHistory", "SearchAutoComplete"},
          {"Use full height for the browser", "Use a separate window for the browser", "Visible at startup",
           "Separate browser window is always on top", "Show Browser button in toolbar", "Show panes as tabs",
           "Allow stack of panes to be minimized", "Show file durations (may be slow)", "Auto update folder contents",
           "Folder browsers are read only", "Disable Windows Explorer colors", "Keep search history",
           "Enable autocompletion for search history"}),
      Table<TCueEditorOption>("TCueEditorOption", {"Stutter"}, {"Use \"stutter\" mode while cueing"}),
  };
  // EXPECT lets the loop go on, so one run reports every enum that differs, each by its type name.
  for (const TTable& t : tables) {
    EXPECT_EQ(t.actualKeys, t.keys) << t.type;
    EXPECT_EQ(t.actualCaptions, t.captions) << t.type;
  }
}

TEST(EnumTypes, StoredKeysReadBackAndSetsUseThem) {
  // Starts at a value other than the expected one, so the check after the call shows that the
  // member was really written.
  TSMTPEncryption encryption = encNone;
  EXPECT_TRUE(TEnum<TSMTPEncryption>::TryFromKey("starttls", encryption));  // keys ignore case
  EXPECT_EQ(encryption, encSTARTTLS);
  // A key has to match as a whole: "TLS" is only the end of "STARTTLS" and is refused.
  EXPECT_FALSE(TEnum<TSMTPEncryption>::TryFromKey("TLS", encryption));
  // Empty text gives the default passed in, here the last member.
  EXPECT_EQ(TEnum<TSMTPEncryption>::FromKey("", encSSL), encSSL);
  TLevelType level = ltPeak;
  EXPECT_TRUE(TEnum<TLevelType>::TryFromKey("Loudness", level));
  EXPECT_EQ(level, ltLoudness);
  // This rests on the declaration order, in which FolderManager comes fourth and Manager fifth;
  // moving a level changes which users count as higher.
  EXPECT_LT(ulFolderManager, ulManager);  // levels compare by their order

  // The keys come in member order, separated by commas without blanks: FixedTime is the second
  // member and ErrorIfEmpty the eighth.
  EXPECT_EQ(TEnumSet<TPlaylistActionOptions>::ToString(TPlaylistActionOptions{paoFixedTime, paoErrorIfEmpty}),
            "FixedTime,ErrorIfEmpty");
  // A full set is written as the single word "All" and not as its six keys.
  EXPECT_EQ(TEnumSet<TDBUserLevels>::ToString(TEnumSet<TDBUserLevels>::AllValues()), "All");
  // The way back: two stored keys give just these two options, with an empty set as the default
  // for empty text.
  EXPECT_EQ(TEnumSet<TBrowserOptions>::FromString("OldStyle,SearchHistory", {}),
            (TBrowserOptions{boOldStyle, boSearchHistory}));
  // Pins the default options by their stored text, six of the thirteen. Changing the default, or
  // renaming one of these keys, fails here.
  EXPECT_EQ(TEnumSet<TBrowserOptions>::ToString(kDefaultBrowserOptions),
            "VisibleAtStartup,FileDuration,DirectoryAutoUpdate,DirectoryReadOnly,SearchHistory,SearchAutoComplete");
}

TEST(EnumTypes, CaptionsPassThroughTheTranslation) {
  // The source texts have to equal the captions in the table above to the letter. It is the
  // caption that is looked up and not the key: "Administrator", not "Admin".
  test::ScopedGermanCatalogue german({{QString("Towards end"), QString("Richtung Ende")},
                                      {QString("Administrator"), QString("Verwalter")}});
  // Stops the test if the catalogue is not in place, as the captions below would then fail for a
  // reason that has nothing to do with the enums.
  ASSERT_TRUE(german.Ok());
  EXPECT_EQ(TEnum<TDBCampaignPosition>::ToCaption(cpEnd), "Richtung Ende");
  EXPECT_EQ(TEnum<TDBUserLevel>::ToCaption(ulAdmin), "Verwalter");
  EXPECT_EQ(TEnum<TDBUserLevel>::ToKey(ulAdmin), "Admin");  // keys are never translated
}

}  // namespace
}  // namespace velora
