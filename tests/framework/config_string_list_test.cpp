/*
 * Exercises a list of "key=value" lines as a configuration section: typed reads and writes,
 * numbered lists, prefixed sub-sections and option sets kept as on/off keys. Section builds the
 * list from raw lines and Texts turns a result back into plain strings, so a test can compare the
 * stored lines as well as the values read. Typed reads take a default, which stands in for a
 * missing key. The last test puts the sections behind a small store addressed by category and
 * section.
 */
#include "framework/config_string_list.h"

#include <gtest/gtest.h>

#include <map>

#include "framework/enum_helpers.h"
#include "scoped_locale.h"

namespace velora {
namespace {

// The "go" prefix is not part of the stored key: goDebugMode appears below as "DebugMode".
VELORA_ENUM(TTestGlobalOption, "go", (goDebugMode, goCompat3x, goStartOnAir), ())
using TTestGlobalOptions = TSet<TTestGlobalOption>;

Ref<TConfigStringList> Section(const QStringList& lines) {
  Ref<TConfigStringList> c = TConfigStringList::Create();
  // Lines go in raw, bypassing the typed writers, so a test can start from text such as "b=ON"
  // that WriteOnOff does not produce.
  for (const QString& line : lines) c->Add(line);
  return c;
}

// Keeps the order of the list, so comparisons made through it also check where a line was placed.
QStringList Texts(const Ref<IStrings>& list) {
  QStringList out;
  for (int i = 0; i < list->GetCount(); ++i) out << list->GetItem(i);
  return out;
}

TEST(ConfigStrings, EmptyValuesAreValues) {
  auto c = Section({"k="});
  EXPECT_EQ(c->ReadString("k", "x"), "");
  EXPECT_EQ(c->ReadString("K", "x"), "");  // keys ignore case
  EXPECT_EQ(c->ReadString("m", "x"), "x");
  c->WriteString("n", "");
  EXPECT_EQ(c->ReadString("n", "x"), "");
  c->WriteString("k", "1");
  c->WriteString("k", "");
  // The list began with k, yet k ends up behind n: rewriting a key has moved its line to the end,
  // and the empty value did not remove it.
  EXPECT_EQ(Texts(c), QStringList({"n=", "k="}));
  c->DeleteKey("K");
  EXPECT_EQ(c->ReadString("k", "x"), "x");
}

TEST(ConfigStrings, OnOffValues) {
  auto c = Section({"a=1", "b=ON", "c=yes", "d=true", "e=on", "f=off", "g=false"});
  // Trying both defaults shows that false comes from the stored text. A present but unrecognised
  // word, even "1" or "ON", counts as off here, whereas OnOffToBool takes "1" as true and answers
  // "ON" with the default.
  for (const char* key : {"a", "b", "c", "f", "g"}) {
    EXPECT_FALSE(c->ReadOnOff(key, true)) << key;
    EXPECT_FALSE(c->ReadOnOff(key, false)) << key;
  }
  EXPECT_TRUE(c->ReadOnOff("d", false));
  EXPECT_TRUE(c->ReadOnOff("e", false));
  EXPECT_TRUE(c->ReadOnOff("missing", true));
  EXPECT_FALSE(c->ReadOnOff("missing", false));
  // A setting whose default is on can be stored as off.
  c->WriteOnOff("h", false);
  EXPECT_EQ(c->ReadString("h", ""), "off");
  EXPECT_FALSE(c->ReadOnOff("h", true));
}

TEST(ConfigStrings, IntegersColoursPasswordsFonts) {
  // $1F is 1 * 16 + 15 = 31 and 0x10 is 16. "12a" is refused as a whole, not read as 12, so the
  // default 7 comes back.
  auto c = Section({"i=$1F", "j=12a", "k=0x10", "l=-5"});
  EXPECT_EQ(c->ReadInteger("i", 7), 31);
  EXPECT_EQ(c->ReadInteger("j", 7), 7);
  EXPECT_EQ(c->ReadInteger("k", 7), 16);
  EXPECT_EQ(c->ReadInteger("l", 7), -5);
  EXPECT_EQ(c->ReadInteger("missing", 7), 7);
  c->WriteInteger("m", -42);
  EXPECT_EQ(c->ReadString("m", ""), "-42");

  c->WriteColor("red", RGBToColor(255, 0, 0));
  EXPECT_EQ(c->ReadString("red", ""), "#FF0000");
  EXPECT_EQ(c->ReadColor("red", 5), RGBToColor(255, 0, 0));
  // The absence of a colour is stored as empty text, which ReadColor cannot turn into a colour, so
  // the caller's default 5 is returned.
  c->WriteColor("none", kColorNone);
  EXPECT_EQ(c->ReadString("none", "x"), "");
  EXPECT_EQ(c->ReadColor("none", 5), 5);

  // Ł does not fit the legacy code page, so the password survives the round trip only if it is
  // stored as UTF-8.
  QString secret = QString::fromUtf8("geheim-Ł€");
  c->WritePassword("pw", secret);
  EXPECT_TRUE(c->ReadString("pw", "").startsWith("base64:"));
  EXPECT_FALSE(c->ReadString("pw", "").contains(u'g'));
  EXPECT_EQ(c->ReadPassword("pw", ""), secret);
  EXPECT_EQ(c->ReadPassword("missing", "base64:YWJj"), "abc");  // the default is decoded too
  // A default without the "base64:" prefix passes through undecoded.
  EXPECT_EQ(c->ReadPassword("missing", "plain"), "plain");

  TFontSpec font{"DejaVu Sans", 12, 0b0101, RGBToColor(1, 2, 3)};
  // The font is spread over several keys that start with the given name, such as "TitleFontSize".
  c->WriteFont("Title", font);
  EXPECT_EQ(c->ReadString("TitleFontSize", ""), "12");
  TFontSpec read{"Other", 8, 0, clBlack};
  c->ReadFont("Title", read);
  EXPECT_EQ(read.Name, font.Name);
  EXPECT_EQ(read.Size, 12);
  EXPECT_EQ(read.Style, 0b0101);
  EXPECT_EQ(read.Color, font.Color);
  // The font passed in doubles as the default: fields whose keys are missing keep the values they
  // had.
  TFontSpec untouched{"Other", 8, 1, 5};
  c->ReadFont("Missing", untouched);
  EXPECT_EQ(untouched.Name, "Other");
  EXPECT_EQ(untouched.Size, 8);
}

class ConfigFloatsUnderLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigFloatsUnderLocale, WrittenWithDotReadWithEither) {
  // The locale is switched before anything is written or read, so a decimal comma in the locale
  // must not reach the stored text.
  test::ScopedLocale locale(GetParam());
  auto c = Section({"comma=0,5", "dot=0.25", "bad=x"});
  c->WriteFloat("f", 0.1f);
  // 0.1f widened to double is not exactly 0.1; fifteen significant digits show the difference and
  // are enough to get the same float back.
  EXPECT_EQ(c->ReadString("f", ""), "0.100000001490116");
  EXPECT_EQ(c->ReadFloat("f", 9), 0.1f);
  EXPECT_EQ(c->ReadFloat("comma", 9), 0.5f);
  EXPECT_EQ(c->ReadFloat("dot", 9), 0.25f);
  EXPECT_EQ(c->ReadFloat("bad", 9), 9.0f);
}

INSTANTIATE_TEST_SUITE_P(Locales, ConfigFloatsUnderLocale, ::testing::ValuesIn(test::kTestLocales));

TEST(ConfigStrings, Lists) {
  // X2 is missing, so reading stops after X1 and never reaches X3. The empty X1 is an item, not
  // the end.
  auto c = Section({"X0=a", "X1=", "X3=d"});
  EXPECT_EQ(Texts(c->ReadList("X")), QStringList({"a", ""}));
  auto d = Section({"X0=0", "X1=1", "X2=2", "X3=3", "X4=4"});
  // Writing two items replaces X0 and X1 and leaves X2 to X4 in place, so the list reads back with
  // five items.
  d->WriteList("X", TStringsAdapter::FromList({"a", "b"}));
  EXPECT_EQ(Texts(d->ReadList("X")), QStringList({"a", "b", "2", "3", "4"}));
  auto e = Section({});
  // Eleven items take the numbers 0 to 10, and the numbers are not padded with zeros.
  e->WriteList("Item", TStringsAdapter::FromList(QStringList(11, "v")));
  EXPECT_EQ(e->ReadString("Item10", ""), "v");

  // B holds the names and A the values. B0 is present but empty, so no pair results although A0
  // has a value.
  EXPECT_EQ(Section({"A0=x", "B0="})->ReadNameValueList("B", "A")->GetCount(), 0);
  // N2 is missing, which ends the list before N3.
  auto nv = Section({"N0=host", "V0=studio", "N1=port", "V1=8000", "N3=gap"});
  EXPECT_EQ(Texts(nv->ReadNameValueList("N", "V")), QStringList({"host=studio", "port=8000"}));
  auto w = Section({});
  w->WriteNameValueList("N", "V", TStringsAdapter::FromList({"a=1", "b=2"}));
  EXPECT_EQ(Texts(w), QStringList({"N0=a", "V0=1", "N1=b", "V1=2"}));
}

TEST(ConfigStrings, ValuesAndSubSections) {
  // The lower-case "remote2_" does not continue the run of Remote0 and Remote1, so two
  // sub-sections are found.
  auto c = Section({"Remote0_Name=Desk", "Remote0_Port=8000", "Remote1_Name=Board", "remote2_Name=x",
                    "Other=1"});
  Ref<IConfigValuesList> subs = c->ReadSubSection("Remote");
  ASSERT_EQ(subs->GetCount(), 2);
  EXPECT_EQ(Texts(subs->GetItem(0)), QStringList({"Name=Desk", "Port=8000"}));
  EXPECT_EQ(subs->GetItem(1)->ReadString("Name", ""), "Board");
  // A gap ends the sub-sections.
  EXPECT_EQ(Section({"R0_A=1", "R2_A=2"})->ReadSubSection("R")->GetCount(), 1);

  Ref<IConfigValues> values = c->ReadValues("Remote0_");
  EXPECT_EQ(Texts(values), QStringList({"Name=Desk", "Port=8000"}));
  EXPECT_EQ(c->ReadValues("remote")->GetCount(), 1);  // the prefix is case-sensitive

  // Two sub-sections are written as numbers 0 and 1; an entry already stored under number 2 is
  // left alone.
  auto out = Section({"Remote2_Name=stale"});
  out->WriteSubSection("Remote", subs);
  EXPECT_EQ(out->ReadString("Remote0_Port", ""), "8000");
  EXPECT_EQ(out->ReadString("Remote1_Name", ""), "Board");
  EXPECT_EQ(out->ReadString("Remote2_Name", ""), "stale");
  auto prefixed = Section({});
  prefixed->WriteValues("P.", values);
  EXPECT_EQ(Texts(prefixed), QStringList({"P.Name=Desk", "P.Port=8000"}));
  EXPECT_EQ(Texts(c->AsStrings()), Texts(c));
}

TEST(ConfigStrings, OptionSetsAsOnOffKeys) {
  using S = TEnumSet<TTestGlobalOptions>;
  auto c = Section({"Keep=1"});
  // The last argument limits what is written: goCompat3x is in it but not in the set, so it
  // becomes "off", while goStartOnAir is outside it and gets no key.
  S::ToConfigValuesFiltered(*c, {goDebugMode}, "", "", {goDebugMode, goCompat3x});
  EXPECT_EQ(Texts(c), QStringList({"Keep=1", "DebugMode=on", "Compat3x=off"}));
  S::ToConfigValues(*c, {goStartOnAir}, "Opt.", "");
  EXPECT_EQ(c->ReadString("Opt.StartOnAir", ""), "on");
  EXPECT_EQ(c->ReadString("Opt.DebugMode", ""), "off");

  auto only = Section({"DebugMode=off"});
  // The set passed in supplies the default of each member. DebugMode is stored as off and stays
  // out; Compat3x has no key, so its default puts it in.
  EXPECT_EQ(S::FromConfigValuesFiltered(*only, {goCompat3x}, "", "", {goDebugMode, goCompat3x}),
            TTestGlobalOptions({goCompat3x}));
  EXPECT_EQ(S::FromConfigValuesFiltered(*only, {goDebugMode}, "", "", {goDebugMode, goCompat3x}),
            TTestGlobalOptions());
  // Members outside the filter are never in the result.
  EXPECT_EQ(S::FromConfigValuesFiltered(*only, S::AllValues(), "", "", {goDebugMode}), TTestGlobalOptions());
  // The section also holds "DebugMode=on" without the prefix; it must not be picked up when
  // reading with "Opt.".
  EXPECT_EQ(S::FromConfigValues(*c, {}, "Opt.", ""), TTestGlobalOptions({goStartOnAir}));
}

// The two calls the option sets make of the configuration store, over sections in memory.
struct TSectionStore {
  std::map<QString, Ref<TConfigStringList>> sections;
  Ref<IConfigValues> ReadSectionValues(const QString& category, const QString& section) {
    auto it = sections.find(category + "/" + section);
    // An unknown section reads as a new empty list, not null, so every option falls back to its
    // default. The new list is not kept in the map.
    return it == sections.end() ? TConfigStringList::Create() : it->second;
  }
  void AppendSectionValues(const QString& category, const QString& section, const Ref<IStrings>& values) {
    // Indexing the map creates a null entry for a new section, which has to be filled before
    // values are set on it.
    auto& target = sections[category + "/" + section];
    if (!target) target = TConfigStringList::Create();
    for (int i = 0; i < values->GetCount(); ++i) target->SetValue(values->GetName(i), values->GetValueFromIndex(i));
  }
};

TEST(ConfigStrings, OptionSetsThroughTheConfiguration) {
  using S = TEnumSet<TTestGlobalOptions>;
  TSectionStore store;
  store.AppendSectionValues("Velora", "Options", TStringsAdapter::FromList({"Other=1"}));
  S::ToConfigFiltered(store, "Velora", "Options", {goDebugMode}, "", "", {goDebugMode, goCompat3x});
  EXPECT_EQ(Texts(store.sections["Velora/Options"]),
            QStringList({"Other=1", "DebugMode=on", "Compat3x=off"}));
  // DebugMode is stored as on, Compat3x as off, and StartOnAir has no key, so the default adds it.
  EXPECT_EQ(S::FromConfig(store, "Velora", "Options", {goStartOnAir}),
            TTestGlobalOptions({goDebugMode, goStartOnAir}));
  EXPECT_EQ(S::FromConfig(store, "Velora", "Missing", {goCompat3x}), TTestGlobalOptions({goCompat3x}));
}

}  // namespace
}  // namespace velora
