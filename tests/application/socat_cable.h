// A serial cable for the tests of serial-port users: a pseudo-terminal pair made by socat.
#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "framework/core_test_support.h"

namespace velora::test {

// A serial cable made of a pseudo-terminal pair: the port under test opens one end, the test talks
// through the other with plain system calls.
class TSocatCable {
public:
  explicit TSocatCable(const QString& folder)
      : near_(folder + QStringLiteral("/ttyV0")), far_(folder + QStringLiteral("/ttyV1")) {
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) return;
    process_.start(socat, {QStringLiteral("pty,raw,echo=0,link=") + near_, QStringLiteral("pty,raw,echo=0,link=") + far_});
    if (!process_.waitForStarted(20000)) return;
    ready_ = PumpUntil([&] { return QFileInfo::exists(near_) && QFileInfo::exists(far_); });
  }
  ~TSocatCable() {
    if (fd_ >= 0) ::close(fd_);
    process_.terminate();
    if (!process_.waitForFinished(20000)) process_.kill();
  }
  bool Ready() const { return ready_; }
  QString NearEnd() const { return near_; }
  QString FarEnd() const { return far_; }

  // The far end, raw and non-blocking.
  int Far() {
    if (fd_ < 0) {
      fd_ = ::open(far_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd_ >= 0) {
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
      }
    }
    return fd_;
  }
  void Send(const QByteArray& bytes) { ASSERT_EQ(::write(Far(), bytes.constData(), size_t(bytes.size())), bytes.size()); }
  // What arrived at the far end so far.
  QByteArray Received() {
    char buffer[256];
    for (;;) {
      const ssize_t n = ::read(Far(), buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, qsizetype(n));
    }
    return received_;
  }

private:
  QString near_, far_;
  QProcess process_;
  bool ready_ = false;
  int fd_ = -1;
  QByteArray received_;
};

}  // namespace velora::test
