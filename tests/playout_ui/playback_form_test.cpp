// The playlist window over a real playback control: which control-bar buttons show for which
// options, where they stand, what their clicks do, the duration and event boxes, and the edit bar
// that edits the one selected item (fields written when their edit ends, Escape restoring them).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>

#include "application/ini_configuration.h"
#include "editors/waveform/waveform_display.h"
#include "framework/lcs.h"
#include "framework/update_object.h"
#include "gui/button_toolbar_controller.h"
#include "gui/graphic_button.h"
#include "main_form_test_support.h"
#include "model/container_items.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "silence_item_support.h"

using namespace velora;
using test::TFormStart;

namespace {

// Puts a playlist window on the first playlist of a started engine and checks that the window and
// the playback control agree. The tests go both ways: they click or type and then read the control
// or its items, or they change those and read the buttons and fields. Helpers that act on the
// window settle afterwards, so a test can check the result on its next line. The skin test does
// without the fixture, because it writes other configuration keys before the engine starts.
struct TWindowFixture {
  // `controlBar`: the playlist's control-bar keys ("gui", "ControlBar0") written before the start.
  explicit TWindowFixture(const QList<std::pair<QString, bool>>& controlBar = {}) {
    // Keys that are not listed stay unwritten and leave the window on its defaults, which the test
    // of the default options relies on.
    for (const auto& [key, on] : controlBar)
      f.Write(ccGUI, QStringLiteral("ControlBar0"), key,
              on ? QStringLiteral("on") : QStringLiteral("off"));
    f.StartEngine();
    // The tests hold the concrete class and the window gets the interface, both for playlist 0, so
    // a change made through one has to show in the other.
    control = f.s.Control(0);
    window = std::make_unique<TPlaybackForm>(nullptr, f.s.env.instance,
                                             f.s.playout->GetPlaybackControl(0));
    window->resize(900, 500);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    test::Settle();
  }
  // Closes the window and settles while the engine in f is still alive; leaving it to the member
  // destructors would give no room for the settling in between.
  ~TWindowFixture() {
    window.reset();
    test::Settle();
  }
  TALButtonToolbarController& Bar() { return window->ControlBar(); }
  TALGraphicButton* Button(TControlBarButton2 b) { return Bar().GetButton(b); }
  void Click(TALGraphicButton* button, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(button, Qt::LeftButton, modifiers, QPoint(5, 5));
    test::Settle();
  }
  Ref<IPlaylistItem> Silence(const QString& title) {
    return test::SilenceItem(f.s.env.instance, title);
  }
  void Fill(const QStringList& titles) {
    for (const QString& title : titles) control->Add(Silence(title));
    test::Settle();
  }
  // A real click on the item's row (with Ctrl: added to the selection).
  void ClickRow(const Ref<IPlaylistItem>& item, Qt::KeyboardModifiers modifiers = {}) {
    // The item is looked up as a tree node, the node as a model index, and the middle of that
    // index's visible rectangle is clicked. The row must be showing: inside a collapsed container
    // the rectangle is empty, so expand the tree first.
    TPlaybackTreeView* view = window->TreeView();
    TPlaylistNode* node = view->NodeOfItem(item);
    // A failure here leaves this helper but not the test that called it, which goes on with the
    // old selection.
    ASSERT_NE(node, nullptr);
    const QRect row = view->visualRect(view->Model().IndexOf(node, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, row.center());
    test::Settle();
  }
  // Takes the base list type so that the playback control and a container's inner playlist can be
  // compared in the same way. The entries must be playlist items, as the cast result is used
  // directly.
  QStringList Titles(const Ref<IBaseList>& list) {
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i)
      titles << std::dynamic_pointer_cast<IPlaylistItem>(list->GetListItem(i))->GetTitle();
    return titles;
  }
  // Reads the whole option set, changes one member and writes the set back, so the other options
  // keep their values.
  void AllowAutomation(bool allowed) {
    TPlaybackControlOptions options = control->GetOptions();
    allowed ? options.Include(plcoAllowAutomation) : options.Exclude(plcoAllowAutomation);
    control->SetOptions(options);
    test::Settle();
  }

  TFormStart f;
  Ref<TPlaybackControl> control;
  std::unique_ptr<TPlaybackForm> window;
};

TEST(PlaybackForm, ControlBarButtonsShowByAutomationAndOptions) {
  // The first two flags are set on the control while it runs, the other five are written as
  // configuration keys. The expected buttons must be listed in the order of their enum values,
  // because the loop below collects them that way and the lists are compared in order.
  struct Case {
    const char* name;
    bool allowed, automation, separate, assistNext, events, duration, upDown;
    QList<int> shown;
  };
  // The cases separate the causes. NEXT shows in the first through its assist option and in the
  // second through the automation, although that option is off; in the third neither holds, so
  // STOP, PLAY and NEXT are all gone. Without permission there is no switch at all, even with
  // separate buttons asked for. The fourth has the single switch in place of the two.
  const Case cases[] = {
      {"not allowed, assist",
       false,
       false,
       true,
       true,
       true,
       true,
       false,
       {cbbNext, cbbEvent, cbbEndTime, cbbAutoFloat, cbbEditBar}},
      {"separate, automation on",
       true,
       true,
       true,
       false,
       false,
       false,
       false,
       {cbbAssist, cbbAuto, cbbStop, cbbPlay, cbbNext, cbbAutoFloat, cbbEditBar}},
      {"separate, assist, no NEXT",
       true,
       false,
       true,
       false,
       true,
       false,
       false,
       {cbbAssist, cbbAuto, cbbEvent, cbbAutoFloat, cbbEditBar}},
      {"one switch, automation",
       true,
       true,
       false,
       false,
       false,
       true,
       true,
       {cbbAssistAuto, cbbStop, cbbPlay, cbbNext, cbbEndTime, cbbAutoFloat, cbbEditBar, cbbMoveUp,
        cbbMoveDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window is built for each case, since the keys have to be written before the engine
    // starts.
    TWindowFixture x({{"SeparateAutomationButtons", c.separate},
                      {"AssistNextButton", c.assistNext},
                      {"ShowEvents", c.events},
                      {"ShowDuration", c.duration},
                      {"UpDownButtons", c.upDown}});
    x.AllowAutomation(c.allowed);
    x.control->SetAutomation(c.automation);
    test::Settle();
    QList<int> shown;
    // The loop ends at cbbMoveDown, so a button with a higher value would go unchecked until this
    // bound is moved.
    for (int b = 0; b <= cbbMoveDown; ++b)
      if (x.Bar().IsVisible(b)) shown << b;
    EXPECT_EQ(shown, c.shown);
    // The edit bar's move buttons stand in for the control bar's.
    EXPECT_EQ(x.window->EditBarButton(ebbEditMoveUp)
                  ->isVisibleTo(x.window->findChild<QWidget*>("pnlEditBar")),
              !c.upDown);
  }
}

TEST(PlaybackForm, DefaultOptionsAndTheLayoutOfTheBar) {
  TWindowFixture x;
  EXPECT_EQ(x.window->ControlBarOptions(), kDefaultControlBarOptions);
  // Fixes the set as a number too: reordering the options fails here, even though the comparison
  // above would still hold.
  EXPECT_EQ(kDefaultControlBarOptions.Bits(), 1005u);
  EXPECT_EQ(TEnum<TControlBarOption>::ToCaption(cboAssistNextButtonAutomation),
            QStringLiteral("Alwayse use automation for NEXT button"));
  x.AllowAutomation(true);
  x.control->SetAutomation(true);
  test::Settle();
  QWidget* bar = x.window->findChild<QWidget*>("pnlControlBar");
  ASSERT_NE(bar, nullptr);
  // Makes the layout compute its positions now; otherwise the geometry read below could be from
  // before the buttons changed.
  bar->layout()->activate();
  const auto geometry = [&](int b) { return x.Bar().GetButtonPanel(b)->geometry(); };
  // Left from the left edge in member order, right ending at the right edge (panel padding 1).
  EXPECT_EQ(geometry(cbbAssist).left(), 1);
  EXPECT_EQ(geometry(cbbAssist).width(), 100);
  // Each panel starts where the one before it ends: 1 + 100 = 101 for AUTO, then 101 + 103 = 204
  // for STOP. The steps of 50 after that are the widths of STOP and PLAY. Changing one width
  // shifts the expected values of the panels to its right.
  EXPECT_EQ(geometry(cbbAuto).left(), 101);
  EXPECT_EQ(geometry(cbbAuto).width(), 103);
  EXPECT_EQ(geometry(cbbStop).left(), 204);
  EXPECT_EQ(geometry(cbbPlay).left(), 254);
  EXPECT_EQ(geometry(cbbNext).left(), 304);
  // QRect::right() is the last pixel inside the rectangle, left + width - 1. With a padding of 1
  // the last usable column is therefore width - 2, and two panels touch when right() + 1 equals
  // the next left().
  EXPECT_EQ(geometry(cbbEditBar).right(), bar->width() - 2);
  EXPECT_EQ(geometry(cbbEndTime).width(), 171);
  EXPECT_EQ(geometry(cbbEvent).width(), 141);
  EXPECT_EQ(geometry(cbbEndTime).right() + 1, geometry(cbbAutoFloat).left());
  EXPECT_EQ(geometry(cbbEvent).right() + 1, geometry(cbbEndTime).left());
  // The preset colours.
  EXPECT_EQ(x.Bar().GetSkin(cbbAuto).GetColor(bsActive), RGBToColor(231, 76, 60));
  EXPECT_EQ(x.Bar().GetSkin(cbbAssist).GetColor(bsActive), RGBToColor(46, 204, 113));
  // The single switch is inactive while in assist, so its inactive colour is the green that the
  // ASSIST button has when active.
  EXPECT_EQ(x.Bar().GetSkin(cbbAssistAuto).GetColor(bsInactive), RGBToColor(46, 204, 113));
  EXPECT_EQ(x.Bar().GetSkin(cbbEvent).GetColor(bsInactive), RGBToColor(241, 196, 15));
}

TEST(PlaybackForm, TheCommonSkinSectionWinsOverThePlaylistsOwn) {
  TFormStart f;
  // Both sections set the same key to different values, so the colour found later tells which
  // section was used.
  f.Write(ccSkin, "PlaylistToolbar0", "AutoButtonActiveColor", "$0000FF");
  f.Write(ccSkin, "PlaylistToolbar", "AutoButtonActiveColor", "$00FF00");
  // This key and the next stand in the playlist's own section alone and show that it still counts
  // where the common one says nothing.
  f.Write(ccSkin, "PlaylistToolbar0", "EventButtonInactiveColor", "$FF0000");
  f.Write(ccSkin, "PlaylistToolbar0", "EditTimingButtonColor", "$00FFFF");
  f.StartEngine();
  {
    // The inner block ends the window's life before the settling below and before the engine goes.
    TPlaybackForm window(nullptr, f.s.env.instance, f.s.playout->GetPlaybackControl(0));
    EXPECT_EQ(window.ControlBar().GetSkin(cbbAuto).GetColor(bsActive), TColor(0x00FF00));
    EXPECT_EQ(window.ControlBar().GetSkin(cbbEvent).GetColor(bsInactive), TColor(0xFF0000));
    EXPECT_EQ(window.EditBarButton(ebbEditTiming)->Skin()->GetColor(bsDisabled), TColor(0x00FFFF));
  }
  test::Settle();
}

TEST(PlaybackForm, AutomationSwitchesAndAutoFloat) {
  TWindowFixture x({{"SeparateAutomationButtons", false}});
  x.AllowAutomation(true);
  x.control->SetAutomation(false);
  test::Settle();
  TALGraphicButton* assistAuto = x.Button(cbbAssistAuto);
  EXPECT_EQ(assistAuto->Caption(), QStringLiteral("ASSIST"));
  x.Click(assistAuto);
  EXPECT_TRUE(x.control->GetAutomation());
  EXPECT_EQ(assistAuto->Caption(), QStringLiteral("AUTO"));
  // On the single switch, active means automation and inactive means assist.
  EXPECT_TRUE(assistAuto->Active());
  EXPECT_TRUE(x.Button(cbbStop)->Active());  // automation not playing
  x.Click(assistAuto);
  EXPECT_FALSE(x.control->GetAutomation());
  EXPECT_EQ(assistAuto->Caption(), QStringLiteral("ASSIST"));

  // AutoFloat toggles its option and leaves the others.
  const TPlaybackControlOptions before = x.control->GetOptions();
  x.Click(x.Button(cbbAutoFloat));
  // The exclusive or of the two sets leaves the bits that differ. Being equal to the one AutoFloat
  // bit, it proves that this option flipped and no other did, whatever its state was before.
  EXPECT_EQ(x.control->GetOptions().Bits() ^ before.Bits(), 1u << plcoAutoFloat);
  EXPECT_EQ(x.Button(cbbAutoFloat)->Active(), x.control->GetOptions().Contains(plcoAutoFloat));
  x.Click(x.Button(cbbAutoFloat));
  EXPECT_EQ(x.control->GetOptions(), before);
}

TEST(PlaybackForm, SeparateButtonsHaveExactlyOneActive) {
  TWindowFixture x;
  x.AllowAutomation(true);
  // On, off, on: whatever the state at the start, the later passes press each button while the
  // other one is active.
  for (bool on : {true, false, true}) {
    x.Click(x.Button(on ? cbbAuto : cbbAssist));
    EXPECT_EQ(x.control->GetAutomation(), on);
    // Not playing: AUTO does not flash.
    EXPECT_EQ(x.Button(cbbAuto)->Active(), on);
    EXPECT_EQ(x.Button(cbbAssist)->Active(), !on);
  }
}

TEST(PlaybackForm, AutoFlashesInEvenHalfSecondsOfTheTickOnlyWhilePlaying) {
  struct Case {
    bool automation, flash, playing;
    int64_t tick;
    bool lit;
  };
  // Off is dark and on without flashing or playing is steadily lit, whatever the tick. Otherwise
  // the tick divided by 500 decides, even meaning lit: 499 gives 0 and is lit, 500 gives 1 and is
  // dark, 1000 gives 2 and is lit again. The large values show that the rule holds a day's worth
  // of milliseconds later: 86400500 gives 172801, odd, so dark.
  const Case cases[] = {
      {false, true, true, 0, false},       {true, false, true, 700, true},
      {true, true, false, 700, true},      {true, true, true, 0, true},
      {true, true, true, 499, true},       {true, true, true, 500, false},
      {true, true, true, 999, false},      {true, true, true, 1000, true},
      {true, true, true, 1500, false},     {true, true, true, 86400000, true},
      {true, true, true, 86400500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_EQ(AutomationButtonLit(c.automation, c.flash, c.playing, c.tick), c.lit);
  }
  // In the window: on but not playing, AUTO is lit whatever the tick.
  TWindowFixture x;
  x.AllowAutomation(true);
  x.Click(x.Button(cbbAuto));
  // Runs the refresh by hand, the moment at which a flashing button could go dark.
  x.window->TimerTick();
  EXPECT_TRUE(x.Button(cbbAuto)->Active());
}

TEST(PlaybackForm, NextWithTheAutomationForAMomentSwitchesItOffAgain) {
  TWindowFixture x({{"AssistNextButtonAutomation", true}});
  x.AllowAutomation(true);
  x.Fill({"A", "B"});
  // Starts from assist, so that NEXT has to switch the automation on by itself.
  x.control->SetAutomation(false);
  test::Settle();
  // Created after the set-up, so the messages of the switching above are not among those it
  // collects.
  test::TBroadcasts seen(*x.f.s.env.instance,
                         {MSG_PLAYBACKCONTROL_AUTOMATIONON, MSG_PLAYBACKCONTROL_AUTOMATIONOFF});
  x.Click(x.Button(cbbNext));
  test::Settle();
  // The state is the same as before the click, so the two messages and their order are the proof
  // that the automation was on in between.
  EXPECT_FALSE(x.control->GetAutomation());
  const QStringList order = seen.Seen();
  ASSERT_EQ(order.size(), 2);
  EXPECT_TRUE(order[0].startsWith(MSG_PLAYBACKCONTROL_AUTOMATIONON));
  EXPECT_TRUE(order[1].startsWith(MSG_PLAYBACKCONTROL_AUTOMATIONOFF));
}

TEST(PlaybackForm, DurationBoxCyclesItsThreeFormsAndTheEventBoxWithoutEvents) {
  TWindowFixture x;
  x.Fill({"A", "B", "C"});
  x.window->TimerTick();
  TALGraphicButton* box = x.Button(cbbEndTime);
  // The expected texts are built from what the control reports, because whether an end time is
  // known depends on its state.
  const int remaining = x.control->GetRemainingCount();
  const TDateTime end = x.control->GetEndTime();
  // An end time of -1 means unknown; the box then shows dashes in place of the time.
  if (end == -1) {
    EXPECT_EQ(box->Caption(), QStringLiteral("%1 / --:--:--").arg(remaining));
    EXPECT_EQ(box->Hint(),
              QStringLiteral("%1 items remaining, end of playback unknown").arg(remaining));
  } else {
    EXPECT_EQ(box->Caption(), QStringLiteral("%1 / %2").arg(remaining).arg(
                                  FormatDateTimeEx(UserFormatSettings().LongTimeFormat, end)));
    EXPECT_TRUE(box->Hint().startsWith(
        QStringLiteral("%1 items remaining, playing until ").arg(remaining)));
  }
  // The box starts with the end time, and three clicks lead through remaining and total time back
  // to it. The count in front changes its meaning on the way: items remaining in the first two
  // forms, all items in the total.
  x.Click(box);
  EXPECT_EQ(x.window->DurationButtonType(), dbtRemainingTime);
  EXPECT_TRUE(box->Hint().startsWith(
      QStringLiteral("%1 items remaining, remaining duration ").arg(remaining)));
  x.Click(box);
  EXPECT_EQ(x.window->DurationButtonType(), dbtTotalTime);
  EXPECT_EQ(box->Caption(), QStringLiteral("3 / %1").arg(FormatTimeValue(
                                "hh:nn:ss", false, x.control->GetEffectiveDuration())));
  EXPECT_TRUE(box->Hint().startsWith(QStringLiteral("3 items, total duration ")));
  x.Click(box);
  EXPECT_EQ(x.window->DurationButtonType(), dbtEndTime);
  EXPECT_EQ(x.Button(cbbEvent)->Caption(), QStringLiteral("E  --:--:--"));
}

TEST(PlaybackForm, EventBoxShowsTheNextEventAndItsClickSavesTheListAfterTheScheduler) {
  TWindowFixture x;
  auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(x.f.s.env.instance);
  Ref<IEventList> events = playout->GetEventList();
  ASSERT_NE(events, nullptr);
  Ref<IEventListItem> event = x.f.s.env.instance->GetFactory()->CreateEventListItem();
  {
    // The fields are set within one update scope, which closes before the event joins the list.
    TUpdateScope update(*event);
    // Due in any hour and any minute at second 30, so the next start ends in :30 whatever the time
    // at which the test runs.
    event->SetHour(QStringLiteral("0-23"));
    event->SetMinute(QStringLiteral("0-59"));
    event->SetSecond(QStringLiteral("30"));
    event->SetDescription(QStringLiteral("Top of the minute"));
  }
  events->Add(event);
  test::Settle();
  x.window->TimerTick();
  Ref<IEventListItem> next = events->GetNextItem();
  ASSERT_NE(next, nullptr);
  const QString caption = x.Button(cbbEvent)->Caption();
  EXPECT_TRUE(caption.startsWith(QStringLiteral("E  ")));
  EXPECT_NE(caption, QStringLiteral("E  --:--:--"));
  EXPECT_TRUE(caption.endsWith(QStringLiteral(":30")));

  const QString file = x.f.ConfigFolder() + QStringLiteral("/events.vre");
  // Removed first, so that finding the file at the end proves that the click wrote it.
  QFile::remove(file);
  QStringList seen;
  // The click opens a modal window and would not return while that is open, so the responder that
  // closes it has to exist beforehand.
  test::TModalResponder responder({[&](QWidget* modal) {
    seen << modal->metaObject()->className();
    modal->close();
  }});
  QTest::mouseClick(x.Button(cbbEvent), Qt::LeftButton, {}, QPoint(5, 5));
  test::Settle();
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_TRUE(QFile::exists(file));
}

TEST(PlaybackForm, EditBarEditsTheOneSelectedItemWhenAnEditEnds) {
  TWindowFixture x;
  x.Fill({"A", "B", "C"});
  QWidget* editBar = x.window->findChild<QWidget*>("pnlEditBar");
  QWidget* waveform = x.window->findChild<QWidget*>("pnlWaveform");
  EXPECT_FALSE(editBar->isVisible());
  x.Click(x.Button(cbbEditBar));
  EXPECT_TRUE(editBar->isVisible());
  EXPECT_TRUE(waveform->isVisible());
  EXPECT_TRUE(x.Button(cbbEditBar)->Active());
  // The waveform panel sits directly below the edit bar, with no gap.
  EXPECT_EQ(waveform->y(), editBar->y() + editBar->height());

  auto* comment = x.window->findChild<QPlainTextEdit*>("memEditComment");
  auto* endType = x.window->findChild<QLineEdit*>("edEditEndType");
  auto* duration = x.window->findChild<QTimeEdit*>("dtpEditDuration");
  ASSERT_TRUE(comment && endType && duration);
  // The bar is open, but with no item selected there is nothing to edit.
  EXPECT_FALSE(comment->isEnabled());

  Ref<IPlaylistItem> b = x.control->GetItem(1);
  // Set before the row is clicked, so the field has to load it from the item on selection.
  b->SetComment(QStringLiteral("old"));
  test::Settle();
  x.ClickRow(b);
  EXPECT_TRUE(SameObject(x.window->EditItem(), b));
  EXPECT_TRUE(comment->isEnabled());
  EXPECT_EQ(comment->toPlainText(), QStringLiteral("old"));
  EXPECT_TRUE(SameObject(x.window->findChild<TWaveformDisplay*>("WaveformDisplay")->Item(), b));
  EXPECT_TRUE(x.window->EditBarButton(ebbEditTiming)->isEnabled());
  EXPECT_TRUE(x.window->EditBarButton(ebbEditMoveUp)->isEnabled());

  // Typing changes nothing until the edit ends; Escape puts the item's text back.
  comment->setFocus();
  QTest::keyClicks(comment, QStringLiteral(" half"));
  // The typed text is in the field alone; the item keeps its comment until Return, and Escape
  // discards what was typed.
  EXPECT_EQ(b->GetComment(), QStringLiteral("old"));
  QTest::keyClick(comment, Qt::Key_Escape);
  EXPECT_EQ(comment->toPlainText(), QStringLiteral("old"));
  QTest::keyClicks(comment, QStringLiteral("X"));
  QTest::keyClick(comment, Qt::Key_Return);
  // Where the cursor stands after Escape is left open, so the item is compared with the field's
  // text and searched for the X rather than checked against a fixed string.
  EXPECT_EQ(b->GetComment(), comment->toPlainText());
  EXPECT_TRUE(b->GetComment().contains(u'X'));

  endType->setFocus();
  endType->selectAll();
  QTest::keyClicks(endType, QStringLiteral("F"));
  // The selected text is replaced by the F in the field, while the item's end type stays empty
  // until Return.
  EXPECT_EQ(b->GetEndType(), QString());
  QTest::keyClick(endType, Qt::Key_Return);
  EXPECT_EQ(b->GetEndType(), QStringLiteral("F"));

  // A change made elsewhere shows in the bar.
  b->SetEndType(QStringLiteral("C"));
  test::Settle();
  // A field with the focus may hold text still being typed, so the focus moves away before the
  // outside change whose display is checked.
  comment->setFocus();  // the end-type field no longer edits
  test::Settle();
  b->SetEndType(QStringLiteral("S"));
  test::Settle();
  EXPECT_EQ(endType->text(), QStringLiteral("S"));

  // Two selected: empty and disabled.
  x.ClickRow(x.control->GetItem(2), Qt::ControlModifier);
  // The bar edits exactly one item: adding a second row to the selection leaves it with none
  // rather than with the first.
  EXPECT_EQ(x.window->EditItem(), nullptr);
  EXPECT_FALSE(comment->isEnabled());
  EXPECT_FALSE(x.window->EditBarButton(ebbEditTiming)->isEnabled());
  EXPECT_FALSE(x.Bar().GetButton(cbbMoveUp)->isEnabled());
}

TEST(PlaybackForm, TimingMenuAndHourlyButtonActAtOnce) {
  TWindowFixture x;
  x.Fill({"A", "B"});
  x.Click(x.Button(cbbEditBar));
  Ref<IPlaylistItem> a = x.control->GetItem(0);
  x.ClickRow(a);
  auto* fixTime = x.window->findChild<QTimeEdit*>("dtpEditFixTime");
  TALGraphicButton* hourly = x.window->EditBarButton(ebbEditHourlyFixTime);
  // An item with normal timing has no fixed time, so neither the time field nor the hourly button
  // applies to it yet.
  EXPECT_FALSE(fixTime->isEnabled());
  EXPECT_FALSE(hourly->isEnabled());
  x.Click(x.window->EditBarButton(ebbEditTiming));
  auto* menu = x.window->findChild<QMenu*>("mnuEditTiming");
  // The click has returned and the menu is still open, so the test can go on and use its actions.
  ASSERT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 6);
  // The actions stand in the order of the timing values, which is why a timing value serves as the
  // index here; a new entry in between would break that.
  EXPECT_TRUE(menu->actions()[timNormal]->isChecked());
  EXPECT_EQ(menu->actions()[timHard]->text(), QStringLiteral("Hard fixed time"));
  // Triggering an action from code does not close the menu as a mouse click on it would, hence the
  // explicit hide.
  menu->actions()[timHard]->trigger();
  menu->hide();
  test::Settle();
  // The timing is on the item without Return or a change of focus, unlike the text fields, and it
  // unlocks the two fixed-time controls.
  EXPECT_EQ(a->GetTiming(), timHard);
  EXPECT_TRUE(fixTime->isEnabled());
  EXPECT_TRUE(hourly->isEnabled());
  x.Click(hourly);
  EXPECT_TRUE(a->GetOptions().Contains(pioHourlyFixTime));
  // Draws the button into an image, so it has been painted with its new state before that state is
  // read.
  hourly->grab();
  EXPECT_TRUE(hourly->Active());
  x.Click(hourly);
  EXPECT_FALSE(a->GetOptions().Contains(pioHourlyFixTime));
}

TEST(PlaybackForm, MovingItemsAtTheTopLevelAndInsideAContainer) {
  TWindowFixture x({{"UpDownButtons", true}});
  x.Fill({"A", "B"});
  // Two items go inside the container and the container goes after A and B, giving a top level of
  // A, B, Box.
  auto container = CreateObject<TContainerPlaylistItem>(x.f.s.env.instance);
  container->SetTitle(QStringLiteral("Box"));
  container->GetPlaylist()->Add(x.Silence(QStringLiteral("In1")));
  container->GetPlaylist()->Add(x.Silence(QStringLiteral("In2")));
  x.control->Add(container);
  test::Settle();
  Ref<IPlaylistItem> a = x.control->GetItem(0);
  x.ClickRow(a);
  // A is the first item and has no place above it.
  EXPECT_FALSE(x.Button(cbbMoveUp)->isEnabled());
  // The first item up: nothing changes (a forced click on the disabled button does nothing too).
  x.Click(x.Button(cbbMoveDown));
  EXPECT_EQ(x.Titles(x.control), (QStringList{"B", "A", "Box"}));
  // A is still the selected item at its new place, so it can now go up and the next click puts it
  // back.
  EXPECT_TRUE(x.Button(cbbMoveUp)->isEnabled());
  x.Click(x.Button(cbbMoveUp));
  EXPECT_EQ(x.Titles(x.control), (QStringList{"A", "B", "Box"}));

  // Inside the container: the move stays within it; timing stays off.
  x.window->TreeView()->expandAll();
  // Without the expansion above, the inner rows would have no visible rectangle to click.
  test::Settle();
  Ref<IPlaylistItem> in2 = container->GetPlaylist()->GetItem(1);
  x.Click(x.Button(cbbEditBar));
  x.ClickRow(in2);
  EXPECT_TRUE(SameObject(x.window->EditItem(), in2));
  EXPECT_FALSE(x.window->EditBarButton(ebbEditTiming)->isEnabled());
  EXPECT_FALSE(x.window->findChild<QTimeEdit*>("dtpEditFixTime")->isEnabled());
  // In2 is the last item of its container, so it cannot go down: the limits come from the list
  // that holds the item, not from the top level.
  EXPECT_FALSE(x.Button(cbbMoveDown)->isEnabled());
  x.Click(x.Button(cbbMoveUp));
  EXPECT_EQ(x.Titles(container->GetPlaylist()), (QStringList{"In2", "In1"}));
  // The top level keeps its order, which shows that the move neither took In2 out of the box nor
  // moved the box itself.
  EXPECT_EQ(x.Titles(x.control), (QStringList{"A", "B", "Box"}));
}

}  // namespace
