/*
 * Pins down the text a message gives of itself, the storage of its data and the source of its
 * creation time. Values go one at a time through MessageValueInfo, and the GetInfo tests then join
 * such texts behind the type name and the sender. The locale tests share the process-wide default
 * QLocale, so the fixture sets it before a test and puts the system's back afterwards. The last
 * test swaps the process clock for a virtual one, which makes the expected ticks exact.
 */
#include "framework/message.h"

#include "base/clock.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>

using namespace std::chrono_literals;

namespace velora {
namespace {

// GetInfo shows numbers the same whatever the machine's locale is; floats and dates follow the
// user's settings, so the test fixes them.
class MessageInfo : public ::testing::Test {
protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  // Runs after a failed assertion too, so a locale that a test set halfway through does not leak
  // into later tests.
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// The C++ type sets the width: two hex digits a byte, so a short 0x12 is "0012" and a qlonglong
// 0x1F has 16 digits. Negative values show their two's complement. In the string, the tab and the
// accented letter become "_", while the blank, "~" and 0x7F stay. An unsupported type gives "?",
// as the unsigned 64-bit 5 shows.
TEST_F(MessageInfo, FormatsEachValueByItsType) {
  struct Case {
    QVariant value;
    QString text;
  };
  const std::vector<Case> cases = {
      {QVariant::fromValue<uint>(1), "00000001"},
      {QVariant::fromValue<int>(0x1234), "00001234"},
      {QVariant::fromValue<int>(-1), "FFFFFFFF"},
      {QVariant::fromValue<short>(0x12), "0012"},
      {QVariant::fromValue<ushort>(0xABCD), "ABCD"},
      {QVariant::fromValue<uchar>(0x0F), "0F"},
      {QVariant::fromValue<qlonglong>(0x1F), "000000000000001F"},
      {QVariant::fromValue<qlonglong>(-2), "FFFFFFFFFFFFFFFE"},
      {QVariant(1.5), "1.5"},
      {QVariant(0.1), "0.1"},
      {QVariant(true), "T"},
      {QVariant(false), "F"},
      {QVariant(QStringLiteral("A b\tc\u00e9~\u007f")), "A b_c_~\u007f"},
      {QVariant(), "?"},
      {QVariant::fromValue<qulonglong>(5), "?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageValueInfo(c.value), c.text) << c.value.typeName();
  }
}

TEST_F(MessageInfo, DatesUseTheUsersDateSeparator) {
  const QVariant date(QDate(2026, 3, 7));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The day comes first even for a United States locale; the locale supplies just the separator.
  EXPECT_EQ(MessageValueInfo(date), "07/03/2026");
  EXPECT_EQ(MessageValueInfo(QVariant(QDateTime(QDate(2026, 3, 7), QTime(12, 0)))), "07/03/2026");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(MessageValueInfo(date), "07.03.2026");
  EXPECT_EQ(MessageValueInfo(QVariant(2.5)), "2,5");
}

TEST_F(MessageInfo, ChangeFromSenderOneWithOneFlag) {
  TBaseMessage message(1, QStringLiteral("CHANGE"), {QVariant::fromValue<uint>(1)});
  EXPECT_EQ(message.GetInfo(), "CHANGE 0000000000000001 00000001");
  TBaseMessage negative(-1, QStringLiteral("LIST_ITEMCHANGE"),
                        {QVariant::fromValue<qlonglong>(0x7FFF), QVariant::fromValue<uint>(0x8000000)});
  EXPECT_EQ(negative.GetInfo(), "LIST_ITEMCHANGE FFFFFFFFFFFFFFFF 0000000000007FFF 08000000");
  // Without data the text ends after the sender, with no trailing blank.
  EXPECT_EQ(TBaseMessage(0xABC, QStringLiteral("EXECUTE")).GetInfo(), "EXECUTE 0000000000000ABC");
}

TEST(Message, DataAreKeptInOrderAndBadIndexIsARangeError) {
  auto message = NewMessage(42, QStringLiteral("X"), {1, QStringLiteral("two")});
  EXPECT_EQ(message->GetSender(), 42);
  EXPECT_EQ(message->GetMessageType(), "X");
  ASSERT_EQ(message->GetDataCount(), 2);
  EXPECT_EQ(message->GetData(0).toInt(), 1);
  EXPECT_EQ(message->GetData(1).toString(), "two");
  // With two values the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(message->GetData(2), ERangeError);
  EXPECT_THROW(message->GetData(-1), ERangeError);
  auto empty = NewMessage(1, QStringLiteral("Y"));
  EXPECT_EQ(empty->GetDataCount(), 0);
  EXPECT_THROW(empty->GetData(0), ERangeError);
}

TEST(Message, CreationTickComesFromTheProcessClock) {
  VirtualClock clock;
  ScopedClock scope(clock);
  // 60 days are 5,184,000,000 ms, more than the 4,294,967,296 a 32-bit counter can hold.
  clock.Advance(std::chrono::hours(24 * 60));  // past the 32-bit wrap of a millisecond tick
  EXPECT_EQ(NewMessage(1, QStringLiteral("A"))->GetCreated(), 24LL * 60 * 3600 * 1000);
  clock.Advance(1500ms);
  EXPECT_EQ(NewMessage(1, QStringLiteral("A"))->GetCreated(), 24LL * 60 * 3600 * 1000 + 1500);
}

}  // namespace
}  // namespace velora
