// A small database kind for the browser tests: levels of folders and items, counters of what it was
// asked, and switches that make it slow or failing; its searches finish at once or when told.
#pragma once

#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

#include "application/base_database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"
#include "framework/sql_access.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"

namespace velora::test {

// A search that runs until Finish, which says "SEARCH_DONE".
class TTestSearchHandler final : public TUpdateObject, public virtual IDatabaseSearchHandler {
 public:
  using TUpdateObject::TUpdateObject;
  bool IsActive() override { return active; }
  void Finish() {
    active = false;
    PostChangeMessage(QStringLiteral("SEARCH_DONE"));
  }
  std::atomic<bool> active{false};
};

// A database of the tests: below its top a folder root, below that `folders` folders per level down
// to `depth` levels, each with `items` items (the even ones handed over with the node, the odd ones
// made from their ID when asked) and one text node. It counts its fills and item creations; `slowMs`
// delays every fill, `failing` makes it refuse.
class TTreeTestDatabase final : public TBaseAutoLockingDatabase {
 public:
  using TBaseAutoLockingDatabase::TBaseAutoLockingDatabase;
  ~TTreeTestDatabase() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTreeTestDatabase>(
        {ClassIDAttribute("TreeTestDB"), ClassDescriptionAttribute("Tree test database")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  QString GetUniqueID() override { return QStringLiteral("TreeTest:") + name; }
  QString GetCaption() override { return name; }

  void FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent, const TDatabaseNodeData& iData) override {
    ++fills;
    if (slowMs > 0) QThread::msleep(static_cast<unsigned long>(slowMs.load()));
    if (failing) throw EMessage(QStringLiteral("offline"));
    const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
    if (iData.NodeType == dbtree::ntRoot) {
      iTree->AddNode(iParent, self, dbtree::ntFolderRoot, QStringLiteral("Folders"), true, 0, {}, {}, 0, nullptr);
      iTree->AddNode(iParent, self, dbtree::ntArtistRoot, QStringLiteral("Artists"), true, 0, {}, {}, 0, nullptr);
      return;
    }
    const int level = iData.NodeType == dbtree::ntFolderRoot ? 0 : iData.SubType + 1;
    const QString path = iData.NodeType == dbtree::ntFolderRoot ? QString() : iData.Data;
    if (level < depth)
      for (int f = 0; f < folders; ++f) {
        const QString sub = path + QChar(QLatin1Char('A' + f));
        iTree->AddNode(iParent, self, dbtree::ntFolder, sub, true, 0, sub, {}, level, nullptr);
      }
    if (level == 0) return;
    iTree->AddNode(iParent, self, dbtree::ntText, QStringLiteral("note ") + path, false, 0, {}, {}, 0, nullptr);
    for (int i = 0; i < items; ++i) {
      const QString id = path + QLatin1Char('-') + QString::number(i);
      iTree->AddNode(iParent, self, dbtree::ntItem, id, false, 60.0 * i + 5, id, {}, 0,
                     i % 2 == 0 ? MakeItem(id) : nullptr);
    }
  }
  // Hits: the titles of `hits` that contain the text, added to the result at once; with `async`
  // the handler goes on searching until Finish.
  Ref<IDatabaseSearchHandler> SearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                          const Ref<IPlaylist>& iResult) override {
    ++searches;
    lastFields = iFields;
    if (searchFails) throw EMessage(QStringLiteral("locked"));
    for (const QString& title : hits)
      if (title.contains(iText, Qt::CaseInsensitive)) iResult->Add(MakeItem(title));
    auto handler = CreateObject<TTestSearchHandler>(fInstance);
    handler->active = async;
    handlers.push_back(handler);
    return handler;
  }
  // The hour playlists: one item named after the sub-playlist and the hour asked for ("0 11:00"),
  // or the refusal `playlistError`.
  Ref<IStrings> GetSubPlaylists() override {
    Ref<IStrings> list = FactoryOf(fInstance).CreateStrings();
    for (const QString& sub : subPlaylists) list->Add(sub);
    return list;
  }
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override {
    {
      std::lock_guard lock(askedMutex);
      askedSlots.push_back(iSlot);
    }
    if (slowMs > 0) QThread::msleep(static_cast<unsigned long>(slowMs.load()));
    if (!playlistError.isEmpty()) throw EMessage(playlistError);
    Ref<IPlaylist> playlist = FactoryOf(fInstance).CreatePlaylist();
    const TDateTimeFields fields = DecodeDateTime(iSlot);
    playlist->Add(MakeItem(QStringLiteral("%1 %2:%3")
                               .arg(iSubPlaylist)
                               .arg(fields.Hour, 2, 10, QLatin1Char('0'))
                               .arg(fields.Minute, 2, 10, QLatin1Char('0'))));
    return playlist;
  }
  Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID) override {
    ++creations;
    return MakeItem(iID);
  }
  Ref<IPlaylistItem> MakeItem(const QString& id) {
    Ref<IPlaylistItem> item = FactoryOf(fInstance).CreateDummyPlaylistItem();
    item->SetTitle(id);
    return item;
  }

  QString name = QStringLiteral("Test");
  int depth = 2, folders = 2, items = 2;
  std::atomic<int> fills{0}, creations{0}, slowMs{0};
  std::atomic<bool> failing{false};
  QStringList hits;
  QStringList subPlaylists{QStringLiteral("Main")};
  QString playlistError;
  std::mutex askedMutex;
  std::vector<TDateTime> askedSlots;
  bool async = false, searchFails = false;
  int searches = 0;
  TDatabaseSearchFields lastFields;
  std::vector<Ref<TTestSearchHandler>> handlers;

 protected:
  void DoConnect() override {}
  void DoDisconnect() override {}
};

// A new SQLite music database in `file`, its connection added to the instance's list and connected.
inline Ref<TDBConnectionLite> AddMusicDatabase(const Ref<IInstanceData>& instance, const Ref<IDatabaseList>& list,
                                               const QString& file) {
  const QString dbid =
      CreateMusicDatabase(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file)),
                          kDialectSQLite)
          .DatabaseID;
  auto connection = CreateObject<TDBConnectionLite>(instance);
  connection->SetFilename(file);
  connection->SetDatabaseID(dbid);
  connection->SetStation(QStringLiteral("1"));
  list->Add(std::dynamic_pointer_cast<IDatabase>(connection));
  connection->SetActiveSync();
  return connection;
}

inline QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i)
    titles << std::dynamic_pointer_cast<IPlaylistItem>(list->GetListItem(i))->GetTitle();
  return titles;
}

}  // namespace velora::test
