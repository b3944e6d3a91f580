// A database over an in-memory playlist, for the browsers, searches and look-ups of material that
// is not in the music database: items are found by their position in the playlist, searched by
// text, browsed by artist or as one list, and edited items are written back in place.
#pragma once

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
