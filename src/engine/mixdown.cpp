/*
 * Renders a time line of playlist items into an audio file by pulling data from a mixer that no
 * output device plays. The parts of a render meet at that one mixer: the multiplexer feeds it, and
 * the DSP chain and the encoder are hung on its handle, so pulling a block drives them all. The
 * pulled samples are not used afterwards, since the encoder takes them on the way. A caller splits
 * off the items that can be rendered, builds the time line, pulls until the end is reported and
 * then finishes, which closes the file before the chain is taken apart.
 */
#include "engine/mixdown.h"

#include "application/instance_services.h"
#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "audiolib/audio_error.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/mixer.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "engine/bass_mixer.h"
#include "framework/translate.h"
#include "model/playlist.h"

namespace velora {

namespace {

// Each pull renders this much of the mixer's output: large enough that the per-block work (the
// mixer's bookkeeping, the encoder's hand-over) disappears beside the decoding.
constexpr int64_t kBlockBytes = 1048576;

std::shared_ptr<audio::Mixer> CreateMixdownMixer(int sampleRate, int channels) {
  audio::MixerOptions options;
  // Makes the mixer end with its last source, which PullBlock sees through HasEnded.
  options.endWithSources = true;
  try {
    return audio::Mixer::Create(sampleRate, channels, options);
  } catch (const audio::AudioError& e) {
    throw Exception(FillS(QStringLiteral("Error creating BASS mixer channel: %s"), {BassErrorText(e.CodeValue())}));
  }
}

}  // namespace

int MixdownSampleRate(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // The default of 44100 covers a missing key as well as an instance without services or
  // configuration.
  return config ? config->ReadInteger(ccMain, QStringLiteral("Mixdown"), QStringLiteral("Samplerate"), 44100) : 44100;
}

Ref<IPlaylist> SplitMixdownItems(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items,
                                 QStringList& rejected) {
  Ref<IPlaylist> cueable = CreateObject<TPlaylist>(instance);
  // Held for the whole loop, so that the count and the indices stay in step if another thread
  // edits the list.
  TReadScope read(*items);
  for (int i = 0; i < items->GetCount(); ++i) {
    Ref<IPlaylistItem> item = items->GetItem(i);
    // An empty entry lands in neither list. Summaries are appended to `rejected`, which is not
    // cleared first.
    if (!item) continue;
    if (item->IsCueable()) cueable->Add(item);
    else rejected << item->GetSummary();
  }
  return cueable;
}

Ref<IMultiPlaylist> MixdownTimeline(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items) {
  Ref<IMultiPlaylist> timeline = CreateObject<TMultiPlaylist>(instance);
  timeline->AddPlaylist(items, 0, true, 0, 0, 0, nullptr);
  return timeline;
}

TMixdownRender::TMixdownRender(const Ref<IInstanceData>& instance, const Ref<IMultiPlaylist>& timeline,
                               const TMixdownSetup& setup, TItemStarted onItemStarted)
    : fInstance(instance), fFilename(setup.Filename) {
  // Made outside the try block: if this fails there is nothing to take apart yet.
  fMixerChannel = CreateMixdownMixer(setup.SampleRate, setup.Channels);
  try {
    fMixer = CreateObject<TBassMixer>(instance, fMixerChannel, 1);
    fMultiplexer = CreateObject<TBassStreamMultiplexer>(instance, nullptr);
    // Registered before Init, so that it is in place for any item Init may already start.
    if (onItemStarted)
      fMultiplexer->SetOnItemStarted(
          [onItemStarted](const Ref<IPlaylistItem>& item, uint8_t) { onItemStarted(item); });
    fMultiplexer->Init(fMixer, timeline, setup.Regions, false);
    // Known only after Init. Position adds it to the rendered time, so a time line that starts
    // late is still reported in its own seconds.
    fStartPosition.store(fMultiplexer->StartPosition());
    // The list and the flag are stored only after Attach has returned, so Free never detaches a
    // chain whose attachment failed.
    if (setup.DSPPlugins) {
      setup.DSPPlugins->Attach(fMixerChannel->GetHandle());
      fDSPPlugins = setup.DSPPlugins;
      fDSPAttached = true;
    }
    Ref<IBassFileEncoder> encoder = CreateObject<TBassFileEncoder>(instance);
    fEncoder = encoder->SetupEncoder(setup.EncoderSettings, fMixerChannel->GetHandle(), fFilename, 0, false);
    // The sheet is made once the encoder has fixed the name (it may have gained the format's
    // extension): it names the file that is written and lies beside it as that name + ".cue".
    if (setup.CueSheet) {
      Ref<IStrings> sheet = timeline->CreateCueSheet(fFilename, 0, setup.Regions, setup.CueSheetItemTypes);
      sheet->SaveToFile(fFilename + QStringLiteral(".cue"));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so what was built, an
    // attached DSP chain above all, has to be released here.
    Free();
    throw;
  }
  // The block size is in bytes and the buffer in floats: 1048576 / 4 = 262144 samples, which in
  // stereo is 131072 frames, or about 2.97 seconds at 44100 Hz.
  fBuffer.resize(size_t(kBlockBytes / sizeof(float)));
}

TMixdownRender::~TMixdownRender() { Finish(); }

bool TMixdownRender::PullBlock() {
  // The null check makes a pull after Finish return false instead of touching the freed mixer.
  if (fEnded.load() || !fMixerChannel) return false;
  try {
    // The call that meets the end may still have rendered a last, shorter block. False therefore
    // means "stop pulling", not "nothing was rendered".
    const int64_t bytes = fMixerChannel->GetData(fBuffer.data(), kBlockBytes);
    // The mixer ends with its last source; the multiplexer hears of it a moment later by message.
    if (bytes <= 0 || fMixerChannel->HasEnded() || fMultiplexer->Ended()) fEnded.store(true);
  } catch (const audio::AudioError& e) {
    // Running past the end is the normal way to finish and only sets the flag; other errors are
    // raised to the caller.
    if (e.Code() != audio::ErrorCode::ChannelEnded) RaiseBassError(QStringLiteral("BASS_ChannelGetData"), e.CodeValue());
    fEnded.store(true);
  }
  return !fEnded.load();
}

double TMixdownRender::Position() const {
  // Without a mixer only the start is left, so a final position has to be read before Finish. With
  // a start at 10 seconds and 3 seconds rendered the result is 13.
  if (!fMixerChannel) return fStartPosition.load();
  return fMixerChannel->BytesToSeconds(fMixerChannel->PositionBytes()) + fStartPosition.load();
}

void TMixdownRender::Finish() {
  // Stopped while the mixer it is attached to still exists. On a second call the pointer is empty
  // and this is skipped.
  if (fEncoder) fEncoder->Stop();
  Free();
}

void TMixdownRender::Free() {
  // Takes the chain apart from the top: the encoder and the multiplexer go before the mixer they
  // work on, and the DSP chain is detached while the mixer's channel is still there.
  fEncoder.reset();
  fMultiplexer.reset();
  if (fDSPAttached && fDSPPlugins) fDSPPlugins->Detach();
  fDSPAttached = false;
  fDSPPlugins.reset();
  fMixer.reset();
  fMixerChannel.reset();
}

void MixdownPlaylist(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items, const QString& filename,
                     TEncoderFileFormat format, int bitrate, TEncoderStereoMode mode, int sampleRate,
                     const QString& encoderOptions, const TSetOfByte& regions) {
  QStringList rejected;
  Ref<IPlaylist> cueable = SplitMixdownItems(instance, items, rejected);
  if (!rejected.isEmpty()) {
    EngineSystemLog(instance, lcWarning, Tr("The following items cannot be mixed down and will be ignored:"));
    for (const QString& summary : rejected) EngineSystemLog(instance, lcWarning, summary);
  }
  auto settings = CreateObject<TBassFileEncoderSettings>(instance);
  settings->SetAudioFormat(format);
  settings->SetBitrate(bitrate);
  settings->SetMode(mode);
  settings->SetEncoderOptions(encoderOptions);

  TMixdownSetup setup;
  setup.SampleRate = sampleRate;
  // Only the mono mode gives one channel; every other stereo mode is a matter for the encoder and
  // gets two.
  setup.Channels = mode == esmMono ? 1 : 2;
  setup.Regions = regions;
  setup.EncoderSettings = settings;
  setup.Filename = filename;
  TMixdownRender render(instance, MixdownTimeline(instance, cueable), setup);
  // The work is all in the condition. If a pull throws, the destructor of `render` still stops the
  // encoder and detaches everything.
  while (render.PullBlock()) {
  }
  render.Finish();
}

}  // namespace velora
