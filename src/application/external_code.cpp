#include "application/external_code.h"

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The first module that answers for the user.
template <class Consent>
Ref<Consent> FindConsent(IInstanceServices& services) {
  IModuleList* modules = services.GetModules();
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto consent = std::dynamic_pointer_cast<Consent>(modules->GetItem(i))) return consent;
  return nullptr;
}

}  // namespace

bool ApproveExternalActions(const Ref<IInstanceData>& iInstance, const QString& iSource, const QStringList& iActions) {
  if (iActions.isEmpty()) return true;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  Ref<IExternalActionsConsent> consent = services ? FindConsent<IExternalActionsConsent>(*services) : nullptr;
  if (consent && consent->AllowExternalActions(iSource, iActions)) return true;
  if (services && services->GetLogger())
    services->GetLogger()->SystemLog(
        lcWarning, FillS(Tr("Actions in %s that were not saved on this machine were left disabled: %s"),
                         {iSource, iActions.join(QStringLiteral(", "))}));
  return false;
}

Ref<IConfigValuesList> ApproveImportedConfig(const Ref<IInstanceData>& iInstance, const QString& iSource,
                                             const Ref<IConfigObjectList>& iList,
                                             const Ref<IConfigValuesList>& iConfig) {
  auto codeList = std::dynamic_pointer_cast<IExternalCodeList>(iList);
  if (!codeList || !iConfig) return iConfig;
  QStringList files;
  std::vector<bool> namesCode;
  for (int i = 0; i < iConfig->GetCount(); ++i) {
    const QStringList named = codeList->ExternalCodeOf(iConfig->GetItem(i));
    namesCode.push_back(!named.isEmpty());
    for (const QString& file : named)
      if (!files.contains(file)) files << file;
  }
  if (files.isEmpty()) return iConfig;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  Ref<IExternalCodeConsent> consent = services ? FindConsent<IExternalCodeConsent>(*services) : nullptr;
  if (consent && consent->AllowExternalCode(iSource, files)) return iConfig;

  if (services && services->GetLogger())
    services->GetLogger()->SystemLog(lcWarning, FillS(Tr("Plug-in files of the imported configuration %s were not loaded: %s"),
                                                      {iSource, files.join(QStringLiteral(", "))}));
  Ref<IConfigValuesList> approved = TConfigStringListList::Create();
  for (int i = 0; i < iConfig->GetCount(); ++i)
    if (!namesCode[size_t(i)]) approved->Add(iConfig->GetItem(i));
  return approved;
}

}  // namespace velora
