// The library file of the iTunes media player as a read-only database: its playlists, artists,
// albums, songs and genres for the browsers, its tracks for searches and as file items, and the
// library playlist whose name matches a pattern of the hour as that hour's playlist. The file is
// read once per connect; paths written on another machine can be moved by a prefix substitution.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "application/base_database.h"

namespace velora {

namespace itunes {

struct TTrack {
  int32_t TrackID = 0;
  QString Name;
  QString Artist;
  QString Album;
  int32_t DiscNumber = 0;
  int32_t TrackNumber = 0;
  int64_t TotalTime = 0;  // milliseconds
  QString Filename;       // with "\" between folders, as the library's other tools keep it
  QString Genre;
};

// A playlist of the library (not a playlist of this system).
struct TPlaylist {
  int32_t PlaylistID = 0;
  QString Name;
  std::vector<int32_t> Tracks;  // only tracks present in the track table, in library order
};

// By ID: listing, searching and the hour playlist's first match go in ID order.
using TTrackTable = std::map<int32_t, TTrack>;
using TPlaylistTable = std::map<int32_t, TPlaylist>;

// Node kinds of the browse tree.
inline constexpr int ntArtists = dbtree::ntCustom + 1;              // every artist
inline constexpr int ntArtist = dbtree::ntCustom + 2;               // the albums of one artist
inline constexpr int ntAlbums = dbtree::ntCustom + 3;               // every album
inline constexpr int ntAlbum = dbtree::ntCustom + 4;                // the tracks of one album
inline constexpr int ntSongs = dbtree::ntCustom + 5;                // every track
inline constexpr int ntArtistSongs = dbtree::ntCustom + 6;          // the tracks of one artist
inline constexpr int ntArtistAlbum = dbtree::ntCustom + 7;          // artist, album
inline constexpr int ntGenres = dbtree::ntCustom + 8;               // every genre
inline constexpr int ntGenre = dbtree::ntCustom + 9;                // the artists of a genre
inline constexpr int ntGenreAlbums = dbtree::ntCustom + 10;         // the albums of a genre
inline constexpr int ntGenreArtist = dbtree::ntCustom + 11;         // genre, artist
inline constexpr int ntGenreArtistAlbum = dbtree::ntCustom + 12;    // genre, artist, album
inline constexpr int ntGenreArtistSongs = dbtree::ntCustom + 13;    // genre, artist: its tracks
inline constexpr int ntGenreSongs = dbtree::ntCustom + 14;          // the tracks of a genre
inline constexpr int ntGenreAlbum = dbtree::ntCustom + 15;          // genre, album

}  // namespace itunes

class IiTunesDatabase : public virtual IDatabase {
 public:
  static constexpr const char* IID = "{6D0F4A3B-9E27-4C51-B8A6-3F1C2E7D9B04}";
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
  virtual QString GetSubstPathFrom() = 0;
  virtual void SetSubstPathFrom(const QString& iValue) = 0;
  virtual QString GetSubstPathTo() = 0;
  virtual void SetSubstPathTo(const QString& iValue) = 0;
  virtual QString GetPlaylistPattern() = 0;
  virtual void SetPlaylistPattern(const QString& iValue) = 0;
};

// The library file where the player keeps it for this user, when it is there; else empty.
QString DefaultiTunesLibraryFile();

class TiTunesDatabase : public TBaseAutoLockingDatabase, public virtual IiTunesDatabase {
 public:
  explicit TiTunesDatabase(Ref<IInstanceData> instance);
  ~TiTunesDatabase() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  QString GetFilename() override;
  void SetFilename(const QString& iValue) override;
  QString GetSubstPathFrom() override;
  void SetSubstPathFrom(const QString& iValue) override;
  QString GetSubstPathTo() override;
  void SetSubstPathTo(const QString& iValue) override;
  QString GetPlaylistPattern() override;
  void SetPlaylistPattern(const QString& iValue) override;

  QString GetUniqueID() override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  Ref<IPlaylistItem> DoCreatePlaylistItem(const QString& iID) override;
  Ref<IPlaylist> DoGetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  Ref<IDatabaseSearchHandler> DoSearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                            const Ref<IPlaylist>& iResult) override;
  void DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                          const TDatabaseNodeData& iData) override;

  // A new playlist of the library playlist's tracks; "Invalid playlist id: %s" when unknown.
  Ref<IPlaylist> BuildLibraryPlaylist(int32_t iPlaylistID);

  itunes::TTrackTable fTracks;
  itunes::TPlaylistTable fPlaylists;

 private:
  QString fFilename;
  QString fSubstPathFrom;
  QString fSubstPathTo;
  QString fPlaylistPattern = QStringLiteral("T&B ZENTARO-%Y-%M-%D-%h");
};

}  // namespace velora
