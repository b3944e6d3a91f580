// The About window of the database manager: the product's picture, the version and the credits
// of the components the program is built on, and the header of the active translation catalogue.
#pragma once

#include "gui/base_instance_form.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace velora {

class TAboutForm : public TBaseInstanceForm {
 public:
  TAboutForm(QWidget* owner, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  QLabel* imgAbout;
  QLabel* lblRights;
  QTabWidget* pcAbout;
  QListWidget* lbCredits;
  QPlainTextEdit* memLocalization;
};

}  // namespace velora
