// Opening files and user data streams, kept apart from the channel itself so that programs
// which build channels over their own decoders do not pull in the file decoders.
#include "audiolib/decode_channel.h"

namespace velora::audio {

std::shared_ptr<DecodeChannel> DecodeChannel::OpenFile(const std::string& utf8Path,
                                                       const StreamOptions& options) {
  DecoderOptions d;
  d.prescan = options.prescan;
  d.growingFile = options.growingFile;
  return FromDecoder(OpenFileDecoder(utf8Path, d), options);
}

std::shared_ptr<DecodeChannel> DecodeChannel::OpenUser(FileProcs procs,
                                                       const StreamOptions& options) {
  DecoderOptions d;
  d.prescan = options.prescan;
  d.growingFile = options.growingFile;
  return FromDecoder(OpenUserDecoder(std::move(procs), d), options);
}

}  // namespace velora::audio
