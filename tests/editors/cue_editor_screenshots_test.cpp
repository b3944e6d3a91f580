// Not a check: a hand-run studio look at the graphical cue editor on a four-minute file with
// markers and cue data, its Markers, Favorites and Other tabs and the item dialog's Cue Editor
// page. On a real X server, also with QT_SCALE_FACTOR=2 for the 200 % look, run editors_tests with
// VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests and
// --gtest_filter=CueEditorScreenshots.*
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

#include "audiolib/fixtures.h"
#include "editors/cue/cue_editors.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/core_test_support.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/cue_data.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;
namespace fx = velora::audio::fixtures;

// Writes PNG pictures of the graphical cue editor in several states, for a person to look at. It
// builds an instance over a folder below the output folder, makes the audio file if needed, and
// fills an item with markers and track entries. The editor is shown first and its waveform read to
// the end; then each tab, an editor without an item and the item dialog's page are grabbed in
// turn. The assertions only guard the steps that the pictures depend on.
TEST(CueEditorScreenshots, DISABLED_StudioCheck) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  ASSERT_FALSE(folder.isEmpty());
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  const QString root = QDir(folder).filePath(QStringLiteral("cue-editor-root"));
  QDir().mkpath(root);
  const QString path = QDir(root).filePath(QStringLiteral("song.wav"));
  // The folder outlives the run, so a second run, for instance at the other scale, reuses the
  // four-minute file instead of making it again.
  if (!QFileInfo::exists(path))
    fx::MakeProgramWav(path.toStdString(), {.seconds = 240, .rate = 22050, .channels = 2, .variant = 2});
  // Static, so the list outlives the instance built from it.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass()};
  TGUIInstance gui(root, classes);
  // Written before the editor is built; an editor made earlier would not show these three
  // favorites.
  GuiServices(gui.instance)->GetConfig()->WriteString(ccGUI, QStringLiteral("CueEditor"),
                                                      QStringLiteral("FavoriteMarkers"),
                                                      QStringLiteral("CueIn,FadeOut,CueOut"));
  auto item = CreateObject<TFilePlaylistItem>(gui.instance);
  item->SetFilename(path);
  item->SetTitle(QStringLiteral("Morning Song"));
  item->SetArtist(QStringLiteral("The Band"));
  // Set by hand to the length of the generated file, so that the markers fall at their true places
  // on the waveform.
  item->SetDuration(240);
  item->SetCuePosition(ptCueIn, 1.25);
  item->SetCuePosition(ptRamp1, 14.5);
  item->SetCuePosition(ptOutro, 200);
  item->SetCuePosition(ptFadeOut, 228.75);
  item->SetCuePosition(ptCueOut, 236);
  auto track = CreateObject<TTrackCueDataItem>(gui.instance);
  track->SetPosition(62.5);
  track->SetTitle(QStringLiteral("Second part"));
  item->GetCueData()->Add(track);
  // A track marker just before the fade-out and cue-out: its texts make way for theirs.
  auto closing = CreateObject<TTrackCueDataItem>(gui.instance);
  // At 1000 pixels for 240 s, the 2.75 s up to the fade-out are about 11 pixels, too little for a
  // label. That crowding is what the picture should show.
  closing->SetPosition(226);
  closing->SetTitle(QStringLiteral("Closing jingle"));
  item->GetCueData()->Add(closing);

  TGraphicalCueEditorForm editor(nullptr, gui.instance);
  editor.SetBaseCaption(QStringLiteral("PFL Cue Editor"));
  editor.SetItem(item);
  editor.SetExportButtons(true);
  editor.SetPosition(14.5);
  editor.resize(1000, 620);
  editor.show();
  // The waveform is read piece by piece, so the picture is updated until no data is lacking.
  // Grabbing sooner would show a half-drawn wave.
  ASSERT_TRUE(PumpUntil([&] {
    editor.WaveformDisplay()->UpdatePicture();
    return !editor.WaveformDisplay()->IncompleteData();
  }, std::chrono::minutes(2)));
  // Runs events for 300 ms, since the condition never holds, to let painting settle before the
  // grab. The scale is part of the name, so runs at 1 and 2 do not overwrite each other. A failed
  // save is reported but ends only this lambda.
  const auto save = [&](QWidget& window, const char* name) {
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    const QString file = QDir(folder).filePath(QStringLiteral("cue_editor_%1_%2.png").arg(QLatin1String(name), scale));
    ASSERT_TRUE(window.grab().save(file)) << file.toStdString();
  };
  editor.FavoritesPanel()->SelectPositionType(ptFadeOut);
  save(editor, "favorites");
  // Without an item every button is disabled and must look it.
  {
    TGraphicalCueEditorForm empty(nullptr, gui.instance);
    empty.SetBaseCaption(QStringLiteral("PFL Cue Editor"));
    empty.resize(1000, 620);
    empty.show();
    save(empty, "empty");
  }
  // Index 0 holds the favorites, 1 the full marker list and 2 the "Other" tab. Setting other
  // favorites does not shift these, but an empty favorites list hides the first.
  editor.Tabs()->setCurrentIndex(1);
  editor.AllPanel()->SelectPositionType(ptRamp1);
  save(editor, "all");
  editor.Tabs()->setCurrentIndex(2);
  save(editor, "other");

  TEditPlaylistItemForm dialog(nullptr, gui.instance, item, nullptr, omFirst, false, false);
  // The dialog lives on the stack, so Qt must not delete it when it closes.
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  dialog.show();
  auto* page = dialog.findChild<TCueEditorEditPlaylistItemPageForm*>(QStringLiteral("CueEditor"));
  ASSERT_NE(page, nullptr);
  // The tab is found by its caption, as the page itself may sit inside other widgets and need not
  // be the tab's direct content.
  for (int i = 0; i < dialog.PageControl()->count(); ++i)
    if (dialog.PageControl()->tabText(i) == QStringLiteral("Cue Editor")) dialog.PageControl()->setCurrentIndex(i);
  save(dialog, "page");
}

}  // namespace
}  // namespace velora
