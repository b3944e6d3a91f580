// The audio engine's shared helpers on our audio library: the exception for library failures and
// the table of error texts, the checks after library calls, small caption and flag helpers, the
// channel-group parser and the channel matrices that place a source on one region of a mixer.
//
// The engine calls the library one to one under the call names of the audio interface it was
// written against; an AudioError of the library becomes an EBassAudio naming that call
// ("BASS_ChannelGetInfo: invalid handle (BASS error 5)").
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audiolib/audio_error.h"
#include "audiolib/channel.h"
#include "framework/exception.h"
#include "framework/interface.h"
#include "model/audio_engine.h"

namespace velora::audio {
class Mixer;
class StartGate;
}

namespace velora {

class IBassMixer;
class IBassAudioModule;
class IInstanceData;

// A failure of the audio library (EBassAudio, declared with the model's view of the engine): the
// text names the failing call and the library's error text, the code is the library's.

// Flags of a source added to a mixer, as the engine passes them around.
inline constexpr uint32_t BASS_MIXER_CHAN_MATRIX = 0x10000;
inline constexpr uint32_t BASS_MIXER_CHAN_DOWNMIX = 0x400000;
inline constexpr uint32_t BASS_MIXER_CHAN_PAUSE = 0x20000;
// Stream creation flags the options give (the library's asynchronous reading; prescan).
inline constexpr uint32_t BASS_STREAM_PRESCAN = 0x20000;
inline constexpr uint32_t BASS_ASYNCFILE = 0x40000000;
inline constexpr uint32_t BASS_SAMPLE_FLOAT = 0x100;
inline constexpr uint32_t BASS_SAMPLE_SOFTWARE = 0x10;

// The text of a library error code; unknown codes give "BASS error %d". Not translated.
QString BassErrorText(int code);
// Raises EBassAudio "<call>: <text of code>".
[[noreturn]] void RaiseBassError(const QString& callName, int code);
// Runs one library call; an AudioError it throws becomes the EBassAudio of that call.
template <class F>
auto BassCall(const char* callName, F&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const audio::AudioError& e) {
    RaiseBassError(QString::fromLatin1(callName), e.CodeValue());
  }
}

// Removes a sync (a DSP or effect) that the channel may have let go already (a one-time sync that
// fired, an effect of a channel being freed) and sets the caller's id to 0; an id of 0, or no
// channel, is nothing to remove.
void DropSync(audio::Channel* channel, audio::SyncId& sync);
void DropDsp(audio::Channel* channel, audio::DspId& dsp);

// 0 "default", 1 "front (1/2)", 2 "rear (3/4)", 3 "sub/center (5/6)", n "2n-1/2n".
QString SpeakerPairCaption(int pair);
// The speaker pair n as the library's speaker flags (n shifted left by 24 bits).
uint32_t SpeakerFlags(int pair);
// How a stream of S channels played directly on an output of `outputChannels` channels is placed
// for the speaker flags it was made with: pair 0 in order (the down-mix on a mono output), pair n
// through a matrix onto the output's channels 2n-1 and 2n (a mono stream on both). A pair the
// output lacks raises the library's "speaker not available" for `callName`.
void GetSpeakerMatrix(int outputChannels, int sourceChannels, uint32_t speakerFlags, const char* callName,
                      uint32_t& addFlags, std::vector<float>& matrix);
// The bit of channel n (from 1); ERangeError for 0 or less.
uint32_t ChannelMask(int channel);

// Groups of 0-based channel numbers from a text such as "1,2; 3,4"; "-" is no group. A number
// that does not convert raises "Error parsing channel group configuration "%s": %s".
void ParseChannelGroups(const QString& text, QList<QList<int>>& groups);

// Places the source's S channels on region `region` of the mixer: flags 0 (in order), the
// library's down-mix, or a matrix (mixer channels x S) filled by FillChannelMatrix. A region at or
// above the mixer's region count leaves `addFlags` as the caller set it and an all-zero matrix.
void GetMixerMatrix(IBassMixer& mixer, audio::Handle source, int region, uint32_t& addFlags,
                    std::vector<float>& matrix);
// Sets every entry to 0, then the rows of the region starting at `firstIndex` (= region x S x N)
// to the standard gains of S source channels on N region channels.
void FillChannelMatrix(int sourceChannels, int regionChannels, int firstIndex, std::vector<float>& matrix);
// Adds `source` to `mixer` with the flags GetMixerMatrix chose (and the matrix when it is one),
// behind `gate` when one is given (audio::SourceOptions::gate).
void AddSourceWithFlags(audio::Mixer& mixer, const std::shared_ptr<audio::Channel>& source, uint32_t flags,
                        const std::vector<float>& matrix, std::shared_ptr<audio::StartGate> gate = {});

// A decoding, non-stop float mixer of `count` channels at the parent's rate, plugged into the
// parent on channels offset .. offset+count-1. Offset and count outside the parent are a
// programming error (EAssertionFailed).
std::shared_ptr<audio::Mixer> CreateSubMixer(const std::shared_ptr<audio::Mixer>& parent, int offset, int count);

// The audio module of the instance ("Module not found" when it has none).
Ref<IBassAudioModule> GetBassAudioModule(const Ref<IInstanceData>& instance);

}  // namespace velora
