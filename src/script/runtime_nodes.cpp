// Run-time parts of the nodes that are too large to live in the header.
#include "script/exprs.h"

namespace velora::script {

// Builds the starting value of a variable. A record or fixed array becomes an ArrObj with one
// entry for each field or element, filled recursively; other types start as an empty Value.
Value DefaultValue(const Type* t) {
  switch (t->k) {
    case TK::Record: {
      auto* a = new ArrObj;
      Value r = Value::Own(a);
      a->v.reserve(t->fields.size());
      for (const auto& f : t->fields) a->v.push_back(DefaultValue(f.type));
      return r;
    }
    case TK::StaticArray: {
      auto* a = new ArrObj;
      Value r = Value::Own(a);
      // Both bounds are inclusive: 1 to 10 gives 10 elements, -2 to 2 gives 5.
      size_t n = static_cast<size_t>(t->hi - t->lo + 1);
      // Structured elements need an object each; sharing one would let a write to one element show
      // in the others.
      if (NeedsClone(t->elem)) {
        a->v.reserve(n);
        for (size_t k = 0; k < n; ++k) a->v.push_back(DefaultValue(t->elem));
      } else {
        a->v.resize(n);
      }
      return r;
    }
    default: return Value();
  }
}

// Gives records and fixed arrays their value semantics by a deep copy. Types that need no clone,
// and values without an object, are returned as they are. Entry k of a record belongs to field k
// of its type, the order DefaultValue builds.
Value CloneValue(const Type* t, const Value& v) {
  if (!NeedsClone(t) || !v.o) return v;
  auto* src = static_cast<ArrObj*>(v.o);
  auto* a = new ArrObj;
  Value r = Value::Own(a);
  a->v.reserve(src->v.size());
  for (size_t k = 0; k < src->v.size(); ++k) {
    const Type* et = t->k == TK::Record ? t->fields[k].type : t->elem;
    a->v.push_back(CloneValue(et, src->v[k]));
  }
  return r;
}

// Boxes a value with its kind. An enumeration keeps only its ordinal, so the text of such a
// variant is a number, and a Char becomes a string of one character. A variant is passed on
// without a second box.
Value ToVariantNode::Eval(Ctx& c) {
  auto* var = new VarObj;
  Value r = Value::Own(var);
  switch (e->t->k) {
    case TK::Int:
    case TK::Enum:
      var->kind = VarKind::Int;
      var->v.i = e->EvalInt(c);
      break;
    case TK::Float:
      var->kind = VarKind::Float;
      var->v.d = e->EvalFloat(c);
      break;
    case TK::Bool:
      var->kind = VarKind::Bool;
      var->v.i = e->EvalInt(c);
      break;
    case TK::Char:
      var->kind = VarKind::Str;
      var->v = MakeStr(std::string(1, static_cast<char>(e->EvalInt(c))));
      break;
    case TK::Str:
      var->kind = VarKind::Str;
      var->v = e->Eval(c);
      break;
    case TK::Variant: return e->Eval(c);
    default: break;
  }
  return r;
}

Value FromVariantNode::Eval(Ctx& c) {
  Value v = e->Eval(c);
  auto* var = static_cast<VarObj*>(v.o);
  VarKind kind = var ? var->kind : VarKind::Empty;
  // Does not return, as ThrowRuntime throws; the callers below rely on that.
  auto bad = [&]() -> Value {
    ThrowRuntime(&System().econverterror, "Could not convert variant", row, col);
  };
  switch (t->k) {
    case TK::Str: return kind == VarKind::Empty ? Value() : MakeStr(ValueText(&System().variant, v));
    case TK::Int:
    case TK::Enum:
      if (kind == VarKind::Int || kind == VarKind::Bool) return Value::Int(var->v.i);
      if (kind == VarKind::Empty) return Value::Int(0);
      // Rounds half away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      if (kind == VarKind::Float) return Value::Int(static_cast<int64_t>(std::llround(var->v.d)));
      {
        const std::string& s = Str(var->v);
        char* end = nullptr;
        long long n = std::strtoll(s.c_str(), &end, 10);
        // The number must reach the end of the text: "12" converts, "12a" and an empty text raise
        // the conversion error.
        if (s.empty() || *end) bad();
        return Value::Int(n);
      }
    case TK::Float:
      if (kind == VarKind::Int || kind == VarKind::Bool) return Value::Float(static_cast<double>(var->v.i));
      if (kind == VarKind::Float) return Value::Float(var->v.d);
      if (kind == VarKind::Empty) return Value::Float(0);
      {
        const std::string& s = Str(var->v);
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        if (s.empty() || *end) bad();
        return Value::Float(d);
      }
    case TK::Bool:
      if (kind == VarKind::Str) {
        std::string s = Lower(Str(var->v));
        if (s == "true") return Value::Int(1);
        if (s == "false") return Value::Int(0);
        bad();
      }
      return Value::Int(var && var->v.i != 0);
    default: break;
  }
  return bad();
}

namespace {
// Restores the caller's frame however the callee ends, releasing the callee's slots.
struct FrameGuard {
  Ctx& c;
  Value* savedFp;
  Value* base;
  Value* end;
  ~FrameGuard() {
    --c.depth;
    // Keeps the rule Invoke depends on: slots above the stack pointer are empty, so the next frame
    // placed here finds nothing left over.
    for (Value* p = base; p < end; ++p) p->Clear();
    c.fp = savedFp;
    c.sp = base;
  }
};
}  // namespace

Value CallUser::Eval(Ctx& c) { return Invoke(c, r); }

Value CallRef::Eval(Ctx& c) {
  Value target = proc->Eval(c);
  // A procedure reference carries the routine's address in its integer part, zero when none is
  // assigned.
  auto* routine = reinterpret_cast<Routine*>(target.i);
  if (!routine) ThrowRuntime(&System().exception, "Null Pointer Exception", row, col);
  return call.Invoke(c, routine);
}

// Runs a routine in a new frame at the top of the stack: the result if there is one, then
// parameters, then locals. A function with two parameters and five slots has its result in slot 0,
// parameters in 1 and 2, locals in 3 and 4.
Value CallUser::Invoke(Ctx& c, Routine* r) {
  Value* base = c.sp;
  Value* end = base + r->frameSlots;
  // Tested before the context changes, so a refused call leaves nothing to undo.
  if (end > c.stackEnd || c.depth >= kMaxCallDepth) ThrowRuntime(&System().erangeerror, "Stack overflow", row, col);
  // Reserved before the arguments are evaluated, so that calls made inside them build their frames
  // above this one.
  c.sp = end;
  ++c.depth;
  FrameGuard guard{c, c.fp, base, end};
  int first = r->sig.result ? 1 : 0;
  for (size_t k = 0; k < args.size(); ++k) {
    Value& slot = base[first + static_cast<int>(k)];  // empty: every frame clears its slots
    // 3 and 4 fetch an integer or a float directly, 1 stores the address of the caller's variable,
    // 2 makes a private copy of a record or array, and others store the value as evaluated.
    if (byRef[k] == 3) {
      slot.i = args[k]->EvalInt(c);
    } else if (byRef[k] == 4) {
      slot.d = args[k]->EvalFloat(c);
    } else if (byRef[k] == 1) {
      Value* p = args[k]->Ref(c);
      slot.o = nullptr;
      slot.ref = p;
    } else if (byRef[k] == 2) {
      slot = CloneValue(args[k]->t, args[k]->Eval(c));
    } else {
      slot = args[k]->Eval(c);
    }
  }
  // The slots above the arguments are empty (every frame clears its slots as it ends); only
  // records and fixed arrays start as something else.
  for (int k = 0; r->structuredSlots && k < r->frameSlots; ++k) {
    const Type* lt = r->locals[static_cast<size_t>(k)];
    if (lt && (lt->k == TK::Record || lt->k == TK::StaticArray) &&
        (k == 0 || k >= first + static_cast<int>(args.size())))
      base[k] = DefaultValue(lt);
  }
  // Switched only now, as the argument expressions had to read the caller's variables through the
  // old frame.
  c.fp = base;
  r->body->Exec(c);
  // The returned Value is built before the guard's destructor clears the slots, so a function's
  // result survives.
  return std::move(base[0]);
}

namespace {

// Evaluates the arguments of a native call (variables by address), runs `code` on them and turns
// what native code throws into a script exception at the call's position.
template <class Code>
Value CallNativeCode(Ctx& c, const Node& at, const std::vector<Expr*>& args, const std::vector<const Type*>& types,
                     uint64_t refMask, Code code) {
  Value argv[16];
  size_t n = args.size();
  for (size_t k = 0; k < n; ++k) {
    // Bit k stands for argument k: a mask of 5 passes the first and third by address.
    if ((refMask >> k) & 1) {
      argv[k].ref = args[k]->Ref(c);
    } else {
      argv[k] = args[k]->Eval(c);
    }
  }
  Value result;
  NativeCall call(argv, types.data(), static_cast<int>(n), refMask, &result, &c);
  try {
    code(call);
  } catch (ScriptThrow&) {
    throw;
  } catch (ScriptAbort& a) {
    if (a.row == 0) {  // stopped inside the native code: at the call
      a.row = at.row;
      a.col = at.col;
    }
    throw;
  } catch (NativeError& e) {
    // The four system classes are tried first, then those registered by the program's units. An
    // unknown name ends as a plain Exception with its message kept.
    const SystemTypes& sys = System();
    const Type* cls = &sys.exception;
    for (const Type* t : {&sys.econverterror, &sys.erangeerror, &sys.edivbyzero, &sys.eintoverflow})
      if (t->name == e.className) cls = t;
    if (cls == &sys.exception && e.className != "Exception")
      if (const Type* registered = RuntimeClass(c.program, e.className)) cls = registered;
    ThrowRuntime(cls, e.message, at.row, at.col);
  } catch (std::exception& e) {
    ThrowRuntime(&System().exception, e.what(), at.row, at.col);
  }
  for (size_t k = 0; k < n; ++k)
    if ((refMask >> k) & 1) argv[k].o = nullptr;
  return result;
}

}  // namespace

Value CallNative::Eval(Ctx& c) {
  return CallNativeCode(c, *this, args, types, refMask, [this](NativeCall& call) { r->native(call); });
}

Value CallMethod::Eval(Ctx& c) {
  Value self_ = self->Eval(c);
  if (!self_.o) ThrowRuntime(&System().exception, "Null Pointer Exception", row, col);
  // A raw pointer, so `self_` has to stay in scope until the call is over.
  ScriptObject* object = static_cast<IntfObj*>(self_.o)->object.get();
  bool called = false;
  Value result = CallNativeCode(c, *this, args, types, refMask,
                                [&](NativeCall& call) { called = object->Call(interfaceName, method, call); });
  // Call reports an unknown method by returning false, which is known only after the arguments
  // have been evaluated.
  if (!called) ThrowRuntime(&System().exception, "Method " + interfaceName + "." + method + " is not implemented", row, col);
  return result;
}

Value AsIntf::Eval(Ctx& c) {
  Value v = e->Eval(c);
  // A nil interface passes the cast and stays nil.
  if (!v.o) return v;
  if (!static_cast<IntfObj*>(v.o)->object->SupportsInterface(t->guid, t->name))
    ThrowRuntime(&System().exception, "Cannot cast an interface", row, col);
  return v;
}

namespace {
bool IsA(const Type* cls, const Type* base) {
  for (const Type* t = cls; t; t = t->parent)
    if (t == base) return true;
  return false;
}
}  // namespace

// The first handler that fits wins, so one for a base class hides those for derived classes behind
// it. ScriptAbort is not caught, so a stop or time limit cannot be swallowed by a script.
Flow TryExcept::Exec(Ctx& c) {
  try {
    return body->Exec(c);
  } catch (ScriptThrow& e) {
    // The guards of the routines left have run by now, so c.fp is this routine's frame again and
    // the handler sees its own locals.
    const Type* cls = static_cast<ExcObj*>(e.exc.o)->cls;
    Stmt* run = nullptr;
    const Handler* chosen = nullptr;
    for (const auto& h : handlers) {
      if (IsA(cls, h.cls)) {
        chosen = &h;
        run = h.body;
        break;
      }
    }
    if (!chosen) {
      // Passes on the same exception with its first position.
      if (!otherwise) throw;
      run = otherwise;
    }
    if (chosen && chosen->slot >= 0) (chosen->global ? c.gp : c.fp)[chosen->slot] = e.exc;
    c.excStack.push_back(e.exc);
    struct Pop {
      Ctx& c;
      // Runs also when the handler itself raises or exits, keeping the stack in step with the
      // handlers still active.
      ~Pop() { c.excStack.pop_back(); }
    } pop{c};
    return run ? run->Exec(c) : kNormal;
  }
}

Flow RaiseStmt::Exec(Ctx& c) {
  if (!e) {
    if (c.excStack.empty()) ThrowRuntime(&System().exception, "No exception to raise again", row, col);
    // The exception object is the same, but the position becomes that of this statement.
    throw ScriptThrow{c.excStack.back(), row, col};
  }
  Value v = e->Eval(c);
  if (!v.o) ThrowRuntime(&System().exception, "Null Pointer Exception", row, col);
  throw ScriptThrow{v, row, col};
}

}  // namespace velora::script
