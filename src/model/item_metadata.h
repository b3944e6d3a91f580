// The record a playlist keeps beside each of its entries. It belongs to the entry, not to the item:
// the same item can stand in two playlists with different states and times. The persisted part
// (the entry's unique ID, its play state and its flags) is written into the entry's element of the
// playlist file; the runtime part (status flags, start times, calculated durations) is filled by
// the time calculation, the error check and the playback control and is never written anywhere.
//
// A record shares the lock of the list that owns it. Runtime setters set no change bit of their
// own: the record compares its runtime values with the copy taken when its outermost update began
// and reports CHANGE_ENTRY_RUNTIME once, at the end of that update, when any of them moved. So a
// recalculation that brackets every record in one update gives one notification per changed
// record and none for unchanged ones.
#pragma once

#include "framework/enum_helpers.h"
#include "framework/serializable_list.h"
#include "framework/time_values.h"

#include <array>

namespace velora {

// Play state of an entry; played and skipped entries form the history.
VELORA_ENUM(TPlaylistItemState, "pis", (pisNormal, pisPlayed, pisSkipped, pisPlaying), ())

// Flags stored with an entry. The set is carried and stored; no behaviour is attached to it.
VELORA_ENUM(TPlaylistItemFlag, "pif", (pifDummy), ())
using TPlaylistItemFlags = TSet<TPlaylistItemFlag>;

// Runtime status of an entry (bit n = member n). Links, prebuffering and start marks come from the
// playback control, pisfError from the error check, the fixed-time marks from the time calculation.
VELORA_ENUM(TPlaylistItemStatusFlag, "pisf",
            (pisfInLinkChain, pisfLinkSlave, pisfLinkSlavePadded, pisfError, pisfPrebufferError, pisfFixedStart,
             pisfFixedStartWait, pisfOverflow, pisfWasStarted, pisfPrebuffering, pisfRealtime),
            ())
using TPlaylistItemStatusFlags = TSet<TPlaylistItemStatusFlag>;

// The start times of an entry (date-times, -1 while unknown). sttStarted is when the entry really
// started; sttCalculated the time calculation's expectation; sttSinceLastBreak the difference to
// the last break above; sttReal and sttExpected are written by other parts.
VELORA_ENUM(TStartTimeType, "stt", (sttStarted, sttCalculated, sttReal, sttSinceLastBreak, sttExpected), ())

// The durations the time calculation gives an entry (seconds).
VELORA_ENUM(TCalculatedDurationType, "cdt", (cdtTotal, cdtRemaining, cdtUnderrun, cdtOffset), ())

inline constexpr int kStartTimeTypeCount = sttExpected + 1;
inline constexpr int kCalculatedDurationTypeCount = cdtOffset + 1;

// Change bits of an entry's record. A playlist recalculates its times for the state and the flags;
// a runtime change alone only tells the playlist's observers.
inline constexpr uint32_t CHANGE_ENTRY_ID = 0x1;
inline constexpr uint32_t CHANGE_ENTRY_STATE = 0x4;
inline constexpr uint32_t CHANGE_ENTRY_FLAGS = 0x10;
inline constexpr uint32_t CHANGE_ENTRY_RUNTIME = 0x40;
// The filter group of the stored entry fields: a save whose filter holds it leaves them out.
inline constexpr uint32_t FILTER_ENTRY_METADATA = 0x400000;

class IPersistentPlaylistItemMetadata : public virtual ISerializableListMetadata {
public:
  static constexpr const char* IID = "{FC5BB21C-94CC-4271-A50A-C5549C2111F6}";

  virtual QString GetUniqueID() = 0;
  virtual void SetUniqueID(const QString& iValue) = 0;
  virtual TPlaylistItemState GetState() = 0;
  virtual void SetState(TPlaylistItemState iValue) = 0;
  virtual TPlaylistItemFlags GetFlags() = 0;
  virtual void SetFlags(TPlaylistItemFlags iValue) = 0;
};

class IPlaylistItemMetadata : public virtual IPersistentPlaylistItemMetadata {
public:
  static constexpr const char* IID = "{F684D9A3-3008-4A19-9134-8F7CE51B3E89}";

  virtual TPlaylistItemStatusFlags GetStatusFlags() = 0;
  virtual void SetStatusFlags(TPlaylistItemStatusFlags iValue) = 0;
  // ERangeError for a type outside the enumeration.
  virtual TDateTime GetStartTime(TStartTimeType iType) = 0;
  virtual void SetStartTime(TStartTimeType iType, TDateTime iValue) = 0;
  virtual TTimeValue GetCalculatedDuration(TCalculatedDurationType iType) = 0;
  virtual void SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) = 0;
};

// The stored part of an entry's record: "ID" and "State" as attributes of the entry's element,
// the flags as a child element "Flags" with one "Flag" per member.
class TPersistentPlaylistItemMetadata : public TSerializableListMetadata,
                                        public virtual IPersistentPlaylistItemMetadata {
public:
  explicit TPersistentPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner = nullptr);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetUniqueID() override;
  void SetUniqueID(const QString& iValue) override;
  TPlaylistItemState GetState() override;
  void SetState(TPlaylistItemState iValue) override;
  TPlaylistItemFlags GetFlags() override;
  void SetFlags(TPlaylistItemFlags iValue) override;

private:
  QString fUniqueID;
  TPlaylistItemState fState = pisNormal;
  TPlaylistItemFlags fFlags;
};

// The full record of a playlist entry: the stored part and the runtime values.
class TPlaylistItemMetadata : public TPersistentPlaylistItemMetadata, public virtual IPlaylistItemMetadata {
public:
  explicit TPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner = nullptr);

  // No stored fields of its own; declared so that clones keep this class.
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistItemStatusFlags GetStatusFlags() override;
  void SetStatusFlags(TPlaylistItemStatusFlags iValue) override;
  TDateTime GetStartTime(TStartTimeType iType) override;
  void SetStartTime(TStartTimeType iType, TDateTime iValue) override;
  TTimeValue GetCalculatedDuration(TCalculatedDurationType iType) override;
  void SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) override;

protected:
  // Keeps the runtime values as they were when the outermost update began.
  void FirstBeginUpdate() override;
  // Sets CHANGE_ENTRY_RUNTIME when a runtime value moved during the update.
  void BeforeChangeNotification() override;
  // The stored fields, then the source's sttStarted; the owning playlist recalculates the rest.
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  using TStartTimes = std::array<TDateTime, kStartTimeTypeCount>;
  using TDurations = std::array<TTimeValue, kCalculatedDurationTypeCount>;

  template <class Values, class E>
  double ReadSlot(const Values& values, E type);
  template <class Values, class E>
  void WriteSlot(Values& values, E type, double value);

  TPlaylistItemStatusFlags fStatusFlags;
  TStartTimes fStartTimes;
  TDurations fCalculatedDurations;
  TPlaylistItemStatusFlags fLastStatusFlags;
  TStartTimes fLastStartTimes;
  TDurations fLastCalculatedDurations;
};

}  // namespace velora
