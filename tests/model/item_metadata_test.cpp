/*
 * Tests the record a playlist keeps beside each entry. Its ID, state and flags are stored with the
 * entry, while status flags, start times and calculated durations exist at runtime only. A minimal
 * list creates a record for each entry it adds and shares its lock with it; it writes the stored
 * part into the entry's own element and passes record changes on to its observers. Saving and
 * copying start from one prepared list of two entries, and change reports are counted with a
 * message recorder. Changes are made inside an update bracket, whose end sends one combined
 * message.
 */
#include "model/item_metadata.h"

#include "framework/class_attributes.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace velora;
using namespace velora::test;

namespace {

// A playlist entry's item: written as <PlaylistItem Class="TestEntry"> with a child element, so
// that the entry's own fields can be seen to come after the item's.
class TTestEntry : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  // The class ID given here is the value of the Class attribute in the files below, by which
  // loading finds the entry's type.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestEntry>({ClassIDAttribute(QStringLiteral("TestEntry"))});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    // Continues the field table of the base class. The title becomes a child element, after which
    // the record's Flags element is expected.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestEntry>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TTestEntry>& f) {
          f.XMLNodeName(QStringLiteral("PlaylistItem"));
          f.String(QStringLiteral("Title"), &TTestEntry::fTitle);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }

  QString fTitle;
};

// The smallest playlist: an owning list that keeps a TPlaylistItemMetadata beside each entry.
class TEntryList : public TSerializableList {
public:
  explicit TEntryList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TEntryList>(
        &TSerializableList::PersistentClass(),
        [](TFieldTable<TEntryList>& f) { f.XMLNodeName(QStringLiteral("Playlist")); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{22222222-0000-0000-0000-000000000001}"); }
  QString GetItemGUID() override { return QStringLiteral("{22222222-0000-0000-0000-000000000002}"); }

  // Null when the entry has no record of this kind.
  Ref<IPlaylistItemMetadata> Meta(int i) {
    return std::dynamic_pointer_cast<IPlaylistItemMetadata>(GetSerializableListMetadata(i));
  }
  Ref<TTestEntry> Entry(int i) { return std::dynamic_pointer_cast<TTestEntry>(GetListItem(i)); }
  // Add returns the new index, and the record already exists by then, so it can be fetched at
  // once.
  Ref<IPlaylistItemMetadata> AddEntry(const QString& title) {
    auto entry = CreateObject<TTestEntry>(GetInstance());
    entry->fTitle = title;
    return Meta(Add(entry));
  }

protected:
  // Tells the list how to create an entry when it meets this class while loading.
  TSerializableItemClasses GetItemClasses() override {
    return {{&TTestEntry::ClassInfo(),
             [](const Ref<IInstanceData>& i) -> Ref<ISerializable> { return CreateObject<TTestEntry>(i); }}};
  }
  // Passing the list itself is what lets the record use the list's lock. The list creates the
  // record, so callers of Add do not supply one.
  void CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) override {
    metadata = CreateObject<TPlaylistItemMetadata>(GetInstance(), this);
  }
};

constexpr const char* kFirstID = "{6F1E2A3B-0C4D-4E5F-8A9B-0C1D2E3F4A5B}";
// Noon of a day in December 2025 (days since 1899-12-30): an absolute start time of "today".
constexpr TDateTime kNoon = 46000.5;
// Date values count days, so a second is 1/86400 of one.
constexpr TDateTime kSecond = 1.0 / 86400;

// Two entries: the first played, with an ID, the flag and runtime values; the second as new.
Ref<TEntryList> TwoEntries(const Ref<IInstanceData>& instance) {
  // The first entry has both its stored part and several runtime values set, so a runtime value
  // that slips into a file or a copy shows up. Its calculated start is one second after the real
  // one, which tells the two apart.
  auto list = CreateObject<TEntryList>(instance);
  auto first = list->AddEntry(QStringLiteral("One"));
  list->AddEntry(QStringLiteral("Two"));
  first->SetUniqueID(QString::fromLatin1(kFirstID));
  first->SetState(pisPlayed);
  first->SetFlags({pifDummy});
  first->SetStatusFlags({pisfError, pisfWasStarted});
  first->SetStartTime(sttStarted, kNoon);
  first->SetStartTime(sttCalculated, kNoon + kSecond);
  first->SetCalculatedDuration(cdtRemaining, 42.5);
  return list;
}

// What a record of the runtime part looks like when nothing set it.
void ExpectFreshRuntime(IPlaylistItemMetadata& meta) {
  // A time not known is -1, because 0 is a valid date value; durations and underruns start at 0.
  EXPECT_TRUE(meta.GetStatusFlags().IsEmpty());
  for (int t = 0; t < kStartTimeTypeCount; ++t) EXPECT_EQ(meta.GetStartTime(TStartTimeType(t)), -1) << t;
  for (int d = 0; d < kCalculatedDurationTypeCount; ++d)
    EXPECT_EQ(meta.GetCalculatedDuration(TCalculatedDurationType(d)), 0) << d;
}

void Settle() {
  // The condition is never met, so messages are pumped for the full 300 ms. The rows that expect
  // no message need this: that nothing arrives can be shown just by waiting.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

}  // namespace

TEST(PlaylistItemMetadata, NewRecordIsNormalWithUnknownTimesAndSharesTheListsLock) {
  auto list = CreateObject<TEntryList>(nullptr);
  auto meta = list->AddEntry(QStringLiteral("One"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->GetUniqueID(), QString());
  EXPECT_EQ(meta->GetState(), pisNormal);
  EXPECT_TRUE(meta->GetFlags().IsEmpty());
  ExpectFreshRuntime(*meta);
  auto impl = std::dynamic_pointer_cast<TPlaylistItemMetadata>(meta);
  // The same mutex object, not merely an equal one. The last test relies on it when it locks the
  // list to read the record.
  EXPECT_EQ(impl->GetMutex(), list->GetMutex());
  EXPECT_TRUE(std::dynamic_pointer_cast<IPersistentPlaylistItemMetadata>(list->GetSerializableListMetadata(0)));

  // Keys as stored files and scripts use them.
  EXPECT_EQ(TEnum<TPlaylistItemState>::Keys(),
            (QStringList{"Normal", "Played", "Skipped", "Playing"}));
  // Renaming a key would make stored files unreadable in that place, since an unknown flag name is
  // ignored.
  EXPECT_EQ(TEnum<TPlaylistItemFlag>::Keys(), QStringList{"Dummy"});
  EXPECT_EQ(TEnum<TPlaylistItemStatusFlag>::ToKey(pisfRealtime), QStringLiteral("Realtime"));
  // The bit values are fixed as well: a new flag put in front of these would shift them.
  EXPECT_EQ(TPlaylistItemStatusFlags{pisfRealtime}.Bits(), 0x400u);
  EXPECT_EQ(TPlaylistItemStatusFlags{pisfWasStarted}.Bits(), 0x100u);
}

TEST(PlaylistItemMetadata, StoredPartRoundTripsThroughXMLAndTheTreeAndTheRuntimePartIsNeverWritten) {
  auto list = TwoEntries(nullptr);
  // State is written even when it is Normal, while an empty ID and empty flags leave nothing
  // behind. None of the runtime values set by TwoEntries may appear.
  const QString xml = QStringLiteral(
      "<Playlist>"
      "<PlaylistItem Class=\"TestEntry\" ID=\"%1\" State=\"Played\"><Title>One</Title>"
      "<Flags><Flag Name=\"Dummy\" Value=\"on\"/></Flags></PlaylistItem>"
      "<PlaylistItem Class=\"TestEntry\" State=\"Normal\"><Title>Two</Title></PlaylistItem>"
      "</Playlist>")
                          .arg(QString::fromLatin1(kFirstID));
  EXPECT_EQ(list->GetXML(false), xml);
  // The tree holds the same content, but its keys come in alphabetical order and the flags are a
  // plain list of names.
  const QString json = QStringLiteral(
      "{\"Items\":[{\"Class\":\"TestEntry\",\"Flags\":[\"Dummy\"],\"ID\":\"%1\",\"State\":\"Played\",\"Title\":\"One\"},"
      "{\"Class\":\"TestEntry\",\"State\":\"Normal\",\"Title\":\"Two\"}]}")
                           .arg(QString::fromLatin1(kFirstID));
  EXPECT_EQ(list->Save(0)->AsJSon(false, true), json);

  using TLoad = std::function<void(TEntryList&)>;
  // Both ways of loading start from the same list and have to give the same result.
  const std::vector<std::pair<const char*, TLoad>> forms = {
      {"XML", [&](TEntryList& l) { l.LoadFromXML(CreateXMLDocFromXML(list->GetXML(true))->GetDocumentElement()); }},
      {"tree", [&](TEntryList& l) { l.Load(JSONToPersistentStorage(list->Save(0)->AsJSon(true, true))); }},
  };
  for (const auto& [name, load] : forms) {
    SCOPED_TRACE(name);
    // A new list for each form, so that the second load does not find the entries of the first.
    auto back = CreateObject<TEntryList>(nullptr);
    load(*back);
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(back->Meta(0)->GetUniqueID(), QString::fromLatin1(kFirstID));
    EXPECT_EQ(back->Meta(0)->GetState(), pisPlayed);
    EXPECT_EQ(back->Meta(0)->GetFlags(), TPlaylistItemFlags{pifDummy});
    EXPECT_EQ(back->Meta(1)->GetUniqueID(), QString());
    EXPECT_EQ(back->Meta(1)->GetState(), pisNormal);
    EXPECT_TRUE(back->Meta(1)->GetFlags().IsEmpty());
    EXPECT_EQ(back->Entry(0)->fTitle, QStringLiteral("One"));
    // The source's first entry had start times, status flags and a duration; after loading they
    // are back at their defaults.
    for (int i = 0; i < 2; ++i) ExpectFreshRuntime(*back->Meta(i));
    // Writing the loaded list again gives the same text, so the round trip neither lost nor added
    // a stored field.
    EXPECT_EQ(back->GetXML(false), xml);
  }
}

// IDs are taken over letter by letter, with no change of case and no check of their form. State
// names match in either case, and an unknown or missing one gives Normal without failing the load.
// An unknown flag is dropped, but the known one beside it still counts.
TEST(PlaylistItemMetadata, EntriesOfForeignFilesKeepTheirIDsAndReadUnknownValuesAsDefaults) {
  struct TCase {
    const char* name;
    const char* attributes;  // of the entry's element
    const char* children;    // after the item's own
    QString id;
    TPlaylistItemState state;
    TPlaylistItemFlags flags;
  };
  const std::vector<TCase> cases = {
      {"ID in lower case kept as it is", "ID=\"{0a1b2c3d-0000-4000-8000-00000000abcd}\" State=\"Skipped\"", "",
       QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}"), pisSkipped, {}},
      {"ID that is no GUID kept", "ID=\"entry 7\" State=\"Playing\"", "", QStringLiteral("entry 7"), pisPlaying, {}},
      {"state key in other letter case", "State=\"played\"", "", QString(), pisPlayed, {}},
      {"state of a newer version", "ID=\"x\" State=\"Paused\"", "", QStringLiteral("x"), pisNormal, {}},
      {"no state", "", "", QString(), pisNormal, {}},
      {"unknown flag names ignored", "State=\"Normal\"",
       "<Flags><Flag Name=\"Loud\" Value=\"on\"/><Flag Name=\"Dummy\" Value=\"on\"/></Flags>", QString(), pisNormal,
       {pifDummy}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = QStringLiteral("<Playlist><PlaylistItem Class=\"TestEntry\" %1><Title>T</Title>%2"
                                        "</PlaylistItem></Playlist>")
                             .arg(QLatin1String(c.attributes), QLatin1String(c.children));
    auto list = CreateObject<TEntryList>(nullptr);
    list->LoadFromXML(CreateXMLDocFromXML(file)->GetDocumentElement());
    // Asserted, because the checks below use the first record without testing it for null.
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->Meta(0)->GetUniqueID(), c.id);
    EXPECT_EQ(list->Meta(0)->GetState(), c.state);
    EXPECT_EQ(list->Meta(0)->GetFlags(), c.flags);
  }
}

TEST(PlaylistItemMetadata, FilterGroupLeavesTheStoredPartOut) {
  auto list = TwoEntries(nullptr);
  auto doc = CreateXMLDoc();
  // The filter removes ID, State and Flags, while the entry's own class and title stay. The same
  // bit has to work here, through the list, and below on the record alone.
  EXPECT_EQ(list->SaveAsXML(doc, FILTER_ENTRY_METADATA)->GetXML(false),
            QStringLiteral("<Playlist><PlaylistItem Class=\"TestEntry\"><Title>One</Title></PlaylistItem>"
                           "<PlaylistItem Class=\"TestEntry\"><Title>Two</Title></PlaylistItem></Playlist>"));
  // Other filter bits keep them.
  EXPECT_TRUE(list->SaveAsXML(doc, 0x80)->GetChildNodes()->GetItem(0)->HasAttribute(QStringLiteral("ID")));

  auto meta = list->Meta(0);
  // Filtered, the record is an empty object and not a missing one.
  EXPECT_EQ(meta->Save(FILTER_ENTRY_METADATA)->AsJSon(false, true), QStringLiteral("{}"));
  EXPECT_EQ(meta->Save(0)->AsJSon(false, true),
            QStringLiteral("{\"Flags\":[\"Dummy\"],\"ID\":\"%1\",\"State\":\"Played\"}").arg(QString::fromLatin1(kFirstID)));
}

TEST(PlaylistItemMetadata, OneChangeMessagePerUpdateWithTheChangeBits) {
  auto instance = NewTestInstance();
  struct TCase {
    const char* name;
    std::function<void(IPlaylistItemMetadata&)> change;  // inside one update bracket
    uint32_t expected;                                   // 0: no message at all
  };
  // What counts is the difference between the start and the end of the bracket, so a flag set and
  // taken back sends nothing. Start times have a tolerance: 1 ms later is no change, one second
  // is. Durations are compared more finely, as 0.001 is already reported. Changes of several kinds
  // are joined into one message with their bits combined.
  const std::vector<TCase> cases = {
      {"start time set to its own value", [](auto& m) { m.SetStartTime(sttCalculated, kNoon); }, 0},
      {"start time one second later", [](auto& m) { m.SetStartTime(sttCalculated, kNoon + kSecond); },
       CHANGE_ENTRY_RUNTIME},
      {"start time 1 ms later (within the tolerance)",
       [](auto& m) { m.SetStartTime(sttCalculated, kNoon + kSecond / 1000); }, 0},
      {"underrun from 0 to 0.001", [](auto& m) { m.SetCalculatedDuration(cdtUnderrun, 0.001); }, CHANGE_ENTRY_RUNTIME},
      {"status flag set", [](auto& m) { m.SetStatusFlags({pisfOverflow}); }, CHANGE_ENTRY_RUNTIME},
      {"status flag set and taken back",
       [](auto& m) {
         m.SetStatusFlags({pisfOverflow});
         m.SetStatusFlags({});
       },
       0},
      {"everything runtime at once",
       [](auto& m) {
         m.SetStatusFlags({pisfFixedStart, pisfRealtime});
         for (int t = 0; t < kStartTimeTypeCount; ++t) m.SetStartTime(TStartTimeType(t), kNoon + t);
         // The added 1 keeps each duration different from its default of 0.
         for (int d = 0; d < kCalculatedDurationTypeCount; ++d) m.SetCalculatedDuration(TCalculatedDurationType(d), d + 1);
       },
       CHANGE_ENTRY_RUNTIME},
      {"state Normal to Played", [](auto& m) { m.SetState(pisPlayed); }, CHANGE_ENTRY_STATE},
      {"state set to its own value", [](auto& m) { m.SetState(pisNormal); }, 0},
      {"flags", [](auto& m) { m.SetFlags({pifDummy}); }, CHANGE_ENTRY_FLAGS},
      {"unique ID", [](auto& m) { m.SetUniqueID(QStringLiteral("{A}")); }, CHANGE_ENTRY_ID},
      {"state and start time", [](auto& m) {
         m.SetState(pisPlaying);
         m.SetStartTime(sttStarted, kNoon);
       },
       CHANGE_ENTRY_STATE | CHANGE_ENTRY_RUNTIME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each row, since the expected bits assume a record in its starting state.
    auto list = CreateObject<TEntryList>(instance);
    auto meta = list->AddEntry(QStringLiteral("One"));
    const TObjectID itemID = list->Entry(0)->GetObjectID();
    meta->SetStartTime(sttCalculated, kNoon);  // the starting point, before anyone listens
    TMessageRecorder recorder;
    // One queue listens to both the record and the list, so the recorder also captures the order
    // of their messages.
    TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
    meta->AddObserver(handle);
    list->AddObserver(handle);
    {
      // The inner braces end the bracket here, before the waiting begins. Until then nothing may
      // have been reported.
      TUpdateScope update(*meta);
      c.change(*meta);
      EXPECT_EQ(recorder.Count(), 0u) << "reported before the update ended";
    }
    Settle();
    QStringList expected;
    // A change gives exactly three messages: the record's own with the bits, then the list's
    // general one, then the list's message naming the entry by its object ID.
    if (c.expected != 0)
      expected << QStringLiteral("METADATA_CHANGE:%1").arg(c.expected)
               << QStringLiteral("LIST_CHANGE:1")
               << QStringLiteral("LIST_METADATACHANGE:%1").arg(itemID);
    EXPECT_EQ(recorder.Names(), expected) << recorder.Names().join(u',').toStdString();
    if (c.expected != 0) {
      // The last message, the one from the list, carries the same bits as its second value, so a
      // listener on the list need not look at the record.
      EXPECT_EQ(recorder.Seen().back().message->GetData(1).toUInt(), c.expected);
    }
    // The queue calls into the recorder, which ends with this pass of the loop, so the queue has
    // to go first.
    instance->Dispatcher().DeleteQueue(handle);
  }
}

TEST(PlaylistItemMetadata, CopiesTakeTheStoredPartAndTheRealStartOnly) {
  auto list = TwoEntries(nullptr);
  auto source = list->Meta(0);

  auto target = CreateObject<TPlaylistItemMetadata>(nullptr);
  target->SetStartTime(sttExpected, kNoon);  // not the source's business: stays
  // Takes over ID, state, flags and the real start. The source's calculated start, status flags
  // and remaining duration stay behind, and the target's own expected start is not reset.
  target->Assign(source);
  EXPECT_EQ(target->GetUniqueID(), QString::fromLatin1(kFirstID));
  EXPECT_EQ(target->GetState(), pisPlayed);
  EXPECT_EQ(target->GetFlags(), TPlaylistItemFlags{pifDummy});
  EXPECT_EQ(target->GetStartTime(sttStarted), kNoon);
  EXPECT_EQ(target->GetStartTime(sttCalculated), -1);
  EXPECT_EQ(target->GetStartTime(sttExpected), kNoon);
  EXPECT_TRUE(target->GetStatusFlags().IsEmpty());
  EXPECT_EQ(target->GetCalculatedDuration(cdtRemaining), 0);

  // A cloned list holds copies of the same kind, with the same rule.
  auto clone = std::dynamic_pointer_cast<TEntryList>(list->CloneList());
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->GetCount(), 2);
  auto copied = clone->Meta(0);
  // A separate record, so later changes to the clone do not reach the original.
  EXPECT_NE(copied, source);
  EXPECT_EQ(copied->GetUniqueID(), QString::fromLatin1(kFirstID));
  EXPECT_EQ(copied->GetState(), pisPlayed);
  EXPECT_EQ(copied->GetStartTime(sttStarted), kNoon);
  EXPECT_EQ(copied->GetStartTime(sttCalculated), -1);
  EXPECT_TRUE(copied->GetStatusFlags().IsEmpty());
  // Cloning one record outside a list follows the same rule.
  auto alone = std::dynamic_pointer_cast<TPlaylistItemMetadata>(source->Clone());
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->GetStartTime(sttStarted), kNoon);

  // A record of the stored part only gives what it has.
  auto stored = CreateObject<TPersistentPlaylistItemMetadata>(nullptr);
  stored->SetUniqueID(QStringLiteral("{B}"));
  // The state falls back to Normal because the new source holds that value. The real start stays,
  // since a record of the stored part has none to give and this must not be read as "unknown".
  target->Assign(stored);
  EXPECT_EQ(target->GetUniqueID(), QStringLiteral("{B}"));
  EXPECT_EQ(target->GetState(), pisNormal);
  EXPECT_EQ(target->GetStartTime(sttStarted), kNoon);
}

TEST(PlaylistItemMetadata, TypesOutsideTheEnumerationsAreRefused) {
  auto meta = CreateObject<TPlaylistItemMetadata>(nullptr);
  // The count itself is the first value beyond the end. Together with -1 and 99 it covers both
  // sides of the range, for getters and setters alike.
  EXPECT_THROW(meta->GetStartTime(TStartTimeType(kStartTimeTypeCount)), ERangeError);
  EXPECT_THROW(meta->SetStartTime(TStartTimeType(-1), kNoon), ERangeError);
  EXPECT_THROW(meta->GetCalculatedDuration(TCalculatedDurationType(99)), ERangeError);
  EXPECT_THROW(meta->SetCalculatedDuration(TCalculatedDurationType(kCalculatedDurationTypeCount), 1), ERangeError);
  EXPECT_THROW(meta->SetState(TPlaylistItemState(7)), ERangeError);
  // A refused value must leave the record as it was.
  EXPECT_EQ(meta->GetState(), pisNormal);
  ExpectFreshRuntime(*meta);
}

TEST(PlaylistItemMetadata, ARecalculationIsNeverSeenHalfWrittenUnderTheListsLock) {
  auto instance = NewTestInstance();
  auto list = CreateObject<TEntryList>(instance);
  auto meta = list->AddEntry(QStringLiteral("One"));
  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  meta->AddObserver(handle);

  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Each round writes one connected set: all start times are noon plus the round, and the
    // duration is the round. Any mixture of two rounds breaks that relation.
    for (int round = 1; round <= kRounds; ++round) {
      // Keeps the lock from the first setter to the last, so a reader cannot get in between, and
      // joins the changes into one message.
      TUpdateScope update(*meta);  // one recalculation of the record
      for (int t = 0; t < kStartTimeTypeCount; ++t) meta->SetStartTime(TStartTimeType(t), kNoon + round);
      meta->SetCalculatedDuration(cdtRemaining, round);
    }
    done = true;
  });
  // Touched by the reading thread alone, so it needs no atomic; just the end signal crosses
  // threads.
  int torn = 0;
  while (!done) {
    // One lock around all the reads of a pass. Without it two getters could return values from
    // different rounds.
    TReadScope read(*list);  // the list's lock is the record's lock
    const double first = meta->GetStartTime(sttStarted);
    for (int t = 1; t < kStartTimeTypeCount; ++t)
      if (meta->GetStartTime(TStartTimeType(t)) != first) ++torn;
    // Before the first round the start is still -1 and the duration 0, which do not fit the
    // relation, so that state is left out. Afterwards a start of noon plus 7 requires a duration
    // of 7; the numbers are exact in a double, so comparing with != works.
    if (first != -1 && meta->GetCalculatedDuration(cdtRemaining) != first - kNoon) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  // Read after the join, when the last bracket has closed. Rounds lie a whole day apart, far
  // beyond the tolerance, so each one has to be reported, and once only.
  EXPECT_EQ(recorder.Count(), size_t(kRounds)) << "one change message per recalculation";
  instance->Dispatcher().DeleteQueue(handle);
}
