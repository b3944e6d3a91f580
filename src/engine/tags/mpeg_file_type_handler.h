// The file type handlers of MPEG audio: TMP3FileTypeHandler (".mp3") reads ID3v1 and ID3v2 tags
// (through TagLib), keeps the item's own data in an ID3v2 user-defined text frame (TXXX)
// described "Velora", and understands the cue-point conventions other broadcast systems write
// into tags. TMP2FileTypeHandler (MPEG layer 2 and the MusiFile/Digas extensions) adds the marker
// records of the MusiFile/Digas file header.
#pragma once

#include <QString>
#include <cstdint>

#include "model/file_type_handler.h"

namespace velora {

class TMP3FileTypeHandler : public TBaseFileTypeHandler {
public:
  using TBaseFileTypeHandler::TBaseFileTypeHandler;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // 2 for ".mp3", else 0.
  static int SupportsItem(const Ref<IFilePlaylistItem>& iItem);
  TFileTypeHandlerCapabilities GetCapabilities() override;
  void ReadDuration() override;
  bool ReadTags() override;
  void WriteTags() override;
  void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) override;
  // The value of one raw ID3v2 frame: "TIT2", or "COMM,<description>". A frame kind that has no
  // text form raises "Unsupported ID3v2 frame type: %s, %s".
  QString GetTagData(const QString& iTag) override;

protected:
  // The file's path at the file system (local files only: tags are read in place).
  QString LocalFilename();
};

// The MusiFile header's MPEG frame information: bit rate in kbit/s and the length of the first
// audio frame in bytes.
struct TMpegFrameInfo {
  int BitRate = 0;
  int FrameLength = 0;
};

// One marker record of a MusiFile/Digas marker section.
struct TMusifileMarker {
  uint32_t Frames = 0;  // position as a count of MPEG audio frames
  uint16_t Kind = 0;
};

// The markers of a MusiFile/Digas file; empty when the file has no such header (or it is not of
// the Digas kind, or carries no marker section). Every read is bounded by the file's size; a
// position of 2^31 frames or more raises ERangeError.
std::vector<TMusifileMarker> ReadMusifileMarkers(const QString& iPath);
// A marker's time in seconds: frames x frame length / bytes per second, in 64 bits.
double MusifileMarkerSeconds(uint32_t iFrames, const TMpegFrameInfo& iInfo);

class TMP2FileTypeHandler : public TMP3FileTypeHandler {
public:
  using TMP3FileTypeHandler::TMP3FileTypeHandler;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // 2 for ".mp2", ".mus", ".mpg", ".00" .. ".03", else 0.
  static int SupportsItem(const Ref<IFilePlaylistItem>& iItem);
  void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) override;
};

}  // namespace velora
