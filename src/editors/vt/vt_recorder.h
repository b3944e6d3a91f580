// The voice-track recorder's logic, apart from its window: two players (A, the item that ends,
// and B, the item that follows) on clones of the two items, the microphone input with its
// monitor, the nine actions under their text commands, the capture while recording (fader moves,
// the moments of A's fade-out and stop, B's start, the cart wall's players) and the takes built
// from each recording: copies of A and B with new mix points and fader envelopes, and a new
// voice-track item holding the recorded audio in memory ("ram:VoiceTrack-{GUID}.wav").
//
// The window drives it: actions as methods, states and times as getters, changes through the
// std::function members. Everything runs on the GUI thread, apart from the sample feed, which the
// record device delivers on its own thread (OnSampleData). Time stamps are milliseconds of the
// program's monotonic clock (base/clock.h).
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "application/file_data.h"
#include "editors/vt/vt_options.h"
#include "framework/enum_helpers.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "playout/cartwall_control.h"
#include "playout/source_control.h"

namespace velora {

class IAudioCartwallItem;
class IBaseMessage;
class IBassRecordDevice;
class IFileDataRecorder;
class IPlaybackDevice;
class TMemoryFileData;
class TVCLMessageQueue;

VELORA_ENUM(TVTSlot, "slot", (slotA, slotB), ("A", "B"))
VELORA_ENUM(TVTRecorderAction, "vtra",
            (vtraPlayerAStart, vtraPlayerAFadeOut, vtraPlayerAStop, vtraPlayerBStart, vtraPlayerBFadeOut,
             vtraPlayerBStop, vtraRecordStart, vtraRecordStop, vtraRecordCancel),
            ())

// The letter of a slot ("A", "B"), the fader's source of changes ("GUI", "REMOTE").
inline const QString MSG_VT_VOLUME = QStringLiteral("VT_VOLUME");
inline const QString kVTSourceGUI = QStringLiteral("GUI");
inline const QString kVTSourceRemote = QStringLiteral("REMOTE");
// The envelope tags of the points the recorder adds, per slot.
inline const QString kVTEndTag = QStringLiteral("VT_END");
inline const QString kVTBeginTag = QStringLiteral("VT_BEGIN");

// "VT PLAYER A START" ... "VT RECORD CANCEL".
QString VTRecorderActionCommand(TVTRecorderAction action);
QString VTSlotTag(TVTSlot slot);
// The fader's hint: the level with one decimal and " dB" ("-6.5 dB").
QString VTVolumeHint(float decibels);
// The fader position of a level: (1 - DBToScale(decibels)) x maximum, rounded, within 0 .. maximum.
int VTFaderPosition(float decibels, int maximum);
// Thins an envelope: a point whose value equals both neighbours' (0 dB beyond either end) goes.
void ThinVTEnvelope(const Ref<IEnvelope>& envelope);

// The in-memory samples of a running recording; every block appended is also handed to the feed
// (on the recording thread), which the live waveform draws from.
class TVTMemoryStreamAdapter final : public IWritableFileData {
 public:
  using TFeed = std::function<void(const void* data, int count)>;
  explicit TVTMemoryStreamAdapter(TFeed feed);
  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  int Append(const void* iBuffer, int iCount) override;

 private:
  std::shared_ptr<TMemoryFileData> fData;
  TFeed fFeed;
};

struct TVTSlotData {
  Ref<IPlaylistItem> ClonedItem;
  Ref<IPlaylistItem> OriginalItem;
  Ref<ISourceControl> SourceControl;
  Ref<IAudioSource> Source;
  float Volume = 0;
  Ref<IEnvelope> VolumeEnvelope;
};

struct TVTTake {
  int TakeNo = 0;
  Ref<IPlaylistItem> ItemA;
  Ref<IPlaylistItem> ItemB;
  Ref<IFilePlaylistItem> ItemMic;
  Ref<IPlaylistItem> ItemVT;
};

struct TVTCartInfo {
  Ref<IAudioCartwallItem> CartwallItem;
  Ref<IPlaylistItem> Item;
  int64_t StartTS = 0;
  int64_t StopTS = 0;
  bool FadeOut = false;
};

// The cart wall may be used: the voice-tracking cart wall module (IVTCartwallModule) is loaded.
bool HasVTCartwallModule(const Ref<IInstanceData>& instance);

class TVTRecorder {
 public:
  // Keeps clones of the cueable items; a nil or non-cueable item leaves its slot empty.
  TVTRecorder(Ref<IInstanceData> instance, const Ref<IPlaylistItem>& itemA, const Ref<IPlaylistItem>& itemB,
              TVTOptions options);
  ~TVTRecorder();
  TVTRecorder(const TVTRecorder&) = delete;
  TVTRecorder& operator=(const TVTRecorder&) = delete;

  // The set-up once the window exists: envelopes, devices, players, monitor, remote commands,
  // unity faders, cart wall. Failing parts are reported through OnError and left out.
  void Open();
  // Releases the recording, the monitor, the cart wall (back to its former mode) and the input.
  void Close();

  void ExecuteAction(TVTRecorderAction action);
  // Sets a slot's level; `source` is kVTSourceGUI for the window's faders, kVTSourceRemote else.
  void SetVolume(TVTSlot slot, const QString& source, float decibels);
  // A text command: the nine actions, "VT SAVE", "VT CANCEL", "VT EDIT" (to OnWindowCommand) and
  // the two volume forms; false when it is none of them.
  bool ExecuteCommand(const QString& command);
  // What the window's 100 ms timer does while recording: a point per playing player.
  void EnvelopeTick();

  // --- state for the window ---
  bool IsRecording() const { return fIsRecording; }
  bool IsRecordDeviceAcquired() const { return fRecordDeviceAcquired; }
  const TVTSlotData& Slot(TVTSlot slot) const { return fSlots[size_t(slot)]; }
  const std::vector<std::unique_ptr<TVTTake>>& Takes() const { return fTakes; }
  const std::vector<TVTCartInfo>& CartItems() const { return fCartItems; }
  int64_t RecordStartTime() const { return fRecordStartTime; }
  double RecordStartPos() const { return fRecordStartPos; }
  int64_t FadeOutTime() const { return fFadeOutTime; }
  int64_t StopTime() const { return fStopTime; }
  int64_t PlayerBStartTime() const { return fPlayerBStartTime; }
  double ItemAStartPos() const { return fItemAStartPos; }
  double Preroll() const { return fPreroll; }
  // Seconds recorded so far; 0 while idle.
  double RecordedDuration() const;
  // Bytes of audio the takes hold in memory.
  int64_t TakesMemory() const;
  const Ref<ICartwallControl>& CartwallControl() const { return fCartwallControl; }
  const Ref<IRecordDevice>& RecordDevice() const { return fRecordDevice; }
  const TVTOptions& Options() const { return fOptions; }
  // The queue that observes the players, the remote controller and the cart wall.
  TVCLMessageQueue* Queue() const { return fQueue.get(); }
  // The message handling of the queue (tests feed messages here directly too).
  void HandleMessage(const Ref<IBaseMessage>& message);

  // The cart wall's messages while recording.
  void CartStarted(const Ref<IAudioCartwallItem>& cart);
  void CartStopped(const Ref<IAudioCartwallItem>& cart, bool fadeOut);

  // --- what the window hooks up ---
  // A message box with this text.
  std::function<void(const QString& text)> OnError;
  // The controls must be refreshed (after each action and each change of the players).
  std::function<void()> OnUpdateControls;
  // Move a slot's fader to show this level (VTFaderPosition gives the position).
  std::function<void(TVTSlot slot, float decibels)> OnMoveFader;
  // The fader's hint text.
  std::function<void(TVTSlot slot, const QString& hint)> OnFaderHint;
  // A recording starts: reset the live waveform.
  std::function<void()> OnRecordingStarted;
  // A recording ended (true when a take was built).
  std::function<void(bool takeBuilt)> OnRecordingStopped;
  // A take was appended.
  std::function<void(const TVTTake& take)> OnTakeAdded;
  // "VT SAVE", "VT CANCEL", "VT EDIT".
  std::function<void(const QString& command)> OnWindowCommand;
  // Recorded sample blocks, on the recording thread (32-bit float, interleaved).
  std::function<void(const void* data, int count)> OnSampleData;
  // Runs the effect chain over the recording (the window shows a progress meanwhile; EAbort when
  // cancelled); without it the chain runs with no progress shown.
  std::function<Ref<IFileData>(const Ref<IBassFileDSPPluginList>& chain, const Ref<IFileData>& data)> OnProcessEffects;

 private:
  void StartRecording();
  void StopRecording(bool buildTake);
  void BuildTake();
  void OpenPlayer(TVTSlot slot);
  void OpenCartwall();
  void MoveFader(TVTSlot slot, float decibels);
  void UpdateControls();
  void Error(const QString& text);
  Ref<IFileData> ProcessEffects(const Ref<IFileData>& data);
  Ref<IPlaylistItem> BuildItemVT(const Ref<IFilePlaylistItem>& itemMic);
  int64_t Now() const;

  Ref<IInstanceData> fInstance;
  TVTOptions fOptions;
  std::array<TVTSlotData, 2> fSlots;
  double fPreroll = 10;
  double fItemAStartPos = 0;
  Ref<IRecordDevice> fRecordDevice;
  bool fRecordDeviceAcquired = false;
  Ref<IPlaybackDevice> fMonitorDevice;
  Ref<IAudioSource> fMonitorSource;
  Ref<IWritableFileData> fSampleData;
  Ref<IFileDataRecorder> fRecorder;
  bool fIsRecording = false;
  bool fIsRecordingWithPlayback = false;
  int64_t fRecordStartTime = 0;
  double fRecordStartPos = -1.0;
  int64_t fFadeOutTime = -1;
  int64_t fStopTime = -1;
  int64_t fPlayerBStartTime = 0;
  Ref<ICartwallControl> fCartwallControl;
  TCartwallOnAirMode fCartwallLastOnAirMode = oamOnAir;
  std::vector<TVTCartInfo> fCartItems;
  int fTakeCounter = 0;
  std::vector<std::unique_ptr<TVTTake>> fTakes;
  bool fNoFeedback = false;
  bool fOpened = false;
  bool fClosed = false;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

}  // namespace velora
