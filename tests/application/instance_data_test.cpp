// The running instance: what it reads from the configuration, the events it sends, its execution
// thread, the modules it loads, the standard action lists it starts, and how it is taken apart.
#include "application/instance_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "application/actions.h"
#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "device_fixtures.h"
#include "framework/core_test_support.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/serializable_list.h"
#include "framework/serializable_object.h"
#include "framework/xml_document.h"
#include "framework/system_helpers.h"
#include "framework/threads.h"
#include "framework/version.h"
#include "instance_services_double.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

// --- small helpers -------------------------------------------------------------------------------

class TLambdaRunnable final : public IRunnable {
public:
  // Takes over the function object, so whatever the lambda captured lives as long as the runnable
  // does. Captures by reference must outlast the run on the other thread.
  explicit TLambdaRunnable(std::function<void()> code) : code_(std::move(code)) {}
  void Run() override { code_(); }

private:
  std::function<void()> code_;
};

Ref<IRunnable> Runnable(std::function<void()> code) { return std::make_shared<TLambdaRunnable>(std::move(code)); }

// Reads the name of the calling thread. Linux limits thread names to 15 characters and a
// terminating zero, so the buffer is large enough.
QString ThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return QString::fromLatin1(name);
}

// Threads of this process whose name starts with `prefix`.
int CountThreads(const QString& prefix) {
  int count = 0;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
    // A thread can end between the listing and the opening of its file; the open then fails and
    // the thread is not counted. The file's text ends with a line feed, which does not disturb a
    // comparison of the beginning.
    if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).startsWith(prefix)) ++count;
  }
  return count;
}

// What the test code and the test action lists did, in order, from any thread.
class TRunLog {
public:
  // One log for the whole program, made on first use. It outlives each test, so SetUp has to clear
  // it.
  static TRunLog& Get() {
    static TRunLog log;
    return log;
  }
  void Clear() {
    // Both lists change under the same lock, here and in Add, so the thread name at an index
    // belongs to the entry at that index.
    std::lock_guard lock(mutex_);
    entries_.clear();
    threads_.clear();
  }
  void Add(const QString& entry) {
    std::lock_guard lock(mutex_);
    entries_ << entry;
    // Taken from the thread that calls Add, which is how the tests learn where a piece of code
    // ran.
    threads_ << ThreadName();
    changed_.notify_all();
  }
  bool WaitFor(const QString& entry) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so an entry that is already there returns at once.
    // After 120 seconds without it the result is false instead of a hang.
    return changed_.wait_for(lock, 120s, [&] { return entries_.contains(entry); });
  }
  QStringList Entries() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still add entries.
    return entries_;
  }
  QStringList Threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

private:
  // Guards both lists; the condition variable is used together with it.
  std::mutex mutex_;
  std::condition_variable changed_;
  QStringList entries_, threads_;
};

// An action list that remembers the file it was loaded from and, when run, logs "run <file>" on
// the instance's execution thread.
class TRecordingActionList final : public TSerializableList, public virtual IActionList {
public:
  explicit TRecordingActionList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}
  QString GetGUID() override { return QString::fromLatin1(IActionList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IAction::IID); }
  Ref<IAction> GetItem(int) override { return nullptr; }
  QString GetCaptions() override { return {}; }
  bool GetDisabled() override { return false; }
  void SetDisabled(bool) override {}
  void LoadFromFile(const QString& iFilename) override {
    // Only the name is kept and the file is never opened, so empty files are enough for these
    // tests. The name without its folder gives entries such as "run OnAirActions.vra".
    file_ = QFileInfo(iFilename).fileName();
    // Whether another thread could take the instance's lock meanwhile (its lock is re-entrant, so
    // only another thread can tell whether the loading thread holds it).
    auto* instance = dynamic_cast<TInstanceData*>(GetInstance().get());
    bool free = true;
    std::thread probe([&] {
      // TryLock does not wait: if the loading thread or another one holds the lock, the probe just
      // reports false. A lock it did get is released at once, on the same thread that took it.
      free = instance->Mutex().TryLock();
      if (free) instance->Mutex().Unlock();
    });
    // The probe writes to a local variable, so it must have ended before that variable is read or
    // goes out of scope.
    probe.join();
    if (!free) ++loadsUnderInstanceLock;
  }
  // Shared by all lists and atomic because lists may be loaded on several threads. The locking
  // test sets it to 0 before it starts.
  static inline std::atomic<int> loadsUnderInstanceLock{0};
  void Execute(int, int) override { TRunLog::Get().Add(QStringLiteral("run ") + file_); }
  void ExecuteAsync(int, int) override {
    // The text is built now and captured by value, so the posted code does not depend on this list
    // still existing when it runs.
    const QString entry = QStringLiteral("run ") + file_;
    Supports<IInstanceServices>(GetInstance())->ExecuteAsync(Runnable([entry] { TRunLog::Get().Add(entry); }));
  }

private:
  QString file_;
};

// Built-in kinds whose action lists are recording ones, and the module class that provides them.
class TRecordingKinds final : public TBuiltInKinds {
public:
  // The point where the factory's action lists become recording ones; the other built-in kinds
  // stay as the base class makes them.
  Ref<IActionList> CreateActionList(const Ref<IInstanceData>& iInstance) override {
    return CreateObject<TRecordingActionList>(iInstance);
  }
};

class TRecordingKindsModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRecordingKindsModule>({ClassIDAttribute("TestKinds")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    // Declaring the kinds as an attribute of the module class makes them known without a module
    // object. The factory test relies on this: it asks for an action list without calling
    // Initialize.
    static const TModuleClass cls =
        TModuleClass::Declare<TRecordingKindsModule>({ProvidesBuiltInKindsAttribute<TRecordingKinds>()});
    return cls;
  }
};

// The module classes instances of these tests are made of unless a test says otherwise.
const TModuleClassList& RecordingKindsClasses() {
  // Static because the default argument of Make passes on its address.
  static const TModuleClassList classes{&TRecordingKindsModule::ModuleClass()};
  return classes;
}

// Records the messages the instance sends to its observers.
class TInstanceObserver {
public:
  // Listens from its construction on, so messages sent while the instance was being created are
  // not in the list. It keeps a plain reference to the dispatcher and therefore has to go before
  // the instance does.
  explicit TInstanceObserver(TInstanceData& instance) : dispatcher_(*instance.GetMessageDispatcher()) {
    handle_ = dispatcher_.CreateQueue(recorder.Proc(), false);
    instance.AddObserver(handle_);
  }
  // Removes the queue while the recorder it delivers to still exists; the members are destroyed
  // only after this body.
  ~TInstanceObserver() { dispatcher_.DeleteQueue(handle_); }
  // "TYPE" or "TYPE:data0,data1..." of each message.
  QStringList Messages() {
    QStringList result;
    for (const auto& seen : recorder.Seen()) {
      QString text = seen.message->GetMessageType();
      QStringList data;
      // An empty data item still counts and leaves its comma: on-air true with an empty second
      // item becomes "INSTANCE_ONAIRCHANGE:true,".
      for (int i = 0; i < seen.message->GetDataCount(); ++i) data << seen.message->GetData(i).toString();
      if (!data.isEmpty()) text += QLatin1Char(':') + data.join(QLatin1Char(','));
      result << text;
    }
    return result;
  }
  test::TMessageRecorder recorder;

private:
  IMessageDispatcher& dispatcher_;
  TMessageHandle handle_ = 0;
};

// --- test modules ---------------------------------------------------------------------------------

QStringList& ModuleEvents() {
  // Shared by the test modules and cleared in SetUp. Unlike TRunLog it has no lock, so it is meant
  // for events on the test's own thread.
  static QStringList events;
  return events;
}

// A module named by N that records its initialisation and finalisation; it can fail in its
// constructor or in Initialize.
template <int N>
class TRecordingModule : public TModule {
public:
  // N is the index into this table, so it must be from 0 to 3. The name serves as class ID and
  // turns up in the log lines and the recorded events.
  static const char* ID() {
    static const char* const kIDs[] = {"TestFirst", "TestBrokenCtor", "TestBrokenInit", "TestLast"};
    return kIDs[N];
  }
  explicit TRecordingModule(Ref<IInstanceData> instance) : TModule(std::move(instance)) {
    // Only N = 1 fails here, before there is a finished object; neither Initialize nor Finalize is
    // recorded for it.
    if (N == 1) throw EMessage(QStringLiteral("cannot construct"));
  }
  static const TClassInfo& ClassInfo() {
    // Each N is a class of its own with its own static, so the four modules have four different
    // class IDs.
    static const TClassInfo info = TClassInfo::Make<TRecordingModule<N>>({ClassIDAttribute(ID())});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void Initialize() override {
    TModule::Initialize();
    // Recorded before the throw below, so the event list shows that the failing module did get as
    // far as its Initialize.
    ModuleEvents() << QStringLiteral("Initialize %1").arg(ID());
    if (N == 2) throw EMessage(QStringLiteral("cannot initialize"));
  }
  void Finalize() override { ModuleEvents() << QStringLiteral("Finalize %1").arg(ID()); }
};

template <int N>
const TModuleClass& RecordingModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TRecordingModule<N>>({});
  return cls;
}

// A network sync module that keeps what the instance hands it.
class TSyncModule final : public TModule, public virtual INetworkSyncModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TSyncModule>({ClassIDAttribute("TestSync")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TSyncModule>({});
    return cls;
  }
  void SendNetworkMessage(const QString& iType, const Ref<IPersistentStorage>& iData) override {
    // Null data is written as an empty text instead of being followed. A string arrives as JSON,
    // so x is recorded with its quotes.
    ModuleEvents() << QStringLiteral("sync %1 %2").arg(iType, iData ? iData->AsJSon(false, false) : QString());
  }
};

// A remote stored in the configuration that passes on the command lines the test gives it.
class TLineRemote final : public TConfigObject, public virtual IRemote {
public:
  using TConfigObject::TConfigObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TLineRemote>({ClassIDAttribute("TestLineRemote")});
    return info;
  }
  // The class ID is also the value the remotes test stores under "Type" in the configuration; the
  // two texts have to match.
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  // Stands in for input from a device: the line is posted as a REMOTE_COMMAND change message, and
  // the test then waits for its effect on the instance.
  void Send(const QString& line) { PostChangeMessage(QStringLiteral("REMOTE_COMMAND"), {line}); }
};

// The module that brings the remote kind.
class TRemoteModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRemoteModule>({ClassIDAttribute("TestRemotes")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    // Offers TLineRemote under the interface ID of IRemote, which is how a remote named only by a
    // text in the configuration can be created.
    static const TModuleClass cls = TModuleClass::Declare<TRemoteModule>(
        {ProvidesClassAttribute<TLineRemote>(QString::fromLatin1(IRemote::IID), 0)});
    return cls;
  }
};

// A serializable class the factory can give lists.
class TPlainObject final : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainObject>({ClassIDAttribute("Plain")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    // Adds no fields of its own to those of the base class; only the name of its XML node is set.
    static const TPersistentClass cls = TPersistentClass::Declare<TPlainObject>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TPlainObject>& f) { f.XMLNodeName("Plain"); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
};

// Has the same class ID as TPlainObject but does not derive from TSerializableObject. The list
// test registers it to see what happens when a class of the wrong sort is created.
class TNotSerializable final : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNotSerializable>({ClassIDAttribute("Plain")});
    return info;
  }
};

// A list of the test kind: it names no item classes itself, so it gets them from the instance.
class TPlainList final : public TSerializableList {
public:
  TPlainList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TPlainList>(
        &TSerializableList::PersistentClass(), [](TFieldTable<TPlainList>& f) { f.XMLNodeName("PlainList"); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{FCD814E2-7D6B-47EC-8A76-FDB5A8E6FF60}"); }
  // The same ID the list test uses as its item kind when it registers TPlainObject. If the two
  // differ, the list finds no class for its items.
  QString GetItemGUID() override { return QStringLiteral("{6DD8D659-F44A-4C59-AA82-D99FC9E5B38F}"); }
};

// An instance whose building fails after the base built everything.
class TFailingInstance final : public TInstanceData {
public:
  using TInstanceData::TInstanceData;

protected:
  void Construct() override {
    // The base runs to its end first, so at the throw there is a complete instance with running
    // threads that has to be taken apart again.
    TInstanceData::Construct();
    throw EMessage(QStringLiteral("cannot build"));
  }
};

// --- fixture --------------------------------------------------------------------------------------

struct TSetting {
  QString section, key, value;
};

// Holds the instance under test and a temporary folder for its configuration. A test first
// prepares files in the folder, then calls Make, and calls Initialize itself if it needs modules
// or remotes.
class InstanceData : public ::testing::Test {
protected:
  void SetUp() override {
    // Both records are shared by all tests in this program, so entries of an earlier test have to
    // go before this one starts.
    TRunLog::Get().Clear();
    ModuleEvents().clear();
    // The folder has to exist before Write or CreateActionListFiles puts files into it.
    ForceConfigFolder(ConfigFolder());
  }
  void TearDown() override {
    // Some tests have finalized the instance already, which is fine because a second Finalize is
    // allowed. Others have dropped it, hence the null check.
    if (instance) instance->Finalize();
    instance.reset();
  }

  // Ends with a slash, so names can be appended directly. The table test sets rootPath to give
  // each of its cases a folder of its own.
  QString RootFolder() const { return (rootPath.isEmpty() ? root.path() : rootPath) + QLatin1Char('/'); }
  QString ConfigFolder() const { return RootFolder() + QStringLiteral("config"); }

  // Settings of the main category, written before the instance reads them.
  void Write(const QList<TSetting>& settings) {
    // This configuration object is local and is released on return, before Make creates the
    // instance that reads the same folder.
    Ref<IConfiguration> config = CreateIniFileConfiguration(ConfigFolder() + QLatin1Char('/'));
    for (const TSetting& s : settings) config->WriteString(ccMain, s.section, s.key, s.value);
  }
  TInstanceData& Make(const QList<TSetting>& settings = {}, const QString& iconText = {},
                      const QString& instanceName = {},
                      const TModuleClassList* classes = &RecordingKindsClasses()) {
    // The order matters: the instance reads its settings while it is created, so they have to be
    // on disk by then.
    Write(settings);
    // The fixture owns the instance, and the reference returned below is valid only as long as
    // this member holds it. A further call to Make replaces it.
    instance = TInstanceData::Create(RootFolder(), kAllInstanceConfigParts, iconText, instanceName, classes);
    return *instance;
  }
  // For tests that bring their own module classes. The address of the caller's list is passed on,
  // not a copy.
  TInstanceData& Make(const TModuleClassList& classes) { return Make({}, {}, {}, &classes); }
  // An empty file for each standard action list, so that the lists are "loaded" from them.
  void CreateActionListFiles() {
    // One file for each member of the enumeration, named after its key: OnAir gives
    // "OnAirActions.vra".
    for (const QString& key : TEnum<TStandardActionList>::Keys()) {
      QFile file(ConfigFolder() + QLatin1Char('/') + key + QStringLiteral("Actions.vra"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }
  QStringList Log() { return test::LogEntryTexts(*instance->GetLogger()); }
  bool WaitForLog(const QString& part) {
    // Entries appear with a delay because the logger writes on its own thread, so this looks again
    // for up to 30 seconds. A part of an entry is enough for a match.
    return test::PumpUntil([&] { return Log().join(QLatin1Char('\n')).contains(part); }, 30s);
  }
  // Everything handed to the execution thread before now has run.
  void DrainExecutionThread() {
    // Static, so that each marker is new: a repeated text could be found from an earlier drain,
    // and the wait would end too soon.
    static std::atomic<int> counter{0};
    const QString marker = QStringLiteral("drained %1").arg(++counter);
    // This works because the execution thread runs code in posting order: when the marker is in
    // the log, whatever was posted before it has been run.
    instance->ExecuteAsync(Runnable([marker] { TRunLog::Get().Add(marker); }));
    ASSERT_TRUE(TRunLog::Get().WaitFor(marker));
  }

  // Everything handed to the execution thread so far, without the drain markers.
  static QStringList Runs() {
    QStringList runs = TRunLog::Get().Entries();
    // A test may drain more than once, and the markers would otherwise stand between the runs it
    // wants to compare.
    runs.removeIf([](const QString& entry) { return entry.startsWith(QStringLiteral("drained")); });
    return runs;
  }

  QTemporaryDir root;
  QString rootPath;  // empty: the temporary folder itself
  // Declared after the temporary folder, so it is destroyed before the folder is deleted.
  Ref<TInstanceData> instance;
};

// --- configuration --------------------------------------------------------------------------------

struct TConfigCase {
  const char* name;
  QList<TSetting> settings;
  std::function<void(TInstanceData&)> check;
};

// Each case creates an instance of its own from a few settings. A value not named in a case keeps
// its default, so the rows also show that settings do not influence each other.
TEST_F(InstanceData, ReadsItsSettingsWithTheirDefaultsAndEdgeCases) {
  const QList<TConfigCase> cases = {
      {"defaults", {},
       [](TInstanceData& i) {
         // Durations are returned in seconds, but the setting may be in seconds or milliseconds.
         // In the cases below 3 and 999 are kept as seconds, while 5000 becomes 5 and 1500 becomes
         // 1, without the fraction. The fade duration keeps it: 2500 becomes 2.5.
         EXPECT_EQ(i.GetEndMonDuration(), 10.0);
         EXPECT_EQ(i.GetDefaultFadeDuration(), 5.0);
         EXPECT_EQ(i.GetActiveRegionCount(), 255);
         EXPECT_EQ(i.GetOptions(), kDefaultGlobalOptions);
         // The bits are checked as a plain number too, because the comparison with the constant
         // would still pass if the constant itself were changed.
         EXPECT_EQ(i.GetOptions().Bits(), 0x083Au);
         EXPECT_EQ(i.GetFeatures(), kDefaultVeloraFeatures);
         EXPECT_EQ(i.GetFeatures().Bits(), 895u);
         EXPECT_EQ(i.GetName(), GetComputerName());
         EXPECT_EQ(i.GetDescription(), QString());
         EXPECT_EQ(i.GetTempDir(), GetTempFolder());
         EXPECT_FALSE(i.GetOnAir());
         const TPlayoutConfig playout = i.GetPlayoutConfig();
         EXPECT_EQ(playout.PlaybackControlCount, 1);
         EXPECT_EQ(playout.PlayerCount, std::vector<int>{2});
         EXPECT_EQ(playout.CartPlayerCount, 3);
         EXPECT_EQ(i.GetRegionNames()->GetCount(), 0);
         // No names are configured, yet there is one for each of the 255 active regions: the
         // effective list is filled up with generated names.
         EXPECT_EQ(i.GetEffectiveRegionNames(false)->GetCount(), 255);
       }},
      {"end monitor 3 s", {{"Options", "EndMonDuration", "3"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetEndMonDuration(), 3.0); }},
      {"end monitor 5000 ms", {{"Options", "EndMonDuration", "5000"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetEndMonDuration(), 5.0); }},
      {"end monitor 1500 ms, whole seconds", {{"Options", "EndMonDuration", "1500"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetEndMonDuration(), 1.0); }},
      {"end monitor 999 s", {{"Options", "EndMonDuration", "999"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetEndMonDuration(), 999.0); }},
      {"fade 2500 ms", {{"Options", "FadeOutDuration", "2500"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetDefaultFadeDuration(), 2.5); }},
      {"active regions above 255", {{"Regions", "ActiveCount", "300"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetActiveRegionCount(), 255); }},
      {"active regions below 0", {{"Regions", "ActiveCount", "-1"}},
       [](TInstanceData& i) {
         EXPECT_EQ(i.GetActiveRegionCount(), 0);
         // False asks for the active regions only, which are none here; true gives all 255
         // whatever the active count is.
         EXPECT_EQ(i.GetEffectiveRegionNames(false)->GetCount(), 0);
         EXPECT_EQ(i.GetEffectiveRegionNames(true)->GetCount(), 255);
       }},
      {"region names up to the first missing one",
       {{"Regions", "ActiveCount", "3"}, {"Regions", "Item1", "A"}, {"Regions", "Item3", "C"}},
       [](TInstanceData& i) {
         // Item2 is missing, so reading ends after "A" and the stored "C" is not used.
         EXPECT_EQ(i.GetRegionNames()->GetText(), QStringLiteral("A\r\n"));
         // Three regions are active but one name was read, so the second and third get generated
         // names, even though Item3 has a value.
         EXPECT_EQ(i.GetEffectiveRegionNames(false)->Join(QStringLiteral("|")), QStringLiteral("A|Region 2|Region 3"));
         Ref<IStrings> all = i.GetEffectiveRegionNames(true);
         ASSERT_EQ(all->GetCount(), 255);
         // Region numbers start at 1 and list indexes at 0, so index 254 is region 255.
         EXPECT_EQ(all->GetItem(254), QStringLiteral("Region 255"));
         // The list handed out is a copy.
         i.GetRegionNames()->Add(QStringLiteral("X"));
         EXPECT_EQ(i.GetRegionNames()->GetCount(), 1);
       }},
      {"playout layout",
       {{"General", "PlaylistCount", "2"}, {"Playlist1", "PlayerCount", "3"}, {"Cartwall", "PlayerCountX", "4"},
        {"Cartwall", "PlayerCountY", "2"}},
       [](TInstanceData& i) {
         const TPlayoutConfig playout = i.GetPlayoutConfig();
         EXPECT_EQ(playout.PlaybackControlCount, 2);
         // The sections are numbered from 0: "Playlist1" is the second playlist and has 3 players,
         // while the first one keeps the default of 2.
         EXPECT_EQ(playout.PlayerCount, (std::vector<int>{2, 3}));
         // The cart players fill a grid: 4 across times 2 down makes 8.
         EXPECT_EQ(playout.CartPlayerCount, 8);
       }},
      {"cart wall switched off", {{"Cartwall", "Enabled", "off"}},
       [](TInstanceData& i) { EXPECT_EQ(i.GetPlayoutConfig().CartPlayerCount, 0); }},
      {"options and features, one key per member",
       {{"Options", "DebugMode", "on"}, {"Options", "StartOnAir", "off"}, {"EnabledFeatures", "Mixdown", "off"},
        {"EnabledFeatures", "DirectoryContextMenu", "on"}},
       [](TInstanceData& i) {
         // The expected set starts from the defaults, so the check also proves that options
         // without a key in the configuration are left as they were.
         TGlobalOptions options = kDefaultGlobalOptions;
         options.Include(goDebugMode).Exclude(goStartOnAir);
         EXPECT_EQ(i.GetOptions(), options);
         TVeloraFeatures features = kDefaultVeloraFeatures;
         features.Exclude(vfMixdown).Include(vfDirectoryContextMenu);
         EXPECT_EQ(i.GetFeatures(), features);
       }},
      {"names, folders and extra extensions",
       {{"General", "InstanceName", "Studio 2"}, {"General", "Description", "Night shift"},
        {"Options", "IconFolder", "/icons"}, {"Options", "TempDir", "/var/tmp/velora"},
        {"Options", "ExtraFileExtensions", " xyz  .ABC "}, {"Instance", "Name", "studio2"},
        {"Instance", "IconText", "S2"}},
       [](TInstanceData& i) {
         EXPECT_EQ(i.GetName(), QStringLiteral("Studio 2"));
         EXPECT_EQ(i.GetDescription(), QStringLiteral("Night shift"));
         EXPECT_EQ(i.GetIconFolder(), QStringLiteral("/icons"));
         EXPECT_EQ(i.GetTempDir(), QStringLiteral("/var/tmp/velora"));
         EXPECT_EQ(i.GetInstanceName(), QStringLiteral("studio2"));
         EXPECT_EQ(i.GetIconText(), QStringLiteral("S2"));
         // The setting was " xyz  .ABC ": extra blanks, a leading dot and upper case must not
         // matter, so both files count as audio.
         EXPECT_TRUE(i.GetFactory()->IsAudioFile(QStringLiteral("take.xyz")));
         EXPECT_TRUE(i.GetFactory()->IsAudioFile(QStringLiteral("take.abc")));
       }},
  };
  int number = 0;
  for (const TConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, since settings written for one would otherwise still be there
    // for the next. The counter gives case1, case2 and so on.
    rootPath = root.path() + QStringLiteral("/case%1").arg(++number);
    // SetUp made only the configuration folder of the default root, so each new root needs its
    // own.
    ForceConfigFolder(ConfigFolder());
    c.check(Make(c.settings));
    // TearDown only sees the instance that is left at the end, so each case takes its own apart
    // here.
    instance->Finalize();
    instance.reset();
  }
}

// The icon text and the instance name are given both in the configuration and as arguments of
// Create; the arguments have to win.
TEST_F(InstanceData, CommandLineNamesWinOverTheConfigurationAndFoldersAreFixed) {
  TInstanceData& i = Make({{"Instance", "Name", "configured"}, {"Instance", "IconText", "C"}}, QStringLiteral("I"),
                          QStringLiteral("given"));
  EXPECT_EQ(i.GetInstanceName(), QStringLiteral("given"));
  EXPECT_EQ(i.GetIconText(), QStringLiteral("I"));
  EXPECT_EQ(i.GetRootFolder(), RootFolder());
  EXPECT_EQ(i.GetConfigFolder(), ConfigFolder());
  EXPECT_EQ(i.GetConfigParts(), kAllInstanceConfigParts);
  EXPECT_EQ(i.GetProductName(), QStringLiteral("T&B ZENTARO"));
  // Starting values no real version would have, so that an output parameter left unwritten is
  // noticed.
  int major = -1, minor = -1, release = -1, build = -1;
  QString beta = QStringLiteral("x");
  i.GetProductVersion(major, minor, release, build, beta);
  const TProgramVersion version = GetProgramVersion();
  EXPECT_EQ(QList<int>({major, minor, release, build}),
            QList<int>({version.Major, version.Minor, version.Release, version.Build}));
  EXPECT_TRUE(beta.isEmpty());
}

TEST_F(InstanceData, LogsItsStartAndCorrectsOutOfRangeSettingsWithAWarning) {
  // Each of these used to stop the start with a range error.
  TInstanceData& i = Make({{"Options", "PriorityClass", "9"},
                           {"Options", "DispatchThreadPriority", "-3"},
                           {"Options", "FadeOutDuration", "-100"},
                           {"Options", "EndMonDuration", "-5"}});
  const QString start =
      FillS(QStringLiteral("%s Version %s is starting..."), {GetProductName(), GetProgramVersionString(true, true)});
  // The logger writes on its own thread: wait for both the last corrected setting and the warning
  // about the missing attribute list, whichever the start logs last.
  ASSERT_TRUE(WaitForLog(QStringLiteral("\"EndMonDuration\"")));
  ASSERT_TRUE(WaitForLog(QStringLiteral("No standard attribute list is available")));
  const QStringList log = Log();
  ASSERT_FALSE(log.isEmpty());
  // The start line has to come before the warnings, although the settings they are about are read
  // during the same start.
  EXPECT_EQ(log.first(), start);
  // Each warning gives the setting's name, the value found and the value used instead. The check
  // on the two durations below shows that the replacement really takes effect.
  EXPECT_TRUE(log.contains(QStringLiteral("Setting \"PriorityClass\" is out of range (9); using 3."))) << log.join('\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Setting \"DispatchThreadPriority\" is out of range (-3); using 0.")));
  EXPECT_TRUE(log.contains(QStringLiteral("Setting \"FadeOutDuration\" is out of range (-100); using 0.")));
  EXPECT_TRUE(log.contains(QStringLiteral("Setting \"EndMonDuration\" is out of range (-5); using 0.")));
  EXPECT_EQ(i.GetDefaultFadeDuration(), 0.0);
  EXPECT_EQ(i.GetEndMonDuration(), 0.0);
  // The four settings, and the standard attribute list this program without the playlist model lacks.
  EXPECT_TRUE(log.contains(
      QStringLiteral("No standard attribute list is available; items are edited without standard attributes.")));
  auto entries = i.GetLogger()->GetEntries();
  // Four corrected settings and the missing attribute list make five; a sixth warning would mean
  // the start complains about something else as well.
  EXPECT_EQ(entries->GetEntryCount(lcWarning), 5);
}

TEST_F(InstanceData, NegativePriorityClassKeepsNormalPriority) {
  // A value below the range gives 3, just as the 9 in the test above does, so this setting falls
  // back to one fixed value and not to the nearest limit.
  Make({{"Options", "PriorityClass", "-1"}});
  EXPECT_TRUE(WaitForLog(QStringLiteral("Setting \"PriorityClass\" is out of range (-1); using 3.")));
}

TEST_F(InstanceData, TemporaryNamesAreFreshGuidsInTheTemporaryFolder) {
  TInstanceData& i = Make({{"Options", "TempDir", "/var/tmp/velora"}});
  // The name is the folder, a fixed prefix, a GUID in braces with upper-case digits, and the
  // extension as given. The caller supplies the dot; none is added.
  const QRegularExpression form(
      QStringLiteral("^/var/tmp/velora/Velora-\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.wav$"));
  const QString first = i.GetTempFilename(QStringLiteral(".wav"));
  const QString second = i.GetTempFilename(QStringLiteral(".wav"));
  EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
  EXPECT_TRUE(form.match(second).hasMatch()) << second.toStdString();
  EXPECT_NE(first, second);
}

// --- events ---------------------------------------------------------------------------------------

TEST_F(InstanceData, AnnouncesChangesOnlyWhenAValueChanges) {
  TInstanceData& i = Make({{"General", "InstanceName", "Studio"}});
  TInstanceObserver observer(i);
  // The name is already "Studio" from the configuration, so this call must stay silent. The
  // description below starts out empty, so setting an empty one is no change either.
  i.SetName(QStringLiteral("Studio"));
  i.SetName(QStringLiteral("Studio 2"));
  i.SetDescription(QString());
  i.SetDescription(QStringLiteral("Morning"));
  i.SetRuntimeData(QStringLiteral("Show"), QStringLiteral("Breakfast"));
  // Keys are compared without regard to case: "SHOW" is the entry set one line above, with the
  // same value, so nothing is announced.
  i.SetRuntimeData(QStringLiteral("SHOW"), QStringLiteral("Breakfast"));
  // An empty value clears the entry and counts as a change, giving "RUNTIMEDATA_CHANGE:Show," with
  // nothing after the comma.
  i.SetRuntimeData(QStringLiteral("Show"), QString());
  i.Startup();
  i.Shutdown();
  // Nine calls lead to six messages, in the order of the calls; the three that set what was
  // already there are missing.
  EXPECT_EQ(observer.Messages(),
            QStringList({"INSTANCE_CHANGE", "INSTANCE_CHANGE", "RUNTIMEDATA_CHANGE:Show,Breakfast",
                         "RUNTIMEDATA_CHANGE:Show,", "INSTANCE_STARTUP", "INSTANCE_SHUTDOWN"}));
  EXPECT_EQ(i.GetName(), QStringLiteral("Studio 2"));
  EXPECT_EQ(i.GetRuntimeData(QStringLiteral("show")), QString());
  i.SetRuntimeData(QStringLiteral("Show"), QStringLiteral("Late"));
  EXPECT_EQ(i.GetRuntimeData(QStringLiteral("SHOW")), QStringLiteral("Late"));
  // The start and the end come from no object (sender 0); every change names the instance.
  for (const auto& seen : observer.recorder.Seen()) {
    // Works out which sender to expect from the message type, as the comment above the loop
    // describes.
    const QString type = seen.message->GetMessageType();
    const bool anonymous = type == QStringLiteral("INSTANCE_STARTUP") || type == QStringLiteral("INSTANCE_SHUTDOWN");
    EXPECT_EQ(seen.message->GetSender(), anonymous ? TObjectID(0) : i.GetObjectID()) << type.toStdString();
  }
}

TEST_F(InstanceData, OnAirTwiceAnnouncesOnceAndRunsTheOnAirListOnce) {
  CreateActionListFiles();
  TInstanceData& i = Make();
  TInstanceObserver observer(i);
  // A queue that only subscribed to the message type hears the same changes through the broadcast.
  test::TMessageRecorder subscriber;
  IMessageDispatcher& dispatcher = *i.GetMessageDispatcher();
  const TMessageHandle handle = dispatcher.CreateQueue(subscriber.Proc(), false);
  dispatcher.SubscribeToMessage(handle, QStringLiteral("INSTANCE_ONAIRCHANGE"));
  i.SetOnAir(true);
  // The state is already on air, so this second call may neither send a message nor start the
  // action list again.
  i.SetOnAir(true);
  // The extra text travels as the second data item of the message; the plain SetOnAir leaves that
  // item empty.
  i.SetOnAirEx(false, QStringLiteral("remote"));
  // The messages are there already, but the lists run on another thread and have to finish before
  // their order can be compared.
  DrainExecutionThread();
  // The queue delivers to the local recorder, so it is removed as soon as nothing more is
  // expected.
  dispatcher.DeleteQueue(handle);
  EXPECT_EQ(observer.Messages(), QStringList({"INSTANCE_ONAIRCHANGE:true,", "INSTANCE_ONAIRCHANGE:false,remote"}));
  EXPECT_EQ(subscriber.Names(), QStringList({"INSTANCE_ONAIRCHANGE:true", "INSTANCE_ONAIRCHANGE:false"}));
  EXPECT_EQ(Runs(), QStringList({"run OnAirActions.vra", "run OffAirActions.vra"}));
  // The lists ran on the instance's own execution thread.
  for (const QString& thread : TRunLog::Get().Threads()) EXPECT_TRUE(thread.startsWith(QStringLiteral("MessageThread")));
}

TEST_F(InstanceData, PFLCountersAnnounceTheFirstAndTheLastRequestOnly) {
  CreateActionListFiles();
  TInstanceData& i = Make();
  TInstanceObserver observer(i);
  // The count goes 1, 2, 1, 0. Only the steps from 0 to 1 and from 1 to 0 send a message and start
  // an action list; the steps between are silent.
  EXPECT_EQ(i.IncPFLCount(), 1);
  EXPECT_EQ(i.IncPFLCount(), 2);
  EXPECT_EQ(i.DecPFLCount(), 1);
  EXPECT_EQ(i.DecPFLCount(), 0);
  // One release too many raises an error and leaves the count at 0, so the next request still
  // counts as the first.
  EXPECT_THROW(i.DecPFLCount(), EAssertionFailed);
  EXPECT_EQ(i.GetPFLCount(), 0);
  // A counter of its own with its own messages and lists; the first one plays no part in it.
  EXPECT_EQ(i.IncExtPFLCount(), 1);
  EXPECT_EQ(i.DecExtPFLCount(), 0);
  EXPECT_THROW(i.DecExtPFLCount(), EAssertionFailed);
  EXPECT_EQ(i.GetExtPFLCount(), 0);
  DrainExecutionThread();
  EXPECT_EQ(observer.Messages(),
            QStringList({"INSTANCE_PFLON", "INSTANCE_PFLOFF", "INSTANCE_EXTPFLON", "INSTANCE_EXTPFLOFF"}));
  EXPECT_EQ(Runs(), QStringList({"run PFLOnActions.vra", "run PFLOffActions.vra", "run ExtPFLOnActions.vra",
                                  "run ExtPFLOffActions.vra"}));
}

// Covers two rules at once: no lock on the instance while a list is read from its file, and lists
// started in the same order in which the changes were announced, even with two threads making
// changes.
TEST_F(InstanceData, StandardActionListsAreReadWithoutTheInstanceLockInTheOrderOfTheChanges) {
  CreateActionListFiles();
  TInstanceData& i = Make();
  TInstanceObserver observer(i);
  TRecordingActionList::loadsUnderInstanceLock = 0;
  // Two threads switch on and off air and take and give PFL requests at the same time.
  auto toggle = [&](int seed) {
    // The seed shifts the phase: at n = 0 the thread with seed 0 switches on air and the one with
    // seed 1 switches off, so they keep working against each other.
    for (int n = 0; n < 100; ++n) {
      i.SetOnAir((n + seed) % 2 == 0);
      i.IncPFLCount();
      // Each request is given back by the same thread, so the shared count never drops below 0 and
      // ends at 0.
      i.DecPFLCount();
    }
  };
  std::thread other(toggle, 1);
  toggle(0);
  other.join();
  // Both threads have been joined, so nothing more is posted and the runs are complete after this.
  DrainExecutionThread();
  EXPECT_EQ(TRecordingActionList::loadsUnderInstanceLock.load(), 0);
  // How many changes there are depends on how the threads interleave, so the test takes the number
  // of runs and waits for at least as many messages.
  ASSERT_TRUE(observer.recorder.WaitFor(size_t(Runs().size())));
  // Each announced change started its own list, in the same order.
  QStringList expected;
  // Turns the recorded messages into the list of runs they should have led to. A message that does
  // not match adds nothing.
  for (const QString& message : observer.Messages()) {
    if (message.startsWith(QStringLiteral("INSTANCE_ONAIRCHANGE:true"))) expected << QStringLiteral("run OnAirActions.vra");
    if (message.startsWith(QStringLiteral("INSTANCE_ONAIRCHANGE:false"))) expected << QStringLiteral("run OffAirActions.vra");
    if (message == QStringLiteral("INSTANCE_PFLON")) expected << QStringLiteral("run PFLOnActions.vra");
    if (message == QStringLiteral("INSTANCE_PFLOFF")) expected << QStringLiteral("run PFLOffActions.vra");
  }
  // Without this, two empty lists would compare as equal and the test would pass without having
  // checked anything.
  EXPECT_FALSE(expected.isEmpty());
  EXPECT_EQ(Runs(), expected);
}

TEST_F(InstanceData, AnActionListThatCannotBeMadeIsLoggedAndTheStateStillChanges) {
  // Module classes without built-in kinds: the factory makes no action lists.
  const TModuleClassList none;
  TInstanceData& i = Make(none);
  TInstanceObserver observer(i);
  i.SetOnAir(true);
  EXPECT_TRUE(i.GetOnAir());
  // The announcement goes out as usual; the failure to make the list shows only in the log, under
  // the list's caption.
  EXPECT_EQ(observer.Messages(), QStringList({"INSTANCE_ONAIRCHANGE:true,"}));
  EXPECT_TRUE(WaitForLog(QStringLiteral(
      "Error running the action list \"When entering ON AIR mode\": Don't have any classes of this kind")));
}

// Each instance's factory has the built-in kinds of its own module classes from the moment it is
// made, before any module is loaded; the kinds of one instance never reach another.
TEST_F(InstanceData, TheFactoryHasTheBuiltInKindsOfTheInstancesModuleClasses) {
  TInstanceData& withKinds = Make();
  // Initialize has not been called at this point, so the kinds cannot have come from a loaded
  // module. The type of the list proves which kinds the factory uses.
  ASSERT_TRUE(std::dynamic_pointer_cast<TRecordingActionList>(withKinds.GetFactory()->CreateActionList()));

  QTemporaryDir otherRoot;
  const TModuleClassList none;
  Ref<TInstanceData> without = TInstanceData::Create(otherRoot.path(), kAllInstanceConfigParts, {}, {}, &none);
  // Caught by hand rather than with EXPECT_THROW, because the message of the error is checked as
  // well.
  try {
    without->GetFactory()->CreateActionList();
    ADD_FAILURE() << "an instance without built-in kinds made an action list";
  } catch (const EFactoryError& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Don't have any classes of this kind"));
  }
  // Asked once more while both instances exist: making the second one must not have changed the
  // kinds of the first.
  EXPECT_TRUE(std::dynamic_pointer_cast<TRecordingActionList>(withKinds.GetFactory()->CreateActionList()));
  // The fixture does not know this instance, so TearDown would not finalize it.
  without->Finalize();
}

TEST_F(InstanceData, TimeCorrectionMovesTheInstanceClock) {
  TInstanceData& i = Make();
  EXPECT_EQ(i.GetTimeCorrection(), 0.0);
  // The correction is counted in days, so 1.0 moves the clock by 24 hours. The tolerance below,
  // 1.0 / 24 / 60, is one minute.
  i.SetTimeCorrection(1.0);
  EXPECT_EQ(i.GetTimeCorrection(), 1.0);
  // One day ahead, give or take the moments between the two readings.
  EXPECT_NEAR(i.FakeNow() - LocalNow(), 1.0, 1.0 / 24 / 60);
}

// --- execution thread -----------------------------------------------------------------------------

TEST_F(InstanceData, AsynchronousCodeRunsInPostingOrderOnOneThreadAndSurvivesErrors) {
  TInstanceData& i = Make();
  for (int n = 0; n < 40; ++n) {
    i.ExecuteAsync(Runnable([n] {
      // Added before anything is thrown, so the failing runnables 10 and 20 are in the list as
      // well and all 40 numbers are expected.
      TRunLog::Get().Add(QString::number(n));
      // The two failures are of different types, the framework's own and a standard one. Neither
      // may end the thread, or the numbers after it would be missing.
      if (n == 10) throw EMessage(QStringLiteral("runnable %1 failed").arg(n));
      if (n == 20) throw std::runtime_error("plain failure");
    }));
  }
  // 39 was posted last, so when it has run the others have run before it.
  ASSERT_TRUE(TRunLog::Get().WaitFor(QStringLiteral("39")));
  QStringList expected;
  for (int n = 0; n < 40; ++n) expected << QString::number(n);
  EXPECT_EQ(TRunLog::Get().Entries(), expected);
  const QStringList threads = TRunLog::Get().Threads();
  // All 40 entries carry the name of the first one. The checks after it show that this is a
  // message thread and not the one the test runs on.
  EXPECT_EQ(threads.count(threads.first()), 40);
  EXPECT_TRUE(threads.first().startsWith(QStringLiteral("MessageThread"))) << threads.first().toStdString();
  EXPECT_NE(threads.first(), ThreadName());
  // Both failures reached the system log.
  EXPECT_TRUE(WaitForLog(QStringLiteral("runnable 10 failed")));
  EXPECT_TRUE(WaitForLog(QStringLiteral("plain failure")));
}

TEST_F(InstanceData, FrameworkErrorsGoToTheSystemLogWhileTheInstanceLives) {
  TInstanceData& i = Make();
  // Called without any reference to the instance; the entry reaches its log because the living
  // instance receives the framework's errors.
  LogFrameworkError(QStringLiteral("framework trouble"));
  ASSERT_TRUE(WaitForLog(QStringLiteral("framework trouble")));
  EXPECT_GE(i.GetLogger()->GetEntries()->GetEntryCount(lcError), 1);
  i.Finalize();
  // Set up only after Finalize, when the instance no longer takes these errors; the capture then
  // has to receive the line.
  test::TErrorLogCapture capture;
  LogFrameworkError(QStringLiteral("after the end"));
  EXPECT_EQ(capture.Lines(), QStringList({"after the end"}));
}

// --- modules, remotes, network messages ----------------------------------------------------------

TEST_F(InstanceData, AModuleThatFailsToLoadIsReportedAndTheOthersStillLoad) {
  // The two failing modules stand between two good ones, so the test shows both that loading goes
  // on after a failure and that the order of registration is kept.
  TModuleClassList classes;
  classes.Register(RecordingModuleClass<0>());
  classes.Register(RecordingModuleClass<1>());
  classes.Register(RecordingModuleClass<2>());
  classes.Register(RecordingModuleClass<3>());
  TInstanceData& i = Make(classes);
  // Modules are loaded here and not by Make, so whatever a module needs has to be in place before
  // this call.
  i.Initialize();

  IModuleList& modules = *i.GetModules();
  // Of the four classes only the first and the last give a module; the failed ones leave no gap,
  // so the last one has index 1.
  ASSERT_EQ(modules.GetCount(), 2);
  EXPECT_EQ(modules.GetItem(0)->GetObjectClassID(), QStringLiteral("TestFirst"));
  EXPECT_EQ(modules.GetItem(1)->GetObjectClassID(), QStringLiteral("TestLast"));
  // The logger writes on its own thread, in posting order: the last module's line comes last.
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loading module TestLast...")));
  const QStringList log = Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Error loading module TestBrokenInit: cannot initialize")));
  for (const char* id : {"TestFirst", "TestBrokenCtor", "TestBrokenInit", "TestLast"})
    EXPECT_TRUE(log.contains(QStringLiteral("Loading module %1...").arg(id))) << id;
  EXPECT_TRUE(log.contains(QStringLiteral("Error loading module TestBrokenCtor: cannot construct")));

  i.Finalize();
  // The module that fails in Initialize is finalized at once, before the next one is started. The
  // one that fails in its constructor leaves no trace. The remaining two are finalized in reverse
  // order of loading.
  EXPECT_EQ(ModuleEvents(), QStringList({"Initialize TestFirst", "Initialize TestBrokenInit", "Finalize TestBrokenInit",
                                         "Initialize TestLast", "Finalize TestLast", "Finalize TestFirst"}));
  EXPECT_EQ(modules.GetCount(), 0);
}

TEST_F(InstanceData, CommandsOfTheRemoteControllerReachTheInstance) {
  TModuleClassList none;
  TInstanceData& i = Make(none);
  i.Initialize();
  // One line with two commands, separated by a semicolon. Both effects are checked, the log entry
  // and the on-air state.
  i.GetRemoteController()->ExecuteCommand(QStringLiteral("SYSTEMLOG hello studio;ON AIR"));
  // The command takes effect later and not within the call, so the state is polled while messages
  // are being pumped.
  EXPECT_TRUE(test::PumpUntil([&] { return i.GetOnAir(); }, 30s));
  EXPECT_TRUE(WaitForLog(QStringLiteral("hello studio")));
  EXPECT_TRUE(i.GetCommandList()->Contains(QStringLiteral("ON/OFF AIR")));
}

TEST_F(InstanceData, RemotesComeFromTheirCategoryThroughTheModulesClasses) {
  {
    // The block releases the configuration before the instance is made. The section "Remote0"
    // describes one remote, and its type is the class ID of TLineRemote.
    Ref<IConfiguration> config = CreateIniFileConfiguration(ConfigFolder() + QLatin1Char('/'));
    config->WriteString(ccRemote, QStringLiteral("Remote0"), QStringLiteral("Type"), QStringLiteral("TestLineRemote"));
  }
  TModuleClassList classes;
  classes.Register(TRemoteModule::ModuleClass());
  TInstanceData& i = Make(classes);
  i.Initialize();
  // Keeps the controller alive past Finalize, so that its emptied state can still be looked at.
  Ref<IRemoteController> remotes = i.GetRemoteController();
  ASSERT_EQ(remotes->GetCount(), 1);
  auto remote = std::dynamic_pointer_cast<TLineRemote>(remotes->GetItem(0));
  ASSERT_TRUE(remote);
  // Follows the whole way from the remote through the controller to the instance, which has to end
  // up on air.
  remote->Send(QStringLiteral("ON AIR"));
  EXPECT_TRUE(test::PumpUntil([&] { return i.GetOnAir(); }, 30s));
  i.Finalize();
  // Finalize takes the remotes out of the controller and switches it off, even though the test
  // still holds both.
  EXPECT_EQ(remotes->GetCount(), 0);
  EXPECT_FALSE(remotes->GetActive());
}

TEST_F(InstanceData, NetworkMessagesGoToObserversAndTheSyncModuleAndComeBackFromIt) {
  TModuleClassList classes;
  classes.Register(TSyncModule::ModuleClass());
  TInstanceData& i = Make(classes);
  i.Initialize();
  TInstanceObserver observer(i);
  // A message of the instance's own goes two ways: to its observers, and to the sync module that
  // hands it to other machines.
  i.SendNetworkMessage(QStringLiteral("CUE"), CreatePersistentString(QStringLiteral("x")));
  // section keeps the first two comma-separated fields. The second is empty here, hence the
  // trailing comma, and the third item with the data is not compared.
  EXPECT_EQ(observer.Messages().value(0).section(QLatin1Char(','), 0, 1), QStringLiteral("NETWORKMSG:CUE,"));
  EXPECT_EQ(ModuleEvents(), QStringList({"sync CUE \"x\""}));

  // A message the module received from a peer is passed on to the instance's observers.
  auto module = std::dynamic_pointer_cast<TSyncModule>(i.GetModules()->GetItem(0));
  ASSERT_TRUE(module);
  // The opposite direction: type, peer and number arrive unchanged in a NETWORKMSG, after the
  // first message, so it is at index 1.
  module->PostChangeMessage(QStringLiteral("MESSAGE_RECEIVED"), {QStringLiteral("PING"), QStringLiteral("peer"), 1});
  ASSERT_TRUE(observer.recorder.WaitFor(2));
  EXPECT_EQ(observer.Messages().value(1), QStringLiteral("NETWORKMSG:PING,peer,1"));
}

// --- services -------------------------------------------------------------------------------------

TEST_F(InstanceData, OffersItsServicesAndFindsPlaybackDevices) {
  TInstanceData& i = Make();
  EXPECT_TRUE(i.GetConfig());
  EXPECT_TRUE(i.GetLogger());
  EXPECT_TRUE(i.GetRemoteController());
  EXPECT_TRUE(i.GetDatabases());
  EXPECT_TRUE(i.GetFileManager());
  EXPECT_TRUE(i.GetSerialPortManager());
  EXPECT_TRUE(i.GetDeviceConfig());
  // Both ways of asking must lead to the same object. The typed list is cast because the general
  // getter returns the common interface.
  EXPECT_EQ(i.GetAudioDevices(adtPlayback), std::dynamic_pointer_cast<IAudioDeviceList>(i.GetPlaybackDevices()));
  EXPECT_EQ(i.GetAudioDevices(adtRecording), std::dynamic_pointer_cast<IAudioDeviceList>(i.GetRecordDevices()));
  EXPECT_FALSE(i.GetRepositoryItem(riHookOpener));
  EXPECT_EQ(&FactoryOf(instance), i.GetFactory());

  // Starts as true so that the false after the successful search shows that the function wrote it.
  bool muted = true;
  EXPECT_FALSE(i.FindPlaybackDevice(QStringLiteral("card"), muted));
  i.GetPlaybackDevices()->Add(test::PlaybackDevice(QStringLiteral("card")));
  EXPECT_TRUE(i.FindPlaybackDevice(QStringLiteral("card"), muted));
  EXPECT_FALSE(muted);
}

// Follows the item classes from their registration in the factory to their use by a list that is
// read back from XML.
TEST_F(InstanceData, ListsGetTheirItemClassesFromTheFactoryAndObjectsFollowTheCompatibilityOption) {
  const QString kind = QStringLiteral("{6DD8D659-F44A-4C59-AA82-D99FC9E5B38F}");
  const QString other = QStringLiteral("{17B04373-DD72-4131-88ED-2FAC72846A1D}");
  TInstanceData& i = Make({{"Options", "Compat3x", "on"}});
  i.GetFactory()->RegisterClass(kind, CreateAdapter<TPlainObject>(), 0);
  i.GetFactory()->RegisterClass(other, CreateAdapter<TNotSerializable>(), 0);

  TSerializableItemClasses classes = i.GetSerializableItemClasses(kind);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].info->GetClassID(), QStringLiteral("Plain"));
  // The entry holds a function that makes the object for a given instance; the list of classes
  // itself contains no objects.
  auto object = std::dynamic_pointer_cast<TPlainObject>(classes[0].create(instance));
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->UseCompat3x());
  i.SetOptions(i.GetOptions().Exclude(goCompat3x));
  // The object was made while the option was on and still follows the change, so it asks the
  // instance each time and keeps no copy of the option.
  EXPECT_FALSE(object->UseCompat3x());
  // A kind nobody registered gives an empty result and not an error.
  EXPECT_TRUE(i.GetSerializableItemClasses(QStringLiteral("{00000000-0000-0000-0000-000000000000}")).empty());

  TSerializableItemClasses wrong = i.GetSerializableItemClasses(other);
  ASSERT_EQ(wrong.size(), 1u);
  // Looking up the kind still works; the mismatch shows only when an object is created, because
  // this class is not serializable.
  EXPECT_THROW(wrong[0].create(instance), EIntfCastError);

  // A stored list reads its items back through the classes the factory holds for its item kind.
  auto list = CreateObject<TPlainList>(instance);
  list->Add(CreateObject<TPlainObject>(instance));
  list->Add(CreateObject<TPlainObject>(instance));
  auto copy = CreateObject<TPlainList>(instance);
  // The copy starts empty and names no item classes, so it can only recreate the two items with
  // the class registered for its item ID.
  copy->LoadFromXML(list->GetXMLDoc()->GetDocumentElement());
  ASSERT_EQ(copy->GetCount(), 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<TPlainObject>(copy->GetSerializableListItem(1)));
}

// --- lifecycle ------------------------------------------------------------------------------------

TEST_F(InstanceData, FinalizeStopsItsThreadsAndEmptiesItsServicesTwiceOver) {
  TInstanceData& i = Make();
  // The execution thread and the dispatcher's delay thread, by their thread IDs.
  std::atomic<pid_t> executionThread{0}, delayThread{0};
  i.ExecuteAsync(Runnable([&] { executionThread = gettid(); }));
  IMessageDispatcher& dispatcher = *i.GetMessageDispatcher();
  // The callback notes the thread it runs on. With a delayed message that is the dispatcher's
  // delay thread.
  const TMessageHandle handle = dispatcher.CreateQueue([&](const Ref<IBaseMessage>&) { delayThread = gettid(); }, false);
  dispatcher.PostMessageDelayed(handle, 1, NewMessage(0, QStringLiteral("PING")));
  ASSERT_TRUE(test::PumpUntil([&] { return executionThread != 0 && delayThread != 0; }, 30s));
  // The callback writes to a local variable, so the queue is removed once the thread ID is known.
  dispatcher.DeleteQueue(handle);
  // On Linux each living thread of the process has an entry in this folder, so a missing one means
  // that the thread has ended.
  const auto alive = [](pid_t thread) { return QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(thread)); };
  EXPECT_TRUE(alive(executionThread));

  // A window or thread may hold the settings past the end; what was written is on disk all the same.
  Ref<IConfiguration> held = i.GetConfig();
  // Written just before the end and with a reference still held, so the value cannot get to disk
  // merely because the configuration object is destroyed.
  held->WriteString(ccSerial, QStringLiteral("Options"), QStringLiteral("ShowAllPorts"), QStringLiteral("on"));

  i.Finalize();
  // The second call must do nothing; TearDown relies on this as well.
  i.Finalize();
  // A new configuration object reads from the folder, so this sees what is on disk and not what
  // the held object has in memory.
  EXPECT_EQ(CreateIniFileConfiguration(ConfigFolder() + QLatin1Char('/'))
                ->ReadString(ccSerial, QStringLiteral("Options"), QStringLiteral("ShowAllPorts"), {}),
            QStringLiteral("on"));
  held.reset();
  EXPECT_TRUE(test::PumpUntil([&] { return !alive(executionThread); }, 30s));
  EXPECT_TRUE(i.IsFinalized());
  EXPECT_FALSE(i.GetLogger());
  EXPECT_FALSE(i.GetConfig());
  EXPECT_FALSE(i.GetDatabases());
  // Unlike the logger and the settings, the module list is still there after the end, but empty.
  EXPECT_EQ(i.GetModules()->GetCount(), 0);
  // Nothing runs after the end, and asking does no harm.
  i.ExecuteAsync(Runnable([] { TRunLog::Get().Add(QStringLiteral("late")); }));
  i.SetOnAir(true);
  i.SetName(QStringLiteral("late"));
  instance.reset();
  // The dispatcher (and its delay thread) goes with the last object of the instance.
  EXPECT_TRUE(test::PumpUntil([&] { return !alive(delayThread); }, 30s));
  // Checked after both threads are gone, so the runnable cannot be merely late: it was never run.
  EXPECT_FALSE(TRunLog::Get().Entries().contains(QStringLiteral("late")));
}

TEST_F(InstanceData, DroppingTheOwnersReferenceFinalizesTheInstance) {
  // Counted before the instance is made and compared with "at most", so threads that were there
  // already do not matter, not even if they end meanwhile.
  const int delayThreads = CountThreads(QStringLiteral("DelayThread"));
  TModuleClassList classes;
  classes.Register(RecordingModuleClass<0>());
  Make(classes);
  instance->Initialize();
  Ref<IInstanceData> copy = instance;
  instance.reset();
  // The second reference keeps the instance going, so dropping the fixture's own must not finalize
  // anything yet.
  EXPECT_TRUE(ModuleEvents().filter(QStringLiteral("Finalize")).isEmpty());
  // The last reference goes here without a call to Finalize, and the module must be finalized all
  // the same.
  copy.reset();
  EXPECT_EQ(ModuleEvents(), QStringList({"Initialize TestFirst", "Finalize TestFirst"}));
  EXPECT_TRUE(test::PumpUntil([&] { return CountThreads(QStringLiteral("DelayThread")) <= delayThreads; }, 30s));
}

TEST_F(InstanceData, AnInstanceThatFailsToBuildIsTakenApartAndRaises) {
  // Taken before the attempt, as no instance is left afterwards whose threads could be looked up
  // by ID.
  const int messageThreads = CountThreads(QStringLiteral("MessageThread"));
  const int delayThreads = CountThreads(QStringLiteral("DelayThread"));
  // The error from Construct has to reach the caller. Nothing is assigned to the fixture's
  // instance, so TearDown has nothing to do.
  EXPECT_THROW(TInstanceData::Create<TFailingInstance>(root.path()), EMessage);
  // Threads may need a moment to end, so the counts are polled. Both kinds must be back to where
  // they were, which shows that the half-finished instance was really taken apart.
  EXPECT_TRUE(test::PumpUntil([&] {
    return CountThreads(QStringLiteral("MessageThread")) <= messageThreads &&
           CountThreads(QStringLiteral("DelayThread")) <= delayThreads;
  }, 30s));
}

}  // namespace
}  // namespace velora
