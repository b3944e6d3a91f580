/*
 * Downloads a URL with libcurl on a thread of its own and hands the body to a buffer that other
 * threads read while it is still filling. Start launches Run, which sets up the transfer; libcurl
 * then calls back on that same thread, first with header lines, then with body data, and the body
 * goes on to the buffer with any in-stream metadata cut out. Readers block on the buffer's
 * condition, header waiters on the download's own. Stopping is a flag that the callbacks poll, and
 * however the transfer ends, Run finishes the buffer before it marks the download done.
 */
#include "audiolib/net/http_download.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <curl/curl.h>

#include "base/curl_tls.h"
#include "base/thread_name.h"

namespace velora::audio {
namespace {

std::mutex gDefaultsMutex;
NetOptions gDefaults;

// Downloads may start from several threads at once, and libcurl's global setup must run once,
// before the first handle is made.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whatever is not listed becomes CannotOpenFile, including an HTTP status of 400 or above, which
// CURLOPT_FAILONERROR turns into a transfer error.
ErrorCode CodeOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorCode::ConnectionTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return ErrorCode::NoInternetConnection;
    case CURLE_OUT_OF_MEMORY: return ErrorCode::OutOfMemory;
    case CURLE_LOGIN_DENIED: return ErrorCode::AccessDenied;
    default: return ErrorCode::CannotOpenFile;
  }
}

}  // namespace

std::string AsciiLower(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which bytes above 127 are
  // where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimAscii(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A download keeps its own copy of its options, so a change here does not reach one that is
// already running.
void SetNetDefaults(const NetOptions& options) {
  std::lock_guard lock(gDefaultsMutex);
  gDefaults = options;
}

NetOptions NetDefaults() {
  std::lock_guard lock(gDefaultsMutex);
  return gDefaults;
}

std::string RedactUrl(const std::string& url) {
  std::string out = url;
  const size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    const size_t hostStart = scheme + 3;
    const size_t pathStart = out.find('/', hostStart);
    const size_t at = out.find('@', hostStart);
    if (at != std::string::npos && (pathStart == std::string::npos || at < pathStart)) {
      out.erase(hostStart, at + 1 - hostStart);
    }
  }
  const size_t query = out.find('?');
  if (query != std::string::npos) out.erase(query);
  return out;
}

// ---- DownloadBuffer

void DownloadBuffer::Append(const uint8_t* data, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    data_.insert(data_.end(), data, data + bytes);
  }
  cond_.NotifyAll();
}

// The first call decides the result and later ones change nothing. Bytes already appended stay
// readable after it.
void DownloadBuffer::Finish(ErrorCode code, const std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    error_ = code;
    errorText_ = error;
  }
  cond_.NotifyAll();
}

// Offsets count from the start of the stream, and base_ is the offset of data_[0]. Returns -1 when
// the offset has already been dropped, and 0 either at the end of a finished stream or on a
// timeout; only timedOut tells those two apart. Otherwise it may return fewer bytes than asked,
// since it waits for one byte and not for all.
int64_t DownloadBuffer::ReadAt(int64_t offset, void* out, int64_t bytes, int timeoutMs,
                               bool* timedOut) {
  if (timedOut) *timedOut = false;
  std::unique_lock lock(mutex_);
  if (offset < base_) return -1;
  const bool there = cond_.WaitFor(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return finished_ || offset < base_ + static_cast<int64_t>(data_.size());
  });
  const int64_t end = base_ + static_cast<int64_t>(data_.size());
  if (offset >= end) {
    if (!there && timedOut) *timedOut = true;
    return 0;
  }
  const int64_t n = std::min(bytes, end - offset);
  std::memcpy(out, data_.data() + (offset - base_), static_cast<size_t>(n));
  // A live stream forgets what lies far enough behind its reader.
  if (keepBehind_ >= 0 && offset + n - base_ > 2 * keepBehind_) {
    // Trimming starts only past twice keepBehind_, so the costly move of the remaining bytes does
    // not happen on every read. With keepBehind_ 100 and base_ 0, a read ending at 250 drops 150
    // bytes and leaves 100 behind the reader; one ending at 200 drops nothing. A negative
    // keepBehind_ keeps everything.
    const int64_t drop = offset + n - keepBehind_ - base_;
    data_.erase(data_.begin(), data_.begin() + drop);
    base_ += drop;
  }
  return n;
}

// Counts from the start of the stream, dropped bytes included. Also true when the stream finished
// short of `bytes`, so true alone does not prove that they arrived.
bool DownloadBuffer::WaitFor(int64_t bytes, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return cond_.WaitFor(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return finished_ || base_ + static_cast<int64_t>(data_.size()) >= bytes;
  });
}

int64_t DownloadBuffer::Size() const {
  std::lock_guard lock(mutex_);
  return base_ + static_cast<int64_t>(data_.size());
}

bool DownloadBuffer::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

ErrorCode DownloadBuffer::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string DownloadBuffer::ErrorText() const {
  std::lock_guard lock(mutex_);
  return errorText_;
}

// Names are stored in lower case, so the argument must be too. The first of several equal headers
// wins, and a missing one looks the same as an empty one.
std::string DownloadHeaders::Get(const std::string& lowerName) const {
  for (const auto& [name, value] : fields)
    if (name == lowerName) return value;
  return {};
}

// ---- HttpDownload

HttpDownload::HttpDownload(std::string url, NetOptions options,
                           std::shared_ptr<DownloadBuffer> buffer, std::string protocols,
                           bool requestMeta, MetaCallback onMeta)
    : url_(std::move(url)),
      options_(std::move(options)),
      buffer_(std::move(buffer)),
      protocols_(std::move(protocols)),
      requestMeta_(requestMeta),
      onMeta_(std::move(onMeta)) {}

std::shared_ptr<HttpDownload> HttpDownload::Start(std::string url, NetOptions options,
                                                  std::shared_ptr<DownloadBuffer> buffer,
                                                  std::string protocols, bool requestMeta,
                                                  MetaCallback onMeta) {
  GlobalInit();
  auto download = std::make_shared<HttpDownload>(std::move(url), std::move(options),
                                                 std::move(buffer), std::move(protocols),
                                                 requestMeta, std::move(onMeta));
  // The thread holds a reference to the download, so the object outlives Run even if the caller
  // drops it at once. Dropping it therefore does not end the transfer; Stop does.
  download->thread_ = std::thread([self = download] { self->Run(); });
  return download;
}

HttpDownload::~HttpDownload() {
  if (!thread_.joinable()) return;
  // The last reference goes on the download thread itself when it ends after its owners let
  // go: nothing is left to do there, so it is not waited for.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void HttpDownload::Stop() { stop_.store(true); }

void HttpDownload::StopAndWait() {
  Stop();
  // The download thread itself sets done_, so a metadata callback that waited here would wait for
  // itself.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  std::unique_lock lock(mutex_);
  headersCond_.WaitFor(lock, std::chrono::nanoseconds(-1), [&] { return done_.load(); });
}

// False means a timeout, or a transfer that ended before its headers were complete; done_ is part
// of the condition so that a failed download wakes the waiter early.
bool HttpDownload::WaitForHeaders(int timeoutMs) {
  std::unique_lock lock(mutex_);
  headersCond_.WaitFor(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return headersDone_ || done_.load(); });
  return headersDone_;
}

DownloadHeaders HttpDownload::Headers() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

// Returning anything but the full size makes libcurl abort the transfer, so lines that are of no
// use are still reported as taken.
size_t HttpDownload::OnHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* self = static_cast<HttpDownload*>(userdata);
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  std::lock_guard lock(self->mutex_);
  if (colon == std::string::npos) {
    // A status line starts a new response (after a redirect): forget the previous headers.
    if (line.rfind("HTTP/", 0) == 0 || line.rfind("ICY", 0) == 0) self->headers_ = {};
    return size * count;
  }
  const std::string name = AsciiLower(TrimAscii(line.substr(0, colon)));
  const std::string value = TrimAscii(line.substr(colon + 1));
  self->headers_.fields.emplace_back(name, value);
  if (name == "content-type") self->headers_.contentType = AsciiLower(value);
  if (name == "icy-metaint") {
    try {
      // std::stoi throws on text that is no number or too large, and an exception must not pass
      // through libcurl's C code. Such values, like negative ones, count as no metadata.
      self->headers_.metaInterval = std::max(0, std::stoi(value));
    } catch (...) {
      self->headers_.metaInterval = 0;
    }
  }
  return size * count;
}

// Called with each body block, but only the first call acts. The start of the body is the point
// where redirects are over and headers_ belongs to the final response.
void HttpDownload::HeadersDone() {
  {
    std::lock_guard lock(mutex_);
    if (headersDone_) return;
    curl_off_t length = -1;
    if (curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) == CURLE_OK) {
      headers_.contentLength = length;
    }
    audioUntilMeta_ = headers_.metaInterval;
    headersDone_ = true;
  }
  headersCond_.NotifyAll();
}

size_t HttpDownload::OnWrite(char* data, size_t size, size_t count, void* userdata) {
  auto* self = static_cast<HttpDownload*>(userdata);
  if (self->stop_.load()) return 0;
  // Must come before TakeBody, since it sets how much audio precedes the first metadata block.
  self->HeadersDone();
  self->TakeBody(reinterpret_cast<const uint8_t*>(data), size * count);
  return size * count;
}

// Icecast and Shoutcast put a metadata block after every `icy-metaint` bytes of audio: one
// length byte (x 16 bytes), then the text, padded with zeros.
void HttpDownload::TakeBody(const uint8_t* data, size_t bytes) {
  // Blocks from libcurl can split the stream anywhere, so the position is kept in members between
  // calls: metaLength_ is -1 within audio, otherwise the metadata bytes still to come. A length
  // byte of 2 announces 32 bytes of text; if it is the last byte of a block, the text is picked up
  // on the next call.
  int interval;
  {
    std::lock_guard lock(mutex_);
    interval = headers_.metaInterval;
  }
  if (interval <= 0) {
    buffer_->Append(data, bytes);
    return;
  }
  size_t at = 0;
  while (at < bytes) {
    if (metaLength_ < 0 && audioUntilMeta_ > 0) {
      const size_t n = std::min<size_t>(bytes - at, static_cast<size_t>(audioUntilMeta_));
      buffer_->Append(data + at, n);
      audioUntilMeta_ -= static_cast<int64_t>(n);
      at += n;
      continue;
    }
    if (metaLength_ < 0) {
      metaLength_ = data[at++] * 16;
      metaText_.clear();
    }
    const size_t n = std::min<size_t>(bytes - at, static_cast<size_t>(metaLength_));
    metaText_.append(reinterpret_cast<const char*>(data + at), n);
    metaLength_ -= static_cast<int>(n);
    at += n;
    // A length byte of 0 gets here at once with empty text, so audio resumes without a callback.
    if (metaLength_ == 0) {
      metaLength_ = -1;
      audioUntilMeta_ = interval;
      const size_t zero = metaText_.find('\0');
      if (zero != std::string::npos) metaText_.resize(zero);
      if (!metaText_.empty() && onMeta_ && !stop_.load()) {
        try {
          // Runs on the download thread with mutex_ released, so the callback may call Headers.
          onMeta_(metaText_);
        } catch (...) {
        }
      }
    }
  }
}

int HttpDownload::OnProgress(void* userdata, int64_t, int64_t, int64_t, int64_t) {
  // A nonzero result aborts the transfer. libcurl calls this even while no data arrives, so a stop
  // also gets through on a stalled connection.
  return static_cast<HttpDownload*>(userdata)->stop_.load() ? 1 : 0;
}

void HttpDownload::Run() {
  SetCurrentThreadName("AudioDownload");
  CURL* curl = curl_easy_init();
  if (!curl) {
    buffer_->Finish(ErrorCode::OutOfMemory, "cannot start a download");
    done_.store(true);
    headersCond_.NotifyAll();
    return;
  }
  curl_ = curl;
  char errorText[CURL_ERROR_SIZE] = {};
  curl_slist* extra = nullptr;
  if (requestMeta_) extra = curl_slist_append(extra, "Icy-MetaData: 1");
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols_.c_str());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, curl_tls::RedirectProtocols(url_));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, 1L);  // Shoutcast v1 answers "ICY 200 OK"
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  // Nothing at all for the read timeout: the peer is gone.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl takes whole seconds and reads 0 as no limit, hence rounding up with a minimum of 1:
  // 2500 ms becomes 3 s, 0 ms becomes 1 s.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max(1, (options_.readTimeoutMs + 999) / 1000)));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_tls::ApplyCertificateAuthorities(curl, options_.caFile);
  if (extra) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, extra);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpDownload::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpDownload::OnWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpDownload::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    HeadersDone();  // an empty body still has its headers
    buffer_->Finish(ErrorCode::Ok, {});
  } else if (stop_.load()) {
    // A requested stop is no error: the code is Ok and only the text differs from a complete
    // download.
    buffer_->Finish(ErrorCode::Ok, "stopped");
  } else {
    const std::string text = errorText[0] ? errorText : curl_easy_strerror(result);
    buffer_->Finish(CodeOf(result), RedactUrl(url_) + ": " + text);
  }
  // libcurl uses the header list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(extra);
  {
    std::lock_guard lock(mutex_);
    curl_ = nullptr;
    // Set after Finish, so whoever wakes from StopAndWait finds the buffer finished, and under the
    // mutex, so a waiter between its check and its sleep does not miss the change.
    done_.store(true);
  }
  curl_easy_cleanup(curl);
  headersCond_.NotifyAll();
}

}  // namespace velora::audio
