/*
 * Sets up a bare form that so far has just an object name and a translated caption; with
 * separateWindow it is a top-level window even though it has an owner.
 */
#include "playout_ui/browser_host.h"

#include "framework/translate.h"

namespace velora {

const TClassInfo& TBrowserHostForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrowserHostForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{9A6E3C15-2B7D-4F48-8C01-E5D4B2F7A396}"))});
  return info;
}

TBrowserHostForm::TBrowserHostForm(QWidget* owner, Ref<IInstanceData> instance, bool separateWindow)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("BrowserForm"));
  setWindowTitle(Tr("Browser"));
  if (separateWindow) setWindowFlags(Qt::Window);
}

}  // namespace velora
