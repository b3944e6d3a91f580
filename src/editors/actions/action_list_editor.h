// The editor of one action list, embedded wherever a list of actions is set up (an item's start
// and stop actions, cue markers, buttons, events, the "action list" action, the standard lists).
// It edits the list it is given in place: owners that must be able to cancel hand it a copy and
// copy it back when they save. Rows stay in list order, the order the actions run in.
#pragma once

#include "application/actions.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"

namespace velora {

class TActionListTreeView : public TSerializableListTreeView {
 public:
  TActionListTreeView(QWidget* owner, Ref<IInstanceData> instance);

  const Ref<IActionList>& ActionList() const { return fActionList; }
  // The action's title, or its caption while it has none.
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  bool CanEditNode(int, int) const override { return true; }
  // The typed text becomes the action's title; an empty text clears it.
  void NodeTextEdited(int row, int column, const QString& text) override;

 protected:
  void DoSetList(const Ref<IBaseList>& list) override;

  Ref<IActionList> fActionList;
};

class TEditActionListForm : public TBaseListConfigPageForm {
 public:
  TEditActionListForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo());

  static const TClassInfo& ClassInfo();
  // The editor has no place of its own in the configuration dialog: raises "Invalid call".
  static QString GetPath();

  const Ref<IActionList>& ActionList() const { return fActionList; }
  // The list to edit; nothing empties the editor.
  void SetActionList(const Ref<IActionList>& list);
  void UpdateActions() override;

  // The buttons: a file dialog, then the list reads or writes the chosen file.
  void LoadClick();
  void SaveClick();

 private:
  Ref<IActionList> fActionList;
  QAction* acLoad_;
  QAction* acSave_;
};

}  // namespace velora
