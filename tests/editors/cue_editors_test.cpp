// The cue editors without sound: which one is opened, what they read from the settings, their
// caption and export buttons, the text commands every open editor takes, the position bar of the
// text editor, the failures when no source control can be had, and the item dialog's "Cue Editor"
// page working on the dialog's clone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "application/factory.h"
#include "audiolib/fixtures.h"
#include "common/scale_runs.h"
#include "engine/no_audio_device.h"
#include "application/ini_configuration.h"
#include "application/database_list.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "editors/cue/cue_data_list.h"
#include "editors/cue/cue_editors.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "framework/exception.h"
#include "framework/sql_access.h"
#include "gui/graphic_button.h"
#include "gui/gui_config_pages.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "playout/source_control.h"

namespace velora {
namespace {

using namespace velora::test;

// Opens the cue editors and the item dialog's page on items made by hand, and checks their state,
// captions, stored settings and effect on markers. The fixture owns a temporary folder and a GUI
// instance whose configuration, database list and remote controller the tests reach as shared
// services. Settings are written first and an editor made after them, because an open editor is
// not expected to follow later changes. Commands go through the remote controller and need the
// event loop to run before their effect can be read. Most tests bind no source control, so
// positions are kept by the editor itself; the last one runs the offline audio engine.
struct TCueEditorFixture : ::testing::Test {
  // Declared before gui, so the folder is removed only after the instance that works in it has
  // been destroyed.
  QTemporaryDir root;
  TGUIInstance gui{root.path()};

  IInstanceServices& Services() { return *GuiServices(gui.instance); }
  IConfiguration& Config() { return *Services().GetConfig(); }
  Ref<TFilePlaylistItem> NewItem(TTimeValue duration = 60, const QString& title = QStringLiteral("Song")) {
    auto result = CreateObject<TFilePlaylistItem>(gui.instance);
    // Just a path: no audio file is written there. Tests that need a length take it from the
    // duration set below.
    result->SetFilename(root.filePath(QStringLiteral("song.wav")));
    result->SetTitle(title);
    result->SetArtist(QStringLiteral("Band"));
    result->SetDuration(duration);
    return result;
  }
  // Builds a new editor on each call, so it reads the settings as they are at that moment. Events
  // are run once so that the first layout and show are done before a test measures or clicks.
  template <class T = TGraphicalCueEditorForm>
  std::unique_ptr<T> Make() {
    auto editor = std::make_unique<T>(nullptr, gui.instance);
    editor->show();
    QApplication::processEvents();
    return editor;
  }
  void Command(const QString& command) {
    Services().GetRemoteController()->ExecuteCommand(command);
    // The command reaches the editors through their queues on the GUI thread.
    QApplication::processEvents();
    // Nothing here tells when a command is finished, and some commands are expected to do nothing,
    // so events simply run for 150 ms.
    RunEventsUntil([] { return false; }, 150);
  }
};

TEST_F(TCueEditorFixture, TheGraphicalEditorIsPreferredWhileRegistered) {
  const auto classes = FactoryOf(gui.instance).GetClasses(QString::fromLatin1(ICueEditor::IID));
  ASSERT_EQ(classes.size(), 2u);
  Ref<IInstanceFormAdapter> adapter = CreateCueEditor(gui.instance);
  ASSERT_TRUE(adapter);
  // The adapter creates the form without a parent, so the unique_ptr has to own it.
  std::unique_ptr<TBaseInstanceForm> form(adapter->CreateForm(nullptr, gui.instance));
  EXPECT_NE(dynamic_cast<TGraphicalCueEditorForm*>(form.get()), nullptr);
  // The text editor stands second.
  auto second = std::dynamic_pointer_cast<IInstanceFormAdapter>(classes[1]);
  ASSERT_TRUE(second);
  std::unique_ptr<TBaseInstanceForm> text(second->CreateForm(nullptr, gui.instance));
  EXPECT_NE(dynamic_cast<TTextCueEditorForm*>(text.get()), nullptr);
}

TEST_F(TCueEditorFixture, FavouritesAndOptionsComeFromTheSettings) {
  struct TCase {
    const char* text;
    TCuePositionTypes favorites;
  };
  // Both an empty text and "-" mean no favorites. "All" sets the 16 bits of the marker set. In the
  // last case spaces around names are ignored and the unknown name is dropped without losing its
  // neighbours, which leaves CueIn and Ramp2.
  const TCase cases[] = {
      {"", {}},
      {"-", {}},
      {"All", TCuePositionTypes::FromBits(0xFFFF)},
      {"CueIn,FadeOut,CueOut", {ptCueIn, ptFadeOut, ptCueOut}},
      {"CueIn, Nonsense,  Ramp2", {ptCueIn, ptRamp2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    Config().WriteString(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("FavoriteMarkers"),
                         QString::fromLatin1(c.text));
    auto editor = Make();
    EXPECT_EQ(editor->FavoriteMarkers(), c.favorites);
    EXPECT_EQ(editor->FavoritesPanel()->Filter(), c.favorites);
    // The full list must not be narrowed by the favorites setting.
    EXPECT_EQ(editor->AllPanel()->Filter(), TCuePositionTypes::FromBits(0xFFFF));
    QTabWidget* tabs = editor->Tabs();
    const int favorites = tabs->indexOf(Find<QWidget>(editor.get(), QStringLiteral("tsFavoriteMarkers")));
    const int all = tabs->indexOf(Find<QWidget>(editor.get(), QStringLiteral("tsAllMarkers")));
    // Without favorites the tab is hidden, not removed, so its index stays valid and the other
    // tabs keep theirs.
    EXPECT_EQ(tabs->isTabVisible(favorites), !c.favorites.IsEmpty());
    // "All" makes sense only beside a favorites tab; when it is the one marker tab left, it is
    // called "Markers".
    EXPECT_EQ(tabs->tabText(all), c.favorites.IsEmpty() ? QStringLiteral("Markers") : QStringLiteral("All"));
    // With the favorites tab hidden, the editor must open on the full list and not on a page that
    // has no tab.
    if (c.favorites.IsEmpty()) { EXPECT_EQ(tabs->currentIndex(), all); }
    EXPECT_EQ(tabs->tabText(tabs->count() - 1), QStringLiteral("Other"));
  }

  auto plain = Make();
  EXPECT_FALSE(plain->Options().Contains(ceoStutter));
  auto* graphical = static_cast<TGraphicalCueEditorForm*>(plain.get());
  EXPECT_EQ(graphical->WaveformDisplay()->Options(), TWaveformDisplay::kDefaultOptions);
  EXPECT_EQ(kDefaultCueEditorWaveformOptions, TWaveformDisplay::kDefaultOptions);
  // These writes come after the first editor was built and before the second, which is therefore
  // the one that must show them.
  Config().WriteString(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("Stutter"), QStringLiteral("on"));
  Config().WriteString(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("WaveformTimeline"), QStringLiteral("off"));
  Config().WriteColor(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("WaveformNormalColor"), 0x00FF00);
  auto configured = Make();
  EXPECT_TRUE(configured->Options().Contains(ceoStutter));
  EXPECT_FALSE(configured->WaveformDisplay()->Options().Contains(woTimeline));
  EXPECT_EQ(configured->WaveformDisplay()->Skin().Colors[wcNormal], 0x00FF00);
}

TEST_F(TCueEditorFixture, TheTopPanelKeepsItsHeight) {
  Config().WriteInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("TopPanelHeight"), 260);
  {
    auto editor = Make();
    editor->resize(900, 700);
    QApplication::processEvents();
    // The stored height belongs to the top part alone: at a window height of 700, the space beyond
    // 260 goes to the rest.
    EXPECT_EQ(editor->TopPanel()->height(), 260);
    auto* splitter = Find<QSplitter>(editor.get(), QStringLiteral("Splitter1"));
    ASSERT_NE(splitter, nullptr);
    // Takes the place of the operator dragging the divider; the first number is the new height of
    // the top panel.
    splitter->setSizes({300, 350});
    QApplication::processEvents();
  }
  // Read after the block has destroyed the editor, so it does not matter whether the height is
  // stored at the move or at closing. The default of 0 would expose a value that was never
  // written.
  EXPECT_EQ(Config().ReadInteger(ccPreferences, QStringLiteral("CueEditor"), QStringLiteral("TopPanelHeight"), 0), 300);
}

TEST_F(TCueEditorFixture, CaptionTransportAndExportButtonsFollowTheItem) {
  auto editor = Make();
  editor->SetBaseCaption(QStringLiteral("PFL Cue Editor"));
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("PFL Cue Editor"));
  EXPECT_FALSE(editor->ExportButtons());
  editor->SetExportButtons(true);
  EXPECT_TRUE(editor->ExportButtons());
  for (const char* name : {"btnExportTag", "btnExportVMD", "btnExportDatabase"}) {
    auto* button = Find<QPushButton>(editor.get(), QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    // The default features offer all three exports.
    EXPECT_TRUE(button->isVisible()) << name;
    // Shown but disabled: visibility follows the export setting, while enabling needs an item.
    EXPECT_FALSE(button->isEnabled()) << name;
  }
  EXPECT_FALSE(Find<TALGraphicButton>(editor.get(), QStringLiteral("btnPlay"))->isEnabled());

  auto item = NewItem();
  editor->SetItem(item);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("PFL Cue Editor - ") + GetItemDisplayName(item));
  for (const char* name : {"btnPlay", "btnPause", "btnReset", "btnEndMon"})
    EXPECT_TRUE(Find<TALGraphicButton>(editor.get(), QLatin1String(name))->isEnabled()) << name;
  EXPECT_TRUE(Find<QPushButton>(editor.get(), QStringLiteral("btnExportVMD"))->isEnabled());
  // No database holds the item.
  EXPECT_FALSE(Find<QPushButton>(editor.get(), QStringLiteral("btnExportDatabase"))->isEnabled());
  EXPECT_EQ(editor->AllPanel()->Item(), item);
  EXPECT_EQ(editor->FavoritesPanel()->Item(), item);
  // The "Other" tab works on the item's own cue data list, so edits there need no copying back.
  EXPECT_EQ(editor->CueDataForm()->CueData(), item->GetCueData());

  // A stream has no sidecar file.
  item->SetFilename(QStringLiteral("http://example.invalid/live.mp3"));
  // The same item is set again because its file name changed behind the editor's back; this call
  // makes the buttons be worked out anew.
  editor->SetItem(item);
  EXPECT_FALSE(Find<QPushButton>(editor.get(), QStringLiteral("btnExportVMD"))->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(editor.get(), QStringLiteral("btnExportTag"))->isEnabled());

  // The VMD export writes the markers beside the file.
  item->SetFilename(root.filePath(QStringLiteral("song.wav")));
  item->SetCuePosition(ptCueIn, 2.5);
  editor->SetItem(item);
  QTest::mouseClick(Find<QPushButton>(editor.get(), QStringLiteral("btnExportVMD")), Qt::LeftButton);
  // A second item with the same file name and no markers of its own, so 2.5 can only have come
  // from the file that the export wrote.
  auto reread = NewItem();
  reread->LoadVMD();
  EXPECT_DOUBLE_EQ(reread->GetCuePosition(ptCueIn), 2.5);

  editor->SetItem(nullptr);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("PFL Cue Editor"));
  EXPECT_FALSE(Find<QPushButton>(editor.get(), QStringLiteral("btnExportVMD"))->isEnabled());
}

// A disabled button must read as disabled: its glyph greyed, not drawn as dark as an enabled one.
// The darkest glyph pixel of each transport and marker button, without and with an item.
TEST_F(TCueEditorFixture, DisabledButtonsShowGreyedGlyphs) {
  auto editor = Make();
  editor->resize(900, 600);
  RunEventsUntil([] { return false; }, 100);
  // Renders the button as it looks now and returns its lowest grey level, from 0 for black to 255
  // for white.
  const auto darkest = [](QWidget* button) {
    const QImage image = button->grab().toImage();
    int result = 255;
    // Inside the border.
    for (int y = 3; y < image.height() - 3; ++y)
      for (int x = 3; x < image.width() - 3; ++x) result = std::min(result, qGray(image.pixel(x, y)));
    return result;
  };
  std::vector<QWidget*> buttons;
  for (const char* name : {"btnPlay", "btnReset"}) buttons.push_back(Find<QWidget>(editor.get(), QLatin1String(name)));
  for (TCueButtonType kind : {btMinus, btPlus, btClear}) buttons.push_back(editor->AllPanel()->Button(ptCueIn, kind));
  std::vector<int> disabled;
  // Measured before the item is set, because the same widgets are enabled by it and looked at
  // again below.
  for (QWidget* button : buttons) {
    ASSERT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    disabled.push_back(darkest(button));
  }
  editor->SetItem(NewItem());
  for (size_t i = 0; i < buttons.size(); ++i) {
    SCOPED_TRACE(buttons[i]->objectName().toStdString());
    ASSERT_TRUE(buttons[i]->isEnabled());
    const int enabled = darkest(buttons[i]);
    // A greyed glyph must be at least 60 of the 255 grey levels lighter than the enabled one,
    // which leaves no doubt to the eye.
    EXPECT_GE(disabled[i], enabled + 60);
  }
}

// The cue sheet dialog of the "Other" tab starts in the configured import folder, else the item's
// folder, else (an item without a folder) the folder last imported from; never the working folder.
TEST_F(TCueEditorFixture, TheCueSheetDialogStartsBesideTheItem) {
  auto editor = Make();
  // The item's folder and the sheet's folder differ, so each of the three starting folders can be
  // told from the others.
  QDir(root.path()).mkpath(QStringLiteral("album"));
  QDir(root.path()).mkpath(QStringLiteral("sheets"));
  const QString albumFolder = root.filePath(QStringLiteral("album"));
  const QString sheetsFolder = root.filePath(QStringLiteral("sheets"));
  QFile sheet(sheetsFolder + QStringLiteral("/tracks.cue"));
  ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
  sheet.write("FILE \"song.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:01:00\n");
  sheet.close();

  // The folder the dialog opens in; with `choose` the sheet is picked there, else it is cancelled.
  const auto openDialog = [&](bool choose) {
    QString directory;
    // Prepared before the click, because the file dialog is modal and blocks until it is answered.
    // The folder is noted first, before choosing the sheet changes it.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      directory = dialog->directory().absolutePath();
      if (choose) {
        dialog->setDirectory(sheetsFolder);
        dialog->selectFile(sheet.fileName());
        // QFileDialog declares accept as protected, so it is called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(dialog, "accept");
      } else {
        QMetaObject::invokeMethod(dialog, "reject");
      }
    }});
    editor->CueDataForm()->ImportCueSheetClick();
    // Exactly one dialog must have come up; a question about existing markers would count as a
    // second.
    EXPECT_EQ(responder.Answered(), 1);
    return directory;
  };

  auto item = NewItem();
  item->SetFilename(albumFolder + QStringLiteral("/song.wav"));
  editor->SetItem(item);
  EXPECT_EQ(openDialog(true), albumFolder);
  // The chosen sheet holds one track, so one entry shows that the import went through. It also
  // makes the sheets folder the last one imported from, which the next step relies on.
  ASSERT_TRUE(RunEventsUntil([&] { return item->GetCueData()->GetCount() == 1; }, 5000));

  item->SetFilename(QStringLiteral("http://example.invalid/live.mp3"));
  editor->SetItem(item);
  // A stream address gives no folder, so the dialog falls back to the last import. Cancelling it
  // leaves that memory as it was.
  EXPECT_EQ(openDialog(false), sheetsFolder);

  Config().WriteString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"), QStringLiteral("ImportCueSheet"),
                       root.path());
  item->SetFilename(albumFolder + QStringLiteral("/song.wav"));
  editor->SetItem(item);
  // The item has its own folder again, yet the configured one must win over it and over the last
  // import.
  EXPECT_EQ(openDialog(false), QDir(root.path()).absolutePath());
}

// The Database export is offered for an item from a music database the operator may change:
// a manager's connection, not one limited to a DJ's level.
TEST_F(TCueEditorFixture, TheDatabaseExportFollowsTheItemsDatabase) {
  const QString file = root.filePath(QStringLiteral("music.vrdb"));
  // Creates the database file and keeps its ID, which each connection below must be given to open
  // the same database.
  const QString dbid =
      CreateMusicDatabase(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file)),
                          kDialectSQLite)
          .DatabaseID;
  // Without a limit the connection keeps its full user level; with one it is held to that level.
  // File, ID, station and limit are set before the connection is activated.
  auto newConnection = [&](std::optional<TDBUserLevel> limit) {
    auto connection = CreateObject<TDBConnectionLite>(gui.instance);
    connection->SetFilename(file);
    connection->SetDatabaseID(dbid);
    connection->SetStation(QStringLiteral("1"));
    if (limit) connection->SetLimitUserLevel(*limit);
    return connection;
  };
  auto editor = Make();
  auto* button = Find<QPushButton>(editor.get(), QStringLiteral("btnExportDatabase"));
  auto item = NewItem();
  for (const auto& [limit, enabled] : {std::pair{std::optional<TDBUserLevel>(), true},
                                      std::pair{std::optional(TDBUserLevel::ulDJ), false}}) {
    auto connection = newConnection(limit);
    Services().GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(connection));
    // Connected once in the list, which would otherwise take its own state over.
    connection->SetActiveSync();
    ASSERT_EQ(connection->GetState(), TDatabaseState::dsConnected);
    // The item names its database by the connection's unique ID, which the editor has to find in
    // the instance's database list.
    item->SetDatabase(connection->GetUniqueID());
    editor->SetItem(item);
    EXPECT_EQ(button->isEnabled(), enabled) << enabled;
    // An item of no known database offers no export.
    item->SetDatabase(QStringLiteral("VeloraDB:elsewhere"));
    editor->SetItem(item);
    EXPECT_FALSE(button->isEnabled());
    // Lets go of the item before its connection leaves the list, so the second case starts with
    // neither an item nor the first connection.
    editor->SetItem(nullptr);
    Services().GetDatabases()->Remove(std::dynamic_pointer_cast<IInterface>(connection));
  }
}

TEST_F(TCueEditorFixture, TheDisplaysShowElapsedRemainingAndTheNextRamp) {
  auto editor = Make();
  auto item = NewItem(60);
  item->SetCuePosition(ptRamp1, 8);
  item->SetCuePosition(ptRamp2, 20);
  editor->SetItem(item);
  auto text = [&](const char* name) { return Find<QLabel>(editor.get(), QLatin1String(name))->text(); };
  // No position has been set yet, so the display stays blank instead of showing zero.
  EXPECT_EQ(text("btnElapsed"), QString());
  editor->SetPosition(12.25);
  EXPECT_EQ(text("btnElapsed"), QStringLiteral("00:00:12.250"));
  // What is left of the 60 s: 60 - 12.25 = 47.75.
  EXPECT_EQ(text("btnRemain"), QStringLiteral("00:00:47.750"));
  // Ramp 1 at 8 s is already past, so the next is ramp 2: 20 - 12.25 = 7.75 s, shown as whole
  // seconds cut off, not rounded, with two digits.
  EXPECT_EQ(text("btnRamp"), QStringLiteral("07"));
  editor->SetPosition(25);
  // At 25 s both ramps lie behind, so there is nothing to count down to.
  EXPECT_EQ(text("btnRamp"), QString());
}

TEST_F(TCueEditorFixture, WithoutAWayToASourceControlTransportFailsWithAMessage) {
  auto editor = Make();
  editor->SetItem(NewItem());
  for (const std::function<void()>& action :
       std::vector<std::function<void()>>{[&] { editor->Play(); }, [&] { editor->Pause(); },
                                          [&] { editor->EndMon(); }, [&] { editor->ToggleLoopMode(); },
                                          [&] { editor->PlayFromPosition(3); }}) {
    try {
      action();
      // Reached only if the action did not throw. It records a failure without leaving the loop,
      // so the remaining actions are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), QStringLiteral("Unable to get PFL source control"));
    }
  }
  // A position set without a source control is kept for the first play.
  editor->SetPosition(17.5);
  EXPECT_DOUBLE_EQ(editor->GetPosition(), 17.5);
  editor->ReleaseFile();
  // -1 stands for no position: releasing the file also drops the place kept for the first play.
  EXPECT_EQ(editor->GetPosition(), -1);

  // The page raises its own message when the dialog did not bind its event.
  TCueEditorEditPlaylistItemPageForm page(nullptr, gui.instance);
  ASSERT_NE(page.CueEditor(), nullptr);
  try {
    page.GetPFLSourceControl();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("WantSourceControl not set"));
  }
}

TEST_F(TCueEditorFixture, MarkerCommandsReachEveryOpenEditorWithAnItem) {
  auto first = Make();
  auto second = Make<TTextCueEditorForm>();
  // Has no item. The commands reach it as well and must pass over it without failing.
  auto idle = Make();
  auto a = NewItem(60, QStringLiteral("A")), b = NewItem(60, QStringLiteral("B"));
  first->SetItem(a);
  second->SetItem(b);
  first->SetPosition(12.5);
  second->SetPosition(33);
  struct TCase {
    const char* command;
    TCuePositionType type;
    // The expected marker time on the first and on the second editor's item; they differ because
    // each editor sets its own current position.
    TTimeValue a, b;
  };
  // The cases build on each other and must stay in this order: SET takes 12.5 and 33, PLUS adds
  // 0.01, MINUS takes it off again and DELETE leaves 0. The rejected commands then have to leave
  // that 0 alone, where a SET that slipped through would show as 12.5.
  const TCase cases[] = {
      {"PFL CUEOUT SET", ptCueOut, 12.5, 33},
      {"PFL CUEOUT PLUS", ptCueOut, 12.51, 33.01},
      {"PFL CUEOUT MINUS", ptCueOut, 12.5, 33},
      {"PFL CUEOUT DELETE", ptCueOut, 0, 0},
      // Marker keys are upper case and exact, and unknown operations do nothing.
      {"PFL cueout SET", ptCueOut, 0, 0},
      {"PFL CUEOUTX SET", ptCueOut, 0, 0},
      {"PFL CUEOUT CLEAR", ptCueOut, 0, 0},
      {"PFL HOOKFADE SET", ptHookFade, 12.5, 33},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    Command(QString::fromLatin1(c.command));
    EXPECT_NEAR(a->GetCuePosition(c.type), c.a, 1e-9);
    EXPECT_NEAR(b->GetCuePosition(c.type), c.b, 1e-9);
  }
  TCuePositionType selected;
  // The last command was for the hook fade, and the marker it touched must now be the selected
  // row.
  ASSERT_TRUE(first->FavoritesPanel()->GetSelectedPositionType(selected));
  EXPECT_EQ(selected, ptHookFade);
  ASSERT_TRUE(second->AllPanel()->GetSelectedPositionType(selected));
  EXPECT_EQ(selected, ptHookFade);

  // Zoom commands are the graphical editor's.
  first->WaveformDisplay()->resize(800, 140);
  Command(QStringLiteral("CUEEDITOR ZOOM IN"));
  EXPECT_EQ(first->WaveformDisplay()->ZoomLevel(), 2);
  Command(QStringLiteral("CUEEDITOR ZOOM IN"));
  Command(QStringLiteral("CUEEDITOR ZOOM OUT"));
  // One step in and one step out cancel each other, so the level is back at 2.
  EXPECT_EQ(first->WaveformDisplay()->ZoomLevel(), 2);
  Command(QStringLiteral("CUEEDITOR ZOOM OUT FULL"));
  EXPECT_EQ(first->WaveformDisplay()->ZoomLevel(), 1);
  // The return value tells that the text editor did not take the command; it has no waveform to
  // zoom.
  EXPECT_FALSE(second->ExecuteCommand(QStringLiteral("CUEEDITOR ZOOM IN")));
}

TEST_F(TCueEditorFixture, TheTextEditorsBarSetsThePositionWithoutPlaying) {
  auto editor = Make<TTextCueEditorForm>();
  QSlider* bar = editor->PositionBar();
  EXPECT_FALSE(bar->isEnabled());
  // One step beyond the 1000 that stand for the full length, so the last value needs a check of
  // its own.
  EXPECT_EQ(bar->maximum(), 1001);
  auto item = NewItem(100.75);
  editor->SetItem(item);
  EXPECT_TRUE(bar->isEnabled());
  struct TCase {
    int bar;
    TTimeValue position;
  };
  // Positions from the bar are whole seconds with the fraction cut off. Half of 100.75 s is 50.375
  // and becomes 50, 333 steps are about 33.5 and become 33, and both 1000 and 1001 end at 100,
  // inside the item's length.
  for (const TCase& c : {TCase{500, 50}, TCase{333, 33}, TCase{1000, 100}, TCase{1001, 100}}) {
    bar->setValue(c.bar);
    EXPECT_DOUBLE_EQ(editor->GetPosition(), c.position) << c.bar;
  }
  // Moving the bar must not ask for a source control; only playing needs one.
  EXPECT_EQ(editor->SourceControl(), nullptr);
  editor->SetItem(nullptr);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(TCueEditorFixture, TheItemDialogsPageEditsTheCloneAndCancelDiscardsIt) {
  auto item = NewItem();
  item->SetCuePosition(ptCueIn, 1);
  TEditPlaylistItemForm dialog(nullptr, gui.instance, item, nullptr, omFirst, false, false);
  // The dialog is a local variable, so Qt must not delete it when Cancel closes it.
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  dialog.show();
  QApplication::processEvents();
  auto* page = Find<TCueEditorEditPlaylistItemPageForm>(&dialog, QStringLiteral("CueEditor"));
  ASSERT_NE(page, nullptr);
  TBaseCueEditorForm* editor = page->CueEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(dynamic_cast<TGraphicalCueEditorForm*>(editor), nullptr);
  ASSERT_NE(editor->Item(), nullptr);
  // The editor's item is another object that starts with the same markers. If it were the
  // original, the command below would change the item before the dialog is accepted.
  EXPECT_NE(editor->Item(), Ref<IPlaylistItem>(item));
  EXPECT_DOUBLE_EQ(editor->Item()->GetCuePosition(ptCueIn), 1);
  editor->SetPosition(4);
  // The page's editor takes remote commands like a free-standing one, and the change must stop at
  // the clone.
  Command(QStringLiteral("PFL CUEIN SET"));
  EXPECT_DOUBLE_EQ(editor->Item()->GetCuePosition(ptCueIn), 4);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1);
  // Cancel asks first: the new cue-in is an edit.
  QStringList asked;
  // Must exist before Cancel is clicked, since the question blocks that click until it is
  // answered. Yes confirms that the edits are thrown away.
  test::TModalResponder answers({[&](QWidget* modal) {
    asked << qobject_cast<QMessageBox*>(modal)->text();
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
  }});
  QTest::mouseClick(Find<QPushButton>(&dialog, QStringLiteral("btnCancel")), Qt::LeftButton);
  EXPECT_EQ(asked, QStringList{"Discard all changes and close?"});
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1);
}

// At the dialog's least width the page fits beside the tabs' frame: no sideways scrolling.
TEST_F(TCueEditorFixture, TheItemDialogsPageFitsTheDialogsWidth) {
  TEditPlaylistItemForm dialog(nullptr, gui.instance, NewItem(), nullptr, omFirst, false, false);
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  dialog.show();
  dialog.resize(780, 570);
  auto* page = Find<TCueEditorEditPlaylistItemPageForm>(&dialog, QStringLiteral("CueEditor"));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->CueEditor(), nullptr);
  // The tab that holds the page, shown as the operator sees it.
  QWidget* sheet = page->parentWidget();
  while (sheet && !qobject_cast<QScrollArea*>(sheet)) sheet = sheet->parentWidget();
  // The loop above climbs the parents until it meets a scroll area. If there is none it ends with
  // null, the cast of null gives null, and the assertion below reports it.
  auto* area = qobject_cast<QScrollArea*>(sheet);
  ASSERT_NE(area, nullptr);
  dialog.PageControl()->setCurrentWidget(area);
  // The buttons take their skin's fonts when first painted; the layout follows.
  RunEventsUntil([] { return false; }, 200);
  // If the dialog's own minimum were wider, the resize would have been held back and the checks
  // below would measure the wrong width.
  ASSERT_EQ(dialog.width(), 780);
  // The page's least width must fit the visible part of the scroll area; if it does not, a
  // sideways scroll bar appears.
  EXPECT_LE(page->minimumSizeHint().width(), area->viewport()->width());
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  // Nothing is squeezed for it: the bar's buttons and displays stand apart, END MON at its width.
  EXPECT_EQ(Find<TALGraphicButton>(page, QStringLiteral("btnEndMon"))->width(), 100);
  QWidget* previous = nullptr;
  for (const char* name : {"btnPause", "btnPlay", "btnReset", "btnEndMon", "btnLoopMode", "btnElapsed",
                           "btnRemain", "btnRamp", "btnZoomIn", "btnZoomOut", "btnZoomOutFull", "btnReload"}) {
    auto* control = Find<QWidget>(page, QLatin1String(name));
    ASSERT_NE(control, nullptr) << name;
    // The names are listed from left to right, and the controls are compared within the same bar.
    // QRect::right() is the last column inside a widget, so a greater x means that the two do not
    // overlap.
    if (previous) { EXPECT_GT(control->x(), previous->geometry().right()) << name; }
    previous = control;
  }
}

// On a 1280 x 720 screen at 100 % and at 200 % (640 x 360 logical pixels) the editor's first size
// fits the screen. At 100 % it has its design size and nothing scrolls; at 200 % the marker rows
// and the transport bar scroll sideways, and every marker's SET and TEST, every transport button
// and the export buttons can be brought into sight, uncovered, and work where they are.
TEST(CueEditorAtScale, TheEditorFitsA720PixelScreenWithEveryButtonInReach) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  // Qt takes its scale factor when the application starts, so each scale needs a run of its own.
  // The name must match the fixture test below, and the DISABLED_ prefix keeps that test out of
  // normal runs, where neither screen nor scale is prepared.
  for (const char* scale : {"1", "2"}) RunAtScale(scale, platform, "TCueEditorFixture.DISABLED_FitsTheScreen");
}

// Run only by the test above, at the scale it sets.
TEST_F(TCueEditorFixture, DISABLED_FitsTheScreen) {
  // Three favorites, so that tab has three rows; the count of plays at the end relies on it.
  Config().WriteString(ccGUI, QStringLiteral("CueEditor"), QStringLiteral("FavoriteMarkers"),
                       QStringLiteral("CueIn,FadeOut,CueOut"));
  auto editor = Make();
  auto item = NewItem(60);
  editor->SetItem(item);
  editor->SetExportButtons(true);
  ASSERT_TRUE(RunEventsUntil([&] { return editor->isVisible() && editor->height() > 0; }));
  RunEventsUntil([] { return false; }, 100);
  // The ratio is 1 or 2 here; 1.5 simply parts the two.
  const bool large = editor->devicePixelRatioF() >= 1.5;
  const QRect free = editor->screen()->availableGeometry();
  // Checks that screen and scale really took effect: 720 pixels at a ratio of 2 are 360 logical
  // ones. Without this, the checks below could pass on a larger screen.
  ASSERT_EQ(free.height(), large ? 360 : 720);
  EXPECT_TRUE(free.contains(editor->frameGeometry())) << editor->frameGeometry().width() << "x"
                                                      << editor->frameGeometry().height();
  auto* strip = Find<QScrollArea>(editor.get(), QStringLiteral("ToolbarStrip"));
  ASSERT_NE(strip, nullptr);
  if (!large) {
    EXPECT_EQ(editor->size(), QSize(900, 600));
    EXPECT_EQ(editor->minimumSize(), QSize(750, 481));
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(editor->AllPanel()->horizontalScrollBar()->isVisible());
  } else {
    EXPECT_TRUE(strip->horizontalScrollBar()->isVisible());
  }
  // The controls sit in different parents and scroll areas, so rectangles are compared in screen
  // coordinates.
  const auto globalRect = [](const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
  const QRect window = globalRect(editor.get());
  // A control is in reach when it lies whole in its area's visible part, inside the window, and
  // the window's topmost control at its centre is the control itself.
  const auto inReach = [&](QWidget* control, QScrollArea* area) {
    SCOPED_TRACE(control->objectName().toStdString());
    if (area) {
      // Scrolls just far enough to show the control, with no margin. Controls outside a scroll
      // area pass null and must be visible as they are.
      area->ensureWidgetVisible(control, 0, 0);
      QApplication::processEvents();
      EXPECT_TRUE(globalRect(area->viewport()).contains(globalRect(control)));
    }
    EXPECT_TRUE(window.contains(globalRect(control)));
    const QPoint centre = control->mapToGlobal(control->rect().center());
    // childAt gives the topmost child at that point, so a widget lying over the button would be
    // returned in its place.
    EXPECT_EQ(editor->childAt(editor->mapFromGlobal(centre)), control);
  };
  for (const char* name : {"btnPause", "btnPlay", "btnReset", "btnEndMon", "btnLoopMode", "btnZoomIn", "btnZoomOut",
                           "btnZoomOutFull", "btnReload"})
    inReach(Find<QWidget>(editor.get(), QLatin1String(name)), strip);
  // An export button that the features hide is passed over; a visible one lies outside the strip
  // and must be in sight without scrolling.
  for (const char* name : {"btnExportTag", "btnExportVMD", "btnExportDatabase"})
    if (auto* button = Find<QWidget>(editor.get(), QLatin1String(name)); button->isVisible()) inReach(button, nullptr);

  // Every marker's SET and TEST on both tabs, clicked where they are.
  editor->SetPosition(12.5);
  for (TCueMarkerTreeView* panel : {editor->FavoritesPanel(), editor->AllPanel()}) {
    // The panel's parent is its tab page. The tab has to be in front, since the rows of a hidden
    // tab cannot be clicked or found by childAt.
    editor->Tabs()->setCurrentWidget(panel->parentWidget());
    QApplication::processEvents();
    EXPECT_GE(panel->viewport()->height(), TCueMarkerTreeView::kRowHeight);
    if (large) { EXPECT_TRUE(panel->horizontalScrollBar()->isVisible()); }
    std::vector<TTimeValue> played;
    // Replaces the editor's own handler, so a click on TEST is recorded instead of asking for a
    // source control, which this test does not have.
    panel->OnPlayFromPosition = [&](TTimeValue p) { played.push_back(p); };
    // Without a source control the editor's loop mode would fail; the rows are what is checked.
    panel->OnSetLoopMode = [] {};
    // Marker types are numbered from 0 to ptAnchor without gaps, 16 in all; the filter leaves out
    // those without a row on this panel.
    for (int t = 0; t <= int(ptAnchor); ++t) {
      const auto type = TCuePositionType(t);
      if (!panel->Filter().Contains(type)) continue;
      SCOPED_TRACE(t);
      // Starts from 0, so the 12.5 found afterwards must come from the click on SET.
      item->SetCuePosition(type, 0);
      for (TCueButtonType kind : {btSet, btTest}) {
        TCueButton* button = panel->Button(type, kind);
        inReach(button, panel);
        const QPoint at = editor->mapFromGlobal(button->mapToGlobal(button->rect().center()));
        // The click goes to whatever widget lies at that point, not straight to the button, so a
        // covered button would miss it as it would for the operator.
        QTest::mouseClick(editor->childAt(at), Qt::LeftButton, {}, button->rect().center());
      }
      EXPECT_NEAR(item->GetCuePosition(type), 12.5, 1e-9);
    }
    // One play for each marker's TEST: 16 rows on the full list, 3 on the favorites.
    EXPECT_EQ(played.size(), size_t(panel == editor->AllPanel() ? 16 : 3));
  }
}

TEST_F(TCueEditorFixture, TheItemDialogsPageShowsOnlyForCueableItems) {
  TCueEditorEditPlaylistItemPageForm page(nullptr, gui.instance);
  EXPECT_TRUE(page.SupportsItem(NewItem(), nullptr));
  // Another kind of playlist item, made by class ID, for which the page must decline.
  auto silence = std::dynamic_pointer_cast<IPlaylistItem>(
      FactoryOf(gui.instance).CreateObjectByClassID(IID_IPlaylistItem, QStringLiteral("Break")));
  ASSERT_TRUE(silence);
  EXPECT_FALSE(page.SupportsItem(silence, nullptr));
  EXPECT_EQ(page.FormClassInfo().GetClassPriority(), 100);
  // The dialog tests find the page by this same text as its object name.
  EXPECT_EQ(page.FormClassInfo().GetClassID(), QStringLiteral("CueEditor"));
}

// With the audio engine, a dialog opened for pre-listening starts on the Cue Editor page, whose
// editor plays through the dialog's one source control.
TEST(CueEditorPage, APreListenDialogShowsTheCueEditorAndSharesItsSourceControl) {
  // Switched on before the instance is made and off after the inner block has destroyed the dialog
  // and the instance, so the mode does not change under a running engine and does not carry over
  // to later tests.
  SetNoAudioOfflineMode(true);
  {
    QTemporaryDir root;
    TGUIInstance gui(root.path(), AudioGUIClasses());
    const QString path = root.filePath(QStringLiteral("tone.wav"));
    // Three seconds of stereo at 44100 Hz: 44100 * 2 * 3 = 264600 samples, matching the duration
    // set on the item below.
    std::vector<float> samples(44100 * 2 * 3, 0.25f);
    audio::fixtures::WriteWav(path.toStdString(), samples, 44100, 2, true);
    Ref<IPlaylistItem> item = FactoryOf(gui.instance).CreateFilePlaylistItem(path, {});
    item->SetDuration(3);
    // No message is expected. Should one come up while the dialog opens, this closes it, so the
    // test fails with the name of what was seen instead of hanging.
    TModalResponder responder({[](QWidget* modal) { modal->close(); }});
    // The playback mode is what brings the Cue Editor page to the front; the other dialog tests
    // open with omFirst.
    TEditPlaylistItemForm dialog(nullptr, gui.instance, item, nullptr, omPlayback, false, false);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(responder.Answered(), 0) << responder.Seen().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(dialog.PageControl()->tabText(dialog.PageControl()->currentIndex()), QStringLiteral("Cue Editor"));
    auto* page = Find<TCueEditorEditPlaylistItemPageForm>(&dialog, QStringLiteral("CueEditor"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->CueEditor(), nullptr);
    ASSERT_NE(dialog.SourceControl(), nullptr);
    EXPECT_EQ(page->CueEditor()->SourceControl(), dialog.SourceControl());
    EXPECT_EQ(page->GetPFLSourceControl(), dialog.SourceControl());
    // Pauses through the editor and reads the state from the dialog's control, which shows that
    // the two act on the same object.
    page->CueEditor()->Pause();
    EXPECT_EQ(dialog.SourceControl()->GetState(), scsPaused);
  }
  SetNoAudioOfflineMode(false);
}

}  // namespace
}  // namespace velora
