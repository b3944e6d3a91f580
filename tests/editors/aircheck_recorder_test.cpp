// The aircheck recorder: its defaults, stored values and inputs, the state table driven by text
// commands and by its four actions, the toolbar that follows the state, the file panel, and a
// real recording of a tone played into a sound server's null output, taken from its monitor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/remote_controller.h"
#include "audiolib/fixtures.h"
#include "audiolib/pulse_server.h"
#include "editors/tools/aircheck_recorder.h"
#include "engine/encoder/file_encoder_settings.h"
#include "engine/record_device.h"
#include "framework/config_string_list.h"
#include "framework/message.h"
#include "framework/time_values.h"
#include "gui/button_toolbar_controller.h"
#include "gui/graphic_button.h"
#include "gui/peak_meter.h"
#include "model/action.h"
#include "tool_window_test_support.h"

namespace velora {
namespace {

// Runs aircheck recorder windows inside a throwaway instance that holds just the four modules
// listed here. A test gets a wrapper from the factory, reaches the window through Recorder, picks
// a format with UseFormat and then drives the window by text command, action, toolbar click or
// direct call, comparing its state with the toolbar, the meter and the files on disk. The window
// pointer is not owning, so the wrapper has to be held as long as the window is used. Inputs start
// on no audio; only the last test assigns a real one.
const TModuleClassList& AircheckClasses() {
  // Static because a reference to it is returned and its address is handed to the instance.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(), &TAircheckRecorderModule::ModuleClass()};
  return classes;
}

// The instance, gone on this thread at the end.
class TAircheckInstance {
 public:
  explicit TAircheckInstance(const QString& root, TInstanceConfigParts parts = {}) {
    // Creates the root as well if needed, and comes before Create so that the configuration folder
    // is there when the instance starts.
    QDir().mkpath(root + QStringLiteral("/config"));
    instance = TInstanceData::Create(root, parts, {}, {}, &AircheckClasses());
    instance->Initialize();
  }
  ~TAircheckInstance() {
    // Finalize comes first, then events run until this is the last reference, so the member's
    // destruction afterwards is what frees the instance. Wrappers must be declared after this
    // object in a test: they are then destroyed before the wait begins.
    instance->Finalize();
    EXPECT_TRUE(test::RunEventsUntil([this] { return instance.use_count() == 1; }, 10000));
  }
  // A copy would finalize the same instance twice, and its extra reference would keep the count
  // above one until the wait timed out.
  TAircheckInstance(const TAircheckInstance&) = delete;
  TAircheckInstance& operator=(const TAircheckInstance&) = delete;

  // A recorder made by the factory, as the screen-object list makes it.
  Ref<IToolWindow> MakeWrapper() {
    return std::dynamic_pointer_cast<IToolWindow>(FactoryOf(instance).CreateObjectByClassID(
        QString::fromLatin1(IToolWindow::IID), QStringLiteral("AircheckRecorder")));
  }
  void Command(TAircheckRecorderToolWindowForm& window, const QString& text) {
    // The message goes straight to the window and not through the event loop, so a test can check
    // the state as soon as this returns.
    window.HandleMessage(NewMessage(0, QStringLiteral("EXECUTE"), {text}));
  }

  Ref<TInstanceData> instance;
};

TAircheckRecorderToolWindowForm* Recorder(const Ref<IToolWindow>& wrapper) {
  // Null comes back both for a missing wrapper and for a form of another type.
  return dynamic_cast<TAircheckRecorderToolWindowForm*>(wrapper ? wrapper->GetForm() : nullptr);
}

void UseFormat(TAircheckRecorderToolWindowForm& window, TEncoderFileFormat format) {
  // The settings object is the window's own, so changing it here takes effect without handing it
  // back. A failed cast ends only this helper, not the test that called it.
  auto settings = std::dynamic_pointer_cast<TBassFileEncoderSettings>(window.EncoderSettings());
  ASSERT_TRUE(settings);
  settings->SetAudioFormat(format);
}

TEST(AircheckRecorder, DefaultsStoredValuesAndTheEightInputs) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->RemoteID(), "AIRCHECK");
  EXPECT_EQ(window->InputNumber(), 1);
  EXPECT_EQ(window->FilenameFormat(), "%Y%M%D-%h%m%s");
  EXPECT_EQ(window->DefaultFolder(), "");
  EXPECT_EQ(window->State(), asNotInitialized);
  EXPECT_EQ(window->GetCaption(), "Aircheck recorder");
  // Masking first lets the window have other capabilities besides the remote one.
  EXPECT_EQ(window->GetCapabilities() & twcapRemote, twcapRemote);
  EXPECT_TRUE(window->Meter()->Muted());

  // The stored values, the recording format among them, survive the round trip; the input
  // number is clamped.
  window->SetInputNumber(3);
  window->SetDefaultFolder(QStringLiteral("/srv/aircheck"));
  window->SetFilenameFormat(QStringLiteral("show-%Y"));
  UseFormat(*window, effFLAC);
  Ref<IConfigValues> stored = window->GetConfig();
  EXPECT_EQ(stored->ReadInteger(QStringLiteral("InputNumber"), 0), 3);
  // A new window starts from the defaults, so the values found in it below can only come from the
  // stored configuration.
  Ref<IToolWindow> copy = t.MakeWrapper();
  Recorder(copy)->SetConfig(stored);
  EXPECT_EQ(Recorder(copy)->InputNumber(), 3);
  EXPECT_EQ(Recorder(copy)->DefaultFolder(), "/srv/aircheck");
  EXPECT_EQ(Recorder(copy)->FilenameFormat(), "show-%Y");
  EXPECT_EQ(Recorder(copy)->EncoderSettings()->GetExtension(), "flac");
  // The range is 1 to 8: "12" is pulled down to 8, "0" and "-4" are raised to 1, and "8", the
  // upper limit itself, passes unchanged. The other stored values stay as they were, since only
  // this key is rewritten.
  for (const auto& [text, read] : std::vector<std::pair<const char*, int>>{{"12", 8}, {"0", 1}, {"-4", 1}, {"8", 8}}) {
    stored->WriteString(QStringLiteral("InputNumber"), QString::fromLatin1(text));
    Recorder(copy)->SetConfig(stored);
    EXPECT_EQ(Recorder(copy)->InputNumber(), read) << text;
  }

  // The inputs, in the devices page's "Aircheck" branch, on no audio until assigned.
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(t.instance->GetDeviceConfig());
  ASSERT_TRUE(config);
  const TDeviceTypeInfo recording = config->GetTypeDeviceInfo(adtRecording);
  // For i = 3 the node is "Aircheck_Input3" and its readable path "Aircheck\Aircheck Input 3", the
  // part before the backslash being the branch.
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    const TDeviceConfigNodeInfo* node = recording.Nodes.Find(QStringLiteral("Aircheck_Input%1").arg(i));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Node.Priority, 6);
    EXPECT_EQ(node->Node.DefaultID, "NOAUDIO");
    EXPECT_EQ(node->Node.ReadablePath, QStringLiteral("Aircheck\\Aircheck Input %1").arg(i));
    EXPECT_EQ(node->Node.FilterGUID, QString::fromLatin1(IBassRecordDevice::IID));
    EXPECT_EQ(config->GetRecordDevice(QStringLiteral("Aircheck_Input%1").arg(i))->GetID(), "NOAUDIO");
  }
  // Both ends of the naming are checked: there is no ninth input, and an input has no region node
  // beneath it.
  EXPECT_EQ(recording.Nodes.Find(QStringLiteral("Aircheck_Input9")), nullptr);
  EXPECT_EQ(recording.Nodes.Find(QStringLiteral("Aircheck_Input1_Region1")), nullptr);

  // The module is hidden and registers the four actions under their category.
  Ref<TAircheckRecorderModule> module;
  IModuleList* modules = t.instance->GetModules();
  for (int i = 0; i < modules->GetCount(); ++i)
    if (auto found = std::dynamic_pointer_cast<TAircheckRecorderModule>(modules->GetItem(i))) module = found;
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetClassInfo()->GetClassDescription(), "Aircheck Recorder");
  EXPECT_TRUE(module->IsHidden());
  struct TActionKind {
    const char* id;
    const char* description;
  };
  for (const TActionKind& kind : {TActionKind{"AircheckRecorderOpen", "Open output file"},
                                  TActionKind{"AircheckRecorderResume", "Start/resume recording"},
                                  TActionKind{"AircheckRecorderPause", "Pause recording"},
                                  TActionKind{"AircheckRecorderClose", "Close output file"}}) {
    SCOPED_TRACE(kind.id);
    auto action = std::dynamic_pointer_cast<IAircheckRecorderAction>(
        FactoryOf(t.instance).CreateObjectByClassID(QString::fromLatin1(IAction::IID), QString::fromLatin1(kind.id)));
    ASSERT_TRUE(action);
    // The same ID a new window starts with, so a fresh action addresses a fresh recorder without
    // any setup.
    EXPECT_EQ(action->GetRemoteID(), "AIRCHECK");
    auto* object = dynamic_cast<TBaseAircheckRecorderAction*>(action.get());
    EXPECT_EQ(object->GetClassInfo()->GetClassDescription(), kind.description);
    EXPECT_EQ(object->GetClassInfo()->GetClassCategory(), "Aircheck Recorder");
  }
}

// The buttons of the toolbar as (enabled, active) for Record, Pause, Open, Close.
std::vector<std::pair<bool, bool>> ToolbarLook(TAircheckRecorderToolWindowForm& window) {
  std::vector<std::pair<bool, bool>> look;
  for (int b = 0; b < 4; ++b) {
    TALGraphicButton* button = window.Toolbar()->GetButton(b);
    look.emplace_back(button->isEnabled(), button->Active());
  }
  return look;
}

TEST(AircheckRecorder, CommandsFollowTheStateTableAndTheToolbarShowsIt) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  using TLook = std::vector<std::pair<bool, bool>>;
  // Each pair is (enabled, active). Closed offers only Open; paused offers Record and Close with
  // Pause lit; recording offers only Pause with Record lit. Close is therefore off in the toolbar
  // while recording, although the CLOSE command works in that state.
  const TLook closed{{false, false}, {false, false}, {true, false}, {false, false}};
  const TLook paused{{true, false}, {false, true}, {false, false}, {true, false}};
  const TLook active{{false, true}, {true, false}, {false, false}, {false, false}};
  struct TCase {
    const char* name;
    QStringList commands;
    TAircheckState state;
    int files;  // files in the folder afterwards
  };
  // Each case starts without a file. For example OPEN, ON, CLOSE goes from asNotInitialized
  // through asPaused and asActive back to asNotInitialized, and the one file it made stays in the
  // folder.
  const TCase cases[] = {
      {"on without a file does nothing", {"ON"}, asNotInitialized, 0},
      {"off and close without a file do nothing", {"OFF", "CLOSE"}, asNotInitialized, 0},
      {"open opens paused", {"OPEN"}, asPaused, 1},
      {"open while open does nothing", {"OPEN", "OPEN"}, asPaused, 1},
      {"on records", {"OPEN", "ON"}, asActive, 1},
      {"off pauses", {"OPEN", "ON", "OFF"}, asPaused, 1},
      {"close while recording pauses and closes", {"OPEN", "ON", "CLOSE"}, asNotInitialized, 1},
      {"open after close opens again", {"OPEN", "CLOSE", "OPEN"}, asPaused, 1},
      {"words are exact", {"open", "OPENX", "Open"}, asNotInitialized, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder and window are new for each case, so neither state nor files carry over; only the
    // instance is shared.
    QTemporaryDir folder;
    Ref<IToolWindow> wrapper = t.MakeWrapper();
    TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
    UseFormat(*window, effWAV16);
    window->SetDefaultFolder(folder.path());
    // Every file of a case has the same name, so reopening writes the same file.
    window->SetFilenameFormat(QStringLiteral("take"));
    // The prefix is in lower case while the window's ID is "AIRCHECK": the ID matches in either
    // case, whereas the command word after it must be exact, as the last case shows.
    for (const QString& command : c.commands) t.Command(*window, QStringLiteral("aircheck ") + command);
    EXPECT_EQ(window->State(), c.state);
    EXPECT_EQ(ToolbarLook(*window), c.state == asActive ? active : c.state == asPaused ? paused : closed);
    // The meter is live only while recording; an open but paused file leaves it muted.
    EXPECT_EQ(window->Meter()->Muted(), c.state != asActive);
    const QString expected = folder.path() + QStringLiteral("/take.wav");
    EXPECT_EQ(window->CurrentFilename(), c.state == asNotInitialized ? QString() : expected);
    // "(m:ss) name"; a loaded machine may let a second pass while recording.
    if (c.state == asNotInitialized)
      EXPECT_EQ(window->DisplayText(), "");
    else
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0:0\\d\\) take\\.wav$")).match(window->DisplayText()).hasMatch())
          << window->DisplayText().toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), c.files);
    wrapper.reset();  // closes an open file
    // Closing the file must neither remove it nor leave another one beside it.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).size() == c.files);
  }
}

TEST(AircheckRecorder, OpenWithAPathFillsInTheCorrectedDate) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  // A year ahead, so that the name shows the corrected date rather than today's.
  t.instance->SetTimeCorrection(400);
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  UseFormat(*window, effWAV16);
  // The date is taken before and after the command and either is accepted, because midnight may
  // pass in between.
  const QString before = FormatDateTimeEx(QStringLiteral("yyyy-mm-dd"), t.instance->FakeNow());
  // The extra blanks after OPEN are skipped, while the blank inside the path belongs to the name.
  // The year fills the folder, and the file name becomes "show " followed by the full date.
  t.Command(*window, QStringLiteral("AIRCHECK OPEN   ") + root.path() + QStringLiteral("/%Y/show %Y-%M-%D.wav"));
  const QString after = FormatDateTimeEx(QStringLiteral("yyyy-mm-dd"), t.instance->FakeNow());
  ASSERT_EQ(window->State(), asPaused);
  const QString name = window->CurrentFilename();
  EXPECT_TRUE(name == root.path() + QStringLiteral("/") + before.left(4) + QStringLiteral("/show ") + before + ".wav" ||
              name == root.path() + QStringLiteral("/") + after.left(4) + QStringLiteral("/show ") + after + ".wav")
      << name.toStdString();
  // The correction counts in days, and 400 is more than any year has, so the corrected year is
  // sure to differ from the computer's.
  EXPECT_NE(before.left(4), FormatDateTimeEx(QStringLiteral("yyyy"), LocalNow()));
  EXPECT_TRUE(QFileInfo::exists(name)) << "the folder of the year was made";
  window->CloseRecording();
  EXPECT_EQ(window->State(), asNotInitialized);
}

TEST(AircheckRecorder, TheActionsSendTheirCommandsToTheRemoteID) {
  QTemporaryDir root;
  // Apart from the instance's root, so that the file count at the end sees recordings only.
  QTemporaryDir folder;
  TAircheckInstance t(root.path());
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  UseFormat(*window, effWAV16);
  window->SetRemoteID(QStringLiteral("STUDIO2"));
  window->SetDefaultFolder(folder.path());
  Ref<IToolWindow> other = t.MakeWrapper();  // still "AIRCHECK": hears none of them
  struct TStep {
    const char* classID;
    TAircheckState state;
  };
  // The steps run in sequence on one window. Each expected state differs from the one before it,
  // so the wait below cannot be satisfied by a step that did nothing. The last step closes
  // straight from recording.
  for (const TStep& step : {TStep{"AircheckRecorderOpen", asPaused}, TStep{"AircheckRecorderResume", asActive},
                            TStep{"AircheckRecorderPause", asPaused}, TStep{"AircheckRecorderResume", asActive},
                            TStep{"AircheckRecorderClose", asNotInitialized}}) {
    SCOPED_TRACE(step.classID);
    auto action = std::dynamic_pointer_cast<IAircheckRecorderAction>(
        FactoryOf(t.instance).CreateObjectByClassID(QString::fromLatin1(IAction::IID), QString::fromLatin1(step.classID)));
    ASSERT_TRUE(action);
    action->SetRemoteID(QStringLiteral("STUDIO2"));
    action->Execute(0, 0);
    // Execute may return before the command has reached the window, so events run until the state
    // changes or ten seconds pass.
    EXPECT_TRUE(test::RunEventsUntil([&] { return window->State() == step.state; }, 10000));
  }
  EXPECT_EQ(Recorder(other)->State(), asNotInitialized);
  // Resuming after the pause goes on in the same file, so two spans of recording still leave one.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

TEST(AircheckRecorder, TheToolbarOpensThroughTheSaveDialogRecordsAndCloses) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  UseFormat(*window, effWAV16);
  // This folder does not exist yet, and its name holds a blank; opening the dialog has to create
  // it.
  const QString folder = root.path() + QStringLiteral("/air checks");
  window->SetDefaultFolder(folder);
  window->SetFilenameFormat(QStringLiteral("take-%Y"));
  window->show();
  const auto click = [&](TAircheckRecorderToolbarButton button) {
    QTest::mouseClick(window->Toolbar()->GetButton(button), Qt::LeftButton);
  };
  // Closing, recording and pausing do nothing before a file is open: those buttons are off.
  click(artbRecord);
  EXPECT_EQ(window->State(), asNotInitialized);

  QString title, directory, name;
  QStringList filters;
  // Set up before the click on Open, which returns only when the dialog is gone. The dialog is
  // accepted as it stands, so the name it suggests is the one that gets recorded to.
  test::TModalResponder responder({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    directory = dialog->directory().absolutePath();
    name = dialog->selectedFiles().value(0);
    // The accept slot is protected in QFileDialog, so it is called by name through the
    // meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  }});
  click(artbOpen);
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_EQ(title, "Select Output File");
  EXPECT_EQ(filters, QStringList({QStringLiteral("WAV files (*.wav)")}));
  EXPECT_EQ(directory, folder) << "the default folder, made for the dialog";
  const QString expected = folder + QStringLiteral("/take-") + FormatDateTimeEx(QStringLiteral("yyyy"), t.instance->FakeNow());
  // Comparing the base names leaves out folder and extension, so it does not matter whether the
  // dialog's suggestion already ends in .wav.
  EXPECT_EQ(QFileInfo(name).completeBaseName(), QFileInfo(expected).completeBaseName());
  ASSERT_EQ(window->State(), asPaused);
  EXPECT_EQ(window->CurrentFilename(), expected + QStringLiteral(".wav"));
  click(artbRecord);
  EXPECT_EQ(window->State(), asActive);
  click(artbPause);
  EXPECT_EQ(window->State(), asPaused);
  click(artbClose);
  EXPECT_EQ(window->State(), asNotInitialized);
  EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral(".wav")));
  EXPECT_EQ(window->FilePanel()->text(), "");
}

TEST(AircheckRecorder, AFailedOpenLeavesNoFileOpenAndReachesTheCaller) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  auto settings = std::dynamic_pointer_cast<TBassFileEncoderSettings>(window->EncoderSettings());
  settings->SetAudioFormat(effCustom);
  // The command names a program that is not there, so the open fails when the encoder is to be
  // started.
  settings->SetEncoderOptions(QStringLiteral("velora-no-such-encoder $FILENAME"));
  // A direct call passes the failure on as an exception. The same failure by text command, further
  // down, does not throw and is looked for in the log.
  EXPECT_ANY_THROW(window->SetupMixerAndRecording(root.path() + QStringLiteral("/x.raw")));
  EXPECT_EQ(window->State(), asNotInitialized);
  EXPECT_EQ(window->CurrentFilename(), "");
  EXPECT_FALSE(window->Meter()->LevelInfo()) << "the input was let go";
  // By command nobody waits for the answer: the failure is in the system log, with the window.
  t.Command(*window, QStringLiteral("AIRCHECK OPEN ") + root.path() + QStringLiteral("/y.raw"));
  EXPECT_EQ(window->State(), asNotInitialized);
  // The entry may reach the log only after some events have run, so it is polled for up to ten
  // seconds.
  EXPECT_TRUE(test::RunEventsUntil(
      [&] { return test::SystemLogContains(t.instance, QStringLiteral("Aircheck recorder: ")); }, 10000));
  // The same window opens once the format works.
  settings->SetAudioFormat(effWAV16);
  // The window that failed twice is used again: a failed open must leave nothing behind that
  // blocks the next one.
  window->SetupMixerAndRecording(root.path() + QStringLiteral("/z.wav"));
  EXPECT_EQ(window->State(), asPaused);
}

TEST(AircheckRecorder, TheDialogEditsTheWindowOnlyOnSave) {
  QTemporaryDir root;
  TAircheckInstance t(root.path());
  Ref<IToolWindow> wrapper = t.MakeWrapper();
  TAircheckRecorderToolWindowForm* window = Recorder(wrapper);
  window->SetInputNumber(4);
  // The form is made without a parent, so this pointer is its only owner.
  std::unique_ptr<TBaseToolWindowConfigForm> form(window->GetConfigForm(nullptr));
  auto* dialog = dynamic_cast<TAircheckRecorderToolWindowConfigForm*>(form.get());
  ASSERT_NE(dialog, nullptr);
  // Fills the controls without showing the dialog; the checks below rely on it.
  dialog->EnsureLoaded();
  auto* input = test::Find<QComboBox>(dialog, "cbInput");
  auto* folder = test::Find<QLineEdit>(dialog, "edFolder");
  auto* pattern = test::Find<QLineEdit>(dialog, "edFilenameFormat");
  auto* format = test::Find<QLabel>(dialog, "lblFormat");
  ASSERT_EQ(input->count(), 8);
  EXPECT_EQ(input->itemText(7), "Aircheck Input 8");
  // The list counts from zero and the inputs from one: input 4 is at index 3, and choosing index 6
  // below gives input 7.
  EXPECT_EQ(input->currentIndex(), 3);
  EXPECT_EQ(pattern->text(), "%Y%M%D-%h%m%s");
  EXPECT_EQ(format->text(), window->EncoderSettings()->GetSummary());
  auto* tabs = test::Find<QTabWidget>(dialog, "pcConfig");
  EXPECT_EQ(tabs->tabText(0), "General");
  input->setCurrentIndex(6);
  folder->setText(QStringLiteral("/tmp/air"));
  pattern->setText(QStringLiteral("x-%h"));
  std::dynamic_pointer_cast<TBassFileEncoderSettings>(dialog->Settings())->SetAudioFormat(effWAV16);
  // Until Save the edits live in the dialog alone. That includes the encoder settings, where the
  // dialog works on an object apart from the window's, so the window's extension is not yet "wav".
  EXPECT_EQ(window->InputNumber(), 4);
  EXPECT_NE(window->EncoderSettings()->GetExtension(), "wav");
  dialog->Save();
  EXPECT_EQ(window->InputNumber(), 7);
  EXPECT_EQ(window->DefaultFolder(), "/tmp/air");
  EXPECT_EQ(window->FilenameFormat(), "x-%h");
  EXPECT_EQ(window->EncoderSettings()->GetExtension(), "wav");
}

// --- a real input ----------------------------------------------------------------------------

double ProbedDuration(const std::string& path) {
  // These options make ffprobe print the bare duration in seconds, with no key or section names
  // around it.
  const audio::fixtures::ProcessResult probe = audio::fixtures::Run(
      "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  EXPECT_EQ(probe.exitCode, 0) << path;
  // Without output the result is -1, which makes the caller's comparison fail instead of letting
  // stod throw on an empty string.
  return std::stod(probe.out.empty() ? std::string("-1") : probe.out);
}

TEST(AircheckRecorderOnASoundServer, RecordsTheMonitorIntoMP3AndWAVWithoutThePausedSpan) {
  for (const char* tool : {"ffprobe", "lame", "sox"})
    ASSERT_TRUE(audio::fixtures::HaveProgram(tool)) << tool << " is not installed";
  audio::test::PulseServer server;
  // The assertions inside Start end only Start itself; this wrapper makes a failure there stop the
  // test too.
  ASSERT_NO_FATAL_FAILURE(server.Start());
  {
    QTemporaryDir root;
    QTemporaryDir folder;
    // Unlike the other tests, this one asks for the audio part, since it needs an input that
    // really delivers sound.
    TAircheckInstance t(root.path(), {icpAudio});
    Ref<IAudioDeviceConfig> devices = t.instance->GetDeviceConfig();
    // Both inputs read the same monitor, so the two recorders take the same tone at the same time
    // in different formats.
    for (int i : {1, 2})
      devices->SetSingleAssignment(adtRecording, AircheckInputNode(i), QStringLiteral("WASAPI:velora_null.monitor"));
    ASSERT_EQ(devices->GetRecordDevice(AircheckInputNode(2))->GetID(), "WASAPI:velora_null.monitor");
    Ref<IToolWindow> mp3Wrapper = t.MakeWrapper();
    Ref<IToolWindow> wavWrapper = t.MakeWrapper();
    TAircheckRecorderToolWindowForm* mp3 = Recorder(mp3Wrapper);
    TAircheckRecorderToolWindowForm* wav = Recorder(wavWrapper);
    UseFormat(*mp3, effMP3);
    UseFormat(*wav, effWAV16);
    // The MP3 window stays on input 1, the default, so each recorder has an input to itself.
    wav->SetInputNumber(2);
    mp3->SetRemoteID(QStringLiteral("AIR1"));
    wav->SetRemoteID(QStringLiteral("AIR2"));
    const QString base = folder.path() + QStringLiteral("/take");
    // One name comes without an extension and the other with it: the first ends up as
    // "take-mp3.mp3", while ".wav" is not added a second time.
    mp3->SetupMixerAndRecording(base + QStringLiteral("-mp3"));
    wav->SetupMixerAndRecording(base + QStringLiteral("-wav.wav"));
    ASSERT_EQ(mp3->State(), asPaused);
    ASSERT_EQ(wav->State(), asPaused);
    EXPECT_TRUE(mp3->CurrentFilename().endsWith("take-mp3.mp3")) << "the encoder adds the extension";

    audio::test::PeerProcess player;
    ASSERT_NO_FATAL_FAILURE(server.PlayTone(player, 8));
    // Recording, a second of pause, recording again; the wall clock only paces the steps.
    const auto wait = [](int ms) { test::RunEventsUntil([] { return false; }, ms); };
    // Gives the tone a second to reach the monitor before recording starts.
    wait(1000);
    for (TAircheckRecorderToolWindowForm* w : {mp3, wav}) w->StartRecording();
    wait(1500);
    for (TAircheckRecorderToolWindowForm* w : {mp3, wav}) w->PauseRecording();
    // Read after the pause, so it is the length the count has to keep through the next second.
    const double firstSpan = wav->RecordedSeconds();
    wait(1000);
    EXPECT_NEAR(wav->RecordedSeconds(), firstSpan, 0.05) << "nothing is taken while paused";
    for (TAircheckRecorderToolWindowForm* w : {mp3, wav}) w->StartRecording();
    wait(1500);
    for (TAircheckRecorderToolWindowForm* w : {mp3, wav}) w->PauseRecording();
    wait(100);
    const double mp3Seconds = mp3->RecordedSeconds();
    const double wavSeconds = wav->RecordedSeconds();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(0:0\\d\\) take-wav\\.wav$")).match(wav->DisplayText()).hasMatch())
        << wav->DisplayText().toStdString();
    // Names and lengths are collected before closing, because CurrentFilename is empty once the
    // file is closed.
    const std::string mp3File = mp3->CurrentFilename().toStdString();
    const std::string wavFile = wav->CurrentFilename().toStdString();
    for (TAircheckRecorderToolWindowForm* w : {mp3, wav}) w->CloseRecording();
    player.Stop();

    // Two spans of 1.5 seconds make about 3.0. With the paused second included it would be about
    // 4.0, well over the upper limit, while the lower one leaves room for a slow start.
    EXPECT_GT(wavSeconds, 2.0);
    EXPECT_LT(wavSeconds, 3.4) << "the paused second is not in the file";
    // The file is measured against the recorder's own count and not the wall clock, so a slow
    // machine does not upset the comparison.
    EXPECT_NEAR(ProbedDuration(mp3File), mp3Seconds, 0.1);
    EXPECT_NEAR(ProbedDuration(wavFile), wavSeconds, 0.1);
    // The tone is what the file holds: -6 dBFS.
    const audio::fixtures::ProcessResult stat = audio::fixtures::Run("sox", {wavFile, "-n", "stat"});
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("Maximum amplitude:\\s+([0-9.]+)"))
                                             .match(QString::fromStdString(stat.err));
    ASSERT_TRUE(peak.hasMatch()) << stat.err;
    // A level of -6 dBFS is 10^(-6/20), or about 0.501 of full scale.
    EXPECT_NEAR(peak.captured(1).toDouble(), 0.501, 0.03);
  }
  // Stopped only after the block above has ended, so the instance and its recorders let go of the
  // inputs while the server is still running.
  server.Stop();
}

}  // namespace
}  // namespace velora
