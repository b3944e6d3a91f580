// The control panel over a real factory and ini store: only runtime pages, filed by path; the
// special default page reopens the page active at the last close; without auto-save OK applies
// without writing and "Save Configuration" writes; the first size fits a 1280 x 720 screen at 100 %
// and at 200 %.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "common/scale_runs.h"
#include "gui/config_page_form.h"
#include "gui/control_panel.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

// Shared by all the page classes below, so the order of calls across pages can be compared as one
// list. It outlives each test; the fixture empties it, and a test that measures twice empties it
// in between.
QStringList gCalls;

// Each N is a class of its own with its own static ClassInfo, so four distinct pages come from one
// body. N indexes tables of four entries and must stay within 0 to 3.
template <int N>
class TPanelRuntimePage : public TBaseConfigPageForm {
 public:
  TPanelRuntimePage(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
      : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
    // The starting text matters: typing "-6" again must count as no edit. The name carries N, so
    // page 1's field is found as edLevel1.
    auto* level = new QLineEdit(QStringLiteral("-6"), MainPanel());
    level->setObjectName(QStringLiteral("edLevel%1").arg(N));
    MainLayout()->addWidget(level);
  }
  static const TClassInfo& ClassInfo() {
    static const char* const ids[] = {"TGeneralPage", "TDevicesPage", "TGeneralPage2", "TDialogOnlyPage"};
    // Page 3 gets no runtime mark, which is what keeps it out of the panel. The others also get a
    // second ID built from N: for N = 1 it is {00000001-0000-0000-0000-000000000000}, the one the
    // tests pass as the default page.
    static const TClassInfo info = TClassInfo::Make<TPanelRuntimePage<N>, TBaseConfigPageForm>(
        N == 3 ? std::initializer_list<TClassAttribute>{ClassIDAttribute(ids[N])}
               : std::initializer_list<TClassAttribute>{ClassIDAttribute(ids[N]), RuntimeConfigPageAttribute(),
                                                        OtherClassIDAttribute(QStringLiteral("{0000000%1-0000-0000-0000-000000000000}").arg(N))});
    return info;
  }
  static QString GetPath() {
    // Pages 0 and 2 share a path on purpose: both must appear, as two nodes named General. Page 3
    // is alone on its branch, so that branch must be missing from the menu.
    static const char* const paths[] = {"Audio Settings\\General", "Audio Settings\\Devices", "Audio Settings\\General",
                                        "Regionalization"};
    return QString::fromLatin1(paths[N]);
  }
  // Logs "Save0" and so on, where SavePermanently logs "Write0", so a test can tell applying from
  // writing. The check also fails the test if the panel made the page without the run-time flag.
  void Save() override {
    EXPECT_TRUE(Runtime());
    gCalls << QStringLiteral("Save%1").arg(N);
  }
  void SavePermanently() override { gCalls << QStringLiteral("Write%1").arg(N); }
};

class ControlPanel : public ::testing::Test {
 protected:
  // Priorities fall from page 0 to page 3, in step with the order of registration, and the tests
  // expect the pages in that order. env_ is declared further down but is already built when this
  // body runs.
  ControlPanel() {
    gCalls.clear();
    IFactory& factory = FactoryOf(env_.instance);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPanelRuntimePage<0>>(), 140);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPanelRuntimePage<1>>(), 139);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPanelRuntimePage<2>>(), 138);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPanelRuntimePage<3>>(), 79);
  }
  test::TServicesTestEnvironment env_;
};

TEST_F(ControlPanel, ShowsRuntimePagesFiledByPath) {
  TControlPanelForm panel(nullptr, env_.instance);
  // Four pages are registered; the one without the run-time mark is left out.
  EXPECT_EQ(panel.Pages().size(), 3u);
  QTreeWidget* menu = panel.Menu();
  ASSERT_EQ(menu->topLevelItemCount(), 1);
  EXPECT_EQ(menu->topLevelItem(0)->text(0), QStringLiteral("Audio Settings"));
  QStringList children;
  for (int i = 0; i < menu->topLevelItem(0)->childCount(); ++i) children << menu->topLevelItem(0)->child(i)->text(0);
  EXPECT_EQ(children, (QStringList{"General", "Devices", "General"}));
  EXPECT_EQ(panel.windowTitle(), QStringLiteral("T&B ZENTARO Control Panel"));
}

// Three panels in turn share one configuration. The first is opened on page 1 by its interface ID
// and leaves that page's class ID in the store, the second reads it back, and the third finds the
// ID of a page that does not exist and must open with none active.
TEST_F(ControlPanel, DefaultPageByInterfaceOrTheLastActivePage) {
  {
    TControlPanelForm panel(nullptr, env_.instance, QStringLiteral("{00000001-0000-0000-0000-000000000000}"));
    panel.show();
    ASSERT_NE(panel.ActivePage(), nullptr);
    EXPECT_EQ(panel.ActivePage()->FormClassInfo().GetClassID(), QStringLiteral("TDevicesPage"));
  }
  // Read after the block, because the panel stores its active page on the way out. The class ID is
  // kept and not the path, which pages 0 and 2 have in common.
  EXPECT_EQ(env_.instance->GetConfig()->ReadString(ccPreferences, QStringLiteral("ControlPanel"),
                                                   QStringLiteral("ActivePage"), {}),
            QStringLiteral("TDevicesPage"));
  {
    TControlPanelForm panel(nullptr, env_.instance, kControlPanelLastPage);
    panel.show();
    ASSERT_NE(panel.ActivePage(), nullptr);
    EXPECT_EQ(panel.ActivePage()->FormClassInfo().GetClassID(), QStringLiteral("TDevicesPage"));
  }
  env_.instance->GetConfig()->WriteString(ccPreferences, QStringLiteral("ControlPanel"), QStringLiteral("ActivePage"),
                                          QStringLiteral("TGonePage"));
  TControlPanelForm panel(nullptr, env_.instance, kControlPanelLastPage);
  panel.show();
  EXPECT_EQ(panel.ActivePage(), nullptr);
}

TEST_F(ControlPanel, WithoutAutoSaveOkAppliesWithoutWriting) {
  // Changed before the panel is made; the second half likewise builds a new panel after switching
  // the option back on.
  env_.instance->SetOptions(env_.instance->GetOptions() - TGlobalOptions{goControlPanelAutoSave});
  {
    TControlPanelForm panel(nullptr, env_.instance);
    EXPECT_FALSE(panel.AutoSave());
    EXPECT_FALSE(Find<QPushButton>(&panel, QStringLiteral("btnSaveConfig"))->isHidden());
    panel.OkClick();
    EXPECT_EQ(gCalls, (QStringList{"Save0", "Save1", "Save2"}));
    gCalls.clear();
    // Must exist before the next call, which waits in a message box until this handler presses
    // Yes.
    TModalResponder responder({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click(); }});
    panel.SaveConfigurationClick();
    // Each page is applied and then written before the next one is touched; the panel does not
    // apply all of them first.
    EXPECT_EQ(gCalls, (QStringList{"Save0", "Write0", "Save1", "Write1", "Save2", "Write2"}));
  }
  gCalls.clear();
  env_.instance->SetOptions(env_.instance->GetOptions() + TGlobalOptions{goControlPanelAutoSave});
  TControlPanelForm panel(nullptr, env_.instance);
  EXPECT_TRUE(Find<QPushButton>(&panel, QStringLiteral("btnSaveConfig"))->isHidden());
  // With auto-save on, OK alone gives the same sequence that took the extra button before.
  panel.OkClick();
  EXPECT_EQ(gCalls, (QStringList{"Save0", "Write0", "Save1", "Write1", "Save2", "Write2"}));
}

// Escape, Cancel and the window's close box ask to discard only when a page holds an edit that
// was not applied, and always then; an edit typed back, or applied, is none.
TEST_F(ControlPanel, DiscardIsAskedOnlyForEditsNotApplied) {
  struct TCase {
    const char* name;
    const char* typed;  // into page 1's level field; nullptr: nothing
    bool apply;         // Apply before closing
    const char* how;    // "escape", "cancel", "close"
    QMessageBox::StandardButton answer;
    bool asked, closed;
  };
  // NoButton stands in the rows where no question may come up. Where one does, No must keep the
  // panel open and Yes must close it. The "-6" row types the text the field started with.
  const TCase cases[] = {
      {"nothing, Escape", nullptr, false, "escape", QMessageBox::NoButton, false, true},
      {"nothing, Cancel", nullptr, false, "cancel", QMessageBox::NoButton, false, true},
      {"nothing, close box", nullptr, false, "close", QMessageBox::NoButton, false, true},
      {"edited, Escape, No", "-12", false, "escape", QMessageBox::No, true, false},
      {"edited, Cancel, Yes", "-12", false, "cancel", QMessageBox::Yes, true, true},
      {"edited, close box, No", "-12", false, "close", QMessageBox::No, true, false},
      {"typed back, Escape", "-6", false, "escape", QMessageBox::NoButton, false, true},
      {"edited and applied, Escape", "-12", true, "escape", QMessageBox::NoButton, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new panel for each case, so that edits and a panel left open by No do not carry over into
    // the next one.
    TControlPanelForm panel(nullptr, env_.instance, QStringLiteral("{00000001-0000-0000-0000-000000000000}"));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Every page shown once.
    for (QTreeWidgetItemIterator it(panel.Menu()); *it; ++it) {
      // Showing a page makes it load its controls, and that alone must not count as an edit. The
      // rows that type nothing would otherwise be asked.
      panel.Menu()->setCurrentItem(*it);
      QApplication::processEvents();
    }
    // The walk ended on the last node, so page 1, the second child, is selected again to make its
    // field visible for typing.
    panel.Menu()->setCurrentItem(panel.Menu()->topLevelItem(0)->child(1));
    QApplication::processEvents();
    if (c.typed) {
      auto* level = Find<QLineEdit>(&panel, QStringLiteral("edLevel1"));
      ASSERT_TRUE(level && level->isVisible());
      QTest::mouseDClick(level, Qt::LeftButton);
      // Selects the whole text so that the keys replace it; typed at the cursor, "-12" would be
      // mixed with the "-6" already there.
      QTest::keyClick(level, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(level, QString::fromLatin1(c.typed));
      ASSERT_EQ(level->text(), QString::fromLatin1(c.typed));
    }
    // Applied before the closing step, after which the field still reads "-12" but no longer
    // counts as an open edit.
    if (c.apply) QTest::mouseClick(Find<QPushButton>(&panel, QStringLiteral("btnApply")), Qt::LeftButton);
    const QStringList questions =
        test::CloseAsOperator(&panel, panel.Menu(), Find<QPushButton>(&panel, QStringLiteral("btnCancel")),
                              QString::fromLatin1(c.how), c.answer);
    // The whole list is compared, so a question asked twice fails just as a missing one does.
    EXPECT_EQ(questions, c.asked ? QStringList{"Discard all changes and close?"} : QStringList());
    EXPECT_EQ(panel.isVisible(), !c.closed);
  }
}

}  // namespace

namespace {
// Not a check: a picture of the panel (see screenshots_test.cpp).
TEST_F(ControlPanel, DISABLED_Screenshot) {
  // With the variable empty, the path below would become /control_panel.png in the root folder.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  TControlPanelForm panel(nullptr, env_.instance, QStringLiteral("{00000001-0000-0000-0000-000000000000}"));
  panel.show();
  panel.Menu()->expandAll();
  // The condition is never true, so events run for the full time limit and the window can finish
  // painting.
  velora::test::RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(panel.grab().save(qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + "/control_panel.png"));
}
}  // namespace

namespace {

// A runtime page as large as the program's real pages.
class TLargePanelPage : public TBaseConfigPageForm {
 public:
  TLargePanelPage(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
      : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
    // Chosen against the two screens: 470 is more than the 360 logical pixels of height at 200 %,
    // so the page has to scroll there, yet it fits the 794 x 540 panel at 100 %.
    setMinimumSize(560, 470);
  }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TLargePanelPage, TBaseConfigPageForm>(
        {ClassIDAttribute(QStringLiteral("TLargePanelPage")), RuntimeConfigPageAttribute()});
    return info;
  }
  static QString GetPath() { return QStringLiteral("Audio Settings\\Large"); }
};

// Puts widgets with different parents into one coordinate system, so that contains() can compare
// them.
QRect GlobalRect(const QWidget* widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

}  // namespace

// On a 1280 x 720 screen the panel's first size fits the screen at 100 % (its full size) and at
// 200 % (640 x 360 logical pixels): there the page scrolls and the buttons stay whole in the window.
TEST(ControlPanelAtScale, TheFirstSizeFitsA720PixelScreenWithTheButtonsInReach) {
  QTemporaryDir dir;
  const QString platform = test::StudioScreen(dir);
  // The measuring test is named with its DISABLED_ prefix, which keeps an ordinary run from
  // starting it at whatever scale happens to be set.
  for (const char* scale : {"1", "2"}) test::RunAtScale(scale, platform, "ControlPanelAtScale.DISABLED_FitsTheScreen");
}

// Run only by the test above, at the scale it sets.
TEST(ControlPanelAtScale, DISABLED_FitsTheScreen) {
  test::TServicesTestEnvironment env;
  // The only page registered, so the first child of the first branch is the large one.
  FactoryOf(env.instance).RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TLargePanelPage>(), 140);
  TControlPanelForm panel(nullptr, env.instance);
  panel.show();
  QTreeWidgetItem* page = panel.Menu()->topLevelItem(0)->child(0);
  ASSERT_NE(page, nullptr);
  panel.Menu()->setCurrentItem(page);
  ASSERT_TRUE(test::RunEventsUntil([&] { return panel.isVisible() && panel.height() > 0; }));
  QApplication::processEvents();
  // The ratio is expected to be 1 or 2; 1.5 separates them without comparing floating-point values
  // for equality.
  const bool large = panel.devicePixelRatioF() >= 1.5;
  const QRect free = panel.screen()->availableGeometry();
  // Proves that the scale really took effect, 720 / 2 = 360. Without it the checks below could
  // pass on the wrong screen.
  ASSERT_EQ(free.height(), large ? 360 : 720);
  // frameGeometry() includes the window's title bar and borders, which must fit on the screen too.
  EXPECT_TRUE(free.contains(panel.frameGeometry())) << panel.frameGeometry().height();
  auto* area = Find<QScrollArea>(&panel, QStringLiteral("sbPages"));
  if (large)
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  else
    EXPECT_EQ(panel.size(), QSize(794, 540));
  // The inside of the window without its frame, in global coordinates like the rectangles it is
  // compared with.
  const QRect window(panel.mapToGlobal(QPoint(0, 0)), panel.size());
  EXPECT_TRUE(window.contains(GlobalRect(area->viewport())));
  for (const char* name : {"btnSaveConfig", "btnOK", "btnCancel", "btnApply"}) {
    SCOPED_TRACE(name);
    auto* button = Find<QPushButton>(&panel, QString::fromLatin1(name));
    // contains() needs the whole button inside, so one cut off at the window's edge fails.
    EXPECT_TRUE(window.contains(GlobalRect(button)));
  }
}
