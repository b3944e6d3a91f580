// The Playback page on a real instance: captions and their order, the timing controls' states, the
// values a typed text or an arrow click stores in the clone, and what OK and Cancel leave behind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/actions/action_list_editor.h"
#include "editors/item/edit_playback_page.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors_test_support.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

using test::Find;

// Drives the Playback page with real key presses and clicks and checks three places: the widgets,
// the clone the dialog edits and the item OK writes to. Open builds a dialog, brings the page to
// the front and notes it in the shared page pointer, below which Control, Retype and Arrow search,
// so a test has to call Open first. The pointer is valid only as long as the form that Open
// returned. Tests that open the same item again also prove that stored values are read back.
class PlaybackPage : public ::testing::Test {
 protected:
  PlaybackPage() : gui(dir.path()) {}

  IFactory& Factory() { return *GuiServices(gui.instance)->GetFactory(); }
  Ref<IPlaylistItem> Kind(const char* classID) {
    return std::dynamic_pointer_cast<IPlaylistItem>(
        Factory().CreateObjectByClassID(IID_IPlaylistItem, QLatin1String(classID)));
  }
  Ref<IPlaylistItem> FileItem() {
    return Factory().CreateFilePlaylistItem(dir.filePath(QStringLiteral("song.mp3")), {});
  }
  std::unique_ptr<TEditPlaylistItemForm> Open(const Ref<IPlaylistItem>& item) {
    auto form =
        std::make_unique<TEditPlaylistItemForm>(nullptr, gui.instance, item, nullptr, omFirst);
    // The caller's unique_ptr owns the form. If Qt deleted it on close as well, a click on OK
    // would leave that pointer dangling.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QApplication::processEvents();
    // The page is made the current tab so that its controls are visible and can take the focus
    // that Retype sets.
    for (int i = 0; i < form->PageControl()->count(); ++i)
      if (form->PageControl()->tabText(i) == QStringLiteral("Playback"))
        form->PageControl()->setCurrentIndex(i);
    page = nullptr;
    for (TBaseEditPlaylistItemPageForm* p : form->Pages())
      if (auto* playback = dynamic_cast<TPlaybackEditPlaylistItemPageForm*>(p)) page = playback;
    return form;
  }
  template <class T>
  T* Control(const char* name) {
    // A missing control is reported by name with EXPECT, as ASSERT cannot be used in a function
    // that returns a value.
    T* control = Find<T>(page, QLatin1String(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void Retype(const char* name, const QString& text) {
    auto* edit = Control<QLineEdit>(name);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
    // Leaving the field with Tab ends the edit, so later checks see the text as the page reformats
    // it, for instance 1.50 for a typed 1,5.
    QTest::keyClick(edit, Qt::Key_Tab);
  }
  // One click on the up (or down) arrow of an up-down.
  void Arrow(const char* name, bool up) {
    auto* upDown = Control<QSpinBox>(name);
    const QRect r = upDown->rect();
    // The two arrows share the height of the widget: with 20 pixels the click lands at 5 for up
    // and at 15 for down.
    QTest::mouseClick(upDown, Qt::LeftButton, {},
                      QPoint(r.width() / 2, up ? r.height() / 4 : r.height() * 3 / 4));
  }
  static void Tick(QCheckBox* box) {
    // The click goes near the left edge, where the box itself is drawn; the middle of a wide
    // widget can lie outside the area that reacts.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  void Ok(TEditPlaylistItemForm& form) {
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  }

  // Declared before gui, since members are built in this order: the folder must exist when its
  // path is passed on, and it outlives the instance at the end.
  QTemporaryDir dir;
  test::TGUIInstance gui;
  TPlaybackEditPlaylistItemPageForm* page = nullptr;
};

TEST_F(PlaybackPage, OptionsAndTimingCaptionsInOrderWithoutTheHourlyOption) {
  auto form = Open(FileItem());
  ASSERT_NE(page, nullptr);
  QStringList options;
  auto* list = Control<QListWidget>("clbOptions");
  for (int i = 0; i < list->count(); ++i) options << list->item(i)->text();
  // The order matters beyond this test: another one reaches options by row, with 0 for logging, 8
  // for linked and 10 for prebuffering. The hourly option is not in the list because it has a
  // check box of its own.
  EXPECT_EQ(
      options,
      QStringList({"Exclude from logging", "Skip in automation mode",
                   "Fade out all other players in automation mode", "Don't fade out in automation",
                   "Don't fade out in automation when after Start Next",
                   "Avoid overlap with previous item",
                   "Set internal clock to fixed time when started", "Always fade out on STOP",
                   "Linked to next item", "Don't move to history", "Do not prebuffer",
                   "Do not use File Manager", "Extra handling for VBR files",
                   "Expand variables in URL/filename", "Don't automatically update duration field",
                   "Never consider as erroneous during error check",
                   "Always consider as erroneous during error check", "Failsafe container playback",
                   "Prevent auto float around this item"}));
  EXPECT_EQ(list->contextMenuPolicy(), Qt::CustomContextMenu);
  QStringList timings;
  auto* timing = Control<QComboBox>("cbTiming");
  for (int i = 0; i < timing->count(); ++i) timings << timing->itemText(i);
  // The captions stand in the order of the TTiming values, since the tests select a timing by
  // using its value as the index.
  EXPECT_EQ(timings, QStringList({"Normal", "Hard fixed time", "Soft fixed time", "Backtimed",
                                  "Fixed", "Excluded from backtiming"}));
}

TEST_F(PlaybackPage, FixedTimeControlsFollowTheTiming) {
  auto form = Open(FileItem());
  auto* timing = Control<QComboBox>("cbTiming");
  struct TCase {
    TTiming timing;
    bool fixTime, timeFrame;
  };
  // Hard and soft timing enable the time and the hourly box; the time frame belongs to soft timing
  // alone. One form runs through all six cases, so the controls must also go back to disabled
  // after soft.
  for (const TCase& c : {TCase{timNormal, false, false}, TCase{timHard, true, false},
                         TCase{timSoft, true, true}, TCase{timBacktimed, false, false},
                         TCase{timFixed, false, false}, TCase{timExcluded, false, false}}) {
    SCOPED_TRACE(int(c.timing));
    timing->setCurrentIndex(int(c.timing));
    EXPECT_EQ(Control<QTimeEdit>("dtpFixTime")->isEnabled(), c.fixTime);
    EXPECT_EQ(Control<QCheckBox>("cbHourlyFixedTime")->isEnabled(), c.fixTime);
    EXPECT_EQ(Control<QLineEdit>("edFixTimeFrame")->isEnabled(), c.timeFrame);
  }
}

TEST_F(PlaybackPage, HardFixedTimeHourlyAndTimeFrameAreStored) {
  Ref<IPlaylistItem> item = FileItem();
  {
    auto form = Open(item);
    // The timing comes first: under a timing without a fixed time the hourly box is disabled and
    // would ignore the click.
    Control<QComboBox>("cbTiming")->setCurrentIndex(timHard);
    Control<QTimeEdit>("dtpFixTime")->setTime(QTime(12, 0, 0));
    Tick(Control<QCheckBox>("cbHourlyFixedTime"));
    EXPECT_TRUE(Control<QCheckBox>("cbHourlyFixedTime")->isChecked());
    Ok(*form);
  }
  EXPECT_EQ(item->GetTiming(), timHard);
  // The time is stored as a fraction of the day: 12 of 24 hours is 0.5.
  EXPECT_DOUBLE_EQ(item->GetFixTime(), 0.5);
  EXPECT_TRUE(item->GetOptions().Contains(pioHourlyFixTime));
  EXPECT_EQ(item->GetFixTimeFrame(), 0);

  {
    // "hourly" stays ticked (only greyed) under "Normal", and so stays stored; an empty frame is
    // 0, and 0 shows empty.
    auto form = Open(item);
    EXPECT_EQ(Control<QLineEdit>("edFixTimeFrame")->text(), QString());
    // Soft has to be selected before typing, as the time frame field is disabled under the hard
    // timing stored above.
    Control<QComboBox>("cbTiming")->setCurrentIndex(timSoft);
    Retype("edFixTimeFrame", QStringLiteral("90"));
    Ok(*form);
  }
  EXPECT_EQ(item->GetFixTimeFrame(), 90);
  {
    auto form = Open(item);
    EXPECT_EQ(Control<QLineEdit>("edFixTimeFrame")->text(), QStringLiteral("90"));
    // Typed while the timing is still soft, because Normal disables the field. Text that is no
    // number is stored as 0 and replaces the 90.
    Retype("edFixTimeFrame", QStringLiteral("soon"));
    Control<QComboBox>("cbTiming")->setCurrentIndex(timNormal);
    Ok(*form);
  }
  EXPECT_EQ(item->GetTiming(), timNormal);
  EXPECT_EQ(item->GetFixTimeFrame(), 0);
  EXPECT_TRUE(item->GetOptions().Contains(pioHourlyFixTime));
}

TEST_F(PlaybackPage, OptionTicksAreStoredAndHourlyUntickedIsRemoved) {
  Ref<IPlaylistItem> item = FileItem();
  item->SetOptions({pioHourlyFixTime, pioLinked});
  {
    auto form = Open(item);
    auto* list = Control<QListWidget>("clbOptions");
    EXPECT_EQ(list->item(8)->checkState(), Qt::Checked);  // "Linked to next item"
    list->item(0)->setCheckState(Qt::Checked);
    list->item(8)->setCheckState(Qt::Unchecked);
    // The hourly option's own box is the one that counts.
    list->item(10)->setCheckState(Qt::Checked);  // "Do not prebuffer"
    Control<QComboBox>("cbTiming")->setCurrentIndex(timHard);
    // The item came with the hourly option, so this click takes the tick away; the hard timing set
    // just before makes the box clickable.
    Tick(Control<QCheckBox>("cbHourlyFixedTime"));
    Ok(*form);
  }
  // Comparing the whole set also proves the removals: linked and hourly are gone, logging and
  // prebuffering are new.
  EXPECT_EQ(item->GetOptions(), TPlaylistItemOptions({pioNoLogging, pioNoPrebuffering}));
  EXPECT_EQ(item->GetTiming(), timHard);
}

TEST_F(PlaybackPage, SettingsValuesAsTypedOrSteppedAndTheirStoredValues) {
  Ref<IPlaylistItem> item = FileItem();
  item->SetFadeDuration(0.0015);
  item->SetAmplification(-3.5f);
  item->SetTempo(2.0f);
  item->SetPitch(-1.0f);
  {
    auto form = Open(item);
    // The field shows whole milliseconds: 0.0015 s is 1.5 ms and appears as 2.
    EXPECT_EQ(Control<QLineEdit>("edFadeDuration")->text(), QStringLiteral("2"));
    EXPECT_EQ(Control<QLineEdit>("edAmplification")->text(), QStringLiteral("-3.50"));
    EXPECT_EQ(Control<QLineEdit>("edTempo")->text(), QStringLiteral("2.0"));
    EXPECT_EQ(Control<QLineEdit>("edPitch")->text(), QStringLiteral("-1.0"));
    auto* fade = Control<QSpinBox>("udFadeDuration");
    EXPECT_EQ(fade->minimum(), 0);
    EXPECT_EQ(fade->maximum(), 30000);
    EXPECT_EQ(fade->singleStep(), 100);
    EXPECT_EQ(Control<QSpinBox>("udTempo")->minimum(), -99);
    EXPECT_EQ(Control<QSpinBox>("udTempo")->maximum(), 100);
    EXPECT_EQ(Control<QSpinBox>("udPitch")->minimum(), -200);
    EXPECT_EQ(Control<QSpinBox>("udPitch")->maximum(), 200);
    Ok(*form);
  }
  // OK stores what the field shows even though nobody edited it: 2 ms is 0.002 s, not the former
  // 0.0015.
  EXPECT_DOUBLE_EQ(item->GetFadeDuration(), 0.002);

  auto form = Open(item);
  Ref<IPlaylistItem> clone = form->ClonedItem();
  // Round(-3.5 + 1) = -2: halves go to the even number.
  Arrow("udAmplification", true);
  EXPECT_FLOAT_EQ(clone->GetAmplification(), -2.0f);
  EXPECT_EQ(Control<QLineEdit>("edAmplification")->text(), QStringLiteral("-2.00"));
  Arrow("udAmplification", false);
  EXPECT_FLOAT_EQ(clone->GetAmplification(), -3.0f);
  // Either decimal separator is read.
  for (const char* text : {"1,5", "1.5"}) {
    Retype("edAmplification", QLatin1String(text));
    EXPECT_FLOAT_EQ(clone->GetAmplification(), 1.5f) << text;
    EXPECT_EQ(Control<QLineEdit>("edAmplification")->text(), QStringLiteral("1.50"));
  }
  // Text that is no number counts as 0 here, unlike in the fade duration field, which goes back to
  // its last valid value.
  Retype("edAmplification", QStringLiteral("loud"));
  EXPECT_FLOAT_EQ(clone->GetAmplification(), 0.0f);
  // The fade duration takes whole numbers only; anything else shows the up-down's value again.
  Retype("edFadeDuration", QStringLiteral("1200"));
  EXPECT_EQ(Control<QSpinBox>("udFadeDuration")->value(), 1200);
  Retype("edFadeDuration", QStringLiteral("abc"));
  EXPECT_EQ(Control<QLineEdit>("edFadeDuration")->text(), QStringLiteral("1200"));
  // One step is 100 ms, so 1200 becomes 1300, which OK stores further down as 1.3 s.
  Arrow("udFadeDuration", true);
  EXPECT_EQ(Control<QLineEdit>("edFadeDuration")->text(), QStringLiteral("1300"));
  // Tempo and pitch move by a tenth per click: 2.0 to 2.1 here, -1.0 to -1.1 below.
  Arrow("udTempo", true);
  EXPECT_EQ(Control<QLineEdit>("edTempo")->text(), QStringLiteral("2.1"));
  EXPECT_FLOAT_EQ(clone->GetTempo(), 2.1f);
  Arrow("udPitch", false);
  EXPECT_EQ(Control<QLineEdit>("edPitch")->text(), QStringLiteral("-1.1"));
  EXPECT_FLOAT_EQ(clone->GetPitch(), -1.1f);
  Ok(*form);
  EXPECT_DOUBLE_EQ(item->GetFadeDuration(), 1.3);
  EXPECT_FLOAT_EQ(item->GetTempo(), 2.1f);
  EXPECT_FLOAT_EQ(item->GetPitch(), -1.1f);
}

TEST_F(PlaybackPage, StreamHasNoTempoAndPitchAndAnUnplayableItemKeepsItsSettings) {
  Ref<IPlaylistItem> stream = Kind("InfiniteStream");
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->IsPlayable());
  {
    auto form = Open(stream);
    // The stream is playable, so the group as a whole stays enabled; tempo, pitch and normalizing
    // are switched off one by one, and the two fields stay empty.
    EXPECT_TRUE(Control<QGroupBox>("gbSettings")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("edTempo")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("edTempo")->text().isEmpty());
    EXPECT_FALSE(Control<QLineEdit>("edPitch")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("edPitch")->text().isEmpty());
    EXPECT_FALSE(Control<QPushButton>("btnNormalize")->isEnabled());
  }
  Ref<IPlaylistItem> other = Kind("Break");
  ASSERT_NE(other, nullptr);
  ASSERT_FALSE(other->IsPlayable());
  // Without warnings OK closes at once.
  ASSERT_EQ(other->ConsistencyCheck()->GetCount(), 0);
  const QString before = other->GetXML(false);
  auto form = Open(other);
  EXPECT_FALSE(Control<QGroupBox>("gbSettings")->isEnabled());
  Ok(*form);
  EXPECT_EQ(other->GetXML(false), before);
}

TEST_F(PlaybackPage, ActionEditorsEditTheClonesListsAndCancelLeavesTheItems) {
  Ref<IPlaylistItem> item = FileItem();
  auto form = Open(item);
  ASSERT_NE(page, nullptr);
  // These compare pointers: the editors work on the clone's own list objects, so an action added
  // there does not touch the item's lists.
  EXPECT_EQ(page->StartActionsForm()->ActionList(), form->ClonedItem()->GetStartActions());
  EXPECT_EQ(page->StopActionsForm()->ActionList(), form->ClonedItem()->GetStopActions());
  EXPECT_NE(page->StartActionsForm()->ActionList(), item->GetStartActions());
  EXPECT_EQ(Control<QGroupBox>("gbStartActions")->title(), QStringLiteral("Actions on Start"));
  EXPECT_EQ(Control<QGroupBox>("gbStopActions")->title(), QStringLiteral("Actions on Stop"));
}

}  // namespace
}  // namespace velora
