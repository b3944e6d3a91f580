// The engine's own pieces shared by the compiler, the runtime and the declaration units: types,
// symbols, scopes and the node bases. Not for use outside src/script.
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/engine.h"
#include "script/value.h"

namespace velora::script {

enum class TK : uint8_t {
  Void,
  Int,
  Float,
  Bool,
  Char,
  Str,
  Variant,
  Enum,
  Set,
  Record,
  DynArray,
  StaticArray,
  Class,
  Intf,
  ProcRef,
  Nil,
  Any,  // an untyped "const" parameter of a native routine
};
// How an integer type stores its values.
enum class IK : uint8_t { I8, U8, I16, U16, I32, U32, I64 };

struct Routine;

struct Field {
  std::string key;  // lower case
  std::string name;
  const Type* type = nullptr;
};

enum class PMode : uint8_t { Value, Var, Out, Const };
struct Param {
  std::string name;
  const Type* type = nullptr;
  PMode mode = PMode::Value;
  bool openArray = false;
};

struct Signature {
  std::vector<Param> params;
  const Type* result = nullptr;  // null for a procedure
};

struct Method {
  std::string key;  // empty: an entry that holds its position only
  std::string name;
  Signature sig;
};

struct Type {
  TK k = TK::Void;
  IK ik = IK::I32;
  std::string name;
  std::vector<std::string> members;  // enumeration members as written
  const Type* elem = nullptr;        // set, array element
  int64_t lo = 0, hi = 0;            // fixed array bounds; set member range
  std::vector<Field> fields;         // record fields
  const Type* parent = nullptr;      // class or interface parent
  std::string guid;                  // interface GUID, "{...}" upper case
  std::vector<Method> methods;       // interface methods in declaration order
  Signature sig;                     // procedure reference
  bool ansi = false;                 // AnsiString
  bool forwardOnly = false;          // an interface declared without its body yet
  // A class of the standard units made by native code: "TStringList.Create",
  // "TFileStream.Create(name, mode)" call this native routine, which returns the new object.
  Routine* ctor = nullptr;
};

inline bool IsOrdinal(const Type* t) {
  return t->k == TK::Int || t->k == TK::Bool || t->k == TK::Char || t->k == TK::Enum;
}

inline int64_t FitInt(IK k, int64_t v) {
  switch (k) {
    case IK::I8: return static_cast<int8_t>(v);
    case IK::U8: return static_cast<uint8_t>(v);
    case IK::I16: return static_cast<int16_t>(v);
    case IK::U16: return static_cast<uint16_t>(v);
    case IK::I32: return static_cast<int32_t>(v);
    case IK::U32: return static_cast<uint32_t>(v);
    case IK::I64: return v;
  }
  return v;
}

// A compile-time constant in plain data (shared between threads through units).
struct ConstVal {
  int64_t i = 0;
  double d = 0;
  std::string s;
  std::bitset<256> set;
  // The elements of a typed constant of a fixed array type. Plain data, as constants of shared
  // declaration units are read on many threads: each use builds its own array value.
  std::vector<ConstVal> items;
};

enum class SK : uint8_t { Type, Const, Var, Routine, Builtin };
struct Symbol {
  SK k = SK::Var;
  std::string name;
  const Type* type = nullptr;
  ConstVal cv;
  int slot = 0;
  bool global = false;
  bool byRef = false;  // a var/out parameter: the slot holds the variable's address
  Routine* routine = nullptr;
  int builtin = 0;
};

struct Scope {
  std::unordered_map<std::string, Symbol> names;  // keys in lower case
  const Symbol* Find(const std::string& key) const {
    auto it = names.find(key);
    return it == names.end() ? nullptr : &it->second;
  }
};

struct Unit::Data {
  std::string name;
  Scope scope;
  std::vector<std::unique_ptr<Type>> types;
  std::vector<std::unique_ptr<Routine>> routines;
  std::vector<std::shared_ptr<const Unit>> uses;
  std::vector<std::string> interfaceOrder;  // keys of interfaces in declaration order
  std::vector<std::string> errors;          // failures of its registration
  // Exception classes native code may raise by name (NativeError::className) in programs that
  // use the unit.
  std::vector<const Type*> runtimeClasses;
};

inline std::string Lower(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace velora::script
