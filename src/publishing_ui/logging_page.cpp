/*
 * Fills the "Logging" page with the logger's current log interfaces and writes their configuration
 * back on a permanent save. The constructor gives the base page the classes that can be added and
 * the list to show; SavePermanently takes that list again from the base page.
 */
#include "publishing_ui/logging_page.h"

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/translate.h"

namespace velora {

VELORA_CONFIG_PAGE_CLASS(TLogInterfacesConfigPageForm)

QString TLogInterfacesConfigPageForm::GetPath() { return Tr("Logging"); }

TLogInterfacesConfigPageForm::TLogInterfacesConfigPageForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           bool runtime)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  SetAddClasses(FactoryOf(Instance()).GetClasses(QString::fromLatin1(ILogInterface::IID)));
  IInstanceServices* services = Services();
  // An instance without services, or services without a logger, leaves the list unset and raises
  // no error.
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
    SetList(logger->GetLogInterfaces());
}

void TLogInterfacesConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  // Without a configuration or a list, the stored sections stay untouched.
  if (!config || !ConfigObjectList()) return;
  config->WriteMultiSectionValues(ccLogging, QStringLiteral("LogInterface"),
                                  ConfigObjectList()->GetConfig());
}

}  // namespace velora
