// The class library's list of interfaces as scripts know it: what native calls that hand out
// several objects at once (the active players, a factory's classes) give scripts, and what
// scripts may fill themselves. Lock and Unlock hold the list for a run of calls across threads.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/interface.h"

namespace velora::scripting {

class TInterfaceList : public virtual IInterface {
public:
  TInterfaceList() = default;
  template <class T>
  explicit TInterfaceList(const std::vector<Ref<T>>& iItems) {
    for (const Ref<T>& item : iItems) fItems.push_back(std::dynamic_pointer_cast<IInterface>(item));
  }

  // Indexes outside 0 .. count - 1 raise "List index out of bounds (%d)".
  Ref<IInterface> Get(int iIndex);
  int GetCapacity();
  int GetCount();
  void Put(int iIndex, const Ref<IInterface>& iItem);
  // Below the count: "List capacity out of bounds (%d)".
  void SetCapacity(int iNewCapacity);
  // Grows with nil entries; negative: "List count out of bounds (%d)".
  void SetCount(int iNewCount);
  void Clear();
  void Delete(int iIndex);
  void Exchange(int iIndex1, int iIndex2);
  Ref<IInterface> First();
  // -1 when the list does not hold the object.
  int IndexOf(const Ref<IInterface>& iItem);
  int Add(const Ref<IInterface>& iItem);
  // At 0 .. count.
  void Insert(int iIndex, const Ref<IInterface>& iItem);
  Ref<IInterface> Last();
  // The index the object had; -1 when the list did not hold it.
  int Remove(const Ref<IInterface>& iItem);
  void Lock();
  // Only after a Lock of the same thread; otherwise "The list is not locked by this thread".
  void Unlock();

private:
  void CheckIndex(int iIndex, int iLimit) const;
  std::recursive_mutex fLock;
  // The thread holding Lock and how often it took it; changed only by that thread.
  std::atomic<std::thread::id> fOwner{};
  int fDepth = 0;
  std::vector<Ref<IInterface>> fItems;
};

}  // namespace velora::scripting
