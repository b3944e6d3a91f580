// The configuration dialog over a temporary root folder with its real ini store and factory:
// the page tree in priority order with pages filed by path, the "Config" password before
// anything is shown, the import question once on a fresh installation, saving that writes the
// playlist settings and every page (nothing at all when a page refuses), and the playlist
// settings' own storage rules.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "common/test_paths.h"
#include "framework/exception.h"
#include "gui/config_dialog.h"
#include "gui/config_page_form.h"
#include "gui/playlist_settings.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

QStringList gSaved;  // pages in the order they were told to save
bool gRefuse = false;      // the last page refuses its values
bool gFailWriting = false;  // the last page fails while it writes

template <int N>
class TPage : public TBaseConfigPageForm {
 public:
  TPage(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
      : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
    auto* option = new QCheckBox(QStringLiteral("Option"), MainPanel());
    option->setObjectName(QStringLiteral("cbOption%1").arg(N));
    MainLayout()->addWidget(option);
  }
  static const TClassInfo& ClassInfo() {
    static const char* const ids[] = {"TAPage", "TBPage", "TCPage", "TUpgradeConfigPageForm", "TDPage"};
    static const TClassInfo info = TClassInfo::Make<TPage<N>, TBaseConfigPageForm>({ClassIDAttribute(ids[N])});
    return info;
  }
  static QString GetPath() {
    static const char* const paths[] = {"Miscellaneous\\Passwords", "Miscellaneous\\Passwords", "Encoder",
                                        "Advanced\\Upgrade", "Miscellaneous\\E-Mail"};
    return QString::fromLatin1(paths[N]);
  }
  void Validate() override {
    if (gRefuse && N == 4) throw EMessage(QStringLiteral("Server missing"));
  }
  void Save() override {
    gSaved << QStringLiteral("Save%1").arg(N);
    if (gFailWriting && N == 4) throw EMessage(QStringLiteral("Server missing"));
  }
  void SavePermanently() override {
    gSaved << QStringLiteral("Write%1").arg(N);
    Instance();
    auto services = std::dynamic_pointer_cast<IInstanceServices>(Instance());
    services->GetConfig()->WriteString(ccMain, QStringLiteral("Page%1").arg(N), QStringLiteral("Saved"), QStringLiteral("yes"));
  }
};

class ConfigDialog : public ::testing::Test {
 protected:
  ConfigDialog() {
    gSaved.clear();
    gRefuse = false;
    gFailWriting = false;
    IFactory& factory = FactoryOf(env_.instance);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPage<2>>(), 131);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPage<0>>(), 70);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPage<1>>(), 70);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPage<4>>(), 70);
    factory.RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TPage<3>>(), -12);
  }
  TConfigForm& Form() {
    if (!form_) form_ = std::make_unique<TConfigForm>(env_.instance);
    return *form_;
  }
  QString IniText(const QString& category) {
    QFile file(env_.ConfigFolder() + category + QStringLiteral(".ini"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }
  // Shows the dialog and answers No to the import question of a fresh installation.
  void ShowAnsweringNo() {
    TModalResponder responder({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); }});
    Form().show();
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  static QStringList Texts(QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) texts << parent->child(i)->text(0);
    return texts;
  }

  test::TServicesTestEnvironment env_;
  std::unique_ptr<TConfigForm> form_;
};

TEST_F(ConfigDialog, PagesAreFiledByPathInPriorityOrder) {
  QTreeWidget* menu = Form().Menu();
  EXPECT_EQ(Form().windowTitle().left(12), QStringLiteral("T&B ZENTARO "));
  EXPECT_TRUE(Form().windowTitle().endsWith(QStringLiteral(" Configuration")));
  EXPECT_EQ(Texts(menu->invisibleRootItem()),
            (QStringList{"Welcome", "Playlists", "Encoder", "Miscellaneous", "Advanced"}));
  // Equal paths give sibling nodes of the same name.
  EXPECT_EQ(Texts(menu->topLevelItem(3)), (QStringList{"Passwords", "Passwords", "E-Mail"}));
  EXPECT_EQ(Texts(menu->topLevelItem(1)), QStringList{"Playlist 1"});
  EXPECT_EQ(Texts(menu->topLevelItem(1)->child(0)), (QStringList{"Player 1", "Player 2"}));
  EXPECT_EQ(Form().Pages().size(), 5u);
  EXPECT_EQ(Form().CurrentSheet(), 0);

  // A branch cannot be selected; a page node shows its sheet.
  menu->setCurrentItem(menu->topLevelItem(3));
  EXPECT_EQ(menu->currentItem(), menu->topLevelItem(0));
  EXPECT_EQ(Form().CurrentSheet(), 0);
  menu->setCurrentItem(menu->topLevelItem(2));
  EXPECT_EQ(Form().CurrentSheet(), 4);
}

TEST_F(ConfigDialog, PasswordGuardsTheDialogAndTheImportQuestionComesOnce) {
  env_.instance->GetConfig()->WritePassword(ccPasswords, QStringLiteral("Passwords"), QStringLiteral("Config"),
                                            QStringLiteral("secret"));
  auto enter = [](const QString& text) {
    return [text](QWidget* modal) {
      Find<QLineEdit>(modal, QStringLiteral("edPassword"))->setText(text);
      qobject_cast<QDialog*>(modal)->accept();
    };
  };
  {
    TModalResponder responder({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    EXPECT_FALSE(Form().PrepareShow());
  }
  QStringList questions;
  {
    TModalResponder responder({enter(QStringLiteral("secret")), [&](QWidget* modal) {
                                 questions << qobject_cast<QMessageBox*>(modal)->text();
                                 qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
                               }});
    ASSERT_TRUE(Form().PrepareShow());
    EXPECT_TRUE(questions.isEmpty());  // asked over the shown window
    Form().show();
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(questions, QStringList{"Do you want to import the configuration from an older program version?"});
  EXPECT_EQ(Form().Menu()->currentItem()->text(0), QStringLiteral("Upgrade"));
  Form().hide();
  {
    TModalResponder responder({enter(QStringLiteral("secret")), [&](QWidget* modal) {
                                 questions << qobject_cast<QMessageBox*>(modal)->text();
                                 modal->close();
                               }});
    ASSERT_TRUE(Form().PrepareShow());
    Form().show();
    velora::test::RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(responder.Answered(), 1);  // only the password
  }
  EXPECT_EQ(questions.size(), 1);
}

TEST_F(ConfigDialog, SavingAFreshConfigurationWritesPlaylistsPlayersAndPagesInOrder) {
  ShowAnsweringNo();
  EXPECT_EQ(Form().CurrentSheet(), 0);  // No leaves the welcome page
  ASSERT_TRUE(Form().SaveAll());
  EXPECT_FALSE(Form().isVisible());
  EXPECT_EQ(gSaved, (QStringList{"Save2", "Write2", "Save0", "Write0", "Save1", "Write1", "Save4", "Write4",
                                 "Save3", "Write3"}));
  const QString main = IniText(ccMain);
  for (const char* line : {"[General]\r\nPlaylistCount=1", "[Playlist0]\r\nPlayerCount=2", "[Player0_0]\r\nName=A",
                           "[Player0_1]\r\nName=B", "EOFWarning=0", "FadeDuration=0", "AllowAutomation=on",
                           "AutoLoadOnDemand=off", "PrebufferCount=5"})
    EXPECT_TRUE(main.contains(QString::fromLatin1(line))) << line << "\n" << main.toStdString();
  EXPECT_FALSE(main.contains(QStringLiteral("[Playlist1]")));
  EXPECT_FALSE(main.contains(QStringLiteral("[Player0_2]")));
  const QString gui = IniText(ccGUI);
  for (const char* line : {"TimeFormatDuration=hh:n!n:ss", "TimeFormatRampOverlay=hh:nn:s!s", "ProgressBarEnabled=on",
                           "ProgressBarNearestRamp=off", "PeakmeterVisible=on"})
    EXPECT_TRUE(gui.contains(QString::fromLatin1(line))) << line;
  EXPECT_FALSE(gui.contains(QStringLiteral("ProgressBarAutoHide")));
}

// A page that refuses its values stops the save before anything is written; a page that fails
// while writing has the earlier pages' writes taken back. Either way the dialog stays open with
// the page named, and the configuration is what it was before.
TEST_F(ConfigDialog, APageThatRefusesOrFailsLeavesTheConfigurationAsItWas) {
  struct Case {
    bool refuse, failWriting;
    QStringList saved;
  } cases[] = {
      {true, false, {}},
      {false, true, {"Save2", "Write2", "Save0", "Write0", "Save1", "Write1", "Save4"}},
  };
  IConfiguration& config = *env_.instance->GetConfig();
  // A category that exists before the save keeps its contents; the main one does not exist yet.
  config.WriteString(ccGUI, QStringLiteral("Kept"), QStringLiteral("Key"), QStringLiteral("before"));
  config.Flush();
  const QString guiBefore = IniText(ccGUI);
  ShowAnsweringNo();
  for (const Case& c : cases) {
    gSaved.clear();
    gRefuse = c.refuse;
    gFailWriting = c.failWriting;
    QString message;
    {
      TModalResponder responder({[&](QWidget* modal) {
        message = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
      }});
      EXPECT_FALSE(Form().SaveAll());
    }
    EXPECT_EQ(message, QStringLiteral("Miscellaneous\\E-Mail: Server missing"));
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(gSaved, c.saved);
    EXPECT_FALSE(config.ConfigExists(ccMain));
    EXPECT_TRUE(config.ReadString(ccMain, QStringLiteral("Page0"), QStringLiteral("Saved"), {}).isEmpty());
    EXPECT_EQ(IniText(ccGUI), guiBefore);
    EXPECT_EQ(config.ReadString(ccGUI, QStringLiteral("Kept"), QStringLiteral("Key"), {}), QStringLiteral("before"));
    EXPECT_FALSE(config.SectionExists(ccGUI, QStringLiteral("Playlist0")));
  }
  // Once the page is content, the same dialog saves everything.
  gFailWriting = false;
  EXPECT_TRUE(Form().SaveAll());
  EXPECT_TRUE(config.ConfigExists(ccMain));
}

TEST_F(ConfigDialog, SelectingAnotherPlaylistReloadsTheSheet) {
  Form().Settings().PlaylistCount = 2;
  Form().Settings().Playlists[1].PrebufferCount = 9;
  Form().RebuildPlaylistNodes();
  QTreeWidgetItem* playlists = Form().Menu()->topLevelItem(1);
  Form().SelectNode(playlists->child(0));
  auto* prebuffer = Find<QSpinBox>(&Form(), QStringLiteral("sePrebufferCount"));
  EXPECT_EQ(prebuffer->value(), 5);
  Form().SelectNode(playlists->child(1));
  EXPECT_EQ(prebuffer->value(), 9);
  prebuffer->setValue(11);
  EXPECT_EQ(Form().Settings().Playlists[1].PrebufferCount, 11);
  Form().SelectNode(playlists->child(1)->child(1));
  EXPECT_EQ(Find<QLineEdit>(&Form(), QStringLiteral("edPlayerName"))->text(), QStringLiteral("B"));
}

// The sheets show the option sets without the members they never write, and every control
// writes into the record of the node shown; saving stores those values under their keys.
TEST_F(ConfigDialog, SheetsEditTheOptionSetsCommandsAndFormats) {
  auto captions = [](QListWidget* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->item(i)->text();
    return texts;
  };
  auto check = [](QListWidget* box, const QString& caption, bool on) {
    const auto found = box->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    found.first()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  };
  QTreeWidgetItem* playlist = Form().Menu()->topLevelItem(1)->child(0);
  Form().SelectNode(playlist);
  auto* controlBar = Find<QListWidget>(&Form(), QStringLiteral("clbControlBarOptions"));
  auto* playlistGUI = Find<QListWidget>(&Form(), QStringLiteral("clbPlaylistGUIOptions"));
  auto* playlistBar = Find<QListWidget>(&Form(), QStringLiteral("clbPlaylistProgressBar"));
  ASSERT_TRUE(controlBar && playlistGUI && playlistBar);
  EXPECT_EQ(controlBar->count(), 11);
  EXPECT_EQ(playlistGUI->count(), 31);
  EXPECT_EQ(captions(playlistBar), (QStringList{"Enable progress bar", "Show ramp in progress bar",
                                                "Split progress bar during ramp", "Show only nearest ramp"}));
  check(controlBar, QStringLiteral("Position at bottom (default is at top)"), true);
  check(playlistGUI, QStringLiteral("Show album art"), true);
  Find<QComboBox>(&Form(), QStringLiteral("cbTimeFormatRampOverlay"))->setCurrentText(QStringLiteral("ss"));
  Find<QPlainTextEdit>(&Form(), QStringLiteral("memAttributeColumns"))->setPlainText(QStringLiteral("Genre\nMood\n"));

  Form().SelectNode(playlist->child(1));
  EXPECT_EQ(Find<QLineEdit>(&Form(), QStringLiteral("edPlayerName"))->text(), QStringLiteral("B"));
  auto* playerGUI = Find<QListWidget>(&Form(), QStringLiteral("clbPlayerGUIOptions"));
  auto* waveform = Find<QListWidget>(&Form(), QStringLiteral("clbWaveformOptions"));
  auto* buttons = Find<QListWidget>(&Form(), QStringLiteral("clbButtons"));
  auto* itemTypes = Find<QListWidget>(&Form(), QStringLiteral("clbItemTypes"));
  auto* command = Find<QComboBox>(&Form(), QStringLiteral("cbClickCommand"));
  auto* mode = Find<QComboBox>(&Form(), QStringLiteral("cbDisplayMode"));
  ASSERT_TRUE(playerGUI && waveform && buttons && itemTypes && command && mode);
  EXPECT_FALSE(captions(playerGUI).contains(QStringLiteral("Allow dragging")));
  EXPECT_EQ(playerGUI->count(), 12);
  EXPECT_FALSE(captions(waveform).contains(QStringLiteral("Show item titles")));
  EXPECT_FALSE(captions(waveform).contains(QStringLiteral("Immediately test cue markers after modification")));
  EXPECT_EQ(waveform->count(), 14);
  EXPECT_EQ(itemTypes->count(), 32);
  EXPECT_EQ(command->currentText(), QStringLiteral("(none)"));
  EXPECT_EQ(mode->currentText(), QStringLiteral("Remaining time"));
  check(playerGUI, QStringLiteral("Transparent buttons"), true);
  check(waveform, QStringLiteral("Show timeline"), true);
  check(buttons, QStringLiteral("Show Loop button"), false);
  itemTypes->item(0)->setCheckState(Qt::Unchecked);  // "(not set)"
  command->setCurrentIndex(command->findText(QStringLiteral("START/FADEOUT")));
  mode->setCurrentIndex(mode->findText(QStringLiteral("Backtiming mode")));
  Find<QComboBox>(&Form(), QStringLiteral("cbTimeFormatElapsed"))->setCurrentText(QStringLiteral("nn:s!s"));
  const TPlayerConfig& b = Form().Settings().Players[0][1];
  EXPECT_EQ(b.ClickCommand, pcStartFadeOut);
  EXPECT_EQ(b.DisplayMode, dmBacktime);
  EXPECT_FALSE(b.AutoLoadItemTypes.Contains(pitUnknown));
  EXPECT_TRUE(b.AutoLoadItemTypes.Contains(pitMusic));
  // The first player kept its own values.
  EXPECT_EQ(Form().Settings().Players[0][0].ClickCommand, pcNone);

  ShowAnsweringNo();
  ASSERT_TRUE(Form().SaveAll());
  const QString main = IniText(ccMain);
  const QString gui = IniText(ccGUI);
  EXPECT_TRUE(main.contains(QStringLiteral("AutoLoadItemTypes=Music,Voice,"))) << main.toStdString();
  EXPECT_TRUE(main.contains(QStringLiteral("AutoLoadItemTypes=All"))) << main.toStdString();
  for (const char* line : {"[ControlBar0]\r\nVisible=on\r\nBottom=on", "AlbumArt=on", "TimeFormatRampOverlay=ss",
                           "[PlaylistColumns0]\r\nItem0=Genre\r\nItem1=Mood\r\n", "ClickCommand=StartFadeOut",
                           "DisplayMode=Backtime", "TransparentButtons=on", "WaveformTimeline=on",
                           "ShowLoopButton=off", "ShowStartButton=on", "TimeFormatElapsed=nn:s!s"})
    EXPECT_TRUE(gui.contains(QString::fromLatin1(line))) << line << "\n" << gui.toStdString();
  for (const char* key : {"Dragging", "WaveformCueDataTest", "WaveformTitles", "ProgressBarAutoHide"})
    EXPECT_FALSE(gui.contains(QString::fromLatin1(key))) << key;
}

// Changing the number of players of the shown playlist, with real clicks on the counter's up
// arrow: the playlist's node stays selected and its sheet shown (so a second click on the same
// spot changes the same counter again), the playlists stay as they are, and only that playlist's
// player nodes follow the count.
TEST_F(ConfigDialog, ChangingThePlayerCountKeepsThePlaylistAndItsSheet) {
  ShowAnsweringNo();
  QTreeWidget* menu = Form().Menu();
  QTreeWidgetItem* playlists = menu->topLevelItem(1);
  menu->expandAll();
  QTreeWidgetItem* playlist = playlists->child(0);
  QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(playlist).center());
  ASSERT_EQ(menu->currentItem(), playlist);
  ASSERT_EQ(Form().CurrentSheet(), 2);
  auto* players = Find<QSpinBox>(&Form(), QStringLiteral("sePlayerCount"));
  ASSERT_TRUE(players && players->isVisible());
  QStyleOptionSpinBox option;
  option.initFrom(players);
  option.subControls = QStyle::SC_SpinBoxUp;
  const QPoint up = players->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, players).center();
  for (int expected : {3, 4}) {
    QTest::mouseClick(players, Qt::LeftButton, {}, up);
    EXPECT_EQ(players->value(), expected);
    EXPECT_EQ(menu->currentItem(), playlist);
    EXPECT_EQ(Form().CurrentSheet(), 2);
    EXPECT_EQ(playlists->childCount(), 1);
    EXPECT_EQ(Form().Settings().PlaylistCount, 1);
    EXPECT_EQ(Form().Settings().Playlists[0].PlayerCount, expected);
    ASSERT_EQ(playlist->childCount(), expected);
    EXPECT_EQ(playlist->child(expected - 1)->text(0), QStringLiteral("Player %1").arg(expected));
  }
  // Fewer players drop the last nodes only.
  QTest::keyClick(players, Qt::Key_Down);
  EXPECT_EQ(Texts(playlist), (QStringList{"Player 1", "Player 2", "Player 3"}));
  EXPECT_EQ(menu->currentItem(), playlist);
}

// Yes to the import question while no upgrade page is registered: a message says that nothing
// can be imported here, and the dialog goes on at its welcome page.
TEST(ConfigDialogImport, WithoutAnUpgradePageYesSaysThereIsNothingToImport) {
  test::TServicesTestEnvironment env;
  TConfigForm form(env.instance);
  QStringList texts;
  {
    TModalResponder responder({[&](QWidget* modal) {
                                 texts << qobject_cast<QMessageBox*>(modal)->text();
                                 qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
                               },
                               [&](QWidget* modal) {
                                 texts << qobject_cast<QMessageBox*>(modal)->text();
                                 QTest::keyClick(modal, Qt::Key_Return);
                               }});
    form.show();
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(texts, (QStringList{"Do you want to import the configuration from an older program version?",
                                "No configuration of an older program version can be imported here."}));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Menu()->currentItem(), form.Menu()->topLevelItem(0));
  EXPECT_EQ(form.CurrentSheet(), 0);
}

// Escape is Cancel: it asks, and closes only on Yes. Save and Cancel sit in a button box, which
// orders them as the platform does.
// Escape, Cancel and the window's close box ask to discard only when a sheet or a page was
// changed, and always then; a value changed back is no change.
struct TDiscardCase {
  const char* name;
  const char* edit;  // "" nothing, "sheet", "page", "page back" (changed and changed back)
  const char* how;   // "escape", "cancel", "close"
  QMessageBox::StandardButton answer;
  bool asked, closed;
};

TEST_F(ConfigDialog, DiscardIsAskedOnlyWhenSomethingChanged) {
  const TDiscardCase cases[] = {
      {"nothing changed, Escape", "", "escape", QMessageBox::NoButton, false, true},
      {"nothing changed, every sheet seen, Cancel", "", "cancel", QMessageBox::NoButton, false, true},
      {"nothing changed, close box", "", "close", QMessageBox::NoButton, false, true},
      {"sheet changed, Escape, No", "sheet", "escape", QMessageBox::No, true, false},
      {"sheet changed, Escape, Yes", "sheet", "escape", QMessageBox::Yes, true, true},
      {"page changed, Cancel, Yes", "page", "cancel", QMessageBox::Yes, true, true},
      {"page changed, close box, No", "page", "close", QMessageBox::No, true, false},
      {"page changed back, Escape", "page back", "escape", QMessageBox::NoButton, false, true},
  };
  for (const TDiscardCase& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();
    {
      // The import question of a fresh installation comes with the first window only.
      TModalResponder importQuestion({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); }});
      Form().show();
      QElapsedTimer shown;
      shown.start();
      velora::test::RunEventsUntil([&] { return shown.elapsed() > 300 && !QApplication::activeModalWidget(); });
    }
    TConfigForm& form = Form();
    auto* save = Find<QPushButton>(&form, QStringLiteral("btnSave"));
    auto* cancel = Find<QPushButton>(&form, QStringLiteral("btnCancel"));
    ASSERT_TRUE(save && cancel);
    EXPECT_TRUE(qobject_cast<QDialogButtonBox*>(save->parentWidget()));
    EXPECT_EQ(save->parentWidget(), cancel->parentWidget());
    // Every sheet and page shown once, as an operator looking around does.
    for (QTreeWidgetItemIterator it(form.Menu()); *it; ++it) {
      form.SelectNode(*it);
      QApplication::processEvents();
    }
    const QString edit = QString::fromLatin1(c.edit);
    if (edit == QStringLiteral("sheet")) {
      form.SelectNode(form.Menu()->topLevelItem(1)->child(0));
      auto* prebuffer = Find<QSpinBox>(&form, QStringLiteral("sePrebufferCount"));
      ASSERT_NE(prebuffer, nullptr);
      prebuffer->setFocus();
      QTest::keyClick(prebuffer, Qt::Key_Up);
    } else if (edit.startsWith(QStringLiteral("page"))) {
      auto* option = Find<QCheckBox>(&form, QStringLiteral("cbOption4"));
      ASSERT_NE(option, nullptr);
      for (QTreeWidgetItemIterator it(form.Menu()); *it; ++it)
        if ((*it)->text(0) == QStringLiteral("E-Mail")) form.SelectNode(*it);
      QApplication::processEvents();
      ASSERT_TRUE(option->isVisible());
      QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
      if (edit.endsWith(QStringLiteral("back"))) QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
    }
    QStringList questions =
        velora::test::CloseAsOperator(&form, form.Menu(), cancel, QString::fromLatin1(c.how), c.answer);
    EXPECT_EQ(questions, c.asked ? QStringList{"Discard all changes and close?"} : QStringList());
    EXPECT_EQ(form.isVisible(), !c.closed);
    if (form.isVisible()) {
      // Saving closes without another question.
      TModalResponder none({[&](QWidget* modal) { questions << qobject_cast<QMessageBox*>(modal)->text(); }});
      EXPECT_TRUE(form.SaveAll());
      QApplication::processEvents();
      EXPECT_FALSE(form.isVisible());
      EXPECT_EQ(none.Answered(), 0);
    }
  }
}

// The window fits the screen at first: its smallest size leaves room on a 1280 x 720 screen
// and on a 1000-pixel-high screen at twice the scale (500 pixels), the sheets scrolling instead;
// its first size lies on the screen. Where the user left it, it comes back.
TEST_F(ConfigDialog, TheWindowFitsTheScreenAndComesBackWhereItWasLeft) {
  const QSize smallest = Form().minimumSizeHint();
  EXPECT_LE(smallest.width(), 640);
  EXPECT_LE(smallest.height(), 460);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(Form().geometry())) << Form().geometry().width() << "x" << Form().geometry().height();
  ShowAnsweringNo();
  Form().setGeometry(QRect(screen.topLeft() + QPoint(20, 30), QSize(520, 410)));
  const QRect left = Form().geometry();
  Form().close();
  form_.reset();
  EXPECT_EQ(Form().geometry(), left);
}

// With no pages at all, saving a fresh configuration writes exactly the playlist and player
// settings of the golden files (their line ends aside): every key with its default, in order.
TEST(ConfigDialogGolden, AFreshConfigurationSavesTheGoldenIniFiles) {
  test::TServicesTestEnvironment env;
  TConfigForm form(env.instance);
  {
    TModalResponder responder({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); }});
    form.show();
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  ASSERT_TRUE(form.SaveAll());
  auto read = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  };
  for (const QString& category : {ccMain, ccGUI}) {
    const QString written = read(env.ConfigFolder() + category + QStringLiteral(".ini"));
    const QString golden = read(QString::fromUtf8(test::paths::kGuiTestData) + QStringLiteral("/fresh_") + category + QStringLiteral(".ini"));
    EXPECT_EQ(written, golden) << category.toStdString() << ":\n" << written.toStdString();
  }
}

TEST(PlaylistSettings, DefaultsOverlaysAndEscapedLines) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  config.WriteString(ccGUI, QStringLiteral("Playlist0"), QStringLiteral("TimeFormatRamp"), QStringLiteral("nn:s!s"));
  TPlaylistSettings settings;
  settings.Read(config);
  EXPECT_EQ(settings.PlaylistCount, 1);
  EXPECT_EQ(settings.Players[0][0].Name, QStringLiteral("A"));
  EXPECT_EQ(settings.Players[0][1].Color, 0xF0CAA6);
  EXPECT_EQ(settings.Players[0][0].Color, 0x0000FF);
  EXPECT_EQ(settings.Players[0][0].EOFWarning, 0);
  // The overlay takes the playlist's own ramp format.
  EXPECT_EQ(settings.Playlists[0].TimeFormatRampOverlay, QStringLiteral("nn:s!s"));
  EXPECT_EQ(settings.Playlists[1].TimeFormatRampOverlay, QStringLiteral("hh:nn:s!s"));

  struct Case {
    QString text, stored;
  } cases[] = {
      {QStringLiteral("%artist\n%title"), QStringLiteral("%artist\\n%title")},
      {QStringLiteral("a\r\nb"), QStringLiteral("a\\nb")},
      {QStringLiteral("C:\\new\\file"), QStringLiteral("C:\\\\new\\\\file")},  // a literal backslash-n stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TPlaylistSettings::EscapeLines(c.text), c.stored);
    EXPECT_EQ(TPlaylistSettings::UnescapeLines(c.stored), QString(c.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  }
  settings.Playlists[0].AutoCommentFormat = QStringLiteral("one\ntwo \\n three");
  settings.Write(config);
  TPlaylistSettings again;
  again.Read(config);
  EXPECT_EQ(again.Playlists[0].AutoCommentFormat, QStringLiteral("one\ntwo \\n three"));
}

}  // namespace

namespace {
// Not a check: pictures of the playlist and player sheets (see screenshots_test.cpp).
TEST(ConfigDialogScreens, DISABLED_Screenshot) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  test::TServicesTestEnvironment env;
  TConfigForm form(env.instance);
  {
    TModalResponder responder({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); }});
    form.show();
    ASSERT_TRUE(velora::test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  QTreeWidgetItem* playlist = form.Menu()->topLevelItem(1)->child(0);
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + QLatin1Char('/');
  form.SelectNode(playlist);
  velora::test::RunEventsUntil([] { return false; }, 200);
  ASSERT_TRUE(form.grab().save(folder + "config_playlist.png"));
  form.SelectNode(playlist->child(1));
  velora::test::RunEventsUntil([] { return false; }, 200);
  ASSERT_TRUE(form.grab().save(folder + "config_player.png"));
  auto* tabs = Find<QTabWidget>(&form, QStringLiteral("pcPlayer"));
  tabs->setCurrentIndex(tabs->count() - 1);
  velora::test::RunEventsUntil([] { return false; }, 200);
  ASSERT_TRUE(form.grab().save(folder + "config_player_display.png"));
}
}  // namespace
