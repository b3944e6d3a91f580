#include "editors/browsers/database_browsers.h"

#include <QVBoxLayout>

#include "editors/browsers/database_tree_view.h"
#include "model/playlist.h"

namespace velora {

// --- base

const TClassInfo& TBaseDatabaseBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDatabaseBrowserForm, TBaseVTBrowserForm>({});
  return info;
}

TBaseDatabaseBrowserForm::TBaseDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TBrowserParams& params, const TClassInfo& info)
    : TBaseVTBrowserForm(owner, std::move(instance), params, info) {
  fTree = new TDatabaseTreeView(this, Instance());
  fTree->setObjectName(QStringLiteral("fTree"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTree);
  fVirtualTree = fTree;
}

Ref<IPlaylist> TBaseDatabaseBrowserForm::GetSelection() { return fTree->GetSelection(); }

// --- database tree

const TClassInfo& TDatabaseBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDatabaseBrowserForm, TBaseDatabaseBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DatabaseBrowser")), ClassDescriptionAttribute(QStringLiteral("Database"))});
  return info;
}

TDatabaseBrowserForm::TDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params)
    : TBaseDatabaseBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("DatabaseBrowserForm"));
  DoLoadSkin();
  fTree->OnKeyEnter = [this] { InsertSelection(ipAuto); };
  fTree->OnNodeDoubleClick = [this](QTreeWidgetItem*) { InsertSelection(ipAuto); };
  Reload();
}

void TDatabaseBrowserForm::Reload() {
  QTreeWidgetItem* focused = fTree->currentItem();
  QTreeWidgetItem* parent = focused ? focused->parent() : nullptr;
  if (!parent) return;
  parent->setExpanded(false);
  parent->setExpanded(true);
}

}  // namespace velora
