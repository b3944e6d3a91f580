/*
 * Fills a list box with one checkable row per filtered member and reads the checks back as bits;
 * both directions walk the members in the same order, so a row needs no stored member number.
 */
#include "gui/check_list_sets.h"

#include <QListWidget>

#include "gui/sign_in_forms.h"

namespace velora {

void SetBitsToCheckListBox(QListWidget* box, const TEnumInfo& type, uint32_t bits,
                           uint32_t filter) {
  const QSignalBlocker block(box);
  box->clear();
  for (int i = 0; i < type.Count() && i < 32; ++i) {
    if (!(filter >> i & 1u)) continue;
    auto* entry = new QListWidgetItem(type.Caption(i), box);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(bits >> i & 1u ? Qt::Checked : Qt::Unchecked);
  }
  AttachCheckListBoxPopupMenu(box)->UpdateInitialState();
}

uint32_t CheckListBoxToSetBits(QListWidget* box, const TEnumInfo& type, uint32_t filter) {
  uint32_t bits = 0;
  int entry = 0;
  for (int i = 0; i < type.Count() && i < 32; ++i) {
    if (!(filter >> i & 1u)) continue;
    if (entry < box->count() && box->item(entry)->checkState() == Qt::Checked) bits |= 1u << i;
    // Moves on for a filtered member whether checked or not: with filter 0b101, member 2 is read
    // from row 1.
    ++entry;
  }
  return bits;
}

}  // namespace velora
