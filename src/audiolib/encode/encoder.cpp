#include "audiolib/encode/encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audiolib/library.h"
#include "audiolib/runtime.h"
#include "base/thread_name.h"

extern char** environ;

namespace velora::audio {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The canonical 44-byte header; the sizes are filled in when the file is closed.
std::vector<uint8_t> WavHeader(int rate, int channels, bool isFloat, uint32_t dataBytes) {
  std::vector<uint8_t> h(44);
  const int bytes = isFloat ? 4 : 2;
  std::memcpy(h.data(), "RIFF", 4);
  PutLe32(&h[4], 36 + dataBytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe32(&h[16], 16);
  PutLe16(&h[20], isFloat ? 3 : 1);
  PutLe16(&h[22], static_cast<uint16_t>(channels));
  PutLe32(&h[24], static_cast<uint32_t>(rate));
  PutLe32(&h[28], static_cast<uint32_t>(rate * channels * bytes));
  PutLe16(&h[32], static_cast<uint16_t>(channels * bytes));
  PutLe16(&h[34], static_cast<uint16_t>(bytes * 8));
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], dataBytes);
  return h;
}

}  // namespace

std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    if (program[0] != '/') return {};  // relative paths would depend on the current folder
    return IsExecutableFile(program) ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + program;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, have = false;
  for (char c : commandLine) {
    if (c == '"') {
      inQuotes = !inQuotes;
      have = true;
    } else if (!inQuotes && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (have) args.push_back(std::move(current));
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) args.push_back(std::move(current));
  return args;
}

Encoder::Encoder(std::shared_ptr<Channel> channel, EncoderOptions options)
    : channel_(channel), options_(std::move(options)), spaceReady_(false) {
  rate_ = channel->SampleRate();
  channels_ = channel->ChannelCount();
  sampleBytes_ = options_.target == EncoderTarget::WavFloat ? 4 : 2;
  bytesPerSecond_ = int64_t{rate_} * channels_ * sampleBytes_;
  paused_.store(options_.paused);
  // A limit (and so a split) falls between frames.
  const int64_t frameBytes = int64_t{channels_} * sampleBytes_;
  if (frameBytes > 0 && options_.limitBytes > 0)
    options_.limitBytes = std::max(frameBytes, options_.limitBytes / frameBytes * frameBytes);
  // About two seconds of encoder input between the rendering thread and the writer.
  ringSize_ = 1;
  while (ringSize_ < static_cast<size_t>(bytesPerSecond_ * 2)) ringSize_ <<= 1;
  ring_ = std::make_unique<uint8_t[]>(ringSize_);
  convertSize_ = static_cast<size_t>(kBlockFrames) * channels_ * 4;
  convert_ = std::make_unique<uint8_t[]>(convertSize_);
  // A file gets what is left below a block at the stop.
  wakeBytes_ = static_cast<size_t>(kEncoderWakeFrames) * static_cast<size_t>(frameBytes);
}

void Encoder::WakeWriter() {
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

std::shared_ptr<Encoder> Encoder::Start(const std::shared_ptr<Channel>& channel,
                                        EncoderOptions options) {
  if (!channel) throw AudioError(ErrorCode::InvalidHandle, "no channel to encode");
  if (options.limitBytes < 0) throw AudioError(ErrorCode::IllegalParameter, "negative limit");
  if (options.writeTimeoutMs <= 0)
    throw AudioError(ErrorCode::IllegalParameter, "invalid write time-out");
  if (options.nextTarget && (options.output || options.limitBytes == 0))
    throw AudioError(ErrorCode::IllegalParameter, "a split needs a limit and a target without output");
  auto encoder = std::make_shared<Encoder>(channel, std::move(options));
  encoder->Open();
  encoder->Attach();
  return encoder;
}

void Encoder::Open() {
  OpenTarget();
  writer_ = std::thread([this] { WriterLoop(); });
  if (outputFd_ >= 0) reader_ = std::thread([this] { ReaderLoop(); });
}

void Encoder::OpenTarget() {
  if (options_.target == EncoderTarget::ProcessPcm16) {
    if (options_.command.empty() || options_.command[0].empty()) {
      throw AudioError(ErrorCode::IllegalParameter, "empty encoder command");
    }
    const std::string program = ResolveProgram(options_.command[0]);
    if (program.empty()) throw EncoderNotFound(options_.command[0]);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      throw AudioError(ErrorCode::OutOfMemory, std::string("pipe: ") + std::strerror(errno));
    }
    int outFds[2] = {-1, -1};
    if (options_.output && ::pipe2(outFds, O_CLOEXEC) != 0) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      throw AudioError(ErrorCode::OutOfMemory, std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    if (outFds[1] >= 0)
      posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    std::vector<std::string> args = options_.command;
    args[0] = program;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (outFds[1] >= 0) ::close(outFds[1]);
    if (r != 0) {
      ::close(pipeFds[1]);
      if (outFds[0] >= 0) ::close(outFds[0]);
      throw EncoderNotFound(options_.command[0] + " (" + std::strerror(r) + ")");
    }
    pid_ = pid;
    fd_ = pipeFds[1];
    outputFd_ = outFds[0];
    // Our end only (the program's end is a file of its own): a program that stops reading must
    // not hold the writer in write() for ever.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  } else {
    fd_ = ::open(options_.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      throw AudioError(ErrorCode::CannotCreateFile, options_.path + ": " + std::strerror(errno));
    }
    const auto header =
        WavHeader(rate_, channels_, options_.target == EncoderTarget::WavFloat, 0);
    if (!WriteOut(header.data(), header.size())) {
      ::close(fd_);
      fd_ = -1;
      throw AudioError(ErrorCode::CannotCreateFile, options_.path + ": cannot write");
    }
  }
}

bool Encoder::SwitchTarget(int64_t takenBytes) {
  CloseTarget();
  std::optional<EncoderSwitchTarget> next;
  try {
    next = options_.nextTarget(takenBytes);
    if (!next) return false;
    options_.command = std::move(next->command);
    options_.path = std::move(next->path);
    wavDataBytes_ = 0;
    failed_.store(false);
    OpenTarget();
    return true;
  } catch (...) {
    return false;
  }
}

void Encoder::Notify(int code) {
  if (code == kEncoderNotifyEnded && (stopping_.load() || endNotified_.exchange(true))) return;
  std::function<void(int)> notify;
  {
    std::lock_guard lock(notifyMutex_);
    if (!options_.notify) {
      if (code == kEncoderNotifyEnded) endPending_ = true;
      return;
    }
    notify = options_.notify;
  }
  notify(code);
}

void Encoder::SetNotify(std::function<void(int code)> notify) {
  bool ended = false;
  {
    std::lock_guard lock(notifyMutex_);
    options_.notify = notify;
    ended = endPending_ && notify;
    if (ended) endPending_ = false;
  }
  if (ended) notify(kEncoderNotifyEnded);
}

void Encoder::ReaderLoop() {
  SetCurrentThreadName("AudioEncoderOut");
  // The output may go on to a socket (a streaming server) that the peer closes.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::vector<uint8_t> buffer(16384);
  for (;;) {
    const ssize_t n = ::read(outputFd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    options_.output(buffer.data(), static_cast<size_t>(n));
  }
  // The end of the output is the end of the program (or it closed its output: as good as ended).
  Notify(kEncoderNotifyEnded);
}

void Encoder::Attach() {
  auto channel = channel_.lock();
  if (!channel) return;
  // Last in the chain: the encoder takes what the listener hears.
  // The callback may still run after RemoveDsp returned (a render in progress): it goes through
  // the gate, which Stop closes first.
  gate_ = std::make_shared<Gate>();
  gate_->target.store(this);
  dsp_ = channel->SetDsp([gate = gate_](float* samples, int frames, int channels) {
    gate->busy.fetch_add(1);
    if (Encoder* encoder = gate->target.load()) encoder->OnData(samples, frames, channels);
    gate->busy.fetch_sub(1);
  }, INT_MIN);
}

namespace {

// Float samples to little-endian 16-bit PCM: scaled by 32768, clamped to the 16-bit range and
// rounded to the nearest, ties to even (as lrint in the default rounding mode); NaN gives 0. Eight
// samples at a time with SSE2, whose conversion rounds the same way; the rest one by one. This runs
// for every sample of every encoder on the rendering thread.
void ToPcm16(const float* in, size_t count, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
  const auto convert = [&](const float* p) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(p), scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> 0
    // Clamped before the conversion: beyond the 32-bit range it would give INT_MIN, even for +inf.
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, low), high));
  };
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                     _mm_packs_epi32(convert(in + i), convert(in + i + 4)));
#endif
  for (; i < count; ++i) {
    const float v = std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
    const int16_t s = std::isnan(v) ? 0 : static_cast<int16_t>(std::lrint(v));
    PutLe16(out + 2 * i, static_cast<uint16_t>(s));
  }
}

}  // namespace

void Encoder::OnData(const float* samples, int frames, int channels) {
  if (paused_.load(std::memory_order_relaxed) || limitReached_.load() || stopping_.load()) return;
  const bool realtime = detail::Context().mode == detail::RenderMode::Realtime;
  int done = 0;
  while (done < frames) {
    const int n = std::min(frames - done, kBlockFrames);
    const size_t count = static_cast<size_t>(n) * channels;
    size_t bytes = count * sampleBytes_;
    const float* in = samples + static_cast<size_t>(done) * channels;
    if (sampleBytes_ == 2) {
      ToPcm16(in, count, convert_.get());
    } else {
      std::memcpy(convert_.get(), in, bytes);
    }
    // The limit is announced only once its last bytes are in the ring: the writer closes the
    // encoder as soon as it sees the limit with an empty ring, and would lose them otherwise.
    // A split is marked at the ring position where it falls, and the rest goes on into the ring.
    size_t offset = 0;
    while (offset < bytes) {
      size_t piece = bytes - offset;
      bool atLimit = false;
      if (options_.limitBytes > 0) {
        const int64_t left = std::max<int64_t>(0, options_.limitBytes - segmentTaken_);
        if (static_cast<int64_t>(piece) >= left) {
          piece = static_cast<size_t>(left);
          atLimit = true;
        }
      }
      // Into the ring; a real-time consumer never waits for the writer.
      size_t put = 0;
      while (put < piece) {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const size_t room = ringSize_ - static_cast<size_t>(head - tail_.load(std::memory_order_acquire));
        if (room == 0) {
          if (realtime || closed_.load()) break;
          WakeWriter();
          spaceReady_.WaitMs(50);
          continue;
        }
        const size_t chunk = std::min({room, piece - put, ringSize_ - (head & (ringSize_ - 1))});
        std::memcpy(ring_.get() + (head & (ringSize_ - 1)), convert_.get() + offset + put, chunk);
        head_.store(head + chunk, std::memory_order_release);
        put += chunk;
      }
      taken_.fetch_add(static_cast<int64_t>(put));
      segmentTaken_ += static_cast<int64_t>(put);
      if (put < piece) {
        dropped_.fetch_add(static_cast<int64_t>(piece - put));
        WakeWriter();  // to report it
      }
      offset += piece;
      if (atLimit && put == piece) {
        if (!options_.nextTarget) {
          limitReached_.store(true);
          WakeWriter();
          break;
        }
        const uint64_t splitHead = splitsHead_.load(std::memory_order_relaxed);
        // A full list (splits far shorter than the ring) leaves this one out: the target grows.
        if (splitHead - splitsTail_.load(std::memory_order_acquire) < kMaxPendingSplits) {
          splits_[splitHead % kMaxPendingSplits].store(head_.load(std::memory_order_relaxed),
                                                       std::memory_order_relaxed);
          splitsHead_.store(splitHead + 1, std::memory_order_release);
        }
        segmentTaken_ = 0;
      }
    }
    // Other consumers wake the writer for whatever they bring (they may wait for it); a real-time
    // one once a block has come.
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (!realtime || head - wokenAtHead_ >= wakeBytes_) {
      wokenAtHead_ = head;
      WakeWriter();
    }
    if (limitReached_.load()) return;
    done += n;
  }
}

bool Encoder::WriteOut(const uint8_t* data, size_t bytes) {
  // The time-out counts from the last byte the program took (or from the call: the bytes before
  // were all taken).
  using Clock = std::chrono::steady_clock;
  const auto timeout = std::chrono::milliseconds(options_.writeTimeoutMs);
  auto progress = Clock::now();
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, data, bytes);
    if (n > 0) {
      data += n;
      bytes -= static_cast<size_t>(n);
      progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = timeout - (Clock::now() - progress);
      if (left <= Clock::duration::zero()) {
        timedOut_ = true;
        return false;
      }
      const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(leftMs, 100)));
      continue;
    }
    return false;
  }
  return true;
}

void Encoder::WriterLoop() {
  SetCurrentThreadName("AudioEncoder");
  // A program that quits early must not take the whole process with it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int64_t reportedDropped = 0;
  for (;;) {
    // Read before looking for work: a wake that comes after the look ends the sleep below.
    const uint32_t seen = wake_.load(std::memory_order_acquire);
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    // The next split bounds what goes into the current target.
    uint64_t end = head;
    const uint64_t splitTail = splitsTail_.load(std::memory_order_relaxed);
    if (splitTail != splitsHead_.load(std::memory_order_acquire)) {
      const uint64_t split = splits_[splitTail % kMaxPendingSplits].load(std::memory_order_relaxed);
      if (tail == split) {
        // A stop right at a split opens no empty target.
        if (stopping_.load() && head_.load(std::memory_order_acquire) == split) break;
        splitsTail_.store(splitTail + 1, std::memory_order_release);
        if (!SwitchTarget(static_cast<int64_t>(split))) {
          // Nowhere to go on: the encoder ends here, as at a plain limit.
          limitReached_.store(true);
          Notify(kEncoderNotifyEnded);
          break;
        }
        continue;
      }
      end = std::min(end, split);
    }
    if (end != tail) {
      const size_t at = static_cast<size_t>(tail & (ringSize_ - 1));
      const size_t n = std::min(static_cast<size_t>(end - tail), ringSize_ - at);
      if (!failed_.load() && !WriteOut(ring_.get() + at, n)) {
        failed_.store(true);
        if (timedOut_) {
          // Hung: the program is ended here; its end is the time-out's news, not its own.
          endNotified_.store(true);
          if (pid_ > 0) ::kill(pid_, SIGKILL);
          break;
        }
        if (options_.target == EncoderTarget::ProcessPcm16) Notify(kEncoderNotifyEnded);
      }
      if (options_.target != EncoderTarget::ProcessPcm16) wavDataBytes_ += static_cast<int64_t>(n);
      tail_.store(tail + n, std::memory_order_release);
      spaceReady_.Set();
      continue;
    }
    if (stopping_.load() || limitReached_.load()) {
      // Everything taken has been written: close.
      if (head_.load(std::memory_order_acquire) == tail_.load()) break;
      continue;
    }
    // Drops are counted on the rendering thread; they are reported from here.
    const int64_t dropped = dropped_.load();
    if (dropped != reportedDropped) {
      reportedDropped = dropped;
      Notify(kEncoderNotifyQueueOverflow);
    }
    wake_.wait(seen, std::memory_order_acquire);
    writerWakes_.fetch_add(1, std::memory_order_relaxed);
  }
  CloseOutput();
  // Reported once the encoder has ended, so that whoever hears it sees it inactive.
  if (timedOut_) Notify(kEncoderNotifyWriteTimeout);
}

void Encoder::CloseOutput() {
  CloseTarget();
  closed_.store(true);
  spaceReady_.Set();
}

void Encoder::CloseTarget() {
  if (fd_ >= 0) {
    if (options_.target != EncoderTarget::ProcessPcm16) {
      const auto header = WavHeader(rate_, channels_, options_.target == EncoderTarget::WavFloat,
                                    static_cast<uint32_t>(std::min<int64_t>(wavDataBytes_,
                                                                            UINT32_MAX - 36)));
      if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
        failed_.store(true);
      }
    }
    ::close(fd_);
    fd_ = -1;
  }
  if (pid_ > 0) WaitForExit();
}

// The program has its input's end: it gets the write time-out to finish, then it is killed.
void Encoder::WaitForExit() {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(options_.writeTimeoutMs);
  auto step = std::chrono::milliseconds(1);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not ours to wait for any more
      status = -1;
      break;
    }
    if (Clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(step);
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
  exitCode_.store(status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  pid_ = -1;
}

void Encoder::Stop() {
  std::lock_guard lock(stopMutex_);
  if (gate_) {
    // After this no OnData runs any more (one in progress is waited for: it never blocks for
    // long, the writer keeps draining meanwhile).
    gate_->target.store(nullptr);
    while (gate_->busy.load() != 0) std::this_thread::yield();
  }
  if (dsp_ != 0) {
    if (auto channel = channel_.lock()) {
      try {
        channel->RemoveDsp(dsp_);
      } catch (const AudioError&) {
      }
    }
    dsp_ = 0;
  }
  stopping_.store(true);
  WakeWriter();
  if (writer_.joinable()) writer_.join();
  // The program has been waited for: its output ends here.
  if (reader_.joinable()) reader_.join();
  if (outputFd_ >= 0) {
    ::close(outputFd_);
    outputFd_ = -1;
  }
}

bool Encoder::IsActive() const { return !closed_.load() && !stopping_.load(); }

Encoder::~Encoder() { Stop(); }

}  // namespace velora::audio
