/*
 * Copies each side's playlist, lines the copies up into one list of diff items and builds the
 * merged playlist from that list. SetPlaylist fills a side, Diff pairs the entries through LineUp
 * and judges them through Compare, and TryMerge turns the outcome into a new playlist once the
 * conflicts are resolved. These steps share fDiffItems, whose order becomes the order of the
 * result. Diff reads the sides as they stand, so a side set later needs another Diff, which drops
 * the resolutions already made.
 */
#include "musicdb/playlist_merger.h"

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/exception.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

TItemID::TItemID(Ref<IPlaylistItem> iItem, Ref<IPlaylistItemMetadata> iMetadata)
    : Item(std::move(iItem)), Metadata(std::move(iMetadata)) {
  if (Metadata) UniqueID = Metadata->GetUniqueID();
  if (Item) Summary = Item->GetSummary();
}

TPlaylistMerger::TPlaylistMerger(Ref<IInstanceData> iInstance, int iSideCount)
    : fInstance(std::move(iInstance)), fSideCount(iSideCount) {
  if (iSideCount != 2 && iSideCount != 3)
    throw EAssertionFailed(QStringLiteral("A playlist merger has 2 or 3 sides, not %1").arg(iSideCount));
}

TPlaylistMerger::~TPlaylistMerger() = default;

// A null playlist leaves the side empty; for ours or theirs, Diff then sees a side that removed
// the base entries.
void TPlaylistMerger::SetPlaylist(TMergeSide iSide, const Ref<IPlaylist>& iPlaylist) {
  TSideData& side = fSides[size_t(iSide)];
  side.OrigPlaylist = iPlaylist;
  // A scratch list: the copy is compared, never played, and needs no time calculation.
  side.Playlist = FactoryOf(fInstance).CreateTemporaryPlaylist();
  side.IDList.clear();
  if (!iPlaylist) return;
  side.Playlist->Copy(iPlaylist);
  const int count = side.Playlist->GetCount();
  side.IDList.reserve(size_t(count));
  for (int i = 0; i < count; ++i)
    side.IDList.emplace_back(side.Playlist->GetItem(i), side.Playlist->GetMetadata(i));
}

void TPlaylistMerger::Diff() {
  fDiffItems.clear();
  for (const TItemID& entry : fSides[msBase].IDList) {
    auto item = std::make_unique<TDiffItem>(entry);
    item->SideInfo[msBase].Item = entry.Item;
    item->SideInfo[msBase].Metadata = entry.Metadata;
    fDiffItems.push_back(std::move(item));
  }
  // Ours goes first, so theirs is lined up against a list that already holds the additions of
  // ours, and an entry both sides added can share one diff item.
  LineUp(msOurs);
  LineUp(msTheirs);
  for (auto& item : fDiffItems) {
    Compare(*item);
    // Each component is judged by itself: a change by one side wins, the same change by both is
    // taken from ours, and two different changes conflict. If ours removed an entry that theirs
    // edited, both differ from base and from each other, so icItem conflicts. If only theirs
    // removed it, theirs is preferred and TryMerge finds no item there to add.
    for (int c = 0; c < kItemComponentCount; ++c) {
      const bool ours = item->SideInfo[msOurs].Changed[msBase][size_t(c)];
      const bool theirs = item->SideInfo[msTheirs].Changed[msBase][size_t(c)];
      if (!ours && !theirs)
        item->PreferSide[size_t(c)] = msBase;
      else if (!ours)
        item->PreferSide[size_t(c)] = msTheirs;
      else if (theirs && item->SideInfo[msOurs].Changed[msTheirs][size_t(c)])
        item->Conflict[size_t(c)] = true;
      else
        item->PreferSide[size_t(c)] = msOurs;
    }
  }
}

void TPlaylistMerger::LineUp(TMergeSide iSide) {
  const std::vector<TItemID>& entries = fSides[size_t(iSide)].IDList;
  std::vector<TItemID> lined;
  lined.reserve(fDiffItems.size());
  for (const auto& item : fDiffItems) lined.push_back(item->ID);
  std::vector<TItemID> common;
  TLCS<TItemID>::LongestCommonSubsequence(entries, lined, nullptr, common);

  // The position of the diff item that holds common[k], at or after iFrom; the end when none
  // does (the subsequence is common to both lists, so one always does).
  auto find = [&](size_t iFrom, const TItemID& id) {
    while (iFrom < fDiffItems.size() && !(fDiffItems[iFrom]->ID == id)) ++iFrom;
    return iFrom;
  };
  // p is the position in fDiffItems and k the next common entry; both only move forward, which
  // keeps the side's own order. With base A B, ours A X B and theirs A Y B, the list is A X B when
  // theirs comes in: A matches, B is found at 2, Y is inserted there, and the list ends as A X Y
  // B.
  size_t p = 0, k = 0;
  for (const TItemID& entry : entries) {
    if (k < common.size() && entry == common[k]) {
      p = find(p, common[k]);
      if (p < fDiffItems.size()) {
        fDiffItems[p]->SideInfo[size_t(iSide)].Item = entry.Item;
        fDiffItems[p]->SideInfo[size_t(iSide)].Metadata = entry.Metadata;
        ++k;
        ++p;
        continue;
      }
    }
    // A new entry goes after the entries only the earlier sides hold, just before the next
    // common one; once the common entries are used up, after the last common entry or insertion.
    if (k < common.size()) p = find(p, common[k]);
    auto item = std::make_unique<TDiffItem>(entry);
    item->SideInfo[size_t(iSide)].Item = entry.Item;
    item->SideInfo[size_t(iSide)].Metadata = entry.Metadata;
    fDiffItems.insert(fDiffItems.begin() + std::ptrdiff_t(p), std::move(item));
    ++p;
  }
}

void TPlaylistMerger::Compare(TDiffItem& iItem) {
  for (auto& info : iItem.SideInfo)
    if (info.Item && info.ItemHash.isEmpty()) info.ItemHash = info.Item->GetHash(0);
  for (int i = 0; i < kMergeSideCount; ++i) {
    TDiffSideInfo& a = iItem.SideInfo[size_t(i)];
    for (int j = 0; j < kMergeSideCount; ++j) {
      if (i == j) continue;
      const TDiffSideInfo& b = iItem.SideInfo[size_t(j)];
      // Stays dsSame when neither side holds the entry, so an entry added by ours alone does not
      // count as a change by theirs against base.
      TDiffState state = dsSame;
      if (a.Item && !b.Item)
        state = dsAdded;
      else if (!a.Item && b.Item)
        state = dsRemoved;
      else if (a.Item && b.Item && a.ItemHash != b.ItemHash)
        state = dsChanged;
      a.DiffState[size_t(j)] = state;
      a.Changed[size_t(j)][icItem] = state != dsSame;
      // Where one side lacks the entry the state flag stays false, and the difference shows under
      // icItem alone.
      if (a.Item && b.Item) {
        // Computed once per pair; the reverse pair takes it over.
        a.Changed[size_t(j)][icState] =
            j < i ? b.Changed[size_t(i)][icState]
                  : (a.Metadata && b.Metadata && a.Metadata->GetState() != b.Metadata->GetState());
      }
    }
  }
}

// Replaces a resolution chosen earlier as well; entries without a conflict in this component are
// left as they are.
void TPlaylistMerger::AutoResolve(TItemComponent iComponent, TConflictResolution iResolution) {
  for (auto& item : fDiffItems)
    if (item->Conflict[size_t(iComponent)]) item->Resolution[size_t(iComponent)] = iResolution;
}

int TPlaylistMerger::GetConflictCount(TItemComponent iComponent) const {
  int count = 0;
  for (const auto& item : fDiffItems) count += item->Conflict[size_t(iComponent)] ? 1 : 0;
  return count;
}

int TPlaylistMerger::GetUnresolvedCount(TItemComponent iComponent) const {
  int count = 0;
  for (const auto& item : fDiffItems)
    count += item->Conflict[size_t(iComponent)] && item->Resolution[size_t(iComponent)] == crUnknown ? 1 : 0;
  return count;
}

bool TPlaylistMerger::TryMerge(Ref<IPlaylist>& oResult) {
  oResult.reset();
  Ref<IPlaylist> result = FactoryOf(fInstance).CreatePlaylist();
  result->BeginUpdate();
  bool ok = true;
  try {
    for (const auto& item : fDiffItems) {
      std::vector<TMergeSide> itemSides;
      if (item->Conflict[icItem]) {
        switch (item->Resolution[icItem]) {
          case crOurs: itemSides = {msOurs}; break;
          case crTheirs: itemSides = {msTheirs}; break;
          case crBoth: itemSides = {msOurs, msTheirs}; break;
          case crUnknown: ok = false; break;
        }
      } else {
        itemSides = {item->PreferSide[icItem]};
      }
      TMergeSide stateSide = item->PreferSide[icState];
      if (item->Conflict[icState]) {
        switch (item->Resolution[icState]) {
          case crOurs: stateSide = msOurs; break;
          case crTheirs: stateSide = msTheirs; break;
          // An entry has one state, so keeping both is as unusable here as having no resolution.
          case crUnknown:
          case crBoth: ok = false; break;
        }
      }
      if (!ok) break;
      const TDiffSideInfo& theirs = item->SideInfo[msTheirs];
      const TDiffSideInfo& state = item->SideInfo[size_t(stateSide)];
      for (TMergeSide side : itemSides) {
        const TDiffSideInfo& info = item->SideInfo[size_t(side)];
        if (!info.Item) continue;
        // The list copies the record it is given; the state is set on the entry it made.
        const Ref<IPlaylistItemMetadata>& record = theirs.Item ? theirs.Metadata : info.Metadata;
        const int index = result->AddWithMetadata(info.Item, record);
        // For an entry that only one side added, the preferred state side is still base, which has
        // no metadata, so nothing is set over the record just added.
        if (state.Metadata) result->GetMetadata(index)->SetState(state.Metadata->GetState());
      }
    }
  } catch (...) {
    result->EndUpdate();
    throw;
  }
  result->EndUpdate();
  if (!ok) return false;
  oResult = result;
  return true;
}

}  // namespace velora
