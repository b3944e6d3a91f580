// The cue editors: windows in which an operator sets an item's cue markers while pre-listening it
// (a transport bar, the marker panels, the item's cue data and, in the graphical editor, the
// waveform; the text editor has a position bar instead), and the item dialog's "Cue Editor" page
// that embeds the preferred one. An editor never makes a source control itself: it plays through
// the one its host gives it, or asks for one through OnGetPFLSourceControl.
#pragma once

#include <functional>

#include "editors/cue/cue_editor.h"
#include "editors/cue/cue_marker_list.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/enum_types.h"
#include "gui/button_skin.h"

class QLabel;
class QSlider;
class QSplitter;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace velora {

class IAudioSource;
class IDatabase;
class TALGraphicButton;
class TEditCueDataForm;
class TWaveformDisplay;

class TBaseCueEditorForm : public TBaseInstanceForm, public ICueEditorWindow {
 public:
  TBaseCueEditorForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info = ClassInfo());
  ~TBaseCueEditorForm() override;
  static const TClassInfo& ClassInfo();

  // ICueEditorWindow
  void SetBaseCaption(const QString& caption) override;
  QString BaseCaption() const override { return fBaseCaption; }
  void SetItem(const Ref<IPlaylistItem>& item) override;
  void SetExportButtons(bool value) override;
  void SetSourceControl(const Ref<ISourceControl>& sourceControl) override;

  const Ref<IPlaylistItem>& Item() const { return fItem; }
  bool ExportButtons() const;
  const Ref<ISourceControl>& SourceControl() const { return fSourceControl; }
  // Forgets the position kept without a source control.
  virtual void ReleaseFile();

  // Asked when a transport action needs a source control and the editor has none.
  std::function<Ref<ISourceControl>()> OnGetPFLSourceControl;

  // The position of the audio source, or the one kept while there is none (-1: none).
  TTimeValue GetPosition();
  void SetPosition(TTimeValue position);
  TTimeValue CurrentPosition() const { return fCurrentPosition; }
  // The transport; each gets the source control first (raising when there is no way to one).
  void Play();
  void Pause();
  void PlayFromBeginning();
  void EndMon();
  void ToggleLoopMode();
  void PlayFromPosition(TTimeValue position);
  // A nudged marker: with "Stutter" on, the audio source loops a short stretch there.
  void CueModeOn(TTimeValue position);
  void LoopModeOn();
  bool LoopMode() const { return fLoopMode; }
  // One text command; true when the editor took it.
  virtual bool ExecuteCommand(const QString& command);
  // The display timer's work.
  virtual void UpdateDisplay();

  TCueEditorOptions Options() const { return fOptions; }
  TCuePositionTypes FavoriteMarkers() const { return fFavoriteMarkers; }
  TCueMarkerTreeView* FavoritesPanel() const { return fFavoritesCueMarkerTreeView; }
  TCueMarkerTreeView* AllPanel() const { return fAllCueMarkerTreeView; }
  TEditCueDataForm* CueDataForm() const { return fEditCueDataForm; }
  QTabWidget* Tabs() const { return pcMain; }
  QWidget* TopPanel() const { return pnlTop; }

 protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void closeEvent(QCloseEvent* event) override;
  // Where the graphical editor puts its waveform and the text editor its bar.
  QVBoxLayout* TopLayout() const { return topLayout_; }
  QHBoxLayout* ToolbarLayout() const { return toolbarLayout_; }
  TALGraphicButton* AddToolbarButton(const char* name, const QString& hint, const QIcon& icon);
  void SelectMarker(TCuePositionType type);
  Ref<ISourceControl> GetPFLSourceControl();
  void UpdateTransportButtons();
  // Runs a button's work and shows what it raised.
  void RunAction(const std::function<void()>& work);

  QWidget* pnlTop;
  QWidget* pnlToolbar;
  QSplitter* Splitter1;
  TALGraphicButton* btnPause;
  TALGraphicButton* btnPlay;
  TALGraphicButton* btnReset;
  TALGraphicButton* btnEndMon;
  TALGraphicButton* btnLoopMode;
  QLabel* btnElapsed;
  QLabel* btnRemain;
  QLabel* btnRamp;
  QTabWidget* pcMain;
  QWidget* tsFavoriteMarkers;
  QWidget* tsAllMarkers;
  QWidget* tsOther;
  QWidget* pnlExport;
  QPushButton* btnExportTag;
  QPushButton* btnExportVMD;
  QPushButton* btnExportDatabase;
  QTimer* timTimer;

  TCueMarkerTreeView* fFavoritesCueMarkerTreeView;
  TCueMarkerTreeView* fAllCueMarkerTreeView;
  TEditCueDataForm* fEditCueDataForm;
  Ref<IPlaylistItem> fItem;
  Ref<IDatabase> fDatabase;
  TTimeValue fCurrentPosition = -1;
  Ref<ISourceControl> fSourceControl;
  Ref<IAudioSource> fSource;
  TALButtonSkin fButtonSkin;
  TCueEditorOptions fOptions;
  TCuePositionTypes fFavoriteMarkers;
  QString fBaseCaption;
  bool fLoopMode = false;

 private:
  void UpdateCaption();
  void UpdateExportButtons();
  void ExportTag();
  void ExportVMD();
  void ExportDatabase();
  QVBoxLayout* topLayout_;
  QHBoxLayout* toolbarLayout_;
  bool fObservingRemote = false;
};

class TGraphicalCueEditorForm : public TBaseCueEditorForm {
 public:
  TGraphicalCueEditorForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  void SetItem(const Ref<IPlaylistItem>& item) override;
  void ReleaseFile() override;
  bool ExecuteCommand(const QString& command) override;
  TWaveformDisplay* WaveformDisplay() const { return fWaveformDisplay; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TWaveformDisplay* fWaveformDisplay = nullptr;
  TALGraphicButton* btnZoomIn;
  TALGraphicButton* btnZoomOut;
  TALGraphicButton* btnZoomOutFull;
  TALGraphicButton* btnReload;
};

class TTextCueEditorForm : public TBaseCueEditorForm {
 public:
  TTextCueEditorForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  void SetItem(const Ref<IPlaylistItem>& item) override;
  void UpdateDisplay() override;
  QSlider* PositionBar() const { return tbPlaybackPosition; }

 private:
  void PositionBarMoved(int value);
  QSlider* tbPlaybackPosition = nullptr;
  bool fDontSeek = false;
};

class TCueEditorEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm,
                                           public IDefaultPlaybackEditPlaylistItemPage {
 public:
  TCueEditorEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  void SetSourceControl(const Ref<ISourceControl>& control) override;
  void ReleaseFile() override;
  // The embedded editor; none when no cue editor class is registered.
  TBaseCueEditorForm* CueEditor() const { return fCueEditor; }
  // The editor's way to a source control: the dialog's, made on first need.
  Ref<ISourceControl> GetPFLSourceControl();

 protected:
  void DoLoad() override;
  void DoRelease() override;

 private:
  TBaseCueEditorForm* fCueEditor = nullptr;
};

}  // namespace velora
