// The event scheduler window: the instance's live event list, one row per event with its next
// and last execution, description and actions, a box per row that switches the event on and off,
// and the tools to add, edit, delete, run, import and export events. Every change takes effect at
// once; the opener saves the list when the window closes.
#pragma once

#include "gui/base_instance_form.h"
#include "gui/list_tree_views.h"
#include "model/event_list.h"

class QAction;
class QToolBar;

namespace velora {

class TEventListView : public TSerializableListTreeView {
 public:
  TEventListView(QWidget* owner, Ref<IInstanceData> instance);

  static Ref<IEventListItem> EventOfNode(const TListTreeNode& node);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  QVariant GetNodeCheckState(const TListTreeNode& node) const override;
  void NodeChecked(int row, bool checked) override;
  // Without a next execution first (ascending), the earlier time first; never executed first;
  // texts in natural order without regard to case.
  int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const override;
  // The rows' times the way they show ("ddddd, tt"); empty for none.
  static QString FormatTime(TDateTime value, TDateTime none);

 protected:
  void DoSetList(const Ref<IBaseList>& list) override;

  Ref<IEventList> fEventList;
};

class TEditEventListForm : public TBaseInstanceForm {
 public:
  TEditEventListForm(QWidget* owner, const Ref<IEventList>& list, Ref<IInstanceData> instance);
  ~TEditEventListForm() override;
  static const TClassInfo& ClassInfo();

  TEventListView* View() const { return lvEvents_; }

  // The tools; Edit, Delete and Run do nothing without a selected row.
  void AddClick();
  void EditClick();
  void DeleteClick();
  void RunClick();
  void ImportClick();
  void ExportClick();
  void UpdateActions();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Ref<IEventListItem> FirstSelectedEvent() const;

  Ref<IEventList> fEventList;
  TEventListView* lvEvents_;
  QToolBar* tbEvents_;
  QAction *acAdd_, *acDelete_, *acEdit_, *acRun_, *acImport_, *acExport_;
  bool fFirstShow = true;
};

// Shows the scheduler modally on the list, then saves the list through the playout instance,
// whatever the window's result.
void ShowEventScheduler(QWidget* owner, const Ref<IInstanceData>& instance);

}  // namespace velora
