// A playlist's playback control on the no-audio output rendered offline: settings written before
// the start, items made of marked ramps, and the rendered output kept from the first frame, so a
// test reads at which sample each item began.
//
// Consecutive items play on opposite channels. Frame n of a marked ramp carries (n + 1) / 4410000
// on its channel and silence on the other, so the first sample of every item is not zero and any
// output frame tells which file frame of which item it played.
#pragma once

#include <QStringList>
#include <cmath>
#include <map>

#include "application/ini_configuration.h"
#include "playout/playback_control.h"
#include "model/simple_items.h"
#include "application/factory.h"
#include "playout_test_support.h"

namespace velora::test {

inline std::string MakeMarkedRamp(const std::string& path, double seconds, int channel) {
  const int64_t frames = std::llround(seconds * 44100);
  std::vector<float> samples(size_t(frames) * 2, 0.0f);
  for (int64_t n = 0; n < frames; ++n) samples[size_t(n) * 2 + size_t(channel)] = float(double(n + 1) / 4410000.0);
  audio::fixtures::WriteWav(path, samples, 44100, 2, true);
  return path;
}

class TPlaybackEnv {
public:
  // Without `offline` the no-audio output plays in real time (Render is then not for it).
  explicit TPlaybackEnv(bool offline = true) : p(false, offline) {}
  ~TPlaybackEnv() {
    if (pc) {
      pc->Finalize();
      p.Settle();
      pc.reset();
    }
  }

  void Setting(const QString& key, const QString& value, const QString& section = QStringLiteral("Playlist0")) {
    p.env.WriteSetting(ccMain, section, key, value);
  }
  void PlayerSetting(int player, const QString& key, const QString& value) {
    Setting(key, value, QStringLiteral("Player0_%1").arg(player));
  }
  // Played items stay in the list (up to 50), so a test can read their states.
  void KeepHistory() { Setting(QStringLiteral("MaxHistoryCount"), QStringLiteral("50")); }
  void Start(const TModuleClassList& classes = EngineModuleClasses()) {
    p.Start(classes);
    pc = TPlaybackControl::Create(p.env.instance, 0);
    p.Settle();
  }

  // A file item of that length on that channel (the next channel by default), with its start-next
  // point when given.
  Ref<TFilePlaylistItem> Item(const QString& title, double seconds, double startNext = 0, int channel = -1) {
    if (channel < 0) channel = nextChannel_;
    nextChannel_ = 1 - channel;
    auto item = CreateObject<TFilePlaylistItem>(p.env.instance);
    item->SetFilename(QString::fromStdString(
        MakeMarkedRamp(p.env.TempFile(title.toStdString() + ".wav"), seconds, channel)));
    item->SetTitle(title);
    item->SetDuration(seconds);
    if (startNext > 0) item->SetCuePosition(ptStartNext, startNext);
    channels_[Key(item.get())] = channel;
    return item;
  }
  // A file item whose file does not exist.
  Ref<TFilePlaylistItem> Missing(const QString& title) {
    auto item = CreateObject<TFilePlaylistItem>(p.env.instance);
    item->SetFilename(QString::fromStdString(p.env.TempFile(title.toStdString() + ".wav")));
    item->SetTitle(title);
    item->SetDuration(5);
    return item;
  }

  void Render(double seconds) {
    const std::vector<float> block = RenderFrames(p.env, Frames(seconds));
    out.insert(out.end(), block.begin(), block.end());
    p.Settle();
  }
  void Settle() { p.Settle(); }

  int64_t Rendered() const { return int64_t(out.size() / 2); }
  // The file frame the output frame played on that channel; -1 for silence.
  int64_t FileFrame(int64_t frame, int channel) const {
    const float v = out[size_t(frame) * 2 + size_t(channel)];
    if (v == 0.0f) return -1;
    return std::llround(double(v) * 4410000.0) - 1;
  }
  int ChannelOf(const Ref<IPlaylistItem>& item) const { return channels_.at(Key(item.get())); }
  // The first output frame at or after `from` at which the item played its first frame; -1 when
  // it never began there.
  int64_t StartOf(const Ref<IPlaylistItem>& item, int64_t from = 0) const {
    const int channel = channels_.at(Key(item.get()));
    for (int64_t f = from; f < Rendered(); ++f)
      if (FileFrame(f, channel) == 0) return f;
    return -1;
  }
  // The last output frame in which the item's channel sounds, searching from `from`.
  int64_t LastOf(const Ref<IPlaylistItem>& item, int64_t from = 0) const {
    const int channel = channels_.at(Key(item.get()));
    int64_t last = -1;
    for (int64_t f = from; f < Rendered(); ++f)
      if (FileFrame(f, channel) >= 0) last = f;
    return last;
  }
  // The level of the item's channel at the output frame relative to the file frame it played
  // (1 at full volume, below 1 while it fades).
  double Gain(const Ref<IPlaylistItem>& item, int64_t frame, int64_t fileFrame) const {
    const int channel = channels_.at(Key(item.get()));
    return double(out[size_t(frame) * 2 + size_t(channel)]) * 4410000.0 / double(fileFrame + 1);
  }

  // The state of the entry of that item.
  TPlaylistItemState StateOf(const Ref<IPlaylistItem>& item) {
    auto metadata = pc->GetMetadataOfItem(item);
    return metadata ? metadata->GetState() : TPlaylistItemState(-1);
  }
  QStringList Log() { return p.env.LogLines(); }
  static int CountOf(const QStringList& lines, const QString& line) { return int(lines.count(line)); }
  IInstanceServices& Services() { return p.Services(); }

  TPlayoutEnv p;
  Ref<TPlaybackControl> pc;
  std::vector<float> out;

private:
  int nextChannel_ = 0;
  template <class T>
  static const void* Key(const T* item) {
    return dynamic_cast<const void*>(item);
  }
  std::map<const void*, int> channels_;
};

}  // namespace velora::test
