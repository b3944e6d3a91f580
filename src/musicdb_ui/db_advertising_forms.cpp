#include "musicdb_ui/db_advertising_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <algorithm>

#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_templates.h"

namespace velora {

namespace {

const QString kAdvertisingConfigValue = QStringLiteral("AdvertisingConfig");

// The station's configuration as stored (the defaults when there is none).
TDBAdvertisingConfig StoredAdvertisingConfig(const Ref<IInstanceData>& instance,
                                             const Ref<TBaseDBConnection>& connection) {
  return TDBAdvertisingConfig(instance,
                              connection ? connection->GetStationConfigValue(kAdvertisingConfigValue, {}) : QString(),
                              connection ? connection->GetStation() : QString());
}

}  // namespace

const TClassInfo& TAdvertisingDBTemplateItemConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAdvertisingDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm>(
      {SupportsObjectAttribute<IAdvertisingDBTemplateItem>(),
       ClassDescriptionAttribute(QStringLiteral("Advertising template item"))});
  return info;
}

TAdvertisingDBTemplateItemConfigForm::TAdvertisingDBTemplateItemConfigForm(QWidget* owner,
                                                                           Ref<IInstanceData> instance,
                                                                           Ref<IInterface> object, void* data,
                                                                           const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, instance, std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbAdvertisingBlock", Tr("Block"));
  auto* layout = new QFormLayout(group);
  cbBlock_ = Named(new QComboBox(group), "cbBlock");
  layout->addRow(Tr("Block:"), cbBlock_);
  // The list is read once: the configuration is not needed past the names.
  const TDBAdvertisingConfig config = StoredAdvertisingConfig(instance, Connection());
  for (int block = 1; block <= config.GetBlockCount(); ++block) cbBlock_->addItem(config.GetBlockName(block, true));
}

void TAdvertisingDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  if (!item || cbBlock_->count() == 0) return;
  const QVariant stored = item->GetField(QStringLiteral("Block"));
  const int block = stored.isValid() ? stored.toInt() : 1;
  cbBlock_->setCurrentIndex(std::clamp(block - 1, 0, cbBlock_->count() - 1));
}

void TAdvertisingDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  if (item && cbBlock_->currentIndex() >= 0) item->SetField(QStringLiteral("Block"), cbBlock_->currentIndex() + 1);
}

}  // namespace velora
