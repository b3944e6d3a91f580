// Enumerations that several subsystems store by key and show by caption: levels of file items,
// the mail encryption, the database's campaign positions, template options, permissions, user
// levels and overwrite policies, the conditions of remote commands, the options of database
// playlist actions, player countdowns, skinned button states, browser and cue editor options.
// They are declared here, below every user, so that the stored keys and the captions are one
// table whichever library reads or shows them.
#pragma once

#include "framework/enum_helpers.h"

namespace velora {

// Measured levels of a file.
VELORA_ENUM(TLevelType, "lt", (ltPeak, ltTruePeak, ltLoudness), ("Peak (dBFS)", "True Peak (dBTP)", "R128 (LUFS)"))
using TLevelTypes = TSet<TLevelType>;

// The mail connection: "None" plain (TLS when the server offers it), "STARTTLS" TLS started on
// the plain connection and required, "SSL" TLS from the start.
VELORA_ENUM(TSMTPEncryption, "enc", (encNone, encSTARTTLS, encSSL), ("none", "STARTTLS", "SSL"))
using TSMTPEncryptions = TSet<TSMTPEncryption>;

// Where an advertising campaign places its spots within a break.
VELORA_ENUM(TDBCampaignPosition, "cp", (cpAnywhere, cpBeginning, cpEnd),
            ("Anywhere", "Towards beginning", "Towards end"))
using TDBCampaignPositions = TSet<TDBCampaignPosition>;

// How the items an hour-template position produces are packed and timed.
VELORA_ENUM(TDBTemplateItemOption, "tio", (tioContainerIfMany, tioContainerAlways, tioPreventFloat),
            ("Create a container if more than one item", "Always create a container",
             "Prevent floating around this item"))
using TDBTemplateItemOptions = TSet<TDBTemplateItemOption>;

// Database permissions beside the user level.
VELORA_ENUM(TDBGeneralPermission, "gp", (gpDownloadFiles, gpDeleteFiles),
            ("Export/download audio files", "Delete audio files"))
using TDBGeneralPermissions = TSet<TDBGeneralPermission>;

// Database user levels, from the lowest to the highest (the order compares levels).
VELORA_ENUM(TDBUserLevel, "ul", (ulReadOnly, ulStudio, ulDJ, ulFolderManager, ulManager, ulAdmin),
            ("read-only", "Studio", "DJ", "Folder Manager", "Manager", "Administrator"))
using TDBUserLevels = TSet<TDBUserLevel>;

// What an upload does when the target file exists.
VELORA_ENUM(TDBOverwritePolicy, "op", (opRename, opReplace, opSkip), ("Rename new file", "Replace old file", "Skip"))
using TDBOverwritePolicies = TSet<TDBOverwritePolicy>;

// The test a remote command applies to a data value; the captions are the operators shown.
VELORA_ENUM(TDataCondition, "dc", (dcEquals, dcNotEquals, dcLess, dcLessOrEqual, dcGreaterOrEqual, dcGreater, dcAny),
            ("=", "!=", "<", "<=", ">=", ">", "*"))
using TDataConditions = TSet<TDataCondition>;

// The options of a database playlist action.
VELORA_ENUM(TPlaylistActionOption, "pao",
            (paoNextPlaylist, paoFixedTime, paoSoftFixedTime, paoFixedTimeDummy, paoSkipToCurrentTime,
             paoUpdateAdvertising, paoUpdateAdvertisingSave, paoErrorIfEmpty, paoErrorIfPostprocessingFails,
             paoSystemLogWarnings),
            ("Load the playlist for the next hour (instead of the current hour)", "Set fixed time on first element",
             "Use soft fixed time", "Use an extra Dummy element for fixed time", "Skip to current time",
             "Update advertising", "If advertising was updated, save playlist to database",
             "Report an error if the playlist is empty", "Report an error if the postprocessing script fails",
             "Report error and underrun count to System Log"))
using TPlaylistActionOptions = TSet<TPlaylistActionOption>;

// What a player countdown counts.
VELORA_ENUM(TPlayerCountdownType, "pct", (pctRemain, pctElapsed, pctDuration, pctRamp, pctEOF, pctOutro),
            ("Remaining time", "Elapsed time", "Duration", "Remaining ramp", "EOF warning",
             "Remaining time to outro"))
using TPlayerCountdownTypes = TSet<TPlayerCountdownType>;

// The states a skinned button is drawn in.
VELORA_ENUM(TButtonState, "bs", (bsInactive, bsInactiveHover, bsActive, bsActiveHover, bsDisabled, bsDisabledActive),
            ("Inactive", "Hover", "Active", "Active+Hover", "Disabled", "Disabled+Active"))
using TButtonStates = TSet<TButtonState>;

// The options of the browsers (one on/off key per member).
VELORA_ENUM(TBrowserOption, "bo",
            (boFullHeight, boSeparateWindow, boVisibleAtStartup, boAlwaysOnTop, boToolbarButton, boOldStyle,
             boResizablePanes, boFileDuration, boDirectoryAutoUpdate, boDirectoryReadOnly, boDisableExplorerColors,
             boSearchHistory, boSearchAutoComplete),
            ("Use full height for the browser", "Use a separate window for the browser", "Visible at startup",
             "Separate browser window is always on top", "Show Browser button in toolbar", "Show panes as tabs",
             "Allow stack of panes to be minimized", "Show file durations (may be slow)",
             "Auto update folder contents", "Folder browsers are read only", "Disable Windows Explorer colors",
             "Keep search history", "Enable autocompletion for search history"))
using TBrowserOptions = TSet<TBrowserOption>;
// The browser options of an installation that names none.
inline constexpr TBrowserOptions kDefaultBrowserOptions{boVisibleAtStartup, boFileDuration, boDirectoryAutoUpdate,
                                                        boDirectoryReadOnly, boSearchHistory, boSearchAutoComplete};

// The options of the cue editors.
VELORA_ENUM(TCueEditorOption, "ceo", (ceoStutter), ("Use \"stutter\" mode while cueing"))
using TCueEditorOptions = TSet<TCueEditorOption>;

}  // namespace velora
