// The scheduling records the playlist generator builds an hour from: the hour template (a list of
// template items, one per position of the hour, with the time figures its editor shows), the
// music template (sixteen music blocks, the import settings of external music logs and the
// transition rules) and the transition template. All of them are serializable objects; the
// template routes store them as XML text and answer them in the tree form.
#pragma once

#include <array>

#include "application/item_types.h"
#include "application/module.h"
#include "framework/color.h"
#include "framework/enum_types.h"
#include "framework/serializable_list.h"
#include "framework/time_values.h"
#include "model/playlist_storage.h"
#include "model/region_container.h"

namespace velora {

class IStrings;

// There is one member so far, so an option set is either empty or {toAutoFloat}. The set form
// leaves room for more options without changing the signatures of GetOptions and SetOptions.
VELORA_ENUM(TDBTemplateOption, "to", (toAutoFloat), ("Perform auto float after scheduling"))
using TDBTemplateOptions = TSet<TDBTemplateOption>;
// TDBTemplateItemMetadata keeps its figures in arrays of three doubles, one slot for each of these
// kinds. A fourth kind would need both of those arrays widened, or it would index past their end.
VELORA_ENUM(TDBTemplateItemDurationType, "tidt", (tidtOffset, tidtDuration, tidtUnderrun),
            ("", "", ""))
VELORA_ENUM(TDBTemplateItemStatusFlag, "tisf", (tisfFixedStart, tisfInfinite, tisfOverflow),
            ("", "", ""))
using TDBTemplateItemStatusFlags = TSet<TDBTemplateItemStatusFlag>;
// TBaseDBTemplateItem answers both capabilities, and no item class in this header overrides that.
// A kind without timing or without opener and closer would have to override GetCapabilities.
VELORA_ENUM(TDBTemplateItemCapability, "tic", (ticTiming, ticOpenerCloser), ("", ""))
using TDBTemplateItemCapabilities = TSet<TDBTemplateItemCapability>;
// TDBTemplateItemOption(s): framework/enum_types.h.
VELORA_ENUM(TDBMusicSource, "ms", (msInternal, msExternal, msHybrid),
            ("Internal scheduler (use Folder Selection)", "External scheduler (import from file)",
             "Hybrid (try import first, fallback to internal scheduler)"))
using TDBMusicTemplateKinds = TSet<TDBMusicSource>;
// The captions stand in the order of the members, five for five, so a new mode needs its caption
// at the same position. A new music block starts with mbmExactRepeat, the third of them.
VELORA_ENUM(TDBMusicBlockMode, "mbm",
            (mbmRandom, mbmExact, mbmExactRepeat, mbmOrderRandom, mbmOrderRandomRepeat),
            ("Randomly pick from the list of folders/items", "Use exact order",
             "Use exact order, repeat if necessary", "Maintain order, allow random selection",
             "Maintain order, allow random selection, repeat if necessary"))
using TDBMusicTemplateModes = TSet<TDBMusicBlockMode>;
// The mode decides which fields of a TDBMusicBlockConfigItem matter: imFolder goes with the
// folder, and imSpecificItem with the item it names.
VELORA_ENUM(TDBMusicBlockConfigItemMode, "im", (imFolder, imSpecificItem),
            ("Random item from folder", "Specific item"))

// The change flag a position's metadata raises when its calculated figures moved.
inline constexpr uint32_t CHANGE_TEMPLATE_METADATA = 0x40;
// Sizes the block array of the music template. Blocks are numbered 1..16 while the array slots run
// 0..15, so a block number can't serve as the index as it stands.
inline constexpr int kDBMusicBlockCount = 16;
// The highest region number, 255. The region container's table is made one slot larger than this
// so that a region number can index it directly.
inline constexpr int kDBTemplateRegionCount = 255;

// --- interfaces ------------------------------------------------------------------------------

class IDBTemplateItemMetadata : public virtual ISerializableListMetadata {
 public:
  static constexpr const char* IID = "{7143FF42-4D31-464D-9E72-88105C445DBC}";
  // One getter serves the three figures, picked by iType. The values are results of
  // TDBTemplate::CalculateTimes, not settings of the item: the item's own configured length is
  // IDBTemplateItem::GetDuration.
  virtual TTimeValue GetCalculatedDuration(TDBTemplateItemDurationType iType) = 0;
  virtual void SetCalculatedDuration(TDBTemplateItemDurationType iType, TTimeValue iValue) = 0;
  virtual TDBTemplateItemStatusFlags GetStatusFlags() = 0;
  virtual void SetStatusFlags(TDBTemplateItemStatusFlags iValue) = 0;
};

// The interfaces derive virtually because a concrete item reaches IDBTemplateItem by two routes,
// through its implementation base and through its own kind's interface. With plain inheritance
// there would be two copies, and the accessors in TBaseDBTemplateItem would implement just one of
// them, leaving the concrete class abstract.
class IDBTemplateItem : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{444E6854-7399-4397-A67D-926967C71C3E}";
  virtual TDBTemplateItemCapabilities GetCapabilities() = 0;
  virtual TTiming GetTiming() = 0;
  virtual void SetTiming(TTiming iValue) = 0;
  virtual TDateTime GetFixTime() = 0;
  virtual void SetFixTime(TDateTime iValue) = 0;
  virtual int32_t GetFixTimeFrame() = 0;
  virtual void SetFixTimeFrame(int32_t iValue) = 0;
  virtual TTimeValue GetDuration() = 0;
  virtual void SetDuration(TTimeValue iValue) = 0;
  virtual bool GetInfinite() = 0;
  virtual void SetInfinite(bool iValue) = 0;
  virtual QString GetOpener() = 0;
  virtual void SetOpener(const QString& iValue) = 0;
  virtual QString GetCloser() = 0;
  virtual void SetCloser(const QString& iValue) = 0;
  virtual TDBTemplateItemOptions GetOptions() = 0;
  virtual void SetOptions(TDBTemplateItemOptions iValue) = 0;
  virtual QString GetHourRestrictions() = 0;
  virtual void SetHourRestrictions(const QString& iValue) = 0;
};

class IBaseRandomDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{D62FA9EC-2479-4678-BDBD-6B33E4C569C6}";
  virtual QString GetFolder() = 0;
  virtual void SetFolder(const QString& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  // There is no setter for the list. A caller changes the attributes by editing the object this
  // returns, which is the item's own.
  virtual Ref<IStrings> GetAttributes() = 0;
};
// Adds no members. The interface and its IID exist to tell this kind from the fill kind, since
// both have the same folder, type and attributes.
class IRandomDBTemplateItem : public virtual IBaseRandomDBTemplateItem {
 public:
  static constexpr const char* IID = "{6F40ADB4-F56F-4237-A97C-5D20371F84DD}";
};
class IRandomFillDBTemplateItem : public virtual IBaseRandomDBTemplateItem {
 public:
  static constexpr const char* IID = "{E5A5DE78-CAF7-4C43-A53A-43A0196DD6C7}";
};
class ISpecificDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{C52E4472-267B-48D5-B7CC-D64C30E1916D}";
  virtual QString GetItem() = 0;
  virtual void SetItem(const QString& iValue) = 0;
};
// The music kinds; their Block is read by name.
class IMusicDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{94A1E1A4-C200-4FF1-966C-BAE6C536323A}";
};
// The three music kinds below have the same content and differ by interface alone, so code that
// must treat one song, a block and a fill differently has to ask for the specific interface, not
// for IMusicDBTemplateItem.
class IMusicOneSongDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr const char* IID = "{D2135E11-3FEB-4D22-9051-4DC5DB1A508A}";
};
class IMusicBlockDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr const char* IID = "{6C88BD47-0139-42C9-95D5-B64EB558AA11}";
};
class IMusicFillDBTemplateItem : public virtual IMusicDBTemplateItem {
 public:
  static constexpr const char* IID = "{BCD71672-B2BE-45B9-A8C6-5F497581D47F}";
};
// Shared by the plain dummy and the two hour markers. A query for this interface therefore matches
// markers too; use IDummyDBTemplateItem to get plain dummies without them.
class IBaseDummyDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{F041B8BD-BAE4-497D-B2CD-F8B4C9F4BAAA}";
  virtual QString GetItemTitle() = 0;
  virtual void SetItemTitle(const QString& iValue) = 0;
  virtual QString GetItemArtist() = 0;
  virtual void SetItemArtist(const QString& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TColor GetItemColor() = 0;
  virtual void SetItemColor(TColor iValue) = 0;
};
class IDummyDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr const char* IID = "{A2359781-C55C-4832-8974-B778EECC22C5}";
};
class IStartOfHourDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr const char* IID = "{1E1BBC04-734D-4F10-AF5C-1E2F466ABDE4}";
};
class IEndOfHourDBTemplateItem : public virtual IBaseDummyDBTemplateItem {
 public:
  static constexpr const char* IID = "{E40A0E0F-26A8-49DD-AAC9-64B1ED33EBF5}";
};
class ISubPlaylistDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{BF9CF27A-9085-41B8-82A3-DFA844704E44}";
  virtual int32_t GetSubPlaylist() = 0;
  virtual void SetSubPlaylist(int32_t iValue) = 0;
};
// Adds the container's own title, artist and type to the sub-playlist number. The next-from and
// all-from kinds below have the number alone.
class ISubPlaylistContainerDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr const char* IID = "{9DE2ED87-6F3D-4743-8C01-888F50BE6477}";
  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual QString GetArtist() = 0;
  virtual void SetArtist(const QString& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
};
class INextFromSubPlaylistDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr const char* IID = "{AADC61A4-85CF-4CC0-8CFD-165C2358DC15}";
};
class IAllFromSubPlaylistDBTemplateItem : public virtual ISubPlaylistDBTemplateItem {
 public:
  static constexpr const char* IID = "{170647EB-5A3F-4EA8-8928-A49CD0115047}";
};
// Does not derive from ISubPlaylistDBTemplateItem, although it refers to sub-playlists: it holds a
// number for each region instead of a single one. Code that looks for sub-playlist references
// through that interface will not find these items.
class IRegionContainerDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{1346A1F8-363B-46B1-909D-AEAF5A53F703}";
  // By region 1..255; ERangeError outside.
  virtual int32_t GetSubPlaylist(int iRegion) = 0;
  virtual void SetSubPlaylist(int iRegion, int32_t iValue) = 0;
  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual QString GetArtist() = 0;
  virtual void SetArtist(const QString& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TAutoFillMethod GetAutoFillMethod() = 0;
  virtual void SetAutoFillMethod(TAutoFillMethod iValue) = 0;
};
class IAdvertisingDBTemplateItem : public virtual IDBTemplateItem {
 public:
  static constexpr const char* IID = "{817C1528-9B78-4BA1-AB5E-624C8B90A384}";
};

// A position is a pair: the item with its settings and the metadata with the figures calculated
// for it. GetItem and GetMetadata take the same index, so after an insert, delete or move both
// have to be fetched again by the new index.
class IDBTemplate : public virtual ISerializableList {
 public:
  static constexpr const char* IID = "{45DA868F-AF79-470E-B830-D67254C9BF74}";
  virtual QString GetID() = 0;
  virtual void SetID(const QString& iValue) = 0;
  virtual QString GetName() = 0;
  virtual void SetName(const QString& iValue) = 0;
  virtual QString GetDescription() = 0;
  virtual void SetDescription(const QString& iValue) = 0;
  virtual TDBTemplateOptions GetOptions() = 0;
  virtual void SetOptions(TDBTemplateOptions iValue) = 0;
  virtual Ref<IDBTemplateItem> GetItem(int iIndex) = 0;
  virtual Ref<IDBTemplateItemMetadata> GetMetadata(int iIndex) = 0;
};

// Only the attributes have an accessor here. The mode, folder, item, opener and closer are fields
// of the implementing class without getters in this interface.
class IDBMusicBlockConfigItem : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{B18C328B-9628-4B7A-AA8C-FAC3C324B34B}";
  virtual Ref<IStrings> GetAttributes() = 0;
};
class IDBMusicBlockConfig : public virtual ISerializableList {
 public:
  static constexpr const char* IID = "{4E9E5576-4722-48E9-B7A0-3F3EA6591478}";
  virtual Ref<IDBMusicBlockConfigItem> GetItem(int iIndex) = 0;
};
class IDBTransitionRule : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{6C94AE7E-029B-43DC-97DB-0EDEBCAD569A}";
};
class IDBTransitionRuleList : public virtual ISerializableList {
 public:
  static constexpr const char* IID = "{492F746B-CD3A-4D14-A8D8-E4036D73469A}";
  virtual Ref<IDBTransitionRule> GetItem(int iIndex) = 0;
};
// The import settings, the transition rules and the blocks have getters but no setters. They are
// parts of the template, changed in place through the returned references and not swapped for
// other objects.
class IDBMusicTemplate : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{C5C3842D-71B6-41D9-BB91-7EECE59FD4F7}";
  virtual QString GetID() = 0;
  virtual void SetID(const QString& iValue) = 0;
  virtual Ref<IPlaylistImportSettings> GetImportSettings() = 0;
  virtual Ref<IDBTransitionRuleList> GetTransitionRules() = 0;
  // Blocks 1..16; ERangeError outside.
  virtual Ref<IDBMusicBlockConfig> GetBlockConfig(int iBlock) = 0;
};
class IDBTransitionTemplate : public virtual ISerializable {
 public:
  static constexpr const char* IID = "{C24DC533-D805-42B3-A959-6A7934B1E7DC}";
  virtual QString GetID() = 0;
  virtual void SetID(const QString& iValue) = 0;
  virtual Ref<IDBTransitionRuleList> GetRules() = 0;
};

// --- classes ---------------------------------------------------------------------------------

#define VELORA_DB_TEMPLATE_CLASS_DECL                                      \
  static const TClassInfo& ClassInfo();                                    \
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); } \
  static const TPersistentClass& PersistentClass();                        \
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

// Holds the calculated figures of one position twice, current and last, so that a change can be
// told from a recalculation that gave the same result. TDBTemplate creates these objects in
// CreateMetadata and writes them as a friend from its time calculation.
class TDBTemplateItemMetadata : public TSerializableListMetadata,
                                public virtual IDBTemplateItemMetadata {
 public:
  // The owning list comes as a plain pointer, not a Ref, so passing it takes no reference on the
  // list. A counted reference here would form a cycle, as the list holds its metadata.
  TDBTemplateItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner);
  // Written out by hand because the class macro would also declare ClassInfo and GetClassInfo,
  // which this class does not have.
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TTimeValue GetCalculatedDuration(TDBTemplateItemDurationType iType) override;
  void SetCalculatedDuration(TDBTemplateItemDurationType iType, TTimeValue iValue) override;
  TDBTemplateItemStatusFlags GetStatusFlags() override { return GetLocked(fFlags); }
  void SetStatusFlags(TDBTemplateItemStatusFlags iValue) override;

 protected:
  // Works as a pair with BeforeChangeNotification: one hook sits at the start of the outermost
  // update and the other just before listeners are told. Between them lies the span over which the
  // current figures can move away from the last ones.
  void FirstBeginUpdate() override;
  void BeforeChangeNotification() override;
  void DoAssign(TSerializableObject& source, bool copy) override;

 private:
  friend class TDBTemplate;  // the time calculation writes the figures under one bracket
  // One slot for each TDBTemplateItemDurationType. The braces zero the array, so a position reads
  // 0 for offset, duration and underrun until the first calculation.
  std::array<double, 3> fDurations{};
  TDBTemplateItemStatusFlags fFlags;
  // The comparison copy of the figures. A new figure in this class needs a matching field here, or
  // its movements can't be noticed and CHANGE_TEMPLATE_METADATA would not be raised for them.
  std::array<double, 3> fLastDurations{};
  TDBTemplateItemStatusFlags fLastFlags;
};

// Holds the settings common to the fourteen kinds. The accessors handle one field per call through
// GetLocked and SetLocked, so a caller that reads the fix time and then the duration makes two
// separate reads, and another thread may change the item in between.
class TBaseDBTemplateItem : public TSerializableObject, public virtual IDBTemplateItem {
 public:
  using TSerializableObject::TSerializableObject;
  // Each derived class has to repeat this macro. A class without it would still compile, but would
  // answer its base's ClassInfo and PersistentClass, and so be taken for the base when it is saved
  // or created by class.
  VELORA_DB_TEMPLATE_CLASS_DECL

  TDBTemplateItemCapabilities GetCapabilities() override { return {ticTiming, ticOpenerCloser}; }
  TTiming GetTiming() override { return GetLocked(fTiming); }
  void SetTiming(TTiming iValue) override { SetLocked(fTiming, iValue); }
  TDateTime GetFixTime() override { return GetLocked(fFixTime); }
  void SetFixTime(TDateTime iValue) override { SetLocked(fFixTime, iValue); }
  int32_t GetFixTimeFrame() override { return GetLocked(fFixTimeFrame); }
  void SetFixTimeFrame(int32_t iValue) override { SetLocked(fFixTimeFrame, iValue); }
  TTimeValue GetDuration() override { return GetLocked(fDuration); }
  void SetDuration(TTimeValue iValue) override { SetLocked(fDuration, iValue); }
  bool GetInfinite() override { return GetLocked(fInfinite); }
  void SetInfinite(bool iValue) override { SetLocked(fInfinite, iValue); }
  QString GetOpener() override { return GetLocked(fOpener); }
  void SetOpener(const QString& iValue) override { SetLocked(fOpener, iValue); }
  QString GetCloser() override { return GetLocked(fCloser); }
  void SetCloser(const QString& iValue) override { SetLocked(fCloser, iValue); }
  TDBTemplateItemOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TDBTemplateItemOptions iValue) override { SetLocked(fOptions, iValue); }
  QString GetHourRestrictions() override { return GetLocked(fHourRestrictions); }
  void SetHourRestrictions(const QString& iValue) override { SetLocked(fHourRestrictions, iValue); }

 protected:
  // The defaults describe an item with normal timing, no length and no options. Kinds that need
  // another starting state set it after construction, as the hour markers do.
  TTiming fTiming = timNormal;
  double fDuration = 0;
  bool fInfinite = false;
  double fExtraDuration = 0;
  QString fOpener, fCloser;
  TDBTemplateItemOptions fOptions;
  double fFixTime = 0;
  int32_t fFixTimeFrame = 0;
  QString fHourRestrictions;
};

// Common base of the two folder-driven kinds. It declares a constructor of its own where the other
// item bases inherit theirs, and the derived classes take that one over with a using declaration.
class TBaseRandomDBTemplateItem : public TBaseDBTemplateItem,
                                  public virtual IBaseRandomDBTemplateItem {
 public:
  explicit TBaseRandomDBTemplateItem(Ref<IInstanceData> instance);
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetFolder() override { return GetLocked(fFolder); }
  void SetFolder(const QString& iValue) override { SetLocked(fFolder, iValue); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue); }
  // Returned without GetLocked, unlike the fields around it. This holds as long as fAttributes is
  // not pointed at another list once the item is shared: change the contents of the list, not the
  // reference.
  Ref<IStrings> GetAttributes() override { return fAttributes; }
  // Defaults that differ by kind belong in this step and not in a constructor. A virtual call made
  // while a base constructor runs reaches the base version, so a derived override such as the one
  // in TRandomFillDBTemplateItem would not take part.
  void AfterConstruction() override;

 protected:
  // Older items kept the folder and the type as child elements.
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;

 private:
  QString fFolder;
  bool fRecursive = false;
  TPlaylistItemType fItemType = pitUnknown;
  Ref<IStrings> fAttributes;
};

class TRandomDBTemplateItem : public TBaseRandomDBTemplateItem,
                              public virtual IRandomDBTemplateItem {
 public:
  using TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem;
  // The macro is the whole body: behaviour comes from the base, and the class gives the kind its
  // own identity for saving and creating.
  VELORA_DB_TEMPLATE_CLASS_DECL
};
// Stores the same fields as the random kind and differs in its starting values, which it sets in
// its own AfterConstruction.
class TRandomFillDBTemplateItem : public TBaseRandomDBTemplateItem,
                                  public virtual IRandomFillDBTemplateItem {
 public:
  using TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  void AfterConstruction() override;
};

class TSpecificDBTemplateItem : public TBaseDBTemplateItem, public virtual ISpecificDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetItem() override { return GetLocked(fItem); }
  void SetItem(const QString& iValue) override { SetLocked(fItem, iValue); }

 private:
  QString fItem;
};

// The three music kinds share this base and its block number. The one-song and fill kinds override
// AfterConstruction to start differently, while the block kind keeps the common defaults.
class TBaseMusicDBTemplateItem : public TBaseDBTemplateItem, public virtual IMusicDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL

 private:
  // Starts at 1 because music blocks count from 1: GetBlockConfig takes 1..16, and 0 would raise
  // ERangeError there.
  int32_t fBlock = 1;
};
class TMusicOneSongDBTemplateItem : public TBaseMusicDBTemplateItem,
                                    public virtual IMusicOneSongDBTemplateItem {
 public:
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  void AfterConstruction() override;
};
class TMusicBlockDBTemplateItem : public TBaseMusicDBTemplateItem,
                                  public virtual IMusicBlockDBTemplateItem {
 public:
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
};
class TMusicFillDBTemplateItem : public TBaseMusicDBTemplateItem,
                                 public virtual IMusicFillDBTemplateItem {
 public:
  using TBaseMusicDBTemplateItem::TBaseMusicDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  void AfterConstruction() override;
};

// Base of the items that carry their own title, artist, type and colour. MakeMarker is protected,
// so the two marker classes can use it to set themselves up while outside callers can't turn a
// plain dummy into a marker.
class TBaseDummyDBTemplateItem : public TBaseDBTemplateItem,
                                 public virtual IBaseDummyDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetItemTitle() override { return GetLocked(fItemTitle); }
  void SetItemTitle(const QString& iValue) override { SetLocked(fItemTitle, iValue); }
  QString GetItemArtist() override { return GetLocked(fItemArtist); }
  void SetItemArtist(const QString& iValue) override { SetLocked(fItemArtist, iValue); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue); }
  TColor GetItemColor() override { return GetLocked(fItemColor); }
  void SetItemColor(TColor iValue) override { SetLocked(fItemColor, iValue); }

 protected:
  // The marker kinds: their title, a hard start at `fixTime`, and no floating around them.
  void MakeMarker(const char* title, double fixTime);

 private:
  QString fItemTitle, fItemArtist;
  TPlaylistItemType fItemType = pitUnknown;
  int32_t fItemColor = kColorNone;
};
// Has no AfterConstruction of its own, unlike the two markers, so a new one begins with an empty
// title and artist, pitUnknown and kColorNone.
class TDummyDBTemplateItem : public TBaseDummyDBTemplateItem, public virtual IDummyDBTemplateItem {
 public:
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
};
// AfterConstruction sets the marker values on a newly made object. They are ordinary fields with
// public setters, so nothing in this class keeps them from being changed later.
class TStartOfHourDBTemplateItem : public TBaseDummyDBTemplateItem,
                                   public virtual IStartOfHourDBTemplateItem {
 public:
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  void AfterConstruction() override;
};
class TEndOfHourDBTemplateItem : public TBaseDummyDBTemplateItem,
                                 public virtual IEndOfHourDBTemplateItem {
 public:
  using TBaseDummyDBTemplateItem::TBaseDummyDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  void AfterConstruction() override;
};

// Holds the single sub-playlist number for the container, next-from and all-from kinds. The region
// container does not derive from it, as it needs one number per region.
class TBaseSubPlaylistDBTemplateItem : public TBaseDBTemplateItem,
                                       public virtual ISubPlaylistDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  int32_t GetSubPlaylist() override { return GetLocked(fSubPlaylist); }
  void SetSubPlaylist(int32_t iValue) override { SetLocked(fSubPlaylist, iValue); }

 private:
  int32_t fSubPlaylist = 0;
};
class TSubPlaylistContainerDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                            public virtual ISubPlaylistContainerDBTemplateItem {
 public:
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetTitle() override { return GetLocked(fTitle); }
  void SetTitle(const QString& iValue) override { SetLocked(fTitle, iValue); }
  QString GetArtist() override { return GetLocked(fArtist); }
  void SetArtist(const QString& iValue) override { SetLocked(fArtist, iValue); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue); }

 private:
  QString fTitle, fArtist;
  TPlaylistItemType fItemType = pitUnknown;
};
class TNextFromSubPlaylistDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                           public virtual INextFromSubPlaylistDBTemplateItem {
 public:
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
};
class TAllFromSubPlaylistDBTemplateItem : public TBaseSubPlaylistDBTemplateItem,
                                          public virtual IAllFromSubPlaylistDBTemplateItem {
 public:
  using TBaseSubPlaylistDBTemplateItem::TBaseSubPlaylistDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
};

// The one item class here that takes over loading, saving, clearing and assigning in full, because
// of its table of region numbers. The table has two stored forms, XML and tree, so a change to how
// it is kept has to be made in both pairs of methods, or an item would lose regions in one of the
// forms.
class TRegionContainerDBTemplateItem : public TBaseDBTemplateItem,
                                       public virtual IRegionContainerDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL
  int32_t GetSubPlaylist(int iRegion) override;
  void SetSubPlaylist(int iRegion, int32_t iValue) override;
  QString GetTitle() override { return GetLocked(fTitle); }
  void SetTitle(const QString& iValue) override { SetLocked(fTitle, iValue); }
  QString GetArtist() override { return GetLocked(fArtist); }
  void SetArtist(const QString& iValue) override { SetLocked(fArtist, iValue); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue); }
  TAutoFillMethod GetAutoFillMethod() override { return GetLocked(fAutoFill); }
  void SetAutoFillMethod(TAutoFillMethod iValue) override { SetLocked(fAutoFill, iValue); }

 protected:
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  // The region table needs clearing along with the plain fields. Numbers left behind would show up
  // again after the next load for any region that the loaded data does not mention.
  void DoClear() override;
  // The source is typed as the general base class, so its region table can be reached only after a
  // cast to this class.
  void DoAssign(TSerializableObject& source, bool copy) override;

 private:
  QString fTitle, fArtist;
  TPlaylistItemType fItemType = pitUnknown;
  TAutoFillMethod fAutoFill = afmSilence;
  // 255 + 1 = 256 slots, so the region is the index without any subtraction: region 1 is slot 1
  // and region 255 is slot 255. Region 0 would be a valid array index, so it is the range check
  // that has to refuse it, not the array bounds. The braces start each region at 0.
  std::array<int32_t, kDBTemplateRegionCount + 1> fSubPlaylists{};  // [0] unused
};

// Has a block number of its own and does not derive from the music base, so a query for
// IMusicDBTemplateItem does not match it and its block is not to be mixed up with a music block.
class TAdvertisingDBTemplateItem : public TBaseDBTemplateItem,
                                   public virtual IAdvertisingDBTemplateItem {
 public:
  using TBaseDBTemplateItem::TBaseDBTemplateItem;
  VELORA_DB_TEMPLATE_CLASS_DECL

 private:
  int32_t fBlock = 1;
};

// The hour template. Its time calculation runs whenever an update of it closes with changes.
class TDBTemplate : public TSerializableList, public virtual IDBTemplate {
 public:
  explicit TDBTemplate(Ref<IInstanceData> instance);
  VELORA_DB_TEMPLATE_CLASS_DECL

  QString GetGUID() override { return QString::fromLatin1(IDBTemplate::IID); }
  // Names the general item interface and not one kind, which is what lets a single template mix
  // music, dummies, sub-playlists and the rest.
  QString GetItemGUID() override { return QString::fromLatin1(IDBTemplateItem::IID); }
  Ref<IBaseList> CreateEmpty() override;

  QString GetID() override { return GetLocked(fID); }
  void SetID(const QString& iValue) override { SetLocked(fID, iValue); }
  QString GetName() override { return GetLocked(fName); }
  void SetName(const QString& iValue) override { SetLocked(fName, iValue); }
  QString GetDescription() override { return GetLocked(fDescription); }
  void SetDescription(const QString& iValue) override { SetLocked(fDescription, iValue); }
  TDBTemplateOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TDBTemplateOptions iValue) override { SetLocked(fOptions, iValue); }
  Ref<IDBTemplateItem> GetItem(int iIndex) override;
  Ref<IDBTemplateItemMetadata> GetMetadata(int iIndex) override;

  // Recomputes every position's offset, duration, underrun and flags.
  void CalculateTimes();

 protected:
  // The calculation belongs to the close of an update, so a caller that makes ten edits inside one
  // update gets one pass of CalculateTimes, while ten separate edits cost ten. Figures read in the
  // middle of an open update are still those of the previous pass.
  void DoUpdate() override;
  // Hands the new metadata back through the reference parameter. It has to be a
  // TDBTemplateItemMetadata, since GetMetadata and the time calculation rely on that type.
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes,
                                const QString& classID) override;
  // Takes the name by non-const reference, so a translation is an edit in place and nothing is
  // returned.
  void TranslateClassName(QString& className) override;

 private:
  QString fID, fName, fDescription;
  TDBTemplateOptions fOptions;
};

// One entry of a block, in one of two forms. With imFolder the entry is a random pick described by
// folder, recursion, type and attributes; with imSpecificItem it is the item named in fItem. The
// fields of both forms exist side by side, so read fMode first.
class TDBMusicBlockConfigItem : public TSerializableObject, public virtual IDBMusicBlockConfigItem {
 public:
  explicit TDBMusicBlockConfigItem(Ref<IInstanceData> instance);
  VELORA_DB_TEMPLATE_CLASS_DECL
  bool PersistencyUseClassName() const override { return false; }
  Ref<IStrings> GetAttributes() override { return fAttributes; }

 private:
  TDBMusicBlockConfigItemMode fMode = imFolder;
  QString fFolder;
  bool fRecursive = false;
  TPlaylistItemType fItemType = pitUnknown;
  Ref<IStrings> fAttributes;
  QString fItem, fOpener, fCloser;
};

class TDBMusicBlockConfig : public TSerializableList, public virtual IDBMusicBlockConfig {
 public:
  // sharedLock lets a block work under the mutex of the object that contains it, so that the
  // container and its parts are guarded together. It may be left out, as for a block that stands
  // alone.
  TDBMusicBlockConfig(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetGUID() override { return QString::fromLatin1(IDBMusicBlockConfig::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IDBMusicBlockConfigItem::IID); }
  Ref<IBaseList> CreateEmpty() override;
  Ref<IDBMusicBlockConfigItem> GetItem(int iIndex) override;

 protected:
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes,
                                const QString& classID) override;

 private:
  // A new block uses the internal scheduler and plays its entries in exact order, starting over
  // when they run out.
  TDBMusicSource fSource = msInternal;
  TDBMusicBlockMode fMode = mbmExactRepeat;
};

class TDBTransitionRule : public TSerializableObject, public virtual IDBTransitionRule {
 public:
  using TSerializableObject::TSerializableObject;
  VELORA_DB_TEMPLATE_CLASS_DECL
  bool PersistencyUseClassName() const override { return false; }
  void AfterConstruction() override;

 private:
  int32_t fMusicItemCount = 1;
  QString fItem1Name, fItem1Value, fItem2Name, fItem2Value, fFolder;
  bool fRecursive = false;
};

// Used in two places, as the transition rules of a music template and as the rules of a transition
// template, so a change here affects both.
class TDBTransitionRuleList : public TSerializableList, public virtual IDBTransitionRuleList {
 public:
  // As with the music blocks, the optional mutex is for a list that lives inside a template; the
  // default is for one that stands alone.
  TDBTransitionRuleList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  VELORA_DB_TEMPLATE_CLASS_DECL
  QString GetGUID() override { return QString::fromLatin1(IDBTransitionRuleList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IDBTransitionRule::IID); }
  Ref<IBaseList> CreateEmpty() override;
  Ref<IDBTransitionRule> GetItem(int iIndex) override;

 protected:
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes,
                                const QString& classID) override;
};

// Owns the import settings, one rule list and sixteen blocks. The blocks sit in an array, and the
// class overrides both storage forms as well as clear and assign, so the blocks have to be handled
// in each of those six methods.
class TDBMusicTemplate : public TSerializableObject, public virtual IDBMusicTemplate {
 public:
  explicit TDBMusicTemplate(Ref<IInstanceData> instance);
  VELORA_DB_TEMPLATE_CLASS_DECL
  bool PersistencyUseClassName() const override { return false; }
  QString GetID() override { return GetLocked(fID); }
  void SetID(const QString& iValue) override { SetLocked(fID, iValue); }
  // Handed out without GetLocked, like the rules below. The references must therefore stay the
  // same for the life of the template, and loading or assigning has to refill these objects
  // instead of replacing them.
  Ref<IPlaylistImportSettings> GetImportSettings() override { return fImportSettings; }
  Ref<IDBTransitionRuleList> GetTransitionRules() override { return fTransitionRules; }
  Ref<IDBMusicBlockConfig> GetBlockConfig(int iBlock) override;

 protected:
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& source, bool copy) override;

 private:
  QString fID, fName, fDescription;
  Ref<IPlaylistImportSettings> fImportSettings;
  Ref<IDBTransitionRuleList> fTransitionRules;
  // Block n belongs in slot n - 1: block 1 in slot 0, block 16 in slot 15. Using the number
  // unchanged would skip the first block and run past the end at 16. The references are to the
  // class, not the interface, so the template can reach members that IDBMusicBlockConfig lacks.
  std::array<Ref<TDBMusicBlockConfig>, kDBMusicBlockCount> fBlocks;
};

// A named rule list without blocks or import settings. It overrides none of the load and save
// methods, in contrast to the music template, so its fields are stored through its PersistentClass
// alone.
class TDBTransitionTemplate : public TSerializableObject, public virtual IDBTransitionTemplate {
 public:
  explicit TDBTransitionTemplate(Ref<IInstanceData> instance);
  VELORA_DB_TEMPLATE_CLASS_DECL
  bool PersistencyUseClassName() const override { return false; }
  QString GetID() override { return GetLocked(fID); }
  void SetID(const QString& iValue) override { SetLocked(fID, iValue); }
  Ref<IDBTransitionRuleList> GetRules() override { return fRules; }

 private:
  QString fID, fName, fDescription;
  Ref<IDBTransitionRuleList> fRules;
};

// "DBLite": the music database's module. It gives the factory the fourteen kinds of hour
// template item and the single-file database.
class TMusicDBModule : public TModule {
 public:
  using TModule::TModule;
  // The fourteen kinds are the concrete item classes from TRandomDBTemplateItem to
  // TAdvertisingDBTemplateItem; the five TBase classes are not among them. A new kind has to be
  // given to the factory as well, or a stored template that contains it can't be built again.
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

#undef VELORA_DB_TEMPLATE_CLASS_DECL

}  // namespace velora
