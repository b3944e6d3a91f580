// Multi-playlists: items laid on a timeline instead of one after the other. Every entry records
// where the item's file position 0 lies on the timeline (its offset, seconds), the region it plays
// on and how deep it was nested in the aggregates it was expanded from. Aggregated items hand
// their parts to the audio engine as such a list; the mixdown renders one and the CUE sheet
// export describes one.
//
// Stored form: a "MultiPlaylist" element whose entries carry, after the item's own child elements,
// "Level", "Region", "Expanded" and "Offset" (the last in filter group 0x80).
#pragma once

#include "framework/byte_set.h"
#include "model/item_types.h"
#include "model/playlist.h"

namespace velora {

class IMultiPlaylist;

class IMultiPlaylistItemMetadata : public virtual IPlaylistItemMetadata {
public:
  static constexpr const char* IID = "{18882988-23EC-4D69-8B56-1D5B4BC484EF}";

  virtual int GetLevel() = 0;
  virtual void SetLevel(int iValue) = 0;
  virtual int GetRegion() = 0;
  virtual void SetRegion(int iValue) = 0;
  virtual bool GetExpanded() = 0;
  virtual void SetExpanded(bool iValue) = 0;
  virtual TTimeValue GetOffset() = 0;
  virtual void SetOffset(TTimeValue iValue) = 0;
};

// An item made of parts (containers, region containers and their kin): the parts as a new
// multi-playlist on every call. oErrorCount tells how many parts could not be laid out.
class IAggregatedPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{FED53BCD-3854-4801-B016-1E73DB978371}";

  virtual Ref<IMultiPlaylist> GetMultiPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) = 0;
  virtual Ref<IMultiPlaylist> GetCachedMultiPlaylist() = 0;
};

class IMultiPlaylist : public virtual IPlaylist {
public:
  static constexpr const char* IID = "{9549AE1E-DEE2-4AB8-AAED-73025EE462D6}";

  using IPlaylist::GetMetadata;
  using IPlaylist::GetRegions;
  virtual Ref<IMultiPlaylistItemMetadata> GetMultiMetadata(int iIndex) = 0;
  // The regions the entries play on; ERangeError for an entry whose region lies above 255.
  virtual TSetOfByte GetRegions() = 0;
  // Appends the item (nothing when the blacklist holds it). With iExpand an aggregated item is
  // replaced by its parts, laid out from iOffset one level deeper, all on iRegion. Refuses an item
  // that cannot be cued ("Item '%s' is not cueable.").
  virtual void AddItem(const Ref<IPlaylistItem>& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                       const Ref<IPlaylist>& iBlacklist) = 0;
  // The list's items one after the other from iOffset, iExtraOffset apart; error items and
  // blacklisted items are left out, a padded item lies its padding after the end of the items
  // before it without moving the following ones. Entries added before a refused item stay.
  virtual void AddPlaylist(const Ref<IPlaylist>& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                           TTimeValue iExtraOffset, const Ref<IPlaylist>& iBlacklist) = 0;
  // The other list's entries at their offsets plus iOffset, on iRegion and iLevel.
  virtual void AddMultiPlaylist(const Ref<IMultiPlaylist>& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                                int iLevel, const Ref<IPlaylist>& iBlacklist) = 0;
  // A CUE sheet describing the entries of those regions and item types as tracks of the file
  // iFilename, the timeline shifted back by iMinCueIn.
  virtual Ref<IStrings> CreateCueSheet(const QString& iFilename, TTimeValue iMinCueIn, const TSetOfByte& iRegions,
                                       TPlaylistItemTypes iItemTypes) = 0;
};

class TMultiPlaylistItemMetadata : public TPlaylistItemMetadata, public virtual IMultiPlaylistItemMetadata {
public:
  explicit TMultiPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner = nullptr);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetLevel() override { return GetLocked(fLevel); }
  void SetLevel(int iValue) override { SetLocked(fLevel, iValue); }
  int GetRegion() override { return GetLocked(fRegion); }
  void SetRegion(int iValue) override { SetLocked(fRegion, iValue); }
  bool GetExpanded() override { return GetLocked(fExpanded); }
  void SetExpanded(bool iValue) override { SetLocked(fExpanded, iValue); }
  TTimeValue GetOffset() override { return GetLocked(fOffset); }
  void SetOffset(TTimeValue iValue) override { SetLocked(fOffset, iValue); }

private:
  int32_t fLevel = 0;
  int32_t fRegion = 0;
  bool fExpanded = false;
  TTimeValue fOffset = 0;
};

// The filter group of the entries' offsets.
inline constexpr uint32_t FILTER_MULTI_OFFSET = 0x80;

class TMultiPlaylist : public TPlaylist, public virtual IMultiPlaylist {
public:
  using TPlaylist::TPlaylist;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IMultiPlaylist::IID); }

  Ref<IMultiPlaylistItemMetadata> GetMultiMetadata(int iIndex) override;
  TSetOfByte GetRegions() override;
  TSetOfByte GetRegions(uint8_t iDefault) override { return TPlaylist::GetRegions(iDefault); }
  void AddItem(const Ref<IPlaylistItem>& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
               const Ref<IPlaylist>& iBlacklist) override;
  void AddPlaylist(const Ref<IPlaylist>& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion, int iLevel,
                   TTimeValue iExtraOffset, const Ref<IPlaylist>& iBlacklist) override;
  void AddMultiPlaylist(const Ref<IMultiPlaylist>& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                        int iLevel, const Ref<IPlaylist>& iBlacklist) override;
  Ref<IStrings> CreateCueSheet(const QString& iFilename, TTimeValue iMinCueIn, const TSetOfByte& iRegions,
                               TPlaylistItemTypes iItemTypes) override;

protected:
  // The timeline's length in place of the sequential timing: no start times, flags or other
  // outputs of the playlist's calculation apply to items laid on a timeline.
  void CalculateTimes(TDateTime iTimeBase) override;
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;
  // Duration and effective duration: the furthest fade end and playback end on the timeline.
  void CalculateTimelineLength();

private:
  // The item as an entry at that offset, on that level and region.
  void PlaceItem(const Ref<IPlaylistItem>& item, int level, uint8_t region, TTimeValue offset);
  Ref<IMultiPlaylistItemMetadata> DoGetMultiMetadata(int index) const;
};

// The duration (furthest fade end) and effective duration (furthest playback end) of a timeline.
struct TTimelineLength {
  TTimeValue Duration = 0;
  TTimeValue Effective = 0;
};
// Those of a multi-playlist to which only iList was added (AddPlaylist at offset 0, expanded,
// region and level 0, nothing left out), without making it; the same refusals.
TTimelineLength PlaylistTimelineLength(const Ref<IPlaylist>& iList);

// The CUE sheet's index of a timeline position: whole minutes (not wrapped at 60), seconds and
// frames of 1/75 s, truncated; a negative position gives 00:00:00.
QString CueSheetIndex(TTimeValue iSeconds);

}  // namespace velora
