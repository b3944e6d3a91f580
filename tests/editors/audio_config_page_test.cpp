// "Audio Settings\General": the values reach the audio library and the module on Save (timeouts
// in seconds, the file buffer in kB) and the configuration on SavePermanently as the library then
// holds them; out-of-range library values open clamped; letters keep the value; unticked options
// are stored as off; the default recording format is edited on a copy and written whole; the Info
// tab names the libraries underneath.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "audiolib/library.h"
#include "audiolib/net/http_download.h"
#include "editors/audio/audio_config_page.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// The fixture pairs a program instance on a temporary folder with the process-wide sound settings.
// Members initialise in declaration order, so the library's values are read into net_,
// updatePeriod_ and readAhead_ before gui_ starts a program that could change them. The destructor
// body puts them back while gui_ still exists, since members are destroyed only after the body has
// run.
class AudioConfigPage : public ::testing::Test {
 protected:
  AudioConfigPage()
      : net_(audio::NetDefaults()),
        updatePeriod_(audio::UpdatePeriodMs()),
        readAhead_(audio::ReadAheadMs()),
        gui_(root_.path(), test::AudioGUIClasses()) {
    module_ = GetModule<IBassAudioModule>(gui_.instance, true);
  }
  // The library's settings belong to the process: every test leaves them as it found them.
  ~AudioConfigPage() override {
    audio::SetNetDefaults(net_);
    audio::SetUpdatePeriodMs(updatePeriod_);
    audio::SetReadAheadMs(readAhead_);
  }
  std::unique_ptr<TBassAudioConfigPageForm> Open() {
    auto page = std::make_unique<TBassAudioConfigPageForm>(nullptr, gui_.instance, true);
    page->show();
    return page;
  }
  // Looks a spin box up by its configuration key with "se" in front, so "UpdatePeriod" finds the
  // widget "seUpdatePeriod". Stored takes the same key, which lets a test name a setting once for
  // both the page and the file.
  QSpinBox* Value(QWidget* page, const char* key) {
    auto* box = Find<QSpinBox>(page, QStringLiteral("se") + QString::fromLatin1(key));
    EXPECT_NE(box, nullptr) << key;
    return box;
  }
  // Selecting all first makes the typed digits replace the old value instead of being added to it.
  // It also gives the letters test its force: the whole number is selected when "abc" arrives, and
  // it still has to survive.
  void Type(QSpinBox* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
  }
  Ref<IConfiguration> Config() { return gui_.instance->GetConfig(); }
  // The default of -1 stands for a key that was not written. The values stored by these tests are
  // zero or more, so a stored 0 cannot be mistaken for an absent key.
  int Stored(const char* key) { return Config()->ReadInteger(ccBASS, QStringLiteral("General"), QString::fromLatin1(key), -1); }

  audio::NetOptions net_;
  int updatePeriod_, readAhead_;
  // Must stay declared before gui_, which is built from its path. Destruction runs in reverse
  // order, so the module reference goes first, then the program, and the folder is removed last.
  QTemporaryDir root_;
  TGUIInstance gui_;
  Ref<IBassAudioModule> module_;
};

TEST_F(AudioConfigPage, TheAudioModuleOffersThePageAsARuntimePage) {
  bool found = false;
  for (const Ref<IFactoryClass>& cls : FactoryOf(gui_.instance).GetClasses(IID_IConfigPageAdapter)) {
    auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(cls);
    if (adapter && adapter->GetPath() == QStringLiteral("Audio Settings\\General")) {
      found = true;
      EXPECT_TRUE(adapter->IsRuntimeConfigPage());
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(AudioConfigPage, SaveAppliesTheValuesInTheLibrarysUnitsAndSavePermanentlyStoresThem) {
  auto page = Open();
  Type(Value(page.get(), "UpdatePeriod"), QStringLiteral("20"));
  Type(Value(page.get(), "NetworkBuffer"), QStringLiteral("3000"));
  Type(Value(page.get(), "NetworkPreBuffer"), QStringLiteral("50"));
  // Zero is a real value here and must pass through to both the library and the file. It must not
  // be treated as unset and replaced by a default.
  Type(Value(page.get(), "NetworkConnectionTimeout"), QStringLiteral("0"));
  Type(Value(page.get(), "NetworkReadTimeout"), QStringLiteral("7"));
  Type(Value(page.get(), "AsyncFileBuffer"), QStringLiteral("4"));
  Type(Value(page.get(), "DefaultRecordingPrebufferLength"), QStringLiteral("300"));
  // Letters are refused as they are typed: the value stays.
  Type(Value(page.get(), "UpdatePeriod"), QStringLiteral("abc"));
  EXPECT_EQ(Value(page.get(), "UpdatePeriod")->value(), 20);
  page->Save();
  EXPECT_EQ(audio::UpdatePeriodMs(), 20);
  EXPECT_EQ(audio::NetDefaults().bufferMs, 3000);
  EXPECT_EQ(audio::NetDefaults().prebufferPercent, 50);
  EXPECT_EQ(audio::NetDefaults().connectTimeoutMs, 0);
  // The page counts seconds and the library milliseconds, so 7 becomes 7 * 1000 = 7000. The file
  // buffer is typed in kB and held in bytes: 4 * 1024 = 4096. The configuration later receives
  // these converted numbers, not the typed ones.
  EXPECT_EQ(audio::NetDefaults().readTimeoutMs, 7000);
  EXPECT_EQ(AsyncFileBufferBytes(), 4096);
  EXPECT_EQ(module_->GetDefaultRecordingPrebufferLength(), 300);
  EXPECT_EQ(Stored("NetworkConnectionTimeout"), -1);  // nothing written before SavePermanently
  page->SavePermanently();
  EXPECT_EQ(Stored("UpdatePeriod"), 20);
  EXPECT_EQ(Stored("NetworkBuffer"), 3000);
  EXPECT_EQ(Stored("NetworkPreBuffer"), 50);
  EXPECT_EQ(Stored("NetworkConnectionTimeout"), 0);
  EXPECT_EQ(Stored("NetworkReadTimeout"), 7000);
  EXPECT_EQ(Stored("AsyncFileBuffer"), 4096);
  EXPECT_EQ(Stored("DefaultRecordingPrebufferLength"), 300);
}

TEST_F(AudioConfigPage, LibraryValuesOutOfRangeOpenClampedAndANegativeReadTimeoutIsStoredAsZero) {
  audio::NetOptions net = audio::NetDefaults();
  // 40000 seconds is 40,000,000 ms, which still fits an int, but is above the 32767 at which the
  // box opens.
  net.readTimeoutMs = 40000 * 1000;
  audio::SetNetDefaults(net);
  // The page is a temporary that lives until the end of this statement, so it is gone before the
  // next defaults are set. A page reads the library when it opens, hence the second Open below.
  EXPECT_EQ(Value(Open().get(), "NetworkReadTimeout")->value(), 32767);
  net.readTimeoutMs = -5000;
  audio::SetNetDefaults(net);
  auto page = Open();
  EXPECT_EQ(Value(page.get(), "NetworkReadTimeout")->value(), 0);
  // Save is not called first. The library was given -5000 and the box shows 0, so the stored 0
  // shows that the clamped value is what gets written.
  page->SavePermanently();
  EXPECT_EQ(Stored("NetworkReadTimeout"), 0);
}

TEST_F(AudioConfigPage, UntickedOptionsAreStoredOffOneKeyEach) {
  // Two of the four options are set, the first and the last, so the list has to show a mixture:
  // row 0 ticked and row 1 not.
  module_->SetOptions({boPitching, boAsyncFileReading});
  auto page = Open();
  auto* options = Find<QListWidget>(page.get(), QStringLiteral("clbOptions"));
  ASSERT_NE(options, nullptr);
  ASSERT_EQ(options->count(), 4);
  EXPECT_EQ(options->item(0)->text(), QStringLiteral("Pitch and tempo adjustment using SoundTouch"));
  EXPECT_EQ(options->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(options->item(1)->checkState(), Qt::Unchecked);
  for (int i = 0; i < 4; ++i) options->item(i)->setCheckState(Qt::Unchecked);
  page->Save();
  EXPECT_EQ(module_->GetOptions(), TBassOptions());
  page->SavePermanently();
  // The default passed to ReadString is an empty string, so an option whose key was left out would
  // fail here. Unticked has to be written as "off", not merely omitted.
  for (const char* key : {"Pitching", "StreamPrescan", "CacheRemoteFiles", "AsyncFileReading"})
    EXPECT_EQ(Config()->ReadString(ccBASS, QStringLiteral("Options"), QString::fromLatin1(key), {}), QStringLiteral("off"))
        << key;
}

TEST_F(AudioConfigPage, TheRecordingFormatIsEditedOnACopyAndWrittenWhole) {
  auto page = Open();
  auto* summary = Find<QLineEdit>(page.get(), QStringLiteral("edFileFormat"));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->text(), QStringLiteral("MP3, 128 kbps, joint stereo"));
  // The responder must exist before the click, because the dialog is modal and the check straight
  // after the click needs it answered and closed. The combo box index is the enum value, so its
  // entries have to follow the order of the format enum.
  TModalResponder responder({[](QWidget* modal) {
    Find<QComboBox>(modal, QStringLiteral("cbAudioFormat"))->setCurrentIndex(int(effFLAC));
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
  }});
  QTest::mouseClick(Find<QPushButton>(page.get(), QStringLiteral("btnFileFormat")), Qt::LeftButton);
  EXPECT_EQ(summary->text(), QStringLiteral("FLAC"));
  // OK in the dialog changes only the page's copy. The module keeps the MP3 settings until Save.
  EXPECT_EQ(module_->GetDefaultFileEncoderSettings()->GetSummary(), QStringLiteral("MP3, 128 kbps, joint stereo"));
  page->Save();
  EXPECT_EQ(module_->GetDefaultFileEncoderSettings()->GetSummary(), QStringLiteral("FLAC"));
  page->SavePermanently();
  const QString section = QStringLiteral("DefaultFileFormat");
  EXPECT_EQ(Config()->ReadString(ccBASS, section, QStringLiteral("AudioFormat"), {}), QStringLiteral("FLAC"));
  // The MP3 bitrate and mode are stored although FLAC is now chosen, because the whole settings
  // object is written and not just the fields of the current format.
  EXPECT_EQ(Config()->ReadString(ccBASS, section, QStringLiteral("Bitrate"), {}), QStringLiteral("128"));
  EXPECT_EQ(Config()->ReadString(ccBASS, section, QStringLiteral("Mode"), {}), QStringLiteral("Stereo"));
}

TEST_F(AudioConfigPage, TheInfoTabNamesTheLibrariesWithTheirVersions) {
  auto page = Open();
  auto* info = Find<QListWidget>(page.get(), QStringLiteral("lbInfo"));
  ASSERT_NE(info, nullptr);
  ASSERT_GE(info->count(), 5);
  const char* names[] = {"libavformat", "PortAudio", "libjack", "SoundTouch"};
  for (int i = 0; i < 4; ++i) {
    // Four groups of digits are required after the name, and the anchors rule out extra text on
    // either side. Row i must hold names[i], so the order is checked as well.
    const QRegularExpression line(QStringLiteral("^%1 Version \\d+\\.\\d+\\.\\d+\\.\\d+$").arg(QString::fromLatin1(names[i])));
    EXPECT_TRUE(line.match(info->item(i)->text()).hasMatch()) << info->item(i)->text().toStdString();
  }
  // The libraries' own numbers, not placeholders (JACK 2 answers zeros through its number call).
  EXPECT_FALSE(info->item(0)->text().startsWith(QStringLiteral("libavformat Version 0.")));
  EXPECT_FALSE(info->item(2)->text().startsWith(QStringLiteral("libjack Version 0.0.0"))) << info->item(2)->text().toStdString();
  // The fifth row is an empty line that separates the four library lines from whatever follows,
  // which is why at least five rows are asserted above.
  EXPECT_EQ(info->item(4)->text(), QString());
}

}  // namespace
}  // namespace velora
