/*
 * Holds back actions and plug-in files that come from elsewhere until the user agrees to them. An
 * action list is recognised by its hash in the main configuration: unknown lists are disabled and
 * their captions shown, and a yes enables them and records their hashes, as saving a list does.
 * Imported configurations are filtered instead, losing the entries that name code files. Both ways
 * ask the first module that offers the matching consent interface, and log a warning when the
 * answer is no or nobody can answer.
 */
#include "application/external_code.h"

#include "application/ini_configuration.h"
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
  // Without a module list the loop does not run, and the null result counts as a refusal with the
  // callers.
  IModuleList* modules = services.GetModules();
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    if (auto consent = std::dynamic_pointer_cast<Consent>(modules->GetItem(i))) return consent;
  return nullptr;
}

// Action lists saved on this machine, by the hash of the list: the section of the main
// configuration where a save leaves the hashes of the actions it wrote (first for cart wall
// triggers, hence its name). Actions whose hash is not there came from elsewhere.
const QString kTrustedActionsSection = QStringLiteral("CartwallTrustedActions");

Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  // With no services there is no configuration; no hash is then found, so every list that has
  // actions counts as foreign.
  return services ? services->GetConfig() : nullptr;
}

// The list's key in that section; empty for a list without actions, which needs none.
QString TrustKey(const Ref<IActionList>& list) {
  return list && list->GetCount() > 0 ? list->GetHash(0) : QString();
}

bool IsTrusted(IConfiguration* config, const QString& key) {
  // The default of false makes a hash that was never written read as unknown.
  return config && config->ReadOnOff(ccMain, kTrustedActionsSection, key, false);
}

void Trust(IConfiguration* config, const QString& key) {
  // Writes only hashes that are not recorded yet, so saving the same actions again leaves the
  // configuration alone.
  if (config && !IsTrusted(config, key)) config->WriteOnOff(ccMain, kTrustedActionsSection, key, true);
}

}  // namespace

void ApproveFileActions(const Ref<IInstanceData>& iInstance, const QString& iSource,
                        const std::vector<Ref<IActionList>>& iLists) {
  // The lists are held back while the argument is evaluated, hence before any question is asked.
  ApproveHeldActions(iInstance, iSource, HoldForeignActions(iInstance, iLists));
}

TForeignActionLists HoldForeignActions(const Ref<IInstanceData>& iInstance, const std::vector<Ref<IActionList>>& iLists) {
  const Ref<IConfiguration> config = ConfigOf(iInstance);
  TForeignActionLists held;
  for (const Ref<IActionList>& list : iLists) {
    const QString key = TrustKey(list);
    if (key.isEmpty() || IsTrusted(config.get(), key)) continue;
    list->SetDisabled(true);
    // The key is kept with the list, so that a later yes records the hash taken now, along with
    // the captions, and not that of a list changed while the user was deciding.
    held.lists.emplace_back(list, key);
    held.captions << list->GetCaptions();
  }
  return held;
}

void ApproveHeldActions(const Ref<IInstanceData>& iInstance, const QString& iSource, const TForeignActionLists& iHeld) {
  // A refusal leaves the lists disabled and records nothing, so the next reading of the file asks
  // again.
  if (iHeld.lists.empty() || !ApproveExternalActions(iInstance, iSource, iHeld.captions)) return;
  const Ref<IConfiguration> config = ConfigOf(iInstance);
  for (const auto& [list, key] : iHeld.lists) {
    list->SetDisabled(false);
    Trust(config.get(), key);
  }
}

void RecordSavedActions(const Ref<IInstanceData>& iInstance, const std::vector<Ref<IActionList>>& iLists) {
  const Ref<IConfiguration> config = ConfigOf(iInstance);
  for (const Ref<IActionList>& list : iLists)
    if (list && !list->GetDisabled())
      if (const QString key = TrustKey(list); !key.isEmpty()) Trust(config.get(), key);
}

bool ApproveExternalActions(const Ref<IInstanceData>& iInstance, const QString& iSource, const QStringList& iActions) {
  if (iActions.isEmpty()) return true;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  Ref<IExternalActionsConsent> consent = services ? FindConsent<IExternalActionsConsent>(*services) : nullptr;
  // A missing module and a refusal both go on to the warning.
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
  // A list whose members load no code gets its entries back unchanged, without a question.
  if (!codeList || !iConfig) return iConfig;
  QStringList files;
  // Runs parallel to the entries. If the first and third name the same file and the second names
  // none, this reads true, false, true and the file is shown once; after a refusal only the second
  // entry remains.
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
  // A new list is filled, so the caller's configuration keeps its entries.
  Ref<IConfigValuesList> approved = TConfigStringListList::Create();
  for (int i = 0; i < iConfig->GetCount(); ++i)
    if (!namesCode[size_t(i)]) approved->Add(iConfig->GetItem(i));
  return approved;
}

}  // namespace velora
