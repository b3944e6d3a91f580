// The standard attributes page on a real instance over a temporary root folder: it edits a clone,
// Save hands the clone to the running list, SavePermanently writes the attribute file and drops
// the older settings section, and an attribute file it cannot replace refuses the whole save.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/standard_attributes_page.h"
#include "editors_test_support.h"
#include "gui/config_dialog.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

Ref<IStandardAttributeList> Running(const Ref<IInstanceData>& instance) {
  return GuiServices(instance)->GetStandardAttributes();
}

class StandardAttributesPage : public ::testing::Test {
 protected:
  QTemporaryDir root_;
  test::TGUIInstance gui_{root_.path()};
  QString File() const { return GuiServices(gui_.instance)->GetConfigFolder() + "/" + kStandardAttributesFileName; }
};

TEST_F(StandardAttributesPage, ConfigureEditsTheCloneAndSaveCopiesItAndWritesTheFile) {
  Running(gui_.instance)->AddAttribute("Genre", akDropDown, {"Pop", "Rock"});
  GuiServices(gui_.instance)->GetConfig()->WriteString(ccGUI, "Attributes", "Mood", "select:a;b");
  TStandardAttributesConfigPageForm page(nullptr, gui_.instance, true);
  page.resize(700, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(page.TreeView()->header()->sectionSize(1), 300);
  EXPECT_EQ(page.TreeView()->model()->headerData(0, Qt::Horizontal).toString(), "Name");
  ASSERT_NE(page.EditedList(), Running(gui_.instance));
  ASSERT_EQ(page.EditedList()->GetCount(), 1);

  // Select the row with the mouse, then "Configure": the attribute's form, renamed by typing.
  auto* view = page.TreeView();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  TModalResponder responder({[](QWidget* modal) {
    auto* name = Find<QLineEdit>(modal, "edName");
    name->selectAll();
    QTest::keyClicks(name, "Style");
    QTest::mouseClick(Find<QPushButton>(modal, "btnOK"), Qt::LeftButton);
  }});
  QTest::mouseClick(Find<QToolButton>(&page, "tbEdit"), Qt::LeftButton);
  EXPECT_EQ(page.EditedList()->GetItem(0)->GetName(), "Style");
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), "Style");
  EXPECT_EQ(Running(gui_.instance)->GetItem(0)->GetName(), "Genre") << "only the clone is edited";

  page.Validate();
  page.Save();
  EXPECT_EQ(Running(gui_.instance)->GetItem(0)->GetName(), "Style");
  page.SavePermanently();
  EXPECT_FALSE(GuiServices(gui_.instance)->GetConfig()->SectionExists(ccGUI, "Attributes"));
  QFile file(File());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.contains("Style")) << text.toStdString();
  EXPECT_FALSE(text.contains("Genre")) << text.toStdString();
}

TEST_F(StandardAttributesPage, AnUntouchedPageStillReplacesTheFileAndTheOlderSection) {
  GuiServices(gui_.instance)->GetConfig()->WriteString(ccGUI, "Attributes", "Mood", "check:");
  {
    TConfigForm dialog(gui_.instance);
    ASSERT_TRUE(dialog.SaveAll());
  }
  EXPECT_TRUE(QFile::exists(File()));
  Ref<IConfiguration> config = CreateIniFileConfiguration(root_.path() + "/config/");
  EXPECT_FALSE(config->SectionExists(ccGUI, "Attributes"));
}

TEST_F(StandardAttributesPage, AnAttributeFileItCannotReplaceIsRefusedInValidate) {
  Running(gui_.instance)->AddAttribute("Genre", akSingleLine, {});
  // A folder where the file belongs cannot be replaced, whoever runs the test.
  ASSERT_TRUE(QDir().mkpath(File()));
  TStandardAttributesConfigPageForm page(nullptr, gui_.instance, true);
  page.EditedList()->AddAttribute("Year", akSingleLine, {});
  EXPECT_THROW(page.Validate(), std::exception);
  EXPECT_EQ(Running(gui_.instance)->GetCount(), 1) << "the running list is left alone";
  EXPECT_TRUE(QFileInfo(File()).isDir());
}

}  // namespace
}  // namespace velora
