// The corpus of tests/script/programs: every program prints what its ".out" file holds, and Free
// Pascal, compiling the same program with a prelude in which Print is WriteLn, prints the same
// bytes. Deliberate differences from Free Pascal (docs/scripting.md) are kept out of the corpus:
// StrToInt takes no "x"/"0x" hexadecimal prefix here, and Print of an enumeration prints the
// member's name as WriteLn does, but the prelude cannot pass an enumeration to one Print.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/require_all.h"
#include "common/test_paths.h"
#include "script/script_file.h"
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

TEST(ScriptPrograms, EachPrintsWhatItsOutputFileHolds) {
  QDir dir(velora::test::paths::kScriptPrograms);
  QStringList names = CorpusPrograms();
  ASSERT_GE(names.size(), 8);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    std::string path = dir.filePath(name).toStdString();
    auto text = ReadScriptFile(path);
    ASSERT_TRUE(text);
    test::Printed out;
    CompileOptions options = test::OptionsPrintingTo(out, path);
    options.include = FileIncludeLoader(dir.path().toStdString());
    test::Outcome r = test::CompileAndRun(*text, options, out);
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_FALSE(r.runError) << (r.runError ? r.runError->Text() : "");
    QString expected = dir.filePath(name.chopped(4) + ".out");
    EXPECT_EQ(r.printed, ReadAll(expected));
  }
}

TEST(ScriptPrograms, FreePascalPrintsTheSameBytes) {
  QString fpc = QStandardPaths::findExecutable("fpc");
  if (fpc.isEmpty()) {
    if (velora::test::RequireAll()) FAIL() << "fpc (Debian package fp-compiler) is missing";
    GTEST_SKIP() << "fpc is not installed";
  }
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const std::string prelude =
      "{$mode delphi}{$H+}\n"
      "program corpus;\n"
      "uses SysUtils, Variants, Classes;\n"
      "procedure Print(const s: string); overload; begin WriteLn(s); end;\n"
      "procedure Print(i: Int64); overload; begin WriteLn(i); end;\n"
      "procedure Print(b: Boolean); overload; begin WriteLn(b); end;\n"
      // TColor lives in Free Pascal's GUI unit; the alias is all the corpus needs of it.
      "type TColor = LongInt;\n";
  QDir dir(velora::test::paths::kScriptPrograms);
  for (const QString& name : CorpusPrograms()) {
    SCOPED_TRACE(name.toStdString());
    QString base = name.chopped(4);
    // A prefix keeps a program's file from standing in for a unit of the same name ("types").
    QString program = "corpus_" + base;
    QString source = work.filePath(program + ".pas");
    {
      QFile f(source);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray::fromStdString(prelude + ReadAll(dir.filePath(name))));
    }
    QProcess compiler;
    compiler.setWorkingDirectory(work.path());
    compiler.start(fpc, {"-Mdelphi", "-v0", "-Fi" + dir.path(), "-FE" + work.path(), source});
    ASSERT_TRUE(compiler.waitForFinished(120000));
    ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAll().toStdString();
    QProcess run;
    run.start(work.filePath(program), {});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), ReadAll(dir.filePath(base + ".out")));
  }
}

}  // namespace
}  // namespace velora::script
