// The page of the SMTP settings with which the program sends its e-mail (script and action
// notifications, reports), with a test mail sent through the saved settings.
#pragma once

#include "gui/config_page_form.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace velora {

class TSMTPConfigPageForm : public TBaseConfigPageForm {
 public:
  TSMTPConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
  // Saves (after asking), asks for the recipient and sends the test mail; errors are shown.
  void SendTestMail();

 private:
  QLineEdit* edHost;
  QLineEdit* edPort;
  QComboBox* cbEncryption;
  QLineEdit* edUser;
  QLineEdit* edPassword;
  QLineEdit* edSenderAddress;
  QLineEdit* edDefaultRecipient;
  QPushButton* btnTest;
  QString fLastTestRecipient;
  bool fTestRecipientUsed = false;
};

}  // namespace velora
