// The core plug-in's global routines in a real instance: files, text, numbers, time, the instance's
// run-time data, its databases, its system log, and the HTTP and mail peers on loopback.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <thread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "application/net_peers.h"
#include "application/remote_controller.h"
#include "framework/class_attributes.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "framework/threads.h"
#include "framework/time_values.h"
#include "script/velora_script.h"

namespace velora {
namespace {

std::string& Printed() {
  static std::string printed;
  return printed;
}

// Declares the test routine Print, one line per call.
class TPrintPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TPrintPlugin>({ClassIDAttribute("PrintPlugin"), ClassDescriptionAttribute("Print")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction([](script::NativeCall& c) { Printed() += c.Text(0) + "\n"; }, "procedure Print(const s);");
  }
  void Finalize() override {}
};

struct TCoreRoutines : ::testing::Test {
  TCoreRoutines() : instance(TInstanceData::Create(root.path())) {
    instance->GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TPrintPlugin>(), 0);
  }
  // What the script prints, then its error when it fails.
  std::string Run(const std::string& body) {
    auto script = TVeloraScript::Create(instance, nullptr);
    script->ScriptFilename = "core.vrs";
    script->Source = QString::fromStdString("const Dir = '" + files.path().toStdString() +
                                            "/';\nvar t: TDateTime;\n  i, low, high: integer;\nbegin\n" + body + "end.\n");
    Printed().clear();
    try {
      script->Compile();
      script->Execute();
    } catch (const Exception& e) {
      return Printed() + "error: " + e.Message().toStdString();
    }
    return Printed();
  }
  // Runs the compiled script while another thread waits for `ready` and then stops it; the error it
  // ended with.
  static std::string RunUntilStopped(TVeloraScript& script, const std::function<bool()>& ready) {
    std::atomic<bool> stop{false};
    script.RunOptions.stop = &stop;
    std::thread stopper([&] { stop = ready(); });
    std::string error = "ran to the end";
    try {
      script.Execute();
    } catch (const Exception& e) {
      error = e.Message().toStdString();
    }
    stopper.join();
    script.RunOptions.stop = nullptr;
    return error;
  }
  QTemporaryDir root;
  QTemporaryDir files;
  Ref<TInstanceData> instance;
};

TEST_F(TCoreRoutines, TextNumbersAndTime) {
  struct Case {
    std::string expression;
    std::string printed;
  } cases[] = {
      {"IntToHex(255, 4)", "00FF"},
      {"IntToHex(-1, 2)", "FFFFFFFFFFFFFFFF"},
      {"StringReplace('a-b-c', '-', '+')", "a+b+c"},
      {"StringReplace('aaa', 'a', 'aa')", "aaaaaa"},
      {"StringReplace('Abc', 'a', 'x')", "Abc"},
      {"URLEncode('ä b')", "%C3%A4%20b"},
      {"ISOWeek(46387)", "53"},  // 2026-12-31
      {"ISOWeek(46388)", "53"},  // 2027-01-01
      {"ISOWeek(46188.5)", "25"},
      {"ExtractFileName('C:\\Scripts\\hourly.vrs')", "hourly.vrs"},
      {"ExtractFileName('/srv/audio/jingle.mp3')", "jingle.mp3"},
      {"Frac(2.75)", "0.75"},
      {"Exp(0)", "1"},
      {"Ln(Exp(2))", "2"},
      {"SecondsToTimeValue(1.5) + TimeValueToSeconds(2)", "3.5"},
      {"FormatTimeValue('nn:ss', False, 65.25)", FormatTimeValue("nn:ss", false, 65.25).toStdString()},
      {"Random(1)", "0"},
      {"GetTickCount64 > 0", "TRUE"},
      {"FakeNow > 40000", "TRUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Run("  Print(" + c.expression + ");\n"), c.printed + "\n");
  }
  EXPECT_EQ(Run("  low := 10;\n  high := -1;\n  for i := 1 to 500 do begin\n    t := Random(10);\n"
                "    if t < low then low := Round(t);\n    if t > high then high := Round(t);\n  end;\n"
                "  Print(IntToStr(low) + '..' + IntToStr(high));\n"),
            "0..9\n");
}

TEST_F(TCoreRoutines, Files) {
  {
    QFile f(files.filePath("a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
  }
  EXPECT_EQ(Run("  Print(FileExists(Dir + 'a.txt'));\n  Print(FileExists(Dir));\n"
                "  Print(CopyFile(Dir + 'a.txt', Dir + 'b.txt', False));\n"
                "  Print(CopyFile(Dir + 'a.txt', Dir + 'b.txt', False));\n"
                "  Print(CopyFile(Dir + 'a.txt', Dir + 'b.txt', True));\n  Print(FileSize(Dir + 'b.txt'));\n"
                "  Print(MoveFile(Dir + 'b.txt', Dir + 'c.txt'));\n  Print(FileExists(Dir + 'b.txt'));\n"
                "  Print(FileAge(Dir + 'c.txt', t));\n  Print(Abs(t - FakeNow) < 1);\n"
                "  Print(FileAge(Dir + 'missing.txt', t));\n"
                "  Print(DeleteFile(Dir + 'c.txt'));\n  Print(DeleteFile(Dir + 'c.txt'));\n"
                "  Print(FileSize(Dir + 'c.txt'));\n"),
            "TRUE\nFALSE\nTRUE\nFALSE\nTRUE\n5\nTRUE\nFALSE\nTRUE\nTRUE\nFALSE\nTRUE\nFALSE\nerror: Runtime error: (18,9) "
            "Cannot open file \"" + files.filePath("c.txt").toStdString() + "\"");
}

TEST_F(TCoreRoutines, InstanceServices) {
  EXPECT_EQ(Run("  SetRuntimeData('NextShow', 'Morning');\n  Print(GetRuntimeData('NextShow'));\n"
                "  Print(GetRuntimeData('Unset') = '');\n  Print(DatabaseCount);\n  Print(SelectDatabase(0));\n"
                "  Print(SelectDatabase(-1));\n  SystemLog('from the script');\n"),
            "Morning\nTRUE\n0\nFALSE\nFALSE\n");
  EXPECT_EQ(instance->GetRuntimeData("NextShow"), "Morning");
  const QString marker = QStringLiteral("-- marker --");
  instance->GetLogger()->SystemLog(lcDebug, marker, true);
  QStringList lines;
  test::PumpUntil([&] {
    lines = test::LogEntryTexts(*instance->GetLogger());
    return lines.contains(marker);
  });
  EXPECT_TRUE(lines.contains("from the script")) << lines.join('|').toStdString();
  // Commands reach the remote controller's observers; a message is one command, ";" and all.
  test::TMessageRecorder recorder;
  TMessageHandle handle = instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  instance->GetRemoteController()->AddObserver(handle);
  EXPECT_EQ(Run("  ExecuteCommand('PLAYER 1-1 START; ON AIR');\n  ShowMessage('Done; OFF AIR');\n"), "");
  const QStringList sent = {"EXECUTE:PLAYER 1-1 START", "EXECUTE:ON AIR", "EXECUTE:SHOWMESSAGE Done; OFF AIR"};
  test::PumpUntil([&] { return recorder.Names().size() >= sent.size(); });
  EXPECT_EQ(recorder.Names(), sent);
  instance->GetRemoteController()->RemoveObserver(handle);
  instance->GetMessageDispatcher()->DeleteQueue(handle);
  // The application's title changes on the application's thread.
  const QString name = QCoreApplication::applicationName();
  EXPECT_EQ(Run("  SetApplicationTitle('Morning Show');\n"), "");
  test::PumpUntil([] { return QCoreApplication::applicationName() == QStringLiteral("Morning Show"); });
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Morning Show"));
  QCoreApplication::setApplicationName(name);
  // Without the scripting module another script cannot run.
  EXPECT_EQ(Run("  RunScript('other.vrs');\n"), "error: Runtime error: (5,3) Module not found");
}

TEST_F(TCoreRoutines, ShellExecuteStartsTheProgramWithItsArguments) {
  const QString program = files.filePath("args.sh");
  {
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$0.out\"\n");
  }
  ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_EQ(Run("  ShellExecuteHidden(Dir + 'args.sh', 'one \"two words\" $(date);x');\n"), "");
  QByteArray out;
  test::PumpUntil([&] {
    QFile f(program + ".out");
    out = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    return out.endsWith("\n") && out.count('\n') >= 3;
  });
  EXPECT_EQ(out.toStdString(), "[one]\n[two words]\n[$(date);x]\n");

  // A program that is not there is an error of the system log, and the script's too, in either form.
  const std::string missing = files.filePath("missing.sh").toStdString();
  for (const char* routine : {"ShellExecute", "ShellExecuteHidden"}) {
    SCOPED_TRACE(routine);
    EXPECT_EQ(Run(std::string("  ") + routine + "(Dir + 'missing.sh', 'x');\n"),
              "error: Runtime error: (5,3) Cannot start \"" + missing + "\"");
  }
  const QString marker = QStringLiteral("-- marker --");
  instance->GetLogger()->SystemLog(lcDebug, marker, true);
  int errors = 0;
  test::PumpUntil([&] {
    auto entries = instance->GetLogger()->GetEntries();
    TReadScope read(*entries);
    errors = 0;
    bool marked = false;
    for (int i = 0; i < entries->GetCount(); ++i) {
      auto entry = entries->GetItem(i);
      marked = marked || entry->GetMessage() == marker;
      errors += entry->GetMessage() == QString::fromStdString("Cannot start \"" + missing + "\"") &&
                entry->GetCategory() == lcError;
    }
    return marked;
  });
  EXPECT_EQ(errors, 2);
}

TEST_F(TCoreRoutines, SleepEndsWithTheScriptsStopOrDeadline) {
  auto script = TVeloraScript::Create(instance, nullptr);
  script->Source = "begin\n  Sleep(3600000);\nend.\n";
  script->Compile();
  EXPECT_EQ(RunUntilStopped(*script, [] {
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              return true;
            }),
            "Runtime error: (2,3) Script stopped");
  script->RunOptions.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  try {
    script->Execute();
    ADD_FAILURE() << "slept to the end";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().toStdString(), "Runtime error: (2,3) Script time limit exceeded");
  }
}

// Answers every GET and POST with "<method> <path> <content type or -> <body>".
const char* kEchoServer = R"PY(
import http.server as hs, ssl, sys
d, tls = sys.argv[1], False
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def answer(self, body):
        text = (self.command + " " + self.path + " " + (self.headers.get("Content-Type") or "-") + " ").encode() + body
        self.send_response(200); self.send_header("Content-Length", str(len(text))); self.end_headers()
        self.wfile.write(text)
    def do_GET(self): self.answer(b"")
    def do_POST(self): self.answer(self.rfile.read(int(self.headers.get("Content-Length") or 0)))
)PY";

TEST_F(TCoreRoutines, HttpCalls) {
  test::TPythonPeer peer;
  ASSERT_TRUE(peer.Start(files.path(), test::ServeHttpScript(kEchoServer), {files.path()}));
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.Port());
  std::string printed = Run("  Print(HTTPGet('" + url + "/now?station=1'));\n  Print(HTTPPost('" + url +
                            "/form', 'artist=Nina'#13#10'title=Two words'));\n  Print(HTTPPostRaw('" + url +
                            "/raw', 'application/json', '{\"k\": 1}'));\n");
  QStringList lines = QString::fromStdString(printed).split('\n');
  ASSERT_GE(lines.size(), 3) << printed;
  EXPECT_EQ(lines[0], "GET /now?station=1 - ");
  EXPECT_TRUE(lines[1].startsWith("POST /form application/x-www-form-urlencoded artist=Nina&title=Two")) << printed;
  EXPECT_EQ(lines[2], "POST /raw application/json {\"k\": 1}");
  // A failing call raises, and the script ends with its text unless it catches it.
  EXPECT_EQ(Run("  try\n    HTTPGet('http://127.0.0.1:1/');\n  except\n    Print('caught');\n  end;\n"), "caught\n");
}

// Notes each request in <d>/arrived as "<method> <path> <content type or -> <body>" when it comes in
// and in <d>/answered once its answer went out. Paths under "/gated" are held until the file <d>/gate
// exists; paths under "/missing" are answered 404.
const char* kGatedServer = R"PY(
import http.server as hs, os, sys, threading, time
d, tls = sys.argv[1], False
lock = threading.Lock()
def note(name, line):
    with lock, open(d + "/" + name, "a") as f: f.write(line + "\n")
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def answer(self, body):
        line = self.command + " " + self.path + " " + (self.headers.get("Content-Type") or "-") + " " + body.decode()
        note("arrived", line)
        while self.path.startswith("/gated") and not os.path.exists(d + "/gate"): time.sleep(0.01)
        text = b"answer to " + self.path.encode()
        try:
            self.send_response(404 if self.path.startswith("/missing") else 200)
            self.send_header("Content-Length", str(len(text))); self.end_headers()
            self.wfile.write(text); self.wfile.flush()
        except OSError:
            note("answered", "gone " + line); return
        note("answered", line)
    def do_GET(self): self.answer(b"")
    def do_POST(self): self.answer(self.rfile.read(int(self.headers.get("Content-Length") or 0)))
)PY";

struct TAsyncHttpCalls : TCoreRoutines {
  void SetUp() override {
    ASSERT_TRUE(peer.Start(files.path(), test::ServeHttpScript(kGatedServer), {files.path()}));
    url = "http://127.0.0.1:" + std::to_string(peer.Port());
  }
  void TearDown() override {
    OpenGate();
    // What a role does before it ends: every request thread has finished and let go of what it held.
    EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
  }
  QStringList Noted(const char* name) {
    QFile f(files.filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
  }
  bool WaitForNoted(const char* name, qsizetype count) {
    return test::PumpUntil([&] { return Noted(name).size() >= count; });
  }
  void OpenGate() {
    QFile gate(files.filePath("gate"));
    EXPECT_TRUE(gate.open(QIODevice::WriteOnly));
  }
  // Waits until the system log has taken every line written before this call.
  void SettleLog() {
    const QString marker = QStringLiteral("-- marker --");
    instance->GetLogger()->SystemLog(lcDebug, marker, true);
    EXPECT_TRUE(test::PumpUntil([&] { return test::LogEntryTexts(*instance->GetLogger()).contains(marker); }));
  }
  QStringList FailureLines() {
    QStringList lines;
    for (const QString& line : test::LogEntryTexts(*instance->GetLogger())) {
      if (line.startsWith("HTTP call to ")) lines << line;
    }
    lines.sort();
    return lines;
  }
  test::TPythonPeer peer;
  std::string url;
};

// The three routines return at once: the script runs to its end while the server still holds all
// three requests, each on a thread of its own, and the requests carry what the script gave them.
TEST_F(TAsyncHttpCalls, SendTheirRequestsAndReturnAtOnce) {
  EXPECT_EQ(Run("  HTTPGetAsync('" + url + "/gated/now?station=1');\n  HTTPPostAsync('" + url +
                "/gated/form', 'artist=Nina'#13#10'title=Two words');\n  HTTPPostRawAsync('" + url +
                "/gated/raw', 'application/json', '{\"k\": 1}');\n  Print('returned');\n"),
            "returned\n");
  ASSERT_TRUE(WaitForNoted("arrived", 3)) << Noted("arrived").join('|').toStdString();
  EXPECT_TRUE(Noted("answered").isEmpty());
  const QStringList arrived = Noted("arrived");
  ASSERT_EQ(arrived.size(), 3) << arrived.join('|').toStdString();
  EXPECT_EQ(arrived[0].toStdString(), "GET /gated/now?station=1 - ");
  EXPECT_EQ(arrived[1].toStdString(),
            "POST /gated/form application/x-www-form-urlencoded artist=Nina&title=Two%20words");
  EXPECT_EQ(arrived[2].toStdString(), "POST /gated/raw application/json {\"k\": 1}");
  OpenGate();
  ASSERT_TRUE(WaitForNoted("answered", 3));
  EXPECT_EQ(Noted("answered"), arrived);
  EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
  SettleLog();
  EXPECT_EQ(FailureLines(), QStringList());
}

// A failure does not reach the script (it has ended by then) but the system log, once per call, with
// the address of that call; calls failing at the same time each log their own.
TEST_F(TAsyncHttpCalls, FailuresAreLoggedWithTheirAddress) {
  // Saved at once, as the studio's own setting would be: the instance is not always gone by the time
  // the test's folder is removed.
  Ref<IConfiguration> config = instance->GetConfig();
  config->WriteInteger(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("HTTPTimeout"), 1000);
  config->Flush();
  struct Case {
    std::string call;
    QString address;
    QString failure;  // a pattern
  } cases[] = {
      {"HTTPGetAsync('http://127.0.0.1:1/refused')", "http://127.0.0.1:1/refused", "connect"},
      {"HTTPGetAsync('" + url + "/missing/a')", QString::fromStdString(url + "/missing/a"), "HTTP error 404"},
      {"HTTPPostAsync('" + url + "/missing/b', 'x=1')", QString::fromStdString(url + "/missing/b"), "HTTP error 404"},
      {"HTTPPostRawAsync('" + url + "/gated/silent', 'text/plain', 'x')",
       QString::fromStdString(url + "/gated/silent"),
       // The configured time-out ends it (by the reading pause or the whole answer's limit), not the default.
       "last 1 seconds|within 3000 ms"},
  };
  std::string body;
  for (const auto& c : cases) body += "  " + c.call + ";\n";
  EXPECT_EQ(Run(body + "  Print('returned');\n"), "returned\n");
  ASSERT_TRUE(test::PumpUntil([&] { return FailureLines().size() >= std::ssize(cases); }))
      << FailureLines().join('\n').toStdString();
  const QStringList lines = FailureLines();
  EXPECT_EQ(lines.size(), qsizetype(std::size(cases))) << lines.join('\n').toStdString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const QString head = "HTTP call to " + c.address + " failed: ";
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(head); });
    ASSERT_NE(line, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(line->contains(QRegularExpression(c.failure))) << line->toStdString();
  }
}

// A script that ends, or is stopped, while its request is on the way leaves the request to finish on
// its own: the script object is gone by the time the answer comes, and nothing waits for it.
TEST_F(TAsyncHttpCalls, RequestsOutliveTheScriptThatStartedThem) {
  EXPECT_EQ(Run("  HTTPGetAsync('" + url + "/gated/ended');\n"), "");
  {
    auto script = TVeloraScript::Create(instance, nullptr);
    script->Source = QString::fromStdString("begin\n  HTTPPostAsync('" + url + "/gated/stopped', 'x=1');\n"
                                            "  Sleep(3600000);\nend.\n");
    script->Compile();
    // Stopped once both requests are on the way (the events are the test thread's to pump).
    EXPECT_EQ(RunUntilStopped(*script, [&] {
                for (int i = 0; i < 3000 && Noted("arrived").size() < 2; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return true;
              }),
              "Runtime error: (3,3) Script stopped");
  }
  EXPECT_EQ(Noted("arrived"),
            QStringList({"GET /gated/ended - ", "POST /gated/stopped application/x-www-form-urlencoded x=1"}));
  EXPECT_TRUE(Noted("answered").isEmpty());
  OpenGate();
  ASSERT_TRUE(WaitForNoted("answered", 2));
  EXPECT_EQ(Noted("answered"), Noted("arrived"));
  EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
  SettleLog();
  EXPECT_EQ(FailureLines(), QStringList());
}

TEST_F(TCoreRoutines, SendMailUsesTheConfiguredServer) {
  test::TPythonPeer server;
  ASSERT_TRUE(test::MakeTestCertificate(files.path()));
  ASSERT_TRUE(server.Start(files.path(), QString::fromUtf8(test::kSmtpServerScript), {files.path(), "starttls"}));
  const QString v = QStringLiteral("Velora"), section = QStringLiteral("SMTP");
  Ref<IConfiguration> config = instance->GetConfig();
  config->WriteString(v, section, "Host", "127.0.0.1");
  config->WriteInteger(v, section, "Port", server.Port());
  config->WriteString(v, section, "Encryption", "STARTTLS");
  config->WriteString(v, section, "SenderAddress", "playout@studio.test");
  config->WriteString(v, section, "TrustedCertificate", files.filePath("cert.pem"));
  EXPECT_EQ(Run("  SendMail('desk@studio.test', 'Hourly report', 'All played');\n"), "");
  QFile mail(files.filePath("mail/1.eml"));
  ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(mail.readAll());
  EXPECT_TRUE(text.startsWith("RCPT desk@studio.test AUTH no TLS yes\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("Subject: Hourly report")) << text.toStdString();
}

}  // namespace
}  // namespace velora
