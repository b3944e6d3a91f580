// Sends one plain-text UTF-8 e-mail through an SMTP server: upgraded with STARTTLS when the server
// offers it (required with FedRequireTLS), or TLS from the first byte, with authentication when a
// user name or password is set. A user name and password are never sent unencrypted: without TLS
// the sending fails before signing in. The server's certificate is verified (system store, or the
// trusted certificate file of the connection).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "framework/enum_types.h"

namespace velora {

class IConfiguration;

enum TMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

class TSSLEmail {
public:
  TSSLEmail() = default;
  TSSLEmail(const QString& smtpServer, int smtpPort, const QString& userName, const QString& password);

  void SetBody(const QStringList& lines) { FedBody = lines; }

  // Sends the mail; every failure (connection, TLS, sign-in, refused address) raises ENetError.
  void SendEmail();

  QStringList FedBody;
  int FedSMTPPort = 25;
  QString FedToEmail;  // addresses separated by commas
  QString FedSubject;
  QString FedSMTPServer;
  QString FedCCEmail;
  QString FedPassword;
  QString FedBCCEmail;
  QString FedSenderName;
  QString FedUserName;
  TMessagePriority FedPriority = mpNormal;
  QString FedSenderEmail;
  bool FedSSLConnection = true;
  bool FedRequireTLS = false;
  // The certificate file trusted for this server instead of the system store (empty: the store).
  QString FedTrustedCertificateFile;
  // Connect limit; a transfer that receives nothing for this long ends as well.
  int FedTimeoutMs = 30000;
};

// The "Date" header value of a mail sent at `time`: "Sat, 05 Mar 2024 14:05:00 +0100" (English
// names, the offset from UTC as digits).
QByteArray MailDate(const QDateTime& time);

// Sends a mail with the "SMTP" settings of the "Velora" configuration ("Host", "Port",
// "Encryption", "User", "Password", "SenderAddress", "DefaultRecipient", and "TrustedCertificate"
// for a server with its own certificate). An empty recipient means "DefaultRecipient". An
// "Encryption" text other than "None", "STARTTLS" or "SSL" (or empty) raises EMessage naming it.
void SendSMTPMail(IConfiguration& configuration, const QString& to, const QString& subject, const QString& body);

// The sender address used when "SenderAddress" is not set: built from the computer's name.
QString DefaultSenderAddress();

}  // namespace velora
