#include "application/redaction.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "application/net_clients.h"
#include "common/random_secrets.h"

namespace velora {
namespace {

TEST(Redaction, SecretsAreReplacedAndTheRestKept) {
  const struct {
    QString text, redacted;
  } cases[] = {
      {"Cannot connect to https://anna:pa55@db.example:8443/api", "Cannot connect to https://***@db.example:8443/api"},
      {"ftp://user@host/file", "ftp://***@host/file"},
      {"Server=db;User ID=sa;Password=topsecret;Database=music", "Server=db;User ID=sa;Password=***;Database=music"},
      {"GET /now?title=x&token=abc123&mode=1", "GET /now?title=x&token=***&mode=1"},
      {"{\"password\": \"a b\", \"user\": \"x\"}", "{\"password\": ***, \"user\": \"x\"}"},
      {"DBPassword=base64:cGFzcw==", "DBPassword=***"},
      {"value base64:cGFzcw== in text", "value base64:*** in text"},
      {"Authorization: Bearer eyJhbGciOi.x-y_z", "Authorization: Bearer ***"},
      // A header's value is the rest of its line; a pair outside an address ends at ";".
      {"api_key: k-1 and more\r\nHost: x", "api_key: ***\r\nHost: x"},
      {"login with client_secret=s2 failed", "login with client_secret=***"},
      // The fields that streaming servers and services carry.
      {"PUT /live HTTP/1.1 ice-password: s3cret", "PUT /live HTTP/1.1 ice-password: ***"},
      {"{\"partnerKey\": \"p-77\", \"id\": 1}", "{\"partnerKey\": ***, \"id\": 1}"},
      {"{\"token\": 12345, \"id\": 1}", "{\"token\": ***, \"id\": 1}"},
      {"rtmp://a.example/app?streamKey=live_123&x=1", "rtmp://a.example/app?streamKey=***&x=1"},
      {"GET /meta?key=abc123&mode=updinfo", "GET /meta?key=***&mode=updinfo"},
      {"{\"key\": \"k9\"}", "{\"key\": ***}"},
      {"Error: auth_key=a1;license_key=b2", "Error: auth_key=***;license_key=***"},
      // An ini line: the value is the rest of the line.
      {"[Server]\nPassword=a;b c\nUser=x", "[Server]\nPassword=***\nUser=x"},
      // Words that merely contain or resemble those names stay.
      {"Unknown key: Artist", "Unknown key: Artist"},
      {"Passed: 3 items, hotkey F5", "Passed: 3 items, hotkey F5"},
      {"Type is not specified.", "Type is not specified."},
      {"Remote \"MIDI In\" started", "Remote \"MIDI In\" started"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.text), c.redacted) << c.text.toStdString();
}

// Every character that ends a value somewhere, inside the password, in each form it is written in.
TEST(Redaction, AValueEndsWhereItsOwnTextEndsIt) {
  const struct {
    QString text, redacted;
  } cases[] = {
      // Connection strings: a value with ";" comes braced or quoted.
      {"Error: Password=,abcdefgh;Database=m", "Error: Password=***;Database=m"},
      {"Error: Password=abc,defgh;Database=m", "Error: Password=***;Database=m"},
      {"Error: Password=a&b}c d;Database=m", "Error: Password=***;Database=m"},
      {"Error: Server=x;Password={a;b}}c,d e};Database=m", "Error: Server=x;Password=***;Database=m"},
      {"Error: Server=x;Password=\"a;b\"\"c\";Database=m", "Error: Server=x;Password=***;Database=m"},
      {"Error: Server=x;Password='a;b''c';Database=m", "Error: Server=x;Password=***;Database=m"},
      {"Error: Server=x;Password={a;b unclosed\nnext", "Error: Server=x;Password=***\nnext"},
      // Query strings: only "&" (and the end of the address) ends a value.
      {"GET /x?pass=a,b;c}d&mode=1 HTTP/1.1", "GET /x?pass=***&mode=1 HTTP/1.1"},
      {"GET /x?pass=a%26b%20c%3B&mode=1", "GET /x?pass=***&mode=1"},
      // JSON: the string with its escapes.
      {R"({"password": "a\",b}c; d&e", "user": "x"})", R"({"password": ***, "user": "x"})"},
      {R"({"password":"a\\", "user": "x"})", R"({"password":***, "user": "x"})"},
      // Headers and ini lines: the whole line.
      {"ice-password: a, b; c}&d\r\nContent-Type: audio/mpeg", "ice-password: ***\r\nContent-Type: audio/mpeg"},
      {"Password=a;b,c}d&e f", "Password=***"},
      // Addresses: everything up to the last "@" before the host.
      {"http://u:p@ss:w@rd@host/x", "http://***@host/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecrets(c.text), c.redacted) << c.text.toStdString();
}

// The forms a password takes in the texts that reach a log line, each written as its own syntax
// writes it; `source` is what the redacted text must no longer hold, in any of its spellings.
struct TWrittenForm {
  const char* name;
  std::function<QString(const QString&)> write;
};

QString ConnectionStringValue(const QString& password) {
  return QLatin1Char('{') + QString(password).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

QString JsonText(const QString& name, const QString& password) {
  QJsonObject object{{name, password}, {QStringLiteral("user"), QStringLiteral("anna")}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const std::vector<TWrittenForm>& WrittenForms() {
  static const std::vector<TWrittenForm> forms = {
      {"query", [](const QString& p) {
         return QStringLiteral("Error fetching http://h.example:8000/admin.cgi?mode=viewxml&pass=%1&sid=1: timeout")
             .arg(QString::fromLatin1(QUrl::toPercentEncoding(p)));
       }},
      {"url for log", [](const QString& p) {
         QUrl url(QStringLiteral("http://h.example/x?mode=1"));
         url.setUserName(QStringLiteral("anna"));
         url.setPassword(p);
         url.setQuery(QStringLiteral("mode=1&token=") + QString::fromLatin1(QUrl::toPercentEncoding(p)) +
                      QStringLiteral("&x=2"));
         return QStringLiteral("HTTP call to %1 failed").arg(UrlForLog(url.toString(QUrl::FullyEncoded)));
       }},
      {"user information", [](const QString& p) {
         return QStringLiteral("Cannot open ftp://anna:%1@h.example/file.mp3")
             .arg(QString::fromLatin1(QUrl::toPercentEncoding(p)));
       }},
      {"connection string", [](const QString& p) {
         return QStringLiteral("Cannot connect: Driver=PG;Server=db;Uid=anna;Pwd=%1;Database=music")
             .arg(ConnectionStringValue(p));
       }},
      {"connection string first", [](const QString& p) {
         return QStringLiteral("Password=%1;Server=db").arg(ConnectionStringValue(p));
       }},
      {"json", [](const QString& p) { return QStringLiteral("Answer: ") + JsonText(QStringLiteral("password"), p); }},
      {"json key", [](const QString& p) { return QStringLiteral("Request ") + JsonText(QStringLiteral("key"), p); }},
      {"ini line", [](const QString& p) { return QStringLiteral("[Server]\r\nPassword=%1\r\nUser=anna").arg(p); }},
      {"header", [](const QString& p) {
         return QStringLiteral("SOURCE /live HTTP/1.0\r\nice-password: %1\r\nice-name: x").arg(p);
       }},
      {"stored", [](const QString& p) {
         return QStringLiteral("DBPassword=base64:%1").arg(QString::fromLatin1(p.toUtf8().toBase64()));
       }},
  };
  return forms;
}

TEST(Redaction, NoRandomPasswordSurvivesInAnyOfItsForms) {
  std::mt19937 random(20261217);
  for (int round = 0; round < 400; ++round) {
    const QString password = test::RandomPassword(random);
    for (const TWrittenForm& form : WrittenForms()) {
      const QString redacted = RedactSecrets(form.write(password));
      ASSERT_EQ(test::LeakedSpelling(redacted, password), QString())
          << form.name << ": " << password.toStdString() << " -> " << redacted.toStdString();
    }
  }
}

}  // namespace
}  // namespace velora
