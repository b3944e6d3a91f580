/*
 * Gathers the changes of a list's items and answers lookups by ID. Messages enter through
 * HandleMessageEx, which merges their flags into two hashes of pending changes;
 * SendChangeNotification later empties these and posts one message per entry. AfterInsert and
 * AfterRemove keep the ID hashes in step with the positions, and the two Find methods read them
 * under a read scope. Metadata changes are gathered under the metadata's ID and turned into the
 * item's ID only when posted, so forwarding them depends on fMetadataIDMap.
 */
#include "framework/observable_list.h"

#include "framework/message.h"
#include "framework/persistent_storage.h"

namespace velora {

namespace {

// Merges with OR: flags 0x1 and then 0x4 for one ID leave a single entry of 0x5. Flags of 0 also
// make an entry, which is forwarded like the others.
void AddFlags(QHash<TObjectID, uint32_t>& pending, TObjectID id, uint32_t details) {
  auto it = pending.find(id);
  if (it == pending.end()) pending.insert(id, details);
  else *it |= details;
}

}  // namespace

TObservableList::TObservableList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TBaseList(std::move(instance), std::move(sharedLock)) {}

const TPersistentClass& TObservableList::PersistentClass() {
  // Built once, on the first call. The empty field function declares no stored fields here, so the
  // ID hashes are filled by insertions and not by loading fields.
  static const TPersistentClass cls = TPersistentClass::Declare<TObservableList>(
      &TBaseList::PersistentClass(), [](TFieldTable<TObservableList>&) {});
  return cls;
}

int TObservableList::IndexOfID(TObjectID iID) {
  TReadScope read(*this);
  for (size_t i = 0; i < fItems.size(); ++i) {
    auto observable = Supports<IObservable>(fItems[i]);
    if (observable && observable->GetObjectID() == iID) return static_cast<int>(i);
  }
  return -1;
}

Ref<IObservable> TObservableList::FindByID(TObjectID iID) {
  TReadScope read(*this);
  return fItemIDMap.value(iID);
}

Ref<IObservable> TObservableList::FindByMetadataID(TObjectID iID) {
  TReadScope read(*this);
  // Two steps, metadata ID to item ID and item ID to item; null when the first finds nothing.
  auto it = fMetadataIDMap.constFind(iID);
  return it == fMetadataIDMap.constEnd() ? nullptr : fItemIDMap.value(*it);
}

Ref<IObservable> TObservableList::DoGetItem(int index) const {
  return Supports<IObservable>(fItems.at(static_cast<size_t>(index)));
}

void TObservableList::HandleMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast) {
  TBaseList::HandleMessageEx(message, remaining, isLast);
  const QString type = message->GetMessageType();
  auto flags = [&] { return message->GetDataCount() > 0 ? message->GetData(0).toUInt() : 0u; };
  if (type == fReceivedItemChangeMessage) AddPendingItemChange(flags(), message->GetSender());
  else if (type == fReceivedMetadataChangeMessage) AddPendingMetadataChange(flags(), false, message->GetSender());
  // While more messages of the batch remain this is false, and SendChangeNotification leaves the
  // gathered entries for a later call.
  fBroadcastPending = isLast;
}

void TObservableList::AddPendingItemChange(uint32_t details, TObjectID id) {
  AddFlags(fPendingItemChanges, id, details);
  fChanged |= CHANGE_LIST_CONTENT;
}

void TObservableList::AddPendingMetadataChange(uint32_t details, bool broadcast, TObjectID id) {
  AddFlags(fPendingMetadataChanges, id, details);
  fChanged |= CHANGE_LIST_CONTENT;
  if (broadcast) fBroadcastPending = true;
}

void TObservableList::SendChangeNotification() {
  TBaseList::SendChangeNotification();
  if (!fBroadcastPending) return;
  // Taken out first: posting may run observers' code that changes the list again.
  auto items = std::exchange(fPendingItemChanges, {});
  for (auto it = items.cbegin(); it != items.cend(); ++it)
    PostChangeMessage(fForwardedItemChangeMessage, {QVariant::fromValue<qint64>(it.key()), QVariant::fromValue<uint>(it.value())});
  auto metadata = std::exchange(fPendingMetadataChanges, {});
  for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
    auto item = fMetadataIDMap.constFind(it.key());
    // Metadata removed since its change was gathered has no entry here, so that change is dropped.
    if (item == fMetadataIDMap.constEnd()) continue;
    PostChangeMessage(fForwardedMetadataChangeMessage, {QVariant::fromValue<qint64>(*item), QVariant::fromValue<uint>(it.value())});
  }
}

void TObservableList::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  if (!Supports<IObservable>(item)) throw EIntfCastError();
  TBaseList::BeforeInsert(item, metadata, index);
}

void TObservableList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TBaseList::AfterInsert(item, metadata, index);
  // Not null here, because BeforeInsert has already refused items without IObservable.
  auto observable = Supports<IObservable>(item);
  const TObjectID id = observable->GetObjectID();
  fItemIDMap.insert(id, observable);
  ++fItemIDCounts[id];
  if (auto observableMetadata = Supports<IObservable>(metadata))
    fMetadataIDMap.insert(observableMetadata->GetObjectID(), id);
}

void TObservableList::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                  bool clearing) {
  TBaseList::AfterRemove(item, metadata, index, clearing);
  if (auto observable = Supports<IObservable>(item)) {
    const TObjectID id = observable->GetObjectID();
    // While another occurrence stays, the item is still found by its ID.
    auto count = fItemIDCounts.find(id);
    // An item inserted twice has count 2: the first removal leaves 1 and both entries stay, the
    // second reaches 0 and drops them.
    if (count == fItemIDCounts.end() || --*count <= 0) {
      fItemIDCounts.remove(id);
      fItemIDMap.remove(id);
    }
  }
  // The list makes one metadata object per position, so its entry goes with the position.
  if (auto observableMetadata = Supports<IObservable>(metadata))
    fMetadataIDMap.remove(observableMetadata->GetObjectID());
}

}  // namespace velora
