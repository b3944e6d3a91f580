// How a module announces a configuration page, and the pages of the instance's own settings that
// the core GUI module announces, with their priorities in the configuration dialog (higher first;
// equal ones in this order).
#pragma once

#include <vector>

#include "application/module.h"
#include "gui/config_form.h"
#include "gui/config_page_form.h"

namespace velora {

// The module attribute that gives the factory page class T with `priority`.
template <class T>
TModuleAttribute ConfigPageAttribute(int priority) {
  return ProvidesFormAttribute(IID_IConfigPageAdapter, &CreateConfigPageAdapter<T>, priority);
}

// The module attribute that gives the factory configuration form class T (chosen by its score for
// the object to edit).
template <class T>
TModuleAttribute ConfigFormAttribute() {
  return ProvidesFormAttribute(
      IID_IConfigFormAdapter, [] { return Ref<IFactoryClass>(CreateConfigFormAdapter<T>()); }, 0);
}

// `standardAttributesPage` comes from the editors library, whose attribute form that page opens;
// it takes its place after the audio editor page.
std::vector<TModuleAttribute> CoreConfigPageAttributes(std::vector<TModuleAttribute> standardAttributesPage = {});

}  // namespace velora
