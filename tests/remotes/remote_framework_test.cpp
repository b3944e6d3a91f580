// The remote base and the remote list: command lines, loading and saving the "Remote%d" sections,
// activation with its retries and the errors it logs.
#include <gtest/gtest.h>

#include <atomic>

#include "remote_test_support.h"
#include "application/ini_configuration.h"
#include "remotes/core_remote_module.h"
#include "remotes/serial_remote.h"

namespace velora {
namespace {

// A kind whose device fails to open with the text the test sets (none: it opens).
QString gFlakyError;
std::mutex gFlakyMutex;
std::atomic<int> gFlakyStarts{0};

class TFlakyRemote final : public TBaseRemote {
public:
  using TBaseRemote::TBaseRemote;
  ~TFlakyRemote() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFlakyRemote>(
        {ClassIDAttribute(QStringLiteral("Flaky")), ClassDescriptionAttribute(QStringLiteral("Flaky device"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls =
        TPersistentClass::Declare<TFlakyRemote>(&TBaseRemote::PersistentClass(), [](auto&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void StartRemote() override {
    ++gFlakyStarts;
    std::lock_guard lock(gFlakyMutex);
    if (!gFlakyError.isEmpty()) throw EMessage(gFlakyError);
  }
};

void SetFlakyError(const QString& text) {
  std::lock_guard lock(gFlakyMutex);
  gFlakyError = text;
}

class TFlakyModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFlakyModule>({ClassIDAttribute(QStringLiteral("FlakyRemote"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TFlakyModule>(
        {ProvidesClassAttribute<TFlakyRemote>(QString::fromLatin1(IRemote::IID), 0)});
    return cls;
  }
};

QStringList ActivationErrors(const QStringList& lines) { return lines.filter(QStringLiteral("(de-)activating")); }

TEST(RemoteFramework, ALineOfTwoCommandsGivesTwoExecuteMessagesInOrder) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  auto remote = CreateObject<TSerialRemote>(t.env.instance);
  t.controller->Add(remote);
  remote->ExecuteCommand(QStringLiteral("PLAYER 1-1 START;PLAYER 1-2 START"));
  remote->ExecuteCommand(QString());  // nothing
  remote->ExecuteCommand(QStringLiteral("END"));
  ASSERT_TRUE(t.WaitForCommand(QStringLiteral("END")));
  EXPECT_EQ(t.Executed(), (QStringList{"PLAYER 1-1 START", "PLAYER 1-2 START", "END"}));
}

TEST(RemoteFramework, SectionsThatMakeNoRemoteAreLoggedAndSkipped) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass(), &TFlakyModule::ModuleClass()};
  t.LoadRemotes({{"Type=Serial", "Port=COM1"}, {"Port=COM2"}, {"Type=Foo"}, {"Type=Flaky"}});
  ASSERT_EQ(t.controller->GetCount(), 2);
  EXPECT_EQ(t.controller->GetItem(0)->GetCaption(), "Serial port (COM1)");
  EXPECT_EQ(t.controller->GetItem(1)->GetCaption(), "Flaky device");
  EXPECT_EQ(t.errors.Lines(), (QStringList{"Error creating object : Type is not specified.",
                                           "Error creating object Foo: Unknown class: Foo"}));
}

TEST(RemoteFramework, WithOneKindASectionWithoutTypeMakesThatKind) {
  test::TRemoteTestEnvironment t{&TFlakyModule::ModuleClass()};
  t.LoadRemotes({{"Enabled=on"}});
  ASSERT_EQ(t.controller->GetCount(), 1);
  EXPECT_EQ(t.controller->GetItem(0)->GetCaption(), "Flaky device");
}

TEST(RemoteFramework, SavedSectionsStartWithTheirType) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass(), &TFlakyModule::ModuleClass()};
  t.LoadRemotes({{"Port=COM3", "Enabled=off", "Type=Serial"}, {"Type=Flaky"}});
  Ref<IConfigValuesList> saved = t.controller->GetConfig();
  ASSERT_EQ(saved->GetCount(), 2);
  EXPECT_EQ(saved->GetItem(0)->GetCommaText(), "Type=Serial,Enabled=off,Port=COM3");
  EXPECT_EQ(saved->GetItem(1)->GetCommaText(), "Type=Flaky,Enabled=on");
}

// A gap in the numbering ends the list as before, but the sections behind it are neither lost
// nor silently ignored: the load says so, and a save writes them back after the list.
TEST(RemoteFramework, SectionsBehindAGapAreLoggedAndSavedBack) {
  test::TRemoteTestEnvironment t{&TCoreRemoteModule::ModuleClass()};
  IConfiguration& config = *t.env.instance->Configuration();
  const auto section = [&](const QString& name, const QString& port) {
    config.WriteString(ccRemote, name, QStringLiteral("Type"), QStringLiteral("Serial"));
    config.WriteString(ccRemote, name, QStringLiteral("Port"), port);
  };
  section(QStringLiteral("Remote0"), QStringLiteral("COM1"));
  section(QStringLiteral("Remote2"), QStringLiteral("COM3"));
  section(QStringLiteral("Remote7"), QStringLiteral("COM8"));
  section(QStringLiteral("Remotes"), QStringLiteral("COM9"));  // no number: not a remote
  LoadRemoteSections(t.env.instance, *t.controller, config);
  ASSERT_EQ(t.controller->GetCount(), 1);
  EXPECT_EQ(t.errors.Lines(), QStringList{"Remote1 is missing; Remote2 and later sections were not loaded"});

  config.WriteMultiSectionValues(ccRemote, QStringLiteral("Remote"),
                                 RemoteSectionsToSave(*t.controller, t.controller->GetConfig()));
  EXPECT_FALSE(config.SectionExists(ccRemote, QStringLiteral("Remote7")));
  LoadRemoteSections(t.env.instance, *t.controller, config);
  ASSERT_EQ(t.controller->GetCount(), 3);
  QStringList captions;
  for (int i = 0; i < 3; ++i) captions << t.controller->GetItem(i)->GetCaption();
  EXPECT_EQ(captions, (QStringList{"Serial port (COM1)", "Serial port (COM3)", "Serial port (COM8)"}));
  EXPECT_EQ(t.errors.Lines().size(), 1);
  EXPECT_EQ(t.controller->GetUnloadedSections(), nullptr);
}

// A start that fails is tried again while the remote stays active; each new error text is logged
// once, with the remote's caption.
TEST(RemoteFramework, AFailedStartIsRetriedAndEachErrorLoggedOnce) {
  // A handler on the shared delivery thread may hold the remote list's last reference as the
  // environment ends, and so end the instance a moment after this test: its threads wait on this
  // clock until they are joined, so the clock is never freed.
  static VirtualClock* const kClock = new VirtualClock;
  VirtualClock& clock = *kClock;
  Clock::SetCurrent(&clock);
  {
    test::TRemoteTestEnvironment t{&TFlakyModule::ModuleClass()};
    SetFlakyError(QStringLiteral("device is away"));
    gFlakyStarts = 0;
    t.LoadRemotes({{"Type=Flaky"}});
    auto remote = std::dynamic_pointer_cast<TFlakyRemote>(t.controller->GetItem(0));
    t.controller->SetActive(true);
    EXPECT_TRUE(remote->GetActive());
    EXPECT_FALSE(remote->IsStarted());
    // The clock moves in steps of the retry interval until the next try has run (a step made
    // before the retry thread sleeps again only starts its wait anew).
    const auto nextTry = [&](int starts) {
      for (int step = 0; step < 50 && gFlakyStarts < starts; ++step) {
        clock.Advance(std::chrono::seconds(10));
        test::PumpUntil([&] { return gFlakyStarts >= starts; }, std::chrono::milliseconds(200));
      }
      ASSERT_EQ(gFlakyStarts, starts);
    };
    nextTry(2);
    SetFlakyError(QStringLiteral("device is busy"));
    nextTry(3);
    nextTry(4);
    SetFlakyError(QString());
    nextTry(5);
    ASSERT_TRUE(test::PumpUntil([&] { return remote->IsStarted(); }));
    EXPECT_EQ(ActivationErrors(t.errors.Lines()),
              (QStringList{"Error (de-)activating object \"Flaky device\": device is away",
                           "Error (de-)activating object \"Flaky device\": device is busy"}));
    // Stopped while failing: no more tries.
    SetFlakyError(QStringLiteral("device is away"));
    t.controller->SetActive(false);
    t.controller->SetActive(true);
    t.controller->SetActive(false);
    const int starts = gFlakyStarts;
    clock.Advance(std::chrono::seconds(30));
    EXPECT_EQ(gFlakyStarts, starts);
    SetFlakyError(QString());
  }
  Clock::SetCurrent(nullptr);
}

}  // namespace
}  // namespace velora
