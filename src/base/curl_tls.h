// The one TLS policy of every libcurl transfer (the program's HTTP, FTP and mail clients and the
// audio library's downloads): peers are verified against the system's certificate list, and a
// studio server's own certificate, where one is configured, is trusted in addition to that list,
// never instead of it (with it alone every public server failed). An https address is never
// redirected to plain http. Header only: it is compiled into the libraries that link libcurl.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace velora::curl_tls {

namespace detail {

inline std::mutex& SystemListLock() {
  static std::mutex lock;
  return lock;
}
inline std::string& SystemListFile() {
  static std::string file;
  return file;
}

inline bool ReadWholeFile(const std::string& path, std::string& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace detail

// The file that stands for the system's list of certificate authorities (PEM); empty, the
// default, is libcurl's own (on Debian /etc/ssl/certs/ca-certificates.crt, and the folder beside
// it). Tests set their own authority here, as they cannot change the system's list.
inline void SetSystemCertificateList(const std::string& pemFile) {
  std::lock_guard guard(detail::SystemListLock());
  detail::SystemListFile() = pemFile;
}
inline std::string SystemCertificateList() {
  std::lock_guard guard(detail::SystemListLock());
  return detail::SystemListFile();
}

// Sets the certificate authorities `curl` verifies peers against: the system's list, and the
// certificates of the PEM file `trustedFile` too when it is named. A trusted file that cannot be
// read is handed to libcurl as it is, which then fails the transfer naming it: nothing is trusted
// that was not asked for, nor is the failure hidden.
inline void ApplyCertificateAuthorities(CURL* curl, const std::string& trustedFile) {
  std::string systemList = SystemCertificateList();
  if (trustedFile.empty()) {
    if (!systemList.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, systemList.c_str());
    return;
  }
  if (systemList.empty()) {
    char* builtIn = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) systemList = builtIn;
  }
  std::string trusted;
  if (!detail::ReadWholeFile(trustedFile, trusted)) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, trustedFile.c_str());
    return;
  }
  // One list in memory (libcurl copies it): the system's (its folder, where libcurl has one,
  // stays in use as well), then the trusted certificates.
  std::string list;
  if (!systemList.empty()) detail::ReadWholeFile(systemList, list);
  list += '\n';
  list += trusted;
  curl_blob blob{list.data(), list.size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
}

// The protocols a transfer from `url` may be redirected to: an https address only to https (a
// redirect to http would send on in the clear what was asked for over TLS); others to http or https.
inline const char* RedirectProtocols(std::string_view url) {
  constexpr std::string_view https = "https:";
  if (url.size() >= https.size()) {
    bool secure = true;
    for (size_t i = 0; i < https.size() && secure; ++i) {
      const char c = url[i];
      secure = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == https[i];
    }
    if (secure) return "https";
  }
  return "http,https";
}

}  // namespace velora::curl_tls
