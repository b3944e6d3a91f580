// Sends one plain-text UTF-8 e-mail through an SMTP server: plain, upgraded with STARTTLS, or TLS
// from the first byte, with authentication when a user name or password is set. The server's
// certificate is verified (system store, or the trusted certificate file of the connection).
#pragma once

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

// Sends a mail with the "SMTP" settings of the "Velora" configuration ("Host", "Port",
// "Encryption", "User", "Password", "SenderAddress", "DefaultRecipient", and "TrustedCertificate"
// for a server with its own certificate). An empty recipient means "DefaultRecipient".
void SendSMTPMail(IConfiguration& configuration, const QString& to, const QString& subject, const QString& body);

// The sender address used when "SenderAddress" is not set: built from the computer's name.
QString DefaultSenderAddress();

}  // namespace velora
