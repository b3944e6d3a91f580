// The sound-card pages against real servers: "Audio Settings\JACK" on a JACK server with its
// dummy driver (eight ports each way), "Audio Settings\Shared Outputs (ALSA/PulseAudio)" on a
// PulseAudio server with a null output, "Audio Settings\ALSA Hardware Devices" on cards of the
// tests. Each page is named for what it configures on this system, and one with no device to show
// says so in place of the device's controls. The pages edit copies: Save hands them to the device objects, SavePermanently
// writes what the devices then hold.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "application/device_lists.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "audiolib/jack_server.h"
#include "audiolib/pulse_server.h"
#include "editors/tools/device_meter_panel.h"
#include "editors/audio/hardware_output_page.h"
#include "editors/audio/jack_config_page.h"
#include "editors/audio/shared_output_page.h"
#include "editors_test_support.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/mixer_playback_device.h"
#include "gui/gui_test_support.h"
#include "gui/peak_meter.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Find with a test failure that gives the widget's name. The expectation does not end the test, so
// the pointer is returned either way.
template <class W>
W* Get(QWidget* page, const char* name) {
  W* widget = Find<W>(page, QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Ticks or unticks entry `row` of a check list as the user does: a click on it, then the space bar.
void Toggle(QListWidget* list, int row) {
  // The click makes the row current, and the space bar then acts on the current row. The position
  // comes from the laid-out list, in viewport coordinates, so the page has to be shown first.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
  QTest::keyClick(list, Qt::Key_Space);
}

// Turns the ticks into text, one character for each row from the top, so a whole list is compared
// at once. "x--x" means that rows 0 and 3 are ticked and rows 1 and 2 are not.
QString Checks(QListWidget* list) {
  QString out;
  for (int i = 0; i < list->count(); ++i)
    out += list->item(i)->checkState() == Qt::Checked ? QLatin1Char('x') : QLatin1Char('-');
  return out;
}

// Ctrl+A selects the old text so that the first accepted key replaces it. Only key events are
// used, so it takes a plain QWidget and needs no method of a particular edit class.
void TypeInto(QWidget* edit, const QString& text) {
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
}

// True only for a page that is registered under exactly this path and is also a runtime page.
// False therefore covers both an unknown path and a page that is not a runtime page.
bool PageRegistered(const Ref<IInstanceData>& instance, const QString& path) {
  for (const Ref<IFactoryClass>& cls : FactoryOf(instance).GetClasses(IID_IConfigPageAdapter))
    if (auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(cls);
        adapter && adapter->GetPath() == path)
      return adapter->IsRuntimeConfigPage();
  return false;
}

// A program start on a root folder whose settings of category "bass" are written first.
class TAudioPageFixture : public ::testing::Test {
 protected:
  // Can be called several times in one test. The root folder stays the same, so a later start sees
  // what earlier ones stored, with the given settings written on top.
  void StartProgram(const QString& section,
                    const std::vector<std::pair<QString, QString>>& settings,
                    const QString& category = ccBASS) {
    // The old program has to be gone before its configuration folder is written from outside, or
    // two owners would hold the same settings.
    gui_.reset();
    Ref<IConfiguration> config =
        CreateIniFileConfiguration(root_.path() + QStringLiteral("/config"));
    for (const auto& [key, value] : settings) config->WriteString(category, section, key, value);
    // Flush puts the settings on disk before the new program reads them. Without it the program
    // could start on the old contents.
    config->Flush();
    gui_ = std::make_unique<TGUIInstance>(root_.path(), test::AudioGUIClasses());
    module_ = GetModule<IBassAudioModule>(gui_->instance, true);
  }
  // The module reference is dropped before the program it came from. Derived fixtures call this
  // first and stop their servers afterwards, so the program can still close its devices against a
  // live server.
  void TearDown() override {
    module_.reset();
    gui_.reset();
  }
  // "(none)" marks a key that is not in the file. An empty string could not do that, since an
  // empty group text is a valid stored value with its own meaning.
  QString Stored(const QString& section, const char* key) {
    return gui_->instance->GetConfig()->ReadString(ccBASS, section, QString::fromLatin1(key),
                                                   QStringLiteral("(none)"));
  }

  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
  Ref<IBassAudioModule> module_;
};

// ---- JACK

class JackPage : public TAudioPageFixture {
 protected:
  // The server has to run before a program starts, because the device count is checked right after
  // the start. The macro passes a failed server start on as a fatal failure, so the test body is
  // not run without one.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start("veloraeditors", 8)); }
  void TearDown() override {
    TAudioPageFixture::TearDown();
    server_.Stop();
  }
  // A start with the device in use (not ignored).
  void StartUsed(std::vector<std::pair<QString, QString>> settings = {}) {
    // Added after the caller's settings and written last, so it wins over an IgnoreDevice among
    // them. It is needed because a device with no stored setting counts as ignored, as the test of
    // the ignored device shows.
    settings.emplace_back(QStringLiteral("IgnoreDevice"), QStringLiteral("off"));
    StartProgram(kSection, settings);
    ASSERT_EQ(module_->GetASIODeviceCount(), 1);
  }
  std::unique_ptr<TBassASIOConfigPageForm> Open() {
    auto page = std::make_unique<TBassASIOConfigPageForm>(nullptr, gui_->instance, true);
    page->show();
    return page;
  }
  Ref<IBassASIOPhysicalDevice> Device() { return module_->GetASIODevice(0); }

  const QString kSection = QStringLiteral("ASIO Device 0");
  audio::test::JackTestServer server_;
};

// Without a JACK server the page has no device: a note says so in place of the device's controls.
// No text of the page names another system's audio layer or its library's flags.
TEST_F(TAudioPageFixture, WithoutAJackServerTheJackPageSaysSo) {
  StartProgram(QStringLiteral("General"), {});
  // The form is still built directly below, since it must cope with having no device even when
  // nobody reaches it through a registered path.
  ASSERT_EQ(module_->GetASIODeviceCount(), 0);
  EXPECT_FALSE(PageRegistered(gui_->instance, QStringLiteral("Audio Settings\\ASIO")));
  auto page = std::make_unique<TBassASIOConfigPageForm>(nullptr, gui_->instance, true);
  page->show();
  EXPECT_FALSE(Get<QWidget>(page.get(), "pnlDevice")->isVisible());
  EXPECT_TRUE(Get<QLabel>(page.get(), "lblNoDevice")->isVisible());
  EXPECT_TRUE(Get<QLabel>(page.get(), "lblNoDevice")->text().startsWith(QStringLiteral("No JACK server was found")));
}

TEST_F(TAudioPageFixture, NoTextOfTheAudioPagesNamesAnotherSystemsLayer) {
  StartProgram(QStringLiteral("General"), {});
  // The pages are not shown. findChildren returns hidden widgets too, so the texts of both the
  // note and the device controls are collected, whichever of them this machine would display.
  std::vector<std::unique_ptr<QWidget>> pages;
  pages.push_back(std::make_unique<TBassASIOConfigPageForm>(nullptr, gui_->instance, true));
  pages.push_back(std::make_unique<TBassNativeConfigPageForm>(nullptr, gui_->instance, true));
  pages.push_back(std::make_unique<TBassWASAPIConfigPageForm>(nullptr, gui_->instance, true));
  for (const auto& page : pages) {
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>()) texts << label->text();
    for (QListWidget* list : page->findChildren<QListWidget*>())
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) texts << button->text();
    // Words are looked for anywhere inside a text and with exact case, so a longer caption that
    // merely contains one of them fails too.
    for (const QString& text : texts)
      for (const char* foreign : {"DirectSound", "WASAPI", "ASIO", "BASS_"})
        EXPECT_FALSE(text.contains(QLatin1String(foreign))) << text.toStdString();
  }
}

TEST_F(JackPage, AnEmptyGroupTextShowsEveryPairTickedAndUntickingPairsWritesTheirGroups) {
  ASSERT_NO_FATAL_FAILURE(StartUsed());
  EXPECT_TRUE(PageRegistered(gui_->instance, QStringLiteral("Audio Settings\\JACK")));
  auto page = Open();
  auto* pairs = Get<QListWidget>(page.get(), "clbOutputChannels");
  // Eight ports make four stereo pairs. Row r stands for ports 2r+1 and 2r+2, so row 1 is ports 3
  // and 4.
  ASSERT_EQ(pairs->count(), 4);
  EXPECT_EQ(pairs->item(1)->text(), QStringLiteral("system:playback_3 + system:playback_4"));
  EXPECT_EQ(Checks(pairs), QStringLiteral("xxxx"));
  EXPECT_TRUE(Get<QRadioButton>(page.get(), "rbOutputChannelsStereo")->isChecked());
  EXPECT_FALSE(Get<QPushButton>(page.get(), "btnControlPanel")->isVisible());
  EXPECT_FALSE(Get<QLabel>(page.get(), "lblIgnored")->isVisible());

  // Unticking row 1 takes out "3,4". The other pairs are written in port order, numbered from 1,
  // with a comma inside a group and a semicolon between groups.
  Toggle(pairs, 1);
  EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QStringLiteral("1,2;5,6;7,8"));
  EXPECT_EQ(Device()->GetOutputChannelGroups(), QString());  // a copy until Save
  // With no pair left the text becomes "-". It cannot be empty, because empty text stands for the
  // default grouping, in which every pair is ticked.
  for (int row : {0, 2, 3}) Toggle(pairs, row);
  EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QStringLiteral("-"));
  // Inputs have their own list; ticking every pair again is the default grouping.
  auto* inputs = Get<QListWidget>(page.get(), "clbInputChannels");
  Toggle(inputs, 3);
  EXPECT_EQ(page->Configs()[0].InputChannelGroups, QStringLiteral("1,2;3,4;5,6"));
  Toggle(inputs, 3);
  // All four ticked gives the empty text again and not "1,2;3,4;5,6;7,8", so unticking and
  // reticking a pair leaves no trace in the settings.
  EXPECT_EQ(page->Configs()[0].InputChannelGroups, QString());

  page->Save();
  EXPECT_EQ(Device()->GetOutputChannelGroups(), QStringLiteral("-"));
  EXPECT_EQ(Stored(kSection, "OutputChannelGroups"), QStringLiteral("(none)"));
  page->SavePermanently();
  EXPECT_EQ(Stored(kSection, "OutputChannelGroups"), QStringLiteral("-"));
  // Empty, and not "(none)": the key is written even when the grouping is the default one.
  EXPECT_EQ(Stored(kSection, "InputChannelGroups"), QString());
  EXPECT_EQ(Stored(kSection, "IgnoreDevice"), QStringLiteral("off"));
  EXPECT_EQ(Stored(kSection, "SampleFloat"), QStringLiteral("on"));
}

// Each text is put on the device and a new page is opened on it. Pair mode needs every group to be
// one existing pair that starts on an odd port; otherwise the page opens in manual mode with the
// text in the edit and nothing ticked.
TEST_F(JackPage, StoredGroupTextsOpenAsPairsOnlyWhenEveryGroupIsOnePair) {
  ASSERT_NO_FATAL_FAILURE(StartUsed());
  struct Case {
    const char* groups;
    bool stereo;
    const char* ticked;
  };
  // "7,8; 1,2" shows that order and spaces do not matter. The other four fall to manual mode for
  // different reasons: one group of four ports, a pair starting on an even port, ports beyond the
  // eighth, and a part that is not a number.
  for (const Case c :
       {Case{"3,4", true, "-x--"}, Case{"7,8; 1,2", true, "x--x"}, Case{"1,2,3,4", false, "----"},
        Case{"2,3", false, "----"}, Case{"9,10", false, "----"}, Case{"1,x", false, "----"}}) {
    SCOPED_TRACE(c.groups);
    Device()->SetOutputChannelGroups(QString::fromLatin1(c.groups));
    auto page = Open();
    EXPECT_EQ(Checks(Get<QListWidget>(page.get(), "clbOutputChannels")),
              QString::fromLatin1(c.ticked));
    EXPECT_EQ(Get<QRadioButton>(page.get(), "rbOutputChannelsStereo")->isChecked(), c.stereo);
    EXPECT_EQ(Get<QRadioButton>(page.get(), "rbOutputChannelsManual")->isChecked(), !c.stereo);
    EXPECT_EQ(Get<QLineEdit>(page.get(), "edOutputChannelGroups")->text(),
              c.stereo ? QString() : QString::fromLatin1(c.groups));
    // Opening a page must not rewrite the text. "7,8; 1,2" keeps its order and its space as long
    // as the user changes nothing.
    EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QString::fromLatin1(c.groups));
  }
  // In manual mode the typed text is the group text; ticks change nothing there.
  Device()->SetOutputChannelGroups(QStringLiteral("1,2,3,4"));
  auto page = Open();
  TypeInto(Get<QLineEdit>(page.get(), "edOutputChannelGroups"), QStringLiteral("1;2"));
  EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QStringLiteral("1;2"));
  // The tick is remembered by the list although it does not count yet. The list opened with
  // nothing ticked, so on the return to pair mode row 0 alone gives "1,2".
  Toggle(Get<QListWidget>(page.get(), "clbOutputChannels"), 0);
  EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QStringLiteral("1;2"));
  // Back to pairs: the ticked ones count.
  QTest::mouseClick(Get<QRadioButton>(page.get(), "rbOutputChannelsStereo"), Qt::LeftButton);
  EXPECT_EQ(page->Configs()[0].OutputChannelGroups, QStringLiteral("1,2"));
}

TEST_F(JackPage, TickingAnOptionAppliesEveryCopyAtOnceAndOnlySavePermanentlyWritesTheFile) {
  ASSERT_NO_FATAL_FAILURE(StartUsed());
  auto page = Open();
  TypeInto(Get<QLineEdit>(page.get(), "edDeviceSampleRate"), QStringLiteral("48000"));
  TypeInto(Get<QLineEdit>(page.get(), "edDeviceBufferSize"), QStringLiteral("512"));
  EXPECT_EQ(Get<QSpinBox>(page.get(), "udDeviceBufferSize")->value(), 512);
  TypeInto(Get<QLineEdit>(page.get(), "edDeviceSampleRate"),
           QStringLiteral("x4"));  // not a number: kept
  EXPECT_EQ(page->Configs()[0].Samplerate, 48000);
  // The typed rate is still only in the page's copy; the device keeps 44100 until something
  // applies it.
  EXPECT_EQ(Device()->GetSampleRate(), 44100);
  auto* options = Get<QListWidget>(page.get(), "clbDeviceOptions");
  ASSERT_EQ(options->count(), 3);
  EXPECT_EQ(options->item(2)->text(), QStringLiteral("Use a separate thread for processing."));
  // Ticking an option has the effect of Save: the rate and buffer size typed earlier reach the
  // device along with the option, without a call to Save. The file is left alone, as the check of
  // SeparateThread shows.
  Toggle(options, 2);
  // The float option is on by default, and StartUsed has switched off the ignore option, so the
  // new tick makes exactly these two.
  EXPECT_EQ(Device()->GetOptions(), (TBassASIODeviceOptions{badoSampleFloat, badoSeparateThread}));
  EXPECT_EQ(Device()->GetSampleRate(), 48000);
  EXPECT_EQ(Device()->GetBufferSize(), 512);
  EXPECT_EQ(Stored(kSection, "SeparateThread"), QStringLiteral("(none)"));
  page->SavePermanently();
  EXPECT_EQ(Stored(kSection, "SeparateThread"), QStringLiteral("on"));
  EXPECT_EQ(Stored(kSection, "Samplerate"), QStringLiteral("48000"));
  EXPECT_EQ(Stored(kSection, "BufferSize"), QStringLiteral("512"));
}

TEST_F(JackPage, AnIgnoredDeviceSaysSoAndOffersNoPairsUntilTheNextStart) {
  // No setting is given, so the device starts out ignored.
  StartProgram(kSection, {});
  auto page = Open();
  auto* ignored = Get<QLabel>(page.get(), "lblIgnored");
  EXPECT_TRUE(ignored->isVisible());
  EXPECT_EQ(ignored->text(),
            QStringLiteral(
                "The device is currently being ignored. In order to use this device, uncheck "
                "\"Ignore this device\" in the options list below, then restart the software."));
  EXPECT_EQ(Get<QComboBox>(page.get(), "cbDevice")->currentText(),
            QStringLiteral("system (ignored)"));
  EXPECT_EQ(Get<QListWidget>(page.get(), "clbOutputChannels")->count(), 0);
  const QString version = Get<QLabel>(page.get(), "lblVersion")->text();
  EXPECT_TRUE(version.startsWith(QStringLiteral("libjack Version "))) << version.toStdString();
  EXPECT_FALSE(version.startsWith(QStringLiteral("libjack Version 0.0.0")))
      << version.toStdString();
  auto* options = Get<QListWidget>(page.get(), "clbDeviceOptions");
  // Read from the top: ignore the device is ticked, float samples is ticked, the separate thread
  // is not.
  EXPECT_EQ(Checks(options), QStringLiteral("xx-"));
  Toggle(options, 0);
  // The device object drops the option at once, but the pairs come back only after a new start,
  // which the second half of the test makes.
  EXPECT_FALSE(Device()->GetOptions().Contains(badoIgnoreDevice));
  page->SavePermanently();
  EXPECT_EQ(Stored(kSection, "IgnoreDevice"), QStringLiteral("off"));
  // The page was built on the running program's instance, so it has to go before StartProgram
  // replaces that instance.
  page.reset();
  // The next start uses the device and lists its pairs.
  StartProgram(kSection, {});
  page = Open();
  EXPECT_FALSE(Get<QLabel>(page.get(), "lblIgnored")->isVisible());
  EXPECT_EQ(Get<QListWidget>(page.get(), "clbOutputChannels")->count(), 4);
}

TEST_F(JackPage, InfoNamesTheServerAndTheMetersShowWhileTheDeviceRuns) {
  ASSERT_NO_FATAL_FAILURE(StartUsed());
  {
    auto page = Open();
    // isVisibleTo asks whether the meter would show if the page does. It answers for the meter's
    // own state and its parents up to the page.
    EXPECT_FALSE(Find<TPeakmeter>(page.get(), QStringLiteral("pnlOutputPeakmeterMeter"))
                     ->isVisibleTo(page.get()));
    QString text;
    // The responder reads the text before it accepts the box, since the box is not available once
    // the click returns. It captures text by reference, so text is declared first and outlives it.
    TModalResponder responder({[&](QWidget* modal) {
      text = qobject_cast<QMessageBox*>(modal)->text();
      qobject_cast<QMessageBox*>(modal)->accept();
    }});
    QTest::mouseClick(Get<QPushButton>(page.get(), "btnDeviceInfo"), Qt::LeftButton);
    // mid(2) leaves out the first two lines. The first is compared on its own below, and the
    // second is not compared here. All three buffer lengths are 256 samples.
    EXPECT_EQ(
        text.split(QLatin1Char('\n')).mid(2),
        (QStringList{"Outputs: 8", "Inputs: 8", "Minimum buffer length: 256 samples",
                     "Maximum buffer length: 256 samples", "Default buffer length: 256 samples"}));
    EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Device name: system"));
  }
  // A pair in use runs the device: both meters have something to show.
  auto pair = std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(
      std::dynamic_pointer_cast<IInstanceServices>(gui_->instance)
          ->GetPlaybackDevices()
          ->FindByID(QStringLiteral("ASIO:0:1/2")));
  ASSERT_NE(pair, nullptr);
  // Holding the mixer keeps the pair in use, and with it the device running, while the page is
  // opened. Only an output pair is asked for, yet the input meter has to get level information as
  // well.
  Ref<IBassMixer> mixer = pair->GetMixer(0);
  auto page = Open();
  auto* output = Find<TDeviceMeterPanel>(page.get(), QStringLiteral("pnlOutputPeakmeter"));
  auto* input = Find<TDeviceMeterPanel>(page.get(), QStringLiteral("pnlInputPeakmeter"));
  EXPECT_NE(output->Meter()->LevelInfo(), nullptr);
  EXPECT_NE(input->Meter()->LevelInfo(), nullptr);
  // The page and its meters go before the mixer, so that no meter is left watching a device that
  // has just stopped.
  page.reset();
  mixer.reset();
}

// ---- shared outputs and inputs

class SharedOutputPage : public TAudioPageFixture {
 protected:
  std::unique_ptr<TBassNativeConfigPageForm> Open() {
    auto page = std::make_unique<TBassNativeConfigPageForm>(nullptr, gui_->instance, true);
    page->show();
    return page;
  }
  void TearDown() override {
    TAudioPageFixture::TearDown();
    server_.Stop();
  }
  // The sound server with its null output ("default" leads there too).
  void StartServer() { ASSERT_NO_FATAL_FAILURE(server_.Start()); }
  // The page's entry of the output "pulse" (device number 2).
  int PulseEntry() {
    // The module numbers playback devices from 1, while the combo box counts from 0, so the entry
    // is i - 1. Callers add 1 again to get the device from the module. The device index is
    // compared because the position in the list can differ from it.
    for (int i = 1; i <= module_->GetPlaybackDeviceCount(); ++i)
      if (module_->GetPlaybackDevice(i)->GetDeviceIndex() == 2) return i - 1;
    ADD_FAILURE() << "no output pulse";
    return 0;
  }

  // Not started in SetUp, unlike the JACK server: the test without outputs runs with no server,
  // and the others call StartServer before StartProgram.
  audio::test::PulseServer server_;
};

TEST_F(SharedOutputPage, WithoutOutputsThePageSaysSoAndNothingIsWritten) {
  // Ignoring the outputs with numbers 1 to 5 leaves the module none, which gives the same empty
  // page on any machine the assertion below accepts. These settings belong to another category,
  // hence the third argument of StartProgram.
  std::vector<std::pair<QString, QString>> ignored;
  for (int n = 1; n <= 5; ++n)
    ignored.emplace_back(QStringLiteral("BASS:%1").arg(n), QStringLiteral("on"));
  StartProgram(QStringLiteral("IgnoreDevice"), ignored, ccDevices);
  ASSERT_EQ(module_->GetPlaybackDeviceCount(), 0);
  EXPECT_TRUE(PageRegistered(gui_->instance, QStringLiteral("Audio Settings\\Shared Outputs (ALSA/PulseAudio)")));
  EXPECT_FALSE(PageRegistered(gui_->instance, QStringLiteral("Audio Settings\\DirectSound")));
  auto page = Open();
  // A note in place of controls that could do nothing.
  EXPECT_FALSE(Get<QWidget>(page.get(), "pnlPlaybackDevice")->isVisible());
  auto* note = Get<QLabel>(page.get(), "lblNoPlaybackDevice");
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().startsWith(QStringLiteral("No shared output was found"))) << note->text().toStdString();
  // The controls are disabled as well as hidden with their panel, so keys sent straight to them
  // can change nothing. The typing below tries just that before both saves.
  for (const char* name :
       {"btnPlaybackDeviceInfo", "edPlaybackDeviceSampleRate", "udPlaybackDeviceBufferSize",
        "udPlaybackDeviceMixerBufferSize", "cbMode", "clbPlaybackDeviceOptions"})
    EXPECT_FALSE(Get<QWidget>(page.get(), name)->isEnabled()) << name;
  TypeInto(Get<QLineEdit>(page.get(), "edPlaybackDeviceMixerBufferSize"), QStringLiteral("300"));
  page->Save();
  page->SavePermanently();
  // Looks through sections 0 to 5, so a section written for a device that does not exist would be
  // noticed under any of these numbers.
  for (int n = 0; n <= 5; ++n)
    EXPECT_EQ(Stored(QStringLiteral("Device %1").arg(n), "Mode"), QStringLiteral("(none)")) << n;
}

TEST_F(SharedOutputPage, TypedValuesReachTheDevicesAndEachSectionIsWrittenUnderItsDevicesNumber) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  StartProgram(QStringLiteral("Record Device 1"),
               {{QStringLiteral("Channels"), QStringLiteral("1")}});
  // The input "pulse" has number 1 whatever comes before it in the list.
  int pulseInput = -1;
  // Record devices are counted from 0 here, unlike playback devices. GetNumber gives the number
  // that names the stored section, and it can differ from the position j in the list.
  for (int j = 0; j < module_->GetRecordDeviceCount(); ++j)
    if (module_->GetRecordDevice(j)->GetNumber() == 1) pulseInput = j;
  ASSERT_GE(pulseInput, 0);
  auto page = Open();
  auto* outputs = Get<QComboBox>(page.get(), "cbPlaybackDevice");
  outputs->setCurrentIndex(PulseEntry());
  EXPECT_EQ(outputs->currentText(), QStringLiteral("pulse"));
  auto* mixerBuffer = Get<QLineEdit>(page.get(), "edPlaybackDeviceMixerBufferSize");
  TypeInto(mixerBuffer, QStringLiteral("1234"));
  EXPECT_EQ(Get<QSpinBox>(page.get(), "udPlaybackDeviceMixerBufferSize")->value(), 1234);
  // Sent without selecting the text first, so the letters would land after "1234" if they were
  // accepted.
  QTest::keyClicks(mixerBuffer, QStringLiteral("ab"));  // letters are not taken
  EXPECT_EQ(Get<QSpinBox>(page.get(), "udPlaybackDeviceMixerBufferSize")->value(), 1234);
  TypeInto(Get<QLineEdit>(page.get(), "edPlaybackDeviceSampleRate"), QStringLiteral("48000"));
  TypeInto(Get<QLineEdit>(page.get(), "edPlaybackDeviceBufferSize"), QStringLiteral("250"));
  // The combo box index is the mode's enum value, and the option row below is the option's enum
  // value. Reordering the entries without the enums would break both.
  Get<QComboBox>(page.get(), "cbMode")->setCurrentIndex(int(bndmSoftwareMixing));
  Toggle(Get<QListWidget>(page.get(), "clbPlaybackDeviceOptions"), int(bnpdoKeepOpen));
  Get<QComboBox>(page.get(), "cbRecordDevice")->setCurrentIndex(pulseInput);
  TypeInto(Get<QLineEdit>(page.get(), "edRecordDeviceSampleRate"), QStringLiteral("32000"));
  Toggle(Get<QListWidget>(page.get(), "clbRecordDeviceOptions"), 0);

  auto pulse = module_->GetPlaybackDevice(PulseEntry() + 1);
  // 100 is the value the device had before the page was opened; the typed 1234 must not have
  // reached it yet.
  EXPECT_EQ(pulse->GetMixerBufferSize(), 100);  // a copy until Save
  page->Save();
  EXPECT_EQ(pulse->GetMixerBufferSize(), 1234);
  EXPECT_EQ(pulse->GetBufferSize(), 250);
  EXPECT_EQ(pulse->GetSampleRate(), 48000);
  EXPECT_EQ(pulse->GetMode(), bndmSoftwareMixing);
  // The float option was already on by default, and the toggle adds the second one. Options that
  // are off are still written, as ForceMultichannel shows further down.
  EXPECT_EQ(pulse->GetOptions(),
            (TBassNativePlaybackDeviceOptions{bnpdoSampleFloat, bnpdoKeepOpen}));
  EXPECT_EQ(module_->GetRecordDevice(pulseInput)->GetSampleRate(), 32000);
  page->SavePermanently();
  const QString device = QStringLiteral("Device 2");
  EXPECT_EQ(Stored(device, "Mode"), QStringLiteral("SoftwareMixing"));
  EXPECT_EQ(Stored(device, "Samplerate"), QStringLiteral("48000"));
  EXPECT_EQ(Stored(device, "BufferSize"), QStringLiteral("250"));
  EXPECT_EQ(Stored(device, "MixerBufferSize"), QStringLiteral("1234"));
  EXPECT_EQ(Stored(device, "KeepOpen"), QStringLiteral("on"));
  EXPECT_EQ(Stored(device, "ForceMultichannel"), QStringLiteral("off"));
  // The input's section is named by its own number, and its channel count, which the page does
  // not edit, stays.
  const QString input = QStringLiteral("Record Device 1");
  EXPECT_EQ(Stored(input, "Samplerate"), QStringLiteral("32000"));
  EXPECT_EQ(Stored(input, "Channels"), QStringLiteral("1"));
  EXPECT_EQ(Stored(input, "SampleFloat"), QStringLiteral("off"));  // on by default, unticked
  // Guards against naming a section after the list position. If "pulse" stood first in the list, a
  // section named by position would be "Record Device 0" and would receive the 32000 typed for
  // number 1.
  EXPECT_NE(Stored(QStringLiteral("Record Device 0"), "Samplerate"), QStringLiteral("32000"));
}

// Each case starts a new program with the mode stored beforehand and checks the page twice, first
// with the device idle and then with its mixer held. The caption takes the meter's place whenever
// the meter is hidden, so exactly one of them is visible.
TEST_F(SharedOutputPage, TheOutputMeterShowsOnlyARunningSoftwareMix) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  struct Case {
    const char* mode;
    const char* id;
    bool meter;
  };
  // The mode decides how the logical device is addressed: "BASS:2" is the single output in
  // software mixing, "BASS:2:0" is one with a further index in hardware mixing. Both run when
  // their mixer is taken, but only the first may show a meter.
  for (const Case c :
       {Case{"SoftwareMixing", "BASS:2", true}, Case{"HardwareMixing", "BASS:2:0", false}}) {
    SCOPED_TRACE(c.mode);
    StartProgram(QStringLiteral("Device 2"),
                 {{QStringLiteral("Mode"), QString::fromLatin1(c.mode)}});
    auto page = Open();
    Get<QComboBox>(page.get(), "cbPlaybackDevice")->setCurrentIndex(PulseEntry());
    auto* panel = Find<TDeviceMeterPanel>(page.get(), QStringLiteral("pnlPlaybackPeakmeter"));
    EXPECT_FALSE(panel->Meter()->isVisibleTo(page.get()));  // not running
    EXPECT_EQ(
        panel->Caption()->text(),
        QStringLiteral(
            "Peakmeter is only available when the device is active in software mixing mode."));
    // The page is closed before the device is started and a new one opened after, so the second
    // page finds the device already running.
    page.reset();
    auto logical = std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(
        std::dynamic_pointer_cast<IInstanceServices>(gui_->instance)
            ->GetPlaybackDevices()
            ->FindByID(QString::fromLatin1(c.id)));
    ASSERT_NE(logical, nullptr);
    // The reference keeps the device running during the checks. It is released at the end of the
    // case, after the page and before the next StartProgram takes the instance away.
    Ref<IBassMixer> mixer = logical->GetMixer(0);
    page = Open();
    Get<QComboBox>(page.get(), "cbPlaybackDevice")->setCurrentIndex(PulseEntry());
    panel = Find<TDeviceMeterPanel>(page.get(), QStringLiteral("pnlPlaybackPeakmeter"));
    EXPECT_EQ(panel->Meter()->isVisibleTo(page.get()), c.meter);
    EXPECT_EQ(panel->Caption()->isVisibleTo(page.get()), !c.meter);
    page.reset();
    mixer.reset();
  }
}

TEST_F(SharedOutputPage, InfoTellsWhatTheSoundCardSaysOfItself) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  StartProgram(QStringLiteral("Device 2"), {});
  auto page = Open();
  Get<QComboBox>(page.get(), "cbPlaybackDevice")->setCurrentIndex(PulseEntry());
  QStringList lines;
  TModalResponder responder({[&](QWidget* modal) {
    lines = qobject_cast<QMessageBox*>(modal)->text().split(QLatin1Char('\n'));
    qobject_cast<QMessageBox*>(modal)->accept();
  }});
  QTest::mouseClick(Get<QPushButton>(page.get(), "btnPlaybackDeviceInfo"), Qt::LeftButton);
  // The exact count is asserted first because the checks below index the lines directly. Lines
  // whose numbers depend on the machine are compared by their beginning only.
  ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(lines.mid(0, 3), (QStringList{"Emulated: yes", "Sound system: ALSA", "Speakers: 2"}));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Minimum sample rate: ")))
      << lines[3].toStdString();
  EXPECT_EQ(lines[4], QStringLiteral("Maximum sample rate: 384000"));
  EXPECT_EQ(lines[5], QStringLiteral("Continuous sample rate: yes"));
  EXPECT_TRUE(lines[6].startsWith(QStringLiteral("Minimum recommended buffer size: ")))
      << lines[6].toStdString();
  // The card was opened for the question, so its latency is known; it is closed again after.
  EXPECT_NE(lines[7], QStringLiteral("Latency: 0 ms"));
  // IsCardOpen is asked of the concrete class, hence the cast. Asking for information must not
  // leave an idle card occupied.
  auto pulse = std::dynamic_pointer_cast<TBassNativePhysicalPlaybackDevice>(
      module_->GetPlaybackDevice(PulseEntry() + 1));
  EXPECT_FALSE(pulse->IsCardOpen());
}

// ---- hardware outputs and inputs (device objects of the test's own: there is no card here)

class HardwarePage : public TAudioPageFixture {
 protected:
  void SetUp() override { StartProgram(kOutput, {}); }
  // Both devices were created on the program's instance, so they are released before the base
  // class takes it down.
  void TearDown() override {
    output_.reset();
    input_.reset();
    TAudioPageFixture::TearDown();
  }
  // A two-channel 48 kHz card "PCH,0" and a loopback input "studio.monitor", made after
  // `settings` of the output's section.
  void MakeDevices(const std::vector<std::pair<QString, QString>>& settings) {
    // Written to the running program's configuration, without a restart. The devices are created
    // further down and pick up the settings then, so the order must stay.
    Ref<IConfiguration> config = gui_->instance->GetConfig();
    for (const auto& [key, value] : settings) config->WriteString(ccBASS, kOutput, key, value);
    audio::SoundCardInfo card;
    card.id = "ALSA:Studio Card (hw:5,0)";
    card.name = "Studio Card";
    card.hostApi = "ALSA";
    card.kind = audio::DeviceKind::Exclusive;
    card.outputChannels = 2;
    card.defaultSampleRate = 48000;
    // The card takes 44100 to 96000 Hz. Its default of 48000 Hz and its two channels are what the
    // page shows in shared mode.
    card.minSampleRate = 44100;
    card.maxSampleRate = 96000;
    // The name "PCH,0" is passed separately and forms the section name in kOutput; the "hw:5,0" in
    // the card's id does not appear there. The input's section uses its id without the
    // "PulseAudio:" in front.
    output_ = CreateObject<TBassWASAPIPhysicalPlaybackDevice>(gui_->instance, 0,
                                                              QStringLiteral("PCH,0"), card);
    audio::SoundCardInfo monitor;
    monitor.id = "PulseAudio:studio.monitor";
    monitor.name = "Monitor of Studio";
    monitor.hostApi = "PulseAudio";
    monitor.isLoopback = true;
    monitor.inputChannels = 2;
    monitor.defaultSampleRate = 44100;
    input_ = CreateObject<TBassWASAPIPhysicalRecordDevice>(gui_->instance, 0, monitor);
  }
  // LoadDevices gives the page the test's own devices in place of any it found itself, before it
  // is shown. Passing false leaves the input list empty while the output stays.
  std::unique_ptr<TBassWASAPIConfigPageForm> Open(bool withInput = true) {
    auto page = std::make_unique<TBassWASAPIConfigPageForm>(nullptr, gui_->instance, true);
    std::vector<Ref<IBassWASAPIPhysicalDevice>> record;
    if (withInput) record.push_back(input_);
    page->LoadDevices({output_}, record);
    page->show();
    return page;
  }
  QString Rate(QWidget* page) { return Get<QLineEdit>(page, "edSampleRate")->text(); }
  int Channels(QWidget* page) { return Get<QSpinBox>(page, "udChannels")->value(); }

  const QString kOutput = QStringLiteral("WASAPI Playback Device PCH,0");
  const QString kInput = QStringLiteral("WASAPI Record Device studio.monitor");
  Ref<TBassWASAPIPhysicalPlaybackDevice> output_;
  Ref<TBassWASAPIPhysicalRecordDevice> input_;
};

TEST_F(HardwarePage, SavingInSharedModeDeletesTheStoredFormat) {
  MakeDevices({{QStringLiteral("Mode"), QStringLiteral("Exclusive")},
               {QStringLiteral("SampleRate"), QStringLiteral("96000")},
               {QStringLiteral("Channels"), QStringLiteral("1")}});
  EXPECT_TRUE(PageRegistered(gui_->instance, QStringLiteral("Audio Settings\\ALSA Hardware Devices")));
  auto page = Open();
  EXPECT_TRUE(Get<QRadioButton>(page.get(), "rbModeExclusive")->isChecked());
  EXPECT_EQ(Rate(page.get()), QStringLiteral("96000"));
  EXPECT_EQ(Channels(page.get()), 1);
  EXPECT_TRUE(Get<QLineEdit>(page.get(), "edSampleRate")->isEnabled());
  // The stored exclusive format of 96000 Hz and one channel gives way to the card's own 48000 Hz
  // and two channels, and the fields are locked.
  QTest::mouseClick(Get<QRadioButton>(page.get(), "rbModeShared"), Qt::LeftButton);
  // Shared mode shows the endpoint's own format, fixed.
  EXPECT_EQ(Rate(page.get()), QStringLiteral("48000"));
  EXPECT_EQ(Channels(page.get()), 2);
  EXPECT_FALSE(Get<QLineEdit>(page.get(), "edSampleRate")->isEnabled());
  EXPECT_FALSE(Get<QSpinBox>(page.get(), "udChannels")->isEnabled());
  TypeInto(Get<QLineEdit>(page.get(), "edBufferSize"), QStringLiteral("80"));
  // The x is refused and the 5 then replaces the selected text, so the period becomes 5.
  TypeInto(Get<QLineEdit>(page.get(), "edUpdatePeriod"), QStringLiteral("x5"));
  Toggle(Get<QListWidget>(page.get(), "clbOptions"), 0);
  page->Save();
  EXPECT_EQ(output_->GetMode(), wmShared);
  EXPECT_EQ(output_->GetBufferSize(), 80);
  EXPECT_EQ(output_->GetUpdatePeriod(), 5);
  page->SavePermanently();
  EXPECT_EQ(Stored(kOutput, "Mode"), QStringLiteral("Shared"));
  // All three keys were in the configuration before the page opened, with Mode set to Exclusive.
  // "(none)" shows that rate and channel count are removed from the file and not written with the
  // shared values, while the buffer settings are kept.
  EXPECT_EQ(Stored(kOutput, "SampleRate"), QStringLiteral("(none)"));
  EXPECT_EQ(Stored(kOutput, "Channels"), QStringLiteral("(none)"));
  EXPECT_EQ(Stored(kOutput, "BufferSize"), QStringLiteral("80"));
  EXPECT_EQ(Stored(kOutput, "UpdatePeriod"), QStringLiteral("5"));
  EXPECT_EQ(Stored(kOutput, "EventDrivenBuffering"), QStringLiteral("on"));
}

TEST_F(HardwarePage, ExclusiveModeAfterSharedStartsFromTheSharedFormat) {
  // A rate and channel count are stored beside shared mode, and both lie outside what the card
  // offers: 22050 is below 44100, and 6 is more than 2 channels. Switching to exclusive must start
  // from 48000 and 2, not from these.
  MakeDevices({{QStringLiteral("Mode"), QStringLiteral("Shared")},
               {QStringLiteral("SampleRate"), QStringLiteral("22050")},
               {QStringLiteral("Channels"), QStringLiteral("6")}});
  auto page = Open();
  EXPECT_TRUE(Get<QRadioButton>(page.get(), "rbModeShared")->isChecked());
  QTest::mouseClick(Get<QRadioButton>(page.get(), "rbModeExclusive"), Qt::LeftButton);
  EXPECT_EQ(Rate(page.get()), QStringLiteral("48000"));
  EXPECT_EQ(Channels(page.get()), 2);
  // Typed after the switch, so it changes the exclusive format. The rate was left alone and is
  // saved as the 48000 taken over from shared mode.
  TypeInto(Get<QLineEdit>(page.get(), "edChannels"), QStringLiteral("1"));
  page->Save();
  page->SavePermanently();
  EXPECT_EQ(Stored(kOutput, "Mode"), QStringLiteral("Exclusive"));
  EXPECT_EQ(Stored(kOutput, "SampleRate"), QStringLiteral("48000"));
  EXPECT_EQ(Stored(kOutput, "Channels"), QStringLiteral("1"));
}

TEST_F(HardwarePage, EachTabKeepsItsCopiesAnEmptyOneSaysSoAndInfoDoesNothing) {
  MakeDevices({});
  {
    // The inner block tests a page with an output but no input, and ends before the second page
    // opens on the same devices.
    auto page = Open(false);
    QTest::mouseClick(Get<QPushButton>(page.get(), "btnDeviceInfo"), Qt::LeftButton);
    // Gives a dialog that was queued by the click the chance to open, so that the check for no
    // modal widget means something.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Get<QWidget>(page.get(), "pnlDevice")->isVisible());
    EXPECT_FALSE(Get<QLabel>(page.get(), "lblNoDevice")->isVisible());
    // Tab 0 holds the outputs and tab 1 the inputs. Here it is clicked as a user would; further
    // down the index is set directly.
    QTest::mouseClick(Get<QTabBar>(page.get(), "tcMain"), Qt::LeftButton, {},
                      Get<QTabBar>(page.get(), "tcMain")->tabRect(1).center());
    EXPECT_EQ(Get<QComboBox>(page.get(), "cbDevice")->count(), 0);
    // No input: a note in place of controls that could do nothing.
    EXPECT_FALSE(Get<QWidget>(page.get(), "pnlDevice")->isVisible());
    EXPECT_TRUE(Get<QLabel>(page.get(), "lblNoDevice")->isVisible());
    EXPECT_TRUE(Get<QLabel>(page.get(), "lblNoDevice")->text().startsWith(QStringLiteral("No ALSA hardware input")));
    for (const char* name : {"btnDeviceInfo", "rbModeShared", "rbModeExclusive", "edSampleRate",
                             "udChannels", "udBufferSize", "udUpdatePeriod", "clbOptions"})
      EXPECT_FALSE(Get<QWidget>(page.get(), name)->isEnabled()) << name;
  }
  auto page = Open();
  // Typed on the output tab and not saved. It has to survive the change to the input tab and back,
  // where the input shows its own 1000 in the same field.
  TypeInto(Get<QLineEdit>(page.get(), "edBufferSize"), QStringLiteral("70"));
  auto* tabs = Get<QTabBar>(page.get(), "tcMain");
  tabs->setCurrentIndex(1);
  EXPECT_EQ(Get<QComboBox>(page.get(), "cbDevice")->currentText(),
            QStringLiteral("Monitor of Studio (loopback)"));
  EXPECT_EQ(Get<QSpinBox>(page.get(), "udBufferSize")->value(), 1000);
  // The mode and rate now belong to the input's copy. The output's copy must keep the mode and
  // buffer size it had.
  QTest::mouseClick(Get<QRadioButton>(page.get(), "rbModeExclusive"), Qt::LeftButton);
  TypeInto(Get<QLineEdit>(page.get(), "edSampleRate"), QStringLiteral("96000"));
  tabs->setCurrentIndex(0);
  EXPECT_EQ(Get<QSpinBox>(page.get(), "udBufferSize")->value(), 70);
  // Called with the output tab in front, yet the input has to receive its exclusive mode and 96000
  // as well: Save covers the copies of both tabs, not just the visible one.
  page->Save();
  EXPECT_EQ(input_->GetMode(), wmExclusive);
  EXPECT_EQ(input_->GetSampleRate(), 96000);
  EXPECT_EQ(output_->GetBufferSize(), 70);
  page->SavePermanently();
  EXPECT_EQ(Stored(kInput, "Mode"), QStringLiteral("Exclusive"));
  EXPECT_EQ(Stored(kInput, "SampleRate"), QStringLiteral("96000"));
  // The channel count was not typed. It is the monitor's own two channels, taken over when
  // exclusive mode was chosen, and it is stored because that mode keeps a format.
  EXPECT_EQ(Stored(kInput, "Channels"), QStringLiteral("2"));
  EXPECT_EQ(Stored(kInput, "BufferSize"), QStringLiteral("1000"));
}

}  // namespace
}  // namespace velora
