// Expression and statement node classes (the executable tree).
#pragma once

#include <cmath>
#include <cstring>

#include "script/nodes.h"
#include "script/system.h"

namespace velora::script {

Value DefaultValue(const Type* t);
Value CloneValue(const Type* t, const Value& v);
// Records and static arrays keep their elements in an ArrObj behind the Value, so copying the
// Value alone does not give an independent copy. Dynamic arrays are left out of this test.
inline bool NeedsClone(const Type* t) { return t->k == TK::Record || t->k == TK::StaticArray; }

// ---- leaves ----

struct ConstNode : Expr {
  // Each Eval variant reads its own member without converting, so the constant must be stored in
  // the member its users ask for; IntToFloatNode bridges an integer to a float.
  Value v;
  Value Eval(Ctx&) override { return v; }
  int64_t EvalInt(Ctx&) override { return v.i; }
  double EvalFloat(Ctx&) override { return v.d; }
  bool IsConst() const override { return true; }
};

// The slot counts from the frame pointer of the running call, so the same node serves each
// activation of a recursive routine.
struct LocalVar : Expr {
  int slot;
  Value Eval(Ctx& c) override { return c.fp[slot]; }
  int64_t EvalInt(Ctx& c) override { return c.fp[slot].i; }
  double EvalFloat(Ctx& c) override { return c.fp[slot].d; }
  // The address points into the frame and must not be kept beyond the call.
  Value* Ref(Ctx& c) override { return &c.fp[slot]; }
  bool IsLValue() const override { return true; }
};

struct GlobalVar : Expr {
  int slot;
  Value Eval(Ctx& c) override { return c.gp[slot]; }
  int64_t EvalInt(Ctx& c) override { return c.gp[slot].i; }
  double EvalFloat(Ctx& c) override { return c.gp[slot].d; }
  Value* Ref(Ctx& c) override { return &c.gp[slot]; }
  bool IsLValue() const override { return true; }
};

// A "var" or "out" parameter: the slot holds the variable's address.
struct RefParam : Expr {
  int slot;
  Value Eval(Ctx& c) override { return *c.fp[slot].ref; }
  int64_t EvalInt(Ctx& c) override { return c.fp[slot].ref->i; }
  double EvalFloat(Ctx& c) override { return c.fp[slot].ref->d; }
  // Gives the address held in the slot, not that of the slot itself, so assignments and further
  // by-reference passing reach the original variable.
  Value* Ref(Ctx& c) override { return c.fp[slot].ref; }
  bool IsLValue() const override { return true; }
};

// A record is an ArrObj whose elements are its fields in order. The index is used unchecked, so it
// must lie within the record, and the record object must already exist.
struct FieldNode : Expr {
  Expr* rec;
  int index;
  Value Eval(Ctx& c) override {
    // Reads a stored record through its address, which avoids producing a Value for the whole
    // record just to take one field.
    if (rec->IsLValue()) return static_cast<ArrObj*>(rec->Ref(c)->o)->v[static_cast<size_t>(index)];
    // Keeps a temporary record, such as a function result, alive until the field has been copied
    // out.
    Value r = rec->Eval(c);
    return static_cast<ArrObj*>(r.o)->v[static_cast<size_t>(index)];
  }
  Value* Ref(Ctx& c) override {
    Value* r = rec->Ref(c);
    return r ? &static_cast<ArrObj*>(r->o)->v[static_cast<size_t>(index)] : nullptr;
  }
  bool IsLValue() const override { return rec->IsLValue(); }
};

struct IndexNode : Expr {
  Expr* arr;
  Expr* idx;
  int64_t lo = 0;
  // Finds the element for both reading and addressing. A temporary array is parked in the caller's
  // holder, so the returned pointer stays usable for as long as the holder lives.
  Value* Slot(Ctx& c, Value& holder) {
    Value* a = arr->IsLValue() ? arr->Ref(c) : (holder = arr->Eval(c), &holder);
    // Shifts the script index to a zero-based one: with lo = 1, index 3 becomes 2, the third
    // element.
    int64_t i = idx->EvalInt(c) - lo;
    auto* obj = static_cast<ArrObj*>(a->o);
    // An array without an object counts as empty, so each index into it raises the range error
    // instead of reading through null.
    if (!obj || i < 0 || static_cast<uint64_t>(i) >= obj->v.size())
      ThrowRuntime(&System().erangeerror, "Range check error", row, col);
    return &obj->v[static_cast<size_t>(i)];
  }
  Value Eval(Ctx& c) override {
    Value holder;
    return *Slot(c, holder);
  }
  int64_t EvalInt(Ctx& c) override {
    Value holder;
    return Slot(c, holder)->i;
  }
  Value* Ref(Ctx& c) override {
    Value holder;
    return Slot(c, holder);
  }
  bool IsLValue() const override { return arr->IsLValue() || arr->t->k == TK::DynArray; }
};

// Strings are indexed from 1: index 1 reads byte 0, and both 0 and anything above the length raise
// the range error. An empty string therefore has no valid index.
struct StrIndexNode : Expr {
  Expr* s;
  Expr* idx;
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
  int64_t EvalInt(Ctx& c) override {
    // Holds the string while the index is evaluated, since str only refers to it.
    Value v = s->Eval(c);
    const std::string& str = Str(v);
    int64_t i = idx->EvalInt(c);
    if (i < 1 || static_cast<uint64_t>(i) > str.size())
      ThrowRuntime(&System().erangeerror, "Range check error", row, col);
    // Goes through unsigned char so that bytes from 128 up stay positive: byte 0xE9 gives 233, not
    // -23.
    return static_cast<unsigned char>(str[static_cast<size_t>(i - 1)]);
  }
};

// A type named where a standard routine takes a type (High(Integer)); never evaluated.
struct TypeRefNode : Expr {
  Value Eval(Ctx&) override { return Value(); }
};

// ---- conversions ----

struct IntToFloatNode : Expr {
  Expr* e;
  Value Eval(Ctx& c) override { return Value::Float(static_cast<double>(e->EvalInt(c))); }
  double EvalFloat(Ctx& c) override { return static_cast<double>(e->EvalInt(c)); }
};
struct SingleNode : Expr {  // rounding to single precision on store
  Expr* e;
  // The value remains a double in storage but carries only single precision, so 0.1 comes out as
  // about 0.1000000015.
  Value Eval(Ctx& c) override { return Value::Float(static_cast<float>(e->EvalFloat(c))); }
};
struct CharToStrNode : Expr {
  Expr* e;
  // The count-and-character constructor makes character 0 a string of length one rather than an
  // empty string.
  Value Eval(Ctx& c) override { return MakeStr(std::string(1, static_cast<char>(e->EvalInt(c)))); }
};
struct ToVariantNode : Expr {
  Expr* e;
  Value Eval(Ctx& c) override;
};
struct FromVariantNode : Expr {
  Expr* e;
  Value Eval(Ctx& c) override;
};
struct FitNode : Expr {  // integer narrowed to its target's range
  Expr* e;
  IK ik;
  Value Eval(Ctx& c) override { return Value::Int(FitInt(ik, e->EvalInt(c))); }
  // Narrows here as well as in Eval, so the result does not depend on which of the two the parent
  // calls.
  int64_t EvalInt(Ctx& c) override { return FitInt(ik, e->EvalInt(c)); }
};

// ---- arithmetic ----

enum class Op : uint8_t { Add, Sub, Mul, Div, Mod, And, Or, Xor, Shl, Shr, Eq, Ne, Lt, Gt, Le, Ge, FDiv };

template <Op O>
struct IntBin : Expr {
  // The operator is a template argument, so each instance contains just its own branch of Apply
  // and no switch runs during evaluation. EvalInt does the work and Eval only wraps its result.
  Expr* a;
  Expr* b;
  int64_t EvalInt(Ctx& c) override { return Apply(a->EvalInt(c), b->EvalInt(c)); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
  int64_t Apply(int64_t x, int64_t y) const {
    // Add, Sub and Mul go through unsigned because signed overflow is undefined in C++; this way
    // the largest int64 plus 1 wraps to the smallest.
    if constexpr (O == Op::Add) return static_cast<int64_t>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
    if constexpr (O == Op::Sub) return static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y));
    if constexpr (O == Op::Mul) return static_cast<int64_t>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
    if constexpr (O == Op::Div || O == Op::Mod) {
      // Must come before the division, because dividing by zero in C++ is undefined and could end
      // the process instead of raising a script exception.
      if (y == 0) ThrowRuntime(&System().edivbyzero, "Division by zero", row, col);
      // The smallest int64 divided by -1 does not fit in 64 bits and can trap, so -1 is handled by
      // a wrapping negation; the remainder is 0 for each x.
      if (y == -1) return O == Op::Div ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : 0;
      // Rounds toward zero, and the remainder takes the sign of x: -7 and 2 give -3 and -1.
      return O == Op::Div ? x / y : x % y;
    }
    if constexpr (O == Op::And) return x & y;
    if constexpr (O == Op::Or) return x | y;
    if constexpr (O == Op::Xor) return x ^ y;
    // Masking keeps the count within 0..63, as larger shifts are undefined in C++; a count of 64
    // shifts by 0.
    if constexpr (O == Op::Shl) return static_cast<int64_t>(static_cast<uint64_t>(x) << (y & 63));
    // Shifts in zeros, not the sign bit: -1 shifted right by 1 gives the largest int64.
    if constexpr (O == Op::Shr) return static_cast<int64_t>(static_cast<uint64_t>(x) >> (y & 63));
    if constexpr (O == Op::Eq) return x == y;
    if constexpr (O == Op::Ne) return x != y;
    if constexpr (O == Op::Lt) return x < y;
    if constexpr (O == Op::Gt) return x > y;
    if constexpr (O == Op::Le) return x <= y;
    if constexpr (O == Op::Ge) return x >= y;
    // Reached only for FDiv, which has no integer form here.
    return 0;
  }
};

// The same operation on a local variable and a constant ("n - 1", "i < 10"), the commonest shape
// in loops and conditions: read directly, without a call through each operand.
template <Op O>
struct IntBinLocalConst : IntBin<O> {
  // These two replace the inherited operands a and b, which this EvalInt does not read. The
  // inherited Eval calls EvalInt virtually, so it takes the short path too.
  int slot = 0;
  int64_t k = 0;
  int64_t EvalInt(Ctx& c) override { return this->Apply(c.fp[slot].i, k); }
};

// Integer arithmetic on 32-bit operands wraps at 32 bits, as the compiled language does.
template <Op O>
struct FloatBin : Expr {
  Expr* a;
  Expr* b;
  double EvalFloat(Ctx& c) override {
    // Separate locals fix the order: the left operand is evaluated before the right one, which
    // matters when both call script routines.
    double x = a->EvalFloat(c);
    double y = b->EvalFloat(c);
    if constexpr (O == Op::Add) return x + y;
    if constexpr (O == Op::Sub) return x - y;
    if constexpr (O == Op::Mul) return x * y;
    if constexpr (O == Op::FDiv) {
      // Also true for negative zero. Raising here means a zero divisor does not yield infinity or
      // NaN.
      if (y == 0) ThrowRuntime(&System().edivbyzero, "Division by zero", row, col);
      return x / y;
    }
    return 0;
  }
  Value Eval(Ctx& c) override { return Value::Float(EvalFloat(c)); }
};

template <Op O>
struct FloatCmp : Expr {
  Expr* a;
  Expr* b;
  // Gives 1 or 0 by the usual floating-point rules: if either side is NaN, only Ne gives 1.
  int64_t EvalInt(Ctx& c) override {
    double x = a->EvalFloat(c);
    double y = b->EvalFloat(c);
    if constexpr (O == Op::Eq) return x == y;
    if constexpr (O == Op::Ne) return x != y;
    if constexpr (O == Op::Lt) return x < y;
    if constexpr (O == Op::Gt) return x > y;
    if constexpr (O == Op::Le) return x <= y;
    return x >= y;
  }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};

template <Op O>
struct StrCmp : Expr {
  Expr* a;
  Expr* b;
  int64_t EvalInt(Ctx& c) override {
    Value x = a->Eval(c);
    Value y = b->Eval(c);
    // Compares byte by byte without regard to locale or case: "Z" sorts before "a" (90 before 97),
    // and "ab" before "abc".
    int r = Str(x).compare(Str(y));
    if constexpr (O == Op::Eq) return r == 0;
    if constexpr (O == Op::Ne) return r != 0;
    if constexpr (O == Op::Lt) return r < 0;
    if constexpr (O == Op::Gt) return r > 0;
    if constexpr (O == Op::Le) return r <= 0;
    return r >= 0;
  }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};

struct ConcatNode : Expr {
  // Must hold at least one part, since the first is read without a test.
  std::vector<Expr*> parts;
  Value Eval(Ctx& c) override {
    Value first = parts[0]->Eval(c);
    // Builds on a copy, leaving the first operand's string unchanged, and gathers the whole chain
    // in one buffer instead of one string per "+".
    std::string s = Str(first);
    for (size_t k = 1; k < parts.size(); ++k) {
      Value v = parts[k]->Eval(c);
      s += Str(v);
    }
    return MakeStr(std::move(s));
  }
};

struct AndThen : Expr {
  Expr* a;
  Expr* b;
  // The right side is evaluated only when the left is nonzero, so scripts can guard it, as in a
  // length test before an index. The result is 1 or 0.
  int64_t EvalInt(Ctx& c) override { return a->EvalInt(c) && b->EvalInt(c); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct OrElse : Expr {
  Expr* a;
  Expr* b;
  // The right side is skipped when the left is already nonzero.
  int64_t EvalInt(Ctx& c) override { return a->EvalInt(c) || b->EvalInt(c); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct BoolXor : Expr {
  Expr* a;
  Expr* b;
  // Both sides are reduced to true or false first, so 1 and 2 count as equal and give 0, where a
  // bitwise xor would give 3.
  int64_t EvalInt(Ctx& c) override { return (a->EvalInt(c) != 0) != (b->EvalInt(c) != 0); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct NotBool : Expr {
  Expr* e;
  int64_t EvalInt(Ctx& c) override { return !e->EvalInt(c); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct NotInt : Expr {
  Expr* e;
  // Flips the bits, so 5 becomes -6; NotBool turns the same 5 into 0.
  int64_t EvalInt(Ctx& c) override { return ~e->EvalInt(c); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct NegInt : Expr {
  Expr* e;
  // Negates in unsigned so that the smallest int64 wraps to itself instead of overflowing.
  int64_t EvalInt(Ctx& c) override { return static_cast<int64_t>(0 - static_cast<uint64_t>(e->EvalInt(c))); }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};
struct NegFloat : Expr {
  Expr* e;
  double EvalFloat(Ctx& c) override { return -e->EvalFloat(c); }
  Value Eval(Ctx& c) override { return Value::Float(EvalFloat(c)); }
};

// ---- sets ----

struct SetBuild : Expr {  // [a, b..c] with elements known only at run time
  // The second expression is null for a single element.
  std::vector<std::pair<Expr*, Expr*>> ranges;
  Value Eval(Ctx& c) override {
    auto* s = new SetObj;
    // Hands the set to r before evaluating elements, so an exception thrown by one of them does
    // not leave it without an owner.
    Value r = Value::Own(s);
    for (auto& [a, b] : ranges) {
      int64_t x = a->EvalInt(c);
      int64_t y = b ? b->EvalInt(c) : x;
      // A reversed range such as 5..3 adds nothing, and elements outside 0..255 are dropped
      // silently: 250..260 sets bits 250 to 255.
      for (int64_t k = x; k <= y; ++k)
        if (k >= 0 && k < 256) s->b.set(static_cast<size_t>(k));
    }
    return r;
  }
};
// A Value without an object stands for the empty set. The returned reference may point into v's
// object, so v must outlive its use.
inline const std::bitset<256>& SetBits(const Value& v) {
  static const std::bitset<256> empty;
  return v.o ? static_cast<SetObj*>(v.o)->b : empty;
}
inline Value MakeSet(const std::bitset<256>& b) {
  auto* s = new SetObj;
  s->b = b;
  return Value::Own(s);
}
template <Op O>
struct SetBin : Expr {
  Expr* a;
  Expr* b;
  Value Eval(Ctx& c) override {
    // x and y keep the operands alive while p and q refer to their bits.
    Value x = a->Eval(c);
    Value y = b->Eval(c);
    const auto& p = SetBits(x);
    const auto& q = SetBits(y);
    if constexpr (O == Op::Add) return MakeSet(p | q);
    if constexpr (O == Op::Sub) return MakeSet(p & ~q);
    if constexpr (O == Op::Mul) return MakeSet(p & q);
    if constexpr (O == Op::Eq) return Value::Int(p == q);
    if constexpr (O == Op::Ne) return Value::Int(p != q);
    // Subset test: nothing of p may remain outside q. {1,2} against {1,2,3} leaves nothing and
    // gives 1; Ge is the same with the sides swapped.
    if constexpr (O == Op::Le) return Value::Int((p & ~q).none());
    if constexpr (O == Op::Ge) return Value::Int((q & ~p).none());
    return Value();
  }
};
struct InSet : Expr {
  Expr* a;
  Expr* b;
  int64_t EvalInt(Ctx& c) override {
    int64_t x = a->EvalInt(c);
    Value s = b->Eval(c);
    // The bounds come first because bitset::test throws a C++ exception for positions past the
    // end; a value such as 300 is simply not a member.
    return x >= 0 && x < 256 && SetBits(s).test(static_cast<size_t>(x));
  }
  Value Eval(Ctx& c) override { return Value::Int(EvalInt(c)); }
};

// ---- calls ----

struct CallUser : Expr {
  Routine* r;
  std::vector<Expr*> args;
  std::vector<uint8_t> byRef;  // per argument: 1 var/out, 2 clone, 3 ordinal, 4 float, 0 other
  Value Eval(Ctx& c) override;
  // Takes the integer member of the result unconverted, so it suits only routines whose result is
  // stored there; EvalFloat does likewise with the float member.
  int64_t EvalInt(Ctx& c) override { return Invoke(c, r).i; }
  double EvalFloat(Ctx& c) override { return Invoke(c, r).d; }
  // Calls `routine` (this node's, or the one a procedure reference holds) with this node's arguments.
  Value Invoke(Ctx& c, Routine* routine);
};

// A call through a procedure reference: the variable holds the routine.
struct CallRef : Expr {
  Expr* proc;
  // Supplies the argument list; Invoke takes the routine as a parameter so that one read from proc
  // can be used with it.
  CallUser call;
  Value Eval(Ctx& c) override;
};

struct CallNative : Expr {
  Routine* r;
  std::vector<Expr*> args;
  std::vector<const Type*> types;
  uint64_t refMask = 0;
  Value Eval(Ctx& c) override;
};

// A call of an interface method, bound by name at run time.
struct CallMethod : Expr {
  Expr* self;
  std::string interfaceName;  // the interface that declares the method
  std::string method;
  std::vector<Expr*> args;
  std::vector<const Type*> types;
  uint64_t refMask = 0;
  Value Eval(Ctx& c) override;
};

// "x as IFoo": the same object when it implements the interface.
struct AsIntf : Expr {
  Expr* e;
  Value Eval(Ctx& c) override;
};

// An open array (array of const / Variant / string) built from "[a, b, c]".
struct ArrayBuild : Expr {
  std::vector<Expr*> items;
  bool toVariant = false;
  Value Eval(Ctx& c) override {
    auto* a = new ArrObj;
    // Owned by r before the items run, so a throwing item does not leak the array. "[]" gives an
    // array object with no elements, not a null one.
    Value r = Value::Own(a);
    a->v.reserve(items.size());
    for (Expr* e : items) a->v.push_back(e->Eval(c));
    return r;
  }
};

// Any expression evaluated by a function (the standard routines that need no node of their own).
struct FnNode : Expr {
  std::vector<Expr*> args;
  // Receives the node with its arguments unevaluated, so the function decides which to evaluate,
  // in what order, and whether to take a value or an address.
  Value (*fn)(FnNode& self, Ctx& c);
  Value Eval(Ctx& c) override { return fn(*this, c); }
};

// ---- statements ----

struct Block : Stmt {
  std::vector<Stmt*> list;
  Flow Exec(Ctx& c) override {
    for (Stmt* s : list) {
      // Runs before each statement; the loops also call it on each pass, so a loop with an empty
      // body still reaches it.
      Poll(c, s);
      Flow f = s->Exec(c);
      // Break, continue and exit travel upward as return values: the rest of the list is skipped
      // and the enclosing statement decides what to do.
      if (f != kNormal) return f;
    }
    return kNormal;
  }
};

struct EmptyStmt : Stmt {
  Flow Exec(Ctx&) override { return kNormal; }
};

struct ExprStmt : Stmt {
  Expr* e;
  Flow Exec(Ctx& c) override {
    e->Eval(c);
    return kNormal;
  }
};

struct AssignInt : Stmt {  // integer, enumeration, boolean, character: the value narrowed
  Expr* target;
  Expr* e;
  IK ik;
  Flow Exec(Ctx& c) override {
    // The value is computed before the target's address is taken, because evaluating it may run
    // script code that resizes the array holding the target and leaves an earlier address
    // dangling.
    int64_t v = FitInt(ik, e->EvalInt(c));
    target->Ref(c)->i = v;
    return kNormal;
  }
};
struct AssignLocalInt : Stmt {
  int slot;
  Expr* e;
  IK ik;
  Flow Exec(Ctx& c) override {
    c.fp[slot].i = FitInt(ik, e->EvalInt(c));
    return kNormal;
  }
};
struct AssignFloat : Stmt {
  Expr* target;
  Expr* e;
  bool single;
  Flow Exec(Ctx& c) override {
    double v = e->EvalFloat(c);
    target->Ref(c)->d = single ? static_cast<float>(v) : v;
    return kNormal;
  }
};
struct AssignValue : Stmt {
  Expr* target;
  Expr* e;
  bool clone;
  Flow Exec(Ctx& c) override {
    Value v = e->Eval(c);
    // Copies by the source's type, so that later changes to the target's fields or elements do not
    // show in the source.
    if (clone) v = CloneValue(e->t, v);
    *target->Ref(c) = std::move(v);
    return kNormal;
  }
};
// s := s + a + b: appended in place when the string is not shared.
struct AppendStr : Stmt {
  Expr* target;
  std::vector<Expr*> parts;
  Flow Exec(Ctx& c) override {
    thread_local std::string tmp;
    // A single part is appended straight away, without the gathering buffer.
    if (parts.size() == 1) {
      Value v = parts[0]->Eval(c);
      MutableStr(*target->Ref(c)) += Str(v);
      return kNormal;
    }
    // Gathers the parts before touching the target, as a later part may read it: with s = "ab" and
    // the parts "x" and s, add becomes "xab" and s ends as "abxab".
    std::string add;
    for (Expr* p : parts) {
      Value v = p->Eval(c);
      add += Str(v);
    }
    MutableStr(*target->Ref(c)) += add;
    return kNormal;
  }
};
struct AssignStrChar : Stmt {  // s[i] := c
  Expr* target;
  Expr* idx;
  Expr* e;
  Flow Exec(Ctx& c) override {
    int64_t i = idx->EvalInt(c);
    int64_t ch = e->EvalInt(c);
    // Taken after index and character are evaluated, since either may run code that moves the
    // target.
    Value* v = target->Ref(c);
    // Checked before MutableStr, so a failed assignment leaves the string as it was.
    if (i < 1 || static_cast<uint64_t>(i) > Str(*v).size())
      ThrowRuntime(&System().erangeerror, "Range check error", row, col);
    MutableStr(*v)[static_cast<size_t>(i - 1)] = static_cast<char>(ch);
    return kNormal;
  }
};

struct IfStmt : Stmt {
  Expr* cond;
  Stmt* then = nullptr;
  Stmt* otherwise = nullptr;
  Flow Exec(Ctx& c) override {
    // A missing branch acts as an empty statement.
    if (cond->EvalInt(c)) return then ? then->Exec(c) : kNormal;
    return otherwise ? otherwise->Exec(c) : kNormal;
  }
};

struct WhileStmt : Stmt {
  Expr* cond;
  Stmt* body;
  Flow Exec(Ctx& c) override {
    while (cond->EvalInt(c)) {
      Poll(c, body);
      Flow f = body->Exec(c);
      // Break ends here and is not passed on, while exit goes up to the enclosing statement.
      // Continue matches neither test and leads to the next check of the condition.
      if (f == kBreak) break;
      if (f == kExit) return f;
    }
    return kNormal;
  }
};

struct RepeatStmt : Stmt {
  Expr* cond;
  Stmt* body;
  Flow Exec(Ctx& c) override {
    do {
      Poll(c, body);
      Flow f = body->Exec(c);
      if (f == kBreak) break;
      if (f == kExit) return f;
    } while (!cond->EvalInt(c));
    return kNormal;
  }
};

struct ForStmt : Stmt {
  Expr* var;
  Expr* from;
  Expr* to;
  bool down = false;
  Stmt* body;
  Flow Exec(Ctx& c) override {
    // Both bounds are evaluated once, before the first pass, so changes the body makes to them do
    // not affect the loop.
    int64_t a = from->EvalInt(c);
    int64_t b = to->EvalInt(c);
    // An empty range returns before the loop variable is written, leaving its old value.
    if (down ? a < b : a > b) return kNormal;
    for (int64_t i = a;; down ? --i : ++i) {
      // The count is kept in i and written out anew each pass, so a body that assigns to the
      // variable does not change the number of passes.
      var->Ref(c)->i = i;
      Poll(c, body);
      Flow f = body->Exec(c);
      if (f == kBreak) break;
      if (f == kExit) return f;
      // Tested before stepping, so a bound at the limit of int64 does not overflow. After 1..3 the
      // variable holds 3, not 4, unless the body changed it.
      if (i == b) break;
    }
    return kNormal;
  }
};

struct CaseStmt : Stmt {
  Expr* sel;
  struct Arm {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    Stmt* body;
  };
  std::vector<Arm> arms;
  Stmt* otherwise = nullptr;
  Flow Exec(Ctx& c) override {
    int64_t v = sel->EvalInt(c);
    // Arms are tried in order and the first matching range wins, both ends included; with none
    // matching, the else part runs if there is one.
    for (auto& arm : arms)
      for (auto& [lo, hi] : arm.ranges)
        if (v >= lo && v <= hi) return arm.body->Exec(c);
    return otherwise ? otherwise->Exec(c) : kNormal;
  }
};

struct FlowStmt : Stmt {  // break, continue, exit
  Flow f;
  Flow Exec(Ctx&) override { return f; }
};

struct ExitValue : Stmt {  // Exit(value)
  Stmt* assign;
  Flow Exec(Ctx& c) override {
    // Stores the result first, then leaves the routine through the same flow value as a plain
    // exit.
    assign->Exec(c);
    return kExit;
  }
};

struct TryFinally : Stmt {
  Stmt* body;
  Stmt* fin;
  Flow Exec(Ctx& c) override {
    Flow f;
    try {
      f = body->Exec(c);
    } catch (...) {
      // The flow result is dropped because the exception carries on; if this part throws itself,
      // the new exception replaces the one in flight.
      fin->Exec(c);
      throw;
    }
    Flow g = fin->Exec(c);
    // A break or exit in the finally part overrides the body's; otherwise the body's own flow,
    // such as an exit, resumes once the part has run.
    return g != kNormal ? g : f;
  }
};

struct TryExcept : Stmt {
  Stmt* body;
  struct Handler {
    const Type* cls;
    int slot;  // -1: no variable
    bool global;
    Stmt* body;
  };
  std::vector<Handler> handlers;
  Stmt* otherwise = nullptr;  // "else" part, or the whole part without "on"
  Flow Exec(Ctx& c) override;
};

struct RaiseStmt : Stmt {
  Expr* e = nullptr;  // null: raise again the exception being handled
  Flow Exec(Ctx& c) override;
};

}  // namespace velora::script
