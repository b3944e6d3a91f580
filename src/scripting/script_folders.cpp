/*
 * Finds script files by name and decides whether they may run. Finding and permission are separate
 * steps: ResolveScriptFile turns a name into a path without judging it, and IsScriptFileAllowed
 * then compares the real path with the allowed folders. The folder list is read from the
 * configuration at each check, so a folder added by AllowScriptFileFolder counts from the next
 * check on.
 */
#include "scripting/script_folders.h"

#include <QDir>
#include <QFileInfo>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"

namespace velora::scripting {

namespace {

const QString kOptionsSection = QStringLiteral("Options");
const QString kAllowedKey = QStringLiteral("AllowedScriptFolders");

// A folder that does not exist has no canonical path and gives an empty string, which the callers
// drop.
QString RealFolder(const QString& iFolder) {
  if (iFolder.isEmpty()) return {};
  return QFileInfo(iFolder).canonicalFilePath();
}

// Whether `iPath` is `iFolder` itself or lies below it (both real paths).
bool LiesIn(const QString& iPath, const QString& iFolder) {
  if (iFolder.isEmpty()) return false;
  // The closing slash keeps a neighbour with the same beginning out: "/v/Scripts" must not match
  // "/v/ScriptsOld/a.pas".
  const QString folder = iFolder.endsWith(QLatin1Char('/')) ? iFolder : iFolder + QLatin1Char('/');
  return iPath.startsWith(folder);
}

}  // namespace

IInstanceServices* ServicesOfInstance(const Ref<IInstanceData>& iInstance) {
  // The result is a plain pointer into the instance, valid only as long as the instance is.
  return iInstance ? dynamic_cast<IInstanceServices*>(iInstance.get()) : nullptr;
}

QString ScriptsFolder(const Ref<IInstanceData>& iInstance) {
  IInstanceServices* services = ServicesOfInstance(iInstance);
  const QString root = services ? services->GetRootFolder() : QString();
  if (root.isEmpty()) return {};
  const QString folder = QDir(root).filePath(QStringLiteral("Scripts"));
  // Does no harm when the folder is already there, so it can run at each call.
  QDir().mkpath(folder);
  return QDir::cleanPath(folder);
}

QString ResolveScriptFile(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  // Names written on other systems may separate their folders with backslashes.
  QString name = iFilename.trimmed();
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.isEmpty() || QDir::isAbsolutePath(name)) return name;
  // The folder for script runs, the "Scripts" folder, the root folder: the first that holds it.
  QStringList folders;
  IInstanceServices* services = ServicesOfInstance(iInstance);
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    const QString stored = GetDefaultDirectory(*config, ddRunScript, QString());
    if (!stored.isEmpty() && QFileInfo(stored).isDir()) folders << stored;
  }
  folders << ScriptsFolder(iInstance);
  if (services && !services->GetRootFolder().isEmpty()) folders << services->GetRootFolder();
  // ScriptsFolder may have returned an empty name, and QDir takes that as the current directory of
  // the process, which must not be searched.
  folders.removeAll(QString());
  for (const QString& folder : folders) {
    const QString full = QDir::cleanPath(QDir(folder).filePath(name));
    if (QFileInfo::exists(full)) return full;
  }
  // No folder holds the file: the path in the first folder is returned, so that a later message
  // can show a full name.
  return folders.isEmpty() ? name : QDir::cleanPath(QDir(folders.first()).filePath(name));
}

// The root folder itself is not added, although ResolveScriptFile searches it; a script lying
// directly there needs another entry that covers it.
QStringList AllowedScriptFolders(const Ref<IInstanceData>& iInstance) {
  QStringList folders;
  auto add = [&folders](const QString& folder) {
    const QString real = RealFolder(folder);
    if (!real.isEmpty() && !folders.contains(real)) folders << real;
  };
  add(ScriptsFolder(iInstance));
  IInstanceServices* services = ServicesOfInstance(iInstance);
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    add(GetDefaultDirectory(*config, ddRunScript, QString()));
    const QString allowed = config->ReadString(kScriptingCategory, kOptionsSection, kAllowedKey, QString());
    // "/a; /b;;" gives "/a" and "/b": empty parts are skipped, blanks trimmed, and folders that do
    // not exist fall out in add.
    for (const QString& folder : allowed.split(QLatin1Char(';'), Qt::SkipEmptyParts)) add(folder.trimmed());
  }
  return folders;
}

bool IsScriptFileAllowed(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  // Links are followed before comparing, so a link inside "Scripts" that points to "/tmp/x.pas" is
  // judged as "/tmp/x.pas". A file that does not exist has an empty path and is refused.
  const QString real = QFileInfo(iFilename).canonicalFilePath();
  if (real.isEmpty()) return false;
  for (const QString& folder : AllowedScriptFolders(iInstance))
    if (LiesIn(real, folder)) return true;
  return false;
}

void AllowScriptFileFolder(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  IInstanceServices* services = ServicesOfInstance(iInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const QString folder = RealFolder(QFileInfo(iFilename).absolutePath());
  if (!config || folder.isEmpty()) return;
  QStringList folders = config->ReadString(kScriptingCategory, kOptionsSection, kAllowedKey, QString())
                            .split(QLatin1Char(';'), Qt::SkipEmptyParts);
  // Compares with the stored text, so the same folder written another way is added once more;
  // AllowedScriptFolders drops such doubles.
  if (folders.contains(folder)) return;
  folders << folder;
  config->WriteString(kScriptingCategory, kOptionsSection, kAllowedKey, folders.join(QLatin1Char(';')));
}

}  // namespace velora::scripting
