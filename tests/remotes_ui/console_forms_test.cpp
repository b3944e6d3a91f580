// The Brenvo console's form on the offscreen platform, opened through the factory and used with
// real mouse and key events: the players of two playlists, the cart wall's LED colours, the
// switches and the read mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "command_cells.h"
#include "gui/gui_test_support.h"
#include "open_form.h"
#include "remotes/brenvo.h"
#include "remotes/tessik.h"
#include "remotes/remote_test_support.h"
#include "remotes_ui/console_forms.h"
#include "remotes_ui/remotes_gui_module.h"

namespace velora {
namespace {

using test::Find;

// Each test turns configuration lines into a remote, opens that remote's form, finds widgets by
// object name and works them with clicks and keys. Edits made in the form are checked on the
// remote's getters after Save, so a test covers loading, display and writing back in one pass. The
// helpers that click and choose assert their own outcome. A fatal assertion leaves just the
// function it stands in, so the tests wrap those calls in ASSERT_NO_FATAL_FAILURE to stop as well.
// Clicks go to positions on screen, so the page holding a table has to be the current one first.
class ConsoleForms : public ::testing::Test {
protected:
  // The tab counts that the tests expect rest on the playout counts set here: two playlist tabs,
  // with two player tabs for the first and three for the second. They have to be set before a form
  // opens.
  ConsoleForms()
      : t_({&TBrenvoModule::ModuleClass(), &TTessikModule::ModuleClass(), &TRemotesGUIModule::ModuleClass()}) {
    // Two playlists: two players and three.
    t_.env.instance->playout = TPlayoutConfig{2, {2, 3}, 0};
  }
  // Puts the type line in front, so tests list just the settings they care about. The cast gives
  // null if the section yields another kind of remote.
  Ref<TBrenvoRemote> Load(const QStringList& section) {
    return std::dynamic_pointer_cast<TBrenvoRemote>(LoadAny(QStringList{"Type=Brenvo"} + section));
  }
  // Takes the last item of the controller, so a test that loads several sections in a loop gets
  // the remote of its latest call, not that of the first.
  Ref<IRemote> LoadAny(const QStringList& section) {
    t_.LoadRemotes({section});
    return t_.controller->GetItem(t_.controller->GetCount() - 1);
  }
  // The caller owns the form. Widgets found in it belong to it, so their pointers are good only
  // while the returned form lives.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object) { return test::OpenConfigForm(t_.env.instance, object); }
  static void ClickTab(QTabBar* bar, int index) {
    // The click goes to the middle of the tab's own rectangle, so the bar must be laid out and the
    // tab must exist. The check afterwards catches a click that changed nothing.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    ASSERT_EQ(bar->currentIndex(), index);
  }
  // Picks entry `index` of a combo box with the keyboard, as an operator does.
  static void Choose(QComboBox* box, int index) {
    // Home goes to entry 0 whatever was chosen before, and each Down moves one entry on: index 3
    // is Home and three Downs, index 0 is Home alone. A list shorter than the index fails the
    // closing check.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), index);
  }

  // The fixture is built anew for each test, so remotes loaded by one test are not there in the
  // next.
  test::TRemoteTestEnvironment t_;
};

TEST_F(ConsoleForms, BrenvoPlayersAreSetPerPlaylistAndPlayer) {
  // The numbers in the keys count from zero, playlist first: Player_1_2 is the tab "Player 3"
  // under "Playlist 2". Channel 9 is deliberately beyond what the console has.
  auto remote = Load({"Player_1_2_USBChannel=3", "Player_1_2_PFL=off", "Player_0_0_USBChannel=9"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "T&B Brenvo Configuration");
  auto* pages = Find<QTabWidget>(form.get(), "pcPages");
  auto* playlists = Find<QTabBar>(form.get(), "tbPlaylists");
  auto* players = Find<QTabBar>(form.get(), "tbPlayers");
  auto* channel = Find<QComboBox>(form.get(), "cbUSBChannel");
  auto* options = Find<QListWidget>(form.get(), "clbOptions");
  // Stops here if a widget was not found, since the lines below dereference all five pointers.
  ASSERT_TRUE(pages && playlists && players && channel && options);
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(QStringList({pages->tabText(0), pages->tabText(1), pages->tabText(2), pages->tabText(3)}),
            (QStringList{"Players", "Cartwall", "Switches", "Advanced"}));
  // "none" comes first, so an entry's index equals its channel number: a stored 3 shows at index
  // 3, and a stored 9 is held to index 4.
  ASSERT_EQ(channel->count(), 5);
  EXPECT_EQ(channel->itemText(0), "none");
  EXPECT_EQ(channel->itemText(4), "USB 4");
  ASSERT_EQ(playlists->count(), 2);
  // Both rows of tabs take room, though the form was laid out before they had any.
  QCoreApplication::processEvents();
  EXPECT_GT(playlists->height(), 0);
  EXPECT_GT(players->height(), 0);
  EXPECT_EQ(playlists->tabText(1), "Playlist 2");
  EXPECT_EQ(players->count(), 2);
  EXPECT_EQ(channel->currentIndex(), 4);  // a channel beyond the console's four shows as the last
  ASSERT_EQ(options->count(), 2);
  EXPECT_EQ(options->item(0)->text(), "Automatic PFL switch");

  // Changing the playlist also changes the row of players, here from two tabs to three.
  ASSERT_NO_FATAL_FAILURE(ClickTab(playlists, 1));
  ASSERT_EQ(players->count(), 3);
  EXPECT_EQ(players->tabText(2), "Player 3");
  ASSERT_NO_FATAL_FAILURE(ClickTab(players, 2));
  EXPECT_EQ(channel->currentIndex(), 3);
  // The section turned off PFL alone for this player. The second option has no line in it and so
  // shows its default, checked.
  EXPECT_EQ(options->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(options->item(1)->checkState(), Qt::Checked);
  // Player 2-2: USB 1, without PAUSE/STOP.
  ASSERT_NO_FATAL_FAILURE(ClickTab(players, 1));
  ASSERT_NO_FATAL_FAILURE(Choose(channel, 1));
  const QRect usePause = options->visualItemRect(options->item(1));
  // The check box sits at the left end of the row. Half a row height in from the left hits the box
  // and not the text: in a row 20 pixels high, 10 pixels in.
  QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, QPoint(usePause.left() + usePause.height() / 2, usePause.center().y()));
  ASSERT_EQ(options->item(1)->checkState(), Qt::Unchecked);
  // Back and forth keeps what was set.
  ASSERT_NO_FATAL_FAILURE(ClickTab(playlists, 0));
  ASSERT_NO_FATAL_FAILURE(ClickTab(playlists, 1));
  // The player is picked again so that the check does not depend on which player tab a change of
  // playlist leaves current.
  ASSERT_NO_FATAL_FAILURE(ClickTab(players, 1));
  EXPECT_EQ(channel->currentIndex(), 1);

  form->Save();
  // The getters count from zero too, so (1, 1) is the Player 2-2 edited above: channel 1, and PFL
  // as the one option left after the click.
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 1), 1);
  EXPECT_EQ(remote->GetPlayerOptions(1, 1), TBrenvoPlayerOptions{bpoPFL});
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 2), 3);
  EXPECT_EQ(remote->GetPlayerOptions(1, 2), TBrenvoPlayerOptions{bpoUsePause});
  // Holding 9 to the last entry is a matter of display. Saving must not write the shown 4 over the
  // stored value.
  EXPECT_EQ(remote->GetPlayerUSBChannel(0, 0), 9);  // not touched: kept as stored
}

TEST_F(ConsoleForms, BrenvoCartwallLEDsShowTheConfigurableStates) {
  auto remote = Load({"CartwallButtons=AandBButtonsHorizontal", "CartwallPlayingBlink=on"});
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  auto* pages = Find<QTabWidget>(form.get(), "pcPages");
  auto* buttons = Find<QComboBox>(form.get(), "cbCartwallButtons");
  auto* enabled = Find<QCheckBox>(form.get(), "cbCartwallEnabled");
  auto* colors = Find<QTableWidget>(form.get(), "tvColors");
  ASSERT_TRUE(pages && buttons && enabled && colors);
  // The table's page has to be in front before its cells are clicked.
  pages->setCurrentIndex(1);
  EXPECT_EQ(buttons->currentText(), "\"A\" and \"B\" Buttons (left to right)");
  EXPECT_TRUE(enabled->isChecked());
  // The table has a row for each of 18 states and hides those that cannot be configured. Row
  // numbers therefore stay equal to the state values, which is why int(psError) can serve as a row
  // below.
  ASSERT_EQ(colors->rowCount(), 18);
  QStringList visible;
  for (int r = 0; r < colors->rowCount(); ++r)
    if (!colors->isRowHidden(r)) visible << colors->item(r, 0)->text();
  EXPECT_EQ(visible, (QStringList{"Empty", "Loading", "Playing", "Fading", "Error", "Paused", "Stopped"}));
  const int error = int(psError), playing = int(psPlaying);
  // The section says nothing about the error state, so this row shows the defaults. The check
  // after Save compares it with DefaultBrenvoLEDConfig.
  EXPECT_EQ(colors->item(error, TBrenvoRemoteConfigForm::kColorColumn)->text(), "Red");
  EXPECT_EQ(colors->item(error, TBrenvoRemoteConfigForm::kColorColumn)->background().color(), QColor(Qt::red));
  EXPECT_EQ(colors->item(error, TBrenvoRemoteConfigForm::kBlinkColumn)->checkState(), Qt::Checked);
  EXPECT_EQ(colors->item(error, TBrenvoRemoteConfigForm::kBlinkColorColumn)->text(), "Yellow");
  EXPECT_EQ(colors->item(error, TBrenvoRemoteConfigForm::kSpeedColumn)->text(), "Fast");
  EXPECT_EQ(colors->item(int(psEmpty), TBrenvoRemoteConfigForm::kColorColumn)->text(), "off");
  EXPECT_EQ(colors->item(playing, TBrenvoRemoteConfigForm::kBlinkColumn)->checkState(), Qt::Checked);

  // Playing: green, slow; the blink switched off with a click on its box.
  const auto pick = [&](int row, int column, int entry) {
    // Opens the cell's editor, picks an entry by keyboard and commits it. The entry is passed as
    // an enumerator such as bcGreen, so the order of the list has to follow the enum's values.
    const QRect cell = colors->visualItemRect(colors->item(row, column));
    QTest::mouseClick(colors->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(colors->viewport(), Qt::LeftButton, {}, cell.center());
    QComboBox* editor = nullptr;
    // An editor that was closed may still be among the table's children while it waits for
    // deletion, so only a visible one counts.
    for (auto* box : colors->findChildren<QComboBox*>(QStringLiteral("cbCellCaption")))
      if (box->isVisible()) editor = box;
    ASSERT_NE(editor, nullptr) << row << "," << column;
    ASSERT_NO_FATAL_FAILURE(Choose(editor, entry));
    // Leaving the editor with Tab hands the chosen entry to the cell. Without it the cell's text
    // would still be the old one.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
  };
  ASSERT_NO_FATAL_FAILURE(pick(playing, TBrenvoRemoteConfigForm::kColorColumn, bcGreen));
  ASSERT_NO_FATAL_FAILURE(pick(playing, TBrenvoRemoteConfigForm::kSpeedColumn, bbsSlow));
  EXPECT_EQ(colors->item(playing, TBrenvoRemoteConfigForm::kColorColumn)->text(), "Green");
  EXPECT_EQ(colors->item(playing, TBrenvoRemoteConfigForm::kColorColumn)->background().color(), QColor(Qt::green));
  const QRect blink = colors->visualItemRect(colors->item(playing, TBrenvoRemoteConfigForm::kBlinkColumn));
  QTest::mouseClick(colors->viewport(), Qt::LeftButton, {}, QPoint(blink.left() + blink.height() / 2, blink.center().y()));
  EXPECT_EQ(colors->item(playing, TBrenvoRemoteConfigForm::kBlinkColumn)->checkState(), Qt::Unchecked);
  // Space toggles the focused check box, which was checked above, so the cart wall ends up
  // disabled.
  enabled->setFocus();
  QTest::keyClick(enabled, Qt::Key_Space);
  ASSERT_NO_FATAL_FAILURE(Choose(buttons, 0));

  form->Save();
  // The fields are colour, blink, blink colour and speed. The slow speed is kept although the
  // blink is now off, so it must not be dropped along with it.
  EXPECT_EQ(remote->GetCartwallLEDConfig(psPlaying), (TBrenvoLEDConfig{bcGreen, false, bcNone, bbsSlow}));
  EXPECT_EQ(remote->GetCartwallLEDConfig(psError), DefaultBrenvoLEDConfig(psError));
  EXPECT_FALSE(remote->GetCartwallEnabled());
  EXPECT_EQ(remote->GetCartwallButtons(), bcbAButtons);
}

TEST_F(ConsoleForms, BrenvoSwitchesAndReadMode) {
  // The first three fields are the stored ReadMode and how the form shows it, the next two are
  // what the operator does, and the last is the value read back after Save.
  struct Case {
    const char* stored;
    int shownMode;
    const char* shownTimeout;
    int mode;              // chosen
    const char* timeout;   // typed
    int saved;
  };
  // A stored -1 shows as entry 0 with no timeout, and any other value here as entry 1 with its
  // number. On saving, entry 0 gives -1, as in the case stored as 40. Entry 1 gives the typed
  // number, 250 for "250", and 0 when the text is empty or no number, as with "soon".
  for (const Case& c : {Case{"-1", 0, "", 1, "", 0}, Case{"1000", 1, "1000", 1, "250", 250},
                        Case{"40", 1, "40", 0, "", -1}, Case{"1000", 1, "1000", 1, "soon", 0}}) {
    SCOPED_TRACE(testing::Message() << c.stored << " -> " << c.mode << " " << c.timeout);
    auto remote = Load({QStringLiteral("ReadMode=") + QLatin1String(c.stored), "Switch_39_Off=X $VALUE"});
    auto form = Open(remote);
    ASSERT_NE(form, nullptr);
    auto* mode = Find<QComboBox>(form.get(), "cbReadMode");
    auto* timeout = Find<QLineEdit>(form.get(), "edReadTimeout");
    auto* switches = Find<QTableWidget>(form.get(), "tvSwitches");
    ASSERT_TRUE(mode && timeout && switches);
    EXPECT_EQ(mode->currentIndex(), c.shownMode);
    EXPECT_EQ(mode->itemText(0), "Blocking");
    EXPECT_EQ(timeout->text(), c.shownTimeout);
    // Switches count from 1 and rows from 0, so switch 39 is row 38. Column 1 holds the On command
    // and column 2 the Off command.
    ASSERT_EQ(switches->rowCount(), 39);
    EXPECT_EQ(switches->horizontalHeaderItem(0)->text(), "SW #");
    EXPECT_EQ(switches->item(38, 0)->text(), "39");
    EXPECT_EQ(switches->item(38, 2)->text(), "X $VALUE");

    Find<QTabWidget>(form.get(), "pcPages")->setCurrentIndex(2);
    // Row 4 is switch 5, whose On command is read back below.
    ASSERT_NO_FATAL_FAILURE(test::TypeIntoCommandCell(switches, 4, 1, "PLAYER 1-1 START"));
    Find<QTabWidget>(form.get(), "pcPages")->setCurrentIndex(3);
    ASSERT_NO_FATAL_FAILURE(Choose(mode, c.mode));
    timeout->selectAll();
    // Typing an empty timeout sends no keys at all, so this Delete is what clears the old number
    // in those cases.
    QTest::keyClick(timeout, Qt::Key_Delete);
    QTest::keyClicks(timeout, QLatin1String(c.timeout));
    form->Save();
    EXPECT_EQ(remote->GetReadMode(), c.saved);
    EXPECT_EQ(remote->GetSwitchOnCommand(5), "PLAYER 1-1 START");
    // Editing switch 5 must leave the command of another row as it was loaded.
    EXPECT_EQ(remote->GetSwitchOffCommand(39), "X $VALUE");
  }
}

TEST_F(ConsoleForms, DovraneShowsItsModulesAndSwitches) {
  // A Dovrane section gives a remote that shares the base class TBaseTessikRemote, so the same
  // getters serve here. Its switches are keyed by name, not by number.
  auto remote = std::dynamic_pointer_cast<TBaseTessikRemote>(LoadAny({"Type=Dovrane", "Player_1_2_USBChannel=4",
                                                                      "CartwallUSBChannel=2", "Switch_Button6B_On=SIX B",
                                                                      "Switch_SilenceDetection_Off=QUIET"}));
  ASSERT_TRUE(remote);
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  auto* channel = Find<QComboBox>(form.get(), "cbUSBChannel");
  auto* cartwallChannel = Find<QComboBox>(form.get(), "cbCartwallUSBChannel");
  auto* switches = Find<QTableWidget>(form.get(), "tvSwitches");
  auto* playlists = Find<QTabBar>(form.get(), "tbPlaylists");
  auto* players = Find<QTabBar>(form.get(), "tbPlayers");
  auto* options = Find<QListWidget>(form.get(), "clbOptions");
  auto* sendPort = Find<QLineEdit>(form.get(), "edSendPort");
  ASSERT_TRUE(channel && cartwallChannel && switches && playlists && players && options && sendPort);
  QStringList channels;
  for (int i = 0; i < channel->count(); ++i) channels << channel->itemText(i);
  // The three channels are captioned by module, and the index still equals the channel number:
  // channel 2 is "Module 4 (USB 2)".
  EXPECT_EQ(channels, (QStringList{"none", "Module 3 (USB 1)", "Module 4 (USB 2)", "Module 5 (USB 3)"}));
  EXPECT_EQ(cartwallChannel->currentText(), "Module 4 (USB 2)");
  EXPECT_EQ(options->count(), 4);
  EXPECT_EQ(options->item(3)->text(), "Disable remote control when channel is set to Line");
  QStringList visible;
  for (int r = 0; r < switches->rowCount(); ++r)
    if (!switches->isRowHidden(r)) visible << switches->item(r, 0)->text();
  EXPECT_EQ(visible.size(), 15);
  EXPECT_EQ(visible.first(), "Button 1A");
  EXPECT_EQ(visible[6], "Button 1B");
  EXPECT_EQ(visible.last(), "Silence Detection");
  // Row 13 counts the hidden rows as well, unlike the indexes into `visible` above, which count
  // shown rows only.
  EXPECT_EQ(switches->item(13, 1)->text(), "SIX B");
  // The section has no SendPort line, so this is the default.
  EXPECT_EQ(sendPort->text(), "18153");

  // Player 2-3's channel 4 lies beyond the Dovrane's three: shown as the last, kept unless changed.
  ASSERT_NO_FATAL_FAILURE(ClickTab(playlists, 1));
  ASSERT_NO_FATAL_FAILURE(ClickTab(players, 2));
  EXPECT_EQ(channel->currentIndex(), 3);
  ASSERT_NO_FATAL_FAILURE(ClickTab(players, 0));
  ASSERT_NO_FATAL_FAILURE(Choose(channel, 2));
  const QRect trackState = options->visualItemRect(options->item(2));
  // One click must leave this option set, so it starts out unchecked for a player without
  // settings.
  QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, QPoint(trackState.left() + trackState.height() / 2, trackState.center().y()));
  Find<QTabWidget>(form.get(), "pcPages")->setCurrentIndex(3);
  sendPort->selectAll();
  QTest::keyClick(sendPort, Qt::Key_Delete);  // no number: the port stays
  auto* receivePort = Find<QLineEdit>(form.get(), "edReceivePort");
  receivePort->selectAll();
  // The text was selected first, so the typed digits replace the old port.
  QTest::keyClicks(receivePort, "4000");
  form->Save();
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 2), 4);
  EXPECT_EQ(remote->GetPlayerUSBChannel(1, 0), 2);
  EXPECT_TRUE(remote->GetPlayerOptions(1, 0).Contains(tessik::bpoTrackState));
  EXPECT_EQ(remote->GetCartwallUSBChannel(), 2);
  EXPECT_EQ(remote->GetSendPort(), 18153);
  EXPECT_EQ(remote->GetReceivePort(), 4000);
  EXPECT_EQ(remote->GetSwitchOffCommand(tessik::tsSilenceDetection), "QUIET");
}

// Opening a form and saving it without an edit must not alter the configuration. The sections hold
// values that the form cannot show as they are, such as USB channels 7 and 9 and a command for a
// switch the Dovrane lacks, since those are the ones a save could lose.
TEST_F(ConsoleForms, SectionsAreSavedBackUnchanged) {
  for (const QStringList& section :
       {QStringList{"Type=Tessik"},
        QStringList{"Type=Tessik", "Player_0_1_USBChannel=7", "Player_1_0_DisableLine=on", "CartwallUSBChannel=9",
                    "CartwallButtons=AandBButtonsHorizontal", "CartwallPausedColor=Red", "Switch_MicOn_On=MIC",
                    "Switch_Button8B_Off=X", "Host=192.0.2.3", "SendPort=1", "ReceivePort=2"},
        QStringList{"Type=Dovrane", "Switch_Button8B_Off=NOT ON THIS CONSOLE", "CartwallErrorBlink=off"}}) {
    SCOPED_TRACE(section.join(',').toStdString());
    Ref<IRemote> remote = LoadAny(section);
    auto object = std::dynamic_pointer_cast<IBaseConfigObject>(remote);
    // The text is taken from the loaded remote and not from the section, so both sides are written
    // out by the same code.
    const QString before = object->GetConfig()->GetCommaText();
    auto form = Open(remote);
    ASSERT_NE(form, nullptr);
    form->Save();
    EXPECT_EQ(object->GetConfig()->GetCommaText().toStdString(), before.toStdString());
  }
  // Load adds the Brenvo type line, so the empty section stands for a remote with nothing but
  // defaults.
  for (const QStringList& section :
       {QStringList{}, QStringList{"Switch_1_On=A", "Switch_39_Off=B $VALUE", "Player_1_2_USBChannel=4",
                                   "Player_0_1_UsePause=off", "CartwallEnabled=off", "CartwallButtons=BButtons",
                                   "CartwallErrorColor=Green", "CartwallStoppedBlink=on", "CartwallStoppedBlinkSpeed=Slow",
                                   "ReadMode=-1", "EnableLogging=on"}}) {
    SCOPED_TRACE(section.join(',').toStdString());
    auto remote = Load(section);
    const QString before = remote->GetConfig()->GetCommaText();
    auto form = Open(remote);
    ASSERT_NE(form, nullptr);
    form->Save();
    EXPECT_EQ(remote->GetConfig()->GetCommaText().toStdString(), before.toStdString());
  }
}

}  // namespace
}  // namespace velora
