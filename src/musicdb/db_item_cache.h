// Items by database ID for code that asks for the same items over and over (the playlist generator
// and the advertising scheduler): each ID is loaded from the connection once, and every caller gets
// a copy of its own to edit. Not thread-safe: one cache belongs to one run on one thread.
#pragma once

#include <QString>
#include <functional>
#include <map>

#include "framework/interface.h"

namespace velora {

class IDBConnection;
class IInstanceData;
class IPlaylistItem;

class TDBItemCache {
 public:
  // Called when the connection cannot load iID; fills oItem with the item to use instead (an error
  // item carrying iMessage, say). Substitutes are not cached, so the ID is asked for again later.
  using TInvalidItemEvent = std::function<void(TDBItemCache& iSender, const QString& iID,
                                               const QString& iMessage, Ref<IPlaylistItem>& oItem)>;

  TDBItemCache(Ref<IInstanceData> iInstance, Ref<IDBConnection> iDatabase);
  ~TDBItemCache();
  TDBItemCache(const TDBItemCache&) = delete;
  TDBItemCache& operator=(const TDBItemCache&) = delete;

  // A fresh copy of the item of iID in oItem. False when the connection failed and the handler
  // supplied the substitute; without a handler the connection's exception reaches the caller.
  bool CreatePlaylistItemEx(const QString& iID, Ref<IPlaylistItem>& oItem);
  Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID);

  void SetOnInvalidItem(TInvalidItemEvent iHandler) { fOnInvalidItem = std::move(iHandler); }
  const Ref<IInstanceData>& GetInstance() const { return fInstance; }
  const Ref<IDBConnection>& GetDatabase() const { return fDatabase; }

 private:
  Ref<IInstanceData> fInstance;
  Ref<IDBConnection> fDatabase;
  std::map<QString, Ref<IPlaylistItem>> fCache;
  TInvalidItemEvent fOnInvalidItem;
};

}  // namespace velora
