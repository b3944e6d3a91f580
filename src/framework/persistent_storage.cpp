#include "framework/persistent_storage.h"

#include "framework/document_files.h"
#include "framework/json_text.h"
#include "framework/persistent_nodes.h"
#include "framework/text_encoding.h"

#include <QBuffer>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <type_traits>
#include <vector>

namespace velora {

namespace {

QString NoSuchItem(const QString& name) { return QStringLiteral("No such item: %1").arg(name); }

QString DuplicateItem(const QString& name) {
  return QStringLiteral("Duplicate item: %1").arg(name);
}

QString IndexOutOfBounds(int index) { return QStringLiteral("List index out of bounds (%1)").arg(index); }

}  // namespace

// --- nodes ----------------------------------------------------------------------------------

QString TPersistentStorage::AsJSon(bool iIndent, bool iEscape) { return WriteJSONText(*this, iIndent, iEscape); }

void TPersistentStorage::Save(const QString& iFilename) {
  RemoveSaveLeftovers(iFilename);
  QSaveFile f(iFilename);
  if (!f.open(QIODevice::WriteOnly))
    throw EMessage(QStringLiteral("Cannot create file \"%1\": %2").arg(iFilename, f.errorString()));
  // Escaping leaves only ASCII, so the text is its own 8-bit form.
  QByteArray bytes = AsJSon(true, true).toLatin1();
  if (!KeepStoredPasswordsPrivate(f, bytes) || f.write(bytes) != bytes.size() || !f.commit())
    throw EMessage(QStringLiteral("Cannot write file \"%1\": %2").arg(iFilename, f.errorString()));
}

thread_local TNodeArena* TTreeArenaOffer::offered_ = nullptr;
thread_local TTreeBuildScope* TTreeBuildScope::current_ = nullptr;

namespace {

// Saving a list saves every item into a small tree of its own, each with its own arena. A block
// of memory per arena was too large for the C library's per-thread caches, so each took the slow
// path of the allocator (and touched fresh memory) when made and dropped. The arenas of small
// trees made on a thread are therefore cut one after the other from a run of memory that the
// thread holds: an arena takes the rest of the run as its first block and, once its tree is
// built, hands back what it did not use, so the next arena starts where the tree ended. The run
// lives while any arena cut from it lives (a tree kept keeps its run, as a node keeps its arena),
// and is given back by whichever thread drops the last of them.
struct TArenaRun {
  std::atomic<size_t> refs;
  char* next;
  char* end;

  void Release() noexcept {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(static_cast<void*>(this));
  }
};

constexpr size_t kRunSize = 32 * 1024;
// Arenas asking for a larger first block (a parsed document) have a block of their own.
constexpr size_t kLargestCutFromRun = kRunSize / 4;
// Before each arena's allocation: the run it was cut from, or null for one of its own.
constexpr size_t kCellHeader = alignof(std::max_align_t);

constexpr size_t RoundUp(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

// The thread's current run; the thread holds one reference to it.
struct TThreadRun {
  TArenaRun* run = nullptr;
  ~TThreadRun() {
    if (run) run->Release();
  }
};
thread_local TThreadRun tRun;

// Room for an arena: `head` bytes (its control block) and at least `extra` after them; `end`
// tells where the room ends, `cut` whether it runs to the end of the thread's run.
void* TakeCell(size_t head, size_t extra, char** end, bool* cut) {
  const size_t need = kCellHeader + RoundUp(head, kCellHeader) + extra;
  if (extra <= kLargestCutFromRun) {
    TArenaRun*& run = tRun.run;
    if (!run || size_t(run->end - run->next) < need) {
      if (run) run->Release();
      constexpr size_t kHeader = RoundUp(sizeof(TArenaRun), kCellHeader);
      char* memory = static_cast<char*>(::operator new(kRunSize));
      run = new (memory) TArenaRun{{1}, memory + kHeader, memory + kRunSize};
    }
    char* cell = run->next;
    *reinterpret_cast<TArenaRun**>(cell) = run;
    run->refs.fetch_add(1, std::memory_order_relaxed);
    run->next = run->end;
    *end = run->end;
    *cut = true;
    return cell + kCellHeader;
  }
  char* cell = static_cast<char*>(::operator new(need));
  *reinterpret_cast<TArenaRun**>(cell) = nullptr;
  *end = cell + need;
  *cut = false;
  return cell + kCellHeader;
}

void GiveCell(void* p) noexcept {
  char* cell = static_cast<char*>(p) - kCellHeader;
  if (TArenaRun* run = *reinterpret_cast<TArenaRun**>(cell)) run->Release();
  else ::operator delete(static_cast<void*>(cell));
}

// Allocates an arena's control block with room after it for the arena's first block, and tells
// where that room ends: a tree then takes one allocation for a small tree (a saved item), not two.
template <class T>
class TArenaCellAllocator {
public:
  using value_type = T;
  TArenaCellAllocator(size_t extra, char** end, bool* cut) noexcept : extra_(extra), end_(end), cut_(cut) {}
  template <class U>
  TArenaCellAllocator(const TArenaCellAllocator<U>& other) noexcept
      : extra_(other.extra_), end_(other.end_), cut_(other.cut_) {}
  T* allocate(size_t n) {
    static_assert(alignof(T) <= kCellHeader);
    return static_cast<T*>(TakeCell(n * sizeof(T), extra_, end_, cut_));
  }
  void deallocate(T* p, size_t) noexcept { GiveCell(p); }
  template <class U>
  bool operator==(const TArenaCellAllocator<U>&) const noexcept {
    return true;
  }

private:
  template <class U>
  friend class TArenaCellAllocator;
  size_t extra_;
  char** end_;
  bool* cut_;
};

}  // namespace

std::shared_ptr<TNodeArena> TNodeArena::Create(size_t firstBlock) {
  const size_t size = std::max<size_t>(firstBlock, 256);
  char* end = nullptr;
  bool cut = false;
  auto arena = std::allocate_shared<TNodeArena>(TArenaCellAllocator<TNodeArena>(size, &end, &cut), TPrivate{});
  // The control block holds the arena last: the room after it is the first block.
  arena->next_ = reinterpret_cast<char*>(arena.get() + 1);
  arena->end_ = end;
  arena->blockSize_ = size;
  arena->cutFromRun_ = cut;
  return arena;
}

void TNodeArena::GiveBackRest() noexcept {
  cutFromRun_ = false;
  // Only while the thread's run still ends this arena's first block: a build ends on the thread
  // that made the arena, and an arena made after this one started a new run.
  TArenaRun* run = tRun.run;
  if (blocks_ || !run || run->next != run->end || end_ != run->end) return;
  run->next = std::min(reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(next_), kCellHeader)), end_);
  end_ = next_;
  // A tree changed after it was built grows by small blocks.
  blockSize_ = 256;
}

void* TNodeArena::Grow(size_t size, size_t align) {
  // Blocks double up to a size the C library keeps in its heap for reuse, rather than mapping
  // pages afresh for each large one.
  constexpr size_t kLargestBlock = 64 * 1024;
  const size_t header = (sizeof(TBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  blockSize_ = std::min(blockSize_ * 2, kLargestBlock);
  const size_t blockSize = std::max(blockSize_, header + size + align);
  char* memory = static_cast<char*>(::operator new(blockSize));
  auto* block = new (memory) TBlock{blocks_};
  blocks_ = block;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(memory + header) + align - 1) & ~uintptr_t(align - 1);
  next_ = reinterpret_cast<char*>(at + size);
  end_ = memory + blockSize;
  return reinterpret_cast<void*>(at);
}

TNodeArena::~TNodeArena() {
  // A large tree's nodes are no longer in the caches when it is dropped: each node is asked for a
  // few places ahead, and a text's shared block once its node has come in.
  constexpr uint32_t kAhead = 8;
  for (TOwned* owned = owned_; owned; owned = owned->previous) {
    TPersistentStorage* const* nodes = owned->nodes;
    const uint32_t count = owned->count;
    for (uint32_t i = 0; i < count; ++i) {
      if (i + 2 * kAhead < count) __builtin_prefetch(nodes[i + 2 * kAhead]);
      if (i + kAhead < count && nodes[i + kAhead]->Type() == ptString)
        __builtin_prefetch(const_cast<QString&>(static_cast<TPersistentString*>(nodes[i + kAhead])->Value()).data_ptr().d_ptr());
      // Texts are most of the nodes listed, and what they hold is mostly theirs alone.
      if (nodes[i]->Type() == ptString) {
        auto* text = static_cast<TPersistentString*>(nodes[i]);
        text->DropOwnValue();
        text->~TPersistentString();
      } else {
        nodes[i]->~TPersistentStorage();
      }
    }
  }
  for (TBlock* b = blocks_; b;) {
    TBlock* previous = b->previous;
    ::operator delete(static_cast<void*>(b));
    b = previous;
  }
}

void TNodeArena::PrefetchEnd(int step) const noexcept {
  const TOwned* owned = owned_;
  if (!owned) return;
  // The newest list holds the nodes made last; a small tree has only the one.
  constexpr uint32_t kNodes = 16;
  const uint32_t count = std::min(owned->count, kNodes);
  switch (step) {
    case 1:
      __builtin_prefetch(owned);
      __builtin_prefetch(reinterpret_cast<const char*>(owned) + 64);
      return;
    case 2:
      for (uint32_t i = 0; i < count; ++i) __builtin_prefetch(owned->nodes[i]);
      return;
    default:
      for (uint32_t i = 0; i < count; ++i)
        if (owned->nodes[i]->Type() == ptString)
          __builtin_prefetch(const_cast<QString&>(static_cast<TPersistentString*>(owned->nodes[i])->Value()).data_ptr().d_ptr());
      return;
  }
}

namespace {

// The most memory asked for ahead of one reading: a reader of more than that is at it long enough
// for the caches' own look-ahead to help.
constexpr ptrdiff_t kPrefetchMost = 8192;

// Asks for the memory from `from` up to `to`, at most kPrefetchMost of it.
void PrefetchSpan(const char* from, const char* to) noexcept {
  const char* last = to - from > kPrefetchMost ? from + kPrefetchMost : to;
  for (const char* p = from; p < last; p += 64) __builtin_prefetch(p);
}

}  // namespace

void TNodeArena::PrefetchTree(int step) const noexcept {
  if (step == 1) {
    // The first block follows the arena; a later one starts with its header.
    PrefetchSpan(blocks_ ? reinterpret_cast<const char*>(blocks_) : reinterpret_cast<const char*>(this + 1), next_);
    return;
  }
  constexpr uint32_t kTexts = 64;
  uint32_t asked = 0;
  for (const TOwned* owned = owned_; owned && asked < kTexts; owned = owned->previous) {
    for (uint32_t i = 0; i < owned->count && asked < kTexts; ++i, ++asked)
      if (owned->nodes[i]->Type() == ptString)
        __builtin_prefetch(static_cast<const TPersistentString*>(owned->nodes[i])->Value().constData());
  }
}

int64_t TPersistentNumber::RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

QString TPersistentNumber::Text() const { return exact_ ? QString::number(int_) : FormatGeneralFloat(value_); }

TPersistentArray::~TPersistentArray() {
  // An array of saved items (each tree in an arena of its own) ends each item's arena in turn,
  // long after the trees were built: every step of an arena's end would wait for memory. The
  // arenas a few elements ahead are brought in a step at a time meanwhile: the element's node
  // with its arena and control block (made together, just before a tree's root), then what
  // the arena's end walks.
  constexpr size_t kAhead = 8;
  const size_t count = items_.size();
  // The elements of a parsed document are all of the array's own arena, held without a count:
  // the arena ends them, and the array has nothing to bring in or let go.
  if (std::none_of(items_.begin(), items_.end(), [](const Ref<IPersistentStorage>& node) { return node.use_count() != 0; }))
    return;
  auto otherArena = [this](const Ref<IPersistentStorage>& node) -> const TNodeArena* {
    if (!node || node.use_count() == 0) return nullptr;
    const TNodeArena* arena = node->GetImplementor()->Arena();
    return arena != Arena() ? arena : nullptr;
  };
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(items_[i + kAhead].get());
      for (uintptr_t back = 0; back <= 192 && back <= at; back += 64) __builtin_prefetch(reinterpret_cast<const void*>(at - back));
    }
    for (int step = 1; step <= 3; ++step) {
      const size_t ahead = kAhead - 2 * size_t(step);
      if (i + ahead < count)
        if (const TNodeArena* arena = otherArena(items_[i + ahead])) arena->PrefetchEnd(step);
    }
    items_[i].reset();
  }
}

void TPersistentArray::Check(int index) const {
  if (index < 0 || index >= GetCount()) throw EListError(IndexOutOfBounds(index));
}

namespace {

// The array a thread read an element of last, and the index that would continue that walk in
// order. The thread's own: telling a walk from other access writes nothing that others read.
struct TArrayWalk {
  const TPersistentArray* array = nullptr;
  int next = -1;
};
thread_local TArrayWalk tArrayWalk;
// How many elements ahead of a walk in order their nodes are asked for.
constexpr size_t kWalkAhead = 4;

}  // namespace

Ref<IPersistentStorage> TPersistentArray::GetItem(int iIndex) const {
  Check(iIndex);
  // Loading a parsed list reads its elements in order, each for the first time since the parser
  // wrote them, long enough before that they are no longer in the caches: while one element is
  // read, the nodes of one a few places on are brought in.
  TArrayWalk& walk = tArrayWalk;
  if (walk.array == this && walk.next == iIndex) PrefetchElement(size_t(iIndex) + kWalkAhead);
  walk = {this, iIndex + 1};
  return Handed(items_[static_cast<size_t>(iIndex)]);
}

void TPersistentArray::PrefetchElement(size_t index) const noexcept {
  if (index >= items_.size()) return;
  // Only an element of the array's own arena (held without a count): a tree built in one go
  // makes each container's nodes after those of its members, so the element's node, its member
  // array and the nodes of the element after it follow one another up to the next element's
  // node. A node points here at its interface, which the node's class places at its end.
  const Ref<IPersistentStorage>& node = items_[index];
  if (!node || node.use_count() != 0) return;
  constexpr ptrdiff_t kBefore = 128;
  const char* from = reinterpret_cast<const char*>(node.get()) - kBefore;
  const char* to = from + 2 * kBefore;
  if (index + 1 < items_.size() && items_[index + 1].use_count() == 0) {
    const char* next = reinterpret_cast<const char*>(items_[index + 1].get());
    if (next > from && next - from <= kPrefetchMost) to = next;
  }
  PrefetchSpan(from, to);
}

void TPersistentArray::Add(const Ref<IPersistentStorage>& iItem) { items_.push_back(HeldBy(Arena(), iItem)); }

template <class T, class... A>
Ref<T> TPersistentArray::AddMade(A&&... args) {
  auto node = Made<T>(std::forward<A>(args)...);
  items_.push_back(node);
  return Handed(node);
}

Ref<IPersistentNumber> TPersistentArray::AddNumber(double iValue) { return AddMade<TPersistentNumber>(iValue); }

Ref<IPersistentString> TPersistentArray::AddString(const QString& iValue) { return AddMade<TPersistentString>(iValue); }

Ref<IPersistentBoolean> TPersistentArray::AddBoolean(bool iValue) { return AddMade<TPersistentBoolean>(iValue); }

Ref<IPersistentObject> TPersistentArray::AddObject() { return AddMade<TPersistentObject>(); }

void TPersistentArray::Delete(int iIndex) {
  Check(iIndex);
  items_.erase(items_.begin() + iIndex);
}

namespace {

class TPersistentArrayEnumerator final : public IPersistentArrayEnumerator {
public:
  explicit TPersistentArrayEnumerator(Ref<IPersistentArray> list) : list_(std::move(list)) {}
  Ref<IPersistentStorage> GetCurrent() override { return list_->GetItem(index_); }
  bool MoveNext() override { return ++index_ < list_->GetCount(); }

private:
  Ref<IPersistentArray> list_;
  int index_ = -1;
};

}  // namespace

Ref<IPersistentArrayEnumerator> TPersistentArray::GetEnumerator() {
  return std::make_shared<TPersistentArrayEnumerator>(AsArray());
}

void TPersistentObject::GetNames(QStringList& oNames) const {
  oNames.clear();
  oNames.reserve(qsizetype(items_.size()));
  for (const auto& m : items_) oNames.append(m.name);
}

Ref<IPersistentStorage> TPersistentObject::GetValue(const QString& iName) const {
  const TMemberMap::TMember* m = items_.Find(iName);
  if (!m) throw EListError(NoSuchItem(iName));
  return Handed(m->node);
}

Ref<IPersistentArray> TPersistentObject::GetValues() const {
  auto a = std::make_shared<TPersistentArray>();
  for (const auto& m : items_) a->Append(Handed(m.node));
  return a;
}

bool TPersistentObject::TryGetValue(const QString& iName, Ref<IPersistentStorage>& oValue) const {
  oValue = FindValue(iName);
  return oValue != nullptr;
}

Ref<IPersistentStorage> TPersistentObject::FindValue(const QString& iName) const {
  const TMemberMap::TMember* m = items_.Find(iName);
  return m ? Handed(m->node) : nullptr;
}

double TPersistentObject::FindNumber(const QString& iName, double iDefault) const {
  auto* n = FindOf<TPersistentNumber>(iName, ptNumber);
  return n ? n->Value() : iDefault;
}

int64_t TPersistentObject::FindInteger(const QString& iName, int64_t iDefault) const {
  auto* n = FindOf<TPersistentNumber>(iName, ptNumber);
  return n ? n->Integer() : iDefault;
}

QString TPersistentObject::FindString(const QString& iName, const QString& iDefault) const {
  return StoredText(Find(iName), iDefault);
}

QString TPersistentObject::StoredText(const TPersistentStorage* node, const QString& iDefault) {
  if (node && node->Type() == ptString) return static_cast<const TPersistentString*>(node)->Value();
  if (node && node->Type() == ptNumber) return static_cast<const TPersistentNumber*>(node)->Text();
  return iDefault;
}

bool TPersistentObject::FindBoolean(const QString& iName, bool iDefault) const {
  auto* b = FindOf<TPersistentBoolean>(iName, ptBoolean);
  return b ? b->Value() : iDefault;
}

bool TPersistentObject::FindArray(const QString& iName, Ref<IPersistentArray>& oResult) const {
  auto* a = FindOf<TPersistentArray>(iName, ptArray);
  oResult = a ? a->AsArray() : nullptr;
  return oResult != nullptr;
}

bool TPersistentObject::FindObject(const QString& iName, Ref<IPersistentObject>& oResult) const {
  auto* o = FindOf<TPersistentObject>(iName, ptObject);
  oResult = o ? o->AsObject() : nullptr;
  return oResult != nullptr;
}

void TPersistentObject::Add(const QString& iName, const Ref<IPersistentStorage>& iItem) {
  Ref<IPersistentStorage> held = HeldBy(Arena(), iItem);
  const bool holds = TMemberMap::Holds(iName, held);
  if (!items_.Insert(iName, held)) throw EListError(DuplicateItem(iName));
  if (holds) HoldsMemory();
}

Ref<IPersistentObject> TPersistentObject::SetNull(const QString& iName) {
  PutHeld(iName, Made<TPersistentNull>());
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetNumber(const QString& iName, double iValue) {
  PutHeld(iName, Made<TPersistentNumber>(iValue));
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetInteger(const QString& iName, int64_t iValue) {
  PutHeld(iName, Made<TPersistentNumber>(TPersistentNumber::TInteger{}, iValue));
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetString(const QString& iName, const QString& iValue) {
  PutHeld(iName, Made<TPersistentString>(iValue));
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetBoolean(const QString& iName, bool iValue) {
  PutHeld(iName, Made<TPersistentBoolean>(iValue));
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetArray(const QString& iName, const Ref<IPersistentArray>& iValue) {
  Put(iName, iValue);
  return AsObject();
}

Ref<IPersistentObject> TPersistentObject::SetObject(const QString& iName, const Ref<IPersistentObject>& iValue) {
  Put(iName, iValue);
  return AsObject();
}

template <class T>
Ref<T> TPersistentObject::CreateMade(const QString& name) {
  auto node = Made<T>();
  if (!items_.Insert(name, node)) throw EListError(DuplicateItem(name));
  if (TMemberMap::Holds(name, node)) HoldsMemory();
  return Handed(node);
}

Ref<IPersistentArray> TPersistentObject::CreateArray(const QString& iName) { return CreateMade<TPersistentArray>(iName); }

Ref<IPersistentObject> TPersistentObject::CreateObject(const QString& iName) { return CreateMade<TPersistentObject>(iName); }

Ref<IPersistentObject> TPersistentObject::FindOrCreateObject(const QString& iName) {
  Ref<IPersistentObject> o;
  return FindObject(iName, o) ? o : CreateObject(iName);
}

Ref<IPersistentArray> TPersistentObject::FindOrCreateArray(const QString& iName) {
  Ref<IPersistentArray> a;
  return FindArray(iName, a) ? a : CreateArray(iName);
}

Ref<IPersistentObject> TPersistentObject::Merge(const Ref<IPersistentObject>& iValue) {
  if (iValue) {
    QStringList names;
    iValue->GetNames(names);
    for (const QString& name : names) Add(name, iValue->GetValue(name));
  }
  return AsObject();
}

Ref<IPersistentNull> CreatePersistentNull() { return std::make_shared<TPersistentNull>(); }
Ref<IPersistentNumber> CreatePersistentNumber(double iValue) {
  return std::make_shared<TPersistentNumber>(iValue);
}
Ref<IPersistentNumber> CreatePersistentInteger(int64_t iValue) {
  return std::make_shared<TPersistentNumber>(TPersistentNumber::TInteger{}, iValue);
}
Ref<IPersistentString> CreatePersistentString(const QString& iValue) {
  return std::make_shared<TPersistentString>(iValue);
}
Ref<IPersistentBoolean> CreatePersistentBoolean(bool iValue) {
  return std::make_shared<TPersistentBoolean>(iValue);
}
Ref<IPersistentObject> CreatePersistentObject() { return std::make_shared<TPersistentObject>(); }
Ref<IPersistentArray> CreatePersistentArray() { return std::make_shared<TPersistentArray>(); }

Ref<IPersistentStorage> JSONToPersistentStorage(const QString& iJSON) {
  auto r = ParseJSONText(iJSON);
  if (!r) throw EMessage(QStringLiteral("Not a valid JSON object"));
  return r;
}

namespace {

Ref<IPersistentStorage> BytesToPersistentStorage(const QByteArray& bytes) {
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    QByteArray body = bytes.mid(2);
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    // The system's own writer leaves only ASCII; text from other tools is usually UTF-8.
    text = DecodeUtf8OrLegacy(bytes);
  }
  return ParseJSONText(text);
}

}  // namespace

Ref<IPersistentStorage> StreamToPersistentStorage(QIODevice& iStream) {
  if (!iStream.isSequential()) iStream.seek(0);
  return BytesToPersistentStorage(iStream.readAll());
}

Ref<IPersistentStorage> FileToPersistentStorage(const QString& iFilename) {
  QByteArray bytes;
  try {
    bytes = ReadRegularFile(iFilename);
  } catch (const Exception& e) {
    throw EMessage(e.Message());
  }
  return BytesToPersistentStorage(bytes);
}

}  // namespace velora
