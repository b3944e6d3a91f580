// The LV2 dialog ("VST Plugin Configuration") on Debian's swh-lv2 plug-ins: the choice of a new
// plug-in among the installed ones, the table of control inputs edited live (put back when the
// dialog goes without them), the temporary place
// on the no-output device for a plug-in installed nowhere (left again when the dialog closes),
// and the panel's texts for a plug-in without controls, one that cannot load and a disabled one.
// The Stereo Tool dialog against the stand-in library the tests build: the library's editor in its
// panel, sized with it and freed however the dialog closes; the preset controls bound to the
// plug-in; without the library the panel's text and the download question.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "common/require_all.h"
#include "common/test_paths.h"
#include "editors/audio/external_dsp_forms.h"
#include "editors_test_support.h"
#include "engine/dsp/external_dsp.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// LV2 identifies plug-ins by URI and not by file path; these go where the plug-in object takes its
// filename. The first has a single control input, the second has none.
const QString kAmp = QStringLiteral("http://plugin.org.uk/swh-plugins/amp");
const QString kInverter = QStringLiteral("http://plugin.org.uk/swh-plugins/inv");

// Built on first use and kept, so the reference stays valid for every instance made from it.
// TExternalDSPModule belongs in the list because the dialogs under test come with it.
const TModuleClassList& Classes() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
      &TExternalDSPModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  return classes;
}

// Each test gets its own directory and instance, and the whole group depends on the swh-lv2
// package being installed.
class LV2Dialog : public ::testing::Test {
 protected:
  // Without the package the test is skipped, or fails where everything is required. Both macros
  // return from SetUp before the instance is created; TearDown still runs then and resets an empty
  // pointer.
  void SetUp() override {
    if (!QDir(QStringLiteral("/usr/lib/lv2/amp-swh.lv2")).exists()) {
      if (test::RequireAll()) FAIL() << "swh-lv2 missing";
      GTEST_SKIP() << "swh-lv2 missing";
    }
    gui_ = std::make_unique<TGUIInstance>(root_.path(), Classes());
  }
  void TearDown() override { gui_.reset(); }
  // A new plug-in object each time, active but not yet placed on a device, so its handle is still
  // 0.
  Ref<TBassVSTPlugin> Plugin(const QString& filename) {
    auto plugin = CreateObject<TBassVSTPlugin>(gui_->instance);
    plugin->SetFilename(filename);
    plugin->SetActive(true);
    return plugin;
  }
  // The dialog's panel text once shown.
  QString PanelText(const Ref<TBassVSTPlugin>& plugin) {
    // The dialog lives only for this call. Its label is filled when it is shown, and the text is
    // returned by value, so it outlasts the dialog.
    TBassVSTPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    return Find<QLabel>(&form, QStringLiteral("lblMessage"))->text();
  }

  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
};

TEST_F(LV2Dialog, APluginInstalledNowhereIsEditedLiveOnATemporaryPlaceLeftOnClose) {
  // Asked with a plug-in object of its own, so the lookup cannot affect the one edited below.
  EXPECT_NE(FindConfigFormAdapter(gui_->instance, Plugin(kAmp)), nullptr);
  auto plugin = Plugin(kAmp);
  // Establishes the starting point: without it the check for a handle after show would not prove
  // that the dialog made the place.
  ASSERT_EQ(plugin->GetHandle(), 0u);
  {
    TBassVSTPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    // Showing the dialog is enough to load the plug-in; nothing in this test does so by hand.
    EXPECT_NE(plugin->GetHandle(), 0u);
    auto* table = Find<QTableWidget>(&form, QStringLiteral("tblParams"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    table->item(0, 1)->setText(QStringLiteral("-6,5"));  // either decimal separator
    // Read from the plug-in and not from the table, and with no button pressed: an accepted cell
    // takes effect at once.
    EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);
    table->item(0, 1)->setText(QStringLiteral("abc"));  // no number: the value stays
    EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);
    // The cell goes back to the value in force, written with a point although it was typed with a
    // comma: "-6,5" became -6.5, and "abc" was replaced by "-6.5".
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("-6.5"));
  }
  // The dialog has been destroyed at the end of the block, without passing through Cancel. The
  // temporary place is gone with it, but the value typed must survive.
  EXPECT_EQ(plugin->GetHandle(), 0u);
  EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);  // kept as the plug-in's stored value
}

// A control input typed in the table is heard at once; going without it puts the plug-in's value
// back, after the question.
TEST_F(LV2Dialog, GoingWithoutATypedValueAsksOnlyAfterAChangeAndPutsTheValueBack) {
  // Each case describes one way to leave the dialog, whether something was typed first, the answer
  // given and whether the dialog should then be closed. A new plug-in for each keeps a value from
  // leaking into the next case.
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    auto plugin = Plugin(kAmp);
    TBassVSTPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The value to go back to, read from the plug-in after the dialog has opened and before
    // anything is typed.
    const float before = plugin->GetParam(0);
    auto* table = Find<QTableWidget>(&form, QStringLiteral("tblParams"));
    ASSERT_TRUE(table && table->rowCount() == 1);
    if (c.edit) {
      // As the table's cell editor ends (the existing table test types the same way).
      table->item(0, 1)->setText(QStringLiteral("-12"));
      // Proves that the plug-in already has the new value before the dialog is left, so that
      // putting it back is a real change.
      ASSERT_FLOAT_EQ(plugin->GetParam(0), -12.0f);
    }
    // Leaves the dialog in the way named by c.how and returns the questions that came up, which
    // the next line compares with those the case expects.
    const QStringList asked = test::CloseAsOperator(&form, table, Find<QPushButton>(&form, QStringLiteral("btnCancel")),
                                                    QString::fromLatin1(c.how), c.answer);
    EXPECT_EQ(asked, test::DiscardQuestions(c));
    EXPECT_EQ(form.isVisible(), !c.closed);
    // Only a case that typed a value and stayed open keeps -12. If the dialog closed, or nothing
    // was typed, the plug-in must have the value from before.
    EXPECT_FLOAT_EQ(plugin->GetParam(0), c.edit && !c.closed ? -12.0f : before);
  }
}

TEST_F(LV2Dialog, ThePanelSaysWhyThereIsNothingToEdit) {
  // The inverter loads, but has no control inputs to put in a table.
  EXPECT_EQ(PanelText(Plugin(kInverter)), QStringLiteral("The plugin cannot be edited."));
  const QString failed = PanelText(Plugin(QStringLiteral("/opt/plugins/x.lv2")));
  EXPECT_TRUE(failed.startsWith(QStringLiteral("Error loading VST plugin. ")))
      << failed.toStdString();
  // More than the bare prefix: for a plug-in that cannot be loaded, the panel also has to give the
  // reason.
  EXPECT_GT(failed.size(), QStringLiteral("Error loading VST plugin. ").size());
  auto disabled = Plugin(kAmp);
  disabled->SetEnabled(false);
  // For a disabled plug-in the same prefix stands alone, with no reason after it, and the handle
  // stays 0 even though the dialog was shown.
  EXPECT_EQ(PanelText(disabled), QStringLiteral("Error loading VST plugin. "));
  EXPECT_EQ(disabled->GetHandle(), 0u);
}

// With no filename set, PreConfigureObject opens the chooser. Its result tells the caller whether
// a plug-in was chosen.
TEST_F(LV2Dialog, ANewPluginIsChosenAmongTheInstalledOnes) {
  auto plugin = Plugin(QString());
  TModalResponder cancel({[](QWidget* modal) {
    QTest::mouseClick(Find<QDialogButtonBox>(modal, QString())->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
  }});
  // Cancel gives false and must leave the filename as it was, so the same object can be used for
  // the second attempt.
  EXPECT_FALSE(TBassVSTPluginConfigForm::PreConfigureObject(gui_->instance, plugin, nullptr));
  EXPECT_EQ(plugin->GetFilename(), QString());
  QStringList uris;
  TModalResponder choose({[&](QWidget* modal) {
    auto* list = Find<QTreeWidget>(modal, QStringLiteral("tvPlugins"));
    // Column 1 holds the URI. The texts are gathered in row order, so a position in uris is also
    // the row in the tree.
    for (int i = 0; i < list->topLevelItemCount(); ++i) uris << list->topLevelItem(i)->text(1);
    list->setCurrentItem(list->topLevelItem(int(uris.indexOf(kAmp))));
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
  }});
  EXPECT_TRUE(TBassVSTPluginConfigForm::PreConfigureObject(gui_->instance, plugin, nullptr));
  // A plug-in without controls is offered too, although its panel will have nothing to edit.
  EXPECT_TRUE(uris.contains(kInverter));
  // What the chooser stores is the URI, in the form the other tests pass to Plugin.
  EXPECT_EQ(plugin->GetFilename(), kAmp);
}

// No fixture here: the test only looks up the dialog and loads no plug-in, so it runs without the
// swh-lv2 package as well.
TEST(LV2DialogRegistration, TheDialogExistsOnlyWithTheExternalHostsModule) {
  QTemporaryDir root;
  TGUIInstance gui(root.path(), test::AudioGUIClasses());
  EXPECT_EQ(FindConfigFormAdapter(gui.instance, CreateObject<TBassVSTPlugin>(gui.instance)),
            nullptr);
}

// ---- Stereo Tool

// The stand-in's counters (the library the host opened: dlopen gives the same handle).
long StandIn(const char* library, const char* function) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking for a
  // counter never loads it. Each successful dlopen adds a reference, which the dlclose further
  // down gives back.
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1000;
  auto f = reinterpret_cast<long (*)()>(dlsym(handle, function));
  // The value -1000 stands for a library not loaded or a function not found, far from what a
  // counter would hold, so a comparison with it fails visibly. The functions asked for must take
  // no arguments and return long.
  const long result = f ? f() : -1000;
  dlclose(handle);
  return result;
}

// The library differs from test to test, so there is no SetUp: every test calls Start before it
// uses the instance or creates a plug-in.
class StereoToolDialog : public ::testing::Test {
 protected:
  // An instance whose configured library is `library`; a stand-in opener for web pages records
  // what it was asked to open.
  void Start(const QString& library) {
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    // Written before the instance is created on the same root, so that the library's path is in
    // its configuration from the beginning.
    CreateIniFileConfiguration(root_.path() + QStringLiteral("/config/"))
        ->WriteString(QStringLiteral("bass"), QStringLiteral("ExternalDSP"),
                      QStringLiteral("StereoToolLibrary"), library);
    gui_ = std::make_unique<TGUIInstance>(root_.path(), Classes());
    const QString bin = root_.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile opener(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script appends its first argument as one line to the file named by Opened, so the number
    // of lines is the number of pages requested.
    opener.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(Opened()).toUtf8());
    opener.close();
    // Without the execute permission the script could not be started as a program.
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    // The former value is kept for TearDown, because the environment belongs to the whole process
    // and would otherwise carry over into later tests.
    path_ = qgetenv("PATH");
    // The script's directory comes first, so a search for xdg-open finds it before the system's
    // own. The rest of the path stays for other programs.
    qputenv("PATH", bin.toUtf8() + ':' + path_);
  }
  void TearDown() override {
    gui_.reset();
    if (!path_.isEmpty()) qputenv("PATH", path_);
  }
  QString Opened() const { return root_.path() + QStringLiteral("/opened.txt"); }
  // What the stand-in opener was asked to open, once `count` requests have arrived.
  QStringList OpenedPages(int count) {
    QStringList lines;
    // The opener runs as a process of its own and may write later, so the file is read again until
    // enough lines are there. If they never come, the lines found so far are returned and the
    // caller's comparison shows them.
    test::RunEventsUntil(
        [&] {
          QFile f(Opened());
          lines = f.open(QIODevice::ReadOnly)
                      ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                      : QStringList();
          return lines.size() >= count;
        },
        count == 0 ? 300 : 30000);
    return lines;
  }
  Ref<TStereoToolDSPPlugin> Plugin() { return CreateObject<TStereoToolDSPPlugin>(gui_->instance); }

  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
  QByteArray path_;
};

// All four ways of closing run on one plug-in whose library stays loaded, so its counters keep
// growing from case to case.
TEST_F(StereoToolDialog, TheLibrarysEditorShowsInItsPanelSizedWithItAndGoesHoweverTheDialogCloses) {
  Start(QString::fromUtf8(test::paths::kStereoToolStandIn));
  const char* lib = test::paths::kStereoToolStandIn;
  auto plugin = Plugin();
  // The library must be loaded by now, or StandIn would find nothing to ask and return -1000.
  ASSERT_NE(plugin->GetHandle(), nullptr);
  EXPECT_NE(FindConfigFormAdapter(gui_->instance, plugin), nullptr);
  struct Case {
    const char* name;
    // A std::function, so that generic lambdas without a common type can share one array.
    std::function<void(TStereoToolDSPPluginConfigForm&)> close;
  };
  const Case cases[] = {
      {"OK",
       [](auto& form) {
         QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOK")), Qt::LeftButton);
       }},
      {"Cancel",
       [](auto& form) {
         QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnCancel")), Qt::LeftButton);
       }},
      {"Escape", [](auto& form) { QTest::keyClick(&form, Qt::Key_Escape); }},
      {"the window closed", [](auto& form) { form.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Noted at the start of each case; only the difference from here on counts, for instance made
    // + 1 once the dialog is shown.
    const long made = StandIn(lib, "standIn_EditorsMade");
    const long deleted = StandIn(lib, "standIn_EditorsDeleted");
    TStereoToolDSPPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(StandIn(lib, "standIn_EditorsMade"), made + 1);
    auto* panel = Find<QWidget>(&form, QStringLiteral("pnlEditor"));
    // The library is given the panel's native window and not the dialog's, so the editor is drawn
    // inside the panel.
    EXPECT_EQ(StandIn(lib, "standIn_LastEditorWindow"), long(panel->winId()));
    // Qt measures widgets in logical pixels, the library in device pixels. At a ratio of 1.5 a
    // panel 400 wide has to be reported as 600.
    const qreal ratio = panel->devicePixelRatioF();
    EXPECT_EQ(StandIn(lib, "standIn_LastEditorWidth"), std::lround(panel->width() * ratio));
    EXPECT_EQ(StandIn(lib, "standIn_LastEditorHeight"), std::lround(panel->height() * ratio));
    form.resize(form.width() + 40, form.height() + 30);
    // The panel gets its new size from the layout after the dialog's resize, so events must run
    // until the library has been told the width. The height is expected along with it.
    ASSERT_TRUE(test::RunEventsUntil([&] {
      return StandIn(lib, "standIn_LastEditorWidth") == std::lround(panel->width() * ratio);
    }));
    EXPECT_EQ(StandIn(lib, "standIn_LastEditorHeight"), std::lround(panel->height() * ratio));
    // Resizing must keep the same editor and not delete it to make another.
    EXPECT_EQ(StandIn(lib, "standIn_EditorsDeleted"), deleted);
    c.close(form);
    EXPECT_FALSE(form.isVisible());
    // Checked while the dialog object still exists: the editor has to go when the dialog closes,
    // not when it is destroyed.
    EXPECT_EQ(StandIn(lib, "standIn_EditorsDeleted"), deleted + 1);
  }
}

TEST_F(StereoToolDialog, ThePresetControlsShowAndStoreThePluginsPreset) {
  Start(QString::fromUtf8(test::paths::kStereoToolStandIn));
  auto plugin = Plugin();
  // The stored values are read, changed and set back as a whole, so the dialog opens on a plug-in
  // that already has a preset chosen.
  Ref<IConfigValues> config = plugin->GetConfig();
  config->WriteOnOff(QStringLiteral("LoadPreset"), true);
  config->WriteInteger(QStringLiteral("BuiltInPreset"), 2);
  plugin->SetConfig(config);
  {
    TStereoToolDSPPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    auto* builtIn = Find<QComboBox>(&form, QStringLiteral("cbBuiltInPreset"));
    QStringList names;
    for (int i = 0; i < builtIn->count(); ++i) names << builtIn->itemText(i);
    // Each level of indent shows as two leading spaces in the item text.
    EXPECT_EQ(names, QStringList({"Silence", "  Tenth", "  Fifth"}));  // with their indent levels
    // The stored number is the item's index, so 2 selects "  Fifth".
    EXPECT_EQ(builtIn->currentIndex(), 2);
    EXPECT_TRUE(Find<QCheckBox>(&form, QStringLiteral("cbLoadPreset"))->isChecked());
    auto* settings = Find<QComboBox>(&form, QStringLiteral("cbPresetFileSettings"));
    QStringList types;
    for (int i = 0; i < settings->count(); ++i) types << settings->itemText(i);
    EXPECT_EQ(types, QStringList({"All audio settings", "All audio and FM settings",
                                  "All settings (import)", "Entire file"}));
    auto* file = Find<QLineEdit>(&form, QStringLiteral("edPresetFilename"));
    QTest::keyClicks(file, QStringLiteral("/srv/presets/evening.sts"));
    settings->setCurrentIndex(1);
    // OK is what stores the typed name and the chosen kind; the plug-in is read only after the
    // dialog is gone.
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOK")), Qt::LeftButton);
  }
  // Fetched again from the plug-in, to see what the dialog stored and not the object prepared at
  // the start.
  config = plugin->GetConfig();
  // The fallbacks here and below differ from the expected values, so a missing key cannot pass for
  // a stored one.
  EXPECT_TRUE(config->ReadOnOff(QStringLiteral("LoadPreset"), false));
  EXPECT_EQ(config->ReadInteger(QStringLiteral("BuiltInPreset"), 0), 2);
  EXPECT_EQ(config->ReadString(QStringLiteral("PresetFilename"), QString()),
            QStringLiteral("/srv/presets/evening.sts"));
  // The kind is stored as a word of its own: entry 1, "All audio and FM settings", becomes
  // "AudioFM".
  EXPECT_EQ(config->ReadString(QStringLiteral("PresetFileSettings"), QString()),
            QStringLiteral("AudioFM"));
}

// The editor and the presets are independent: the panel shows a text where the editor would be,
// while the list still has its three entries.
TEST_F(StereoToolDialog, ALibraryWithoutAnEditorOfItsOwnStillListsItsPresets) {
  Start(QString::fromUtf8(test::paths::kStereoToolStandInWithoutEditor));
  TStereoToolDSPPluginConfigForm form(nullptr, gui_->instance, Plugin(), nullptr);
  form.show();
  EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblEditor"))->text(),
            QStringLiteral("The plugin cannot be edited."));
  EXPECT_EQ(Find<QComboBox>(&form, QStringLiteral("cbBuiltInPreset"))->count(), 3);
}

// Without the library the panel names it and the user is asked to download it (Yes is the default);
// "Download" leads to the same page.
TEST_F(StereoToolDialog, WithoutTheLibraryThePanelNamesItAndOffersTheDownload) {
  // A path inside the test's own directory where no library exists. The panel shows it in full,
  // while the question names only the file.
  const QString missing = root_.path() + QStringLiteral("/lib/libmissing-tool.so");
  Start(missing);
  struct Case {
    const char* name;
    TModalResponder::TAction answer;
    // A running total over the cases, since the opener's file is not emptied between them: Enter
    // opens one page, and No must leave it at one.
    int opened;
  };
  const Case cases[] = {
      {"Enter (the default, Yes)", [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); },
       1},
      {"No",
       [](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click(); },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString question;
    TModalResponder responder({[&](QWidget* modal) {
      question = qobject_cast<QMessageBox*>(modal)->text();
      c.answer(modal);
    }});
    TStereoToolDSPPluginConfigForm form(nullptr, gui_->instance, Plugin(), nullptr);
    form.show();
    EXPECT_EQ(Find<QLabel>(&form, QStringLiteral("lblEditor"))->text(),
              QStringLiteral("Error loading ") + missing);
    // The panel has its text right after show, but the question may come only once events run, so
    // the test waits until it has been answered.
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }));
    EXPECT_EQ(question,
              QStringLiteral("Unable to load libmissing-tool.so. Do you want to download it now?"));
    // The list holds the download page's address as often as it should have been opened so far.
    EXPECT_EQ(OpenedPages(c.opened),
              QStringList(c.opened, TStereoToolDSPPluginConfigForm::DownloadPage()));
  }
  TStereoToolDSPPluginConfigForm form(nullptr, gui_->instance, Plugin(), nullptr);
  form.SetEmbedded(true);  // asks nothing more here: the answer is the same
  // Created before the form is shown, so that the question meets a prepared answer and does not
  // block the test.
  TModalResponder no({[](QWidget* modal) {
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
  }});
  form.show();
  ASSERT_TRUE(test::RunEventsUntil([&] { return no.Done(); }));
  // The download button is on the second page, which has to be in front before the button can be
  // clicked.
  Find<QTabWidget>(&form, QStringLiteral("pcPages"))->setCurrentIndex(1);
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnDownload")), Qt::LeftButton);
  // Two in total: one from Enter in the first case and one from the button. The answers No added
  // none.
  EXPECT_EQ(OpenedPages(2), QStringList(2, TStereoToolDSPPluginConfigForm::DownloadPage()));
}

}  // namespace
}  // namespace velora
