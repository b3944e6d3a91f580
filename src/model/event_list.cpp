#include "model/event_list.h"

#include "application/external_code.h"
#include "application/instance_services.h"
#include "framework/exception.h"
#include "framework/xml_document.h"
#include "model/action_list.h"

namespace velora {

namespace {

// The valid values of each range field. Weekdays are 1 (Monday) to 7 (Sunday): a larger number
// names no day, so it is not kept as a member that could never match.
const TSetOfByte& MonthMask() {
  static const TSetOfByte mask = ByteSetRange(1, 12);
  return mask;
}
const TSetOfByte& DayMask() {
  static const TSetOfByte mask = ByteSetRange(1, 31);
  return mask;
}
const TSetOfByte& WeekdayMask() {
  static const TSetOfByte mask = ByteSetRange(1, 7);
  return mask;
}
const TSetOfByte& HourMask() {
  static const TSetOfByte mask = ByteSetRange(0, 23);
  return mask;
}
const TSetOfByte& MinuteMask() {
  static const TSetOfByte mask = ByteSetRange(0, 59);
  return mask;
}

// The search for a matching date gives up this many days after the computer's own date.
constexpr int kSearchDays = 36525;
constexpr TDateTime kOneSecond = 1.0 / 86400.0;

IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

TDateTime CorrectedNow(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  return services ? services->FakeNow() : LocalNow();
}

bool DateMatches(const TEventSchedule& s, const QDate& date) {
  return s.Days.test(size_t(date.day())) && s.Months.test(size_t(date.month())) &&
         s.Weekdays.test(size_t(date.dayOfWeek())) && (s.Year <= 0 || date.year() == s.Year);
}

// The first moment at a whole second strictly after the second in which `t` lies.
TDateTime NextMatchAfter(const TEventSchedule& s, TDateTime t) {
  const TDateTimeFields f = DecodeDateTime(t);
  QDate date(f.Year, f.Month, f.Day);
  int h = f.Hour, m = f.Minute, sec = f.Second;
  const bool today = DateMatches(s, date);
  if (today && s.Hours.test(size_t(h)) && s.Minutes.test(size_t(m)) && LastInByteSet(s.Seconds) > sec) {
    sec = NextInByteSet(s.Seconds, sec + 1);
  } else if (today && s.Hours.test(size_t(h)) && LastInByteSet(s.Minutes) > m) {
    sec = FirstInByteSet(s.Seconds);
    m = NextInByteSet(s.Minutes, m + 1);
  } else if (today && LastInByteSet(s.Hours) > h) {
    sec = FirstInByteSet(s.Seconds);
    m = FirstInByteSet(s.Minutes);
    h = NextInByteSet(s.Hours, h + 1);
  } else {
    // The limit is taken from the computer's own clock, so a large correction cannot move it.
    const QDate limit = DateTimeToDate(LocalNow()).addDays(kSearchDays);
    do {
      date = date.addDays(1);
      // A fixed year that has passed cannot come again.
      if (date > limit || (s.Year > 0 && date.year() > s.Year)) return -1;
    } while (!DateMatches(s, date));
    sec = FirstInByteSet(s.Seconds);
    m = FirstInByteSet(s.Minutes);
    h = FirstInByteSet(s.Hours);
  }
  TDateTime result = -1;
  if (!TryEncodeDateTime(date.year(), date.month(), date.day(), h, m, sec, 0, result)) return -1;
  return result;
}

}  // namespace

TDateTime NextEventExecution(const TEventSchedule& iSchedule, TDateTime iNow, bool iSkipRepeatedHour) {
  const TEventSchedule& s = iSchedule;
  if (s.Months.none() || s.Days.none() || s.Weekdays.none() || s.Hours.none() || s.Minutes.none() ||
      s.Seconds.none())
    return -1;
  TDateTime t = iNow;
  for (;;) {
    const TDateTime next = NextMatchAfter(s, t);
    if (next < 0) return -1;
    const TLocalTimeKind kind = ClassifyLocalDateTime(next);
    if (kind == TLocalTimeKind::Invalid || (iSkipRepeatedHour && kind == TLocalTimeKind::Ambiguous)) {
      t = next + kOneSecond;
      continue;
    }
    return next;
  }
}

// --- events ------------------------------------------------------------------------------------

TEventListItem::TEventListItem(Ref<IInstanceData> instance) : TSerializableObject(std::move(instance)) {}

const TClassInfo& TEventListItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEventListItem>({ClassIDAttribute(QStringLiteral("Event"))});
  return info;
}

const TPersistentClass& TEventListItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEventListItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TEventListItem>& f) {
        f.XMLNodeName(QStringLiteral("Event"));
        f.Integer(QStringLiteral("Year"), &TEventListItem::fYear, 0);
        f.String(QStringLiteral("Month"), &TEventListItem::fMonth, QStringLiteral("1-12"));
        f.String(QStringLiteral("Day"), &TEventListItem::fDay, QStringLiteral("1-31"));
        f.String(QStringLiteral("Weekday"), &TEventListItem::fWeekDay, QStringLiteral("1-7"));
        f.String(QStringLiteral("Hour"), &TEventListItem::fHour, QStringLiteral("0"));
        f.String(QStringLiteral("Minute"), &TEventListItem::fMinute, QStringLiteral("0"));
        f.String(QStringLiteral("Second"), &TEventListItem::fSecond, QStringLiteral("0"));
        f.String(QStringLiteral("Description"), &TEventListItem::fDescription);
        f.DateTime(QStringLiteral("LastExecution"), &TEventListItem::fLastExecution, 0);
        f.DateTime(QStringLiteral("Expiration"), &TEventListItem::fExpiration, 0);
        f.Boolean(QStringLiteral("RunInAutomation"), &TEventListItem::fRunInAutomation, false);
        f.Boolean(QStringLiteral("RunInAssist"), &TEventListItem::fRunInAssist, false);
        f.Integer(QStringLiteral("Playlist"), &TEventListItem::fPlaylist, 0);
        f.Object(QStringLiteral("ActionList"), &TEventListItem::fActions);
        f.OnOff(QStringLiteral("Enabled"), &TEventListItem::fEnabled, true).AsXMLAttribute();
        f.OnOff(QStringLiteral("NoLogging"), &TEventListItem::fNoLogging, false);
      });
  return cls;
}

void TEventListItem::AfterConstruction() {
  fActions = NewActionList(GetInstance());
  TSerializableObject::AfterConstruction();
  fRunInAutomation = true;
}

void TEventListItem::SetLastExecution(TDateTime iValue) {
  // Stamped on every firing, also with an unchanged value (a firing within the same
  // millisecond), so that the next execution always moves on.
  TUpdateScope update(*this);
  fLastExecution = iValue;
  fChanged |= fDefaultChangedDetails;
}

void TEventListItem::DoUpdate() {
  TSerializableObject::DoUpdate();
  CalculateNextExecution();
}

void TEventListItem::CalculateNextExecution() {
  fNextExecution = -1;
  IInstanceServices* services = ServicesOf(GetInstance());
  const bool skipRepeatedHour = services && services->GetOptions().Contains(goNoEventsDuringTimeSwitch);
  // Parsed first, so that a number above 255 fails the change whether or not the event is on.
  TEventSchedule schedule;
  schedule.Year = fYear;
  schedule.Months = TextToByteSet(fMonth, MonthMask());
  schedule.Days = TextToByteSet(fDay, DayMask());
  schedule.Weekdays = TextToByteSet(fWeekDay, WeekdayMask());
  schedule.Hours = TextToByteSet(fHour, HourMask());
  schedule.Minutes = TextToByteSet(fMinute, MinuteMask());
  schedule.Seconds = TextToByteSet(fSecond, MinuteMask());
  const TDateTime now = CorrectedNow(GetInstance());
  if (!fEnabled || (fExpiration > 0 && now >= fExpiration)) return;
  const TDateTime next = NextEventExecution(schedule, now, skipRepeatedHour);
  // From the expiration on the event no longer fires, also not an occurrence computed before it.
  if (fExpiration > 0 && next >= fExpiration) return;
  fNextExecution = next;
}

// --- the list ----------------------------------------------------------------------------------

TEventList::TEventList(Ref<IInstanceData> instance, bool iSchedules)
    : TSerializableList(std::move(instance), true), fSchedules(iSchedules) {}

TEventList::~TEventList() {
  if (fExecuteThread) fExecuteThread->Join();
  fExecuteThread.reset();
}

const TClassInfo& TEventList::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEventList>({ClassIDAttribute(QStringLiteral("EventList"))});
  return info;
}

const TPersistentClass& TEventList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEventList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TEventList>& f) { f.XMLNodeName(QStringLiteral("EventList")); });
  return cls;
}

void TEventList::AfterConstruction() {
  TSerializableList::AfterConstruction();
  if (!fSchedules) return;
  // The worker holds the list only for a pass; a list released meanwhile ends it.
  std::weak_ptr<TEventList> weak = std::static_pointer_cast<TEventList>(shared_from_this());
  fExecuteThread = std::make_unique<TSimpleThread>(
      true,
      [weak](TThreadControl& thread) {
        while (!thread.Terminated()) {
          if (auto list = weak.lock()) list->ExecuteDue();
          else return;
          thread.WaitForEvent(100);
        }
      },
      QStringLiteral("EventList ExecuteThread"));
  fExecuteThread->Start();
}

Ref<IBaseList> TEventList::CreateEmpty() { return CreateObject<TEventList>(GetInstance(), false); }

Ref<IEventListItem> TEventList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IEventListItem>(GetListItem(iIndex));
}

void TEventList::ChooseNext(TDateTime& oTime, Ref<IEventListItem>& oItem) const {
  oTime = -1;
  oItem = nullptr;
  for (const Ref<IInterface>& entry : fItems) {
    auto item = std::dynamic_pointer_cast<IEventListItem>(entry);
    if (!item) continue;
    const TDateTime next = item->GetNextExecution();
    if (next <= -1) continue;
    if (oTime <= -1 || next < oTime) {  // ties stay with the event earlier in the list
      oTime = next;
      oItem = item;
    }
  }
}

TDateTime TEventList::GetNextExecution() {
  TReadScope read(*this);
  TDateTime time;
  Ref<IEventListItem> item;
  ChooseNext(time, item);
  return time;
}

Ref<IEventListItem> TEventList::GetNextItem() {
  TReadScope read(*this);
  TDateTime time;
  Ref<IEventListItem> item;
  ChooseNext(time, item);
  return item;
}

void TEventList::DoUpdate() {
  TSerializableList::DoUpdate();
  ChooseNext(fNextExecution, fNextItem);
}

bool TEventList::ExecuteDue() {
  if (!fSchedules) return false;
  TUpdateScope update(*this);
  if (!fEnabled) return false;
  ChooseNext(fNextExecution, fNextItem);
  if (!fNextItem) return false;
  const TDateTime now = CorrectedNow(GetInstance());
  if (now < fNextExecution) return false;
  const TObjectID id = fNextItem->GetObjectID();
  PostChangeMessage(QStringLiteral("EVENTLIST_EVENT"), {QVariant::fromValue<qint64>(id), false});
  // Recomputes the event's next execution, strictly after the current second.
  fNextItem->SetLastExecution(now);
  fChanged |= CHANGE_LIST_CONTENT;
  return true;
}

Ref<ISerializable> TEventList::CreateItem(const TSerializableItemClasses&, const QString&) {
  return CreateObject<TEventListItem>(GetInstance());
}

QString TEventList::GetClassNameFromXML(const Ref<ISXMLNode>&) { return QStringLiteral("Event"); }

std::vector<Ref<IActionList>> TEventList::ActionLists() {
  std::vector<Ref<IActionList>> lists;
  TReadScope read(*this);
  for (const Ref<IInterface>& entry : fItems)
    if (auto event = std::dynamic_pointer_cast<IEventListItem>(entry))
      if (Ref<IActionList> actions = event->GetActions()) lists.push_back(actions);
  return lists;
}

void TEventList::LoadFromFile(const QString& iFilename) { Load(iFilename, false); }

void TEventList::LoadStationFile(const QString& iFilename) { Load(iFilename, true); }

void TEventList::Load(const QString& iFilename, bool iStationsOwn) {
  auto doc = CreateXMLDocFromFile(iFilename);
  auto root = doc->GetDocumentElement();
  if (!root) throw EXMLError(QStringLiteral("\"%1\" holds no document element").arg(iFilename));
  std::vector<Ref<ISXMLNode>> lists;
  if (root->GetNodeName() == QLatin1String("EventList")) {
    lists.push_back(root);
  } else {
    auto children = root->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i) {
      auto child = children->GetItem(i);
      if (child->IsElement() && child->GetNodeName() == QLatin1String("EventList")) lists.push_back(child);
    }
  }
  if (lists.empty()) return;
  TForeignActionLists held;
  {
    // The worker waits for the list's lock: no event of the file falls due before its foreign
    // actions are held back.
    TUpdateScope update(*this);
    for (const Ref<ISXMLNode>& list : lists) LoadFromXML(list);
    // The station's own list is its configuration, as its action list files are: whoever can
    // write it there can write those too. Its actions run (a list from an earlier version, which
    // recorded nothing, keeps running unattended), and are recorded as this machine's.
    if (!iStationsOwn) held = HoldForeignActions(GetInstance(), ActionLists());
  }
  if (iStationsOwn) RecordSavedActions(GetInstance(), ActionLists());
  else ApproveHeldActions(GetInstance(), iFilename, held);
}

void TEventList::SaveToFile(const QString& iFilename) {
  TSerializableList::SaveToFile(iFilename);
  RecordSavedActions(GetInstance(), ActionLists());
}

}  // namespace velora
