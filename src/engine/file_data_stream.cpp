/*
 * Adapts file data, which is read at explicit offsets, to the length, read and seek callbacks of a
 * decoding stream. Each opened stream gets its own position, shared by its read and seek
 * callbacks, and the callbacks' captured references keep the data alive.
 */
#include "engine/file_data_stream.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "application/file_manager_stores.h"
#include "audiolib/decode_channel.h"
#include "engine/bass_helpers.h"

namespace velora {

std::shared_ptr<audio::DecodeChannel> OpenFileDataStream(const Ref<IFileData>& data) {
  if (!data) RaiseBassError(QStringLiteral("BASS_StreamCreateFileUser"), int(audio::ErrorCode::IllegalParameter));
  // The decoder reads sequentially from its own position; the file data is read at offsets.
  auto position = std::make_shared<std::atomic<int64_t>>(0);
  audio::FileProcs procs;
  procs.length = [data]() -> uint64_t {
    const int64_t size = data->GetSize();
    return size > 0 ? uint64_t(size) : 0;
  };
  procs.read = [data, position](void* buffer, int64_t bytes) -> int64_t {
    // An exception becomes -1, so none passes into the library's calling code.
    try {
      const int count = int(std::min<int64_t>(bytes, INT_MAX));
      const int read = data->Read(position->load(), buffer, count);
      // Advances by what arrived, not what was asked: 1000 bytes from a 4096-byte request move the
      // position by 1000.
      if (read > 0) position->fetch_add(read);
      return read < 0 ? -1 : read;
    } catch (...) {
      return -1;
    }
  };
  procs.seek = [data, position](uint64_t offset) {
    const int64_t size = data->GetSize();
    // Seeking exactly to the end is allowed: with size 1000, offset 1000 passes and 1001 fails. A
    // negative size skips the check.
    if (size >= 0 && int64_t(offset) > size) return false;
    position->store(int64_t(offset));
    return true;
  };
  return BassCall("BASS_StreamCreateFileUser", [&] { return audio::DecodeChannel::OpenUser(std::move(procs)); });
}

Ref<IFileData> OpenLocalFileData(const QString& path) {
  return std::make_shared<TStreamFileData>(new TFileStream(path, TFileStream::fmOpenRead), true);
}

}  // namespace velora
