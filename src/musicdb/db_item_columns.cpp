/*
 * Translates between an item's file name or option set and the columns that store them, and finds
 * the row of a storage file. ItemLocationFromFilename splits a storage path into storage number
 * and inner path, and ItemFilenameFromLocation joins them again. FindStorageFileItem takes the
 * same path form but searches the items table for it.
 */
#include "musicdb/db_item_columns.h"

#include <QRegularExpression>

#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/paths.h"
#include "framework/regexpr.h"
#include "framework/sql_access.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

namespace velora {

namespace {
const QString kStoragePathFormat = QStringLiteral("/storages/%1/files/%2");
}

TDBItemLocation ItemLocationFromFilename(const QString& iFilename) {
  switch (GetFileLocationType(iFilename)) {
    case fltNetwork:
      return {std::nullopt, iFilename};
    case fltDatabase:
    case fltRAM:
    case fltEmpty:
      throw Exception(QStringLiteral("Invalid location type"));
    case fltLocal:
      break;
  }
  // A storage path counts as a local name, so only that case gets this far.
  // "/storages/3/files/a/b.mp3" gives storage 3 and the path "a/b.mp3"; a local name of another
  // form raises.
  static const QRegularExpression storagePath =
      SystemExpression(QStringLiteral("^/storages/(\\d+)/files/(.*)$"));
  const QRegularExpressionMatch match = storagePath.match(iFilename);
  if (!match.hasMatch())
    throw Exception(FillS(QStringLiteral("Invalid filename: %s"), {iFilename}));
  return {DBIntArgument(match.captured(1)), match.captured(2)};
}

QString ItemFilenameFromLocation(const TDBItemLocation& iLocation) {
  if (!iLocation.Storage) return iLocation.Filename;
  QString path = iLocation.Filename;
  path.replace(u'\\', u'/');
  // The path goes in last because arg() replaces the lowest marker left in the text: a "%1" inside
  // a file name would otherwise be taken for a marker.
  return kStoragePathFormat.arg(*iLocation.Storage).arg(path);
}

QString ItemOptionsToColumn(TPlaylistItemOptions iOptions) {
  if (iOptions.IsEmpty()) return {};
  return SetValueToText(DescribeEnum(TPlaylistItemOption{}), iOptions.Bits());
}

TPlaylistItemOptions ItemOptionsFromColumn(const QString& iText, TPlaylistItemOptions iDefault) {
  // Empty text yields the caller's default, while "-" below is the explicit way to write a set
  // without options.
  if (iText.isEmpty()) return iDefault;
  const TEnumInfo& info = DescribeEnum(TPlaylistItemOption{});
  if (iText == QLatin1String("All")) return TPlaylistItemOptions::FromBits(info.AllBits());
  if (iText == QLatin1String("-")) return {};
  static const QRegularExpression separator(QStringLiteral(",\\s*"));
  TPlaylistItemOptions options;
  // A piece that is no known key adds nothing, so a text made up of unknown keys gives the empty
  // set and not iDefault.
  for (const QString& piece : iText.split(separator)) {
    TPlaylistItemOption option{};
    if (TEnum<TPlaylistItemOption>::TryFromKey(piece, option)) options.Include(option);
  }
  return options;
}

namespace {
// The path as a LIKE pattern that matches only itself: the pattern characters and the escape
// character escaped. Every dialect gets the escape character named in the statement, as MySQL
// would otherwise take "\\" as its escape and the other databases none.
QString LiteralLikePattern(const QString& text) {
  QString pattern;
  for (QChar ch : text) {
    if (ch == u'%' || ch == u'_' || ch == u'!') pattern += u'!';
    pattern += ch;
  }
  return pattern;
}
}  // namespace

std::optional<int64_t> FindStorageFileItem(TSQLDBBackend& b, const QString& iLocator) {
  static const QRegularExpression storagePath(QStringLiteral("^/storages/(\\d+)/files/(.*)$"),
                                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = storagePath.match(iLocator);
  if (!match.hasMatch()) throw Exception(FillS(QStringLiteral("Invalid filename: %s"), {iLocator}));
  const QString like = b.Dialect() == kDialectPG ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
  auto query = b.GetConnection()->PrepareStatement(
      QStringLiteral("SELECT idx FROM items WHERE storage=:storage AND (filename %1 :filename "
                     "ESCAPE '!' OR filename %1 "
                     ":filename2 ESCAPE '!')")
          .arg(like));
  QString path = match.captured(2);
  query->SetIntByName(QStringLiteral("storage"), DBIntArgument(match.captured(1)));
  query->SetStringByName(QStringLiteral("filename"), LiteralLikePattern(path));
  // replace() changes path itself, so the "/" form has to be bound before this. For "a/b_1.mp3"
  // the two patterns are "a/b!_1.mp3" and "a\b!_1.mp3".
  query->SetStringByName(QStringLiteral("filename2"),
                         LiteralLikePattern(path.replace(u'/', u'\\')));
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) return std::nullopt;
  return rows->GetInt(1);
}

}  // namespace velora
