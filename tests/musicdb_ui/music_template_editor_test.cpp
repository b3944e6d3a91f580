// "Edit Music Template" on an SQLite music database, and the music tab of "Manage Templates": the
// block settings kept per block until OK, "Configure..." for external sources, folders added by
// double-click, the texts of block entries and transition rules, and the templates stored through
// the music template routes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "db_gui_fixture.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_templates.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_admin_templates.h"
#include "musicdb_ui/db_music_template_forms.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Adds a small folder tree, root > Pop > Oldies, to the database GUI fixture, along with helpers
// that operate tabs and combo boxes by mouse and keyboard. Templates are built in memory by
// NewTemplate and reach the database through Store or a dialog; the tests compare what the editors
// display with what the template object or the routes return.
class MusicTemplateEditor : public DBGUIFixture {
 protected:
  void SetUp() override {
    DBGUIFixture::SetUp();
    music->SetActiveSync();
    // CreateFolder returns the new folder's ID, which serves as the parent of the next one, so
    // "Pop" has to be created before "Oldies".
    pop = music->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
    oldies = music->CreateFolder(QStringLiteral("Oldies"), pop);
  }
  // Posts the template's saved form to the collection route and returns the ID from the reply.
  // That ID is what LoadMusicTemplate and the PUT route are addressed with later.
  QString Store(const Ref<IDBMusicTemplate>& stored) {
    return music
        ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/music/items"), {}, stored->Save(0), nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  // Gives the template a name and nothing more; it exists in memory until it is passed to Store.
  Ref<IDBMusicTemplate> NewTemplate(const QString& name) {
    Ref<IDBMusicTemplate> t = CreateObject<TDBMusicTemplate>(gui);
    t->SetField(QStringLiteral("Name"), name);
    return t;
  }
  // The check catches a click that missed, for instance on a tab scrolled out of sight. Being an
  // ASSERT inside a helper, it leaves ClickTab but does not stop the calling test.
  static void ClickTab(QTabBar* tabs, int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    ASSERT_EQ(tabs->currentIndex(), index);
  }
  // Steps with the arrow keys, so the entries in between are selected on the way: going from 0 to
  // 2 passes through 1, and the form reacts to each step. The index must be one the box can reach,
  // or the loop would not end.
  static void Choose(QComboBox* box, int index) {
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
  }
  // Reads the display text of the top-level rows from the model, so rows scrolled out of view
  // count too. An empty view gives an empty list.
  static QStringList Column(QTreeView* view, int column) {
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
      texts << view->model()->index(row, column).data().toString();
    return texts;
  }
  QString pop, oldies;
};

// Makes the same edits twice, first ending with Cancel and then with OK. Cancel has to come first:
// the OK pass stores its result under the same ID, and a later pass would no longer start from
// default settings.
TEST_P(MusicTemplateEditor, BlockSettingsAndFoldersStayPerBlockUntilOk) {
  Ref<IDBMusicTemplate> stored = NewTemplate(QStringLiteral("Rotation"));
  const QString id = Store(stored);
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    // Loaded afresh in each pass, so nothing edited in the Cancel pass can leak into the OK pass.
    Ref<IDBMusicTemplate> edited = music->LoadMusicTemplate(id);
    TDBAdminMusicTemplateEditForm dialog(nullptr, false, edited, music, gui);
    dialog.show();
    // With false as its second argument the dialog treats the template as an existing one and
    // opens on the blocks page.
    EXPECT_EQ(Find<QTabWidget>(&dialog, QStringLiteral("pcMain"))->currentWidget()->objectName(),
              QStringLiteral("tsBlocks"));
    auto* blocks = Find<QTabBar>(&dialog, QStringLiteral("tcBlocks"));
    EXPECT_EQ(blocks->count(), 16);
    EXPECT_EQ(blocks->tabText(15), QStringLiteral("Block 16"));
    EXPECT_EQ(blocks->currentIndex(), 0);
    auto* source = Find<QComboBox>(&dialog, QStringLiteral("cbSource"));
    auto* mode = Find<QComboBox>(&dialog, QStringLiteral("cbMode"));
    auto* configure = Find<QPushButton>(&dialog, QStringLiteral("btnConfigure"));
    EXPECT_FALSE(configure->isEnabled());
    // Visits external, internal and hybrid in turn: the button is enabled for the two that involve
    // an external source and disabled for internal. Hybrid is left selected as block 1's unsaved
    // change.
    Choose(source, msExternal);
    EXPECT_TRUE(configure->isEnabled());
    Choose(source, msInternal);
    EXPECT_FALSE(configure->isEnabled());
    Choose(source, msHybrid);
    EXPECT_TRUE(configure->isEnabled());
    Choose(mode, mbmOrderRandom);

    ClickTab(blocks, 1);
    EXPECT_EQ(source->currentIndex(), int(msInternal)) << "block 2 shows its own settings";
    EXPECT_FALSE(configure->isEnabled());
    auto* folders = Find<QListWidget>(&dialog, QStringLiteral("lbFolders"));
    QStringList captions;
    for (int i = 0; i < folders->count(); ++i) captions << folders->item(i)->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Pop")));
    // The list shows depth by a prefix: "Pop" lies directly under the root and has none, "Oldies"
    // lies one level deeper and gets "-- ".
    EXPECT_TRUE(captions.contains(QStringLiteral("-- Oldies"))) << captions.join(u'|').toStdString();
    QListWidgetItem* oldiesRow = folders->findItems(QStringLiteral("-- Oldies"), Qt::MatchExactly).value(0);
    ASSERT_NE(oldiesRow, nullptr);
    // An operator's double click: the first click, then the second one.
    const QPoint at = folders->visualItemRect(oldiesRow).center();
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    auto* view = Find<QTreeView>(dialog.BlockEditor(), QStringLiteral("fTreeView"));
    // The block's own row shows the plain folder name, without the prefix of the folder list.
    EXPECT_EQ(Column(view, 1), QStringList({"Oldies"}));

    ClickTab(blocks, 0);
    EXPECT_EQ(source->currentIndex(), int(msHybrid)) << "block 1 kept its unsaved change";
    EXPECT_EQ(mode->currentIndex(), int(mbmOrderRandom));
    // The same tree view serves all blocks, so after switching back it must be empty: the folder
    // was added to block 2.
    EXPECT_EQ(Column(view, 1), QStringList());
    QTest::mouseClick(Find<QPushButton>(&dialog, ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel")),
                      Qt::LeftButton);
    if (!ok) {
      // Tabs count from 0 and block configs from 1, so tab 0 is GetBlockConfig(1) and tab 1 is
      // GetBlockConfig(2). After Cancel neither the source chosen in one nor the folder added in
      // the other may have reached the template.
      EXPECT_EQ(edited->GetBlockConfig(1)->GetField(QStringLiteral("Source")).toInt(), int(msInternal));
      EXPECT_EQ(edited->GetBlockConfig(2)->GetCount(), 0);
      continue;
    }
    // OK changes the template object in memory; this request stores it. Loading it again below
    // shows that the settings also survive the trip through the database.
    music->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/music/items/") + id, {}, edited->Save(0),
                          nullptr);
    Ref<IDBMusicTemplate> back = music->LoadMusicTemplate(id);
    EXPECT_EQ(back->GetBlockConfig(1)->GetField(QStringLiteral("Source")).toInt(), int(msHybrid));
    EXPECT_EQ(back->GetBlockConfig(1)->GetField(QStringLiteral("Mode")).toInt(), int(mbmOrderRandom));
    ASSERT_EQ(back->GetBlockConfig(2)->GetCount(), 1);
    // The entry refers to the folder by ID, not by the caption that was clicked.
    EXPECT_EQ(back->GetBlockConfig(2)->GetItem(0)->GetField(QStringLiteral("Folder")).toString(), oldies);
  }
}

// Starts with "Oldies" as the single row and drops "Pop" twice, once on that row and once on the
// free space below.
TEST_P(MusicTemplateEditor, AFolderDraggedOntoTheBlockListGoesWhereItIsDropped) {
  TDBAdminMusicTemplateEditForm dialog(nullptr, false, NewTemplate(QStringLiteral("Rotation")), music, gui);
  // The size leaves empty space under the rows, which the second drop needs as its target.
  dialog.resize(800, 700);
  dialog.show();
  auto* folders = Find<QListWidget>(&dialog, QStringLiteral("lbFolders"));
  auto* view = Find<QTreeView>(dialog.BlockEditor(), QStringLiteral("fTreeView"));
  dialog.BlockEditor()->AppendFolder(oldies);
  QApplication::processEvents();
  // What a drag of the "Pop" row carries, dropped as the operator lets go of it.
  QListWidgetItem* popRow = folders->findItems(QStringLiteral("Pop"), Qt::MatchExactly).value(0);
  ASSERT_NE(popRow, nullptr);
  // Plays the events of a drag by hand: enter, move, drop, in the order Qt delivers them, because
  // a view that has not accepted the enter and move would not normally get the drop. They go to
  // the viewport, where an item view receives its drag events, and the position is in viewport
  // coordinates.
  auto drop = [&](const QPoint& at) {
    // The list's own model builds the data, so the format is the one a real drag carries. The
    // events hold a bare pointer to it, so it has to outlive all three.
    std::unique_ptr<QMimeData> data(folders->model()->mimeData({folders->indexFromItem(popRow)}));
    ASSERT_TRUE(data && data->hasFormat(QString::fromLatin1(kDBFolderMimeType)));
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &dropped);
    QApplication::processEvents();
  };
  drop(view->visualRect(view->model()->index(0, 1)).center());
  EXPECT_EQ(Column(view, 1), QStringList({"Pop", "Oldies"})) << "onto a row: before it";
  // Five pixels above the lower edge of the viewport, clear of the two rows. "Pop" is already
  // listed, and the second drop adds it again rather than moving or rejecting it.
  drop(QPoint(20, view->viewport()->height() - 5));
  EXPECT_EQ(Column(view, 1), QStringList({"Pop", "Oldies", "Pop"})) << "below the rows: at the end";
}

// Fills block 1 and the transition rules directly, then checks the text of each column, including
// a missing folder, a single item and conditions without a value.
TEST_P(MusicTemplateEditor, EntriesAndRulesShowTheirSourcesAndConditions) {
  const QString gone = QStringLiteral("98765");  // a folder that no longer exists
  Ref<IFilePlaylistItem> file =
      gui->GetFactory()->CreateFilePlaylistItem(storageRoot + QStringLiteral("/pop/song.mp3"), {});
  file->SetTitle(QStringLiteral("Song"));
  // The entry for a specific item needs a database ID, which the item gets by being saved.
  const QString itemID =
      music->SavePlaylistItemEx(file, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();

  Ref<IDBMusicTemplate> t = NewTemplate(QStringLiteral("Rotation"));
  // Fills in both a folder and an item whatever the mode is, so the displayed source shows that
  // the mode alone decides which of them counts.
  auto entry = [&](int mode, const QString& folder, bool recursive, int type, const QString& filter) {
    Ref<IDBMusicBlockConfigItem> e = CreateObject<TDBMusicBlockConfigItem>(gui);
    e->SetField(QStringLiteral("Mode"), mode);
    e->SetField(QStringLiteral("Folder"), folder);
    e->SetField(QStringLiteral("Recursive"), recursive);
    e->SetField(QStringLiteral("Item"), itemID);
    e->SetField(QStringLiteral("ItemType"), type);
    if (!filter.isEmpty()) e->GetAttributes()->Add(filter);
    t->GetBlockConfig(1)->Add(e);
  };
  entry(imFolder, pop, true, int(pitMusic), QStringLiteral("Genre=Rock"));
  entry(imFolder, gone, false, int(pitUnknown), {});
  // Carries the same type and filter as the first entry, yet its conditions column is expected to
  // be empty: they are shown for folder entries and not for a specific item.
  entry(imSpecificItem, pop, false, int(pitMusic), QStringLiteral("Genre=Rock"));
  // The count is fixed at 2 and the folder is recursive, hence "2" and "(+ subfolders)" in both
  // rows. No value is set for the second item's attribute, so its column can show no more than the
  // name.
  auto rule = [&](const QString& name1, const QString& value1, const QString& name2, const QString& folder) {
    Ref<IDBTransitionRule> r = CreateObject<TDBTransitionRule>(gui);
    r->SetField(QStringLiteral("MusicItemCount"), 2);
    r->SetField(QStringLiteral("Item1AttributeName"), name1);
    r->SetField(QStringLiteral("Item1AttributeValue"), value1);
    r->SetField(QStringLiteral("Item2AttributeName"), name2);
    r->SetField(QStringLiteral("Folder"), folder);
    r->SetField(QStringLiteral("Recursive"), true);
    t->GetTransitionRules()->Add(r);
  };
  rule(QStringLiteral("Speed"), {}, {}, pop);
  rule(QStringLiteral("Speed"), QStringLiteral("Fast"), QStringLiteral("Mood"), gone);

  TDBAdminMusicTemplateEditForm dialog(nullptr, true, t, music, gui);
  dialog.show();
  EXPECT_EQ(Find<QTabWidget>(&dialog, QStringLiteral("pcMain"))->currentWidget()->objectName(),
            QStringLiteral("tsGeneral"))
      << "a new template opens on its name";
  EXPECT_EQ(Find<QLineEdit>(&dialog, QStringLiteral("edName"))->text(), QStringLiteral("Rotation"));
  auto* blocks = Find<QTreeView>(dialog.BlockEditor(), QStringLiteral("fTreeView"));
  EXPECT_EQ(Column(blocks, 0), QStringList({"1", "2", "3"}));
  // Row by row: a recursive folder gets the suffix, the unknown ID 98765 becomes "?" with no
  // suffix because that entry is not recursive, and the item shows as its ID, a colon and its
  // title.
  EXPECT_EQ(Column(blocks, 1), QStringList({"Pop (+ subfolders)", "?", itemID + QStringLiteral(": Song")}));
  // The expected caption goes through Translate like the displayed one, so the comparison does not
  // depend on the language in use.
  const QString musicType = Translate(TEnum<TPlaylistItemType>::ToCaption(pitMusic));
  EXPECT_EQ(Column(blocks, 2), QStringList({QStringLiteral("Type=") + musicType + QStringLiteral(", Genre=Rock"),
                                            QString(), QString()}));
  auto* rules = Find<QTreeView>(dialog.RuleEditor(), QStringLiteral("fTreeView"));
  EXPECT_EQ(Column(rules, 0), QStringList({"2", "2"}));
  // An attribute without a value appears as its bare name, "Speed"; with one it becomes
  // "Speed=Fast".
  EXPECT_EQ(Column(rules, 1), QStringList({"Speed", "Speed=Fast"}));
  EXPECT_EQ(Column(rules, 2), QStringList({"", "Mood"}));
  EXPECT_EQ(Column(rules, 3), QStringList({"Pop (+ subfolders)", "? (+ subfolders)"}));
}

// Presses New, Copy and Edit in turn and confirms each dialog. After each step the names are
// requested from the server route, so the checks cover what was stored and not just what the list
// shows.
TEST_P(MusicTemplateEditor, TheMusicTabCreatesCopiesAndEditsThroughTheRoutes) {
  Store(NewTemplate(QStringLiteral("Rotation")));
  TDBAdminTemplatesForm form(nullptr, music, gui);
  form.show();
  ClickTab(Find<QTabWidget>(&form, QStringLiteral("pcMain"))->tabBar(), 1);
  auto* list = Find<QListWidget>(&form, QStringLiteral("lbMusicTemplates"));
  auto press = [&](const char* name) {
    QTest::mouseClick(Find<QAbstractButton>(&form, QString::fromLatin1(name)), Qt::LeftButton);
  };
  auto names = [&] {
    QStringList rows;
    Ref<IPersistentArray> stored =
        music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/music/items"), {}, nullptr, nullptr)
            ->AsArray();
    for (int i = 0; i < stored->GetCount(); ++i)
      rows << stored->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
    // Sorted so that the comparisons do not depend on the order in which the route returns the
    // templates.
    rows.sort();
    return rows;
  };
  QStringList titles;
  {
    // The responder has to be in place before the button is pressed, because the press opens a
    // modal dialog and does not return until that dialog is closed.
    TModalResponder responder({[&](QWidget* modal) {
      titles << Find<QLineEdit>(modal, QStringLiteral("edName"))->text();
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    }});
    press("btnNewMusic");
  }
  EXPECT_EQ(names(), QStringList({"New music template", "Rotation"}));
  // Copy works on the selected row, so "Rotation" is clicked first.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->findItems(QStringLiteral("Rotation"), Qt::MatchExactly)[0]).center());
  {
    TModalResponder responder({[&](QWidget* modal) {
      titles << Find<QLineEdit>(modal, QStringLiteral("edName"))->text();
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    }});
    press("btnCopyMusic");
  }
  EXPECT_EQ(names(), QStringList({"New music template", "Rotation", "Rotation (Copy)"})) << "posted, never put";
  // The exact match matters here: "Rotation (Copy)" is in the list by now and would also fit a
  // looser search.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->findItems(QStringLiteral("Rotation"), Qt::MatchExactly)[0]).center());
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* name = Find<QLineEdit>(modal, QStringLiteral("edName"));
      titles << name->text();
      // Selecting the old name makes the typed one replace it; otherwise the two would run
      // together.
      name->selectAll();
      QTest::keyClicks(name, QStringLiteral("Daytime"));
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    }});
    press("btnEditMusic");
  }
  EXPECT_EQ(titles, QStringList({"New music template", "Rotation (Copy)", "Rotation"}));
  // Still three templates: editing renamed "Rotation" in place and added nothing.
  EXPECT_EQ(names(), QStringList({"Daytime", "New music template", "Rotation (Copy)"}));
  EXPECT_FALSE(list->findItems(QStringLiteral("Daytime"), Qt::MatchExactly).isEmpty());
}

// The tests are parameterized by dialect and run for the first one, SQLite.
INSTANTIATE_TEST_SUITE_P(SQLite, MusicTemplateEditor, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
