/*
 * Serves other systems' SQL tables through one shared fConnection, which DoConnect opens from the
 * user's settings and DoDisconnect drops. The queries run as prepared statements on that
 * connection, so a connect has to come first. For the songlist table, DoCreatePlaylistItem turns
 * an ID into a playlist item; search and reverse lookup first query for IDs and then go through
 * it. The browse tree is filled one level per call, and its song nodes carry the same IDs as their
 * data.
 */
#include "exchange/sql_table_database.h"

#include <QRegularExpression>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/sql_access.h"
#include "framework/sql_statement_text.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

// --- the connection and the nodes of a query ---------------------------------------------------

const TClassInfo& TBaseSQLDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseSQLDatabase>({});
  return info;
}

// The scope ends with the return, so it covers only the check and the copying of the reference. A
// caller that runs SQL on the result must hold the update lock itself.
Ref<ISQLConnection> TBaseSQLDatabase::GetConnection() {
  TUpdateScope update(*this);
  CheckConnected();
  return fConnection;
}

// While fPing is false this reports true without contacting the server, even when fConnection is
// null. With fPing set, it takes both an open connection and an answered ping.
bool TBaseSQLDatabase::IsConnectionAlive() { return !fPing || (fConnection && fConnection->PingServer()); }

void TBaseSQLDatabase::DoDisconnect() { fConnection.reset(); }

// Runs the text as an update with no parameters bound, so rows of a SELECT would not come back.
// fConnection must be open.
void TBaseSQLDatabase::DoExecuteSQL(const QString& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

void TBaseSQLDatabase::AddNodesFromQuery(const Ref<IDatabaseTree>& iTree, uint32_t iParent, const QString& iSQL,
                                         const std::vector<QVariant>& iParameters, TDatabaseTreeNodeType iNodeType,
                                         const QString& iCaptionFormat, const std::vector<int>& iCaptionColumns,
                                         const QString& iDataFormat, const std::vector<int>& iDataColumns,
                                         int iDurationColumn, bool iExpectChildren) {
  const Ref<ISQLPreparedStatement> statement = fConnection->PrepareStatement(iSQL);
  // Parameters bind by position counted from 1, so iParameters[0] fills the first "?".
  for (size_t i = 0; i < iParameters.size(); ++i) statement->SetValue(int(i) + 1, iParameters[i]);
  const Ref<ISQLResultSet> rows = statement->ExecuteQueryPrepared();
  const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
  // Reads whichever row is current, so it may be called only after Next has returned true. The + 1
  // turns the caller's columns, counted from 0, into GetString's, counted from 1.
  const auto texts = [&](const std::vector<int>& iColumns) {
    QStringList values;
    for (const int column : iColumns) values << rows->GetString(column + 1);
    return values;
  };
  while (rows->Next()) {
    const QString caption = FillS(iCaptionFormat, texts(iCaptionColumns));
    // An empty column list gives empty data whatever the format says.
    const QString data = iDataColumns.empty() ? QString() : FillS(iDataFormat, texts(iDataColumns));
    // This column already counts from 1 and is passed on unshifted, unlike the caption and data
    // columns.
    const double duration = iDurationColumn >= 1 ? rows->GetFloat(iDurationColumn) : 0;
    iTree->AddNode(iParent, self, iNodeType, caption, iExpectChildren, duration, data, {}, 0, nullptr);
  }
}

// --- the connection from the user's settings -----------------------------------------------------

const TClassInfo& TBaseConfigurableSQLDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseConfigurableSQLDatabase, TBaseSQLDatabase>({});
  return info;
}

const TPersistentClass& TBaseConfigurableSQLDatabase::PersistentClass() {
  // Adds the settings to the base class's persistent fields. The quoted names are separate from
  // the member names, so a member can be renamed while its string stays the same.
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseConfigurableSQLDatabase>(
      &TBaseDatabase::PersistentClass(), [](TFieldTable<TBaseConfigurableSQLDatabase>& f) {
        using T = TBaseConfigurableSQLDatabase;
        f.String(QStringLiteral("Protocol"), &T::fProtocol);
        f.String(QStringLiteral("Host"), &T::fHost);
        f.String(QStringLiteral("Database"), &T::fDatabase);
        f.String(QStringLiteral("User"), &T::fUser);
        f.Password(QStringLiteral("Password"), &T::fPassword);
      });
  return cls;
}

// Code outside these accessors reads the settings through the getters too. DoConnect picks them up
// when it builds the connection text, so a connection reflects the values of that moment.
QString TBaseConfigurableSQLDatabase::GetProtocol() { return GetLocked(fProtocol); }
void TBaseConfigurableSQLDatabase::SetProtocol(const QString& iValue) { SetLocked(fProtocol, iValue); }
QString TBaseConfigurableSQLDatabase::GetHost() { return GetLocked(fHost); }
void TBaseConfigurableSQLDatabase::SetHost(const QString& iValue) { SetLocked(fHost, iValue); }
QString TBaseConfigurableSQLDatabase::GetDatabase() { return GetLocked(fDatabase); }
void TBaseConfigurableSQLDatabase::SetDatabase(const QString& iValue) { SetLocked(fDatabase, iValue); }
QString TBaseConfigurableSQLDatabase::GetUser() { return GetLocked(fUser); }
void TBaseConfigurableSQLDatabase::SetUser(const QString& iValue) { SetLocked(fUser, iValue); }
QString TBaseConfigurableSQLDatabase::GetPassword() { return GetLocked(fPassword); }
void TBaseConfigurableSQLDatabase::SetPassword(const QString& iValue) { SetLocked(fPassword, iValue); }

QString TBaseConfigurableSQLDatabase::GetDefaultCaption() {
  return FillS(QStringLiteral("%s (%s)"), {Translate(GetObjectClassDescription()), GetHost()});
}

// User, protocol and password are left out, so two entries of one class with the same host and
// database share an ID even when their logins differ.
QString TBaseConfigurableSQLDatabase::GetUniqueID() {
  return GetObjectClassID() + u':' + GetHost() + u':' + GetDatabase();
}

QString SQLTableConnectionText(const QString& iProtocol, const QString& iHost, const QString& iDatabase,
                               const QString& iUser, const QString& iPassword) {
  // Every value quoted, so that a password holding ";" or a quote cannot end its pair early and
  // name another database or server.
  static const QRegularExpression withPort(QStringLiteral("^(.*):(\\d+)$"));
  // "db1:3307" gives server "db1" and port 3307. "db1" or "db1:" does not match, so the whole text
  // becomes the server and no port is written.
  const QRegularExpressionMatch m = withPort.match(iHost);
  QString text = QStringLiteral("DriverID=") + QuoteConnectionValue(iProtocol) + QStringLiteral(";Server=") +
                 QuoteConnectionValue(m.hasMatch() ? m.captured(1) : iHost) + u';';
  // The pattern admits only digits here, so the port needs no quoting.
  if (m.hasMatch()) text += QStringLiteral("Port=") + m.captured(2) + u';';
  return text + QStringLiteral("Database=") + QuoteConnectionValue(iDatabase) + QStringLiteral(";User_name=") +
         QuoteConnectionValue(iUser) + QStringLiteral(";Password=") + QuoteConnectionValue(iPassword);
}

void TBaseConfigurableSQLDatabase::DoConnect() {
  fConnection = CreateSQLConnection(
      SQLTableConnectionText(GetProtocol(), GetHost(), GetDatabase(), GetUser(), GetPassword()));
}

// --- SAM Broadcaster 4 -----------------------------------------------------------------------------

namespace {

// The first "key=digits" of the cue text, in seconds.
bool CueSetting(const QString& iText, const QRegularExpression& iPattern, double& oSeconds) {
  const QRegularExpressionMatch m = iPattern.match(iText);
  if (!m.hasMatch()) return false;
  // A run of digits too long for 64 bits counts as no setting. oSeconds is written only on
  // success.
  bool ok = false;
  const qlonglong value = m.captured(1).toLongLong(&ok);
  if (!ok) return false;
  oSeconds = double(value) / 1000.0;
  return true;
}

}  // namespace

// Shut down here, while the object is still a TSAM4Database: virtual calls made from a base
// destructor would no longer reach this class's overrides.
TSAM4Database::~TSAM4Database() { ShutDownDatabase(); }

const TClassInfo& TSAM4Database::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSAM4Database, TBaseConfigurableSQLDatabase>(
      {ClassIDAttribute(QStringLiteral("SAM4")), ClassDescriptionAttribute(QStringLiteral("SAM Broadcaster v4"))});
  return info;
}

TDatabaseCapabilities TSAM4Database::GetCapabilities() {
  TDatabaseCapabilities capabilities = TBaseConfigurableSQLDatabase::GetCapabilities();
  // Goes with the DoReverseLookup override below; keep the two together.
  capabilities.Include(TDatabaseCapability::dcReverseLookup);
  return capabilities;
}

Ref<IPlaylistItem> TSAM4Database::DoCreatePlaylistItem(const QString& iID) {
  int64_t id = 0;
  // Text that is no number fails here, before any SQL runs.
  if (!TryStrToInt64(iID, id)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(iID));
  const Ref<ISQLPreparedStatement> statement = fConnection->PrepareStatement(
      QStringLiteral("SELECT artist, title, filename, duration, info, xfade FROM songlist WHERE ID=:ID"));
  statement->SetIntByName(QStringLiteral("ID"), id);
  const Ref<ISQLResultSet> row = statement->ExecuteQueryPrepared();
  // An unknown ID throws, whereas DoReverseLookup answers an unknown file name with null.
  if (!row->First()) throw EMessage(FillS(Tr("Invalid id: %s"), {iID}));
  // The item is created from the stored file name first, so that the table's artist, title,
  // duration and comment are set last and win.
  const Ref<IPlaylistItem> item = FactoryOf(GetInstance()).CreatePlaylistItemFromFile(row->GetString(3), {}, nullptr);
  item->SetArtist(row->GetString(1));
  item->SetTitle(row->GetString(2));
  // The table holds milliseconds: 215400 becomes 215.4 seconds. Converting to double before
  // dividing keeps the fraction.
  item->SetDuration(double(row->GetInt(4)) / 1000);
  item->SetComment(row->GetString(5));
  const QString cues = row->GetString(6);
  // A cue text with c=500, i=1200 and f=210000 gives a cue-in at 0.5, a ramp at 1.2 and a fade-out
  // at 210 seconds.
  static const QRegularExpression cueIn(QStringLiteral("c=(\\d+)")), ramp(QStringLiteral("i=(\\d+)")),
      fadeOut(QStringLiteral("f=(\\d+)"));
  const std::pair<const QRegularExpression*, TCuePositionType> settings[] = {
      {&cueIn, ptCueIn}, {&ramp, ptRamp1}, {&fadeOut, ptFadeOut}};
  for (const auto& [pattern, type] : settings) {
    double seconds = 0;
    // A missing setting leaves that cue position as the item had it, and items that cannot be cued
    // are left alone.
    if (CueSetting(cues, *pattern, seconds) && item->IsCueable()) item->SetCuePosition(type, seconds);
  }
  return item;
}

// The requested search fields are ignored: artist and title are both searched.
Ref<IDatabaseSearchHandler> TSAM4Database::DoSearchItems(const QString& iText, TDatabaseSearchFields,
                                                         const Ref<IPlaylist>& iResult) {
  const Ref<ISQLPreparedStatement> statement = fConnection->PrepareStatement(
      QStringLiteral("SELECT ID FROM songlist WHERE artist LIKE :term OR title LIKE :term ORDER BY title, artist"));
  // One named value fills both LIKE places. The surrounding % finds the term anywhere in the text;
  // an empty term matches every row that has an artist or a title.
  statement->SetStringByName(QStringLiteral("term"), u'%' + iText + u'%');
  // Each hit runs a further query in DoCreatePlaylistItem while these rows are still being read,
  // and an exception there ends the search with the earlier hits already added.
  const Ref<ISQLResultSet> rows = statement->ExecuteQueryPrepared();
  while (rows->Next()) iResult->Add(DoCreatePlaylistItem(rows->GetString(1)));
  // The search is complete by now: the handler is returned after the last hit went into iResult.
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

void TSAM4Database::DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                       const TDatabaseNodeData& iData) {
  const QString one = QStringLiteral("%s");
  switch (iData.NodeType) {
    case dbtree::ntRoot:
      iTree->AddNode(iParent, std::dynamic_pointer_cast<IDatabase>(shared_from_this()), kSAM4Artists, Tr("Artists"),
                     true, 0, {}, {}, 0, nullptr);
      break;
    case kSAM4Artists:
      // The caption is the bare artist name because the next level uses it as its search key;
      // decorating it would break that query.
      AddNodesFromQuery(iTree, iParent, QStringLiteral("SELECT DISTINCT artist FROM songlist ORDER BY artist"), {},
                        kSAM4Artist, one, {0}, {}, {}, 0, true);
      break;
    case kSAM4Artist:
      // Caption column 1 is the title and data column 0 the ID, both counted from 0, while
      // duration column 3 counts from 1 and is already in seconds.
      AddNodesFromQuery(iTree, iParent,
                        QStringLiteral("SELECT ID, title, duration/1000 FROM songlist WHERE artist=? ORDER BY title"),
                        {QVariant(iData.Caption)}, dbtree::ntItem, one, {1}, one, {0}, 3, false);
      break;
    // Other node kinds, songs included, get no children.
    default:
      break;
  }
}

Ref<IPlaylistItem> TSAM4Database::DoReverseLookup(const QString& iFilename) {
  const Ref<ISQLPreparedStatement> statement =
      fConnection->PrepareStatement(QStringLiteral("SELECT ID FROM songlist WHERE filename=:filename"));
  statement->SetStringByName(QStringLiteral("filename"), iFilename);
  const Ref<ISQLResultSet> rows = statement->ExecuteQueryPrepared();
  // The name must equal the stored one under the server's comparison. If several rows share it,
  // the first one returned is used, and the query sets no order.
  if (!rows->First()) return nullptr;
  return DoCreatePlaylistItem(rows->GetString(1));
}

}  // namespace velora
