// The dialogs of the storages (the shared properties the administration edits, and the local
// folders a computer redirects a storage to) and of an artist group.
#pragma once

#include <QDialog>

#include "framework/instance_data.h"
#include "framework/persistent_storage.h"
#include "musicdb/db_connection.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velora {

// The storage dialogs' fields of one computer's locations of a storage: the folder it is
// redirected to, its backup and its cache location.
class TStorageLocationsDialog : public QDialog {
 public:
  explicit TStorageLocationsDialog(QWidget* owner);
  void SetOverrideLocation(const QString& value);
  void SetBackupLocation(const QString& value);
  void SetCacheLocation(const QString& value);
  QString OverrideLocation() const;
  QString BackupLocation() const;
  QString CacheLocation() const;

 protected:
  QLineEdit* edOverrideLocation;
  QLineEdit* edBackupLocation;
  QLineEdit* edCacheLocation;
};

// "Edit Storage" of the administration: name, description and default location of the storage
// object, written into it on OK; editable only for an administrator. The computer's own
// locations are shown for information only.
class TAdminStoragesEditForm : public TStorageLocationsDialog {
 public:
  TAdminStoragesEditForm(QWidget* owner, Ref<IPersistentObject> data,
                         Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);

 private:
  void UpdateOk();
  void BrowseDefaultLocation();
  void Save();

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  Ref<IPersistentObject> fData;
  QLineEdit* edName;
  QLineEdit* edDescription;
  QLineEdit* edDefaultLocation;
  QPushButton* btnDefaultLocation;
  QPushButton* btnOk;
};

// "Edit Storage" of a computer's connection set-up: the storage's shared properties read only,
// and the folder it is redirected to, its backup and its cache location on this computer.
class TDBDBStorageOverrideEditForm : public TStorageLocationsDialog {
 public:
  TDBDBStorageOverrideEditForm(QWidget* owner, Ref<IPersistentObject> data,
                               Ref<IInstanceData> instance);

 private:
  void Browse(QLineEdit* field, const QString& caption);
  QString DefaultLocation() const;

  Ref<IInstanceData> fInstance;
  Ref<IPersistentObject> fData;
};

// "Edit Artist Group": one artist per line; OK writes the non-empty lines back into the array.
class TDBAdminArtistGroupEditForm : public QDialog {
 public:
  TDBAdminArtistGroupEditForm(QWidget* owner, Ref<IPersistentArray> artists);

 private:
  void Save();

  Ref<IPersistentArray> fArtists;
  QPlainTextEdit* mmArtists;
};

}  // namespace velora
