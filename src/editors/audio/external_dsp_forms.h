// The dialogs of the external DSP hosts, registered when the module "ExternalDSP" is loaded.
// The LV2 dialog ("VST Plugin Configuration"): a new plug-in is first chosen among the installed
// ones (name and URI) or as a bundle folder; the dialog then edits the plug-in's control inputs
// live, and Cancel puts every control input back. A plug-in that is not installed anywhere is attached to the no-output device's mixer while
// the dialog is open, so that its controls exist, and detached again when it closes.
// The Stereo Tool dialog shows the library's own editor while it is open and binds the preset the
// processor loads at its first start.
#pragma once

#include <memory>
#include <vector>

#include "editors/audio/dsp_config_forms.h"
#include "engine/dsp/external_dsp.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace velora {

class IBassMixer;

class TBassVSTPluginConfigForm : public TBaseBassDSPPluginConfigForm {
 public:
  TBassVSTPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                           void* data);
  ~TBassVSTPluginConfigForm() override;
  static const TClassInfo& ClassInfo();
  // A new plug-in: the user picks an installed plug-in or a bundle folder; false abandons it.
  static bool PreConfigureObject(const Ref<IInstanceData>& instance, const Ref<IInterface>& object,
                                 void* data);

 protected:
  void showEvent(QShowEvent* event) override;
  void DoCancel() override;

 private:
  // The control inputs as a table of number and value; typing a value sets it at once.
  void ShowEditor();

  Ref<IBassVSTPlugin> fVSTPlugin;
  uint32_t fHandle = 0;
  // The mixer the dialog attached the plug-in to, when it was installed nowhere.
  Ref<IBassMixer> fMixer;
  bool fAttachedHere = false;
  QString fError;
  bool fFirstShow = true;
  // The control inputs as the dialog found them.
  std::vector<float> fParamsAtShow;
  QLabel* lblMessage_;
  QTableWidget* tblParams_;
};

class TStereoToolDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
 public:
  TStereoToolDSPPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                 Ref<IInterface> object, void* data);
  ~TStereoToolDSPPluginConfigForm() override;
  static const TClassInfo& ClassInfo();
  // Where "Download" and a yes to the question after a failed load lead.
  static const QString& DownloadPage();

 protected:
  void DoLoad() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The library's editor in the panel, sized to it; a text there when there is none.
  void ShowLibraryEditor();
  void SizeLibraryEditor();
  void BrowseClick();

  Ref<TStereoToolDSPPlugin> fStereoTool;
  // The library's editor, alive while the dialog shows (whichever way it closes).
  std::unique_ptr<TStereoToolEditor> fEditor;
  QWidget* pnlEditor_;
  QLabel* lblEditor_;
  QCheckBox* cbLoadPreset_;
  QComboBox* cbBuiltInPreset_;
  QLineEdit* edPresetFilename_;
  QComboBox* cbPresetFileSettings_;
};

// Registers the dialogs of the external hosts.
void RegisterExternalDSPForms(const Ref<IInstanceData>& instance);

}  // namespace velora
