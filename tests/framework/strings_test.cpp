/*
 * Pins down, as GoogleTest cases, how a string list behaves through the IStrings interface:
 * name=value lookup, text splitting, sorting, locking, and its file, tree and XML forms. Most
 * tests build a list with List or TStringsAdapter::Create, act on it, and compare the contents
 * through ListTexts. Tests about notifications or shared locks wrap a TStringList they own
 * instead, so they can watch OnChange and look at the entries behind the adapter. The form tests
 * save, reload and compare, or feed hand-written input with entries that must be dropped. The last
 * test computes its expectations by running the slower clear-and-set sequence and demands the same
 * texts and notification count from the map loaders.
 */
#include "framework/strings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <map>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

using namespace std::chrono_literals;
using velora::IStrings;
using velora::Ref;
using velora::TStringList;
using velora::TStringsAdapter;

namespace {

Ref<IStrings> List(const QStringList& texts) { return TStringsAdapter::FromList(texts); }

// Reads through the interface one item at a time and holds no lock between the calls, so use it
// while no other thread is changing the list.
QStringList ListTexts(const Ref<IStrings>& list) {
  QStringList texts;
  for (int i = 0; i < list->GetCount(); ++i) texts << list->GetItem(i);
  return texts;
}

}  // namespace

TEST(StringsAdapter, NameValueAccess) {
  // The positions matter below: index 1 has no "=", index 2 has several, index 3 has an empty
  // name, and k occurs twice.
  auto list = List({"k=1", "plain", "Name=Value=with=equals", "=empty name", "k=2"});
  EXPECT_EQ(list->GetValue("K"), "1");  // names compare without case; the first entry wins
  EXPECT_EQ(list->GetValue("name"), "Value=with=equals");
  EXPECT_EQ(list->GetValue("missing"), "");
  // Index 1 also reports an empty name, yet the lookup passes over it and finds index 3: an entry
  // without "=" takes no part in a search by name.
  EXPECT_EQ(list->GetValue(""), "empty name");
  EXPECT_EQ(list->GetName(1), "");  // no "=": empty name and value
  EXPECT_EQ(list->GetValueFromIndex(1), "");
  EXPECT_EQ(list->IndexOfName("plain"), -1);
  EXPECT_EQ(list->GetName(2), "Name");
  // The split is at the first "=", so further ones belong to the value.
  EXPECT_EQ(list->GetValueFromIndex(2), "Value=with=equals");
  EXPECT_EQ(ListTexts(list->GetAllValues()),
            (QStringList{"1", "", "Value=with=equals", "empty name", "2"}));

  list->SetValue("k", "");  // removes the first entry named k only
  EXPECT_EQ(ListTexts(list), (QStringList{"plain", "Name=Value=with=equals", "=empty name", "k=2"}));
  list->AddValue("new", "");  // adds nothing
  EXPECT_EQ(list->GetCount(), 4);
  // Four entries are left at this point, so this one lands at index 4, where the next checks look
  // for it.
  list->AddObject("x=old", 77);
  list->SetValue("X", "new");  // replaces the text, keeps the data
  // The whole text is rewritten from the arguments, so the name takes the caller's spelling, X in
  // place of x.
  EXPECT_EQ(list->GetItem(4), "X=new");
  EXPECT_EQ(list->GetData(4), 77u);
  // AddValue returns the list, which lets the calls be chained; mid(5) skips the five entries that
  // were there before.
  EXPECT_EQ(ListTexts(list->AddValue("a", "1")->AddValue("b", "2")).mid(5),
            (QStringList{"a=1", "b=2"}));
}

TEST(StringsAdapter, JoinTextAndChaining) {
  EXPECT_EQ(List({})->Join(", "), "");
  EXPECT_EQ(List({"one"})->Join(", "), "one");
  // An empty entry still gets its separator, so the number of entries can be read off the joined
  // text.
  EXPECT_EQ(List({"a", "", "c"})->Join("; "), "a; ; c");
  auto list = TStringsAdapter::Create();
  list->Add("a")->Add("b")->Add("A");
  // The last entry ends in CR LF as well. SetText relies on the matching rule that a final break
  // starts no new entry.
  EXPECT_EQ(list->GetText(), "a\r\nb\r\nA\r\n");
  // The search ignores case but the list is unsorted, so "b" and "B" match while the "a" and "A"
  // added above are both kept.
  EXPECT_EQ(list->IndexOf("B"), 1);
  EXPECT_TRUE(list->Contains("A"));
  EXPECT_FALSE(list->Contains("c"));
}

TEST(StringsAdapter, SetTextSplitsAtEveryLineEnd) {
  struct Case {
    const char* text;
    QStringList lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},  // a final break adds no empty entry
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
  };
  // One list serves for the whole table, so each SetText must also discard the lines of the case
  // before it.
  auto list = TStringsAdapter::Create();
  for (const Case& c : cases) {
    list->SetText(QString::fromLatin1(c.text));
    EXPECT_EQ(ListTexts(list), c.lines) << c.text;
  }
}

// Quoting is used for entries with a blank, comma, quote or control character, and a quote inside
// is doubled: say "hi" becomes "say ""hi""". A lone empty entry is written as a pair of quotes
// because an empty text already stands for a list without entries; among other entries it can stay
// bare, as in a,,b.
TEST(StringsAdapter, CommaTextBothWays) {
  struct Case {
    QStringList entries;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"two words", "x"}, "\"two words\",x"},
      {{"say \"hi\"", "a,b"}, "\"say \"\"hi\"\"\",\"a,b\""},
      {{"a", "", "b"}, "a,,b"},
      {{"tab\there"}, "\"tab\there\""},
  };
  auto list = TStringsAdapter::Create();
  for (const Case& c : cases) {
    // Writing and reading are checked on the same list; SetCommaText then has to replace the
    // entries just assigned, not add to them.
    list->Assign(List(c.entries));
    EXPECT_EQ(list->GetCommaText(), QString::fromLatin1(c.text));
    list->SetCommaText(QString::fromLatin1(c.text));
    EXPECT_EQ(ListTexts(list), c.entries) << c.text;
  }
  // Accepted spellings that differ from what the writer produces, so they are checked for reading
  // alone. A trailing comma adds an empty entry, an unclosed quote runs to the end of the text,
  // and a closing quote ends its entry even without a separator, so "a"b gives a and b.
  struct Read {
    const char* text;
    QStringList entries;
  } reads[] = {
      {"a b c", {"a", "b", "c"}},  // outside quotes every blank separates
      {"  a ,  b  ", {"a", "b"}}, {"a,", {"a", ""}}, {"\"open", {"open"}}, {"\"a\"b", {"a", "b"}},
  };
  for (const Read& r : reads) {
    list->SetCommaText(QString::fromLatin1(r.text));
    EXPECT_EQ(ListTexts(list), r.entries) << r.text;
  }
}

TEST(StringsAdapter, CommaTextNulSeparatesLikeOtherControlCharacters) {
  // U+0000 outside quotes once looped for ever, appending empty entries.
  struct Read {
    // Carries an explicit length because a plain C string would end at the first NUL, which is the
    // very character under test.
    std::string_view text;
    QStringList entries;
  } reads[] = {
      {std::string_view("x\0", 2), {"x"}},
      {std::string_view("\0", 1), {}},
      {std::string_view("a,\0,b", 5), {"a", "", "b"}},
      {std::string_view("a\0b", 3), {"a", "b"}},
      {std::string_view("\"a\0b\"", 5), {QString::fromLatin1("a\0b", 3)}},  // quoted: kept
  };
  auto list = TStringsAdapter::Create();
  for (const Read& r : reads) {
    // The length must be passed on here too, or the text would be cut at the NUL. In a,NUL,b the
    // NUL counts as a blank between two commas, which leaves an empty entry there.
    const QString text = QString::fromLatin1(r.text.data(), qsizetype(r.text.size()));
    list->SetCommaText(text);
    // The size serves as the label, since printing a text with NULs in it would not tell the cases
    // apart.
    EXPECT_EQ(ListTexts(list), r.entries) << r.text.size();
  }
}

TEST(StringsAdapter, SortedOwnListKeepsOrderAndDropsDuplicates) {
  auto list = List({"b", "C", "a"});
  // Switching sorting on reorders the entries already present, ignoring case: b, C, a becomes a,
  // b, C.
  list->SetSorted(true);
  EXPECT_TRUE(list->GetSorted());
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "C"}));
  // "B" equals "b" ignoring case and is dropped without an error, and the chain goes on; "Bb"
  // differs and is placed between b and C.
  list->Add("B")->Add("Bb");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "Bb", "C"}));
  EXPECT_EQ(list->IndexOf("c"), 3);
  // In a sorted list the order decides the position, so a caller may not choose one, not even a
  // valid index such as 0.
  EXPECT_THROW(list->Insert(0, "z"), velora::EListError);
  list->SetValue("c", "1");  // a name/value entry finds its place in the order
  // Duplicates are judged by the whole text: "B=2" is not equal to "b", so both stay, and the
  // plain "b" does not count as an entry named b.
  list->SetValue("B", "2");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "B=2", "Bb", "C", "c=1"}));
  // Replaces "B=2", the entry named b, and the new text keeps its place: "=" sorts before the
  // second letter of "Bb".
  list->SetValue("b", "10");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "b=10", "Bb", "C", "c=1"}));
  // Removes "c=1" and leaves the plain "C", which has no name to match.
  list->SetValue("C", "");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "b=10", "Bb", "C"}));
  list->SetSorted(false);
  // The same call that threw above is allowed once sorting is off.
  list->Insert(0, "z");
  EXPECT_EQ(list->GetItem(0), "z");

  TStringList wrapped;
  wrapped.SetSorted(true);
  wrapped.Add("x");
  TStringsAdapter adapter(&wrapped, nullptr);
  EXPECT_FALSE(adapter.GetSorted());  // a wrapped list never reports sorted
  adapter.SetSorted(false);
  EXPECT_TRUE(wrapped.Sorted());  // nor is it changed
}

TEST(StringsAdapter, IndexOutsideTheListIsAListError) {
  // Valid indexes are 0 and 1. The count itself, 2, is an error for GetItem and Delete but a legal
  // position for Insert, while 3 is too far for Insert as well.
  auto list = List({"a", "b"});
  EXPECT_THROW(list->GetItem(2), velora::EListError);
  EXPECT_THROW(list->GetItem(-1), velora::EListError);
  EXPECT_THROW(list->Delete(2), velora::EListError);
  EXPECT_THROW(list->SetItem(5, "x"), velora::EListError);
  EXPECT_THROW(list->Insert(3, "x"), velora::EListError);
  EXPECT_THROW(list->GetData(9), velora::EListError);
  list->Insert(2, "c");  // count appends
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "c"}));
  // The lock is free again after the errors: another thread can change the list.
  std::thread([&] { list->Add("d"); }).join();
  EXPECT_EQ(list->GetCount(), 4);
}

TEST(StringsAdapter, WrappedListOutlivesItsAdapterAndNotifiesOncePerChange) {
  TStringList wrapped;
  int changes = 0;
  // The hook sits on the wrapped list, so it counts changes that arrive through the adapter; the
  // total is compared after each step.
  wrapped.OnChange = [&] { ++changes; };
  {
    auto adapter = std::make_shared<TStringsAdapter>(&wrapped, nullptr);
    adapter->Add("a");
    EXPECT_EQ(changes, 1);
    adapter->Assign(List({"x", "y", "z"}));  // clear and three adds: one notification
    EXPECT_EQ(changes, 2);
    // Replaces three entries by two, again as a single notification.
    adapter->SetCommaText("1,2");
    EXPECT_EQ(changes, 3);
  }
  // The adapter went with the inner scope. The wrapped list belongs to the test and still holds
  // the entries 1 and 2.
  EXPECT_EQ(wrapped.Count(), 2);
  EXPECT_EQ(wrapped.Get(1), "2");
}

// Clearing notifies once when entries went, never when the list was empty; inside an update
// bracket held open around it, at the bracket's end.
TEST(StringsAdapter, ClearNotifiesOnlyWhenEntriesGo) {
  struct Case {
    const char* what;
    QStringList initial;
    bool bracket;
    // Total expected over both Clear calls and, where there is one, the end of the bracket.
    int changes;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false, 0},
      {"empty, in a bracket", {}, true, 0},
      {"one entry", {"a"}, false, 1},
      {"several entries, in a bracket", {"a", "b=c"}, true, 1},
  };
  for (const Case& c : cases) {
    TStringList wrapped;
    for (const QString& text : c.initial) wrapped.Add(text);
    int changes = 0;
    // Attached after the initial entries are in place, so that filling the list does not count.
    wrapped.OnChange = [&] { ++changes; };
    auto adapter = std::make_shared<TStringsAdapter>(&wrapped, nullptr);
    if (c.bracket) wrapped.BeginUpdate();
    adapter->Clear();
    // The list is empty by now, so this second call must not add a notification in any of the
    // cases.
    adapter->Clear();
    if (c.bracket) {
      // While the outer bracket is open the change is held back; the count is looked at before
      // EndUpdate to prove it.
      EXPECT_EQ(changes, 0) << c.what;
      wrapped.EndUpdate();
    }
    EXPECT_EQ(changes, c.changes) << c.what;
    EXPECT_EQ(wrapped.Count(), 0) << c.what;
  }
}

TEST(StringsAdapter, CloneCopiesTextsAndDataIntoAnUnsortedListOfItsOwn) {
  auto list = TStringsAdapter::Create();
  list->AddObject("b", 2);
  list->AddObject("a", 1);
  // Sorting before the clone is taken separates two things: the clone copies the resulting order
  // a, b but not the sorted flag.
  list->SetSorted(true);
  auto clone = list->Clone();
  EXPECT_FALSE(clone->GetSorted());
  EXPECT_EQ(ListTexts(clone), (QStringList{"a", "b"}));
  // The data 1 was added with "a" as the second entry. Finding it at index 0 shows that sorting
  // and cloning both keep data and text together.
  EXPECT_EQ(clone->GetData(0), 1u);
  clone->Add("c");
  // The clone has three entries now; the original keeps two, so they share no storage that a
  // change could reach.
  EXPECT_EQ(list->GetCount(), 2);
}

TEST(StringsAdapter, SortNaturalMovesDataWithTexts) {
  auto list = TStringsAdapter::Create();
  const QStringList texts{"Track10", "track2", "Track 1", "jingle", "track007"};
  // Stores the starting index as data, which lets the last loop find out where each text came
  // from.
  for (int i = 0; i < texts.size(); ++i) list->AddObject(texts[i], uint32_t(i));
  list->SortNatural();
  // Digit runs compare as numbers, so track2 comes before Track10, where a plain comparison would
  // reverse them. Case is ignored. The leading zeros in track007 put it ahead of the entry with 1,
  // so zeros are not simply skipped.
  EXPECT_EQ(ListTexts(list), (QStringList{"jingle", "track007", "Track 1", "track2", "Track10"}));
  for (int i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(list->GetData(i), uint32_t(texts.indexOf(list->GetItem(i))));
}

TEST(StringsAdapter, ShuffleIsUniformAndNeverRepeatsUnderAFrozenClock) {
  // Time stands still: a shuffle seeded from the clock would repeat its order every time.
  velora::VirtualClock clock;
  velora::ScopedClock scope(clock);
  auto big = TStringsAdapter::Create();
  // Twenty entries have 20! orders, so an accidental repeat in the comparison below is out of the
  // question. The data equals the number in the text, which shows that both move together.
  for (int i = 0; i < 20; ++i) big->AddObject(QString::number(i), uint32_t(i));
  big->Shuffle();
  const QStringList first = ListTexts(big);
  big->Shuffle();
  EXPECT_NE(ListTexts(big), first);
  for (int i = 0; i < big->GetCount(); ++i)
    EXPECT_EQ(big->GetItem(i), QString::number(big->GetData(i)));

  // Counts how often each order of the three letters turns up, keyed by the joined text: 3! = 6
  // orders over 6000 runs gives 1000 each.
  std::map<QString, int> seen;
  auto list = List({"a", "b", "c"});
  constexpr int kRuns = 6000;
  for (int i = 0; i < kRuns; ++i) {
    // Shuffles the result of the previous run without restoring a, b, c; the counts come out even
    // only if the outcome does not depend on the starting order.
    list->Shuffle();
    ++seen[list->Join("")];
  }
  // The loop below visits only orders that occurred, so a missing one has to be caught here.
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [order, count] : seen) {
    EXPECT_GT(count, 800) << qPrintable(order);  // 1000 expected; 800 is seven deviations off
    EXPECT_LT(count, 1200) << qPrintable(order);
  }
}

TEST(StringsAdapter, EnumeratorHoldsTheLockUntilReleased) {
  auto list = List({"a", "b", "c"});
  auto enumerator = list->GetEnumerator();
  QStringList walked;
  while (enumerator->MoveNext()) walked << enumerator->GetCurrent();
  EXPECT_EQ(walked, (QStringList{"a", "b", "c"}));

  // Atomic because the writer thread sets it while this thread reads it.
  std::atomic<bool> added{false};
  std::thread writer([&] {
    list->Add("d");
    added = true;
  });
  // Gives the writer time to reach Add and block there. If it has not even started by then, added
  // is still false and the check passes too, so a slow machine cannot fail the test.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(added);  // waits for the enumerator
  // Walking to the end did not release the lock; destroying the enumerator does. It has to happen
  // before join, or both threads would wait for each other.
  enumerator.reset();
  writer.join();
  EXPECT_TRUE(added);
  EXPECT_EQ(list->GetCount(), 4);
}

TEST(StringsAdapter, AdaptersSharingALockExcludeEachOther) {
  TStringList first, second;
  // Both adapters get this one mutex although they wrap different lists, so holding it through a
  // must block changes through b.
  auto lock = velora::NewMutex();
  auto a = std::make_shared<TStringsAdapter>(&first, lock);
  auto b = std::make_shared<TStringsAdapter>(&second, lock);
  a->BeginRead();
  b->Add("same thread passes");  // re-entrant
  std::atomic<bool> added{false};
  std::thread writer([&] {
    b->Add("other thread");
    added = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(added);
  // Must come before join, since the writer cannot finish while the read is open.
  a->EndRead();
  writer.join();
  // Read directly from the wrapped list, which is fine once the writer has been joined. Both the
  // re-entrant add and the delayed one have arrived.
  EXPECT_EQ(second.Count(), 2);
}

// Each operation needs two lists, and the threads name them in opposite order. Code that held the
// lock of one list while waiting for the other could stop for ever here, which would show as a
// join that does not return.
TEST(StringsAdapter, AssigningTwoListsFromEachOtherOnTwoThreadsDoesNotHang) {
  auto a = List({"a1", "a2"}), b = List({"b1"});
  std::thread t1([&] {
    // SetCommaText brings a back to one entry in each round; otherwise the two lists would keep
    // feeding each other and grow without limit.
    for (int i = 0; i < 2000; ++i) a->AddStrings(b), a->SetCommaText("a");
  });
  std::thread t2([&] {
    for (int i = 0; i < 2000; ++i) b->Assign(a);
  });
  t1.join();
  t2.join();
  // The final count depends on how the threads interleaved, so just a lower bound is checked: a is
  // not left empty by any completed step, and b ends as a copy of it.
  EXPECT_GE(b->GetCount(), 1);
}

// GoogleTest creates a new fixture for each test, so each has a temporary directory of its own,
// removed with the fixture.
class StringsFileTest : public ::testing::Test {
 protected:
  // Writes the bytes unchanged. Opening with WriteOnly truncates an earlier file, and the QFile
  // destructor closes and flushes it before the caller uses the path.
  QString Write(const QByteArray& bytes) {
    const QString path = dir.filePath("list.txt");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Opened without the Text flag, so CR LF arrives as stored and can be compared byte by byte.
  QByteArray Read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  QTemporaryDir dir;
};

TEST_F(StringsFileTest, ReadsByByteOrderMarkAndWritesBackInTheSameEncoding) {
  struct Case {
    const char* what;
    // The UTF-16 cases pass the length 20 because of their zero bytes: 2 for the mark plus 9 units
    // of 2 bytes. Some literals are split after an escape since a hex escape would otherwise
    // swallow the letters c, a, f that follow.
    QByteArray bytes;
  } cases[] = {
      {"utf-8 bom", QByteArray("\xEF\xBB\xBF"
                               "caf\xC3\xA9\r\nb\r\n")},
      {"utf-16le", QByteArray("\xFF\xFE"
                              "c\0a\0f\0\xE9\0\r\0\n\0b\0\r\0\n\0",
                              20)},
      {"utf-16be", QByteArray("\xFE\xFF"
                              "\0c\0a\0f\0\xE9\0\r\0\n\0b\0\r\0\n",
                              20)},
      {"utf-8 without bom", QByteArray("caf\xC3\xA9\r\nb\r\n")},
      {"legacy page", QByteArray("caf\xE9\r\nb\r\n")},
  };
  for (const Case& c : cases) {
    const QString path = Write(c.bytes);
    auto list = TStringsAdapter::Create();
    list->LoadFromFile(path);
    // The five files hold the same two lines. The last has a lone E9 byte, which is not valid
    // UTF-8, so it is the legacy page that yields the accented letter.
    EXPECT_EQ(ListTexts(list), (QStringList{QString::fromUtf8("caf\xC3\xA9"), "b"})) << c.what;
    // With the file gone, SaveToFile cannot take the encoding from it; the list itself has to
    // remember what it was loaded from, including whether there was a mark.
    QFile::remove(path);
    list->SaveToFile(path);
    EXPECT_EQ(Read(path), c.bytes) << c.what;
  }
}

TEST_F(StringsFileTest, ANewListIsWrittenInTheLegacyPageUnlessThatWouldLoseCharacters) {
  const QString path = dir.filePath("new.txt");
  List({QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")})->SaveToFile(path);  // "café €" fits
  // One byte per character and no mark. This list was not loaded from a file, so there is no
  // earlier encoding to keep.
  EXPECT_EQ(Read(path), QByteArray("caf\xE9 \x80\r\n"));
  List({QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC")})->SaveToFile(path);  // does not
  // The fallback is UTF-8 with a mark: 3 bytes of mark, two characters of 3 bytes each, then CR
  // LF. It also replaces the longer-lived file of the first save at the same path.
  EXPECT_EQ(Read(path), QByteArray("\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\r\n"));
  auto back = TStringsAdapter::Create();
  back->LoadFromFile(path);
  EXPECT_EQ(back->GetItem(0), QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_THROW(back->LoadFromFile(dir.filePath("missing.txt")), velora::EListError);
  EXPECT_EQ(back->GetCount(), 1);  // a failed load keeps the entries
}

TEST(StringsTreeForm, SaveAndLoadAnArrayOfTexts) {
  auto list = List({"b", "a=1", ""});
  auto saved = list->Save();
  // The array form keeps whole texts: "a=1" stays one string and is not split into a name and a
  // value.
  EXPECT_EQ(saved->AsJSon(false, false), R"(["b","a=1",""])");
  auto back = TStringsAdapter::Create();
  back->Load(saved);
  EXPECT_EQ(ListTexts(back), ListTexts(list));
}

TEST(StringsTreeForm, LoadTakesArraysAndTheStringMembersOfObjects) {
  struct Case {
    const char* json;
    // In an array each element becomes one entry, numbers and booleans as their text, null as an
    // empty entry, a nested object as its JSON. A single number or string is no list at all and
    // leaves nothing.
    QStringList entries;
  } cases[] = {
      {R"(["x", 5, true, null, {"k":"v"}])", {"x", "5", "true", "", R"({"k":"v"})"}},
      {R"({"title": "News", "count": 3, "flag": false})", {"title=News"}},  // only strings
      {R"(42)", {}},
      {R"("text")", {}},
  };
  for (const Case& c : cases) {
    // Starts with an entry so that each case also proves that Load replaces the contents, even
    // when it finds nothing to take.
    auto list = List({"old"});
    list->Load(velora::JSONToPersistentStorage(QString::fromLatin1(c.json)));
    EXPECT_EQ(ListTexts(list), c.entries) << c.json;
  }
  auto list = List({"old"});
  // A null tree is accepted and empties the list.
  list->Load(nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST(StringsTreeForm, MapFormIsSortedAndLaterNamesWin) {
  auto list = List({"b=2", "a=1", "A=1", "x=old", "X=new", "plain"});
  // "A=1" is dropped because its text equals "a=1" ignoring case, while "x=old" and "X=new" differ
  // and become two members, since member names are told apart by case. "plain" has no "=" and
  // becomes an empty name with an empty value.
  EXPECT_EQ(list->SaveMap()->AsJSon(false, false).toStdString(),
            R"({"":"","X":"new","a":"1","b":"2","x":"old"})");
  auto back = TStringsAdapter::Create();
  back->LoadMap(velora::JSONToPersistentStorage(R"({"title":"News","count":3,"empty":""})"));
  EXPECT_EQ(back->GetValue("title"), "News");
  // LoadMap turns the number 3 into text, whereas Load, given an object, skips members that are
  // not strings.
  EXPECT_EQ(back->GetValue("count"), "3");
  EXPECT_EQ(back->IndexOfName("empty"), -1);  // an empty value adds nothing
  // An array has no member names, so it is refused with an exception, unlike Load, which accepts
  // one.
  EXPECT_THROW(back->LoadMap(velora::JSONToPersistentStorage("[1]")), velora::EIntfCastError);
}

// Small maps of distinct names take a shorter way to the tree than maps where an entry can be
// dropped or replaced; both give the members sorted by code unit.
TEST(StringsTreeForm, MapFormOfDistinctNamesIsSortedByCodeUnit) {
  struct Case {
    std::vector<std::string> entries;
    const char* json;
  };
  // Code unit order puts Z (5A) before _ (5F), a (61) and the accented capital (C9). The value
  // keeps later "=" signs, and an empty value stays in the tree. Genre and genre both stay because
  // their texts differ.
  const std::vector<Case> cases = {
      {{"b=2", "a=1"}, R"({"a":"1","b":"2"})"},
      {{"Zeta=1", "alpha=2", "\xc3\x89mile=3", "_x=4"}, "{\"Zeta\":\"1\",\"_x\":\"4\",\"alpha\":\"2\",\"\xc3\x89mile\":\"3\"}"},
      {{"k=a=b", "e="}, R"({"e":"","k":"a=b"})"},
      {{"plain", "a=1"}, R"({"":"","a":"1"})"},
      {{"Genre=Pop", "genre=Rock"}, R"({"Genre":"Pop","genre":"Rock"})"},
      {{"i=9", "h=8", "g=7", "f=6", "e=5", "d=4", "c=3", "b=2", "a=1"},
       R"({"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","h":"8","i":"9"})"},
      {{}, "{}"},
  };
  for (const Case& c : cases) {
    auto list = TStringsAdapter::Create();
    for (const std::string& e : c.entries) list->Add(QString::fromUtf8(e));
    EXPECT_EQ(list->SaveMap()->AsJSon(false, false).toUtf8().toStdString(), c.json) << c.json;
  }
}

// The saved map and the list are independent afterwards, whichever changes or goes first, and
// the saved texts behave as any text: changed in place, grown at either end, read as UTF-16
// ending in a null.
TEST(StringsTreeForm, SavedMapAndListChangeIndependently) {
  auto list = List({"Genre=Pop", "Year=1999", "Mood="});
  auto tree = list->SaveMap();
  // A second tree from the same list, to show that two saved maps do not disturb each other
  // either.
  auto again = list->SaveMap();
  list->SetValue("Genre", "Rock");
  // Replaces the entire contents, so the entries the trees were made from no longer exist in the
  // list.
  list->SetText("Year=2000");
  EXPECT_EQ(tree->AsJSon(false, false).toStdString(), R"({"Genre":"Pop","Mood":"","Year":"1999"})");
  EXPECT_EQ(again->AsJSon(false, false).toStdString(), R"({"Genre":"Pop","Mood":"","Year":"1999"})");
  // Mood is present with an empty value, and such a value must come back as an empty QString, not
  // a null one.
  EXPECT_FALSE(tree->FindString("Mood", "x").isNull());

  auto other = List({"Genre=Jazz", "Year=1958"});
  // The tree is a temporary that ends with this statement, so the text must outlive it as well as
  // the list.
  QString year = other->SaveMap()->FindString("Year", "");
  other = nullptr;  // the saved text is all that holds the entry's characters now
  year.append(u'!');
  year.prepend(u'<');
  EXPECT_EQ(year.toStdString(), "<1958!");
  // utf16 promises a terminating null, which must still hold after the text has grown at both
  // ends.
  EXPECT_EQ(year.utf16()[year.size()], 0);

  auto source = List({"Genre=Soul"});
  auto saved = source->SaveMap();
  QString genre = saved->FindString("Genre", "");
  // Writing through the index must detach this QString first; the checks below would show Roul in
  // the list or the tree if the characters were still shared.
  genre[0] = u'R';
  EXPECT_EQ(genre.toStdString(), "Roul");
  EXPECT_EQ(source->GetValue("Genre").toStdString(), "Soul");
  EXPECT_EQ(saved->FindString("Genre", "").toStdString(), "Soul");
  EXPECT_EQ(saved->AsJSon(false, false).toStdString(), R"({"Genre":"Soul"})");
}

TEST(StringsXMLForm, ItemsAsChildElements) {
  auto doc = velora::CreateXMLDoc();
  auto element = List({"one", "two & three", ""})->SaveToXML(doc, "Files", "File");
  EXPECT_FALSE(doc->GetDocumentElement());  // returned, not attached
  // The ampersand is escaped, and an empty entry still gets its element, so the number of entries
  // survives.
  EXPECT_EQ(element->GetXML(false).toStdString(),
            "<Files><File>one</File><File>two &amp; three</File><File/></Files>");

  auto source =
      velora::CreateXMLDocFromXML("<List><File>a</File><Other>b</Other><File>c</File></List>");
  auto list = List({"old"});
  list->LoadFromXML(source->GetDocumentElement(), "File");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "c"}));
  // Without a child name each child element is taken, so Other is included this time; the second
  // load also replaces the result of the first.
  list->LoadFromXML(source->GetDocumentElement(), "");
  EXPECT_EQ(ListTexts(list), (QStringList{"a", "b", "c"}));
}

TEST(StringsXMLForm, MapAsChildElementsOrAttributes) {
  // The last two entries have an empty name and are left out of the XML map, although the tree
  // form above does write an empty name.
  auto list = List({"Genre=Pop", "Artist=Nobody", "noname", "=empty"});
  auto doc = velora::CreateXMLDoc();
  EXPECT_EQ(list->SaveMapAsXML(doc, "Attributes", "Item", "Name", "Value", false)
                ->GetXML(false)
                .toStdString(),
            "<Attributes><Item><Name>Artist</Name><Value>Nobody</Value></Item>"
            "<Item><Name>Genre</Name><Value>Pop</Value></Item></Attributes>");
  // The final argument picks the layout: true puts name and value into attributes of the item,
  // false into child elements. The order is the same in both.
  EXPECT_EQ(
      list->SaveMapAsXML(doc, "Map", "Entry", "key", "value", true)->GetXML(false).toStdString(),
      "<Map><Entry key=\"Artist\" value=\"Nobody\"/><Entry key=\"Genre\" value=\"Pop\"/></Map>");
  auto back = TStringsAdapter::Create();
  back->LoadMapFromXML(list->SaveMapAsXML(doc, "Attributes", "Item", "Name", "Value", false),
                       "Item", "Name", "Value", false);
  EXPECT_EQ(ListTexts(back), (QStringList{"Artist=Nobody", "Genre=Pop"}));
  // Loads into the list that already holds the same entries, so anything other than a replacement
  // would show up as extra ones.
  back->LoadMapFromXML(list->SaveMapAsXML(doc, "Map", "Entry", "key", "value", true), "Entry",
                       "key", "value", true);
  EXPECT_EQ(ListTexts(back), (QStringList{"Artist=Nobody", "Genre=Pop"}));
}

// Entries are written sorted ignoring case, and of texts equal ignoring case only the first
// is kept, for short lists (an item's few attributes) and long ones alike.
TEST(StringsXMLForm, MapKeepsTheFirstOfEqualTextsInSortedOrder) {
  struct Case {
    std::vector<std::string> entries;
    std::string xml;
  };
  // In the first case "A=1" wins over "a=1" because it was added earlier. The second shows that
  // the whole text counts, not the name: x=new and x=old both stay, and X=NEW goes.
  std::vector<Case> cases = {
      {{"b=2", "A=1", "a=1", "c=3"}, R"(<M><I N="A" V="1"/><I N="b" V="2"/><I N="c" V="3"/></M>)"},
      {{"x=new", "X=NEW", "x=old"}, R"(<M><I N="x" V="new"/><I N="x" V="old"/></M>)"},
      {{"one=1"}, R"(<M><I N="one" V="1"/></M>)"},
  };
  // Long enough for the general sort: reversed names, each followed by one equal ignoring case.
  Case longer;
  longer.xml = "<M>";
  for (int i = 0; i < 20; ++i) {
    // Starting from 100 keeps the numbers at three digits, so alphabetical and numeric order agree
    // and the expected XML can be built by counting up.
    const std::string name = "k" + std::to_string(100 + i);
    longer.xml += "<I N=\"" + name + "\" V=\"" + std::to_string(i) + "\"/>";
  }
  longer.xml += "</M>";
  for (int i = 19; i >= 0; --i) {
    longer.entries.push_back("k" + std::to_string(100 + i) + "=" + std::to_string(i));
    // Equal to the entry before it ignoring case, so it must vanish: the expected XML has just the
    // lower-case names, 20 items from 40 entries.
    longer.entries.push_back("K" + std::to_string(100 + i) + "=" + std::to_string(i));
  }
  cases.push_back(longer);
  for (const Case& c : cases) {
    auto list = TStringsAdapter::Create();
    for (const std::string& e : c.entries) list->Add(QString::fromUtf8(e));
    auto doc = velora::CreateXMLDoc();
    EXPECT_EQ(list->SaveMapAsXML(doc, "M", "I", "N", "V", true)->GetXML(false).toStdString(), c.xml) << c.xml;
  }
}

TEST(StringsXMLForm, MapValuesOfControlCharactersSurviveASave) {
  // Such an entry once vanished after one save: its value was dropped and the empty value then
  // removed the entry when it was read back.
  const QString value = QString::fromLatin1("\x01\x1f");
  auto list = TStringsAdapter::Create();
  list->SetValue("Odd", value);
  list->SetValue("Mixed", QString::fromLatin1("a\x07b"));
  for (bool attributes : {false, true}) {
    auto doc = velora::CreateXMLDoc();
    doc->SetDocumentElement(list->SaveMapAsXML(doc, "Attributes", "Item", "Name", "Value", attributes));
    // Goes through the serialized bytes and a new parse; handing over the element in memory would
    // not show whether the text form keeps the characters.
    auto reread = velora::CreateXMLDocFromXML(QString::fromUtf8(doc->GetXMLUTF8(true)));
    auto back = TStringsAdapter::Create();
    back->LoadMapFromXML(reread->GetDocumentElement(), "Item", "Name", "Value", attributes);
    EXPECT_EQ(back->GetValue("Odd"), value) << attributes;
    EXPECT_EQ(back->GetValue("Mixed"), QString::fromLatin1("a\x07b")) << attributes;
  }
}

TEST(StringsXMLForm, LoadMapSkipsIncompleteAndUnreadableItems) {
  auto source = velora::CreateXMLDocFromXML(
      "<Attributes>"
      "<Item><Name>a</Name><Value>1</Value></Item>"
      "<Other><Name>ignored</Name><Value>x</Value></Other>"
      "<Item><Value>no name</Value></Item>"
      "<Item><Name></Name><Value>empty name</Value></Item>"
      "<Item><Name>no value</Name></Item>"
      "<Item><Name>first</Name><Name>b</Name><Value>0</Value><Value>2</Value></Item>"  // the last
                                                                                       // counts
      "<Item><Name><Deep>x</Deep></Name><Value>bad</Value></Item>"
      "<Item><Name>c</Name><Value>3</Value></Item>"
      "</Attributes>");
  auto list = List({"old=1"});
  list->LoadMapFromXML(source->GetDocumentElement(), "Item", "Name", "Value", false);
  // Left out are the item without a name, with an empty name, without a value, and with an element
  // inside its name, as well as the element that is not an Item. The item with two names and two
  // values gives b=2.
  EXPECT_EQ(ListTexts(list), (QStringList{"a=1", "b=2", "c=3"}));

  auto attributes =
      velora::CreateXMLDocFromXML(R"(<M><I n="x" v="1"/><I v="2"/><I n="" v="3"/><I n="y"/></M>)");
  list->LoadMapFromXML(attributes->GetDocumentElement(), "I", "n", "v", true);
  // Just the first item has a non-empty name and value. The entries a, b and c of the load before
  // are gone too.
  EXPECT_EQ(ListTexts(list), (QStringList{"x=1"}));  // an empty value adds nothing either
}

// The texts of a map's entries as the document holds them: escaped, in CDATA, empty, beyond ASCII;
// read into an empty list and into one that holds entries already, element and attribute forms.
TEST(StringsXMLForm, LoadMapReadsTheStoredTexts) {
  struct Case {
    const char* what;
    QString items;  // the map element's content
    QStringList want;
  };
  const std::vector<Case> cases = {
      {"entities", QStringLiteral("<Item><Name>a&amp;b</Name><Value>&lt;1&gt; &quot;x&apos;</Value></Item>"),
       {QStringLiteral("a&b=<1> \"x'")}},
      {"character references",
       QStringLiteral("<Item><Name>&#x41;&#66;</Name><Value>&#x1F3B5;&#233;</Value></Item>"),
       {QStringLiteral("AB=\U0001F3B5\u00E9")}},
      {"CDATA", QStringLiteral("<Item><Name><![CDATA[k<]]></Name><Value><![CDATA[&v]]></Value></Item>"),
       {QStringLiteral("k<=&v")}},
      {"non-ASCII after a long ASCII run",
       QStringLiteral("<Item><Name>\u00C4rger</Name><Value>abcdefghijklmnopqrstuvwxyz \u65E5\u672C</Value></Item>"),
       {QStringLiteral("\u00C4rger=abcdefghijklmnopqrstuvwxyz \u65E5\u672C")}},
      {"non-BMP texts", QStringLiteral("<Item><Name>\U0001F600</Name><Value>x\U0001F3B5y</Value></Item>"),
       {QStringLiteral("\U0001F600=x\U0001F3B5y")}},
      {"empty and missing elements",
       QStringLiteral("<Item><Name/><Value>1</Value></Item><Item><Name>e</Name><Value/></Item>"
                      "<Item><Name>m</Name></Item><Item/><Item><Name>k</Name><Value>2</Value></Item>"),
       {QStringLiteral("k=2")}},
      {"odd and repeated keys",
       QStringLiteral("<Item><Name>a=b</Name><Value>1</Value></Item><Item><Name> sp </Name><Value>2</Value></Item>"
                      "<Item><Name>K</Name><Value>4</Value></Item><Item><Name>k</Name><Value>5</Value></Item>"),
       {QStringLiteral("a=b=1"), QStringLiteral(" sp =2"), QStringLiteral("k=5")}},
      {"other elements and text between items",
       QStringLiteral("x<!--c--><Other><Name>o</Name><Value>1</Value></Other><?p?>"
                      "<Item>t<Name>n</Name><!--c--><Value>v</Value></Item>y"),
       {QStringLiteral("n=v")}},
      {"nothing", QString(), {}},
  };
  for (const Case& c : cases) {
    // The second starting list holds k, a name that several cases also load. Its old value and
    // position must leave no trace in the result.
    for (const QStringList& initial : {QStringList{}, QStringList{"k=old", "other=1"}}) {
      SCOPED_TRACE(std::string(c.what) + (initial.isEmpty() ? " / into an empty list" : " / into a list with entries"));
      auto list = List(initial);
      list->LoadMapFromXML(velora::CreateXMLDocFromXML("<A>" + c.items + "</A>")->GetDocumentElement(), "Item",
                           "Name", "Value", false);
      EXPECT_EQ(ListTexts(list), c.want);
      // The same entries written as attributes read the same.
      auto attributes = List(initial);
      // Writes the list just loaded as an attribute map, serializes it and parses it again, so the
      // characters have to survive both layouts.
      attributes->LoadMapFromXML(
          velora::CreateXMLDocFromXML(list->SaveMapAsXML(velora::CreateXMLDoc(), "A", "Item", "n", "v", true)
                                          ->GetXML(false))
              ->GetDocumentElement(),
          "Item", "n", "v", true);
      QStringList want = c.want, got = ListTexts(attributes);
      // SaveMapAsXML writes the entries sorted, whereas the expected texts are in document order,
      // so both sides are sorted before they are compared.
      want.sort();
      got.sort();
      EXPECT_EQ(got, want);
    }
  }
}

// A map is read in one pass and replaces the list at once; the result and the notifications must
// be those of clearing the list and setting each name's value in turn.
TEST(StringsMapLoad, MatchesSettingEachValueInTurn) {
  using Pairs = std::vector<std::pair<QString, QString>>;
  struct Case {
    const char* what;
    Pairs pairs;
  };
  // Holds inputs without expected results, since inTurn works those out. An example: a=1, b=2,
  // then A with an empty value leaves b=2. Names holding "=" are tricky because the pairs (a, b=c)
  // and (a=b, c) both spell the text a=b=c.
  const std::vector<Case> cases = {
      {"distinct names", {{"Genre", "Pop"}, {"Year", "1999"}}},
      {"a later name replaces in place, ignoring case", {{"Genre", "Pop"}, {"Year", "1"}, {"genre", "Rock"}}},
      {"an empty value removes the name", {{"a", "1"}, {"b", "2"}, {"A", ""}}},
      {"an empty value of a new name adds nothing", {{"a", ""}, {"b", "2"}}},
      {"a name holding =", {{"a", "b=c"}, {"a=b", "c"}, {"a", "x"}}},
      {"non-ASCII names fold", {{QString::fromUtf8("\xc3\x89mile"), "1"}, {QString::fromUtf8("\xc3\xa9MILE"), "2"}}},
      {"markup in texts", {{"x&y", "<1>"}, {"q", "\"'"}}},
      {"the same value again", {{"a", "1"}, {"a", "1"}}},
      {"names of one length", {{"ab", "1"}, {"cd", "2"}, {"AB", "3"}, {"Cd", ""}}},
      {"a name holding = removed or replaced", {{"a=b", "1"}, {"a", "2"}, {"A=B", "3"}, {"a=b", ""}, {"a", "4"}}},
      {"a name that is a prefix of another", {{"Year", "1"}, {"Yea", "2"}, {"YEAR", "3"}, {"yea", ""}}},
      {"non-BMP names fold",
       {{QString::fromUtf8("\xf0\x90\x90\x80x"), "1"}, {QString::fromUtf8("\xf0\x90\x90\xa8X"), "2"},
        {QString::fromUtf8("\xf0\x9f\x8e\xb5"), "3"}}},
      {"many names, some repeated",
       {{"n1", "1"}, {"n2", "2"}, {"n3", "3"}, {"n4", "4"}, {"n5", "5"}, {"n6", "6"}, {"n7", "7"}, {"n8", "8"},
        {"n9", "9"}, {"n10", "10"}, {"N3", ""}, {"n11", "11"}, {"N9", "x"}, {"n3", "again"}, {"n1", ""}}},
      {"nothing", {}},
  };
  struct Outcome {
    QStringList texts;
    int changes = 0;
  };
  // A list as the tests start it, with a counter of its notifications.
  auto start = [](TStringList& list, int& changes, const QString& initial, bool sorted) {
    list.SetSorted(sorted);
    if (!initial.isEmpty()) list.Add(initial);
    // Set last, so that sorting and the initial entry are not counted as notifications of the
    // load.
    list.OnChange = [&changes] { ++changes; };
  };
  auto texts = [](const TStringList& list) {
    QStringList result;
    // Reads the entries straight from the TStringList, so the comparison does not depend on the
    // adapter under test.
    for (const auto& e : list.Entries()) result << e.Text;
    return result;
  };
  // The reference: clear the list and set each value in order inside one update bracket, which
  // merges the notifications. Loaders are compared with this result, so a change to SetValue
  // shifts the expectation for all of them.
  auto inTurn = [&](const Pairs& pairs, const QString& initial, bool sorted) {
    TStringList list;
    Outcome outcome;
    start(list, outcome.changes, initial, sorted);
    list.BeginUpdate();
    list.Clear();
    for (const auto& [name, value] : pairs) list.SetValue(name, value);
    list.EndUpdate();
    outcome.texts = texts(list);
    return outcome;
  };
  // Starts from the same state as inTurn but fills the list through an adapter that lives just for
  // the read, so texts and count are taken from the list afterwards.
  auto loaded = [&](const std::function<void(IStrings&)>& read, const QString& initial, bool sorted) {
    TStringList list;
    Outcome outcome;
    start(list, outcome.changes, initial, sorted);
    read(*std::make_shared<TStringsAdapter>(&list, nullptr));
    outcome.texts = texts(list);
    return outcome;
  };
  // Handles the characters that would break the markup built by hand below, including the double
  // quote that encloses the attributes.
  auto escape = [](const QString& text) { return text.toHtmlEscaped(); };
  for (const Case& c : cases) {
    QString elements, attributes;
    for (const auto& [name, value] : c.pairs) {
      elements += "<Item><Name>" + escape(name) + "</Name><Value>" + escape(value) + "</Value></Item>";
      attributes += "<Item n=\"" + escape(name) + "\" v=\"" + escape(value) + "\"/>";
    }
    // The tree form holds each name once, in its own order.
    auto object = velora::CreatePersistentObject();
    for (const auto& [name, value] : c.pairs) object->SetString(name, value);
    QStringList names;
    object->GetNames(names);
    Pairs members;
    // Read back from the object, so the reference for the tree form gets the names and the order
    // that LoadMap will meet, not those of the original pairs.
    for (const QString& name : names) members.push_back({name, object->FindString(name, QString())});

    // An empty initial text means no starting entry; the other one checks that old=1 is replaced
    // and that replacing it is notified as often as in the reference.
    for (const QString& initial : {QString(), QString("old=1")}) {
      // In a sorted list a new or replaced text moves to its place and an equal text is dropped,
      // so loading in one pass has to reproduce those rules as well.
      for (bool sorted : {false, true}) {
        const Outcome want = inTurn(c.pairs, initial, sorted);
        const Outcome fromElements = loaded(
            [&](IStrings& s) {
              s.LoadMapFromXML(velora::CreateXMLDocFromXML("<A>" + elements + "</A>")->GetDocumentElement(),
                               "Item", "Name", "Value", false);
            },
            initial, sorted);
        const Outcome fromAttributes = loaded(
            [&](IStrings& s) {
              s.LoadMapFromXML(velora::CreateXMLDocFromXML("<A>" + attributes + "</A>")->GetDocumentElement(),
                               "Item", "n", "v", true);
            },
            initial, sorted);
        // The tree gets its own reference, because the object may have merged pairs with the same
        // name that the XML still contains one after the other.
        const Outcome wantTree = inTurn(members, initial, sorted);
        const Outcome fromTree = loaded([&](IStrings& s) { s.LoadMap(object); }, initial, sorted);
        const std::string where = std::string(c.what) + " / sorted " + (sorted ? "yes" : "no") + " / from \"" +
                                  initial.toStdString() + "\"";
        EXPECT_EQ(fromElements.texts, want.texts) << where;
        EXPECT_EQ(fromElements.changes, want.changes) << where;
        EXPECT_EQ(fromAttributes.texts, want.texts) << where;
        EXPECT_EQ(fromAttributes.changes, want.changes) << where;
        EXPECT_EQ(fromTree.texts, wantTree.texts) << where;
        EXPECT_EQ(fromTree.changes, wantTree.changes) << where;
      }
    }
  }
}
