// Remotes on one of the instance's serial ports, and the serial-line remote: every line ended by a
// carriage return is a command line (a terminal, another program, studio hardware).
#pragma once

#include <QByteArray>

#include "remotes/base_remote.h"

namespace velora {

class IComPort;

class IBaseComPortRemote : public virtual IInterface {
public:
  static constexpr const char* IID = "{FF9C4732-55DE-418E-82FD-A7F02AA21A75}";
  virtual QString GetPort() = 0;
  // A change of settings: a running remote restarts on the new port.
  virtual void SetPort(const QString& iValue) = 0;
};

// Listens on the port named "Port" of the serial-port manager while it runs. The port is shared:
// stopping stops listening and gives up this remote's opening of it.
class TBaseComPortRemote : public TBaseRemote, public virtual IBaseComPortRemote {
public:
  using TBaseRemote::TBaseRemote;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetPort() override;
  void SetPort(const QString& iValue) override;
  // "<description> (<port>)".
  QString GetCaption() override;

protected:
  void StartRemote() override;
  void StopRemote() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // Every block of bytes received on the port, on the remote's queue.
  virtual void DataReceived(const QByteArray& iData) {}

  QString fPort;

private:
  Ref<IComPort> fComPort;
};

class TSerialRemote final : public TBaseComPortRemote {
public:
  using TBaseComPortRemote::TBaseComPortRemote;
  ~TSerialRemote() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The longest unterminated rest kept while waiting for its carriage return.
  static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

protected:
  // Runs every complete line of the bytes so far, in order; keeps the unterminated rest.
  void DataReceived(const QByteArray& iData) override;

private:
  QByteArray fData;
};

}  // namespace velora
