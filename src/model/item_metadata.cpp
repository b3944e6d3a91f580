#include "model/item_metadata.h"

#include "framework/exception.h"

#include <algorithm>
#include <cmath>

namespace velora {

namespace {

// Runtime values count as unchanged within a relative tolerance of 1e-12 (never below 1e-12
// absolute): for a start time in the 2020s, a date-time near 46000, that is about 4 ms, so a
// recalculation that lands on the same moment by another sum of durations stays quiet.
bool SameRuntimeValue(double a, double b) {
  const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= tolerance;
}

template <class Values>
bool SameRuntimeValues(const Values& a, const Values& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameRuntimeValue(a[i], b[i])) return false;
  return true;
}

// An index from outside (scripts, remote commands) that names no slot is refused, not used.
template <class E>
size_t CheckedIndex(E type, int count) {
  const int index = static_cast<int>(type);
  if (index < 0 || index >= count)
    throw ERangeError(QStringLiteral("%1 %2 is out of range").arg(TEnum<E>::Info().TypeName()).arg(index));
  return static_cast<size_t>(index);
}

}  // namespace

// --- stored part ---------------------------------------------------------------------------

TPersistentPlaylistItemMetadata::TPersistentPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner)
    : TSerializableListMetadata(std::move(instance), owner) {}

const TPersistentClass& TPersistentPlaylistItemMetadata::PersistentClass() {
  using T = TPersistentPlaylistItemMetadata;
  static const TPersistentClass cls = TPersistentClass::Declare<T>(
      &TSerializableListMetadata::PersistentClass(), [](TFieldTable<T>& f) {
        f.String(QStringLiteral("ID"), &T::fUniqueID)
            .AsXMLAttribute()
            .WithFilter(FILTER_ENTRY_METADATA)
            .WithChange(CHANGE_ENTRY_ID);
        // No member has the empty key: the state has no default and is always written.
        f.Enum(QStringLiteral("State"), &T::fState, QString())
            .AsXMLAttribute()
            .WithFilter(FILTER_ENTRY_METADATA)
            .WithChange(CHANGE_ENTRY_STATE);
        f.EnumSet(QStringLiteral("Flags"), &T::fFlags, QStringLiteral("Flag"))
            .WithFilter(FILTER_ENTRY_METADATA)
            .WithChange(CHANGE_ENTRY_FLAGS);
      });
  return cls;
}

QString TPersistentPlaylistItemMetadata::GetUniqueID() { return GetLocked(fUniqueID); }

void TPersistentPlaylistItemMetadata::SetUniqueID(const QString& iValue) {
  SetLocked(fUniqueID, iValue, CHANGE_ENTRY_ID);
}

TPlaylistItemState TPersistentPlaylistItemMetadata::GetState() { return GetLocked(fState); }

void TPersistentPlaylistItemMetadata::SetState(TPlaylistItemState iValue) {
  CheckedIndex(iValue, TEnum<TPlaylistItemState>::Count());
  SetLocked(fState, iValue, CHANGE_ENTRY_STATE);
}

TPlaylistItemFlags TPersistentPlaylistItemMetadata::GetFlags() { return GetLocked(fFlags); }

void TPersistentPlaylistItemMetadata::SetFlags(TPlaylistItemFlags iValue) {
  SetLocked(fFlags, iValue, CHANGE_ENTRY_FLAGS);
}

// --- full record ---------------------------------------------------------------------------

TPlaylistItemMetadata::TPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner)
    : TPersistentPlaylistItemMetadata(std::move(instance), owner) {
  fStartTimes.fill(-1);
  fCalculatedDurations.fill(0);
  fLastStartTimes = fStartTimes;
  fLastCalculatedDurations = fCalculatedDurations;
}

const TPersistentClass& TPlaylistItemMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaylistItemMetadata>(
      &TPersistentPlaylistItemMetadata::PersistentClass(), [](TFieldTable<TPlaylistItemMetadata>&) {});
  return cls;
}

TPlaylistItemStatusFlags TPlaylistItemMetadata::GetStatusFlags() { return GetLocked(fStatusFlags); }

void TPlaylistItemMetadata::SetStatusFlags(TPlaylistItemStatusFlags iValue) {
  TUpdateScope update(*this);
  fStatusFlags = iValue;
}

// One slot of the start times or durations: read under the read lock; stored under the update
// lock when it differs exactly (whether that is worth a notification is decided at the end).
template <class Values, class E>
double TPlaylistItemMetadata::ReadSlot(const Values& values, E type) {
  const size_t index = CheckedIndex(type, static_cast<int>(values.size()));
  TReadScope read(*this);
  return values[index];
}

template <class Values, class E>
void TPlaylistItemMetadata::WriteSlot(Values& values, E type, double value) {
  const size_t index = CheckedIndex(type, static_cast<int>(values.size()));
  TUpdateScope update(*this);
  if (values[index] != value) values[index] = value;
}

TDateTime TPlaylistItemMetadata::GetStartTime(TStartTimeType iType) { return ReadSlot(fStartTimes, iType); }

void TPlaylistItemMetadata::SetStartTime(TStartTimeType iType, TDateTime iValue) {
  WriteSlot(fStartTimes, iType, iValue);
}

TTimeValue TPlaylistItemMetadata::GetCalculatedDuration(TCalculatedDurationType iType) {
  return ReadSlot(fCalculatedDurations, iType);
}

void TPlaylistItemMetadata::SetCalculatedDuration(TCalculatedDurationType iType, TTimeValue iValue) {
  WriteSlot(fCalculatedDurations, iType, iValue);
}

void TPlaylistItemMetadata::FirstBeginUpdate() {
  TPersistentPlaylistItemMetadata::FirstBeginUpdate();
  fLastStatusFlags = fStatusFlags;
  fLastStartTimes = fStartTimes;
  fLastCalculatedDurations = fCalculatedDurations;
}

void TPlaylistItemMetadata::BeforeChangeNotification() {
  TPersistentPlaylistItemMetadata::BeforeChangeNotification();
  if (!(fStatusFlags == fLastStatusFlags) || !SameRuntimeValues(fStartTimes, fLastStartTimes) ||
      !SameRuntimeValues(fCalculatedDurations, fLastCalculatedDurations))
    fChanged |= CHANGE_ENTRY_RUNTIME;
}

void TPlaylistItemMetadata::DoAssign(TSerializableObject& source, bool copy) {
  TPersistentPlaylistItemMetadata::DoAssign(source, copy);
  if (auto* from = InterfaceCast<TPlaylistItemMetadata>(&source)) fStartTimes[sttStarted] = from->fStartTimes[sttStarted];
}

}  // namespace velora
