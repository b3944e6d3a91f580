/*
 * Tests the factory that keeps pluggable classes by kind and makes objects from them, with a new
 * application environment for each test. A test registers stub classes under a kind, asks for
 * objects by index, class identifier or stored data, and compares the class made or the error
 * raised. The stubs between the tests report what the factory did to them: one calls back into the
 * factory from its constructor, others note the calls or items handed to them. Registration has to
 * come first, because an index counts along the list ordered by priority.
 */
#include "application/factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app_test_support.h"
#include "framework/persistent_storage.h"
#include "framework/serializable_object.h"
#include "framework/strings.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

// The letters in this text matter: lower-casing it gives a different string for the same GUID,
// which the ordering test relies on. The other kind stays unregistered in several tests and then
// stands for an unknown kind.
const QString kKind = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
const QString kOtherKind = QStringLiteral("{0F1E2D3C-0000-0000-0000-A5B4C3D2E1F0}");

// Common base of several stubs; it adds nothing but the inherited constructors, through which an
// adapter can build them.
class TPluggable : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
};

// Pluggable classes told apart by their class identifiers.
template <int N>
class TPlug final : public TPluggable {
public:
  using TPluggable::TPluggable;
  // Each N is a class of its own, so each has its own static description.
  static const TClassInfo& ClassInfo() {
    // N indexes this array, so it must lie between 0 and 2.
    static const char* const kIDs[] = {"Alpha", "Beta", "Gamma"};
    // Built on the first call and shared afterwards. The language makes this initialisation
    // thread-safe, which matters because TGamma is also registered from a second thread.
    static const TClassInfo info = TClassInfo::Make<TPlug<N>>({ClassIDAttribute(kIDs[N])});
    return info;
  }
};
using TAlpha = TPlug<0>;
using TBeta = TPlug<1>;
using TGamma = TPlug<2>;

// Gives the text of GetObjectInfo, which names the C++ class and not the registered identifier: an
// object registered as "Beta" answers "TPlug<1>". The object must not be null, and one that is no
// TInstanceObject raises std::bad_cast.
QString ClassIDOf(const Ref<IInterface>& object) {
  return dynamic_cast<TInstanceObject&>(*object).GetObjectInfo();
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
QStringList ClassIDs(const std::vector<Ref<IFactoryClass>>& classes) {
  QStringList ids;
  for (const auto& cls : classes) ids << cls->GetClassID();
  return ids;
}

class FactoryTest : public ::testing::Test {
protected:
  // Hands out the interface; the built-in kinds test takes the concrete TFactory from env_
  // instead, because it also sets the kinds.
  IFactory& Factory() { return env_.instance->Factory(); }
  test::TAppTestEnvironment env_;
};

TEST_F(FactoryTest, ClassesOfAKindAreOrderedByPriorityThenRegistration) {
  Factory().RegisterClass(kKind, CreateAdapter<TAlpha>(), 10);
  Factory().RegisterClass(kKind, CreateAdapter<TBeta>(), 20);
  Factory().RegisterClass(kKind.toLower(), CreateAdapter<TGamma>(), 10);  // GUID texts ignore case
  // The highest number comes first, so Beta with 20 leads. Alpha and Gamma tie at 10 and keep the
  // order in which they were registered.
  EXPECT_EQ(ClassIDs(Factory().GetClasses(kKind)), QStringList({"Beta", "Alpha", "Gamma"}));
  EXPECT_EQ(ClassIDOf(Factory().CreateObject(kKind, 0)), "TPlug<1>");
  // Index 2 is the third entry of that ordered list, Gamma, although the lower-case kind was used
  // to register it.
  EXPECT_EQ(ClassIDOf(Factory().CreateObject(kKind, 2)), "TPlug<2>");
  EXPECT_EQ(ClassIDOf(Factory().CreateObjectByClassID(kKind, "Gamma")), "TPlug<2>");

  // A list handed out earlier is a snapshot.
  auto before = Factory().GetClasses(kKind);
  // With priority 30 Alpha now goes ahead of Beta's 20, while the list fetched before this call
  // must still hold three entries.
  Factory().RegisterClass(kKind, CreateAdapter<TAlpha>(), 30);
  EXPECT_EQ(before.size(), 3u);
  EXPECT_EQ(ClassIDs(Factory().GetClasses(kKind)).first(), "Alpha");
}

TEST_F(FactoryTest, RequestsThatCannotBeServed) {
  // With a single class of this kind, index 0 is valid and index 1 is the first one past the end.
  Factory().RegisterClass(kKind, CreateAdapter<TAlpha>(), 0);
  const struct {
    const char* what;
    // Wrapped in a function so that the error is raised inside the loop's try block and not while
    // the table is being built.
    std::function<void()> call;
    QString message;
  } cases[] = {
      {"unknown kind by index", [&] { Factory().CreateObject(kOtherKind, 0); }, "Don't have any classes of this kind"},
      {"unknown kind by ID", [&] { Factory().CreateObjectByClassID(kOtherKind, "Alpha"); },
       "Don't have any classes of this kind"},
      {"ID in other case", [&] { Factory().CreateObjectByClassID(kKind, "alpha"); }, "Invalid class ID: alpha"},
      {"old ID not translated", [&] { Factory().CreateObjectByClassID(kKind, "MP3File"); },
       "Invalid class ID: MP3File"},
      {"index past the end", [&] { Factory().CreateObject(kKind, 1); }, "List index out of bounds (1)"},
      {"negative index", [&] { Factory().TryCreateObject(kKind, -1); }, "List index out of bounds (-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // A non-fatal failure, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  // For a kind without classes TryCreateObject answers null where CreateObject raises. A bad index
  // into a known kind still raises, as the negative index row shows.
  EXPECT_EQ(Factory().TryCreateObject(kOtherKind, 0), nullptr);
  EXPECT_TRUE(Factory().GetClasses(kOtherKind).empty());
  EXPECT_NE(Factory().TryCreateObject(kKind, 0), nullptr);
}

// A class whose constructor waits for another thread that uses the same factory.
class TWaitingPlug final : public TPluggable {
public:
  // Makes two objects through the factory, first on a helper thread and then on its own. If the
  // factory held a lock while running constructors, the helper could not finish and the wait below
  // would run out.
  explicit TWaitingPlug(Ref<IInstanceData> instance) : TPluggable(instance) {
    // Shared with the helper thread, which is detached and may outlive this constructor when the
    // wait times out. A promise on the stack would be gone by then.
    auto done = std::make_shared<std::promise<QString>>();
    std::future<QString> result = done->get_future();
    // Captures copies of both pointers and not this, so a late helper never touches the object
    // under construction.
    std::thread([instance, done] {
      try {
        // Index 0 of the other kind is TGamma, put there by InitializeClass, so the expected
        // answer is "TPlug<2>".
        done->set_value(ClassIDOf(FactoryOf(instance).CreateObject(kOtherKind, 0)));
      } catch (const std::exception& error) {
        // An exception leaving a thread function would end the program. Its text is passed on as
        // the result instead and shows up in the failed comparison.
        done->set_value(ErrorText(error));
      }
    }).detach();
    // A generous limit: on a deadlock the helper thread never answers.
    helperResult = result.wait_for(std::chrono::minutes(2)) == std::future_status::ready ? result.get()
                                                                                           : QStringLiteral("deadlock");
    // A nested creation on the constructor's own thread.
    nestedResult = ClassIDOf(FactoryOf(instance).CreateObject(kOtherKind, 0));
  }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TWaitingPlug>({ClassIDAttribute("Waiting")});
    return info;
  }
  // Registering the class registers a helper class from another thread and waits for it.
  static void InitializeClass(const Ref<IInstanceData>& instance) {
    // The explicit launch policy forces a second thread. With the default policy the lambda could
    // run inside wait() on this thread, and nothing would be shown about other threads.
    std::async(std::launch::async, [instance] {
      FactoryOf(instance).RegisterClass(kOtherKind, CreateAdapter<TGamma>(), 0);
    }).wait();
  }
  // Filled by the constructor and read by the test once creation has returned.
  QString helperResult, nestedResult;
};

TEST_F(FactoryTest, ConstructorsMayUseTheFactoryFromAnyThread) {
  Factory().RegisterClass(kKind, CreateAdapter<TWaitingPlug>(), 0);
  // Gamma is listed before any object has been made, so InitializeClass ran as part of the
  // registration.
  EXPECT_EQ(ClassIDs(Factory().GetClasses(kOtherKind)), QStringList({"Gamma"}));
  // Both nested creations happen inside this call.
  auto object = std::dynamic_pointer_cast<TWaitingPlug>(Factory().CreateObject(kKind, 0));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->helperResult, "TPlug<2>");
  EXPECT_EQ(object->nestedResult, "TPlug<2>");
}

// A playlist importer class reading "m3u" and "PLS" files.
class TTestImporterClass final : public TClassInfoFactoryClass, public IFileStorageClass {
public:
  // Borrows TAlpha's description and a creator that returns an empty reference, because the tests
  // ask this class about extensions and make no importer.
  TTestImporterClass()
      : TClassInfoFactoryClass(TAlpha::ClassInfo(), [](const Ref<IInstanceData>&, const QVariantList*) {
          return Ref<IInterface>();
        }) {}
  // Denies "pls" although GetExtensions lists "PLS", so a match for a .pls file has to come from
  // that list.
  bool SupportsExtension(const QString& e) override { return e == "m3u"; }
  Ref<IStrings> GetFileFilter() override { return TStringsAdapter::Create(); }
  // The mixed case is deliberate input: file names are expected to match whatever the case on
  // either side.
  Ref<IStrings> GetExtensions() override { return TStringsAdapter::FromList({"m3u", "PLS"}); }
  QString GetDefaultExtension() override { return "m3u"; }
};

// Built-in kinds that note which creator was asked, with what, and return no object. Each uses
// the factory again while it runs, as the model's constructors do.
class TNotingKinds final : public TBuiltInKinds {
public:
  // Labels of the creators asked, in call order; the test clears them before each row.
  QStringList calls;
  // Weak: the factory holds these kinds and the instance holds the factory.
  std::weak_ptr<IInstanceData> instance;

// The method name doubles as the recorded label through #Name, so the two cannot drift apart.
#define VELORA_NOTE(Interface, Name)                                       \
  Ref<Interface> Name(const Ref<IInstanceData>& iInstance) override {      \
    Note(iInstance, QStringLiteral(#Name));                                \
    return nullptr;                                                        \
  }
  // These creators receive nothing but the instance. Those with further arguments are written out
  // below, so that their labels can show what was passed.
  VELORA_NOTE(IPlaylist, CreatePlaylist)
  VELORA_NOTE(IPlaylist, CreateTemporaryPlaylist)
  VELORA_NOTE(IMultiPlaylist, CreateMultiPlaylist)
  VELORA_NOTE(IActionList, CreateActionList)
  VELORA_NOTE(IEventList, CreateEventList)
  VELORA_NOTE(IEventListItem, CreateEventListItem)
  VELORA_NOTE(IBreakPlaylistItem, CreateBreakPlaylistItem)
  VELORA_NOTE(ICommandPlaylistItem, CreateCommandPlaylistItem)
  VELORA_NOTE(IContainerPlaylistItem, CreateContainerPlaylistItem)
  VELORA_NOTE(IRegionContainerPlaylistItem, CreateRegionContainerPlaylistItem)
  VELORA_NOTE(INewsContainerPlaylistItem, CreateNewsContainerPlaylistItem)
  VELORA_NOTE(IDummyPlaylistItem, CreateDummyPlaylistItem)
  VELORA_NOTE(ISilencePlaylistItem, CreateSilencePlaylistItem)
  VELORA_NOTE(IStreamPlaylistItem, CreateStreamPlaylistItem)
  VELORA_NOTE(IEmbeddedPlaylistPlaylistItem, CreateEmbeddedPlaylistPlaylistItem)
#undef VELORA_NOTE
  Ref<IFilePlaylistItem> CreateFilePlaylistItem(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                                TFileImportTasks iTasks) override {
    // The task set is recorded as its bit value: all tasks give "CreateFilePlaylistItem /a/b.mp3
    // 1023".
    Note(iInstance, QStringLiteral("CreateFilePlaylistItem %1 %2").arg(iFilename).arg(iTasks.Bits()));
    return nullptr;
  }
  Ref<IPlaylistItem> CreatePlaylistItemFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                                TFileImportTasks iTasks, const Ref<IDatabase>& iDatabase) override {
    // Of the database only its presence is recorded. With fitVMD and fitTags and a null database
    // the label ends in "3 none".
    Note(iInstance, QStringLiteral("CreatePlaylistItemFromFile %1 %2 %3")
                        .arg(iFilename)
                        .arg(iTasks.Bits())
                        .arg(iDatabase ? "database" : "none"));
    return nullptr;
  }
  Ref<IPlaylist> CreatePlaylistFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename) override {
    Note(iInstance, QStringLiteral("CreatePlaylistFromFile ") + iFilename);
    return nullptr;
  }
  Ref<IHookContainerPlaylistItem> CreateHookContainer(const Ref<IInstanceData>& iInstance,
                                                      const Ref<IPlaylist>& iItems) override {
    // A null item list is legal input here and is recorded as "empty".
    Note(iInstance, QStringLiteral("CreateHookContainer %1").arg(iItems ? "items" : "empty"));
    return nullptr;
  }

private:
  // Shared by all the noting creators. It first calls back into the factory, then keeps the
  // instance it was given, so the test can tell that the factory passed its own, and last appends
  // the label.
  void Note(const Ref<IInstanceData>& iInstance, const QString& call) {
    FactoryOf(iInstance).GetClasses(kKind);  // no lock of the factory is held here
    instance = iInstance;
    calls << call;
  }
};

// Every creator of a built-in kind goes to its own creator of the factory's built-in kinds; a
// factory without them (this library alone) raises the error for a kind nobody registered.
TEST_F(FactoryTest, BuiltInKindsAreMadeByTheFactorysOwnBuiltInKinds) {
  TFactory& factory = env_.instance->Factory();
  // One table serves two passes, first without built-in kinds and then with them. The text is both
  // the trace label and the exact note expected in the second pass.
  const struct {
    QString call;
    std::function<void()> create;
  } cases[] = {
      {"CreatePlaylist", [&] { factory.CreatePlaylist(); }},
      {"CreateTemporaryPlaylist", [&] { factory.CreateTemporaryPlaylist(); }},
      {"CreateMultiPlaylist", [&] { factory.CreateMultiPlaylist(); }},
      {"CreateActionList", [&] { factory.CreateActionList(); }},
      {"CreateEventList", [&] { factory.CreateEventList(); }},
      {"CreateEventListItem", [&] { factory.CreateEventListItem(); }},
      {"CreateBreakPlaylistItem", [&] { factory.CreateBreakPlaylistItem(); }},
      {"CreateCommandPlaylistItem", [&] { factory.CreateCommandPlaylistItem(); }},
      {"CreateContainerPlaylistItem", [&] { factory.CreateContainerPlaylistItem(); }},
      {"CreateRegionContainerPlaylistItem", [&] { factory.CreateRegionContainerPlaylistItem(); }},
      {"CreateNewsContainerPlaylistItem", [&] { factory.CreateNewsContainerPlaylistItem(); }},
      {"CreateDummyPlaylistItem", [&] { factory.CreateDummyPlaylistItem(); }},
      {"CreateSilencePlaylistItem", [&] { factory.CreateSilencePlaylistItem(); }},
      {"CreateStreamPlaylistItem", [&] { factory.CreateStreamPlaylistItem(); }},
      {"CreateEmbeddedPlaylistPlaylistItem", [&] { factory.CreateEmbeddedPlaylistPlaylistItem(); }},
      {"CreateFilePlaylistItem /a/b.mp3 1023",
       [&] { factory.CreateFilePlaylistItem("/a/b.mp3", kAllFileImportTasks); }},
      {"CreatePlaylistItemFromFile x.txt 3 none",
       [&] { factory.CreatePlaylistItemFromFile("x.txt", TFileImportTasks{fitVMD, fitTags}, nullptr); }},
      {"CreatePlaylistFromFile list.m3u", [&] { factory.CreatePlaylistFromFile("list.m3u"); }},
      {"CreateHookContainer empty", [&] { factory.CreateHookContainer(nullptr); }},
  };
  // First pass: no kinds are set yet, so each creator has to raise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.toStdString());
    try {
      c.create();
      ADD_FAILURE() << "made an object without built-in kinds";
    } catch (const EFactoryError& error) {
      EXPECT_EQ(error.Message(), QStringLiteral("Don't have any classes of this kind"));
    }
  }

  auto kinds = std::make_shared<TNotingKinds>();
  factory.SetBuiltInKinds(kinds);
  EXPECT_EQ(factory.GetBuiltInKinds(), kinds);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.toStdString());
    // Cleared for each row, so that comparing with a one-element list proves exactly one creator
    // was asked, and the right one.
    kinds->calls.clear();
    // The noting kinds return null, and the factory must pass that on without raising.
    c.create();
    EXPECT_EQ(kinds->calls, QStringList({c.call}));
    EXPECT_EQ(kinds->instance.lock(), env_.instance);
  }

  // The kinds belong to that factory alone.
  TFactory other(env_.instance, env_.instance->Configuration());
  // This second factory shares the instance and the configuration but was never given kinds.
  EXPECT_THROW(other.CreatePlaylist(), EFactoryError);
  // Null is refused with an assertion error; it is not a way to remove the kinds.
  EXPECT_THROW(factory.SetBuiltInKinds(nullptr), EAssertionFailed);
}

// A class with a description of its own, and a descendant that declares none.
class TDescribed : public TPluggable {
public:
  using TPluggable::TPluggable;
  static const TClassInfo& ClassInfo() {
    // The values differ from what a class without attributes reports, such as priority 7 against
    // 0, so anything wrongly inherited by the descendant becomes visible.
    static const TClassInfo info = TClassInfo::Make<TDescribed>(
        {ClassIDAttribute("Described"), OtherClassIDAttribute("OldDescribed"), ClassDescriptionAttribute("A thing"),
         ClassCategoryAttribute("Things"), ClassPriorityAttribute(7), ClassColorAttribute(clBlack),
         ClassTypeDescriptionAttribute("Thing")});
    return info;
  }
};
// Calling ClassInfo on this class finds the inherited function and so yields the ancestor's
// description. The adapter has to notice that it belongs to another class.
class TUndescribed final : public TDescribed {
public:
  using TDescribed::TDescribed;
};

// The adapter of a class without a description of its own speaks for that class, never for its
// ancestor: its own class name as identifier and description, none of the ancestor's own
// attributes; the kind of object is inherited.
TEST_F(FactoryTest, AnAdapterOfAClassWithoutADescriptionOfItsOwnNamesThatClass) {
  Ref<IFactoryClass> parent = CreateAdapter<TDescribed>();
  Ref<IFactoryClass> child = CreateAdapter<TUndescribed>();
  EXPECT_EQ(parent->GetClassID(), "Described");
  EXPECT_EQ(child->GetClassID(), "TUndescribed");
  EXPECT_EQ(child->GetClassDescription(), "TUndescribed");
  EXPECT_EQ(child->GetClassCategory(), "");
  EXPECT_EQ(child->GetClassPriority(), 0);
  EXPECT_EQ(child->GetClassColor(), kColorNone);
  EXPECT_EQ(child->GetClassTypeDescription(), "Thing");
  EXPECT_TRUE(child->SupportsClassID("TUndescribed"));
  EXPECT_FALSE(child->SupportsClassID("Described"));
  EXPECT_FALSE(child->SupportsClassID("OldDescribed"));

  // Registered side by side, each identifier makes its own class.
  Factory().RegisterClass(kKind, parent, 0);
  Factory().RegisterClass(kKind, child, 0);
  // Both were registered with priority 0, so they stand in registration order.
  EXPECT_EQ(ClassIDs(Factory().GetClasses(kKind)), QStringList({"Described", "TUndescribed"}));
  EXPECT_EQ(ClassIDOf(Factory().CreateObjectByClassID(kKind, "TUndescribed")), "TUndescribed");
  EXPECT_EQ(ClassIDOf(Factory().CreateObjectByClassID(kKind, "Described")), "TDescribed");
  // Stored data naming the ancestor's other identifier is not taken for the descendant.
  EXPECT_EQ(ClassIDOf(CreateInstanceByClassID(Factory().GetClasses(kKind), env_.instance, "olddescribed")),
            "TDescribed");
}

TEST_F(FactoryTest, AudioAndPlaylistExtensions) {
  // Three of the four spellings are the same extension: the leading dot and the case are dropped
  // and duplicates collapse.
  for (const char* extension : {"mp3", ".mp3", ".MP3", "flac"}) Factory().RegisterAudioFileExtension(extension);
  QStringList audio;
  auto list = Factory().GetAudioFileExtensions();
  for (int i = 0; i < list->GetCount(); ++i) audio << list->GetItem(i);
  // Two entries remain, in alphabetical order although flac was registered last.
  EXPECT_EQ(audio, QStringList({"flac", "mp3"}));
  // What counts is the text after the last dot of the file name itself. A dot in a folder name, a
  // name without a dot and an empty extension are not audio; backslash paths and upper case are
  // understood.
  const struct {
    const char* name;
    bool audio;
  } names[] = {{"x.Mp3", true}, {"/music/a.b/song.flac", true}, {"C:\\Music\\Song.MP3", true},
               {"/music/a.mp3/song", false}, {"mp3", false}, {"song.", false}, {"song.wav", false}};
  for (const auto& n : names) EXPECT_EQ(Factory().IsAudioFile(n.name), n.audio) << n.name;

  Factory().RegisterClass(IID_IPlaylistImporter, std::make_shared<TTestImporterClass>(), 0);
  EXPECT_TRUE(Factory().IsPlaylistFile("/lists/a.M3U"));
  EXPECT_TRUE(Factory().IsPlaylistFile("b.pls"));
  EXPECT_FALSE(Factory().IsPlaylistFile("b.mp3"));
  // A playlist importer that cannot name its extensions is refused after it was listed.
  EXPECT_THROW(Factory().RegisterClass(IID_IPlaylistImporter, CreateAdapter<TBeta>(), 0), EIntfCastError);
  // The importer and the refused TBeta make two: the error does not undo the listing.
  EXPECT_EQ(Factory().GetClasses(IID_IPlaylistImporter).size(), 2u);
}

TEST_F(FactoryTest, ImportSettingsComeFromTheConfigurationAndChangeOnlyInMemory) {
  // Nothing has been written to the configuration yet, so these are the defaults.
  EXPECT_EQ(Factory().GetFileImportOptions(), kDefaultFileImportOptions);
  EXPECT_EQ(Factory().GetVMDFolder(), "");
  EXPECT_EQ(Factory().GetDefaultItemType(), pitUnknown);

  IConfiguration& config = env_.instance->Configuration();
  config.WriteOnOff(ccMain, "FileImport", "ImportComment", false);
  config.WriteOnOff(ccMain, "FileImport", "Loudness", true);
  config.WriteString(ccMain, "Options", "VMDFolder", "/srv/vmd");
  config.WriteString(ccMain, "FileImport", "DefaultItemType", "StationID");
  // Built after the writes on the same configuration, so that it starts with the stored values.
  TFactory configured(env_.instance, config);
  // Two switches were written, one turned off and one on; the other options must keep their
  // defaults.
  TFileImportOptions expected = kDefaultFileImportOptions;
  expected.Exclude(fioImportComment).Include(fioLoudness);
  EXPECT_EQ(configured.GetFileImportOptions(), expected);
  EXPECT_EQ(configured.GetVMDFolder(), "/srv/vmd");
  EXPECT_EQ(configured.GetDefaultItemType(), pitStationID);

  configured.SetFileImportOptions(TFileImportOptions{fioNormalize});
  configured.SetVMDFolder("/tmp/other");
  configured.SetDefaultItemType(pitJingle);
  EXPECT_EQ(configured.GetDefaultItemType(), pitJingle);
  // The setters changed the factory's answer to pitJingle, yet the stored key still reads
  // "StationID".
  EXPECT_EQ(config.ReadString(ccMain, "FileImport", "DefaultItemType", ""), "StationID");
  EXPECT_EQ(configured.GetFileImportOptions(), TFileImportOptions{fioNormalize});
  // The fallback is false, so true can only come from the stored value, which SetFileImportOptions
  // must have left alone.
  EXPECT_TRUE(config.ReadOnOff(ccMain, "FileImport", "Loudness", false));
  EXPECT_EQ(config.ReadString(ccMain, "Options", "VMDFolder", ""), "/srv/vmd");

  // A key that names no item type, and an empty one, give "not set".
  for (const char* key : {"NoSuchType", ""}) {
    SCOPED_TRACE(key);
    config.WriteString(ccMain, "FileImport", "DefaultItemType", key);
    // A new factory for each key, so that each one starts from the value just written.
    EXPECT_EQ(TFactory(env_.instance, config).GetDefaultItemType(), pitUnknown);
  }
}

// A stored item kind with the identifier "File" that remembers the identifier it was stored under.
class TTestFileItem final : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestFileItem>({ClassIDAttribute("File")});
    return info;
  }
  // Adds one stored field, "Title", to those of the base class and ties it to fTitle, which is how
  // the tests see that content was read.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestFileItem>(
        &TSerializableObject::PersistentClass(),
        [](TFieldTable<TTestFileItem>& f) { f.String(QStringLiteral("Title"), &TTestFileItem::fTitle); });
    return cls;
  }
  // Lets code that holds just the base type reach this class's field table.
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Receives the old identifier when one was translated. storedAs stays empty otherwise, which
  // tells the two cases apart.
  void HandleTranslatedClassName(const QString& iClassName) override { storedAs = iClassName; }
  QString fTitle;
  QString storedAs;
};

// Built-in kinds that keep the last stored item handed to them; this library cannot name the item
// interface, so they hand out none.
class TItemKeepingKinds final : public TBuiltInKinds {
public:
  Ref<IPlaylistItem> AsPlaylistItem(const Ref<ISerializable>& iItem) override {
    // Null is returned to the caller, so this reference is what keeps the built item alive for the
    // test.
    last = iItem;
    return nullptr;
  }
  Ref<ISerializable> last;
};

TEST_F(FactoryTest, StoredItemsAreBuiltWithOldIdentifiersTranslated) {
  Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestFileItem>(), 0);
  // Without the model's kinds a built item cannot be handed out as an item.
  EXPECT_THROW(Factory().CreatePlaylistItemFromXMLString("<File/>"), EIntfCastError);
  auto kinds = std::make_shared<TItemKeepingKinds>();
  env_.instance->Factory().SetBuiltInKinds(kinds);
  // Takes the kept item and clears it, so an item left from one row cannot pass for the result of
  // the next. Gives null when nothing was handed over.
  const auto built = [&] {
    auto item = std::dynamic_pointer_cast<TTestFileItem>(kinds->last);
    kinds->last.reset();
    return item;
  };
  // An element named after a class decides by itself, whatever its Class attribute says, as the
  // "Other" row shows. PlaylistItem defers to the attribute. Old identifiers become "File", also
  // as element names, and both current and old ones must match in case.
  const struct {
    QString xml;
    QString title, storedAs, error;
  } cases[] = {
      {"<File Class=\"Other\"><Title>New</Title></File>", "New", "", ""},
      {"<PlaylistItem Class=\"MP3File\"><Title>Old</Title></PlaylistItem>", "Old", "MP3File", ""},
      {"<PlaylistItem Class=\"NetworkFile\"/>", "", "NetworkFile", ""},
      {"<MP2File><Title>Older</Title></MP2File>", "Older", "MP2File", ""},
      {"<PlaylistItem Class=\"file\"/>", "", "", "Unknown class: file"},
      {"<PlaylistItem Class=\"Mp3File\"/>", "", "", "Unknown class: Mp3File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml.toStdString());
    try {
      Factory().CreatePlaylistItemFromXMLString(c.xml);
      auto item = built();
      ASSERT_TRUE(item);
      // Reached when nothing was raised, so a row that expects an error fails here.
      EXPECT_TRUE(c.error.isEmpty());
      EXPECT_EQ(item->fTitle, c.title);
      EXPECT_EQ(item->storedAs, c.storedAs);
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.error);
      // A failed request must not have handed over an item.
      EXPECT_FALSE(built());
    }
  }

  auto tree = CreatePersistentObject();
  // The tree names its class under "Class"; the old "WAVFile" has to lead to the class registered
  // as "File".
  tree->SetString("Class", "WAVFile");
  tree->SetString("Title", "From tree");
  Factory().CreatePlaylistItemFromPersistentObject(tree);
  auto item = built();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->fTitle, "From tree");
  EXPECT_EQ(item->storedAs, "");  // the tree builder does not tell the stored identifier
  // The same tree is used again with an identifier that is neither registered nor an old name. The
  // message differs from the "Unknown class" of the XML path.
  tree->SetString("Class", "Nope");
  try {
    Factory().CreatePlaylistItemFromPersistentObject(tree);
    ADD_FAILURE() << "no error";
  } catch (const EFactoryError& error) {
    EXPECT_EQ(error.Message(), "Invalid playlist item class: Nope");
  }
}

}  // namespace
}  // namespace velora
