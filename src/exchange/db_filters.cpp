/*
 * Writes database items as text files for other schedulers and reads CSV or tab-separated files
 * back as modified and new items. The exporters supply a header, a line per item and, where
 * needed, a pass over the finished lines. CSV and Raduga rotation exports carry state from the
 * item lines to that pass, so the lines must reach it in the order they were formatted. The CSV
 * importer takes its column names from the first line with text, then finds or creates the item of
 * each further line and applies the fields to it.
 */
#include "exchange/db_filters.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <random>

#include "application/database.h"
#include "application/db_errors.h"
#include "application/factory.h"
#include "application/standard_attributes.h"
#include "application/text_format.h"
#include "framework/command_words.h"
#include "framework/conversions.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Calls Base::ClassInfo() while the static of T is being initialised, so the parent's info exists
// before the one that points to it.
template <class T, class Base>
TClassInfo FilterInfo(const char* iClassID, const char* iDescription, const char* iExtension) {
  return DBFilterInfo(typeid(T), &Base::ClassInfo(), iClassID, iDescription, {iExtension});
}

// A blank calls for quotes just as a comma does, because a reader of comma text splits at blanks
// outside quotes: Night Drive has to be written as "Night Drive". An empty value needs none.
bool NeedsCSVQuotes(const QString& iValue) {
  for (const QChar c : iValue)
    if (c == u'"' || c == u',' || (c.unicode() >= 1 && c.unicode() <= 32)) return true;
  return false;
}

// Trims characters with codes up to 32 at both ends.
QString TrimControls(const QString& iText) {
  // The limit of 32 takes in tabs and line ends, but a no-break space (160) stays. A text of
  // blanks only comes out empty, because the loops stop where the two ends meet.
  qsizetype begin = 0, end = iText.size();
  while (begin < end && iText[begin].unicode() <= 32) ++begin;
  while (end > begin && iText[end - 1].unicode() <= 32) --end;
  return iText.mid(begin, end - begin);
}

// Whole milliseconds of a time, cut off (a value held a hair below its decimal form still counts
// as that form).
int64_t WholeMilliseconds(double iSeconds) {
  // The 1e-6 lifts a product such as 1004.9999999999 to 1005, while 1004.9 still gives 1004.
  // Rounding instead would turn 59.9996 s into a full minute.
  return int64_t(std::floor(iSeconds * 1000.0 + 1e-6));
}

// Whole minutes and seconds, "mm:ss" with at least two digits of minutes (hours are counted in
// as minutes).
QString MinutesSeconds(double iSeconds) {
  // For 3725.9 s this is 3725, which gives 62 minutes and 5 seconds: "62:05".
  const int64_t total = WholeMilliseconds(iSeconds) / 1000;
  return IntToStrZeroPad(2, total / 60) + u':' + IntToStrZeroPad(2, total % 60);
}

// Gives exactly iWidth characters: left() cuts a longer text and leftJustified() fills a shorter
// one. The MusicGen lines depend on this, since one field of another length would shift all
// columns after it.
QString PaddedField(const QString& iText, int iWidth, QChar iFill) {
  return iText.left(iWidth).leftJustified(iWidth, iFill);
}

// Takes iName out of the row; false when it is not there.
bool ExtractField(const QString& iName, TCSVRow& ioRow, QString& oValue) {
  // oValue keeps its old content when the name is missing, so callers have to test the result.
  // Removing the field is what lets ImportLine take whatever is left in the row as attributes.
  const auto it = ioRow.constFind(iName);
  if (it == ioRow.constEnd()) return false;
  oValue = it.value();
  ioRow.erase(it);
  return true;
}

// A missing column keeps iCurrent, but a column that is there with an empty field replaces it, so
// an empty Title clears the title.
QString ExtractFieldDef(const QString& iName, const QString& iCurrent, TCSVRow& ioRow) {
  QString value;
  return ExtractField(iName, ioRow, value) ? value : iCurrent;
}

const QStringList& CSVStartColumns() {
  // FormatCSVRow fills these columns by position, so a name added or moved here needs the same
  // change in the order of its calls. FindItem and ImportLine look for the same names when they
  // read a file.
  static const QStringList columns{
      QStringLiteral("ID"),       QStringLiteral("ExternalID"), QStringLiteral("Filename"),
      QStringLiteral("Title"),    QStringLiteral("Artist"),     QStringLiteral("Comment"),
      QStringLiteral("EndType"),  QStringLiteral("Duration"),   QStringLiteral("EffectiveDuration")};
  return columns;
}

}  // namespace

// A quote inside a value is doubled and the whole value quoted: 7" mix becomes "7"" mix". Empty
// values still get their commas, so a, nothing and b give a,,b and the number of fields is kept.
QString CSVLine(const QStringList& iValues) {
  QString line;
  // Room for the values and their commas; added quotes may still make the string grow.
  qsizetype size = iValues.size();
  for (const QString& value : iValues) size += value.size();
  line.reserve(size);
  for (qsizetype i = 0; i < iValues.size(); ++i) {
    if (i > 0) line += u',';
    const QString& value = iValues[i];
    if (!NeedsCSVQuotes(value)) {
      line += value;
      continue;
    }
    line += u'"';
    if (value.contains(u'"'))
      line += QString(value).replace(u'"', QStringLiteral("\"\""));
    else
      line += value;
    line += u'"';
  }
  return line;
}

// An empty field stands for 0 and the import reads it back as 0, so a time that is not set and a
// time of zero look the same in the file.
QString FormatOptionalTime(double iSeconds) {
  return iSeconds == 0 ? QString() : FloatToStr3(iSeconds);
}

// --- CSV export ----------------------------------------------------------------------------

const TClassInfo& TBaseCSVDBExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseCSVDBExporter, TLineBasedDBExporter>({});
  return info;
}

// The standard attributes have to be collected first, because LayOutFixedColumns gives each of
// them a column. The row widths start empty, since PostProcess compares their number with the
// number of lines.
void TBaseCSVDBExporter::BeginExport(const Ref<IDBConnection>& iDatabase) {
  fStandardAttributes.clear();
  const Ref<IStandardAttributeList> list = iDatabase->GetStandardAttributes();
  if (list) {
    const Ref<IStrings> names = list->GetNames();
    for (int i = 0, n = names->GetCount(); i < n; ++i) fStandardAttributes << names->GetItem(i);
  }
  fRowWidths.clear();
  LayOutFixedColumns();
}

// Every export starts with these columns, also one of no items.
void TBaseCSVDBExporter::LayOutFixedColumns() {
  // Holds the column index of each fixed field in writing order: the nine start columns, the cue
  // positions up to ptAnchor, then the standard attributes. This way FormatCSVRow stores these
  // fields without looking up a name for every item.
  fFixedColumns.clear();
  for (const QString& name : CSVStartColumns()) fFixedColumns << ColumnOf(name);
  for (int type = 0; type <= int(ptAnchor); ++type)
    fFixedColumns << ColumnOf(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)));
  for (const QString& name : fStandardAttributes) fFixedColumns << ColumnOf(name);
}

// Tries the exact spelling first and folds the case only for a spelling not met before. If "Mood"
// has column 20, "MOOD" folds to the same key, gets 20 and is remembered under its own spelling,
// while the header keeps "Mood". A new name goes to the end, so indexes already handed out stay
// valid.
int TBaseCSVDBExporter::ColumnOf(const QString& iName) {
  if (const auto named = fNamedColumn.constFind(iName); named != fNamedColumn.constEnd()) return named.value();
  const QString key = iName.toCaseFolded();
  auto it = fColumnIndex.constFind(key);
  if (it == fColumnIndex.constEnd()) {
    it = fColumnIndex.insert(key, int(fColumns.size()));
    fColumns << iName;
  }
  fNamedColumn.insert(iName, it.value());
  return it.value();
}

void TBaseCSVDBExporter::AddCSVField(const QString& iName, const QString& iValue,
                                     QStringList& ioRow) {
  // This may append a column, so the row's size can be checked only afterwards.
  const int column = ColumnOf(iName);
  // An attribute "MOOD" after a column "Mood" goes into that column: its value is not dropped.
  if (ioRow.size() <= column) ioRow.resize(fColumns.size());
  ioRow[column] = iValue;
}

// Makes the row as wide as the columns known so far and records that width for PostProcess, so it
// has to run once per line and in line order. Without iWithIDs the ID field is empty but its
// column stays. With iZeroPad, 42 becomes 00000042 and an ID that is not an integer becomes
// 00000000.
QString TBaseCSVDBExporter::FormatCSVRow(const Ref<IPlaylistItem>& iItem, bool iZeroPad,
                                         bool iWithIDs) {
  if (fFixedColumns.isEmpty()) LayOutFixedColumns();  // a row formatted outside an export
  QStringList row(fColumns.size());
  QString id;
  if (iWithIDs) {
    if (iZeroPad) {
      bool ok = false;
      const int value = iItem->GetDatabaseID().toInt(&ok);
      id = IntToStrZeroPad(8, ok ? value : 0);
    } else {
      id = iItem->GetDatabaseID();
    }
  }
  // The fixed fields in the order BeginExport laid out their columns.
  auto column = fFixedColumns.cbegin();
  // Each call moves on to the next entry of fFixedColumns, so the calls must match its entries in
  // number and order. That is why an item that is not cueable still passes an empty string per cue
  // position: leaving the calls out would put the standard attributes into the cue columns.
  const auto fixed = [&](const QString& iValue) { row[*column++] = iValue; };
  fixed(id);
  fixed(iItem->GetExternalID());
  fixed(ExportedFilename(iItem));
  fixed(iItem->GetTitle());
  fixed(iItem->GetArtist());
  fixed(iItem->GetComment());
  fixed(iItem->GetEndType());
  fixed(FormatOptionalTime(iItem->GetDuration()));
  fixed(FormatOptionalTime(iItem->GetEffectivePlaybackDuration()));
  const bool cueable = iItem->IsCueable();
  for (int type = 0; type <= int(ptAnchor); ++type)
    fixed(cueable ? FormatOptionalTime(iItem->GetCuePosition(TCuePositionType(type))) : QString());
  const Ref<IStrings> attributes = iItem->GetAttributes();
  for (const QString& name : fStandardAttributes) fixed(attributes ? attributes->GetValue(name) : QString());
  // Standard attributes come up here a second time and go to the columns they already have. A name
  // not seen before adds a column and widens this row.
  if (attributes)
    for (int i = 0, n = attributes->GetCount(); i < n; ++i)
      AddCSVField(attributes->GetName(i), attributes->GetValueFromIndex(i), row);
  row.resize(fColumns.size());
  fRowWidths << row.size();
  return CSVLine(row);
}

// Example: the first row had 25 columns and the second brought two new attributes. The first row
// then gets two commas, which are two empty fields, and both rows have 27.
void TBaseCSVDBExporter::PostProcess(QStringList& ioLines) {
  // Lines written before a column first appeared lack its field: every line gets all columns.
  const qsizetype columns = fColumns.size();
  // Equal counts are taken to mean that each line came from one FormatCSVRow call, so no line has
  // to be parsed. Otherwise the widths cannot be matched to lines, and the loop further down
  // counts the fields of each line itself.
  if (fRowWidths.size() == ioLines.size()) {
    // Each line is one formatted row: its missing fields are empty ones at its end.
    for (qsizetype i = 0; i < ioLines.size(); ++i)
      if (fRowWidths[i] < columns) ioLines[i] += QString(columns - fRowWidths[i], u',');
    // The header comes last: its columns are complete only after the last row, and a line put in
    // front earlier would shift the lines against fRowWidths.
    ioLines.prepend(CSVLine(fColumns));
    return;
  }
  for (QString& line : ioLines) {
    QStringList fields = SplitQuotedFields(line, u',');
    if (fields.size() >= columns) continue;
    while (fields.size() < columns) fields << QString();
    line = CSVLine(fields);
  }
  ioLines.prepend(CSVLine(fColumns));
}

const TClassInfo& TCSVDBExporter::ClassInfo() {
  static const TClassInfo info =
      FilterInfo<TCSVDBExporter, TBaseCSVDBExporter>("CSV", "CSV file", "csv");
  return info;
}

// The CSV exporters share the extension "csv", so it takes the class ID to tell them apart.
const TClassInfo& TCSVNoIDsDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TCSVNoIDsDBExporter, TBaseCSVDBExporter>(
      "CSVNoIDs", "CSV file (without IDs)", "csv");
  return info;
}

const TClassInfo& TCSVZeroPadDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TCSVZeroPadDBExporter, TBaseCSVDBExporter>(
      "CSV0Pad", "CSV file (zero-padded IDs)", "csv");
  return info;
}

// --- CSV import ----------------------------------------------------------------------------

const TClassInfo& TCSVDBImporter::ClassInfo() {
  static const TClassInfo info =
      FilterInfo<TCSVDBImporter, TLineBasedDBImporter>("CSV", "CSV file", "csv");
  return info;
}

void TCSVDBImporter::ImportFile(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                const Ref<IProgressIndicator>& iProgressIndicator) {
  // Without this reset, an importer used for a second file would read that file's header as an
  // item, under the columns of the first file.
  fFirstLine = true;
  fColumns.clear();
  TLineBasedDBImporter::ImportFile(iDatabase, iFilename, iModified, iNew, iProgressIndicator);
}

// Tries ID, file name, external ID and last artist with title, and stops at the first hit. ID,
// Filename and ExternalID leave the row whether they help or not, so they cannot turn into
// attributes; Artist and Title are only read, because ImportLine still applies them. oExternalID
// comes back filled only for an item found in the database.
Ref<IPlaylistItem> TCSVDBImporter::FindItem(const Ref<IDBConnection>& iDatabase, TCSVRow& ioRow,
                                            QString& oExternalID) {
  Ref<IPlaylistItem> item;
  QString id, filename;
  oExternalID.clear();
  if (ExtractField(QStringLiteral("ID"), ioRow, id) && !id.isEmpty()) {
    try {
      item = iDatabase->CreatePlaylistItem(id);
    } catch (const EDBBackendException& e) {
      // 404 says that the ID does not exist, so the search goes on with the next key. Any other
      // error ends the import of this line, since going on could create a second copy of an item
      // that is in the database.
      if (e.Code != 404) throw;
    }
  }
  const bool hasFilename = ExtractField(QStringLiteral("Filename"), ioRow, filename);
  if (!item && hasFilename && !filename.isEmpty()) item = iDatabase->ReverseLookup(filename);
  ExtractField(QStringLiteral("ExternalID"), ioRow, oExternalID);
  if (!item && !oExternalID.isEmpty()) {
    try {
      item = iDatabase->CreatePlaylistItemEx(oExternalID, true);
    } catch (const EInvalidItem&) {
    }
  }
  const QString artist = ioRow.value(QStringLiteral("Artist"));
  const QString title = ioRow.value(QStringLiteral("Title"));
  if (!item && !artist.isEmpty() && !title.isEmpty()) {
    // The request searches by artist only. The loop then compares the whole artist and the whole
    // title without regard to case and takes the first match; a null answer counts as no match.
    const Ref<IPersistentArray> answer = Supports<IPersistentArray>(iDatabase->ProcessRequest(
        QStringLiteral("GET"), QStringLiteral("/items"),
        {QStringLiteral("fields"), QStringLiteral("Artist"), QStringLiteral("search"), artist},
        nullptr, nullptr));
    const QLocale locale;
    const QString wantArtist = locale.toLower(artist);
    const QString wantTitle = locale.toLower(title);
    for (int i = 0, n = answer ? answer->GetCount() : 0; i < n && !item; ++i) {
      const Ref<IPersistentObject> object = Supports<IPersistentObject>(answer->GetItem(i));
      if (!object) continue;
      if (locale.toLower(object->FindString(QStringLiteral("Artist"), {})) == wantArtist &&
          locale.toLower(object->FindString(QStringLiteral("Title"), {})) == wantTitle)
        item = iDatabase->DeserializePlaylistItem(object);
    }
  }
  if (item) return item;
  // Not in the database: a new item of the line's file, else a placeholder.
  IFactory& factory = FactoryOf(GetInstance());
  if (!filename.isEmpty())
    item = factory.CreateFilePlaylistItem(filename, kAllFileImportTasks);
  else
    item = factory.CreateDummyPlaylistItem();
  // ImportLine recognises a new item by its empty database ID, so that must be cleared here. The
  // external ID is set at once and oExternalID emptied, which leaves ImportLine nothing to apply.
  item->SetDatabase({});
  item->SetDatabaseID({});
  item->SetExternalID(oExternalID);
  oExternalID.clear();
  return item;
}

void TCSVDBImporter::ImportLine(const Ref<IDBConnection>& iDatabase, const QString& iLine,
                                const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew,
                                QString& ioTitle) {
  // An empty line names no item; it would only add an empty placeholder.
  if (TrimControls(iLine).isEmpty()) return;
  // Decided for each line by itself: a single tab makes tabs the delimiter, and commas are then
  // plain text.
  const QChar delimiter = iLine.contains(u'\t') ? QChar(u'\t') : QChar(u',');
  const QStringList fields = SplitQuotedFields(iLine, delimiter);
  // Blank lines have already returned, so the header may follow some of them.
  if (fFirstLine) {
    // "ID, Title" names the columns ID and Title: blanks around a name are not part of it.
    fColumns.clear();
    for (const QString& field : fields) fColumns << TrimControls(field);
    fFirstLine = false;
    return;
  }
  TCSVRow row;
  // Stops at the shorter list: fields beyond the header are dropped, and a column that a short
  // line lacks stays out of the row, so the item keeps its value. A "-" works the same way,
  // whereas an empty field does overwrite.
  for (qsizetype i = 0, n = std::min(fields.size(), fColumns.size()); i < n; ++i) {
    if (fields[i] == QStringLiteral("-")) continue;
    row.insert(fColumns[i], TrimControls(fields[i]));
  }
  QString externalID;
  const Ref<IPlaylistItem> item = FindItem(iDatabase, row, externalID);
  const bool existing = !item->GetDatabaseID().isEmpty();
  // The copy has to be taken before the first setter, because the comparison at the end uses it to
  // decide whether the item was modified. An existing item that the line does not change goes into
  // neither list.
  const Ref<ISerializable> original = existing ? item->Clone() : nullptr;
  if (existing && !externalID.isEmpty()) item->SetExternalID(externalID);
  item->SetTitle(ExtractFieldDef(QStringLiteral("Title"), item->GetTitle(), row));
  item->SetArtist(ExtractFieldDef(QStringLiteral("Artist"), item->GetArtist(), row));
  item->SetComment(ExtractFieldDef(QStringLiteral("Comment"), item->GetComment(), row));
  item->SetEndType(ExtractFieldDef(QStringLiteral("EndType"), item->GetEndType(), row));
  QString value;
  if (ExtractField(QStringLiteral("Duration"), row, value))
    item->SetDuration(StrToFloatAnySepDef(value, 0));
  // The export writes the effective duration, which follows from the duration and the cue
  // positions: reading an own export back must not turn it into an attribute.
  ExtractField(QStringLiteral("EffectiveDuration"), row, value);
  if (item->IsCueable())
    for (int type = 0; type <= int(ptAnchor); ++type)
      if (ExtractField(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), row, value))
        item->SetCuePosition(TCuePositionType(type), StrToFloatAnySepDef(value, 0));
  // What is still in the row was not claimed by the steps above and becomes an attribute named
  // after its column.
  if (!row.isEmpty()) {
    const Ref<IStrings> attributes = item->GetAttributes();
    // In the file's column order, so the item's attribute order does not depend on hashing.
    for (const QString& column : fColumns) {
      const auto it = row.constFind(column);
      if (it == row.constEnd()) continue;
      attributes->SetValue(column, it.value());
      row.erase(it);
    }
  }
  if (!existing)
    iNew->Add(item);
  else if (!item->Equals(original))
    iModified->Add(item);
  ioTitle = item->GetTitle();
}

// --- exports for other schedulers ----------------------------------------------------------

const TClassInfo& TPowergoldDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TPowergoldDBExporter, TLineBasedDBExporter>(
      "Powergold", "Powergold Import File", "txt");
  return info;
}

QString TPowergoldDBExporter::FormatItem(const Ref<IDBConnection>& iDatabase,
                                         const Ref<IPlaylistItem>& iItem) {
  QString id = ExportedItemID(iDatabase, iItem);
  // External IDs go out as they are, since toInt would fail on one such as A17 and make it 0.
  // Otherwise the ID is padded to eight digits, 42 to 00000042.
  if (!iDatabase->GetOptions().Contains(dboUseExternalIDs)) {
    bool ok = false;
    const int value = id.toInt(&ok);
    id = IntToStrZeroPad(8, ok ? value : 0);
  }
  const double duration = iItem->GetDuration();
  // The duration is in whole milliseconds, 215.25 s as 215250, and a duration of 0 leaves the
  // field empty.
  return CSVLine({id, iItem->GetTitle(), iItem->GetArtist(), ExportedFilename(iItem),
                  duration == 0 ? QString() : QString::number(WholeMilliseconds(duration))});
}

const TClassInfo& TMusicMasterDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TMusicMasterDBExporter, TLineBasedDBExporter>(
      "MusicMaster", "MusicMaster Import File", "txt");
  return info;
}

QString TMusicMasterDBExporter::FormatItem(const Ref<IDBConnection>& iDatabase,
                                           const Ref<IPlaylistItem>& iItem) {
  QStringList values{ExportedItemID(iDatabase, iItem), iItem->GetArtist(), iItem->GetTitle(),
                     MinutesSeconds(iItem->GetDuration()),
                     MinutesSeconds(iItem->GetEffectivePlaybackDuration())};
  const bool cueable = iItem->IsCueable();
  // A ramp that is missing or 0 still takes up its field, so the file name stays the ninth on
  // every line.
  for (const TCuePositionType type : {ptRamp1, ptRamp2, ptRamp3}) {
    const double ramp = cueable ? iItem->GetCuePosition(type) : 0;
    values << (ramp > 0 ? MinutesSeconds(ramp) : QString());
  }
  values << ExportedFilename(iItem);
  return values.join(u'\t');
}

namespace {

struct TMusicGenColumn {
  const char* Name;
  int Width;
};
// The header and the item lines both follow this table, which keeps them aligned. With one blank
// between columns, INTERPRET starts at offset 10 + 1 + 40 + 1 = 52.
constexpr TMusicGenColumn kMusicGenColumns[] = {
    {"IDENT", 10}, {"TITEL", 40}, {"INTERPRET", 40}, {"KATEGORIE", 20}, {"RAMP", 5},
    {"IC-EOM", 8}, {"FILENAME", 255}, {"TT", 8},     {"EOM_MS", 8},     {"CHAR", 4},
    {"I-CH", 4},   {"O-CH", 4},       {"SP", 2},     {"PR", 2},         {"AUX", 24}};

}  // namespace

const TClassInfo& TMusicGenDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TMusicGenDBExporter, TLineBasedDBExporter>(
      "MusicGen", "MusicGen Import File", "txt");
  return info;
}

void TMusicGenDBExporter::WriteHeader(int iItemCount, QStringList& ioLines) {
  TLineBasedDBExporter::WriteHeader(iItemCount, ioLines);
  QStringList names;
  for (const TMusicGenColumn& column : kMusicGenColumns)
    names << PaddedField(QString::fromLatin1(column.Name), column.Width, u'_');
  // Put in front after the base class has had its turn, so the column names open the file. The
  // names are filled to their width with underscores: RAMP becomes RAMP_.
  ioLines.prepend(names.join(u' '));
}

QString TMusicGenDBExporter::FormatItem(const Ref<IDBConnection>& iDatabase,
                                        const Ref<IPlaylistItem>& iItem) {
  const double effective = iItem->GetEffectivePlaybackDuration();
  // Matched to kMusicGenColumns by position. The loop below runs to the size of that table, so
  // there must be a value for each of its 15 columns; the empty ones hold their place as blanks.
  const QString values[] = {
      ExportedItemID(iDatabase, iItem),
      iItem->GetTitle(),
      iItem->GetArtist(),
      QString(),
      iItem->IsCueable() ? QString::number(WholeMilliseconds(iItem->GetCuePosition(ptRamp1)))
                         : QString(),
      FormatTimeValue(QStringLiteral("hh:nn:ss"), false, effective),
      ExportedFilename(iItem),
      FormatTimeValue(QStringLiteral("hh:nn:ss"), false, iItem->GetDuration()),
      IntToStrZeroPad(8, WholeMilliseconds(effective)),
      {}, {}, {}, {}, {}, {}};
  QString line;
  for (size_t i = 0; i < std::size(kMusicGenColumns); ++i)
    line += PaddedField(values[i], kMusicGenColumns[i].Width, u' ') + u' ';
  return line;
}

// --- Raduga --------------------------------------------------------------------------------

const TClassInfo& TBaseRadugaDBExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseRadugaDBExporter, TLineBasedDBExporter>({});
  return info;
}

QString TBaseRadugaDBExporter::CheckedFilename(const Ref<IPlaylistItem>& iItem) {
  // An item without a file throws and is not skipped: in a rotation, a skipped item would leave
  // fewer entries than the NumberOfEntries in the header.
  const Ref<IFilePlaylistItem> file = Supports<IFilePlaylistItem>(iItem);
  if (!file)
    throw EMessage(FillS(Tr("Error: Cannot export the item \"%s\" - only files are supported."),
                         {iItem->GetTitle()}));
  return file->GetFilename();
}

// Lines before iFirst keep their place, and an iFirst at or past the end leaves nothing to do.
// With fSeed set, the same lines come out in the same order on each run of the same build; without
// it the order differs from run to run.
void TBaseRadugaDBExporter::ShuffleLines(QStringList& ioLines, int iFirst) {
  if (!IsShuffled() || iFirst >= ioLines.size()) return;
  std::mt19937 generator(fSeed ? *fSeed : std::random_device{}());
  std::shuffle(ioLines.begin() + iFirst, ioLines.end(), generator);
}

QString TBaseRadugaAlbumDBExporter::FormatItem(const Ref<IDBConnection>&,
                                               const Ref<IPlaylistItem>& iItem) {
  return CheckedFilename(iItem);
}

const TClassInfo& TBaseRadugaAlbumDBExporter::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseRadugaAlbumDBExporter, TBaseRadugaDBExporter>({});
  return info;
}

const TClassInfo& TRadugaAlbumDBExporter::ClassInfo() {
  static const TClassInfo info = FilterInfo<TRadugaAlbumDBExporter, TBaseRadugaAlbumDBExporter>(
      "RadugaAlbum", "Raduga Album", "alb");
  return info;
}

const TClassInfo& TShuffledRadugaAlbumDBExporter::ClassInfo() {
  static const TClassInfo info =
      FilterInfo<TShuffledRadugaAlbumDBExporter, TBaseRadugaAlbumDBExporter>(
          "ShuffledRadugaAlbum", "Raduga Album, shuffled", "alb");
  return info;
}

const TClassInfo& TBaseRadugaRotationDBExporter::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseRadugaRotationDBExporter, TBaseRadugaDBExporter>({});
  return info;
}

void TBaseRadugaRotationDBExporter::WriteHeader(int iItemCount, QStringList& ioLines) {
  ioLines << QStringLiteral("[playlist]")
          << QStringLiteral("NumberOfEntries=") + QString::number(iItemCount)
          << QStringLiteral("NextIndex=1");
  // Taken after the header lines are added, so it is the index of the first entry, where
  // PostProcess starts to rewrite.
  fHeaderLines = int(ioLines.size());
}

QString TBaseRadugaRotationDBExporter::FormatItem(const Ref<IDBConnection>&,
                                                  const Ref<IPlaylistItem>& iItem) {
  ++fEntry;
  const QString file = CheckedFilename(iItem);
  // Keeps the bare file name, so PostProcess can shuffle files without cutting them out of the
  // finished lines.
  fFiles << file;
  return QStringLiteral("File") + QString::number(fEntry) + u'=' + file;
}

void TBaseRadugaRotationDBExporter::PostProcess(QStringList& ioLines) {
  if (!IsShuffled()) return;
  // The entries keep their numbers 1..n in written order; only the files change places.
  ShuffleLines(fFiles, 0);
  for (qsizetype i = 0; i < fFiles.size(); ++i)
    ioLines[fHeaderLines + i] = QStringLiteral("File") + QString::number(i + 1) + u'=' + fFiles[i];
}

const TClassInfo& TRadugaRotationDBExporter::ClassInfo() {
  static const TClassInfo info =
      FilterInfo<TRadugaRotationDBExporter, TBaseRadugaRotationDBExporter>(
          "RadugaRotation", "Raduga Rotation", "rotation");
  return info;
}

// Has the parent and extension of the plain rotation; the class ID and description differ.
const TClassInfo& TShuffledRadugaRotationDBExporter::ClassInfo() {
  static const TClassInfo info =
      FilterInfo<TShuffledRadugaRotationDBExporter, TBaseRadugaRotationDBExporter>(
          "ShuffledRadugaRotation", "Raduga Rotation, shuffled", "rotation");
  return info;
}

}  // namespace velora
