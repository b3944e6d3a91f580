/*
 * Builds an RF64 header once, when a virtual file is constructed, and serves reads by splitting
 * them at the end of that header. Offsets below fHeaderSize are copied from fHeader64; the rest go
 * to the descendant's ReadSampleData, counted from the first sample byte. The descendant's
 * constructor must set its data fields before calling BuildHeader, which asks it for the data
 * size. The stream class keeps a position within the file data's size and holds its mutex during
 * Seek and Read.
 */
#include "application/virtual_wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/conversions.h"
#include "framework/exception.h"

namespace velora {

namespace {

void Put(TBaseVirtualWAVFile::TVirtualWAVHeader64& h, int offset, const char* id) { std::memcpy(&h[offset], id, 4); }
void Put16(TBaseVirtualWAVFile::TVirtualWAVHeader64& h, int offset, uint32_t v) {
  h[offset] = uint8_t(v);
  h[offset + 1] = uint8_t(v >> 8);
}
// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void Put32(TBaseVirtualWAVFile::TVirtualWAVHeader64& h, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) h[offset + i] = uint8_t(v >> (8 * i));
}
void Put64(TBaseVirtualWAVFile::TVirtualWAVHeader64& h, int offset, uint64_t v) {
  Put32(h, offset, uint32_t(v));
  Put32(h, offset + 4, uint32_t(v >> 32));
}

}  // namespace

TBaseVirtualWAVFile::TBaseVirtualWAVFile(Ref<IInstanceData> iInstance, int iSampleRate, int iChannelCount,
                                         TSampleFormat iSampleFormat)
    : TUpdateObject(std::move(iInstance)),
      fSampleRate(iSampleRate),
      fChannelCount(iChannelCount),
      fSampleFormat(iSampleFormat) {}

// Calls the virtual GetSampleDataSize, so it has to run from the descendant's constructor, not the
// base's. For 44100 Hz 16-bit stereo the block alignment is 4 and the byte rate 176400.
void TBaseVirtualWAVFile::BuildHeader() {
  TUpdateScope scope(*this);
  const int64_t s = GetSampleDataSize();
  const int64_t bytes = fSampleFormat == sfFloat ? 4 : 2;
  const int64_t blockAlign = int64_t(fChannelCount) * bytes;
  // Checked before the values are narrowed to their 16-bit and 32-bit fields. Float samples
  // therefore allow at most 16383 channels (65532 bytes a frame).
  if (fChannelCount < 0 || fChannelCount > 65535 || blockAlign > 65535 || fSampleRate < 0) throw ERangeError();
  const int64_t bytesPerSecond = int64_t(fSampleRate) * blockAlign;
  if (bytesPerSecond > int64_t(INT32_MAX)) throw EIntOverflow(QStringLiteral("Arithmetic overflow"));
  TVirtualWAVHeader64& h = fHeader64;
  h.fill(0);
  Put(h, 0, "RF64");
  // All ones in a 32-bit size field tells an RF64 reader to take the real size from the ds64
  // chunk.
  Put32(h, 4, 0xFFFFFFFFu);
  Put(h, 8, "WAVE");
  Put(h, 12, "ds64");
  // The 32 bytes after this field end at offset 52, where the fmt chunk must start.
  Put32(h, 16, 32);
  // The RIFF size leaves out its own first 8 bytes: 176400 sample bytes give 176476.
  Put64(h, 20, uint64_t(s + kHeaderSize - 8));
  Put64(h, 28, uint64_t(s));
  // Sample count and table length stay 0.
  Put(h, 52, "fmt ");
  Put32(h, 56, 16);
  Put16(h, 60, fSampleFormat == sfFloat ? 3 : 1);
  Put16(h, 62, uint32_t(fChannelCount));
  Put32(h, 64, uint32_t(fSampleRate));
  Put32(h, 68, uint32_t(bytesPerSecond));
  Put16(h, 72, uint32_t(blockAlign));
  Put16(h, 74, fSampleFormat == sfFloat ? 32 : 16);
  Put(h, 76, "data");
  Put32(h, 80, 0xFFFFFFFFu);
}

int64_t TBaseVirtualWAVFile::GetSize() {
  TReadScope scope(*this);
  return fHeaderSize + GetSampleDataSize();
}

// With the 84-byte header, 10 bytes from offset 80 are 4 header bytes and then 6 sample bytes from
// sample offset 0.
int TBaseVirtualWAVFile::Read(int64_t iOffset, void* iBuffer, int iCount) {
  if (iOffset < 0 || iCount <= 0) return 0;
  TUpdateScope scope(*this);
  auto* out = static_cast<uint8_t*>(iBuffer);
  int total = 0;
  if (iOffset < fHeaderSize) {
    const int n = int(std::min<int64_t>(iCount, fHeaderSize - iOffset));
    std::memcpy(out, fHeader64.data() + iOffset, size_t(n));
    total = n;
    iCount -= n;
    iOffset += n;
  }
  // A negative result counts as nothing, so header bytes already copied are still reported.
  if (iCount > 0) total += std::max(0, ReadSampleData(iOffset - fHeaderSize, out + total, iCount));
  return total;
}

TVirtualWAVFile::TVirtualWAVFile(Ref<IInstanceData> iInstance, int iSampleRate, int iChannelCount,
                                 TSampleFormat iSampleFormat, Ref<IFileData> iSampleData)
    : TBaseVirtualWAVFile(std::move(iInstance), iSampleRate, iChannelCount, iSampleFormat),
      fSampleData(std::move(iSampleData)) {
  BuildHeader();
}

int64_t TVirtualWAVFile::GetSampleDataSize() { return fSampleData->GetSize(); }

int TVirtualWAVFile::ReadSampleData(int64_t iOffset, void* iBuffer, int iCount) {
  return fSampleData->Read(iOffset, iBuffer, iCount);
}

namespace {

// The bytes of `duration` seconds of 44100 Hz 16-bit stereo: whole frames only, since a reader
// takes the data as 4-byte frames and a torn last frame would shift the channels (or be refused).
// Negative, non-finite and absurd durations (beyond a million years) give no or the most data.
int64_t SilenceDataSize(double duration) {
  // About 1.39e18 frames, so the size in bytes (about 5.6e18) still fits int64_t.
  constexpr double kMaxFrames = 44100.0 * 86400.0 * 366.0 * 1e6;
  // Written as a negation so that NaN gives 0 too; positive infinity passes and is capped below.
  if (!(duration > 0)) return 0;
  const double frames = std::min(std::trunc(duration * 44100.0), kMaxFrames);
  // For 0.0001 s, 4.41 frames are cut to 4, giving 16 bytes.
  return int64_t(frames) * 4;
}

}  // namespace

TSilenceFileData::TSilenceFileData(Ref<IInstanceData> iInstance, double iDuration)
    : TBaseVirtualWAVFile(std::move(iInstance), 44100, 2, sf16bit),
      fDuration(iDuration),
      fSampleDataSize(SilenceDataSize(iDuration)) {
  BuildHeader();
}

int TSilenceFileData::ReadSampleData(int64_t iOffset, void* iBuffer, int iCount) {
  if (iOffset >= fSampleDataSize || iOffset < 0) return 0;
  const int n = int(std::min<int64_t>(iCount, fSampleDataSize - iOffset));
  // Only the delivered bytes are written: the caller's buffer beyond them stays its own.
  std::memset(iBuffer, 0, size_t(n));
  return n;
}

TFileDataStream::TFileDataStream(Ref<IFileData> iFileData) : fMutex(NewMutex()), fFileData(std::move(iFileData)) {}

// Targets outside the data are clamped, not refused: at position 900 of 1000, moving by 200 gives
// 1000. An unknown origin leaves the position alone.
int64_t TFileDataStream::Seek(int64_t iOffset, TSeekOrigin iOrigin) {
  TMutexLocker lock(*fMutex);
  const int64_t size = fFileData->GetSize();
  int64_t position = fPosition;
  switch (iOrigin) {
    case soBeginning: position = iOffset; break;
    case soCurrent: position = fPosition + iOffset; break;
    case soEnd: position = size + iOffset; break;
    default: return fPosition;
  }
  fPosition = std::clamp<int64_t>(position, 0, size);
  return fPosition;
}

int TFileDataStream::Read(void* iBuffer, int iCount) {
  TMutexLocker lock(*fMutex);
  if (iCount <= 0) return 0;
  // Runs under the stream's mutex, so a Seek from another thread waits until this read is over.
  fFileData->WaitForPosition(fPosition + iCount);
  const int n = std::max(0, fFileData->Read(fPosition, iBuffer, iCount));
  // Moves only by the bytes delivered; a failed read leaves the position where it was.
  fPosition += n;
  return n;
}

}  // namespace velora
