// A database over an in-memory playlist, for the browsers, searches and look-ups of material that
// is not in the music database: items are found by their position in the playlist, searched by
// text, browsed by artist or as one list, and edited items are written back in place.
#pragma once

#include <QHash>

#include "application/base_database.h"

namespace velora {

class IPlaylist;

// Node kinds of the browse tree.
inline constexpr int kPlaylistDBArtists = dbtree::ntCustom + 1;   // "Artists"
inline constexpr int kPlaylistDBAllFiles = dbtree::ntCustom + 2;  // "All Files"
inline constexpr int kPlaylistDBArtist = dbtree::ntCustom + 3;    // the items of one artist

class TPlaylistDatabase : public TBaseAutoLockingDatabase {
 public:
  explicit TPlaylistDatabase(Ref<IInstanceData> instance);
  ~TPlaylistDatabase() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void DoDisconnect() override;
  // iID is the item's position; a text that is no number raises the conversion error, a position
  // outside the playlist the list's index error.
  Ref<IPlaylistItem> DoCreatePlaylistItem(const QString& iID) override;
  void DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) override;
  Ref<IDatabaseSearchHandler> DoSearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                            const Ref<IPlaylist>& iResult) override;
  void DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                          const TDatabaseNodeData& iData) override;

  // The position an ID names, checked against the playlist.
  int Position(const QString& iID);
  // A copy of the item at the position, carrying this database and the position as its ID.
  Ref<IPlaylistItem> HandOut(int iPosition);

  Ref<IPlaylist> fPlaylist;
};

}  // namespace velora

namespace velora {

class IOnTheFlyDatabase : public virtual IInterface {
 public:
  static constexpr const char* IID = "{B4E1C7A2-6F3D-4A89-9C5E-2D7B8F0A1E63}";
};

// The audio files of a folder tree as a database, optionally kept in a cache file in the folder.
// Items keep their positions until a rescan drops vanished files; a save checks that its position
// still holds the item's file.
class TOnTheFlyDatabase : public TPlaylistDatabase, public virtual IOnTheFlyDatabase {
 public:
  using TPlaylistDatabase::TPlaylistDatabase;
  ~TOnTheFlyDatabase() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetUniqueID() override;
  TDatabaseCapabilities GetCapabilities() override;
  // Scans the folder again: new audio files are appended, vanished ones dropped. The folder is
  // read without the update lock (a browser's search does not wait for the disk); the result is
  // taken over under it. Raises when the root folder cannot be read, changing nothing.
  void Rescan();

  QString GetDirectory();
  void SetDirectory(const QString& iValue);
  bool GetCached();
  void SetCached(bool iValue);
  bool GetAutoRescan();
  void SetAutoRescan(bool iValue);
  QString CacheFilename();

 protected:
  QString GetDefaultCaption() override;
  void DoConnect() override;
  void DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) override;

 private:
  // Brings iList up to the folder's files (see Rescan); runs without the lock.
  void ScanInto(const Ref<IPlaylist>& iList, const QString& iDirectory);
  void ScanFolder(const QString& iFolder, QHash<QString, Ref<IPlaylistItem>>& ioKnown,
                  const Ref<IPlaylist>& iList);
  void WriteCache(const Ref<IPlaylist>& iList);

  QString fDirectory;
  bool fCached = false;
  bool fAutoRescan = false;
};

}  // namespace velora
