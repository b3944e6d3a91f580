// "Select Item": a search over the library's items (ID and title) from which one item is chosen,
// and the item references of the forms that choose an item with it.
#pragma once

#include "musicdb_ui/base_db_form.h"
#include "musicdb_ui/db_query_tree_view.h"

class QLineEdit;
class QWidget;

namespace velora {

// The search results: "ID" and "Title" of each item.
class TDBSelectItemTreeView : public TDBQueryTreeView {
 public:
  TDBSelectItemTreeView(QWidget* owner, Ref<IInstanceData> instance,
                        Ref<TBaseDBConnection> database);
  QString CellText(const Ref<IPersistentObject>& object, int column) const override;
};

class TDBSelectItemForm : public TBaseDBForm {
 public:
  TDBSelectItemForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  // The "DatabaseID" of the focused result, empty when none.
  QString GetSelectedItem() const;
  // Its "Duration", 0 when none.
  double GetSelectedItemDuration() const;
  TDBSelectItemTreeView* TreeView() const { return fTreeView; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Search();

  TDBSelectItemTreeView* fTreeView;
  QLineEdit* edSearch;
};

// Opens "Select Item"; on OK stores the chosen ID (and its duration when asked), refreshes the
// field and answers true; otherwise changes nothing.
bool SelectItemReference(const Ref<IInstanceData>& instance,
                         const Ref<TBaseDBConnection>& connection, QLineEdit* edit,
                         QString& ioItemID, double* oDuration = nullptr, QWidget* owner = nullptr);

}  // namespace velora
