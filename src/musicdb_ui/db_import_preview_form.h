// "Import Preview": what a library import from another system's file found before it is saved,
// the modified items and the unidentified ones on two tabs, and whether (into which folder, with
// which type) the unidentified ones become new items. The choices are kept per database.
#pragma once

#include <QDialog>

#include "application/item_types.h"
#include "editors/tools/text_playlist_view.h"
#include "musicdb/db_connection.h"

class QCheckBox;
class QComboBox;
class QTabBar;

namespace velora {

class TPreviewTextPlaylistTreeView : public TTextPlaylistTreeView {
 public:
  using TTextPlaylistTreeView::TTextPlaylistTreeView;

 protected:
  TTextPlaylistTreeViewColumns GetDefaultColumns() const override {
    return {colID, colExternalID, colTitle, colArtist, colDuration, colFilename};
  }
};

class TDBImportPreviewForm : public QDialog {
 public:
  TDBImportPreviewForm(QWidget* owner, const Ref<IPlaylist>& unidentified, const Ref<IPlaylist>& modified,
                       Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  ~TDBImportPreviewForm() override;
  bool GetAddNew() const;
  QString GetAddFolder() const;
  // pitUnknown for "(not set)".
  TPlaylistItemType GetAddType() const;

 private:
  void ShowTab(int index);
  void UpdateControls();
  QString Section() const;

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  Ref<IPlaylist> fUnidentified, fModified;
  QTabBar* tcLists;
  TPreviewTextPlaylistTreeView* tvItems;
  QCheckBox* cbAddNew;
  QComboBox* cbAddFolder;
  QComboBox* cbAddType;
};

}  // namespace velora
