// The DSP plug-in dialogs on live plug-ins attached to real channels: the caption, the bypass
// heard at once and put back by Cancel, the slider positions of dB and linear parameters, typed
// values (unreadable kept, too large clamped, Enter confirming without closing), the defaults
// question, Cancel restoring every value (asked first after a change, as Escape and the close box
// are), the downmix grid, and the chain page holding a new plug-in only while its dialog is open.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../engine/dsp_test_support.h"
#include "editors/audio/dsp_config_forms.h"
#include "editors/audio/dsp_plugins_page.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "gui/gui_test_support.h"
#include "gui/peak_meter.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Opens the dialog of a live plug-in through its config form adapter, works it with mouse and
// keys, and compares the widgets with what the plug-in itself then holds. Edits reach the plug-in
// while the dialog is still open, so the tests read its parameters right after a key or click, and
// discarding must bring back the state found at opening. The slider arithmetic is checked apart,
// without a form. DSPWave supplies a repeatable sine with a peak of 0.25, shifted by one radian
// per channel, so the same signal can be made twice and compared.
float DSPWave(int64_t frame, int channel) { return 0.25f * float(std::sin(double(frame) * 0.013 + channel)); }

class DSPDialogs : public ::testing::Test {
 protected:
  DSPDialogs() : gui_(root_.path(), test::AudioGUIClasses()) {}
  const Ref<TInstanceData>& Instance() { return gui_.instance; }
  // Yields null when no adapter is found for the plug-in, which is why the tests assert the form
  // first. The adapter makes the form for embedding; SetEmbedded(false) comes before show so that
  // it appears as a dialog of its own. The caller owns it.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& plugin) {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), plugin);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, Instance(), plugin, nullptr));
    form->SetEmbedded(false);
    form->show();
    // The operator edits once the dialog has shown.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  void Click(QWidget* form, const char* name) {
    auto* button = Find<QAbstractButton>(form, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A check box is hit on its box, not anywhere in its (possibly wide) row.
  static void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  // Cancel after a change: the question comes and is answered Yes.
  static void CancelEdits(QWidget* form) {
    // Comparing the whole list checks that the question came exactly once and that nothing else
    // was asked.
    EXPECT_EQ(test::CloseAsOperator(form, form, Find<QPushButton>(form, QStringLiteral("btnCancel")),
                                    QStringLiteral("cancel"), QMessageBox::Yes),
              QStringList{QString::fromLatin1(test::kDiscardQuestion)});
  }
  void Type(QWidget* form, const QString& name, const QString& text) {
    auto* edit = Find<QLineEdit>(form, name);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  // Declared first because gui_ is built in this directory and must be gone before it is deleted.
  QTemporaryDir root_;
  TGUIInstance gui_;
};

TEST(DSPDialogTrack, DBSlidersFollowTheFaderCurveAndLinearOnesAreTruncated) {
  using F = TBaseParameterizedDSPPluginConfigForm;
  struct TCase {
    TDSPParameterType type;
    double min, max, value;
    int position;
  };
  // The dB sliders with a maximum of 60 already reach their end, 1000, at 12 dB, and values
  // outside the range stop at 0 or 1000. Linear positions are (value - min) / (max - min) * 1000
  // without the fraction: 0.0119 in the range 0 to 1 gives 11.9 and so 11, where rounding would
  // give 12. In the last two cases 5 lies above the range -2 to 2 and gives 1000, and 0 lies below
  // the minimum 0.01 and gives 0.
  const TCase cases[] = {
      {ptDB, -200, 60, 0, 769},       {ptDBAsLinear, -200, 60, 12, 1000}, {ptDB, -200, 60, 60, 1000},
      {ptDB, -200, 0, -200, 0},       {ptDBAsLinear, -200, 0, -999, 0},   {ptDB, -200, 0, -20, 385},
      {ptLinear, 0, 1000, 10.9, 10},  {ptLinear, 0, 1, 0.0119, 11},       {ptLinear, -2, 2, 5, 1000},
      {ptLinear, 0.01, 5000, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.value);
    EXPECT_EQ(F::TrackPosition(c.type, c.min, c.max, c.value), c.position);
  }
  // The way back is only near: 769 is a whole step on the curve, so it gives about 0 dB, while
  // 1000 gives 12 dB and not the parameter's maximum of 60.
  EXPECT_NEAR(F::TrackValue(ptDB, -200, 60, 769), 0.0, 0.05);
  EXPECT_NEAR(F::TrackValue(ptDB, -200, 60, 1000), 12.0, 1e-4);
  EXPECT_NEAR(F::TrackValue(ptLinear, 0, 1000, 250), 250.0, 1e-9);
}

TEST_F(DSPDialogs, TheCaptionNamesThePluginAndTheBypassIsHeardAtOnceUntilCancel) {
  auto amplify = CreateObject<TAmplificationDSPPlugin>(Instance());
  // About 6.02 dB doubles the amplitude, so the processed and the bypassed channel clearly differ;
  // the wave's peak of 0.25 would become 0.5.
  amplify->SetParameter(0, 6.0206);
  auto source = test::Signal(2, 20000, DSPWave);
  amplify->Attach(source->GetHandle(), 0);
  auto form = Open(amplify);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Sound Processing Configuration - ") + amplify->GetCaption());
  auto* meterIn = Find<TPeakmeter>(form.get(), QStringLiteral("pmIn"));
  ASSERT_NE(meterIn, nullptr);
  EXPECT_NE(meterIn->LevelInfo(), nullptr);
  auto* enabled = Find<QCheckBox>(form.get(), QStringLiteral("cbEnabled"));
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(enabled->text(), QStringLiteral("Enable (uncheck to bypass)"));
  EXPECT_TRUE(enabled->isChecked());
  Tick(enabled);
  EXPECT_FALSE(amplify->GetEnabled());
  // Bypassed: the channel gives its input sample for sample.
  EXPECT_EQ(test::Pull(*source), test::Pull(*test::Signal(2, 20000, DSPWave)));
  // Unticking the box counts as an edit: the discard question comes, and Yes turns the plug-in on
  // again.
  CancelEdits(form.get());
  EXPECT_TRUE(amplify->GetEnabled());
  // Detached while the channel still exists, since source is declared later than amplify and is
  // destroyed first.
  amplify->Detach();
}

TEST_F(DSPDialogs, TypedValuesAreClampedOrKeptAndEnterConfirmsWithoutClosing) {
  auto amplify = CreateObject<TAmplificationDSPPlugin>(Instance());
  auto form = Open(amplify);
  ASSERT_TRUE(form);
  auto* track = Find<QSlider>(form.get(), QStringLiteral("tbParam0"));
  auto* edit = Find<QLineEdit>(form.get(), QStringLiteral("edParam0"));
  ASSERT_TRUE(track && edit);
  EXPECT_EQ(track->value(), 769);
  EXPECT_EQ(edit->text(), QStringLiteral("0.000"));
  EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblUnit0"))->text(), QStringLiteral("dB"));
  struct TCase {
    const char* typed;
    double stored;
    const char* shown;
  };
  // The order matters, as each case starts from the value the one before left: "abc" can't be read
  // and keeps the 3.5 typed as "3,5". 99 and -1000 stop at the limits 60 and -200, and the closing
  // 12 puts the slider at its end for the check after the loop.
  const TCase cases[] = {{"3,5", 3.5, "3.500"}, {"abc", 3.5, "3.500"}, {"99", 60.0, "60.000"},
                         {"-1000", -200.0, "-200.000"}, {"12", 12.0, "12.000"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(form.get(), QStringLiteral("edParam0"), QString::fromLatin1(c.typed));
    EXPECT_NEAR(amplify->GetParameter(0).toDouble(), c.stored, 1e-9);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    EXPECT_TRUE(form->isVisible());
  }
  EXPECT_EQ(track->value(), 1000);
  // Moving the slider stores the curve's value.
  track->setValue(769);
  EXPECT_NEAR(amplify->GetParameter(0).toDouble(), 0.0, 0.05);
}

TEST_F(DSPDialogs, DefaultsAreLoadedOnlyOnYesAndCancelRestoresEveryValue) {
  auto compressor = CreateObject<TCompressorDSPPlugin>(Instance());
  // Both values differ from the defaults, -15 and 10, so that a return to the opening values can't
  // be mistaken for loaded defaults.
  compressor->SetParameter(0, -30.0);
  compressor->SetParameter(1, 100.0);
  const TDSPParameterValues before = compressor->GetAllParameters();
  auto form = Open(compressor);
  ASSERT_TRUE(form);
  EXPECT_EQ(Find<QSlider>(form.get(), QStringLiteral("tbParam1"))->value(), 100);
  Type(form.get(), QStringLiteral("edParam1"), QStringLiteral("500"));
  Type(form.get(), QStringLiteral("edParam2"), QStringLiteral("70"));
  {
    // The question's default is No.
    QStringList texts;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      texts << box->text();
      box->defaultButton()->click();
    }});
    Click(form.get(), "btnLoadDefaults");
    EXPECT_EQ(texts, QStringList({QStringLiteral("Load default values?")}));
  }
  EXPECT_DOUBLE_EQ(compressor->GetParameter(1).toDouble(), 500.0);
  {
    TModalResponder responder({[&](QWidget* modal) {
      qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
    }});
    Click(form.get(), "btnLoadDefaults");
  }
  EXPECT_DOUBLE_EQ(compressor->GetParameter(0).toDouble(), -15.0);
  EXPECT_DOUBLE_EQ(compressor->GetParameter(1).toDouble(), 10.0);
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edParam2"))->text(), QStringLiteral("50.000"));
  // Goes back to the state at opening, past both the typed values and the defaults: parameter 0 is
  // -30 again and parameter 1 is 100.
  CancelEdits(form.get());
  EXPECT_EQ(compressor->GetAllParameters(), before);
}

TEST_F(DSPDialogs, ABoolParameterIsACheckBox) {
  auto echo = CreateObject<TEchoDelayDSPPlugin>(Instance());
  auto form = Open(echo);
  ASSERT_TRUE(form);
  auto* check = Find<QCheckBox>(form.get(), QStringLiteral("cbParam4"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), QStringLiteral("enabled"));
  EXPECT_EQ(Find<QSlider>(form.get(), QStringLiteral("tbParam4")), nullptr);
  const bool was = echo->GetParameter(4).toBool();
  Tick(check);
  EXPECT_EQ(echo->GetParameter(4).toBool(), !was);
}

TEST_F(DSPDialogs, ADownmixCellClickedTwiceLeavesTheMaskAndCancelRestoresIt) {
  auto downmix = CreateObject<TCustomDownmixDSPPlugin>(Instance());
  const TDownmixMatrix before = downmix->GetMatrix();
  auto form = Open(downmix);
  ASSERT_TRUE(form);
  auto* grid = Find<QTableWidget>(form.get(), QStringLiteral("vstMatrix"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->rowCount(), 30);
  EXPECT_EQ(grid->item(4, 0)->text(), QStringLiteral("5"));
  auto clickCell = [&](int row, int column) {
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
  };
  // Grid column 0 holds the row's number, so column 2 is input 2, index 1 in the matrix.
  const bool cell = before[0][1];
  clickCell(0, 2);  // output 1, input 2
  EXPECT_EQ(downmix->GetMatrix()[0][1], !cell);
  // A cell is empty when its entry in the matrix is off. After the click the entry is !cell, so
  // the text is empty exactly when cell was true.
  EXPECT_EQ(grid->item(0, 2)->text().isEmpty(), cell);
  clickCell(0, 2);
  EXPECT_EQ(downmix->GetMatrix(), before);
  clickCell(1, 1);
  EXPECT_NE(downmix->GetMatrix(), before);
  CancelEdits(form.get());
  EXPECT_EQ(downmix->GetMatrix(), before);
}

// The plug-in is edited live: whichever way the dialog goes without the edit, the value heard
// goes back; while the dialog stays open, it stays.
TEST_F(DSPDialogs, GoingWithoutAnEditAsksOnlyAfterAChangeAndPutsTheValueBack) {
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    auto amplify = CreateObject<TAmplificationDSPPlugin>(Instance());
    auto form = Open(amplify);
    ASSERT_TRUE(form);
    if (c.edit) Type(form.get(), QStringLiteral("edParam0"), QStringLiteral("3"));
    const QStringList asked =
        test::CloseAsOperator(form.get(), Find<QLineEdit>(form.get(), QStringLiteral("edParam0")),
                              Find<QPushButton>(form.get(), QStringLiteral("btnCancel")), QString::fromLatin1(c.how),
                              c.answer);
    EXPECT_EQ(asked, test::DiscardQuestions(c));
    EXPECT_EQ(form->isVisible(), !c.closed);
    // The typed 3 remains only when the edit was made and the dialog stayed open; in the other
    // cases the value is the 0 dB the new plug-in started with.
    EXPECT_NEAR(amplify->GetParameter(0).toDouble(), c.edit && !c.closed ? 3.0 : 0.0, 1e-9);
  }
}

TEST_F(DSPDialogs, TheChainPageHoldsANewPluginWhileItsDialogIsOpenAndMetersTheChain) {
  auto chain = CreateObject<TBassStreamDSPPluginList>(Instance());
  TBassDSPPluginsConfigPageForm page(nullptr, Instance(), true);
  page.SetList(chain);
  EXPECT_EQ(page.InMeter()->LevelInfo(), chain->GetLevelBefore());
  EXPECT_EQ(page.OutMeter()->LevelInfo(), chain->GetLevelAfter());
  // Stays -1 if no dialog appears, which can't be mistaken for an empty chain.
  int countInDialog = -1;
  TModalResponder responder({[&](QWidget* modal) {
    countInDialog = chain->GetCount();
    // Nothing was edited, so Cancel closes without a question and one answer is enough.
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnCancel")), Qt::LeftButton);
  }});
  page.AddItem(CreateObject<TAmplificationDSPPlugin>(Instance()));
  EXPECT_EQ(countInDialog, 1);
  EXPECT_EQ(chain->GetCount(), 0);
  // Without a list the meters must let go of the chain's level objects.
  page.SetList(nullptr);
  EXPECT_EQ(page.InMeter()->LevelInfo(), nullptr);
}

}  // namespace
}  // namespace velora
