// The instance's in-memory system log as a list: one row per entry, newest first, sorted by the
// entries' serial numbers (lines of the same second keep their logging order), categories shown
// or hidden by a filter without touching the log, selected lines copied as text in the order
// they were logged. The window adds the filter menu, clearing the log (after asking) and a Close
// button when it is shown modally.
#pragma once

#include <QIcon>
#include <vector>

#include "application/logger.h"
#include "gui/base_instance_form.h"
#include "gui/base_list_tree_view.h"

class QMenu;
class QToolBar;
class QToolButton;
class QPushButton;

namespace velora {

class TSystemLogTreeView : public TBaseListTreeView {
 public:
  TSystemLogTreeView(QWidget* owner, Ref<IInstanceData> instance);

  static TLogCategories DefaultFilter();
  TLogCategories Filter() const { return fFilter; }
  // Shows exactly the rows of the categories in `value`; the selection of rows that stay shown
  // is kept.
  void SetFilter(TLogCategories value);

  QString GetNodeText(const TListTreeNode& node, int column) const override;
  QVariant GetNodeImage(const TListTreeNode& node, int column) const override;
  int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const override;
  bool IsListItemShown(const Ref<IInterface>& item) const override;
  void PopupMenuPopup() override;
  QIcon CategoryIcon(TLogCategory category) const;

  // The selected entries as lines "time category message", the oldest first (the rows show the
  // newest first).
  QString SelectedLinesText();
  // Puts them on the clipboard; nothing happens when it cannot be opened.
  void CopySelectedLines();
  // One line of the copied text.
  static QString EntryLine(ILogEntry& entry);

 protected:
  TLogCategories fFilter;
  QAction* fMICopy = nullptr;

 private:
  void AddCopyEntry();
  std::vector<QIcon> icons_;
};

class TSystemLogViewerForm : public TBaseInstanceForm {
 public:
  TSystemLogViewerForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TSystemLogViewerForm() override;

  static const TClassInfo& ClassInfo();
  TSystemLogTreeView* TreeView() const { return fTreeView; }

  // The "Clear" action: asks first; Yes empties the logger's entry list.
  void Clear();
  // Sets each filter entry's check mark from the view's filter.
  void UpdateFilterMenu();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaveColumnState();

  QToolBar* tbMain_;
  QAction* acClear_;
  QToolButton* tbView_;
  QMenu* mnuView_;
  QWidget* pnlTreeView_;
  QWidget* pnlModalButtons_;
  QPushButton* btnClose_;
  TSystemLogTreeView* fTreeView;
  bool columnsSaved_ = false;
  bool shown_ = false;
};

// The errors the instance logged while it and its modules started, as the roles without a main
// form announce them: nothing without any, else "%d error(s) occured during initialization." in a
// box titled `caption`, then the log viewer, modally.
void ShowInitializationErrors(QWidget* owner, const Ref<IInstanceData>& instance, const QString& caption);

}  // namespace velora
