// The line parameters of every serial port the instance's port manager offers, one tab per port;
// serial remotes and actions take them when they open a port next.
#pragma once

#include <vector>

#include "gui/config_page_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTabBar;

namespace velora {

struct TComPortConfig {
  int BaudRate = 9600;
  int ByteSize = 8;
  QChar Parity = QLatin1Char('N');
  double StopBits = 1;
  int RxBuffer = 4096;
  int TxBuffer = 4096;
};

// The stored form of stop bits: "2", "1.5", else "1".
QString StopBitsText(double stopBits);

class TSerialPortsConfigPageForm : public TBaseConfigPageForm {
 public:
  TSerialPortsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
  const std::vector<TComPortConfig>& Ports() const { return fPorts; }

 private:
  void ShowPort(int index);
  TComPortConfig* Current();

  QStringList fNames;
  std::vector<TComPortConfig> fPorts;
  bool fShowing = false;
  QTabBar* tcComPorts;
  QGroupBox* gbSettings;
  QComboBox* cbBaudRate;
  QComboBox* cbByteSize;
  QComboBox* cbParity;
  QComboBox* cbStopBits;
  QLineEdit* edRxBuffer;
  QLineEdit* edTxBuffer;
  QCheckBox* cbShowAllPorts;
};

}  // namespace velora
