// "Configure Playlist Import": found for an import profile, its lists in order (the importers as
// the factory holds them), the profile's fields loaded and written back by OK, an unknown stored
// format falling back to the first importer, the task check list, and the folder choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/factory.h"
#include "editors/item/playlist_import_settings_form.h"
#include "combo_keys.h"
#include "editors_test_support.h"
#include "exchange/playlist_import.h"
#include "gui/config_form.h"
#include "gui/gui_test_support.h"
#include "model/playlist_storage.h"
#include "musicdb/db_templates.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;

// Ticks or unticks row `row` with the space bar, as the operator would.
void Toggle(QListWidget* list, int row) {
  // The space key acts on the list's current item, so the row has to be made current before the
  // key is sent. The key flips the tick whatever it was, so the caller must know the state the row
  // starts in.
  list->setFocus();
  list->setCurrentRow(row);
  QTest::keyClick(list->viewport(), Qt::Key_Space);
}

// Every test gets its own temporary root folder, instance and import profile, so nothing stored by
// one test reaches another. A test changes settings_, calls Open() to load the form from it, works
// the widgets, and calls Ok() before it reads settings_ back.
class PlaylistImportSettingsForm : public ::testing::Test {
 protected:
  // The instance is built in the initialiser list because both objects made in the body come from
  // it.
  PlaylistImportSettingsForm() : gui_(root_.path(), test::CoreGUIWithFilesClasses()) {
    settings_ = CreateObject<TPlaylistImportSettings>(gui_.instance);
    // The order of this list is what the tests rely on: an index into importers_ is also used as
    // the row of the format combo box.
    importers_ = FactoryOf(gui_.instance).GetClasses(QString::fromLatin1(IPlaylistImporter::IID));
  }
  // The form the registry finds for the settings (the test's own profile unless told).
  std::unique_ptr<TBaseConfigForm> Open(Ref<IInterface> settings = nullptr) {
    // A default argument cannot name a member, so null stands for the fixture's own profile and is
    // replaced here.
    if (!settings) settings = settings_;
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_.instance, settings);
    // A null form makes the caller's ASSERT_TRUE(form) stop the test before any widget is looked
    // up.
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui_.instance, settings, nullptr));
    form->SetEmbedded(false);
    form->show();
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // the form. A window that is not exposed in time is recorded as a failure and the form is
    // still handed back.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // Returns void so that ASSERT_TRUE can leave it before a missing button is clicked.
  void Ok(TBaseConfigForm* form) {
    auto* ok = Find<QPushButton>(form, QStringLiteral("btnOK"));
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
  }

  // Members are destroyed in reverse order: the importers and the settings are released first,
  // then the instance, and the folder it works in is removed last.
  QTemporaryDir root_;
  TGUIInstance gui_;
  Ref<TPlaylistImportSettings> settings_;
  std::vector<Ref<IFactoryClass>> importers_;
};

TEST_F(PlaylistImportSettingsForm, ShowsTheImportersInFactoryOrderAndTheCaptionsOfEveryList) {
  // Other tests choose row 1 of the format list, and one falls back to row 0, so a single importer
  // would not tell them apart.
  ASSERT_GE(importers_.size(), 2u) << "the playlist file formats register importers";
  auto form = Open();
  ASSERT_TRUE(form);
  // The form comes from the registry as its base class; the cast proves that the adapter found for
  // these settings makes this particular form.
  EXPECT_TRUE(dynamic_cast<TPlaylistImportSettingsConfigForm*>(form.get()));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Playlist Import"));
  auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbFileFormat"));
  auto* style = Find<QComboBox>(form.get(), QStringLiteral("cbImportStyle"));
  auto* hour = Find<QComboBox>(form.get(), QStringLiteral("cbHourSplitMode"));
  auto* block = Find<QComboBox>(form.get(), QStringLiteral("cbBlockSplitMode"));
  auto* tasks = Find<QListWidget>(form.get(), QStringLiteral("clbFileImportTasks"));
  ASSERT_TRUE(format && style && hour && block && tasks);
  QStringList descriptions;
  // The expected texts are read from the factory, not written out, so a further importer changes
  // both sides of the comparison alike. Only the order and the use of the class description are
  // fixed here.
  for (const Ref<IFactoryClass>& importer : importers_) descriptions << importer->GetClassDescription();
  EXPECT_EQ(test::ComboItems(format), descriptions);
  EXPECT_EQ(format->maxVisibleItems(), 24);
  EXPECT_EQ(test::ComboItems(style), QStringList({"One file per day", "One file per hour", "One file per block"}));
  // Both split lists must offer the same modes in the same order. The positions matter as well:
  // row 3, "Duration", is the one a later test picks by number and expects back as smDuration.
  const QStringList splits{"Automatic", "Don't split", "Fixed time", "Duration", "Title", "Exact title"};
  EXPECT_EQ(test::ComboItems(hour), splits);
  EXPECT_EQ(test::ComboItems(block), splits);
  QStringList taskCaptions;
  for (int i = 0; i < tasks->count(); ++i) {
    taskCaptions << tasks->item(i)->text();
    EXPECT_EQ(tasks->item(i)->checkState(), Qt::Checked) << "a new profile does every task, row " << i;
  }
  EXPECT_EQ(taskCaptions,
            QStringList({"Read VMD file", "Read XML file tag", "Read native file tag", "Determine playback duration",
                         "Process tilde information", "Perform Auto Cue", "Perform R128 loudness analysis",
                         "Perform normalization", "Look up file in databases", "Unpack embedded playlists"}));
}

// What a stored format selects, and what OK stores for it.
struct TFormatCase {
  const char* name;
  // Any other negative number, such as the -2 in the table, stores an empty string instead.
  int stored;  // index of the stored importer; -1: a class ID no importer has
  // Row the combo box must show on opening, and also the index of the importer whose class ID OK
  // must store.
  int shown;
};

TEST_F(PlaylistImportSettingsForm, StoredFormatSelectsItsImporterAndAnUnknownOneFallsBackToTheFirst) {
  // The "known" case uses index 2, so it needs three importers; with fewer, at() throws and the
  // test fails instead of reading past the end. An index other than 0 also keeps a correct match
  // distinct from the fallback.
  const TFormatCase cases[] = {{"known", 2, 2}, {"unknown", -1, 0}, {"empty", -2, 0}};
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The three cases give the class ID of importer 2, then "NoSuchImporter", then an empty
    // string. The value is set before Open() because the form shown afterwards is expected to
    // reflect it.
    settings_->SetFileFormat(c.stored >= 0 ? importers_.at(size_t(c.stored))->GetClassID()
                                           : (c.stored == -1 ? QStringLiteral("NoSuchImporter") : QString()));
    auto form = Open();
    ASSERT_TRUE(form);
    auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbFileFormat"));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->currentIndex(), c.shown);
    Ok(form.get());
    // OK stores what is shown, not what was loaded: after the unknown and the empty case the
    // profile holds the first importer's class ID, although the operator touched nothing.
    EXPECT_EQ(settings_->GetFileFormat(), importers_.at(size_t(c.shown))->GetClassID());
  }
}

TEST_F(PlaylistImportSettingsForm, OkWritesTheFieldsTheFormatAndTheTickedTasks) {
  settings_->SetImportStyle(isHour);
  settings_->SetHourSplitMode(smTitle);
  settings_->SetHourSplitParameter(QStringLiteral("NEWS"));
  // Two ticked tasks out of ten show that the stored set is loaded, since a new profile has all of
  // them ticked.
  settings_->SetFileImportTasks(TFileImportTasks{fitTags, fitDuration});
  auto form = Open();
  ASSERT_TRUE(form);
  auto* style = Find<QComboBox>(form.get(), QStringLiteral("cbImportStyle"));
  auto* hour = Find<QComboBox>(form.get(), QStringLiteral("cbHourSplitMode"));
  auto* hourParameter = Find<QLineEdit>(form.get(), QStringLiteral("edHourSplitParameter"));
  auto* block = Find<QComboBox>(form.get(), QStringLiteral("cbBlockSplitMode"));
  auto* blockParameter = Find<QLineEdit>(form.get(), QStringLiteral("edBlockSplitParameter"));
  auto* filename = Find<QLineEdit>(form.get(), QStringLiteral("edFilenameFormat"));
  auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbFileFormat"));
  auto* tasks = Find<QListWidget>(form.get(), QStringLiteral("clbFileImportTasks"));
  ASSERT_TRUE(style && hour && hourParameter && block && blockParameter && filename && format && tasks);
  EXPECT_EQ(style->currentText(), QStringLiteral("One file per hour"));
  EXPECT_EQ(hour->currentText(), QStringLiteral("Title"));
  EXPECT_EQ(hourParameter->text(), QStringLiteral("NEWS"));
  // A row number is compared directly with a task's enum value, so the rows of the list must stay
  // in the order of the enum.
  for (int i = 0; i < tasks->count(); ++i)
    EXPECT_EQ(tasks->item(i)->checkState() == Qt::Checked, i == fitTags || i == fitDuration) << "row " << i;

  // Rows are counted from 0: row 2 of the styles is "One file per block", checked below as
  // isBlock, and row 3 of the split modes is "Duration", checked as smDuration.
  test::ChooseByKeys(style, 2);
  test::ChooseByKeys(block, 3);
  blockParameter->setFocus();
  // Typed keys are added to what the edit holds, so the exact comparison after OK also relies on
  // this parameter being empty in a new profile. The same goes for the filename format.
  QTest::keyClicks(blockParameter, QStringLiteral("00:15:00"));
  filename->setFocus();
  QTest::keyClicks(filename, QStringLiteral("%Y%M%D-%B.log"));
  test::ChooseByKeys(format, 1);
  // The ticks start as tags and duration. The first toggle clears tags and the second sets
  // loudness, which leaves duration and loudness for OK to store.
  Toggle(tasks, fitTags);
  Toggle(tasks, fitLoudness);
  Ok(form.get());
  EXPECT_EQ(settings_->GetImportStyle(), isBlock);
  EXPECT_EQ(settings_->GetBlockSplitMode(), smDuration);
  EXPECT_EQ(settings_->GetBlockSplitParameter(), QStringLiteral("00:15:00"));
  EXPECT_EQ(settings_->GetFilenameFormat(), QStringLiteral("%Y%M%D-%B.log"));
  // The hour parameter was not edited and must come through the round trip unchanged.
  EXPECT_EQ(settings_->GetHourSplitParameter(), QStringLiteral("NEWS"));
  EXPECT_EQ(settings_->GetFileFormat(), importers_.at(1)->GetClassID());
  // The extra parentheses keep the comma inside the braces from being read as a separator between
  // macro arguments.
  EXPECT_TRUE(settings_->GetFileImportTasks() == (TFileImportTasks{fitDuration, fitLoudness}));
}

TEST_F(PlaylistImportSettingsForm, AnEmptyTaskListStoresNoTasks) {
  auto form = Open();
  ASSERT_TRUE(form);
  auto* tasks = Find<QListWidget>(form.get(), QStringLiteral("clbFileImportTasks"));
  ASSERT_TRUE(tasks);
  // A new profile starts with every task ticked, so one toggle for each row clears the whole list.
  for (int i = 0; i < tasks->count(); ++i) Toggle(tasks, i);
  Ok(form.get());
  // An empty set has to stay empty; it must not be taken for "nothing chosen yet" and become the
  // full default again.
  EXPECT_TRUE(settings_->GetFileImportTasks() == TFileImportTasks{});
}

TEST_F(PlaylistImportSettingsForm, TheFolderButtonOpensSourceFolderAtTheEditsFolderAndTakesTheChoice) {
  QTemporaryDir start, chosen;
  settings_->SetSourceFolder(start.path());
  auto form = Open();
  ASSERT_TRUE(form);
  auto* folder = Find<QLineEdit>(form.get(), QStringLiteral("edSourceFolder"));
  auto* button = Find<QToolButton>(form.get(), QStringLiteral("btnSelectSourceFolder"));
  ASSERT_TRUE(folder && button);
  EXPECT_EQ(button->text(), QStringLiteral("..."));
  QString startedAt;
  // The responder has to exist before the click, because the dialog is answered while the click is
  // still being handled and the results are read straight after it.
  test::TModalResponder choose({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Read before setDirectory() below, which would replace the folder the dialog was opened at.
    startedAt = dialog->directory().absolutePath();
    dialog->setDirectory(chosen.path());
    // QFileDialog declares accept() as protected, so the slot is called by name through the
    // meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  }});
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(choose.Seen(), QStringList({"Source folder"}));
  // Both sides go through QDir so that a different spelling of the same path, such as a trailing
  // slash, does not count as a difference.
  EXPECT_EQ(startedAt, QDir(start.path()).absolutePath());
  EXPECT_EQ(QDir(folder->text()).absolutePath(), QDir(chosen.path()).absolutePath());

  // Cancelled, the edit keeps what it had.
  test::TModalResponder cancel({[&](QWidget* modal) { QMetaObject::invokeMethod(modal, "reject"); }});
  QTest::mouseClick(button, Qt::LeftButton);
  // Without this count an edit that kept its text would prove little, as the dialog might not have
  // opened at all.
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(QDir(folder->text()).absolutePath(), QDir(chosen.path()).absolutePath());
  Ok(form.get());
  // The cancelled second dialog must not undo the first choice: OK stores the folder chosen before
  // it.
  EXPECT_EQ(QDir(settings_->GetSourceFolder()).absolutePath(), QDir(chosen.path()).absolutePath());
}

// The settings of a music template, as the template dialogs hand them over: the format chosen here
// is what the template stores and what the form shows when the stored template is opened again.
TEST_F(PlaylistImportSettingsForm, AMusicTemplatesSettingsKeepTheChosenFormatThroughTheStoredTemplate) {
  auto music = CreateObject<TDBMusicTemplate>(gui_.instance);
  // The list's size serves as "not found", since no valid index reaches it; the ASSERT_LT after
  // the loop tests for it.
  size_t m3u = importers_.size();
  for (size_t i = 0; i < importers_.size(); ++i)
    if (importers_[i]->GetClassID() == QStringLiteral("M3U")) m3u = i;
  ASSERT_LT(m3u, importers_.size()) << "the M3U importer is registered";
  // At index 0 the fallback for an unknown format would show the same importer, and a format lost
  // in storage would go unnoticed.
  ASSERT_NE(m3u, 0u) << "the case needs a format other than the first";
  {
    auto form = Open(music->GetImportSettings());
    ASSERT_TRUE(form);
    auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbFileFormat"));
    ASSERT_TRUE(format);
    test::ChooseByKeys(format, static_cast<int>(m3u));
    Ok(form.get());
  }
  // The settings are fetched from the template again, which shows that OK changed what the
  // template itself holds.
  EXPECT_EQ(music->GetImportSettings()->GetFileFormat(), QStringLiteral("M3U"));

  // Through both stored forms of the template: the tree the database keeps and the XML file.
  auto fromTree = CreateObject<TDBMusicTemplate>(gui_.instance);
  // Each copy is a separate template filled from one stored form only, so a format missing from
  // the tree or from the XML fails on its own.
  fromTree->Load(music->Save(0));
  auto fromXML = CreateObject<TDBMusicTemplate>(gui_.instance);
  fromXML->LoadFromXML(music->GetXMLDoc()->GetDocumentElement());
  for (const Ref<TDBMusicTemplate>& stored : {fromTree, fromXML}) {
    auto form = Open(stored->GetImportSettings());
    ASSERT_TRUE(form);
    auto* format = Find<QComboBox>(form.get(), QStringLiteral("cbFileFormat"));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->currentText(), importers_[m3u]->GetClassDescription());
  }
}

// Not a check: pictures of the whole screen while the form of a music template's settings is open
// as the template dialog opens it (modal, through the registry), first to choose "M3U Playlist"
// and then again to show it; run by hand on a real X server at 1280x720, also with
// QT_SCALE_FACTOR=2:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:81 build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=PlaylistImportSettingsForm.DISABLED_ScreenPictures
TEST_F(PlaylistImportSettingsForm, DISABLED_ScreenPictures) {
  // With the variable empty the pictures would go to the root folder, as
  // "/import_settings_chosen.png".
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  auto music = CreateObject<TDBMusicTemplate>(gui_.instance);
  const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_.instance, music->GetImportSettings());
  ASSERT_NE(adapter, nullptr);
  const auto picture = [](QWidget* modal, const char* name) {
    // The condition is never true, so events run for the full time limit and the window can finish
    // painting before the picture is taken.
    test::RunEventsUntil([] { return false; }, 400);
    const QString path = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + QStringLiteral("/import_settings_") +
                         QString::fromLatin1(name) + QStringLiteral(".png");
    // Window 0 stands for the whole screen, so the picture shows the form together with what
    // surrounds it.
    EXPECT_TRUE(modal->screen()->grabWindow(0).save(path)) << path.toStdString();
  };
  test::TModalResponder choose({[&](QWidget* modal) {
    auto* format = Find<QComboBox>(modal, QStringLiteral("cbFileFormat"));
    ASSERT_TRUE(format);
    format->setCurrentIndex(format->findText(QStringLiteral("M3U Playlist")));
    picture(modal, "chosen");
    // Queued, so that the form closes only after this callback has returned to the event loop. The
    // pointer is captured by value because the callback's parameter is gone by then.
    QMetaObject::invokeMethod(modal, [modal] { static_cast<TBaseConfigForm*>(modal)->OkClick(); }, Qt::QueuedConnection);
  }});
  adapter->ConfigureObject(gui_.instance, music->GetImportSettings(), nullptr);
  EXPECT_EQ(music->GetImportSettings()->GetFileFormat(), QStringLiteral("M3U"));
  test::TModalResponder reopen({[&](QWidget* modal) {
    picture(modal, "reopened");
    QMetaObject::invokeMethod(modal, [modal] { static_cast<TBaseConfigForm*>(modal)->CancelClick(); },
                              Qt::QueuedConnection);
  }});
  adapter->ConfigureObject(gui_.instance, music->GetImportSettings(), nullptr);
}

}  // namespace
}  // namespace velora
