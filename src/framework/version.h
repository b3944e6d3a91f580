// The program's name and version. The numbers are fixed when the program is built (the build
// writes them into base/version_config.h), so unlike a version resource they can always be read.
#pragma once

#include <QString>

namespace velora {

// The four parts of a version: major.minor.release.build.
struct TProgramVersion {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
};

// "T&B ZENTARO": the product name shown in titles, logs and the HTTP user agent, the section of the
// local settings and the folder of the data below the user's data folder.
QString GetProductName();
// "ZENTARO": the edition name, the product name without its maker (file-dialog filters).
QString GetEditionName();

// The version of the running program, as built.
TProgramVersion GetProgramVersion();
// The same as four numbers; oBetaName is always set empty (there are no beta builds).
void GetProgramVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName);
// The program file's own version; false when it has none (never, since the build writes it).
bool GetFileVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild);

// "%d.%d" of major and minor; withRelease appends ".%d" of the release and then, only together
// with withBuild, " Build %d" of the build (a build number without its release would mislead).
QString FormatVersionString(const TProgramVersion& version, bool withRelease, bool withBuild);
// FormatVersionString of the running program's version.
QString GetProgramVersionString(bool withRelease, bool withBuild);

}  // namespace velora
