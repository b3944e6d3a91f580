// A database kind of the tests that holds items in a map: by database ID and, on the connection
// kind, by external ID, with the connection's options and stored settings. It counts how often it
// is asked, so tests can see that a load looks the database and its settings up only once.
#pragma once

#include <map>

#include "application/config_object.h"
#include "application/database.h"
#include "application/factory.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"

namespace velora::test {

template <class DatabaseInterface>
class TItemDatabaseBase : public TConfigObject, public virtual DatabaseInterface {
public:
  explicit TItemDatabaseBase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  ~TItemDatabaseBase() override { this->StopBeforeDestruction(); }
  QString GetObjectClassID() const override { return QStringLiteral("TestItemDatabase"); }
  QString GetUniqueID() override { return uniqueID; }
  QString GetCaption() override { return uniqueID; }
  void SetActiveSync() override {}
  bool GetEnabled() override {
    ++enabledReads;
    return TConfigObject::GetEnabled();
  }
  Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID) override {
    ++lookups;
    auto found = byID.find(iID);
    if (found == byID.end()) throw EMessage(QStringLiteral("Item %1 not found").arg(iID));
    return cloneItems ? std::dynamic_pointer_cast<IPlaylistItem>(found->second->Clone()) : found->second;
  }
  // A break titled `title` under that database ID and external ID.
  Ref<IPlaylistItem> Put(const QString& id, const QString& externalID, const QString& title) {
    Ref<IPlaylistItem> item = FactoryOf(GetInstance()).CreateBreakPlaylistItem();
    item->SetTitle(title);
    item->SetDatabase(uniqueID);
    item->SetDatabaseID(id);
    item->SetExternalID(externalID);
    byID[id] = item;
    return item;
  }

  QString uniqueID;
  std::map<QString, Ref<IPlaylistItem>> byID;
  int enabledReads = 0, lookups = 0;
  // Hand out a copy per lookup, as a real database makes a new item each time (the tests that
  // count on the same object leave it off).
  bool cloneItems = false;
};

// Not a connection: it knows no external IDs and no settings.
class TPlainItemDatabase final : public TItemDatabaseBase<IDatabase> {
public:
  using TItemDatabaseBase::TItemDatabaseBase;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainItemDatabase>({ClassIDAttribute("TestItemDatabase")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

class TItemDBConnection final : public TItemDatabaseBase<IDBConnection> {
public:
  using TItemDatabaseBase::TItemDatabaseBase;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TItemDBConnection>({ClassIDAttribute("TestItemDBConnection")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void SavePlaylist(TDateTime, int, const Ref<IPlaylist>&) override {}
  Ref<IPlaylistItem> CreatePlaylistItemEx(const QString& iID, bool iExternal) override {
    if (!iExternal) return CreatePlaylistItem(iID);
    ++lookups;
    for (const auto& [id, item] : byID)
      if (item->GetExternalID() == iID) return item;
    throw EMessage(QStringLiteral("External ID %1 not found").arg(iID));
  }
  Ref<IPlaylistItem> SavePlaylistItemEx(const Ref<IPlaylistItem>& iItem, TDBSaveOptions iOptions,
                                        const QString& iDefaultFolder) override {
    if (!iOptions.Contains(soAddItem)) throw EMessage(QStringLiteral("Invalid item."));
    const QString id = QStringLiteral("new%1").arg(byID.size() + 1);
    iItem->SetDatabase(uniqueID);
    iItem->SetDatabaseID(id);
    byID[id] = iItem;
    folders[id] = iDefaultFolder.isEmpty() ? QStringLiteral("<default folder>") : iDefaultFolder;
    return iItem;
  }
  TDBOptions GetOptions() override { return options; }
  void SetOptions(TDBOptions iValue) override { options = iValue; }
  QString GetConfigValue(const QString& iName, const QString& iDefault) override {
    ++configReads;
    auto found = config.find(iName);
    return found == config.end() ? iDefault : found->second;
  }

  TDBOptions options;
  std::map<QString, QString> config;
  std::map<QString, QString> folders;  // database ID -> the folder a saved item went to
  int configReads = 0;
};

}  // namespace velora::test
