// The page of the ten standard action lists the system runs on fixed occasions (start, shutdown,
// on air, pre-listening...) and the one the action menu offers. Every list stays in memory while
// the page lives, so switching between them keeps the edits of each until the dialog saves.
#pragma once

#include <array>

#include "application/standard_actions.h"
#include "editors/actions/action_list_editor.h"

class QComboBox;

namespace velora {

class TStandardActionsConfigPageForm : public TEditActionListForm {
 public:
  TStandardActionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // Writes all ten lists to their files, changed or not.
  void Save() override;
  const Ref<IActionList>& StandardList(TStandardActionList list) const {
    return fLists[size_t(list)];
  }

 private:
  QComboBox* cbActionList;
  std::array<Ref<IActionList>, size_t(salExtPFLOff) + 1> fLists;
};

}  // namespace velora
