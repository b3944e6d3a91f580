/*
 * Exercises how objects built on TSerializableObject are written to XML and to the
 * persistent-storage tree, read back, copied, compared, hashed and accessed by key. The usual path
 * is to create an object, change a few fields, save it with GetXML, GetXMLDoc or Save, compare the
 * exact text, then load that result into another object and compare with Equals. Much of it is
 * table driven: a local case struct pairs stored text with a check that runs on an object just
 * loaded. TAllKinds from the fixtures carries the kinds of field under test, while TLazyOwner and
 * the TFreshDefaults family are declared here for sub-objects made on demand and for constructor
 * defaults. Exact strings are compared on purpose, so a change of field order, escaping or default
 * handling shows up here first.
 */
#include "framework/serializable_object.h"

#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "core_test_support.h"
#include "scoped_locale.h"
#include "serializable_fixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace velora;
using namespace velora::test;

namespace {

// Gives the fixture's event a part named Jingle. The call inside is qualified because this
// function has the same name as the builder it calls.
Ref<TTestEvent> NewsEvent() {
  auto part = CreateObject<TTestPart>(nullptr);
  part->fName = QStringLiteral("Jingle");
  return test::NewsEvent(part);
}

// Returns the root element of a parsed text, ready for LoadFromXML. The tests mostly name the root
// "A", which matches no class's node name, so loading must not depend on the name of the element
// it is given.
Ref<ISXMLNode> Element(const QString& xml) { return CreateXMLDocFromXML(xml)->GetDocumentElement(); }

}  // namespace

TEST(SerializableObject, EventWrittenWithOnlyChangedFieldsInFieldOrder) {
  auto e = NewsEvent();
  // The expected bytes include the two-space indentation and the CRLF line ends of the formatted
  // output, so the comparison fixes the layout as well as the content.
  QByteArray expected = QByteArray(kNewsEventHead) +
      "  <ActionList Class=\"Part\">\r\n"
      "    <Name>Jingle</Name>\r\n"
      "  </ActionList>\r\n"
      "</Event>\r\n";
  EXPECT_EQ(e->GetXMLDoc()->GetXMLUTF8(true), expected);

  // The tree form: the same fields, Booleans as Booleans, no XML-attribute marking.
  EXPECT_EQ(e->Save(0)->AsJSon(false, true),
            QStringLiteral("{\"ActionList\":{\"Class\":\"Part\",\"Name\":\"Jingle\"},\"Description\":\"News\","
                           "\"Enabled\":false,\"Hour\":\"8\",\"Minute\":\"30\",\"RunInAutomation\":true}"));

  // The receiving event gets a part of its own at construction. Loading fills that part from
  // ActionList, and Equals then has a sub-object on both sides to compare.
  auto back = CreateObject<TTestEvent>(nullptr, CreateObject<TTestPart>(nullptr));
  back->LoadFromXML(e->GetXMLDoc()->GetDocumentElement());
  EXPECT_TRUE(back->Equals(e));
  auto fromTree = CreateObject<TTestEvent>(nullptr, CreateObject<TTestPart>(nullptr));
  fromTree->Load(e->Save(0));
  EXPECT_TRUE(fromTree->Equals(e));
  // Month does not appear in the tree text above, so this value can only come from the field's
  // default.
  EXPECT_EQ(fromTree->fMonth, QStringLiteral("1-12"));
}

TEST(SerializableObject, OwnFieldsComeBeforeTheAncestorsFields) {
  auto derived = CreateObject<TTestDerived>(nullptr);
  derived->fTitle = QStringLiteral("T");
  derived->fExtra = 3;
  // Extra is declared by the derived class and Title by its base, yet Extra is written first. The
  // same order shows in Fields(), whose first entry is Extra.
  EXPECT_EQ(derived->GetXML(false),
            QStringLiteral("<TTestDerived Class=\"TTestDerived\"><Extra>3</Extra><Title>T</Title></TTestDerived>"));
  EXPECT_EQ(derived->GetPersistentClass().Fields().front()->Key(), QStringLiteral("Extra"));
}

TEST(SerializableObject, FreshObjectWritesNothingButItsClass) {
  auto all = CreateObject<TAllKinds>(nullptr);
  // "Attr" is an attribute whose non-empty default a missing attribute would not give back, so it
  // is written even at its default; every other field is at its default and left out.
  EXPECT_EQ(all->GetXML(false), QStringLiteral("<TAllKinds Class=\"AllKinds\" Attr=\"attrdef\"/>"));
  auto reread = CreateObject<TAllKinds>(nullptr);
  // A value that differs from both the default and empty text, so that the check below proves the
  // attribute was read from the document.
  reread->fAttr = QStringLiteral("other");
  reread->LoadFromXML(all->GetXMLDoc()->GetDocumentElement());
  EXPECT_EQ(reread->fAttr, QStringLiteral("attrdef"));
  auto event = CreateObject<TTestEvent>(nullptr, CreateObject<TTestPart>(nullptr));
  // The event writes no Class attribute, unlike TAllKinds above, so a fresh one shrinks to an
  // empty element.
  EXPECT_EQ(event->GetXML(false), QStringLiteral("<Event/>"));
  // A sub-object at its defaults is not written at all (XML), but is in the tree.
  EXPECT_EQ(all->Save(0)->AsJSon(false, true), QStringLiteral("{\"Class\":\"AllKinds\",\"Part\":{\"Class\":\"Part\"}}"));
  // Defaults were applied after construction.
  EXPECT_EQ(all->fString, QStringLiteral("def"));
  EXPECT_EQ(all->fInteger, 7);
  EXPECT_EQ(all->fEnum, tcGreen);
  // A set holds one bit per enumerator, at the position of the enumerator's value. The default
  // here is Red and Blue together.
  EXPECT_EQ(all->fSetList.Bits(), (1u << tcRed) | (1u << tcBlue));
}

namespace {

// One changed field and its two stored forms. The value set must differ from the field's default:
// a field at its default is left out, and there would be no element to look up. That is why
// BooleanTrue is set to false and Boolean to true.
struct EncodingCase {
  // Serves as the element or attribute name in XML and as the member name in the tree. A key may
  // occur in several cases, as Time, TimeValue and SetList do.
  const char* key;
  std::function<void(TAllKinds&)> set;
  QString xml;   // the child element or attribute text written
  QString tree;  // the member in compact JSON
};

}  // namespace

TEST(SerializableObject, ValueEncodingsRoundTripUnderTwoLocales) {
  TDateTime when = 0;
  // An assertion that stops the test, because the DateTime case below would be meaningless without
  // a valid value.
  ASSERT_TRUE(TryEncodeDateTime(2021, 12, 20, 8, 30, 0, 0, when));
  // Time is a fraction of a day: 13:05:09 is 47109 seconds, divided by 86400, and minus one and a
  // half hours is -5400 / 86400 = -0.0625. Colours keep red in the lowest byte, so 0x0080FF has
  // red FF, green 80, blue 00 and is written #FF8000. TimeValue has three decimals in XML but is a
  // plain number in the tree. A set with all four bits (0xF) becomes "All" and an empty one "-".
  // Passwords are stored as Base64 behind a prefix.
  const EncodingCase cases[] = {
      {"String", [](TAllKinds& o) { o.fString = QStringLiteral("Grüße & <more>"); }, QStringLiteral("Grüße & <more>"),
       QStringLiteral("\"Gr\\u00fc\\u00dfe & <more>\"")},
      {"Attr", [](TAllKinds& o) { o.fAttr = QStringLiteral("x\"y"); }, QStringLiteral("x\"y"), QStringLiteral("\"x\\\"y\"")},
      {"Integer", [](TAllKinds& o) { o.fInteger = -42; }, QStringLiteral("-42"), QStringLiteral("-42")},
      {"Boolean", [](TAllKinds& o) { o.fBoolean = true; }, QStringLiteral("true"), QStringLiteral("true")},
      {"BooleanTrue", [](TAllKinds& o) { o.fBooleanTrue = false; }, QStringLiteral("false"), QStringLiteral("false")},
      {"OnOff", [](TAllKinds& o) { o.fOnOff = true; }, QStringLiteral("on"), QStringLiteral("true")},
      {"Float", [](TAllKinds& o) { o.fFloat = 1234.5; }, QStringLiteral("1234.5"), QStringLiteral("1234.5")},
      {"Single", [](TAllKinds& o) { o.fSingle = 0.25f; }, QStringLiteral("0.25"), QStringLiteral("0.25")},
      {"DateTime", [when](TAllKinds& o) { o.fDateTime = when; }, QStringLiteral("2021-12-20T08:30:00"),
       QStringLiteral("\"2021-12-20T08:30:00\"")},
      {"Time", [](TAllKinds& o) { o.fTime = (13 * 3600 + 5 * 60 + 9) / 86400.0; }, QStringLiteral("13:05:09"),
       QStringLiteral("\"13:05:09\"")},
      {"Time", [](TAllKinds& o) { o.fTime = -(1 * 3600 + 30 * 60) / 86400.0; }, QStringLiteral("-01:30:00"),
       QStringLiteral("\"-01:30:00\"")},
      {"TimeValue", [](TAllKinds& o) { o.fTimeValue = 180; }, QStringLiteral("180.000"), QStringLiteral("180")},
      {"TimeValue", [](TAllKinds& o) { o.fTimeValue = 3.25; }, QStringLiteral("3.250"), QStringLiteral("3.25")},
      {"Color", [](TAllKinds& o) { o.fColor = 0x0080FF; }, QStringLiteral("#FF8000"), QStringLiteral("\"#FF8000\"")},
      {"Enum", [](TAllKinds& o) { o.fEnum = tcDeepPurple; }, QStringLiteral("DeepPurple"), QStringLiteral("\"DeepPurple\"")},
      {"SetList", [](TAllKinds& o) { o.fSetList = TTestColors::FromBits((1u << tcGreen) | (1u << tcDeepPurple)); },
       QStringLiteral("Green,DeepPurple"), QStringLiteral("\"Green,DeepPurple\"")},
      {"SetList", [](TAllKinds& o) { o.fSetList = TTestColors::FromBits(0xF); }, QStringLiteral("All"), QStringLiteral("\"All\"")},
      {"SetList", [](TAllKinds& o) { o.fSetList = TTestColors::FromBits(0); }, QStringLiteral("-"), QStringLiteral("\"-\"")},
      {"Password", [](TAllKinds& o) { o.fPassword = QStringLiteral("secret"); }, QStringLiteral("base64:c2VjcmV0"),
       QStringLiteral("\"base64:c2VjcmV0\"")},
  };
  // The expected texts are the same for every locale, so a decimal sign or date format taken from
  // the current locale would fail here.
  for (const char* loc : kTestLocales) {
    ScopedLocale scope(loc);
    for (const auto& c : cases) {
      // The expected text is part of the trace because the key alone does not identify a case.
      SCOPED_TRACE(std::string(loc) + " " + c.key + " " + c.xml.toStdString());
      auto o = CreateObject<TAllKinds>(nullptr);
      c.set(*o);
      auto doc = o->GetXMLDoc();
      auto root = doc->GetDocumentElement();
      QString key = QLatin1String(c.key);
      // Attr is the one field in the table stored as an attribute, so it has no child element to
      // find.
      if (key == QLatin1String("Attr")) {
        EXPECT_EQ(root->GetAttribute(key), c.xml);
      } else {
        auto child = root->FindChildElement(key);
        // Must hold before the child is used in the next line, hence an assertion that ends the
        // test.
        ASSERT_TRUE(child);
        EXPECT_EQ(child->GetNodeText(), c.xml);
        // Exactly one child: every field left at its default stays out. The Attr attribute,
        // written even at its default, is no child node and does not count.
        EXPECT_EQ(root->GetChildNodes()->GetCount(), 1);
      }
      auto tree = o->Save(0)->AsObject();
      EXPECT_EQ(tree->GetValue(key)->AsJSon(false, true), c.tree);

      // Read back in the same locale and in the other one.
      for (const char* readLoc : kTestLocales) {
        ScopedLocale readScope(readLoc);
        auto x = CreateObject<TAllKinds>(nullptr);
        // The document goes through text and the parser again, so escaping is covered as well as
        // the conversion of the value.
        x->LoadFromXML(CreateXMLDocFromXML(doc->GetXML(true))->GetDocumentElement());
        EXPECT_TRUE(x->Equals(o)) << "XML read in " << readLoc;
        auto t = CreateObject<TAllKinds>(nullptr);
        // The tree also goes through JSON text and back, which shows that the types JSON can hold
        // are enough to restore each field.
        t->Load(JSONToPersistentStorage(o->Save(0)->AsJSon(true, false)));
        EXPECT_TRUE(t->Equals(o)) << "tree read in " << readLoc;
      }
    }
  }
}

TEST(SerializableObject, SetsAsElementLists) {
  auto o = CreateObject<TAllKinds>(nullptr);
  // Blue is named before Red, but the output below has Red first: options come out in the order of
  // the enumerators, since the set keeps only bits.
  o->fSetTagged = TTestColors::FromBits((1u << tcBlue) | (1u << tcRed));
  o->fSetPlain = TTestColors::FromBits((1u << tcGreen) | (1u << tcDeepPurple));
  // The two fields show the two XML shapes of a set. One writes an element with Name and Value
  // attributes for each option, the other an empty element named after the option.
  EXPECT_EQ(o->GetXML(false),
            QStringLiteral("<TAllKinds Class=\"AllKinds\" Attr=\"attrdef\"><SetTagged><Option Name=\"Red\" Value=\"on\"/>"
                           "<Option Name=\"Blue\" Value=\"on\"/></SetTagged><SetPlain><Green/><DeepPurple/></SetPlain>"
                           "</TAllKinds>"));
  // In the tree a set of this kind is an array of option names.
  EXPECT_EQ(o->Save(0)->AsObject()->GetValue(QStringLiteral("SetPlain"))->AsJSon(false, true),
            QStringLiteral("[\"Green\",\"DeepPurple\"]"));
  // Unknown keys and children of other names are ignored on reading.
  auto x = CreateObject<TAllKinds>(nullptr);
  // Only the option "blue" counts in the first list: it matches without regard to case and needs
  // no Value. The element of another name, the unknown Pink and the Option without a Name add
  // nothing.
  x->LoadFromXML(Element(QStringLiteral(
      "<A><SetTagged><Option Name=\"blue\"/><Other Name=\"Red\"/><Option Name=\"Pink\"/><Option/></SetTagged>"
      "<SetPlain><Red/><Nope/></SetPlain></A>")));
  EXPECT_EQ(x->fSetTagged.Bits(), 1u << tcBlue);
  EXPECT_EQ(x->fSetPlain.Bits(), 1u << tcRed);
}

TEST(SerializableObject, StringListsAndMaps) {
  auto o = CreateObject<TAllKinds>(nullptr);
  // Add returns the list, which allows the calls to be chained.
  o->fLines->Add(QStringLiteral("one"))->Add(QStringLiteral("two"));
  // Genre is set before Album, but the XML and the tree below both have Album first, so maps are
  // written sorted by name and not in order of insertion.
  o->fMap->SetValue(QStringLiteral("Genre"), QStringLiteral("Jazz"));
  o->fMap->SetValue(QStringLiteral("Album"), QStringLiteral("Blue"));
  // This map is written with its name and value as attributes N and V, in contrast to the child
  // elements used for the other map.
  o->fAttrMap->SetValue(QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_EQ(o->GetXML(false),
            QStringLiteral("<TAllKinds Class=\"AllKinds\" Attr=\"attrdef\"><Lines><Line>one</Line><Line>two</Line></Lines>"
                           "<Attributes><Item><Name>Album</Name><Value>Blue</Value></Item><Item><Name>Genre</Name>"
                           "<Value>Jazz</Value></Item></Attributes><Options><Option N=\"k\" V=\"v\"/></Options></TAllKinds>"));
  auto tree = o->Save(0)->AsObject();
  EXPECT_EQ(tree->GetValue(QStringLiteral("Lines"))->AsJSon(false, true), QStringLiteral("[\"one\",\"two\"]"));
  EXPECT_EQ(tree->GetValue(QStringLiteral("Attributes"))->AsJSon(false, true),
            QStringLiteral("{\"Album\":\"Blue\",\"Genre\":\"Jazz\"}"));

  auto x = CreateObject<TAllKinds>(nullptr);
  // Keeps a reference to the list the object was created with, to compare identity after the load.
  // Code that holds such a reference must still see the object's lines.
  Ref<IStrings> ownList = x->fLines;
  x->LoadFromXML(o->GetXMLDoc()->GetDocumentElement());
  EXPECT_TRUE(x->Equals(o));
  EXPECT_EQ(x->fLines, ownList);  // the owner's list is filled, never replaced
  auto t = CreateObject<TAllKinds>(nullptr);
  t->Load(o->Save(0));
  EXPECT_TRUE(t->Equals(o));
  // Missing elements and members clear the lists; members of another kind count as missing.
  x->LoadFromXML(Element(QStringLiteral("<A/>")));
  // The object held two lines and two map entries from the load before, so zero here shows
  // clearing and not just an empty start.
  EXPECT_EQ(x->fLines->GetCount(), 0);
  EXPECT_EQ(x->fMap->GetCount(), 0);
  // An object stands where the list expects an array, and an array where the map expects an
  // object. Neither is converted, and the old content is gone all the same.
  t->Load(JSONToPersistentStorage(QStringLiteral("{\"Lines\":{\"a\":\"b\"},\"Attributes\":[\"x\"]}")));
  EXPECT_EQ(t->fLines->GetCount(), 0);
  EXPECT_EQ(t->fMap->GetCount(), 0);
  // Copies are line by line into the target's own lists.
  auto c = std::dynamic_pointer_cast<TAllKinds>(o->Clone());
  // The clone has a list of its own with equal text, so a later change to one does not reach the
  // other.
  EXPECT_NE(c->fLines, o->fLines);
  EXPECT_EQ(c->fLines->GetText(), o->fLines->GetText());
}

TEST(SerializableObject, ReadingRulesOfStoredTexts) {
  // A stored text and the check for the object loaded from it. An empty Boolean element reads as
  // true but an empty OnOff element as false, and a word that is neither leaves the default, as
  // "maybe" leaves BooleanTrue set.
  struct Case {
    QString xml;
    // Runs after the load and does its own expectations, so a case can look at several fields.
    std::function<void(TAllKinds&)> check;
  };
  TDateTime when = 0;
  ASSERT_TRUE(TryEncodeDateTime(2021, 12, 20, 8, 30, 0, 0, when));
  // TimeValue takes clock text, 1:02:03.500 being 3600 + 120 + 3.5 = 3723.5 seconds, and plain
  // seconds; the large whole number 900000000 is divided by ten million and gives 90. Unusable or
  // empty text gives its default 2. Integer accepts a leading space and hexadecimal after $, x or
  // 0X, so $1F is 31, but a number out of range or with a letter behind it leaves the default 7. A
  // Float may use a comma or a point and is 0 when unreadable. Enum names match in any case.
  const Case cases[] = {
      // A string attribute that is missing reads as empty, not as its default.
      {QStringLiteral("<A/>"), [](TAllKinds& o) { EXPECT_EQ(o.fAttr, QString()); EXPECT_EQ(o.fString, QStringLiteral("def")); }},
      {QStringLiteral("<A><String/></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fString, QString()); }},
      {QStringLiteral("<A><Boolean/><OnOff/></A>"), [](TAllKinds& o) { EXPECT_TRUE(o.fBoolean); EXPECT_FALSE(o.fOnOff); }},
      {QStringLiteral("<A><Boolean>1</Boolean><OnOff>on</OnOff><BooleanTrue>off</BooleanTrue></A>"),
       [](TAllKinds& o) { EXPECT_TRUE(o.fBoolean); EXPECT_TRUE(o.fOnOff); EXPECT_FALSE(o.fBooleanTrue); }},
      {QStringLiteral("<A><BooleanTrue>maybe</BooleanTrue></A>"), [](TAllKinds& o) { EXPECT_TRUE(o.fBooleanTrue); }},
      {QStringLiteral("<A><Float>0,5</Float><Single>0.5</Single></A>"),
       [](TAllKinds& o) { EXPECT_EQ(o.fFloat, 0.5); EXPECT_EQ(o.fSingle, 0.5f); }},
      {QStringLiteral("<A><Float>abc</Float></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fFloat, 0); }},
      {QStringLiteral("<A><TimeValue>1:02:03.500</TimeValue></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 3723.5); }},
      {QStringLiteral("<A><TimeValue>90</TimeValue></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 90); }},
      {QStringLiteral("<A><TimeValue>900000000</TimeValue></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 90); }},
      {QStringLiteral("<A><TimeValue>12,5</TimeValue></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 12.5); }},
      {QStringLiteral("<A><TimeValue>soon</TimeValue></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 2); }},
      {QStringLiteral("<A><TimeValue/></A>"), [](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fTimeValue, 2); }},
      {QStringLiteral("<A><DateTime>2021-12-20T08:30:00</DateTime></A>"), [when](TAllKinds& o) { EXPECT_DOUBLE_EQ(o.fDateTime, when); }},
      {QStringLiteral("<A><DateTime>2021-12-20 08:30:00</DateTime></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fDateTime, 0); }},
      {QStringLiteral("<A><Integer> 12</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 12); }},
      {QStringLiteral("<A><Integer>$1F</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 31); }},
      {QStringLiteral("<A><Integer>x1f</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 31); }},
      {QStringLiteral("<A><Integer>0X10</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 16); }},
      {QStringLiteral("<A><Integer>99999999999</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 7); }},
      {QStringLiteral("<A><Integer>12a</Integer></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fInteger, 7); }},
      {QStringLiteral("<A><Enum>deeppurple</Enum></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fEnum, tcDeepPurple); }},
      {QStringLiteral("<A><Enum>Pink</Enum></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fEnum, tcGreen); }},
      {QStringLiteral("<A><SetList>all</SetList></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fSetList.Bits(), 0u); }},
      {QStringLiteral("<A><SetList>Green Blue,Pink</SetList></A>"),
       [](TAllKinds& o) { EXPECT_EQ(o.fSetList.Bits(), (1u << tcGreen) | (1u << tcBlue)); }},
      {QStringLiteral("<A><Color>#00FF00</Color></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fColor, 0x00FF00); }},
      {QStringLiteral("<A><Color>255</Color></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fColor, 255); }},
      {QStringLiteral("<A><Password>plain</Password></A>"), [](TAllKinds& o) { EXPECT_EQ(o.fPassword, QStringLiteral("plain")); }},
      {QStringLiteral("<A><Time>13:05:09</Time></A>"),
       [](TAllKinds& o) { EXPECT_NEAR(o.fTime * 86400, 13 * 3600 + 5 * 60 + 9, 1e-3); }},
      // Unknown elements and attributes are ignored.
      {QStringLiteral("<A Unknown=\"1\"><Mystery>x</Mystery><String>s</String></A>"),
       [](TAllKinds& o) { EXPECT_EQ(o.fString, QStringLiteral("s")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml.toStdString());
    auto o = CreateObject<TAllKinds>(nullptr);
    o->fString = QStringLiteral("changed");  // loading resets what the element lacks
    o->LoadFromXML(Element(c.xml));
    c.check(*o);
  }

  auto compat = CreateObject<TAllKinds>(nullptr);
  // With this flag set, a stored TimeValue is always taken in ten-millionths of a second, however
  // small the number is.
  compat->compat3x = true;
  compat->LoadFromXML(Element(QStringLiteral("<A><TimeValue>90</TimeValue></A>")));
  // 90 / 10000000 = 0.000009, where the same text gave 90 without the flag.
  EXPECT_DOUBLE_EQ(compat->fTimeValue, 0.000009);
  compat->fTimeValue = 90;
  // Writing is the reverse: 90 seconds times ten million. A load with the flag set therefore
  // restores what was saved with it.
  EXPECT_EQ(compat->GetXMLDoc()->GetDocumentElement()->GetChildNodeText(QStringLiteral("TimeValue"), {}),
            QStringLiteral("900000000"));
  // The flag affects only the XML text; the tree still holds plain seconds.
  EXPECT_EQ(compat->Save(0)->AsObject()->FindNumber(QStringLiteral("TimeValue"), 0), 90);
}

// String fields hold their stored text exactly, as elements and as attributes: escaped, in CDATA,
// empty, missing, beyond ASCII and beyond the basic plane; read into a new object and into one that
// holds other texts or the same ones already.
TEST(SerializableObject, StringFieldsReadTheirStoredTexts) {
  // The string is the expected element text and attr the expected attribute. They differ when
  // absent: a missing String gives its default "def", a missing Attr gives empty text.
  struct Case {
    QString xml;
    QString string, attr;
  };
  // Inside CDATA the text is taken literally, so &amp; stays five characters there while it
  // becomes one character elsewhere. Character references work in decimal and hexadecimal:
  // &#65;&#x42; is AB. Characters beyond the basic plane take two UTF-16 units in a QString, and
  // both must arrive.
  const Case cases[] = {
      {QStringLiteral("<A/>"), QStringLiteral("def"), QString()},
      {QStringLiteral("<A Attr=\"\"><String/></A>"), QString(), QString()},
      {QStringLiteral("<A Attr=\"a &amp; &quot;b&quot;\"><String>x &lt; y &amp;&amp; z</String></A>"),
       QStringLiteral("x < y && z"), QStringLiteral("a & \"b\"")},
      {QStringLiteral("<A><String><![CDATA[<b>&amp;</b>]]></String></A>"), QStringLiteral("<b>&amp;</b>"), QString()},
      {QStringLiteral("<A Attr=\"&#x1F3B5;\"><String>&#65;&#x42;</String></A>"), QStringLiteral("AB"),
       QStringLiteral("\U0001F3B5")},
      {QStringLiteral("<A Attr=\"\u00E4\u00F6\"><String>Gr\u00FC\u00DFe \u65E5\u672C</String></A>"),
       QStringLiteral("Gr\u00FC\u00DFe \u65E5\u672C"), QStringLiteral("\u00E4\u00F6")},
      {QStringLiteral("<A><String>abcdefghijklmnopqrstuvwxyz0123456789\u00E9\U0001F600!</String></A>"),
       QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789\u00E9\U0001F600!"), QString()},
      {QStringLiteral("<A Attr=\"\U0001F600\"><String>\U0001F600</String></A>"), QStringLiteral("\U0001F600"),
       QStringLiteral("\U0001F600")},
      // A second element of the same name is not read: the first counts.
      {QStringLiteral("<A><String>one</String><String>two</String></A>"), QStringLiteral("one"), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml.toStdString());
    auto fresh = CreateObject<TAllKinds>(nullptr);
    fresh->LoadFromXML(Element(c.xml));
    EXPECT_EQ(fresh->fString, c.string);
    EXPECT_EQ(fresh->fAttr, c.attr);
    // A second object starts with other texts in its fields, to show that nothing of them survives
    // the load.
    auto held = CreateObject<TAllKinds>(nullptr);
    held->fString = QStringLiteral("held");
    held->fAttr = QStringLiteral("held");
    // No document in the table has a Password element, so this value has to disappear with each
    // load.
    held->fPassword = QStringLiteral("kept?");
    held->LoadFromXML(Element(c.xml));
    EXPECT_EQ(held->fString, c.string);
    EXPECT_EQ(held->fAttr, c.attr);
    EXPECT_EQ(held->fPassword, QString());  // missing: its default
    // Read again into the object holding those texts, and into a copy that shares them.
    held->LoadFromXML(Element(c.xml));
    EXPECT_EQ(held->fString, c.string);
    EXPECT_EQ(held->fAttr, c.attr);
    // QString copies share one buffer until one of them is changed. Loading another text into the
    // object must not write into that buffer, or this copy would change along with the field.
    const QString shared = fresh->fString;
    fresh->LoadFromXML(Element(QStringLiteral("<A><String>other</String></A>")));
    EXPECT_EQ(shared, c.string);
    EXPECT_EQ(fresh->fString, QStringLiteral("other"));
  }
}

// A field absent from the element ends where it ends in an object made fresh and read from the
// same element, whatever the object held before: every kind of value, as element and attribute.
TEST(SerializableObject, AbsentFieldsEndAsInAFreshObject) {
  // Gives the fields values an earlier use might have left behind, including the lists and maps.
  // The sub-object fPart is not touched, so this test makes no claim about it.
  auto changeAll = [](TAllKinds& o) {
    o.fString = QStringLiteral("s");
    o.fAttr = QStringLiteral("a");
    o.fInteger = 5;
    o.fBoolean = true;
    o.fBooleanTrue = false;
    o.fOnOff = true;
    o.fFloat = 1.5;
    o.fSingle = 2.5f;
    o.fDateTime = 44000.5;
    o.fTime = 0.25;
    o.fTimeValue = 7;
    o.fColor = 0x123456;
    o.fEnum = tcDeepPurple;
    o.fSetTagged = TTestColors::FromBits(0x3);
    o.fSetPlain = TTestColors::FromBits(0x5);
    o.fSetList = TTestColors::FromBits(0x8);
    o.fPassword = QStringLiteral("p");
    o.fSecret = QStringLiteral("q");
    o.fPrivate = 9;
    o.fLines->Add(QStringLiteral("line"));
    o.fMap->SetValue(QStringLiteral("k"), QStringLiteral("v"));
    o.fAttrMap->SetValue(QStringLiteral("n"), QStringLiteral("w"));
  };
  // Joins the XML and the JSON form into one text, so that a difference visible in only one of
  // them is still found.
  auto saved = [](TAllKinds& o) {
    return o.GetXMLDoc()->GetDocumentElement()->GetXML(false) + QStringLiteral(" / ") + o.Save(0)->AsJSon(false, false);
  };
  // From an element with nothing in it, through one with only an unknown name, to ones that supply
  // a few fields each. The fields not supplied are the ones under test.
  const QString elements[] = {
      QStringLiteral("<A/>"),
      QStringLiteral("<A><Mystery>x</Mystery></A>"),
      QStringLiteral("<A Attr=\"x\"><Integer>4</Integer></A>"),
      QStringLiteral("<A><String>s</String><Enum>Blue</Enum><TimeValue>3</TimeValue></A>"),
      QStringLiteral("<A><Boolean>true</Boolean><Lines><Line>l</Line></Lines><SetPlain><Blue/></SetPlain></A>"),
  };
  for (const QString& xml : elements) {
    SCOPED_TRACE(xml.toStdString());
    auto fresh = CreateObject<TAllKinds>(nullptr);
    fresh->LoadFromXML(Element(xml));
    auto held = CreateObject<TAllKinds>(nullptr);
    changeAll(*held);
    held->LoadFromXML(Element(xml));
    // Compared as std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(saved(*held).toStdString(), saved(*fresh).toStdString());
    // Read again: nothing changes.
    held->LoadFromXML(Element(xml));
    // A second load must replace and not add: the last element has one line in Lines, and
    // appending without clearing would leave two.
    EXPECT_EQ(saved(*held).toStdString(), saved(*fresh).toStdString());
  }
}

TEST(SerializableObject, TreeReadingRules) {
  auto o = CreateObject<TAllKinds>(nullptr);
  // The members here deliberately have types other than those the fields would write, apart from a
  // few that fit.
  o->Load(JSONToPersistentStorage(QStringLiteral(
      "{\"String\":2.5,\"Integer\":3.5,\"Boolean\":\"true\",\"Float\":\"1.5\",\"TimeValue\":\"1:00\","
      "\"Enum\":\"blue\",\"SetTagged\":[\"Red\",1,\"Pink\",\"Blue\"],\"Attr\":\"a\"}")));
  EXPECT_EQ(o->fString, QStringLiteral("2.5"));     // a number where text is expected
  EXPECT_EQ(o->fInteger, 4);                          // halves to even
  EXPECT_FALSE(o->fBoolean);                          // a string is no Boolean
  EXPECT_EQ(o->fFloat, 0);                            // a string is no number
  // The text 1:00 is one minute.
  EXPECT_DOUBLE_EQ(o->fTimeValue, 60);                // text by the stored-text rule
  EXPECT_EQ(o->fEnum, tcBlue);
  // The number 1 and the unknown name Pink in the array are passed over without losing Blue, which
  // stands after them.
  EXPECT_EQ(o->fSetTagged.Bits(), (1u << tcRed) | (1u << tcBlue));
  EXPECT_EQ(o->fAttr, QStringLiteral("a"));
  o->Load(JSONToPersistentStorage(QStringLiteral("{\"TimeValue\":\"never\"}")));
  // The object still held 60 from the load before. Text that cannot be read gives the default 2,
  // not the old value.
  EXPECT_DOUBLE_EQ(o->fTimeValue, 2);
  // The root of the tree must be an object. An array is refused with an exception, unlike a wrong
  // type in a single member, which is tolerated.
  EXPECT_THROW(o->Load(JSONToPersistentStorage(QStringLiteral("[1]"))), EIntfCastError);
  o->Load(nullptr);  // nothing happens
}

// Each field reads the member of exactly its own name, whatever other names sort before, between
// and after the keys (prefixes of keys, keys with more after them, other cases).
TEST(SerializableObject, FieldsFindTheirTreeMembersAmongOtherNames) {
  // The description goes into the trace, the JSON text is loaded, and the check runs on the
  // result.
  struct Case {
    const char* what;
    QString json;
    std::function<void(TAllKinds&)> check;
  };
  // Upper-case letters sort before lower-case ones, so "string" and "zeta" come after every key
  // here. Names such as Strin, StringX and BooleanTrueX lie directly around real keys, where a
  // search that compares only a prefix or stops too early would go wrong.
  const Case cases[] = {
      {"unknown names before, between and after the keys",
       QStringLiteral("{\"A\":1,\"Attr\":\"a\",\"Boolean\":true,\"Bz\":2,\"Integer\":5,\"Part\":{\"Name\":\"p\"},"
                      "\"String\":\"s\",\"TimeValue\":3,\"Zz\":4,\"string\":\"lower\"}"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fAttr, QStringLiteral("a"));
         EXPECT_TRUE(o.fBoolean);
         EXPECT_TRUE(o.fBooleanTrue);  // default
         EXPECT_EQ(o.fInteger, 5);
         EXPECT_EQ(o.fPart->fName, QStringLiteral("p"));
         // Takes "s" from String, not "lower" from the member that differs only in case.
         EXPECT_EQ(o.fString, QStringLiteral("s"));
         EXPECT_DOUBLE_EQ(o.fTimeValue, 3);
       }},
      {"prefixes of keys and keys with more after them",
       QStringLiteral("{\"Boolea\":true,\"BooleanTrue\":false,\"BooleanTrueX\":true,\"Strin\":\"x\","
                      "\"StringX\":\"y\",\"Time\":\"01:00:00\",\"TimeValueX\":9}"),
       [](TAllKinds& o) {
         EXPECT_FALSE(o.fBoolean);
         EXPECT_FALSE(o.fBooleanTrue);
         // Neither Strin nor StringX may stand in for String, so the default remains.
         EXPECT_EQ(o.fString, QStringLiteral("def"));
         // One hour as a fraction of a day.
         EXPECT_DOUBLE_EQ(o.fTime, 1.0 / 24);
         EXPECT_DOUBLE_EQ(o.fTimeValue, 2);
       }},
      {"only the last key in name order, and names after it",
       QStringLiteral("{\"TimeValue\":4,\"Zeta\":1,\"zeta\":2}"),
       [](TAllKinds& o) {
         EXPECT_DOUBLE_EQ(o.fTimeValue, 4);
         EXPECT_EQ(o.fString, QStringLiteral("def"));
         EXPECT_EQ(o.fInteger, 7);
       }},
      {"only names before every key", QStringLiteral("{\"0\":1,\"AAA\":2}"),
       [](TAllKinds& o) {
         // In a tree, a missing Attr gives its default. In XML a missing attribute reads as empty
         // text instead.
         EXPECT_EQ(o.fAttr, QStringLiteral("attrdef"));
         EXPECT_DOUBLE_EQ(o.fTimeValue, 2);
       }},
      {"members written out of order",
       QStringLiteral("{\"String\":\"s\",\"Integer\":6,\"Attr\":\"b\",\"Lines\":[\"l\"],\"Color\":\"#0000FF\"}"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("s"));
         EXPECT_EQ(o.fInteger, 6);
         EXPECT_EQ(o.fAttr, QStringLiteral("b"));
         EXPECT_EQ(o.fLines->GetCount(), 1);
         // #0000FF is pure blue, and blue sits in the third byte, hence 0xFF0000.
         EXPECT_EQ(o.fColor, 0xFF0000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = CreateObject<TAllKinds>(nullptr);
    // These three start at values that are neither defaults nor in the JSON, so a default found by
    // a check was set by the load and not left from construction.
    o->fString = QStringLiteral("before");
    o->fInteger = 1;
    o->fTimeValue = 1;
    o->Load(JSONToPersistentStorage(c.json));
    c.check(*o);
  }
}

TEST(SerializableObject, OneUnreadableValueDoesNotAbandonTheLoad) {
  // Must exist before the load, because the lines are logged while loading.
  TErrorLogCapture log;
  auto o = CreateObject<TAllKinds>(nullptr);
  // 4294967296 is 2 to the power 32 and does not fit a 32-bit integer, and 1e12 fits even less.
  // One is a field of the object and the other a field of its sub-object, each with a readable
  // member after it that must still arrive.
  o->Load(JSONToPersistentStorage(QStringLiteral(
      "{\"String\":\"before\",\"Integer\":4294967296,\"Password\":\"after\",\"Part\":{\"Count\":1e12,\"Name\":\"kept\"}}")));
  EXPECT_EQ(o->fString, QStringLiteral("before"));
  EXPECT_EQ(o->fInteger, 7);  // skipped: left at its default
  EXPECT_EQ(o->fPassword, QStringLiteral("after"));
  EXPECT_EQ(o->fPart->fName, QStringLiteral("kept"));
  // The unreadable Count leaves 0, while Name in the same sub-object is read.
  EXPECT_EQ(o->fPart->fCount, 0);
  QStringList lines = log.Lines();
  // Exactly one line for each value that was skipped. The size must be right before the lines are
  // indexed below.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("\"Integer\""))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("\"Count\""))) << lines[1].toStdString();
}

TEST(SerializableObject, FilterMasksSkipFieldsOnAFilteredSave) {
  auto o = CreateObject<TAllKinds>(nullptr);
  o->fSecret = QStringLiteral("s");
  o->fPrivate = 5;
  o->fString = QStringLiteral("x");
  o->fPart->fName = QStringLiteral("p");
  // The expected results fit a field being skipped when its mask and the filter share a bit.
  // Filter 0x2 hides both fields, 0x4 hides only Private, and 0x1 and 0x8 hide neither. With
  // filter 0 nothing is left out.
  struct Case {
    uint32_t filter;
    bool secret, priv;
  } cases[] = {{0, true, true}, {0x1, true, true}, {0x2, false, false}, {0x4, true, false}, {0x8, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // A new document for each filter, as the element is created for the document it is passed.
    auto doc = CreateXMLDoc();
    auto e = o->SaveAsXML(doc, c.filter);
    EXPECT_EQ(e->FindChildElement(QStringLiteral("Secret")) != nullptr, c.secret);
    EXPECT_EQ(e->FindChildElement(QStringLiteral("Private")) != nullptr, c.priv);
    EXPECT_TRUE(e->FindChildElement(QStringLiteral("String")));
    EXPECT_TRUE(e->FindChildElement(QStringLiteral("Part")));  // sub-objects are written whole
    auto tree = o->Save(c.filter)->AsObject();
    // FindValue gives null for an absent member, so presence can be tested without an exception.
    EXPECT_EQ(tree->FindValue(QStringLiteral("Secret")) != nullptr, c.secret);
    EXPECT_EQ(tree->FindValue(QStringLiteral("Private")) != nullptr, c.priv);
  }
  // The hash depends on the filter: with 2, Secret and Private do not take part, and both are set
  // here.
  EXPECT_NE(o->GetHash(0), o->GetHash(2));
  // A negative filter is refused, not treated as a mask with all bits set.
  EXPECT_THROW(o->GetHash(-1), ERangeError);
}

TEST(SerializableObject, AssignCopyCloneEqualsAndHash) {
  auto o = CreateObject<TAllKinds>(nullptr);
  o->fString = QStringLiteral("x");
  o->fEnum = tcBlue;
  o->fPart->fName = QStringLiteral("p");
  // Clone returns a more general type, so the cast is needed to reach the fields, and the
  // assertion below guards it.
  auto clone = std::dynamic_pointer_cast<TAllKinds>(o->Clone());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->Equals(o));
  EXPECT_EQ(clone->GetHash(0), o->GetHash(0));
  // The hash is a text of 32 characters, in upper case: converting it to upper case changes
  // nothing.
  EXPECT_EQ(o->GetHash(0).size(), 32);
  EXPECT_EQ(o->GetHash(0), o->GetHash(0).toUpper());
  EXPECT_NE(clone->fPart, o->fPart);  // sub-objects are copies
  clone->fPart->fName = QStringLiteral("changed");
  EXPECT_EQ(o->fPart->fName, QStringLiteral("p"));
  // The objects now differ only inside the sub-object, so Equals must look into it.
  EXPECT_FALSE(clone->Equals(o));
  EXPECT_EQ(clone->loadedCalls, 0);  // AssignCopy does not call Loaded

  auto target = CreateObject<TAllKinds>(nullptr);
  target->Assign(o);
  // Assign, unlike Clone, ends with one call of Loaded, and the flags recorded by it have all 32
  // bits set.
  EXPECT_EQ(target->loadedCalls, 1);
  EXPECT_TRUE(target->Equals(o));
  EXPECT_EQ(target->lastFlags, 0xFFFFFFFFu);

  // Only the fields of the classes both objects are.
  auto base = CreateObject<TTestBase>(nullptr);
  auto derived = CreateObject<TTestDerived>(nullptr);
  derived->fTitle = QStringLiteral("T");
  derived->fExtra = 3;
  // The base object has no Extra, so only Title is carried over from the derived one.
  base->Assign(derived);
  EXPECT_EQ(base->fTitle, QStringLiteral("T"));
  auto other = CreateObject<TTestDerived>(nullptr);
  other->fExtra = 9;
  // The other direction: Title comes from the base object, and Extra keeps its 9 because the
  // source has no such field to copy or to reset.
  other->Assign(base);
  EXPECT_EQ(other->fTitle, QStringLiteral("T"));
  EXPECT_EQ(other->fExtra, 9);
  // A class that declares one key twice is refused when an object of it is created.
  EXPECT_THROW(CreateObject<TDuplicateKeys>(nullptr), EListError);
}

TEST(SerializableObject, FieldsByKey) {
  auto o = CreateObject<TAllKinds>(nullptr);
  // An enumeration is handed out as the enumerator's number in a 64-bit integer, not as its name.
  EXPECT_EQ(o->GetField(QStringLiteral("Enum")), QVariant(qint64(tcGreen)));
  EXPECT_EQ(o->GetField(QStringLiteral("BooleanTrue")).typeId(), QMetaType::Bool);
  // A try block is used here because the message is checked too; FAIL is reached only if nothing
  // was thrown.
  try {
    o->GetField(QStringLiteral("Nope"));
    FAIL();
  } catch (const EUnknownField& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Unknown field: Nope"));
  }
  EXPECT_THROW(o->SetValue(QStringLiteral("Nope"), 1), EUnknownField);

  // The checks below compare with this count, so messages sent before this point do not matter.
  int before = o->notifications;
  o->SetField(QStringLiteral("Integer"), 7);  // equal: no change, no message
  EXPECT_EQ(o->notifications, before);
  // Text is converted to the type of the field, and the real change sends exactly one message.
  o->SetField(QStringLiteral("Integer"), QStringLiteral("12"));
  EXPECT_EQ(o->fInteger, 12);
  EXPECT_EQ(o->notifications, before + 1);
  // The conversion fails before the field is touched, so 12 must still be there afterwards.
  EXPECT_THROW(o->SetField(QStringLiteral("Integer"), QStringLiteral("twelve")), EConvertError);
  EXPECT_EQ(o->fInteger, 12);
  o->SetField(QStringLiteral("Enum"), qint64(tcDeepPurple));
  EXPECT_EQ(o->fEnum, tcDeepPurple);
  o->SetValue(QStringLiteral("String"), QStringLiteral("v"));
  EXPECT_EQ(o->GetValue(QStringLiteral("String")), QVariant(QStringLiteral("v")));
  // A sub-object cannot be replaced through a plain value.
  EXPECT_THROW(o->SetField(QStringLiteral("Part"), 1), EConvertError);
}

TEST(SerializableObject, SavedFilesPassXmllint) {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("event.vre"));
  auto e = NewsEvent();
  // Has characters that XML must escape, quotes, and letters beyond ASCII, to give the outside
  // parser something to object to.
  e->fDescription = QStringLiteral("Nachrichten & <Wetter> \"heute\" – Grüße");
  e->GetXMLDoc()->SaveToFile(path, true);
  QProcess p;
  // Needs xmllint on the search path. Without it the process does not start, the wait returns
  // false and the test fails; it is not skipped.
  p.start(QStandardPaths::findExecutable(QStringLiteral("xmllint")), {QStringLiteral("--noout"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  // Exit code 0 means that xmllint could parse the file. Its error output is shown otherwise.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  auto back = CreateObject<TTestEvent>(nullptr, CreateObject<TTestPart>(nullptr));
  back->LoadFromXML(CreateXMLDocFromFile(path)->GetDocumentElement());
  EXPECT_TRUE(back->Equals(e));
}

// Each field reads the first element of its name, wherever it stands among the others; what
// stands between elements and elements no field names are passed over.
TEST(SerializableObject, FieldsFindTheirElementsInAnyOrder) {
  // The check sees an object that held old values before the load, as set up in the loop below.
  struct Case {
    const char* what;
    QString xml;
    std::function<void(TAllKinds&)> check;
  };
  // The decoys are chosen by shape: Strinh has the length of String and Integex that of Integer,
  // each differing only in the last letter, while Strin and StringX are a shorter and a longer
  // relative. Several cases put a field after one that follows it in the table, so a search that
  // only moves forward would miss it.
  const Case cases[] = {
      {"order of the table reversed",
       QStringLiteral("<A><Part><Count>3</Count><Name>n</Name></Part><Enum>Blue</Enum><Integer>5</Integer>"
                      "<String>s</String></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("s"));
         EXPECT_EQ(o.fInteger, 5);
         EXPECT_EQ(o.fEnum, tcBlue);
         EXPECT_EQ(o.fPart->fName, QStringLiteral("n"));
         EXPECT_EQ(o.fPart->fCount, 3);
       }},
      {"repeated elements: the first counts",
       QStringLiteral("<A><String>first</String><Integer>1</Integer><String>second</String><Integer>2</Integer>"
                      "<Lines><Line>a</Line></Lines><Lines><Line>b</Line></Lines>"
                      "<Part><Name>one</Name></Part><Part><Name>two</Name></Part></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("first"));
         EXPECT_EQ(o.fInteger, 1);
         // Trimmed because only the line itself matters here, not a line end behind it. The second
         // Lines element adds nothing to the first.
         EXPECT_EQ(o.fLines->GetText().trimmed(), QStringLiteral("a"));
         EXPECT_EQ(o.fPart->fName, QStringLiteral("one"));
       }},
      {"unknown elements, text, comments and instructions between",
       QStringLiteral("<A>x<Unknown><String>inner</String></Unknown><!--String--><?String pi?>"
                      "<Integer>9</Integer>tail</A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("def"));  // only a direct child element names a field
         EXPECT_EQ(o.fInteger, 9);
       }},
      {"entities, character references and CDATA",
       QStringLiteral("<A Attr=\"&quot;q&quot;\"><String>a &amp; b &#x263A;</String>"
                      "<Password><![CDATA[<raw>]]></Password></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fAttr, QStringLiteral("\"q\""));
         EXPECT_EQ(o.fString, QStringLiteral("a & b \u263A"));
         EXPECT_EQ(o.fPassword, QStringLiteral("<raw>"));
       }},
      {"empty elements of lists and sub-objects",
       QStringLiteral("<A><Lines/><Part/><Attributes/></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fLines->GetCount(), 0);
         EXPECT_EQ(o.fMap->GetCount(), 0);
         // The object held "old" here, so an empty Part element resets the fields of the
         // sub-object.
         EXPECT_EQ(o.fPart->fName, QString());
         EXPECT_EQ(o.fPart->fCount, 0);
       }},
      {"names that share a prefix or a length with the next field, and a field repeated after others",
       QStringLiteral("<A><Strin>1</Strin><Strinh>2</Strinh><StringX>3</StringX><String>s</String>"
                      "<Attr>4</Attr><Integer>5</Integer><String>again</String><Integex>6</Integex>"
                      "<Boolean>true</Boolean><Integer>7</Integer></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("s"));
         // The Integer element further on, with 7, is a repetition and must not overwrite the 5.
         EXPECT_EQ(o.fInteger, 5);
         EXPECT_TRUE(o.fBoolean);
       }},
      {"only fields far apart in the table, last first",
       QStringLiteral("<A><TimeValue>3.5</TimeValue><String>s</String></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("s"));
         EXPECT_DOUBLE_EQ(o.fTimeValue, 3.5);
         // The object held -1, so this 7 is the default put back by the load.
         EXPECT_EQ(o.fInteger, 7);
       }},
      {"a field element written with another case is no field element",
       QStringLiteral("<A><string>lower</string><INTEGER>3</INTEGER></A>"),
       [](TAllKinds& o) {
         EXPECT_EQ(o.fString, QStringLiteral("def"));
         EXPECT_EQ(o.fInteger, 7);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = CreateObject<TAllKinds>(nullptr);
    // Values from an earlier load are replaced, also by defaults.
    o->fString = QStringLiteral("old");
    // Neither the default 7 nor a number used in the documents, so it cannot be mistaken for a
    // correct result.
    o->fInteger = -1;
    o->fLines->Add(QStringLiteral("old"));
    o->fPart->fName = QStringLiteral("old");
    o->LoadFromXML(Element(c.xml));
    c.check(*o);
  }
}

namespace {

// A sub-object made only on first need, as items make their action lists.
class TLazyOwner : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  // The description of the class, built once on the first call and kept for the life of the
  // program. It names the parent's description, so fields declared there belong to this class too.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TLazyOwner>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TLazyOwner>& f) {
          // The element name, while GetObjectClassID below supplies the Class attribute. Together
          // they give <Lazy Class="LazyOwner"/>.
          f.XMLNodeName(QStringLiteral("Lazy"));
          f.String(QStringLiteral("Name"), &TLazyOwner::fName);
          // Takes the member and also the method that makes it, so that loading or copying can
          // create the part only when there is something to put into it.
          f.LazyObject(QStringLiteral("Part"), &TLazyOwner::fPart, &TLazyOwner::EnsurePart, true);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return QStringLiteral("LazyOwner"); }

  // Returns the same part on every call and creates it on the first. The read scope is opened
  // before fPart is tested and lasts until the return, so the test and the creation happen within
  // one scope.
  Ref<TTestPart> EnsurePart() {
    TReadScope read(*this);
    if (!fPart) fPart = CreateObject<TTestPart>(nullptr);
    return fPart;
  }

  QString fName;
  // Null until EnsurePart is called. Code that reads this member directly has to allow for that.
  Ref<TTestPart> fPart;
};

}  // namespace

// Objects of one class are read one after another, and the elements of each are found whatever
// the objects read before held, in what order and with which other names between: each document
// reads as it does on a thread that read nothing before, into a new object and into one read
// many times.
TEST(SerializableObject, ElementsAreFoundWhateverWasReadBefore) {
  // Documents 3, 4, 6 and 10 are picked by index at the end of the test, so a new one belongs at
  // the end of the list.
  const QString docs[] = {
      QStringLiteral("<A><String>s</String><Integer>1</Integer><Boolean>true</Boolean><TimeValue>4</TimeValue>"
                     "<Enum>Blue</Enum><Part><Name>p</Name><Count>2</Count></Part></A>"),
      QStringLiteral("<A><String>s</String><TimeValue>5</TimeValue><Part><Count>3</Count></Part></A>"),
      QStringLiteral("<A><String>s</String><Markers/><Integer>2</Integer><Markers/><Boolean>true</Boolean></A>"),
      QStringLiteral("<A><Integer>3</Integer><String>t</String><Integer>4</Integer><String>u</String></A>"),
      QStringLiteral("<A><Strin>x</Strin><String>v</String><Integex>9</Integex><Integer>5</Integer></A>"),
      QStringLiteral("<A><AVeryLongNameThatNoFieldOfTheClassHasAtAll/><String>w</String>"
                     "<AVeryLongNameThatNoFieldOfTheClassHasAtAll/><Integer>6</Integer></A>"),
      QStringLiteral("<A><Markers/><String>m</String><string>lower</string><Markers/><TimeValue>7</TimeValue>"
                     "<Markers/></A>"),
      QStringLiteral("<A><Part><Name>q</Name></Part><Enum>Green</Enum><TimeValue>8</TimeValue><Boolean>true</Boolean>"
                     "<Integer>7</Integer><String>r</String></A>"),
      QStringLiteral("<A/>"),
      QStringLiteral("<A><Markers/></A>"),
      QStringLiteral("<A><Part/><Part><Name>second</Name></Part><Markers/><Part><Name>third</Name></Part></A>"),
  };
  constexpr int kDocs = int(std::size(docs));
  const auto saved = [](TSerializableObject& o) { return o.GetXML(false).toStdString(); };
  // The document read into `o` by a thread that read nothing before.
  const auto readAlone = [&](TAllKinds& o, const QString& xml) {
    // Declared outside the thread and filled inside it by reference. This holds because the thread
    // is joined before the function returns.
    std::string text;
    // The thread is joined at once, so nothing runs in parallel. Its purpose is to start without
    // any memory kept per thread from earlier loads.
    std::thread([&] {
      o.LoadFromXML(Element(xml));
      text = saved(o);
    }).join();
    return text;
  };
  std::vector<std::string> alone;
  // The reference results, one for each document with the same index. The temporary object lives
  // until the end of the whole expression, and so until its thread has finished.
  for (const QString& xml : docs) alone.push_back(readAlone(*CreateObject<TAllKinds>(nullptr), xml));
  // Objects of other classes read between, enough of them to push this one's memory out.
  const auto readOthers = [] {
    // Loads one small document into each of several classes, the last being TAllKinds itself.
    CreateObject<TTestPart>(nullptr)->LoadFromXML(Element(QStringLiteral("<P><Count>1</Count><Name>n</Name></P>")));
    CreateObject<TTestBase>(nullptr)->LoadFromXML(Element(QStringLiteral("<B><Title>t</Title></B>")));
    CreateObject<TTestDerived>(nullptr)->LoadFromXML(
        Element(QStringLiteral("<D><Extra>1</Extra><Markers/><Title>t</Title></D>")));
    CreateObject<TLazyOwner>(nullptr)->LoadFromXML(Element(QStringLiteral("<L><Name>n</Name></L>")));
    CreateObject<TAllKinds>(nullptr)->LoadFromXML(Element(QStringLiteral("<A><Integer>1</Integer></A>")));
  };
  // A sequence of document indexes to be read one after another, with or without loads of other
  // classes between them.
  struct Order {
    const char* what;
    std::vector<int> docs;
    bool othersBetween;
  };
  std::vector<int> forward, backward, twice, alternating;
  for (int i = 0; i < kDocs; ++i) {
    forward.push_back(i);
    backward.insert(backward.begin(), i);
    twice.insert(twice.end(), {i, i});
    // Follows each document by a distant one: 0 by 3, 1 by 10, 2 by 17 % 11 = 6. As 7 and 11 have
    // no common factor, each of the 11 documents comes up exactly once as the follower.
    alternating.insert(alternating.end(), {i, (i * 7 + 3) % kDocs});
  }
  const Order orders[] = {
      {"in the table's order", forward, false},
      {"backwards", backward, false},
      {"each twice", twice, false},
      {"alternating", alternating, false},
      {"with other classes read between", alternating, true},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    // A sub-object without its element keeps what it held: the object read many times is
    // compared with one that read the same documents, each on a thread of its own.
    auto reused = CreateObject<TAllKinds>(nullptr);
    // The counterpart of the reused object. It must be given the same documents in the same order,
    // once each, or the two would differ for reasons that have nothing to do with the search for
    // elements.
    auto reusedAlone = CreateObject<TAllKinds>(nullptr);
    for (int i : order.docs) {
      SCOPED_TRACE(docs[i].toStdString());
      auto fresh = CreateObject<TAllKinds>(nullptr);
      fresh->LoadFromXML(Element(docs[i]));
      EXPECT_EQ(saved(*fresh), alone[size_t(i)]);
      reused->LoadFromXML(Element(docs[i]));
      // Does the load into the counterpart as well as returning its text, so it may be called only
      // once per document.
      EXPECT_EQ(saved(*reused), readAlone(*reusedAlone, docs[i]));
      // Comes after the comparisons, so it disturbs what is remembered for the next document.
      if (order.othersBetween) readOthers();
    }
  }
  // A few of the values themselves, for a fault that every thread would share.
  auto o = CreateObject<TAllKinds>(nullptr);
  o->LoadFromXML(Element(docs[3]));
  EXPECT_EQ(o->fString, QStringLiteral("t"));
  // The document has a second Integer with 4, which must not win.
  EXPECT_EQ(o->fInteger, 3);
  o->LoadFromXML(Element(docs[4]));
  EXPECT_EQ(o->fString, QStringLiteral("v"));
  EXPECT_EQ(o->fInteger, 5);
  o->LoadFromXML(Element(docs[6]));
  EXPECT_EQ(o->fString, QStringLiteral("m"));
  EXPECT_DOUBLE_EQ(o->fTimeValue, 7);
  o->LoadFromXML(Element(docs[10]));
  // The first Part element is empty and counts; the names in the second and third are ignored.
  EXPECT_EQ(o->fPart->fName, QString());
}

TEST(SerializableObject, SubObjectMadeOnFirstNeedReadsWritesAndCopiesLikeAnEmptyOne) {
  auto fresh = CreateObject<TLazyOwner>(nullptr);
  // Not made by a load or a copy that has nothing for it, written as an empty one is: not at all.
  fresh->LoadFromXML(Element(QStringLiteral("<A><Name>n</Name></A>")));
  fresh->Load(JSONToPersistentStorage(QStringLiteral("{\"Name\":\"n\"}")));
  fresh->Assign(CreateObject<TLazyOwner>(nullptr));
  // Two loads and one assignment, none with anything for the part, and it has still not been made.
  EXPECT_EQ(fresh->fPart, nullptr);
  // The loads had set Name to "n", but assigning from a new owner put it back to its default, so
  // it is missing here.
  EXPECT_EQ(fresh->GetXML(false), QStringLiteral("<Lazy Class=\"LazyOwner\"/>"));
  // A part that was never made is absent from the tree too, whereas the ordinary sub-object of
  // TAllKinds appears there even at its defaults.
  EXPECT_EQ(fresh->Save(0)->AsJSon(false, true), QStringLiteral("{\"Class\":\"LazyOwner\"}"));

  // Made for a stored value, from XML and from the tree.
  auto x = CreateObject<TLazyOwner>(nullptr);
  x->LoadFromXML(Element(QStringLiteral("<A><Part><Name>p</Name><Count>2</Count></Part></A>")));
  // Must hold before the part is used in the next line.
  ASSERT_NE(x->fPart, nullptr);
  EXPECT_EQ(x->fPart->fCount, 2);
  auto t = CreateObject<TLazyOwner>(nullptr);
  t->Load(x->Save(0));
  ASSERT_NE(t->fPart, nullptr);
  EXPECT_TRUE(t->Equals(x));
  // A later load without it keeps the one made (and clears it as any sub-object).
  const Ref<TTestPart> made = t->fPart;
  t->LoadFromXML(Element(QStringLiteral("<A/>")));
  // The same part object, so a reference taken earlier remains the owner's part after further
  // loads.
  EXPECT_EQ(t->fPart, made);

  // Copies either way: into an owner that has not made it, and from one that has not.
  auto copy = std::dynamic_pointer_cast<TLazyOwner>(x->Clone());
  ASSERT_NE(copy->fPart, nullptr);
  // The clone makes a part of its own and does not share the one of the source.
  EXPECT_NE(copy->fPart, x->fPart);
  EXPECT_EQ(copy->fPart->fName, QStringLiteral("p"));
  // The source has no part, which counts as one at its defaults: the part of the target stays, and
  // its fields are reset.
  copy->Assign(CreateObject<TLazyOwner>(nullptr));
  EXPECT_EQ(copy->fPart->fName, QString());
  EXPECT_EQ(copy->fPart->fCount, 0);
}

TEST(SerializableObject, SubObjectsAreWrittenInPlaceAndLeftOutWhenEmpty) {
  // Written into the owner's element as SaveAsXMLRenamed writes them on their own; one left
  // without content is not written at all, nor anything of it.
  auto x = CreateObject<TLazyOwner>(nullptr);
  x->LoadFromXML(Element(QStringLiteral("<A><Name>n</Name><Part><Name>p</Name><Count>2</Count></Part></A>")));
  ASSERT_NE(x->fPart, nullptr);
  // Writes the part into a document of its own under the name it has in the owner, to get the
  // reference text.
  const QString alone = x->fPart->SaveAsXMLRenamed(CreateXMLDoc(), QStringLiteral("Part"), 0)->GetXML(false);
  // Guards the comparison below: the reference must really have the content, or finding it in the
  // whole would prove little.
  EXPECT_TRUE(alone.contains(QStringLiteral("<Count>2</Count>"))) << alone.toStdString();
  const QString whole = x->GetXML(false);
  EXPECT_TRUE(whole.contains(alone)) << whole.toStdString();
  // The part is declared last in the field table, so only the closing tag of the owner may follow
  // it.
  EXPECT_TRUE(whole.endsWith(alone + QStringLiteral("</Lazy>"))) << whole.toStdString();

  // Made, but at its defaults: nothing inside its element.
  auto y = CreateObject<TLazyOwner>(nullptr);
  y->fName = QStringLiteral("n");
  // Makes the part without giving it any value. From here on, the owner has one that has nothing
  // to save.
  ASSERT_NE(y->EnsurePart(), nullptr);
  auto doc = y->GetXMLDoc();
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<Lazy Class=\"LazyOwner\"><Name>n</Name></Lazy>"));
  // The name must be missing from the UTF-8 form as well. No other name or value in this document
  // has "Part" in it.
  EXPECT_FALSE(doc->GetXMLUTF8(true).contains("Part"));
}

TEST(SerializableObject, SavedAsTextOrIntoNodesAlike) {
  // An object saved on its own is written as text; saved into an element of nodes it goes through
  // the nodes. Both give the same document, and it reads back to an equal object.
  const QString values[] = {QString(), QStringLiteral("plain"), QStringLiteral("a<b>&c; \"q\" ]]>"),
                            QStringLiteral("l1\nl2\tt\r\n"), QString::fromLatin1("\x01\x1f"), QStringLiteral(" "),
                            QStringLiteral("Grüße 日本 😀")};
  for (const QString& v : values) {
    SCOPED_TRACE(v.toStdString());
    auto o = CreateObject<TAllKinds>(nullptr);
    // The same text goes into an element, an attribute, a sub-object, a list line and map values,
    // since each place may escape it differently.
    o->fString = v;
    o->fAttr = v;
    o->fInteger = -7;
    o->fSetTagged = TTestColors::FromBits((1u << tcGreen) | (1u << tcDeepPurple));
    o->fSetPlain = TTestColors::FromBits(1u << tcBlue);
    o->fPart->fName = v;
    o->fPart->fCount = 3;
    o->fLines->Add(v)->Add(QStringLiteral("two"));
    o->fMap->SetValue(QStringLiteral("Genre"), v);
    o->fMap->SetValue(QStringLiteral("Näme"), QStringLiteral("x"));
    o->fAttrMap->SetValue(QStringLiteral("k"), v);

    auto asText = o->GetXMLDoc();
    // Builds by hand what a save of the whole object produces: the element with the class's node
    // name, the Class attribute, then the fields through SaveXMLData.
    auto asNodes = CreateXMLDoc();
    auto element = asNodes->CreateElement(o->GetXMLNodeName());
    element->SetAttribute(QStringLiteral("Class"), o->GetObjectClassID());
    o->SaveXMLData(element, 0);
    asNodes->SetDocumentElement(element);
    EXPECT_EQ(asText->GetXML(false), asNodes->GetXML(false));
    // The formatted form is compared too, as indentation and line ends could differ even where the
    // compact text agrees.
    EXPECT_EQ(asText->GetXMLUTF8(true), asNodes->GetXMLUTF8(true));

    auto back = CreateObject<TAllKinds>(nullptr);
    back->LoadFromXML(o->GetXMLDoc()->GetDocumentElement());
    EXPECT_TRUE(back->Equals(o));
    // Equal objects must also save to equal text, which catches a difference that Equals might not
    // look at.
    EXPECT_EQ(back->GetXML(false), o->GetXML(false));
  }
}

namespace {

// A class whose constructor gives every field its default, as it declares; the later objects of
// such a class are not given them again.
class TFreshDefaults : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  // Descendants below name this description as their parent, which is how they get its three
  // fields without declaring any.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TFreshDefaults>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TFreshDefaults>& f) {
          // A promise by the class that the members' initial values are the declared defaults.
          // Whoever changes a default in this table must change the member's initial value with
          // it, as with the 3 of Count.
          f.ConstructorGivesDefaults();
          f.String(QStringLiteral("Name"), &TFreshDefaults::fName);
          f.Float(QStringLiteral("Level"), &TFreshDefaults::fLevel);
          f.Integer(QStringLiteral("Count"), &TFreshDefaults::fCount, 3);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Null after construction, which is the default meant here; an empty text that is not null is a
  // different state.
  QString fName;
  double fLevel = 0;
  int32_t fCount = 3;
};

// Descendants whose constructors start one member elsewhere than its default, each with a
// description of its own (so that its first object is the one checked)...
enum class TStart { EmptyName, NegativeZeroLevel, OtherCount };
// Every value of the parameter gives a separate class with its own static description, so each has
// a first object of its own.
template <TStart Start>
class TStartsElsewhere : public TFreshDefaults {
public:
  // The parent's constructor has run by then, so exactly one member is moved away from its
  // default.
  explicit TStartsElsewhere(Ref<IInstanceData> instance) : TFreshDefaults(std::move(instance)) {
    if constexpr (Start == TStart::EmptyName) fName = QStringLiteral("");  // empty, but not null
    else if constexpr (Start == TStart::NegativeZeroLevel) fLevel = -0.0;
    else fCount = 4;
  }
  // Adds no fields of its own. The separate description is the whole point of declaring it.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls =
        TPersistentClass::Declare<TStartsElsewhere>(&TFreshDefaults::PersistentClass(), [](auto&) {});
    return cls;
  }
  // Without this override, objects would report the parent's description and count as objects of
  // that class.
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// ...and one that shares its parent's description.
class TSharesTheDescription : public TFreshDefaults {
public:
  // GetPersistentClass is not overridden, so these objects go by the parent's description although
  // their Count starts at 5.
  explicit TSharesTheDescription(Ref<IInstanceData> instance) : TFreshDefaults(std::move(instance)) { fCount = 5; }
};

}  // namespace

TEST(SerializableObject, EveryNewObjectHoldsTheDefaultsWhateverItsConstructorGaveIt) {
  struct TCase {
    const char* name;
    std::function<Ref<TFreshDefaults>()> make;
  };
  // The order matters: the first case creates objects of the parent class, so by the last one the
  // shared description has already seen its first object.
  const TCase cases[] = {
      {"constructor gives the defaults", [] { return CreateObject<TFreshDefaults>(nullptr); }},
      {"empty text for a null default",
       [] { return Ref<TFreshDefaults>(CreateObject<TStartsElsewhere<TStart::EmptyName>>(nullptr)); }},
      {"-0 for a default of 0",
       [] { return Ref<TFreshDefaults>(CreateObject<TStartsElsewhere<TStart::NegativeZeroLevel>>(nullptr)); }},
      {"another number",
       [] { return Ref<TFreshDefaults>(CreateObject<TStartsElsewhere<TStart::OtherCount>>(nullptr)); }},
      {"a class made after its parent, sharing the parent's description",
       [] { return Ref<TFreshDefaults>(CreateObject<TSharesTheDescription>(nullptr)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The first object of a class and the later ones alike.
    for (int i = 0; i < 3; ++i) {
      auto object = c.make();
      // Tested with isNull because QString compares null and empty text as equal, which would hide
      // the difference.
      EXPECT_TRUE(object->fName.isNull());
      EXPECT_EQ(object->fLevel, 0.0);
      // Needed beside the comparison above, since -0.0 == 0.0 is true; only the sign bit tells
      // them apart.
      EXPECT_FALSE(std::signbit(object->fLevel));
      EXPECT_EQ(object->fCount, 3);
    }
  }
}
