// The list under every list of the system (playlists, action and event lists, configuration
// object lists, device lists, log entries, cue data, envelopes). It holds interface references to
// its items with one metadata object (or none) per position, changes only inside updates, and
// announces each outermost update that changed it as one "LIST_CHANGE" carrying bit 0x1. Its own
// default queue observes the items, so descendants hear of item changes. Descendants shape the
// list through the hooks around every insertion, removal and move.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "framework/serializable_object.h"

namespace velora {

class IBaseListEnumerator;

// "Does this object support interface I?", the run-time form of an interface identifier that
// FindItemByGUID takes: pass SupportsInterface<IFoo>.
using TInterfaceQuery = bool (*)(const IInterface* object);
template <class I>
bool SupportsInterface(const IInterface* object) {
  return dynamic_cast<const I*>(object) != nullptr;
}

class IBaseList : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{B8EEB016-F9C8-4F8A-8175-A55202865C00}";

  // A new empty list of the same class for the same instance.
  virtual Ref<IBaseList> CreateEmpty() = 0;
  virtual int GetCount() = 0;
  // Appends; returns the new position.
  virtual int Add(const Ref<IInterface>& iItem) = 0;
  virtual int AddWithMetadata(const Ref<IInterface>& iItem, const Ref<IInterface>& iMetadata) = 0;
  // Inserts at iIndex (0 to count).
  virtual void Insert(int iIndex, const Ref<IInterface>& iItem) = 0;
  virtual void InsertWithMetadata(int iIndex, const Ref<IInterface>& iItem,
                                  const Ref<IInterface>& iMetadata) = 0;
  // newIndex is clamped into the list.
  virtual void Move(int oldIndex, int newIndex) = 0;
  // False when a hook refused the removal or the list is being destroyed.
  virtual bool Delete(int iIndex) = 0;
  // Removes every occurrence; stops at a refused removal.
  virtual void Remove(const Ref<IInterface>& iItem) = 0;
  virtual void Append(const Ref<IBaseList>& iValue, bool iWithMetadata) = 0;
  // Inserts the items of iValue from iIndex on; an index at or beyond the end appends.
  virtual void InsertList(int iIndex, const Ref<IBaseList>& iValue, bool iWithMetadata) = 0;
  // Makes this list hold exactly the items of iValue, in order, leaving the items both share (in
  // the same order) in place, with their metadata and observers untouched.
  virtual void Sync(const Ref<IBaseList>& iValue, bool iWithMetadata) = 0;
  // Items compare as objects: two references to one object match.
  virtual int IndexOf(const Ref<IInterface>& iItem) = 0;
  virtual bool Contains(const Ref<IInterface>& iItem) = 0;
  // EListError outside the list.
  virtual Ref<IInterface> GetListItem(int iIndex) = 0;
  virtual Ref<IInterface> GetListItemMetadata(int iIndex) = 0;
  // Item number iIndex (from 0) among those that support the interface; EListError "No such item".
  virtual Ref<IInterface> FindItemByGUID(TInterfaceQuery iGUID, int iIndex) = 0;
  // Random order of all items, or of the items from iStart on; each call draws from a generator
  // of its own.
  virtual void Shuffle() = 0;
  virtual void ShuffleFrom(int iStart) = 0;
  // Holds the list's read lock until it is released.
  virtual Ref<IBaseListEnumerator> GetEnumerator() = 0;
};

class IBaseListEnumerator : public virtual IInterface {
 public:
  static constexpr const char* IID = "{7C7507D7-F322-4433-B1D6-155F71E55A28}";
  virtual Ref<IInterface> GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

// The typed form of FindItemByGUID.
template <class I>
Ref<I> FindListItem(IBaseList& list, int index) {
  return std::dynamic_pointer_cast<I>(list.FindItemByGUID(&SupportsInterface<I>, index));
}

class TBaseList : public TSerializableObject, public virtual IBaseList {
 public:
  explicit TBaseList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  ~TBaseList() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // IBaseList
  Ref<IBaseList> CreateEmpty() override;
  int GetCount() override;
  int Add(const Ref<IInterface>& iItem) override;
  int AddWithMetadata(const Ref<IInterface>& iItem, const Ref<IInterface>& iMetadata) override;
  void Insert(int iIndex, const Ref<IInterface>& iItem) override;
  void InsertWithMetadata(int iIndex, const Ref<IInterface>& iItem,
                          const Ref<IInterface>& iMetadata) override;
  void Move(int oldIndex, int newIndex) override;
  bool Delete(int iIndex) override;
  void Remove(const Ref<IInterface>& iItem) override;
  void Append(const Ref<IBaseList>& iValue, bool iWithMetadata) override;
  void InsertList(int iIndex, const Ref<IBaseList>& iValue, bool iWithMetadata) override;
  void Sync(const Ref<IBaseList>& iValue, bool iWithMetadata) override;
  int IndexOf(const Ref<IInterface>& iItem) override;
  bool Contains(const Ref<IInterface>& iItem) override;
  Ref<IInterface> GetListItem(int iIndex) override;
  Ref<IInterface> GetListItemMetadata(int iIndex) override;
  Ref<IInterface> FindItemByGUID(TInterfaceQuery iGUID, int iIndex) override;
  void Shuffle() override;
  void ShuffleFrom(int iStart) override;
  Ref<IBaseListEnumerator> GetEnumerator() override;
  bool IsEmpty() override;

 protected:
  // The list's own default queue, without catch-all (none without an instance: nothing is
  // observed then).
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // Removes every item that may be removed (Clear runs it inside an update).
  void DoClear() override;
  // The persistent fields, then Clear, then AssignItems.
  void DoAssign(TSerializableObject& source, bool copy) override;

  // Hooks around every change, called with the list's update open on the calling thread.
  // Refuses an item the list holds already when fUnique is set ("Item is not unique").
  virtual void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata,
                            int index);
  // Starts observing the item (and the metadata when fObserveMetadata).
  virtual void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index);
  virtual void CanRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                         bool clearing, bool& allow) {}
  virtual void BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                            bool clearing) {}
  // Stops observing the item (and the metadata) unless the list still holds it elsewhere.
  virtual void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                           bool clearing);
  virtual void BeforeMove(const Ref<IInterface>& item, const Ref<IInterface>& metadata,
                          int oldIndex, int newIndex) {}
  virtual void AfterMove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int oldIndex,
                         int newIndex);
  // Appends every item of `source` with its metadata (`copy` is for descendants).
  virtual void AssignItems(TBaseList& source, bool copy);
  // The list's own metadata object for a new position (none in the base), and the copy of the
  // caller's metadata into it. The list never stores the caller's metadata object itself.
  virtual void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) {}
  virtual void InitMetadata(const Ref<IInterface>& given, const Ref<IInterface>& created) {}
  // Runs under the list's lock before another list takes this list's items (Append, Sync, Assign
  // from it): a list that observes some of its items only once they are handed out does so here.
  virtual void BeforeItemsTaken() {}

  // The items and their metadata, under the list's lock.
  std::vector<Ref<IInterface>> fItems;
  std::vector<Ref<IInterface>> fMetadata;
  bool fObserveMetadata = false;
  bool fUnique = false;
  // IndexOf looks items up in an index (unique lists only). The index holds every item of the
  // list; positions from fIndexedBelow on may be stale after a change there and are renumbered
  // when one of them is asked for. A descendant that changes fItems itself clears fIndexValid:
  // the index is then rebuilt whole at the next lookup.
  bool fUseItemsIndex = false;
  bool fIndexValid = false;
  int fIndexedBelow = 0;
  std::unordered_map<const IInterface*, int> fItemsIndex;

 private:
  struct TSnapshot {
    std::vector<Ref<IInterface>> items, metadata;
  };
  // The other list's items and metadata, read under its own lock before this list is changed, so
  // that two lists updated from each other on two threads cannot lock each other out.
  static TSnapshot SnapshotOf(IBaseList& list);
  void CheckIndex(int index, int limit) const;
  int FindIndex(const IInterface* item);
  bool UsesItemsIndex() const { return fUseItemsIndex && fUnique; }
  // Keeps the index in step with one change of fItems at `index`.
  void IndexInserted(const IInterface* item, int index);
  void IndexRemoved(const IInterface* item, int index);
  void IndexMoved(const IInterface* item, int oldIndex, int newIndex);
  void Observe(const Ref<IInterface>& object, bool start);
};

// Walks a list while holding its read lock, from creation to release.
class TBaseListEnumerator : public virtual IBaseListEnumerator {
 public:
  explicit TBaseListEnumerator(Ref<IBaseList> list);
  ~TBaseListEnumerator() override;
  Ref<IInterface> GetCurrent() override;
  bool MoveNext() override;

 private:
  Ref<IBaseList> list_;
  int index_ = -1;
};

}  // namespace velora
