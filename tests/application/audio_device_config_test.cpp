/*
 * Checks how an audio device configuration turns a node identifier into a device. A node's own
 * assignment counts first, then the chain of nodes it falls back on, and at the end the default
 * device of the list. A typical test fills the fixture's device lists, creates a configuration
 * over them, registers nodes, assigns device identifiers and compares the identifiers of the
 * devices it gets back. Further tests cover region nodes, refused registrations, cycles, change
 * messages and the exported file. Configurations made within one test share the same two lists,
 * and devices added after creation count only after UpdateDevices.
 */
#include "application/audio_device_config.h"

#include <QFile>
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "application/ini_configuration.h"
#include "device_fixtures.h"
#include "framework/core_test_support.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/text_encoding.h"

namespace velora {
namespace {

using test::NoAudioPlaybackDevice;
using test::PlaybackDevice;

// The interface identifier as a QString, the form a node keeps in FilterGUID; the default playback
// nodes are expected to carry the same text.
const QString kPlaybackIID = QString::fromLatin1(IPlaybackDevice::IID);

// A null device becomes "(none)", so a mismatch prints a readable value instead of dereferencing a
// null pointer.
QString IDOf(const Ref<IAudioDevice>& device) { return device ? device->GetID() : QStringLiteral("(none)"); }
// The cast yields a Ref<IAudioDevice>, for which the plain overload above is the better match, so
// this does not call itself. A null argument or a failed cast also ends as "(none)".
template <class D>
QString IDOf(const Ref<D>& device) { return IDOf(std::dynamic_pointer_cast<IAudioDevice>(device)); }

// Opened without text mode, so line ends arrive as stored and CRLF can be compared exactly. A file
// that cannot be opened gives an empty array, which then fails the caller's comparison.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content, byte for byte. ASSERT_TRUE requires a void function and leaves
// only this helper, so the calling test goes on with the failure recorded.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// GoogleTest builds a new fixture for each test, so the folder, the instance and both device lists
// start fresh every time.
class AudioDeviceConfigTest : public ::testing::Test {
protected:
  // The instance's lists as the audio engine fills them: the no-audio device and two cards.
  void AddStandardDevices() {
    // NOAUDIO comes first in both lists, yet the tests expect card1 and mic as defaults: the
    // default is the first device after the no-audio one. Changing this order changes most
    // expectations below.
    playback_->Add(NoAudioPlaybackDevice());
    playback_->Add(PlaybackDevice("card1", "Card 1"));
    playback_->Add(PlaybackDevice("card2", "Card 2"));
    playback_->Add(PlaybackDevice("card3", "Card 3"));
    record_->Add(std::make_shared<test::TTestRecordDevice>(kNoAudioDeviceID, "No audio input"));
    record_->Add(std::make_shared<test::TTestRecordDevice>("mic", "Microphone"));
  }
  // Leaves the device lists as they are, so a test can create a configuration over empty lists or
  // a second one over lists already filled.
  Ref<TAudioDeviceConfig> NewConfig(QStringList regions = {}) {
    return CreateObject<TAudioDeviceConfig>(env_.instance, env_.instance->Configuration(), playback_, record_,
                                            std::move(regions));
  }
  // Meant for the first configuration of a test: a second call would add the same devices to the
  // shared lists again. Further configurations come from NewConfig.
  Ref<TAudioDeviceConfig> NewConfigWithDevices(QStringList regions = {}) {
    AddStandardDevices();
    return NewConfig(std::move(regions));
  }
  static const TDeviceConfigNodeInfo& Node(TAudioDeviceConfig& config, TAudioDeviceType type, const QString& id) {
    // Static so that the returned reference stays valid after the call. The next call overwrites
    // it, so a result must be used before Node is called again.
    static TDeviceTypeInfo info;
    info = config.GetTypeDeviceInfo(type);
    const TDeviceConfigNodeInfo* node = info.Nodes.Find(id);
    // Throwing names the missing identifier in the test's failure instead of crashing on the null
    // pointer.
    if (!node) throw EMessage("no node " + id);
    return *node;
  }
  void AddPlayer(TAudioDeviceConfig& config, const QString& id, bool regions = false) {
    // The player falls back on Default. With the last argument false, its region nodes follow the
    // regions of Default rather than those of DefaultPFL.
    config.AddNode(adtPlayback, 10, id, kDefaultDeviceNode, "Players\\" + id, kPlaybackIID, regions, false);
  }

  // Declared before the lists because their initialisers use its instance; members are initialised
  // in declaration order and destroyed in reverse.
  test::TAppTestEnvironment env_;
  Ref<TPlaybackDeviceList> playback_ = CreateObject<TPlaybackDeviceList>(env_.instance, true);
  Ref<TRecordDeviceList> record_ = CreateObject<TRecordDeviceList>(env_.instance, true);
};

TEST_F(AudioDeviceConfigTest, RegistersTheDefaultNodesAtCreation) {
  auto config = NewConfigWithDevices({"North", "South"});
  TDeviceTypeInfo playback = config->GetTypeDeviceInfo(adtPlayback);
  QStringList ids;
  // Position follows registration: each default node comes first, then its region nodes, numbered
  // from 1.
  for (int i = 0; i < playback.Nodes.Count(); ++i) ids << playback.Nodes.At(i).Node.ID;
  EXPECT_EQ(ids, QStringList({"Default", "Default_Region1", "Default_Region2", "DefaultPFL", "DefaultPFL_Region1",
                              "DefaultPFL_Region2"}));
  const TDeviceConfigNode& pfl = playback.Nodes.Find("DefaultPFL")->Node;
  EXPECT_EQ(pfl.DefaultID, "Default");
  EXPECT_EQ(pfl.ReadablePath, "Default devices\\Default PFL device");
  EXPECT_EQ(pfl.FilterGUID, kPlaybackIID);
  // The identifier carries the region's number and the path its name: South is the second region,
  // hence _Region2.
  EXPECT_EQ(playback.Nodes.Find("DefaultPFL_Region2")->Node.ReadablePath, "Default devices\\Default PFL device\\South");
  EXPECT_EQ(playback.Nodes.Find("Default_Region1")->Node.DefaultID, "Default");
  // A pre-listen region falls back on the same region of Default, not on DefaultPFL:
  // DefaultPFL_Region1 -> Default_Region1 -> Default.
  EXPECT_EQ(playback.Nodes.Find("DefaultPFL_Region1")->Node.DefaultID, "Default_Region1");
  // Two default nodes with two regions each make six playback nodes, numbered 0 to 5, so the last
  // one has 5.
  EXPECT_EQ(playback.Nodes.Find("DefaultPFL_Region2")->Node.Sequence, 5);

  TDeviceTypeInfo recording = config->GetTypeDeviceInfo(adtRecording);
  ASSERT_EQ(recording.Nodes.Count(), 1);  // the record default gets no region nodes
  EXPECT_EQ(recording.Nodes.At(0).Node.ReadablePath, "Default devices\\Default record device");
  EXPECT_EQ(recording.Nodes.At(0).Node.FilterGUID, QString::fromLatin1(IRecordDevice::IID));
  EXPECT_EQ(recording.Nodes.At(0).Node.Sequence, 6);  // one running number for both types
  EXPECT_EQ(IDOf(config->GetRecordDevice(kDefaultDeviceNode)), "mic");
}

TEST_F(AudioDeviceConfigTest, NodesFollowTheirFallBackChain) {
  auto config = NewConfigWithDevices();
  AddPlayer(*config, "Player1");
  // Nothing is assigned yet, so the chain Player1 -> Default runs out and the list's default
  // device answers.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card1");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice(kDefaultDeviceNode)), "card1");

  config->SetSingleAssignment(adtPlayback, kDefaultDeviceNode, "card2");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card2");
  // IsInherited tells whether the device came from further down the chain: Player1 takes card2
  // from Default, while Default has it by its own assignment.
  EXPECT_TRUE(Node(*config, adtPlayback, "Player1").IsInherited);
  EXPECT_FALSE(Node(*config, adtPlayback, kDefaultDeviceNode).IsInherited);

  config->SetSingleAssignment(adtPlayback, "Player1", "card3");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card3");
  EXPECT_FALSE(Node(*config, adtPlayback, "Player1").IsInherited);

  // An assigned device that is not installed counts as no assignment.
  config->SetSingleAssignment(adtPlayback, "Player1", "unplugged");
  // The search goes on at Default and finds card2; it does not jump straight to the list's
  // default, which would be card1.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card2");
  EXPECT_TRUE(Node(*config, adtPlayback, "Player1").IsInherited);
}

TEST_F(AudioDeviceConfigTest, FallBackTargetsOfEveryKind) {
  struct Case {
    const char* defaultID;
    const char* expected;
  };
  const Case cases[] = {
      {"NOAUDIO", "NOAUDIO"},       // the no-audio device
      {"", "card1"},                // the list's default device
      {"NoSuchNode", "card1"},      // a node that is not registered
      {"DefaultPFL", "card2"},      // another node, through its own chain
  };
  auto config = NewConfigWithDevices();
  // The only assignment in this test, so card2 in the table can come only through DefaultPFL,
  // while card1 means the list's default device.
  config->SetSingleAssignment(adtPlayback, kDefaultPFLDeviceNode, "card2");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultID);
    // Gives Node0 to Node3, one per row, because registering an identifier twice is refused.
    const QString id = QStringLiteral("Node%1").arg(n++);
    config->AddNode(adtPlayback, 0, id, c.defaultID, id, kPlaybackIID, false, false);
    EXPECT_EQ(IDOf(config->GetPlaybackDevice(id)), c.expected);
  }
  // Never registered: the type's default device.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Unknown")), "card1");
  EXPECT_EQ(IDOf(config->GetAudioDevice(adtRecording, "Unknown")), "mic");
}

TEST_F(AudioDeviceConfigTest, TheAssignmentIsReadFromTheDevicesCategory) {
  IConfiguration& configuration = env_.instance->Configuration();
  // The section is the device type, the key the node and the value the device identifier. The
  // entry for Player1 exists before that node is registered and takes effect once it is.
  configuration.WriteString(ccDevices, "Playback", "Player1", "card3");
  configuration.WriteString(ccDevices, "Recording", "Default", "NOAUDIO");
  auto config = NewConfigWithDevices();
  AddPlayer(*config, "Player1");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card3");
  EXPECT_EQ(IDOf(config->GetRecordDevice(kDefaultDeviceNode)), "NOAUDIO");
  // Only assigned nodes are listed, each line ending in CRLF; Default has no playback assignment
  // and so is absent.
  EXPECT_EQ(config->GetAssignment(adtPlayback)->GetText(), "Player1=card3\r\n");
}

TEST_F(AudioDeviceConfigTest, RegionNodesFallBackRegionByRegion) {
  auto config = NewConfigWithDevices({"A", "B"});
  config->SetSingleAssignment(adtPlayback, kDefaultDeviceNode, "card1");
  config->SetSingleAssignment(adtPlayback, "Default_Region2", "card3");
  // Region 1 goes DefaultPFL_Region1 -> Default_Region1 -> Default and gets card1. Region 2 stops
  // at Default_Region2, which has card3 of its own.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("DefaultPFL_Region1")), "card1");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("DefaultPFL_Region2")), "card3");

  // A player's region nodes follow the player's default node region by region; with the region
  // pre-listen switch they follow the pre-listen regions instead; without a default, the base node.
  AddPlayer(*config, "Player1", true);
  config->AddNode(adtPlayback, 10, "PFL1", kDefaultDeviceNode, "PFL1", kPlaybackIID, true, true);
  config->AddNode(adtPlayback, 10, "Solo", QString(), "Solo", kPlaybackIID, true, false);
  TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  EXPECT_EQ(info.Nodes.Find("Player1_Region2")->Node.DefaultID, "Default_Region2");
  EXPECT_EQ(info.Nodes.Find("PFL1_Region2")->Node.DefaultID, "DefaultPFL_Region2");
  EXPECT_EQ(info.Nodes.Find("Solo_Region1")->Node.DefaultID, "Solo");
  // The chain goes from Player1_Region2 straight to Default_Region2 and does not pass Player1, so
  // the player's own assignment would not reach its regions.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1_Region2")), "card3");

  config->SetSingleAssignment(adtPlayback, "Solo", "card2");
  // Solo has no default node, so its regions do fall back on Solo itself and pick up card2.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Solo_Region2")), "card2");
}

TEST_F(AudioDeviceConfigTest, RegionDeviceListsAndArrays) {
  auto config = NewConfigWithDevices({"One", "Two", "Three"});
  AddPlayer(*config, "Player1", true);
  config->SetSingleAssignment(adtPlayback, "Player1_Region1", "card3");
  config->SetSingleAssignment(adtPlayback, "Player1_Region2", "card2");
  // Index 0 of this list is region 1. Region 3 has no assignment and goes Player1_Region3 ->
  // Default_Region3 -> Default, ending at card1.
  Ref<IPlaybackDeviceList> regions = config->GetRegionDevices("Player1");
  ASSERT_EQ(regions->GetCount(), 3);
  EXPECT_EQ(IDOf(regions->GetItem(0)), "card3");
  EXPECT_EQ(IDOf(regions->GetItem(1)), "card2");
  EXPECT_EQ(IDOf(regions->GetItem(2)), "card1");

  // A node without region nodes: its own device first, the default device everywhere else.
  config->AddNode(adtPlayback, 10, "Cart", QString(), "Cart", kPlaybackIID, false, false);
  config->SetSingleAssignment(adtPlayback, "Cart", "card2");
  // Unlike the region list above, this array starts with the node's own device at index 0.
  TRegionPlaybackDevices devices = config->GetPlaybackDevices("Cart");
  EXPECT_EQ(IDOf(devices[0]), "card2");
  // ASSERT stops at the first wrong slot instead of reporting each further one; the same holds for
  // the loop below.
  for (size_t r = 1; r < devices.size(); ++r) ASSERT_EQ(IDOf(devices[r]), "card1") << r;

  TRegionPlaybackDevices silent = config->GetNoAudioPlaybackDevices();
  for (const auto& device : silent) ASSERT_EQ(IDOf(device), "NOAUDIO");
  Ref<IPlaybackDeviceList> silentRegions = config->GetNoAudioRegionDevices();
  ASSERT_EQ(silentRegions->GetCount(), 3);
  // Compares the references, not the identifiers: the region list must hold the very same no-audio
  // device object.
  EXPECT_EQ(silentRegions->GetItem(2), config->GetNoAudioPlaybackDevice());
  EXPECT_EQ(IDOf(config->GetNoAudioDevice(adtRecording)), "NOAUDIO");
  EXPECT_EQ(IDOf(config->GetDefaultDevice(adtRecording)), "mic");
}

TEST_F(AudioDeviceConfigTest, RefusedRegistrationsLeaveNothingBehind) {
  auto config = NewConfigWithDevices({"One", "Two"});
  AddPlayer(*config, "Player1");
  EXPECT_THROW(AddPlayer(*config, "Player1"), EListError);
  EXPECT_EQ(Node(*config, adtPlayback, "Player1").Node.ReadablePath, "Players\\Player1");  // the first stays
  // A region node that would clash refuses the whole registration.
  config->AddNode(adtPlayback, 0, "Mix_Region2", QString(), "x", kPlaybackIID, false, false);
  const int before = config->GetTypeDeviceInfo(adtPlayback).Nodes.Count();
  // With two regions this would register Mix, Mix_Region1 and Mix_Region2. The last is taken, so
  // the first two must not stay behind either, which the unchanged count shows.
  EXPECT_THROW(AddPlayer(*config, "Mix", true), EListError);
  EXPECT_EQ(config->GetTypeDeviceInfo(adtPlayback).Nodes.Count(), before);
  // The same identifier may be used once per device type.
  config->AddNode(adtRecording, 0, "Player1", QString(), "x", QString(), false, false);

  // 255 regions are the most there can be; the default nodes already have region nodes.
  QStringList regions;
  for (int i = 1; i <= 255; ++i) regions << QStringLiteral("R%1").arg(i);
  // NewConfig, because the device lists were already filled for the first configuration.
  auto full = NewConfig(regions);
  AddPlayer(*full, "Player1", true);
  EXPECT_TRUE(full->GetTypeDeviceInfo(adtPlayback).Nodes.Contains("Player1_Region255"));
  regions << QStringLiteral("R256");
  // The limit applies at creation: the 256th region makes the constructor call itself throw.
  EXPECT_THROW(NewConfig(regions), ERangeError);
}

TEST_F(AudioDeviceConfigTest, ACycleOfFallBacksIsRefusedWithAnError) {
  auto config = NewConfigWithDevices();
  // B does not exist yet; a fall-back may name a node that is registered later, so a cycle can
  // only be noticed when its last link is added.
  config->AddNode(adtPlayback, 0, "A", "B", "A", kPlaybackIID, false, false);
  config->AddNode(adtPlayback, 0, "B", "C", "B", kPlaybackIID, false, false);
  try {
    // Closes the ring. The expected message starts at the node being added and follows the
    // fall-backs until that node comes round again.
    config->AddNode(adtPlayback, 0, "C", "A", "C", kPlaybackIID, false, false);
    FAIL() << "a cycle was accepted";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), "Cyclic fall-back of audio device nodes: C -> A -> B -> C");
  }
  // The shortest cycle, a node that falls back on itself, is refused as well.
  EXPECT_THROW(config->AddNode(adtPlayback, 0, "Self", "Self", "Self", kPlaybackIID, false, false), EMessage);
  // Neither was registered; the chain A -> B ends at a node that does not exist.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("A")), "card1");
  EXPECT_FALSE(config->GetTypeDeviceInfo(adtPlayback).Nodes.Contains("C"));
}

TEST_F(AudioDeviceConfigTest, ResolvingACycleEndsWithAnErrorInsteadOfRecursingForEver) {
  // The dictionary itself accepts any nodes; resolving a cycle must still end.
  auto config = NewConfigWithDevices();
  TDeviceConfigNodesDict nodes;
  nodes.AddNode({"A", "B", "A", kPlaybackIID, 0, 0});
  nodes.AddNode({"B", "C", "B", kPlaybackIID, 0, 1});
  nodes.AddNode({"C", "A", "C", kPlaybackIID, 0, 2});
  // D is not part of the ring but leads into it, so resolving D must end too.
  nodes.AddNode({"D", "B", "D", kPlaybackIID, 0, 3});
  auto assignment = TStringsAdapter::Create();
  QStringList cycles;
  nodes.UpdateCache(*playback_, *assignment, &cycles);
  // The cycle is reported once, although all four nodes run into it.
  EXPECT_EQ(cycles, QStringList({"A -> B -> C -> A"}));
  for (const char* id : {"A", "B", "C", "D"}) {
    // Nodes caught in a cycle still get a valid cache entry holding the list's default device, so
    // later lookups have an answer.
    EXPECT_TRUE(nodes.Find(id)->CacheValid) << id;
    EXPECT_EQ(IDOf(nodes.Find(id)->CacheDevice), "card1") << id;
  }
  // An assignment inside the cycle breaks it.
  assignment->SetValue("B", "card3");
  // UpdateCache is given the same list again; without clearing it, the old entry could hide
  // whether a cycle was reported this time.
  cycles.clear();
  nodes.UpdateCache(*playback_, *assignment, &cycles);
  EXPECT_TRUE(cycles.isEmpty());
  // A goes to B and stops there; C goes to A and then B. Since B has its own device, the link from
  // B to C is not followed.
  EXPECT_EQ(IDOf(nodes.Find("A")->CacheDevice), "card3");
  EXPECT_EQ(IDOf(nodes.Find("C")->CacheDevice), "card3");
  EXPECT_THROW(nodes.AddNode({"A", "", "", "", 0, 9}), EListError);
}

TEST_F(AudioDeviceConfigTest, DevicesAddedLaterCountAfterUpdateDevices) {
  auto config = NewConfig();  // created while the lists are still empty, as the instance does
  AddPlayer(*config, "Player1");
  config->SetSingleAssignment(adtPlayback, "Player1", "card2");
  // With empty lists there is not even a default device, so the result is null; the assignment to
  // card2 is kept for later.
  EXPECT_EQ(config->GetPlaybackDevice("Player1"), nullptr);
  AddStandardDevices();
  // Resolves the nodes again over the lists as they are now, so the stored assignment finds its
  // device.
  config->UpdateDevices();
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card2");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice(kDefaultDeviceNode)), "card1");
}

TEST_F(AudioDeviceConfigTest, DeletingNodesByPrefixFallsBackToTheDefault) {
  auto config = NewConfigWithDevices({"One"});
  AddPlayer(*config, "Player1", true);
  AddPlayer(*config, "Player10");
  config->SetSingleAssignment(adtPlayback, "Player1", "card3");
  config->DeleteNodesByPrefix(adtPlayback, "player1");  // exact case: nothing
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card3");
  // The match is on the plain start of the identifier, so Player10 goes along with Player1 and its
  // region node.
  config->DeleteNodesByPrefix(adtPlayback, "Player1");
  TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  EXPECT_FALSE(info.Nodes.Contains("Player1"));
  EXPECT_FALSE(info.Nodes.Contains("Player1_Region1"));
  EXPECT_FALSE(info.Nodes.Contains("Player10"));
  // Player1 is now an unknown identifier, so the default device answers and the earlier card3 no
  // longer applies.
  EXPECT_EQ(IDOf(config->GetPlaybackDevice("Player1")), "card1");
}

TEST_F(AudioDeviceConfigTest, ChangesAreAnnouncedWithTheirDetails) {
  auto config = NewConfigWithDevices();
  test::TMessageRecorder recorder;
  IMessageDispatcher& dispatcher = *env_.instance->GetMessageDispatcher();
  const TMessageHandle queue = dispatcher.CreateQueue(recorder.Proc(), false);
  // Added after creation, so the registration of the default nodes is not among the recorded
  // messages.
  config->AddObserver(queue);
  AddPlayer(*config, "Player1");
  config->SetSingleAssignment(adtPlayback, "Player1", "card2");
  // Changes between BeginUpdate and EndUpdate give one message with their details combined: 1 for
  // the new node and 2 for the assignment make 3.
  config->BeginUpdate();
  AddPlayer(*config, "Player2");
  config->SetAssignment(adtRecording, TStringsAdapter::FromList({"Default=mic"}));
  config->EndUpdate();
  // Waits for three messages, one for each single change and one for the whole update block,
  // before the names are compared.
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.Names(), QStringList({"AUDIODEVICECONFIG_CHANGE:1", "AUDIODEVICECONFIG_CHANGE:2",
                                           "AUDIODEVICECONFIG_CHANGE:3"}));
  // The queue calls into the local recorder, so it is deleted before the recorder goes out of
  // scope.
  dispatcher.DeleteQueue(queue);
}

TEST_F(AudioDeviceConfigTest, AssignmentsAreACopy) {
  auto config = NewConfigWithDevices();
  auto assignment = TStringsAdapter::FromList({"Default=card3"});
  config->SetAssignment(adtPlayback, assignment);
  // Neither the list handed in nor the one handed out is the stored one: changing the first here
  // and clearing the second below must both leave card3 in place.
  assignment->SetValue("Default", "card2");
  EXPECT_EQ(IDOf(config->GetPlaybackDevice(kDefaultDeviceNode)), "card3");
  config->GetAssignment(adtPlayback)->Clear();
  EXPECT_EQ(IDOf(config->GetPlaybackDevice(kDefaultDeviceNode)), "card3");
}

TEST_F(AudioDeviceConfigTest, ExportFileHoldsPlaybackAndRecordingSections) {
  auto config = NewConfigWithDevices();
  config->SetAssignment(adtPlayback, TStringsAdapter::FromList({"Default=card2", "Player1=card3"}));
  config->SetAssignment(adtRecording, TStringsAdapter::FromList({"Default=mic"}));
  const QString path = env_.root.path() + "/devices-export.ini";
  config->SaveToFile(path);
  // Player1 is written although no such node is registered: the export follows the assignment, not
  // the nodes. Each section closes with a blank line.
  EXPECT_EQ(ReadBytes(path), "[Playback]\r\nDefault=card2\r\nPlayer1=card3\r\n\r\n[Recording]\r\nDefault=mic\r\n\r\n");

  auto other = NewConfig();
  other->LoadFromFile(path);
  EXPECT_EQ(other->GetAssignment(adtPlayback)->GetText(), "Default=card2\r\nPlayer1=card3\r\n");
  EXPECT_EQ(other->GetAssignment(adtRecording)->GetText(), "Default=mic\r\n");
  // Loading also resolves the nodes again; no separate UpdateDevices is needed.
  EXPECT_EQ(IDOf(other->GetPlaybackDevice(kDefaultDeviceNode)), "card2");
}

TEST_F(AudioDeviceConfigTest, ExportKeepsTheRestOfTheFileAndItsEncoding) {
  auto config = NewConfigWithDevices();
  config->SetAssignment(adtPlayback, TStringsAdapter::FromList({"Default=card2"}));
  // An empty assignment still writes its section, as a bare header, which removes the old entries
  // under it.
  config->SetAssignment(adtRecording, TStringsAdapter::Create());
  const QString path = env_.root.path() + "/studio.ini";
  // A file in the legacy code page with a section of its own between two old device sections.
  WriteBytes(path, ToLegacyCodePage("; Studio 2 (Br\u00fccke)\r\n[playback]\r\nOld=x\r\n[Notes]\r\nOwner=J\u00fcrgen\r\n"
                                    "[Recording]\r\nOld=y\r\n[Playback]\r\nStale=z\r\n"));
  config->SaveToFile(path);
  // The section name matches in any case and is rewritten as [Playback] in its old place, the
  // second [Playback] section disappears, and the comment and [Notes] stay as they were, in the
  // legacy code page.
  EXPECT_EQ(ReadBytes(path), ToLegacyCodePage("; Studio 2 (Br\u00fccke)\r\n[Playback]\r\nDefault=card2\r\n\r\n"
                                              "[Notes]\r\nOwner=J\u00fcrgen\r\n[Recording]\r\n\r\n"));

  // A new file whose device names do not fit the legacy page is written so that nothing is lost.
  config->SetSingleAssignment(adtPlayback, "Player1", QString::fromUtf8("\xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab"));
  const QString fresh = env_.root.path() + "/fresh.ini";
  config->SaveToFile(fresh);
  auto other = NewConfig();
  other->LoadFromFile(fresh);
  // Checks the value after a round trip rather than the file's bytes, so the test does not fix
  // which encoding the new file uses.
  EXPECT_EQ(other->GetAssignment(adtPlayback)->GetValue("Player1"),
            QString::fromUtf8("\xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab"));
  EXPECT_THROW(other->LoadFromFile(env_.root.path() + "/missing.ini"), Exception);
}

}  // namespace
}  // namespace velora
