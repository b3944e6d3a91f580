/*
 * Hands the instance and class description on to the base form and keeps the database connection
 * for the forms derived from it.
 */
#include "musicdb_ui/base_db_form.h"

namespace velora {

const TClassInfo& TBaseDBForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBForm, TBaseInstanceForm>();
  return info;
}

TBaseDBForm::TBaseDBForm(QWidget* owner, Ref<TBaseDBConnection> database,
                         Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info), fDatabase(std::move(database)) {}

}  // namespace velora
