#include "framework/json_text.h"

#include "framework/persistent_nodes.h"
#include "framework/text_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velora {

namespace {

// Values with a few decimals (durations and cue positions in seconds: 12.25, 0.5) in the common
// way: when value * 10^k is a whole number n below 10^15 that divided by 10^k gives the value back,
// the decimal n / 10^k reads back as the value and has at most 15 digits, so it is the value
// rounded to 15 significant digits. Answers the length, or 0 when no k up to 4 does.
int FormatShortDecimal(double value, char* out) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e11)) return 0;
  for (int k = 1; k <= 4; ++k) {
    const double scaled = magnitude * kScale[k];
    if (std::trunc(scaled) != scaled || scaled / kScale[k] != magnitude) continue;
    char digits[24];
    int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(scaled)).ptr - digits);
    int decimals = k;
    while (decimals > 0 && digits[count - 1] == '0') {
      --count;
      --decimals;
    }
    char* o = out;
    if (value < 0) *o++ = '-';
    if (count <= decimals) {
      *o++ = '0';
      *o++ = '.';
      o = std::fill_n(o, decimals - count, '0');
      o = std::copy(digits, digits + count, o);
    } else {
      o = std::copy(digits, digits + count - decimals, o);
      if (decimals > 0) {
        *o++ = '.';
        o = std::copy(digits + count - decimals, digits + count, o);
      }
    }
    return static_cast<int>(o - out);
  }
  return 0;
}

// The general form of a finite, non-zero double into `out` (room for 32 characters); answers
// the length. Laid out from the value's 15 significant digits; to_chars never looks at the
// locale.
int FormatGeneralFloatChars(double value, char* out) {
  if (int length = FormatShortDecimal(value, out)) return length;
  char buf[64];
  // The shortest form that reads back as the value is the value rounded to 15 significant digits
  // whenever it has no more than 15 of them (a double's spacing is under a fifth of that
  // rounding's step, so no other 15-digit number lies nearer), and it is much cheaper to find
  // than a rounding to a given precision; values needing 16 or 17 digits are rounded, and so are
  // subnormal values, whose spacing is wider.
  const bool normal = std::fabs(value) >= std::numeric_limits<double>::min();
  auto res = normal ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                    : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  if (normal) {
    const char* m = buf + (buf[0] == '-' ? 1 : 0);
    const char* e = std::find(m, static_cast<const char*>(res.ptr), 'e');
    const std::ptrdiff_t significant = (e - m) - (m[1] == '.' ? 1 : 0);
    if (significant > 15) res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  }
  const char* p = buf;
  char* o = out;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  // p: "d.ddde[+-]xx", or "de[+-]xx" for a single digit
  const char* e = std::find(p, static_cast<const char*>(res.ptr), 'e');
  // The exponent ends where the text does: the buffer may hold more of an earlier, longer form.
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent);
  char digits[24];
  int count = 0;
  digits[count++] = p[0];
  for (const char* q = p + 1; q < e; ++q)
    if (*q != '.') digits[count++] = *q;
  while (count > 1 && digits[count - 1] == '0') --count;

  if (exponent >= 15 || exponent < -5) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      o = std::copy(digits + 1, digits + count, o);
    }
    *o++ = 'E';
    o = std::to_chars(o, o + 8, exponent).ptr;
  } else if (exponent >= 0) {
    const int intLen = exponent + 1;
    if (count <= intLen) {
      o = std::copy(digits, digits + count, o);
      o = std::fill_n(o, intLen - count, '0');
    } else {
      o = std::copy(digits, digits + intLen, o);
      *o++ = '.';
      o = std::copy(digits + intLen, digits + count, o);
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exponent - 1, '0');
    o = std::copy(digits, digits + count, o);
  }
  return static_cast<int>(o - out);
}

}  // namespace

QString FormatGeneralFloat(double iValue) {
  if (!std::isfinite(iValue)) return {};
  if (iValue == 0) return QStringLiteral("0");
  char buf[40];
  return QString::fromLatin1(buf, FormatGeneralFloatChars(iValue, buf));
}

namespace {

const char* const kHex = "0123456789abcdef";

// Writes straight into the text's own buffer, grown by doubling: writing a playlist visits every
// character of it, and QString's append per character costs a call and a capacity check each.
class JSONWriter {
public:
  JSONWriter(bool indent, bool escape) : indent_(indent), escape_(escape) {}

  QString Finish() {
    out_.truncate(used_);
    // A foretelling far off the mark (a long array whose first elements were its largest) is
    // not handed on in the text's memory.
    if (out_.capacity() > 2 * used_ + 4096) out_.squeeze();
    return std::move(out_);
  }

  void Value(TPersistentStorage& node, int level) {
    switch (node.Type()) {
      case ptNull: Ascii("null", 4); return;
      case ptBoolean:
        if (static_cast<TPersistentBoolean&>(node).Value()) Ascii("true", 4);
        else Ascii("false", 5);
        return;
      case ptNumber: {
        auto& n = static_cast<TPersistentNumber&>(node);
        char buf[40];
        int len;
        if (n.Exact()) len = static_cast<int>(std::to_chars(buf, buf + sizeof buf, n.Integer()).ptr - buf);
        else if (!std::isfinite(n.Value())) len = 0;
        else if (n.Value() == 0) len = (buf[0] = '0', 1);
        else len = FormatGeneralFloatChars(n.Value(), buf);
        if (len == 0) Ascii("null", 4);  // JSON has no form for not-a-number and infinities
        else Ascii(buf, len);
        return;
      }
      case ptString: String(static_cast<TPersistentString&>(node).Value()); return;
      case ptArray: {
        const auto& items = static_cast<TPersistentArray&>(node).Items();
        Reserve(2);
        Put(u'[');
        if (items.empty()) {
          Put(u']');
          return;
        }
        Break(level + 1);
        const size_t count = items.size();
        const qsizetype start = used_;
        for (size_t i = 0; i < count; ++i) {
          if (i > 0) Char(u',');
          // A playlist's tree is larger than the caches: the elements ahead are asked for while
          // this one is written. An element that is a tree of its own (a saved item, in an
          // arena of its own) is brought in a step at a time: its root with the arena before
          // it, then the block of its nodes, then its texts.
          if (i + 8 < count) PrefetchRoot(items[i + 8].get());
          if (i + 5 < count)
            if (const TNodeArena* arena = OwnArena(items[i + 5])) arena->PrefetchTree(1);
          if (i + 2 < count) {
            if (const TNodeArena* arena = OwnArena(items[i + 2])) arena->PrefetchTree(2);
            else Prefetch(items[i + 2].get());
          }
          if (i + 1 < count) PrefetchMembers(items[i + 1].get());
          Child(items[i], level + 1);
          // The text of a long array is about as long as the share written so far foretells:
          // the buffer grows to that once, rather than doubling (and copying) all the way.
          if (i == kForetellAfter && count > 4 * kForetellAfter)
            Foretell(double(used_ - start) / double(i + 1) * double(count - i - 1));
        }
        Char(u']');
        return;
      }
      case ptObject: {
        const TMemberMap& members = static_cast<TPersistentObject&>(node).Members();
        if (members.size() == 0) {
          Ascii("{}", 2);
          return;
        }
        // The map keeps the members in code unit order ("B" before "a"), the order of the text.
        Char(u'{');
        // The member nodes are asked for from memory together rather than one after another,
        // and the text of a string member a few places ahead once its node has come in.
        for (const auto& m : members) Prefetch(m.node.get());
        constexpr size_t kAhead = 3;
        const auto begin = members.begin();
        const size_t count = members.size();
        for (size_t i = 0; i < count; ++i) {
          const auto& m = begin[qsizetype(i)];
          if (i > 0) Char(u',');
          if (i + kAhead < count) PrefetchText(begin[qsizetype(i + kAhead)].node.get());
          Break(level + 1);
          Name(m.name);
          Child(m.node, level + 1);
        }
        Break(level);
        Char(u'}');
        return;
      }
      case ptDateTime: break;
    }
    throw EMessage(QStringLiteral("Invalid data type"));
  }

private:
  static constexpr size_t kForetellAfter = 16;

  static void Prefetch(const void* p) {
    if (p) __builtin_prefetch(p);
  }
  // A node with the few lines before it: a tree's root is made just after its arena and the
  // arena's control block.
  static void PrefetchRoot(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (uintptr_t back = 0; back <= 192 && back <= at; back += 64) __builtin_prefetch(reinterpret_cast<const void*>(at - back));
  }
  // The arena of an element held by a counting reference: a tree of its own, not part of the
  // array's.
  static const TNodeArena* OwnArena(const Ref<IPersistentStorage>& node) {
    if (!node || node.use_count() == 0) return nullptr;
    return node->GetImplementor()->Arena();
  }
  static void PrefetchText(IPersistentStorage* node) {
    if (!node) return;
    TPersistentStorage* n = node->GetImplementor();
    if (n->Type() == ptString) __builtin_prefetch(static_cast<TPersistentString*>(n)->Value().constData());
  }
  static void PrefetchMembers(IPersistentStorage* node) {
    if (!node) return;
    TPersistentStorage* n = node->GetImplementor();
    if (n->Type() == ptObject) {
      const TMemberMap& members = static_cast<TPersistentObject*>(n)->Members();
      if (members.size() > 0) {
        const char* first = reinterpret_cast<const char*>(&*members.begin());
        const char* last = reinterpret_cast<const char*>(&*members.begin() + qsizetype(members.size()));
        for (const char* p = first; p < last; p += 64) __builtin_prefetch(p);
      }
    }
  }
  void Child(const Ref<IPersistentStorage>& node, int level) {
    if (!node) throw EMessage(QStringLiteral("Invalid data type"));
    Value(*node->GetImplementor(), level);
  }

  // Room for about `length` more characters, and an eighth more; bounded, since the elements
  // written so far may be larger than the rest.
  void Foretell(double length) {
    constexpr double kMost = double(1 << 26);
    const double room = double(used_) + std::min(length * 9 / 8, kMost);
    if (room > double(out_.size())) Resize(qsizetype(room));
  }
  // Room for n more characters.
  void Reserve(qsizetype n) {
    if (used_ + n <= out_.size()) return;
    qsizetype size = std::max<qsizetype>(256, out_.size() * 2);
    while (size < used_ + n) size *= 2;
    Resize(size);
  }
  void Resize(qsizetype size) {
    out_.resize(size);
    data_ = reinterpret_cast<char16_t*>(out_.data());
  }
  void Put(char16_t c) { data_[used_++] = c; }
  void Char(char16_t c) {
    Reserve(1);
    Put(c);
  }
  void Ascii(const char* text, int len) {
    Reserve(len);
    for (int i = 0; i < len; ++i) data_[used_ + i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    used_ += len;
  }
  void Break(int level) {
    if (!indent_) return;
    Reserve(2 + level);
    Put(u'\r');
    Put(u'\n');
    for (int i = 0; i < level; ++i) Put(u' ');
  }
  void UnicodeEscape(char16_t c) {
    Put(u'\\');
    Put(u'u');
    for (int shift = 12; shift >= 0; shift -= 4) Put(static_cast<char16_t>(kHex[(c >> shift) & 0xF]));
  }

  // The written length of a text without its quotes.
  qsizetype EscapedLength(const char16_t* p, qsizetype n) const {
    qsizetype length = n;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = p[i];
      if (!escape_) length += c == u'"' || c == u'\\' ? 1 : c == 0 ? 5 : 0;
      else if (c < 32 || c >= 128) length += c == u'\b' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' ? 1 : 5;
      else if (c == u'"' || c == u'\\' || c == u'/') length += 1;
    }
    return length;
  }

#ifdef __SSE2__
  // Eight characters none of which needs escaping: without the escape option, no quote,
  // backslash or null; with it, printable ASCII but the quote, the backslash and the slash
  // (compared as signed: units from 0x8000 on are negative and fail too).
  static bool WrittenAsIs(__m128i v) {
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
        _mm_cmpeq_epi16(v, _mm_setzero_si128()));
    return _mm_movemask_epi8(special) == 0;
  }
  static bool WrittenAsIsEscaped(__m128i v) {
    const __m128i plain =
        _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(31)), _mm_cmplt_epi16(v, _mm_set1_epi16(128)));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))),
        _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
    return _mm_movemask_epi8(_mm_andnot_si128(special, plain)) == 0xFFFF;
  }
  // The last 2 to 7 characters of a text copied in two overlapping moves when none of them needs
  // escaping (most names and values are shorter than eight characters); false, and nothing
  // written, when one does.
  template <bool kEscape>
  static bool CopyShortRest(const char16_t* p, qsizetype rest, char16_t* o) {
    __m128i v;
    if (rest >= 4) {
      uint64_t head, tail;
      std::memcpy(&head, p, 8);
      std::memcpy(&tail, p + rest - 4, 8);
      v = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
      if (!(kEscape ? WrittenAsIsEscaped(v) : WrittenAsIs(v))) return false;
      std::memcpy(o, &head, 8);
      std::memcpy(o + rest - 4, &tail, 8);
    } else {
      uint32_t head, tail;
      std::memcpy(&head, p, 4);
      std::memcpy(&tail, p + rest - 2, 4);
      v = _mm_set_epi32(static_cast<int>(tail), static_cast<int>(head), static_cast<int>(tail), static_cast<int>(head));
      if (!(kEscape ? WrittenAsIsEscaped(v) : WrittenAsIs(v))) return false;
      std::memcpy(o, &head, 4);
      std::memcpy(o + rest - 2, &tail, 4);
    }
    return true;
  }
#endif

  void String(const QString& s) {
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = s.size();
    // At most six characters per character (\uXXXX) and the quotes; a long text (an icon's
    // data) is measured instead, so that the buffer does not grow to six times its size.
    Reserve((n <= 4096 ? n * 6 : EscapedLength(p, n)) + 2);
    Put(u'"');
    // Written through a local pointer: member names and values are short, and the buffer's
    // position is kept in a register rather than stored per character.
    char16_t* o = data_ + used_;
    if (!escape_) {
      for (qsizetype i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Eight characters at a time while none of them needs escaping.
        while (n - i >= 8) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
          if (!WrittenAsIs(v)) break;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
          o += 8;
          i += 8;
        }
        if (n - i >= 2 && n - i < 8 && CopyShortRest<false>(p + i, n - i, o)) {
          o += n - i;
          break;
        }
        if (i == n) break;
#endif
        const char16_t c = p[i];
        if (c != u'"' && c != u'\\' && c != 0) {
          *o++ = c;
          continue;
        }
        used_ = o - data_;
        if (c == 0) {
          UnicodeEscape(c);
        } else {
          Put(u'\\');
          Put(c);
        }
        o = data_ + used_;
      }
      used_ = o - data_;
    } else {
      for (qsizetype i = 0; i < n; ++i) {
#ifdef __SSE2__
        // Eight characters at a time while none of them needs escaping.
        while (n - i >= 8) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
          if (!WrittenAsIsEscaped(v)) break;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
          o += 8;
          i += 8;
        }
        if (n - i >= 2 && n - i < 8 && CopyShortRest<true>(p + i, n - i, o)) {
          o += n - i;
          break;
        }
        if (i == n) break;
#endif
        const char16_t c = p[i];
        if (c >= 32 && c < 128 && c != u'"' && c != u'\\' && c != u'/') {
          *o++ = c;
          continue;
        }
        used_ = o - data_;
        switch (c) {
          case u'"': Put(u'\\'); Put(u'"'); break;
          case u'\\': Put(u'\\'); Put(u'\\'); break;
          case u'/': Put(u'\\'); Put(u'/'); break;
          case u'\b': Put(u'\\'); Put(u'b'); break;
          case u'\t': Put(u'\\'); Put(u't'); break;
          case u'\n': Put(u'\\'); Put(u'n'); break;
          case u'\f': Put(u'\\'); Put(u'f'); break;
          case u'\r': Put(u'\\'); Put(u'r'); break;
          default: UnicodeEscape(c); break;
        }
        o = data_ + used_;
      }
      used_ = o - data_;
    }
    Put(u'"');
  }

  // A member's name with its quotes and the colon after it. The objects of a tree share a few
  // names (every saved item has the same members), held by the same text: a name's written form
  // is kept by where its text is, and copied in one move when met again. Two names at one place
  // with one length while the tree is written are the same text.
  void Name(const QString& name) {
    const char16_t* p = reinterpret_cast<const char16_t*>(name.constData());
    const qsizetype n = name.size();
    if (n > kNameMost) return WriteName(name);
    TWrittenName& kept = names_[(reinterpret_cast<uintptr_t>(p) >> 4 ^ uintptr_t(n)) % kNames];
    if (kept.text != p || kept.size != n) {
      const qsizetype start = used_;
      WriteName(name);
      const qsizetype length = used_ - start;
      if (length > qsizetype(std::size(kept.written))) return;
      kept.text = p;
      kept.size = n;
      kept.length = static_cast<uint8_t>(length);
      std::memcpy(kept.written, data_ + start, size_t(length) * sizeof(char16_t));
      return;
    }
    // The whole kept form is copied: the room after the name is written over next.
    Reserve(qsizetype(std::size(kept.written)));
    std::memcpy(data_ + used_, kept.written, sizeof kept.written);
    used_ += kept.length;
  }
  void WriteName(const QString& name) {
    String(name);
    if (indent_) Ascii(": ", 2);
    else Char(u':');
  }

  static constexpr qsizetype kNameMost = 24;
  static constexpr size_t kNames = 64;
  struct TWrittenName {
    const char16_t* text = nullptr;
    qsizetype size = 0;
    uint8_t length = 0;
    char16_t written[32];
  };

  const bool indent_;
  const bool escape_;
  QString out_;
  char16_t* data_ = nullptr;
  qsizetype used_ = 0;
  TWrittenName names_[kNames];
};

// Deep enough for every document of the system, shallow enough that text from a peer cannot
// exhaust the stack.
constexpr int kMaxDepth = 512;

class JSONParser {
public:
  // The document's nodes come from one arena, sized by the text: a playlist's text has about
  // one node per twenty characters.
  explicit JSONParser(QStringView text)
      : p_(reinterpret_cast<const char16_t*>(text.utf16())),
        end_(p_ + text.size()),
        arena_(TNodeArena::Create(std::clamp<size_t>(size_t(text.size()) * 4, 1024, 64 * 1024))) {}

  Ref<IPersistentStorage> ParseDocument() {
    SkipBlanks();
    // Nobody else has a node of the document before it is returned.
    TTreeBuildScope build;
    TTreeBuildScope::Enlist(arena_);
    TPersistentStorage* root = Value(0);
    if (!root) return nullptr;
    return Ref<IPersistentStorage>(arena_, root);
  }

private:
  // Compact text has no blanks: one comparison tells that the next character is none.
  void SkipBlanks() {
    while (p_ < end_ && *p_ <= u' ' && (*p_ == u' ' || *p_ == u'\t' || *p_ == u'\n' || *p_ == u'\r')) ++p_;
  }

  // The first quote or backslash from q on, or end: the end of a text without escapes.
  static const char16_t* TextEnd(const char16_t* q, const char16_t* end) {
#ifdef __SSE2__
    while (end - q >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const int found = _mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('\\'))));
      if (found != 0) return q + __builtin_ctz(unsigned(found)) / 2;
      q += 8;
    }
#endif
    while (q < end && *q != u'"' && *q != u'\\') ++q;
    return q;
  }

  bool Literal(const char* word) {
    const char16_t* q = p_;
    for (const char* w = word; *w; ++w, ++q)
      if (q >= end_ || *q != char16_t(*w)) return false;
    p_ = q;
    return true;
  }

  // The nodes are made in the arena, which owns them; the document's containers hold them
  // without a reference.
  TPersistentStorage* Value(int depth) {
    if (p_ >= end_ || depth > kMaxDepth) return nullptr;
    char16_t c = *p_;
    if (c == u'{') return Object(depth);
    if (c == u'[') return Array(depth);
    if (c == u'"') return StringNode();
    if (c == u'-' || (c >= u'0' && c <= u'9')) return Number();
    if (Literal("true")) return arena_->New<TPersistentBoolean>(true);
    if (Literal("false")) return arena_->New<TPersistentBoolean>(false);
    if (Literal("null")) return arena_->New<TPersistentNull>();
    return nullptr;
  }

  TPersistentStorage* Object(int depth) {
    ++p_;
    SkipBlanks();
    if (p_ < end_ && *p_ == u'}') {
      ++p_;
      return arena_->New<TPersistentObject>(arena_.get());
    }
    // The members are gathered on a stack shared by all levels and then given to the object in
    // one piece, in a vector of their exact number. A member goes on the stack with its name
    // before its value is read: the names within the value may take the name's slot meanwhile.
    const size_t base = members_.size();
    for (;;) {
      SkipBlanks();
      if (p_ >= end_ || *p_ != u'"' || !Name()) return nullptr;
      SkipBlanks();
      if (p_ >= end_ || *p_ != u':') return nullptr;
      ++p_;
      SkipBlanks();
      const size_t at = members_.size() - 1;
      auto v = Value(depth + 1);
      if (!v) return nullptr;
      members_[at].node = Unowned(v);
      SkipBlanks();
      if (p_ >= end_) return nullptr;
      if (*p_ == u',') {
        ++p_;
        continue;
      }
      if (*p_ == u'}') {
        ++p_;
        return TakeObject(base);
      }
      return nullptr;
    }
  }

  TPersistentStorage* TakeObject(size_t base) {
    auto obj = arena_->New<TPersistentObject>(arena_.get());
    auto first = members_.begin() + std::ptrdiff_t(base);
    bool ascending = true;
    for (auto it = first + 1; it < members_.end() && ascending; ++it)
      ascending = CompareCodeUnits((it - 1)->name, it->name) < 0;
    if (ascending) {
      // Text this writer wrote: names sorted and each once.
      obj->AdoptSorted(TMemberMap::TMembers(std::make_move_iterator(first), std::make_move_iterator(members_.end()),
                                            TArenaAllocator<TMemberMap::TMember>(arena_.get())));
    } else {
      obj->Reserve(size_t(members_.end() - first));
      for (auto it = first; it < members_.end(); ++it) obj->Put(it->name, std::move(it->node));  // a repeated name: the last one counts
    }
    members_.erase(first, members_.end());
    return obj;
  }

  TPersistentStorage* Array(int depth) {
    ++p_;
    auto arr = arena_->New<TPersistentArray>();
    SkipBlanks();
    if (p_ < end_ && *p_ == u']') {
      ++p_;
      return arr;
    }
    // The elements are gathered on a stack shared by all levels, as members are, and the array
    // takes them with room for exactly their number.
    const size_t base = elements_.size();
    for (;;) {
      SkipBlanks();
      auto v = Value(depth + 1);
      if (!v) return nullptr;
      elements_.push_back(v);
      SkipBlanks();
      if (p_ >= end_) return nullptr;
      if (*p_ == u',') {
        ++p_;
        continue;
      }
      if (*p_ == u']') {
        ++p_;
        arr->Reserve(elements_.size() - base);
        for (size_t i = base; i < elements_.size(); ++i) arr->Append(Unowned(elements_[i]));
        elements_.resize(base);
        return arr;
      }
      return nullptr;
    }
  }

  static int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // The slot of a text of that hash among the last texts seen.
  static size_t Slot(uint64_t hash) { return size_t(hash >> 40) & (kSlots - 1); }
  // Compared four units at a time, inline: the texts are short. (Through constData: utf16()
  // would give a kept text a terminated copy of its own.)
  static bool Same(const QString& kept, const char16_t* p, qsizetype n) {
    if (kept.size() != n) return false;
    const char16_t* k = reinterpret_cast<const char16_t*>(kept.constData());
    uint64_t a, b;
    if (n >= 4) {
      for (qsizetype i = 0; i < n - 4; i += 4) {
        std::memcpy(&a, k + i, sizeof a);
        std::memcpy(&b, p + i, sizeof b);
        if (a != b) return false;
      }
      std::memcpy(&a, k + n - 4, sizeof a);
      std::memcpy(&b, p + n - 4, sizeof b);
      return a == b;
    }
    for (qsizetype i = 0; i < n; ++i)
      if (k[i] != p[i]) return false;
    return true;
  }

  // A member name, pushed on the member stack. The names of a document repeat (every item of a
  // playlist has the same few), and so do those of the documents of one program: they are taken
  // from the last names seen, or else from the texts kept for the process, instead of made anew.
  // The objects of a document list their members in the same order, so the name that followed
  // the last name read the time before is tried first, before the text is hashed.
  bool Name() {
    const char16_t* start = p_ + 1;
    const char16_t* q = TextEnd(start, end_);
    if (q < end_ && *q == u'"') {
      const qsizetype n = q - start;
      size_t slot = nextName_[lastName_];
      if (!Same(names_[slot].text, start, n)) {
        const uint64_t hash = TextHash(start, n);
        slot = Slot(hash);
        TRecentName& recent = names_[slot];
        if (recent.hash != hash || !Same(recent.text, start, n)) {
          QString kept = KeptText(QStringView(start, n), TTextKind::Name, hash);
          recent.text = kept.isNull() ? QString(reinterpret_cast<const QChar*>(start), n) : std::move(kept);
          recent.hash = hash;
        }
        nextName_[lastName_] = uint8_t(slot);
      }
      lastName_ = uint8_t(slot);
      members_.push_back(TMemberMap::TMember{names_[slot].text, nullptr});
      p_ = q + 1;
      return true;
    }
    QString name;
    if (!String(name)) return false;
    members_.push_back(TMemberMap::TMember{std::move(name), nullptr});
    return true;
  }

  // A text value. Short values repeat as the names do (a class, a database, a kind, an
  // attribute's value): one of the last seen is shared, or one kept for the process, so that a
  // value that comes again costs no text of its own and nothing to release. The value the
  // member of the same name had the time before is tried first.
  TPersistentStorage* StringNode() {
    const char16_t* start = p_ + 1;
    const char16_t* q = TextEnd(start, end_);
    if (q < end_ && *q == u'"' && q > start && q - start <= kSharedValueLength) {
      p_ = q + 1;
      const qsizetype n = q - start;
      // A text found is taken from the newest node that holds it, whose memory the caches still
      // hold, rather than from the first, which a large document has long pushed out of them.
      const QString*& before = valueAfter_[lastName_];
      if (before && Same(*before, start, n)) {
        auto* node = arena_->New<TPersistentString>(*before);
        before = &node->Value();
        return node;
      }
      const uint64_t hash = TextHash(start, n);
      TRecentValue& recent = values_[Slot(hash)];
      TPersistentString* node;
      if (recent.text && recent.hash == hash && Same(*recent.text, start, n)) {
        node = arena_->New<TPersistentString>(*recent.text);
      } else {
        QString kept = KeptText(QStringView(start, n), TTextKind::Value, hash);
        node = arena_->New<TPersistentString>(kept.isNull() ? QString(reinterpret_cast<const QChar*>(start), n)
                                                             : std::move(kept));
        recent.hash = hash;
      }
      // The node's own text, which stays put and unchanged while the document is read.
      recent.text = &node->Value();
      before = recent.text;
      return node;
    }
    QString s;
    if (!String(s)) return nullptr;
    return arena_->New<TPersistentString>(std::move(s));
  }

  // Control characters inside strings are taken as they are: the writer without escaping
  // produces them, and what it writes must read back.
  bool String(QString& out) {
    ++p_;
    // The common case, a text without escapes, is taken in one piece.
    const char16_t* q = TextEnd(p_, end_);
    if (q >= end_) return false;
    if (*q == u'"') {
      if (q > p_) out = QString(reinterpret_cast<const QChar*>(p_), q - p_);
      p_ = q + 1;
      return true;
    }
    out.reserve(q - p_ + 16);
    out.append(reinterpret_cast<const QChar*>(p_), q - p_);
    p_ = q;
    while (p_ < end_) {
      char16_t c = *p_;
      ++p_;
      if (c == u'"') return true;
      if (c != u'\\') {
        out += QChar(c);
        continue;
      }
      if (p_ >= end_) return false;
      char16_t e = *p_;
      ++p_;
      switch (e) {
        case u'"': out += QLatin1Char('"'); break;
        case u'\\': out += QLatin1Char('\\'); break;
        case u'/': out += QLatin1Char('/'); break;
        case u'b': out += QLatin1Char('\b'); break;
        case u'f': out += QLatin1Char('\f'); break;
        case u'n': out += QLatin1Char('\n'); break;
        case u'r': out += QLatin1Char('\r'); break;
        case u't': out += QLatin1Char('\t'); break;
        case u'u': {
          if (end_ - p_ < 4) return false;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            int d = HexDigit(p_[i]);
            if (d < 0) return false;
            v = v * 16 + d;
          }
          p_ += 4;
          out += QChar(static_cast<char16_t>(v));
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  TPersistentStorage* Number() {
    const char16_t* start = p_;
    bool whole = true;
    auto isDigit = [&] { return p_ < end_ && *p_ >= u'0' && *p_ <= u'9'; };
    const bool negative = *p_ == u'-';
    if (negative) ++p_;
    if (!isDigit()) return nullptr;
    // The digits without the point, as an integer while they fit in 15 digits.
    uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    auto take = [&] {
      digits = digits * 10 + uint64_t(*p_ - u'0');
      ++count;
      ++p_;
    };
    if (*p_ == u'0') {
      ++p_;
    } else {
      while (isDigit()) take();
    }
    if (p_ < end_ && *p_ == u'.') {
      whole = false;
      ++p_;
      if (!isDigit()) return nullptr;
      while (isDigit()) {
        take();
        ++decimals;
      }
    }
    bool plain = true;
    if (p_ < end_ && (*p_ == u'e' || *p_ == u'E')) {
      whole = false;
      plain = false;
      ++p_;
      if (p_ < end_ && (*p_ == u'+' || *p_ == u'-')) ++p_;
      if (!isDigit()) return nullptr;
      while (isDigit()) ++p_;
    }
    // Plain decimals (durations, positions, counts) directly: up to 15 digits are a whole
    // number a double holds exactly, as is a power of ten up to 10^22, and the quotient of two
    // exact doubles is rounded once, so it is the double nearest to the decimal, as the general
    // reading gives.
    if (plain && count <= 15) {
      static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      if (whole) {
        const int64_t value = int64_t(digits);
        return arena_->New<TPersistentNumber>(TPersistentNumber::TInteger{}, negative ? -value : value);
      }
      const double value = double(digits) / kPowers[decimals];
      return arena_->New<TPersistentNumber>(negative ? -value : value);
    }
    // The token is ASCII: narrowed on the stack when short, as numbers are.
    const size_t length = size_t(p_ - start);
    char local[64];
    std::string heap;
    char* b = local;
    if (length > sizeof local) {
      heap.resize(length);
      b = heap.data();
    }
    for (size_t i = 0; i < length; ++i) b[i] = static_cast<char>(start[i]);
    const char* e = b + length;
    if (whole) {
      int64_t i = 0;
      auto r = std::from_chars(b, e, i);
      if (r.ec == std::errc() && r.ptr == e)
        return arena_->New<TPersistentNumber>(TPersistentNumber::TInteger{}, i);
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      const std::string_view token(b, length);
      bool tiny = token.find("e-") != std::string_view::npos || token.find("E-") != std::string_view::npos;
      d = tiny ? 0.0 : HUGE_VAL;
      if (b[0] == '-') d = -d;
    } else if (r.ec != std::errc()) {
      return nullptr;
    }
    return arena_->New<TPersistentNumber>(d);
  }

  static constexpr size_t kSlots = 256;  // slots are kept in a byte
  static constexpr std::ptrdiff_t kSharedValueLength = 64;

  struct TRecentName {
    uint64_t hash = 0;
    QString text;
  };
  // A value by the node that holds it: sharing it costs a count only when it comes again.
  struct TRecentValue {
    uint64_t hash = 0;
    const QString* text = nullptr;
  };

  const char16_t* p_;
  const char16_t* end_;
  std::shared_ptr<TNodeArena> arena_;
  std::vector<TMemberMap::TMember> members_;
  std::vector<TPersistentStorage*> elements_;
  TRecentName names_[kSlots];
  TRecentValue values_[kSlots];
  // The slot of the last name read, the slot of the name that followed each name, and the last
  // text value that followed each name.
  uint8_t lastName_ = 0;
  uint8_t nextName_[kSlots] = {};
  const QString* valueAfter_[kSlots] = {};
};

}  // namespace

QString WriteJSONText(IPersistentStorage& iNode, bool iIndent, bool iEscape) {
  JSONWriter w(iIndent, iEscape);
  w.Value(*iNode.GetImplementor(), 0);
  return w.Finish();
}

Ref<IPersistentStorage> ParseJSONText(QStringView iText) { return JSONParser(iText).ParseDocument(); }

}  // namespace velora
