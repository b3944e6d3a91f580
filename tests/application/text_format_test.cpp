#include "application/text_format.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(FillS, FillsThePrintfPlacesOfTheSystemsTextsInOrder) {
  struct Case {
    QString text;
    std::initializer_list<QString> args;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("%s Version %s is starting..."), {QStringLiteral("A"), QStringLiteral("1.0")},
       QStringLiteral("A Version 1.0 is starting...")},
      {QStringLiteral("+%d more"), {QStringLiteral("2")}, QStringLiteral("+2 more")},
      {QStringLiteral("%.1f%% done"), {QStringLiteral("12.5")}, QStringLiteral("12.5% done")},
      {QStringLiteral("%-12s|"), {QStringLiteral("x")}, QStringLiteral("x|")},
      // A place inside an argument is not filled again.
      {QStringLiteral("%s and %s"), {QStringLiteral("%s"), QStringLiteral("b")}, QStringLiteral("%s and b")},
      // Places beyond the arguments stay as they are.
      {QStringLiteral("%s of %d"), {QStringLiteral("1")}, QStringLiteral("1 of %d")},
      // A lone percent sign or one at the end is not a place.
      {QStringLiteral("50% of %s %"), {QStringLiteral("x")}, QStringLiteral("50% of x %")},
  };
  for (const Case& c : cases) EXPECT_EQ(FillS(c.text, c.args), c.expected) << c.text.toStdString();
}

}  // namespace
}  // namespace velora
