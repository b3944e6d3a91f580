// The update check against a real HTTPS server on loopback whose certificate is made at test time:
// the request, the replies as a table of cases (kinds, dates, change logs, errors), the dialog's
// tabs driven by mouse clicks, Download only for https addresses, and the exchange running off the
// GUI thread while the program's windows keep working.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "../gui/gui_test_support.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/net_peers.h"
#include "framework/version.h"
#include "model/core_module.h"
#include "playout_ui/program/update_check.h"

namespace velora {
namespace {

using test::TModalResponder;
using test::TPythonPeer;

// The update service: the reply of "/updatecheck.php" is the file "reply" (status "status", after
// "delay" seconds when those files exist), "/log/<name>" answers "Changes of <name>", anything
// else 404. Every request path goes to "hits".
const char* kUpdateServer = R"PY(
import http.server as hs, ssl, sys, time, os
d, tls = sys.argv[1], len(sys.argv) > 2
def read(name, default):
    p = os.path.join(d, name)
    return open(p, "rb").read() if os.path.exists(p) else default
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with open(d + "/hits", "a") as f: f.write(self.path + "\n")
        if self.path.startswith("/updatecheck.php"):
            time.sleep(float(read("delay", b"0")))
            self.send(int(read("status", b"200")), read("reply", b""))
        elif self.path.startswith("/log/"):
            self.send(200, ("Changes of " + self.path[5:]).encode())
        else:
            self.send(404, b"missing")
)PY";

// The list is static because its address is handed to TInstanceData::Create; a local one would be
// gone when this returns. The core module alone is enough here, so no audio or GUI module is
// loaded.
const TModuleClassList& CoreClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  return classes;
}

// What one tab of the dialog shows.
struct TTabView {
  // Texts exactly as the widgets show them, so the tests compare what a user would read.
  QString Caption, Available, Changelog;
  bool Download = false;
};

// One certificate and one Python server serve the whole suite, while each test gets its own root
// folder and instance. Test and server talk through files in dir_: Serve writes what the server is
// to answer, Hits reads which paths were asked for.
class UpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    // The certificate must exist before the server starts, as the server is pointed at the same
    // folder.
    ASSERT_TRUE(test::MakeTestCertificate(dir_->path()));
    server_ = new TPythonPeer();
    // The folder becomes argv[1]. The extra "tls" makes argv three entries long, which is what the
    // script's test for more than two looks at.
    ASSERT_TRUE(server_->Start(dir_->path(), test::ServeHttpScript(kUpdateServer), {dir_->path(), QStringLiteral("tls")}));
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it still reads from and writes to.
    delete server_;
    delete dir_;
  }
  void SetUp() override {
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    instance = TInstanceData::Create(root_.path(), kAllInstanceConfigParts, {}, {}, &CoreClasses());
    instance->Initialize();
    // Host and certificate turn the check to the loopback server; without them it would go to the
    // default service and refuse this certificate.
    Config().WriteString(ccMain, QStringLiteral("UpdateCheck"), QStringLiteral("Host"), Host());
    Config().WriteString(ccMain, QStringLiteral("UpdateCheck"), QStringLiteral("TrustedCertificate"), CertFile());
    // The server's folder is shared by the suite, so this replaces the reply and request log that
    // the previous test left.
    Serve(QStringLiteral("{}"));
  }
  void TearDown() override { instance->Finalize(); }

  // The port is known once the server has started, so this can't be used before SetUpTestSuite has
  // run.
  static QString Host() { return QStringLiteral("127.0.0.1:%1").arg(server_->Port()); }
  static QString CertFile() { return dir_->path() + QStringLiteral("/cert.pem"); }
  // With an empty name this gives the prefix ending in "/log/", to which the replies below append
  // a single letter.
  static QString Log(const QString& name) { return QStringLiteral("https://%1/log/%2").arg(Host(), name); }
  IConfiguration& Config() { return *dynamic_cast<IInstanceServices&>(*instance).GetConfig(); }

  // The next replies of the service; the request log starts empty.
  static void Serve(const QString& body, int status = 200, double delay = 0) {
    // An ASSERT in here leaves just this lambda, so after a failed write Serve still goes on to
    // the next file.
    const auto write = [](const char* name, const QByteArray& data) {
      QFile file(dir_->path() + QLatin1Char('/') + QLatin1String(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(data);
    };
    write("reply", body.toUtf8());
    // Status and delay are rewritten on each call, so a 500 or a long wait from one case cannot
    // leak into the next. The server reads the files anew for each request and needs no restart.
    write("status", QByteArray::number(status));
    write("delay", QByteArray::number(delay));
    // The server opens the log for appending and so creates it again with the next request.
    QFile::remove(dir_->path() + QStringLiteral("/hits"));
  }
  static QStringList Hits() {
    QFile file(dir_->path() + QStringLiteral("/hits"));
    // No file means that no request has come since the last Serve, which is an empty list and not
    // a failure.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  static QString ExpectedRequest() {
    const TProgramVersion v = GetProgramVersion();
    // Built from the running program's version, so the tests need no change when the version moves
    // on.
    return QStringLiteral("/updatecheck.php?product=ZENTARO&version=%1.%2.%3.%4")
        .arg(v.Major)
        .arg(v.Minor)
        .arg(v.Release)
        .arg(v.Build);
  }
  // Runs the exchange in the calling thread and without a dialog. The settings are read again on
  // each call, so a test can change the host or certificate between two fetches.
  TUpdateCheckReply Fetch() { return FetchUpdateInfo(UpdateRequestOf(&Config())); }

  // Every tab of the dialog, each selected by a click on it.
  static std::vector<TTabView> Tabs(TUpdateCheckForm& form) {
    std::vector<TTabView> tabs;
    for (int i = 0; i < form.tcKind->count(); ++i) {
      QTest::mouseClick(form.tcKind, Qt::LeftButton, Qt::NoModifier, form.tcKind->tabRect(i).center());
      // Makes sure that the click landed; otherwise the previous tab's texts would be recorded a
      // second time.
      EXPECT_EQ(form.tcKind->currentIndex(), i);
      // The dialog has one set of widgets for its four tabs, so their contents must be copied
      // before the next click changes them.
      tabs.push_back({form.tcKind->tabText(i), form.lblAvailable->text(), form.memChangelog->toPlainText(),
                      form.btnDownload->isEnabled()});
    }
    return tabs;
  }
  // The warnings the instance logged so far.
  QStringList Warnings() {
    QStringList lines;
    // Takes what has reached the log by now. Entries may still be on their way, so a test that
    // expects some polls this while events run.
    Ref<ILogEntryList> entries = dynamic_cast<IInstanceServices&>(*instance).GetLogger()->GetEntries();
    for (int i = 0; i < entries->GetCount(); ++i)
      if (entries->GetItem(i)->GetCategory() == lcWarning) lines << entries->GetItem(i)->GetMessage();
    return lines;
  }

  static QTemporaryDir* dir_;
  static TPythonPeer* server_;
  QTemporaryDir root_;
  // Declared after root_, so the reference is released before the temporary folder is deleted.
  Ref<TInstanceData> instance;
};

QTemporaryDir* UpdateCheck::dir_ = nullptr;
TPythonPeer* UpdateCheck::server_ = nullptr;

TEST_F(UpdateCheck, AddressesDatesAndDownloadTargets) {
  const TProgramVersion v{6, 2, 14, 307};
  // The four numbers differ, so a mix-up in their order would show in the address.
  EXPECT_EQ(UpdateCheckURL(QStringLiteral("host.example:8443"), v),
            QStringLiteral("https://host.example:8443/updatecheck.php?product=ZENTARO&version=6.2.14.307"));
  // These are the member names under which a reply carries the kinds.
  EXPECT_EQ(UpdateKindMember(ukCurrent), QStringLiteral("current"));
  EXPECT_EQ(UpdateKindMember(ukUpgrade), QStringLiteral("upgrade"));

  // The format is strict: 2024 is a leap year, so 29 February passes and the 30th does not. A
  // blank for the T, hour 24, a one-digit month, a leading blank or a trailing Z make the date
  // invalid too.
  const struct {
    const char* text;
    bool valid;
  } dates[] = {{"2024-02-29T10:00:00", true},  {"2024-02-30T10:00:00", false}, {"2024-02-29 10:00:00", false},
               {"2024-02-29T24:00:00", false}, {"2024-2-29T10:00:00", false},  {" 2024-02-29T10:00:00", false},
               {"2024-02-29T10:00:00Z", false}, {"", false}};
  for (const auto& c : dates) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUpdateDate(QString::fromLatin1(c.text)).isValid(), c.valid);
  }
  // The text carries no zone and is taken as local time, which is what this QDateTime constructor
  // gives.
  EXPECT_EQ(ParseUpdateDate(QStringLiteral("2024-02-29T10:00:00")),
            QDateTime(QDate(2024, 2, 29), QTime(10, 0, 0)));

  const struct {
    const char* url;
    bool opens;
  } urls[] = {{"https://example.org/setup.exe", true}, {"HTTPS://example.org/a", true},
              {"http://example.org/setup.exe", false}, {"ftp://example.org/setup.exe", false},
              {"file:///usr/bin/xterm", false},        {"/usr/bin/xterm", false},
              {"javascript:alert(1)", false},          {"https:///nohost", false},
              {"", false}};
  for (const auto& c : urls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsDownloadURL(QString::fromLatin1(c.url)), c.opens);
  }
}

// The service's replies as cases: what each kind holds afterwards, the error text, and the requests
// that were made.
TEST_F(UpdateCheck, RepliesOfTheService) {
  struct TKindExpect {
    bool available;
    const char* version;
    const char* changelog;
    // Whether a valid date is held; a date that can't be parsed leaves the kind available but
    // undated.
    bool dated;
  };
  const TKindExpect none{false, "", "", false};
  // In the bodies "%1c" thus becomes the loopback address ending in "/log/c", which the server
  // answers with "Changes of c".
  const QString log = Log(QString());
  // In the case with every kind, "/nothing-here" is answered with 404: that kind keeps its version
  // and gets a substitute text, and the change logs after it are still fetched. A kind whose value
  // is not an object counts as absent, as does "UPDATE", because names are matched by case.
  const struct {
    const char* name;
    QString body;
    int status;
    // "*" stands for any text that is not empty, for an error whose wording the test does not fix.
    QString error;
    // In the order current, snapshot, update, upgrade, the same as the indexes of the reply's
    // Info.
    std::array<TKindExpect, 4> kinds;
    // Paths asked for after the update request itself, in the order they are made.
    QStringList extraHits;
  } cases[] = {
      {"empty object", QStringLiteral("{}"), 200, {}, {none, none, none, none}, {}},
      {"current without change log",
       QStringLiteral(R"({"current": {"version": "6.2.15.1"}})"),
       200,
       {},
       {TKindExpect{true, "6.2.15.1", "", false}, none, none, none},
       {}},
      {"every kind, one change log missing",
       QStringLiteral(R"({"current": {"version": "1", "changelog": "%1c", "date": "2024-02-29T10:00:00"},
                          "snapshot": {"version": "2", "changelog": "https://%2/nothing-here"},
                          "update": {"version": "3", "changelog": "%1u", "date": "2024-02-30T10:00:00"},
                          "upgrade": {"version": "4", "changelog": "%1g", "date": "2024-02-29 10:00:00"}})")
           .arg(log, Host()),
       200,
       {},
       {TKindExpect{true, "1", "Changes of c", true}, TKindExpect{true, "2", "unable to retrieve changelog", false},
        TKindExpect{true, "3", "Changes of u", false}, TKindExpect{true, "4", "Changes of g", false}},
       {QStringLiteral("/log/c"), QStringLiteral("/nothing-here"), QStringLiteral("/log/u"), QStringLiteral("/log/g")}},
      {"members that are no objects, upper-case names",
       QStringLiteral(R"({"current": "6.3", "snapshot": [1], "UPDATE": {"version": "9"}, "upgrade": null})"),
       200,
       {},
       {none, none, none, none},
       {}},
      {"not JSON", QStringLiteral("<html>busy</html>"), 200, QStringLiteral("Not a valid JSON object"),
       {none, none, none, none}, {}},
      {"JSON but no object", QStringLiteral("[1, 2]"), 200, QStringLiteral("Not a valid JSON object"),
       {none, none, none, none}, {}},
      {"server error", QStringLiteral("{}"), 500, QStringLiteral("*"), {none, none, none, none}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also empties the request log, so the list compared at the end belongs to this case alone.
    Serve(c.body, c.status);
    const TUpdateCheckReply reply = Fetch();
    if (c.error == QLatin1String("*"))
      EXPECT_FALSE(reply.Error.isEmpty());
    else
      EXPECT_EQ(reply.Error, c.error);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const TUpdateInfo& info = reply.Info[size_t(k)];
      EXPECT_EQ(info.Available, c.kinds[size_t(k)].available);
      // For a kind that is not available the expected texts are empty, so half-filled entries are
      // caught too.
      EXPECT_EQ(info.Version, QString::fromLatin1(c.kinds[size_t(k)].version));
      EXPECT_EQ(info.ChangelogText, QString::fromLatin1(c.kinds[size_t(k)].changelog));
      EXPECT_EQ(info.Date.isValid(), c.kinds[size_t(k)].dated);
    }
    // The whole list is compared: change logs come one after the other in the order of the kinds,
    // and a failed reply must not lead to a further request.
    EXPECT_EQ(Hits(), QStringList{ExpectedRequest()} + c.extraHits);
  }
}

TEST_F(UpdateCheck, NoServerOrAnUntrustedOneEndsTheCheckWithAnError) {
  // A certificate nobody trusts: the connection is refused, nothing is read.
  Config().WriteString(ccMain, QStringLiteral("UpdateCheck"), QStringLiteral("TrustedCertificate"), QString());
  // The server does offer an update here, so finding none shows that its reply was not used.
  Serve(QStringLiteral(R"({"current": {"version": "6.2.15.1"}})"));
  TUpdateCheckReply reply = Fetch();
  EXPECT_FALSE(reply.Error.isEmpty());
  EXPECT_FALSE(reply.Info[ukCurrent].Available);

  // Nobody listening.
  Config().WriteString(ccMain, QStringLiteral("UpdateCheck"), QStringLiteral("Host"), QStringLiteral("127.0.0.1:1"));
  // The result is assigned whole, so nothing of the first reply can hide a mistake in the second.
  reply = Fetch();
  EXPECT_FALSE(reply.Error.isEmpty());
  for (const TUpdateInfo& info : reply.Info) EXPECT_FALSE(info.Available);
  // Without a host of its own the maker's service is asked.
  Config().DeleteKey(ccMain, QStringLiteral("UpdateCheck"), QStringLiteral("Host"));
  // The host is merely looked up and not fetched from, so the test sends nothing outside the
  // machine.
  EXPECT_FALSE(UpdateServiceHost(&Config()).isEmpty());
  EXPECT_NE(UpdateServiceHost(&Config()), QStringLiteral("127.0.0.1:1"));
}

TEST_F(UpdateCheck, DialogShowsEachKindOnItsTab) {
  // Snapshot and upgrade are left at their defaults, which must show as "No update found".
  TUpdateInfos infos;
  infos[ukCurrent] = {true, QStringLiteral("6.2.15.1"), QDateTime(QDate(2024, 2, 29), QTime(10, 0)),
                      QStringLiteral("https://example.org/current.exe"), {}, QStringLiteral("Fixed things")};
  // No date is given here, so the text ends after the version instead of adding a weekday in
  // brackets.
  infos[ukUpdate] = {true, QStringLiteral("6.3.0.1"), {}, QStringLiteral("https://example.org/update.exe"), {},
                     kChangelogUnavailable};
  TUpdateCheckForm form(nullptr, instance, infos);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Check for Update"));
  EXPECT_GE(form.width(), 636);
  const TProgramVersion v = GetProgramVersion();
  // 29 February 2024 was a Thursday, but the name depends on the locale, so it is asked from
  // QLocale and not written out.
  const QString weekday = QLocale().toString(QDate(2024, 2, 29), QStringLiteral("dddd"));
  const std::vector<TTabView> tabs = Tabs(form);
  ASSERT_EQ(tabs.size(), 4u);
  // In the order of the tabs: the update kind carries the caption "Free Upgrade" and the upgrade
  // kind "Paid Upgrade". Download is enabled on the two tabs that have an https address.
  const TTabView expected[] = {
      {QStringLiteral("This Version (%1.%2)").arg(v.Major).arg(v.Minor),
       QStringLiteral("Update available: Version 6.2.15.1 (%1)").arg(weekday), QStringLiteral("Fixed things"), true},
      {QStringLiteral("Snapshot"), QStringLiteral("No update found"), QString(), false},
      {QStringLiteral("Free Upgrade"), QStringLiteral("Update available: Version 6.3.0.1"), kChangelogUnavailable, true},
      {QStringLiteral("Paid Upgrade"), QStringLiteral("No update found"), QString(), false}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tabs[i].Caption, expected[i].Caption);
    EXPECT_EQ(tabs[i].Available, expected[i].Available);
    EXPECT_EQ(tabs[i].Changelog, expected[i].Changelog);
    EXPECT_EQ(tabs[i].Download, expected[i].Download);
  }
  QTest::mouseClick(form.tcKind, Qt::LeftButton, Qt::NoModifier, form.tcKind->tabRect(ukUpgrade).center());
  EXPECT_EQ(form.lblDescription->text(),
            QStringLiteral("New major release. Will install as a separate application. Requires purchase of a license upgrade."));
}

// Download hands only https addresses to the desktop; any other address keeps the button disabled
// and is logged once, when the dialog is made.
TEST_F(UpdateCheck, DownloadOpensHttpsOnlyAndLogsWhatItRefuses) {
  // Registered as URL handlers, the two browsers take the place of the desktop: source() then
  // tells which address was opened, and no real program starts.
  QTextBrowser https, other;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &https, "setSource");
  for (const char* scheme : {"http", "file", "ftp"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &other, "setSource");
  TUpdateInfos infos;
  infos[ukCurrent] = {true, QStringLiteral("1"), {}, QStringLiteral("https://example.org/get?v=1"), {}, {}};
  infos[ukSnapshot] = {true, QStringLiteral("2"), {}, QStringLiteral("file:///usr/bin/xterm"), {}, {}};
  infos[ukUpdate] = {true, QStringLiteral("3"), {}, QStringLiteral("http://example.org/plain.exe"), {}, {}};
  // A version is offered without an address, so Download must stay disabled although an update is
  // shown.
  infos[ukUpgrade] = {true, QStringLiteral("4"), {}, QString(), {}, {}};
  {
    TUpdateCheckForm form(nullptr, instance, infos);
    form.show();
    const std::vector<TTabView> tabs = Tabs(form);
    EXPECT_TRUE(tabs[0].Download);
    EXPECT_FALSE(tabs[1].Download);
    EXPECT_FALSE(tabs[2].Download);
    EXPECT_FALSE(tabs[3].Download);
    QTest::mouseClick(form.tcKind, Qt::LeftButton, Qt::NoModifier, form.tcKind->tabRect(ukCurrent).center());
    QTest::mouseClick(form.btnDownload, Qt::LeftButton);
    EXPECT_EQ(https.source(), QUrl(QStringLiteral("https://example.org/get?v=1")));
    // Starting a download leaves the dialog open.
    EXPECT_TRUE(form.isVisible());
    // A click on a disabled button, or the routine called on a refused tab, opens nothing.
    QTest::mouseClick(form.tcKind, Qt::LeftButton, Qt::NoModifier, form.tcKind->tabRect(ukSnapshot).center());
    QTest::mouseClick(form.btnDownload, Qt::LeftButton);
    // Called directly, this gets past the disabled button, so the routine has to check the address
    // itself.
    form.btnDownloadClick();
    EXPECT_TRUE(other.source().isEmpty());
  }
  // Handlers are registered for the whole process and point at the two local browsers, so they
  // must be removed before those go out of scope.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  for (const char* scheme : {"http", "file", "ftp"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  // The entries may reach the log with a delay, so they are waited for first.
  ASSERT_TRUE(test::RunEventsUntil([&] { return Warnings().size() >= 3; }, 5000));
  const QStringList warnings = Warnings();
  // Exactly three, although the tabs were visited several times and a refused download was tried:
  // the warnings come from making the dialog, not from using it.
  ASSERT_EQ(warnings.size(), 3);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("file:///usr/bin/xterm")));
  EXPECT_TRUE(warnings[1].contains(QStringLiteral("http://example.org/plain.exe")));
  // There is no address to quote for this kind, so the warning is recognised by the tab's caption.
  EXPECT_TRUE(warnings[2].contains(QStringLiteral("Paid Upgrade")));
}

// The requests run on a worker: the GUI thread keeps serving its timers while the service takes
// its time; the dialog then opens with what was found, and a second check waits for the first.
TEST_F(UpdateCheck, RequestsRunOffTheGuiThreadAndTheDialogOpensWhenDone) {
  // The delay of 1.5 s applies to the update request; the change log is answered at once.
  Serve(QStringLiteral(R"({"current": {"version": "7.0.0.1", "changelog": "%1c"}})").arg(Log(QString())), 200, 1.5);
  std::vector<TTabView> shown;
  // Has to be in place before the check starts: the dialog is modal, and with nobody to close it
  // the wait below would not end.
  TModalResponder responder({[&](QWidget* modal) {
    auto* form = dynamic_cast<TUpdateCheckForm*>(modal);
    ASSERT_NE(form, nullptr);
    shown = Tabs(*form);
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
  }});
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(StartUpdateCheck(nullptr, instance));
  // Below the service's 1.5 s, so the call can't have waited for the reply.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_TRUE(UpdateCheckRunning());
  // While the first check runs, a second start returns false; the request list at the end shows
  // that it sent nothing.
  EXPECT_FALSE(StartUpdateCheck(nullptr, instance));
  // The expectations below rely on the check counting as running until its dialog has been closed.
  ASSERT_TRUE(test::RunEventsUntil([&] { return !UpdateCheckRunning(); }, 30000));
  // The timer went on all through the service's delay.
  EXPECT_GT(ticks, 30);
  EXPECT_EQ(responder.Answered(), 1) << responder.Seen().join(QLatin1Char(',')).toStdString();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].Available, QStringLiteral("Update available: Version 7.0.0.1"));
  EXPECT_EQ(shown[0].Changelog, QStringLiteral("Changes of c"));
  EXPECT_EQ(shown[1].Available, QStringLiteral("No update found"));
  // One update request and one change log, so neither the refused start nor the dialog asked
  // again.
  EXPECT_EQ(Hits(), (QStringList{ExpectedRequest(), QStringLiteral("/log/c")}));
}

// A failed exchange shows its error first, then the dialog with nothing found.
TEST_F(UpdateCheck, AFailedCheckShowsTheErrorThenNoUpdateEverywhere) {
  Serve(QStringLiteral("not json"));
  QString message;
  std::vector<TTabView> shown;
  // The handlers answer in turn, so the order of the windows is tested as well: a dialog coming
  // first would fail the message box cast.
  TModalResponder responder({[&](QWidget* modal) {
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               ASSERT_NE(box, nullptr);
                               message = box->text();
                               box->accept();
                             },
                             [&](QWidget* modal) {
                               auto* form = dynamic_cast<TUpdateCheckForm*>(modal);
                               ASSERT_NE(form, nullptr);
                               shown = Tabs(*form);
                               form->close();
                             }});
  ASSERT_TRUE(StartUpdateCheck(nullptr, instance));
  ASSERT_TRUE(test::RunEventsUntil([&] { return !UpdateCheckRunning(); }, 30000));
  // The text after the colon is the reply's Error, the same one the table of replies expects for a
  // body that is not JSON.
  EXPECT_EQ(message, QStringLiteral("Error retrieving update information: Not a valid JSON object"));
  ASSERT_EQ(shown.size(), 4u);
  for (const TTabView& tab : shown) {
    EXPECT_EQ(tab.Available, QStringLiteral("No update found"));
    EXPECT_FALSE(tab.Download);
  }

  // An empty reply shows no message at all.
  Serve(QStringLiteral("{}"));
  // "{}" is a valid object without any kind, so it is no error: one window is answered and it is
  // not a message box, which leaves the dialog.
  int boxes = 0;
  TModalResponder second({[&](QWidget* modal) {
    if (qobject_cast<QMessageBox*>(modal)) ++boxes;
    modal->close();
  }});
  ASSERT_TRUE(StartUpdateCheck(nullptr, instance));
  ASSERT_TRUE(test::RunEventsUntil([&] { return !UpdateCheckRunning(); }, 30000));
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(second.Answered(), 1);
}

}  // namespace
}  // namespace velora
