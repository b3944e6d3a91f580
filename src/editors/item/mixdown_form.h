// The mixdown module ("Mixdown") and its window: the playlist views hand a playlist to
// MixdownPlaylistInteractive, which asks about the items that cannot be rendered and opens the
// "Mixdown" window for the rest. There the operator picks the file format and name, the regions,
// a CUE sheet and a DSP chain, and renders with progress; a render can be stopped (the partial file
// stays) and the window cannot be closed while one runs. The choices are kept in
// "preferences"/"Mixdown" and the chain in the "MixdownDSPPlugin" sections.
#pragma once

#include <memory>

#include "application/module.h"
#include "engine/mixdown.h"
#include "gui/base_instance_form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velora {

class TBassDSPPluginsConfigPageForm;
class TSimpleThread;

inline const QString MSG_MIXDOWN_ENDED = QStringLiteral("MIXDOWN_ENDED");

class TBassMixdownForm : public TBaseInstanceForm {
 public:
  // The window for the cueable items of `playlist`, laid on one time line.
  TBassMixdownForm(QWidget* owner, Ref<IInstanceData> instance, const Ref<IPlaylist>& playlist);
  // Ends a render still running, then writes the choices and the chain back.
  ~TBassMixdownForm() override;
  static const TClassInfo& ClassInfo();

  bool Rendering() const { return fRender != nullptr; }
  const Ref<IBassDSPPluginList>& DSPPlugins() const { return fDSPPlugins; }
  TSetOfByte IncludedRegions() const { return fIncludedRegions; }

  void ChangeFormatClick();
  void SelectFilenameClick();
  void StartStopClick();

 protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void StartRender();
  // Stops the pull thread and closes the file; with `resetButtons` the window is idle again.
  void Finish(bool resetButtons);
  void UpdateProgress();
  void ReadRegionList();
  void ReadItemTypeList();
  void Inform(const QString& text);

  Ref<IBassFileEncoderSettings> fEncoderSettings;
  TSetOfByte fIncludedRegions;
  TPlaylistItemTypes fCueSheetItemTypes;
  Ref<IMultiPlaylist> fPlaylist;
  double fDuration = 0;
  Ref<IBassDSPPluginList> fDSPPlugins;
  std::unique_ptr<TMixdownRender> fRender;
  std::unique_ptr<TSimpleThread> fPullThread;

  QLabel* lblFormat_;
  QLineEdit* edFilename_;
  QListWidget* clbRegions_;
  QCheckBox* cbCueSheet_;
  QListWidget* clbCueSheetItemTypes_;
  TBassDSPPluginsConfigPageForm* fDSPPluginsConfigPage;
  QProgressBar* pgProgress_;
  QLabel* lblTitle_;
  QLabel* lblPosition_;
  QPushButton* btnStartStop_;
  QPushButton* btnClose_;
  QTimer* timTimer_;
};

class TMixdownModule : public TModule, public virtual IMixdownModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Items that cannot be cued are named in a question (default Yes) and left out; with nothing
  // left "Playlist is empty."; otherwise the window, modally.
  void MixdownPlaylistInteractive(const Ref<IPlaylist>& iPlaylist) override;
};

}  // namespace velora
