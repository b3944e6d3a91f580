// The node classes behind the persistent storage interfaces, for code that walks trees in bulk:
// the JSON writer and reader, the field loaders of serializable objects and the items' own parts.
// Every tree of the system is built from these, so such code reaches a node's value through
// IPersistentStorage::GetImplementor() and a plain cast, without a shared reference and a run-time
// cast per step (loading and saving playlists reads and writes every member of every item).
#pragma once

#include "framework/persistent_storage.h"

#include <QStringView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace velora {

// Memory for the nodes of a tree built in one go (a parsed document, the saved form of an
// object): taken by moving a pointer through a few blocks and given back all at once when the
// last node made in it is gone. A document holds one node per value, and making and freeing each
// on the heap cost more than the parsing and writing themselves. Nodes stay shared by reference
// as any other node: one kept after its tree is dropped stays valid (and keeps the blocks).
// Taking memory and giving it back (the release of a node) are safe on any thread.
class TNodeArena {
public:
  // A new arena with one reference, for its creator, and a first block of about firstBlock bytes.
  static TNodeArena* Create(size_t firstBlock);

  void* Allocate(size_t size, size_t align) {
    if (building_) return Take(size, align);
    Lock();
    void* result = Take(size, align);
    busy_.store(false, std::memory_order_release);
    return result;
  }
  // Allocate, taking a reference for the block (given back by Release when the block is).
  void* AllocateHeld(size_t size, size_t align) {
    if (building_) {
      ++pendingRefs_;
      return Take(size, align);
    }
    void* result = Allocate(size, align);
    AddRef();
    return result;
  }
  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
  }

  // While a new tree is built, only its builder's thread takes memory from the arena: nobody else
  // holds a node of it yet. The builder then takes memory without the lock and counts the
  // references of the blocks it takes, adding them in one go when it is done: a locked operation
  // costs more than making a small node, and a document has one node per value. Nested builds on
  // the same thread (the parts of an object saving into its arena) count as one. A build holds
  // the arena meanwhile (by a large bias), so that blocks given back during it cannot end it.
  void BeginBuild() noexcept {
    if (buildDepth_++ > 0) return;
    refs_.fetch_add(kBuildBias, std::memory_order_relaxed);
    pendingRefs_ = 0;
    building_ = true;
  }
  // May end the arena, when nothing made in it is left.
  void EndBuild() noexcept {
    if (--buildDepth_ > 0) return;
    building_ = false;
    const size_t drop = kBuildBias - pendingRefs_;
    pendingRefs_ = 0;
    if (refs_.fetch_sub(drop, std::memory_order_acq_rel) == drop) Destroy();
  }

private:
  TNodeArena(char* next, char* end, size_t blockSize) : next_(next), end_(end), blockSize_(blockSize) {}
  // The builder of a tree is the only one taking memory, so the lock is never waited for in
  // practice; it is there for a member array that grows later, when a node is changed.
  void Lock() noexcept {
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void* Take(size_t size, size_t align) {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~uintptr_t(align - 1);
    if (at + size > reinterpret_cast<uintptr_t>(end_)) return Grow(size, align);
    next_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }
  void* Grow(size_t size, size_t align);  // with the lock held or while building
  void Destroy() noexcept;

  static constexpr size_t kBuildBias = size_t(1) << 40;

  struct TBlock {
    TBlock* previous;
  };
  char* next_;
  char* end_;
  size_t blockSize_;
  TBlock* blocks_ = nullptr;  // the blocks after the first, which holds the arena itself
  std::atomic<size_t> refs_{1};
  std::atomic<bool> busy_{false};
  // Touched by the builder's thread only while it builds; others see them after the tree reaches
  // them, which orders them after the build.
  bool building_ = false;
  int buildDepth_ = 0;
  size_t pendingRefs_ = 0;
};

// Builds the trees made on this thread while it lives (the saved form of an object and of its
// parts): each arena made for one of them is in building mode until the scope ends.
class TTreeBuildScope {
public:
  TTreeBuildScope() noexcept : previous_(current_) { current_ = this; }
  ~TTreeBuildScope() {
    current_ = previous_;
    for (int i = 0; i < count_; ++i) arenas_[i]->EndBuild();
  }
  TTreeBuildScope(const TTreeBuildScope&) = delete;
  TTreeBuildScope& operator=(const TTreeBuildScope&) = delete;
  // A new arena of a tree about to be built on this thread joins the innermost scope, if any
  // (and if it has room: an arena that does not join is built with the lock, as any other).
  static void Enlist(TNodeArena* arena) noexcept {
    TTreeBuildScope* scope = current_;
    if (!scope || scope->count_ == kArenas) return;
    arena->BeginBuild();
    scope->arenas_[scope->count_++] = arena;
  }

private:
  static constexpr int kArenas = 4;
  static thread_local TTreeBuildScope* current_;
  TTreeBuildScope* previous_;
  TNodeArena* arenas_[kArenas];
  int count_ = 0;
};

// Offers an arena to the next tree made on this thread while it lives: an object saving its
// parts (sub-objects, attribute maps, list items) offers its own arena, so that the parts' nodes
// join the owner's tree instead of each taking an arena (a block of memory) of its own. The
// maker of a tree takes the offer, so a tree made later by somebody else does not find it; a part
// kept after its owner's tree is dropped keeps the arena, as any node does.
class TTreeArenaOffer {
public:
  explicit TTreeArenaOffer(TNodeArena* arena) noexcept : previous_(offered_) { offered_ = arena; }
  ~TTreeArenaOffer() { offered_ = previous_; }
  TTreeArenaOffer(const TTreeArenaOffer&) = delete;
  TTreeArenaOffer& operator=(const TTreeArenaOffer&) = delete;
  // The arena offered, or null; the offer ends with it.
  static TNodeArena* Take() noexcept {
    TNodeArena* arena = offered_;
    offered_ = nullptr;
    return arena;
  }

private:
  static thread_local TNodeArena* offered_;
  TNodeArena* previous_;
};

// The creator's reference to an arena.
class TArenaHold {
public:
  explicit TArenaHold(size_t firstBlock) : arena_(TNodeArena::Create(firstBlock)) {}
  ~TArenaHold() { arena_->Release(); }
  TArenaHold(const TArenaHold&) = delete;
  TArenaHold& operator=(const TArenaHold&) = delete;
  TNodeArena& operator*() const { return *arena_; }
  TNodeArena* get() const { return arena_; }

private:
  TNodeArena* arena_;
};

// Memory in an arena, or on the heap without one. Each block of memory taken from the arena (a
// node with its reference count, a member array) holds a reference to the arena until it is given
// back; the allocator itself holds none, so copying it (the standard library copies allocators
// several times per node made and freed) costs no locked operation. Whoever uses the allocator
// keeps the arena alive meanwhile: a member array lives in its object's node, a builder holds the
// arena while it builds.
template <class T>
class TArenaAllocator {
public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  explicit TArenaAllocator(TNodeArena* arena = nullptr) noexcept : arena_(arena) {}
  template <class U>
  TArenaAllocator(const TArenaAllocator<U>& other) noexcept : arena_(other.arena_) {}

  T* allocate(size_t n) {
    return static_cast<T*>(arena_ ? arena_->AllocateHeld(n * sizeof(T), alignof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    if (arena_)
      arena_->Release();
    else
      ::operator delete(p);
  }
  template <class U>
  bool operator==(const TArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena_;
  }

private:
  template <class U>
  friend class TArenaAllocator;
  TNodeArena* arena_;
};

// A node in the arena, or on the heap without one.
template <class T, class... A>
std::shared_ptr<T> MakeNode(TNodeArena* arena, A&&... args) {
  if (arena) return std::allocate_shared<T>(TArenaAllocator<T>(arena), std::forward<A>(args)...);
  return std::make_shared<T>(std::forward<A>(args)...);
}

// Member names compare by UTF-16 code units (the order std::sort on QString gives), inline:
// names differ in their first few units, so the library's general comparison costs more than
// the comparing.
inline int CompareCodeUnits(QStringView a, QStringView b) {
  const char16_t* pa = a.utf16();
  const char16_t* pb = b.utf16();
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}

// Each node class is exactly one kind: it answers the cast to its own interface (a shared
// reference to itself, without a run-time cast) and refuses the others.
class TPersistentStorage : public virtual IPersistentStorage,
                           public std::enable_shared_from_this<TPersistentStorage> {
public:
  explicit TPersistentStorage(TPersistentType type) : type_(type) {}

  TPersistentType Type() const { return type_; }
  TPersistentType GetType() const override { return type_; }
  TPersistentStorage* GetImplementor() override { return this; }

  Ref<IPersistentNull> AsNull() override { throw EIntfCastError(); }
  Ref<IPersistentNumber> AsNumber() override { throw EIntfCastError(); }
  Ref<IPersistentString> AsString() override { throw EIntfCastError(); }
  Ref<IPersistentBoolean> AsBoolean() override { throw EIntfCastError(); }
  Ref<IPersistentArray> AsArray() override { throw EIntfCastError(); }
  Ref<IPersistentObject> AsObject() override { throw EIntfCastError(); }

  QString AsJSon(bool iIndent, bool iEscape) override;
  void Save(const QString& iFilename) override;

protected:
  template <class I>
  Ref<I> Self(I* self) {
    return Ref<I>(shared_from_this(), self);
  }

private:
  const TPersistentType type_;
};

class TPersistentNull final : public TPersistentStorage, public IPersistentNull {
public:
  TPersistentNull() : TPersistentStorage(ptNull) {}
  Ref<IPersistentNull> AsNull() override { return Self<IPersistentNull>(this); }
};

class TPersistentNumber final : public TPersistentStorage, public IPersistentNumber {
public:
  explicit TPersistentNumber(double v) : TPersistentStorage(ptNumber) { Assign(v); }
  struct TInteger {};
  TPersistentNumber(TInteger, int64_t v) : TPersistentStorage(ptNumber) { AssignInt(v); }

  Ref<IPersistentNumber> AsNumber() override { return Self<IPersistentNumber>(this); }
  double GetValue() const override { return value_; }
  void SetValue(double iValue) override { Assign(iValue); }
  int64_t GetIntValue() const override { return Integer(); }
  void SetIntValue(int64_t iValue) override { AssignInt(iValue); }
  bool IsInteger() const override { return exact_; }

  double Value() const { return value_; }
  bool Exact() const { return exact_; }
  int64_t Integer() const { return exact_ ? int_ : RoundHalfEven(value_); }
  // The number as text where text is read (FindString): exact for a whole number held exactly,
  // else up to 15 significant digits and ".".
  QString Text() const;

  // The nearest integer, halves to the even neighbour; clamped to the 64-bit range.
  static int64_t RoundHalfEven(double v);

private:
  // A whole double within the 64-bit range is held as that integer, so one value has one form:
  // 1e15 set as a double, parsed from "1E15" or "1000000000000000.0" or set as an integer writes,
  // compares and hashes alike.
  void Assign(double v) {
    value_ = v;
    exact_ = std::isfinite(v) && std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0;
    int_ = exact_ ? static_cast<int64_t>(v) : 0;
  }
  void AssignInt(int64_t v) {
    int_ = v;
    value_ = static_cast<double>(v);
    exact_ = true;
  }
  double value_ = 0;
  int64_t int_ = 0;
  bool exact_ = false;
};

class TPersistentString final : public TPersistentStorage, public IPersistentString {
public:
  explicit TPersistentString(QString v) : TPersistentStorage(ptString), value_(std::move(v)) {}
  Ref<IPersistentString> AsString() override { return Self<IPersistentString>(this); }
  QString GetValue() const override { return value_; }
  void SetValue(const QString& iValue) override { value_ = iValue; }
  const QString& Value() const { return value_; }

private:
  QString value_;
};

class TPersistentBoolean final : public TPersistentStorage, public IPersistentBoolean {
public:
  explicit TPersistentBoolean(bool v) : TPersistentStorage(ptBoolean), value_(v) {}
  Ref<IPersistentBoolean> AsBoolean() override { return Self<IPersistentBoolean>(this); }
  bool GetValue() const override { return value_; }
  void SetValue(bool iValue) override { value_ = iValue; }
  bool Value() const { return value_; }

private:
  bool value_;
};

class TPersistentArray final : public TPersistentStorage, public IPersistentArray {
public:
  TPersistentArray() : TPersistentStorage(ptArray) {}
  Ref<IPersistentArray> AsArray() override { return Self<IPersistentArray>(this); }
  int GetCount() const override { return static_cast<int>(items_.size()); }
  Ref<IPersistentStorage> GetItem(int iIndex) const override;
  void Add(const Ref<IPersistentStorage>& iItem) override { items_.push_back(iItem); }
  Ref<IPersistentNumber> AddNumber(double iValue) override;
  Ref<IPersistentString> AddString(const QString& iValue) override;
  Ref<IPersistentBoolean> AddBoolean(bool iValue) override;
  Ref<IPersistentObject> AddObject() override;
  void Delete(int iIndex) override;
  void Clear() override { items_.clear(); }
  Ref<IPersistentArrayEnumerator> GetEnumerator() override;

  const std::vector<Ref<IPersistentStorage>>& Items() const { return items_; }
  void Append(Ref<IPersistentStorage> node) { items_.push_back(std::move(node)); }

private:
  void Check(int index) const;
  std::vector<Ref<IPersistentStorage>> items_;
};

// The members of an object, sorted by name in code units (as a std::map would keep them) in one
// array: objects have a handful of members, and every stored object is built and searched here.
// The JSON writer lists them in this order.
class TMemberMap {
public:
  struct TMember {
    QString name;
    Ref<IPersistentStorage> node;
  };
  using TMembers = std::vector<TMember, TArenaAllocator<TMember>>;
  using const_iterator = TMembers::const_iterator;

  explicit TMemberMap(TNodeArena* arena = nullptr) : items_(TArenaAllocator<TMember>(arena)) {}

  size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const TMember* Find(QStringView name) const {
    auto it = LowerBound(name);
    return it != items_.end() && CompareCodeUnits(it->name, name) == 0 ? &*it : nullptr;
  }
  // False when the name is taken (nothing changes then).
  bool Insert(const QString& name, const Ref<IPersistentStorage>& node) {
    auto it = LowerBound(name);
    if (it != items_.end() && CompareCodeUnits(it->name, name) == 0) return false;
    Grow(it);
    items_.insert(it, TMember{name, node});
    return true;
  }
  // Finds many names in one walk over the members, for a reader that looks up a fixed set of
  // them (the fields of a class, the kinds of cue markers): a search per name costs more than
  // the walk. `key(i)` gives the i-th of `count` names, distinct and in the members' order;
  // `found(i, node)` is called for each name that has a member.
  template <class Key, class Found>
  void FindSorted(size_t count, Key&& key, Found&& found) const {
    auto m = items_.begin();
    const auto end = items_.end();
    if (m == end) return;
    for (size_t i = 0; i < count; ++i) {
      const QStringView name = key(i);
      int order;
      while ((order = CompareCodeUnits(m->name, name)) < 0)
        if (++m == end) return;
      if (order == 0) {
        found(i, m->node);
        if (++m == end) return;
      }
    }
  }
  // Adds or replaces. Names that come in order (text this writer wrote) go to the end directly.
  void Put(const QString& name, Ref<IPersistentStorage> node) {
    if (items_.empty() || CompareCodeUnits(items_.back().name, name) < 0) {
      Grow();
      items_.push_back(TMember{name, std::move(node)});
      return;
    }
    auto it = LowerBound(name);
    if (it != items_.end() && CompareCodeUnits(it->name, name) == 0) {
      it->node = std::move(node);
      return;
    }
    Grow(it);
    items_.insert(it, TMember{name, std::move(node)});
  }
  void Reserve(size_t n) { items_.reserve(n); }
  void AdoptSorted(std::vector<TMember>&& members) {
    items_.clear();
    items_.reserve(members.size());
    std::move(members.begin(), members.end(), std::back_inserter(items_));
  }
  void AdoptSorted(TMembers&& members) {
    // Memory from another arena (or the heap) is taken over as it is, blocks and references
    // alike; only an empty array from elsewhere must not bring its allocator, which holds no
    // reference to its arena.
    if (members.get_allocator() == items_.get_allocator() || !members.empty()) {
      items_ = std::move(members);
    } else {
      items_.clear();
    }
  }
  void Erase(QStringView name) {
    auto it = LowerBound(name);
    if (it != items_.end() && CompareCodeUnits(it->name, name) == 0) items_.erase(it);
  }

private:
  // Before adding one member: a full array grows to at least four, so that the small objects
  // of a tree (cue markers, attributes) are not moved member by member as they fill.
  void Grow() {
    if (items_.size() == items_.capacity()) items_.reserve(std::max<size_t>(4, items_.size() * 2));
  }
  template <class It>
  void Grow(It& at) {
    const auto offset = at - items_.begin();
    Grow();
    at = items_.begin() + offset;
  }
  TMembers::const_iterator LowerBound(QStringView name) const {
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const TMember& item, QStringView key) { return CompareCodeUnits(item.name, key) < 0; });
  }
  TMembers::iterator LowerBound(QStringView name) {
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const TMember& item, QStringView key) { return CompareCodeUnits(item.name, key) < 0; });
  }
  TMembers items_;
};

class TPersistentObject final : public TPersistentStorage, public IPersistentObject {
public:
  // An object in an arena keeps its member array there, and makes the members added through
  // Put... there.
  explicit TPersistentObject(TNodeArena* arena = nullptr)
      : TPersistentStorage(ptObject), items_(arena), arena_(arena) {}
  // The root of a new tree that is about to be filled through Put...: its members come from one
  // arena, whose first block holds about firstBlock bytes.
  // An arena offered on this thread (TTreeArenaOffer) is taken instead of a new one.
  static std::shared_ptr<TPersistentObject> NewTree(size_t firstBlock) {
    if (TNodeArena* offered = TTreeArenaOffer::Take()) return MakeNode<TPersistentObject>(offered, offered);
    TArenaHold arena(firstBlock);
    TTreeBuildScope::Enlist(arena.get());
    return MakeNode<TPersistentObject>(arena.get(), arena.get());
  }
  Ref<IPersistentObject> AsObject() override { return Self<IPersistentObject>(this); }
  int GetCount() const override { return static_cast<int>(items_.size()); }
  void GetNames(QStringList& oNames) const override;
  Ref<IPersistentStorage> GetValue(const QString& iName) const override;
  Ref<IPersistentArray> GetValues() const override;
  bool TryGetValue(const QString& iName, Ref<IPersistentStorage>& oValue) const override;
  Ref<IPersistentStorage> FindValue(const QString& iName) const override;
  double FindNumber(const QString& iName, double iDefault) const override;
  int64_t FindInteger(const QString& iName, int64_t iDefault) const override;
  QString FindString(const QString& iName, const QString& iDefault) const override;
  bool FindBoolean(const QString& iName, bool iDefault) const override;
  bool FindArray(const QString& iName, Ref<IPersistentArray>& oResult) const override;
  bool FindObject(const QString& iName, Ref<IPersistentObject>& oResult) const override;
  void Add(const QString& iName, const Ref<IPersistentStorage>& iItem) override;
  void SetValue(const QString& iName, const Ref<IPersistentStorage>& iItem) override { items_.Put(iName, iItem); }
  Ref<IPersistentObject> SetNull(const QString& iName) override;
  Ref<IPersistentObject> SetNumber(const QString& iName, double iValue) override;
  Ref<IPersistentObject> SetInteger(const QString& iName, int64_t iValue) override;
  Ref<IPersistentObject> SetString(const QString& iName, const QString& iValue) override;
  Ref<IPersistentObject> SetBoolean(const QString& iName, bool iValue) override;
  Ref<IPersistentObject> SetArray(const QString& iName, const Ref<IPersistentArray>& iValue) override;
  Ref<IPersistentObject> SetObject(const QString& iName, const Ref<IPersistentObject>& iValue) override;
  Ref<IPersistentArray> CreateArray(const QString& iName) override;
  Ref<IPersistentObject> CreateObject(const QString& iName) override;
  Ref<IPersistentObject> FindOrCreateObject(const QString& iName) override;
  Ref<IPersistentArray> FindOrCreateArray(const QString& iName) override;
  void DeleteValue(const QString& iName) override { items_.Erase(iName); }
  Ref<IPersistentObject> Merge(const Ref<IPersistentObject>& iValue) override;

  const TMemberMap& Members() const { return items_; }
  // The member node of that name, or null; no reference is taken.
  TPersistentStorage* Find(QStringView name) const {
    const TMemberMap::TMember* m = items_.Find(name);
    return m && m->node ? m->node->GetImplementor() : nullptr;
  }
  // The member of that name and kind, or null.
  template <class T>
  T* FindOf(QStringView name, TPersistentType type) const {
    TPersistentStorage* node = Find(name);
    return node && node->Type() == type ? static_cast<T*>(node) : nullptr;
  }
  // Adds or replaces, without the reference to the object the interface's setters answer. The
  // code that builds a new tree adds through these (one thread, as it builds).
  void Put(const QString& name, Ref<IPersistentStorage> node) { items_.Put(name, std::move(node)); }
  void PutString(const QString& name, QString value) {
    items_.Put(name, MakeNode<TPersistentString>(arena_, std::move(value)));
  }
  void PutNumber(const QString& name, double value) { items_.Put(name, MakeNode<TPersistentNumber>(arena_, value)); }
  void PutInteger(const QString& name, int64_t value) {
    items_.Put(name, MakeNode<TPersistentNumber>(arena_, TPersistentNumber::TInteger{}, value));
  }
  void PutBoolean(const QString& name, bool value) { items_.Put(name, MakeNode<TPersistentBoolean>(arena_, value)); }
  // A new empty object under the name (replacing any member of that name), in the same arena.
  TPersistentObject& PutObject(const QString& name) {
    auto object = MakeNode<TPersistentObject>(arena_, arena_);
    TPersistentObject& result = *object;
    items_.Put(name, std::move(object));
    return result;
  }
  // Room for n members, for an object whose size is known beforehand.
  void Reserve(size_t n) { items_.Reserve(n); }
  // Takes members already in strictly ascending order of name.
  void AdoptSorted(std::vector<TMemberMap::TMember>&& members) { items_.AdoptSorted(std::move(members)); }
  void AdoptSorted(TMemberMap::TMembers&& members) { items_.AdoptSorted(std::move(members)); }
  TNodeArena* Arena() const { return arena_; }

private:
  TMemberMap items_;
  TNodeArena* const arena_;  // the arena this object lives in, or null
};

// The node behind an object interface.
inline TPersistentObject& ObjectNode(IPersistentObject& object) {
  return static_cast<TPersistentObject&>(*object.GetImplementor());
}

}  // namespace velora
