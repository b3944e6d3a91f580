// The screen objects and browser pages on a real instance: the screen objects read from and
// written back to their numbered sections (a removed object leaves no section behind), the
// browser's thirteen options with their defaults, the extra extensions as typed, and the quick
// folders added through the folder dialog and removed again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/factory.h"
#include "gui/config_pages_test_support.h"
#include "gui/gui_test_support.h"
#include "gui/list_tree_views.h"
#include "gui/tool_window.h"
#include "playout_ui/browser/browser_config_pages.h"

using namespace velora;
using test::Find;
using test::TModalResponder;

namespace {

// Drives two configuration pages as a user would, with clicks, typed text and answered dialogs,
// then checks what reached the configuration. Each test builds a page on an instance rooted in a
// temporary folder, changes it and calls SavePermanently. The result is read back through a second
// instance, the ini text or a reopened form, so a value that lives only in the widgets cannot
// pass. The clock class below is the one tool window class the test registers, and its class ID is
// the Type the preset sections name.
class TPageClock : public TBaseToolWindowForm {
 public:
  TPageClock(QWidget* owner, Ref<IInstanceData> instance)
      : TBaseToolWindowForm(owner, std::move(instance), ClassInfo()) {}
  // The function-local static is built on the first call and then reused, so the reference given
  // to the base constructor stays valid for every clock.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPageClock, TBaseToolWindowForm>(
        {ClassIDAttribute("PageClock"), ClassDescriptionAttribute("Clock")});
    return info;
  }
  int GetCapabilities() const override { return 2; }
};

TEST(ScreenObjectsPage, ObjectsAreReadAddedRemovedAndWrittenWithoutStaleSections) {
  QTemporaryDir root;
  // Written before the instance on the same folder is created. The two sections differ only in
  // RemoteID, so that value later tells which object survived.
  test::PresetConfig(root.path(), [](IConfiguration& config) {
    config.WriteString(ccScreenObjects, "ScreenObject0", "Type", "PageClock");
    config.WriteString(ccScreenObjects, "ScreenObject0", "RemoteID", "FIRST");
    config.WriteString(ccScreenObjects, "ScreenObject1", "Type", "PageClock");
    config.WriteString(ccScreenObjects, "ScreenObject1", "RemoteID", "SECOND");
  });
  test::TPageInstance page(root.path());
  // Registered before the form is built, so the type named in the sections is known when the page
  // reads them.
  FactoryOf(page.instance)
      .RegisterClass(QString::fromLatin1(IToolWindow::IID), CreateToolWindowAdapter<TPageClock>(),
                     0);
  TScreenObjectsConfigPageForm form(nullptr, page.instance, false);
  form.show();
  for (const char* action : {"acAdd", "acRemove", "acConfigure", "acImport", "acExport"})
    EXPECT_NE(form.findChild<QAction*>(QString::fromLatin1(action)), nullptr) << action;
  // The same list reference is used to the end of the test. The later counts show that the page's
  // buttons change this very list and not a copy.
  Ref<IConfigObjectList> list = form.ConfigObjectList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetCount(), 2);

  // Remove the first by the button, answering the question with Yes.
  ASSERT_TRUE(test::RunEventsUntil([&] { return form.TreeView()->Model().rowCount() == 2; }));
  // visualRect gives viewport coordinates and is empty for a missing row, hence the wait for two
  // rows before the click.
  QTest::mouseClick(form.TreeView()->viewport(), Qt::LeftButton, {},
                    form.TreeView()->visualRect(form.TreeView()->Model().index(0, 0)).center());
  {
    // The responder must exist before the click, because the click opens a modal question and
    // waits there for the answer.
    TModalResponder responder({[](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      box->button(QMessageBox::Yes)->click();
    }});
    QTest::mouseClick(Find<QToolButton>(&form, "tbRemove"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  ASSERT_EQ(list->GetCount(), 1);
  form.SavePermanently();
  page.Config().Flush();
  {
    // A second instance on the same folder reads what was flushed to disk, not the first
    // instance's memory.
    test::TPageInstance next(root.path());
    const Ref<IConfigValuesList> sections =
        next.Config().ReadMultiSectionValues(ccScreenObjects, QStringLiteral("ScreenObject"));
    // The remaining object moves down: SECOND was stored in ScreenObject1 and is now expected in
    // ScreenObject0, with no ScreenObject1 left in the file.
    ASSERT_EQ(sections->GetCount(), 1);
    EXPECT_EQ(sections->GetItem(0)->ReadString("Type", {}), QStringLiteral("PageClock"));
    EXPECT_EQ(sections->GetItem(0)->ReadString("RemoteID", {}), QStringLiteral("SECOND"));
  }
  const QString ini = test::IniFileText(page, ccScreenObjects);
  EXPECT_FALSE(ini.contains(QStringLiteral("ScreenObject1"))) << ini.toStdString();
  EXPECT_FALSE(ini.contains(QStringLiteral("FIRST"))) << ini.toStdString();

  // "Add..." with the one registered class adds a clock at once.
  QTest::mouseClick(Find<QToolButton>(&form, "tbAdd"), Qt::LeftButton);
  EXPECT_EQ(list->GetCount(), 2);
  // Empties the list while the form and its instance still exist. No save follows in this test.
  list->Clear();
}

// Returns the row texts in order and, if asked, appends one mark per row to checked: 'x' for
// Checked, '-' for any other state. The string is not cleared first, so pass an empty one.
QStringList BrowserPageLines(QListWidget* list, QString* checked = nullptr) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) {
    lines << list->item(i)->text();
    if (checked)
      *checked += list->item(i)->checkState() == Qt::Checked ? QLatin1Char('x') : QLatin1Char('-');
  }
  return lines;
}

TEST(BrowserPage, FreshDefaultsCaptionsExtensionsAndQuickFolders) {
  QTemporaryDir root, folders;
  test::TPageInstance page(root.path());
  for (const char* name : {"jingles", "ads", "news"})
    QDir(folders.path()).mkdir(QLatin1String(name));
  {
    TBrowserConfigPageForm form(nullptr, page.instance, false);
    form.show();
    QString checked;
    EXPECT_EQ(
        BrowserPageLines(Find<QListWidget>(&form, "clbBrowserOptions"), &checked),
        (QStringList{"Use full height for the browser", "Use a separate window for the browser",
                     "Visible at startup", "Separate browser window is always on top",
                     "Show Browser button in toolbar", "Show panes as tabs",
                     "Allow stack of panes to be minimized", "Show file durations (may be slow)",
                     "Auto update folder contents", "Folder browsers are read only",
                     "Disable Windows Explorer colors", "Keep search history",
                     "Enable autocompletion for search history"}));
    // The marks follow the caption order: 'x' at 2, 7, 8, 9, 11 and 12 means visible at startup,
    // durations, auto update, read only, search history and autocompletion are on by default.
    EXPECT_EQ(checked, QStringLiteral("--x----xxx-xx"));
    auto* options = Find<QListWidget>(&form, "clbBrowserOptions");
    // The click in the middle of the row makes it current, and Space then toggles its box. Row 1
    // starts as '-', so SeparateWindow must end up "on".
    QTest::mouseClick(options->viewport(), Qt::LeftButton, {},
                      options->visualItemRect(options->item(1)).center());
    QTest::keyClick(options, Qt::Key_Space);

    auto* extensions = Find<QLineEdit>(&form, "edExtraFileExtensions");
    extensions->setFocus();
    // The outer spaces and mixed case would expose any trimming or case folding between the edit
    // and the configuration.
    test::TypeInto(extensions, QStringLiteral(" .mod;.XM "));

    // The names are not in alphabetical order, so the later comparison shows that folders are kept
    // in the order they were added.
    for (const char* name : {"jingles", "ads", "news"}) {
      QString title;
      TModalResponder responder({[&, name](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->setDirectory(folders.path());
        dialog->selectFile(folders.filePath(QLatin1String(name)));
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // compile, and being virtual it still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
      }});
      QTest::mouseClick(Find<QPushButton>(&form, "btnHotDirsAdd"), Qt::LeftButton);
      EXPECT_TRUE(responder.Done());
      // A failed assertion inside the responder leaves only the lambda; title then stays empty and
      // this check fails too.
      EXPECT_EQ(title, QStringLiteral("Add folder"));
    }
    form.SavePermanently();
  }
  EXPECT_EQ(page.Config().ReadString(ccGUI, "Browser", "SeparateWindow", {}), QStringLiteral("on"));
  // This option was never touched, yet "off" is expected rather than the empty fallback, so saving
  // writes unchanged options as well.
  EXPECT_EQ(page.Config().ReadString(ccGUI, "Browser", "FullHeight", {}), QStringLiteral("off"));
  EXPECT_EQ(page.Config().ReadString(ccGUI, "Browser", "SearchAutoComplete", {}),
            QStringLiteral("on"));
  EXPECT_EQ(page.Config().ReadString(ccMain, "Options", "ExtraFileExtensions", {}),
            QStringLiteral(" .mod;.XM "));

  {
    TBrowserConfigPageForm form(nullptr, page.instance, false);
    form.show();
    auto* hotDirs = Find<QListWidget>(&form, "lbHotDirs");
    EXPECT_EQ(BrowserPageLines(hotDirs),
              (QStringList{folders.filePath("jingles"), folders.filePath("ads"),
                           folders.filePath("news")}));
    EXPECT_EQ(Find<QLineEdit>(&form, "edExtraFileExtensions")->text(),
              QStringLiteral(" .mod;.XM "));
    // Row 2 is "news", the last of the three folders, which was stored as Item2.
    QTest::mouseClick(hotDirs->viewport(), Qt::LeftButton, {},
                      hotDirs->visualItemRect(hotDirs->item(2)).center());
    QTest::mouseClick(Find<QPushButton>(&form, "btnHotDirsDelete"), Qt::LeftButton);
    form.SavePermanently();
  }
  // This form is never shown, so the list has to be filled during construction.
  TBrowserConfigPageForm reopened(nullptr, page.instance, false);
  EXPECT_EQ(BrowserPageLines(Find<QListWidget>(&reopened, "lbHotDirs")),
            (QStringList{folders.filePath("jingles"), folders.filePath("ads")}));
  // The fallback "(none)" shows that the key of the deleted folder is gone, not merely left out of
  // the list.
  EXPECT_EQ(page.Config().ReadString(ccGUI, "HotDirs", "Item2", "(none)"),
            QStringLiteral("(none)"));
}

}  // namespace
