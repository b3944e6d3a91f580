// The libcurl set-up shared by the program's HTTP, FTP and mail clients.
#pragma once

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include "application/net_clients.h"

namespace velora {

void CurlGlobalInit();
// TLS 1.2 at least; peers verified against the system store, and against trustedCertificateFile
// too when one is named (see base/curl_tls.h).
void CurlApplyTls(CURL* curl, const QString& trustedCertificateFile, bool verify);
// A connect limit and a read limit: a transfer that receives nothing for readTimeoutMs ends.
void CurlApplyTimeouts(CURL* curl, int connectTimeoutMs, int readTimeoutMs);
// An HTTP(S) request to `url` (without user information; it must outlive the transfer): failures
// reported into errorBuffer, redirects followed (at most 15) and, like the address itself, only to
// http or https; from an https address only to https.
void CurlApplyHttpTarget(CURL* curl, const QByteArray& url, char* errorBuffer);
// Credentials of a URL's user information leave as protocol fields, never inside an address that
// could be logged: the user "___BEARER___" carries a bearer token (base64 in the password), which is
// returned as the header line to send; any other user is sent by basic authentication, and the
// result is empty. userBytes and passwordBytes hold the texts for curl and must outlive the transfer.
QByteArray CurlApplyCredentials(CURL* curl, const QString& user, const QString& password, QByteArray& userBytes,
                                QByteArray& passwordBytes);
// Replaces the store and name checks of the transfer by the pin.
void CurlApplyPin(CURL* curl, TCurlPin& pin);
// After a failed transfer: the message that names both fingerprints when the server showed
// another certificate than the pinned one; empty otherwise.
QString PinRefusal(const TCurlPin& pin, const QString& url);

// The failure text with the URL stripped of its user information.
QString CurlFailure(CURLcode code, const char* errorBuffer, const QString& url);

}  // namespace velora
