// Network audio: live streams (Icecast, Shoutcast, any HTTP or HTTPS audio stream) decoded once
// into a split source that any number of readers share, and remote files (http, https, ftp)
// opened as finite, seekable decoding channels while they download.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "audiolib/decode_channel.h"
#include "audiolib/net/http_download.h"
#include "audiolib/split_stream.h"

namespace velora::audio {

// The title in an ICY metadata text ("StreamTitle='...';"); false when there is none.
bool StreamTitleOf(const std::string& meta, std::string* title);

// The first network address (http or https) a playlist names: M3U and extended M3U (one address
// a line, "#" comments) or PLS ("FileN=" entries, lowest N first). Entries naming local files or
// other schemes are skipped, so a playlist from a server can never make the player open a local
// file. Empty when there is none.
std::string FirstStreamAddressOf(const std::string& playlistText);

class NetworkStream : public std::enable_shared_from_this<NetworkStream> {
public:
  // Connects (following playlists up to 5 deep), reads the stream's format and decodes until
  // the pre-buffer is there. Throws AudioError: IllegalParameter for an address that is not
  // http or https, NoInternetConnection, ConnectionTimedOut, CannotOpenFile (HTTP errors,
  // certificates, playlists without an address), UnsupportedFileFormat.
  static std::shared_ptr<NetworkStream> Open(const std::string& url,
                                             const NetOptions& options = NetDefaults());
  ~NetworkStream();  // ends the download
  NetworkStream(const NetworkStream&) = delete;
  NetworkStream& operator=(const NetworkStream&) = delete;

  const std::string& Url() const { return url_; }            // as asked for
  const std::string& StreamUrl() const { return streamUrl_; }  // after playlists
  ChannelInfo Info() const { return info_; }
  const std::shared_ptr<SplitSource>& Source() const { return source_; }

  // A reader of the stream. It starts with the pre-buffer (the same moment for every reader
  // made at the same time) and plays silence while the download is late.
  std::shared_ptr<SplitChannel> CreateReader(const std::vector<int>& channelMap = {});

  // Called on the download thread with each new metadata text (a text equal to the previous one
  // is not reported again).
  using MetaCallback = std::function<void(const std::string& meta)>;
  // Called once, on the decoding thread, when the download has ended (the server closed the
  // connection, the network failed, or the data ran out) and its audio is in the buffer.
  using EndCallback = std::function<void()>;
  int AddMetaSync(MetaCallback callback);
  int AddEndSync(EndCallback callback);
  void RemoveSync(int id);

  std::string Meta() const;        // the last metadata text
  std::vector<TagBlock> Tags() const;  // Http: the response headers; Icy: its icy-* headers; Meta
  bool HasEnded() const { return ended_.load(); }
  std::string EndReason() const;   // empty while running or after a clean end
  int64_t DownloadedBytes() const { return buffer_->Size(); }

  NetworkStream(std::string url, NetOptions options);

private:
  void Connect();
  void DecodeLoop();
  void OnMeta(const std::string& meta);
  void FireEnd();

  std::string url_;
  std::string streamUrl_;
  NetOptions options_;
  std::shared_ptr<DownloadBuffer> buffer_;
  std::shared_ptr<HttpDownload> download_;
  DownloadHeaders headers_;
  std::unique_ptr<Decoder> decoder_;
  int64_t readOffset_ = 0;  // decoder's byte position (decoding thread)
  ChannelInfo info_;
  std::shared_ptr<SplitSource> source_;
  int64_t prebufferFrames_ = 0;

  mutable std::mutex syncMutex_;
  std::map<int, MetaCallback> metaSyncs_;
  std::map<int, EndCallback> endSyncs_;
  int nextSync_ = 1;
  std::string meta_;
  std::string endReason_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::thread decodeThread_;
};

// A file on a server, downloading in the background: its procedures give the length the
// server announced and make reads wait for data that has not arrived yet (up to the read
// timeout), so the file decodes and seeks like a local one while it downloads.
class RemoteFile {
public:
  // Throws AudioError as NetworkStream::Open; IllegalParameter for schemes other than http,
  // https and ftp.
  static std::shared_ptr<RemoteFile> Open(const std::string& url,
                                          const NetOptions& options = NetDefaults());
  RemoteFile(std::string url, NetOptions options);

  // Procedures over the download (they keep the download alive).
  FileProcs Procs();
  int64_t Length() const { return length_; }  // -1 when the server did not say
  int64_t DownloadedBytes() const { return buffer_->Size(); }
  bool Complete() const;
  const DownloadHeaders& Headers() const { return headers_; }

private:
  std::string url_;
  NetOptions options_;
  std::shared_ptr<DownloadBuffer> buffer_;
  std::shared_ptr<HttpDownload> download_;
  DownloadHeaders headers_;
  int64_t length_ = -1;
};

// A remote file as a decoding channel (finite, seekable, with its length).
std::shared_ptr<DecodeChannel> OpenRemoteFileChannel(const std::string& url,
                                                     const StreamOptions& streamOptions = {},
                                                     const NetOptions& options = NetDefaults());

}  // namespace velora::audio
