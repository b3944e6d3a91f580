/*
 * Holds the native code behind the script language's plain routines, the string list object and
 * the text formatter. Each routine is a header in script syntax paired with a lambda that reads
 * its arguments from a NativeCall by index and leaves its result there; text that can't be
 * converted throws a NativeError naming a script exception class. StringList gets member calls by
 * name instead. FormatText takes variants and reports failure through an out string, not by
 * throwing. Strings are handled as bytes, and Upper changes ASCII letters only.
 */
#include "script/standard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "script/nodes.h"

namespace velora::script {

// Finds the code by the name part of the header: the text after the first space, which must be
// followed at once by "(". That bracket keeps "StrToInt" from matching "StrToInt64" or
// "StrToIntDef". The match is case-sensitive and covers StandardRoutines only; an unknown name
// gives nullptr.
NativeFn StandardRoutineCode(const std::string& name) {
  for (const auto& r : StandardRoutines()) {
    size_t start = r.header.find(' ') + 1;
    if (r.header.compare(start, name.size(), name) == 0 && r.header[start + name.size()] == '(') return r.code;
  }
  return nullptr;
}

const char* BuiltinName(int id) {
  // Indexed by BuiltinId, so the order here must follow the enum; the assertion below catches a
  // different count but not two swapped names. `id` is used unchecked and must lie in
  // 0..kBuiltinCount - 1.
  static const char* const names[] = {"",     "Length", "SetLength", "High",     "Low",     "Inc",      "Dec",
                                      "Ord",  "Chr",    "Succ",      "Pred",     "Include", "Exclude",  "Assigned",
                                      "Abs",  "Sqr",    "Format",    "Exit",     "Break",   "Continue", "Copy"};
  static_assert(sizeof(names) / sizeof(names[0]) == kBuiltinCount);
  return names[id];
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimText(const std::string& s, bool left, bool right) {
  size_t b = 0, e = s.size();
  // Everything up to the space goes, control characters such as tab and line ends included. The
  // cast to unsigned char matters: where char is signed, the bytes of a multi-byte UTF-8 character
  // are negative and would be cut off as blanks.
  if (left)
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  if (right)
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

[[noreturn]] void ConvertError(const std::string& text) { throw NativeError{text, "EConvertError"}; }

// Reads an optional sign, an optional "$" for hexadecimal, then digits to the end of the trimmed
// text; "-$1F" gives -31. Empty text, a sign or "$" alone and a foreign character leave `*ok`
// false with result 0, so callers must look at `*ok` before the value.
int64_t ParseInt(const std::string& s, bool* ok) {
  std::string t = TrimText(s, true, true);
  *ok = false;
  if (t.empty()) return 0;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    ++i;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= t.size()) return 0;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    int d;
    char c = t[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > static_cast<uint64_t>(INT64_MAX) + 1) return 0;
  }
  *ok = true;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become INT64_MIN; negating it as a
  // signed value would overflow.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

const std::vector<NativeRoutine>& StandardRoutines() {
  static const std::vector<NativeRoutine> routines = {
      {"function IntToStr(i: Int64): string;", [](NativeCall& c) { c.ReturnString(std::to_string(c.Int(0))); }},
      {"function StrToInt(const s: string): Int64;",
       [](NativeCall& c) {
         bool ok;
         int64_t v = ParseInt(c.String(0), &ok);
         // The result is declared Int64 but held to the 32-bit range: "3000000000" raises
         // EConvertError here, makes StrToIntDef give its default, and is accepted by StrToInt64.
         if (!ok || v < INT32_MIN || v > INT32_MAX) ConvertError("\"" + c.String(0) + "\" is an invalid integer");
         c.ReturnInt(v);
       }},
      {"function StrToInt64(const s: string): Int64;",
       [](NativeCall& c) {
         bool ok;
         int64_t v = ParseInt(c.String(0), &ok);
         if (!ok) ConvertError("\"" + c.String(0) + "\" is an invalid integer");
         c.ReturnInt(v);
       }},
      {"function StrToIntDef(const s: string; def: Int64): Int64;",
       [](NativeCall& c) {
         bool ok;
         int64_t v = ParseInt(c.String(0), &ok);
         c.ReturnInt(ok && v >= INT32_MIN && v <= INT32_MAX ? v : c.Int(1));
       }},
      {"function FloatToStr(d: Extended): string;", [](NativeCall& c) { c.ReturnString(FloatText(c.Float(0))); }},
      {"function StrToFloat(const s: string): Extended;",
       [](NativeCall& c) {
         std::string t = TrimText(c.String(0), true, true);
         char* end = nullptr;
         double d = std::strtod(t.c_str(), &end);
         // strtod stops at the first character it can't use, so anything left at `end` makes the
         // text invalid: "1.5x" is refused rather than read as 1.5.
         if (t.empty() || *end) ConvertError("\"" + c.String(0) + "\" is an invalid float");
         c.ReturnFloat(d);
       }},
      {"function UpperCase(const s: string): string;", [](NativeCall& c) { c.ReturnString(Upper(c.String(0))); }},
      {"function LowerCase(const s: string): string;", [](NativeCall& c) { c.ReturnString(Lower(c.String(0))); }},
      {"function Trim(const s: string): string;", [](NativeCall& c) { c.ReturnString(TrimText(c.String(0), true, true)); }},
      {"function TrimLeft(const s: string): string;",
       [](NativeCall& c) { c.ReturnString(TrimText(c.String(0), true, false)); }},
      {"function TrimRight(const s: string): string;",
       [](NativeCall& c) { c.ReturnString(TrimText(c.String(0), false, true)); }},
      {"function Pos(const sub, s: string): Integer;",
       [](NativeCall& c) {
         // find would report an empty text at offset 0, and so as position 1; scripts get 0, not
         // found. Other offsets become 1-based: "lo" in "hello" is at offset 3, so the result is
         // 4.
         if (c.String(0).empty()) return c.ReturnInt(0);
         size_t p = c.String(1).find(c.String(0));
         c.ReturnInt(p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1);
       }},
      {"procedure Delete(var s: string; index, count: Integer);",
       [](NativeCall& c) {
         Value& v = c.Arg(0);
         int64_t i = c.Int(1), n = c.Int(2);
         int64_t len = static_cast<int64_t>(Str(v).size());
         // A start outside the string or a count below 1 changes nothing. The count is then cut to
         // what remains: for "abcdef" with index 5 and count 10, len - i + 1 is 2 and "ef" goes.
         if (i < 1 || i > len || n <= 0) return;
         MutableStr(v).erase(static_cast<size_t>(i - 1), static_cast<size_t>(std::min(n, len - i + 1)));
       }},
      {"procedure Insert(const sub: string; var s: string; index: Integer);",
       [](NativeCall& c) {
         // A copy, because the insertion below may change or move the very string that `sub`
         // names, as in Insert(s, s, 1).
         std::string sub = c.String(0);
         Value& v = c.Arg(1);
         int64_t len = static_cast<int64_t>(Str(v).size());
         int64_t i = std::clamp<int64_t>(c.Int(2), 1, len + 1);
         MutableStr(v).insert(static_cast<size_t>(i - 1), sub);
       }},
      {"function IntToHex(v: Int64; digits: Integer): string;",
       [](NativeCall& c) {
         char buf[32];
         // `digits` is a minimum width, zero-padded and held to 0..16, so the text fits `buf`. A
         // negative number shows its 64-bit two's complement form: -1 gives sixteen F's.
         std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(std::clamp<int64_t>(c.Int(1), 0, 16)),
                       static_cast<unsigned long long>(c.Int(0)));
         c.ReturnString(buf);
       }},
      {"function StringOfChar(ch: Char; count: Integer): string;",
       [](NativeCall& c) {
         c.ReturnString(std::string(static_cast<size_t>(std::max<int64_t>(0, c.Int(1))), static_cast<char>(c.Int(0))));
       }},
      {"function Sqrt(x: Extended): Extended;", [](NativeCall& c) { c.ReturnFloat(std::sqrt(c.Float(0))); }},
      {"function Round(x: Extended): Int64;",
       [](NativeCall& c) { c.ReturnInt(static_cast<int64_t>(std::nearbyint(c.Float(0)))); }},
      {"function Trunc(x: Extended): Int64;", [](NativeCall& c) { c.ReturnInt(static_cast<int64_t>(std::trunc(c.Float(0)))); }},
      {"function Frac(x: Extended): Extended;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) - std::trunc(c.Float(0))); }},
      {"function Odd(x: Int64): Boolean;", [](NativeCall& c) { c.ReturnBool((c.Int(0) & 1) != 0); }},
      {"function VarToStr(const v: Variant): string;", [](NativeCall& c) { c.ReturnString(c.Text(0)); }},
      {"function QuotedStr(const s: string): string;",
       [](NativeCall& c) {
         std::string r = "'";
         for (char ch : c.String(0)) {
           r += ch;
           if (ch == '\'') r += '\'';
         }
         c.ReturnString(r + "'");
       }},
      {"function CompareText(const a, b: string): Integer;",
       [](NativeCall& c) {
         // compare may give any number; scripts get -1, 0 or 1. Upper case puts "_" after the
         // letters, while StringList's Less compares in lower case and puts it before them, so the
         // two orders are not interchangeable.
         int r = Upper(c.String(0)).compare(Upper(c.String(1)));
         c.ReturnInt(r < 0 ? -1 : r > 0 ? 1 : 0);
       }},
      {"function CompareStr(const a, b: string): Integer;",
       [](NativeCall& c) {
         int r = c.String(0).compare(c.String(1));
         c.ReturnInt(r < 0 ? -1 : r > 0 ? 1 : 0);
       }},
      {"function SameText(const a, b: string): Boolean;",
       [](NativeCall& c) { c.ReturnBool(Upper(c.String(0)) == Upper(c.String(1))); }},
      {"function GUIDToString(const g: TGUID): string;", [](NativeCall& c) { c.ReturnString(c.Guid(0)); }},
      {"function StringToGUID(const s: string): TGUID;",
       [](NativeCall& c) {
         if (!ParseGuid(c.String(0), &c.Result())) ConvertError("\"" + c.String(0) + "\" is not a valid GUID value");
       }},
      {"function IsEqualGUID(const a, b: TGUID): Boolean;", [](NativeCall& c) { c.ReturnBool(c.Guid(0) == c.Guid(1)); }},
      {"function BoolToStr(b: Boolean; useText: Boolean): string;",
       [](NativeCall& c) { c.ReturnString(c.Bool(1) ? (c.Bool(0) ? "True" : "False") : (c.Bool(0) ? "-1" : "0")); }},
  };
  return routines;
}

namespace {

// Lines of a string list: Text gives every line followed by CR LF and reads lines ended by CR LF,
// LF or CR; CommaText quotes an item holding a space, comma or quote. Lines compare as the class
// library's lists do by default, without regard to case (ASCII letters compared in lower case):
// Sort, IndexOf, and a sorted list, which keeps its lines in that order, puts an added line in its
// place and ignores a line it already holds (Add then gives the held line's index).
class StringList : public ScriptObject {
 public:
  bool Supports(const std::string&) const override { return false; }
  // Reads and writes of a property arrive under separate names, such as "Text" and "SetText". An
  // unknown name returns false and leaves the list as it was; a bad index throws before anything
  // is changed. "Free" is accepted but does nothing, since the object lives as long as its shared
  // owners.
  bool Call(const std::string&, const std::string& m, NativeCall& c) override {
    auto index = [&](int arg) {
      int64_t i = c.Int(arg);
      if (i < 0 || static_cast<size_t>(i) >= items_.size())
        throw NativeError{"List index out of bounds (" + std::to_string(i) + ")", "ERangeError"};
      return static_cast<size_t>(i);
    };
    if (m == "Add") {
      c.ReturnInt(Add(c.String(0)));
    } else if (m == "Insert") {
      // Checked apart from `index`, because an index equal to the count is valid here and appends.
      int64_t i = c.Int(0);
      if (i < 0 || static_cast<size_t>(i) > items_.size())
        throw NativeError{"List index out of bounds (" + std::to_string(i) + ")", "ERangeError"};
      items_.insert(items_.begin() + i, c.String(1));
    } else if (m == "Delete") {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index(0)));
    } else if (m == "Clear") {
      items_.clear();
    } else if (m == "Sort") {
      std::stable_sort(items_.begin(), items_.end(), Less);
    } else if (m == "Free") {
    } else if (m == "IndexOf") {
      const std::string key = Lower(c.String(0));
      auto it = std::find_if(items_.begin(), items_.end(), [&](const std::string& s) { return Lower(s) == key; });
      c.ReturnInt(it == items_.end() ? -1 : it - items_.begin());
    } else if (m == "Count") {
      c.ReturnInt(static_cast<int64_t>(items_.size()));
    } else if (m == "Strings") {
      c.ReturnString(items_[index(0)]);
    } else if (m == "SetStrings") {
      items_[index(0)] = c.String(1);
    } else if (m == "Text") {
      std::string t;
      for (const auto& s : items_) t += s + "\r\n";
      c.ReturnString(t);
    } else if (m == "SetText") {
      items_.clear();
      const std::string& t = c.String(0);
      size_t start = 0;
      // A final line break adds no empty line: "a\r\nb\r\n" gives two lines, while "\n\n" gives
      // two empty ones. Lines go through Add so that a sorted list stays in order.
      while (start < t.size()) {
        size_t end = t.find_first_of("\r\n", start);
        if (end == std::string::npos) end = t.size();
        Add(t.substr(start, end - start));
        if (end < t.size() && t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n') ++end;
        start = end + 1;
      }
    } else if (m == "CommaText") {
      std::string t;
      for (size_t k = 0; k < items_.size(); ++k) {
        if (k) t += ',';
        const std::string& s = items_[k];
        if (s.find_first_of(" ,\"") == std::string::npos && !s.empty()) {
          t += s;
        } else {
          t += '"';
          for (char ch : s) t += ch == '"' ? std::string("\"\"") : std::string(1, ch);
          t += '"';
        }
      }
      c.ReturnString(t);
    } else if (m == "SetCommaText") {
      items_.clear();
      const std::string& t = c.String(0);
      size_t k = 0;
      // The <= lets the loop run once more after a trailing comma, so "a," gives "a" and an empty
      // item.
      while (k <= t.size()) {
        std::string item;
        if (k < t.size() && t[k] == '"') {
          ++k;
          // The item ends at a quote not followed by another quote; a doubled quote is kept as
          // one. Commas inside are plain text: "a,b",c gives the items a,b and c. Without a
          // closing quote the item takes the rest of the text.
          while (k < t.size() && !(t[k] == '"' && (k + 1 >= t.size() || t[k + 1] != '"'))) {
            if (t[k] == '"') ++k;
            item += t[k++];
          }
          ++k;
        } else {
          while (k < t.size() && t[k] != ',') item += t[k++];
        }
        Add(item);
        if (k >= t.size()) break;
        ++k;
      }
    } else if (m == "Sorted") {
      c.ReturnBool(sorted_);
    } else if (m == "SetSorted") {
      sorted_ = c.Bool(0);
      if (sorted_) std::stable_sort(items_.begin(), items_.end(), Less);
    } else {
      return false;
    }
    return true;
  }

 private:
  int64_t Add(const std::string& s) {
    if (!sorted_) {
      items_.push_back(s);
      return static_cast<int64_t>(items_.size()) - 1;
    }
    // The search relies on items_ being in Less order. If neither line is less than the other,
    // they are equal and nothing is inserted: adding "APPLE" to a sorted list of "Apple" and
    // "pear" gives 0 and keeps two lines.
    auto it = std::lower_bound(items_.begin(), items_.end(), s, Less);
    // Taken before insert, which may invalidate `it`.
    int64_t at = it - items_.begin();
    if (it == items_.end() || Less(s, *it)) items_.insert(it, s);
    return at;
  }
  static bool Less(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }
  std::vector<std::string> items_;
  bool sorted_ = false;
};

}  // namespace

std::shared_ptr<ScriptObject> NewStringList() { return std::make_shared<StringList>(); }

// A specifier reads as %[-][width][.precision]letter and takes the next argument in turn; "%%"
// takes none, and arguments left over are ignored. On failure `*error` is set and the text built
// so far is returned. Success leaves `*error` untouched, so the caller must pass it empty to tell
// the two apart.
std::string FormatText(const std::string& fmt, const std::vector<Value>& args, std::string* error) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char ch = fmt[i];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool left = false;
    if (j < fmt.size() && fmt[j] == '-') {
      left = true;
      ++j;
    }
    // -1 stands for not given, which keeps it apart from an explicit 0: a precision of 0 cuts a %s
    // text to nothing, none leaves it whole.
    int width = -1, prec = -1;
    if (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) {
      width = 0;
      while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) width = width * 10 + (fmt[j++] - '0');
    }
    if (j < fmt.size() && fmt[j] == '.') {
      ++j;
      prec = 0;
      while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) prec = prec * 10 + (fmt[j++] - '0');
    }
    if (j >= fmt.size()) {
      *error = "Invalid format string";
      return out;
    }
    char conv = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[j])));
    if (next >= args.size()) {
      *error = "No argument for format '" + fmt.substr(i, j - i + 1) + "'";
      return out;
    }
    // The cast is unchecked, so an argument's heap object must be a VarObj. A null object counts
    // as an empty variant, which %s turns into empty text and the number formats refuse.
    auto* var = static_cast<VarObj*>(args[next++].o);
    VarKind kind = var ? var->kind : VarKind::Empty;
    std::string piece;
    char buf[512];
    switch (conv) {
      case 'd':
      case 'u':
      case 'x':
        if (kind != VarKind::Int) {
          *error = "Invalid argument index in format '" + fmt.substr(i, j - i + 1) + "'";
          return out;
        }
        // For whole numbers the precision is the least number of digits: %.3d with 7 gives 007.
        if (conv == 'x') {
          std::snprintf(buf, sizeof buf, "%.*llX", prec < 0 ? 1 : prec, static_cast<unsigned long long>(var->v.i));
        } else {
          std::snprintf(buf, sizeof buf, "%.*lld", prec < 0 ? 1 : prec, static_cast<long long>(var->v.i));
        }
        piece = buf;
        break;
      case 'f':
      case 'e':
      case 'g':
      case 'n': {
        double d;
        if (kind == VarKind::Float) d = var->v.d;
        else if (kind == VarKind::Int) d = static_cast<double>(var->v.i);
        else {
          *error = "Invalid argument index in format '" + fmt.substr(i, j - i + 1) + "'";
          return out;
        }
        if (conv == 'f' || conv == 'n') piece = FloatFixed(d, prec < 0 ? 2 : prec, conv == 'n');
        else if (conv == 'e') piece = FloatScientific(d, prec < 0 ? 15 : prec);
        else piece = FloatGeneral(d, prec < 0 ? 15 : prec);
        break;
      }
      case 's':
        piece.clear();
        if (var) {
          switch (kind) {
            case VarKind::Str: piece = Str(var->v); break;
            case VarKind::Int: piece = std::to_string(var->v.i); break;
            case VarKind::Float: piece = FloatText(var->v.d); break;
            case VarKind::Bool: piece = var->v.i ? "True" : "False"; break;
            default: break;
          }
        }
        // Applied before the padding: %-5.2s with "abc" is cut to "ab", then filled with three
        // spaces on the right.
        if (prec >= 0 && piece.size() > static_cast<size_t>(prec)) piece.resize(static_cast<size_t>(prec));
        break;
      default: *error = "Invalid format string"; return out;
    }
    if (width > 0 && piece.size() < static_cast<size_t>(width)) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
    i = j;
  }
  return out;
}

}  // namespace velora::script
