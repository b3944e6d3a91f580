// The advertising data the scheduler of advertising blocks works from: the per-station block
// configuration (how many blocks an hour has, where each one takes its content from and how it is
// packaged) and the campaigns, each a booking of airtime for one spot.
#pragma once

#include <QString>
#include <bitset>
#include <vector>

#include "application/item_types.h"
#include "framework/color.h"
#include "framework/enum_types.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "model/playlist_storage.h"
#include "model/region_container.h"

namespace velora {

class IInstanceData;
class ISXMLDocument;
class ISXMLNode;
class IStrings;

inline constexpr int MAX_DB_AD_BLOCK = 128;
inline constexpr int DefaultAdBlockCount = 4;
inline constexpr int kDBAdImportSourceCount = 8;

// TDBCampaignPosition: framework/enum_types.h.

struct TAdBlockInfo {
  QString Name;
  int32_t Source = 0;
  int32_t RegionCount = 0;
  QString Opener, Closer;
  bool AlwaysContainer = true;
  QString ContainerArtist;
  QString ContainerTitle;
  TPlaylistItemType ContainerItemType = pitAdvertising;
  TColor ContainerColor = kColorNone;
  TAutoFillMethod ContainerAutoFillMethod = afmNone;
  QString ContainerFiller;
  int32_t ImportBlockNumber = 0;
  TDateTime ProjectedTime = 0;
};

class TDBAdvertisingConfig {
 public:
  // The configuration of a stored text; an empty text, or one that does not parse or load, gives
  // the defaults; the latter with a warning naming iStation (the station the text belongs to).
  TDBAdvertisingConfig(const Ref<IInstanceData>& iInstance, const QString& iJSON,
                       const QString& iStation = {});

  void LoadDefaults();
  int GetBlockCount() const { return int(Blocks.size()) - 1; }
  void SetBlockCount(int iCount);
  QString GetBlockName(int iBlock, bool iWithPrefix) const;
  Ref<IPersistentObject> Save() const;
  void Load(const Ref<IPersistentObject>& iSource);

  std::vector<TAdBlockInfo> Blocks;                                        // [0] unused
  Ref<IPlaylistImportSettings> ImportSources[kDBAdImportSourceCount + 1];  // [0] unused

 private:
  TAdBlockInfo DefaultBlock(int iNumber) const;
};

class TDBCampaign {
 public:
  explicit TDBCampaign(const Ref<IInstanceData>& iInstance);

  // Weekday 1..7 (Monday first), hour 0..23, block 1..128; ERangeError outside.
  bool GetEntry(int iWeekday, int iHour, int iBlock) const;
  void SetEntry(int iWeekday, int iHour, int iBlock, bool iValue);
  // False outside the ranges.
  bool HasEntry(int iWeekday, int iHour, int iBlock) const;
  Ref<IPersistentObject> Save(bool iWithItem) const;
  void Load(const Ref<IPersistentObject>& iSource);
  Ref<ISXMLNode> GetEntriesXML(const Ref<ISXMLDocument>& iDocument) const;
  void SetEntriesXML(const Ref<ISXMLNode>& iElement);

  QString fItem, fDescription;
  TDBCampaignPosition fPosition = cpAnywhere;
  int32_t fPriority = 0;
  QString fReminder;
  TDateTime fNotBefore = 0, fNotAfter = 0;
  bool fEnabled = true;
  Ref<IStrings> fStations;
  std::bitset<256> fRegions;

 private:
  static size_t Cell(int iWeekday, int iHour, int iBlock);
  std::vector<bool> fEntries;
};

}  // namespace velora
