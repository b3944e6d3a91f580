// The page properties dialog: edits the NEXT sequence of one cart wall page, the order in which
// the NEXT button and the "CARTWALL NEXT" command start the page's carts. Entries are dragged
// between the sequence and the carts not in it; every entry carries the index of its cart, so
// carts with one caption stay apart.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "gui/base_instance_form.h"
#include "playout/cartwall_page.h"

class QListWidget;
class QPushButton;

namespace velora {

class TEditCartwallPageForm : public TBaseInstanceForm {
 public:
  TEditCartwallPageForm(QWidget* owner, Ref<IInstanceData> instance, Ref<ICartwallPageControl> pageControl);
  static const TClassInfo& ClassInfo();

  QListWidget* SequenceList() const { return lbSequence; }
  QListWidget* AvailableList() const { return lbAvailableItems; }
  // The drops of the two lists: `row` is the entry under the drop point, -1 below the last one.
  void DropOnSequence(QListWidget* source, int sourceRow, int row);
  void DropOnAvailable(QListWidget* source, int sourceRow);
  void Apply();

 private:
  class TSequenceList;
  void AddEntry(QListWidget* list, int pairIndex, int row = -1);

  Ref<ICartwallPageControl> fPageControl;
  // (identifier, caption) of every cart, in the page's cart order.
  std::vector<std::pair<QString, QString>> fCartwallItems;
  QListWidget* lbSequence = nullptr;
  QListWidget* lbAvailableItems = nullptr;
};

}  // namespace velora
