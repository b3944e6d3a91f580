// Not a check: a mode that saves a picture of each form and of the meter for a person to look at,
// run by hand on a real X server (xvfb-run) with VELORA_SCREENSHOT_DIR naming the folder, also
// with QT_SCALE_FACTOR=2 for the 200 % look:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/gui/gui_tests
//     --gtest_also_run_disabled_tests --gtest_filter=Screenshots.*
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include "framework/core_test_support.h"
#include "gui/gui_dialogs.h"
#include "gui/peak_meter.h"
#include "gui/progress_bar_drawing.h"
#include "gui/progress_form.h"
#include "gui/sign_in_forms.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

// Puts widgets into fixed states and writes each one as a PNG file into the folder named by the
// environment. Widgets go through Save, which shows them, lets events run and grabs the result,
// while the progress bar is painted straight into an image. Each block owns what it shows, so one
// picture's objects are gone before the next begins. This class feeds the meters constant levels,
// which keeps their picture independent of real audio.
class TShotLevels final : public TUpdateObject, public virtual ILevelInfo {
 public:
  using TUpdateObject::TUpdateObject;
  void GetLevels(std::vector<float>& oLevels) override { oLevels = {1.05f, 0.2f}; }
};

// A failed assertion here leaves this function only, so the test goes on with the next picture.
// The folder must already exist, because saving does not create it.
void Save(QWidget* widget, const QString& name) {
  widget->show();
  // The condition is never true, so events run for the full time limit and the widget is laid out
  // and painted before it is grabbed.
  test::RunEventsUntil([] { return false; }, 300);
  const QString path = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + QLatin1Char('/') + name + ".png";
  ASSERT_TRUE(widget->grab().save(path)) << path.toStdString();
}

}  // namespace

TEST(Screenshots, DISABLED_Forms) {
  // Without the variable the paths would start with a bare slash and the pictures would go to the
  // root of the file system.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  auto instance = test::NewTestInstance();
  {
    TSignInForm form;
    form.SetUser("anna");
    form.SetPassword("secret");
    Save(&form, "sign_in");
  }
  {
    TPasswordCheckForm form;
    Save(&form, "password_check");
  }
  {
    TProgressFormWrapper wrapper(instance, "Check playlist for errors", 1'500'000, false);
    wrapper.SetRateMode(rmBytes);
    wrapper.SetPosition(400'000);
    // Called by hand, so the picture need not wait for a timer; the position is then 400,000 of
    // 1,500,000, about 27 %.
    wrapper.Form()->TimerTick();
    wrapper.SetCurrentItem("/audio/Morning Show/opener.mp3");
    wrapper.AddMessage("Item 3: file not found");
    wrapper.AddMessage("Item 7: cue-in after the end");
    Save(wrapper.Form(), "progress");
    wrapper.Cancel();
  }
  {
    QListWidget box;
    for (const char* option : {"Show ramp in progress bar", "Split progress bar during ramp", "Auto-hide when inactive"})
      (new QListWidgetItem(option, &box))->setCheckState(Qt::Checked);
    TCheckListBoxPopupMenu* menu = AttachCheckListBoxPopupMenu(&box);
    Save(&box, "check_list");
    // Unlike exec(), popup() returns at once, which lets Save grab the menu while it is open.
    menu->popup(box.mapToGlobal(QPoint(20, 20)));
    Save(menu, "check_list_menu");
    menu->hide();
  }
  {
    QWidget panel;
    panel.resize(420, 140);
    auto* layout = new QVBoxLayout(&panel);
    auto* meter = new TPeakmeter(&panel, instance);
    meter->setMinimumSize(100, 20);
    auto* big = new TPeakmeter(&panel, instance);
    big->setMinimumSize(400, 60);
    auto levels = CreateObject<TShotLevels>(instance);
    meter->SetLevelInfo(levels);
    big->SetLevelInfo(levels);
    layout->addWidget(meter);
    layout->addWidget(big);
    meter->Tick();
    big->Tick();
    Save(&panel, "peak_meter");
    // The levels are declared after the panel and so are released before it; the meters, deleted
    // later with the panel, have no source left by then.
    meter->SetLevelInfo(nullptr);
    big->SetLevelInfo(nullptr);
  }
  {
    QImage image(300, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TProgressBarState s;
    s.Position = 20;
    s.CueIn = 10;
    s.End = 110;
    s.Outro = 90;
    s.Ramp[0] = 30;
    s.Ramp[1] = 50;
    s.Ramp[2] = 70;
    DrawProgressBar(&s, true, {pboRamp, pboSplit}, TProgressBarColors(), QRect(5, 5, 290, 22), painter);
    // Moves from 20, before the first ramp point at 30, to 60, between the second at 50 and the
    // third at 70. The second bar starts at y 33, below the first, which ends at 27.
    s.Position = 60;
    DrawProgressBar(&s, true, {pboRamp, pboSplit, pboNearestRamp}, TProgressBarColors(), QRect(5, 33, 290, 22), painter);
    // Painting has to end before the image is written.
    painter.end();
    ASSERT_TRUE(image.save(qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + "/progress_bar.png"));
  }
  {
    QMessageBox* box = CreateConfirmationBox("Delete the selected items?", TDialogButton::Yes, TDialogButton::No,
                                             TDialogButton::None, TDialogButton::No);
    Save(box, "confirmation");
    // The box has no parent here and belongs to the caller.
    delete box;
  }
}
