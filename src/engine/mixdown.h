// The playlist mixdown: a playlist's cueable items rendered, offline and as fast as decoding and
// encoding go, into one audio file exactly as the automation would mix them (cue points, fades,
// overlaps, containers expanded): a decoding mixer that nothing plays, the multiplexer laying the
// items on its time line, an optional chain of DSP plug-ins on the mixer and the file encoder on
// top. The interactive window (with progress) lives above the engine, in the mixdown module; the
// non-interactive MixdownPlaylist serves the script procedures and blocks its caller.
#pragma once

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder.h"
#include "engine/stream_multiplexer.h"
#include "framework/byte_set.h"
#include "model/multi_playlist.h"

namespace velora::audio {
class Encoder;
class Mixer;
}  // namespace velora::audio

namespace velora {

// The mixdown module's face towards the playlist views: asks about the items it cannot render and
// shows the mixdown window for the rest.
class IMixdownModule : public virtual IInterface {
public:
  static constexpr const char* IID = "{0B5E8C61-3A7D-4F2E-9C14-7D2A6E93B5F8}";
  virtual void MixdownPlaylistInteractive(const Ref<IPlaylist>& iPlaylist) = 0;
};

// The mixer stream's sample rate for the interactive mixdown: "Velora"/"Mixdown"/"Samplerate".
int MixdownSampleRate(const Ref<IInstanceData>& instance);

// A new playlist holding the cueable items of `items` in order (taken under its read lock); the
// summaries of the others go to `rejected`.
Ref<IPlaylist> SplitMixdownItems(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items,
                                 QStringList& rejected);

// The time line of a mixdown: the playlist at offset 0 with its containers expanded.
Ref<IMultiPlaylist> MixdownTimeline(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items);

struct TMixdownSetup {
  int SampleRate = 44100;
  int Channels = 2;
  TSetOfByte Regions = FullByteSet();
  Ref<IFileEncoderSettings> EncoderSettings;
  QString Filename;
  Ref<IBassDSPPluginList> DSPPlugins;  // attached to the mixer while it renders; may be null
  bool CueSheet = false;
  TPlaylistItemTypes CueSheetItemTypes;
};

// One render from its set-up to its end. The constructor builds the mixer, the multiplexer, the
// DSP chain's attachment and the encoder (a failure frees what was made and throws); the owner
// then calls PullBlock from one thread until it returns false, and Finish (or the destructor)
// closes the file and frees everything.
class TMixdownRender {
public:
  using TItemStarted = std::function<void(const Ref<IPlaylistItem>& item)>;

  TMixdownRender(const Ref<IInstanceData>& instance, const Ref<IMultiPlaylist>& timeline, const TMixdownSetup& setup,
                 TItemStarted onItemStarted = {});
  ~TMixdownRender();
  TMixdownRender(const TMixdownRender&) = delete;
  TMixdownRender& operator=(const TMixdownRender&) = delete;

  // Renders the next block (1 MiB of the mixer's output) into the encoder; false once the time
  // line has ended.
  bool PullBlock();
  // Rendered time on the time line (seconds); may be read while another thread pulls, not
  // while Finish runs.
  double Position() const;
  // The name the encoder writes: the one given plus the format's extension when it had none.
  QString Filename() const { return fFilename; }
  // Stops the encoder (which closes the file), frees the multiplexer, detaches the DSP chain and
  // frees the mixer. Only once the pulling has stopped. Idempotent.
  void Finish();

private:
  void Free();

  Ref<IInstanceData> fInstance;
  std::shared_ptr<audio::Mixer> fMixerChannel;
  Ref<TBassMixer> fMixer;
  Ref<TBassStreamMultiplexer> fMultiplexer;
  Ref<IBassDSPPluginList> fDSPPlugins;
  bool fDSPAttached = false;
  std::shared_ptr<audio::Encoder> fEncoder;
  std::vector<float> fBuffer;
  QString fFilename;
  std::atomic<bool> fEnded{false};
  std::atomic<double> fStartPosition{0};
};

// The non-interactive mixdown (the script procedures): the cueable items of `items` rendered into
// `filename` with those encoder settings on the calling thread until the file is complete. Items
// that cannot be rendered are named in system-log warnings and left out.
void MixdownPlaylist(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& items, const QString& filename,
                     TEncoderFileFormat format, int bitrate, TEncoderStereoMode mode, int sampleRate,
                     const QString& encoderOptions, const TSetOfByte& regions);

}  // namespace velora
