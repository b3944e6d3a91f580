#include "musicdb/db_item_columns.h"

#include <QRegularExpression>

#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/paths.h"
#include "framework/regexpr.h"
#include "musicdb/db_library_routes.h"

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
  return kStoragePathFormat.arg(*iLocation.Storage).arg(path);
}

QString ItemOptionsToColumn(TPlaylistItemOptions iOptions) {
  if (iOptions.IsEmpty()) return {};
  return SetValueToText(DescribeEnum(TPlaylistItemOption{}), iOptions.Bits());
}

TPlaylistItemOptions ItemOptionsFromColumn(const QString& iText, TPlaylistItemOptions iDefault) {
  if (iText.isEmpty()) return iDefault;
  const TEnumInfo& info = DescribeEnum(TPlaylistItemOption{});
  if (iText == QLatin1String("All")) return TPlaylistItemOptions::FromBits(info.AllBits());
  if (iText == QLatin1String("-")) return {};
  static const QRegularExpression separator(QStringLiteral(",\\s*"));
  TPlaylistItemOptions options;
  for (const QString& piece : iText.split(separator)) {
    TPlaylistItemOption option{};
    if (TEnum<TPlaylistItemOption>::TryFromKey(piece, option)) options.Include(option);
  }
  return options;
}

}  // namespace velora
