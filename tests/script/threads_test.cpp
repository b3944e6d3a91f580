// Several scripts compiled and run at once on their own threads, sharing the declaration units.
// (The ThreadSanitizer build runs this too: no data race.)
#include <thread>

#include <gtest/gtest.h>

#include "script/import_velora_types.h"
#include "script_support.h"

namespace velora::script {
namespace {

// Each thread compiles and runs the same source with its own options, in which the one shared unit
// stands beside a private unit.
TEST(ScriptThreads, EightScriptsAtOnceShareTheUnits) {
  auto unit = TPSImport_VeloraTypes::Get();
  ASSERT_TRUE(unit);
  const std::string source =
      "var\n  states: TPlayerStates;\n  i, n: Integer;\n  s: string;\n"
      "function Fib(k: Integer): Integer;\nbegin\n  if k < 2 then Result := k else Result := Fib(k - 1) + Fib(k - 2);\nend;\n"
      "begin\n  states := [psPlaying, psOffAir];\n  n := 0;\n"
      "  for i := 0 to 2000 do\n    if TPlayerState(i mod 18) in states then n := n + 1;\n"
      "  s := ccMain;\n  for i := 1 to 200 do s := s + IntToStr(i mod 10);\n"
      "  Print(IntToStr(n) + ' ' + IntToStr(Length(s)) + ' ' + IntToStr(Fib(15)) + ' ' + IID_NONE);\nend.\n";
  // One slot per thread, so the threads write without a lock; the slots are read only after the
  // joins.
  std::string failures[8];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        test::Printed out;
        CompileOptions options = test::OptionsPrintingTo(out);
        options.units.push_back(unit);
        UnitBuilder own("Own" + std::to_string(t));
        // The text differs by thread, so a script that saw another thread's unit would print the
        // wrong suffix.
        own.AddConstant("IID_NONE", "string", std::string("t") + std::to_string(t));
        options.units.push_back(own.Finish());
        test::Outcome r = test::CompileAndRun(source, options, out);
        // 0 to 2000 holds 111 full rounds of 18 plus the residues 0, 1 and 2, which match neither
        // set member, so n is 2 * 111 = 222. The length is the 6 letters of ccMain plus 200
        // digits.
        std::string expected = "222 206 610 t" + std::to_string(t) + "\n";
        if (r.printed != expected || !r.compileErrors.empty() || r.runError)
          failures[t] = r.printed + r.compileErrors + (r.runError ? r.runError->Text() : "");
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
}  // namespace velora::script
