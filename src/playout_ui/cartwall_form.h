// The cart wall's window, embedded in the main form or a window of its own. For now it is an
// empty panel; the cart wall with its pages and cart players replaces it.
#pragma once

#include "gui/base_instance_form.h"

namespace velora {

class ICartwallControl;

class TCartwallForm : public TBaseInstanceForm {
 public:
  TCartwallForm(QWidget* owner, Ref<IInstanceData> instance, bool ownWindow, Ref<ICartwallControl> control);
  static const TClassInfo& ClassInfo();

  bool OwnWindow() const { return fOwnWindow; }
  // Asked before the program closes whether changed pages may be left (true: go on).
  virtual bool ConfirmSave() { return true; }
  // Embedded, the window is as high as what it holds; the page grid gives that height once the
  // pages are shown here, the empty panel takes none, so the playlists keep the room.
  void ResizeVertically();

 private:
  bool fOwnWindow;
  Ref<ICartwallControl> fControl;
};

}  // namespace velora
