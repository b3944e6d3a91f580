/*
 * Shows an action list as a one-column tree whose rows can be renamed in place, and puts that tree
 * on a page with Load and Save buttons. The form keeps its own typed reference to the list beside
 * the one it gives the base page: the tree's list decides whether the buttons are enabled, the
 * form's reference is what gets read or written. SetActionList sets both, so it is the way to
 * change the list.
 */
#include "editors/actions/action_list_editor.h"

#include <QAction>
#include <QHeaderView>
#include <QStyle>
#include <QToolBar>

#include "application/factory.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"

namespace velora {

// ---------------------------------------------------------------------------------------------
// TActionListTreeView

TActionListTreeView::TActionListTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)) {
  setObjectName(QStringLiteral("tvActionList"));
  SetColumns({Tr("Action")});
  // One column that fills the view; the order of the rows is the order the actions run in, so
  // the header neither shows nor sorts.
  header()->setStretchLastSection(true);
  header()->setSortIndicatorShown(false);
  header()->setSectionsClickable(false);
  header()->setVisible(false);
  setColumnWidth(0, 120);
  // Renaming starts with the platform's edit key or a click on a row that is already selected; a
  // double click is not among the triggers.
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

// The base takes the list whatever its kind; fActionList becomes null when the list is not an
// IActionList.
void TActionListTreeView::DoSetList(const Ref<IBaseList>& list) {
  TSerializableListTreeView::DoSetList(list);
  fActionList = std::dynamic_pointer_cast<IActionList>(list);
}

QString TActionListTreeView::GetNodeText(const TListTreeNode& node, int) const {
  const auto action = std::dynamic_pointer_cast<IAction>(node.item);
  if (!action) return {};
  const QString title = action->GetTitle();
  return title.isEmpty() ? action->GetCaption() : title;
}

// An edit on a row without an action is dropped. Clearing the title brings the caption back,
// because GetNodeText falls back to it.
void TActionListTreeView::NodeTextEdited(int row, int, const QString& text) {
  if (const auto action = std::dynamic_pointer_cast<IAction>(GetListItemOfNode(row))) action->SetTitle(text);
}

// ---------------------------------------------------------------------------------------------
// TEditActionListForm

const TClassInfo& TEditActionListForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditActionListForm, TBaseListConfigPageForm>(
      {ClassDescriptionAttribute(QStringLiteral("Action List"))});
  return info;
}

QString TEditActionListForm::GetPath() { throw Exception(QStringLiteral("Invalid call")); }

TEditActionListForm::TEditActionListForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseListConfigPageForm(owner, std::move(instance), false, info) {
  setObjectName(QStringLiteral("EditActionListForm"));
  // The classes this instance's factory lists under the IAction interface.
  fAddClasses = FactoryOf(Instance()).GetClasses(QString::fromLatin1(IAction::IID));
  tbToolbar_->addSeparator();
  auto action = [&](const char* caption, const char* name, const char* button, QStyle::StandardPixmap icon) {
    QAction* a = tbToolbar_->addAction(style()->standardIcon(icon), Tr(caption));
    a->setObjectName(QString::fromLatin1(name));
    // The toolbar makes its own button for the action, so the button gets an object name separate
    // from the action's.
    tbToolbar_->widgetForAction(a)->setObjectName(QString::fromLatin1(button));
    return a;
  };
  acLoad_ = action("Load", "acLoad", "tbLoad", QStyle::SP_DialogOpenButton);
  acSave_ = action("Save", "acSave", "tbSave", QStyle::SP_DialogSaveButton);
  connect(acLoad_, &QAction::triggered, this, [this] { LoadClick(); });
  connect(acSave_, &QAction::triggered, this, [this] { SaveClick(); });
  // The buttons are made before the tree goes in, since UpdateActions uses acLoad_ and acSave_
  // without a null check.
  InitTreeView(new TActionListTreeView(nullptr, Instance()));
}

void TEditActionListForm::SetActionList(const Ref<IActionList>& list) {
  fActionList = list;
  SetList(list);
}

// What counts is that a list is set, not that it has entries: an empty list can be loaded into and
// saved.
void TEditActionListForm::UpdateActions() {
  TBaseListConfigPageForm::UpdateActions();
  const bool listed = fTreeView && fTreeView->GetList();
  acLoad_->setEnabled(listed);
  acSave_->setEnabled(listed);
}

void TEditActionListForm::LoadClick() {
  // Refreshed first, so that a direct call obeys the same condition as a click on the button.
  UpdateActions();
  if (!acLoad_->isEnabled() || !fActionList) return;
  const QString file = ExecFileDialog(
      this, {Tr("Load Action List"), GetActionListFileFilter(), {}, {}, false, QStringLiteral("odLoadActionList")});
  if (file.isEmpty()) return;
  // The local reference keeps this list alive and the same during the load, even if the form is
  // given another one meanwhile.
  const Ref<IActionList> list = fActionList;
  RunShowingError(this, {}, [&] { list->LoadFromFile(file); });
}

void TEditActionListForm::SaveClick() {
  UpdateActions();
  if (!acSave_->isEnabled() || !fActionList) return;
  const QString file = ExecFileDialog(this, {Tr("Save Action List"), GetActionListFileFilter(), {},
                                             QStringLiteral("vra"), true, QStringLiteral("sdSaveActionList")});
  if (file.isEmpty()) return;
  const Ref<IActionList> list = fActionList;
  RunShowingError(this, {}, [&] { list->SaveToFile(file); });
}

}  // namespace velora
