// The routes of the SQL backend on one item's side tables: its folders, its per-station
// restrictions, its advertising campaigns and its play history; the list-wide item operations
// that need no item object (filing out of every folder, setting the type); and the campaign
// answer that the campaign routes share.
#pragma once

#include <QString>

#include "application/database.h"
#include "framework/enum_helpers.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"

namespace velora {

class TSQLDBBackend;
struct TDBRouteContext;

// The campaigns of one item (iPerStation false, iID the item) or those that run for a station on
// a date (iPerStation true, iID the station; each with its "Item"), as answer objects.
Ref<IPersistentArray> ServeCampaigns(TSQLDBBackend& b, bool iPerStation, int64_t iID,
                                     TDateTime iDate);

namespace dbroutes {
// "GET /items": the items of one filter, found by a search, of a storage file, or all; and the
// name lists.
void GetItems(TSQLDBBackend& b, TDBRouteContext& c);
// "POST /items": the flag operations, a new item from an object, or a rewrite of each item of an
// array.
void PostItems(TSQLDBBackend& b, TDBRouteContext& c);
void GetItem(TSQLDBBackend& b, TDBRouteContext& c);
void PutItem(TSQLDBBackend& b, TDBRouteContext& c);
void DeleteItem(TSQLDBBackend& b, TDBRouteContext& c);
// "POST /items" with the flags that touch no item object; false when the request asks for
// another operation.
bool PostItemsByFlag(TSQLDBBackend& b, TDBRouteContext& c);
// "GET /items" asking for artist, title, attribute-name or attribute-value lists rather than
// items; false when the request asks for items.
bool GetItemNameLists(TSQLDBBackend& b, TDBRouteContext& c);
void GetItemFolders(TSQLDBBackend& b, TDBRouteContext& c);
void PutItemFolders(TSQLDBBackend& b, TDBRouteContext& c);
void GetItemRestrictions(TSQLDBBackend& b, TDBRouteContext& c);
void PutItemRestrictions(TSQLDBBackend& b, TDBRouteContext& c);
void GetItemCampaigns(TSQLDBBackend& b, TDBRouteContext& c);
void PutItemCampaigns(TSQLDBBackend& b, TDBRouteContext& c);
void GetItemHistory(TSQLDBBackend& b, TDBRouteContext& c);
}  // namespace dbroutes

}  // namespace velora
