/*
 * Drives a list of shared, observable items through insertion, removal, moving, syncing, shuffling
 * and enumeration, and checks both the resulting order and the side effects. Most tests write a
 * list as a string with one letter per item: the fixture turns letters into items, always the same
 * object for the same letter, and turns the list back into letters for comparison. A probe
 * subclass logs the removal and insertion hooks and can refuse removals, while a recorder behind
 * an observer queue collects the change messages. Several tests use a second thread to show when
 * the list is locked and that two lists can work on each other.
 */
#include "framework/base_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "base/clock.h"
#include "core_test_support.h"
#include "framework/message_queue.h"
#include "framework/persistent_storage.h"
#include "framework/system_random.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using test::NewTestInstance;
using test::TMessageRecorder;

// A named item that can be observed.
class TItem : public TUpdateObject {
 public:
  TItem(Ref<IInstanceData> instance, QString n)
      : TUpdateObject(std::move(instance)), name(std::move(n)) {}
  const QString name;
};

// Empty on purpose: the lookup by interface needs only a type that some items support and others
// do not.
class IMarked : public virtual IInterface {};

// An item that also supports a second interface.
class TMarkedItem : public TItem, public virtual IMarked {
 public:
  using TItem::TItem;
};

// Metadata that the list creates per position and fills from the caller's.
class TTag : public IInterface {
 public:
  // The empty default lets a test tell metadata that was created but never filled from metadata
  // that is absent.
  explicit TTag(QString t = {}) : text(std::move(t)) {}
  QString text;
};

// A list that records its hooks, refuses the removal of chosen items and keeps its own metadata.
class TProbeList : public TBaseList {
 public:
  using TBaseList::TBaseList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TProbeList>(
        &TBaseList::PersistentClass(), [](TFieldTable<TProbeList>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QStringList log;
  // Matched by object, not by name. Tests fill and empty this between steps to switch refusal on
  // and off.
  std::vector<Ref<IInterface>> refused;
  bool withMetadata = false;
  using TBaseList::fUnique;
  using TBaseList::fUseItemsIndex;

 protected:
  // Items that are not a TItem, such as a bare TTag, are logged as "?" instead of failing the
  // cast.
  static QString Name(const Ref<IInterface>& item) {
    auto named = std::dynamic_pointer_cast<TItem>(item);
    return named ? named->name : QStringLiteral("?");
  }
  // Only ever turns allow off and otherwise leaves the incoming value alone. The attempt is logged
  // in both cases, so a refusal shows as "can-remove" with no "removed" after it.
  void CanRemove(const Ref<IInterface>& item, const Ref<IInterface>& md, int index, bool clearing,
                 bool& allow) override {
    for (const auto& r : refused)
      if (r == item) allow = false;
    log << QStringLiteral("can-remove %1").arg(Name(item));
  }
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& md, int index,
                   bool clearing) override {
    // The base hook runs first here and in AfterInsert, so its own work is done before the entry
    // is logged.
    TBaseList::AfterRemove(item, md, index, clearing);
    log << QStringLiteral("removed %1@%2").arg(Name(item)).arg(index);
  }
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& md, int index) override {
    TBaseList::AfterInsert(item, md, index);
    log << QStringLiteral("inserted %1@%2").arg(Name(item)).arg(index);
  }
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override {
    // When the flag is off the reference is left untouched, and the list has no metadata of this
    // class for the position.
    if (withMetadata) metadata = std::make_shared<TTag>();
  }
  void InitMetadata(const Ref<IInterface>& given, const Ref<IInterface>& created) override {
    auto from = std::dynamic_pointer_cast<TTag>(given);
    auto to = std::dynamic_pointer_cast<TTag>(created);
    // Copies the text, not the reference, so the caller's tag and the list's tag stay separate
    // objects. With no tag given, the created one keeps its empty text.
    if (from && to) to->text = from->text;
  }
};

class BaseListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance = NewTestInstance();
    observer = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  }
  Ref<TItem> Item(const QString& name) {
    // A reference into the map, so the assignment below stores the new item there. Later calls
    // with the same name return that object, which lets separate lists share items and lets
    // IndexOf and refused match them.
    auto& item = items[name];
    if (!item) item = CreateObject<TItem>(instance, name);
    return item;
  }
  Ref<TProbeList> NewList(const QString& names = {}) {
    auto list = CreateObject<TProbeList>(instance);
    for (QChar c : names) list->Add(Item(c));
    // Drops the entries made while filling, so a test sees only the hooks of its own steps.
    list->log.clear();
    return list;
  }
  // Works only for lists made up of TItem objects, because the result of the cast is used
  // directly.
  static QString Names(IBaseList& list) {
    QString s;
    for (int i = 0; i < list.GetCount(); ++i)
      s += std::dynamic_pointer_cast<TItem>(list.GetListItem(i))->name;
    return s;
  }
  // "LIST_CHANGE:<flags>" for every change message the list sent since the last call.
  QStringList Changes() {
    // The recorder is never emptied. seen_ marks how many names were already handed out, and only
    // those after it are returned.
    QStringList names = recorder.Names().mid(seen_);
    seen_ = recorder.Names().size();
    return names;
  }

  std::shared_ptr<test::TTestInstance> instance;
  TMessageRecorder recorder;
  TMessageHandle observer = 0;
  std::map<QString, Ref<TItem>> items;

 private:
  int seen_ = 0;
};

TEST_F(BaseListTest, OneChangeMessagePerOutermostUpdate) {
  auto list = NewList();
  list->AddObserver(observer);
  list->BeginUpdate();
  list->Add(Item("a"));
  list->Add(Item("b"));
  // Three changes under one open update give a single message when it closes. The order is "ab"
  // after the two additions and "ba" after this move.
  list->Move(0, 1);
  EXPECT_TRUE(Changes().isEmpty());
  list->EndUpdate();
  EXPECT_EQ(Changes(), QStringList{"LIST_CHANGE:1"});
  list->Add(Item("c"));
  EXPECT_EQ(Changes(), QStringList{"LIST_CHANGE:1"});
  EXPECT_EQ(Names(*list), "bac");
}

TEST_F(BaseListTest, SameItemTwiceHasTwoPositionsAndRemoveTakesBoth) {
  auto list = NewList("abc");
  // Add returns the position of the new entry, here 3 behind "abc". IndexOf goes on reporting the
  // first position, 0.
  EXPECT_EQ(list->Add(Item("a")), 3);
  EXPECT_EQ(Names(*list), "abca");
  EXPECT_EQ(list->IndexOf(Item("a")), 0);
  // Another reference to the same object, through another interface, matches too.
  Ref<IInterface> viaObservable = std::static_pointer_cast<IObservable>(Item("c"));
  EXPECT_EQ(list->IndexOf(viaObservable), 2);
  list->Remove(Item("a"));
  EXPECT_EQ(Names(*list), "bc");
  EXPECT_FALSE(list->Contains(Item("a")));
}

TEST_F(BaseListTest, MoveClampsTheTarget) {
  struct Case {
    int from, to;
    // The target is the item's final index, limited to the list. In "abc", moving 0 to 99 acts
    // like moving 0 to 2 and gives "bca"; moving 1 to -5 acts like moving 1 to 0 and gives "bac".
    const char* expected;
  } cases[] = {{0, 99, "bca"}, {2, 0, "cab"}, {1, -5, "bac"}, {1, 1, "abc"}, {0, 2, "bca"}};
  for (const Case& c : cases) {
    auto list = NewList("abc");
    list->Move(c.from, c.to);
    EXPECT_EQ(Names(*list), c.expected) << c.from << "->" << c.to;
  }
}

TEST_F(BaseListTest, IndexOutsideTheListIsAListError) {
  auto list = NewList("ab");
  EXPECT_THROW(list->GetListItem(2), EListError);
  EXPECT_THROW(list->GetListItemMetadata(-1), EListError);
  EXPECT_THROW(list->Delete(2), EListError);
  EXPECT_THROW(list->Move(5, 0), EListError);
  EXPECT_THROW(list->Insert(3, Item("x")), EListError);
  // An index equal to the count is valid for Insert and appends, while Delete and GetListItem
  // reject that same index.
  list->Insert(2, Item("c"));
  EXPECT_EQ(Names(*list), "abc");
  // The update opened by the failed calls was closed: another thread can change the list.
  std::thread([&] { list->Add(Item("d")); }).join();
  EXPECT_EQ(list->GetCount(), 4);
}

TEST_F(BaseListTest, RefusedRemovalStillAnnouncesTheChange) {
  auto list = NewList("abc");
  list->refused = {Item("b")};
  list->AddObserver(observer);
  // The refusal comes back as false and nothing moves, yet observers still get one message, so a
  // message does not prove that the contents differ.
  EXPECT_FALSE(list->Delete(1));
  EXPECT_EQ(Names(*list), "abc");
  EXPECT_EQ(Changes(), QStringList{"LIST_CHANGE:1"});

  list->log.clear();
  list->Remove(Item("b"));  // one attempt, then it stops
  EXPECT_EQ(list->log, QStringList{"can-remove b"});
  EXPECT_EQ(Names(*list), "abc");

  list->Clear();  // the refused item stays, the others go
  EXPECT_EQ(Names(*list), "b");
  EXPECT_TRUE(list->Delete(0) == false);
  list->refused.clear();
  list->Clear();
  EXPECT_TRUE(list->IsEmpty());
}

TEST_F(BaseListTest, SyncKeepsSharedItemsInPlace) {
  auto list = NewList("ABCD");
  auto target = NewList("BXD");
  list->AddObserver(observer);
  list->Sync(target, false);
  EXPECT_EQ(Names(*list), "BXD");
  // The walk goes by position: A is not wanted and leaves index 0, B then fits, C leaves index 1,
  // and X goes in there in front of D. B and D appear in no entry because they were never taken
  // out.
  EXPECT_EQ(list->log, (QStringList{"can-remove A", "removed A@0", "can-remove C", "removed C@1",
                                    "inserted X@1"}));
  EXPECT_EQ(Changes(), QStringList{"LIST_CHANGE:1"});
}

TEST_F(BaseListTest, SyncReachesAnyTarget) {
  // Covers filling, emptying, reversing, disjoint contents and no change at all. "aab" to "ba"
  // must drop just one of two equal entries, and "abcabc" to "cabcab" must reorder duplicates.
  const char* cases[][2] = {{"", "abc"},          {"abc", ""},      {"abc", "cba"},
                            {"abcdef", "fedcba"}, {"aab", "ba"},    {"xyz", "abc"},
                            {"abcabc", "cabcab"}, {"abcd", "abcd"}, {"ab", "ba"}};
  for (auto& c : cases) {
    auto list = NewList(c[0]);
    list->Sync(NewList(c[1]), false);
    EXPECT_EQ(Names(*list), c[1]) << c[0] << " -> " << c[1];
  }
}

TEST_F(BaseListTest, SyncWithARefusedRemovalEndsAndKeepsTheRestInOrder) {
  auto list = NewList("ABCD");
  // A is not in the target, so the sync has to attempt its removal. It must get past the refusal
  // instead of trying the same position for ever.
  list->refused = {Item("A")};
  list->Sync(NewList("DXB"), false);
  EXPECT_EQ(Names(*list), "ADXB");  // the refused item stays, the target's items follow in order
}

TEST_F(BaseListTest, InsertListCopiesMetadataOnlyWhenAsked) {
  auto source = NewList();
  source->withMetadata = true;
  source->AddWithMetadata(Item("x"), std::make_shared<TTag>("tag-x"));
  source->AddWithMetadata(Item("y"), std::make_shared<TTag>("tag-y"));
  auto tagOf = [](IBaseList& l, int i) {
    auto tag = std::dynamic_pointer_cast<TTag>(l.GetListItemMetadata(i));
    return tag ? tag->text : QStringLiteral("<none>");
  };
  EXPECT_EQ(tagOf(*source, 1), "tag-y");

  // Index 99 is limited to the end, unlike Insert with a single item, which throws. Index 1 puts x
  // and y between a and b. Without metadata copying a tag is still created, but its text stays
  // empty.
  struct Case {
    int index;
    bool withMetadata;
    const char *names, *tag;
  } cases[] = {{99, true, "abxy", "tag-x"},
               {99, false, "abxy", ""},
               {1, true, "axyb", "tag-x"},
               {2, false, "abxy", ""}};
  for (const Case& c : cases) {
    auto list = NewList("ab");
    // Set after NewList has added a and b, so only the inserted x and y get tags.
    list->withMetadata = true;
    list->InsertList(c.index, source, c.withMetadata);
    EXPECT_EQ(Names(*list), c.names);
    const int x = list->IndexOf(Item("x"));
    EXPECT_EQ(tagOf(*list, x), c.tag) << c.index << c.withMetadata;
    // The list keeps its own metadata objects, never the caller's.
    EXPECT_NE(list->GetListItemMetadata(x), source->GetListItemMetadata(0));
  }
}

TEST_F(BaseListTest, FindItemByInterface) {
  auto list = NewList("a");
  auto m1 = CreateObject<TMarkedItem>(instance, "m1");
  auto m2 = CreateObject<TMarkedItem>(instance, "m2");
  list->Add(m1);
  list->Add(Item("b"));
  list->Add(m2);
  // The index counts matching items, not positions. In a, m1, b, m2 the match with index 1 is m2,
  // and index 2 has nothing left to find.
  EXPECT_EQ(list->FindItemByGUID(&SupportsInterface<IMarked>, 1), m2);
  EXPECT_EQ(FindListItem<IMarked>(*list, 0), std::static_pointer_cast<IMarked>(m1));
  try {
    list->FindItemByGUID(&SupportsInterface<IMarked>, 2);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "No such item");
  }
}

TEST_F(BaseListTest, UniqueListRefusesDuplicatesAndItsIndexFollowsChanges) {
  auto list = NewList();
  // Both options are switched on while the list is still empty, so every item passes through the
  // uniqueness check and the index.
  list->fUnique = true;
  list->fUseItemsIndex = true;
  for (QChar c : QStringLiteral("abcde")) list->Add(Item(c));
  try {
    list->Add(Item("c"));
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "Item is not unique");
  }
  EXPECT_EQ(Names(*list), "abcde");
  EXPECT_EQ(list->IndexOf(Item("d")), 3);
  // The list becomes "dabce". Deleting position 0 leaves "abce" with e at 3, and putting d back in
  // front shifts e to 4.
  list->Move(3, 0);
  EXPECT_EQ(list->IndexOf(Item("d")), 0);
  list->Delete(0);
  EXPECT_EQ(list->IndexOf(Item("d")), -1);
  EXPECT_EQ(list->IndexOf(Item("e")), 3);
  list->Insert(0, Item("d"));
  EXPECT_EQ(list->IndexOf(Item("e")), 4);
}

// The index is kept in step with every change rather than rebuilt: after each step of a mixed
// run of insertions, removals, moves, a refused removal, a sync and a clear, every item is found
// where a plain search finds it, and a removed one nowhere.
TEST_F(BaseListTest, UniqueListIndexMatchesASearchAfterEveryKindOfChange) {
  auto list = NewList();
  list->fUnique = true;
  list->fUseItemsIndex = true;
  // Includes letters that are not in the list at a given step. For those, IndexOf and
  // QString::indexOf both give -1, so stale index entries are caught too.
  const QString all = QStringLiteral("abcdefghijklmnop");
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const QString names = Names(*list);
    for (QChar c : all) EXPECT_EQ(list->IndexOf(Item(c)), int(names.indexOf(c))) << QString(c).toStdString();
  };
  for (QChar c : QStringLiteral("abcdefgh")) list->Add(Item(c));
  check("filled");
  // The steps build on each other and their order matters. From "abcdefgh" the two insertions give
  // "iabcjdefgh", the two deletions "abcjdefh" and the three moves "cbjdefha". The later list
  // "nop" shares no letter with the synced "mbalek", because a unique list would refuse a
  // duplicate.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"insert at the top", [&] { list->Insert(0, Item("i")); }},
      {"insert in the middle", [&] { list->Insert(4, Item("j")); }},
      {"delete near the end", [&] { list->Delete(list->GetCount() - 2); }},
      {"delete at the top", [&] { list->Delete(0); }},
      {"move down", [&] { list->Move(1, 6); }},
      {"move up", [&] { list->Move(6, 2); }},
      {"move past the end", [&] { list->Move(0, 100); }},
      {"remove by item", [&] { list->Remove(Item("c")); }},
      {"refused removal", [&] {
         list->refused = {Item("d")};
         list->Remove(Item("d"));
         // Without this, the sync and the clear further down could not remove d.
         list->refused.clear();
       }},
      {"several changes in one update", [&] {
         // The check sees only the combined result: "bjdefha" becomes "jlkdbeha" once the scope
         // has closed.
         TUpdateScope update(*list);
         list->Insert(2, Item("k"));
         list->Move(0, 3);
         list->Delete(5);
         list->Insert(1, Item("l"));
       }},
      {"sync", [&] {
         // Mixes every kind of sync work: d, j and h leave, m is new, and the remaining letters
         // change their order.
         auto other = NewList("mbalek");
         list->Sync(other, false);
       }},
      {"shuffle", [&] { list->ShuffleFrom(1); }},
      {"insert a list", [&] { list->InsertList(2, NewList("nop"), false); }},
      {"clear", [&] { list->Clear(); }},
      {"refill", [&] { list->Append(NewList("ponm"), false); }},
  };
  // Each check leaves the index in use when the next change comes.
  for (const auto& [name, step] : steps) {
    step();
    check(name);
  }
}

TEST_F(BaseListTest, ShuffleFromKeepsTheHeadAndIsUniform) {
  for (int run = 0; run < 50; ++run) {
    auto list = NewList("abcde");
    list->ShuffleFrom(2);
    EXPECT_EQ(Names(*list).left(2), "ab");
    QString tail = Names(*list).mid(2);
    // Sorting removes the random order, so the comparison shows that no item was lost or doubled.
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, "cde");
  }
  std::map<QString, int> seen;
  auto list = NewList("abc");
  constexpr int kRuns = 6000;
  for (int i = 0; i < kRuns; ++i) {
    // Each shuffle starts from the previous order. If it is uniform that does not matter, and each
    // of the six orders of three items is expected 6000 / 6 = 1000 times.
    list->Shuffle();
    ++seen[Names(*list)];
  }
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [order, count] : seen) {
    EXPECT_GT(count, 800) << qPrintable(order);  // 1000 expected; 800 is seven deviations off
    EXPECT_LT(count, 1200) << qPrintable(order);
  }
}

TEST(BaseListShuffle, NeverReseedsTheObjectIDGenerator) {
  // The clock stands still: a shuffle that reseeded a generator from it would repeat itself, and
  // one that reseeded the shared generator would hand out the same object IDs again.
  VirtualClock clock;
  ScopedClock scope(clock);
  auto list = CreateObject<TBaseList>(nullptr);
  std::vector<Ref<IInterface>> members;
  for (int i = 0; i < 20; ++i) list->Add(members.emplace_back(std::make_shared<TTag>()));
  list->Shuffle();
  const TObjectID first = NewObjectID();
  std::vector<Ref<IInterface>> order1;
  for (int i = 0; i < 20; ++i) order1.push_back(list->GetListItem(i));
  list->Shuffle();
  const TObjectID second = NewObjectID();
  std::vector<Ref<IInterface>> order2;
  for (int i = 0; i < 20; ++i) order2.push_back(list->GetListItem(i));
  EXPECT_NE(first, second);
  // Twenty distinct items have 20! orders, so two equal results by chance can be ruled out in
  // practice.
  EXPECT_NE(order1, order2);
}

TEST_F(BaseListTest, EnumeratorBlocksOtherThreadsUntilReleased) {
  auto list = NewList("abc");
  auto enumerator = list->GetEnumerator();
  QString walked;
  while (enumerator->MoveNext())
    walked += std::dynamic_pointer_cast<TItem>(enumerator->GetCurrent())->name;
  EXPECT_EQ(walked, "abc");
  list->Add(Item("d"));  // the enumerating thread itself may change the list
  std::atomic<bool> added{false};
  std::thread writer([&] {
    list->Add(Item("e"));
    added = true;
  });
  // Gives the writer time to reach its Add. The walk has already ended by now, so it is the
  // enumerator's existence, not its position, that holds the other thread back.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(added);
  // Has to come before the join: the writer cannot finish while the enumerator lives, and this
  // thread would wait for it for ever.
  enumerator.reset();
  writer.join();
  EXPECT_EQ(Names(*list), "abcde");
}

TEST_F(BaseListTest, ListObservesItsItemsWhileItHoldsThem) {
  auto list = NewList();
  const TMessageHandle queue = list->GetMessageHandle();
  auto observers = [&](const QString& name) { return Item(name)->GetObservers(); };
  list->Add(Item("a"));
  list->Add(Item("a"));
  list->Add(std::make_shared<TTag>());  // not observable: simply not observed
  // Item a is held at two positions but lists the queue once, so observing goes by item and not by
  // position.
  EXPECT_EQ(observers("a"), std::vector<TMessageHandle>{queue});
  list->Delete(0);
  EXPECT_EQ(observers("a"), std::vector<TMessageHandle>{queue});  // still held at another position
  list->Delete(0);
  EXPECT_TRUE(observers("a").empty());
  list->Add(Item("b"));
  list->Clear();
  EXPECT_TRUE(observers("b").empty());
}

TEST_F(BaseListTest, QueueMadeOnFirstNeedIsOneQueueForAllThreads) {
  // The queue is made when the first item comes in, asked for by several threads at once: every
  // caller gets the same queue, and the items are observed by it.
  auto list = NewList();
  list->Add(Item("a"));
  const TMessageHandle queue = list->GetMessageHandle();
  EXPECT_EQ(Item("a")->GetObservers(), std::vector<TMessageHandle>{queue});

  auto fresh = NewList();
  // Sized before the threads start, so each thread writes its own element and nothing is
  // reallocated. The values are read only after the joins.
  std::vector<TMessageHandle> handles(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < handles.size(); ++i)
    threads.emplace_back([&, i] { handles[i] = fresh->GetMessageHandle(); });
  // Runs alongside the four threads, so either this insertion or one of their calls may be the
  // first to need the queue.
  fresh->Add(Item("b"));
  for (auto& t : threads) t.join();
  for (TMessageHandle h : handles) EXPECT_EQ(h, handles[0]);
  EXPECT_EQ(Item("b")->GetObservers(), std::vector<TMessageHandle>{handles[0]});
}

TEST_F(BaseListTest, AssignSharesTheItemsAndCreateEmptyKeepsTheClass) {
  auto source = NewList("abc");
  auto copy = source->CreateEmpty();
  EXPECT_TRUE(std::dynamic_pointer_cast<TProbeList>(copy));
  EXPECT_TRUE(copy->IsEmpty());
  // Gives the copy some content of its own, to show that Assign replaces what is there instead of
  // adding to it.
  copy->Add(Item("z"));
  copy->Assign(source);
  EXPECT_EQ(Names(*copy), "abc");
  EXPECT_EQ(copy->GetListItem(1), source->GetListItem(1));  // the same objects
  source->Clear();
  EXPECT_EQ(copy->GetCount(), 3);
}

TEST_F(BaseListTest, AppendingTwoListsToEachOtherOnTwoThreadsDoesNotHang) {
  auto a = NewList("ab"), b = NewList("c");
  // The fixture's item map is not shared between threads: the items are made beforehand.
  const Ref<TItem> x = Item("x"), y = Item("y");
  // The threads use the lists in opposite roles, a from b here and b from a below. If each held
  // its own list while waiting for the other, neither join would return.
  std::thread t1([&] {
    for (int i = 0; i < 300; ++i) a->Sync(b, false), a->Add(x);
  });
  std::thread t2([&] {
    for (int i = 0; i < 300; ++i) b->Sync(a, false), b->Add(y);
  });
  t1.join();
  t2.join();
  // Only the first thread changes a, and its last action is to add x, so the list cannot end up
  // empty.
  EXPECT_GT(a->GetCount(), 0);
}

}  // namespace
}  // namespace velora
