// The file tagger on a real instance with the core GUI module's browsers and item dialog, on the
// no-audio output: a fresh root's folder tree and its preset in the root folder, files chosen by
// double click (one embedded dialog at a time, pre-listening), a playlist dragged from a browser,
// the start-up errors with the log viewer, the remotes and the window's placement.
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "../gui/gui_test_support.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "audiolib/fixtures.h"
#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/browsers/folder_browsers.h"
#include "editors/browsers/playlist_browsers.h"
#include "editors/tools/text_playlist_view.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "exchange/exchange_module.h"
#include "framework/xml_document.h"
#include "gui/system_log_viewer.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "playout/source_control.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/main/tag_main_window.h"

namespace velora {
namespace {

using test::RunEventsUntil;
using test::TModalResponder;

const TModuleClassList& TaggerClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

class Tagger : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNoAudioOfflineMode(true);
    QDir().mkpath(Root() + QStringLiteral("config"));
    QDir().mkpath(Audio());
    instance = TInstanceData::Create(Root(), kAllInstanceConfigParts, {}, {}, &TaggerClasses());
    instance->Initialize();
    SetCurrentTagInstance(instance);
  }
  void TearDown() override {
    SetCurrentTagInstance(nullptr);
    instance->Finalize();
    SetNoAudioOfflineMode(false);
  }
  QString Root() const { return dir.path() + QStringLiteral("/root/"); }
  QString Audio() const { return dir.path() + QStringLiteral("/audio"); }
  IInstanceServices& Services() { return dynamic_cast<IInstanceServices&>(*instance); }
  // Short tones made by sox.
  QString Tone(const QString& name) {
    const QString path = Audio() + QLatin1Char('/') + name;
    if (!QFile::exists(path)) {
      audio::fixtures::SineSpec spec;
      spec.seconds = 2;
      audio::fixtures::MakeSine(path.toStdString(), audio::fixtures::Format::Wav, spec);
    }
    return path;
  }
  // The file in the embedded dialog; empty without one.
  static QString DialogFile(TTagFilesForm& form) {
    TEditPlaylistItemForm* dialog = form.ItemDialog();
    auto file = dialog ? std::dynamic_pointer_cast<IFilePlaylistItem>(dialog->Item()) : nullptr;
    return file ? file->GetFilename() : QString();
  }
  // Double-clicks the row of `name` in the folder panel once the panel lists it.
  static void DoubleClickFile(TBaseDirectoryBrowserForm& panel, const QString& name) {
    QTreeView* tree = panel.Tree();
    QModelIndex found;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
          const QModelIndex root = tree->rootIndex();
          for (int row = 0; row < tree->model()->rowCount(root); ++row) {
            const QModelIndex index = tree->model()->index(row, 0, root);
            if (index.data().toString() == name) {
              found = index;
              return true;
            }
          }
          return false;
        },
        10000))
        << name.toStdString();
    tree->scrollTo(found);
    const QPoint at = tree->visualRect(found).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  Ref<TInstanceData> instance;
};

TEST_F(Tagger, AFreshRootShowsAFolderTreeOnTheDesktopAndKeepsItInTheRootFolder) {
  const QString preset = Root() + QStringLiteral("VeloraTag.vrb");
  {
    TTagFilesForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("T&B ZENTARO File Tagger"));
    ASSERT_EQ(form.BrowserHost()->BrowserCount(), 1);
    auto* tree = dynamic_cast<TDirectoryTreeBrowserForm*>(form.BrowserHost()->Browser(0));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(QDir(tree->CurrentRoot()), QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    EXPECT_TRUE(form.lblRight->isVisible());
    EXPECT_EQ(form.lblRight->text(), QStringLiteral("Double click an audio file to start tagging."));
    EXPECT_EQ(form.ItemDialog(), nullptr);
    EXPECT_TRUE(form.BrowserHost()->isAncestorOf(tree));
    EXPECT_FALSE(form.BrowserHost()->isWindow());
    form.move(40, 30);
    form.resize(700, 500);
  }
  // The preset went to the root folder, the playout's default preset stayed untouched.
  ASSERT_TRUE(QFile::exists(preset));
  EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("config/VeloraTag.vrb")));
  EXPECT_FALSE(QFile::exists(Root() + QStringLiteral("config/default.vrb")));
  Ref<ISXMLDocument> document = FactoryOf(instance).CreateXMLDocument();
  document->LoadFromFile(preset);
  EXPECT_EQ(document->GetDocumentElement()->GetNodeName(), QStringLiteral("Browsers"));
  EXPECT_TRUE(document->GetDocumentElement()->FindChildElement(QStringLiteral("DirectoryTreeBrowser")));
  IConfiguration& config = *Services().GetConfig();
  EXPECT_EQ(config.ReadInteger(ccPosition, QStringLiteral("TagMain"), QStringLiteral("Width"), -1), 700);

  // The next start reads the preset: one browser again (not two), on the folder kept.
  TTagFilesForm second;
  ASSERT_EQ(second.BrowserHost()->BrowserCount(), 1);
  EXPECT_EQ(second.BrowserHost()->Browser(0)->FormClassInfo().GetClassID(), QStringLiteral("DirectoryTreeBrowser"));
  second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
  EXPECT_EQ(second.size(), QSize(700, 500));
}

TEST_F(Tagger, ABrokenPresetStartsWithTheFolderTree) {
  QFile file(Root() + QStringLiteral("VeloraTag.vrb"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<Browsers><unclosed");
  file.close();
  TModalResponder responder({[](QWidget* modal) { modal->close(); }});
  TTagFilesForm form;
  EXPECT_EQ(responder.Answered(), 0);
  ASSERT_EQ(form.BrowserHost()->BrowserCount(), 1);
  EXPECT_EQ(form.BrowserHost()->Browser(0)->FormClassInfo().GetClassID(), QStringLiteral("DirectoryTreeBrowser"));
}

// A double click embeds the item dialog in pre-listen mode; the next file replaces it, never two.
TEST_F(Tagger, ADoubleClickedFileOpensOneEmbeddedPreListeningDialog) {
  const QString first = Tone(QStringLiteral("first.wav"));
  const QString second = Tone(QStringLiteral("second.wav"));
  TTagFilesForm form;
  form.BrowserHost()->Clear();
  auto* panel = new TDirectoryBrowserForm(nullptr, instance, {QString(), Audio()});
  form.BrowserHost()->AddBrowser(panel);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  DoubleClickFile(*panel, QStringLiteral("first.wav"));
  ASSERT_TRUE(RunEventsUntil([&] { return form.ItemDialog() != nullptr; }, 10000));
  EXPECT_EQ(DialogFile(form), first);
  QPointer<TEditPlaylistItemForm> firstDialog = form.ItemDialog();
  EXPECT_TRUE(form.pnlRight->isAncestorOf(firstDialog));
  EXPECT_FALSE(firstDialog->isWindow());
  EXPECT_TRUE(firstDialog->isVisible());
  // It fills the panel as far as its least size allows.
  EXPECT_EQ(firstDialog->width(), std::max(form.sbRight->viewport()->width(), firstDialog->minimumWidth()));
  EXPECT_FALSE(form.lblRight->isVisible());
  ASSERT_NE(firstDialog->SourceControl(), nullptr);
  EXPECT_EQ(OpenEditPlaylistItemForms().size(), 1u);

  DoubleClickFile(*panel, QStringLiteral("second.wav"));
  ASSERT_TRUE(RunEventsUntil([&] { return DialogFile(form) == second; }, 10000));
  EXPECT_TRUE(firstDialog.isNull());
  EXPECT_EQ(OpenEditPlaylistItemForms().size(), 1u);
  EXPECT_FALSE(form.lblRight->isVisible());

  // Cancel closes the dialog and uncovers the panel's text.
  QTest::mouseClick(form.ItemDialog()->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  ASSERT_TRUE(RunEventsUntil([&] { return form.ItemDialog() == nullptr; }, 5000));
  EXPECT_TRUE(OpenEditPlaylistItemForms().empty());
  EXPECT_TRUE(form.lblRight->isVisible());
}

// Rows of a playlist dragged from a browser open their first item; drags from elsewhere are not
// taken.
TEST_F(Tagger, APlaylistDraggedFromABrowserOpensItsFirstItem) {
  const QString one = Tone(QStringLiteral("one.wav"));
  const QString two = Tone(QStringLiteral("two.wav"));
  const QString listFile = dir.path() + QStringLiteral("/list.vrp");
  Ref<IPlaylist> list = FactoryOf(instance).CreatePlaylist();
  for (const QString& file : {one, two}) list->Add(FactoryOf(instance).CreateFilePlaylistItem(file, {}));
  list->SaveToFileWithFilter(listFile, QString());

  TTagFilesForm form;
  auto* panel = new TPlaylistFileBrowserForm(nullptr, instance, {QString(), listFile});
  form.BrowserHost()->AddBrowser(panel);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TTextPlaylistTreeView* view = panel->TreeView();
  ASSERT_TRUE(RunEventsUntil([&] { return view->model()->rowCount() == 2; }, 5000));

  // Only a source that delivers playlists is taken; one with nothing selected opens nothing.
  view->clearSelection();
  EXPECT_TRUE(form.pnlRightDragOver(view));
  form.pnlRightDragDrop(view);
  EXPECT_EQ(form.ItemDialog(), nullptr);
  EXPECT_TRUE(form.lblRight->isVisible());
  EXPECT_FALSE(form.pnlRightDragOver(nullptr));
  EXPECT_FALSE(form.pnlRightDragOver(form.lblRight));

  view->selectAll();
  ASSERT_TRUE(form.pnlRightDragOver(view));
  form.pnlRightDragDrop(view);
  ASSERT_NE(form.ItemDialog(), nullptr);
  EXPECT_EQ(DialogFile(form), one);
  EXPECT_EQ(OpenEditPlaylistItemForms().size(), 1u);

  // Files dragged from another program (no source in this program) are refused by the panel.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(two)});
  const QPoint at = form.pnlRight->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.pnlRight, &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.pnlRight, &drop);
  EXPECT_EQ(DialogFile(form), one);
}

// Errors logged while the instance started are announced once, then the log viewer shows them.
TEST_F(Tagger, StartupErrorsShowTheCountAndTheLogViewer) {
  Ref<ILogger> logger = Services().GetLogger();
  logger->SystemLog(lcError, QStringLiteral("Error connecting to database Music: refused"));
  logger->SystemLog(lcError, QStringLiteral("Remote 1 failed"));
  ASSERT_TRUE(RunEventsUntil([&] { return logger->GetEntries()->GetEntryCount(lcError) == 2; }, 5000));
  QString message;
  bool viewer = false;
  TModalResponder responder({[&](QWidget* modal) {
                               auto* box = qobject_cast<QMessageBox*>(modal);
                               ASSERT_NE(box, nullptr);
                               message = box->text();
                               box->accept();
                             },
                             [&](QWidget* modal) {
                               viewer = dynamic_cast<TSystemLogViewerForm*>(modal) != nullptr;
                               modal->close();
                             }});
  TTagFilesForm form;
  EXPECT_EQ(responder.Answered(), 2);
  EXPECT_EQ(message, QStringLiteral("2 error(s) occured during initialization."));
  EXPECT_TRUE(viewer);
}

// The remotes reach the tagger's dialog only when the options ask for it.
TEST_F(Tagger, RemotesStayInactiveUnlessTaggingUsesThem) {
  Ref<IRemoteController> remotes = Services().GetRemoteController();
  ASSERT_NE(remotes, nullptr);
  StartTaggingServices(instance);
  EXPECT_FALSE(remotes->GetActive());
  TGlobalOptions options = Services().GetOptions();
  options.Include(goRemotesForTagging);
  Services().SetOptions(options);
  StartTaggingServices(instance);
  EXPECT_TRUE(remotes->GetActive());
}

// The role is the core GUI module's; the program puts the tagger's window in place.
TEST(TaggerRole, TheCoreGuiModuleOffersTheTaggerTheProgramPutsInPlace) {
  const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  UseFileTagger();
  const TMainWindowClass* found = FindMainWindowClass(classes, QStringLiteral("tag"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ClassName, QStringLiteral("TTagMainWindow"));
  EXPECT_EQ(FindMainWindowClass(classes, QStringLiteral("config"))->ClassName, QStringLiteral("TConfigMainWindow"));
  // Without the core GUI module nobody offers it.
  const TModuleClassList coreOnly{&TCoreModule::ModuleClass()};
  EXPECT_EQ(FindMainWindowClass(coreOnly, QStringLiteral("tag")), nullptr);
}

}  // namespace
}  // namespace velora
