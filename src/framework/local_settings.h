// The per-machine settings file "LocalSettings.ini" next to the program: it can move the root
// folder and the translation catalogues, and redirect or rename single configuration files, for
// every computer or one computer only. It is only read, and every lookup reads the file's current
// content; a missing file is no error (every lookup yields its empty value).
#pragma once

#include <QString>

namespace velora {

// Opens the settings file at program start: `filePath`, or "LocalSettings.ini" in the program's
// folder when empty. Until it is opened (and after it is closed) every lookup yields nothing.
void OpenLocalSettings(const QString& filePath = {});
void CloseLocalSettings();

// A folder setting ("RootFolder", "Locale"): the first non-empty value of the key in the sections
// the product name ("T&B ZENTARO"), the computer's name and "All"; then "$RELEASE" becomes the program's
// major.minor version, "$MAJORRELEASE" its major version and "$HOSTNAME" the computer's name
// (case-sensitive), and a path separator is appended unless the value ends with one.
QString ReadLocalSetting(const QString& key);
// The full path of a category's ini file from section "ConfigRedirect"; empty when none.
QString GetConfigRedirect(const QString& category);
// The file name (without extension) of a category's ini file from section "ConfigAlias"; the
// category itself when none.
QString GetConfigAlias(const QString& category);

}  // namespace velora
