/*
 * Makes the administration windows available by class name, so that a caller can open one without
 * knowing its type. RegisterDBAdminForms gives the factory one adapter per window, holding a
 * function that builds the window on a connection. CreateRegisteredDBForm later searches the
 * factory for the class name and has the matching adapter build the window. Registration must
 * therefore come before the first lookup.
 */
#include "musicdb_ui/db_admin_forms.h"

#include "application/factory.h"
#include "musicdb/db_connection.h"
#include "musicdb/sql_backend.h"
#include "musicdb_ui/db_admin_config_form.h"
#include "musicdb_ui/db_admin_dump_form.h"
#include "musicdb_ui/db_admin_templates.h"
#include "musicdb_ui/db_advertising_forms.h"
#include "musicdb_ui/sql_console_form.h"

namespace velora {

// The base class wants a creator that gets no connection. These windows cannot work without one,
// so that creator throws and the real one is kept in create_.
TDBFormAdapter::TDBFormAdapter(const TClassInfo& info, TCreateDBForm create)
    : TBaseInstanceFormAdapter(info,
                               [](QWidget*, const Ref<IInstanceData>&) -> TBaseInstanceForm* {
                                 throw Exception(QStringLiteral("Use CreateDBForm."));
                               }),
      create_(std::move(create)) {}

// The class name serves as object name only when the window has not set one itself. A null result
// from the creator is passed on to the caller.
QWidget* TDBFormAdapter::CreateDBForm(QWidget* owner, const Ref<TBaseDBConnection>& database,
                                      const Ref<IInstanceData>& instance) {
  QWidget* form = create_(owner, database, instance);
  if (form && form->objectName().isEmpty()) form->setObjectName(Info().ClassName());
  return form;
}

namespace {

// The SQL connection under a connection whose backend runs in this process; the console is
// offered for those only.
Ref<ISQLConnection> SQLConnectionOf(const Ref<TBaseDBConnection>& database) {
  // The cast gives null both for a missing backend and for one of another kind, so both end in the
  // same exception.
  auto backend = std::dynamic_pointer_cast<ISQLDBBackend>(database->GetBackend());
  if (!backend) throw Exception(QStringLiteral("The database is not connected."));
  return backend->GetConnection();
}

}  // namespace

// Each creator is a small lambda that brings the common argument list into the order its window's
// constructor expects.
void RegisterDBAdminForms(IFactory& factory) {
  const QString iid = QString::fromLatin1(IInstanceFormAdapter::IID);
  // The dialogs are no instance forms and have no descriptor of their own: one by name.
  static const TClassInfo dumpInfo(QStringLiteral("TDBAdminDumpForm"), nullptr, {});
  // Static like the one above, so that the descriptors stay valid after this function has
  // returned.
  static const TClassInfo consoleInfo(QStringLiteral("TSimpleSQLConsoleForm"), nullptr, {});
  factory.RegisterClass(
      iid,
      std::make_shared<TDBFormAdapter>(
          TDBAdminTemplatesForm::ClassInfo(),
          [](QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) -> QWidget* {
            return new TDBAdminTemplatesForm(owner, database, instance);
          }),
      0);
  factory.RegisterClass(
      iid,
      std::make_shared<TDBFormAdapter>(
          TDBAdminConfigForm::ClassInfo(),
          [](QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) -> QWidget* {
            return new TDBAdminConfigForm(owner, database, instance);
          }),
      0);
  factory.RegisterClass(
      iid,
      std::make_shared<TDBFormAdapter>(
          TDBAdvertisingSettingsForm::ClassInfo(),
          [](QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) -> QWidget* {
            return new TDBAdvertisingSettingsForm(owner, database, instance);
          }),
      0);
  factory.RegisterClass(
      iid,
      std::make_shared<TDBFormAdapter>(
          dumpInfo,
          [](QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) -> QWidget* {
            // This constructor takes the instance before the connection, the other way round from
            // the forms above.
            return new TDBAdminDumpForm(owner, instance, database);
          }),
      0);
  factory.RegisterClass(
      iid,
      std::make_shared<TDBFormAdapter>(
          consoleInfo,
          [](QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>&) -> QWidget* {
            // The connection is looked up before the console's constructor runs, so without an SQL
            // backend the exception reaches the caller and no window appears.
            return new TSimpleSQLConsoleForm(owner, SQLConnectionOf(database));
          }),
      0);
}

// Classes that are not database form adapters are skipped, since ordinary instance forms can be
// registered under the same interface ID. The first adapter that supports the name wins.
QWidget* CreateRegisteredDBForm(IFactory& factory, const QString& className, QWidget* owner,
                                const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) {
  for (const Ref<IFactoryClass>& cls : factory.GetClasses(QString::fromLatin1(IInstanceFormAdapter::IID))) {
    auto adapter = std::dynamic_pointer_cast<IDBFormAdapter>(cls);
    if (adapter && cls->SupportsClassID(className)) return adapter->CreateDBForm(owner, database, instance);
  }
  return nullptr;
}

}  // namespace velora
