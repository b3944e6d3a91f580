// The base of every remote control: input becomes command lines ("REMOTE_COMMAND" to the remote
// list, which splits them into "EXECUTE" messages). A remote runs while it is enabled and made
// active by its list; StartRemote and StopRemote open and close its device.
//
// A start that fails leaves the remote active: while it stays active and enabled, the start is
// tried again every 10 seconds (a serial adapter plugged in late, a MIDI device switched on after
// the program). Its error is logged with the remote's caption, once per distinct text, so a
// device that stays away does not fill the log.
#pragma once

#include <QString>
#include <atomic>
#include <memory>

#include "application/config_object.h"
#include "application/remote_controller.h"

namespace velora {

class IInstanceServices;
class TSimpleThread;
class TThreadControl;

class TBaseRemote : public TConfigObject, public virtual IRemote {
public:
  explicit TBaseRemote(Ref<IInstanceData> instance);
  ~TBaseRemote() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Posts the line as "REMOTE_COMMAND" (value 0) to the remote's observers; empty: nothing.
  void ExecuteCommand(const QString& iCommand);

  // True while the device is open (the last start succeeded and no stop came since). Without the
  // lock: a start may wait for the GUI thread (serial ports live there), which may be asking.
  bool IsStarted() const;

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // The instance's services (the remote controller, the serial ports); nullptr without them.
  IInstanceServices* Services() const;
  // Final here: the kinds open and close their device in StartRemote and StopRemote.
  void DoActivate() final;
  void DoDeactivate() final;
  virtual void StartRemote() {}
  virtual void StopRemote() {}

private:
  // One try to start, under the update lock; logs a new error text, starts the retries.
  void TryStart();
  void RetryLoop(TThreadControl& thread);

  std::atomic<bool> fStarted{false};
  QString fLastError;
  std::unique_ptr<TSimpleThread> fRetryThread;
};

}  // namespace velora
