// The base of the windows and dialogs that work on one music database connection.
#pragma once

#include "gui/base_instance_form.h"
#include "musicdb/db_connection.h"

namespace velora {

class TBaseDBForm : public TBaseInstanceForm {
 public:
  TBaseDBForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance,
              const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  const Ref<TBaseDBConnection>& Database() const { return fDatabase; }

 protected:
  Ref<TBaseDBConnection> fDatabase;
};

}  // namespace velora
