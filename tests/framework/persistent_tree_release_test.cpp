// A tree built in one go releases, when it ends, whatever memory its nodes came to hold (texts
// made at run time, nodes of the heap or of other trees), however the memory came in: nodes that
// hold none are given back with the tree's blocks without being visited.
#include "framework/json_text.h"
#include "framework/persistent_nodes.h"
#include "framework/persistent_storage.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace velora;

namespace {

QString ReleaseCompact(const Ref<IPersistentStorage>& n) { return n->AsJSon(false, false); }

// A text made at run time: it holds a shared block, whose count tells whether anybody else holds it.
QString RunTimeText(const char* text) { return QString::fromLatin1(text); }

const char* const kDocument = R"({"Items":[{"Class":"Song","Title":"One"},{"Class":"Song","Title":"Two"}],"Name":"List"})";

Ref<IPersistentObject> ReleaseParsed() { return JSONToPersistentStorage(QString::fromLatin1(kDocument))->AsObject(); }

// A tree built as objects save theirs: in one arena, while the builder's scope lasts.
struct TBuilt {
  TTreeBuildScope scope;
  std::shared_ptr<TPersistentObject> root = TPersistentObject::NewTree(256);
};

}  // namespace

TEST(PersistentTreeRelease, MemoryTakenByATreeIsReleasedWithIt) {
  struct Case {
    const char* name;
    // Hands the run-time text to the tree (as a value or a name); answers the tree's text.
    std::function<QString(const QString&)> act;
  } cases[] = {
      {"a parsed text set anew",
       [](const QString& text) {
         auto root = ReleaseParsed();
         root->GetValue(QStringLiteral("Name"))->AsString()->SetValue(text);
         return ReleaseCompact(root);
       }},
      {"a value set on a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         root->GetValue(QStringLiteral("Items"))->AsArray()->GetItem(1)->AsObject()->SetString(QStringLiteral("Title"), text);
         return ReleaseCompact(root);
       }},
      {"a name of a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         root->GetValue(QStringLiteral("Items"))->AsArray()->GetItem(0)->AsObject()->SetInteger(text, 1);
         return ReleaseCompact(root);
       }},
      {"a name of an object added to a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         root->Add(text, CreatePersistentObject());
         return ReleaseCompact(root);
       }},
      {"a created member of a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         root->CreateArray(text)->AddString(text);
         return ReleaseCompact(root);
       }},
      {"a heap node put into a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         auto heap = CreatePersistentObject();
         heap->SetString(QStringLiteral("h"), text);
         root->SetObject(QStringLiteral("Heap"), heap);
         return ReleaseCompact(root);
       }},
      {"a node of another tree put into a parsed object",
       [](const QString& text) {
         auto root = ReleaseParsed();
         auto other = JSONToPersistentStorage(QStringLiteral(R"({"o":"x"})"))->AsObject();
         other->SetString(QStringLiteral("t"), text);
         root->SetObject(QStringLiteral("Other"), other);
         return ReleaseCompact(root);
       }},
      {"a value of a built tree",
       [](const QString& text) {
         TBuilt built;
         built.root->PutString(QStringLiteral("v"), text);
         return ReleaseCompact(built.root);
       }},
      {"a name of a built tree",
       [](const QString& text) {
         TBuilt built;
         built.root->PutBoolean(text, true);
         return ReleaseCompact(built.root);
       }},
      {"an object under a run-time name in a built tree",
       [](const QString& text) {
         TBuilt built;
         built.root->PutObject(text).PutInteger(QStringLiteral("i"), 1);
         return ReleaseCompact(built.root);
       }},
      {"members adopted by a built tree",
       [](const QString& text) {
         TBuilt built;
         std::vector<TMemberMap::TMember> members;
         members.push_back({text, CreatePersistentString(text)});
         built.root->AdoptSorted(std::move(members));
         return ReleaseCompact(built.root);
       }},
      {"a built tree changed after it was built",
       [](const QString& text) {
         std::shared_ptr<TPersistentObject> root;
         {
           TBuilt built;
           built.root->PutString(QStringLiteral("v"), QStringLiteral("literal"));
           root = built.root;
         }
         root->SetString(text, text);
         root->GetValue(QStringLiteral("v"))->AsString()->SetValue(text);
         return ReleaseCompact(root);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = RunTimeText("run-time text");
    ASSERT_TRUE(text.isDetached());
    const QString written = c.act(text);
    EXPECT_TRUE(written.contains(text)) << written.toStdString();
    // Nothing of the tree is held any more: its copies of the text are gone.
    EXPECT_TRUE(text.isDetached());
  }
}

// A parsed document reads back as it was written, its names and short values shared or not.
TEST(PersistentTreeRelease, ParsedTextsReadBackAsWritten) {
  const QString document = QString::fromUtf8(
      R"({"":"","B":"b","a":"ä","long name that is more than sixty-four characters long, as a name may be":1,)"
      R"("v":["","x","a value longer than twenty-four characters","esc\"aped"]})");
  for (int round = 0; round < 2; ++round) {
    auto root = JSONToPersistentStorage(document)->AsObject();
    QStringList names;
    root->GetNames(names);
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("B"), QStringLiteral("a"),
                                  QStringLiteral("long name that is more than sixty-four characters long, as a name may be"),
                                  QStringLiteral("v")}));
    EXPECT_EQ(root->FindString(QStringLiteral("a"), {}), QString::fromUtf8("ä"));
    EXPECT_EQ(ReleaseCompact(root), document);
    auto values = root->GetValue(QStringLiteral("v"))->AsArray();
    EXPECT_TRUE(values->GetItem(0)->AsString()->GetValue().isEmpty());
    EXPECT_EQ(values->GetItem(3)->AsString()->GetValue(), QStringLiteral("esc\"aped"));
  }
  EXPECT_EQ(JSONToPersistentStorage(QStringLiteral(R"(["\u20ac"])"))->AsArray()->GetItem(0)->AsString()->GetValue(),
            QString(QChar(0x20AC)));
}

// Numbers are read as the general reading of decimal text reads them, to the last bit, whatever
// their form: integers, plain decimals and exponents, at the edges of the exact forms.
TEST(PersistentTreeRelease, NumbersReadAsTheGeneralReading) {
  std::vector<std::string> texts = {"0", "-0", "0.0", "-0.0", "7", "-7", "0.5", "12.25", "120.25", "0.1", "-0.3",
                                    "999999999999999", "-999999999999999", "99999999999999.9", "0.123456789012345",
                                    "1234567890123456", "9007199254740993", "123456789012345678",
                                    "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                                    "0.0000000000000000001234", "1.5e3", "1E-7", "2.5E+10", "1234567890.1234567890"};
  std::mt19937_64 random(20261214);
  for (int i = 0; i < 2000; ++i) {
    const int digits = 1 + int(random() % 17);
    std::string text = std::to_string(random() % 100000000000000000ull).substr(0, size_t(digits));
    const size_t point = random() % (text.size() + 1);
    if (point > 0 && point < text.size()) text.insert(point, ".");
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
    if (random() % 2) text.insert(0, "-");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto node = JSONToPersistentStorage(QString::fromStdString(text))->AsNumber();
    // Whole numbers within the 64-bit range are read as integers ("-0" as 0).
    int64_t whole = 0;
    const bool integer = text.find_first_of(".eE") == std::string::npos &&
                         std::from_chars(text.data(), text.data() + text.size(), whole).ec == std::errc();
    double expected = double(whole);
    if (!integer) {
      ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc());
    }
    const double value = node->GetValue();
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
    if (integer) {
      EXPECT_EQ(node->GetIntValue(), whole);
    }
  }
}
