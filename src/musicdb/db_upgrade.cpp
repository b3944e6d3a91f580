/*
 * Brings a music database's schema up to DBSchemaVersion one version at a time, and grants the
 * database roles their rights. Each version runs in its own transaction: data that the script
 * would reshape is read first, then the script runs, the version number is written, the converted
 * data is stored and the step is committed. Index scripts follow each commit, outside the
 * transaction. Two versions carry such data conversions, for hour templates and for artist groups;
 * their readers work on the old tables and so must run before the script.
 */
#include "musicdb/db_upgrade.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "application/text_format.h"
#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"

namespace velora {

namespace {

// Versions with their own data conversions around the script.
constexpr int kUpgradeTemplateVersion = 17;
constexpr int kUpgradeArtistGroupsVersion = 23;

Ref<ISQLResultSet> UpgradeQuery(const Ref<ISQLConnection>& connection, const QString& sql) {
  return connection->PrepareStatement(sql)->ExecuteQueryPrepared();
}

// The upgrade script of a target version: the one every dialect shares, else the dialect's own.
// Answers the resource name that was found; a missing dialect script raises its not-found error.
QString LoadUpgradeScript(int target, const QString& dialect, QString& text) {
  // For target 17 and dialect "pg" this tries "db_upgrade_17" and then "db_upgrade_17_pg". An
  // EMessage from the first load just leads on to the second, whose own error reaches the caller
  // and ends the step.
  const QString shared = QStringLiteral("db_upgrade_%1").arg(target);
  try {
    text = LoadDBScript(shared);
    return shared.toUpper();
  } catch (const EMessage&) {
  }
  const QString own = QStringLiteral("db_upgrade_%1_%2").arg(target).arg(dialect);
  text = LoadDBScript(own);
  return own.toUpper();
}

// The version-17 script keeps one value per item and attribute name where the old layout kept one
// per station; which values give way is worth a line in the log.
void LogMergedItemAttributes(const Ref<ISQLConnection>& connection) {
  // Counts the rows per item and name, so it has to run while the old rows are still there. An
  // item with three rows for one attribute gives a single log line with the count 3.
  auto result =
      UpgradeQuery(connection, QStringLiteral("SELECT item, name, COUNT(*) FROM item_attributes "
                                              "GROUP BY item, name HAVING COUNT(*) > 1"));
  while (result->Next())
    LogFrameworkError(
        QStringLiteral(
            "Upgrading to version 17: item %1 has %2 values of the attribute \"%3\"; the last "
            "one is kept")
            .arg(result->GetInt(1))
            .arg(result->GetInt(3))
            .arg(result->GetString(2)));
}

// Reads the list of IDs to its end before loading the templates, each of which runs several
// queries of its own on the same connection.
QList<Ref<IDBTemplate>> ReadAllPreV17HourTemplates(const Ref<ISQLConnection>& connection) {
  QList<int> ids;
  auto result = UpgradeQuery(connection, QStringLiteral("SELECT idx FROM templates"));
  while (result->Next()) ids << int(result->GetInt(1));
  QList<Ref<IDBTemplate>> templates;
  for (int id : ids) templates << ReadPreV17HourTemplate(connection, id);
  return templates;
}

// Belongs after the script, as the statement needs the xmldata column. Rows are found by idx, so
// the script has to keep those values; an idx that no longer exists would simply update no row.
void WriteUpgradedHourTemplates(const Ref<ISQLConnection>& connection,
                                const QList<Ref<IDBTemplate>>& templates) {
  auto update = connection->PrepareStatement(
      QStringLiteral("UPDATE templates SET xmldata=:xmldata WHERE idx=:idx"));
  for (const auto& t : templates) {
    update->SetMemoByName(QStringLiteral("xmldata"), t->GetXML(false));
    update->SetIntByName(QStringLiteral("idx"), t->GetID().toInt());
    update->ExecuteUpdatePrepared();
  }
}

// Deleting first leaves exactly one "ArtistGroups" row whether or not there was one before, with
// plain SQL that doesn't depend on a dialect's own form of upsert.
void WriteArtistGroups(const Ref<ISQLConnection>& connection, const QString& json) {
  auto remove = connection->PrepareStatement(QStringLiteral("DELETE FROM config WHERE name=:name"));
  remove->SetStringByName(QStringLiteral("name"), QStringLiteral("ArtistGroups"));
  remove->ExecuteUpdatePrepared();
  auto insert = connection->PrepareStatement(
      QStringLiteral("INSERT INTO config (name, value) VALUES (:name, :value)"));
  insert->SetStringByName(QStringLiteral("name"), QStringLiteral("ArtistGroups"));
  insert->SetMemoByName(QStringLiteral("value"), json);
  insert->ExecuteUpdatePrepared();
}

// A failing rollback is logged and not passed on, so the caller can still report the error that
// made the rollback necessary.
void RollbackUpgradeStep(const Ref<ISQLConnection>& connection, int target) {
  try {
    connection->RollbackTransaction();
  } catch (const Exception& e) {
    LogFrameworkError(QStringLiteral("Upgrading to version %1: the rollback failed: %2")
                          .arg(target)
                          .arg(e.Message()));
  }
}

}  // namespace

// Builds a template object from the three old tables: the head row, its entries and the attributes
// of each entry. An ID without a head row raises an error instead of giving an empty template.
Ref<IDBTemplate> ReadPreV17HourTemplate(const Ref<ISQLConnection>& iConnection, int iID) {
  auto head = iConnection->PrepareStatement(
      QStringLiteral("SELECT name, description FROM templates WHERE idx=:idx"));
  head->SetIntByName(QStringLiteral("idx"), iID);
  auto row = head->ExecuteQueryPrepared();
  if (!row->First()) throw EMessage(FillS(Tr("Invalid ID: %d"), {QString::number(iID)}));
  auto result = CreateObject<TDBTemplate>(nullptr);
  result->SetID(QString::number(iID));
  result->SetName(row->GetString(1));
  result->SetDescription(row->GetString(2));

  // The order by pos becomes the order of entries in the template. pos is also the key, together
  // with the template ID, by which an entry's attributes are found.
  auto entries = iConnection->PrepareStatement(QStringLiteral(
      "SELECT folder, itemtype, pos FROM templateitems WHERE template=:template ORDER BY pos"));
  entries->SetIntByName(QStringLiteral("template"), iID);
  // Prepared once and bound again for each entry in the loop.
  auto attributes = iConnection->PrepareStatement(
      QStringLiteral("SELECT name, value FROM templateitem_attributes WHERE template=:template AND "
                     "pos=:pos ORDER BY name"));
  auto entryRows = entries->ExecuteQueryPrepared();
  while (entryRows->Next()) {
    auto entry = CreateObject<TRandomDBTemplateItem>(nullptr);
    entry->SetFolder(entryRows->GetString(1));
    // A type key the enum doesn't know becomes pitUnknown, so one odd entry doesn't stop the
    // upgrade.
    entry->SetItemType(TEnum<TPlaylistItemType>::FromKey(entryRows->GetString(2), pitUnknown));
    attributes->SetIntByName(QStringLiteral("template"), iID);
    attributes->SetIntByName(QStringLiteral("pos"), entryRows->GetInt(3));
    auto attributeRows = attributes->ExecuteQueryPrepared();
    while (attributeRows->Next())
      entry->GetAttributes()->AddValue(attributeRows->GetString(1), attributeRows->GetString(2));
    result->Add(entry);
  }
  return result;
}

// Turns the rows into a JSON array of arrays, one inner array per group: rows (1, A), (1, B), (4,
// C) give [["A","B"],["C"]]. The group numbers themselves are dropped. Sorting by idx is
// essential, because a new group starts wherever the number changes.
QString ReadPreV23ArtistGroups(const Ref<ISQLConnection>& iConnection) {
  QJsonArray groups, group;
  // Marks that a row has been seen, so the first row never closes an empty group, whatever its
  // number is.
  bool any = false;
  int64_t groupID = 0;
  auto rows = UpgradeQuery(iConnection,
                           QStringLiteral("SELECT idx, artist FROM artistgroups ORDER BY idx"));
  while (rows->Next()) {
    const int64_t id = rows->GetInt(1);
    if (any && id != groupID) {
      groups.append(group);
      group = QJsonArray();
    }
    any = true;
    groupID = id;
    group.append(rows->GetString(2));
  }
  // The last group has no change of number after it and is closed here. An empty table skips this
  // and gives "[]".
  if (any) groups.append(group);
  return QString::fromUtf8(QJsonDocument(groups).toJson(QJsonDocument::Compact));
}

// Since each version is committed separately, an error leaves the earlier versions in place and a
// later call continues from the stored number. A database already at DBSchemaVersion or above
// skips the loop and gets the success report with no scripts listed.
TDBUpgrade UpgradeMusicDatabase(const Ref<ISQLConnection>& iConnection, const QString& iDialect,
                                const std::function<void(int)>& iShowVersion) {
  auto setVersion = iConnection->PrepareStatement(
      QStringLiteral("UPDATE config SET value=:value WHERE name=:name"));
  setVersion->SetStringByName(QStringLiteral("name"), QStringLiteral("schemaversion"));
  TDBUpgrade upgrade;
  upgrade.Version = ReadDBSchemaVersion(iConnection);
  TSQLScriptRun strict, indices;
  strict.SavepointDialect =
      iDialect;  // a fail-safe statement must not spoil the version's transaction
  // A failing index statement doesn't stop the upgrade, unlike an error in the version script.
  indices.IgnoreErrors = true;
  while (upgrade.Version < DBSchemaVersion) {
    const int target = upgrade.Version + 1;
    iConnection->BeginTransaction();
    try {
      QList<Ref<IDBTemplate>> templates;
      QString artistGroups;
      // Both conversions read here and write after the script, holding the data in memory in
      // between, because the script changes the layout they read from.
      if (target == kUpgradeTemplateVersion) {
        templates = ReadAllPreV17HourTemplates(iConnection);
        LogMergedItemAttributes(iConnection);
      }
      if (target == kUpgradeArtistGroupsVersion) artistGroups = ReadPreV23ArtistGroups(iConnection);
      QString script;
      const QString name = LoadUpgradeScript(target, iDialect, script);
      RunSQLScriptText(iConnection, script, strict);
      // Written only once the script has run through, so a failed script never leaves the new
      // number behind.
      setVersion->SetStringByName(QStringLiteral("value"), QString::number(target));
      setVersion->ExecuteUpdatePrepared();
      if (target == kUpgradeTemplateVersion) WriteUpgradedHourTemplates(iConnection, templates);
      if (target == kUpgradeArtistGroupsVersion) WriteArtistGroups(iConnection, artistGroups);
      iConnection->CommitTransaction();
      // Recorded after the commit, so the list names completed versions only.
      upgrade.Scripts << name;
    } catch (const Exception& e) {
      // Rolls back before reporting. If the step to 17 fails, the message names version 17 and
      // puts the original error after it.
      RollbackUpgradeStep(iConnection, target);
      throw EMessage(
          FillS(Tr("Error upgrading to version %d: %s"), {QString::number(target), e.Message()}));
    }
    ++upgrade.Commits;
    upgrade.Version = target;
    // Runs after the commit, so trouble with an index can't undo the version just reached.
    RunDBIndexScripts(iConnection, iDialect, indices);
    // The callback is optional; an empty function is skipped. It hears of a version only after its
    // commit.
    if (iShowVersion) iShowVersion(target);
  }
  upgrade.Report = Tr("Upgrade completed successfully.");
  return upgrade;
}

// Reads the dialect's permission script as a name=value list. Each role from ulReadOnly to ulAdmin
// has its objects under its own name plus "_ALL" or "_SELECT", separated by spaces; extra spaces
// are ignored and an empty value grants nothing.
QList<TDBRoleGrants> LoadDBRolePermissions(const QString& iDialect) {
  auto list = TStringsAdapter::Create();
  list->SetText(LoadDBScript(QStringLiteral("db_permissions_") + iDialect));
  QList<TDBRoleGrants> grants;
  for (int level = TEnum<TDBUserLevel>::ToOrd(ulReadOnly);
       level <= TEnum<TDBUserLevel>::ToOrd(ulAdmin); ++level) {
    TDBRoleGrants role;
    role.Role = QStringLiteral("velora_") +
                TEnum<TDBUserLevel>::ToKey(TEnum<TDBUserLevel>::FromOrd(level)).toLower();
    role.All = list->GetValue(role.Role + QStringLiteral("_ALL")).split(u' ', Qt::SkipEmptyParts);
    role.Select =
        list->GetValue(role.Role + QStringLiteral("_SELECT")).split(u' ', Qt::SkipEmptyParts);
    grants << role;
  }
  return grants;
}

// Runs one GRANT per object and role. The names are put into the text because SQL parameters can
// stand for values but not for identifiers. It opens no transaction itself, and the first failing
// grant ends the call with its exception.
QString GrantDBRolePermissions(const Ref<ISQLConnection>& iConnection, const QString& iDialect) {
  for (const TDBRoleGrants& role : LoadDBRolePermissions(iDialect)) {
    // Object and role names come from the program's own list, never from outside.
    for (const QString& object : role.All)
      iConnection
          ->PrepareStatement(FillS(QStringLiteral("GRANT ALL ON %s TO %s"), {object, role.Role}))
          ->ExecuteUpdatePrepared();
    for (const QString& object : role.Select)
      iConnection
          ->PrepareStatement(FillS(QStringLiteral("GRANT SELECT ON %s TO %s"), {object, role.Role}))
          ->ExecuteUpdatePrepared();
  }
  return Tr("Role permissions set successfully.");
}

}  // namespace velora
