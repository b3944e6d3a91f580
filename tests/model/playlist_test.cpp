/*
 * Checks the playlist through its public interfaces: creation by the factory, the XML and tree
 * forms, entry IDs, neighbours, error checks and the messages sent on a change. A test starts an
 * instance in a temporary directory, fills lists with item kinds that the modules register under a
 * class ID, changes them and compares classes, states, XML or message texts with what is expected.
 * Table tests build a new fixture for each case, so nothing carries over from one case to the
 * next. The message tests work on a queue that must be pumped before the recorded messages can be
 * read.
 */
#include "model/playlist.h"

#include <QRegularExpression>
#include <thread>

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "model/simple_items.h"

using namespace velora;
using namespace velora::test;

namespace {

// A cueable kind stored as "File", standing in for the file items that older files name by their
// format ("MP3File" and the like).
class TTestFileItem : public TTestCueableItem {
public:
  using TTestCueableItem::TTestCueableItem;
  // The ID given here is what GetObjectClassID reports, so the test of older files can expect both
  // "MP3File" and "FLACFile" to come back as "File". The info is a function-local static: it is
  // built on the first call and keeps one address, which GetClassInfo hands out.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestFileItem, TTestCueableItem>(
        {ClassIDAttribute(QStringLiteral("File")), ClassDescriptionAttribute(QStringLiteral("File"))});
    return info;
  }
  // The static functions describe the class, the virtual ones describe an object. Without these
  // overrides an object of this class would report the class info and the stored fields of its
  // parent.
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    // The empty field callback adds nothing of its own. The link to the parent's persistent class
    // brings in the parent's fields, so a "File" entry is stored with the fields of a cueable test
    // item.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestFileItem>(
        &TTestCueableItem::PersistentClass(), [](TFieldTable<TTestFileItem>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// Offers the two test kinds under IID_IPlaylistItem, the interface by which Make asks the factory
// for classes. An instance created without this module could not make "File" by its class ID, nor
// read such an entry from a stored list.
class TTestKindsModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestKindsModule>({ClassIDAttribute("TestPlaylistKinds")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TTestKindsModule>(
        {ProvidesClassAttribute<TTestCueableItem>(IID_IPlaylistItem, 0),
         ProvidesClassAttribute<TTestFileItem>(IID_IPlaylistItem, 0)});
    return cls;
  }
};

// Lets a test report an entry change the way the time calculation will.
class TProbePlaylist : public TPlaylist {
public:
  using TPlaylist::TPlaylist;
  // Queues a change of one entry's record inside an update scope, so that it is sent together with
  // whatever the list itself reports. The record is named by its own object ID here, while the
  // messages expected in ChangeMessages carry the ID of the item. An index outside the list makes
  // at() throw.
  void ReportEntryChange(int index, uint32_t details) {
    TUpdateScope update(*this);
    AddPendingMetadataChange(details, true, std::dynamic_pointer_cast<IObservable>(fMetadata.at(size_t(index)))->GetObjectID());
  }
};

// Holds a started instance for the length of a test. Lists and items must be released before it
// goes, which the tests get by declaring the fixture first: locals are destroyed in reverse order.
class TPlaylistFixture {
public:
  TPlaylistFixture() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &Classes());
    instance->Initialize();
  }
  // Runs before the members are destroyed, so the instance is finalized while its directory still
  // exists. It also runs when an ASSERT leaves the test early.
  ~TPlaylistFixture() { instance->Finalize(); }
  static const TModuleClassList& Classes() {
    // Static because the instance is given a pointer to this list. The core module brings kinds
    // such as "Break" and "Dummy", the test module adds its own two.
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TTestKindsModule::ModuleClass()};
    return classes;
  }
  IFactory& Factory() { return *instance->GetFactory(); }

  Ref<IPlaylistItem> Make(const QString& classID) {
    // Looks the kind up among the classes registered for IID_IPlaylistItem, the same names that a
    // stored entry carries in its Class attribute.
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        CreateInstanceByClassID(Factory().GetClasses(IID_IPlaylistItem), instance, classID));
    // A null item would otherwise show up later as a crash inside the list. The exception ends the
    // test at once and names the cause.
    if (!item) throw std::runtime_error("no item kind");
    return item;
  }
  // Appends an entry of that kind in that state and returns its record.
  Ref<IPlaylistItemMetadata> Append(const Ref<IPlaylist>& list, const QString& classID,
                                    TPlaylistItemState state = pisNormal) {
    // Add returns the index of the new entry, and the record is fetched by it at once, before
    // another change can shift the entries.
    auto metadata = list->GetMetadata(list->Add(Make(classID)));
    metadata->SetState(state);
    return metadata;
  }

  // Must stay declared before the instance: members are destroyed in reverse order, so the
  // instance lets go of its files before the directory is removed.
  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

// Gives the kinds in list order as one value, so a test compares kind, number and order of the
// entries in a single check.
QStringList Classes(const Ref<IPlaylist>& list) {
  QStringList names;
  for (int i = 0; i < list->GetCount(); ++i) names << list->GetItem(i)->GetObjectClassID();
  return names;
}

// Uses the key names of the states, such as "Normal" and "Played". These are the words the State
// attribute holds in XML, so the expected values read the same in both places.
QStringList States(const Ref<IPlaylist>& list) {
  QStringList names;
  for (int i = 0; i < list->GetCount(); ++i) names << TEnum<TPlaylistItemState>::ToKey(list->GetMetadata(i)->GetState());
  return names;
}

// Accepts the braced form with upper-case hexadecimal digits and nothing before or after it. An
// empty text or lower-case letters fail, so the check also pins the spelling of IDs the list makes
// itself.
bool IsGUID(const QString& text) {
  static const QRegularExpression guid(
      QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  return guid.match(text).hasMatch();
}

// --- made by the factory ------------------------------------------------------------------------

TEST(Playlist, TheFactoryMakesPlainAndTemporaryPlaylists) {
  TPlaylistFixture f;
  Ref<IPlaylist> plain = f.Factory().CreatePlaylist();
  Ref<IPlaylist> temporary = f.Factory().CreateTemporaryPlaylist();
  ASSERT_TRUE(plain && temporary);
  EXPECT_TRUE(std::dynamic_pointer_cast<TPlaylist>(plain));
  // The cast to TPlaylist alone would not tell the two apart if the temporary class derives from
  // it. This line shows that the plain list is not a temporary one.
  EXPECT_FALSE(std::dynamic_pointer_cast<TTemporaryPlaylist>(plain));
  EXPECT_TRUE(std::dynamic_pointer_cast<TTemporaryPlaylist>(temporary));
  // These values are written out as literals and not taken from a constant, so that changing one
  // of them, and with it how stored or copied data is recognised, fails here.
  EXPECT_EQ(plain->GetGUID(), QStringLiteral("{080ABDEE-191D-4702-9A5E-C4BFE8EA815F}"));
  EXPECT_EQ(plain->GetItemGUID(), QStringLiteral("{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}"));
  EXPECT_EQ(plain->GetClipboardFormatName(), QStringLiteral("Velora Playlist"));
  // An empty copy keeps the class.
  EXPECT_TRUE(std::dynamic_pointer_cast<TTemporaryPlaylist>(temporary->CreateEmpty()));
}

// --- the stored form ----------------------------------------------------------------------------

// Morning: a played break with a flag, a waiting command, a skipped dummy and an error item.
Ref<IPlaylist> MorningList(TPlaylistFixture& f) {
  // The four entries differ on purpose: three different states, a flag on the first entry alone,
  // and a command with a text of its own. A stored form that loses one of these shows a difference
  // in the tests that use this list.
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->SetTitle(QStringLiteral("Morning"));
  f.Append(list, QStringLiteral("Break"), pisPlayed)->SetFlags(TPlaylistItemFlags{pifDummy});
  f.Append(list, QStringLiteral("Command"));
  // Index 1 is right because the command was appended second. Its text is a field of the item and
  // not of the entry, so the list also covers what an item stores for itself.
  std::dynamic_pointer_cast<ICommandPlaylistItem>(list->GetItem(1))->SetCommand(QStringLiteral("PLAY 1"));
  f.Append(list, QStringLiteral("Dummy"), pisSkipped);
  f.Append(list, QStringLiteral("Error"));
  return list;
}

TEST(Playlist, WritesOnePlaylistItemElementPerEntryWithItsIDStateAndFlags) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = MorningList(f);
  // Parses the text again instead of comparing it whole, so the order of attributes and the white
  // space do not matter to this test.
  auto root = ParseElement(list->GetXML(false));
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("Playlist"));
  EXPECT_EQ(root->GetAttribute(QStringLiteral("Title")), QStringLiteral("Morning"));
  // The list was given no base time, and then the attribute is absent rather than written with a
  // zero value.
  EXPECT_FALSE(root->HasAttribute(QStringLiteral("BaseTime")));
  // An ASSERT, since the loop below takes an expected case for each element.
  ASSERT_EQ(ChildNames(root), QStringList(4, QStringLiteral("PlaylistItem")));

  struct TCase {
    const char* cls;
    const char* state;
    bool flags;
  };
  const std::vector<TCase> cases = {
      {"Break", "Played", true}, {"Command", "Normal", false}, {"Dummy", "Skipped", false}, {"Error", "Normal", false}};
  auto children = root->GetChildNodes();
  // Counts elements, while i counts nodes. The two part as soon as a text node stands between the
  // entries, so the index into cases and into the list has to be this one.
  int entry = 0;
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement()) continue;
    const TCase& c = cases.at(size_t(entry));
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(child->GetAttribute(QStringLiteral("Class")), QLatin1String(c.cls));
    EXPECT_EQ(child->GetAttribute(QStringLiteral("State")), QLatin1String(c.state));
    const QString id = child->GetAttribute(QStringLiteral("ID"));
    EXPECT_TRUE(IsGUID(id)) << id.toStdString();
    // The ID in the file must be that of the entry's record, not one made up while writing.
    EXPECT_EQ(id, list->GetMetadata(entry)->GetUniqueID());
    const QStringList names = ChildNames(child);
    EXPECT_EQ(names.contains(QStringLiteral("Flags")), c.flags) << names.join(u',').toStdString();
    // The entry's flags come after the item's own fields.
    if (c.flags) { EXPECT_EQ(names.last(), QStringLiteral("Flags")); }
    ++entry;
  }
  // Shows that the loop met all four entries. With fewer elements the checks inside it would just
  // not have run, and a fifth would have made cases.at throw.
  EXPECT_EQ(entry, 4);
}

TEST(Playlist, ABaseTimeIsWrittenAsADateTimeAttribute) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  // The whole part counts days from 1899-12-30, so 46000 is 2025-12-09, and 0.375 of a day is 9
  // hours. The fraction 0.375 has an exact binary form, so the value can come back from whole
  // seconds without a rounding error.
  list->SetBaseTime(46000.375);  // 09:00 of a December 2025 day
  auto root = ParseElement(list->GetXML(false));
  EXPECT_EQ(root->GetAttribute(QStringLiteral("BaseTime")), QStringLiteral("2025-12-09T09:00:00"));
  Ref<IPlaylist> back = f.Factory().CreatePlaylist();
  back->LoadFromXML(root);
  EXPECT_DOUBLE_EQ(back->GetBaseTime(), 46000.375);
}

// Sends the same list through three ways of copying it and applies the same checks to each:
// through XML text, through the storage tree turned into JSON and back, and directly by Copy. IDs
// must survive all three, because the target list is empty and no ID is taken there.
TEST(Playlist, StoredFormsReadBackEqual) {
  struct TCase {
    const char* name;
    std::function<void(const Ref<IPlaylist>& from, const Ref<IPlaylist>& to, const QString& file)> copy;
  };
  const std::vector<TCase> cases = {
      {"XML", [](auto& from, auto& to, auto&) { to->LoadFromXML(ParseElement(from->GetXML(true))); }},
      {"tree", [](auto& from, auto& to, auto&) { to->Load(JSONToPersistentStorage(from->Save(0)->AsJSon(true, true))); }},
      {"copy", [](auto& from, auto& to, auto&) { to->Copy(from); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaylistFixture f;
    Ref<IPlaylist> list = MorningList(f);
    Ref<IPlaylist> back = f.Factory().CreatePlaylist();
    c.copy(list, back, f.root.filePath(QStringLiteral("morning.vrp")));
    EXPECT_EQ(back->GetTitle(), QStringLiteral("Morning"));
    EXPECT_EQ(Classes(back), Classes(list));
    EXPECT_EQ(States(back), States(list));
    for (int i = 0; i < list->GetCount(); ++i) {
      EXPECT_EQ(back->GetMetadata(i)->GetUniqueID(), list->GetMetadata(i)->GetUniqueID());
      EXPECT_EQ(back->GetMetadata(i)->GetFlags(), list->GetMetadata(i)->GetFlags());
    }
    // Covers what the checks above do not look at, such as the command's text. Those come first
    // because they name the property that differs, where this one shows two long texts.
    EXPECT_EQ(back->GetXML(false), list->GetXML(false));
  }
}

TEST(Playlist, TheEntryFilterLeavesOutIDStateAndFlags) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = MorningList(f);
  auto doc = CreateXMLDoc();
  // The first entry is played and has a flag, so without the filter it would carry State and Flags
  // as well as its ID. Their absence therefore comes from the filter and not from default values.
  auto root = list->SaveAsXML(doc, FILTER_ENTRY_METADATA);
  auto first = root->GetChildNodes()->GetItem(0);
  EXPECT_EQ(first->GetAttribute(QStringLiteral("Class")), QStringLiteral("Break"));
  EXPECT_FALSE(first->HasAttribute(QStringLiteral("ID")));
  EXPECT_FALSE(first->HasAttribute(QStringLiteral("State")));
  EXPECT_FALSE(ChildNames(first).contains(QStringLiteral("Flags")));
}

// Each case gives the inside of a Playlist element and the kinds and states expected after
// loading. An entry that was playing when the file was written comes back as Normal, and an entry
// of an unknown kind is dropped while those after it are still read.
TEST(Playlist, ReadsOlderAndOddFiles) {
  struct TCase {
    const char* name;
    const char* body;
    QStringList classes;
    QStringList states;
  };
  const std::vector<TCase> cases = {
      {"elements named after their kind", "<Break/><Dummy State=\"Played\"/>", {"Break", "Dummy"}, {"Normal", "Played"}},
      {"a playing entry waits again", "<PlaylistItem Class=\"Break\" State=\"Playing\"/>", {"Break"}, {"Normal"}},
      {"an old file kind", "<PlaylistItem Class=\"MP3File\"/><FLACFile/>", {"File", "File"}, {"Normal", "Normal"}},
      {"an unknown kind is left out",
       "<PlaylistItem Class=\"NoSuchKind\"/><PlaylistItem Class=\"Command\" State=\"Skipped\"/>",
       {"Command"},
       {"Skipped"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaylistFixture f;
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    list->LoadFromXML(ParseElement(QStringLiteral("<Playlist>%1</Playlist>").arg(QLatin1String(c.body))));
    // Joined into one text so that a failure prints both lists in full.
    EXPECT_EQ(Classes(list).join(u',').toStdString(), c.classes.join(u',').toStdString());
    EXPECT_EQ(States(list).join(u',').toStdString(), c.states.join(u',').toStdString());
    // None of the bodies holds an ID, so the IDs found here were given while loading.
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_TRUE(IsGUID(list->GetMetadata(i)->GetUniqueID()));
  }
}

// --- entry IDs ----------------------------------------------------------------------------------

constexpr const char* kIDA = "{11111111-2222-3333-4444-555555555555}";
// Contains letters, unlike kIDA, so its lower-case form is a different text. The exact lookup test
// depends on that.
constexpr const char* kIDB = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

TEST(Playlist, LoadedEntriesWithoutIDOrWithATakenIDGetNewOnes) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  // The first placeholder occurs twice and both places get kIDA, which makes the second entry a
  // duplicate. The third has no ID at all, and the fourth has one that nobody else uses.
  list->LoadFromXML(ParseElement(QStringLiteral("<Playlist>"
                                                "<PlaylistItem Class=\"Break\" ID=\"%1\"/>"
                                                "<PlaylistItem Class=\"Break\" ID=\"%1\"/>"
                                                "<PlaylistItem Class=\"Break\"/>"
                                                "<PlaylistItem Class=\"Break\" ID=\"%2\"/>"
                                                "</Playlist>")
                                     .arg(QLatin1String(kIDA), QLatin1String(kIDB))));
  ASSERT_EQ(list->GetCount(), 4);
  // The first entry that brings an ID keeps it, and the later duplicate has to give way. Entry 3
  // shows that a new ID given further up does not disturb an ID read after it.
  EXPECT_EQ(list->GetMetadata(0)->GetUniqueID(), QLatin1String(kIDA));
  EXPECT_EQ(list->GetMetadata(3)->GetUniqueID(), QLatin1String(kIDB));
  QSet<QString> ids;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(IsGUID(list->GetMetadata(i)->GetUniqueID()));
    ids.insert(list->GetMetadata(i)->GetUniqueID());
  }
  // A set drops duplicates: had the second entry kept kIDA, the size would be 3.
  EXPECT_EQ(ids.size(), 4);
}

// The entry comes from another list together with its record, as when entries are pasted. The ID
// in that record is a wish, granted if it is not empty and no entry of the receiving list has it.
TEST(Playlist, InsertedEntriesKeepAUniqueIDAndGetANewOneForATakenOne) {
  struct TCase {
    const char* name;
    QString id;
    bool kept;
  };
  const std::vector<TCase> cases = {
      {"unique", QLatin1String(kIDB), true}, {"taken", QLatin1String(kIDA), false}, {"empty", QString(), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaylistFixture f;
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    f.Append(list, QStringLiteral("Break"))->SetUniqueID(QLatin1String(kIDA));
    Ref<IPlaylist> other = f.Factory().CreatePlaylist();
    f.Append(other, QStringLiteral("Dummy"))->SetUniqueID(c.id);
    list->InsertWithMetadata(0, other->GetItem(0), other->GetMetadata(0));
    const QString id = list->GetMetadata(0)->GetUniqueID();
    // In the empty case c.id is an empty text, so "not kept" means that the list filled in an ID.
    // The next line checks its form.
    EXPECT_EQ(id == c.id, c.kept) << id.toStdString();
    EXPECT_TRUE(IsGUID(id));
    // The entry that was there first has moved to index 1 and still has its ID: on a clash the
    // newcomer changes, not the resident.
    EXPECT_EQ(list->GetMetadata(1)->GetUniqueID(), QLatin1String(kIDA));
  }
}

// The IDs in use are kept beside the list: an ID freed by a removal or by a change of an entry's
// ID is free again, the new ID of a changed entry is taken, and moves change nothing.
TEST(Playlist, AnIDIsTakenExactlyWhileAnEntryInTheListHasIt) {
  constexpr const char* kIDC = "{CCCCCCCC-0000-0000-0000-000000000000}";
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  for (int i = 0; i < 4; ++i) f.Append(list, QStringLiteral("Break"));
  list->GetMetadata(1)->SetUniqueID(QLatin1String(kIDA));
  list->GetMetadata(2)->SetUniqueID(QLatin1String(kIDB));
  // Inserts a copy of an entry with that ID at the top and tells whether it kept the ID.
  auto keeps = [&](const char* id) {
    Ref<IPlaylist> other = f.Factory().CreatePlaylist();
    f.Append(other, QStringLiteral("Dummy"))->SetUniqueID(QLatin1String(id));
    // The copy goes in whether or not it keeps its ID, so each call makes the list one entry
    // longer and moves the others down by one.
    list->InsertWithMetadata(0, other->GetItem(0), other->GetMetadata(0));
    return list->GetMetadata(0)->GetUniqueID() == QLatin1String(id);
  };
  EXPECT_FALSE(keeps(kIDA));
  // kIDA was set at index 1 and the copy put in by the call above pushed it to 2. Of five entries,
  // index 4 is the last.
  list->Move(2, 4);  // the entry with kIDA to the end
  EXPECT_FALSE(keeps(kIDA));
  // Looked up by ID because the inserts and the move have changed the index. The lookup itself
  // would return -1 if the move had lost the ID.
  list->Delete(list->IndexOfUniqueID(QLatin1String(kIDA)));
  EXPECT_TRUE(keeps(kIDA));
  // kIDB's entry changes its ID to kIDC: kIDB is free, kIDC taken.
  list->GetMetadata(list->IndexOfUniqueID(QLatin1String(kIDB)))->SetUniqueID(QLatin1String(kIDC));
  EXPECT_FALSE(keeps(kIDC));
  EXPECT_TRUE(keeps(kIDB));
  {
    // Within one update as well, and after a clear nothing is taken.
    TUpdateScope update(*std::dynamic_pointer_cast<IUpdateObject>(list));
    list->Delete(list->IndexOfUniqueID(QLatin1String(kIDB)));
    // The first copy takes the ID just freed, so the second one, with the same ID, has to get
    // another.
    EXPECT_TRUE(keeps(kIDB));
    EXPECT_FALSE(keeps(kIDB));
  }
  list->Clear();
  EXPECT_TRUE(keeps(kIDC));
  QSet<QString> ids;
  for (int i = 0; i < list->GetCount(); ++i) ids.insert(list->GetMetadata(i)->GetUniqueID());
  EXPECT_EQ(ids.size(), list->GetCount());
}

// The lookup neither folds case nor takes an empty text for a match; both give -1, the answer for
// "not in the list".
TEST(Playlist, IndexOfUniqueIDIsExact) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  f.Append(list, QStringLiteral("Break"));
  f.Append(list, QStringLiteral("Break"))->SetUniqueID(QLatin1String(kIDB));
  EXPECT_EQ(list->IndexOfUniqueID(QLatin1String(kIDB)), 1);
  EXPECT_EQ(list->IndexOfUniqueID(QString::fromLatin1(kIDB).toLower()), -1);
  EXPECT_EQ(list->IndexOfUniqueID(QString()), -1);
}

// --- history, neighbours, regions ---------------------------------------------------------------

TEST(Playlist, HistoryCounts) {
  struct TCase {
    std::vector<TPlaylistItemState> states;
    // Entries that are Played or Skipped, counted from the top up to the first that is neither.
    // For Skipped, Played, Playing, Skipped the count stops at the playing entry and gives 2.
    int leading;
    // The same two states counted over the whole list. In that example the last entry adds one,
    // which gives 3; the playing entry does not count.
    int total;
  };
  const std::vector<TCase> cases = {
      {{}, 0, 0},
      {{pisPlayed, pisNormal, pisPlayed}, 1, 2},
      {{pisSkipped, pisPlayed, pisPlaying, pisSkipped}, 2, 3},
      {{pisNormal, pisPlayed}, 0, 1},
      {{pisPlayed, pisSkipped}, 2, 2},
  };
  for (const TCase& c : cases) {
    TPlaylistFixture f;
    Ref<TPlaylist> list = CreateObject<TPlaylist>(f.instance);
    for (TPlaylistItemState state : c.states) f.Append(list, QStringLiteral("Dummy"), state);
    SCOPED_TRACE(States(list).join(u',').toStdString());
    EXPECT_EQ(list->GetHistoryCount(), c.leading);
    EXPECT_EQ(list->GetTotalHistoryCount(), c.total);
  }
}

TEST(Playlist, NextItemAndRecordOfAnItem) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  f.Append(list, QStringLiteral("Break"));
  f.Append(list, QStringLiteral("Dummy"));
  // Of the same kind as entry 0 but never added to the list. The checks below thus show that an
  // item is found by identity and not by its kind.
  Ref<IPlaylistItem> stranger = f.Make(QStringLiteral("Break"));
  EXPECT_EQ(list->GetNext(list->GetItem(0)), list->GetItem(1));
  // The last entry has no successor and an item from outside has none either. Both give null and
  // not an exception.
  EXPECT_EQ(list->GetNext(list->GetItem(1)), nullptr);
  EXPECT_EQ(list->GetNext(stranger), nullptr);
  EXPECT_EQ(list->GetMetadataOfItem(list->GetItem(1)), list->GetMetadata(1));
  EXPECT_EQ(list->GetMetadataOfItem(stranger), nullptr);
}

TEST(Playlist, RegionsAreTheUnionOfTheItems) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  // An empty list gives an empty set, the starting value of the union.
  EXPECT_TRUE(list->GetRegions(2).none());
  f.Append(list, QStringLiteral("Break"));
  EXPECT_TRUE(list->GetRegions(2).none());  // a break plays nothing
  f.Append(list, QStringLiteral("TestCueable"));
  EXPECT_EQ(list->GetRegions(2), ByteSet({2}));
}

TEST(Playlist, TraverseVisitsTheItemsInOrder) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = MorningList(f);
  QStringList seen;
  // Collects the kinds as they are visited. The four entries are all of different kinds, so
  // comparing the names also proves the order.
  list->Traverse([&](const Ref<IPlaylistItem>& item) { seen << item->GetObjectClassID(); });
  EXPECT_EQ(seen, Classes(list));
}

// --- errors -------------------------------------------------------------------------------------

TEST(Playlist, CountsErrorItemsAfterEveryChangeButATemporaryListDoesNot) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  Ref<IPlaylist> temporary = f.Factory().CreateTemporaryPlaylist();
  // Both lists get the same entries, so the difference in the counts below comes from the kind of
  // list.
  for (const Ref<IPlaylist>& l : {list, temporary}) {
    f.Append(l, QStringLiteral("Error"));
    f.Append(l, QStringLiteral("Break"));
    f.Append(l, QStringLiteral("Error"));
  }
  EXPECT_EQ(list->GetErrorCount(), 2);
  EXPECT_EQ(temporary->GetErrorCount(), 0);
  // Removes one of the two error items. The count must follow the removal without a call to
  // ErrorCheck.
  list->Delete(0);
  EXPECT_EQ(list->GetErrorCount(), 1);
}

TEST(Playlist, ErrorCheckOfAnEntrySetsAndClearsItsErrorFlag) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  f.Append(list, QStringLiteral("Error"));
  f.Append(list, QStringLiteral("Break"));
  // Sets the flag by hand on an entry without an error, so that the check has something to clear.
  // Otherwise the last check on this entry would hold even if nothing were done.
  list->GetMetadata(1)->SetStatusFlags(TPlaylistItemStatusFlags{pisfError});
  EXPECT_FALSE(list->ErrorCheckItem(0).isEmpty());
  EXPECT_TRUE(list->GetMetadata(0)->GetStatusFlags().Contains(pisfError));
  EXPECT_TRUE(list->ErrorCheckItem(1).isEmpty());
  EXPECT_FALSE(list->GetMetadata(1)->GetStatusFlags().Contains(pisfError));
  // The list has two entries, so 2 is the first index past the end.
  EXPECT_THROW(list->ErrorCheckItem(2), EListError);
}

// Records what an error check shows; can cancel before a given step and can let another thread
// take the list's lock while an item is being checked.
class TRecordingIndicator : public TDummyProgressIndicator {
public:
  void SetCurrentItem(const QString& value) override {
    items << value;
    // Compared after the item is recorded, so cancelAt = 2 cancels when the second item is
    // announced. The default of -1 never equals a size.
    if (items.size() == cancelAt) Cancel();
    if (list) {
      // The join makes the check wait for this thread. If the list kept its lock while reporting
      // an item, the reader would give up after its timeout and leave readerGotIn false, so the
      // test fails instead of hanging.
      std::thread reader([this] {
        if (list->BeginUpdateWithTimeout(5000)) {
          readerGotIn = true;
          // Belongs to a successful BeginUpdateWithTimeout and so stands inside the if. After a
          // timeout there is nothing to end.
          list->EndUpdate();
        }
      });
      reader.join();
    }
  }
  void AddMessage(const QString& value) override { messages << value; }
  QStringList items;
  QStringList messages;
  int cancelAt = -1;
  // Null by default, and then no thread is started. A test that sets it asks for the lock probe at
  // every item.
  Ref<IPlaylist> list;
  // Written by the reader thread and read after its join, which orders the two accesses, so a
  // plain bool is enough.
  bool readerGotIn = false;
};

TEST(Playlist, ErrorCheckReportsEachErroneousEntryAndFlagsIt) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  f.Append(list, QStringLiteral("Error"));
  f.Append(list, QStringLiteral("Break"))->SetStatusFlags(TPlaylistItemStatusFlags{pisfError});
  f.Append(list, QStringLiteral("Error"));
  auto indicator = std::make_shared<TRecordingIndicator>();
  indicator->list = list;
  Ref<IStrings> lines = TStringsAdapter::Create();
  // The result is the number of erroneous entries, 2 of 3. The break in the middle, flagged
  // beforehand, must not add to it.
  EXPECT_EQ(list->ErrorCheck(lines, indicator), 2);
  const QString summary = list->GetItem(0)->GetSummary();
  // Both error items are made alike, so one line serves for both: the summary, a colon and the
  // text of the item's own check.
  const QString line = summary + QStringLiteral(": ") + list->GetItem(0)->ErrorCheck();
  EXPECT_EQ(lines->GetText().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts).join(u'|').toStdString(),
            QStringList({line, line}).join(u'|').toStdString());
  EXPECT_EQ(indicator->messages, QStringList({line, line}));
  // All three entries are announced as current items, the one without an error too, while messages
  // come from the two erroneous ones.
  EXPECT_EQ(indicator->items.size(), 3);
  // Another thread could take the list while the items were checked.
  EXPECT_TRUE(indicator->readerGotIn);
  std::vector<bool> flagged;
  for (int i = 0; i < 3; ++i) flagged.push_back(list->GetMetadata(i)->GetStatusFlags().Contains(pisfError));
  EXPECT_EQ(flagged, std::vector<bool>({true, false, true}));
  // Without messages or indicator.
  EXPECT_EQ(list->ErrorCheck(nullptr, nullptr), 2);
}

TEST(Playlist, ACancelledErrorCheckKeepsTheFlagsOfTheEntriesChecked) {
  TPlaylistFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  for (int i = 0; i < 3; ++i) f.Append(list, QStringLiteral("Error"));
  auto indicator = std::make_shared<TRecordingIndicator>();
  indicator->cancelAt = 2;
  try {
    list->ErrorCheck(nullptr, indicator);
    FAIL() << "not aborted";
  } catch (const EAbort& e) {
    EXPECT_EQ(e.Message().toStdString(), "Aborted");
  }
  std::vector<bool> flagged;
  for (int i = 0; i < 3; ++i) flagged.push_back(list->GetMetadata(i)->GetStatusFlags().Contains(pisfError));
  // The cancel came while the second entry was announced. That entry is still checked and flagged,
  // the third is not reached, and the flags already set are not taken back by the abort.
  EXPECT_EQ(flagged, std::vector<bool>({true, true, false}));
}

TEST(Playlist, AListOfCueableItemsRefusesOtherKinds) {
  TPlaylistFixture f;
  Ref<TOnlyCueablePlaylist> list = CreateObject<TOnlyCueablePlaylist>(f.instance);
  // A cueable item and an error item are both accepted, so the error kind passes although the list
  // is made for cueable items.
  list->Add(f.Make(QStringLiteral("TestCueable")));
  list->Add(f.Make(QStringLiteral("Error")));
  try {
    list->Add(f.Make(QStringLiteral("Break")));
    FAIL() << "a break was accepted";
  } catch (const EMessage& e) {
    const QString expected = QStringLiteral("The item '%1' has an invalid type and cannot be added to this playlist.")
                                 .arg(f.Make(QStringLiteral("Break"))->GetSummary());
    EXPECT_EQ(e.Message().toStdString(), expected.toStdString());
  }
  // The refused break has left no entry behind: the list still holds the two from before the
  // exception.
  EXPECT_EQ(Classes(list), QStringList({"TestCueable", "Error"}));
}

// --- messages -----------------------------------------------------------------------------------

// "TYPE:data,data" of every message the playlist sent, with the item's object ID shown as "item"
// and flags in hexadecimal.
class TPlaylistWatch {
public:
  // Opens a message queue of its own and observes the list from then on. Changes made before this
  // point are not recorded, so the watch is created after the list is filled.
  TPlaylistWatch(const Ref<IInstanceData>& instance, IObservable& list) : instance_(instance) {
    handle_ = instance->GetMessageDispatcher()->CreateQueue(recorder_.Proc(), false);
    list.AddObserver(handle_);
  }
  // Runs before the members are destroyed, so the queue is gone before the recorder it delivers
  // to. The reference to the instance keeps the dispatcher reachable until then.
  ~TPlaylistWatch() { instance_->GetMessageDispatcher()->DeleteQueue(handle_); }
  QStringList Settled(const std::map<qint64, QString>& names) {
    // The condition is never true, so this pumps for the full 300 ms. A case that expects no
    // message can be judged in no other way than by waiting.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    QStringList lines;
    for (const auto& seen : recorder_.Seen()) {
      QStringList values;
      for (int i = 0; i < seen.message->GetDataCount(); ++i) {
        const QVariant v = seen.message->GetData(i);
        auto name = names.find(v.toLongLong());
        // A message with two values has an item's ID first and the flags second, for example
        // "PLAYLIST_ITEMCHANGE:second,0x8". A message with one value holds flags alone, which must
        // not be taken for an ID that happens to be equal.
        if (i == 0 && seen.message->GetDataCount() == 2 && name != names.end()) values << name->second;
        else values << QStringLiteral("0x%1").arg(v.toUInt(), 0, 16);
      }
      lines << seen.message->GetMessageType() + u':' + values.join(u',');
    }
    return lines;
  }

private:
  Ref<IInstanceData> instance_;
  TMessageRecorder recorder_;
  TMessageHandle handle_ = 0;
};

// Each case makes one change and lists every message that may follow. For recalculated times alone
// (0x2) the list reports 0x2 and the entry stays silent; with CHANGE_ENTRY_RUNTIME added, the
// entry is heard with 0x40 and no 0x2. Setting a title to the value it already has sends nothing.
TEST(Playlist, ChangeMessages) {
  struct TCase {
    const char* name;
    std::function<void(TProbePlaylist&)> change;
    QStringList expected;
  };
  // Every change of the list recalculates the times (0x2); an entry whose times moved says so.
  const std::vector<TCase> cases = {
      // The command no longer follows the break: its time since the last break is unknown now.
      {"an entry is moved",
       [](TProbePlaylist& l) { l.Move(0, 1); },
       {"PLAYLIST_CHANGE:0x3", "PLAYLIST_METADATACHANGE:second,0x40"}},
      {"an entry is deleted", [](TProbePlaylist& l) { l.Delete(1); }, {"PLAYLIST_CHANGE:0x3"}},
      {"the title", [](TProbePlaylist& l) { l.SetTitle(QStringLiteral("Evening")); }, {"PLAYLIST_CHANGE:0x3"}},
      {"an item's title",
       [](TProbePlaylist& l) { l.GetItem(1)->SetTitle(QStringLiteral("News")); },
       {"PLAYLIST_CHANGE:0x3", "PLAYLIST_ITEMCHANGE:second,0x8"}},
      {"an entry's state",
       [](TProbePlaylist& l) { l.GetMetadata(0)->SetState(pisPlayed); },
       {"PLAYLIST_CHANGE:0x3", "PLAYLIST_METADATACHANGE:first,0x4"}},
      // Recalculated times are the list's news; the entry reports only what else changed.
      {"an entry's times",
       [](TProbePlaylist& l) { l.ReportEntryChange(1, 0x2 | CHANGE_ENTRY_RUNTIME); },
       {"PLAYLIST_CHANGE:0x3", "PLAYLIST_METADATACHANGE:second,0x40"}},
      {"nothing but times", [](TProbePlaylist& l) { l.ReportEntryChange(0, 0x2); }, {"PLAYLIST_CHANGE:0x2"}},
      {"a title set to its own value", [](TProbePlaylist& l) { l.SetTitle(QString()); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaylistFixture f;
    Ref<TProbePlaylist> list = CreateObject<TProbePlaylist>(f.instance);
    f.Append(list, QStringLiteral("Break"));
    f.Append(list, QStringLiteral("Command"));
    // Lets the messages from filling the list pass before the watch starts, so they cannot mix
    // with those of the case.
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // Taken before the change, since a delete or a move alters which item stands at an index.
    const std::map<qint64, QString> names = {
        {list->GetItem(0)->GetObjectID(), QStringLiteral("first")},
        {list->GetItem(1)->GetObjectID(), QStringLiteral("second")}};
    TPlaylistWatch watch(f.instance, *list);
    c.change(*list);
    QStringList seen = watch.Settled(names);
    // The forwarded messages follow the list's change; among themselves their order is free.
    if (seen.size() > 2) std::sort(seen.begin() + 1, seen.end());
    EXPECT_EQ(seen.join(u' ').toStdString(), c.expected.join(u' ').toStdString());
  }
}

}  // namespace
