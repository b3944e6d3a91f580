/*
 * Acts as a separate client of an X display that takes the input focus or grabs a key. Both
 * actions use the connection unchecked, so Open() must have returned true first, and both end with
 * XSync so the server has handled them on return.
 */
#include "x_client.h"

#include <X11/Xlib.h>

namespace velora::test {

struct TXClient::TData {
  Display* display = nullptr;
};

TXClient::TXClient(const std::string& display) : data_(std::make_unique<TData>()) {
  data_->display = XOpenDisplay(display.c_str());
}

TXClient::~TXClient() {
  if (data_->display) XCloseDisplay(data_->display);
}

bool TXClient::Open() const { return data_->display != nullptr; }

void TXClient::FocusOwnWindow() {
  Display* d = data_->display;
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(d, window);
  // The window must be mapped first: X refuses focus to a window that is not viewable.
  XSync(d, False);
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
}

void TXClient::GrabWithCtrl(const std::string& keysym) {
  Display* d = data_->display;
  XGrabKey(d, XKeysymToKeycode(d, XStringToKeysym(keysym.c_str())), ControlMask, DefaultRootWindow(d), True,
           GrabModeAsync, GrabModeAsync);
  XSync(d, False);
}

}  // namespace velora::test
