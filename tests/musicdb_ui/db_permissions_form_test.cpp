// The permission form: found for a permission set through the module's registry, the user levels
// in their order, and a set edited with mouse and keys written back on OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/instance_data.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_permissions_form.h"
#include "musicdb_ui/musicdb_gui_module.h"

namespace velora {
namespace {

using test::Find;

class DBPermissionsForm : public ::testing::Test {
 protected:
  DBPermissionsForm() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
  }
  ~DBPermissionsForm() override { instance->Finalize(); }

  // The form of the registry for `permissions`, shown as a dialog.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<TDBPermissions>& permissions) {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance, permissions);
    EXPECT_NE(adapter, nullptr);
    if (!adapter) return nullptr;
    EXPECT_EQ(adapter->SupportsObject(permissions), 1);
    std::unique_ptr<TBaseConfigForm> form(
        adapter->CreateEmbeddedConfigForm(nullptr, instance, permissions, nullptr));
    form->SetEmbedded(false);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // Clicks the check box of the list's entry `row`.
  static void ClickCheck(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
  }

  QTemporaryDir root;
  const TModuleClassList modules{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass(),
                                 &TMusicDBGUIModule::ModuleClass()};
  Ref<TInstanceData> instance;
};

TEST_F(DBPermissionsForm, ShowsTheLevelsInOrderAndWritesTheEditedSetBackOnOK) {
  auto permissions = CreateObject<TDBPermissions>(instance);
  permissions->SetUserLevel(ulDJ);
  permissions->SetGeneralPermissions(TDBGeneralPermissions{gpDownloadFiles});
  permissions->SetStations(QStringLiteral("1 3"));
  std::unique_ptr<TBaseConfigForm> form = Open(permissions);
  ASSERT_TRUE(form);
  ASSERT_NE(dynamic_cast<TDBPermissionsConfigForm*>(form.get()), nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit Permissions"));

  auto* level = Find<QComboBox>(form.get(), QStringLiteral("cbUserLevel"));
  auto* general = Find<QListWidget>(form.get(), QStringLiteral("clbGeneralPermissions"));
  auto* stations = Find<QLineEdit>(form.get(), QStringLiteral("edStations"));
  ASSERT_TRUE(level && general && stations);
  QStringList captions;
  for (int i = 0; i < level->count(); ++i) captions << level->itemText(i);
  EXPECT_EQ(captions, (QStringList{QStringLiteral("read-only"), QStringLiteral("Studio"),
                                   QStringLiteral("DJ"), QStringLiteral("Folder Manager"),
                                   QStringLiteral("Manager"), QStringLiteral("Administrator")}));
  EXPECT_EQ(level->currentText(), QStringLiteral("DJ"));
  ASSERT_EQ(general->count(), 2);
  EXPECT_EQ(general->item(0)->text(), QStringLiteral("Export/download audio files"));
  EXPECT_EQ(general->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(general->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(stations->text(), QStringLiteral("1 3"));

  // Two levels up, the download permission off and the deletion on, one more station.
  level->setFocus();
  QTest::keyClick(level, Qt::Key_Down);
  QTest::keyClick(level, Qt::Key_Down);
  EXPECT_EQ(level->currentText(), QStringLiteral("Manager"));
  ClickCheck(general, 0);
  ClickCheck(general, 1);
  stations->setFocus();
  QTest::keyClick(stations, Qt::Key_End);
  QTest::keyClicks(stations, QStringLiteral(", 7"));
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(permissions->GetUserLevel(), ulManager);
  EXPECT_EQ(permissions->GetGeneralPermissions(), TDBGeneralPermissions{gpDeleteFiles});
  EXPECT_EQ(permissions->GetStations(), QStringLiteral("1 3, 7"));

  // A second form shows what the first one stored; with nothing checked and the stations
  // cleared, the set has no general permission and names no station.
  form = Open(permissions);
  ASSERT_TRUE(form);
  general = Find<QListWidget>(form.get(), QStringLiteral("clbGeneralPermissions"));
  EXPECT_EQ(Find<QComboBox>(form.get(), QStringLiteral("cbUserLevel"))->currentText(),
            QStringLiteral("Manager"));
  EXPECT_EQ(general->item(1)->checkState(), Qt::Checked);
  ClickCheck(general, 1);
  Find<QLineEdit>(form.get(), QStringLiteral("edStations"))->clear();
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  EXPECT_EQ(permissions->GetGeneralPermissions(), TDBGeneralPermissions{});
  EXPECT_EQ(permissions->GetStations(), QString());
  EXPECT_EQ(permissions->GetUserLevel(), ulManager);
}

}  // namespace
}  // namespace velora
