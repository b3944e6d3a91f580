// Texts handed to the translation catalogue keep one form for their places: "%s" (and the other
// printf-style letters), filled after translation. A "%1" place would be a second form that the
// translators' catalogue entries and the filling code would have to agree on text by text.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "common/test_paths.h"

namespace velora {
namespace {

struct TTranslatedText {
  QString file;
  int line = 0;
  QString text;
};

// Every literal given to Tr(...) or Translate(QStringLiteral(...)) in the file's text, with
// adjacent literals joined as the compiler joins them.
std::vector<TTranslatedText> TranslatedTexts(const QString& file, const QString& source) {
  static const QRegularExpression call(QStringLiteral(
      R"re(\b(?:Tr|Translate)\(\s*(?:QStringLiteral\(|QLatin1String\(|u)?\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+))re"));
  static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
  std::vector<TTranslatedText> texts;
  for (auto match = call.globalMatch(source); match.hasNext();) {
    const QRegularExpressionMatch m = match.next();
    QString text;
    for (auto part = literal.globalMatch(m.captured(1)); part.hasNext();) text += part.next().captured(1);
    texts.push_back({file, int(source.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1, text});
  }
  return texts;
}

TEST(TranslatedTexts, TheScanFindsBothPlaceForms) {
  const auto texts = TranslatedTexts(QStringLiteral("x.cpp"), QStringLiteral(
      "a = Tr(\"Invalid protocol: %s\");\n"
      "b = Translate(QStringLiteral(\"Cannot resolve\"\n   \" URL: %1\"));\n"));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, QStringLiteral("Invalid protocol: %s"));
  EXPECT_EQ(texts[1].text, QStringLiteral("Cannot resolve URL: %1"));
  EXPECT_EQ(texts[1].line, 2);
}

TEST(TranslatedTexts, NoTranslatedTextUsesNumberedPlaces) {
  static const QRegularExpression numbered(QStringLiteral("%\\d"));
  int scanned = 0;
  QStringList offenders;
  QDirIterator it(QString::fromUtf8(test::paths::kSourceDir), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const TTranslatedText& t : TranslatedTexts(path, QString::fromUtf8(file.readAll()))) {
      ++scanned;
      if (t.text.contains(numbered)) offenders << QStringLiteral("%1:%2: %3").arg(t.file).arg(t.line).arg(t.text);
    }
  }
  EXPECT_GT(scanned, 0) << "no translated text found below " << test::paths::kSourceDir;
  EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velora
