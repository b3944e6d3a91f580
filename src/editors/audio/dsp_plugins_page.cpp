/*
 * Puts a pair of level meters under the list page of a DSP chain. The constructor builds both
 * rows, and SetList connects them to the levels of whichever chain is shown, so the meters follow
 * every change of list.
 */
#include "editors/audio/dsp_plugins_page.h"

#include <QBoxLayout>
#include <QLabel>

#include "engine/dsp/dsp_plugin.h"
#include "model/level_info.h"
#include "framework/translate.h"
#include "gui/peak_meter.h"

namespace velora {

// The label and the meter are children of the row, and the row a child of `owner`, so Qt deletes
// them; the returned pointer is for use only.
TPeakmeter* AddMeterRow(QWidget* owner, QBoxLayout* layout, const Ref<IInstanceData>& instance,
                        const QString& caption, const QString& name) {
  auto* row = new QWidget(owner);
  row->setFixedHeight(32);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 2, 0, 2);
  auto* label = new QLabel(caption, row);
  label->setFixedWidth(46);
  label->setAlignment(Qt::AlignCenter);
  rowLayout->addWidget(label);
  auto* meter = new TPeakmeter(row, instance);
  meter->setObjectName(name);
  meter->SetOrientation(poHorizontal);
  rowLayout->addWidget(meter, 1);
  layout->addWidget(row);
  return meter;
}

const TClassInfo& TBassDSPPluginsConfigPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassDSPPluginsConfigPageForm, TConfigObjectListConfigPageForm>();
  return info;
}

TBassDSPPluginsConfigPageForm::TBassDSPPluginsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  fInMeter = AddMeterRow(MainPanel(), MainLayout(), Instance(), Tr("In"), QStringLiteral("pmIn"));
  fOutMeter = AddMeterRow(MainPanel(), MainLayout(), Instance(), Tr("Out"), QStringLiteral("pmOut"));
  SetAddImmediately(true);
}

void TBassDSPPluginsConfigPageForm::SetList(const Ref<IBaseList>& list) {
  TConfigObjectListConfigPageForm::SetList(list);
  // A null list, or one that is no DSP chain, gives a null `chain`. Both meters then get a null
  // source instead of keeping that of the previous list.
  auto chain = std::dynamic_pointer_cast<IBassDSPPluginList>(list);
  fInMeter->SetLevelInfo(chain ? chain->GetLevelBefore() : nullptr);
  fOutMeter->SetLevelInfo(chain ? chain->GetLevelAfter() : nullptr);
}

}  // namespace velora
