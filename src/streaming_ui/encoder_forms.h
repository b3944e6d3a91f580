// The streaming mixer's forms: the dialog of the switch-input action and the configuration page
// "Encoder" (its connections, its options and numeric settings, and the DSP chains of the master
// and of each input). The page edits the running mixer: Save applies the values, SavePermanently
// writes the category "encoder" that the mixer reads when it is next made.
#pragma once

#include <array>
#include <map>

#include "application/streaming_services.h"
#include "editors/actions/action_config_forms.h"
#include "gui/config_page_form.h"
#include "gui/list_tree_views.h"
#include "streaming/encoder_actions.h"
#include "streaming_ui/encoder_tasks.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTabBar;

namespace velora {

class TBassDSPPluginsConfigPageForm;
class TConfigObjectListConfigPageForm;

class TEncoderSwitchInputActionConfigForm : public TActionTabConfigForm {
 public:
  TEncoderSwitchInputActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                      Ref<IInterface> object, void* data,
                                      const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbInput_;
  QRadioButton* rbNewStateOn_;
  QRadioButton* rbNewStateOff_;
};

// The encoder connections: "Server" (the caption), and while the program runs "Status" and
// "Listeners" (the count only while connected). The texts come from the last snapshot of the mixer
// the page handed over, so painting does not wait for a connection attempt; a connection the
// snapshot does not know yet is read directly.
class TEncoderConnectionListTreeView : public TConfigObjectListTreeView {
 public:
  TEncoderConnectionListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  QString GetNodeText(const TListTreeNode& node, int column) const override;
  void SetSnapshot(const TEncoderStatusSnapshot& snapshot);

 protected:
  void SetupColumns() override;

 private:
  std::map<const IEncoderConnection*, TEncoderStatusSnapshot::TConnection> fShown;
};

class TEncoderConfigPageForm : public TBaseConfigPageForm {
 public:
  TEncoderConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  ~TEncoderConfigPageForm() override;
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // Hands the values to the mixer's task queue: the page does not wait for a connection attempt
  // that holds the mixer.
  void Save() override;
  // Waits for the values Apply handed on, then writes what the mixer holds.
  void SavePermanently() override;
  TEncoderTaskQueue& Tasks() const { return *fTasks; }

  TConfigObjectListConfigPageForm* ConnectionsPage() const { return fConnectionsPage; }
  TBassDSPPluginsConfigPageForm* DSPPage() const { return fDSPPage; }

 private:
  // Shows the chain of DSP tab `index`: 0 the master, n the input n - 1.
  void ShowDSPChain(int index);

  Ref<IBassStreamingEncoder> fEncoder;
  std::unique_ptr<TEncoderTaskQueue> fTasks;
  std::unique_ptr<TEncoderStatusFeed> fFeed;
  TEncoderConnectionListTreeView* fConnectionView = nullptr;
  TConfigObjectListConfigPageForm* fConnectionsPage = nullptr;
  TBassDSPPluginsConfigPageForm* fDSPPage = nullptr;
  QTabBar* tcDSPPlugins_ = nullptr;
  QListWidget* clbOptions_ = nullptr;
  QLineEdit* edSamplerate_ = nullptr;
  QSpinBox* udDuckLevel_ = nullptr;
  QSpinBox* udDuckSpeed_ = nullptr;
  QSpinBox* udHighPriorityFadeDuration_ = nullptr;
  QSpinBox* udSilenceLevel_ = nullptr;
  QSpinBox* udRegionCount_ = nullptr;
};

}  // namespace velora
