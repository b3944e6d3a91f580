// The MIDI module and remote over a JACK server on its dummy driver: the "MIDI test port" is a
// pair of virtual ports the test makes, which the module lists among its devices.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <condition_variable>
#include <cstdlib>

#include "audiolib/jack_server.h"
#include "remote_test_support.h"
#include "remotes/midi.h"
#include "module_script_support.h"

namespace velora {
namespace {

// What the virtual input of the test port received.
struct TReceived {
  // RtMidi's JACK backend calls the callback on its own thread, while the tests read from theirs,
  // so messages is touched only with this mutex held.
  std::mutex mutex;
  std::vector<std::vector<unsigned char>> messages;
  // A static function, because RtMidi takes a plain function pointer plus a user pointer; data is
  // the TReceived given to setCallback. The message is copied, since the vector belongs to RtMidi.
  // The TReceived has to outlive the input that calls it.
  static void Callback(double, std::vector<unsigned char>* message, void* data) {
    auto* self = static_cast<TReceived*>(data);
    std::lock_guard lock(self->mutex);
    self->messages.push_back(*message);
  }
  // Takes the lock itself, so a caller that already holds the mutex must not call it: std::mutex
  // is not recursive.
  size_t Count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
};

// Messages travel from a virtual port over JACK into the module, and the tests look at the
// commands or dispatcher messages that come out. Delivery is asynchronous, so a test first proves
// the connection with throw-away messages and only then sends those it judges.
class MidiRemote : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure inside a helper leaves only the helper. The macro makes SetUp return too, so
    // no JACK client is created when the server did not start.
    ASSERT_NO_FATAL_FAILURE(jack_.Start("velora-midi"));
    // Set before the environment creates the module, so the setting is there from the module's
    // first moment. The test's own ports are opened with UNIX_JACK, and both sides must use the
    // same MIDI system to see each other.
    setenv("VELORA_MIDI_API", "jack", 1);
    // The virtual ports have to exist before the module is asked for its devices below. An output
    // made here is a source of messages, so the module sees it as an input device. The client name
    // matters as well: Connections() looks for "VeloraTest:".
    testOut_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "VeloraTest");
    testOut_->openVirtualPort("MIDI test port");
    otherOut_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "VeloraOther");
    otherOut_->openVirtualPort("MIDI other port");
    testIn_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "VeloraTestIn");
    // RtMidi drops system-exclusive messages by default; the first false lets them through, which
    // the output tests need. Timing and active-sensing messages stay filtered, so they cannot
    // disturb the counts.
    testIn_->ignoreTypes(false, true, true);
    // Installed before the port opens, so no message can land in RtMidi's internal queue instead
    // of received_.
    testIn_->setCallback(&TReceived::Callback, &received_);
    testIn_->openVirtualPort("MIDI test port");
    // The list type is spelled out because make_unique cannot deduce a bare braced list.
    t_ = std::make_unique<test::TRemoteTestEnvironment>(
        std::initializer_list<const TModuleClass*>{&TWindowsMidiModule::ModuleClass()});
    module_ = std::dynamic_pointer_cast<TWindowsMidiModule>(t_->env.instance->Modules().GetItem(0));
    // A device's number is its index in this list. The names are matched by contains, so a client
    // name or other text around the port name does no harm. A port that is not found leaves its
    // number at -1, which the assertions below catch.
    Ref<IStrings> devices = module_->GetInputDevices();
    for (int i = 0; i < devices->GetCount(); ++i) {
      if (devices->GetItem(i).contains(QStringLiteral("MIDI test port"))) testDevice_ = i;
      if (devices->GetItem(i).contains(QStringLiteral("MIDI other port"))) otherDevice_ = i;
    }
    ASSERT_GE(testDevice_, 0) << devices->GetCommaText().toStdString();
    ASSERT_GE(otherDevice_, 0);
  }
  // Runs even when SetUp stopped halfway; the pointers not yet set are null and their reset does
  // nothing. Users go before what they use: module and environment first, then the test's ports,
  // and the server last, when no client is left on it.
  void TearDown() override {
    module_.reset();
    t_.reset();
    testIn_.reset();
    testOut_.reset();
    otherOut_.reset();
    unsetenv("VELORA_MIDI_API");
    jack_.Stop();
  }
  void Send(std::vector<unsigned char> message, RtMidiOut* out = nullptr) { (out ? out : testOut_.get())->sendMessage(&message); }
  // Sends the message and then a marker the remote's last rule answers; what ran before it.
  QStringList Run(const std::vector<unsigned char>& message) {
    // The marker goes out on the same port after the message, so once its command has run, the
    // commands of the message have run too. That also makes an empty result meaningful. It needs a
    // loaded rule for status 191 and data 127 with the command "END $DATA2": number 5 is sent as
    // BF 7F 05 and answered by "END 5".
    const qsizetype before = t_->Executed().size();
    Send(message);
    // The number travels in a MIDI data byte, which holds 0 to 127. Prime() uses at most 100
    // numbers, which leaves 27 for the calls of Run() in one test.
    const int n = ++markers_;
    Send({0xBF, 0x7F, static_cast<unsigned char>(n)});
    const QString marker = QStringLiteral("END %1").arg(n);
    EXPECT_TRUE(t_->WaitForCommand(marker, std::chrono::seconds(20)));
    QStringList ran = t_->Executed().mid(before);
    ran.removeAll(marker);
    return ran;
  }
  // After a device is opened, JACK connects its port within a few process cycles: messages sent
  // before that are not delivered. Markers are sent until one arrives.
  void Prime() {
    // At most 100 tries of 100 ms, about ten seconds. Each try has a new number, so the wait is
    // for this try's own answer. The rules must be loaded and the remote active before the call.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int n = ++markers_;
      Send({0xBF, 0x7F, static_cast<unsigned char>(n)});
      if (t_->WaitForCommand(QStringLiteral("END %1").arg(n), std::chrono::milliseconds(100))) return;
    }
    // Not fatal: the failure is recorded and the calling test goes on.
    ADD_FAILURE() << "the test port was never connected";
  }
  // The ports connected to the test port's output (jack_lsp -c).
  int Connections(const std::string& port) {
    std::istringstream lines(audio::fixtures::Run("jack_lsp", {"-s", jack_.Name(), "-c"}, 20).out);
    std::string line;
    // jack_lsp prints a port at the start of a line and its connections indented below it. The
    // flag is on while the last unindented line was the wanted port, and indented lines are
    // counted only then. The colon in "VeloraTest:" keeps out the client "VeloraTestIn", whose
    // port has the same name.
    bool in = false;
    int count = 0;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line[0] != ' ' && line[0] != '\t')
        in = line.find(port) != std::string::npos && line.find("VeloraTest:") == 0;
      else if (in)
        ++count;
    }
    return count;
  }

  // Declared first and so destroyed last, after the clients below. In the same way received_
  // outlives testIn_, whose callback writes to it.
  audio::test::JackTestServer jack_;
  TReceived received_;
  std::unique_ptr<RtMidiOut> testOut_, otherOut_;
  std::unique_ptr<RtMidiIn> testIn_;
  std::unique_ptr<test::TRemoteTestEnvironment> t_;
  Ref<TWindowsMidiModule> module_;
  int testDevice_ = -1, otherDevice_ = -1;
  // Shared by Prime() and Run(), so a number is not used twice within a test.
  int markers_ = 0;
};

TEST_F(MidiRemote, RulesTurnMessagesIntoCommands) {
  const QString device = QStringLiteral("Device=%1").arg(testDevice_);
  // The rules are written in decimal and the messages below in hex: 144 is 0x90, 64 is 0x40, 176
  // is 0xB0. A rule with Data2 but no condition compares for equality. Rule 6 answers the markers
  // of Prime() and Run().
  t_->LoadRemotes({
      {"Type=MIDI", device,
       "Command0_Type=MidiCommand", "Command0_Status=144", "Command0_Data1=64", "Command0_Data2=127", "Command0_Command=EQUALS 127",
       "Command1_Type=MidiCommand", "Command1_Status=144", "Command1_Data1=64", "Command1_Data2Condition=Any", "Command1_Command=ANY $DATA2",
       "Command2_Type=MidiCommand", "Command2_Status=144", "Command2_Data1=64", "Command2_Data2=0", "Command2_Command=ZERO",
       "Command3_Type=MidiCommand", "Command3_Status=144", "Command3_Data1=64", "Command3_Data2=127", "Command3_Command=SECOND",
       "Command4_Type=MidiCommand", "Command4_Enabled=off", "Command4_Status=144", "Command4_Data1=64", "Command4_Data2Condition=Any", "Command4_Command=DISABLED",
       "Command5_Type=MidiCommand", "Command5_Status=176", "Command5_Data1=7", "Command5_Data2Condition=Any", "Command5_Command=TEST $DATA2/127",
       "Command6_Type=MidiCommand", "Command6_Status=191", "Command6_Data1=127", "Command6_Data2Condition=Any", "Command6_Command=END $DATA2"},
      // Another device's remote with a rule for the same note.
      {"Type=MIDI", QStringLiteral("Device=%1").arg(otherDevice_),
       "Command0_Type=MidiCommand", "Command0_Status=144", "Command0_Data1=64", "Command0_Data2Condition=Any", "Command0_Command=OTHER"},
  });
  ASSERT_EQ(t_->controller->GetCount(), 2);
  t_->controller->SetActive(true);
  Prime();
  struct Case {
    std::vector<unsigned char> message;
    QStringList ran;
  };
  // The commands are expected in rule order, with several rules firing for one message. Data 0x7F
  // meets rules 0, 1 and 3 but not rule 2, which wants 0; data 0x00 meets 1 and 2. $DATA2 is
  // filled in as a decimal number, so 0x40 gives 64.
  const Case cases[] = {
      {{0x90, 0x40, 0x7F}, {"EQUALS 127", "ANY 127", "SECOND"}},
      {{0x90, 0x40, 0x00}, {"ANY 0", "ZERO"}},
      {{0x90, 0x40, 0x40}, {"ANY 64"}},
      {{0x80, 0x40, 0x7F}, {}},  // another status
      {{0x90, 0x41, 0x7F}, {}},  // another note
      {{0xB0, 0x07, 0x40}, {"TEST 64/127"}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the checks of all cases share one line.
    SCOPED_TRACE(c.ran.join('|').toStdString());
    EXPECT_EQ(Run(c.message), c.ran);
  }
  EXPECT_FALSE(t_->Executed().contains("OTHER"));
  // A stopped remote does nothing.
  t_->controller->GetItem(0)->SetEnabled(false);
  // With the remote stopped, nothing would answer a marker, so the test waits a fixed 300 ms
  // instead. The message on the other port matches no rule of the remote that still runs.
  Send({0x90, 0x40, 0x7F});
  Send({0xBF, 0x7F, 0x7F}, otherOut_.get());
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  // The one "SECOND" comes from the first case; had the stopped remote reacted, there would be
  // two. "END 127" cannot stem from a marker, as the numbers reach 106 at most: 100 from Prime()
  // and six from Run().
  EXPECT_EQ(t_->Executed().count("SECOND"), 1);
  EXPECT_EQ(t_->Executed().count("END 127"), 0);
}

TEST_F(MidiRemote, ADeviceOpensOnceForAllItsUsers) {
  const QString device = QStringLiteral("Device=%1").arg(testDevice_);
  t_->LoadRemotes({{"Type=MIDI", device}, {"Type=MIDI", device}});
  t_->controller->SetActive(true);
  module_->AcquireInputDevice(testDevice_);  // the configuration form's monitor
  // Two remotes and the direct acquire make three users, yet JACK shows a single connection.
  EXPECT_EQ(module_->UseCount(testDevice_), 3);
  EXPECT_EQ(Connections("MIDI test port"), 1);
  t_->controller->SetActive(false);
  // Stopping the remotes gives back two of the three uses; the remaining one keeps the port
  // connected until its release below.
  EXPECT_EQ(Connections("MIDI test port"), 1);
  module_->ReleaseInputDevice(testDevice_);
  EXPECT_EQ(module_->UseCount(testDevice_), 0);
  EXPECT_EQ(Connections("MIDI test port"), 0);
  EXPECT_THROW(module_->AcquireInputDevice(99), ERangeError);
}

// Devices are numbered in the order the system lists them, which a re-plug can change: the stored
// name wins over the stored number.
TEST_F(MidiRemote, TheStoredDeviceNameWinsOverTheNumber) {
  const QString name = module_->GetInputDevices()->GetItem(testDevice_);
  // The number and the name point to different devices on purpose, so the use counts show which of
  // them was followed.
  t_->LoadRemotes({{"Type=MIDI", QStringLiteral("Device=%1").arg(otherDevice_), "DeviceName=" + name,
                    "Command0_Type=MidiCommand", "Command0_Status=191", "Command0_Data1=127",
                    "Command0_Data2Condition=Any", "Command0_Command=END $DATA2"}});
  t_->controller->SetActive(true);
  EXPECT_EQ(module_->UseCount(testDevice_), 1);
  EXPECT_EQ(module_->UseCount(otherDevice_), 0);
  // Passes only if the test port was really opened, because the markers are sent there and not to
  // the other port.
  Prime();
  EXPECT_EQ(t_->errors.Lines().filter(QStringLiteral("is now number")).size(), 1);
  // Choosing a device by number stores its name with it.
  auto remote = std::dynamic_pointer_cast<TMidiRemote>(t_->controller->GetItem(0));
  // The remote is running, so the change moves its use at once: the new device is acquired and the
  // old one released.
  remote->SetDevice(otherDevice_);
  EXPECT_EQ(remote->GetDeviceName(), module_->GetInputDevices()->GetItem(otherDevice_));
  EXPECT_EQ(module_->UseCount(otherDevice_), 1);
  EXPECT_EQ(module_->UseCount(testDevice_), 0);
}

TEST_F(MidiRemote, MessagesArePublishedWithTheirDeviceAndSysExWhole) {
  test::TMessageRecorder recorder;
  const TMessageHandle handle = t_->env.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  module_->AddObserver(handle);
  module_->AcquireInputDevice(testDevice_);
  // Once the port is connected (a first message arrives), the two under test are sent.
  for (int attempt = 0; attempt < 100 && recorder.Seen().empty(); ++attempt) {
    Send({0xBF, 0x7F, 0x00});
    recorder.WaitFor(1, std::chrono::milliseconds(100));
  }
  const size_t primed = recorder.Seen().size();
  ASSERT_GT(primed, 0u);
  // The count asked for is not expected to be reached. The call serves to let first messages still
  // under way arrive for 300 ms, so that the index taken next lies behind them.
  recorder.WaitFor(primed + 100, std::chrono::milliseconds(300));
  const size_t first = recorder.Seen().size();
  Send({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
  Send({0x90, 0x3C, 0x64});
  ASSERT_TRUE(recorder.WaitFor(first + 2));
  const auto all = recorder.Seen();
  // Only what came after the first messages; the two under test are then at 0 and 1, in the order
  // they were sent.
  const std::vector<test::TSeenMessage> seen(all.begin() + qsizetype(first), all.end());
  ASSERT_EQ(seen[0].message->GetMessageType(), "MIDI_SYSEX");
  EXPECT_EQ(seen[0].message->GetData(0).toInt(), testDevice_);
  // The block is published with its F0 and F7 framing bytes, as a single value after the device
  // number.
  EXPECT_EQ(seen[0].message->GetData(1).toByteArray(), QByteArray::fromHex("F07E7F0601F7"));
  ASSERT_EQ(seen[1].message->GetMessageType(), "MIDI_MESSAGE");
  EXPECT_EQ((QList<int>{seen[1].message->GetData(0).toInt(), seen[1].message->GetData(1).toInt(),
                        seen[1].message->GetData(2).toInt(), seen[1].message->GetData(3).toInt()}),
            (QList<int>{testDevice_, 0x90, 0x3C, 0x64}));
  module_->ReleaseInputDevice(testDevice_);
  // The queue calls into the recorder, a local of this test, so it has to go before the recorder
  // does.
  t_->env.instance->GetMessageDispatcher()->DeleteQueue(handle);
}

TEST_F(MidiRemote, TheOutputTableSendsToOpenDevicesByNumber) {
  const QStringList outputs = midi_out::OutputDevices();
  EXPECT_EQ(module_->GetOutputDevices()->GetCount(), outputs.size());
  int device = -1;
  // The port found here is testIn_, the receiving half of the pair; to the module a virtual input
  // is a place to send to.
  for (int i = 0; i < outputs.size(); ++i)
    if (outputs[i].contains(QStringLiteral("MIDI test port"))) device = i;
  ASSERT_GE(device, 0) << outputs.join(',').toStdString();
  // Written out because EXPECT_THROW checks the type of an exception but not its text.
  try {
    midi_out::Short(device, 0x90, 0x3C, 0x7F);
    FAIL() << "sent on a closed device";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("MIDI device %1 is not open").arg(device));
  }
  midi_out::Open(device);
  // Sent until the connection JACK makes within a few cycles carries one, then counted afresh.
  for (int attempt = 0; attempt < 100 && received_.Count() == 0; ++attempt) {
    midi_out::Short(device, 0xBF, 0x7F, 0x00);
    test::PumpUntil([&] { return received_.Count() > 0; }, std::chrono::milliseconds(100));
  }
  ASSERT_GT(received_.Count(), 0u);
  // Several first messages may have been sent before one arrived; the stragglers get 200 ms, so
  // that clearing the list removes them as well.
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  {
    // The lock is held for this block only. Count() and the callback need the mutex during the
    // next wait, which would otherwise never get its messages.
    std::lock_guard lock(received_.mutex);
    received_.messages.clear();
  }
  midi_out::Short(device, 0x90, 0x3C, 0x7F);
  midi_out::SysEx(device, QByteArray::fromHex("F07E7F0601F7"));
  ASSERT_TRUE(test::PumpUntil([&] { return received_.Count() >= 2; }, std::chrono::seconds(20)));
  {
    std::lock_guard lock(received_.mutex);
    EXPECT_EQ(received_.messages[0], (std::vector<unsigned char>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(received_.messages[1], (std::vector<unsigned char>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  }
  midi_out::Close(device);
  // The device is closed by now: a second close and a send both raise the error for a device that
  // is not open, while a negative number is a range error.
  EXPECT_THROW(midi_out::Close(device), EMessage);
  EXPECT_THROW(midi_out::SysEx(device, "x"), EMessage);
  EXPECT_THROW(midi_out::Open(-1), ERangeError);
}

// The script routines over the same table, as one script sends: the not-open errors, a note-on for
// middle C at full velocity on channel 1, a system-exclusive block as one message, the empty block,
// the device list in the system log and a failing open.
TEST_F(MidiRemote, ScriptRoutinesSendToTheTestPort) {
  test::RegisterPrint(t_->env.instance);
  const QStringList outputs = midi_out::OutputDevices();
  int device = -1;
  for (int i = 0; i < outputs.size(); ++i)
    if (outputs[i].contains(QStringLiteral("MIDI test port"))) device = i;
  ASSERT_GE(device, 0);
  // Five past the end of the list, so no device has this number and RtMidi answers with its
  // invalid-parameter error.
  const std::string d = std::to_string(device), missing = std::to_string(outputs.size() + 5);
  auto run = [&](const std::string& body) {
    return test::RunWithPlugins(t_->env.instance, "begin\n" + body + "end.\n");
  };
  // The order counts: the first case needs the device closed, and the last one opens it and leaves
  // it open. The open device outlasts the script, so the later scripts can send without opening it
  // again. Opening it twice is no error.
  struct Case {
    std::string body, printed;
  } cases[] = {
      {"  MidiOut(" + d + ", 144, 60, 127);\n", "error: Runtime error: (2,3) MIDI device " + d + " is not open"},
      {"  Print(midiOutGetNumDevs);\n", std::to_string(outputs.size()) + "\n"},
      {"  MidiOutOpen(" + missing + ");\n", "error: Runtime error: (2,3) MidiOutOpen (device " + missing + "): Error " +
                                                  std::to_string(int(RtMidiError::INVALID_PARAMETER))},
      {"  MidiOutOpen(-1);\n", "error: Runtime error: (2,3) MIDI device number out of range (-1)"},
      {"  MidiOutOpen(" + d + ");\n  MidiOutOpen(" + d + ");\n  Print('open');\n", "open\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.body), c.printed) << c.body;
  // Sent until the connection JACK makes within a few cycles carries one, then counted afresh.
  for (int attempt = 0; attempt < 100 && received_.Count() == 0; ++attempt) {
    run("  MidiOut(" + d + ", 191, 127, 0);\n");
    test::PumpUntil([&] { return received_.Count() > 0; }, std::chrono::milliseconds(100));
  }
  ASSERT_GT(received_.Count(), 0u);
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  {
    std::lock_guard lock(received_.mutex);
    received_.messages.clear();
  }
  EXPECT_EQ(run("  MidiOut(" + d + ", 144, 60, 127);\n  MidiOutSysEx(" + d + ", #$F0#$7E#$7F#$06#$01#$F7);\n"
                "  try\n    MidiOutSysEx(" + d + ", '');\n  except\n    on E: Exception do Print(E.Message);\n  end;\n"
                "  MidiOutListDevices;\n  MidiOutClose(" + d + ");\n  MidiOut(" + d + ", 144, 60, 0);\n"),
            "MIDI SysEx data is empty\nerror: Runtime error: (11,3) MIDI device " + d + " is not open");
  ASSERT_TRUE(test::PumpUntil([&] { return received_.Count() >= 2; }, std::chrono::seconds(20)));
  {
    std::lock_guard lock(received_.mutex);
    EXPECT_EQ(received_.messages[0], (std::vector<unsigned char>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(received_.messages[1], (std::vector<unsigned char>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    // Exactly two: neither the empty block nor the note after the close reached the port.
    EXPECT_EQ(received_.messages.size(), 2u);
  }
  // This instance has no system log: its lines go to the framework's error log.
  const QStringList log = t_->errors.Lines();
  for (int i = 0; i < outputs.size(); ++i)
    EXPECT_TRUE(log.contains(QStringLiteral("Device %1: %2").arg(i).arg(outputs[i]))) << log.join('\n').toStdString();
}

// The events of background scripts: what an open input receives reaches OnMidiMessage and
// OnMidiSysEx; a script without OnMidiSysEx gets its OnMidiMessage calls only.
TEST_F(MidiRemote, BackgroundScriptsHearTheOpenInputs) {
  test::RegisterPrint(t_->env.instance);
  // The output is collected outside the fixture, so text from an earlier test could otherwise end
  // the waiting loop below too early.
  test::ScriptOutput().clear();
  auto both = TVeloraNotificationScript::Create(t_->env.instance, 0);
  both->Source = QStringLiteral(
      "procedure OnMidiMessage(device, status, data1, data2: integer);\n"
      "begin Print('both ' + IntToStr(status) + ' ' + IntToStr(data1) + ' ' + IntToStr(data2)); end;\n"
      "procedure OnMidiSysEx(device: integer; bytes: string);\n"
      "begin Print('sysex ' + IntToStr(Length(bytes)) + ' ' + IntToStr(Ord(bytes[2]))); end;\nbegin end.\n");
  auto one = TVeloraNotificationScript::Create(t_->env.instance, 0);
  one->Source = QStringLiteral(
      "procedure OnMidiMessage(device, status, data1, data2: integer);\n"
      "begin Print('one ' + IntToStr(device)); end;\nbegin end.\n");
  // Both scripts are compiled before their subscriptions are read and before messages are handed
  // to their plugins.
  both->Compile();
  one->Compile();
  EXPECT_GE(both->SubscribedMessages()->IndexOf(QStringLiteral("MIDI_SYSEX")), 0);
  // What the module publishes while the test port is open, handed to both scripts in order.
  const TMessageHandle handle = t_->env.instance->GetMessageDispatcher()->CreateQueue(
      [&](const Ref<IBaseMessage>& message) {
        // One queue serves both scripts, which fixes the order of their lines: for each message
        // first "both", then "one".
        for (const auto& script : {both, one})
          for (const auto& plugin : script->NotificationPlugins()) plugin->ProcessMessage(message);
      },
      false);
  t_->env.instance->GetMessageDispatcher()->SubscribeToMessage(handle, QStringLiteral("MIDI_MESSAGE"));
  t_->env.instance->GetMessageDispatcher()->SubscribeToMessage(handle, QStringLiteral("MIDI_SYSEX"));
  module_->AcquireInputDevice(testDevice_);
  // Once the port is connected (a first message reaches the scripts), the two under test are sent.
  for (int attempt = 0; attempt < 100 && test::ScriptOutput().empty(); ++attempt) {
    Send({0xBF, 0x7F, 0x00});
    test::PumpUntil([] { return !test::ScriptOutput().empty(); }, std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(test::ScriptOutput().empty());
  // Late first messages would print between the expected lines, so they are given 300 ms before
  // the output is cleared.
  test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  test::ScriptOutput().clear();
  Send({0x90, 0x3C, 0x64});
  Send({0xF0, 0x7E, 0x7F, 0xF7});
  // 0x90, 0x3C and 0x64 print as 144, 60 and 100. The block has four bytes and, as script strings
  // count from 1, bytes[2] is 0x7E, or 126. No "one" line follows the block, because that script
  // has no handler for it.
  const std::string expected = "both 144 60 100\none " + std::to_string(testDevice_) + "\nsysex 4 126\n";
  // The block was sent last, so its line shows that the note's lines are there as well.
  EXPECT_TRUE(test::PumpUntil([&] { return std::string(test::ScriptOutput()).find("sysex") != std::string::npos; },
                              std::chrono::seconds(20)));
  EXPECT_NE(std::string(test::ScriptOutput()).find(expected), std::string::npos) << test::ScriptOutput();
  module_->ReleaseInputDevice(testDevice_);
  // The queue's function holds references to the two local scripts and must be gone before they
  // are.
  t_->env.instance->GetMessageDispatcher()->DeleteQueue(handle);
}

// The stored forms of the rules, and the older one-key form, which is read but never written.
TEST(MidiRemoteSettings, RulesAreStoredAsNumberedKeysAndOldMessagesRead) {
  setenv("JACK_NO_START_SERVER", "1", 1);  // no MIDI system here: the module lists no devices
  test::TRemoteTestEnvironment t{&TWindowsMidiModule::ModuleClass()};
  // The old form packs a rule into hex digits: 90407F is status 144, data 64 and 127, compared for
  // equality. In 90C07F the second byte is 0x40 with the top bit set, and the rule comes out with
  // data 64 and the condition Greater.
  t.LoadRemotes({{"Type=MIDI", "Device=2", "Command0_Type=MidiCommand", "Command0_Status=176",
                  "Command0_Data2Condition=Any", "Command0_Command=FADER $DATA2", "Message0=90407F",
                  "Action0=PLAYER 1-1 START", "Message1=90C07F", "Action1=PLAYER 1-1 STOP", "Message2=",
                  "Message4=90808F"}});
  auto remote = std::dynamic_pointer_cast<TMidiRemote>(t.controller->GetItem(0));
  Ref<IMidiCommandList> rules = remote->GetCommands();
  // Command0 and the messages 0 to 2 make four rules. Message4 adds none, as there is no Message3
  // before it.
  ASSERT_EQ(rules->GetCount(), 4);
  struct Expect {
    int status, data1, data2;
    TDataCondition condition;
    const char* command;
  };
  const Expect expected[] = {{176, 0, 0, dcAny, "FADER $DATA2"},
                             {144, 64, 127, dcEquals, "PLAYER 1-1 START"},
                             {144, 64, 127, dcGreater, "PLAYER 1-1 STOP"},
                             {0, 0, 0, dcEquals, ""}};
  for (int i = 0; i < 4; ++i) {
    auto rule = std::dynamic_pointer_cast<TMidiCommand>(rules->GetItem(i));
    SCOPED_TRACE(i);
    EXPECT_EQ(rule->GetStatus(), expected[i].status);
    EXPECT_EQ(rule->GetData1(), expected[i].data1);
    EXPECT_EQ(rule->GetData2(), expected[i].data2);
    EXPECT_EQ(rule->GetData2Condition(), expected[i].condition);
    EXPECT_EQ(rule->GetCommand(), expected[i].command);
  }
  // Entries with a space are quoted in the comma text, so only entries without spaces are looked
  // up here.
  const QStringList saved = t.controller->GetConfig()->GetItem(0)->GetCommaText().split(',');
  // The rules read from the old form follow Command0 and are stored under the next numbers:
  // Message0 as Command1, Message1 as Command2.
  for (const char* line : {"Type=MIDI", "Device=2", "Command0_Type=MidiCommand", "Command0_Status=176",
                           "Command0_Data2Condition=Any", "Command1_Status=144", "Command2_Data2Condition=Greater"})
    EXPECT_TRUE(saved.contains(QString::fromLatin1(line))) << line;
  EXPECT_TRUE(saved.filter(QStringLiteral("Message")).isEmpty());
  EXPECT_TRUE(saved.filter(QStringLiteral("Action")).isEmpty());
  // The conditions, "*" with any value.
  EXPECT_TRUE(DataConditionHolds(dcAny, 5, 100));
  // Equal values are the boundary: "less or equal" still holds for 5 and 5, "not equal" does not.
  EXPECT_TRUE(DataConditionHolds(dcLessOrEqual, 5, 5));
  EXPECT_FALSE(DataConditionHolds(dcNotEquals, 5, 5));
}

}  // namespace
}  // namespace velora
