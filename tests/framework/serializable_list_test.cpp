/*
 * Checks that lists of serializable objects save, load, copy and report changes as expected. The
 * small classes at the top supply the material: items are written as Action elements whose Class
 * attribute selects the class on loading, and metadata adds attributes to the same element. The
 * tests build lists, pass them through XML, JSON or a file and compare the results. Those about
 * notifications record messages through a dispatcher queue, let pending ones drain where a count
 * depends on it, and delete the queue at the end.
 */
#include "framework/serializable_list.h"

#include "core_test_support.h"
#include "framework/message.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"
#include "serializable_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace velora;
using namespace velora::test;

namespace {

// An action of an action list: written as <Action Class="PlayAction">.
class TListTestAction : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  // The ID given here is what files carry in the Class attribute. GetObjectClassID returns it from
  // this same place, so the ID written and the ID looked up on loading cannot drift apart.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TListTestAction>({ClassIDAttribute(QStringLiteral("PlayAction"))});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TListTestAction>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TListTestAction>& f) {
          f.XMLNodeName(QStringLiteral("Action"));
          f.String(QStringLiteral("Command"), &TListTestAction::fCommand);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  // Keeps the ID the file used, so that a test can tell that the item was loaded through
  // TranslateClassName.
  void HandleTranslatedClassName(const QString& iClassName) override { translatedFrom = iClassName; }

  QString fCommand;
  QString translatedFrom;
};

// A second item class with the same element name as TListTestAction. Only the Class attribute
// tells the two apart, so a loader that went by element name would create the wrong one.
class TTestNote : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestNote>({ClassIDAttribute(QStringLiteral("Note"))});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestNote>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TTestNote>& f) {
          f.XMLNodeName(QStringLiteral("Action"));
          f.String(QStringLiteral("Text"), &TTestNote::fText);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }

  QString fText;
};

// Pairs a class's info, which holds its ID, with a function that creates an object of it. T needs
// a static ClassInfo() and a constructor that takes just the instance.
template <class T>
TSerializableItemClass ItemClass() {
  return {&T::ClassInfo(), [](const Ref<IInstanceData>& i) -> Ref<ISerializable> { return CreateObject<T>(i); }};
}

// An owning list of actions; files of older versions named the action class "OldAction".
class TTestActionList : public TSerializableList {
public:
  // The true makes the list own its items: they report it as their owner and use its lock, as the
  // ownership test checks.
  explicit TTestActionList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestActionList>(
        &TSerializableList::PersistentClass(),
        [](TFieldTable<TTestActionList>& f) { f.XMLNodeName(QStringLiteral("ActionList")); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{11111111-0000-0000-0000-000000000001}"); }
  // This names the interface of the items, not of the list. TFactoryInstance answers to the same
  // text, so the two must be changed together.
  QString GetItemGUID() override { return QStringLiteral("{11111111-0000-0000-0000-000000000002}"); }

protected:
  TSerializableItemClasses GetItemClasses() override { return {ItemClass<TListTestAction>(), ItemClass<TTestNote>()}; }
  void TranslateClassName(QString& className) override {
    // Only the old name is rewritten, in place. Other IDs pass through unchanged, so an unknown
    // one such as FutureAction is still reported under the name found in the file.
    if (className == QLatin1String("OldAction")) className = QStringLiteral("PlayAction");
  }
};

// Per-position state kept beside each entry, written as attributes of the entry's element.
class TTestEntryMetadata : public TSerializableListMetadata {
public:
  using TSerializableListMetadata::TSerializableListMetadata;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestEntryMetadata>(
        &TSerializableListMetadata::PersistentClass(), [](TFieldTable<TTestEntryMetadata>& f) {
          // Stored as attributes, these values share the element of the item, as in <Action
          // Class="PlayAction" State="2">. Their keys must therefore differ from Class and from
          // attributes of the item itself. A value of 0 is left out.
          f.Integer(QStringLiteral("State"), &TTestEntryMetadata::fState).AsXMLAttribute();
          f.Integer(QStringLiteral("Flags"), &TTestEntryMetadata::fFlags).AsXMLAttribute();
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Goes through SetLocked so that the list hears of the change. Writing fState directly, as
  // TwoEntryPlaylist does, reports nothing.
  void SetState(int32_t v) { SetLocked(fState, v); }

  int32_t fState = 0;
  int32_t fFlags = 0;
};

// A playlist-like list with a title and metadata per entry.
class TTestPlaylist : public TTestActionList {
public:
  using TTestActionList::TTestActionList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestPlaylist>(
        &TTestActionList::PersistentClass(), [](TFieldTable<TTestPlaylist>& f) {
          // Replaces the name ActionList set by the parent's table: the root element of a playlist
          // is <Playlist>, and the title is an attribute of it.
          f.XMLNodeName(QStringLiteral("Playlist"));
          f.String(QStringLiteral("Title"), &TTestPlaylist::fTitle).AsXMLAttribute();
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // The cast gives null when the metadata is of another class. The tests dereference the result at
  // once, so the index must be that of an existing entry.
  Ref<TTestEntryMetadata> Meta(int i) { return std::dynamic_pointer_cast<TTestEntryMetadata>(GetListItemMetadata(i)); }
  Ref<TListTestAction> Action(int i) { return std::dynamic_pointer_cast<TListTestAction>(GetListItem(i)); }

  QString fTitle;

protected:
  void CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) override {
    // Passing the list ties the metadata to it: the entry then shares the list's lock, and
    // SetState leads to a message from the list.
    metadata = CreateObject<TTestEntryMetadata>(GetInstance(), this);
  }
};

// An instance whose factory offers the action classes for the action list's item interface.
class TFactoryInstance final : public IInstanceData, public ISerializableClassSource {
public:
  IMessageDispatcher* GetMessageDispatcher() override { return nullptr; }
  TSerializableItemClasses GetSerializableItemClasses(const QString& iInterfaceGUID) override {
    // Noted before the check, so a request for a wrong interface shows up in the test as well.
    asked << iInterfaceGUID;
    if (iInterfaceGUID != QLatin1String("{11111111-0000-0000-0000-000000000002}")) return {};
    // The order is the reverse of TTestActionList's. The right class must be found by its ID, not
    // by its place in this list.
    return {ItemClass<TTestNote>(), ItemClass<TListTestAction>()};
  }
  QStringList asked;
};

// An action list that takes its classes from the instance.
class TFactoryActionList : public TSerializableList {
public:
  // This class does not override GetItemClasses, unlike TTestActionList, so its item classes have
  // to come from the instance it is given. With TFactoryInstance that is
  // GetSerializableItemClasses.
  explicit TFactoryActionList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TFactoryActionList>(
        &TSerializableList::PersistentClass(),
        [](TFieldTable<TFactoryActionList>& f) { f.XMLNodeName(QStringLiteral("ActionList")); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{11111111-0000-0000-0000-000000000001}"); }
  QString GetItemGUID() override { return QStringLiteral("{11111111-0000-0000-0000-000000000002}"); }
};

// Exposes the gathering step so that a batch can be handed over exactly.
class TTestObservableList : public TObservableList {
public:
  using TObservableList::TObservableList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestObservableList>(
        &TObservableList::PersistentClass(), [](TFieldTable<TTestObservableList>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // The argument remaining counts the messages of the batch still to come and isLast marks the
  // final one, so a batch of three is delivered with 2, 1 and 0. The update scope stays open until
  // handling is done and closes on return.
  void Deliver(const Ref<IBaseMessage>& m, int remaining, bool isLast) {
    TUpdateScope update(*this);
    HandleMessageEx(m, remaining, isLast);
  }
};

Ref<TListTestAction> NewAction(const Ref<IInstanceData>& instance, const QString& command) {
  auto a = CreateObject<TListTestAction>(instance);
  // Set directly on the member, so creating an action posts no change of its command that a test
  // would have to allow for.
  a->fCommand = command;
  return a;
}

Ref<TTestPlaylist> TwoEntryPlaylist(const Ref<IInstanceData>& instance) {
  auto list = CreateObject<TTestPlaylist>(instance);
  list->fTitle = QStringLiteral("Morning");
  list->Add(NewAction(instance, QStringLiteral("PLAYER 1 START")));
  list->Add(NewAction(instance, QStringLiteral("PLAYER 2 START")));
  // Metadata exists only once its item is in the list, so it is set after Add. The entries get
  // different fields, State on the first and Flags on the second, so that mixing them up would
  // show in the comparisons.
  list->Meta(0)->fState = 2;
  list->Meta(1)->fFlags = 5;
  return list;
}

// Keeps the order in which the messages were seen, and repeats too, because the tests compare
// sequences and count occurrences.
QStringList Types(TMessageRecorder& recorder) {
  QStringList types;
  for (const auto& s : recorder.Seen()) types << s.message->GetMessageType();
  return types;
}

// Lets the shared dispatch thread deliver what is queued for the lists before a test checks that
// nothing more arrived (messages that should not come cannot be waited for).
void Settle() {
  // The condition never holds, so the pump runs until its limit of 300 ms. That is the price of
  // each call.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
}

}  // namespace

TEST(SerializableList, EventWithActionListWrittenByteForByte) {
  auto actions = CreateObject<TTestActionList>(nullptr);
  actions->Add(NewAction(nullptr, QStringLiteral("PLAYLIST 1 START")));
  auto e = NewsEvent(actions);
  // The whole file, as the event list stores it.
  QByteArray expected = QByteArray(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<Event Enabled=\"off\">\r\n"
      "  <Hour>8</Hour>\r\n"
      "  <Minute>30</Minute>\r\n"
      "  <Description>News</Description>\r\n"
      "  <RunInAutomation>true</RunInAutomation>\r\n") +
      "  <ActionList>\r\n"
      "    <Action Class=\"PlayAction\">\r\n"
      "      <Command>PLAYLIST 1 START</Command>\r\n"
      "    </Action>\r\n"
      "  </ActionList>\r\n"
      "</Event>\r\n";
  EXPECT_EQ(e->GetXMLDoc()->GetXMLUTF8(true), expected);
  // The tree form differs from the XML in more than syntax: Enabled is the boolean false instead
  // of "off", the items sit in an array named Items, and the keys come in alphabetical order
  // instead of that of the field table.
  EXPECT_EQ(e->Save(0)->AsJSon(false, true),
            QStringLiteral("{\"ActionList\":{\"Items\":[{\"Class\":\"PlayAction\",\"Command\":\"PLAYLIST 1 START\"}]},"
                           "\"Description\":\"News\",\"Enabled\":false,\"Hour\":\"8\",\"Minute\":\"30\","
                           "\"RunInAutomation\":true}"));

  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("events.vre"));
  e->GetXMLDoc()->SaveToFile(path, true);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), expected);
  QProcess lint;
  // The test needs xmllint on the search path. Without it the process does not start,
  // waitForFinished returns false and the test stops there. With --noout the tool only parses the
  // file, and exit code 0 means that it is well-formed.
  lint.start(QStandardPaths::findExecutable(QStringLiteral("xmllint")), {QStringLiteral("--noout"), path});
  ASSERT_TRUE(lint.waitForFinished(60000));
  EXPECT_EQ(lint.exitCode(), 0);

  // The event is given an empty action list to load into. Its member is declared only as
  // ISerializable and would otherwise be null, which does not tell which list class is wanted.
  auto back = CreateObject<TTestEvent>(nullptr, CreateObject<TTestActionList>(nullptr));
  back->LoadFromXML(CreateXMLDocFromFile(path)->GetDocumentElement());
  EXPECT_TRUE(back->Equals(e));
  auto list = std::dynamic_pointer_cast<TTestActionList>(back->fActionList);
  // An assertion that ends the test, since the next line uses item 0 without a check.
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<TListTestAction>(list->GetListItem(0))->fCommand, QStringLiteral("PLAYLIST 1 START"));
  // An empty action list is left out.
  list->Clear();
  EXPECT_EQ(back->GetXML(false), QStringLiteral("<Event Enabled=\"off\"><Hour>8</Hour><Minute>30</Minute>"
                                                "<Description>News</Description><RunInAutomation>true</RunInAutomation></Event>"));
}

TEST(SerializableList, ItemsWrittenIntoTextMatchItemsAppendedAsElements) {
  // Saved into an element kept as text, a list writes its items straight into it; into one of
  // nodes, each item is an element of its own, appended. Both give the same document, for items of
  // several classes, empty ones, texts that need escapes, and items with metadata.
  auto mixed = CreateObject<TTestActionList>(nullptr);
  mixed->Add(NewAction(nullptr, QStringLiteral("PLAYER 1 START")));
  mixed->Add(NewAction(nullptr, QString()));
  auto note = CreateObject<TTestNote>(nullptr);
  // The text has markup characters, quotes, a letter outside ASCII and a final line feed, each of
  // which one way of writing could treat differently from the other.
  note->fText = QStringLiteral("a<b & \"c\" é\n");
  mixed->Add(note);
  mixed->Add(NewAction(nullptr, QStringLiteral("last")));
  // Besides the mixed list there are an empty one, where no item is written, and a playlist, whose
  // entries bring metadata attributes.
  const Ref<TSerializableList> lists[] = {mixed, CreateObject<TTestActionList>(nullptr), TwoEntryPlaylist(nullptr)};
  for (const auto& list : lists) {
    // Each call uses a document of its own, so the two results cannot affect each other. The root
    // is filled first and only then made the document element.
    auto save = [&](bool asText) {
      auto doc = CreateXMLDoc();
      auto root = asText ? doc->CreateElementForWriting(QStringLiteral("L")) : doc->CreateElement(QStringLiteral("L"));
      list->SaveXMLData(root, 0);
      doc->SetDocumentElement(root);
      return doc->GetXML(false).toStdString();
    };
    const std::string nodes = save(false);
    EXPECT_EQ(save(true), nodes);
    // Guards against a hollow success: two empty results would be equal as well.
    EXPECT_NE(nodes.find("<L"), std::string::npos);
  }
}

TEST(SerializableList, ListWithMetadataRoundTripsAndAnnouncesOneListChange) {
  auto instance = NewTestInstance();
  auto list = TwoEntryPlaylist(instance);
  // Each entry shows only the value that was set: the first has State but no Flags, the second
  // Flags but no State, as 0 is not written.
  EXPECT_EQ(list->GetXML(false),
            QStringLiteral("<Playlist Title=\"Morning\"><Action Class=\"PlayAction\" State=\"2\"><Command>PLAYER 1 START"
                           "</Command></Action><Action Class=\"PlayAction\" Flags=\"5\"><Command>PLAYER 2 START</Command>"
                           "</Action></Playlist>"));
  EXPECT_EQ(list->GetClipboardFormatName(), QStringLiteral("Velora Playlist"));

  // Both ways of loading must give the same list and the same single message: once from XML text,
  // once from JSON text turned back into a storage tree.
  for (bool viaTree : {false, true}) {
    SCOPED_TRACE(viaTree ? "tree" : "XML");
    TMessageRecorder recorder;
    TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
    auto loaded = CreateObject<TTestPlaylist>(instance);
    // Observed before loading, because the message under test is sent by the load itself.
    loaded->AddObserver(handle);
    if (viaTree) loaded->Load(JSONToPersistentStorage(list->Save(0)->AsJSon(true, true)));
    else loaded->LoadFromXML(CreateXMLDocFromXML(list->GetXMLDoc()->GetXML(true))->GetDocumentElement());
    Settle();
    // The load sets a title and adds two entries, yet observers may hear LIST_CHANGE only once.
    // The wait above gives a second one time to arrive and be counted.
    EXPECT_EQ(Types(recorder).count(QStringLiteral("LIST_CHANGE")), 1) << Types(recorder).join(u',').toStdString();
    ASSERT_EQ(loaded->GetCount(), 2);
    EXPECT_EQ(loaded->fTitle, QStringLiteral("Morning"));
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(loaded->Action(i)->Equals(list->Action(i)));
      EXPECT_TRUE(loaded->Meta(i)->Equals(list->Meta(i)));
      // The owner is held as IInterface, so the list is cast to the same type before the pointers
      // are compared.
      EXPECT_EQ(loaded->Action(i)->GetOwner(), std::dynamic_pointer_cast<IInterface>(loaded->shared_from_this()));
    }
    EXPECT_TRUE(loaded->Equals(list));
    // The recorder lives for one pass of the loop, so the queue that calls it is deleted before
    // the pass ends.
    instance->Dispatcher().DeleteQueue(handle);
  }
  Settle();

  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("list.vrp"));
  list->SaveToFile(path);
  auto fromFile = CreateObject<TTestPlaylist>(instance);
  fromFile->LoadFromFile(path);
  EXPECT_TRUE(fromFile->Equals(list));
  // A file that cannot be read leaves the list as it was.
  EXPECT_THROW(fromFile->LoadFromFile(dir.filePath(QStringLiteral("missing.vrp"))), EXMLError);
  EXPECT_EQ(fromFile->GetCount(), 2);
}

TEST(SerializableList, OneUnknownItemDoesNotAbandonTheLoad) {
  TErrorLogCapture log;
  auto list = CreateObject<TTestActionList>(nullptr);
  list->LoadFromXML(CreateXMLDocFromXML(QStringLiteral(
                                            "<ActionList><Action Class=\"PlayAction\"><Command>A</Command></Action>"
                                            "<Action Class=\"FutureAction\"><Command>?</Command></Action>"
                                            "<Action Class=\"OldAction\"><Command>B</Command></Action>"
                                            "<Action Class=\"Note\"><Text>C</Text></Action></ActionList>"))
                        ->GetDocumentElement());
  ASSERT_EQ(list->GetCount(), 3);
  // Index 1 is the third element of the XML: the unknown FutureAction was skipped and left no gap,
  // so B moved up behind A.
  auto b = std::dynamic_pointer_cast<TListTestAction>(list->GetListItem(1));
  EXPECT_EQ(b->fCommand, QStringLiteral("B"));
  EXPECT_EQ(b->translatedFrom, QStringLiteral("OldAction"));  // the translated class heard its old ID
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestNote>(list->GetListItem(2)));
  ASSERT_EQ(log.Lines().size(), 1);
  EXPECT_TRUE(log.Lines()[0].contains(QStringLiteral("Unknown class: FutureAction"))) << log.Lines()[0].toStdString();

  // The tree form: an entry without "Class" names the empty class.
  list->Load(JSONToPersistentStorage(QStringLiteral(
      "{\"Items\":[{\"Command\":\"x\"},{\"Class\":\"PlayAction\",\"Command\":\"y\"},5]}")));
  // The count is 1, not 4: a load replaces the items that were there before.
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<TListTestAction>(list->GetListItem(0))->fCommand, QStringLiteral("y"));
  // One line more than before, for the entry without a class. The number 5 in the array is no
  // object and is passed over without a log line.
  ASSERT_EQ(log.Lines().size(), 2);
  EXPECT_TRUE(log.Lines()[1].contains(QStringLiteral("Unknown class: "))) << log.Lines()[1].toStdString();
  // A tree without Items is an empty list, so the load removes the item left from the one before.
  list->Load(JSONToPersistentStorage(QStringLiteral("{}")));
  EXPECT_EQ(list->GetCount(), 0);
}

// Texts, comments, CDATA and processing instructions between the item elements are no items.
TEST(SerializableList, OnlyChildElementsAreItems) {
  auto list = CreateObject<TTestActionList>(nullptr);
  list->LoadFromXML(CreateXMLDocFromXML(QStringLiteral(
                                            "<ActionList>text<!--<Action Class=\"Note\"/>-->"
                                            "<Action Class=\"PlayAction\"><Command>A</Command></Action>"
                                            "<![CDATA[<Action Class=\"Note\"/>]]><?pi data?>\n  "
                                            "<Action Class=\"Note\"><Text>C</Text></Action>tail</ActionList>"))
                        ->GetDocumentElement());
  // The comment and the CDATA section each contain the text of a Note element. Were they taken for
  // items, the count would be 4.
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(std::dynamic_pointer_cast<TListTestAction>(list->GetListItem(0))->fCommand, QStringLiteral("A"));
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestNote>(list->GetListItem(1)));
}

TEST(SerializableList, ItemClassesComeFromTheInstance) {
  auto instance = std::make_shared<TFactoryInstance>();
  auto list = CreateObject<TFactoryActionList>(instance);
  list->LoadFromXML(CreateXMLDocFromXML(QStringLiteral("<ActionList><Action Class=\"Note\"><Text>t</Text></Action>"
                                                       "<Action Class=\"PlayAction\"/></ActionList>"))
                        ->GetDocumentElement());
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestNote>(list->GetListItem(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<TListTestAction>(list->GetListItem(1)));
  // One request serves the whole load, although two items of different classes were read, and it
  // names the item interface, not that of the list.
  EXPECT_EQ(instance->asked, QStringList{QStringLiteral("{11111111-0000-0000-0000-000000000002}")});
  // A list class that names no interfaces cannot load.
  TErrorLogCapture log;
  // The base class itself is used here, which has no GUIDs of its own. Loading fails even though
  // the root element holds no items.
  auto unnamed = CreateObject<TSerializableList>(instance, true);
  EXPECT_THROW(unnamed->LoadFromXML(CreateXMLDocFromXML(QStringLiteral("<L/>"))->GetDocumentElement()), EMessage);
}

TEST(SerializableList, CopyClonesItemsAssignSharesThem) {
  auto list = TwoEntryPlaylist(nullptr);
  auto copy = CreateObject<TTestPlaylist>(nullptr);
  copy->Copy(list);
  ASSERT_EQ(copy->GetCount(), 2);
  // Compares pointers, not contents: Copy must create new items. The change made to the copy's
  // action next must not reach the original.
  EXPECT_NE(copy->Action(0), list->Action(0));
  copy->Action(0)->fCommand = QStringLiteral("changed");
  EXPECT_EQ(list->Action(0)->fCommand, QStringLiteral("PLAYER 1 START"));
  EXPECT_EQ(copy->Meta(0)->fState, 2);
  EXPECT_NE(copy->Meta(0), list->Meta(0));

  // The cast checks that the clone has the class of the original. A plain action list would lose
  // the title and the metadata.
  auto clone = std::dynamic_pointer_cast<TTestPlaylist>(list->CloneList());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->Equals(list));
  EXPECT_EQ(clone->fTitle, QStringLiteral("Morning"));

  auto shared = CreateObject<TTestPlaylist>(nullptr);
  shared->Assign(list);
  // Here the pointers must be equal, as Assign takes over the items themselves. The metadata
  // values come along too.
  EXPECT_EQ(shared->Action(1), list->Action(1));
  EXPECT_EQ(shared->Meta(1)->fFlags, 5);
  EXPECT_EQ(list->GetGUID(), QStringLiteral("{11111111-0000-0000-0000-000000000001}"));
}

TEST(SerializableList, OwnershipLockSharingAndReleasedMetadata) {
  auto instance = NewTestInstance();
  auto list = TwoEntryPlaylist(instance);
  // These references keep the first item and its metadata alive after Delete, so that their state
  // can be checked once the list has let go of them.
  auto item = list->Action(0);
  auto meta = list->Meta(0);
  EXPECT_EQ(item->GetMutex(), list->GetMutex());
  EXPECT_EQ(meta->GetMutex(), list->GetMutex());

  // Replacing the list's lock moves every item with it.
  auto lock = NewMutex();
  list->SetSharedLock(lock);
  EXPECT_EQ(list->GetMutex(), lock);
  EXPECT_EQ(item->GetMutex(), lock);
  EXPECT_EQ(list->Action(1)->GetMutex(), lock);

  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  list->AddObserver(handle);
  meta->SetState(7);  // reported at once, on this thread
  QStringList names = recorder.Names();
  // The message carries the ID of the item whose metadata changed, not that of the metadata
  // object.
  EXPECT_TRUE(names.contains(QStringLiteral("LIST_METADATACHANGE:%1").arg(item->GetObjectID()))) << names.join(u',').toStdString();

  ASSERT_TRUE(list->Delete(0));
  EXPECT_EQ(item->GetOwner(), nullptr);
  EXPECT_EQ(item->GetMutex(), lock);  // keeps the list's lock
  Settle();
  // Counted after the wait, so that messages caused by Delete are already included and cannot be
  // mistaken for an effect of SetState(8).
  const size_t before = recorder.Count();
  meta->SetState(8);
  Settle();
  EXPECT_EQ(recorder.Count(), before) << "a change of released metadata reached the list";
  instance->Dispatcher().DeleteQueue(handle);

  auto plain = CreateObject<TTestObservableList>(nullptr);
  EXPECT_THROW(CreateObject<TSerializableList>(nullptr, true)->GetGUID(), EMessage);
  try {
    CreateObject<TSerializableList>(nullptr, true)->GetItemGUID();
  } catch (const EMessage& e) {
    // The text names the class that lacks the GUIDs, so that a log tells which list class is
    // incomplete.
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot determine PersistentList GUIDs for TSerializableList"));
  }
}

TEST(SerializableList, ItemsOutlivingTheirListHaveNoOwner) {
  Ref<TListTestAction> item;
  {
    // The only reference to the list ends with this block, so the list is destroyed while the item
    // lives on.
    auto list = TwoEntryPlaylist(nullptr);
    item = list->Action(0);
    EXPECT_TRUE(item->GetOwner());
  }
  EXPECT_EQ(item->GetOwner(), nullptr);
  // Setting a field by name must still work with no list left to own the item or hear of the
  // change.
  item->SetField(QStringLiteral("Command"), QStringLiteral("still usable"));
  EXPECT_EQ(item->fCommand, QStringLiteral("still usable"));
}

TEST(ObservableList, ChangesOfOneItemInABatchGiveOneItemChange) {
  auto instance = NewTestInstance();
  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  auto list = CreateObject<TTestObservableList>(instance);
  auto item = CreateObject<TTestPart>(instance);
  list->Add(item);
  // Registered after Add, so the LIST_CHANGE for adding the item is not among the messages counted
  // below.
  list->AddObserver(handle);
  const TObjectID id = item->GetObjectID();
  // The item's ID is the sender and the number its change flags. Calling Deliver directly fixes
  // the batch as these three messages, which a dispatcher thread would not guarantee.
  list->Deliver(NewMessage(id, QStringLiteral("CHANGE"), {QVariant::fromValue<uint>(1)}), 2, false);
  list->Deliver(NewMessage(id, QStringLiteral("CHANGE"), {QVariant::fromValue<uint>(2)}), 1, false);
  list->Deliver(NewMessage(id, QStringLiteral("CHANGE"), {QVariant::fromValue<uint>(1)}), 0, true);
  auto seen = recorder.Seen();
  QStringList types = Types(recorder);
  // Each message of the batch gives its LIST_CHANGE, but the item change waits until the last one
  // has been handled.
  EXPECT_EQ(types, (QStringList{QStringLiteral("LIST_CHANGE"), QStringLiteral("LIST_CHANGE"), QStringLiteral("LIST_CHANGE"),
                                QStringLiteral("LIST_ITEMCHANGE")}));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].message->GetData(0).toLongLong(), id);
  // The flags are combined bit by bit: 1 | 2 | 1 = 3. Adding them up would give 4.
  EXPECT_EQ(seen[3].message->GetData(1).toUInt(), 3u);
  EXPECT_EQ(seen[3].message->GetSender(), list->GetObjectID());

  // A message of another type still sets the end-of-batch state.
  list->Deliver(NewMessage(id, QStringLiteral("CHANGE"), {QVariant::fromValue<uint>(4)}), 1, false);
  // The last message is not a CHANGE and has no data, yet it ends the batch. The item change
  // gathered from the message before it must be sent now.
  list->Deliver(NewMessage(id, QStringLiteral("OTHER"), {}), 0, true);
  EXPECT_EQ(Types(recorder).last(), QStringLiteral("LIST_ITEMCHANGE"));
  // The value is 4, not 7: the flags 3 of the first batch were cleared when its item change was
  // sent.
  EXPECT_EQ(recorder.Seen().back().message->GetData(1).toUInt(), 4u);
  instance->Dispatcher().DeleteQueue(handle);
}

TEST(ObservableList, ItemChangeReachesListObserversThroughTheDispatcher) {
  auto instance = NewTestInstance();
  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  auto list = TwoEntryPlaylist(instance);
  // Lets the messages from building the list pass first, so that what is recorded later stems from
  // the change of the command.
  Settle();
  list->AddObserver(handle);
  auto item = list->Action(1);
  item->SetField(QStringLiteral("Command"), QStringLiteral("PLAYER 2 STOP"));
  // The change travels from the item to the list and on to its observer by way of the dispatcher,
  // so the test waits for it instead of looking at once.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Names().contains(QStringLiteral("LIST_ITEMCHANGE:%1").arg(item->GetObjectID())); }));
  EXPECT_TRUE(Types(recorder).contains(QStringLiteral("LIST_CHANGE")));
  instance->Dispatcher().DeleteQueue(handle);
  Settle();
}

TEST(ObservableList, FindsItemsByIDAndMetadataID) {
  auto list = TwoEntryPlaylist(nullptr);
  auto other = TwoEntryPlaylist(nullptr);
  auto item = list->Action(1);
  EXPECT_EQ(list->IndexOfID(item->GetObjectID()), 1);
  EXPECT_EQ(list->FindByID(item->GetObjectID()), std::dynamic_pointer_cast<IObservable>(item));
  EXPECT_EQ(list->FindByMetadataID(list->Meta(1)->GetObjectID()), std::dynamic_pointer_cast<IObservable>(item));
  // The metadata of an equal entry in another list is not found: the search goes by object ID, not
  // by content.
  EXPECT_EQ(list->FindByMetadataID(other->Meta(1)->GetObjectID()), nullptr);
  EXPECT_EQ(list->IndexOfID(12345), -1);
  list->Delete(1);
  // The item itself still exists here, held by the local reference, but its ID must be gone from
  // the list.
  EXPECT_EQ(list->FindByID(item->GetObjectID()), nullptr);

  // An object that cannot be observed is refused before it is stored (it once stayed in the list
  // without an ID map entry).
  auto plain = CreateObject<TTestObservableList>(nullptr);
  // A bare IInterface does not implement IObservable, which the list needs to watch an item and
  // find it by ID.
  auto notObservable = std::make_shared<IInterface>();
  EXPECT_THROW(plain->Add(notObservable), EIntfCastError);
  EXPECT_THROW(plain->Insert(0, notObservable), EIntfCastError);
  EXPECT_EQ(plain->GetCount(), 0);
  EXPECT_EQ(plain->IndexOf(notObservable), -1);
}

TEST(ObservableList, AnItemHeldTwiceStaysFoundAndObservedUntilItsLastOccurrenceGoes) {
  auto instance = NewTestInstance();
  TMessageRecorder recorder;
  TMessageHandle handle = instance->Dispatcher().CreateQueue(recorder.Proc(), false);
  auto list = CreateObject<TTestObservableList>(instance);
  auto item = NewAction(instance, QStringLiteral("PLAYER 1 START"));
  const TObjectID id = item->GetObjectID();
  list->Add(item);
  list->Add(item);
  // One occurrence is left. Dropping the ID or the observation along with the first one would make
  // the two checks below fail.
  list->Delete(0);
  EXPECT_EQ(list->FindByID(id), std::dynamic_pointer_cast<IObservable>(item));
  Settle();
  list->AddObserver(handle);
  item->SetField(QStringLiteral("Command"), QStringLiteral("PLAYER 1 STOP"));
  const QString forwarded = QStringLiteral("LIST_ITEMCHANGE:%1").arg(id);
  ASSERT_TRUE(PumpUntil([&] { return recorder.Names().contains(forwarded); }));

  // This takes out the last occurrence, so now the ID must be forgotten and the observation must
  // end.
  list->Remove(item);
  EXPECT_EQ(list->FindByID(id), nullptr);
  Settle();
  // The number so far is noted and compared later, so the test does not depend on how many item
  // changes the earlier edit caused.
  const auto before = recorder.Names().count(forwarded);
  item->SetField(QStringLiteral("Command"), QStringLiteral("PLAYER 1 PAUSE"));
  Settle();
  EXPECT_EQ(recorder.Names().count(forwarded), before);
  instance->Dispatcher().DeleteQueue(handle);
  Settle();
}
