// Run-time helpers shared by the nodes and the standard routines: value texts, number formats,
// exceptions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "script/nodes.h"
#include "script/system.h"

namespace velora::script {

void ThrowRuntime(const Type* cls, const std::string& message, int row, int col) {
  auto* e = new ExcObj;
  e->cls = cls;
  e->message = message;
  throw ScriptThrow{Value::Own(e), row, col};
}

void ThrowStopped(Ctx& c, int row, int col) {
  if (c.stop && c.stop->load(std::memory_order_relaxed)) throw ScriptAbort{row, col, "Script stopped"};
  throw ScriptAbort{row, col, "Script time limit exceeded"};
}

// As FloatToStr: up to 15 significant digits, no trailing zeros, an exponent only for very large
// or very small values ("1E20", "1.5E-7").
namespace {

// A double as the class library turns it into text: its decimal digits (15 significant ones for
// FloatToStr and %g, 18 for the fixed and scientific forms, which for a double is its exact value
// up to ties), rounded again, half away from zero, to what the format shows: 2.5 shows as 3 with
// no decimals, -0.5 as -1, 0.125 as 0.13 with two (the double nearest 1.005 lies below it: 1.00).
struct Decimal {
  std::string digits;  // the significant digits, "000..." for zero
  int exp = 0;         // the value is d.ddd... times ten to this
  bool negative = false;
};

Decimal ToDecimal(double d, int significant) {
  Decimal r;
  r.negative = std::signbit(d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(d));
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p != '.') r.digits += *p;
  const char* e = std::strchr(buf, 'e');
  r.exp = e ? std::atoi(e + 1) : 0;
  if (d == 0) r.exp = 0;
  return r;
}

// Keeps the first `keep` digits (at least 0), rounding half away from zero on the next one.
void RoundDigits(Decimal& v, int keep) {
  if (keep < 0) {
    v.digits = "0";
    v.exp = 0;
    return;
  }
  if (static_cast<size_t>(keep) >= v.digits.size()) return;
  bool up = v.digits[static_cast<size_t>(keep)] >= '5';
  v.digits.resize(static_cast<size_t>(keep));
  if (!up) return;
  int k = keep - 1;
  while (k >= 0 && v.digits[static_cast<size_t>(k)] == '9') v.digits[static_cast<size_t>(k--)] = '0';
  if (k >= 0) {
    ++v.digits[static_cast<size_t>(k)];
  } else {
    v.digits.insert(v.digits.begin(), '1');
    ++v.exp;
  }
}

bool AllZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

std::string Special(double d) {
  if (std::isnan(d)) return "Nan";
  return d > 0 ? "+Inf" : "-Inf";
}

}  // namespace

std::string FloatFixed(double d, int decimals, bool thousands) {
  if (!std::isfinite(d)) return Special(d);
  Decimal v = ToDecimal(d, 18);
  // A leading zero digit takes the carry of a rounding such as 0.96 to 1.0.
  v.digits.insert(v.digits.begin(), '0');
  ++v.exp;
  RoundDigits(v, v.exp + 1 + decimals);
  std::string whole, fraction;
  for (int k = v.exp; k >= -decimals; --k) {  // the digit of ten to the k
    int at = v.exp - k;
    char digit = at >= 0 && static_cast<size_t>(at) < v.digits.size() ? v.digits[static_cast<size_t>(at)] : '0';
    (k >= 0 ? whole : fraction) += digit;
  }
  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  if (thousands)
    for (int k = static_cast<int>(whole.size()) - 3; k > 0; k -= 3) whole.insert(static_cast<size_t>(k), ",");
  std::string r = (v.negative && !(AllZero(whole) && AllZero(fraction)) ? "-" : "") + whole;
  if (decimals > 0) r += "." + fraction;
  return r;
}

std::string FloatScientific(double d, int digits) {
  if (!std::isfinite(d)) return Special(d);
  digits = std::clamp(digits, 2, 15);
  Decimal v = ToDecimal(d, 18);
  RoundDigits(v, digits);
  char exp[16];
  std::snprintf(exp, sizeof exp, "E%c%03d", v.exp < 0 ? '-' : '+', std::abs(v.exp));
  return (v.negative && !AllZero(v.digits) ? "-" : "") + v.digits.substr(0, 1) + "." + v.digits.substr(1) + exp;
}

std::string FloatGeneral(double d, int digits) {
  if (!std::isfinite(d)) return Special(d);
  if (d == 0) return "0";
  Decimal v = ToDecimal(d, 15);
  RoundDigits(v, std::clamp(digits, 1, 15));
  size_t last = v.digits.find_last_not_of('0');
  v.digits.resize(last + 1);
  std::string sign = v.negative ? "-" : "";
  // Fixed while the whole part fits the digits and the value is at least 0.00001.
  if (v.exp >= std::clamp(digits, 1, 15) || v.exp < -5) {
    std::string r = sign + v.digits.substr(0, 1);
    if (v.digits.size() > 1) r += "." + v.digits.substr(1);
    return r + "E" + std::to_string(v.exp);
  }
  if (v.exp < 0) return sign + "0." + std::string(static_cast<size_t>(-v.exp - 1), '0') + v.digits;
  std::string whole = v.digits.substr(0, std::min(v.digits.size(), static_cast<size_t>(v.exp + 1)));
  whole += std::string(static_cast<size_t>(v.exp + 1) - whole.size(), '0');
  std::string fraction = v.digits.size() > whole.size() ? v.digits.substr(whole.size()) : "";
  return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string FloatText(double d) { return FloatGeneral(d, 15); }

std::string ValueText(const Type* t, const Value& v) {
  switch (t->k) {
    case TK::Int: return t->ik == IK::U32 ? std::to_string(static_cast<uint32_t>(v.i)) : std::to_string(v.i);
    case TK::Float: return FloatText(v.d);
    case TK::Bool: return v.i ? "TRUE" : "FALSE";
    case TK::Char: return std::string(1, static_cast<char>(v.i));
    case TK::Str: return Str(v);
    case TK::Enum:
      return v.i >= 0 && static_cast<size_t>(v.i) < t->members.size() ? t->members[static_cast<size_t>(v.i)]
                                                                       : std::to_string(v.i);
    case TK::Variant: {
      auto* var = static_cast<VarObj*>(v.o);
      if (!var) return "";
      switch (var->kind) {
        case VarKind::Empty: return "";
        case VarKind::Int: return std::to_string(var->v.i);
        case VarKind::Float: return FloatText(var->v.d);
        case VarKind::Bool: return var->v.i ? "True" : "False";
        case VarKind::Str: return Str(var->v);
      }
      return "";
    }
    case TK::Class: {
      auto* e = static_cast<ExcObj*>(v.o);
      return e ? e->message : "nil";
    }
    default: return "";
  }
}

std::string NativeCall::Text(int i) const { return ValueText(types_[i], Arg(i)); }

void NativeCall::Sleep(uint32_t ms) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ctx_ && ctx_->stop && ctx_->stop->load(std::memory_order_relaxed)) ThrowStopped(*ctx_, 0, 0);
    Clock::time_point now = Clock::now();
    if (ctx_ && ctx_->hasDeadline && now >= ctx_->deadline) ThrowStopped(*ctx_, 0, 0);
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

}  // namespace velora::script
