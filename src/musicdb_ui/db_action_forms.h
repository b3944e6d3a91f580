// The configuration dialogs of the database actions: the database connection and sub-playlist an
// action works on (every database, or music databases only), the generate-playlists options, and
// the playlist options and post-processing script of the actions that load a database hour.
#pragma once

#include <QStringList>

#include "editors/actions/action_config_forms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QSpinBox;

namespace velora {

class TDatabaseActionConfigForm : public TActionTabConfigForm {
 public:
  TDatabaseActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                            const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;
  // Whether the database list offers this database.
  virtual bool AcceptDatabase(const Ref<IDatabase>& iDatabase);
  // The "Database" page, laid out top to bottom; descendants add their groups to it.
  QWidget* DatabasePage() const { return tsDatabase_; }
  void AddToDatabasePage(QWidget* widget, int stretch = 0);

  QWidget* tsDatabase_;
  QComboBox* cbDatabase_;
  QComboBox* cbSubPlaylist_;
  // The unique IDs of the database entries, parallel to the list ("" for the first active one).
  QStringList fDatabaseIDs;
};

// Lists only music database connections.
class TBaseDBActionConfigForm : public TDatabaseActionConfigForm {
 public:
  TBaseDBActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // The base score plus one for the actions that need a music database.
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

 protected:
  bool AcceptDatabase(const Ref<IDatabase>& iDatabase) override;
};

class TDBGeneratePlaylistsActionConfigForm : public TBaseDBActionConfigForm {
 public:
  TDBGeneratePlaylistsActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                       void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

 private:
  QSpinBox* edHours_;
  QCheckBox* cbIncludeCurrent_;
  QCheckBox* cbOverwrite_;
};

class TDatabasePlaylistActionConfigForm : public TDatabaseActionConfigForm {
 public:
  TDatabasePlaylistActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                    void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  // "...": the script chosen in the open dialog goes into the edit.
  void SelectPostprocessingScriptClick();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QLineEdit* edPostprocessingScript_;
  QListWidget* clbDatabasePlaylistOptions_;
};

}  // namespace velora
