// The errors of a database connection that its users tell apart: the answer status of a request
// (404: no such resource) and an ID the database does not hold.
#pragma once

#include "framework/exception.h"

namespace velora {

class EDBBackendException : public Exception {
public:
  EDBBackendException(int iCode, const QString& iMessage, const QString& iContent = {})
      : Exception(iMessage), Code(iCode), Content(iContent.isEmpty() ? iMessage : iContent) {}
  QString ClassName() const override { return QStringLiteral("EDBBackendException"); }
  int Code;
  QString Content;
};

class EDBBackendException404 : public EDBBackendException {
public:
  explicit EDBBackendException404(const QString& iContent)
      : EDBBackendException(404, QStringLiteral("Not found"), iContent) {}
  QString ClassName() const override { return QStringLiteral("EDBBackendException404"); }
};

// An ID or external ID the database does not hold.
class EInvalidItem : public EMessage {
 public:
  using EMessage::EMessage;
  QString ClassName() const override { return QStringLiteral("EInvalidItem"); }
};

}  // namespace velora
