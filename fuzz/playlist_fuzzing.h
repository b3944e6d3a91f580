// The playlist file targets: the input, written to a file of the format's extension, loaded as the
// program loads a playlist file (the factory picks the importer by the extension, and whatever the
// file opens in turn is opened too), and a sample playlist of every plain item kind and the
// containers, which the format's own exporters write as seeds.
#pragma once

#include "application/factory.h"
#include "framework/exception.h"
#include "fuzz_support.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"
#include "model/simple_items.h"

namespace velora::fuzz {

inline void LoadAsPlaylist(const uint8_t* data, size_t size, const QString& name) {
  TFuzzInstance& f = DefaultInstance();
  const QString path = f.WriteInput(data, size, name);
  try {
    Ref<IPlaylist> list = f.Factory().CreatePlaylistFromFile(path);
  } catch (const Exception&) {
  }
}

inline Ref<IPlaylistItem> MakeItem(TFuzzInstance& f, const QString& classID, const QString& title, double duration = 0) {
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(
      CreateInstanceByClassID(f.Factory().GetClasses(IID_IPlaylistItem), f.instance, classID));
  if (!item) throw std::runtime_error("no item kind " + classID.toStdString());
  item->SetTitle(title);
  if (duration > 0) item->SetDuration(duration);
  return item;
}

inline Ref<IPlaylistItem> MakeFile(TFuzzInstance& f, const QString& location, const QString& title, double duration) {
  Ref<IPlaylistItem> item = MakeItem(f, QStringLiteral("File"), title, duration);
  std::dynamic_pointer_cast<IFilePlaylistItem>(item)->SetFilename(location);
  return item;
}

// Files (relative, absolute, a URL), a break, a dummy, a silence, a command and containers with
// items inside.
inline Ref<IPlaylist> SamplePlaylist(TFuzzInstance& f) {
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->SetTitle(QStringLiteral("Morning"));
  list->Add(MakeFile(f, QStringLiteral("music/one.mp3"), QStringLiteral("One"), 181.5));
  list->Add(MakeFile(f, QStringLiteral("/srv/audio/two.flac"), QStringLiteral("Two"), 240));
  list->Add(MakeFile(f, QStringLiteral("http://127.0.0.1:8000/stream"), QStringLiteral("Stream"), 0));
  list->Add(MakeItem(f, QStringLiteral("Break"), QStringLiteral("News")));
  list->Add(MakeItem(f, QStringLiteral("Dummy"), QStringLiteral("Bed"), 90.5));
  list->Add(MakeItem(f, QStringLiteral("Silence"), QStringLiteral("Quiet"), 2));
  Ref<IPlaylistItem> command = MakeItem(f, QStringLiteral("Command"), QStringLiteral("Switch"));
  std::dynamic_pointer_cast<ICommandPlaylistItem>(command)->SetCommand(QStringLiteral("AUTOMATION 1 STOP"));
  list->Add(command);
  for (const char* kind : {"Container", "AdContainer"}) {
    Ref<IPlaylistItem> container = MakeItem(f, QString::fromLatin1(kind), QStringLiteral("Block"));
    if (auto c = std::dynamic_pointer_cast<IContainerPlaylistItem>(container)) {
      c->GetPlaylist()->Add(MakeFile(f, QStringLiteral("jingle.wav"), QStringLiteral("Jingle"), 5));
      c->GetPlaylist()->Add(MakeItem(f, QStringLiteral("Silence"), QStringLiteral("Gap"), 1));
    }
    list->Add(container);
  }
  list->Add(MakeItem(f, QStringLiteral("RegionContainer"), QStringLiteral("Regions")));
  return list;
}

// The sample playlist as that exporter writes it, as a seed file of that name.
inline void ExportSeed(TFuzzInstance& f, const QString& exporterClassID, const QString& folder, const QString& name) {
  auto exporter = std::dynamic_pointer_cast<IPlaylistExporter>(
      f.Factory().CreateObjectByClassID(QString::fromLatin1(IPlaylistExporter::IID), exporterClassID));
  if (!exporter) throw std::runtime_error("no exporter " + exporterClassID.toStdString());
  const QString path = f.Path(name);
  exporter->SavePlaylist(SamplePlaylist(f), path, nullptr);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no exported seed");
  WriteSeed(folder, name, file.readAll());
}

}  // namespace velora::fuzz
