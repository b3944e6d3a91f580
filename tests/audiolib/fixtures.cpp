/*
 * Produces audio test files by driving command-line encoders, and writes WAV data directly when
 * the samples are already in memory. Generated signals start in sox; formats sox does not write
 * here go through a temporary 16-bit WAV that a second tool encodes. Those tool calls pass through
 * one checked runner, which turns a non-zero exit code into an exception carrying the tool's error
 * text. Beneath it, a spawn-and-poll loop collects both output streams and can enforce a time
 * limit. The rest measures durations with ffprobe, reads files back and owns a scratch directory.
 */
#include "audiolib/fixtures.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Run passes it on, so tools inherit the caller's
// environment.
extern char** environ;

namespace velora::audio::fixtures {
namespace {

// Appends the low byte first by shifting, so the result is little-endian on any host: 0xAC44
// becomes 44 AC.
void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// Low half first, to keep the whole word little-endian: 44100 (0x0000AC44) becomes 44 AC 00 00.
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

}  // namespace

const char* FormatName(Format f) {
  switch (f) {
    case Format::Wav: return "Wav";
    case Format::WavFloat: return "WavFloat";
    case Format::Rf64: return "Rf64";
    case Format::Bwf: return "Bwf";
    case Format::Aiff: return "Aiff";
    case Format::Flac: return "Flac";
    case Format::OggFlac: return "OggFlac";
    case Format::OggVorbis: return "OggVorbis";
    case Format::Opus: return "Opus";
    case Format::Mp3Cbr: return "Mp3Cbr";
    case Format::Mp3Vbr: return "Mp3Vbr";
    case Format::Mp3VbrNoInfo: return "Mp3VbrNoInfo";
    case Format::Mp2: return "Mp2";
    case Format::AacAdts: return "AacAdts";
    case Format::M4a: return "M4a";
    case Format::Alac: return "Alac";
  }
  // Reached only for a value outside the enumerators; without a default label, the compiler can
  // warn when a new format is not handled.
  return "?";
}

// Callers need the matching extension in the output path, because sox and ffmpeg pick the
// container from it unless told otherwise. Several formats share one, so the same stem in Wav and
// Bwf names the same file.
const char* FormatExtension(Format f) {
  switch (f) {
    case Format::Wav:
    case Format::WavFloat:
    case Format::Rf64:
    case Format::Bwf: return ".wav";
    case Format::Aiff: return ".aiff";
    case Format::Flac: return ".flac";
    case Format::OggFlac: return ".oga";
    case Format::OggVorbis: return ".ogg";
    case Format::Opus: return ".opus";
    case Format::Mp3Cbr:
    case Format::Mp3Vbr:
    case Format::Mp3VbrNoInfo: return ".mp3";
    case Format::Mp2: return ".mp2";
    case Format::AacAdts: return ".aac";
    case Format::M4a:
    case Format::Alac: return ".m4a";
  }
  return "";
}

// Has to agree with the switch in EncodeWav. It names the encoder alone: MakeSine needs sox as
// well, whatever the format.
const char* ToolFor(Format f) {
  switch (f) {
    case Format::Wav:
    case Format::WavFloat:
    case Format::Aiff: return "sox";
    case Format::Flac:
    case Format::OggFlac: return "flac";
    case Format::OggVorbis: return "oggenc";
    case Format::Opus: return "opusenc";
    case Format::Mp3Cbr:
    case Format::Mp3Vbr:
    case Format::Mp3VbrNoInfo: return "lame";
    // Covers Rf64, Bwf, Mp2, AacAdts, M4a and Alac, the formats EncodeWav hands to its ffmpeg
    // helper.
    default: return "ffmpeg";
  }
}

// A name with a slash is checked as given; any other is tried in each PATH directory in order, and
// the first executable match wins. An empty string means not found.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Empty entries are skipped, so with "/a::/b" only /a and /b are searched, not the current
    // directory.
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    // For the last entry, end equals the length, so start moves one past it and the loop ends.
    start = end + 1;
  }
  return "";
}

// Reports a missing or unstartable program through result.err and throws only if a pipe cannot be
// made. A limit of zero or less means no limit.
ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  double limitSeconds) {
  ProcessResult result;
  const std::string exe = FindProgram(program);
  if (exe.empty()) {
    result.err = program + ": not installed";
    return result;
  }
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads standard input gets end of file at once instead of waiting on the test's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::vector<char*> argv;
  // The pointers borrow from exe and args, which both outlive the spawn call; the list must end
  // with a null pointer.
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, otherwise the reads below would never see end of file and
  // the loop would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    // posix_spawn returns the error number itself, so rc is used here and not errno.
    result.err = program + ": cannot start: " + std::strerror(rc);
    return result;
  }
  // Both pipes are watched together: a child blocked on a full error pipe would never finish its
  // output if the two were read in turn.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  bool stopped = false;
  while (open > 0) {
    int wait = -1;
    if (limitSeconds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so 0.4 ms left counts as expired.
      if (left.count() <= 0) {
        kill(pid, SIGKILL);
        stopped = true;
        break;
      }
      wait = static_cast<int>(left.count());
    }
    const int ready = poll(fds, 2, wait);
    // A timeout goes back to the top, where the deadline check stops the child.
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file, or a read error other than an interruption, finishes this stream. poll
        // ignores negative descriptors, so -1 takes the slot out of later rounds.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is still open when the loop was left early; finished streams are already -1.
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  // Reaps the child even after a kill, so no zombie remains; an interrupted wait is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by signal is reported the way shells do: SIGKILL (9) gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (stopped) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", limitSeconds);
    // Appended, so whatever the tool had already written to its error stream is kept in front.
    result.err += program + " did not end within " + limit + " s and was stopped";
  }
  return result;
}

std::string RunChecked(const std::string& program, const std::vector<std::string>& args) {
  ProcessResult r = Run(program, args);
  if (r.exitCode != 0) {
    throw std::runtime_error(program + " failed (" + std::to_string(r.exitCode) + "): " + r.err);
  }
  return r.out;
}

void EncodeWav(const std::string& wav, const std::string& path, Format format, int mp3Kbps) {
  // ffmpeg applies options placed between the input and the output path to the output, so the
  // codec arguments must go in exactly there.
  auto ff = [&](std::vector<std::string> codec) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-i", wav};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    RunChecked("ffmpeg", args);
  };
  // Used by Mp3Cbr alone; the other formats ignore mp3Kbps.
  const std::string kbps = std::to_string(mp3Kbps);
  switch (format) {
    case Format::Wav: RunChecked("sox", {"-q", wav, "-b", "16", path}); break;
    case Format::WavFloat: RunChecked("sox", {"-q", wav, "-e", "floating-point", "-b", "32", path}); break;
    case Format::Aiff: RunChecked("sox", {"-q", wav, "-b", "16", path}); break;
    // "always" forces the RF64 header even on files small enough for plain RIFF.
    case Format::Rf64: ff({"-c:a", "pcm_s16le", "-rf64", "always"}); break;
    case Format::Bwf:
      ff({"-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "description=Velora fixture",
          "-metadata", "originator=Velora", "-metadata", "origination_date=2024-05-06",
          "-metadata", "origination_time=12:34:56", "-metadata", "time_reference=441000"});
      break;
    case Format::Flac: RunChecked("flac", {"-s", "-f", "-o", path, wav}); break;
    case Format::OggFlac: RunChecked("flac", {"-s", "-f", "--ogg", "-o", path, wav}); break;
    case Format::OggVorbis: RunChecked("oggenc", {"-Q", "-o", path, wav}); break;
    case Format::Opus: RunChecked("opusenc", {"--quiet", wav, path}); break;
    case Format::Mp3Cbr: RunChecked("lame", {"--quiet", "-b", kbps, wav, path}); break;
    case Format::Mp3Vbr: RunChecked("lame", {"--quiet", "-V", "4", wav, path}); break;
    // -t stops lame from writing its info tag; the quality setting is the same as for Mp3Vbr.
    case Format::Mp3VbrNoInfo: RunChecked("lame", {"--quiet", "-t", "-V", "4", wav, path}); break;
    case Format::Mp2: ff({"-c:a", "mp2", "-b:a", "192k"}); break;
    // The same codec settings as M4a, but as a bare ADTS stream, named explicitly and not left to
    // the extension.
    case Format::AacAdts: ff({"-c:a", "aac", "-b:a", "128k", "-f", "adts"}); break;
    case Format::M4a: ff({"-c:a", "aac", "-b:a", "128k"}); break;
    case Format::Alac: ff({"-c:a", "alac"}); break;
  }
}

void MakeSine(const std::string& path, Format format, const SineSpec& spec) {
  auto soxSine = [&](const std::string& out, std::vector<std::string> encoding) {
    // Repeatable: sox seeds its dither afresh on every run otherwise, and a test that damages
    // the encoded file would meet a different file each time.
    std::vector<std::string> args = {"-R", "-q", "-n", "-r", std::to_string(spec.rate), "-c",
                                     std::to_string(spec.channels)};
    // The encoding options must stand before the output name, since sox reads everything after
    // that name as effects.
    args.insert(args.end(), encoding.begin(), encoding.end());
    args.insert(args.end(), {out, "synth", Num(spec.seconds), "sine", Num(spec.frequency), "gain",
                             Num(spec.gainDb)});
    RunChecked("sox", args);
  };
  // sox writes the PCM formats itself (no second rounding step for float).
  switch (format) {
    case Format::Wav:
    case Format::Aiff: soxSine(path, {"-b", "16"}); return;
    case Format::WavFloat: soxSine(path, {"-e", "floating-point", "-b", "32"}); return;
    default: break;
  }
  // The suffix goes on the full name, so tone.flac uses tone.flac.src.wav: sox still sees .wav,
  // and outputs with different extensions do not share a temporary file.
  const std::string pcm = path + ".src.wav";
  soxSine(pcm, {"-b", "16"});
  try {
    EncodeWav(pcm, path, format);
  } catch (...) {
    // The temporary file goes on failure too, and the encoder's exception is passed on unchanged.
    std::remove(pcm.c_str());
    throw;
  }
  std::remove(pcm.c_str());
}

void MakeProgramWav(const std::string& path, const ProgramSpec& spec) {
  // Two tones gliding and stepping through the range, pink noise under them and a slow tremolo:
  // a spread spectrum that changes all the time, as music does, unlike a steady sine. `variant`
  // moves every frequency so that no two files are alike.
  const double shift = 1.0 + 0.073 * spec.variant;
  const std::string glide = Num(110 * shift) + "-" + Num(1760 * shift);
  const std::string steps = Num(220 * shift) + "/" + Num(880 * shift);
  RunChecked("sox", {"-q", "-n", "-r", std::to_string(spec.rate), "-c",
                     std::to_string(spec.channels), "-b", "16", path, "synth",
                     Num(spec.seconds), "sine", steps, "sine", "mix", glide, "pinknoise", "mix",
                     "tremolo", Num(2.0 + 0.37 * spec.variant), "50", "gain", "-6"});
}

// Builds the header and samples in one string and writes it in one go. Samples are expected
// interleaved by channel, at a nominal range of -1 to 1.
void WriteWav(const std::string& path, const std::vector<float>& interleaved, int rate,
              int channels, bool asFloat) {
  const uint16_t bytes = asFloat ? 4 : 2;
  const uint32_t dataSize = static_cast<uint32_t>(interleaved.size() * bytes);
  std::string h = "RIFF";
  h.reserve(44 + size_t(dataSize));
  // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8 is 36, plus the
  // samples.
  Put32(h, 36 + dataSize);
  h += "WAVEfmt ";
  Put32(h, 16);
  // The WAVE format tag: 3 is IEEE float, 1 is integer PCM.
  Put16(h, asFloat ? 3 : 1);
  Put16(h, static_cast<uint16_t>(channels));
  Put32(h, static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 16-bit stereo at 48000 Hz gives 192000 and 4.
  Put32(h, static_cast<uint32_t>(rate) * channels * bytes);
  Put16(h, static_cast<uint16_t>(channels * bytes));
  Put16(h, static_cast<uint16_t>(bytes * 8));
  h += "data";
  Put32(h, dataSize);
  // The samples go in as one block of little-endian words, not byte by byte: the fixtures of a
  // playout test are minutes of audio, and under ThreadSanitizer every byte appended to a string
  // is several checked calls.
  std::vector<uint32_t> words(asFloat ? interleaved.size() : 0);
  std::vector<uint16_t> halfWords;
  if (asFloat) {
    // Copies the bit patterns unchanged. The guard keeps null pointers of empty vectors away from
    // memcpy.
    if (dataSize > 0) std::memcpy(words.data(), interleaved.data(), dataSize);
  } else {
    halfWords.reserve(interleaved.size());
    for (float v : interleaved) {
      // The decoders read a 16-bit sample s as s / 32768: k / 32768 goes in and out unchanged.
      const long s = std::lrint(static_cast<double>(v) * 32768.0);
      // Full scale 1.0 becomes 32768, which 16 bits cannot hold and would wrap to -32768, so it is
      // clamped to 32767; -1.0 fits exactly.
      halfWords.push_back(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(s, -32768L, 32767L))));
    }
  }
  // Samples are in host order up to here, unlike the header. Whichever vector is unused is empty,
  // so its loop does nothing.
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t& w : words) w = __builtin_bswap32(w);
    for (uint16_t& w : halfWords) w = __builtin_bswap16(w);
  }
  h.append(asFloat ? reinterpret_cast<const char*>(words.data()) : reinterpret_cast<const char*>(halfWords.data()),
           dataSize);
  // Written with the C library so that a failure names its cause (a full disk reads very
  // differently from a folder that has gone).
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
  int error = std::fwrite(h.data(), 1, h.size(), f) == h.size() ? 0 : errno;
  // Buffered data may reach the disk only at close, so a failure here counts too, but an earlier
  // write error takes precedence.
  if (std::fclose(f) != 0 && error == 0) error = errno;
  if (error != 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

double ProbeDurationSeconds(const std::string& path) {
  std::string out = RunChecked("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                           "default=noprint_wrappers=1:nokey=1", path});
  // The tool prints "." decimals whatever the locale; parse without the C library's locale.
  double value = 0, scale = 0;
  for (char c : out) {
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.') {
      scale = 0.1;
    } else if (c == '\n' || c == '\r') {
      break;
    } else {
      throw std::runtime_error("ffprobe gave no duration for " + path + ": " + out);
    }
  }
  return value;
}

TempDir::TempDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/velora-audio-XXXXXX";
  // mkdtemp replaces the X characters in place, so path_ may take the string only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without a filesystem exception; cleanup is best
  // effort, as a destructor must not throw.
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty vector, the same as an empty file, and no exception.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace velora::audio::fixtures
