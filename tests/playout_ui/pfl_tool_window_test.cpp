// The pre-listen player window over a real playout instance: empty and loaded states, what it
// plays for rows dragged from the program's views, refusing its own content, and closing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "editors/tools/pfl_tool_window.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/lcs.h"
#include "main_form_test_support.h"
#include "model/container_items.h"
#include "model/simple_items.h"
#include "playout/source_control.h"
#include "silence_item_support.h"

using namespace velora;
using test::TFormStart;

namespace {

// Runs the pre-listen window on a started engine and checks it through its named child widgets.
// The engine starts first, the window is then created on its instance, and the silent items come
// from that same instance. One test takes the window from empty through playing and paused back to
// empty; the other asks it which item it would make of given rows and which drops it takes,
// without opening any of them.
struct TPFLFixture {
  TPFLFixture() {
    f.StartEngine();
    window = std::make_unique<TPFLToolWindowForm>(nullptr, f.s.env.instance);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The window goes first and the settling comes second, so that what its closing leaves pending
  // is handled while the engine in f still exists.
  ~TPFLFixture() {
    window.reset();
    test::Settle();
  }
  Ref<IPlaylistItem> Silence(const QString& title) {
    return test::SilenceItem(f.s.env.instance, title);
  }
  // Gives null unless a child has both this type and this object name, so the names in the tests
  // must match those set in the window.
  template <class W>
  W* Find(const char* name) {
    return window->findChild<W*>(QLatin1String(name));
  }
  TFormStart f;
  std::unique_ptr<TPFLToolWindowForm> window;
};

TEST(PFLToolWindow, EmptyLoadedAndClosedAgain) {
  TPFLFixture x;
  EXPECT_EQ(x.window->height(), 73);
  EXPECT_EQ(x.Find<QLabel>("pnlPFLTime")->text(), QStringLiteral("Drag item here"));
  EXPECT_FALSE(x.Find<QSlider>("tbPFLPosition")->isEnabled());
  const std::pair<const char*, const char*> hints[] = {
      {"btnPFLStart", "Start playback"},
      {"btnPFLPause", "Pause playback"},
      {"btnPFLEndMon", "Jump to the end of the item"},
      {"btnPFLClose", "Close item"}};
  // With nothing loaded the hints are already in place, but no button can be used.
  for (const auto& [name, hint] : hints) {
    SCOPED_TRACE(name);
    EXPECT_EQ(x.Find<QToolButton>(name)->toolTip(), QString::fromLatin1(hint));
    EXPECT_FALSE(x.Find<QToolButton>(name)->isEnabled());
  }
  EXPECT_EQ(x.Find<QSlider>("tbPFLPosition")->maximum(), 1001);

  x.window->OpenItem(x.Silence(QStringLiteral("Tone")));
  test::Settle();
  ASSERT_NE(x.window->SourceControl(), nullptr);
  EXPECT_TRUE(x.window->SourceControl()->IsPlaying());
  EXPECT_TRUE(x.Find<QToolButton>("btnPFLClose")->isEnabled());
  EXPECT_TRUE(x.Find<QToolButton>("btnPFLStart")->isChecked());
  // Ticking by hand brings the slider and the time label up to date, so the checks below need not
  // wait for a timer.
  x.window->TimerTick();
  // Both outcomes are accepted: a source that can be cued enables the slider and shows two times
  // around a slash, any other shows dashes.
  if (x.window->SourceControl()->IsCueable()) {
    EXPECT_TRUE(x.Find<QSlider>("tbPFLPosition")->isEnabled());
    EXPECT_TRUE(x.Find<QLabel>("pnlPFLTime")->text().contains(QStringLiteral(" / ")));
  } else {
    EXPECT_EQ(x.Find<QLabel>("pnlPFLTime")->text(), QStringLiteral("---"));
  }
  QTest::mouseClick(x.Find<QToolButton>("btnPFLPause"), Qt::LeftButton);
  test::Settle();
  // Pausing keeps the source control, which is still read here; closing the item below is what
  // makes it null.
  EXPECT_FALSE(x.window->SourceControl()->IsPlaying());
  EXPECT_TRUE(x.Find<QToolButton>("btnPFLPause")->isChecked());

  QTest::mouseClick(x.Find<QToolButton>("btnPFLClose"), Qt::LeftButton);
  test::Settle();
  EXPECT_EQ(x.window->SourceControl(), nullptr);
  EXPECT_EQ(x.Find<QLabel>("pnlPFLTime")->text(), QStringLiteral("Drag item here"));
  EXPECT_FALSE(x.Find<QToolButton>("btnPFLStart")->isEnabled());
}

TEST(PFLToolWindow, DraggedRowsPlayAsACloneAContainerOrAHookContainer) {
  TPFLFixture x;
  Ref<IPlaylist> one = x.f.Services().GetFactory()->CreatePlaylist();
  Ref<IPlaylistItem> a = x.Silence(QStringLiteral("A"));
  one->Add(a);
  Ref<IPlaylistItem> clone = x.window->ItemForDraggedRows(one, false);
  // A single row comes back as another object with the same title, so pre-listening does not work
  // on the playlist's own item.
  EXPECT_NE(clone.get(), a.get());
  EXPECT_EQ(clone->GetTitle(), QStringLiteral("A"));

  Ref<IPlaylist> two = x.f.Services().GetFactory()->CreatePlaylist();
  two->Add(x.Silence(QStringLiteral("A")));
  two->Add(x.Silence(QStringLiteral("B")));
  auto container =
      std::dynamic_pointer_cast<IContainerPlaylistItem>(x.window->ItemForDraggedRows(two, false));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 2);
  // The items inside the container are copies as well, not the objects of the source list.
  EXPECT_FALSE(SameObject(container->GetPlaylist()->GetItem(0), two->GetItem(0)));
  // The same two rows with the second argument true give a hook container instead.
  EXPECT_NE(std::dynamic_pointer_cast<IHookContainerPlaylistItem>(
                x.window->ItemForDraggedRows(two, true)),
            nullptr);

  // Its own content is refused; from another program exactly one item is taken.
  TPlaylistDropTarget* target = x.window->DropTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_FALSE(target->OnCanDropSource(x.window.get()));
  // A child widget of the window counts as the window itself, so a drag that starts on its slider
  // is refused too.
  EXPECT_FALSE(target->OnCanDropSource(x.Find<QSlider>("tbPFLPosition")));
  bool accept = false;
  target->OnCanDrop(target, two, accept);
  EXPECT_FALSE(accept);
  // The flag is still false from the two-item list, so a true here can come from this call alone.
  target->OnCanDrop(target, one, accept);
  EXPECT_TRUE(accept);
}

}  // namespace
