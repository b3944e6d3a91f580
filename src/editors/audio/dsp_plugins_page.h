// The page that shows a chain of DSP plug-ins: the list with "Add...", "Remove" and "Configure",
// and below it the level before ("In") and after ("Out") the whole chain. A new plug-in joins the
// chain before its dialog opens, so it is heard and metered while it is being set up, and leaves
// it again when that dialog is cancelled. Owners of chains (the mixdown window, the encoders)
// embed it.
#pragma once

#include "gui/list_config_pages.h"

class QBoxLayout;

namespace velora {

class TPeakmeter;

class TBassDSPPluginsConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  TBassDSPPluginsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();

  void SetList(const Ref<IBaseList>& list) override;
  TPeakmeter* InMeter() const { return fInMeter; }
  TPeakmeter* OutMeter() const { return fOutMeter; }

 private:
  TPeakmeter* fInMeter;
  TPeakmeter* fOutMeter;
};

// A row of 32 pixels: a 46-pixel caption and a horizontal meter filling the rest, added to
// `layout`. The DSP dialogs show the same rows.
TPeakmeter* AddMeterRow(QWidget* owner, QBoxLayout* layout, const Ref<IInstanceData>& instance,
                        const QString& caption, const QString& name);

}  // namespace velora
