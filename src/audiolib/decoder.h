// A source of decoded audio: interleaved 32-bit float frames pulled from a file, a user data stream
// or a procedure. Decoders run on worker threads ahead of playback (never on the device thread);
// one decoder is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/audio_error.h"

namespace velora::audio {

// Format families a channel reports in its info (one code per container/codec family).
enum class StreamType : uint32_t {
  Unknown = 0,
  Procedure = 1,   // samples from a callback (silence, generators)
  Push = 2,        // samples fed by a producer
  Wave = 0x10,     // WAV, RF64, broadcast WAV (PCM or float)
  Mp1 = 0x20,
  Mp2 = 0x21,
  Mp3 = 0x22,
  OggVorbis = 0x30,
  Opus = 0x31,
  Flac = 0x40,
  OggFlac = 0x41,
  Aac = 0x50,      // raw ADTS AAC
  Mp4 = 0x51,      // AAC and others in MP4/M4A
  Alac = 0x52,
  Aiff = 0x60,
  Wma = 0x70,
  Other = 0xFF,    // anything else FFmpeg decodes
  Mixer = 0x100,
  Split = 0x101,
  Tempo = 0x102,
};

// How the source stores its samples before they are decoded to 32-bit float: what tells a WAV of
// integer PCM from a WAV of float samples, whatever its resolution.
enum class SampleEncoding { Unknown, Integer, Float, Lossy };
struct SourceSamples {
  SampleEncoding encoding = SampleEncoding::Unknown;
  int bits = 0;  // resolution of a stored sample (8, 16, 24, 32, 64); 0 for lossy codecs
};

// One tag block of a file, by the kind of tag it came from.
enum class TagKind { Id3v1, Id3v2, VorbisComment, Mp4, RiffInfo, Bext, RiffDisp, Ape, Http, Icy, Meta, Wma };

// One tag block: (name, value) pairs in file order, values in UTF-8 (texts of RIFF chunks and
// ID3v1 that are not valid UTF-8 are read as Windows-1252). Names per kind:
// - Id3v1: TITLE, ARTIST, ALBUM, YEAR, COMMENT, TRACK (when set), GENRE (as a name); raw = the
//   128 bytes.
// - Id3v2: the frame identifier (TIT2, TPE1...) for text, comment and URL frames; frames that carry
//   a description (TXXX, COMM, WXXX, USLT) are named "ID:description" when it is not empty.
//   raw = the whole tag (header included), for readers that need every frame.
// - VorbisComment: the comment names in upper case, one pair per value (Ogg Vorbis, Opus, FLAC).
// - Mp4: TITLE, ARTIST, ALBUM, TRACK, COMMENT, GENRE, COPYRIGHT, TEMPO, DATE, and free-form items
//   under their own names (REPLAYGAIN_TRACK_GAIN...).
// - RiffInfo: the four-letter chunk names (INAM, IART, ICMT, IMED, BFAD...) as in the file.
// - Bext: Description, Originator, OriginatorReference, OriginationDate, OriginationTime,
//   TimeReference (samples since midnight), Version, CodingHistory; raw = the whole chunk.
// - RiffDisp: TEXT (text displays only); raw = the whole chunk.
// - Wma: the ASF attribute names as in the file: Title, Author, Copyright, Description, Rating
//   (when set), then WM/AlbumTitle, WM/Genre, WM/TrackNumber, WM/Year, WM/Composer... (numbers
//   and flags as decimal text; pictures and other binary attributes left out).
struct TagBlock {
  TagKind kind;
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<uint8_t> raw;
};

// Reading procedures over a caller's data stream (a file being downloaded, data in memory...).
// They must not throw: failures are 0 (length), -1 (read) or false (seek).
struct FileProcs {
  std::function<uint64_t()> length;                     // total bytes; 0 = unknown
  std::function<int64_t(void* buffer, int64_t bytes)> read;  // bytes read, 0 at end, -1 error
  std::function<bool(uint64_t offset)> seek;            // from the beginning
  std::function<void()> close;                          // may be empty
};

// Options when opening a decoder.
struct DecoderOptions {
  // Scan every packet at open: exact length where the file only lets it be estimated (VBR MP3
  // without an info frame, raw AAC, MP2) and a full seek index, so seeks in VBR MP3 are
  // sample-exact too.
  bool prescan = false;
  // The file may still be written, or the data behind user procedures still be downloaded (their
  // length known, their read giving 0 where data has not arrived): the length is re-read, reading
  // goes past the length known at open, and the end of the data is never final (Read returns 0
  // for now and more once data has arrived).
  bool growingFile = false;
};

class Decoder {
public:
  virtual ~Decoder() = default;

  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;
  virtual StreamType Type() const = 0;
  virtual SourceSamples Samples() const { return {}; }
  // Length in frames; -1 when unknown (streams). Growing files report the length known now.
  // The length is the audio's own: the duration the file declares less the encoder delay and
  // padding it declares (an MP3's info frame, Ogg Opus's pre-skip; MP4's edit list and Ogg
  // Vorbis already count only the audio; PCM by its data size). Audio is decoded gaplessly
  // (encoder delay, pre-skip and priming removed), so a file encoded from a WAV decodes to the
  // WAV's frames, aligned and as many; what decodes is cut or padded with silence to that length
  // so that Read delivers exactly LengthFrames() frames. Where the file declares no delay (an MP3
  // without an info frame, raw AAC, MP2) the length is its declared duration. When the file only allows an estimate (raw AAC, MP2 or VBR MP3 without an
  // info frame, opened without prescan), Read delivers what decodes and the length becomes the
  // exact count once the end has been reached. A growing source is never cut or padded, and a
  // truncated file (far less audio than its header declares) ends with its data, its length
  // becoming what was decoded.
  virtual int64_t LengthFrames() const = 0;
  // Reads up to `frames` frames into `out` (Channels() floats per frame). Returns the frames read;
  // 0 means the end (a growing file may return more later). Throws AudioError on failure.
  virtual int64_t Read(float* out, int64_t frames) = 0;
  // The frame that the next Read starts at.
  virtual int64_t Position() const = 0;
  // Positions sample-exactly at `frame` (0 <= frame <= length). Throws AudioError
  // (InvalidPosition, NotAFileStream...) when it cannot.
  virtual void Seek(int64_t frame) = 0;
  // Tag blocks found in the source.
  virtual std::vector<TagBlock> Tags() const { return {}; }
  // True for sources that cannot seek (network streams).
  virtual bool IsStream() const { return false; }
};

// A file format the decoders handle, for registering file extensions.
struct DecoderFormat {
  std::string name;                     // "MP3", "FLAC", "Windows Media Audio"...
  std::vector<std::string> extensions;  // lower case, without the dot ("mp3", "flac", "fla")
  StreamType type;                      // the type its files report (Wave, Mp3...)
};
// The formats whose demuxer and decoder this build of the decoding library has, in a fixed
// order (MPEG audio first, as most files are).
std::vector<DecoderFormat> DecoderFormats();

// Opens a decoder on a local file (any format FFmpeg decodes). Throws AudioError:
// CannotOpenFile, UnsupportedFileFormat, CodecNotAvailable...
std::unique_ptr<Decoder> OpenFileDecoder(const std::string& utf8Path, const DecoderOptions& options);
// Opens a decoder over user file procedures.
std::unique_ptr<Decoder> OpenUserDecoder(FileProcs procs, const DecoderOptions& options);

}  // namespace velora::audio
