// Another program on an X display, for the system-wide hot keys: a window of its own that holds
// the focus, and key grabs made before ours. Xlib stays in its own file: its macros (Bool, None,
// Status) clash with Qt's headers.
#pragma once

#include <memory>
#include <string>

namespace velora::test {

class TXClient {
public:
  explicit TXClient(const std::string& display);
  ~TXClient();
  bool Open() const;
  void FocusOwnWindow();
  // Grabs Ctrl + the key named `keysym` ("F3") on the root window.
  void GrabWithCtrl(const std::string& keysym);

private:
  struct TData;
  std::unique_ptr<TData> data_;
};

}  // namespace velora::test
