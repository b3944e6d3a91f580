/*
 * Checks the text made from a version's numbers under each pair of switches, and that the running
 * program's version queries agree with the build's constants and with each other.
 */
#include "framework/version.h"

#include <gtest/gtest.h>

#include "base/version_config.h"

using velora::FormatVersionString;
using velora::TProgramVersion;

TEST(ProgramVersion, VersionTextShowsBuildOnlyAfterRelease) {
  const TProgramVersion v{1, 2, 3, 4};
  struct Case {
    bool withRelease, withBuild;
    const char* expected;
  } cases[] = {
      {false, false, "1.2"},
      {false, true, "1.2"},  // the build needs the release
      {true, false, "1.2.3"},
      {true, true, "1.2.3 Build 4"},
  };
  // Every row fails on the same line, so the two flags are streamed to tell which one it was.
  for (const Case& c : cases)
    EXPECT_EQ(FormatVersionString(v, c.withRelease, c.withBuild), QString::fromLatin1(c.expected))
        << c.withRelease << c.withBuild;
}

TEST(ProgramVersion, RunningProgramReportsTheBuiltVersion) {
  // Negative numbers and a stale text make an output that the call leaves untouched fail the
  // checks below.
  int major = -1, minor = -1, release = -1, build = -1;
  QString beta = QStringLiteral("stale");
  velora::GetProgramVersion(major, minor, release, build, beta);
  EXPECT_EQ(major, VELORA_VERSION_MAJOR);
  EXPECT_EQ(minor, VELORA_VERSION_MINOR);
  EXPECT_EQ(release, VELORA_VERSION_RELEASE);
  EXPECT_TRUE(beta.isEmpty());
  int fMajor, fMinor, fRelease, fBuild;
  // The four numbers start uninitialised, so a failed call must end the test before fBuild is
  // read.
  ASSERT_TRUE(velora::GetFileVersion(fMajor, fMinor, fRelease, fBuild));
  EXPECT_EQ(fBuild, build);
  EXPECT_EQ(velora::GetProgramVersionString(true, true),
            QStringLiteral("%1.%2.%3 Build %4").arg(major).arg(minor).arg(release).arg(build));
  EXPECT_EQ(velora::GetProductName(), QStringLiteral("T&B ZENTARO"));
  EXPECT_EQ(velora::GetEditionName(), QStringLiteral("ZENTARO"));
}
