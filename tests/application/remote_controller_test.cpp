// The remote controller: command lines split into "EXECUTE" messages, remote input, PFL counting.
#include <gtest/gtest.h>

#include "application/instance_services_double.h"
#include "application/remote_controller.h"
#include "framework/core_test_support.h"

namespace velora {
namespace {

// A remote that sends the command lines the test gives it.
class TControllerLineRemote final : public TConfigObject, public virtual IRemote {
public:
  using TConfigObject::TConfigObject;
  void Send(const QString& line) { PostChangeMessage(QStringLiteral("REMOTE_COMMAND"), {line}); }
};

struct TControllerFixture {
  TControllerFixture() {
    controller = CreateObject<TRemoteController>(env.instance);
    handle = env.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    controller->AddObserver(handle);
  }
  ~TControllerFixture() {
    env.instance->GetMessageDispatcher()->DeleteQueue(handle);
    controller.reset();
    test::AwaitSoleOwner(env.instance);
  }
  // What reached the observer: "TYPE:first value" per message.
  QStringList Sent() { return recorder.Names(); }

  test::TMessageRecorder recorder;
  test::TServicesTestEnvironment env;
  Ref<TRemoteController> controller;
  TMessageHandle handle = 0;
};

TEST(RemoteController, CommandLinesAreSplitAtSemicolons) {
  struct Case {
    const char* line;
    QStringList sent;
  };
  const Case cases[] = {
      {"PLAYER 1-1 START; PLAYER 1-2 START", {"EXECUTE:PLAYER 1-1 START", "EXECUTE:PLAYER 1-2 START"}},
      {"A;;B", {"EXECUTE:A", "EXECUTE:B"}},
      {";A", {"EXECUTE:A"}},
      {"A ;B", {"EXECUTE:A ", "EXECUTE:B"}},
      {"  ON AIR  ", {"EXECUTE:ON AIR"}},
      {"", {}},
      {"   ", {}},
      {" ; ;", {}},
      {"on air", {"EXECUTE:on air"}},  // passed on unchanged: observers decide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TControllerFixture f;
    f.controller->ExecuteCommand(QString::fromUtf8(c.line));
    f.controller->ExecuteCommand(QStringLiteral("END"));  // every message before it has arrived once this has
    ASSERT_TRUE(f.recorder.WaitFor(c.sent.size() + 1));
    EXPECT_EQ(f.Sent(), c.sent + QStringList{QStringLiteral("EXECUTE:END")});
  }
}

// For callers that split a line before filling in values: what they send stays one command.
TEST(RemoteController, SendCommandKeepsTheCommandWhole) {
  TControllerFixture f;
  f.controller->SendCommand(QStringLiteral("SYSTEMLOG news; AUTOMATION 1 OFF"));
  f.controller->SendCommand(QString());
  f.controller->ExecuteCommand(QStringLiteral("END"));
  ASSERT_TRUE(f.recorder.WaitFor(2));
  EXPECT_EQ(f.Sent(), (QStringList{"EXECUTE:SYSTEMLOG news; AUTOMATION 1 OFF", "EXECUTE:END"}));
}

TEST(RemoteController, RemoteCommandsReachTheObserversInOrder) {
  TControllerFixture f;
  auto remote = CreateObject<TControllerLineRemote>(f.env.instance);
  f.controller->Add(remote);
  EXPECT_EQ(f.controller->GetItem(0), remote);
  remote->Send(QStringLiteral("AUTOMATION 1 ON;PLAYER 1-1 START"));
  remote->Send(QStringLiteral("SYSTEMLOG hello"));
  ASSERT_TRUE(test::PumpUntil([&] { return f.Sent().filter(QStringLiteral("EXECUTE:")).size() == 3; }));
  EXPECT_EQ(f.Sent().filter(QStringLiteral("EXECUTE:")), (QStringList{"EXECUTE:AUTOMATION 1 ON", "EXECUTE:PLAYER 1-1 START", "EXECUTE:SYSTEMLOG hello"}));
  f.controller->Clear();
  remote.reset();
}

TEST(RemoteController, PflCounterAnnouncesFirstAndLastRequest) {
  TControllerFixture f;
  f.controller->BeginPFL();
  f.controller->BeginPFL();
  EXPECT_EQ(f.controller->GetPFLCount(), 2);
  f.controller->EndPFL();
  f.controller->EndPFL();
  f.controller->EndPFL();  // one too many: the counter stays at zero, nothing is sent
  EXPECT_EQ(f.controller->GetPFLCount(), 0);
  // So the next request is announced again.
  f.controller->BeginPFL();
  EXPECT_EQ(f.controller->GetPFLCount(), 1);
  f.controller->ExecuteCommand(QStringLiteral("END"));
  ASSERT_TRUE(f.recorder.WaitFor(4));
  EXPECT_EQ(f.Sent(), (QStringList{"PFL_ON", "PFL_OFF", "PFL_ON", "EXECUTE:END"}));
}

TEST(RemoteController, CopiesArePassiveRemoteListsWithTheRemoteSections) {
  TControllerFixture f;
  auto copy = f.controller->CreateEmpty();
  auto* list = dynamic_cast<TRemoteList*>(copy.get());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsPassive());
  EXPECT_EQ(dynamic_cast<IRemoteController*>(copy.get()), nullptr);
  EXPECT_EQ(f.controller->GetSectionPrefix(), QStringLiteral("Remote"));
}

}  // namespace
}  // namespace velora
