#include "editors/cue/cue_editor.h"

#include "application/factory.h"

namespace velora {

Ref<IInstanceFormAdapter> CreateCueEditor(const Ref<IInstanceData>& instance) {
  if (!instance) return nullptr;
  // The factory keeps each kind's classes in priority order, equal priorities in registration
  // order, so the first that makes windows is the one wanted.
  for (const Ref<IFactoryClass>& cls :
       FactoryOf(instance).GetClasses(QString::fromLatin1(ICueEditor::IID)))
    if (auto adapter = std::dynamic_pointer_cast<IInstanceFormAdapter>(cls)) return adapter;
  return nullptr;
}

}  // namespace velora
