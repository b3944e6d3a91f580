// The cart wall window, its page view, the cart panels, the skin and the page properties dialog
// over a real cart wall on the no-audio output rendered offline: positions move only with the
// rendered samples, so every time line and colour below is exact.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QUrl>

#include "gui/graphic_button.h"
#include "gui/button_toolbar_controller.h"
#include "gui/gui_test_support.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "editors/core_gui_script_plugin.h"
#include "framework/message_queue.h"
#include "model/simple_items.h"
#include "playout/cartwall_test_support.h"
#include "playout_ui/cartwall/cart_player_panel.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/cartwall/cartwall_page_view.h"
#include "playout_ui/cartwall/cartwall_skin.h"
#include "playout_ui/cartwall/page_properties_dialog.h"

namespace velora::test {
namespace {

// Section name used for both settings layers: Gui() writes it under ccGUI and Skin() under the
// current skin category, so the same key can exist in both places without one overwriting the
// other.
const QString kCwSection = QStringLiteral("Cartwall");

// A started cart wall of w x h cells, with its window made on demand.
class TCwWall {
 public:
  // A skin category that is already set is kept, because it is global to the process and not owned
  // by this wall. Pass start = false when a test has settings of its own to write: write them
  // through Gui() or Skin(), then call Start().
  explicit TCwWall(int width = 3, int height = 1, bool start = true) : gw(width), gh(height) {
    if (SkinCategory().isEmpty()) SetSkinCategory(QStringLiteral("skin"));
    if (start) Start();
  }
  // The window holds the instance and the control of w, so it is destroyed first. The explicit
  // reset, instead of leaving it to member order, lets Settle() run what the closing window has
  // queued while w still exists.
  ~TCwWall() {
    form.reset();
    Settle();
  }
  void Gui(const QString& key, const QString& value) { w.s.env.WriteSetting(ccGUI, kCwSection, key, value); }
  void Skin(const QString& key, const QString& value) { w.s.env.WriteSetting(SkinCategory(), kCwSection, key, value); }
  // The grid size goes in as two settings before w.Start(), so gw and gh have to be final by then.
  void Start() {
    w.Setting(QStringLiteral("PlayerCountX"), QString::number(gw));
    w.Setting(QStringLiteral("PlayerCountY"), QString::number(gh));
    w.Start();
  }
  // The window is made on the first call and kept. The size therefore counts on that first call;
  // later calls return the same window and ignore their argument. View() and Panel() come through
  // here too, so either of them can be what creates and shows the window.
  TCartwallForm& Form(QSize size = {900, 420}) {
    if (!form) {
      form = std::make_unique<TCartwallForm>(nullptr, w.s.env.instance, false, w.control);
      form->resize(size);
      form->show();
      Settle();
    }
    return *form;
  }
  // Null while the wall has no page, so a test that deletes its pages must not go on to Panel().
  TCartwallPageForm* View() { return Form().PageForm(); }
  // The index is the position in ItemInfos(), which follows the order in which carts were added in
  // these tests, not the grid cell. It is not range checked, and it shifts when an earlier cart is
  // removed.
  TCartPlayerForm* Panel(int index) { return View()->ItemInfos()[size_t(index)]->Form(); }
  // A cart placed on the page (the active one unless given), its player loaded.
  Ref<TAudioCartwallItem> Cart(const std::string& name, double seconds, QPoint cell, QSize size = {1, 1},
                               const Ref<ICartwallPageControl>& onPage = nullptr) {
    // NewCart() only makes the cart; adding it to the item list puts it on a page. Tests that need
    // options, cues or triggers in place beforehand call NewCart() themselves and add the cart
    // afterwards.
    auto cart = w.NewCart(name, seconds, cell, size);
    (onPage ? onPage : w.Page())->GetItems()->Add(cart);
    Settle();
    return cart;
  }
  // Moves the playing positions on by exactly this much audio, then lets the resulting events
  // arrive. Tests that read a caption or tile colour usually call the panel's TimerTick() next, so
  // the panel is refreshed at a known position instead of by a wall-clock timer.
  void Render(double seconds) {
    RenderFrames(w.s.env, Frames(seconds));
    Settle();
  }
  void Options(std::initializer_list<TCartwallOption> add, std::initializer_list<TCartwallOption> remove = {}) {
    // Reads the current set, changes the named options and writes the whole set back, so options
    // not mentioned keep their value. Removal runs last: an option named in both lists ends up
    // off.
    TCartwallOptions options = w.control->GetOptions();
    for (auto o : add) options.Include(o);
    for (auto o : remove) options.Exclude(o);
    w.control->SetOptions(options);
    Settle();
  }

  int gw, gh;
  TCartwallEnv w;
  std::unique_ptr<TCartwallForm> form;
};

// QPoint(0, 0) counts as null in Qt, so it means the centre of the widget here and cannot be used
// to click the top left pixel.
void ClickOn(QWidget* widget, QPoint at = {}) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
  Settle();
}

// A failed ASSERT leaves this helper but not the calling test. The box must really have the button
// asked for, since button() returns null for one it does not contain.
void AnswerBox(QWidget* modal, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  ASSERT_NE(box, nullptr);
  box->button(which)->click();
}

// ---- skin -------------------------------------------------------------------------------------

// Showing and hiding the window is broadcast once each, for background scripts; minimizing the
// program is no such change.
TEST(CartwallForm, ShowingAndHidingTheWindowIsBroadcastOnceEach) {
  TCwWall wall;
  test::TMessageRecorder seen;
  // The subscription is in place before the window is first made, because Form() shows it at once
  // and that first CARTWALL_SHOW is one of the three messages expected.
  TDefaultMessageQueue subscriber(*wall.w.s.env.instance->GetMessageDispatcher(), QStringLiteral("TScriptEvents"));
  subscriber.SetHandlers([&](const Ref<IBaseMessage>& m) { seen.Add(m); }, {});
  subscriber.SubscribeToMessage(MSG_CARTWALL_SHOW);
  subscriber.SubscribeToMessage(MSG_CARTWALL_HIDE);
  TCartwallForm& form = wall.Form();
  form.hide();
  form.show();
  // Waiting for three messages proves none is lost; the Settle() after it gives a surplus one time
  // to arrive, which the comparison of the complete list would then reveal.
  ASSERT_TRUE(seen.WaitFor(3));
  Settle();
  EXPECT_EQ(seen.Names(), QStringList({"CARTWALL_SHOW", "CARTWALL_HIDE", "CARTWALL_SHOW"}));
}

TEST(CartwallSkin, DefaultsUserValuesAndSkinLayers) {
  // The wall is not started yet, because the values below must be stored before Start(). The keys
  // are spread over both layers on purpose: the colour mode, brightness and cart colours are user
  // settings, the grid and error colours and the icon margin belong to the skin.
  TCwWall x(3, 1, false);
  x.Gui(QStringLiteral("ColorMode"), QStringLiteral("Dynamic"));
  x.Gui(QStringLiteral("InactiveBrightnessPFL"), QStringLiteral("0.25"));
  x.Gui(QStringLiteral("DynamicPlayerColorOnAir"), QStringLiteral("$000000FF"));
  x.Gui(QStringLiteral("FixedColorFlagged"), QStringLiteral("$0000FF00"));
  x.Skin(QStringLiteral("GridColor"), QStringLiteral("$00112233"));
  x.Skin(QStringLiteral("VTGridColor"), QStringLiteral("$00445566"));
  x.Skin(QStringLiteral("ErrorColor"), QStringLiteral("$00010203"));
  x.Skin(QStringLiteral("IconMargin"), QStringLiteral("7"));
  x.Start();
  const Ref<IInstanceData>& instance = x.w.s.env.instance;
  // Construction alone takes in the user settings. Skin values need LoadSkin(), which is why the
  // icon margin is still 4 here although 7 is stored in the skin category.
  TCartwallSkin plain(instance);
  EXPECT_EQ(plain.ColorMode, cmDynamic);
  EXPECT_FLOAT_EQ(plain.InactiveBrightness[oamPFL], 0.25f);
  EXPECT_FLOAT_EQ(plain.InactiveBrightness[oamOnAir], 0.6f);
  EXPECT_FLOAT_EQ(plain.InactiveBrightness[oamVT], 0.0f);
  EXPECT_EQ(plain.DynamicColors[oamOnAir], RGBToColor(255, 0, 0));  // "$000000FF" is red
  EXPECT_EQ(plain.DynamicColors[oamVT], clBlack);
  EXPECT_EQ(plain.FixedColors[cscFlagged], RGBToColor(0, 255, 0));
  EXPECT_EQ(plain.FixedColors[cscActive], RGBToColor(231, 76, 60));
  EXPECT_EQ(plain.Fonts[cfIndex].Name, QStringLiteral("Tahoma"));
  EXPECT_EQ(plain.Fonts[cfIndex].Size, 12);
  EXPECT_EQ(plain.Fonts[cfTitle].Size, 10);
  EXPECT_EQ(plain.Fonts[cfTime].Style, 1);
  EXPECT_EQ(plain.Dimensions[cdIconMargin], 4);
  EXPECT_EQ(plain.Dimensions[cdInverseFontColorThreshold], 128);

  // Without the layout/skin module's category every skin value keeps its default.
  const QString skin = SkinCategory();
  // The category is a process-wide value, so it is put back straight after the load and before the
  // checks; otherwise the skin loaded further down would find nothing either. ColorMode stays
  // cmDynamic because it comes from the user settings, which the category does not touch.
  SetSkinCategory(QStringLiteral("no-such-category"));
  TCartwallSkin bare(instance);
  bare.LoadSkin(instance);
  SetSkinCategory(skin);
  EXPECT_EQ(bare.Dimensions[cdIconMargin], 4);
  EXPECT_EQ(bare.OnAirModeColors[oamPFL][ccGrid], clInactiveCaption);
  EXPECT_EQ(bare.ColorMode, cmDynamic);

  TCartwallSkin loaded(instance);
  loaded.LoadSkin(instance);
  EXPECT_EQ(loaded.Dimensions[cdIconMargin], 7);
  // The colour strings hold blue, green and red from left to right, so "$00112233" is red 0x33,
  // green 0x22, blue 0x11. GridColor serves these three modes, while VT takes its grid from the
  // separate key VTGridColor.
  for (TCartwallOnAirMode mode : {oamOnAir, oamOffAir, oamPFL})
    EXPECT_EQ(loaded.OnAirModeColors[mode][ccGrid], RGBToColor(0x33, 0x22, 0x11)) << int(mode);
  EXPECT_EQ(loaded.OnAirModeColors[oamVT][ccGrid], RGBToColor(0x66, 0x55, 0x44));
  EXPECT_EQ(loaded.OnAirModeColors[oamVT][ccBackground], clBtnFace);
  EXPECT_EQ(loaded.Colors[ccError], RGBToColor(3, 2, 1));
  // The one ErrorColor value is spread over the error state of every mode. States without a skin
  // value stay kColorNone, which leaves the choice of colour to other rules.
  for (int mode = 0; mode < kCartwallModeCount; ++mode) {
    EXPECT_EQ(loaded.StateColors[mode][psError], RGBToColor(3, 2, 1));
    EXPECT_EQ(loaded.StateColors[mode][psPlaying], kColorNone);
  }
}

// ---- cart panel -----------------------------------------------------------------------------------

TEST(CartPanel, TimeLineWordsAndRemainingTime) {
  TCwWall x;
  // Loop option and stop trigger are set before the cart joins the page, so its panel is built
  // with them already there. The Settle() inside the following Cart() call covers this cart as
  // well.
  auto a = x.w.NewCart("a.wav", 20, {0, 0});
  a->SetOptions({cioLoop});
  TCartwallEnv::Trigger(a, tcOnStop, taNothing, nullptr);
  x.w.Page()->GetItems()->Add(a);
  auto b = x.Cart("b.wav", 20, {1, 0});
  auto c = x.Cart("c.wav", 20, {2, 0});
  // Panels 0 and 2 belong to a and c, in the order of adding. Cart c has neither trigger nor loop
  // nor a place in the sequence, so its time line shows the bare time for comparison.
  TCartPlayerForm* panel = x.Panel(0);
  TCartPlayerForm* plain = x.Panel(2);
  plain->TimerTick();
  // Caption 0 is the cart number, 3 for the third cell, and caption 2 is the time line. Before
  // playing it shows the full length; after 8 of 20 seconds it shows 20 - 8 = 12.
  EXPECT_EQ(plain->Caption(0), QStringLiteral("3"));
  EXPECT_EQ(plain->Caption(2), QStringLiteral("-0:20"));
  x.w.Player(c)->Play();
  x.Render(8);
  plain->TimerTick();
  EXPECT_EQ(plain->Caption(2), QStringLiteral("-0:12"));
  // A trigger, the page's next place in sequence and the loop read in front, in that order.
  // A trigger, the page's next place in sequence and the loop read in front, in that order.
  Ref<IStrings> sequence = FactoryOf(x.w.s.env.instance).CreateStrings();
  // The sequence is b, then a. Starting b moves the page's next place on to a, which is what puts
  // NEXT into a's line; a itself has not started, so its time is still the full 20 seconds.
  sequence->Add(b->GetID());
  sequence->Add(a->GetID());
  x.w.Page()->SetSequence(sequence);
  Settle();
  x.w.Player(b)->Play();
  Settle();
  ASSERT_TRUE(SameCart(x.w.Page()->GetNextInSequence(), a));
  panel->TimerTick();
  EXPECT_EQ(panel->Caption(2), QStringLiteral("TRIGGER NEXT -0:20"));
  // Playing, the looping source reads LOOP (and the cart is no longer next).
  x.w.Player(a)->Play();
  x.Render(8);
  panel->TimerTick();
  // The loop word appears now that a plays, and NEXT is gone. The 8 seconds rendered since its
  // start leave 12 of 20.
  EXPECT_EQ(panel->Caption(2), QStringLiteral("TRIGGER LOOP -0:12"));
  // Fading reads FADE.
  x.w.Player(c)->FadeOut();
  // Cart c has rendered 8 + 8 = 16 of its 20 seconds, so it is still running when the fade is
  // asked for. The word stands alone, without a remaining time.
  Settle();
  plain->TimerTick();
  EXPECT_EQ(plain->Caption(2), QStringLiteral("FADE"));
}

TEST(CartPanel, LoadingErrorAndUncueableItems) {
  TCwWall x;
  auto item = CreateObject<TFilePlaylistItem>(x.w.s.env.instance);
  // TempFile() supplies a path but no file is written there, so loading must fail and the line has
  // to say so.
  item->SetFilename(QString::fromStdString(x.w.s.env.TempFile("missing.wav")));
  auto cart = CreateObject<TAudioCartwallItem>(x.w.s.env.instance, item);
  x.w.Page()->GetItems()->Add(cart);
  Settle();
  TCartPlayerForm* panel = x.Panel(0);
  panel->TimerTick();
  EXPECT_EQ(panel->Caption(2), QStringLiteral("ERROR"));
  // A stream is not cueable: no time.
  auto stream = CreateObject<TStreamPlaylistItem>(x.w.s.env.instance);
  auto streamCart = CreateObject<TAudioCartwallItem>(x.w.s.env.instance, stream);
  // The first cart keeps its default rectangle; this one gets the second column so that the two do
  // not claim the same cell.
  streamCart->SetRect(QRect(1, 0, 1, 1));
  x.w.Page()->GetItems()->Add(streamCart);
  Settle();
  TCartPlayerForm* streamPanel = x.Panel(1);
  streamPanel->TimerTick();
  const QString line = streamPanel->Caption(2);
  // How far the stream gets during the test is not fixed, so nothing, LOADING and ERROR are all
  // accepted. What the check rules out is a remaining time.
  EXPECT_TRUE(line.isEmpty() || line == QStringLiteral("LOADING") || line == QStringLiteral("ERROR"))
      << line.toStdString();
}

// One row of the colour table. The colour mode is stored as a setting before the wall starts,
// while the on-air mode, the options and the item colour are applied to the running wall.
struct TCwColorCase {
  const char* name;
  TCartwallColorMode mode;
  TCartwallOnAirMode wallMode;
  bool playing;
  // The cart's own colour; kColorNone means it has none and the skin decides.
  TColor itemColor;
  bool autoOnAir;
  QColor expected;
};

TEST(CartPanel, TileColourByModeStateAndItemColour) {
  const TColor own = RGBToColor(10, 20, 200);
  const QColor face = TCartwallSkin::Paint(clBtnFace);
  const auto dim = [](QColor c, double f) { return AdjustColorBrightness(c, f); };
  // In fixed mode an own colour shows while idle but gives way to the playing colour. In dynamic
  // mode an own colour also shows while playing, and idle tiles are dimmed: red at the default
  // on-air brightness of 0.6. With the wall OFF the tile is the plain button face, playing or not,
  // unless coAutoOnAir is set; the tile then takes the on-air colour, even over an own colour in
  // the dynamic row.
  const TCwColorCase cases[] = {
      {"fixed idle", cmFixed, oamOnAir, false, kColorNone, false, QColor(192, 192, 192)},
      {"fixed idle own colour", cmFixed, oamOnAir, false, own, false, TCartwallSkin::Paint(own)},
      {"fixed playing own colour", cmFixed, oamOnAir, true, own, false, QColor(231, 76, 60)},
      {"fixed PFL playing", cmFixed, oamPFL, true, kColorNone, false, QColor(241, 196, 15)},
      {"fixed OFF", cmFixed, oamOffAir, true, kColorNone, false, face},
      {"fixed OFF auto ON", cmFixed, oamOffAir, true, kColorNone, true, QColor(231, 76, 60)},
      {"dynamic ON idle", cmDynamic, oamOnAir, false, kColorNone, false, dim(QColor(255, 0, 0), 0.6)},
      {"dynamic ON playing", cmDynamic, oamOnAir, true, kColorNone, false, QColor(255, 0, 0)},
      {"dynamic ON own colour playing", cmDynamic, oamOnAir, true, own, false, TCartwallSkin::Paint(own)},
      {"dynamic OFF", cmDynamic, oamOffAir, false, own, false, face},
      {"dynamic OFF auto ON", cmDynamic, oamOffAir, false, own, true, QColor(255, 0, 0)},
      {"dynamic PFL playing", cmDynamic, oamPFL, true, kColorNone, false, QColor(255, 255, 0)},
  };
  for (const TCwColorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh wall, because the colour mode has to be stored before Start() and no
    // playing state may carry over from the row before.
    TCwWall x(3, 1, false);
    x.Gui(QStringLiteral("ColorMode"), c.mode == cmFixed ? QStringLiteral("Fixed") : QStringLiteral("Dynamic"));
    x.Start();
    auto cart = x.Cart("a.wav", 20, {0, 0});
    cart->GetPlaylistItem()->SetColor(c.itemColor);
    if (c.autoOnAir) x.Options({coAutoOnAir});
    x.w.control->SetOnAirModeEx(c.wallMode, true);
    Settle();
    if (c.playing) x.w.Player(cart)->Play();
    // One second is rendered for idle rows too, which moves nothing there. For playing rows it
    // leaves 19 of 20 seconds.
    x.Render(1);
    TCartPlayerForm* panel = x.Panel(0);
    panel->TimerTick();
    // name() gives "#rrggbb", so the comparison ignores alpha and a failure prints readable
    // colours.
    EXPECT_EQ(panel->TileColor().name(), c.expected.name());
  }
}

TEST(CartPanel, InverseFontAndEOFFlashFollowPlayedAudio) {
  TCwWall x;
  // With a warning time of 4 seconds a 10 second cart starts to flash at 6. Both positions used
  // below, 7.2 and 7.7, lie inside that stretch.
  x.w.control->SetEOFWarning(4);
  auto cart = x.Cart("a.wav", 10, {0, 0});
  // The brightest channel here is 90 and the darkest of the second colour is 200, so the two fall
  // on either side of the default threshold of 128 however the channels are weighted.
  cart->GetPlaylistItem()->SetColor(RGBToColor(0, 0, 90));  // dark
  Settle();
  TCartPlayerForm* panel = x.Panel(0);
  panel->TimerTick();
  EXPECT_TRUE(panel->IsDarkBackground());
  cart->GetPlaylistItem()->SetColor(RGBToColor(250, 250, 200));
  Settle();
  panel->TimerTick();
  EXPECT_FALSE(panel->IsDarkBackground());
  // The own colour is removed before playing, so the idle half of the flash is the default grey
  // and the playing half the default red. The colour changes with every half second of played
  // audio.
  cart->GetPlaylistItem()->SetColor(kColorNone);
  Settle();
  x.w.Player(cart)->Play();
  x.Render(7.2);  // 2 x 7.2 = 14: even, the idle colour
  panel->TimerTick();
  EXPECT_EQ(panel->TileColor(), QColor(192, 192, 192));
  x.Render(0.5);  // 15.4: odd, the playing colour
  panel->TimerTick();
  EXPECT_EQ(panel->TileColor(), QColor(231, 76, 60));
  // Paused, the position stands still: the colour stays whatever wall time does.
  x.w.Player(cart)->Pause();
  // The colour is sampled after one more block, so that the pause has taken hold first. Another
  // half second follows, which is exactly what would flip the flash if the position still moved.
  x.Render(0.5);
  panel->TimerTick();
  const QColor paused = panel->TileColor();
  x.Render(0.5);
  panel->TimerTick();
  EXPECT_EQ(panel->TileColor(), paused);
}

TEST(CartPanel, ClicksDragOptionAndIgnoredMouse) {
  TCwWall x;
  auto cart = x.Cart("a.wav", 20, {0, 0});
  TCartPlayerForm* panel = x.Panel(0);
  Ref<ICartPlayerControl> player = x.w.Player(cart);
  // One click starts the cart and the next ends playback. The second check asks only that it no
  // longer plays, because the exact state afterwards is not what this test is about.
  ClickOn(panel->TitleBox());
  EXPECT_EQ(player->GetState(), psPlaying);
  ClickOn(panel->TitleBox());
  EXPECT_NE(player->GetState(), psPlaying);

  // With clicks ignored neither the title nor the progress area may start the cart, but the
  // context menu must stay usable.
  x.Options({coIgnoreMouseClicks});
  ClickOn(panel->TitleBox());
  ClickOn(panel->ProgressBox());
  EXPECT_NE(player->GetState(), psPlaying);
  panel->PreparePopupMenu();
  EXPECT_TRUE(panel->PopupMenu()->isEnabled());

  x.Options({coDragItems}, {coIgnoreMouseClicks});
  // With dragging allowed a press may be the beginning of a drag, so the start is put off until
  // the release. The release comes at the same point, which makes this a click and not a drag.
  QTest::mousePress(panel->TitleBox(), Qt::LeftButton, {}, QPoint(10, 10));
  Settle();
  EXPECT_NE(player->GetState(), psPlaying);  // the press alone only waits
  QTest::mouseRelease(panel->TitleBox(), Qt::LeftButton, {}, QPoint(10, 10));
  Settle();
  EXPECT_EQ(player->GetState(), psPlaying);
  // "Close" is refused while the cart plays.
  panel->PreparePopupMenu();
  QAction* close = panel->PopupMenu()->findChild<QAction*>(QStringLiteral("miClose"));
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->isEnabled());
  player->Stop();
  Settle();
  // The menu's entries are refreshed by PreparePopupMenu() and not by the player, so it has to run
  // again after the stop. The action found earlier is still the live one, so preparing updates
  // entries in place.
  panel->PreparePopupMenu();
  EXPECT_TRUE(close->isEnabled());
  // The drag source hands out a copy of the item as a playlist.
  auto list = std::dynamic_pointer_cast<IPlaylist>(panel->DragPanel()->GetDragData(QString::fromLatin1(IPlaylist::IID)));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetCount(), 1);
  // The pointers must differ: whoever receives the drop may change its item without altering the
  // cart on the wall.
  EXPECT_NE(list->GetItem(0), cart->GetPlaylistItem());
  EXPECT_THROW(panel->DragPanel()->GetDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), Exception);
}

// A file put on the wall usually carries a fade-out marker shortly before its end (the automatic
// cue analysis sets one): a looping cart must come round again there instead of fading away. With
// "Exit loop on click" the first click ends the loop and the second stops the cart.
TEST(CartPanel, ALoopingCartWithAFadeOutMarkerGoesRoundUntilClicksEndTheLoopAndStopIt) {
  TCwWall x;
  auto cart = x.w.NewCart("loop.wav", 2, {0, 0});
  // The fade-out marker sits half a second before the cue-out in a 2 second file, so each pass
  // crosses it before reaching the end. The cues and options are set before the cart is added and
  // loaded.
  cart->GetPlaylistItem()->SetCuePosition(ptFadeOut, 1.5);
  cart->GetPlaylistItem()->SetCuePosition(ptCueOut, 2);
  cart->SetOptions({cioLoop, cioExitLoop});
  x.w.Page()->GetItems()->Add(cart);
  Settle();
  TCartPlayerForm* panel = x.Panel(0);
  Ref<ICartPlayerControl> player = x.w.Player(cart);
  ClickOn(panel->TitleBox());
  ASSERT_EQ(player->GetState(), psPlaying);
  // Five seconds are more than two full passes of 2 seconds, so one lucky restart would not be
  // enough to pass.
  x.Render(5);  // past the fade-out marker and the end twice over
  EXPECT_EQ(player->GetState(), psPlaying);
  // The trailing space in the pattern matters: the word must be followed by something, namely the
  // time. Nothing is rendered between the clicks below, so a change of state or caption comes from
  // the click alone and not from the end of the file.
  EXPECT_TRUE(panel->Caption(2).startsWith(QStringLiteral("LOOP ")));
  ClickOn(panel->TitleBox());  // ends the loop only
  EXPECT_EQ(player->GetState(), psPlaying);
  EXPECT_FALSE(panel->Caption(2).startsWith(QStringLiteral("LOOP ")));
  ClickOn(panel->TitleBox());  // stops it
  EXPECT_EQ(player->GetState(), psStopped);
}

TEST(CartPanel, VolumeFaderTopIsUnityAndUpIsLouder) {
  TCwWall x(3, 1);
  auto cart = x.Cart("a.wav", 5, {0, 0}, {1, 1});
  x.Options({coVolumeSlider});
  TCartPlayerForm* panel = x.Panel(0);
  QSlider* slider = panel->VolumeSlider();
  ASSERT_TRUE(slider->isVisibleTo(panel));
  // An untouched cart plays at 0 dB, which is the top of the slider's range.
  EXPECT_EQ(slider->value(), slider->maximum());
  x.w.Player(cart)->SetVolume(-6);
  Settle();
  // The handle follows a volume set from elsewhere. The position is the scale value of -6 dB times
  // the slider's maximum, rounded to the nearest step.
  EXPECT_EQ(slider->value(), int(std::lround(DBToScale(-6, 0) * slider->maximum())));
  EXPECT_EQ(slider->toolTip(), QStringLiteral("-6.0 dB"));
  // Widget coordinates grow downwards, so y = 0 is the top and gives 0 dB, and y = height() is the
  // bottom and gives -200 dB, the lowest value. The middle is only checked to lie between them, as
  // its exact value depends on the scale curve and the handle's size.
  DragSliderHandle(slider, {slider->width() / 2, 0});
  EXPECT_FLOAT_EQ(x.w.Player(cart)->GetVolume(), 0.0f);
  EXPECT_EQ(slider->toolTip(), QStringLiteral("0.0 dB"));
  DragSliderHandle(slider, {slider->width() / 2, slider->height() / 2});
  const float middle = x.w.Player(cart)->GetVolume();
  EXPECT_GT(middle, -200.0f);
  EXPECT_LT(middle, 0.0f);
  DragSliderHandle(slider, {slider->width() / 2, slider->height()});
  EXPECT_FLOAT_EQ(x.w.Player(cart)->GetVolume(), -200.0f);
  EXPECT_EQ(slider->toolTip(), QStringLiteral("-200.0 dB"));
}

TEST(CartPanel, NumberingNoneAndLowPanelLayout) {
  TCwWall x(3, 1);
  x.Cart("a.wav", 5, {0, 0});
  TCartPlayerForm* panel = x.Panel(0);
  // The panel is sized directly, independent of the window's layout, so that the height the layout
  // rules see is known: 300 leaves room for everything, 50 does not.
  panel->resize(200, 300);
  Settle();
  EXPECT_GT(panel->IndexHeight(), 0);
  EXPECT_TRUE(panel->ProgressBarShown());
  x.w.control->SetNumbering(cnNone);
  Settle();
  // Without numbering the index line takes no height at all, so its room is free for the rest of
  // the panel.
  EXPECT_EQ(panel->IndexHeight(), 0);
  panel->resize(200, 50);
  Settle();
  EXPECT_FALSE(panel->ProgressBarShown());
}

TEST(CartPanel, IconInsteadOfTitleAndFailingIcons) {
  TCwWall x;
  auto cart = x.Cart("a.wav", 5, {0, 0});
  TCartPlayerForm* panel = x.Panel(0);
  panel->resize(200, 300);
  // Twice as wide as high, so that scaling to the wrong side or losing the proportions shows. The
  // height becomes IconSize() and the width follows: an icon size of 50 would give 50 / 20 * 40 =
  // 100.
  QImage image(40, 20, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  const QString png = QString::fromStdString(x.w.s.env.TempFile("icon.png"));
  const QString bmp = QString::fromStdString(x.w.s.env.TempFile("icon.bmp"));
  const QString broken = QString::fromStdString(x.w.s.env.TempFile("broken.png"));
  ASSERT_TRUE(image.save(png, "PNG"));
  ASSERT_TRUE(image.save(bmp, "BMP"));
  // Opening for writing creates the file, and the temporary closes it again at the end of the
  // statement. It stays empty and so cannot be decoded as an image.
  QFile(broken).open(QIODevice::WriteOnly);
  for (const QString& file : {png, bmp}) {
    cart->GetPlaylistItem()->SetIconFilename(file);
    Settle();
    const QImage icon = panel->CachedIcon();
    ASSERT_FALSE(icon.isNull()) << file.toStdString();
    EXPECT_EQ(icon.height(), panel->IconSize());
    EXPECT_EQ(icon.width(), int(std::trunc(double(panel->IconSize()) / 20 * 40)));
  }
  // This follows a good icon, so the test also shows that a failed load drops the cached image
  // instead of leaving the old one up.
  cart->GetPlaylistItem()->SetIconFilename(broken);
  Settle();
  EXPECT_TRUE(panel->CachedIcon().isNull());
  // The readable icon is set again first, so that the empty result below is due to cioNoIcon and
  // not to the broken file.
  cart->GetPlaylistItem()->SetIconFilename(png);
  cart->SetOptions({cioNoIcon});
  Settle();
  EXPECT_TRUE(panel->CachedIcon().isNull());
}

// ---- page view --------------------------------------------------------------------------------

TEST(CartwallPageView, RoundingHalfToEven) {
  // Exact halves go to the even neighbour, where std::lround would give 3 for 2.5 and -1 for -0.5.
  // The panel positions in the next test depend on this.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.4), 1);
}

// The grid size and padding, the items panel's size in pixels, the cart's rectangle in cells and
// the pixel geometry expected for its panel.
struct TCwPlaceCase {
  int gw, gh, padding;
  QSize area;
  QRect cells;
  QRect panel;
};

TEST(CartwallPageView, PanelPlacementAndHandles) {
  // The padding is taken off on all four sides. First row: 300 / 3 = 100 pixels per column, so
  // column 1 starts at 100 + 4 = 104 and is 100 - 8 = 92 wide. Third row: 410 / 4 = 102.5 per
  // column, so two columns are 205 - 4 = 201 wide, and two rows of 100 are 200 - 4 = 196 high.
  const TCwPlaceCase cases[] = {
      {3, 1, 4, {300, 100}, {1, 0, 1, 1}, {104, 4, 92, 92}},
      {3, 1, 0, {301, 100}, {2, 0, 1, 1}, {201, 0, 100, 100}},  // 100.333 x 2 = 200.67 -> 201
      {4, 3, 2, {410, 300}, {1, 1, 2, 2}, {104, 102, 201, 196}},  // 2 + 102.5 -> 2 + 102 (even)
  };
  for (const TCwPlaceCase& c : cases) {
    SCOPED_TRACE(c.gw * 10 + c.gh);
    TCwWall x(c.gw, c.gh);
    x.w.control->SetPadding(c.padding);
    x.Cart("a.wav", 5, c.cells.topLeft(), c.cells.size());
    TCartwallPageForm* view = x.View();
    // The fixed size keeps the layout from changing the area again, and info->Resize() then
    // recomputes the panel from it. Both are needed before the geometry is read.
    view->ItemsPanel()->setFixedSize(c.area);
    view->ItemsPanel()->resize(c.area);
    TCartwallItemInfo* info = view->ItemInfos()[0].get();
    info->Resize();
    EXPECT_EQ(info->Form()->geometry(), c.panel);
    const int l = c.panel.x(), t = c.panel.y(), w = c.panel.width(), h = c.panel.height();
    // Handles 0 to 7 run clockwise from the top left corner and 8 is the centre. Edge handles are
    // shifted by 2 pixels and the centre one by 4. For the first row, handle 0 is at (102, 2),
    // handle 8 at (146, 46) and the close button at (172, 8).
    const QPoint nodes[9] = {{l - 2, t - 2},         {l + w / 2 - 2, t - 2}, {l + w - 2, t - 2},
                             {l + w - 2, t + h / 2 - 2}, {l + w - 2, t + h - 2}, {l + w / 2 - 2, t + h - 2},
                             {l - 2, t + h - 2},     {l - 2, t + h / 2 - 2}, {l + w / 2 - 4, t + h / 2 - 4}};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(info->ResizeNode(i)->pos(), nodes[i]) << i;
    EXPECT_EQ(info->CloseButton()->pos(), QPoint(l + w - 24, t + 4));
  }
}

TEST(CartwallPageView, MovingAndResizingStayOnTheGrid) {
  TCwWall x(4, 3);
  x.w.control->SetPadding(0);
  auto a = x.Cart("a.wav", 5, {0, 0}, {2, 1});
  auto b = x.Cart("b.wav", 5, {0, 2});
  TCartwallPageForm* view = x.View();
  // Four columns and three rows on 400 x 300 without padding make cells of exactly 100 x 100
  // pixels, so the pixel offsets below convert to cells at a glance.
  view->ItemsPanel()->setFixedSize(400, 300);
  TCartwallItemInfo* info = view->ItemInfos()[0].get();
  info->Resize();
  // Positioning works with global coordinates and the handle numbers of ResizeNode(): 8 moves the
  // whole cart, 7 drags the left edge and 3 the right edge. The new rectangle is read after
  // EndPositioning().
  const QPoint origin = info->Form()->mapToGlobal(QPoint(0, 0));
  // Far beyond the right edge: stops at gw - width.
  info->BeginPositioning(8, origin);
  info->MovePositioning(8, origin + QPoint(2000, 0));
  info->EndPositioning();
  // 2000 pixels would be 20 columns, but a cart two columns wide on a grid of four can start at
  // column 2 at most.
  EXPECT_EQ(a->GetRect(), QRect(2, 0, 2, 1));
  // The left edge dragged past the grid's start stops at column 0.
  info->BeginPositioning(7, origin);
  info->MovePositioning(7, view->ItemsPanel()->mapToGlobal(QPoint(-500, 10)));
  info->EndPositioning();
  EXPECT_EQ(a->GetRect().left(), 0);
  // A resize never goes below one cell.
  info->BeginPositioning(3, origin);
  info->MovePositioning(3, view->ItemsPanel()->mapToGlobal(QPoint(-300, 10)));
  info->EndPositioning();
  EXPECT_EQ(a->GetRect().width(), 1);
  // A move onto another cart is refused and the panel snaps back.
  const QRect before = a->GetRect();
  const QRect panelBefore = info->Form()->geometry();
  info->BeginPositioning(8, origin);
  // 200 pixels are two rows, so this aims at cell (0, 2), where b lies. Both the stored rectangle
  // and the panel's geometry have to be as before.
  info->MovePositioning(8, origin + QPoint(info->Form()->x() * -1, 200));
  info->EndPositioning();
  EXPECT_EQ(a->GetRect(), before);
  EXPECT_EQ(info->Form()->geometry(), panelBefore);
  (void)b;
}

TEST(CartwallPageView, NumbersGridAndBackgroundClicks) {
  TCwWall x(3, 2);
  // Both options are switched off so that the grid can appear through design mode alone, which the
  // double click on the empty background turns on.
  x.Options({}, {coAlwaysShowGrid, coAlwaysShowGridNumbers});
  TCartwallForm& form = x.Form();
  TCartwallPageForm* view = x.View();
  EXPECT_FALSE(view->GridShown());
  EXPECT_TRUE(view->GridNumbers().empty());
  QWidget* background = view->findChild<QWidget*>(QStringLiteral("pbItemsBackground"));
  QTest::mouseDClick(background, Qt::LeftButton, {}, QPoint(5, 5));
  Settle();
  EXPECT_TRUE(form.DesignMode());
  EXPECT_TRUE(view->GridShown());
  std::vector<int> numbers;
  for (const auto& [cell, n] : view->GridNumbers()) numbers.push_back(n);
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  x.w.control->SetNumbering(cnTopToBottom);
  numbers.clear();
  for (const auto& [cell, n] : view->GridNumbers()) numbers.push_back(n);
  // The cells are still listed row by row; only the numbers change. Counting down the columns of a
  // 3 x 2 grid gives the first column 1 and 2, so the upper row reads 1, 3, 5 and the lower 2, 4,
  // 6.
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 5, 2, 4, 6}));
  // These numberings count occupied cells, and the page has no cart at this point, so the empty
  // grid carries no numbers.
  for (TCartwallNumbering occupied : {cnLeftToRightOccupied, cnTopToBottomOccupied}) {
    x.w.control->SetNumbering(occupied);
    EXPECT_TRUE(view->GridNumbers().empty());
  }
  // In design mode a press on a cart selects it and does not start it.
  auto cart = x.Cart("a.wav", 5, {1, 0});
  TCartPlayerForm* panel = x.Panel(0);
  // Press and release at one point are what would start the cart outside design mode.
  QTest::mousePress(panel->TitleBox(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(panel->TitleBox(), Qt::LeftButton, {}, QPoint(5, 5));
  Settle();
  EXPECT_NE(x.w.Player(cart)->GetState(), psPlaying);
  ASSERT_NE(view->SelectedItemInfo(), nullptr);
  EXPECT_TRUE(form.Toolbar().GetButton(ctbColor)->isEnabled());
  // A click on the background clears the selection and disables Color.
  ClickOn(background, QPoint(5, 5));
  // The click lands in the first cell while the cart lies in the second, so it reaches the
  // background. The Color button depends on a selected cart and goes off with the selection.
  EXPECT_EQ(view->SelectedItemInfo(), nullptr);
  EXPECT_FALSE(form.Toolbar().GetButton(ctbColor)->isEnabled());
  // The design-mode close button removes the cart.
  ClickOn(view->ItemInfos()[0]->CloseButton());
  EXPECT_EQ(x.w.Page()->GetItems()->GetCount(), 0);
  EXPECT_TRUE(view->ItemInfos().empty());
}

TEST(CartwallPageView, RemovingACartKeepsTheOtherPanels) {
  TCwWall x(3, 1);
  auto a = x.Cart("a.wav", 20, {0, 0});
  auto b = x.Cart("b.wav", 20, {1, 0});
  auto c = x.Cart("c.wav", 20, {2, 0});
  TCartwallPageForm* view = x.View();
  TCartPlayerForm* first = x.Panel(0);
  TCartPlayerForm* last = x.Panel(2);
  // The last cart plays during the removal, so rebuilding or reloading it would show up as an
  // interruption.
  x.w.Player(c)->Play();
  x.Render(1);
  x.w.Page()->GetItems()->Remove(b);
  Settle();
  ASSERT_EQ(view->ItemInfos().size(), 2u);
  // The pointers are compared, not just the count: the remaining panels must be the same objects
  // as before. The one at index 2 has moved up to index 1.
  EXPECT_EQ(view->ItemInfos()[0]->Form(), first);
  EXPECT_EQ(view->ItemInfos()[1]->Form(), last);
  EXPECT_EQ(x.w.Player(c)->GetState(), psPlaying);
  (void)a;
}

TEST(CartwallPageView, ANonAudioCartIsRefused) {
  TCwWall x;
  TCartwallSkin skin(x.w.s.env.instance);
  auto plain = CreateObject<TBaseCartwallItem>(x.w.s.env.instance);
  QWidget parent;
  // The message is part of what is checked, which EXPECT_THROW could not do, hence the explicit
  // catch. FAIL() covers the case that the constructor accepts the item.
  try {
    TCartwallItemInfo info(x.w.s.env.instance, &parent, QIcon(), x.w.control, x.w.Page(), nullptr, plain, skin);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Invalid item class"));
  }
}

// ---- page properties --------------------------------------------------------------------------

// Files given to a page that has fewer free carts than files: those that find a cart are placed,
// and the operator is told how many did not; nothing else changes.
struct TNoRoomCase {
  const char* name;
  bool drop;          // dropped from another program; otherwise chosen in "Open audio files..."
  // The page is one row of three cells, so free cells are 3 - cartsBefore and the rest is what the
  // message counts. Six files on an empty page leave 6 - 3 = 3 over; three files with one cart
  // present leave 3 - 2 = 1.
  int files, cartsBefore, cartsAfter;
  const char* told;   // nullptr: nothing
};

TEST(CartwallPageView, FilesThatFindNoCartAreCounted) {
  const TNoRoomCase cases[] = {
      {"six chosen for three carts", false, 6, 0, 3, "3 files did not fit on the page."},
      {"two chosen for three carts", false, 2, 0, 2, nullptr},
      {"three dropped for two free carts", true, 3, 1, 3, "1 files did not fit on the page."},
      {"two dropped for two free carts", true, 2, 1, 3, nullptr},
  };
  for (const TNoRoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCwWall x(3, 1);
    TCartwallForm& form = x.Form();
    // The existing cart takes the last cell, so the two free ones are the first two, where the
    // pointer is.
    if (c.cartsBefore > 0) x.Cart("there.wav", 5, {2, 0});
    const QString folder = QString::fromStdString(x.w.s.env.TempFile("files"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList names;
    QList<QUrl> urls;
    for (int i = 0; i < c.files; ++i) {
      names << QStringLiteral("f%1.wav").arg(i);
      urls << QUrl::fromLocalFile(QString::fromStdString(
          MakeRamp((folder + u'/' + names.back()).toStdString(), 2)));
    }
    QWidget* page = x.View();
    // A sixth of the width is the middle of the first of three columns. The menu is opened at this
    // point and the drop falls on it too.
    const QPoint firstCell = page->mapToGlobal(QPoint(page->width() / 6, page->height() / 2));
    QCursor::setPos(firstCell);
    QStringList told;
    // The answers are queued in the order the dialogs come: the file dialog first when files are
    // chosen, then the message box. If no box appears its answer goes unused and told stays empty.
    std::deque<TModalResponder::TAction> answers;
    if (!c.drop)
      answers.push_back([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder);
        // All files of the folder chosen in its listing, as Ctrl+A there does.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // The file dialog fills its listing in the background, so Ctrl+A has to wait until every
        // file has a row; earlier it would select too few and change the expected counts.
        const bool listed = list && buttons && RunEventsUntil([&] {
          return list->model()->rowCount(list->rootIndex()) == int(names.size());
        }, 10000);
        EXPECT_TRUE(listed);
        // Each failing path rejects the dialog, because a modal dialog left open would keep the
        // test from going on.
        if (!listed) return dialog->reject();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        const bool ready = RunEventsUntil([&] { return buttons->button(QDialogButtonBox::Open)->isEnabled(); }, 5000);
        EXPECT_TRUE(ready);
        if (!ready) return dialog->reject();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        if (dialog->isVisible()) {
          ADD_FAILURE() << "the dialog took no files: " << dialog->selectedFiles().join(u' ').toStdString();
          dialog->reject();
        }
      });
    answers.push_back([&](QWidget* modal) {
      told << qobject_cast<QMessageBox*>(modal)->text();
      AnswerBox(modal, QMessageBox::Ok);
    });
    TModalResponder responder(std::move(answers));
    if (c.drop) {
      QMimeData data;
      data.setUrls(urls);
      const QPoint at = page->mapFromGlobal(firstCell);
      // The page gets the enter event before the drop, as in a real drag, with the same data and
      // position.
      QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(page, &enter);
      QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(page, &drop);
    } else {
      QMenu* menu = form.PopupMenu();
      menu->popup(firstCell);
      ASSERT_TRUE(RunEventsUntil([&] { return menu->isVisible(); }, 5000));
      QAction* open = menu->findChild<QAction*>(QStringLiteral("miOpenAudioFiles"));
      ASSERT_NE(open, nullptr);
      // The action is hit through its place in the menu, as a user would, so the menu must already
      // be visible and laid out.
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
    }
    Settle();
    // One answer for the file dialog and one for the message box, if the row has them: two in the
    // first row, none in the last.
    const int expectedAnswers = (c.drop ? 0 : 1) + (c.told ? 1 : 0);
    RunEventsUntil([&] { return responder.Answered() >= expectedAnswers; }, c.told ? 10000 : 500);
    Settle();
    EXPECT_EQ(x.w.Page()->GetItems()->GetCount(), c.cartsAfter);
    EXPECT_EQ(told, c.told ? QStringList{QString::fromLatin1(c.told)} : QStringList());
    // Files left over must not be moved to a page made for them.
    EXPECT_EQ(x.w.control->GetPages()->GetCount(), 1);
  }
}

TEST(CartwallPageProperties, SequenceCleanedDistinctAndEmpty) {
  TCwWall x;
  auto a = x.Cart("a.wav", 5, {0, 0});
  auto b = x.Cart("b.wav", 5, {1, 0});
  auto c = x.Cart("c.wav", 5, {2, 0});
  // With equal captions the dialog can tell the two carts apart only by their IDs, which the later
  // check for a's ID relies on.
  b->GetPlaylistItem()->SetTitle(a->GetPlaylistItem()->GetTitle());  // one caption for two carts
  Ref<IStrings> sequence = FactoryOf(x.w.s.env.instance).CreateStrings();
  sequence->Add(c->GetID());
  // An ID that belongs to no cart. It is left out when the dialog loads, so two of the three
  // entries show and a alone is available; Apply() then stores the shortened sequence even without
  // any editing.
  sequence->Add(QStringLiteral("{gone}"));
  sequence->Add(b->GetID());
  x.w.Page()->SetSequence(sequence);
  Settle();
  TEditCartwallPageForm dialog(nullptr, x.w.s.env.instance, x.w.Page());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cartwall Page Properties"));
  ASSERT_EQ(dialog.SequenceList()->count(), 2);
  ASSERT_EQ(dialog.AvailableList()->count(), 1);
  dialog.Apply();
  QStringList stored;
  for (int i = 0; i < x.w.Page()->GetSequence()->GetCount(); ++i) stored << x.w.Page()->GetSequence()->GetItem(i);
  EXPECT_EQ(stored, (QStringList{c->GetID(), b->GetID()}));
  // The available cart shares b's caption but stays a.
  dialog.DropOnSequence(dialog.AvailableList(), 0, 0);
  dialog.Apply();
  // The drop was made at index 0, so a now stands before c and b.
  EXPECT_EQ(x.w.Page()->GetSequence()->GetItem(0), a->GetID());
  // Everything back: an empty sequence.
  while (dialog.SequenceList()->count() > 0) dialog.DropOnAvailable(dialog.SequenceList(), 0);
  dialog.Apply();
  EXPECT_EQ(x.w.Page()->GetSequence()->GetCount(), 0);
}

// ---- window -----------------------------------------------------------------------------------

TEST(CartwallWindow, ToolbarOrderWidthsAndModeButtons) {
  TCwWall x;
  TCartwallForm& form = x.Form();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Cartwall"));
  TALButtonToolbarController& bar = form.Toolbar();
  const QStringList keys{"Menu",  "Favorites", "NewPage",  "OpenPage", "SavePage", "ClosePage",
                         "DesignMode", "Color", "Waveform", "OnAir",    "PFL",      "Next"};
  for (int i = 0; i < bar.Count(); ++i) EXPECT_EQ(bar.Key(i), keys[i]);
  EXPECT_EQ(bar.GetButton(ctbOnAir)->width(), 100);
  EXPECT_EQ(bar.GetButton(ctbPFL)->width(), 100);
  EXPECT_EQ(bar.GetButton(ctbNext)->width(), 80);
  EXPECT_EQ(bar.GetSkin(ctbOnAir).GetColor(bsActive), RGBToColor(231, 76, 60));
  EXPECT_EQ(bar.GetSkin(ctbOnAir).GetColor(bsDisabledActive), RGBToColor(231, 76, 60));
  EXPECT_EQ(bar.GetSkin(ctbPFL).GetColor(bsActiveHover), RGBToColor(241, 196, 15));
  // Wide enough for every button: a narrower bar leaves whole buttons out.
  form.resize(1200, form.height());
  // Lets the layout act on the new width before the button positions are compared.
  QApplication::processEvents();
  EXPECT_LT(bar.GetButtonPanel(ctbDesignMode)->x(), bar.GetButtonPanel(ctbOnAir)->x());
  EXPECT_LT(bar.GetButtonPanel(ctbOnAir)->x(), bar.GetButtonPanel(ctbPFL)->x());
  EXPECT_FALSE(bar.IsVisible(ctbFavorites));

  // ON and PFL clicks switch the modes.
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamOnAir);
  ClickOn(bar.GetButton(ctbOnAir));
  // From ON, the ON button switches the wall OFF. From PFL the same button goes straight to ON,
  // without passing through OFF.
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamOffAir);
  ClickOn(bar.GetButton(ctbPFL));
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamPFL);
  EXPECT_TRUE(bar.GetButton(ctbPFL)->Active());
  ClickOn(bar.GetButton(ctbOnAir));
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamOnAir);
  ClickOn(bar.GetButton(ctbPFL));
  ClickOn(bar.GetButton(ctbPFL));
  // The first click goes from ON to PFL, the second to OFF: leaving PFL does not bring back the
  // mode that was set before it.
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamOffAir);
  // VT: the ON button reads VT, is active, and neither button does anything.
  x.w.control->SetOnAirModeEx(oamVT, true);
  Settle();
  EXPECT_EQ(bar.GetButton(ctbOnAir)->Caption(), QStringLiteral("VT"));
  EXPECT_TRUE(bar.GetButton(ctbOnAir)->Active());
  EXPECT_FALSE(bar.GetButton(ctbOnAir)->isEnabled());
  EXPECT_FALSE(bar.GetButton(ctbPFL)->isEnabled());
  // The handler is called directly because a disabled button swallows mouse clicks. It has to
  // refuse on its own account while the wall is in VT mode.
  form.ToolbarButtonClick(ctbOnAir);
  form.ToolbarButtonClick(ctbPFL);
  Settle();
  EXPECT_EQ(x.w.control->GetOnAirMode(), oamVT);
}

TEST(CartwallWindow, OptionsMenuLeavesToolbarPanelsAlone) {
  TCwWall x;
  TCartwallForm& form = x.Form();
  form.PreparePopupMenu();
  QMenu* numbering = form.PopupMenu()->findChild<QMenu*>(QStringLiteral("miNumbering"));
  QMenu* options = form.PopupMenu()->findChild<QMenu*>(QStringLiteral("miOptions"));
  ASSERT_TRUE(numbering && options);
  // The entries are addressed by position below, so the counts are checked first; adding an entry
  // means looking at those indexes again.
  EXPECT_EQ(numbering->actions().size(), 5);
  ASSERT_EQ(options->actions().size(), 17);
  for (QAction* entry : options->actions()) {
    EXPECT_NE(entry->text(), QStringLiteral("Show ON button in toolbar"));
    EXPECT_NE(entry->text(), QStringLiteral("Show PFL button in toolbar"));
  }
  numbering->actions()[3]->trigger();
  EXPECT_EQ(x.w.control->GetNumbering(), cnTopToBottom);
  options->actions()[0]->trigger();  // logging off
  Settle();
  const TCartwallOptions now = x.w.control->GetOptions();
  EXPECT_FALSE(now.Contains(coLogging));
  // Toggling one entry writes the option set back, so the two options that have no entry here must
  // come through unchanged. The buttons themselves remain visible all the same.
  EXPECT_FALSE(now.Contains(coOnAirButton));
  EXPECT_FALSE(now.Contains(coPFLButton));
  EXPECT_TRUE(now.Contains(coAlwaysShowGrid));
  EXPECT_TRUE(form.Toolbar().IsVisible(ctbOnAir));
  EXPECT_TRUE(form.Toolbar().IsVisible(ctbPFL));
}

TEST(CartwallWindow, NoPageStateTabsAndClosing) {
  TCwWall x;
  TCartwallForm& form = x.Form();
  while (x.w.control->GetPages()->GetCount() > 0) x.w.control->DeletePage(0);
  Settle();
  // The window stays usable without a page: the view is gone, and the commands that need a page
  // are disabled or hidden.
  EXPECT_EQ(form.PageForm(), nullptr);
  EXPECT_FALSE(form.Toolbar().GetButton(ctbNext)->isEnabled());
  EXPECT_FALSE(form.Toolbar().GetButton(ctbClosePage)->isEnabled());
  EXPECT_FALSE(form.Toolbar().GetButton(ctbColor)->isEnabled());
  EXPECT_FALSE(form.SaveMenu()->findChild<QAction*>(QStringLiteral("miSavePage"))->isEnabled());
  form.PreparePopupMenu();
  EXPECT_FALSE(form.PopupMenu()->findChild<QAction*>(QStringLiteral("miRenamePage"))->isVisible());
  EXPECT_FALSE(form.PopupMenu()->findChild<QAction*>(QStringLiteral("miPageSettings"))->isVisible());

  // Tabs: caption, file title, "(Untitled)"; "*" only before the first two while modified.
  ClickOn(form.AddPageButton());
  ClickOn(form.AddPageButton());
  ASSERT_EQ(form.Tabs()->count(), 2);
  auto first = x.w.control->GetPages()->GetItem(0);
  auto second = x.w.control->GetPages()->GetItem(1);
  first->SetCaption(QStringLiteral("Jingles"));
  second->SetFilename(QStringLiteral("/tmp/beds.vcp"));
  // Cleared after the naming, so that a star seen later can only come from the cart added below.
  first->SetModified(false);
  second->SetModified(false);
  Settle();
  EXPECT_EQ(form.Tabs()->tabText(0), QStringLiteral("Jingles"));
  // The tab shows the file's name without folder and extension.
  EXPECT_EQ(form.Tabs()->tabText(1), QStringLiteral("beds"));
  x.Cart("a.wav", 20, {0, 0}, {1, 1}, second);
  Settle();
  EXPECT_TRUE(second->GetModified());
  EXPECT_EQ(form.Tabs()->tabText(1), QStringLiteral("*beds"));
  second->SetFilename({});
  Settle();
  EXPECT_EQ(form.Tabs()->tabText(1), QStringLiteral("(Untitled)"));
  EXPECT_EQ(form.Tabs()->currentIndex(), 1);
  ASSERT_NE(form.PageForm(), nullptr);
  // A page with a playing cart closes neither by the toolbar nor by its tab.
  second->GetPlayerControl(0)->Play();
  Settle();
  EXPECT_FALSE(form.Toolbar().GetButton(ctbClosePage)->isEnabled());
  EXPECT_FALSE(form.ClosePage(1));
  // Stands in for a click on the tab's own close button, which has to come to the same refusal as
  // ClosePage().
  emit form.Tabs()->tabCloseRequested(1);
  Settle();
  EXPECT_EQ(x.w.control->GetPages()->GetCount(), 2);
  second->StopAll();
  Settle();
  // Choosing a tab makes its page active.
  form.Tabs()->setCurrentIndex(0);
  Settle();
  EXPECT_EQ(x.w.control->GetActivePageIndex(), 0);
}

struct TCwSaveCase {
  const char* name;
  // The first two become options of the wall; modified and empty describe the page at the moment
  // of closing.
  bool saveConfirmation, closeConfirmation, modified, empty;
  const char* question;  // nullptr: none asked
  QMessageBox::StandardButton answer;
  bool closed;
};

TEST(CartwallWindow, SaveQuestionsWhenClosingAPage) {
  // The save question needs a modified page and the save option; with that option off, a modified
  // page closes without any question in the first row. The close question is seen for an
  // unmodified page that has a cart on it, and No there keeps the page, whereas No to the save
  // question closes it and drops the changes.
  const TCwSaveCase cases[] = {
      {"no confirmation", false, true, true, false, nullptr, QMessageBox::NoButton, true},
      {"modified: No discards", true, false, true, false, "Cartwall page has been modified. Save it?",
       QMessageBox::No, true},
      {"modified: Cancel keeps", true, false, true, false, "Cartwall page has been modified. Save it?",
       QMessageBox::Cancel, false},
      {"unmodified, close question: No", true, true, false, false, "Close page?", QMessageBox::No, false},
      {"unmodified, close question: Yes", true, true, false, false, "Close page?", QMessageBox::Yes, true},
      {"unmodified without close option", true, false, false, false, nullptr, QMessageBox::NoButton, true},
      {"unmodified empty page", true, true, false, true, nullptr, QMessageBox::NoButton, true},
  };
  for (const TCwSaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCwWall x;
    TCartwallForm& form = x.Form();
    // Both options are cleared first, so that a row does not depend on their defaults.
    x.Options({}, {coSaveConfirmation, coPageCloseConfirmation});
    TCartwallOptions options = x.w.control->GetOptions();
    if (c.saveConfirmation) options.Include(coSaveConfirmation);
    if (c.closeConfirmation) options.Include(coPageCloseConfirmation);
    x.w.control->SetOptions(options);
    if (!c.empty) x.Cart("a.wav", 5, {0, 0});
    // Set after the cart has been added, because adding a cart marks the page as modified.
    x.w.Page()->SetModified(c.modified);
    Settle();
    // Stays empty when no box comes up, which is how the rows without a question are told from the
    // others.
    QString asked;
    TModalResponder answers({[&](QWidget* modal) {
      asked = qobject_cast<QMessageBox*>(modal)->text();
      AnswerBox(modal, c.answer);
    }});
    const bool closed = form.ClosePage(0);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(asked, c.question ? QString::fromLatin1(c.question) : QString());
    EXPECT_EQ(x.w.control->GetPages()->GetCount(), c.closed ? 0 : 1);
  }
}

TEST(CartwallWindow, OpenPageActivatesAnOpenFileAndDropsMakePages) {
  TCwWall x;
  TCartwallForm& form = x.Form();
  x.Cart("a.wav", 5, {0, 0});
  const QString file = QString::fromStdString(x.w.s.env.TempFile("page.vcp"));
  x.w.Page()->SaveToFile(file);
  // The new page becomes active, so the return to index 0 below is the work of OpenPage(), which
  // finds the file already open and adds no second copy.
  x.w.control->AddPage(true);
  Settle();
  ASSERT_EQ(x.w.control->GetActivePageIndex(), 1);
  form.OpenPage(file);
  Settle();
  EXPECT_EQ(x.w.control->GetPages()->GetCount(), 2);
  EXPECT_EQ(x.w.control->GetActivePageIndex(), 0);
  // Page items open as pages, audio items go onto one new page.
  auto dropped = FactoryOf(x.w.s.env.instance).CreatePlaylist();
  auto pageItem = CreateObject<TCartwallPagePlaylistItem>(x.w.s.env.instance);
  const QString other = QString::fromStdString(x.w.s.env.TempFile("other.vcp"));
  // The copy has a path of its own, so it does not count as the page that is already open.
  ASSERT_TRUE(QFile::copy(file, other));
  pageItem->SetFilename(other);
  dropped->Add(x.w.s.Ramp("b.wav", 3));
  dropped->Add(pageItem);
  dropped->Add(x.w.s.Ramp("c.wav", 3));
  form.ItemsDropped(dropped);
  Settle();
  // Two pages were there, the page item adds one and the two audio items share another: 2 + 1 + 1
  // = 4. The page item lies between the audio items, so they are collected across it, and their
  // page comes last.
  ASSERT_EQ(x.w.control->GetPages()->GetCount(), 4);
  EXPECT_EQ(x.w.control->GetPages()->GetItem(2)->GetFilename(), other);
  EXPECT_EQ(x.w.control->GetPages()->GetItem(3)->GetItems()->GetCount(), 2);
}

TEST(CartwallWindow, TextCommandsHeightAndFavorites) {
  TCwWall x(4, 3, false);
  const QString folder = QString::fromStdString(x.w.s.env.TempFile("favs"));
  QDir().mkpath(folder);
  // Written out of alphabetical order and with one foreign extension, so that both sorting and
  // filtering have something to do.
  for (const char* name : {"b.vcp", "a.vcp", "z.vrc", "c.txt"}) QFile(folder + u'/' + QLatin1String(name)).open(QIODevice::WriteOnly);
  x.w.s.env.WriteSetting(ccGUI, QStringLiteral("Cartwall Favorites"), QStringLiteral("Item0"),
                         QStringLiteral("/single/page.vcp"));
  x.w.s.env.WriteSetting(ccGUI, QStringLiteral("Cartwall Favorites"), QStringLiteral("Item1"), folder);
  x.Start();
  TCartwallForm& form = x.Form();
  // An entry naming a file is taken as it stands, even though no such file exists; an entry naming
  // a folder is replaced by the page files in it, sorted by name. The order of the entries is
  // kept.
  EXPECT_EQ(form.Favorites(), (QStringList{"/single/page.vcp", folder + "/a.vcp", folder + "/b.vcp", folder + "/z.vrc"}));
  EXPECT_TRUE(form.Toolbar().IsVisible(ctbFavorites));
  EXPECT_EQ(form.FavoritesMenu()->actions()[1]->text(), QStringLiteral("a"));
  form.ResizeVertically();
  // The height follows the number of rows, three on this 4 x 3 wall: 288 + 63 + 10 = 361.
  EXPECT_EQ(form.height(), 96 * 3 + 63 + 10);
  // Hide, show and toggle in turn leave the window hidden. The spellings vary on purpose: lower
  // case and a trailing slash must work as well.
  for (const char* command : {"CARTWALL HIDE", "cartwall show", "CARTWALL SHOW/HIDE/"}) {
    x.w.SendCommand(QString::fromLatin1(command));
    Settle();
  }
  EXPECT_FALSE(form.isVisible());
  x.w.SendCommand(QStringLiteral("CARTWALL SHOW/HIDE"));
  Settle();
  EXPECT_TRUE(form.isVisible());
}

TEST(CartwallWindow, CurrentCartOfEqualTicksIsTheLaterPages) {
  TCwWall x;
  TCartwallForm& form = x.Form();
  auto a = x.Cart("a.wav", 10, {0, 0});
  // The page is added without being activated, so w.Page() still means the first page when its
  // ticks are read.
  auto second = x.w.control->AddPage(false);
  auto b = x.Cart("b.wav", 10, {0, 0}, {1, 1}, second);
  // Both start in the same rendered block: one tick.
  x.w.Player(a)->Play();
  x.w.Player(b, second)->Play();
  x.Render(0.5);
  Ref<ICartwallItem> itemA, itemB;
  int64_t tickA = 0, tickB = 0;
  x.w.Page()->GetCurrentItemEx(itemA, tickA);
  second->GetCurrentItemEx(itemB, tickB);
  // The tie is the premise of the test, so it is asserted before the result. With equal ticks the
  // later page wins, even though the first one is active.
  ASSERT_EQ(tickA, tickB);
  EXPECT_EQ(form.CurrentItem(), b);
}

}  // namespace
}  // namespace velora::test
