// The station's advertising settings: the dialog that edits the blocks of the configuration kept
// as the station value "AdvertisingConfig", and the dialog of the hour template position that
// places one of those blocks.
#pragma once

#include "musicdb/db_advertising.h"
#include "musicdb_ui/db_template_item_forms.h"

class QComboBox;

namespace velora {

// An hour template position that places an advertising block: the block is chosen from the
// station's configuration.
class TAdvertisingDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TAdvertisingDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                       void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbBlock_;
};

}  // namespace velora
