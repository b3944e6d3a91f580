/*
 * Gathers an item and those due after it, for the log. GetLoggingItems makes a fresh playlist,
 * finds the playback control to walk and copies the entries that pass its tests, each with its
 * start time; LoggingItemsOf then flattens that playlist into plain records. The control is only
 * read: start times are written to the new list's entries.
 */
#include "model/logging_items.h"

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "model/playout_instance.h"

namespace velora {

namespace {

// The instance's factory decides the kind of list; an instance without one, or a null one, gets a
// plain TPlaylist.
Ref<IPlaylist> NewPlaylist(const Ref<IInstanceData>& instance) {
  if (auto holder = dynamic_cast<IFactoryHolder*>(instance.get()))
    if (IFactory* factory = holder->GetFactory()) return factory->CreatePlaylist();
  return CreateObject<TPlaylist>(instance);
}

int NextLoggingLimit(const Ref<IInstanceData>& instance) {
  if (auto services = dynamic_cast<IInstanceServices*>(instance.get()))
    if (Ref<IConfiguration> config = services->GetConfig())
      return config->ReadInteger(ccMain, QStringLiteral("Options"), QStringLiteral("NextLoggingLimit"), 10);
  return 10;
}

// The playlist of the control that holds the item: controls 1 and up are asked in order, control
// 0 is taken when none of them holds it.
Ref<IPlaylist> ControlHolding(IPlayoutInstance& playout, const Ref<IPlaylistItem>& item) {
  const int count = playout.GetPlaybackControlCount();
  // A control that is not a playlist is skipped by the cast.
  for (int i = 1; i < count; ++i)
    if (auto control = std::dynamic_pointer_cast<IPlaylist>(playout.GetPlaybackControl(i)))
      if (control->IndexOf(item) >= 0) return control;
  return count > 0 ? std::dynamic_pointer_cast<IPlaylist>(playout.GetPlaybackControl(0)) : nullptr;
}

bool PassedOver(const Ref<IPlaylistItemMetadata>& metadata) {
  // Missing metadata counts as passed over, so the caller may use the metadata of whatever is left
  // without a test.
  if (!metadata) return true;
  const TPlaylistItemState state = metadata->GetState();
  return state == pisPlayed || state == pisSkipped || metadata->GetStatusFlags().Contains(pisfOverflow);
}

}  // namespace

Ref<IPlaylist> GetLoggingItems(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem,
                               TPlaylistItemTypes iIncludeItemTypes) {
  Ref<IPlaylist> items = NewPlaylist(iInstance);
  // Added before the early returns, so every result has the item as entry 0.
  items->Add(iItem);
  const int limit = NextLoggingLimit(iInstance);
  if (limit <= 0) return items;
  auto playout = Supports<IPlayoutInstance>(iInstance);
  if (!playout) return items;
  Ref<IPlaylist> control = ControlHolding(*playout, iItem);
  if (!control) return items;
  // Held for the whole walk, as the indexes below must keep meaning the same entries.
  TReadScope read(*control);
  // The walk starts where the next item to play lies: after the history and after every entry a
  // player holds.
  int start = control->GetHistoryCount();
  // Runs to the end instead of stopping at the first hit: with a history of 3 and entries 4 and 6
  // playing, start becomes 7.
  for (int i = start; i < control->GetCount(); ++i)
    if (Ref<IPlaylistItemMetadata> metadata = control->GetMetadata(i); metadata && metadata->GetState() == pisPlaying)
      start = i + 1;
  int added = 0;
  for (int i = start; i < control->GetCount() && added < limit; ++i) {
    Ref<IPlaylistItemMetadata> metadata = control->GetMetadata(i);
    Ref<IPlaylistItem> item = control->GetItem(i);
    if (!item || PassedOver(metadata) || !iIncludeItemTypes.Contains(item->GetItemType())) continue;
    const int at = items->Add(item);
    items->GetMetadata(at)->SetStartTime(sttExpected, metadata->GetStartTime(sttCalculated));
    // Only entries taken count towards the limit, so passed-over ones do not shorten the result.
    ++added;
  }
  return items;
}

// A null list gives an empty result.
std::vector<TLoggingItem> LoggingItemsOf(const Ref<IPlaylist>& iItems) {
  std::vector<TLoggingItem> result;
  if (!iItems) return result;
  TReadScope read(*iItems);
  for (int i = 0; i < iItems->GetCount(); ++i)
    result.push_back({iItems->GetItem(i), i == 0 ? 0 : iItems->GetMetadata(i)->GetStartTime(sttExpected)});
  return result;
}

}  // namespace velora
