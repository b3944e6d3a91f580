// The node classes behind the persistent storage interfaces, for code that walks trees in bulk:
// the JSON writer and reader, the field loaders of serializable objects and the items' own parts.
// Every tree of the system is built from these, so such code reaches a node's value through
// IPersistentStorage::GetImplementor() and a plain cast, without a shared reference and a run-time
// cast per step (loading and saving playlists reads and writes every member of every item).
#pragma once

#include "framework/persistent_storage.h"
#include "framework/text_table.h"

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
// object): taken by moving a pointer through a few blocks, and given back all at once when the
// arena ends. The arena owns the nodes made in it: they have no reference count of their own,
// and a parent holds a child of its own arena without a reference. A document holds one node per
// value, and a count per node (made, shared by its parent, released) cost more locked operations
// than the parsing and writing themselves took time. Whoever is handed a node of the arena gets a
// reference to the arena with it (the arena lives in one control block), so a node kept after
// its tree is dropped stays valid and keeps the whole arena.
// Taking memory is safe on any thread; the arena ends on the thread that drops its last
// reference, and runs the destructors of its nodes then.
class TNodeArena : public std::enable_shared_from_this<TNodeArena> {
  struct TPrivate {};

public:
  // A new arena with a first block of about firstBlock bytes, in the same allocation as its
  // control block.
  static std::shared_ptr<TNodeArena> Create(size_t firstBlock);
  explicit TNodeArena(TPrivate) noexcept {}
  ~TNodeArena();
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  void* Allocate(size_t size, size_t align) {
    if (building_) return Take(size, align);
    TLock lock(*this);
    return Take(size, align);
  }
  // A node of kind T made in the arena. The arena runs the destructors of the nodes that hold
  // memory of their own when it ends; a node that holds none (a number, a text kept for the
  // process, an object of the arena's nodes with kept names) is not listed, and is given back
  // with the blocks.
  template <class T, class... A>
  T* New(A&&... args) {
    if (building_) return Make<T>(std::forward<A>(args)...);
    TLock lock(*this);
    return Make<T>(std::forward<A>(args)...);
  }
  // Lists a node of the arena that has come to hold memory of its own, once.
  void Enlist(TPersistentStorage* node) {
    if (building_) return List(node);
    TLock lock(*this);
    List(node);
  }
  // A reference to the arena, for a node handed out.
  std::shared_ptr<TNodeArena> Owner() { return shared_from_this(); }

  // Asks for what the arena's end touches, a step at a time, for a holder about to drop many
  // arenas in a row (an array of saved items): each step finds in the caches what the step
  // before asked for. 1: the list of nodes to destroy; 2: those nodes; 3: the texts they hold.
  void PrefetchEnd(int step) const noexcept;
  // The same for a reader about to walk many trees in a row (writing an array of saved items):
  // 1: the block the tree's nodes were made in last, as far as it is used (a saved item's whole
  // tree); 2: the texts of its nodes, once 1 has come in.
  void PrefetchTree(int step) const noexcept;

  // While a new tree is built, only its builder's thread takes memory from the arena: nobody else
  // holds a node of it yet. The builder then takes memory without the lock: a locked operation
  // costs more than making a small node. Nested builds on the same thread (the parts of an object
  // saving into its arena) count as one. Containers made through the interface while the tree is
  // built are made in the arena too, as part of the tree.
  void BeginBuild() noexcept {
    if (buildDepth_++ == 0) building_ = true;
  }
  void EndBuild() noexcept {
    if (--buildDepth_ == 0) {
      building_ = false;
      if (cutFromRun_) GiveBackRest();
    }
  }
  bool Building() const noexcept { return building_; }

private:
  // The builder of a tree is the only one taking memory, so the lock is never waited for in
  // practice; it is there for nodes and member arrays added later, when a tree is changed.
  struct TLock {
    explicit TLock(TNodeArena& arena) noexcept : arena_(arena) {
      while (arena_.busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~TLock() { arena_.busy_.store(false, std::memory_order_release); }
    TNodeArena& arena_;
  };
  // The nodes whose destructor must run, in arrays taken from the arena (the newest array first,
  // each larger than the one before up to a bound): the arena's end walks them in order and asks
  // for the nodes ahead from memory, which a list through the nodes would not let it.
  struct TOwned {
    TOwned* previous;
    uint32_t count;
    uint32_t capacity;
    TPersistentStorage* nodes[1];
  };
  template <class T, class... A>
  T* Make(A&&... args);
  void List(TPersistentStorage* node);
  void* Take(size_t size, size_t align) {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~uintptr_t(align - 1);
    if (at + size > reinterpret_cast<uintptr_t>(end_)) return Grow(size, align);
    next_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }
  void* Grow(size_t size, size_t align);  // with the lock held or while building
  // Ends the first block where the build has got to, and hands the rest back to the thread's
  // run of small arenas (see Create).
  void GiveBackRest() noexcept;

  struct TBlock {
    TBlock* previous;
  };
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t blockSize_ = 0;
  TBlock* blocks_ = nullptr;  // the blocks after the first, which shares the arena's allocation
  TOwned* owned_ = nullptr;
  std::atomic<bool> busy_{false};
  // The first block runs to the end of the thread's current run of small arenas, which the
  // build may give back.
  bool cutFromRun_ = false;
  // Touched by the builder's thread only while it builds; others see them after the tree reaches
  // them, which orders them after the build.
  bool building_ = false;
  int buildDepth_ = 0;
};

// Builds the trees made on this thread while it lives (the saved form of an object and of its
// parts): each arena made for one of them is in building mode until the scope ends.
class TTreeBuildScope {
public:
  TTreeBuildScope() noexcept : previous_(current_) { current_ = this; }
  ~TTreeBuildScope() {
    current_ = previous_;
    for (int i = 0; i < count_; ++i) {
      arenas_[i]->EndBuild();
      arenas_[i].reset();
    }
  }
  TTreeBuildScope(const TTreeBuildScope&) = delete;
  TTreeBuildScope& operator=(const TTreeBuildScope&) = delete;
  // A new arena of a tree about to be built on this thread joins the innermost scope, if any
  // (and if it has room: an arena that does not join is built with the lock, as any other). The
  // scope holds the arena until it ends.
  static void Enlist(const std::shared_ptr<TNodeArena>& arena) noexcept {
    TTreeBuildScope* scope = current_;
    if (!scope || scope->count_ == kArenas) return;
    arena->BeginBuild();
    scope->arenas_[scope->count_++] = arena;
  }

private:
  static constexpr int kArenas = 4;
  static thread_local TTreeBuildScope* current_;
  TTreeBuildScope* previous_;
  std::shared_ptr<TNodeArena> arenas_[kArenas];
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

// Memory in an arena, or on the heap without one. Memory from the arena is given back when the
// arena ends (a member array that grows leaves its old memory there, bounded by the doubling);
// whoever uses the allocator keeps the arena alive meanwhile: a member array lives in its
// object's node, a builder holds the arena while it builds.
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
    return static_cast<T*>(arena_ ? arena_->Allocate(n * sizeof(T), alignof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept {
    if (!arena_) ::operator delete(p);
  }
  template <class U>
  bool operator==(const TArenaAllocator<U>& other) const noexcept {
    return arena_ == other.arena_;
  }
  TNodeArena* Arena() const noexcept { return arena_; }

private:
  template <class U>
  friend class TArenaAllocator;
  TNodeArena* arena_;
};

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

  // The arena that owns this node, or null for a node on the heap with a count of its own.
  TNodeArena* Arena() const { return arena_; }

protected:
  // To be called when the node may have come to hold memory of its own: a node of an arena then
  // has its destructor run when the arena ends.
  void HoldsMemory() {
    if (arena_ && !listed_) arena_->Enlist(this);
  }
  // A reference to this node: to its arena for a node the arena owns.
  template <class I>
  Ref<I> Self(I* self) {
    if (arena_) return Ref<I>(arena_->Owner(), self);
    return Ref<I>(shared_from_this(), self);
  }
  // A node made through the interface: part of the tree, in its arena, while the tree is built;
  // else on the heap, so that a tree changed again and again after it was built does not grow
  // its arena. Answered as the tree holds it.
  template <class T, class... A>
  Ref<T> Made(A&&... args) const;

private:
  friend class TNodeArena;
  const TPersistentType type_;
  bool listed_ = false;  // in its arena's list of nodes to destroy
  TNodeArena* arena_ = nullptr;
};

// How a node is held inside a tree. A container holds a node of its own arena without a
// reference (a shared reference without a control block: copying and dropping it costs nothing,
// and the arena does not hold itself), and any other node (of another arena, or on the heap) by
// a counting reference as any holder does.
inline Ref<IPersistentStorage> Unowned(IPersistentStorage* node) noexcept {
  return Ref<IPersistentStorage>(std::shared_ptr<void>(), node);
}
inline Ref<IPersistentStorage> HeldBy(TNodeArena* home, Ref<IPersistentStorage> node) {
  if (!node) return node;
  TNodeArena* arena = node->GetImplementor()->Arena();
  if (!arena) return node;
  if (arena == home) return node.use_count() == 0 ? node : Unowned(node.get());
  if (node.use_count() == 0) return Ref<IPersistentStorage>(arena->Owner(), node.get());
  return node;
}
// A node of a tree as handed out to a caller: with a reference to its arena when the tree holds
// it without one, so that the caller may keep it as long as it likes.
template <class T>
Ref<T> Handed(const Ref<T>& node) {
  if (!node || node.use_count() != 0) return node;
  return Ref<T>(node->GetImplementor()->Arena()->Owner(), node.get());
}

// A node of a tree that the caller holds, lent to code that reads it during the call (an object
// loading its fields, its parts, its maps): a node of an arena without a reference, so that the
// lending takes no locked count, as the tree holds its own nodes (whoever keeps such a node takes
// the arena through Handed or HeldBy); a node on the heap with its own reference, since nothing
// else would keep it.
template <class I>
Ref<I> Lent(TPersistentStorage& node, I* as) {
  if (node.Arena()) return Ref<I>(std::shared_ptr<void>(), as);
  return Ref<I>(node.shared_from_this(), as);
}
inline Ref<IPersistentStorage> Lent(TPersistentStorage& node) { return Lent<IPersistentStorage>(node, &node); }

// A new node for a tree being built, as the tree holds it: owned by the arena, or on the heap
// with a count of its own when there is no arena.
template <class T, class... A>
Ref<T> TreeNode(TNodeArena* arena, A&&... args) {
  if (arena) return Ref<T>(std::shared_ptr<void>(), arena->New<T>(std::forward<A>(args)...));
  return std::make_shared<T>(std::forward<A>(args)...);
}
// A new node handed to its maker, who may keep it: in the arena (with a reference to it), or on
// the heap without one.
template <class T, class... A>
Ref<T> MakeNode(TNodeArena* arena, A&&... args) {
  if (arena) return Ref<T>(arena->Owner(), arena->New<T>(std::forward<A>(args)...));
  return std::make_shared<T>(std::forward<A>(args)...);
}

class TPersistentNull final : public TPersistentStorage, public IPersistentNull {
public:
  static constexpr bool kHoldsMemory = false;
  TPersistentNull() : TPersistentStorage(ptNull) {}
  Ref<IPersistentNull> AsNull() override { return Self<IPersistentNull>(this); }
};

class TPersistentNumber final : public TPersistentStorage, public IPersistentNumber {
public:
  static constexpr bool kHoldsMemory = false;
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
  static constexpr bool kHoldsMemory = true;
  explicit TPersistentString(QString v) : TPersistentStorage(ptString), value_(std::move(v)) {}
  Ref<IPersistentString> AsString() override { return Self<IPersistentString>(this); }
  QString GetValue() const override { return value_; }
  void SetValue(const QString& iValue) override {
    value_ = iValue;
    if (!HoldsNoMemory(value_)) HoldsMemory();
  }
  const QString& Value() const { return value_; }
  bool NeedsDestroying() const { return !HoldsNoMemory(value_); }
  // For the end of the node's arena, before the node goes: the text freed at once when the node
  // is its only holder (see DropOwnText).
  void DropOwnValue() noexcept { DropOwnText(value_); }

private:
  QString value_;
};

class TPersistentBoolean final : public TPersistentStorage, public IPersistentBoolean {
public:
  static constexpr bool kHoldsMemory = false;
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
  static constexpr bool kHoldsMemory = true;
  TPersistentArray() : TPersistentStorage(ptArray) {}
  ~TPersistentArray() override;
  Ref<IPersistentArray> AsArray() override { return Self<IPersistentArray>(this); }
  int GetCount() const override { return static_cast<int>(items_.size()); }
  Ref<IPersistentStorage> GetItem(int iIndex) const override;
  void Add(const Ref<IPersistentStorage>& iItem) override;
  Ref<IPersistentNumber> AddNumber(double iValue) override;
  Ref<IPersistentString> AddString(const QString& iValue) override;
  Ref<IPersistentBoolean> AddBoolean(bool iValue) override;
  Ref<IPersistentObject> AddObject() override;
  void Delete(int iIndex) override;
  void Clear() override { items_.clear(); }
  Ref<IPersistentArrayEnumerator> GetEnumerator() override;
  // The element array is on the heap.
  bool NeedsDestroying() const { return true; }

  // The elements as the array holds them: an element of the array's own arena without a
  // reference. For reading while the tree is held; a node to keep is taken through GetItem.
  const std::vector<Ref<IPersistentStorage>>& Items() const { return items_; }
  // Adds a node as the array is to hold it (see HeldBy): for builders.
  void Append(Ref<IPersistentStorage> node) { items_.push_back(std::move(node)); }
  // Room for n elements, for a builder that knows their number beforehand.
  void Reserve(size_t n) { items_.reserve(n); }

private:
  template <class T, class... A>
  Ref<T> AddMade(A&&... args);
  void Check(int index) const;
  // Asks for the nodes of the element at index (when there is one) ahead of its reading.
  void PrefetchElement(size_t index) const noexcept;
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
  // Takes members already in strictly ascending order of name; their nodes are held as this
  // map holds nodes (see HeldBy).
  void AdoptSorted(std::vector<TMember>&& members) { MoveIn(members); }
  void AdoptSorted(TMembers&& members) {
    // An array of the same arena (or of the heap) is taken over as it is; one from elsewhere is
    // copied, since nothing would keep its memory.
    if (members.get_allocator() != items_.get_allocator()) {
      MoveIn(members);
      return;
    }
    items_ = std::move(members);
    for (TMember& m : items_)
      if (m.node.use_count() != 0) m.node = HeldBy(Home(), std::move(m.node));
  }
  // The arena of the map's object, or null.
  TNodeArena* Home() const { return items_.get_allocator().Arena(); }
  // True when a member holds memory of its own: a name not kept for the process, or a node held
  // by a counting reference.
  static bool Holds(const QString& name, const Ref<IPersistentStorage>& node) noexcept {
    return !HoldsNoMemory(name) || node.use_count() != 0;
  }
  bool AnyHolds() const noexcept {
    return std::any_of(items_.begin(), items_.end(), [](const TMember& m) { return Holds(m.name, m.node); });
  }
  void Erase(QStringView name) {
    auto it = LowerBound(name);
    if (it != items_.end() && CompareCodeUnits(it->name, name) == 0) items_.erase(it);
  }

private:
  template <class V>
  void MoveIn(V& members) {
    items_.clear();
    items_.reserve(members.size());
    for (TMember& m : members) items_.push_back(TMember{std::move(m.name), HeldBy(Home(), std::move(m.node))});
  }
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
  static constexpr bool kHoldsMemory = true;
  // An object in an arena keeps its member array there, and makes the members added through
  // Put... there.
  explicit TPersistentObject(TNodeArena* arena = nullptr) : TPersistentStorage(ptObject), items_(arena) {}
  // The root of a new tree that is about to be filled through Put...: its members come from one
  // arena, whose first block holds about firstBlock bytes.
  // An arena offered on this thread (TTreeArenaOffer) is taken instead of a new one.
  static std::shared_ptr<TPersistentObject> NewTree(size_t firstBlock) {
    if (TNodeArena* offered = TTreeArenaOffer::Take()) return MakeNode<TPersistentObject>(offered, offered);
    std::shared_ptr<TNodeArena> arena = TNodeArena::Create(firstBlock);
    TTreeBuildScope::Enlist(arena);
    TPersistentObject* root = arena->New<TPersistentObject>(arena.get());
    return std::shared_ptr<TPersistentObject>(std::move(arena), root);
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
  // What FindString gives for a member's node: a text's value, a number's text, else iDefault.
  static QString StoredText(const TPersistentStorage* node, const QString& iDefault = {});
  bool FindBoolean(const QString& iName, bool iDefault) const override;
  bool FindArray(const QString& iName, Ref<IPersistentArray>& oResult) const override;
  bool FindObject(const QString& iName, Ref<IPersistentObject>& oResult) const override;
  void Add(const QString& iName, const Ref<IPersistentStorage>& iItem) override;
  void SetValue(const QString& iName, const Ref<IPersistentStorage>& iItem) override { Put(iName, iItem); }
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

  // The members as the object holds them: a member of the object's own arena without a
  // reference. For reading while the tree is held; a node to keep is taken through GetValue.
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
  void Put(const QString& name, Ref<IPersistentStorage> node) { PutHeld(name, HeldBy(Arena(), std::move(node))); }
  void PutString(const QString& name, QString value) {
    PutHeld(name, TreeNode<TPersistentString>(Arena(), std::move(value)));
  }
  void PutNumber(const QString& name, double value) { PutHeld(name, TreeNode<TPersistentNumber>(Arena(), value)); }
  void PutInteger(const QString& name, int64_t value) {
    PutHeld(name, TreeNode<TPersistentNumber>(Arena(), TPersistentNumber::TInteger{}, value));
  }
  void PutBoolean(const QString& name, bool value) { PutHeld(name, TreeNode<TPersistentBoolean>(Arena(), value)); }
  // A new empty object under the name (replacing any member of that name), in the same arena.
  TPersistentObject& PutObject(const QString& name) {
    auto object = TreeNode<TPersistentObject>(Arena(), Arena());
    TPersistentObject& result = *object;
    PutHeld(name, std::move(object));
    return result;
  }
  // Room for n members, for an object whose size is known beforehand.
  void Reserve(size_t n) { items_.Reserve(n); }
  // Takes members already in strictly ascending order of name (held as the object holds nodes).
  void AdoptSorted(std::vector<TMemberMap::TMember>&& members) {
    items_.AdoptSorted(std::move(members));
    if (items_.AnyHolds()) HoldsMemory();
  }
  void AdoptSorted(TMemberMap::TMembers&& members) {
    items_.AdoptSorted(std::move(members));
    if (items_.AnyHolds()) HoldsMemory();
  }
  // A member array of another arena or of the heap, or a member holding memory.
  bool NeedsDestroying() const { return items_.Home() != Arena() || items_.AnyHolds(); }

private:
  // Adds or replaces a node already held as the object holds nodes (see HeldBy).
  void PutHeld(const QString& name, Ref<IPersistentStorage> held) {
    if (TMemberMap::Holds(name, held)) HoldsMemory();
    items_.Put(name, std::move(held));
  }
  template <class T>
  Ref<T> CreateMade(const QString& name);
  TMemberMap items_;
};

template <class T, class... A>
T* TNodeArena::Make(A&&... args) {
  T* node = new (Take(sizeof(T), alignof(T))) T(std::forward<A>(args)...);
  node->arena_ = this;
  if constexpr (T::kHoldsMemory)
    if (node->NeedsDestroying()) List(node);
  return node;
}

inline void TNodeArena::List(TPersistentStorage* node) {
  if (node->listed_) return;
  if (!owned_ || owned_->count == owned_->capacity) {
    const uint32_t capacity = owned_ ? std::min<uint32_t>(owned_->capacity * 2, 512) : 8;
    void* memory = Take(offsetof(TOwned, nodes) + capacity * sizeof(TPersistentStorage*), alignof(TOwned));
    owned_ = new (memory) TOwned{owned_, 0, capacity, {}};
  }
  owned_->nodes[owned_->count++] = node;
  node->listed_ = true;
}

template <class T, class... A>
Ref<T> TPersistentStorage::Made(A&&... args) const {
  if (arena_ && arena_->Building()) {
    if constexpr (std::is_same_v<T, TPersistentObject>) return TreeNode<T>(arena_, arena_);
    else return TreeNode<T>(arena_, std::forward<A>(args)...);
  }
  return std::make_shared<T>(std::forward<A>(args)...);
}

// The node behind an object interface.
inline TPersistentObject& ObjectNode(IPersistentObject& object) {
  return static_cast<TPersistentObject&>(*object.GetImplementor());
}

}  // namespace velora
