// The network-file, download and e-mail actions against real peers on 127.0.0.1 (python3 HTTP(S),
// pyftpdlib and aiosmtpd servers). What the network-file kinds put into a playlist is tested on the
// playout engine's own instance (tests/playout).
#include "model/network_action_kinds.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include "action_test_support.h"
#include "application/ini_configuration.h"
#include "application/net_peers.h"
#include "common/random_secrets.h"
#include "model/cue_data.h"
#include "model/event_list.h"
#include "model/file_item.h"
#include "model/simple_items.h"

#include <sys/stat.h>

using namespace velora;
using namespace velora::test;

namespace {

// Serves /jingle.bin (300000 bytes of every value), /cut (announces 1000 bytes, sends 100 and
// closes) and 404 for anything else; writes "<path> <Authorization or ->" per request to <d>/hits.
const char* kDownloadServer = R"PY(
import http.server as hs, ssl, sys
d, tls = sys.argv[1], len(sys.argv) > 2
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        with open(d + "/hits", "a") as f: f.write(self.path + " " + (self.headers.get("Authorization") or "-") + "\n")
        if self.path == "/jingle.bin":
            body = bytes((i * 7) & 0xff for i in range(300000))
            self.send_response(200); self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
        elif self.path == "/cut":
            self.send_response(200); self.send_header("Content-Length", "1000"); self.end_headers()
            self.wfile.write(b"x" * 100); self.wfile.flush(); self.close_connection = True
        else:
            self.send_response(404); self.send_header("Content-Length", "2"); self.end_headers(); self.wfile.write(b"no")
)PY";

// The same bytes the server script computes for /jingle.bin. As 7 is odd, the low byte of i * 7
// runs through all 256 values, zero and both line break characters included, so any text
// conversion on the way would change the data.
QByteArray Jingle() {
  QByteArray bytes;
  for (int i = 0; i < 300000; ++i) bytes.append(static_cast<char>((i * 7) & 0xff));
  return bytes;
}

// A file that can't be opened gives a marker text, not an empty array, so a missing file can't
// pass for an empty one.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opening for writing cuts off old content, so a test can put a file back into a known state by
// calling this again.
bool WriteAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Returns the error text of a failed run, or a fixed marker when nothing was thrown. Tests compare
// with the marker when any failure will do, and with the whole text when the wording counts.
QString FailureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return ErrorText(e);
  }
  return QStringLiteral("(no failure)");
}

// An instance whose core module has registered the action kinds, in Berlin's zone.
class NetworkActionsTest : public ::testing::Test {
protected:
  NetworkActionsTest() : zone_("Europe/Berlin") {}
  void SetUp() override { fixture_.instance->Initialize(); }
  void TearDown() override { fixture_.instance->Finalize(); }
  template <class T>
  Ref<T> NewAction() {
    return fixture_.NewAction<T>();
  }
  IConfiguration& Config() { return *fixture_.instance->GetConfig(); }
  QString Local(const QString& name) const { return local_.path() + QLatin1Char('/') + name; }
  // The corrected clock reads that local time (for the next few seconds).
  void SetNow(int y, int mo, int d, int h, int mi, int s) {
    // The correction is the distance from the real local time to the wanted one, so the clock goes
    // on running from there. A test that checks minutes has to leave itself some seconds before
    // the next full minute.
    TDateTime now = 0;
    ASSERT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, now));
    fixture_.instance->SetTimeCorrection(now - LocalNow());
  }
  // Only prepares the action; nothing is transferred before Execute. Without the last two
  // arguments the action has no credentials of its own.
  Ref<TDownloadFileAction> Download(const QString& url, const QString& local, const QString& user = {},
                                    const QString& password = {}) {
    auto action = NewAction<TDownloadFileAction>();
    action->SetURL(url);
    action->SetLocalFilename(local);
    action->SetUser(user);
    action->SetPassword(password);
    return action;
  }

  // Declared first, so the zone is set before the instance is created and put back only after the
  // instance is gone.
  ScopedTimeZone zone_;
  TActionFixture fixture_;
  QTemporaryDir local_;  // where the downloads go
};

// --- downloads -----------------------------------------------------------------------------------

// One HTTPS and one plain HTTP server for the downloads; the HTTPS one uses a certificate made now.
class DownloadFileTest : public NetworkActionsTest {
protected:
  // The servers are started once and shared by all tests of this class. The certificate has to
  // exist before the HTTPS server starts, and the extra argument is what makes the script serve
  // TLS. Both servers are given the same folder and so write to one hits file.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(MakeTestCertificate(dir_->path()));
    https_ = new TPythonPeer();
    ASSERT_TRUE(https_->Start(dir_->path(), ServeHttpScript(kDownloadServer), {dir_->path(), QStringLiteral("tls")}));
    http_ = new TPythonPeer();
    ASSERT_TRUE(http_->Start(dir_->path(), ServeHttpScript(kDownloadServer), {dir_->path()}));
  }
  // The servers go before the folder they work in. If the setup stopped early, the remaining
  // pointers are still null and deleting them does nothing.
  static void TearDownTestSuite() {
    delete https_;
    delete http_;
    delete dir_;
  }
  // The user information is put in as it stands, so it has to bring its own "@" at the end. The
  // port is asked for on each call because it belongs to the running server.
  static QString Http(const QString& path, const QString& userInfo = {}) {
    return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:%1").arg(http_->Port()) + path;
  }
  static QString Https(const QString& path) { return QStringLiteral("https://127.0.0.1:%1").arg(https_->Port()) + path; }
  // Reading also removes the file, so each call returns the requests since the previous one. With
  // no request in between the list isn't empty but holds the one entry "<missing>" from ReadAll.
  static QStringList Hits() {
    QStringList hits = QString::fromUtf8(ReadAll(dir_->path() + QStringLiteral("/hits"))).split('\n', Qt::SkipEmptyParts);
    QFile::remove(dir_->path() + QStringLiteral("/hits"));
    return hits;
  }
  // The names in the download folder: nothing may be left behind by a transfer.
  QStringList LocalFiles() const { return QDir(local_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  static QTemporaryDir* dir_;
  static TPythonPeer* https_;
  static TPythonPeer* http_;
};

QTemporaryDir* DownloadFileTest::dir_ = nullptr;
TPythonPeer* DownloadFileTest::https_ = nullptr;
TPythonPeer* DownloadFileTest::http_ = nullptr;

TEST_F(DownloadFileTest, HttpReplacesTheLocalFileByteForByteWithTheActionsCredentials) {
  ASSERT_TRUE(WriteAll(Local("jingle.bin"), "old jingle"));
  // Throws away requests left by earlier tests, as the servers and their hits file are shared.
  Hits();
  // The URL's own user information gives way to the action's user and password.
  Download(Http("/jingle.bin", "intruder:leak@"), Local("jingle.bin"), "studio", "s3cret:pw")->Execute(0, 0);
  EXPECT_EQ(ReadAll(Local("jingle.bin")), Jingle()) << "binary bytes, undecoded";
  EXPECT_EQ(LocalFiles(), QStringList{"jingle.bin"});
  // The password has a colon itself. Basic authentication splits at the first colon only, so the
  // server would read user "studio" and password "s3cret:pw".
  EXPECT_EQ(Hits(), QStringList{"/jingle.bin Basic " + QByteArray("studio:s3cret:pw").toBase64()});

  Download(Http("/jingle.bin", "intruder:leak@"), Local("anonymous.bin"))->Execute(0, 0);
  // The URL's user information isn't used as a fallback either: the server saw no Authorization
  // header, which the script records as "-".
  EXPECT_EQ(Hits(), QStringList{"/jingle.bin -"}) << "no credentials without a user";
  EXPECT_EQ(ReadAll(Local("anonymous.bin")), Jingle());

  const QStringList lines = fixture_.LogLines();
  // The log is expected to show the address without its user information, so the URL is built here
  // without it.
  const QString url = Http("/jingle.bin");
  EXPECT_TRUE(lines.contains("Downloading " + url + " to " + Local("jingle.bin"))) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("Download of " + url + " finished")) << lines.join('\n').toStdString();
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("leak") || line.contains("s3cret")) << line.toStdString();
  }
}

TEST_F(DownloadFileTest, AFailedTransferLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    QString url;
  };
  // The cases fail at different points: an error status, a good status whose body ends after 100
  // of 1000 announced bytes, a TLS handshake with no trusted certificate configured, and a refused
  // connection. The second one shows that a 200 alone must not replace the file.
  const Case cases[] = {
      {"not found", Http("/gone.bin")},
      {"cut off halfway", Http("/cut")},
      {"a server certificate nobody trusts", Https("/jingle.bin")},
      {"nobody listening", QStringLiteral("http://127.0.0.1:1/jingle.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that damage done by one can't carry over to the next.
    ASSERT_TRUE(WriteAll(Local("keep.bin"), "keep me"));
    EXPECT_NE(FailureOf([&] { Download(c.url, Local("keep.bin"), "studio", "pw")->Execute(0, 0); }),
              QStringLiteral("(no failure)"));
    EXPECT_EQ(ReadAll(Local("keep.bin")), QByteArray("keep me"));
    // The listing includes hidden files, so a leftover temporary file is found even if its name
    // starts with a dot.
    EXPECT_EQ(LocalFiles(), QStringList{"keep.bin"});
  }
}

// Neither the action's password nor one in its address reaches a log line or the error of a failed
// download, in any spelling, whatever its characters.
TEST_F(DownloadFileTest, AFailedDownloadShowsNoPassword) {
  // The fixed seed gives the same passwords on every run, so a failure can be repeated.
  std::mt19937 random(99);
  for (int round = 0; round < 12; ++round) {
    const QString password = RandomPassword(random);
    // A password may contain characters that end a part of the URL, such as "@" or "/", and has to
    // be percent-encoded to fit into the address.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
    const QString query = QStringLiteral("?token=%1&x=1").arg(encoded);
    QStringList lines;
    // The same password sits in the user information, in the query and in the action. The first
    // address is answered with 404 and the second reaches nobody, so error texts from both a
    // server's reply and a failed connection are looked at.
    for (const QString& url : {Http("/gone.bin" + query, "ops:" + encoded + "@"),
                               "http://ops:" + encoded + "@127.0.0.1:1/gone.bin" + query}) {
      lines << FailureOf([&] { Download(url, Local("keep.bin"), "studio", password)->Execute(0, 0); });
    }
    // Error texts and log lines go through the same check, since either could repeat the address.
    lines << fixture_.LogLines();
    for (const QString& line : lines)
      EXPECT_EQ(LeakedSpelling(line, password), QString()) << password.toStdString() << ": " << line.toStdString();
  }
}

TEST_F(DownloadFileTest, HttpsWorksWithTheStudiosTrustedCertificate) {
  // The server's certificate was made for this run, so it is trusted only through this setting.
  // The same address fails in the test of failed transfers, where the setting isn't made.
  Config().WriteString(ccMain, QStringLiteral("FileManagement"), QStringLiteral("TrustedCertificate"),
                       dir_->path() + QStringLiteral("/cert.pem"));
  Download(Https("/jingle.bin"), Local("secure.bin"))->Execute(0, 0);
  EXPECT_EQ(ReadAll(Local("secure.bin")), Jingle());
}

TEST_F(DownloadFileTest, WhatCannotBeDownloadedFailsByName) {
  struct Case {
    const char* name;
    QString url, local, failure;
  };
  // The expected texts are complete messages. The scheme is put into lower case before it is
  // compared, so SFTP is reported as sftp, and a plain path has no scheme at all, which leaves
  // nothing after the colon.
  const Case cases[] = {
      {"no local file name", Http("/jingle.bin"), QString(), "No local filename was specified."},
      {"another protocol", "gopher://127.0.0.1/jingle.bin", Local("x.bin"), "Protocol not supported: gopher"},
      {"protocols compare in lower case", "SFTP://127.0.0.1/jingle.bin", Local("x.bin"), "Protocol not supported: sftp"},
      {"a plain file path", "/srv/jingle.bin", Local("x.bin"), "Protocol not supported: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf([&] { Download(c.url, c.local)->Execute(0, 0); }), c.failure);
  }
  // The three refused addresses all name x.bin as their target; none of them may have created it,
  // not even empty.
  EXPECT_FALSE(QFile::exists(Local("x.bin")));
}

TEST_F(DownloadFileTest, TheCaptionShowsTheUrlWithoutItsPasswordAndThePasswordIsStoredEncoded) {
  auto action = Download(Http("/jingle.bin", "ops:hunter2@"), Local("jingle.bin"), "studio", "s3cret");
  EXPECT_EQ(action->GetCaption(), "Download file: " + Http("/jingle.bin"));
  Ref<IActionList> list = fixture_.NewList();
  list->Add(action);
  const QString file = fixture_.root.filePath(QStringLiteral("download.vra"));
  list->SaveToFile(file);
  const QString stored = QString::fromUtf8(ReadAll(file));
  // Looks for the password as the whole text of an element, which is how it would appear if it
  // were written unencoded.
  EXPECT_FALSE(stored.contains(QStringLiteral(">s3cret<"))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(QStringLiteral("base64:"))) << stored.toStdString();
  Ref<IActionList> loaded = fixture_.NewList();
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 1);
  EXPECT_TRUE(loaded->GetItem(0)->Equals(action));
  // Reads the password itself as well, to show that loading decodes it and doesn't keep the stored
  // base64 form.
  EXPECT_EQ(std::dynamic_pointer_cast<IDownloadFileAction>(loaded->GetItem(0))->GetPassword(), "s3cret");
}

// The files that hold a download's password (base64, as the format has it) are the owner's alone,
// whatever the process's file-creation mask allows; files without one are written as before.
TEST_F(NetworkActionsTest, FilesThatHoldADownloadPasswordAreTheOwnersAlone) {
  // The mask belongs to the whole process, so the destructor puts the old one back even when an
  // assertion leaves the test early. With 022 a file created as 0666 ends up as 0644, readable by
  // everyone.
  struct ScopedUmask {
    mode_t old = ::umask(022);
    ~ScopedUmask() { ::umask(old); }
  } umask;
  // Keeps only the nine permission bits, and gives -1 for a file that isn't there, which matches
  // no expected mode.
  const auto modeOf = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  // Returns the list it was given, so that a new list can be filled and saved in one expression.
  const auto addDownload = [this](const Ref<IActionList>& actions, const QString& password) {
    auto download = NewAction<TDownloadFileAction>();
    download->SetURL(QStringLiteral("https://files.example/news.mp3"));
    download->SetLocalFilename(QStringLiteral("/srv/news.mp3"));
    download->SetUser(QStringLiteral("studio"));
    download->SetPassword(password);
    actions->Add(download);
    return actions;
  };
  IFactory& factory = *fixture_.instance->GetFactory();
  // The three kinds hold the download at different depths: directly in an action list, in the
  // actions of an event, and in a cue marker of a playlist's song. Each one has to notice the
  // password wherever it sits.
  struct Kind {
    const char* name;
    std::function<void(const QString& password, const QString& path)> save;
  } kinds[] = {
      {"action list",
       [&](const QString& password, const QString& path) { addDownload(fixture_.NewList(), password)->SaveToFile(path); }},
      {"event list",
       [&](const QString& password, const QString& path) {
         Ref<IEventList> events = factory.CreateEventList();
         Ref<IEventListItem> event = factory.CreateEventListItem();
         event->SetHour(QStringLiteral("7"));
         addDownload(event->GetActions(), password);
         events->Add(event);
         events->SaveToFile(path);
       }},
      {"playlist",
       [&](const QString& password, const QString& path) {
         Ref<IPlaylist> playlist = factory.CreatePlaylist();
         auto song = CreateObject<TFilePlaylistItem>(fixture_.instance);
         song->SetFilename(QStringLiteral("/music/song.mp3"));
         auto marker = CreateObject<TActionsCueDataItem>(fixture_.instance);
         addDownload(marker->GetActions(), password);
         song->GetCueData()->Add(marker);
         playlist->Add(song);
         // The playlist is saved through its XML document and not by a method of its own, so the
         // restriction has to work on this way of writing too.
         playlist->GetXMLDoc()->SaveToFile(path, true);
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const QString path = Local(QString::fromLatin1(k.name).replace(' ', '_') + QStringLiteral(".xml"));
    // The first save has an empty password and leaves a file with mode 0644, which the second save
    // then finds in its place.
    k.save(QString(), path);
    EXPECT_EQ(modeOf(path), 0644) << "no password: as the mask gives";
    // Saved again over that file, now with a password: no longer readable by others.
    k.save(QStringLiteral("s3cret"), path);
    // The mode of the existing file must not be taken over: 0644 has to become 0600 when the new
    // content holds a password.
    EXPECT_EQ(modeOf(path), 0600);
    const QByteArray stored = ReadAll(path);
    EXPECT_TRUE(stored.contains("base64:" + QByteArray("s3cret").toBase64())) << "the format stays";
    // The part ".xml." matches names that go on after the extension, such as a temporary file
    // named after its target; the finished files end in ".xml" and don't match.
    EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".xml.")), QStringList())
        << "no temporary file left";
  }
}

class FtpDownloadFileTest : public NetworkActionsTest {
protected:
  // The files are in place before the server starts. The user's files go below home and the
  // anonymous ones below pub, and the tests' URLs leave these folders out because each login sees
  // its own folder as the root.
  void SetUp() override {
    NetworkActionsTest::SetUp();
    ASSERT_TRUE(QDir(ftpRoot_.path()).mkpath(QStringLiteral("pub")));
    ASSERT_TRUE(QDir(ftpRoot_.path()).mkpath(QStringLiteral("home/news")));
    ASSERT_TRUE(WriteAll(ftpRoot_.path() + QStringLiteral("/home/news/jingle.bin"), Jingle()));
    // The line ending shows whether the transfer was binary; a text mode transfer could turn it
    // into a single line feed.
    ASSERT_TRUE(WriteAll(ftpRoot_.path() + QStringLiteral("/pub/open.txt"), "for everyone\r\n"));
    ASSERT_TRUE(server_.Start(ftpRoot_.path(), QString::fromUtf8(kFtpServerScript), {ftpRoot_.path()}));
  }
  QString Ftp(const QString& path, const QString& userInfo = {}) const {
    return QStringLiteral("ftp://") + userInfo + QStringLiteral("127.0.0.1:%1").arg(server_.Port()) + path;
  }
  // Unlike the hits of the HTTP servers, the logins are not removed by reading. Each test has its
  // own server and folder, so the list starts fresh with every test.
  QStringList Logins() const {
    return QString::fromUtf8(ReadAll(ftpRoot_.path() + QStringLiteral("/logins"))).split('\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir ftpRoot_;
  TPythonPeer server_;
};

TEST_F(FtpDownloadFileTest, FtpLogsInWithTheActionsCredentialsAndReplacesTheFile) {
  ASSERT_TRUE(WriteAll(Local("jingle.bin"), "old"));
  Download(Ftp("/news/jingle.bin", "intruder:leak@"), Local("jingle.bin"), "velora", "velora")->Execute(0, 0);
  EXPECT_EQ(ReadAll(Local("jingle.bin")), Jingle());
  // No user in the URL or the action, so the download has to log in anonymously.
  Download(Ftp("/open.txt"), Local("open.txt"))->Execute(0, 0);
  EXPECT_EQ(ReadAll(Local("open.txt")), QByteArray("for everyone\r\n"));
  // Exactly two logins, each with user and password: the URL's "intruder" was never tried. This is
  // checked before the failing login below, which may add a line of its own.
  EXPECT_EQ(Logins(), (QStringList{"velora:velora", "anonymous:visitorxy@visitorxy"}));

  ASSERT_TRUE(WriteAll(Local("keep.bin"), "keep me"));
  // With a wrong password the transfer fails after the connection is made, and the old file has to
  // survive that as well.
  EXPECT_NE(FailureOf([&] { Download(Ftp("/news/jingle.bin"), Local("keep.bin"), "velora", "wrong")->Execute(0, 0); }),
            QStringLiteral("(no failure)"));
  EXPECT_EQ(ReadAll(Local("keep.bin")), QByteArray("keep me"));
}

TEST_F(FtpDownloadFileTest, AnFtpUrlWithoutAPortUsesPort21) {
  // Nothing answers on port 21 here: the failure names the address that was tried.
  const QString failure =
      FailureOf([&] { Download(QStringLiteral("ftp://127.0.0.1/news/jingle.bin"), Local("x.bin"))->Execute(0, 0); });
  // The URL above has no port, so ":21" in the message can only come from the default.
  EXPECT_TRUE(failure.contains(QStringLiteral("ftp://127.0.0.1:21/news/jingle.bin"))) << failure.toStdString();
}

// --- e-mail --------------------------------------------------------------------------------------

class SendEmailTest : public NetworkActionsTest {
protected:
  // The mail settings are written after the server has started, because its port is known only
  // then. With STARTTLS the client has to accept the server's certificate, which is why the one
  // made here is also configured as trusted.
  void SetUp() override {
    NetworkActionsTest::SetUp();
    ASSERT_TRUE(MakeTestCertificate(mailRoot_.path()));
    ASSERT_TRUE(server_.Start(mailRoot_.path(), QString::fromUtf8(kSmtpServerScript),
                              {mailRoot_.path(), QStringLiteral("offered")}));
    const QString s = QStringLiteral("SMTP");
    Config().WriteString(ccMain, s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    Config().WriteInteger(ccMain, s, QStringLiteral("Port"), server_.Port());
    Config().WriteString(ccMain, s, QStringLiteral("Encryption"), QStringLiteral("STARTTLS"));
    Config().WriteString(ccMain, s, QStringLiteral("SenderAddress"), QStringLiteral("playout@studio.test"));
    Config().WriteString(ccMain, s, QStringLiteral("DefaultRecipient"), QStringLiteral("desk@studio.test"));
    Config().WriteString(ccMain, s, QStringLiteral("TrustedCertificate"), mailRoot_.path() + QStringLiteral("/cert.pem"));
  }
  // Returns the stored mails sorted by file name. The tests pick them by index, so they depend on
  // that order being the order of sending.
  QStringList Mails() const {
    QStringList out;
    const QDir dir(mailRoot_.path() + QStringLiteral("/mail"));
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
      out << QString::fromUtf8(ReadAll(dir.filePath(name)));
    return out;
  }

  QTemporaryDir mailRoot_;
  TPythonPeer server_;
};

TEST_F(SendEmailTest, PlaceholdersGiveTheTimeOfSendingAndAnEmptyRecipientIsTheDefaultOne) {
  // Half a minute past ten leaves 30 s to send both mails before the minute that the texts show
  // would change.
  SetNow(2024, 3, 4, 10, 0, 30);
  auto expanded = NewAction<TSendEmailAction>();
  expanded->SetSubject(QStringLiteral("Report %T{hh:nn}"));
  expanded->SetBody(QStringLiteral("Sent %T{yyyy-mm-dd hh:nn}"));
  expanded->SetOptions({aoUseVariables});
  // This offset and the 600 given to Execute are there to be ignored: if either were applied, the
  // mail would show a time other than 10:00.
  expanded->SetTimeOffset(3600);
  expanded->Execute(0, 600);  // neither offset applies to a mail
  // The same subject without the option for variables, to show that the placeholder is then sent
  // as it was typed.
  auto literal = NewAction<TSendEmailAction>();
  literal->SetRecipient(QStringLiteral("ops@studio.test"));
  literal->SetSubject(QStringLiteral("Report %T{hh:nn}"));
  literal->Execute(0, 0);

  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 2);
  // The action names no recipient, so the address is the configured default. The RCPT line at the
  // top belongs to the stored file and tells whom the mail was really delivered to.
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT desk@studio.test "))) << mails[0].toStdString();
  EXPECT_TRUE(mails[0].contains(QStringLiteral("Subject: Report 10:00\r\n"))) << mails[0].toStdString();
  const qsizetype blank = mails[0].indexOf(QStringLiteral("\r\n\r\n"));
  // The body follows the first empty line, 4 characters after the start of the two line breaks,
  // and is base64 encoded, so it is decoded before the comparison.
  EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(mails[0].mid(blank + 4).toLatin1())),
            QStringLiteral("Sent 2024-03-04 10:00"));
  EXPECT_TRUE(mails[1].startsWith(QStringLiteral("RCPT ops@studio.test "))) << mails[1].toStdString();
  EXPECT_TRUE(mails[1].contains(QStringLiteral("Subject: Report %T{hh:nn}\r\n"))) << mails[1].toStdString();
}

TEST_F(SendEmailTest, ARefusedMailFailsTheAction) {
  // Takes back what the setup configured: the server still offers encryption, but its certificate
  // is no longer trusted.
  Config().WriteString(ccMain, QStringLiteral("SMTP"), QStringLiteral("TrustedCertificate"), QString());
  auto action = NewAction<TSendEmailAction>();
  action->SetSubject(QStringLiteral("x"));
  EXPECT_NE(FailureOf([&] { action->Execute(0, 0); }), QStringLiteral("(no failure)"));
  // The failure has to come before the message is handed over, so nothing may have been stored.
  EXPECT_TRUE(Mails().isEmpty());
}

// --- the kinds -----------------------------------------------------------------------------------

TEST_F(NetworkActionsTest, TheKindsAreRegisteredAndSurviveAnActionListFile) {
  struct Kind {
    QString classID, category, caption;
    // Gets the plain interface and casts it to the type it needs. A reference cast throws when the
    // type is wrong, so a class ID that leads to another class fails the test here.
    std::function<void(IAction&)> fill;
  };
  const Kind kinds[] = {
      {"PlayNetworkFile", "File", "Play network file",
       [](IAction& a) {
         auto& action = dynamic_cast<TBaseNetworkFileAction&>(a);
         action.SetURL(QStringLiteral("http://news.example/top.mp3"));
         action.SetItemTitle(QStringLiteral("News"));
       }},
      {"InsertNetworkFile", "File", "Insert network file",
       [](IAction& a) { dynamic_cast<TBaseNetworkFileAction&>(a).SetURL(QStringLiteral("ftp://files.example/a.mp3")); }},
      {"DownloadFile", "Miscellaneous", "Download file: http://files.example/a.mp3",
       [](IAction& a) {
         auto& action = dynamic_cast<IDownloadFileAction&>(a);
         action.SetURL(QStringLiteral("http://files.example/a.mp3"));
         action.SetLocalFilename(QStringLiteral("/srv/a.mp3"));
         action.SetUser(QStringLiteral("studio"));
         action.SetPassword(QStringLiteral("pw"));
       }},
      {"SendEmail", "Miscellaneous", "Send e-mail",
       [](IAction& a) {
         auto& action = dynamic_cast<ISendEmailAction&>(a);
         action.SetRecipient(QStringLiteral("desk@studio.test"));
         action.SetSubject(QStringLiteral("Subject"));
         // The line break is part of the test: the body has to come back from the file unchanged
         // for the loaded action to equal this one.
         action.SetBody(QStringLiteral("Line one\nLine two"));
       }},
  };
  Ref<IActionList> list = fixture_.NewList();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.classID.toStdString());
    auto action = std::dynamic_pointer_cast<IAction>(
        fixture_.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), k.classID));
    ASSERT_TRUE(action);
    k.fill(*action);
    // The caption is checked after this and still expects the kind's own text, so a title must not
    // take its place.
    action->SetTitle(QStringLiteral("Step"));
    EXPECT_EQ(dynamic_cast<TBaseAction&>(*action).GetClassInfo()->GetClassCategory(), k.category);
    EXPECT_EQ(action->GetCaption(), k.caption);
    list->Add(action);
  }
  const QString file = fixture_.root.filePath(QStringLiteral("network.vra"));
  list->SaveToFile(file);
  Ref<IActionList> loaded = fixture_.NewList();
  loaded->LoadFromFile(file);
  // Has to stop the test on a mismatch, because the loop below reads the loaded list with the
  // indexes of the saved one.
  ASSERT_EQ(loaded->GetCount(), list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << i;
}

}  // namespace
