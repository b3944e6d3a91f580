// The three-way merge of an hour playlist that two people edited at once: the version as it was
// loaded (base), the user's edit (ours) and the version stored meanwhile by somebody else
// (theirs). The sides are lined up entry by entry with a longest common subsequence; per entry
// the merger records what each side did against the others, and where both sides changed the
// same entry in different ways it records a conflict that the caller resolves before the merged
// playlist can be built. No widgets here: the merge window shows and resolves what this holds.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/interface.h"
#include "framework/lcs.h"

namespace velora {

class IInstanceData;
class IPlaylist;
class IPlaylistItem;
class IPlaylistItemMetadata;

VELORA_ENUM(TMergeSide, "ms", (msBase, msOurs, msTheirs), ())
VELORA_ENUM(TItemComponent, "ic", (icItem, icState), ())
VELORA_ENUM(TConflictResolution, "cr", (crUnknown, crOurs, crTheirs, crBoth),
            ("Select...", "Keep local change", "Keep remote change", "Keep both items"))

inline constexpr int kMergeSideCount = msTheirs + 1;
inline constexpr int kItemComponentCount = icState + 1;

// The longest common subsequence of two lists, as the comparer (or operator==) sees equality: the
// framework's sequence, whose elements are those of the first list.
template <class T>
class TLCS {
public:
  using TComparer = std::function<bool(const T&, const T&)>;

  static void LongestCommonSubsequence(const std::vector<T>& iList1, const std::vector<T>& iList2,
                                       const TComparer& iComparer, std::vector<T>& oResult) {
    LongestCommonSubsequenceWith(iList1, iList2, oResult, [&](const T& a, const T& b) -> bool {
      if (iComparer) return iComparer(a, b);
      if constexpr (std::equality_comparable<T>)
        return a == b;
      else
        throw EAssertionFailed(QStringLiteral("A list of elements without equality needs a comparer"));
    });
  }
};

// One entry of a playlist: its item and the playlist's record of it. Two entries are the same
// entry when both carry a unique ID and the IDs are equal. Only when one of them has no ID does
// the item's summary text decide: two plays of one song in one hour have the same summary, and
// pairing them by it would mistake one play for the other.
struct TItemID {
  Ref<IPlaylistItem> Item;
  Ref<IPlaylistItemMetadata> Metadata;
  // Read once when the entry is taken: the line-up compares them again and again.
  QString UniqueID;
  QString Summary;

  TItemID() = default;
  TItemID(Ref<IPlaylistItem> iItem, Ref<IPlaylistItemMetadata> iMetadata);

  bool operator==(const TItemID& iOther) const {
    if (!UniqueID.isEmpty() && !iOther.UniqueID.isEmpty()) return UniqueID == iOther.UniqueID;
    return Summary == iOther.Summary;
  }
  // Equal entries have equal hashes only where the summary decides; the comparer asks for a hash
  // nonetheless, and the summary's length is all the rule above allows.
  size_t Hash() const { return size_t(Summary.size()); }
};

// States of one side against another, per entry.
enum TDiffState : int { dsSame = 0, dsAdded = 1, dsRemoved = 2, dsChanged = 3 };

struct TDiffSideInfo {
  // Null when the side does not hold the entry.
  Ref<IPlaylistItem> Item;
  Ref<IPlaylistItemMetadata> Metadata;
  // Per other side and component: whether this side differs from it there.
  std::array<std::array<bool, kItemComponentCount>, kMergeSideCount> Changed{};
  std::array<TDiffState, kMergeSideCount> DiffState{};
  // The content hash of the item, taken once.
  QString ItemHash;
};

class TDiffItem {
public:
  explicit TDiffItem(TItemID iID) : ID(std::move(iID)) {}

  TItemID ID;
  std::array<TDiffSideInfo, kMergeSideCount> SideInfo;
  std::array<bool, kItemComponentCount> Conflict{};
  std::array<TConflictResolution, kItemComponentCount> Resolution{crUnknown, crUnknown};
  std::array<TMergeSide, kItemComponentCount> PreferSide{msBase, msBase};
};

struct TSideData {
  Ref<IPlaylist> Playlist;      // a copy, made when the side is set
  Ref<IPlaylist> OrigPlaylist;  // the playlist handed to SetPlaylist
  std::vector<TItemID> IDList;  // the copy's entries, in order
};

class TPlaylistMerger {
public:
  // iSideCount: 2 or 3. The line-up always compares ours and theirs with base, so even a merger
  // of two sides is given a playlist for theirs.
  TPlaylistMerger(Ref<IInstanceData> iInstance, int iSideCount);
  ~TPlaylistMerger();
  TPlaylistMerger(const TPlaylistMerger&) = delete;
  TPlaylistMerger& operator=(const TPlaylistMerger&) = delete;

  void SetPlaylist(TMergeSide iSide, const Ref<IPlaylist>& iPlaylist);
  void Diff();
  void AutoResolve(TItemComponent iComponent, TConflictResolution iResolution);
  // True and the merged playlist when every conflict has a usable resolution; false and null
  // otherwise.
  bool TryMerge(Ref<IPlaylist>& oResult);

  int GetSideCount() const { return fSideCount; }
  const TSideData& GetSide(TMergeSide iSide) const { return fSides[size_t(iSide)]; }
  int GetDiffItemCount() const { return int(fDiffItems.size()); }
  TDiffItem& GetDiffItem(int iIndex) { return *fDiffItems.at(size_t(iIndex)); }
  // Conflicts in that component, and those of them still without resolution.
  int GetConflictCount(TItemComponent iComponent) const;
  int GetUnresolvedCount(TItemComponent iComponent) const;

private:
  void LineUp(TMergeSide iSide);
  void Compare(TDiffItem& iItem);

  Ref<IInstanceData> fInstance;
  int fSideCount;
  std::array<TSideData, kMergeSideCount> fSides;
  std::vector<std::unique_ptr<TDiffItem>> fDiffItems;
};

}  // namespace velora
