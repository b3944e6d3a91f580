// The lists of the database windows: a view over the answer array of one request, one row per
// element, the element kept as it came. The query list runs a request (path and parameters) and
// shows what it answers, sorted by the column whose header was clicked in natural order; a
// reload keeps the selection, the focus and the top row on the rows that are still there.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <vector>

#include "framework/instance_data.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "musicdb/db_connection.h"

namespace velora {

class TDBQueryTreeView;

// The rows of a query list: the answer objects with the cell texts the view gives them.
class TDBQueryModel : public QAbstractTableModel {
 public:
  explicit TDBQueryModel(TDBQueryTreeView& view);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Rows can be dragged (the item list hands its selection to the category tree).
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  struct TColumn {
    QString Caption;
    int Width = 100;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
  };
  std::vector<TColumn> Columns;
  std::vector<Ref<IPersistentObject>> Objects;

  void Reset(std::vector<Ref<IPersistentObject>> objects);
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endResetModel;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::endRemoveRows;

 private:
  TDBQueryTreeView& fView;
};

// The common base: the instance and the connection.
class TDBTreeView : public QTreeView {
 public:
  TDBTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database);
  const Ref<TBaseDBConnection>& Database() const { return fDatabase; }

 protected:
  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
};

class TDBQueryTreeView : public TDBTreeView {
 public:
  TDBQueryTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database);

  void SetURL(const QString& path);
  // Clears the selection, keeps the path and a copy of the parameters and runs the query.
  void SetURLAndParameters(const QString& path, const QStringList& parameters);
  // The same query again; selection, top row and focus stay on rows whose identity is still there.
  void Reload();
  QString URL() const { return fURL; }
  QStringList Parameters() const { return fParameters; }

  int RowCount() const { return int(fModel->Objects.size()); }
  // The identity field's text of the row's object; empty when it has none.
  QString GetDatabaseID(int row) const;
  Ref<IPersistentObject> GetObject(int row) const;
  // The row with that identity, -1 when none.
  int RowOfID(const QString& id) const;
  // The selected rows in selection order, and the focused row (-1 for none).
  QList<int> SelectedRows() const;
  int FocusedRow() const;
  int TopRow() const;

  void SetSortColumn(int column, Qt::SortOrder order);
  int SortColumn() const { return fSortColumn; }
  Qt::SortOrder SortDirection() const { return fSortOrder; }

  void SetOnContentChange(std::function<void()> handler) { fOnContentChange = std::move(handler); }
  void SetProgressIndicator(Ref<IProgressIndicator> indicator);

  // The text of a cell (column of the view's own columns).
  virtual QString CellText(const Ref<IPersistentObject>& object, int column) const;
  // The cell's background colour; none by default.
  virtual QVariant CellBackground(const Ref<IPersistentObject>& object, int column) const {
    (void)object;
    (void)column;
    return {};
  }

 protected:
  // Requests and fills the rows (empty path: no rows, no request).
  virtual void RunQuery();
  // Every answer object, before it gets its row.
  virtual void ObjectLoaded(const Ref<IPersistentObject>& object) { (void)object; }
  // Below 0 when a comes before b in ascending order of the column.
  virtual int CompareObjects(const Ref<IPersistentObject>& a, const Ref<IPersistentObject>& b,
                             int column) const;
  void AddColumn(const QString& caption, int width,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
  void Sort();
  void ContentChanged();

  TDBQueryModel* fModel;
  QString fURL;
  QStringList fParameters;
  QString fIDField = QStringLiteral("ID");
  Ref<IProgressIndicator> fProgressIndicator;
  friend class TDBQueryModel;

 private:
  void HeaderClicked(int section);
  void SelectRows(const QList<int>& rows);

  int fSortColumn = 0;
  Qt::SortOrder fSortOrder = Qt::AscendingOrder;
  std::function<void()> fOnContentChange;
};

}  // namespace velora
