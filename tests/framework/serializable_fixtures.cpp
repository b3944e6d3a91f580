/*
 * Registers the fields of the test classes with the persistence framework: each class's table ties
 * storage keys to members, with the kind of value and sometimes a default, and saving and loading
 * go by these tables. A table is a function-local static, built on the first call and shared by
 * the objects of the class from then on. It names its parent's table, which is therefore built
 * first. NewsEvent fills one event with known values, to be compared with expected text.
 */
#include "serializable_fixtures.h"

namespace velora::test {

const TPersistentClass& TTestPart::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TTestPart>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TTestPart>& f) {
        f.String(QStringLiteral("Name"), &TTestPart::fName);
        f.Integer(QStringLiteral("Count"), &TTestPart::fCount);
      });
  return cls;
}

const TPersistentClass& TTestEvent::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TTestEvent>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TTestEvent>& f) {
        f.XMLNodeName(QStringLiteral("Event"));
        // The order of the rows shows in the file: NewsEvent's output has Hour, Minute,
        // Description and RunInAutomation in the order used here. Moving one of those rows breaks
        // the text in kNewsEventHead.
        f.Integer(QStringLiteral("Year"), &TTestEvent::fYear, 0);
        // The default is not the member's initial value, which is empty. NewsEvent leaves the
        // month unset and its expected text has no Month element, so an empty string must stay
        // unwritten too.
        f.String(QStringLiteral("Month"), &TTestEvent::fMonth, QStringLiteral("1-12"));
        f.String(QStringLiteral("Day"), &TTestEvent::fDay, QStringLiteral("1-31"));
        f.String(QStringLiteral("Weekday"), &TTestEvent::fWeekday, QStringLiteral("1-7"));
        f.String(QStringLiteral("Hour"), &TTestEvent::fHour, QStringLiteral("0"));
        f.String(QStringLiteral("Minute"), &TTestEvent::fMinute, QStringLiteral("0"));
        f.String(QStringLiteral("Second"), &TTestEvent::fSecond, QStringLiteral("0"));
        f.String(QStringLiteral("Description"), &TTestEvent::fDescription);
        f.DateTime(QStringLiteral("LastExecution"), &TTestEvent::fLastExecution, 0);
        f.DateTime(QStringLiteral("Expiration"), &TTestEvent::fExpiration, 0);
        f.Boolean(QStringLiteral("RunInAutomation"), &TTestEvent::fRunInAutomation, false);
        f.Boolean(QStringLiteral("RunInAssist"), &TTestEvent::fRunInAssist, false);
        f.Integer(QStringLiteral("Playlist"), &TTestEvent::fPlaylist, 0);
        f.Object(QStringLiteral("ActionList"), &TTestEvent::fActionList, true);
        // The default is true, so the switched-off event of NewsEvent has to store the value: it
        // becomes Enabled="off" in the start tag, while the other fields are child elements.
        f.OnOff(QStringLiteral("Enabled"), &TTestEvent::fEnabled, true).AsXMLAttribute();
        f.OnOff(QStringLiteral("NoLogging"), &TTestEvent::fNoLogging, false);
      });
  return cls;
}

Ref<TTestEvent> NewsEvent(Ref<ISerializable> actionList) {
  // The action list may be null, and then the event simply holds none. The fields below are
  // assigned directly, which sends no change notification.
  auto e = CreateObject<TTestEvent>(nullptr, std::move(actionList));
  e->fHour = QStringLiteral("8");
  e->fMinute = QStringLiteral("30");
  e->fDescription = QStringLiteral("News");
  e->fEnabled = false;
  e->fRunInAutomation = true;
  return e;
}

const TPersistentClass& TAllKinds::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAllKinds>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TAllKinds>& f) {
        f.String(QStringLiteral("String"), &TAllKinds::fString, QStringLiteral("def"));
        f.String(QStringLiteral("Attr"), &TAllKinds::fAttr, QStringLiteral("attrdef")).AsXMLAttribute();
        f.Integer(QStringLiteral("Integer"), &TAllKinds::fInteger, 7);
        f.Boolean(QStringLiteral("Boolean"), &TAllKinds::fBoolean, false);
        f.Boolean(QStringLiteral("BooleanTrue"), &TAllKinds::fBooleanTrue, true);
        f.OnOff(QStringLiteral("OnOff"), &TAllKinds::fOnOff, false);
        f.Float(QStringLiteral("Float"), &TAllKinds::fFloat, 0);
        f.Float(QStringLiteral("Single"), &TAllKinds::fSingle, 0);
        f.DateTime(QStringLiteral("DateTime"), &TAllKinds::fDateTime, 0);
        f.Time(QStringLiteral("Time"), &TAllKinds::fTime, 0);
        f.TimeValue(QStringLiteral("TimeValue"), &TAllKinds::fTimeValue, 2);
        f.Color(QStringLiteral("Color"), &TAllKinds::fColor, 0);
        // The default is given as text without the "tc" prefix: Green means tcGreen. The member
        // itself starts as tcRed, so a new object does not hold its default here.
        f.Enum(QStringLiteral("Enum"), &TAllKinds::fEnum, QStringLiteral("Green"));
        f.EnumSet(QStringLiteral("SetTagged"), &TAllKinds::fSetTagged, QStringLiteral("Option"));
        f.EnumSet(QStringLiteral("SetPlain"), &TAllKinds::fSetPlain, QString());
        f.EnumSetList(QStringLiteral("SetList"), &TAllKinds::fSetList, QStringLiteral("Red,Blue"));
        f.Password(QStringLiteral("Password"), &TAllKinds::fPassword);
        f.String(QStringLiteral("Secret"), &TAllKinds::fSecret).WithFilter(0x2);
        // 0x6 is 0x2 | 0x4, so this field shares one filter bit with Secret and has one that
        // Secret lacks.
        f.Integer(QStringLiteral("Private"), &TAllKinds::fPrivate).WithFilter(0x6);
        f.Object(QStringLiteral("Part"), &TAllKinds::fPart);
        f.Strings(QStringLiteral("Lines"), &TAllKinds::fLines, QStringLiteral("Line"));
        f.StringsMap(QStringLiteral("Attributes"), &TAllKinds::fMap, QStringLiteral("Item"), QStringLiteral("Name"),
                     QStringLiteral("Value"), false);
        f.StringsMap(QStringLiteral("Options"), &TAllKinds::fAttrMap, QStringLiteral("Option"), QStringLiteral("N"),
                     QStringLiteral("V"), true);
      });
  return cls;
}

const TPersistentClass& TTestBase::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TTestBase>(
      &TSerializableObject::PersistentClass(),
      [](TFieldTable<TTestBase>& f) { f.String(QStringLiteral("Title"), &TTestBase::fTitle); });
  return cls;
}

const TPersistentClass& TTestDerived::PersistentClass() {
  // The parent is TTestBase's table, not TSerializableObject's, so that Title belongs to the
  // fields of a derived object next to Extra.
  static const TPersistentClass cls = TPersistentClass::Declare<TTestDerived>(
      &TTestBase::PersistentClass(),
      [](TFieldTable<TTestDerived>& f) { f.Integer(QStringLiteral("Extra"), &TTestDerived::fExtra); });
  return cls;
}

const TPersistentClass& TDuplicateKeys::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDuplicateKeys>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDuplicateKeys>& f) {
        // Both rows must keep the same key. The members differ, so the key is the only clash.
        f.String(QStringLiteral("Same"), &TDuplicateKeys::fA);
        f.String(QStringLiteral("Same"), &TDuplicateKeys::fB);
      });
  return cls;
}

}  // namespace velora::test
