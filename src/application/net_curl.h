// The libcurl set-up shared by the program's HTTP, FTP and mail clients.
#pragma once

#include <QString>

#include <curl/curl.h>

namespace velora {

void CurlGlobalInit();
// TLS 1.2 at least; peers verified against the system store, or against trustedCertificateFile.
void CurlApplyTls(CURL* curl, const QString& trustedCertificateFile, bool verify);
// A connect limit and a read limit: a transfer that receives nothing for readTimeoutMs ends.
void CurlApplyTimeouts(CURL* curl, int connectTimeoutMs, int readTimeoutMs);
// The failure text with the URL stripped of its user information.
QString CurlFailure(CURLcode code, const char* errorBuffer, const QString& url);

}  // namespace velora
