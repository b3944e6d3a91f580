#include "framework/xml_document.h"

#include "framework/document_files.h"
#include "framework/system_helpers.h"
#include "framework/text_encoding.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>
#include <QVarLengthArray>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velora {

// Between views and the engine's nodes (a view is the engine's node pointer).
// The engine's node handle is its node pointer and nothing else: it is copied as that pointer
// rather than through the engine's out-of-line accessors, which every step of every view's walk
// would otherwise call.
static_assert(sizeof(pugi::xml_node) == sizeof(pugi::xml_node_struct*) &&
              std::is_trivially_copyable_v<pugi::xml_node>);
inline pugi::xml_node_struct* NodePointer(const pugi::xml_node& n) { return std::bit_cast<pugi::xml_node_struct*>(n); }
inline bool IsNull(const pugi::xml_node& n) { return NodePointer(n) == nullptr; }

class TXMLElementViewAccess {
public:
  static TXMLElementView Make(const pugi::xml_node& n) { return TXMLElementView(NodePointer(n)); }
  static pugi::xml_node Node(const TXMLElementView& v) {
    return std::bit_cast<pugi::xml_node>(static_cast<pugi::xml_node_struct*>(v.node_));
  }
  static TXMLElementWriter Writer(TXMLRecorder* recorder, int id) { return TXMLElementWriter(recorder, id); }
  static TXMLRecorder* Recorder(const TXMLElementWriter& w) { return w.rec_; }
  static int Id(const TXMLElementWriter& w) { return w.id_; }
  static pugi::xml_node Node(const TXMLElementWriter& w) { return Node(w.view_); }
};

// The appends the writer uses, on top of a text buffer's own Put(char) (ASCII) and
// append(bytes, count) (whole UTF-8).
template <class Self>
class OutAppends {
public:
  Self& operator+=(char c) {
    self().Put(c);
    return self();
  }
  Self& operator+=(const char* s) {
    self().append(s, std::strlen(s));
    return self();
  }
  Self& operator+=(const std::string& s) {
    self().append(s.data(), s.size());
    return self();
  }

private:
  Self& self() { return static_cast<Self&>(*this); }
};

// Room for the texts of the elements a document writes as text (TXMLRecorder): one is made for
// every object saved, so their texts are cut from large blocks that go with the document, not each
// taken from and given back to the heap. A text written last can grow where it lies.
class TTextArena {
public:
  // Room for `n` bytes.
  char* Take(size_t n) {
    if (size_t(limit_ - next_) < n) NewBlock(n);
    char* room = next_;
    next_ += n;
    return room;
  }
  // Lengthens by `n` bytes the room that ends at `end`, where it is the last taken and the block has
  // the bytes left.
  bool Extend(const char* end, size_t n) {
    if (end != next_ || size_t(limit_ - next_) < n) return false;
    next_ += n;
    return true;
  }

private:
  void NewBlock(size_t n) {
    // Blocks grow with the document, so that a small one takes little and a large one few blocks.
    blockSize_ = std::min<size_t>(blockSize_ * 2, size_t(1) << 20);
    const size_t size = std::max(blockSize_, n);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    limit_ = next_ + size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  char* limit_ = nullptr;
  size_t blockSize_ = size_t(8) << 10;
};

// `n` bytes, from sizeof(Word) to twice that, as two words that may overlap.
template <class Word>
inline void CopyWords(char* to, const char* from, size_t n) {
  Word head, tail;
  std::memcpy(&head, from, sizeof(Word));
  std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
  std::memcpy(to, &head, sizeof(Word));
  std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
}

// Names and most runs of text written are a few bytes long: they are copied here, inline, since
// a call to the library's copy costs more than the copy itself and every element written copies
// its name twice. The bytes are read before any is written.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n > 16) std::memcpy(to, from, n);
  else if (n >= 8) CopyWords<uint64_t>(to, from, n);
  else if (n >= 4) CopyWords<uint32_t>(to, from, n);
  else
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// The text being written: appends without the bookkeeping of a std::string (a whole document of
// saved objects is written a few bytes at a time). It grows by doubling and is given out as one
// view at the end; new room is left unset. Its room comes from the heap, or from an arena that
// outlives it.
class OutText : public OutAppends<OutText> {
public:
  OutText() = default;
  explicit OutText(TTextArena* arena) : arena_(arena) {}
  OutText(OutText&& other) noexcept
      : own_(std::move(other.own_)), arena_(other.arena_), data_(other.data_), used_(other.used_),
        capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.used_ = other.capacity_ = 0;
  }
  OutText& operator=(OutText&&) = delete;

  void Reserve(size_t n) {
    if (n > capacity_) Resize(n);
  }
  void Put(char c) {
    if (used_ == capacity_) Grow(1);
    data_[used_++] = c;
  }
  void append(const char* s, size_t n) {
    if (capacity_ - used_ < n) Grow(n);
    CopyBytes(data_ + used_, s, n);
    used_ += n;
  }
  void append(size_t n, char c) {
    if (capacity_ - used_ < n) Grow(n);
    std::memset(data_ + used_, c, n);
    used_ += n;
  }
  // Room for `n` more bytes, written through the pointer given and then taken with Commit.
  char* Room(size_t n) {
    if (capacity_ - used_ < n) Grow(n);
    return data_ + used_;
  }
  void Commit(const char* end) { used_ = size_t(end - data_); }
  void Release() {
    own_.reset();
    data_ = nullptr;
    used_ = capacity_ = 0;
  }
  const char* data() const { return data_; }
  qsizetype size() const { return static_cast<qsizetype>(used_); }
  size_t Size() const { return used_; }
  bool Empty() const { return used_ == 0; }

private:
  // Kept out of line, so that the appends stay small enough to be inlined.
  [[gnu::noinline]] void Grow(size_t n) { Resize(std::max(capacity_ * 2, used_ + n + (capacity_ == 0 ? 4096 : 0))); }
  void Resize(size_t capacity) {
    if (arena_) {
      if (data_ && arena_->Extend(data_ + capacity_, capacity - capacity_)) {
        capacity_ = capacity;
        return;
      }
      char* bigger = arena_->Take(capacity);
      if (used_ > 0) std::memcpy(bigger, data_, used_);
      data_ = bigger;
    } else {
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (used_ > 0) std::memcpy(bigger.get(), data_, used_);
      own_ = std::move(bigger);
      data_ = own_.get();
    }
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> own_;  // the room, when it is not the arena's
  TTextArena* arena_ = nullptr;
  char* data_ = nullptr;
  size_t used_ = 0, capacity_ = 0;
};

struct TXMLEngineDoc;

// The text of an element made for writing (ISXMLDocument::CreateElementForWriting): its children
// written straight as the XML text they are written out as, since saving a list of objects
// otherwise builds a node for every field only to write it out and free it. The element itself is
// a node of the document (so that it can be appended and moved like any other) that holds one
// marker node standing for this text; its attributes are its own. The recorded elements inside are
// known by number (0: the element itself, then in the order they were opened) while their start
// tags may still take attributes and their ends are not yet written; once anything else is asked
// of the text it is parsed into nodes in its element ("made into nodes") and the numbers then name
// those nodes, so writers and wrappers holding them carry on there.
class TXMLRecorder {
public:
  TXMLRecorder(TXMLEngineDoc& doc, pugi::xml_node element, size_t reserve);

  bool Live() const { return live_; }
  pugi::xml_node Element() const { return element_; }
  // The number of the new child, or -1 when it cannot be written as text (the caller then makes
  // the text into nodes and adds the child there).
  int AddChild(int parent, const char* name, const char* text, size_t size);
  int AddChild(int parent, const char* name, QStringView text);
  // A new empty child with these attributes, or -1 as for AddChild (also when a name is not
  // plain or given twice).
  int AddChildWithAttributes(int parent, const char* name, std::initializer_list<TXMLAttributeUtf8> attributes);
  // False when the attribute cannot be written as text.
  bool SetAttribute(int id, const char* name, const char* value, size_t size);
  bool SetAttribute(int id, const char* name, QStringView value);
  // 1 or 0, or -1 when not known from the text.
  int HasChildren(int id) const;
  // Ends every element still open; the text is then complete.
  void CloseAll();
  const OutText& Text() const { return text_; }
  // Appends the whole element of another recorder of the same document as a child of `parent`,
  // as text, where it can: the other recorder then stands for its part of this one. Returns the
  // number of the element here, or -1.
  int AppendRecorded(int parent, TXMLRecorder& other);
  void MakeNodes();
  // The node of an element by number: the text is made into nodes first.
  pugi::xml_node NodeOf(int id);

  size_t liveIndex = 0;  // place in the document's list of recorders not yet made into nodes

private:
  struct Open {
    int id;
    uint32_t start;     // of the '<'
    uint16_t nameSize;  // names are short: a longer one is not written as text
    bool tagOpen;       // the start tag can still take attributes
    bool content;
    bool attributes;    // the start tag has some already
  };
  template <class WriteText>
  int OpenChild(int parent, const char* name, bool hasText, bool startsWithZero, const WriteText& writeText);
  template <class WriteValue>
  bool PutAttribute(int id, const char* name, const WriteValue& writeValue);
  // ` name="`, before a value written into the start tag still open.
  void PutAttributeName(const char* name, size_t nameSize);
  // No longer held as text: out of the document's list, and the marker removed.
  void Retire();
  // Ends the elements opened inside `id`; false when `id` is no longer open.
  bool Reach(int id);
  void CloseTop();

  TXMLEngineDoc& doc_;
  pugi::xml_node element_;
  OutText text_;
  QVarLengthArray<Open, 8> open_;
  // Set once appended into another recorder's text: the element is number movedBase_ there.
  TXMLRecorder* movedTo_ = nullptr;
  int movedBase_ = 0;
  std::vector<pugi::xml_node_struct*> nodes_;  // by number - 1, once made into nodes
  int nextId_ = 1;
  bool live_ = true;
};

// The engine's document with the texts of its elements made for writing. Recorders live as long as
// the document, as writers and wrappers point at them.
struct TXMLEngineDoc : pugi::xml_document {
  // Recorders are made in blocks, as one is made for every object saved.
  struct Block {
    static constexpr size_t kSize = 32;
    alignas(TXMLRecorder) unsigned char bytes[kSize * sizeof(TXMLRecorder)];
    size_t used = 0;
    TXMLRecorder* At(size_t i) { return std::launder(reinterpret_cast<TXMLRecorder*>(bytes)) + i; }
  };
  TXMLEngineDoc() = default;
  TXMLEngineDoc(const TXMLEngineDoc&) = delete;
  TXMLEngineDoc& operator=(const TXMLEngineDoc&) = delete;
  ~TXMLEngineDoc() {
    for (auto& block : recorders)
      for (size_t i = 0; i < block->used; ++i) block->At(i)->~TXMLRecorder();
  }

  // Before the recorders, so that it outlives them.
  TTextArena texts;
  std::vector<std::unique_ptr<Block>> recorders;
  std::vector<TXMLRecorder*> live;
  TXMLRecorder* last = nullptr;
  // The detached elements' holder once found: it is never removed from the document, and every
  // object saved makes its element there.
  pugi::xml_node holder;
  size_t hint = 256;

  // Set by a parse that left the leading text of each element in the element itself, where the
  // views read it: nearly every element of a document of saved objects holds a text, and as nodes
  // of their own those texts take about a third of the document's nodes, and of the time it takes
  // to read. Read or changed as nodes, the document gets them as nodes first (MakeTextNodes).
  bool embeddedTexts = false;

  TXMLRecorder* NewRecorder(pugi::xml_node element);
  // Before the document is read through views: no element is then held as text.
  void MakeRecordedNodes() {
    while (!live.empty()) live.back()->MakeNodes();
  }
  // Before anything reads the document as nodes: every text is then a node as well.
  void MakeAllNodes() {
    MakeRecordedNodes();
    MakeTextNodes();
  }
  void MakeTextNodes() {
    if (embeddedTexts) MakeEveryTextNode();
  }

private:
  void MakeEveryTextNode();
};

namespace {

// Detached elements (CreateElement, a replaced root, a node moved to another document) live in
// this hidden top-level element of the same engine document, so that appending them later is a
// move and every wrapper of them or their children stays valid. Nothing in the document is ever
// freed while wrappers may still point at it; the holder is never written out.
// Its name cannot occur in a parsed document ("#" starts no XML name).
constexpr const char* kDetachedHolder = "#detached";

// Whitespace between elements written indented is dropped; the text of an element that holds
// only blanks is kept, so a field of blanks reads back as written.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_ws_pcdata_single;
// A document read from a text or a file keeps each element's leading text in the element (see
// TXMLEngineDoc::embeddedTexts).
constexpr unsigned kDocumentParseOptions = kParseOptions | pugi::parse_embed_pcdata;

// A name or value as the engine's UTF-8 text. Element and attribute names and most values are
// short ASCII texts: those are converted on the stack, as every field of every object passes here.
// U+0000 is left out: the engine's texts end there, and a text set is held as it is saved ("a\0bc"
// is "abc", not "a").
class Utf8Text {
public:
  explicit Utf8Text(QStringView s) {
    const qsizetype n = s.size();
    if (n < qsizetype(sizeof(small_))) {
      const char16_t* u = s.utf16();
      qsizetype i = 0;
      for (; i < n && u[i] < 0x80 && u[i] != 0; ++i) small_[i] = char(u[i]);
      if (i == n) {
        small_[n] = '\0';
        size_ = size_t(n);
        return;
      }
    }
    heap_ = s.toUtf8();
    if (heap_.contains('\0')) heap_.removeIf([](char c) { return c == '\0'; });
    text_ = heap_.constData();
    size_ = size_t(heap_.size());
  }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  const char* c_str() const { return text_; }
  size_t size() const { return size_; }

private:
  char small_[64];
  QByteArray heap_;
  const char* text_ = small_;
  size_t size_ = 0;
};

Utf8Text ToUtf8(QStringView s) { return Utf8Text(s); }
QString FromUtf8(const char* s) { return XMLTextToString(s, std::strlen(s)); }

bool IsHolder(const pugi::xml_node& n) {
  return n.type() == pugi::node_element && std::strcmp(n.name(), kDetachedHolder) == 0 &&
         n.parent().type() == pugi::node_document;
}

// The detached elements' holder of an engine document, made when first needed.
pugi::xml_node HolderOf(pugi::xml_node doc) {
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (IsHolder(c)) return c;
  return doc.append_child(kDetachedHolder);
}

pugi::xml_node RequireElementNode(pugi::xml_node e, const char* what) {
  if (e.type() != pugi::node_element)
    throw EXMLError(QStringLiteral("%1 needs an element node").arg(QLatin1String(what)));
  return e;
}

void SetAttributeValue(pugi::xml_node e, const char* name, const char* value, size_t size) {
  pugi::xml_attribute a = e.attribute(name);
  if (!a) a = e.append_attribute(name);
  a.set_value(value, size);
}

pugi::xml_node AppendTextChild(pugi::xml_node e, const char* name, const char* text, size_t size) {
  pugi::xml_node child = e.append_child(name);
  if (size > 0) child.append_child(pugi::node_pcdata).set_value(text, size);
  return child;
}

QByteArray SingleByteToUtf8(const QByteArray& bytes, bool cp1252) {
  return cp1252 ? FromLegacyCodePage(bytes).toUtf8() : QString::fromLatin1(bytes).toUtf8();
}

// The bytes to hand to the engine and the encoding they are in. Byte order marks and UTF-16
// go to the engine's own detection; otherwise the declaration decides, and undeclared bytes that
// are not valid UTF-8 are read in the legacy code page, so files made elsewhere still load.
std::pair<QByteArray, pugi::xml_encoding> PrepareBytes(const QByteArray& bytes) {
  auto starts = [&](std::initializer_list<unsigned char> prefix) {
    if (bytes.size() < static_cast<qsizetype>(prefix.size())) return false;
    int i = 0;
    for (unsigned char p : prefix)
      if (static_cast<unsigned char>(bytes[i++]) != p) return false;
    return true;
  };
  if (starts({0xEF, 0xBB, 0xBF}) || starts({0xFF, 0xFE}) || starts({0xFE, 0xFF}) ||
      starts({'<', 0}) || starts({0, '<'}))
    return {bytes, pugi::encoding_auto};

  QString encoding;
  if (bytes.startsWith("<?xml")) {
    qsizetype end = bytes.indexOf("?>");
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    auto m = re.match(QString::fromLatin1(bytes.left(end < 0 ? 200 : end)));
    if (m.hasMatch()) encoding = m.captured(1).toLower();
  }
  if (encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8") ||
      encoding == QLatin1String("us-ascii") || encoding == QLatin1String("ascii")) {
    if (IsValidUtf8(bytes)) return {bytes, pugi::encoding_utf8};
    return {SingleByteToUtf8(bytes, true), pugi::encoding_utf8};
  }
  if (encoding == QLatin1String("windows-1252") || encoding == QLatin1String("cp1252"))
    return {SingleByteToUtf8(bytes, true), pugi::encoding_utf8};
  if (encoding == QLatin1String("iso-8859-1") || encoding == QLatin1String("latin1") ||
      encoding == QLatin1String("latin-1") || encoding == QLatin1String("iso8859-1"))
    return {SingleByteToUtf8(bytes, false), pugi::encoding_utf8};
  throw EXMLError(QStringLiteral("Unsupported XML encoding: %1").arg(encoding));
}

// Writes the unit at p, from 0x80 up, as UTF-8 (with the low surrogate after a high one) and
// returns the units it took, 1 or 2; 0 for a lone surrogate, which each caller writes as the
// conversion it stands in for does.
inline int PutUtf8BeyondAscii(const char16_t* p, const char16_t* end, char*& o) {
  const char16_t c = *p;
  if (c < 0x800) {
    *o++ = char(0xc0 | (c >> 6));
    *o++ = char(0x80 | (c & 0x3f));
    return 1;
  }
  if (!QChar::isSurrogate(c)) {
    *o++ = char(0xe0 | (c >> 12));
    *o++ = char(0x80 | ((c >> 6) & 0x3f));
    *o++ = char(0x80 | (c & 0x3f));
    return 1;
  }
  if (!QChar::isHighSurrogate(c) || end - p < 2 || !QChar::isLowSurrogate(p[1])) return 0;
  const char32_t code = QChar::surrogateToUcs4(c, p[1]);
  *o++ = char(0xf0 | (code >> 18));
  *o++ = char(0x80 | ((code >> 12) & 0x3f));
  *o++ = char(0x80 | ((code >> 6) & 0x3f));
  *o++ = char(0x80 | (code & 0x3f));
  return 2;
}

// A text as UTF-8 at `out`, which has room for three bytes per unit; returns the end. The bytes
// are those QString::toUtf8 gives (a surrogate without its partner becomes '?'), written straight
// into the buffer the engine parses in place: a document's text is converted once, and neither
// copied again nor held twice. Documents are mostly ASCII, taken 32 units at a time.
char* EncodeUtf8(QStringView text, char* out) {
  const char16_t* u = text.utf16();
  const char16_t* const end = u + text.size();
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xff80));
  while (u < end) {
    while (end - u >= 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 8));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 24));
      // A unit beyond ASCII has a bit of 0xff80 set, but not always a byte's top bit (U+017F is
      // 0x01 0x7f): compare whole units with zero.
      const __m128i beyond = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xffff) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_packus_epi16(c, d));
      u += 32;
      out += 32;
    }
    // A pair may end one unit past the stop: the loop then ends there.
    const char16_t* const stop = std::min(end, u + 32);
    while (u < stop) {
      if (*u < 0x80) {
        *out++ = char(*u++);
      } else if (const int took = PutUtf8BeyondAscii(u, end, out)) {
        u += took;
      } else {
        *out++ = '?';
        ++u;
      }
    }
  }
  return out;
}

// Line and column (both from 1) of a byte offset, for parse error messages.
std::pair<int, int> LineAndColumn(const QByteArray& text, ptrdiff_t offset) {
  int line = 1, col = 1;
  for (ptrdiff_t i = 0; i < offset && i < text.size(); ++i) {
    if (text.at(static_cast<qsizetype>(i)) == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return {line, col};
}

// --- writing -------------------------------------------------------------------------------

// Copies the leading ASCII bytes of `s` as UTF-16 units, sixteen or eight at a time where it can;
// returns how many it copied.
size_t WidenAscii(const char* s, size_t n, char16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
  if (i + 8 <= n) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
    if ((_mm_movemask_epi8(bytes) & 0xff) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
      i += 8;
    }
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    out[i] = char16_t(c);
  }
  return i;
}

// Whole UTF-8 `s` of `n` bytes as UTF-16 units at `out` (room for `n`); returns how many.
// QString::fromUtf8 takes a U+FEFF at the start of its input for a byte-order mark and drops it;
// in a text it is a character like any other (titles pasted from web pages begin with one), so it
// is kept wherever it stands.
size_t DecodeUtf8(const char* s, size_t n, char16_t* out) {
  size_t units = 0;
  while (n >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) {
    out[units++] = u'\uFEFF';
    s += 3;
    n -= 3;
  }
  const QString rest = QString::fromUtf8(s, static_cast<qsizetype>(n));
  std::memcpy(out + units, rest.utf16(), size_t(rest.size()) * sizeof(char16_t));
  return units + size_t(rest.size());
}

}  // namespace

size_t XMLTextToUtf16(const char* utf8, size_t size, char16_t* out) {
  const size_t ascii = WidenAscii(utf8, size, out);
  if (ascii == size) return size;
  // Only the rest is decoded: the ASCII bytes before it are whole characters.
  return ascii + DecodeUtf8(utf8 + ascii, size - ascii, out + ascii);
}

QString XMLTextToString(const char* utf8, size_t size) {
  QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
  const size_t units = XMLTextToUtf16(utf8, size, reinterpret_cast<char16_t*>(text.data()));
  if (units != size) text.truncate(static_cast<qsizetype>(units));
  return text;
}

namespace {

// The same for documents given out as QString: the engine's UTF-8 is widened as it is appended,
// so that the whole text is never held twice nor converted at the end. Every run appended is
// whole UTF-8 (runs end only at markup and escaped bytes, all ASCII), and takes at most as many
// UTF-16 units as it has bytes.
class OutText16 : public OutAppends<OutText16> {
public:
  void Put(char c) {  // ASCII only
    if (used_ == capacity_) Grow(1);
    data_[used_++] = char16_t(static_cast<unsigned char>(c));
  }
  void append(const char* s, size_t n) {
    if (capacity_ - used_ < n) Grow(n);
    const size_t i = WidenAscii(s, n, data_ + used_);
    used_ += i;
    if (i == n) return;
    used_ += DecodeUtf8(s + i, n - i, data_ + used_);
  }
  void append(size_t n, char c) {
    if (capacity_ - used_ < n) Grow(n);
    std::fill_n(data_ + used_, n, char16_t(static_cast<unsigned char>(c)));
    used_ += n;
  }
  void Reserve(size_t n) {
    if (n > capacity_) Resize(n);
  }
  QString Take() {
    text_.resize(static_cast<qsizetype>(used_));
    return std::move(text_);
  }

private:
  void Grow(size_t n) { Resize(std::max(capacity_ * 2, used_ + n + 4096)); }
  void Resize(size_t capacity) {
    // QString grows in place where it can (no copy of what is written) and leaves the new room
    // unset.
    text_.resize(static_cast<qsizetype>(capacity));
    data_ = reinterpret_cast<char16_t*>(text_.data());
    capacity_ = static_cast<size_t>(text_.size());
  }

  QString text_;  // its size is the capacity; `used_` units are written
  char16_t* data_ = nullptr;
  size_t used_ = 0, capacity_ = 0;
};

// Line breaks and tabs are written as references where a reader would otherwise normalise them
// away. The other control characters are accepted when a document is read, so they are written as
// references too, in text and attributes alike: leaving them out lost data (a value of only such
// characters vanished after one save). Strict XML 1.0 readers refuse such references; this
// system's reader takes them back. (U+0000 cannot reach a node: the engine's texts end there.)
// Which bytes below 0x40 are written as something else, in text and in attributes; the end of
// the text is marked too, so that the scan for them needs no second test. Every byte from 0x40 up
// is written as it is.
struct EscapeTable {
  bool text[0x40] = {};
  bool attribute[0x40] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) text[c] = attribute[c] = true;
    text[size_t('\n')] = text[size_t('\t')] = false;
    for (unsigned char c : {'&', '<', '>'}) text[c] = attribute[c] = true;
    attribute[size_t('"')] = true;
  }
};
constexpr EscapeTable kEscapes;

// Writes the escaped form of one byte the table marks; false for the end of the text.
template <class Out>
bool AppendEscape(Out& out, unsigned char c) {
  switch (c) {
    case 0: return false;
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\r': out += "&#13;"; break;
    case '\n': out += "&#10;"; break;
    case '\t': out += "&#9;"; break;
    default:
      out += "&#";
      if (c >= 10) out += char('0' + c / 10);
      out += char('0' + c % 10);
      out += ';';
  }
  return true;
}

template <class Out>
void AppendEscaped(Out& out, const char* s, bool attribute) {
  const bool* special = attribute ? kEscapes.attribute : kEscapes.text;
  for (;;) {
    const char* p = s;
    while (static_cast<unsigned char>(*p) >= 0x40 || !special[static_cast<unsigned char>(*p)]) ++p;
    out.append(s, static_cast<size_t>(p - s));
    if (!AppendEscape(out, static_cast<unsigned char>(*p))) return;
    s = p + 1;
  }
}

// The same for a text of known size, which ends early at a zero byte as a node's text would.
template <class Out>
void AppendEscaped(Out& out, const char* s, const char* end, bool attribute) {
  const bool* special = attribute ? kEscapes.attribute : kEscapes.text;
  while (s < end) {
    const char* p = s;
    while (p < end && (static_cast<unsigned char>(*p) >= 0x40 || !special[static_cast<unsigned char>(*p)])) ++p;
    out.append(s, static_cast<size_t>(p - s));
    if (p == end || !AppendEscape(out, static_cast<unsigned char>(*p))) return;
    s = p + 1;
  }
}

// The marker node an element made for writing holds in place of its children: a processing
// instruction whose name the parser never reads ("#" starts no XML name) and that nothing else
// makes below an element. The name after the "#" is the recorder's address in lower-case
// hexadecimal, one digit for each four bits, so that making a marker sets one text of the engine's.
constexpr size_t kMarkerDigits = 2 * sizeof(void*);
// Whether a node is such a marker; the first form for a node whose type the caller has asked.
bool IsMarker(const pugi::xml_node& n, pugi::xml_node_type type) { return type == pugi::node_pi && n.name()[0] == '#'; }
bool IsMarker(const pugi::xml_node& n) { return IsMarker(n, n.type()); }

// Eight such digits, the first the highest, as the number they stand for; read all at once.
uint64_t HexDigits8(const char* digits) {
  uint64_t v;
  std::memcpy(&v, digits, 8);
  // Each byte its digit's value: '0'-'9' keep their low four bits, 'a'-'f' (bit 6 set) add nine.
  v = (v & 0x0f0f0f0f0f0f0f0fu) + 9 * ((v >> 6) & 0x0101010101010101u);
  if constexpr (std::endian::native == std::endian::little) {
    // The first digit sits in the lowest byte: pairs, then fours, then the eight are put together.
    v = ((v << 4) | (v >> 8)) & 0x00ff00ff00ff00ffu;
    v = ((v << 8) | (v >> 16)) & 0x0000ffff0000ffffu;
    return ((v << 16) | (v >> 32)) & 0xffffffffu;
  } else {
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i) n = (n << 4) | ((v >> (8 * i)) & 0xf);
    return n;
  }
}

// Every recorded element written out passes here.
TXMLRecorder* RecorderOf(const pugi::xml_node& marker) {
  static_assert(kMarkerDigits == 8 || kMarkerDigits == 16);
  const char* digits = marker.name() + 1;
  uint64_t address = HexDigits8(digits);
  if constexpr (kMarkerDigits == 16) address = (address << 32) | HexDigits8(digits + 8);
  return reinterpret_cast<TXMLRecorder*>(uintptr_t(address));
}

// The leading text a parse left in an element (see TXMLEngineDoc::embeddedTexts) made into the
// text node it stands for, first among the element's children.
void MakeTextNode(pugi::xml_node e) {
  const char* text = e.value();
  if (!*text || e.type() != pugi::node_element) return;
  e.prepend_child(pugi::node_pcdata).set_value(text);
  e.text().set("");  // the engine takes an empty text for none: the element holds no text after
}

// An element about to be read or added to as nodes: one held as text is made into nodes first,
// and a text left in it by the parse becomes its first child.
pugi::xml_node Settle(pugi::xml_node e) {
  pugi::xml_node c = e.first_child();
  if (c && IsMarker(c)) RecorderOf(c)->MakeNodes();
  else if (*e.value()) MakeTextNode(e);
  return e;
}

// Names the parser reads back as they are written; others go through nodes, which write them as
// they are. 1: may start a name, 2: may follow in one.
struct NameTable {
  unsigned char kind[256] = {};
  constexpr NameTable() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
      const bool more = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
      kind[c] = static_cast<unsigned char>((letter ? 1 : 0) | (more ? 2 : 0));
    }
  }
};
constexpr NameTable kNames;

// The size of a plain name; 0 for an empty one or one that is not plain.
size_t PlainNameSize(const char* name) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  if (!(kNames.kind[*s] & 1)) return 0;
  const unsigned char* p = s + 1;
  while (kNames.kind[*p] & 2) ++p;
  return *p == 0 ? size_t(p - s) : 0;
}

// About what the writer writes for `top` without indentation: exact but for escaped characters.
// The text is then made once at its full size: a document of saved objects runs to megabytes, and
// growing the text as it is written copies all that is written so far, into fresh memory, again
// and again.
size_t WrittenSize(pugi::xml_node top) {
  size_t size = 0;
  pugi::xml_node n = top;
  for (;;) {
    bool descend = true;
    switch (n.type()) {
      case pugi::node_document: break;
      case pugi::node_element: {
        if (IsHolder(n)) {
          descend = false;
          break;
        }
        size += 2 * std::strlen(n.name()) + 5;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
          size += std::strlen(a.name()) + std::strlen(a.value()) + 4;
        pugi::xml_node c = n.first_child();
        if (c && IsMarker(c)) {
          TXMLRecorder& recorder = *RecorderOf(c);
          recorder.CloseAll();
          size += recorder.Text().Size();
          descend = false;
        }
        break;
      }
      case pugi::node_pcdata: size += std::strlen(n.value()); break;
      default: size += std::strlen(n.name()) + std::strlen(n.value()) + 16; break;
    }
    if (descend && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != top && !n.next_sibling()) n = n.parent();
    if (n == top) return size;
    n = n.next_sibling();
  }
}

template <class Out>
struct Writer {
  bool indent;
  Out out;

  // The text of `n` alone; of the whole document for the document node.
  static Out Write(pugi::xml_node n, bool indent) {
    Writer w{indent, {}};
    // Indented text is larger; it grows from there.
    w.out.Reserve(WrittenSize(n) + 64);
    if (n.type() == pugi::node_document) w.Document(n);
    else w.Top(n);
    return std::move(w.out);
  }

  void NewLine(int level) {
    if (!indent) return;
    out += "\r\n";
    out.append(static_cast<size_t>(level) * 2, ' ');
  }

  static bool HasTextChild(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) return true;
    return false;
  }

  void Attributes(pugi::xml_node n) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      out += ' ';
      out += a.name();
      out += "=\"";
      AppendEscaped(out, a.value(), true);
      out += '"';
    }
  }

  // A node asked for by the caller: the detached elements' holder is never written. (Below the
  // top it cannot occur: it only ever sits in the document itself.)
  void Top(const pugi::xml_node& n) {
    if (!IsHolder(n)) Node(n, 0, false);
  }

  // `inlineContent`: no line breaks inside, because the element holds text whose blanks count.
  // Whole documents of saved objects pass here, so the engine is asked as little as it can be.
  void Node(pugi::xml_node n, int level, bool inlineContent) {
    switch (n.type()) {
      case pugi::node_element: {
        const char* name = n.name();
        out += '<';
        out += name;
        Attributes(n);
        pugi::xml_node c = n.first_child();
        if (c && IsMarker(c)) {
          TXMLRecorder& recorder = *RecorderOf(c);
          if (!indent) {
            // The text is written as it is; indenting it goes through its nodes.
            recorder.CloseAll();
            const OutText& text = recorder.Text();
            if (text.Empty()) {
              out += "/>";
              return;
            }
            out += '>';
            out.append(text.data(), text.Size());
            out += "</";
            out += name;
            out += '>';
            return;
          }
          recorder.MakeNodes();
          c = n.first_child();
        }
        if (!c) {
          out += "/>";
          return;
        }
        out += '>';
        if (!indent) {
          // No line breaks at all: whether the content is inline makes no difference.
          for (; c; c = c.next_sibling()) Node(c, level + 1, true);
        } else {
          bool inl = inlineContent || HasTextChild(n);
          for (; c; c = c.next_sibling()) {
            if (!inl) NewLine(level + 1);
            Node(c, level + 1, inl);
          }
          if (!inl) NewLine(level);
        }
        out += "</";
        out += name;
        out += '>';
        return;
      }
      case pugi::node_pcdata: AppendEscaped(out, n.value(), false); return;
      case pugi::node_cdata: {
        // A "]]>" inside the data would end the section early: split it there.
        std::string v = n.value();
        size_t pos;
        while ((pos = v.find("]]>")) != std::string::npos) v.replace(pos, 3, "]]]]><![CDATA[>");
        out += "<![CDATA[" + v + "]]>";
        return;
      }
      case pugi::node_comment:
        out += "<!--";
        out += n.value();
        out += "-->";
        return;
      case pugi::node_pi:
        out += "<?";
        out += n.name();
        if (*n.value()) {
          out += ' ';
          out += n.value();
        }
        out += "?>";
        return;
      default: return;
    }
  }

  // The whole document: declaration (always version "1.0"-style and UTF-8), top-level nodes
  // each on their own line, CR LF after each.
  void Document(pugi::xml_node doc) {
    std::string version = "1.0";
    std::string standalone;
    for (auto c : doc.children()) {
      if (c.type() == pugi::node_declaration) {
        if (auto v = c.attribute("version")) version = v.value();
        if (auto s = c.attribute("standalone")) standalone = s.value();
      }
    }
    out += "<?xml version=\"" + version + "\" encoding=\"UTF-8\"";
    if (!standalone.empty()) out += " standalone=\"" + standalone + "\"";
    out += "?>\r\n";
    for (auto c : doc.children()) {
      if (c.type() == pugi::node_declaration || c.type() == pugi::node_doctype || IsHolder(c)) continue;
      if (c.type() == pugi::node_pcdata) continue;
      Node(c, 0, false);
      out += "\r\n";
    }
  }
};

}  // namespace

void TXMLEngineDoc::MakeEveryTextNode() {
  embeddedTexts = false;
  const pugi::xml_node doc = *this;
  pugi::xml_node n = doc.first_child();
  while (!IsNull(n)) {
    MakeTextNode(n);
    pugi::xml_node next = n.first_child();
    while (IsNull(next) && n != doc) {
      next = n.next_sibling();
      if (IsNull(next)) n = n.parent();
    }
    n = next;
  }
}

// --- elements written as text --------------------------------------------------------------

TXMLRecorder* TXMLEngineDoc::NewRecorder(pugi::xml_node element) {
  // Room for as much as the last one wrote: the objects of one document are mostly alike.
  if (last && !last->Text().Empty()) hint = std::max<size_t>(last->Text().Size() + 64, 128);
  if (recorders.empty() || recorders.back()->used == Block::kSize) recorders.push_back(std::make_unique_for_overwrite<Block>());
  Block& block = *recorders.back();
  TXMLRecorder& r = *new (block.bytes + block.used * sizeof(TXMLRecorder)) TXMLRecorder(*this, element, hint);
  ++block.used;
  r.liveIndex = live.size();
  live.push_back(&r);
  last = &r;
  char marker[kMarkerDigits + 2];
  marker[0] = '#';
  uintptr_t address = reinterpret_cast<uintptr_t>(&r);
  for (size_t i = kMarkerDigits; i > 0; --i, address >>= 4) marker[i] = "0123456789abcdef"[address & 15];
  marker[kMarkerDigits + 1] = '\0';
  element.append_child(pugi::node_pi).set_name(marker);
  return &r;
}

TXMLRecorder::TXMLRecorder(TXMLEngineDoc& doc, pugi::xml_node element, size_t reserve)
    : doc_(doc), element_(element), text_(&doc.texts) {
  text_.Reserve(reserve);
}

bool TXMLRecorder::Reach(int id) {
  if (id == 0) {
    while (!open_.isEmpty()) CloseTop();
    return true;
  }
  for (qsizetype i = open_.size(); i-- > 0;) {
    if (open_[i].id != id) continue;
    while (open_.size() > i + 1) CloseTop();
    return true;
  }
  return false;
}

void TXMLRecorder::CloseTop() {
  // Read field by field: the entry was written so a moment ago, and a wider read of it would wait
  // for those writes to land.
  const Open& top = open_.last();
  const bool tagOpen = top.tagOpen;
  const uint32_t start = top.start;
  const size_t nameSize = top.nameSize;
  open_.removeLast();
  if (tagOpen) {
    char* o = text_.Room(2);
    o[0] = '/';
    o[1] = '>';
    text_.Commit(o + 2);
  } else {
    // The end tag repeats the name from the start tag.
    char* o = text_.Room(nameSize + 3);
    *o++ = '<';
    *o++ = '/';
    CopyBytes(o, text_.data() + start + 1, nameSize);
    o += nameSize;
    *o++ = '>';
    text_.Commit(o);
  }
}

void TXMLRecorder::CloseAll() { Reach(0); }

// Escapes UTF-16 text straight into the written text, as the UTF-8 conversion and AppendEscaped
// would; it ends at a zero. No unit takes more than six bytes ("&quot;"), so the room is made once.
#if defined(__SSE2__)
// Whether eight units are all written as they are: ASCII from the blank up, none escaped. (Units
// from 0x8000 up are negative to the signed comparison, so they count as below the blank.)
bool PlainUnits(__m128i v, bool attribute) {
  __m128i out = _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7f)));
  out = _mm_or_si128(out, _mm_cmpeq_epi16(v, _mm_set1_epi16('&')));
  out = _mm_or_si128(out, _mm_cmpeq_epi16(v, _mm_set1_epi16('<')));
  out = _mm_or_si128(out, _mm_cmpeq_epi16(v, _mm_set1_epi16('>')));
  if (attribute) out = _mm_or_si128(out, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
  return _mm_movemask_epi8(out) == 0;
}
#endif

void AppendEscaped16(OutText& out, QStringView text, bool attribute) {
  const bool* special = attribute ? kEscapes.attribute : kEscapes.text;
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  char* o = out.Room(size_t(text.size()) * 6);
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (c < 0x80) {
      if (c >= 0x40 || !special[c]) {
#if defined(__SSE2__)
        // Most saved texts are such units: eight of them are narrowed at once where they can be.
        if (end - p >= 8) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          if (PlainUnits(v, attribute)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
            o += 8;
            p += 7;
            continue;
          }
        }
#endif
        *o++ = char(c);
        continue;
      }
      if (c == 0) break;
      out.Commit(o);
      AppendEscape(out, static_cast<unsigned char>(c));
      o = out.Room(size_t(end - p) * 6);
    } else if (const int took = PutUtf8BeyondAscii(p, end, o)) {
      p += took - 1;
    } else {
      // A lone surrogate: written as the conversion writes it.
      const QByteArray bytes = QStringView(p, 1).toUtf8();
      out.Commit(o);
      out.append(bytes.constData(), size_t(bytes.size()));
      o = out.Room(size_t(end - p) * 6);
    }
  }
  out.Commit(o);
}

template <class WriteText>
int TXMLRecorder::OpenChild(int parent, const char* name, bool hasText, bool startsWithZero, const WriteText& writeText) {
  // A text that ends before its first byte is a node's empty text, which the written text cannot
  // tell from none.
  const size_t nameSize = PlainNameSize(name);
  // Most children go to the element opened last, which then has nothing to close.
  const bool reached = open_.isEmpty() ? parent == 0 : open_.last().id == parent;
  if (!live_ || nameSize == 0 || nameSize > 0xffff || text_.Size() > 0xffffffffu || (hasText && startsWithZero) ||
      !(reached || Reach(parent)))
    return -1;
  // The end of the parent's start tag, the child's and the end of that: room made once.
  char* o = text_.Room(nameSize + 3);
  if (!open_.isEmpty()) {
    Open& top = open_.last();
    if (top.tagOpen) *o++ = '>';
    top.tagOpen = false;
    top.content = true;
  }
  const int id = nextId_++;
  const uint32_t start = uint32_t(o - text_.data());
  *o++ = '<';
  CopyBytes(o, name, nameSize);
  o += nameSize;
  if (hasText) {
    // A child with a text is ended at once (its start tag can take no attributes any more): most
    // children are such fields, and the next sibling then finds its parent open last. Anything
    // added to it later goes through the nodes, as for any element no longer open.
    *o++ = '>';
    text_.Commit(o);
    writeText();
    o = text_.Room(nameSize + 3);
    *o++ = '<';
    *o++ = '/';
    CopyBytes(o, name, nameSize);
    o += nameSize;
    *o++ = '>';
    text_.Commit(o);
    return id;
  }
  text_.Commit(o);
  open_.append(Open{id, start, uint16_t(nameSize), true, false, false});
  return id;
}

int TXMLRecorder::AddChild(int parent, const char* name, const char* text, size_t size) {
  return OpenChild(parent, name, size > 0, size > 0 && text[0] == '\0',
                   [&] { AppendEscaped(text_, text, text + size, false); });
}

int TXMLRecorder::AddChild(int parent, const char* name, QStringView text) {
  return OpenChild(parent, name, !text.isEmpty(), !text.isEmpty() && text[0] == u'\0',
                   [&] { AppendEscaped16(text_, text, false); });
}

int TXMLRecorder::AddChildWithAttributes(int parent, const char* name,
                                         std::initializer_list<TXMLAttributeUtf8> attributes) {
  // Checked before the child is opened: one that cannot be written whole is not begun.
  constexpr size_t kMost = 8;
  size_t nameSizes[kMost];
  if (attributes.size() > kMost) return -1;
  size_t i = 0;
  for (const TXMLAttributeUtf8& a : attributes) {
    nameSizes[i] = PlainNameSize(a.name);
    if (nameSizes[i] == 0) return -1;
    for (size_t j = 0; j < i; ++j)
      if (nameSizes[j] == nameSizes[i] && std::memcmp(attributes.begin()[j].name, a.name, nameSizes[i]) == 0) return -1;
    ++i;
  }
  const int id = OpenChild(parent, name, false, false, [] {});
  if (id < 0 || attributes.size() == 0) return id;
  i = 0;
  for (const TXMLAttributeUtf8& a : attributes) {
    PutAttributeName(a.name, nameSizes[i++]);
    AppendEscaped(text_, a.value, a.value + a.size, true);
    text_.Put('"');
  }
  open_.last().attributes = true;
  return id;
}

void TXMLRecorder::PutAttributeName(const char* name, size_t nameSize) {
  char* o = text_.Room(nameSize + 3);
  *o++ = ' ';
  CopyBytes(o, name, nameSize);
  o += nameSize;
  *o++ = '=';
  *o++ = '"';
  text_.Commit(o);
}

template <class WriteValue>
bool TXMLRecorder::PutAttribute(int id, const char* name, const WriteValue& writeValue) {
  if (!live_ || id == 0 || open_.isEmpty() || open_.last().id != id || !open_.last().tagOpen) return false;
  const size_t nameSize = PlainNameSize(name);
  if (nameSize == 0) return false;
  Open& top = open_.last();
  if (top.attributes) {
    // An attribute set again keeps its place: that goes through the nodes. Values hold no '"', so
    // the name followed by =" is found only where an attribute starts.
    const std::string_view tag(text_.data() + top.start, text_.Size() - top.start);
    for (size_t at = tag.find(name, 0, nameSize); at != std::string_view::npos; at = tag.find(name, at + 1, nameSize))
      if (tag[at - 1] == ' ' && tag.substr(at + nameSize, 2) == "=\"") return false;
  }
  top.attributes = true;
  PutAttributeName(name, nameSize);
  writeValue();
  text_.Put('"');
  return true;
}

bool TXMLRecorder::SetAttribute(int id, const char* name, const char* value, size_t size) {
  return PutAttribute(id, name, [&] { AppendEscaped(text_, value, value + size, true); });
}

bool TXMLRecorder::SetAttribute(int id, const char* name, QStringView value) {
  return PutAttribute(id, name, [&] { AppendEscaped16(text_, value, true); });
}

int TXMLRecorder::HasChildren(int id) const {
  if (!live_) return -1;
  if (id == 0) return text_.Empty() ? 0 : 1;
  for (const Open& e : open_)
    if (e.id == id) return e.content ? 1 : 0;
  return -1;
}

void TXMLRecorder::Retire() {
  live_ = false;
  TXMLRecorder* moved = doc_.live.back();
  moved->liveIndex = liveIndex;
  doc_.live[liveIndex] = moved;
  doc_.live.pop_back();
  for (pugi::xml_node c = element_.first_child(); c; c = c.next_sibling())
    if (IsMarker(c)) {
      element_.remove_child(c);
      break;
    }
}

int TXMLRecorder::AppendRecorded(int parent, TXMLRecorder& other) {
  // Only an element still waiting among the detached ones is taken whole; its name and its
  // attributes' names must read back as written.
  if (!live_ || !other.live_ || &other == this || &other.doc_ != &doc_ || !IsHolder(other.element_.parent()))
    return -1;
  const size_t nameSize = PlainNameSize(other.element_.name());
  if (nameSize == 0) return -1;
  for (pugi::xml_attribute a = other.element_.first_attribute(); a; a = a.next_attribute())
    if (PlainNameSize(a.name()) == 0) return -1;
  if (!Reach(parent)) return -1;
  if (!open_.isEmpty()) {
    Open& top = open_.last();
    if (top.tagOpen) text_.Put('>');
    top.tagOpen = false;
    top.content = true;
  }
  other.CloseAll();
  const int id = nextId_;
  // The other's elements keep their order, so they take the numbers after this one.
  nextId_ += other.nextId_;
  text_.Put('<');
  text_.append(other.element_.name(), nameSize);
  for (pugi::xml_attribute a = other.element_.first_attribute(); a; a = a.next_attribute()) {
    text_.Put(' ');
    text_ += a.name();
    text_ += "=\"";
    AppendEscaped(text_, a.value(), true);
    text_.Put('"');
  }
  if (other.text_.Empty()) {
    text_ += "/>";
  } else {
    text_.Put('>');
    text_.append(other.text_.data(), other.text_.Size());
    text_ += "</";
    text_.append(other.element_.name(), nameSize);
    text_.Put('>');
  }
  // The other element stays an empty node among the detached ones: nothing is freed that a
  // wrapper may still point at.
  other.Retire();
  other.text_.Release();
  other.movedTo_ = this;
  other.movedBase_ = id;
  return id;
}

void TXMLRecorder::MakeNodes() {
  if (!live_) return;
  CloseAll();
  Retire();
  if (!text_.Empty()) {
    // Every run of blanks in the text is a text node that was written (the text is never
    // indented), also one before a child element, which a document read from a file drops.
    constexpr unsigned kOptions = (kParseOptions & ~pugi::parse_ws_pcdata_single) | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result r =
        element_.append_buffer(text_.data(), text_.Size(), kOptions, pugi::encoding_utf8);
    if (!r)
      throw EXMLError(QStringLiteral("Written XML text could not be read back: %1").arg(QString::fromUtf8(r.description())));
  }
  // The elements in document order are the recorded ones in the order they were opened.
  nodes_.reserve(size_t(nextId_ - 1));
  pugi::xml_node n = element_.first_child();
  while (n) {
    if (n.type() == pugi::node_element) nodes_.push_back(n.internal_object());
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != element_ && !n.next_sibling()) n = n.parent();
    if (n == element_) break;
    n = n.next_sibling();
  }
  text_.Release();
}

pugi::xml_node TXMLRecorder::NodeOf(int id) {
  if (movedTo_) return movedTo_->NodeOf(movedBase_ + id);
  MakeNodes();
  if (id == 0) return element_;
  if (id < 0 || size_t(id) > nodes_.size()) return {};
  return pugi::xml_node(nodes_[size_t(id - 1)]);
}

namespace {

class TSXMLDocument;

// Shared engine state of one wrapper document. SetXML swaps in a new engine document; wrappers
// of the old one keep it alive through their own reference.
struct DocState {
  std::shared_ptr<TXMLEngineDoc> doc;
  QString selectionNamespaces;
};

class TSXMLNode final : public ISXMLNode {
public:
  TSXMLNode(std::weak_ptr<TSXMLDocument> owner, std::shared_ptr<TXMLEngineDoc> keep,
            pugi::xpath_node node, TXMLRecorder* recorder = nullptr, int recordedId = 0)
      : owner_(std::move(owner)), keep_(std::move(keep)), node_(node), rec_(recorder), recId_(recordedId) {}

  Ref<ISXMLDocument> GetOwnerDocument() override;
  QString GetNodeName() override;
  bool IsTextElement() override;
  QString GetNodeText() override;
  void SetNodeText(const QString& iValue) override;
  bool HasAttribute(const QString& iName) override;
  QString GetAttribute(const QString& iName) override;
  void SetAttribute(const QString& iName, const QString& iValue) override;
  void GetAttributes(QStringList& iResultList) override;
  Ref<ISXMLNodeList> GetChildNodes() override;
  Ref<ISXMLNode> AddChild(const QString& iName, const QString& iValue) override;
  void AppendChild(const Ref<ISXMLNode>& iNode) override;
  QString GetChildNodeText(const QString& iName, const QString& iDefault) override;
  Ref<ISXMLNode> SelectNode(const QString& iPath) override;
  Ref<ISXMLNodeList> SelectNodes(const QString& iPath) override;
  QString GetXML(bool iIndent) override;
  Ref<ISXMLNode> FindChildElement(const QString& iName) override;
  bool IsElement() override {
    return Recording() || (!node_.attribute() && node_.node().type() == pugi::node_element);
  }
  TXMLElementView GetView() override;
  Ref<ISXMLNode> WrapView(const TXMLElementView& iView) override;
  TXMLElementWriter GetWriter() override;
  Ref<ISXMLNode> WrapWriter(const TXMLElementWriter& iWriter) override;

  // Whether the node is an element still written as text; one made into nodes since is found
  // among them from here on.
  bool Recording() {
    if (!rec_) return false;
    if (rec_->Live()) return true;
    node_ = pugi::xpath_node(rec_->NodeOf(recId_));
    rec_ = nullptr;
    return false;
  }
  // Before the node is read or changed as nodes.
  void Settled() {
    if (Recording()) rec_->MakeNodes();
    Recording();
  }
  // An element written as text inside the recorder's own element.
  bool Inner() const { return rec_ != nullptr && recId_ != 0; }
  // Before anything reads the document as nodes: every element written as text there is made
  // into nodes, and every text left in its element by the parse becomes a node.
  void ForRead() {
    keep_->MakeAllNodes();
    Recording();
  }
  // The same before what reads only names, attributes and child elements, or reads through views,
  // which take a parse's texts where they are.
  void ForViews() {
    keep_->MakeRecordedNodes();
    Recording();
  }

  pugi::xml_node Element() const { return node_.attribute() ? pugi::xml_node() : node_.node(); }
  const std::shared_ptr<TXMLEngineDoc>& Keep() const { return keep_; }
  const std::weak_ptr<TSXMLDocument>& Owner() const { return owner_; }
  // The references are replaced only where they change: a node moved within its document (every
  // object appended to a list being saved) takes and drops none, each being a locked count.
  void Rebind(const std::weak_ptr<TSXMLDocument>& owner, const std::shared_ptr<TXMLEngineDoc>& keep,
              pugi::xml_node node) {
    if (keep != keep_) {
      rec_ = nullptr;  // moving to another document made the text into nodes
      keep_ = keep;
    }
    if (owner.owner_before(owner_) || owner_.owner_before(owner)) owner_ = owner;
    node_ = pugi::xpath_node(node);
  }

  Ref<ISXMLNode> Wrap(const pugi::xpath_node& n) const {
    if (!n) return nullptr;
    return std::make_shared<TSXMLNode>(owner_, keep_, n);
  }
  Ref<ISXMLNode> WrapNode(pugi::xml_node n);
  Ref<ISXMLNode> WrapRecorded(int id) const {
    return std::make_shared<TSXMLNode>(owner_, keep_, pugi::xpath_node(), rec_, id);
  }

private:
  pugi::xml_node RequireElement(const char* what) const { return RequireElementNode(Element(), what); }

  std::weak_ptr<TSXMLDocument> owner_;
  std::shared_ptr<TXMLEngineDoc> keep_;
  pugi::xpath_node node_;
  // Set for an element written as text: the recorder and the element's number there (while the
  // text lasts, node_ is set only for number 0, the recorder's own element).
  TXMLRecorder* rec_ = nullptr;
  int recId_ = 0;
};

class TSXMLNodeList final : public ISXMLNodeList, public std::enable_shared_from_this<TSXMLNodeList> {
public:
  TSXMLNodeList(std::weak_ptr<TSXMLDocument> owner, std::shared_ptr<TXMLEngineDoc> keep,
                std::vector<pugi::xpath_node> nodes)
      : owner_(std::move(owner)), keep_(std::move(keep)), nodes_(std::move(nodes)) {}

  int GetCount() override { return static_cast<int>(nodes_.size()); }
  Ref<ISXMLNode> GetItem(int iIndex) override {
    if (iIndex < 0 || iIndex >= GetCount())
      throw EXMLError(QStringLiteral("List index out of bounds (%1)").arg(iIndex));
    return std::make_shared<TSXMLNode>(owner_, keep_, nodes_[static_cast<size_t>(iIndex)]);
  }
  Ref<ISXMLNodeListEnumerator> GetEnumerator() override;

private:
  std::weak_ptr<TSXMLDocument> owner_;
  std::shared_ptr<TXMLEngineDoc> keep_;
  std::vector<pugi::xpath_node> nodes_;
};

class TSXMLNodeListEnumerator final : public ISXMLNodeListEnumerator {
public:
  explicit TSXMLNodeListEnumerator(Ref<ISXMLNodeList> list) : list_(std::move(list)) {}
  Ref<ISXMLNode> GetCurrent() override { return list_->GetItem(index_); }
  bool MoveNext() override { return ++index_ < list_->GetCount(); }

private:
  Ref<ISXMLNodeList> list_;
  int index_ = -1;
};

Ref<ISXMLNodeListEnumerator> TSXMLNodeList::GetEnumerator() {
  return std::make_shared<TSXMLNodeListEnumerator>(shared_from_this());
}

class TSXMLDocument final : public ISXMLDocument, public std::enable_shared_from_this<TSXMLDocument> {
public:
  TSXMLDocument() { Reset(); }
  // For a document whose content is read at once: the empty document of the constructor above
  // would only be dropped again. The reading sets the content or throws, and the document goes.
  struct TToBeRead {};
  explicit TSXMLDocument(TToBeRead) {}

  Ref<ISXMLNode> GetDocumentElement() override {
    pugi::xml_node root = RootElement();
    if (!root) return nullptr;
    return std::make_shared<TSXMLNode>(weak_from_this(), state_.doc, pugi::xpath_node(root));
  }

  void SetDocumentElement(const Ref<ISXMLNode>& iNode) override {
    auto node = Own(iNode);
    pugi::xml_node e = node->Element();
    if (e.type() != pugi::node_element) throw EXMLError(QStringLiteral("The document element must be an element"));
    pugi::xml_node old = RootElement();
    if (old == e) return;
    pugi::xml_node placed = state_.doc->append_move(e);
    if (old) Holder().append_move(old);
    KeepHolderLast();
    node->Rebind(weak_from_this(), state_.doc, placed);
  }

  Ref<ISXMLNode> CreateElement(const QString& iTagName) override {
    pugi::xml_node e = Holder().append_child(ToUtf8(iTagName).c_str());
    return std::make_shared<TSXMLNode>(weak_from_this(), state_.doc, pugi::xpath_node(e));
  }

  Ref<ISXMLNode> CreateElementForWriting(const QString& iTagName) override {
    pugi::xml_node e = Holder().append_child(ToUtf8(iTagName).c_str());
    TXMLRecorder* recorder = state_.doc->NewRecorder(e);
    return std::make_shared<TSXMLNode>(weak_from_this(), state_.doc, pugi::xpath_node(e), recorder, 0);
  }

  void AddProcessingInstructions(const QString& iName, const QString& iText) override {
    pugi::xml_node pi = state_.doc->append_child(pugi::node_pi);
    pi.set_name(ToUtf8(iName).c_str());
    pi.set_value(ToUtf8(iText).c_str());
    KeepHolderLast();
  }

  void SetSelectionNamespaces(const QString& iValue) override { state_.selectionNamespaces = iValue; }

  QString GetXML(bool iIndent) override {
    pugi::xml_node root = RootElement();
    if (!root) return {};
    state_.doc->MakeTextNodes();
    return Writer<OutText16>::Write(root, iIndent).Take();
  }

  void SetXML(const QString& iValue) override {
    // The engine parses the converted text in place and frees it with the document (see
    // EncodeUtf8): on an error the text is converted again to tell where, since the parse has
    // changed the buffer by then.
    auto doc = std::make_shared<TXMLEngineDoc>();
    char* utf8 = static_cast<char*>(pugi::get_memory_allocation_function()(size_t(iValue.size()) * 3 + 1));
    if (!utf8) throw std::bad_alloc();
    const size_t size = size_t(EncodeUtf8(iValue, utf8) - utf8);
    const pugi::xml_parse_result r = doc->load_buffer_inplace_own(utf8, size, kDocumentParseOptions, pugi::encoding_utf8);
    if (!r) ThrowParseError(iValue.toUtf8(), r, QString());
    doc->embeddedTexts = true;
    state_.doc = std::move(doc);
  }

  QByteArray GetXMLUTF8(bool iIndent) override {
    state_.doc->MakeTextNodes();
    const OutText text = Writer<OutText>::Write(*state_.doc, iIndent);
    return QByteArray(text.data(), text.size());
  }

  void SetXMLUTF8(const QByteArray& iValue) override {
    auto [bytes, enc] = PrepareBytes(iValue);
    Parse(bytes, enc, QString());
  }

  void LoadFromFile(const QString& iFilename) override {
    QByteArray data;
    try {
      data = ReadRegularFile(iFilename);
    } catch (const ESystemError& e) {
      throw EXMLError(e.Message());
    }
    auto [bytes, enc] = PrepareBytes(data);
    Parse(bytes, enc, iFilename);
  }

  void SaveToFile(const QString& iFilename, bool iIndent) override {
    RemoveSaveLeftovers(iFilename);
    QSaveFile f(iFilename);
    // Unbuffered, so that a short write (a full disk, a file-size limit) shows in write()'s count:
    // a buffered device flushes at commit and takes a short write for success, which would put a
    // cut-off file in place of the old one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      throw EXMLError(QStringLiteral("Cannot create file \"%1\": %2").arg(iFilename, f.errorString()));
    QByteArray data = GetXMLUTF8(iIndent);
    if (!KeepStoredPasswordsPrivate(f, data) || f.write(data) != data.size() || !f.commit())
      throw EXMLError(QStringLiteral("Cannot write file \"%1\": %2").arg(iFilename, f.errorString()));
  }

  void LoadFromStream(QIODevice& iStream) override {
    auto [bytes, enc] = PrepareBytes(iStream.readAll());
    Parse(bytes, enc, QString());
  }

  void SaveToStream(QIODevice& iStream, bool iIndent) override {
    QByteArray data = GetXMLUTF8(iIndent);
    if (iStream.write(data) != data.size())
      throw EXMLError(QStringLiteral("Cannot write XML: %1").arg(iStream.errorString()));
  }

  const std::shared_ptr<TXMLEngineDoc>& Engine() const { return state_.doc; }

  pugi::xml_node Holder() {
    if (!state_.doc->holder) state_.doc->holder = HolderOf(*state_.doc);
    return state_.doc->holder;
  }

  // Accepts only wrapper nodes of this family; a node of another document is copied into this
  // one (the original moves to its own document's detached nodes) and the wrapper follows it.
  std::shared_ptr<TSXMLNode> Own(const Ref<ISXMLNode>& iNode) {
    auto node = std::dynamic_pointer_cast<TSXMLNode>(iNode);
    if (!node) throw EInvalidCast();
    if (node->Keep() != state_.doc) {
      // The copy is made of nodes: texts of elements written for another document are read there.
      node->Keep()->MakeAllNodes();
      node->Settled();
      pugi::xml_node src = node->Element();
      if (!src) throw EXMLError(QStringLiteral("Only element nodes can be moved between documents"));
      pugi::xml_node copy = Holder().append_copy(src);
      if (auto other = node->Owner().lock(); other && other->Engine() == node->Keep())
        other->Holder().append_move(src);
      node->Rebind(weak_from_this(), state_.doc, copy);
    }
    if (node->Inner()) node->Settled();
    return node;
  }

private:
  void Reset() {
    state_.doc = std::make_shared<TXMLEngineDoc>();
    pugi::xml_node decl = state_.doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
  }

  pugi::xml_node RootElement() const {
    for (auto c : state_.doc->children())
      if (c.type() == pugi::node_element && !IsHolder(c)) return c;
    return {};
  }

  void KeepHolderLast() {
    for (auto c : state_.doc->children())
      if (IsHolder(c)) {
        if (c.next_sibling()) state_.doc->append_move(c);
        return;
      }
  }

  void Parse(const QByteArray& bytes, pugi::xml_encoding enc, const QString& filename) {
    auto doc = std::make_shared<TXMLEngineDoc>();
    pugi::xml_parse_result r = doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                                kDocumentParseOptions, enc);
    if (!r) ThrowParseError(bytes, r, filename);
    doc->embeddedTexts = true;
    state_.doc = std::move(doc);
  }

  [[noreturn]] static void ThrowParseError(const QByteArray& bytes, const pugi::xml_parse_result& r, const QString& filename) {
    auto [line, col] = LineAndColumn(bytes, r.offset);
    QString where = filename.isEmpty() ? QString() : QStringLiteral(" in \"%1\"").arg(filename);
    throw EXMLError(QStringLiteral("XML parse error%1: %2 (line %3, position %4)")
                        .arg(where, FromUtf8(r.description()))
                        .arg(line)
                        .arg(col));
  }

  DocState state_;
};

Ref<ISXMLDocument> TSXMLNode::GetOwnerDocument() { return owner_.lock(); }

QString TSXMLNode::GetNodeName() {
  ForViews();
  if (node_.attribute()) return FromUtf8(node_.attribute().name());
  pugi::xml_node n = node_.node();
  switch (n.type()) {
    case pugi::node_element:
    case pugi::node_pi: return FromUtf8(n.name());
    case pugi::node_pcdata: return QStringLiteral("#text");
    case pugi::node_cdata: return QStringLiteral("#cdata-section");
    case pugi::node_comment: return QStringLiteral("#comment");
    case pugi::node_document: return QStringLiteral("#document");
    default: return FromUtf8(n.name());
  }
}

bool TSXMLNode::IsTextElement() {
  ForRead();
  pugi::xml_node e = Element();
  if (e.type() != pugi::node_element) return false;
  pugi::xml_node c = e.first_child();
  return c && !c.next_sibling() && (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata);
}

QString TSXMLNode::GetNodeText() {
  ForRead();
  if (node_.attribute()) return FromUtf8(node_.attribute().value());
  return TXMLElementViewAccess::Make(node_.node()).Text();
}

void TSXMLNode::SetNodeText(const QString& iValue) {
  ForRead();
  const Utf8Text v(iValue);
  if (node_.attribute()) {
    node_.attribute().set_value(v.c_str());
    return;
  }
  pugi::xml_node n = node_.node();
  if (n.type() != pugi::node_element) {
    n.set_value(v.c_str());
    return;
  }
  pugi::xml_node c = n.first_child();
  if (c && !c.next_sibling() && c.type() == pugi::node_pcdata) {
    c.set_value(v.c_str());
    return;
  }
  if (c) {
    // Element content is set aside, not freed: wrappers of it may still be held.
    auto owner = owner_.lock();
    for (pugi::xml_node k = n.first_child(); k;) {
      pugi::xml_node next = k.next_sibling();
      if (k.type() == pugi::node_element && owner && owner->Engine() == keep_)
        owner->Holder().append_move(k);
      else
        n.remove_child(k);
      k = next;
    }
  }
  n.append_child(pugi::node_pcdata).set_value(v.c_str());
}

bool TSXMLNode::HasAttribute(const QString& iName) {
  ForViews();
  return static_cast<bool>(Element().attribute(ToUtf8(iName).c_str()));
}

QString TSXMLNode::GetAttribute(const QString& iName) {
  ForViews();
  return FromUtf8(Element().attribute(ToUtf8(iName).c_str()).value());
}

void TSXMLNode::SetAttribute(const QString& iName, const QString& iValue) {
  Utf8Text value(iValue);
  Utf8Text name(iName);
  if (Recording() && recId_ != 0) {
    if (rec_->SetAttribute(recId_, name.c_str(), value.c_str(), value.size())) return;
    Settled();
  }
  // The recorder's own element is a node: its attributes are set there.
  SetAttributeValue(RequireElement("SetAttribute"), name.c_str(), value.c_str(), value.size());
}

void TSXMLNode::GetAttributes(QStringList& iResultList) {
  ForViews();
  iResultList.clear();
  for (auto a : Element().attributes())
    if (*a.value()) iResultList.append(FromUtf8(a.name()) + QLatin1Char('=') + FromUtf8(a.value()));
}

Ref<ISXMLNodeList> TSXMLNode::GetChildNodes() {
  // A list of the items of a playlist file does not need the items' texts as nodes; an element's
  // own text is one of its children.
  ForViews();
  if (*Element().value()) ForRead();
  std::vector<pugi::xpath_node> nodes;
  for (auto c : Element().children())
    if (!IsHolder(c) && c.type() != pugi::node_declaration) nodes.emplace_back(c);
  return std::make_shared<TSXMLNodeList>(owner_, keep_, std::move(nodes));
}

Ref<ISXMLNode> TSXMLNode::AddChild(const QString& iName, const QString& iValue) {
  Utf8Text value(iValue);
  Utf8Text name(iName);
  if (Recording()) {
    const int id = rec_->AddChild(recId_, name.c_str(), value.c_str(), value.size());
    if (id >= 0) return WrapRecorded(id);
    Settled();
  }
  return Wrap(pugi::xpath_node(
      AppendTextChild(Settle(RequireElement("AddChild")), name.c_str(), value.c_str(), value.size())));
}

void TSXMLNode::AppendChild(const Ref<ISXMLNode>& iNode) {
  // An element made for writing is appended whole, still as text; one written as text takes it
  // into its text where it can, else it is made into nodes.
  // The caller's reference keeps the child alive: it is looked at through a plain pointer, without
  // a reference of its own (every object appended to a list being saved passes here).
  TSXMLNode* child = dynamic_cast<TSXMLNode*>(iNode.get());
  if (!child) throw EInvalidCast();
  if (Recording() && child->rec_ && child->recId_ == 0 && child->keep_ == keep_ && child->rec_->Live()) {
    const int id = rec_->AppendRecorded(recId_, *child->rec_);
    if (id >= 0) {
      child->rec_ = rec_;
      child->recId_ = id;
      child->node_ = pugi::xpath_node();
      return;
    }
  }
  Settled();
  pugi::xml_node parent = Settle(RequireElement("AppendChild"));
  if (child->Inner()) child->Settled();
  // An object's element is appended once its object is saved: its elements still open are ended
  // now, while their texts are at hand, not when the whole document is written, by which time
  // every item's text has left the cache. What is added to them later goes through the nodes,
  // as for any element already ended.
  if (child->rec_ && child->recId_ == 0 && child->rec_->Live()) child->rec_->CloseAll();
  std::shared_ptr<TSXMLNode> owned;  // for a child of another document: the wrapper that follows it here
  if (child->Keep() != keep_) {
    auto owner = owner_.lock();
    if (!owner || owner->Engine() != keep_)
      throw EXMLError(QStringLiteral("The document of this node no longer exists"));
    owned = owner->Own(iNode);
    child = owned.get();
  }
  pugi::xml_node src = child->Element();
  if (!src) throw EXMLError(QStringLiteral("Only element nodes can be appended"));
  pugi::xml_node moved = parent.append_move(src);
  if (!moved) throw EXMLError(QStringLiteral("A node cannot be appended to itself or its descendants"));
  child->Rebind(owner_, keep_, moved);
}

QString TSXMLNode::GetChildNodeText(const QString& iName, const QString& iDefault) {
  Ref<ISXMLNode> n = SelectNode(iName);
  return n ? n->GetNodeText() : iDefault;
}

Ref<ISXMLNode> TSXMLNode::SelectNode(const QString& iPath) {
  ForRead();
  try {
    pugi::xpath_query q(ToUtf8(iPath).c_str());
    pugi::xpath_node_set set = q.evaluate_node_set(node_);
    for (const auto& n : set)
      if (!(n.node() && IsHolder(n.node()))) return Wrap(n);
    return nullptr;
  } catch (const pugi::xpath_exception& e) {
    throw EXMLError(QStringLiteral("Invalid XPath expression \"%1\": %2").arg(iPath, FromUtf8(e.what())));
  }
}

Ref<ISXMLNodeList> TSXMLNode::SelectNodes(const QString& iPath) {
  ForRead();
  try {
    pugi::xpath_query q(ToUtf8(iPath).c_str());
    pugi::xpath_node_set set = q.evaluate_node_set(node_);
    set.sort();
    std::vector<pugi::xpath_node> nodes;
    for (const auto& n : set)
      if (!(n.node() && IsHolder(n.node()))) nodes.push_back(n);
    return std::make_shared<TSXMLNodeList>(owner_, keep_, std::move(nodes));
  } catch (const pugi::xpath_exception& e) {
    throw EXMLError(QStringLiteral("Invalid XPath expression \"%1\": %2").arg(iPath, FromUtf8(e.what())));
  }
}

QString TSXMLNode::GetXML(bool iIndent) {
  if (Inner()) Settled();
  keep_->MakeTextNodes();
  if (node_.attribute()) return FromUtf8(node_.attribute().value());
  return Writer<OutText16>::Write(node_.node(), iIndent).Take();
}

Ref<ISXMLNode> TSXMLNode::FindChildElement(const QString& iName) {
  ForViews();
  pugi::xml_node c = Element().child(ToUtf8(iName).c_str());
  if (!c || IsHolder(c)) return nullptr;
  return Wrap(pugi::xpath_node(c));
}

TXMLElementView TSXMLNode::GetView() {
  ForViews();
  return TXMLElementViewAccess::Make(Element());
}

Ref<ISXMLNode> TSXMLNode::WrapView(const TXMLElementView& iView) {
  ForViews();
  return WrapNode(TXMLElementViewAccess::Node(iView));
}

Ref<ISXMLNode> TSXMLNode::WrapNode(pugi::xml_node n) {
  if (!n) return nullptr;
  if (n.root() != *keep_) throw EXMLError(QStringLiteral("The XML node belongs to another document"));
  return Wrap(pugi::xpath_node(n));
}

TXMLElementWriter TSXMLNode::GetWriter() {
  if (Recording()) return TXMLElementViewAccess::Writer(rec_, recId_);
  return TXMLElementWriter(TXMLElementViewAccess::Make(Settle(Element())));
}

Ref<ISXMLNode> TSXMLNode::WrapWriter(const TXMLElementWriter& iWriter) {
  if (TXMLRecorder* recorder = TXMLElementViewAccess::Recorder(iWriter)) {
    const int id = TXMLElementViewAccess::Id(iWriter);
    if (!recorder->Live()) return WrapNode(recorder->NodeOf(id));
    return std::make_shared<TSXMLNode>(owner_, keep_, pugi::xpath_node(id == 0 ? recorder->Element() : pugi::xml_node()),
                                       recorder, id);
  }
  return WrapNode(TXMLElementViewAccess::Node(iWriter));
}

// The node a writer adds to as nodes: an element written as text is made into nodes first.
pugi::xml_node WriterTarget(const TXMLElementWriter& w) {
  if (TXMLRecorder* recorder = TXMLElementViewAccess::Recorder(w)) return recorder->NodeOf(TXMLElementViewAccess::Id(w));
  return Settle(TXMLElementViewAccess::Node(w));
}

}  // namespace

// --- views ---------------------------------------------------------------------------------

bool TXMLElementView::IsElement() const { return TXMLElementViewAccess::Node(*this).type() == pugi::node_element; }

const char* TXMLElementView::Name() const { return TXMLElementViewAccess::Node(*this).name(); }

namespace {

inline bool NameEquals(const char* name, const char* utf8) { return name[0] == utf8[0] && std::strcmp(name, utf8) == 0; }

}  // namespace

bool TXMLElementView::NameIs(const char* utf8) const { return NameEquals(Name(), utf8); }

namespace {

// The first child of an element about to be read; an element held as text is made into nodes
// first (Settle), which parsed documents never hold, so the child is looked at before.
// Its type is given out as well (pugi::node_null without a child), so that no caller asks the
// engine for it again: a walk over a document makes these calls for every element.
pugi::xml_node FirstChildToRead(pugi::xml_node e, pugi::xml_node_type& type) {
  pugi::xml_node c = e.first_child();
  type = c.type();
  if (IsMarker(c, type)) {
    c = Settle(e).first_child();
    type = c.type();
  }
  return c;
}

bool IsText(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNoSingleText(pugi::xml_node e) {
  throw EXMLError(QStringLiteral("The element \"%1\" does not contain a single text node").arg(FromUtf8(e.name())));
}

// The text of an element whose first child is no text: that of an element held as text, read once
// it is made into nodes; other content is no single text.
[[gnu::noinline]] const char* TextOfOtherContent(pugi::xml_node e) {
  pugi::xml_node_type type;
  const pugi::xml_node c = FirstChildToRead(e, type);
  if (IsNull(c)) return "";
  if (!IsText(type) || !IsNull(c.next_sibling())) ThrowNoSingleText(e);
  return c.value();
}

// Read for nearly every stored field: the usual element of one text child takes four of the
// engine's calls here, and what raises an error or makes nodes stays out of the way. A parsed
// document's element holds its leading text itself (TXMLEngineDoc::embeddedTexts): it is the
// element's only text where it has no children.
inline const char* ElementText(pugi::xml_node n) {
  const pugi::xml_node c = n.first_child();
  if (const char* text = n.value(); *text) {
    if (!IsNull(c)) ThrowNoSingleText(n);
    return text;
  }
  if (IsNull(c)) return "";
  // A text child is no element held as text (whose mark is a processing instruction).
  if (!IsText(c.type())) return TextOfOtherContent(n);
  if (!IsNull(c.next_sibling())) ThrowNoSingleText(n);
  return c.value();
}

}  // namespace

const char* TXMLElementView::TextUtf8() const {
  const pugi::xml_node n = TXMLElementViewAccess::Node(*this);
  if (n.type() != pugi::node_element) return n.value();
  return ElementText(n);
}

// The fields of every stored object are read through this: one call to the engine fewer each.
const char* TXMLElementView::ElementTextUtf8() const { return ElementText(TXMLElementViewAccess::Node(*this)); }

QString TXMLElementView::Text() const { return FromUtf8(TextUtf8()); }

bool TXMLElementView::HasAttribute(const char* utf8Name) const {
  return static_cast<bool>(TXMLElementViewAccess::Node(*this).attribute(utf8Name));
}

const char* TXMLElementView::Attribute(const char* utf8Name) const {
  return TXMLElementViewAccess::Node(*this).attribute(utf8Name).value();
}

QString TXMLElementView::AttributeText(const char* utf8Name) const { return FromUtf8(Attribute(utf8Name)); }

TXMLElementView TXMLElementView::FirstChildElement() const {
  pugi::xml_node_type type;
  pugi::xml_node c = FirstChildToRead(TXMLElementViewAccess::Node(*this), type);
  while (!IsNull(c) && type != pugi::node_element) {
    c = c.next_sibling();
    type = c.type();
  }
  return TXMLElementViewAccess::Make(c);
}

TXMLElementView TXMLElementView::NextSiblingElement() const {
  pugi::xml_node c = TXMLElementViewAccess::Node(*this).next_sibling();
  while (!IsNull(c) && c.type() != pugi::node_element) c = c.next_sibling();
  return TXMLElementViewAccess::Make(c);
}

namespace {

// The element named `utf8` among `c` (of type `type`) and the siblings after it; null without.
// Only an element's name is looked at: the other nodes' names are no XML names.
pugi::xml_node NamedElementFrom(pugi::xml_node c, pugi::xml_node_type type, const char* utf8) {
  while (!IsNull(c) && (type != pugi::node_element || !NameEquals(c.name(), utf8))) {
    c = c.next_sibling();
    type = c.type();
  }
  return c;
}

}  // namespace

TXMLElementView TXMLElementView::FirstChildElement(const char* utf8Name) const {
  pugi::xml_node_type type;
  const pugi::xml_node c = FirstChildToRead(TXMLElementViewAccess::Node(*this), type);
  return TXMLElementViewAccess::Make(NamedElementFrom(c, type, utf8Name));
}

TXMLElementView TXMLElementView::NextSiblingElement(const char* utf8Name) const {
  const pugi::xml_node c = TXMLElementViewAccess::Node(*this).next_sibling();
  return TXMLElementViewAccess::Make(NamedElementFrom(c, c.type(), utf8Name));
}

void TXMLElementView::LastChildElements(const char* firstName, const char* secondName, TXMLElementView& first,
                                        TXMLElementView& second) const {
  first = second = TXMLElementView();
  pugi::xml_node_type type;
  for (pugi::xml_node c = FirstChildToRead(TXMLElementViewAccess::Node(*this), type); !IsNull(c);
       c = c.next_sibling(), type = c.type()) {
    if (type != pugi::node_element) continue;
    const char* name = c.name();
    if (NameEquals(name, firstName)) first = TXMLElementViewAccess::Make(c);
    if (NameEquals(name, secondName)) second = TXMLElementViewAccess::Make(c);
  }
}

// --- element writers ------------------------------------------------------------------------

TXMLElementWriter::TXMLElementWriter(const TXMLElementView& element) : view_(element) {}

TXMLElementWriter TXMLElementWriter::Of(ISXMLNode& node) { return node.GetWriter(); }

bool TXMLElementWriter::WritesText() const { return rec_ && rec_->Live(); }

TXMLElementView TXMLElementWriter::View() const {
  if (rec_) return TXMLElementViewAccess::Make(rec_->NodeOf(id_));
  return view_;
}

TXMLElementWriter TXMLElementWriter::AddChild(const char* utf8Name, QStringView text) const {
  if (rec_ && rec_->Live()) {
    const int id = rec_->AddChild(id_, utf8Name, text);
    if (id >= 0) return TXMLElementWriter(rec_, id);
  }
  Utf8Text value(text);
  return AddChildUtf8(utf8Name, value.c_str(), value.size());
}

TXMLElementWriter TXMLElementWriter::AddChildUtf8(const char* utf8Name, const char* utf8Text, size_t size) const {
  if (rec_ && rec_->Live()) {
    const int id = rec_->AddChild(id_, utf8Name, utf8Text, size);
    if (id >= 0) return TXMLElementWriter(rec_, id);
  }
  pugi::xml_node e = RequireElementNode(WriterTarget(*this), "AddChild");
  return TXMLElementWriter(TXMLElementViewAccess::Make(AppendTextChild(e, utf8Name, utf8Text, size)));
}

TXMLElementWriter TXMLElementWriter::AddChildWithAttributesUtf8(const char* utf8Name,
                                                                  std::initializer_list<TXMLAttributeUtf8> attributes) const {
  if (rec_ && rec_->Live()) {
    const int id = rec_->AddChildWithAttributes(id_, utf8Name, attributes);
    if (id >= 0) return TXMLElementWriter(rec_, id);
  }
  const TXMLElementWriter child = AddChildUtf8(utf8Name, "", 0);
  for (const TXMLAttributeUtf8& a : attributes) child.SetAttributeUtf8(a.name, a.value, a.size);
  return child;
}

void TXMLElementWriter::SetAttribute(const char* utf8Name, QStringView value) const {
  if (rec_ && rec_->Live() && id_ != 0 && rec_->SetAttribute(id_, utf8Name, value)) return;
  Utf8Text text(value);
  SetAttributeUtf8(utf8Name, text.c_str(), text.size());
}

void TXMLElementWriter::SetAttributeUtf8(const char* utf8Name, const char* utf8Value, size_t size) const {
  if (rec_ && rec_->Live()) {
    // The recorder's own element is a node: its attributes are set there.
    if (id_ == 0) return SetAttributeValue(rec_->Element(), utf8Name, utf8Value, size);
    if (rec_->SetAttribute(id_, utf8Name, utf8Value, size)) return;
  }
  SetAttributeValue(RequireElementNode(WriterTarget(*this), "SetAttribute"), utf8Name, utf8Value, size);
}

bool TXMLElementWriter::HasChildren() const {
  if (rec_) {
    const int known = rec_->HasChildren(id_);
    if (known >= 0) return known != 0;
  }
  return static_cast<bool>(WriterTarget(*this).first_child());
}

void TXMLElementWriter::Detach() const {
  pugi::xml_node e = RequireElementNode(WriterTarget(*this), "Detach");
  HolderOf(e.root()).append_move(e);
}

Ref<ISXMLDocument> RequireOwnerDocument(ISXMLNode& iNode) {
  auto doc = iNode.GetOwnerDocument();
  if (!doc) throw EXMLError(QStringLiteral("The document of the XML node \"%1\" no longer exists").arg(iNode.GetNodeName()));
  return doc;
}

Ref<ISXMLDocument> RequireOwnerDocument(const Ref<ISXMLNode>& iNode) { return RequireOwnerDocument(*iNode); }

Ref<ISXMLDocument> CreateXMLDoc() { return std::make_shared<TSXMLDocument>(); }

Ref<ISXMLDocument> CreateXMLDocFromXML(const QString& iXML) {
  auto doc = std::make_shared<TSXMLDocument>(TSXMLDocument::TToBeRead{});
  doc->SetXML(iXML);
  return doc;
}

Ref<ISXMLDocument> CreateXMLDocFromFile(const QString& iFilename) {
  auto doc = std::make_shared<TSXMLDocument>(TSXMLDocument::TToBeRead{});
  doc->LoadFromFile(iFilename);
  return doc;
}

}  // namespace velora
