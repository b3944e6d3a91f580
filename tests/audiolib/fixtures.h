// Audio fixtures for the audio library's tests and benchmarks, made at run time by the real tools
// (sox, lame, flac, oggenc, opusenc, ffmpeg) started as child processes with argument lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velora::audio::fixtures {

enum class Format {
  Wav,       // 16-bit PCM
  WavFloat,  // 32-bit float
  Rf64,      // 16-bit PCM in an RF64 container
  Bwf,       // 16-bit PCM with a bext chunk
  Aiff,
  Flac,
  OggFlac,
  OggVorbis,
  Opus,
  Mp3Cbr,    // 128 kbit/s with the encoder's info frame
  Mp3Vbr,    // VBR with the encoder's info frame
  Mp3VbrNoInfo,  // VBR without an info frame: the length can only be estimated without prescan
  Mp2,
  AacAdts,
  M4a,       // AAC in MP4
  Alac,      // ALAC in MP4
};

const char* FormatName(Format f);
const char* FormatExtension(Format f);  // with the dot
// The program that makes the format, to skip a test cleanly when it is absent.
const char* ToolFor(Format f);

struct SineSpec {
  double seconds = 1.0;
  int rate = 44100;
  int channels = 2;
  double frequency = 440.0;
  double gainDb = -3.0;  // peak level of the sine in dBFS
};

// Writes a sine of `spec` to `path` in `format`. Throws std::runtime_error with the tool's
// message when the tool fails.
void MakeSine(const std::string& path, Format format, const SineSpec& spec = {});

// Encodes a 16-bit WAV into `format` with that format's tool (the WAV stays); `mp3Kbps` is the
// bit rate of Mp3Cbr. Throws std::runtime_error with the tool's message when the tool fails.
void EncodeWav(const std::string& wav, const std::string& path, Format format, int mp3Kbps = 128);

// Program-like material (not a steady tone): gliding and stepping tones over pink noise with a
// slow tremolo, peaks near -9 dBFS. Files of different `variant` differ.
struct ProgramSpec {
  double seconds = 5.0;
  int rate = 44100;
  int channels = 2;
  int variant = 0;
};
// Writes it as a 16-bit WAV made by sox.
void MakeProgramWav(const std::string& path, const ProgramSpec& spec);

// Writes interleaved samples as a WAV file, in process (no tool): 16-bit PCM (sample = value x
// 32768, clipped; so k / 32768 reads back exactly) or 32-bit float.
void WriteWav(const std::string& path, const std::vector<float>& interleaved, int rate,
              int channels, bool asFloat = false);

// The absolute path of a program on PATH; empty when it is not installed.
std::string FindProgram(const std::string& name);
// Whether a program is installed. Tests leave out what needs a missing one; where every tool must
// be present (VELORA_TEST_REQUIRE_ALL, as scripts/test runs), a missing one also fails the test.
bool HaveProgram(const std::string& name);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs `program` (looked up on PATH) with `args`, no shell; stdin is empty. With a limit (seconds),
// a program still running then is killed and the result says so (a client tool of a sound server
// that is going or coming can wait for its answer for ever).
ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  double limitSeconds = 0);
// Like Run, but throws std::runtime_error (with stderr) on a non-zero exit.
std::string RunChecked(const std::string& program, const std::vector<std::string>& args);

// ffprobe's duration of the file, in seconds (the format's duration line).
double ProbeDurationSeconds(const std::string& path);

// A private temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace velora::audio::fixtures
