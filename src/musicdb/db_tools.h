// Routines the music database's users share: the folder tree and the flat folder list, the
// scheduler options, role names, the template assignment grid with its conditions and the choice
// of an hour's template, item captions, the SQL script runner, the copy of a whole database into
// a new database of another dialect, and the test whether a broadcast announces a change of a
// stored hour playlist.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class IBaseMessage;
class IDatabase;
class IDBConnection;
class IMusicDBConnection;
class IPersistentArray;
class IPlaylist;
class IPlaylistVersionInfo;
class IProgressIndicator;
class ISQLConnection;
class IStrings;

class TDBFolderTreeNode {
 public:
  QString ID, Name;
  TDBFolderTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TDBFolderTreeNode>> Subfolders;

  TDBFolderTreeNode* AddSubfolder(std::unique_ptr<TDBFolderTreeNode> iChild);
  // This node first, then the subfolders depth-first; the first match wins.
  bool FindByID(const QString& iID, TDBFolderTreeNode*& oNode);
};

struct TDBSlotPlaylist {
  TDateTime Slot = 0;
  Ref<IPlaylist> Playlist;
};
using TDBSlotPlaylists = std::vector<TDBSlotPlaylist>;

VELORA_ENUM(TDBSchedulerOption, "dbso", (dbsoDummy), ())
using TDBSchedulerOptions = TSet<TDBSchedulerOption>;

// Later members take precedence when an hour has templates under several conditions.
VELORA_ENUM(TDBTemplateAssignmentCondition, "tac",
            (tacDefault, tacEvenWeekNumber, tacOddWeekNumber, tacWeekday1, tacWeekday2, tacWeekday3,
             tacWeekday4, tacWeekday5, tacWeek1of2, tacWeek2of2, tacWeek1of3, tacWeek2of3,
             tacWeek3of3, tacWeek1of4, tacWeek2of4, tacWeek3of4, tacWeek4of4, tacSpecial),
            ("Default", "Even week", "Odd week", "1st in month", "2nd in month", "3rd in month",
             "4th in month", "5th in month", "Week 1 of 2", "Week 2 of 2", "Week 1 of 3",
             "Week 2 of 3", "Week 3 of 3", "Week 1 of 4", "Week 2 of 4", "Week 3 of 4",
             "Week 4 of 4", "Special"))
using TDBTemplateAssignmentConditions = TSet<TDBTemplateAssignmentCondition>;

inline constexpr int kDBAssignmentConditionCount = 18;
// [condition][weekday 0 = Monday .. 6][hour 0..23]: a template ID or empty.
using TDBTemplateAssignmentGrid =
    std::array<std::array<std::array<QString, 24>, 7>, kDBAssignmentConditionCount>;

// The Monday week cycles count from unless the database names another ("WeekReference").
TDateTime DBDefaultWeekRef();

// The folders of a "GetFolders" answer under a node "root"; with iWithUnsorted a last top-level
// node "unsorted".
std::unique_ptr<TDBFolderTreeNode> BuildFolderTree(const Ref<IPersistentArray>& iFolders,
                                                   bool iWithUnsorted);
// Lines "ID=Name" depth-first, each with its depth (0 at the top) as the line's data.
Ref<IStrings> GetFolderList(const Ref<IPersistentArray>& iFolders, bool iWithUnsorted);

TDBSchedulerOptions LoadSchedulerOptions(IDBConnection& iConnection, TDBSchedulerOptions iDefault);
QString GetRoleName(TDBUserLevel iLevel);

// The grid from the objects of an assignment route's answer; cells of unknown days or hours are
// left out, an unknown condition counts as the default one.
void LoadTemplateAssignments(const Ref<IPersistentArray>& iAssignments,
                             TDBTemplateAssignmentGrid& oGrid);
TDBTemplateAssignmentConditions GetAssignmentConditions(TDateTime iWeekRef, TDateTime iDate);
QString GetTemplateForSlot(const TDBTemplateAssignmentGrid& iGrid, bool iSpecial,
                           TDateTime iWeekRef, TDateTime iSlot);

// "ID: Title"; "ID: ?" when the item cannot be made; empty for an empty ID.
QString GetItemCaption(IDatabase& iConnection, const QString& iID);

// Runs a script resource statement by statement; see RunSQLScriptText (db_schema.h).
void RunSQLScript(const Ref<ISQLConnection>& iConnection, const QString& iResourceName,
                  bool iIgnoreErrors);

// Copies the source's tables into a new database of iTargetType ("sqlite": the file iDatabase;
// "pg", "mssql", "mysql": iDatabase on iHost). The limits are dates (0: no limit). Returns the
// report "Dump successful, %d rows exported"; a cancel through the progress indicator returns an
// empty text and leaves nothing committed (an SQLite target file keeps its old content).
QString CloneDatabase(const Ref<IMusicDBConnection>& iConnection, const QString& iTargetType,
                      const QString& iHost, const QString& iDatabase, const QString& iUser,
                      const QString& iPassword, bool iIncludeIcons, bool iIncludePlaylist,
                      TDateTime iPlaylistLimit, bool iIncludeHistory, TDateTime iHistoryLimit,
                      const QString& iChangeDatabaseID, Ref<IProgressIndicator> iProgressIndicator);

// The tables a copy carries, in copy order.
const QStringList& CloneDatabaseTables();

// Whether the message is the broadcast of a change of this hour playlist of this database; with
// a version info, only when the broadcast names another version.
bool IsPlaylistChangeMessage(const Ref<IBaseMessage>& iMessage, IMusicDBConnection& iConnection,
                             int iSubPlaylist, const Ref<IPlaylistVersionInfo>& iVersionInfo,
                             TDateTime iSlot);

// Browsing the values of a date or date-time attribute: year, month, day (and for date-times the
// time of day) as levels that open one by one. Level -1 is the attribute of kind akDate, -2 one of
// kind akDateTime; 0..4 are the group levels below them (0 year and 1 month of a date, 2 year,
// 3 month and 4 day of a date-time), whose values all start with the group's prefix.
struct TDBDateGroup {
  QString Prefix;   // what the values of the group start with ("2021-", "2021-05-")
  QString Caption;  // the group's text: the year, the month, the day or the time
  QString Value;    // the first value in the group
};
// The level the groups of `level` open to; -1 when they are single values.
int DBDateGroupChildLevel(int level);
// The groups of the values of `level` (the first of each caption, in the values' order); the
// values taken into a group leave ioValues, the rest stay in their order.
std::vector<TDBDateGroup> TakeDBDateGroups(int level, const QString& prefix, QStringList& ioValues);

}  // namespace velora
