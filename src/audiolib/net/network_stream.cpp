/*
 * Turns an HTTP or HTTPS address into a live stream that is decoded once for several readers, and
 * a remote file into read and seek procedures over its growing download. For a stream, the
 * connecting step follows playlists, opens a decoder on the download buffer and creates the split
 * source; only then does the decoding thread start, since it uses all three. Bytes pass from the
 * download thread into the buffer, and the decoding thread pulls them out and feeds frames to the
 * source. Callback lists, the metadata text and the end reason are shared between threads under
 * one mutex. A remote file has no decoding thread here: its reads wait on the buffer directly.
 */
#include "audiolib/net/network_stream.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

#include "audiolib/library.h"
#include "audiolib/net/http_download.h"
#include "base/thread_name.h"

namespace velora::audio {
namespace {

// Depth counts from 0, so five playlists in a row are followed and the sixth address has to be a
// stream itself.
constexpr int kMaxPlaylistDepth = 5;
constexpr int64_t kMaxPlaylistBytes = 64 * 1024;
// How much of a live stream's bytes stays behind the decoder (the demuxer's probing seeks back).
constexpr int64_t kKeepBehindBytes = 1 << 20;

bool HasScheme(const std::string& url, std::initializer_list<const char*> schemes) {
  const std::string lower = AsciiLower(url.substr(0, 8));
  for (const char* s : schemes)
    if (lower.rfind(std::string(s) + "://", 0) == 0) return true;
  return false;
}

// The content type decides first, matched as a prefix so that "audio/x-mpegurl; charset=utf-8"
// still counts. The name is consulted only for a missing or generic type: an address ending in
// .m3u that is served as audio/mpeg is a stream.
bool IsPlaylist(const std::string& contentType, const std::string& url) {
  static const char* kTypes[] = {"audio/x-mpegurl", "audio/mpegurl", "audio/x-scpls",
                                 "application/pls+xml", "application/x-mpegurl",
                                 "audio/scpls"};
  for (const char* t : kTypes)
    if (contentType.rfind(t, 0) == 0) return true;
  std::string path = AsciiLower(url);
  // Cuts the query and fragment so the extension is really at the end: "/live.m3u?id=7" becomes
  // "/live.m3u".
  const size_t q = path.find_first_of("?#");
  if (q != std::string::npos) path.erase(q);
  auto endsWith = [&](const char* ext) {
    const std::string e = ext;
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  // A server that labels a playlist as plain text or octets is still followed by its name.
  const bool generic = contentType.empty() || contentType.rfind("text/", 0) == 0 ||
                       contentType.rfind("application/octet-stream", 0) == 0;
  return generic && (endsWith(".m3u") || endsWith(".pls"));
}

}  // namespace

// The match is non-greedy and ends at the first quote followed by a semicolon, so an apostrophe
// inside a title survives: StreamTitle='Don't Stop'; gives Don't Stop. An empty title still
// returns true. Without a match *title is left as it was; a null title just tests for presence.
bool StreamTitleOf(const std::string& meta, std::string* title) {
  static const std::regex kTitle("StreamTitle='(.*?)';");
  std::smatch m;
  if (!std::regex_search(meta, m, kTitle)) return false;
  if (title) *title = m[1].str();
  return true;
}

// Collects numbered PLS entries and plain lines in one pass, without deciding on a format first,
// then returns the first http or https address, numbered entries before plain lines.
std::string FirstStreamAddressOf(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::map<long, std::string> plsEntries;
  std::vector<std::string> m3uEntries;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte order mark would otherwise stick to the first line and hide its scheme or its
    // leading "[" or "#".
    if (first && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF) line.erase(0, 3);
    first = false;
    line = TrimAscii(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const std::string lower = AsciiLower(line);
    if (lower.rfind("file", 0) == 0) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) {
        long n = 0;
        try {
          n = std::stol(line.substr(4, eq - 4));
        } catch (...) {
          continue;
        }
        // The map sorts by number, so File1 wins over File2 whatever their order in the text;
        // emplace keeps the first of two entries with the same number.
        plsEntries.emplace(n, TrimAscii(line.substr(eq + 1)));
        continue;
      }
    }
    // Drops PLS keys such as "Title1=..." or "NumberOfEntries=2", but keeps an address that has
    // "=" in its query.
    if (line.find('=') != std::string::npos && !HasScheme(line, {"http", "https"})) continue;
    m3uEntries.push_back(line);
  }
  for (const auto& [n, entry] : plsEntries)
    if (HasScheme(entry, {"http", "https"})) return entry;
  for (const auto& entry : m3uEntries)
    if (HasScheme(entry, {"http", "https"})) return entry;
  return {};
}

// ---- NetworkStream

NetworkStream::NetworkStream(std::string url, NetOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}

std::shared_ptr<NetworkStream> NetworkStream::Open(const std::string& url,
                                                   const NetOptions& options) {
  if (!HasScheme(url, {"http", "https"})) {
    throw AudioError(ErrorCode::IllegalParameter,
                     RedactUrl(url) + ": not an http or https address");
  }
  auto stream = std::make_shared<NetworkStream>(url, options);
  stream->Connect();
  // The thread holds a plain pointer, not a reference: a shared pointer here would keep the stream
  // alive for as long as it decodes. The destructor joins the thread instead.
  stream->decodeThread_ = std::thread([s = stream.get()] { s->DecodeLoop(); });
  // Wait for the pre-buffer: a listener that starts now has that much ahead of it.
  Clock& clock = Clock::Current();
  const auto deadline =
      clock.Monotonic() + std::chrono::milliseconds(options.readTimeoutMs + options.bufferMs);
  // Running out of time is not an error: the stream is returned with whatever has been decoded.
  // Checking ended_ keeps a stream shorter than the pre-buffer from waiting for the full deadline,
  // 10 seconds with the default options.
  while (stream->source_->WrittenFrames() < stream->prebufferFrames_ && !stream->ended_.load() &&
         clock.Monotonic() < deadline) {
    clock.SleepFor(std::chrono::milliseconds(10));
  }
  return stream;
}

void NetworkStream::Connect() {
  std::string current = url_;
  for (int depth = 0;; ++depth) {
    // Each hop gets a fresh buffer, so playlist text never precedes the audio of the next address
    // and the decoder can start at offset 0.
    buffer_ = std::make_shared<DownloadBuffer>(kKeepBehindBytes);
    download_ = HttpDownload::Start(current, options_, buffer_, "http,https", true,
                                    [this](const std::string& m) { OnMeta(m); });
    if (!download_->WaitForHeaders(options_.connectTimeoutMs + options_.readTimeoutMs)) {
      download_->Stop();
      download_.reset();
      // A failed wait with no error recorded in the buffer means that the time ran out.
      const ErrorCode code =
          buffer_->Error() == ErrorCode::Ok ? ErrorCode::ConnectionTimedOut : buffer_->Error();
      const std::string text = buffer_->ErrorText();
      throw AudioError(code, text.empty() ? RedactUrl(current) + ": no answer" : text);
    }
    headers_ = download_->Headers();
    if (!IsPlaylist(headers_.contentType, current)) break;
    if (depth >= kMaxPlaylistDepth) {
      throw AudioError(ErrorCode::CannotOpenFile, RedactUrl(url_) + ": playlists nested too deep");
    }
    // Returns early once the playlist has ended or the size limit is reached. If the server keeps
    // the connection open, this waits for the read timeout and then uses what has arrived.
    buffer_->WaitFor(kMaxPlaylistBytes, options_.readTimeoutMs);
    std::string text(static_cast<size_t>(std::min(buffer_->Size(), kMaxPlaylistBytes)), '\0');
    const int64_t n = buffer_->ReadAt(0, text.data(), static_cast<int64_t>(text.size()), 0);
    text.resize(static_cast<size_t>(std::max<int64_t>(0, n)));
    download_->Stop();
    download_.reset();
    const std::string next = FirstStreamAddressOf(text);
    if (next.empty()) {
      throw AudioError(ErrorCode::CannotOpenFile,
                       RedactUrl(current) + ": the playlist names no network address");
    }
    current = next;
  }
  streamUrl_ = current;

  // The decoder reads the download as it arrives; a read that waits longer than the read
  // timeout ends the stream.
  FileProcs procs;
  procs.length = [] { return uint64_t{0}; };  // a live stream has no length
  procs.read = [this](void* out, int64_t bytes) -> int64_t {
    // Looks like the end of the data to the decoder, which lets the decoding loop finish when the
    // stream is being destroyed.
    if (stop_.load()) return 0;
    bool timedOut = false;
    const int64_t n = buffer_->ReadAt(readOffset_, out, bytes, options_.readTimeoutMs, &timedOut);
    if (n > 0) readOffset_ += n;
    return n;
  };
  // Any offset is accepted. One that has already left the buffer's window shows up as -1 at the
  // next read.
  procs.seek = [this](uint64_t offset) {
    readOffset_ = static_cast<int64_t>(offset);
    return true;
  };
  try {
    // The decoder already reads through these procedures while it opens, on the calling thread.
    // readOffset_ needs no lock because the decoding thread starts only after Connect() returns.
    decoder_ = OpenUserDecoder(std::move(procs), {});
  } catch (...) {
    download_->Stop();
    download_.reset();
    throw;
  }
  info_.sampleRate = decoder_->SampleRate();
  info_.channels = decoder_->Channels();
  info_.type = decoder_->Type();
  const int bufferMs = std::max(100, options_.bufferMs);
  source_ = SplitSource::CreateFed(info_.sampleRate, info_.channels, info_.type, bufferMs + 1000);
  // With 44100 Hz, 5000 ms and 75 percent this is 165375 frames, or 3.75 seconds. The product
  // passes 16 billion before the divisions, so it has to start in 64 bits. The clamp keeps the
  // target within bufferMs, which the source's size exceeds by a second.
  prebufferFrames_ = int64_t{info_.sampleRate} * bufferMs *
                     std::clamp(options_.prebufferPercent, 0, 100) / 100 / 1000;
}

NetworkStream::~NetworkStream() {
  stop_.store(true);
  // No metadata callback may reach this object once it is gone.
  if (download_) download_->StopAndWait();
  // Ends a read the decoding thread may be waiting in; otherwise the join below could take as long
  // as the read timeout.
  buffer_->Finish(ErrorCode::Ok, "stopped");
  // A sync callback may let go of the last reference: the thread it runs on cannot wait for
  // itself, so it is left to finish on its own (it touches nothing of ours after the callback).
  if (decodeThread_.joinable()) {
    if (decodeThread_.get_id() == std::this_thread::get_id()) {
      decodeThread_.detach();
    } else {
      decodeThread_.join();
    }
  }
  download_.reset();
}

void NetworkStream::DecodeLoop() {
  SetCurrentThreadName("AudioNetStream");
  std::vector<float> block(static_cast<size_t>(kBlockFrames) * info_.channels);
  try {
    while (!stop_.load()) {
      const int64_t n = decoder_->Read(block.data(), kBlockFrames);
      if (n <= 0) break;
      source_->FeedFrames(block.data(), n);
    }
  } catch (const AudioError& e) {
    std::lock_guard lock(syncMutex_);
    // A decoder error takes precedence: the download's own error is used below only if this is
    // still empty.
    endReason_ = e.what();
  }
  // The stream is being destroyed, so the end callbacks are not called.
  if (stop_.load()) return;
  {
    std::lock_guard lock(syncMutex_);
    if (endReason_.empty() && buffer_->Error() != ErrorCode::Ok) endReason_ = buffer_->ErrorText();
  }
  FireEnd();
}

// The source is closed and ended_ set before the callbacks run, so HasEnded() is already true
// inside them. They are copied under the lock and called without it, because a callback that adds
// or removes a sync takes the same mutex. One removed after the copy may still be called.
void NetworkStream::FireEnd() {
  source_->EndOfData();
  ended_.store(true);
  std::vector<EndCallback> callbacks;
  {
    std::lock_guard lock(syncMutex_);
    for (const auto& [id, cb] : endSyncs_) callbacks.push_back(cb);
  }
  for (const auto& cb : callbacks) {
    try {
      cb();
    } catch (...) {
    }
  }
}

// Stores the text before calling out, so Meta() inside a callback returns the new one. Text can
// arrive while Open() is still running, before a caller can add a sync; Meta() is the way to get
// it.
void NetworkStream::OnMeta(const std::string& meta) {
  std::vector<MetaCallback> callbacks;
  {
    std::lock_guard lock(syncMutex_);
    if (meta == meta_) return;
    meta_ = meta;
    for (const auto& [id, cb] : metaSyncs_) callbacks.push_back(cb);
  }
  for (const auto& cb : callbacks) {
    try {
      cb(meta);
    } catch (...) {
    }
  }
}

std::shared_ptr<SplitChannel> NetworkStream::CreateReader(const std::vector<int>& channelMap) {
  auto split = source_->CreateSplit({channelMap, true});
  // The pre-buffer's size as 32-bit float samples: 165375 frames in stereo come to 1323000 bytes.
  split->ResetBehind(prebufferFrames_ * info_.channels * 4);
  return split;
}

// Both kinds of sync draw from one counter, so an id belongs to a single map and RemoveSync()
// needs no kind. Ids are not reused.
int NetworkStream::AddMetaSync(MetaCallback callback) {
  std::lock_guard lock(syncMutex_);
  metaSyncs_.emplace(nextSync_, std::move(callback));
  return nextSync_++;
}

int NetworkStream::AddEndSync(EndCallback callback) {
  std::lock_guard lock(syncMutex_);
  endSyncs_.emplace(nextSync_, std::move(callback));
  return nextSync_++;
}

void NetworkStream::RemoveSync(int id) {
  std::lock_guard lock(syncMutex_);
  if (!metaSyncs_.erase(id) && !endSyncs_.erase(id)) {
    throw AudioError(ErrorCode::InvalidHandle, "no such sync");
  }
}

std::string NetworkStream::Meta() const {
  std::lock_guard lock(syncMutex_);
  return meta_;
}

std::string NetworkStream::EndReason() const {
  std::lock_guard lock(syncMutex_);
  return endReason_;
}

// The Http and Icy blocks are present even when empty, and icy-* headers appear in both. headers_
// is read without a lock because only Connect() writes it, before Open() hands the stream out.
std::vector<TagBlock> NetworkStream::Tags() const {
  TagBlock http{TagKind::Http, {}, {}};
  TagBlock icy{TagKind::Icy, {}, {}};
  for (const auto& [name, value] : headers_.fields) {
    http.fields.emplace_back(name, value);
    if (name.rfind("icy-", 0) == 0) icy.fields.emplace_back(name, value);
  }
  std::vector<TagBlock> tags{http, icy};
  const std::string meta = Meta();
  if (!meta.empty()) tags.push_back(TagBlock{TagKind::Meta, {{"meta", meta}}, {}});
  return tags;
}

// ---- RemoteFile

RemoteFile::RemoteFile(std::string url, NetOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}

std::shared_ptr<RemoteFile> RemoteFile::Open(const std::string& url, const NetOptions& options) {
  if (!HasScheme(url, {"http", "https", "ftp"})) {
    throw AudioError(ErrorCode::IllegalParameter,
                     RedactUrl(url) + ": not an http, https or ftp address");
  }
  auto file = std::make_shared<RemoteFile>(url, options);
  // Without a keep-behind limit the buffer retains the whole file, which is what makes seeking
  // back possible.
  file->buffer_ = std::make_shared<DownloadBuffer>();
  file->download_ = HttpDownload::Start(url, options, file->buffer_, "http,https,ftp", false,
                                        nullptr);
  // A failed header wait is tolerated if the download has finished without an error, since all its
  // bytes are then in the buffer.
  if (!file->download_->WaitForHeaders(options.connectTimeoutMs + options.readTimeoutMs) &&
      (file->buffer_->Error() != ErrorCode::Ok || !file->buffer_->Finished())) {
    const ErrorCode code = file->buffer_->Error() == ErrorCode::Ok ? ErrorCode::ConnectionTimedOut
                                                                    : file->buffer_->Error();
    const std::string text = file->buffer_->ErrorText();
    throw AudioError(code, text.empty() ? RedactUrl(url) + ": no answer" : text);
  }
  file->headers_ = file->download_->Headers();
  file->length_ = file->headers_.contentLength;
  // With no announced length, a finished download supplies it; otherwise it stays -1.
  if (file->length_ < 0 && file->buffer_->Finished()) file->length_ = file->buffer_->Size();
  return file;
}

// A failed download is finished too, so the error has to be checked as well.
bool RemoteFile::Complete() const {
  return buffer_->Finished() && buffer_->Error() == ErrorCode::Ok;
}

// The procedures share a state of their own rather than pointing at this object, so they may
// outlive it. Each call returns an independent read position, but the download is common: closing
// one set stops it for the others.
FileProcs RemoteFile::Procs() {
  struct State {
    std::shared_ptr<DownloadBuffer> buffer;
    std::shared_ptr<HttpDownload> download;
    int64_t position = 0;
    int64_t length = -1;
    int timeoutMs = 0;
  };
  auto state = std::make_shared<State>();
  state->buffer = buffer_;
  state->download = download_;
  state->length = length_;
  state->timeoutMs = options_.readTimeoutMs;
  FileProcs procs;
  procs.length = [state]() -> uint64_t {
    return state->length > 0 ? static_cast<uint64_t>(state->length) : 0;
  };
  procs.read = [state](void* out, int64_t bytes) -> int64_t {
    bool timedOut = false;
    const int64_t n = state->buffer->ReadAt(state->position, out, bytes, state->timeoutMs, &timedOut);
    // Unlike the live stream, a timeout here is an error and not an end, so a stalled file is not
    // taken for a shorter one.
    if (n < 0 || (n == 0 && timedOut)) return -1;  // the data did not come in time
    if (n == 0 && state->buffer->Error() != ErrorCode::Ok) return -1;
    state->position += n;
    return n;
  };
  procs.seek = [state](uint64_t offset) {
    // Seeking exactly to the length is allowed, and with an unknown length any offset is. The seek
    // itself does not wait; the next read does.
    if (state->length >= 0 && static_cast<int64_t>(offset) > state->length) return false;
    state->position = static_cast<int64_t>(offset);
    return true;
  };
  procs.close = [state] {
    if (state->download) state->download->Stop();
    state->download.reset();
  };
  return procs;
}

std::shared_ptr<DecodeChannel> OpenRemoteFileChannel(const std::string& url,
                                                     const StreamOptions& streamOptions,
                                                     const NetOptions& options) {
  // The RemoteFile goes away on return; the procedures keep its buffer and download.
  auto file = RemoteFile::Open(url, options);
  return DecodeChannel::OpenUser(file->Procs(), streamOptions);
}

}  // namespace velora::audio
