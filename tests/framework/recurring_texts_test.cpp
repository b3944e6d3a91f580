#include "framework/recurring_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/xml_document.h"

using velora::RecurringXMLEntry;
using velora::RecurringXMLText;
using velora::XMLTextToString;

namespace {

QString Text(const void* place, const std::string& utf8) { return RecurringXMLText(place, utf8.data(), utf8.size()); }

// An entry read from a name and a value, with the name's length it gives.
struct TEntry {
  QString text;
  qsizetype nameLength;
};

TEntry Entry(size_t position, const std::string& name, const std::string& value) {
  TEntry e;
  e.text = RecurringXMLEntry(position, name.data(), name.size(), value.data(), value.size(), e.nameLength);
  return e;
}

const int kFieldA = 0, kFieldB = 0;

// Reads one text again and again through `read` until a read is shared with the read before it:
// that read's number (1 for the second read), or 0 if none of twenty is; `last` the last text.
int ReadsUntilShared(const std::function<QString()>& read, QString& last) {
  last = read();
  for (int n = 1; n <= 20; ++n) {
    const QString next = read();
    EXPECT_EQ(next, last);
    const bool shared = next.isSharedWith(last);
    last = next;
    if (shared) return n;
  }
  return 0;
}

}  // namespace

// Whatever was read before at any place, a text read is the text of its bytes, and one read again
// at the same place right after is the same shared text.
TEST(RecurringTexts, TextsReadInTurnAreTheirBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<const void*, std::string>> reads;
  };
  const std::string longText(200, 'x');
  const std::vector<Case> cases = {
      {"the same text again", {{&kFieldA, "{7E1C0A34-1F0B}"}, {&kFieldA, "{7E1C0A34-1F0B}"}, {&kFieldA, "{7E1C0A34-1F0B}"}}},
      {"differing only at the end", {{&kFieldA, "Title 1233"}, {&kFieldA, "Title 1234"}, {&kFieldA, "Title 1234"}}},
      {"differing only at the start", {{&kFieldA, "Artist 5"}, {&kFieldA, "artist 5"}, {&kFieldA, "Artist 5"}}},
      {"differing in the middle of a long run",
       {{&kFieldA, "abcdefghijklmnopqrstuvwxyz0123456789"}, {&kFieldA, "abcdefghijklmnopqrsTuvwxyz0123456789"}}},
      {"of other lengths", {{&kFieldA, "Pop"}, {&kFieldA, "Pops"}, {&kFieldA, "Po"}, {&kFieldA, "Pop"}}},
      {"empty", {{&kFieldA, ""}, {&kFieldA, ""}, {&kFieldA, "x"}, {&kFieldA, ""}}},
      {"beyond ASCII",
       {{&kFieldA, "\xc3\x84rger"}, {&kFieldA, "\xc3\x84rger"}, {&kFieldA, "\xc3\xa4rger"}, {&kFieldA, "\xf0\x9f\x8e\xb5"}}},
      {"bytes that are no UTF-8", {{&kFieldA, "a\xe9"}, {&kFieldA, "a\xe9"}, {&kFieldA, "a\xc3"}}},
      {"an ASCII text after one of the same units beyond ASCII", {{&kFieldA, "\xc3\xa9"}, {&kFieldA, "\xe9"}}},
      {"long texts", {{&kFieldA, longText}, {&kFieldA, longText}}},
      {"fields in turn", {{&kFieldA, "one"}, {&kFieldB, "two"}, {&kFieldA, "one"}, {&kFieldB, "one"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [place, bytes] : c.reads) {
      const QString got = Text(place, bytes);
      EXPECT_EQ(got, XMLTextToString(bytes.data(), bytes.size())) << bytes;
      EXPECT_FALSE(got.isNull()) << bytes;  // the empty text read is empty, not null
    }
  }
}

// Texts of every length up to a few blocks, read after one that differs from them at one place
// only: by another letter, or by a byte beyond ASCII.
TEST(RecurringTexts, TextsDifferingAtAnyOnePlaceAreTold) {
  for (size_t size = 1; size <= 26; ++size) {
    std::string base;
    for (size_t i = 0; i < size; ++i) base += char('a' + i % 26);
    for (size_t at = 0; at < size; ++at) {
      for (char other : {'A', '\xe9'}) {
        std::string variant = base;
        variant[at] = other;
        Text(&kFieldA, base);
        EXPECT_EQ(Text(&kFieldA, base), QString::fromStdString(base));
        EXPECT_EQ(Text(&kFieldA, variant), XMLTextToString(variant.data(), variant.size())) << size << " " << at;
        EXPECT_EQ(Text(&kFieldA, base), QString::fromStdString(base)) << size << " " << at;
        // The same as a map entry's name and as its value.
        const TEntry asName = Entry(0, variant, "v");
        EXPECT_EQ(asName.text, XMLTextToString(variant.data(), variant.size()) + QStringLiteral("=v")) << size << " " << at;
        const TEntry asValue = Entry(0, "n", variant);
        EXPECT_EQ(asValue.text, QStringLiteral("n=") + XMLTextToString(variant.data(), variant.size())) << size << " " << at;
        EXPECT_EQ(Entry(0, "n", base).text, QStringLiteral("n=") + QString::fromStdString(base)) << size << " " << at;
      }
    }
  }
}

// A text that recurs at a place is shared within sixteen reads, whatever was read there before
// (a place whose texts never recurred holds only every sixteenth), and from then on at every read.
TEST(RecurringTexts, ATextReadAgainAtTheSamePlaceIsShared) {
  const std::string database = "{7E1C0A34-1F0B-4B8E-9C55-2B1A66E0A001}";
  for (int before : {0, 3, 40, 300}) {
    SCOPED_TRACE(before);
    for (int i = 0; i < before; ++i) Text(&kFieldA, "Title " + std::to_string(i));
    QString previous;
    const int firstShared = ReadsUntilShared([&] { return Text(&kFieldA, database); }, previous);
    EXPECT_GE(firstShared, 1);
    EXPECT_LE(firstShared, 16);
    for (int read = 0; read < 5; ++read) EXPECT_TRUE(Text(&kFieldA, database).isSharedWith(previous));
  }
  const QString first = Text(&kFieldA, database);
  const QString second = Text(&kFieldA, database);
  // A change to one leaves the other as it was.
  QString changed = second;
  changed += QStringLiteral("!");
  EXPECT_EQ(Text(&kFieldA, database), QString::fromUtf8(database));
  EXPECT_NE(Text(&kFieldA, "other"), first);
}

// Texts that recur at a place, but not one read after the other (the artists of a playlist's items,
// the years of their attributes), are shared once they came round a few times; texts that hash
// alike (long ones differing only inside) are still told apart.
TEST(RecurringTexts, TextsRecurringInACycleAreShared) {
  const int kCycle = 60;
  auto artist = [](int i) { return "Artist " + std::to_string(i); };
  auto year = [](int i) { return std::to_string(1940 + i); };
  auto path = [](int i) { return "/music/archive/" + std::string(1, char('a' + i % 26)) + "/recordings/track.mp3"; };
  std::vector<QString> artists(kCycle), entries(kCycle);
  int sharedArtists = 0, sharedEntries = 0;
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < kCycle; ++i) {
      const QString a = Text(&kFieldA, artist(i));
      ASSERT_EQ(a, QString::fromStdString(artist(i)));
      const TEntry e = Entry(1, "Year", year(i));
      ASSERT_EQ(e.text, QString::fromStdString("Year=" + year(i)));
      ASSERT_EQ(e.nameLength, 4);
      const QString p = Text(&kFieldB, path(i));
      ASSERT_EQ(p, QString::fromStdString(path(i)));
      if (round == 11) {
        sharedArtists += a.isSharedWith(artists[size_t(i)]);
        sharedEntries += e.text.isSharedWith(entries[size_t(i)]);
      }
      artists[size_t(i)] = a;
      entries[size_t(i)] = e.text;
    }
  }
  EXPECT_GE(sharedArtists, kCycle * 9 / 10);
  EXPECT_GE(sharedEntries, kCycle * 9 / 10);
}

// An entry's text is "name=value", and its name is as long as the name read, also where a name
// holding "=" makes the same text as another split.
TEST(RecurringTexts, EntriesAreNameAndValue) {
  struct Case {
    size_t position;
    std::string name, value;
    QString text;
    qsizetype nameLength;
  };
  const std::vector<Case> cases = {
      {0, "Genre", "Pop", QStringLiteral("Genre=Pop"), 5},
      {0, "Genre", "Pop", QStringLiteral("Genre=Pop"), 5},
      {1, "Year", "1999", QStringLiteral("Year=1999"), 4},
      {1, "Year", "1998", QStringLiteral("Year=1998"), 4},
      {0, "a=b", "c", QStringLiteral("a=b=c"), 3},
      {0, "a", "b=c", QStringLiteral("a=b=c"), 1},
      {0, "a=b", "c", QStringLiteral("a=b=c"), 3},
      {0, "\xc3\x84", "\xc3\xa9", QStringLiteral("\u00C4=\u00E9"), 1},
      {0, "\xc3\x84", "\xc3\xa9", QStringLiteral("\u00C4=\u00E9"), 1},
      {0, "\xf0\x9f\x8e\xb5", "x", QStringLiteral("\U0001F3B5=x"), 2},
      {0, "", "v", QStringLiteral("=v"), 0},
      {20, "far", "out", QStringLiteral("far=out"), 3},
      {20, "far", "out", QStringLiteral("far=out"), 3},
      {2, std::string(100, 'n'), std::string(100, 'v'), QString(100, u'n') + u'=' + QString(100, u'v'), 100},
      {2, std::string(100, 'n'), std::string(100, 'v'), QString(100, u'n') + u'=' + QString(100, u'v'), 100},
  };
  for (const Case& c : cases) {
    const TEntry got = Entry(c.position, c.name, c.value);
    EXPECT_EQ(got.text, c.text) << c.name << " " << c.value;
    EXPECT_EQ(got.nameLength, c.nameLength) << c.name << " " << c.value;
  }
  // Also after many entries there that never recurred.
  for (int i = 0; i < 100; ++i) Entry(3, "Year", std::to_string(1900 + i));
  QString previous;
  const int firstShared = ReadsUntilShared(
      [&] {
        const TEntry next = Entry(3, "Genre", "Rock");
        EXPECT_EQ(next.nameLength, 5);
        return next.text;
      },
      previous);
  EXPECT_GE(firstShared, 1);
  EXPECT_LE(firstShared, 16);
  EXPECT_TRUE(Entry(3, "Genre", "Rock").text.isSharedWith(previous));
}

// Each thread remembers its own texts; texts given out on one thread stay whole on another.
TEST(RecurringTexts, ThreadsReadTheirOwnTexts) {
  std::vector<QString> kept[2];
  auto read = [&](int which) {
    for (int i = 0; i < 2000; ++i) {
      const std::string text = "Text " + std::to_string(which) + "/" + std::to_string(i / 3);
      const QString got = Text(&kFieldA, text);
      if (got != QString::fromStdString(text)) {
        ADD_FAILURE() << text;
        return;
      }
      kept[which].push_back(got);
      qsizetype nameLength = 0;
      const QString entry = RecurringXMLEntry(0, "k", 1, text.data(), text.size(), nameLength);
      if (entry != "k=" + QString::fromStdString(text) || nameLength != 1) ADD_FAILURE() << text;
    }
  };
  std::thread a(read, 0), b(read, 1);
  a.join();
  b.join();
  for (int which : {0, 1})
    for (int i = 0; i < 2000; ++i)
      EXPECT_EQ(kept[which][size_t(i)], QString::fromStdString("Text " + std::to_string(which) + "/" + std::to_string(i / 3)));
}

// A text read while its thread ends, after the thread's remembered texts went, is still whole.
TEST(RecurringTexts, TextsReadAsTheThreadEndsAreWhole) {
  std::atomic<bool> whole{false};
  std::thread([&whole] {
    struct TAtEnd {
      std::atomic<bool>* whole;
      ~TAtEnd() {
        bool all = true;
        for (int i = 0; i < 3; ++i) {
          all = all && Text(&kFieldA, "late") == QStringLiteral("late");
          all = all && Entry(0, "k", "late").text == QStringLiteral("k=late");
        }
        whole->store(all);
      }
    };
    // Made before the thread's first text, so gone after its texts.
    thread_local TAtEnd atEnd{&whole};
    (void)atEnd;
    Text(&kFieldA, "early");
    Text(&kFieldA, "early");
  }).join();
  EXPECT_TRUE(whole.load());
}

// A U+FEFF that begins a text (or its part beyond ASCII) is a character of it, read or shared.
TEST(RecurringTexts, ZeroWidthNoBreakSpaceIsKept) {
  const std::string bom = "\xEF\xBB\xBF";
  const QChar mark(char16_t(0xFEFF));
  for (const auto& [utf8, text] : std::vector<std::pair<std::string, QString>>{
           {bom + "Title", QString(mark) + QStringLiteral("Title")},
           {"Title" + bom, QStringLiteral("Title") + mark},
           {bom, QString(mark)},
           {"Artist" + bom + "\xC3\xA9", QStringLiteral("Artist") + mark + QChar(0xE9)}}) {
    for (int read = 0; read < 3; ++read) EXPECT_EQ(Text(&kFieldA, utf8), text) << utf8;
    EXPECT_EQ(Entry(0, "Key", utf8).text, QStringLiteral("Key=") + text) << utf8;
    EXPECT_EQ(Entry(0, utf8, "v").text, text + QStringLiteral("=v")) << utf8;
  }
}
