// Texts kept for the whole process: they must read, compare and hash as any copy of the same text,
// stay valid whoever drops them, and be shared safely between threads.
#include "framework/text_table.h"

#include <QHash>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace velora;

TEST(TextTable, AKeptTextReadsAsAnyCopyOfIt) {
  const QString texts[] = {QStringLiteral("Title"), QStringLiteral("a"), QString::fromUtf8("Künstler"),
                           QString(QChar(0x20AC)) + QStringLiteral("uro"), QStringLiteral("with\nbreak and \"quote\"")};
  for (const QString& original : texts) {
    SCOPED_TRACE(original.toStdString());
    // Made at run time, so that it holds memory of its own.
    const QString text = original.left(original.size());
    const QString kept = KeptText(text, TTextKind::Name);
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(HoldsNoMemory(kept));
    EXPECT_EQ(kept, text);
    EXPECT_EQ(kept.size(), text.size());
    EXPECT_EQ(qHash(kept), qHash(text));
    EXPECT_EQ(QString(kept).compare(text), 0);
    // A copy asked for its characters as a C string gives them with a zero at the end (it makes
    // a terminated copy of its own, which leaves the kept text as it is).
    const QString copy = kept;
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(copy.utf16())), text);
    EXPECT_TRUE(HoldsNoMemory(kept));
    EXPECT_EQ(kept.toUtf8(), text.toUtf8());
    // The same text is kept once, whatever its kind (values are not looked up once their share
    // is full).
    EXPECT_EQ(KeptText(text, TTextKind::Name).constData(), kept.constData());
    const QString value = KeptText(text, TTextKind::Value);
    if (!value.isNull()) {
      EXPECT_EQ(value.constData(), kept.constData());
    }
  }
}

TEST(TextTable, TextsThatAreNotKept) {
  struct Case {
    const char* name;
    QString text;
    TTextKind kind;
  } cases[] = {
      {"empty", QString(), TTextKind::Name},
      {"empty value", QStringLiteral(""), TTextKind::Value},
      {"a name longer than names are", QString(65, QLatin1Char('n')), TTextKind::Name},
      {"a value longer than values are", QString(25, QLatin1Char('v')), TTextKind::Value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(KeptText(c.text, c.kind).isNull());
  }
  EXPECT_FALSE(KeptText(QString(64, QLatin1Char('n')), TTextKind::Name).isNull());
  EXPECT_FALSE(KeptText(QString(24, QLatin1Char('v')), TTextKind::Value).isNull());
}

// Changing a copy of a kept text changes neither the kept text nor what it hands out later.
TEST(TextTable, ACopyChangedLeavesTheKeptTextAlone) {
  const QString kept = KeptText(QStringLiteral("Unchanged"), TTextKind::Name);
  QString copy = kept;
  copy[0] = QLatin1Char('X');
  copy.append(QStringLiteral("!"));
  EXPECT_EQ(copy, QStringLiteral("Xnchanged!"));
  EXPECT_EQ(kept, QStringLiteral("Unchanged"));
  EXPECT_EQ(KeptText(QStringLiteral("Unchanged"), TTextKind::Name), QStringLiteral("Unchanged"));
}

// However many texts come, the table stops growing and answers "not kept" for new ones, while the
// texts it kept stay found.
TEST(TextTable, TheTableIsBounded) {
  const QString early = KeptText(QStringLiteral("kept before the flood"), TTextKind::Name);
  ASSERT_FALSE(early.isNull());
  int refused = 0;
  for (int i = 0; i < 100000 && refused < 100; ++i)
    if (KeptText(QStringLiteral("flood %1").arg(i), TTextKind::Value).isNull()) ++refused;
  EXPECT_EQ(refused, 100);
  for (int i = 0; i < 100000 && refused < 200; ++i)
    if (KeptText(QStringLiteral("name flood %1").arg(i), TTextKind::Name).isNull()) ++refused;
  EXPECT_EQ(refused, 200);
  EXPECT_EQ(KeptText(QStringLiteral("kept before the flood"), TTextKind::Name).constData(), early.constData());
}

// Threads looking up and adding the same texts at once all get the one kept copy of each.
TEST(TextTable, ThreadsShareTheKeptTexts) {
  constexpr int kThreads = 4;
  constexpr int kTexts = 200;
  std::vector<std::vector<QString>> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kTexts; ++i) seen[t].push_back(KeptText(QStringLiteral("shared %1").arg(i), TTextKind::Name));
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kTexts; ++i) {
    const QString& first = seen[0][i];
    if (first.isNull()) continue;  // the table may be full from other tests
    for (int t = 1; t < kThreads; ++t) {
      EXPECT_EQ(seen[t][i], QStringLiteral("shared %1").arg(i));
      EXPECT_EQ(seen[t][i].constData(), first.constData());
    }
  }
}
