/*
 * Copies the configuration of another installation's folder over the current root. The page lists
 * the release folders it finds, and a picked, browsed or typed folder ends up in one edit field,
 * from which the import starts. UpgradeFileList then turns that folder into a list of relative
 * paths, and each path is appended to both the source and the target root for copying. The import
 * asks for confirmation first, offers abort, retry or ignore for a file that fails, and closes the
 * dialog at the end.
 */
#include "gui/upgrade_config_page.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/gui_dialogs.h"
#include "gui/progress_form.h"

namespace velora {

namespace {

const QString kDataFolderPrefix = QStringLiteral("$DATAFOLDER");

// cleanPath drops a trailing slash except on a root such as "/", so the test keeps a root from
// ending in two. Callers rely on the single closing slash when they append names or cut the folder
// off by its length.
QString WithSlash(QString folder) {
  folder = QDir::cleanPath(folder);
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Older installations write "\" between folders; either separator is read.
QString ForwardSlashes(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

// The data-folder file a database names, relative to the data folder; empty (and `refused` told)
// when the rest is absolute or climbs out of it.
QString DataFolderFile(const QString& fileName,
                       const std::function<void(const QString&)>& refused) {
  // "$DATAFOLDER\db\main.db" becomes "db/main.db". A name without the prefix gives an empty result
  // too, but is not reported through `refused`.
  const QString name = ForwardSlashes(fileName);
  if (!name.startsWith(kDataFolderPrefix + QLatin1Char('/'))) return {};
  const QString rest = name.mid(kDataFolderPrefix.size() + 1);
  const QString clean = QDir::cleanPath(rest);
  // The raw text is tested as well as the cleaned one, because cleaning hides a step upwards:
  // "a/../b" cleans to "b" and is still refused. "$DATAFOLDER//x" leaves "/x", which is absolute
  // and refused.
  const bool escapes = rest.isEmpty() || QDir::isAbsolutePath(rest) ||
                       clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")) ||
                       rest.split(QLatin1Char('/')).contains(QStringLiteral(".."));
  if (escapes) {
    if (refused) refused(fileName);
    return {};
  }
  return clean;
}

// Copies one file whole: the target keeps its old content until the new one is complete.
void CopyWholeFile(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) throw Exception(in.errorString());
  if (!QDir().mkpath(QFileInfo(to).absolutePath())) throw Exception(Tr("Cannot create the folder"));
  // QSaveFile writes to a temporary file and replaces the target only in commit(). An exception
  // before that destroys `out` uncommitted, which discards the new content.
  QSaveFile out(to);
  if (!out.open(QIODevice::WriteOnly)) throw Exception(out.errorString());
  while (!in.atEnd()) {
    // Blocks of 65536 bytes keep memory use independent of the file size, which matters for
    // databases.
    const QByteArray block = in.read(1 << 16);
    // An empty block alone does not tell a read failure, so the error state is checked with it;
    // otherwise a failed read could keep the loop running.
    if (block.isEmpty() && in.error() != QFileDevice::NoError) throw Exception(in.errorString());
    if (out.write(block) != block.size()) throw Exception(out.errorString());
  }
  if (!out.commit()) throw Exception(out.errorString());
}

}  // namespace

bool IsUpgradeConfigFile(const QString& relative) {
  static const QRegularExpression numbered(QStringLiteral("^standard\\d+.(vrp|vre)"));
  const QString path = ForwardSlashes(relative);
  // The slash belongs to the prefix, so "config/a.ini" is taken and "configs/a.ini" is not. The
  // comparison is case-sensitive.
  return path.startsWith(QLatin1String("config/")) || path == QLatin1String("standard.vrt") ||
         numbered.match(path).hasMatch();
}

QStringList UpgradeFileList(const QString& source,
                            const std::function<void(const QString&)>& refused) {
  const QString root = WithSlash(source);
  QStringList files;
  const Ref<IStrings> found = FindFiles(root + QStringLiteral("*"), true);
  for (int i = 0; i < found->GetCount(); ++i) {
    // Cutting by length needs the found names to begin with exactly `root`, including its closing
    // slash.
    const QString relative = found->GetItem(i).mid(root.size());
    if (IsUpgradeConfigFile(relative)) files << relative;
  }
  const QString databases = root + QStringLiteral("config/database.ini");
  if (QFileInfo::exists(databases)) {
    // The configuration is opened on the source's own folder, so the databases are those of the
    // installation being imported and not the ones in use now.
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("config/"));
    // Sections are read as Database0, Database1 and so on until one has no Type. A gap therefore
    // ends the search: with Database0 and Database2 present, only the first is seen.
    for (int n = 0;; ++n) {
      const QString section = QStringLiteral("Database%1").arg(n);
      if (config->ReadString(ccDatabase, section, QStringLiteral("Type"), {}).isEmpty()) break;
      if (config->ReadString(ccDatabase, section, QStringLiteral("Type"), {}) !=
          QLatin1String("VeloraDBLite"))
        continue;
      const QString file = DataFolderFile(
          config->ReadString(ccDatabase, section, QStringLiteral("Filename"), {}), refused);
      // Empty stands for both a name outside "$DATAFOLDER" and a refused one. Whether the file
      // exists is not checked here; a missing one shows up as a copy error during the import.
      if (!file.isEmpty()) files << file;
    }
  }
  return files;
}

std::vector<std::pair<QString, QString>> OlderVersionFolders(const QString& baseFolder,
                                                             const QString& currentRoot) {
  static const QRegularExpression release(QStringLiteral("^\\d+\\.\\d+"));
  std::vector<std::pair<QString, QString>> rows;
  const QString base = WithSlash(baseFolder);
  const QString current = QDir::cleanPath(currentRoot);
  // Names are sorted as text, so "10.0" comes before "6.2".
  const QStringList names =
      QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    // Only the beginning has to match: "6.2" and "6.2.1 beta" pass, while "6" and "v6.2" do not.
    if (!release.match(name).hasMatch()) continue;
    const QString path = base + name;
    // Both sides are cleaned first, so a trailing slash on the current root does not make it look
    // like another folder. An empty `currentRoot` equals no entry, and then nothing is left out.
    if (QDir::cleanPath(path) == current) continue;
    rows.emplace_back(name, path);
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TUpgradeConfigPageForm)
QString TUpgradeConfigPageForm::GetPath() { return ConfigPagePath({"Advanced", "Upgrade"}); }

TUpgradeConfigPageForm::TUpgradeConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()),
      fBaseFolder(WithSlash(GetCommonAppDataFolder() + QStringLiteral("/T&B ZENTARO"))) {
  auto* explanation = new QLabel(
      Tr("If you have an older version of the software installed, you can import the existing "
         "configuration into this new version. Please select the source version from the list "
         "below, "
         "or click the button to manually choose a source configuration folder."),
      MainPanel());
  explanation->setWordWrap(true);
  lvOldVersions = new QTreeWidget(MainPanel());
  lvOldVersions->setObjectName(QStringLiteral("lvOldVersions"));
  lvOldVersions->setRootIsDecorated(false);
  lvOldVersions->setHeaderLabels({Tr("Version"), Tr("Data Folder")});
  lvOldVersions->header()->resizeSection(0, 120);

  auto* row = new QWidget(MainPanel());
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  edUpgradeFolder = new QLineEdit(row);
  edUpgradeFolder->setObjectName(QStringLiteral("edUpgradeFolder"));
  btnBrowse = new QPushButton(QStringLiteral("..."), row);
  btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3);
  rowLayout->addWidget(new QLabel(Tr("Upgrade source:"), row));
  rowLayout->addWidget(edUpgradeFolder, 1);
  rowLayout->addWidget(btnBrowse);
  btnUpgradeStart = new QPushButton(Tr("Import configuration"), MainPanel());
  btnUpgradeStart->setObjectName(QStringLiteral("btnUpgradeStart"));
  btnUpgradeStart->setEnabled(false);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(btnUpgradeStart);

  MainLayout()->addWidget(explanation);
  MainLayout()->addWidget(lvOldVersions, 1);
  MainLayout()->addWidget(row);
  MainLayout()->addLayout(buttonRow);

  // textChanged also fires when the program sets the text, so picking a version or browsing
  // enables the import button just as typing does.
  connect(edUpgradeFolder, &QLineEdit::textChanged, this,
          [this](const QString& text) { btnUpgradeStart->setEnabled(!text.isEmpty()); });
  connect(lvOldVersions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when the list loses its current row, for example when it is cleared for a
    // refresh; the folder already entered then stays. Column 1 holds the full path.
    if (item) edUpgradeFolder->setText(item->text(1));
  });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(btnUpgradeStart, &QPushButton::clicked, this, [this] { ImportClick(); });
}

// The list is filled on showing and not in the constructor, so a folder given to SetBaseFolder
// beforehand is used and each showing reads the disk again.
void TUpgradeConfigPageForm::showEvent(QShowEvent* event) {
  TBaseConfigPageForm::showEvent(event);
  ListOlderVersions();
}

void TUpgradeConfigPageForm::ListOlderVersions() {
  IInstanceServices* services = Services();
  lvOldVersions->clear();
  for (const auto& [name, path] :
       OlderVersionFolders(fBaseFolder, services ? services->GetRootFolder() : QString()))
    new QTreeWidgetItem(lvOldVersions, {name, path});
}

void TUpgradeConfigPageForm::BrowseClick() {
  QFileDialog dialog(this, Tr("Source folder"), edUpgradeFolder->text());
  dialog.setObjectName(QStringLiteral("odUpgradeFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The field shows native separators; ImportClick turns them back into "/" before building paths.
  // Cancelling leaves the field as it was.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edUpgradeFolder->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TUpgradeConfigPageForm::ImportClick() {
  const QString folder = edUpgradeFolder->text();
  // The button is disabled for an empty field, but this method is public and can be called without
  // it.
  if (folder.isEmpty()) return;
  if (!ConfirmYesNo(FillS(
          Tr("Are you sure that you want to import the configuration from %s? This will overwrite "
             "the current configuration."),
          {folder})))
    return;
  IInstanceServices* services = Services();
  const QString source = WithSlash(ForwardSlashes(folder));
  const QString target = WithSlash(services ? services->GetRootFolder() : QString());
  // The list is built before anything is touched, so an empty result can end the import with the
  // current configuration unchanged.
  const QStringList files = UpgradeFileList(source, [this](const QString& name) {
    LogToInstance(
        Instance(), lcWarning,
        FillS(Tr("Database file %s lies outside the data folder and is not copied"), {name}));
  });
  if (files.isEmpty()) {
    QMessageBox::information(this, GetProductName(),
                             Tr("Did not find any configuration files in the source folder."));
    return;
  }
  // Comes after the last early exit and before the first copy, because the copying replaces files
  // under the current root.
  if (IConfiguration* config = Config()) config->ReleaseAllFiles();
  {
    // The window goes when the copying ends, before the closing message.
    TProgressFormWrapper progress(Instance(), Tr("Copying files..."), files.size(), true);
    for (const QString& file : files) {
      progress.SetCurrentItem(file);
      const QString from = source + file;
      const QString to = target + file;
      // Repeats one file until it is copied or given up. An answer other than Abort or Ignore
      // falls through to the next round and tries the same file again.
      for (;;) {
        try {
          CopyWholeFile(from, to);
          break;
        } catch (const std::exception& e) {
          const TAbortRetryIgnore answer = progress.QueryAbortRetryIgnore(
              FillS(Tr("Error copying %s to %s: %s"), {from, to, ErrorText(e)}));
          // Abort keeps the files copied so far; there is no rollback. It also skips the closing
          // message and leaves the dialog open.
          if (answer == ariAbort) {
            progress.StopProgress();
            return;
          }
          if (answer == ariIgnore) break;
        }
      }
      // An ignored file counts as a step too, so the progress still reaches files.size().
      progress.StepIt();
    }
    progress.StopProgress();
  }
  QMessageBox::information(
      this, GetProductName(),
      Tr("Configuration files have been imported successfully. Please restart this application "
         "in order to review the new configuration."));
  CloseConfig();
}

}  // namespace velora
