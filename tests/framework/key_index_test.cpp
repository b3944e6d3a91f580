#include <gtest/gtest.h>

#include "framework/exception.h"
#include "framework/key_index.h"
#include "framework/text_table.h"

namespace velora {
namespace {

// Every name finds the key equal to it and nothing else: names that share a key's length and its
// first and last units (the table's hash), prefixes and longer names, other cases, texts beyond
// ASCII in both forms.
TEST(KeyIndex, FindsExactlyTheEqualKey) {
  const std::vector<QString> keys = {QStringLiteral("String"), QStringLiteral("Strings"), QStringLiteral("Stxing"),
                                     QStringLiteral("S"),      QStringLiteral("Dat\u00E9"), QStringLiteral("Database"),
                                     QStringLiteral("DatabaseID"), QStringLiteral("Duration")};
  const TKeyIndex index(keys);
  struct Case {
    QString name;
    int position;
  };
  const Case cases[] = {
      {QStringLiteral("String"), 0},     {QStringLiteral("Strings"), 1},  {QStringLiteral("Stxing"), 2},
      {QStringLiteral("S"), 3},          {QStringLiteral("Dat\u00E9"), 4}, {QStringLiteral("Database"), 5},
      {QStringLiteral("DatabaseID"), 6}, {QStringLiteral("Duration"), 7}, {QStringLiteral("Stying"), -1},
      {QStringLiteral("Strin"), -1},     {QStringLiteral("StringX"), -1}, {QStringLiteral("string"), -1},
      {QStringLiteral("STRING"), -1},    {QStringLiteral("Date"), -1},    {QStringLiteral("Dat\u00C9"), -1},
      {QString(), -1},                   {QStringLiteral("Databasf"), -1}, {QStringLiteral("s"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(index.Find(c.name), c.position);
    // A copy of the text in memory of its own finds the same as the kept text a tree holds.
    const QString copy(c.name.constData(), c.name.size());
    EXPECT_EQ(index.Find(copy), c.position);
    const QString kept = KeptText(c.name, TTextKind::Name);
    if (!kept.isNull()) { EXPECT_EQ(index.Find(kept), c.position); }
    const QByteArray utf8 = c.name.toUtf8();
    EXPECT_EQ(index.FindUtf8(utf8.constData()), c.position);
    EXPECT_EQ(index.FindUtf8(utf8.constData(), size_t(utf8.size())), c.position);
    if (c.position >= 0) { EXPECT_STREQ(index.KeyUtf8(c.position), utf8.constData()); }
  }
}

TEST(KeyIndex, EmptyIndexAndRefusedKeySets) {
  const TKeyIndex none;
  EXPECT_EQ(none.Find(u"String"), -1);
  EXPECT_EQ(none.FindUtf8(""), -1);
  const TKeyIndex noKeys(std::vector<QString>{});
  EXPECT_EQ(noKeys.Find(u""), -1);
  EXPECT_THROW(TKeyIndex({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}), EListError);
  std::vector<QString> many;
  for (int i = 0; i < 255; ++i) many.push_back(QString::number(i));
  EXPECT_THROW(TKeyIndex{many}, EListError);
  many.pop_back();
  const TKeyIndex full(many);
  for (int i = 0; i < 254; ++i) EXPECT_EQ(full.Find(QString::number(i)), i);
  EXPECT_EQ(full.Find(u"254"), -1);
}

}  // namespace
}  // namespace velora
