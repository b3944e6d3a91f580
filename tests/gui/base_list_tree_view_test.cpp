// The base list view: rows follow the bound list once per batch of changes, keep their selection
// and focus when items move, hand the focus on when the focused item goes, and the editing
// vocabulary (selection, deletion, insertion point) answers in list terms.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "application/config_object.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "framework/observable_list.h"
#include "gui/base_list_tree_view.h"
#include "gui/list_tree_views.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::RunEventsUntil;
using velora::test::TModalResponder;

namespace {

class TNamedItem : public TUpdateObject {
 public:
  TNamedItem(Ref<IInstanceData> instance, QString n) : TUpdateObject(std::move(instance)), name(std::move(n)) {}
  const QString name;
};

// An observable list that may refuse to give up chosen items.
class TVetoList : public TObservableList {
 public:
  using TObservableList::TObservableList;
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls =
        TPersistentClass::Declare<TVetoList>(&TObservableList::PersistentClass(), [](TFieldTable<TVetoList>&) {});
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QStringList refused;
  // What the list forwards when one of its items changed.
  void AnnounceItemChange(TObjectID id) {
    // The item itself is not touched; only the message goes out, carrying its object ID, from
    // which the view finds the row.
    PostChangeMessage(QStringLiteral("LIST_ITEMCHANGE"), {QVariant::fromValue<qint64>(id), QVariant::fromValue<uint>(1)});
  }

 protected:
  // Sets allow only for a TNamedItem; for any other item, such as the TSwitch objects further
  // down, it leaves the value it was given.
  void CanRemove(const Ref<IInterface>& item, const Ref<IInterface>&, int, bool, bool& allow) override {
    if (auto named = std::dynamic_pointer_cast<TNamedItem>(item)) allow = !refused.contains(named->name);
  }
};

// Shows each item's name and counts the synchronisations.
class TNameView : public TBaseListTreeView {
 public:
  using TBaseListTreeView::TBaseListTreeView;
  int syncs = 0;
  QString GetNodeText(const TListTreeNode& node, int) const override {
    auto named = std::dynamic_pointer_cast<TNamedItem>(node.item);
    return named ? named->name : QString();
  }

 protected:
  // Counts the call before handing it on. Binding may sync as well, so a test subtracts a count
  // taken after SetList.
  void Sync() override {
    ++syncs;
    TBaseListTreeView::Sync();
  }
};

// Gives "-" for null or for an item of another type, so that a wrong row shows up in a comparison
// of names rather than crashing.
QString NameOf(const Ref<IInterface>& item) {
  auto named = std::dynamic_pointer_cast<TNamedItem>(item);
  return named ? named->name : QStringLiteral("-");
}

// Rows() reads what the view shows and ListNames() what the list holds. The two differ until the
// list's message has been handled, which Synced() waits for. A test fills the list, binds it with
// SetList and then changes it; the constructor leaves the view unbound.
class ListView : public ::testing::Test {
 protected:
  ListView() : instance_(velora::test::NewTestInstance()), list_(std::make_shared<TVetoList>(instance_)) {
    view_.reset(new TNameView(nullptr, instance_));
    view_->SetColumns({QStringLiteral("Name")});
  }
  ~ListView() override {
    // The view goes first, so it no longer follows the list when that is emptied.
    view_.reset();
    list_->Clear();
  }
  Ref<TNamedItem> Item(const QString& name) {
    auto it = std::make_shared<TNamedItem>(instance_, name);
    // This extra reference keeps an item alive after the list drops it, so ByName still finds it,
    // as InsertionPointAndMinIndex does with the deleted "A".
    items_.push_back(it);
    return it;
  }
  void Fill(const QStringList& names) {
    list_->BeginUpdate();
    for (const QString& n : names) list_->Add(Item(n));
    list_->EndUpdate();
  }
  // Returns the first match in order of creation, or null, so names must be unique among the items
  // held.
  Ref<IInterface> ByName(const QString& name) {
    for (const auto& it : items_)
      if (it->name == name) return it;
    return nullptr;
  }
  QStringList Rows() const {
    QStringList names;
    for (const auto& node : view_->Model().Nodes()) names << NameOf(node.item);
    return names;
  }
  QStringList ListNames() const {
    QStringList names;
    for (int i = 0; i < list_->GetCount(); ++i) names << NameOf(list_->GetListItem(i));
    return names;
  }
  QStringList SelectedNames() const {
    QStringList names;
    for (int row : view_->SelectedRows()) names << NameOf(view_->GetListItemOfNode(row));
    return names;
  }
  // Waits until the rows show the list as it is now.
  bool Synced() {
    // Comparing with the list's own order makes this unfit for a sorted view, whose rows may stand
    // in another order.
    return RunEventsUntil([&] { return view_->Model().rowCount() == list_->GetCount() && Rows() == ListNames(); });
  }
  void Select(const QStringList& names, const QString& focused = {}) {
    // Selection and focus are set separately: rows are added to a cleared selection, and NoUpdate
    // then moves the focus without touching it. Select({}, "A") thus focuses A and selects
    // nothing. Each name needs a row already.
    view_->selectionModel()->clearSelection();
    for (const QString& n : names)
      view_->selectionModel()->select(view_->Model().index(view_->GetNodeOfListItem(ByName(n)), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (!focused.isEmpty())
      view_->selectionModel()->setCurrentIndex(view_->Model().index(view_->GetNodeOfListItem(ByName(focused)), 0),
                                               QItemSelectionModel::NoUpdate);
  }

  std::shared_ptr<velora::test::TTestInstance> instance_;
  std::shared_ptr<TVetoList> list_;
  std::vector<Ref<TNamedItem>> items_;
  std::unique_ptr<TNameView> view_;
};

TEST_F(ListView, BindingBuildsRowsAndABurstOfChangesCostsOneSync) {
  Fill({"A", "B", "C"});
  view_->SetList(list_);
  EXPECT_EQ(Rows(), (QStringList{"A", "B", "C"}));
  const int afterBind = view_->syncs;
  // Many separate updates queued before the GUI thread runs arrive as one batch.
  for (int i = 0; i < 300; ++i) list_->Add(Item(QStringLiteral("n%1").arg(i)));
  // No BeginUpdate here: the 300 additions and this deletion are separate changes, yet must lead
  // to a single Sync. The rows come to 3 + 300 - 1 = 302.
  list_->Delete(1);
  ASSERT_TRUE(Synced());
  EXPECT_EQ(view_->syncs - afterBind, 1);
  EXPECT_EQ(view_->Model().rowCount(), 302);

  // Unbinding leaves an empty view that no longer follows the list.
  view_->SetList(nullptr);
  EXPECT_EQ(view_->Model().rowCount(), 0);
  list_->Add(Item("late"));
  QApplication::processEvents();
  EXPECT_EQ(view_->Model().rowCount(), 0);
}

TEST_F(ListView, OneSyncRemovesAndInsertsSeveralRowsKeepingSelectionOfKeptItems) {
  Fill({"A", "B", "C", "D", "E"});
  view_->SetList(list_);
  Select({"B", "D"}, "D");
  list_->BeginUpdate();
  // Each index refers to the list as the calls before it left it: after A goes, C stands at 1 in B
  // C D E.
  list_->Delete(0);                  // A goes
  list_->Delete(1);                  // C goes
  list_->Insert(1, Item("X"));       // B X D E
  list_->Add(Item("Y"));             // B X D E Y
  list_->Move(3, 0);                 // E B X D Y
  list_->EndUpdate();
  ASSERT_TRUE(Synced());
  EXPECT_EQ(Rows(), (QStringList{"E", "B", "X", "D", "Y"}));
  EXPECT_EQ(SelectedNames(), (QStringList{"B", "D"}));
  EXPECT_EQ(NameOf(view_->FocusedListItem()), "D");
}

TEST_F(ListView, MovedFocusedItemStaysFocusedAndSelected) {
  Fill({"A", "B", "C", "D"});
  view_->SetList(list_);
  Select({}, "A");
  // The second index is the final place: A B C D becomes B C D A.
  list_->Move(0, 3);
  ASSERT_TRUE(Synced());
  EXPECT_EQ(Rows(), (QStringList{"B", "C", "D", "A"}));
  EXPECT_EQ(NameOf(view_->FocusedListItem()), "A");
  // Select gave A the focus only; the sync leaves it selected too.
  EXPECT_EQ(SelectedNames(), QStringList{"A"});
}

TEST_F(ListView, DeletingTheFocusedItemFocusesAndSelectsItsNeighbour) {
  // The next item takes over the focus. The last one has none after it, so deleting D goes back to
  // C.
  struct Case {
    const char* deleted;
    const char* focusAfter;
  } cases[] = {{"A", "B"}, {"B", "C"}, {"D", "C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    list_->Clear();
    // ByName returns the first match, so the items of the previous round must go or it would find
    // an old "A".
    items_.clear();
    Fill({"A", "B", "C", "D"});
    // Binding again gives the new items rows at once, which Select needs.
    view_->SetList(list_);
    Select({c.deleted}, c.deleted);
    list_->Remove(ByName(c.deleted));
    ASSERT_TRUE(Synced());
    EXPECT_EQ(NameOf(view_->FocusedListItem()), c.focusAfter);
    EXPECT_EQ(SelectedNames(), QStringList{c.focusAfter});
  }
}

TEST_F(ListView, WithoutAListSelectionAndDeletionRaise) {
  // The unary plus turns each lambda into a function pointer; without it the two have different
  // types and cannot share an initialiser list. Both calls raise the same text, which names
  // GetSelection.
  for (auto call : {+[](TBaseListTreeView& v) { v.GetSelection(); }, +[](TBaseListTreeView& v) { v.DeleteSelected(); }}) {
    try {
      call(*view_);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "GetSelection: List is nil");
    }
  }
  EXPECT_EQ(view_->GetMinIndex(nullptr), -1);
  Ref<IBaseList> target;
  int index = 0;
  EXPECT_FALSE(view_->GetInsertionPoint(-1, TDropMode::Above, target, index));
}

TEST_F(ListView, SelectionAndDeletionAnswerInRowOrderAndAVetoKeepsTheItem) {
  Fill({"A", "B", "C", "D"});
  view_->SetList(list_);
  // Selected out of row order on purpose: the answer must still be A, C, D.
  Select({"D", "A", "C"});
  const TListItems selection = view_->GetSelection();
  ASSERT_EQ(selection.Count(), 3);
  EXPECT_EQ(NameOf(selection.items[0]), "A");
  EXPECT_EQ(NameOf(selection.items[2]), "D");

  list_->refused << "C";
  const TListItems removed = view_->DeleteSelected();
  // C stays in the list because its removal is refused, and the result holds only the items that
  // really went.
  ASSERT_EQ(removed.Count(), 2);
  EXPECT_EQ(NameOf(removed.items[0]), "A");
  EXPECT_EQ(NameOf(removed.items[1]), "D");
  EXPECT_EQ(ListNames(), (QStringList{"B", "C"}));
  // The rows change only when the list's message arrives.
  EXPECT_EQ(view_->Model().rowCount(), 4);
  ASSERT_TRUE(Synced());
}

TEST_F(ListView, InsertionPointAndMinIndex) {
  Fill({"A", "B", "C"});
  view_->SetList(list_);
  Ref<IBaseList> target;
  int index = -5;
  // Below means one past the row, while OnNode counts as Above: row 1 gives 2 and 1. Row -1 and
  // row 7, which do not exist, give the end, 3.
  struct Case {
    int row;
    TDropMode mode;
    int expected;
  } cases[] = {{1, TDropMode::Above, 1}, {1, TDropMode::OnNode, 1}, {1, TDropMode::Below, 2},
               {2, TDropMode::Below, 3}, {-1, TDropMode::Above, 3}, {7, TDropMode::Below, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(view_->GetInsertionPoint(c.row, c.mode, target, index));
    EXPECT_EQ(target, list_);
    EXPECT_EQ(index, c.expected);
  }
  // A row whose item left the list (its message not yet handled) answers the end of the list.
  list_->Delete(0);
  // Row 0 still shows A, which has left; the list is now B C, so the end is 2.
  ASSERT_TRUE(view_->GetInsertionPoint(0, TDropMode::Above, target, index));
  EXPECT_EQ(index, 2);
  ASSERT_TRUE(Synced());

  Select({}, "C");
  ASSERT_TRUE(view_->GetCurrentInsertionPoint(target, index));
  EXPECT_EQ(index, 1);

  Ref<IBaseList> some = list_->CreateEmpty();
  // An empty list has no lowest index, so the answer is the count, 2. Once C and the absent A are
  // in it, A is passed over and C gives 1.
  EXPECT_EQ(view_->GetMinIndex(some), 2);
  some->Add(ByName("C"));
  some->Add(ByName("A"));  // no longer in the list
  EXPECT_EQ(view_->GetMinIndex(some), 1);
  some->Clear();
}

TEST_F(ListView, SortedModeAddsRowsInNaturalOrderAndKeepsExistingRows) {
  Fill({"item10", "Item9", "item2"});
  view_->SetList(list_);
  view_->SortByColumn(0);
  ASSERT_TRUE(view_->IsSorted());
  // Digits compare as numbers and case is ignored: 2 before 9 before 10, where comparing character
  // by character would put item10 ahead of item2.
  EXPECT_EQ(Rows(), (QStringList{"item2", "Item9", "item10"}));
  Select({"Item9"}, "Item9");
  list_->Add(Item("item1"));
  list_->Remove(ByName("item2"));
  // Synced() cannot serve here: the list holds item10, Item9, item1 while the rows are sorted.
  ASSERT_TRUE(RunEventsUntil([&] { return Rows() == QStringList{"item1", "Item9", "item10"}; }));
  EXPECT_EQ(SelectedNames(), QStringList{"Item9"});
  EXPECT_EQ(NameOf(view_->FocusedListItem()), "Item9");
  view_->SortByColumn(0);
  EXPECT_EQ(Rows(), (QStringList{"item10", "Item9", "item1"}));
}

TEST_F(ListView, DeleteEntryHiddenWhenReadOnlyAndConfirmationAsksFirst) {
  Fill({"A", "B"});
  view_->SetList(list_);
  auto* del = view_->PopupMenu()->findChild<QAction*>(QStringLiteral("MIDelete"));
  // findChild sees only the menu's child objects; an action can be in the menu without being its
  // child, so the entries are searched as well.
  if (!del)
    for (QAction* a : view_->PopupMenu()->actions())
      if (a->objectName() == QStringLiteral("MIDelete")) del = a;
  ASSERT_NE(del, nullptr);
  // The state of the entries is worked out when the menu pops up, so PopupMenuPopup comes before
  // each check. With nothing selected Delete is shown but disabled.
  view_->PopupMenuPopup();
  EXPECT_TRUE(del->isVisible());
  EXPECT_FALSE(del->isEnabled());
  Select({"A"}, "A");
  view_->PopupMenuPopup();
  EXPECT_TRUE(del->isEnabled());
  view_->SetReadOnly(true);
  view_->PopupMenuPopup();
  EXPECT_FALSE(del->isVisible());
  view_->SetReadOnly(false);

  view_->SetDeleteConfirmation(true);
  QString asked;
  // Makes a responder for one button. The button is held by value because the inner lambda
  // outlives this call; asked is a reference, so the text reaches the test.
  auto answer = [&asked](QMessageBox::StandardButton button) {
    return [&asked, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      asked = box->text();
      box->button(button)->click();
    };
  };
  {
    TModalResponder responder({answer(QMessageBox::No)});
    del->trigger();
    EXPECT_EQ(responder.Answered(), 1);
  }
  EXPECT_EQ(asked, "Remove selected items?");
  EXPECT_EQ(ListNames(), (QStringList{"A", "B"}));
  {
    TModalResponder responder({answer(QMessageBox::Yes)});
    del->trigger();
    EXPECT_EQ(responder.Answered(), 1);
  }
  EXPECT_EQ(ListNames(), QStringList{"B"});
}

TEST_F(ListView, IncrementalSearchMatchesTheStartIgnoringCase) {
  Fill({"Alpha", "beta", "Bravo", "charlie"});
  view_->SetList(list_);
  Select({}, "Alpha");
  view_->keyboardSearch(QStringLiteral("C"));
  EXPECT_EQ(NameOf(view_->FocusedListItem()), "charlie");
}

// The serialisable view over the same list, recording the rows it was told changed.
class TMovingView : public TSerializableListTreeView {
 public:
  using TSerializableListTreeView::TSerializableListTreeView;
  QStringList changed;
  QString GetNodeText(const TListTreeNode& node, int) const override { return NameOf(node.item); }

 protected:
  // Records the item and then passes the call on, so the view's own reaction is kept.
  void ItemChanged(const Ref<IInterface>& item, int row) override {
    changed << NameOf(item);
    TSerializableListTreeView::ItemChanged(item, row);
  }
};

// Runs the list helpers against a different view. The inherited view_ is dropped, so only moving_
// follows the list; Rows, SelectedNames, Synced and Select use view_ and must not be called here.
// MovingRows and SelectIn take their place.
class MovingListView : public ListView {
 protected:
  MovingListView() {
    view_.reset();
    moving_ = std::make_unique<TMovingView>(nullptr, instance_);
  }
  // Runs before the base destructor, which empties the list, so the view is gone by then.
  ~MovingListView() override { moving_.reset(); }
  QStringList MovingRows() const {
    QStringList names;
    for (const auto& node : moving_->Model().Nodes()) names << NameOf(node.item);
    return names;
  }
  void SelectIn(const QStringList& names) {
    moving_->selectionModel()->clearSelection();
    for (const QString& n : names)
      moving_->selectionModel()->select(moving_->Model().index(moving_->GetNodeOfListItem(ByName(n)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::unique_ptr<TMovingView> moving_;
};

TEST_F(MovingListView, DroppingOwnSelectionMovesItemsInTheirOrder) {
  // The insertion point is reckoned with the moved items taken out: dropping A and B below row 3
  // means index 4 less 2, which gives C D A B. Nowhere means the end.
  struct Case {
    QStringList selected;
    int row;
    TDropMode mode;
    QStringList expected;
  } cases[] = {
      {{"A", "B"}, 3, TDropMode::Below, {"C", "D", "A", "B"}},
      {{"D"}, 1, TDropMode::Above, {"A", "D", "B", "C"}},
      {{"A", "B"}, -1, TDropMode::Nowhere, {"C", "D", "A", "B"}},
      {{"B", "C"}, 2, TDropMode::OnNode, {"A", "D", "B", "C"}},  // onto a moved row after a moved one: to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.join(',').toStdString());
    list_->Clear();
    items_.clear();
    Fill({"A", "B", "C", "D"});
    moving_->SetList(list_);
    SelectIn(c.selected);
    moving_->DropOwnSelection(c.row, c.mode);
    EXPECT_EQ(ListNames(), c.expected);
    ASSERT_TRUE(RunEventsUntil([&] { return MovingRows() == c.expected; }));
  }
}

TEST_F(MovingListView, ReadOnlyHidesCutAndPasteKeepsCopyAndRefusesDrops) {
  Fill({"A", "B", "C"});
  moving_->SetList(list_);
  auto entry = [&](const char* name) {
    for (QAction* a : moving_->PopupMenu()->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return static_cast<QAction*>(nullptr);
  };
  QStringList order;
  for (QAction* a : moving_->PopupMenu()->actions()) order << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  EXPECT_EQ(order, (QStringList{"MICopy", "MICut", "MIPaste", "|", "MIDelete"}));
  SelectIn({"A"});
  moving_->SetReadOnly(true);
  moving_->PopupMenuPopup();
  EXPECT_TRUE(entry("MICopy")->isVisible());
  EXPECT_FALSE(entry("MICopy")->isEnabled());  // a list without a clipboard format
  EXPECT_FALSE(entry("MICut")->isVisible());
  EXPECT_FALSE(entry("MIPaste")->isVisible());
  EXPECT_FALSE(entry("MIDelete")->isVisible());
  // If the drop were accepted, A would move to the end and the list would read B C A.
  moving_->DropOwnSelection(2, TDropMode::Below);
  EXPECT_EQ(ListNames(), (QStringList{"A", "B", "C"}));
  moving_->SetReadOnly(false);
  moving_->PopupMenuPopup();
  EXPECT_TRUE(entry("MICut")->isVisible());
  EXPECT_TRUE(entry("MIPaste")->isVisible());
}

TEST_F(MovingListView, AnItemChangeReachesOnlyItsOwnRow) {
  Fill({"A", "B", "C"});
  moving_->SetList(list_);
  QStringList repainted;
  QObject::connect(&moving_->Model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { repainted << MovingRows()[from.row()]; });
  list_->AnnounceItemChange(std::dynamic_pointer_cast<TNamedItem>(ByName("B"))->GetObjectID());
  ASSERT_TRUE(RunEventsUntil([&] { return !moving_->changed.isEmpty(); }));
  EXPECT_EQ(moving_->changed, QStringList{"B"});
  EXPECT_EQ(repainted, QStringList{"B"});
}

}  // namespace

namespace {

class TSwitch : public TConfigObject {
 public:
  TSwitch(Ref<IInstanceData> instance, QString n) : TConfigObject(std::move(instance)), name(std::move(n)) {}
  const QString name;
};

class ConfigObjectView : public ::testing::Test {
 protected:
  ConfigObjectView() : instance_(velora::test::NewTestInstance()), list_(std::make_shared<TVetoList>(instance_)) {
    for (const char* n : {"A", "B", "C", "D"}) {
      auto object = std::make_shared<TSwitch>(instance_, QString::fromLatin1(n));
      // B alone starts switched off, so the check box test finds both states.
      object->SetEnabled(QLatin1String(n) != QLatin1String("B"));
      list_->Add(object);
    }
    view_ = std::make_unique<TConfigObjectListTreeView>(nullptr, instance_, false);
    view_->SetList(list_);
  }
  ~ConfigObjectView() override {
    view_.reset();
    list_->Clear();
  }
  Ref<TSwitch> At(int index) { return std::dynamic_pointer_cast<TSwitch>(list_->GetListItem(index)); }
  QStringList Names() {
    QStringList names;
    for (int i = 0; i < list_->GetCount(); ++i) names << At(i)->name;
    return names;
  }
  std::shared_ptr<velora::test::TTestInstance> instance_;
  std::shared_ptr<TVetoList> list_;
  std::unique_ptr<TConfigObjectListTreeView> view_;
};

TEST_F(ConfigObjectView, OnlyOneObjectDragsAndOnlyWithinTheView) {
  view_->selectionModel()->select(view_->Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(view_->CanStartDrag());
  // Select adds to what is selected: now there are two objects, and the drag is refused.
  view_->selectionModel()->select(view_->Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_FALSE(view_->CanStartDrag());
  TConfigObjectListTreeView other(nullptr, instance_, false);
  // Shows the same list, which proves that the source view decides and not the list behind it.
  other.SetList(list_);
  EXPECT_TRUE(view_->AcceptsDrop(view_.get(), 2, nullptr));
  EXPECT_FALSE(view_->AcceptsDrop(&other, 2, nullptr));
  EXPECT_FALSE(view_->AcceptsDrop(nullptr, 2, nullptr));
  other.SetList(nullptr);
}

TEST_F(ConfigObjectView, CheckBoxIsTheEnabledSwitch) {
  QAbstractItemModel& model = view_->Model();
  EXPECT_TRUE(view_->header()->isHidden());
  EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  ASSERT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(At(0)->GetEnabled());
  ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(At(1)->GetEnabled());
  // A switch changed elsewhere shows in the row.
  At(2)->SetEnabled(false);
  // Read without running events: the model must answer with the object's present state.
  EXPECT_EQ(model.data(model.index(2, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(ConfigObjectView, DroppingOneObjectReordersWithOneMove) {
  // Taking the object out first shifts what follows it. A dropped below row 2 aims at 3, less one
  // is 2: B C A D. Above row 2 gives 1: B A C D. D moved up to 0 needs no correction.
  struct Case {
    int dragged;
    int row;
    TDropMode mode;
    QStringList expected;
  } cases[] = {
      {0, 2, TDropMode::Below, {"B", "C", "A", "D"}},  // below the third row: third
      {0, 2, TDropMode::Above, {"B", "A", "C", "D"}},  // above the third row: second
      {0, 2, TDropMode::OnNode, {"B", "A", "C", "D"}},
      {3, 0, TDropMode::Above, {"D", "A", "B", "C"}},
      {1, -1, TDropMode::Nowhere, {"A", "C", "D", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.join(',').toStdString());
    // Back to A B C D.
    list_->BeginUpdate();
    // Puts each letter in its place from the front. From B C A D, A is found at 2 and moved to 0,
    // giving A B C D; places already filled are not disturbed, since later letters come from
    // behind them.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (At(j)->name == QString(QChar('A' + i))) list_->Move(j, i);
    list_->EndUpdate();
    // Cases name rows by number, so the view must show the restored order before one is selected.
    ASSERT_TRUE(RunEventsUntil([&] {
      return view_->Model().rowCount() == 4 && view_->GetListItemOfNode(0) == list_->GetListItem(0) &&
             view_->GetListItemOfNode(3) == list_->GetListItem(3);
    }));
    view_->selectionModel()->clearSelection();
    view_->selectionModel()->select(view_->Model().index(c.dragged, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view_->DropObject(c.row, c.mode);
    EXPECT_EQ(Names(), c.expected);
  }
  // Two selected objects are not dragged.
  view_->selectAll();
  const QStringList before = Names();
  view_->DropObject(-1, TDropMode::Nowhere);
  EXPECT_EQ(Names(), before);
}

}  // namespace
