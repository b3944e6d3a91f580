// A list of observable items that tells its observers which item changed and how. The list's own
// queue receives every change message of its items (and of their metadata when it observes it);
// it gathers them per item and, at the end of each batch, forwards one "LIST_ITEMCHANGE" or
// "LIST_METADATACHANGE" per item carrying the item's object ID and the union of the flags, so a
// burst of changes to one item gives one message. Every gathered change also counts as a change of
// the list ("LIST_CHANGE" with 0x1). Items are found fast by object ID or by their metadata's ID.
#pragma once

#include "framework/base_list.h"

#include <QHash>
#include <QString>

namespace velora {

class IObservableList : public virtual IBaseList {
public:
  static constexpr const char* IID = "{E9CE75BB-0A06-4CF6-B03F-CF9D7FFA642B}";

  // Position of the first item with that ID (a linear search); -1 when none.
  virtual int IndexOfID(TObjectID iID) = 0;
  virtual Ref<IObservable> FindByID(TObjectID iID) = 0;
  // The item whose metadata has that ID.
  virtual Ref<IObservable> FindByMetadataID(TObjectID iID) = 0;
};

class TObservableList : public TBaseList, public virtual IObservableList {
public:
  explicit TObservableList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int IndexOfID(TObjectID iID) override;
  Ref<IObservable> FindByID(TObjectID iID) override;
  Ref<IObservable> FindByMetadataID(TObjectID iID) override;

protected:
  void HandleMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast) override;
  void SendChangeNotification() override;
  // Refuses an item without IObservable (EIntfCastError) before it is stored, so an observable
  // list holds only observable items and every one of them is in the ID map.
  void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  // An item held more than once keeps its ID map entry until its last occurrence goes.
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  virtual void AddPendingItemChange(uint32_t details, TObjectID id);
  // `broadcast`: forward at the end of the current update without waiting for a batch end.
  virtual void AddPendingMetadataChange(uint32_t details, bool broadcast, TObjectID id);
  // The item at a position as IObservable, without locking (the caller holds the lock).
  Ref<IObservable> DoGetItem(int index) const;

  QString fReceivedItemChangeMessage = QStringLiteral("CHANGE");
  QString fForwardedItemChangeMessage = QStringLiteral("LIST_ITEMCHANGE");
  QString fReceivedMetadataChangeMessage = QStringLiteral("METADATA_CHANGE");
  QString fForwardedMetadataChangeMessage = QStringLiteral("LIST_METADATACHANGE");
  bool fBroadcastPending = false;
  QHash<TObjectID, uint32_t> fPendingItemChanges;
  QHash<TObjectID, uint32_t> fPendingMetadataChanges;
  QHash<TObjectID, Ref<IObservable>> fItemIDMap;
  QHash<TObjectID, int> fItemIDCounts;  // occurrences in the list per item ID
  QHash<TObjectID, TObjectID> fMetadataIDMap;
};

}  // namespace velora
