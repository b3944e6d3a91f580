// SIGTERM and SIGINT (a service manager stopping the program, Ctrl+C in a terminal) end the
// role as the operator's granted close does, without its questions. A signal handler may do
// almost nothing, so it only writes one byte into a pipe; the GUI thread watches the pipe's other
// end and does the work there.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace velora {

class TTerminationSignals : public QObject {
public:
  // Installs the handlers; `onSignal` runs on the GUI thread as soon as the event loop serves the
  // pipe, once for the signals that arrived since it last ran (a signal that comes before the
  // loop runs waits in the pipe).
  explicit TTerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  // Puts the handlers back as they were.
  ~TTerminationSignals() override;

private:
  void Drain();

  std::function<void()> fOnSignal;
  QSocketNotifier* fNotifier = nullptr;
};

}  // namespace velora
