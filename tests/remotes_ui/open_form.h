// Opens an object's configuration form through the factory, as the "Remote Control" page opens
// it, as a window of its own; nullptr when no form is registered for the object.
#pragma once

#include <memory>

#include "gui/config_form.h"

namespace velora::test {

inline std::unique_ptr<TBaseConfigForm> OpenConfigForm(const Ref<IInstanceData>& instance,
                                                       const Ref<IInterface>& object) {
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance, object);
  if (!adapter) return nullptr;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, instance, object, nullptr));
  form->SetEmbedded(false);
  form->show();
  return form;
}

}  // namespace velora::test
