/*
 * Checks how local settings are looked up in an ini file: which section wins, how placeholders and
 * the trailing separator are handled, and what redirects and aliases return without an entry. The
 * fixture opens the path before a file exists there, and each test writes its content afterwards,
 * which works because lookups read the current file. A last test covers the progress indicator
 * that shows nothing.
 */
#include "framework/local_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "framework/progress_indicator.h"
#include "framework/system_helpers.h"
#include "framework/version.h"

namespace velora {
namespace {

// A real settings file in a private folder, opened for the test and closed after it.
class LocalSettingsFile : public ::testing::Test {
protected:
  // Opening for writing truncates, so a second call replaces the whole content. The file object
  // closes at the end of the function, so the text is on disk before the next lookup. The leading
  // bytes are a UTF-8 byte order mark, which the reader must skip.
  void Write(const QString& content) {
    QFile f(dir_.filePath("LocalSettings.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF");
    f.write(content.toUtf8());
  }
  void SetUp() override { OpenLocalSettings(dir_.filePath("LocalSettings.ini")); }
  void TearDown() override { CloseLocalSettings(); }
  QString Release() const {
    TProgramVersion v = GetProgramVersion();
    return QStringLiteral("%1.%2").arg(v.Major).arg(v.Minor);
  }
  QTemporaryDir dir_;
};

TEST_F(LocalSettingsFile, ReleasePlaceholderAndTrailingSeparator) {
  Write("[All]\r\nRootFolder=D:\\Data\\$RELEASE\r\nLocale=/srv/velora/$MAJORRELEASE/locale\r\n"
        "Other=/x/$release\r\n");
  // The added separator follows the style of the value: a backslash here, a slash for the next
  // path.
  EXPECT_EQ(ReadLocalSetting("RootFolder"), "D:\\Data\\" + Release() + "\\");
  EXPECT_EQ(ReadLocalSetting("Locale"),
            QStringLiteral("/srv/velora/%1/locale/").arg(GetProgramVersion().Major));
  EXPECT_EQ(ReadLocalSetting("Other"), "/x/$release/");  // the lower-case form is not replaced
  EXPECT_EQ(ReadLocalSetting("Missing"), "");
}

TEST_F(LocalSettingsFile, SectionPrecedence) {
  QString host = GetComputerName();
  ASSERT_FALSE(host.isEmpty());
  // The host section is written in lower case and must still match the computer name, while
  // $HOSTNAME in D yields the name in its own spelling.
  Write(QStringLiteral("[all]\nA=/all\nB=/all\nC=/all\nD=/all\n"
                       "[%1]\nA=/host\nB=/host\nD=/host/$HOSTNAME\n"
                       "[T&B ZENTARO]\nA=/product\nB=\n")
            .arg(host.toLower()));
  EXPECT_EQ(ReadLocalSetting("A"), "/product/");
  EXPECT_EQ(ReadLocalSetting("b"), "/host/");  // an empty product value hides nothing
  EXPECT_EQ(ReadLocalSetting("C"), "/all/");
  EXPECT_EQ(ReadLocalSetting("D"), "/host/" + host + "/");
}

TEST_F(LocalSettingsFile, RedirectAndAlias) {
  Write("[ConfigRedirect]\nplayout=/etc/velora/playout.ini\n[ConfigAlias]\nDevices=studio2-devices\n");
  EXPECT_EQ(GetConfigRedirect("playout"), "/etc/velora/playout.ini");
  // A missing redirect gives an empty string, whereas a missing alias gives back the name asked
  // for.
  EXPECT_EQ(GetConfigRedirect("devices"), "");
  EXPECT_EQ(GetConfigAlias("devices"), "studio2-devices");
  EXPECT_EQ(GetConfigAlias("playout"), "playout");
  // Every lookup reads the current content.
  Write("[ConfigAlias]\ndevices=other\n");
  EXPECT_EQ(GetConfigAlias("devices"), "other");
}

TEST_F(LocalSettingsFile, MissingFileIsNoError) {
  EXPECT_EQ(ReadLocalSetting("RootFolder"), "");
  EXPECT_EQ(GetConfigRedirect("devices"), "");
  EXPECT_EQ(GetConfigAlias("devices"), "devices");
}

TEST(DummyProgressIndicator, IgnoresAndRemembersCancel) {
  auto indicator = std::make_shared<TDummyProgressIndicator>();
  indicator->StartProgress();
  indicator->SetMax(10);
  indicator->StepIt();
  EXPECT_EQ(indicator->QueryAbortRetryIgnore("Copy failed"), ariIgnore);
  EXPECT_FALSE(indicator->WasCanceled());
  indicator->Cancel();
  EXPECT_TRUE(indicator->WasCanceled());
  // The sub-indicator is an object of its own with its own cancel state, so the parent's earlier
  // cancel does not show in it.
  Ref<IProgressIndicator> sub = indicator->CreateSubIndicator();
  EXPECT_FALSE(sub->WasCanceled());
  EXPECT_NE(sub.get(), indicator.get());
}

}  // namespace
}  // namespace velora
