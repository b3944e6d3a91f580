// The layout main form: the default cascade, placement and stacking from the sections, detached
// containers, tool windows docked elsewhere and the separate browser, the background picture and
// its error, and that the playout form never writes the layout.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>

#include "gui/tool_window.h"
#include "gui/ui_startup_values.h"
#include "layout_form_test_support.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/players/player_form.h"
#include "playout_ui/playlist/progress_panel.h"
#include "playout_ui/main/tools_window.h"

using namespace velora;
using test::PressBoxButton;
using test::RunEventsUntil;
using test::StackRank;
using test::TLayoutStart;
using test::TModalResponder;

namespace {

template <int Height>
using TBlock = test::TBlock<Height>;

// Writes the settings that describe one tool window. The calls here come before StartEngine, in
// keeping with the rule that settings precede the engine; the type text, such as "Block40", goes
// with the TBlock class that RegisterBlock adds under the same height.
void ToolWindow(TLayoutStart& f, int index, const QString& type, const QString& position) {
  const QString section = QStringLiteral("ScreenObject%1").arg(index);
  f.Write(ccScreenObjects, section, QStringLiteral("Type"), type);
  f.Write(ccScreenObjects, section, QStringLiteral("Position"), position);
  f.Write(ccScreenObjects, section, QStringLiteral("Enabled"), QStringLiteral("on"));
}

// Needs a started engine, because the factory it fills belongs to the instance. It also has to run
// before Show, which builds the form that needs the class. Tests therefore call StartEngine
// themselves instead of leaving it to Make, which would start the engine and build the form in one
// go.
template <int Height>
void RegisterBlock(TLayoutStart& f) {
  FactoryOf(f.s.env.instance)
      .RegisterClass(QString::fromLatin1(IToolWindow::IID), CreateToolWindowAdapter<TBlock<Height>>(), 0);
}

// Two playlists of two players, two tool windows over the browser, the progress panel on, the
// cart wall embedded.
TLayoutMainForm& ShowEveryKind(TLayoutStart& f) {
  f.Write(ccGUI, QStringLiteral("ProgressBar"), QStringLiteral("Enabled"), QStringLiteral("on"));
  ToolWindow(f, 0, QStringLiteral("Block40"), QStringLiteral("BrowserTop"));
  ToolWindow(f, 1, QStringLiteral("Block60"), QStringLiteral("BrowserBottom"));
  f.StartEngine();
  RegisterBlock<40>(f);
  RegisterBlock<60>(f);
  return f.Show();
}

// Finds the window by the index stored in its property, not by its position among the children, so
// it works wherever the window is docked. Returns null when no window carries the index; callers
// check that before using it.
QWidget* ToolForm(TLayoutMainForm& form, int index) {
  for (TBaseToolWindowForm* w : test::ChildrenOf<TBaseToolWindowForm>(&form))
    if (w->property("ToolWindowIndex").toInt() == index) return w;
  return nullptr;
}

// Every placed window by its section.
std::vector<std::pair<QString, QWidget*>> Sections(TLayoutMainForm& form) {
  // The order of this list matters: the cascade test takes an entry's index as its expected place,
  // z-order number and stacking position. It has to follow the form's placement order, with tool
  // windows after the toolbar, each playlist directly before its own two players, and the cart
  // wall last.
  std::vector<std::pair<QString, QWidget*>> all{
      {"ProgressBar", form.ProgressPanel()}, {"Browser", form.BrowserForm()}, {"Toolbar", form.Toolbar()},
      {"ScreenObject0", ToolForm(form, 0)},   {"ScreenObject1", ToolForm(form, 1)}};
  for (int i = 0; i < form.PlaylistCount(); ++i) {
    all.emplace_back(QStringLiteral("Playlist%1").arg(i), form.PlaybackForm(i));
    for (int p = 0; p < 2; ++p) all.emplace_back(QStringLiteral("Player%1_%2").arg(i).arg(p), form.PlayerForm(i, p));
  }
  all.emplace_back(QStringLiteral("Cartwall"), form.CartwallForm());
  return all;
}

}  // namespace

TEST(LayoutMainForm, AnEmptyLayoutCascadesEveryWindowBy20PixelsAt200By100InPlacementOrder) {
  TLayoutStart f;
  TLayoutMainForm& form = ShowEveryKind(f);
  const auto sections = Sections(form);
  // Five fixed entries, three for each of the two playlists and the cart wall make 12. Both sizes
  // are asserted because the loop below indexes the two lists with the same i.
  ASSERT_EQ(sections.size(), 12u);
  ASSERT_EQ(form.ZOrders().size(), 12u);
  for (size_t i = 0; i < sections.size(); ++i) {
    SCOPED_TRACE(sections[i].first.toStdString());
    QWidget* w = sections[i].second;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget(), form.Client());
    // The offset grows with the index: the progress panel (0) sits at 0,0, the first tool window
    // (3) at 60,60 and the cart wall (11) at 220,220.
    EXPECT_EQ(w->geometry(), QRect(int(20 * i), int(20 * i), 200, 100));
    // The order of placement is the order of the default z-order numbers.
    EXPECT_EQ(form.ZOrders()[i].first, w);
    EXPECT_EQ(form.ZOrders()[i].second, int(i));
    if (i > 0) { EXPECT_GT(StackRank(w), StackRank(sections[i - 1].second)); }
  }
}

TEST(LayoutMainForm, SectionsPlaceTheWindowsAndStackThemByZOrderEqualNumbersInPlacementOrder) {
  TLayoutStart f(1);
  struct TCase {
    const char* section;
    QRect bounds;
    int zOrder;
  };
  // Placement order: Browser, Toolbar, Playlist0, Player0_0, Player0_1, Cartwall.
  const TCase cases[] = {
      {"Browser", {700, 0, 300, 500}, 2},    {"Toolbar", {0, 0, 700, 40}, 5},
      {"Playlist0", {0, 40, 700, 400}, 1},   {"Player0_0", {0, 440, 350, 160}, 2},
      {"Player0_1", {350, 440, 350, 160}, 2}, {"Cartwall", {100, 100, 500, 300}, 0},
  };
  // No section is left out, so no window here falls back to the cascade, and the sections are
  // written before Show creates the form.
  for (const TCase& c : cases)
    f.Place(QString::fromLatin1(c.section), c.bounds.x(), c.bounds.y(), c.bounds.width(), c.bounds.height(),
            c.zOrder);
  TLayoutMainForm& form = f.Show();
  // Runs parallel to cases: entry i here must be the window of section i there, since the loop
  // below pairs them by index alone.
  const std::pair<const char*, QWidget*> windows[] = {
      {"Browser", form.BrowserForm()},      {"Toolbar", form.Toolbar()},
      {"Playlist0", form.PlaybackForm(0)},  {"Player0_0", form.PlayerForm(0, 0)},
      {"Player0_1", form.PlayerForm(0, 1)}, {"Cartwall", form.CartwallForm()}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].section);
    EXPECT_EQ(windows[i].second->geometry(), cases[i].bounds);
  }
  // From the bottom: Cartwall (0), Playlist0 (1), Browser, Player0_0, Player0_1 (2, in placement
  // order), Toolbar (5) on top.
  const QWidget* expected[] = {form.CartwallForm(), form.PlaybackForm(0), form.BrowserForm(),
                               form.PlayerForm(0, 0), form.PlayerForm(0, 1), form.Toolbar()};
  // Comparing neighbours is enough, as a rising rank from each to the next fixes the whole order.
  // The three windows numbered 2 are told apart only by their placement order.
  for (size_t i = 1; i < std::size(expected); ++i)
    EXPECT_GT(StackRank(const_cast<QWidget*>(expected[i])), StackRank(const_cast<QWidget*>(expected[i - 1])))
        << i;
}

TEST(LayoutMainForm, ADetachedWindowLivesInAContainerThatCannotBeClosed) {
  TLayoutStart f(1);
  f.Place(QStringLiteral("Toolbar"), 300, 200, 640, 48, 3, true);
  TLayoutMainForm& form = f.Show();
  TDetachedScreenObjectContainerForm* container = form.ContainerOf(form.Toolbar());
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->isWindow());
  EXPECT_EQ(container->windowTitle(), QStringLiteral("T&B ZENTARO"));
  // The section's bounds go to the container in full, and the toolbar then fills it from 0,0 at
  // 640 by 48.
  EXPECT_EQ(container->geometry(), QRect(300, 200, 640, 48));
  EXPECT_EQ(form.Toolbar()->parentWidget(), container);
  EXPECT_EQ(form.Toolbar()->geometry(), container->rect());
  EXPECT_TRUE(container->isVisible());
  // The container is what is stacked.
  bool listed = false;
  // The list is searched for the container paired with the section's number 3; the toolbar itself
  // would not match.
  for (const auto& [w, z] : form.ZOrders()) listed = listed || (w == container && z == 3);
  EXPECT_TRUE(listed);
  // Neither the window manager's close nor Alt+F4 closes it.
  EXPECT_FALSE(container->close());
  // sendEvent delivers the key directly to the container, without depending on which window is
  // active. The events are then processed so that a close left in the queue would show up in the
  // visibility check.
  QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
  QApplication::sendEvent(container, &altF4);
  QApplication::processEvents();
  EXPECT_TRUE(container->isVisible());
  EXPECT_FALSE(container->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Other windows stay on the form.
  EXPECT_EQ(form.ContainerOf(form.PlaybackForm(0)), nullptr);
  // Once the main form may close, the application's closing of every window at its end passes.
  EXPECT_TRUE(form.close());
  // The same call returned false earlier; what changed is the accepted close of the main form.
  // That close raises no question because TLayoutStart switches CloseConfirmation off.
  EXPECT_TRUE(container->close());
}

TEST(LayoutMainForm, ADockedToolWindowIsNeverDetachedAndASeparateBrowserHasNoPlacement) {
  TLayoutStart f(1);
  ToolWindow(f, 0, QStringLiteral("Block40"), QStringLiteral("ToolsWindowTop"));
  // Detached is switched on here and for the browser on purpose: the test shows that the flag has
  // no effect on either. Had the browser still used up a cascade step, the toolbar would end at
  // 20,20 instead of 0,0.
  f.Place(QStringLiteral("ScreenObject0"), 10, 10, 300, 80, 0, true);
  f.Write(ccGUI, QStringLiteral("Browser"), QStringLiteral("SeparateWindow"), QStringLiteral("on"));
  f.Place(QStringLiteral("Browser"), 10, 10, 300, 300, 0, true);
  f.StartEngine();
  RegisterBlock<40>(f);
  TLayoutMainForm& form = f.Show();
  QWidget* tool = ToolForm(form, 0);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(form.ContainerOf(tool), nullptr);
  EXPECT_NE(tool->parentWidget(), form.Client());
  EXPECT_TRUE(form.ToolsForm()->isAncestorOf(tool));
  // The separate browser: never placed nor detached, its own window.
  EXPECT_EQ(form.ContainerOf(form.BrowserForm()), nullptr);
  for (const auto& [w, z] : form.ZOrders()) EXPECT_NE(w, form.BrowserForm());
  EXPECT_TRUE(form.BrowserForm()->isWindow());
  EXPECT_EQ(form.BrowserShowHideControl(), form.BrowserForm());
  // The cascade skips it: the toolbar is the first window placed at first show.
  EXPECT_EQ(form.Toolbar()->geometry(), QRect(0, 0, 200, 100));
}

TEST(LayoutMainForm, TheSkinBackgroundFillsTheFormBehindEverythingAndABadOneIsReportedOnce) {
  QTemporaryDir pictures;
  const QString good = pictures.filePath(QStringLiteral("back.png"));
  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(Qt::darkBlue);
  ASSERT_TRUE(image.save(good));
  const QString bad = pictures.filePath(QStringLiteral("broken.png"));
  {
    // The inner scope closes the file, so its bytes are on disk before the form tries to load it.
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
  }
  struct TCase {
    QString file;
    bool shown;
    int messages;
  };
  // Each case gets its own instance and form, so the message count starts from zero.
  for (const TCase& c : {TCase{good, true, 0}, TCase{bad, false, 1}}) {
    SCOPED_TRACE(c.file.toStdString());
    TLayoutStart f(1);
    f.StartEngine();
    // Written through the instance's configuration, so it has to come after StartEngine, and
    // before Show builds the form.
    f.Config().WriteString(SkinCategory(), QStringLiteral("MainWindow"), QStringLiteral("Background"), c.file);
    QString text;
    // Must be in place before Show, since the error box appears while the form is being shown and
    // waits for an answer.
    TModalResponder answers({[&](QWidget* modal) {
      text = static_cast<QMessageBox*>(modal)->text();
      PressBoxButton(modal, QMessageBox::Ok);
    }});
    TLayoutMainForm& form = f.Show();
    EXPECT_EQ(answers.Answered(), c.messages);
    if (c.messages) { EXPECT_TRUE(text.startsWith(QStringLiteral("Error loading skin: "))) << text.toStdString(); }
    EXPECT_EQ(form.Background() != nullptr, c.shown);
    // Without a picture Background() is null, so the geometry checks below apply to the good file
    // only.
    if (!c.shown) continue;
    EXPECT_EQ(form.Background()->geometry(), form.Client()->rect());
    // Rank 0 is the first child of the client area, beneath all its siblings.
    EXPECT_EQ(StackRank(form.Background()), 0);
    form.resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(form.Background()->geometry(), form.Client()->rect());
  }
}

TEST(LayoutMainForm, ThePlayoutFormWritesNothingToTheLayoutFile) {
  TLayoutStart f(1);
  f.Place(QStringLiteral("Playlist0"), 5, 6, 300, 200);
  f.StartEngine();
  const QString file = ConfigCategoryFile(f.ConfigFolder(), ccLayout);
  // Puts the section written by Place on disk, so that the file exists and the text read next is
  // complete.
  f.Config().Flush();
  QFile before(file);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray text = before.readAll();
  before.close();
  TLayoutMainForm& form = f.Show();
  // Gives the form a changed position that it could save, so that an unchanged file means
  // something.
  form.PlaybackForm(0)->setGeometry(50, 60, 400, 300);
  // Only the form goes here; the instance stays alive, so Config() can still be flushed. Flushing
  // after the form's destruction also catches anything written while it closes down.
  f.Destroy();
  f.Config().Flush();
  QFile after(file);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), text);
}
