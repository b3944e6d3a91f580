/*
 * Turns item start and stop reports into SQL statements that run on a worker. The start and stop
 * handlers choose the configured text and pass it to Run, which binds the placeholder values at
 * once and queues the connecting and executing. The queued job works on its own copies of the
 * statement, values and URL, so later changes to the settings do not reach it.
 */
#include "publishing/database_log_interface.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "framework/sql_access.h"
#include "framework/translate.h"
#include "model/logging_items.h"

namespace velora {

const TClassInfo& TDatabaseLogInterface::ClassInfo() {
  // Built once, on the first call, and then shared, so the returned reference stays valid for
  // later callers.
  static const TClassInfo info = TClassInfo::Make<TDatabaseLogInterface>(
      {ClassIDAttribute(QStringLiteral("Database")), ClassDescriptionAttribute(QStringLiteral("SQL Database"))});
  return info;
}

const TPersistentClass& TDatabaseLogInterface::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TDatabaseLogInterface>(&TBaseLogInterface::PersistentClass(), [](auto&) {});
  return cls;
}

QString TDatabaseLogInterface::GetCaption() { return Tr("SQL Database"); }

QString TDatabaseLogInterface::GetURL() { return GetLocked(fURL); }

void TDatabaseLogInterface::SetURL(const QString& iValue) { ChangeSetting(fURL, iValue); }

QString TDatabaseLogInterface::GetStartStatement() { return GetLocked(fStartStatement); }

void TDatabaseLogInterface::SetStartStatement(const QString& iValue) { ChangeSetting(fStartStatement, iValue); }

QString TDatabaseLogInterface::GetStopStatement() { return GetLocked(fStopStatement); }

void TDatabaseLogInterface::SetStopStatement(const QString& iValue) { ChangeSetting(fStopStatement, iValue); }

// The keys written here must match those DoSetConfig reads, or a saved setting is lost on loading.
Ref<IConfigValues> TDatabaseLogInterface::DoGetConfig() {
  Ref<IConfigValues> values = TBaseLogInterface::DoGetConfig();
  values->WriteString(QStringLiteral("URL"), fURL);
  values->WriteString(QStringLiteral("StartStatement"), fStartStatement);
  values->WriteString(QStringLiteral("StopStatement"), fStopStatement);
  return values;
}

// A missing key reads as an empty string, which for the two statements means that nothing is run.
// The values go through the setters so that ChangeSetting handles each of them.
void TDatabaseLogInterface::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseLogInterface::DoSetConfig(config);
  SetURL(config->ReadString(QStringLiteral("URL"), QString()));
  SetStartStatement(config->ReadString(QStringLiteral("StartStatement"), QString()));
  SetStopStatement(config->ReadString(QStringLiteral("StopStatement"), QString()));
}

// An empty statement switches start logging off. The duration is passed as 0 because the item has
// only just begun.
void TDatabaseLogInterface::DoStartLog(const Ref<IPlaylist>& iItems, uint8_t, const QString& iUniqueID) {
  if (!fStartStatement.isEmpty()) Run(fStartStatement, iItems, 0, iUniqueID);
}

void TDatabaseLogInterface::DoStopLog(const Ref<IPlaylist>& iItems, uint8_t, TTimeValue iDuration,
                                      const QString& iUniqueID) {
  if (!fStopStatement.isEmpty()) Run(fStopStatement, iItems, iDuration, iUniqueID);
}

TDatabaseLogInterface::TBoundStatement TDatabaseLogInterface::BindStatement(const QString& statement,
                                                                            const Ref<IPlaylist>& items,
                                                                            TTimeValue duration,
                                                                            const QString& uniqueID) {
  // The shared expander finds the placeholders and computes their values; each value is kept as a
  // parameter and only its marker goes into the statement text.
  TBoundStatement bound;
  // A null playlist is passed on as an empty item list, so the statement can still be expanded
  // without items.
  bound.sql = ExpandLogPlaceholders(statement, GetInstance(), items ? LoggingItemsOf(items) : std::vector<TLoggingItem>{},
                                    duration, FakeNow(), uniqueID, [&bound](const QString& value) {
                                      // The value is appended before the marker is named, so the
                                      // list size is already the 1-based number: the first value
                                      // gives ":p1", the second ":p2".
                                      bound.parameters << value;
                                      return QStringLiteral(":p%1").arg(bound.parameters.size());
                                    });
  return bound;
}

void TDatabaseLogInterface::Run(const QString& statement, const Ref<IPlaylist>& items, TTimeValue duration,
                                const QString& uniqueID) {
  TBoundStatement bound = BindStatement(statement, items, duration, uniqueID);
  const QString url = fURL;
  // The job keeps only a weak reference, so a statement waiting in the queue does not keep the
  // instance alive.
  std::weak_ptr<IInstanceData> weakInstance = GetInstance();
  RunOnWorker([bound = std::move(bound), url, weakInstance] {
    {
      // The instance is held for this line only, not through a connection that may stall: the
      // worker must not be the one that lets go of it last.
      const Ref<IInstanceData> instance = weakInstance.lock();
      // If the instance is already gone, the lock and the cast both give null and only the debug
      // line is skipped; the statement below still runs.
      auto* services = dynamic_cast<IInstanceServices*>(instance.get());
      if (services && services->GetOptions().Contains(goDebugMode)) {
        // The logger takes the connection text's secrets out of the line.
        if (Ref<ILogger> logger = services->GetLogger())
          logger->SystemLog(lcInfo, QStringLiteral("Database log: url=%1").arg(url));
      }
    }
    Ref<ISQLConnection> connection = CreateSQLConnection(url);
    Ref<ISQLPreparedStatement> prepared = connection->PrepareStatement(bound.sql);
    // The index counts from 0 but the markers from 1, so parameters[0] is bound to "p1". The name
    // is given here without the colon that stands in the SQL text.
    for (int i = 0; i < bound.parameters.size(); ++i)
      prepared->SetStringByName(QStringLiteral("p%1").arg(i + 1), bound.parameters[i]);
    prepared->ExecuteUpdatePrepared();
  });
}

}  // namespace velora
