// "Select Playlist" on stored hours of the SQLite fixture: the week around the given slot with its
// colours and symbols, the view tabs and their stored choice, the error check by double-click and
// from the context menu (cancelled after a slot), deleting a slot, a day and the week, and the
// advertising update, which leaves an hour another user changed meanwhile as that user stored it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "application/database_list.h"
#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "application/instance_services.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "message_box_answers.h"
#include "model/container_items.h"
#include "model/core_module.h"
#include "model/database_actions.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/db_select_playlist_form.h"
#include "musicdb/db_advertising.h"

namespace velora {
namespace {

using Form = TDBSelectPlaylistForm;

const TModuleClassList kModules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                &TDBAdvertisingModule::ModuleClass()};

class SelectPlaylist : public DBConnectionFixture {
 protected:
  SelectPlaylist() : DBConnectionFixture(false, &kModules) {}
  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
  }
  void TearDown() override {
    form.reset();
    if (databases) databases->Clear();
    c.reset();
    DBConnectionFixture::TearDown();
  }
  // Monday 2024-05-06 is the week's start; `day` 1 is Monday.
  static TDateTime Slot(int day, int hour) { return EncodeDate(QDate(2024, 5, 5 + day)) + hour / 24.0; }
  // One dummy entry of that length; `erroneous` marks it as an error for the check.
  Ref<IPlaylist> Hour(double seconds, bool erroneous = false) {
    Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
    Ref<IPlaylistItem> item = instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QStringLiteral("Filler"));
    item->SetDuration(seconds);
    if (erroneous) item->SetOptions(TPlaylistItemOptions{pioErrorCheckError});
    playlist->Add(item);
    return playlist;
  }
  void Open(TDateTime slot, int subPlaylist = 0) {
    form = std::make_unique<Form>(nullptr, slot, subPlaylist, c, instance);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    grid = Find<QTableWidget>("grdSlots");
  }
  template <class T>
  T* Find(const char* name) {
    T* widget = test::Find<T>(form.get(), QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QPoint CellCenter(int row, int column) { return grid->visualItemRect(grid->item(row, column)).center(); }
  void ClickCell(int row, int column) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(row, column)); }
  // Double-clicks the cell and answers the message boxes it opens; their texts.
  QStringList DoubleClick(int row, int column, std::vector<QMessageBox::StandardButton> answers = {}) {
    QStringList texts;
    test::TModalResponder responder(test::AnswerMessageBoxes(texts, answers, int(answers.size()) + 1));
    // A view takes a double click as the second click of a pair.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(row, column));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(row, column));
    test::RunEventsUntil([&] { return !QApplication::activeModalWidget(); }, 5000);
    return texts;
  }
  // Opens the context menu over the focused cell, clicks the command and answers the boxes.
  QStringList Command(const char* name, std::vector<QMessageBox::StandardButton> answers = {}) {
    QStringList texts;
    const QPoint at = CellCenter(grid->currentRow(), grid->currentColumn());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    auto* menu = Find<QMenu>("pmSlots");
    EXPECT_TRUE(test::RunEventsUntil([&] { return menu->isVisible(); }));
    auto* action = form->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(action && action->isVisible()) << name;
    if (!action) return texts;
    test::TModalResponder responder(test::AnswerMessageBoxes(texts, answers, int(answers.size()) + 1));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    test::RunEventsUntil([&] { return !QApplication::activeModalWidget(); });
    return texts;
  }
  QString Text(int row, int column) { return grid->item(row, column)->text(); }
  int Symbol(int row, int column) { return grid->item(row, column)->data(Form::SymbolRole).toInt(); }
  QColor Background(int row, int column) { return grid->item(row, column)->background().color(); }
  int StoredCount(TDateTime slot, int subPlaylist = 0) {
    Ref<IPlaylistVersionInfo> version;
    Ref<IPlaylist> list = c->GetPlaylistEx(slot, c->GetStation(), subPlaylist, version);
    return list ? list->GetCount() : 0;
  }

  Ref<TBaseDBConnection> c;
  Ref<IDatabaseList> databases;
  std::unique_ptr<Form> form;
  QTableWidget* grid = nullptr;
};

const QColor kGreen(208, 245, 169), kRed(245, 169, 169);

TEST_P(SelectPlaylist, TheWeekOfTheSlotWithItsColoursSymbolsAndNavigation) {
  c->SavePlaylist(Slot(3, 14), 0, Hour(3600));  // exactly the target duration
  c->SavePlaylist(Slot(3, 15), 0, Hour(1800));
  c->SavePlaylist(Slot(10, 9), 0, Hour(3600));  // the next week
  Open(Slot(3, 14) + 20 / 1440.0);  // Wednesday 14:20
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Select Playlist"));
  EXPECT_DOUBLE_EQ(form->WeekStart(), Slot(1, 0));
  EXPECT_EQ(Find<QLabel>("lblWeek")->text(), QStringLiteral("Week 19/2024"));
  EXPECT_EQ(grid->horizontalHeaderItem(3)->text(), FormatDateTimeEx(QStringLiteral("ddd ddddd"), Slot(3, 0)));
  EXPECT_EQ(grid->currentRow(), 14);
  EXPECT_EQ(grid->currentColumn(), 3);
  EXPECT_NEAR(form->SelectedSlot(), Slot(3, 14), 1e-9);
  // A single sub-playlist: no tabs.
  EXPECT_FALSE(Find<QTabBar>("tcSubPlaylists")->isVisible());
  EXPECT_EQ(Text(14, 0), QStringLiteral("14:00"));

  EXPECT_EQ(Background(14, 3), kGreen);
  EXPECT_EQ(Text(14, 3), QStringLiteral("1:00:00"));
  EXPECT_EQ(Symbol(14, 3), Form::ssOK);
  EXPECT_EQ(Background(15, 3), kGreen);
  EXPECT_EQ(Text(15, 3), QStringLiteral("30:00"));
  EXPECT_EQ(Symbol(15, 3), Form::ssWarning);
  EXPECT_EQ(Background(0, 1), kRed);
  EXPECT_EQ(Text(0, 1), QString());
  EXPECT_EQ(Symbol(0, 1), Form::ssEmpty);

  // The hour labels take no focus; the arrows go a week on and back, the focus keeping its place.
  ClickCell(5, 0);
  EXPECT_EQ(grid->currentColumn(), 1);
  EXPECT_NEAR(form->SelectedSlot(), Slot(1, 5), 1e-9);
  ClickCell(9, 3);
  QTest::mouseClick(Find<QToolButton>("btnNextWeek"), Qt::LeftButton);
  EXPECT_EQ(Find<QLabel>("lblWeek")->text(), QStringLiteral("Week 20/2024"));
  EXPECT_EQ(Background(9, 3), kGreen);
  EXPECT_EQ(Background(14, 3), kRed);
  EXPECT_NEAR(form->SelectedSlot(), Slot(10, 9), 1e-9);
  QTest::mouseClick(Find<QToolButton>("btnPreviousWeek"), Qt::LeftButton);
  EXPECT_EQ(Background(14, 3), kGreen);
}

TEST_P(SelectPlaylist, ADoubleClickOnAnEmptySlotClosesWithThatSlot) {
  Open(Slot(3, 14));
  int result = Form::mrNone;
  test::TModalResponder responder({[&](QWidget*) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(2, 5));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(2, 5));
  }});
  form->hide();  // the modality is set before showing
  result = form->ShowModal();
  EXPECT_EQ(result, Form::mrOk);
  EXPECT_NEAR(form->SelectedSlot(), Slot(5, 2), 1e-9);
  EXPECT_EQ(form->SelectedSubPlaylist(), 0);
}

TEST_P(SelectPlaylist, SubPlaylistTabsAttributeViewsAndTheStoredViewMode) {
  c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/subplaylists"), {},
                    JSONToPersistentStorage(QStringLiteral(R"([{"Name":"Main"},{"Name":"Traffic","TargetDuration":600}])")),
                    nullptr);
  c->SetConfigValue(QStringLiteral("PlaylistAttributes"),
                    QStringLiteral("<StandardAttributes><StandardAttribute Name=\"Host\"/>"
                                   "<StandardAttribute Name=\"Live\" Kind=\"Check\"/></StandardAttributes>"));
  c = Connected();
  c->SavePlaylist(Slot(2, 8), 1, Hour(600));
  Ref<IStrings> attributes = TStringsAdapter::Create();
  attributes->AddValue(QStringLiteral("Host"), QStringLiteral("Bo"));
  attributes->AddValue(QStringLiteral("Live"), QStringLiteral("yes"));
  c->SavePlaylistAttributes(Slot(2, 8), attributes);
  // Attributes were removed since the view was stored: the last tab.
  Form probe(nullptr, Slot(2, 8), 0, c, instance);
  GuiConfig(instance).WriteInteger(ccPreferences, probe.PreferencesSection(), QStringLiteral("ViewMode"), 9);

  Open(Slot(2, 8), 5);  // clamped to the last sub-playlist
  auto* subs = Find<QTabBar>("tcSubPlaylists");
  auto* views = Find<QTabBar>("tcViewMode");
  EXPECT_TRUE(subs->isVisible());
  EXPECT_EQ(subs->count(), 2);
  EXPECT_EQ(form->SelectedSubPlaylist(), 1);
  EXPECT_EQ(subs->currentIndex(), 1);
  ASSERT_EQ(views->count(), 4);
  EXPECT_EQ(views->tabText(2), QStringLiteral("Host"));
  EXPECT_EQ(views->currentIndex(), 3);
  // A check attribute: its name, and the OK symbol while it has a value.
  EXPECT_EQ(Text(8, 2), QStringLiteral("Live"));
  EXPECT_EQ(Symbol(8, 2), Form::ssOK);
  EXPECT_EQ(Symbol(9, 2), Form::ssEmpty);
  QTest::mouseClick(views, Qt::LeftButton, {}, views->tabRect(2).center());
  EXPECT_EQ(Text(8, 2), QStringLiteral("Bo"));
  EXPECT_EQ(Symbol(8, 2), Form::ssEmpty);
  // The traffic hour meets its own target of ten minutes.
  QTest::mouseClick(views, Qt::LeftButton, {}, views->tabRect(0).center());
  EXPECT_EQ(Symbol(8, 2), Form::ssOK);
  // The main sub-playlist has nothing stored there.
  QTest::mouseClick(subs, Qt::LeftButton, {}, subs->tabRect(0).center());
  EXPECT_EQ(form->SelectedSubPlaylist(), 0);
  EXPECT_EQ(Background(8, 2), kRed);
  // Closing stores the view.
  form.reset();
  EXPECT_EQ(GuiConfig(instance).ReadInteger(ccPreferences, probe.PreferencesSection(), QStringLiteral("ViewMode"), -1), 0);
}

TEST_P(SelectPlaylist, ErrorCheckByDoubleClickAndForTheWeekCancelledAfterTheSecondSlot) {
  c->SavePlaylist(Slot(1, 0), 0, Hour(3600));
  c->SavePlaylist(Slot(1, 1), 0, Hour(3600, true));
  c->SavePlaylist(Slot(1, 2), 0, Hour(3600));
  Open(Slot(1, 0));
  auto* views = Find<QTabBar>("tcViewMode");
  QTest::mouseClick(views, Qt::LeftButton, {}, views->tabRect(1).center());
  EXPECT_EQ(Symbol(0, 1), Form::ssNotChecked);
  EXPECT_EQ(Text(0, 1), QString());
  EXPECT_EQ(Symbol(5, 1), Form::ssEmpty);
  EXPECT_EQ(DoubleClick(5, 1), QStringList{"The selected playlist is empty."});
  // An unchecked slot is checked, a checked one tells its result.
  EXPECT_TRUE(DoubleClick(0, 1).isEmpty());
  EXPECT_EQ(Text(0, 1), QStringLiteral("OK"));
  EXPECT_EQ(Symbol(0, 1), Form::ssOK);
  EXPECT_EQ(DoubleClick(0, 1), QStringList{"There are no errors in this playlist."});
  EXPECT_TRUE(form->isVisible());

  // The week from the Duration view: the view switches, and the cancel after the second slot
  // leaves the third unchecked.
  QTest::mouseClick(views, Qt::LeftButton, {}, views->tabRect(0).center());
  form->OnSlotDone = [&](TDateTime slot) {
    if (std::abs(slot - Slot(1, 1)) > 1e-9) return;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->objectName() == QStringLiteral("ProgressForm") && window->isVisible())
        if (auto* cancel = test::Find<QPushButton>(window, QStringLiteral("btnCancel")))
          QTest::mouseClick(cancel, Qt::LeftButton);
  };
  EXPECT_TRUE(Command("acCheckWeek").isEmpty());
  EXPECT_EQ(views->currentIndex(), 1);
  EXPECT_EQ(Text(1, 1), QStringLiteral("1 errors"));
  EXPECT_EQ(Symbol(1, 1), Form::ssWarning);
  EXPECT_EQ(Symbol(2, 1), Form::ssNotChecked);
  const QStringList errors = DoubleClick(1, 1);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("Item marked as erroneous in options"))) << errors[0].toStdString();
}

TEST_P(SelectPlaylist, DeletingASlotADayAndTheWeekAsksFirst) {
  // A studio user sees no Delete entries.
  c = NewConnection(dbid);
  c->SetLimitUserLevel(ulStudio);
  c->SetActiveSync();
  Open(Slot(2, 10));
  for (const char* name : {"acDeleteSlot", "acDeleteDay", "acDeleteWeek"})
    EXPECT_FALSE(form->findChild<QAction*>(QString::fromLatin1(name))->isVisible()) << name;
  EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("acCheckSlot"))->isVisible());
  form.reset();

  c = NewConnection(dbid);
  c->SetLimitUserLevel(ulDJ);
  c->SetActiveSync();
  for (TDateTime slot : {Slot(2, 10), Slot(2, 11), Slot(3, 10), Slot(8, 10)}) c->SavePlaylist(slot, 0, Hour(60));
  Open(Slot(2, 10));
  const QString slotText = FormatDateTimeEx(QStringLiteral("dddd ddddd hh:00"), Slot(2, 10));
  EXPECT_EQ(Command("acDeleteSlot", {QMessageBox::No}), QStringList{FillS(QStringLiteral("Delete playlist for %s?"), {slotText})});
  EXPECT_EQ(StoredCount(Slot(2, 10)), 1);
  EXPECT_EQ(Command("acDeleteSlot", {QMessageBox::Yes}).size(), 1);
  EXPECT_EQ(StoredCount(Slot(2, 10)), 0);
  EXPECT_EQ(StoredCount(Slot(2, 11)), 1);
  EXPECT_EQ(Background(10, 2), kRed);
  EXPECT_EQ(Background(11, 2), kGreen);

  ClickCell(4, 3);
  EXPECT_EQ(Command("acDeleteDay", {QMessageBox::Yes}),
            QStringList{FillS(QStringLiteral("Delete all playlists for %s?"),
                              {FormatDateTimeEx(QStringLiteral("dddd ddddd"), Slot(3, 0))})});
  EXPECT_EQ(StoredCount(Slot(3, 10)), 0);
  EXPECT_EQ(StoredCount(Slot(2, 11)), 1);

  EXPECT_EQ(Command("acDeleteWeek", {QMessageBox::Yes}), QStringList{"Delete all playlists for the current week?"});
  EXPECT_EQ(StoredCount(Slot(2, 11)), 0);
  EXPECT_EQ(StoredCount(Slot(8, 10)), 1);  // the next week stays
}

// The advertising update re-fills a changed container and stores the hour; an hour that another
// user stored meanwhile is left as stored and named among the messages.
TEST_P(SelectPlaylist, AdvertisingUpdateKeepsAnotherUsersEdit) {
  databases = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
  databases->Add(c);
  c->SetActiveSync();
  TDBAdvertisingConfig config(instance, {});
  config.SetBlockCount(1);
  c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/1/config/AdvertisingConfig"), {},
                    CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
  auto book = [&](const QString& title, TDBCampaignPosition position) {
    const QString id = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/pop/") + title + QStringLiteral(".mp3"), title),
                                             {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
                           ->GetDatabaseID();
    TDBCampaign campaign(instance);
    campaign.fStations->Add(QStringLiteral("1"));
    campaign.fPosition = position;
    for (int hour : {10, 11}) campaign.SetEntry(1, hour, 1, true);
    Ref<IPersistentArray> upload = CreatePersistentArray();
    upload->Add(campaign.Save(false));
    c->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/campaigns").arg(id), {}, upload, nullptr);
  };
  book(QStringLiteral("First"), cpAnywhere);
  for (int hour : {10, 11}) {
    Ref<IPlaylist> block;
    TDBAdvertisingScheduler(instance, c).GetAdBlock(1, block, Slot(1, hour));
    Ref<IPlaylist> stored = Hour(600);
    stored->Append(block, false);
    c->SavePlaylist(Slot(1, hour), 0, stored);
  }
  book(QStringLiteral("Second"), cpBeginning);

  Open(Slot(1, 10));
  ASSERT_TRUE(form->findChild<QAction*>(QStringLiteral("acAdvertisingDay"))->isVisible());
  // Another user stores 11:00 while the update works on it.
  form->OnSlotLoaded = [&](TDateTime slot) {
    if (std::abs(slot - Slot(1, 11)) < 1e-9) c->SavePlaylist(slot, 0, Hour(1200));
  };
  const QStringList texts = Command("acAdvertisingDay", {QMessageBox::Ok, QMessageBox::Ok});
  ASSERT_EQ(texts.size(), 2);
  EXPECT_EQ(texts[0], FillS(QStringLiteral("The playlist for %s was changed by another user meanwhile; it has been "
                                           "left as stored."),
                            {FormatDateTimeEx(QStringLiteral("dddddd t"), Slot(1, 11))}));
  EXPECT_EQ(texts[1], QStringLiteral("Advertising containers inspected: 2, changed: 2"));
  // 10:00 got the new spot; 11:00 is the other user's hour.
  Ref<IPlaylistVersionInfo> version;
  Ref<IPlaylist> ten = c->GetPlaylistEx(Slot(1, 10), c->GetStation(), 0, version);
  ASSERT_EQ(ten->GetCount(), 2);
  auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(ten->GetItem(1));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 2);
  Ref<IPlaylist> eleven = c->GetPlaylistEx(Slot(1, 11), c->GetStation(), 0, version);
  ASSERT_EQ(eleven->GetCount(), 1);
  EXPECT_DOUBLE_EQ(eleven->GetItem(0)->GetDuration(), 1200);
}

INSTANTIATE_TEST_SUITE_P(SQLite, SelectPlaylist, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
