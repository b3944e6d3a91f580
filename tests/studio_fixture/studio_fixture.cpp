#include "studio_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

#include "application/ini_configuration.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "application/audio_device.h"
#include "application/instance_services.h"
#include "audiolib/fixtures.h"
#include "engine/bass_audio_module.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "gui/playlist_settings.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"

namespace velora::test {

namespace {

void WriteSettings(const QString& configFolder, const TStudioFixtureOptions& options) {
  Ref<IConfiguration> config = CreateIniFileConfiguration(configFolder);
  TPlaylistSettings settings;
  settings.Read(*config);
  settings.PlaylistCount = options.Playlists;
  for (int p = 0; p < options.Playlists; ++p) settings.Playlists[size_t(p)].PlayerCount = options.PlayersPerPlaylist;
  settings.Write(*config);
  // Every node falls back to "Default". Pre-listen has an output of its own, the no-audio output,
  // so that it never plays on the air (a pre-listen request whose output is the player's on-air
  // output is refused): each player's "..._PFL" node, which would fall back to the player's own
  // node, and "DefaultPFL", where the cart wall's pre-listen nodes fall back to.
  for (const QString& section : {QStringLiteral("Playback"), QStringLiteral("Recording")})
    config->WriteString(ccDevices, section, QStringLiteral("Default"), options.Device);
  config->WriteString(ccDevices, QStringLiteral("Playback"), QStringLiteral("DefaultPFL"), kNoAudioDeviceID);
  for (int p = 0; p < options.Playlists; ++p)
    for (int i = 0; i < options.PlayersPerPlaylist; ++i)
      config->WriteString(ccDevices, QStringLiteral("Playback"), QStringLiteral("Player%1_%2_PFL").arg(p).arg(i),
                          kNoAudioDeviceID);
  // The regions, written as the regions page writes them: the section replaced as a whole.
  const QString regions = QStringLiteral("Regions");
  config->EraseSection(ccMain, regions);
  config->WriteInteger(ccMain, regions, QStringLiteral("ActiveCount"), int(options.Regions.size()));
  for (int i = 0; i < options.Regions.size(); ++i)
    config->WriteString(ccMain, regions, QStringLiteral("Item%1").arg(i + 1), options.Regions[i]);
  // A shared output is offered under its own "BASS:%d" only when it mixes in software; in the
  // default direct mode its outputs are per channel pair, so every node would name a device that
  // is not there and fall back to the system's default output (and a local audio connection on it
  // would fail with "Unknown playback device").
  static const QRegularExpression shared(QStringLiteral("^BASS:(\\d+)$"));
  const QRegularExpressionMatch match = shared.match(options.Device);
  if (match.hasMatch())
    config->WriteString(ccBASS, QStringLiteral("Device ") + match.captured(1), QStringLiteral("Mode"),
                        QStringLiteral("SoftwareMixing"));
}

QStringList MakeAudioFiles(const QString& folder, const TStudioFixtureOptions& options) {
  QStringList files;
  for (int i = 0; i < options.AudioFiles; ++i) {
    const QString file = folder + QStringLiteral("/tone%1.wav").arg(i + 1, 2, 10, QLatin1Char('0'));
    if (!QFileInfo::exists(file)) {
      audio::fixtures::SineSpec spec;
      spec.seconds = options.AudioSeconds;
      spec.frequency = 220.0 * (1.0 + i / 4.0);
      audio::fixtures::MakeSine(file.toStdString(), audio::fixtures::Format::Wav, spec);
    }
    files << file;
  }
  return files;
}

void WriteDefaultPlaylists(const QString& root, const QStringList& files, const TStudioFixtureOptions& options) {
  // The audio module reads the items' durations, the playlist-files module brings the file format.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root, {}, {}, {}, &classes);
  instance->Initialize();
  try {
    IFactory* factory = instance->GetFactory();
    for (int p = 0; p < std::min(options.Playlists, options.DefaultPlaylists); ++p) {
      Ref<IPlaylist> playlist = factory->CreatePlaylist();
      for (int i = 0; i < options.ItemsPerDefaultPlaylist && !files.isEmpty(); ++i) {
        Ref<IFilePlaylistItem> item = factory->CreateFilePlaylistItem(files[(p + i) % files.size()], {fitDuration});
        item->SetTitle(QStringLiteral("Playlist %1 item %2").arg(p + 1).arg(i + 1));
        playlist->Add(item);
      }
      playlist->SaveToFile(root + QStringLiteral("config/default%1.vrp").arg(p));
    }
  } catch (const Exception& e) {
    instance->Finalize();
    throw std::runtime_error(e.Message().toStdString());
  }
  instance->Finalize();
}

}  // namespace

void MakeStudioMusicDatabase(const QString& root, const QStringList& files, const TStudioFixtureOptions& options);

void MakeStudioFixture(const QString& rootFolder, const TStudioFixtureOptions& options) {
  const QString root = QDir(rootFolder).absolutePath() + QLatin1Char('/');
  for (const char* folder : {"config", "audio"})
    if (!QDir().mkpath(root + QLatin1String(folder)))
      throw std::runtime_error("cannot create " + (root + QLatin1String(folder)).toStdString());
  WriteSettings(root + QStringLiteral("config/"), options);
  const QStringList files = MakeAudioFiles(root + QStringLiteral("audio"), options);
  WriteDefaultPlaylists(root, files, options);
  MakeStudioMusicDatabase(root, files, options);
}

}  // namespace velora::test
