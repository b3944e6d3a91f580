// Run-time helpers shared by the nodes and the standard routines: value texts, number formats,
// exceptions.
#include <cmath>
#include <cstdio>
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
std::string FloatText(double d) {
  if (std::isnan(d)) return "Nan";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s(buf);
  size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  return mant + "E" + std::to_string(exp);
}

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
