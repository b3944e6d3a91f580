/*
 * Builds one plain-text mail in memory and hands it to libcurl, which runs the SMTP session and
 * pulls the message through a read callback. SendSMTPMail is the entry driven by settings: it
 * reads the configuration, settles the encryption mode, fills a TSSLEmail and calls SendEmail.
 * SendEmail first puts together the headers and the Base64 body, then sets up the curl handle with
 * envelope, TLS and sign-in. Header lines and envelope recipients are built separately from the
 * same address lists. The buffers curl reads are locals of SendEmail, so the transfer has to end
 * within that call, as the blocking curl_easy_perform does.
 */
#include "application/ssl_email.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <memory>

#include <curl/curl.h>

#include "application/ini_configuration.h"
#include "application/net_clients.h"
#include "application/net_curl.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"

namespace velora {
namespace {

// The list "a, , b" gives two entries: the middle part is a blank, not empty, so SkipEmptyParts
// keeps it and the test after trimming drops it.
QStringList SplitAddresses(const QString& list) {
  QStringList out;
  for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString address = part.trimmed();
    if (!address.isEmpty()) out.append(address);
  }
  return out;
}

// The bare address of "Name <a@b>" or "a@b", as the envelope needs it.
QString EnvelopeAddress(const QString& address) {
  // For "Ann <a@b>" the brackets are at 4 and 8, so three characters from position 5 are taken:
  // "a@b". Without a pair in the right order the whole text, trimmed, is the address.
  const qsizetype open = address.indexOf(QLatin1Char('<'));
  const qsizetype close = address.lastIndexOf(QLatin1Char('>'));
  if (open >= 0 && close > open) return address.mid(open + 1, close - open - 1).trimmed();
  return address.trimmed();
}

// A header value: ASCII as it stands, anything else as an RFC 2047 UTF-8 word.
QByteArray HeaderText(const QString& text) {
  // Control characters other than tab count as not plain, so a line break in a subject goes into
  // the Base64 word and cannot start a header line of its own.
  bool ascii = true;
  for (QChar ch : text) {
    if (ch.unicode() > 126 || (ch.unicode() < 32 && ch != QLatin1Char('\t'))) ascii = false;
  }
  if (ascii) return text.toLatin1();
  return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray PriorityHeader(TMessagePriority priority) {
  switch (priority) {
    case mpHighest: return "1 (Highest)";
    case mpHigh: return "2 (High)";
    case mpNormal: return "3 (Normal)";
    case mpLow: return "4 (Low)";
    case mpLowest: return "5 (Lowest)";
  }
  // Reached only with a value outside the enumeration, which then counts as normal.
  return "3 (Normal)";
}

// The message and how much of it curl has taken so far. The position only moves forward, so one
// object serves one transfer.
struct TReadSource {
  QByteArray data;
  qsizetype position = 0;
};

// curl calls this repeatedly, each time with room for size * count bytes, and takes a return of 0
// as the end of the mail. With 100 bytes of data and room for 64, the calls return 64, 36 and 0.
size_t ReadFromSource(char* buffer, size_t size, size_t count, void* source) {
  auto* s = static_cast<TReadSource*>(source);
  const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size * count), s->data.size() - s->position);
  memcpy(buffer, s->data.constData() + s->position, static_cast<size_t>(n));
  s->position += n;
  return static_cast<size_t>(n);
}

}  // namespace

QByteArray MailDate(const QDateTime& time) {
  // The zone as a numeric offset: a zone abbreviation ("CET") is no valid mail date and is read
  // wrongly or not at all by the receiving side.
  const int offset = time.offsetFromUtc();
  // The sign is written separately, so the split into hours and minutes works on the absolute
  // value: an offset of -12600 seconds is 210 minutes and gives "-0330".
  const int minutes = std::abs(offset) / 60;
  const QString zone = QStringLiteral("%1%2%3")
                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                           .arg(minutes % 60, 2, 10, QLatin1Char('0'));
  return (QLocale::c().toString(time, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

TSSLEmail::TSSLEmail(const QString& smtpServer, int smtpPort, const QString& userName, const QString& password)
    : FedSMTPPort(smtpPort), FedSMTPServer(smtpServer), FedPassword(password), FedUserName(userName) {}

void TSSLEmail::SendEmail() {
  // 0 and 65535 still pass; a port outside that range ends the call before a message is built or a
  // connection made.
  if (FedSMTPPort < 0 || FedSMTPPort > 65535) throw ERangeError();
  const QStringList to = SplitAddresses(FedToEmail);
  const QStringList cc = SplitAddresses(FedCCEmail);
  // Blind copies go only into the envelope recipients further down. No header line may be written
  // for them, or the other recipients would see them.
  const QStringList bcc = SplitAddresses(FedBCCEmail);

  QByteArray message;
  const QByteArray fromAddress = HeaderText(FedSenderEmail);
  const QByteArray from = FedSenderName.isEmpty() ? fromAddress
                                                  : HeaderText(FedSenderName) + " <" + fromAddress + ">";
  message += "From: " + from + "\r\n";
  message += "Reply-To: " + fromAddress + "\r\n";
  if (!to.isEmpty()) message += "To: " + HeaderText(to.join(QStringLiteral(", "))) + "\r\n";
  if (!cc.isEmpty()) message += "Cc: " + HeaderText(cc.join(QStringLiteral(", "))) + "\r\n";
  message += "Subject: " + HeaderText(FedSubject) + "\r\n";
  message += "Date: " + MailDate(QDateTime::currentDateTime()) + "\r\n";
  message += "X-Priority: " + PriorityHeader(FedPriority) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/plain; charset=UTF-8\r\n";
  // Base64 keeps any UTF-8 text intact through servers without 8-bit support.
  message += "Content-Transfer-Encoding: base64\r\n\r\n";
  // The lines are joined with CRLF before encoding, so the receiver finds proper mail line ends
  // after decoding.
  const QByteArray encoded = FedBody.join(QStringLiteral("\r\n")).toUtf8().toBase64();
  // MIME limits Base64 lines to 76 characters: 200 encoded characters become lines of 76, 76 and
  // 48. An empty body adds no line, and the message ends with the blank line after the headers.
  for (qsizetype i = 0; i < encoded.size(); i += 76) message += encoded.mid(i, 76) + "\r\n";

  CurlGlobalInit();
  // The guard frees the handle on every way out, including the exceptions thrown after the
  // transfer.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw ENetError(QStringLiteral("Cannot start sending the mail"));
  CURL* c = curl.get();
  // FedSSLConnection alone selects "smtps", with TLS from the first byte. With FedRequireTLS as
  // well, the session starts as plain "smtp" and must be upgraded by STARTTLS before it goes on.
  const bool implicitTls = FedSSLConnection && !FedRequireTLS;
  const QString url = QStringLiteral("%1://%2:%3")
                          .arg(implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), FedSMTPServer)
                          .arg(FedSMTPPort);
  const QByteArray urlBytes = url.toUtf8();
  const QByteArray sender = QStringLiteral("<%1>").arg(EnvelopeAddress(FedSenderEmail)).toUtf8();
  // The envelope decides who gets the mail, so all three lists are merged here, each address in
  // the angle brackets SMTP expects. curl_slist_append copies the text, so the temporary byte
  // array may go at once.
  curl_slist* recipients = nullptr;
  for (const QStringList* list : {&to, &cc, &bcc}) {
    for (const QString& address : *list) {
      recipients = curl_slist_append(recipients, QStringLiteral("<%1>").arg(EnvelopeAddress(address)).toUtf8().constData());
    }
  }
  // curl keeps only a pointer to this list, so it has to stay alive until curl_easy_perform has
  // returned.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipientGuard(recipients, &curl_slist_free_all);
  TReadSource source{message, 0};
  const QByteArray user = FedUserName.toUtf8();
  const QByteArray password = FedPassword.toUtf8();
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // Without TLS asked for, STARTTLS is still used when the server offers it. A user name and
  // password never travel unencrypted, though: with them, the upgrade is required, and a server
  // without it ends the sending before anything is signed in or sent.
  const bool hasCredentials = !FedUserName.isEmpty() || !FedPassword.isEmpty();
  const bool tlsRequired = FedSSLConnection || hasCredentials;
  // CURLUSESSL_TRY goes on unencrypted when the server has no STARTTLS; CURLUSESSL_ALL stops with
  // CURLE_USE_SSL_FAILED, the code tested after the transfer.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  CurlApplyTls(c, FedTrustedCertificateFile, true);
  CurlApplyTimeouts(c, FedTimeoutMs, FedTimeoutMs);
  if (hasCredentials) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.constData());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadFromSource);
  curl_easy_setopt(c, CURLOPT_READDATA, &source);
  // Upload mode makes curl send a mail with the data from the callback; without it curl would
  // issue a plain SMTP command instead.
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  const CURLcode code = curl_easy_perform(c);
  // Here the upgrade was required only because of the user name or password, although the
  // connection was not set to use TLS, so the message explains that. With FedSSLConnection on, the
  // same code gets the general failure text below.
  if (code == CURLE_USE_SSL_FAILED && !FedSSLConnection) {
    throw ENetError(FillS(Tr("The mail server %s offers no encryption: the user name and password are not sent over "
                             "an unencrypted connection"),
                          {url}));
  }
  if (code != CURLE_OK) throw ENetError(CurlFailure(code, errorBuffer, url));
}

QString DefaultSenderAddress() {
  QString host = GetComputerName();
  // Keeps only characters that fit a host name: "Studio_PC 1" becomes "StudioPC1". A name with
  // nothing left falls back to "localhost".
  host.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")));
  if (host.isEmpty()) host = QStringLiteral("localhost");
  return QStringLiteral("velora@%1").arg(host);
}

void SendSMTPMail(IConfiguration& configuration, const QString& to, const QString& subject, const QString& body) {
  const QString category = QStringLiteral("Velora");
  const QString section = QStringLiteral("SMTP");
  const QString host = configuration.ReadString(category, section, QStringLiteral("Host"), QString());
  const int port = configuration.ReadInteger(category, section, QStringLiteral("Port"), 25);
  const QString encryption = configuration.ReadString(category, section, QStringLiteral("Encryption"), QString());
  const QString user = configuration.ReadString(category, section, QStringLiteral("User"), QString());
  const QString password = configuration.ReadPassword(category, section, QStringLiteral("Password"), QString());
  const QString senderAddress =
      configuration.ReadString(category, section, QStringLiteral("SenderAddress"), DefaultSenderAddress());
  const QString defaultRecipient =
      configuration.ReadString(category, section, QStringLiteral("DefaultRecipient"), QString());
  const QString trusted = configuration.ReadString(category, section, QStringLiteral("TrustedCertificate"), QString());

  // A missing key is "None"; a text that names no mode is refused rather than read as "None", so a
  // mistyped "SSL" never sends in the clear.
  TSMTPEncryption mode = encNone;
  if (encryption.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0) {
    mode = encSTARTTLS;
  } else if (encryption.compare(QLatin1String("SSL"), Qt::CaseInsensitive) == 0) {
    mode = encSSL;
  } else if (!encryption.isEmpty() && encryption.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0) {
    throw EMessage(FillS(Tr("Unknown mail encryption \"%s\" (expected None, STARTTLS or SSL)"), {encryption}));
  }

  TSSLEmail mail(host, port, user, password);
  // None clears both flags, SSL sets only this one and STARTTLS sets both. The assignment is
  // needed for None too, because FedSSLConnection starts out true.
  mail.FedSSLConnection = mode != encNone;
  mail.FedRequireTLS = mode == encSTARTTLS;
  mail.FedTrustedCertificateFile = trusted;
  mail.FedSenderEmail = senderAddress;
  mail.FedToEmail = to.isEmpty() ? defaultRecipient : to;
  mail.FedSubject = subject;
  QString text = body;
  // SendEmail joins the lines with CRLF again. Without this step "a\r\nb" would be split into
  // "a\r" and "b" and go out with a doubled carriage return.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  mail.SetBody(text.split(QLatin1Char('\n')));
  mail.SendEmail();
}

}  // namespace velora
