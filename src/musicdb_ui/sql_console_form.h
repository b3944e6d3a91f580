// "SQL Console": one SQL text run directly on the SQL connection of a database's backend, its
// rows shown in a grid and saved as CSV. It goes around the request routes and their permission
// checks: the administration offers it for connections that run their backend in this process.
#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

#include "framework/interface.h"

class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace velora {

class ISQLConnection;

class TSimpleSQLConsoleForm : public QDialog {
 public:
  TSimpleSQLConsoleForm(QWidget* owner, Ref<ISQLConnection> connection);

  // Runs the query text; a driver error is shown and the previous result stays.
  void ExecuteClick();
  // Writes the rows to the file, one CSV line each, UTF-8 with byte-order mark; an error is shown.
  void SaveResults(const QString& iFilename);

 private:
  void ShowRows(const QStringList& headings);

  Ref<ISQLConnection> fConnection;
  std::vector<QStringList> fRows;
  QPlainTextEdit* memQuery;
  QPushButton* btnExecute;
  QTableWidget* grdResult;
  QStatusBar* sbStatus;
  QPushButton* btnSaveResults;
};

}  // namespace velora
