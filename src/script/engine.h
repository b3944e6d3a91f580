// The script engine: compiles program text in the Pascal dialect of the scripts into a tree of
// pre-resolved, typed nodes and runs it. Names are resolved case-insensitively at compile time;
// the run time touches no name.
//
// Declarations that native code hands to scripts (types, constants, exception classes,
// interfaces, routines) are dialect text too: a `Unit` is parsed once and is immutable
// afterwards, so any number of compilations on any threads may share it.
//
// A compiled `Program` holds its global variables and is run by one thread at a time. A running
// program can be stopped from another thread (`RunOptions::stop`) or by a deadline: it ends at its
// next statement with a run-time error, and the program stays usable.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/value.h"

namespace velora::script {

struct Type;
struct Ctx;
class Program;
class Unit;
class ScriptProc;

// One compiler message. `Text()` gives "[Error] file(row:col): message".
struct Message {
  bool error = true;
  std::string file;
  int row = 0;
  int col = 0;
  std::string text;
  std::string Text() const;
};

// The arguments of a call of a native routine, and its result.
class NativeCall {
 public:
  // Bit i of `byRef` set: argument i is the address of the variable ("var", "out").
  NativeCall(Value* args, const Type* const* types, int count, uint64_t byRef, Value* result, Ctx* ctx = nullptr)
      : args_(args), types_(types), count_(count), byRef_(byRef), result_(result), ctx_(ctx) {}
  int Count() const { return count_; }
  int64_t Int(int i) const { return Arg(i).i; }
  double Float(int i) const { return Arg(i).d; }
  bool Bool(int i) const { return Arg(i).i != 0; }
  const std::string& String(int i) const { return Str(Arg(i)); }
  // The argument as text, whatever its type (integers, floats, booleans, strings, variants).
  std::string Text(int i) const;
  // The value itself; for "var" and "out" parameters the variable.
  Value& Arg(int i) const { return (byRef_ >> i) & 1 ? *args_[i].ref : args_[i]; }
  const Type* ArgType(int i) const { return types_[i]; }
  void ReturnInt(int64_t v) { result_->i = v; }
  void ReturnFloat(double v) { result_->d = v; }
  void ReturnBool(bool v) { result_->i = v ? 1 : 0; }
  void ReturnString(std::string v) { *result_ = MakeStr(std::move(v)); }
  // The result as it is (sets, records, arrays).
  Value& Result() { return *result_; }
  // An interface value (null: nil).
  void ReturnObject(std::shared_ptr<ScriptObject> object) {
    if (!object) {
      result_->Clear();
      return;
    }
    auto* o = new IntfObj;
    o->object = std::move(object);
    *result_ = Value::Own(o);
  }
  std::shared_ptr<ScriptObject> Object(int i) const {
    Value& v = Arg(i);
    return v.o ? static_cast<IntfObj*>(v.o)->object : nullptr;
  }
  // A procedure reference argument (a script routine assigned to an event or passed as a
  // callback): native code may keep it and call it later. Empty for nil.
  ScriptProc Proc(int i) const;
  // Waits `ms` milliseconds on the script's thread; a stop or the deadline of the run ends the wait
  // and the script at once.
  void Sleep(uint32_t ms) const;
  // A TGUID argument as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", and a TGUID result from that text.
  std::string Guid(int i) const;
  void ReturnGuid(const std::string& text);

 private:
  Value* args_;
  const Type* const* types_;
  int count_;
  uint64_t byRef_;
  Value* result_;
  Ctx* ctx_;
};


// A native object that scripts reach through declared interfaces. Methods are bound by name: a
// call of `method` of interface `interfaceName` (as declared, in any case) comes to `Call`, which
// returns false when the object has no native entry for it.
class ScriptObject {
 public:
  virtual ~ScriptObject() = default;
  // Whether the object implements the interface with that GUID ("as" asks this).
  virtual bool Supports(const std::string& guid) const = 0;
  // What "as" asks: by default the GUID alone; an object whose interfaces may share a GUID also
  // tells them apart by the target interface's name.
  virtual bool SupportsInterface(const std::string& guid, const std::string& name) const {
    (void)name;
    return Supports(guid);
  }
  virtual bool Call(const std::string& interfaceName, const std::string& method, NativeCall& call) = 0;
};

// A native routine: its header in the dialect ("function Twice(i: integer): integer;") and code.
// A routine named in a header may take any argument type when its parameter is declared
// "const x" without a type (the test routine Print does so).
using NativeFn = std::function<void(NativeCall&)>;
struct NativeRoutine {
  std::string header;
  NativeFn code;
};

// The failure of a registration primitive called outside a unit's registration (the builder is
// finished). A compilation turns it into a compiler error with this text.
inline constexpr char kOutsideUsesPhase[] = "This function can only be called from within the OnUses event";

// An exception that native code throws to end the script with its message as a run-time error.
struct NativeError {
  std::string message;
  // The script's exception class: "Exception", "EConvertError", "ERangeError", "EDivByZero", or
  // a class a unit of the program registered for the run time (UnitBuilder::AddRuntimeClass).
  std::string className = "Exception";
};

// Supplies an include file: `name` as written in the directive, `includingFile` the full name of
// the file that holds the directive. Returns false when the file cannot be had.
struct IncludeFile {
  std::string fullName;
  std::string text;  // UTF-8
};
using IncludeLoader =
    std::function<bool(const std::string& name, const std::string& includingFile, IncludeFile& out)>;

struct CompileOptions {
  // The name messages give for the main text, and the "including file" of its includes.
  std::string fileName;
  std::vector<std::shared_ptr<const Unit>> units;
  std::vector<NativeRoutine> routines;
  IncludeLoader include;
  std::vector<std::string> defines;
};

struct CompileResult {
  std::shared_ptr<Program> program;  // null when an error was found
  std::vector<Message> messages;
  // Every message followed by CR LF, the text a failed compilation reports.
  std::string ErrorText() const;
};

CompileResult Compile(const std::string& source, const CompileOptions& options);

struct RunOptions {
  const std::atomic<bool>* stop = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct RunError {
  int row = 0;
  int col = 0;
  std::string message;
  // "Runtime error: (row,col) message"
  std::string Text() const;
};

// A callable reference to a routine of a compiled script, as native code keeps it for an event
// property or a callback. While the script runs (native code called from the script calls back),
// the routine runs inside that run, and a script exception or a stop passes on through the
// native code to the script; otherwise it runs on its own and its error is returned. A reference
// whose program is gone returns the error "The script is gone". Like the program, it is called on
// the thread that runs the script.
class ScriptProc {
 public:
  ScriptProc() = default;
  bool IsEmpty() const { return routine_ == nullptr; }
  std::optional<RunError> Call(std::vector<Value> args, Value* result = nullptr,
                               const RunOptions* options = nullptr) const;
  // The script routine it names (case as declared).
  std::string Name() const;

 private:
  friend class NativeCall;
  friend ScriptProc FindProc(const std::shared_ptr<Program>& program, const std::string& name);
  std::weak_ptr<Program> program_;
  const void* routine_ = nullptr;
};

// Runs the main block. Returns the error that ended it, if any.
std::optional<RunError> Run(Program& program, const RunOptions& options = {});

// Calls the script's procedure or function `name` (case-insensitive) with `args` (integers,
// floats and strings as the parameters declare them). False when there is no such routine.
bool HasRoutine(const Program& program, const std::string& name);
std::optional<RunError> CallRoutine(Program& program, const std::string& name, std::vector<Value> args,
                                    Value* result = nullptr, const RunOptions& options = {});
// A reference to the script's procedure or function `name` (case-insensitive); empty when none.
ScriptProc FindProc(const std::shared_ptr<Program>& program, const std::string& name);

// Builds a declaration unit from dialect text. `Unit::Parse` takes a text of "type", "const"
// and routine-header sections; the messages name `unitName` as their file.
class Unit {
 public:
  static std::shared_ptr<const Unit> Parse(const std::string& unitName, const std::string& text,
                                           std::vector<Message>* messages = nullptr,
                                           std::vector<std::shared_ptr<const Unit>> uses = {});
  ~Unit();
  struct Data;
  const Data& data() const { return *data_; }
  // The failures of its registration ("Unable to register type X", "Unknown interface: X",
  // the text of kOutsideUsesPhase); every compilation that uses the unit reports them as compiler
  // errors and fails.
  const std::vector<std::string>& RegistrationErrors() const;

 protected:
  explicit Unit(std::unique_ptr<Data> data);

 private:
  std::unique_ptr<Data> data_;
};

// Builds a unit declaration by declaration, as native code registers its types, constants,
// classes, interfaces and routines. A declaration that fails is reported with the registration's
// error ("Unable to register type %s", "Unknown interface: %s"); the finished unit carries these
// errors, so every compilation using it fails with them. `Finish` adds a string constant
// "IID_<Name>" with the GUID of every interface of the unit. Registration ends with `Finish`: a
// primitive called afterwards throws NativeError with kOutsideUsesPhase.
class UnitBuilder {
 public:
  explicit UnitBuilder(std::string name, std::vector<std::shared_ptr<const Unit>> uses = {});
  ~UnitBuilder();
  // `text` is what follows "=" in a type declaration.
  bool AddType(const std::string& name, const std::string& text);
  bool AddConstant(const std::string& name, const std::string& typeName, int64_t value);
  bool AddConstant(const std::string& name, const std::string& typeName, const std::string& value);
  bool AddClass(const std::string& name, const std::string& parent);
  // Makes a class the unit declares one that native code may raise by its name: a NativeError
  // whose className is `name` becomes an exception of that class in every program compiled with
  // the unit (elsewhere it stays an `Exception`). A class declared with the parent TObject gets
  // `Exception` as its parent, so that "on E: Exception" catches it as it catches every error.
  bool AddRuntimeClass(const std::string& name);
  // `guid` as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; `headers` as "Function GetCount : integer".
  bool AddInterface(const std::string& name, const std::string& parent, const std::string& guid,
                    const std::vector<std::string>& headers);
  const std::vector<Message>& Errors() const { return errors_; }
  std::shared_ptr<const Unit> Finish();

 private:
  bool Declare(const std::string& text, const std::string& errorText);
  std::unique_ptr<Unit::Data> data_;
  std::vector<Message> errors_;
};

// The value of a constant of a unit, for tests and native code.
struct ConstantValue {
  bool found = false;
  bool isString = false;
  bool isUnsigned = false;
  int64_t integer = 0;
  std::string text;
};
ConstantValue FindConstant(const Unit& unit, const std::string& name);
// The number of members of the enumeration `name` of a unit, -1 when it is none.
int EnumerationSize(const Unit& unit, const std::string& name);
// The entries of the interface `name` of a unit by their names as declared, an entry that holds its
// position only (the root's three, a header naming an unknown type) as an empty name: its whole
// list (the root's entries, then the parent's, then its own) or, with `ownOnly`, its own entries.
// Empty when the unit has no such interface.
std::vector<std::string> InterfaceEntries(const Unit& unit, const std::string& name, bool ownOnly = false);

}  // namespace velora::script
