#include "model/model_classes.h"

#include "application/factory.h"
#include "model/action_list.h"

namespace velora {

void RegisterModelClasses() {
  RegisterBuiltInCreator(kBuiltInActionList, [](const Ref<IInstanceData>& instance) -> Ref<IInterface> {
    return std::dynamic_pointer_cast<IActionList>(CreateObject<TActionList>(instance));
  });
}

}  // namespace velora
