/*
 * Turns the version and name constants fixed at build time into values and display text; the
 * numeric getters and the string getter all draw on the one TProgramVersion built here.
 */
#include "framework/version.h"

#include "base/version_config.h"

namespace velora {

QString GetProductName() { return QStringLiteral(VELORA_PRODUCT_NAME); }

QString GetEditionName() { return QStringLiteral(VELORA_EDITION_NAME); }

TProgramVersion GetProgramVersion() {
  // The + 0 keeps each initializer a valid expression even if its macro is defined empty, giving
  // 0.
  return TProgramVersion{VELORA_VERSION_MAJOR + 0, VELORA_VERSION_MINOR + 0,
                         VELORA_VERSION_RELEASE + 0, VELORA_VERSION_BUILD + 0};
}

void GetProgramVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName) {
  const TProgramVersion v = GetProgramVersion();
  oMajor = v.Major;
  oMinor = v.Minor;
  oRelease = v.Release;
  oBuild = v.Build;
  oBetaName.clear();
}

bool GetFileVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild) {
  QString beta;
  GetProgramVersion(oMajor, oMinor, oRelease, oBuild, beta);
  return true;
}

// For 2, 5, 1, 340, both flags give "2.5.1 Build 340", while withBuild alone gives just "2.5".
QString FormatVersionString(const TProgramVersion& version, bool withRelease, bool withBuild) {
  QString text = QStringLiteral("%1.%2").arg(version.Major).arg(version.Minor);
  if (withRelease) {
    text += QStringLiteral(".%1").arg(version.Release);
    if (withBuild) text += QStringLiteral(" Build %1").arg(version.Build);
  }
  return text;
}

QString GetProgramVersionString(bool withRelease, bool withBuild) {
  return FormatVersionString(GetProgramVersion(), withRelease, withBuild);
}

}  // namespace velora
