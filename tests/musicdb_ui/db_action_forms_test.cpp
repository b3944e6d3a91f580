// The dialogs of the database actions on an instance with a music database and another database:
// which dialog the factory gives each kind, the database and sub-playlist lists, the generate
// options, and the playlist options and post-processing script of the hour-loading actions.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "application/database_list.h"
#include "db_gui_fixture.h"
#include "gui/gui_test_support.h"
#include "model/database_actions.h"
#include "musicdb/db_generator_action.h"
#include "musicdb_ui/db_action_forms.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// A database that is no music database.
class TOtherActionDatabase final : public TConfigObject, public virtual IDatabase {
 public:
  explicit TOtherActionDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  // The stop call belongs in this most derived destructor: virtual calls made from here still
  // reach this class's overrides, while from a base destructor they no longer would.
  ~TOtherActionDatabase() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    // Built on the first call and then shared, so the static function and GetClassInfo hand out
    // the same object.
    static const TClassInfo info = TClassInfo::Make<TOtherActionDatabase>(
        {ClassIDAttribute("TestOtherDatabase"), ClassDescriptionAttribute("Other database")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // The fixed ID lets the case tables name this database directly. The music database's ID is read
  // at run time instead.
  QString GetUniqueID() override { return QStringLiteral("{OTHER}"); }
  void SetActiveSync() override {}
};

class DBActionForms : public DBGUIFixture {
 protected:
  // The order of the two Add calls shows in the dialogs: the expected lists have "Other database"
  // at index 1 and "Music" at index 2, below the entry for the first active connection.
  void SetUp() override {
    DBGUIFixture::SetUp();
    Ref<IDatabaseList> databases = dynamic_cast<IInstanceServices&>(*gui).GetDatabases();
    databases->Add(CreateObject<TOtherActionDatabase>(gui));
    music->SetCustomCaption(QStringLiteral("Music"));
    databases->Add(std::dynamic_pointer_cast<IDatabase>(music));
  }

  // Goes through the factory by class ID, as the tests name the kinds. The result is null when the
  // created object does not implement I, so a wrong ID or interface shows up as a null action.
  template <class I = IAction>
  Ref<I> NewAction(const char* id) {
    return std::dynamic_pointer_cast<I>(
        gui->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), QString::fromLatin1(id)));
  }
  // The dialog the factory picks, filled as on its first show.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object) {
    // A kind without an adapter gives a null form instead of a crash here; EachKindGetsItsDialog
    // asserts on that before it uses the form.
    const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui, object);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui, object, nullptr));
    // The form is never shown in these tests, so the load that goes with the first show has to be
    // asked for. Before it, the controls do not yet reflect the action.
    form->EnsureLoaded();
    return form;
  }
  static QStringList Entries(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }
  // Picks the entry by keyboard, as an operator moving through the closed list does.
  static void Choose(QComboBox* box, int index) {
    // Home goes to entry 0 and each Down moves one further, so index 2 takes Home and two Downs,
    // wherever the box stood before.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
    // Down stops at the last entry, so a list that is too short fails here. The assertion leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(box->currentIndex(), index);
  }
};

TEST_P(DBActionForms, EachKindGetsItsDialog) {
  // Load and append share one dialog class, generate has its own. Both have a page named
  // tsDatabase, but its tab reads "Database" in the first and "General" in the second.
  const struct {
    const char* ClassID;
    const char* Form;
    const char* PageCaption;
  } cases[] = {
      {"DatabaseLoadPlaylist", "playlist", "Database"},
      {"DatabaseAppendPlaylist", "playlist", "Database"},
      {"DatabaseGeneratePlaylists", "generate", "General"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassID);
    auto action = NewAction(c.ClassID);
    ASSERT_NE(action, nullptr);
    auto form = Open(action);
    ASSERT_NE(form, nullptr);
    // Wrapped in QLatin1String to compare the characters; a plain == on two const char* would
    // compare addresses.
    if (QLatin1String(c.Form) == QLatin1String("playlist")) {
      EXPECT_NE(dynamic_cast<TDatabasePlaylistActionConfigForm*>(form.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<TDBGeneratePlaylistsActionConfigForm*>(form.get()), nullptr);
    }
    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"));
    ASSERT_NE(tabs, nullptr);
    // If the page is not in the tab control, indexOf gives -1 and tabText an empty string, so the
    // comparison fails without a crash.
    EXPECT_EQ(tabs->tabText(tabs->indexOf(Find<QWidget>(form.get(), QStringLiteral("tsDatabase")))),
              QString::fromLatin1(c.PageCaption));
  }
}

TEST_P(DBActionForms, DatabaseAndSubPlaylistListsLoadAndSave) {
  const QString musicID = music->GetUniqueID();
  // The first case holds two values the lists cannot show: the ID {GONE} falls back to entry 0,
  // and sub-playlist 80 is shown as the last one, 64.
  const struct {
    const char* Name;
    const char* ClassID;
    QString DatabaseID;
    int SubPlaylist;
    QStringList Databases;
    int ShownDatabase;
    QString ShownSubPlaylist;
  } cases[] = {
      {"unknown database", "DatabaseLoadPlaylist", QStringLiteral("{GONE}"), 80,
       {"(First active connection)", "Other database", "Music"}, 0, QStringLiteral("Sub-playlist 64")},
      {"music database", "DatabaseLoadPlaylist", musicID, 0,
       {"(First active connection)", "Other database", "Music"}, 2, QStringLiteral("Master Playlist")},
      {"other database", "DatabaseLoadPlaylist", QStringLiteral("{OTHER}"), 3,
       {"(First active connection)", "Other database", "Music"}, 1, QStringLiteral("Sub-playlist 3")},
      // The generate action needs a music database: the other one is not offered.
      {"music only", "DatabaseGeneratePlaylists", QStringLiteral("{OTHER}"), 2,
       {"(First active connection)", "Music"}, 0, QStringLiteral("Sub-playlist 2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto action = NewAction<IDatabaseAction>(c.ClassID);
    action->SetDatabaseID(c.DatabaseID);
    action->SetSubPlaylist(c.SubPlaylist);
    auto form = Open(action);
    auto* databases = Find<QComboBox>(form.get(), QStringLiteral("cbDatabase"));
    auto* subPlaylists = Find<QComboBox>(form.get(), QStringLiteral("cbSubPlaylist"));
    EXPECT_EQ(Entries(databases), c.Databases);
    EXPECT_EQ(databases->currentIndex(), c.ShownDatabase);
    // Entry 0 is the Master Playlist and entries 1 to 64 are the numbered ones, so an entry's
    // index is also the number the action stores.
    EXPECT_EQ(subPlaylists->count(), 65);
    EXPECT_EQ(subPlaylists->currentText(), c.ShownSubPlaylist);
    // Saved unchanged: the shown entries, so an unknown database becomes the first active one.
    form->Save();
    // Turns the shown index back into an ID. Index 1 means {OTHER} only in the list of three; in
    // the generate action's list of two it would be the music database, hence the check of the
    // size.
    const QString shownID = c.ShownDatabase == 0 ? QString() : c.ShownDatabase == 1 && c.Databases.size() == 3
                                                                   ? QStringLiteral("{OTHER}")
                                                                   : musicID;
    EXPECT_EQ(action->GetDatabaseID(), shownID);
    // In the first case the action went in with 80 and comes out with 64: saving writes what the
    // list shows, not what was loaded.
    EXPECT_EQ(action->GetSubPlaylist(), subPlaylists->currentIndex());
  }

  // An operator's choice.
  auto action = NewAction<IDatabaseAction>("DatabaseInsertPlaylist");
  auto form = Open(action);
  // Entry 2 is "Music" in this three-entry list, and entry 5 of the second box is sub-playlist 5.
  Choose(Find<QComboBox>(form.get(), QStringLiteral("cbDatabase")), 2);
  Choose(Find<QComboBox>(form.get(), QStringLiteral("cbSubPlaylist")), 5);
  EXPECT_EQ(action->GetDatabaseID(), QString()) << "nothing stored before OK";
  form->Save();
  EXPECT_EQ(action->GetDatabaseID(), musicID);
  EXPECT_EQ(action->GetSubPlaylist(), 5);
}

TEST_P(DBActionForms, GenerateOptionsAreTypedAndTicked) {
  auto action = NewAction<TDBGeneratePlaylistsAction>("DatabaseGeneratePlaylists");
  action->SetHours(6);
  auto form = Open(action);
  auto* hours = Find<QSpinBox>(form.get(), QStringLiteral("edHours"));
  EXPECT_EQ(hours->value(), 6);
  EXPECT_EQ(hours->minimum(), 0);
  EXPECT_EQ(hours->maximum(), 3600);
  hours->setFocus();
  // With the 6 selected, the typed 3 replaces it; otherwise the digit would be added beside it.
  hours->selectAll();
  QTest::keyClicks(hours, QStringLiteral("3x"));
  EXPECT_EQ(hours->text(), QStringLiteral("3")) << "a letter is not taken";
  // One click each must end in a tick, so this also relies on both options being off in a new
  // action.
  QTest::mouseClick(Find<QCheckBox>(form.get(), QStringLiteral("cbIncludeCurrent")), Qt::LeftButton);
  QTest::mouseClick(Find<QCheckBox>(form.get(), QStringLiteral("cbOverwrite")), Qt::LeftButton);
  form->Save();
  EXPECT_EQ(action->GetHours(), 3);
  EXPECT_TRUE(action->GetIncludeCurrent());
  EXPECT_TRUE(action->GetOverwrite());
}

TEST_P(DBActionForms, PlaylistOptionsShowOnceWithTheSetOnesTicked) {
  auto action = NewAction<TBaseDatabasePlaylistAction>("DatabaseLoadPlaylist");
  action->SetPlaylistOptions({paoUpdateAdvertising, paoErrorIfEmpty});
  // In the order of the lines in the list. Positions 5 and 7 are the captions of the two options
  // set above, and position 0 is that of paoNextPlaylist.
  const QStringList captions = {"Load the playlist for the next hour (instead of the current hour)",
                                "Set fixed time on first element",
                                "Use soft fixed time",
                                "Use an extra Dummy element for fixed time",
                                "Skip to current time",
                                "Update advertising",
                                "If advertising was updated, save playlist to database",
                                "Report an error if the playlist is empty",
                                "Report an error if the postprocessing script fails",
                                "Report error and underrun count to System Log"};
  // The second round opens a new dialog on the same action. Lines added twice, or left over from
  // the first dialog, would make the list longer than the ten captions.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto form = Open(action);
    auto* options = Find<QListWidget>(form.get(), QStringLiteral("clbDatabasePlaylistOptions"));
    QStringList shown, ticked;
    for (int i = 0; i < options->count(); ++i) {
      shown << options->item(i)->text();
      if (options->item(i)->checkState() == Qt::Checked) ticked << options->item(i)->text();
    }
    EXPECT_EQ(shown, captions);
    EXPECT_EQ(ticked, QStringList({captions[5], captions[7]}));
    // Space on the first line ticks it.
    options->setFocus();
    // Space acts on the current line, so the row must be set before the key is sent.
    options->setCurrentRow(0);
    QTest::keyClick(options->viewport(), Qt::Key_Space);
    form->Save();
    EXPECT_EQ(action->GetPlaylistOptions(),
              TPlaylistActionOptions({paoNextPlaylist, paoUpdateAdvertising, paoErrorIfEmpty}));
    // Puts the two options back for the next round. Otherwise the first line would open ticked,
    // and Space would clear it instead of setting it.
    action->SetPlaylistOptions({paoUpdateAdvertising, paoErrorIfEmpty});
  }
}

TEST_P(DBActionForms, TheScriptButtonTakesTheChosenFile) {
  auto action = NewAction<TBaseDatabasePlaylistAction>("DatabaseLoadPlaylist");
  const QString first = root.filePath(QStringLiteral("first.vsc"));
  action->SetPostprocessingScript(first);
  auto form = Open(action);
  auto* edit = Find<QLineEdit>(form.get(), QStringLiteral("edPostprocessingScript"));
  EXPECT_EQ(edit->text(), first);
  const QString chosen = root.filePath(QStringLiteral("chosen.vsc"));
  // The dialog is in ExistingFile mode and accepts only a file that is there. The temporary QFile
  // creates it empty and closes it at the end of the statement.
  QFile(chosen).open(QIODevice::WriteOnly);
  QString started;
  {
    // The responder must be in place before the click, because the click returns only after the
    // file dialog has closed.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->objectName(), QStringLiteral("odPostprocessingScript"));
      EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
      // value(0) gives an empty string for an empty selection, so the comparison with the first
      // script fails cleanly.
      started = dialog->selectedFiles().value(0);
      dialog->selectNameFilter(dialog->nameFilters().last());
      dialog->selectFile(chosen);
      // QFileDialog declares accept as protected, but it is public in QDialog. The call is
      // virtual, so the file dialog's own checks still run.
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnSelectPostprocessingScript")),
                      Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(started, first);
  EXPECT_EQ(edit->text(), chosen);
  form->Save();
  EXPECT_EQ(action->GetPostprocessingScript(), chosen);
}

// Only the first dialect is used, so each test above runs once.
INSTANTIATE_TEST_SUITE_P(SQLite, DBActionForms, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
