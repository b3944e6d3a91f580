// Encoders attached to a channel: whatever the channel's consumer pulls out of it (a device, a
// mixdown, an explicit GetData) also goes to the encoder. Either a child process (lame, flac,
// oggenc, opusenc, twolame or a user's program) that reads raw little-endian 16-bit PCM on its
// standard input, or a WAV file written by the library (16-bit PCM or the channel's float).
//
// The data leaves the rendering thread through a lock-free buffer; a writer thread of the
// encoder feeds the process or the file, so a slow encoder never blocks a sound card. Consumers
// that are not real-time (mixdowns, conversions) wait for the writer instead of losing data.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/channel.h"
#include "base/clock.h"

namespace velora::audio {

// The encoder program cannot be found or started. Its code is CannotOpenFile, as for any file
// the library cannot open; the message names the program.
class EncoderNotFound : public AudioError {
public:
  explicit EncoderNotFound(const std::string& program)
      : AudioError(ErrorCode::CannotOpenFile, program + ": encoder program not found"),
        program_(program) {}
  const std::string& Program() const { return program_; }

private:
  std::string program_;
};

// A program named without a folder is looked up on PATH; one with a folder must exist there.
// Returns the absolute path, or an empty text when there is no such executable.
std::string ResolveProgram(const std::string& program);

// Splits a command line into arguments: blanks separate them, double quotes group (and are
// removed), nothing else is interpreted (no variables, no globbing, no redirections).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

enum class EncoderTarget {
  ProcessPcm16,  // raw little-endian 16-bit PCM, no header, on the program's standard input
  WavPcm16,      // a 16-bit PCM WAV file
  WavFloat,      // a 32-bit float WAV file (the channel's own samples)
};

// What an encoder's notify callback reports.
inline constexpr int kEncoderNotifyEnded = 1;             // the process ended or died by itself
inline constexpr int kEncoderNotifyCastDied = 2;          // a cast's connection died
inline constexpr int kEncoderNotifyWriteTimeout = 0x10000;  // the program took no input: ended
inline constexpr int kEncoderNotifyQueueOverflow = 0x10001;  // input was dropped: the encoder fell behind

// Input frames after which a real-time consumer wakes the encoder's writer (about 93 ms at
// 44.1 kHz): the writer and the program each wake about ten times a second for a stream, and the
// stream waits that much longer, which a listener's buffer of seconds never notices.
inline constexpr int kEncoderWakeFrames = 4096;

// Where a splitting encoder goes on after a split: of the same kind as the first target.
struct EncoderSwitchTarget {
  std::vector<std::string> command;  // ProcessPcm16
  std::string path;                  // WAV targets
};

struct EncoderOptions {
  EncoderTarget target = EncoderTarget::ProcessPcm16;
  std::vector<std::string> command;  // ProcessPcm16: program and its arguments
  std::string path;                  // WAV targets: the file (created or replaced)
  // Bytes of encoder input (16-bit or float as the target takes them) after which the encoder
  // stops and closes; 0 = no limit.
  int64_t limitBytes = 0;
  // With a limit: at each limit the encoder closes its target and goes on into the one this
  // returns, so that the next target starts with the sample after the last one's end and no
  // input is lost. Called on the writer thread with the input taken up to the split; no target
  // (or one that cannot be opened) ends the encoder there, with an end notification. Not with
  // `output`.
  std::function<std::optional<EncoderSwitchTarget>(int64_t takenBytes)> nextTarget;
  bool paused = false;  // takes nothing until SetPaused(false)
  // ProcessPcm16: the program's standard output, handed over in order as it comes, on a reader
  // thread of the encoder; without it the output is discarded.
  std::function<void(const uint8_t* data, size_t bytes)> output;
  // Called on one of the encoder's threads, never on the rendering thread: the process ended on
  // its own (once; not after Stop), input was dropped (once per run of drops), or the program
  // took no input for the write time-out (once; the encoder has ended then).
  std::function<void(int code)> notify;
  // ProcessPcm16: a program that takes none of the waiting input for this long is taken for hung
  // and killed, and the encoder ends; after the end of its input it has as long to exit.
  int writeTimeoutMs = 5000;
};

class Encoder : public std::enable_shared_from_this<Encoder> {
public:
  // Starts the encoder on `channel`. EncoderNotFound when the program is missing,
  // CannotCreateFile when the WAV file cannot be created, IllegalParameter for an empty command.
  static std::shared_ptr<Encoder> Start(const std::shared_ptr<Channel>& channel,
                                        EncoderOptions options);
  ~Encoder();  // Stop()
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Detaches from the channel, hands the encoder everything taken so far and closes it: the
  // process gets the end of its input and is waited for (a hung one no longer than the write
  // time-out, then killed); a WAV file gets its final sizes.
  void Stop();
  void SetPaused(bool paused) { paused_.store(paused); }
  // Installs (or replaces) the notify callback of the options after the start. An end that came
  // before is reported at once, on the caller's thread.
  void SetNotify(std::function<void(int code)> notify);
  // False once stopped or the limit was reached (and the encoder has closed).
  bool IsActive() const;
  // Encoder input taken from the channel so far, in bytes.
  int64_t BytesTaken() const { return taken_.load(); }
  // The input byte rate: sample rate x channels x 2 (16-bit) or x 4 (float WAV).
  int64_t BytesPerSecond() const { return bytesPerSecond_; }
  // The exit status of the process after Stop (-1 while running or for WAV targets).
  int ExitCode() const { return exitCode_.load(); }
  // Frames lost because a real-time consumer outran the encoder.
  int64_t DroppedBytes() const { return dropped_.load(); }
  // Times the writer thread woke up to look for work (diagnostics: it sleeps until a block of
  // input, the limit, a drop or the stop is there).
  int64_t WriterWakes() const { return writerWakes_.load(); }

  Encoder(std::shared_ptr<Channel> channel, EncoderOptions options);

private:
  void Open();
  void OpenTarget();
  bool SwitchTarget(int64_t takenBytes);
  void Attach();
  void OnData(const float* samples, int frames, int channels);
  void WriterLoop();
  void ReaderLoop();
  void Notify(int code);
  // Wakes the writer. Takes no lock: the rendering thread calls it.
  void WakeWriter();
  bool WriteOut(const uint8_t* data, size_t bytes);
  void WaitForExit();
  void CloseOutput();
  void CloseTarget();

  // What the channel's DSP holds: the rendering thread reaches the encoder only through it and
  // never owns the encoder, so the encoder is never stopped (a join, a lock) on that thread,
  // even when its last owner drops it while OnData runs; Stop closes the gate and waits for an
  // OnData in progress.
  struct Gate {
    std::atomic<Encoder*> target{nullptr};
    std::atomic<int> busy{0};
  };
  std::shared_ptr<Gate> gate_;
  std::weak_ptr<Channel> channel_;
  DspId dsp_ = 0;
  EncoderOptions options_;
  int rate_ = 0;
  int channels_ = 0;
  int sampleBytes_ = 2;
  int64_t bytesPerSecond_ = 0;

  // Single producer (the rendering thread), single consumer (the writer).
  std::unique_ptr<uint8_t[]> ring_;
  size_t ringSize_ = 0;
  std::atomic<uint64_t> head_{0}, tail_{0};
  std::unique_ptr<uint8_t[]> convert_;
  size_t convertSize_ = 0;

  std::atomic<int64_t> taken_{0};
  int64_t segmentTaken_ = 0;  // rendering thread: input of the current target
  // Splits not yet reached by the writer, as ring positions (single producer, single consumer).
  static constexpr size_t kMaxPendingSplits = 16;
  std::atomic<uint64_t> splits_[kMaxPendingSplits] = {};
  std::atomic<uint64_t> splitsHead_{0}, splitsTail_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> limitReached_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> failed_{false};
  bool timedOut_ = false;  // writer thread: the program took no input for the write time-out
  std::atomic<int> exitCode_{-1};
  // Bumped for every wake-up of the writer, which sleeps on it (a futex: no lock on the rendering
  // thread). A real-time producer wakes it once a block (wakeBytes_) has come since the last time.
  std::atomic<uint32_t> wake_{0};
  std::atomic<int64_t> writerWakes_{0};
  size_t wakeBytes_ = 0;
  uint64_t wokenAtHead_ = 0;  // rendering thread: the head at the last wake
  ClockEvent spaceReady_;
  std::thread writer_;
  std::thread reader_;
  int outputFd_ = -1;  // the read end of the program's standard output
  std::atomic<bool> endNotified_{false};
  std::mutex notifyMutex_;  // guards options_.notify and endPending_
  bool endPending_ = false;  // an end came while there was no callback
  std::mutex stopMutex_;

  int fd_ = -1;        // pipe to the process or the WAV file
  int pid_ = -1;
  int64_t wavDataBytes_ = 0;
};

}  // namespace velora::audio
