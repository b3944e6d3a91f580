// The browser panels on a real instance with the audio engine and the playlist files: the classes
// the core GUI module registers, the preset element and the hand-over of the base, the clock's
// corrected time, the comment viewer, the tree skin's node height, the recycle bin and playlist
// file panels (copies handed over, a vanished file), and the folder panels over temporary folders
// (file kinds, search, double clicks, auto update, the duration column and its cache).
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include "../audiolib/fixtures.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/browsers/browser_base.h"
#include "editors/browsers/folder_browsers.h"
#include "editors/browsers/playlist_browsers.h"
#include "editors/browsers/simple_browsers.h"
#include "editors/tools/text_playlist_view.h"
#include "editors_test_support.h"
#include "framework/xml_document.h"
#include "gui/gui_test_support.h"
#include "gui/progress_form.h"
#include "gui/ui_startup_values.h"
#include "model/file_item.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/recycle_bin.h"
#include "model/simple_items.h"

namespace velora {
namespace {

namespace fx = audio::fixtures;

// The list is a function-local static, built on the first call and returned by reference, so the
// fixtures share one object that outlives each of them.
const TModuleClassList& BrowserClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

// Records what a panel passes to its OnInsert callback: calls counts the hand-overs, while items
// and position keep just the latest one. The position starts as ipCursor, so a test that then
// finds ipAuto knows the callback really wrote it.
struct THandOver {
  int calls = 0;
  Ref<IPlaylist> items;
  TInsertPosition position = ipCursor;
  // The lambda captures this, so the recorder must stay in place while the form can still call
  // OnInsert. The tests declare it after the form, so it is destroyed first and the form must not
  // hand anything over during its own destruction.
  void Attach(TBaseBrowserForm& form) {
    form.OnInsert = [this](TBaseBrowserForm*, const Ref<IPlaylist>& list, TInsertPosition where) {
      ++calls;
      items = list;
      position = where;
    };
  }
};

// Gives each test its own temporary folder and a GUI instance rooted below it, so configuration,
// recycle bin and files written by one test do not reach the next.
class Browsers : public ::testing::Test {
 protected:
  Browsers() : gui(dir.path() + QStringLiteral("/root"), BrowserClasses()) {}

  // The cast result is dereferenced without a check, so the instance has to implement
  // IInstanceServices. Config() goes through here as well.
  IInstanceServices& Services() { return *dynamic_cast<IInstanceServices*>(gui.instance.get()); }
  IConfiguration& Config() { return *Services().GetConfig(); }
  IFactory& Factory() { return FactoryOf(gui.instance); }
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  // mkpath creates missing parents and accepts a folder that already exists, so a nested name such
  // as music/sub works in one call.
  QString MakeFolder(const QString& name) {
    QDir().mkpath(Path(name));
    return Path(name);
  }
  // Only the path, the length and the format vary, so a test tells its files apart by duration.
  // Calling it again with the same path replaces the file's audio, which the cache test uses to
  // change alpha.wav from 3 to 7 seconds.
  void MakeSine(const QString& path, double seconds, fx::Format format = fx::Format::Wav) {
    fx::MakeSine(path.toStdString(), format, {seconds, 8000, 1, 440.0, -6.0});
  }
  // Uses a dummy item, which needs no audio file on disk; title and comment are all these tests
  // look at.
  Ref<IPlaylistItem> Item(const QString& title, const QString& comment = {}) {
    Ref<IPlaylistItem> item = Factory().CreateDummyPlaylistItem();
    item->SetTitle(title);
    item->SetComment(comment);
    return item;
  }
  // Reads column 0 in the model's row order, so comparing the result with a list checks the
  // sorting as well as the names. It sees just the rows the model has loaded so far, so callers
  // wait first.
  static QStringList RowNames(QTreeView* tree, const QModelIndex& parent) {
    QStringList names;
    for (int row = 0; row < tree->model()->rowCount(parent); ++row)
      names << tree->model()->index(row, 0, parent).data().toString();
    return names;
  }
  static QStringList RootNames(QTreeView* tree) { return RowNames(tree, tree->rootIndex()); }
  // Folder contents arrive while events run, so this waits until the root has at least count rows.
  // More rows also satisfy it; a test that needs the exact set compares RootNames afterwards.
  static bool Listed(QTreeView* tree, int count) {
    return test::RunEventsUntil([&] { return tree->model() && tree->model()->rowCount(tree->rootIndex()) >= count; }, 5000);
  }
  // Returns an invalid index when the name is not listed, so callers also use it as an existence
  // test. A plain QModelIndex must not be kept across model changes, which is why the tests look
  // the row up again after running events.
  static QModelIndex RowOf(QTreeView* tree, const QString& name) {
    for (int row = 0; row < tree->model()->rowCount(tree->rootIndex()); ++row) {
      QModelIndex index = tree->model()->index(row, 0, tree->rootIndex());
      if (index.data().toString() == name) return index;
    }
    return {};
  }
  // An invalid index means empty space: the click lands 5 pixels from the left and 3 above the
  // bottom of the viewport, so the rows must not reach that far down. The form needs a size and
  // must be shown for the positions to be meaningful.
  static void DoubleClick(QTreeView* tree, const QModelIndex& index) {
    const QPoint at = index.isValid() ? tree->visualRect(index).center() : QPoint(5, tree->viewport()->height() - 3);
    // The plain click goes first because Qt's item views treat a double click on a row that was
    // not pressed before as an ordinary press. Both go to the viewport, which is the widget that
    // receives an item view's mouse events.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  }
  // The test holds no pointer to a progress window opened during a hand-over, so the windows are
  // found by type among the application's top-level widgets.
  static void CloseProgressWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TProgressForm*>(widget)) form->close();
  }

  // dir must be declared before gui: the constructor passes its path to gui, and members are
  // destroyed in reverse order, so the instance is gone before the folder is deleted.
  QTemporaryDir dir;
  test::TGUIInstance gui;
};

TEST_F(Browsers, TheCoreGUIModuleRegistersTheKindsInMenuOrder) {
  QStringList ids;
  // Dummy entries are written as their bare ID and the others as ID=description, so one list
  // comparison checks order, names and the places of the dummies between the groups.
  for (const Ref<IFactoryClass>& cls : Factory().GetClasses(QString::fromLatin1(IID_IBrowser)))
    ids << (cls->GetClassID() == kDummyObjectClassID ? kDummyObjectClassID
                                                     : cls->GetClassID() + QLatin1Char('=') + cls->GetClassDescription());
  // The dummies count as entries and sit at indexes 3, 7 and 11, which puts ClockBrowser at index
  // 8. The preset test below picks the clock by that index, so a change of order here has to be
  // followed there.
  EXPECT_EQ(ids, (QStringList{"DirectoryBrowser=Folder", "DirectoryTreeBrowser=Folder Tree",
                              "PlaylistFileBrowser=Playlist", "DummyObject", "DatabaseBrowser=Database",
                              "DatabaseSearchBrowser=Database Search",
                              "DatabasePlaylistBrowser=Database Playlist", "DummyObject",
                              "ClockBrowser=Clock", "LEDClockBrowser=LED Clock",
                              "CommentViewerBrowser=Comment Viewer", "DummyObject",
                              "RecycleBinBrowser=Recycle Bin"}));
  const struct {
    const char* kind;
    const char* id;
  } kinds[] = {{IID_IRecycleBinBrowser, "RecycleBinBrowser"},
               {IID_IDirectoryBrowser, "DirectoryBrowser"},
               {IID_IDirectoryTreeBrowser, "DirectoryTreeBrowser"}};
  // Each narrower interface ID must lead to exactly one class, and all three, the recycle bin
  // included, must also be usable as IDirectoryBrowserClass.
  for (const auto& kind : kinds) {
    const auto classes = Factory().GetClasses(QString::fromLatin1(kind.kind));
    ASSERT_EQ(classes.size(), 1u) << kind.id;
    EXPECT_EQ(classes.front()->GetClassID(), QLatin1String(kind.id));
    EXPECT_TRUE(std::dynamic_pointer_cast<IDirectoryBrowserClass>(classes.front()));
  }
}

TEST_F(Browsers, ThePresetElementCarriesTheCaptionOnlyWhenCustomised) {
  Ref<ISXMLDocument> document = Factory().CreateXMLDocument();
  TClockBrowserForm plain(nullptr, gui.instance, {});
  EXPECT_EQ(plain.GetCaption(), QStringLiteral("Clock"));
  Ref<ISXMLNode> element = plain.SaveAsXML(document);
  EXPECT_EQ(element->GetNodeName(), QStringLiteral("ClockBrowser"));
  EXPECT_FALSE(element->HasAttribute(QStringLiteral("Caption")));

  // Adding the attribute by hand turns the element just saved into the preset of a renamed panel,
  // so the rest of the test covers loading the caption and saving it again.
  element->SetAttribute(QStringLiteral("Caption"), QStringLiteral("Studio time"));
  // Index 8 is the clock when the dummy entries are counted too. It has to match the element,
  // whose node name is ClockBrowser.
  auto cls = std::dynamic_pointer_cast<IBrowserClass>(
      Factory().GetClasses(QString::fromLatin1(IID_IBrowser))[8]);
  // CreateInstanceXML returns a raw pointer that the caller owns; the unique_ptr deletes the form
  // at the end of the test.
  std::unique_ptr<TBaseBrowserForm> named(cls->CreateInstanceXML(gui.instance, element));
  EXPECT_EQ(named->GetCaption(), QStringLiteral("Studio time"));
  EXPECT_EQ(named->SaveAsXML(document)->GetAttribute(QStringLiteral("Caption")), QStringLiteral("Studio time"));

  // The clock hands nothing over and takes no command.
  THandOver handOver;
  handOver.Attach(*named);
  named->InsertSelection(ipTop);
  // Running over the whole enumeration means a command added later is covered without touching
  // this test.
  for (int c = 0; c < TEnum<TBrowserCommand>::Count(); ++c) named->ExecuteBrowserCommand(TBrowserCommand(c));
  EXPECT_EQ(handOver.calls, 0);
}

TEST_F(Browsers, TheClockShowsTheCorrectedTime) {
  // The correction is 2 * 3600 + 17 * 60 = 8220 seconds, converted to the date-time type the
  // service takes. An odd amount such as 2:17 cannot be mistaken for a time zone offset.
  Services().SetTimeCorrection(TimeValueToDateTime(2 * 3600 + 17 * 60));
  TClockBrowserForm clock(nullptr, gui.instance, {});
  // Called directly so that the label is current now and the test need not wait for the clock to
  // tick.
  clock.UpdateTime();
  const QString shown = clock.TimeLabel()->text();
  // The system's long time format, two hours and seventeen minutes ahead (a second may pass).
  QStringList expected;
  // The label was read before these strings are built, so the current second may already be one
  // later; offsets from -1 to 2 give four accepted texts. QTime::addSecs wraps at midnight, so a
  // run at 23:00 correctly expects 01:17.
  for (int second = -1; second <= 2; ++second)
    expected << QLocale::system().toString(QTime::currentTime().addSecs(2 * 3600 + 17 * 60 + second),
                                           QLocale::system().timeFormat(QLocale::LongFormat));
  EXPECT_TRUE(expected.contains(shown)) << shown.toStdString() << " / " << expected.join(QLatin1Char(',')).toStdString();
}

TEST_F(Browsers, TheCommentViewerShowsTheFirstDroppedComment) {
  TCommentViewerBrowserForm viewer(nullptr, gui.instance, {});
  Ref<IPlaylist> dropped = Factory().CreatePlaylist();
  dropped->Add(Item(QStringLiteral("A"), QStringLiteral("first comment")));
  dropped->Add(Item(QStringLiteral("B"), QStringLiteral("second comment")));
  viewer.DropPlaylist(dropped);
  EXPECT_EQ(viewer.Memo()->toPlainText(), QStringLiteral("first comment"));
  // An empty drop has no first item to show, and the viewer must keep the previous text instead of
  // clearing it or reading past the end.
  viewer.DropPlaylist(Factory().CreatePlaylist());
  EXPECT_EQ(viewer.Memo()->toPlainText(), QStringLiteral("first comment"));
  // The viewer takes drops but offers nothing itself: its selection is an empty playlist, not a
  // null reference, and is used here without a check.
  EXPECT_EQ(viewer.GetSelection()->GetCount(), 0);
}

TEST_F(Browsers, TheTreeSkinsNodeHeightDefaultsToTheFontHeightPlusSeven) {
  {
    TRecycleBinBrowserForm bin(nullptr, gui.instance, {});
    // QFontInfo reports the pixel size really in use, while QFont::pixelSize() gives -1 for a font
    // set in points. A 13 pixel font, for example, gives nodes 20 pixels high.
    EXPECT_EQ(bin.NodeHeight(), QFontInfo(bin.VirtualTree()->font()).pixelSize() + 7);
  }
  // The skin value is written once the first form is gone, and a second form is built to pick it
  // up; the test does not claim that an open panel follows the change.
  Config().WriteInteger(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("NodeHeight"), 31);
  TRecycleBinBrowserForm bin(nullptr, gui.instance, {});
  EXPECT_EQ(bin.NodeHeight(), 31);
}

TEST_F(Browsers, TheRecycleBinShowsStartTimesAndHandsOverCopies) {
  Ref<IRecycleBinPlaylist> recycleBin = Services().GetRecycleBin();
  recycleBin->Add(Item(QStringLiteral("Played")));
  const TDateTime started = TimeValueToDateTime(10 * 3600 + 5 * 60);
  // The start time belongs to the bin's metadata for the item, not to the item, so it is set
  // through the bin after the item was added. 10 * 3600 + 5 * 60 stands for 10:05.
  recycleBin->GetMetadataOfItem(recycleBin->GetItem(0))->SetStartTime(sttStarted, started);
  TRecycleBinBrowserForm bin(nullptr, gui.instance, {});
  bin.resize(400, 300);
  bin.show();
  TTextPlaylistTreeView* view = bin.TreeView();
  EXPECT_EQ(view->VisibleColumns().Contains(colTime), true);
  EXPECT_EQ(view->VisibleColumns().Contains(colTitle), true);
  EXPECT_EQ(view->VisibleColumns().Contains(colArtist), false);
  EXPECT_EQ(view->VisibleColumns().Contains(colNumber), false);
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_DOUBLE_EQ(view->GetNodeTime(0), started);
  EXPECT_FALSE(bin.TreeView()->PlaylistOptions().Contains(poEditItem));

  THandOver handOver;
  handOver.Attach(bin);
  // One row and column 1 are enough, since the hand-over works on the row. The click also selects
  // it, which is why exactly one item is expected.
  DoubleClick(view, view->model()->index(0, 1));
  ASSERT_EQ(handOver.calls, 1);
  EXPECT_EQ(handOver.position, ipAuto);
  ASSERT_EQ(handOver.items->GetCount(), 1);
  // Changing the title of the received item and finding the bin's title unchanged proves a real
  // copy; the pointer comparison below alone would not show that the contents are separate.
  handOver.items->GetItem(0)->SetTitle(QStringLiteral("Changed"));
  EXPECT_EQ(recycleBin->GetItem(0)->GetTitle(), QStringLiteral("Played"));
  EXPECT_NE(handOver.items->GetItem(0).get(), recycleBin->GetItem(0).get());
}

TEST_F(Browsers, ThePlaylistFileShowsItsItemsAndADeletedFileItsErrorOnce) {
  Ref<IPlaylist> list = Factory().CreatePlaylist();
  list->Add(Item(QStringLiteral("One")));
  list->Add(Item(QStringLiteral("Two")));
  const QString file = Path(QStringLiteral("list.vrp"));
  list->SaveToFileWithFilter(file, QString());

  {
    // The file is complete before the panel is built, because the panel loads it while being
    // constructed: the playlist already holds two items on the next check, though the tree's rows
    // may need the event loop.
    TPlaylistFileBrowserForm browser(nullptr, gui.instance, {QString(), file});
    browser.resize(400, 300);
    browser.show();
    TTextPlaylistTreeView* view = browser.TreeView();
    EXPECT_EQ(browser.Playlist()->GetCount(), 2);
    ASSERT_TRUE(test::RunEventsUntil([&] { return view->model()->rowCount() == 2; }, 3000));
    EXPECT_FALSE(view->VisibleColumns().Contains(colTime));
    for (TTextPlaylistTreeViewColumn shown : {colNumber, colTitle, colArtist, colDuration})
      EXPECT_TRUE(view->VisibleColumns().Contains(shown)) << int(shown);
    EXPECT_EQ(browser.SaveAsXML(Factory().CreateXMLDocument())->GetAttribute(QStringLiteral("Filename")), file);

    THandOver handOver;
    handOver.Attach(browser);
    // Without this, a row already selected could be handed over by the double click on empty
    // space, and the zero below would not test the empty area.
    view->clearSelection();
    DoubleClick(view, QModelIndex());
    EXPECT_EQ(handOver.calls, 0);
    // Row 1 is the second item, so the copy is compared with GetItem(1), titled Two.
    DoubleClick(view, view->model()->index(1, 4));
    ASSERT_EQ(handOver.calls, 1);
    ASSERT_EQ(handOver.items->GetCount(), 1);
    handOver.items->GetItem(0)->SetTitle(QStringLiteral("Changed"));
    EXPECT_EQ(browser.Playlist()->GetItem(1)->GetTitle(), QStringLiteral("Two"));
    // No properties dialog opened on the double click.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }

  QFile::remove(file);
  // The error box is modal and opens inside the constructor, which would block there for ever, so
  // the responder must exist before the form. It holds one answer, matching the single message
  // expected.
  test::TModalResponder responder({[](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); }});
  TPlaylistFileBrowserForm missing(nullptr, gui.instance, {QString(), file});
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_EQ(missing.TreeView()->model()->rowCount(), 0);
  // The condition is never true, so this simply runs events for the whole interval and gives a
  // repeated error message the chance to appear before the count is checked again.
  test::RunEventsUntil([] { return false; }, 100);
  EXPECT_EQ(responder.Answered(), 1);
}

class FolderBrowsers : public Browsers {
 protected:
  // Runs after the base fixture is built and before each test body, so the folder is complete when
  // a panel opens it. The lengths 2, 3 and 1 differ to identify files, Beta and alpha mix upper
  // and lower case to test sorting, and notes.txt must not show up in a panel.
  void SetUp() override {
    folder = MakeFolder(QStringLiteral("music"));
    MakeSine(folder + QStringLiteral("/Beta.wav"), 2);
    MakeSine(folder + QStringLiteral("/alpha.wav"), 3);
    QFile text(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    QFile playlist(folder + QStringLiteral("/show.m3u"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    playlist.write("alpha.wav\n");
    playlist.close();
    MakeFolder(QStringLiteral("music/sub"));
    MakeSine(folder + QStringLiteral("/sub/inner.wav"), 1);
  }
  // Writes the option under the key derived from the enumerator. The tests call it before they
  // build the panel, so the panel starts with the setting in place.
  void SetOption(TBrowserOption option, bool on) {
    Config().WriteOnOff(ccGUI, QStringLiteral("Browser"), TEnum<TBrowserOption>::ToKey(option), on);
  }

  QString folder;
};

TEST_F(FolderBrowsers, TheListShowsAudioAndPlaylistFilesAndTheTreeAlsoFolders) {
  SetOption(boFileDuration, false);
  TDirectoryBrowserForm list(nullptr, gui.instance, {QString(), folder});
  list.show();
  ASSERT_TRUE(Listed(list.Tree(), 3));
  // Listed returns as soon as three rows are there; the extra time lets an unwanted row such as
  // notes.txt arrive, so the exact comparison below can catch it.
  test::RunEventsUntil([] { return false; }, 200);
  // The order ignores case: a plain character comparison would put Beta.wav before alpha.wav.
  EXPECT_EQ(RootNames(list.Tree()), (QStringList{"alpha.wav", "Beta.wav", "show.m3u"}));
  EXPECT_EQ(list.GetCaption(), folder);
  EXPECT_EQ(list.GetImage(), biDirectory);

  TDirectoryTreeBrowserForm tree(nullptr, gui.instance, {QString(), folder});
  tree.show();
  ASSERT_TRUE(Listed(tree.Tree(), 4));
  test::RunEventsUntil([] { return false; }, 200);
  // The folder comes first although s sorts after a and b, so folders are grouped ahead of files
  // rather than mixed in by name.
  EXPECT_EQ(RootNames(tree.Tree()), (QStringList{"sub", "alpha.wav", "Beta.wav", "show.m3u"}));
  EXPECT_EQ(tree.GetHintCaption(), folder + QStringLiteral(" (Tree)"));
}

TEST_F(FolderBrowsers, SearchDoubleClicksAndTheStoredRoot) {
  SetOption(boFileDuration, false);
  TDirectoryTreeBrowserForm tree(nullptr, gui.instance, {QString(), folder});
  tree.resize(400, 400);
  tree.show();
  ASSERT_TRUE(Listed(tree.Tree(), 4));
  QTreeView* view = tree.Tree();
  view->setFocus();
  view->keyboardSearch(QStringLiteral("b"));
  EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("Beta.wav"));
  view->keyboardSearch(QString());
  // Qt joins letters typed within the keyboard input interval into one search text. Waiting longer
  // than that makes ALP a new search instead of a continuation of b.
  QTest::qWait(QApplication::keyboardInputInterval() + 50);
  view->keyboardSearch(QStringLiteral("ALP"));
  EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("alpha.wav"));

  // Files leave by drag and drop as a file list.
  EXPECT_TRUE(view->dragEnabled());
  // mimeData returns a new object that the caller must delete, hence the unique_ptr.
  std::unique_ptr<QMimeData> dragged(view->model()->mimeData({RowOf(view, QStringLiteral("alpha.wav"))}));
  ASSERT_TRUE(dragged && dragged->hasFormat(QStringLiteral("text/uri-list")));
  EXPECT_EQ(dragged->urls(), QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/alpha.wav"))});

  THandOver handOver;
  handOver.Attach(tree);
  DoubleClick(view, RowOf(view, QStringLiteral("alpha.wav")));
  ASSERT_EQ(handOver.calls, 1);
  CloseProgressWindows();
  ASSERT_EQ(handOver.items->GetCount(), 1);
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(handOver.items->GetItem(0));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilename(), folder + QStringLiteral("/alpha.wav"));
  EXPECT_NEAR(file->GetDuration(), 3.0, 0.05);  // imported with the duration task among all

  // A folder opens instead of being inserted; the preset keeps where the view is now.
  DoubleClick(view, RowOf(view, QStringLiteral("sub")));
  // Opening the folder changes the view's root through the event loop, so the test waits for
  // CurrentRoot. The call count staying at 1 then shows that the folder was not handed over.
  ASSERT_TRUE(test::RunEventsUntil([&] { return tree.CurrentRoot() == folder + QStringLiteral("/sub"); }, 3000));
  EXPECT_EQ(handOver.calls, 1);
  ASSERT_TRUE(Listed(tree.Tree(), 1));
  EXPECT_EQ(RootNames(tree.Tree()), QStringList{"inner.wav"});
  EXPECT_EQ(tree.SaveAsXML(Factory().CreateXMLDocument())->GetAttribute(QStringLiteral("Directory")),
            folder + QStringLiteral("/sub"));
  // The caption stays the panel's folder, and Refresh goes back to it: the way up.
  EXPECT_EQ(tree.GetCaption(), QDir::toNativeSeparators(folder));
  // The root is back as soon as Reload returns, which is why it is checked without waiting, but
  // the rows are listed again only as events run.
  tree.Reload();
  EXPECT_EQ(tree.CurrentRoot(), folder);
  ASSERT_TRUE(Listed(tree.Tree(), 4));
}

TEST_F(FolderBrowsers, ReadOnlyByDefaultAndFollowingTheDisk) {
  SetOption(boFileDuration, false);
  TDirectoryBrowserForm list(nullptr, gui.instance, {QString(), folder});
  list.show();
  ASSERT_TRUE(Listed(list.Tree(), 3));
  // Editing is ruled out twice: the view has no trigger that starts it, and the model does not
  // mark the row as editable.
  EXPECT_EQ(list.Tree()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list.Tree()->model()->flags(RowOf(list.Tree(), QStringLiteral("alpha.wav"))) & Qt::ItemIsEditable);
  EXPECT_EQ(list.Tree()->contextMenuPolicy(), Qt::NoContextMenu);

  // The file is created while the panel is open and Reload is not called, so the row can appear
  // only if the panel follows the folder by itself.
  MakeSine(folder + QStringLiteral("/gamma.wav"), 1);
  EXPECT_TRUE(test::RunEventsUntil([&] { return RowOf(list.Tree(), QStringLiteral("gamma.wav")).isValid(); }, 1000));
}

TEST_F(FolderBrowsers, FormatsDurations) {
  // Minutes are padded to two digits only when hours are present: 185 = 3 * 60 + 5 gives 3:05,
  // while 3723 = 3600 + 2 * 60 + 3 gives 1:02:03. Zero and negative values give an empty text, so
  // unread and unreadable files both show a blank cell.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{185, "3:05"}, {754, "12:34"}, {3723, "1:02:03"}, {5, "0:05"}, {0, ""}, {-1, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(TBaseDirectoryBrowserForm::FormatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST_F(FolderBrowsers, WithoutTheDurationOptionNoColumnAndNoFileOpened) {
  SetOption(boFileDuration, false);
  TDirectoryBrowserForm list(nullptr, gui.instance, {QString(), folder});
  list.resize(400, 300);
  list.show();
  ASSERT_TRUE(Listed(list.Tree(), 3));
  // Leaves time for a late duration request to be made, so that the zero below means none was
  // started and not merely none yet.
  test::RunEventsUntil([] { return false; }, 200);
  EXPECT_EQ(list.Tree()->model()->columnCount(list.Tree()->rootIndex()), 1);
  EXPECT_EQ(list.DurationRequests(), 0);
}

TEST_F(FolderBrowsers, TheDurationColumnReadsDurationsOnceUntilRefresh) {
  // Normalization and loudness on: listing must still only read the durations.
  Factory().SetFileImportOptions(Factory().GetFileImportOptions() + TFileImportOptions{fioNormalize, fioLoudness});
  // The option is not set in this test, so the second column shows that durations are on by
  // default.
  TDirectoryBrowserForm list(nullptr, gui.instance, {QString(), folder});
  list.resize(400, 300);
  list.show();
  ASSERT_TRUE(Listed(list.Tree(), 3));
  QTreeView* view = list.Tree();
  ASSERT_EQ(view->model()->columnCount(view->rootIndex()), 2);
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Duration"));
  EXPECT_EQ(view->header()->sectionSize(1), 54);
  const QModelIndex alpha = RowOf(view, QStringLiteral("alpha.wav"));
  EXPECT_EQ(alpha.siblingAtColumn(1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
  // Durations are filled in while events run, so the cell is polled, and the row is looked up anew
  // each time because the model may change meanwhile.
  ASSERT_TRUE(test::RunEventsUntil([&] { return RowOf(view, QStringLiteral("alpha.wav")).siblingAtColumn(1).data().toString() == QLatin1String("0:03"); }, 5000));
  EXPECT_TRUE(test::RunEventsUntil([&] { return RowOf(view, QStringLiteral("Beta.wav")).siblingAtColumn(1).data().toString() == QLatin1String("0:02"); }, 5000));
  EXPECT_EQ(RowOf(view, QStringLiteral("show.m3u")).siblingAtColumn(1).data().toString(), QString());

  // The cache keeps the old duration of a file that changed, until Refresh.
  MakeSine(folder + QStringLiteral("/alpha.wav"), 7);
  // Gives the panel time to notice the rewritten file; the cached 3.0 must survive that, since
  // only Reload drops it.
  test::RunEventsUntil([] { return false; }, 300);
  EXPECT_DOUBLE_EQ(list.CachedDuration(folder + QStringLiteral("/alpha.wav")), 3.0);
  list.Reload();
  ASSERT_TRUE(Listed(list.Tree(), 3));
  EXPECT_TRUE(test::RunEventsUntil([&] { return RowOf(view, QStringLiteral("alpha.wav")).siblingAtColumn(1).data().toString() == QLatin1String("0:07"); }, 5000));
  // A file the handler cannot read shows nothing and stays unread until the next refresh.
  QFile broken(folder + QStringLiteral("/broken.wav"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("RIFF junk");
  broken.close();
  ASSERT_TRUE(test::RunEventsUntil([&] { return RowOf(view, QStringLiteral("broken.wav")).isValid(); }, 3000));
  // The value is dropped on purpose: the call makes sure the model is asked for this row's
  // duration even if the view has not painted the cell.
  RowOf(view, QStringLiteral("broken.wav")).siblingAtColumn(1).data();
  // A negative CachedDuration means the file has not been read yet, and 0 means it was read
  // without a result. Waiting for >= 0 therefore waits for the attempt, not for a usable duration.
  ASSERT_TRUE(test::RunEventsUntil([&] { return list.CachedDuration(folder + QStringLiteral("/broken.wav")) >= 0; }, 5000));
  EXPECT_EQ(list.CachedDuration(folder + QStringLiteral("/broken.wav")), 0);
  EXPECT_EQ(RowOf(view, QStringLiteral("broken.wav")).siblingAtColumn(1).data().toString(), QString());
}

TEST_F(FolderBrowsers, ReadingADurationRunsNoImportTask) {
  Factory().SetFileImportOptions(Factory().GetFileImportOptions() + TFileImportOptions{fioNormalize, fioLoudness});
  const QString file = folder + QStringLiteral("/alpha.wav");
  EXPECT_NEAR(TBaseDirectoryBrowserForm::ReadFileDuration(gui.instance, file), 3.0, 0.01);
  // The import with every task measures the file; the duration reader does not.
  TFileImportTasks tasks = kAllFileImportTasks;
  tasks.Exclude(fitAutoCue);
  Ref<IFilePlaylistItem> imported = Factory().CreateFilePlaylistItem(file, tasks);
  // An item made with no tasks supplies the level of an unmeasured file, so the test does not
  // depend on a fixed default value.
  const float unmeasured = Factory().CreateFilePlaylistItem(file, {})->GetLevel(ltPeak);
  // These two assertions guard the ones at the end: if the full import left level and
  // amplification untouched, finding them untouched in the duration-only item would prove nothing.
  ASSERT_NE(imported->GetLevel(ltPeak), unmeasured);
  ASSERT_NE(imported->GetAmplification(), 0.0f);
  Ref<IFilePlaylistItem> read = TBaseDirectoryBrowserForm::DurationOnlyItem(gui.instance, file);
  EXPECT_NEAR(read->GetDuration(), 3.0, 0.01);
  EXPECT_EQ(read->GetLevel(ltPeak), unmeasured);
  EXPECT_EQ(read->GetAmplification(), 0.0f);
}

}  // namespace
}  // namespace velora
