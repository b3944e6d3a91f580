// Virtual WAV files checked byte by byte and by real readers (ffprobe, sndfile-info), and streams
// over file data.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "application/virtual_wav.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/instance_object.h"

namespace velora {
namespace {

// Sample bytes in memory, as file data.
class TMemoryFileData final : public IFileData {
public:
  explicit TMemoryFileData(QByteArray bytes) : bytes_(std::move(bytes)) {}
  int64_t GetSize() override { return bytes_.size(); }
  int64_t GetDownloadPosition() override { return bytes_.size(); }
  // Records the requested position instead of blocking, so a test can check which positions a
  // stream asked for and in what order.
  void WaitForPosition(int64_t iPosition) override { waited.push_back(iPosition); }
  int Read(int64_t iOffset, void* iBuffer, int iCount) override {
    // An offset at the end, beyond it or below zero gives 0 bytes, which keeps the remaining
    // length computed next above zero.
    if (iOffset < 0 || iOffset >= bytes_.size()) return 0;
    const int n = int(std::min<int64_t>(iCount, bytes_.size() - iOffset));
    std::memcpy(iBuffer, bytes_.constData() + iOffset, size_t(n));
    return n;
  }
  bool IsIncomplete() override { return false; }
  std::vector<int64_t> waited;

private:
  QByteArray bytes_;
};

// Little-endian read that starts at the highest byte: 10 B1 02 00 becomes 0x0002B110, which is
// 176400. The cast to uint8_t matters because QByteArray holds char: a byte such as B1 could
// otherwise be sign-extended and set all the higher bits.
uint32_t U32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}
uint16_t U16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Collects the whole file through repeated Read calls. The buffer starts out as 0x55, so a byte
// that Read counts but does not write stands out from the zeros of silence. The first 1000-byte
// piece takes the 84 header bytes and 916 bytes of samples in one call.
QByteArray ReadAll(IFileData& data) {
  QByteArray all(int(data.GetSize()), '\x55');
  // Odd-sized pieces cross the header's end and the sample data's pieces.
  int64_t at = 0;
  while (at < data.GetSize()) {
    const int n = data.Read(at, all.data() + at, 1000);
    // A reader that stops early ends the loop here, and the size check below then reports the
    // shortfall instead of the test hanging.
    if (n <= 0) break;
    at += n;
  }
  EXPECT_EQ(at, data.GetSize());
  return all;
}

// A real tool's output; empty (and the test skipped by the caller) when the tool is missing.
QString RunTool(const QString& program, const QStringList& args) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return {};
  QProcess p;
  // Error messages of the tool land in the returned text too, so they show up in the failure
  // output of the checks on it.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(path, args);
  EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
  return QString::fromUtf8(p.readAll());
}

// Writes the virtual file out for the external readers. The QFile is closed when the function
// returns, so its data is flushed before a tool opens the path.
QString SaveToFile(const QTemporaryDir& dir, IFileData& data, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ReadAll(data));
  return path;
}

TEST(VirtualWAV, SilenceHeaderAndReads) {
  auto silence = CreateObject<TSilenceFileData>(nullptr, 1.0);
  // One second is 44100 frames of 4 bytes, or 176400, plus the 84-byte header.
  EXPECT_EQ(silence->GetSize(), 176484);
  EXPECT_EQ(silence->GetDownloadPosition(), 176484);
  EXPECT_FALSE(silence->IsIncomplete());
  const QByteArray all = ReadAll(*silence);
  // The 32-bit sizes at offsets 4 and 80 hold all ones, as RF64 does when the real sizes are in
  // the ds64 chunk. Those are 64 bits wide and checked in halves, low half first: 20 and 24 hold
  // the file size less 8 (176484 - 8 = 176476), 28 and 32 the size of the sample data.
  const struct {
    int offset, size;
    uint32_t value;
  } fields[] = {{4, 4, 0xFFFFFFFF}, {16, 4, 32},    {20, 4, 176400 + 76}, {24, 4, 0}, {28, 4, 176400},
                {32, 4, 0},         {36, 4, 0},     {44, 4, 0},           {48, 4, 0}, {56, 4, 16},
                {60, 2, 1},         {62, 2, 2},     {64, 4, 44100},       {68, 4, 176400},
                {72, 2, 4},         {74, 2, 16},    {80, 4, 0xFFFFFFFF}};
  for (const auto& f : fields)
    EXPECT_EQ(f.size == 4 ? U32(all, f.offset) : U16(all, f.offset), f.value) << "offset " << f.offset;
  for (auto [at, id] : {std::pair{0, "RF64"}, {8, "WAVE"}, {12, "ds64"}, {52, "fmt "}, {76, "data"}})
    EXPECT_EQ(all.mid(at, 4), QByteArray(id));
  // Counting zeros over everything after the header proves that each sample byte was really
  // written as zero, since ReadAll fills its buffer with 0x55 beforehand.
  EXPECT_EQ(all.mid(84).count('\0'), 176400);

  // 34 header bytes and 66 zero bytes; the end gives nothing.
  QByteArray buffer(100, '\x55');
  EXPECT_EQ(silence->Read(50, buffer.data(), 100), 100);
  EXPECT_EQ(buffer.left(34), all.mid(50, 34));
  EXPECT_EQ(buffer.mid(34), QByteArray(66, '\0'));
  EXPECT_EQ(silence->Read(176484, buffer.data(), 100), 0);
  EXPECT_EQ(silence->Read(176500, buffer.data(), 100), 0);
  // Four bytes before the end, a request for 100 is cut to the 4 that are left.
  EXPECT_EQ(silence->Read(176480, buffer.data(), 100), 4);
  // Whole frames only: the frame count is truncated, never the byte count.
  struct Case {
    double duration;
    int64_t dataSize;
  };
  // 0.001 s is 44.1 frames, cut to 44, and 44 x 4 = 176 bytes. A duration that is zero, negative,
  // NaN or minus infinity gives a file of just the 84 header bytes, not an error.
  const Case cases[] = {
      {0.001, 176},     // 44.1 frames
      {0.5001, 88216},  // 22054.41 frames (176400 x 0.5001 would be 88217.64 bytes)
      {1e-5, 0},        // 0.441 frames
      {0.0, 0},         {-1.0, 0}, {std::nan(""), 0}, {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    auto s = CreateObject<TSilenceFileData>(nullptr, c.duration);
    EXPECT_EQ(s->GetSampleDataSize(), c.dataSize);
    EXPECT_EQ(s->GetSize(), 84 + c.dataSize);
  }
}

TEST(VirtualWAV, RealReadersAcceptSilenceAndFloatSamples) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A quarter second of a 1 kHz tone, 32-bit float stereo at 48000 Hz.
  QByteArray samples;
  for (int i = 0; i < 12000; ++i) {
    const float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    samples.append(reinterpret_cast<const char*>(&v), 4).append(reinterpret_cast<const char*>(&v), 4);
  }
  // The samples come from another file data object; the virtual file puts the header in front of
  // them.
  auto wav = CreateObject<TVirtualWAVFile>(nullptr, 48000, 2, sfFloat, std::make_shared<TMemoryFileData>(samples));
  const QByteArray all = ReadAll(*wav);
  // 48000 frames of 8 bytes (two 4-byte floats) make 384000 bytes per second. The block size at 72
  // is those 8 bytes, and format tag 3 at 60 means IEEE float.
  EXPECT_EQ(U32(all, 68), 384000u);
  EXPECT_EQ(U16(all, 72), 8);
  EXPECT_EQ(U16(all, 60), 3);
  EXPECT_EQ(all.mid(84), samples);

  const QString tone = SaveToFile(dir, *wav, "tone.wav");
  auto silence = CreateObject<TSilenceFileData>(nullptr, 1.5);
  const QString quiet = SaveToFile(dir, *silence, "silence.wav");

  const QStringList probeArgs = {"-v", "error", "-show_entries",
                                 "stream=codec_name,sample_rate,channels:format=format_name,duration", "-of",
                                 "default=nw=1"};
  const QString probeTone = RunTool("ffprobe", probeArgs + QStringList{tone});
  // GTEST_SKIP leaves the test at once, so without ffprobe the sndfile-info checks do not run
  // either. The header checks above have already been made by then.
  if (probeTone.isEmpty()) GTEST_SKIP() << "ffprobe is missing (scripts/setup installs it)";
  EXPECT_TRUE(probeTone.contains("codec_name=pcm_f32le")) << probeTone.toStdString();
  EXPECT_TRUE(probeTone.contains("sample_rate=48000")) << probeTone.toStdString();
  EXPECT_TRUE(probeTone.contains("channels=2")) << probeTone.toStdString();
  // 12000 frames at 48000 Hz last 0.25 s.
  EXPECT_TRUE(probeTone.contains("duration=0.250000")) << probeTone.toStdString();
  const QString probeQuiet = RunTool("ffprobe", probeArgs + QStringList{quiet});
  EXPECT_TRUE(probeQuiet.contains("codec_name=pcm_s16le")) << probeQuiet.toStdString();
  EXPECT_TRUE(probeQuiet.contains("sample_rate=44100")) << probeQuiet.toStdString();
  EXPECT_TRUE(probeQuiet.contains("duration=1.500000")) << probeQuiet.toStdString();

  const QString infoTone = RunTool("sndfile-info", {tone});
  if (infoTone.isEmpty()) GTEST_SKIP() << "sndfile-info is missing (scripts/setup installs sndfile-programs)";
  // The strings are matched with their padding, so they depend on the column layout that
  // sndfile-info prints.
  for (const char* line : {"RF64", "WAVE_FORMAT_IEEE_FLOAT", "Sample Rate : 48000", "Frames      : 12000",
                           "Channels    : 2", "Block Align   : 8", "Bytes/sec     : 384000"})
    EXPECT_TRUE(infoTone.contains(line)) << line << "\n" << infoTone.toStdString();
  const QString infoQuiet = RunTool("sndfile-info", {quiet});
  // 1.5 s at 44100 Hz is 66150 frames.
  for (const char* line : {"RF64", "WAVE_FORMAT_PCM", "Sample Rate : 44100", "Frames      : 66150", "Bit Width     : 16"})
    EXPECT_TRUE(infoQuiet.contains(line)) << line << "\n" << infoQuiet.toStdString();
}

TEST(VirtualWAV, FormatsOutsideTheHeaderAreRefused) {
  auto empty = std::make_shared<TMemoryFileData>(QByteArray());
  // The channel count and the block size are 16-bit header fields, so 70000 channels do not fit,
  // nor does a block of 80000 bytes. The last case passes both of those limits but needs
  // 2000000000 x 8 bytes per second, too much for the 32-bit field, and that raises a different
  // exception.
  EXPECT_THROW(CreateObject<TVirtualWAVFile>(nullptr, 44100, 70000, sf16bit, empty), ERangeError);
  EXPECT_THROW(CreateObject<TVirtualWAVFile>(nullptr, 44100, 20000, sfFloat, empty), ERangeError);  // block 80000
  EXPECT_THROW(CreateObject<TVirtualWAVFile>(nullptr, -1, 2, sf16bit, empty), ERangeError);
  EXPECT_THROW(CreateObject<TVirtualWAVFile>(nullptr, 2000000000, 2, sfFloat, empty), EIntOverflow);
}

TEST(FileDataStream, SeeksStayInsideAndReadsWaitForTheData) {
  auto data = std::make_shared<TMemoryFileData>(QByteArray("0123456789"));
  TFileDataStream stream(data);
  EXPECT_EQ(stream.GetSize(), 10);
  // The seeks run in order on one stream, so relative ones build on the row before: 4 + 3 = 7,
  // later 7 - 20 is held at 0, and 0 + 99 is held at the size, 10. An unknown origin in the last
  // row leaves the position at 10.
  const struct {
    int64_t offset;
    TSeekOrigin origin;
    int64_t position;
  } seeks[] = {{-10, soBeginning, 0}, {4, soBeginning, 4}, {3, soCurrent, 7}, {10, soEnd, 10},
               {-3, soEnd, 7},        {-20, soCurrent, 0}, {99, soCurrent, 10}, {5, TSeekOrigin(7), 10}};
  for (const auto& s : seeks) EXPECT_EQ(stream.Seek(s.offset, s.origin), s.position) << s.offset;
  stream.Seek(6, soBeginning);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 4);
  EXPECT_EQ(QByteArray(buffer, 4), "6789");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // Each read waits for its position plus the full count asked for, not cut to the size: 6 + 8 =
  // 14, then 10 + 8 = 18. The list holds nothing else, so the seeks did not wait.
  EXPECT_EQ(data->waited, (std::vector<int64_t>{14, 18}));

  // Two streams over one file data keep their own positions.
  TFileDataStream other(data);
  EXPECT_EQ(other.Read(buffer, 2), 2);
  EXPECT_EQ(QByteArray(buffer, 2), "01");
  // A relative seek by 0 reports the position without moving it.
  EXPECT_EQ(stream.Seek(0, soCurrent), 10);
}

}  // namespace
}  // namespace velora
