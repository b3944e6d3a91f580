/*
 * Reads song data exported by other broadcast systems and copies it onto playlist items found
 * through their filenames. An importer's ImportFile first sets up the state of the run (switches,
 * line or record counter, and where needed the storage and delimiter) and then works through
 * lines, rows or XML elements. The step for one song keeps a fixed order: LookUp fetches the item
 * and clones it, the setters change the item, and AddWhenChanged compares it with the clone to
 * decide whether it goes to iModified. The SAM4 and Carmen variants share this step and supply
 * only tables of column positions or names. Since the run's state lives in members, one importer
 * object can serve only one import at a time.
 */
#include "exchange/library_imports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

#include "application/db_errors.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "exchange/base_playlist_storage.h"
#include "exchange/line_based_importer.h"
#include "framework/conversions.h"
#include "framework/progress_indicator.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// The delimiter is exempt so that a tab or space used as delimiter is not skipped as padding,
// which would merge fields. Code 0 does not count as blank.
bool IsBlank(QChar c, QChar iDelimiter) {
  return c != iDelimiter && c.unicode() >= 1 && c.unicode() <= 32;
}

// Gives null when the instance does not offer IInstanceServices; ReadSwitch takes that as
// "everything on".
Ref<IConfiguration> LibraryImportConfig(const Ref<IInstanceData>& iInstance) {
  auto services = Supports<IInstanceServices>(iInstance);
  return services ? services->GetConfig() : nullptr;
}

// A switch is on unless the configuration turns it off: a missing configuration and a missing key
// both give true.
bool ReadSwitch(const Ref<IConfiguration>& iConfig, const QString& iSection, const char* iKey) {
  return !iConfig || iConfig->ReadOnOff(ccMain, iSection, QString::fromLatin1(iKey), true);
}

// The item an existing file of the database plays, with the copy it is compared against.
struct TFoundItem {
  // Item is the object the setters change; Original keeps its state from before the import. Both
  // are null when nothing was found.
  Ref<IPlaylistItem> Item;
  Ref<ISerializable> Original;
  explicit operator bool() const { return Item != nullptr; }
};

// An empty filename counts as not found and never reaches the database. The clone has to be taken
// here, before a caller changes the item, or AddWhenChanged would have nothing to compare with.
TFoundItem LookUp(const Ref<IDBConnection>& iDatabase, const QString& iFilename) {
  TFoundItem found;
  if (iFilename.isEmpty()) return found;
  found.Item = iDatabase->ReverseLookup(iFilename);
  if (found.Item) found.Original = found.Item->Clone();
  return found;
}

// Call it after the last setter and only with a found item, as Item is used without a null check.
// An item whose imported values equal the ones it had stays off the list.
void AddWhenChanged(const TFoundItem& iFound, const Ref<IPlaylist>& iModified) {
  if (!iFound.Item->Equals(iFound.Original)) iModified->Add(iFound.Item);
}

// Items that cannot carry cue positions are passed over silently, so callers need not test for it.
void SetCue(const Ref<IPlaylistItem>& iItem, TCuePositionType iType, double iSeconds) {
  if (iItem->IsCueable()) iItem->SetCuePosition(iType, iSeconds);
}

}  // namespace

// Walks the line once, with p at the start of a field whenever the outer loop begins. With a comma
// as delimiter, the line a, "b c" d, gives four fields: a, then b c, then d (text after a closing
// quote, with no delimiter needed between), and an empty one for the final comma.
QStringList SplitLooseFields(const QString& iLine, QChar iDelimiter) {
  QStringList fields;
  const qsizetype n = iLine.size();
  qsizetype p = 0;
  while (p < n && IsBlank(iLine[p], iDelimiter)) ++p;
  while (p < n) {
    QString field;
    if (iLine[p] == u'"') {
      // The loop relies on this call moving p past the field; p would otherwise stay on the quote
      // and the loop would not end.
      field = ReadQuotedField(iLine, p);
    } else {
      const qsizetype begin = p;
      while (p < n && iLine[p] != iDelimiter) ++p;
      // Trims from the right but never past begin, so a field of nothing but blanks becomes empty.
      // Blanks between words are kept.
      qsizetype end = p;
      while (end > begin && IsBlank(iLine[end - 1], iDelimiter)) --end;
      field = iLine.mid(begin, end - begin);
    }
    fields << field;
    while (p < n && IsBlank(iLine[p], iDelimiter)) ++p;
    if (p < n && iLine[p] == iDelimiter) {
      // Exactly one delimiter is consumed per field. In "a,,b" the second comma therefore meets
      // the loop again as an unquoted field of length 0.
      ++p;
      while (p < n && IsBlank(iLine[p], iDelimiter)) ++p;
      // The delimiter ended the line: its empty last field.
      if (p == n) fields << QString();
    }
  }
  return fields;
}

// The alias is removed before the value is set. Where the translation equals the English name
// apart from case, there is no separate alias, and the existing entry is simply set anew.
void SetEnglishAttribute(const Ref<IStrings>& iAttributes, const char* iName, const QString& iValue) {
  const QString name = QString::fromLatin1(iName);
  const QString translated = Tr(iName);
  if (translated.compare(name, Qt::CaseInsensitive) != 0) {
    const int index = iAttributes->IndexOfName(translated);
    if (index >= 0) iAttributes->Delete(index);
  }
  iAttributes->SetValue(name, iValue);
}

// --- SAM4 song lists -------------------------------------------------------------------------

const TClassInfo& TBaseSAM4DBImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseSAM4DBImporter, TLineBasedDBImporter>({});
  return info;
}

const TClassInfo& TSAM4DBImporter::ClassInfo() {
  // The address passed is that of the base's function-local static. Calling the base's ClassInfo
  // builds it first if necessary, and it outlives this call, so the pointer may be kept.
  static const TClassInfo info = DBFilterInfo(typeid(TSAM4DBImporter), &TBaseSAM4DBImporter::ClassInfo(),
                                              "SAM4", "SAM4 CSV", {"csv"});
  return info;
}

const TBaseSAM4DBImporter::TLayout& TSAM4DBImporter::Layout() const {
  // Values follow the member order of TLayout: filename in column 1, artist 14, title 15, comment
  // 29, no song type, cue text 36, album 16, ISRC 21, year 25, genre 26, no picture. Each index
  // must stay below the column count of 45, since ImportLine checks nothing but that count.
  static const TLayout layout{45, "ID", false, 1, 14, 15, 29, -1, 36, 16, 21, 25, 26, -1};
  return layout;
}

const TClassInfo& TSAM4NewDBImporter::ClassInfo() {
  static const TClassInfo info = DBFilterInfo(typeid(TSAM4NewDBImporter), &TBaseSAM4DBImporter::ClassInfo(), "SAM4New",
                                              "SAM4 CSV New", {"csv"});
  return info;
}

const TBaseSAM4DBImporter::TLayout& TSAM4NewDBImporter::Layout() const {
  // Same member order as the other layout: filename 6, artist 1, title 2, comment 34, song type 9,
  // cue text 41, album 21, ISRC 26, year 30, genre 31, picture 36. Here the song type and the
  // picture exist, so the guards for -1 in ImportLine let them through.
  static const TLayout layout{50, "songID", true, 6, 1, 2, 34, 9, 41, 21, 26, 30, 31, 36};
  return layout;
}

// The switches are read once per import and kept in members, because ImportLine has no
// configuration at hand. They and the line counter must be set before the base class starts on the
// lines.
void TBaseSAM4DBImporter::ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                     const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                     const Ref<IProgressIndicator>& iProgressIndicator) {
  const Ref<IConfiguration> config = LibraryImportConfig(GetInstance());
  const QString section = QStringLiteral("SAM4Import");
  fArtist = ReadSwitch(config, section, "ImportArtist");
  fTitle = ReadSwitch(config, section, "ImportTitle");
  fComment = ReadSwitch(config, section, "ImportComment");
  fCueIn = ReadSwitch(config, section, "ImportCueIn");
  fRamp = ReadSwitch(config, section, "ImportRamp");
  fFadeOut = ReadSwitch(config, section, "ImportFadeOut");
  fAttributes = ReadSwitch(config, section, "ImportAttributes");
  fSongType = ReadSwitch(config, section, "ImportSongtype");
  fLineNumber = 0;
  TLineBasedDBImporter::ImportFile(iDatabase, iFilename, iModified, iNew, iProgressIndicator);
}

// iKey must be one of the letters in keys, because its position there selects the pattern; the two
// lists have to stay in the same order. The search is not anchored, so the first place where the
// letter is followed by = and digits wins. From "c=250 f=180000" the key c gives 0.25 and f gives
// 180 seconds. On false, oSeconds is left as it was.
bool TBaseSAM4DBImporter::CueSetting(const QString& iCueText, QChar iKey, double& oSeconds) {
  // Compiled once: the list may hold tens of thousands of lines.
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral("c=(\\d+)")), QRegularExpression(QStringLiteral("i=(\\d+)")),
      QRegularExpression(QStringLiteral("f=(\\d+)")), QRegularExpression(QStringLiteral("x=(\\d+)"))};
  static const QString keys = QStringLiteral("cifx");
  const QRegularExpressionMatch m = patterns[keys.indexOf(iKey)].match(iCueText);
  if (!m.hasMatch()) return false;
  bool ok = false;
  // The pattern admits digits only, so ok turns false just for numbers too large for 64 bits; the
  // next test lowers the limit to 2147483647 ms.
  const qlonglong value = m.captured(1).toLongLong(&ok);
  // One oversized number in a song list of thousands must not cost the whole import.
  if (!ok || value > std::numeric_limits<int32_t>::max()) {
    fWarnings->Add(FillS(Tr("Line %d: the cue setting \"%s\" is out of range and was ignored."),
                         {QString::number(fLineNumber), m.captured(0)}));
    return false;
  }
  oSeconds = double(value) / 1000.0;
  return true;
}

void TBaseSAM4DBImporter::ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                                     const Ref<IPlaylist>& iModified, const Ref<IPlaylist>&,
                                     QString& ioTitle) {
  // Counted before any early return, so that the number in a warning also includes header lines
  // and lines that are passed over.
  ++fLineNumber;
  const TLayout& layout = Layout();
  const QStringList fields = SplitLooseFields(iLine, u',');
  // The count must match exactly. This test is what makes the fixed indices below valid, including
  // fields[0], so it has to come first.
  if (fields.size() != layout.Columns) {
    ioTitle = Tr("[wrong column count]");
    return;
  }
  // The header is recognised by its first field, compared with regard to case, wherever in the
  // file it stands.
  if (fields[0] == QLatin1String(layout.HeaderID)) {
    if (layout.ShowsSkippedHeader) ioTitle = Tr("(skipped)");
    return;
  }
  const TFoundItem found = LookUp(iDatabase, fields[layout.Filename]);
  // A song the database does not know is left out; this import adds no items.
  if (!found) return;
  const Ref<IPlaylistItem>& item = found.Item;
  if (fArtist) item->SetArtist(fields[layout.Artist]);
  if (fTitle) item->SetTitle(fields[layout.Title]);
  if (fComment) item->SetComment(fields[layout.Comment]);
  const Ref<IStrings> attributes = item->GetAttributes();
  // The test for -1 has to come before the access, as the layout without this column would
  // otherwise index the list with -1.
  if (layout.SongType >= 0 && fSongType)
    attributes->SetValue(QStringLiteral("SAM4 Songtype"), fields[layout.SongType]);
  const QString& cueText = fields[layout.CueText];
  // Shared by the four calls below. Each SetCue runs only after its own CueSetting returned true
  // and wrote a fresh value, so no position inherits the one before it.
  double seconds = 0;
  if (fCueIn && CueSetting(cueText, u'c', seconds)) SetCue(item, ptCueIn, seconds);
  if (fRamp && CueSetting(cueText, u'i', seconds)) SetCue(item, ptRamp1, seconds);
  if (fFadeOut && CueSetting(cueText, u'f', seconds)) SetCue(item, ptFadeOut, seconds);
  // The start of the next item has no switch of its own: it follows the one for the fade-out.
  if (fFadeOut && CueSetting(cueText, u'x', seconds)) SetCue(item, ptStartNext, seconds);
  if (fAttributes) {
    SetEnglishAttribute(attributes, "Album", fields[layout.Album]);
    SetEnglishAttribute(attributes, "ISRC", fields[layout.ISRC]);
    SetEnglishAttribute(attributes, "Year", fields[layout.Year]);
    SetEnglishAttribute(attributes, "Genre", fields[layout.Genre]);
    if (layout.Picture >= 0) SetEnglishAttribute(attributes, "Picture", fields[layout.Picture]);
  }
  AddWhenChanged(found, iModified);
  ioTitle = fields[1];
}

// --- Access tables ---------------------------------------------------------------------------

QString TMDBRecord::Value(const QString& iColumn) const {
  // The keys were case-folded when ImportFile built the map, so the name asked for must be folded
  // the same way.
  const auto it = fColumns.constFind(iColumn.toCaseFolded());
  if (it == fColumns.constEnd())
    throw EMessage(FillS(Tr("The table \"%s\" has no column \"%s\"."), {fTable, iColumn}));
  // A row shorter than the column list reads as empty text in the columns it lacks.
  return it.value() < fValues.size() ? fValues[it.value()] : QString();
}

// Chooses the ODBC driver by the file's first bytes and not by its extension, then loads the whole
// table into memory. The connection is local to this call, and the result holds plain text only.
TMDBTable ReadMDBTableThroughODBC(const QString& iFilename, const QString& iTable) {
  QFile file(iFilename);
  if (!file.open(QIODevice::ReadOnly))
    throw EMessage(FillS(Tr("Cannot open %s: %s"), {iFilename, file.errorString()}));
  // The length of 16 is given explicitly because the signature ends in a zero byte, which a plain
  // C string would lose. A file shorter than that does not match and goes to the Access driver.
  const bool sqlite = file.read(16) == QByteArray("SQLite format 3\0", 16);
  file.close();
  QString connection;
  if (sqlite) {
    // A double quote inside the quoted value is written twice, so a file named a"b.db is passed as
    // "a""b.db" and the value does not end early.
    connection = QStringLiteral("DriverID=ODBC;ODBCDriver=SQLite3;Database=\"") +
                 QString(iFilename).replace(u'"', QStringLiteral("\"\"")) + u'"';
  } else {
    // The MDB Tools driver takes the file only as DBQ among the further attributes, which are
    // passed as they stand: a name that could end the attribute early is refused.
    for (const QChar c : {QChar(u';'), QChar(u'{'), QChar(u'}'), QChar(u'"')})
      if (iFilename.contains(c))
        throw EMessage(FillS(Tr("The Access file name must not contain \"%s\": %s"),
                             {QString(c), iFilename}));
    connection = QStringLiteral("DriverID=ODBC;ODBCDriver=MDBTools;ODBCAdvanced=\"DBQ=") +
                 iFilename + u'"';
  }
  Ref<ISQLConnection> db;
  try {
    // Only a failure to connect is turned into EMessage here. An error from the query further
    // down, such as an unknown table, reaches the caller as the driver layer raised it.
    db = CreateSQLConnection(connection);
  } catch (const ESQLError& e) {
    // The driver's own text says little more than that it could not connect.
    throw EMessage(FillS(Tr("Cannot open %s as an Access database: %s"), {iFilename, e.Message()}));
  }
  // The table names are the filters' own constants.
  const Ref<ISQLResultSet> rows =
      db->PrepareStatement(QStringLiteral("SELECT * FROM ") + iTable)->ExecuteQueryPrepared();
  TMDBTable table;
  // Result columns are numbered from 1 while the list counts from 0: column i of the result ends
  // up at Columns[i - 1], and the values of a row keep that order.
  for (int i = 1, n = rows->GetColumnCount(); i <= n; ++i) table.Columns << rows->GetColumnName(i);
  while (rows->Next()) {
    QStringList values;
    for (int i = 1; i <= table.Columns.size(); ++i)
      values << (rows->IsNull(i) ? QString() : rows->GetString(i));
    table.Rows << values;
  }
  return table;
}

const TClassInfo& TBaseMDBDBImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseMDBDBImporter, TBaseDBImporter>({});
  return info;
}

// Reads the complete table first, which gives the number of steps for the progress display, and
// then hands the rows to ImportRecord one by one. An exception from a record ends the import at
// that record.
void TBaseMDBDBImporter::ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                    const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                    const Ref<IProgressIndicator>& iProgressIndicator) {
  const QString tableName = GetTableName();
  const TMDBTable table = fReader(iFilename, tableName);
  QHash<QString, int> columns;
  // Maps each case-folded column name to its position. If two names differ only in case, the later
  // column replaces the earlier one.
  for (int i = 0; i < table.Columns.size(); ++i) columns.insert(table.Columns[i].toCaseFolded(), i);
  TImportProgress progress(iProgressIndicator, table.Rows.size());
  // Has to be a named object: it lives until the function ends and so spans every ImportRecord
  // call, also when one throws. An unnamed temporary would be gone before the loop.
  const TResultListsUpdate update(iModified, iNew);
  fRecordNumber = 0;
  for (const QStringList& row : table.Rows) {
    // Raised before the call, so records count from 1 in the error messages that use
    // RecordNumber().
    ++fRecordNumber;
    QString title;
    // The record holds references to the table name, the column map and the row. All three outlive
    // the call, but an implementation must not keep the record beyond it.
    ImportRecord(iDatabase, TMDBRecord(tableName, columns, row), iModified, iNew, title);
    // With no title, as for a song that was not found, the display keeps the previous one; the
    // step below is counted all the same.
    if (!title.isEmpty()) progress->SetCurrentItem(title);
    progress->StepIt();
  }
}

const TClassInfo& TBaseCarmenDBImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseCarmenDBImporter, TBaseMDBDBImporter>({});
  return info;
}

bool TBaseCarmenDBImporter::Milliseconds(const TMDBRecord& iRecord, const char* iColumn,
                                         double& oSeconds) const {
  const QString text = iRecord.Value(QString::fromLatin1(iColumn)).trimmed();
  if (text.isEmpty()) return false;
  bool ok = false;
  // The C locale fixes the point as decimal separator, so the result does not depend on the user's
  // language. "2500" gives 2.5 seconds.
  const double value = QLocale::c().toDouble(text, &ok);
  if (!ok)
    throw EMessage(FillS(Tr("Record %d, column \"%s\": \"%s\" is not a number."),
                         {QString::number(RecordNumber()), QString::fromLatin1(iColumn), text}));
  oSeconds = value / 1000.0;
  return true;
}

// Finds the item through the column "path" and overwrites artist and title without asking any
// switch. A column named in Columns() but absent from the table raises an error through Value, and
// does so only once a row has matched an item.
void TBaseCarmenDBImporter::ImportRecord(const Ref<IDBConnection>& iDatabase,
                                         const TMDBRecord& iRecord, const Ref<IPlaylist>& iModified,
                                         const Ref<IPlaylist>&, QString& ioTitle) {
  const TColumns& columns = Columns();
  const TFoundItem found = LookUp(iDatabase, iRecord.Value(QStringLiteral("path")));
  if (!found) return;
  const Ref<IPlaylistItem>& item = found.Item;
  const double duration = item->GetDuration();
  item->SetArtist(iRecord.Value(QString::fromLatin1(columns.Artist)));
  item->SetTitle(iRecord.Value(QString::fromLatin1(columns.Title)));
  // The songs' table takes only values above 0; in the jingles' table a 0 counts (a jingle with
  // "Mix" 0 fades at its very end). An empty value is skipped in both.
  const auto counts = [&](const char* iColumn, double& oSeconds) {
    // The order matters: a null column name must stop the test before it is read, and oSeconds may
    // be compared only after Milliseconds has written it.
    return iColumn && Milliseconds(iRecord, iColumn, oSeconds) && (columns.ZeroCounts || oSeconds > 0);
  };
  double seconds = 0;
  if (counts(columns.Ramp, seconds)) SetCue(item, ptRamp1, seconds);
  if (counts(columns.CueIn, seconds)) SetCue(item, ptCueIn, seconds);
  // Turns the distance from the end into a position from the start: with a duration of 200 s, a
  // value of 5000 ms gives 195 s.
  if (counts(columns.Outro, seconds)) SetCue(item, ptOutro, duration - seconds);
  if (counts(columns.FadeOut, seconds)) SetCue(item, ptFadeOut, duration - seconds);
  item->SetExternalID(iRecord.Value(QString::fromLatin1(columns.ExternalID)));
  const Ref<IStrings> attributes = item->GetAttributes();
  for (const TColumns::TAttribute& attribute : columns.Attributes) {
    const QString value = iRecord.Value(QString::fromLatin1(attribute.Column));
    // Only names the program translates can have an alias to clear; others are stored directly.
    if (attribute.Translated)
      SetEnglishAttribute(attributes, attribute.Name, value);
    else
      attributes->SetValue(QString::fromLatin1(attribute.Name), value);
  }
  AddWhenChanged(found, iModified);
  // Taken after the setters, so the summary is that of the item with its imported values.
  ioTitle = item->GetSummary();
}

const TClassInfo& TCarmenDigitalDBImporter::ClassInfo() {
  static const TClassInfo info = DBFilterInfo(typeid(TCarmenDigitalDBImporter),
                                              &TBaseCarmenDBImporter::ClassInfo(), "CarmenDigital",
                                              "Carmen digital.mdb", {"mdb"});
  return info;
}

const TBaseCarmenDBImporter::TColumns& TCarmenDigitalDBImporter::Columns() const {
  // In the member order of TColumns: artist, title, ramp, cue-in, outro, fade-out, external ID,
  // then ZeroCounts. The names are those of the table and must keep their spelling, as Value
  // raises an error for a name it cannot find.
  static const TColumns columns{"Artiest", "Titel", "Intro", "StartPos", "Outtro", "OuttroMix", "TrackID",
                                false,
                                {{"Componist", "Composer", true},
                                 {"Jaartal", "Year", true},
                                 {"Taal", "Language", true},
                                 {"Tempo", "Tempo", true},
                                 {"Genre", "Genre", true}}};
  return columns;
}

const TClassInfo& TCarmenJinglesDBImporter::ClassInfo() {
  static const TClassInfo info = DBFilterInfo(typeid(TCarmenJinglesDBImporter),
                                              &TBaseCarmenDBImporter::ClassInfo(), "CarmenJingles",
                                              "Carmen jingles.mdb", {"mdb"});
  return info;
}

const TBaseCarmenDBImporter::TColumns& TCarmenJinglesDBImporter::Columns() const {
  // "Titel" fills the artist here and "Omschrijving" the title, unlike in the songs' table. The
  // null stands for the cue-in, which this table lacks. With ZeroCounts true, "Mix" 0 on a jingle
  // of 12 s puts the fade-out at 12 s.
  static const TColumns columns{"Titel", "Omschrijving", "Intro", nullptr, "Outtro", "Mix", "IDtext", true,
                                {{"Tempo", "Tempo", true}, {"Categorie", "Carmen Jingle Category", false}}};
  return columns;
}

// --- GSelector ---------------------------------------------------------------------------------

namespace {

const QString kSongNamespace = QStringLiteral("SongSchemaGS");
const QString kContentNamespace = QStringLiteral("PEContentSchemaGS");

// An element with the namespace declarations in force at it.
struct TScopedElement {
  // The namespace map is kept beside the node because the URI is worked out here from the prefix.
  // For gs:Song under a declaration xmlns:gs="SongSchemaGS", LocalName gives Song and NamespaceURI
  // gives SongSchemaGS.
  Ref<ISXMLNode> Node;
  QHash<QString, QString> Namespaces;  // prefix ("" for the default) -> URI

  QString LocalName() const {
    const QString name = Node->GetNodeName();
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.mid(colon + 1);
  }
  QString NamespaceURI() const {
    const QString name = Node->GetNodeName();
    const qsizetype colon = name.indexOf(u':');
    // A name without a prefix looks up the default namespace; a prefix that was never declared
    // yields an empty URI.
    return Namespaces.value(colon < 0 ? QString() : name.left(colon));
  }
  bool Is(const QString& iNamespace, const char* iLocalName) const {
    return LocalName() == QLatin1String(iLocalName) && NamespaceURI() == iNamespace;
  }
};

// The map comes by value on purpose: declarations of this element replace inherited ones in its
// own copy and do not leak to the parent or to siblings.
TScopedElement Scoped(const Ref<ISXMLNode>& iNode, QHash<QString, QString> iNamespaces) {
  QStringList attributes;
  iNode->GetAttributes(attributes);
  for (const QString& attribute : attributes) {
    // Each entry has the form name=value. Only the first equals sign separates the two, as a URI
    // may contain more of them.
    const qsizetype equals = attribute.indexOf(u'=');
    const QString name = attribute.left(equals);
    if (name == QLatin1String("xmlns"))
      iNamespaces.insert(QString(), attribute.mid(equals + 1));
    else if (name.startsWith(QLatin1String("xmlns:")))
      iNamespaces.insert(name.mid(6), attribute.mid(equals + 1));
  }
  // An empty default declaration (left out of the list above) takes the default away.
  if (iNode->HasAttribute(QStringLiteral("xmlns")) && iNode->GetAttribute(QStringLiteral("xmlns")).isEmpty())
    iNamespaces.remove(QString());
  return {iNode, std::move(iNamespaces)};
}

// Passes the parent's declarations down, so the map is complete only if the walk began at the
// document's root. Text and other nodes that are not elements are left out; no child list gives an
// empty result.
QList<TScopedElement> ChildElements(const TScopedElement& iParent) {
  QList<TScopedElement> children;
  const Ref<ISXMLNodeList> nodes = iParent.Node->GetChildNodes();
  for (int i = 0, n = nodes ? nodes->GetCount() : 0; i < n; ++i) {
    const Ref<ISXMLNode> node = nodes->GetItem(i);
    if (node && node->IsElement()) children << Scoped(node, iParent.Namespaces);
  }
  return children;
}

// The first child of that name, as a selection of a relative path finds it.
std::optional<TScopedElement> FirstChild(const TScopedElement& iParent, const QString& iNamespace,
                                         const char* iLocalName) {
  // Looks at direct children only. The match is returned as a copy, so it stays valid after the
  // temporary list is gone.
  for (const TScopedElement& child : ChildElements(iParent))
    if (child.Is(iNamespace, iLocalName)) return child;
  return std::nullopt;
}

}  // namespace

const TClassInfo& TGSelectorDBImporter::ClassInfo() {
  static const TClassInfo info = DBFilterInfo(typeid(TGSelectorDBImporter), &TBaseDBImporter::ClassInfo(),
                                              "GSelector", "GSelector Song XML", {"xml"});
  return info;
}

// Collects the Song elements first, so the number of steps is known, and then updates the item
// each song's Media element names. Absent elements and attributes leave the item's value alone,
// while an attribute that is present but empty is still handed to the setter.
void TGSelectorDBImporter::ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                      const Ref<IPlaylist>& iModified, const Ref<IPlaylist>&,
                                      const Ref<IProgressIndicator>& iProgressIndicator) {
  // The XML engine leaves the entities a document type declares unexpanded.
  const Ref<ISXMLDocument> document = CreateXMLDocFromFile(iFilename);
  QList<TScopedElement> songs;
  if (const Ref<ISXMLNode> root = document->GetDocumentElement()) {
    const TScopedElement scopedRoot = Scoped(root, {});
    // The root is checked by local name alone, whatever its namespace. Any other root leaves the
    // song list empty, and the import ends without a change.
    if (scopedRoot.LocalName() == QLatin1String("GSelector"))
      for (const TScopedElement& child : ChildElements(scopedRoot))
        if (child.Is(kSongNamespace, "Song")) songs << child;
  }
  TImportProgress progress(iProgressIndicator, songs.size());
  // There is no list of new items to pass, since this import only updates existing ones.
  const TResultListsUpdate update(iModified, nullptr);
  for (const TScopedElement& song : songs) {
    const std::optional<TScopedElement> media = FirstChild(song, kContentNamespace, "Media");
    if (media) {
      const QString filename = media->Node->GetAttribute(QStringLiteral("fileName"));
      progress->SetCurrentItem(filename);
      const TFoundItem found = LookUp(iDatabase, filename);
      if (found) {
        const Ref<IPlaylistItem>& item = found.Item;
        const Ref<IStrings> attributes = item->GetAttributes();
        if (media->Node->HasAttribute(QStringLiteral("ID")))
          item->SetExternalID(media->Node->GetAttribute(QStringLiteral("ID")));
        const auto named = [&](const std::optional<TScopedElement>& iElement,
                               const std::function<void(const QString&)>& iSet) {
          // Tests the element before its attribute, so callers can pass the result of FirstChild
          // unchecked. The setter runs at once, which is why the lambdas below may capture locals
          // by reference.
          if (iElement && iElement->Node->HasAttribute(QStringLiteral("name")))
            iSet(iElement->Node->GetAttribute(QStringLiteral("name")));
        };
        named(FirstChild(song, kSongNamespace, "Artist"), [&](const QString& v) { item->SetArtist(v); });
        named(FirstChild(song, kSongNamespace, "Title"), [&](const QString& v) { item->SetTitle(v); });
        named(FirstChild(song, kSongNamespace, "Album"),
              [&](const QString& v) { attributes->SetValue(QStringLiteral("Album"), v); });
        if (const auto codes = FirstChild(song, kSongNamespace, "SongCodes")) {
          named(FirstChild(*codes, kSongNamespace, "Vocal"),
                [&](const QString& v) { attributes->SetValue(QStringLiteral("Vocal"), v); });
          named(FirstChild(*codes, kSongNamespace, "Genre"),
                [&](const QString& v) { attributes->SetValue(QStringLiteral("Genre"), v); });
          // Visits all Tempo elements and not just the first: each becomes an attribute of its
          // own, called after its "name". One with name "Start" and value "3" stores Start = 3.
          for (const TScopedElement& code : ChildElements(*codes))
            if (code.Is(kSongNamespace, "Tempo"))
              attributes->SetValue(code.Node->GetAttribute(QStringLiteral("name")),
                                   code.Node->GetAttribute(QStringLiteral("value")));
        }
        AddWhenChanged(found, iModified);
      }
    }
    // Stands outside both conditions, so songs without media or without a matching item also move
    // the progress on.
    progress->StepIt();
  }
}

// --- DRS2006 -----------------------------------------------------------------------------------

double ReadDRSTime(const QString& iText) {
  // Two parts are hours and minutes, so "3:45" gives 13500 seconds; a length of three minutes and
  // 45 seconds has to be written "0:03:45". A fraction is accepted only after seconds.
  static const QRegularExpression pattern(
      QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,3}))?)?$"));
  const QRegularExpressionMatch m = pattern.match(iText.trimmed());
  if (!m.hasMatch()) return 0;
  // A group that took no part in the match is empty and converts to 0, which covers times without
  // seconds.
  const int hours = m.captured(1).toInt(), minutes = m.captured(2).toInt(),
            seconds = m.captured(3).toInt();
  if (hours > 23 || minutes > 59 || seconds > 59) return 0;
  const QString fraction = m.captured(4);
  // Divides by ten to the number of digits, so that leading zeros count: "5" gives 0.5, "05" gives
  // 0.05 and "250" gives 0.25.
  const double part = fraction.isEmpty() ? 0 : fraction.toInt() / std::pow(10.0, fraction.size());
  return hours * 3600 + minutes * 60 + seconds + part;
}

const TClassInfo& TDRS2006v3DBImporter::ClassInfo() {
  static const TClassInfo info = DBFilterInfo(typeid(TDRS2006v3DBImporter), &TLineBasedDBImporter::ClassInfo(), "DRS2006v3",
                                              "DRS2006 v3 HRDat", {"txt", "csv"});
  return info;
}

// Settles storage and delimiter before the base class reads a line, since ImportLine depends on
// both. If either is missing, the import stops here with an error and no item has been touched.
void TDRS2006v3DBImporter::ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                      const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                      const Ref<IProgressIndicator>& iProgressIndicator) {
  const Ref<IStrings> storages = iDatabase->GetStorages();
  // Cleared first, so that a location from an earlier run of the same object cannot remain when
  // this database has no storage.
  fStorageLocation.clear();
  if (storages && storages->GetCount() > 0)
    fStorageLocation = iDatabase->GetStorageLocation(storages->GetName(0));
  if (fStorageLocation.isEmpty()) throw EMessage(Tr("Cannot determine storage."));
  const Ref<IConfiguration> config = LibraryImportConfig(GetInstance());
  const QString section = QStringLiteral("DRS2006Import");
  const QString delimiter =
      config ? config->ReadString(ccMain, section, QStringLiteral("Delimiter"), QStringLiteral(";"))
             : QStringLiteral(";");
  if (delimiter.isEmpty())
    throw EMessage(Tr("DRS2006Import: the setting Delimiter is empty"));
  // Only the first character of the setting is used.
  fDelimiter = delimiter[0];
  fArtist = ReadSwitch(config, section, "ImportArtist");
  fTitle = ReadSwitch(config, section, "ImportTitle");
  fAlbum = ReadSwitch(config, section, "ImportAlbum");
  fYear = ReadSwitch(config, section, "ImportYear");
  fComment = ReadSwitch(config, section, "ImportComment");
  fEndType = ReadSwitch(config, section, "ImportEndType");
  fRamp = ReadSwitch(config, section, "ImportRamp");
  fFadeOut = ReadSwitch(config, section, "ImportFadeOut");
  fCategory = ReadSwitch(config, section, "ImportCategory");
  fLineNumber = 0;
  TLineBasedDBImporter::ImportFile(iDatabase, iFilename, iModified, iNew, iProgressIndicator);
}

// Works on the text of the name first and on the file system second. With the storage /data/music/
// the name Pop\a.mp3 becomes /data/music/Pop/a.mp3.
QString TDRS2006v3DBImporter::StoragePath(const QString& iRelative) {
  QString relative = iRelative;
  relative.replace(u'\\', u'/');
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  // Refuses names that are empty, absolute, start with a drive letter or contain ".." as a folder.
  // Even a/../b is refused, although it would stay inside the storage.
  const bool outside = relative.isEmpty() || relative.startsWith(u'/') ||
                       drive.match(relative).hasMatch() ||
                       relative.split(u'/').contains(QStringLiteral(".."));
  QString location = fStorageLocation;
  location.replace(u'\\', u'/');
  const QString base = QDir::cleanPath(location);
  // The storage's folder is the base whether or not its location ends with a separator.
  const QString path = QDir::cleanPath(base + u'/' + relative);
  // The separator is part of the comparison; without it, /data/music2/a.mp3 would pass as lying in
  // /data/music.
  bool inside = !outside && path.startsWith(base + u'/');
  if (inside) {
    // A link inside the storage may still lead out of it.
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    // canonicalFilePath resolves links, but returns an empty string for a file that does not
    // exist. In that case the result of the text comparison stands.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonicalBase.isEmpty() && !canonical.isEmpty())
      inside = canonical.startsWith(canonicalBase + u'/');
  }
  // Returns the cleaned path and not the canonical one, so links stay unresolved in the name used
  // for the lookup and for new items.
  if (inside) return path;
  fWarnings->Add(FillS(Tr("Line %d: the file \"%s\" lies outside the storage and was skipped."),
                       {QString::number(fLineNumber), iRelative}));
  return {};
}

void TDRS2006v3DBImporter::ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                                      const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                      QString& ioTitle) {
  ++fLineNumber;
  const QStringList fields = SplitLooseFields(iLine, fDelimiter);
  // The highest index used below is 14, so at least 15 fields are needed. Further fields are
  // allowed, unlike in the SAM4 import.
  if (fields.size() <= 14) {
    ioTitle = QStringLiteral("?");
    return;
  }
  const QString path = StoragePath(fields[4]);
  if (path.isEmpty()) {
    ioTitle = QStringLiteral("?");
    return;
  }
  TFoundItem found = LookUp(iDatabase, path);
  // Remembered before the new item is put into found, as found tests true from then on.
  const bool created = !found;
  if (created) {
    found.Item = FactoryOf(GetInstance()).CreateFilePlaylistItem(path, {});
    // A new item starts without a link to any database or database ID.
    found.Item->SetDatabase({});
    found.Item->SetDatabaseID({});
  }
  const Ref<IPlaylistItem>& item = found.Item;
  const Ref<IStrings> attributes = item->GetAttributes();
  // The switches restrict only what is overwritten on items that already exist; a new item
  // receives every field.
  if (created || fArtist) item->SetArtist(fields[0]);
  if (created || fTitle) item->SetTitle(fields[1]);
  if (created || fCategory) attributes->SetValue(QStringLiteral("DRS2006 Category"), fields[3]);
  if (created || fAlbum) SetEnglishAttribute(attributes, "Album", fields[5]);
  if (created || fYear) SetEnglishAttribute(attributes, "Year", fields[6]);
  if (created || fComment) item->SetComment(fields[14]);
  if (created || fEndType) item->SetEndType(fields[8]);
  // A field that is not a time comes back from ReadDRSTime as 0, and the position is then set to
  // 0.
  if (created || fRamp) SetCue(item, ptRamp1, ReadDRSTime(fields[9]));
  if (created || fFadeOut) SetCue(item, ptFadeOut, ReadDRSTime(fields[12]));
  if (created) {
    // Only new items take their duration from the file; existing ones keep theirs.
    item->SetDuration(ReadDRSTime(fields[2]));
    iNew->Add(item);
  } else {
    // Reached only for items that were looked up: a new one has no Original to compare with and
    // goes to iNew instead.
    AddWhenChanged(found, iModified);
  }
  ioTitle = fields[1];
}

}  // namespace velora
