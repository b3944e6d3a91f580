/*
 * Turns paths into their stored form and back, and reads files, resources, JSON and property lists
 * for other code. CollapseDataFolder and RebasePath share StartsWithFolder, which decides whether
 * a path lies inside a folder and hands back the rest; ExpandDataFolder undoes the collapsing by
 * testing for the prefix itself. The path helpers work on the text alone, while GetFileSizeByName
 * and FindFiles ask the file system. The loaders differ on bad input: LoadJSONArray falls back to
 * an empty array, LoadPropertyListNode throws.
 */
#include "framework/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <deque>

#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

bool IsDelimiter(QChar c) { return c == u'/' || c == u'\\'; }

// The later of the two separators, -1 when there is none; callers add 1, so a bare name then
// starts at 0.
int LastDelimiter(const QString& path) {
  return int(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')));
}

// base + delimiter begins the path (with regard to case; either separator after the base).
bool StartsWithFolder(const QString& path, const QString& base, QString& rest) {
  if (base.isEmpty()) return false;
  // Trailing separators are cut so that "/data" and "/data/" act alike. With either base
  // "/data/a.wav" gives the rest "a.wav", while "/database/a.wav" fails because the character
  // after the base is no separator. The root "/" shrinks to an empty text and still matches paths
  // that begin with a separator.
  QString folder = base;
  while (!folder.isEmpty() && IsDelimiter(folder.back())) folder.chop(1);
  // The length test comes first because it keeps path[folder.size()] in range; it also means that
  // the folder itself, without a separator after it, is not inside.
  if (path.size() <= folder.size() || !path.startsWith(folder, Qt::CaseSensitive) || !IsDelimiter(path[folder.size()]))
    return false;
  rest = path.mid(folder.size() + 1);
  return true;
}

}  // namespace

QString ExtractFileTitle(const QString& iPath) {
  const QString name = iPath.mid(LastDelimiter(iPath) + 1);
  // Searched in the name alone, so a dot in a folder does not count. "a.tar.gz" gives "a.tar", and
  // ".profile" gives an empty title.
  const int dot = int(name.lastIndexOf(u'.'));
  return dot < 0 ? name : name.left(dot);
}

QString IncludeTrailingDelimiterNonEmpty(const QString& iPath) {
  if (iPath.isEmpty() || IsDelimiter(iPath.back())) return iPath;
  return iPath + u'/';
}

QString CollapseDataFolder(const QString& iRootFolder, const QString& iPath) {
  QString rest;
  if (!StartsWithFolder(iPath, iRootFolder, rest)) return iPath;
  // Separators within the rest stay as they are: with root "/data", "/data/x/y.wav" becomes
  // "$DATAFOLDER\x/y.wav".
  return QString::fromUtf16(kDataFolderPrefix) + rest;
}

QString ExpandDataFolder(const QString& iRootFolder, const QString& iPath) {
  const QString prefix = QString::fromUtf16(kDataFolderPrefix);
  // The prefix is compared without its last character, which is then tested as either separator;
  // the size test keeps that index in range.
  if (iPath.size() < prefix.size() || !iPath.startsWith(prefix.left(prefix.size() - 1), Qt::CaseSensitive) ||
      !IsDelimiter(iPath[prefix.size() - 1]))
    return iPath;
  QString root = iRootFolder;
  // An empty root gets no separator, so the result is then the rest alone, a relative path.
  if (!root.isEmpty() && !IsDelimiter(root.back())) root += u'/';
  return root + iPath.mid(prefix.size());
}

QString RebasePath(const QString& iOldBase, const QString& iNewBase, const QString& iPath) {
  QString rest;
  if (!StartsWithFolder(iPath, iOldBase, rest)) return iPath;
  QString base = iNewBase;
  // Unlike in ExpandDataFolder, an empty new base also becomes "/".
  if (base.isEmpty() || !IsDelimiter(base.back())) base += u'/';
  return base + rest;
}

TFileLocationType GetFileLocationType(const QString& iLocation) {
  if (iLocation.isEmpty()) return fltEmpty;
  const QString lower = iLocation.toLower();
  // The colon belongs to each prefix, so a local name such as "http_notes.txt" stays local.
  if (lower.startsWith(u"http:") || lower.startsWith(u"https:") || lower.startsWith(u"ftp:")) return fltNetwork;
  if (lower.startsWith(u"ram:")) return fltRAM;
  if (lower.startsWith(u"dbserver:")) return fltDatabase;
  return fltLocal;
}

bool GetFileSizeByName(const QString& iFilename, int64_t& oSize) {
  if (iFilename.isEmpty()) return false;
  const QFileInfo info(iFilename);
  if (!info.exists() || info.isDir()) return false;
  oSize = info.size();
  return true;
}

QString ResolveShellLink(const QString& iPath) {
  if (iPath.isEmpty()) throw ERangeError();
  return iPath;
}

Ref<IStrings> FindFiles(const QString& iPattern, bool iRecursive) {
  auto result = TStringsAdapter::Create();
  const int split = LastDelimiter(iPattern);
  // A pattern without a folder searches the current one, and its results carry "./" in front. The
  // start keeps its separator, so names can be appended directly.
  const QString start = split < 0 ? QStringLiteral("./") : iPattern.left(split + 1);
  const QString namePattern = iPattern.mid(split + 1);
  // First in, first out: a folder's subfolders wait behind those already queued, which gives the
  // breadth-first order.
  std::deque<QString> queue{start};
  while (!queue.empty()) {
    const QString folder = queue.front();
    queue.pop_front();
    QDir dir(folder);
    const QStringList names =
        dir.entryList({namePattern}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive, QDir::Unsorted);
    for (const QString& name : names) result->Add(folder + name);
    if (iRecursive) {
      // Listed without the name pattern, since a folder that does not match it may hold files that
      // do. Leaving out "." and ".." keeps the walk from queueing the same folder again and again.
      const QStringList subfolders =
          dir.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
      for (const QString& sub : subfolders) queue.push_back(folder + sub + u'/');
    }
  }
  return result;
}

QString GetScriptFileFilter() {
  return GetEditionName() + QLatin1Char(' ') + Translate(QStringLiteral("Script files")) + QStringLiteral(" (*.vrs)|*.vrs|") +
         Translate(QStringLiteral("All files")) + QStringLiteral("|*.*");
}

QString GetActionListFileFilter() {
  return GetEditionName() + QLatin1Char(' ') + Translate(QStringLiteral("Action List")) + QStringLiteral(" (*.vra)|*.vra|") +
         Translate(QStringLiteral("All files")) + QStringLiteral("|*.*");
}

QByteArray LoadTextResource(const QString& iName, const QString& iType) {
  QFile file(QStringLiteral(":/") + iType + u'/' + iName);
  // A missing resource and an empty one give the same result.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

Ref<IPersistentArray> LoadJSONArray(const QString& iText) {
  if (!iText.isEmpty()) {
    try {
      // JSON that parses to something other than an array gives null here and falls through to the
      // empty array below, so callers never get null.
      if (auto array = Supports<IPersistentArray>(JSONToPersistentStorage(iText))) return array;
    } catch (const Exception&) {
      // Not JSON: an empty array, as for any value that is no array.
    }
  }
  return CreatePersistentArray();
}

Ref<IPersistentStorage> LoadPropertyListNode(const Ref<ISXMLNode>& iNode) {
  const QString name = iNode->GetNodeName();
  // Only element children count, so the white space between tags does not upset the pairing of
  // keys and values in a dict.
  auto elements = [&] {
    std::vector<Ref<ISXMLNode>> result;
    auto children = iNode->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i)
      if (auto child = children->GetItem(i); child->IsElement()) result.push_back(child);
    return result;
  };
  // "date" and "data" keep their text as written; nothing is parsed or decoded here.
  if (name == u"string" || name == u"date" || name == u"data") return CreatePersistentString(iNode->GetNodeText());
  // Property lists always write "."; StrToFloatAnySep reads it whatever the user's locale.
  if (name == u"integer" || name == u"real") return CreatePersistentNumber(StrToFloatAnySep(iNode->GetNodeText().trimmed()));
  if (name == u"true") return CreatePersistentBoolean(true);
  if (name == u"false") return CreatePersistentBoolean(false);
  if (name == u"array") {
    auto array = CreatePersistentArray();
    for (const auto& child : elements()) array->Add(LoadPropertyListNode(child));
    return array;
  }
  if (name == u"dict") {
    auto object = CreatePersistentObject();
    const auto children = elements();
    // Steps over pairs, key first and value second. The bound k + 1 leaves out a last element
    // without a partner: three elements give one pair.
    for (size_t k = 0; k + 1 < children.size(); k += 2) {
      const QString keyName = children[k]->GetNodeName();
      if (keyName != u"key") throw Exception(QStringLiteral("Invalid node name in dict: %1").arg(keyName));
      object->SetValue(children[k]->GetNodeText(), LoadPropertyListNode(children[k + 1]));
    }
    return object;
  }
  throw Exception(QStringLiteral("Invalid node name: %1").arg(name));
}

Ref<IStrings> PersistentObjectMemberNames(const Ref<IPersistentObject>& iObject) {
  QStringList names;
  iObject->GetNames(names);
  return TStringsAdapter::FromList(names);
}

}  // namespace velora
