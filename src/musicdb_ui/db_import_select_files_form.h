// "Import Playlist Contents": the playlist files of another system to bring into the hour slots,
// the format they are read with, how they are organised (a day, an hour or a block per file)
// and how an hour is cut out of a day file. The choices are kept in the preferences.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "framework/interface.h"
#include "model/playlist_storage.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace velora {

class IFactoryClass;
class IInstanceData;

class TDBPlaylistImportSelectFilesForm : public QDialog {
public:
  TDBPlaylistImportSelectFilesForm(QWidget* owner, Ref<IInstanceData> instance);

  QStringList GetFilenames() const;
  // A new importer of the chosen format; "Invalid file format." without one.
  Ref<IPlaylistImporter> GetImporter();
  TPlaylistImportStyle GetImportStyle() const;
  TPlaylistSplitMode GetHourSplitMode() const;
  QString GetHourSplitParameter() const;
  // The filter index (from 1) of the chosen files; it names the importer class.
  int FilterIndex() const { return fFilterIndex; }
  void accept() override;

  // The file dialog: the name filters and the preselected index (from 1) in, the files and the
  // chosen index out; false when cancelled. A test puts its own in.
  std::function<bool(const QStringList& filters, QStringList& oFiles, int& ioIndex)> OnChooseFiles;

private:
  void SelectFiles();
  void UpdateState();

  Ref<IInstanceData> fInstance;
  std::vector<Ref<IFactoryClass>> fImporters;  // one per filter entry, in filter order
  QStringList fFilters;
  int fFilterIndex = 1;
  QListWidget* lbFiles;
  QPushButton* btnSelect;
  QLabel* lblFileFormat;
  QComboBox* cbFileStyle;
  QComboBox* cbSplitMode;
  QLineEdit* edSplitParameter;
  QPushButton* btnOK;
};

}  // namespace velora
