// The 300-line script the compile benchmarks compile: enumerations, a record, sets, routines and
// statements of every kind, repeated to 300 lines.
#pragma once

#include <sstream>
#include <string>

namespace velora::bench {

// Builds the same text on every call, so the benchmarks that compile it can be compared with each
// other.
inline std::string Lines300() {
  std::ostringstream s;
  s << "type\n  TMode = (mOff, mOn, mAuto, mManual);\n  TModes = set of TMode;\n"
       "  TEntry = record Name: string; Count: Integer; Mode: TMode; end;\nvar\n  total: Integer;\n"
       "  entries: array of TEntry;\n";
  int lines = 7;
  int k = 0;
  // The counter starts at 7 for the header and grows by 26 per routine, so the loop stops at 293
  // after 11 routines, Step0 to Step10. The number in the name keeps the identifiers distinct.
  while (lines < 290) {
    s << "function Step" << k << "(n: Integer; const s: string; var e: TEntry): Integer;\nvar\n  i: Integer;\n"
      << "  modes: TModes;\nbegin\n  Result := 0;\n  modes := [mOn, mAuto];\n"
      << "  for i := 1 to n do\n    if (i mod 3 = 0) and (e.Mode in modes) then\n      Result := Result + Length(s)\n"
      << "    else\n      Result := Result - 1;\n  case e.Mode of\n    mOff: e.Count := 0;\n    mOn, mAuto: Inc(e.Count);\n"
      << "  else\n    e.Count := -1;\n  end;\n  try\n    e.Name := Format('%s-%d', [s, Result]);\n  except\n"
      << "    on Ex: Exception do e.Name := Ex.Message;\n  end;\nend;\n\n";
    lines += 26;
    ++k;
  }
  s << "begin\n  SetLength(entries, 1);\n  total := 0;\n";
  // Calls each routine once, with the array element that the SetLength above creates.
  for (int j = 0; j < k; ++j) s << "  total := total + Step" << j << "(10, 'x', entries[0]);\n";
  s << "end.\n";
  return s.str();
}

}  // namespace velora::bench
