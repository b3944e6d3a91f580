// The upgrade page over real folders: which files of an older root are copied (the filter as a
// table of paths, the single-file databases kept in the old data folder and only those), the
// release folders offered beside the current root, the question before anything is written, and
// a failing copy answered with Ignore, Retry and Abort.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "config_pages_test_support.h"
#include "gui/upgrade_config_page.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

// Creates the folders above the file as needed and replaces earlier content. The file is closed on
// return, so the page can read it at once. ASSERT_TRUE requires a function that returns void.
void PutUpgradeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// The marker makes a missing file differ from an empty one in a comparison; a folder of that name
// gives it as well.
QByteArray UpgradeFileContent(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(UpgradePage, CopyFilterTakesTheConfigurationFolderAndTheStandardFilesOnly) {
  struct Case {
    const char* path;
    bool copied;
  };
  // Either slash may follow config, and subfolders count; configs/ shows that the whole folder
  // name must match. At the root standard.vrt goes as it is, whereas standard3.vrp is copied for
  // its number: standard.vrp and standardx.vrp are not. Below another folder the name standard.vrt
  // no longer counts.
  for (const Case& c :
       {Case{"config/a.ini", true}, Case{"config/sub/b.vra", true}, Case{"config\\c.ini", true},
        Case{"standard.vrt", true}, Case{"standard3.vrp", true}, Case{"standard12.vre", true},
        Case{"standardx.vrp", false}, Case{"standard.vrp", false}, Case{"playlists/a.vrp", false},
        Case{"other.ini", false}, Case{"configs/a.ini", false}, Case{"old/standard.vrt", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsUpgradeConfigFile(QString::fromLatin1(c.path)), c.copied);
  }
}

TEST(UpgradePage, OnlyDataFolderDatabasesAreAddedAndEscapingNamesAreRefused) {
  QTemporaryDir source;
  // Database0 and Database4 lie in the data folder, with either slash. Database1 is outside and is
  // passed over silently, Database2 climbs out through .. and is reported, Database3 has another
  // type. Database5 is missing, so reading stops there and Database6 is not reached.
  PutUpgradeFile(source.filePath("config/database.ini"),
                 "[Database0]\r\nType=VeloraDBLite\r\nFilename=$DATAFOLDER\\music.db\r\n"
                 "[Database1]\r\nType=VeloraDBLite\r\nFilename=/srv/elsewhere/outside.db\r\n"
                 "[Database2]\r\nType=VeloraDBLite\r\nFilename=$DATAFOLDER\\..\\escape.db\r\n"
                 "[Database3]\r\nType=OtherServer\r\nFilename=$DATAFOLDER\\server.db\r\n"
                 "[Database4]\r\nType=VeloraDBLite\r\nFilename=$DATAFOLDER/sub/second.db\r\n"
                 "[Database6]\r\nType=VeloraDBLite\r\nFilename=$DATAFOLDER\\after-gap.db\r\n");
  PutUpgradeFile(source.filePath("other.ini"), "x");
  QStringList refused;
  const QStringList files =
      UpgradeFileList(source.path(), [&](const QString& name) { refused << name; });
  // Configuration files come first, then the databases in section order, relative to the root and
  // with forward slashes. The databases need not exist for this: no file is made for them here.
  EXPECT_EQ(files, (QStringList{"config/database.ini", "music.db", "sub/second.db"}));
  EXPECT_EQ(refused, QStringList{"$DATAFOLDER\\..\\escape.db"});

  QTemporaryDir bare;
  PutUpgradeFile(bare.filePath("config/a.ini"), "a");
  EXPECT_EQ(UpgradeFileList(bare.path()), QStringList{"config/a.ini"})
      << "no database.ini, the folder still counts";
}

// Sets up an older root 6.2 beside the current root 7.1 in a temporary folder and shows the page
// on it. The tests work it by mouse, while a responder prepared beforehand answers the modal
// windows.
class UpgradePageImport : public ::testing::Test {
 protected:
  UpgradePageImport() : current_(base_.filePath("7.1")), old_(base_.filePath("6.2")) {
    QDir().mkpath(current_);
    PutUpgradeFile(old_ + "/config/a.ini", "old a");
    PutUpgradeFile(old_ + "/config/sub/b.vra", "old b");
    PutUpgradeFile(old_ + "/standard.vrt", "template");
    PutUpgradeFile(old_ + "/standard3.vrp", "playlist");
    PutUpgradeFile(old_ + "/playlists/x.vrp", "not copied");
    PutUpgradeFile(old_ + "/config/database.ini",
                   "[Database0]\nType=VeloraDBLite\nFilename=$DATAFOLDER\\music.db\n");
    PutUpgradeFile(old_ + "/music.db", "database");
    // Candidates for the list: a release with a suffix, a name without a version, and a plain file
    // whose name starts like a version.
    QDir().mkpath(base_.filePath("6.0-beta"));
    QDir().mkpath(base_.filePath("notes"));
    PutUpgradeFile(base_.filePath("5.9.txt"), "file");
    page_ = std::make_unique<test::TPageInstance>(current_);
    form_ = std::make_unique<TUpgradeConfigPageForm>(nullptr, page_->instance, false);
    form_->SetBaseFolder(base_.path());
    // Closing is only counted; the form stays usable, so one test can import several times.
    form_->SetOnCloseConfig([this](TBaseConfigPageForm*) { ++closed_; });
    form_->show();
  }
  ~UpgradePageImport() override {
    form_.reset();
    page_.reset();
  }
  // Chooses the row of that version by mouse.
  void ChooseRow(const QString& version) {
    auto* list = Find<QTreeWidget>(form_.get(), "lvOldVersions");
    const QList<QTreeWidgetItem*> rows = list->findItems(version, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(rows.first()).center());
  }
  // Clicks "Import configuration" and lets the responder answer the windows that follow.
  QStringList Import(std::deque<TModalResponder::TAction> answers) {
    // Must exist before the click: the click opens modal windows and returns after they are
    // answered, so nothing placed after it could answer them.
    TModalResponder responder(std::move(answers));
    QTest::mouseClick(Find<QPushButton>(form_.get(), "btnUpgradeStart"), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
    return responder.Seen();
  }
  static TModalResponder::TAction Answer(QMessageBox::StandardButton button,
                                         QString* text = nullptr) {
    // The text is read before the click, since the click closes the box. The pointer is kept in
    // the returned action, so the string must live until the answer is given.
    return [button, text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      if (text) *text = box->text();
      ASSERT_NE(box->button(button), nullptr);
      box->button(button)->click();
    };
  }
  QString Target(const char* relative) const {
    return current_ + QLatin1Char('/') + QLatin1String(relative);
  }

  // Declared before current_ and old_, whose initial values are paths inside it.
  QTemporaryDir base_;
  QString current_, old_;
  std::unique_ptr<test::TPageInstance> page_;
  std::unique_ptr<TUpgradeConfigPageForm> form_;
  int closed_ = 0;
};

TEST_F(UpgradePageImport, ReleaseFoldersAreListedAndTheChosenOneIsCopiedAfterTheQuestion) {
  auto* list = Find<QTreeWidget>(form_.get(), "lvOldVersions");
  QStringList rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    rows << list->topLevelItem(i)->text(0) + QLatin1Char('=') + list->topLevelItem(i)->text(1);
  // The name decides: 5.9.txt is offered although it is a file, "notes" is not. The rows come
  // sorted by name.
  EXPECT_EQ(rows, (QStringList{"5.9.txt=" + base_.filePath("5.9.txt"),
                               "6.0-beta=" + base_.filePath("6.0-beta"), "6.2=" + old_}))
      << "the current root 7.1 is never offered";
  auto* start = Find<QPushButton>(form_.get(), "btnUpgradeStart");
  EXPECT_FALSE(start->isEnabled());
  ChooseRow("6.2");
  EXPECT_EQ(Find<QLineEdit>(form_.get(), "edUpgradeFolder")->text(), old_);
  EXPECT_TRUE(start->isEnabled());

  QString question;
  Import({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    question = box->text();
    // No is the default, so pressing Enter by habit overwrites nothing.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    box->button(QMessageBox::No)->click();
  }});
  EXPECT_EQ(
      question,
      QStringLiteral("Are you sure that you want to import the configuration from %1? This will "
                     "overwrite the current configuration.")
          .arg(old_));
  EXPECT_FALSE(QFile::exists(Target("config/sub/b.vra")));
  EXPECT_EQ(closed_, 0);

  // The running configuration holds its copy of a category file; the import replaces the file.
  PutUpgradeFile(old_ + "/config/Velora.ini", "[Regions]\r\nItem1=Old North\r\n");
  page_->Config().WriteString(ccMain, "Regions", "Item1", "Current North");
  QString done;
  bool progressLeft = false;
  // The second answer looks for the progress window while the closing message is still up, then
  // passes the box on to Answer for the click.
  Import({Answer(QMessageBox::Yes), [&](QWidget* modal) {
            for (QWidget* window : QApplication::topLevelWidgets())
              progressLeft |= window->isVisible() &&
                              window->windowTitle() == QStringLiteral("Copying files...");
            Answer(QMessageBox::Ok, &done)(modal);
          }});
  EXPECT_FALSE(progressLeft) << "the progress window goes before the closing message";
  EXPECT_EQ(done, QStringLiteral(
                      "Configuration files have been imported successfully. Please restart this "
                      "application in order to review the new configuration."));
  EXPECT_EQ(closed_, 1);
  for (const char* file : {"config/a.ini", "config/sub/b.vra", "standard.vrt", "standard3.vrp",
                           "music.db", "config/database.ini"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(UpgradeFileContent(Target(file)),
              UpgradeFileContent(old_ + QLatin1Char('/') + QLatin1String(file)));
  }
  EXPECT_FALSE(QFile::exists(Target("playlists/x.vrp")));
  // Reading through the running configuration, not the file, shows that it takes up the imported
  // value and that "Current North" was not written back over it.
  EXPECT_EQ(page_->Config().ReadString(ccMain, "Regions", "Item1", {}), QStringLiteral("Old North"))
      << "the running configuration let go of its files before they were replaced";
}

TEST_F(UpgradePageImport, AFolderWithoutConfigurationFilesChangesNothing) {
  const QString unrelated = base_.filePath("unrelated");
  PutUpgradeFile(unrelated + "/other.ini", "x");
  PutUpgradeFile(unrelated + "/playlists/a.vrp", "x");
  // The folder is not among the listed releases, so it is typed, which has to enable the button
  // just as choosing a row does.
  test::TypeInto(Find<QLineEdit>(form_.get(), "edUpgradeFolder"), unrelated);
  QString message;
  Import({Answer(QMessageBox::Yes), Answer(QMessageBox::Ok, &message)});
  EXPECT_EQ(message, QStringLiteral("Did not find any configuration files in the source folder."));
  EXPECT_EQ(closed_, 0);
  EXPECT_EQ(QDir(current_).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(UpgradePageImport, AFailedCopyIsIgnoredRetriedOrAbortsTheImport) {
  // A folder where the old root has a file cannot be replaced by it.
  auto block = [&] { PutUpgradeFile(Target("config/a.ini/blocker"), "in the way"); };
  auto unblock = [&] { QDir(Target("config/a.ini")).removeRecursively(); };
  ChooseRow("6.2");
  // Like Answer, but it also checks that the progress window is still up behind the error and runs
  // before() ahead of the click, so that a Retry finds the obstacle already gone.
  auto question = [&](QMessageBox::StandardButton button, QString* text,
                      std::function<void()> before = {}) {
    // Captured by value, because the action runs after question has returned; text still points to
    // the caller's string.
    return [=, this](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      *text = box->text();
      bool progressShown = false;
      for (QWidget* window : QApplication::topLevelWidgets())
        progressShown |=
            window->isVisible() && window->windowTitle() == QStringLiteral("Copying files...");
      EXPECT_TRUE(progressShown);
      if (before) before();
      box->button(button)->click();
    };
  };

  block();
  QString error, done;
  Import({Answer(QMessageBox::Yes), question(QMessageBox::Ignore, &error),
          Answer(QMessageBox::Ok, &done)});
  EXPECT_TRUE(error.startsWith(QStringLiteral("Error copying %1 to %2: ")
                                   .arg(old_ + "/config/a.ini", Target("config/a.ini"))))
      << error.toStdString();
  EXPECT_TRUE(
      done.startsWith(QStringLiteral("Configuration files have been imported successfully.")));
  EXPECT_EQ(closed_, 1);
  EXPECT_EQ(UpgradeFileContent(Target("config/sub/b.vra")), QByteArray("old b"))
      << "the import went on after Ignore";
  EXPECT_EQ(UpgradeFileContent(Target("config/a.ini/blocker")), QByteArray("in the way"));

  QString retried;
  // config/a.ini is still blocked from the first import, so the error returns. unblock removes the
  // folder before Retry is clicked, and the import then ends with the closing message.
  Import({Answer(QMessageBox::Yes), question(QMessageBox::Retry, &retried, unblock),
          Answer(QMessageBox::Ok)});
  EXPECT_FALSE(retried.isEmpty());
  EXPECT_EQ(UpgradeFileContent(Target("config/a.ini")), QByteArray("old a"))
      << "Retry copied the file again";
  EXPECT_EQ(closed_, 2);

  // The root is removed with everything the earlier imports copied; block() makes it anew with the
  // obstacle alone.
  QDir(current_).removeRecursively();
  block();
  QString aborted, after;
  {
    // The click returns only when the import is over; a window after Abort would be answered third.
    TModalResponder responder(
        {Answer(QMessageBox::Yes), question(QMessageBox::Abort, &aborted), [&](QWidget* modal) {
           after = modal->windowTitle();
           modal->close();
         }});
    QTest::mouseClick(Find<QPushButton>(form_.get(), "btnUpgradeStart"), Qt::LeftButton);
    // Import() cannot be used here: it waits until every answer is used, and the third must stay
    // unused.
    EXPECT_EQ(responder.Answered(), 2) << "no message follows an Abort: " << after.toStdString();
  }
  // An aborted import does not close the page, so the count stays at the two finished ones.
  EXPECT_EQ(closed_, 2);
  EXPECT_FALSE(aborted.isEmpty());
  EXPECT_EQ(UpgradeFileContent(Target("config/a.ini/blocker")), QByteArray("in the way"));
}

}  // namespace
