// The one root of the system's exceptions. Every named error class (EMessage, EBassAudio, ...)
// derives from it and carries a message text that is shown or logged as it stands.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace velora {

class Exception : public std::exception {
public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }
  // Name of the class as the system shows it in logs ("EMessage", ...).
  virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
  QString message_;
  std::string utf8_;
};

// An expected failure whose text is shown or logged unchanged.
class EMessage : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EMessage"); }
};

// An index outside the valid range (a message's data, a list's entries).
class ERangeError : public Exception {
public:
  ERangeError() : Exception(QStringLiteral("Range check error")) {}
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("ERangeError"); }
};

// A broken internal rule: a call that the caller must never make in this state.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EAssertionFailed"); }
};

// An object asked for an interface or kind it does not have.
class EIntfCastError : public Exception {
public:
  EIntfCastError() : Exception(QStringLiteral("Interface not supported")) {}
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EIntfCastError"); }
};

// An index outside a list, or a name added twice to a dictionary.
class EListError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EListError"); }
};

// An object handed to a family of classes (documents and their nodes...) it did not come from.
class EInvalidCast : public Exception {
public:
  EInvalidCast() : Exception(QStringLiteral("Invalid class typecast")) {}
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EInvalidCast"); }
};

// A cancelled operation: callers unwind without an error report.
class EAbort : public Exception {
public:
  EAbort() : Exception(QStringLiteral("Aborted")) {}
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EAbort"); }
};

}  // namespace velora
