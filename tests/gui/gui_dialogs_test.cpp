// Message boxes and their default answers, the start-up error report and the playlist open and
// save dialogs with their stored filter index.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "application/file_storage_fixtures.h"
#include "application/factory.h"
#include "application/instance_services_double.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "framework/core_test_support.h"
#include "framework/instance_object.h"
#include "framework/strings.h"
#include "gui/gui_dialogs.h"
#include "gui_test_support.h"

using namespace velora;
using test::TModalResponder;

namespace {

// In a Qt dialog Return presses the default button, so the answer tells which button the box had
// made the default.
void PressEnter(QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); }

}  // namespace

TEST(Dialogs, EnterGivesTheDefaultAnswerOfEachBox) {
  // The callbacks turn each kind of answer into an int. For the plain confirmations this is the
  // answer itself; for the boxes with three buttons it is 1 if the named button was the answer.
  struct Case {
    const char* name;
    std::function<int()> ask;
    int expected;
  };
  const Case cases[] = {
      {"yes/no defaults to No", [] { return int(ConfirmYesNo(QStringLiteral("Delete?"))); }, 0},
      {"yes/no asked for Yes", [] { return int(ConfirmYesNo(QStringLiteral("Delete?"), true)); }, 1},
      {"ok/cancel defaults to Cancel", [] { return int(ConfirmOkCancel(QStringLiteral("Go?"))); }, 0},
      {"ok/cancel asked for OK", [] { return int(ConfirmOkCancel(QStringLiteral("Go?"), true)); }, 1},
      {"yes/no/cancel defaults to Yes",
       [] { return int(ConfirmYesNoCancel(QStringLiteral("Save?")) == TDialogButton::Yes); }, 1},
      {"warning defaults to Abort",
       [] { return int(AskAbortRetryIgnore(QStringLiteral("Disk full")) == ariAbort); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed before ask() is called, because that call does not return until the box has been
    // answered.
    TModalResponder responder({PressEnter});
    EXPECT_EQ(c.ask(), c.expected);
    // Several cases expect 0, which a function that shows no box could return as well; the count
    // rules that out.
    EXPECT_EQ(responder.Answered(), 1);
  }
}

TEST(Dialogs, BoxesCarryTheirCaptionsAndPressedButtonsAnswer) {
  // One action for each box, used in the order in which the boxes open: Retry, then Ignore, then
  // No. None of these is a default answer, so the results can only come from the clicks.
  TModalResponder responder({[](QWidget* modal) {
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               box->button(QMessageBox::Retry)->click();
                             },
                             [](QWidget* modal) {
                               qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ignore)->click();
                             },
                             [](QWidget* modal) {
                               qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
                             }});
  EXPECT_EQ(AskAbortRetryIgnore(QStringLiteral("x")), ariRetry);
  EXPECT_EQ(AskAbortRetryIgnore(QStringLiteral("x"), QStringLiteral("Copy")), ariIgnore);
  EXPECT_EQ(ConfirmYesNoCancel(QStringLiteral("x")), TDialogButton::No);
  // Without a caption of its own the abort/retry/ignore box is titled "Warning", while "Copy"
  // replaces that title.
  EXPECT_EQ(responder.Seen(), (QStringList{QStringLiteral("Warning"), QStringLiteral("Copy"),
                                           QStringLiteral("Confirmation")}));
}

// A box with a short text is still wide enough for its whole title in a title bar (a bold face,
// a little larger than the text's) beside the bar's buttons; Qt alone sizes it by its text.
TEST(Dialogs, ABoxWithAShortTextShowsItsWholeTitle) {
  const QString title = QStringLiteral("Rather long caption of a warning about the audio devices");
  int width = 0;
  QFont titleFont;
  // Width and font are taken while the box is open, before Return closes it; after the call below
  // there is no box left to measure.
  TModalResponder responder({[&](QWidget* modal) {
    width = modal->width();
    titleFont = modal->font();
    PressEnter(modal);
  }});
  AskAbortRetryIgnore(QStringLiteral("x"), title);
  ASSERT_EQ(responder.Answered(), 1);
  titleFont.setBold(true);
  // Allows for the title in bold plus four line heights for the bar's buttons. The one-letter
  // message cannot make the box that wide, so the title must have done it.
  EXPECT_GT(width, QFontMetrics(titleFont).horizontalAdvance(title) + 4 * QFontMetrics(titleFont).height());
}

TEST(Dialogs, TaskDialogAnswersTheIndexOfThePressedButton) {
  // The second action looks for a button by its text, as the answers of this dialog are free texts
  // and not Qt's standard buttons.
  TModalResponder responder({PressEnter, [](QWidget* modal) {
                               for (auto* b : modal->findChildren<QPushButton*>())
                                 if (b->text() == QStringLiteral("Three")) b->click();
                             }});
  const QStringList buttons{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")};
  // The last argument is the default button, counted from 0. Return therefore answers 1 here, and
  // in the next call the click on "Three" answers 2 although the default is 0.
  EXPECT_EQ(ShowTaskDialog(QStringLiteral("Pick"), QString(), buttons, 1), 1);
  EXPECT_EQ(ShowTaskDialog(QStringLiteral("Pick"), QString(), buttons, 0), 2);
}

// A splash screen that is the active window when a box opens closes (and deletes itself) on its
// own timer while the box waits: the box is not the splash's child, so it outlives it and answers.
TEST(TaskDialog, OutlivesASplashScreenThatWasActiveWhenItOpened) {
  // Not owned by the test: with WA_DeleteOnClose the widget deletes itself once it is closed.
  auto* splash = new QWidget(nullptr, Qt::SplashScreen);
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  QApplication::setActiveWindow(splash);
  // Stops the test if the splash did not become active, since the box would then never be tempted
  // to take it as its parent.
  ASSERT_EQ(QApplication::activeWindow(), splash);
  // A QPointer turns null when its object is deleted, so it can be asked safely whether the splash
  // still exists.
  QPointer<QWidget> watched(splash);
  // A plain copy of the address, used only for a comparison and never followed.
  QWidget* owner = splash;
  TModalResponder responder({[&](QWidget* modal) {
    EXPECT_NE(modal->parentWidget(), owner);
    // close() merely schedules the deletion, which is why the pending delete events are sent right
    // after it; only then can the next check find the splash gone.
    watched->close();
    // The splash's own deferred delete runs while the box is still open.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // Pressing a button after the splash is gone shows that the box still works, and "Two" must
    // come back as index 1.
    for (auto* b : modal->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Two")) b->click();
  }});
  EXPECT_EQ(ShowTaskDialog(QStringLiteral("Pick"), QString(), {QStringLiteral("One"), QStringLiteral("Two")}, 0), 1);
  EXPECT_TRUE(responder.Done());
  // Does nothing when the splash has deleted itself, since the pointer is null then; it cleans up
  // only if the test went wrong.
  delete watched.data();
}

namespace {

// An in-memory system log with the given numbers of error and other lines, interleaved.
Ref<ILogEntryList> LogWith(int errors, int others) {
  // The entries are added directly to the list, so neither a logger nor a file takes part.
  auto list = CreateObject<TLogEntryList>(test::NewTestInstance());
  // Runs to the larger of the two numbers, and each kind stops at its own. Two errors and three
  // others give info 1, error 1, info 2, error 2, info 3.
  for (int i = 0; i < std::max(errors, others); ++i) {
    if (i < others) list->Add(std::make_shared<TLogEntry>(0, lcInfo, QString(), QStringLiteral("info %1").arg(i + 1)));
    if (i < errors) list->Add(std::make_shared<TLogEntry>(0, lcError, QString(), QStringLiteral("error %1").arg(i + 1)));
  }
  return list;
}

}  // namespace

TEST(StartupErrors, MoreThanSixShowFiveAndTheRemainder) {
  struct Case {
    int errors;
    QStringList lines;
  };
  // Six errors are still listed in full. From seven on, five are shown and the last line counts
  // the rest: 7 - 5 gives "+2 more", 12 - 5 gives "+7 more". So there are never more than six
  // lines, and "+1 more" cannot occur.
  const Case cases[] = {
      {0, {}},
      {1, {"error 1"}},
      {6, {"error 1", "error 2", "error 3", "error 4", "error 5", "error 6"}},
      {7, {"error 1", "error 2", "error 3", "error 4", "error 5", "+2 more"}},
      {12, {"error 1", "error 2", "error 3", "error 4", "error 5", "+7 more"}},
  };
  for (const Case& c : cases) {
    // Starts at -1, so that the case without errors fails too if the function forgets to set the
    // count.
    int count = -1;
    // Three info lines are mixed in each time; they may appear neither in the lines nor in the
    // count.
    Ref<ILogEntryList> log = LogWith(c.errors, 3);
    EXPECT_EQ(StartupErrorLines(*log, count), c.lines) << c.errors;
    EXPECT_EQ(count, c.errors);
  }
}

TEST(StartupErrors, ReportAnswersTrueOnlyForShowSystemLog) {
  test::TServicesTestEnvironment env;
  // Without a logger, or without errors, nothing is shown.
  EXPECT_FALSE(ShowStartupErrors(env.instance));

  QString shown;
  TModalResponder responder({[&](QWidget* modal) {
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               // Joins the two texts of the box with a bar, so that one comparison
                               // below covers both.
                               shown = box->text() + QLatin1Char('|') + box->informativeText();
                               PressEnter(modal);  // "Continue"
                             },
                             [](QWidget* modal) {
                               for (auto* b : modal->findChildren<QPushButton*>())
                                 if (b->text() == QStringLiteral("Show System Log")) b->click();
                             }});
  auto logger = CreateObject<TLogger>(env.instance, env.instance->GetConfig());
  env.instance->SetLogger(logger);
  // Seven errors, e0 to e6, are just enough for the shortened form: e0 to e4 are listed, e5 and e6
  // become "+2 more".
  for (int i = 0; i < 7; ++i) logger->GetEntries()->Add(std::make_shared<TLogEntry>(0, lcError, QString(), QStringLiteral("e%1").arg(i)));
  // The same seven errors are reported twice. Only the button pressed differs, so it alone decides
  // between false and true.
  EXPECT_FALSE(ShowStartupErrors(env.instance));
  EXPECT_EQ(shown, QStringLiteral("Startup Errors|7 error(s) occured during initialization:\n\ne0\ne1\ne2\ne3\ne4\n+2 more"));
  EXPECT_TRUE(ShowStartupErrors(env.instance));
  env.instance->SetLogger(nullptr);
}

namespace {

// Each N makes a separate type with its own static ClassInfo, which lets one template stand for
// four storage classes. N indexes kIDs and so must be 0 to 3.
template <int N>
class TStorage final : public TInstanceObject {
 public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const char* const kIDs[] = {"M3U", "XML", "CSVOut", "HTMLOut"};
    static const TClassInfo info = TClassInfo::Make<TStorage<N>>({ClassIDAttribute(kIDs[N])});
    return info;
  }
};

// Picks `file` under the name filter at `index` (from 1) in the open file dialog, or cancels.
TModalResponder::TAction ChooseInFileDialog(QStringList files, int index, QStringList* offered = nullptr,
                                            QString* preselected = nullptr) {
  // Captures by value, because the action runs long after this function has returned. The two
  // output pointers are copied as pointers, so the variables behind them must live until the
  // dialog is answered.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Both outputs are filled before the cancel branch and before a filter is selected, so they
    // show the dialog as it opened.
    if (offered) *offered = dialog->nameFilters();
    if (preselected) *preselected = dialog->selectedNameFilter();
    if (files.isEmpty()) return dialog->reject();
    // The index counts from 1, like the one stored in the configuration, while the filter list
    // counts from 0.
    dialog->selectNameFilter(dialog->nameFilters().at(index - 1));
    QStringList quoted;
    for (const QString& f : files) quoted << QLatin1Char('"') + f + QLatin1Char('"');
    // Several files go in as one text of quoted names separated by spaces, the form in which
    // QFileDialog's name field takes a multiple selection.
    dialog->selectFile(files.size() == 1 ? files[0] : quoted.join(QLatin1Char(' ')));
    // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  };
}

}  // namespace

TEST(PlaylistDialogs, OpenOffersAllSupportedThenEachImporterThenAllFilesAndKeepsTheIndex) {
  test::TServicesTestEnvironment env;
  // Each text is a name and a mask joined by an equals sign. This class has two of them, so it
  // must fill two entries of the dialog.
  auto m3u = std::make_shared<test::TFileStorageClass>(TStorage<0>::ClassInfo(), QStringList{"M3U playlist=*.m3u", "PLS playlist=*.pls"});
  auto xml = std::make_shared<test::TFileStorageClass>(TStorage<1>::ClassInfo(), QStringList{"XML playlist=*.xml"});
  env.instance->GetFactory()->RegisterClass(IID_IPlaylistImporter, m3u, 10);
  env.instance->GetFactory()->RegisterClass(IID_IPlaylistImporter, xml, 5);
  const QString a = env.RootFolder() + QStringLiteral("/a.xml");
  const QString b = env.RootFolder() + QStringLiteral("/b.xml");
  // The files are created empty, since a dialog for opening accepts only files that exist; their
  // content is never read.
  for (const QString& f : {a, b}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  IConfiguration& config = *env.instance->GetConfig();

  QStringList offered;
  QString preselected;
  TPlaylistOpenChoice choice;
  {
    // Filter 4 is the XML entry: 1 is all supported files, 2 and 3 belong to the M3U class, 5 is
    // all files. That is why the importer found below must be xml.
    TModalResponder responder({ChooseInFileDialog({a, b}, 4, &offered, &preselected)});
    ASSERT_TRUE(OpenPlaylistDialog(env.instance, QStringLiteral("Open"), true, choice));
  }
  EXPECT_EQ(offered, (QStringList{"All supported files (*.m3u *.pls *.xml)", "M3U playlist (*.m3u)",
                                  "PLS playlist (*.pls)", "XML playlist (*.xml)", "All files (*.*)"}));
  EXPECT_EQ(preselected, offered[0]);  // index 1 without a stored one
  EXPECT_EQ(choice.Files, (QStringList{a, b}));
  EXPECT_EQ(choice.Importer, xml);
  EXPECT_EQ(config.ReadInteger(ccPreferences, "OpenPlaylist", "FilterIndex", 0), 4);

  // The stored index preselects; the last entry and the first read with the playlist's own loader.
  for (int index : {5, 1}) {
    TModalResponder responder({ChooseInFileDialog({a}, index, nullptr, &preselected)});
    ASSERT_TRUE(OpenPlaylistDialog(env.instance, QStringLiteral("Open"), false, choice));
    EXPECT_EQ(choice.Importer, nullptr) << index;
    // Each choice overwrites the stored index, so the second pass starts from the 5 that the first
    // has left.
    EXPECT_EQ(config.ReadInteger(ccPreferences, "OpenPlaylist", "FilterIndex", 0), index);
  }
  // Holds what the second pass saw on opening: the stored 5 selects the fifth entry, offered[4].
  EXPECT_EQ(preselected, offered[4]);
  {
    TModalResponder responder({ChooseInFileDialog({}, 1)});
    EXPECT_FALSE(OpenPlaylistDialog(env.instance, QStringLiteral("Open"), false, choice));
    // The choice still held file a from the loop, so a cancelled dialog must clear it.
    EXPECT_TRUE(choice.Files.isEmpty());
  }
}

TEST(PlaylistDialogs, SaveOffersTheExportersInClassOrderAndClampsAStoredIndex) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  // Without exporters the program's own playlist file stands in.
  auto native = PlaylistSaveEntries(env.instance);
  ASSERT_EQ(native.size(), 1u);
  EXPECT_EQ(native[0].Mask, QStringLiteral("*.vrp"));
  EXPECT_EQ(native[0].Name, GetProductName() + QStringLiteral(" Playlist"));

  // Two masks joined by a semicolon still make one entry, and its extension comes from the first,
  // "csv". The HTML class instead has two texts and gives two entries.
  auto csv = std::make_shared<test::TFileStorageClass>(TStorage<2>::ClassInfo(), QStringList{"CSV file=*.csv;*.txt"});
  auto html = std::make_shared<test::TFileStorageClass>(TStorage<3>::ClassInfo(), QStringList{"Web page=*.html", "Old web page=*.htm"});
  env.instance->GetFactory()->RegisterClass(IID_IPlaylistExporter, csv, 10);
  env.instance->GetFactory()->RegisterClass(IID_IPlaylistExporter, html, 5);
  const auto entries = PlaylistSaveEntries(env.instance);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Extension, QStringLiteral("csv"));
  EXPECT_EQ(entries[2].Exporter, html);
  EXPECT_EQ(entries[2].Extension, QStringLiteral("htm"));

  // There are only three entries, so 9 lies past the end and must be brought down to the last one,
  // "Old web page".
  config.WriteInteger(ccPreferences, "SavePlaylist", "FilterIndex", 9);
  QString preselected;
  QString suffix;
  TModalResponder responder({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // Filter and suffix are read before the selection changes, as both belong to the entry that
    // the clamped index chose.
    preselected = dialog->selectedNameFilter();
    suffix = dialog->defaultSuffix();
    // Position 1 is the second entry, "Web page", which must then be stored as index 2 when
    // counted from 1.
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    dialog->selectFile(env.RootFolder() + QStringLiteral("/out.html"));
    static_cast<QDialog*>(dialog)->accept();
  }});
  // Goes in as the proposed file name and comes back as the full path chosen.
  QString name = QStringLiteral("proposed");
  TPlaylistSaveEntry chosen;
  ASSERT_TRUE(SavePlaylistDialog(env.instance, QStringLiteral("Save"), name, chosen));
  EXPECT_EQ(preselected, QStringLiteral("Old web page (*.htm)"));
  EXPECT_EQ(suffix, QStringLiteral("htm"));
  EXPECT_EQ(chosen.Exporter, html);
  EXPECT_EQ(chosen.Name, QStringLiteral("Web page"));
  EXPECT_EQ(name, env.RootFolder() + QStringLiteral("/out.html"));
  EXPECT_EQ(config.ReadInteger(ccPreferences, "SavePlaylist", "FilterIndex", 0), 2);
}

// File dialogs never start in the process's working folder: each starts in the folder of the
// root folder that its kind names (the playlists in "config", audio in "audio", the root folder
// itself where that folder does not exist), and then where the last dialog of its kind ended.
TEST(PlaylistDialogs, EachKindStartsInItsFolderThenWhereItsLastDialogEnded) {
  test::TServicesTestEnvironment env;
  // Cleaned here and at each comparison, so that doubled or trailing separators cannot make equal
  // folders differ.
  const QString root = QDir::cleanPath(env.RootFolder());
  // These three exist from the start; any other folder that a dialog kind asks for is missing and
  // has to fall back to the root.
  for (const char* folder : {"config", "audio", "shows"}) ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
  const QString show = root + QStringLiteral("/shows/morning.vrp");
  {
    QFile file(show);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Were the tests started in that very folder, a dialog opening in the working folder would pass
  // unnoticed.
  ASSERT_NE(QDir::currentPath(), root + QStringLiteral("/config"));
  QString started;
  // Opens one dialog and notes its folder before anything is selected. An empty name cancels, so
  // the result of the call tells the two ways of ending apart.
  const auto open = [&](const QString& file) {
    TModalResponder responder({[&, file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      started = QDir::cleanPath(dialog->directory().absolutePath());
      if (file.isEmpty()) return dialog->reject();
      dialog->selectFile(file);
      // Goes through QDialog because QFileDialog makes accept() protected.
      static_cast<QDialog*>(dialog)->accept();
    }});
    TPlaylistOpenChoice choice;
    return OpenPlaylistDialog(env.instance, QStringLiteral("Open"), false, choice);
  };
  // Nothing is stored yet for this kind, so the dialog must start in "config"; choosing a file in
  // "shows" then sets the folder for the next one.
  EXPECT_TRUE(open(show));
  EXPECT_EQ(started, root + QStringLiteral("/config"));
  // Cancelled, the next one still starts where the last chosen file was.
  EXPECT_FALSE(open(QString()));
  EXPECT_EQ(started, root + QStringLiteral("/shows"));
  // The folder of the chosen file is remembered in the configuration under the name of the dialog
  // kind, and the cancelled dialog in between has not changed it.
  EXPECT_EQ(env.instance->GetConfig()->ReadString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"),
                                                  QStringLiteral("OpenPlaylist"), QString()),
            root + QStringLiteral("/shows"));
  // Another kind keeps its own folder.
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      started = QDir::cleanPath(dialog->directory().absolutePath());
      dialog->reject();
    }});
    QString name;
    TPlaylistSaveEntry entry;
    // The save dialog still starts in "config" although the open dialog has moved on to "shows".
    EXPECT_FALSE(SavePlaylistDialog(env.instance, QStringLiteral("Save"), name, entry));
  }
  EXPECT_EQ(started, root + QStringLiteral("/config"));
  // The folders the kinds name; a missing one is the root folder itself.
  EXPECT_EQ(QDir::cleanPath(ChangeToDefaultDirectory(env.instance, ddInsertFiles)), root + QStringLiteral("/audio"));
  EXPECT_EQ(QDir::cleanPath(ChangeToDefaultDirectory(env.instance, ddCartwallPages)), root + QStringLiteral("/config"));
  // The folder of this kind was not created above, so the answer is the root and not a path that
  // does not exist.
  EXPECT_EQ(QDir::cleanPath(ChangeToDefaultDirectory(env.instance, ddRunScript)), root);
}
