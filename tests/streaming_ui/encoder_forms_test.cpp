// The streaming mixer's forms on the offscreen platform, on an audio instance with the streaming
// modules: the switch-input action's dialog, and the "Encoder" page applying to the running mixer
// and writing the "encoder" category.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "engine/bass_audio_module.h"
#include "framework/threads.h"
#include "gui/config_form.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "streaming/encoder_actions.h"
#include "streaming/encoder_module.h"
#include "streaming_ui/encoder_forms.h"
#include "streaming_ui/encoder_gui_module.h"
#include "streaming_ui/encoder_status_window.h"
#include "streaming_ui/encoder_tasks.h"
#include "streaming_ui/mixer_lock_holder.h"

namespace velora {
namespace {

using test::Find;

// Runs the streaming mixer's forms against a real instance and reads the outcome from the mixer,
// the written ini file or the list's model. A test writes encoder.ini first if it needs one, then
// calls Start, builds the page directly and works its widgets. The page's Save only queues the
// change, so Tasks().WaitIdle has to come before the mixer is read. Two tests hold the mixer's
// lock to show that neither applying nor reading the list's cells waits for it.
const TModuleClassList& EncoderFormClasses() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TEncoderModule::ModuleClass(),
      &TEncoderGUIModule::ModuleClass()};
  return classes;
}

// SetUp makes only the folder and leaves the instance to Start, so that a test can write
// encoder.ini before the mixer is made from it.
class EncoderForms : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(root_.path() + QStringLiteral("/config")); }
  // By default the instance has the audio part and with it the mixer; Start({}) gives one without
  // a mixer.
  void Start(TInstanceConfigParts parts = {icpAudio}) {
    instance_ = TInstanceData::Create(root_.path(), parts, {}, {}, &EncoderFormClasses());
    instance_->Initialize();
  }
  void TearDown() override {
    // The pages' snapshot jobs end before the mixer goes, as the program's shut-down has them.
    EXPECT_TRUE(TAsyncThread::WaitForAll(std::chrono::seconds(60)));
    // Null if a test ended before it called Start.
    if (instance_) instance_->Finalize();
  }
  // Returns void because ASSERT_TRUE needs that; a failure leaves this helper but not the test
  // that called it. The file is closed when `file` goes out of scope, so the text is on disk
  // before Start reads it.
  void WriteIni(const QString& text) {
    QFile file(root_.path() + QStringLiteral("/config/encoder.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString ReadIni() {
    // Values may still be held in memory, so they are written out before the file is read.
    instance_->GetConfig()->Flush();
    QFile file(root_.path() + QStringLiteral("/config/encoder.ini"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
  }
  Ref<IBassStreamingEncoder> Encoder() { return FindStreamingEncoder(instance_); }
  // Replaces the whole text by key presses instead of setting it, so the widget's own input checks
  // apply: a spin box drops letters, for example.
  static void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
  }

  // Declared before instance_, so the folder is deleted only after the last reference to the
  // instance has gone.
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
};

TEST_F(EncoderForms, SwitchInputDialogLoadsAndSavesInputAndNewState) {
  // The action and its dialog need no mixer, so the instance has no audio part.
  Start({});
  auto action = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(
      FactoryOf(instance_).CreateObjectByClassID(QString::fromLatin1(IAction::IID),
                                                 QStringLiteral("EncoderSwitchInput")));
  ASSERT_TRUE(action);
  // Both values differ from those chosen below, Aux and on, so loading and saving are each seen to
  // work.
  action->SetInput(TEncoderInput::eiLine);
  action->SetNewState(false);
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance_, action);
  ASSERT_TRUE(adapter);
  std::unique_ptr<TBaseConfigForm> form(
      adapter->CreateEmbeddedConfigForm(nullptr, instance_, action, nullptr));
  ASSERT_TRUE(dynamic_cast<TEncoderSwitchInputActionConfigForm*>(form.get()));
  form->SetEmbedded(false);
  form->show();
  auto* input = Find<QComboBox>(form.get(), QStringLiteral("cbInput"));
  auto* on = Find<QRadioButton>(form.get(), QStringLiteral("rbNewStateOn"));
  auto* off = Find<QRadioButton>(form.get(), QStringLiteral("rbNewStateOff"));
  ASSERT_TRUE(input && on && off);
  QStringList captions;
  for (int i = 0; i < input->count(); ++i) captions << input->itemText(i);
  // The order matters: the Down key below must lead from "Line Input" to "Aux Input".
  EXPECT_EQ(captions, (QStringList{"Player Input", "Secondary Input", "High Priority Input",
                                   "Mic Input", "Line Input", "Aux Input"}));
  EXPECT_EQ(input->currentText(), QStringLiteral("Line Input"));
  EXPECT_TRUE(off->isChecked());
  EXPECT_FALSE(on->isChecked());

  input->setFocus();
  QTest::keyClick(input, Qt::Key_Down);  // Aux Input
  // Clicking one radio button of the pair clears the other.
  QTest::mouseClick(on, Qt::LeftButton);
  form->Save();
  EXPECT_EQ(action->GetInput(), TEncoderInput::eiAux);
  EXPECT_TRUE(action->GetNewState());
}

TEST_F(EncoderForms, PageAndStatusWindowWithoutAMixerReportTheMissingModule) {
  // Without the audio part there is no mixer to be found, and both constructors have to throw
  // instead of making an empty window.
  Start({});
  try {
    TEncoderConfigPageForm page(nullptr, instance_, false);
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "page made without a mixer";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("BassStreaming module not found."));
  }
  try {
    TEncoderStatusToolWindowForm window(nullptr, instance_);
    ADD_FAILURE() << "status window made without a mixer";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("BassStreaming module not found."));
  }
}

TEST_F(EncoderForms, PageShowsTheMixerAndTheStoredRegionCount) {
  // The values are picked to be recognized in the widgets further down, such as 300 for DuckSpeed
  // where a mixer without the key has 200.
  WriteIni(QStringLiteral(
      "[General]\nSampleRate=48000\nDuckLevel=-9\nDuckSpeed=300\nSilenceLevel=-30\n"
      "HighPriorityFadeDuration=500\nRegionCount=0\n[Options]\nPFLMute=on\nForwardMetadata=off\n"));
  // Has to follow WriteIni, as the mixer takes its settings from the file when it is made.
  Start();
  // The mixer was made with no regions; a count stored since shows as stored.
  instance_->GetConfig()->WriteInteger(QStringLiteral("encoder"), QStringLiteral("General"),
                                       QStringLiteral("RegionCount"), 3);
  // Built with false as the last argument, as in the tests that save; the connection list has one
  // column then and three with true.
  TEncoderConfigPageForm page(nullptr, instance_, false);
  EXPECT_TRUE(CreateConfigPageAdapter<TEncoderConfigPageForm>()->IsRuntimeConfigPage())
      << "the control panel shows it while the station runs";
  page.show();
  EXPECT_EQ(TEncoderConfigPageForm::GetPath(), QStringLiteral("Encoder"));
  auto* tabs = Find<QTabWidget>(&page, QStringLiteral("pcEncoder"));
  ASSERT_TRUE(tabs);
  QStringList tabCaptions;
  for (int i = 0; i < tabs->count(); ++i) tabCaptions << tabs->tabText(i);
  EXPECT_EQ(tabCaptions, (QStringList{"Connections", "Options", "Sound Processing"}));
  auto* dsp = Find<QTabBar>(&page, QStringLiteral("tcDSPPlugins"));
  QStringList dspCaptions;
  for (int i = 0; i < dsp->count(); ++i) dspCaptions << dsp->tabText(i);
  // The master comes first, then the six inputs in the order of the switch-input dialog.
  EXPECT_EQ(dspCaptions,
            (QStringList{"Master", "Player Input", "Secondary Input", "High Priority Input",
                         "Mic Input", "Line Input", "Aux Input"}));
  auto* options = Find<QListWidget>(&page, QStringLiteral("clbOptions"));
  // The rows follow the order of the keys in optionKeys further down, so row 5 is PFLMute and row
  // 6 ForwardMetadata, which the file sets to on and off.
  ASSERT_EQ(options->count(), 7);
  EXPECT_EQ(options->item(5)->text(), QStringLiteral("Mute local output during PFL"));
  EXPECT_EQ(options->item(5)->checkState(), Qt::Checked);
  EXPECT_EQ(options->item(6)->checkState(), Qt::Unchecked);
  EXPECT_EQ(Find<QLineEdit>(&page, QStringLiteral("edSamplerate"))->text(),
            QStringLiteral("48000"));

  // The values come from the ini text above except udRegionCount, whose 3 was written to the
  // config after the start.
  struct Range {
    const char* name;
    int value, minimum, maximum, step;
  } const ranges[] = {{"udDuckLevel", -9, -200, 0, 1},
                      {"udDuckSpeed", 300, 0, 2000, 50},
                      {"udHighPriorityFadeDuration", 500, 0, 10000, 50},
                      {"udSilenceLevel", -30, -200, 0, 1},
                      {"udRegionCount", 3, 0, 255, 1}};
  for (const Range& r : ranges) {
    auto* box = Find<QSpinBox>(&page, QString::fromLatin1(r.name));
    ASSERT_TRUE(box) << r.name;
    EXPECT_EQ(box->value(), r.value) << r.name;
    EXPECT_EQ(box->minimum(), r.minimum) << r.name;
    EXPECT_EQ(box->maximum(), r.maximum) << r.name;
    EXPECT_EQ(box->singleStep(), r.step) << r.name;
  }
}

TEST_F(EncoderForms, ApplyingSetsTheMixerAndABadRateKeepsTheCurrentOne) {
  // With no ini file the mixer starts from its defaults, which is where the 44100 expected below
  // comes from.
  Start();
  TEncoderConfigPageForm page(nullptr, instance_, false);
  page.show();
  auto* rate = Find<QLineEdit>(&page, QStringLiteral("edSamplerate"));
  auto* duck = Find<QSpinBox>(&page, QStringLiteral("udDuckLevel"));
  auto* options = Find<QListWidget>(&page, QStringLiteral("clbOptions"));
  // A rate that is no number doesn't stop Save: the mixer keeps its rate, while the duck level and
  // the option of the same call are applied. The connection dialogs differ, as they throw on a bad
  // bit rate and save nothing.
  TypeInto(rate, QStringLiteral("fast"));
  TypeInto(duck, QStringLiteral("-20"));
  options->item(0)->setCheckState(Qt::Checked);
  page.Save();
  // Save returns before the mixer is changed, so the checks below would race with the queued work
  // without this wait.
  page.Tasks().WaitIdle();
  EXPECT_EQ(Encoder()->GetSamplerate(), 44100);
  EXPECT_EQ(Encoder()->GetDuckLevel(), -20);
  EXPECT_TRUE(HasOption(Encoder()->GetOptions(), TEncoderOption::eoLinkOnAir));
  // Not touched by the test, so this shows that ForwardMetadata is on by default and survives an
  // apply that changes another option.
  EXPECT_TRUE(HasOption(Encoder()->GetOptions(), TEncoderOption::eoForwardMetadata));
  TypeInto(rate, QStringLiteral("48000"));
  TypeInto(duck, QStringLiteral("x"));  // not a number: the up-down keeps its value
  page.Save();
  page.Tasks().WaitIdle();
  EXPECT_EQ(Encoder()->GetSamplerate(), 48000);
  // Still the level of the first Save, since the "x" never got into the spin box.
  EXPECT_EQ(Encoder()->GetDuckLevel(), -20);
}

TEST_F(EncoderForms, ApplyDoesNotWaitForTheMixerHeldByAConnectionAttempt) {
  Start();
  TEncoderConfigPageForm page(nullptr, instance_, false);
  page.show();
  TypeInto(Find<QSpinBox>(&page, QStringLiteral("udDuckLevel")), QStringLiteral("-33"));
  {
    // Stands in for a connection attempt that keeps the mixer busy while the user presses Apply.
    test::TMixerLockHolder held(Encoder());
    page.Save();  // returns while the lock is held
    page.Save();  // and queues behind the first
    // A false result is taken to mean that Save had waited for the lock.
    EXPECT_TRUE(held.Release()) << "Apply waited for the mixer's lock";
  }
  // Comes after the release because the queued changes need the mixer; waiting for them with the
  // lock held could not end.
  page.Tasks().WaitIdle();
  EXPECT_EQ(Encoder()->GetDuckLevel(), -33);
}

TEST_F(EncoderForms, SavingPermanentlyWritesTheWholeCategoryBack) {
  // Leaves out DuckSpeed, SilenceLevel, HighPriorityFadeDuration and all options but one, so that
  // the defaults written for them can be checked too.
  WriteIni(QStringLiteral(
      "[Connection0]\nType=LocalAudio\nPlaybackDevice=NOAUDIO\nEnabled=off\n"
      "[Connection1]\nType=Aircheck\nDirectory=/tmp/aircheck\n"
      "[General]\nSampleRate=48000\nDuckLevel=-9\nRegionCount=2\n[Options]\nLinkOnAir=on\n"));
  Start();
  Ref<IConfigValuesList> before = instance_->GetConfig()->ReadMultiSectionValues(
      QStringLiteral("encoder"), QStringLiteral("Connection"));
  TEncoderConfigPageForm page(nullptr, instance_, false);
  // No widget was edited, so what is written back has to be what was loaded, with defaults for the
  // absent keys.
  page.Save();
  page.SavePermanently();
  const QString ini = ReadIni();
  // A second configuration opened on the same folder reads the file itself, so the checks don't
  // depend on values the instance still holds in memory.
  Ref<IConfiguration> config =
      CreateIniFileConfiguration(root_.path() + QStringLiteral("/config/"));
  const QString cat = QStringLiteral("encoder");
  Ref<IConfigValuesList> after = config->ReadMultiSectionValues(cat, QStringLiteral("Connection"));
  // On failure the whole file is printed, which shows what was written instead.
  ASSERT_EQ(after->GetCount(), 2) << ini.toStdString();
  // The keys checked belong to different kinds of connection: each section must keep its own
  // settings as well as its type and position.
  EXPECT_EQ(config->ReadString(cat, QStringLiteral("Connection0"), QStringLiteral("Type"), {}),
            QStringLiteral("LocalAudio"));
  EXPECT_EQ(config->ReadString(cat, QStringLiteral("Connection0"), QStringLiteral("Enabled"), {}),
            QStringLiteral("off"));
  EXPECT_EQ(config->ReadString(cat, QStringLiteral("Connection1"), QStringLiteral("Type"), {}),
            QStringLiteral("Aircheck"));
  EXPECT_EQ(config->ReadString(cat, QStringLiteral("Connection1"), QStringLiteral("Directory"), {}),
            QStringLiteral("/tmp/aircheck"));
  // One rate key: the page's "Samplerate" and the mixer's "SampleRate" are the same key.
  EXPECT_EQ(ini.count(QStringLiteral("samplerate=48000"), Qt::CaseInsensitive), 1)
      << ini.toStdString();
  const QString general = QStringLiteral("General");
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("SampleRate"), 0), 48000);
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("DuckLevel"), 0), -9);
  // 200 is the mixer's default, as the file had no such key; the same goes for the -12 and the 200
  // below. The fallback 0 differs from every number expected here, so a key that was not written
  // fails the check.
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("DuckSpeed"), 0), 200);
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("SilenceLevel"), 0), -12);
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("HighPriorityFadeDuration"), 0), 200);
  EXPECT_EQ(config->ReadInteger(cat, general, QStringLiteral("RegionCount"), 0), 2);
  const QStringList optionKeys{"LinkOnAir",      "LinkOnAirReverse", "DuckPlayerVolumeMic",
                               "NoMicPlayback",  "PreDSPPlayback",   "PFLMute",
                               "ForwardMetadata"};
  // LinkOnAir is on from the file and ForwardMetadata by default; the other five must be written
  // out as "off", because an absent key would read as an empty string.
  for (const QString& key : optionKeys)
    EXPECT_EQ(config->ReadString(cat, QStringLiteral("Options"), key, {}),
              key == QLatin1String("LinkOnAir") || key == QLatin1String("ForwardMetadata")
                  ? QStringLiteral("on")
                  : QStringLiteral("off"))
        << key.toStdString();
}

// The class has no meta-object of its own, so it is told apart from the DSP page's view by its
// type.
TEncoderConnectionListTreeView* ConnectionView(QWidget& page) {
  // A search by QTreeView finds every tree view at any depth, and the cast then picks the right
  // one; the result is null if the page has none.
  for (QTreeView* view : page.findChildren<QTreeView*>())
    if (auto* connections = dynamic_cast<TEncoderConnectionListTreeView*>(view)) return connections;
  return nullptr;
}

TEST_F(EncoderForms, ConnectionListShowsServerStatusAndListeners) {
  // One connection for each outcome: the first connects, the second names a device that doesn't
  // exist and fails, and the third is disabled and stays disconnected.
  WriteIni(QStringLiteral(
      "[Connection0]\nType=LocalAudio\nPlaybackDevice=NOAUDIO\nCustomCaption=Monitor\n"
      "[Connection1]\nType=LocalAudio\nPlaybackDevice=nowhere\n"
      "[Connection2]\nType=LocalAudio\nPlaybackDevice=NOAUDIO\nEnabled=off\n"));
  Start();
  // Done before the page is built, so the page's first snapshot already has the final states and
  // the cells can be read without running events.
  Encoder()->Connect(false);
  TEncoderConfigPageForm runtime(nullptr, instance_, true);
  runtime.show();
  auto* view = ConnectionView(runtime);
  ASSERT_TRUE(view);
  QAbstractItemModel* model = view->model();
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Server"));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Status"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
            QStringLiteral("Listeners"));
  ASSERT_EQ(model->rowCount(), 3);
  // Asks the model anew at each call, so the same lambda can be polled while events run.
  const auto cell = [&](int row, int column) {
    return model->index(row, column).data().toString();
  };
  EXPECT_EQ(cell(0, 0), QStringLiteral("Monitor"));
  EXPECT_EQ(cell(0, 1), QStringLiteral("Connected"));
  // A connected row shows its count even when it is zero; the empty text is kept for rows that
  // aren't connected.
  EXPECT_EQ(cell(0, 2), QStringLiteral("0"));
  EXPECT_EQ(cell(1, 1), QStringLiteral("Error"));
  EXPECT_EQ(cell(1, 2), QString()) << "no count unless connected";
  EXPECT_EQ(cell(2, 1), QStringLiteral("Disconnected"));

  // Painting reads the page's last snapshot, not the connections behind the mixer's lock.
  {
    // Reading a cell here has to finish while the lock is held elsewhere, so the answer can only
    // come from the snapshot.
    test::TMixerLockHolder held(Encoder());
    EXPECT_EQ(cell(0, 0), QStringLiteral("Monitor"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Connected"));
    EXPECT_TRUE(held.Release()) << "the list waited for the mixer's lock";
  }
  // A change of the mixer reaches the list through a new snapshot.
  Encoder()->Disconnect();
  // The new snapshot arrives through the event loop, so the cell may show the old state for a
  // while and is polled while events run.
  EXPECT_TRUE(test::RunEventsUntil([&] { return cell(0, 1) == QStringLiteral("Disconnected"); }));
  EXPECT_EQ(cell(0, 2), QString());
  // Lets the first page's queued work finish before a second page is built on the same mixer.
  runtime.Tasks().WaitIdle();

  TEncoderConfigPageForm config(nullptr, instance_, false);
  auto* plain = ConnectionView(config);
  ASSERT_TRUE(plain);
  // The page made with false lists the servers alone, without status and listeners.
  EXPECT_EQ(plain->model()->columnCount(), 1);
}

}  // namespace
}  // namespace velora
