// "Manage Templates" and "Edit Hour Template" on an SQLite music database: new, copied, edited and
// deleted hour templates as stored by the template routes, what a user below Manager may do, the
// errors shown, and the item list's rows: times, underrun rows, and what each position draws from.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTreeView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/scale_runs.h"
#include "db_gui_fixture.h"
#include "gui/gui_test_support.h"
#include "musicdb_ui/db_admin_templates.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Waits for the responder to have answered every window.
bool RunEvents(TModalResponder& responder) {
  // The limit of 5000 ends the wait even if an expected window never opens. The result is then
  // false, and the callers' EXPECT_TRUE reports it instead of the test hanging.
  return test::RunEventsUntil([&] { return responder.Done(); }, 5000);
}

// Fixture for the template dialogs. Its helpers store and read templates through the connection's
// request routes, not through the widgets, so a test can compare what a form shows with what the
// database really holds. Every test using it is a TEST_P and runs once for each dialect in the
// instantiation at the end.
class AdminTemplates : public DBGUIFixture {
 protected:
  // The base set-up comes first because the connection is used right after it. The connection is
  // active before a test body starts, since most of them store templates, create folders or open a
  // form at once.
  void SetUp() override {
    DBGUIFixture::SetUp();
    music->SetActiveSync();
  }

  // The level is the connection's from its log-in on.
  void LogInAs(TDBUserLevel level) {
    // Closing first makes the next activation a new log-in, which is when the level counts. Data a
    // test needs is stored before this is called with a lower level.
    music->SetActive(false);
    music->SetLimitUserLevel(level);
    music->SetActiveSync();
  }
  // The object comes from the factory by class ID, and the cast gives null if it is not a template
  // item. Callers use the result directly, so classID has to name a kind of template item.
  Ref<IDBTemplateItem> NewItem(const char* classID) {
    return std::dynamic_pointer_cast<IDBTemplateItem>(gui->GetFactory()->CreateObjectByClassID(
        QString::fromLatin1(IDBTemplateItem::IID), QString::fromLatin1(classID)));
  }
  // Posts a template without opening any dialog and returns the ID from the reply. Tests call it
  // before they build the form, so the form's list already has the row. Without kinds the hour
  // holds just its start and end markers.
  QString Store(const QString& name, std::initializer_list<const char*> kinds = {"StartOfHour", "EndOfHour"}) {
    Ref<IDBTemplate> stored = CreateObject<TDBTemplate>(gui);
    stored->SetName(name);
    for (const char* kind : kinds) stored->Add(NewItem(kind));
    return music
        ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/hour/items"), {}, stored->Save(0), nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  // Name and class IDs of the positions of every stored hour template, by name.
  QStringList Stored() {
    // Each list entry gives the ID, and the template is then loaded by it to get at its positions.
    // The lines are sorted so that a comparison does not depend on the order the route answers in.
    // "Morning (Copy):..." comes before "Morning:..." because a space sorts before a colon.
    QStringList lines;
    Ref<IPersistentArray> list =
        music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/hour/items"), {}, nullptr, nullptr)
            ->AsArray();
    for (int i = 0; i < list->GetCount(); ++i) {
      const QString id = list->GetItem(i)->AsObject()->FindString(QStringLiteral("ID"), {});
      Ref<IDBTemplate> t = music->LoadTemplate(id);
      QStringList kinds;
      for (int k = 0; k < t->GetCount(); ++k) kinds << t->GetItem(k)->GetImplementor()->GetClassInfo()->GetClassID();
      lines << t->GetName() + u':' + kinds.join(u',');
    }
    lines.sort();
    return lines;
  }
  // Unlike Stored(), this keeps the order on screen, so comparing the result also checks where a
  // row stands.
  static QStringList Rows(QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    return rows;
  }
  // A real click, so a disabled button does nothing. The search is for QAbstractButton, which
  // covers push buttons and tool buttons alike. A failed ASSERT leaves only this helper: the
  // failure is recorded, but the calling test goes on.
  static void Press(QWidget* form, const char* button) {
    auto* b = Find<QAbstractButton>(form, QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // The click goes to the viewport because visualItemRect gives viewport coordinates. The form has
  // to be shown before, so that the row has a place to click.
  static void SelectRow(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    ASSERT_EQ(list->currentRow(), row);
  }
};

TEST_P(AdminTemplates, NewAndCopyArePostedAndTheListFollows) {
  Store(QStringLiteral("Morning"), {"StartOfHour", "Random", "EndOfHour"});
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbHourTemplates"));
  EXPECT_EQ(Rows(list), QStringList({"Morning"}));
  QString title, page;
  {
    // The responder has to exist before the click: the dialog is modal and is answered while Press
    // is still running. That is why Done() can be checked straight after the click here, with no
    // further waiting.
    TModalResponder responder({[&](QWidget* modal) {
      title = modal->windowTitle();
      page = Find<QTabWidget>(modal, QStringLiteral("pcMain"))->currentWidget()->objectName();
      Press(modal, "btnOk");
    }});
    Press(&form, "btnNewHour");
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(title, QStringLiteral("Edit Hour Template - New template"));
  EXPECT_EQ(page, QStringLiteral("tsGeneral"));
  // The dialog was confirmed without typing, so the row carries the default name. The stored lines
  // further down show that such a template is not empty: it begins with StartOfHour and EndOfHour.
  EXPECT_EQ(Rows(list), QStringList({"Morning", "New template"}));

  // Copy works on the selected row. Row 0 is "Morning", as the check of the rows has just shown.
  SelectRow(list, 0);
  {
    TModalResponder responder({[&](QWidget* modal) {
      page = Find<QTabWidget>(modal, QStringLiteral("pcMain"))->currentWidget()->objectName();
      Press(modal, "btnOk");
    }});
    Press(&form, "btnCopyHour");
  }
  EXPECT_EQ(page, QStringLiteral("tsGeneral")) << "a copy is a new template";
  // The copy has all three positions of its source, and the source itself is unchanged. Only the
  // name differs, by the added " (Copy)".
  EXPECT_EQ(Stored(), QStringList({"Morning (Copy):StartOfHour,Random,EndOfHour", "Morning:StartOfHour,Random,EndOfHour",
                                   "New template:StartOfHour,EndOfHour"}));
  EXPECT_EQ(list->count(), 3);
}

TEST_P(AdminTemplates, EditRenamesTheRowAndAnEmptyNameIsRefused) {
  Store(QStringLiteral("Morning"));
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbHourTemplates"));
  SelectRow(list, 0);
  QString title, page, refusal;
  bool stayed = false;
  {
    // Three answers for three windows in turn: the edit dialog, the refusal, and the edit dialog
    // again once the refusal is closed. The first answer must return before OK is clicked, or the
    // responder would still be busy with it when the refusal opens.
    TModalResponder responder({[&](QWidget* modal) {
                                 title = modal->windowTitle();
                                 page = Find<QTabWidget>(modal, QStringLiteral("pcMain"))->currentWidget()->objectName();
                                 Find<QLineEdit>(modal, QStringLiteral("edName"))->clear();
                                 // The refusal is a window of its own: clicked once this answer is done.
                                 QTimer::singleShot(0, modal, [modal] { Press(modal, "btnOk"); });
                               },
                               [&](QWidget* modal) {
                                 refusal = static_cast<QMessageBox*>(modal)->text();
                                 QTest::keyClick(modal, Qt::Key_Return);
                               },
                               [&](QWidget* modal) {
                                 // The title was taken from the first window, so an equal title
                                 // means the same dialog is still open. It still names "Morning"
                                 // although the name field is empty by now. The field being empty,
                                 // the typed text becomes the whole name.
                                 stayed = modal->windowTitle() == title;
                                 QTest::keyClicks(Find<QLineEdit>(modal, QStringLiteral("edName")),
                                                  QStringLiteral("Evening"));
                                 Press(modal, "btnOk");
                               }});
    Press(&form, "btnEditHour");
    EXPECT_TRUE(RunEvents(responder));
  }
  EXPECT_EQ(title, QStringLiteral("Edit Hour Template - Morning"));
  // An existing template opens on its items, whereas new and copied ones open on the general page
  // with the name.
  EXPECT_EQ(page, QStringLiteral("tsItems"));
  EXPECT_EQ(refusal, QStringLiteral("You must enter a name."));
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Rows(list), QStringList({"Evening"}));
  EXPECT_EQ(Stored(), QStringList({"Evening:StartOfHour,EndOfHour"})) << "stored by PUT, not a second template";
}

TEST_P(AdminTemplates, DeleteAsksWithNoPreselectedAndRemovesTheRow) {
  Store(QStringLiteral("Morning"));
  Store(QStringLiteral("Evening"));
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbHourTemplates"));
  SelectRow(list, 0);
  // The text is read from the list because the test does not assume which of the two templates
  // comes first. The later check then looks for exactly the row that was selected.
  const QString first = list->item(0)->text();
  QString question;
  bool noPreselected = false;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      question = box->text();
      // The default button is what Enter triggers. It is checked here as a property and by the key
      // press below as behaviour, where both rows must remain.
      noPreselected = box->defaultButton() == box->button(QMessageBox::No);
      QTest::keyClick(modal, Qt::Key_Return);
    }});
    Press(&form, "btnDeleteHour");
  }
  EXPECT_EQ(question, QStringLiteral("Delete template? This cannot be undone."));
  EXPECT_TRUE(noPreselected);
  EXPECT_EQ(list->count(), 2) << "Enter takes No";
  {
    // The row is still selected after the refused deletion, so the same button asks again. This
    // time Yes is clicked explicitly, as Enter would take No.
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    }});
    Press(&form, "btnDeleteHour");
  }
  EXPECT_EQ(list->count(), 1);
  EXPECT_FALSE(Rows(list).contains(first));
  // The row is gone from the list and the template from the database as well: of two stored
  // templates one is left.
  EXPECT_EQ(Stored().size(), 1);
}

TEST_P(AdminTemplates, BelowManagerTemplatesAreBrowsedButNotChanged) {
  Store(QStringLiteral("Morning"), {"StartOfHour", "Random", "EndOfHour"});
  // The template is stored before this log-in, while the connection still has the fixture's level.
  // The form is built afterwards, so it sees the lower level from the start.
  LogInAs(ulDJ);
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbHourTemplates"));
  SelectRow(list, 0);
  for (const char* name : {"acNewHour", "acCopyHour", "acDeleteHour", "acNewMusic"}) {
    SCOPED_TRACE(name);
    // An action that is not there at all counts the same as a disabled one: either way the user
    // cannot start it.
    EXPECT_FALSE(Find<QAction>(&form, QString::fromLatin1(name)) && Find<QAction>(&form, QString::fromLatin1(name))->isEnabled());
  }
  // The flags start as true and the count as 0, the opposite of what is expected, so the checks
  // fail if the dialog never opens and the answer never runs.
  bool okEnabled = true, addEnabled = true, nameEnabled = true;
  int rows = 0;
  {
    TModalResponder responder({[&](QWidget* modal) {
      okEnabled = Find<QPushButton>(modal, QStringLiteral("btnOk"))->isEnabled();
      nameEnabled = Find<QLineEdit>(modal, QStringLiteral("edName"))->isEnabled();
      auto* editor = Find<TEditDBTemplateForm>(modal, QStringLiteral("EditDBTemplateForm"));
      addEnabled = Find<QAction>(editor, QStringLiteral("acAdd"))->isEnabled();
      // The positions, without the underrun row the unfilled hour puts before its end.
      QAbstractItemModel* model = editor->TemplateView()->model();
      // The first column holds the position number and is empty on an underrun row. StartOfHour,
      // Random and EndOfHour have numbers and count as 1 each, which makes 3 however many underrun
      // rows are between them.
      for (int row = 0; row < model->rowCount(); ++row) rows += model->index(row, 0).data().toString().isEmpty() ? 0 : 1;
      Press(modal, "btnCancel");
    }});
    // A double click opens the dialog for this user too. It is left with Cancel, as OK is
    // disabled.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_FALSE(okEnabled);
  EXPECT_FALSE(nameEnabled);
  EXPECT_FALSE(addEnabled);
  EXPECT_EQ(rows, 3) << "browsing works";
}

TEST_P(AdminTemplates, LoadAndSaveErrorsAreShownAndTheListStays) {
  Store(QStringLiteral("Morning"));
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbHourTemplates"));
  SelectRow(list, 0);
  // The connection gone while the dialog is open: saving the edit fails.
  QString saveError;
  {
    TModalResponder responder({[&](QWidget* modal) {
                                 // The connection is closed inside the answer, when the template
                                 // has already been loaded. Closed any earlier, the loading would
                                 // fail and the dialog would not open.
                                 music->SetActive(false);
                                 QTest::keyClicks(Find<QLineEdit>(modal, QStringLiteral("edName")), QStringLiteral("!"));
                                 Press(modal, "btnOk");
                               },
                               [&](QWidget* modal) {
                                 saveError = static_cast<QMessageBox*>(modal)->text();
                                 QTest::keyClick(modal, Qt::Key_Return);
                               }});
    Press(&form, "btnEditHour");
    EXPECT_TRUE(RunEvents(responder));
  }
  EXPECT_TRUE(saveError.startsWith(QStringLiteral("Error saving template: "))) << saveError.toStdString();
  // The typed "!" must not show up in the list: a row takes its new name only after the template
  // has been saved.
  EXPECT_EQ(Rows(list), QStringList({"Morning"}));
  // Loading fails as long as the connection is gone.
  QString loadError;
  {
    // The connection is still closed from the block above, so the first window is the error itself
    // and not the edit dialog.
    TModalResponder responder({[&](QWidget* modal) {
      loadError = static_cast<QMessageBox*>(modal)->text();
      QTest::keyClick(modal, Qt::Key_Return);
    }});
    Press(&form, "btnEditHour");
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_TRUE(loadError.startsWith(QStringLiteral("Error loading template: "))) << loadError.toStdString();
}

TEST_P(AdminTemplates, TheItemListShowsTimesUnderrunsAndSources) {
  const QString pop = music->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  Ref<IPlaylistItem> song = gui->GetFactory()->CreateFilePlaylistItem(storageRoot + QStringLiteral("/pop/a.mp3"), {});
  song->SetTitle(QStringLiteral("Song A"));
  // The song is saved to the database to get an ID, because a Specific position refers to its item
  // by ID. The source cell later shows that ID together with the title.
  const QString songID =
      music->SavePlaylistItemEx(song, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  Ref<IDBTemplate> tpl = CreateObject<TDBTemplate>(gui);
  // Adds the item first and returns it for setting up afterwards. The template keeps the same
  // object, so later changes through dummy and fixed reach the template the editor shows.
  auto add = [&](const char* kind) {
    Ref<IDBTemplateItem> item = NewItem(kind);
    tpl->Add(item);
    return item;
  };
  add("StartOfHour");
  Ref<IDBTemplateItem> dummy = add("Dummy");
  dummy->SetDuration(60);
  dummy->SetField(QStringLiteral("ItemTitle"), QStringLiteral("Intro"));
  // Fixed at 00:02:30: the hour's first minute leaves 90 seconds open before it.
  Ref<IDBTemplateItem> fixed = add("Random");
  fixed->SetTiming(timHard);
  // The fixed time is a fraction of a day, in which 150 / 86400 stands for 150 seconds, while
  // durations are plain seconds. The dummy ends at 60, so 150 - 60 = 90 seconds stay open: an
  // underrun row at 00:01:00 lasting 00:01:30.
  fixed->SetFixTime(150.0 / 86400);
  fixed->SetDuration(30);
  std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(fixed)->SetFolder(pop);
  std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(fixed)->SetItemType(pitJingle);
  std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(fixed)->GetAttributes()->AddValue(QStringLiteral("Mood"),
                                                                                         QStringLiteral("calm"));
  Ref<IDBTemplateItem> gone = add("Random");
  // No folder with this ID was created, so the source cell can only show "?". The sub-playlist
  // below is shown the same way.
  std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(gone)->SetFolder(QStringLiteral("999"));
  Ref<IDBTemplateItem> specific = add("Specific");
  std::dynamic_pointer_cast<ISpecificDBTemplateItem>(specific)->SetItem(songID);
  Ref<IDBTemplateItem> block = add("MusicBlock");
  block->SetField(QStringLiteral("Block"), 3);
  Ref<IDBTemplateItem> sub = add("NextFromSubPlaylist");
  std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(sub)->SetSubPlaylist(200);
  Ref<IDBTemplateItem> ad = add("Advertising");
  ad->SetField(QStringLiteral("Block"), 9);

  TEditDBTemplateForm editor(nullptr, gui, music);
  editor.SetTemplate(tpl);
  editor.show();
  TDBTemplateTreeView* view = editor.TemplateView();
  QApplication::processEvents();
  auto rowText = [&](int row) {
    QStringList cells;
    for (int column = 0; column < 6; ++column) cells << view->model()->index(row, column).data().toString();
    return cells.join(u'|');
  };
  QStringList shown;
  for (int row = 0; row < view->model()->rowCount(); ++row) shown << rowText(row);
  // From row 4 on, the time, duration and kind are copied from the shown row itself, so only the
  // number, the source and the last cell are checked there. The underrun row has no number, so row
  // 4 is position 4, while row 1 was position 2. value() gives an empty string for a row that does
  // not exist, so this list can be built before the row count is checked.
  const QStringList expected = {
      "1|00:00:00|00:00:00|Start of hour marker||",
      "2|00:00:00|00:01:00|Dummy|Intro|",
      "|00:01:00|00:01:30|Underrun||",
      "3|00:02:30|00:00:30|Random item from folder|Pop|Type=Jingle, Mood=calm",
      "4|" + shown.value(4).section(u'|', 1, 3) + "|?|",
      "5|" + shown.value(5).section(u'|', 1, 3) + "|" + songID + ": Song A|",
      "6|" + shown.value(6).section(u'|', 1, 3) + "|Block 3|",
      "7|" + shown.value(7).section(u'|', 1, 3) + "|?|",
      "8|" + shown.value(8).section(u'|', 1, 3) + "|9: Block 9|",
  };
  ASSERT_GE(shown.size(), 9);
  // Just the first nine rows are compared: eight positions and the underrun row. Further rows may
  // follow them.
  EXPECT_EQ(shown.mid(0, 9), expected);
  // Rows in their class colour (the dummy has none), the underrun row red.
  EXPECT_FALSE(view->RowColor(1).isValid());
  EXPECT_EQ(view->RowColor(2), QColor(255, 0, 0));
  EXPECT_EQ(view->RowColor(3), QColor(176, 229, 124));
  EXPECT_GE(view->visualRect(view->model()->index(0, 0)).height(), 24);
  // The "Time" column is at least as wide as given and holds its picture and the longest time.
  const int widths[] = {30, 80, 80, 150};
  // The width of the "Time" column depends on the font, so it has a lower limit only. The other
  // three must have exactly the given width.
  for (int column = 0; column < 4; ++column) {
    if (column == 1) {
      EXPECT_GE(view->header()->sectionSize(column), widths[column]);
    } else {
      EXPECT_EQ(view->header()->sectionSize(column), widths[column]);
    }
  }
  EXPECT_GE(view->header()->sectionSize(1),
            16 + view->fontMetrics().horizontalAdvance(QStringLiteral("-00:00:00")));

  // The "Time" cell's picture: each position's timing, the underrun sign on the underrun row.
  auto timeIcon = [&](int row) {
    // QIcon has no comparison of its own. Copies of one icon share a cache key, so equal keys mean
    // the same stored picture.
    return qvariant_cast<QIcon>(view->model()->index(row, 1).data(Qt::DecorationRole)).cacheKey();
  };
  // Checked first because null icons have equal keys too, and the comparisons below would then
  // prove nothing.
  EXPECT_FALSE(qvariant_cast<QIcon>(view->model()->index(0, 1).data(Qt::DecorationRole)).isNull());
  EXPECT_EQ(timeIcon(0), StoreIcon16(QStringLiteral("timing_hard")).cacheKey());  // start of hour
  EXPECT_EQ(timeIcon(1), StoreIcon16(QStringLiteral("timing_normal")).cacheKey());
  EXPECT_EQ(timeIcon(2), StoreIcon16(QStringLiteral("dbicon_underrun")).cacheKey());
  EXPECT_EQ(timeIcon(3), StoreIcon16(QStringLiteral("timing_hard")).cacheKey());
  fixed->SetTiming(timSoft);
  // The timing was changed on the item, not through the view, so the picture follows only while
  // events run. The wait ends early once it matches, and the check after it reports a mismatch.
  test::RunEventsUntil([&] { return timeIcon(3) == StoreIcon16(QStringLiteral("timing_soft")).cacheKey(); }, 5000);
  EXPECT_EQ(timeIcon(3), StoreIcon16(QStringLiteral("timing_soft")).cacheKey());
  EXPECT_TRUE(view->model()->index(1, 2).data(Qt::DecorationRole).isNull());

  // Without the gap the underrun row goes at the next synchronisation.
  dummy->SetDuration(150);
  // With 150 seconds the dummy ends exactly where the fixed position starts, so the gap is 0. The
  // view is then back to one row for each of the eight positions.
  test::RunEventsUntil([&] { return view->model()->rowCount() == int(tpl->GetCount()); }, 5000);
  EXPECT_EQ(view->model()->rowCount(), tpl->GetCount());
  for (int row = 0; row < view->model()->rowCount(); ++row)
    EXPECT_NE(view->model()->index(row, 3).data().toString(), QStringLiteral("Underrun"));
}

TEST_P(AdminTemplates, SourceCellsEditInPlaceForManagersOnly) {
  const QString pop = music->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  const QString rock = music->CreateFolder(QStringLiteral("Rock"), QStringLiteral("root"));
  Ref<IDBTemplate> tpl = CreateObject<TDBTemplate>(gui);
  Ref<IDBTemplateItem> random = NewItem("Random");
  std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(random)->SetFolder(pop);
  tpl->Add(random);
  tpl->Add(NewItem("NextFromSubPlaylist"));
  tpl->Add(NewItem("Dummy"));
  // Reads the folder from the template item, not from the cell, so it shows whether an edit really
  // arrived there.
  auto folderOf = [&] { return std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(random)->GetFolder(); };
  // The order of the rounds matters. Both use the same template, and the DJ round expects the
  // folder "Rock" that the Manager round has chosen.
  for (const bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "Manager" : "DJ");
    if (!manager) LogInAs(ulDJ);
    TEditDBTemplateForm editor(nullptr, gui, music);
    editor.SetTemplate(tpl);
    editor.resize(900, 400);
    editor.show();
    TDBTemplateTreeView* view = editor.TemplateView();
    QApplication::processEvents();
    // Looked up anew each time, since the combo box exists only while a cell is being edited. A
    // pointer from an earlier edit must not be used again.
    auto cellEditor = [&] { return view->findChild<QComboBox*>(QStringLiteral("cbCellEditor")); };
    auto clickSource = [&](int row) {
      const QModelIndex cell = view->model()->index(row, TDBTemplateTreeView::colFolder);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
      QApplication::processEvents();
    };
    clickSource(0);
    if (!manager) {
      EXPECT_EQ(cellEditor(), nullptr) << "below Manager nothing edits";
      EXPECT_EQ(folderOf(), rock);
      continue;
    }
    // Enter takes the choice.
    QComboBox* box = cellEditor();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText().trimmed(), QStringLiteral("Pop"));
    // One step down goes from "Pop" to "Rock". The folder is checked in the item and in the cell,
    // so both must have taken the choice.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(folderOf(), rock);
    EXPECT_EQ(view->model()->index(0, TDBTemplateTreeView::colFolder).data().toString(), QStringLiteral("Rock"));
    // Escape drops it.
    clickSource(2);
    // The click on the dummy's row before this one leaves the cell, so this click starts a new
    // edit.
    clickSource(0);
    box = cellEditor();
    ASSERT_NE(box, nullptr);
    // One step up would choose "Pop" again. The folder must still be "Rock" after Escape, which
    // shows the choice was dropped and not stored.
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(folderOf(), rock);
    // The sub-playlist position edits the same way; a dummy has no editor.
    clickSource(1);
    EXPECT_NE(cellEditor(), nullptr);
    EXPECT_FALSE(view->model()->flags(view->model()->index(2, TDBTemplateTreeView::colFolder)) & Qt::ItemIsEditable);
  }
}

TEST_P(AdminTemplates, PaletteButtonsDroppedOnTheListMakeNewPositionsThere) {
  for (const bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "Manager" : "DJ");
    if (!manager) LogInAs(ulDJ);
    // A new template for each round, because the Manager round adds positions and the DJ round has
    // to start from just the two markers.
    Ref<IDBTemplate> tpl = CreateObject<TDBTemplate>(gui);
    tpl->Add(NewItem("StartOfHour"));
    tpl->Add(NewItem("EndOfHour"));
    TEditDBTemplateForm editor(nullptr, gui, music);
    editor.SetTemplate(tpl);
    editor.resize(900, 500);
    editor.show();
    QApplication::processEvents();
    auto* button = Find<QToolButton>(&editor, QStringLiteral("btnPaletteRandom"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Random item from folder"));
    TDBTemplateTreeView* view = editor.TemplateView();
    auto drop = [&](const char* classID, const QPoint& at) {
      // The caller owns the returned data. The pointer keeps it alive through all three events,
      // which refer to it without owning it.
      std::unique_ptr<QMimeData> data(TEditDBTemplateForm::PaletteMimeData(QString::fromLatin1(classID)));
      // Enter, move and drop are sent in the order of a real drag, and to the viewport, where an
      // item view receives them. The view can refuse the drag at any of these steps.
      QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &enter);
      QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &move);
      QDropEvent dropped(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, {});
      QApplication::sendEvent(view->viewport(), &dropped);
      QApplication::processEvents();
    };
    // The first drop is on the row after the start marker, so "Random" lands between the two
    // markers. The second is 5 pixels above the lower edge, below the last row, so "Dummy" goes to
    // the very end, even after EndOfHour.
    drop("Random", view->visualRect(view->model()->index(1, 0)).center());
    drop("Dummy", QPoint(20, view->viewport()->height() - 5));
    QStringList kinds;
    for (int i = 0; i < tpl->GetCount(); ++i) kinds << tpl->GetItem(i)->GetImplementor()->GetClassInfo()->GetClassID();
    if (manager) {
      EXPECT_EQ(kinds, QStringList({"StartOfHour", "Random", "EndOfHour", "Dummy"}));
    } else {
      EXPECT_EQ(kinds, QStringList({"StartOfHour", "EndOfHour"})) << "below Manager nothing is dropped";
    }
  }
}

// On a 1280 x 720 screen at 100 % and at 200 % (640 x 360 logical pixels) "Edit Hour Template"
// opens whole on the screen with OK and Cancel in view: at 100 % at its full size with nothing to
// scroll, at 200 % with its pages scrolling.
TEST_P(AdminTemplates, TheEditDialogFitsA720PixelScreenWithItsButtonsInView) {
  QTemporaryDir dir;
  const QString platform = test::StudioScreen(dir);
  // The stars are needed because the full name of a TEST_P also has the instantiation's prefix and
  // the parameter's name. The temporary directory has to last until both runs are over.
  for (const char* scale : {"1", "2"})
    test::RunAtScale(scale, platform, "*AdminTemplates.DISABLED_TheEditDialogFitsTheScreen*");
}

// Run only by the test above, at the scale it sets.
TEST_P(AdminTemplates, DISABLED_TheEditDialogFitsTheScreen) {
  Ref<IDBTemplate> tpl = CreateObject<TDBTemplate>(gui);
  tpl->SetName(QStringLiteral("Morning"));
  tpl->Add(NewItem("StartOfHour"));
  tpl->Add(NewItem("EndOfHour"));
  TDBAdminTemplateEditForm form(nullptr, false, tpl, music, gui);
  form.show();
  ASSERT_TRUE(test::RunEventsUntil([&] { return form.isVisible() && form.height() > 0; }, 5000));
  // The condition is never true, so this simply lets events run for the given time, and the layout
  // can settle before anything is measured.
  test::RunEventsUntil([] { return false; }, 100);
  const bool large = form.devicePixelRatioF() >= 1.5;
  const QRect free = form.screen()->availableGeometry();
  // Makes sure that the run really has the intended screen: 720 pixels at scale 1, or 720 / 2 =
  // 360 logical pixels at scale 2. On another screen the checks below would mean nothing.
  ASSERT_EQ(free.height(), large ? 360 : 720);
  EXPECT_TRUE(free.contains(form.frameGeometry())) << form.width() << "x" << form.height();
  auto* area = Find<QScrollArea>(&form, QStringLiteral("sbMain"));
  ASSERT_NE(area, nullptr);
  if (!large) {
    // The full height of 520 fits into 720 but not into 360, which is why only the larger scale
    // needs scrolling.
    EXPECT_EQ(form.size(), QSize(760, 520));
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  } else {
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the pages scroll";
  }
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "only the height scrolls";
  // The palette takes as many columns as fit: every label whole, at either scale.
  auto* palette = Find<QWidget>(&form, QStringLiteral("pnlPalette"));
  ASSERT_NE(palette, nullptr);
  const QList<QToolButton*> kinds = palette->findChildren<QToolButton*>();
  ASSERT_GT(kinds.size(), 5);
  for (const QToolButton* button : kinds) {
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    // The button's right edge is converted to palette coordinates, so a button sticking out on the
    // right is found even if its own width is sufficient.
    EXPECT_LE(button->mapTo(palette, QPoint(button->width(), 0)).x(), palette->width());
  }
  for (const char* name : {"btnOk", "btnCancel"}) {
    auto* button = Find<QPushButton>(&form, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    // The position is converted to form coordinates, as the button may sit in a nested widget. A
    // visible button can still lie outside the form's area, hence both checks.
    const QRect at(button->mapTo(&form, QPoint()), button->size());
    EXPECT_TRUE(form.rect().contains(at)) << name;
  }
  // The buttons work where they are: Cancel closes the dialog.
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_TRUE(test::RunEventsUntil([&] { return !form.isVisible(); }, 5000));
}

TEST_P(AdminTemplates, ExportAndImportGoThroughFilesAndShowTheirErrors) {
  Ref<IDBTemplate> tpl = CreateObject<TDBTemplate>(gui);
  tpl->SetName(QStringLiteral("Morning"));
  tpl->Add(NewItem("StartOfHour"));
  tpl->Add(NewItem("MusicBlock"));
  tpl->Add(NewItem("EndOfHour"));
  TEditDBTemplateForm editor(nullptr, gui, music);
  editor.SetTemplate(tpl);
  editor.show();
  auto chooseFile = [](const QString& file) {
    // The returned function keeps its own copy of the file name, because it runs later, when the
    // dialog opens. accept() is called through QDialog, where it is public; in QFileDialog it is
    // protected.
    return [file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();
    };
  };
  const QString file = root.filePath(QStringLiteral("morning.xml"));
  QString title;
  {
    TModalResponder responder({[&](QWidget* modal) {
      title = modal->windowTitle();
      chooseFile(file)(modal);
    }});
    QTest::mouseClick(Find<QToolButton>(&editor, QStringLiteral("tbExport")), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(title, QStringLiteral("Save Hour Template"));
  ASSERT_TRUE(QFile::exists(file));

  Ref<IDBTemplate> other = CreateObject<TDBTemplate>(gui);
  // The import starts from an empty template, so the three positions found afterwards can only
  // come from the file. They are read through other, which shows that the import fills the
  // editor's template and does not swap it for another.
  editor.SetTemplate(other);
  {
    TModalResponder responder({[&](QWidget* modal) {
      title = modal->windowTitle();
      chooseFile(file)(modal);
    }});
    QTest::mouseClick(Find<QToolButton>(&editor, QStringLiteral("tbImport")), Qt::LeftButton);
  }
  EXPECT_EQ(title, QStringLiteral("Load Hour Template"));
  ASSERT_EQ(other->GetCount(), 3);
  EXPECT_EQ(other->GetItem(1)->GetImplementor()->GetClassInfo()->GetClassID(), QStringLiteral("MusicBlock"));

  // A file that is no template: the error names it, the list stays.
  const QString broken = root.filePath(QStringLiteral("broken.xml"));
  {
    // The block closes the file at its end, so the text is on disk before the import reads it.
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not xml at all");
  }
  QString error;
  {
    // Two windows are answered here: the file dialog, then the error message that follows from the
    // chosen file.
    TModalResponder responder({chooseFile(broken), [&](QWidget* modal) {
                                 error = static_cast<QMessageBox*>(modal)->text();
                                 QTest::keyClick(modal, Qt::Key_Return);
                               }});
    QTest::mouseClick(Find<QToolButton>(&editor, QStringLiteral("tbImport")), Qt::LeftButton);
    EXPECT_TRUE(RunEvents(responder));
  }
  EXPECT_TRUE(error.startsWith(QStringLiteral("Error loading ") + broken + QStringLiteral(": "))) << error.toStdString();
  // The three positions from the successful import are still there, so a failed one does not empty
  // the template first.
  EXPECT_EQ(other->GetCount(), 3);
}

// Only the first dialect is used, so each test runs once, on SQLite.
INSTANTIATE_TEST_SUITE_P(SQLite, AdminTemplates, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
