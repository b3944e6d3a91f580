// The standard attributes page on a real instance over a temporary root folder: it edits a clone,
// Save hands the clone to the running list, SavePermanently writes the attribute file and drops
// the older settings section, an attribute file it cannot replace refuses the whole save, and a
// later page that fails takes the running list and the file back with the configuration.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/standard_attributes_page.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "gui/config_dialog.h"
#include "gui/config_page_form.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

Ref<IStandardAttributeList> Running(const Ref<IInstanceData>& instance) {
  return GuiServices(instance)->GetStandardAttributes();
}

QStringList Names(const Ref<IStandardAttributeList>& list) {
  QStringList names;
  for (int i = 0; i < list->GetCount(); ++i) names << list->GetItem(i)->GetName();
  return names;
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page filed after every other one whose Save fails while the switch is on.
bool gLastPageFails = false;
class TFailingLastPage : public TBaseConfigPageForm {
 public:
  TFailingLastPage(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
      : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TFailingLastPage, TBaseConfigPageForm>(
        {ClassIDAttribute("TFailingLastPage")});
    return info;
  }
  static QString GetPath() { return QStringLiteral("Advanced\\Last"); }
  void Save() override {
    if (gLastPageFails) throw EMessage(QStringLiteral("Device gone"));
  }
};

class StandardAttributesPage : public ::testing::Test {
 protected:
  StandardAttributesPage() { gLastPageFails = false; }
  QTemporaryDir root_;
  test::TGUIInstance gui_{root_.path()};
  QString File() const {
    return GuiServices(gui_.instance)->GetConfigFolder() + "/" + kStandardAttributesFileName;
  }
  // The dialog, shown, past the import question of a fresh configuration (asked only while the
  // main settings have never been saved).
  std::unique_ptr<TConfigForm> ShowDialog() {
    const bool asks = !GuiServices(gui_.instance)->GetConfig()->ConfigExists(ccMain);
    auto dialog = std::make_unique<TConfigForm>(gui_.instance);
    TModalResponder responder({[](QWidget* modal) {
      qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    }});
    dialog->show();
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return (!asks || responder.Done()) && !QApplication::activeModalWidget(); }));
    return dialog;
  }
  // By the page list: the pages are no meta-object classes of their own, which findChild needs.
  static TStandardAttributesConfigPageForm* PageOf(TConfigForm& dialog) {
    for (TBaseConfigPageForm* page : dialog.Pages())
      if (auto* found = dynamic_cast<TStandardAttributesConfigPageForm*>(page)) return found;
    return nullptr;
  }
};

// As the program starts it (core module only, nothing in the list yet): "Add" is enabled and a
// click on it adds one definition to the edited list.
TEST_F(StandardAttributesPage, AddIsEnabledWithTheCoreModuleAndAddsADefinition) {
  TStandardAttributesConfigPageForm page(nullptr, gui_.instance, false);
  page.resize(700, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  ASSERT_NE(page.EditedList(), nullptr);
  ASSERT_EQ(page.EditedList()->GetCount(), 0);
  auto* add = page.findChild<QToolButton*>("tbAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->isEnabled());
  // The new definition's form opens at once: named by typing, then OK.
  TModalResponder responder({[](QWidget* modal) {
    QTest::keyClicks(Find<QLineEdit>(modal, "edName"), "Mood");
    QTest::mouseClick(Find<QPushButton>(modal, "btnOK"), Qt::LeftButton);
  }});
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(responder.Done());
  ASSERT_EQ(page.EditedList()->GetCount(), 1);
  EXPECT_EQ(page.EditedList()->GetItem(0)->GetName(), "Mood");
  EXPECT_EQ(Running(gui_.instance)->GetCount(), 0);  // the running list changes on Save only
}

// "Auto Setup..." asks with the ten common fields in their order; Yes adds the ones the list does
// not hold yet behind it, No leaves the list alone.
TEST_F(StandardAttributesPage, AutoSetupAsksThenMergesTheCommonFields) {
  TStandardAttributesConfigPageForm page(nullptr, gui_.instance, false);
  page.resize(700, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  page.EditedList()->AddAttribute("Genre", akMultiLine, {});
  page.EditedList()->AddAttribute("Mood", akSingleLine, {});
  QAction* autoSetup = page.findChild<QAction*>("acAutoSetup");
  ASSERT_NE(autoSetup, nullptr);
  const QString question =
      "The following commonly used fields will be added to the attribute list:\r\r"
      "Year, Album, Track, Genre, Composer, Label, Labelcode, ISRC, Language, Speed\r\r"
      "You can delete or rearrange the fields at any time.";
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString asked;
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      asked = box->text();
      box->button(answer)->click();
    }});
    autoSetup->trigger();
    EXPECT_TRUE(responder.Done());
    EXPECT_EQ(asked, question);
    if (answer == QMessageBox::No) {
      EXPECT_EQ(Names(page.EditedList()), QStringList({"Genre", "Mood"}));
    }
  }
  EXPECT_EQ(Names(page.EditedList()),
            QStringList({"Genre", "Mood", "Year", "Album", "Track", "Composer", "Label", "Labelcode",
                         "ISRC", "Language", "Speed"}));
  // The kept "Genre" is the list's own; the new "Speed" offers its three speeds.
  EXPECT_EQ(page.EditedList()->FindByName("Genre")->GetKind(), akMultiLine);
  Ref<IStandardAttribute> speed = page.EditedList()->FindByName("Speed");
  EXPECT_EQ(speed->GetKind(), akDropDown);
  EXPECT_EQ(speed->GetValues()->GetCount(), 3);
  EXPECT_EQ(speed->GetValues()->GetItem(2), "Fast");
  EXPECT_EQ(page.EditedList()->FindByName("Label")->GetKind(), akDropDown);
  test::RunEventsUntil([&] { return page.TreeView()->model()->rowCount() == 11; }, 2000);
  EXPECT_EQ(page.TreeView()->model()->rowCount(), 11);
}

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
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(0, 0)).center());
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

// In the dialog: Save refuses an attribute file it cannot replace, the error box names the page
// and is answered with Return, and the dialog stays open with nothing saved; once the file can be
// written the same dialog saves and closes.
TEST_F(StandardAttributesPage, TheDialogShowsTheRefusalAndSavesOnceTheFileCanBeWritten) {
  Running(gui_.instance)->AddAttribute("Genre", akSingleLine, {});
  ASSERT_TRUE(QDir().mkpath(File()));
  auto dialog = ShowDialog();
  TStandardAttributesConfigPageForm* page = PageOf(*dialog);
  ASSERT_NE(page, nullptr);
  page->EditedList()->AddAttribute("Year", akSingleLine, {});
  auto* save = Find<QPushButton>(dialog.get(), "btnSave");
  QString message;
  {
    TModalResponder responder({[&](QWidget* modal) {
      message = qobject_cast<QMessageBox*>(modal)->text();
      QTest::keyClick(modal, Qt::Key_Return);
    }});
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil(
        [&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_TRUE(message.startsWith("Miscellaneous\\Standard Attributes: Cannot write"))
      << message.toStdString();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Names(Running(gui_.instance)), QStringList{"Genre"});

  ASSERT_TRUE(QDir(File()).removeRecursively());
  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(Names(Running(gui_.instance)), (QStringList{"Genre", "Year"}));
  EXPECT_TRUE(QString::fromUtf8(Contents(File())).contains("Year"));
}

// A page saved after this one fails: the running list gets its contents back and the attribute
// file its bytes (or goes, when the save made it), as the configuration files do.
TEST_F(StandardAttributesPage, ALaterPageThatFailsTakesTheListAndTheFileBack) {
  FactoryOf(gui_.instance)
      .RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TFailingLastPage>(), -1000);
  Running(gui_.instance)->AddAttribute("Genre", akSingleLine, {});
  for (bool fileBefore : {false, true}) {
    SCOPED_TRACE(fileBefore ? "file before" : "no file before");
    QFile::remove(File());
    if (fileBefore) Running(gui_.instance)->SaveToFile(File());
    const QByteArray before = Contents(File());
    auto dialog = ShowDialog();
    PageOf(*dialog)->EditedList()->AddAttribute("Year", akSingleLine, {});
    gLastPageFails = true;
    QString message;
    {
      TModalResponder responder({[&](QWidget* modal) {
        message = qobject_cast<QMessageBox*>(modal)->text();
        QTest::keyClick(modal, Qt::Key_Return);
      }});
      EXPECT_FALSE(dialog->SaveAll());
    }
    EXPECT_EQ(message, "Advanced\\Last: Device gone");
    EXPECT_EQ(Names(Running(gui_.instance)), QStringList{"Genre"});
    EXPECT_EQ(QFile::exists(File()), fileBefore);
    EXPECT_EQ(Contents(File()), before);
    // Saved again once the other page is content.
    gLastPageFails = false;
    EXPECT_TRUE(dialog->SaveAll());
    EXPECT_EQ(Names(Running(gui_.instance)), (QStringList{"Genre", "Year"}));
    Running(gui_.instance)->Delete(1);
  }
}

}  // namespace
}  // namespace velora
