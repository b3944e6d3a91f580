// "Import Playlist Contents": the filter index names the importer class, OK waits for files, a
// choice without a format gives no importer, and the choices come back in the next dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <typeinfo>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_data.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "model/core_module.h"
#include "musicdb_ui/db_import_select_files_form.h"

namespace velora {
namespace {

class ImportSelectFiles : public ::testing::Test {
protected:
  ImportSelectFiles() {
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
  }
  ~ImportSelectFiles() override { instance->Finalize(); }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

TEST_F(ImportSelectFiles, FilterIndexNamesTheImporterAndTheChoicesAreKept) {
  // The classes in filter order, one per filter entry.
  std::vector<Ref<IFactoryClass>> classes;
  for (const auto& importer : instance->GetFactory()->GetClasses(IID_IPlaylistImporter))
    if (auto storage = Supports<IFileStorageClass>(importer))
      for (int i = 0; i < storage->GetFileFilter()->GetCount(); ++i) classes.push_back(importer);
  ASSERT_GE(classes.size(), 2u);

  auto form = std::make_unique<TDBPlaylistImportSelectFilesForm>(nullptr, instance);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Import Playlist Contents"));
  form->show();
  auto* ok = form->findChild<QPushButton*>(QStringLiteral("btnOK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("cbFileStyle"))->currentText(), QStringLiteral("One file per day"));
  EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("cbSplitMode"))->currentText(), QStringLiteral("Automatic"));

  // The dialog is given the filters and the stored index; the second filter is chosen.
  QStringList offered;
  int offeredIndex = 0;
  form->OnChooseFiles = [&](const QStringList& filters, QStringList& oFiles, int& ioIndex) {
    offered = filters;
    offeredIndex = ioIndex;
    oFiles = {QStringLiteral("/logs/240305.txt"), QStringLiteral("/logs/240306.txt")};
    ioIndex = 2;
    return true;
  };
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnSelect")), Qt::LeftButton);
  EXPECT_EQ(offered.size(), int(classes.size()));
  EXPECT_EQ(offeredIndex, 1);
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(form->GetFilenames(), (QStringList{"/logs/240305.txt", "/logs/240306.txt"}));
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblFileFormat"))->text(), classes[1]->GetClassDescription());
  // The importer is an object of the second filter's class.
  Ref<IPlaylistImporter> importer = form->GetImporter();
  ASSERT_NE(importer, nullptr);
  const Ref<IInterface> expected = classes[1]->CreateInstance(instance);
  EXPECT_EQ(typeid(*importer.get()), typeid(*expected.get()));

  auto* style = form->findChild<QComboBox*>(QStringLiteral("cbFileStyle"));
  QTest::keyClick(style, Qt::Key_Down);
  auto* split = form->findChild<QComboBox*>(QStringLiteral("cbSplitMode"));
  split->setCurrentIndex(smTitle);
  auto* parameter = form->findChild<QLineEdit*>(QStringLiteral("edSplitParameter"));
  QTest::keyClicks(parameter, QStringLiteral("News"));
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->GetImportStyle(), isHour);
  EXPECT_EQ(form->GetHourSplitMode(), smTitle);
  EXPECT_EQ(form->GetHourSplitParameter(), QStringLiteral("News"));

  // The next dialog offers the same choices, the file dialog the same filter.
  form = std::make_unique<TDBPlaylistImportSelectFilesForm>(nullptr, instance);
  EXPECT_EQ(form->GetImportStyle(), isHour);
  EXPECT_EQ(form->GetHourSplitMode(), smTitle);
  EXPECT_EQ(form->GetHourSplitParameter(), QStringLiteral("News"));
  EXPECT_EQ(form->FilterIndex(), 2);
  form->OnChooseFiles = [&](const QStringList&, QStringList& oFiles, int& ioIndex) {
    offeredIndex = ioIndex;
    oFiles = {QStringLiteral("/logs/a.txt")};
    // A choice that names no filter.
    ioIndex = 0;
    return true;
  };
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnSelect")), Qt::LeftButton);
  EXPECT_EQ(offeredIndex, 2);
  QString failure;
  try {
    form->GetImporter();
  } catch (const Exception& e) {
    failure = e.Message();
  }
  EXPECT_EQ(failure, QStringLiteral("Invalid file format."));
}

}  // namespace
}  // namespace velora
