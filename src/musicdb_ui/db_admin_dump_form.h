// "Clone Database": copies the whole content of a connected music database into a new SQLite
// file or an empty database on an SQL server, with or without playlists, play history and icons,
// optionally under a new database ID. The copy runs on a worker with a progress window.
#pragma once

#include <QDialog>

#include "framework/instance_data.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velora {

class IMusicDBConnection;

class TDBAdminDumpForm : public QDialog {
 public:
  TDBAdminDumpForm(QWidget* owner, Ref<IInstanceData> instance,
                   Ref<IMusicDBConnection> connection);

  // OK: asks, checks the target and copies; closes only when the copy is complete.
  void OkClick();

 private:
  void BrowseClick();

  Ref<IInstanceData> fInstance;
  Ref<IMusicDBConnection> fConnection;
  QRadioButton* rbSQLite;
  QLineEdit* edFilename;
  QRadioButton* rbSQL;
  QLineEdit* edType;
  QLineEdit* edHostname;
  QLineEdit* edDatabase;
  QLineEdit* edUser;
  QLineEdit* edPassword;
  QCheckBox* cbIncludePlaylists;
  QCheckBox* cbPlaylistsLimit;
  QDateEdit* dePlaylistsLimit;
  QCheckBox* cbIncludeHistory;
  QCheckBox* cbHistoryLimit;
  QDateEdit* deHistoryLimit;
  QCheckBox* cbIncludeIcons;
  QCheckBox* cbChangeDatabaseID;
  QLineEdit* edNewDatabaseID;
};

}  // namespace velora
