// Compiling and running script texts in tests, with the test routine Print collecting the lines.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "script/engine.h"

namespace velora::script::test {

struct Printed {
  std::shared_ptr<std::string> text = std::make_shared<std::string>();
};

// Options with Print (one line per call, as WriteLn prints it) writing into `out`.
inline CompileOptions OptionsPrintingTo(const Printed& out, std::string fileName = "x.vrs") {
  CompileOptions o;
  o.fileName = std::move(fileName);
  auto text = out.text;
  o.routines.push_back({"procedure Print(const s);", [text](NativeCall& c) {
                          *text += c.Text(0);
                          *text += '\n';
                        }});
  return o;
}

// What a script prints, and how it ended: compile errors, a run-time error, or "".
struct Outcome {
  std::string printed;
  std::string compileErrors;
  std::optional<RunError> runError;
};

inline Outcome CompileAndRun(const std::string& source, CompileOptions options, const Printed& out,
                             const RunOptions& run = {}) {
  Outcome r;
  CompileResult c = Compile(source, options);
  if (!c.program) {
    r.compileErrors = c.ErrorText();
    r.printed = *out.text;
    return r;
  }
  r.runError = Run(*c.program, run);
  r.printed = *out.text;
  return r;
}

inline Outcome CompileAndRun(const std::string& source) {
  Printed out;
  return CompileAndRun(source, OptionsPrintingTo(out), out);
}

}  // namespace velora::script::test
