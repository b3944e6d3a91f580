// Option sets in check lists: one checkable entry per shown member (its translated caption, in
// member order), entry n standing for the n-th member of the filter. Every box filled this way
// gets the check-list popup menu, whose "Reset selection" returns to the states just filled in.
#pragma once

#include <cstdint>

#include "framework/enum_helpers.h"

class QListWidget;

namespace velora {

// Empties the box and fills it with the members of `filter`, each checked by its bit in `bits`.
void SetBitsToCheckListBox(QListWidget* box, const TEnumInfo& type, uint32_t bits, uint32_t filter);
// The members of `filter` whose entries are checked.
uint32_t CheckListBoxToSetBits(QListWidget* box, const TEnumInfo& type, uint32_t filter);

template <class E>
struct TGUIEnumSet {
  using S = TSet<E>;
  static S All() { return TEnumSet<S>::AllValues(); }
  static void ToCheckListBoxFiltered(QListWidget* box, S value, S filter) {
    SetBitsToCheckListBox(box, TEnum<E>::Info(), value.Bits(), filter.Bits());
  }
  static void ToCheckListBox(QListWidget* box, S value) {
    ToCheckListBoxFiltered(box, value, All());
  }
  static S FromCheckListBoxFiltered(QListWidget* box, S filter) {
    return S::FromBits(CheckListBoxToSetBits(box, TEnum<E>::Info(), filter.Bits()));
  }
  static S FromCheckListBox(QListWidget* box) { return FromCheckListBoxFiltered(box, All()); }
};

}  // namespace velora
