/*
 * Dialogs for a storage's shared properties, for its folders on one computer, and for a group of
 * artists. The base dialog creates the three location fields but no layout; each derived form
 * places them and decides whether they can be edited. The administration form writes the shared
 * properties into its data object when accepted. The override form writes nothing itself: its
 * caller fills the locations through the setters and reads them back through the getters. The
 * artist group dialog refills the array it was given.
 */
#include "musicdb_ui/storage_forms.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

namespace {

// Both storage forms load by these names and the administration form saves by them, so reading and
// writing can't drift apart in spelling.
const QString kName = QStringLiteral("Name");
const QString kDescription = QStringLiteral("Description");
const QString kDefaultLocation = QStringLiteral("DefaultLocation");

QLineEdit* NewField(QWidget* owner, const char* name) {
  auto* edit = new QLineEdit(owner);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// A location field with its "..." button beside it, as one row of the form.
QPushButton* AddLocationRow(QFormLayout* form, const QString& label, QLineEdit* field,
                            const char* buttonName) {
  // The row has no parent yet; addRow below hands it to the form layout. The button takes the
  // field's parent, so the field must already have been created with one.
  auto* row = new QHBoxLayout;
  row->addWidget(field, 1);
  auto* button = new QPushButton(QStringLiteral("..."), field->parentWidget());
  button->setObjectName(QLatin1String(buttonName));
  // The width follows the button's font: dots 12 pixels wide give a button of 36.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  row->addWidget(button);
  form->addRow(label, row);
  return button;
}

}  // namespace

// --- TStorageLocationsDialog

TStorageLocationsDialog::TStorageLocationsDialog(QWidget* owner)
    : QDialog(owner),
      edOverrideLocation(NewField(this, "edOverrideLocation")),
      edBackupLocation(NewField(this, "edBackupLocation")),
      edCacheLocation(NewField(this, "edCacheLocation")) {}

// A changed text makes the field emit textChanged, so in the administration form these setters
// also run UpdateOk.
void TStorageLocationsDialog::SetOverrideLocation(const QString& value) { edOverrideLocation->setText(value); }
void TStorageLocationsDialog::SetBackupLocation(const QString& value) { edBackupLocation->setText(value); }
void TStorageLocationsDialog::SetCacheLocation(const QString& value) { edCacheLocation->setText(value); }
// The getters return the field's text as it stands. They also work after the dialog has closed, as
// long as the object exists.
QString TStorageLocationsDialog::OverrideLocation() const { return edOverrideLocation->text(); }
QString TStorageLocationsDialog::BackupLocation() const { return edBackupLocation->text(); }
QString TStorageLocationsDialog::CacheLocation() const { return edCacheLocation->text(); }

// --- TAdminStoragesEditForm

TAdminStoragesEditForm::TAdminStoragesEditForm(QWidget* owner, Ref<IPersistentObject> data,
                                               Ref<TBaseDBConnection> database,
                                               Ref<IInstanceData> instance)
    : TStorageLocationsDialog(owner),
      fInstance(std::move(instance)),
      fDatabase(std::move(database)),
      fData(std::move(data)) {
  setObjectName(QStringLiteral("AdminStoragesEditForm"));
  setWindowTitle(Tr("Edit Storage"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edName = NewField(this, "edName");
  edDescription = NewField(this, "edDescription");
  edDefaultLocation = NewField(this, "edDefaultLocation");
  form->addRow(Tr("Name:"), edName);
  form->addRow(Tr("Description:"), edDescription);
  btnDefaultLocation =
      AddLocationRow(form, Tr("Default location:"), edDefaultLocation, "btnDefaultLocation");
  form->addRow(Tr("Redirect to:"), edOverrideLocation);
  form->addRow(Tr("Backup location:"), edBackupLocation);
  form->addRow(Tr("Cache location:"), edCacheLocation);
  layout->addLayout(form);
  btnOk = AddOkCancelButtons(this, layout);
  // Disabling stops the user, not the program: the base setters can still fill these fields after
  // construction.
  for (QLineEdit* local : {edOverrideLocation, edBackupLocation, edCacheLocation})
    local->setEnabled(false);

  edName->setText(fData->FindString(kName, {}));
  edDescription->setText(fData->FindString(kDescription, {}));
  edDefaultLocation->setText(fData->FindString(kDefaultLocation, {}));
  // Without a connection or without permissions admin stays false, so the shared properties are
  // locked unless administrator rights are confirmed.
  Ref<IDBPermissions> permissions = fDatabase ? fDatabase->GetPermissions() : nullptr;
  const bool admin = permissions && permissions->GetUserLevel() == ulAdmin;
  for (QWidget* control :
       std::initializer_list<QWidget*>{edName, edDescription, edDefaultLocation, btnDefaultLocation})
    control->setEnabled(admin);

  for (QLineEdit* location : {edDefaultLocation, edOverrideLocation, edBackupLocation, edCacheLocation})
    connect(location, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(btnDefaultLocation, &QPushButton::clicked, this, [this] { BrowseDefaultLocation(); });
  // accepted is emitted for OK and not for Cancel, so a cancelled dialog leaves fData untouched.
  connect(this, &QDialog::accepted, this, [this] { Save(); });
  btnOk->setEnabled(false);
  // The fields were filled before their signals were connected, so nothing has judged the loaded
  // values yet. This call does.
  UpdateOk();
  resize(520, sizeHint().height());
}

// Only the default location decides. A storage without a name or description can still be
// confirmed.
void TAdminStoragesEditForm::UpdateOk() { btnOk->setEnabled(!edDefaultLocation->text().isEmpty()); }

void TAdminStoragesEditForm::BrowseDefaultLocation() {
  const QString folder =
      SelectFolderFromDesktop(this, Tr("Default location"), edDefaultLocation->text());
  // An empty answer means that no folder was chosen; the fields keep their text.
  if (folder.isEmpty()) return;
  // Qt paths use forward slashes. On Windows "D:/Audio/News" is shown as "D:\Audio\News".
  edDefaultLocation->setText(QDir::toNativeSeparators(folder));
  // Proposes the last part of the path as the name, here "News". A name that is already there is
  // kept.
  if (edName->text().isEmpty())
    edName->setText(QDir(folder).dirName());
}

// Writes all three properties without checking the user level. For a user who isn't an
// administrator the fields were locked, so they still hold the loaded texts. A property that was
// missing was loaded as an empty text and is now set to that.
void TAdminStoragesEditForm::Save() {
  fData->SetString(kName, edName->text());
  fData->SetString(kDescription, edDescription->text());
  fData->SetString(kDefaultLocation, edDefaultLocation->text());
}


// --- TDBDBStorageOverrideEditForm

TDBDBStorageOverrideEditForm::TDBDBStorageOverrideEditForm(QWidget* owner,
                                                           Ref<IPersistentObject> data,
                                                           Ref<IInstanceData> instance)
    : TStorageLocationsDialog(owner), fInstance(std::move(instance)), fData(std::move(data)) {
  setObjectName(QStringLiteral("DBStorageOverrideEditForm"));
  setWindowTitle(Tr("Edit Storage"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // These three fields are only shown, so they are locals without members; the dialog owns and
  // deletes them. Code that needs the default location later reads it from fData through
  // DefaultLocation.
  auto* name = NewField(this, "edName");
  auto* description = NewField(this, "edDescription");
  auto* defaultLocation = NewField(this, "edDefaultLocation");
  name->setText(fData->FindString(kName, {}));
  description->setText(fData->FindString(kDescription, {}));
  defaultLocation->setText(fData->FindString(kDefaultLocation, {}));
  for (QLineEdit* shared : {name, description, defaultLocation}) shared->setEnabled(false);
  form->addRow(Tr("Name:"), name);
  form->addRow(Tr("Description:"), description);
  form->addRow(Tr("Default location:"), defaultLocation);
  // One table drives the three editable rows. Label and Caption hold the untranslated text, which
  // passes through Tr in the loop.
  struct TRow {
    QLineEdit* Field;
    const char* Label;
    const char* Button;
    const char* Caption;
  };
  for (const TRow& row : {TRow{edOverrideLocation, "Redirect to:", "btnOverrideLocation", "Local folder"},
                          TRow{edBackupLocation, "Backup location:", "btnBackupLocation", "Backup location"},
                          TRow{edCacheLocation, "Cache location:", "btnCacheLocation", "Cache location"}}) {
    QPushButton* button = AddLocationRow(form, Tr(row.Label), row.Field, row.Button);
    // The click comes long after the loop and its temporary rows are gone, so the lambda gets
    // copies of the field pointer and the caption, not a reference to row.
    QLineEdit* field = row.Field;
    const QString caption = Tr(row.Caption);
    connect(button, &QPushButton::clicked, this, [this, field, caption] { Browse(field, caption); });
  }
  layout->addLayout(form);
  // The OK button isn't kept because nothing switches it: empty locations are accepted here,
  // unlike the default location in the administration form.
  AddOkCancelButtons(this, layout);
  resize(520, sizeHint().height());
}

QString TDBDBStorageOverrideEditForm::DefaultLocation() const {
  return fData->FindString(kDefaultLocation, {});
}

void TDBDBStorageOverrideEditForm::Browse(QLineEdit* field, const QString& caption) {
  // An empty field starts where the storage's files are found now: the backup and cache at the
  // redirect folder, else (and the redirect itself) at the default location.
  QString start = field->text();
  // With the redirect at "D:\Audio" and the default at "N:\Audio", an empty cache field starts
  // browsing at "D:\Audio". An empty redirect field skips this step and starts at "N:\Audio".
  if (start.isEmpty() && field != edOverrideLocation) start = edOverrideLocation->text();
  if (start.isEmpty()) start = DefaultLocation();
  const QString folder = SelectFolderFromDesktop(this, caption, start);
  // Choosing no folder keeps the text, so a location is removed by clearing its field.
  if (!folder.isEmpty()) field->setText(QDir::toNativeSeparators(folder));
}


// --- TDBAdminArtistGroupEditForm

TDBAdminArtistGroupEditForm::TDBAdminArtistGroupEditForm(QWidget* owner,
                                                         Ref<IPersistentArray> artists)
    : QDialog(owner), fArtists(std::move(artists)) {
  setObjectName(QStringLiteral("DBAdminArtistGroupEditForm"));
  setWindowTitle(Tr("Edit Artist Group"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(Tr("Artists within the same group will be treated as the same artist by "
                             "the artist separation rules. Enter one artist name per line."),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);
  mmArtists = new QPlainTextEdit(this);
  mmArtists->setObjectName(QStringLiteral("mmArtists"));
  QStringList lines;
  // Each entry is read as a string, so the array must hold strings. An empty array gives an empty
  // editor.
  for (int i = 0; i < fArtists->GetCount(); ++i) lines << fArtists->GetItem(i)->AsString()->GetValue();
  mmArtists->setPlainText(lines.join(u'\n'));
  layout->addWidget(mmArtists, 1);
  AddOkCancelButtons(this, layout);
  connect(this, &QDialog::accepted, this, [this] { Save(); });
  resize(420, 360);
}

// Clears the array and fills it again in the order of the lines, so deleted and reordered names
// need no comparison with the old content. The lines "A", "" and "B" give two entries, and an
// empty editor leaves the array empty. Names are stored as typed, without trimming or a check for
// duplicates.
void TDBAdminArtistGroupEditForm::Save() {
  fArtists->Clear();
  for (const QString& line : mmArtists->toPlainText().split(u'\n'))
    if (!line.isEmpty()) fArtists->AddString(line);
}

}  // namespace velora
