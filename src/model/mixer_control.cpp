/*
 * Gives scripts and the action form access to mixer lines by number. A mixer object keeps just
 * names, and its calls that touch the hardware open the mixer, do their work and close it again;
 * those that address a line all go through WithLine, which does the opening and the lookup. The
 * free functions below list devices, sides and lines with the same numbering, so a position in
 * their results can be used as a number in the calls.
 */
#include "model/mixer_control.h"

#include "framework/translate.h"
#include "model/alsa_mixer.h"

namespace velora {

namespace {

using namespace alsa_mixer;

// The number of sides the opened mixer has: 2 with capture controls, 1 with playback controls only.
int DestinationCount(snd_mixer_t* mixer) {
  // Capture is tested first because destinations are positions: a device with capture controls
  // alone still counts 2, as its capture side is number 1.
  if (!SideControls(mixer, true).empty()) return 2;
  return SideControls(mixer, false).empty() ? 0 : 1;
}

// Both members are set once and no handle is kept between calls, so there is no mixer state here
// to go stale.
class TMixerControl final : public IMixer {
public:
  TMixerControl(QString device, QString productName)
      : device_(std::move(device)), productName_(std::move(productName)) {}

  QString GetProductName() override { return productName_; }

  // A mixer that cannot be opened counts as having no sides.
  int GetDestinationCount() override {
    QString error;
    TMixerHandle mixer = OpenMixer(device_, error);
    return mixer ? DestinationCount(mixer.get()) : 0;
  }

  // The last argument is the switch value: 0 stops the line, 1 lets it through.
  void Mute(int iDestination, int iConnection) override { Switch(iDestination, iConnection, 0); }
  void Unmute(int iDestination, int iConnection) override { Switch(iDestination, iConnection, 1); }

  // Stays false unless a line was found, its switch was read and it is off. Only the first channel
  // is asked, so a line with left on and right off reads as not muted.
  bool IsMuted(int iDestination, int iConnection) override {
    bool muted = false;
    WithLine(iDestination, iConnection, [&](snd_mixer_elem_t* line, bool capture) {
      int on = 1;
      const snd_mixer_selem_channel_id_t channel = FirstChannel(line, capture);
      const int result = capture ? snd_mixer_selem_get_capture_switch(line, channel, &on)
                                 : snd_mixer_selem_get_playback_switch(line, channel, &on);
      muted = result == 0 && on == 0;
    });
    return muted;
  }

  void GetVolume(int iDestination, int iConnection, int& oLeft, int& oRight) override {
    // Set before the lookup, since WithLine does not run the work for a missing line and the early
    // returns below leave both values alone.
    oLeft = -1;
    oRight = -1;
    WithLine(iDestination, iConnection, [&](snd_mixer_elem_t* line, bool capture) {
      if (!HasVolume(line, capture)) return;
      long left = 0, right = 0;
      if (ReadVolume(line, capture, LeftChannel(line, capture), left) != 0) return;
      // An unreadable right channel takes the left value, whereas an unreadable left one leaves
      // both at -1.
      if (ReadVolume(line, capture, RightChannel(line, capture), right) != 0) right = left;
      oLeft = int(left);
      oRight = int(right);
    });
  }

  void SetVolume(int iDestination, int iConnection, int iLeft, int iRight) override {
    if (iLeft == -1) return;
    // With iLeft 40 and iRight -1, both channels are set to 40.
    if (iRight == -1) iRight = iLeft;
    WithLine(iDestination, iConnection, [&](snd_mixer_elem_t* line, bool capture) {
      if (!HasVolume(line, capture)) return;
      const snd_mixer_selem_channel_id_t left = LeftChannel(line, capture);
      const snd_mixer_selem_channel_id_t right = RightChannel(line, capture);
      WriteVolume(line, capture, left, iLeft);
      // On a line with one channel, left and right are the same; a second write would replace
      // iLeft with iRight.
      if (right != left) WriteVolume(line, capture, right, iRight);
    });
  }

private:
  // Runs work with the line and its side, or not at all if the destination, device or line does
  // not exist; callers therefore set their fallback results first. The mixer closes on return, so
  // work must not keep the line pointer.
  template <class F>
  void WithLine(int destination, int connection, F&& work) {
    if (destination != 0 && destination != 1) return;
    QString error;
    TMixerHandle mixer = OpenMixer(device_, error);
    if (!mixer) return;
    snd_mixer_elem_t* line = FindLine(mixer.get(), destination == 1, connection);
    if (line) work(line, destination == 1);
  }

  void Switch(int destination, int connection, int on) {
    WithLine(destination, connection, [&](snd_mixer_elem_t* line, bool capture) {
      if (capture) snd_mixer_selem_set_capture_switch_all(line, on);
      else snd_mixer_selem_set_playback_switch_all(line, on);
    });
  }

  // A line is listed for its switch and may have no volume, so this is asked before volumes are
  // read or written.
  static bool HasVolume(snd_mixer_elem_t* line, bool capture) {
    return capture ? snd_mixer_selem_has_capture_volume(line) != 0 : snd_mixer_selem_has_playback_volume(line) != 0;
  }
  static bool HasChannel(snd_mixer_elem_t* line, bool capture, snd_mixer_selem_channel_id_t channel) {
    return capture ? snd_mixer_selem_has_capture_channel(line, channel) != 0
                   : snd_mixer_selem_has_playback_channel(line, channel) != 0;
  }
  static bool IsMono(snd_mixer_elem_t* line, bool capture) {
    return capture ? snd_mixer_selem_is_capture_mono(line) != 0 : snd_mixer_selem_is_playback_mono(line) != 0;
  }
  static snd_mixer_selem_channel_id_t FirstChannel(snd_mixer_elem_t* line, bool capture) {
    return IsMono(line, capture) ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_LEFT;
  }
  static snd_mixer_selem_channel_id_t LeftChannel(snd_mixer_elem_t* line, bool capture) {
    return FirstChannel(line, capture);
  }
  // A mono control, or one without a right channel, has its one channel on both sides.
  static snd_mixer_selem_channel_id_t RightChannel(snd_mixer_elem_t* line, bool capture) {
    if (IsMono(line, capture) || !HasChannel(line, capture, SND_MIXER_SCHN_FRONT_RIGHT))
      return LeftChannel(line, capture);
    return SND_MIXER_SCHN_FRONT_RIGHT;
  }
  // Returns ALSA's result, 0 on success; value is meaningful only then.
  static int ReadVolume(snd_mixer_elem_t* line, bool capture, snd_mixer_selem_channel_id_t channel, long& value) {
    return capture ? snd_mixer_selem_get_capture_volume(line, channel, &value)
                   : snd_mixer_selem_get_playback_volume(line, channel, &value);
  }
  static void WriteVolume(snd_mixer_elem_t* line, bool capture, snd_mixer_selem_channel_id_t channel, long value) {
    if (capture) snd_mixer_selem_set_capture_volume(line, channel, value);
    else snd_mixer_selem_set_playback_volume(line, channel, value);
  }

  QString device_;
  QString productName_;
};

}  // namespace

int MixerCount() { return int(DeviceNames().size()); }

// The two lists are matched by position. A device without a product name at its position shows its
// device name instead.
Ref<IMixer> CreateMixer(int iDevice) {
  const QStringList devices = DeviceNames();
  const QStringList products = ProductNames();
  if (iDevice < 0 || iDevice >= devices.size()) iDevice = 0;
  return std::make_shared<TMixerControl>(devices[iDevice], products.value(iDevice, devices[iDevice]));
}

QStringList MixerProductNames() { return ProductNames(); }

QStringList MixerDestinationNames(int iDevice) {
  const QStringList devices = DeviceNames();
  if (iDevice < 0 || iDevice >= devices.size()) return {};
  QString error;
  TMixerHandle mixer = OpenMixer(devices[iDevice], error);
  if (!mixer) return {};
  const QStringList names{Tr("Playback"), Tr("Capture")};
  // Cuts the fixed pair to the sides present: a count of 1 leaves "Playback", 0 leaves nothing.
  return names.mid(0, DestinationCount(mixer.get()));
}

QStringList MixerSourceNames(int iDevice, int iDestination) {
  const QStringList devices = DeviceNames();
  if (iDevice < 0 || iDevice >= devices.size() || (iDestination != 0 && iDestination != 1)) return {};
  QString error;
  TMixerHandle mixer = OpenMixer(devices[iDevice], error);
  if (!mixer) return {};
  std::vector<snd_mixer_elem_t*> controls = SideControls(mixer.get(), iDestination == 1);
  QStringList names;
  // Starts at 1 to leave out the first control, the master, which is addressed as -1. The name at
  // position 0 is thus controls[1], connection 0. The names are copied while the mixer that owns
  // the controls is still open.
  for (size_t i = 1; i < controls.size(); ++i) names << QString::fromUtf8(snd_mixer_selem_get_name(controls[i]));
  return names;
}

}  // namespace velora
