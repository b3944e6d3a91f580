// Raw samples presented as WAV files: an RF64 header (so sizes beyond 4 GB stay right) followed
// by the sample data, computed on demand. The audio library, encoders and analysers read them as
// any other file data. TFileDataStream goes the other way: a seekable stream over any file data.
#pragma once

#include <array>
#include <cstdint>

#include "application/file_data.h"
#include "framework/mutex.h"
#include "framework/update_object.h"

namespace velora {

enum TSampleFormat { sfFloat, sf16bit };

// The base of the virtual WAV files: the header, and reads that join header and samples.
class TBaseVirtualWAVFile : public TUpdateObject, public virtual IFileData {
public:
  static constexpr int kHeaderSize = 84;
  using TVirtualWAVHeader64 = std::array<uint8_t, kHeaderSize>;

  TBaseVirtualWAVFile(Ref<IInstanceData> iInstance, int iSampleRate, int iChannelCount, TSampleFormat iSampleFormat);

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }

  // The number of sample bytes S.
  virtual int64_t GetSampleDataSize() = 0;
  // Up to iCount sample bytes from iOffset (counted from the first sample byte).
  virtual int ReadSampleData(int64_t iOffset, void* iBuffer, int iCount) = 0;

protected:
  // Fills the header from the format and GetSampleDataSize; descendants call it once their own
  // fields are set. ERangeError for a channel count or block alignment above 65535 or a negative
  // rate, EIntOverflow when the bytes per second do not fit 32 bits.
  void BuildHeader();

  int fSampleRate;
  int fChannelCount;
  TSampleFormat fSampleFormat;
  TVirtualWAVHeader64 fHeader64{};
  int fHeaderSize = kHeaderSize;
};

// Sample data held in another file data, as a WAV file.
class TVirtualWAVFile final : public TBaseVirtualWAVFile {
public:
  TVirtualWAVFile(Ref<IInstanceData> iInstance, int iSampleRate, int iChannelCount, TSampleFormat iSampleFormat,
                  Ref<IFileData> iSampleData);
  int64_t GetSampleDataSize() override;
  int ReadSampleData(int64_t iOffset, void* iBuffer, int iCount) override;

private:
  Ref<IFileData> fSampleData;
};

// Silence of a duration: 44100 Hz, stereo, 16 bit; S = trunc(duration x 44100) whole frames of
// 4 bytes (0 for a negative or non-finite duration).
class TSilenceFileData final : public TBaseVirtualWAVFile {
public:
  TSilenceFileData(Ref<IInstanceData> iInstance, double iDuration);
  int64_t GetSampleDataSize() override { return fSampleDataSize; }
  int ReadSampleData(int64_t iOffset, void* iBuffer, int iCount) override;

private:
  [[maybe_unused]] double fDuration;
  int64_t fSampleDataSize;
};

// A seekable stream over a file data; each stream has its own position and lock.
class TFileDataStream final : public IStream {
public:
  explicit TFileDataStream(Ref<IFileData> iFileData);
  void Lock() override { fMutex->Lock(); }
  void Unlock() override { fMutex->Unlock(); }
  int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) override;
  // Waits until the data up to position + count has arrived, then reads.
  int Read(void* iBuffer, int iCount) override;
  int64_t GetSize() override { return fFileData->GetSize(); }

private:
  Ref<IMutex> fMutex;
  Ref<IFileData> fFileData;
  int64_t fPosition = 0;
};

}  // namespace velora
