/*
 * Builds the settings pages for three kinds of database: a scanned folder, an iTunes library and
 * an SQL table. Each form hands its class information to the common base and adds its controls in
 * the constructor. Values travel in one of two ways: the folder and SQL forms enter their controls
 * in fLinkedControls under a property name, while the iTunes form copies its fields itself in
 * DoLoad and DoSave. The iTunes form also shows a live preview of what its playlist pattern
 * expands to.
 */
#include "musicdb_ui/misc_db_config_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "application/instance_services.h"
#include "application/placeholders.h"
#include "exchange/itunes_database.h"
#include "exchange/playlist_database.h"
#include "gui/gui_layout.h"
#include "exchange/sql_table_database.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"

namespace velora {

namespace {

// The cast is unchecked, so this may be used only on groups whose layout is a form layout, as the
// groups from AddGroup are here.
QFormLayout* FormOf(QGroupBox* group) { return static_cast<QFormLayout*>(group->layout()); }

// An edit with a "..." button after it that runs iBrowse.
QLineEdit* EditWithBrowse(QGroupBox* group, const char* name, const char* buttonName, const QString& label,
                          const std::function<void(QLineEdit*)>& iBrowse) {
  // Edit and button share one widget because a form row takes a single field. Without margins the
  // edit lines up with those of the other rows.
  auto* row = new QWidget(group);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* edit = Named(new QLineEdit(row), name);
  auto* button = Named(new QPushButton(QStringLiteral("..."), row), buttonName);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  FormOf(group)->addRow(label, row);
  // The function is copied into the connection, since the reference it came by ends with the
  // constructor call that passed it. The edit is the context, so the connection ends with it.
  QObject::connect(button, &QPushButton::clicked, edit, [edit, iBrowse] { iBrowse(edit); });
  return edit;
}

}  // namespace

// --- folder --------------------------------------------------------------------------------------

const TClassInfo& TOnTheFlyDatabaseConfigForm::ClassInfo() {
  // Made once, on the first call, and then shared. The attribute ties the form to objects that
  // support the folder database interface.
  static const TClassInfo info = TClassInfo::Make<TOnTheFlyDatabaseConfigForm, TBaseDatabaseConfigForm>(
      {SupportsObjectAttribute<IOnTheFlyDatabase>()});
  return info;
}

// All three settings are linked by property name, so this form needs no loading or saving code of
// its own. The names are plain strings that the compiler cannot check: renaming a property means
// changing it here as well.
TOnTheFlyDatabaseConfigForm::TOnTheFlyDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  QWidget* page = AddPage("tsSettings", Tr("Settings"));
  QGroupBox* folder = AddGroup(page, "gbFolder", Tr("Folder"));
  edDirectory_ = EditWithBrowse(folder, "edDirectory", "btnBrowseDirectory", {}, [this](QLineEdit* edit) {
    const QString chosen = QFileDialog::getExistingDirectory(this, Tr("Select folder"), edit->text());
    // A cancelled dialog returns an empty string, which must not wipe the folder already entered.
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  QGroupBox* options = AddGroup(page, "gbOptions", Tr("Options"));
  cbCached_ = Named(new QCheckBox(Tr("Use cache file"), options), "cbCached");
  cbAutoRescan_ = Named(new QCheckBox(Tr("Automatically re-scan at startup"), options), "cbAutoRescan");
  FormOf(options)->addRow(cbCached_);
  FormOf(options)->addRow(cbAutoRescan_);
  fLinkedControls.push_back({edDirectory_, QStringLiteral("Directory")});
  fLinkedControls.push_back({cbCached_, QStringLiteral("Cached")});
  fLinkedControls.push_back({cbAutoRescan_, QStringLiteral("AutoRescan")});
}

// --- iTunes library --------------------------------------------------------------------------------

const TClassInfo& TiTunesDatabaseConfigForm::ClassInfo() {
  // Static for the same reason as in the folder form: the base constructor receives it by
  // reference while this object is still being built.
  static const TClassInfo info = TClassInfo::Make<TiTunesDatabaseConfigForm, TBaseDatabaseConfigForm>(
      {SupportsObjectAttribute<IiTunesDatabase>()});
  return info;
}

// None of these controls is linked by name. A field added here also needs a line in DoLoad and one
// in DoSave, or its value is neither shown nor kept.
TiTunesDatabaseConfigForm::TiTunesDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     Ref<IInterface> object, void* data)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  QWidget* page = AddPage("tsSettings", Tr("Settings"));
  QGroupBox* file = AddGroup(page, "gbFile", Tr("iTunes Music Library.xml File"));
  edFilename_ = EditWithBrowse(file, "edFilename", "btnBrowseFilename", {}, [this](QLineEdit* edit) {
    const QString chosen =
        QFileDialog::getOpenFileName(this, Tr("Select File"), edit->text(), Tr("XML Files (*.xml);;All Files (*)"));
    // Cancelling leaves the present file name as it is.
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  QGroupBox* paths = AddGroup(page, "gbPathSubstitution", Tr("Path Substitution"));
  edSubstPathFrom_ = Named(new QLineEdit(paths), "edSubstPathFrom");
  edSubstPathTo_ = Named(new QLineEdit(paths), "edSubstPathTo");
  FormOf(paths)->addRow(Tr("Replace..."), edSubstPathFrom_);
  FormOf(paths)->addRow(Tr("With..."), edSubstPathTo_);
  QGroupBox* pattern = AddGroup(page, "gbPlaylistPattern", Tr("Hourly Playlist Pattern"));
  edPlaylistPattern_ = Named(new QLineEdit(pattern), "edPlaylistPattern");
  lblResolved_ = Named(new QLabel(pattern), "lblResolvesTo");
  FormOf(pattern)->addRow(edPlaylistPattern_);
  FormOf(pattern)->addRow(Tr("Resolves to:"), lblResolved_);
  // The signal comes for typed text and for setText alike, so the preview follows both the user
  // and DoLoad.
  connect(edPlaylistPattern_, &QLineEdit::textChanged, this, [this] { ShowResolvedPattern(); });
}

// Expands the pattern as it stands in the edit, saved or not. The time comes from the instance's
// services when it has them, so the preview follows the instance's own clock, and otherwise from
// the local time.
void TiTunesDatabaseConfigForm::ShowResolvedPattern() {
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  lblResolved_->setText(ExpandPlaceholders(edPlaylistPattern_->text(), Instance(), nullptr, 0,
                                           services ? services->FakeNow() : LocalNow(), {}));
}

// Fills the fields after the base class has loaded its part. If the object is not an iTunes
// database, the fields keep their content and only the preview is refreshed.
void TiTunesDatabaseConfigForm::DoLoad() {
  TBaseDatabaseConfigForm::DoLoad();
  if (const auto database = std::dynamic_pointer_cast<IiTunesDatabase>(fObject)) {
    edFilename_->setText(database->GetFilename());
    edSubstPathFrom_->setText(database->GetSubstPathFrom());
    edSubstPathTo_->setText(database->GetSubstPathTo());
    edPlaylistPattern_->setText(database->GetPlaylistPattern());
  }
  // Setting a text equal to the present one emits no signal, for instance an empty pattern in a
  // new form, so the preview is refreshed here in any case.
  ShowResolvedPattern();
}

// The counterpart of DoLoad: the base class saves first, then the four texts are written back
// exactly as typed, with no trimming or check. An object of another kind gets nothing from here.
void TiTunesDatabaseConfigForm::DoSave() {
  TBaseDatabaseConfigForm::DoSave();
  const auto database = std::dynamic_pointer_cast<IiTunesDatabase>(fObject);
  if (!database) return;
  database->SetFilename(edFilename_->text());
  database->SetSubstPathFrom(edSubstPathFrom_->text());
  database->SetSubstPathTo(edSubstPathTo_->text());
  database->SetPlaylistPattern(edPlaylistPattern_->text());
}

// --- SQL table ---------------------------------------------------------------------------------------

const TClassInfo& TBaseConfigurableSQLDatabaseConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseConfigurableSQLDatabaseConfigForm, TBaseDatabaseConfigForm>(
          {SupportsObjectAttribute<IConfigurableSQLDatabase>()});
  return info;
}

// Offers the connection settings as linked controls, so as in the folder form no loading or saving
// code follows.
TBaseConfigurableSQLDatabaseConfigForm::TBaseConfigurableSQLDatabaseConfigForm(QWidget* owner,
                                                                               Ref<IInstanceData> instance,
                                                                               Ref<IInterface> object, void* data)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  QWidget* page = AddPage("tsConnection", Tr("Database Connection"));
  QGroupBox* group = AddGroup(page, "gbConnection", Tr("Connection Parameters"));
  cbProtocol_ = Named(new QComboBox(group), "cbProtocol");
  // The drivers the SQL layer has here; any other may be typed.
  cbProtocol_->setEditable(true);
  // GetSQLDriverIDs fills a list given by the caller, and its order becomes the order of the combo
  // box.
  const Ref<IStrings> drivers = std::make_shared<TStringsAdapter>();
  GetSQLDriverIDs(drivers);
  for (int i = 0; i < drivers->GetCount(); ++i) cbProtocol_->addItem(drivers->GetItem(i));
  edHost_ = Named(new QLineEdit(group), "edHost");
  edDatabase_ = Named(new QLineEdit(group), "edDatabase");
  edUser_ = Named(new QLineEdit(group), "edUser");
  edPassword_ = Named(new QLineEdit(group), "edPassword");
  // This hides only the display. The edit's text is still the real password, and that is the value
  // the link below works with.
  edPassword_->setEchoMode(QLineEdit::Password);
  FormOf(group)->addRow(Tr("Protocol:"), cbProtocol_);
  FormOf(group)->addRow(Tr("Host name:"), edHost_);
  FormOf(group)->addRow(Tr("Database:"), edDatabase_);
  FormOf(group)->addRow(Tr("User:"), edUser_);
  FormOf(group)->addRow(Tr("Password:"), edPassword_);
  // Each entry pairs a control with the property it stands for. A new connection setting needs its
  // control, its row in the form and its entry here.
  fLinkedControls.push_back({cbProtocol_, QStringLiteral("Protocol")});
  fLinkedControls.push_back({edHost_, QStringLiteral("Host")});
  fLinkedControls.push_back({edDatabase_, QStringLiteral("Database")});
  fLinkedControls.push_back({edUser_, QStringLiteral("User")});
  fLinkedControls.push_back({edPassword_, QStringLiteral("Password")});
}

}  // namespace velora
