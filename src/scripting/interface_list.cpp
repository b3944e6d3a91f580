/*
 * A list of interface references that several threads can share. The methods shown take the same
 * lock for their own duration, and a caller can hold it across several calls with Lock and Unlock.
 * Some methods call others while holding it, so the lock has to be recursive. Wrong indexes and
 * counts raise EListError.
 */
#include "scripting/interface_list.h"

#include <algorithm>

#include "framework/exception.h"

namespace velora::scripting {

// The limit itself is excluded: with 3 items and iLimit 3, indexes 0 to 2 pass.
void TInterfaceList::CheckIndex(int iIndex, int iLimit) const {
  if (iIndex < 0 || iIndex >= iLimit)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(iIndex));
}

Ref<IInterface> TInterfaceList::Get(int iIndex) {
  std::lock_guard lock(fLock);
  CheckIndex(iIndex, int(fItems.size()));
  return fItems[size_t(iIndex)];
}

int TInterfaceList::GetCapacity() {
  std::lock_guard lock(fLock);
  return int(fItems.capacity());
}

int TInterfaceList::GetCount() {
  std::lock_guard lock(fLock);
  return int(fItems.size());
}

void TInterfaceList::Put(int iIndex, const Ref<IInterface>& iItem) {
  std::lock_guard lock(fLock);
  CheckIndex(iIndex, int(fItems.size()));
  fItems[size_t(iIndex)] = iItem;
}

void TInterfaceList::SetCapacity(int iNewCapacity) {
  std::lock_guard lock(fLock);
  if (iNewCapacity < int(fItems.size()))
    throw EListError(QStringLiteral("List capacity out of bounds (%1)").arg(iNewCapacity));
  // reserve never shrinks: with room for 10 and 3 items, asking for 5 passes the check but leaves
  // 10.
  fItems.reserve(size_t(iNewCapacity));
}

void TInterfaceList::SetCount(int iNewCount) {
  std::lock_guard lock(fLock);
  if (iNewCount < 0) throw EListError(QStringLiteral("List count out of bounds (%1)").arg(iNewCount));
  // Growing fills the new places with null references; shrinking releases the items at the end.
  fItems.resize(size_t(iNewCount));
}

void TInterfaceList::Clear() {
  std::lock_guard lock(fLock);
  fItems.clear();
}

void TInterfaceList::Delete(int iIndex) {
  std::lock_guard lock(fLock);
  CheckIndex(iIndex, int(fItems.size()));
  fItems.erase(fItems.begin() + iIndex);
}

void TInterfaceList::Exchange(int iIndex1, int iIndex2) {
  std::lock_guard lock(fLock);
  CheckIndex(iIndex1, int(fItems.size()));
  CheckIndex(iIndex2, int(fItems.size()));
  std::swap(fItems[size_t(iIndex1)], fItems[size_t(iIndex2)]);
}

Ref<IInterface> TInterfaceList::First() { return Get(0); }

Ref<IInterface> TInterfaceList::Last() {
  std::lock_guard lock(fLock);
  // On an empty list this asks for index -1, which Get rejects with EListError.
  return Get(int(fItems.size()) - 1);
}

int TInterfaceList::IndexOf(const Ref<IInterface>& iItem) {
  std::lock_guard lock(fLock);
  auto found = std::find(fItems.begin(), fItems.end(), iItem);
  return found == fItems.end() ? -1 : int(found - fItems.begin());
}

int TInterfaceList::Add(const Ref<IInterface>& iItem) {
  std::lock_guard lock(fLock);
  fItems.push_back(iItem);
  return int(fItems.size()) - 1;
}

void TInterfaceList::Insert(int iIndex, const Ref<IInterface>& iItem) {
  std::lock_guard lock(fLock);
  // One more than the count is allowed, so inserting at the count appends.
  CheckIndex(iIndex, int(fItems.size()) + 1);
  fItems.insert(fItems.begin() + iIndex, iItem);
}

int TInterfaceList::Remove(const Ref<IInterface>& iItem) {
  std::lock_guard lock(fLock);
  // Finds the first match only; later duplicates stay. Search and erase share one lock, so the
  // index cannot go stale between them.
  const int index = IndexOf(iItem);
  if (index >= 0) fItems.erase(fItems.begin() + index);
  return index;
}

void TInterfaceList::Lock() {
  fLock.lock();
  // Written only once the lock is held; fDepth counts nested Lock calls.
  fOwner = std::this_thread::get_id();
  ++fDepth;
}

void TInterfaceList::Unlock() {
  // Unlocking a mutex the thread does not hold is undefined, so this is refused first.
  if (fOwner != std::this_thread::get_id() || fDepth == 0)
    throw EListError(QStringLiteral("The list is not locked by this thread"));
  // After two Lock calls the first Unlock leaves depth 1 and keeps the owner. Clearing comes
  // before the release, as another thread may then set its own.
  if (--fDepth == 0) fOwner = std::thread::id();
  fLock.unlock();
}

}  // namespace velora::scripting
