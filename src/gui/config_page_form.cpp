#include "gui/config_page_form.h"

#include <QVBoxLayout>

namespace velora {

namespace {
const QString kRuntimeConfigPage = QStringLiteral("RuntimeConfigPage");
}

TClassAttribute RuntimeConfigPageAttribute() { return {TClassAttributeKind::Custom, kRuntimeConfigPage}; }

const TClassInfo& TBaseConfigPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseConfigPageForm, TBaseInstanceForm>({ClassDescriptionAttribute("Configuration page")});
  return info;
}

TBaseConfigPageForm::TBaseConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                                         const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info), fRuntime(runtime) {
  // Borderless inside its host's sheet, letting the host's background show through.
  setWindowFlags(Qt::Widget);
  setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pnlMain_ = new QWidget(this);
  pnlMain_->setObjectName(QStringLiteral("pnlMain"));
  layout->addWidget(pnlMain_);
  mainLayout_ = new QVBoxLayout(pnlMain_);
}

void TBaseConfigPageForm::CloseConfig() {
  if (fOnCloseConfig) fOnCloseConfig(this);
}

TConfigPageFormAdapter::TConfigPageFormAdapter(const TClassInfo& info, std::function<QString()> path,
                                               TCreatePage create)
    : TBaseInstanceFormAdapter(info,
                               [create](QWidget* owner, const Ref<IInstanceData>& instance) {
                                 return static_cast<TBaseInstanceForm*>(create(owner, instance, false));
                               }),
      pageInfo_(info),
      path_(std::move(path)),
      createPage_(std::move(create)) {}

TBaseConfigPageForm* TConfigPageFormAdapter::CreateConfigPage(QWidget* owner, const Ref<IInstanceData>& instance,
                                                              bool runtime) {
  return createPage_(owner, instance, runtime);
}

bool TConfigPageFormAdapter::IsRuntimeConfigPage() {
  return pageInfo_.FindInherited(TClassAttributeKind::Custom, kRuntimeConfigPage) != nullptr;
}

}  // namespace velora
