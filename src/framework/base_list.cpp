#include "framework/base_list.h"

#include <algorithm>
#include <random>

#include "framework/error_log.h"
#include "framework/lcs.h"
#include "framework/message_queue.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

// Items are stored and compared as their basic interface: two references to one object match.
inline const IInterface* Identity(const Ref<IInterface>& item) { return item.get(); }

// A generator of its own for every shuffle: the shared one behind object IDs and queue handles
// is never touched, let alone reseeded.
std::mt19937_64 NewShuffleGenerator() {
  std::random_device device;
  return std::mt19937_64((uint64_t(device()) << 32) ^ device());
}

}  // namespace

TBaseList::TBaseList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableObject(std::move(instance), std::move(sharedLock)) {
  fChangeMessage = QStringLiteral("LIST_CHANGE");
  // Most lists (the action lists, envelope and cue data of every playlist item) never observe an
  // item; their queue is made when the first observable item comes in.
  fLazyMessageQueue = true;
}

TBaseList::~TBaseList() {
  // No hook runs and no message is delivered from here on; the references go without hooks.
  MarkDeleting();
  fItems.clear();
  fMetadata.clear();
  fItemsIndex.clear();
  fIndexValid = false;
}

const TPersistentClass& TBaseList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseList>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TBaseList>&) {});
  return cls;
}

std::unique_ptr<TMessageQueue> TBaseList::CreateMessageQueue() {
  if (!GetMessageDispatcher()) return nullptr;
  return NewDefaultQueue(false);
}

Ref<IBaseList> TBaseList::CreateEmpty() {
  const auto& creator = GetPersistentClass().Creator();
  Ref<IBaseList> list =
      creator ? Supports<IBaseList>(creator(GetInstance())) : nullptr;
  if (!list)
    throw EInvalidCast(
        QStringLiteral("%1 cannot create an empty list of its class").arg(ClassName()));
  return list;
}

void TBaseList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int TBaseList::GetCount() {
  TReadScope read(*this);
  return static_cast<int>(fItems.size());
}

bool TBaseList::IsEmpty() { return GetCount() == 0; }

int TBaseList::Add(const Ref<IInterface>& iItem) { return AddWithMetadata(iItem, nullptr); }

int TBaseList::AddWithMetadata(const Ref<IInterface>& iItem, const Ref<IInterface>& iMetadata) {
  TUpdateScope update(*this);
  const int position = static_cast<int>(fItems.size());
  InsertWithMetadata(position, iItem, iMetadata);
  return position;
}

void TBaseList::Insert(int iIndex, const Ref<IInterface>& iItem) {
  InsertWithMetadata(iIndex, iItem, nullptr);
}

void TBaseList::InsertWithMetadata(int iIndex, const Ref<IInterface>& iItem,
                                   const Ref<IInterface>& iMetadata) {
  TUpdateScope update(*this);
  CheckIndex(iIndex, static_cast<int>(fItems.size()) + 1);
  Ref<IInterface> metadata;
  CreateMetadata(iItem, metadata);
  InitMetadata(iMetadata, metadata);
  BeforeInsert(iItem, metadata, iIndex);
  fItems.insert(fItems.begin() + iIndex, iItem);
  fMetadata.insert(fMetadata.begin() + iIndex, metadata);
  IndexInserted(Identity(iItem), iIndex);
  AfterInsert(iItem, metadata, iIndex);
  fChanged |= CHANGE_LIST_CONTENT;
}

void TBaseList::Move(int oldIndex, int newIndex) {
  TUpdateScope update(*this);
  CheckIndex(oldIndex, static_cast<int>(fItems.size()));
  Ref<IInterface> item = fItems[size_t(oldIndex)];
  Ref<IInterface> metadata = fMetadata[size_t(oldIndex)];
  BeforeMove(item, metadata, oldIndex, newIndex);
  fItems.erase(fItems.begin() + oldIndex);
  fMetadata.erase(fMetadata.begin() + oldIndex);
  const int position = std::clamp(newIndex, 0, static_cast<int>(fItems.size()));
  fItems.insert(fItems.begin() + position, item);
  fMetadata.insert(fMetadata.begin() + position, metadata);
  IndexMoved(Identity(item), oldIndex, position);
  AfterMove(item, metadata, oldIndex, position);
  fChanged |= CHANGE_LIST_CONTENT;
}

bool TBaseList::Delete(int iIndex) {
  TUpdateScope update(*this);
  CheckIndex(iIndex, static_cast<int>(fItems.size()));
  // The flag is set also when nothing is removed: the caller asked for a change.
  fChanged |= CHANGE_LIST_CONTENT;
  Ref<IInterface> item = fItems[size_t(iIndex)];
  Ref<IInterface> metadata = fMetadata[size_t(iIndex)];
  bool allow = true;
  if (!IsDeleting()) CanRemove(item, metadata, iIndex, false, allow);
  if (!allow) return false;
  if (!IsDeleting()) BeforeRemove(item, metadata, iIndex, false);
  if (IsDeleting()) return false;
  fItems.erase(fItems.begin() + iIndex);
  fMetadata.erase(fMetadata.begin() + iIndex);
  IndexRemoved(Identity(item), iIndex);
  AfterRemove(item, metadata, iIndex, false);
  return true;
}

void TBaseList::Remove(const Ref<IInterface>& iItem) {
  TUpdateScope update(*this);
  for (;;) {
    const int index = FindIndex(Identity(iItem));
    if (index < 0 || !Delete(index)) return;
  }
}

void TBaseList::DoClear() {
  if (fItems.empty()) return;
  const size_t before = fItems.size();
  for (size_t i = 0; i < fItems.size();) {
    Ref<IInterface> item = fItems[i];
    Ref<IInterface> metadata = fMetadata[i];
    bool allow = true;
    if (!IsDeleting()) CanRemove(item, metadata, int(i), true, allow);
    if (!allow || IsDeleting()) {
      ++i;
      continue;
    }
    BeforeRemove(item, metadata, int(i), true);
    fItems.erase(fItems.begin() + long(i));
    fMetadata.erase(fMetadata.begin() + long(i));
    IndexRemoved(Identity(item), int(i));
    if (!IsDeleting()) AfterRemove(item, metadata, int(i), true);
  }
  if (fItems.size() != before) fChanged |= CHANGE_LIST_CONTENT;
}

void TBaseList::DoAssign(TSerializableObject& source, bool copy) {
  TSerializableObject::DoAssign(source, copy);
  Clear();
  if (auto* list = dynamic_cast<TBaseList*>(&source)) AssignItems(*list, copy);
}

void TBaseList::AssignItems(TBaseList& source, bool copy) {
  const TSnapshot other = SnapshotOf(source);
  for (size_t i = 0; i < other.items.size(); ++i)
    AddWithMetadata(other.items[i], other.metadata[i]);
}

TBaseList::TSnapshot TBaseList::SnapshotOf(IBaseList& list) {
  TSnapshot snapshot;
  TReadScope read(list);
  if (auto* base = dynamic_cast<TBaseList*>(&list)) {
    base->BeforeItemsTaken();
    snapshot.items = base->fItems;
    snapshot.metadata = base->fMetadata;
    return snapshot;
  }
  const int n = list.GetCount();
  for (int i = 0; i < n; ++i) {
    snapshot.items.push_back(list.GetListItem(i));
    snapshot.metadata.push_back(list.GetListItemMetadata(i));
  }
  return snapshot;
}

void TBaseList::Append(const Ref<IBaseList>& iValue, bool iWithMetadata) {
  if (!iValue) return;
  const TSnapshot other = SnapshotOf(*iValue);
  TUpdateScope update(*this);
  for (size_t i = 0; i < other.items.size(); ++i) {
    if (iWithMetadata)
      AddWithMetadata(other.items[i], other.metadata[i]);
    else
      Add(other.items[i]);
  }
}

void TBaseList::InsertList(int iIndex, const Ref<IBaseList>& iValue, bool iWithMetadata) {
  if (!iValue) return;
  TUpdateScope update(*this);
  if (iIndex >= static_cast<int>(fItems.size())) {
    Append(iValue, iWithMetadata);
    return;
  }
  const TSnapshot other = SnapshotOf(*iValue);
  for (size_t i = 0; i < other.items.size(); ++i)
    InsertWithMetadata(iIndex + int(i), other.items[i],
                       iWithMetadata ? other.metadata[i] : nullptr);
}

void TBaseList::Sync(const Ref<IBaseList>& iValue, bool iWithMetadata) {
  const TSnapshot target = iValue ? SnapshotOf(*iValue) : TSnapshot{};
  TUpdateScope update(*this);
  std::vector<Ref<IInterface>> common;
  LongestCommonSubsequence(fItems, target.items, common);

  // Remove what is not part of the common sequence. A removal that a hook refuses leaves the item
  // where it is, marked, and the walks step over it: no loop, and the rest still comes in order.
  std::vector<bool> leftover;
  size_t k = 0;
  for (size_t i = 0; i < fItems.size();) {
    if (k < common.size() && Identity(fItems[i]) == Identity(common[k])) {
      leftover.push_back(false);
      ++i;
      ++k;
    } else if (!Delete(int(i))) {
      leftover.push_back(true);
      ++i;
    }
  }
  // Insert what is missing. Without refused removals the position in this list is the position
  // in the other list.
  size_t position = 0;
  k = 0;
  for (size_t j = 0; j < target.items.size(); ++j) {
    while (position < leftover.size() && leftover[position]) ++position;
    if (k < common.size() && Identity(target.items[j]) == Identity(common[k])) {
      ++k;
    } else {
      InsertWithMetadata(int(position), target.items[j],
                         iWithMetadata ? target.metadata[j] : nullptr);
      leftover.insert(leftover.begin() + long(position), false);
    }
    ++position;
  }
}

int TBaseList::FindIndex(const IInterface* item) {
  if (!UsesItemsIndex()) {
    for (size_t i = 0; i < fItems.size(); ++i)
      if (Identity(fItems[i]) == item) return int(i);
    return -1;
  }
  if (!fIndexValid) {
    fItemsIndex.clear();
    for (size_t i = 0; i < fItems.size(); ++i) fItemsIndex.emplace(Identity(fItems[i]), int(i));
    fIndexedBelow = int(fItems.size());
    fIndexValid = true;
  }
  auto it = fItemsIndex.find(item);
  if (it == fItemsIndex.end()) return -1;
  if (it->second < fIndexedBelow) return it->second;
  // Items from the first change on may have moved: they are renumbered in one pass.
  for (size_t i = size_t(fIndexedBelow); i < fItems.size(); ++i) fItemsIndex[Identity(fItems[i])] = int(i);
  fIndexedBelow = int(fItems.size());
  return fItemsIndex.find(item)->second;
}

// Every change keeps the index's membership exact (a unique list holds an item once) and moves
// the border of the trusted positions down to the change: the positions before it stay as they
// were.
void TBaseList::IndexInserted(const IInterface* item, int index) {
  if (!UsesItemsIndex() || !fIndexValid) return;
  fItemsIndex[item] = index;
  fIndexedBelow = std::min(fIndexedBelow, index);
}

void TBaseList::IndexRemoved(const IInterface* item, int index) {
  if (!UsesItemsIndex() || !fIndexValid) return;
  fItemsIndex.erase(item);
  fIndexedBelow = std::min(fIndexedBelow, index);
}

void TBaseList::IndexMoved(const IInterface* item, int oldIndex, int newIndex) {
  if (!UsesItemsIndex() || !fIndexValid) return;
  fItemsIndex[item] = newIndex;
  fIndexedBelow = std::min({fIndexedBelow, oldIndex, newIndex});
}

int TBaseList::IndexOf(const Ref<IInterface>& iItem) {
  TReadScope read(*this);
  return FindIndex(Identity(iItem));
}

bool TBaseList::Contains(const Ref<IInterface>& iItem) { return IndexOf(iItem) >= 0; }

Ref<IInterface> TBaseList::GetListItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex, static_cast<int>(fItems.size()));
  return fItems[size_t(iIndex)];
}

Ref<IInterface> TBaseList::GetListItemMetadata(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex, static_cast<int>(fMetadata.size()));
  return fMetadata[size_t(iIndex)];
}

Ref<IInterface> TBaseList::FindItemByGUID(TInterfaceQuery iGUID, int iIndex) {
  TReadScope read(*this);
  int seen = 0;
  for (const auto& item : fItems)
    if (item && iGUID(item.get()) && seen++ == iIndex) return item;
  throw EListError(QStringLiteral("No such item"));
}

void TBaseList::Shuffle() { ShuffleFrom(0); }

void TBaseList::ShuffleFrom(int iStart) {
  TUpdateScope update(*this);
  auto generator = NewShuffleGenerator();
  // Each step puts the next item at a uniformly drawn place among those before it: every
  // arrangement of the items from iStart on is equally likely.
  const int n = static_cast<int>(fItems.size()) - iStart;
  for (int i = 1; i < n; ++i) {
    std::uniform_int_distribution<int> draw(0, i);
    Move(iStart + i, iStart + draw(generator));
  }
}

Ref<IBaseListEnumerator> TBaseList::GetEnumerator() {
  return std::make_shared<TBaseListEnumerator>(
      Supports<IBaseList>(shared_from_this()));
}

void TBaseList::Observe(const Ref<IInterface>& object, bool start) {
  auto observable = Supports<IObservable>(object);
  if (!observable) return;
  // A list without a queue yet observes nothing, so there is nothing to end.
  TMessageQueue* queue = start ? EnsureMessageQueue() : QueueIfCreated();
  if (!queue) return;
  if (start)
    queue->BeginObserve(observable);
  else
    queue->EndObserve(observable);
}

void TBaseList::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata,
                             int index) {
  if (fUnique && FindIndex(Identity(item)) >= 0)
    throw EListError(QStringLiteral("Item is not unique"));
}

void TBaseList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata,
                            int index) {
  Observe(item, true);
  if (fObserveMetadata) Observe(metadata, true);
}

void TBaseList::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                            bool clearing) {
  // An item held twice stays observed while the list still holds it.
  if (FindIndex(Identity(item)) < 0) Observe(item, false);
  if (fObserveMetadata) Observe(metadata, false);
}

void TBaseList::AfterMove(const Ref<IInterface>& item, const Ref<IInterface>& metadata,
                          int oldIndex, int newIndex) {}

TBaseListEnumerator::TBaseListEnumerator(Ref<IBaseList> list) : list_(std::move(list)) {
  list_->BeginRead();
}

TBaseListEnumerator::~TBaseListEnumerator() {
  try {
    list_->EndRead();
  } catch (const std::exception& e) {
    LogFrameworkError(
        QStringLiteral("List enumerator released on the wrong thread: %1").arg(ErrorText(e)));
  }
}

Ref<IInterface> TBaseListEnumerator::GetCurrent() { return list_->GetListItem(index_); }

bool TBaseListEnumerator::MoveNext() { return ++index_ < list_->GetCount(); }

}  // namespace velora
