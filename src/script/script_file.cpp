/*
 * Turns include names into full paths and reads the files for the script engine. FileIncludeLoader
 * keeps the root folder and the rule in a callback, which resolves the name, asks the rule and
 * only then reads, so a refused file is never opened. A refusal and a failed read both come back
 * as false, with `out` untouched.
 */
#include "script/script_file.h"

#include <QDir>
#include <QFileInfo>

#include "framework/string_list.h"

namespace velora::script {

std::optional<std::string> ReadScriptFile(const std::string& fileName) {
  try {
    TStringList lines;
    lines.LoadFromFile(QString::fromStdString(fileName));
    return lines.Text().toStdString();
  } catch (...) {
    return std::nullopt;
  }
}

std::string ResolveInclude(const std::string& name, const std::string& includingFile, const std::string& rootFolder) {
  static const std::string kRoot = "$rootfolder\\";
  QString resolved;
  if (name.compare(0, kRoot.size(), kRoot) == 0) {
    QString rest = QString::fromStdString(name.substr(kRoot.size())).replace('\\', '/');
    resolved = QDir(QString::fromStdString(rootFolder)).filePath(rest);
  } else {
    QString n = QString::fromStdString(name).replace('\\', '/');
    if (QDir::isAbsolutePath(n)) {
      resolved = n;
    } else {
      QString folder = QFileInfo(QString::fromStdString(includingFile)).absolutePath();
      resolved = QDir(folder).filePath(n);
    }
  }
  // Folds "." and ".." before the rule sees the name: "/s/lib/../a.inc" becomes "/s/a.inc", so the
  // rule judges the same path that is read.
  return QDir::cleanPath(resolved).toStdString();
}

IncludeLoader FileIncludeLoader(std::string rootFolder, std::function<bool(const std::string&)> allowed) {
  return [rootFolder = std::move(rootFolder), allowed = std::move(allowed)](
             const std::string& name, const std::string& includingFile, IncludeFile& out) {
    std::string full = ResolveInclude(name, includingFile, rootFolder);
    if (allowed && !allowed(full)) return false;
    auto text = ReadScriptFile(full);
    if (!text) return false;
    out.fullName = full;
    out.text = std::move(*text);
    return true;
  };
}

}  // namespace velora::script
