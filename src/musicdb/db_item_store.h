// How the SQL backend reads and writes items. Routes never touch an item row themselves: they
// put the wanted IDs into a temporary ID table (or name one ID, or a query of the IDs) and hand
// it to the loaders here,
// which read the item rows and every detail table set-wise, one query per table for the whole ID
// set; and they write items through the writers here, which turn an uploaded document into an
// item object and that into the item's row and detail rows.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "framework/persistent_storage.h"
#include "framework/time_values.h"

namespace velora {

class IPlaylist;
class IPlaylistItem;
class IProgressIndicator;
class ISQLPreparedStatement;
class ISQLResultSet;
class TSQLDBBackend;

// Loaded items by their ID.
using TDBItemDict = std::map<int64_t, Ref<IPlaylistItem>>;
// Item answer objects by their ID.
using TDBItemObjects = std::map<int64_t, Ref<IPersistentObject>>;

// Which items a loader reads: every ID of a table with the column "idx", every ID a query
// selects, or one ID.
struct TDBItemSelection {
  QString Table;  // empty: the query, else the one ID
  int64_t ID = 0;
  // A query of one column of IDs (NULLs are passed over) with the parameters that
  // BindIDQuery binds; it saves a request that reads the IDs of one table a temporary table.
  QString IDQuery;
  std::function<void(ISQLPreparedStatement&)> BindIDQuery;
};

// Loads the selected items with their detail rows into oItems (rows whose ID is there already
// are skipped) and, when oList is given, appends them to it in row order.
void LoadItemDict(TSQLDBBackend& b, const TDBItemSelection& iSelection, TDBItemDict& oItems,
                  const Ref<IPlaylist>& oList, bool iWithIcons);
// One item; "The requested resource was not found." (404) for an ID that is no number or names
// no item.
Ref<IPlaylistItem> LoadItem(TSQLDBBackend& b, const QString& iID);
// The answer objects of the items of an ID table: each item's stored form with
// "EffectiveDuration", "Attributes" and "Markers".
TDBItemObjects LoadItemDict2(TSQLDBBackend& b, const QString& iTable, bool iWithIcons,
                             IProgressIndicator& iProgress);
// The item list answer over an ID table (see TSQLDBBackend::ServeItemList), on the table as it is.
Ref<IPersistentArray> ServeItemListFrom(TSQLDBBackend& b, const QString& iTable,
                                        const QString& iFilterID, IProgressIndicator& iProgress,
                                        bool iWithIcons, TDateTime iTime, int iStation);
// A playlist from rows of (item ID, XML, timing, fixed time, state, unique ID, ...): library
// items by reference, customized library items and items of no library. iItems, when given,
// holds the library items loaded so far and takes those loaded on the way.
Ref<IPlaylist> LoadPlaylistFromResult(TSQLDBBackend& b, const Ref<ISQLResultSet>& iRows,
                                      TDBItemDict* iItems);
// The stored playlist of the rows of iTable (aliased "p", with the columns item, xmldata, timing,
// fixtime, state, uniqueid and pos) that iWhere selects, in the order of "pos", with its library
// items read in the same query; iBind binds iWhere's parameters. The answer is the playlist's
// saved form (IPlaylist::Save with filter 0), the only form a request answers with.
Ref<IPersistentObject> LoadStoredPlaylist(TSQLDBBackend& b, const QString& iTable,
                                          const QString& iWhere,
                                          const std::function<void(ISQLPreparedStatement&)>& iBind);

// Writes a new item from an uploaded document; returns its ID.
int64_t InsertItem(TSQLDBBackend& b, const Ref<IPersistentObject>& iUpload);
// Rewrites an existing item from an uploaded document: its row and its detail rows; its folders,
// restrictions and campaigns stay. An item that does not exist answers 404 and nothing is
// written.
void UpdateItem(TSQLDBBackend& b, int64_t iID, const Ref<IPersistentObject>& iUpload);
// The detail rows of an item: icon, attributes, cue markers, cue data and container content.
void InsertItemDetails(TSQLDBBackend& b, int64_t iID, const Ref<IPlaylistItem>& iItem);
// How a playlist entry refers to its item: a library entry by its ID (iItemParam) and, when
// customized, its filtered XML; any other entry by its whole XML (":xmldata").
void BindEntryReference(ISQLPreparedStatement& ioStatement, const QString& iItemParam,
                        const Ref<IPlaylistItem>& iEntry);
// The entries of a playlist as container content of the item, from position iFirstPos on.
void InsertContainerContent(TSQLDBBackend& b, int64_t iID, const Ref<IPlaylist>& iList,
                            int64_t iFirstPos);

}  // namespace velora
