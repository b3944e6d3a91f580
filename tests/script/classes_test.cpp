// The class library's objects as native code meets them: TGUID values passed and returned,
// streams and fonts handed to native routines, files read and written through streams.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "script/classes.h"
#include "script_support.h"

namespace velora::script {
namespace {

// Options with routines that take and give the class library's objects.
CompileOptions NativeClassOptions(const test::Printed& out) {
  // Starts from the options that bring in Print, so a script can print whatever the routines added
  // below hand back to it.
  CompileOptions options = test::OptionsPrintingTo(out);
  options.routines.push_back({"function GuidOf(const g: TGUID): string;", [](NativeCall& c) { c.ReturnString(c.Guid(0)); }});
  options.routines.push_back(
      {"function NativeGuid: TGUID;", [](NativeCall& c) { c.ReturnGuid("{a1b2c3d4-0000-4000-8000-0000000000ff}"); }});
  // Takes the base class TStream, so the downcast to ScriptStream decides what arrives. The write
  // goes through the object the script holds, not a copy, which is why DataString shows the bytes
  // afterwards.
  options.routines.push_back({"procedure Fill(s: TStream);", [](NativeCall& c) {
                                auto stream = std::dynamic_pointer_cast<ScriptStream>(c.Object(0));
                                stream->Write("native bytes");
                              }});
  // Flattens the font into one line. The style set arrives as a number with one bit per element:
  // [fsBold, fsUnderline] prints as 5, which is 1 + 4, and an empty set as 0.
  options.routines.push_back({"function Describe(f: TFont): string;", [](NativeCall& c) {
                                auto font = std::dynamic_pointer_cast<ScriptFont>(c.Object(0));
                                c.ReturnString(font->name + " " + std::to_string(font->size) + " style " +
                                               std::to_string(font->style) + " colour " + std::to_string(font->color));
                              }});
  return options;
}

// Builds a fresh buffer and fresh options for each run, so the output of one script cannot show up
// in the next one's result.
test::Outcome RunNative(const std::string& source) {
  test::Printed out;
  return test::CompileAndRun(source, NativeClassOptions(out), out);
}

// A string constant given to a TGUID parameter and a native result stored in a TGUID variable both
// have to convert. The lower-case input must come back in upper case.
TEST(ScriptClasses, GuidsPassToNativeCodeAndBack) {
  test::Outcome r = RunNative(
      "const IID_IThing = '{0a0b0c0d-0000-4000-8000-000000000001}';\n"
      "var g: TGUID;\nbegin\n  Print(GuidOf(IID_IThing));\n  g := NativeGuid;\n  Print(GUIDToString(g));\n"
      "  Print(g.D4[7]);\n  Print(GuidOf(g));\n  g := 'not a guid';\nend.\n");
  EXPECT_EQ(r.compileErrors, "");
  // The 255 is g.D4[7], the last byte of the GUID that NativeGuid returned, hexadecimal FF.
  EXPECT_EQ(r.printed,
            "{0A0B0C0D-0000-4000-8000-000000000001}\n{A1B2C3D4-0000-4000-8000-0000000000FF}\n255\n"
            "{A1B2C3D4-0000-4000-8000-0000000000FF}\n");
  // Fatal, because the next line dereferences the error.
  ASSERT_TRUE(r.runError);
  // The bad literal compiles and fails only when the assignment runs. Row 9, column 8 is where the
  // literal starts, and the four lines printed before it stay in the output.
  EXPECT_EQ(r.runError->Text(), "Runtime error: (9,8) \"not a guid\" is not a valid GUID value");
}

// Native code and script share one stream position. Fill leaves it after 12 bytes, so the script
// rewinds before reading. Read(buffer, 6) gives "native", Read(buffer, 100) gives only the 6 bytes
// left, and Write('abcdef', 3) then appends "abc" at the end.
TEST(ScriptClasses, StreamsAndFontsReachNativeCode) {
  test::Outcome r = RunNative(
      "var s: TStringStream;\n  f, g: TFont;\n  buffer: string;\n  n: Integer;\nbegin\n"
      "  s := TStringStream.Create('');\n  Fill(s);\n  Print(s.DataString);\n"
      "  s.Position := 0;\n  n := s.Read(buffer, 6);\n  Print(IntToStr(n) + ' ' + buffer);\n"
      "  n := s.Read(buffer, 100);\n  Print(IntToStr(n) + ' ' + buffer);\n"
      "  Print(s.Write('abcdef', 3));\n  Print(s.DataString);\n"
      "  f := TFont.Create;\n  Print(Describe(f));\n"
      "  f.Name := 'DejaVu Sans';\n  f.Size := 12;\n  f.Color := clRed;\n  f.Style := [fsBold, fsUnderline];\n"
      "  Print(fsUnderline in f.Style);\n  Print(fsItalic in f.Style);\n"
      "  g := TFont.Create;\n  g.Assign(f);\n  Print(Describe(g));\n  Print(g.Name + ' ' + IntToStr(g.Size));\nend.\n");
  EXPECT_EQ(r.compileErrors, "");
  // The text after << is evaluated only when the check fails, so the empty error of a good run is
  // not dereferenced.
  EXPECT_FALSE(r.runError) << r.runError->Text();
  // The first font line shows the values of a new TFont. The later ones come from g, which has
  // them through Assign alone.
  EXPECT_EQ(r.printed,
            "native bytes\n6 native\n6  bytes\n3\nnative bytesabc\nTahoma 8 style 0 colour 0\nTRUE\nFALSE\n"
            "DejaVu Sans 12 style 5 colour 255\nDejaVu Sans 12\n");
}

TEST(ScriptClasses, FilesThroughStreams) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Ends in a slash because the scripts append bare file names to Folder.
  const std::string folder = dir.path().toStdString() + "/";
  {
    // The inner block closes the file before any script opens it, so all 17 bytes (10 + 1 + 6) are
    // on disk for the Print(m.Size) check.
    QFile f(dir.filePath("in.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("first line\nsecond");
  }
  // Each body is pasted after a six-line header, so its first line is row 7 in an error position.
  // The failed CopyFrom, on the third body line, is therefore reported at (9,5).
  struct Case {
    const char* name;
    std::string body;
    const char* printed;
    // Null when the script must run to its end. %FOLDER% stands for the temporary folder, whose
    // path is known only at run time.
    const char* error;
  } cases[] = {
      {"a memory stream loads and saves files",
       "  m := TMemoryStream.Create;\n  m.LoadFromFile(Folder + 'in.txt');\n  Print(m.Size);\n  Print(m.Position);\n"
       "  m.Seek(0, soFromEnd);\n  m.Write('!', 1);\n  m.SaveToFile(Folder + 'out.txt');\n"
       "  s := TStringStream.Create('');\n  s.LoadFromFile(Folder + 'out.txt');\n  Print(s.DataString);\n",
       "17\n0\nfirst line\nsecond!\n", nullptr},
      {"a file stream creates, writes and reads",
       "  f := TFileStream.Create(Folder + 'new.bin', fmCreate);\n  f.Write('0123456789', 10);\n  f.Free;\n"
       "  f := TFileStream.Create(Folder + 'new.bin', fmOpenRead or fmShareDenyNone);\n  Print(f.Size);\n"
       "  f.Seek(-4, soFromEnd);\n  f.Read(text, 10);\n  Print(text);\n"
       "  s := TStringStream.Create('');\n  f.Position := 0;\n  Print(s.CopyFrom(f, 3));\n  Print(s.DataString);\n",
       "10\n6789\n3\n012\n", nullptr},
      {"a missing file", "  f := TFileStream.Create(Folder + 'missing.bin', fmOpenRead);\n  Print('opened');\n", "",
       "Runtime error: (7,8) Unable to open file \"%FOLDER%missing.bin\""},
      {"copying more than the source holds",
       "  s := TStringStream.Create('abc');\n  m := TMemoryStream.Create;\n  m.CopyFrom(s, 5);\n", "",
       "Runtime error: (9,5) Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Outcome r = RunNative("const Folder = '" + folder +
                                "';\nvar m: TMemoryStream;\n  s: TStringStream;\n  f: TFileStream;\n  text: string;\nbegin\n" +
                                c.body + "end.\n");
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.printed, c.printed);
    if (c.error) {
      ASSERT_TRUE(r.runError);
      std::string expected = c.error;
      size_t at = expected.find("%FOLDER%");
      // 8 is the length of "%FOLDER%". The guard is needed because the stream read error has no
      // placeholder, and replace() at npos would throw.
      if (at != std::string::npos) expected.replace(at, 8, folder);
      EXPECT_EQ(r.runError->Text(), expected);
    } else {
      EXPECT_FALSE(r.runError) << r.runError->Text();
    }
  }
}

}  // namespace
}  // namespace velora::script
