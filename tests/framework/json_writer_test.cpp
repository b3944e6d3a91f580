// Trees of every kind of value written in the four layouts (compact or indented, escaped or
// not), each to the text it has always been written as; and long arrays of separately made trees
// (as a playlist's saved items are), written element by element as each is alone.
#include "framework/persistent_storage.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velora;

namespace {

QString Text(const char16_t* s) { return QString::fromUtf16(s); }

// Members of every kind, names among them that need escaping, and the empty name.
Ref<IPersistentStorage> EveryKind() {
  // The expected texts list the members sorted by code unit, not in the order they are added here:
  // the empty name comes first, and B before a.
  auto o = CreatePersistentObject();
  o->SetNull(QStringLiteral("null"));
  o->SetBoolean(QStringLiteral("t"), true)->SetBoolean(QStringLiteral("f"), false);
  o->SetInteger(QStringLiteral("i"), -42)->SetNumber(QStringLiteral("d"), 12.25);
  o->SetString(QStringLiteral("s"), QStringLiteral("plain text"));
  o->SetString(QString(), QStringLiteral("empty name"));
  o->SetString(Text(u"n\"a/m\\e\u00e9"), QString());
  o->SetString(QStringLiteral("B"), QStringLiteral("upper first"));
  o->CreateArray(QStringLiteral("ea"));
  o->CreateObject(QStringLiteral("eo"));
  // CreateArray and AddObject attach a new node and return it for filling, while Add takes a node
  // made separately; this array mixes both ways.
  auto a = o->CreateArray(QStringLiteral("a"));
  a->AddNumber(1);
  a->AddString(QStringLiteral("two"));
  a->AddBoolean(false);
  a->Add(CreatePersistentNull());
  a->AddObject()->SetNumber(QStringLiteral("x"), 0.5);
  a->Add(CreatePersistentArray());
  a->Add(CreatePersistentObject());
  return o;
}

Ref<IPersistentStorage> Strings() {
  auto a = CreatePersistentArray();
  const QString values[] = {
      QString(),
      QStringLiteral("a"),
      QStringLiteral("seven c"),
      QStringLiteral("eight ch"),
      QStringLiteral("nine char"),
      QStringLiteral("a text of some forty characters, no more"),
      QStringLiteral("a text of some forty \"characters\", no more"),
      Text(u"\u0001\u0002\u001f\u007f\u0080"),
      Text(u"\b\t\n\f\r"),
      QString(QChar(0)) + QStringLiteral("after a null") + QChar(0),
      QStringLiteral("\"quoted\" and \\back\\slashed/ and /slashed/"),
      Text(u"caf\u00e9 \u20ac \u2028 \uffff"),
      Text(u"pair \U0001F600 end"),
      QStringLiteral("lone high ") + QChar(0xD83D) + QStringLiteral(" and low ") + QChar(0xDE00),
      QString(QChar(0xDBFF)),
      QString(QChar(0xDC00)) + QChar(0xD800),
  };
  for (const QString& v : values) a->AddString(v);
  return a;
}

Ref<IPersistentStorage> Numbers() {
  auto a = CreatePersistentArray();
  // Fractions are rounded to 15 significant digits: 2.0 / 3 gives 0.666666666666667. A whole value
  // that fits a signed 64-bit integer is written in full, so 1e16 shows all its zeros, while
  // 1.5e300 takes the exponent form. Among the small values the form changes between 0.00001 and
  // 1E-6. Minus zero loses its sign, and NaN and the infinities, which JSON cannot express, become
  // null.
  const double values[] = {0,
                           -0.0,
                           1,
                           -1,
                           0.5,
                           -12.25,
                           0.0001,
                           0.00012,
                           123456789.1234,
                           99999999999.9999,
                           1e11 + 0.5,
                           0.1,
                           1.0 / 3,
                           2.0 / 3,
                           1e15,
                           1e16,
                           1.5e300,
                           -2.5e-7,
                           1e-5,
                           1e-6,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::max(),
                           9223372036854775807.0,
                           -9223372036854775808.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) a->AddNumber(v);
  // The double literal 9223372036854775807.0 above rounds to 2^63 and is written as
  // 9.22337203685478E18; an integer node keeps all 19 digits.
  a->Add(CreatePersistentInteger(std::numeric_limits<int64_t>::max()));
  a->Add(CreatePersistentInteger(std::numeric_limits<int64_t>::min()));
  return a;
}

// Arrays and objects in turn, twelve deep, with a member beside each.
Ref<IPersistentStorage> Deep() {
  auto root = CreatePersistentObject();
  Ref<IPersistentObject> o = root;
  for (int i = 0; i < 6; ++i) {
    o->SetInteger(QStringLiteral("level"), i);
    auto a = o->CreateArray(QStringLiteral("down"));
    a->AddNumber(i);
    // The object added in round i is filled in round i + 1, so the one from round 5 stays empty
    // and ends the tree as {}. "level" is set before "down" but written after it, because members
    // are sorted.
    o = a->AddObject();
  }
  return root;
}

}  // namespace

TEST(JSONWriter, TreesInEveryLayout) {
  // A C++ hex escape takes in as many hex digits as follow it, so \xe9 directly before a letter
  // such as e would become another character. In the expected literals a character that is no hex
  // digit follows each one.
  struct Case {
    const char* name;
    std::function<Ref<IPersistentStorage>()> tree;
    const char16_t* compact;
    const char16_t* compactEscaped;
    // Each level indents by one space after \r\n. Object members and the closing brace get lines
    // of their own; an array breaks only after its opening bracket and keeps its closing one on
    // the line of the last item. Empty containers stay [] and {}, and the colon gains a space.
    const char16_t* indented;
    const char16_t* indentedEscaped;
    // False for the numbers: the largest double is written as 1.79769313486232E308, which is above
    // the largest double, so it would read as infinity and then be written as null.
    bool readsBack = true;
  } cases[] = {
      {"every kind", EveryKind,
       u"{\"\":\"empty name\",\"B\":\"upper first\",\"a\":[1,\"two\",false,null,{\"x\":0.5},[],{}],\"d\":12.25,\"ea\":[],\"eo\":{},\"f\":false,\"i\":-42,\"n\\\"a/m\\\\e\xe9\":\"\",\"null\":null,\"s\":\"plain text\",\"t\":true}",
       u"{\"\":\"empty name\",\"B\":\"upper first\",\"a\":[1,\"two\",false,null,{\"x\":0.5},[],{}],\"d\":12.25,\"ea\":[],\"eo\":{},\"f\":false,\"i\":-42,\"n\\\"a\\/m\\\\e\\u00e9\":\"\",\"null\":null,\"s\":\"plain text\",\"t\":true}",
       u"{\r\n \"\": \"empty name\",\r\n \"B\": \"upper first\",\r\n \"a\": [\r\n  1,\"two\",false,null,{\r\n   \"x\": 0.5\r\n  },[],{}],\r\n \"d\": 12.25,\r\n \"ea\": [],\r\n \"eo\": {},\r\n \"f\": false,\r\n \"i\": -42,\r\n \"n\\\"a/m\\\\e\xe9\": \"\",\r\n \"null\": null,\r\n \"s\": \"plain text\",\r\n \"t\": true\r\n}",
       u"{\r\n \"\": \"empty name\",\r\n \"B\": \"upper first\",\r\n \"a\": [\r\n  1,\"two\",false,null,{\r\n   \"x\": 0.5\r\n  },[],{}],\r\n \"d\": 12.25,\r\n \"ea\": [],\r\n \"eo\": {},\r\n \"f\": false,\r\n \"i\": -42,\r\n \"n\\\"a\\/m\\\\e\\u00e9\": \"\",\r\n \"null\": null,\r\n \"s\": \"plain text\",\r\n \"t\": true\r\n}"},
      {"strings", Strings,
       u"[\"\",\"a\",\"seven c\",\"eight ch\",\"nine char\",\"a text of some forty characters, no more\",\"a text of some forty \\\"characters\\\", no more\",\"\x1\x2\x1f\x7f\x80\",\"\b\t\n\f\r\",\"\\u0000after a null\\u0000\",\"\\\"quoted\\\" and \\\\back\\\\slashed/ and /slashed/\",\"caf\xe9 \x20ac \x2028 \xffff\",\"pair \xd83d\xde00 end\",\"lone high \xd83d and low \xde00\",\"\xdbff\",\"\xdc00\xd800\"]",
       u"[\"\",\"a\",\"seven c\",\"eight ch\",\"nine char\",\"a text of some forty characters, no more\",\"a text of some forty \\\"characters\\\", no more\",\"\\u0001\\u0002\\u001f\x7f\\u0080\",\"\\b\\t\\n\\f\\r\",\"\\u0000after a null\\u0000\",\"\\\"quoted\\\" and \\\\back\\\\slashed\\/ and \\/slashed\\/\",\"caf\\u00e9 \\u20ac \\u2028 \\uffff\",\"pair \\ud83d\\ude00 end\",\"lone high \\ud83d and low \\ude00\",\"\\udbff\",\"\\udc00\\ud800\"]",
       u"[\r\n \"\",\"a\",\"seven c\",\"eight ch\",\"nine char\",\"a text of some forty characters, no more\",\"a text of some forty \\\"characters\\\", no more\",\"\x1\x2\x1f\x7f\x80\",\"\b\t\n\f\r\",\"\\u0000after a null\\u0000\",\"\\\"quoted\\\" and \\\\back\\\\slashed/ and /slashed/\",\"caf\xe9 \x20ac \x2028 \xffff\",\"pair \xd83d\xde00 end\",\"lone high \xd83d and low \xde00\",\"\xdbff\",\"\xdc00\xd800\"]",
       u"[\r\n \"\",\"a\",\"seven c\",\"eight ch\",\"nine char\",\"a text of some forty characters, no more\",\"a text of some forty \\\"characters\\\", no more\",\"\\u0001\\u0002\\u001f\x7f\\u0080\",\"\\b\\t\\n\\f\\r\",\"\\u0000after a null\\u0000\",\"\\\"quoted\\\" and \\\\back\\\\slashed\\/ and \\/slashed\\/\",\"caf\\u00e9 \\u20ac \\u2028 \\uffff\",\"pair \\ud83d\\ude00 end\",\"lone high \\ud83d and low \\ude00\",\"\\udbff\",\"\\udc00\\ud800\"]"},
      {"numbers", Numbers,
       u"[0,0,1,-1,0.5,-12.25,0.0001,0.00012,123456789.1234,99999999999.9999,100000000000.5,0.1,0.333333333333333,0.666666666666667,1000000000000000,10000000000000000,1.5E300,-2.5E-7,0.00001,1E-6,2.2250738585072E-308,4.94065645841247E-324,1.79769313486232E308,9.22337203685478E18,-9223372036854775808,null,null,null,9223372036854775807,-9223372036854775808]",
       u"[0,0,1,-1,0.5,-12.25,0.0001,0.00012,123456789.1234,99999999999.9999,100000000000.5,0.1,0.333333333333333,0.666666666666667,1000000000000000,10000000000000000,1.5E300,-2.5E-7,0.00001,1E-6,2.2250738585072E-308,4.94065645841247E-324,1.79769313486232E308,9.22337203685478E18,-9223372036854775808,null,null,null,9223372036854775807,-9223372036854775808]",
       u"[\r\n 0,0,1,-1,0.5,-12.25,0.0001,0.00012,123456789.1234,99999999999.9999,100000000000.5,0.1,0.333333333333333,0.666666666666667,1000000000000000,10000000000000000,1.5E300,-2.5E-7,0.00001,1E-6,2.2250738585072E-308,4.94065645841247E-324,1.79769313486232E308,9.22337203685478E18,-9223372036854775808,null,null,null,9223372036854775807,-9223372036854775808]",
       u"[\r\n 0,0,1,-1,0.5,-12.25,0.0001,0.00012,123456789.1234,99999999999.9999,100000000000.5,0.1,0.333333333333333,0.666666666666667,1000000000000000,10000000000000000,1.5E300,-2.5E-7,0.00001,1E-6,2.2250738585072E-308,4.94065645841247E-324,1.79769313486232E308,9.22337203685478E18,-9223372036854775808,null,null,null,9223372036854775807,-9223372036854775808]", false},
      {"deep", Deep,
       u"{\"down\":[0,{\"down\":[1,{\"down\":[2,{\"down\":[3,{\"down\":[4,{\"down\":[5,{}],\"level\":5}],\"level\":4}],\"level\":3}],\"level\":2}],\"level\":1}],\"level\":0}",
       u"{\"down\":[0,{\"down\":[1,{\"down\":[2,{\"down\":[3,{\"down\":[4,{\"down\":[5,{}],\"level\":5}],\"level\":4}],\"level\":3}],\"level\":2}],\"level\":1}],\"level\":0}",
       u"{\r\n \"down\": [\r\n  0,{\r\n   \"down\": [\r\n    1,{\r\n     \"down\": [\r\n      2,{\r\n       \"down\": [\r\n        3,{\r\n         \"down\": [\r\n          4,{\r\n           \"down\": [\r\n            5,{}],\r\n           \"level\": 5\r\n          }],\r\n         \"level\": 4\r\n        }],\r\n       \"level\": 3\r\n      }],\r\n     \"level\": 2\r\n    }],\r\n   \"level\": 1\r\n  }],\r\n \"level\": 0\r\n}",
       u"{\r\n \"down\": [\r\n  0,{\r\n   \"down\": [\r\n    1,{\r\n     \"down\": [\r\n      2,{\r\n       \"down\": [\r\n        3,{\r\n         \"down\": [\r\n          4,{\r\n           \"down\": [\r\n            5,{}],\r\n           \"level\": 5\r\n          }],\r\n         \"level\": 4\r\n        }],\r\n       \"level\": 3\r\n      }],\r\n     \"level\": 2\r\n    }],\r\n   \"level\": 1\r\n  }],\r\n \"level\": 0\r\n}"},
      {"empty array", [] { return Ref<IPersistentStorage>(CreatePersistentArray()); },
       u"[]",
       u"[]",
       u"[]",
       u"[]"},
      {"empty object", [] { return Ref<IPersistentStorage>(CreatePersistentObject()); },
       u"{}",
       u"{}",
       u"{}",
       u"{}"},
  };
  for (const Case& c : cases) {
    // One tree is written four times, so a writer that changed the tree would show up in a later
    // layout.
    auto tree = c.tree();
    EXPECT_EQ(tree->AsJSon(false, false), Text(c.compact)) << c.name;
    EXPECT_EQ(tree->AsJSon(false, true), Text(c.compactEscaped)) << c.name;
    EXPECT_EQ(tree->AsJSon(true, false), Text(c.indented)) << c.name;
    EXPECT_EQ(tree->AsJSon(true, true), Text(c.indentedEscaped)) << c.name;
    // The same tree read from its text (one block of memory for all its nodes) writes alike;
    // numbers rounded to 15 digits read back as other numbers.
    if (!c.readsBack) continue;
    auto parsed = JSONToPersistentStorage(Text(c.compactEscaped));
    EXPECT_EQ(parsed->AsJSon(false, false), Text(c.compact)) << c.name;
    EXPECT_EQ(parsed->AsJSon(true, true), Text(c.indentedEscaped)) << c.name;
  }
}

// A long array whose elements are trees of their own (parsed one by one, as a playlist's items
// are saved one by one), of growing size, with shared, heap-made and scalar elements among them:
// the array's text is its elements' texts in order, whatever the layout.
TEST(JSONWriter, LongArraysOfSeparateTreesWriteAsTheirElements) {
  auto array = CreatePersistentArray();
  std::vector<Ref<IPersistentStorage>> elements;
  for (int i = 0; i < 3000; ++i) {
    Ref<IPersistentStorage> element;
    // Remainders 0, 1 and 2 fall to the default branch, so a run of seven mixes parsed, heap-made,
    // scalar and repeated elements.
    switch (i % 7) {
      case 3: element = EveryKind(); break;               // nodes on the heap
      case 5: element = CreatePersistentNumber(i + 0.25); break;
      case 4: {
        // More names than a writer keeps at once, some of them long or escaped.
        auto o = CreatePersistentObject();
        // The step is 1, 2 or 3, giving 100, 50 or 34 names. The cut leaves at least four
        // characters, which hold the whole number and the space after it, so no two names are
        // equal. Longer cuts reach the quotes: m = 7 leaves eleven characters, up to the o of
        // "of".
        for (int m = 0; m < 100; m += 1 + i % 3) o->SetInteger(QStringLiteral("%1 member \"of\" a long object").arg(m).left(4 + m % 30), m);
        element = o;
        break;
      }
      // i / 2 is below i, so the element exists. i = 6 takes element 3, and i = 13 takes element
      // 6, which is that same tree again, so one node stands at several places in the array.
      case 6: element = elements[size_t(i / 2)]; break;   // an element met before
      default: {
        // Later elements are larger than the first ones.
        QString title = QStringLiteral("title %1 \"q\" /s/ \u00e9").arg(i);
        // The title goes into JSON made by hand, so its quotes must be escaped first; the slashes
        // and é need nothing. It contains no percent sign, so the second arg finds only %2.
        QString json = QStringLiteral("{\"Class\":\"TItem\",\"Title\":\"%1\",\"Attributes\":{\"a\":\"x%2\"},\"Cues\":[")
                           .arg(title.replace(u'"', QStringLiteral("\\\"")))
                           .arg(i);
        // One item for i below 300, ten from 2700 on. %1 is empty for the first item and a comma
        // for later ones, and the dot ends the placeholder %2, so item 1 becomes {"Position":1.5}.
        for (int c = 0; c < 1 + i / 300; ++c) json += QStringLiteral("%1{\"Position\":%2.5}").arg(c ? "," : "").arg(c);
        json += QStringLiteral("]}");
        element = JSONToPersistentStorage(json);
      }
    }
    elements.push_back(element);
    array->Add(element);
  }
  // And one text longer than the writer's estimate for texts.
  elements.push_back(CreatePersistentString(QString(5000, u'\u00e9') + QStringLiteral("/\"end")));
  // With escaping, each of the 5000 é takes six characters, 30000 in all.
  array->Add(elements.back());
  for (const bool indent : {false, true}) {
    for (const bool escape : {false, true}) {
      QString expected = QStringLiteral("[");
      if (indent) expected += QStringLiteral("\r\n ");
      for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) expected += u',';
        // The replacement below may shift all line breaks because no string among these elements
        // contains \r\n, so each one found belongs to the layout.
        QString text = elements[i]->AsJSon(indent, escape);
        // An element inside the array is indented one level deeper.
        if (indent) text.replace(QStringLiteral("\r\n"), QStringLiteral("\r\n "));
        expected += text;
      }
      expected += u']';
      EXPECT_EQ(array->AsJSon(indent, escape), expected) << indent << escape;
    }
  }
}
