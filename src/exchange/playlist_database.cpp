/*
 * Presents a playlist as a database and builds on that one which fills its playlist by scanning a
 * folder. Item IDs are positions in the held playlist written as decimal text, so an ID is good
 * only until the list is refilled. Items leave as clones marked with the database's ID and their
 * position, and saving one assigns it back to the stored item. The folder database prepares a
 * separate list from its cache, a scan or both, and only then refills the held one, so a failed
 * scan leaves the old content. With caching on, the list is also written into the scanned folder.
 */
#include "exchange/playlist_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// An item node's caption with its position, sorted and cut to one per caption that compares
// equal ignoring case (the first met stays).
struct TItemNode {
  QString Caption;
  QString Key;  // the caption in the locale's lower case
  int Position;
};

// Sorts ioNodes in place and adds one tree node per distinct key, with the playlist position as
// its ID. The sort is stable and callers push in playlist order, so the lowest position wins:
// "Intro" at 2 and "INTRO" at 5 give one node, "Intro" with ID "2".
void AddItemNodes(const Ref<IDatabaseTree>& iTree, uint32_t iParent, const Ref<IDatabase>& iDatabase,
                  const Ref<IPlaylist>& iPlaylist, std::vector<TItemNode>& ioNodes) {
  std::stable_sort(ioNodes.begin(), ioNodes.end(), [](const TItemNode& a, const TItemNode& b) {
    return QString::localeAwareCompare(a.Key, b.Key) < 0;
  });
  const TItemNode* previous = nullptr;
  for (const TItemNode& node : ioNodes) {
    if (previous && previous->Key == node.Key) continue;
    previous = &node;
    iTree->AddNode(iParent, iDatabase, dbtree::ntItem, node.Caption, false,
                   iPlaylist->GetItem(node.Position)->GetDuration(), QString::number(node.Position), {},
                   0, nullptr);
  }
}

}  // namespace

TPlaylistDatabase::TPlaylistDatabase(Ref<IInstanceData> instance)
    : TBaseAutoLockingDatabase(instance), fPlaylist(FactoryOf(instance).CreateTemporaryPlaylist()) {}

// Shut down here because a virtual call made from a base class's destructor no longer reaches this
// class's DoDisconnect.
TPlaylistDatabase::~TPlaylistDatabase() { ShutDownDatabase(); }

const TClassInfo& TPlaylistDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistDatabase>({});
  return info;
}

// Once the list is empty, Position throws for every ID handed out so far.
void TPlaylistDatabase::DoDisconnect() { fPlaylist->Clear(); }

// Turns an item ID into a list index, or throws EConvertError for text that is no integer and
// EListError for a number out of range. With three items "2" gives 2, while "3" and "-1" throw.
int TPlaylistDatabase::Position(const QString& iID) {
  int32_t position = 0;
  if (!TryStrToInt(iID, position))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(iID));
  if (position < 0 || position >= fPlaylist->GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(position));
  return position;
}

// The caller gets a clone, so its edits reach the stored item only through a save, which finds
// that item by the position written here.
Ref<IPlaylistItem> TPlaylistDatabase::HandOut(int iPosition) {
  const Ref<IPlaylistItem> item =
      std::dynamic_pointer_cast<IPlaylistItem>(fPlaylist->GetItem(iPosition)->Clone());
  item->SetDatabase(GetUniqueID());
  item->SetDatabaseID(QString::number(iPosition));
  return item;
}

Ref<IPlaylistItem> TPlaylistDatabase::DoCreatePlaylistItem(const QString& iID) {
  return HandOut(Position(iID));
}

void TPlaylistDatabase::DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  fPlaylist->GetItem(Position(iItem->GetDatabaseID()))->Assign(iItem);
}

// Searches to the end before returning, so iResult is already filled when the caller gets the
// handler. The requested fields are ignored: title, artist and attribute values are compared
// without regard to case, and an empty text matches every item.
Ref<IDatabaseSearchHandler> TPlaylistDatabase::DoSearchItems(const QString& iText, TDatabaseSearchFields,
                                                             const Ref<IPlaylist>& iResult) {
  const auto contains = [&](const QString& iValue) { return iValue.contains(iText, Qt::CaseInsensitive); };
  for (int i = 0, n = fPlaylist->GetCount(); i < n; ++i) {
    const Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
    bool match = iText.isEmpty() || contains(item->GetTitle()) || contains(item->GetArtist());
    if (!match)
      if (const Ref<IStrings> attributes = item->GetAttributes())
        for (int a = 0, count = attributes->GetCount(); a < count && !match; ++a)
          match = contains(attributes->GetValueFromIndex(a));
    if (match) iResult->Add(HandOut(i));
  }
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

void TPlaylistDatabase::DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                           const TDatabaseNodeData& iData) {
  const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
  const QLocale locale;
  const QString noArtist = Tr("(no artist)");
  // The artists' list and the lookup under one artist both use this, so the node for items without
  // an artist finds them again.
  const auto artistOf = [&](const Ref<IPlaylistItem>& iItem) {
    const QString artist = iItem->GetArtist();
    return artist.isEmpty() ? noArtist : artist;
  };
  switch (iData.NodeType) {
    case dbtree::ntRoot:
      iTree->AddNode(iParent, self, kPlaylistDBArtists, Tr("Artists"), true, 0, {}, {}, 0, nullptr);
      iTree->AddNode(iParent, self, kPlaylistDBAllFiles, Tr("All Files"), true, 0, {}, {}, 0, nullptr);
      break;
    case kPlaylistDBArtists: {
      std::vector<std::pair<QString, QString>> artists;  // key, caption
      for (int i = 0, n = fPlaylist->GetCount(); i < n; ++i) {
        const QString artist = artistOf(fPlaylist->GetItem(i));
        artists.emplace_back(locale.toLower(artist), artist);
      }
      std::stable_sort(artists.begin(), artists.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
      });
      // Sorting has put equal keys side by side, so comparing with the neighbour drops repeats,
      // and the first spelling in playlist order becomes the caption: "ABBA", "Abba" and "Zappa"
      // give the nodes "ABBA" and "Zappa".
      for (size_t i = 0; i < artists.size(); ++i) {
        if (i > 0 && artists[i].first == artists[i - 1].first) continue;
        iTree->AddNode(iParent, self, kPlaylistDBArtist, artists[i].second, true, 0, {}, {}, 0, nullptr);
      }
      break;
    }
    case kPlaylistDBAllFiles: {
      std::vector<TItemNode> nodes;
      for (int i = 0, n = fPlaylist->GetCount(); i < n; ++i) {
        const QString caption = GetItemDisplayName(fPlaylist->GetItem(i));
        nodes.push_back({caption, locale.toLower(caption), i});
      }
      AddItemNodes(iTree, iParent, self, fPlaylist, nodes);
      break;
    }
    case kPlaylistDBArtist: {
      // The same comparison as the artists' list: every spelling that list folded into this node
      // shows under it.
      const QString wanted = locale.toLower(iData.Caption);
      std::vector<TItemNode> nodes;
      for (int i = 0, n = fPlaylist->GetCount(); i < n; ++i) {
        const Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
        if (locale.toLower(artistOf(item)) != wanted) continue;
        // Two items of this artist with the same title share one node, which leads to the earlier
        // one in the playlist.
        const QString caption = item->GetTitle();
        nodes.push_back({caption, locale.toLower(caption), i});
      }
      AddItemNodes(iTree, iParent, self, fPlaylist, nodes);
      break;
    }
    default:
      break;
  }
}

}  // namespace velora

// --- folder database ---------------------------------------------------------------------------

namespace velora {

namespace {

// A file's name without its extension, a folder's whole name: "A.mp3" and the folder "a" are
// equal names, and the file comes first.
QString SortName(const QFileInfo& iEntry) {
  // Only the last extension is dropped, so "a.b.mp3" sorts as "a.b".
  return iEntry.isDir() ? iEntry.fileName() : iEntry.completeBaseName();
}

// Entries sorted by name ignoring case; of two equal names the one with capitals first.
QFileInfoList SortedEntries(const QString& iFolder) {
  QFileInfoList entries = QDir(iFolder).entryInfoList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  // The full file name decides last, so the order does not depend on how the system lists the
  // folder: "A.mp3", "a.mp3", "a.wav".
  std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
    const int folded = SortName(a).compare(SortName(b), Qt::CaseInsensitive);
    if (folded != 0) return folded < 0;
    const int cased = SortName(a).compare(SortName(b));
    return cased != 0 ? cased < 0 : a.fileName() < b.fileName();
  });
  return entries;
}

QString FileOf(const Ref<IPlaylistItem>& iItem) {
  const Ref<IFilePlaylistItem> file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  return file ? file->GetFilename() : QString();
}

}  // namespace

// Shuts down while this class's fields and overrides still exist. The base destructor calls it
// again, so a second call must do no harm.
TOnTheFlyDatabase::~TOnTheFlyDatabase() { ShutDownDatabase(); }

const TClassInfo& TOnTheFlyDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TOnTheFlyDatabase, TPlaylistDatabase>(
      {ClassIDAttribute(QStringLiteral("OnTheFly")), ClassDescriptionAttribute(QStringLiteral("On The Fly"))});
  return info;
}

const TPersistentClass& TOnTheFlyDatabase::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TOnTheFlyDatabase>(
      &TBaseDatabase::PersistentClass(), [](TFieldTable<TOnTheFlyDatabase>& f) {
        using T = TOnTheFlyDatabase;
        f.String(QStringLiteral("Directory"), &T::fDirectory);
        f.Boolean(QStringLiteral("Cached"), &T::fCached);
        f.Boolean(QStringLiteral("AutoRescan"), &T::fAutoRescan);
      });
  return cls;
}

// Code outside a scope reads the settings through these getters; inside an update scope, as at the
// end of Rescan, the fields are read directly.
QString TOnTheFlyDatabase::GetDirectory() {
  TReadScope read(*this);
  return fDirectory;
}
void TOnTheFlyDatabase::SetDirectory(const QString& iValue) {
  TUpdateScope update(*this);
  fDirectory = iValue;
}
bool TOnTheFlyDatabase::GetCached() {
  TReadScope read(*this);
  return fCached;
}
void TOnTheFlyDatabase::SetCached(bool iValue) {
  TUpdateScope update(*this);
  fCached = iValue;
}
bool TOnTheFlyDatabase::GetAutoRescan() {
  TReadScope read(*this);
  return fAutoRescan;
}
void TOnTheFlyDatabase::SetAutoRescan(bool iValue) {
  TUpdateScope update(*this);
  fAutoRescan = iValue;
}

QString TOnTheFlyDatabase::CacheFilename() { return GetDirectory() + QStringLiteral("/OnTheFlyCache.vrp"); }

QString TOnTheFlyDatabase::GetUniqueID() { return QStringLiteral("OnTheFly: ") + GetDirectory(); }

QString TOnTheFlyDatabase::GetDefaultCaption() { return GetDirectory() + QStringLiteral(" (on the fly)"); }

// Edits outlast a reconnect only through the cache file, so without caching no update is offered.
TDatabaseCapabilities TOnTheFlyDatabase::GetCapabilities() {
  if (GetCached()) return {TDatabaseCapability::dcUpdateItem};
  return {};
}

// Walks the folder depth first, appending audio files that are not in ioKnown and striking out
// those that are. All levels must share the one map, because what is left in it at the end counts
// as vanished.
void TOnTheFlyDatabase::ScanFolder(const QString& iFolder, QHash<QString, Ref<IPlaylistItem>>& ioKnown,
                                   const Ref<IPlaylist>& iList) {
  IFactory& factory = FactoryOf(GetInstance());
  for (const QFileInfo& entry : SortedEntries(iFolder)) {
    const QString name = iFolder + u'/' + entry.fileName();
    if (entry.isDir()) {
      ScanFolder(name, ioKnown, iList);
      continue;
    }
    if (!factory.IsAudioFile(name)) continue;
    // A file already in the list keeps its item, saved edits included, instead of being read
    // again.
    if (ioKnown.remove(name.toCaseFolded()) > 0) continue;
    LogSystem(lcStatus, FillS(Tr("Adding to database: %s"), {entry.fileName()}));
    // A file that cannot be read is logged and passed over, so it does not end the scan; not being
    // in the list, it is tried again next time.
    try {
      iList->Add(factory.CreateFilePlaylistItem(name, kAllFileImportTasks));
    } catch (const Exception& e) {
      LogSystem(lcWarning, FillS(Tr("Cannot add %s: %s"), {name, e.Message()}));
    }
  }
}

void TOnTheFlyDatabase::ScanInto(const Ref<IPlaylist>& iList, const QString& iDirectory) {
  const QFileInfo root(iDirectory);
  // A folder that is gone or unreadable (an unmounted share) must not empty the list and its
  // cache: the connect fails and is tried again.
  if (!root.isDir() || !root.isReadable() || !QDir(iDirectory).isReadable())
    throw EMessage(FillS(Tr("Cannot read the folder %s."), {iDirectory}));
  QHash<QString, Ref<IPlaylistItem>> known;
  for (int i = 0, n = iList->GetCount(); i < n; ++i) {
    const QString file = FileOf(iList->GetItem(i));
    // Items without a file stay out of the map and so are never removed as vanished.
    if (!file.isEmpty()) known.insert(file.toCaseFolded(), iList->GetItem(i));
  }
  ScanFolder(iDirectory, known, iList);
  // With a and b in the list and b and c in the folder, the scan strikes out b and appends c; a is
  // left over and removed here, which leaves b and c.
  for (const Ref<IPlaylistItem>& vanished : std::as_const(known)) iList->Remove(vanished);
}

void TOnTheFlyDatabase::WriteCache(const Ref<IPlaylist>& iList) {
  // Written beside the cache and renamed over it, so a failed write leaves the old cache whole.
  const QString cache = CacheFilename();
  // The native format goes by the extension.
  const QString part = GetDirectory() + QStringLiteral("/OnTheFlyCache.part.vrp");
  iList->SaveToFile(part);
  // QFile::rename would refuse to replace an existing cache. Both names lie in the same folder, so
  // no move between file systems is needed.
  if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(cache).constData()) != 0) {
    // The error text is fetched before the remove, which may change errno.
    const QString error = QString::fromLocal8Bit(std::strerror(errno));
    QFile::remove(part);
    throw EMessage(FillS(Tr("Cannot write %s: %s"), {cache, error}));
  }
}

// Copies the list under one update scope, walks the folder outside any, and refills the held list
// under a second, so the slow scan does not hold up other users. If the scan throws, the held list
// is untouched.
void TOnTheFlyDatabase::Rescan() {
  const QString directory = GetDirectory();
  const Ref<IPlaylist> list = FactoryOf(GetInstance()).CreateTemporaryPlaylist();
  {
    TUpdateScope update(*this);
    for (int i = 0, n = fPlaylist->GetCount(); i < n; ++i) list->Add(fPlaylist->GetItem(i));
  }
  ScanInto(list, directory);
  TUpdateScope update(*this);
  fPlaylist->Clear();
  for (int i = 0, n = list->GetCount(); i < n; ++i) fPlaylist->Add(list->GetItem(i));
  if (fCached) WriteCache(fPlaylist);
}

void TOnTheFlyDatabase::DoConnect() {
  const QString directory = GetDirectory();
  if (directory.isEmpty()) throw EMessage(Tr("Directory not set."));
  const Ref<IPlaylist> list = FactoryOf(GetInstance()).CreateTemporaryPlaylist();
  const bool cached = GetCached();
  const QString cache = CacheFilename();
  // Without a cache file the scan below starts from an empty list and reads every file; with one,
  // the folder is looked at only when AutoRescan is on.
  const bool fromCache = cached && QFileInfo::exists(cache);
  if (fromCache) list->LoadFromFile(cache);
  if (!fromCache || GetAutoRescan()) ScanInto(list, directory);
  // Written before the held list is refilled, so a failed write fails the connect with the old
  // content still in place.
  if (cached) WriteCache(list);
  TUpdateScope update(*this);
  fPlaylist->Clear();
  for (int i = 0, n = list->GetCount(); i < n; ++i) fPlaylist->Add(list->GetItem(i));
}

void TOnTheFlyDatabase::DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  const int position = Position(iItem->GetDatabaseID());
  // A rescan since the item was handed out may have moved another file to its position.
  if (FileOf(fPlaylist->GetItem(position)).compare(FileOf(iItem), Qt::CaseInsensitive) != 0)
    throw EMessage(Tr("The item has moved; search again."));
  TPlaylistDatabase::DoSavePlaylistItem(iItem);
  // The whole cache is rewritten for each saved item. If that fails, the caller gets the exception
  // although the item in memory has already changed.
  if (fCached) WriteCache(fPlaylist);
}

}  // namespace velora
