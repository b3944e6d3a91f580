// The playlist drop target and the container pages of the item dialog on a real instance: what a
// drag from another program or from inside the program delivers, the filler of a region
// container, the news container's item fields, and the Content page's view of the clone.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "application/actions.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/item/edit_container_pages.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/browsers/playlist_drop_target.h"
#include "editors/tools/text_playlist_view.h"
#include "editors_test_support.h"
#include "gui/clipboard.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "model/region_container.h"

namespace velora {
namespace {

using test::Find;

// The fixture supplies a live instance, playlists of titled items and drag payloads, and opens the
// item dialog on an item. Drops are played by calling DragEnter and then DropData on a target,
// without a real mouse drag; a null source stands for another program. The dialog edits a clone of
// the item, so the tests compare the clone, the pages and the original before and after OK or
// Cancel. PageOf() raises the tab of a page before handing it out, so that its controls can be
// clicked.
class ContainerPages : public ::testing::Test {
 protected:
  // The instance is built on the temporary folder, so dir has to stay declared before gui; it is
  // then also removed after the instance has gone.
  ContainerPages() : gui(dir.path()) {}

  IFactory& Factory() { return *GuiServices(gui.instance)->GetFactory(); }
  // Gives null if the created object is no playlist item, which the tests check before they go on.
  Ref<IPlaylistItem> Kind(const char* classID) {
    return std::dynamic_pointer_cast<IPlaylistItem>(
        Factory().CreateObjectByClassID(IID_IPlaylistItem, QLatin1String(classID)));
  }
  // The path lies in the temporary folder, but no file is created there. The title is set
  // explicitly because the tests recognise items by it.
  Ref<IPlaylistItem> Titled(const QString& title) {
    Ref<IPlaylistItem> item = Factory().CreateFilePlaylistItem(dir.filePath(title + ".mp3"), {});
    item->SetTitle(title);
    return item;
  }
  Ref<IPlaylist> Playlist(const QStringList& titles) {
    Ref<IPlaylist> playlist = Factory().CreatePlaylist();
    for (const QString& title : titles) playlist->Add(Titled(title));
    return playlist;
  }
  // What another program (or window) puts on a drag: the list's XML as UTF-16.
  static std::unique_ptr<QMimeData> Payload(const QString& xml) {
    // The caller owns the data and hands the drop target a plain pointer, so it has to keep the
    // result for as long as the drag is played.
    auto data = std::make_unique<QMimeData>();
    data->setData(ClipboardMimeType(QStringLiteral("Velora Playlist")), WideTextPayload(xml));
    return data;
  }
  std::unique_ptr<TEditPlaylistItemForm> Open(const Ref<IPlaylistItem>& item) {
    auto form =
        std::make_unique<TEditPlaylistItemForm>(nullptr, gui.instance, item, nullptr, omFirst);
    // The returned pointer owns the form. If closing it with OK or Cancel deleted it as well, it
    // would be destroyed twice; this way the test can also still use it after closing.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QApplication::processEvents();
    return form;
  }
  // Searches by type, since the caller knows the page class but not its position. Gives null if
  // the dialog has no such page for this kind of item.
  template <class T>
  static T* PageOf(TEditPlaylistItemForm& form) {
    for (TBaseEditPlaylistItemPageForm* page : form.Pages())
      if (auto* found = dynamic_cast<T*>(page)) {
        // The page sits somewhere inside a tab's widget, so the tab is found by ancestry rather
        // than by comparing pointers.
        for (int i = 0; i < form.PageControl()->count(); ++i)
          if (form.PageControl()->widget(i)->isAncestorOf(found))
            form.PageControl()->setCurrentIndex(i);
        QApplication::processEvents();
        return found;
      }
    return nullptr;
  }
  // Hidden tabs still count in the tab widget, so each has to be asked whether it is visible.
  static QStringList VisibleTabs(TEditPlaylistItemForm& form) {
    QStringList tabs;
    for (int i = 0; i < form.PageControl()->count(); ++i)
      if (form.PageControl()->isTabVisible(i)) tabs << form.PageControl()->tabText(i);
    return tabs;
  }

  QTemporaryDir dir;
  test::TGUIInstance gui;
};

TEST_F(ContainerPages, DropTargetTakesPayloadsAndFilesAndLeavesHandlersTheDecision) {
  QWidget window;
  TPlaylistDropTarget target(gui.instance, &window);
  EXPECT_TRUE(window.acceptDrops());
  int dropped = 0;
  Ref<IPlaylist> last;
  // The answer comes in as false, so a handler that does nothing refuses. This one accepts exactly
  // one item, which makes the count decide the cases below.
  target.OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    EXPECT_FALSE(accept);
    accept = items->GetCount() == 1;
  };
  target.OnDrop = [&](TPlaylistDropTarget*, const Ref<IPlaylist>& items) {
    ++dropped;
    last = items;
  };

  // One item of another program: accepted; two: refused; XML that does not parse: refused.
  auto one = Payload(Playlist({"One"})->GetXML(true));
  EXPECT_TRUE(target.DragEnter(one.get(), nullptr));
  EXPECT_EQ(target.SourceType(), stPlaylist);
  EXPECT_TRUE(target.DropData());
  ASSERT_EQ(dropped, 1);
  // The list handed to OnDrop still has its item after DropData has returned, although the
  // target's own list is empty by then.
  EXPECT_EQ(std::dynamic_pointer_cast<IPlaylistItem>(last->GetItem(0))->GetTitle(),
            QStringLiteral("One"));
  EXPECT_EQ(target.DragItems()->GetCount(), 0);  // cleared after the drop

  auto two = Payload(Playlist({"A", "B"})->GetXML(true));
  EXPECT_FALSE(target.DragEnter(two.get(), nullptr));
  // The acceptance of the earlier drag must not carry over: after a refused entry there is nothing
  // to drop.
  EXPECT_FALSE(target.DropData());
  auto broken = Payload(QStringLiteral("<Playlist><Item"));
  EXPECT_FALSE(target.DragEnter(broken.get(), nullptr));
  EXPECT_EQ(target.DragItems()->GetCount(), 0);
  EXPECT_EQ(dropped, 1);

  // Files: a quick listing for the decision, the import on the drop.
  const QString file = dir.filePath(QStringLiteral("take.wav"));
  // The temporary object creates the file and closes it at the end of the statement, leaving an
  // empty file. That is enough for one item on import.
  QFile(file).open(QIODevice::WriteOnly);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(file)});
  EXPECT_TRUE(target.DragEnter(&files, nullptr));
  EXPECT_EQ(target.SourceType(), stFiles);
  EXPECT_EQ(target.DragFilenames(), QStringList({file}));
  EXPECT_TRUE(target.DropData());
  // One drop from the playlist and one from the files; the refused drags in between added nothing.
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(last->GetCount(), 1);

  // Without an accepting handler nothing is dropped.
  target.OnCanDrop = nullptr;
  // This payload was accepted at the start and OnDrop is still set, so the missing decision
  // handler alone causes the refusal.
  EXPECT_FALSE(target.DragEnter(one.get(), nullptr));
  EXPECT_FALSE(target.DropData());
  EXPECT_EQ(dropped, 2);
}

TEST_F(ContainerPages, ActionsDroppedFromAnotherProgramAreLeftDisabledUnlessAllowed) {
  Ref<IPlaylist> source = Playlist({"Jingle"});
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(source->GetItem(0));
  // The action travels inside the item's XML, so both drags below deliver it from the same
  // payload.
  item->GetStartActions()->Add(
      Factory().CreateObjectByClassID(QString::fromLatin1(IAction::IID), "AutomationOn"));
  auto data = Payload(source->GetXML(true));
  QWidget window;
  TPlaylistDropTarget target(gui.instance, &window);
  target.OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>&, bool& accept) {
    accept = true;
  };
  Ref<IPlaylist> got;
  target.OnDrop = [&](TPlaylistDropTarget*, const Ref<IPlaylist>& items) { got = items; };
  // Another program (no source): nobody answers here, so the actions stay disabled.
  ASSERT_TRUE(target.DragEnter(data.get(), nullptr));
  ASSERT_TRUE(target.DropData());
  auto foreign = std::dynamic_pointer_cast<IPlaylistItem>(got->GetItem(0));
  // The action itself has to arrive; it is the list that is disabled, not emptied.
  ASSERT_EQ(foreign->GetStartActions()->GetCount(), 1);
  EXPECT_TRUE(foreign->GetStartActions()->GetDisabled());
  // A drag of this program's own windows is trusted.
  ASSERT_TRUE(target.DragEnter(data.get(), &window));
  ASSERT_TRUE(target.DropData());
  EXPECT_FALSE(
      std::dynamic_pointer_cast<IPlaylistItem>(got->GetItem(0))->GetStartActions()->GetDisabled());
}

TEST_F(ContainerPages, RegionContainerFillerByDropEditAndClear) {
  Ref<IPlaylistItem> item = Kind("RegionContainer");
  ASSERT_NE(item, nullptr);
  auto form = Open(item);
  EXPECT_TRUE(VisibleTabs(*form).contains(QStringLiteral("Region Content")));
  EXPECT_FALSE(VisibleTabs(*form).contains(QStringLiteral("Content")));
  auto* page = PageOf<TRegionContainerEditPlaylistItemPageForm>(*form);
  ASSERT_NE(page, nullptr);
  auto* view = page->RegionContainerContent();
  EXPECT_TRUE(view->header()->isSectionHidden(1));
  EXPECT_EQ(view->header()->sectionResizeMode(4), QHeaderView::Stretch);
  EXPECT_EQ(view->header()->sectionSize(0), 30);
  auto* fill = Find<QComboBox>(page, QStringLiteral("cbAutoFillMethod"));
  QStringList fills;
  // The order matters as well as the wording, because the tests select a row by the value of the
  // fill method.
  for (int i = 0; i < fill->count(); ++i) fills << fill->itemText(i);
  EXPECT_EQ(fills, QStringList({"None", "Silence", "Use filler (fade out at end)",
                                "Use filler (fade in and play until end)"}));
  auto* filler = Find<QLineEdit>(page, QStringLiteral("edFiller"));
  auto* edit = Find<QPushButton>(page, QStringLiteral("btnFillerEdit"));
  auto* clear = Find<QPushButton>(page, QStringLiteral("btnFillerClear"));
  // The hint is the field's actual text, not a placeholder, so an empty filler is recognised by
  // this wording and by the two disabled buttons.
  EXPECT_EQ(filler->text(), QStringLiteral("(Drag and drop an item here)"));
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  ASSERT_NE(page->FillerDropTarget(), nullptr);

  // From another program: two items are refused, one becomes the filler as a clone.
  auto two = Payload(Playlist({"A", "B"})->GetXML(true));
  // The filler is a single item, so the page refuses two instead of picking one.
  EXPECT_FALSE(page->FillerDropTarget()->DragEnter(two.get(), nullptr));
  auto one = Payload(Playlist({"Bed"})->GetXML(true));
  ASSERT_TRUE(page->FillerDropTarget()->DragEnter(one.get(), nullptr));
  ASSERT_TRUE(page->FillerDropTarget()->DropData());
  EXPECT_EQ(filler->text(), QStringLiteral("Bed"));
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(clear->isEnabled());
  // The enumeration value serves as the row number, so the list's entries have to stay in the
  // order of the enumeration.
  fill->setCurrentIndex(afmFillerFadeOut);
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOk")), Qt::LeftButton);
  // This is the original item rather than the dialog's clone, so finding the filler and the method
  // here shows that OK wrote the edits back.
  auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item);
  ASSERT_NE(region->GetFiller(), nullptr);
  EXPECT_EQ(region->GetFiller()->GetTitle(), QStringLiteral("Bed"));
  EXPECT_EQ(region->GetAutoFillMethod(), afmFillerFadeOut);

  // Clear and OK store no filler.
  auto again = Open(item);
  auto* page2 = PageOf<TRegionContainerEditPlaylistItemPageForm>(*again);
  // A new dialog starts from the stored item, so the title comes from the filler saved by the
  // first one.
  EXPECT_EQ(Find<QLineEdit>(page2, QStringLiteral("edFiller"))->text(), QStringLiteral("Bed"));
  QTest::mouseClick(Find<QPushButton>(page2, QStringLiteral("btnFillerClear")), Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(page2, QStringLiteral("edFiller"))->text(),
            QStringLiteral("(Drag and drop an item here)"));
  QTest::mouseClick(Find<QPushButton>(again.get(), QStringLiteral("btnOk")), Qt::LeftButton);
  // Clearing has to remove the filler from the original too, not just reset the text in the field.
  EXPECT_EQ(region->GetFiller(), nullptr);
}

TEST_F(ContainerPages, NewsContainerFieldsWriteTheCloneAtOnceAndCancelDiscards) {
  Ref<IPlaylistItem> item = Kind("NewsContainer");
  ASSERT_NE(item, nullptr);
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(item);
  // Both are set on the original before the dialog opens, so they are part of the clone from the
  // start: the bumper is there to be cleared, the story fills the list.
  news->SetItem(ncirBumper, Titled("Bump"));
  news->GetContent()->Add(Titled("Story"));
  auto form = Open(item);
  auto* page = PageOf<TNewsContainerEditPlaylistItemPageForm>(*form);
  ASSERT_NE(page, nullptr);
  auto* tabs = Find<QTabWidget>(page, QStringLiteral("pcMain"));
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Content"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Imaging"));
  EXPECT_EQ(page->Editor()->windowTitle(), QStringLiteral("Playlist Editor"));
  EXPECT_TRUE(page->Editor()->TreeView()->PlaylistOptions().Contains(poEditItem));
  EXPECT_TRUE(page->Editor()->TreeView()->PlaylistOptions().Contains(poDragSource));
  EXPECT_TRUE(page->Editor()->TreeView()->PlaylistOptions().Contains(poDragDestination));
  // The story added above is the one entry, so the embedded editor shows the content list and not
  // the bumper.
  EXPECT_EQ(page->Editor()->Playlist()->GetCount(), 1);

  TPlaylistItemEdit* opener = page->Field(ncirOpener);
  EXPECT_TRUE(opener->text().isEmpty());
  EXPECT_FALSE(opener->EditAction()->isEnabled());
  EXPECT_FALSE(opener->ClearAction()->isEnabled());
  // Three items dropped: the first is kept, and the clone holds it at once.
  auto three = Payload(Playlist({"Open1", "Open2", "Open3"})->GetXML(true));
  // Unlike the filler of a region container, this field accepts several items and keeps the first.
  ASSERT_TRUE(opener->DropTarget()->DragEnter(three.get(), nullptr));
  ASSERT_TRUE(opener->DropTarget()->DropData());
  EXPECT_EQ(opener->text(), QStringLiteral("Open1"));
  // Read while the dialog is still open. The field writes to the clone without waiting for OK, so
  // code that reads the clone sees the new opener at once.
  auto clone = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(form->ClonedItem());
  ASSERT_NE(clone->GetItem(ncirOpener), nullptr);
  EXPECT_EQ(clone->GetItem(ncirOpener)->GetTitle(), QStringLiteral("Open1"));
  // The bumper cleared: gone from the clone, the item keeps it after Cancel (and the operator's
  // word that the edits go).
  page->Field(ncirBumper)->ClearClick();
  EXPECT_EQ(clone->GetItem(ncirBumper), nullptr);
  QStringList asked;
  // Has to be in place before Cancel is clicked: the question is modal, so the click does not
  // return until it is answered.
  test::TModalResponder answers({[&](QWidget* modal) {
    asked << qobject_cast<QMessageBox*>(modal)->text();
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
  }});
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnCancel")), Qt::LeftButton);
  // Comparing the whole list also checks that the question came exactly once.
  EXPECT_EQ(asked, QStringList{"Discard all changes and close?"});
  // The original proves the discard in both directions: the cleared bumper is still there, and the
  // dropped opener never arrived.
  ASSERT_NE(news->GetItem(ncirBumper), nullptr);
  EXPECT_EQ(news->GetItem(ncirOpener), nullptr);
}

TEST_F(ContainerPages, ContentPageShowsTheClonesListAndNeverARegionContainer) {
  for (const char* kind : {"Container", "HookContainer"}) {
    SCOPED_TRACE(kind);
    Ref<IPlaylistItem> item = Kind(kind);
    ASSERT_NE(item, nullptr);
    // Added to the original before opening, so the clone has a list with content to show.
    std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item)->GetPlaylist()->Add(Titled("In"));
    auto form = Open(item);
    EXPECT_TRUE(VisibleTabs(*form).contains(QStringLiteral("Content")));
    auto* page = PageOf<TContainerEditPlaylistItemPageForm>(*form);
    ASSERT_NE(page, nullptr);
    // Compares the pointers, not the entries: the page has to work on the clone's own list,
    // because edits to a copy would be lost on OK.
    EXPECT_EQ(
        page->ContainerContent()->Playlist(),
        std::dynamic_pointer_cast<IContainerLikePlaylistItem>(form->ClonedItem())->GetPlaylist());
    EXPECT_TRUE(page->ContainerContent()->PlaylistOptions().Contains(poEditItem));
    auto* mix = page->findChild<QAction*>(QStringLiteral("tbMixEditor"));
    ASSERT_NE(mix, nullptr);
    // Hooks have no transitions to mix.
    EXPECT_EQ(mix->isEnabled(), QString::fromLatin1(kind) == QStringLiteral("Container"));
  }
}

TEST_F(ContainerPages, MultiTrackRowStartsAtCueInPlusItsTrackOffset) {
  Ref<IPlaylistItem> item = Kind("MultiTrackContainer");
  ASSERT_NE(item, nullptr);
  Ref<IPlaylist> tracks =
      std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(item)->GetPlaylist();
  Ref<IPlaylistItem> track = Titled("Track");
  track->SetDuration(60);
  track->SetCuePosition(ptCueIn, 2.0);
  tracks->Add(track);
  // Metadata belongs to a position in the list rather than to the item, so it can be fetched only
  // after the track was added.
  auto metadata = std::dynamic_pointer_cast<IMultiPlaylistItemMetadata>(tracks->GetMetadata(0));
  ASSERT_NE(metadata, nullptr);
  metadata->SetOffset(10.0);
  auto form = Open(item);
  EXPECT_TRUE(VisibleTabs(*form).contains(QStringLiteral("Container Content")));
  auto* page = PageOf<TMultiTrackContainerEditPlaylistItemPageForm>(*form);
  ASSERT_NE(page, nullptr);
  // The time is a fraction of a day: cue-in 2 s plus offset 10 s gives 12 s, and 12 / 86400 is
  // about 0.000139. The duration of 60 s plays no part.
  EXPECT_DOUBLE_EQ(page->ContainerContent()->GetNodeTime(0), 12.0 / 86400.0);
  EXPECT_TRUE(Find<QPushButton>(page, QStringLiteral("btnMixEditor"))->isEnabled());
}

TEST_F(ContainerPages, LoadedFilesReplaceTheFirstAndAppendTheRest) {
  // The playlist file formats come with their module.
  QTemporaryDir root;
  // A second instance with the file classes added; the fixture's own is created without asking for
  // them. Saving and loading below both go through this one.
  test::TGUIInstance files_gui(root.path(), test::CoreGUIWithFilesClasses());
  QStringList files;
  // Each group becomes one file named after its first title: A1.vrp holds two items, B1.vrp holds
  // one.
  for (const QStringList& titles : {QStringList{"A1", "A2"}, QStringList{"B1"}}) {
    const QString file = dir.filePath(titles.first() + QStringLiteral(".vrp"));
    IFactory& factory = *GuiServices(files_gui.instance)->GetFactory();
    Ref<IPlaylist> playlist = factory.CreatePlaylist();
    for (const QString& title : titles) {
      Ref<IPlaylistItem> item = factory.CreateFilePlaylistItem(dir.filePath(title + ".mp3"), {});
      item->SetTitle(title);
      playlist->Add(item);
    }
    playlist->SaveToFile(file);
    files << file;
  }
  // The old entry is there to be replaced; if the first file were appended as well, the result
  // would have four titles.
  Ref<IPlaylist> target = Playlist({"Old"});
  ASSERT_TRUE(LoadPlaylistFiles(files_gui.instance, target, files, nullptr, nullptr, nullptr));
  QStringList titles;
  for (int i = 0; i < target->GetCount(); ++i)
    titles << std::dynamic_pointer_cast<IPlaylistItem>(target->GetItem(i))->GetTitle();
  // The first file replaces "Old" with A1 and A2, and the second adds B1 behind them, so the order
  // of the files decides the order of the items.
  EXPECT_EQ(titles, QStringList({"A1", "A2", "B1"}));
  // A file that fails leaves the target as it was.
  EXPECT_ANY_THROW(LoadPlaylistFiles(files_gui.instance, target, {dir.filePath("none.vrp")},
                                     nullptr, nullptr, nullptr));
  // The file none.vrp was never written, so loading throws. The three items must survive, which
  // means the target may not be cleared before the first file has been read.
  EXPECT_EQ(target->GetCount(), 3);
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Pictures of the pages for a person to look at (run by hand under a real X server with
// VELORA_PICTURES set to a folder): Playback, Region Content, News Container, Content.
TEST_F(ContainerPages, DISABLED_PagePictures) {
  // GoogleTest leaves out tests whose name starts with DISABLED_ unless told to run them. Without
  // a folder the test is skipped even then.
  const QString folder = qEnvironmentVariable("VELORA_PICTURES");
  if (folder.isEmpty()) GTEST_SKIP();
  struct TShot {
    const char* kind;
    const char* tab;
  };
  for (const TShot& shot :
       {TShot{"Container", "Playback"}, TShot{"RegionContainer", "Region Content"},
        TShot{"NewsContainer", "News Container"}, TShot{"Container", "Content"}}) {
    Ref<IPlaylistItem> item = Kind(shot.kind);
    // Only kinds that offer a playlist get an entry; for others the cast gives null and the page
    // is pictured as it is.
    if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item))
      container->GetPlaylist()->Add(Titled("Inside"));
    auto form = Open(item);
    for (int i = 0; i < form->PageControl()->count(); ++i)
      if (form->PageControl()->tabText(i) == QLatin1String(shot.tab))
        form->PageControl()->setCurrentIndex(i);
    // This page has tabs of its own, and the second one, Imaging, is wanted in the picture.
    if (QString::fromLatin1(shot.tab) == QStringLiteral("News Container"))
      if (auto* page = PageOf<TNewsContainerEditPlaylistItemPageForm>(*form))
        page->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentIndex(1);
    // Keeps the event loop running for 300 ms, so that layout and painting can settle before the
    // picture is taken.
    QTest::qWait(300);
    // The tab names the file, without its spaces: "Region Content" becomes RegionContent.png.
    // Container appears twice in the list, so naming by kind would overwrite a picture.
    form->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(shot.tab).remove(' ') +
                      QStringLiteral(".png"));
  }
}

}  // namespace
}  // namespace velora
