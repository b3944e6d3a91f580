// The core plug-in's global routines: each forwards to a service of the instance or to a shared
// routine of the framework and application layers.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "application/database_list.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/net_clients.h"
#include "application/remote_controller.h"
#include "application/ssl_email.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "script/import_velora_types.h"
#include "script/standard.h"
#include "script/velora_script.h"

namespace velora {

namespace {

// Script strings are std::string in UTF-8, which fromStdString decodes; ReturnQ encodes the result
// the same way, so text outside ASCII survives the way in and out.
QString Q(const script::NativeCall& c, int i) { return QString::fromStdString(c.String(i)); }
void ReturnQ(script::NativeCall& c, const QString& s) { c.ReturnString(s.toStdString()); }

// Looked up at each call of a routine, not once at compile time. A dynamic_cast of a null pointer
// gives null too, so an empty instance and one without the interface both end in the NativeError.
// The reference is borrowed: the instance must stay held while it is used.
IInstanceServices& Services(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (!services) throw script::NativeError{"The instance offers no services"};
  return *services;
}

Ref<IConfiguration> Config(const Ref<IInstanceData>& instance) { return Services(instance).GetConfig(); }

// The run-time random generator, seeded once per thread from the system's entropy, so each run of
// the program gives another sequence.
std::mt19937& RandomGenerator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// Splits posted data into lines and drops the empty ones at the end, while empty lines in between
// stay: "a=1\r\n\r\nb=2\r\n" gives "a=1", "" and "b=2". Text that is empty or holds only line
// breaks gives an empty list.
QStringList Lines(const std::string& text) {
  // The pair comes first in the pattern because alternatives are tried from the left; with "\r"
  // ahead of it, one CR LF would count as two breaks.
  QStringList lines = QString::fromStdString(text).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// A failed start is written to the instance's log and also raised, so the script gets the same
// text as a run-time error.
void Shell(const Ref<IInstanceData>& instance, const QString& program, const QString& parameters, bool hidden) {
  bool started = hidden ? ShellOpenHidden(program, parameters) : ShellOpenVisible(program, parameters);
  if (started) return;
  const QString text = FillS(QStringLiteral("Cannot start \"%s\""), {program});
  LogToInstance(instance, lcError, text);
  throw script::NativeError{text.toStdString()};
}

}  // namespace

void TCoreScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  iScript->AddPSPlugin(script::TPSImport_VeloraTypes::Get());
}

// Registers pairs of header and code for one compilation. The codes run later, from the compiled
// script, so they capture by value; only the two helpers capture by reference, as they are not
// used after this method returns. Argument numbers in a code follow the order of the parameters in
// its header, from 0, and must change with it.
void TCoreScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  Ref<IInstanceData> instance = fInstance;
  Ref<IInterface> self = std::dynamic_pointer_cast<IScriptPlugin>(shared_from_this());
  auto fn = [&](const char* header, script::NativeFn code) { iScript->AddFunction(std::move(code), QString::fromLatin1(header)); };
  auto method = [&](const char* header, script::NativeFn code) {
    iScript->AddMethod(self, std::move(code), QString::fromLatin1(header));
  };

  // ---- the playout engine and the instance ----
  fn("procedure SystemLog(iMessage: string);", [instance](script::NativeCall& c) {
    // Running may give null, and the message is then logged as it came; otherwise it passes
    // through the script's Redacted before it reaches the log.
    TVeloraScript* script = TVeloraScript::Running();
    LogToInstance(instance, lcInfo, script ? script->Redacted(Q(c, 0)) : Q(c, 0));
  });
  fn("procedure RunScript(iFilename: string);", [instance](script::NativeCall& c) {
    GetModule<IScriptingModule>(instance, true)->RunScript(Q(c, 0), QString(), nullptr);
  });
  fn("procedure ExecuteCommand(iCommand: string);",
     [instance](script::NativeCall& c) { Services(instance).GetRemoteController()->ExecuteCommand(Q(c, 0)); });
  fn("procedure ShellExecute(iProgram, iParameters: string);",
     [instance](script::NativeCall& c) { Shell(instance, Q(c, 0), Q(c, 1), false); });
  fn("procedure ShellExecuteHidden(iProgram, iParameters: string);",
     [instance](script::NativeCall& c) { Shell(instance, Q(c, 0), Q(c, 1), true); });
  fn("function Random(iRange: integer): integer;", [](script::NativeCall& c) {
    int64_t range = c.Int(0);
    // The distribution includes both bounds, hence range - 1: a range of 6 gives 0 to 5. Ranges of
    // 1 or less return 0 without touching the generator, because a lower bound above the upper one
    // is undefined behaviour.
    c.ReturnInt(range <= 1 ? 0 : std::uniform_int_distribution<int64_t>(0, range - 1)(RandomGenerator()));
  });
  // The application's name is its title: message boxes carry it and the main window shows it as
  // its caption (the task bar's text). It changes on the application's thread, whose windows
  // follow the change; the script goes on at once.
  fn("procedure SetApplicationTitle(iValue: string);", [](script::NativeCall& c) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // The title is copied into the queued lambda because the call's arguments need not exist any
    // more when the event loop runs it. The application as context object decides the thread it
    // runs on.
    QMetaObject::invokeMethod(
        application, [title = Q(c, 0)] { QCoreApplication::setApplicationName(title); }, Qt::QueuedConnection);
  });
  method("function DatabaseCount: integer;",
         [instance](script::NativeCall& c) { c.ReturnInt(Services(instance).GetDatabases()->GetCount()); });
  // Indexes start at 0: with three databases 0 to 2 are valid. Any other index returns False and
  // keeps the earlier selection. The code holds a bare this, so the plug-in has to outlive the
  // scripts that can call it.
  method("function SelectDatabase(iIndex: integer): boolean;", [this, instance](script::NativeCall& c) {
    int64_t index = c.Int(0);
    // Checked in 64 bits before the cast, so that a large index cannot wrap into a valid one:
    // 4294967296 would become 0 as an int32_t.
    bool valid = index >= 0 && index < Services(instance).GetDatabases()->GetCount();
    if (valid) fSelectedDatabase = static_cast<int32_t>(index);
    c.ReturnBool(valid);
  });
  fn("function FakeNow: TDateTime;", [instance](script::NativeCall& c) { c.ReturnFloat(Services(instance).FakeNow()); });
  // Waits through the engine rather than with a plain thread sleep, so that a stop or the deadline
  // of the run ends the wait early.
  fn("procedure Sleep(milliseconds: Cardinal);", [](script::NativeCall& c) { c.Sleep(static_cast<uint32_t>(c.Int(0))); });
  fn("function GetRuntimeData(iKey: string): string;",
     [instance](script::NativeCall& c) { ReturnQ(c, Services(instance).GetRuntimeData(Q(c, 0))); });
  fn("procedure SetRuntimeData(iKey: string; iValue: string);",
     [instance](script::NativeCall& c) { Services(instance).SetRuntimeData(Q(c, 0), Q(c, 1)); });
  // One command whatever the text holds: a ";" in a message must not start commands of its own.
  fn("procedure ShowMessage(const iMessage: string);", [instance](script::NativeCall& c) {
    Services(instance).GetRemoteController()->SendCommand(QStringLiteral("SHOWMESSAGE ") + Q(c, 0));
  });

  // ---- files, text, numbers and time ----
  fn("function IntToHex(Value: int64; Digits: integer): string;", script::StandardRoutineCode("IntToHex"));
  fn("function FileAge(const FileName: string; out FileDateTime: TDateTime): Boolean;", [](script::NativeCall& c) {
    QFileInfo info(Q(c, 0));  // the properties of a link are those of its target
    // Leaves the out variable untouched when nothing has that name. Folders count as existing
    // here, unlike in FileExists below.
    if (!info.exists()) return c.ReturnBool(false);
    c.Arg(1).d = SystemTimeToLocalDateTime(
        SystemTimePoint(std::chrono::milliseconds(info.lastModified().toMSecsSinceEpoch())));
    c.ReturnBool(true);
  });
  // QFile::rename does not overwrite: when the new name is already taken it returns false and both
  // files stay.
  fn("function MoveFile(const OldName, NewName: string): boolean;",
     [](script::NativeCall& c) { c.ReturnBool(QFile::rename(Q(c, 0), Q(c, 1))); });
  fn("function CopyFile(const iSource, iDestination: string; iOverwrite: boolean): boolean;", [](script::NativeCall& c) {
    // CopyFileChecked reports a failure by throwing; the script gets False instead and goes on.
    try {
      CopyFileChecked(Q(c, 0), Q(c, 1), c.Bool(2));
      c.ReturnBool(true);
    } catch (const std::exception&) {
      c.ReturnBool(false);
    }
  });
  fn("function Frac(Val: Extended): Extended;", script::StandardRoutineCode("Frac"));
  fn("function StringReplace(iText, iSearch, iReplace: string): string;", [](script::NativeCall& c) {
    // An empty search text is found at every position, so without this return the loop below would
    // never end.
    if (c.String(1).empty()) return c.ReturnString(c.String(0));
    std::string text = c.String(0);
    const std::string& search = c.String(1);
    const std::string& replace = c.String(2);
    // Replaces every match, case-sensitively. The search goes on behind the inserted text, so a
    // replacement that contains the search text is not replaced again: "-" to "--" in "a-b" gives
    // "a--b" and resumes at position 3.
    for (size_t at = text.find(search); at != std::string::npos; at = text.find(search, at + replace.size()))
      text.replace(at, search.size(), replace);
    c.ReturnString(std::move(text));
  });
  fn("function FileSize(iFilename: string): int64;", [](script::NativeCall& c) {
    QFile file(Q(c, 0));
    // A file that cannot be opened for reading raises an error, so a size of 0 does mean an empty
    // file.
    if (!file.open(QIODevice::ReadOnly))
      throw script::NativeError{FillS(QStringLiteral("Cannot open file \"%s\""), {Q(c, 0)}).toStdString()};
    c.ReturnInt(file.size());
  });
  fn("function URLEncode(iString: string): string;", [](script::NativeCall& c) { ReturnQ(c, URLEncode(Q(c, 0))); });
  fn("function ISOWeek(DateTime: TDateTime): integer;", [](script::NativeCall& c) { c.ReturnInt(ISOWeek(c.Float(0))); });
  fn("function FileExists(const FileName: string): Boolean;",
     [](script::NativeCall& c) { c.ReturnBool(QFileInfo(Q(c, 0)).isFile()); });
  // A time value is itself a number of seconds, so this conversion and the next pass the number
  // through; they differ only in the types the script sees.
  fn("function SecondsToTimeValue(iSeconds: double): TTimeValue;", [](script::NativeCall& c) { c.ReturnFloat(c.Float(0)); });
  fn("function TimeValueToSeconds(iValue: TTimeValue): double;", [](script::NativeCall& c) { c.ReturnFloat(c.Float(0)); });
  fn("function Exp(const X: Extended): Extended;", [](script::NativeCall& c) { c.ReturnFloat(std::exp(c.Float(0))); });
  fn("function Ln(const X: Extended): Extended;", [](script::NativeCall& c) { c.ReturnFloat(std::log(c.Float(0))); });
  fn("function FormatTimeValue(iFormat: string; iTruncate: boolean; iValue: TTimeValue): string;",
     [](script::NativeCall& c) { ReturnQ(c, FormatTimeValue(Q(c, 0), c.Bool(1), c.Float(2))); });
  fn("function ExtractFileName(const FileName: string): string;", [](script::NativeCall& c) {
    const std::string& name = c.String(0);
    // Either kind of slash ends the folder part, whichever comes last: "C:\media/clip.mp4" gives
    // "clip.mp4". A name that ends in a slash gives an empty text.
    size_t slash = name.find_last_of("/\\");
    c.ReturnString(slash == std::string::npos ? name : name.substr(slash + 1));
  });
  fn("function DeleteFile(const FileName: string): Boolean;",
     [](script::NativeCall& c) { c.ReturnBool(QFileInfo(Q(c, 0)).isFile() && QFile::remove(Q(c, 0))); });
  fn("function GetTickCount64: int64;", [](script::NativeCall& c) { c.ReturnInt(GetTickCount64Fallback()); });

  // ---- the network and mail ----
  fn("procedure SendMail(iTo, iSubject, iBody: string);",
     [instance](script::NativeCall& c) { SendSMTPMail(*Config(instance), Q(c, 0), Q(c, 1), Q(c, 2)); });
  fn("function HTTPGet(iURL: string): string;",
     [instance](script::NativeCall& c) { ReturnQ(c, TIdHTTPEx::GetSync(Config(instance).get(), Q(c, 0), {})); });
  fn("procedure HTTPGetAsync(iURL: string);",
     [instance](script::NativeCall& c) { TIdHTTPEx::GetAsync(Config(instance).get(), Q(c, 0), 0); });
  fn("function HTTPPost(iURL: string; iData: string): string;", [instance](script::NativeCall& c) {
    // The data is handed over as a list of lines, so its line breaks act as separators and are not
    // kept. HTTPPostRaw passes its data on unsplit.
    ReturnQ(c, TIdHTTPEx::PostSync(Config(instance).get(), Q(c, 0), Lines(c.String(1))));
  });
  fn("procedure HTTPPostAsync(iURL: string; iData: string);", [instance](script::NativeCall& c) {
    TIdHTTPEx::PostAsync(Config(instance).get(), Q(c, 0), Lines(c.String(1)), 0);
  });
  fn("function HTTPPostRaw(iURL: string; iContentType: string; iData: string): string;", [instance](script::NativeCall& c) {
    // The client takes the data before the content type, the reverse of the script's header, hence
    // argument 2 ahead of argument 1.
    ReturnQ(c, TIdHTTPEx::PostRawSync(Config(instance).get(), Q(c, 0), QByteArray::fromStdString(c.String(2)), Q(c, 1)));
  });
  fn("procedure HTTPPostRawAsync(iURL: string; iContentType: string; iData: AnsiString)", [instance](script::NativeCall& c) {
    TIdHTTPEx::PostRawAsync(Config(instance).get(), Q(c, 0), QByteArray::fromStdString(c.String(2)), Q(c, 1), 0);
  });
}

}  // namespace velora
