// The reader's answers for texts of every kind, written out in full (kind, exact value, every code
// unit), so that a change in how the reader scans, shares or builds its nodes cannot change a tree.
#include "framework/persistent_storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace velora;

namespace {

// Writes printable ASCII as it is, and the quote, the backslash and all other code units as \x
// with four hex digits: é becomes \x00e9. The halves of a surrogate pair are written separately,
// so a lone half stays visible where a UTF-8 conversion would replace it.
void DescribeText(const QString& text, std::string& out) {
  out += '"';
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"') {
      out += char(u);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(u));
      out += buf;
    }
  }
  out += '"';
}

// A tree as one line: numbers by kind and exact bits, texts by code units, members in the
// object's order.
void Describe(const Ref<IPersistentStorage>& node, std::string& out) {
  switch (node->GetType()) {
    case ptNull: out += "null"; return;
    case ptBoolean: out += node->AsBoolean()->GetValue() ? "true" : "false"; return;
    case ptNumber: {
      auto n = node->AsNumber();
      char buf[64];
      // %a prints a double in hexadecimal without rounding: 12.25 is 1.53125 * 8, so d0x1.88p+3.
      // The expected texts rely on the C library writing a leading 1 for normal values and no
      // trailing zeros.
      if (n->IsInteger()) std::snprintf(buf, sizeof buf, "i%lld", static_cast<long long>(n->GetIntValue()));
      else std::snprintf(buf, sizeof buf, "d%a", n->GetValue());
      out += buf;
      return;
    }
    case ptString: DescribeText(node->AsString()->GetValue(), out); return;
    case ptArray: {
      auto a = node->AsArray();
      out += '[';
      for (int i = 0; i < a->GetCount(); ++i) {
        if (i > 0) out += ',';
        Describe(a->GetItem(i), out);
      }
      out += ']';
      return;
    }
    case ptObject: {
      auto o = node->AsObject();
      QStringList names;
      // Names are listed first and then looked up, so the line shows the value a lookup finds, in
      // the order GetNames gives and not that of the text.
      o->GetNames(names);
      out += '{';
      for (int i = 0; i < names.size(); ++i) {
        if (i > 0) out += ',';
        DescribeText(names[i], out);
        out += ':';
        Describe(o->GetValue(names[i]), out);
      }
      out += '}';
      return;
    }
    default: out += "?"; return;
  }
}

// The tree read from the text, or "error".
std::string Read(const QString& text) {
  // Only EMessage counts as a refusal; another exception leaves Read and fails the test. No
  // described tree starts with e, so "error" cannot be mistaken for one.
  try {
    std::string out;
    Describe(JSONToPersistentStorage(text), out);
    return out;
  } catch (const EMessage&) {
    return "error";
  }
}

struct TCase {
  QString text;
  std::string tree;
};

// Reads up to the first null unit, so a text with a null inside has to be put together from QChar
// pieces, as raw is in the Texts test.
QString U(const char16_t* text) { return QString::fromUtf16(text); }

void Check(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) EXPECT_EQ(Read(c.text), c.tree) << c.text.toStdString();
}

}  // namespace

TEST(JSONRead, Texts) {
  const QString loneHigh = QString(QChar(0xD83D));
  // Control characters, two surrogate halves in the wrong order and U+FFFF stand here unescaped.
  // Strict JSON wants control characters escaped, but this reader is expected to take them as they
  // are.
  const QString raw = QStringLiteral("\"a") + QChar(0) + QChar(1) + QChar(u'\t') + QChar(0xDE00) + QChar(0xD83D) +
                      QChar(0xFFFF) + QStringLiteral("z\"");
  // On the right, \x0022 in a raw string is DescribeText's notation, not a C++ escape. The reader
  // turns \/ into a plain slash, takes hex digits in either case, keeps half a surrogate pair as
  // one unit, and refuses an unknown escape or one with fewer than four hex digits.
  Check({
      {QStringLiteral("\"plain\""), "\"plain\""},
      {QStringLiteral("\"\""), "\"\""},
      {QStringLiteral(R"("a\"b\\c\/d\b\f\n\r\t")"), R"("a\x0022b\x005cc/d\x0008\x000c\x000a\x000d\x0009")"},
      {QStringLiteral(R"("\u0041\u00e9\u20AC\u00E9")"), R"("A\x00e9\x20ac\x00e9")"},
      {QStringLiteral(R"("\ud83d\ude00")"), R"("\xd83d\xde00")"},
      {QStringLiteral(R"("\ud83d")"), R"("\xd83d")"},
      {QStringLiteral(R"("\ude00x\ud83d")"), R"("\xde00x\xd83d")"},
      {QStringLiteral(R"("\u0000")"), R"("\x0000")"},
      {QStringLiteral("\"") + loneHigh + QStringLiteral("\""), R"("\xd83d")"},
      {raw, R"("a\x0000\x0001\x0009\xde00\xd83d\xffffz")"},
      {U(u"\"Grüße € 😀\""), R"("Gr\x00fc\x00dfe \x20ac \xd83d\xde00")"},
      {QStringLiteral(R"("escape at the end of a long text that goes on and on\n")"),
       R"("escape at the end of a long text that goes on and on\x000a")"},
      {QStringLiteral(R"("\"starts with an escape")"), R"("\x0022starts with an escape")"},
      // Texts a character either side of the lengths the reader shares.
      {QStringLiteral("\"%1\"").arg(QString(24, u'v')), "\"" + std::string(24, 'v') + "\""},
      {QStringLiteral("\"%1\"").arg(QString(25, u'v')), "\"" + std::string(25, 'v') + "\""},
      {QStringLiteral("\"%1\"").arg(QString(64, u'v')), "\"" + std::string(64, 'v') + "\""},
      {QStringLiteral("\"%1\"").arg(QString(65, u'v')), "\"" + std::string(65, 'v') + "\""},
      {QStringLiteral("\"%1\"").arg(QString(3000, u'w')), "\"" + std::string(3000, 'w') + "\""},
      {QStringLiteral(R"("\u00e")"), "error"},
      {QStringLiteral(R"("\u00eZ")"), "error"},
      {QStringLiteral(R"("\u00)"), "error"},
      {QStringLiteral(R"("\x")"), "error"},
      {QStringLiteral(R"("\)"), "error"},
      {QStringLiteral(R"("open)"), "error"},
      {QStringLiteral(R"("open\n)"), "error"},
      {QStringLiteral("\""), "error"},
  });
}

// The kind follows the value, not the spelling: 2.000 and 1e3 are integers and -0.0 is plain 0.
// 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so it stays a double,
// while -9223372036854775809 rounds to -2^63, which fits. 1e400 overflows to infinity and 1e-400
// falls to 0.
TEST(JSONRead, Numbers) {
  // "01" gives 0 because the number ends after a leading zero and the rest is ignored at the top
  // level; in "[01]" the leftover 1 is neither a comma nor a bracket. A fraction or exponent once
  // begun needs a digit, so "1." is refused and not read as 1.
  Check({
      {QStringLiteral("0"), "i0"},
      {QStringLiteral("-0"), "i0"},
      {QStringLiteral("-0.0"), "i0"},
      {QStringLiteral("1"), "i1"},
      {QStringLiteral("-1"), "i-1"},
      {QStringLiteral("123456789012345"), "i123456789012345"},
      {QStringLiteral("1234567890123456"), "i1234567890123456"},
      {QStringLiteral("9223372036854775807"), "i9223372036854775807"},
      {QStringLiteral("-9223372036854775808"), "i-9223372036854775808"},
      {QStringLiteral("9223372036854775808"), "d0x1p+63"},
      {QStringLiteral("-9223372036854775809"), "i-9223372036854775808"},
      {QStringLiteral("123456789012345678901234"), "d0x1.a249b1f10a06dp+76"},
      {QStringLiteral("0.5"), "d0x1p-1"},
      {QStringLiteral("-0.5"), "d-0x1p-1"},
      {QStringLiteral("12.25"), "d0x1.88p+3"},
      {QStringLiteral("0.1"), "d0x1.999999999999ap-4"},
      {QStringLiteral("120.250"), "d0x1.e1p+6"},
      {QStringLiteral("2.000"), "i2"},
      {QStringLiteral("1.000000000000001"), "d0x1.0000000000005p+0"},
      {QStringLiteral("0.3000000000000000444"), "d0x1.3333333333334p-2"},
      {QStringLiteral("1e3"), "i1000"},
      {QStringLiteral("1E3"), "i1000"},
      {QStringLiteral("1e+3"), "i1000"},
      {QStringLiteral("1e-3"), "d0x1.0624dd2f1a9fcp-10"},
      {QStringLiteral("1.5e300"), "d0x1.1eb2d66005835p+997"},
      {QStringLiteral("1e400"), "dinf"},
      {QStringLiteral("-1e400"), "d-inf"},
      {QStringLiteral("1e-400"), "i0"},
      {QStringLiteral("-1e-400"), "i0"},
      {QStringLiteral("4.9e-324"), "d0x0.0000000000001p-1022"},
      {QStringLiteral("2.2250738585072014e-308"), "d0x1p-1022"},
      {QStringLiteral("00"), "i0"},
      {QStringLiteral("01"), "i0"},
      {QStringLiteral("[00]"), "error"},
      {QStringLiteral("[01]"), "error"},
      {QStringLiteral("[-0,0.0,1.50]"), "[i0,i0,d0x1.8p+0]"},
      {QStringLiteral("-"), "error"},
      {QStringLiteral("-a"), "error"},
      {QStringLiteral("1."), "error"},
      {QStringLiteral("1.e3"), "error"},
      {QStringLiteral(".5"), "error"},
      {QStringLiteral("+1"), "error"},
      {QStringLiteral("1e"), "error"},
      {QStringLiteral("1e+"), "error"},
      {QStringLiteral("[1e]"), "error"},
  });
}

TEST(JSONRead, LiteralsBlanksAndContainers) {
  // Blanks are space, tab, CR and LF; a form feed or vertical tab is refused. Text after a
  // finished top-level value is ignored, so "[1]x" gives [i1], whereas inside a container a value
  // must be followed by a comma or the closing bracket, and a comma by another value or member.
  Check({
      {QStringLiteral("true"), "true"},
      {QStringLiteral("false"), "false"},
      {QStringLiteral("null"), "null"},
      {QStringLiteral("tru"), "error"},
      {QStringLiteral("nul"), "error"},
      {QStringLiteral("True"), "error"},
      {QStringLiteral("[true,false,null]"), "[true,false,null]"},
      {QStringLiteral(" \t\r\n[ 1 ,\t2\n]\r\n"), "[i1,i2]"},
      {QStringLiteral("{ \"a\" : 1 , \"b\" :\"x\" }"), R"({"a":i1,"b":"x"})"},
      {QStringLiteral("\f1"), "error"},
      {QStringLiteral("[1,\v2]"), "error"},
      {QStringLiteral("[1]x"), "[i1]"},
      {QStringLiteral("{\"a\":true} garbage"), R"({"a":true})"},
      {QStringLiteral(""), "error"},
      {QStringLiteral("  "), "error"},
      {QStringLiteral("[]"), "[]"},
      {QStringLiteral("[ ]"), "[]"},
      {QStringLiteral("{}"), "{}"},
      {QStringLiteral("{ }"), "{}"},
      {QStringLiteral("[[[]],{}]"), "[[[]],{}]"},
      {QStringLiteral("[1,]"), "error"},
      {QStringLiteral("[,1]"), "error"},
      {QStringLiteral("[1 2]"), "error"},
      {QStringLiteral("[1,2"), "error"},
      {QStringLiteral("{\"a\":1,}"), "error"},
      {QStringLiteral("{,}"), "error"},
      {QStringLiteral("{\"a\"}"), "error"},
      {QStringLiteral("{\"a\":}"), "error"},
      {QStringLiteral("{\"a\" 1}"), "error"},
      {QStringLiteral("{\"a\":1 \"b\":2}"), "error"},
      {QStringLiteral("{1:2}"), "error"},
      {QStringLiteral("{'a':1}"), "error"},
      {QStringLiteral("{\"a"), "error"},
      {QStringLiteral("{\"a\\"), "error"},
      {QStringLiteral("{\"a\":1"), "error"},
      {QStringLiteral("{\"a\\q\":1}"), "error"},
  });
}

TEST(JSONRead, MemberNames) {
  // The single arg call below fills all three %1 places, giving two names that differ only by a
  // 71st character.
  const QString longName(70, u'k');
  Check({
      {QStringLiteral(R"({"b":1,"a":2})"), R"({"a":i2,"b":i1})"},
      {QStringLiteral(R"({"a":1,"a":2})"), R"({"a":i2})"},
      {QStringLiteral(R"({"a":1,"b":2,"a":3})"), R"({"a":i3,"b":i2})"},
      {QStringLiteral(R"({"":1,"a":2})"), R"({"":i1,"a":i2})"},
      {QStringLiteral(R"({"a\"b":1,"a\u0062":2,"ab":3})"), R"({"a\x0022b":i1,"ab":i3})"},
      {QStringLiteral(R"({"B":1,"a":2,"\u00e9":3,"\ud83d\ude00":4})"), R"({"B":i1,"a":i2,"\x00e9":i3,"\xd83d\xde00":i4})"},
      // Names alike but in the middle, and of the same length.
      {QStringLiteral(R"({"abcdXXXXwxyz":1,"abcdYYYYwxyz":2,"abcdXXXXwxyz!":3})"),
       R"({"abcdXXXXwxyz":i1,"abcdXXXXwxyz!":i3,"abcdYYYYwxyz":i2})"},
      {QStringLiteral("{\"%1\":1,\"%1x\":2,\"%1\":3}").arg(longName),
       "{\"" + std::string(70, 'k') + "\":i3,\"" + std::string(70, 'k') + "x\":i2}"},
      // The same names at every level, each level keeping its own.
      {QStringLiteral(R"({"a":{"a":{"a":[{"b":1,"a":2}],"b":3}},"b":{"b":"a"}})"),
       R"({"a":{"a":{"a":[{"a":i2,"b":i1}],"b":i3}},"b":{"b":"a"}})"},
  });
}

TEST(JSONRead, NestingDepth) {
  // The depth limit counts values, not only brackets: 513 nested arrays are 513 values deep. The
  // objects below are 512 levels around the number 1, again 513 values, and one more level is
  // refused.
  auto nested = [](int levels) { return QString(levels, u'[') + QString(levels, u']'); };
  EXPECT_EQ(Read(nested(513)), std::string(513, '[') + std::string(513, ']'));
  EXPECT_EQ(Read(nested(514)), "error");
  // This text is unclosed and so refused in any case, but the depth limit has to end the descent
  // early: recursion over 100000 brackets could use up the stack first.
  EXPECT_EQ(Read(QString(100000, u'[')), "error");
  QString objects = QStringLiteral("1");
  std::string tree = "i1";
  for (int i = 0; i < 512; ++i) {
    objects = QStringLiteral("{\"a\":") + objects + QStringLiteral("}");
    tree = "{\"a\":" + tree + "}";
  }
  EXPECT_EQ(Read(objects), tree);
  EXPECT_EQ(Read(QStringLiteral("{\"a\":") + objects + QStringLiteral("}")), "error");
}

// A document cut short anywhere, inside a name, a text, an escape, a number or a literal, or
// between tokens, is refused.
TEST(JSONRead, EveryCutIsRefused) {
  // The outermost value is an object whose closing brace is the last character, so no shorter
  // prefix is complete. A bare number would not do: 12 cut to 1 is still valid.
  const QString text = QStringLiteral(
      R"({"name":"Title \"1\"","n":-12.25e1,"list":[true,false,null,{"k":"\u00e9\ud83d\ude00"},[],{}],)"
      R"("empty":"","id":1234567890123})");
  // Without this check the loop would also pass on a text that is wrong from the start.
  ASSERT_NE(Read(text), "error");
  for (qsizetype i = 0; i < text.size(); ++i) EXPECT_EQ(Read(text.left(i)), "error") << i;
}

// Texts that recur among the values come out equal wherever they stand, however many there are,
// and each node keeps its own: changing one leaves the others alone.
TEST(JSONRead, RecurringValuesStayApart) {
  QString text = QStringLiteral("[");
  std::string expected = "[";
  for (int i = 0; i < 2000; ++i) {
    // A third of the values are short and repeat among 100 texts (v0 to v297 in steps of 3), a
    // third have 32 or 33 characters and repeat among 40 texts, and the rest occur once.
    const QString value = i % 3 == 0   ? QStringLiteral("v%1").arg(i % 300)
                          : i % 3 == 1 ? QStringLiteral("a longer value that recurs too %1").arg(i % 40)
                                       : QStringLiteral("unique %1").arg(i);
    if (i > 0) {
      text += QLatin1Char(',');
      expected += ',';
    }
    text += QStringLiteral("{\"k%1\":\"%2\"}").arg(i % 70).arg(value);
    expected += "{\"k" + std::to_string(i % 70) + "\":\"" + value.toStdString() + "\"}";
  }
  text += QLatin1Char(']');
  expected += ']';
  EXPECT_EQ(Read(text), expected);

  // The same word serves as two items, a member name and that member's value, so sharing between
  // equal texts would touch all four places.
  auto list = JSONToPersistentStorage(QStringLiteral(R"(["same","same",{"same":"same"}])"))->AsArray();
  auto first = list->GetItem(0)->AsString();
  first->SetValue(QStringLiteral("changed"));
  EXPECT_EQ(list->GetItem(1)->AsString()->GetValue(), QStringLiteral("same"));
  auto object = list->GetItem(2)->AsObject();
  EXPECT_EQ(object->FindString(QStringLiteral("same"), {}), QStringLiteral("same"));
  // The string must hold its characters by itself: all three references into the tree are dropped
  // before it is compared.
  const QString kept = list->GetItem(1)->AsString()->GetValue();
  list.reset();
  first.reset();
  object.reset();
  EXPECT_EQ(kept, QStringLiteral("same"));
}
