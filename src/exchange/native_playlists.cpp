/*
 * Loads and saves playlists as XML, alone or as a bundle with copies of the audio files beside it.
 * Importers hand the playlist's element to LoadPlaylistFromNode and exporters hand a playlist to
 * WritePlaylistFile; these helpers also settle which item actions count as this machine's own. The
 * desktop importer differs only in where it finds the element. The bundle classes rewrite
 * locations: the exporter cuts folders off in a clone after noting what to copy, and the importer
 * puts the opened file's folder back in front. Copying comes before the XML is written, so an
 * aborted export writes no playlist file.
 */
#include "exchange/native_playlists.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "application/external_code.h"
#include "application/text_format.h"
#include "framework/paths.h"
#include "framework/progress_indicator.h"
#include "framework/string_list.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/playlist.h"

namespace velora {

namespace {

// The playlist read from the element of the file `filename`. The file may come from elsewhere:
// its items' actions that were not saved on this machine stay in the items, disabled, unless the
// user allows them.
Ref<IPlaylist> LoadPlaylistFromNode(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist,
                                    const Ref<ISXMLNode>& node, const QString& filename) {
  playlist->LoadFromXML(node);
  ApproveFileActions(instance, filename, PlaylistActionLists(playlist));
  return playlist;
}

// The playlist's whole XML, indented, replacing the file only once it is written completely. The
// actions it saves are this machine's from then on.
void WritePlaylistFile(const Ref<IInstanceData>& instance, const Ref<IPlaylist>& playlist, const QString& filename) {
  Ref<ISXMLDocument> doc = CreateXMLDoc();
  doc->SetDocumentElement(playlist->SaveAsXML(doc, 0));
  doc->SaveToFile(filename, true);
  // Recorded last, so an exception from the save leaves the actions unrecorded.
  RecordSavedActions(instance, PlaylistActionLists(playlist));
}

bool IsURL(const QString& location) {
  const TFileLocationType type = GetFileLocationType(location);
  return type != fltLocal && type != fltEmpty;
}

// Gives -1 for a path without a delimiter; FolderOf and BareName add 1, which makes that an empty
// folder and the whole name. In "C:\a/b.mp3" the delimiters stand at 2 and 4, so the folder is
// "C:\a/" and the name "b.mp3".
int LastDelimiterIndex(const QString& path) {
  return int(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')));
}

// The folder part with its trailing delimiter ("" for a bare name), and the bare name. Stored
// paths may come from installations with either separator.
QString FolderOf(const QString& path) { return path.left(LastDelimiterIndex(path) + 1); }
QString BareName(const QString& path) { return path.mid(LastDelimiterIndex(path) + 1); }

// Every file item whose location is a file rather than a URL, containers' content included.
void ForEachLocalFileItem(const Ref<IPlaylist>& playlist, const std::function<void(IFilePlaylistItem&)>& visit) {
  playlist->Traverse([&](const Ref<IPlaylistItem>& item) {
    auto file = Supports<IFilePlaylistItem>(item);
    if (file && !IsURL(file->GetFilename())) visit(*file);
  });
}

// Copies through a temporary file beside the target, so that a failed copy leaves an older file
// of that name whole. Empty on success, else the system's text of the error.
QString CopyFileOver(const QString& source, const QString& target) {
  // Backslashes separate folders only on Windows, so a stored path is opened with forward slashes;
  // the caller's string, which its messages show, stays unchanged.
  QFile in(QString(source).replace(u'\\', u'/'));
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  // Each early return below destroys this object uncommitted, which discards the temporary file
  // and leaves the target alone.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) return out.errorString();
  constexpr qint64 kChunk = 1 << 20;
  while (!in.atEnd()) {
    const QByteArray chunk = in.read(kChunk);
    // An empty chunk can simply be the end of the file; only together with an error is it a failed
    // read, which must not be committed as a short copy.
    if (chunk.isEmpty() && in.error() != QFileDevice::NoError) return in.errorString();
    if (out.write(chunk) != chunk.size()) return out.errorString();
  }
  if (!out.commit()) return out.errorString();
  return QString();
}

}  // namespace

const TClassInfo& TVRPPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVRPPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("VRP")), ClassDescriptionAttribute(QStringLiteral("Playlist")),
       SupportsExtensionAttribute(QStringLiteral("vrp"))});
  return info;
}

Ref<IPlaylist> TVRPPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>&, TFileImportTasks,
                                                    const Ref<IProgressIndicator>&) {
  Ref<IPlaylist> playlist = NewPlaylist();
  return LoadPlaylistFromNode(GetInstance(), playlist, CreateXMLDocFromFile(iFilename)->GetDocumentElement(), iFilename);
}

const TClassInfo& TVRPPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVRPPlaylistExporter, TBasePlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("VRP")), ClassDescriptionAttribute(QStringLiteral("Playlist")),
       SupportsExtensionAttribute(QStringLiteral("vrp"))});
  return info;
}

void TVRPPlaylistExporter::SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                                        const Ref<IProgressIndicator>&) {
  WritePlaylistFile(GetInstance(), iPlaylist, iFilename);
}

const TClassInfo& TVRDPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVRDPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("VRD")), ClassDescriptionAttribute(QStringLiteral("Desktop")),
       SupportsExtensionAttribute(QStringLiteral("vrd")), SupportsExtensionAttribute(QStringLiteral("vrt"))});
  return info;
}

Ref<IPlaylist> TVRDPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>&, TFileImportTasks,
                                                    const Ref<IProgressIndicator>&) {
  Ref<IPlaylist> playlist = NewPlaylist();
  Ref<ISXMLDocument> doc = CreateXMLDocFromFile(iFilename);
  Ref<ISXMLNode> root = doc->GetDocumentElement();
  // A document without a root element yields no node list and ends in the same error as a desktop
  // without a playlist.
  Ref<ISXMLNodeList> nodes = root ? root->SelectNodes(QStringLiteral("/Velora/PlaybackControl/Playlist")) : nullptr;
  if (!nodes || nodes->GetCount() == 0) throw EMessage(Tr("Cannot find playlist in desktop file."));
  return LoadPlaylistFromNode(GetInstance(), playlist, nodes->GetItem(0), iFilename);
}

const TClassInfo& TVRPEPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVRPEPlaylistImporter, TBasePlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("VPREImport")), ClassDescriptionAttribute(QStringLiteral("Export Playlist")),
       SupportsExtensionAttribute(QStringLiteral("vrpe"))});
  return info;
}

Ref<IPlaylist> TVRPEPlaylistImporter::DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>&, TFileImportTasks,
                                                     const Ref<IProgressIndicator>&) {
  // Made absolute, so the items still point into the bundle if the process's current folder
  // changes later.
  const QString sourceFolder = IncludeTrailingDelimiterNonEmpty(QFileInfo(iFilename).absolutePath());
  Ref<IPlaylist> playlist = NewPlaylist();
  LoadPlaylistFromNode(GetInstance(), playlist, CreateXMLDocFromFile(iFilename)->GetDocumentElement(), iFilename);
  // The folder is put in front unchecked, so local names in the file must be bare, as the exporter
  // writes them: "a.mp3" from a bundle in /data/show becomes "/data/show/a.mp3".
  ForEachLocalFileItem(playlist, [&](IFilePlaylistItem& file) { file.SetFilename(sourceFolder + file.GetFilename()); });
  return playlist;
}

const TClassInfo& TVRPEPlaylistExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVRPEPlaylistExporter, TBasePlaylistExporter>(
      {ClassIDAttribute(QStringLiteral("VRPEExport")), ClassDescriptionAttribute(QStringLiteral("Export Playlist")),
       SupportsExtensionAttribute(QStringLiteral("vrpe"))});
  return info;
}

void TVRPEPlaylistExporter::SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                                         const Ref<IProgressIndicator>& iProgressIndicator) {
  // With the dummy in place the calls below need no null checks; its answer to a failed copy then
  // decides how the export goes on.
  Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  const QString targetFolder = IncludeTrailingDelimiterNonEmpty(QFileInfo(iFilename).absolutePath());
  TStringList sources;  // sorted, one entry per path whatever its case
  sources.SetSorted(true);

  auto clone = std::dynamic_pointer_cast<IPlaylist>(iPlaylist->CloneList());
  if (!clone) throw EIntfCastError();
  // Database links belong to this installation, so they are cleared before the list moves to
  // another machine.
  clone->Traverse([](const Ref<IPlaylistItem>& item) {
    item->SetDatabase(QString());
    item->SetDatabaseID(QString());
  });
  // The full location must be noted before it is cut, as it is the source of the copy. With the
  // target folder "/out/", "/music/a.mp3" is queued and stored as "a.mp3", while "/out/b.mp3"
  // already lies there and only loses its folder.
  ForEachLocalFileItem(clone, [&](IFilePlaylistItem& file) {
    const QString location = file.GetFilename();
    if (FolderOf(location) != targetFolder) sources.Add(location);
    file.SetFilename(BareName(location));
  });

  progress->SetMax(sources.Count());
  progress->SetTitle(Tr("Copy files..."));
  progress->StartProgress();
  for (int i = 0; i < sources.Count(); ++i) {
    const QString source = sources.Get(i);
    const QString target = targetFolder + BareName(source);
    progress->SetCurrentItem(source);
    // Retry tries the same file again; success and Ignore both leave the loop and advance the
    // progress by one. The item of an ignored file stays in the saved list under its bare name.
    for (;;) {
      const QString error = CopyFileOver(source, target);
      if (error.isEmpty()) break;
      const TAbortRetryIgnore answer =
          progress->QueryAbortRetryIgnore(FillS(Tr("Error copying %s to %s: %s"), {source, target, error}));
      if (answer == ariRetry) continue;
      if (answer == ariAbort) {
        // The throw skips the StopProgress after the loop, so it is called here. Files copied so
        // far stay in the folder.
        progress->StopProgress();
        throw EAbort(Tr("Process aborted."));
      }
      break;
    }
    progress->StepIt();
  }
  progress->StopProgress();
  WritePlaylistFile(GetInstance(), clone, iFilename);
}

}  // namespace velora
