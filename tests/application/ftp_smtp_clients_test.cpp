#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "application/net_clients.h"
#include "application/ssl_email.h"
#include "net_peers.h"

namespace velora {
namespace {

using test::TPythonPeer;


// A file that cannot be opened reads as empty, so a server log that was never written compares
// equal to an empty one. Where that difference matters, the tests ask QFile::exists instead.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so earlier content never shows through. A short write counts
// as failure.
bool WriteAll(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// One temporary folder holds the served files, the server's logs and the download destinations. It
// is declared before the server, so on teardown the server object is destroyed first, while its
// folder still exists.
class FtpDownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("pub")));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("home")));
    QByteArray binary;
    // Since 7 is odd, the low byte runs through all 256 values before repeating. The data thus
    // holds line feeds (i = 38 gives 266, low byte 10) and carriage returns (i = 75 gives 525, low
    // byte 13), and a transfer that converted line ends would change it.
    for (int i = 0; i < 300000; ++i) binary.append(static_cast<char>((i * 7) & 0xff));
    binary_ = binary;
    ASSERT_TRUE(WriteAll(root_.path() + QStringLiteral("/home/jingle.bin"), binary_));
    // Mixes a CRLF and a bare LF on purpose: a conversion in either direction would alter one of
    // the two lines.
    ASSERT_TRUE(WriteAll(root_.path() + QStringLiteral("/pub/news.txt"), "line one\r\nline two\n"));
    ASSERT_TRUE(server_.Start(root_.path(), QString::fromUtf8(test::kFtpServerScript), {root_.path()}));
  }
  QString Port() const { return QString::number(server_.Port()); }
  QString Dest(const QString& name) const { return root_.path() + QStringLiteral("/") + name; }
  // One "user:password" entry per login, in the order the server wrote them. With no log yet the
  // list is empty.
  QStringList Logins() const {
    return QString::fromUtf8(ReadAll(root_.path() + QStringLiteral("/logins"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QTemporaryDir root_;
  QByteArray binary_;
  TPythonPeer server_;
};

// The destination starts with other, shorter content, so the comparison proves replacement rather
// than appending. The single login entry also shows that the download signed in just once.
TEST_F(FtpDownloadTest, AccountDownloadIsBinaryAndReplacesTheFile) {
  ASSERT_TRUE(WriteAll(Dest(QStringLiteral("jingle.out")), "old"));
  FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), Port(), QStringLiteral("jingle.bin"),
                  Dest(QStringLiteral("jingle.out")), QStringLiteral("velora"), QStringLiteral("velora"));
  EXPECT_EQ(ReadAll(Dest(QStringLiteral("jingle.out"))), binary_);
  EXPECT_EQ(Logins(), QStringList{QStringLiteral("velora:velora")});
}

// Empty user and password select the anonymous login. Without a configuration the built-in
// password is sent; with one, the FTPAnonymousPassword setting replaces it. Both logins end up in
// the same server log, so the final check covers their order too. The path is given once with a
// leading slash and once without.
TEST_F(FtpDownloadTest, AnonymousLoginUsesThePasswordSetting) {
  FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), Port(), QStringLiteral("/news.txt"),
                  Dest(QStringLiteral("news.out")), QString(), QString());
  EXPECT_EQ(ReadAll(Dest(QStringLiteral("news.out"))), QByteArray("line one\r\nline two\n"));

  test::TAppTestEnvironment env;
  IConfiguration& config = env.instance->Configuration();
  config.WriteString(QStringLiteral("Velora"), QStringLiteral("Options"), QStringLiteral("FTPAnonymousPassword"),
                     QStringLiteral("studio@example.org"));
  FTPDownloadFile(&config, QStringLiteral("127.0.0.1"), Port(), QStringLiteral("news.txt"),
                  Dest(QStringLiteral("news2.out")), QString(), QString());
  EXPECT_EQ(Logins(), (QStringList{QStringLiteral("anonymous:visitorxy@visitorxy"),
                                   QStringLiteral("anonymous:studio@example.org")}));
}

TEST_F(FtpDownloadTest, FailuresLeaveTheDestinationAlone) {
  struct Case {
    const char* name;
    QString source;
    QString password;
  };
  const Case cases[] = {
      {"wrong password", QStringLiteral("jingle.bin"), QStringLiteral("nope")},
      {"missing file", QStringLiteral("gone.bin"), QStringLiteral("velora")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that no case leans on what the one before left behind.
    ASSERT_TRUE(WriteAll(Dest(QStringLiteral("keep.out")), "keep me"));
    EXPECT_THROW(FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), Port(), c.source, Dest(QStringLiteral("keep.out")),
                                 QStringLiteral("velora"), c.password),
                 ENetError);
    EXPECT_EQ(ReadAll(Dest(QStringLiteral("keep.out"))), QByteArray("keep me"));
  }
  // The port comes as text, and 70000 lies above the highest TCP port, 65535. That is reported as
  // a range error, distinct from the ENetError of a failed transfer.
  EXPECT_THROW(FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), QStringLiteral("70000"), QStringLiteral("a"),
                               Dest(QStringLiteral("x")), QString(), QString()),
               ERangeError);
}

// An account's login goes over TLS whenever the server offers it; a server without TLS still
// serves, and the password sent in the clear is told, naming the server. A server that offers TLS
// with a certificate nobody trusts gets no password at all.
TEST(FtpTls, LoginsGoOverTlsWhereOfferedAndAPlainOneIsTold) {
  struct Case {
    const char* name;
    bool serverTls;
    bool trusted;  // the server's certificate is in the system's list
    bool account;  // "velora", else anonymous
    bool works;
    const char* channel;  // as the server saw the login; empty: no login
    bool warned;
  };
  const Case cases[] = {
      {"TLS offered and trusted", true, true, true, true, "velora tls", false},
      {"no TLS offered", false, true, true, true, "velora plain", true},
      {"anonymous without TLS", false, true, false, true, "anonymous plain", false},
      {"TLS offered, certificate untrusted", true, false, true, false, "", false},
  };
  // Each case gets its own folder and server, so the channel log read at the end holds the logins
  // of that case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("pub")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home")));
    ASSERT_TRUE(WriteAll(root.path() + QStringLiteral("/home/a.txt"), "account"));
    ASSERT_TRUE(WriteAll(root.path() + QStringLiteral("/pub/a.txt"), "public"));
    ASSERT_TRUE(test::MakeTestCertificate(root.path()));
    TPythonPeer server;
    QStringList args{root.path()};
    if (c.serverTls) args << QStringLiteral("tls");
    ASSERT_TRUE(server.Start(root.path(), QString::fromUtf8(test::kFtpServerScript), args));
    QTemporaryDir other;
    ASSERT_TRUE(test::MakeTestCertificate(other.path()));
    // In the untrusted case the list still names a valid certificate file, but one generated in
    // another folder. The refusal then comes from the mismatch and not from an absent list.
    test::TSystemCertificateList system(c.trusted ? root.path() + QStringLiteral("/cert.pem")
                                            : other.path() + QStringLiteral("/cert.pem"));
    QStringList warnings;
    const QString dest = root.path() + QStringLiteral("/a.out");
    // The same text serves as user name and password; empty means anonymous.
    const QString user = c.account ? QStringLiteral("velora") : QString();
    const auto download = [&] {
      FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), QString::number(server.Port()), QStringLiteral("a.txt"), dest,
                      user, user, [&](const QString& text) { warnings << text; });
    };
    if (c.works) {
      ASSERT_NO_THROW(download());
      EXPECT_EQ(ReadAll(dest), c.account ? QByteArray("account") : QByteArray("public"));
    } else {
      EXPECT_THROW(download(), ENetError);
      EXPECT_FALSE(QFile::exists(dest));
    }
    // A refused login leaves no entry, and a missing log reads as empty, which matches the empty
    // channel of the untrusted case.
    const QString channels = QString::fromUtf8(ReadAll(root.path() + QStringLiteral("/channels"))).trimmed();
    EXPECT_EQ(channels, QString::fromLatin1(c.channel));
    if (c.warned) {
      ASSERT_EQ(warnings.size(), 1);
      // The warning has to name host and port so that the user can tell which server is meant, but
      // it must not carry the user and password pair.
      EXPECT_TRUE(warnings[0].contains(QStringLiteral("127.0.0.1:%1").arg(server.Port()))) << warnings[0].toStdString();
      EXPECT_FALSE(warnings[0].contains(QStringLiteral("velora:velora")));
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
  }
}

// Derived fixtures override SetUp to start the same script in another mode. Their override runs
// instead of this one, so each test has exactly one server.
class SmtpMailTest : public ::testing::Test {
protected:
  void SetUp() override { StartServer(QStringLiteral("starttls")); }
  // The certificate is made before the start because the server is handed the folder that holds
  // it. A fatal failure in here makes GoogleTest skip the test body.
  void StartServer(const QString& mode) {
    ASSERT_TRUE(test::MakeTestCertificate(root_.path()));
    ASSERT_TRUE(server_.Start(root_.path(), QString::fromUtf8(test::kSmtpServerScript), {root_.path(), mode}));
  }
  // Writes settings but never removes any: a second call with trusted or withLogin false leaves
  // the earlier certificate or sign-in in place. Call it after the server has started, as it
  // stores the server's port.
  void Configure(const QString& encryption, bool trusted, bool withLogin) {
    const QString v = QStringLiteral("Velora"), s = QStringLiteral("SMTP");
    config().WriteString(v, s, QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    config().WriteInteger(v, s, QStringLiteral("Port"), server_.Port());
    config().WriteString(v, s, QStringLiteral("Encryption"), encryption);
    if (withLogin) {
      config().WriteString(v, s, QStringLiteral("User"), QStringLiteral("velora"));
      // Stored without the "base64:" prefix: used as written.
      config().WriteString(v, s, QStringLiteral("Password"), QStringLiteral("velora"));
    }
    config().WriteString(v, s, QStringLiteral("SenderAddress"), QStringLiteral("playout@studio.test"));
    config().WriteString(v, s, QStringLiteral("DefaultRecipient"), QStringLiteral("desk@studio.test"));
    if (trusted) config().WriteString(v, s, QStringLiteral("TrustedCertificate"), root_.path() + QStringLiteral("/cert.pem"));
  }
  IConfiguration& config() { return env_.instance->Configuration(); }
  // Returns the stored mails sorted by file name, so an index refers to that order. Each text
  // begins with a line added by the server, giving recipients, AUTH and TLS, followed by the
  // message as received.
  QStringList Mails() const {
    QStringList out;
    const QDir dir(root_.path() + QStringLiteral("/mail"));
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
      out << QString::fromUtf8(ReadAll(dir.filePath(name)));
    }
    return out;
  }

  QTemporaryDir root_;
  test::TAppTestEnvironment env_;
  TPythonPeer server_;
};

// TLS from the first byte.
class SmtpsMailTest : public SmtpMailTest {
protected:
  void SetUp() override { StartServer(QStringLiteral("smtps")); }
};

TEST_F(SmtpsMailTest, ImplicitTlsSendsAndStartTlsModeFails) {
  Configure(QStringLiteral("SSL"), true, true);
  SendSMTPMail(config(), QStringLiteral("a@studio.test"), QStringLiteral("x"), QStringLiteral("y"));
  ASSERT_EQ(Mails().size(), 1);
  EXPECT_TRUE(Mails()[0].startsWith(QStringLiteral("RCPT a@studio.test AUTH yes TLS yes\n"))) << Mails()[0].toStdString();
  // A plain greeting is expected first in STARTTLS mode: the TLS server never gives one.
  TSSLEmail mail(QStringLiteral("127.0.0.1"), server_.Port(), QString(), QString());
  mail.FedRequireTLS = true;
  // In TLS the client speaks first, so the server waits for a handshake while this client waits
  // for a greeting. Only the timeout ends that, and three seconds keep the test short.
  mail.FedTimeoutMs = 3000;
  mail.FedToEmail = QStringLiteral("a@studio.test");
  EXPECT_THROW(mail.SendEmail(), ENetError);
}

// The body starts after the first empty line, four characters past its position. A mail without
// one yields an empty string, which fails the comparison in the caller.
QString DecodedBody(const QString& mail) {
  const qsizetype blank = mail.indexOf(QStringLiteral("\r\n\r\n"));
  if (blank < 0) return QString();
  return QString::fromUtf8(QByteArray::fromBase64(mail.mid(blank + 4).toLatin1()));
}

TEST_F(SmtpMailTest, Utf8MailReachesTheDefaultRecipientOverStartTls) {
  Configure(QStringLiteral("STARTTLS"), true, true);
  // The empty recipient selects DefaultRecipient. The bare line feed in the body must arrive as
  // CRLF, and the umlauts must survive UTF-8 and base64.
  SendSMTPMail(config(), QString(), QStringLiteral("Sendeausfall Studio 2"), QStringLiteral("Grüße\nÄnderung um 14:00"));
  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT desk@studio.test AUTH yes TLS yes\n"))) << mails[0].toStdString();
  EXPECT_TRUE(mails[0].contains(QStringLiteral("Content-Type: text/plain; charset=UTF-8")));
  EXPECT_TRUE(mails[0].contains(QStringLiteral("From: playout@studio.test")));
  EXPECT_TRUE(mails[0].contains(QStringLiteral("Subject: Sendeausfall Studio 2")));
  EXPECT_EQ(DecodedBody(mails[0]), QStringLiteral("Grüße\r\nÄnderung um 14:00"));
}

TEST_F(SmtpMailTest, TwoRecipientsWithoutLoginSendNoAuth) {
  Configure(QStringLiteral("STARTTLS"), true, false);
  // The display name must be dropped from the envelope, leaving the bare address, and both
  // recipients share one message.
  SendSMTPMail(config(), QStringLiteral("a@studio.test, Desk <b@studio.test>"), QStringLiteral("x"), QStringLiteral("y"));
  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT a@studio.test,b@studio.test AUTH no TLS yes\n"))) << mails[0].toStdString();
}

TEST_F(SmtpMailTest, RefusedSendingsRaise) {
  struct Case {
    const char* name;
    QString encryption;
    bool trusted;
  };
  // An untrusted certificate is refused by the client, whether STARTTLS is asked for or only used
  // because the server offers it.
  const Case cases[] = {
      {"untrusted certificate, STARTTLS", QStringLiteral("STARTTLS"), false},
      {"untrusted certificate, None", QStringLiteral("None"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.encryption, c.trusted, false);
    // Configure leaves an existing certificate setting alone, so it is emptied explicitly here.
    if (!c.trusted) config().WriteString(QStringLiteral("Velora"), QStringLiteral("SMTP"), QStringLiteral("TrustedCertificate"), QString());
    EXPECT_THROW(SendSMTPMail(config(), QString(), QStringLiteral("x"), QStringLiteral("y")), ENetError);
  }
  EXPECT_TRUE(Mails().isEmpty());
  // Constructing with an impossible port is accepted; the range error is raised on sending.
  TSSLEmail mail(QStringLiteral("127.0.0.1"), 70000, QString(), QString());
  EXPECT_THROW(mail.SendEmail(), ERangeError);
}

// "TLS" sounds plausible but is not an accepted value. Certificate and login are otherwise valid,
// so the encryption text is the sole reason for refusal, and the message must quote it.
TEST_F(SmtpMailTest, AnUnknownEncryptionTextIsRefusedByName) {
  for (const QString& text : {QStringLiteral("rot13"), QStringLiteral("TLS")}) {
    SCOPED_TRACE(text.toStdString());
    Configure(text, true, true);
    try {
      SendSMTPMail(config(), QString(), QStringLiteral("x"), QStringLiteral("y"));
      ADD_FAILURE() << "sent";
    } catch (const EMessage& e) {
      EXPECT_TRUE(e.Message().contains(QStringLiteral("\"%1\"").arg(text))) << e.Message().toStdString();
    }
  }
  EXPECT_TRUE(Mails().isEmpty());
}

// "None" upgrades with STARTTLS whenever the server offers it, with or without a sign-in.
class SmtpOfferedMailTest : public SmtpMailTest {
protected:
  void SetUp() override { StartServer(QStringLiteral("offered")); }
};

TEST_F(SmtpOfferedMailTest, NoneUsesTheOfferedStartTls) {
  for (bool withLogin : {false, true}) {  // Configure adds a sign-in, never removes one
    SCOPED_TRACE(withLogin);
    Configure(QStringLiteral("None"), true, withLogin);
    SendSMTPMail(config(), QStringLiteral("a@studio.test"), QStringLiteral("x"), QStringLiteral("y"));
  }
  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 2);
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT a@studio.test AUTH no TLS yes\n"))) << mails[0].toStdString();
  EXPECT_TRUE(mails[1].startsWith(QStringLiteral("RCPT a@studio.test AUTH yes TLS yes\n"))) << mails[1].toStdString();
}

// A server without TLS that would take a user name and password in the clear.
class SmtpPlainMailTest : public SmtpMailTest {
protected:
  void SetUp() override { StartServer(QStringLiteral("plain")); }
};

TEST_F(SmtpPlainMailTest, CredentialsAreNeverSentUnencrypted) {
  Configure(QStringLiteral("None"), false, true);
  try {
    SendSMTPMail(config(), QStringLiteral("a@studio.test"), QStringLiteral("x"), QStringLiteral("y"));
    ADD_FAILURE() << "sent";
  } catch (const ENetError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("unencrypted"))) << e.Message().toStdString();
  }
  EXPECT_TRUE(Mails().isEmpty());
  // A missing mail alone would also fit a login that was sent and then broken off, hence this
  // second check.
  EXPECT_FALSE(QFile::exists(root_.path() + QStringLiteral("/auths")));
}

TEST_F(SmtpPlainMailTest, APlainRelayWithoutCredentialsStillWorks) {
  Configure(QStringLiteral("None"), false, false);
  SendSMTPMail(config(), QStringLiteral("a@studio.test"), QStringLiteral("x"), QStringLiteral("y"));
  const QStringList mails = Mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_TRUE(mails[0].startsWith(QStringLiteral("RCPT a@studio.test AUTH no TLS no\n"))) << mails[0].toStdString();
  // The date carries its zone as a numeric offset.
  static const QRegularExpression date(
      QStringLiteral("\r?\nDate: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\r\n"));
  // The carriage return before "Date" is optional because the line the server puts on top ends in
  // a bare line feed, and the date may be the header right after it.
  EXPECT_TRUE(date.match(mails[0]).hasMatch()) << mails[0].toStdString();
}

TEST(MailDate, NumericZoneAndEnglishNames) {
  struct Case {
    int offsetSeconds;
    const char* expected;
  };
  const Case cases[] = {
      {3600, "Tue, 05 Mar 2024 14:05:09 +0100"},
      {0, "Tue, 05 Mar 2024 14:05:09 +0000"},
      {-16200, "Tue, 05 Mar 2024 14:05:09 -0430"},
      {20700, "Tue, 05 Mar 2024 14:05:09 +0545"},
  };
  for (const Case& c : cases) {
    // The clock time is local to the offset, so it stays 14:05:09 in each case and only the zone
    // changes. -16200 seconds are minus 4 hours 30 minutes, giving -0430; rounding the hours down
    // instead of towards zero would give -05. 20700 seconds give +0545.
    const QDateTime time(QDate(2024, 3, 5), QTime(14, 5, 9), Qt::OffsetFromUTC, c.offsetSeconds);
    EXPECT_EQ(MailDate(time), QByteArray(c.expected));
  }
}

}  // namespace
}  // namespace velora
