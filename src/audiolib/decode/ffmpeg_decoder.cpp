// The file decoder on FFmpeg: any container and codec FFmpeg reads, from a local file or user
// procedures, to interleaved 32-bit float at the file's own rate and channel count.
//
// Positions are counted in output frames from the first sample the decoder delivers. After a seek
// the demuxer is placed a little before the target (the codec's pre-roll), the decoder is flushed,
// the first decoded frame's timestamp fixes where we are, and from there samples are counted and
// discarded up to the target. With timestamps that the demuxer knows exactly (PCM, FLAC, and MPEG
// audio once its packets are indexed) this gives the very samples a straight decode gives.
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mathematics.h>
}

#include "audiolib/decode/byte_source.h"
#include "audiolib/decode/tag_reader.h"
#include "audiolib/decoder.h"

namespace velora::audio {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Damaged packets or frames in a row after which a file counts as ending there.
constexpr int kMaxFailuresInARow = 1000;

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// A file must not make the decoder open other files or network addresses (playlists, concat
// lists, HLS manifests): only the bytes handed to us are read.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool IsMpegAudio(AVCodecID id) {
  return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
}

StreamType TypeOf(const AVFormatContext* fmt, AVCodecID codec) {
  const std::string name = fmt->iformat ? fmt->iformat->name : "";
  auto is = [&](const char* n) { return name == n || name.rfind(std::string(n) + ",", 0) == 0; };
  if (is("wav") || name == "w64") return StreamType::Wave;
  if (name == "aiff") return StreamType::Aiff;
  if (name.find("mp4") != std::string::npos) {
    return codec == AV_CODEC_ID_ALAC ? StreamType::Alac : StreamType::Mp4;
  }
  switch (codec) {
    case AV_CODEC_ID_MP1: return StreamType::Mp1;
    case AV_CODEC_ID_MP2: return StreamType::Mp2;
    case AV_CODEC_ID_MP3: return StreamType::Mp3;
    case AV_CODEC_ID_VORBIS: return name == "ogg" ? StreamType::OggVorbis : StreamType::Other;
    case AV_CODEC_ID_OPUS: return StreamType::Opus;
    case AV_CODEC_ID_FLAC: return name == "ogg" ? StreamType::OggFlac : StreamType::Flac;
    case AV_CODEC_ID_AAC: return name == "aac" ? StreamType::Aac : StreamType::Other;
    case AV_CODEC_ID_ALAC: return StreamType::Alac;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_WMAVOICE: return StreamType::Wma;
    default: return StreamType::Other;
  }
}

// The MP3 decoder's own delay, which FFmpeg adds to the encoder delay it skips at the start.
constexpr int64_t kMp3DecoderDelay = 529;

// Encoder delay and padding an MP3's info frame declares (the LAME extension of a "Xing" or
// "Info" frame, also written by FFmpeg's encoder), in samples; -1 when there is none.
struct Mp3EncoderGap {
  int64_t delay = -1;
  int64_t padding = -1;
};

Mp3EncoderGap ReadMp3EncoderGap(ByteSource& source) {
  Mp3EncoderGap gap;
  // ID3v2 tags come first (possibly more than one); the audio starts after them.
  uint64_t offset = 0;
  for (int tags = 0; tags < 8; ++tags) {
    unsigned char h[10];
    if (source.ReadAt(offset, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) break;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return gap;
    const uint64_t size = (uint64_t{h[6]} << 21) | (uint64_t{h[7]} << 14) |
                          (uint64_t{h[8]} << 7) | h[9];
    offset += 10 + size + ((h[5] & 0x10) ? 10 : 0);
  }
  unsigned char b[4096];
  const int64_t n = source.ReadAt(offset, b, sizeof b);
  for (int64_t i = 0; i + 4 <= n; ++i) {
    if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0) continue;
    const int version = (b[i + 1] >> 3) & 3;  // 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5
    const int layer = (b[i + 1] >> 1) & 3;    // 1 = layer III
    if (version == 1 || layer != 1 || (b[i + 2] >> 4) == 15 || ((b[i + 2] >> 2) & 3) == 3) {
      continue;
    }
    // The info frame's text follows the header and the (empty) side information.
    const bool mono = (b[i + 3] >> 6) == 3;
    const int64_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    int64_t p = i + 4 + side;
    if (p + 8 > n || (std::memcmp(b + p, "Xing", 4) != 0 && std::memcmp(b + p, "Info", 4) != 0)) {
      return gap;
    }
    const uint32_t flags = (uint32_t{b[p + 4]} << 24) | (uint32_t{b[p + 5]} << 16) |
                           (uint32_t{b[p + 6]} << 8) | b[p + 7];
    p += 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) +
         ((flags & 8) ? 4 : 0);
    // Encoder name (9), revision, low-pass, peak (4), two gains (2 + 2), flags, bit rate, then
    // the delay and the padding in 12 bits each.
    if (p + 24 > n) return gap;
    if (std::memcmp(b + p, "LAME", 4) != 0 && std::memcmp(b + p, "Lavf", 4) != 0 &&
        std::memcmp(b + p, "Lavc", 4) != 0) {
      return gap;
    }
    const uint32_t v = (uint32_t{b[p + 21]} << 16) | (uint32_t{b[p + 22]} << 8) | b[p + 23];
    gap.delay = v >> 12;
    gap.padding = v & 0xFFF;
    return gap;
  }
  return gap;
}

// How the file stores its samples: PCM by its codec (integer or float, and the width), lossless
// codecs by the resolution they code, lossy codecs as lossy.
SourceSamples SamplesOf(const AVCodecParameters* par) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
  if (!d) return {};
  if (!(d->props & AV_CODEC_PROP_LOSSLESS)) return {SampleEncoding::Lossy, 0};
  switch (par->codec_id) {
    case AV_CODEC_ID_PCM_F16LE:
    case AV_CODEC_ID_PCM_F24LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
      return {SampleEncoding::Float, av_get_bits_per_sample(par->codec_id)};
    default: break;
  }
  int bits = av_get_bits_per_sample(par->codec_id);
  if (bits <= 0) bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
  return {SampleEncoding::Integer, std::max(0, bits)};
}

// How far before a seek target decoding starts, so that the codec's state (overlap, bit
// reservoir) is what a straight decode would have at the target.
int64_t PrerollFrames(AVCodecID id, int rate) {
  switch (id) {
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA:
      return 0;
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      return 10 * 1152;  // the bit reservoir reaches back a few frames at low bit rates
    case AV_CODEC_ID_AAC:
      return 4 * 1024;
    case AV_CODEC_ID_VORBIS:
      return 8192;
    case AV_CODEC_ID_OPUS:
      return rate * 80 / 1000;  // the pre-roll the Opus format recommends
    default: {
      const AVCodecDescriptor* d = avcodec_descriptor_get(id);
      bool pcm = d && (d->props & AV_CODEC_PROP_LOSSLESS) && (d->props & AV_CODEC_PROP_INTRA_ONLY);
      return pcm ? 0 : rate / 10;
    }
  }
}

// How far short of the declared length the data of a sound file may end (a codec frame or two
// of encoder padding that the length does not know of).
constexpr int64_t kEndTolerance = 4096;

// The most silence the declared length may add after the decoded audio: encoder padding is at
// most a few codec frames (MPEG audio 2 x 1152 plus its delay, AAC 2 x 1024, Opus one packet).
int64_t MaxPadding(int rate) { return std::max<int64_t>(8192, rate / 10); }

// One frame of any FFmpeg sample format into interleaved float; channels the frame lacks are
// silent (a stream may change its channel count midway).
// Converts `n` samples from sample `from` on, straight into the caller's buffer (the decoded
// frame is never copied whole first).
void ConvertToFloat(const AVFrame* f, int from, int n, int outChannels, float* out) {
  const int inChannels = f->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const AVSampleFormat packedFmt = av_get_packed_sample_fmt(fmt);
  // The usual cases first (MP3, AAC, Vorbis and Opus decode to planar float; float PCM is
  // packed): plain copies and interleaving the compiler can vectorise.
  if (packedFmt == AV_SAMPLE_FMT_FLT && inChannels == outChannels) {
    if (!planar) {
      std::memcpy(out, reinterpret_cast<const float*>(f->extended_data[0]) + from * inChannels,
                  static_cast<size_t>(n) * inChannels * sizeof(float));
      return;
    }
    if (inChannels == 2) {
      const float* l = reinterpret_cast<const float*>(f->extended_data[0]) + from;
      const float* r = reinterpret_cast<const float*>(f->extended_data[1]) + from;
      for (int i = 0; i < n; ++i) {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
      }
      return;
    }
    if (inChannels == 1) {
      std::memcpy(out, reinterpret_cast<const float*>(f->extended_data[0]) + from,
                  static_cast<size_t>(n) * sizeof(float));
      return;
    }
  }
  const int used = std::min(inChannels, outChannels);
  if (used < outChannels) std::fill(out, out + static_cast<size_t>(n) * outChannels, 0.0f);
  for (int c = 0; c < used; ++c) {
    const uint8_t* base = planar ? f->extended_data[c] : f->extended_data[0];
    const int stride = planar ? 1 : inChannels;
    const int offset = planar ? 0 : c;
    float* o = out + c;
    auto loop = [&](auto load) {
      for (int i = from; i < from + n; ++i, o += outChannels) *o = load(i * stride + offset);
    };
    switch (packedFmt) {
      case AV_SAMPLE_FMT_U8:
        loop([&](int k) { return (static_cast<int>(base[k]) - 128) * (1.0f / 128.0f); });
        break;
      case AV_SAMPLE_FMT_S16: {
        auto* p = reinterpret_cast<const int16_t*>(base);
        loop([&](int k) { return p[k] * (1.0f / 32768.0f); });
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* p = reinterpret_cast<const int32_t*>(base);
        loop([&](int k) { return static_cast<float>(p[k] * (1.0 / 2147483648.0)); });
        break;
      }
      case AV_SAMPLE_FMT_S64: {
        auto* p = reinterpret_cast<const int64_t*>(base);
        loop([&](int k) { return static_cast<float>(p[k] * (1.0 / 9223372036854775808.0)); });
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* p = reinterpret_cast<const float*>(base);
        loop([&](int k) { return p[k]; });
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* p = reinterpret_cast<const double*>(base);
        loop([&](int k) { return static_cast<float>(p[k]); });
        break;
      }
      default:
        loop([](int) { return 0.0f; });
        break;
    }
  }
}

class FfmpegDecoder final : public Decoder {
public:
  FfmpegDecoder(std::unique_ptr<ByteSource> source, const DecoderOptions& options)
      : source_(std::move(source)), options_(options) {}

  ~FfmpegDecoder() override {
    CloseDemuxer();
    avcodec_free_context(&codec_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
  }

  void Open();

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  StreamType Type() const override { return type_; }
  SourceSamples Samples() const override { return samples_; }
  int64_t LengthFrames() const override;
  int64_t Read(float* out, int64_t frames) override;
  int64_t Position() const override { return position_; }
  void Seek(int64_t frame) override;
  std::vector<TagBlock> Tags() const override {
    // Read on first need and kept; a file still being written may add chunks later.
    if (!tagsRead_) {
      tags_ = ReadTagBlocks(*source_, type_);
      tagsRead_ = !options_.growingFile;
    }
    return tags_;
  }

private:
  enum class Step { Frame, End };

  void OpenDemuxer();
  void OpenCodec(const AVStream* st, const AVCodec* decoder);
  void CloseDemuxer();
  void ReadDeclaredLength();
  int64_t EncoderGapFrames();
  void Prescan();
  Step DecodeFrame();
  void SeekTo(int64_t frame);
  bool SeekDemuxer(int64_t frame);
  void ResetDecodeState();
  bool MoreDataArrived();

  static int ReadPacket(void* opaque, uint8_t* buf, int size);
  static int64_t SeekPacket(void* opaque, int64_t offset, int whence);

  std::unique_ptr<ByteSource> source_;
  DecoderOptions options_;
  AVIOContext* avio_ = nullptr;
  uint64_t avioPosition_ = 0;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int streamIndex_ = -1;
  AVRational timeBase_{1, 1};
  AVCodecID codecId_ = AV_CODEC_ID_NONE;
  // The container's decoder configuration fixes the channel layout for the whole stream.
  bool layoutFixed_ = false;

  int rate_ = 0;
  int channels_ = 0;
  StreamType type_ = StreamType::Unknown;
  SourceSamples samples_;
  int64_t preroll_ = 0;

  int64_t length_ = -1;        // frames; -1 unknown
  bool lengthExact_ = false;   // Read delivers exactly length_ frames (cut or padded)
  bool lengthEstimated_ = false;
  int64_t firstPacketTs_ = AV_NOPTS_VALUE;  // set by a prescan
  int64_t origin_ = 0;         // timestamp, in samples, of the first frame delivered
  bool originKnown_ = false;

  int64_t position_ = 0;       // next frame Read returns
  int64_t nextDecoded_ = 0;    // frame index just after the last decoded frame
  bool synced_ = false;        // nextDecoded_ is known (first frame after open or seek seen)
  bool demuxEnded_ = false;
  bool drainSent_ = false;
  bool atEnd_ = false;         // the decoder has delivered all it has
  int failures_ = 0;           // damaged packets or frames in a row

  // The last decoded frame, still held in frame_: where it starts and how long it is.
  int64_t pendingStart_ = 0;
  int64_t pendingFrames_ = 0;

  int64_t sizeAtOpen_ = -1;
  int64_t missingAt_ = -1;      // where a read found no data before the declared size
  int64_t dataStart_ = -1;      // byte offset of the first audio packet
  int64_t bytesPerFrame_ = 0;   // constant for PCM, else 0

  mutable bool tagsRead_ = false;
  mutable std::vector<TagBlock> tags_;
};

int FfmpegDecoder::ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<FfmpegDecoder*>(opaque);
  int64_t n = self->source_->ReadAt(self->avioPosition_, buf, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) {
    // Short of the declared size: data still on its way (a download being cached).
    const int64_t size = self->source_->Size();
    if (size > 0 && static_cast<int64_t>(self->avioPosition_) < size) {
      self->missingAt_ = static_cast<int64_t>(self->avioPosition_);
    }
    return AVERROR_EOF;
  }
  self->avioPosition_ += static_cast<uint64_t>(n);
  return static_cast<int>(n);
}

int64_t FfmpegDecoder::SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<FfmpegDecoder*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    int64_t size = self->source_->Size();
    return size < 0 ? AVERROR(ENOSYS) : size;
  }
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(self->avioPosition_);
  } else if (whence == SEEK_END) {
    base = self->source_->Size();
    if (base < 0) return AVERROR(ENOSYS);
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if (base + offset < 0) return AVERROR(EINVAL);
  self->avioPosition_ = static_cast<uint64_t>(base + offset);
  return base + offset;
}

void FfmpegDecoder::OpenDemuxer() {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  avio_ = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadPacket, nullptr,
                                      &SeekPacket)
                 : nullptr;
  if (!avio_) {
    av_free(buffer);
    throw AudioError(ErrorCode::OutOfMemory, "cannot allocate the reader");
  }
  avioPosition_ = 0;
  fmt_ = avformat_alloc_context();
  if (!fmt_) throw AudioError(ErrorCode::OutOfMemory, "cannot allocate the demuxer");
  fmt_->pb = avio_;
  fmt_->io_open = &RefuseNestedOpen;
  // Demuxers that open nested inputs with contexts of their own (concat lists) inherit this list,
  // which names no protocol at all.
  fmt_->protocol_whitelist = av_strdup("none");
  if (options_.prescan) fmt_->max_index_size = 64u << 20;  // keep every packet of long files
  // The name only helps probing by extension; the bytes come from our reader.
  int r = avformat_open_input(&fmt_, source_->Name().c_str(), nullptr, nullptr);
  if (r < 0) {
    // avformat_open_input frees the context on failure.
    const std::string what = source_->Name() + ": " + AvErrorText(r);
    if (r == AVERROR(EIO) || r == AVERROR(EPERM)) throw AudioError(ErrorCode::CannotOpenFile, what);
    throw AudioError(ErrorCode::UnsupportedFileFormat, what);
  }
  r = avformat_find_stream_info(fmt_, nullptr);
  if (r < 0) {
    throw AudioError(ErrorCode::UnsupportedFileFormat, source_->Name() + ": " + AvErrorText(r));
  }
  const AVCodec* decoder = nullptr;
  r = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (r == AVERROR_DECODER_NOT_FOUND) {
    throw AudioError(ErrorCode::CodecNotAvailable, source_->Name() + ": no decoder for its audio");
  }
  if (r < 0) throw AudioError(ErrorCode::UnsupportedFileFormat, source_->Name() + ": no audio");
  if (streamIndex_ >= 0 && r != streamIndex_) {
    throw AudioError(ErrorCode::UnsupportedFileFormat, source_->Name() + ": audio stream changed");
  }
  streamIndex_ = r;
  for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex_) fmt_->streams[i]->discard = AVDISCARD_ALL;
  }
  AVStream* st = fmt_->streams[streamIndex_];
  timeBase_ = st->time_base;
  if (!codec_) {
    codecId_ = st->codecpar->codec_id;
    OpenCodec(st, decoder);
    // AAC with its configuration in the container (MP4, Matroska) cannot change its channels
    // midway; raw AAC (ADTS) and the other codecs can.
    layoutFixed_ = codecId_ == AV_CODEC_ID_AAC && st->codecpar->extradata_size > 0;
    rate_ = st->codecpar->sample_rate;
    channels_ = st->codecpar->ch_layout.nb_channels;
    if (rate_ <= 0 || channels_ <= 0) {
      throw AudioError(ErrorCode::UnsupportedFileFormat, source_->Name() + ": no sample format");
    }
    type_ = TypeOf(fmt_, codecId_);
    samples_ = SamplesOf(st->codecpar);
    preroll_ = PrerollFrames(codecId_, rate_);
    const int bits = av_get_bits_per_sample(codecId_);
    if (bits > 0 && st->codecpar->block_align > 0 &&
        st->codecpar->block_align == bits / 8 * channels_) {
      bytesPerFrame_ = st->codecpar->block_align;
    }
  }
}

void FfmpegDecoder::OpenCodec(const AVStream* st, const AVCodec* decoder) {
  avcodec_free_context(&codec_);
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_) throw AudioError(ErrorCode::OutOfMemory, "cannot allocate the decoder");
  if (avcodec_parameters_to_context(codec_, st->codecpar) < 0) {
    throw AudioError(ErrorCode::UnsupportedFileFormat, source_->Name() + ": bad codec parameters");
  }
  codec_->pkt_timebase = st->time_base;
  codec_->thread_count = 1;  // decoders already run on a worker of their own
  const int r = avcodec_open2(codec_, decoder, nullptr);
  if (r < 0) {
    throw AudioError(ErrorCode::CodecNotAvailable, source_->Name() + ": " + AvErrorText(r));
  }
}

void FfmpegDecoder::CloseDemuxer() {
  if (fmt_) avformat_close_input(&fmt_);
  if (avio_) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

void FfmpegDecoder::ReadDeclaredLength() {
  const AVStream* st = fmt_->streams[streamIndex_];
  const AVRational perFrame{1, rate_};
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    length_ = av_rescale_q_rnd(st->duration, timeBase_, perFrame, AV_ROUND_NEAR_INF);
  } else if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0) {
    length_ = av_rescale_q_rnd(fmt_->duration, AV_TIME_BASE_Q, perFrame, AV_ROUND_NEAR_INF);
  } else {
    length_ = -1;
  }
  lengthEstimated_ = fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (length_ > 0 && !lengthEstimated_) length_ = std::max<int64_t>(0, length_ - EncoderGapFrames());
  lengthExact_ = length_ >= 0 && !lengthEstimated_ && !options_.growingFile;
}

// What the declared duration counts beyond the audio: the encoder delay and padding that the
// decoder drops (FFmpeg skips them as the file declares), so the length is the audio's own and
// "n seconds before the end" is measured from its last real sample.
int64_t FfmpegDecoder::EncoderGapFrames() {
  const AVStream* st = fmt_->streams[streamIndex_];
  const std::string format = fmt_->iformat ? fmt_->iformat->name : "";
  if (codecId_ == AV_CODEC_ID_MP3 && format == "mp3") {
    // The duration is the frame count times the samples per frame. FFmpeg sets the start time
    // to the delay it skips; the padding it drops at the end is only in the info frame.
    if (st->start_time == AV_NOPTS_VALUE || st->start_time <= 0) return 0;
    const int64_t skipped =
        av_rescale_q_rnd(st->start_time, timeBase_, AVRational{1, rate_}, AV_ROUND_NEAR_INF);
    const Mp3EncoderGap gap = ReadMp3EncoderGap(*source_);
    // Only when the delay read here is the one FFmpeg honoured.
    if (gap.delay < 0 || gap.delay + kMp3DecoderDelay != skipped) return 0;
    return skipped + std::max<int64_t>(0, gap.padding - kMp3DecoderDelay);
  }
  if (codecId_ == AV_CODEC_ID_OPUS && format == "ogg") {
    // The last granule position counts the pre-skip, which the decoder drops.
    return std::max(0, st->codecpar->initial_padding);
  }
  // MP4 (edit list), Vorbis and the lossless formats declare the audio's own length.
  return 0;
}

// Reads every packet once: the demuxer indexes them all (exact seeks), and where the file only
// lets the length be estimated the packets give the true count.
void FfmpegDecoder::Prescan() {
  int64_t total = 0;
  int64_t trimmed = 0;  // samples the decoder drops as the packets say (encoder delay, padding)
  bool durationsKnown = true;
  while (av_read_frame(fmt_, packet_) >= 0) {
    if (packet_->stream_index == streamIndex_) {
      if (firstPacketTs_ == AV_NOPTS_VALUE) firstPacketTs_ = packet_->dts;
      size_t size = 0;
      const uint8_t* skip = av_packet_get_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, &size);
      if (skip && size >= 8) trimmed += int64_t{AV_RL32(skip)} + AV_RL32(skip + 4);
      if (packet_->duration > 0) {
        total += packet_->duration;
      } else {
        durationsKnown = false;
      }
    }
    av_packet_unref(packet_);
  }
  if (durationsKnown && total > 0 && (lengthEstimated_ || length_ < 0 || IsMpegAudio(codecId_))) {
    length_ = std::max<int64_t>(
        0, av_rescale_q_rnd(total, timeBase_, AVRational{1, rate_}, AV_ROUND_NEAR_INF) - trimmed);
    lengthEstimated_ = false;
    lengthExact_ = !options_.growingFile;
  }
  // Back to the start through the index just built (a new demuxer would lose it).
  if (firstPacketTs_ == AV_NOPTS_VALUE ||
      av_seek_frame(fmt_, streamIndex_, firstPacketTs_, AVSEEK_FLAG_BACKWARD) < 0) {
    firstPacketTs_ = AV_NOPTS_VALUE;
    CloseDemuxer();
    OpenDemuxer();
  }
}

void FfmpegDecoder::Open() {
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!packet_ || !frame_) throw AudioError(ErrorCode::OutOfMemory, "cannot allocate frames");
  OpenDemuxer();
  ReadDeclaredLength();
  sizeAtOpen_ = source_->Size();
  if (options_.prescan) Prescan();
  // The first decoded frame fixes the time origin (an encoder delay moves it past zero).
  ResetDecodeState();
  if (DecodeFrame() == Step::End) atEnd_ = true;
}

void FfmpegDecoder::ResetDecodeState() {
  failures_ = 0;
  synced_ = false;
  demuxEnded_ = false;
  drainSent_ = false;
  atEnd_ = false;
  pendingFrames_ = 0;
  pendingStart_ = 0;
}

FfmpegDecoder::Step FfmpegDecoder::DecodeFrame() {
  // Receiving unreferences the frame held for Read: from here on the last frame is gone.
  pendingFrames_ = 0;
  for (;;) {
    int r = avcodec_receive_frame(codec_, frame_);
    if (r == 0) {
      const int n = frame_->nb_samples;
      if (n <= 0) {
        av_frame_unref(frame_);
        continue;
      }
      if (layoutFixed_ && frame_->ch_layout.nb_channels != channels_) {
        // Damaged data read as a channel configuration of its own: the AAC decoder would keep
        // it for the rest of the file, every later frame decoded into channels that are not
        // played. The frame counts as silence and the decoder starts again from the
        // container's configuration.
        av_frame_unref(frame_);
        if (synced_) nextDecoded_ += n;
        OpenCodec(fmt_->streams[streamIndex_], codec_->codec);
        if (++failures_ > kMaxFailuresInARow) return Step::End;
        continue;
      }
      if (!synced_) {
        const int64_t ts = frame_->best_effort_timestamp;
        const bool known = ts != AV_NOPTS_VALUE;
        const int64_t samples = known ? av_rescale_q_rnd(ts, timeBase_, AVRational{1, rate_},
                                                         AV_ROUND_NEAR_INF)
                                      : 0;
        if (!originKnown_) {
          origin_ = samples;
          originKnown_ = true;
        }
        nextDecoded_ = known ? samples - origin_ : nextDecoded_;
        synced_ = true;
      }
      // The frame stays referenced until the next one is received: Read converts what it
      // needs straight from it.
      pendingStart_ = nextDecoded_;
      pendingFrames_ = n;
      nextDecoded_ += n;
      return Step::Frame;
    }
    if (r == AVERROR_EOF) return Step::End;
    if (r != AVERROR(EAGAIN)) {
      // A damaged frame: the audio goes on with the next packet, unless nothing decodes at all.
      if (++failures_ > kMaxFailuresInARow) return Step::End;
      continue;
    }
    if (demuxEnded_) {
      // A file still being written keeps the decoder's state for the data still to come.
      if (options_.growingFile || drainSent_) return Step::End;
      avcodec_send_packet(codec_, nullptr);
      drainSent_ = true;
      continue;
    }
    r = av_read_frame(fmt_, packet_);
    if (r < 0) {
      // End of the data, or a read failure of the source: either way the audio ends here. A
      // damaged stretch in the container is skipped: the demuxer finds the next good packet.
      if (r == AVERROR_EOF || avio_feof(fmt_->pb) || ++failures_ > kMaxFailuresInARow) {
        demuxEnded_ = true;
      }
      continue;
    }
    failures_ = 0;
    if (packet_->stream_index == streamIndex_) {
      if (dataStart_ < 0 && packet_->pos >= 0) dataStart_ = packet_->pos;
      // A damaged packet is skipped: the decoder goes on with the next one.
      avcodec_send_packet(codec_, packet_);
    }
    av_packet_unref(packet_);
  }
}

bool FfmpegDecoder::SeekDemuxer(int64_t frame) {
  if (frame <= 0) {
    // Back to the first packet: through the prescan's index when there is one, else with a
    // fresh demuxer, the one sure way for every format.
    if (firstPacketTs_ != AV_NOPTS_VALUE &&
        av_seek_frame(fmt_, streamIndex_, firstPacketTs_, AVSEEK_FLAG_BACKWARD) >= 0) {
      return true;
    }
    CloseDemuxer();
    OpenDemuxer();
    return true;
  }
  const int64_t ts = av_rescale_q(frame + origin_, AVRational{1, rate_}, timeBase_);
  return av_seek_frame(fmt_, streamIndex_, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

void FfmpegDecoder::SeekTo(int64_t frame) {
  int64_t preroll = preroll_;
  for (int attempt = 0;; ++attempt) {
    int64_t from = std::max<int64_t>(0, frame - preroll);
    if (attempt >= 4) from = 0;
    avcodec_flush_buffers(codec_);
    if (!SeekDemuxer(from)) {
      preroll = preroll * 2 + rate_;
      if (from == 0) throw AudioError(ErrorCode::InvalidPosition, "cannot seek");
      continue;
    }
    ResetDecodeState();
    bool first = true;
    bool endedEarly = false;
    for (;;) {
      if (DecodeFrame() == Step::End) {
        // Placed in the last page of an Ogg stream, the demuxer can end the stream at once or
        // after a few packets, far short of audio that a straight decode has. Where the file
        // declares audio beyond the target, start further back (in the end from the beginning).
        if (from > 0 && lengthExact_ && frame < length_ &&
            (!synced_ || nextDecoded_ < length_ - kEndTolerance)) {
          endedEarly = true;
          break;
        }
        // The data ends before the target: the rest up to the length is silence.
        atEnd_ = true;
        pendingFrames_ = 0;
        position_ = lengthExact_ ? frame : std::min(frame, nextDecoded_);
        if (!synced_) position_ = frame;
        return;
      }
      if (first && pendingStart_ > frame && from > 0) break;  // landed late: start further back
      first = false;
      if (pendingStart_ + pendingFrames_ > frame) {
        position_ = frame;
        return;
      }
    }
    // Landed late, or the stream ended early: start further back.
    preroll = preroll * 4 + rate_ + (endedEarly ? rate_ : 0);
  }
}

void FfmpegDecoder::Seek(int64_t frame) {
  const int64_t length = LengthFrames();
  if (frame < 0 || (length >= 0 && frame > length)) {
    throw AudioError(ErrorCode::InvalidPosition,
                     "position " + std::to_string(frame) + " is outside 0.." +
                         std::to_string(length));
  }
  // Within the frame decoded last: nothing to do but move.
  if (frame >= pendingStart_ && frame < pendingStart_ + pendingFrames_) {
    position_ = frame;
    return;
  }
  SeekTo(frame);
}

bool FfmpegDecoder::MoreDataArrived() {
  const int64_t size = source_->Size();
  if (size > sizeAtOpen_) {
    sizeAtOpen_ = size;
    return true;
  }
  // The size was known from the start but the data was not all there yet.
  char probe;
  if (missingAt_ >= 0 && source_->ReadAt(static_cast<uint64_t>(missingAt_), &probe, 1) > 0) {
    missingAt_ = -1;
    return true;
  }
  return false;
}

int64_t FfmpegDecoder::LengthFrames() const {
  if (!options_.growingFile) return length_;
  // A file being written: its length follows its size.
  int64_t length = length_;
  const int64_t size = source_->Size();
  if (size > 0 && dataStart_ >= 0 && size > dataStart_) {
    if (bytesPerFrame_ > 0) {
      length = std::max(length, (size - dataStart_) / bytesPerFrame_);
    } else if (length_ > 0 && sizeAtOpen_ > dataStart_) {
      length = std::max(length, static_cast<int64_t>(static_cast<double>(length_) *
                                                     (size - dataStart_) /
                                                     (sizeAtOpen_ - dataStart_)));
    }
  }
  return std::max(length, position_);
}

int64_t FfmpegDecoder::Read(float* out, int64_t frames) {
  int64_t produced = 0;
  while (produced < frames) {
    const int64_t limit = lengthExact_ ? length_ - position_ : INT64_MAX;
    if (limit <= 0) break;
    if (position_ >= pendingStart_ && position_ < pendingStart_ + pendingFrames_) {
      const int64_t n =
          std::min({pendingStart_ + pendingFrames_ - position_, frames - produced, limit});
      ConvertToFloat(frame_, static_cast<int>(position_ - pendingStart_), static_cast<int>(n),
                     channels_, out + produced * channels_);
      produced += n;
      position_ += n;
      continue;
    }
    if (!atEnd_ && position_ >= pendingStart_ + pendingFrames_) {
      if (DecodeFrame() == Step::Frame) continue;
      atEnd_ = true;
    }
    if (atEnd_ && options_.growingFile && MoreDataArrived()) {
      // More data has arrived: read the header again (new sizes) and go on where we are.
      const int64_t at = position_;
      CloseDemuxer();
      OpenDemuxer();
      ReadDeclaredLength();
      SeekTo(at);
      if (!atEnd_) continue;
      position_ = at;
      break;
    }
    if (!atEnd_) {
      // A gap in the timestamps ahead of us (pendingStart_ > position_) is silence.
      const int64_t n = std::min({pendingStart_ - position_, frames - produced, limit});
      std::fill(out + produced * channels_, out + (produced + n) * channels_, 0.0f);
      produced += n;
      position_ += n;
      continue;
    }
    if (lengthExact_ && synced_ && length_ - nextDecoded_ > MaxPadding(rate_)) {
      // Far more missing than any encoder pads: a truncated file (a copy broken off). It ends
      // with its audio rather than playing silence up to the length its header promised.
      length_ = std::max(nextDecoded_, position_);
      break;
    }
    if (lengthExact_) {
      // The declared length runs past the decoded audio (encoder padding): silence to the end.
      const int64_t n = std::min(frames - produced, limit);
      std::fill(out + produced * channels_, out + (produced + n) * channels_, 0.0f);
      produced += n;
      position_ += n;
      continue;
    }
    if (!options_.growingFile) {
      // The estimate is replaced by the true count now that the end is known.
      length_ = position_;
      lengthExact_ = true;
      lengthEstimated_ = false;
    }
    break;
  }
  return produced;
}

void QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<ByteSource> source,
                                     const DecoderOptions& options) {
  QuietLibraryLog();
  auto decoder = std::make_unique<FfmpegDecoder>(std::move(source), options);
  decoder->Open();
  return decoder;
}

}  // namespace

std::vector<DecoderFormat> DecoderFormats() {
  struct Known {
    const char* name;
    const char* demuxer;
    AVCodecID codec;
    std::vector<std::string> extensions;
    StreamType type;
  };
  // The formats the decoder is built and tested for; FFmpeg may know more, whose playback we do
  // not vouch for.
  static const Known kKnown[] = {
      {"MP3", "mp3", AV_CODEC_ID_MP3, {"mp3"}, StreamType::Mp3},
      {"MPEG audio layer 2", "mp3", AV_CODEC_ID_MP2, {"mp2", "mpa", "mp1"}, StreamType::Mp2},
      {"Ogg Vorbis", "ogg", AV_CODEC_ID_VORBIS, {"ogg", "oga"}, StreamType::OggVorbis},
      {"Opus", "ogg", AV_CODEC_ID_OPUS, {"opus"}, StreamType::Opus},
      {"FLAC", "flac", AV_CODEC_ID_FLAC, {"flac", "fla"}, StreamType::Flac},
      {"FLAC in Ogg", "ogg", AV_CODEC_ID_FLAC, {"oga", "ogg"}, StreamType::OggFlac},
      {"WAV", "wav", AV_CODEC_ID_PCM_S16LE, {"wav", "bwf", "rf64"}, StreamType::Wave},
      {"AIFF", "aiff", AV_CODEC_ID_PCM_S16BE, {"aif", "aiff", "aifc"}, StreamType::Aiff},
      {"AAC", "aac", AV_CODEC_ID_AAC, {"aac", "adts"}, StreamType::Aac},
      {"MP4 audio", "mov", AV_CODEC_ID_AAC, {"m4a", "m4b", "mp4", "3gp"}, StreamType::Mp4},
      {"Apple Lossless", "mov", AV_CODEC_ID_ALAC, {"m4a"}, StreamType::Alac},
      {"Windows Media Audio", "asf", AV_CODEC_ID_WMAV2, {"wma", "asf"}, StreamType::Wma},
  };
  QuietLibraryLog();
  std::vector<DecoderFormat> formats;
  for (const Known& k : kKnown) {
    if (!av_find_input_format(k.demuxer) || !avcodec_find_decoder(k.codec)) continue;
    formats.push_back({k.name, k.extensions, k.type});
  }
  return formats;
}

std::unique_ptr<Decoder> OpenFileDecoder(const std::string& utf8Path,
                                         const DecoderOptions& options) {
  return OpenDecoder(OpenFileByteSource(utf8Path), options);
}

std::unique_ptr<Decoder> OpenUserDecoder(FileProcs procs, const DecoderOptions& options) {
  if (!procs.read) throw AudioError(ErrorCode::IllegalParameter, "file procedures without read");
  return OpenDecoder(MakeProcsByteSource(std::move(procs)), options);
}

}  // namespace velora::audio
