// Free Pascal as the tests' peer: a script program compiled by "fpc -Mdelphi" with a prelude in
// which Print is WriteLn, run, and its output returned.
#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace velora::script::test {

struct FreePascalRun {
  std::string failure;  // why it did not compile or run; "" when it did
  std::string output;
};

// `name` names the program (a prefix keeps it from standing in for a unit of the same name);
// `includes` is the folder of its include files.
inline FreePascalRun RunWithFreePascal(const std::string& program, const std::string& name, const QString& includes) {
  static const std::string prelude =
      "{$mode delphi}{$H+}\n"
      "program corpus;\n"
      "uses SysUtils, DateUtils, Variants, Classes;\n"
      "procedure Print(const s: string); overload; begin WriteLn(s); end;\n"
      "procedure Print(i: Int64); overload; begin WriteLn(i); end;\n"
      "procedure Print(b: Boolean); overload; begin WriteLn(b); end;\n"
      // TColor lives in Free Pascal's GUI unit; the alias is all the corpus needs of it.
      "type TColor = LongInt;\n";
  FreePascalRun r;
  QString fpc = QStandardPaths::findExecutable("fpc");
  if (fpc.isEmpty()) {
    r.failure = "fpc (Debian package fp-compiler) is missing";
    return r;
  }
  QTemporaryDir work;
  QString base = QString::fromStdString("corpus_" + name);
  QString source = work.filePath(base + ".pas");
  {
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly)) {
      r.failure = "cannot write " + source.toStdString();
      return r;
    }
    f.write(QByteArray::fromStdString(prelude + program));
  }
  QProcess compiler;
  compiler.setWorkingDirectory(work.path());
  compiler.start(fpc, {"-Mdelphi", "-v0", "-Fi" + includes, "-FE" + work.path(), source});
  if (!compiler.waitForFinished(120000) || compiler.exitCode() != 0) {
    r.failure = "fpc failed: " + compiler.readAll().toStdString();
    return r;
  }
  QProcess run;
  run.start(work.filePath(base), {});
  if (!run.waitForFinished(60000)) {
    r.failure = "the program did not end";
    return r;
  }
  r.output = run.readAllStandardOutput().toStdString();
  return r;
}

}  // namespace velora::script::test
