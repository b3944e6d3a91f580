// The mini scheduler's dialogs on an SQLite music database: period presets counted from a given
// day, the dates that push each other, the hours and their label, "Select all" with its third
// state, the settings kept per database and sub-playlist, a custom assignment that leaves the
// stored one alone, and the preview's day and slot nodes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "db_gui_fixture.h"
#include "framework/time_values.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "musicdb/database_playlist.h"
#include "musicdb_ui/db_admin_template_grid.h"
#include "musicdb_ui/db_playlist_views.h"
#include "musicdb_ui/db_scheduler_forms.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Works the scheduler's parameter form and its preview with simulated clicks and keys, then checks
// the resulting parameters, labels, stored preferences and tree nodes. The dialogs opened from the
// parameter form block the click that opens them, so a TModalResponder is set up first and its
// lambda handles the dialog while that click is still running. What has to persist is checked by
// building a second form on the same database or by reading the database again. The preset and
// preview dates count from a fixed Monday, which keeps those results independent of the clock.
const QDate kMonday(2026, 12, 14);

// The database `music` and the instance `gui` come from the base fixture; this class adds input
// helpers and small playlists for the preview.
class SchedulerForms : public DBGUIFixture {
 protected:
  void SetUp() override {
    DBGUIFixture::SetUp();
    // The tests send requests and build forms straight away, without waiting for a connection.
    music->SetActiveSync();
  }
  // Uses arrow keys because they act as user input, which also raises the box's activated signal;
  // setCurrentIndex would not. The index must be one of the box's entries, or the loops never end.
  // If it is already current, no key is sent.
  static void Choose(QComboBox* box, int index) {
    box->setFocus();
    while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
  }
  // Makes the hour current with a click on its text and toggles it with the space bar.
  static void ToggleHour(QListWidget* hours, int hour) {
    // The row number is the hour itself, so hour 3 is the fourth row.
    QTest::mouseClick(hours->viewport(), Qt::LeftButton, {}, hours->visualItemRect(hours->item(hour)).center());
    QTest::keyClick(hours->viewport(), Qt::Key_Space);
  }
  // Aims 8 pixels from the left edge, at the indicator. The centre of a wide check box can lie
  // beyond its text, where a click has no effect.
  static void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
  // The "(none)" default makes a setting that was never written differ from one stored as empty
  // text.
  QString Preference(const QString& section, const QString& key) {
    return GuiConfig(gui).ReadString(ccPreferences, section, key, QStringLiteral("(none)"));
  }
  // A one-minute entry, then with `gap` one fixed five minutes after the start (an underrun of
  // four minutes), and with `error` an error entry.
  Ref<IPlaylist> Playlist(TDateTime slot, bool gap, bool error) {
    auto list = CreateObject<TDatabasePlaylist>(gui, QStringLiteral("{DB-1}"));
    TUpdateScope update(*list);
    list->SetBaseTime(slot);
    auto first = CreateObject<TDummyPlaylistItem>(gui);
    first->SetDuration(60);
    list->Add(first);
    if (gap) {
      auto fixed = CreateObject<TDummyPlaylistItem>(gui);
      fixed->SetDuration(60);
      fixed->SetTiming(timHard);
      // Subtracting the whole days leaves the time of day, and 300 / 86400 is five minutes as part
      // of a day. For the 07:00 slot the fixed time is 07:05, while the first entry ends at 07:01.
      fixed->SetFixTime(slot - int(slot) + 300.0 / 86400);
      list->Add(fixed);
    }
    if (error) list->Add(TErrorPlaylistItem::CreateWithMessage(gui, QStringLiteral("No item")));
    return list;
  }
};

// Tries each preset on a new form, then edits the days by hand: the other day follows so that the
// first never lies after the last, and the preset turns to custom.
TEST_P(SchedulerForms, PresetsSetTheDaysAndChangedDaysMeanCustom) {
  // "Next Monday" is always later than today: Monday the 14th and Wednesday the 16th both give the
  // 21st. A week includes both end days, so one that starts today ends six days later.
  const struct {
    TDBSchedulerPeriodPreset Preset;
    QDate Today, First, Last;
  } cases[] = {
      {sppNextMondayOneWeek, kMonday, QDate(2026, 12, 21), QDate(2026, 12, 27)},
      {sppNextMondayOneWeek, kMonday.addDays(2), QDate(2026, 12, 21), QDate(2026, 12, 27)},
      {sppToday, kMonday, kMonday, kMonday},
      {sppTomorrow, kMonday, kMonday.addDays(1), kMonday.addDays(1)},
      {sppTodayOneWeek, kMonday, kMonday, kMonday.addDays(6)},
      {sppTomorrowOneWeek, kMonday, kMonday.addDays(1), kMonday.addDays(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TEnum<TDBSchedulerPeriodPreset>::ToKey(c.Preset).toStdString() + " from " +
                 c.Today.toString(Qt::ISODate).toStdString());
    TDBSchedulerParametersForm form(nullptr, 0, music, gui);
    form.show();
    form.SetToday(c.Today);
    auto* preset = Find<QComboBox>(&form, QStringLiteral("cbPreset"));
    // Going through custom first makes each preset a real change. The form opens on sppTomorrow,
    // so choosing that one directly would send no key and test nothing.
    Choose(preset, sppCustom);
    Choose(preset, c.Preset);
    EXPECT_EQ(form.GetParameters().FirstDay, c.First);
    EXPECT_EQ(form.GetParameters().LastDay, c.Last);
  }

  TDBSchedulerParametersForm form(nullptr, 0, music, gui);
  form.show();
  form.SetToday(kMonday);
  auto* preset = Find<QComboBox>(&form, QStringLiteral("cbPreset"));
  EXPECT_EQ(preset->currentIndex(), int(sppTomorrow)) << "the default preset";
  auto* last = Find<QDateEdit>(&form, QStringLiteral("dtpLastDay"));
  last->setFocus();
  // The default preset put both days on 15 December, so one step down takes the last day to the
  // 14th.
  QTest::keyClick(last, Qt::Key_Down);  // the last day one day before the first
  EXPECT_EQ(form.GetParameters().LastDay, kMonday);
  EXPECT_EQ(form.GetParameters().FirstDay, kMonday) << "the first day moved back with it";
  EXPECT_EQ(preset->currentIndex(), int(sppCustom));
  Choose(preset, sppToday);
  auto* first = Find<QDateEdit>(&form, QStringLiteral("dtpFirstDay"));
  first->setFocus();
  // Both days start on the 14th, so the first step already passes the last day, and after three
  // both are on the 17th.
  for (int i = 0; i < 3; ++i) QTest::keyClick(first, Qt::Key_Up);
  EXPECT_EQ(form.GetParameters().FirstDay, kMonday.addDays(3));
  EXPECT_EQ(form.GetParameters().LastDay, kMonday.addDays(3)) << "the last day moved up with it";
  EXPECT_EQ(preset->currentIndex(), int(sppCustom));
}

// Follows one set of choices from the dialog through the stored preferences into a second form for
// the same sub-playlist, then checks that a form for another sub-playlist is untouched by them.
TEST_P(SchedulerForms, HoursAreChosenInTheirDialogAndSettingsAreKeptPerSubPlaylist) {
  TDBSchedulerParametersForm form(nullptr, 1, music, gui);
  form.show();
  auto* label = Find<QLabel>(&form, QStringLiteral("lblHours"));
  EXPECT_EQ(label->text(), QStringLiteral("All hours (0-23)"));
  auto* options = Find<QListWidget>(&form, QStringLiteral("clbOptions"));
  EXPECT_EQ(form.GetParameters().Options, TDBSchedulerRuntimeOptions({dbsroPreview, dbsroOverwritePrompt}));
  QStringList states;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* hours = Find<QListWidget>(modal, QStringLiteral("clbHours"));
      auto* all = Find<QCheckBox>(modal, QStringLiteral("cbSelectAll"));
      states << QString::number(all->checkState());
      ClickBox(all);  // ticked: clears every hour
      states << QString::number(all->checkState());
      ToggleHour(hours, 3);
      states << QString::number(all->checkState());
      ClickBox(all);  // greyed: ticks every hour
      states << QString::number(all->checkState());
      // All 24 hours are ticked again at this point, so toggling 6 to 19 clears them and leaves
      // 0-5 and 20-23.
      for (int hour = 6; hour <= 19; ++hour) ToggleHour(hours, hour);
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    }});
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnChangeHours")), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  // These are Qt::CheckState numbers: 2 is checked, 0 unchecked and 1 partially checked. The
  // dialog starts with all hours ticked, the first click clears them, hour 3 alone gives the
  // partial state, and a click in that state ticks everything.
  EXPECT_EQ(states, QStringList({"2", "0", "1", "2"}));
  EXPECT_EQ(label->text(), QStringLiteral("0-5, 20-23"));

  Choose(Find<QComboBox>(&form, QStringLiteral("cbPreset")), sppTodayOneWeek);
  options->setFocus();
  // The option's enum value serves as its row, so the list has to keep the order of the enum. As
  // with the hours, the click makes the row current and the space bar toggles it.
  QTest::mouseClick(options->viewport(), Qt::LeftButton, {},
                    options->visualItemRect(options->item(dbsroDebugLog)).center());
  QTest::keyClick(options->viewport(), Qt::Key_Space);
  // The form still exists when the preferences are read below, so they must be written by the end
  // of this click and not only on destruction.
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnStart")), Qt::LeftButton);
  // The section name holds both the database's ID and the sub-playlist number, which keeps the
  // settings of each pair apart.
  const QString section = QStringLiteral("DBScheduler %1 SubPlaylist 1").arg(music->GetUniqueID());
  EXPECT_EQ(Preference(section, QStringLiteral("PeriodPreset")), QStringLiteral("TodayOneWeek"));
  EXPECT_EQ(Preference(section, QStringLiteral("Hours")), QStringLiteral("0-5, 20-23"));

  // This form is never shown, so its constructor alone has to load the stored settings.
  TDBSchedulerParametersForm again(nullptr, 1, music, gui);
  EXPECT_EQ(Find<QComboBox>(&again, QStringLiteral("cbPreset"))->currentIndex(), int(sppTodayOneWeek));
  EXPECT_EQ(Find<QLabel>(&again, QStringLiteral("lblHours"))->text(), QStringLiteral("0-5, 20-23"));
  EXPECT_EQ(again.GetParameters().Hours, ByteSetRange(0, 5) | ByteSetRange(20, 23));
  EXPECT_EQ(again.GetParameters().Options,
            TDBSchedulerRuntimeOptions({dbsroPreview, dbsroOverwritePrompt, dbsroDebugLog}));
  // Nothing was stored for sub-playlist 0 in this test, so its form shows the default preset.
  TDBSchedulerParametersForm other(nullptr, 0, music, gui);
  EXPECT_EQ(Find<QComboBox>(&other, QStringLiteral("cbPreset"))->currentIndex(), int(sppTomorrow))
      << "another sub-playlist keeps its own settings";
}

// Changes one cell in the dialog opened from the form, then compares two places: the form's
// parameters must have the change, and the assignment read from the database must not.
TEST_P(SchedulerForms, ACustomAssignmentIsUsedForTheRunOnly) {
  Ref<IPersistentObject> body = CreatePersistentObject();
  body->SetString(QStringLiteral("Name"), QStringLiteral("Morning"));
  // The answer to the POST is an object with the new template's ID, and this ID is what an
  // assignment cell holds.
  const QString morning = music
                              ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/hour/items"), {},
                                               body, nullptr)
                              ->AsObject()
                              ->FindString(QStringLiteral("ID"), {});
  TDBTemplateAssignmentGrid stored;
  // Day and hour count from zero, so this is Monday 00:00.
  stored[tacDefault][0][0] = morning;
  // Stored before the form is built, since the form starts from the database's assignment.
  music->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/hour/assignment/0"), {},
                        SaveTemplateAssignments(stored), nullptr);
  TDBSchedulerParametersForm form(nullptr, 0, music, gui);
  form.show();
  EXPECT_EQ(form.GetParameters().HourAssignment, stored) << "the stored assignment is the start";
  // Copied while the dialog exists and compared after it has closed.
  QString tab;
  {
    TModalResponder responder({[&](QWidget* modal) {
      // The cast is unchecked and relies on btnChangeAssignment opening this kind of form.
      auto* grid = static_cast<TDBAdminTemplateGridForm*>(modal);
      tab = Find<QTabBar>(modal, QStringLiteral("tcSubPlaylists"))->tabText(0);
      QTableWidget* cells = grid->Grid();
      // Table columns run one ahead of the day index, so row 1 and column 2 become [1][1] in the
      // assignment.
      const QPoint at = cells->visualItemRect(cells->item(1, 2)).center();  // Tuesday 01:00
      QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, at);
      // QTest sends mouse presses and releases to the widget but no context menu event, so this
      // one is built by hand, with the position both in the viewport and on the screen.
      QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, cells->viewport()->mapToGlobal(at));
      QApplication::sendEvent(cells->viewport(), &menuEvent);
      QMenu* menu = grid->CellMenu();
      // The menu has to be on screen before the rectangle of one of its actions can be used as a
      // click position.
      ASSERT_TRUE(menu && QTest::qWaitForWindowExposed(menu));
      // Picks the last action; the check of [1][1] after the dialog expects it to have assigned
      // the Morning template.
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().last()).center());
      QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    }});
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnChangeAssignment")), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(tab, QStringLiteral("Custom Assignments"));
  EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblAssignment"))->text(), QStringLiteral("Custom assignment"));
  EXPECT_EQ(form.GetParameters().HourAssignment[tacDefault][1][1], morning);
  TDBTemplateAssignmentGrid after;
  // Read anew from the database and not from the form, so a change written by the dialog would
  // show here.
  LoadTemplateAssignments(
      music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/hour/assignment/0"), {}, nullptr, nullptr)
          ->AsArray(),
      after);
  EXPECT_EQ(after, stored) << "the database's assignment is unchanged";
}

// Builds two slots on Monday and one on Tuesday to check grouping, images and focus, then a second
// preview with a single day for the expanded node and the kept size.
TEST_P(SchedulerForms, ThePreviewGroupsSlotsByDayAndMarksErrorsAndUnderruns) {
  const TDateTime monday = EncodeDate(kMonday);
  // Slot times are fractions of a day: 6.0 / 24 is 06:00, and the added 1 moves the third slot to
  // Tuesday.
  TDBSlotPlaylists twoDays{{monday + 6.0 / 24, Playlist(monday + 6.0 / 24, false, false)},
                           {monday + 7.0 / 24, Playlist(monday + 7.0 / 24, true, false)},
                           {monday + 1 + 6.0 / 24, Playlist(monday + 1 + 6.0 / 24, true, true)}};
  TDBSchedulerPreviewForm form(nullptr, twoDays, music, gui);
  form.show();
  QTreeWidget* slotTree = form.Slots();
  ASSERT_EQ(slotTree->topLevelItemCount(), 2);
  // With more than one day the day nodes start collapsed; the single day further down starts
  // expanded.
  EXPECT_FALSE(slotTree->topLevelItem(0)->isExpanded());
  EXPECT_FALSE(slotTree->topLevelItem(1)->isExpanded());
  EXPECT_EQ(slotTree->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(slotTree->topLevelItem(0)->text(0), FormatDateTimeEx(QStringLiteral("dddddd"), monday));
  EXPECT_EQ(slotTree->topLevelItem(0)->child(1)->text(0), FormatDateTimeEx(QStringLiteral("t"), monday + 7.0 / 24));
  const int images[] = {slotTree->topLevelItem(0)->child(0)->data(0, TDBSchedulerPreviewForm::kImageRole).toInt(),
                        slotTree->topLevelItem(0)->child(1)->data(0, TDBSchedulerPreviewForm::kImageRole).toInt(),
                        slotTree->topLevelItem(1)->child(0)->data(0, TDBSchedulerPreviewForm::kImageRole).toInt()};
  EXPECT_EQ(images[0], TDBSchedulerPreviewForm::siClean);
  EXPECT_EQ(images[1], TDBSchedulerPreviewForm::siUnderrun);
  // This slot has both an underrun and an error entry, and the error decides its image.
  EXPECT_EQ(images[2], TDBSchedulerPreviewForm::siErrors);
  // The slot is current even though its day node is still collapsed.
  EXPECT_EQ(slotTree->currentItem(), slotTree->topLevelItem(0)->child(0)) << "the first slot is focused";
  // The comparison is by pointer, so the view has to show the very playlist that was passed in and
  // not a copy.
  EXPECT_EQ(form.PlaylistView()->GetList(), std::dynamic_pointer_cast<IBaseList>(twoDays[0].Playlist));
  QTest::mouseClick(slotTree->viewport(), Qt::LeftButton, {}, slotTree->visualItemRect(slotTree->topLevelItem(1)).center());
  EXPECT_EQ(form.PlaylistView()->GetList(), nullptr) << "a day shows no playlist";

  // The size is kept from one preview to the next.
  form.resize(520, 330);
  // Closed before the next preview is built, because that one has to find the size already stored.
  form.close();
  TDBSlotPlaylists oneDay{{monday + 6.0 / 24, Playlist(monday + 6.0 / 24, false, false)}};
  TDBSchedulerPreviewForm single(nullptr, oneDay, music, gui);
  ASSERT_EQ(single.Slots()->topLevelItemCount(), 1);
  EXPECT_TRUE(single.Slots()->topLevelItem(0)->isExpanded());
  single.show();
  EXPECT_EQ(single.size(), QSize(520, 330));
}

// The suite takes the dialect as its parameter and runs here with the first entry of kTestDialects
// only.
INSTANTIATE_TEST_SUITE_P(SQLite, SchedulerForms, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
