// The one recording of a sound-card input, shared by every logical record device on it. The
// input opens on the first acquisition and closes on the last release; while open it records
// into a fed split buffer of the audio library, from which each consumer's client stream (a
// slave split) reads on its own, whether or not anyone else reads. What the record devices get
// as the recording's channel is a split of that buffer, which they split again for their
// consumers (see RecordingSplitSource).
//
// A device lost while open (a sound server that stopped) is logged once and opened again, into the
// same buffer, as soon as it is back; meanwhile its consumers hear silence. A watch thread
// ("InputWatch") looks at the recording every 250 ms of real time while the input is open, and
// tries to reopen a lost one every second.
//
// Subclasses say which card to open in which format; they also name the call in the error text.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audiolib/devices/sound_card.h"
#include "engine/level_info.h"
#include "engine/no_audio_device.h"
#include "framework/update_object.h"

namespace velora {

class TCardWatch;

// The peaks of the last 20 ms that a recording delivered, read from its split buffer when asked
// (the buffer is filled on the card's thread, where no meter runs).
class TRecordingLevelInfo : public TUpdateObject, public virtual ILevelInfo {
 public:
  TRecordingLevelInfo(const Ref<IInstanceData>& instance,
                      const std::shared_ptr<audio::SplitSource>& source);
  void GetLevels(TLevelArray& levels) override;

 private:
  std::mutex fMutex;
  std::shared_ptr<audio::SplitChannel> fReader;
};

class TBaseSoundCardInput : public TUpdateObject, public virtual IRecordDeviceAccess {
 public:
  explicit TBaseSoundCardInput(const Ref<IInstanceData>& instance);
  ~TBaseSoundCardInput() override;

  // Sub-device 0 only (EAssertionFailed otherwise). The first acquisition opens the input; when
  // that fails the error is raised and nothing is counted, so the next acquisition tries again.
  audio::Handle AcquireRecordDevice(int subDevice) override;
  // Releasing more often than acquiring is a programming error (EAssertionFailed).
  void ReleaseRecordDevice(int subDevice) override;
  // The recording's levels; empty while the input is closed.
  Ref<ILevelInfo> GetRecordLevelInfo(int subDevice) override;

  int UseCount();
  bool IsOpen();
  // Frames recorded since the input was opened (0 while closed).
  int64_t FramesRecorded();
  // The device went while the input was open and has not come back yet.
  bool IsLost();

 protected:
  struct TOpenRequest {
    std::string cardID;
    int sampleRate = 0;
    int channels = 0;
    audio::SoundCardOptions options;
    // The call a failure is reported under ("BASS_RecordInit(0)").
    QString callName;
    // The input as the log names it.
    QString deviceName;
  };
  // Adds the logical record device over all `channels` recorded channels (slave mode, one
  // region) to the instance's record devices; from AfterConstruction.
  void RegisterRecordDevice(int channels, const QString& deviceClass, const QString& id,
                            const QString& displayName, const QString& summary);
  // What to open, asked under the update lock at each opening.
  virtual TOpenRequest OpenRequest() = 0;
  // After a successful opening, under the update lock (a subclass may log the format it got).
  virtual void Opened(const audio::SoundCardInput& input, const TOpenRequest& request) {
    (void)input, (void)request;
  }

 private:
  // The watch's look at the recording; false while the device is lost.
  bool CheckRecording();

  int fUseCount = 0;
  TOpenRequest fRequest;
  // The buffer the card records into, kept from the first acquisition to the last release
  // (across a reopening).
  std::shared_ptr<audio::SplitSource> fBuffer;
  std::unique_ptr<audio::SoundCardInput> fInput;
  bool fLost = false;
  std::unique_ptr<TCardWatch> fWatch;
  std::shared_ptr<audio::SplitChannel> fRecordChannel;
  Ref<ILevelInfo> fLevelInfo;
};

}  // namespace velora
