/*
 * Registers one creator function for each built-in kind; each makes the concrete object for the
 * given instance and hands it out through its interface, so callers need not know the class.
 */
#include "model/model_classes.h"

#include "application/factory.h"
#include "model/action_list.h"
#include "model/standard_attributes.h"

namespace velora {

void RegisterModelClasses() {
  RegisterBuiltInCreator(kBuiltInActionList, [](const Ref<IInstanceData>& instance) -> Ref<IInterface> {
    return std::dynamic_pointer_cast<IActionList>(CreateObject<TActionList>(instance));
  });
  RegisterBuiltInCreator(kBuiltInStandardAttributeList, [](const Ref<IInstanceData>& instance) -> Ref<IInterface> {
    return std::dynamic_pointer_cast<IStandardAttributeList>(CreateObject<TStandardAttributeList>(instance));
  });
}

}  // namespace velora
