// Placeholder expansion: the template syntax, the letters and the numbered import file names.
#include <gtest/gtest.h>

#include "application/instance_services_double.h"
#include "application/placeholders.h"
#include "framework/core_test_support.h"
#include "framework/scoped_locale.h"

namespace velora {
namespace {

// A file item with cue positions, its fields set by the test.
class TPlaceholderTestItem final : public IPlaceholderCueableItem, public IPlaceholderFileItem {
public:
  QString GetArtist() override { return artist; }
  QString GetTitle() override { return title; }
  QString GetComment() override { return QStringLiteral("a comment"); }
  QString GetEndTypeText() override { return QStringLiteral("Fade"); }
  QString GetDatabaseID() override { return QStringLiteral("db-7"); }
  QString GetExternalID() override { return QStringLiteral("ext-9"); }
  QString GetIconFileName() override { return QStringLiteral("icon.png"); }
  // The four bytes 50 4E 47 21 encode to "UE5HIQ==" in base64, padding included, which is what the
  // table expects for %K.
  QByteArray GetIconBytes() override { return QByteArrayLiteral("PNG!"); }
  QString GetItemTypeKey() override { return QStringLiteral("Music"); }
  QString GetItemTypeCaption() override { return QStringLiteral("Music"); }
  bool GetAttribute(const QString& iName, QString& iValue) override {
    // Any name but "Year" is refused, so "%u{Year}%u{Mood}" gives "1984" with nothing after it.
    if (iName != QStringLiteral("Year")) return false;
    iValue = QStringLiteral("1984");
    return true;
  }
  // Both lengths have a fraction, to tell raw from whole seconds: %l keeps 215.25, while %p cuts
  // 200.75 to 200 and %P shows 00:03:20 rather than rounding up to 21.
  TTimeValue GetDuration() override { return 215.25; }
  TTimeValue GetEffectivePlaybackDuration() override { return 200.75; }
  bool IsPlayable() override { return true; }
  // The fraction makes the decimal separator visible: 12.5 under en_US, 12,5 under de_DE.
  TTimeValue GetCuePosition(TCuePositionType iType) override { return iType == ptOutro ? 12.5 : 0; }
  // The second dot shows that %3 drops just the last extension, leaving "Artist - Song.final".
  QString GetFilename() override { return QStringLiteral("/music/Artist - Song.final.mp3"); }
  QString GetFileTagData(const QString& iName) override {
    return iName == QStringLiteral("ALBUM") ? QStringLiteral("Greatest") : QString();
  }

  // Public so that a test can replace them after construction, as the log and escape tests do.
  QString artist = QStringLiteral("Band"), title = QStringLiteral("Hello");
};

TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  TDateTime value = 0;
  // A date that cannot be encoded fails the test but does not stop it; the caller goes on with
  // whatever is in value.
  EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, second, 0, value));
  return value;
}

TEST(Placeholders, TemplatesExpandAsWritten) {
  // Expected texts such as "12.5" and "215.25" need a locale with a decimal point, whatever the
  // machine's own setting.
  test::ScopedLocale locale("en_US.UTF-8");
  test::TServicesTestEnvironment env;
  env.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("Morning"));
  auto item = std::make_shared<TPlaceholderTestItem>();
  // Month, day, minute and second have one digit each, so a missing leading zero would show.
  const TDateTime march5 = At(2024, 3, 5, 14, 5, 9);
  struct Case {
    const char* tmpl;
    bool withItem;
    TTimeValue duration;
    const char* expected;
  };
  // %S goes back by the duration: 14:05:09 less 300 seconds is 14:00:09, shown as 14:00. %F goes
  // forward by the item's playback length: 200.75 seconds later is 14:08:29. %d counts ten million
  // units to the second, so 1.5 gives 15000000. An unknown letter vanishes with its percent sign
  // ("50%x" gives "50"), but a percent sign before a space or at the end of the text stays.
  const Case cases[] = {
      {"log\\%Y-%M-%D.txt", false, 0, "log\\2024-03-05.txt"},
      {"%y %h:%m:%s", false, 0, "24 14:05:09"},
      {"%^b", true, 0, "HELLO"},
      {"%b", false, 0, ""},
      {"100% sure", false, 0, "100% sure"},
      {"50%x", false, 0, "50"},
      {"100%", false, 0, "100%"},
      {"%%", false, 0, ""},
      {"%T{hh:nn}", false, 0, "14:05"},
      {"%S{hh:nn}", false, 300, "14:00"},
      {"%T{hh:nn", false, 0, "{hh:nn"},  // no closing brace: no argument, "T" with an empty format
      {"%c{Outro}", true, 0, "12.5"},
      {"%c{outro}", true, 0, ""},
      {"%a - %b%t|%n|%r", true, 0, "Band - Hello\t|\n|\r"},
      {"%C/%E/%U/%V/%k/%K/%I/%J", true, 0, "a comment/Fade/db-7/ext-9/icon.png/UE5HIQ==/Music/Music"},
      {"%u{Year}%u{Mood}", true, 0, "1984"},
      {"%d|%e|%e{hh:nn:ss}", true, 1.5, "15000000|1.5|00:00:01"},
      {"%d%e%a", false, 1.5, ""},  // duration letters need an item too
      {"%l|%L|%p|%P", true, 0, "215.25|00:03:35|200|00:03:20"},
      {"%F{hh:nn:ss}", true, 0, "14:08:29"},
      {"%1|%2|%3|%4|%i{ALBUM}", true, 0, "/music/Artist - Song.final.mp3|Artist - Song.final.mp3|Artist - Song.final|A|Greatest"},
      {"%R{Show} %R{None}", false, 0, "Morning "},
      {"%#", false, 0, "0"},  // no encoder module loaded
      {"%g", false, 0, "{id}"},
      {"%^", false, 0, ""},  // "^" as the letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(ExpandPlaceholders(QString::fromUtf8(c.tmpl), env.instance, c.withItem ? item : nullptr, c.duration, march5,
                                 QStringLiteral("{id}")),
              QString::fromUtf8(c.expected));
  }
}

TEST(Placeholders, IsoWeekAndWeekYear) {
  test::TServicesTestEnvironment env;
  // 30 December 2024 is a Monday whose week has its Thursday in January, so it belongs to week 1
  // of 2025. 3 January 2021 is the Sunday ending a week whose Thursday was 31 December, hence week
  // 53 of 2020.
  EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%w/%W"), env.instance, nullptr, 0, At(2024, 12, 30, 8, 0, 0), {}),
            QStringLiteral("1/2025"));
  EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%w/%W"), env.instance, nullptr, 0, At(2021, 1, 3, 8, 0, 0), {}),
            QStringLiteral("53/2020"));
}

TEST(Placeholders, UserDecimalSeparatorInFloatValues) {
  test::ScopedLocale locale("de_DE.UTF-8");
  auto item = std::make_shared<TPlaceholderTestItem>();
  EXPECT_EQ(ExpandPlaceholders(QStringLiteral("%c{Outro}"), nullptr, item, 0, 45000, {}), QStringLiteral("12,5"));
}

TEST(Placeholders, LogTemplatesAddressFollowingItems) {
  test::ScopedLocale locale("en_US.UTF-8");
  auto current = std::make_shared<TPlaceholderTestItem>();
  auto next = std::make_shared<TPlaceholderTestItem>();
  next->artist = QStringLiteral("Next Band");
  next->title = QStringLiteral("Next Song");
  const TDateTime now = At(2024, 3, 5, 14, 5, 0);
  // The current item has 0 for its time, so its %S is worked out from now and the 60 seconds
  // passed below: 14:05 less a minute is 14:04. The next item's own time is used as it stands.
  const std::vector<TLoggingItem> items = {{current, 0}, {next, At(2024, 3, 5, 14, 9, 30)}};
  struct Case {
    const char* tmpl;
    const char* expected;
  };
  const Case cases[] = {
      {"%a - %b", "Band - Hello"},
      {"%+a - %+b", "Next Band - Next Song"},
      {"%+S{hh:nn:ss}", "14:09:30"},
      {"%S{hh:nn}", "14:04"},  // the logged item started its 60 seconds ago
      {"%++a", ""},            // nothing listed that far
      {"%++S{hh:nn}", "14:04"},
      {"%+^b", "NEXT SONG"},
      {"%+", ""},
      {"50%+ x", "50 x"},  // the "+" is the letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(ExpandLogPlaceholders(QString::fromUtf8(c.tmpl), nullptr, items, 60, now, {}), QString::fromUtf8(c.expected));
  }
  // With an empty list even the plain %a has no item to read, so just the literal bar is left.
  EXPECT_EQ(ExpandLogPlaceholders(QStringLiteral("%+a|%a"), nullptr, {}, 0, now, {}), QStringLiteral("|"));
}

TEST(Placeholders, FileNameEscapeKeepsValuesInsideTheirFolder) {
  // Separators are replaced one by one, but dots only when they make up the whole value: ".."
  // becomes "_" while "..x" is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"Artist/Title", "Artist_Title"}, {"..", "_"}, {".", "_"}, {"a\\b", "a_b"}, {"..x", "..x"}, {"", ""}};
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(EscapeFileNamePlaceholder(QString::fromUtf8(value)), QString::fromUtf8(expected)) << value;
  auto item = std::make_shared<TPlaceholderTestItem>();
  item->title = QStringLiteral("../../etc/passwd");
  // The escape runs on each inserted value, not on the template, so the slashes around %Y still
  // separate folders while those in the title become underscores. 45356.5 is noon on 5 March 2024.
  EXPECT_EQ(ExpandPlaceholders(QStringLiteral("/rec/%Y/%b.mp3"), nullptr, item, 0, 45356.5, {}, &EscapeFileNamePlaceholder),
            QStringLiteral("/rec/2024/.._.._etc_passwd.mp3"));
}

TEST(Placeholders, ImportFileNamesNumberBlocksAndPlaylists) {
  const TDateTime now = At(2024, 3, 5, 14, 5, 0);
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"/imports", "%2N-%B.vrp", "/imports/07-3.vrp"},
      {"/imports/", "%3N_%3B_%2B_%N.vrp", "/imports/007_003_03_7.vrp"},
      {"C:\\imports\\", "%Y%M%D-%N.vrp", "C:\\imports\\20240305-7.vrp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 7 fills %N and 3 fills %B; a digit before the letter is the least width, padded with zeros,
    // so %3N gives 007. A slash is added after the folder only if it does not already end in "/"
    // or "\".
    EXPECT_EQ(ExpandImportFileName(nullptr, QString::fromUtf8(c.folder), QString::fromUtf8(c.name), 7, 3, now),
              QString::fromUtf8(c.expected));
  }
}

}  // namespace
}  // namespace velora
