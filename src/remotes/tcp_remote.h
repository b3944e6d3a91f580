// The interface of remotes that talk to a peer over TCP. No remote kind of the system implements it;
// scripts know it, and the configuration form base of such remotes edits it.
#pragma once

#include <QByteArray>
#include <QString>

#include "application/remote_controller.h"

namespace velora {

class ITCPRemote : public virtual IRemote {
public:
  static constexpr const char* IID = "{036A338B-BBBB-45D5-AFFB-7A55A3854C84}";
  virtual QString GetHost() = 0;
  virtual void SetHost(const QString& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
  virtual void SendString(const QByteArray& iValue) = 0;
  virtual void WriteLine(const QString& iValue) = 0;
};

}  // namespace velora
