// Serializable classes for the persistence tests: an event shaped like the event list's, a class
// with one field of every stored kind, and a small hierarchy for assignment across classes.
#pragma once

#include "framework/serializable_object.h"
#include "framework/strings.h"

#include <atomic>

namespace velora::test {

// Counts the change notifications that carry flags (the ones that post a change message) and keeps
// the flags of the last one; counts the Loaded calls.
template <class Base>
class TNotificationCounter : public Base {
public:
  using Base::Base;
  int notifications = 0;
  uint32_t lastFlags = 0;
  int loadedCalls = 0;

protected:
  void SendChangeNotification() override {
    if (this->fChanged != 0) {
      ++notifications;
      lastFlags = this->fChanged;
    }
    Base::SendChangeNotification();
  }
  void Loaded() override {
    ++loadedCalls;
    Base::Loaded();
  }
};

VELORA_ENUM(TTestColor, "tc", (tcRed, tcGreen, tcBlue, tcDeepPurple), ())
using TTestColors = TSet<TTestColor>;

// A plain sub-object with two fields.
class TTestPart : public TNotificationCounter<TSerializableObject> {
public:
  using TNotificationCounter::TNotificationCounter;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return QStringLiteral("Part"); }

  QString fName;
  int32_t fCount = 0;
};

// The event of the event list as the worked example describes it. The action list is any
// serializable sub-object here; the list tests put a real list in its place.
class TTestEvent : public TNotificationCounter<TSerializableObject> {
public:
  TTestEvent(Ref<IInstanceData> instance, Ref<ISerializable> actionList = nullptr)
      : TNotificationCounter(std::move(instance)), fActionList(std::move(actionList)) {}
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }

  int32_t fYear = 0;
  QString fMonth, fDay, fWeekday, fHour, fMinute, fSecond, fDescription;
  double fLastExecution = 0, fExpiration = 0;
  bool fRunInAutomation = false, fRunInAssist = false;
  int32_t fPlaylist = 0;
  Ref<ISerializable> fActionList;
  bool fEnabled = true;
  bool fNoLogging = false;
};

// The event at 8:30 with the description News, switched off, run in automation, holding
// `actionList`, and the first lines of its indented file.
Ref<TTestEvent> NewsEvent(Ref<ISerializable> actionList);
inline constexpr const char* kNewsEventHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Event Enabled=\"off\">\r\n"
    "  <Hour>8</Hour>\r\n"
    "  <Minute>30</Minute>\r\n"
    "  <Description>News</Description>\r\n"
    "  <RunInAutomation>true</RunInAutomation>\r\n";

// One field of every scalar kind, two set kinds and a sub-object; "Secret" and "Private" carry
// filter bits.
class TAllKinds : public TNotificationCounter<TSerializableObject> {
public:
  explicit TAllKinds(Ref<IInstanceData> instance)
      : TNotificationCounter(std::move(instance)), fPart(CreateObject<TTestPart>(nullptr)),
        fLines(TStringsAdapter::Create()), fMap(TStringsAdapter::Create()), fAttrMap(TStringsAdapter::Create()) {}
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return QStringLiteral("AllKinds"); }
  bool UseCompat3x() const override { return compat3x; }

  bool compat3x = false;
  QString fString;
  QString fAttr;
  int32_t fInteger = 0;
  bool fBoolean = false;
  bool fBooleanTrue = true;
  bool fOnOff = false;
  double fFloat = 0;
  float fSingle = 0;
  double fDateTime = 0;
  double fTime = 0;
  double fTimeValue = 2;
  int32_t fColor = 0;
  TTestColor fEnum = tcRed;
  TTestColors fSetTagged;
  TTestColors fSetPlain;
  TTestColors fSetList;
  QString fPassword;
  QString fSecret;
  int32_t fPrivate = 0;
  Ref<TTestPart> fPart;
  Ref<IStrings> fLines;
  Ref<IStrings> fMap;
  Ref<IStrings> fAttrMap;
};

// A base and a derived class for assignment across classes.
class TTestBase : public TNotificationCounter<TSerializableObject> {
public:
  using TNotificationCounter::TNotificationCounter;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString fTitle;
};

class TTestDerived : public TTestBase {
public:
  using TTestBase::TTestBase;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  int32_t fExtra = 0;
};

// Two fields under one key: refused at the class's first use.
class TDuplicateKeys : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString fA, fB;
};

}  // namespace velora::test
