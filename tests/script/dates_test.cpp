// Date utilities beyond the corpus (which Free Pascal checks): the texts follow the user's locale,
// and Now, Date and Time read the local clock.
#include <QLocale>

#include <gtest/gtest.h>

#include "framework/time_values.h"
#include "script_support.h"

namespace velora::script {
namespace {

// Runs scripts whose results depend on the process: its default QLocale and the clock. The locale
// test sets the default before each compile and run and restores it at the end, since it would
// otherwise carry over to later tests. The clock test takes native readings before and after the
// script and checks the printed values against them and each other.
TEST(ScriptDates, TextsFollowTheUsersLocale) {
  // A default-constructed QLocale copies the current default, so this must come before the loop
  // changes it.
  const QLocale saved;
  const std::string source =
      "var d: TDateTime;\nbegin\n  d := EncodeDate(2026, 12, 18) + EncodeTime(17, 7, 9, 0);\n  Print(DateToStr(d));\n"
      "  Print(TimeToStr(d));\n  Print(DateTimeToStr(d));\n  Print(FormatDateTime('dddd d. mmmm yyyy, hh:nn', d));\nend.\n";
  struct Case {
    QLocale locale;
    const char* printed;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany),
       "18.12.2026\n17:07:09\n18.12.2026 17:07:09\nFreitag 18. Dezember 2026, 17:07\n"},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       "12/18/2026\n5:07:09 PM\n12/18/2026 5:07:09 PM\nFriday 18. December 2026, 17:07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    QLocale::setDefault(c.locale);
    test::Outcome r = test::CompileAndRun(source);
    EXPECT_EQ(r.compileErrors, "");
    EXPECT_EQ(r.printed, c.printed);
  }
  // Reached even after a mismatch, because the loop uses only EXPECT checks.
  QLocale::setDefault(saved);
}

TEST(ScriptDates, NowDateAndTimeReadTheLocalClock) {
  double before = LocalNow();
  test::Outcome r = test::CompileAndRun(
      "var n, d, t: TDateTime;\nbegin\n  n := Now;\n  d := Date;\n  t := Time;\n  Print(FloatToStr(n));\n"
      "  Print(FloatToStr(d));\n  Print(FloatToStr(t));\nend.\n");
  double after = LocalNow();
  ASSERT_EQ(r.compileErrors, "");
  std::vector<double> v;
  for (const QString& line : QString::fromStdString(r.printed).split('\n', Qt::SkipEmptyParts)) v.push_back(line.toDouble());
  ASSERT_EQ(v.size(), 3u);
  EXPECT_GE(v[0], before - 1e-6);
  EXPECT_LE(v[0], after + 1e-6);
  EXPECT_EQ(v[1], std::floor(v[0]));  // the same day, unless the test runs across midnight
  // Time is read after Now, so the two may differ by up to one second, 1/86400 of a day.
  EXPECT_NEAR(v[2], v[0] - v[1], 1.0 / 86400);
}

}  // namespace
}  // namespace velora::script
