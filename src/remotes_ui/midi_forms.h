// The MIDI remote's forms: the remote's form with the device, the monitor of the messages the
// device sends (a double click turns one into a rule) and the rule list; the rule form; the rule
// list's view and page.
#pragma once

#include <QByteArray>
#include <memory>
#include <vector>

#include "gui/config_form.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"

class QCheckBox;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace velora {

class IMidiModule;
class IMidiRemote;
class TMessageQueue;
class TMidiCommandList;

// The caption of a condition: "=", "!=", "<", "<=", ">=", ">", "*".
QString DataConditionCaption(int condition);

class TMidiCommandConfigForm : public TBaseConfigForm {
public:
  TMidiCommandConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                         const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;

private:
  void UpdateData2();

  QComboBox* cbStatus_;
  QComboBox* cbData1_;
  QComboBox* cbData2Condition_;
  QComboBox* cbData2_;
  QComboBox* cbCommand_;
};

class TMidiCommandListTreeView : public TConfigObjectListTreeView {
public:
  TMidiCommandListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  QString GetNodeText(const TListTreeNode& node, int column) const override;

protected:
  void SetupColumns() override;
};

// The rule list editor: the list page with the rules' own view.
class TEditMidiCommandsForm : public TConfigObjectListConfigPageForm {
public:
  TEditMidiCommandsForm(QWidget* owner, Ref<IInstanceData> instance);
};

class TMidiRemoteConfigForm : public TBaseConfigForm {
public:
  TMidiRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                        const TClassInfo& info = ClassInfo());
  ~TMidiRemoteConfigForm() override;
  static const TClassInfo& ClassInfo();

  // One message the monitor showed.
  struct TMidiMessage {
    uint8_t Status = 0, Data1 = 0, Data2 = 0;
    bool SysEx = false;
    QByteArray SysExData;
    bool WasAdded = false;
  };
  const std::vector<TMidiMessage>& Messages() const { return fMessages; }
  const Ref<TMidiCommandList>& Rules() const { return fRules; }
  // A double click on monitor row `row`.
  void MonitorDoubleClicked(int row);

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void MonitorToggled(bool on);
  void DeviceChanged();
  void Received(const Ref<IBaseMessage>& message);
  void AddRow(const TMidiMessage& message);

  Ref<IMidiModule> fModule;
  bool fRemoteRuns = false;
  int fMonitorDevice = -1;  // the device the monitor acquired, -1: none
  Ref<TMidiCommandList> fRules;
  std::vector<TMidiMessage> fMessages;
  std::unique_ptr<TMessageQueue> fQueue;
  QComboBox* cbDevice_;
  QCheckBox* cbEnableMonitor_;
  QTreeWidget* lvMonitor_;
  TEditMidiCommandsForm* fCommandsForm;
};

}  // namespace velora
