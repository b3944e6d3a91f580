// The cart wall's four configuration pages on a real instance with the cart wall module over a
// temporary root folder: the General page's keys and defaults, the window position list (one screen
// offscreen, two under Xvfb), the grid size with the cart nodes the audio devices page then lists;
// the Options page's sets; the Favorites list's loading, saving, swapping by dragging and its
// dialogs; the Colors page's mode, brightness bars, previews and colour forms; and that the pages
// come with the playout module and never show in the control panel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "framework/conversions.h"
#include "editors/editors_test_support.h"
#include "gui/audio_devices_config_page.h"
#include "gui/button_skin.h"
#include "gui/config_dialog.h"
#include "gui/config_page_pictures.h"
#include "gui/config_pages_test_support.h"
#include "gui/control_panel.h"
#include "gui/gui_test_support.h"
#include "gui/progress_bar_drawing.h"
#include "gui/xvfb_test_support.h"
#include "playout/cartwall_module.h"
#include "playout/playout_module.h"
#include "playout_ui/cartwall/cartwall_config_pages.h"
#include "playout_ui/cartwall/cartwall_skin.h"
#include "playout_ui/main/playout_main_window.h"

using namespace velora;
using test::Find;

namespace {

// One list serves the fixture and the tests that build their own instance. As a static inside the
// function it is filled on the first call, not during static initialisation, so it does not depend
// on the order in which the modules' own statics are set up.
const TModuleClassList& CartwallPageClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  return classes;
}

// Collecting every entry into one list lets a single comparison cover the wording, the order and
// the number of entries; an extra or missing entry fails as well as a changed one. The overload
// below does the same for list widgets.
QStringList Texts(QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}
QStringList Texts(QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}
// "x" for a checked entry, "-" for an unchecked one, in list order.
QString Checks(QListWidget* list) {
  // The result has one character per entry, so its length also pins the number of entries. A
  // partially checked entry would read as "-", since only Qt::Checked counts.
  QString checks;
  for (int i = 0; i < list->count(); ++i) checks += list->item(i)->checkState() == Qt::Checked ? u'x' : u'-';
  return checks;
}

// The cart numbers (1 and up) of the playback nodes the device configuration holds now.
QSet<int> NumberedCarts(const Ref<IInstanceData>& instance, QStringList* ids = nullptr) {
  // The cast to the services interface is by reference and throws std::bad_cast if the instance
  // lacks it. The node list is fetched anew in each call, so a test sees the change by calling
  // again after an edit.
  auto* config =
      dynamic_cast<TAudioDeviceConfig*>(dynamic_cast<IInstanceServices&>(*instance).GetDeviceConfig().get());
  const TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  // The number must stand between "Cartwall_" at the start of the ID and another underscore:
  // "Cartwall_12_" followed by anything gives 12. Being static, the pattern is compiled once for
  // all calls.
  static const QRegularExpression numbered(QStringLiteral("^Cartwall_(\\d+)_"));
  QSet<int> carts;
  for (int i = 0; i < info.Nodes.Count(); ++i) {
    const QString id = info.Nodes.At(i).Node.ID;
    const QRegularExpressionMatch match = numbered.match(id);
    // Three kinds of node are passed over: IDs without a number, numbers below 1 (so "Cartwall_0_"
    // is not a cart), and IDs containing "_Region". A number too large for an int converts to 0
    // and drops out the same way.
    if (!match.hasMatch() || match.captured(1).toInt() < 1 || id.contains(QLatin1String("_Region"))) continue;
    // A cart with several nodes appears once in the set, while `ids` receives every matching node
    // ID. `ids` is appended to, not cleared, so the caller passes an empty list.
    carts.insert(match.captured(1).toInt());
    if (ids) *ids << id;
  }
  return carts;
}

// The expected counterpart of NumberedCarts: CartRange(3) is {1, 2, 3}, and a count of 0 gives the
// empty set. Comparing sets shows gaps and surplus carts, which a bare count would miss.
QSet<int> CartRange(int count) {
  QSet<int> carts;
  for (int n = 1; n <= count; ++n) carts.insert(n);
  return carts;
}

// A click on the check box's indicator (the box spans the page; its middle is beside the caption).
void ClickCheckBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }

// Googletest builds a new fixture object for each test, so every TEST_F starts with an empty
// folder and its own instance, and no stored key carries over from one test to the next.
class CartwallPages : public ::testing::Test {
 protected:
  CartwallPages() : gui_(root_.path(), CartwallPageClasses()) {}
  IConfiguration& Config() { return *gui_.instance->GetConfig(); }
  // Reads a key with "(none)" as the fallback, so a key that was not written or was deleted can be
  // told from one stored empty. The tables below use the same text as the expected value for a
  // missing key.
  QString Key(const QString& category, const char* section, const char* key) {
    return Config().ReadString(category, QString::fromLatin1(section), QString::fromLatin1(key), "(none)");
  }

  // The order of these two members matters: the folder must exist before gui_ is built from its
  // path, and because members are destroyed in reverse, it is still there while the instance shuts
  // down.
  QTemporaryDir root_;
  test::TGUIInstance gui_;
};

// --- General ---------------------------------------------------------------------------------------

TEST_F(CartwallPages, GeneralPageShowsAndSavesTheDefaultsOfAFreshConfiguration) {
  {
    // The form lives in its own block, so it is gone before the keys are read: what the checks
    // further down find comes from SavePermanently and from the configuration, not from a live
    // page.
    TCartwallGeneralConfigPageForm form(nullptr, gui_.instance, false);
    EXPECT_TRUE(Find<QCheckBox>(&form, "cbEnabled")->isChecked());
    EXPECT_EQ(Find<QCheckBox>(&form, "cbEnabled")->text(), QStringLiteral("Enable Cartwall"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edPlayerCountX")->text(), QStringLiteral("3"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edPlayerCountY")->text(), QStringLiteral("1"));
    // The label shows the product of the two fields, here 3 x 1.
    EXPECT_EQ(Find<QLabel>(&form, "lblPlayerCount")->text(), QStringLiteral("= 3 players"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbNumbering")->currentText(), QStringLiteral("Left to right"));
    EXPECT_EQ(Texts(Find<QComboBox>(&form, "cbNumbering")),
              (QStringList{"None", "Left to right", "Left to right (occupied positions only)", "Top to bottom",
                           "Top to bottom (occupied positions only)"}));
    // The box shows captions while the configuration stores other names: ON is saved as "OnAir"
    // and OFF as "OffAir", as the saved values here and in the next test show. The numbering box
    // works alike, with "Left to right" saved as "LeftToRight".
    EXPECT_EQ(Texts(Find<QComboBox>(&form, "cbDefaultOnAirMode")), (QStringList{"ON", "OFF", "PFL"}));
    EXPECT_EQ(Find<QComboBox>(&form, "cbDefaultOnAirMode")->currentText(), QStringLiteral("ON"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edEOFWarning")->text(), QStringLiteral("10"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edCartwallFadeDuration")->text(), QStringLiteral("0"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbTimeFormatRemain")->currentText(), QStringLiteral("hh:n!n:ss"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbTimeFormatRamp")->currentText(), QStringLiteral("ss"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbTimeFormatRamp")->count(), 6);
    EXPECT_EQ(Find<QComboBox>(&form, "cbPosition")->currentIndex(), 0);
    auto* windowOptions = Find<QListWidget>(&form, "clbWindowOptions");
    EXPECT_EQ(Texts(windowOptions), (QStringList{"Visible at startup", "Always on top",
                                                 "Remember window position and size",
                                                 "Show Cartwall button in toolbar"}));
    // Read against the captions above: everything but "Always on top" starts checked. The saved
    // values below mirror this as OpenAtStartup on, AlwaysOnTop off, RememberPosition on and
    // AlwaysShowButton on.
    EXPECT_EQ(Checks(windowOptions), QStringLiteral("x-xx"));
    form.SavePermanently();
  }
  // The categories are spelled out here instead of using ccMain and ccGUI, so the table pins the
  // names as stored. Saving an untouched page writes the defaults out in full; the exception is
  // Monitor, which stays absent while the window is embedded.
  const struct {
    const char* category;
    const char* key;
    const char* value;
  } saved[] = {{"Velora", "Enabled", "on"},         {"Velora", "PlayerCountX", "3"},
               {"Velora", "PlayerCountY", "1"},     {"Velora", "Numbering", "LeftToRight"},
               {"Velora", "DefaultOnAirMode", "OnAir"}, {"Velora", "EOFWarning", "10"},
               {"Velora", "FadeDuration", "0"},     {"gui", "TimeFormatRemain", "hh:n!n:ss"},
               {"gui", "TimeFormatRamp", "ss"},     {"gui", "OwnWindow", "off"},
               {"gui", "Monitor", "(none)"},        {"gui", "OpenAtStartup", "on"},
               {"gui", "AlwaysOnTop", "off"},       {"gui", "RememberPosition", "on"},
               {"gui", "AlwaysShowButton", "on"}};
  for (const auto& s : saved)
    EXPECT_EQ(Key(QString::fromLatin1(s.category), "Cartwall", s.key), QString::fromLatin1(s.value)) << s.key;
}

TEST_F(CartwallPages, GeneralPageStoredValuesShownAndChangesSaved) {
  // Each value differs from the default checked in the test above, so a page that ignored the
  // configuration and showed its defaults would fail here.
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Enabled", "off"}, {"Numbering", "TopToBottom"}, {"DefaultOnAirMode", "PFL"}, {"EOFWarning", "25"}})
    Config().WriteString(ccMain, "Cartwall", key, value);
  // A format of the user's own, not the default one. It has to be shown as it is and come through
  // the save unchanged, which the last checks of this test confirm.
  Config().WriteString(ccGUI, "Cartwall", "TimeFormatRemain", "nn:ss custom");
  Config().WriteString(ccGUI, "Cartwall", "AlwaysOnTop", "on");
  {
    TCartwallGeneralConfigPageForm form(nullptr, gui_.instance, false);
    // The page must be on screen before input is simulated: setFocus takes effect in a shown
    // window, and the item rectangles used for the clicks need a finished layout.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(Find<QCheckBox>(&form, "cbEnabled")->isChecked());
    EXPECT_EQ(Find<QComboBox>(&form, "cbNumbering")->currentText(), QStringLiteral("Top to bottom"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbDefaultOnAirMode")->currentText(), QStringLiteral("PFL"));
    EXPECT_EQ(Find<QLineEdit>(&form, "edEOFWarning")->text(), QStringLiteral("25"));
    EXPECT_EQ(Find<QComboBox>(&form, "cbTimeFormatRemain")->currentText(), QStringLiteral("nn:ss custom"));
    // AlwaysOnTop was stored as on and the other three keys are missing, so their defaults fill
    // in: "x-xx" becomes "xxxx".
    EXPECT_EQ(Checks(Find<QListWidget>(&form, "clbWindowOptions")), QStringLiteral("xxxx"));

    ClickCheckBox(Find<QCheckBox>(&form, "cbEnabled"));
    auto* mode = Find<QComboBox>(&form, "cbDefaultOnAirMode");
    mode->setFocus();
    // One step up from PFL, the third entry, lands on OFF, the second, which is why "OffAir" is
    // expected after saving.
    QTest::keyClick(mode, Qt::Key_Up);
    test::TypeInto(Find<QLineEdit>(&form, "edEOFWarning"), QStringLiteral("abc"));
    test::TypeInto(Find<QLineEdit>(&form, "edCartwallFadeDuration"), QStringLiteral("2500"));
    // This box is editable, so a format can be typed freely into its line edit instead of being
    // picked from the list.
    test::TypeInto(Find<QComboBox>(&form, "cbTimeFormatRamp")->lineEdit(), QStringLiteral("s!s"));
    auto* options = Find<QListWidget>(&form, "clbWindowOptions");
    // The click lands in the middle of the row, away from the check indicator, so it only makes
    // the row current; the space key then flips the check. "Visible at startup" goes from on to
    // off and is saved as OpenAtStartup.
    QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, options->visualItemRect(options->item(0)).center());
    QTest::keyClick(options, Qt::Key_Space);
    form.SavePermanently();
  }
  EXPECT_EQ(Key(ccMain, "Cartwall", "Enabled"), QStringLiteral("on"));
  EXPECT_EQ(Key(ccMain, "Cartwall", "DefaultOnAirMode"), QStringLiteral("OffAir"));
  // Letters cannot replace a number: the field keeps the stored value.
  EXPECT_EQ(Key(ccMain, "Cartwall", "EOFWarning"), QStringLiteral("25"));
  EXPECT_EQ(Key(ccMain, "Cartwall", "FadeDuration"), QStringLiteral("2500"));
  EXPECT_EQ(Key(ccGUI, "Cartwall", "TimeFormatRamp"), QStringLiteral("s!s"));
  EXPECT_EQ(Key(ccGUI, "Cartwall", "TimeFormatRemain"), QStringLiteral("nn:ss custom"));
  EXPECT_EQ(Key(ccGUI, "Cartwall", "OpenAtStartup"), QStringLiteral("off"));
}

// A stored voice-track start mode is not offered; the page shows (and saves) ON instead.
TEST_F(CartwallPages, GeneralPageShowsAStoredVoiceTrackStartModeAsOn) {
  Config().WriteString(ccMain, "Cartwall", "DefaultOnAirMode", "VT");
  TCartwallGeneralConfigPageForm form(nullptr, gui_.instance, false);
  EXPECT_EQ(Find<QComboBox>(&form, "cbDefaultOnAirMode")->currentText(), QStringLiteral("ON"));
  // Nothing was changed on the page, yet saving replaces the stored "VT": the page writes what it
  // shows, not what it loaded.
  form.SavePermanently();
  EXPECT_EQ(Key(ccMain, "Cartwall", "DefaultOnAirMode"), QStringLiteral("OnAir"));
}

// The position list on the offscreen platform's one screen: loading picks the entry of "Monitor"
// (at most the last), saving writes the entry back.
TEST_F(CartwallPages, GeneralPageWindowPositionLoadedAndSaved) {
  // The expected texts and indexes below hold for one screen only, as each further screen adds a
  // "maximize on monitor" entry at the end of the list.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  struct Case {
    const char* name;
    const char* ownWindow;
    const char* monitor;
    int shown;
    int chosen;  // the entry chosen before saving
    const char* savedOwnWindow;
    const char* savedMonitor;
  };
  // With a window of its own, the shown entry is Monitor + 1, kept between 1 and the last entry: 5
  // would give 6 and is cut to 2, while -4 is raised to 1. With OwnWindow off, entry 0 is shown
  // whatever Monitor holds. Saving reverses this: entry 2 writes Monitor 1, entry 1 writes 0, and
  // entry 0 turns OwnWindow off and removes the Monitor key.
  const Case cases[] = {
      {"embedded", "off", "1", 0, 0, "off", "(none)"},
      {"separate window", "on", "0", 1, 1, "on", "0"},
      {"monitor beyond the screens", "on", "5", 2, 2, "on", "1"},
      {"negative monitor stays separate", "on", "-4", 1, 1, "on", "0"},
      {"first entry deletes the monitor", "on", "1", 2, 0, "off", "(none)"},
      {"monitor entry chosen", "off", "(none)", 0, 2, "on", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one configuration. Without the erase, the Monitor value saved by one case
    // would still be there for the last one, which needs the key to be missing.
    Config().EraseSection(ccGUI, "Cartwall");
    Config().WriteString(ccGUI, "Cartwall", "OwnWindow", c.ownWindow);
    // "(none)" in the table means that the key is left out; it is not written as text.
    if (QLatin1String(c.monitor) != QLatin1String("(none)")) Config().WriteString(ccGUI, "Cartwall", "Monitor", c.monitor);
    TCartwallGeneralConfigPageForm form(nullptr, gui_.instance, false);
    auto* position = Find<QComboBox>(&form, "cbPosition");
    EXPECT_EQ(Texts(position), (QStringList{"Embedded in main window",
                                            "Separate window - restore last position or use layout",
                                            "Separate window - maximize on monitor 1"}));
    EXPECT_EQ(position->currentIndex(), c.shown);
    // Where the chosen entry equals the shown one this changes nothing, so those cases test
    // loading followed directly by saving. The negative monitor is thereby stored back as 0 and
    // the one beyond the screens as 1.
    position->setCurrentIndex(c.chosen);
    form.SavePermanently();
    EXPECT_EQ(Key(ccGUI, "Cartwall", "OwnWindow"), QString::fromLatin1(c.savedOwnWindow));
    EXPECT_EQ(Key(ccGUI, "Cartwall", "Monitor"), QString::fromLatin1(c.savedMonitor));
  }
}

TEST(CartwallGeneralPageOnTwoScreens, MonitorFiveOfASeparateWindowSelectsTheLastEntry) {
  // The string has to match the suite and test name below exactly, so rename both together. The
  // DISABLED_ prefix keeps the peer out of an ordinary run, where the single screen would fail its
  // first assertion.
  test::RunPeerTestOnScreens(QStringLiteral("CartwallGeneralPageOnTwoScreensPeer.DISABLED_MonitorFive"),
                             {QStringLiteral("1280x720x24"), QStringLiteral("1280x720x24")});
}

// Run only by the test above, on its two-screen display.
TEST(CartwallGeneralPageOnTwoScreensPeer, DISABLED_MonitorFive) {
  // Everything after this depends on the screen count, so the test stops here if the display was
  // not set up with two screens.
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QTemporaryDir root;
  test::TGUIInstance gui(root.path(), CartwallPageClasses());
  IConfiguration& config = *gui.instance->GetConfig();
  // Monitor 5 asks for entry 6. The list has two fixed entries plus one for each of the two
  // screens, so the value is cut to the last index, 3.
  config.WriteInteger(ccGUI, "Cartwall", "Monitor", 5);
  config.WriteOnOff(ccGUI, "Cartwall", "OwnWindow", true);
  TCartwallGeneralConfigPageForm form(nullptr, gui.instance, false);
  auto* position = Find<QComboBox>(&form, "cbPosition");
  ASSERT_EQ(position->count(), 4);
  EXPECT_EQ(position->currentIndex(), 3);
  EXPECT_EQ(position->currentText(), QStringLiteral("Separate window - maximize on monitor 2"));
  // Going back to the embedded entry must also delete the Monitor key, so that the out-of-range 5
  // does not stay behind.
  position->setCurrentIndex(0);
  form.SavePermanently();
  EXPECT_EQ(config.ReadString(ccGUI, "Cartwall", "OwnWindow", {}), QStringLiteral("off"));
  EXPECT_EQ(config.ReadString(ccGUI, "Cartwall", "Monitor", "(none)"), QStringLiteral("(none)"));
}

// Typing the grid size re-registers the cart nodes at once: the audio devices page opened next
// lists the numbered carts of the new grid. The cart numbers come from the nodes the module makes.
TEST_F(CartwallPages, GridSizeTypedShowsThePlayerCountAndTheCartsOfTheAudioDevicesPage) {
  // The starting point is the 3 x 1 grid the module registers for a fresh configuration. It is
  // asserted, because the later comparisons mean nothing if the nodes were wrong from the start.
  ASSERT_EQ(NumberedCarts(gui_.instance), CartRange(3)) << "the module's nodes of the default grid";
  TCartwallGeneralConfigPageForm form(nullptr, gui_.instance, false);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* width = Find<QLineEdit>(&form, "edPlayerCountX");
  auto* height = Find<QLineEdit>(&form, "edPlayerCountY");
  auto* count = Find<QLabel>(&form, "lblPlayerCount");

  // Letters are refused while typing, so the spin box behind the field keeps 3 and the label is
  // not recalculated to something else.
  test::TypeInto(width, QStringLiteral("abc"));
  EXPECT_EQ(Find<QSpinBox>(&form, "udPlayerCountX")->value(), 3);
  EXPECT_EQ(count->text(), QStringLiteral("= 3 players"));

  // The width changes first and the height second, so the carts pass through a 4 x 1 grid before
  // reaching 4 x 3 = 12.
  test::TypeInto(width, QStringLiteral("4"));
  test::TypeInto(height, QStringLiteral("3"));
  EXPECT_EQ(count->text(), QStringLiteral("= 12 players"));
  QStringList ids;
  // SavePermanently has not been called yet: the nodes follow the typed size, not a saved one. The
  // IDs collected here are looked up on the devices page next.
  EXPECT_EQ(NumberedCarts(gui_.instance, &ids), CartRange(12));
  {
    // This page is created after the resize, so it lists the nodes as they are now. Looking up
    // each ID separately shows that every node found has an entry under playback, not merely that
    // the number of carts is right.
    TAudioDevicesConfigPageForm devices(nullptr, gui_.instance, false);
    for (const QString& id : ids) EXPECT_NE(devices.NodeItem(adtPlayback, id), nullptr) << id.toStdString();
  }

  // Fewer carts leave no nodes of the ones dropped; a disabled cart wall keeps none.
  test::TypeInto(height, QStringLiteral("1"));
  // Shrinking from 4 x 3 to 4 x 1 must remove carts 5 to 12 as well as keep 1 to 4; the set
  // comparison that follows covers both.
  EXPECT_EQ(count->text(), QStringLiteral("= 4 players"));
  EXPECT_EQ(NumberedCarts(gui_.instance), CartRange(4));
  ClickCheckBox(Find<QCheckBox>(&form, "cbEnabled"));
  EXPECT_TRUE(NumberedCarts(gui_.instance).isEmpty());
  // Switching the cart wall on again brings back the four carts typed into the page, not the three
  // of the default grid, so the size survives being disabled.
  ClickCheckBox(Find<QCheckBox>(&form, "cbEnabled"));
  EXPECT_EQ(NumberedCarts(gui_.instance), CartRange(4));

  form.SavePermanently();
  EXPECT_EQ(Key(ccMain, "Cartwall", "PlayerCountX"), QStringLiteral("4"));
  EXPECT_EQ(Key(ccMain, "Cartwall", "PlayerCountY"), QStringLiteral("1"));
}

// Without the cart wall module the page still edits the grid (nothing else to tell).
TEST(CartwallGeneralPageWithoutModule, CountsThePlayersAndSavesTheGrid) {
  QTemporaryDir root;
  // The fixture is not used here because its instance includes the cart wall module. The page has
  // to cope when there is no module whose nodes it could renew.
  test::TPageInstance page(root.path());
  TCartwallGeneralConfigPageForm form(nullptr, page.instance, false);
  test::TypeInto(Find<QLineEdit>(&form, "edPlayerCountX"), QStringLiteral("5"));
  test::TypeInto(Find<QLineEdit>(&form, "edPlayerCountY"), QStringLiteral("2"));
  EXPECT_EQ(Find<QLabel>(&form, "lblPlayerCount")->text(), QStringLiteral("= 10 players"));
  form.SavePermanently();
  // The fallback 0 differs from both expected numbers, so a key that was not saved cannot pass.
  EXPECT_EQ(page.Config().ReadInteger(ccMain, "Cartwall", "PlayerCountX", 0), 5);
  EXPECT_EQ(page.Config().ReadInteger(ccMain, "Cartwall", "PlayerCountY", 0), 2);
}

// --- Options ---------------------------------------------------------------------------------------

TEST_F(CartwallPages, OptionsPageListsTheSetsWithTheirDefaultsAndSavesTheShownMembers) {
  // This key is not among the waveform entries the page offers. It is stored beforehand to prove
  // that saving leaves such a member alone; the last row of the saved table expects it unchanged.
  Config().WriteString(ccGUI, "Cartwall", "WaveformCueDataTest", "on");
  {
    TCartwallOptionsConfigPageForm form(nullptr, gui_.instance, false);
    // The clicks below go to positions taken from the item rectangles, so the page gets a fixed
    // size and is waited for before any of them is sent.
    form.resize(640, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tabs = Find<QTabWidget>(&form, "pcOptions");
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Options", "Buttons", "Progress Bar", "Peakmeter", "Waveform"}));
    EXPECT_TRUE(tabs->widget(1)->children().isEmpty()) << "the Buttons tab holds nothing";

    struct Set {
      const char* name;
      QStringList captions;
      const char* checks;
    };
    // Each check string has one mark per caption, in list order: "xxx-" means the first three
    // progress bar entries are on and "Show only nearest ramp" is off. The captions of the first
    // set come from the enum's own information, which ties the list to the enum's order; the
    // others are written out.
    const Set sets[] = {
        {"clbCartwallControlOptions", TEnum<TCartwallOption>::Info().Captions(), "xxxxx----x-xx------"},
        {"clbProgressBarOptions",
         {"Enable progress bar", "Show ramp in progress bar", "Split progress bar during ramp",
          "Show only nearest ramp"},
         "xxx-"},
        {"clbPeakmeterOptions", {"Enable peakmeter", "Show clipping indicator"}, "-x"},
        {"clbWaveformOptions",
         {"Enable waveform display", "Live update", "Show current position as line",
          "Show segment before current position using a different color", "Show cue markers",
          "Show cue marker labels", "Show cue marker position", "Show fade envelope", "Show volume envelope",
          "Show timeline", "Show scrollbar", "Mouse navigation", "Allow seek on mouse click", "Read only"},
         "x-xxx------x--"},
    };
    for (const Set& s : sets) {
      SCOPED_TRACE(s.name);
      auto* list = Find<QListWidget>(&form, s.name);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(Texts(list), s.captions);
      EXPECT_EQ(Checks(list), QString::fromLatin1(s.checks));
    }
    // Clicks on the options tab and the peak meter tab.
    auto toggle = [&](const char* name, int row) {
      // Each list is itself a page of the tab widget, so its tab has to be brought to the front
      // before its rows can be clicked.
      auto* list = Find<QListWidget>(&form, name);
      tabs->setCurrentWidget(list);
      // The click selects the row and the space key flips its check. The row is the numeric value
      // of the enum member, which works because the rows clicked here stand in the same order as
      // their members; inserting a member in front of them has to keep the list in step.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
      QTest::keyClick(list, Qt::Key_Space);
    };
    // Logging starts checked and is switched off, while the peak meter and the nearest ramp start
    // unchecked and are switched on, so both directions are covered.
    toggle("clbCartwallControlOptions", int(coLogging));
    toggle("clbPeakmeterOptions", int(pmoVisible));
    toggle("clbProgressBarOptions", int(pboNearestRamp));
    form.SavePermanently();
  }
  // Three kinds of key are checked: the toggled ones, untouched ones written with their defaults,
  // and members the page does not show. The last kind is not created by saving
  // (ProgressBarAutoHide and WaveformTitles stay missing) and is not overwritten where it already
  // exists (WaveformCueDataTest).
  const struct {
    const char* category;
    const char* key;
    const char* value;
  } saved[] = {{"Velora", "Logging", "off"},         {"Velora", "SaveConfirmation", "on"},
               {"Velora", "DragItems", "off"},       {"gui", "PeakmeterVisible", "on"},
               {"gui", "PeakmeterOverloadIndicator", "on"}, {"gui", "ProgressBarNearestRamp", "on"},
               {"gui", "ProgressBarEnabled", "on"},  {"gui", "WaveformVisible", "on"},
               {"gui", "WaveformLiveUpdate", "off"}, {"gui", "ProgressBarAutoHide", "(none)"},
               {"gui", "WaveformTitles", "(none)"},  {"gui", "WaveformCueDataTest", "on"}};
  for (const auto& s : saved)
    EXPECT_EQ(Key(QString::fromLatin1(s.category), "Cartwall", s.key), QString::fromLatin1(s.value)) << s.key;
}

// --- Favorites -------------------------------------------------------------------------------------

TEST_F(CartwallPages, FavoritesStopAtTheFirstGapAndAreSavedRenumbered) {
  // Item2 is left out on purpose. Loading counts up from Item0 and ends at the first missing
  // number, so Item3 is not reached.
  Config().WriteString(ccGUI, "Cartwall Favorites", "Item0", "/pages/jingles.vcp");
  Config().WriteString(ccGUI, "Cartwall Favorites", "Item1", "/pages/ads");
  Config().WriteString(ccGUI, "Cartwall Favorites", "Item3", "/pages/lost.vcp");
  {
    TCartwallFavoritesConfigPageForm form(nullptr, gui_.instance, false);
    EXPECT_EQ(Texts(Find<QListWidget>(&form, "lbCartwallFavorites")),
              (QStringList{"/pages/jingles.vcp", "/pages/ads"}));
    // Saving has to clear old entries as well as write the shown ones. If Item3 stayed, a third
    // favorite saved later as Item2 would close the gap and bring the lost entry back.
    form.SavePermanently();
  }
  EXPECT_EQ(Key(ccGUI, "Cartwall Favorites", "Item0"), QStringLiteral("/pages/jingles.vcp"));
  EXPECT_EQ(Key(ccGUI, "Cartwall Favorites", "Item1"), QStringLiteral("/pages/ads"));
  EXPECT_EQ(Key(ccGUI, "Cartwall Favorites", "Item3"), QStringLiteral("(none)"));
}

TEST_F(CartwallPages, FavoritesSwappedByDraggingOneEntryOntoAnother) {
  for (int i = 0; i < 3; ++i)
    Config().WriteString(ccGUI, "Cartwall Favorites", QStringLiteral("Item%1").arg(i), QStringLiteral("page%1.vcp").arg(i));
  TCartwallFavoritesConfigPageForm form(nullptr, gui_.instance, false);
  form.resize(600, 400);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The concrete list class is needed for CreateDragData and RememberedItem, which a plain
  // QListWidget does not have.
  auto* list = dynamic_cast<TCartwallFavoritesList*>(Find<QListWidget>(&form, "lbCartwallFavorites"));
  ASSERT_NE(list, nullptr);
  // A drop of the list's own drag data at `row`.
  auto dropOn = [list](int row, QMimeData* data) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // The events are sent straight to the viewport instead of starting a real drag, which would
    // run its own event loop. sendEvent returns once the event is handled, so the accepted flags
    // can be read right after. The drag data remains the caller's.
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    return enter.isAccepted() && drop.isAccepted();
  };
  // Pressing on row 0 makes it the remembered entry, the one the next drop exchanges with its
  // target.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  std::unique_ptr<QMimeData> data(list->CreateDragData());
  EXPECT_TRUE(dropOn(2, data.get()));
  // The two entries trade places and the one between them stays put. Moving page0 to the end by
  // insertion would have given page1, page2, page0 instead.
  EXPECT_EQ(Texts(list), (QStringList{"page2.vcp", "page1.vcp", "page0.vcp"}));
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{list->item(2)});
  // The target is the remembered entry now: a further drop moves it on.
  EXPECT_EQ(list->RememberedItem(), list->item(2));
  // The same drag data is used again although it was created for row 0. What moves is the
  // remembered entry, now page0 in row 2, which trades places with page1 in row 1.
  EXPECT_TRUE(dropOn(1, data.get()));
  EXPECT_EQ(Texts(list), (QStringList{"page2.vcp", "page0.vcp", "page1.vcp"}));

  // Drags of other sources are refused and change nothing.
  QMimeData foreign;
  // The text matches an existing entry on purpose: equal text is not enough for a drop to be
  // accepted.
  foreign.setText(QStringLiteral("page1.vcp"));
  EXPECT_FALSE(dropOn(0, &foreign));
  // A second list of the same class creates the same kind of drag data, yet its drop is refused
  // too, so the list checks where a drag came from and not just its format.
  TCartwallFavoritesList other(nullptr);
  other.addItem(QStringLiteral("elsewhere.vcp"));
  other.setCurrentRow(0);
  std::unique_ptr<QMimeData> otherData(other.CreateDragData());
  EXPECT_FALSE(dropOn(0, otherData.get()));
  EXPECT_EQ(Texts(list), (QStringList{"page2.vcp", "page0.vcp", "page1.vcp"}));

  form.SavePermanently();
  // The numbers follow the order on screen after both swaps: page2, page0, page1.
  EXPECT_EQ(Key(ccGUI, "Cartwall Favorites", "Item0"), QStringLiteral("page2.vcp"));
  EXPECT_EQ(Key(ccGUI, "Cartwall Favorites", "Item2"), QStringLiteral("page1.vcp"));
}

TEST_F(CartwallPages, FavoritesAddPageAddFolderAndRemove) {
  QTemporaryDir files;
  // A real file and a real folder are needed because the dialog for adding a page accepts existing
  // files only; the block below closes the new file before the dialog opens.
  const QString page = files.filePath(QStringLiteral("news.vcp"));
  {
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QDir(files.path()).mkdir(QStringLiteral("sets"));
  TCartwallFavoritesConfigPageForm form(nullptr, gui_.instance, false);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* list = Find<QListWidget>(&form, "lbCartwallFavorites");

  QString title;
  QStringList filters;
  // Starts as false so that the later check passes only if the handler saw the dialog in its
  // existing-file mode.
  bool mustExist = false;
  {
    // The responder has to be in place before the click, because the button opens a modal dialog
    // and the click does not return until that dialog is closed. The handler notes the title,
    // filters and mode in the outer variables, since the dialog may be gone when they are checked.
    test::TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      mustExist = dialog->fileMode() == QFileDialog::ExistingFile;
      dialog->setDirectory(files.path());
      dialog->selectFile(page);
      // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
      // virtual, so the file dialog's own version still runs, including its check of the selected
      // name.
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(Find<QPushButton>(&form, "btnAddPage"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(title, QStringLiteral("Load cart set"));
  EXPECT_EQ(filters, (QStringList{"Cartwall Page (*.vcp)", "Cart Set (*.vrc)", "All Files (*.*)"}));
  EXPECT_TRUE(mustExist);
  {
    test::TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      dialog->setDirectory(files.path());
      dialog->selectFile(files.filePath(QStringLiteral("sets")));
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(Find<QPushButton>(&form, "btnAddFolder"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(title, QStringLiteral("Add folder"));
  // Entries are appended in the order they were added, each with its full path, and files and
  // folders share one list.
  ASSERT_EQ(Texts(list), (QStringList{page, files.filePath(QStringLiteral("sets"))}));
  // A cancelled dialog adds nothing.
  {
    test::TModalResponder responder({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    QTest::mouseClick(Find<QPushButton>(&form, "btnAddPage"), Qt::LeftButton);
  }
  EXPECT_EQ(list->count(), 2);

  // Remove acts on the selected entry, so the page in row 0 goes and the folder moves up.
  list->setCurrentRow(0);
  QTest::mouseClick(Find<QPushButton>(&form, "btnRemove"), Qt::LeftButton);
  EXPECT_EQ(Texts(list), QStringList{files.filePath(QStringLiteral("sets"))});
}

// --- Colors ----------------------------------------------------------------------------------------

TColorShape* Shape(QWidget* form, const char* name) {
  // The shape is looked up as a QFrame and then narrowed to its real class. EXPECT is used because
  // ASSERT macros work only in functions returning void; the message names the shape that was not
  // found.
  auto* shape = dynamic_cast<TColorShape*>(Find<QFrame>(form, QString::fromLatin1(name)));
  EXPECT_NE(shape, nullptr) << name;
  return shape;
}

TEST_F(CartwallPages, ColorsPageBrightnessBarsAndTheForms) {
  // The two kinds of colour are stored differently. Dynamic colours are HTML text, red first.
  // Fixed colours are decimal numbers with red in the lowest byte: 65280 is 255 x 256, which is
  // pure green.
  Config().WriteString(ccGUI, "Cartwall", "InactiveBrightnessOnAir", "0.6");
  Config().WriteString(ccGUI, "Cartwall", "DynamicPlayerColorOnAir", "#102030");
  Config().WriteString(ccGUI, "Cartwall", "FixedColorPFL", "65280");
  {
    TCartwallColorsConfigPageForm form(nullptr, gui_.instance, false);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(Find<QRadioButton>(&form, "rbColorModeFixed")->isChecked()) << "the skin's default mode";
    auto* onAir = Find<QSlider>(&form, "tbInactiveBrightnessOnAir");
    auto* pfl = Find<QSlider>(&form, "tbInactiveBrightnessPFL");
    // The bar shows how much darker the inactive button is, in percent, not the brightness itself:
    // a stored 0.6 gives 100 - 60 = 40.
    EXPECT_EQ(onAir->value(), 40);
    EXPECT_EQ(pfl->value(), 40) << "the skin's default brightness 0.6";
    EXPECT_EQ(Shape(&form, "shDynamicOnAirActive")->Shown(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(Shape(&form, "shFixedColorPFL")->Color(), RGBToColor(0, 255, 0));

    // The previews follow the bars.
    EXPECT_EQ(Shape(&form, "shOnAirInactive")->Shown(), AdjustColorBrightness(QColor(0x10, 0x20, 0x30), 0.6));
    pfl->setFocus();
    // Home takes the bar to 0 first, so the 30 single steps end at 30 wherever it stood before. 30
    // percent darker means a brightness of 0.7, the factor expected in the preview and in the
    // saved key.
    QTest::keyClick(pfl, Qt::Key_Home);
    for (int i = 0; i < 30; ++i) QTest::keyClick(pfl, Qt::Key_Right);
    ASSERT_EQ(pfl->value(), 30);
    EXPECT_EQ(Shape(&form, "shPFLInactive")->Shown(),
              AdjustColorBrightness(Shape(&form, "shDynamicPFLActive")->Shown(), 0.7));

    // ... and the active colours: a click opens the colour dialog at the shape's colour.
    QColor offered;
    {
      test::TModalResponder responder({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(200, 100, 50));
        dialog->accept();
      }});
      QTest::mouseClick(Shape(&form, "shDynamicOnAirActive"), Qt::LeftButton);
      EXPECT_TRUE(responder.Done());
    }
    EXPECT_EQ(offered, QColor(0x10, 0x20, 0x30));
    // The preview changes as soon as the dialog is accepted, with the bar's 0.6 applied to the new
    // colour; nothing has been saved yet.
    EXPECT_EQ(Shape(&form, "shOnAirInactive")->Shown(), AdjustColorBrightness(QColor(200, 100, 50), 0.6));
    // A cancelled dialog keeps the colour.
    {
      test::TModalResponder responder({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
      QTest::mouseClick(Shape(&form, "shFixedColorActive"), Qt::LeftButton);
    }
    // The default colour is still there after the cancel. It is saved below as 231 + 76 x 256 + 60
    // x 65536 = 3951847.
    EXPECT_EQ(Shape(&form, "shFixedColorActive")->Color(), RGBToColor(231, 76, 60));
    {
      test::TModalResponder responder({[](QWidget* modal) {
        qobject_cast<QColorDialog*>(modal)->setCurrentColor(QColor(1, 2, 3));
        static_cast<QDialog*>(modal)->accept();
      }});
      // The colour 1, 2, 3 has three different parts, so a mix-up of red and blue would show: it
      // is saved as 1 + 2 x 256 + 3 x 65536 = 197121.
      QTest::mouseClick(Shape(&form, "shFixedColorOffAir"), Qt::LeftButton);
    }

    QTest::mouseClick(Find<QRadioButton>(&form, "rbColorModeDynamic"), Qt::LeftButton);
    form.SavePermanently();
  }
  // Colours that were not touched are written too, such as DynamicPlayerColorPFL and
  // FixedColorInactive. The brightness values come out as short decimals: bar 30 becomes "0.7" and
  // bar 40 becomes "0.6" again. The colour 200, 100, 50 chosen in the dialog is "#C86432" in HTML
  // form.
  const struct {
    const char* key;
    const char* value;
  } saved[] = {{"ColorMode", "Dynamic"},
               {"InactiveBrightnessPFL", "0.7"},
               {"InactiveBrightnessOnAir", "0.6"},
               {"DynamicPlayerColorOnAir", "#C86432"},
               {"DynamicPlayerColorPFL", "#FFFF00"},
               {"FixedColorActive", "3951847"},
               {"FixedColorInactive", "12632256"},
               {"FixedColorPFL", "65280"},
               {"FixedColorOffAir", "197121"}};
  for (const auto& s : saved) EXPECT_EQ(Key(ccGUI, "Cartwall", s.key), QString::fromLatin1(s.value)) << s.key;
  // A system colour is written as the colour it shows.
  EXPECT_EQ(Key(ccGUI, "Cartwall", "DynamicPlayerColorOffAir"), ColorToHTMLColor(clBtnFace));

  // The skin reads back what the page wrote.
  const TCartwallSkin skin(gui_.instance);
  EXPECT_EQ(skin.ColorMode, cmDynamic);
  EXPECT_FLOAT_EQ(skin.InactiveBrightness[oamPFL], 0.7f);
  EXPECT_EQ(skin.DynamicColors[oamOnAir], RGBToColor(200, 100, 50));
  EXPECT_EQ(skin.FixedColors[cscOffAir], RGBToColor(1, 2, 3));
  // A second page closes the circle: the mode saved as "Dynamic" checks the right button and the
  // stored 0.7 puts the bar back at exactly 30.
  TCartwallColorsConfigPageForm again(nullptr, gui_.instance, false);
  EXPECT_TRUE(Find<QRadioButton>(&again, "rbColorModeDynamic")->isChecked());
  EXPECT_EQ(Find<QSlider>(&again, "tbInactiveBrightnessPFL")->value(), 30);
}

// --- Registration ----------------------------------------------------------------------------------

// The pages come with the playout module: under "Cartwall" in the dialog's tree in the order of
// their priorities, never in the control panel.
TEST(CartwallPagesRegistration, InTheDialogWithThePlayoutModuleNeverInTheControlPanel) {
  UsePlayoutOperatorInterface();
  QTemporaryDir root;
  test::TGUIInstance gui(root.path(), CartwallPageClasses());
  TConfigForm dialog(gui.instance);
  // Children are gathered from every top-level node named "Cartwall". A missing node leaves the
  // list empty and a second one would add its pages again, so the comparison below fails in both
  // cases.
  QStringList children;
  for (int i = 0; i < dialog.Menu()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = dialog.Menu()->topLevelItem(i);
    if (node->text(0) != QLatin1String("Cartwall")) continue;
    for (int j = 0; j < node->childCount(); ++j) children << node->child(j)->text(0);
  }
  EXPECT_EQ(children, (QStringList{"General", "Options", "Colors", "Favorites"}));
  TControlPanelForm panel(nullptr, gui.instance);
  // The iterator visits nested nodes as well as top-level ones, so a "Cartwall" node deeper in the
  // control panel's tree would also be found.
  for (QTreeWidgetItemIterator it(panel.Menu()); *it; ++it) EXPECT_NE((*it)->text(0), QStringLiteral("Cartwall"));
}

// Not a check: pictures of the configuration dialog on the cart wall pages, for a person to look
// at, run by hand on a real X server with VELORA_SCREENSHOT_DIR naming the folder (also with
// QT_SCALE_FACTOR=2 for the 200 % look):
// VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb build/tests/playout_ui/playout_ui_tests
//   --gtest_also_run_disabled_tests --gtest_filter=Screenshots.DISABLED_CartwallPages
TEST(Screenshots, DISABLED_CartwallPages) {
  QTemporaryDir root;
  test::TGUIInstance gui(root.path(), CartwallPageClasses());
  // The dynamic mode and one favorite are stored first so that the pictures show those pages with
  // content and not in their empty default state.
  gui.instance->GetConfig()->WriteString(ccGUI, "Cartwall", "ColorMode", "Dynamic");
  gui.instance->GetConfig()->WriteString(ccGUI, "Cartwall Favorites", "Item0", "/studio/pages/jingles.vcp");
  test::SaveConfigPagePictures(gui.instance, CartwallConfigPageAttributes());
}

}  // namespace
