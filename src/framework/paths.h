// File names and file locations as every subsystem stores and reads them.
//
// Stored paths inside the instance's data folder (its root folder) begin with "$DATAFOLDER\", so
// they stay valid when the folder moves: they are collapsed to that form when stored and expanded
// when read. Stored paths may come from installations with either separator: "\" and "/" both
// separate folders in what these helpers read, and the prefix is recognised with either.
#pragma once

#include <QString>
#include <cstdint>

#include "framework/enum_helpers.h"
#include "framework/interface.h"

namespace velora {

class IStrings;
class IPersistentArray;
class IPersistentObject;
class IPersistentStorage;
class ISXMLNode;

// The stored prefix that stands for the data folder with a trailing delimiter.
inline constexpr const char16_t* kDataFolderPrefix = u"$DATAFOLDER\\";

// What a location names: a local file, a network address, a file of a database server, a file in
// memory, or nothing. Only fltLocal (0) names a local file.
VELORA_ENUM(TFileLocationType, "flt", (fltLocal, fltNetwork, fltDatabase, fltRAM, fltEmpty), ())

// The file name without folder and without extension (the text before the last ".").
QString ExtractFileTitle(const QString& iPath);
// Empty stays empty; any other path gets a trailing delimiter ("/") unless it ends with one.
QString IncludeTrailingDelimiterNonEmpty(const QString& iPath);
// A path inside the root folder (compared with regard to case) becomes "$DATAFOLDER\" + the rest;
// other paths stay.
QString CollapseDataFolder(const QString& iRootFolder, const QString& iPath);
// "$DATAFOLDER\" + rest (exact case; "/" after it also accepted) becomes the root folder with a
// trailing delimiter + rest; other paths stay.
QString ExpandDataFolder(const QString& iRootFolder, const QString& iPath);
// A path inside iOldBase (with regard to case) is moved under iNewBase; other paths stay.
QString RebasePath(const QString& iOldBase, const QString& iNewBase, const QString& iPath);

// By the lower-case prefix: "http:", "https:", "ftp:" network, "ram:" memory, "dbserver:"
// database server; the empty text fltEmpty; anything else a local file.
TFileLocationType GetFileLocationType(const QString& iLocation);
// The size from the file system; false (oSize untouched) when the file cannot be queried.
bool GetFileSizeByName(const QString& iFilename, int64_t& oSize);
// The target of a shell shortcut. Linux has none: the path itself. An empty path is refused
// with ERangeError.
QString ResolveShellLink(const QString& iPath);
// Every file (hidden ones included) matching the name pattern ("*" and "?") of iPattern in its
// folder, as folder + name; with iRecursive also in the subfolders, breadth first: the starting
// folder's matches first, then those one level down, and so on. Names match with regard to case.
Ref<IStrings> FindFiles(const QString& iPattern, bool iRecursive);

// File dialog filters: pairs of description "|" patterns "|"; "All files" last.
QString GetScriptFileFilter();
QString GetActionListFileFilter();

// The bytes of the program's resource iName of type iType (":/iType/iName"); empty when missing.
QByteArray LoadTextResource(const QString& iName, const QString& iType);
// The JSON text as an array; an empty text, text that does not parse and any other value give a
// new empty array.
Ref<IPersistentArray> LoadJSONArray(const QString& iText);
// A property list element as a value: "string", "date", "data" texts; "integer" and "real"
// numbers; "true", "false"; "array"; "dict" (key/value pairs). Raises "Invalid node name in
// dict: %s" and "Invalid node name: %s", and EConvertError for a number that is none.
Ref<IPersistentStorage> LoadPropertyListNode(const Ref<ISXMLNode>& iNode);
// A new list of the object's member names, in the object's order.
Ref<IStrings> PersistentObjectMemberNames(const Ref<IPersistentObject>& iObject);

}  // namespace velora
