// The mixdown module and window on the offscreen platform with sox-made items: the question about
// items that cannot be rendered, "Playlist is empty.", the region list, choosing the format and
// the file, a render to its end and one stopped at once (the partial file stays), the window that
// cannot close while rendering, the sample rate from the configuration, and the choices and the
// DSP chain kept for the next window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "../audiolib/fixtures.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "audiolib/decode_channel.h"
#include "editors/item/mixdown_form.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"
#include "model/simple_items.h"

namespace velora {
namespace {

namespace fx = audio::fixtures;
using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Answers a message box: keeps its text and presses the button with that role.
TModalResponder::TAction Answer(QStringList& texts, QMessageBox::StandardButton button = QMessageBox::Ok) {
  // The returned action holds texts by reference, so the list must outlive the responder. A modal
  // that is not a message box is left alone, and its text is not recorded.
  return [&texts, button](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    texts << box->text();
    // button() gives null when the box lacks that button. The text is then kept but nothing is
    // pressed.
    if (QAbstractButton* b = box->button(button)) b->click();
  };
}

// The default button of a message box, as Enter would press it.
TModalResponder::TAction Default(QStringList& texts, QString& defaultButton) {
  return [&texts, &defaultButton](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) return;
    texts << box->text();
    // Read before the click below, because the click ends the box.
    defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    box->defaultButton()->click();
  };
}

// Gives each test its own temporary folder, which serves both as the root of the GUI instance and
// as the place for the generated tones and the rendered files. Settings written through Config()
// therefore don't carry over from one test to the next.
class MixdownWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here returns from SetUp and the test body is not run. TearDown still is, and
    // resetting the null gui_ does nothing.
    if (!fx::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
    gui_ = std::make_unique<TGUIInstance>(root_.path(), test::AudioGUIClasses());
  }
  // Runs after the test body, so forms and items held in its local variables are gone before the
  // instance they were made with.
  void TearDown() override { gui_.reset(); }
  const Ref<TInstanceData>& Instance() { return gui_->instance; }
  Ref<IConfiguration> Config() { return Instance()->GetConfig(); }
  QString Path(const QString& name) { return root_.path() + QLatin1Char('/') + name; }
  // The file is generated with the same length that is set on the item, so times worked out from
  // the playlist agree with the audio on disk.
  Ref<TFilePlaylistItem> Tone(const QString& name, double seconds) {
    fx::MakeSine(Path(name).toStdString(), fx::Format::Wav, {seconds, 44100, 2, 440.0, -6.0});
    auto item = CreateObject<TFilePlaylistItem>(Instance());
    item->SetFilename(Path(name));
    item->SetDuration(seconds);
    item->SetTitle(name);
    return item;
  }
  Ref<ICommandPlaylistItem> Command(const QString& text) {
    auto item = CreateObject<TCommandPlaylistItem>(Instance());
    item->SetCommand(text);
    return item;
  }
  Ref<IPlaylist> List(std::initializer_list<Ref<IPlaylistItem>> items) {
    auto list = CreateObject<TPlaylist>(Instance());
    for (const auto& item : items) list->Add(item);
    return list;
  }
  // The form has no parent, so the caller owns it. It is shown without a modal loop, which lets
  // the test go on driving it.
  std::unique_ptr<TBassMixdownForm> Open(const Ref<IPlaylist>& list) {
    auto form = std::make_unique<TBassMixdownForm>(nullptr, Instance(), list);
    form->show();
    return form;
  }
  // A missing widget is reported by name, but null is still returned. ASSERT_NE can't be used here
  // because it needs a function returning void.
  template <class W>
  W* Get(QWidget* form, const char* name) {
    W* widget = Find<W>(form, QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Declared before gui_ and so destroyed after it: the folder outlasts the instance that has its
  // root there.
  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
};

TEST_F(MixdownWindow, ItemsThatCannotBeRenderedAreNamedAndOnlySuchItemsEndWithPlaylistIsEmpty) {
  auto module = std::dynamic_pointer_cast<IMixdownModule>(GetModule<IMixdownModule>(Instance(), true));
  ASSERT_TRUE(module);
  auto first = Command(QStringLiteral("PLAYER 1 START"));
  auto second = Command(QStringLiteral("PLAYER 2 STOP"));
  // The summaries stand in playlist order, one to a line, with an empty line before and after the
  // block.
  const QString question = QStringLiteral("The following items are not suitable for mixdown:\n\n") +
                           first->GetSummary() + QLatin1Char('\n') + second->GetSummary() +
                           QStringLiteral("\n\nIgnore them and continue?");
  {
    // The question's default is Yes; with nothing left the answer is "Playlist is empty.".
    QStringList texts;
    QString defaultButton;
    // The actions stand in the order the dialogs appear: the question first, then the message
    // about the empty playlist.
    TModalResponder responder({Default(texts, defaultButton), Answer(texts)});
    module->MixdownPlaylistInteractive(List({first, second}));
    EXPECT_EQ(texts, QStringList({question, QStringLiteral("Playlist is empty.")}));
    // Button texts may carry a mnemonic mark, so "&Yes" is compared as "Yes".
    EXPECT_EQ(defaultButton.remove(QLatin1Char('&')), QStringLiteral("Yes"));
  }
  {
    // No ends there; no window opens.
    QStringList texts;
    TModalResponder responder({Answer(texts, QMessageBox::No)});
    // The tone sits between the two commands, yet the expected question is the same as above:
    // items that can be rendered are not named in it.
    module->MixdownPlaylistInteractive(List({first, Tone(QStringLiteral("a.wav"), 1), second}));
    EXPECT_EQ(texts, QStringList({question}));
    EXPECT_EQ(responder.Answered(), 1);
  }
  {
    // Yes opens the window for the cueable rest.
    QStringList texts;
    // Compared with null and nothing more after the call, since the window may no longer exist by
    // then.
    TBassMixdownForm* shown = nullptr;
    TModalResponder responder({Answer(texts, QMessageBox::Yes), [&](QWidget* modal) {
                                 shown = dynamic_cast<TBassMixdownForm*>(modal);
                                 // Runs while the window is up as a modal. Pressing Close ends it,
                                 // which lets MixdownPlaylistInteractive return.
                                 if (shown) QTest::mouseClick(Get<QPushButton>(modal, "btnClose"), Qt::LeftButton);
                               }});
    module->MixdownPlaylistInteractive(List({first, Tone(QStringLiteral("a.wav"), 1)}));
    EXPECT_NE(shown, nullptr);
  }
}

TEST_F(MixdownWindow, TheRegionListIsCommonThenTheRegionNamesAndStartWantsAFileName) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(Instance());
  const Ref<IStrings> names = services->GetEffectiveRegionNames(false);
  auto form = Open(List({Tone(QStringLiteral("a.wav"), 1)}));
  auto* regions = Get<QListWidget>(form.get(), "clbRegions");
  // Row 0 is "Common", so name i stands in row i + 1; four names would give five rows. The names
  // come from the instance, so the test doesn't depend on a fixed list.
  ASSERT_EQ(regions->count(), 1 + names->GetCount());
  EXPECT_EQ(regions->item(0)->text(), QStringLiteral("Common"));
  for (int i = 0; i < names->GetCount(); ++i) EXPECT_EQ(regions->item(i + 1)->text(), names->GetItem(i));
  EXPECT_EQ(regions->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(form->IncludedRegions(), ByteSet({0}));
  EXPECT_EQ(Get<QLabel>(form.get(), "lblFormat")->text(), QStringLiteral("MP3, 128 kbps, joint stereo"));
  EXPECT_EQ(Get<QLabel>(form.get(), "lblTitle")->text(), QStringLiteral("Mixdown"));
  EXPECT_EQ(Get<QLabel>(form.get(), "lblPosition")->text(), QStringLiteral("0:00:00"));

  QStringList texts;
  // Has to exist before the click: the message box opens inside mouseClick, which returns once the
  // box has been answered.
  TModalResponder responder({Answer(texts)});
  QTest::mouseClick(Get<QPushButton>(form.get(), "btnStartStop"), Qt::LeftButton);
  EXPECT_EQ(texts, QStringList({QStringLiteral("Please select an output file first.")}));
  EXPECT_FALSE(form->Rendering());
}

TEST_F(MixdownWindow, ChangeReplacesTheExtensionAndSelectOffersTheFormatsFiles) {
  auto form = Open(List({Tone(QStringLiteral("a.wav"), 1)}));
  auto* filename = Get<QLineEdit>(form.get(), "edFilename");
  QTest::keyClicks(filename, Path(QStringLiteral("show.mp3")));
  {
    // Kept to this block so that it is gone before the responder for the file dialog is made.
    TModalResponder responder({[&](QWidget* modal) {
      auto* format = Find<QComboBox>(modal, QStringLiteral("cbAudioFormat"));
      ASSERT_NE(format, nullptr);
      // Relies on the combo box listing the formats in the order of the enum's values.
      format->setCurrentIndex(int(effFLAC));
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
    }});
    QTest::mouseClick(Get<QPushButton>(form.get(), "btnFileFormatChange"), Qt::LeftButton);
    EXPECT_EQ(responder.Answered(), 1);
  }
  EXPECT_EQ(Get<QLabel>(form.get(), "lblFormat")->text(), QStringLiteral("FLAC"));
  // The folder and base name are kept: show.mp3 becomes show.flac.
  EXPECT_EQ(filename->text(), Path(QStringLiteral("show.flac")));

  QString title;
  QStringList filters;
  TModalResponder responder({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    // Chosen without an extension; the window is expected to complete it to other.flac from the
    // current format.
    dialog->selectFile(Path(QStringLiteral("other")));
    // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  }});
  QTest::mouseClick(Get<QPushButton>(form.get(), "btnSelectFilename"), Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Select Output File"));
  EXPECT_EQ(filters, QStringList({QStringLiteral("FLAC files (*.flac)")}));
  EXPECT_EQ(filename->text(), Path(QStringLiteral("other.flac")));
}

TEST_F(MixdownWindow, ARenderRunsToItsEndAtTheConfiguredRateAndTheWindowStaysOpenMeanwhile) {
  // Both settings are written before the window is opened, so that it starts out with them.
  Config()->WriteInteger(ccMain, QStringLiteral("Mixdown"), QStringLiteral("Samplerate"), 22050);
  Config()->WriteString(ccPreferences, QStringLiteral("Mixdown"), QStringLiteral("AudioFormat"), QStringLiteral("WAV16"));
  auto a = Tone(QStringLiteral("a.wav"), 2), b = Tone(QStringLiteral("b.wav"), 1);
  // b starts 1.5 s into a and lasts 1 s, so the mix ends at 2.5 s. a's own end at 2 s falls inside
  // it.
  a->SetCuePosition(ptStartNext, 1.5);
  auto form = Open(List({a, b}));
  // Typed without an extension; the result is looked for below as show.wav.
  QTest::keyClicks(Get<QLineEdit>(form.get(), "edFilename"), Path(QStringLiteral("show")));
  auto* start = Get<QPushButton>(form.get(), "btnStartStop");
  auto* close = Get<QPushButton>(form.get(), "btnClose");
  QStringList texts;
  TModalResponder responder({Answer(texts)});
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_TRUE(form->Rendering());
  EXPECT_EQ(start->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(close->isEnabled());
  // The request to close must be refused during the render, not just the button disabled.
  form->close();
  EXPECT_TRUE(form->isVisible());
  // The completion message arrives through the event loop, so events have to run until the
  // responder has answered it.
  ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
  EXPECT_EQ(texts, QStringList({QStringLiteral("Mixdown completed successfully.")}));
  EXPECT_FALSE(form->Rendering());
  EXPECT_EQ(start->text(), QStringLiteral("Start"));
  EXPECT_TRUE(close->isEnabled());
  EXPECT_TRUE(close->isDefault());
  auto* progress = Get<QProgressBar>(form.get(), "pgProgress");
  EXPECT_EQ(progress->value(), progress->maximum());
  // Whole seconds are shown, so a mix of 2.5 s ends at 0:02.
  EXPECT_EQ(Get<QLabel>(form.get(), "lblPosition")->text(), QStringLiteral("0:02"));
  EXPECT_EQ(Get<QLabel>(form.get(), "lblTitle")->text(), QStringLiteral("b.wav"));
  auto decoded = audio::DecodeChannel::OpenFile(Path(QStringLiteral("show.wav")).toStdString());
  EXPECT_EQ(decoded->SampleRate(), 22050);
  EXPECT_EQ(decoded->ChannelCount(), 2);
  // The tolerance is one sample frame at the configured rate, about 45 microseconds: 2.5 s make
  // 55125 frames.
  EXPECT_NEAR(decoded->BytesToSeconds(decoded->LengthBytes()), 2.5, 1.0 / 22050);
  form->close();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MixdownWindow, StopCancelsLeavesThePartialFileAndResetsTheBar) {
  Config()->WriteString(ccPreferences, QStringLiteral("Mixdown"), QStringLiteral("AudioFormat"), QStringLiteral("WAV16"));
  // Thirty seconds of audio make it unlikely that the render is over before the second click.
  auto form = Open(List({Tone(QStringLiteral("a.wav"), 30)}));
  QTest::keyClicks(Get<QLineEdit>(form.get(), "edFilename"), Path(QStringLiteral("cut.wav")));
  auto* start = Get<QPushButton>(form.get(), "btnStartStop");
  QStringList texts;
  TModalResponder responder({Answer(texts)});
  // Stop right after Start: whether or not the render got far, it is cancelled (its end, should
  // it have come, is not reported).
  QTest::mouseClick(start, Qt::LeftButton);
  // The same button now acts as Stop. The test runs no event loop of its own between the two
  // clicks.
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(texts, QStringList({QStringLiteral("Mixdown was canceled.")}));
  EXPECT_EQ(Get<QProgressBar>(form.get(), "pgProgress")->value(), 0);
  EXPECT_EQ(start->text(), QStringLiteral("Start"));
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("cut.wav"))));
  // The condition never holds, so events run for the full 200 ms. A late report from the cancelled
  // render would show up in this time as a second text.
  test::RunEventsUntil([] { return false; }, 200);
  EXPECT_EQ(texts.size(), 1);
}

TEST_F(MixdownWindow, TheChoicesAndTheChainAreKeptForTheNextWindow) {
  auto list = List({Tone(QStringLiteral("a.wav"), 1)});
  {
    // The form is destroyed at the end of this block, and the configuration is read after that. No
    // explicit save or close is needed for the choices to be kept.
    auto form = Open(list);
    QTest::mouseClick(Get<QCheckBox>(form.get(), "cbCueSheet"), Qt::LeftButton);
    auto* regions = Get<QListWidget>(form.get(), "clbRegions");
    ASSERT_GE(regions->count(), 2);
    regions->item(1)->setCheckState(Qt::Checked);
    auto* types = Get<QListWidget>(form.get(), "clbCueSheetItemTypes");
    // Starts at 1 so that the first type stays ticked, giving a mixed pattern that the next window
    // must restore.
    for (int i = 1; i < types->count(); ++i) types->item(i)->setCheckState(Qt::Unchecked);
    auto amplify = CreateObject<TAmplificationDSPPlugin>(Instance());
    amplify->SetParameter(0, 3.0);
    form->DSPPlugins()->Add(amplify);
  }
  // The neighbouring regions 0 and 1 are stored as a range.
  EXPECT_EQ(Config()->ReadString(ccPreferences, QStringLiteral("Mixdown"), QStringLiteral("Regions"), {}),
            QStringLiteral("0-1"));
  EXPECT_TRUE(Config()->ReadOnOff(ccPreferences, QStringLiteral("Mixdown"), QStringLiteral("CueSheet"), false));
  // The format was not touched in the window, yet the default is written out too.
  EXPECT_EQ(Config()->ReadString(ccPreferences, QStringLiteral("Mixdown"), QStringLiteral("AudioFormat"), {}),
            QStringLiteral("MP3"));
  // Each plug-in has a section of its own, numbered by its place in the chain from 0.
  EXPECT_EQ(Config()->ReadString(ccPreferences, QStringLiteral("MixdownDSPPlugin0"), QStringLiteral("Type"), {}),
            QStringLiteral("Amplification"));

  // The second window gets the same playlist but none of the first one's widgets, so what it shows
  // beyond the defaults comes from the stored settings.
  auto form = Open(list);
  EXPECT_TRUE(Get<QCheckBox>(form.get(), "cbCueSheet")->isChecked());
  EXPECT_EQ(form->IncludedRegions(), ByteSet({0, 1}));
  auto* types = Get<QListWidget>(form.get(), "clbCueSheetItemTypes");
  EXPECT_EQ(types->item(0)->checkState(), Qt::Checked);
  for (int i = 1; i < types->count(); ++i) EXPECT_EQ(types->item(i)->checkState(), Qt::Unchecked) << i;
  ASSERT_EQ(form->DSPPlugins()->GetCount(), 1);
  auto plugin = std::dynamic_pointer_cast<IParameterizedDSPPlugin>(form->DSPPlugins()->GetPlugin(0));
  ASSERT_TRUE(plugin);
  // The value has been through the configuration and back, so it is compared with a small
  // tolerance.
  EXPECT_NEAR(plugin->GetParameter(0).toDouble(), 3.0, 1e-6);
}

}  // namespace
}  // namespace velora
