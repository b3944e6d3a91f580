/*
 * Builds the settings forms for actions that work on a database. Each derived constructor adds its
 * groups to the one database page that the base constructor made, so the page grows along the
 * class chain. DoLoad fills the controls from the action and DoSave writes them back, with the
 * overrides calling their base first. Other fields are entered in fLinkedControls with a name and
 * are not copied by hand. The database box and fDatabaseIDs run in parallel, row by row, and must
 * be changed together.
 */
#include "musicdb_ui/db_action_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "application/database_list.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "model/database_actions.h"
#include "musicdb/db_generator_action.h"

namespace velora {

namespace {

// The group gets its parent and object name here but sits in no layout yet; the caller has to
// place it on the page.
QGroupBox* ActionFormGroup(QWidget* parent, const char* name, const QString& caption) {
  auto* group = Named(new QGroupBox(caption, parent), name);
  return group;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDatabaseActionConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDatabaseActionConfigForm, TBaseActionConfigForm>(
      {SupportsObjectAttribute<IDatabaseAction>(),
       ClassDescriptionAttribute(QStringLiteral("Database action"))});
  return info;
}

// Creates both combo boxes empty; their rows come from DoLoad. Derived constructors run after this
// one and can therefore rely on tsDatabase_ and its vertical layout.
TDatabaseActionConfigForm::TDatabaseActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  tsDatabase_ = KindTab(QStringLiteral("tsDatabase"), Tr("Database"));
  auto* layout = new QVBoxLayout(tsDatabase_);

  auto* gbDatabase = ActionFormGroup(tsDatabase_, "gbDatabase", Tr("Database Connection"));
  auto* databaseLayout = new QVBoxLayout(gbDatabase);
  cbDatabase_ = Named(new QComboBox(gbDatabase), "cbDatabase");
  databaseLayout->addWidget(cbDatabase_);
  layout->addWidget(gbDatabase);

  auto* gbSubPlaylist = ActionFormGroup(tsDatabase_, "gbSubPlaylist", Tr("Sub-Playlist"));
  auto* subPlaylistLayout = new QVBoxLayout(gbSubPlaylist);
  cbSubPlaylist_ = Named(new QComboBox(gbSubPlaylist), "cbSubPlaylist");
  subPlaylistLayout->addWidget(cbSubPlaylist_);
  layout->addWidget(gbSubPlaylist);
  // Has to remain the last entry of the layout, because AddToDatabasePage finds its insert
  // position by counting back from the end.
  layout->addStretch(1);
}

// Inserts a group below those already on the page. With the two base groups and the stretch,
// count() is 3 and the position is 2, so the new group lands between the sub-playlist group and
// the stretch. A call with a stretch above 0 removes the closing stretch, so it must be the last
// call for the page.
void TDatabaseActionConfigForm::AddToDatabasePage(QWidget* widget, int stretch) {
  auto* layout = static_cast<QVBoxLayout*>(tsDatabase_->layout());
  // Before the closing stretch, which goes when a group wants the rest of the page.
  const int at = layout->count() - 1;
  // takeAt gives the layout item to the caller, who must delete it.
  if (stretch > 0) delete layout->takeAt(at);
  layout->insertWidget(at, widget, stretch);
}

// DoLoad asks this for each database in the list; a derived form overrides it to offer fewer of
// them.
bool TDatabaseActionConfigForm::AcceptDatabase(const Ref<IDatabase>& iDatabase) { return iDatabase != nullptr; }

// Rebuilds both boxes from nothing, so loading again adds no duplicate rows. The first database
// row stands for no particular database and has the empty ID. It stays selected when the action
// names no database or one that is not offered.
void TDatabaseActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(fAction);
  cbDatabase_->clear();
  fDatabaseIDs.clear();
  cbDatabase_->addItem(Tr("(First active connection)"));
  fDatabaseIDs << QString();
  const QString current = action ? action->GetDatabaseID() : QString();
  int selected = 0;
  // If the instance offers no services or no database list, the box keeps just its first row.
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  if (Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr) {
    // The scope covers the whole loop, so the count and the positions read from the list belong
    // together.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      Ref<IDatabase> database = databases->GetItem(i);
      // Skips the caption and the ID alike, which keeps the box and fDatabaseIDs in step.
      if (!AcceptDatabase(database)) continue;
      cbDatabase_->addItem(database->GetCaption());
      fDatabaseIDs << database->GetUniqueID();
      // The row just added, not i: the first row and refused databases shift the numbering. With
      // databases A, B and C and B refused, C has i = 2 and row 2; with nothing refused it has row
      // 3.
      if (!current.isEmpty() && database->GetUniqueID() == current) selected = cbDatabase_->count() - 1;
    }
  }
  cbDatabase_->setCurrentIndex(selected);

  cbSubPlaylist_->clear();
  cbSubPlaylist_->addItem(Tr("Master Playlist"));
  for (int i = 1; i <= 64; ++i) cbSubPlaylist_->addItem(FillS(Tr("Sub-playlist %d"), {QString::number(i)}));
  const int subPlaylist = action ? action->GetSubPlaylist() : 0;
  // Row numbers equal sub-playlist numbers, with 0 for the master playlist, so the 65 rows allow 0
  // to 64. A stored 70 shows as 64 and a negative number as 0.
  cbSubPlaylist_->setCurrentIndex(std::clamp(subPlaylist, 0, cbSubPlaylist_->count() - 1));
}

void TDatabaseActionConfigForm::DoSave() {
  TActionTabConfigForm::DoSave();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(fAction);
  if (!action) return;
  // value() yields an empty string for an index outside the list, such as the -1 of a box without
  // a selection, which means the same as the first row.
  action->SetDatabaseID(fDatabaseIDs.value(cbDatabase_->currentIndex()));
  action->SetSubPlaylist(std::max(0, cbSubPlaylist_->currentIndex()));
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseDBActionConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBActionConfigForm, TDatabaseActionConfigForm>(
      {ClassDescriptionAttribute(QStringLiteral("Music database action"))});
  return info;
}

TBaseDBActionConfigForm::TBaseDBActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 Ref<IInterface> object, void* data, const TClassInfo& info)
    : TDatabaseActionConfigForm(owner, std::move(instance), std::move(object), data, info) {}

// Scores one more than the general check for a music database action and 0 for any other object.
// With a general score of 1, such an action gets 2 here and a playlist generating one gets 3 from
// the form below, so the more specific form ranks higher.
int TBaseDBActionConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  const int score = TBaseConfigForm::SupportsObject(info, object);
  return score > 0 && std::dynamic_pointer_cast<TBaseDBAction>(object) ? score + 1 : 0;
}

// Offers only databases that are music database connections; a null entry fails the cast and is
// refused too.
bool TBaseDBActionConfigForm::AcceptDatabase(const Ref<IDatabase>& iDatabase) {
  return std::dynamic_pointer_cast<IDBConnection>(iDatabase) != nullptr;
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBGeneratePlaylistsActionConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TDBGeneratePlaylistsActionConfigForm, TBaseDBActionConfigForm>(
          {ClassDescriptionAttribute(QStringLiteral("Generate playlists action"))});
  return info;
}

// Builds on the score of the base form, so an object that form refuses with 0 stays refused here.
int TDBGeneratePlaylistsActionConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  const int score = TBaseDBActionConfigForm::SupportsObject(info, object);
  return score > 0 && std::dynamic_pointer_cast<TDBGeneratePlaylistsAction>(object) ? score + 1 : 0;
}

TDBGeneratePlaylistsActionConfigForm::TDBGeneratePlaylistsActionConfigForm(QWidget* owner,
                                                                           Ref<IInstanceData> instance,
                                                                           Ref<IInterface> object, void* data,
                                                                           const TClassInfo& info)
    : TBaseDBActionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Renames the tab the base constructor made; its page keeps the database and sub-playlist
  // groups, and the options join them below.
  Tabs()->setTabText(Tabs()->indexOf(tsDatabase_), Tr("General"));
  auto* gbOptions = ActionFormGroup(tsDatabase_, "gbOptions", Tr("Options"));
  auto* layout = new QFormLayout(gbOptions);
  edHours_ = SpinEdit(gbOptions, "edHours", 0, 3600);
  layout->addRow(Tr("Number of hours to generate playlists for in advance:"), edHours_);
  cbIncludeCurrent_ = Named(new QCheckBox(Tr("Include current hour"), gbOptions), "cbIncludeCurrent");
  cbOverwrite_ = Named(new QCheckBox(Tr("Overwrite existing playlists"), gbOptions), "cbOverwrite");
  layout->addRow(cbIncludeCurrent_);
  layout->addRow(cbOverwrite_);
  AddToDatabasePage(gbOptions);
  // Nothing in this form copies these three values by hand: each control is passed on with the
  // name of its value.
  fLinkedControls.push_back({edHours_, QStringLiteral("Hours")});
  fLinkedControls.push_back({cbIncludeCurrent_, QStringLiteral("IncludeCurrent")});
  fLinkedControls.push_back({cbOverwrite_, QStringLiteral("Overwrite")});
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDatabasePlaylistActionConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TDatabasePlaylistActionConfigForm, TDatabaseActionConfigForm>(
          {SupportsObjectAttribute<IDatabasePlaylistAction>(),
           ClassDescriptionAttribute(QStringLiteral("Database playlist action"))});
  return info;
}

// Derives from the general database form rather than the music database one, so AcceptDatabase is
// not narrowed here and every non-null database is offered.
TDatabasePlaylistActionConfigForm::TDatabasePlaylistActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                     Ref<IInterface> object, void* data,
                                                                     const TClassInfo& info)
    : TDatabaseActionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* gbScript = ActionFormGroup(tsDatabase_, "gbPostprocessingScript", Tr("Postprocessing Script"));
  auto* scriptLayout = new QHBoxLayout(gbScript);
  edPostprocessingScript_ = Named(new QLineEdit(gbScript), "edPostprocessingScript");
  auto* select = Named(new QPushButton(QStringLiteral("..."), gbScript), "btnSelectPostprocessingScript");
  // Measured from the button's own font, so the three dots fit whatever font is in use, with 24
  // pixels to spare.
  select->setFixedWidth(select->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  scriptLayout->addWidget(edPostprocessingScript_, 1);
  scriptLayout->addWidget(select);
  connect(select, &QPushButton::clicked, this, [this] { SelectPostprocessingScriptClick(); });
  // The script at the top of the page, the options below it filling the rest.
  static_cast<QVBoxLayout*>(tsDatabase_->layout())->insertWidget(0, gbScript);

  auto* gbOptions = ActionFormGroup(tsDatabase_, "gbPlaylistOptions", Tr("Playlist Options"));
  auto* optionsLayout = new QVBoxLayout(gbOptions);
  clbDatabasePlaylistOptions_ = Named(new QListWidget(gbOptions), "clbDatabasePlaylistOptions");
  optionsLayout->addWidget(clbDatabasePlaylistOptions_);
  // The script group inserted at 0 moved the others down by one, leaving the closing stretch at 3
  // of 4 entries. It is removed and the options take its place, so the list grows with the window.
  AddToDatabasePage(gbOptions, 1);
  // Only the script path is linked by name; the option list is a set of check marks and goes
  // through DoLoad and DoSave below.
  fLinkedControls.push_back({edPostprocessingScript_, QStringLiteral("PostprocessingScript")});
}

// The dialog gets the current text as its starting file. An empty answer leaves the field
// unchanged, and a chosen file only changes the field, not the action itself.
void TDatabasePlaylistActionConfigForm::SelectPostprocessingScriptClick() {
  const QString file = ExecFileDialog(this, {Tr("Open"), GetScriptFileFilter(), edPostprocessingScript_->text(), {},
                                             false, "odPostprocessingScript"});
  if (!file.isEmpty()) edPostprocessingScript_->setText(file);
}

// The base part runs first; an action without the playlist interface leaves the option list
// untouched.
void TDatabasePlaylistActionConfigForm::DoLoad() {
  TDatabaseActionConfigForm::DoLoad();
  if (auto action = std::dynamic_pointer_cast<IDatabasePlaylistAction>(fAction))
    TGUIEnumSet<TPlaylistActionOption>::ToCheckListBox(clbDatabasePlaylistOptions_, action->GetPlaylistOptions());
}

// Replaces the action's whole option set with what the list shows, so it relies on DoLoad having
// filled the list before.
void TDatabasePlaylistActionConfigForm::DoSave() {
  TDatabaseActionConfigForm::DoSave();
  if (auto action = std::dynamic_pointer_cast<IDatabasePlaylistAction>(fAction))
    action->SetPlaylistOptions(TGUIEnumSet<TPlaylistActionOption>::FromCheckListBox(clbDatabasePlaylistOptions_));
}

}  // namespace velora
