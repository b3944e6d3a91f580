/*
 * Turns folder arrays into trees and lists, picks the template for a slot, copies an SQL database
 * into another one, recognises playlist change messages and groups date texts by year, month, day
 * and time. No function here keeps changing state between calls: data comes in through
 * connections, arrays and grids. LoadTemplateAssignments has to fill the grid before
 * GetTemplateForSlot can find anything in it. The database copy is the one long procedure and
 * depends on its order: checks, target, row count, schema, rows in one transaction, and for an
 * SQLite target a final rename into place.
 */
#include "musicdb/db_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include "application/logger.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/message.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/playlist_item.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb/sql_backend.h"

namespace velora {

// Takes ownership of the child and links it back to this node. The returned pointer stays valid
// when Subfolders grows, because the vector moves the owning pointers and not the nodes;
// BuildFolderTree relies on this while it descends.
TDBFolderTreeNode* TDBFolderTreeNode::AddSubfolder(std::unique_ptr<TDBFolderTreeNode> iChild) {
  iChild->Parent = this;
  Subfolders.push_back(std::move(iChild));
  return Subfolders.back().get();
}

// Searches depth first, this node before its subfolders, and stops at the first match. oNode is
// left untouched when nothing matches, so callers must go by the return value.
bool TDBFolderTreeNode::FindByID(const QString& iID, TDBFolderTreeNode*& oNode) {
  if (ID == iID) {
    oNode = this;
    return true;
  }
  for (const auto& child : Subfolders)
    if (child->FindByID(iID, oNode)) return true;
  return false;
}

// This date is a Monday, so whole weeks counted from it in GetAssignmentConditions change from
// Sunday to Monday.
TDateTime DBDefaultWeekRef() { return EncodeDate(QDate(2017, 1, 2)); }

namespace {

std::unique_ptr<TDBFolderTreeNode> NewFolderNode(const QString& iID, const QString& iName) {
  auto node = std::make_unique<TDBFolderTreeNode>();
  node->ID = iID;
  node->Name = iName;
  return node;
}

// Appends "ID=Name" for every node below iNode, a parent directly before its subfolders, with the
// depth stored as the entry's object. iNode itself is not listed.
void ListFolderNodes(const TDBFolderTreeNode& iNode, int iDepth, IStrings& oList) {
  for (const auto& child : iNode.Subfolders) {
    oList.AddObject(child->ID + u'=' + child->Name, uint32_t(iDepth));
    ListFolderNodes(*child, iDepth + 1, oList);
  }
}

}  // namespace

// Works in two passes, grouping by parent ID and then descending from the top level, so a child
// may stand before its parent in the array. A folder whose chain of parents does not lead to the
// top level is left out. A null array gives the bare root, plus the "unsorted" node if asked for.
std::unique_ptr<TDBFolderTreeNode> BuildFolderTree(const Ref<IPersistentArray>& iFolders,
                                                   bool iWithUnsorted) {
  // Children by parent ID, in array order.
  QHash<QString, std::vector<Ref<IPersistentObject>>> byParent;
  const int count = iFolders ? iFolders->GetCount() : 0;
  for (int i = 0; i < count; ++i)
    if (Ref<IPersistentStorage> value = iFolders->GetItem(i);
        value && value->GetType() == TPersistentType::ptObject) {
      Ref<IPersistentObject> folder = value->AsObject();
      // The folder route names the top level "root"; arrays built by hand leave Parent out.
      QString parent = folder->FindString(QStringLiteral("Parent"), {});
      if (parent == QLatin1String("root")) parent.clear();
      byParent[parent].push_back(folder);
    }
  auto root = NewFolderNode(QStringLiteral("root"), QStringLiteral("root"));
  // A folder is placed once even when the parent links form a cycle.
  QSet<QString> placed;
  std::function<void(TDBFolderTreeNode&, const QString&)> addChildren =
      [&](TDBFolderTreeNode& iParent, const QString& iParentID) {
        const auto it = byParent.constFind(iParentID);
        if (it == byParent.constEnd()) return;
        for (const Ref<IPersistentObject>& folder : *it) {
          const QString id = folder->FindString(QStringLiteral("ID"), {});
          // The first folder reached with an ID wins; a further one with the same ID is dropped
          // together with its place in the tree.
          if (placed.contains(id)) continue;
          // The ID must be marked before the descent: if the same ID turns up again below itself,
          // the recursion would otherwise not end.
          placed.insert(id);
          TDBFolderTreeNode* child = iParent.AddSubfolder(
              NewFolderNode(id, folder->FindString(QStringLiteral("Name"), {})));
          addChildren(*child, id);
        }
      };
  addChildren(*root, QString());
  if (iWithUnsorted) root->AddSubfolder(NewFolderNode(QStringLiteral("unsorted"), Tr("Unsorted")));
  return root;
}

// Flattens the tree that BuildFolderTree makes. Top-level folders get depth 0, and the "unsorted"
// entry, if wanted, comes last at depth 0.
Ref<IStrings> GetFolderList(const Ref<IPersistentArray>& iFolders, bool iWithUnsorted) {
  Ref<IStrings> list = TStringsAdapter::Create();
  ListFolderNodes(*BuildFolderTree(iFolders, iWithUnsorted), 0, *list);
  return list;
}

// Asks for one configuration value per option, under the option's key. iDefault decides just for
// unset values: a stored text other than "on" switches the option off even if the default has it
// on.
TDBSchedulerOptions LoadSchedulerOptions(IDBConnection& iConnection, TDBSchedulerOptions iDefault) {
  TDBSchedulerOptions result;
  for (int i = 0; i < TEnum<TDBSchedulerOption>::Count(); ++i) {
    const auto option = TDBSchedulerOption(i);
    const QString fallback =
        iDefault.Contains(option) ? QStringLiteral("on") : QStringLiteral("off");
    // The configuration route answers an unset value as an empty text: the default then holds.
    QString value = iConnection.GetConfigValue(TEnum<TDBSchedulerOption>::ToKey(option), fallback);
    if (value.isEmpty()) value = fallback;
    if (value == QStringLiteral("on")) result.Include(option);
  }
  return result;
}

QString GetRoleName(TDBUserLevel iLevel) {
  return QStringLiteral("velora_") + TEnum<TDBUserLevel>::ToKey(iLevel).toLower();
}

// Clears the whole grid before filling it, so nothing of an earlier load remains and a null array
// leaves every cell empty. If two entries name the same cell, the later one wins.
void LoadTemplateAssignments(const Ref<IPersistentArray>& iAssignments,
                             TDBTemplateAssignmentGrid& oGrid) {
  for (auto& condition : oGrid)
    for (auto& day : condition)
      for (QString& cell : day) cell.clear();
  const int count = iAssignments ? iAssignments->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    Ref<IPersistentStorage> value = iAssignments->GetItem(i);
    if (!value || value->GetType() != TPersistentType::ptObject) continue;
    Ref<IPersistentObject> entry = value->AsObject();
    // An unknown or absent condition name counts as tacDefault, so the entry is kept under that
    // condition and not dropped.
    const auto condition = TEnum<TDBTemplateAssignmentCondition>::FromKey(
        entry->FindString(QStringLiteral("Condition"), {}), tacDefault);
    const int64_t day = entry->FindInteger(QStringLiteral("Day"), 0);
    const int64_t hour = entry->FindInteger(QStringLiteral("Hour"), -1);
    // The fallbacks 0 for the day and -1 for the hour lie outside the ranges, so an entry without
    // either is skipped here as well. Days 1 to 7 become indexes 0 to 6, while hours are used as
    // they are.
    if (day < 1 || day > 7 || hour < 0 || hour > 23) continue;
    oGrid[condition][day - 1][hour] = entry->FindString(QStringLiteral("Template"), {});
  }
}

// Gives the conditions that hold on a date: the default, even or odd week number, which
// seventh-day stretch of the month, and the position in the two, three and four week cycles. The
// sums on enum values need the members of a group to be consecutive and in order. tacSpecial
// depends on the slot's use and is added by GetTemplateForSlot.
TDBTemplateAssignmentConditions GetAssignmentConditions(TDateTime iWeekRef, TDateTime iDate) {
  TDBTemplateAssignmentConditions result{tacDefault};
  // ISO week 53 is followed by week 1, so two odd weeks can meet at a new year. The two week cycle
  // below counts from the reference and has no such break.
  result.Include(ISOWeek(iDate) % 2 == 0 ? tacEvenWeekNumber : tacOddWeekNumber);
  const QDate date = DateTimeToDate(iDate);
  // Days 1 to 7 give offset 0, days 8 to 14 give 1, and days 29 to 31 give 4: the fifth time this
  // weekday occurs in the month.
  result.Include(TDBTemplateAssignmentCondition(tacWeekday1 + (date.day() - 1) / 7));
  // Whole weeks, rounded down, so that the cycles run on backwards before the reference.
  const int64_t days = DateTimeToDate(iWeekRef).daysTo(date);
  // Plain division would round towards zero and put the days on both sides of the reference into
  // week 0. Here -1 and -7 days give week -1, and -8 days give week -2.
  const int64_t weeks = days >= 0 ? days / 7 : -((-days + 6) / 7);
  // The remainder of a negative number is negative in C++, so the length is added before the
  // second remainder. For week -1 and length 3 that is (-1 + 3) % 3 = 2, the last week of the
  // cycle before the reference.
  const auto cycle = [weeks](int iLength) { return int(((weeks % iLength) + iLength) % iLength); };
  result.Include(TDBTemplateAssignmentCondition(tacWeek1of2 + cycle(2)));
  result.Include(TDBTemplateAssignmentCondition(tacWeek1of3 + cycle(3)));
  result.Include(TDBTemplateAssignmentCondition(tacWeek1of4 + cycle(4)));
  return result;
}

// Tries the conditions that hold for the slot from the highest enum value down, so the order of
// the enum is the order of precedence. A condition whose cell is empty does not block the lower
// ones. The result is empty if no cell applies.
QString GetTemplateForSlot(const TDBTemplateAssignmentGrid& iGrid, bool iSpecial,
                           TDateTime iWeekRef, TDateTime iSlot) {
  TDBTemplateAssignmentConditions conditions = GetAssignmentConditions(iWeekRef, iSlot);
  if (iSpecial) conditions.Include(tacSpecial);
  const TDateTimeFields fields = DecodeDateTime(iSlot);
  // Qt numbers Monday as 1 and Sunday as 7, so the index runs from 0 to 6 and agrees with the Day
  // - 1 used in LoadTemplateAssignments.
  const int weekday = DateTimeToDate(iSlot).dayOfWeek() - 1;
  for (int c = kDBAssignmentConditionCount - 1; c >= 0; --c) {
    if (!conditions.Contains(TDBTemplateAssignmentCondition(c))) continue;
    const QString& cell = iGrid[c][weekday][fields.Hour];
    if (!cell.isEmpty()) return cell;
  }
  return {};
}

// Gives "ID: title", or an empty text for an empty ID. The "?" also stays when the connection
// returns no item without raising an error.
QString GetItemCaption(IDatabase& iConnection, const QString& iID) {
  if (iID.isEmpty()) return {};
  QString title = QStringLiteral("?");
  try {
    if (Ref<IPlaylistItem> item = iConnection.CreatePlaylistItem(iID)) title = item->GetTitle();
  } catch (...) {
    // Any failure to make the item (deleted, no connection) shows as "?".
  }
  return FillS(QStringLiteral("%s: %s"), {iID, title});
}

void RunSQLScript(const Ref<ISQLConnection>& iConnection, const QString& iResourceName,
                  bool iIgnoreErrors) {
  // Forwards to the overload that takes a TSQLScriptRun; the other settings of the run keep their
  // defaults.
  TSQLScriptRun run;
  run.IgnoreErrors = iIgnoreErrors;
  RunSQLScript(iConnection, iResourceName, run);
}

// ---------------------------------------------------------------------------------------------
// The database copy

const QStringList& CloneDatabaseTables() {
  // CloneDatabase copies exactly these tables, less those its switches exclude, and inserts in
  // this order. A table missing here is missing from the copy. Tables that others build on, such
  // as folders and items, stand before their detail tables; keep that order, since foreign key
  // checks are switched off just for an SQLite target.
  static const QStringList tables = {QStringLiteral("config"),
                                     QStringLiteral("stations"),
                                     QStringLiteral("station_config"),
                                     QStringLiteral("folders"),
                                     QStringLiteral("folder_config"),
                                     QStringLiteral("storages"),
                                     QStringLiteral("items"),
                                     QStringLiteral("item_folders"),
                                     QStringLiteral("item_attributes"),
                                     QStringLiteral("item_cuemarkers"),
                                     QStringLiteral("item_cuedata"),
                                     QStringLiteral("item_containercontent"),
                                     QStringLiteral("item_icons"),
                                     QStringLiteral("item_restrictions"),
                                     QStringLiteral("item_campaigns"),
                                     QStringLiteral("item_campaign_stations"),
                                     QStringLiteral("item_campaign_regions"),
                                     QStringLiteral("item_campaign_entries"),
                                     QStringLiteral("playlist"),
                                     QStringLiteral("playlist_info"),
                                     QStringLiteral("playlist_attributes"),
                                     QStringLiteral("subplaylists"),
                                     QStringLiteral("templates"),
                                     QStringLiteral("musictemplates"),
                                     QStringLiteral("transitiontemplates"),
                                     QStringLiteral("template_assignment"),
                                     QStringLiteral("musictemplate_assignment"),
                                     QStringLiteral("transitiontemplate_assignment"),
                                     QStringLiteral("playlistlog")};
  return tables;
}

namespace {

// The canonical form of a file path, also for a file that does not exist yet (its folder is
// resolved instead), so that two spellings of one file compare equal.
QString CanonicalCloneTarget(const QString& iPath) {
  const QFileInfo info(iPath);
  if (info.exists()) return info.canonicalFilePath();
  // Qt returns an empty path if the folder does not exist either. The absolute path is then merely
  // tidied of "." and ".." parts, without resolving links.
  const QString folder = info.absoluteDir().canonicalPath();
  return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                          : folder + u'/' + info.fileName();
}

void CloneProcessGUIMessages() {
  // Events are processed just on the application's own thread; in a worker thread, or without an
  // application object, this does nothing. CloneDatabase calls it before asking for a cancel, so
  // that a waiting click can be handled first.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

// Rolls the target back when the copy does not reach its commit.
class TCloneTransaction {
 public:
  explicit TCloneTransaction(Ref<ISQLConnection> iConnection)
      : fConnection(std::move(iConnection)) {
    fConnection->BeginTransaction();
  }
  ~TCloneTransaction() {
    // An exception must not leave the destructor, as it may run while another one is unwinding the
    // stack, which would end the program.
    if (!fDone) try {
        fConnection->RollbackTransaction();
      } catch (...) {
        // The failure that ended the copy is the one to report.
      }
  }
  void Commit() {
    fConnection->CommitTransaction();
    // Set after the commit has succeeded, so a commit that throws is still rolled back by the
    // destructor.
    fDone = true;
  }
  void Rollback() {
    // Set before the call, so a rollback that fails is not tried again by the destructor. Unlike
    // there, the error reaches the caller.
    fDone = true;
    fConnection->RollbackTransaction();
  }

 private:
  Ref<ISQLConnection> fConnection;
  bool fDone = false;
};

// A one-shot operation when the progress finishes on the way out, however it ends.
struct TStopProgressOnExit {
  IProgressIndicator& Progress;
  // Runs on early errors too, even if StartProgress was not reached. CloneDatabase declares this
  // object before its other resources, so the progress stops after they have been released.
  ~TStopProgressOnExit() {
    try {
      Progress.StopProgress();
    } catch (...) {
    }
  }
};

}  // namespace

QString CloneDatabase(const Ref<IMusicDBConnection>& iConnection, const QString& iTargetType,
                      const QString& iHost, const QString& iDatabase, const QString& iUser,
                      const QString& iPassword, bool iIncludeIcons, bool iIncludePlaylist,
                      TDateTime iPlaylistLimit, bool iIncludeHistory, TDateTime iHistoryLimit,
                      const QString& iChangeDatabaseID,
                      Ref<IProgressIndicator> iProgressIndicator) {
  // Copies the listed tables into a new SQLite file or into a server database. Returns the report
  // text, or an empty text if the user cancelled; failures are thrown. For SQLite, iDatabase is
  // the file name, and host, user and password are not used.
  EnsureProgressIndicator(iProgressIndicator);
  IProgressIndicator& progress = *iProgressIndicator;
  TStopProgressOnExit stopProgress{progress};

  // Everything about the source and the target is checked before the target is touched.
  if (iTargetType != kDialectSQLite && iTargetType != kDialectPG && iTargetType != kDialectMSSQL &&
      iTargetType != kDialectMySQL)
    throw EMessage(FillS(QStringLiteral("Invalid target type: %s"), {iTargetType}));
  // A null connection, one of another class and one without an SQL backend all end at the same
  // assertion below, because each failed step passes null on to the next.
  auto* source = dynamic_cast<TBaseDBConnection*>(iConnection.get());
  Ref<IDBBackend> backend = source ? source->GetBackend() : nullptr;
  auto* sqlBackend = dynamic_cast<TSQLDBBackend*>(backend.get());
  if (!sqlBackend)
    throw EAssertionFailed(QStringLiteral("The source of a database copy must be an SQL database"));
  if (iTargetType == kDialectSQLite) {
    if (iDatabase.isEmpty()) throw EMessage(Tr("No target file given."));
    // The canonical forms are compared, so a relative path or a link to the source file is refused
    // as well. The final rename would otherwise replace the database that is being read.
    if (auto* lite = dynamic_cast<TDBConnectionLite*>(source);
        lite && CanonicalCloneTarget(lite->GetFilename()) == CanonicalCloneTarget(iDatabase))
      throw EMessage(Tr("The target file is the database being copied."));
  }

  // An SQLite target is built beside the file and replaces it only once complete.
  std::unique_ptr<QTemporaryFile> building;
  // Declared after building, so that on an early exit this reference is released before the
  // temporary file is deleted.
  Ref<ISQLConnection> target;
  if (iTargetType == kDialectSQLite) {
    // The temporary file lies in the target's own folder, which keeps the later rename within one
    // directory. For "music.db" the name is ".music.db.clone-" followed by six random characters.
    const QFileInfo info(iDatabase);
    building = std::make_unique<QTemporaryFile>(info.absoluteDir().filePath(
        QStringLiteral(".") + info.fileName() + QStringLiteral(".clone-XXXXXX")));
    if (!building->open())
      throw EMessage(
          FillS(Tr("Cannot create %s: %s"), {building->fileName(), building->errorString()}));
    // Closing frees the handle but keeps the file and its name. The QTemporaryFile object still
    // deletes the file when destroyed, unless automatic removal is switched off.
    building->close();
    target = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=%1;Synchronous=Off")
                                     .arg(QuoteConnectionValue(building->fileName())));
    target->PrepareStatement(QStringLiteral("PRAGMA foreign_keys=OFF"))->ExecuteUpdatePrepared();
  } else if (iTargetType == kDialectPG) {
    target =
        OpenSQLConnectionMasked(PGConnectionText(iHost, iDatabase, iUser, iPassword), iPassword);
  } else if (iTargetType == kDialectMySQL) {
    target =
        OpenSQLConnectionMasked(MySQLConnectionText(iHost, iDatabase, iUser, iPassword), iPassword);
  } else {
    target =
        OpenSQLConnectionMasked(MSSQLConnectionText(iHost, iDatabase, iUser, iPassword), iPassword);
  }

  // The source connection is the backend's: its requests wait while the copy reads.
  auto* backendLock = dynamic_cast<IUpdateObject*>(backend.get());
  TUpdateScope sourceScope(*backendLock);
  Ref<ISQLConnection> sourceSQL = sqlBackend->GetConnection();
  const bool sourceMSSQL = sqlBackend->Dialect() == kDialectMSSQL;
  // SQL Server reads the form without separators the same way under every language setting, which
  // is not so for the one with hyphens. 5 March 2024 becomes 20240305 there and 2024-03-05
  // elsewhere. The time of day is dropped, so a limit takes effect from the start of its day.
  const auto dateText = [sourceMSSQL](TDateTime iDate) {
    return FormatDateTimeEx(sourceMSSQL ? QStringLiteral("yyyymmdd") : QStringLiteral("yyyy-mm-dd"),
                            iDate);
  };
  // A table without an entry yields an empty text and is read whole. The count and the copy must
  // use the same filter, or the progress maximum and the reported number would not match the rows.
  QHash<QString, QString> filters;
  if (iPlaylistLimit != 0)
    for (const char* table : {"playlist", "playlist_info", "playlist_attributes"})
      filters[QString::fromLatin1(table)] =
          QStringLiteral("WHERE slot >= '") + dateText(iPlaylistLimit) + u'\'';
  if (iHistoryLimit != 0)
    filters[QStringLiteral("playlistlog")] =
        QStringLiteral("WHERE starttime >= '") + dateText(iHistoryLimit) + u'\'';

  QStringList tables;
  for (const QString& table : CloneDatabaseTables()) {
    if (table == QStringLiteral("item_icons") && !iIncludeIcons) continue;
    // The name "playlistlog" has the same prefix but follows the history switch, so it is exempted
    // here. "subplaylists" does not start with the prefix and is copied in any case.
    if (table.startsWith(QStringLiteral("playlist")) && table != QStringLiteral("playlistlog") &&
        !iIncludePlaylist)
      continue;
    if (table == QStringLiteral("playlistlog") && !iIncludeHistory) continue;
    tables << table;
  }
  // Counted in advance because the progress needs its maximum before the first row. The final
  // report gives this number too.
  int64_t rowSum = 0;
  for (const QString& table : tables) {
    Ref<ISQLResultSet> count = sourceSQL
                                   ->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM ") +
                                                      table + u' ' + filters.value(table))
                                   ->ExecuteQueryPrepared();
    if (count->First()) rowSum += count->GetInt(1);
  }

  // The tables and indexes are created before the transaction starts. A later rollback is
  // therefore asked to undo the copied rows, not the schema, and a script error ends the copy
  // before any row is written.
  RunSQLScript(target, QStringLiteral("sql_schema_") + iTargetType, false);
  RunDBIndexScripts(target, iTargetType, {});

  progress.SetMax(rowSum);
  progress.StartProgress();
  TCloneTransaction transaction(target);
  for (const QString& table : tables) {
    Ref<ISQLResultSet> rows = sourceSQL
                                  ->PrepareStatement(QStringLiteral("SELECT * FROM ") + table +
                                                     u' ' + filters.value(table))
                                  ->ExecuteQueryPrepared();
    const int columnCount = rows->GetColumnCount();
    QStringList columns, parameters;
    for (int c = 1; c <= columnCount; ++c) {
      // Columns are matched by name, so the target may order them differently, but it must have
      // every column the source returns. The macro puts the name in backquotes on MySQL and leaves
      // it bare on other databases.
      const QString name = rows->GetColumnName(c);
      columns << QStringLiteral("{IIF (MySQL, `%1`, %1)}").arg(name);
      parameters << QStringLiteral(":p") + QString::number(c);
    }
    Ref<ISQLPreparedStatement> insert =
        target->PrepareStatement(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                                 columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                 parameters.join(QStringLiteral(", ")) + u')');
    // Result columns and parameters are numbered from 1, so element 0 stays unused and the same
    // index serves both.
    std::vector<TSQLFieldType> types(size_t(columnCount) + 1);
    for (int c = 1; c <= columnCount; ++c) types[c] = rows->GetColumnFieldType(c);
    while (rows->Next()) {
      for (int c = 1; c <= columnCount; ++c) {
        if (rows->IsNull(c)) {
          // A null carries no type of its own, so the source column's type is passed along with
          // it.
          insert->SetNull(c, types[c]);
          continue;
        }
        insert->SetFieldType(c, types[c]);
        insert->SetValue(c, rows->GetValue(c));
      }
      insert->ExecuteUpdatePrepared();
      CloneProcessGUIMessages();
      progress.StepIt();
      // Asked after every row, so a cancel takes effect within the current table. The explicit
      // rollback lets its failure be reported, and an SQLite temporary file is deleted on return
      // while the old target file stays as it was.
      if (progress.WasCanceled()) {
        transaction.Rollback();
        return {};
      }
    }
  }
  // Runs after config has been copied and inside the same transaction, so the new ID is committed
  // together with the rows. It changes an existing "dbid" row and does not add one.
  if (!iChangeDatabaseID.isEmpty()) {
    Ref<ISQLPreparedStatement> update =
        target->PrepareStatement(QStringLiteral("UPDATE config SET value=:dbid WHERE name='dbid'"));
    update->SetStringByName(QStringLiteral("dbid"), iChangeDatabaseID);
    update->ExecuteUpdatePrepared();
  }
  // Inserting explicit idx values does not advance a PostgreSQL sequence, so the next new row
  // would draw a number already in use. With a highest idx of 57 in items, items_idx_seq is set to
  // 57 and next yields 58. For an empty table MAX is null, and setval then leaves the sequence
  // alone.
  if (iTargetType == kDialectPG)
    for (const char* table : {"folders", "items", "musictemplates", "stations", "storages",
                              "templates", "transitiontemplates"})
      target
          ->PrepareStatement(
              QStringLiteral("SELECT setval('%1_idx_seq', (SELECT MAX(idx) FROM %1))")
                  .arg(QString::fromLatin1(table)))
          ->ExecuteQueryPrepared();
  transaction.Commit();
  if (building) {
    target.reset();
    std::error_code error;
    // Up to this point an existing target file has not been touched. The overload with an error
    // code does not throw for a failed rename, so the message can name the target file.
    std::filesystem::rename(building->fileName().toStdString(), iDatabase.toStdString(), error);
    if (error)
      throw EMessage(
          FillS(Tr("Cannot replace %s: %s"), {iDatabase, QString::fromStdString(error.message())}));
    // Reached just after a successful rename. If the rename failed, automatic removal is still on
    // and clears away the finished but unplaced copy.
    building->setAutoRemove(false);
  }
  const QString report = FillS(Tr("Dump successful, %d rows exported"), {QString::number(rowSum)});
  progress.AddMessage(report);
  return report;
}

// ---------------------------------------------------------------------------------------------

bool IsPlaylistChangeMessage(const Ref<IBaseMessage>& iMessage, IMusicDBConnection& iConnection,
                             int iSubPlaylist, const Ref<IPlaylistVersionInfo>& iVersionInfo,
                             TDateTime iSlot) {
  // Accepts a message if it announces a change to this database, slot and subplaylist that the
  // caller does not have yet. The cheap checks come first, and the count is tested before elements
  // 0 and 2 are read.
  if (!iMessage || iMessage->GetMessageType() != QStringLiteral("NETWORKMSG") ||
      iMessage->GetDataCount() < 3 ||
      iMessage->GetData(0).toString() != QStringLiteral("DB_PLAYLIST_CHANGE"))
    return false;
  auto data =
      std::dynamic_pointer_cast<IPersistentStorage>(VariantToInterface(iMessage->GetData(2)));
  if (!data || data->GetType() != TPersistentType::ptObject) return false;
  Ref<IPersistentObject> object = data->AsObject();
  if (object->FindString(QStringLiteral("Database"), {}) != iConnection.GetDatabaseID())
    return false;
  // The fallback -1 for an unreadable slot is caught by the test for negative values below.
  const TDateTime slot = ISOToDateTime(object->FindString(QStringLiteral("Slot"), {}), -1);
  // TDateTime counts in days, so the tolerance of half a second is divided by the seconds of a
  // day. An exact comparison could fail, as a fraction of a day need not survive the way through
  // text unchanged.
  if (slot < 0 || std::abs(slot - iSlot) > 0.5 / kSecondsPerDay) return false;
  if (object->FindInteger(QStringLiteral("SubPlaylist"), -1) != iSubPlaylist) return false;
  // Without version information to compare, any change to the slot counts.
  if (!iVersionInfo) return true;
  Ref<IPersistentStorage> version = object->FindValue(QStringLiteral("VersionInfo"));
  const QString announced = version && version->GetType() == TPersistentType::ptObject
                                ? version->AsObject()->FindString(QStringLiteral("Version"), {})
                                : QString();
  // An announcement of the version the caller already holds is no change. One without a version
  // compares as an empty text and so counts as a change against any non-empty version.
  return announced != iVersionInfo->GetVersion();
}

// Two chains lead down from a year level: -1, 0, 1 for plain dates and -2, 2, 3, 4 for dates with
// a time. As a result, -1 means that there is no deeper level, although as an argument it is the
// year level of plain dates.
int DBDateGroupChildLevel(int level) {
  switch (level) {
    case -1: return 0;
    case 0: return 1;
    case -2: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return -1;
  }
}

// Moves the values that fit the level and prefix out of ioValues and returns one group per
// distinct caption, in order of first appearance. At level -1, "2024-03-05" and "2024-04-01" form
// one group with prefix "2024-" and caption "2024". Level 0 with that prefix then splits the same
// values into "2024-03" and "2024-04".
std::vector<TDBDateGroup> TakeDBDateGroups(int level, const QString& prefix, QStringList& ioValues) {
  // The prefix holds digits, "-" and "T" only; escaped all the same, as it comes from the data.
  const QString p = QRegularExpression::escape(prefix);
  QString pattern;
  // Capture 1 is the prefix to pass to the next level, including its separator, and capture 2 is
  // the caption. Level 4 differs: it repeats the given prefix and shows just the time. An unknown
  // level returns no groups and leaves ioValues unchanged.
  switch (level) {
    case -1: pattern = QStringLiteral("^((\\d\\d\\d\\d)-)\\d\\d-\\d\\d$"); break;
    case -2: pattern = QStringLiteral("^((\\d\\d\\d\\d)-)\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"); break;
    case 0: pattern = QStringLiteral("^((%1\\d\\d)-)\\d\\d$").arg(p); break;
    case 1: pattern = QStringLiteral("^((%1\\d\\d))$").arg(p); break;
    case 2: pattern = QStringLiteral("^((%1\\d\\d)-)\\d\\dT\\d\\d:\\d\\d:\\d\\d$").arg(p); break;
    case 3: pattern = QStringLiteral("^((%1\\d\\d)T)\\d\\d:\\d\\d:\\d\\d$").arg(p); break;
    case 4: pattern = QStringLiteral("^(%1)(\\d\\d:\\d\\d:\\d\\d)$").arg(p); break;
    default: return {};
  }
  // Ignoring case lets a lower case "t" between date and time match too.
  const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
  std::vector<TDBDateGroup> groups;
  QStringList rest;
  for (const QString& value : ioValues) {
    const QRegularExpressionMatch m = expression.match(value);
    if (!m.hasMatch()) {
      rest << value;
      continue;
    }
    const QString caption = m.captured(2);
    // A value whose group already exists is still taken out of the list; the group keeps the first
    // value that created it.
    if (std::none_of(groups.begin(), groups.end(),
                     [&](const TDBDateGroup& g) { return g.Caption == caption; }))
      groups.push_back({m.captured(1), caption, value});
  }
  // Assigned after the loop, because the loop is still walking through ioValues until then. What
  // did not match keeps its order.
  ioValues = rest;
  return groups;
}

}  // namespace velora
