/*
 * Checks the value tree (objects, arrays, strings, numbers, booleans and nulls) and the JSON text
 * it is written to and read from. The first tests change trees through their setters, finders and
 * enumerators. The JSONText tests then write trees, parse texts and compare the two directions.
 * Number formatting is also held against a slow reference built on std::to_chars. Several tests
 * repeat their checks under other locales, since the text must not depend on them.
 */
#include "framework/persistent_storage.h"

#include "framework/json_text.h"
#include "scoped_locale.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace velora;

namespace {

// The form used for comparing: no line breaks or blanks, and non-ASCII characters escaped.
QString Compact(const Ref<IPersistentStorage>& n) { return n->AsJSon(false, true); }

}  // namespace

TEST(PersistentStorage, SettersReplaceMembersOfAnyKindAndAddRefusesDuplicates) {
  auto o = CreatePersistentObject();
  // A setter returns the object, not the new member, so calls can be chained.
  o->SetString(QStringLiteral("a"), QStringLiteral("x"))->SetString(QStringLiteral("a"), QStringLiteral("y"));
  EXPECT_EQ(o->GetCount(), 1);
  EXPECT_EQ(o->FindString(QStringLiteral("a"), {}), QStringLiteral("y"));
  o->SetNumber(QStringLiteral("a"), 1);
  EXPECT_EQ(o->GetCount(), 1);
  EXPECT_EQ(o->GetValue(QStringLiteral("a"))->GetType(), ptNumber);
  o->SetObject(QStringLiteral("a"), CreatePersistentObject());
  o->SetNull(QStringLiteral("a"));
  EXPECT_EQ(o->GetCount(), 1);
  EXPECT_EQ(o->GetValue(QStringLiteral("a"))->GetType(), ptNull);

  // Unlike the setters, Add and CreateArray refuse a name that is taken, and the old member
  // survives the failed call.
  EXPECT_THROW(o->Add(QStringLiteral("a"), CreatePersistentBoolean(true)), EListError);
  EXPECT_THROW(o->CreateArray(QStringLiteral("a")), EListError);
  EXPECT_EQ(o->GetValue(QStringLiteral("a"))->GetType(), ptNull);
  try {
    o->GetValue(QStringLiteral("zz"));
    // Reached when GetValue returns instead of throwing.
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No such item: zz"));
  }
}

// The As... casts throw on a value of another kind, while the Find... methods quietly return the
// caller's default. FindString is more generous and also turns a number into text, but not a
// boolean.
TEST(PersistentStorage, KindCastsAndFindersFallBackToDefaults) {
  auto o = CreatePersistentObject();
  o->SetString(QStringLiteral("s"), QStringLiteral("12"));
  o->SetNumber(QStringLiteral("n"), 2.5);
  o->SetBoolean(QStringLiteral("b"), true);
  o->CreateArray(QStringLiteral("arr"))->AddNumber(1);
  o->CreateObject(QStringLiteral("obj"));

  try {
    o->GetValue(QStringLiteral("s"))->AsNumber();
    FAIL();
  } catch (const EIntfCastError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Interface not supported"));
  }
  EXPECT_NO_THROW(o->GetValue(QStringLiteral("arr"))->AsArray());

  EXPECT_EQ(o->FindInteger(QStringLiteral("s"), 7), 7);  // a string is no number
  EXPECT_EQ(o->FindNumber(QStringLiteral("missing"), 1.5), 1.5);
  EXPECT_EQ(o->FindBoolean(QStringLiteral("n"), false), false);
  EXPECT_EQ(o->FindString(QStringLiteral("b"), QStringLiteral("d")), QStringLiteral("d"));
  Ref<IPersistentArray> a;
  Ref<IPersistentObject> sub;
  EXPECT_TRUE(o->FindArray(QStringLiteral("arr"), a));
  // The name exists but holds an object. The finder returns false and also clears the variable,
  // which still held the array from the call before.
  EXPECT_FALSE(o->FindArray(QStringLiteral("obj"), a));
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(o->FindObject(QStringLiteral("obj"), sub));
  // An existing object is handed out itself, not a new one. If the name holds another kind, the
  // call throws rather than replace it.
  EXPECT_EQ(o->FindOrCreateObject(QStringLiteral("obj")), sub);
  EXPECT_THROW(o->FindOrCreateObject(QStringLiteral("arr")), EListError);

  // A number read where text is expected is the same text in every locale.
  for (const char* loc : test::kTestLocales) {
    test::ScopedLocale scope(loc);
    EXPECT_EQ(o->FindString(QStringLiteral("n"), {}), QStringLiteral("2.5")) << loc;
  }
}

// A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A value too large
// for 64 bits, such as 1e300, is held at the largest integer.
TEST(PersistentStorage, IntegerValuesRoundHalvesToEven) {
  struct Case {
    double value;
    int64_t expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {-3.6, -4}, {1e300, std::numeric_limits<int64_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(CreatePersistentNumber(c.value)->GetIntValue(), c.expected) << c.value;
    // The finder on the object must round just as the number node does.
    auto o = CreatePersistentObject()->SetNumber(QStringLiteral("x"), c.value);
    EXPECT_EQ(o->FindInteger(QStringLiteral("x"), 0), c.expected) << c.value;
  }
}

TEST(PersistentStorage, ArraysIndexEnumerateAndShareNodes) {
  auto a = CreatePersistentArray();
  a->AddNumber(1);
  // AddString returns the new node, which is put into a second container below.
  auto s = a->AddString(QStringLiteral("x"));
  a->AddBoolean(false);
  EXPECT_THROW(a->GetItem(3), EListError);
  EXPECT_THROW(a->GetItem(-1), EListError);
  EXPECT_THROW(a->Delete(3), EListError);
  // Containers hold the same node, not a copy.
  auto o = CreatePersistentObject();
  o->SetValue(QStringLiteral("shared"), s);
  s->SetValue(QStringLiteral("changed"));
  EXPECT_EQ(Compact(a), QStringLiteral("[1,\"changed\",false]"));
  EXPECT_EQ(o->FindString(QStringLiteral("shared"), {}), QStringLiteral("changed"));
  a->Delete(0);
  auto e = a->GetEnumerator();
  int n = 0;
  // The enumerator starts before the first item, so MoveNext has to be called before GetCurrent.
  // After the deletion two items are left.
  while (e->MoveNext()) {
    e->GetCurrent();
    ++n;
  }
  EXPECT_EQ(n, 2);
  a->Clear();
  EXPECT_EQ(a->GetCount(), 0);
}

// Merge adds the members one by one in name order and does not undo anything: when it meets a
// duplicate, the members already added stay.
TEST(PersistentStorage, MergeAddsSameNodesAndStopsAtADuplicate) {
  auto target = CreatePersistentObject()->SetNumber(QStringLiteral("b"), 1);
  auto source = CreatePersistentObject()->SetNumber(QStringLiteral("a"), 2)->SetNumber(QStringLiteral("b"), 3);
  EXPECT_THROW(target->Merge(source), EListError);
  // "a" sorts before "b" and was added before the failure.
  EXPECT_EQ(Compact(target), QStringLiteral("{\"a\":2,\"b\":1}"));
  auto other = CreatePersistentObject()->SetNumber(QStringLiteral("c"), 4);
  target->Merge(other);
  // Compares the node pointers, not the values: after a merge both objects hold the same node.
  EXPECT_EQ(target->GetValue(QStringLiteral("c")), other->GetValue(QStringLiteral("c")));
  QStringList names;
  target->GetNames(names);
  EXPECT_EQ(names.size(), 3);
  EXPECT_EQ(target->GetValues()->GetCount(), 3);
}

TEST(JSONText, MembersSortedByCodeUnitWithoutBlanks) {
  auto o = CreatePersistentObject();
  o->SetNumber(QStringLiteral("b"), 1)->SetString(QStringLiteral("a"), QStringLiteral("x"))->SetBoolean(QStringLiteral("B"), true);
  // Code units decide the order, so "B" (66) comes before "a" (97), whatever a user's alphabet
  // says.
  EXPECT_EQ(o->AsJSon(false, true), QStringLiteral("{\"B\":true,\"a\":\"x\",\"b\":1}"));
}

TEST(JSONText, IndentedLayout) {
  auto o = CreatePersistentObject();
  auto a = o->CreateArray(QStringLiteral("a"));
  a->AddNumber(1);
  a->AddNumber(2);
  // Lines end in CR LF and are indented by one blank a level. The numbers of an array share a
  // line, and the closing bracket follows the last one directly.
  EXPECT_EQ(o->AsJSon(true, true), QStringLiteral("{\r\n \"a\": [\r\n  1,2]\r\n}"));

  auto nested = CreatePersistentObject();
  // CreateObject returns the new child, so SetNull at the end of the chain puts "z" into "y", not
  // into the outer object.
  nested->SetNumber(QStringLiteral("x"), 1)->CreateObject(QStringLiteral("y"))->SetNull(QStringLiteral("z"));
  nested->CreateArray(QStringLiteral("e"));
  nested->CreateObject(QStringLiteral("f"));
  // Empty containers are written as "[]" and "{}" without a line break inside.
  EXPECT_EQ(nested->AsJSon(true, true),
            QStringLiteral("{\r\n \"e\": [],\r\n \"f\": {},\r\n \"x\": 1,\r\n \"y\": {\r\n  \"z\": null\r\n }\r\n}"));
}

// With escaping on, the text is plain ASCII, and a character outside the 16-bit range becomes two
// escapes, one for each surrogate. With it off, the quote, the backslash and the zero character
// are still escaped and the rest is written raw. Character 127 is raw in both forms.
TEST(JSONText, StringEscaping) {
  struct Case {
    QString value;
    QString escaped;
    QString plain;
  } cases[] = {
      {QStringLiteral("é"), QStringLiteral("\"\\u00e9\""), QStringLiteral("\"é\"")},
      {QStringLiteral("a\nb"), QStringLiteral("\"a\\nb\""), QStringLiteral("\"a\nb\"")},
      {QStringLiteral("q\"b\\s/"), QStringLiteral("\"q\\\"b\\\\s\\/\""), QStringLiteral("\"q\\\"b\\\\s/\"")},
      {QStringLiteral("\b\t\f\r"), QStringLiteral("\"\\b\\t\\f\\r\""), QStringLiteral("\"\b\t\f\r\"")},
      {QString(QChar(1)), QStringLiteral("\"\\u0001\""), QString(QStringLiteral("\"%1\"")).arg(QChar(1))},
      {QString(QChar(0)), QStringLiteral("\"\\u0000\""), QStringLiteral("\"\\u0000\"")},
      {QStringLiteral("€"), QStringLiteral("\"\\u20ac\""), QStringLiteral("\"€\"")},
      {QStringLiteral("😀"), QStringLiteral("\"\\ud83d\\ude00\""), QStringLiteral("\"😀\"")},
      {QString(QChar(127)), QString(QStringLiteral("\"%1\"")).arg(QChar(127)), QString(QStringLiteral("\"%1\"")).arg(QChar(127))},
  };
  for (const auto& c : cases) {
    auto s = CreatePersistentString(c.value);
    EXPECT_EQ(s->AsJSon(false, true), c.escaped);
    EXPECT_EQ(s->AsJSon(false, false), c.plain);
    // Both forms read back to the same string.
    EXPECT_EQ(JSONToPersistentStorage(c.escaped)->AsString()->GetValue(), c.value);
    // The plain form can hold raw line breaks and control characters, which strict JSON forbids in
    // strings, so the parser has to accept them.
    EXPECT_EQ(JSONToPersistentStorage(c.plain)->AsString()->GetValue(), c.value);
  }
  // Names are escaped like values.
  auto o = CreatePersistentObject()->SetNumber(QStringLiteral("ä"), 1);
  EXPECT_EQ(o->AsJSon(false, true), QStringLiteral("{\"\\u00e4\":1}"));
}

// Texts are written several characters at a time while none needs escaping: every length up to
// a few blocks, with a character to escape at every place, is written as one character at a time
// writes it.
TEST(JSONText, StringEscapingAtEveryLengthAndPlace) {
  // The expected text for a single character, worked out without regard to its neighbours, so it
  // can serve as the measure for a writer that handles several at once.
  auto escapedAs = [](QChar c, bool escape) -> QString {
    // These three are escaped in both forms; the text could not be read back otherwise.
    switch (c.unicode()) {
      case u'"': return QStringLiteral("\\\"");
      case u'\\': return QStringLiteral("\\\\");
      case 0: return QStringLiteral("\\u0000");
    }
    if (!escape) return QString(c);
    switch (c.unicode()) {
      case u'/': return QStringLiteral("\\/");
      case u'\n': return QStringLiteral("\\n");
      case u'\t': return QStringLiteral("\\t");
    }
    if (c.unicode() < 32 || c.unicode() >= 128) return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return QString(c);
  };
  const QChar specials[] = {u'"', u'\\', QChar(0), u'/', u'\n', QChar(0xE9), QChar(0x20AC), QChar(0x7F), QChar(0x1F)};
  for (qsizetype length = 1; length <= 26; ++length) {
    // Position -1 stands for a text without a special character, which must pass through
    // unchanged.
    for (qsizetype at = -1; at < length; ++at) {
      for (const QChar special : specials) {
        QString value;
        for (qsizetype i = 0; i < length; ++i) value += QChar(char16_t(u'a' + i % 26));
        if (at >= 0) value[at] = special;
        for (const bool escape : {false, true}) {
          QString expected = QStringLiteral("\"");
          for (const QChar c : value) expected += escapedAs(c, escape);
          expected += u'"';
          EXPECT_EQ(CreatePersistentString(value)->AsJSon(false, escape), expected) << length << " " << at;
        }
        if (at < 0) break;  // one case without a special character
      }
    }
  }
}

// Whole numbers that fit in 64 bits are written in full, others with at most 15 significant
// digits, so 0.1 + 0.2 gives "0.3". An exponent appears below 0.00001 and for whole numbers beyond
// 64 bits.
TEST(JSONText, NumbersInGeneralFormWhateverTheLocale) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {180, "180"},
      {0.1 + 0.2, "0.3"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {123456789012345.0, "123456789012345"},
      // Whole numbers within 64 bits keep every digit; fractions keep 15 significant digits.
      {1e15, "1000000000000000"},
      {12345678901234567.0, "12345678901234568"},  // the double's own whole value
      {-1e18, "-1000000000000000000"},
      {1234567890123.4567, "1234567890123.46"},
      {9.3e18, "9.3E18"},  // beyond 64 bits
      {-1.25e-300, "-1.25E-300"},
      {3.14159265358979323, "3.14159265358979"},
  };
  for (const char* loc : test::kTestLocales) {
    test::ScopedLocale scope(loc);
    for (const auto& c : cases) {
      EXPECT_EQ(CreatePersistentNumber(c.value)->AsJSon(false, true), QLatin1String(c.text)) << loc << " " << c.text;
      double back = JSONToPersistentStorage(QLatin1String(c.text))->AsNumber()->GetValue();
      // Rounding to 15 significant digits shifts a value by at most 5e-15 of its size, so 1e-14
      // leaves room. For zero the tolerance is zero as well.
      EXPECT_NEAR(back, c.value, std::abs(c.value) * 1e-14) << c.text;
    }
  }
  // JSON has no notation for NaN, so null takes its place.
  EXPECT_EQ(CreatePersistentNumber(std::numeric_limits<double>::quiet_NaN())->AsJSon(false, true), QStringLiteral("null"));
}

// The general form laid out from the value rounded to 15 significant digits: the rule the
// writer's faster way of finding the digits must keep to for every double.
std::string ReferenceGeneralForm(double v) {
  // Negative zero compares equal to zero, so it loses its sign here.
  if (v == 0) return "0";
  char buf[64];
  // One digit before the point and 14 behind it make 15 significant digits. std::to_chars does not
  // look at the locale.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  std::string sign = s[0] == '-' ? "-" : "";
  if (!sign.empty()) s.erase(0, 1);
  const size_t e = s.find('e');
  const int exponent = std::stoi(s.substr(e + 1));
  // Joins the digit before the point with those between the point and the "e". 120.25 comes as
  // 1.20250000000000e+02 and leaves "12025" once the zeros at the end are dropped.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // From 1e15 up, this form takes an exponent even for whole numbers. The JSON writer gives
  // "1000000000000000" for the same value, so the reference is compared with FormatGeneralFloat,
  // not with AsJSon.
  if (exponent >= 15 || exponent < -5)
    return sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(exponent);
  if (exponent >= 0) {
    // An exponent of 2 means three digits before the point: "12025" becomes "120.25", while "18"
    // is too short and gets one zero to make "180".
    const size_t whole = size_t(exponent) + 1;
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  // For 0.00015 the exponent is -4 and the digits are "15", so three zeros follow the point.
  return sign + "0." + std::string(size_t(-exponent - 1), '0') + digits;
}

TEST(JSONText, GeneralFormOfManyDoublesMatchesTheRoundingRule) {
  // Many of these lie where the form changes or rounding carries over: 999999999999999.9 rounds up
  // to 1E15 at 15 digits and so moves from the plain form to the one with an exponent.
  std::vector<double> values = {0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 120.25, 1e15, 1e15 + 0.5, 999999999999999.9,
                                9.999999999999999e14, 0.00001, 0.000009999999999999999, 1e-5, 1e-6, 123456789012345.6,
                                1234567890123456.0, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                                0.30000000000000004, 100.0 / 7, 1e21, 1e22, 123.456e-10, 4.35, 0.1 + 0.7,
                                0.5, 12.25, 0.125, 0.0625, 0.0001, 0.00015, 1234567890.5, 99999999999.5,
                                99999999999.9999, 100000000000.5, 0.3, 1.1, 2.675, 1e-4 * 3};
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(15);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = random();
    double v;
    // Random bits taken as a double reach all magnitudes, down to the subnormal ones. Infinities
    // and NaN also turn up and are left out.
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    // Values such as cue positions and durations: a few decimals in a moderate range.
    values.push_back(double(int64_t(random() % 100000000)) / double(1 + random() % 1000));
    // And a few decimals exactly: n / 10^k.
    const double scale[] = {10, 100, 1000, 10000, 100000};
    values.push_back(double(int64_t(random() % 1000000000000000)) / scale[random() % 5]);
    values.push_back(double(int64_t(random() % 100000)) / scale[random() % 5]);
  }
  // Stops at the first mismatch instead of reporting thousands, and prints the value in
  // hexadecimal, which is exact.
  for (double v : values)
    for (double x : {v, -v})
      ASSERT_EQ(FormatGeneralFloat(x).toStdString(), ReferenceGeneralForm(x)) << std::hexfloat << x;
}

TEST(JSONText, ObjectIDsSurviveExactly) {
  // Object identifiers are random 64-bit numbers; a double would lose their low bits.
  const int64_t ids[] = {9007199254740993LL, -9007199254740995LL, std::numeric_limits<int64_t>::max(),
                         std::numeric_limits<int64_t>::min(), 4611686018427387905LL};
  for (int64_t id : ids) {
    QString text = QStringLiteral("{\"ID\":%1}").arg(id);
    auto o = JSONToPersistentStorage(text)->AsObject();
    EXPECT_EQ(o->FindInteger(QStringLiteral("ID"), 0), id);
    EXPECT_EQ(o->FindString(QStringLiteral("ID"), {}), QString::number(id));
    EXPECT_EQ(o->AsJSon(false, true), text);
    // The same text must come out when the number was set directly instead of parsed.
    auto built = CreatePersistentObject()->SetInteger(QStringLiteral("ID"), id);
    EXPECT_EQ(built->AsJSon(false, true), text);
  }
  // Beyond 64 bits a whole number is still read, as a double.
  EXPECT_EQ(JSONToPersistentStorage(QStringLiteral("123456789012345678901234"))->AsNumber()->IsInteger(), false);
}

TEST(JSONText, EqualValuesHaveOneFormWhicheverWayTheyCame) {
  // Equality and hashes of trees go through their JSON text: a whole number set as a double, set
  // as an integer or parsed in any spelling must give the same text.
  struct Case {
    int64_t whole;
    std::vector<const char*> spellings;
  } cases[] = {
      {0, {"0", "-0", "0.0", "0E5"}},
      {-5, {"-5", "-5.0", "-0.5E1"}},
      {1000000000000000LL, {"1000000000000000", "1E15", "1e+15", "1000000000000000.000"}},
      {9007199254740992LL, {"9007199254740992", "9007199254740992.0"}},
      {1000000000000000000LL, {"1000000000000000000", "1E18"}},
  };
  for (const Case& c : cases) {
    const QString expected = QStringLiteral("{\"n\":%1}").arg(c.whole);
    std::vector<Ref<IPersistentObject>> trees = {
        CreatePersistentObject()->SetInteger(QStringLiteral("n"), c.whole),
        CreatePersistentObject()->SetNumber(QStringLiteral("n"), double(c.whole)),
    };
    // The node starts as a fraction and is then given a whole value, so it must change its kind as
    // well as its number.
    auto viaSetter = CreatePersistentObject()->SetNumber(QStringLiteral("n"), 0.5);
    viaSetter->GetValue(QStringLiteral("n"))->AsNumber()->SetValue(double(c.whole));
    trees.push_back(viaSetter);
    for (const char* spelling : c.spellings)
      trees.push_back(JSONToPersistentStorage(QStringLiteral("{\"n\":%1}").arg(QLatin1String(spelling)))->AsObject());
    for (const auto& tree : trees) {
      EXPECT_EQ(tree->AsJSon(false, true), expected) << c.whole;
      EXPECT_EQ(tree->FindString(QStringLiteral("n"), {}), QString::number(c.whole));
      EXPECT_EQ(tree->FindInteger(QStringLiteral("n"), 7), c.whole);
      // The kind follows from the value, not from the spelling: "1E15" and "5.0" are integers too.
      EXPECT_TRUE(tree->GetValue(QStringLiteral("n"))->AsNumber()->IsInteger());
    }
  }
  // A fraction set over a whole number is a fraction again.
  auto n = CreatePersistentInteger(3);
  n->SetValue(2.5);
  EXPECT_FALSE(n->IsInteger());
  EXPECT_EQ(n->AsJSon(false, true), QStringLiteral("2.5"));
  // Text values of numbers do not follow the user's locale.
  for (const char* loc : test::kTestLocales) {
    test::ScopedLocale scope(loc);
    auto o = CreatePersistentObject()->SetNumber(QStringLiteral("big"), 1e15)->SetNumber(QStringLiteral("f"), -1234.5);
    EXPECT_EQ(o->FindString(QStringLiteral("big"), {}), QStringLiteral("1000000000000000")) << loc;
    EXPECT_EQ(o->FindString(QStringLiteral("f"), {}), QStringLiteral("-1234.5")) << loc;
  }
}

TEST(JSONText, ParsingTakesTheFirstValueAndRefusesNonJSON) {
  auto a = JSONToPersistentStorage(QStringLiteral(" [1, \"a\", null] "))->AsArray();
  ASSERT_EQ(a->GetCount(), 3);
  EXPECT_EQ(a->GetItem(0)->GetType(), ptNumber);
  EXPECT_EQ(a->GetItem(1)->GetType(), ptString);
  EXPECT_EQ(a->GetItem(2)->GetType(), ptNull);
  // Parsing stops after the first complete value and ignores what follows. The texts below fail
  // because that first value is itself missing, broken or unfinished.
  EXPECT_EQ(JSONToPersistentStorage(QStringLiteral("{\"a\":true} garbage"))->AsObject()->FindBoolean(QStringLiteral("a"), false), true);

  const char* invalid[] = {"", "   ", "{", "[1,]", "{'a':1}", "{\"a\" 1}", "tru", "1.", "-", "\"open",
                           "\"bad\\x\"", "[1 2]", "NaN", "{\"a\":}", "\"\\u12G4\""};
  for (const char* text : invalid) {
    try {
      JSONToPersistentStorage(QString::fromLatin1(text));
      // Reached when the parser took the text; the other texts are still tried.
      ADD_FAILURE() << "accepted " << text;
    } catch (const EMessage& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Not a valid JSON object")) << text;
    }
  }
  // Nesting from a peer cannot exhaust the stack.
  EXPECT_THROW(JSONToPersistentStorage(QString(100000, QLatin1Char('['))), EMessage);
}

TEST(JSONText, WrittenTextReadsBackToTheSameText) {
  auto o = CreatePersistentObject();
  o->SetString(QStringLiteral("t"), QStringLiteral("Grüße\n\"x\"/\t€"));
  o->SetNumber(QStringLiteral("f"), -0.125);
  // This number is above 2^53, so a round trip through a double would change its last digits.
  o->SetInteger(QStringLiteral("id"), 1234567890123456789LL);
  auto arr = o->CreateArray(QStringLiteral("list"));
  // AddObject returns the new element, so "on" goes into the object inside the array.
  arr->AddObject()->SetBoolean(QStringLiteral("on"), true);
  arr->AddString(QString());
  o->CreateObject(QStringLiteral("empty"));
  for (bool indent : {false, true}) {
    for (bool escape : {false, true}) {
      QString text = o->AsJSon(indent, escape);
      // The form that was read may differ, so both sides are written again in one fixed form
      // before they are compared.
      EXPECT_EQ(JSONToPersistentStorage(text)->AsJSon(false, true), o->AsJSon(false, true)) << indent << escape;
    }
  }
}

// Members read in any order, repeated, nested under the same names or in large numbers end up
// as if set one by one: sorted, the last of a name counting, each level keeping its own names.
TEST(JSONText, ParsedMembersMatchMembersSetOneByOne) {
  struct Case {
    const char* text;
    const char* compact;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"x":1,"a":2,"x":3})", R"({"a":2,"x":3})"},
      {R"({"a":{"a":{"b":1,"a":[{"z":1,"y":2}]}},"b":"x"})", R"({"a":{"a":{"a":[{"y":2,"z":1}],"b":1}},"b":"x"})"},
      {R"({"a\"b":1,"a":2,"":3})", R"({"":3,"a":2,"a\"b":1})"},
      {R"({"\u00e9":"","e":"\u00e9","E":null})", R"({"E":null,"e":"\u00e9","\u00e9":""})"},
      {R"([{"k":1},{"k":2,"j":{}},{}])", R"([{"k":1},{"j":{},"k":2},{}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Compact(JSONToPersistentStorage(QString::fromUtf8(c.text))).toStdString(), c.compact) << c.text;

  // Many names, in reverse order and with repeats: more names than the reader keeps at hand.
  auto expected = CreatePersistentObject();
  QString text = QStringLiteral("{");
  // Each of the 150 names comes twice, the higher number first: n5 is 155 and later 5. The later
  // one must win in the parsed text as it does with SetInteger.
  for (int i = 299; i >= 0; --i) {
    const QString name = QStringLiteral("n%1").arg(i % 150);
    expected->SetInteger(name, i);
    text += QStringLiteral("\"%1\":%2,").arg(name).arg(i);
  }
  // The loop leaves a comma at the end, which the parser would refuse before a brace, so one more
  // member closes the object. Its inner "n1" must not touch the outer one.
  text += QStringLiteral("\"last\":{\"n1\":true}}");
  expected->CreateObject(QStringLiteral("last"))->SetBoolean(QStringLiteral("n1"), true);
  EXPECT_EQ(Compact(JSONToPersistentStorage(text)), Compact(expected));
}

// A long text (an icon's data) is measured before it is written; it must come out as its short
// pieces do, escapes and all, and read back whole.
TEST(JSONText, LongTextsAreWrittenAsTheirPieces) {
  // Quotes, control characters, accented letters and a surrogate pair come close together, so
  // hardly a stretch of the text is free of escapes.
  const QString piece = QStringLiteral("ab\"c\\d/e\bf\tg\nh\fi\rj") + QChar(0) + QChar(1) + QChar(0x7F) +
                        QStringLiteral("Grüße€") + QChar(0xD83D) + QChar(0xDE00);
  QString text;
  while (text.size() < 20000) text += piece;
  for (bool escape : {false, true}) {
    const QString whole = CreatePersistentString(text)->AsJSon(false, escape);
    QString pieces;
    // The cuts may fall anywhere, even between two surrogates: a piece has 29 code units, and at
    // 2000 the cut lies before the last of them. Each half must then be written as it is inside
    // the whole text.
    for (qsizetype i = 0; i < text.size(); i += 1000) {
      const QString part = CreatePersistentString(text.mid(i, 1000))->AsJSon(false, escape);
      // Drops the quotes around the part, so the parts can be joined and quoted once.
      pieces += part.mid(1, part.size() - 2);
    }
    EXPECT_EQ(whole, QLatin1Char('"') + pieces + QLatin1Char('"')) << escape;
    EXPECT_EQ(JSONToPersistentStorage(whole)->AsString()->GetValue(), text) << escape;
  }
}

TEST(JSONText, FilesAndStreams) {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("doc.json"));
  auto o = CreatePersistentObject()->SetString(QStringLiteral("name"), QStringLiteral("Café"));
  o->Save(path);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  // Save writes the indented form with escapes, so the file is plain ASCII and needs no byte order
  // mark.
  EXPECT_EQ(bytes, QByteArray("{\r\n \"name\": \"Caf\\u00e9\"\r\n}"));
  EXPECT_EQ(FileToPersistentStorage(path)->AsObject()->FindString(QStringLiteral("name"), {}), QStringLiteral("Café"));

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QString text = QStringLiteral("{\"name\":\"Café\"}");
  // Copies the string's code units as they lie in memory, two bytes each. The mark FF FE announces
  // the low byte first, which matches a little-endian machine.
  QByteArray utf16 = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  // The same document in four encodings. In the last one the single byte E9 is not valid UTF-8, so
  // the reader has to fall back to a one-byte code page.
  const Case cases[] = {{"utf16", utf16},
                        {"utf8 bom", "\xEF\xBB\xBF{\"name\":\"Caf\xC3\xA9\"}"},
                        {"utf8", "{\"name\":\"Caf\xC3\xA9\"}"},
                        {"legacy page", "{\"name\":\"Caf\xE9\"}"}};
  for (const auto& c : cases) {
    QBuffer buf;
    buf.setData(c.bytes);
    buf.open(QIODevice::ReadOnly);
    buf.seek(buf.size());  // the reader rewinds
    auto r = StreamToPersistentStorage(buf);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->AsObject()->FindString(QStringLiteral("name"), {}), QStringLiteral("Café")) << c.name;
  }
  QBuffer bad;
  bad.setData("not json");
  bad.open(QIODevice::ReadOnly);
  // From a stream, text that is no JSON gives null, whereas JSONToPersistentStorage throws. A
  // missing file is an exception as well.
  EXPECT_EQ(StreamToPersistentStorage(bad), nullptr);
  EXPECT_THROW(FileToPersistentStorage(dir.filePath(QStringLiteral("missing.json"))), EMessage);
}
