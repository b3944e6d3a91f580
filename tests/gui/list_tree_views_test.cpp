// The serialisable list view's clipboard entries and drag and drop over real lists: copy and cut
// put the selection on the clipboard under the list's own format, cut never loses items when the
// clipboard is held elsewhere, paste and a drop from another view of the same kind insert copies
// at the insertion point, and drops are refused where they would make no sense.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include "framework/core_test_support.h"
#include "framework/strings.h"
#include "gui/clipboard.h"
#include "gui/list_tree_views.h"
#include "gui_test_support.h"
#include "model/standard_attributes.h"

using namespace velora;
using velora::test::RunEventsUntil;

namespace {

// A view of attributes that shows their names and counts how often it reports a change of its
// list, so tests can check that one action gives one notification.
class TAttributeView : public TSerializableListTreeView {
 public:
  using TSerializableListTreeView::TSerializableListTreeView;
  QString GetNodeText(const TListTreeNode& node, int) const override {
    auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(node.item);
    // An item that is not an attribute gives an empty text.
    return attribute ? attribute->GetName() : QString();
  }
  int listChanged = 0;

 protected:
  void ListChanged(const Ref<IBaseList>&) override { ++listChanged; }
};

// Names in list order, with "-" for an item that is not an attribute. A null list gives an empty
// result, because the loop condition tests the list first.
QStringList ViewNames(const Ref<IBaseList>& list) {
  QStringList names;
  for (int i = 0; list && i < list->GetCount(); ++i) {
    auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(list->GetListItem(i));
    names << (attribute ? attribute->GetName() : QStringLiteral("-"));
  }
  return names;
}

// Two views over two separate lists of the same kind, A to D as the source and X, Y as the target,
// so that transfers between views and within one view can be compared.
class SerializableView : public ::testing::Test {
 protected:
  SerializableView() : instance_(velora::test::NewTestInstance()) {
    source_ = MakeList({"A", "B", "C", "D"});
    target_ = MakeList({"X", "Y"});
    sourceView_ = std::make_unique<TAttributeView>(nullptr, instance_);
    targetView_ = std::make_unique<TAttributeView>(nullptr, instance_);
    sourceView_->SetList(source_);
    targetView_->SetList(target_);
  }
  // The views are destroyed while the lists and the instance they use still exist.
  ~SerializableView() override {
    sourceView_.reset();
    targetView_.reset();
  }
  Ref<TStandardAttributeList> MakeList(const QStringList& names) {
    auto list = CreateObject<TStandardAttributeList>(instance_);
    for (const QString& name : names) list->AddAttribute(name, akSingleLine, {});
    return list;
  }
  // Replaces the selection and, if asked, sets the focused row. The focus is moved with NoUpdate
  // so that it does not change the selection: {} with focus 1 gives a current row and nothing
  // selected.
  static void Select(TAttributeView& view, const std::vector<int>& rows, int focused = -1) {
    view.selectionModel()->clearSelection();
    for (int row : rows)
      view.selectionModel()->select(view.Model().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (focused >= 0)
      view.selectionModel()->setCurrentIndex(view.Model().index(focused, 0), QItemSelectionModel::NoUpdate);
  }
  // Searches the top level of the popup menu by object name and returns null if the entry is
  // absent.
  static QAction* Entry(TAttributeView& view, const char* name) {
    for (QAction* action : view.PopupMenu()->actions())
      if (action->objectName() == QLatin1String(name)) return action;
    return nullptr;
  }
  // The model follows its list through the event loop, so this runs events until the row count
  // matches.
  static bool Synced(TAttributeView& view, const Ref<IBaseList>& list) {
    return RunEventsUntil([&] { return view.Model().rowCount() == list->GetCount(); });
  }

  std::shared_ptr<velora::test::TTestInstance> instance_;
  Ref<TStandardAttributeList> source_;
  Ref<TStandardAttributeList> target_;
  std::unique_ptr<TAttributeView> sourceView_;
  std::unique_ptr<TAttributeView> targetView_;
};

TEST_F(SerializableView, CopyAndPasteCarryTheSelectionUnderTheListsFormat) {
  // The same format appears below as a MIME type, in lower case and with a prefix.
  EXPECT_EQ(sourceView_->ClipboardFormat(), QStringLiteral("Velora StandardAttributes"));
  Select(*sourceView_, {1, 3});
  // Prepares the menu as opening it would, so the entries' state is checked against the present
  // selection.
  sourceView_->PopupMenuPopup();
  ASSERT_TRUE(Entry(*sourceView_, "MICopy")->isEnabled());
  Entry(*sourceView_, "MICopy")->trigger();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasFormat(QStringLiteral("application/x-velora-standardattributes")));
  // The quotes make this a match for the whole name, not for a letter B somewhere in the text.
  EXPECT_TRUE(data->text().contains(QStringLiteral("\"B\"")));
  EXPECT_FALSE(data->text().contains(QStringLiteral("\"A\"")));
  EXPECT_EQ(ViewNames(source_), (QStringList{"A", "B", "C", "D"}));

  // Pasted before the focused row of another view of the same kind, in the copied order.
  Select(*targetView_, {}, 1);
  targetView_->PopupMenuPopup();
  ASSERT_TRUE(Entry(*targetView_, "MIPaste")->isEnabled());
  Entry(*targetView_, "MIPaste")->trigger();
  // The focused row was 1, "Y". Both copies go in before it and keep their order, which gives X,
  // B, D, Y.
  EXPECT_EQ(ViewNames(target_), (QStringList{"X", "B", "D", "Y"}));
  // Two inserted items make one notification, not two.
  EXPECT_EQ(targetView_->listChanged, 1);
  // Copies, not the source's objects.
  EXPECT_NE(target_->GetListItem(1), source_->GetListItem(1));
  ASSERT_TRUE(Synced(*targetView_, target_));
}

TEST_F(SerializableView, CutRemovesOnlyWhenTheClipboardCanBeTaken) {
  Select(*sourceView_, {0});
  {
    TClipboardTransaction holder;  // another owner holds the clipboard
    // The transaction holds the clipboard until the inner block ends, so the first cut runs while
    // it is taken and the second after it is free.
    ASSERT_TRUE(holder.Open());
    QString message;
    // The error box is modal, so its answer has to be prepared before CutSelection is called.
    test::TModalResponder responder({[&](QWidget* modal) {
      message = qobject_cast<QMessageBox*>(modal)->text();
      qobject_cast<QMessageBox*>(modal)->accept();
    }});
    sourceView_->CutSelection();
    EXPECT_EQ(message, QStringLiteral("Cannot open clipboard: error %1").arg(EBUSY));
  }
  // Items may be removed only after the clipboard has taken them; a failed cut leaves the list
  // complete.
  EXPECT_EQ(ViewNames(source_), (QStringList{"A", "B", "C", "D"}));

  // Row 0 is still selected after the failure, so the same cut can simply be repeated.
  sourceView_->CutSelection();
  EXPECT_EQ(ViewNames(source_), (QStringList{"B", "C", "D"}));
  // The empty list passed in only states the kind wanted. The result holds the item that was cut,
  // so it survived its removal from the source.
  EXPECT_EQ(ViewNames(PasteListFromClipboard(MakeList({}))), QStringList{"A"});
  // Paste without a focused row appends.
  ASSERT_TRUE(Synced(*targetView_, target_));
  // An invalid index means no current row, which is the case under test.
  targetView_->setCurrentIndex({});
  targetView_->PasteFromClipboard();
  EXPECT_EQ(ViewNames(target_), (QStringList{"X", "Y", "A"}));
}

TEST_F(SerializableView, ReadOnlyRefusesCutPasteAndDrops) {
  // Something that could be pasted is on the clipboard first, so Paste is refused because of the
  // read-only state and not for lack of data.
  CopyListToClipboard(MakeList({"P"}));
  targetView_->SetReadOnly(true);
  Select(*targetView_, {0});
  targetView_->PopupMenuPopup();
  EXPECT_TRUE(Entry(*targetView_, "MICopy")->isVisible());
  // Editing entries are hidden in a read-only view, not just disabled.
  EXPECT_FALSE(Entry(*targetView_, "MICut")->isVisible());
  EXPECT_FALSE(Entry(*targetView_, "MIPaste")->isVisible());
  // Called directly, past the hidden entries: the methods and Drop must refuse by themselves.
  targetView_->CutSelection();
  targetView_->PasteFromClipboard();
  Select(*sourceView_, {0});
  EXPECT_FALSE(targetView_->AcceptsDrop(sourceView_.get(), 0, nullptr));
  targetView_->Drop(sourceView_.get(), 0, TDropMode::Above, Qt::NoModifier, nullptr);
  EXPECT_EQ(ViewNames(target_), (QStringList{"X", "Y"}));
}

TEST_F(SerializableView, AnotherViewsSelectionDropsAsCopiesAtTheDropRow) {
  Select(*sourceView_, {0, 2});
  ASSERT_TRUE(sourceView_->CanStartDrag());
  EXPECT_TRUE(sourceView_->HasDragData(QString::fromLatin1(IStandardAttributeList::IID)));
  // The view's own list is level 0, and -1 says that the given list is not part of what is
  // dragged.
  EXPECT_EQ(sourceView_->GetDragDataLevel(source_), 0);
  EXPECT_EQ(sourceView_->GetDragDataLevel(target_), -1);
  // No drag operation takes over the data here, so the test owns and deletes it.
  std::unique_ptr<QMimeData> dragged(sourceView_->CreateDragData());
  EXPECT_TRUE(dragged->hasFormat(QString::fromLatin1(LIST_DRAG_MIME_TYPE)));
  EXPECT_TRUE(dragged->text().contains(QStringLiteral("\"C\"")));

  ASSERT_TRUE(targetView_->AcceptsDrop(sourceView_.get(), 1, dragged.get()));
  // Below row 1 means insertion at index 2, the end of the two-item list, so A and C follow Y.
  targetView_->Drop(sourceView_.get(), 1, TDropMode::Below, Qt::NoModifier, dragged.get());
  EXPECT_EQ(ViewNames(target_), (QStringList{"X", "Y", "A", "C"}));
  EXPECT_EQ(ViewNames(source_), (QStringList{"A", "B", "C", "D"}));  // the source keeps its items
  EXPECT_EQ(targetView_->listChanged, 1);
}

TEST_F(SerializableView, DropsTheListCannotTakeAreRefused) {
  // Another kind of list (no interface identifier of this kind).
  class TOtherSource : public QWidget, public ISerializableListDragSource {
   public:
    bool HasDragData(const QString&) override { return false; }
    Ref<ISerializableList> GetDragData(const QString&) override {
      // Throws if it is ever asked, so the refusal below must rest on HasDragData alone, without
      // fetching the list.
      throw EMessage(QStringLiteral("Invalid drag data requested"));
    }
    int GetDragDataLevel(const Ref<ISerializableList>&) override { return -1; }
  } other;
  EXPECT_FALSE(targetView_->AcceptsDrop(&other, 0, nullptr));
  try {
    sourceView_->GetDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    // Reached only if the call returned instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid drag data requested"));
  }
  // A plain widget or another program: only the view's own handler decides.
  QWidget plain;
  // No handler is set yet, so a source that offers no list is refused, and so is a null source,
  // which stands for another program.
  EXPECT_FALSE(targetView_->AcceptsDrop(&plain, 0, nullptr));
  EXPECT_FALSE(targetView_->AcceptsDrop(nullptr, 0, nullptr));
  QString dropped;
  // From here on the handlers take over for foreign sources: one accepts the drag and the other
  // receives the row and the data.
  targetView_->OnDragOver = [](QObject*, int, const QMimeData*) { return true; };
  targetView_->OnDragDrop = [&](QObject*, int row, TDropMode, const QMimeData* data) {
    dropped = QStringLiteral("%1:%2").arg(row).arg(data->text());
  };
  QMimeData files;
  files.setText(QStringLiteral("file"));
  EXPECT_TRUE(targetView_->AcceptsDrop(nullptr, 1, &files));
  targetView_->Drop(nullptr, 1, TDropMode::Above, Qt::NoModifier, &files);
  EXPECT_EQ(dropped, QStringLiteral("1:file"));

  // Within one view: not onto a selected row, anywhere else.
  Select(*sourceView_, {1, 2});
  // Rows 1 and 2 are the dragged ones, so row 2 is no target for them. Row 3 and the empty area,
  // given as -1, are.
  EXPECT_FALSE(sourceView_->AcceptsDrop(sourceView_.get(), 2, nullptr));
  EXPECT_TRUE(sourceView_->AcceptsDrop(sourceView_.get(), 3, nullptr));
  EXPECT_TRUE(sourceView_->AcceptsDrop(sourceView_.get(), -1, nullptr));
  sourceView_->Drop(sourceView_.get(), -1, TDropMode::Nowhere, Qt::NoModifier, nullptr);
  // Within one view a drop moves the items instead of copying them. B and C leave their places and
  // go to the end in their old order: A, D, B, C.
  EXPECT_EQ(ViewNames(source_), (QStringList{"A", "D", "B", "C"}));
  Select(*sourceView_, {});
  EXPECT_FALSE(sourceView_->CanStartDrag());
}

TEST_F(SerializableView, DropTargetFollowsThePointerOverARow) {
  sourceView_->resize(300, 200);
  // Shown at a fixed size so that the rows have real positions to measure.
  sourceView_->show();
  const QRect row1 = sourceView_->visualRect(sourceView_->Model().index(1, 0));
  // The top edge of a row means above it, the middle onto it and the bottom edge below it. The
  // last case, y = 190, lies beneath the four rows in a view 200 high and hits no row.
  struct Case {
    int y;
    int row;
    TDropMode mode;
  } cases[] = {
      {row1.top(), 1, TDropMode::Above},
      {row1.center().y(), 1, TDropMode::OnNode},
      {row1.bottom(), 1, TDropMode::Below},
      {190, -1, TDropMode::Nowhere},
  };
  for (const Case& c : cases) {
    // No case expects -2, so a call that left the row unset would be noticed.
    int row = -2;
    TDropMode mode = TDropMode::Above;
    sourceView_->DropTargetAt(QPoint(10, c.y), row, mode);
    EXPECT_EQ(row, c.row) << c.y;
    EXPECT_EQ(mode, c.mode) << c.y;
  }
}

}  // namespace
