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

// The class library's string list: its declaration as an interface of the standard unit, and a
// new native object.
extern const char kStringListDeclaration[];
std::shared_ptr<ScriptObject> NewStringList();

// Format's text: "%d", "%s", "%f", "%x", "%u", "%e", "%g", "%%", with width, precision and "-".
std::string FormatText(const std::string& fmt, const std::vector<Value>& variants, std::string* error);

}  // namespace velora::script
