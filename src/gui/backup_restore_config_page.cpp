/*
 * Packs the configuration below a root folder into a ZIP archive with libzip and unpacks such an
 * archive over it, with a page of two buttons on top. The free functions take paths and report
 * failure by throwing, so they work without the page; the click handlers pick the file, call them
 * and turn exceptions into message boxes. Writing goes to a temporary file that is renamed once
 * complete. Restoring runs in two passes, first reading the accepted entries into memory, then
 * writing them to disk, so a damaged archive is refused before a file changes.
 */
#include "gui/backup_restore_config_page.h"

#include <zip.h>

#include <sys/stat.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

namespace {

const QString kBackupFilter = QStringLiteral("Zip files (*.zip)|*.zip|Any file|*.*");

// The archive's files in entry order: (path on disk, entry name).
std::vector<std::pair<QString, QString>> BackupEntries(const QString& root) {
  // The config folder is not searched recursively, and a missing one simply adds no entries. QDir
  // matches the two root patterns without regard to case, so "Standard1.VRT" is taken too.
  std::vector<std::pair<QString, QString>> entries;
  const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
  const QDir config(QDir(root).filePath(QStringLiteral("config")));
  for (const QFileInfo& file : config.entryInfoList(files, QDir::Name))
    entries.emplace_back(file.absoluteFilePath(), QStringLiteral("config/") + file.fileName());
  for (const char* pattern : {"standard*.vrt", "standard*.vre"})
    for (const QFileInfo& file :
         QDir(root).entryInfoList({QString::fromLatin1(pattern)}, files, QDir::Name))
      entries.emplace_back(file.absoluteFilePath(), file.fileName());
  return entries;
}

QString ZipErrorText(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

// Whether an entry name stays below the root it is extracted to.
bool BackupEntryStaysInside(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
      (name.size() > 1 && name[1] == QLatin1Char(':')))
    return false;
  // Backslashes count as separators too, so "config\..\x" splits into "config", ".." and "x" and
  // is refused. Only a whole component equal to ".." matters: "a..b" passes.
  for (const QString& part :
       QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

// For entries made on Unix the upper 16 bits of the attributes hold the file mode: 0xA1FF0000
// shifted by 16 gives 0xA1FF, octal 120777, which is a symbolic link.
bool BackupEntryIsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

}  // namespace

// The fields have fixed width and run from year to second, so sorting the names also sorts them by
// time; 09:05:07 ends the digits with 090507.
QString DefaultConfigBackupName(const QDateTime& localTime) {
  return QStringLiteral("config-%1.zip").arg(localTime.toString(QStringLiteral("yyyyMMddHHmmss")));
}

void WriteConfigBackup(const QString& root, const QString& archive) {
  const QFileInfo target(archive);
  // Created in the target's own folder so that the final rename stays within one file system.
  QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                      QStringLiteral(".XXXXXX"));
  if (!temp.open())
    throw Exception(QStringLiteral("Cannot create %1: %2").arg(archive, temp.errorString()));
  // The X's are replaced only when the file is opened, so the name is read after that. Closing
  // keeps the file on disk and lets libzip reopen it by name.
  const QString tempName = temp.fileName();
  temp.close();
  int error = 0;
  // The temporary file already exists with no content; ZIP_TRUNCATE makes libzip start a new
  // archive instead of parsing it.
  zip_t* zip = zip_open(QFile::encodeName(tempName).constData(), ZIP_TRUNCATE, &error);
  if (!zip) {
    // Without an archive handle there is nothing to ask for a message, so it is built from the
    // bare error code.
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    const QString text = QString::fromUtf8(zip_error_strerror(&details));
    zip_error_fini(&details);
    throw Exception(QStringLiteral("Cannot create %1: %2").arg(archive, text));
  }
  for (const auto& [path, name] : BackupEntries(root)) {
    // Start 0 and length -1 mean the whole file. Its contents are read during zip_close, so a read
    // error can surface there rather than here.
    zip_source_t* source = zip_source_file(zip, QFile::encodeName(path).constData(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(zip, name.toUtf8().constData(), source,
                                                    ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                     : -1;
    if (index < 0) {
      // A successful add hands the source to the archive; after a failed one it still belongs to
      // this function.
      if (source) zip_source_free(source);
      // The text is copied before zip_discard, which frees the archive that owns it.
      const QString text = ZipErrorText(zip);
      zip_discard(zip);
      throw Exception(QStringLiteral("Cannot add %1 to %2: %3").arg(path, archive, text));
    }
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
  }
  // A failed zip_close leaves the handle open, so it must still be discarded.
  if (zip_close(zip) != 0) {
    const QString text = ZipErrorText(zip);
    zip_discard(zip);
    throw Exception(QStringLiteral("Cannot write %1: %2").arg(archive, text));
  }
  // An archive without entries is no file at all for the library: it is still an answer.
  if (!QFileInfo::exists(tempName)) {
    // The four listed bytes are followed by 18 zeros from the initialiser. The file object closes
    // at the end of this block, before the rename.
    QFile empty(tempName);
    // The end-of-central-directory record of an empty archive.
    static const char kEmptyZip[22] = {'P', 'K', 5, 6};
    if (!empty.open(QIODevice::WriteOnly) ||
        empty.write(kEmptyZip, sizeof kEmptyZip) != sizeof kEmptyZip)
      throw Exception(QStringLiteral("Cannot write %1").arg(archive));
  }
  // Set before the rename, so the archive never appears under its final name with wider
  // permissions.
  QFile::setPermissions(tempName, QFile::ReadOwner | QFile::WriteOwner);
  // QFile::rename does not overwrite, so an older archive has to go first. By now the new one is
  // complete.
  if (QFileInfo::exists(archive) && !QFile::remove(archive))
    throw Exception(QStringLiteral("Cannot replace %1").arg(archive));
  if (!QFile::rename(tempName, archive))
    throw Exception(QStringLiteral("Cannot write %1").arg(archive));
  // Until here every throw leaves the removal of the temporary file to the destructor; after the
  // rename nothing is left under that name to remove.
  temp.setAutoRemove(false);
}

void RestoreConfigBackup(const QString& archive, const QString& root,
                         const std::function<void(const QString& entry)>& skipped) {
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) {
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    const QString text = QString::fromUtf8(zip_error_strerror(&details));
    zip_error_fini(&details);
    throw Exception(QStringLiteral("Cannot read %1: %2").arg(archive, text));
  }
  // Every entry is read whole (which checks its checksum) before any file is touched.
  std::vector<std::pair<QString, QByteArray>> files;
  // The first failure ends the loop and is thrown only after the archive has been closed, so there
  // is a single clean-up point.
  QString failure;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count && failure.isEmpty(); ++i) {
    const QString name = QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    // Folder entries carry no data; the folders needed are created when the files are written.
    if (name.endsWith(QLatin1Char('/'))) continue;
    if (!BackupEntryStaysInside(name) || BackupEntryIsLink(zip, zip_uint64_t(i))) {
      if (skipped) skipped(name);
      continue;
    }
    zip_stat_t stat;
    zip_file_t* file = zip_stat_index(zip, zip_uint64_t(i), 0, &stat) == 0
                           ? zip_fopen_index(zip, zip_uint64_t(i), 0)
                           : nullptr;
    if (!file) {
      failure = QStringLiteral("%1: %2").arg(name, ZipErrorText(zip));
      break;
    }
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    zip_int64_t done = 0;
    // zip_fread may deliver less than asked: 10 bytes can arrive as 6 and then 4. An early end or
    // an error leaves done short of the size, which fails the check below.
    while (done < zip_int64_t(stat.size)) {
      const zip_int64_t read = zip_fread(file, data.data() + done, stat.size - zip_uint64_t(done));
      if (read <= 0) break;
      done += read;
    }
    // Reading past the end is what makes the library compare the checksum.
    char extra = 0;
    // Zero means the end was reached with a matching checksum; another byte or an error marks the
    // entry as damaged.
    const bool intact = done == zip_int64_t(stat.size) && zip_fread(file, &extra, 1) == 0;
    if (!intact)
      failure = QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zip_file_strerror(file)));
    zip_fclose(file);
    files.emplace_back(name, std::move(data));
  }
  zip_discard(zip);
  if (!failure.isEmpty())
    throw Exception(QStringLiteral("Damaged archive %1: %2").arg(archive, failure));
  // Files in the root that the archive does not name stay as they are.
  for (const auto& [name, data] : files) {
    const QString path = QDir(root).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile replaces the old file only on commit, so a failed write leaves that file's
    // previous content.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
      throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
  }
}

VELORA_CONFIG_PAGE_CLASS(TBackupRestoreConfigPageForm)
QString TBackupRestoreConfigPageForm::GetPath() {
  return ConfigPagePath({"Advanced", "Backup/Restore"});
}

TBackupRestoreConfigPageForm::TBackupRestoreConfigPageForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  // The button is passed by reference so that the lambda fills in the page's member, which the
  // connections below rely on.
  auto group = [this](const QString& title, const QString& text, QPushButton*& button,
                      const char* name) {
    auto* box = new QGroupBox(title, MainPanel());
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(text, box);
    label->setWordWrap(true);
    button = new QPushButton(title, box);
    button->setObjectName(QString::fromLatin1(name));
    layout->addWidget(label);
    layout->addWidget(button, 0, Qt::AlignLeft);
    MainLayout()->addWidget(box);
  };
  group(Tr("Backup Configuration"), Tr("This will export all configuration files to a ZIP file."),
        btnBackupConfig, "btnBackupConfig");
  group(Tr("Restore Configuration"),
        Tr("This will restore a previously backed up configuration from a ZIP file."),
        btnRestoreConfig, "btnRestoreConfig");
  MainLayout()->addStretch();
  connect(btnBackupConfig, &QPushButton::clicked, this, [this] { BackupClick(); });
  connect(btnRestoreConfig, &QPushButton::clicked, this, [this] { RestoreClick(); });
}

QString TBackupRestoreConfigPageForm::RootFolder() const {
  IInstanceServices* services = Services();
  return services ? services->GetRootFolder() : QString();
}

namespace {
// Returns an empty string when the dialog is cancelled, which both callers take as "do nothing". A
// name typed without an extension gets ".zip".
QString BackupFileDialog(QWidget* parent, bool save, const QString& proposed) {
  QFileDialog dialog(parent, save ? Tr("Backup Configuration") : Tr("Restore Configuration"));
  dialog.setObjectName(save ? QStringLiteral("sdExportConfig") : QStringLiteral("odRestoreConfig"));
  dialog.setNameFilters(NameFiltersOf(Tr(kBackupFilter.toUtf8().constData())));
  dialog.setDefaultSuffix(QStringLiteral("zip"));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().first()
             : QString();
}

void ShowBackupError(QWidget* parent, const std::exception& e) {
  // Exceptions of the program's own type carry their text as a QString; others are read from
  // what() as UTF-8.
  const auto* own = dynamic_cast<const Exception*>(&e);
  QMessageBox box(QMessageBox::Critical, Tr("Backup/Restore"),
                  own ? own->Message() : QString::fromUtf8(e.what()), QMessageBox::Ok, parent);
  box.exec();
}
}  // namespace

// The save dialog itself asks before an existing file is chosen, so no further question is needed
// here.
void TBackupRestoreConfigPageForm::BackupClick() {
  const QString file =
      BackupFileDialog(this, true, DefaultConfigBackupName(QDateTime::currentDateTime()));
  if (file.isEmpty()) return;
  try {
    WriteConfigBackup(RootFolder(), file);
  } catch (const std::exception& e) {
    ShowBackupError(this, e);
  }
}

void TBackupRestoreConfigPageForm::RestoreClick() {
  const QString file = BackupFileDialog(this, false, {});
  if (file.isEmpty()) return;
  if (!ConfirmYesNo(Tr("Are you sure that you want to import the configuration from %s? This will "
                       "overwrite the "
                       "current configuration.")
                        .replace(QStringLiteral("%s"), file)))
    return;
  try {
    // Skipped entries do not fail the restore; each one leaves a warning in the instance's log.
    RestoreConfigBackup(file, RootFolder(), [this](const QString& entry) {
      LogToInstance(Instance(), lcWarning,
                    Tr("Skipped archive entry outside the configuration: %s").replace("%s", entry));
    });
  } catch (const std::exception& e) {
    ShowBackupError(this, e);
    return;
  }
  QMessageBox box(QMessageBox::Information, Tr("Restore Configuration"),
                  Tr("Configuration files have been imported successfully. Please restart this "
                     "application in order "
                     "to review the new configuration."),
                  QMessageBox::Ok, this);
  box.exec();
  // Reached only after a successful restore; refusing the question or an error returns earlier and
  // leaves the page open.
  CloseConfig();
}

}  // namespace velora
