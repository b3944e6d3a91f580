// "Configure Output File Format": offered for encoder settings only where the audio module is
// loaded; the lists in their order, the new settings' values, the bit rate and options enabled
// only for the formats whose encoders take them, and OK writing the choice back while Cancel
// leaves the settings alone, asking first when something was changed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "editors/audio/encoder_settings_form.h"
#include "combo_keys.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "engine/encoder/file_encoder_settings.h"
#include "gui/config_form.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;

// Each test gets its own program instance over a temporary folder, with the audio module loaded,
// and one settings object. Open() asks the adapter lookup for the dialog, so the registration is
// tested along with the form. The tests find widgets by object name, work them with simulated keys
// and clicks, and then read settings_ to see what reached it.
class EncoderSettingsForm : public ::testing::Test {
 protected:
  EncoderSettingsForm() : gui_(root_.path(), test::AudioGUIClasses()) {
    settings_ = CreateObject<TBassFileEncoderSettings>(gui_.instance);
  }
  // The dialog for the settings as the factory chose it.
  std::unique_ptr<TBaseConfigForm> Open() {
    // With no adapter the result is null, so a caller's ASSERT_TRUE(form) ends the test before the
    // form is used.
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_.instance, settings_);
    if (!adapter) return nullptr;
    // The form gets no Qt parent, so the unique_ptr is its sole owner and closes it down at the
    // end of the caller's scope.
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui_.instance, settings_, nullptr));
    // The adapter's call makes the embedded kind. The tests press the dialog's own OK and Cancel,
    // so it is switched to standing alone before it is shown.
    form->SetEmbedded(false);
    form->show();
    // The operator edits once the dialog has shown.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  // The order matters: gui_ is built from the path of root_, and settings_ from the instance in
  // gui_. Destruction runs backwards, so the instance is finalized while its folder still exists.
  QTemporaryDir root_;
  TGUIInstance gui_;
  Ref<TBassFileEncoderSettings> settings_;
};

TEST_F(EncoderSettingsForm, NewSettingsShowMP3At128InJointStereoAndTheListsInOrder) {
  auto form = Open();
  ASSERT_TRUE(form);
  EXPECT_TRUE(dynamic_cast<TBassFileEncoderSettingsConfigForm*>(form.get()));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Output File Format"));
  auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat"));
  auto* bitrate = Find<QComboBox>(form.get(), QStringLiteral("cbBitrate"));
  auto* mode = Find<QComboBox>(form.get(), QStringLiteral("cbMode"));
  ASSERT_TRUE(format && bitrate && mode);
  // The order is part of the contract, because a format's enum value serves as its row: the later
  // tests choose by int(format) and compare currentIndex() with it. The 16-bit WAV entry, for
  // example, is row 5.
  EXPECT_EQ(test::ComboItems(format), QStringList({"MP3 (requires lame)", "MP2 (requires twolame)", "Ogg Vorbis (requires oggenc)",
                                        "Opus (requires opusenc)", "FLAC (requires flac)", "WAV (linear PCM, 16-bit)",
                                        "WAV (linear PCM, 32-bit)", "Custom"}));
  EXPECT_EQ(test::ComboItems(mode), QStringList({"mono", "joint stereo", "LR stereo", "MS stereo", "dual mono"}));
  EXPECT_EQ(test::ComboItems(bitrate), QStringList({"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224",
                                         "256", "320"}));
  EXPECT_EQ(format->currentText(), QStringLiteral("MP3 (requires lame)"));
  EXPECT_EQ(bitrate->currentText(), QStringLiteral("128"));
  EXPECT_EQ(mode->currentText(), QStringLiteral("joint stereo"));
}

TEST_F(EncoderSettingsForm, BitRateAndOptionsFollowTheFormat) {
  struct TCase {
    TEncoderFileFormat format;
    bool bitrate, options;
  };
  // The table visits each format in list order and then returns to MP3. The last step starts from
  // Custom, where the bit rate is disabled, and so shows that the field is enabled again and not
  // only switched off.
  const TCase cases[] = {{effMP3, true, true},     {effMP2, true, true},     {effOgg, true, true},
                         {effOpus, true, true},    {effFLAC, false, false},  {effWAV16, false, false},
                         {effWAV32, false, false}, {effCustom, false, true}, {effMP3, true, true}};
  auto form = Open();
  ASSERT_TRUE(form);
  auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(TEnum<TEncoderFileFormat>::ToKey(c.format).toStdString());
    test::ChooseByKeys(format, int(c.format));
    EXPECT_EQ(Find<QComboBox>(form.get(), QStringLiteral("cbBitrate"))->isEnabled(), c.bitrate);
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edEncoderOptions"))->isEnabled(), c.options);
    // The mode and the file extension stay editable whatever the format, unlike the two fields
    // above.
    EXPECT_TRUE(Find<QComboBox>(form.get(), QStringLiteral("cbMode"))->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edFileExtension"))->isEnabled());
  }
}

TEST_F(EncoderSettingsForm, StoredSettingsOpenAsTheyAreAndOKWritesTheChoiceWhileCancelDoesNot) {
  // The values are set before the dialog opens, since it shows what the settings hold at that
  // time. None of the three is a default, so a dialog that ignored them would be noticed.
  settings_->SetAudioFormat(effWAV16);
  settings_->SetBitrate(192);
  settings_->SetMode(esmMono);
  {
    // The inner scope destroys the cancelled dialog before the second one opens on the same
    // settings.
    auto form = Open();
    ASSERT_TRUE(form);
    EXPECT_EQ(Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat"))->currentIndex(), int(effWAV16));
    EXPECT_FALSE(Find<QComboBox>(form.get(), QStringLiteral("cbBitrate"))->isEnabled());
    test::ChooseByKeys(Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat")), int(effOgg));
    // The format was changed, so Cancel asks first; Yes is the answer that lets the changes go and
    // closes the dialog.
    test::CloseAsOperator(form.get(), form.get(), Find<QPushButton>(form.get(), QStringLiteral("btnCancel")),
                          QStringLiteral("cancel"), QMessageBox::Yes);
  }
  EXPECT_EQ(settings_->GetValues().AudioFormat, effWAV16);

  // The second dialog starts again from WAV, 192 and mono. Ogg has to be chosen first, because the
  // bit rate and the options are disabled for WAV and would take no keys.
  auto form = Open();
  test::ChooseByKeys(Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat")), int(effOgg));
  auto* bitrate = Find<QComboBox>(form.get(), QStringLiteral("cbBitrate"));
  // Selecting the old text makes the typed 96 replace 192 instead of being added to it.
  bitrate->lineEdit()->selectAll();
  QTest::keyClicks(bitrate->lineEdit(), QStringLiteral("96"));
  test::ChooseByKeys(Find<QComboBox>(form.get(), QStringLiteral("cbMode")), int(esmStereo));
  QTest::keyClicks(Find<QLineEdit>(form.get(), QStringLiteral("edEncoderOptions")), QStringLiteral("--resample 32000"));
  QTest::keyClicks(Find<QLineEdit>(form.get(), QStringLiteral("edFileExtension")), QStringLiteral("oga"));
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  const IBassFileEncoderSettings::TValues values = settings_->GetValues();
  EXPECT_EQ(values.AudioFormat, effOgg);
  EXPECT_EQ(values.Bitrate, 96);
  EXPECT_EQ(values.Mode, esmStereo);
  EXPECT_EQ(values.EncoderOptions, QStringLiteral("--resample 32000"));
  EXPECT_EQ(values.Extension, QStringLiteral("oga"));
  // The summary names the format, the bit rate and the mode, and leaves out the options and the
  // extension. The mode esmStereo reads as "joint stereo" here.
  EXPECT_EQ(settings_->GetSummary(), QStringLiteral("Ogg Vorbis, 96 kbps, joint stereo"));
}

TEST_F(EncoderSettingsForm, GoingWithoutTheChoiceAsksOnlyAfterAChange) {
  // All cases share one settings object. None of them may write to it, so each new dialog opens on
  // MP3 again and choosing FLAC is a real change.
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    auto form = Open();
    ASSERT_TRUE(form);
    auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbAudioFormat"));
    if (c.edit) test::ChooseByKeys(format, int(effFLAC));
    const QStringList asked = test::CloseAsOperator(
        form.get(), format, Find<QPushButton>(form.get(), QStringLiteral("btnCancel")), QString::fromLatin1(c.how), c.answer);
    EXPECT_EQ(asked, test::DiscardQuestions(c));
    // Where the case expects the dialog to stay, it is still open here, and the unique_ptr removes
    // it at the end of the pass.
    EXPECT_EQ(form->isVisible(), !c.closed);
    EXPECT_EQ(settings_->GetValues().AudioFormat, effMP3);
  }
}

// A plain TEST, because the fixture loads the audio module. The instance here takes the default
// class list, core and core GUI only, so the settings object can be made but no dialog is found
// for it.
TEST(EncoderSettingsFormRegistration, WithoutTheAudioModuleNoDialogIsOffered) {
  QTemporaryDir root;
  TGUIInstance gui(root.path());
  EXPECT_FALSE(FindConfigFormAdapter(gui.instance, CreateObject<TBassFileEncoderSettings>(gui.instance)));
}

}  // namespace
}  // namespace velora
