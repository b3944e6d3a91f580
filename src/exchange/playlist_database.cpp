#include "exchange/playlist_database.h"

#include <QLocale>
#include <algorithm>

#include "application/factory.h"
#include "framework/conversions.h"
#include "framework/strings.h"
#include "framework/translate.h"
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

TPlaylistDatabase::~TPlaylistDatabase() { ShutDownDatabase(); }

const TClassInfo& TPlaylistDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistDatabase>({});
  return info;
}

void TPlaylistDatabase::DoDisconnect() { fPlaylist->Clear(); }

int TPlaylistDatabase::Position(const QString& iID) {
  int32_t position = 0;
  if (!TryStrToInt(iID, position))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(iID));
  if (position < 0 || position >= fPlaylist->GetCount())
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(position));
  return position;
}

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
