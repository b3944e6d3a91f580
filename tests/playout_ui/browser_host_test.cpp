// The browser host on a real instance with the core GUI module's panels: the Add menu with its hot
// folders, presets saved and loaded (all seven kinds, unknown elements, the active page, the
// default preset), renaming, the toolbar skin, the separate window, both looks, and the "BROWSER "
// commands as the remote controller sends them.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "../gui/gui_test_support.h"
#include "audiolib/fixtures.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "editors/core_gui_module.h"
#include "editors/browsers/playlist_browsers.h"
#include "editors/tools/text_playlist_view.h"
#include "engine/bass_audio_module.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "framework/xml_document.h"
#include "gui/ui_startup_values.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "model/recycle_bin.h"
#include "model/simple_items.h"
#include "playout_ui/browser/browser_host.h"

namespace velora {
namespace {

// Runs the browser host form against an instance built in a temporary folder. The fixture starts
// the instance with a chosen list of module classes, which decides the browser classes the factory
// offers, and finalizes it after the test body, when the test's local hosts are already gone.
// Tests call Start first, write options or skin values next and only then build a host. Pages come
// from the Add menu, from factory classes, from a preset or from a panel made directly, and
// commands arrive as text. Results are read back as class IDs in page order, the active index,
// captions and the inserts the host reports.
const TModuleClassList& HostClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TCoreGUIModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  return classes;
}

// Starts an instance without the GUI module, so no folder browser class is registered. The list is
// static because Start hands its address to the instance.
const TModuleClassList& CoreOnlyClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass()};
  return classes;
}

// Records what a host hands over through OnInsert, in call order, so that a test can check both
// the number of items and the requested position.
struct TInsertLog {
  std::vector<std::pair<int, TInsertPosition>> calls;  // item count, position
  // The handler captures this, so the log must stay at its address while the host can still report
  // an insert.
  void Attach(TBrowserHostForm& host) {
    host.OnInsert = [this](TBrowserHostForm*, const Ref<IPlaylist>& items, TInsertPosition position) {
      calls.emplace_back(items->GetCount(), position);
    };
  }
};

// Shared setup for the host tests. GoogleTest makes a new fixture object for each test, so folder,
// configuration and instance are not shared between tests. The instance is null until Start runs,
// and the helpers that use it need Start first.
class BrowserHost : public ::testing::Test {
 protected:
  // Called by the test body rather than from SetUp, so a test can pick its own modules. The config
  // folder is made before the instance is created in it.
  void Start(const TModuleClassList& classes = HostClasses()) {
    QDir().mkpath(Root() + QStringLiteral("/config"));
    instance = TInstanceData::Create(Root(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  // The check covers a test that ends before Start has created the instance, as the screenshot
  // test does when it is skipped.
  void TearDown() override {
    if (instance) instance->Finalize();
  }
  QString Root() const { return dir.path() + QStringLiteral("/root"); }
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  // Reaches the services interface by a cross-cast on the running instance, so it is usable only
  // after Start.
  IInstanceServices& Services() { return *dynamic_cast<IInstanceServices*>(instance.get()); }
  IConfiguration& Config() { return *Services().GetConfig(); }
  // Writes straight to the configuration, not to a host. The tests set an option before they build
  // the host that should follow it.
  void SetOption(TBrowserOption option, bool on) {
    Config().WriteOnOff(ccGUI, QStringLiteral("Browser"), TEnum<TBrowserOption>::ToKey(option), on);
  }
  std::unique_ptr<TBrowserHostForm> Host() { return std::make_unique<TBrowserHostForm>(nullptr, instance, false); }
  // The Add menu entry of that caption.
  static QAction* Entry(TBrowserHostForm& host, const QString& caption) {
    // Compares the raw action text, so a caption holding an ampersand must be passed with "&&".
    // Returns null if nothing matches.
    for (QAction* action : host.AddMenu()->actions())
      if (action->text() == caption) return action;
    return nullptr;
  }
  // Lists the class IDs in page order, so one comparison checks which panels are open and how they
  // are arranged.
  static QStringList ClassIDs(TBrowserHostForm& host) {
    QStringList ids;
    for (int i = 0; i < host.BrowserCount(); ++i) ids << host.Browser(i)->FormClassInfo().GetClassID();
    return ids;
  }
  // A playlist file of three items and its panel.
  TBaseBrowserForm* PlaylistPanel() {
    const QString file = Path(QStringLiteral("list.vrp"));
    // The file is written once per test folder; a later call in the same test reuses it.
    if (!QFile::exists(file)) {
      Ref<IPlaylist> list = FactoryOf(instance).CreatePlaylist();
      for (const char* title : {"One", "Two", "Three"}) {
        Ref<IPlaylistItem> item = FactoryOf(instance).CreateDummyPlaylistItem();
        item->SetTitle(QLatin1String(title));
        list->Add(item);
      }
      list->SaveToFileWithFilter(file, QString());
    }
    return new TPlaylistFileBrowserForm(nullptr, instance, {QString(), file});
  }
  Ref<IBrowserClass> ClassOf(const QString& id) {
    // Searches the registered browser classes by ID and returns null for an unknown one. Callers
    // use the result directly, so the ID must belong to a module the test started.
    for (const Ref<IFactoryClass>& cls : FactoryOf(instance).GetClasses(QString::fromLatin1(IID_IBrowser)))
      if (cls->GetClassID() == id) return std::dynamic_pointer_cast<IBrowserClass>(cls);
    return nullptr;
  }

  // Declared before the instance and therefore destroyed after it, so the folder outlives the
  // instance working in it.
  QTemporaryDir dir;
  Ref<TInstanceData> instance;
};

TEST_F(BrowserHost, TheAddMenuListsTheClassesThenHotFoldersThenPresets) {
  Start();
  QDir().mkpath(Path(QStringLiteral("music")));
  QDir().mkpath(Path(QStringLiteral("rock & roll")));
  // The leading "+" selects the tree panel: Item0 opens as DirectoryTreeBrowser, while Item1,
  // without it, opens as DirectoryBrowser. The sign is not part of the path and does not show in
  // the menu or the caption.
  Config().WriteString(ccGUI, QStringLiteral("HotDirs"), QStringLiteral("Item0"), QStringLiteral("+") + Path(QStringLiteral("music")));
  Config().WriteString(ccGUI, QStringLiteral("HotDirs"), QStringLiteral("Item1"), Path(QStringLiteral("rock & roll")));
  // Item2 is missing, so reading stops there and Item3 is ignored. That is why only two hot
  // folders are expected.
  Config().WriteString(ccGUI, QStringLiteral("HotDirs"), QStringLiteral("Item3"), QStringLiteral("/after/the/gap"));
  auto host = Host();
  QStringList entries;
  for (QAction* action : host->AddMenu()->actions()) entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
  // A menu text shows "&&" as "&"; the temporary folder itself may hold one (the program's name
  // when an earlier test set it).
  const auto menuText = [](QString path) { return path.replace(u'&', QStringLiteral("&&")); };
  const QString music = menuText(Path(QStringLiteral("music"))), rock = menuText(Path(QStringLiteral("rock & roll")));
  EXPECT_EQ(entries, (QStringList{"Folder", "Folder Tree", "Playlist", "-", "Database", "Database Search",
                                  "Database Playlist", "-", "Clock", "LED Clock",
                                  "Comment Viewer", "-", "Recycle Bin", "-", music, rock,
                                  "-", "Load Preset...", "Save Preset...", "-", "Load Default Preset",
                                  "Save Default Preset"}));
  EXPECT_EQ(host->HotDirs().size(), 2);

  // Both entries are looked up before they are triggered, since Entry returns null when the
  // caption does not match.
  ASSERT_TRUE(Entry(*host, music) && Entry(*host, rock));
  Entry(*host, music)->trigger();
  Entry(*host, rock)->trigger();
  Entry(*host, QStringLiteral("Clock"))->trigger();
  EXPECT_EQ(ClassIDs(*host), (QStringList{"DirectoryTreeBrowser", "DirectoryBrowser", "ClockBrowser"}));
  EXPECT_EQ(host->Browser(0)->GetCaption(), Path(QStringLiteral("music")));
  // The caption holds the plain path with a single "&"; the doubling belongs to the menu text
  // only.
  EXPECT_EQ(host->Browser(1)->GetCaption(), Path(QStringLiteral("rock & roll")));
  // Each added page becomes the active one, so after three additions the index is 2.
  EXPECT_EQ(host->GetIndex(), 2);
}

// The hot folder is present in the configuration, but with only the core module started no class
// can open it. The host must raise an error and leave its pages as they were.
TEST_F(BrowserHost, AHotFolderWithoutAFolderClassRaises) {
  Start(CoreOnlyClasses());
  Config().WriteString(ccGUI, QStringLiteral("HotDirs"), QStringLiteral("Item0"), QStringLiteral("/music"));
  auto host = Host();
  try {
    // Reaching the line after this call means nothing was thrown, and FAIL then ends the test.
    host->AddHotDirectory(0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No directory browser class found."));
  }
  EXPECT_EQ(host->BrowserCount(), 0);
}

// Builds one panel of each kind, saves them, checks the written XML and then loads the file into a
// second host. Checking the file on its own keeps an error shared by saving and loading from going
// unnoticed.
TEST_F(BrowserHost, PresetsKeepAllSevenKindsTheirOrderAndTheActivePage) {
  Start();
  QDir().mkpath(Path(QStringLiteral("music")));
  auto host = Host();
  // ClassOf returns the general class interface. Creating a panel for a given path needs the
  // directory interface, hence the cast.
  host->AddBrowser(dynamic_cast<IDirectoryBrowserClass*>(ClassOf(QStringLiteral("DirectoryBrowser")).get())->CreateInstanceDirectory(instance, Path(QStringLiteral("music"))));
  host->AddBrowser(dynamic_cast<IDirectoryBrowserClass*>(ClassOf(QStringLiteral("DirectoryTreeBrowser")).get())->CreateInstanceDirectory(instance, Path(QStringLiteral("music"))));
  host->AddBrowser(PlaylistPanel());
  for (const char* id : {"ClockBrowser", "LEDClockBrowser", "CommentViewerBrowser", "RecycleBinBrowser"})
    host->AddBrowser(ClassOf(QLatin1String(id))->CreateInstanceDefault(instance));
  // Page 3 is the clock, after the folder, folder tree and playlist panels at 0 to 2.
  host->Browser(3)->SetCustomCaption(QStringLiteral("On air"));
  host->UpdateBrowserCaption(3);
  // Adding seven panels leaves index 6 active. Choosing 2 makes the saved ActivePage differ from
  // what loading alone would leave.
  host->SetIndex(2);
  const QString file = Path(QStringLiteral("preset.vrb"));
  host->SaveToFile(file);

  Ref<ISXMLDocument> document = FactoryOf(instance).CreateXMLDocument();
  document->LoadFromFile(file);
  Ref<ISXMLNode> root = document->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("Browsers"));
  EXPECT_EQ(root->GetAttribute(QStringLiteral("ActivePage")), QStringLiteral("2"));
  Ref<ISXMLNodeList> children = root->GetChildNodes();
  QStringList captions;
  for (int i = 0; i < children->GetCount(); ++i)
    if (children->GetItem(i)->HasAttribute(QStringLiteral("Caption"))) captions << children->GetItem(i)->GetNodeName();
  // Only the renamed clock may carry a Caption attribute; the other panels are saved without one
  // and take their default caption on loading.
  EXPECT_EQ(captions, QStringList{"ClockBrowser"});
  EXPECT_EQ(root->FindChildElement(QStringLiteral("DirectoryBrowser"))->GetAttribute(QStringLiteral("Directory")),
            Path(QStringLiteral("music")));
  EXPECT_EQ(root->FindChildElement(QStringLiteral("PlaylistFileBrowser"))->GetAttribute(QStringLiteral("Filename")),
            Path(QStringLiteral("list.vrp")));

  // A new host starts without pages, so everything it shows after loading comes from the file.
  auto second = Host();
  second->LoadFromFile(file);
  EXPECT_EQ(ClassIDs(*second), (QStringList{"DirectoryBrowser", "DirectoryTreeBrowser", "PlaylistFileBrowser",
                                            "ClockBrowser", "LEDClockBrowser", "CommentViewerBrowser",
                                            "RecycleBinBrowser"}));
  EXPECT_EQ(second->GetIndex(), 2);
  EXPECT_EQ(second->Browser(3)->GetCaption(), QStringLiteral("On air"));
  // The LED clock had no Caption in the file and therefore shows its default name.
  EXPECT_EQ(second->Browser(4)->GetCaption(), QStringLiteral("LED Clock"));
}

TEST_F(BrowserHost, UnknownElementsAreSkippedAndABadActivePageLeavesTheLastActive) {
  Start();
  auto host = Host();
  // Two known elements give pages 0 and 1. ActivePage "7" is out of range and "x" is no number, so
  // the last page, 1, stays active; "0" is valid and selects the first. Without any element there
  // is no page and the index is -1.
  const struct {
    const char* xml;
    QStringList ids;
    int active;
  } cases[] = {
      {"<Browsers ActivePage=\"7\"><ClockBrowser/><NoSuchBrowser/><Unknown/><RecycleBinBrowser/></Browsers>",
       {"ClockBrowser", "RecycleBinBrowser"}, 1},
      {"<Browsers ActivePage=\"x\"><LEDClockBrowser/><ClockBrowser/></Browsers>", {"LEDClockBrowser", "ClockBrowser"}, 1},
      {"<Browsers ActivePage=\"0\"><LEDClockBrowser/><ClockBrowser/></Browsers>", {"LEDClockBrowser", "ClockBrowser"}, 0},
      {"<Browsers/>", {}, -1},
  };
  for (const auto& c : cases) {
    Ref<ISXMLDocument> document = FactoryOf(instance).CreateXMLDocumentFromString(QLatin1String(c.xml));
    // The same host loads every case, so each load has to replace the pages of the one before. The
    // final empty preset must clear them all.
    host->LoadFromXML(document->GetDocumentElement());
    EXPECT_EQ(ClassIDs(*host), c.ids) << c.xml;
    EXPECT_EQ(host->GetIndex(), c.active) << c.xml;
  }
}

TEST_F(BrowserHost, TheDefaultPresetOrExactlyOneRecycleBin) {
  Start();
  auto host = Host();
  // No default preset has been saved in this new folder yet, so the host falls back to a recycle
  // bin.
  host->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(*host), QStringList{"RecycleBinBrowser"});
  // Neither loading the default again nor asking for the recycle bin directly may add a second
  // one.
  host->LoadDefaultPreset();
  host->AddRecycleBinBrowser();
  EXPECT_EQ(host->BrowserCount(), 1);

  host->AddBrowser(ClassOf(QStringLiteral("ClockBrowser"))->CreateInstanceDefault(instance));
  // Installed before the save is requested, because the save asks its question in a modal box.
  test::TModalResponder responder({[](QWidget* box) {
    auto* message = static_cast<QMessageBox*>(box);
    EXPECT_EQ(message->text(), QStringLiteral("Save current browsers as default preset?"));
    EXPECT_EQ(message->defaultButton(), message->button(QMessageBox::Yes));
    message->button(QMessageBox::Yes)->click();
  }});
  host->SaveDefaultPresetClick();
  EXPECT_EQ(responder.Answered(), 1);
  ASSERT_TRUE(QFile::exists(Services().GetConfigFolder() + QStringLiteral("/default.vrb")));

  // The saved file now replaces the fallback: the new host gets both panels in order, with the
  // clock at index 1 active as it was when saved.
  auto next = Host();
  next->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(*next), (QStringList{"RecycleBinBrowser", "ClockBrowser"}));
  EXPECT_EQ(next->GetIndex(), 1);
}

TEST_F(BrowserHost, RenameAsksForANameAndBlankRestoresTheDefault) {
  Start();
  // Both looks are tried because they show the name in different widgets. The option is written
  // before the host that reads it is built.
  for (bool oldStyle : {false, true}) {
    SetOption(boOldStyle, oldStyle);
    auto host = Host();
    host->AddBrowser(ClassOf(QStringLiteral("ClockBrowser"))->CreateInstanceDefault(instance));
    // The blank answer comes second, so it has to clear the name "Studio" given just before and
    // not merely leave an unnamed panel alone.
    for (const QString& answer : {QStringLiteral("Studio"), QString()}) {
      test::TModalResponder responder({[&](QWidget* modal) {
        auto* dialog = static_cast<QInputDialog*>(modal);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename browser"));
        EXPECT_EQ(dialog->labelText(), QStringLiteral("Enter new name (blank=default):"));
        dialog->setTextValue(answer);
        dialog->accept();
      }});
      host->RenameActiveBrowser();
      // A blank answer leaves the custom caption empty, while the shown text falls back to
      // "Clock".
      EXPECT_EQ(host->Browser(0)->CustomCaption(), answer);
      const QString shown = answer.isEmpty() ? QStringLiteral("Clock") : answer;
      // Each look has only its own widget: the tab control exists in the old style, the header
      // label in the other.
      if (oldStyle) EXPECT_EQ(host->findChild<QTabWidget*>(QStringLiteral("pcMain"))->tabText(0), shown);
      else EXPECT_EQ(host->findChild<QLabel*>(QStringLiteral("lblHeader"))->text(), shown);
    }
  }
}

TEST_F(BrowserHost, TheToolbarSkinAndTheWindowOptions) {
  Start();
  // The two List values are set against each other to show which one counts. Here Browser/List is
  // on and the text stands beside the icon; later only BrowserToolbar/List is on and the text goes
  // under the icon, so Browser/List decides.
  Config().WriteOnOff(SkinCategory(), QStringLiteral("BrowserToolbar"), QStringLiteral("List"), false);
  Config().WriteOnOff(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("List"), true);
  Config().WriteOnOff(SkinCategory(), QStringLiteral("BrowserToolbar"), QStringLiteral("ShowRefresh"), false);
  // Declared ahead of the hosts so that it is destroyed after them. A Qt parent deletes the
  // children it still has, and these hosts are owned by a smart pointer or the stack.
  QWidget owner;
  {
    auto host = std::make_unique<TBrowserHostForm>(&owner, instance, false);
    EXPECT_EQ(host->Toolbar()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // A child of a hidden window is never visible, so the owner must be shown first or the check
    // on tbRefresh would hold for any button. The visible tbAdd confirms this.
    owner.show();
    EXPECT_FALSE(host->ToolbarButton(QStringLiteral("tbRefresh"))->isVisible());
    EXPECT_TRUE(host->ToolbarButton(QStringLiteral("tbAdd"))->isVisible());
    EXPECT_FALSE(host->isWindow());
  }
  Config().WriteOnOff(SkinCategory(), QStringLiteral("Browser"), QStringLiteral("List"), false);
  Config().WriteOnOff(SkinCategory(), QStringLiteral("BrowserToolbar"), QStringLiteral("List"), true);
  // A new host is built because the style is checked as it stands right after construction with
  // the changed skin values.
  EXPECT_EQ(Host()->Toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

  SetOption(boSeparateWindow, true);
  SetOption(boAlwaysOnTop, true);
  // The toolbar button option decides what closing does: with it the window goes away, without it
  // the window stays visible.
  for (bool button : {false, true}) {
    SetOption(boToolbarButton, button);
    TBrowserHostForm host(&owner, instance, true);
    EXPECT_TRUE(host.isWindow());
    EXPECT_TRUE(host.windowFlags() & Qt::WindowStaysOnTopHint);
    host.show();
    host.close();
    EXPECT_EQ(host.isVisible(), !button) << button;
  }
}

// The command words are first tried on a host without pages and must still be accepted there.
// After that the commands go through the remote controller to show that they reach the host from
// outside.
TEST_F(BrowserHost, CommandsTurnPagesAndHandOverTheSelection) {
  Start();
  auto host = Host();
  TInsertLog log;
  log.Attach(*host);
  // Every word of the command list, exactly.
  for (int c = 0; c < TEnum<TBrowserCommand>::Count(); ++c)
    EXPECT_TRUE(host->ExecuteCommandText(QStringLiteral("BROWSER ") + BrowserCommandToText(TBrowserCommand(c))));
  // The match is exact: lower case, a doubled space, a trailing space, a missing space and another
  // prefix are each refused.
  for (const char* text : {"BROWSER next", "BROWSER  NEXT", "BROWSER NEXT ", "BROWSERNEXT", "PLAYLIST 1 NEXT"})
    EXPECT_FALSE(host->ExecuteCommandText(QLatin1String(text))) << text;

  host->AddBrowser(PlaylistPanel());
  host->AddBrowser(ClassOf(QStringLiteral("ClockBrowser"))->CreateInstanceDefault(instance));
  host->AddBrowser(ClassOf(QStringLiteral("LEDClockBrowser"))->CreateInstanceDefault(instance));
  host->resize(300, 500);
  host->show();
  auto remote = Services().GetRemoteController();
  // Sends one command, then processes events for about 30 ms. The condition is never true, so the
  // wait runs its full time and delayed effects, or their absence, can be seen by the next check.
  auto run = [&](const QString& command) {
    remote->ExecuteCommand(command);
    QApplication::processEvents();
    test::RunEventsUntil([] { return false; }, 30);
  };
  // Pages are playlist 0, clock 1 and LED clock 2, with the last added active. NEXT wraps from 2
  // to 0, and PREVIOUS wraps back from 0 to 2 and then goes to 1.
  EXPECT_EQ(host->GetIndex(), 2);
  run(QStringLiteral("BROWSER NEXT"));
  EXPECT_EQ(host->GetIndex(), 0);
  run(QStringLiteral("BROWSER PREVIOUS"));
  EXPECT_EQ(host->GetIndex(), 2);
  run(QStringLiteral("BROWSER PREVIOUS"));
  EXPECT_EQ(host->GetIndex(), 1);
  run(QStringLiteral("BROWSER INSERT TOP"));  // a clock hands nothing over
  EXPECT_TRUE(log.calls.empty());

  // Two steps from the clock at 1 pass the LED clock at 2 and wrap to the playlist at 0.
  run(QStringLiteral("BROWSER NEXT"));
  run(QStringLiteral("BROWSER NEXT"));
  ASSERT_EQ(host->GetIndex(), 0);
  auto* view = dynamic_cast<TPlaylistFileBrowserForm*>(host->Browser(0))->TreeView();
  // The rows may arrive after the panel is shown, so the test waits up to three seconds for all
  // three before using them.
  ASSERT_TRUE(test::RunEventsUntil([&] { return view->model()->rowCount() == 3; }, 3000));
  run(QStringLiteral("BROWSER INSERT"));  // nothing selected
  EXPECT_TRUE(log.calls.empty());

  // The cursor words move the list's focus, TOGGLE SELECT selects the focused row, SELECT and
  // DESELECT change nothing.
  view->setCurrentIndex(view->model()->index(0, 0));
  // In Qt, setting the current index usually selects the row too. Clearing the selection keeps row
  // 0 current with nothing selected.
  view->clearSelection();
  // Gives the list the focus before the cursor command, which is expected to move its current row
  // from 0 to 1.
  run(QStringLiteral("BROWSER FOCUS"));
  run(QStringLiteral("BROWSER CURSOR DOWN"));
  EXPECT_EQ(view->currentIndex().row(), 1);
  // Moving the cursor may have selected row 1. Without this reset the toggle could turn the row
  // off instead of on.
  view->clearSelection();
  run(QStringLiteral("BROWSER TOGGLE SELECT"));
  EXPECT_EQ(view->SelectedRows(), std::vector<int>{1});
  run(QStringLiteral("BROWSER DESELECT"));
  run(QStringLiteral("BROWSER SELECT"));
  EXPECT_EQ(view->SelectedRows(), std::vector<int>{1});

  const struct {
    const char* word;
    TInsertPosition position;
  } inserts[] = {{"INSERT", ipAuto}, {"INSERT CURSOR", ipCursor}, {"INSERT NEXT", ipNext},
                 {"INSERT TOP", ipTop}, {"INSERT BOTTOM", ipBottom}};
  // All five commands run with the same single row selected, so each must report one item and only
  // the position differs.
  for (const auto& insert : inserts) run(QStringLiteral("BROWSER ") + QLatin1String(insert.word));
  // Stops the test on a wrong count, since the loop below indexes the log by position.
  ASSERT_EQ(log.calls.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(log.calls[i].first, 1);
    EXPECT_EQ(log.calls[i].second, inserts[i].position) << inserts[i].word;
  }
}

// Runs the same page handling in both looks and closes pages until none is left, which covers the
// index after a removal and in an empty host.
TEST_F(BrowserHost, BothLooksShowPagesAndCloseThem) {
  Start();
  for (bool oldStyle : {false, true}) {
    SetOption(boOldStyle, oldStyle);
    auto host = Host();
    // The two lookups are mirrored, so a host that built both layouts, or neither, fails.
    EXPECT_EQ(host->findChild<QTabWidget*>(QStringLiteral("pcMain")) != nullptr, oldStyle);
    EXPECT_EQ(host->findChild<QWidget*>(QStringLiteral("fPane")) != nullptr, !oldStyle);
    host->AddBrowser(ClassOf(QStringLiteral("ClockBrowser"))->CreateInstanceDefault(instance));
    host->AddBrowser(ClassOf(QStringLiteral("RecycleBinBrowser"))->CreateInstanceDefault(instance));
    host->show();
    // Adding leaves the recycle bin at 1 active. Selecting 0 makes the close button remove the
    // clock, and the recycle bin then moves down to index 0.
    host->SetIndex(0);
    host->ToolbarButton(QStringLiteral("tbClose"))->click();
    EXPECT_EQ(ClassIDs(*host), QStringList{"RecycleBinBrowser"});
    EXPECT_EQ(host->GetIndex(), 0);
    host->ToolbarButton(QStringLiteral("tbClose"))->click();
    EXPECT_EQ(host->BrowserCount(), 0);
    // With the last page closed there is no active page, which the index reports as -1.
    EXPECT_EQ(host->GetIndex(), -1);
  }
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Not a check: a hand-run look at both looks of the host holding a folder, a folder tree, the
// recycle bin and an LED clock. On a real X server (also with QT_SCALE_FACTOR=2) run
// playout_ui_tests with VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb,
// --gtest_also_run_disabled_tests and --gtest_filter=BrowserHostScreenshots.*
class BrowserHostScreenshots : public BrowserHost {};

// The DISABLED_ prefix keeps GoogleTest from running this in a normal run. Even when asked for, it
// skips itself unless the target folder is named in the environment.
TEST_F(BrowserHostScreenshots, DISABLED_BothLooks) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "VELORA_SCREENSHOT_DIR not set";
  Start();
  const QString music = Path(QStringLiteral("music"));
  QDir().mkpath(music + QStringLiteral("/Jingles"));
  // The names include an ampersand, which Qt may take as a shortcut mark, and one file in a
  // subfolder, so the tree has something to expand.
  for (const char* name : {"Morning Show Intro.wav", "Weather Bed.wav", "Traffic & Travel.wav", "News Sting.wav",
                           "Jingles/Top of the Hour.wav"})
    audio::fixtures::MakeSine((music + QLatin1Char('/') + QLatin1String(name)).toStdString(), audio::fixtures::Format::Wav,
                              {125.0, 8000, 1, 440.0, -6.0});
  // Puts one item in the recycle bin so that its panel is not empty in the picture.
  Ref<IPlaylistItem> played = FactoryOf(instance).CreateDummyPlaylistItem();
  played->SetTitle(QStringLiteral("Station ID"));
  Services().GetRecycleBin()->Add(played);
  // Used only in the file name here; Qt reads the variable itself at startup.
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  for (bool oldStyle : {false, true}) {
    SetOption(boOldStyle, oldStyle);
    SetOption(boResizablePanes, true);
    auto host = Host();
    auto* directories = dynamic_cast<IDirectoryBrowserClass*>(ClassOf(QStringLiteral("DirectoryBrowser")).get());
    auto* trees = dynamic_cast<IDirectoryBrowserClass*>(ClassOf(QStringLiteral("DirectoryTreeBrowser")).get());
    host->AddBrowser(trees->CreateInstanceDirectory(instance, music));
    host->AddBrowser(ClassOf(QStringLiteral("RecycleBinBrowser"))->CreateInstanceDefault(instance));
    host->AddBrowser(ClassOf(QStringLiteral("LEDClockBrowser"))->CreateInstanceDefault(instance));
    host->AddBrowser(directories->CreateInstanceDirectory(instance, music));
    host->resize(300, 600);
    host->show();
    // Waits the full 1.5 seconds, as the condition is never true, to let the panels fill and paint
    // before the picture is taken.
    test::RunEventsUntil([] { return false; }, 1500);
    // Look and scale are both in the name, for example browser_host_pane_1.png and
    // browser_host_tabs_2.png, so runs at different scales do not overwrite each other.
    const QString file = QDir(folder).filePath(QStringLiteral("browser_host_%1_%2.png")
                                                   .arg(oldStyle ? QStringLiteral("tabs") : QStringLiteral("pane"), scale));
    // The folder is not created here, so it must exist already; otherwise the save returns false
    // and the test stops.
    ASSERT_TRUE(host->grab().save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace velora
