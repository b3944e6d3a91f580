// "Merge Playlists": the line-up of a three-way playlist merge, one row per entry with what the
// local and the remote edit did to it, and the conflicts the user resolves before saving. Every
// change of a resolution tries the merge again; "Save" is enabled only while it succeeds, and
// the caller then builds the merged playlist with the merger itself.
#pragma once

#include <QDialog>

#include "framework/interface.h"
#include "musicdb/playlist_merger.h"

class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class IInstanceData;
class IPlaylist;
class TTextPlaylistTreeView;

class TMergePlaylistsForm : public QDialog {
public:
  // The merger stays the caller's: the window only reads it and sets resolutions.
  TMergePlaylistsForm(QWidget* owner, TPlaylistMerger* merger, Ref<IInstanceData> instance);
  ~TMergePlaylistsForm() override;

  // The colours and images of a side's state against base (0 same .. 3 changed).
  static QColor StateColor(int state);
  // The text of a change column: fixed-time or back-timing prefix, then "artist - title".
  static QString ItemText(const Ref<IPlaylistItem>& item);

  void SetResolution(int row, TConflictResolution resolution);
  void AutoResolveItems(TConflictResolution resolution);
  bool MergeSucceeded() const { return fMerged; }
  const Ref<IPlaylist>& ResultPlaylist() const { return fResult; }
  QMenu* AutoMenu() const { return fAutoMenu; }

private:
  void Fill();
  void UpdateAction(int row);
  void TryMerge();
  void ActionEdited(QTreeWidgetItem* item, int column);

  TPlaylistMerger* fMerger;
  Ref<IInstanceData> fInstance;
  Ref<IPlaylist> fResult;  // shown in the result view, brought in line with every merge
  bool fMerged = false;
  bool fFilling = false;
  QTreeWidget* vtDiff;
  QPushButton* btnAuto;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  QMenu* fAutoMenu;
  QGroupBox* gbResult;
  QLabel* lblCannotMerge;
  TTextPlaylistTreeView* vtResult;
};

}  // namespace velora
