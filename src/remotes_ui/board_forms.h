// The configuration forms of the I/O-board remotes (K8055, IO-Warrior) and of the Pellox network
// console.
#pragma once

#include <QStringList>
#include <vector>

#include "gui/config_form.h"

class QComboBox;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace velora {

class TK8055RemoteConfigForm : public TBaseConfigForm {
public:
  TK8055RemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                         const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* seDeviceAddress_;
  QSpinBox* seUpdateInterval_;
  QTableWidget* vleOn_;
  QTableWidget* vleOff_;
};

// The boards found, one line each; rows per pin of the selected board on "Port On" and "Port Off".
class TIOWarriorRemoteConfigForm : public TBaseConfigForm {
public:
  TIOWarriorRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                             const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  struct TBoardEntry {
    QString serial;
    int pins;
  };
  void ShowRows();
  void TakeRows();

  std::vector<TBoardEntry> fBoards;
  QStringList fPortOn, fPortOff;  // the working copies, by pin
  QComboBox* cbDevice_;
  QTableWidget* vlePortOn_;
  QTableWidget* vlePortOff_;
  bool fRowsShown = false;
};

class TPelloxRemoteConfigForm : public TBaseConfigForm {
public:
  TPelloxRemoteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QStringList fInterfaceNames;  // parallel to the device list
  QRadioButton* rbTCP_;
  QRadioButton* rbUDP_;
  QRadioButton* rbEthernet_;
  QComboBox* cbDevice_;
  QTableWidget* tvCommands_;
};

}  // namespace velora
