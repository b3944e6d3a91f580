// The layout designer beside the layout main form: its window, the sorted list, selection, the
// handles' places and drags, the fields, z-order restacking, the detach and resizing switches, and
// the buttons with their questions (save, discard, automatic layout, export, import, closing).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "framework/version.h"
#include "layout_form_test_support.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/players/player_form.h"

using namespace velora;
using test::Find;
using test::PressBoxButton;
using test::RunEventsUntil;
using test::StackRank;
using test::TLayoutStart;
using test::TModalResponder;

namespace {

// A designer over two playlists of two players, the cart wall and the embedded browser.
struct TDesign {
  // `prepare` runs before Show, so a placement or option it writes is already in the configuration
  // when the main form and its designer are created. `form` and `designer` are filled in last
  // because both come from the shown window.
  explicit TDesign(const std::function<void(TLayoutStart&)>& prepare = {}) : f(2, true) {
    if (prepare) prepare(f);
    form = &f.Show();
    designer = form->Designer();
  }
  QListWidget* List() const { return Find<QListWidget>(designer, QStringLiteral("lbObjects")); }
  QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(designer, QString::fromLatin1(name)); }
  // The widget is looked up as a plain QWidget and then cast, so the result is null both for an
  // unknown name and for a widget of another class. The tests use the result directly, so the name
  // must match.
  TUpDown* UpDown(const char* name) const {
    return dynamic_cast<TUpDown*>(designer->findChild<QWidget*>(QString::fromLatin1(name)));
  }
  QCheckBox* Check(const char* name) const { return Find<QCheckBox>(designer, QString::fromLatin1(name)); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(designer, QString::fromLatin1(name)); }
  // The index returned here serves both as the designer's position number and as the row of the
  // list box, so the two must keep the same order. An unknown section gives -1.
  int RowOf(const QString& section) const {
    for (int i = 0; i < designer->PositionCount(); ++i)
      if (designer->Position(i)->Section() == section) return i;
    return -1;
  }
  // The click is sent to the viewport because that is the widget of a list view that receives the
  // mouse. The selection thus goes through the same path as an operator's click. The section must
  // exist, since the row is not checked before it is used.
  TControlPosition* Select(const QString& section) {
    QListWidget* list = List();
    const int row = RowOf(section);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    return designer->Position(row);
  }
  // Selecting everything first makes the typed text replace the old value instead of being
  // inserted into it. Return then commits it. The z-order test uses setText instead, because that
  // field reacts to a change of its text alone.
  void Enter(const char* edit, const QString& text) {
    QLineEdit* e = Edit(edit);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  // This is the geometry of the position's control, which for a detached window is its container.
  // The coordinates are those of the control's parent, or of the screen when it is a top-level
  // window.
  QRect BoundsOf(const QString& section) const { return designer->PositionOf(section)->Control()->geometry(); }

  // The set-up holds the configuration as well as the windows, so the configuration can still be
  // read after the form has closed or after Destroy. The two pointers below are not deleted here.
  TLayoutStart f;
  TLayoutMainForm* form = nullptr;
  TLayoutDesignerForm* designer = nullptr;
};

// A press on the handle at a point of it, a move by `by` and the release, as the mouse sends them.
void DragNode(TResizeNode* node, QPoint at, QPoint by) {
  // The global point is taken once, before the press, because the handle follows its window during
  // the drag and a later mapping would include that shift. Pressing a 5 x 5 handle at (2, 2) and
  // dragging by (13, 7) gives the local point (15, 9), measured from where the handle stood at the
  // press.
  const QPoint global = node->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(node, &press);
  // A move event names no button as its cause but reports the left one as still held. The release
  // below is the reverse: the left button is the cause and none remains held.
  QMouseEvent move(QEvent::MouseMove, at + by, global + by, Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(node, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, at + by, global + by, Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(node, &release);
  QApplication::processEvents();
}

// The click is delivered synchronously, so a question opened by the button is answered before this
// returns. A test therefore has to create its TModalResponder before it clicks.
void ClickButton(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

TEST(LayoutDesigner, TheDesignerWindowStaysOnTopAndRefusesToClose) {
  TDesign d;
  ASSERT_NE(d.designer, nullptr);
  EXPECT_EQ(LayoutDesignerForm(), d.designer);
  EXPECT_EQ(d.designer->windowTitle(), QStringLiteral("Layout Designer"));
  EXPECT_EQ(d.designer->size(), QSize(493, 405));
  EXPECT_TRUE(d.designer->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(d.designer->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(d.designer->isVisible());
  // close() returns false when the window ignores the close event, so the designer has to stay
  // visible after it.
  EXPECT_FALSE(d.designer->close());
  EXPECT_TRUE(d.designer->isVisible());
  const QStringList buttons = {QStringLiteral("Save layout"), QStringLiteral("Discard layout"),
                               QStringLiteral("Automatic layout"), QStringLiteral("Export..."),
                               QStringLiteral("Import...")};
  // The names run parallel to the captions above: entry i of one belongs to entry i of the other.
  const char* names[] = {"btnSave", "btnDiscard", "btnAutoLayout", "btnExport", "btnImport"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.Button(names[i])->text(), buttons[i]);
  EXPECT_EQ(d.Check("cbDetach")->text(), QStringLiteral("Detach (requires restart)"));
  EXPECT_EQ(d.Check("cbResizing")->text(), QStringLiteral("Enable mouse resizing"));
  // Once the main form may close, the application's closing of every window at its end passes.
  EXPECT_TRUE(d.form->close());
  EXPECT_TRUE(d.designer->close());
}

TEST(LayoutDesigner, ObjectsAreListedOrdinallyByTheirSectionWithTheCaptionOfAForm) {
  TDesign d;
  QStringList rows;
  for (int i = 0; i < d.List()->count(); ++i) rows << d.List()->item(i)->text();
  // The expected row is built from the window's current title, so the test does not depend on what
  // a player or playlist is called. A window with an empty title is listed by its section alone.
  auto listed = [](const QString& section, QWidget* w) {
    return w->windowTitle().isEmpty() ? section : QStringLiteral("%1 (%2)").arg(section, w->windowTitle());
  };
  // The order is by character code of the section: "Player1_1" comes before "Playlist0" because
  // the two first differ at the fifth letter, and "e" sorts before "l".
  const QStringList expected = {QStringLiteral("Browser (Browser)"),
                                QStringLiteral("Cartwall (Cartwall)"),
                                listed(QStringLiteral("Player0_0"), d.form->PlayerForm(0, 0)),
                                listed(QStringLiteral("Player0_1"), d.form->PlayerForm(0, 1)),
                                listed(QStringLiteral("Player1_0"), d.form->PlayerForm(1, 0)),
                                listed(QStringLiteral("Player1_1"), d.form->PlayerForm(1, 1)),
                                listed(QStringLiteral("Playlist0"), d.form->PlaybackForm(0)),
                                listed(QStringLiteral("Playlist1"), d.form->PlaybackForm(1)),
                                QStringLiteral("Toolbar")};
  EXPECT_EQ(rows, expected);
}

TEST(LayoutDesigner, SelectingARowShowsItsValuesAndTurnsItsNineHandlesRed) {
  // The numbers are left, top, width, height and z-order, all different, so that a value shown in
  // the wrong field would be noticed.
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Playlist1"), 30, 40, 500, 300, 7); });
  TControlPosition* selected = d.Select(QStringLiteral("Playlist1"));
  EXPECT_EQ(d.Edit("edLeft")->text(), QStringLiteral("30"));
  EXPECT_EQ(d.Edit("edTop")->text(), QStringLiteral("40"));
  EXPECT_EQ(d.Edit("edWidth")->text(), QStringLiteral("500"));
  EXPECT_EQ(d.Edit("edHeight")->text(), QStringLiteral("300"));
  EXPECT_EQ(d.Edit("edZOrder")->text(), QStringLiteral("7"));
  EXPECT_EQ(d.UpDown("udZOrder")->Position(), 7);
  EXPECT_FALSE(d.Check("cbDetach")->isChecked());
  // Every handle of every window is checked, so a handle left red on an unselected window fails as
  // well as a black one on the selected window. The loop needs all windows attached, since a
  // detached one has no handles to ask for a colour.
  for (int p = 0; p < d.designer->PositionCount(); ++p)
    for (int i = 0; i < TControlPosition::kNodeCount; ++i) {
      TControlPosition* position = d.designer->Position(p);
      EXPECT_EQ(position->GetResizeNode(i)->Color(), position == selected ? QColor(Qt::red) : QColor(Qt::black));
    }
  // Showing the values is no change of the layout.
  EXPECT_FALSE(d.designer->Changed());
}

TEST(LayoutDesigner, HandlesSitOnTheFrameAndEachDragMovesItsEdges) {
  // Handles 0 to 7 run clockwise from the top left corner and 8 is the centre. A 5 x 5 handle
  // starts 2 before its point on the frame: 100 - 2 = 98 at the left, 301 - 2 = 299 at the right,
  // 100 + 100 - 2 = 198 in the middle. The centre one is 8 x 8 and starts 4 before (200, 100), at
  // (196, 96). In a drag the opposite edge stays: handle 0 moves the left edge to 113 and leaves
  // the right one at 301, so the width becomes 188.
  struct TCase {
    int node;
    QRect handle;  // on the main form's area
    Qt::CursorShape cursor;
    QRect afterDrag;  // the window after a drag by (13, 7)
  };
  // The window at (100, 50) sized 201 x 101: right edge 301, bottom 151, halves 100 and 50.
  const TCase cases[] = {
      {0, {98, 48, 5, 5}, Qt::SizeFDiagCursor, {113, 57, 188, 94}},
      {1, {198, 48, 5, 5}, Qt::SizeVerCursor, {100, 57, 201, 94}},
      {2, {299, 48, 5, 5}, Qt::SizeBDiagCursor, {100, 57, 214, 94}},
      {3, {299, 98, 5, 5}, Qt::SizeHorCursor, {100, 50, 214, 101}},
      {4, {299, 149, 5, 5}, Qt::SizeFDiagCursor, {100, 50, 214, 108}},
      {5, {198, 149, 5, 5}, Qt::SizeVerCursor, {100, 50, 201, 108}},
      {6, {98, 149, 5, 5}, Qt::SizeBDiagCursor, {113, 50, 188, 108}},
      {7, {98, 98, 5, 5}, Qt::SizeHorCursor, {113, 50, 188, 101}},
      {8, {196, 96, 8, 8}, Qt::SizeAllCursor, {113, 57, 201, 101}},
  };
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Playlist0"), 100, 50, 201, 101); });
  TControlPosition* position = d.designer->PositionOf(QStringLiteral("Playlist0"));
  QWidget* window = position->Control();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.node);
    // Each case starts from the same bounds, because the previous drag has changed them. Setting
    // the geometry directly goes past the designer, so PositionNodes has to bring the handles to
    // the window before their places are compared.
    window->setGeometry(100, 50, 201, 101);
    position->PositionNodes();
    TResizeNode* node = position->GetResizeNode(c.node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parentWidget(), d.form->Client());
    EXPECT_EQ(node->geometry(), c.handle);
    EXPECT_EQ(node->cursor().shape(), c.cursor);
    // Pressed at the handle's point on the frame (its centre).
    DragNode(node, QPoint(c.handle.width() / 2, c.handle.height() / 2), QPoint(13, 7));
    EXPECT_EQ(window->geometry(), c.afterDrag);
    // The release must end any grab taken by the press; otherwise the handle would keep receiving
    // the mouse in the next case.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // The row is selected and shows the new bounds; every handle follows the window.
    EXPECT_EQ(d.designer->Selected(), position);
    EXPECT_EQ(d.Edit("edLeft")->text(), QString::number(c.afterDrag.x()));
    EXPECT_EQ(d.Edit("edHeight")->text(), QString::number(c.afterDrag.height()));
    // Handle 0 stands for the rest here: its corner lies 2 left of and 2 above the window's. After
    // the first case the window is at (113, 57) and the handle at (111, 55).
    EXPECT_EQ(position->GetResizeNode(0)->pos(), c.afterDrag.topLeft() - QPoint(2, 2));
    EXPECT_TRUE(d.designer->Changed());
  }
}

TEST(LayoutDesigner, UpDownClicksAndEnterInTheEditsMoveTheSelectedWindow) {
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Player1_0"), 10, 20, 300, 150); });
  TControlPosition* position = d.Select(QStringLiteral("Player1_0"));
  QWidget* window = position->Control();
  // One click is a step of one: left goes from 10 to 11 and width from 300 to 299, while top and
  // height stay.
  ClickButton(d.UpDown("udLeft")->UpButton());
  ClickButton(d.UpDown("udWidth")->DownButton());
  EXPECT_EQ(window->geometry(), QRect(11, 20, 299, 150));
  EXPECT_TRUE(d.designer->Changed());
  d.Enter("edTop", QStringLiteral("321"));
  d.Enter("edHeight", QStringLiteral("x12"));  // no number: nothing happens
  EXPECT_EQ(window->geometry(), QRect(11, 321, 299, 150));
  // Handle 4 sits on the bottom right corner. With the window at (11, 321) sized 299 x 150 that
  // corner is (310, 471), so the handle starts at (308, 469). Changes made through the fields must
  // move the handles just as a drag does.
  EXPECT_EQ(position->GetResizeNode(4)->pos(), QPoint(11 + 299 - 2, 321 + 150 - 2));
  // The up-downs keep to their range.
  d.Enter("edWidth", QStringLiteral("9000"));
  // 9000 is cut to the upper limit of 5000, and the field is rewritten too, so the text and the
  // window's width agree.
  EXPECT_EQ(window->width(), 5000);
  EXPECT_EQ(d.Edit("edWidth")->text(), QStringLiteral("5000"));
}

TEST(LayoutDesigner, AZOrderChangeRestacksTheWindowsWithTheirHandlesAboveThem) {
  TDesign d;
  // The browser is placed first: it starts at the bottom.
  TControlPosition* player = d.Select(QStringLiteral("Browser"));
  TControlPosition* toolbar = d.designer->PositionOf(QStringLiteral("Toolbar"));
  // The starting order is checked first, so that the ranks compared below show a real move of the
  // browser from below the toolbar to above it.
  EXPECT_LT(StackRank(player->Control()), StackRank(toolbar->Control()));
  // The new value takes effect as soon as the text changes, without Return.
  d.Edit("edZOrder")->setText(QStringLiteral("50"));
  EXPECT_EQ(player->ZOrder(), 50);
  EXPECT_TRUE(d.designer->Changed());
  // From the bottom up, the required order is: another window, that window's handles, the raised
  // window, the raised window's own handles. Handles therefore travel with their window in the
  // stack; if they were all kept on top, those of covered windows would show through the raised
  // one.
  for (int p = 0; p < d.designer->PositionCount(); ++p) {
    TControlPosition* other = d.designer->Position(p);
    if (other == player) continue;
    EXPECT_GT(StackRank(player->Control()), StackRank(other->Control())) << other->Section().toStdString();
    for (int i = 0; i < TControlPosition::kNodeCount; ++i) {
      EXPECT_GT(StackRank(player->Control()), StackRank(other->GetResizeNode(i)));
      EXPECT_GT(StackRank(other->GetResizeNode(i)), StackRank(other->Control()));
    }
  }
  for (int i = 0; i < TControlPosition::kNodeCount; ++i)
    EXPECT_GT(StackRank(player->GetResizeNode(i)), StackRank(player->Control()));
  // Not a number: the old value stays.
  d.Edit("edZOrder")->setText(QStringLiteral("high"));
  EXPECT_EQ(player->ZOrder(), 50);
  EXPECT_EQ(d.UpDown("udZOrder")->Position(), 50);
}

TEST(LayoutDesigner, MouseResizingShowsAndHidesEveryHandleAndIsRemembered) {
  {
    // The inner block ends the first set-up before the second one starts.
    TDesign d;
    EXPECT_TRUE(d.Check("cbResizing")->isChecked());
    for (int p = 0; p < d.designer->PositionCount(); ++p)
      EXPECT_TRUE(d.designer->Position(p)->GetResizeNode(8)->isVisible());
    ClickButton(d.Check("cbResizing"));
    for (int p = 0; p < d.designer->PositionCount(); ++p)
      for (int i = 0; i < TControlPosition::kNodeCount; ++i)
        EXPECT_FALSE(d.designer->Position(p)->GetResizeNode(i)->isVisible());
    // The form is torn down before the configuration is read, so the test covers what remains of
    // the switch after the window has gone. `form` and `designer` must not be used after this.
    d.f.Destroy();
    // The default passed is true, so false can come only from a stored "off", not from a missing
    // key.
    EXPECT_FALSE(d.f.Config().ReadOnOff(ccPreferences, QStringLiteral("LayoutDesigner"),
                                        QStringLiteral("MouseResizing"), true));
  }
  // The second start writes its own "off" instead of relying on what the first one left, so saving
  // and loading are tested apart.
  TDesign next([](TLayoutStart& f) {
    f.Write(ccPreferences, QStringLiteral("LayoutDesigner"), QStringLiteral("MouseResizing"), QStringLiteral("off"));
  });
  EXPECT_FALSE(next.Check("cbResizing")->isChecked());
  EXPECT_FALSE(next.designer->Position(0)->GetResizeNode(0)->isVisible());
  // The handles were hidden from the start here, so this also shows that switching on works for a
  // form that opened without them.
  ClickButton(next.Check("cbResizing"));
  EXPECT_TRUE(next.designer->Position(0)->GetResizeNode(0)->isVisible());
}

TEST(LayoutDesigner, ADetachedWindowHasNoHandlesButMovesWithTheFields) {
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Toolbar"), 200, 100, 600, 40, -1, true); });
  TControlPosition* toolbar = d.Select(QStringLiteral("Toolbar"));
  EXPECT_TRUE(toolbar->OriginalDetached());
  EXPECT_FALSE(toolbar->HasNodes());
  // GetResizeNode returns null for a detached window instead of a hidden handle, so code that
  // walks the handles has to check HasNodes or the pointer.
  EXPECT_EQ(toolbar->GetResizeNode(0), nullptr);
  EXPECT_TRUE(d.Check("cbDetach")->isChecked());
  // The position works on the container around the toolbar, not on the toolbar itself. That is why
  // the field below moves the whole detached window.
  EXPECT_EQ(toolbar->Control(), d.form->ContainerOf(d.form->Toolbar()));
  d.Enter("edLeft", QStringLiteral("250"));
  EXPECT_EQ(toolbar->Control()->geometry(), QRect(250, 100, 600, 40));
}

TEST(LayoutDesigner, ClosingAsksTheSaveQuestionOnlyAfterLayoutChanges) {
  // Toggling the detach box alone does not lead to a question. A move does, and then the answer
  // decides two things separately: whether the main form closes and whether the layout is written.
  // Cancel stops both, No only the writing.
  struct TCase {
    const char* name;
    bool move;      // a window is moved by its fields
    bool detach;    // "Detach (requires restart)" is toggled
    QMessageBox::StandardButton answer;
    int questions;
    bool closes;
    bool saved;
  };
  const TCase cases[] = {
      {"detach only", false, true, QMessageBox::NoButton, 0, true, false},
      {"moved, Yes", true, false, QMessageBox::Yes, 1, true, true},
      {"moved, No", true, false, QMessageBox::No, 1, true, false},
      {"moved, Cancel", true, false, QMessageBox::Cancel, 1, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh form, because all but the last one close it.
    TDesign d;
    d.Select(QStringLiteral("Playlist0"));
    if (c.detach) ClickButton(d.Check("cbDetach"));
    if (c.move) d.Enter("edLeft", QStringLiteral("444"));
    QStringList buttons;
    QString text;
    // The responder has to exist before close() is called, since the question is asked and
    // answered inside that call. In the case without a question it is not run, and `answer` has no
    // effect.
    TModalResponder answers({[&](QWidget* modal) {
      auto* box = static_cast<QMessageBox*>(modal);
      text = box->text();
      for (QAbstractButton* b : box->buttons()) buttons << QString::number(box->standardButton(b), 16);
      PressBoxButton(modal, c.answer);
    }});
    const bool closed = d.form->close();
    QApplication::processEvents();
    EXPECT_EQ(answers.Answered(), c.questions);
    EXPECT_EQ(closed, c.closes);
    if (c.questions) {
      EXPECT_EQ(text, QStringLiteral("Do you want to save the layout into layout.ini?"));
      EXPECT_EQ(buttons.size(), 3);
      EXPECT_EQ(answers.Seen().value(0), QStringLiteral("Confirmation"));
    }
    // Nothing was placed before the start, so the key exists only if the layout was saved. Yes
    // reads back 444; the other three cases fall through to the default of -1.
    EXPECT_EQ(d.f.Config().ReadInteger(ccLayout, QStringLiteral("Playlist0"), QStringLiteral("Left"), -1),
              c.saved ? 444 : -1);
  }
}

TEST(LayoutDesigner, SaveWritesEverySectionAfterOkAndDiscardRereadsTheFileAfterYes) {
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Cartwall"), 5, 6, 400, 200, 3); });
  IConfiguration& config = d.f.Config();
  d.Select(QStringLiteral("Playlist1"));
  d.Enter("edLeft", QStringLiteral("77"));
  ClickButton(d.Check("cbDetach"));

  // Cancel writes nothing.
  TModalResponder cancel({[](QWidget* m) { PressBoxButton(m, QMessageBox::Cancel); }});
  ClickButton(d.Button("btnSave"));
  EXPECT_EQ(cancel.Answered(), 1);
  // Only "Cartwall" was written by the set-up, so a "Playlist1" section here would mean that the
  // cancelled save had written something.
  EXPECT_FALSE(config.SectionExists(ccLayout, QStringLiteral("Playlist1")));
  EXPECT_TRUE(d.designer->Changed());

  QString text;
  TModalResponder ok({[&](QWidget* m) {
    text = static_cast<QMessageBox*>(m)->text();
    PressBoxButton(m, QMessageBox::Ok);
  }});
  ClickButton(d.Button("btnSave"));
  EXPECT_EQ(text, QStringLiteral("Do you want to save the layout into layout.ini?"));
  EXPECT_FALSE(d.designer->Changed());
  // Saving writes every window, including those that were not touched and had no section before.
  // Each value is compared with the live control, so the file must match what is on the screen.
  for (int p = 0; p < d.designer->PositionCount(); ++p) {
    TControlPosition* position = d.designer->Position(p);
    const QString& s = position->Section();
    SCOPED_TRACE(s.toStdString());
    const QRect r = position->Control()->geometry();
    EXPECT_EQ(config.ReadInteger(ccLayout, s, QStringLiteral("Left"), -1), r.x());
    EXPECT_EQ(config.ReadInteger(ccLayout, s, QStringLiteral("Top"), -1), r.y());
    EXPECT_EQ(config.ReadInteger(ccLayout, s, QStringLiteral("Width"), -1), r.width());
    EXPECT_EQ(config.ReadInteger(ccLayout, s, QStringLiteral("Height"), -1), r.height());
    EXPECT_EQ(config.ReadInteger(ccLayout, s, QStringLiteral("ZOrder"), -1), position->ZOrder());
    // The flag written is the state of the check box, toggled above for "Playlist1" alone. The
    // others must get an explicit "off", not a missing key.
    EXPECT_EQ(config.ReadString(ccLayout, s, QStringLiteral("Detached"), {}),
              s == QLatin1String("Playlist1") ? QStringLiteral("on") : QStringLiteral("off"));
  }

  // Moved again, then discarded: No keeps the move, Yes goes back to the file.
  d.Enter("edLeft", QStringLiteral("99"));
  // 12 differs both from the saved z-order of 3 and from the row index of 1, so the final check
  // can tell which of the three values a reread has produced.
  d.designer->PositionOf(QStringLiteral("Cartwall"))->SetZOrder(12);
  TModalResponder no({[&](QWidget* m) {
    text = static_cast<QMessageBox*>(m)->text();
    PressBoxButton(m, QMessageBox::No);
  }});
  ClickButton(d.Button("btnDiscard"));
  EXPECT_EQ(text, QStringLiteral("Do you want discard the layout and load the current layout.ini file?"));
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Playlist1")).x(), 99);
  // The key is removed after the refused discard and before the accepted one. The reread then
  // finds no z-order for "Cartwall" and has to fall back to 1, its row below "Browser", instead of
  // keeping 12.
  config.DeleteKey(ccLayout, QStringLiteral("Cartwall"), QStringLiteral("ZOrder"));
  TModalResponder yes({[](QWidget* m) { PressBoxButton(m, QMessageBox::Yes); }});
  ClickButton(d.Button("btnDiscard"));
  // 77 is the value saved earlier, so the unsaved 99 is gone. The field must follow as well,
  // because the row is still selected.
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Playlist1")).x(), 77);
  EXPECT_EQ(d.Edit("edLeft")->text(), QStringLiteral("77"));
  // A missing z-order gives the row's index.
  EXPECT_EQ(d.designer->PositionOf(QStringLiteral("Cartwall"))->ZOrder(), d.RowOf(QStringLiteral("Cartwall")));
  EXPECT_FALSE(d.designer->Changed());
}

TEST(LayoutDesigner, AutomaticLayoutErasesTheLayoutFileAfterYesAndTellsToRestart) {
  // The placement makes the layout file exist from the start, so that its survival after No and
  // its removal after Yes can both be seen.
  TDesign d([](TLayoutStart& f) { f.Place(QStringLiteral("Playlist0"), 1, 2, 300, 200); });
  IConfiguration& config = d.f.Config();
  d.Select(QStringLiteral("Playlist0"));
  d.Enter("edLeft", QStringLiteral("50"));
  QStringList texts;
  TModalResponder no({[&](QWidget* m) {
    texts << static_cast<QMessageBox*>(m)->text();
    PressBoxButton(m, QMessageBox::No);
  }});
  ClickButton(d.Button("btnAutoLayout"));
  EXPECT_TRUE(config.ConfigExists(ccLayout));
  // The two handlers answer two boxes in turn: the question, then the notice that follows the
  // deletion. The first one records no text because the refused attempt has already stored that
  // question, which leaves exactly two entries in `texts`.
  TModalResponder yes({[&](QWidget* m) { PressBoxButton(m, QMessageBox::Yes); },
                       [&](QWidget* m) {
                         texts << static_cast<QMessageBox*>(m)->text();
                         PressBoxButton(m, QMessageBox::Ok);
                       }});
  ClickButton(d.Button("btnAutoLayout"));
  EXPECT_EQ(yes.Answered(), 2);
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Do you want discard the current layout and switch to automatic "
                                               "layout? This will delete your layout.ini file."),
                                QStringLiteral("Layout file has been deleted. Restart %1 to enable automatic layout.")
                                    .arg(GetProductName())}));
  // The section must be gone from the configuration held in memory as well as from the disk; a
  // copy kept in memory could be written back later.
  EXPECT_FALSE(config.ConfigExists(ccLayout));
  EXPECT_FALSE(QFile::exists(ConfigCategoryFile(d.f.ConfigFolder(), ccLayout)));
  // The move to 50 was not saved, yet it no longer counts as a change once the layout has been
  // given up.
  EXPECT_FALSE(d.designer->Changed());
  // The running form keeps its layout.
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Playlist0")).x(), 50);
}

TEST(LayoutDesigner, ExportWritesTheLayoutAndImportReadsItBackFlagByFlag) {
  QTemporaryDir dir;
  TDesign d;
  // The detach box acts on the selected row, so each window has to be selected before its flag is
  // toggled. "Playlist1" comes last and stays selected through the export and the import.
  d.Select(QStringLiteral("Player1_1"));
  ClickButton(d.Check("cbDetach"));  // on: an unknown flag keeps it
  d.Select(QStringLiteral("Playlist1"));
  ClickButton(d.Check("cbDetach"));  // on: "off" turns it off
  d.Enter("edWidth", QStringLiteral("333"));

  const QString exported = dir.filePath(QStringLiteral("out.ini"));
  QString title;
  TModalResponder save({[&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    // A failed ASSERT leaves only this lambda, not the test, and the dialog would then not be
    // accepted here.
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("ini"));
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Configuration files (*.ini)")});
    dialog->selectFile(exported);
    // QFileDialog declares accept() as protected, while it is public in QDialog, so the call goes
    // through the base class.
    static_cast<QDialog*>(dialog)->accept();
  }});
  ClickButton(d.Button("btnExport"));
  EXPECT_EQ(title, QStringLiteral("Export Layout"));
  {
    QSettings out(exported, QSettings::IniFormat);
    // There is one group for each window, so windows that were not changed are exported too.
    EXPECT_EQ(out.childGroups().size(), d.designer->PositionCount());
    EXPECT_EQ(out.value(QStringLiteral("Playlist1/Width")).toInt(), 333);
    EXPECT_EQ(out.value(QStringLiteral("Playlist1/Detached")).toString(), QStringLiteral("on"));
    EXPECT_EQ(out.value(QStringLiteral("Toolbar/Detached")).toString(), QStringLiteral("off"));
    EXPECT_EQ(out.value(QStringLiteral("Toolbar/ZOrder")).toInt(), d.designer->PositionOf("Toolbar")->ZOrder());
  }
  // The export changes neither the layout file nor the changed state.
  EXPECT_FALSE(d.f.Config().ConfigExists(ccLayout));
  EXPECT_TRUE(d.designer->Changed());

  const QString imported = dir.filePath(QStringLiteral("in.ini"));
  {
    // The block closes the file, which flushes it to disk before the import reads it.
    QFile file(imported);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The sections cover the forms a flag can take: "on", "1" and "true" switch it on, "off"
    // switches it off, and "maybe" leaves it as it is. "Playlist1" also has a width that is no
    // number, "Cartwall" has one key alone, and "Browser" and "Toolbar" are left out.
    file.write("[Player0_0]\nLeft=11\nTop=12\nWidth=130\nHeight=140\nZOrder=9\nDetached=on\n"
               "[Player0_1]\nDetached=1\n"
               "[Player1_0]\nDetached=true\n"
               "[Player1_1]\nDetached=maybe\n"
               "[Playlist1]\nDetached=off\nWidth=wide\n"
               "[Cartwall]\nLeft=8\n");
  }
  const QRect browserBefore = d.BoundsOf(QStringLiteral("Browser"));
  const int browserZ = d.designer->PositionOf("Browser")->ZOrder();
  const QRect cartBefore = d.BoundsOf(QStringLiteral("Cartwall"));
  // SaveLayout is called directly because, unlike the button, it asks no question. It clears the
  // changed state, so that the import can be seen to set it, and it creates the layout file whose
  // bytes are compared at the end.
  d.designer->SaveLayout();
  ASSERT_FALSE(d.designer->Changed());
  const QByteArray layoutBefore = [&] {
    QFile f(ConfigCategoryFile(d.f.ConfigFolder(), ccLayout));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  TModalResponder open({[&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters().size(), 2);
    dialog->selectFile(imported);
    static_cast<QDialog*>(dialog)->accept();
  }});
  ClickButton(d.Button("btnImport"));
  EXPECT_EQ(title, QStringLiteral("Import Layout"));
  struct TFlag {
    const char* section;
    bool detached;
  };
  // "Player1_1" is on because it was on before and "maybe" does not alter it. "Toolbar" is not in
  // the file and keeps its off.
  for (const TFlag& c : {TFlag{"Player0_0", true}, TFlag{"Player0_1", true}, TFlag{"Player1_0", true},
                         TFlag{"Player1_1", true}, TFlag{"Playlist1", false}, TFlag{"Toolbar", false}}) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(d.designer->PositionOf(QString::fromLatin1(c.section))->Detached(), c.detached);
  }
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Player0_0")), QRect(11, 12, 130, 140));
  EXPECT_EQ(d.designer->PositionOf("Player0_0")->ZOrder(), 9);
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Playlist1")).width(), 333);  // not a number: kept
  // Only "Left" is given, so the window shifts sideways and keeps its top and size. If it had
  // stood at x = 20, it would be translated by 8 - 20 = -12.
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Cartwall")), cartBefore.translated(8 - cartBefore.x(), 0));
  // A section without "ZOrder" takes its row index.
  EXPECT_EQ(d.designer->PositionOf("Cartwall")->ZOrder(), d.RowOf(QStringLiteral("Cartwall")));
  // A window the file does not name stays as it was.
  EXPECT_EQ(d.BoundsOf(QStringLiteral("Browser")), browserBefore);
  EXPECT_EQ(d.designer->PositionOf("Browser")->ZOrder(), browserZ);
  // An import counts as an unsaved change: it alters the windows on the screen, while the layout
  // file still holds what SaveLayout wrote.
  EXPECT_TRUE(d.designer->Changed());
  // The fields show the selected row (Playlist1) after the import; the layout file is untouched.
  EXPECT_FALSE(d.Check("cbDetach")->isChecked());
  QFile after(ConfigCategoryFile(d.f.ConfigFolder(), ccLayout));
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  // The comparison is byte for byte, so even rewriting the file with equal values in another order
  // would fail.
  EXPECT_EQ(after.readAll(), layoutBefore);
}
