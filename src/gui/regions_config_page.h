// The regions of the station (regional programme splits that items and log interfaces can be
// limited to) and how many of them the playout uses.
#pragma once

#include "gui/config_page_form.h"

class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace velora {

class TRegionsConfigPageForm : public TBaseConfigPageForm {
 public:
  TRegionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // Rewrites the whole section, so that removed names leave no keys behind.
  void SavePermanently() override;

 private:
  QLineEdit* edActiveRegionCount;
  QSpinBox* udActiveRegionCount;
  QPlainTextEdit* memRegions;
};

}  // namespace velora
