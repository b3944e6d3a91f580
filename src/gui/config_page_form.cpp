/*
 * Gives configuration pages their common frame and files them in a host's menu tree. An adapter
 * makes the page, with or without the runtime flag, and the page's controls go into one inner
 * panel. The tree functions share a convention: the user data of column 0 holds a sheet index from
 * 0 up, or -1 for a branch. A host must write the sheet index into a filed node before it prunes,
 * or the childless node is deleted as an empty branch.
 */
#include "gui/config_page_form.h"

#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/translate.h"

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

// Pages made through the base adapter get runtime false. The lambda keeps its own copy of create,
// since the base is initialised first and createPage_ then takes the parameter by move. Only a
// reference to info is kept, so it must outlive the adapter; the static in ClassInfo() does.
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

IInstanceServices* TBaseConfigPageForm::Services() const {
  return dynamic_cast<IInstanceServices*>(Instance().get());
}

IConfiguration* TBaseConfigPageForm::Config() const {
  IInstanceServices* services = Services();
  return services ? services->GetConfig().get() : nullptr;
}

QString ConfigPagePath(std::initializer_list<const char*> components) {
  QStringList parts;
  for (const char* component : components) parts << Tr(component);
  return parts.join(QLatin1Char('\\'));
}

// No node counts as a branch, so callers can pass a missing selection without a check of their
// own.
int PageNodeSheet(const QTreeWidgetItem* node) { return node ? node->data(0, Qt::UserRole).toInt() : -1; }

QTreeWidgetItem* FilePageNode(QTreeWidget* tree, const QString& path) {
  const QStringList parts = path.split(QLatin1Char('\\'));
  QTreeWidgetItem* current = nullptr;
  for (int k = 0; k < parts.size(); ++k) {
    const QString& part = parts[k];
    QTreeWidgetItem* match = nullptr;
    if (!current) {
      for (QTreeWidgetItemIterator it(tree); *it && !match; ++it)
        if ((*it)->text(0) == part) match = *it;
    } else {
      for (int c = 0; c < current->childCount() && !match; ++c)
        if (current->child(c)->text(0) == part) match = current->child(c);
    }
    // Filing "A\B" into an empty tree makes branch A and node B below it. Once B has a sheet,
    // filing "A\B" again reuses A but adds a second B beside the first; a B that is still a branch
    // would be reused.
    if (!match || (k == parts.size() - 1 && PageNodeSheet(match) >= 0)) {
      match = new QTreeWidgetItem(QStringList{part});
      // Unset user data would read as 0 and pass for the first sheet.
      match->setData(0, Qt::UserRole, -1);
      if (current)
        current->addChild(match);
      else
        tree->addTopLevelItem(match);
    }
    current = match;
  }
  return current;
}

void PruneEmptyBranches(QTreeWidget* tree, const QTreeWidgetItem* keep) {
  QList<QTreeWidgetItem*> nodes;
  // The nodes are gathered first, so the tree is not walked while it changes. Only childless nodes
  // are deleted, so no pointer still in the list dangles. A parent comes before its children: with
  // an empty B as the only child of branch A, A still counts one child and stays, and B goes.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) nodes << *it;
  for (QTreeWidgetItem* node : nodes)
    if (PageNodeSheet(node) < 0 && node->childCount() == 0 && node != keep) delete node;
}

}  // namespace velora
