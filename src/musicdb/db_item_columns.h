// How an item's file location and options are kept in the columns of its row: a file in a
// storage as the storage's ID and the path inside it, an address as it is; the options as the
// set's key text. The item loaders and writers share these.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "model/playlist_item.h"

namespace velora {

// The "storage" and "filename" columns of a file item.
struct TDBItemLocation {
  std::optional<int64_t> Storage;  // none: stored as NULL
  QString Filename;
};

// The columns for a file item's file name: an "http:", "https:" or "ftp:" address is kept as it
// is without a storage; a storage path "/storages/<n>/files/<path>" becomes storage n and path.
// Raises "Invalid location type" for an empty name or a "dbserver:" or "ram:" locator, and
// "Invalid filename: %s" for any other name.
TDBItemLocation ItemLocationFromFilename(const QString& iFilename);
// The file name of a row: the stored name without a storage, else the storage path, whose path
// part uses "/" wherever the row has "\".
QString ItemFilenameFromLocation(const TDBItemLocation& iLocation);

// The "options" column of a set: its key text, empty (stored as NULL) for the empty set.
QString ItemOptionsToColumn(TPlaylistItemOptions iOptions);
// The set of an "options" column: "All" every option, "-" none, else the options whose keys are
// among the text's pieces (split at a comma and any blanks after it); unknown pieces are passed
// over. An empty text gives iDefault.
TPlaylistItemOptions ItemOptionsFromColumn(const QString& iText, TPlaylistItemOptions iDefault);

class TSQLDBBackend;

// The ID of the item stored as the storage file of a storage path "/storages/<n>/files/<path>"
// (letter case of the prefix ignored), whether its row spells the path with "/" or "\"; none
// when there is no such item. "%" and "_" in the path are plain characters. Raises
// "Invalid filename: %s" for any other text.
std::optional<int64_t> FindStorageFileItem(TSQLDBBackend& b, const QString& iLocator);

}  // namespace velora
