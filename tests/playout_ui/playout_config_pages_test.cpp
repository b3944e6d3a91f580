// The general GUI page of the operator interface, on a real instance over a temporary root folder:
// the values a fresh configuration saved untouched writes, values typed and clicked in, the
// language list from the catalogue folder, the monitor list on one screen and on two (Xvfb), and
// that the page comes with the playout module and with no other.
#include <gtest/gtest.h>

#include <libintl.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "application/factory.h"
#include "common/test_paths.h"
#include "editors/editors_test_support.h"
#include "framework/translate.h"
#include "gui/config_dialog.h"
#include "gui/config_page_pictures.h"
#include "gui/config_pages_test_support.h"
#include "gui/control_panel.h"
#include "gui/gui_test_support.h"
#include "gui/xvfb_test_support.h"
#include "playout/playout_module.h"
#include "playout_ui/main/main_form.h"
#include "playout_ui/main/playout_config_pages.h"
#include "playout_ui/main/playout_main_window.h"

using namespace velora;
using test::Find;

namespace {

class GUIGeneralPage : public ::testing::Test {
 protected:
  GUIGeneralPage() : page_(root_.path()) {}
  IConfiguration& Config() { return page_.Config(); }
  QString GUIKey(const char* section, const char* key) { return Config().ReadString(ccGUI, section, key, "(none)"); }

  QTemporaryDir root_;
  test::TPageInstance page_;
};

TEST_F(GUIGeneralPage, AFreshConfigurationSavedUntouchedWritesTheGoldenIniFile) {
  {
    TGUIConfigPageForm form(nullptr, page_.instance, false);
    form.SavePermanently();
  }
  QFile golden(QString::fromUtf8(test::paths::kPlayoutUiTestData) + QStringLiteral("/fresh_gui_general.ini"));
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  const QString written = test::IniFileText(page_, ccGUI).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(written, QString::fromUtf8(golden.readAll())) << written.toStdString();
  // The main window's options alone are 0F.
  EXPECT_EQ(TEnumSet<TMainFormOptions>::FromConfig(Config(), ccGUI, "MainWindow", TMainFormOptions()).Bits(), 0x0Fu);
}

// What the page shows of stored values and what it saves after keys and clicks, on the one screen
// of the offscreen platform.
TEST_F(GUIGeneralPage, StoredValuesShownAndTypedValuesSaved) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> stored;  // "Section/Key", value
    std::function<void(TGUIConfigPageForm&)> act;
    std::vector<std::pair<const char*, const char*>> saved;  // "Section/Key", value
  };
  const auto spin = [](TGUIConfigPageForm& form) { return Find<QSpinBox>(&form, "seProgressBarUpdateInterval"); };
  const auto typeIntoSpin = [spin](const char* keys) {
    return [spin, keys](TGUIConfigPageForm& form) {
      spin(form)->findChild<QLineEdit*>()->selectAll();
      QTest::keyClicks(spin(form), QString::fromLatin1(keys));
    };
  };
  const auto nothing = [](TGUIConfigPageForm&) {};
  const Case cases[] = {
      // A monitor beyond the screens there are selects the last one; below the first, the default.
      {"monitor beyond the screens", {{"MainWindow/Monitor", "5"}}, nothing, {{"MainWindow/Monitor", "1"}}},
      {"negative monitor", {{"MainWindow/Monitor", "-3"}}, nothing, {{"MainWindow/Monitor", "0"}}},
      {"monitor chosen by key",
       {{"MainWindow/Monitor", "1"}},
       [](TGUIConfigPageForm& form) { QTest::keyClick(Find<QComboBox>(&form, "cbMonitor"), Qt::Key_Up); },
       {{"MainWindow/Monitor", "0"}}},
      {"interval typed", {}, typeIntoSpin("250"), {{"ProgressBar/UpdateInterval", "250"}}},
      {"letters in the interval", {{"ProgressBar/UpdateInterval", "40"}}, typeIntoSpin("abc"),
       {{"ProgressBar/UpdateInterval", "40"}}},
      {"interval beyond the range", {{"ProgressBar/UpdateInterval", "99999"}}, nothing,
       {{"ProgressBar/UpdateInterval", "32000"}}},
      {"clock format typed", {},
       [](TGUIConfigPageForm& form) { test::TypeInto(Find<QLineEdit>(&form, "edClockFormat"), "hh:nn:ss"); },
       {{"General/ClockFormat", "hh:nn:ss"}}},
      {"stored clock format kept", {{"General/ClockFormat", "hh:nn"}}, nothing, {{"General/ClockFormat", "hh:nn"}}},
      {"language typed", {},
       [](TGUIConfigPageForm& form) {
         auto* box = Find<QComboBox>(&form, "cbLocale");
         test::TypeInto(box->lineEdit(), " de ");
       },
       {{"General/Locale", "de"}}},
      {"language not in the list kept", {{"General/Locale", "pt_BR"}}, nothing, {{"General/Locale", "pt_BR"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [path, value] : c.stored) {
      const QStringList parts = QString::fromLatin1(path).split(QLatin1Char('/'));
      Config().WriteString(ccGUI, parts[0], parts[1], QString::fromLatin1(value));
    }
    {
      TGUIConfigPageForm form(nullptr, page_.instance, false);
      c.act(form);
      form.SavePermanently();
    }
    for (const auto& [path, value] : c.saved) {
      const QStringList parts = QString::fromLatin1(path).split(QLatin1Char('/'));
      EXPECT_EQ(Config().ReadString(ccGUI, parts[0], parts[1], "(none)"), QString::fromLatin1(value)) << path;
    }
    // Every case starts from a fresh configuration.
    for (const char* section : {"MainWindow", "General", "ProgressBar"}) Config().EraseSection(ccGUI, section);
  }
}

TEST_F(GUIGeneralPage, MainWindowOptionsShownWithTheirCaptionsAndToggledByClickAndSpace) {
  Config().WriteString(ccGUI, "MainWindow", "StatusBar", "off");
  TGUIConfigPageForm form(nullptr, page_.instance, false);
  form.resize(640, 600);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* list = Find<QListWidget>(&form, "clbMainFormOptions");
  QStringList captions;
  QString checked;
  for (int i = 0; i < list->count(); ++i) {
    captions << list->item(i)->text();
    checked += list->item(i)->checkState() == Qt::Checked ? QLatin1Char('x') : QLatin1Char('-');
  }
  EXPECT_EQ(captions, (QStringList{"Remember window size and position", "Show status bar", "Show save confirmation",
                                   "Show close confirmation if there are active players", "Minimize to tray",
                                   "Use small icons", "Side-by-side alignment of playlists"}));
  EXPECT_EQ(checked, QStringLiteral("x-xx---"));
  for (TMainFormOption option : {mfoStatusBar, mfoMinimizeToTray}) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(option)).center());
    QTest::keyClick(list, Qt::Key_Space);
  }
  form.SavePermanently();
  EXPECT_EQ(GUIKey("MainWindow", "StatusBar"), QStringLiteral("on"));
  EXPECT_EQ(GUIKey("MainWindow", "MinimizeToTray"), QStringLiteral("on"));
  EXPECT_EQ(GUIKey("MainWindow", "RememberPosition"), QStringLiteral("on"));
  EXPECT_EQ(GUIKey("MainWindow", "SmallIcons"), QStringLiteral("off"));
}

TEST_F(GUIGeneralPage, MonitorsListedAndIdentified) {
  TGUIConfigPageForm form(nullptr, page_.instance, false);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* monitors = Find<QComboBox>(&form, "cbMonitor");
  ASSERT_EQ(monitors->count(), 1 + QGuiApplication::screens().size());
  EXPECT_EQ(monitors->itemText(0), QStringLiteral("Default"));
  EXPECT_EQ(monitors->itemText(1), QStringLiteral("Maximize on monitor 1"));
  QStringList texts;
  test::TModalResponder responder({[&](QWidget* modal) {
    texts << qobject_cast<QMessageBox*>(modal)->text();
    qobject_cast<QMessageBox*>(modal)->accept();
  }});
  auto* identify = Find<QPushButton>(&form, "btnIdentifyMonitors");
  QTest::mouseClick(identify, Qt::LeftButton);
  EXPECT_EQ(texts, QStringList{"This is monitor 1."});
}

// The catalogue folder the program's text domain is bound to, for the life of the object.
class TCatalogueFolder {
 public:
  TCatalogueFolder() : previous_(QString::fromLocal8Bit(bindtextdomain(kTextDomain, nullptr))) {}
  ~TCatalogueFolder() { BindTranslationFolder(previous_); }
  // A catalogue file `domain`.mo for `language`.
  void Add(const char* language, const char* domain) {
    const QString folder = dir_.path() + QLatin1Char('/') + QString::fromLatin1(language) + QStringLiteral("/LC_MESSAGES");
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QString::fromLatin1(domain) + QStringLiteral(".mo"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  void Bind() { BindTranslationFolder(dir_.path()); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

TEST_F(GUIGeneralPage, LanguagesAreEnglishThenEveryCatalogueOfTheProgramsDomain) {
  TCatalogueFolder catalogues;
  catalogues.Add("fr", "Velora");
  catalogues.Add("de", "Velora");
  catalogues.Add("en", "Velora");
  catalogues.Add("it", "other");  // another program's catalogue
  catalogues.Bind();
  Config().WriteString(ccGUI, "General", "Locale", "fr");
  TGUIConfigPageForm form(nullptr, page_.instance, false);
  auto* box = Find<QComboBox>(&form, "cbLocale");
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  EXPECT_EQ(items, (QStringList{"en", "de", "fr"}));
  EXPECT_EQ(box->currentText(), QStringLiteral("fr"));
  // Chosen from the list with the keys.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Up);
  form.SavePermanently();
  EXPECT_EQ(GUIKey("General", "Locale"), QStringLiteral("de"));
}

// The page comes with the playout module once the program hands the operator interface's pages
// over: in the dialog's tree before the cue editor page (priority 180 over 178), never in the
// control panel; without the playout module (the playlist module offers the same role) it is not
// there.
TEST(GUIGeneralPageRegistration, ShownOnlyWhereThePlayoutModuleIsLoaded) {
  UsePlayoutOperatorInterface();
  static const TModuleClassList withPlayout{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                            &TPlayoutModule::ModuleClass(), &TPlaylistModule::ModuleClass()};
  static const TModuleClassList withPlaylistOnly{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                                 &TPlaylistModule::ModuleClass()};
  struct Case {
    const char* name;
    const TModuleClassList* classes;
    QStringList gui;
  };
  const Case cases[] = {{"playout module", &withPlayout, {"General", "Browser", "Cue Editor", "Screen Objects"}},
                        {"playlist module only", &withPlaylistOnly, {"Cue Editor"}},
                        {"core GUI only", &test::CoreGUIClasses(), {"Cue Editor"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    test::TGUIInstance gui(root.path(), *c.classes);
    TConfigForm dialog(gui.instance);
    QStringList children;
    for (int i = 0; i < dialog.Menu()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* node = dialog.Menu()->topLevelItem(i);
      if (node->text(0) != QLatin1String("GUI")) continue;
      for (int j = 0; j < node->childCount(); ++j) children << node->child(j)->text(0);
    }
    EXPECT_EQ(children, c.gui);
    const bool paged = std::any_of(dialog.Pages().begin(), dialog.Pages().end(),
                                   [](TBaseConfigPageForm* page) { return dynamic_cast<TGUIConfigPageForm*>(page); });
    EXPECT_EQ(paged, c.gui.contains(QStringLiteral("General")));

    TControlPanelForm panel(nullptr, gui.instance);
    for (QTreeWidgetItemIterator it(panel.Menu()); *it; ++it) EXPECT_NE((*it)->text(0), QStringLiteral("General"));
  }
}

// Two monitors need a real X server: Xvfb with two screens, the page made in a process of its own
// on that display.
TEST(GUIGeneralPageOnTwoScreens, AStoredMonitorBeyondTheScreensSelectsTheSecond) {
  test::RunPeerTestOnScreens(QStringLiteral("GUIGeneralPageOnTwoScreensPeer.DISABLED_MonitorFive"),
                             {QStringLiteral("1280x720x24"), QStringLiteral("1280x720x24")});
}

// Run only by the test above, on its two-screen display.
TEST(GUIGeneralPageOnTwoScreensPeer, DISABLED_MonitorFive) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  QTemporaryDir root;
  test::TPageInstance page(root.path());
  page.Config().WriteInteger(ccGUI, "MainWindow", "Monitor", 5);
  TGUIConfigPageForm form(nullptr, page.instance, false);
  auto* monitors = Find<QComboBox>(&form, "cbMonitor");
  ASSERT_EQ(monitors->count(), 3);
  EXPECT_EQ(monitors->currentText(), QStringLiteral("Maximize on monitor 2"));
  form.SavePermanently();
  EXPECT_EQ(page.Config().ReadInteger(ccGUI, "MainWindow", "Monitor", -1), 2);
}

// Not a check: a picture of the configuration dialog on the general GUI page, for a person to look
// at, run by hand on a real X server with VELORA_SCREENSHOT_DIR naming the folder (also with
// QT_SCALE_FACTOR=2 for the 200 % look):
// VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb xvfb-run -a build/tests/playout_ui/playout_ui_tests
//   --gtest_also_run_disabled_tests --gtest_filter=Screenshots.DISABLED_GUIGeneralPage
TEST(Screenshots, DISABLED_GUIGeneralPage) {
  QTemporaryDir root;
  test::TPageInstance page(root.path());
  test::SaveConfigPagePictures(page.instance, PlayoutConfigPageAttributes());
}

}  // namespace
