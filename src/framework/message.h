// Named messages: every event between objects and threads travels as one of these. A message is
// immutable after construction and may sit in any number of queues on any threads at once.
#pragma once

#include "framework/interface.h"
#include "framework/system_random.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>

namespace velora {

class IBaseMessage : public virtual IInterface {
public:
  static constexpr const char* IID = "{48B8FA1A-685C-4A01-B672-4A3B5F94CC80}";
  // Object ID of the sender.
  virtual TObjectID GetSender() const = 0;
  // The type name ("CHANGE", "LIST_CHANGE", ...); compared exactly.
  virtual QString GetMessageType() const = 0;
  virtual int GetDataCount() const = 0;
  // Data value `index` (0-based); ERangeError outside 0 .. count - 1.
  virtual QVariant GetData(int index) const = 0;
  // One line for logs: type, sender as 16 hexadecimal digits, each data value.
  virtual QString GetInfo() const = 0;
  // The 64-bit millisecond tick of the process clock when the message was made.
  virtual int64_t GetCreated() const = 0;
};

class TBaseMessage final : public IBaseMessage {
public:
  TBaseMessage(TObjectID sender, QString messageType, QVariantList data = {});

  TObjectID GetSender() const override { return sender_; }
  QString GetMessageType() const override { return messageType_; }
  int GetDataCount() const override { return static_cast<int>(data_.size()); }
  QVariant GetData(int index) const override;
  QString GetInfo() const override;
  int64_t GetCreated() const override { return created_; }

private:
  const TObjectID sender_;
  const QString messageType_;
  const QVariantList data_;
  const int64_t created_;
};

// A new message as the shared reference every poster and queue passes around.
Ref<IBaseMessage> NewMessage(TObjectID sender, const QString& messageType, QVariantList data = {});

// The text form of one data value in GetInfo.
QString MessageValueInfo(const QVariant& value);

}  // namespace velora
