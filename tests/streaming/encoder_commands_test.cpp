// The streaming mixer's text commands through the remote controller, its command list, and the
// five encoder action kinds with their stored forms.
#include <gtest/gtest.h>

#include "application/remote_controller.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/item_test_support.h"
#include "streaming/encoder_actions.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// Sends text commands to a running mixer and then reads the mixer's own state, so that parsing,
// dispatch and effect are checked together. The fixture starts a mixer with three connections on
// the no-audio device, and Execute returns only after a command has been handled or the wait for
// it has failed. The command-list and action tests further down each make their own
// TStreamingFixture, with the audio part only where a mixer is needed. Actions bypass the command
// text: they are created by class identifier and executed, and the mixer is read directly
// afterwards.
class EncoderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third connection only marks where the mixer's handling has got to (Execute).
    for (int i = 0; i < 3; ++i) {
      const QString section = QStringLiteral("Connection%1").arg(i);
      Setting(section, QStringLiteral("Type"), QStringLiteral("LocalAudio"));
      Setting(section, QStringLiteral("PlaybackDevice"), kNoAudioDeviceID);
    }
    // The settings have to be written before this call, because the mixer's connection list is
    // made from them. Sections Connection0 to Connection2 become list items 0 to 2, which the
    // commands address as 1 to 3.
    fx.StartStreaming({icpAudio});
    encoder =
        std::dynamic_pointer_cast<TBassStreamingEncoder>(EncoderModule(fx.instance)->GetEncoder());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the encoder
    // without checking it again.
    ASSERT_TRUE(encoder);
  }
  void Setting(const QString& section, const QString& key, const QString& value) {
    fx.WriteSetting(QStringLiteral("encoder"), section, key, value);
  }
  // Sends the command the way remotes and scripts do, and waits until the mixer has handled it.
  void Execute(const QString& command) {
    fx.instance->GetRemoteController()->ExecuteCommand(command);
    // A marker command after it: once the mixer has seen the marker it has seen the command.
    const Ref<IEncoderConnection> marker = Connection(2);
    // Read before the marker command goes out; read later, it could already hold the toggled value
    // and the wait below would never see a change.
    const bool before = marker->GetEnabled();
    fx.instance->GetRemoteController()->ExecuteCommand(
        QStringLiteral("ENCODER CONNECTION 3 ON/OFF"));
    // On a timeout the assertion leaves only Execute: the calling test goes on, and the marker
    // connection is not set back.
    ASSERT_TRUE(PumpUntil([&] { return marker->GetEnabled() != before; })) << command.toStdString();
    // Set back directly rather than by another command, so the marker connection leaves Execute as
    // it entered and a test sees no lasting change in it.
    marker->SetEnabled(before);
  }
  // Takes the zero-based list index, one less than the number in a command: "ENCODER CONNECTION 1
  // OFF" acts on Connection(0).
  Ref<IEncoderConnection> Connection(int index) {
    return encoder->GetConnections()->GetItem(index);
  }

  TStreamingFixture fx;
  // Declared after the fixture, so this reference is released before the fixture is destroyed.
  Ref<TBassStreamingEncoder> encoder;
};

TEST_F(EncoderCommandsTest, CommandsSwitchTheMixer) {
  struct Case {
    const char* command;
    std::function<bool(TBassStreamingEncoder&)> holds;
  };
  const auto connected = [](TBassStreamingEncoder& e) {
    return e.GetState() == TEncoderState::esConnected;
  };
  const auto disconnected = [](TBassStreamingEncoder& e) {
    return e.GetState() == TEncoderState::esDisconnected;
  };
  // Makes a predicate for the wanted state; the flag is captured by value because the predicate is
  // called after this call has returned.
  const auto local = [](bool on) {
    return [on](TBassStreamingEncoder& e) { return e.GetLocalOutputEnabled() == on; };
  };
  // The rows run in order on one mixer, and each starts from the state the row before left. The
  // first CONNECT/DISCONNECT finds the mixer disconnected and connects it, the second finds it
  // connected and disconnects it, so moving a row changes what its neighbours must expect.
  const std::vector<Case> cases = {
      {"ENCODER CONNECT", connected},
      {"encoder disconnect", connected},  // lower case: ignored
      {"ENCODER DISCONNECT", disconnected},
      {"ENCODER CONNECT/DISCONNECT", connected},
      {"ENCODER CONNECT/DISCONNECT", disconnected},
      {"ENCODER LOCALOUTPUT OFF", local(false)},
      {"ENCODER LOCALOUTPUT ON", local(true)},
      {"ENCODER LOCALOUTPUT ON/OFF", local(false)},
      {"ENCODER LOCALOUTPUT ON/OFF", local(true)},
      {"ENCODER LOCALOUTPUT on", local(true)},
  };
  for (const Case& c : cases) {
    Execute(QString::fromLatin1(c.command));
    EXPECT_TRUE(c.holds(*encoder)) << c.command;
  }
}

TEST_F(EncoderCommandsTest, InputCommandsForEveryInput) {
  for (int i = 0; i < kEncoderInputCount; ++i) {
    const auto input = TEncoderInput(i);
    // The command uses the input's key in upper case, as in "ENCODER INPUT MIC ON".
    const QString base = QStringLiteral("ENCODER INPUT ") + EncoderInputKey(input).toUpper();
    Execute(base + QStringLiteral(" ON"));
    EXPECT_TRUE(encoder->GetInputEnabled(input)) << i;
    Execute(base + QStringLiteral(" OFF"));
    EXPECT_FALSE(encoder->GetInputEnabled(input)) << i;
    Execute(base + QStringLiteral(" ON/OFF"));
    EXPECT_TRUE(encoder->GetInputEnabled(input)) << i;
    // The input is on at this point, so a toggle that was obeyed in lower case would show as off.
    Execute(base + QStringLiteral(" on/off"));
    EXPECT_TRUE(encoder->GetInputEnabled(input)) << i << " lower case ignored";
    // Switches the input off again, so it is not left on while the following inputs are tested.
    encoder->SetInputEnabled(input, false);
  }
}

TEST_F(EncoderCommandsTest, MicToggleTwiceLeavesItAsItWasAndPostsTwoToggles) {
  TChangeWatch watch(fx.instance, *encoder);
  Execute(QStringLiteral("ENCODER INPUT MIC ON/OFF"));
  Execute(QStringLiteral("ENCODER INPUT MIC ON/OFF"));
  EXPECT_FALSE(encoder->GetInputEnabled(TEncoderInput::eiMic));
  // The final state alone cannot tell two toggles from none, so the posted messages are counted
  // too. The filter drops other entries the watch may have collected.
  EXPECT_EQ(watch.Settled().filter(ENCODER_INPUTTOGGLE + QStringLiteral(":3")).size(), 2);
}

TEST_F(EncoderCommandsTest, ConnectionCommandsEnableAndDisableOneConnection) {
  ASSERT_EQ(encoder->GetConnections()->GetCount(), 3);
  Execute(QStringLiteral("ENCODER CONNECT"));
  // Waits for a real connection first, so that the OFF below meets a connected one and not one
  // still connecting.
  ASSERT_TRUE(PumpUntil(
      [&] { return Connection(0)->GetState() == TEncoderConnectionState::ecsConnected; }));

  Execute(QStringLiteral("ENCODER CONNECTION 1 OFF"));
  EXPECT_FALSE(Connection(0)->GetEnabled());
  // Read without a further wait: once the command has been handled, the disabled connection must
  // already be disconnected. Coming back after ON may take longer, so that check pumps.
  EXPECT_EQ(Connection(0)->GetState(), TEncoderConnectionState::ecsDisconnected)
      << "disabled while connected";
  EXPECT_EQ(Connection(1)->GetState(), TEncoderConnectionState::ecsConnected);
  Execute(QStringLiteral("ENCODER CONNECTION 1 ON"));
  EXPECT_TRUE(Connection(0)->GetEnabled());
  EXPECT_TRUE(PumpUntil(
      [&] { return Connection(0)->GetState() == TEncoderConnectionState::ecsConnected; }));
  Execute(QStringLiteral("ENCODER CONNECTION 2 ON/OFF"));
  EXPECT_FALSE(Connection(1)->GetEnabled());
  Execute(QStringLiteral("ENCODER CONNECTION 2 ON/OFF"));
  EXPECT_TRUE(Connection(1)->GetEnabled());
}

TEST_F(EncoderCommandsTest, ConnectionNumberOutsideTheListIsReportedAndChangesNothing) {
  // The two numbers lie just outside the valid range of 1 to 3: 0 would be index -1 and 4 would be
  // index 3. Both commands say OFF while the connections are enabled, so hitting the first or
  // second by mistake would show.
  for (const char* command : {"ENCODER CONNECTION 0 OFF", "ENCODER CONNECTION 4 OFF"}) {
    Execute(QString::fromLatin1(command));
    EXPECT_TRUE(Connection(0)->GetEnabled()) << command;
    EXPECT_TRUE(Connection(1)->GetEnabled()) << command;
  }
  const QStringList warnings = fx.LogLines().filter(QStringLiteral("Invalid connection"));
  // Fatal, because the lines below index both entries; they are expected in the order the commands
  // were sent.
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("Invalid connection 0")));
  EXPECT_TRUE(warnings[1].contains(QStringLiteral("Invalid connection 4")));
  Execute(QStringLiteral("ENCODER CONNECTION 1 OFF"));
  EXPECT_FALSE(Connection(0)->GetEnabled()) << "the handler still works afterwards";
}

TEST(EncoderCommandList, LocalOutputThenConnectThenEachInputInOrder) {
  TStreamingFixture fx;
  // Started without the audio part, so the list has to be available from the module even when
  // there is no mixer.
  fx.StartStreaming();
  const Ref<IStrings> commands = EncoderModule(fx.instance)->GetCommandList();
  QStringList list;
  for (int i = 0; i < commands->GetCount(); ++i) list << commands->GetItem(i);
  // Three local output commands, three connect commands and three for each of six inputs: 3 + 3 +
  // 6 * 3 = 24.
  ASSERT_EQ(list.size(), 24);
  EXPECT_EQ(list.mid(0, 9),
            (QStringList{"ENCODER LOCALOUTPUT ON", "ENCODER LOCALOUTPUT OFF",
                         "ENCODER LOCALOUTPUT ON/OFF", "ENCODER CONNECT", "ENCODER DISCONNECT",
                         "ENCODER CONNECT/DISCONNECT", "ENCODER INPUT PLAYER ON",
                         "ENCODER INPUT PLAYER OFF", "ENCODER INPUT PLAYER ON/OFF"}));
  EXPECT_EQ(list.mid(21), (QStringList{"ENCODER INPUT AUX ON", "ENCODER INPUT AUX OFF",
                                       "ENCODER INPUT AUX ON/OFF"}));
  // The inputs begin at index 6 with three entries each, so index 12 = 6 + 2 * 3 is the first
  // command of the third input.
  EXPECT_EQ(list[12], QStringLiteral("ENCODER INPUT HIGHPRIORITY ON"));
  // The numbered connection commands are handled by the mixer but not offered in the list.
  // "CONNECT/DISCONNECT" does not contain the filter text.
  EXPECT_TRUE(list.filter(QStringLiteral("CONNECTION")).isEmpty());
}

// ---- actions

Ref<IAction> NewEncoderAction(const Ref<IInstanceData>& instance, const QString& classID) {
  // Creation goes through the instance's factory by identifier text, so the tests depend on the
  // kinds being registered and not only on their classes.
  return Supports<IAction>(
      InstanceFactory(instance)->CreateObjectByClassID(QString::fromLatin1(IAction::IID), classID));
}

TEST(EncoderActions, KindsAreRegisteredUnderTheirIdentifiers) {
  TStreamingFixture fx;
  fx.StartStreaming();
  for (const char* id : {"EncoderConnect", "EncoderDisconnect", "EncoderSwitchInput",
                         "EncodeLocalOutputEnable", "EncoderLocalOutputDisable"}) {
    Ref<IAction> action = NewEncoderAction(fx.instance, QString::fromLatin1(id));
    ASSERT_TRUE(action) << id;
    // The class information is reached through the common base class. The raw pointer stays valid
    // because action holds the object for the rest of the pass.
    auto* object = dynamic_cast<TBaseEncoderAction*>(action.get());
    ASSERT_TRUE(object) << id;
    EXPECT_EQ(object->GetClassInfo()->GetClassCategory(), QStringLiteral("Encoder")) << id;
  }
}

TEST(EncoderActions, RunningOneWithoutAMixerRaises) {
  TStreamingFixture fx;
  fx.StartStreaming();  // no audio part: the module has no mixer
  for (const char* id : {"EncoderConnect", "EncoderSwitchInput", "EncodeLocalOutputEnable"}) {
    Ref<IAction> action = NewEncoderAction(fx.instance, QString::fromLatin1(id));
    try {
      // Creating the action works without a mixer; only executing it raises. The failure on the
      // next line is recorded only if Execute returns normally.
      action->Execute(-1, 0);
      ADD_FAILURE() << id << " ran";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("BassStreaming module not found.")) << id;
    }
  }
}

TEST(EncoderActions, RunningThemDrivesTheMixer) {
  TStreamingFixture fx;
  fx.StartStreaming({icpAudio});
  Ref<IBassStreamingEncoder> encoder = EncoderModule(fx.instance)->GetEncoder();
  // Makes a new action with its default settings for each run, so nothing but the mixer carries
  // state from one step to the next.
  const auto run = [&](const char* id) {
    NewEncoderAction(fx.instance, QString::fromLatin1(id))->Execute(-1, 0);
  };
  run("EncoderConnect");
  EXPECT_EQ(encoder->GetState(), TEncoderState::esConnected);
  run("EncoderDisconnect");
  EXPECT_EQ(encoder->GetState(), TEncoderState::esDisconnected);
  run("EncoderLocalOutputDisable");
  EXPECT_FALSE(encoder->GetLocalOutputEnabled());
  run("EncodeLocalOutputEnable");
  EXPECT_TRUE(encoder->GetLocalOutputEnabled());
  run("EncoderSwitchInput");  // the default: mic on
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiMic));
  auto line = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(
      NewEncoderAction(fx.instance, QStringLiteral("EncoderSwitchInput")));
  line->SetInput(TEncoderInput::eiLine);
  line->Execute(-1, 0);
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiLine));
  // The same object is executed again with only its state changed, which shows that the settings
  // are read at execution: line goes on in the first run and off in the second.
  line->SetNewState(false);
  line->Execute(-1, 0);
  EXPECT_FALSE(encoder->GetInputEnabled(TEncoderInput::eiLine));
}

TEST(EncoderActions, SwitchInputStoresAttributesAndLoadsTheOlderKinds) {
  TStreamingFixture fx;
  fx.StartStreaming();
  auto action = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(
      NewEncoderAction(fx.instance, QStringLiteral("EncoderSwitchInput")));
  EXPECT_EQ(action->GetInput(), TEncoderInput::eiMic);
  EXPECT_TRUE(action->GetNewState());
  // Both values differ from the defaults just checked, mic and on, so the attributes found in the
  // XML must come from these setters.
  action->SetInput(TEncoderInput::eiHighPriority);
  action->SetNewState(false);
  Ref<IActionList> list = NewActionList(fx.instance);
  list->Add(action);
  const QString xml = list->GetXML(false);
  EXPECT_TRUE(xml.contains(QStringLiteral("Input=\"HighPriority\""))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("NewState=\"off\""))) << xml.toStdString();

  // The older kinds had no attributes: the identifier alone fixed input and state. Each must load
  // as a switch-input action with these values, so "EncoderLiveFeedDisable" becomes mic and off.
  struct Legacy {
    const char* id;
    TEncoderInput input;
    bool state;
  } const legacy[] = {{"EncoderLineInputEnable", TEncoderInput::eiLine, true},
                      {"EncoderLineInputDisable", TEncoderInput::eiLine, false},
                      {"EncoderMicInputEnable", TEncoderInput::eiMic, true},
                      {"EncoderMicInputDisable", TEncoderInput::eiMic, false},
                      {"EncoderLiveFeedEnable", TEncoderInput::eiMic, true},
                      {"EncoderLiveFeedDisable", TEncoderInput::eiMic, false}};
  QString older = QStringLiteral("<ActionList>");
  // An older entry is an empty element named after its kind, while the entry added below is an
  // Action element with a Class attribute. Mixing them checks that one list can hold both forms.
  for (const Legacy& l : legacy) older += QStringLiteral("<%1/>").arg(QLatin1String(l.id));
  older += QStringLiteral(
      "<Action Class=\"EncoderSwitchInput\" Input=\"Aux\" NewState=\"off\"/></ActionList>");
  Ref<IActionList> loaded = NewActionList(fx.instance);
  loaded->LoadFromXML(CreateXMLDocFromXML(older)->GetDocumentElement());
  // Six older entries and the Aux one. The loops below index the list and the table in parallel,
  // so order matters as well as the count.
  ASSERT_EQ(loaded->GetCount(), 7);
  for (int i = 0; i < 6; ++i) {
    auto item = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(loaded->GetItem(i));
    ASSERT_TRUE(item) << legacy[i].id;
    EXPECT_EQ(item->GetInput(), legacy[i].input) << legacy[i].id;
    EXPECT_EQ(item->GetNewState(), legacy[i].state) << legacy[i].id;
  }
  auto aux = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(loaded->GetItem(6));
  // Aux and off both differ from the defaults, so they can only have been read from the
  // attributes.
  EXPECT_EQ(aux->GetInput(), TEncoderInput::eiAux);
  EXPECT_FALSE(aux->GetNewState());
}

}  // namespace
}  // namespace velora::test
