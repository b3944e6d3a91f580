// A described 12-button pad whose events a test writes into a pipe, as the kernel delivers them
// from /dev/input/event*; it can be unplugged and plugged again.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <initializer_list>
#include <mutex>

#include "remotes/joystick.h"

namespace velora::test {

class TPipePad final : public IJoystickSystem {
public:
  TPipePad() {
    pad.guid = QStringLiteral("{6F1D2B61-D5A0-4C4E-9C3A-1F2E3D4C5B6A}");
    pad.name = QStringLiteral("Test pad");
    pad.path = QStringLiteral("/dev/input/event99");
    for (int i = 0; i < 12; ++i) pad.buttons.push_back(BTN_TRIGGER + i);
  }
  ~TPipePad() override { Unplug(); }
  std::vector<TJoystickDescription> Devices() override {
    std::lock_guard lock(mutex);
    return plugged ? std::vector<TJoystickDescription>{pad} : std::vector<TJoystickDescription>{};
  }
  int Open(const TJoystickDescription&) override {
    std::lock_guard lock(mutex);
    int fds[2];
    if (!plugged || ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      errno = ENODEV;
      return -1;
    }
    writeEnd = fds[1];
    return fds[0];
  }
  std::vector<int> HeldKeys(int) override {
    std::lock_guard lock(mutex);
    return held;
  }
  // One write: the records arrive together, between two polls.
  void Write(std::initializer_list<std::pair<int, int>> keys) {
    std::vector<input_event> records;
    for (const auto& [code, value] : keys) {
      if (code < 0) {
        records.push_back(input_event{{}, EV_SYN, uint16_t(-code == 1 ? SYN_DROPPED : SYN_REPORT), 0});
        continue;
      }
      records.push_back(input_event{{}, EV_KEY, uint16_t(code), value});
    }
    records.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
    std::lock_guard lock(mutex);
    ASSERT_EQ(::write(writeEnd, records.data(), records.size() * sizeof(input_event)),
              ssize_t(records.size() * sizeof(input_event)));
  }
  void Unplug() {
    std::lock_guard lock(mutex);
    plugged = false;
    if (writeEnd >= 0) ::close(writeEnd);  // the reader then sees the end of the stream
    writeEnd = -1;
  }
  void Plug() {
    std::lock_guard lock(mutex);
    plugged = true;
  }

  std::mutex mutex;
  TJoystickDescription pad;
  std::vector<int> held;
  bool plugged = true;
  int writeEnd = -1;
};

}  // namespace velora::test
