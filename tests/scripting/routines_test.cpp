// The shared API's routines in an instance that is not a playout instance, and those that need no
// role: regular expressions, databases by index, levels.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "application/net_peers.h"
#include "application/serial_ports.h"
#include "application/socat_cable.h"
#include "framework/core_test_support.h"
#include "framework/threads.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "script/velora_script.h"
#include "scripting/shared_api_plugin.h"

namespace velora {
namespace {

std::string& Out() {
  static std::string printed;
  return printed;
}

class TPrintRoutine : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TPrintRoutine>({ClassIDAttribute("PrintRoutine"), ClassDescriptionAttribute("Print")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {}
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction([](script::NativeCall& c) { Out() += c.Text(0) + "\n"; }, "procedure Print(const s);");
  }
  void Finalize() override {}
};

struct TOtherRoleScripts : ::testing::Test {
  TOtherRoleScripts() : instance(TInstanceData::Create(root.path())) {
    instance->GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TPrintRoutine>(), 0);
    scripting::RegisterSharedScriptApi(*instance->GetFactory());
  }
  // `vars` are declarations after the two every script has.
  std::string Run(const std::string& body, const std::string& vars = "") {
    auto script = TVeloraScript::Create(instance, nullptr);
    script->ScriptFilename = "other.vrs";
    script->Source =
        QString::fromStdString("var matches: IStrings;\n  data: IInstanceData;\n" + vars + "begin\n" + body + "end.\n");
    Out().clear();
    try {
      script->Compile();
      script->Execute();
    } catch (const Exception& e) {
      return Out() + "error: " + e.Message().toStdString();
    }
    return Out();
  }
  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

TEST_F(TOtherRoleScripts, RoutinesByCase) {
  struct Case {
    std::string body;
    std::string printed;
  } cases[] = {
      {"  Print(PlaylistCount);\n", "error: Runtime error: (4,9) Interface not supported"},
      {"  Print(CurrentPlaybackControl.GetIndex);\n", "error: Runtime error: (4,9) Interface not supported"},
      {"  Print(Cartwall = nil);\n", "error: Runtime error: (4,9) Interface not supported"},
      {"  Print(preg_match('x(\\d+)', 'abc', matches, True));\n  Print(matches.GetCount);\n", "FALSE\n0\n"},
      {"  Print(preg_match('([a-z]+)-(\\d+)', 'id: ab-42;', matches, True));\n  Print(matches.GetText);\n",
       "TRUE\nab-42\r\nab\r\n42\r\n\n"},
      {"  Print(SelectDatabase(DatabaseCount));\n", "FALSE\n"},
      {"  data := Instance;\n  Print(data.GetRootFolder <> '');\n  Print(Assigned(data as IPlayoutInstance));\n",
       "TRUE\nerror: Runtime error: (6,23) Cannot cast an interface"},
      {"  Print(DBToLinear(-999));\n  Print(LinearToDB(0));\n  Print(Round(DBToScale(ScaleToDB(0.5)) * 100));\n",
       "0\n-999\n50\n"},
      {"  Print(Factory.CreateStrings.Add('a').Add('b').GetCount);\n", "2\n"},
      {"  JSONToPersistentStorage('{');\n", "error: Runtime error: (4,3) Not a valid JSON object"},
      {"  Print(JSONToPersistentStorage('{\"a\": [1, \"x\"]}').AsJSon(False, False));\n", "{\"a\":[1,\"x\"]}\n"},
      {"  Print(CreateXMLDocFromXML('<a><b>1</b><b>2</b></a>').GetDocumentElement.GetChildNodes.GetCount);\n", "2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(c.body), c.printed);
  }
}

// A password the script read stays usable, but no error text of the script shows it.
TEST_F(TOtherRoleScripts, PasswordsReadByTheScriptNeverReachItsErrorText) {
  instance->GetConfig()->WritePassword(QStringLiteral("Main"), QStringLiteral("Mail"), QStringLiteral("Password"),
                                       QStringLiteral("s3cr3t-Pw"));
  EXPECT_EQ(Run("  Print(Length(Config.ReadPassword('Main', 'Mail', 'Password', '')));\n"
                "  raise Exception.Create('login with ' + Config.ReadPassword('Main', 'Mail', 'Password', '') + ' failed');\n"),
            "9\nerror: Runtime error: (5,3) login with *** failed");
}

// Answers "<path> accept=<Accept> station=<X-Station> auth=<Authorization>", "-" for a missing
// header.
constexpr const char kHeaderEcho[] = R"PY(
import http.server as hs, ssl, sys
d, tls = sys.argv[1], False
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        h = lambda n: self.headers.get(n) or "-"
        text = ("%s accept=%s station=%s auth=%s" % (self.path, h("Accept"), h("X-Station"), h("Authorization"))).encode()
        self.send_response(200); self.send_header("Content-Length", str(len(text))); self.end_headers()
        self.wfile.write(text)
)PY";

// Custom headers (name=value lines) reach the server, "Accept" among them; a user "___BEARER___" sends its password as
// a bearer token, which no log line ever shows, nor the user information of a failed call.
TEST_F(TOtherRoleScripts, HttpGetExSendsHeadersAndBearerTokens) {
  QTemporaryDir folder;
  test::TPythonPeer peer;
  ASSERT_TRUE(peer.Start(folder.path(), test::ServeHttpScript(kHeaderEcho), {folder.path()}));
  const std::string host = "127.0.0.1:" + std::to_string(peer.Port());
  const std::string token = QByteArray("tok.en-42").toBase64().toStdString();
  EXPECT_EQ(Run("  matches := Factory.CreateStrings;\n  matches.Add('X-Station=One');\n"
                "  matches.Add('Accept=application/json');\n"
                "  Print(HTTPGetEx('http://" + host + "/ex?a=1', matches));\n"
                "  Print(HTTPGetEx('http://" + host + "/plain', nil));\n"
                "  Print(HTTPGetEx('http://___BEARER___:" + token + "@" + host + "/auth', nil));\n"
                "  HTTPGetAsync('http://___BEARER___:" + token + "@127.0.0.1:1/refused');\n"
                "  HTTPGetAsync('http://studio:pw-77@127.0.0.1:1/refused-too');\n"),
            "/ex?a=1 accept=application/json station=One auth=-\n/plain accept=*/* station=- auth=-\n"
            "/auth accept=*/* station=- auth=Bearer tok.en-42\n");
  ASSERT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(30)));
  QStringList lines;
  test::PumpUntil([&] {
    lines = test::LogEntryTexts(*instance->GetLogger());
    return lines.filter(QStringLiteral("HTTP call to ")).size() >= 2;
  });
  const QStringList failures = lines.filter(QStringLiteral("HTTP call to "));
  ASSERT_EQ(failures.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(failures.filter(QStringLiteral("HTTP call to http://127.0.0.1:1/refused failed: ")).size() == 1)
      << failures.join('\n').toStdString();
  EXPECT_TRUE(failures.filter(QStringLiteral("HTTP call to http://127.0.0.1:1/refused-too failed: ")).size() == 1)
      << failures.join('\n').toStdString();
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(QStringLiteral("tok.en-42")) || line.contains(QString::fromStdString(token)) ||
                 line.contains(QStringLiteral("pw-77")))
        << line.toStdString();
  }
}

// The instance's serial ports from a script: the offered names, a port's line settings and bytes
// sent to it (a pseudo-terminal pair made by socat stands for the cable).
TEST(SerialPortScripts, TheOfferedPortsTakeTheirSettingsAndSendBytes) {
  QTemporaryDir root;
  test::TSocatCable cable(root.path());
  ASSERT_TRUE(cable.Ready()) << "socat is not installed or made no pseudo terminals";
  {
    // The instance reads its ports when it is made: the settings are stored first. COM2 is the near
    // end of the cable; every other name stands for a missing device.
    Ref<TInstanceData> settings = TInstanceData::Create(root.path());
    for (int n = 1; n <= 50; ++n)
      settings->GetConfig()->WriteString(ccSerial, QStringLiteral("COM%1").arg(n), QStringLiteral("Device"),
                                         root.path() + QStringLiteral("/absent") + QString::number(n));
    settings->GetConfig()->WriteString(ccSerial, QStringLiteral("COM2"), QStringLiteral("Device"), cable.NearEnd());
    settings->GetConfig()->Flush();
  }
  Ref<TInstanceData> instance = TInstanceData::Create(root.path());
  instance->Initialize();
  instance->GetFactory()->RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TPrintRoutine>(), 0);
  scripting::RegisterSharedScriptApi(*instance->GetFactory());
  auto run = [&](const std::string& body) {
    auto script = TVeloraScript::Create(instance, nullptr);
    script->ScriptFilename = "serial.vrs";
    script->Source = QString::fromStdString("var port: IComPort;\nbegin\n" + body + "end.\n");
    Out().clear();
    try {
      script->Compile();
      script->Execute();
    } catch (const Exception& e) {
      return Out() + "error: " + e.Message().toStdString();
    }
    return Out();
  };
  cable.Far();  // open before anything is written
  EXPECT_EQ(run("  Print(Instance.GetSerialPortManager.GetPortList.GetCommaText);\n"
                "  port := Instance.GetSerialPortManager.GetPort('COM2');\n  Print(port.GetPort);\n"
                "  port.SetParameters(9600, 7, 'E', 2);\n  port.Open;\n  port.SendStr('AT'#13);\n"
                "  Instance.GetSerialPortManager.GetPort('COM9');\n"),
            "COM2\n2\nerror: Runtime error: (9,33) Invalid serial port: COM9");
  EXPECT_TRUE(test::PumpUntil([&] { return cable.Received() == "AT\r"; }, std::chrono::seconds(20)))
      << cable.Received().toStdString();
  // The line took the script's settings: 9600 baud, 2 stop bits.
  const int fd = ::open(cable.NearEnd().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios line{};
  ASSERT_EQ(::tcgetattr(fd, &line), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
  EXPECT_TRUE(line.c_cflag & CSTOPB);
  // A pseudo terminal keeps no data bits or parity of its own: the port's settings tell them.
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(instance->GetSerialPortManager()->GetPort(QStringLiteral("COM2")));
  ASSERT_TRUE(port);
  EXPECT_EQ(port->GetSettings().DataBits, 7);
  EXPECT_EQ(port->GetSettings().Parity, TSerialParity::Even);
  instance->Finalize();
}

// The class library's objects where headers take them: a font written to the configuration and
// read back (by section list too, and from a section's values), an XML document saved to a stream
// and loaded from it.
TEST_F(TOtherRoleScripts, FontsAndStreamsReachTheConfigurationAndXML) {
  const std::string vars = "  font, back: TFont;\n  values: IConfigValues;\n  stream: TStringStream;\n"
                           "  doc, copy: ISXMLDocument;\n";
  EXPECT_EQ(Run("  font := TFont.Create;\n  font.SetName('Arial');\n  font.SetSize(14);\n"
                "  font.SetStyle([fsBold, fsUnderline]);\n  font.SetColor($0000FF);\n"
                "  Config.WriteFont('Velora', 'Display', 'Clock', font);\n"
                "  back := TFont.Create;\n  Config.ReadFont('Velora', 'Display', 'Clock', back);\n"
                "  Print(back.Name + ' ' + IntToStr(back.Size) + ' ' + IntToStr(back.Color));\n"
                "  Print(fsUnderline in back.Style);\n  Print(fsItalic in back.Style);\n"
                "  back := TFont.Create;\n  back.SetName('Keep');\n"
                "  Config.ReadFontEx('Velora', ['Missing', 'Display'], 'Clock', back);\n  Print(back.Name);\n"
                "  back := TFont.Create;\n  back.SetName('Keep');\n"
                "  Config.ReadFont('Velora', 'Display', 'Other', back);\n  Print(back.Name);\n"
                "  values := Config.ReadSectionValues('Velora', 'Display');\n"
                "  back := TFont.Create;\n  values.ReadFont('Clock', back);\n  Print(back.Size);\n"
                "  font.SetSize(9);\n  values.WriteFont('Small', font);\n  Print(values.ReadString('SmallFontSize', ''));\n"
                "  doc := CreateXMLDocFromXML('<show name=\"Morning\"><hour>6</hour></show>');\n"
                "  stream := TStringStream.Create('');\n  doc.SaveToStream(stream, False);\n"
                "  Print(Pos('<hour>6</hour>', stream.DataString) > 0);\n"
                "  stream.Position := 0;\n  copy := CreateXMLDoc;\n  copy.LoadFromStream(stream);\n"
                "  Print(copy.GetXML(False) = doc.GetXML(False));\n"
                "  copy.LoadFromStream(nil);\n",
                vars),
            "Arial 14 255\nTRUE\nFALSE\nArial\nKeep\n14\n9\nTRUE\nTRUE\nerror: Runtime error: (42,8) Null Pointer "
            "Exception");
}

}  // namespace
}  // namespace velora
