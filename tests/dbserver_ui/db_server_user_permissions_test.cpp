// The database user form with the music database dialogs loaded: its "Permissions" tab holds the
// music database's permission form, and what is edited there reaches the user's permissions.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/instance_data.h"
#include "dbserver/db_server_user.h"
#include "dbserver_ui/db_server_user_form.h"
#include "dbserver_ui/db_server_window.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_permissions_form.h"
#include "musicdb_ui/musicdb_gui_module.h"

namespace velora::test {
namespace {

// In contrast to a stand-alone permission form, the edits here pass through the user form's OK, so
// the test shows that one click saves both.
TEST(DBServerUserPermissions, TheUserFormEmbedsTheMusicDatabasesPermissionForm) {
  QTemporaryDir root;
  // TMusicDBGUIModule is the addition that matters: it brings the permission form that the tab is
  // expected to embed.
  const TModuleClassList modules{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass(),
                                 &TMusicDBGUIModule::ModuleClass(), &TDBServerModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
  instance->Initialize();
  {
    // The inner block releases the form, then the adapter and the user, before the instance is
    // finalized. Moving Finalize inside would leave them alive past it.
    auto user = std::dynamic_pointer_cast<TDBServerUser>(
        instance->GetFactory()->CreateObject(QString::fromLatin1(IDBServerUser::IID), 0));
    ASSERT_TRUE(user);
    user->SetPasswordRounds(1000);
    user->SetLogin(QStringLiteral("dj1"));
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance, user);
    ASSERT_TRUE(adapter);
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, instance, user, nullptr));
    form->SetEmbedded(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* embedded = static_cast<TDBServerUserConfigForm*>(form.get())->PermissionsForm();
    ASSERT_TRUE(dynamic_cast<TDBPermissionsConfigForm*>(embedded));
    // A new user starts read-only with nothing granted.
    auto* level = Find<QComboBox>(embedded, QStringLiteral("cbUserLevel"));
    auto* general = Find<QListWidget>(embedded, QStringLiteral("clbGeneralPermissions"));
    ASSERT_TRUE(level && general);
    EXPECT_EQ(level->currentText(), QStringLiteral("read-only"));
    level->setFocus();
    // One step down from "read-only" selects the next level, which the check after saving expects
    // to be ulStudio.
    QTest::keyClick(level, Qt::Key_Down);
    // visualItemRect gives viewport coordinates, so the click goes to the viewport. Ten pixels
    // from the left edge it meets the check box, where a click on the caption would only select
    // the row.
    const QRect download = general->visualItemRect(general->item(0));
    QTest::mouseClick(general->viewport(), Qt::LeftButton, {}, QPoint(download.left() + 10, download.center().y()));
    auto* stations = Find<QLineEdit>(embedded, QStringLiteral("edStations"));
    stations->setFocus();
    QTest::keyClicks(stations, QStringLiteral("2"));
    // The embedded form has a hidden btnOK of its own, so visibility picks the right one. Once the
    // form has closed, buttons later in the list are no longer visible and are passed over.
    for (QPushButton* ok : form->findChildren<QPushButton*>(QStringLiteral("btnOK")))
      if (ok->isVisible()) QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    Ref<IDBPermissions> permissions = user->GetPermissions();
    EXPECT_EQ(permissions->GetUserLevel(), ulStudio);
    // Equality with a set of one element shows both that the clicked permission was granted and
    // that no other was.
    EXPECT_EQ(permissions->GetGeneralPermissions(), TDBGeneralPermissions{gpDownloadFiles});
    EXPECT_EQ(permissions->GetStations(), QStringLiteral("2"));
  }
  instance->Finalize();
}

}  // namespace
}  // namespace velora
