// The configuration pages of the operator interface, which the playout module gives the factory
// (so they show only where that module is loaded): the general GUI page with the main window's
// monitor and options, the interface language, the global progress bar's update interval and the
// status bar clock's format. The main form and its panels read these values when they are made.
#pragma once

#include <vector>

#include "application/module.h"
#include "gui/config_page_form.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace velora {

class TGUIConfigPageForm : public TBaseConfigPageForm {
 public:
  TGUIConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QComboBox* cbMonitor;
  QComboBox* cbLocale;
  QSpinBox* seProgressBarUpdateInterval;
  QLineEdit* edClockFormat;
  QListWidget* clbMainFormOptions;
};

// The languages the language box offers: "en" first, then each language whose folder below the
// program's catalogue folder holds a catalogue of the program's text domain, by name.
QStringList CatalogueLanguages();

// The pages with their priorities (the cart wall's pages among them), for SetPlayoutModuleForms.
std::vector<TModuleAttribute> PlayoutConfigPageAttributes();

}  // namespace velora
