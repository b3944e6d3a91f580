// The instance's own commands and the command list of a playout layout.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "application/instance_commands.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "application/streaming_services.h"
#include "framework/core_test_support.h"
#include "framework/natural_compare.h"
#include "framework/strings.h"

namespace velora {
namespace {

// A module with commands of its own that also runs a streaming encoder.
class TTestEncoderModule final : public TModule, public virtual IEncoderModule {
public:
  using TModule::TModule;
  // Only the listener count matters here; the rest of the mixer is the streaming library's.
  class TEncoder final : public TUpdateObject, public virtual IBassStreamingEncoder {
  public:
    using TUpdateObject::TUpdateObject;
    // The natural-order test at the end relies on this number: the placeholder text "%# listening"
    // must expand to "42 listening" through this encoder.
    int32_t GetListeners() override { return 42; }
    int32_t GetSamplerate() override { return 44100; }
    void SetSamplerate(int32_t) override {}
    int32_t GetDuckLevel() override { return 0; }
    void SetDuckLevel(int32_t) override {}
    int32_t GetDuckSpeed() override { return 0; }
    void SetDuckSpeed(int32_t) override {}
    int32_t GetSilenceLevel() override { return 0; }
    void SetSilenceLevel(int32_t) override {}
    int32_t GetHighPriorityFadeDuration() override { return 0; }
    void SetHighPriorityFadeDuration(int32_t) override {}
    bool GetInputEnabled(TEncoderInput) override { return false; }
    void SetInputEnabled(TEncoderInput, bool) override {}
    bool GetLocalOutputEnabled() override { return false; }
    void SetLocalOutputEnabled(bool) override {}
    TEncoderOptions GetOptions() override { return {}; }
    void SetOptions(TEncoderOptions) override {}
    TEncoderState GetState() override { return {}; }
    void Connect(bool) override {}
    void Disconnect() override {}
    Ref<IEncoderConnectionList> GetConnections() override { return nullptr; }
    int32_t GetEffectiveChannelCount() override { return 2; }
    int32_t GetEffectiveRegionCount() override { return 1; }
    int32_t GetRegionCount() override { return 1; }
    Ref<IBassMixer> GetMixerInterface(TBassStreamingMixer) override { return nullptr; }
    Ref<ILevelInfo> GetMixerLevelInfo(TBassStreamingMixer) override { return nullptr; }
    Ref<ILevelInfo> GetInputLevelInfo(TEncoderInput) override { return nullptr; }
    Ref<IBassDSPPluginList> GetDSPPlugins(TEncoderDSPHook) override { return nullptr; }
    Ref<IBassDSPPluginList> GetInputDSPPlugins(TEncoderInput) override { return nullptr; }
    TTimeValue GetSilenceDuration() override { return {}; }
  };
  Ref<IStrings> GetCommandList() override {
    Ref<IStrings> list = TStringsAdapter::Create();
    list->Add(QStringLiteral("ENCODER CONNECT"));
    list->Add(QStringLiteral("ENCODER DISCONNECT"));
    // A module may repeat a built-in command (the cart wall module lists its modes too).
    list->Add(QStringLiteral("CARTWALL MODE ON AIR"));
    return list;
  }
  // Each call makes a new encoder for the module's instance, so no state is carried from one call
  // to the next. Callers see the same fixed values each time.
  Ref<IBassStreamingEncoder> GetEncoder() override { return CreateObject<TEncoder>(fInstance); }
};

// Builds the message ProcessInstanceMessage is tested with: type EXECUTE, sender 1, and the whole
// command line as its single data item, unsplit and untrimmed.
Ref<IBaseMessage> Execute(const QString& command) { return NewMessage(1, QStringLiteral("EXECUTE"), {command}); }

// Gives the test instance a real logger, so that commands which write to the system log can be
// checked by reading the entries back.
struct TCommandFixture {
  TCommandFixture() {
    logger = CreateObject<TLogger>(env.instance, env.instance->Configuration());
    env.instance->SetLogger(logger);
  }
  ~TCommandFixture() {
    // Both references to the logger, the instance's and the fixture's, are given up before the
    // wait. The logger was created with the instance, so waiting first could find the instance
    // still in use.
    env.instance->SetLogger(nullptr);
    logger.reset();
    test::AwaitSoleOwner(env.instance);
  }
  QStringList Entries() { return test::LogEntryTexts(*logger); }
  // Declared before the logger, so it is destroyed after it: members go in reverse order of
  // declaration.
  test::TServicesTestEnvironment env;
  Ref<TLogger> logger;
};

TEST(InstanceCommands, OnAirCommandsAreMatchedWholeAndExactly) {
  struct Case {
    const char* command;
    // The on-air state set before the command and the one expected after it.
    bool before, after;
    bool handled;  // SetOnAir called
  };
  // The toggle is tried from both states. The rows with lower case, a trailing blank and an extra
  // word show that only the exact text counts: "ON AIR " leaves the instance off air.
  const Case cases[] = {
      {"ON AIR", false, true, true},      {"OFF AIR", true, false, true},   {"ON/OFF AIR", false, true, true},
      {"ON/OFF AIR", true, false, true},  {"on air", false, false, false},  {"ON AIR ", false, false, false},
      {"ON AIR NOW", false, false, false}, {"PLAYER 1-1 START", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TCommandFixture f;
    f.env.instance->SetOnAir(c.before);
    // Setting the starting state went through SetOnAir as well, so the counter starts again here
    // and counts only what the command causes.
    f.env.instance->onAirCalls = 0;
    // The result is true even for rows such as "on air" that change nothing: it tells that the
    // message type was dealt with, not that the command was known.
    EXPECT_TRUE(ProcessInstanceMessage(*f.env.instance, Execute(QString::fromUtf8(c.command))));
    EXPECT_EQ(f.env.instance->GetOnAir(), c.after);
    // The state alone could not tell an ignored command from one that set the same value again;
    // the number of calls can.
    EXPECT_EQ(f.env.instance->onAirCalls, c.handled ? 1 : 0);
  }
}

TEST(InstanceCommands, SystemLogCommandLogsItsTextAsInformation) {
  TCommandFixture f;
  ProcessInstanceMessage(*f.env.instance, Execute(QStringLiteral("SYSTEMLOG")));  // needs a blank after the word
  // Lower case is not recognised here either, so this line must leave no entry.
  ProcessInstanceMessage(*f.env.instance, Execute(QStringLiteral("systemlog quiet")));
  // Two blanks follow the word, yet the entry expected below is "Hello world" without a leading
  // blank.
  ProcessInstanceMessage(*f.env.instance, Execute(QStringLiteral("SYSTEMLOG  Hello world")));
  // A remote's text with a line break stays one line.
  ProcessInstanceMessage(*f.env.instance, Execute(QStringLiteral("SYSTEMLOG a\r\nforged")));
  ASSERT_TRUE(test::PumpUntil([&] { return !f.Entries().isEmpty(); }));
  // An end marker: once "end" can be read, the entries logged before it are there too, so the
  // exact comparison below also proves that the first two commands logged nothing.
  f.logger->SystemLog(lcDebug, QStringLiteral("end"), true);
  ASSERT_TRUE(test::PumpUntil([&] { return f.Entries().contains(QStringLiteral("end")); }));
  // The carriage return and the line feed each become one blank, which is why "a" and "forged" are
  // two blanks apart.
  EXPECT_EQ(f.Entries(), (QStringList{"Hello world", "a  forged", "end"}));
  EXPECT_EQ(f.logger->GetEntries()->GetItem(0)->GetCategory(), lcInfo);
}

TEST(InstanceCommands, NetworkMessagesArePassedOnAndOthersIgnored) {
  TCommandFixture f;
  EXPECT_TRUE(ProcessInstanceMessage(
      *f.env.instance, NewMessage(1, QStringLiteral("MESSAGE_RECEIVED"), {QStringLiteral("peer"), 7, QStringLiteral("data"), 9})));
  ASSERT_EQ(f.env.instance->notified.size(), 1);
  EXPECT_EQ(f.env.instance->notified[0].first, QStringLiteral("NETWORKMSG"));
  // Four data items went in and three come out: the last one, 9, is not passed on.
  EXPECT_EQ(f.env.instance->notified[0].second, (QVariantList{QStringLiteral("peer"), 7, QStringLiteral("data")}));
  // A message type the function does not know gives false, unlike an EXECUTE message with an
  // unknown command.
  EXPECT_FALSE(ProcessInstanceMessage(*f.env.instance, NewMessage(1, QStringLiteral("LIST_CHANGE"), {1u})));
}

// Copies the built list into a QStringList, so that the tests can filter, search and count its
// lines.
QStringList CommandList(test::TServicesTestInstance& instance) {
  Ref<IStrings> list = BuildInstanceCommandList(instance);
  QStringList lines;
  for (int i = 0; i < list->GetCount(); ++i) lines << list->GetItem(i);
  return lines;
}

TEST(InstanceCommands, CommandListForOnePlaylistWithTwoPlayers) {
  test::TServicesTestEnvironment env;
  // One playlist with two players and no cart players. The values are the playlist count, the
  // players of each playlist and the cart player count.
  env.instance->playout = {1, {2}, 0};
  const QStringList lines = CommandList(*env.instance);
  // 14 + 1 + 60 makes 75 lines for a player; the total further down counts them as 2 * 75.
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^PLAYER 1-1 "))).size(), 14 + 1 + 60);
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^PLAYER 1-2 "))).size(), 14 + 1 + 60);
  EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^CARTWALL"))).isEmpty());
  // Two players form one pair, so there is exactly one swap line, and not a second one for 2 and
  // 1.
  EXPECT_EQ(lines.filter(QStringLiteral(" SWAP ")), QStringList{QStringLiteral("PLAYLIST 1 SWAP 1 2")});
  EXPECT_TRUE(lines.filter(QStringLiteral("AllowAutomation")).isEmpty());
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^PLAYLIST 1 OPTION "))).size(), 15 * 3);
  for (const char* line : {"PLAYER 1-2 OPTION AutoLoad ON", "PLAYER 1-1 START/PAUSE/STOP", "PLAYER 1-1 PFL ON/OFF",
                           "PFL CUEIN SET", "PFL STARTNEXT DELETE", "AUTOMATION 1 FORCENEXT", "EXTRAPFL SAVE VMD",
                           "PLAYLIST 1 OPTION RepeatMode ON/OFF", "PLAYLIST 1 MIXEDITOR SELECTION", "ON/OFF AIR",
                           "ALL PLAYERS STOP"})
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
  EXPECT_FALSE(lines.contains(QStringLiteral("PLAYER 1-1 (none)")));
  // The groups add up to 150 + 2 + 8 + 85 + 5 + 66 + 3 = 319 lines. A command added to or dropped
  // from the list changes this sum, even if the checks above still pass.
  EXPECT_EQ(lines.size(), 2 * 75 + 2 + 8 + (5 + 16 * 5) + 5 + (11 + 1 + 9 + 45) + 3);
  // removeDuplicates returns how many lines it took out, so 0 means that each line is unique. It
  // works on a copy because lines is const.
  EXPECT_EQ(QStringList(lines).removeDuplicates(), 0);
  EXPECT_EQ(env.instance->updateDevicesCalls, 1);
}

TEST(InstanceCommands, CommandListIsInNaturalOrderWithCartsAndModules) {
  test::TServicesTestEnvironment env;
  // Ten playlists are needed for a two-digit number in the sort, with one player each, and two
  // cart players.
  env.instance->playout = {10, std::vector<int>(10, 1), 2};
  env.instance->Modules().Add(CreateObject<TTestEncoderModule>(env.instance));
  const QStringList lines = CommandList(*env.instance);
  // Plain text order would put "PLAYLIST 10" before "PLAYLIST 2", as "1" sorts before "2"; natural
  // order compares the numbers.
  EXPECT_LT(lines.indexOf(QStringLiteral("PLAYLIST 2 NEXT")), lines.indexOf(QStringLiteral("PLAYLIST 10 NEXT")));
  // Comparing each line with the one before it is enough to show that the whole list is sorted.
  for (int i = 1; i < lines.size(); ++i) EXPECT_LE(StrNatCompare(lines[i - 1], lines[i], false), 0) << lines[i].toStdString();
  for (const char* line : {"CARTWALL MODE OFF AIR IF PFL", "CARTWALL 2 CLICK", "CARTWALL 2 START/FADEOUT",
                           "CARTWALL 1 VOLUME", "CARTWALL 2 EXTRAPFL ON/OFF", "ENCODER CONNECT", "ENCODER DISCONNECT"})
    EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
  EXPECT_TRUE(lines.filter(QStringLiteral(" SWAP ")).isEmpty());  // one player each
  // The test module repeats "CARTWALL MODE ON AIR", so this also shows that a line coming from two
  // sources is listed once.
  EXPECT_EQ(QStringList(lines).removeDuplicates(), 0);
  // The same module gives the listener count of the placeholders.
  EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%# listening"), env.instance, nullptr, 0, 45000, {}),
            QStringLiteral("42 listening"));
}

TEST(InstanceCommands, NoPlaylistsGiveNoPlaylistCommands) {
  test::TServicesTestEnvironment env;
  env.instance->playout = {0, {}, 0};
  const QStringList lines = CommandList(*env.instance);
  // The pattern is tied to the start of the line, so "ALL PLAYERS START", checked next, does not
  // count as a player command.
  EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^(PLAYER|AUTOMATION|PLAYLIST) "))).isEmpty());
  EXPECT_TRUE(lines.contains(QStringLiteral("ALL PLAYERS START")));
}

}  // namespace
}  // namespace velora
