// The class library's string list as scripts use it: methods, properties, the default index.
// (Not in the Free Pascal corpus: its Text ends lines with LF and it sorts without case.)
#include <gtest/gtest.h>

#include "script_support.h"

namespace velora::script {
namespace {

TEST(ScriptStringList, MethodsPropertiesAndDefaultIndex) {
  test::Outcome r = test::CompileAndRun(
      "var\n  sl: TStringList;\n  i: Integer;\nbegin\n  sl := TStringList.Create;\n  try\n"
      "    sl.Add('beta');\n    sl.Add('alpha');\n    Print(sl.Count);\n    Print(sl[0] + ' ' + sl.Strings[1]);\n"
      "    sl[0] := 'gamma';\n    sl.Sorted := True;\n    Print(sl.CommaText);\n    i := sl.Add('delta');\n"
      "    Print(i);\n    Print(sl.IndexOf('gamma'));\n    sl.Text := 'one' + #13#10 + 'two' + #10 + 'three';\n"
      "    sl.Sorted := False;\n    sl.Insert(0, 'zero');\n    sl.Delete(1);\n    Print(sl.CommaText);\n"
      "    sl.CommaText := 'a,\"b c\",d';\n    Print(sl.Count);\n    Print(sl[1]);\n    Print(Length(sl.Text));\n"
      "  finally\n    sl.Free;\n  end;\n  Print(sl[7]);\nend.\n");
  EXPECT_EQ(r.compileErrors, "");
  EXPECT_EQ(r.printed, "2\nbeta alpha\nalpha,gamma\n1\n2\nzero,three,two\n3\nb c\n11\n");
  ASSERT_TRUE(r.runError);
  EXPECT_EQ(r.runError->Text(), "Runtime error: (29,11) List index out of bounds (7)");
}

TEST(ScriptStringList, ReadOnlyPropertyAndUnknownMember) {
  test::Outcome r = test::CompileAndRun("var sl: TStrings;\nbegin\n  sl := TStringList.Create;\n  sl.Count := 3;\n  sl.Shuffle;\nend.\n");
  EXPECT_EQ(r.compileErrors,
            "[Error] x.vrs(4:6): Variable required\r\n[Error] x.vrs(5:6): Unknown identifier 'Shuffle'\r\n");
}

}  // namespace
}  // namespace velora::script
