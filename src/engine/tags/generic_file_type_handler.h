// The file type handler of last resort (score 1): every file that no more specific handler
// claims. It decodes the file through our audio library for the duration and imports the tags the
// library reads: Vorbis comments (Ogg, FLAC), MP4 tags (AAC, ALAC), WMA tags and the RIFF chunks
// of WAV files (INFO, BEXT, DISP), including the cue-point fields other broadcast systems keep in
// INFO. It cannot read or write the item data kept inside files.
#pragma once

#include <memory>

#include "audiolib/decoder.h"
#include "framework/strings.h"
#include "model/file_type_handler.h"

namespace velora {

class TBassFileTypeHandler : public TBaseFileTypeHandler {
public:
  explicit TBassFileTypeHandler(Ref<IInstanceData> instance);
  ~TBassFileTypeHandler() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  static int SupportsItem(const Ref<IFilePlaylistItem>&) { return 1; }
  void SetItem(IFilePlaylistItem* iItem) override;
  TFileTypeHandlerCapabilities GetCapabilities() override;
  void ReadDuration() override;
  void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) override;
  QString GetTagData(const QString& iTag) override;

  // The interface's stream type code of the open file (0 when none is open).
  uint32_t StreamType();

private:
  // Fills fTagData once (also when reading fails). Under the mutex.
  void FillTagData();
  void AddAttribute(const QString& iName, const QString& iValue);
  // The year rule: a lone four-digit year is "Year"; a value holding one gives "Year" and "Date";
  // anything else "Date".
  void AddYear(const QString& iValue);
  void ImportRiff(TFileImportOptions iOptions);

  std::unique_ptr<audio::Decoder> fChannel;
  uint32_t fStreamType = 0;
  std::vector<audio::TagBlock> fBlocks;
  Ref<IStrings> fTagData;
  bool fTagDataRead = false;
  bool fIsWavContainer = false;
};

}  // namespace velora
