// Random passwords for the tests that no secret reaches a log line: every printable character
// (each separator of an address, a connection string, JSON, an ini line or a header among them)
// and a few beyond, and the spellings a line could show one in.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <random>

namespace velora::test {

inline QString RandomPassword(std::mt19937& random) {
  static const QString beyond = QStringLiteral("äßЖ€\t");
  std::uniform_int_distribution<int> length(6, 24), pick(0, 94 + int(beyond.size()));
  QString password;
  for (int i = length(random); i > 0; --i) {
    const int c = pick(random);
    password += c <= 94 ? QChar(char16_t(32 + c)) : beyond[c - 95];
  }
  return password;
}

// The password itself, its base64 (UTF-8) and its URL encoding.
inline QStringList SecretSpellings(const QString& password) {
  return {password, QString::fromLatin1(password.toUtf8().toBase64()),
          QString::fromLatin1(QUrl::toPercentEncoding(password))};
}

// The first spelling of `password` that `text` holds; empty when none.
inline QString LeakedSpelling(const QString& text, const QString& password) {
  for (const QString& spelling : SecretSpellings(password))
    if (text.contains(spelling)) return spelling;
  return QString();
}

}  // namespace velora::test
