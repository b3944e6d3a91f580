// Decoding the bytes of an item's file (IFileData) through our audio library, for the tag
// handlers and the analyzers: one decoder of 32-bit float frames per use, never an output.
#pragma once

#include <QString>
#include <memory>

#include "application/file_data.h"
#include "audiolib/decoder.h"
#include "framework/progress_indicator.h"

namespace velora {

// A decoder over the file data. The library's failure raises EBassAudio "<call>: Error <text>"
// ("BASS_StreamCreateFile: Error %s" unless another call name is given).
std::unique_ptr<audio::Decoder> OpenFileDataDecoder(const Ref<IFileData>& iData, bool iPrescan,
                                                    const char* iCallName = "BASS_StreamCreateFile");

// The stream type code of the audio interface the handlers were written against (Ogg Vorbis
// 0x10002, MPEG layer 2 0x10004, WMA 0x10300, FLAC 0x10900, FLAC in Ogg 0x10901, AAC 0x10B00,
// MP4 0x10B01, ALAC 0x10E00; any RIFF WAVE carries the flag 0x40000).
uint32_t StreamTypeCode(audio::StreamType iType);
inline constexpr uint32_t kCTypeOggVorbis = 0x10002, kCTypeMp2 = 0x10004, kCTypeWma = 0x10300, kCTypeFlac = 0x10900,
                          kCTypeOggFlac = 0x10901, kCTypeAac = 0x10B00, kCTypeMp4 = 0x10B01, kCTypeAlac = 0x10E00,
                          kCTypeWavFlag = 0x40000;

// The indicator to report to: the given one, else a silent one.
inline Ref<IProgressIndicator> IndicatorOrSilent(const Ref<IProgressIndicator>& iIndicator) {
  return iIndicator ? iIndicator : std::make_shared<TDummyProgressIndicator>();
}

}  // namespace velora
