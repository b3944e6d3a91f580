// One download over libcurl on a thread of its own: an HTTP or HTTPS audio stream (Icecast,
// Shoutcast, with their ICY metadata taken out of the audio and handed on as text), or a remote
// file over HTTP, HTTPS or FTP. The bytes land in a DownloadBuffer that readers wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audiolib/audio_error.h"
#include "base/clock.h"

namespace velora::audio {

// Network settings. Every address is checked against the system's certificate store (and the
// trusted certificate named here, in addition to it); TLS 1.2 at least; an https address is never
// redirected to http.
struct NetOptions {
  int connectTimeoutMs = 5000;
  // A download that receives nothing for this long has failed (and a reader waiting for data
  // gives up after it).
  int readTimeoutMs = 5000;
  // Audio a live stream keeps decoded for its readers, and the part of it that must be there
  // before the stream counts as open (and that a new reader starts with).
  int bufferMs = 5000;
  int prebufferPercent = 75;
  std::string userAgent = "Velora";
  std::string caFile;  // a studio server's own certificate (PEM), trusted besides the system store
};

void SetNetDefaults(const NetOptions& options);
NetOptions NetDefaults();

// Bytes downloaded so far, readable at any offset while the download goes on. A live stream
// keeps only a window behind the reading position (`keepBehind` bytes); a file keeps all.
class DownloadBuffer {
public:
  explicit DownloadBuffer(int64_t keepBehind = -1) : keepBehind_(keepBehind) {}

  void Append(const uint8_t* data, size_t bytes);
  void Finish(ErrorCode code, const std::string& error);  // no more data will come

  // Reads up to `bytes` at `offset`, waiting up to `timeoutMs` for data that has not arrived.
  // Returns the bytes read, 0 at the end of the data (or when the wait timed out, with
  // *timedOut set), -1 for an offset that was already dropped.
  int64_t ReadAt(int64_t offset, void* out, int64_t bytes, int timeoutMs, bool* timedOut = nullptr);
  // Waits until `bytes` are there or the download has finished; false on timeout.
  bool WaitFor(int64_t bytes, int timeoutMs);
  int64_t Size() const;
  bool Finished() const;
  ErrorCode Error() const;
  std::string ErrorText() const;

private:
  mutable std::mutex mutex_;
  ClockCondition cond_;
  std::vector<uint8_t> data_;
  int64_t base_ = 0;  // offset of data_[0]
  int64_t keepBehind_;
  bool finished_ = false;
  ErrorCode error_ = ErrorCode::Ok;
  std::string errorText_;
};

struct DownloadHeaders {
  std::vector<std::pair<std::string, std::string>> fields;  // names in lower case
  std::string contentType;
  int64_t contentLength = -1;
  int metaInterval = 0;  // icy-metaint: audio bytes between metadata blocks
  std::string Get(const std::string& lowerName) const;
};

class HttpDownload : public std::enable_shared_from_this<HttpDownload> {
public:
  using MetaCallback = std::function<void(const std::string& meta)>;
  // `protocols`: the ones the address may use ("http,https" or "http,https,ftp"); redirects may
  // only lead to http and https. The download starts at once on its own thread, which keeps
  // the object alive until it ends (so a metadata callback may drop the last outside reference).
  static std::shared_ptr<HttpDownload> Start(std::string url, NetOptions options,
                                             std::shared_ptr<DownloadBuffer> buffer,
                                             std::string protocols, bool requestMeta,
                                             MetaCallback onMeta);
  HttpDownload(std::string url, NetOptions options, std::shared_ptr<DownloadBuffer> buffer,
               std::string protocols, bool requestMeta, MetaCallback onMeta);
  ~HttpDownload();

  // Waits until the response headers are in (or the download failed). False on failure or
  // timeout; the buffer then holds the error.
  bool WaitForHeaders(int timeoutMs);
  DownloadHeaders Headers() const;
  // Ends the download soon (the thread notices within a second) without waiting for it.
  void Stop();
  // Stop() and wait until the thread no longer calls back (not from the callback itself).
  void StopAndWait();
  bool Running() const { return !done_.load(); }

private:
  void Run();
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
  void TakeBody(const uint8_t* data, size_t bytes);
  void HeadersDone();

  std::string url_;
  NetOptions options_;
  std::shared_ptr<DownloadBuffer> buffer_;
  std::string protocols_;
  bool requestMeta_;
  MetaCallback onMeta_;

  mutable std::mutex mutex_;
  ClockCondition headersCond_;
  DownloadHeaders headers_;
  bool headersDone_ = false;
  void* curl_ = nullptr;

  // ICY metadata parsing (download thread).
  int64_t audioUntilMeta_ = 0;
  int metaLength_ = -1;  // -1: expecting the length byte; else bytes of text still to come
  std::string metaText_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A redacted address for messages: user information and query removed.
std::string RedactUrl(const std::string& url);

// Text helpers of the network readers, for ASCII protocol text (schemes, header names and values).
std::string AsciiLower(std::string s);
std::string TrimAscii(const std::string& s);

}  // namespace velora::audio
