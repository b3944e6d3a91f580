/*
 * Sets up the cart wall's window, either top-level or embedded in its owner, and fits its height
 * to its content on request.
 */
#include "playout_ui/cartwall_form.h"

#include <QLayout>

#include "framework/translate.h"
#include "playout/cartwall_control.h"

namespace velora {

const TClassInfo& TCartwallForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{0D4B7E2A-95C1-4F68-A3E7-2B1C9D6F4A83}"))});
  return info;
}

TCartwallForm::TCartwallForm(QWidget* owner, Ref<IInstanceData> instance, bool ownWindow,
                             Ref<ICartwallControl> control)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fOwnWindow(ownWindow), fControl(std::move(control)) {
  setObjectName(QStringLiteral("CartwallForm"));
  setWindowTitle(Tr("Cartwall"));
  // A window of its own stays a window even though the main form owns it.
  if (fOwnWindow) setWindowFlags(Qt::Window);
}

// Without a layout the extent of the visible children counts, which is 0 when there are none. The
// height is fixed, so this has to be called again after the content changes.
void TCartwallForm::ResizeVertically() {
  setFixedHeight(layout() ? layout()->sizeHint().height() : childrenRect().height());
}

}  // namespace velora
