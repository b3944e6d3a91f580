// Compiler and run-time errors: their texts, positions and joining.
#include <gtest/gtest.h>

#include "script_support.h"

namespace velora::script {
namespace {

// Checks how failures leave the script engine, both as exact text with a position and as values
// handed to native code. A table drives the plain cases: each source is compiled and run, and its
// compile errors, run error and output are compared in full. The later tests add native routines
// that throw, to see whether the script ends or catches the error and under which class. The last
// one skips the main program and calls compiled routines by name, where an error comes back as a
// return value.
struct ErrorCase {
  const char* name;
  const char* source;
  const char* compileErrors;  // the whole joined text; "" when it compiles
  const char* runError;       // "" when it runs to its end
  // Output up to the failure, which proves that the statements before it ran and those after it
  // did not.
  const char* printed;
};

// Rows and columns count from 1. Compile errors write them as (row:column) with the file name, run
// errors as (row,column) without it. A run error points at the failing operation rather than the
// start of the statement: in "  a := 7 div z;" column 10 is the div. Where compile errors are
// expected, the run error and the output are empty, since nothing runs.
const ErrorCase kCases[] = {
    {"two syntax errors make one error text, each message followed by CR LF",
     "var i: integer;\nbegin\n  i := 1 +;\n  Print(i)\n  i := 2;\nend.\n",
     "[Error] x.vrs(3:11): Expression expected but ';' found\r\n"
     "[Error] x.vrs(5:3): ';' expected but 'i' found\r\n",
     "", ""},
    {"declarations after a faulty one still count, and a variable of an unknown type is reported once",
     "const\n  A: array [0..1] of integer = (1, 2, 3);\n  B = 2;\nvar\n  x: Intger;\n  y: integer;\n"
     "begin\n  x := B;\n  y := x + 1;\nend.\n",
     "[Error] x.vrs(2:37): ')' expected but ',' found\r\n[Error] x.vrs(5:6): Unknown type 'Intger'\r\n", "", ""},
    {"an except without its try is one error, and the compilation ends",
     "begin\n  Print(1);\n  except\n  Print(2);\nend.\n",
     "[Error] x.vrs(3:3): Identifier expected but 'except' found\r\n", "", ""},
    {"an unknown exception class in a handler, and the statements after it still read",
     "begin\n  try\n    Print('a');\n  except\n    on E: ENope do Print(E.Message);\n  end;\n  Prnt('b');\nend.\n",
     "[Error] x.vrs(5:8): Unknown exception class 'ENope'\r\n[Error] x.vrs(7:3): Unknown identifier 'Prnt'\r\n", "",
     ""},
    {"unknown identifier with its row and column", "begin\n  Print(1);\n  Frobnicate(2);\nend.\n",
     "[Error] x.vrs(3:3): Unknown identifier 'Frobnicate'\r\n", "", ""},
    {"type mismatch", "var i: integer;\nbegin\n  i := 'text';\nend.\n",
     "[Error] x.vrs(3:8): Type mismatch: String where Integer is expected\r\n", "", ""},
    {"break outside a loop", "begin\n  Break;\nend.\n", "[Error] x.vrs(2:3): BREAK not allowed outside a loop\r\n", "",
     ""},
    {"missing final end", "begin\n  Print(1);\n", "[Error] x.vrs(3:1): 'END' expected but end of file found\r\n", "",
     ""},
    {"division by zero at its row and column", "var a, z: integer;\nbegin\n  z := 0;\n  Print('before');\n  a := 7 div z;\n  Print('after');\nend.\n",
     "", "Runtime error: (5,10) Division by zero", "before\n"},
    {"division of a local variable by a constant zero",
     "procedure P(n: integer);\nbegin\n  Print(n - 1);\n  Print(n mod 0);\nend;\nbegin\n  P(3);\nend.\n", "",
     "Runtime error: (4,11) Division by zero", "2\n"},
    {"float division by zero", "var d: double;\nbegin\n  d := 0;\n  d := 1 / d;\nend.\n", "",
     "Runtime error: (4,10) Division by zero", ""},
    {"an exception nobody catches", "begin\n  raise Exception.Create('gone wrong');\nend.\n", "",
     "Runtime error: (2,3) gone wrong", ""},
    {"index out of range", "var a: array of integer;\nbegin\n  SetLength(a, 2);\n  a[2] := 1;\nend.\n", "",
     "Runtime error: (4,4) Range check error", ""},
    {"standard routine's error", "begin\n  Print(StrToInt('seven'));\nend.\n", "",
     "Runtime error: (2,9) \"seven\" is an invalid integer", ""},
    {"a call through a nil procedure reference", "type TP = procedure;\nvar p: TP;\nbegin\n  p;\nend.\n", "",
     "Runtime error: (4,3) Null Pointer Exception", ""},
    {"endless recursion", "procedure R; begin R; end;\nbegin\n  R;\nend.\n", "", "Runtime error: (1,20) Stack overflow",
     ""},
};

TEST(ScriptErrors, TextsAndPositions) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::Outcome r = test::CompileAndRun(c.source);
    EXPECT_EQ(r.compileErrors, c.compileErrors);
    // An absent run error becomes "", the table's mark for a script that did not fail at run time.
    EXPECT_EQ(r.runError ? r.runError->Text() : "", c.runError);
    EXPECT_EQ(r.printed, c.printed);
  }
}

// An ordinary C++ exception must not escape the run. It becomes a run error with its what() text,
// placed at the call: row 3, column 9 is Risky inside the second Print.
TEST(ScriptErrors, NativeExceptionEndsTheScriptWithItsMessage) {
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  int calls = 0;
  options.routines.push_back({"function Risky(n: integer): integer;", [&calls](NativeCall& c) {
                                // Counted before the throw, so the failing call is included. The
                                // expected 2 shows that each call was made exactly once.
                                ++calls;
                                if (c.Int(0) > 1) throw std::runtime_error("device unplugged");
                                c.ReturnInt(c.Int(0) * 10);
                              }});
  test::Outcome r = test::CompileAndRun("begin\n  Print(Risky(1));\n  Print(Risky(2));\n  Print('not here');\nend.\n",
                                        options, out);
  EXPECT_EQ(r.printed, "10\n");
  ASSERT_TRUE(r.runError);
  EXPECT_EQ(r.runError->Text(), "Runtime error: (3,9) device unplugged");
  EXPECT_EQ(calls, 2);
}

// The counterpart of the uncaught case: once a handler takes the error, the run ends without one,
// and E.Message is the native text without the "Runtime error" prefix or position.
TEST(ScriptErrors, ScriptCatchesNativeErrorsAsExceptions) {
  test::Printed out;
  CompileOptions options = test::OptionsPrintingTo(out);
  options.routines.push_back({"procedure Refuse;", [](NativeCall&) { throw NativeError{"refused"}; }});
  test::Outcome r = test::CompileAndRun(
      "begin\n  try\n    Refuse;\n  except\n    on E: Exception do Print('caught ' + E.Message);\n  end;\nend.\n",
      options, out);
  EXPECT_FALSE(r.runError);
  EXPECT_EQ(r.printed, "caught refused\n");
}

// A native error naming a class that a unit of the program registered for the run time is an
// exception of that class, which "on E: Exception" also catches; in a program without the unit, or
// for a class only declared, it stays an Exception.
TEST(ScriptErrors, NativeErrorsOfRuntimeClassesKeepTheirClass) {
  // This unit declares both classes but registers only EDenied for the run time, so one program
  // shows both outcomes.
  UnitBuilder withRuntime("Raising");
  ASSERT_TRUE(withRuntime.AddClass("EDenied", "TObject"));
  ASSERT_TRUE(withRuntime.AddClass("EDeclaredOnly", "TObject"));
  ASSERT_TRUE(withRuntime.AddRuntimeClass("EDenied"));
  auto unit = withRuntime.Finish();
  // Declares the same two names so that the same source still compiles, but registers neither for
  // the run time.
  UnitBuilder declaredOnly("Declaring");
  ASSERT_TRUE(declaredOnly.AddClass("EDenied", "TObject"));
  ASSERT_TRUE(declaredOnly.AddClass("EDeclaredOnly", "TObject"));
  auto plain = declaredOnly.Finish();
  UnitBuilder undeclared("Undeclared");
  // A class has to be added before it can be registered. Otherwise the call returns false and
  // leaves its reason as the last entry of Errors().
  EXPECT_FALSE(undeclared.AddRuntimeClass("EMissing"));
  EXPECT_EQ(undeclared.Errors().back().text, "Unable to register type EMissing");
  // Three blocks: the first tells EDenied from everything else, the second raises a class that is
  // only declared, and the third checks that a general Exception handler still sees the class
  // name.
  const std::string source =
      "begin\n  try\n    Refuse('EDenied');\n  except\n    on E: EDenied do Print('denied ' + E.Message);\n"
      "    else Print('other');\n  end;\n  try\n    Refuse('EDeclaredOnly');\n  except\n"
      "    on E: EDeclaredOnly do Print('declared');\n    on E: Exception do Print(E.ClassName);\n  end;\n"
      "  try\n    Refuse('EDenied');\n  except\n    on E: Exception do Print('as Exception: ' + E.ClassName);\n  end;\nend.\n";
  // With EDenied registered, the first handler matches and the last block prints that name.
  // Without it the same error falls to the else branch, printing "other", and reports itself as
  // Exception. The middle block prints Exception both times.
  for (const auto& [used, printed] : {std::pair{unit, std::string("denied no\nException\nas Exception: EDenied\n")},
                                      std::pair{plain, std::string("other\nException\nas Exception: Exception\n")}}) {
    test::Printed out;
    CompileOptions options = test::OptionsPrintingTo(out);
    options.units.push_back(used);
    options.routines.push_back(
        {"procedure Refuse(s: string);", [](NativeCall& c) { throw NativeError{"no", c.String(0)}; }});
    test::Outcome r = test::CompileAndRun(source, options, out);
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_FALSE(r.runError);
    EXPECT_EQ(r.printed, printed);
  }
}

// Compiles a program and calls into it without running its main block, as native code does for a
// handler such as OnTimer. Names are matched without regard to case: OnTimer is found as both
// "ONTIMER" and "ontimer".
TEST(ScriptErrors, ProcedureCalledByNameFromNativeCode) {
  test::Printed out;
  CompileResult c = Compile(
      "function Twice(n: integer): integer; begin Result := n * 2; end;\n"
      "procedure OnTimer(const s: string); begin Print('timer ' + s); end;\n"
      "begin end.\n",
      test::OptionsPrintingTo(out));
  // Fatal, because every call below dereferences the program.
  ASSERT_TRUE(c.program) << c.ErrorText();
  EXPECT_TRUE(HasRoutine(*c.program, "ONTIMER"));
  EXPECT_FALSE(HasRoutine(*c.program, "OnMissing"));
  // CallRoutine returns the error, so a false value means success. A procedure has no result, and
  // the result pointer can be left out.
  EXPECT_FALSE(CallRoutine(*c.program, "ontimer", {MakeStr("tick")}));
  Value result;
  // The function's value comes back through the last argument: Twice(21) leaves 42 in result.
  EXPECT_FALSE(CallRoutine(*c.program, "TWICE", {Value::Int(21)}, &result));
  EXPECT_EQ(result.i, 42);
  EXPECT_EQ(*out.text, "timer tick\n");
  // An unknown name is reported through the returned error, not thrown, and the message checked
  // here carries no position.
  auto missing = CallRoutine(*c.program, "Nothing", {});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message, "Unknown routine: Nothing");
}

}  // namespace
}  // namespace velora::script
