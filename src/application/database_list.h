// The databases configured for the instance: a configuration object list stored in category
// "database" as sections "Database0", "Database1"... Playlist items name their database by its
// unique ID; for those lookups the list keeps a snapshot of its members (with their IDs) behind a
// lock of its own, so any thread finds a database without waiting for the list, seeing either the
// membership before or after a change.
#pragma once

#include <QString>
#include <vector>

#include "application/config_object_list.h"
#include "application/database.h"
#include "framework/mutex.h"

namespace velora {

class IDatabaseList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{3CB43F40-31DC-4DE8-8FD3-150C428AD0E0}";
  virtual Ref<IDatabase> GetItem(int iIndex) = 0;
  // Connects every enabled database and waits for each; one that fails is logged and left to go
  // on trying in the background. Then the list (and so every member) is set active.
  virtual void ConnectAllSync() = 0;
  // The first member whose unique ID equals iUniqueID exactly; none when no member has it.
  virtual Ref<IDatabase> FindByUniqueID(const QString& iUniqueID) = 0;
  // From the snapshot: the first database whose unique ID equals iUniqueID and which is not
  // iExcept. An empty iUniqueID stands for the default database (the first one not iExcept) when
  // iUseDefault is set, and finds none otherwise.
  virtual Ref<IDatabase> FindByUniqueIDCached(const QString& iUniqueID, bool iUseDefault,
                                              const Ref<IDatabase>& iExcept) = 0;
};

class TDatabaseList : public TConfigObjectList, public virtual IDatabaseList {
public:
  explicit TDatabaseList(Ref<IInstanceData> instance);
  ~TDatabaseList() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IDatabaseList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IDatabase::IID); }

  Ref<IDatabase> GetItem(int iIndex) override;
  void ConnectAllSync() override;
  Ref<IDatabase> FindByUniqueID(const QString& iUniqueID) override;
  Ref<IDatabase> FindByUniqueIDCached(const QString& iUniqueID, bool iUseDefault,
                                      const Ref<IDatabase>& iExcept) override;

protected:
  // After every change: warns of unique IDs used twice and refreshes the snapshot.
  void DoUpdate() override;

private:
  struct TCachedDatabase {
    Ref<IDatabase> Database;
    QString UniqueID;  // taken with the snapshot, so lookups never call into the members
  };
  Ref<IMutex> fCacheMutex;
  std::vector<TCachedDatabase> fCache;
};

}  // namespace velora
