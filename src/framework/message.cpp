/*
 * Builds messages and renders them as one line of log text. The constructor stamps the time and
 * fills const fields, so readers on several threads need no lock. The text form appends each data
 * value in order, its format chosen by the type stored in the variant.
 */
#include "framework/message.h"

#include "base/clock.h"
#include "framework/exception.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace velora {

TBaseMessage::TBaseMessage(TObjectID sender, QString messageType, QVariantList data)
    : sender_(sender),
      messageType_(std::move(messageType)),
      data_(std::move(data)),
      created_(Clock::Current().MonotonicMs()) {}

QVariant TBaseMessage::GetData(int index) const {
  // Checked here so that a bad index raises a catchable error instead of reaching the list.
  if (index < 0 || index >= data_.size()) throw ERangeError();
  return data_.at(index);
}

namespace {

// Pads but never cuts: 10 with minDigits 4 gives "000A", while a longer number keeps its digits.
QString Hex(uint64_t value, int minDigits) {
  return QString::number(value, 16).toUpper().rightJustified(minDigits, QLatin1Char('0'));
}

// The separator of the user's short date form ("/" where the locale has none).
QChar DateSeparator() {
  const QString format = QLocale().dateFormat(QLocale::ShortFormat);
  for (QChar c : format) {
    // Letters and quotes are skipped: "dd.MM.yyyy" yields '.'.
    if (!c.isLetter() && c != QLatin1Char('\'')) return c;
  }
  return QLatin1Char('/');
}

}  // namespace

QString MessageValueInfo(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Short:  // shown sign-extended, like any signed integer
      // So 5 shows as "0005" but -1 as "FFFFFFFF", wider than the minimum.
      return Hex(static_cast<uint32_t>(static_cast<int32_t>(value.value<short>())), 4);
    case QMetaType::UShort:
      return Hex(value.value<unsigned short>(), 4);
    case QMetaType::Int:
      // Going through 32 bits first keeps -1 at eight digits; widened directly it would show
      // sixteen.
      return Hex(static_cast<uint32_t>(value.toInt()), 8);
    case QMetaType::UChar:
      return Hex(value.value<unsigned char>(), 2);
    case QMetaType::UInt:
      return Hex(value.toUInt(), 8);
    case QMetaType::LongLong:
      return Hex(static_cast<uint64_t>(value.toLongLong()), 16);
    case QMetaType::Float:
    case QMetaType::Double:
      return QLocale().toString(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
      const QDate date = value.typeId() == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
      const QString sep(DateSeparator());
      // Day, month, year order is fixed; just the separator follows the locale.
      return date.toString(QStringLiteral("dd") + sep + QStringLiteral("MM") + sep + QStringLiteral("yyyy"));
    }
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("T") : QStringLiteral("F");
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      QString text = value.toString();
      for (QChar& c : text) {
        // Keeps the log entry on one line: a line break or an accented letter becomes '_'.
        if (c.unicode() < 32 || c.unicode() > 127) c = QLatin1Char('_');
      }
      return text;
    }
    default:
      return QStringLiteral("?");
  }
}

QString TBaseMessage::GetInfo() const {
  QString info = messageType_ + QLatin1Char(' ') + Hex(static_cast<uint64_t>(sender_), 16);
  // Sender 42 with data 5 (int) and true gives "CHANGE 000000000000002A 00000005 T".
  for (const QVariant& value : data_) info += QLatin1Char(' ') + MessageValueInfo(value);
  return info;
}

Ref<IBaseMessage> NewMessage(TObjectID sender, const QString& messageType, QVariantList data) {
  return std::make_shared<TBaseMessage>(sender, messageType, std::move(data));
}

}  // namespace velora
