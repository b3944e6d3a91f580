// The dialogs of the DSP plug-ins. They edit the live plug-in: a change is heard at once on the
// channel it is attached to, the meters show the signal before and after it, and Cancel puts
// back what was there when the dialog opened (the enabled state, every parameter with one call,
// the downmix matrix).
#pragma once

#include <QLineEdit>
#include <vector>

#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/dsp/dsp_plugin.h"
#include "gui/config_form.h"

class QCheckBox;
class QLabel;
class QSlider;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

namespace velora {

class TPeakmeter;

// An edit box that keeps the Enter key: Enter confirms the value typed instead of closing the
// dialog.
class TReturnKeyEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  std::function<void()> OnReturn;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class TBaseBassDSPPluginConfigForm : public TBaseConfigForm {
 public:
  TBaseBassDSPPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                               void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoCancel() override;
  // The "Settings" tab's layout, below the check box.
  QVBoxLayout* SettingsLayout() const { return fSettingsLayout; }
  // The page control holding "Settings", for dialogs that add their own tabs.
  QTabWidget* Pages() const { return pcPages_; }
  Ref<IBassDSPPlugin> fPlugin;

 private:
  QTabWidget* pcPages_;
  QCheckBox* cbEnabled_;
  QVBoxLayout* fSettingsLayout;
  TPeakmeter* fInMeter;
  TPeakmeter* fOutMeter;
  bool fEnabledAtLoad = true;
};

class TBaseParameterizedDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
 public:
  TBaseParameterizedDSPPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                        Ref<IInterface> object, void* data);
  ~TBaseParameterizedDSPPluginConfigForm() override;
  static const TClassInfo& ClassInfo();

  // The track position of value `v` of a parameter of `type` between min and max.
  static int TrackPosition(TDSPParameterType type, double min, double max, double v);
  // The value of track position `position` (0..1000), not yet clamped.
  static double TrackValue(TDSPParameterType type, double min, double max, int position);

  void LoadDefaultsClick();

 protected:
  void DoLoad() override;
  void DoCancel() override;

 private:
  struct TControls {
    QLabel* Name = nullptr;
    QSlider* Track = nullptr;
    TReturnKeyEdit* Edit = nullptr;
    QLabel* Unit = nullptr;
    QCheckBox* Check = nullptr;
  };
  void BuildControls();
  void ShowValue(int i);
  void Store(int i, double v);
  void TrackMoved(int i, int position);
  void EditConfirmed(int i);

  Ref<IParameterizedDSPPlugin> fParameterized;
  TDSPParameterList fParameters;
  TDSPParameterValues fValues, fValuesAtLoad;
  std::vector<TControls> fControls;
  QWidget* pnlParameters_;
  bool fUpdating = false;
};

class TCustomDownmixDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
 public:
  TCustomDownmixDSPPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                    Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoCancel() override;

 private:
  void CellClicked(int row, int column);
  void ShowMatrix();

  Ref<ICustomDownmixDSPPlugin> fDownmix;
  TDownmixMatrix fMatrix{}, fMatrixAtLoad{};
  QTableWidget* vstMatrix_;
};

}  // namespace velora
