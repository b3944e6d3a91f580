// The album-art cache: the cover picture embedded in an audio file (an MP3's ID3v2 picture, an M4A
// file's "covr" atom), kept in the SQLite file "AlbumArt.db" in the root folder, keyed by the
// file name and valid while the file is not newer than the entry. A picture is read from the tag
// once per file version; entries unused for 30 days are dropped when the service is made.
//
// Every call opens a connection of its own, so callers on several threads (the playlist view's
// album-art thread, scripts) need no lock here; SQLite's file locking orders the writers.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "framework/update_object.h"
#include "model/inline_data.h"

namespace velora {

class IAlbumArtService : public virtual IInterface {
public:
  static constexpr const char* IID = "{5A0C3E71-2B84-4F6D-9E1A-7C45D8B2F063}";
  // True when a picture was found. oData is cleared and oMimeType emptied first; on success
  // oData is a new inline-data object with the picture's bytes.
  virtual bool ExtractArtwork(const QString& iFilename, QString& oMimeType, Ref<IInlineData>& oData) = 0;
};

// Implemented by the module that owns the service (the core GUI module); scripts and the playlist
// view find the service through it.
class IAlbumArtServiceProvider : public virtual IInterface {
public:
  static constexpr const char* IID = "{9D4B2F60-1E7A-4C38-B5D2-63A1F0E8C4B7}";
  virtual Ref<IAlbumArtService> GetAlbumArtService() = 0;
};

// The service of the first module that offers one; nullptr when none does.
Ref<IAlbumArtService> FindAlbumArtService(const Ref<IInstanceData>& iInstance);

class TAlbumArtService : public TUpdateObject, public virtual IAlbumArtService {
public:
  // Entries older than this many days are dropped when the service is made.
  static constexpr int kLifetimeDays = 30;

  // Prunes the cache; a failure is logged and the service still comes up.
  explicit TAlbumArtService(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  bool ExtractArtwork(const QString& iFilename, QString& oMimeType, Ref<IInlineData>& oData) override;
  QString DatabaseFile();

private:
  void Prune();
};

// The picture of an MP3 file's ID3v2 tag: the first of the picture types 0 (other), 3 (front
// cover) and 4 (back cover), in that order. False without a tag or such a picture.
bool ExtractID3v2Picture(const QString& iFilename, QString& oMimeType, QByteArray& oData);

// Finds the atom at `path` ("moov.udta.meta.ilst.covr.data") from the stream's position within
// `limit` bytes; on success the stream stands after the atom's header and oSize is the atom's
// size. Sizes that cannot be right (0, below the header, beyond the enclosing atom or beyond the
// bytes left in the stream) make the search fail, so that a damaged or hostile file never makes
// it allocate or seek beyond what is there.
bool FindMP4Atom(QIODevice& iStream, const QString& iPath, int64_t iLimit, int64_t& oSize);
// The cover of an M4A file: the "covr" data atom's type (13 JPEG, 14 PNG, anything else JPEG)
// and its bytes. False when the atom is missing or its bytes cannot all be read.
bool ExtractMP4Cover(QIODevice& iStream, QString& oMimeType, QByteArray& oData);

}  // namespace velora
