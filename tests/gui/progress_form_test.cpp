// The progress window: the bar's range for amounts beyond 32 bits, the rate line in each mode,
// the window growing once for the item line and once for the messages, cancel and abandon.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "framework/core_test_support.h"
#include "gui/progress_form.h"
#include "gui_test_support.h"

using namespace velora;
using test::Find;

namespace {

// Holds the single reference to the wrapper, so resetting it is what releases the window. After
// that form() must not be called any more.
struct Window {
  // With auto-close on by default, the window goes together with the wrapper and a test leaves
  // none behind.
  Window(bool autoClose = true) : wrapper(std::make_shared<TProgressFormWrapper>(test::NewTestInstance(), autoClose)) {}
  TProgressForm* form() { return wrapper->Form(); }
  // Finds the label by its object name, so renaming the widget breaks these tests.
  QString rate() { return Find<QLabel>(form(), "pnlRate")->text(); }
  std::shared_ptr<TProgressFormWrapper> wrapper;
};

}  // namespace

TEST(ProgressWindow, AMaximumBeyond32BitsStillReachesTheEndOfTheBar) {
  Window w;
  const int64_t fiveGB = 5'000'000'000;
  w.wrapper->SetMax(fiveGB);
  auto* bar = Find<QProgressBar>(w.form(), "pbProgress");
  ASSERT_NE(bar, nullptr);
  // QProgressBar works with int, which ends at 2,147,483,647. Half of 5,000,000,000 is still too
  // much, a third fits: 1,666,666,666. Positions are divided by the same 3, so the last one meets
  // the maximum exactly.
  EXPECT_EQ(bar->maximum(), int(fiveGB / 3));
  w.wrapper->SetPosition(fiveGB / 2);
  EXPECT_EQ(bar->value(), int(fiveGB / 2 / 3));
  w.wrapper->SetPosition(fiveGB);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ProgressWindow, RateLineInEachMode) {
  struct Case {
    const char* name;
    TProgressRateMode mode;
    int64_t max;
    std::vector<std::pair<int64_t, bool>> steps;  // position, then a timer tick?
    QString expected;
  };
  // A tick counts as one second: 10 of 100 after one tick leaves 90 at 10 per second, so 9
  // seconds, and 9990 / 10 = 999 s is 00:16:39. Sizes use 1024 steps, and the total picks the unit
  // for both amounts: 2,048 bytes of 10,000,000 show as 0.0 of 9.5 MB. The rate picks its own
  // unit, 2 kB/sec, and 9,997,952 / 2,048 = 4881 s gives 01:21:21.
  const Case cases[] = {
      {"none", rmNone, 100, {{10, true}}, ""},
      {"no maximum", rmNormal, 0, {{10, false}}, ""},
      {"before the first tick", rmNormal, 100, {{10, false}}, "wait"},
      {"no move for one tick", rmNormal, 100, {{0, true}}, "stalled"},
      {"finished", rmNormal, 100, {{100, false}}, "finished"},
      {"seconds", rmNormal, 100, {{10, true}}, "9 seconds remaining"},
      {"a minute or more", rmNormal, 10000, {{10, true}}, "00:16:39 remaining"},
      {"percent", rmPercent, 200, {{25, false}}, "12.5% done, wait"},
      {"number", rmNumber, 40, {{4, true}}, "4 of 40, 9 seconds remaining"},
      {"megabytes with one decimal", rmBytes, 1'500'000, {{750'000, false}}, "0.7 of 1.4 MB, wait"},
      {"kilobytes without decimals", rmBytes, 2'000, {{1'000, false}}, "1 of 2 kB, wait"},
      {"bytes", rmBytes, 1'000, {{100, true}}, "100 of 1000 bytes, 100 bytes/sec, 9 seconds remaining"},
      {"rate in its own unit", rmBytes, 10'000'000, {{2'048, true}}, "0.0 of 9.5 MB, 2 kB/sec, 01:21:21 remaining"},
      {"no rate once finished", rmBytes, 2'000, {{2'000, true}}, "2 of 2 kB, finished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.wrapper->SetRateMode(c.mode);
    w.wrapper->SetMax(c.max);
    for (const auto& [position, tick] : c.steps) {
      w.wrapper->SetPosition(position);
      // Called directly, so a case does not have to wait for the real timer.
      if (tick) w.form()->TimerTick();
    }
    EXPECT_EQ(w.rate(), c.expected);
  }
}

TEST(ProgressWindow, ItemLineAndMessagesGrowTheWindowOnce) {
  Window w;
  const int height = w.form()->height();
  w.wrapper->SetCurrentItem("a.mp3");
  EXPECT_EQ(w.form()->height(), height + 25);
  w.wrapper->SetCurrentItem("b.mp3");
  EXPECT_EQ(w.form()->height(), height + 25);
  EXPECT_EQ(Find<QLabel>(w.form(), "pnlItem")->text(), "b.mp3");
  w.wrapper->StopProgress();
  EXPECT_EQ(Find<QLabel>(w.form(), "pnlItem")->text(), "");

  auto* memo = Find<QPlainTextEdit>(w.form(), "memMessages");
  EXPECT_TRUE(memo->isHidden());
  w.wrapper->AddMessage("first");
  // The 25 pixels of the item line are still included: StopProgress has emptied the text but not
  // shrunk the window.
  EXPECT_EQ(w.form()->height(), height + 25 + 124);
  for (int i = 0; i < 30; ++i) w.wrapper->AddMessage(QStringLiteral("line %1").arg(i));
  EXPECT_EQ(w.form()->height(), height + 25 + 124);
  EXPECT_FALSE(memo->isHidden());
  EXPECT_TRUE(memo->toPlainText().endsWith("line 29"));
}

TEST(ProgressWindow, ReleasedWindowsCloseUnlessAbandonedForReading) {
  struct Case {
    const char* name;
    bool autoClose, cancel, survives;
  };
  // Either auto-close or a cancel is enough to close the window on release. Without both it stays
  // open so that its messages can be read.
  for (const Case& c : {Case{"auto-close", true, false, false}, Case{"cancelled", false, true, false},
                        Case{"abandoned", false, false, true}}) {
    SCOPED_TRACE(c.name);
    Window w(c.autoClose);
    w.wrapper->SetTitle("Check playlist for errors");
    EXPECT_EQ(w.form()->windowTitle(), "Check playlist for errors");
    if (c.cancel) {
      Find<QPushButton>(w.form(), "btnCancel")->click();
      EXPECT_TRUE(w.wrapper->WasCanceled());
    }
    // Taken before the wrapper goes. A QPointer turns null when its object is deleted, so it can
    // be tested afterwards.
    QPointer<TProgressForm> form = w.form();
    w.wrapper.reset();
    // No events run between the release and this check, so a closing window has to be deleted at
    // once, not later from the event loop.
    EXPECT_EQ(!form.isNull(), c.survives);
    if (!c.survives) continue;
    EXPECT_TRUE(form->isVisible());
    auto* button = Find<QPushButton>(form, "btnCancel");
    EXPECT_EQ(button->text(), "Close");
    button->click();
    // Closing by the button may finish in the event loop, so the test runs events until the window
    // is gone.
    EXPECT_TRUE(test::RunEventsUntil([&] { return form.isNull(); }));
  }
}

TEST(ProgressWindow, SubIndicatorOpensBelowAndRightOfItsParentAndClosesItself) {
  Window w(false);
  w.form()->move(100, 100);
  QPointer<TProgressForm> subForm;
  {
    Ref<IProgressIndicator> sub = w.wrapper->CreateSubIndicator();
    subForm = std::dynamic_pointer_cast<TProgressFormWrapper>(sub)->Form();
    // QRect::bottom() is the last row inside the frame, so adding 9 leaves 8 free rows between the
    // two windows.
    EXPECT_EQ(subForm->pos(), QPoint(w.form()->frameGeometry().left() + 64, w.form()->frameGeometry().bottom() + 9));
    sub->Cancel();
    EXPECT_TRUE(sub->WasCanceled());
    // Cancelling the sub-indicator does not reach its parent.
    EXPECT_FALSE(w.wrapper->WasCanceled());
  }
  // The end of the block dropped the last reference to the sub-indicator, and its cancelled window
  // went with it.
  EXPECT_TRUE(subForm.isNull());
  w.wrapper->Cancel();  // so the window closes with the wrapper
}
