// The automatic arrangement: right column and player row sizes, equal playlist shares after a
// splitter drag and a resize, the cart wall filling the form without playlists, the right column
// only where something can go into it, and the player row following the panels' optimal height.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/scale_runs.h"
#include "gui/gui_layout.h"
#include "gui/tool_window.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "silence_item_support.h"
#include "playout_ui/browser/browser_host.h"
#include "application/standard_actions.h"
#include "editors/core_gui_module.h"
#include "editors/tools/remote_control_console.h"
#include "gui/button_toolbar_controller.h"
#include "gui/system_log_viewer.h"
#include "gui/graphic_button.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "model/simple_items.h"

using namespace velora;
using velora::test::RunAtScale;
using velora::test::StudioScreen;
using test::Find;
using test::RegisterBlock;
using test::RunEventsUntil;
using test::ScreenObject;
using test::TFormStart;

namespace {

// Resizes the form until the widget has the height (the rest of the form keeps its size).
void GiveHeight(QWidget& form, QWidget* widget, int height) {
  for (int i = 0; i < 5 && widget->height() != height; ++i) {
    form.resize(form.width(), form.height() + height - widget->height());
    QApplication::processEvents();
  }
  ASSERT_EQ(widget->height(), height);
}

QList<int> Extents(QSplitter* splitter) {
  QList<int> sizes;
  for (int i = 0; i < splitter->count(); ++i)
    sizes << (splitter->orientation() == Qt::Vertical ? splitter->widget(i)->height()
                                                      : splitter->widget(i)->width());
  return sizes;
}

void DragHandle(QSplitter* splitter, int index, QPoint by) {
  QSplitterHandle* handle = splitter->handle(index);
  const QPoint start = handle->rect().center();
  const QPoint startGlobal = handle->mapToGlobal(start);
  QMouseEvent press(QEvent::MouseButtonPress, start, startGlobal, Qt::LeftButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(handle, &press);
  QMouseEvent move(QEvent::MouseMove, start + by, startGlobal + by, Qt::NoButton, Qt::LeftButton,
                   {});
  QApplication::sendEvent(handle, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, start + by, startGlobal + by, Qt::LeftButton,
                      Qt::NoButton, {});
  QApplication::sendEvent(handle, &release);
  QApplication::processEvents();
}

}  // namespace

TEST(AutoMainForm, RightColumnPlayerRowAndEqualPlayerColumns) {
  TFormStart f(3);
  f.FixedPlacement(780, 560);  // inside the test screen: a larger placement is shrunk to fit
  TAutoMainForm& form = f.Show();
  QWidget* right = Find<QWidget>(&form, QStringLiteral("pnlRight"));
  QWidget* players = Find<QWidget>(&form, QStringLiteral("gpPlayers"));
  ASSERT_NE(right, nullptr);
  ASSERT_NE(players, nullptr);
  // 276 pixels unless the toolbar above the playlists needs more of the test screen's width.
  QWidget* left = Find<QWidget>(&form, QStringLiteral("pnlMain"));
  EXPECT_EQ(right->width(),
            std::min(276, right->width() + left->width() - left->minimumSizeHint().width()));
  // As high as the panels need (all alike here).
  EXPECT_EQ(players->height(), form.PlayerForm(0, 0)->OptimalHeight());
  // Six players in six equal columns, left to right by playlist and then by player.
  const int inner = players->width() - 4;
  int x = -1;
  for (int i = 0; i < 3; ++i)
    for (int p = 0; p < 2; ++p) {
      TOrdinaryPlayerForm* panel = form.PlayerForm(i, p);
      EXPECT_NEAR(panel->width(), inner / 6, 1);
      EXPECT_GT(panel->x(), x);
      x = panel->x();
    }
  // The browser fills the right column; hiding it hides the whole column.
  EXPECT_EQ(form.BrowserShowHideControl(), right);
}

// A Clock panel added to the browser takes the right column's width: the column stays as wide as
// it was, and the time shrinks until it fits whole.
TEST(AutoMainForm, AClockPanelTakesTheRightColumnsWidth) {
  TFormStart f(3);
  f.FixedPlacement(780, 560);
  TAutoMainForm& form = f.Show(test::EditingClasses());
  QWidget* right = Find<QWidget>(&form, QStringLiteral("pnlRight"));
  ASSERT_NE(right, nullptr);
  const int before = right->width();
  QMenu* add = form.BrowserForm()->AddMenu();
  add->popup(right->mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(RunEventsUntil([&] { return add->isVisible(); }, 5000));
  QAction* clock = nullptr;
  for (QAction* action : add->actions())
    if (action->text() == QStringLiteral("Clock")) clock = action;
  ASSERT_NE(clock, nullptr);
  QTest::mouseClick(add, Qt::LeftButton, {}, add->actionGeometry(clock).center());
  auto* time = Find<QLabel>(&form, QStringLiteral("lblTime"));
  ASSERT_NE(time, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return time->isVisible() && !time->text().isEmpty(); }));
  QApplication::processEvents();
  EXPECT_EQ(right->width(), before);
  EXPECT_LE(QFontMetrics(time->font()).horizontalAdvance(time->text()), time->contentsRect().width())
      << time->text().toStdString() << " at " << time->font().pixelSize() << " px";
  EXPECT_GE(time->font().pixelSize(), 20);
}

TEST(AutoMainForm, StackedPlaylistsShareTheAreaEquallyAgainAfterADragAndAResize) {
  TFormStart f(3);
  f.FixedPlacement();
  TAutoMainForm& form = f.Show();
  QSplitter* splitter = form.PlaylistSplitter();
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->orientation(), Qt::Vertical);
  GiveHeight(form, splitter, 600);
  EXPECT_EQ(Extents(splitter), QList<int>({198, 198, 200}));
  EXPECT_EQ(splitter->handleWidth(), 2);
  DragHandle(splitter, 1, QPoint(0, 80));
  ASSERT_NE(Extents(splitter), QList<int>({198, 198, 200}));
  form.resize(form.width(), form.height() + 30);
  QApplication::processEvents();
  GiveHeight(form, splitter, 600);
  EXPECT_EQ(Extents(splitter), QList<int>({198, 198, 200}));
}

TEST(AutoMainForm, SideBySidePlaylistsTakeHalfTheWidthMinusTwo) {
  TFormStart f(2);
  f.FixedPlacement();
  f.Write(ccGUI, QStringLiteral("MainWindow"), QStringLiteral("PlaylistsSideBySide"),
          QStringLiteral("on"));
  TAutoMainForm& form = f.Show();
  QSplitter* splitter = form.PlaylistSplitter();
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->orientation(), Qt::Horizontal);
  EXPECT_EQ(form.PlaybackForm(0)->width(), splitter->width() / 2 - 2);
  EXPECT_EQ(form.PlaybackForm(0)->width() + 2 + form.PlaybackForm(1)->width(), splitter->width());
}

TEST(AutoMainForm, WithoutPlaylistsTheEmbeddedCartwallFillsTheLeftArea) {
  TFormStart f(0);
  f.FixedPlacement();
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  ASSERT_NE(form.CartwallForm(), nullptr);
  QWidget* area = Find<QWidget>(&form, QStringLiteral("pnlPlaylistsCartwall"));
  EXPECT_TRUE(form.CartwallForm()->isVisible());
  EXPECT_EQ(form.CartwallForm()->height(), area->height());
  EXPECT_FALSE(Find<QWidget>(&form, QStringLiteral("gpPlayers"))->isVisible());
  EXPECT_FALSE(Find<QWidget>(&form, QStringLiteral("pnlPlaylists"))->isVisible());
}

// The embedded cart wall, open at startup, is as high as its grid needs; beside it and the player
// row the form keeps within a 720-pixel screen at 200 % (360 logical pixels).
TEST(AutoMainForm, EmbeddedCartwallSitsUnderThePlaylistsAsHighAsItsContents) {
  TFormStart f(2);
  f.FixedPlacement(760, 560);
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  TCartwallForm* cartwall = form.CartwallForm();
  ASSERT_NE(cartwall, nullptr);
  // High enough that the cart wall needs no more than half of the area it shares.
  form.resize(760, 700);
  QApplication::processEvents();
  EXPECT_TRUE(cartwall->isVisible());
  EXPECT_GE(cartwall->y(), form.PlaybackForm(1)->y() + form.PlaybackForm(1)->height());
  EXPECT_EQ(cartwall->height(), 96 * 1 + 63 + 10);  // one grid row, the tab font's 10 points
  QWidget* area = Find<QWidget>(&form, QStringLiteral("pnlPlaylistsCartwall"));
  QWidget* playlists = Find<QWidget>(&form, QStringLiteral("pnlPlaylists"));
  EXPECT_GE(playlists->height(), area->height() - cartwall->height() - 30);
  // The rest of the form beside the player row (as high as its panels' skin makes it) stays
  // within the band a 153-pixel player row leaves.
  QWidget* players = Find<QWidget>(&form, QStringLiteral("gpPlayers"));
  EXPECT_LT(form.minimumSizeHint().height() - players->height() - cartwall->height(), 360 - 153);
}

// On a low form (a large scale factor) the embedded cart wall gives way to the playlists, but not
// below its toolbar, its tabs and a readable row of carts while the playlists keep their bars;
// with room again it is as high as its contents.
TEST(AutoMainForm, EmbeddedCartwallLeavesThePlaylistsHalfALowArea) {
  TFormStart f(2);
  f.FixedPlacement(640, 360);
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  TCartwallForm* cartwall = form.CartwallForm();
  ASSERT_NE(cartwall, nullptr);
  QWidget* area = Find<QWidget>(&form, QStringLiteral("pnlPlaylistsCartwall"));
  QWidget* playlists = Find<QWidget>(&form, QStringLiteral("pnlPlaylists"));
  const int content = 96 * 1 + 63 + 10;
  ASSERT_LT(area->height(), 2 * content) << "the case needs a low area";
  EXPECT_LE(cartwall->height(), content);
  EXPECT_GE(cartwall->height(),
            std::min(content, cartwall->ToolbarAndTabsHeight() + cartwall->ReadableCartRowHeight()));
  for (int playlist = 0; playlist < 2; ++playlist)
    EXPECT_GT(form.PlaybackForm(playlist)->TreeView()->viewport()->height(), 0) << playlist;
  EXPECT_GT(playlists->height(), 0);

  form.resize(760, 760);
  QApplication::processEvents();
  ASSERT_GE(area->height(), 2 * content);
  EXPECT_EQ(cartwall->height(), content);
  // The page's carts follow the new height.
  QWidget* page = cartwall->findChild<QWidget*>(QStringLiteral("CartwallPageForm"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("pnlItems"))->size(), page->size());
}

TEST(AutoMainForm, RightColumnStaysOnlyWhereSomethingCanGoIntoIt) {
  struct TCase {
    const char* name;
    bool separateBrowser;
    int toolWindows;  // configured, all disabled
    bool rightColumn;
  };
  const TCase cases[] = {
      {"browser in the column", false, 0, true},
      {"separate browser, nothing configured", true, 0, false},
      {"separate browser, one disabled tool window", true, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFormStart f;
    f.FixedPlacement();
    if (c.separateBrowser)
      f.Write(ccGUI, QStringLiteral("Browser"), QStringLiteral("SeparateWindow"),
              QStringLiteral("on"));
    for (int i = 0; i < c.toolWindows; ++i)
      ScreenObject(f, i, QStringLiteral("Block40"), QStringLiteral("BrowserTop"), false);
    f.StartEngine();
    RegisterBlock<40>(f);
    TAutoMainForm& form = f.Show();
    EXPECT_EQ(Find<QWidget>(&form, QStringLiteral("pnlRight")) != nullptr, c.rightColumn);
    if (c.separateBrowser) {
      EXPECT_EQ(form.BrowserShowHideControl(), static_cast<QWidget*>(form.BrowserForm()));
    }
  }
}

TEST(AutoMainForm, PlayerRowFollowsTheLargestOptimalHeightAndRelaysOutOnlyOnChange) {
  TFormStart f(2);
  f.FixedPlacement();
  if (SkinCategory().isEmpty()) SetSkinCategory(QStringLiteral("skin"));
  // Player 2-1 has a taller waveform strip than the others.
  f.Write(SkinCategory(), QStringLiteral("Player1_0"), QStringLiteral("WaveformHeight"),
          QStringLiteral("140"));
  TAutoMainForm& form = f.Show();
  QWidget* players = Find<QWidget>(&form, QStringLiteral("gpPlayers"));
  const int tall = form.PlayerForm(1, 0)->OptimalHeight();
  const int ordinary = form.PlayerForm(0, 0)->OptimalHeight();
  ASSERT_EQ(tall, ordinary + 100);
  EXPECT_EQ(players->height(), tall);
  const int layouts = form.PlayerRowLayouts();
  // Another panel that shrinks leaves the largest height as it is: no new layout.
  TProgressBarOptions bar = form.PlayerForm(0, 1)->ProgressBarOptions();
  bar.Exclude(pboEnabled);
  form.PlayerForm(0, 1)->SetProgressBarOptions(bar);
  EXPECT_LT(form.PlayerForm(0, 1)->OptimalHeight(), ordinary);
  EXPECT_EQ(form.PlayerRowLayouts(), layouts);
  form.resize(form.width() + 20, form.height());
  QApplication::processEvents();
  EXPECT_EQ(form.PlayerRowLayouts(), layouts);
  // The tall panel hides its waveform: the row falls to the next largest panel.
  TWaveformOptions wave = form.PlayerForm(1, 0)->WaveformOptions();
  wave.Exclude(woVisible);
  form.PlayerForm(1, 0)->SetWaveformOptions(wave);
  EXPECT_EQ(players->height(), ordinary);
  EXPECT_EQ(form.PlayerRowLayouts(), layouts + 1);
  // The status bar stays at the bottom, under the row.
  EXPECT_GE(form.StatusPanels()->y(), players->mapTo(&form, QPoint(0, players->height())).y());
}

TEST(AutoMainForm, ToolWindowsAboveAndBelowTheBrowserGoIntoTheRightColumn) {
  TFormStart f;
  f.FixedPlacement();
  ScreenObject(f, 0, QStringLiteral("Block40"), QStringLiteral("BrowserTop"));
  ScreenObject(f, 1, QStringLiteral("Block60"), QStringLiteral("BrowserBottom"));
  f.StartEngine();
  RegisterBlock<40>(f);
  RegisterBlock<60>(f);
  TAutoMainForm& form = f.Show();
  QWidget* right = Find<QWidget>(&form, QStringLiteral("pnlRight"));
  auto blocks = test::ChildrenOf<TBaseToolWindowForm>(right);
  ASSERT_EQ(blocks.size(), 2);
  for (TBaseToolWindowForm* block : blocks) {
    EXPECT_EQ(block->height(), block->GetPreferredHeight() + 6);
    if (block->Position() == twcBrowserTop)
      EXPECT_LT(block->y(), form.BrowserForm()->y());
    else
      EXPECT_GT(block->y(), form.BrowserForm()->y());
  }
  // Nothing is docked in the tools window: no Tools button.
  EXPECT_TRUE(Find<QWidget>(&form, QStringLiteral("tbTools"))->isHidden());
}

TEST(AutoMainForm, CartwallInAWindowOfItsOwnOpensAtStartupAndKeepsItsPlacement) {
  struct TCase {
    const char* openAtStartup;
    bool visible;
  };
  for (const TCase& c : {TCase{"on", true}, TCase{"off", false}}) {
    SCOPED_TRACE(c.openAtStartup);
    TFormStart f;
    f.FixedPlacement();
    f.Write(ccGUI, QStringLiteral("Cartwall"), QStringLiteral("OwnWindow"), QStringLiteral("on"));
    f.Write(ccGUI, QStringLiteral("Cartwall"), QStringLiteral("OpenAtStartup"),
            QString::fromLatin1(c.openAtStartup));
    TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
    TCartwallForm* cartwall = form.CartwallForm();
    ASSERT_NE(cartwall, nullptr);
    EXPECT_TRUE(cartwall->isWindow());
    EXPECT_EQ(cartwall->isVisible(), c.visible);
    // Not embedded: the left area has no cart wall in it.
    EXPECT_FALSE(
        Find<QWidget>(&form, QStringLiteral("pnlPlaylistsCartwall"))->isAncestorOf(cartwall));
    cartwall->setGeometry(60, 70, 500, 400);
    f.Destroy();
    EXPECT_EQ(
        f.Services().GetConfig()->ReadInteger(
            QStringLiteral("position"), QStringLiteral("Cartwall"), QStringLiteral("Width"), 0),
        500);
  }
}

// The right column at 100 % and at 200 % (the scale is fixed when the application starts, so each
// runs in a process of its own on the offscreen platform): with a 100 % placement stored, the
// column keeps its width beside the playlists, and a tool window in it that needs more room than
// the toolbar leaves lies whole inside the form.
TEST(AutoMainForm, TheRightColumnKeepsItsWidthAndItsToolWindowsInsideTheFormAtEachScale) {
  for (const char* scale : {"1", "2"})
    RunAtScale(scale, QStringLiteral("offscreen"), "AutoMainFormAtScale.DISABLED_RightColumn");
}

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_RightColumn) {
  TFormStart f(2);
  f.FixedPlacement(1126, 681);  // a 100 % placement; at 200 % it is larger than the screen
  ScreenObject(f, 0, QStringLiteral("Block40"), QStringLiteral("BrowserTop"));
  f.StartEngine();
  RegisterBlock<40>(f);
  TAutoMainForm& form = f.Make();
  QWidget* right = Find<QWidget>(&form, QStringLiteral("pnlRight"));
  auto blocks = test::ChildrenOf<TBaseToolWindowForm>(right);
  ASSERT_EQ(blocks.size(), 1);
  TBaseToolWindowForm* block = blocks.first();
  // A row of buttons as a status window has, wider than the toolbar leaves at 200 %.
  auto* row = new QHBoxLayout(block->MainPanel());
  row->setContentsMargins(0, 0, 0, 0);
  auto* last = new QPushButton(QStringLiteral("LINE"), block->MainPanel());
  last->setMinimumWidth(250);
  row->addWidget(last);
  f.Show();
  ASSERT_TRUE(RunEventsUntil([&] { return form.isVisible() && form.width() > 0; }));
  QApplication::processEvents();
  const QRect free = form.screen()->availableGeometry();
  // The stored placement is fitted to the screen: the whole window on it.
  EXPECT_LE(form.frameGeometry().width(), free.width());
  EXPECT_LE(form.frameGeometry().height(), free.height());
  EXPECT_TRUE(free.contains(form.geometry()));
  // The designed width of the column, not what the toolbar would leave of it.
  EXPECT_EQ(right->width(), 276);
  const QRect inside = form.centralWidget()->rect();
  const QRect button(last->mapTo(form.centralWidget(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(inside.contains(button))
      << button.x() << "+" << button.width() << " in " << inside.width();
  EXPECT_GE(last->width(), 250);
  // Where the toolbar does not fit, its last buttons are cut off whole, none is squeezed.
  for (QToolButton* tool :
       Find<QWidget>(&form, QStringLiteral("tbMain"))->findChildren<QToolButton*>())
    if (tool->isVisible()) {
      EXPECT_GE(tool->width(), tool->minimumWidth()) << tool->objectName().toStdString();
    }
}

// Six panels of the default skin (a 48-point name font) at 200 % on a 1280 x 720 screen (360
// logical pixels; each scale runs in a process of its own on an offscreen screen of that size):
// the player row gives up status-line height until the form fits on the screen, so every panel's
// button row lies whole inside the form; where the screen has room the row keeps the optimal
// height.
TEST(AutoMainForm, SixDefaultPanelsKeepTheirButtonRowsOnA720PixelScreenAtEachScale) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  for (const char* scale : {"1", "2"}) RunAtScale(scale, platform, "AutoMainFormAtScale.DISABLED_SixPanels");
}

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_SixPanels) {
  TFormStart f(2);
  for (const char* playlist : {"Playlist0", "Playlist1"})
    f.Setting(QString::fromLatin1(playlist), QStringLiteral("PlayerCount"), QStringLiteral("3"));
  TAutoMainForm& form = f.Show();
  ASSERT_TRUE(RunEventsUntil([&] { return form.isVisible() && form.height() > 0; }));
  QApplication::processEvents();
  const QRect free = form.screen()->availableGeometry();
  ASSERT_EQ(free.height(), 720 / qRound(form.devicePixelRatioF()));
  EXPECT_LE(form.frameGeometry().height(), free.height());
  EXPECT_GE(form.geometry().top(), free.top());
  QWidget* players = Find<QWidget>(&form, QStringLiteral("gpPlayers"));
  TOrdinaryPlayerForm* first = form.PlayerForm(0, 0);
  EXPECT_LE(players->height(), first->OptimalHeight());
  EXPECT_GE(players->height(), first->LeastHeight());
  if (form.devicePixelRatioF() < 1.5) { EXPECT_EQ(players->height(), first->OptimalHeight()); }
  const QRect inside(form.mapToGlobal(QPoint(0, 0)), form.size());
  for (int playlist = 0; playlist < 2; ++playlist)
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message() << "player " << playlist + 1 << "-" << p + 1);
      QWidget* buttons = Find<QWidget>(form.PlayerForm(playlist, p), QStringLiteral("pnlButtons"));
      ASSERT_TRUE(buttons->isVisible());
      EXPECT_EQ(buttons->height(), 38);
      const QRect row(buttons->mapToGlobal(QPoint(0, 0)), buttons->size());
      EXPECT_TRUE(inside.contains(row)) << row.y() << "+" << row.height() << " in " << inside.y()
                                        << "+" << inside.height();
      EXPECT_TRUE(free.contains(row));
    }
}

namespace {

QRect GlobalRect(const QWidget* widget) {
  return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

}  // namespace

// Two playlists of two players each (the studio's usual setup) on a 1280 x 720 screen, with and
// without the embedded cart wall (open at startup by default): at 100 % the form has its full
// look (the player row at its optimal height, the cart wall as high as its contents, every
// toolbar button in sight); at 200 % (640 x 360 logical pixels) the player panels, the playlist
// bars and the cart wall give way so that the form stays on the screen, every panel is whole and
// apart from the others, both playlist views still show a few rows with room for the titles, and
// the toolbar buttons cut off at the right are reached through its extension menu.
TEST(AutoMainForm, TwoPlaylistsWithTwoPlayersEachFitA720PixelScreenAtEachScale) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  struct TCase {
    const char* scale;
    const char* test;
  };
  const TCase cases[] = {
      {"1", "AutoMainFormAtScale.DISABLED_TwoPlaylistsTwoPlayers"},
      {"2", "AutoMainFormAtScale.DISABLED_TwoPlaylistsTwoPlayers"},
      {"1", "AutoMainFormAtScale.DISABLED_TwoPlaylistsTwoPlayersAndCartwall"},
      {"2", "AutoMainFormAtScale.DISABLED_TwoPlaylistsTwoPlayersAndCartwall"},
      // At 100 % an open embedded cart wall (which gives way to the playlists by itself) keeps
      // the full look, also once a panel changes its look and the row is measured again.
      {"1", "AutoMainFormAtScale.DISABLED_OpenCartwallKeepsTheFullLook"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.test);
    RunAtScale(c.scale, platform, c.test);
  }
}

// Run only by the test above.
TEST(AutoMainFormAtScale, DISABLED_OpenCartwallKeepsTheFullLook) {
  TFormStart f(2);
  for (const char* playlist : {"Playlist0", "Playlist1"})
    f.Setting(QString::fromLatin1(playlist), QStringLiteral("PlayerCount"), QStringLiteral("2"));
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  ASSERT_NE(form.CartwallForm(), nullptr);
  ASSERT_TRUE(form.CartwallForm()->isVisible());
  EXPECT_FALSE(form.Compact());
  TWaveformOptions wave = form.PlayerForm(0, 1)->WaveformOptions();
  wave.Exclude(woVisible);
  form.PlayerForm(0, 1)->SetWaveformOptions(wave);
  QApplication::processEvents();
  EXPECT_FALSE(form.Compact());
}

namespace {

// Eight items in each of the two playlists, the form shown and settled; the whole window on the
// 1280 x 720 screen, which is 360 logical pixels high at a large scale (`large`).
void FillTwoPlaylistsOnTheStudioScreen(TFormStart& f, TAutoMainForm& form, bool& large) {
  for (int playlist = 0; playlist < 2; ++playlist) {
    Ref<IPlaybackControl> control = f.s.playout->GetPlaybackControl(playlist);
    for (int i = 0; i < 8; ++i) {
      auto item = CreateObject<TSilencePlaylistItem>(f.s.env.instance);
      item->SetTitle(QStringLiteral("Item %1").arg(i + 1));
      item->SetDuration(20);
      control->Add(item);
    }
    form.PlaybackForm(playlist)->TreeView()->Initialize();
  }
  test::Settle();
  ASSERT_TRUE(RunEventsUntil([&] { return form.isVisible() && form.height() > 0; }));
  QApplication::processEvents();
  large = form.devicePixelRatioF() >= 1.5;
  const QRect free = form.screen()->availableGeometry();
  ASSERT_EQ(free.height(), large ? 360 : 720);
  EXPECT_LE(form.frameGeometry().height(), free.height());
  EXPECT_GE(form.geometry().top(), free.top());
  EXPECT_LE(form.frameGeometry().bottom(), free.bottom());
}

void CheckTwoPlaylistsTwoPlayers(bool withCartwall) {
  TFormStart f(2);
  for (const char* playlist : {"Playlist0", "Playlist1"})
    f.Setting(QString::fromLatin1(playlist), QStringLiteral("PlayerCount"), QStringLiteral("2"));
  TAutoMainForm& form = f.Show(withCartwall ? test::FormClassesWithCartwall() : test::FormClasses());
  bool large = false;
  FillTwoPlaylistsOnTheStudioScreen(f, form, large);
  if (testing::Test::HasFatalFailure()) return;
  const QRect inside(form.mapToGlobal(QPoint(0, 0)), form.size());

  QWidget* players = Find<QWidget>(&form, QStringLiteral("gpPlayers"));
  // The full look wherever it fits: at 100 % nothing is compact and the row has the optimal height.
  EXPECT_EQ(form.Compact(), large);
  if (!large) { EXPECT_EQ(players->height(), form.PlayerForm(0, 0)->OptimalHeight()); }
  // The parts of the form, top to bottom, none over another.
  QList<QRect> parts;
  for (int playlist = 0; playlist < 2; ++playlist) {
    SCOPED_TRACE(testing::Message() << "playlist " << playlist + 1);
    TPlaybackForm* playback = form.PlaybackForm(playlist);
    TPlaybackTreeView* view = playback->TreeView();
    QWidget* bar = Find<QWidget>(playback, QStringLiteral("pnlControlBar"));
    ASSERT_TRUE(bar->isVisible());
    const int row = view->visualRect(view->Model().IndexOf(view->Model().Root()->Children[0].get())).height();
    ASSERT_GT(row, 0);
    // Whole rows in sight: three of two lines at 100 %, at least two of one line at 200 %.
    // (With the cart wall open the playlists share its area: one row of two lines at 100 %, at
    // 200 % a part of a row beside the wall's tabs and readable carts.)
    if (large && withCartwall)
      EXPECT_GT(view->viewport()->height(), row / 2);
    else
      EXPECT_GE(view->viewport()->height(), (large ? 2 : withCartwall ? 1 : 3) * row);
    EXPECT_EQ(view->header()->isVisible(), !large);
    EXPECT_EQ(bar->height(), large ? 28 : 36);
    // The titles have half the view or more; at 100 % every column is shown.
    QHeaderView* columns = view->header();
    EXPECT_GE(columns->sectionSize(TPlaybackTreeView::colTitle), view->viewport()->width() / 2);
    for (int column = TPlaybackTreeView::colDuration; column < columns->count(); ++column)
      if (!large) { EXPECT_FALSE(columns->isSectionHidden(column)) << column; }
    EXPECT_FALSE(columns->isSectionHidden(TPlaybackTreeView::colTime));
    parts << GlobalRect(playback);
  }
  TCartwallForm* cartwall = form.CartwallForm();
  if (withCartwall) {
    ASSERT_NE(cartwall, nullptr);
    EXPECT_TRUE(cartwall->isVisible());
    // As high as its contents (one grid row, the tab font's 10 points) where the screen has room.
    if (!large) { EXPECT_EQ(cartwall->height(), 96 * 1 + 63 + 10); }
    // At 200 % its toolbar and tabs give way; a row of carts stays below whatever is shown.
    QWidget* cartTools = Find<QWidget>(cartwall, QStringLiteral("pnlToolbar"));
    QWidget* tabs = Find<QWidget>(cartwall, QStringLiteral("pnlTabs"));
    QWidget* page = Find<QWidget>(cartwall, QStringLiteral("pnlPage"));
    EXPECT_EQ(cartTools->isVisible(), !large);
    EXPECT_TRUE(GlobalRect(cartwall).contains(GlobalRect(page)));
    EXPECT_GE(page->height(), TCartwallForm::kLeastCartRowHeight);
    for (QWidget* shown : {cartTools, tabs})
      if (shown->isVisible()) { EXPECT_LE(GlobalRect(shown).bottom(), GlobalRect(page).top()); }
    parts << GlobalRect(cartwall);
  }
  for (int playlist = 0; playlist < 2; ++playlist)
    for (int p = 0; p < 2; ++p) {
      SCOPED_TRACE(testing::Message() << "player " << playlist + 1 << "-" << p + 1);
      TOrdinaryPlayerForm* panel = form.PlayerForm(playlist, p);
      QWidget* buttons = Find<QWidget>(panel, QStringLiteral("pnlButtons"));
      ASSERT_TRUE(panel->isVisible());
      ASSERT_TRUE(buttons->isVisible());
      EXPECT_EQ(buttons->height(), 38);
      EXPECT_TRUE(inside.contains(GlobalRect(panel)));
      EXPECT_TRUE(GlobalRect(panel).contains(GlobalRect(buttons)));
      parts << GlobalRect(panel);
    }
  parts << GlobalRect(form.StatusPanels());
  QWidget* toolbar = Find<QWidget>(&form, QStringLiteral("pnlToolbarClip"));
  parts << GlobalRect(toolbar);
  for (int a = 0; a < parts.size(); ++a) {
    EXPECT_TRUE(inside.contains(parts[a])) << a;
    for (int b = a + 1; b < parts.size(); ++b) EXPECT_FALSE(parts[a].intersects(parts[b])) << a << " " << b;
  }
  // Every toolbar button is in sight or, cut off at the right, in the extension's menu.
  auto* extension = Find<QToolButton>(&form, QStringLiteral("tbMainExtension"));
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(extension->isVisible(), large);
  QStringList cut;
  const int clipRight = extension->isVisible() ? extension->mapTo(toolbar, QPoint(0, 0)).x() : toolbar->width();
  for (QToolButton* button : Find<QWidget>(&form, QStringLiteral("tbMain"))->findChildren<QToolButton*>())
    if (button->isVisible() && button->mapTo(toolbar, QPoint(button->width(), 0)).x() > clipRight)
      cut << button->text();
  if (!large) {
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char(',')).toStdString();
  } else {
    ASSERT_TRUE(inside.contains(GlobalRect(extension)));
    QToolButton* about = Find<QToolButton>(&form, QStringLiteral("tbAbout"));
    EXPECT_TRUE(cut.contains(about->text()));
    if (withCartwall) { EXPECT_TRUE(cut.contains(QStringLiteral("Cartwall"))); }
    // The menu offers each cut-off button; its Cartwall entry closes the cart wall, the product
    // entry opens the product menu.
    QStringList offered;
    QMenu* productMenu = nullptr;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      QAction* cartwallEntry = nullptr;
      for (QAction* action : menu->actions()) {
        offered << action->text();
        if (action->text() == about->text()) productMenu = action->menu();
        if (action->text() == QStringLiteral("Cartwall")) cartwallEntry = action;
      }
      if (cartwallEntry)
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(cartwallEntry).center());
      else
        menu->close();
    });
    QTest::mouseClick(extension, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(offered, cut);
    EXPECT_EQ(productMenu, about->menu());
    if (withCartwall) { EXPECT_FALSE(cartwall->isVisible()); }
  }
  // (A window made low at 100 % with the cart wall open is held at the height the wall's full
  // look needs: the check below is made without it.)
  if (large || withCartwall) return;
  // A window as low on a large screen is as short of room: compact, and full again when high.
  form.resize(640, 360);
  QApplication::processEvents();
  EXPECT_TRUE(form.Compact());
  // Its new minimum lets the window be as low as that.
  EXPECT_TRUE(RunEventsUntil([&] { return form.minimumHeight() <= 360; })) << form.minimumHeight();
  for (int playlist = 0; playlist < 2; ++playlist) {
    TPlaybackTreeView* view = form.PlaybackForm(playlist)->TreeView();
    const int row = view->visualRect(view->Model().IndexOf(view->Model().Root()->Children[0].get())).height();
    EXPECT_GE(view->viewport()->height(), 2 * row) << playlist;
  }
  form.resize(1000, 700);
  QApplication::processEvents();
  EXPECT_FALSE(form.Compact());
  EXPECT_EQ(players->height(), form.PlayerForm(0, 0)->OptimalHeight());
}

}  // namespace

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_TwoPlaylistsTwoPlayers) { CheckTwoPlaylistsTwoPlayers(false); }
TEST(AutoMainFormAtScale, DISABLED_TwoPlaylistsTwoPlayersAndCartwall) { CheckTwoPlaylistsTwoPlayers(true); }

// The studio's setup with an embedded cart wall of 4 x 3 carts on a 1280 x 720 screen: at 100 %
// the wall keeps its toolbar, tabs and readable rows of carts; at 200 % (360 logical pixels) its
// tabs and rows of carts high enough to read (the page scrolls), and the playlists their bars and
// most of a row each. The colour dialog of a cart fits the screen at either
// scale, its OK button in reach.
TEST(AutoMainForm, EmbeddedFourByThreeCartwallAndItsColourDialogFitA720PixelScreenAtEachScale) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  for (const char* scale : {"1", "2"})
    RunAtScale(scale, platform, "AutoMainFormAtScale.DISABLED_FourByThreeCartwall");
}

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_FourByThreeCartwall) {
  TFormStart f(2);
  for (const char* playlist : {"Playlist0", "Playlist1"})
    f.Setting(QString::fromLatin1(playlist), QStringLiteral("PlayerCount"), QStringLiteral("2"));
  f.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountX"), QStringLiteral("4"));
  f.Setting(QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"), QStringLiteral("3"));
  TAutoMainForm& form = f.Show(test::FormClassesWithCartwall());
  TCartwallForm* cartwall = form.CartwallForm();
  ASSERT_NE(cartwall, nullptr);
  cartwall->NewPageClick();
  bool large = false;
  FillTwoPlaylistsOnTheStudioScreen(f, form, large);
  if (testing::Test::HasFatalFailure()) return;
  const QRect free = form.screen()->availableGeometry();
  ASSERT_TRUE(cartwall->isVisible());

  const int content = 96 * 3 + 63 + 10;  // three grid rows, the tab font's 10 points
  EXPECT_LE(cartwall->height(), content);
  // At 100 % no lower than its toolbar, tabs and a readable row; at 200 % the toolbar gives way.
  if (!large) {
    EXPECT_GE(cartwall->height(), cartwall->ToolbarAndTabsHeight() + cartwall->ReadableCartRowHeight());
  }
  QWidget* cartTools = Find<QWidget>(cartwall, QStringLiteral("pnlToolbar"));
  QWidget* tabs = Find<QWidget>(cartwall, QStringLiteral("pnlTabs"));
  QWidget* page = Find<QWidget>(cartwall, QStringLiteral("pnlPage"));
  EXPECT_EQ(cartTools->isVisible(), !large);
  EXPECT_TRUE(tabs->isVisible());
  // Each grid row as high as its carts need to show number, title and time apart; a page lower
  // than three such rows scrolls.
  QWidget* view = cartwall->findChild<QWidget*>(QStringLiteral("CartwallPageForm"));
  ASSERT_NE(view, nullptr);
  EXPECT_GE(view->height() / 3, cartwall->ReadableCartRowHeight());
  EXPECT_GE(page->height(), (large ? 3 : 4) * cartwall->ReadableCartRowHeight() / 4);
  auto* scroll = Find<QScrollBar>(cartwall, QStringLiteral("sbPage"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->isVisible(), page->height() < view->height());
  if (scroll->isVisible()) {
    // Scrolled to its end, the page shows its last row.
    scroll->setValue(scroll->maximum());
    QApplication::processEvents();
    EXPECT_EQ(view->y() + view->height(), page->height());
  }
  // The playlists keep their bars and most of a row each in sight.
  for (int playlist = 0; playlist < 2; ++playlist) {
    TPlaybackTreeView* tree = form.PlaybackForm(playlist)->TreeView();
    const int row = tree->visualRect(tree->Model().IndexOf(tree->Model().Root()->Children[0].get())).height();
    ASSERT_GT(row, 0);
    EXPECT_GT(tree->viewport()->height(), row / 2) << playlist;
    EXPECT_TRUE(Find<QWidget>(form.PlaybackForm(playlist), QStringLiteral("pnlControlBar"))->isVisible());
  }

  // The cart colour dialog: on the screen with its OK button, which takes the colour.
  bool seen = false;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->objectName() != QStringLiteral("cdColor")) return;
    seen = true;
    EXPECT_TRUE(free.contains(dialog->frameGeometry())) << dialog->frameGeometry().height();
    auto* picker = dialog->findChild<QColorDialog*>();
    if (picker) picker->setCurrentColor(QColor(10, 20, 30));
    QPushButton* ok = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
      if (button->isVisible() && button->text().remove(QLatin1Char('&')) == QStringLiteral("OK")) ok = button;
    if (!ok) {
      ADD_FAILURE() << "no OK button";
      dialog->close();
      return;
    }
    EXPECT_TRUE(free.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  QColor color(200, 0, 0);
  EXPECT_TRUE(SelectColorOnScreen(cartwall, color, QStringLiteral("cdColor")));
  EXPECT_TRUE(seen);
  EXPECT_EQ(color, QColor(10, 20, 30));
}

namespace {

// Runs `name` at 100 % on a 1280 x 720 screen and at 200 % on a 2560 x 1440 one (the same room in
// logical pixels), each in a process of its own.
void RunOnTheStudioScreens(const char* name) {
  QTemporaryDir small;
  QTemporaryDir large;
  RunAtScale("1", StudioScreen(small), name);
  RunAtScale("2", StudioScreen(large, 2560, 1440), name);
}

// The studio fixture's layout: two playlists of three players each.
TAutoMainForm& ShowTheStudioLayout(TFormStart& f, const TModuleClassList& classes) {
  for (const char* playlist : {"Playlist0", "Playlist1"})
    f.Setting(QString::fromLatin1(playlist), QStringLiteral("PlayerCount"), QStringLiteral("3"));
  return f.Show(classes);
}

}  // namespace

// The studio fixture's screen (two playlists of three players, the embedded cart wall open) on a
// 1280 x 720 screen at 100 % and on a 2560 x 1440 screen at 200 % (each in a process of its own):
// while automation plays, every playlist view shows the on-air row with its progress bar and the
// next two item rows whole, counted from the view's geometry; the player row and the cart wall
// give up height for them, the players' button rows and a row of carts stay whole on the screen.
TEST(AutoMainForm, TheStudioScreenShowsTheOnAirRowAndTheNextTwoInEveryPlaylistAtEachScale) {
  RunOnTheStudioScreens("AutoMainFormAtScale.DISABLED_StudioScreenFollowedRows");
}

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_StudioScreenFollowedRows) {
  TFormStart f(2);
  TAutoMainForm& form = ShowTheStudioLayout(f, test::FormClassesWithCartwall());
  ASSERT_NE(form.CartwallForm(), nullptr);
  ASSERT_TRUE(form.CartwallForm()->isVisible());
  for (int playlist = 0; playlist < 2; ++playlist) {
    Ref<TPlaybackControl> control = f.s.Control(playlist);
    TPlaybackControlOptions options = control->GetOptions();
    options.Include(plcoAllowAutomation);
    control->SetOptions(options);
    for (int i = 0; i < 8; ++i)
      control->Add(test::SilenceItem(f.s.env.instance, QStringLiteral("Item %1").arg(i + 1), 20));
  }
  test::Settle();
  // AUTO on each playlist's bar, as the operator starts automation.
  for (int playlist = 0; playlist < 2; ++playlist) {
    TALButtonToolbarController& bar = form.PlaybackForm(playlist)->ControlBar();
    TALGraphicButton* button = bar.GetButton(cbbAssistAuto)->isVisible() ? bar.GetButton(cbbAssistAuto) : bar.GetButton(cbbAuto);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    test::Settle();
    ASSERT_TRUE(f.s.Control(playlist)->GetAutomation());
    // Then PLAY starts the first item.
    ASSERT_TRUE(bar.GetButton(cbbPlay)->isVisible());
    QTest::mouseClick(bar.GetButton(cbbPlay), Qt::LeftButton, {}, QPoint(5, 5));
    test::Settle();
  }
  ASSERT_TRUE(RunEventsUntil([&] {
    for (int playlist = 0; playlist < 2; ++playlist)
      if (f.s.Control(playlist)->GetPlayer(0)->GetState() != psPlaying) return false;
    return true;
  }));
  test::Settle();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QRect free = form.screen()->availableGeometry();
  ASSERT_EQ(free.size(), QSize(1280, 720));
  EXPECT_TRUE(free.contains(form.frameGeometry()));
  for (int playlist = 0; playlist < 2; ++playlist) {
    SCOPED_TRACE(testing::Message() << "playlist " << playlist + 1);
    TPlaybackTreeView* view = form.PlaybackForm(playlist)->TreeView();
    TPlaylistNode* onAir = view->NodeOfItem(f.s.Control(playlist)->GetPlayer(0)->GetItem());
    ASSERT_NE(onAir, nullptr);
    const auto& rows = view->Model().Root()->Children;
    int index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].get() == onAir) index = int(i);
    ASSERT_GE(index, 0);
    ASSERT_GE(int(rows.size()), index + 3);
    const QRect area = view->viewport()->rect();
    const QRect onAirRow = view->visualRect(view->Model().IndexOf(onAir));
    const QRect next = view->visualRect(view->Model().IndexOf(rows[size_t(index) + 1].get()));
    // The on-air row is taller than the next by its progress bar.
    EXPECT_GT(onAirRow.height(), next.height());
    for (int row = index; row <= index + 2; ++row) {
      const QRect rect = view->visualRect(view->Model().IndexOf(rows[size_t(row)].get()));
      EXPECT_TRUE(area.contains(rect)) << "row " << row << ": " << rect.y() << "+" << rect.height()
                                       << " in a view " << area.height() << " high";
    }
  }
  // What gave up height kept what it cannot do without.
  const QRect inside(form.mapToGlobal(QPoint(0, 0)), form.size());
  for (int playlist = 0; playlist < 2; ++playlist)
    for (int p = 0; p < 3; ++p) {
      QWidget* buttons = Find<QWidget>(form.PlayerForm(playlist, p), QStringLiteral("pnlButtons"));
      ASSERT_TRUE(buttons->isVisible());
      EXPECT_TRUE(inside.contains(GlobalRect(buttons)));
    }
  QWidget* page = Find<QWidget>(form.CartwallForm(), QStringLiteral("pnlPage"));
  EXPECT_GE(page->height(), TCartwallForm::kLeastCartRowHeight);
  EXPECT_TRUE(inside.contains(GlobalRect(page)));
}

namespace {

// Chooses the entry `text` of the About button's menu with the mouse.
void ChooseFromAboutMenu(TAutoMainForm& form, const QString& text) {
  bool chosen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions())
      if (action->text() == text) {
        chosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return;
      }
    menu->close();
  });
  QTest::mouseClick(Find<QToolButton>(&form, QStringLiteral("tbAbout")), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(chosen) << text.toStdString();
}

// The visible top-level window of class T.
template <class T>
T* OpenWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = dynamic_cast<T*>(widget); window && window->isVisible()) return window;
  return nullptr;
}

// Where the form's controls are: its buttons (the skinned ones too) and sliders.
std::vector<std::pair<QString, QRect>> FormControls(QWidget& form) {
  std::vector<std::pair<QString, QRect>> controls;
  for (QWidget* widget : form.findChildren<QWidget*>())
    if (widget->isVisible() && (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                                dynamic_cast<TALGraphicButton*>(widget)))
      controls.emplace_back(widget->objectName() + QLatin1Char('/') + widget->parentWidget()->objectName(), GlobalRect(widget));
  return controls;
}

}  // namespace

// The system log and the remote control console, opened from the About menu on the studio's
// screen (two playlists of three players, the cart wall open; 1280 x 720 at 100 %, 2560 x 1440 at
// 200 %), lie whole on the screen over none of the main form's buttons and sliders (the playlists'
// ASSIST/AUTO buttons among them); the log's time column is as wide as its time; the console's
// command box has the focus, so the first thing typed is a command.
TEST(AutoMainForm, ToolWindowsOpenClearOfTheControlsWithWholeColumnsAndTheConsoleTakesTheKeys) {
  RunOnTheStudioScreens("AutoMainFormAtScale.DISABLED_ToolWindows");
}

// Run only by the test above, at the scale it sets.
TEST(AutoMainFormAtScale, DISABLED_ToolWindows) {
  TFormStart f(2);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),          &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(),       &TPlayoutModule::ModuleClass(),
                                        &TPlaylistModule::ModuleClass(),      &TPlaylistFilesModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass()};
  TAutoMainForm& form = ShowTheStudioLayout(f, classes);
  ASSERT_TRUE(RunEventsUntil([&] { return form.isVisible() && form.height() > 0; }));
  LogToInstance(f.s.env.instance, lcInfo, QStringLiteral("The studio is on air."));
  test::Settle();
  const QRect free = form.screen()->availableGeometry();
  const auto controls = FormControls(form);
  ASSERT_GT(controls.size(), 20u);

  const auto checkPlace = [&](QWidget* window) {
    const QRect placed = window->frameGeometry();
    EXPECT_TRUE(free.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " " << window->metaObject()->className() << " " << window->objectName().toStdString();
    for (const auto& [name, control] : controls)
      EXPECT_FALSE(placed.intersects(control)) << name.toStdString() << " at " << control.x() << "," << control.y()
                                               << " " << control.width() << "x" << control.height() << ", the window at "
                                               << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                               << placed.height() << " " << window->metaObject()->className() << " " << window->objectName().toStdString();
    for (int playlist = 0; playlist < 2; ++playlist)
      EXPECT_FALSE(placed.intersects(GlobalRect(form.PlaybackForm(playlist)->ControlBar().GetButton(cbbAssistAuto))));
  };

  ChooseFromAboutMenu(form, QStringLiteral("System Log"));
  auto* log = OpenWindow<TSystemLogViewerForm>();
  ASSERT_NE(log, nullptr);
  checkPlace(log);
  QHeaderView* header = log->TreeView()->header();
  ASSERT_GT(log->TreeView()->model()->rowCount(), 0);
  // As wide as the delegate needs for the time and its icon.
  const QModelIndex time = log->TreeView()->model()->index(0, 0);
  QStyleOptionViewItem option;
  option.initFrom(log->TreeView());
  option.font = log->TreeView()->font();
  option.decorationSize = log->TreeView()->iconSize();
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  EXPECT_GE(header->sectionSize(0), log->TreeView()->itemDelegateForIndex(time)->sizeHint(option, time).width())
      << time.data().toString().toStdString();
  log->close();

  ChooseFromAboutMenu(form, QStringLiteral("Remote Control Console"));
  auto* console = OpenWindow<TRemoteControlConsoleForm>();
  ASSERT_NE(console, nullptr);
  checkPlace(console);
  auto* command = Find<QComboBox>(console, QStringLiteral("cbCommand"));
  ASSERT_TRUE(RunEventsUntil([&] { return QApplication::focusWidget() != nullptr; }));
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(focused == command || command->isAncestorOf(focused))
      << (focused ? focused->objectName().toStdString() : std::string("none"));
  QTest::keyClicks(focused, QStringLiteral("PLAYER 1-1 PFL"));
  // (The box may complete the line from its list of commands.)
  EXPECT_TRUE(command->currentText().startsWith(QStringLiteral("PLAYER 1-1 PFL"))) << command->currentText().toStdString();
  console->close();
}
