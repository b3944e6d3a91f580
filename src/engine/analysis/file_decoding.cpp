/*
 * Lets the audio library decode an IFileData through length, read and seek callbacks, and raises
 * the library's errors as EBassAudio. The read and seek callbacks share one byte position, which
 * reading advances and seeking replaces. A separate mapping turns the library's stream types into
 * numeric codes.
 */
#include "engine/analysis/file_decoding.h"

#include <algorithm>

#include "application/text_format.h"
#include "engine/bass_helpers.h"

namespace velora {

std::unique_ptr<audio::Decoder> OpenFileDataDecoder(const Ref<IFileData>& iData, bool iPrescan, const char* iCallName) {
  if (!iData) throw EBassAudio(QStringLiteral("%1: Error %2").arg(QString::fromLatin1(iCallName), BassErrorText(2)), 2);
  // Held by shared pointer because the callbacks go on using it after this function has returned.
  auto position = std::make_shared<int64_t>(0);
  audio::FileProcs procs;
  procs.length = [iData] { return uint64_t(std::max<int64_t>(0, iData->GetSize())); };
  procs.read = [iData, position](void* buffer, int64_t bytes) -> int64_t {
    const int count = int(std::min<int64_t>(bytes, 1 << 20));
    // Data still arriving is awaited up to the end of the requested range, which is at most 1 MiB
    // per call.
    if (iData->IsIncomplete()) iData->WaitForPosition(*position + count);
    const int n = iData->Read(*position, buffer, count);
    if (n > 0) *position += n;
    // A negative result becomes -1 and, like an empty read, leaves the position unchanged.
    return n < 0 ? -1 : n;
  };
  procs.seek = [position](uint64_t offset) {
    *position = int64_t(offset);
    // Only the offset is stored; the data is not touched until the next read.
    return true;
  };
  audio::DecoderOptions options;
  options.prescan = iPrescan;
  try {
    return audio::OpenUserDecoder(std::move(procs), options);
  } catch (const audio::AudioError& e) {
    throw EBassAudio(QStringLiteral("%1: Error %2").arg(QString::fromLatin1(iCallName), BassErrorText(e.CodeValue())),
                     e.CodeValue());
  }
}

uint32_t StreamTypeCode(audio::StreamType iType) {
  using audio::StreamType;
  switch (iType) {
    case StreamType::OggVorbis: return kCTypeOggVorbis;
    case StreamType::Mp1: return 0x10003;
    case StreamType::Mp2: return kCTypeMp2;
    case StreamType::Mp3: return 0x10005;
    case StreamType::Aiff: return 0x10006;
    case StreamType::Opus: return 0x11200;
    case StreamType::Wma: return kCTypeWma;
    case StreamType::Flac: return kCTypeFlac;
    case StreamType::OggFlac: return kCTypeOggFlac;
    case StreamType::Aac: return kCTypeAac;
    case StreamType::Mp4: return kCTypeMp4;
    case StreamType::Alac: return kCTypeAlac;
    case StreamType::Wave: return kCTypeWavFlag | 1;
    // Types without a case of their own share this code.
    default: return 0x10000;
  }
}

}  // namespace velora
