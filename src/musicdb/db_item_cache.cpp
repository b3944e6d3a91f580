/*
 * Serves playlist items by ID from a map of items loaded earlier and asks the database connection
 * only for IDs not yet there. Each caller receives a clone, so its edits don't reach the stored
 * object. A failed load goes to the handler if one is set.
 */
#include "musicdb/db_item_cache.h"

#include <exception>
#include <utility>

#include "application/database.h"
#include "framework/exception.h"
#include "model/playlist_item.h"

namespace velora {

TDBItemCache::TDBItemCache(Ref<IInstanceData> iInstance, Ref<IDBConnection> iDatabase)
    : fInstance(std::move(iInstance)), fDatabase(std::move(iDatabase)) {}

TDBItemCache::~TDBItemCache() = default;

bool TDBItemCache::CreatePlaylistItemEx(const QString& iID, Ref<IPlaylistItem>& oItem) {
  oItem.reset();
  Ref<IPlaylistItem> source;
  bool found = true;
  if (auto it = fCache.find(iID); it != fCache.end()) {
    source = it->second;
  } else {
    QString message;
    try {
      source = fDatabase->CreatePlaylistItem(iID);
    } catch (const Exception& e) {
      if (!fOnInvalidItem) throw;
      message = e.Message();
    } catch (const std::exception& e) {
      if (!fOnInvalidItem) throw;
      message = QString::fromUtf8(e.what());
    }
    if (source) {
      fCache.emplace(iID, source);
    } else {
      found = false;
      // A connection that returns no item without raising also arrives here, with an empty
      // message; without a handler oItem then stays empty and the result is false.
      if (fOnInvalidItem) fOnInvalidItem(*this, iID, message, source);
    }
  }
  // The cached object itself never leaves: callers edit their items (cue points, attributes).
  if (source) oItem = std::dynamic_pointer_cast<IPlaylistItem>(source->Clone());
  return found;
}

Ref<IPlaylistItem> TDBItemCache::CreatePlaylistItem(const QString& iID) {
  Ref<IPlaylistItem> item;
  CreatePlaylistItemEx(iID, item);
  return item;
}

}  // namespace velora
