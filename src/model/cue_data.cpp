/*
 * Holds entries that sit at a position in time, either track markers with their texts or lists of
 * actions, and the list that collects them. Each entry class chains its stored fields to those of
 * its base, so the position is saved along with a derived entry's own data. Entries come from
 * stored data, where CreateItem picks the class by ID, or from a cue sheet, where LoadFromCueSheet
 * makes track markers itself. The embedded form of the list also passes its changes on to the
 * playlist item that owns it.
 */
#include "model/cue_data.h"

#include <cmath>

#include <QRegularExpression>

#include "application/factory.h"
#include "framework/conversions.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "model/action_list.h"
#include "model/playlist_item.h"

namespace velora {

// --- entries -----------------------------------------------------------------------------------

TBaseCueDataItem::TBaseCueDataItem(Ref<IInstanceData> instance, TTimeValue iPosition)
    : TSerializableObject(std::move(instance)), fInitialPosition(iPosition) {}

// The constructor only parks its position in fInitialPosition. It is copied after the base step,
// so the requested position is the one that stands once construction is complete.
void TBaseCueDataItem::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  fPosition = fInitialPosition;
}

const TClassInfo& TBaseCueDataItem::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseCueDataItem>({ClassTypeDescriptionAttribute(QStringLiteral("Cue data item"))});
  return info;
}

const TPersistentClass& TBaseCueDataItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseCueDataItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TBaseCueDataItem>& f) {
        f.XMLNodeName(QStringLiteral("CueDataItem"));
        f.TimeValue(QStringLiteral("Position"), &TBaseCueDataItem::fPosition).AsXMLAttribute();
      });
  return cls;
}

// Takes the read lock around the virtual GetCaption, because the captions of the two entry classes
// here read their fields without locking.
QString TBaseCueDataItem::GetParameters() {
  TReadScope read(*this);
  return GetCaption();
}

const TClassInfo& TTrackCueDataItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TTrackCueDataItem, TBaseCueDataItem>(
      {ClassIDAttribute(QStringLiteral("Track")), ClassDescriptionAttribute(QStringLiteral("Track Marker"))});
  return info;
}

const TPersistentClass& TTrackCueDataItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TTrackCueDataItem>(
      &TBaseCueDataItem::PersistentClass(), [](TFieldTable<TTrackCueDataItem>& f) {
        f.String(QStringLiteral("Title"), &TTrackCueDataItem::fTitle);
        f.String(QStringLiteral("Artist"), &TTrackCueDataItem::fArtist);
        f.String(QStringLiteral("Filename"), &TTrackCueDataItem::fFilename);
        f.String(QStringLiteral("DatabaseID"), &TTrackCueDataItem::fDatabaseID);
      });
  return cls;
}

// Artist "A" and title "B" give "A - B". With one of them empty the other stands alone without the
// dash, and with both empty the caption is empty.
QString TTrackCueDataItem::GetCaption() {
  if (!fArtist.isEmpty() && !fTitle.isEmpty()) return fArtist + QStringLiteral(" - ") + fTitle;
  return fArtist.isEmpty() ? fTitle : fArtist;
}

// The action list is made here so that fActions is set before GetCaption uses it unchecked. It
// takes GetInstance(), as the instance parameter has already been moved into the base.
TActionsCueDataItem::TActionsCueDataItem(Ref<IInstanceData> instance, TTimeValue iPosition)
    : TBaseCueDataItem(std::move(instance), iPosition), fActions(NewActionList(GetInstance())) {}

const TClassInfo& TActionsCueDataItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TActionsCueDataItem, TBaseCueDataItem>(
      {ClassIDAttribute(QStringLiteral("Actions")), ClassDescriptionAttribute(QStringLiteral("Action List"))});
  return info;
}

const TPersistentClass& TActionsCueDataItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TActionsCueDataItem>(
      &TBaseCueDataItem::PersistentClass(), [](TFieldTable<TActionsCueDataItem>& f) {
        f.Object(QStringLiteral("Actions"), &TActionsCueDataItem::fActions, true);
      });
  return cls;
}

QString TActionsCueDataItem::GetCaption() { return fActions->GetCaptions(); }

// --- the list ----------------------------------------------------------------------------------

TCueData::TCueData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableList(std::move(instance), true, std::move(sharedLock)) {}

const TClassInfo& TCueData::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCueData>();
  return info;
}

const TPersistentClass& TCueData::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCueData>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TCueData>& f) { f.XMLNodeName(QStringLiteral("CueData")); });
  return cls;
}

// The new list gets the same instance, but no shared lock or owner is passed to it.
Ref<IBaseList> TCueData::CreateEmpty() { return CreateObject<TCueData>(GetInstance()); }

// Gives null if the entry at this index is not a cue data item.
Ref<ICueDataItem> TCueData::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<ICueDataItem>(GetListItem(iIndex));
}

// Finds the class for a stored entry in a fixed order: the registered classes, then the two known
// here, then the base list.
Ref<ISerializable> TCueData::CreateItem(const TSerializableItemClasses& classes, const QString& classID) {
  // Tested first, so "Marker" yields no object even if a registered class would accept that ID.
  if (classID == QLatin1String("Marker")) return nullptr;
  // The first match wins, so a registered class takes precedence over the built-in one with the
  // same ID.
  for (const auto& c : classes)
    if (c.info && c.create && c.info->SupportsClassID(classID)) return c.create(GetInstance());
  // The model's own entries are known without a factory too.
  if (TTrackCueDataItem::ClassInfo().SupportsClassID(classID)) return CreateObject<TTrackCueDataItem>(GetInstance());
  if (TActionsCueDataItem::ClassInfo().SupportsClassID(classID))
    return CreateObject<TActionsCueDataItem>(GetInstance());
  return TSerializableList::CreateItem(classes, classID);
}

void TCueData::LoadFromCueSheet(const QString& iFilename) {
  auto lines = TStringsAdapter::Create();
  // Reading comes before Clear, so if the file can't be loaded and this throws, the present
  // entries are kept.
  lines->LoadFromFile(iFilename);
  // Sheets are read with or without the blanks their lines are usually indented with.
  static const QRegularExpression track(QStringLiteral("^\\s*TRACK\\s+\\d+\\s+AUDIO"));
  // Only INDEX 01, the start of the track proper, sets the position. An INDEX 00 line, which marks
  // the pregap, matches nothing.
  static const QRegularExpression index(QStringLiteral("^\\s*INDEX\\s+01\\s+(\\d+):(\\d\\d):(\\d\\d)"));
  // The match runs to the last quote on the line, so TITLE "Say "Yes"" gives Say "Yes" with the
  // inner quotes kept.
  static const QRegularExpression title(QStringLiteral("^\\s*TITLE\\s+\"(.*)\""));
  static const QRegularExpression performer(QStringLiteral("^\\s*PERFORMER\\s+\"(.*)\""));
  static const QRegularExpression filename(QStringLiteral("^\\s*REM\\s+FILENAME\\s+\"(.*)\""));
  static const QRegularExpression databaseID(QStringLiteral("^\\s*REM\\s+ID\\s+\"(.*)\""));

  // Keeps the Clear and all the Adds inside one update of the list.
  TUpdateScope update(*this);
  Clear();
  Ref<TTrackCueDataItem> current;
  for (int i = 0; i < lines->GetCount(); ++i) {
    const QString line = lines->GetItem(i);
    if (track.match(line).hasMatch()) {
      // A new TRACK line closes the entry before it. Adding it only now means its position and
      // texts are already set when it enters the list.
      if (current) Add(current);
      current = CreateObject<TTrackCueDataItem>(GetInstance());
      continue;
    }
    if (!current) continue;  // the sheet's own title and performer
    if (auto m = index.match(line); m.hasMatch()) {
      // Minutes of any length: a position no stored form can hold does not parse, and loads as 0.
      int64_t minutes = 0;
      // The last field counts frames, 75 to the second: 03:25:30 gives 3 * 60 + 25 + 30 / 75.0 =
      // 205.4 seconds. Dividing by the integer 75 would lose the fraction.
      const double position = TryStrToInt64(m.captured(1), minutes)
                                  ? double(minutes) * 60 + m.captured(2).toInt() + m.captured(3).toInt() / 75.0
                                  : 0;
      current->SetPosition(std::fabs(position) <= kMaxStorableTimeValue ? position : 0);
    } else if (auto m = title.match(line); m.hasMatch()) {
      current->SetTitle(m.captured(1));
    } else if (auto m = performer.match(line); m.hasMatch()) {
      current->SetArtist(m.captured(1));
    } else if (auto m = filename.match(line); m.hasMatch()) {
      current->SetFilename(m.captured(1));
    } else if (auto m = databaseID.match(line); m.hasMatch()) {
      current->SetDatabaseID(m.captured(1));
    }
  }
  // No TRACK line follows the last entry, so it is added here. A sheet without any track leaves
  // the list empty.
  if (current) Add(current);
}

TEmbeddedCueData::TEmbeddedCueData(Ref<IInstanceData> instance, TPlaylistItem* owner, Ref<IMutex> lock)
    : TCueData(std::move(instance), std::move(lock)), fOwner(owner) {}

const TClassInfo& TEmbeddedCueData::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEmbeddedCueData, TCueData>();
  return info;
}

const TPersistentClass& TEmbeddedCueData::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEmbeddedCueData>(
      &TCueData::PersistentClass(), [](TFieldTable<TEmbeddedCueData>&) {});
  return cls;
}

// Sets every bit whatever the details say, so any change to an entry counts as a change of the
// list when SendChangeNotification tests fChanged.
void TEmbeddedCueData::AddPendingItemChange(uint32_t details, TObjectID id) {
  TCueData::AddPendingItemChange(details, id);
  fChanged = 0xFFFFFFFFu;
}

// fChanged is read before the base call, so the outcome doesn't depend on what that call leaves in
// it. The owner is marked after the list's own notification, and not at all if nothing changed.
void TEmbeddedCueData::SendChangeNotification() {
  const bool changed = fChanged != 0;
  TCueData::SendChangeNotification();
  if (changed) fOwner.MarkChanged(CHANGE_ITEM_CUEDATA);
}

}  // namespace velora
