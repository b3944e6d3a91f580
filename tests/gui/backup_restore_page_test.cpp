// The backup and restore page on a real instance: the proposed name, the archive's entries in
// order (zipinfo reads them), its mode, restore through the page's buttons with No and Yes, a
// damaged archive that changes nothing, and entries leaving the root that are skipped.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "config_pages_test_support.h"
#include "gui/backup_restore_config_page.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;
using velora::test::TModalResponder;

namespace {

// Creates missing folders on the way, so tests can name nested files directly. It returns void
// because googletest's fatal assertions need that; a failure leaves this helper but not the
// calling test.
void WriteBackupTestFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file and
// shows clearly in a failed comparison.
QByteArray ReadBackupTestFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// zipinfo's entry names and methods ("def" and a level for deflate).
QStringList ZipListing(const QString& archive) {
  QProcess zipinfo;
  zipinfo.start(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive});
  // If zipinfo cannot be started or hangs, the list holds a marker that matches no expected
  // listing. The output's final newline would add an empty name, which SkipEmptyParts drops below.
  if (!zipinfo.waitForFinished(30000)) return {QStringLiteral("<zipinfo failed>")};
  return QString::fromUtf8(zipinfo.readAllStandardOutput())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(BackupRestore, TheProposedNameHoldsFourteenDigitsOfLocalTime) {
  // Every part of the date below ten is padded with a zero: 4 March, 5:06:07 becomes 0304050607
  // after the year.
  EXPECT_EQ(DefaultConfigBackupName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
            QStringLiteral("config-20260304050607.zip"));
}

TEST(BackupRestore, ArchiveHoldsTheConfigFolderThenTemplatesThenEventListsOwnerOnly) {
  // The archive goes into a folder of its own, so it is never among the files being backed up.
  QTemporaryDir root, out;
  // The set mixes files to be kept with two that must stay out: one in a subfolder of config, and
  // a .vrt whose name does not begin with "standard".
  WriteBackupTestFile(root.filePath("config/velora.ini"), QByteArray(4000, 'v'));
  WriteBackupTestFile(root.filePath("config/.hidden"), "h");
  WriteBackupTestFile(root.filePath("config/OnAirActions.vra"), "a");
  WriteBackupTestFile(root.filePath("config/sub/deep.ini"), "no");
  WriteBackupTestFile(root.filePath("standard.vrt"), "t");
  WriteBackupTestFile(root.filePath("standard2.vre"), "e");
  WriteBackupTestFile(root.filePath("other.vrt"), "no");
  const QString archive = out.filePath("backup.zip");
  WriteConfigBackup(root.path(), archive);
  // The comparison covers order as well as content: the config files sorted by name, hidden ones
  // included, then the template, then the event list.
  EXPECT_EQ(ZipListing(archive),
            (QStringList{"config/.hidden", "config/OnAirActions.vra", "config/velora.ini",
                         "standard.vrt", "standard2.vre"}));
  // Masks out all but the read bits of group and others; neither may be set.
  EXPECT_EQ(QFile::permissions(archive) & (QFile::ReadGroup | QFile::ReadOther),
            QFile::Permissions());
  QProcess verbose;
  verbose.start(QStringLiteral("zipinfo"), {archive});
  ASSERT_TRUE(verbose.waitForFinished(30000));
  // Deflated at whichever level ("defN", "defX"...); no entry merely stored.
  const QString methods = QString::fromUtf8(verbose.readAllStandardOutput());
  EXPECT_TRUE(methods.contains(QRegularExpression(QStringLiteral(" def[NXFS] "))))
      << methods.toStdString();

  // Without templates and event lists: only the configuration folder.
  QTemporaryDir bare;
  WriteBackupTestFile(bare.filePath("config/velora.ini"), "x");
  // Written over the first archive, so the one-entry listing also shows that nothing of the old
  // content remains.
  WriteConfigBackup(bare.path(), archive);
  EXPECT_EQ(ZipListing(archive), QStringList{"config/velora.ini"});
}

TEST(BackupRestore, PageRestoresOnYesOnlyAndClosesTheDialog) {
  QTemporaryDir root, out;
  test::TPageInstance page(root.path());
  // The file is "old" when the backup is made and "new" afterwards, so its content tells whether a
  // restore took place.
  WriteBackupTestFile(root.filePath("config/regions-test.ini"), "old");
  const QString archive = out.filePath("saved.zip");
  TBackupRestoreConfigPageForm form(nullptr, page.instance, false);
  form.show();
  // The returned handler runs later, when the dialog opens, so it holds its own copy of the path.
  auto chooseFile = [&](const QString& file) {
    return [file](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(file);
      // QFileDialog declares accept() protected, while it is public in QDialog. The call is
      // virtual, so the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    };
  };
  {
    QString proposed;
    // Set up before the click, because the click opens a modal dialog that waits until something
    // answers it.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->objectName(), QStringLiteral("sdExportConfig"));
      proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
      dialog->selectFile(archive);
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(Find<QPushButton>(&form, "btnBackupConfig"), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
    // The name depends on the current time, so only its shape can be checked: fourteen digits
    // between the fixed parts.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^config-\\d{14}\\.zip$")).match(proposed).hasMatch())
        << proposed.toStdString();
  }
  ASSERT_TRUE(QFile::exists(archive));
  WriteBackupTestFile(root.filePath("config/regions-test.ini"), "new");

  int closed = 0;
  form.SetOnCloseConfig([&](TBaseConfigPageForm*) { ++closed; });
  QString question;
  auto answer = [&](QMessageBox::StandardButton button) {
    // The text is stored in the test's variable by reference, but the button is copied because it
    // is a parameter of the outer lambda, which has returned by the time the box opens.
    return [&question, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      question = box->text();
      // No is the default, so pressing Enter by habit does not overwrite the configuration.
      EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
      box->button(button)->click();
    };
  };
  {
    // Two dialogs are answered here, the file choice and the question. After No, the file must
    // still be "new" and the page must not have asked to be closed.
    TModalResponder responder({chooseFile(archive), answer(QMessageBox::No)});
    QTest::mouseClick(Find<QPushButton>(&form, "btnRestoreConfig"), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
  }
  EXPECT_EQ(
      question,
      QStringLiteral("Are you sure that you want to import the configuration from %1? This will "
                     "overwrite the current configuration.")
          .arg(archive));
  EXPECT_EQ(ReadBackupTestFile(root.filePath("config/regions-test.ini")), QByteArray("new"));
  EXPECT_EQ(closed, 0);

  QString done;
  {
    // Yes leads to a third dialog, the success message, which has to be accepted before the click
    // handler can finish.
    TModalResponder responder({chooseFile(archive), answer(QMessageBox::Yes), [&](QWidget* modal) {
                                 auto* box = qobject_cast<QMessageBox*>(modal);
                                 ASSERT_NE(box, nullptr);
                                 done = box->text();
                                 box->accept();
                               }});
    QTest::mouseClick(Find<QPushButton>(&form, "btnRestoreConfig"), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
  }
  EXPECT_EQ(done, QStringLiteral(
                      "Configuration files have been imported successfully. Please restart this "
                      "application in order to review the new configuration."));
  EXPECT_EQ(ReadBackupTestFile(root.filePath("config/regions-test.ini")), QByteArray("old"));
  // Exactly one close request over both attempts, made by the successful restore.
  EXPECT_EQ(closed, 1);
}

TEST(BackupRestore, DamagedArchiveChangesNothingAndEscapingEntriesAreSkipped) {
  QTemporaryDir source, target, out;
  WriteBackupTestFile(source.filePath("config/a.ini"), QByteArray(4000, 'a'));
  WriteBackupTestFile(source.filePath("config/b.ini"), QByteArray(4000, 'b'));
  const QString archive = out.filePath("backup.zip");
  WriteConfigBackup(source.path(), archive);
  // The target has its own a.ini, so even a partial restore would be noticed.
  WriteBackupTestFile(target.filePath("config/a.ini"), "mine");

  // One flipped byte inside the second entry's compressed data.
  QByteArray bytes = ReadBackupTestFile(archive);
  // The first match is the name in the entry's local header, directly ahead of its data; the
  // archive's directory at the end repeats the name later.
  const int second = bytes.indexOf("config/b.ini");
  // Also rules out -1 for a missing name. Zero is impossible as well, since a.ini's entry comes
  // first.
  ASSERT_GT(second, 0);
  // The name is 12 characters long, so this is 10 bytes past its end. XOR with a nonzero value is
  // certain to change the byte.
  bytes[second + 12 + 10] = char(bytes[second + 12 + 10] ^ 0x55);
  const QString damaged = out.filePath("damaged.zip");
  WriteBackupTestFile(damaged, bytes);
  EXPECT_THROW(RestoreConfigBackup(damaged, target.path()), Exception);
  // The undamaged a.ini comes first in the archive. It still must not be written, so the whole
  // archive has to be checked before the first file is replaced.
  EXPECT_EQ(ReadBackupTestFile(target.filePath("config/a.ini")), QByteArray("mine"));
  EXPECT_FALSE(QFile::exists(target.filePath("config/b.ini")));

  // Entries leaving the root, as a hostile archive holds them.
  const QString evilArchive = out.filePath("evil.zip");
  QProcess python;
  // Python's zipfile writes the names as given, which allows a parent path, an absolute path and a
  // symbolic link beside one ordinary entry. The link is marked by its Unix file mode in the upper
  // 16 bits of the external attributes.
  python.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "z.writestr('config/ok.ini', 'ok')\n"
                               "z.writestr('../escaped.ini', 'escaped')\n"
                               "z.writestr('/tmp/absolute.ini', 'absolute')\n"
                               "link = zipfile.ZipInfo('config/link.ini')\n"
                               "link.create_system = 3\n"
                               "link.external_attr = 0o120777 << 16\n"
                               "z.writestr(link, '/etc/passwd')\n"
                               "z.close()\n"),
                evilArchive});
  ASSERT_TRUE(python.waitForFinished(30000));
  // Finishing is not the same as succeeding: a Python error also ends the process, and its message
  // is then printed.
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  QStringList skipped;
  // Unlike damage, such entries do not stop the restore: each is reported to the callback and the
  // ordinary entry is still written.
  RestoreConfigBackup(evilArchive, target.path(), [&](const QString& entry) { skipped << entry; });
  EXPECT_EQ(ReadBackupTestFile(target.filePath("config/ok.ini")), QByteArray("ok"));
  EXPECT_EQ(skipped, (QStringList{"../escaped.ini", "/tmp/absolute.ini", "config/link.ini"}));
  EXPECT_FALSE(QFileInfo(target.filePath("config/link.ini")).exists())
      << "a link entry writes nothing";
  // exists() follows a link to its target and would miss a dangling one; isSymLink looks at the
  // link itself.
  EXPECT_FALSE(QFileInfo(target.filePath("config/link.ini")).isSymLink());
  // "../escaped.ini" would land beside the target folder, so its parent is searched.
  EXPECT_FALSE(QFile::exists(QFileInfo(target.path()).absolutePath() + "/escaped.ini"));
}

}  // namespace
