// The player panel over a real playout instance on the no-audio output rendered offline: the
// player's position moves only with the rendered samples, so every time text and colour below is
// exact.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include "application/ini_configuration.h"
#include "application/logger.h"
#include "editors/cue/cue_editor.h"
#include "editors/cue/cue_editors.h"
#include "editors/item/edit_playlist_item_form.h"
#include "gui/button_skin.h"
#include "gui/graphic_button.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "playout/ordinary_player_control.h"

namespace velora::test {
namespace {

using playerfonts::pfcName;
using playerfonts::pfcState;
using playerfonts::pfcTime;

// One panel of player 1-1 (or another) over a started engine, shown at a fixed size.
class TPanelFixture {
 public:
  // The skin category is set just when it is still empty, so a category chosen earlier in the
  // process is kept. Skin() writes under SkinCategory(), so the name has to exist before the first
  // skin entry is written.
  TPanelFixture() {
    if (SkinCategory().isEmpty()) SetSkinCategory(QStringLiteral("skin"));
  }
  // The panels go first and the events they leave behind are handled while the engine in f is
  // still alive. Member destruction alone would give the same order, but without the Settle()
  // between the two.
  ~TPanelFixture() {
    panels.clear();
    Settle();
  }
  // Writes one entry of the GUI configuration. The sections are named Player<playlist>_<player>,
  // both counted from 0, so Player0_1 belongs to Make(1). Every test here calls this and Skin()
  // before Make() builds the panel concerned.
  void Gui(const QString& section, const QString& key, const QString& value) {
    f.Write(ccGUI, section, key, value);
  }
  void Skin(const QString& section, const QString& key, const QString& value) {
    f.Write(SkinCategory(), section, key, value);
  }
  // Starts the engine on the first call unless the test has already done so, which leaves room to
  // write settings beforehand. Both indexes count from 0: Make(0, 0) is the player that text
  // commands call 1-1. The returned reference stays valid when more panels are made, because the
  // vector holds pointers and the forms themselves do not move.
  TOrdinaryPlayerForm& Make(int player = 0, int playlist = 0) {
    if (!f.s.playout) f.StartEngine();
    auto panel = std::make_unique<TOrdinaryPlayerForm>(
        nullptr, f.s.env.instance, f.s.Control(playlist), f.s.Control(playlist)->GetPlayer(player));
    // The size is set before show() and the events are processed afterwards, so the layout is done
    // when the caller compares child positions and widths.
    panel->resize(420, 260);
    panel->show();
    QApplication::processEvents();
    panels.push_back(std::move(panel));
    return *panels.back();
  }
  Ref<TOrdinaryPlayerControl> Player(int player = 0) { return f.s.Control(0)->GetPlayer(player); }
  Ref<IPlaylistItem> Ramp(const char* name, double seconds) {
    return FileItem(f.s.env, MakeRamp(f.s.env.TempFile(name), seconds));
  }
  // Opens the item directly on the player, not through the panel, then lets the queued messages
  // run. The panel's texts may still be old at this point; Refresh() brings them up to date.
  void Open(const Ref<IPlaylistItem>& item, int player = 0) {
    Player(player)->DoOpen(item, nullptr, false, nullptr);
    Settle();
  }
  // Moves the playout on by rendering that many seconds of samples. No real time has to pass, so a
  // test can add up positions exactly: 0.5 s plus Render(3) is 3.5 s.
  void Render(double seconds) {
    RenderFrames(f.s.env, Frames(seconds));
    Settle();
  }
  // The panel's messages handled and its status line painted.
  void Refresh(TOrdinaryPlayerForm& panel) {
    // The order matters: pending player messages first, then the tick that the panel's timer would
    // give, then the painting. grab() paints at once instead of waiting for a paint event, so
    // TimeRect(), NameRect() and StateRect() can be read straight after for the current texts.
    Settle();
    panel.UpdateTimerTick();
    panel.grab();
  }

  // Declared before the panels so that it is destroyed after them: the forms hold the instance and
  // the controls that f provides.
  TFormStart f;
  std::vector<std::unique_ptr<TOrdinaryPlayerForm>> panels;
};

// Searches the whole child tree by object name and returns null if there is no such button. That
// is also how a button switched off in the settings shows itself, so check the result where the
// button may be absent.
TALGraphicButton* ButtonOf(TOrdinaryPlayerForm& panel, const char* name) {
  return panel.findChild<TALGraphicButton*>(QString::fromLatin1(name));
}

// ---- settings and skin --------------------------------------------------------------------------

TEST(PlayerPanel, SettingsDefaultsAndReadNotWritten) {
  TPanelFixture x;
  // The second player gets valid settings and the first one an unreadable display mode, so one
  // test covers reading, defaults and the fallback, and shows that the sections do not leak into
  // each other.
  x.Gui(QStringLiteral("Player0_1"), QStringLiteral("DisplayMode"), QStringLiteral("Both"));
  x.Gui(QStringLiteral("Player0_1"), QStringLiteral("ClickCommand"), QStringLiteral("StartStop"));
  x.Gui(QStringLiteral("Player0_1"), QStringLiteral("ShowStartButton"), QStringLiteral("off"));
  x.Gui(QStringLiteral("Player0_1"), QStringLiteral("ProgressBarEnabled"), QStringLiteral("off"));
  x.Gui(QStringLiteral("Player0_1"), QStringLiteral("SwapArtistTitle"), QStringLiteral("on"));
  x.Gui(QStringLiteral("Player0_0"), QStringLiteral("DisplayMode"), QStringLiteral("Sideways"));
  TOrdinaryPlayerForm& first = x.Make(0);
  EXPECT_EQ(first.ConfigSection(), QStringLiteral("Player0_0"));
  // Bits() holds one bit for each enumerator, at the enumerator's own index. Comparing whole
  // numbers therefore catches a changed default as well as an enumerator inserted in the middle,
  // which would shift the later bits.
  EXPECT_EQ(first.Options().Bits(), 2587u);
  EXPECT_EQ(first.ProgressBarOptions().Bits(), 7u);
  EXPECT_EQ(first.WaveformOptions().Bits(), 8221u);
  EXPECT_EQ(first.UsedButtons(), TEnumSet<TPlayerButtons>::AllValues());
  EXPECT_EQ(first.DisplayMode(), dmRemain);  // unknown text
  EXPECT_EQ(first.ClickCommand(), pcNone);
  TOrdinaryPlayerForm& second = x.Make(1);
  EXPECT_EQ(second.DisplayMode(), dmBoth);
  EXPECT_EQ(second.ClickCommand(), pcStartStop);
  EXPECT_TRUE(second.Options().Contains(poSwapArtistTitle));
  EXPECT_FALSE(second.ProgressBarOptions().Contains(pboEnabled));
  // isVisibleTo() asks whether the strip would show if the panel did, so the answer does not
  // depend on the state of the top-level window.
  EXPECT_FALSE(second.findChild<QWidget*>(QStringLiteral("pbProgressBar"))->isVisibleTo(&second));
  // Without Start, Pause stands at the right edge; PFL and Loop stay on the left.
  EXPECT_EQ(ButtonOf(second, "btnStart"), nullptr);
  TALGraphicButton* pause = ButtonOf(second, "btnPause");
  ASSERT_NE(pause, nullptr);
  for (const char* name : {"btnStop", "btnClose", "btnReset", "btnFadeOut", "btnPFL", "btnLoop"})
    EXPECT_LT(ButtonOf(second, name)->x(), pause->x()) << name;
  EXPECT_LT(ButtonOf(second, "btnLoop")->x(), ButtonOf(second, "btnClose")->x());
  // Position plus width equals the parent's width, so the last button ends flush with the right
  // edge and leaves no gap where Start would have been.
  EXPECT_EQ(pause->x() + pause->width(), pause->parentWidget()->width());
  EXPECT_EQ(ButtonOf(second, "btnPFL")->x(), 0);
  // The artist line stands above the title line.
  EXPECT_LT(second.findChild<QLabel*>(QStringLiteral("lblArtist"))->y(),
            second.findChild<QLabel*>(QStringLiteral("lblTitle"))->y());
  // The panel never writes its settings.
  second.SetOptions(TPlayerOptions());
  GuiConfig(x.f.s.env.instance).Flush();
  EXPECT_EQ(GuiConfig(x.f.s.env.instance)
                .ReadString(ccGUI, QStringLiteral("Player0_1"), QStringLiteral("TruncateTime"),
                            QStringLiteral("absent")),
            QStringLiteral("absent"));
}

// The same keys are given in several sections to show their order of precedence: Player is the
// general layer, PlaylistPlayer overrides it, and the panel's own section Player0_0 overrides
// both.
TEST(PlayerPanel, SkinLayersFontsAndSizes) {
  TPanelFixture x;
  // Colour texts hold blue, green and red from the high byte down: $000000FF is red, and $00800000
  // below is blue at 128, which is QColor(0, 0, 128).
  x.Skin(QStringLiteral("Player"), QStringLiteral("PlayingColor"), QStringLiteral("$000000FF"));
  x.Skin(QStringLiteral("PlaylistPlayer"), QStringLiteral("PlayingColor"),
         QStringLiteral("$0000FF00"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("LoadedColor"), QStringLiteral("$00FF0000"));
  x.Skin(QStringLiteral("Player0_0"), QStringLiteral("LoadedColor"), QStringLiteral("$00800000"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("TimeFontSize"), QStringLiteral("40"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("PlayingTimeFontSize"), QStringLiteral("50"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("ButtonSize"), QStringLiteral("40"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("ProgressBarMargin"), QStringLiteral("-5"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("RampPrefix"), QStringLiteral("Ramp "));
  TOrdinaryPlayerForm& panel = x.Make(0);
  EXPECT_EQ(panel.StateColor(psPlaying), QColor(0, 255, 0));  // PlaylistPlayer over Player
  EXPECT_EQ(panel.StateColor(psLoaded), QColor(0, 0, 128));   // the panel's own section wins
  // No skin entry exists for this state, so the colour falls back to black. The PFL colour in the
  // next check has a different fallback, the colour of the player itself.
  EXPECT_EQ(panel.StateColor(psPlayed), QColor(Qt::black));
  EXPECT_EQ(panel.StateColor(psPFL), ToQColor(x.Player()->GetColor()));
  // A size with the state in its key wins over the general one: PlayingTimeFontSize gives 50 while
  // playing, and the loaded state, having no key of its own, takes TimeFontSize, 40. The name part
  // has neither key and keeps its default of 48.
  EXPECT_EQ(panel.Font(pfcTime, psPlaying).Size, 50);
  EXPECT_EQ(panel.Font(pfcTime, psLoaded).Size, 40);
  EXPECT_EQ(panel.Font(pfcName, psLoaded).Size, 48);
  EXPECT_EQ(panel.Font(pfcState, psLoaded).Name, QStringLiteral("Arial Narrow"));
  EXPECT_EQ(panel.RampPrefix(), QStringLiteral("Ramp "));
  EXPECT_EQ(panel.StatusHeightAdjustment(), 2);
  // ButtonSize is the size of the button, not of its glyph: 40 leaves 32 for the image.
  EXPECT_EQ(panel.ButtonImageSize(), 32);
  // The margin of -5 does not make the bar taller or thinner: 26 is also what the bar contributes
  // to OptimalHeight() with the default margin, as the next test shows.
  EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("pbProgressBar"))->maximumHeight(), 26);
  // Two panels of one button size share one pair of glyph lists.
  TOrdinaryPlayerForm& other = x.Make(1);
  // The sets are compared for identity of what the panels return, not by looking at the glyphs.
  // Both panels read ButtonSize from the shared Player section, so they ask for the same size.
  EXPECT_EQ(other.ButtonImageSet(), panel.ButtonImageSet());
}

TEST(PlayerPanel, OptimalHeightLeavesOutHiddenStrips) {
  TPanelFixture x;
  for (const char* key :
       {"ShowStartButton", "ShowStopButton", "ShowPauseButton", "ShowCloseButton", "ShowPFLButton",
        "ShowLoopButton", "ShowFadeOutButton", "ShowResetButton"})
    x.Gui(QStringLiteral("Player0_1"), QString::fromLatin1(key), QStringLiteral("off"));
  TOrdinaryPlayerForm& full = x.Make(0);
  TOrdinaryPlayerForm& bare = x.Make(1);
  EXPECT_FALSE(bare.findChild<QWidget*>(QStringLiteral("pnlButtons"))->isVisibleTo(&bare));
  // The two panels differ just in their button settings, and with all eight buttons off the whole
  // strip disappears. The difference of 38 is therefore the height that the button strip adds.
  EXPECT_EQ(full.OptimalHeight() - bare.OptimalHeight(), 38);
  // The strips count only while shown; every change is announced.
  int announced = 0;
  // Set after the panel has been built, so the counter sees the changes made below and nothing
  // from construction.
  full.OnAppearanceChanged = [&](TBasePlayerForm*) { ++announced; };
  const int before = full.OptimalHeight();
  TWaveformOptions wave = full.WaveformOptions();
  wave.Exclude(woVisible);
  full.SetWaveformOptions(wave);
  // Both differences are taken from the same starting height, so they add up: the waveform strip
  // removes 40, and the progress bar after it another 26, which makes 66.
  EXPECT_EQ(before - full.OptimalHeight(), 40);
  TProgressBarOptions bar = full.ProgressBarOptions();
  bar.Exclude(pboEnabled);
  full.SetProgressBarOptions(bar);
  EXPECT_EQ(before - full.OptimalHeight(), 66);
  EXPECT_EQ(announced, 2);
  // The setter compares with the current set first. Without that, assigning equal options would
  // announce a change and make whoever listens lay out the panels again for nothing.
  full.SetProgressBarOptions(bar);  // unchanged: nothing happens
  EXPECT_EQ(announced, 2);
}

TEST(PlayerPanel, XMLLayoutFromTheConfigFolderAndABrokenOneLogged) {
  TPanelFixture x;
  // The engine is started here because the layout files are written to its configuration folder
  // before any panel exists. Make() then finds it running and does not start it again.
  x.f.StartEngine();
  WriteText(x.f.ConfigFolder() + QStringLiteral("/panel.xml"),
            "<Layout Height=\"99\"><Object Name=\"Status\" Align=\"Client\"/>"
            "<Container Align=\"Bottom\" Height=\"30\"><Object Name=\"StartButton\" "
            "Align=\"Right\"/></Container>"
            "</Layout>");
  // The text stops inside an element, so it is not well-formed XML and no part of it can serve as
  // a layout.
  WriteText(x.f.ConfigFolder() + QStringLiteral("/broken.xml"), "<Layout><Object");
  x.Skin(QStringLiteral("Player0_0"), QStringLiteral("XMLLayout"), QStringLiteral("panel.xml"));
  x.Skin(QStringLiteral("Player0_1"), QStringLiteral("XMLLayout"), QStringLiteral("broken.xml"));
  TOrdinaryPlayerForm& laid = x.Make(0);
  EXPECT_TRUE(laid.CustomLayout());
  // The layout's own Height attribute replaces the sum of the strips that OptimalHeight() gives
  // otherwise.
  EXPECT_EQ(laid.OptimalHeight(), 99);
  EXPECT_TRUE(ButtonOf(laid, "btnStart")->isVisibleTo(&laid));
  // With a custom layout in force pnlInner is hidden, while the start button, which the layout
  // names, can still be seen. Both have to hold, or the button would vanish together with the
  // standard arrangement.
  EXPECT_FALSE(laid.findChild<QWidget*>(QStringLiteral("pnlInner"))->isVisibleTo(&laid));
  TOrdinaryPlayerForm& broken = x.Make(1);
  EXPECT_FALSE(broken.CustomLayout());
  // The panel stays usable: it still shows and drives its player.
  x.Open(x.Ramp("broken.wav", 5), 1);
  broken.UpdateDisplay();
  EXPECT_TRUE(ButtonOf(broken, "btnStart")->isEnabled());
}

// ---- display ------------------------------------------------------------------------------------

TEST(PlayerPanel, StateTextsColoursAndTimesFollowThePlayer) {
  TPanelFixture x;
  x.Skin(QStringLiteral("Player"), QStringLiteral("NextColor"), QStringLiteral("$00123456"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("PFLColor"), QStringLiteral("$00654321"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("PlayingColor"), QStringLiteral("$000000FF"));
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  // With no item in the player both texts are empty, not a state name or a zero time.
  EXPECT_EQ(panel.StateText(), QString());
  EXPECT_EQ(panel.TimeText(), QString());
  Ref<IPlaylistItem> item = x.Ramp("display.wav", 10);
  item->SetTitle(QStringLiteral("Song"));
  item->SetArtist(QStringLiteral("Band"));
  // The cue-in at 0.5 s shortens a 10 s file to 9.5 s of playing time. Truncation then gives -0:09
  // below, where rounding would give -0:10.
  item->SetCuePosition(ptCueIn, 0.5);
  x.Open(item);
  x.Refresh(panel);
  EXPECT_EQ(panel.StateText(), QStringLiteral("CUE "));
  EXPECT_EQ(panel.TitleText(), QStringLiteral("Song"));
  EXPECT_EQ(panel.ArtistText(), QStringLiteral("Band"));
  EXPECT_EQ(panel.TimeText(), QStringLiteral("-0:09"));  // truncated by default
  player->SetIsNext(true);
  x.Refresh(panel);
  if (player->GetIsNext()) {  // the playlist's own choice of the next player may win
    EXPECT_EQ(panel.StateText(), QStringLiteral("NEXT CUE "));
    // The skin text $00123456 has blue first, so the bytes come out reversed as red 0x56, green
    // 0x34 and blue 0x12.
    EXPECT_EQ(panel.PanelColor(), QColor(0x56, 0x34, 0x12));
  }
  // Pre-listening: "PFL " in front, the PFL colour, the time to the end of the file.
  player->SetPFL(true);
  x.Refresh(panel);
  ASSERT_TRUE(player->GetPFL());
  EXPECT_TRUE(panel.StateText().startsWith(QStringLiteral("PFL ")))
      << panel.StateText().toStdString();
  EXPECT_EQ(panel.PanelColor(), QColor(0x21, 0x43, 0x65));
  EXPECT_TRUE(panel.TimeText().startsWith(QLatin1Char('-'))) << panel.TimeText().toStdString();
  player->SetPFL(false);
  x.Refresh(panel);
  EXPECT_FALSE(panel.StateText().startsWith(QStringLiteral("PFL ")));
  ASSERT_TRUE(player->DoStart());
  x.Render(3);  // from 0.5 s to 3.5 s
  x.Refresh(panel);
  EXPECT_EQ(panel.StateText(), QStringLiteral("ON AIR"));
  EXPECT_EQ(panel.PanelColor(), QColor(255, 0, 0));
  // The player stands at 3.5 s, so 10 - 3.5 = 6.5 s remain, which is cut to 6.
  EXPECT_EQ(panel.TimeText(), QStringLiteral("-0:06"));
  // Clicks on the time step the mode; a double click gives the end's clock time.
  const struct {
    TPlayerDisplayMode mode;
    const char* text;
  } modes[] = {{dmElapsed, "+0:03"}, {dmBoth, "0:03 / 0:06"}, {dmRemain, "-0:06"}};
  // Single clicks go round in a circle: remain, elapsed, both, and back to remain. Nothing is
  // rendered inside the loop, so the position stays at 3.5 s and the three texts describe the same
  // moment.
  for (const auto& step : modes) {
    // The clickable area follows the text as last painted, and the text changes with each mode.
    // Painting before the click makes sure that the click is aimed at the current rectangle.
    x.Refresh(panel);
    QWidget* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));
    ASSERT_TRUE(panel.TimeRect().isValid());
    QTest::mouseClick(status, Qt::LeftButton, {}, panel.TimeRect().center());
    x.Refresh(panel);
    EXPECT_EQ(panel.DisplayMode(), step.mode);
    EXPECT_EQ(panel.TimeText(), QString::fromLatin1(step.text));
  }
  QWidget* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));
  // A double click begins with an ordinary press, which may itself step the mode. What counts is
  // that the double click ends in the backtime mode whatever that first press did.
  QTest::mouseDClick(status, Qt::LeftButton, {}, panel.TimeRect().center());
  x.Refresh(panel);
  EXPECT_EQ(panel.DisplayMode(), dmBacktime);
  // The end's clock time depends on when the test runs, so just its form of two digits each for
  // hours, minutes and seconds can be checked.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                  .match(panel.TimeText())
                  .hasMatch())
      << panel.TimeText().toStdString();
  player->DoPause();
  x.Refresh(panel);
  EXPECT_EQ(panel.StateText(), QStringLiteral("PAUSE"));
}

// The status line's large player letter, state and time never overlap: a panel as narrow as three
// panels side by side at double scale shrinks the texts and shortens the state; a wide one keeps
// the skin's sizes.
TEST(PlayerPanel, StatusLineTextsNeverOverlap) {
  TPanelFixture x;
  // This mode shows two times in one text, as in 0:03 / 0:06, so the time competes harder for the
  // width than in the single modes.
  x.Gui(QStringLiteral("Player0_0"), QStringLiteral("DisplayMode"), QStringLiteral("Both"));
  TOrdinaryPlayerForm& panel = x.Make(0);
  Ref<IPlaylistItem> item = x.Ramp("status.wav", 10);
  item->SetCuePosition(ptCueIn, 0.5);
  x.Open(item);
  x.Player()->SetPFL(true);  // the longest state text: "PFL CUE "
  QWidget* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));
  // The name's height at the skin's own size, worked out from the font alone. The widest panel is
  // measured against it later to show that nothing was shrunk there.
  const int fullNameHeight = QFontMetrics(FontSpecToQFont(panel.Font(pfcName, psPFL))).height();
  // One panel is resized from wide to narrow with the same item and state, so any difference in
  // the drawing comes from the width.
  for (const int width : {640, 260, 200, 150, 120}) {
    SCOPED_TRACE(width);
    panel.resize(width, 260);
    x.Refresh(panel);
    ASSERT_FALSE(panel.StateText().isEmpty());
    // The time is always drawn, the letter while there is any room for it beside the time.
    ASSERT_TRUE(panel.TimeRect().isValid());
    if (width >= 200) { EXPECT_TRUE(panel.NameRect().isValid()); }
    // A part that found no room has an invalid rectangle and is left out of the comparison, since
    // something not drawn cannot overlap. The time goes in without a check because it was asserted
    // just before.
    std::vector<QRect> drawn = {panel.TimeRect()};
    for (const QRect& rect : {panel.NameRect(), panel.StateRect()})
      if (rect.isValid()) drawn.push_back(rect);
    // Only the horizontal extent is compared, for each pair once. QRect::right() is the last
    // column inside the rectangle, hence width() - 1 as the limit and a strict comparison between
    // neighbours: a part that ends in column 49 allows the next to begin at 50.
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_GE(drawn[i].left(), 0) << i;
      EXPECT_LE(drawn[i].right(), status->width() - 1) << i;
      for (size_t j = i + 1; j < drawn.size(); ++j)
        EXPECT_TRUE(drawn[i].right() < drawn[j].left() || drawn[j].right() < drawn[i].left())
            << i << ": " << drawn[i].left() << ".." << drawn[i].right() << ", " << j << ": " << drawn[j].left()
            << ".." << drawn[j].right();
    }
    if (width == 640) {
      EXPECT_EQ(panel.NameRect().height(), fullNameHeight);
      EXPECT_TRUE(panel.StateRect().isValid());
    }
  }
  // The time stays clickable where it was drawn.
  QTest::mouseClick(status, Qt::LeftButton, {}, panel.TimeRect().center());
  EXPECT_EQ(panel.DisplayMode(), dmRemain);
}

// The compact look (a low screen): artist line and waveform strip out, a thinner progress bar, the
// status line's texts smaller but whole inside it and the time still clickable; the options stay,
// and leaving the compact look gives the full one back.
TEST(PlayerPanel, CompactPanelKeepsItsStatusLineWholeAndGivesTheFullLookBack) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  x.Open(x.Ramp("compact.wav", 10));
  // Both heights and the waveform options are noted before the change, so the end of the test can
  // demand exactly these values again instead of fixed numbers.
  const int optimal = panel.OptimalHeight();
  const int least = panel.LeastHeight();
  const TWaveformOptions wave = panel.WaveformOptions();
  int announced = 0;
  panel.OnAppearanceChanged = [&](TBasePlayerForm*) { ++announced; };
  auto* artist = panel.findChild<QWidget*>(QStringLiteral("lblArtist"));
  auto* waveform = panel.findChild<QWidget*>(QStringLiteral("pnlWaveform"));
  auto* bar = panel.findChild<QWidget*>(QStringLiteral("pbProgressBar"));
  auto* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));

  panel.SetCompact(true);
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(artist->isHidden());
  EXPECT_TRUE(waveform->isHidden());
  // The strip is hidden but the option that asks for it is untouched. Leaving the compact look
  // depends on this: the options are what tells the panel which parts to bring back.
  EXPECT_EQ(panel.WaveformOptions(), wave);
  EXPECT_EQ(bar->maximumHeight(), 14);
  // In the compact look there is nothing left to give up, so the least and the optimal height are
  // the same, and both lie below the least height of the full look.
  EXPECT_EQ(panel.LeastHeight(), panel.OptimalHeight());
  EXPECT_LT(panel.OptimalHeight(), least);
  // The panel gets exactly the height it asks for and no spare pixel, so a status text too tall
  // for its 24 pixels would show in the rectangle checks below.
  panel.setFixedSize(320, panel.OptimalHeight());
  x.Refresh(panel);
  EXPECT_EQ(panel.height(), panel.OptimalHeight());
  EXPECT_EQ(status->height(), 24);
  ASSERT_TRUE(panel.TimeRect().isValid());
  EXPECT_GE(panel.TimeRect().top(), 0);
  // QRect::bottom() is the last row inside the rectangle, so the lowest permitted value is the
  // height minus one, here 23.
  EXPECT_LE(panel.TimeRect().bottom(), status->height() - 1);
  QTest::mouseClick(status, Qt::LeftButton, {}, panel.TimeRect().center());
  EXPECT_EQ(panel.DisplayMode(), dmElapsed);

  panel.SetCompact(false);
  EXPECT_EQ(announced, 2);
  // isHidden() is about the widget's own flag, so this shows that the panel itself has brought the
  // parts back.
  EXPECT_FALSE(artist->isHidden());
  EXPECT_FALSE(waveform->isHidden());
  EXPECT_EQ(panel.OptimalHeight(), optimal);
  EXPECT_EQ(panel.LeastHeight(), least);
}

// The rightmost column of `label` drawn in another colour than its top-left (margin) pixel.
int RightmostInk(QLabel* label) {
  // The grabbed image may have more pixels than the label has units on a scaled screen, so the
  // column found is converted back: with a label 200 wide and an image of 400, pixel column 390
  // becomes 195. The label needs a size, as its first pixel is read as the background.
  const QImage image = label->grab().toImage();
  const QRgb background = image.pixel(0, 0);
  // Columns are searched from the right and the search stops at the first differing pixel, so the
  // result is the end of the drawn text. A label of one colour gives -1, which the caller's check
  // for a value above 0 turns into a failure.
  for (int x = image.width() - 1; x >= 0; --x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) != background) return x * label->width() / image.width();
  return -1;
}

// A title longer than a narrow panel is drawn whole-looking inside the label (smaller, then with
// an ellipsis) instead of running off its edge, and the whole title is its tooltip; in a wide
// panel the same title is drawn as it is and no tooltip comes.
TEST(PlayerPanel, ALongTitleFitsANarrowPanelAndShowsItselfAsTooltip) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  Ref<IPlaylistItem> item = x.Ramp("long title.wav", 5);
  const QString title = QStringLiteral("A Very Long Title Of A Song That Goes On And On Past The Panel Edge");
  item->SetTitle(title);
  item->SetArtist(QStringLiteral("Band"));
  x.Open(item);
  auto* label = panel.findChild<QLabel*>(QStringLiteral("lblTitle"));
  ASSERT_NE(label, nullptr);
  // Tooltips come only in the active window.
  panel.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  // Sends the tooltip event straight to the label, so no mouse has to hover and no delay has to
  // pass. An empty result means that no tooltip was shown.
  const auto tooltipAt = [&]() {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, label->rect().center(), label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // The wide panel comes first on purpose of order: its check for no tooltip cannot then be
  // disturbed by one that the narrow panel has raised.
  for (const int width : {1600, 200}) {
    SCOPED_TRACE(width);
    panel.resize(width, 260);
    x.Refresh(panel);
    // Shows that the long title does not hold the panel open: a label with a minimum width taken
    // from its text would keep the panel wider than 200.
    EXPECT_EQ(panel.width(), width);
    EXPECT_EQ(panel.TitleText(), title);
    // The label's text remains the full title even when a shortened one is drawn. Shortening
    // happens in the painting, so widening the panel can show the whole title again.
    EXPECT_EQ(label->text(), title);
    // The label stays inside the panel, and its text ends inside the label's margin.
    EXPECT_LE(label->mapTo(&panel, QPoint(label->width(), 0)).x(), panel.width());
    const int ink = RightmostInk(label);
    EXPECT_GT(ink, 0);
    // The last coloured column has to lie before the right end of the contents area. Text cut off
    // by the label's edge would leave ink up to that edge or beyond the margin.
    EXPECT_LT(ink, label->contentsRect().right());
    EXPECT_EQ(tooltipAt(), width < 1000 ? title : QString());
  }
  QToolTip::hideText();
}

TEST(PlayerPanel, AZeroFontSizeHidesThePartAndAHiddenTimeCannotBeClicked) {
  TPanelFixture x;
  x.Skin(QStringLiteral("Player"), QStringLiteral("TimeFontSize"), QStringLiteral("0"));
  TOrdinaryPlayerForm& panel = x.Make(0);
  x.Open(x.Ramp("hidden.wav", 5));
  x.Refresh(panel);
  // The text is still worked out; a size of 0 takes away just the drawing and, with it, the
  // clickable rectangle.
  EXPECT_FALSE(panel.TimeText().isEmpty());
  EXPECT_FALSE(panel.TimeRect().isValid());
  QWidget* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));
  // There is no rectangle to aim at, so the click goes to a fixed point near the lower right
  // corner. The mode has to stay at its default of remaining time.
  QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(status->width() - 10, status->height() - 8));
  EXPECT_EQ(panel.DisplayMode(), dmRemain);
}

TEST(PlayerPanel, EOFWarningFlashesInTheFirstHalfOfEachSecond) {
  TPanelFixture x;
  x.Skin(QStringLiteral("Player"), QStringLiteral("FlashEOFColor"), QStringLiteral("$00FF0000"));
  x.Skin(QStringLiteral("Player"), QStringLiteral("PlayingColor"), QStringLiteral("$000000FF"));
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  // Warning 10 s before the end of a 12 s file means that it begins at position 2.0 s.
  player->SetEOFWarning(10);
  x.Open(x.Ramp("flash.wav", 12));
  ASSERT_TRUE(player->DoStart());
  const QColor flash(0, 0, 255), playing(255, 0, 0);
  // Before the warning, in the first and second half of a second: no flash.
  x.Render(1.2);
  x.Refresh(panel);
  EXPECT_EQ(panel.PanelColor(), playing);
  // From 2 s on (10 s before the end), the first half of each second flashes.
  const struct {
    double step;
    bool flashing;
  } steps[] = {{2.0, true}, {0.5, false}, {0.5, true}, {0.5, false}};
  // The steps add up from 1.2 s to 3.2, 3.7, 4.2 and 4.7 s. The fractions .2 and .2 lie in the
  // first half of a second and flash; .7 and .7 lie in the second half and show the playing
  // colour.
  for (const auto& s : steps) {
    x.Render(s.step);
    x.Refresh(panel);
    EXPECT_EQ(panel.PanelColor(), s.flashing ? flash : playing) << player->GetPosition();
  }
  // Without the option the panel never flashes.
  panel.SetOptions(TPlayerOptions::FromBits(panel.Options().Bits() & ~(1u << poFlashEOFWarning)));
  // This reaches 5.2 s, again in the first half of a second and inside the warning, so the colour
  // would be the flash colour if the option, cleared by its bit just above, were still set.
  x.Render(0.5);
  x.Refresh(panel);
  EXPECT_EQ(panel.PanelColor(), playing);
}

// ---- buttons, slider, commands, menus -----------------------------------------------------------

TEST(PlayerPanel, ButtonsActOnThePressAndFollowAutomation) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  // Without an item there is nothing to act on, so the set of enabled buttons is empty.
  EXPECT_EQ(panel.EnabledButtons(), TPlayerButtons());
  x.Open(x.Ramp("buttons.wav", 10));
  x.Refresh(panel);
  EXPECT_EQ(panel.EnabledButtons(), (TPlayerButtons{btnStart, btnStop, btnPause, btnFadeOut,
                                                    btnClose, btnPFL, btnLoop, btnReset}));
  // The active buttons show the state, not what can be pressed: a loaded player that is not
  // running lights Stop, and a playing one lights Start.
  EXPECT_EQ(panel.ActiveButtons(), TPlayerButtons{btnStop});
  // The press alone starts the player: the release is not needed.
  QTest::mousePress(ButtonOf(panel, "btnStart"), Qt::LeftButton);
  x.Refresh(panel);
  EXPECT_EQ(player->GetState(), psPlaying);
  // The release is sent afterwards so that the button does not stay down for the rest of the test.
  QTest::mouseRelease(ButtonOf(panel, "btnStart"), Qt::LeftButton);
  EXPECT_EQ(panel.ActiveButtons(), TPlayerButtons{btnStart});
  // An item on air cannot be closed from the panel. The set and the real button widget are both
  // checked, since the set could be right while the widget was not updated.
  EXPECT_FALSE(panel.EnabledButtons().Contains(btnClose));
  EXPECT_FALSE(ButtonOf(panel, "btnClose")->isEnabled());
  // A right press does nothing.
  QTest::mousePress(ButtonOf(panel, "btnPause"), Qt::RightButton);
  x.Refresh(panel);
  EXPECT_EQ(player->GetState(), psPlaying);
  // Loop toggles the player's option.
  const bool looped = player->GetOptions().Contains(poLoopAudio);
  QTest::mouseClick(ButtonOf(panel, "btnLoop"), Qt::LeftButton);
  x.Refresh(panel);
  EXPECT_NE(player->GetOptions().Contains(poLoopAudio), looped);
  EXPECT_EQ(panel.ActiveButtons().Contains(btnLoop), !looped);
  // Automation disables every button; switching it off enables them again.
  x.f.s.Control(0)->SetAutomation(true);
  x.Refresh(panel);
  EXPECT_EQ(panel.EnabledButtons(), TPlayerButtons());
  EXPECT_FALSE(ButtonOf(panel, "btnStart")->isEnabled());
  x.f.s.Control(0)->SetAutomation(false);
  x.Refresh(panel);
  EXPECT_TRUE(ButtonOf(panel, "btnStart")->isEnabled());
}

TEST(PlayerPanel, ClickCommandRunsOnAPlainPressAndShiftChangesTheMode) {
  TPanelFixture x;
  // With a click command configured, a plain press anywhere it counts runs the command even on the
  // time text, and Shift is what still steps the display mode there.
  x.Gui(QStringLiteral("Player0_0"), QStringLiteral("ClickCommand"), QStringLiteral("Start"));
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  x.Open(x.Ramp("click.wav", 10));
  x.Refresh(panel);
  QWidget* status = panel.findChild<QWidget*>(QStringLiteral("pbStatus"));
  ASSERT_TRUE(panel.TimeRect().isValid());
  // The Shift click comes first, while the player is merely loaded. Had it run the command as
  // well, the state below would already be playing.
  QTest::mouseClick(status, Qt::LeftButton, Qt::ShiftModifier, panel.TimeRect().center());
  x.Refresh(panel);
  EXPECT_EQ(panel.DisplayMode(), dmElapsed);
  EXPECT_EQ(player->GetState(), psLoaded);
  QTest::mouseClick(status, Qt::LeftButton, {}, panel.TimeRect().center());
  x.Refresh(panel);
  EXPECT_EQ(panel.DisplayMode(), dmElapsed);
  EXPECT_EQ(player->GetState(), psPlaying);
}

// The fader works as on a mixing desk: its top is 0 dB and pushing it up makes the player louder;
// its hint, the player's volume and the VOLUME command's fader position agree.
TEST(PlayerPanel, VolumeFaderTopIsUnityAndUpIsLouder) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  auto* slider = panel.findChild<QSlider*>(QStringLiteral("tbVolume"));
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(slider->isVisible());
  // The top of the slider's range stands for 0 dB, so the handle of a fresh player is at the
  // maximum.
  EXPECT_EQ(slider->value(), slider->maximum());  // a new player plays at 0 dB
  // Widget coordinates grow downwards: y equal to the height is the bottom of the fader and gives
  // the lowest volume, -200 dB, and y = 0 further below is the top.
  DragSliderHandle(slider, {slider->width() / 2, slider->height()});
  EXPECT_FLOAT_EQ(player->GetVolume(), -200.0f);
  EXPECT_EQ(slider->toolTip(), QStringLiteral("-200.0 dB"));
  DragSliderHandle(slider, {slider->width() / 2, slider->height() / 2});
  const float middle = player->GetVolume();
  EXPECT_GT(middle, -200.0f);
  EXPECT_LT(middle, 0.0f);
  EXPECT_EQ(slider->toolTip(), QString::number(double(middle), 'f', 1) + QStringLiteral(" dB"));
  DragSliderHandle(slider, {slider->width() / 2, 0});
  EXPECT_FLOAT_EQ(player->GetVolume(), 0.0f);
  EXPECT_EQ(slider->toolTip(), QStringLiteral("0.0 dB"));
  // A key press up from the middle is louder, never beyond the top.
  DragSliderHandle(slider, {slider->width() / 2, slider->height() / 2});
  const float before = player->GetVolume();
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Up);
  EXPECT_GT(player->GetVolume(), before);
  // End moves the handle to the maximum, so the following Up has nowhere to go. The volume must
  // stay at 0 dB and not rise above it.
  QTest::keyClick(slider, Qt::Key_End);
  QTest::keyClick(slider, Qt::Key_Up);
  EXPECT_LE(player->GetVolume(), 0.0f);
  // A hardware fader half-way up through the command puts the handle half-way up.
  auto remote = x.f.Services().GetRemoteController();
  ASSERT_TRUE(remote);
  // The command gives the fader's position, not a level in dB. Half-way is -20 dB, not -100 dB, so
  // the scale between -200 and 0 dB is not linear.
  remote->ExecuteCommand(QStringLiteral("PLAYER 1-1 VOLUME 1/2"));
  // The command acts on the player, and the slider learns of it through the event loop, so the
  // test waits for the handle before it looks at the volume and the hint.
  EXPECT_TRUE(RunEventsUntil([&] { return slider->value() == slider->maximum() / 2; }));
  EXPECT_NEAR(player->GetVolume(), -20.0f, 0.01f);
  EXPECT_EQ(slider->toolTip(), QStringLiteral("-20.0 dB"));
  // The same path without a command: a volume set directly on the player has to move the handle
  // too.
  player->SetVolume(0);
  EXPECT_TRUE(RunEventsUntil([&] { return slider->value() == slider->maximum(); }));
}

TEST(PlayerPanel, TextCommandsChangeOptionsAndTheProgressBarShowsWhatItsBitSays) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0, 0);
  x.Make(1, 0);
  QWidget* bar = panel.findChild<QWidget*>(QStringLiteral("pbProgressBar"));
  int announced = 0;
  panel.OnAppearanceChanged = [&](TBasePlayerForm*) { ++announced; };
  // The rows run on one panel without a reset, so each states the full situation after all
  // commands so far. For example, the slider switched off in the fifth row stays off to the end.
  // Reordering rows means working out the expected values again.
  const struct {
    const char* command;
    bool swap, barEnabled, ramp, volumeSlider;
  } table[] = {
      {"PLAYER 1-1 GUIOPTION swapartisttitle ON", true, true, true, true},
      {"PLAYER 1-1 GUIOPTION SwapArtistTitle ON/OFF", false, true, true, true},
      {"PLAYER 1-1 GUIOPTION NoSuchOption ON", false, true, true, true},
      {"PLAYER 1-2 GUIOPTION VolumeSlider OFF", false, true, true, true},  // another panel's
      {"PLAYER 1-1 GUIOPTION VolumeSlider OFF", false, true, true, false},
      {"PLAYER 1-1 PROGRESSBAR Ramp OFF", false, true, false, false},
      {"PLAYER 1-1 PROGRESSBAR Enabled OFF", false, false, false, false},
      {"PLAYER 1-1 PROGRESSBAR enabled ON/OFF", false, true, false, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.command);
    // Every command is handed to this panel directly, including the one addressed to player 1-2.
    // The panel has to compare the address itself and leave foreign commands alone.
    panel.ExecuteCommand(QString::fromLatin1(row.command));
    EXPECT_EQ(panel.Options().Contains(poSwapArtistTitle), row.swap);
    EXPECT_EQ(panel.ProgressBarOptions().Contains(pboEnabled), row.barEnabled);
    EXPECT_EQ(bar->isVisibleTo(&panel), row.barEnabled);
    EXPECT_EQ(panel.ProgressBarOptions().Contains(pboRamp), row.ramp);
    EXPECT_EQ(panel.findChild<QSlider*>(QStringLiteral("tbVolume"))->isVisibleTo(&panel),
              row.volumeSlider);
  }
  // Six of the eight rows change something in this panel; the unknown option and the command for
  // the other player do not. The check asks for at least five announcements without tying them to
  // single rows.
  EXPECT_GE(announced, 5);
  // Through the remote control as a studio sends it.
  auto remote = x.f.Services().GetRemoteController();
  ASSERT_TRUE(remote);
  remote->ExecuteCommand(QStringLiteral("PLAYER 1-1 GUIOPTION VolumeSlider ON"));
  // The remote controller's command takes effect through the event loop, unlike the direct calls
  // above, so the test waits for the option to change.
  EXPECT_TRUE(RunEventsUntil([&] { return panel.Options().Contains(poVolumeSlider); }));
  // Extra PFL needs an item: without one nothing opens.
  panel.ExecuteCommand(QStringLiteral("PLAYER 1-1 EXTRAPFL ON"));
  EXPECT_TRUE(OpenEditPlaylistItemForms().empty());
}

TEST(PlayerPanel, PopupMenusOfferTheirMembers) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  // Count, first and last entry are fixed together because the position of an entry has a meaning:
  // the code below picks actions by enumerator value. An entry or separator added in the middle
  // would shift those behind it.
  const struct {
    int menu;
    int count;
    const char* first;
    const char* last;
  } menus[] = {{0, 20, "Auto load in assist mode", "Switch off loop mode when player is closed"},
               {1, 12, "Auto-truncate time", "Transparent buttons"},
               {2, 4, "Enable progress bar", "Show only nearest ramp"},
               {3, 14, "Enable waveform display", "Read only"},
               {4, 2, "Enable peakmeter", "Show clipping indicator"},
               {5, 32, "(not set)", "Custom 3"}};
  for (const auto& m : menus) {
    QMenu* menu = panel.OptionMenu(m.menu);
    ASSERT_EQ(menu->actions().size(), m.count) << m.menu;
    EXPECT_EQ(menu->actions().first()->text(), QString::fromLatin1(m.first));
    EXPECT_EQ(menu->actions().last()->text(), QString::fromLatin1(m.last));
  }
  QMenu* popup = panel.PopupMenu();
  auto action = [&](const char* name) {
    return popup->findChild<QAction*>(QString::fromLatin1(name));
  };
  // The signal is emitted by hand to run the same preparation as a right click. The popup is
  // hidden at once; this works because showing it does not block, and control comes back to the
  // test.
  emit panel.customContextMenuRequested(QPoint(5, 5));
  popup->hide();
  EXPECT_FALSE(action("miPFL")->isEnabled());
  EXPECT_FALSE(action("miProperties")->isEnabled());
  EXPECT_TRUE(panel.OptionMenu(0)->menuAction()->isVisible());
  // A GUI option through its entry: the swap, and the check mark at the next popup.
  QAction* swap = panel.OptionMenu(1)->actions().at(poSwapArtistTitle);
  swap->trigger();
  EXPECT_TRUE(panel.Options().Contains(poSwapArtistTitle));
  // The item types are the player's automatic-load types, all of them at first.
  EXPECT_TRUE(panel.OptionMenu(5)->actions().at(1)->isChecked());
  panel.OptionMenu(5)->actions().at(1)->trigger();
  // Entry 1 stands for item type 1. Triggering the checked entry takes this one type out of the
  // player's set, and type 2 shows that the neighbours stay.
  EXPECT_FALSE(x.Player()->GetAutoLoadItemTypes().Contains(TPlaylistItemType(1)));
  EXPECT_TRUE(x.Player()->GetAutoLoadItemTypes().Contains(TPlaylistItemType(2)));
  x.Open(x.Ramp("menu.wav", 3));
  // The enabled states and check marks are brought up to date when the menu is asked for, so the
  // signal is emitted again after the item was opened.
  emit panel.customContextMenuRequested(QPoint(5, 5));
  popup->hide();
  EXPECT_TRUE(action("miPFL")->isEnabled());
  EXPECT_TRUE(action("miProperties")->isEnabled());
  EXPECT_TRUE(panel.OptionMenu(1)->actions().at(poSwapArtistTitle)->isChecked());
}

// ---- drag and drop, cue editor ------------------------------------------------------------------

TEST(PlayerPanel, DroppedItemsBecomeOneItemAContainerOrAHookContainer) {
  TPanelFixture x;
  TOrdinaryPlayerForm& panel = x.Make(0);
  TOrdinaryPlayerForm& other = x.Make(1);
  auto player = x.Player();
  IFactory& factory = FactoryOf(x.f.s.env.instance);
  // One playlist serves all three drops, which also relies on a drop leaving its contents in
  // place: its first item is used again further down.
  auto three = factory.CreateTemporaryPlaylist();
  for (const char* name : {"d1.wav", "d2.wav", "d3.wav"}) three->Add(x.Ramp(name, 2));
  panel.LoadDroppedItems(three, {});
  Settle();
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(player->GetItem());
  ASSERT_TRUE(container);
  // This negative check is what separates the plain drop from the one with Shift, whose result is
  // a hook container.
  EXPECT_FALSE(std::dynamic_pointer_cast<IHookContainerPlaylistItem>(container));
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 3);
  // The player is emptied between the drops, so the item examined next can have come just from the
  // drop that follows.
  player->DoClose();
  Settle();
  panel.LoadDroppedItems(three, Qt::ShiftModifier);
  Settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<IHookContainerPlaylistItem>(player->GetItem()));
  player->DoClose();
  Settle();
  auto one = factory.CreateTemporaryPlaylist();
  one->Add(three->GetItem(0));
  // A list of a single item is unpacked: the player gets a file item and not a container around
  // it. The comparison goes by file name, so it does not demand the very same object.
  panel.LoadDroppedItems(one, {});
  Settle();
  auto loaded = std::dynamic_pointer_cast<IFilePlaylistItem>(player->GetItem());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetFilename(),
            std::dynamic_pointer_cast<IFilePlaylistItem>(three->GetItem(0))->GetFilename());
  // The other panel may take the loaded item by drag; the panel's own drag source is refused.
  EXPECT_TRUE(other.CanDropFromSource(panel.DragPanel()));
  EXPECT_FALSE(panel.CanDropFromSource(panel.DragPanel()));
  EXPECT_FALSE(other.CanDropFromSource(&panel));
  auto dragged = std::dynamic_pointer_cast<IPlaylist>(
      panel.DragPanel()->GetDragData(QString::fromLatin1(IPlaylist::IID)));
  ASSERT_TRUE(dragged);
  ASSERT_EQ(dragged->GetCount(), 1);
  // Here identity is demanded: the dragged playlist, made for the request by interface identifier,
  // holds the very item that is loaded in the player.
  EXPECT_EQ(dragged->GetItem(0), player->GetItem());
  EXPECT_EQ(panel.DragPanel()->GetDragDataLevel(x.f.s.Control(0)), -1);
  try {
    // Asking for a type that the drag source does not offer has to throw. The failure is recorded
    // inside the try block for the case that the call returns normally; the message is compared in
    // the handler.
    panel.DragPanel()->GetDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("Invalid data type"));
  }
}

// A cue editor of the tests: it records what the panel gives it.
class TTestCueEditor : public TBaseInstanceForm, public ICueEditorWindow {
 public:
  // ClassInfo() is static, so it can be used here to feed the base class while the object itself
  // is not yet built.
  TTestCueEditor(QWidget* owner, Ref<IInstanceData> instance)
      : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
    setWindowTitle(QStringLiteral("Cue Editor"));
  }
  static const TClassInfo& ClassInfo() {
    // A local static is created at the first call and lives to the end of the process, so the
    // returned reference stays valid for all editors of this class.
    static const TClassInfo info = TClassInfo::Make<TTestCueEditor, TBaseInstanceForm>(
        {ClassIDAttribute(QStringLiteral("TestCueEditor")),
         ClassDescriptionAttribute("Cue editor")});
    return info;
  }
  void SetBaseCaption(const QString& caption) override { base = caption; }
  QString BaseCaption() const override { return base; }
  void SetItem(const Ref<IPlaylistItem>& value) override { item = value; }
  void SetExportButtons(bool value) override { exportButtons = value; }
  void SetSourceControl(const Ref<ISourceControl>& value) override { sourceControl = value; }
  QString base;
  Ref<IPlaylistItem> item;
  // Starts as true, the opposite of what the test expects, so a false value can come just from a
  // call by the panel.
  bool exportButtons = true;
  Ref<ISourceControl> sourceControl;
};

TEST(PlayerPanel, PFLOpensTheRegisteredCueEditorAndClosingItEndsPFL) {
  TPanelFixture x;
  x.f.StartEngine();
  // No class is registered for the cue editor interface yet, so creating one yields nothing. The
  // switch to PFL below has to cope with that.
  EXPECT_FALSE(CreateCueEditor(x.f.s.env.instance));
  TOrdinaryPlayerForm& panel = x.Make(0);
  auto player = x.Player();
  Ref<IPlaylistItem> item = x.Ramp("cue.wav", 5);
  x.Open(item);
  // Without an editor class PFL opens nothing.
  player->SetPFL(true);
  x.Refresh(panel);
  EXPECT_EQ(panel.CueEditor(), nullptr);
  // PFL is switched off and on again around the registration, because the editor is created when
  // PFL begins and not when a class becomes available.
  player->SetPFL(false);
  x.Refresh(panel);
  FactoryOf(x.f.s.env.instance)
      .RegisterClass(QString::fromLatin1(ICueEditor::IID), CreateFormAdapter<TTestCueEditor>(), 0);
  ASSERT_TRUE(CreateCueEditor(x.f.s.env.instance));
  player->SetPFL(true);
  x.Refresh(panel);
  auto* editor = dynamic_cast<TTestCueEditor*>(panel.CueEditor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->base, QStringLiteral("PFL Cue Editor"));
  EXPECT_EQ(editor->item, item);
  // The save buttons come from the option poPFLSaveButtons, which is not among the defaults. The
  // next test sets it and gets true.
  EXPECT_FALSE(editor->exportButtons);
  EXPECT_EQ(editor->sourceControl, player->GetPFLSourceControl());
  // Closing the editor switches PFL off, which frees the editor.
  editor->OnClosed();
  x.Refresh(panel);
  EXPECT_FALSE(player->GetPFL());
  // The editor is released through the event loop and not inside the notification, which came from
  // the editor itself. The local pointer must not be used after this point.
  EXPECT_TRUE(RunEventsUntil([&] { return panel.CueEditor() == nullptr; }));
}

TEST(PlayerPanel, PFLOpensTheGraphicalCueEditorOnThePlayersPreListen) {
  TPanelFixture x;
  x.f.StartEngine();
  FactoryOf(x.f.s.env.instance)
      .RegisterClass(QString::fromLatin1(ICueEditor::IID), CreateFormAdapter<TGraphicalCueEditorForm>(), 1);
  // The height is stored before the editor opens, so the window has to take it over at its
  // creation.
  GuiConfig(x.f.s.env.instance)
      .WriteInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("Height"), 530);
  TOrdinaryPlayerForm& panel = x.Make(0);
  // Adds the two options to the ones already set and leaves the rest of the defaults as they are.
  panel.SetOptions(panel.Options() + TPlayerOptions{poCueEditor, poPFLSaveButtons});
  auto player = x.Player();
  Ref<IPlaylistItem> item = x.Ramp("cue.wav", 5);
  item->SetTitle(QStringLiteral("Ramp"));
  x.Open(item);
  player->SetPFL(true);
  x.Refresh(panel);
  auto* editor = dynamic_cast<TGraphicalCueEditorForm*>(panel.CueEditor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("PFL Cue Editor - ") + GetItemDisplayName(item));
  EXPECT_EQ(editor->Item(), item);
  EXPECT_EQ(editor->SourceControl(), player->GetPFLSourceControl());
  EXPECT_TRUE(editor->ExportButtons());
  EXPECT_EQ(editor->height(), 530);
  EXPECT_EQ(editor->WaveformDisplay()->Item(), item);
  // Markers set in the editor are the player's item's.
  editor->SetPosition(1.5);
  // The command takes the editor's current position as the cue-in. The check reads it from the
  // item that was opened, which shows that the editor works on this item and not on a copy; the
  // small tolerance allows for the position not being hit exactly.
  editor->ExecuteCommand(QStringLiteral("PFL CUEIN SET"));
  EXPECT_NEAR(item->GetCuePosition(ptCueIn), 1.5, 0.05);
  // Closing the window switches PFL off and keeps its height.
  editor->resize(editor->width(), 560);
  editor->close();
  x.Refresh(panel);
  EXPECT_FALSE(player->GetPFL());
  EXPECT_TRUE(RunEventsUntil([&] { return panel.CueEditor() == nullptr; }));
  EXPECT_EQ(GuiConfig(x.f.s.env.instance)
                .ReadInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("Height"), 0),
            560);

  // A height kept on a larger screen or at a smaller scale opens no taller than this screen.
  GuiConfig(x.f.s.env.instance).WriteInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("Height"), 5000);
  player->SetPFL(true);
  x.Refresh(panel);
  // The first editor has been freed, so the pointer is fetched anew; the old value would refer to
  // a destroyed window.
  editor = dynamic_cast<TGraphicalCueEditorForm*>(panel.CueEditor());
  ASSERT_NE(editor, nullptr);
  // The stored 5000 is limited to the room on the screen, and the next check also demands that the
  // window's position keeps it wholly inside the available area.
  EXPECT_EQ(editor->height(), RoomOnScreen(editor).height());
  EXPECT_TRUE(editor->screen()->availableGeometry().contains(editor->geometry()));
  // PFL is ended from the player's side this time, so the editor is dealt with before the fixture
  // takes the panels down.
  player->SetPFL(false);
  x.Refresh(panel);
}

}  // namespace
}  // namespace velora::test
