/*
 * Gives databases their default behaviour and keeps the configured ones in a list that can be
 * searched in two ways. Direct lookups walk the live members under the list's read lock, while
 * cached lookups see only a snapshot behind a separate mutex. DoUpdate rebuilds that snapshot once
 * the base class has done its own update.
 */
#include "application/database_list.h"

#include <QSet>

#include "application/redaction.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"

namespace velora {

Ref<IPlaylist> IDatabase::GetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  (void)iSlot;
  (void)iSubPlaylist;
  throw EMessage(FillS(Tr("The database %s has no hour playlists."), {GetCaption()}));
}

Ref<IPlaylistItem> IDatabase::CreatePlaylistItem(const QString& iID) {
  (void)iID;
  throw EMessage(FillS(Tr("The database %s holds no items."), {GetCaption()}));
}

Ref<IDatabaseSearchHandler> IDatabase::SearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                                   const Ref<IPlaylist>& iResult) {
  (void)iText, (void)iFields, (void)iResult;
  throw EMessage(Tr("not implemented"));
}

void IDatabase::SavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  (void)iItem;
  throw EMessage(Tr("not implemented"));
}

void IDatabase::ExecuteSQL(const QString& iSQL) {
  (void)iSQL;
  throw EMessage(Tr("not implemented"));
}

// Goes through the virtual GetPlaylist, so a kind that overrides only that method gets this one
// and GetNextPlaylist as well. The time is passed on unrounded.
Ref<IPlaylist> IDatabase::GetCurrentPlaylist(int iSubPlaylist) { return GetPlaylist(LocalNow(), iSubPlaylist); }

Ref<IPlaylist> IDatabase::GetNextPlaylist(int iSubPlaylist) {
  // A TDateTime counts days, so 1.0 / 24 is one hour: at 14:25 the slot passed on is 15:25, and at
  // 23:25 it falls on the next day.
  return GetPlaylist(LocalNow() + 1.0 / 24, iSubPlaylist);
}

Ref<IStrings> IDatabase::GetSubPlaylists() {
  Ref<IStrings> list = TStringsAdapter::Create();
  list->AddObject(Tr("Master Playlist"), 3600);
  return list;
}

TDatabaseList::TDatabaseList(Ref<IInstanceData> instance)
    : TConfigObjectList(std::move(instance)), fCacheMutex(NewMutex()) {
  // A member's change counts as a change of the list.
  fReceivedItemChangeMessage = kDatabaseChangeMessage;
}

TDatabaseList::~TDatabaseList() {
  MarkDeleting();
  TMutexLocker lock(*fCacheMutex);
  fCache.clear();
}

const TPersistentClass& TDatabaseList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDatabaseList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TDatabaseList>& f) { f.XMLNodeName(QStringLiteral("Databases")); });
  return cls;
}

Ref<IDatabase> TDatabaseList::GetItem(int iIndex) { return Supports<IDatabase>(TConfigObjectList::GetItem(iIndex)); }

void TDatabaseList::ConnectAllSync() {
  // Held across all the blocking connects. Each failure is caught inside the loop, so one
  // unreachable database does not keep the later ones from being tried.
  TReadScope read(*this);
  for (const Ref<IInterface>& item : fItems) {
    auto database = Supports<IDatabase>(item);
    if (!database || !database->GetEnabled()) continue;
    try {
      database->SetActiveSync();
    } catch (const std::exception& error) {
      // The error of a connection may quote its connection text.
      LogFrameworkError(RedactSecrets(
          FillS(Tr("Error connecting to database %s: %s"), {database->GetCaption(), ErrorText(error)})));
      // It goes on trying in the background.
      database->SetActive(true);
    }
  }
  SetActive(true);
}

Ref<IDatabase> TDatabaseList::FindByUniqueID(const QString& iUniqueID) {
  TReadScope read(*this);
  for (const Ref<IInterface>& item : fItems)
    if (auto database = Supports<IDatabase>(item); database && database->GetUniqueID() == iUniqueID) return database;
  return nullptr;
}

Ref<IDatabase> TDatabaseList::FindByUniqueIDCached(const QString& iUniqueID, bool iUseDefault,
                                                   const Ref<IDatabase>& iExcept) {
  if (iUniqueID.isEmpty() && !iUseDefault) return nullptr;
  TMutexLocker lock(*fCacheMutex);
  for (const TCachedDatabase& cached : fCache) {
    // Skipped before the ID is compared, so it holds for the default too: with databases A and B
    // in that order, an empty ID and iExcept A, the answer is B.
    if (cached.Database == iExcept) continue;
    if (iUniqueID.isEmpty() || cached.UniqueID == iUniqueID) return cached.Database;
  }
  return nullptr;
}

void TDatabaseList::DoUpdate() {
  TConfigObjectList::DoUpdate();
  std::vector<TCachedDatabase> snapshot;
  QSet<QString> seen;
  for (const Ref<IInterface>& item : fItems) {
    auto database = Supports<IDatabase>(item);
    if (!database) continue;
    const QString id = database->GetUniqueID();
    // Lower-cased here although the lookups compare exactly: "Main" and "main" are reported as
    // duplicates, yet each is still found by its own spelling. Both enter the snapshot; for
    // identical IDs the first in list order wins.
    if (seen.contains(id.toLower()))
      LogFrameworkError(FillS(Tr("There are two or more databases with the same database ID (%s) registered in "
                                 "the configuration. This will lead to unexpected behaviour."),
                              {id}));
    seen.insert(id.toLower());
    snapshot.push_back({database, id});
  }
  // Locked only for the swap, after all calls into the members are done, so cached lookups hardly
  // wait. The old entries end up in the local vector, which was declared before the lock and so
  // releases its references after the mutex is free.
  TMutexLocker lock(*fCacheMutex);
  fCache.swap(snapshot);
}

}  // namespace velora
