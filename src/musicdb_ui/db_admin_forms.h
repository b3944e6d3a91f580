// The administration windows of a music database (templates, clone, SQL console) register with
// the factory as form adapters under their class names, so that each window arrives with the
// module that builds it and the manager window only names it. Such a window always works on one
// connection: the manager hands it the connection it shows.
#pragma once

#include <functional>

#include "gui/base_instance_form.h"

namespace velora {

class IFactory;
class TBaseDBConnection;

// A form adapter whose windows are made on a connection.
class IDBFormAdapter : public virtual IInterface {
 public:
  static constexpr const char* IID = "{6C0E4B8A-3F1D-4E52-9A7B-2D5C8E1F4A93}";
  // A new window on the connection, not yet shown; a window without an object name of its own
  // gets its class name.
  virtual QWidget* CreateDBForm(QWidget* owner, const Ref<TBaseDBConnection>& database,
                                const Ref<IInstanceData>& instance) = 0;
};

class TDBFormAdapter : public TBaseInstanceFormAdapter, public virtual IDBFormAdapter {
 public:
  using TCreateDBForm =
      std::function<QWidget*(QWidget*, const Ref<TBaseDBConnection>&, const Ref<IInstanceData>&)>;
  // `info` names the class; CreateForm without a connection raises "Use CreateDBForm.".
  TDBFormAdapter(const TClassInfo& info, TCreateDBForm create);
  QWidget* CreateDBForm(QWidget* owner, const Ref<TBaseDBConnection>& database,
                        const Ref<IInstanceData>& instance) override;

 private:
  TCreateDBForm create_;
};

// Registers the administration windows this library builds as IInstanceFormAdapter classes.
void RegisterDBAdminForms(IFactory& factory);

// The registered window of that class on the connection, or nullptr when no module offers it.
QWidget* CreateRegisteredDBForm(IFactory& factory, const QString& className, QWidget* owner,
                                const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance);

}  // namespace velora
