// "Export Playlists": the stored hour playlists of a range of days, for the checked hours, each
// written into a file of its own in one of the playlist formats the program can write. The
// choices are kept per database in the preferences and offered again next time.
#pragma once

#include <QDate>
#include <QDialog>
#include <array>
#include <vector>

#include "framework/interface.h"
#include "framework/time_values.h"
#include "gui/gui_dialogs.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace velora {

class IDatabase;
class IInstanceData;

class TDBBatchPlaylistExportForm : public QDialog {
public:
  TDBBatchPlaylistExportForm(QWidget* owner, int subPlaylist, TDateTime firstSlot, Ref<IDatabase> database,
                             Ref<IInstanceData> instance);

  // The first Monday after `today`, never today itself.
  static QDate NextMonday(QDate today);
  // The preferences' section for this database.
  QString PreferencesSection() const;
  // Checks the input and writes the files; false (dialog left open) when refused or failed.
  bool Export();
  // The folder picker; a test puts its own answer in.
  std::function<QString(const QString& current)> OnChooseFolder;

private:
  void SetFirstDay(QDate day);
  void StorePreferences();

  Ref<IDatabase> fDatabase;
  Ref<IInstanceData> fInstance;
  std::vector<TPlaylistSaveEntry> fFormats;
  QDateEdit* dtFirstDay;
  QDateEdit* dtLastDay;
  std::array<QCheckBox*, 24> cbHours{};
  QGroupBox* gbSubPlaylist;
  QComboBox* cbSubPlaylist;
  QLineEdit* edOutputFolder;
  QLineEdit* edFilenameFormat;
  QComboBox* cbFileFormat;
  QPushButton* btnExport;
};

}  // namespace velora
