// The plain text view of a playlist on a real instance: its columns and cell texts, the underrun
// rows, sorting, drops of files from outside the program (with and without Shift, onto a
// container), the clipboard's files, the error check's closing line, the properties dialog on a
// double click, the item neighbours and the column layout kept under its section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "../audiolib/fixtures.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/tools/text_playlist_view.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/update_object.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "gui/playlist_routines.h"
#include "gui/progress_form.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/region_container.h"

namespace velora {
namespace {

// Sums the parts into seconds since midnight, so Clock(10, 5, 0) passes 36300. The parts are not
// range checked: Clock(10, 65, 0) gives the same time as Clock(11, 5, 0).
TDateTime Clock(int hours, int minutes, int seconds) {
  return TimeValueToDateTime(hours * 3600 + minutes * 60 + seconds);
}

// Exposes the synchronisation and records what the properties dialog answered.
class TTextViewProbe : public TTextPlaylistTreeView {
 public:
  using TTextPlaylistTreeView::Sync;
  using TTextPlaylistTreeView::TTextPlaylistTreeView;
  // Gets one entry per AfterEditItem call, so an empty vector means that no properties dialog has
  // come back through that hook.
  std::vector<int> editResults;
  // The region names the instance would give.
  void UseRegions(const QStringList& names) { fRegions = TStringsAdapter::FromList(names); }

 protected:
  // Keeps the modal result alone; the item is ignored and the base class's version is not called.
  void AfterEditItem(const Ref<IPlaylistItem>&, int modalResult) override {
    editResults.push_back(modalResult);
  }
};

// Google Test builds a new fixture object for each test, so every test has its own folder and its
// own instance and no playlist or settings carry over.
class TextPlaylistView : public ::testing::Test {
 protected:
  // The instance is given the temporary folder's path, so dir has to exist by the time gui is
  // initialised.
  TextPlaylistView() : gui(dir.path()) {}

  IFactory& Factory() { return *GuiServices(gui.instance)->GetFactory(); }
  // The title doubles as the file name, but no file is written: the item points to a path that
  // does not exist. ErrorCheckEndsWithItsClosingLine counts on that. The duration is in whole
  // seconds, so 65 shows as "1:05".
  Ref<IPlaylistItem> Item(const QString& title, const QString& artist, TTimeValue duration) {
    Ref<IPlaylistItem> item =
        Factory().CreateFilePlaylistItem(dir.filePath(title + QStringLiteral(".mp3")), {});
    item->SetTitle(title);
    item->SetArtist(artist);
    item->SetDuration(duration);
    return item;
  }
  // Three items: "Song 10", "Song 9" and "Intro", in that order.
  Ref<IPlaylist> ThreeItems() {
    // The values are picked to tell orders apart: compared as plain text "Song 10" comes before
    // "Song 9", and by duration (5, 65, 3725) the order differs from the one by title. The second
    // item has no artist, for the combined title text.
    Ref<IPlaylist> playlist = Factory().CreatePlaylist();
    playlist->Add(Item(QStringLiteral("Song 10"), QStringLiteral("Band"), 65));
    playlist->Add(Item(QStringLiteral("Song 9"), QString(), 3725));
    playlist->Add(Item(QStringLiteral("Intro"), QStringLiteral("Choir"), 5));
    return playlist;
  }
  // The view has no parent, so the returned pointer is its owner. It is shown and the events are
  // run because the tests look up row rectangles and send mouse and drag events, which need a
  // laid-out widget. A height of 400 also leaves empty space below a handful of rows, where a drop
  // can land.
  std::unique_ptr<TTextViewProbe> View(const Ref<IPlaylist>& playlist,
                                       const QString& section = {}) {
    auto view = std::make_unique<TTextViewProbe>(nullptr, playlist, section, gui.instance);
    view->resize(1000, 400);
    view->show();
    QApplication::processEvents();
    return view;
  }
  // Reads top-level rows only; tests of child rows go through the model with a parent index. A
  // cell without data comes back as an empty string.
  static QString Text(TTextPlaylistTreeView& view, int row, int column) {
    return view.model()->index(row, column).data().toString();
  }
  // Gives the top-level rows in the order shown, so it reflects sorting and includes the underrun
  // rows, not just the playlist's items.
  static QStringList Titles(TTextPlaylistTreeView& view) {
    QStringList titles;
    for (int row = 0; row < view.model()->rowCount(); ++row) titles << Text(view, row, colTitle);
    return titles;
  }
  // The rows' titles once the list's change messages have arrived on the GUI thread's queue.
  static QStringList TitlesOnceDelivered(TTextPlaylistTreeView& view, const QStringList& expected) {
    // The titles are read once more after the wait, so a caller's comparison prints the rows
    // really there when they differ from the expected ones.
    test::RunEventsUntil([&] { return Titles(view) == expected; });
    return Titles(view);
  }
  // Short WAV files made in process.
  QStringList AudioFiles(int count) {
    // Names restart at drop1.wav on each call, so a second call in one test writes to the same
    // paths again. Each file holds 4410 * 2 interleaved samples for two channels, which is 4410
    // frames or 0.1 seconds at 44100 Hz.
    QStringList files;
    for (int i = 0; i < count; ++i) {
      const QString path = dir.filePath(QStringLiteral("drop%1.wav").arg(i + 1));
      audio::fixtures::WriteWav(path.toStdString(), std::vector<float>(4410 * 2, 0.1f), 44100, 2);
      files << path;
    }
    return files;
  }
  // The result has no owner yet. DropFromOutside wraps it in a unique_ptr, while the clipboard
  // takes ownership in setMimeData, so it must not be deleted there.
  static QMimeData* UriList(const QStringList& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    data->setUrls(urls);
    return data;
  }
  // A drag from another program (no source control) entering and dropping at `point`.
  static bool DropFromOutside(TTextPlaylistTreeView& view, const QPoint& point,
                              const QStringList& files, Qt::KeyboardModifiers modifiers) {
    // The drag events keep a bare pointer to this data, so it has to outlive all three of them.
    std::unique_ptr<QMimeData> data(UriList(files));
    // Enter, move and drop are sent in the order Qt delivers them, and to the viewport, since that
    // is the widget of an item view that receives drags.
    QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &move);
    // A target that refuses the move gets no drop, as in a real drag. The false result then means
    // that the drop event was not even sent.
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(view.viewport(), &drop);
    // Runs the events the drop has queued, so that a following look-up of a row or its rectangle
    // works on the changed list.
    QApplication::processEvents();
    return drop.isAccepted();
  }
  // Gives a point in viewport coordinates. The centre of a row means a drop onto it, while the
  // tests use a point one pixel below its top edge for a drop above it.
  static QPoint Middle(TTextPlaylistTreeView& view, int row) {
    return view.visualRect(view.model()->index(row, colTitle)).center();
  }
  // The closing line of the error check's progress window, which stays open.
  static QString LastProgressLine() {
    // Closes each visible progress window after reading it, so the next call finds the line of the
    // next check and not an old one. Without such a window, or with empty text, the result is an
    // empty string.
    QString line;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* form = dynamic_cast<TProgressForm*>(widget);
      if (!form || !form->isVisible()) continue;
      for (auto* memo : form->findChildren<QPlainTextEdit*>())
        if (!memo->toPlainText().isEmpty())
          line = memo->toPlainText().split(QLatin1Char('\n')).last();
      form->close();
    }
    return line;
  }

  // Has to stay declared before gui: members are initialised in declaration order and destroyed in
  // reverse, so the folder exists for the instance's whole life.
  QTemporaryDir dir;
  test::TGUIInstance gui;
};

TEST_F(TextPlaylistView, ColumnsAndCellTextsFollowTheItemsAndTheirTimes) {
  Ref<IPlaylist> playlist = ThreeItems();
  playlist->GetItem(0)->SetDatabaseID(QStringLiteral("D1"));
  playlist->GetItem(0)->SetExternalID(QStringLiteral("X1"));
  auto view = View(playlist);

  // The expected columns in model order: header caption, default width in pixels and whether the
  // column is shown by default.
  const struct {
    const char* caption;
    int width;
    bool visible;
  } columns[] = {{"#", 24, true},         {"Time", 64, true},      {"ID", 100, false},
                 {"Ext. ID", 100, false}, {"Title", 200, true},    {"Artist", 200, true},
                 {"Duration", 54, true},  {"Filename", 200, false}};
  ASSERT_EQ(view->model()->columnCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(view->model()->headerData(i, Qt::Horizontal).toString(),
              QLatin1String(columns[i].caption));
    EXPECT_EQ(!view->header()->isSectionHidden(i), columns[i].visible) << i;
  }
  EXPECT_EQ(view->VisibleColumns(), kDefaultTextPlaylistTreeViewColumns);
  // 0xFF sets the lowest eight bits, one for each column. All columns must be shown before the
  // widths are compared, because a hidden header section reports a size of 0.
  view->UseColumns(TTextPlaylistTreeViewColumns::FromBits(0xFF));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(view->header()->sectionSize(i), columns[i].width) << i;

  // Numbers start at 1, so row 0 shows "1" and row 2 shows "3".
  EXPECT_EQ(Text(*view, 0, colNumber), QStringLiteral("1"));
  EXPECT_EQ(Text(*view, 2, colNumber), QStringLiteral("3"));
  EXPECT_EQ(Text(*view, 0, colID), QStringLiteral("D1"));
  EXPECT_EQ(Text(*view, 0, colExternalID), QStringLiteral("X1"));
  // 65 seconds are 1 minute 5. The next row's 3725 seconds are 3600 + 120 + 5, and the hour part
  // appears only there.
  EXPECT_EQ(Text(*view, 0, colDuration), QStringLiteral("1:05"));
  EXPECT_EQ(Text(*view, 1, colDuration), QStringLiteral("1:02:05"));
  EXPECT_EQ(Text(*view, 0, colFilename), dir.filePath(QStringLiteral("Song 10.mp3")));
  // The artist column shown: titles alone; hidden: "Title - Artist", a missing artist adds nothing.
  EXPECT_EQ(Text(*view, 0, colTitle), QStringLiteral("Song 10"));
  // This set leaves out colArtist, which switches the title cells to the combined text without any
  // change to the items.
  view->UseColumns({colNumber, colTitle, colDuration});
  EXPECT_EQ(Text(*view, 0, colTitle), QStringLiteral("Song 10 - Band"));
  EXPECT_EQ(Text(*view, 1, colTitle), QStringLiteral("Song 9"));

  // The owner may supply the time of top-level items: the codes show as "-", "?" and nothing.
  const struct {
    // The last entry, -7, stands beside the named codes to show that another negative value also
    // gives an empty cell.
    TDateTime code;
    const char* text;
  } codes[] = {{kNodeTimeOverflow, "-"}, {kNodeTimeUnknown, "?"}, {kNodeTimePadding, ""}, {-7, ""}};
  for (const auto& c : codes) {
    view->OnGetTimeValue = [&](QObject*, const Ref<IPlaylistItem>&, TDateTime& value) {
      value = c.code;
    };
    // The cell is read right after the handler is replaced, with no synchronisation in between, so
    // the view has to ask for the time on each read.
    EXPECT_EQ(Text(*view, 2, colTime), QLatin1String(c.text)) << c.code;
  }
}

TEST_F(TextPlaylistView, TimesShowTheCalculatedStartAndNothingForPadding) {
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  // From 10:00:00 "A" runs 60 seconds, so "B" starts at 10:01:00. "B" would last until 10:11:00,
  // yet "H" shows 10:05:00 because its hard fixed time wins over the sum of the durations before
  // it.
  playlist->SetBaseTime(Clock(10, 0, 0));
  {
    TUpdateScope update(*playlist);
    playlist->Add(Item(QStringLiteral("A"), {}, 60));
    playlist->Add(Item(QStringLiteral("B"), {}, 600));
    Ref<IPlaylistItem> fixed = Item(QStringLiteral("H"), {}, 60);
    fixed->SetTiming(timHard);
    fixed->SetFixTime(Clock(10, 5, 0));
    playlist->Add(fixed);
    Ref<IPlaylistItem> padded = Item(QStringLiteral("P"), {}, 30);
    // A padded item keeps its row but has an empty time cell, which is the last entry expected
    // below.
    padded->SetPadding(2);
    playlist->Add(padded);
  }
  auto view = View(playlist);
  QStringList times;
  for (int row = 0; row < view->model()->rowCount(); ++row) times << Text(*view, row, colTime);
  EXPECT_EQ(times,
            (QStringList{FormatDateTimeEx(QStringLiteral("tt"), Clock(10, 0, 0)),
                         FormatDateTimeEx(QStringLiteral("tt"), Clock(10, 1, 0)),
                         FormatDateTimeEx(QStringLiteral("tt"), Clock(10, 5, 0)), QString()}));
}

TEST_F(TextPlaylistView, UnderrunRowsStandRedAboveItemsWithAGapAndGoWhenItCloses) {
  // "H" has a hard fixed time four minutes after "A" ends: a gap before it.
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  playlist->SetBaseTime(Clock(10, 0, 0));
  Ref<IPlaylistItem> first = Item(QStringLiteral("A"), {}, 60);
  // "A" gets a colour of its own and "H" none, so the checks below can tell an item's colour, the
  // underrun's red and an invalid colour apart.
  first->SetColor(RGBToColor(0, 128, 0));
  playlist->Add(first);
  Ref<IPlaylistItem> fixed = Item(QStringLiteral("H"), {}, 60);
  fixed->SetTiming(timHard);
  fixed->SetFixTime(Clock(10, 5, 0));
  playlist->Add(fixed);
  auto view = View(playlist);
  EXPECT_EQ(Titles(*view), (QStringList{QStringLiteral("A"), QStringLiteral("H")}));
  view->SetPlaylistOptions(view->PlaylistOptions() + TTextPlaylistTreeViewOptions{poUnderruns});
  // The titles are read without running events: changing the options synchronises the rows at
  // once, unlike a change to the playlist.
  ASSERT_EQ(Titles(*view),
            (QStringList{QStringLiteral("A"), QStringLiteral("Underrun"), QStringLiteral("H")}));
  EXPECT_EQ(view->RowColor(1), QColor(Qt::red));
  EXPECT_EQ(view->RowColor(0), QColor(0, 128, 0));
  EXPECT_FALSE(view->RowColor(2).isValid());
  EXPECT_EQ(Text(*view, 1, colDuration), QStringLiteral("4:00"));
  // Underrun rows carry no number, as they stand for no item of the list.
  EXPECT_EQ(Text(*view, 1, colNumber), QString());
  // Index 1 counts the list's items and means "H", while row 1 of the view is the underrun row
  // above it.
  const Ref<IPlaylistItemMetadata> metadata = playlist->GetMetadata(1);
  // The gap's start depends on what the metadata says about "H". With pisfFixedStartWait set it is
  // counted back from the fixed time: 10:05:00 less 240 seconds is 10:01:00, the end of "A".
  // Otherwise the calculated start is taken as it is.
  const TDateTime gapStart = metadata->GetStatusFlags().Contains(pisfFixedStartWait)
                                 ? Clock(10, 5, 0) - TimeValueToDateTime(240)
                                 : metadata->GetStartTime(sttCalculated);
  EXPECT_EQ(Text(*view, 1, colTime), FormatDateTimeEx(QStringLiteral("tt"), gapStart));
  // A second synchronisation keeps the one row.
  view->Sync();
  EXPECT_EQ(view->model()->rowCount(), 3);

  // An item filling the gap closes it: the row goes with the change message's synchronisation.
  Ref<IPlaylistItem> filler = Item(QStringLiteral("F"), {}, 240);
  playlist->Insert(1, filler);
  EXPECT_EQ(
      TitlesOnceDelivered(*view, {QStringLiteral("A"), QStringLiteral("F"), QStringLiteral("H")}),
      (QStringList{QStringLiteral("A"), QStringLiteral("F"), QStringLiteral("H")}));
  // Opened again, and the option switched off: none.
  playlist->Remove(filler);
  EXPECT_EQ(TitlesOnceDelivered(
                *view, {QStringLiteral("A"), QStringLiteral("Underrun"), QStringLiteral("H")}),
            (QStringList{QStringLiteral("A"), QStringLiteral("Underrun"), QStringLiteral("H")}));
  view->SetPlaylistOptions(view->PlaylistOptions() - TTextPlaylistTreeViewOptions{poUnderruns});
  EXPECT_EQ(Titles(*view), (QStringList{QStringLiteral("A"), QStringLiteral("H")}));
}

TEST_F(TextPlaylistView, SortingByTitleIsNaturalAndByIdExtIdOrFilenameKeepsTheOrder) {
  Ref<IPlaylist> playlist = ThreeItems();
  // With the IDs "Z", none and "A", a real sort by ID would change the order. The same holds for
  // the file names, where "Intro.mp3" would come first, so an unchanged list shows that the sort
  // was not carried out.
  playlist->GetItem(0)->SetDatabaseID(QStringLiteral("Z"));
  playlist->GetItem(2)->SetDatabaseID(QStringLiteral("A"));
  auto view = View(playlist);
  view->UseColumns(kDefaultTextPlaylistTreeViewColumns +
                   TTextPlaylistTreeViewColumns{colID, colFilename});
  const QStringList listOrder = Titles(*view);
  for (int column : {int(colID), int(colExternalID), int(colFilename)}) {
    view->SortByColumn(column);
    EXPECT_EQ(Titles(*view), listOrder) << column;
  }
  // Clicks 20 pixels inside the title section, clear of the section's edges, where a press would
  // start a resize and not a sort.
  QTest::mouseClick(
      view->header()->viewport(), Qt::LeftButton, {},
      QPoint(view->header()->sectionViewportPosition(colTitle) + 20, view->header()->height() / 2));
  EXPECT_EQ(view->SortColumn(), int(colTitle));
  // Natural order compares the digits as numbers, so 9 comes before 10.
  EXPECT_EQ(Titles(*view), (QStringList{QStringLiteral("Intro"), QStringLiteral("Song 9"),
                                        QStringLiteral("Song 10")}));
  // The durations 5, 65 and 3725 put "Song 10" before "Song 9", the reverse of the title order, so
  // the rows must have been sorted anew.
  view->SortByColumn(colDuration);
  EXPECT_EQ(Titles(*view), (QStringList{QStringLiteral("Intro"), QStringLiteral("Song 10"),
                                        QStringLiteral("Song 9")}));
  // Without the option the header no longer sorts, and the list's order comes back.
  view->SetPlaylistOptions(view->PlaylistOptions() - TTextPlaylistTreeViewOptions{poSorting});
  EXPECT_EQ(Titles(*view), listOrder);
  EXPECT_FALSE(view->header()->sectionsClickable());
}

TEST_F(TextPlaylistView, FilesDroppedFromOutsideBecomeItemsOrWithShiftOneContainer) {
  const QStringList files = AudioFiles(2);
  Ref<IPlaylist> playlist = ThreeItems();
  auto view = View(playlist);

  // Without Shift: one item per file, in the drop's order, above the row dropped on.
  const QRect second = view->visualRect(view->model()->index(1, colTitle));
  // One pixel below the top of row 1 counts as above that row, so the two files take the list
  // positions 1 and 2 and the old items move down: 3 + 2 makes 5.
  ASSERT_TRUE(DropFromOutside(*view, QPoint(second.center().x(), second.top() + 1), files, {}));
  ASSERT_EQ(playlist->GetCount(), 5);
  EXPECT_TRUE(std::dynamic_pointer_cast<IFilePlaylistItem>(playlist->GetItem(1)));
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(playlist->GetItem(1))->GetFilename(),
            files[0]);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(playlist->GetItem(2))->GetFilename(),
            files[1]);

  // With Shift, below the last row: one container holding both.
  ASSERT_TRUE(
      DropFromOutside(*view, QPoint(10, view->viewport()->height() - 2), files, Qt::ShiftModifier));
  ASSERT_EQ(playlist->GetCount(), 6);
  const auto container =
      std::dynamic_pointer_cast<IContainerLikePlaylistItem>(playlist->GetItem(5));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 2);

  // Onto the container row: beside it without poExpandContainers, into it with.
  QApplication::processEvents();
  // The container was appended last and sorting is off, so the last row is its row once the events
  // have run.
  const int containerRow = view->model()->rowCount() - 1;
  ASSERT_TRUE(DropFromOutside(*view, Middle(*view, containerRow), files.mid(0, 1), {}));
  EXPECT_EQ(playlist->GetCount(), 7);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 2);
  QApplication::processEvents();
  view->SetPlaylistOptions(view->PlaylistOptions() +
                           TTextPlaylistTreeViewOptions{poExpandContainers});
  // The row is looked up again because the file dropped beside the container has changed the rows.
  const int row = view->GetNodeOfListItem(container);
  ASSERT_GE(row, 0);
  // The file goes into the container, which grows from 2 to 3, while the playlist stays at 7.
  ASSERT_TRUE(DropFromOutside(*view, Middle(*view, row), files.mid(1, 1), {}));
  EXPECT_EQ(playlist->GetCount(), 7);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 3);

  // Refused while read-only, and without poDragDestination.
  view->SetReadOnly(true);
  EXPECT_FALSE(DropFromOutside(*view, Middle(*view, 0), files, {}));
  // Read-only is lifted again before the next refusal, so that one can be due only to the missing
  // poDragDestination.
  view->SetReadOnly(false);
  view->SetPlaylistOptions(view->PlaylistOptions() -
                           TTextPlaylistTreeViewOptions{poDragDestination});
  EXPECT_FALSE(DropFromOutside(*view, Middle(*view, 0), files, {}));
  EXPECT_EQ(playlist->GetCount(), 7);
}

// With poExpandContainers a container shows its content as child rows, a region container one row
// per region with that region's content below it; the rows follow the content, drops onto them go
// into the list they show, and the option's end takes the child rows away again.
TEST_F(TextPlaylistView, ContainersAndRegionsShowTheirContentAsChildRows) {
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  playlist->Add(Item(QStringLiteral("Opener"), {}, 5));
  // The factory creates by class name and returns a general type, so the wanted interface has to
  // be asked for with a cast, and the cast gives null if the object lacks it.
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(
      Factory().CreateObjectByClassID(IID_IPlaylistItem, QStringLiteral("Container")));
  ASSERT_TRUE(container);
  container->GetPlaylist()->Add(Item(QStringLiteral("Inner 1"), {}, 10));
  container->GetPlaylist()->Add(Item(QStringLiteral("Inner 2"), {}, 20));
  playlist->Add(container);
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
      Factory().CreateObjectByClassID(IID_IPlaylistItem, QStringLiteral("RegionContainer")));
  ASSERT_TRUE(regions);
  // Region numbers start at 1 while rows start at 0: content 1 shows below "North" in row 0 and
  // content 3 below "East" in row 2. Content 2 is left empty for the "South" checks.
  regions->GetContent(1)->Add(Item(QStringLiteral("North spot"), {}, 30));
  regions->GetContent(3)->Add(Item(QStringLiteral("East spot"), {}, 15));
  regions->GetContent(3)->Add(Item(QStringLiteral("East tag"), {}, 4));
  playlist->Add(regions);

  auto view = View(playlist);
  // The names are set before the option is switched on, since the region rows are made from them
  // then.
  view->UseRegions({QStringLiteral("North"), QStringLiteral("South"), QStringLiteral("East")});
  QAbstractItemModel& model = *view->model();
  // These are plain, not persistent, indexes used through the whole test, so no later step may
  // move the top-level rows 1 and 2. The changes below touch only rows beneath them.
  const QModelIndex containerRow = model.index(1, 0);
  const QModelIndex regionsRow = model.index(2, 0);
  EXPECT_EQ(model.rowCount(containerRow), 0) << "flat without the option";
  EXPECT_FALSE(view->rootIsDecorated());

  view->SetPlaylistOptions(view->PlaylistOptions() +
                           TTextPlaylistTreeViewOptions{poExpandContainers});
  EXPECT_TRUE(view->rootIsDecorated());
  // Lists the direct children of one row; deeper levels need a call with their own parent.
  auto childTitles = [&](const QModelIndex& parent) {
    QStringList titles;
    for (int row = 0; row < model.rowCount(parent); ++row)
      titles << model.index(row, colTitle, parent).data().toString();
    return titles;
  };
  EXPECT_EQ(childTitles(containerRow), QStringList({"Inner 1", "Inner 2"}));
  EXPECT_EQ(model.index(0, colNumber, containerRow).data().toString(), QString())
      << "numbers only at the top";
  EXPECT_EQ(Text(*view, 1, colNumber), QStringLiteral("2"));
  ASSERT_EQ(childTitles(regionsRow), QStringList({"North", "South", "East"}));
  const QModelIndex north = model.index(0, 0, regionsRow), south = model.index(1, 0, regionsRow),
                    east = model.index(2, 0, regionsRow);
  EXPECT_EQ(model.index(0, colDuration, regionsRow).data().toString(),
            FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, 30));
  // "East" holds 15 and 4 seconds, which makes 19.
  EXPECT_EQ(model.index(2, colDuration, regionsRow).data().toString(),
            FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, 19))
      << "a region row shows its content's duration";
  EXPECT_EQ(childTitles(north), QStringList({"North spot"}));
  EXPECT_EQ(model.rowCount(south), 0) << "a region without content has no rows";
  EXPECT_EQ(childTitles(east), QStringList({"East spot", "East tag"}));

  // Each row's list.
  EXPECT_EQ(view->GetListOfIndex(model.index(0, 0)), Ref<IBaseList>(playlist));
  EXPECT_EQ(view->GetListOfIndex(model.index(1, 0, containerRow)),
            Ref<IBaseList>(container->GetPlaylist()));
  EXPECT_EQ(view->GetListOfIndex(model.index(0, 0, east)), Ref<IBaseList>(regions->GetContent(3)));
  EXPECT_EQ(view->GetListOfIndex(north), nullptr) << "a region row is no item row";
  EXPECT_EQ(view->GetListOfIndex(QModelIndex()), nullptr);

  // The rows follow the content.
  container->GetPlaylist()->Add(Item(QStringLiteral("Inner 3"), {}, 7));
  regions->GetContent(2)->Add(Item(QStringLiteral("South spot"), {}, 12));
  // The two lists report their changes separately, so the wait covers both row counts before
  // either is compared.
  test::RunEventsUntil(
      [&] { return model.rowCount(containerRow) == 3 && model.rowCount(south) == 1; });
  EXPECT_EQ(childTitles(containerRow), QStringList({"Inner 1", "Inner 2", "Inner 3"}));
  EXPECT_EQ(childTitles(south), QStringList({"South spot"}));

  // Drops from outside: above a child row into the container before it, onto a region row at the
  // end of that region's content.
  const QStringList files = AudioFiles(2);
  // Rows below a collapsed parent have an empty rectangle, so everything is expanded before the
  // drop points are worked out.
  view->expandAll();
  QApplication::processEvents();
  const QRect inner2 = view->visualRect(model.index(1, colTitle, containerRow));
  // "Inner 2" is child row 1, so a drop just inside its top edge inserts at position 1 of the
  // container's list, which grows from 3 to 4.
  ASSERT_TRUE(
      DropFromOutside(*view, QPoint(inner2.center().x(), inner2.top() + 1), files.mid(0, 1), {}));
  ASSERT_EQ(container->GetPlaylist()->GetCount(), 4);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(container->GetPlaylist()->GetItem(1))
                ->GetFilename(),
            files[0]);
  QApplication::processEvents();
  EXPECT_TRUE(view->isExpanded(containerRow)) << "the rows that stayed keep their expansion";
  // A drop on the middle of the "North" row appends to that region's content: "North spot" stays
  // at 0 and the file becomes item 1.
  ASSERT_TRUE(DropFromOutside(
      *view, view->visualRect(model.index(0, colTitle, regionsRow)).center(), files.mid(1, 1), {}));
  ASSERT_EQ(regions->GetContent(1)->GetCount(), 2);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(regions->GetContent(1)->GetItem(1))
                ->GetFilename(),
            files[1]);
  EXPECT_EQ(playlist->GetCount(), 3) << "the bound list kept its items";

  // Off again: the child rows go.
  view->SetPlaylistOptions(view->PlaylistOptions() -
                           TTextPlaylistTreeViewOptions{poExpandContainers});
  EXPECT_EQ(model.rowCount(model.index(1, 0)), 0);
  EXPECT_EQ(model.rowCount(model.index(2, 0)), 0);
}

// A row below a row that is neither an item row nor a region row belongs to no list.
TEST_F(TextPlaylistView, ARowUnderAnyOtherRowRaisesInvalidParent) {
  Ref<IPlaylist> playlist = ThreeItems();
  auto view = View(playlist);
  TListTreeModel& model = view->Model();
  TListTreeNode header;
  // The node goes straight into the model with a kind that is neither item nor region, since the
  // playlist in this test yields only item rows.
  header.kind = 7;
  model.InsertNode(0, std::move(header));
  TListTreeNode child;
  child.kind = LIST_NODE_ITEM;
  // The child carries a real item of the playlist, so the exception can come only from its
  // parent's kind and not from a missing item.
  child.item = playlist->GetItem(0);
  model.InsertChildNode(model.index(0, 0), 0, std::move(child));
  const QModelIndex below = model.index(0, 0, model.index(0, 0));
  ASSERT_TRUE(below.isValid());
  // The exception is caught by hand because its message is checked as well as its type.
  try {
    view->GetListOfIndex(below);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid parent."));
  }
  Ref<IBaseList> list;
  int index = -1;
  // For the same row the look-up of an insertion point answers false and lets no exception out, so
  // a drag over such a row is simply not accepted.
  EXPECT_FALSE(view->GetInsertionPointAt(below, TDropMode::Above, list, index));
}

TEST_F(TextPlaylistView, PasteTakesFilesFromTheClipboard) {
  const QStringList files = AudioFiles(2);
  Ref<IPlaylist> playlist = ThreeItems();
  auto view = View(playlist);
  // The clipboard belongs to the whole process and outlives the view, which is why it is cleared
  // at the end of the test.
  QApplication::clipboard()->setMimeData(UriList(files));
  view->setFocus();
  // The current row decides where pasted files go: with row 0 current, the first file becomes item
  // 0 and the old items move down.
  view->setCurrentIndex(view->model()->index(0, colTitle));
  // Runs the menu's preparation, which sets the enabled states, so they have to be read after this
  // call.
  view->PopupMenuPopup();
  auto* paste = view->PopupMenu()->findChild<QAction*>(QStringLiteral("MIPaste"));
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->isEnabled());
  QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(playlist->GetCount(), 5);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(playlist->GetItem(0))->GetFilename(),
            files[0]);
  QApplication::clipboard()->clear();
}

TEST_F(TextPlaylistView, ErrorCheckEndsWithItsClosingLine) {
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  auto view = View(playlist);
  view->PopupMenuPopup();
  // An empty playlist leaves nothing to check, so the menu item is disabled.
  EXPECT_FALSE(view->MIErrorCheck()->isEnabled());

  // Breaks are fine; a missing file is an error.
  for (int i = 0; i < 2; ++i)
    playlist->Add(std::dynamic_pointer_cast<IPlaylistItem>(
        Factory().CreateObjectByClassID(IID_IPlaylistItem, QStringLiteral("Break"))));
  QApplication::processEvents();
  // The enabled state found earlier belongs to the empty list, so the menu is prepared again after
  // the breaks were added.
  view->PopupMenuPopup();
  ASSERT_TRUE(view->MIErrorCheck()->isEnabled());
  view->MIErrorCheck()->trigger();
  EXPECT_EQ(LastProgressLine(), QStringLiteral("Error check completed, no errors found"));

  // Item() gives paths at which no file was written, so these two items are the two errors
  // counted, while the breaks add none.
  playlist->Add(Item(QStringLiteral("Missing"), {}, 10));
  playlist->Add(Item(QStringLiteral("Gone"), {}, 10));
  EXPECT_EQ(CheckPlaylistForErrors(gui.instance, playlist), 2);
  EXPECT_EQ(LastProgressLine(), QStringLiteral("Error check completed, 2 errors found"));
}

TEST_F(TextPlaylistView, DoubleClickOpensThePropertiesDialogOnlyWithEditItem) {
  Ref<IPlaylist> playlist = ThreeItems();
  auto view = View(playlist);
  // Row 1 is "Song 9", the title later looked for in the dialog's caption.
  const QPoint point = Middle(*view, 1);
  // Without poEditItem nothing opens.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
  EXPECT_TRUE(view->editResults.empty());
  view->PopupMenuPopup();
  EXPECT_FALSE(view->MIProperties()->isEnabled());
  // The properties entry stays the menu's default action even while it is disabled.
  EXPECT_EQ(view->PopupMenu()->defaultAction(), view->MIProperties());

  view->SetPlaylistOptions(view->PlaylistOptions() + TTextPlaylistTreeViewOptions{poEditItem});
  QString caption;
  // The dialog is modal, so the double click below does not return until it is closed. The timer
  // has to be queued first: it fires inside the dialog's own event loop, notes the caption and
  // presses Cancel. Without it the test would hang.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TEditPlaylistItemForm*>(widget); form && form->isVisible()) {
        caption = form->windowTitle();
        QTest::mouseClick(test::Find<QPushButton>(form, QStringLiteral("btnCancel")),
                          Qt::LeftButton);
      }
  });
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
  // Exactly one entry shows that the dialog opened once, and that the cancelled result reached the
  // hook.
  ASSERT_EQ(view->editResults, std::vector<int>{TBaseInstanceForm::mrCancel});
  EXPECT_TRUE(caption.contains(QStringLiteral("Song 9"))) << caption.toStdString();
  QApplication::processEvents();
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(dynamic_cast<TEditPlaylistItemForm*>(widget)) << "the dialog is freed";
}

TEST_F(TextPlaylistView, FocusedNeighboursAndVoiceTrackItems) {
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  playlist->SetBaseTime(Clock(10, 0, 0));
  playlist->Add(Item(QStringLiteral("A"), {}, 60));
  Ref<IPlaylistItem> fixed = Item(QStringLiteral("H"), {}, 60);
  fixed->SetTiming(timHard);
  fixed->SetFixTime(Clock(10, 5, 0));
  playlist->Add(fixed);
  playlist->Add(Item(QStringLiteral("C"), {}, 60));
  auto view = View(playlist);
  view->SetPlaylistOptions(view->PlaylistOptions() + TTextPlaylistTreeViewOptions{poUnderruns});
  ASSERT_EQ(view->model()->rowCount(), 4);  // A, Underrun, H, C
  // Row 2 of the view is "H", which is item 1 of the playlist because the underrun row takes a row
  // but no list position.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Middle(*view, 2));
  // The underrun row between them is skipped.
  Ref<IPlaylist> previous = view->GetFocusedAndPrevious();
  // The result is a list of two in playing order, with the neighbour first and the focused item
  // second. GetFocusedAndNext puts the focused item first, so its neighbour is at index 1.
  ASSERT_EQ(previous->GetCount(), 2);
  EXPECT_EQ(previous->GetItem(0), playlist->GetItem(0));
  EXPECT_EQ(previous->GetItem(1), playlist->GetItem(1));
  EXPECT_EQ(view->GetFocusedAndNext()->GetItem(1), playlist->GetItem(2));
  Ref<IPlaylistItem> a, b;
  // The first answer is the focused item and the second is the one after it.
  view->GetVTItems(a, b);
  EXPECT_EQ(a, playlist->GetItem(1));
  EXPECT_EQ(b, playlist->GetItem(2));
  // The last row has no next neighbour, and no B.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Middle(*view, 3));
  // Without a neighbour the list is empty and does not hold the focused item alone, so callers can
  // test the count.
  EXPECT_EQ(view->GetFocusedAndNext()->GetCount(), 0);
  view->GetVTItems(a, b);
  EXPECT_EQ(a, playlist->GetItem(2));
  // b still held "C" from the call before, so null here shows that the argument is reset and not
  // left as it was.
  EXPECT_EQ(b, nullptr);
  // An underrun row is no item row.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Middle(*view, 1));
  EXPECT_EQ(view->GetFocusedAndPrevious()->GetCount(), 0);
}

TEST_F(TextPlaylistView, ColumnLayoutIsKeptUnderItsSection) {
  Ref<IPlaylist> playlist = ThreeItems();
  {
    // The inner block destroys the first view before the second is created, so the layout has to
    // be stored by then and read back from its section.
    auto view = View(playlist, QStringLiteral("TextViewTest"));
    // 321 differs from the default of 200, so finding it again cannot be a coincidence. The title
    // column stays visible in the next step, as a hidden one would report a size of 0.
    view->header()->resizeSection(colTitle, 321);
    view->UseColumns({colNumber, colTitle, colFilename});
  }
  auto view = View(playlist, QStringLiteral("TextViewTest"));
  EXPECT_EQ(view->header()->sectionSize(colTitle), 321);
  EXPECT_EQ(view->VisibleColumns(),
            (TTextPlaylistTreeViewColumns{colNumber, colTitle, colFilename}));
  // Another section starts from the defaults.
  auto other = View(playlist, QStringLiteral("OtherTextView"));
  EXPECT_EQ(other->VisibleColumns(), kDefaultTextPlaylistTreeViewColumns);
}

// Not a check: a hand-run studio look at the view. On a real X server, also with QT_SCALE_FACTOR=2:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:81
//   build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=TextPlaylistView.DISABLED_StudioLook
TEST_F(TextPlaylistView, DISABLED_StudioLook) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  ASSERT_FALSE(folder.isEmpty());
  Ref<IPlaylist> playlist = Factory().CreatePlaylist();
  playlist->SetBaseTime(Clock(10, 0, 0));
  {
    TUpdateScope update(*playlist);
    Ref<IPlaylistItem> first =
        Item(QStringLiteral("Morning Song"), QStringLiteral("The Band"), 185);
    first->SetColor(RGBToColor(255, 230, 150));
    first->SetDatabaseID(QStringLiteral("1042"));
    playlist->Add(first);
    playlist->Add(Item(QStringLiteral("Weather"), QString(), 45));
    Ref<IPlaylistItem> news =
        Item(QStringLiteral("News at half past"), QStringLiteral("Newsroom"), 240);
    // The two items before it end at 10:03:50, after 185 + 45 seconds, so the fixed time of
    // 10:30:00 leaves a gap of 26:10 and the picture includes an underrun row.
    news->SetTiming(timHard);
    news->SetFixTime(Clock(10, 30, 0));
    playlist->Add(news);
    playlist->Add(Item(QStringLiteral("Song 9"), QStringLiteral("Choir"), 3725));
  }
  auto view = View(playlist);
  view->SetPlaylistOptions(view->PlaylistOptions() +
                           TTextPlaylistTreeViewOptions{poUnderruns, poEditItem});
  view->setWindowTitle(QStringLiteral("Text playlist view"));
  view->resize(900, 300);
  view->move(20, 20);
  view->setCurrentIndex(view->model()->index(1, colTitle));
  // Runs the event loop for half a second, so the window is exposed and painted before it is
  // grabbed.
  QTest::qWait(500);
  // Used for the file names only; Qt itself reads the variable at start-up. Runs at different
  // scales thus do not overwrite each other's pictures.
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  view->window()->grab().save(QDir(folder).filePath(QStringLiteral("text-view-%1.png").arg(scale)));
  // Hides the artist column, so the second picture shows the combined "Title - Artist" texts.
  view->UseColumns({colNumber, colTime, colTitle, colDuration, colFilename});
  QTest::qWait(300);
  view->window()->grab().save(
      QDir(folder).filePath(QStringLiteral("text-view-no-artist-%1.png").arg(scale)));
  // Keeps the window open for the given number of milliseconds, so it can be looked at on screen.
  if (qEnvironmentVariableIsSet("VELORA_SCREENSHOT_HOLD"))
    QTest::qWait(qEnvironmentVariableIntValue("VELORA_SCREENSHOT_HOLD"));
}

}  // namespace
}  // namespace velora
