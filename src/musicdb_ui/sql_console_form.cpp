/*
 * Runs typed SQL on a given connection and shows what comes back. ExecuteClick copies the rows of
 * a result into fRows, and ShowRows fills the grid from there. SaveResults writes fRows too, so
 * the file holds the rows of the last successful statement, whatever the editor contains by then.
 * The statement runs directly in the click handler, so the dialog doesn't respond until it has
 * finished.
 */
#include "musicdb_ui/sql_console_form.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "exchange/db_filters.h"
#include "framework/sql_access.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"

namespace velora {

TSimpleSQLConsoleForm::TSimpleSQLConsoleForm(QWidget* owner, Ref<ISQLConnection> connection)
    : QDialog(owner), fConnection(std::move(connection)) {
  setObjectName(QStringLiteral("SimpleSQLConsoleForm"));
  setWindowTitle(Tr("SQL Console"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  memQuery = Named(new QPlainTextEdit(splitter), "memQuery");
  grdResult = Named(new QTableWidget(splitter), "grdResult");
  grdResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdResult->verticalHeader()->setVisible(false);
  splitter->addWidget(memQuery);
  splitter->addWidget(grdResult);
  // Index 1 is the grid, by the order of the two widgets in the splitter, so extra height goes to
  // the results.
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);
  auto* buttons = new QHBoxLayout;
  btnExecute = Named(new QPushButton(Tr("Execute"), this), "btnExecute");
  btnSaveResults = Named(new QPushButton(Tr("Save results..."), this), "btnSaveResults");
  buttons->addWidget(btnExecute);
  buttons->addStretch(1);
  buttons->addWidget(btnSaveResults);
  layout->addLayout(buttons);
  sbStatus = Named(new QStatusBar(this), "sbStatus");
  sbStatus->setSizeGripEnabled(false);
  layout->addWidget(sbStatus);
  connect(btnExecute, &QPushButton::clicked, this, [this] { ExecuteClick(); });
  connect(btnSaveResults, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, Tr("Save results..."), QString(), Tr("CSV file (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed as "result" is saved as "result.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      SaveResults(dialog.selectedFiles().constFirst());
  });
  resize(760, 560);
}

void TSimpleSQLConsoleForm::ExecuteClick() {
  // The statement's own answer decides how it is shown: a statement that yields rows is a query
  // whatever its first word (WITH, a comment, INSERT ... RETURNING).
  Ref<ISQLResultSet> result;
  int affected = 0;
  try {
    // A false answer means that the statement yields no rows, and affected is reported instead.
    // The old rows are dropped from both fRows and the grid, so that a later save can't write the
    // rows of an earlier query.
    if (!fConnection->PrepareStatement(memQuery->toPlainText())->ExecutePrepared(result, affected)) {
      fRows.clear();
      grdResult->clear();
      grdResult->setRowCount(0);
      grdResult->setColumnCount(0);
      sbStatus->showMessage(FillS(Tr("Query executed succesfully, %d rows affected"),
                                  {QString::number(affected)}));
      return;
    }
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  const int columns = result->GetColumnCount();
  QStringList headings;
  // Result columns count from 1, list and grid columns from 0: result column 1 lands in grid
  // column 0.
  for (int c = 1; c <= columns; ++c) headings << result->GetColumnName(c);
  fRows.clear();
  // The whole result is read into memory before the grid shows any of it, so a very large one
  // costs time and memory here.
  while (result->Next()) {
    QStringList row;
    row.reserve(columns);
    for (int c = 1; c <= columns; ++c) row << result->GetString(c);
    fRows.push_back(std::move(row));
  }
  ShowRows(headings);
  sbStatus->showMessage(FillS(Tr("%d rows"), {QString::number(fRows.size())}));
}

// The order matters. clear removes items and headings but keeps the grid's size, labels are
// applied only to existing columns, and setItem needs existing cells. For 3 headings and 200 rows
// the grid is therefore sized 200 by 3 before it is filled.
void TSimpleSQLConsoleForm::ShowRows(const QStringList& headings) {
  grdResult->clear();
  grdResult->setColumnCount(int(headings.size()));
  grdResult->setHorizontalHeaderLabels(headings);
  grdResult->setRowCount(int(fRows.size()));
  for (int r = 0; r < int(fRows.size()); ++r)
    for (int c = 0; c < int(fRows[size_t(r)].size()); ++c)
      grdResult->setItem(r, c, new QTableWidgetItem(fRows[size_t(r)][c]));
  grdResult->resizeColumnsToContents();
}

void TSimpleSQLConsoleForm::SaveResults(const QString& iFilename) {
  // The export's own CSV form: values with blanks, commas, quotes or control characters quoted.
  QSaveFile file(iFilename);
  // The byte-order mark lets spreadsheet programs recognize UTF-8. Column headings aren't written,
  // so an empty result gives a file of just these three bytes.
  QByteArray data("\xEF\xBB\xBF");
  for (const QStringList& row : fRows) data += CSVLine(row).toUtf8() + "\r\n";
  // QSaveFile replaces the target only in commit. If opening, writing or committing fails, an
  // existing file of that name keeps its old content. A write that takes fewer bytes than data
  // holds counts as a failure.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    QMessageBox::critical(this, windowTitle(),
                          FillS(Tr("Cannot write %s: %s"), {iFilename, file.errorString()}));
}

}  // namespace velora
