#include "framework/json_text.h"

#include "framework/persistent_storage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velora {

QString FormatGeneralFloat(double iValue) {
  if (!std::isfinite(iValue)) return {};
  if (iValue == 0) return QStringLiteral("0");
  // Scientific with 15 significant digits, from which the general form is laid out; to_chars
  // never looks at the locale.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, iValue, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent >= 0) {
    auto intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

namespace {

const char* const kHex = "0123456789abcdef";

void AppendUnicodeEscape(QString& out, char16_t c) {
  out += QLatin1String("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(kHex[(c >> shift) & 0xF]);
}

void AppendString(QString& out, const QString& s, bool escape) {
  out += QLatin1Char('"');
  for (QChar qc : s) {
    char16_t c = qc.unicode();
    if (c == u'"' || c == u'\\') {
      out += QLatin1Char('\\');
      out += qc;
    } else if (!escape) {
      if (c == 0) AppendUnicodeEscape(out, c);
      else out += qc;
    } else if (c == u'/') {
      out += QLatin1String("\\/");
    } else if (c == u'\b') {
      out += QLatin1String("\\b");
    } else if (c == u'\t') {
      out += QLatin1String("\\t");
    } else if (c == u'\n') {
      out += QLatin1String("\\n");
    } else if (c == u'\f') {
      out += QLatin1String("\\f");
    } else if (c == u'\r') {
      out += QLatin1String("\\r");
    } else if (c < 32 || c >= 128) {
      AppendUnicodeEscape(out, c);
    } else {
      out += qc;
    }
  }
  out += QLatin1Char('"');
}

struct JSONWriter {
  bool indent;
  bool escape;
  QString out;

  void Break(int level) {
    if (!indent) return;
    out += QLatin1String("\r\n");
    out += QString(level, QLatin1Char(' '));
  }

  void Value(IPersistentStorage& node, int level) {
    switch (node.GetType()) {
      case ptNull: out += QLatin1String("null"); return;
      case ptBoolean: out += node.AsBoolean()->GetValue() ? QLatin1String("true") : QLatin1String("false"); return;
      case ptNumber: {
        auto n = node.AsNumber();
        if (n->IsInteger()) {
          out += QString::number(n->GetIntValue());
        } else {
          QString text = FormatGeneralFloat(n->GetValue());
          out += text.isEmpty() ? QStringLiteral("null") : text;
        }
        return;
      }
      case ptString: AppendString(out, node.AsString()->GetValue(), escape); return;
      case ptArray: {
        auto a = node.AsArray();
        int count = a->GetCount();
        out += QLatin1Char('[');
        if (count == 0) {
          out += QLatin1Char(']');
          return;
        }
        Break(level + 1);
        for (int i = 0; i < count; ++i) {
          if (i > 0) out += QLatin1Char(',');
          Value(*a->GetItem(i), level + 1);
        }
        out += QLatin1Char(']');
        return;
      }
      case ptObject: {
        auto o = node.AsObject();
        QStringList names;
        o->GetNames(names);
        if (names.isEmpty()) {
          out += QLatin1String("{}");
          return;
        }
        std::sort(names.begin(), names.end());  // code unit order: "B" before "a"
        out += QLatin1Char('{');
        bool first = true;
        for (const QString& name : names) {
          if (!first) out += QLatin1Char(',');
          first = false;
          Break(level + 1);
          AppendString(out, name, escape);
          out += indent ? QLatin1String(": ") : QLatin1String(":");
          Value(*o->GetValue(name), level + 1);
        }
        Break(level);
        out += QLatin1Char('}');
        return;
      }
      case ptDateTime: break;
    }
    throw EMessage(QStringLiteral("Invalid data type"));
  }
};

// Deep enough for every document of the system, shallow enough that text from a peer cannot
// exhaust the stack.
constexpr int kMaxDepth = 512;

class JSONParser {
public:
  explicit JSONParser(QStringView text) : p_(text.data()), end_(text.data() + text.size()) {}

  Ref<IPersistentStorage> ParseDocument() {
    SkipBlanks();
    return Value(0);
  }

private:
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == u' ' || *p_ == u'\t' || *p_ == u'\n' || *p_ == u'\r')) ++p_;
  }

  bool Literal(const char* word) {
    const QChar* q = p_;
    for (const char* w = word; *w; ++w, ++q)
      if (q >= end_ || *q != QLatin1Char(*w)) return false;
    p_ = q;
    return true;
  }

  Ref<IPersistentStorage> Value(int depth) {
    if (p_ >= end_ || depth > kMaxDepth) return nullptr;
    char16_t c = p_->unicode();
    if (c == u'{') return Object(depth);
    if (c == u'[') return Array(depth);
    if (c == u'"') {
      QString s;
      if (!String(s)) return nullptr;
      return CreatePersistentString(s);
    }
    if (c == u'-' || (c >= u'0' && c <= u'9')) return Number();
    if (Literal("true")) return CreatePersistentBoolean(true);
    if (Literal("false")) return CreatePersistentBoolean(false);
    if (Literal("null")) return CreatePersistentNull();
    return nullptr;
  }

  Ref<IPersistentStorage> Object(int depth) {
    ++p_;
    auto obj = CreatePersistentObject();
    SkipBlanks();
    if (p_ < end_ && *p_ == u'}') {
      ++p_;
      return obj;
    }
    for (;;) {
      SkipBlanks();
      QString name;
      if (p_ >= end_ || *p_ != u'"' || !String(name)) return nullptr;
      SkipBlanks();
      if (p_ >= end_ || *p_ != u':') return nullptr;
      ++p_;
      SkipBlanks();
      auto v = Value(depth + 1);
      if (!v) return nullptr;
      obj->SetValue(name, v);  // a repeated name: the last one counts
      SkipBlanks();
      if (p_ >= end_) return nullptr;
      if (*p_ == u',') {
        ++p_;
        continue;
      }
      if (*p_ == u'}') {
        ++p_;
        return obj;
      }
      return nullptr;
    }
  }

  Ref<IPersistentStorage> Array(int depth) {
    ++p_;
    auto arr = CreatePersistentArray();
    SkipBlanks();
    if (p_ < end_ && *p_ == u']') {
      ++p_;
      return arr;
    }
    for (;;) {
      SkipBlanks();
      auto v = Value(depth + 1);
      if (!v) return nullptr;
      arr->Add(v);
      SkipBlanks();
      if (p_ >= end_) return nullptr;
      if (*p_ == u',') {
        ++p_;
        continue;
      }
      if (*p_ == u']') {
        ++p_;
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

  // Control characters inside strings are taken as they are: the writer without escaping
  // produces them, and what it writes must read back.
  bool String(QString& out) {
    ++p_;
    while (p_ < end_) {
      char16_t c = p_->unicode();
      ++p_;
      if (c == u'"') return true;
      if (c != u'\\') {
        out += QChar(c);
        continue;
      }
      if (p_ >= end_) return false;
      char16_t e = p_->unicode();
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
            int d = HexDigit(p_[i].unicode());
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

  Ref<IPersistentStorage> Number() {
    std::string token;
    bool whole = true;
    auto take = [&] { token += static_cast<char>(p_->unicode()); ++p_; };
    auto isDigit = [&] { return p_ < end_ && *p_ >= u'0' && *p_ <= u'9'; };
    if (*p_ == u'-') take();
    if (!isDigit()) return nullptr;
    if (*p_ == u'0') {
      take();
    } else {
      while (isDigit()) take();
    }
    if (p_ < end_ && *p_ == u'.') {
      whole = false;
      take();
      if (!isDigit()) return nullptr;
      while (isDigit()) take();
    }
    if (p_ < end_ && (*p_ == u'e' || *p_ == u'E')) {
      whole = false;
      take();
      if (p_ < end_ && (*p_ == u'+' || *p_ == u'-')) take();
      if (!isDigit()) return nullptr;
      while (isDigit()) take();
    }
    const char* b = token.data();
    const char* e = b + token.size();
    if (whole) {
      int64_t i = 0;
      auto r = std::from_chars(b, e, i);
      if (r.ec == std::errc() && r.ptr == e) return CreatePersistentInteger(i);
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    if (r.ec == std::errc::result_out_of_range) {
      bool tiny = token.find("e-") != std::string::npos || token.find("E-") != std::string::npos;
      d = tiny ? 0.0 : HUGE_VAL;
      if (token[0] == '-') d = -d;
    } else if (r.ec != std::errc()) {
      return nullptr;
    }
    return CreatePersistentNumber(d);
  }

  const QChar* p_;
  const QChar* end_;
};

}  // namespace

QString WriteJSONText(IPersistentStorage& iNode, bool iIndent, bool iEscape) {
  JSONWriter w{iIndent, iEscape, {}};
  w.Value(iNode, 0);
  return w.out;
}

Ref<IPersistentStorage> ParseJSONText(QStringView iText) { return JSONParser(iText).ParseDocument(); }

}  // namespace velora
