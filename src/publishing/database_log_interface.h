// "Database": one SQL statement per item start and/or stop, against any database the SQL access
// layer reaches. The statement is the user's own text; every placeholder in it becomes a bound
// string parameter (":p1", ":p2", ...), so item texts never become part of the SQL.
//
// The values are taken on the logger's thread when the report arrives; connecting and executing
// happen on the interface's own worker in report order, so a stalled database delays only this
// interface. A new connection is opened per statement and closed when it has run.
#pragma once

#include <QStringList>

#include "publishing/log_interface.h"

namespace velora {

class TDatabaseLogInterface : public TBaseLogInterface {
public:
  using TBaseLogInterface::TBaseLogInterface;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  QString GetURL();
  void SetURL(const QString& iValue);
  QString GetStartStatement();
  void SetStartStatement(const QString& iValue);
  QString GetStopStatement();
  void SetStopStatement(const QString& iValue);

  // `statement` with each placeholder replaced by ":p<n>" and the values to bind, in order.
  struct TBoundStatement {
    QString sql;
    QStringList parameters;
  };
  TBoundStatement BindStatement(const QString& statement, const Ref<IPlaylist>& items, TTimeValue duration,
                                const QString& uniqueID);

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoStartLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, const QString& iUniqueID) override;
  void DoStopLog(const Ref<IPlaylist>& iItems, uint8_t iRegion, TTimeValue iDuration,
                 const QString& iUniqueID) override;

private:
  void Run(const QString& statement, const Ref<IPlaylist>& items, TTimeValue duration, const QString& uniqueID);

  QString fURL;
  QString fStartStatement;
  QString fStopStatement;
};

}  // namespace velora
