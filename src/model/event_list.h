// The event list: the studio's time scheduler. Each event matches a set of calendar and clock
// values (years, months, days, weekdays, hours, minutes, seconds as range texts such as "1-5,7")
// and holds an action list to run at every matching second. Every change of an event computes the
// next moment it matches on the instance's corrected clock; the list's worker thread ("EventList
// ExecuteThread") watches the earliest of these moments and, once the corrected clock reaches it,
// announces that event with "EVENTLIST_EVENT" [event object ID, false]. What the announcement
// does (run the actions on the event's playlist) is the playout instance's business.
//
// Stored form (".vre"): an "EventList" element with one "Event" element per event (no "Class"
// attribute), its "Enabled" attribute and the fields as child elements, the actions in a nested
// "ActionList".
#pragma once

#include "application/actions.h"
#include "framework/byte_set.h"
#include "framework/serializable_list.h"
#include "framework/threads.h"
#include "framework/time_values.h"

#include <memory>
#include <vector>

namespace velora {

class IEventListItem : public virtual ISerializable {
public:
  static constexpr const char* IID = "{5402B57F-BB8C-403E-8B7D-454C854A0E88}";

  // 0 or less: every year.
  virtual int GetYear() = 0;
  virtual void SetYear(int iValue) = 0;
  // Range texts: months 1-12, days 1-31, weekdays 1 (Monday) to 7 (Sunday), hours 0-23,
  // minutes and seconds 0-59. A number above 255 makes the setter fail with ERangeError.
  virtual QString GetMonth() = 0;
  virtual void SetMonth(const QString& iValue) = 0;
  virtual QString GetDay() = 0;
  virtual void SetDay(const QString& iValue) = 0;
  virtual QString GetWeekday() = 0;
  virtual void SetWeekday(const QString& iValue) = 0;
  virtual QString GetHour() = 0;
  virtual void SetHour(const QString& iValue) = 0;
  virtual QString GetMinute() = 0;
  virtual void SetMinute(const QString& iValue) = 0;
  virtual QString GetSecond() = 0;
  virtual void SetSecond(const QString& iValue) = 0;
  // From this moment on the event no longer fires; 0: never expires.
  virtual TDateTime GetExpiration() = 0;
  virtual void SetExpiration(TDateTime iValue) = 0;
  virtual TDateTime GetLastExecution() = 0;
  virtual void SetLastExecution(TDateTime iValue) = 0;
  virtual Ref<IActionList> GetActions() = 0;
  virtual QString GetDescription() = 0;
  virtual void SetDescription(const QString& iValue) = 0;
  // The next moment the event fires; -1 when it never fires again.
  virtual TDateTime GetNextExecution() = 0;
  virtual bool GetRunInAutomation() = 0;
  virtual void SetRunInAutomation(bool iValue) = 0;
  virtual bool GetRunInAssist() = 0;
  virtual void SetRunInAssist(bool iValue) = 0;
  virtual int GetPlaylist() = 0;
  virtual void SetPlaylist(int iValue) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual bool GetNoLogging() = 0;
  virtual void SetNoLogging(bool iValue) = 0;
};

class IEventList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{B34BB4C4-FDEB-4EEA-9AFD-ABEE4CEA6FE0}";

  virtual Ref<IEventListItem> GetItem(int iIndex) = 0;
  // The earliest next execution of the events (-1: none) and the event it belongs to; of events
  // due at the same moment the first in the list.
  virtual TDateTime GetNextExecution() = 0;
  virtual Ref<IEventListItem> GetNextItem() = 0;
  // A disabled list announces nothing; its events keep computing their times.
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  // Reads the station's own list from its configuration at start (LoadFromFile's forms): its
  // actions are this machine's and run, as the station's action list files do.
  virtual void LoadStationFile(const QString& iFilename) = 0;
};

// The moment after `now` at which the ranges next match, or -1 when they never do (within 100
// years of the computer's own date). With `skipRepeatedHour`, local times that occur twice (the
// hour repeated when the clocks go back) are passed over; times the clocks skip always are.
struct TEventSchedule {
  int Year = 0;
  TSetOfByte Months, Days, Weekdays, Hours, Minutes, Seconds;
};
TDateTime NextEventExecution(const TEventSchedule& iSchedule, TDateTime iNow, bool iSkipRepeatedHour);

class TEventListItem : public TSerializableObject, public virtual IEventListItem {
public:
  explicit TEventListItem(Ref<IInstanceData> instance);

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }
  // The defaults, then what a new event starts with besides: run in automation.
  void AfterConstruction() override;

  int GetYear() override { return GetLocked(fYear); }
  void SetYear(int iValue) override { SetLocked(fYear, iValue); }
  QString GetMonth() override { return GetLocked(fMonth); }
  void SetMonth(const QString& iValue) override { SetLocked(fMonth, iValue); }
  QString GetDay() override { return GetLocked(fDay); }
  void SetDay(const QString& iValue) override { SetLocked(fDay, iValue); }
  QString GetWeekday() override { return GetLocked(fWeekDay); }
  void SetWeekday(const QString& iValue) override { SetLocked(fWeekDay, iValue); }
  QString GetHour() override { return GetLocked(fHour); }
  void SetHour(const QString& iValue) override { SetLocked(fHour, iValue); }
  QString GetMinute() override { return GetLocked(fMinute); }
  void SetMinute(const QString& iValue) override { SetLocked(fMinute, iValue); }
  QString GetSecond() override { return GetLocked(fSecond); }
  void SetSecond(const QString& iValue) override { SetLocked(fSecond, iValue); }
  TDateTime GetExpiration() override { return GetLocked(fExpiration); }
  void SetExpiration(TDateTime iValue) override { SetLocked(fExpiration, iValue); }
  TDateTime GetLastExecution() override { return GetLocked(fLastExecution); }
  void SetLastExecution(TDateTime iValue) override;
  Ref<IActionList> GetActions() override { return GetLocked(fActions); }
  QString GetDescription() override { return GetLocked(fDescription); }
  void SetDescription(const QString& iValue) override { SetLocked(fDescription, iValue); }
  TDateTime GetNextExecution() override { return GetLocked(fNextExecution); }
  bool GetRunInAutomation() override { return GetLocked(fRunInAutomation); }
  void SetRunInAutomation(bool iValue) override { SetLocked(fRunInAutomation, iValue); }
  bool GetRunInAssist() override { return GetLocked(fRunInAssist); }
  void SetRunInAssist(bool iValue) override { SetLocked(fRunInAssist, iValue); }
  int GetPlaylist() override { return GetLocked(fPlaylist); }
  void SetPlaylist(int iValue) override { SetLocked(fPlaylist, iValue); }
  bool GetEnabled() override { return GetLocked(fEnabled); }
  void SetEnabled(bool iValue) override { SetLocked(fEnabled, iValue); }
  bool GetNoLogging() override { return GetLocked(fNoLogging); }
  void SetNoLogging(bool iValue) override { SetLocked(fNoLogging, iValue); }

protected:
  // Computes the next execution after every change.
  void DoUpdate() override;

private:
  void CalculateNextExecution();

  int32_t fYear = 0;
  QString fMonth, fDay, fWeekDay, fHour, fMinute, fSecond;
  QString fDescription;
  TDateTime fLastExecution = 0;
  TDateTime fExpiration = 0;
  bool fRunInAutomation = false;
  bool fRunInAssist = false;
  int32_t fPlaylist = 0;
  Ref<IActionList> fActions;
  bool fEnabled = true;
  bool fNoLogging = false;
  TDateTime fNextExecution = -1;
};

class TEventList : public TSerializableList, public virtual IEventList {
public:
  // iSchedules off makes an inert list: no worker thread, nothing ever announced.
  explicit TEventList(Ref<IInstanceData> instance, bool iSchedules = true);
  // Stops the worker thread before the list goes.
  ~TEventList() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Starts the worker thread (a scheduling list only).
  void AfterConstruction() override;
  // A working copy (clipboard, drag data, clone) is inert: events pasted or dropped through it
  // must not run, nor have their last execution stamped, before they reach their list.
  Ref<IBaseList> CreateEmpty() override;
  bool Schedules() const { return fSchedules; }

  QString GetGUID() override { return QString::fromLatin1(IEventList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IEventListItem::IID); }

  Ref<IEventListItem> GetItem(int iIndex) override;
  TDateTime GetNextExecution() override;
  Ref<IEventListItem> GetNextItem() override;
  bool GetEnabled() override { return GetLocked(fEnabled); }
  void SetEnabled(bool iValue) override { SetLocked(fEnabled, iValue, 0); }
  // A file whose root is "EventList", or any root holding "EventList" elements (the last counts);
  // without one the list keeps its content. Events run their actions at their times, unattended:
  // actions of a file this machine did not save (one copied from elsewhere) stay disabled unless
  // the user allows them, so no lock may be held (the user may be asked).
  void LoadFromFile(const QString& iFilename) override;
  void LoadStationFile(const QString& iFilename) override;
  // The actions saved are this machine's: read back from the file, they run.
  void SaveToFile(const QString& iFilename) override;

  // One pass of the worker: when the list is enabled and its next event is due on the corrected
  // clock, announces that event, stamps its last execution and returns true. At most one event
  // per pass, so events due together go out in list order on consecutive passes. An inert list
  // announces nothing.
  bool ExecuteDue();

protected:
  void DoUpdate() override;
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
  QString GetClassNameFromXML(const Ref<ISXMLNode>& node) override;

private:
  void Load(const QString& iFilename, bool iStationsOwn);
  // The earliest next execution and its event, read from the events as they are now (an edit
  // counts at once, before its change message reaches the list).
  void ChooseNext(TDateTime& oTime, Ref<IEventListItem>& oItem) const;
  // Every event's action list.
  std::vector<Ref<IActionList>> ActionLists();

  const bool fSchedules;
  bool fEnabled = true;
  TDateTime fNextExecution = -1;
  Ref<IEventListItem> fNextItem;
  std::unique_ptr<TSimpleThread> fExecuteThread;
};

}  // namespace velora
