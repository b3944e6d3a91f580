/*
 * Loads an iTunes library XML file into two tables, tracks and playlists keyed by ID, and serves
 * browsing, searching, playlist items and hour playlists from them. DoConnect reads the tracks
 * first and then the playlists, because a playlist entry is kept only when its track was.
 * DoDisconnect empties both tables, and the other Do methods only read them. Playlist items come
 * out of DoCreatePlaylistItem, whether asked for by ID, by a search or for a whole playlist. The
 * browse tree is filled one level at a time: a node carries in its data the values that filter the
 * level below it.
 */
#include "exchange/itunes_database.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "application/factory.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/string_list.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Artists, albums and genres are told apart ignoring case, in the lists and in the filters that
// pick the tracks under a node, so that every spelling a list folded into a node shows under it.
QString Fold(const QString& iValue) { return iValue.toCaseFolded(); }
bool SameFolded(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The track's file as the file system sees it.
QString LocalFile(const QString& iFilename) { return QString(iFilename).replace(u'\\', u'/'); }

// Packs several names into one node data text. It uses the same list class as SplitData, which has
// to get the same parts back when the node is opened.
QString CommaText(const QStringList& iParts) {
  TStringList list;
  for (const QString& part : iParts) list.Add(part);
  return list.CommaText();
}

// The parts of a combined node's data; empty unless there are exactly iCount.
QStringList SplitData(const QString& iData, int iCount) {
  // The count check keeps callers from indexing past the end: on a mismatch they get an empty list
  // and add no nodes.
  TStringList list;
  list.SetCommaText(iData);
  QStringList parts;
  for (int i = 0; i < list.Count(); ++i) parts << list.Get(i);
  return parts.size() == iCount ? parts : QStringList();
}

// The record of one track, or false when the track has no local file.
bool ReadTrack(const Ref<IPersistentObject>& iTrack, const QString& iFrom, const QString& iTo, itunes::TTrack& oTrack) {
  // Decoded before anything is compared, so "%20" is already a space when the path prefix is
  // tested and the user can write the prefix as plain text.
  QString location = QUrl::fromPercentEncoding(iTrack->FindString(QStringLiteral("Location"), {}).toUtf8());
  static const QString localhost = QStringLiteral("file://localhost/");
  static const QString file = QStringLiteral("file://");
  // The longer prefix is tested first. A localhost location also starts with the shorter one, and
  // removing only that would leave "localhost/" in the path.
  if (location.startsWith(localhost))
    location.remove(0, localhost.size());
  else if (location.startsWith(file))
    location.remove(0, file.size());
  else
    return false;
  // From here on the path has backslashes, the form DoConnect also gives to both substitution
  // texts. A location that went on with C:/My%20Music/a.mp3 is now C:\My Music\a.mp3.
  location.replace(u'/', u'\\');
  // Only the start of the path is replaced, and case counts. From "C:\Music" to "D:\Audio" turns
  // C:\Music\a.mp3 into D:\Audio\a.mp3; an empty from text switches the substitution off.
  if (!iFrom.isEmpty() && location.startsWith(iFrom)) location.replace(0, iFrom.size(), iTo);
  // Missing entries fall back to 0 or an empty text. The tree relies on this: a track number of 0
  // is left out of the caption, and an empty artist, album or genre gets no node.
  oTrack.TrackID = int32_t(iTrack->FindInteger(QStringLiteral("Track ID"), 0));
  oTrack.Name = iTrack->FindString(QStringLiteral("Name"), {});
  oTrack.Artist = iTrack->FindString(QStringLiteral("Artist"), {});
  oTrack.Album = iTrack->FindString(QStringLiteral("Album"), {});
  oTrack.DiscNumber = int32_t(iTrack->FindInteger(QStringLiteral("Disc Number"), 0));
  oTrack.TrackNumber = int32_t(iTrack->FindInteger(QStringLiteral("Track Number"), 0));
  oTrack.TotalTime = int64_t(iTrack->FindNumber(QStringLiteral("Total Time"), 0));
  oTrack.Filename = location;
  oTrack.Genre = iTrack->FindString(QStringLiteral("Genre"), {});
  return true;
}

}  // namespace

QString DefaultiTunesLibraryFile() {
  const QString music = GetSpecialFolder(sfMusic);
  if (music.isEmpty()) return {};
  const QString file = music + QStringLiteral("/iTunes/iTunes Music Library.xml");
  return QFileInfo::exists(file) ? file : QString();
}

TiTunesDatabase::TiTunesDatabase(Ref<IInstanceData> instance) : TBaseAutoLockingDatabase(std::move(instance)) {}

void TiTunesDatabase::AfterConstruction() {
  TBaseAutoLockingDatabase::AfterConstruction();
  // After the fields took their declared defaults: this one depends on the user's files.
  SetFilename(DefaultiTunesLibraryFile());
}

// Shut down here and not left to a base destructor: by then the tables would be destroyed and
// virtual calls such as DoDisconnect would no longer reach this class.
TiTunesDatabase::~TiTunesDatabase() { ShutDownDatabase(); }

const TClassInfo& TiTunesDatabase::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TiTunesDatabase>(
      {ClassIDAttribute(QStringLiteral("iTunes")), ClassDescriptionAttribute(QStringLiteral("iTunes"))});
  return info;
}

const TPersistentClass& TiTunesDatabase::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TiTunesDatabase>(
      &TBaseDatabase::PersistentClass(), [](TFieldTable<TiTunesDatabase>& f) {
        using T = TiTunesDatabase;
        // The texts are the names under which the settings are stored, so renaming one would lose
        // the value in existing settings.
        f.String(QStringLiteral("MusicLibrary"), &T::fFilename);
        f.String(QStringLiteral("SubstPathFrom"), &T::fSubstPathFrom);
        f.String(QStringLiteral("SubstPathTo"), &T::fSubstPathTo);
        // The same default stands in the field's initializer in the header; change both together.
        f.String(QStringLiteral("PlaylistPattern"), &T::fPlaylistPattern,
                 QStringLiteral("T&B ZENTARO-%Y-%M-%D-%h"));
      });
  return cls;
}

// The accessors go through the locked helpers. The substitution is applied while DoConnect reads
// the file, so the track table holds paths made with the values of that moment.
QString TiTunesDatabase::GetFilename() { return GetLocked(fFilename); }
void TiTunesDatabase::SetFilename(const QString& iValue) { SetLocked(fFilename, iValue); }
QString TiTunesDatabase::GetSubstPathFrom() { return GetLocked(fSubstPathFrom); }
void TiTunesDatabase::SetSubstPathFrom(const QString& iValue) { SetLocked(fSubstPathFrom, iValue); }
QString TiTunesDatabase::GetSubstPathTo() { return GetLocked(fSubstPathTo); }
void TiTunesDatabase::SetSubstPathTo(const QString& iValue) { SetLocked(fSubstPathTo, iValue); }
QString TiTunesDatabase::GetPlaylistPattern() { return GetLocked(fPlaylistPattern); }
void TiTunesDatabase::SetPlaylistPattern(const QString& iValue) { SetLocked(fPlaylistPattern, iValue); }

// Built from the file name, so pointing the database at another library also changes its ID. Items
// carry this ID from the moment they are created and do not follow a later change.
QString TiTunesDatabase::GetUniqueID() { return QStringLiteral("iTunes:") + GetFilename(); }

void TiTunesDatabase::DoConnect() {
  // Slashes are turned the same way as in ReadTrack; otherwise a prefix typed as C:/Music would
  // never match.
  const QString from = QString(GetSubstPathFrom()).replace(u'/', u'\\');
  const QString to = QString(GetSubstPathTo()).replace(u'/', u'\\');
  const Ref<ISXMLDocument> document = CreateXMLDocFromFile(GetFilename());
  const Ref<ISXMLNode> root = document->GetDocumentElement();
  if (!root || root->GetNodeName() != u"plist") throw EMessage(Tr("Not a property list file"));
  const TXMLElementView top = root->GetView().FirstChildElement();
  if (!top) throw EMessage(Tr("Property list is empty"));
  if (!top.NameIs("dict")) throw EMessage(Tr("Not a property list file"));
  // The library is read one track and one playlist at a time: the whole file as values would
  // take several times its size, beside the document.
  const auto value = [&](const TXMLElementView& iDict, const char* iKey, const char* iKind) {
    // A property list dictionary is a flat run of key and value elements, so the walk advances by
    // two and the value is the element after its key. If a key occurs twice, the last one counts.
    // A missing key and a value of the wrong kind both end the connect with the same message.
    TXMLElementView found;
    for (TXMLElementView key = iDict.FirstChildElement(); key; key = key.NextSiblingElement().NextSiblingElement())
      if (key.NameIs("key") && key.Text() == QLatin1String(iKey)) found = key.NextSiblingElement();
    if (!found || !found.NameIs(iKind))
      throw EMessage(FillS(Tr("The library has no %s."), {QString::fromLatin1(iKey)}));
    return found;
  };
  // Turns one element into a persistent object, so that only this entry exists as values at a
  // time.
  const auto object = [&](const TXMLElementView& iView) { return LoadPropertyListNode(root->WrapView(iView))->AsObject(); };

  // Read into tables of their own, which replace the old ones only when the whole file was read:
  // a connect that fails half-way leaves nothing behind that a retry would report as duplicates.
  itunes::TTrackTable tracks;
  itunes::TPlaylistTable playlists;
  const TXMLElementView trackDict = value(top, "Tracks", "dict");
  for (TXMLElementView key = trackDict.FirstChildElement(); key; key = key.NextSiblingElement().NextSiblingElement()) {
    const TXMLElementView entry = key.NextSiblingElement();
    // A last key without a value ends the table.
    if (!entry) break;
    itunes::TTrack track;
    // Entries without a local file, such as streams, are left out here and so also drop out of the
    // playlists below.
    if (!ReadTrack(object(entry), from, to, track)) continue;
    // The first track with an ID stays and later ones are only logged. Tracks without an ID all
    // read as 0, so the second of them is reported as a duplicate.
    if (!tracks.try_emplace(track.TrackID, track).second)
      LogSystem(lcWarning, FillS(Tr("iTunes: duplicate track ID: %s"), {QString::number(track.TrackID)}));
  }
  const TXMLElementView playlistArray = value(top, "Playlists", "array");
  for (TXMLElementView entry = playlistArray.FirstChildElement(); entry; entry = entry.NextSiblingElement()) {
    const Ref<IPersistentObject> source = object(entry);
    itunes::TPlaylist playlist;
    playlist.PlaylistID = int32_t(source->FindInteger(QStringLiteral("Playlist ID"), 0));
    playlist.Name = source->FindString(QStringLiteral("Name"), {});
    Ref<IPersistentStorage> items;
    // A playlist without an item array is still kept, with no tracks.
    if (source->TryGetValue(QStringLiteral("Playlist Items"), items) && items->GetType() == TPersistentType::ptArray) {
      const Ref<IPersistentArray> array = items->AsArray();
      for (int k = 0, count = array->GetCount(); k < count; ++k) {
        const int32_t id = int32_t(array->GetItem(k)->AsObject()->FindInteger(QStringLiteral("Track ID"), 0));
        // Every ID stored in a playlist must exist in the track table; the tree and
        // BuildLibraryPlaylist look them up without expecting a miss.
        if (tracks.count(id)) playlist.Tracks.push_back(id);
      }
    }
    if (!playlists.try_emplace(playlist.PlaylistID, std::move(playlist)).second)
      LogSystem(lcWarning, FillS(Tr("iTunes: duplicate playlist ID: %s"),
                                 {QString::number(source->FindInteger(QStringLiteral("Playlist ID"), 0))}));
  }
  // Nothing after this point can fail on the file's content, so both tables change together and
  // their IDs keep matching.
  fTracks = std::move(tracks);
  fPlaylists = std::move(playlists);
}

void TiTunesDatabase::DoDisconnect() {
  fTracks.clear();
  fPlaylists.clear();
}

// The ID is the decimal track ID as text, the form in which the tree and the search hand it out.
// Text that is no number and a number that is not in the table raise different exceptions.
Ref<IPlaylistItem> TiTunesDatabase::DoCreatePlaylistItem(const QString& iID) {
  int32_t id = 0;
  if (!TryStrToInt(iID, id)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(iID));
  const auto found = fTracks.find(id);
  if (found == fTracks.end()) throw EListError(QStringLiteral("Item not found"));
  const itunes::TTrack& track = found->second;
  const Ref<IFilePlaylistItem> item = FactoryOf(GetInstance()).CreateFilePlaylistItem(
      LocalFile(track.Filename), {fitTags, fitNativeTags, fitDuration, fitAutoCue, fitLoudness, fitNormalize,
                                  fitDatabaseLookup, fitUnpackPlaylists});
  // The library's own title, artist and duration are set after the item was created from its file.
  // The duration changes from milliseconds to seconds: 215500 becomes 215.5.
  item->SetTitle(track.Name);
  item->SetArtist(track.Artist);
  item->SetDuration(double(track.TotalTime) / 1000);
  // These two lead back to the track: the database by its unique ID, and the track by the ID that
  // this method accepts.
  item->SetDatabase(GetUniqueID());
  item->SetDatabaseID(iID);
  return item;
}

Ref<IPlaylist> TiTunesDatabase::BuildLibraryPlaylist(int32_t iPlaylistID) {
  const auto found = fPlaylists.find(iPlaylistID);
  if (found == fPlaylists.end())
    throw EMessage(FillS(Tr("Invalid playlist id: %s"), {QString::number(iPlaylistID)}));
  const Ref<IPlaylist> playlist = FactoryOf(GetInstance()).CreatePlaylist();
  // Makes a new item per entry, so a track listed twice gives two items, in library order.
  for (const int32_t track : found->second.Tracks) playlist->Add(DoCreatePlaylistItem(QString::number(track)));
  return playlist;
}

Ref<IPlaylist> TiTunesDatabase::DoGetPlaylist(TDateTime iSlot, int) {
  const Ref<IPlaylist> result = FactoryOf(GetInstance()).CreatePlaylist();
  // Expands the pattern for the slot's time. The result must equal the library playlist's name
  // exactly, including case.
  const QString name = ExpandPlaceholders(fPlaylistPattern, GetInstance(), nullptr, 0, iSlot, {});
  for (const auto& [id, playlist] : fPlaylists) {
    if (playlist.Name != name) continue;
    const Ref<IPlaylist> built = BuildLibraryPlaylist(id);
    for (int i = 0, n = built->GetCount(); i < n; ++i) result->Add(built->GetItem(i));
    // Names need not be unique in the library; only the first match is used. Without a match the
    // result stays an empty playlist, not null.
    break;
  }
  return result;
}

Ref<IDatabaseSearchHandler> TiTunesDatabase::DoSearchItems(const QString& iText, TDatabaseSearchFields,
                                                           const Ref<IPlaylist>& iResult) {
  // An empty text matches every track. Otherwise title or artist must contain it, whatever the
  // case; the requested search fields are not consulted, and album and genre are not searched.
  for (const auto& [id, track] : fTracks)
    if (iText.isEmpty() || track.Name.contains(iText, Qt::CaseInsensitive) ||
        track.Artist.contains(iText, Qt::CaseInsensitive))
      iResult->Add(DoCreatePlaylistItem(QString::number(id)));
  // The results are already in iResult when the handler is created, as the search runs to its end
  // within this call.
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

void TiTunesDatabase::DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                         const TDatabaseNodeData& iData) {
  using namespace itunes;
  const Ref<IDatabase> self = std::dynamic_pointer_cast<IDatabase>(shared_from_this());
  using TFilter = std::function<bool(const itunes::TTrack&)>;
  // Adds a group node under the node being filled. Its type selects the case that will fill it
  // later, and its data is all that case learns about the path that led there.
  const auto node = [&](int iType, const QString& iCaption, const QString& iNodeData) {
    iTree->AddNode(iParent, self, iType, iCaption, true, 0, iNodeData, {}, 0, nullptr);
  };
  // Adds a track as a leaf, with its length in seconds and its ID as data, ready for
  // DoCreatePlaylistItem.
  const auto trackNode = [&](const itunes::TTrack& iTrack, const QString& iCaption) {
    iTree->AddNode(iParent, self, dbtree::ntItem, iCaption, false, double(iTrack.TotalTime) / 1000,
                   QString::number(iTrack.TrackID), {}, 0, nullptr);
  };
  // Returns pointers into fTracks in ID order. They hold only while the table is unchanged, so
  // they must not be kept beyond this call.
  const auto select = [&](const TFilter& iFilter) {
    std::vector<const itunes::TTrack*> result;
    for (const auto& entry : fTracks)
      if (iFilter(entry.second)) result.push_back(&entry.second);
    return result;
  };
  const auto byName = [&](const TFilter& iFilter) {
    std::vector<const itunes::TTrack*> tracks = select(iFilter);
    // This comparison respects case, so "Zoo" comes before "apple"; equal names stay in ID order.
    std::stable_sort(tracks.begin(), tracks.end(), [](const itunes::TTrack* a, const itunes::TTrack* b) { return a->Name < b->Name; });
    for (const itunes::TTrack* track : tracks) trackNode(*track, track->Name);
  };
  const auto byNumber = [&](const TFilter& iFilter) {
    std::vector<const itunes::TTrack*> tracks = select(iFilter);
    // Disc first, then track, then name: disc 1 track 9 comes before disc 2 track 1. Tracks
    // without numbers count as 0 and come first, captioned with the name alone.
    std::stable_sort(tracks.begin(), tracks.end(), [](const itunes::TTrack* a, const itunes::TTrack* b) {
      if (a->DiscNumber != b->DiscNumber) return a->DiscNumber < b->DiscNumber;
      if (a->TrackNumber != b->TrackNumber) return a->TrackNumber < b->TrackNumber;
      return a->Name < b->Name;
    });
    for (const itunes::TTrack* track : tracks)
      trackNode(*track, track->TrackNumber > 0 ? FillS(QStringLiteral("%d - %s"), {QString::number(track->TrackNumber), track->Name})
                                               : track->Name);
  };
  // The distinct non-empty values of the tracks that pass, sorted ignoring case; of the spellings
  // of one value the first met stays.
  const auto values = [&](const std::function<QString(const itunes::TTrack&)>& iValue, const TFilter& iFilter) {
    std::vector<std::pair<QString, QString>> found;  // folded, as met
    for (const auto& entry : fTracks) {
      if (!iFilter(entry.second)) continue;
      const QString value = iValue(entry.second);
      if (!value.isEmpty()) found.emplace_back(Fold(value), value);
    }
    // Sorting by the folded text brings spellings of one value together, which the comparison with
    // the previous entry below needs. Being stable, it keeps ID order among them: "ABBA" on track
    // 1 and "Abba" on track 2 give one entry, "ABBA", and the filter made by "is" finds both
    // tracks under it.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return QString::localeAwareCompare(a.first, b.first) < 0; });
    QStringList result;
    for (size_t i = 0; i < found.size(); ++i)
      if (i == 0 || found[i].first != found[i - 1].first) result << found[i].second;
    return result;
  };
  const auto artist = [](const itunes::TTrack& t) { return t.Artist; };
  const auto album = [](const itunes::TTrack& t) { return t.Album; };
  const auto genre = [](const itunes::TTrack& t) { return t.Genre; };
  const TFilter all = [](const itunes::TTrack&) { return true; };
  // Makes a filter on one text field, chosen by member pointer. The value is captured by copy, so
  // the filter does not depend on the caller's string.
  const auto is = [](QString itunes::TTrack::*iField, const QString& iValue) {
    return [iField, iValue](const itunes::TTrack& t) { return SameFolded(t.*iField, iValue); };
  };
  // Joins two filters; nesting it gives the three-way test for genre, artist and album.
  const auto both = [](TFilter a, TFilter b) {
    return TFilter([a, b](const itunes::TTrack& t) { return a(t) && b(t); });
  };
  const QString allCaption = Tr("All");
  const QString& data = iData.Data;

  // Each case adds only the direct children of the opened node. Where a level offers "All", that
  // node leads to a wider listing with the filters chosen so far.
  switch (iData.NodeType) {
    case dbtree::ntRoot:
      node(dbtree::ntPlaylistRoot, Tr("Playlists"), {});
      node(ntArtists, Tr("Artists"), {});
      node(ntAlbums, Tr("Albums"), {});
      node(ntSongs, Tr("Songs"), {});
      node(ntGenres, Tr("Genres"), {});
      break;
    case dbtree::ntPlaylistRoot:
      for (const auto& [id, playlist] : fPlaylists) node(dbtree::ntPlaylist, playlist.Name, QString::number(id));
      break;
    case dbtree::ntPlaylist: {
      int32_t id = 0;
      // The data is the playlist ID written by the case above.
      if (!TryStrToInt(data, id)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(data));
      const auto found = fPlaylists.find(id);
      if (found == fPlaylists.end()) throw EListError(QStringLiteral("Item not found"));
      // Keeps the library's order and repeats, unlike the sorted lists of the other nodes.
      for (const int32_t track : found->second.Tracks) {
        // Cannot miss: DoConnect kept only IDs that are in the track table and replaced both
        // tables together.
        const itunes::TTrack& t = fTracks.at(track);
        trackNode(t, FillS(QStringLiteral("%s - %s"), {t.Artist, t.Name}));
      }
      break;
    }
    case ntArtists:
      node(ntSongs, allCaption, {});
      for (const QString& a : values(artist, all)) node(ntArtist, a, a);
      break;
    case ntArtist:
      // Tracks without an album get no album node, so under an artist they show only through
      // "All".
      node(ntArtistSongs, allCaption, iData.Caption);
      for (const QString& a : values(album, is(&itunes::TTrack::Artist, iData.Caption)))
        node(ntArtistAlbum, a, CommaText({iData.Caption, a}));
      break;
    case ntAlbums:
      node(ntSongs, allCaption, {});
      for (const QString& a : values(album, all)) node(ntAlbum, a, a);
      break;
    case ntAlbum:
      // An album node filters by title alone, so albums of the same name by different artists show
      // as one.
      byNumber(is(&itunes::TTrack::Album, data));
      break;
    case ntSongs:
      byName(all);
      break;
    case ntArtistSongs:
      byName(is(&itunes::TTrack::Artist, data));
      break;
    case ntArtistAlbum:
      if (const QStringList p = SplitData(data, 2); !p.isEmpty())
        byNumber(both(is(&itunes::TTrack::Artist, p[0]), is(&itunes::TTrack::Album, p[1])));
      break;
    case ntGenres:
      // "All" drops the genre and continues with the full artist list.
      node(ntArtists, allCaption, {});
      for (const QString& g : values(genre, all)) node(ntGenre, g, g);
      break;
    case ntGenre:
      // Below a genre there are two ways down: "All" goes on to the genre's albums, the other
      // nodes to its artists.
      node(ntGenreAlbums, allCaption, data);
      for (const QString& a : values(artist, is(&itunes::TTrack::Genre, data))) node(ntGenreArtist, a, CommaText({data, a}));
      break;
    case ntGenreAlbums:
      node(ntGenreSongs, allCaption, data);
      for (const QString& a : values(album, is(&itunes::TTrack::Genre, data))) node(ntGenreAlbum, a, CommaText({data, a}));
      break;
    case ntGenreArtist:
      if (const QStringList p = SplitData(data, 2); !p.isEmpty()) {
        // Passes the packed pair on unchanged, as the songs node splits the same two parts.
        node(ntGenreArtistSongs, allCaption, data);
        // Each level adds one part: genre "Rock" and artist "Queen" arrive as two, and an album
        // node leaves with three, which is the count its own case asks for.
        for (const QString& a : values(album, both(is(&itunes::TTrack::Genre, p[0]), is(&itunes::TTrack::Artist, p[1]))))
          node(ntGenreArtistAlbum, a, CommaText({p[0], p[1], a}));
      }
      break;
    case ntGenreArtistAlbum:
      if (const QStringList p = SplitData(data, 3); !p.isEmpty())
        byNumber(both(both(is(&itunes::TTrack::Genre, p[0]), is(&itunes::TTrack::Artist, p[1])), is(&itunes::TTrack::Album, p[2])));
      break;
    case ntGenreArtistSongs:
      if (const QStringList p = SplitData(data, 2); !p.isEmpty())
        byNumber(both(is(&itunes::TTrack::Genre, p[0]), is(&itunes::TTrack::Artist, p[1])));
      break;
    case ntGenreSongs:
      byName(is(&itunes::TTrack::Genre, data));
      break;
    case ntGenreAlbum:
      // The second part is an album here, while for a genre's artist node it is the artist; the
      // node type alone tells them apart.
      if (const QStringList p = SplitData(data, 2); !p.isEmpty())
        byNumber(both(is(&itunes::TTrack::Genre, p[0]), is(&itunes::TTrack::Album, p[1])));
      break;
    // Unknown node types get no children.
    default:
      break;
  }
}

}  // namespace velora
