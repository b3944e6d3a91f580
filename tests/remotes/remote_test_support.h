// An instance for the remote tests: the services double with a real remote controller (whose
// "EXECUTE" messages the test records) and, on request, a serial-port manager whose ports are the
// ends of socat pseudo-terminal pairs; the remote modules are loaded into its factory.
#pragma once

#include <QStringList>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <optional>

#include "application/instance_services_double.h"
#include "application/remote_controller.h"
#include "application/serial_ports.h"
#include "application/socat_cable.h"
#include "common/require_all.h"
#include "framework/core_test_support.h"
#include "framework/message.h"

namespace velora::test {

class TRemoteTestEnvironment {
public:
  explicit TRemoteTestEnvironment(std::initializer_list<const TModuleClass*> modules) {
    for (const TModuleClass* cls : modules) {
      Ref<IModule> module = cls->CreateModule(env.instance);
      module->Initialize();
      env.instance->Modules().Add(module);
    }
    controller = CreateObject<TRemoteController>(env.instance);
    env.instance->remoteController = controller;
    handle_ = env.instance->GetMessageDispatcher()->CreateQueue(recorder_.Proc(), false);
    controller->AddObserver(handle_);
  }
  ~TRemoteTestEnvironment() {
    controller->SetActive(false);
    controller->Clear();
    env.instance->GetMessageDispatcher()->DeleteQueue(handle_);
    env.instance->remoteController.reset();
    env.instance->serialPorts.reset();
    for (int i = 0; i < env.instance->Modules().GetCount(); ++i) env.instance->Modules().GetItem(i)->Finalize();
    controller.reset();
  }

  // The commands of the "EXECUTE" messages so far, in order.
  QStringList Executed() {
    QStringList commands;
    for (const QVariant& value : recorder_.DataOf(QStringLiteral("EXECUTE"))) commands << value.toString();
    return commands;
  }
  // Waits (pumping the GUI thread's events, where the serial ports read) until `last` has run.
  bool WaitForCommand(const QString& last, std::chrono::milliseconds limit = kHangLimit) {
    return PumpUntil([&] { return Executed().contains(last); }, limit);
  }

  // Serial ports "COM1" .. "COM<n>" stand for `devices` in order; every name is offered, whether
  // its device is there or not.
  void UseSerialPorts(const QStringList& devices) {
    IConfiguration& config = *env.instance->Configuration();
    config.WriteOnOff(ccSerial, QStringLiteral("Options"), QStringLiteral("ShowAllPorts"), true);
    for (int i = 0; i < devices.size(); ++i)
      config.WriteString(ccSerial, QStringLiteral("COM%1").arg(i + 1), QStringLiteral("Device"), devices[i]);
    env.instance->serialPorts = CreateObject<TSerialPortManager>(env.instance, env.instance->Configuration());
  }

  // The remotes of the sections, made by the controller as at start-up.
  void LoadRemotes(std::initializer_list<QStringList> sections) {
    auto list = TConfigStringListList::Create();
    for (const QStringList& lines : sections) {
      auto values = TConfigStringList::Create();
      for (const QString& line : lines) values->Add(line);
      list->Add(values);
    }
    controller->SetConfig(list);
  }

  TServicesTestEnvironment env;
  TErrorLogCapture errors;
  Ref<TRemoteController> controller;

private:
  TMessageRecorder recorder_;
  TMessageHandle handle_ = 0;
};

// Lines as one text, for readable comparisons.
inline std::string Joined(const QStringList& lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

// A socat cable, or a skip (a failure where every peer must be present).
inline bool CableReady(const TSocatCable& cable) {
  if (cable.Ready()) return true;
  if (RequireAll()) ADD_FAILURE() << "socat is not installed or made no pseudo terminals (scripts/setup installs it)";
  return false;
}

// Writes every byte to the far end of a cable, waiting while the pseudo terminal is full.
inline void SendAll(TSocatCable& cable, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(cable.Far(), bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    pollfd fd{cable.Far(), POLLOUT, 0};
    ::poll(&fd, 1, 100);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

}  // namespace velora::test
