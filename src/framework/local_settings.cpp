/*
 * Looks values up in an ini file whose path is shared state behind a mutex. Opening and closing
 * only set or clear that path; the file itself is touched by lookups alone. The layered folder
 * lookup, which also expands placeholders, and the two per-category lookups go through one
 * scanner, so its matching and quoting rules hold for them alike.
 */
#include "framework/local_settings.h"

#include <QFile>
#include <QMutex>
#include <QStringList>

#include "framework/system_helpers.h"
#include "framework/text_encoding.h"
#include "framework/version.h"

namespace velora {

namespace {

QMutex gMutex;
QString gFilePath;
bool gOpen = false;

// The value of `key` in `section` (both compared without regard to case, as the system's profile
// functions do; the first occurrence counts), or an empty text.
QString ReadValue(const QString& section, const QString& key) {
  QString path;
  {
    // Held just long enough to copy the path, so reading the file blocks neither other lookups nor
    // a close.
    QMutexLocker lock(&gMutex);
    if (!gOpen) return QString();
    path = gFilePath;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QString text = DecodeUtf8OrLegacy(bytes);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(u'\r', u'\n');
  bool inSection = false;
  for (const QString& raw : text.split(u'\n')) {
    QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[')) {
      qsizetype close = line.indexOf(u']');
      // "[All]" gives close = 4 and mid(1, 3) = "All"; without a closing bracket, -1 takes the
      // rest of the line.
      QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
      inSection = name.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0) continue;
    // The first '=' splits, so a value may contain more. Trimming comes before unquoting, which
    // keeps blanks inside quotes.
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
      value = value.mid(1, value.size() - 2);
    return value;
  }
  return QString();
}

}  // namespace

void OpenLocalSettings(const QString& filePath) {
  QMutexLocker lock(&gMutex);
  gFilePath = filePath.isEmpty() ? GetProgramFolder() + QStringLiteral("LocalSettings.ini") : filePath;
  gOpen = true;
}

void CloseLocalSettings() {
  QMutexLocker lock(&gMutex);
  gOpen = false;
  gFilePath.clear();
}

QString ReadLocalSetting(const QString& key) {
  QString host = GetComputerName();
  QString value = ReadValue(GetProductName(), key);
  // An empty entry counts as missing: "RootFolder=" under the product name still falls through to
  // the next section.
  if (value.isEmpty()) value = ReadValue(host, key);
  if (value.isEmpty()) value = ReadValue(QStringLiteral("All"), key);
  TProgramVersion version = GetProgramVersion();
  value.replace(QLatin1String("$RELEASE"),
                QStringLiteral("%1.%2").arg(version.Major).arg(version.Minor));
  value.replace(QLatin1String("$MAJORRELEASE"), QString::number(version.Major));
  value.replace(QLatin1String("$HOSTNAME"), host);
  // Folder values end with a separator: the one the value uses (stored Windows paths use "\").
  if (!value.isEmpty() && !value.endsWith(u'/') && !value.endsWith(u'\\'))
    value += value.contains(u'\\') && !value.contains(u'/') ? u'\\' : u'/';
  return value;
}

QString GetConfigRedirect(const QString& category) {
  return ReadValue(QStringLiteral("ConfigRedirect"), category);
}

QString GetConfigAlias(const QString& category) {
  QString alias = ReadValue(QStringLiteral("ConfigAlias"), category);
  return alias.isEmpty() ? category : alias;
}

}  // namespace velora
