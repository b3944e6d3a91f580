#include "gui/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "framework/exception.h"

namespace velora {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The write end the handler uses; -1 while no handler is installed. One set of handlers per
// process: a second TTerminationSignals while one exists is refused.
std::atomic<int> gWriteFd{-1};
int gReadFd = -1;
struct sigaction gPreviousActions[std::size(kSignals)];

void OnTerminationSignal(int) {
  // Only async-signal-safe calls; errno belongs to the interrupted code.
  const int savedErrno = errno;
  const int fd = gWriteFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a request that is still to be served: losing this one is harmless.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), fOnSignal(std::move(onSignal)) {
  if (gWriteFd.load() >= 0) throw EMessage(QStringLiteral("The termination signals are handled already."));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw EMessage(QStringLiteral("Cannot create the signal pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
  gReadFd = fds[0];
  gWriteFd.store(fds[1]);
  fNotifier = new QSocketNotifier(gReadFd, QSocketNotifier::Read, this);
  connect(fNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });

  struct sigaction action {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the program's waits need not know about these signals.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPreviousActions[i]);
}

TTerminationSignals::~TTerminationSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPreviousActions[i], nullptr);
  delete fNotifier;
  const int writeFd = gWriteFd.exchange(-1);
  ::close(writeFd);
  ::close(gReadFd);
  gReadFd = -1;
}

void TTerminationSignals::Drain() {
  char buffer[64];
  ssize_t count;
  int received = 0;
  while ((count = ::read(gReadFd, buffer, sizeof buffer)) > 0) received += int(count);
  if (received > 0 && fOnSignal) fOnSignal();
}

}  // namespace velora
