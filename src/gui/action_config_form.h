// The base dialog of every action's configuration: the settings all action kinds share (a custom
// title, the playlist the action affects, a time adjustment applied while it runs, the action
// options) on an "Options" tab, to which each kind's own dialog adds its tabs and controls.
#pragma once

#include <QTime>

#include "application/actions.h"
#include "gui/config_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QTimeEdit;

namespace velora {

class TBaseActionConfigForm : public TBaseConfigForm {
 public:
  TBaseActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                        void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  // The tabs; kinds add theirs after "Options".
  QTabWidget* Tabs() const { return pcConfig_; }
  const Ref<IAction>& Action() const { return fAction; }

 protected:
  void DoLoad() override;
  void DoSave() override;

  Ref<IAction> fAction;

 private:
  QTabWidget* pcConfig_;
  QLineEdit* edTitle_;
  QComboBox* cbPlaylist_;
  QLabel* lblPlaylistWarning_;
  QTimeEdit* dtkTimeOffset_;
  QRadioButton* rbForward_;
  QRadioButton* rbBackward_;
  QListWidget* clbOptions_;
  int fLoadedTimeOffset = 0;
  QTime fLoadedTime;
};

}  // namespace velora
