/*
 * Builds the helper windows that the factory's registered classes offer and ties each one to an
 * owner that is not its Qt parent. CreateHelperWindows asks an adapter whether its class suits the
 * instance, lets it create the form, and pairs the window with its translated description. A
 * window restores its position on first show and writes it back in its destructor. Both steps use
 * the class identifier as key, so they must stay in step.
 */
#include "editors/tools/helper_window.h"

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"

namespace velora {

namespace {

// Gives null when the instance does not offer the service interface; both callers test for that
// and then skip the position.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? services->GetConfig() : nullptr;
}

}  // namespace

const TClassInfo& TBaseHelperWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseHelperWindowForm, TBaseInstanceForm>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Helper window"))});
  return info;
}

TBaseHelperWindowForm::TBaseHelperWindowForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseInstanceForm(nullptr, std::move(instance), info) {
  setWindowFlag(Qt::Window);
  // Closing a helper window never ends the program, whatever else is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // With no Qt parent, the owner's destroyed signal has to delete the window. Having `this` as
  // context drops the connection when the window goes first, so it is not deleted twice.
  if (owner) QObject::connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

TBaseHelperWindowForm::~TBaseHelperWindowForm() {
  // Done here because Instance() and the window's geometry still exist until the base destructors
  // run.
  if (Ref<IConfiguration> config = ConfigOf(Instance())) SaveFormPosition(*config, FormClassInfo().GetClassID(), this);
}

void TBaseHelperWindowForm::FirstShow() {
  if (Ref<IConfiguration> config = ConfigOf(Instance()))
    RestoreFormPosition(*config, FormClassInfo().GetClassID(), this, false);
}

TBaseHelperWindowFormAdapter::TBaseHelperWindowFormAdapter(const TClassInfo& info, TCreateForm create,
                                                           TIsAvailable isAvailable)
    : TBaseInstanceFormAdapter(info, std::move(create)), isAvailable_(std::move(isAvailable)) {}

bool TBaseHelperWindowFormAdapter::IsAvailable(const Ref<IInstanceData>& iInstance) {
  return !isAvailable_ || isAvailable_(iInstance);
}

std::vector<THelperWindow> CreateHelperWindows(const Ref<IInstanceData>& instance, QWidget* owner) {
  std::vector<THelperWindow> windows;
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  IFactory* factory = services ? services->GetFactory() : nullptr;
  if (!factory) return windows;
  for (const Ref<IFactoryClass>& cls : factory->GetClasses(QString::fromLatin1(HelperWindowFormKind))) {
    auto adapter = std::dynamic_pointer_cast<IHelperFormAdapter>(cls);
    if (!adapter) continue;
    try {
      // Asked before creation, so an unsuitable class never gets as far as building a window.
      if (!adapter->IsAvailable(instance)) continue;
      TBaseInstanceForm* form = adapter->CreateForm(owner, instance);
      // A form of another type cannot go into the list, and nobody else would own it, so it is
      // deleted.
      if (auto* window = dynamic_cast<TBaseHelperWindowForm*>(form))
        windows.push_back({Translate(cls->GetClassDescription()), window});
      else
        delete form;
    } catch (const Exception& e) {
      // The exception is caught inside the loop, so one failing class does not cost the remaining
      // ones their windows.
      if (Ref<ILogger> logger = services->GetLogger())
        logger->SystemLog(lcError, FillS(Tr("Error creating %s: %s"), {cls->GetClassID(), e.Message()}));
    }
  }
  return windows;
}

}  // namespace velora
