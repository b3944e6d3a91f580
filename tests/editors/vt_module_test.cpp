// The voice-tracking module and its page: the settings of category "VoiceTracking" with their
// defaults, the four audio nodes, the count of open recorders with "VT_START" and "VT_STOP", the
// "NOVT " commands, the command list, and the page "Voice Tracking" editing the running module
// and writing the category back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/remote_controller.h"
#include "editors/vt/vt_config_page.h"
#include "editors/vt/vt_main_window.h"
#include "editors/vt/vt_module.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder_settings.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "framework/core_test_support.h"
#include "framework/message_queue.h"
#include "gui/list_config_pages.h"
#include "tool_window_test_support.h"
#include "module_script_support.h"
#include "editors/vt/vt_recorder.h"
#include "framework/message.h"

namespace velora {
namespace {

// Drives the voice-tracking module in instances started on a temporary root folder, and checks it
// through its interface, the messages it sends and its configuration page. TVTInstance starts an
// instance and holds the module; tests of stored settings flush the configuration, let the first
// instance go and start another on the same root. TObserver attaches a queue to chosen objects and
// records what reaches it, so tests run events until the awaited message is there before comparing
// lists. Page tests find the page's adapter in the factory, change the widgets, and compare the
// module before and after the page's save calls.
const TModuleClassList& VTClasses() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for each instance started later.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(), &TVTModule::ModuleClass()};
  return classes;
}

// An instance with the voice-tracking module; a second one on the same root is the next start.
class TVTInstance : public test::TToolWindowInstance {
 public:
  // The base class is constructed before the member, so `instance` is already set when
  // RequireVTModule looks for the module in it.
  explicit TVTInstance(const QString& root)
      : TToolWindowInstance(root, VTClasses()), module(RequireVTModule(instance)) {}
  // The module reference goes before the base class destructor runs, so this object no longer
  // holds the module while the instance itself is taken down.
  ~TVTInstance() { module.reset(); }

  IConfiguration& Config() { return *instance->GetConfig(); }

  Ref<IVTModule> module;
};

// Records what reaches a queue that observes the given objects.
class TObserver {
 public:
  // The objects are moved into objects_ first and the queue is created second, following the order
  // in which the members are declared. The constructor's body then has both at hand.
  TObserver(const Ref<IInstanceData>& instance, std::vector<Ref<IObservable>> objects)
      : objects_(std::move(objects)), queue_(*instance->GetMessageDispatcher(), QStringLiteral("TObserver")) {
    // The handler is in place before the queue's handle is given to the objects, so a message sent
    // right after AddObserver already has somewhere to go.
    queue_.SetHandlers([this](const Ref<IBaseMessage>& m) { seen.Add(m); }, {});
    for (const auto& object : objects_) object->AddObserver(queue_.GetHandle());
  }
  // Runs while queue_ and objects_ still exist: the handle is valid, and the held references keep
  // the objects alive, until each one has been told to forget this queue.
  ~TObserver() {
    for (const auto& object : objects_) object->RemoveObserver(queue_.GetHandle());
  }
  // The first data values of the "EXECUTE" messages, in order.
  QStringList Commands() {
    // Rebuilt from everything recorded so far. Nothing is consumed, so a later call returns the
    // earlier commands again, followed by the new ones.
    QStringList commands;
    for (const QVariant& value : seen.DataOf(QStringLiteral("EXECUTE"))) commands << value.toString();
    return commands;
  }
  // Waits until `command` came as an "EXECUTE".
  bool WaitForCommand(const QString& command) {
    // The match is on the whole string: waiting for "PLAYLIST 1 SAVE" is not satisfied by "NOVT
    // PLAYLIST 1 SAVE". A command that came before the call counts as well.
    return test::RunEventsUntil([&] { return Commands().contains(command); }, 10000);
  }
  // Keeps order and duplicates. "VT_" selects VT_START and VT_STOP while passing over other
  // messages of the same object, such as its change message.
  QStringList Types(const QString& prefix) {
    QStringList types;
    for (const auto& s : seen.Seen())
      if (s.message->GetMessageType().startsWith(prefix)) types << s.message->GetMessageType();
    return types;
  }

  // Declared before queue_ and therefore destroyed after it, so the queue's handler, which writes
  // here, never outlives its target.
  test::TMessageRecorder seen;

 private:
  std::vector<Ref<IObservable>> objects_;
  TDefaultMessageQueue queue_;
};

TEST(VTModule, WithoutItsCategoryTheDefaultsHold) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  const TVTOptions options = t.module->GetOptions();
  EXPECT_TRUE(options.ShowTitle);
  EXPECT_TRUE(options.AdjustPlayerVolume);
  EXPECT_TRUE(options.Cartwall);
  EXPECT_FALSE(options.AutoFadeOutPlayerA);
  EXPECT_EQ(options.Preroll, 10);
  // "$DATAFOLDER\VoiceTracks", expanded to the root folder.
  EXPECT_EQ(QDir::cleanPath(options.OutputFolder), QDir::cleanPath(root.path() + QStringLiteral("/VoiceTracks")));
  EXPECT_EQ(t.module->GetOutputFolder(), options.OutputFolder);
  ASSERT_TRUE(options.EffectChain);
  // Compares the references, not the contents: the options carry the module's own chain, so an
  // effect added through one is seen through the other.
  EXPECT_EQ(options.EffectChain, t.module->GetDefaultEffects());
  EXPECT_EQ(options.EffectChain->GetCount(), 0);
  EXPECT_EQ(t.module->GetProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp, pboSplit}));
  // Voice tracks are saved uncompressed unless the page chooses otherwise.
  EXPECT_EQ(t.module->GetFileEncoderSettings()->GetValues().AudioFormat, effWAV16);
  EXPECT_FALSE(t.module->IsStarted());
  EXPECT_EQ(t.module->GetObjectClassID(), "VT");
  EXPECT_EQ(t.module->GetObjectClassDescription(), "Voice Tracking");
}

TEST(VTModule, ReadsItsCategoryAtTheNextStart) {
  QTemporaryDir root;
  {
    TVTInstance first(root.path());
    IConfiguration& config = first.Config();
    const QString category = QStringLiteral("VoiceTracking");
    // Only some settings are written. AdjustPlayerVolume and Cartwall are left out on purpose of
    // the list, so the second start also shows that a missing value falls back to its default when
    // its neighbours are present.
    config.WriteInteger(category, QStringLiteral("Recorder"), QStringLiteral("Preroll"), 4);
    config.WriteOnOff(category, QStringLiteral("Options"), QStringLiteral("ShowTitle"), false);
    config.WriteOnOff(category, QStringLiteral("Options"), QStringLiteral("AutoFadeOutPlayerA"), true);
    config.WriteString(category, QStringLiteral("Output"), QStringLiteral("Folder"), QStringLiteral("/srv/vt"));
    config.WriteString(category, QStringLiteral("Output"), QStringLiteral("AudioFormat"), QStringLiteral("FLAC"));
    // Starting from the default set of enabled, ramp and split, this removes split and the next
    // line adds nearest ramp, which leaves the enabled, ramp and nearest ramp expected below.
    config.WriteOnOff(category, QStringLiteral("ProgressBar"), QStringLiteral("Split"), false);
    config.WriteOnOff(category, QStringLiteral("ProgressBar"), QStringLiteral("NearestRamp"), true);
    // The recorder has no use for auto-hide: it is never read.
    config.WriteOnOff(category, QStringLiteral("ProgressBar"), QStringLiteral("AutoHide"), true);
    // Each effect has its own numbered section, counted from 0, and the number gives its place in
    // the chain: DefaultEffect0 comes back as GetPlugin(0).
    config.WriteString(category, QStringLiteral("DefaultEffect0"), QStringLiteral("Type"), QStringLiteral("Amplification"));
    config.WriteString(category, QStringLiteral("DefaultEffect1"), QStringLiteral("Type"), QStringLiteral("Compressor"));
    // Flushed before the block ends, because the second instance shares nothing with this one but
    // the root folder.
    config.Flush();
  }
  TVTInstance t(root.path());
  const TVTOptions options = t.module->GetOptions();
  EXPECT_EQ(options.Preroll, 4);
  EXPECT_FALSE(options.ShowTitle);
  EXPECT_TRUE(options.AutoFadeOutPlayerA);
  EXPECT_TRUE(options.AdjustPlayerVolume);
  EXPECT_TRUE(options.Cartwall);
  EXPECT_EQ(options.OutputFolder, "/srv/vt");
  EXPECT_EQ(t.module->GetFileEncoderSettings()->GetValues().AudioFormat, effFLAC);
  EXPECT_EQ(t.module->GetProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp, pboNearestRamp}));
  Ref<IBassFileDSPPluginList> effects = t.module->GetDefaultEffects();
  // Stops the test on a wrong count, since the lines below index entries 0 and 1.
  ASSERT_EQ(effects->GetCount(), 2);
  EXPECT_EQ(effects->GetPlugin(0)->GetObjectClassID(), "Amplification");
  EXPECT_EQ(effects->GetPlugin(1)->GetObjectClassID(), "Compressor");
}

// The players' outputs follow the regions like any player's pre-listen; the microphone and its
// monitor are single devices.
TEST(VTModule, DeclaresTheFourNodesOfVoiceTracking) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(t.instance->GetDeviceConfig());
  ASSERT_TRUE(config);
  struct TCase {
    TAudioDeviceType type;
    const char* id;
    int priority;
    const char* path;
    const char* filter;
    const char* regionDefault;  // nullptr: no region nodes
  };
  // "VT_Mic" stands here twice: the recording device and the playback monitor share the name and
  // differ in device type, so a node is identified by type and id together.
  const TCase cases[] = {
      {adtPlayback, "VT_PlayerA", 7, "Voice Tracking\\Player A", IPlaybackDevice::IID, "DefaultPFL_Region1"},
      {adtPlayback, "VT_PlayerB", 7, "Voice Tracking\\Player B", IPlaybackDevice::IID, "DefaultPFL_Region1"},
      {adtRecording, "VT_Mic", 9, "Voice Tracking\\Mic Input", IBassRecordDevice::IID, nullptr},
      {adtPlayback, "VT_Mic", 9, "Voice Tracking\\Mic Monitor", IBassMixerPlaybackDevice::IID, nullptr},
  };
  for (const TCase& c : cases) {
    // The direction is part of the trace because the id alone would not tell the two "VT_Mic"
    // cases apart in a failure.
    SCOPED_TRACE(std::string(c.id) + (c.type == adtRecording ? " (record)" : " (playback)"));
    // Kept in a local for the whole pass, since `node` and `region` are pointers obtained from its
    // node list.
    const TDeviceTypeInfo info = config->GetTypeDeviceInfo(c.type);
    const TDeviceConfigNodeInfo* node = info.Nodes.Find(QString::fromLatin1(c.id));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Node.Priority, c.priority);
    EXPECT_EQ(node->Node.DefaultID, "Default");
    EXPECT_EQ(node->Node.ReadablePath, QString::fromLatin1(c.path));
    EXPECT_EQ(node->Node.FilterGUID, QString::fromLatin1(c.filter));
    // The region node's name is the id with a suffix, for example "VT_PlayerA_Region1". Its
    // default is a pre-listen region, while the node itself defaults to "Default".
    const TDeviceConfigNodeInfo* region = info.Nodes.Find(QString::fromLatin1(c.id) + QStringLiteral("_Region1"));
    if (c.regionDefault) {
      ASSERT_TRUE(region);
      EXPECT_EQ(region->Node.DefaultID, QString::fromLatin1(c.regionDefault));
    } else {
      EXPECT_EQ(region, nullptr);
    }
  }
}

TEST(VTModule, TheFirstRecorderStartsAndTheLastStopsVoiceTracking) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  TObserver observer(t.instance, {t.module});
  // Whoever does not observe the module (the scripts' events) hears the broadcasts.
  test::TMessageRecorder broadcasts;
  // Declared after `broadcasts`, so it is destroyed first and its handler, which captures
  // `broadcasts` by reference, cannot be left with a dead recorder.
  TDefaultMessageQueue subscriber(*t.instance->GetMessageDispatcher(), QStringLiteral("TSubscriber"));
  subscriber.SetHandlers([&](const Ref<IBaseMessage>& m) { broadcasts.Add(m); }, {});
  subscriber.SubscribeToMessage(QStringLiteral("VT_START"));
  subscriber.SubscribeToMessage(QStringLiteral("VT_STOP"));
  // Through the calls below the count of open recorders goes 1, 2, 1, 0, 0, 1. Only the steps from
  // 0 to 1 and from 1 to 0 send a message, which makes three in all.
  t.module->VTStarted();
  EXPECT_TRUE(t.module->IsStarted());
  t.module->VTStarted();  // a second window (the recorder refuses it, but the count holds)
  t.module->VTStopped();
  EXPECT_TRUE(t.module->IsStarted());
  t.module->VTStopped();
  EXPECT_FALSE(t.module->IsStarted());
  t.module->VTStopped();  // one close too many changes nothing
  EXPECT_FALSE(t.module->IsStarted());
  // Shows that the surplus stop left the count at 0. Had it gone to -1, this start would only
  // reach 0 and the third message, VT_START, would be missing.
  t.module->VTStarted();
  ASSERT_TRUE(test::RunEventsUntil([&] { return observer.Types(QStringLiteral("VT_")).size() >= 3; }, 10000));
  // The condition is never true, so events run for the full time. A surplus fourth message gets
  // the chance to arrive and fail the exact comparison that follows.
  test::RunEventsUntil([] { return false; }, 100);
  EXPECT_EQ(observer.Types(QStringLiteral("VT_")), QStringList({"VT_START", "VT_STOP", "VT_START"}));
  ASSERT_TRUE(broadcasts.WaitFor(3));
  EXPECT_EQ(broadcasts.Names(), QStringList({"VT_START", "VT_STOP", "VT_START"}));
}

// Background scripts hear the module's broadcasts and the recorder's volume as their events: once
// each for the first open and the last close, the volume with its player, decibels and source.
TEST(VTModule, BackgroundScriptsHearVoiceTracking) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  test::RegisterPrint(t.instance);
  // The output is shared by whoever prints, and the check at the end compares the whole text, so
  // anything left by an earlier test has to go first.
  test::ScriptOutput().clear();
  auto script = TVeloraNotificationScript::Create(t.instance, 0);
  script->Source = QStringLiteral(
      "procedure OnVTOn; begin Print('on'); end;\nprocedure OnVTOff; begin Print('off'); end;\n"
      "procedure OnVTVolume(player: string; volume: single; source: string);\n"
      "begin Print(player + ' ' + FloatToStr(volume) + ' ' + source); end;\nbegin end.\n");
  // Compiled before the script is asked for its plugins and for the messages it subscribes to,
  // both of which are used below.
  script->Compile();
  TDefaultMessageQueue subscriber(*t.instance->GetMessageDispatcher(), QStringLiteral("TScriptEvents"));
  // The test does the delivery itself: each message reaching this queue is handed to all of the
  // script's notification plugins, which call the matching procedure.
  subscriber.SetHandlers([&](const Ref<IBaseMessage>& m) {
    for (const auto& plugin : script->NotificationPlugins()) plugin->ProcessMessage(m);
  }, {});
  // The names come from the script's own list, not from the test, so an event procedure whose
  // message is missing there would print nothing and fail the test.
  for (int i = 0; i < script->SubscribedMessages()->GetCount(); ++i)
    subscriber.SubscribeToMessage(script->SubscribedMessages()->GetItem(i));
  t.module->VTStarted();
  t.module->VTStarted();
  t.module->VTStopped();
  t.module->VTStopped();
  // Sent straight to the dispatcher, without a recorder. -6.5 is exact in binary floating point,
  // so passing it through a `single` still prints "-6.5".
  t.instance->GetMessageDispatcher()->BroadcastMessage(
      NewMessage(0, MSG_VT_VOLUME, {QStringLiteral("B"), -6.5, QStringLiteral("REMOTE")}));
  ASSERT_TRUE(test::RunEventsUntil([] { return test::ScriptOutput() == std::string("on\noff\nB -6.5 REMOTE\n"); }, 10000))
      << test::ScriptOutput();
}

TEST(VTModule, NoVTCommandsRunOnlyWhileNobodyIsVoiceTracking) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  Ref<IRemoteController> remotes = t.instance->GetRemoteController();
  TObserver observer(t.instance, {remotes});

  // With no recorder open, the module removes the prefix and has the rest executed by the same
  // controller. A command that passes is therefore seen twice: once as given and once without
  // "NOVT ".
  remotes->ExecuteCommand(QStringLiteral("NOVT PLAYLIST 1 SAVE"));
  ASSERT_TRUE(observer.WaitForCommand(QStringLiteral("PLAYLIST 1 SAVE")));

  // While a recorder is open the command goes nowhere; the prefix is matched exactly. The cases
  // are followed by a marker that does pass: the module handles commands in order, so anything a
  // case had sent would have come before the marker.
  t.module->VTStarted();
  remotes->ExecuteCommand(QStringLiteral("NOVT PLAYLIST 2 SAVE"));
  // The module decides when it handles the command: the recorder closes only after that.
  TMessageQueue* queue = std::dynamic_pointer_cast<TVTModule>(t.module)->GetMessageQueue();
  ASSERT_NE(queue, nullptr);
  // An empty queue alone does not prove the command was handled: it could be not yet delivered, or
  // taken out and still in work. Hence the further wait and the update scope on the module before
  // the recorder closes.
  ASSERT_TRUE(test::RunEventsUntil([&] { return queue->Count() == 0; }, 10000));
  test::RunEventsUntil([] { return false; }, 200);
  { TUpdateScope handled(*t.module); }
  // Closing any earlier could let the module find nobody voice tracking when it reaches the second
  // command, and then run it.
  t.module->VTStopped();
  // The semicolons separate three commands, which arrive as three messages. The first has the
  // prefix in lower case and the second lacks the space after it, so only the third is passed on,
  // as "MARKER".
  remotes->ExecuteCommand(QStringLiteral("novt PLAYLIST 3 SAVE;NOVTPLAYLIST 4 SAVE;NOVT MARKER"));
  ASSERT_TRUE(observer.WaitForCommand(QStringLiteral("MARKER")));
  EXPECT_EQ(observer.Commands(),
            QStringList({"NOVT PLAYLIST 1 SAVE", "PLAYLIST 1 SAVE", "NOVT PLAYLIST 2 SAVE", "novt PLAYLIST 3 SAVE",
                         "NOVTPLAYLIST 4 SAVE", "NOVT MARKER", "MARKER"}));
}

TEST(VTModule, ListsTheFifteenCommandsInOrder) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  Ref<IStrings> list = t.module->GetCommandList();
  QStringList commands;
  for (int i = 0; i < list->GetCount(); ++i) commands << list->GetItem(i);
  // Compares order and number at once: four commands for each player, three for recording and four
  // for the window make fifteen.
  EXPECT_EQ(commands, QStringList({"VT PLAYER A START", "VT PLAYER A FADEOUT", "VT PLAYER A STOP",
                                   "VT PLAYER A VOLUME", "VT PLAYER B START", "VT PLAYER B FADEOUT",
                                   "VT PLAYER B STOP", "VT PLAYER B VOLUME", "VT RECORD START", "VT RECORD STOP",
                                   "VT RECORD CANCEL", "VT OPEN", "VT SAVE", "VT CANCEL", "VT EDIT"}));
}

// --- the page ------------------------------------------------------------------------------------

Ref<IConfigPageAdapter> VTPageAdapter(const Ref<IInstanceData>& instance) {
  // The factory lists the pages of all loaded modules, so the right one is picked by its path; the
  // first match wins.
  for (const Ref<IFactoryClass>& cls : FactoryOf(instance).GetClasses(IID_IConfigPageAdapter))
    if (auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(cls); adapter && adapter->GetPath() == "Voice Tracking")
      return adapter;
  // Reached when no adapter has that path, for example if the module did not register its page.
  return nullptr;
}

// Toggles entry `row` of a check list with the keyboard, as the operator would.
void ToggleEntry(QListWidget* list, int row) {
  // The space key acts on the current entry, so the row has to be made current first. The key
  // flips the check mark, so the result depends on the state before.
  list->setCurrentRow(row);
  QTest::keyClick(list, Qt::Key_Space);
}

TEST(VTConfigPage, IsARuntimePageWithFourTabsFilledFromTheModule) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  Ref<IConfigPageAdapter> adapter = VTPageAdapter(t.instance);
  ASSERT_TRUE(adapter);
  EXPECT_TRUE(adapter->IsRuntimeConfigPage());
  bool found = false;
  for (const Ref<IFactoryClass>& cls : FactoryOf(t.instance).GetClasses(IID_IConfigPageAdapter))
    if (cls == std::dynamic_pointer_cast<IFactoryClass>(adapter)) found = true;
  EXPECT_TRUE(found);
  const auto& attributes = TVTModule::ModuleClass().Attributes();
  // The background scripts' events (priority 0), the page (priority 80) and the role "vt"
  // (priority 0).
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].ID, QString::fromLatin1(INotificationScriptPlugin::IID));
  EXPECT_EQ(attributes[0].Priority, 0);
  EXPECT_EQ(attributes[1].ID, IID_IConfigPageAdapter);
  EXPECT_EQ(attributes[1].Priority, 80);
  EXPECT_EQ(attributes[2].Kind, TModuleAttributeKind::ProvidesMainWindow);
  EXPECT_EQ(attributes[2].ID, QStringLiteral("vt"));
  EXPECT_EQ(attributes[2].WindowClass, &TVTMainWindow::WindowClass());
  EXPECT_EQ(attributes[2].Priority, 0);

  // The page is created without a parent, so no other widget deletes it and the unique_ptr owns
  // it. `page` below is only a second, typed view of the same object.
  std::unique_ptr<TBaseConfigPageForm> base(adapter->CreateConfigPage(nullptr, t.instance, true));
  auto* page = dynamic_cast<TVTConfigPageForm*>(base.get());
  ASSERT_NE(page, nullptr);
  QStringList tabs;
  for (int i = 0; i < page->Pages()->count(); ++i) tabs << page->Pages()->tabText(i);
  EXPECT_EQ(tabs, QStringList({"General", "Options", "Progress Bar", "Effects"}));
  EXPECT_EQ(page->OutputFolderEdit()->text(), t.module->GetOutputFolder());
  EXPECT_EQ(page->FileFormatLabel()->text(), t.module->GetFileEncoderSettings()->GetSummary());
  QStringList captions;
  // The check mark is added to the caption, so that one comparison covers text, order and state of
  // the entries.
  for (int i = 0; i < page->OptionsList()->count(); ++i)
    captions << page->OptionsList()->item(i)->text() +
                    (page->OptionsList()->item(i)->checkState() == Qt::Checked ? " [x]" : " [ ]");
  EXPECT_EQ(captions, QStringList({"Show artist and title of item A and B [x]", "Adjust player volume [x]",
                                   "Auto fadeout player A at Fade Out [ ]",
                                   "Use cartwall (requires VTCartwall module) [x]"}));
  // The list is reused for the progress bar entries, where only the captions are compared and not
  // the check marks.
  captions.clear();
  for (int i = 0; i < page->ProgressBarOptionsList()->count(); ++i)
    captions << page->ProgressBarOptionsList()->item(i)->text();
  EXPECT_EQ(captions, QStringList({"Enable progress bar", "Show ramp in progress bar", "Split progress bar during ramp",
                                   "Show only nearest ramp"}));
  // The effects list is the module's chain itself, offering the file effects.
  EXPECT_EQ(std::dynamic_pointer_cast<IBassFileDSPPluginList>(page->EffectsPage()->ConfigObjectList()),
            t.module->GetDefaultEffects());
  EXPECT_FALSE(page->EffectsPage()->AddClasses().empty());
  // The page works on a copy of the format until it is saved.
  EXPECT_NE(page->FileEncoderSettings(), t.module->GetFileEncoderSettings());
}

TEST(VTConfigPage, SaveAppliesToTheModuleAndSavePermanentlyWritesTheCategory) {
  QTemporaryDir root;
  // Lies below the root folder, which is what lets the page store it relative to "$DATAFOLDER"
  // further down.
  const QString inside = QDir(root.path()).filePath(QStringLiteral("Tracks"));
  {
    TVTInstance t(root.path());
    TObserver observer(t.instance, {t.module});
    Ref<IConfigPageAdapter> adapter = VTPageAdapter(t.instance);
    ASSERT_TRUE(adapter);
    std::unique_ptr<TBaseConfigPageForm> base(adapter->CreateConfigPage(nullptr, t.instance, true));
    auto* page = dynamic_cast<TVTConfigPageForm*>(base.get());
    ASSERT_NE(page, nullptr);
    page->show();

    QLineEdit* folder = page->OutputFolderEdit();
    // Selects the folder already shown, so the typed path replaces it instead of being inserted
    // into it.
    folder->selectAll();
    QTest::keyClicks(folder, inside);
    // The rows are those of the captions "Show artist and title" (0) and "Auto fadeout" (2). From
    // the defaults, the first goes from on to off and the second from off to on; rows 1 and 3 stay
    // untouched.
    ToggleEntry(page->OptionsList(), 0);  // ShowTitle off
    ToggleEntry(page->OptionsList(), 2);  // AutoFadeOutPlayerA on
    ToggleEntry(page->ProgressBarOptionsList(), 3);  // NearestRamp on
    // Changes the page's own copy of the format; the module's settings are compared only after
    // Save.
    std::dynamic_pointer_cast<TBassFileEncoderSettings>(page->FileEncoderSettings())->SetAudioFormat(effFLAC);
    // The effects page edits the module's chain itself, so this addition is in the module at once,
    // unlike the fields above, which wait for Save.
    t.module->GetDefaultEffects()->Add(FactoryOf(t.instance).CreateObjectByClassID(
        QString::fromLatin1(IBassFileDSPPlugin::IID), QStringLiteral("Amplification")));

    // Nothing reaches the module before Save.
    EXPECT_TRUE(t.module->GetOptions().ShowTitle);
    // Applies the page to the running module. Writing the category is the separate step
    // SavePermanently, further down.
    page->Save();
    TVTOptions options = t.module->GetOptions();
    EXPECT_FALSE(options.ShowTitle);
    EXPECT_TRUE(options.AutoFadeOutPlayerA);
    EXPECT_TRUE(options.AdjustPlayerVolume);
    EXPECT_EQ(options.OutputFolder, inside);
    EXPECT_EQ(t.module->GetProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp, pboSplit, pboNearestRamp}));
    EXPECT_EQ(t.module->GetFileEncoderSettings()->GetValues().AudioFormat, effFLAC);
    // A change is announced by the module's change message.
    EXPECT_TRUE(test::RunEventsUntil([&] { return !observer.Types(QStringLiteral("CHANGE")).isEmpty(); }, 10000));

    page->SavePermanently();
    IConfiguration& config = t.Config();
    // The part of the path that is the data folder is replaced by its placeholder: the root
    // followed by "/Tracks" is stored as "$DATAFOLDER\Tracks", with a backslash.
    EXPECT_EQ(config.ReadString(QStringLiteral("VoiceTracking"), QStringLiteral("Output"), QStringLiteral("Folder"), {}),
              "$DATAFOLDER\\Tracks");
    config.Flush();
  }
  // The next start reads all of it back, the folder expanded again.
  TVTInstance t(root.path());
  const TVTOptions options = t.module->GetOptions();
  EXPECT_FALSE(options.ShowTitle);
  EXPECT_TRUE(options.AutoFadeOutPlayerA);
  // Both sides are normalised because the expanded folder need not be spelled exactly like the
  // path that was typed.
  EXPECT_EQ(QDir::cleanPath(options.OutputFolder), QDir::cleanPath(inside));
  EXPECT_EQ(t.module->GetProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp, pboSplit, pboNearestRamp}));
  EXPECT_EQ(t.module->GetFileEncoderSettings()->GetValues().AudioFormat, effFLAC);
  ASSERT_EQ(t.module->GetDefaultEffects()->GetCount(), 1);
  EXPECT_EQ(t.module->GetDefaultEffects()->GetPlugin(0)->GetObjectClassID(), "Amplification");
}

TEST(VTConfigPage, AFolderOutsideTheDataFolderStaysAsItIsAndRevertSaveRestoresTheModule) {
  QTemporaryDir root;
  TVTInstance t(root.path());
  std::unique_ptr<TBaseConfigPageForm> base(VTPageAdapter(t.instance)->CreateConfigPage(nullptr, t.instance, true));
  auto* page = dynamic_cast<TVTConfigPageForm*>(base.get());
  ASSERT_NE(page, nullptr);
  // Taken before the page changes anything, as the value RevertSave has to bring back.
  const QString before = t.module->GetOutputFolder();
  page->OutputFolderEdit()->setText(QStringLiteral("/srv/voice"));
  ToggleEntry(page->OptionsList(), 1);  // AdjustPlayerVolume off
  page->Save();
  page->SavePermanently();
  // There is no data folder at the start of this path, so it is stored without a placeholder,
  // exactly as entered.
  EXPECT_EQ(t.Config().ReadString(QStringLiteral("VoiceTracking"), QStringLiteral("Output"), QStringLiteral("Folder"), {}),
            "/srv/voice");
  EXPECT_FALSE(t.module->GetOptions().AdjustPlayerVolume);
  // Undoes the change in the running module even though both saves have already been made. The
  // checks after it look at the module, not at the stored category.
  page->RevertSave();
  EXPECT_EQ(t.module->GetOutputFolder(), before);
  EXPECT_TRUE(t.module->GetOptions().AdjustPlayerVolume);
}

}  // namespace
}  // namespace velora
