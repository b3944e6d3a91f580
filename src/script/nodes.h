// The executable tree: expression and statement nodes with every name already resolved to a slot,
// a routine or a constant, and the run-time context they work on.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "script/internal.h"

namespace velora::script {

struct Stmt;
struct Expr;

struct Routine {
  std::string name;
  std::string key;
  Signature sig;
  int frameSlots = 0;               // Result (functions), parameters, locals
  std::vector<const Type*> locals;  // types of the slots, for initialisation
  bool structuredSlots = false;     // a slot holds a record or a fixed array (made at each call)
  Stmt* body = nullptr;
  NativeFn native;
  bool defined = false;
  int row = 0, col = 0, file = 0;
};

// The run-time state of one running program.
struct Ctx {
  Program* program = nullptr;
  Value* fp = nullptr;  // frame of the running routine
  Value* gp = nullptr;  // globals
  Value* sp = nullptr;  // first free slot of the stack
  Value* stackEnd = nullptr;
  const std::atomic<bool>* stop = nullptr;
  bool hasDeadline = false;
  std::chrono::steady_clock::time_point deadline;
  uint32_t tick = 0;
  int depth = 0;  // nested calls of script routines
  std::vector<Value> excStack;  // exceptions being handled, for a bare "raise"
};

// An exception a script can catch: the exception object and where it was raised.
struct ScriptThrow {
  Value exc;
  int row, col;
};
// The end of a run that no "except" catches: stop, deadline.
struct ScriptAbort {
  int row, col;
  std::string message;
};

// Nested calls a script may make: each takes a few hundred bytes of the thread's stack.
constexpr int kMaxCallDepth = 4000;

enum Flow : uint8_t { kNormal, kBreak, kContinue, kExit };

struct Node {
  int row = 0, col = 0;
  virtual ~Node() = default;
};

struct Expr : Node {
  const Type* t = nullptr;
  virtual Value Eval(Ctx& c) = 0;
  virtual int64_t EvalInt(Ctx& c) { return Eval(c).i; }
  virtual double EvalFloat(Ctx& c) { return Eval(c).d; }
  // The variable's address, for expressions that denote one.
  virtual Value* Ref(Ctx&) { return nullptr; }
  virtual bool IsLValue() const { return false; }
  virtual bool IsConst() const { return false; }
};

struct Stmt : Node {
  virtual Flow Exec(Ctx& c) = 0;
};

// The class a unit of the program registered for the run time under that name; null when none.
const Type* RuntimeClass(const Program* program, const std::string& name);

[[noreturn]] void ThrowRuntime(const Type* cls, const std::string& message, int row, int col);
[[noreturn]] void ThrowStopped(Ctx& c, int row, int col);

inline void Poll(Ctx& c, const Node* n) {
  if (c.stop && c.stop->load(std::memory_order_relaxed)) ThrowStopped(c, n->row, n->col);
  if (c.hasDeadline && (++c.tick & 1023u) == 0 && std::chrono::steady_clock::now() >= c.deadline)
    ThrowStopped(c, n->row, n->col);
}

// The text of a value of type `t` (as Print and variants show it).
std::string ValueText(const Type* t, const Value& v);
std::string FloatText(double d);  // as FloatToStr: FloatGeneral with 15 digits
// Floats as Format's %f / %n (`decimals` after the point, "," between thousands for %n), %e
// (`digits` significant digits, 2 to 15, exponent of at least three digits) and %g.
std::string FloatFixed(double d, int decimals, bool thousands);
std::string FloatScientific(double d, int digits);
std::string FloatGeneral(double d, int digits);

}  // namespace velora::script
