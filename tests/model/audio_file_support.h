// What the file item and file import tests play real files with until the audio engine exists: a
// playback device whose sources are silence timelines as long as the file the audio library
// decodes (a broken file raises the library's error as the engine's EBassAudio), a file type
// handler over the library's decoder and tags, and loudness and auto-cue classes with fixed
// results. Files are made at run time by sox, lame, flac and ffmpeg; ffprobe gives the durations
// the items must have.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <mutex>

#include "action_test_support.h"
#include "audiolib/decoder.h"
#include "audiolib/fixtures.h"
#include "framework/paths.h"
#include "item_test_support.h"
#include "model/audio_engine.h"
#include "model/audio_source.h"
#include "model/file_item.h"
#include "model/file_type_handler.h"
#include "model/multi_playlist.h"

namespace velora::test {

namespace fx = velora::audio::fixtures;

// The length the decoder gives; the library's errors become the engine's.
template <class Open>
inline double DecodedSeconds(Open open) {
  try {
    auto decoder = open();
    return double(decoder->LengthFrames()) / decoder->SampleRate();
  } catch (const audio::AudioError& e) {
    throw EBassAudio(QString::fromStdString(e.what()), e.CodeValue());
  }
}

inline double FileSeconds(const QString& path) {
  return DecodedSeconds([&] { return audio::OpenFileDecoder(path.toStdString(), {}); });
}

inline double DataSeconds(const Ref<IFileData>& data) {
  return DecodedSeconds([&] {
    auto position = std::make_shared<int64_t>(0);
    audio::FileProcs procs;
    procs.length = [data] { return uint64_t(std::max<int64_t>(0, data->GetSize())); };
    procs.read = [data, position](void* buffer, int64_t bytes) -> int64_t {
      const int n = data->Read(*position, buffer, int(std::min<int64_t>(bytes, 1 << 20)));
      if (n > 0) *position += n;
      return n;
    };
    procs.seek = [position](uint64_t offset) {
      *position = int64_t(offset);
      return true;
    };
    return audio::OpenUserDecoder(procs, {});
  });
}

// Plays into nothing and remembers what it opened. Its ID is the no-audio device's unless the test
// gives another (the error check uses the no-audio device). Streams, inputs and the sources of
// aggregated items are answered with silence timelines; every such request is recorded with what
// it asked for.
class TTestFileDevice : public IPlaybackDevice {
public:
  explicit TTestFileDevice(Ref<IInstanceData> instance, QString id = kNoAudioDeviceID)
      : instance_(std::move(instance)), id_(std::move(id)) {}
  QString GetID() override { return id_; }
  QString GetSummary() override { return GetID(); }
  QString GetDisplayName() override { return id_ == kNoAudioDeviceID ? QStringLiteral("No audio output") : id_; }
  QString GetDeviceClass() override { return QStringLiteral("NoAudio"); }
  bool IsMuted() override { return false; }
  TPlaybackDeviceCapabilities GetCapabilities() override {
    std::lock_guard lock(mutex_);
    return capabilities_;
  }
  void SetCapabilities(TPlaybackDeviceCapabilities value) {
    std::lock_guard lock(mutex_);
    capabilities_ = value;
  }
  Ref<IAudioSource> BuildFileSource(const Ref<IPlaylistItem>& iItem, const QString& iURL) override {
    Note(iURL);
    if (GetFileLocationType(iURL) != fltLocal) throw Exception(QStringLiteral("Invalid file location type"));
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), FileSeconds(iURL));
  }
  Ref<IAudioSource> BuildFileDataSource(const Ref<IPlaylistItem>& iItem, const Ref<IFileData>& iData) override {
    Note(QStringLiteral("data"));
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), DataSeconds(iData));
  }
  Ref<IAudioSource> BuildNetworkStreamSource(const Ref<IPlaylistItem>& iItem, const QString& iURL, double iDelay,
                                             double iFadeIn, int iTimeout) override {
    // One arg() call: a URL holds "%2F" and the like, which a second call would fill.
    Record(QStringLiteral("stream %1 delay %2 fade-in %3 timeout %4")
               .arg(iURL, QString::number(iDelay), QString::number(iFadeIn), QString::number(iTimeout)));
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), 3600);
  }
  Ref<IAudioSource> BuildRecordDeviceSource(const Ref<IPlaylistItem>& iItem, const Ref<IRecordDevice>& iDevice,
                                            double iDelay, double iFadeIn, int iTimeout) override {
    Record(QStringLiteral("input %1 delay %2 fade-in %3 timeout %4")
               .arg(iDevice ? iDevice->GetID() : QStringLiteral("none"), QString::number(iDelay),
                    QString::number(iFadeIn), QString::number(iTimeout)));
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), 3600);
  }
  Ref<IAudioSource> BuildMultiSource(const Ref<IPlaylistItem>& iItem, const Ref<IMultiPlaylist>& iItems,
                                     const TSetOfByte& iRegions, bool iFailsafe) override {
    QStringList regions;
    for (int r = 0; r < 256; ++r)
      if (iRegions.test(size_t(r))) regions << QString::number(r);
    Record(QStringLiteral("multi regions %1 failsafe %2").arg(regions.join(u','), iFailsafe ? "on" : "off"), iItems);
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), iItems->GetDuration());
  }
  Ref<IAudioSource> BuildMultiRegionSource(const Ref<IPlaylistItem>& iItem, const Ref<IMultiPlaylist>& iItems,
                                           bool iFailsafe) override {
    if (!GetCapabilities().Contains(pdcMultiRegion)) throw Exception(QStringLiteral("Not supported."));
    Record(QStringLiteral("multi-region failsafe %1").arg(iFailsafe ? "on" : "off"), iItems);
    return CreateObject<TSilenceAudioSource>(instance_, iItem, GetID(), iItems->GetDuration());
  }
  QStringList Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The requests for streams, inputs and the sources of aggregated items, in order.
  QStringList Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The parts handed with the last multi-source request.
  Ref<IMultiPlaylist> LastParts() {
    std::lock_guard lock(mutex_);
    return lastParts_;
  }

private:
  void Note(const QString& what) {
    std::lock_guard lock(mutex_);
    opened_ << what;
  }
  void Record(const QString& what, const Ref<IMultiPlaylist>& parts = nullptr) {
    std::lock_guard lock(mutex_);
    requests_ << what;
    if (parts) lastParts_ = parts;
  }
  Ref<IInstanceData> instance_;
  const QString id_;
  std::mutex mutex_;
  TPlaybackDeviceCapabilities capabilities_;
  QStringList opened_;
  QStringList requests_;
  Ref<IMultiPlaylist> lastParts_;
};

// Reads what the audio library reads: the length and the tags.
class TTestAudioHandler : public TBaseFileTypeHandler {
public:
  using TBaseFileTypeHandler::TBaseFileTypeHandler;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestAudioHandler, TBaseFileTypeHandler>(
        {ClassIDAttribute(QStringLiteral("TestAudioHandler"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static int SupportsItem(const Ref<IFilePlaylistItem>&) { return 1; }
  TFileTypeHandlerCapabilities GetCapabilities() override {
    return {fthcReadDuration, fthcReadNativeTags, fthcGetTagData};
  }
  void ReadDuration() override { Item()->SetDuration(FileSeconds(Item()->GetFilename())); }
  void ReadNativeTagsEx(bool& oCueMarkersFound, bool& oAmplificationFound) override {
    Ref<IStrings> tags = Tags();
    const QString title = tags->GetValue(QStringLiteral("TITLE"));
    if (!title.isEmpty()) Item()->SetTitle(StripWhitespace(title));
    const QString artist = tags->GetValue(QStringLiteral("ARTIST"));
    if (!artist.isEmpty()) Item()->SetArtist(StripWhitespace(artist));
    oAmplificationFound = ImportOptions().Contains(fioImportReplayGain) && ApplyReplayGain(tags);
    oCueMarkersFound = ReadPFMDFile();
  }
  QString GetTagData(const QString& iTag) override { return Tags()->GetValue(iTag); }

private:
  Ref<IStrings> Tags() {
    Ref<IStrings> tags = TStringsAdapter::Create();
    try {
      auto decoder = audio::OpenFileDecoder(Item()->GetFilename().toStdString(), {});
      for (const auto& block : decoder->Tags())
        for (const auto& [name, value] : block.fields)
          tags->SetValue(QString::fromStdString(name).toUpper(), QString::fromStdString(value));
    } catch (const audio::AudioError& e) {
      throw EBassAudio(QString::fromStdString(e.what()), e.CodeValue());
    }
    return tags;
  }
};

// Fixed measurements: peak -1.5 dBFS, true peak -1 dBTP, loudness -14 LUFS, for any file data
// that can be read.
class TFixedLoudnessAnalyzer : public TInstanceObject, public virtual ILoudnessAnalyzer {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFixedLoudnessAnalyzer>({ClassIDAttribute(QStringLiteral("FixedLoudness"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void AnalyzeFile(const Ref<IFileData>& iFileData, TLoudnessInfo& oResult, const Ref<IProgressIndicator>&) override {
    oResult.Duration = DataSeconds(iFileData);
    oResult.Levels = {-1.5f, -1.0f, -14.0f};
  }
};

// Places cue in at 0.1 s, fade out 1 s and cue out 0.5 s before the end, for the kinds asked.
class TFixedAutoCue : public TInstanceObject, public virtual IAutoCueEngine {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFixedAutoCue>({ClassIDAttribute(QStringLiteral("FixedAutoCue"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void PerformAutoCueSelective(const Ref<IFilePlaylistItem>& iItem, TCuePositionTypes iTypes) override {
    TUpdateScope update(*iItem);
    const TTimeValue duration = iItem->GetDuration();
    if (iTypes.Contains(ptCueIn)) iItem->SetCuePosition(ptCueIn, 0.1);
    if (iTypes.Contains(ptFadeOut)) iItem->SetCuePosition(ptFadeOut, duration - 1);
    if (iTypes.Contains(ptCueOut)) iItem->SetCuePosition(ptCueOut, duration - 0.5);
  }
  double GetPeakLevel(const Ref<IFileData>&, const Ref<IProgressIndicator>&) override { return -1.5; }
  void NormalizeFile(const Ref<IPlaylistItem>&, const Ref<IProgressIndicator>&) override {}
  void NormalizeFiles(const Ref<IPlaylist>&, const Ref<IProgressIndicator>&) override {}
};

// An instance with the test device, handler, analyzer and auto-cue classes, and a folder for files.
struct TAudioFileFixture : TActionFixture {
  explicit TAudioFileFixture(const std::vector<TMainSetting>& settings = {}) : TActionFixture(settings) {
    device = std::make_shared<TTestFileDevice>(instance);
    instance->GetPlaybackDevices()->Add(device);
    IFactory& factory = *instance->GetFactory();
    factory.RegisterClass(QString::fromLatin1(IFileTypeHandler::IID), CreateFileTypeHandlerAdapter<TTestAudioHandler>(), 0);
    factory.RegisterClass(QString::fromLatin1(ILoudnessAnalyzer::IID), CreateAdapter<TFixedLoudnessAnalyzer>(), 0);
    factory.RegisterClass(QString::fromLatin1(IAutoCueEngine::IID), CreateAdapter<TFixedAutoCue>(), 0);
  }
  IFactory& Factory() { return *instance->GetFactory(); }
  QString Path(const QString& name) { return files.filePath(name); }
  // A sine of `seconds` in the format the extension names (wav by sox, mp3 by lame, flac by flac).
  QString Make(const QString& name, double seconds) {
    const QString path = Path(name);
    const QString ext = QFileInfo(name).suffix().toLower();
    fx::Format format = fx::Format::Wav;
    if (ext == QLatin1String("mp3")) format = fx::Format::Mp3Cbr;
    else if (ext == QLatin1String("flac")) format = fx::Format::Flac;
    fx::SineSpec spec;
    spec.seconds = seconds;
    fx::MakeSine(path.toStdString(), format, spec);
    return path;
  }
  Ref<TFilePlaylistItem> NewItem(const QString& filename) {
    auto item = CreateObject<TFilePlaylistItem>(instance);
    item->SetFilename(filename);
    return item;
  }
  TPlaybackDeviceArray Devices() { return {device}; }

  QTemporaryDir files;
  std::shared_ptr<TTestFileDevice> device;
};

// The duration ffprobe reads from the file's container.
inline double ProbeSeconds(const QString& path) {
  auto result = fx::Run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    path.toStdString()});
  return QString::fromStdString(result.out).trimmed().toDouble();
}

inline bool HaveAudioTools() {
  bool all = true;
  for (const char* tool : {"sox", "lame", "flac", "ffmpeg", "ffprobe"}) all = fx::HaveProgram(tool) && all;
  return all;
}

}  // namespace velora::test
