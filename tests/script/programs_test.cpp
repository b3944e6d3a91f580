// The corpus of tests/script/programs: every program prints what its ".out" file holds, and Free
// Pascal, compiling the same program with a prelude in which Print is WriteLn, prints the same
// bytes. The programs of "native" use what only native code gives (interfaces of native objects,
// the shared types unit's exception classes, fonts, streams read into strings, "of object"
// references to plain routines): they run here with a small native object and are not for Free
// Pascal. The deliberate differences from Free Pascal (docs/scripting.md) are kept out of the
// corpus: StrToInt takes no "x"/"0x" hexadecimal prefix here; Extended is a double, so Format's %e
// and %g without a precision show 15 digits, not 17; integer expressions compute in 64 bits; index
// errors are always checked; float division by zero is an error; TStringList.Text ends lines with
// CR LF; stream buffers are strings. Print of an enumeration prints the member's name as WriteLn
// does, but the prelude cannot pass an enumeration to one Print.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "common/test_paths.h"
#include "script/import_velora_types.h"
#include "script/script_file.h"
#include "free_pascal.h"
#include "script_support.h"

namespace velora::script {
namespace {

QStringList CorpusPrograms() {
  QDir dir(velora::test::paths::kScriptPrograms);
  QStringList names = dir.entryList({"*.vrs"}, QDir::Files, QDir::Name);
  return names;
}

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// The native object of the "native" programs: ICounter (Add, GetCount, Fetch) and its descendant
// INamed (GetName, an OnChange event and Change, which calls the script routine assigned to it).
class CorpusCounter : public ScriptObject {
 public:
  bool Supports(const std::string& guid) const override { return guid == kCounterGuid || guid == kNamedGuid; }
  bool Call(const std::string&, const std::string& method, NativeCall& c) override {
    if (method == "Add") {
      count_ += c.Int(0);
    } else if (method == "GetCount") {
      c.ReturnInt(count_);
    } else if (method == "Fetch") {
      c.Arg(0) = MakeStr("fetched");
    } else if (method == "GetName") {
      c.ReturnString("counter");
    } else if (method == "SetOnChange") {
      onChange_ = c.Proc(0);
    } else if (method == "Change") {
      Value result;
      if (!onChange_.IsEmpty())
        if (auto error = onChange_.Call({MakeStr(c.String(0))}, &result)) throw NativeError{error->message};
      c.ReturnInt(result.i);
    } else {
      return false;
    }
    return true;
  }
  static constexpr const char* kCounterGuid = "{0A0B0C0D-0000-4000-8000-000000000001}";
  static constexpr const char* kNamedGuid = "{0A0B0C0D-0000-4000-8000-000000000002}";

 private:
  int64_t count_ = 0;
  ScriptProc onChange_;
};

void AddNativeUnits(CompileOptions& options) {
  static std::shared_ptr<const Unit> unit = [] {
    UnitBuilder b("CorpusApi");
    b.AddType("TChangeEvent", "function(const iText: string): integer");
    b.AddInterface("ICounter", "IUnknown", CorpusCounter::kCounterGuid,
                   {"Procedure Add( iValue : integer)", "Function GetCount : integer",
                    "Procedure Fetch( out oText : string)"});
    b.AddInterface("INamed", "ICounter", CorpusCounter::kNamedGuid,
                   {"Function GetName : string", "Procedure SetOnChange( iHandler : TChangeEvent)",
                    "Function Change( iText : string) : integer"});
    b.AddInterface("IOther", "IUnknown", "{0A0B0C0D-0000-4000-8000-000000000003}", {"Procedure Nothing"});
    return b.Finish();
  }();
  options.units.push_back(TPSImport_VeloraTypes::Get());
  options.units.push_back(unit);
  auto counter = std::make_shared<CorpusCounter>();
  options.routines.push_back({"function TheCounter: INamed;", [counter](NativeCall& c) { c.ReturnObject(counter); }});
}

// Runs every program of `folder` and compares what it prints with its ".out" file.
void RunCorpus(const QString& folder, bool native) {
  QDir dir(folder);
  QStringList names = dir.entryList({"*.vrs"}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), native ? 2 : 8);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    std::string path = dir.filePath(name).toStdString();
    auto text = ReadScriptFile(path);
    ASSERT_TRUE(text);
    test::Printed out;
    CompileOptions options = test::OptionsPrintingTo(out, path);
    options.include = FileIncludeLoader(dir.path().toStdString());
    if (native) AddNativeUnits(options);
    test::Outcome r = test::CompileAndRun(*text, options, out);
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_FALSE(r.runError) << (r.runError ? r.runError->Text() : "");
    QString expected = dir.filePath(name.chopped(4) + ".out");
    EXPECT_EQ(r.printed, ReadAll(expected));
  }
}

TEST(ScriptPrograms, EachPrintsWhatItsOutputFileHolds) {
  RunCorpus(velora::test::paths::kScriptPrograms, false);
  RunCorpus(QString(velora::test::paths::kScriptPrograms) + "/native", true);
}

TEST(ScriptPrograms, FreePascalPrintsTheSameBytes) {
  QDir dir(velora::test::paths::kScriptPrograms);
  for (const QString& name : CorpusPrograms()) {
    SCOPED_TRACE(name.toStdString());
    QString base = name.chopped(4);
    test::FreePascalRun run = test::RunWithFreePascal(ReadAll(dir.filePath(name)), base.toStdString(), dir.path());
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.output, ReadAll(dir.filePath(base + ".out")));
  }
}

}  // namespace
}  // namespace velora::script
