// The tools window: docked tool windows set its client height, closing only hides it, the "Tools"
// button brings the same window back, and its placement is kept under "MainTools".
#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "gui/tool_window.h"
#include "main_form_test_support.h"
#include "playout_ui/main/tools_window.h"

using namespace velora;
using test::Find;
using test::RunEventsUntil;
using test::TFormStart;

namespace {

// Makes the two block kinds known that the screen objects name. Both tests call it after
// StartEngine and before Show, when the main form gets built.
void Register(TFormStart& f) {
  test::RegisterBlock<100>(f);
  test::RegisterBlock<150>(f);
}

}  // namespace

TEST(ToolsWindow, DockedWindowsSetTheHeightClosingHidesAndToolsShowsItAgain) {
  TFormStart f;
  // The entries are written before the engine starts; the number is the entry's place in the list,
  // which decides the docking order checked below.
  test::ScreenObject(f, 0, QStringLiteral("Block100"), QStringLiteral("ToolsWindowTop"));
  test::ScreenObject(f, 1, QStringLiteral("Block150"), QStringLiteral("ToolsWindowTop"));
  // A disabled entry appears nowhere.
  test::ScreenObject(f, 2, QStringLiteral("Block150"), QStringLiteral("ToolsWindowBottom"), false);
  f.StartEngine();
  Register(f);
  TAutoMainForm& form = f.Show();
  TMainToolsForm* tools = form.ToolsForm();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->windowTitle(), QStringLiteral("Tools"));
  EXPECT_TRUE(tools->windowFlags() & Qt::WindowStaysOnTopHint);
  auto docked = test::ChildrenOf<TBaseToolWindowForm>(tools);
  ASSERT_EQ(docked.size(), 2);
  // 106 + 156 + 4.
  EXPECT_EQ(tools->height(), 266);
  // The window exists with its docked content as soon as the main form does, but stays hidden
  // until the button is clicked.
  EXPECT_FALSE(tools->isVisible());

  QToolButton* button = Find<QToolButton>(&form, QStringLiteral("tbTools"));
  // isHidden tells whether the button itself was hidden, whatever the state of its parents, which
  // isVisible would mix in.
  ASSERT_TRUE(button && !button->isHidden());
  EXPECT_FALSE(Find<QWidget>(&form, QStringLiteral("tbSeparator3"))->isHidden());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return tools->isVisible(); }));
  // Walked from the last entry: the 150 one was docked first and lies on top.
  std::sort(docked.begin(), docked.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
  EXPECT_EQ(docked[0]->GetPreferredHeight(), 150);
  // A docked window is 6 pixels taller than its preferred height: 150 gives 156 and 100 gives 106.
  EXPECT_EQ(docked[0]->height(), 156);
  EXPECT_EQ(docked[1]->height(), 106);

  tools->move(40, 30);
  tools->close();
  EXPECT_FALSE(tools->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return tools->isVisible(); }));
  // The same pointer and still two docked windows show that closing neither destroyed the window
  // nor made the button dock its content again.
  EXPECT_EQ(form.ToolsForm(), tools);
  EXPECT_EQ(test::ChildrenOf<TBaseToolWindowForm>(tools).size(), 2);

  // The form goes first, then the configuration is read through the fixture, which outlives it.
  f.Destroy();
  Ref<IConfiguration> config = f.Services().GetConfig();
  EXPECT_TRUE(config->SectionExists(QStringLiteral("position"), QStringLiteral("MainTools")));
}

TEST(ToolsWindow, NothingDockedLeavesNoToolsButton) {
  TFormStart f;
  // The single entry is disabled, so nothing is docked and both the button and its separator have
  // to be hidden.
  test::ScreenObject(f, 0, QStringLiteral("Block100"), QStringLiteral("ToolsWindowTop"), false);
  f.StartEngine();
  Register(f);
  TAutoMainForm& form = f.Show();
  EXPECT_TRUE(Find<QWidget>(&form, QStringLiteral("tbTools"))->isHidden());
  EXPECT_TRUE(Find<QWidget>(&form, QStringLiteral("tbSeparator3"))->isHidden());
  EXPECT_TRUE(test::ChildrenOf<TBaseToolWindowForm>(form.ToolsForm()).isEmpty());
}
