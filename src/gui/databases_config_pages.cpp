/*
 * Puts the instance's database list and its remote controller each on a configuration page that
 * shares a common list page base. The constructors hand the running list to that base, and the
 * permanent save turns it into numbered sections of the configuration. The connection test takes
 * the database of the current row, builds a second object from its class and values, and connects
 * that one. Without instance services a page is given no list, so the test and the save both check
 * before they use one.
 */
#include "gui/databases_config_pages.h"

#include <QMessageBox>
#include <QToolBar>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "framework/error_log.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/list_tree_views.h"

namespace velora {

void TestDatabaseConnection(const Ref<IInstanceData>& instance, const Ref<IDatabase>& database) {
  Ref<IConfigValues> values = database->GetConfig();
  // The class ID of the original selects the class of the copy, so the test goes through the same
  // kind of connection. If no object with an IDatabase interface comes back, the test ends in an
  // exception.
  auto copy = Supports<IDatabase>(
      CreateInstanceByClassID(FactoryOf(instance).GetClasses(QString::fromLatin1(IDatabase::IID)),
                              instance, database->GetObjectClassID()));
  if (!copy) throw EIntfCastError(QStringLiteral("Interface not supported"));
  copy->SetConfig(values);
  // The guard must exist before SetActiveSync is called, because only then does it also disconnect
  // when that call throws. Its destructor swallows errors since an exception leaving a destructor
  // terminates the program.
  struct TDisconnect {
    Ref<IDatabase> db;
    ~TDisconnect() {
      try {
        db->SetActive(false);
      } catch (...) {
        // The connection's own error is the one to report.
      }
    }
  } disconnect{copy};
  copy->SetActiveSync();
}

// ---------------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TDatabasesConfigPageForm, RuntimeConfigPageAttribute())
QString TDatabasesConfigPageForm::GetPath() { return Tr("Databases"); }

TDatabasesConfigPageForm::TDatabasesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   bool runtime)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  acTest_ = tbToolbar_->addAction(Tr("Test"));
  acTest_->setObjectName(QStringLiteral("acTest"));
  tbToolbar_->widgetForAction(acTest_)->setObjectName(QStringLiteral("tbTest"));
  connect(acTest_, &QAction::triggered, this, [this] { TestClick(); });
  IInstanceServices* services = Services();
  if (Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr)
    SetList(databases);
  // While the base constructor runs, a virtual call cannot reach this class's override, so the
  // state of the new action has to be set here, after the action exists and the list is in place.
  UpdateActions();
}

void TDatabasesConfigPageForm::UpdateActions() {
  TConfigObjectListConfigPageForm::UpdateActions();
  if (acTest_)
    acTest_->setEnabled(fTreeView && fTreeView->GetList() && fTreeView->currentIndex().isValid());
}

void TDatabasesConfigPageForm::TestClick() {
  if (!fTreeView) return;
  const QModelIndex current = fTreeView->currentIndex();
  if (!current.isValid()) return;
  // The row number of the view serves as the node number in the list. An item that is no IDatabase
  // ends the click silently.
  auto database = Supports<IDatabase>(fTreeView->GetListItemOfNode(current.row()));
  if (!database) return;
  try {
    TestDatabaseConnection(Instance(), database);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, GetProductName(), ErrorText(e));
    return;
  }
  QMessageBox::information(this, GetProductName(), Tr("Database connection OK!"));
}

void TDatabasesConfigPageForm::SavePermanently() {
  TConfigObjectListConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  // Without a list nothing is written here, so the stored database sections are not replaced by an
  // empty set.
  if (!config || !ConfigObjectList()) return;
  config->WriteMultiSectionValues(ccDatabase, QStringLiteral("Database"),
                                  ConfigObjectList()->GetConfig());
}

// ---------------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TRemotesConfigPageForm, RuntimeConfigPageAttribute())
QString TRemotesConfigPageForm::GetPath() { return Tr("Remote Control"); }

TRemotesConfigPageForm::TRemotesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                               bool runtime)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IInstanceServices* services = Services();
  if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr)
    SetList(remotes);
}

void TRemotesConfigPageForm::SavePermanently() {
  TConfigObjectListConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config || !ConfigObjectList()) return;
  // Sections an earlier load left out behind a gap in the numbering are written back after the
  // list, not erased.
  IInstanceServices* services = Services();
  Ref<IRemoteController> controller = services ? services->GetRemoteController() : nullptr;
  Ref<IConfigValuesList> sections = ConfigObjectList()->GetConfig();
  // The controller is needed to find the left-out sections. Without one, the sections of the list
  // are written alone.
  config->WriteMultiSectionValues(ccRemote, QStringLiteral("Remote"),
                                  controller ? RemoteSectionsToSave(*controller, sections) : sections);
}

}  // namespace velora
