// Values of the script runtime. A value is 16 bytes: a scalar (integer, float, boolean, character,
// enumeration ordinal, or the address of a variable for "var" parameters) and an optional
// reference-counted heap object (strings, arrays, records, sets, variants, exceptions, native
// objects). The static type of every expression is known at compile time, so a value carries no
// tag of its own; only variants do.
//
// Reference counts are plain integers: a value never leaves the thread of the script that made it.
// What scripts share between threads (the declaration units) holds plain data, never a Value.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velora::script {

struct Type;

struct Obj {
  int32_t rc = 1;
  virtual ~Obj() = default;
};

struct Value {
  union {
    int64_t i;
    double d;
    Value* ref;
  };
  Obj* o;

  Value() : i(0), o(nullptr) {}
  static Value Int(int64_t v) {
    Value r;
    r.i = v;
    return r;
  }
  static Value Float(double v) {
    Value r;
    r.d = v;
    return r;
  }
  static Value Ref(Value* v) {
    Value r;
    r.ref = v;
    return r;
  }
  // Takes over `obj`'s one reference.
  static Value Own(Obj* obj) {
    Value r;
    r.o = obj;
    return r;
  }
  Value(const Value& v) : i(v.i), o(v.o) {
    if (o) ++o->rc;
  }
  Value(Value&& v) noexcept : i(v.i), o(v.o) { v.o = nullptr; }
  Value& operator=(const Value& v) {
    if (v.o) ++v.o->rc;
    Obj* old = o;
    i = v.i;
    o = v.o;
    if (old && --old->rc == 0) delete old;
    return *this;
  }
  Value& operator=(Value&& v) noexcept {
    if (this != &v) {
      Obj* old = o;
      i = v.i;
      o = v.o;
      v.o = nullptr;
      if (old && --old->rc == 0) delete old;
    }
    return *this;
  }
  ~Value() {
    if (o && --o->rc == 0) delete o;
  }
  void Clear() {
    i = 0;
    if (o && --o->rc == 0) delete o;
    o = nullptr;
  }
};

struct StrObj : Obj {
  std::string s;
  explicit StrObj(std::string v) : s(std::move(v)) {}
};

// Dynamic arrays, fixed arrays and records: one vector of element or field values.
struct ArrObj : Obj {
  std::vector<Value> v;
};

struct SetObj : Obj {
  std::bitset<256> b;
};

// A variant: the type of what it holds, and the value.
enum class VarKind : uint8_t { Empty, Int, Float, Bool, Str };
struct VarObj : Obj {
  VarKind kind = VarKind::Empty;
  Value v;
};

// An exception object: its class and message.
struct ExcObj : Obj {
  const Type* cls = nullptr;
  std::string message;
};

class ScriptObject;
// An interface value: the native object behind it.
struct IntfObj : Obj {
  std::shared_ptr<ScriptObject> object;
};

inline const std::string& EmptyString() {
  static const std::string empty;
  return empty;
}
inline const std::string& Str(const Value& v) {
  return v.o ? static_cast<StrObj*>(v.o)->s : EmptyString();
}
inline Value MakeStr(std::string s) {
  if (s.empty()) return Value();
  return Value::Own(new StrObj(std::move(s)));
}
// The string of `v`, unshared so that it may be changed in place.
inline std::string& MutableStr(Value& v) {
  if (!v.o) {
    v.o = new StrObj(std::string());
  } else if (v.o->rc > 1) {
    Obj* copy = new StrObj(static_cast<StrObj*>(v.o)->s);
    --v.o->rc;
    v.o = copy;
  }
  return static_cast<StrObj*>(v.o)->s;
}

}  // namespace velora::script
