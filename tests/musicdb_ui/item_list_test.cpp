// The item list on items of the SQLite fixture: its columns, what its cells show, how it sorts,
// how it follows saved items, and which context menu entries it offers to whom.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/net_peers.h"
#include "editors/tools/text_playlist_view.h"
#include "engine/bass_audio_module.h"
#include "framework/command_words.h"
#include "framework/enum_types.h"
#include "gui/gui_test_support.h"
#include "gui/progress_form.h"
#include "gui/ui_startup_values.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_playlist_views.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Checks the list of database items as a user sees it, from its columns and cell texts to sorting,
// menus, fonts, file export and dragging. The usual path is to save items through the connection,
// build a view on it, load rows with SetFilter and read the cells back with Column or CellText.
// Object makes a row from JSON alone, for cells that need no saved item. The second fixture adds
// the audio module, a private temporary folder and a scripted editor, and follows one item through
// editing and re-import. Both suites run on one dialect.
class ItemList : public DBConnectionFixture {
 protected:
  // Saves a file item into "unsorted" and returns its new ID. The title also forms the file name,
  // "One" giving pop/One.mp3, but no file is written, so a test that needs the contents has to
  // create it.
  QString NewItem(Ref<TBaseDBConnection>& c, const QString& title, double duration = 10,
                  const QString& itemClass = {}) {
    Ref<IPlaylistItem> item =
        FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    item->SetDuration(duration);
    (void)itemClass;
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  // Reads one column in the rows' current order, so a single comparison checks both the texts and
  // the sorting.
  static QStringList Column(const TDBQueryTreeView& view, int column) {
    QStringList texts;
    for (int row = 0; row < view.RowCount(); ++row) texts << view.CellText(view.GetObject(row), column);
    return texts;
  }
  static Ref<IPersistentObject> Object(const QString& json) {
    return JSONToPersistentStorage(json)->AsObject();
  }
};

TEST_P(ItemList, ColumnsComeInTheirOrderWithMarkersAndLevelsHidden) {
  // Both attributes are added before the view is built, because their columns are laid out between
  // the markers and the levels and so move the level columns to the right.
  dynamic_cast<IInstanceServices&>(*instance).GetStandardAttributes()->AddAttribute(QStringLiteral("Year"), akSingleLine, {});
  dynamic_cast<IInstanceServices&>(*instance).GetStandardAttributes()->AddAttribute(QStringLiteral("Recorded"), akDate, {});
  Ref<TBaseDBConnection> c = Connected();
  TDBItemTreeView view(nullptr, instance, c);
  QStringList captions;
  for (int i = 0; i < view.model()->columnCount(); ++i)
    captions << view.model()->headerData(i, Qt::Horizontal).toString();
  EXPECT_EQ(captions.mid(0, 10),
            QStringList({"ID", "Ext. ID", "Title", "Artist", "Type", "Duration", "Filename",
                         "Folders", "Last Scheduled", "Next Scheduled"}));
  // Ten fixed columns take 0 to 9. Sixteen markers follow in 10 to 25, the two attributes in 26
  // and 27, and the three levels in 28 to 30.
  ASSERT_EQ(view.FirstMarkerColumn(), 10);
  EXPECT_EQ(view.FirstAttributeColumn(), 26);
  EXPECT_EQ(captions.mid(10, 3), QStringList({"Cue In", "Fade In", "Ramp 1"}));
  EXPECT_EQ(captions[25], QStringLiteral("Anchor"));
  EXPECT_EQ(captions.mid(26, 2), QStringList({"Year", "Recorded"}));
  EXPECT_EQ(view.FirstLevelColumn(), 28);
  EXPECT_EQ(captions.mid(28), QStringList({"Peak (dBFS)", "True Peak (dBTP)", "R128 (LUFS)"}));
  for (int i = 0; i < int(captions.size()); ++i) {
    SCOPED_TRACE(captions[i].toStdString());
    const bool hidden = (i >= 10 && i < 26) || i >= 28;
    EXPECT_EQ(view.isColumnHidden(i), hidden);
  }
  EXPECT_EQ(view.SortColumn(), int(TDBItemTreeView::colTitle));
  EXPECT_EQ(view.model()->headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            int(Qt::AlignRight));
}

TEST_P(ItemList, CellsShowTheObjectAsTheColumnsFormatIt) {
  dynamic_cast<IInstanceServices&>(*instance).GetStandardAttributes()->AddAttribute(QStringLiteral("Mood"), akSingleLine, {});
  Ref<TBaseDBConnection> c = Connected();
  TDBItemTreeView view(nullptr, instance, c);
  // A marker's column is its enum value counted from the first marker column, and a level's is
  // counted likewise from the first level column, so the columns follow the order of the enums.
  const int cueIn = view.FirstMarkerColumn() + int(ptCueIn);
  const int outro = view.FirstMarkerColumn() + int(ptOutro);
  const int peak = view.FirstLevelColumn() + int(ltPeak);
  const int loudness = view.FirstLevelColumn() + int(ltLoudness);
  const int mood = view.FirstAttributeColumn();
  // A file address is "dbserver:", the database ID, a storage ID and a path. For this database the
  // cell shows just the path; for another one the whole address stays.
  const QString own = QStringLiteral("dbserver:") + dbid;
  // The table sets normal values beside those that stand for nothing. 75 seconds read "00:01:15"
  // as a duration but "1:15" as a marker. A duration or marker of 0, a level of -1000, a missing
  // entry and an unreadable date give an empty cell, while an unknown type gives "(not set)".
  const struct {
    const char* Name;
    QString Json;
    int Column;
    QString Text;
  } cases[] = {
      {"type", R"({"Type":"Jingle"})", TDBItemTreeView::colType, "Jingle"},
      {"unknown type", R"({"Type":"Nonsense"})", TDBItemTreeView::colType, "(not set)"},
      {"duration", R"({"EffectiveDuration":75})", TDBItemTreeView::colDuration, "00:01:15"},
      {"duration 0", R"({"EffectiveDuration":0})", TDBItemTreeView::colDuration, ""},
      {"marker", R"({"Markers":{"CueIn":75}})", cueIn, "1:15"},
      {"marker short", R"({"Markers":{"Outro":5}})", outro, "0:05"},
      {"marker 0", R"({"Markers":{"CueIn":0}})", cueIn, ""},
      {"marker missing", R"({"Markers":{}})", cueIn, ""},
      {"level", R"({"Levels":{"Peak":-1.24}})", peak, "-1.2"},
      {"level -1000", R"({"Levels":{"Loudness":-1000}})", loudness, ""},
      {"level missing", R"({})", peak, ""},
      {"date 0", R"({"LastUse":"nonsense"})", TDBItemTreeView::colLastScheduled, ""},
      {"folders", R"({"Folders":[{"Name":"A"},{"Name":"B"}]})", TDBItemTreeView::colFolders, "A, B"},
      {"attribute", R"({"Attributes":{"Mood":"calm"}})", mood, "calm"},
      {"own storage", QStringLiteral(R"({"Filename":"%1:3:pop/a.mp3"})").arg(own),
       TDBItemTreeView::colFilename, "pop/a.mp3"},
      {"other database", R"({"Filename":"dbserver:{0000}:3:pop/a.mp3"})",
       TDBItemTreeView::colFilename, "dbserver:{0000}:3:pop/a.mp3"},
      {"cached", R"({"Filename":"x.mp3","CacheFilename":"shown.mp3"})",
       TDBItemTreeView::colFilename, "shown.mp3"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    QString json = test.Json;
    EXPECT_EQ(view.CellText(Object(json), test.Column), test.Text);
  }
  // The mapping is worked out once per object: the text stays with the object.
  Ref<IPersistentObject> object = Object(QStringLiteral(R"({"Filename":"%1:3:pop/a.mp3"})").arg(own));
  view.CellText(object, TDBItemTreeView::colFilename);
  // The default is empty, so a text that was never stored with the object fails here even if the
  // cell looked right.
  EXPECT_EQ(object->FindString(QStringLiteral("CacheFilename"), {}), QStringLiteral("pop/a.mp3"));
  // A date is shown in the user's form.
  const QString date = view.CellText(Object(R"({"NextUse":"2021-05-17T08:30:00"})"),
                                     TDBItemTreeView::colNextScheduled);
  // The form depends on the user's system, so the test looks for the day alone. 17 occurs nowhere
  // else in 2021-05-17 08:30, so no other part can supply it.
  EXPECT_FALSE(date.isEmpty());
  EXPECT_TRUE(date.contains(QStringLiteral("17"))) << date.toStdString();
}

TEST_P(ItemList, LoadsTheFilterSortsByColumnAndFollowsSavedItems) {
  Ref<TBaseDBConnection> c = Connected();
  // The titles are picked for the checks below: "Track 2" must come before "Track 10", which a
  // comparison letter by letter would turn round, and "Other" does not match the search.
  const QString a = NewItem(c, QStringLiteral("Track 10"), 30);
  const QString b = NewItem(c, QStringLiteral("Track 2"), 5);
  const QString d = NewItem(c, QStringLiteral("Other"), 12);
  TDBItemTreeView view(nullptr, instance, c);
  view.resize(800, 400);
  view.show();
  // The load shows on the progress window: "Loading..." and a step per item.
  auto progress = std::make_shared<TProgressFormWrapper>(instance, false);
  // Set before the filter, since SetFilter does the loading and the rows are read right after it.
  view.SetProgressIndicator(progress);
  view.SetFilter({QStringLiteral("search=Track")});
  EXPECT_EQ(Column(view, TDBItemTreeView::colTitle), QStringList({"Track 2", "Track 10"}));
  ASSERT_NE(progress->Form(), nullptr);
  EXPECT_EQ(progress->Form()->windowTitle(), QStringLiteral("Loading..."));
  auto* bar = progress->Form()->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 2);
  view.SetProgressIndicator(nullptr);
  // The duration the list shows comes from the item when the answer lacks it.
  EXPECT_EQ(view.CellText(view.GetObject(view.RowOfID(a)), TDBItemTreeView::colDuration),
            QStringLiteral("00:00:30"));
  view.SetSortColumn(TDBItemTreeView::colDuration, Qt::DescendingOrder);
  EXPECT_EQ(Column(view, TDBItemTreeView::colTitle), QStringList({"Track 10", "Track 2"}));
  view.SetSortColumn(TDBItemTreeView::colID, Qt::AscendingOrder);
  EXPECT_EQ(Column(view, TDBItemTreeView::colID), QStringList({a, b}));

  // Rows can be picked up by the mouse: without the flag the view never starts a drag.
  EXPECT_TRUE(view.model()->flags(view.model()->index(0, 0)) & Qt::ItemIsDragEnabled);
  // Selection as IDs, durations and full items.
  view.selectAll();
  EXPECT_EQ(view.GetSelectedIDs().size(), 2);
  EXPECT_DOUBLE_EQ(view.GetSelectionDuration(), 35);
  EXPECT_EQ(view.GetSelection()->GetCount(), 2);

  // An item renamed still in the query changes its row; one that left it loses it; one not
  // listed changes nothing.
  Ref<IPlaylistItem> item = c->CreatePlaylistItem(b);
  item->SetTitle(QStringLiteral("Track 3"));
  c->SavePlaylistItemEx(item, {}, {});
  view.UpdateItem(item);
  EXPECT_EQ(view.CellText(view.GetObject(view.RowOfID(b)), TDBItemTreeView::colTitle),
            QStringLiteral("Track 3"));
  // The title no longer contains "Track", so the item has left the search. Its row goes, and
  // RowOfID then answers -1.
  item->SetTitle(QStringLiteral("Gone"));
  c->SavePlaylistItemEx(item, {}, {});
  view.UpdateItem(item);
  EXPECT_EQ(view.RowOfID(b), -1);
  EXPECT_EQ(view.RowCount(), 1);
  view.UpdateItem(c->CreatePlaylistItem(d));
  EXPECT_EQ(view.RowCount(), 1);

  // A new item is added, focused and alone selected.
  view.AddItem(c->CreatePlaylistItem(d));
  ASSERT_EQ(view.RowCount(), 2);
  EXPECT_EQ(view.GetSelectedIDs(), QStringList({d}));
  EXPECT_EQ(view.GetDatabaseID(view.FocusedRow()), d);
}

TEST_P(ItemList, TheContextMenuOffersWhatTheLevelAndTheItemClassAllow) {
  Ref<TBaseDBConnection> c = Connected();
  const QString first = NewItem(c, QStringLiteral("One"));
  NewItem(c, QStringLiteral("Two"));
  TDBItemTreeView view(nullptr, instance, c);
  view.resize(800, 400);
  view.show();
  view.SetFilter({});
  ASSERT_EQ(view.RowCount(), 2);
  // The level is the connection's from its log-in on: a new log-in with the level capped.
  auto visible = [&](int selected, TDBUserLevel level, const QString& itemClass) {
    c->SetActive(false);
    c->SetLimitUserLevel(level);
    c->SetActiveSync();
    // The class is overwritten in the loaded rows, so the same two saved file items serve as
    // dummies and errors without being saved again.
    for (int row = 0; row < view.RowCount(); ++row)
      view.GetObject(row)->SetString(QStringLiteral("Class"), itemClass);
    view.clearSelection();
    for (int row = 0; row < selected; ++row)
      view.selectionModel()->select(view.model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QStringList names;
    // Collects the names in menu order without the separators, so the comparison checks the order
    // of the entries too.
    for (QAction* action : view.ContextMenu()->actions())
      if (action->isVisible() && !action->isSeparator()) names << action->objectName();
    return names;
  };
  // Every item has a file and the connection grants downloads: "Export..." is always there.
  const struct {
    const char* Name;
    int Selected;
    TDBUserLevel Level;
    const char* Class;
    QStringList Visible;
  } cases[] = {
      {"read-only, one file", 1, ulReadOnly, "File", {"miCopy", "miExportAudioFiles", "miEditItem"}},
      {"folder manager, one file", 1, ulFolderManager, "File", {"miCopy", "miExportAudioFiles", "miEditItem"}},
      {"manager, one file", 1, ulManager, "File",
       {"miCopy", "miDuplicateItem", "miExportAudioFiles", "miEditAudioFile", "miReplaceFileByFile",
        "miReplaceFileByDummy", "miEditItem"}},
      {"manager, one dummy", 1, ulManager, "Dummy",
       {"miCopy", "miDuplicateItem", "miExportAudioFiles", "miReplaceDummyByFile", "miEditItem"}},
      {"manager, one error", 1, ulManager, "Error",
       {"miCopy", "miDuplicateItem", "miExportAudioFiles", "miReplaceDummyByFile", "miEditItem"}},
      {"manager, two files", 2, ulManager, "File", {"miCopy", "miExportAudioFiles", "miMassEditItem"}},
      {"read-only, two dummies", 2, ulReadOnly, "Dummy", {"miCopy", "miExportAudioFiles", "miMassEditItem"}},
  };
  // Read-only users and folder managers get copy, export and edit for one file. A manager can also
  // duplicate it and replace it, depending on the class: a file can become another file or a
  // dummy, while a dummy or an error can become a file. With two items selected, the mass edit
  // takes the place of the single edit at both levels tried.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    EXPECT_EQ(visible(test.Selected, test.Level, QString::fromLatin1(test.Class)), test.Visible);
  }
  // The files to export are the items' files as this computer reaches them.
  view.selectAll();
  EXPECT_EQ(view.ExportableFiles().size(), 2);
  EXPECT_TRUE(view.ExportableFiles().first().startsWith(storageRoot)) << view.ExportableFiles().first().toStdString();
  (void)first;
}

TEST_P(ItemList, FontsComeFromTheSkinsDatabaseSectionsAndRowsFromItsNodeHeight) {
  Ref<TBaseDBConnection> c = Connected();
  NewItem(c, QStringLiteral("One"));
  IConfiguration& config = *instance->GetConfig();
  // The view is shown and waiting events are handled before measuring, so that the layout is in
  // effect when the first row's height is read.
  auto rowHeight = [](QTreeView& view) {
    view.resize(600, 300);
    view.show();
    QApplication::processEvents();
    return view.visualRect(view.model()->index(0, 0)).height();
  };
  auto fill = [&](TDBTextPlaylistTreeView& view) {
    Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
    playlist->Add(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")));
    view.SetList(playlist);
  };
  {
    // Without skin values: the desktop's font, rows of the font's height plus 7 (the playlist 24).
    TDBItemTreeView list(nullptr, instance, c);
    list.SetFilter({});
    // A font 13 pixels high gives rows of 20. The pixel size is read back from the view's font, as
    // it differs between desktops.
    EXPECT_EQ(rowHeight(list), QFontInfo(list.font()).pixelSize() + 7);
    TDBTextPlaylistTreeView playlist(nullptr, instance, QString(), c);
    fill(playlist);
    EXPECT_EQ(rowHeight(playlist), 24);
  }
  // "Database" for all of them, each view's own section over it.
  config.WriteString(SkinCategory(), QStringLiteral("Database"), QStringLiteral("FontName"), QStringLiteral("DejaVu Serif"));
  // The three sizes tell which section a view read: 15 for the item list, 13 for the playlist, and
  // 11 for the browser tree, for which no size of its own is written. The family is set in
  // "Database" alone, so the list must combine values from both sections.
  config.WriteInteger(SkinCategory(), QStringLiteral("Database"), QStringLiteral("FontSize"), 11);
  config.WriteInteger(SkinCategory(), QStringLiteral("DatabaseLibrary"), QStringLiteral("FontSize"), 15);
  config.WriteInteger(SkinCategory(), QStringLiteral("DatabasePlaylist"), QStringLiteral("FontSize"), 13);
  // Written under "Browser" but used by the item list as well as the tree, while the playlist view
  // keeps its 24. The views are created after these writes, so they find the values when they are
  // built.
  config.WriteInteger(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("NodeHeight"), 31);
  TDBItemTreeView list(nullptr, instance, c);
  list.SetFilter({});
  EXPECT_EQ(list.font().family(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(list.font().pointSize(), 15);
  EXPECT_EQ(rowHeight(list), 31);
  TDBBrowserTreeView tree(nullptr, instance, c, &list);
  EXPECT_EQ(tree.font().pointSize(), 11);
  EXPECT_EQ(rowHeight(tree), 31);
  TDBTextPlaylistTreeView playlist(nullptr, instance, QString(), c);
  fill(playlist);
  EXPECT_EQ(playlist.font().pointSize(), 13);
  EXPECT_EQ(rowHeight(playlist), 24);
  // A height below one pixel keeps the default.
  config.WriteInteger(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("NodeHeight"), 0);
  TDBItemTreeView again(nullptr, instance, c);
  again.SetFilter({});
  EXPECT_EQ(rowHeight(again), QFontInfo(again.font()).pixelSize() + 7);
}

TEST_P(ItemList, ExportReportsEachFailingFileAndRunsTheOthers) {
  Ref<TBaseDBConnection> c = Connected();
  TDBItemTreeView view(nullptr, instance, c);
  QTemporaryDir out;
  const QString source = storageRoot + QStringLiteral("/pop/song.mp3");
  // A web server that hands out the pop folder. Port 0 lets the system choose a free port, which
  // the script prints for the test to learn. The folder is found from the script's own place, so
  // the script has to lie in storageRoot.
  test::TPythonPeer peer;
  ASSERT_TRUE(peer.Start(storageRoot, QStringLiteral(
      "import functools, http.server, os\n"
      "handler = functools.partial(http.server.SimpleHTTPRequestHandler,\n"
      "                            directory=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'pop'))\n"
      "server = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
      "print(server.server_address[1], flush=True)\n"
      "server.serve_forever()\n")));
  const QString http = QStringLiteral("http://127.0.0.1:%1").arg(peer.Port());
  {
    // The block closes the file before an export reads it, so the five bytes are on disk by then.
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
  }
  const struct {
    QString Source;
    QString Error;
  } cases[] = {
      {source, {}},
      {QStringLiteral("ram:1234"), QStringLiteral("Cannot access RAM data from here.")},
      {QString(), QStringLiteral("No filename given")},
      {QStringLiteral("dbserver:{0000}:1:pop/song.mp3"),
       QStringLiteral("Cannot resolve URL: dbserver:{0000}:1:pop/song.mp3")},
      {http + QStringLiteral("/song.mp3"), {}},
      {http + QStringLiteral("/missing.mp3"), QStringLiteral("404")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Source.toStdString());
    const QString destination = out.filePath(QStringLiteral("copy.mp3"));
    // The cases write to the same name. Without this line the copy of an earlier success would
    // make a failing case look as if it had left a file.
    QFile::remove(destination);
    QString error;
    try {
      view.ExportAudioFile(test.Source, destination, nullptr);
    } catch (const Exception& e) {
      error = e.Message();
    }
    // An expected success must have no message. For a failure the expected text may stand
    // anywhere, as "404" is just a part of what the download reports.
    EXPECT_TRUE(test.Error.isEmpty() ? error.isEmpty() : error.startsWith(test.Error) || error.contains(test.Error))
        << error.toStdString();
    EXPECT_EQ(QFile::exists(destination), test.Error.isEmpty());
    if (test.Error.isEmpty()) {
      QFile copy(destination);
      ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
      EXPECT_EQ(copy.readAll(), QByteArray("audio"));
    }
  }
}

TEST_P(ItemList, FilesFromOtherProgramsReachTheHandlerAtFullLength) {
  Ref<TBaseDBConnection> c = Connected();
  TDBItemTreeView view(nullptr, instance, c);
  view.resize(600, 300);
  view.show();
  QStringList received;
  view.SetOnDropFiles([&](TDBItemTreeView&, const QStringList& files) { received = files; });
  // The path has 5 + 600 + 4 = 609 characters, so a buffer of a few hundred characters on the way
  // would cut it and the comparison would fail. No such file has to exist.
  const QString longName = QStringLiteral("/tmp/") + QString(600, u'a') + QStringLiteral(".mp3");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(longName), QUrl::fromLocalFile(QStringLiteral("/tmp/b.mp3"))});
  const QPoint at = view.viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &drop);
  EXPECT_EQ(received, QStringList({longName, QStringLiteral("/tmp/b.mp3")}));
}

// Rows picked with the mouse and dragged onto a playlist view: the view takes the items from the
// list itself, as the drag's source, and inserts full items in the list's order. The offscreen
// platform ends a QDrag at once, so the drop is handed to the view as its drop event hands it.
TEST_P(ItemList, RowsDraggedOntoAPlaylistViewArriveAsItemsInOrder) {
  Ref<TBaseDBConnection> c = Connected();
  const QString one = NewItem(c, QStringLiteral("Track 1"));
  NewItem(c, QStringLiteral("Track 2"));
  const QString three = NewItem(c, QStringLiteral("Track 3"));
  TDBItemTreeView list(nullptr, instance, c);
  list.resize(800, 300);
  list.show();
  list.SetFilter({QStringLiteral("search=Track")});
  ASSERT_EQ(Column(list, TDBItemTreeView::colTitle), QStringList({"Track 1", "Track 2", "Track 3"}));
  auto rowCenter = [&](int row) { return list.visualRect(list.model()->index(row, 0)).center(); };
  // The plain click selects row 0 and the click with Control adds row 2. Row 1 stays out, so a
  // drag that took the whole range would show in the result.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCenter(0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(2));
  ASSERT_EQ(list.GetSelectedIDs(), QStringList({one, three}));

  // The list offers its selection as a playlist and nothing else.
  auto* source = dynamic_cast<ISerializableListDragSource*>(&list);
  ASSERT_NE(source, nullptr);
  const QString playlistIID = QString::fromLatin1(IPlaylist::IID);
  EXPECT_TRUE(source->HasDragData(playlistIID));
  EXPECT_FALSE(source->HasDragData(QString::fromLatin1(IPlaylistItem::IID)));
  // HasDragData has already answered false for this kind. A caller that asks all the same must get
  // an exception, not an empty or wrong list.
  try {
    source->GetDragData(QString::fromLatin1(IPlaylistItem::IID));
    ADD_FAILURE() << "another kind of list was handed out";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type"));
  }

  Ref<IPlaylist> playlist = FactoryOf(instance).CreatePlaylist();
  playlist->Add(FileItem(storageRoot + QStringLiteral("/pop/before.mp3"), QStringLiteral("Before")));
  TTextPlaylistTreeView target(nullptr, playlist, {}, instance);
  target.resize(600, 300);
  target.show();
  EXPECT_EQ(source->GetDragDataLevel(playlist), -1);
  // No QDrag takes over the data here, so the test has to own the pointer.
  std::unique_ptr<QMimeData> data(list.CreateDragData());
  ASSERT_TRUE(data);
  ASSERT_TRUE(target.AcceptsDrop(&list, 0, data.get()));
  target.Drop(&list, 0, TDropMode::Below, {}, data.get());
  QStringList titles;
  for (int i = 0; i < playlist->GetCount(); ++i) titles << playlist->GetItem(i)->GetTitle();
  EXPECT_EQ(titles, QStringList({"Before", "Track 1", "Track 3"}));
  ASSERT_EQ(playlist->GetCount(), 3);
  EXPECT_EQ(playlist->GetItem(1)->GetDatabaseID(), one);
  // The list keeps its rows: a drag copies.
  EXPECT_EQ(list.RowCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(SQLite, ItemList, ::testing::Values(kTestDialects[0]), DialectCaseName);

// The first base of the fixture below: the system's temporary folder is a folder of the test's own
// while the instance lives, so that what "Edit audio file..." leaves behind can be seen.
struct TPrivateTempFolder {
  // Members are built in declaration order, so folder is created in the old temporary folder
  // before the body changes TMPDIR. The destructor changes the variable back before folder is
  // removed.
  TPrivateTempFolder() : before(qgetenv("TMPDIR")) { qputenv("TMPDIR", folder.path().toUtf8()); }
  ~TPrivateTempFolder() { qputenv("TMPDIR", before); }
  QTemporaryDir folder;
  QByteArray before;
};

// The order of the bases counts: they are built from left to right and destroyed in reverse.
// TMPDIR is therefore changed before the connection fixture creates its instance and changed back
// after that fixture is gone.
class EditAudio : private TPrivateTempFolder, public DBConnectionFixture {
 protected:
  // With the audio module: the edited file's length is read.
  EditAudio() : DBConnectionFixture(false, &Modules()) {}
  // A static inside a function, since the base constructor needs the list before the members of
  // this class exist, and the address handed over must stay good after that constructor returns.
  static const TModuleClassList& Modules() {
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &TBassAudioModule::ModuleClass()};
    return modules;
  }
  static void Sox(const QStringList& arguments) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), arguments);
    ASSERT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
  }
  // A file that cannot be opened gives the same empty array as an empty file, so a caller that
  // compares two files must first rule out that both are empty.
  static QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The instance's temporary files and folders still there.
  QStringList Leftovers() const {
    // Looks for names with and without a dot in front; those with the dot are listed because of
    // the Hidden flag.
    return QDir(instance->GetTempDir())
        .entryList({QStringLiteral("Velora-*"), QStringLiteral(".Velora-*")},
                   QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // An external editor that writes a longer tone over the file it is given (all at once, as a save
  // does) and keeps a copy of what it wrote.
  void InstallEditor(const QString& record) {
    const QString path = editorDir.filePath(QStringLiteral("editor"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The new sound goes to a second file beside the given one, whose .wav ending tells sox the
    // format. It is copied to the record first and then moved over the original, so the original's
    // name never holds a half-written file and the record exists by the time the change is
    // noticed. If sox fails, the script ends and leaves the original as it was.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "sox -n -r 44100 -c 2 -b 16 \"$1.new.wav\" synth 1.5 sine 660 || exit 1\n"
                                "cp \"$1.new.wav\" \"%1\" && mv \"$1.new.wav\" \"$1\"\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    instance->GetConfig()->WriteString(ccMain, QStringLiteral("AudioEditor"), QStringLiteral("Executable"), path);
  }

  QTemporaryDir editorDir;
};

TEST_P(EditAudio, TheEditedFileReplacesTheItemsAudioAndNoTemporaryFileStays) {
  Ref<TBaseDBConnection> c = Connected();
  c->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  const QString original = storageRoot + QStringLiteral("/pop/take.wav");
  // This tone lasts 0.3 s at 440 Hz and the editor's 1.5 s at 660 Hz, so length and bytes both
  // tell which of them an item has.
  Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"),
       QStringLiteral("-b"), QStringLiteral("16"), original, QStringLiteral("synth"), QStringLiteral("0.3"),
       QStringLiteral("sine"), QStringLiteral("440")});
  const QByteArray originalBytes = Bytes(original);
  Ref<IPlaylistItem> take = FileItem(original, QStringLiteral("Take"));
  take->SetDuration(0.3);
  const QString id =
      c->SavePlaylistItemEx(take, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  // An item whose file the program cannot fetch: an http address that answers 404.
  test::TPythonPeer peer;
  // The served folder does not exist, so a request for a file is answered with 404 while the
  // server itself can be reached.
  ASSERT_TRUE(peer.Start(storageRoot, QStringLiteral(
      "import functools, http.server\n"
      "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory='/nonexistent')\n"
      "server = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
      "print(server.server_address[1], flush=True)\n"
      "server.serve_forever()\n")));
  const QString unreachable =
      c->SavePlaylistItemEx(FileItem(QStringLiteral("http://127.0.0.1:%1/gone.wav").arg(peer.Port()),
                                     QStringLiteral("Gone")),
                            {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
          ->GetDatabaseID();
  const QString record = editorDir.filePath(QStringLiteral("edited.wav"));
  InstallEditor(record);

  TDBItemTreeView view(nullptr, instance, c);
  view.resize(800, 300);
  view.show();
  view.SetFilter({});
  ASSERT_EQ(view.RowCount(), 2);
  // Selects one row, triggers its menu entry and returns the titles of the windows that came up.
  // The answers are used in order, so their number says how many windows are expected.
  auto editItem = [&](const QString& itemID, std::deque<TModalResponder::TAction> answers) {
    view.clearSelection();
    view.selectionModel()->select(view.model()->index(view.NodeOfID(itemID), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QAction* entry = view.ContextMenu()->findChild<QAction*>(QStringLiteral("miEditAudioFile"));
    EXPECT_TRUE(entry->isVisible());
    // Has to be ready before the trigger, which runs the modal windows and returns when they are
    // closed.
    TModalResponder responder(std::move(answers));
    entry->trigger();
    EXPECT_TRUE(responder.Done());
    return responder.Seen();
  };
  // Waits for the editor's save to be noticed, then answers the window with `button`.
  auto editor = [](const char* button) {
    return [button](QWidget* modal) {
      auto* ok = Find<QPushButton>(modal, QStringLiteral("btnOk"));
      // The OK button becomes enabled once the editor's save is noticed. The wait applies to
      // Cancel too, so that case throws away a real edit and not an untouched copy.
      EXPECT_TRUE(RunEventsUntil([&] { return ok->isEnabled(); }));
      QTest::mouseClick(Find<QPushButton>(modal, QLatin1String(button)), Qt::LeftButton);
    };
  };

  // Cancel in the editor window: nothing is imported, the item keeps its file.
  EXPECT_EQ(editItem(id, {editor("btnCancel")}), QStringList({"Edit Audio"}));
  // Loads the item from the database again, so the check covers what is stored and not what the
  // list shows.
  EXPECT_EQ(Bytes(c->AdjustSingleFilenameForward(
                std::dynamic_pointer_cast<IFilePlaylistItem>(c->CreatePlaylistItem(id))->GetFilename())),
            originalBytes);
  EXPECT_EQ(Leftovers(), QStringList());

  // OK: the import dialog takes the edited file back as the same item, stored under the item's
  // own file name (never the temporary copy's). Returns the item's file afterwards.
  auto editAndImport = [&] {
    bool folderLocked = false;
    QString status;
    const QStringList seen = editItem(id, {editor("btnOk"), [&](QWidget* modal) {
      auto* form = dynamic_cast<TDBImportFilesForm*>(modal);
      ASSERT_NE(form, nullptr);
      folderLocked = !Find<QComboBox>(form, QStringLiteral("cbFolder"))->isEnabled();
      QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnStart")), Qt::LeftButton);
      EXPECT_TRUE(RunEventsUntil([&] { return !form->Running(); }));
      // Puts the ID and the error text into one string: the item's ID and a blank with nothing
      // behind it mean the same item and no error.
      status = form->Queue()->GetItem(0)->GetDatabaseID() + u' ' +
               form->Queue()->ImportMetadata(0)->GetErrorMessage();
      QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnClose")), Qt::LeftButton);
    }});
    EXPECT_EQ(seen, QStringList({"Edit Audio", "Import Files"}));
    EXPECT_TRUE(folderLocked);
    EXPECT_EQ(status, id + u' ');
    Ref<IPlaylistItem> stored = c->CreatePlaylistItem(id);
    const QString storedFile =
        c->AdjustSingleFilenameForward(std::dynamic_pointer_cast<IFilePlaylistItem>(stored)->GetFilename());
    EXPECT_TRUE(storedFile.startsWith(storageRoot)) << storedFile.toStdString();
    // Bytes answers empty for a missing file, so without this check two missing files would count
    // as equal below.
    EXPECT_FALSE(Bytes(record).isEmpty());
    EXPECT_EQ(Bytes(storedFile), Bytes(record));
    EXPECT_EQ(stored->GetTitle(), QStringLiteral("Take"));
    // The item was saved with a duration of 0.3, so a value near 1.5 shows that the length was
    // read from the edited file.
    EXPECT_NEAR(stored->GetDuration(), 1.5, 0.05);  // the edited file's length
    EXPECT_EQ(Leftovers(), QStringList());
    return storedFile;
  };
  const QString firstEdit = editAndImport();
  // The original lies in pop, but no subfolder is set for imports, so the file goes to the
  // storage's root, where take.wav is still free.
  EXPECT_EQ(QFileInfo(firstEdit).fileName(), QStringLiteral("take.wav"));
  // Edited again: the previous file stays in the storage, so the name's next free form is taken.
  const QString secondEdit = editAndImport();
  EXPECT_EQ(QFileInfo(secondEdit).fileName(), QStringLiteral("take (1).wav"));
  EXPECT_EQ(QFileInfo(secondEdit).path(), QFileInfo(firstEdit).path());
  EXPECT_TRUE(QFile::exists(firstEdit));

  // A file that cannot be fetched: the user is told, no editor opens, nothing stays behind.
  QString error;
  // The single answer is for the message box. An editor window would need another one and would
  // appear among the titles.
  const QStringList failed = editItem(unreachable, {[&](QWidget* modal) {
    error = static_cast<QMessageBox*>(modal)->text();
    static_cast<QMessageBox*>(modal)->accept();
  }});
  EXPECT_EQ(failed, QStringList({"Edit audio file"}));
  EXPECT_TRUE(error.contains(QStringLiteral("404"))) << error.toStdString();
  EXPECT_EQ(Leftovers(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(SQLite, EditAudio, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
