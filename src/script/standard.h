// The standard routines: those the compiler builds nodes for itself (they take arguments of many
// types or variables), and those with a plain header, bound as native routines.
#pragma once

#include <string>
#include <vector>

#include "script/engine.h"

namespace velora::script {

enum BuiltinId {
  kBuiltinNone,
  kLength,
  kSetLength,
  kHigh,
  kLow,
  kInc,
  kDec,
  kOrd,
  kChr,
  kSucc,
  kPred,
  kInclude,
  kExclude,
  kAssigned,
  kAbs,
  kSqr,
  kFormat,
  kBiExit,
  kBiBreak,
  kBiContinue,
  kCopy,
  kBuiltinCount
};
const char* BuiltinName(int id);

// The standard routines with a plain header ("function IntToStr(i: Int64): string;" ...).
const std::vector<NativeRoutine>& StandardRoutines();
// The date utilities of the standard unit (Now, EncodeDate, FormatDateTime, IncDay ...).
const std::vector<NativeRoutine>& DateRoutines();
// The code of the standard routine `name` (as its header writes it), for native code that declares
// the same routine under a header of its own.
NativeFn StandardRoutineCode(const std::string& name);

// The class library's basics as scripts see them: TGUID, TStringList/TStrings, the streams
// (TStream, TMemoryStream, TStringStream, TFileStream) and TFont, declared as interfaces of the
// standard unit, with their constants.
extern const char kClassesDeclaration[];
// A class scripts create with "T.Create(...)": the constructor's header and its native code.
struct StandardClass {
  const char* typeName;
  const char* ctorHeader;
  NativeFn ctor;
};
const std::vector<StandardClass>& StandardClasses();
std::shared_ptr<ScriptObject> NewStringList();

// A TGUID value (the record D1, D2, D3, D4) from "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either
// case); false when the text is no GUID. And the text of a TGUID value, upper case with braces.
bool ParseGuid(const std::string& text, Value* out);
std::string GuidText(const Value& guid);

// Format's text: "%d", "%s", "%f", "%x", "%u", "%e", "%g", "%%", with width, precision and "-".
std::string FormatText(const std::string& fmt, const std::vector<Value>& variants, std::string* error);

}  // namespace velora::script
