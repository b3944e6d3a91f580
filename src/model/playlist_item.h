// Playlist items: the entries a playlist, a cart wall page, a container or the database holds. Every
// kind derives from TPlaylistItem, which carries what all kinds share (title, artist, type,
// duration, timing, colour, attributes, icon, start and stop actions, volume envelope, options) and
// answers the operations only some kinds support (play, cue, fade) with a clear error. Kinds that
// produce audio derive from TPlayablePlaylistItem (fade duration, amplification, padding); kinds
// with cue points from TCueablePlaylistItem (cueable_item.h).
//
// A kind declares its ClassInfo (class identifier and description, parent its base's) and, when it
// has stored fields of its own, its PersistentClass; it is registered with the factory under
// IID_IPlaylistItem in the core module.
#pragma once

#include <QString>
#include <atomic>
#include <mutex>
#include <vector>

#include "application/actions.h"
#include "application/audio_device.h"
#include "application/factory.h"
#include "application/placeholders.h"
#include "framework/byte_set.h"
#include "framework/command_words.h"
#include "framework/enum_helpers.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "model/envelope.h"
#include "model/inline_data.h"
#include "model/item_owner_link.h"
#include "model/item_types.h"
#include "model/user_data.h"

namespace velora {

class IAudioSource;
class ICueData;
class TXMLElementView;

VELORA_ENUM(TPlaylistItemOption, "pio",
            (pioNoLogging, pioSkipInAutomation, pioFadeOutAll, pioNoFadeOut, pioNoFadeOutAfterStartNext, pioNoOverlap,
             pioAdjustTime, pioFadeOnStop, pioLinked, pioDontMoveToHistory, pioHourlyFixTime, pioNoPrebuffering,
             pioNoFileManager, pioVBR, pioExpandVariables, pioDontUpdateDuration, pioErrorCheckIgnore,
             pioErrorCheckError, pioFailsafeContainerPlayback, pioPreventFloat),
            ("Exclude from logging", "Skip in automation mode", "Fade out all other players in automation mode",
             "Don't fade out in automation", "Don't fade out in automation when after Start Next",
             "Avoid overlap with previous item", "Set internal clock to fixed time when started",
             "Always fade out on STOP", "Linked to next item", "Don't move to history", "Hourly fixed time",
             "Do not prebuffer", "Do not use File Manager", "Extra handling for VBR files",
             "Expand variables in URL/filename", "Don't automatically update duration field",
             "Never consider as erroneous during error check", "Always consider as erroneous during error check",
             "Failsafe container playback", "Prevent auto float around this item"))
using TPlaylistItemOptions = TSet<TPlaylistItemOption>;

VELORA_ENUM(TPlaylistItemCapability, "pic", (picPlayable, picCueable, picEditDuration, picAutoCue), ())
using TPlaylistItemCapabilities = TSet<TPlaylistItemCapability>;

// An entry that plays for an open length (an endless stream, a live feed, an endless silence):
// nothing after it has a known time until a fixed time.
inline bool IsOpenEnded(const TPlaylistItemCapabilities& caps) {
  return caps.Contains(picPlayable) && !caps.Contains(picCueable);
}

// The playback devices an item's source is built on, one per region (the first is used).
using TPlaybackDeviceArray = std::vector<Ref<IPlaybackDevice>>;
// Handed each item of a traversal.
using TItemCallback = std::function<void(const Ref<IPlaylistItem>&)>;

// Change bits of "PLAYLISTITEM_CHANGE".
inline constexpr uint32_t CHANGE_ITEM_DURATION = 0x1;
inline constexpr uint32_t CHANGE_ITEM_CUEPOSITION = 0x2;
inline constexpr uint32_t CHANGE_ITEM_FIELDS = 0x8;
inline constexpr uint32_t CHANGE_ITEM_TEMPO = 0x80;
inline constexpr uint32_t CHANGE_ITEM_PITCH = 0x100;
inline constexpr uint32_t CHANGE_ITEM_COMMENT = 0x400;
inline constexpr uint32_t CHANGE_ITEM_COLOR = 0x1000;
inline constexpr uint32_t CHANGE_ITEM_CUEDATA = 0x4000;
inline constexpr uint32_t CHANGE_ITEM_ICON = 0x10000;
inline constexpr uint32_t CHANGE_ITEM_ENVELOPE = 0x20000;
inline constexpr uint32_t CHANGE_ITEM_CUSTOMIZED = 0x40000;

// Filter groups of the stored fields: a save whose mask holds a group leaves its fields out.
inline constexpr uint32_t FILTER_ITEM_ARTIST = 0x1;
inline constexpr uint32_t FILTER_ITEM_TITLE = 0x2;
inline constexpr uint32_t FILTER_ITEM_DURATION = 0x4;
inline constexpr uint32_t FILTER_ITEM_TYPE = 0x8;
inline constexpr uint32_t FILTER_ITEM_ATTRIBUTES = 0x20;
inline constexpr uint32_t FILTER_ITEM_DATABASE = 0x80;
inline constexpr uint32_t FILTER_ITEM_COMMENT = 0x100;
inline constexpr uint32_t FILTER_ITEM_CUEDATA = 0x200;
inline constexpr uint32_t FILTER_ITEM_MARKERS = 0x400;
inline constexpr uint32_t FILTER_ITEM_FADEDURATION = 0x800;
inline constexpr uint32_t FILTER_ITEM_AMPLIFICATION = 0x1000;
inline constexpr uint32_t FILTER_ITEM_ENDTYPE = 0x2000;
inline constexpr uint32_t FILTER_ITEM_COLOR = 0x4000;
inline constexpr uint32_t FILTER_ITEM_ICON = 0x8000;
inline constexpr uint32_t FILTER_ITEM_EXTERNALID = 0x40000;
inline constexpr uint32_t FILTER_ITEM_TIMING = 0x80000;
inline constexpr uint32_t FILTER_ITEM_CUSTOMIZED = 0x100000;
inline constexpr uint32_t FILTER_ITEM_OPTIONS = 0x2000000;
inline constexpr uint32_t FILTER_ITEM_PADDING = 0x80000000u;

class IPlaylistItem : public virtual ISerializable {
public:
  static constexpr const char* IID = "{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}";

  virtual QString GetTitle() = 0;
  virtual void SetTitle(const QString& iValue) = 0;
  virtual QString GetArtist() = 0;
  virtual void SetArtist(const QString& iValue) = 0;
  virtual QString GetComment() = 0;
  virtual void SetComment(const QString& iValue) = 0;
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TTimeValue GetDuration() = 0;
  // Values within 0.001 s of the current one change nothing; others are stored to 3 decimals.
  virtual void SetDuration(TTimeValue iValue) = 0;

  virtual TTimeValue GetEffectivePlaybackDuration() = 0;
  virtual TTimeValue GetEffectivePlaybackEnd() = 0;
  virtual TTimeValue GetEffectiveDisplayDuration() = 0;
  virtual TTimeValue GetEffectiveDisplayEnd() = 0;
  virtual TTimeValue GetAudibleDuration() = 0;

  virtual QString GetEndType() = 0;
  virtual void SetEndType(const QString& iValue) = 0;
  virtual TColor GetColor() = 0;
  virtual void SetColor(TColor iValue) = 0;
  virtual QString GetDatabase() = 0;
  virtual void SetDatabase(const QString& iValue) = 0;
  virtual QString GetDatabaseID() = 0;
  virtual void SetDatabaseID(const QString& iValue) = 0;
  virtual QString GetExternalID() = 0;
  virtual void SetExternalID(const QString& iValue) = 0;

  // The attributes (name=value lines); a change marks the item changed.
  virtual Ref<IStrings> GetAttributes() = 0;
  virtual TPlaylistItemCapabilities GetCapabilities() = 0;

  virtual TPlaylistItemOptions GetOptions() = 0;
  virtual void SetOptions(TPlaylistItemOptions iValue) = 0;
  virtual bool GetCustomized() = 0;
  virtual void SetCustomized(bool iValue) = 0;
  virtual TTiming GetTiming() = 0;
  virtual void SetTiming(TTiming iValue) = 0;
  // A time of day (days).
  virtual TDateTime GetFixTime() = 0;
  virtual void SetFixTime(TDateTime iValue) = 0;
  virtual int GetFixTimeFrame() = 0;
  virtual void SetFixTimeFrame(int iValue) = 0;

  // The item as unindented XML, saved with the filter mask.
  virtual QString GetFilteredXML(uint32_t iFilter) = 0;
  // Empty when the item is fine, else the reason.
  virtual QString ErrorCheck() = 0;
  virtual Ref<IStrings> ConsistencyCheck() = 0;

  virtual Ref<IEnvelope> GetVolumeEnvelope() = 0;
  virtual QString GetIconFilename() = 0;
  virtual void SetIconFilename(const QString& iValue) = 0;
  virtual Ref<IInlineData> GetIconData() = 0;
  virtual QString GetSummary() = 0;
  virtual void CheckMaxAge() = 0;
  virtual void Traverse(const TItemCallback& iCallback) = 0;

  virtual bool IsPlayable() = 0;
  virtual bool IsCueable() = 0;
  virtual bool IsFile() = 0;
  virtual Ref<IFilePlaylistItem> AsFile() = 0;
  virtual TSetOfByte GetRegions(uint8_t iDefault) = 0;

  virtual Ref<IActionList> GetStartActions() = 0;
  virtual Ref<IActionList> GetStopActions() = 0;
  // "Item is not playable" unless the kind plays.
  virtual TTimeValue GetFadeDuration() = 0;
  virtual void SetFadeDuration(TTimeValue iValue) = 0;
  virtual float GetAmplification() = 0;
  virtual void SetAmplification(float iValue) = 0;
  virtual TTimeValue GetPadding() = 0;
  virtual void SetPadding(TTimeValue iValue) = 0;
  virtual Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) = 0;

  // "Item is not cueable" unless the kind has cue points.
  virtual TTimeValue GetCuePosition(TCuePositionType iType) = 0;
  virtual void SetCuePosition(TCuePositionType iType, TTimeValue iValue) = 0;
  virtual TTimeValue GetEffectiveCuePosition(TCuePositionType iType) = 0;
  virtual Ref<ICueData> GetCueData() = 0;
  virtual float GetPitch() = 0;
  virtual void SetPitch(float iValue) = 0;
  virtual float GetTempo() = 0;
  virtual void SetTempo(float iValue) = 0;
  virtual void SetVolumeEnvelope(const Ref<IEnvelope>& iValue) = 0;
  virtual TTimeValue GetFadeEnd() = 0;
  // "Item does not support auto cue" unless the kind does.
  virtual void AutoSearchPosition(TCuePositionType iType) = 0;
};

// The audio file kind (model/file_item.h).
class IFilePlaylistItem;

class TPlaylistItem;

// The item's embedded icon: shares the item's lock and marks the item changed when it changes.
class TPlaylistItemIconData : public TInlineData {
public:
  TPlaylistItemIconData(Ref<IInstanceData> instance, TPlaylistItem* owner, Ref<IMutex> lock);
  void ReleaseOwner() { fOwner.Release(); }

protected:
  void SendChangeNotification() override;

private:
  TItemOwnerLink fOwner;  // not counted: the item owns this object
};

// The item's attribute map as a string list: a part of the item (made with it, not on its own), over
// the item's lines and under the lock the item was made with. The references it hands out share
// the item's ownership; the lock is not counted, as the item keeps it as long as it lives.
class TPlaylistItemAttributes final : public TStringsAdapter {
public:
  TPlaylistItemAttributes(TPlaylistItem& item, TStringList* lines, IMutex& lock)
      : TStringsAdapter(lines, Ref<IMutex>(Ref<IMutex>(), &lock)), fItem(item) {}

protected:
  Ref<IStrings> SelfRef() override;

private:
  TPlaylistItem& fItem;
};

// Every item answers the "%" placeholders of templates (application/placeholders.h); cueable
// items add the cue letter, file items the file letters.
class TPlaylistItem : public TSerializableObject, public virtual IPlaylistItem, public virtual IPlaceholderItem {
public:
  [[gnu::always_inline]] explicit TPlaylistItem(Ref<IInstanceData> instance) : TSerializableObject(std::move(instance)) {
    fChangeMessage = QStringLiteral("PLAYLISTITEM_CHANGE");
    fAttributesAdapter = Ref<IStrings>(Ref<IStrings>(), &fOwnAttributes);
    fAttributes.OnChange = [this] {
      if (!IsDeleting()) MarkChanged(CHANGE_ITEM_FIELDS);
    };
    fLazyMessageQueue = true;
  }
  [[gnu::always_inline]] ~TPlaylistItem() override { BeginDestruction(); }

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  QString GetTitle() override { return GetLocked(fTitle); }
  void SetTitle(const QString& iValue) override { SetLocked(fTitle, iValue, CHANGE_ITEM_FIELDS); }
  QString GetArtist() override { return GetLocked(fArtist); }
  void SetArtist(const QString& iValue) override { SetLocked(fArtist, iValue, CHANGE_ITEM_FIELDS); }
  QString GetComment() override { return GetLocked(fComment); }
  void SetComment(const QString& iValue) override { SetLocked(fComment, iValue, CHANGE_ITEM_COMMENT); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue, CHANGE_ITEM_FIELDS); }
  TTimeValue GetDuration() override;
  void SetDuration(TTimeValue iValue) override;
  TTimeValue GetEffectivePlaybackDuration() override { return GetDuration(); }
  TTimeValue GetEffectivePlaybackEnd() override { return GetDuration(); }
  TTimeValue GetEffectiveDisplayDuration() override { return GetDuration(); }
  TTimeValue GetEffectiveDisplayEnd() override { return GetDuration(); }
  TTimeValue GetAudibleDuration() override { return GetDuration(); }
  QString GetEndType() override { return GetLocked(fEndType); }
  void SetEndType(const QString& iValue) override { SetLocked(fEndType, iValue, CHANGE_ITEM_FIELDS); }
  TColor GetColor() override { return GetLocked(fColor); }
  void SetColor(TColor iValue) override { SetLocked(fColor, iValue, CHANGE_ITEM_COLOR); }
  QString GetDatabase() override { return GetLocked(fDatabase); }
  void SetDatabase(const QString& iValue) override { SetLocked(fDatabase, iValue, CHANGE_ITEM_FIELDS); }
  QString GetDatabaseID() override { return GetLocked(fDatabaseID); }
  void SetDatabaseID(const QString& iValue) override { SetLocked(fDatabaseID, iValue, CHANGE_ITEM_FIELDS); }
  QString GetExternalID() override { return GetLocked(fExternalID); }
  void SetExternalID(const QString& iValue) override { SetLocked(fExternalID, iValue, CHANGE_ITEM_FIELDS); }
  Ref<IStrings> GetAttributes() override;
  TPlaylistItemCapabilities GetCapabilities() override { return {}; }
  TPlaylistItemOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TPlaylistItemOptions iValue) override { SetLocked(fOptions, iValue, CHANGE_ITEM_FIELDS); }
  bool GetCustomized() override { return GetLocked(fCustomized); }
  void SetCustomized(bool iValue) override { SetLocked(fCustomized, iValue, CHANGE_ITEM_CUSTOMIZED); }
  TTiming GetTiming() override { return GetLocked(fTiming); }
  void SetTiming(TTiming iValue) override { SetLocked(fTiming, iValue, CHANGE_ITEM_FIELDS); }
  TDateTime GetFixTime() override { return GetLocked(fFixTime); }
  void SetFixTime(TDateTime iValue) override { SetLocked(fFixTime, iValue); }
  int GetFixTimeFrame() override { return GetLocked(fFixTimeFrame); }
  void SetFixTimeFrame(int iValue) override { SetLocked(fFixTimeFrame, int32_t(iValue)); }
  QString GetFilteredXML(uint32_t iFilter) override;
  QString ErrorCheck() override;
  Ref<IStrings> ConsistencyCheck() override;
  Ref<IEnvelope> GetVolumeEnvelope() override { return EnsureVolumeEnvelope(); }
  QString GetIconFilename() override { return GetLocked(fIconFilename); }
  void SetIconFilename(const QString& iValue) override { SetLocked(fIconFilename, iValue, CHANGE_ITEM_ICON); }
  Ref<IInlineData> GetIconData() override { return EnsureIconData(); }
  // The placeholders' view of the fields above.
  QString GetEndTypeText() override { return GetEndType(); }
  QString GetIconFileName() override { return GetIconFilename(); }
  QByteArray GetIconBytes() override;
  QString GetItemTypeKey() override { return TEnum<TPlaylistItemType>::ToKey(GetItemType()); }
  QString GetItemTypeCaption() override { return TEnum<TPlaylistItemType>::ToCaption(GetItemType()); }
  bool GetAttribute(const QString& iName, QString& iValue) override;
  QString GetSummary() override;
  void CheckMaxAge() override {}
  void Traverse(const TItemCallback& iCallback) override;
  // Adds the item's own action lists (start, stop, action cue entries; not those of items inside
  // it) that it has made: an item never asked for a list has no actions there.
  virtual void AppendActionLists(std::vector<Ref<IActionList>>& oLists);
  bool IsPlayable() override { return GetCapabilities().Contains(picPlayable); }
  bool IsCueable() override { return GetCapabilities().Contains(picCueable); }
  bool IsFile() override { return AsFile() != nullptr; }
  Ref<IFilePlaylistItem> AsFile() override;
  TSetOfByte GetRegions(uint8_t) override { return {}; }
  Ref<IActionList> GetStartActions() override { return EnsureStartActions(); }
  Ref<IActionList> GetStopActions() override { return EnsureStopActions(); }
  TTimeValue GetFadeDuration() override { throw NotPlayable(); }
  void SetFadeDuration(TTimeValue) override { throw NotPlayable(); }
  float GetAmplification() override { throw NotPlayable(); }
  void SetAmplification(float) override { throw NotPlayable(); }
  TTimeValue GetPadding() override { return 0; }
  void SetPadding(TTimeValue) override { throw NotPlayable(); }
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray&) override { throw NotPlayable(); }
  TTimeValue GetCuePosition(TCuePositionType) override { throw NotCueable(); }
  void SetCuePosition(TCuePositionType, TTimeValue) override { throw NotCueable(); }
  TTimeValue GetEffectiveCuePosition(TCuePositionType) override { throw NotCueable(); }
  Ref<ICueData> GetCueData() override { throw NotCueable(); }
  float GetPitch() override { throw NotCueable(); }
  void SetPitch(float) override { throw NotCueable(); }
  float GetTempo() override { throw NotCueable(); }
  void SetTempo(float) override { throw NotCueable(); }
  void SetVolumeEnvelope(const Ref<IEnvelope>&) override { throw NotCueable(); }
  TTimeValue GetFadeEnd() override { throw NotCueable(); }
  void AutoSearchPosition(TCuePositionType) override;

  // Ors change bits into the item's flags (one notification at the end of the outermost update).
  void MarkChanged(uint32_t iBits);

protected:
  static Exception NotPlayable();
  static Exception NotCueable();

  // Problems of the item's settings, translated (called under the read lock).
  virtual void GetValidationErrors(QStringList& oErrors) {}
  // Builds a source to learn the duration; the error text, or empty.
  virtual QString DetermineDuration();
  virtual void DoTraverse(const TItemCallback& iCallback);
  // Each child element of the item's element that the item's own fields and older forms do not
  // take (a view, valid during the call; `iElement` is the item's element and makes wrappers of
  // views): kinds read their own older forms here, in the pass over the children that the item
  // makes after its fields.
  virtual void LoadOtherChildElement(const TXMLElementView& iChild, ISXMLNode& iElement) {}
  // Whether LoadOtherChildElement reads elements of this name (UTF-8) when they are also a field's
  // element: only those of the fields' elements are handed to it. Decided by the name alone.
  virtual bool ReadsFieldElementAsOther(const char* utf8Name) const { return false; }

  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SetMutex(const Ref<IMutex>& lock) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

  // The small members are declared in pairs that fill a word each: items are made by the ten
  // thousand, and their size decides how fast the C library makes and frees them.
  QString fTitle;
  QString fArtist;
  TPlaylistItemType fItemType = pitUnknown;
  TTiming fTiming = timNormal;
  double fDuration = 0;
  QString fEndType;
  QString fComment;
  QString fDatabase;
  QString fDatabaseID;
  QString fExternalID;
  QString fIconFilename;
  // Not counted while it is fOwnAttributes, a part of the item.
  Ref<IStrings> fAttributesAdapter;
  // The envelope, the action lists and the icon are made on first need (items are made by the ten
  // thousand, and most have none of them): read them through the getters, or as fields under the
  // item's lock, where empty stands for an empty envelope, list or icon.
  Ref<IEnvelope> fVolumeEnvelope;
  // The envelope's points as the item's file stored them, while the envelope is not made: an item
  // read while no one listens to it keeps them so (a playlist's items are read by the ten
  // thousand, and few of their envelopes are looked at before the item plays), and the envelope is
  // made from them on first need. Empty once it is made.
  TStoredEnvelopePoints fStoredEnvelope;
  Ref<IActionList> fStartActions;
  Ref<IActionList> fStopActions;
  TPlaylistItemOptions fOptions;
  TColor fColor = kColorNone;
  TUserDataStringList fAttributes;
  // fAttributesAdapter while the item keeps the lock it was made with (SetMutex makes an adapter
  // for another lock): items are made by the ten thousand, most with a lock of their own.
  TPlaylistItemAttributes fOwnAttributes{*this, &fAttributes, ConstructionMutex()};
  TDateTime fFixTime = 0;
  int32_t fFixTimeFrame = 0;
  bool fCustomized = false;
  Ref<TPlaylistItemIconData> fIconData;
  // The lock the item was made with, kept from the first SetMutex on: fOwnAttributes, which
  // references handed out before may still use, locks it without counting it.
  Ref<IMutex> fConstructionLock;

private:
  friend class TItemEnvelopeField;
  // What the destructor does before the members go: the item is marked as going and its parts
  // let it go.
  void BeginDestruction();
  Ref<IActionList> EnsureStartActions() { return EnsureActions(fStartActions); }
  Ref<IActionList> EnsureStopActions() { return EnsureActions(fStopActions); }
  Ref<IActionList> EnsureActions(Ref<IActionList>& list);
  Ref<IEnvelope> EnsureVolumeEnvelope();
  Ref<TPlaylistItemIconData> EnsureIconData();
  // By field index, whether the item's pass over its children after the fields reads that field's
  // element too (older forms under a field's key); made once per class.
  const std::vector<char>& FieldsReadAsOthers() const;

  // The item's queue is made on first need (items are made by the ten thousand and most never
  // receive a message); the item observes its envelope from the first change of the envelope
  // made while someone listens to the item.
  void ObserveEnvelope(TEnvelope& envelope);
  TEnvelope* fOwnEnvelope = nullptr;  // fVolumeEnvelope once made, which owns it
  std::once_flag fEnvelopeObserveOnce;
  std::atomic<bool> fEnvelopeObserved{false};
};

class TPlayablePlaylistItem : public TPlaylistItem {
public:
  [[gnu::always_inline]] explicit TPlayablePlaylistItem(Ref<IInstanceData> instance) : TPlaylistItem(std::move(instance)) {}
  [[gnu::always_inline]] ~TPlayablePlaylistItem() override {}
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistItemCapabilities GetCapabilities() override { return {picPlayable}; }
  TTimeValue GetFadeDuration() override { return GetLocked(fFadeDuration); }
  void SetFadeDuration(TTimeValue iValue) override { SetLocked(fFadeDuration, iValue, CHANGE_ITEM_FIELDS); }
  float GetAmplification() override { return GetLocked(fAmplification); }
  void SetAmplification(float iValue) override { SetLocked(fAmplification, iValue, CHANGE_ITEM_FIELDS); }
  TTimeValue GetPadding() override { return GetLocked(fPadding); }
  void SetPadding(TTimeValue iValue) override { SetLocked(fPadding, iValue, CHANGE_ITEM_CUEPOSITION); }
  TSetOfByte GetRegions(uint8_t iDefault) override;

protected:
  QString DetermineDuration() override;

  double fFadeDuration = 0;
  float fAmplification = 0;
  double fPadding = 0;
};

}  // namespace velora
