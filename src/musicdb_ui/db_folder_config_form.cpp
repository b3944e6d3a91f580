/*
 * Builds a modal dialog for one folder's settings and the panel of separation numbers embedded in
 * it. The dialog's constructor creates the widgets, requests the folder's configuration map from
 * the database connection and fills the widgets from it; the item IDs and the import settings
 * object are held as members while the dialog is open. Edits change only widgets and members until
 * accept() merges them into a copy of the loaded map and sends it back in one PUT request.
 * ShowFolderProperties wraps this sequence and turns an exception during construction into a
 * message box.
 */
#include "musicdb_ui/db_folder_config_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/gui_layout.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {

// --- the separation panel ----------------------------------------------------------------------

QValidator::State TClampingSpinBox::validate(QString& text, int&) const {
  // An empty field has to pass as Intermediate so that the user can clear it before typing a new
  // number. Without this line the loop below would find nothing wrong and the empty text would
  // count as Acceptable.
  if (text.isEmpty()) return QValidator::Intermediate;
  // The whole text must be digits, so "-5" is Invalid at its first character. A prefix, suffix or
  // group separator set on the box would be part of this text and be refused too, which is why the
  // unit "hours" needs its own label.
  for (const QChar c : text)
    if (!c.isDigit()) return QValidator::Invalid;
  // The range is deliberately not tested here: 5000 in a penalty field is Acceptable, and
  // valueFromText then brings it down to 1000.
  return QValidator::Acceptable;
}

// Parses in 64 bits and clamps before narrowing to int, so 3000000000, which does not fit an int,
// still ends at the maximum. Text that cannot be parsed, for example a digit string too long for
// 64 bits, yields the current value instead.
int TClampingSpinBox::valueFromText(const QString& text) const {
  bool ok = false;
  const qlonglong typed = text.toLongLong(&ok);
  if (!ok) return value();
  return int(std::clamp<qlonglong>(typed, minimum(), maximum()));
}

// Builds three rows of a separation in hours and its penalty. The widgets belong to the group box
// through Qt parenting, so the member pointers are not deleted here. The fields stay at 0 until
// SetSettings is called.
TEditDBSchedulerSettingsForm::TEditDBSchedulerSettingsForm(QWidget* owner, Ref<TBaseDBConnection> database,
                                                           Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance)) {
  setObjectName(QStringLiteral("EditDBSchedulerSettingsForm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* group = new QGroupBox(Tr("Separations"), this);
  group->setObjectName(QStringLiteral("gbSeparations"));
  auto* grid = new QGridLayout(group);
  // The range is set on each box here, and the clamping in valueFromText relies on it through
  // minimum() and maximum().
  auto number = [&](const char* name, int maximum) {
    auto* box = new TClampingSpinBox(group);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, maximum);
    box->setValue(0);
    box->setMinimumWidth(70);
    return box;
  };
  // Creates both boxes of a row and stores them through the two reference parameters, so each call
  // sets two member pointers. Separations run from 0 to 168, penalties from 0 to 1000.
  auto line = [&](int row, const char* caption, const char* separation, const char* penalty,
                  TClampingSpinBox*& oSeparation, TClampingSpinBox*& oPenalty) {
    oSeparation = number(separation, 168);
    oPenalty = number(penalty, 1000);
    auto* label = new QLabel(Tr(caption), group);
    label->setBuddy(oSeparation);
    grid->addWidget(label, row, 0);
    grid->addWidget(oSeparation, row, 1);
    grid->addWidget(new QLabel(Tr("hours"), group), row, 2);
    grid->addWidget(new QLabel(Tr("Penalty:"), group), row, 3);
    grid->addWidget(oPenalty, row, 4);
  };
  line(0, "Track separation:", "edTrackSeparation", "edTrackSeparationPenalty", edTrackSeparation,
       edTrackSeparationPenalty);
  line(1, "Artist separation:", "edArtistSeparation", "edArtistSeparationPenalty", edArtistSeparation,
       edArtistSeparationPenalty);
  line(2, "Title separation:", "edTitleSeparation", "edTitleSeparationPenalty", edTitleSeparation,
       edTitleSeparationPenalty);
  // The unused sixth column takes the spare width, which keeps the fields together at the left.
  grid->setColumnStretch(5, 1);
  layout->addWidget(group);
  layout->addStretch();
}

// QSpinBox::setValue bounds its argument to the range: a stored separation of 500 shows as 168,
// and GetSettings then returns 168, not the 500 that was loaded.
void TEditDBSchedulerSettingsForm::SetSettings(const TDBSchedulerSettings& s) {
  edTrackSeparation->setValue(s.TrackSeparation);
  edTrackSeparationPenalty->setValue(s.TrackSeparationPenalty);
  edArtistSeparation->setValue(s.ArtistSeparation);
  edArtistSeparationPenalty->setValue(s.ArtistSeparationPenalty);
  edTitleSeparation->setValue(s.TitleSeparation);
  edTitleSeparationPenalty->setValue(s.TitleSeparationPenalty);
}

TDBSchedulerSettings TEditDBSchedulerSettingsForm::GetSettings() const {
  TDBSchedulerSettings s;
  s.TrackSeparation = edTrackSeparation->value();
  s.TrackSeparationPenalty = edTrackSeparationPenalty->value();
  s.ArtistSeparation = edArtistSeparation->value();
  s.ArtistSeparationPenalty = edArtistSeparationPenalty->value();
  s.TitleSeparation = edTitleSeparation->value();
  s.TitleSeparationPenalty = edTitleSeparationPenalty->value();
  return s;
}

// --- folder properties -------------------------------------------------------------------------

namespace {

// The constructor reads and accept() writes the two flags under these keys. A folder without an
// entry counts as not overriding, because both reads default to false.
const QString kSchedulerOverride = QStringLiteral("SchedulerSettingsOverride");
const QString kImportOverride = QStringLiteral("ImportSettingsOverride");

}  // namespace

TDBFolderConfigForm::TDBFolderConfigForm(QWidget* owner, const QString& folderID, Ref<TBaseDBConnection> database,
                                         Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)), fDatabase(std::move(database)), fFolder(folderID) {
  setObjectName(QStringLiteral("DBFolderConfigForm"));
  setWindowTitle(Tr("Folder Properties"));
  auto* layout = new QVBoxLayout(this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pcMain, 1);

  auto* general = new QWidget(pcMain);
  general->setObjectName(QStringLiteral("tsGeneral"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* items = new QGroupBox(Tr("Opener and Closer"), general);
  auto* itemsLayout = new QGridLayout(items);
  // The fields are read-only because they show a reference whose ID is kept in fOpenerID or
  // fCloserID. The event filter makes a click on them open the selection.
  auto itemField = [&](int row, const char* caption, const char* name) {
    auto* edit = new QLineEdit(items);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->installEventFilter(this);
    auto* label = new QLabel(Tr(caption), items);
    label->setBuddy(edit);
    itemsLayout->addWidget(label, row, 0);
    itemsLayout->addWidget(edit, row, 1);
    return edit;
  };
  edOpener = itemField(0, "Opener:", "edOpener");
  edCloser = itemField(1, "Closer:", "edCloser");
  generalLayout->addWidget(items);
  auto* import = new QGroupBox(Tr("File Import"), general);
  auto* importLayout = new QHBoxLayout(import);
  cbImportSettingsOverride = new QCheckBox(Tr("Override import settings for this folder"), import);
  cbImportSettingsOverride->setObjectName(QStringLiteral("cbImportSettingsOverride"));
  btnImportSettings = new QPushButton(Tr("Edit..."), import);
  btnImportSettings->setObjectName(QStringLiteral("btnImportSettings"));
  importLayout->addWidget(cbImportSettingsOverride, 1);
  importLayout->addWidget(btnImportSettings);
  generalLayout->addWidget(import);
  generalLayout->addStretch();
  pcMain->addTab(general, Tr("General"));

  auto* scheduler = new QWidget(pcMain);
  scheduler->setObjectName(QStringLiteral("tsScheduler"));
  auto* schedulerLayout = new QVBoxLayout(scheduler);
  cbSchedulerSettingsOverride =
      new QCheckBox(Tr("Override default Mini Scheduler settings for this folder:"), scheduler);
  cbSchedulerSettingsOverride->setObjectName(QStringLiteral("cbSchedulerSettingsOverride"));
  schedulerLayout->addWidget(cbSchedulerSettingsOverride);
  fSchedulerSettingsForm = new TEditDBSchedulerSettingsForm(scheduler, fDatabase, fInstance);
  schedulerLayout->addWidget(fSchedulerSettingsForm);
  schedulerLayout->addStretch(1);
  pcMain->addTab(scheduler, Tr("Scheduler"));
  AddOkCancelButtons(this, layout);

  // Opening: the folder's map, its import settings, the flags and the separations (the folder's
  // own when it overrides, else the database's defaults).
  fConfig = TConfigStringList::Create();
  // An exception from this request leaves the constructor, so the dialog never exists for the
  // caller and no half-filled form can be saved.
  fConfig->LoadMap(fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/folders/%1/config").arg(fFolder),
                                             {}, nullptr, nullptr));
  fImportSettings = CreateObject<TDBImportSettings>(fInstance);
  LoadImportSettingsFrom(*fImportSettings, *fConfig, fInstance);
  fOpenerID = fConfig->ReadString(QStringLiteral("Opener"), {});
  fCloserID = fConfig->ReadString(QStringLiteral("Closer"), {});
  cbSchedulerSettingsOverride->setChecked(fConfig->ReadOnOff(kSchedulerOverride, false));
  cbImportSettingsOverride->setChecked(fConfig->ReadOnOff(kImportOverride, false));
  TDBSchedulerSettings separations;
  // The folder's own numbers are read only when its flag is on. Otherwise the panel holds the
  // database's values, so ticking the box later starts the user from those.
  if (cbSchedulerSettingsOverride->isChecked()) {
    LoadSchedulerSettings(separations, *fConfig);
  } else {
    Ref<IStrings> defaults = TStringsAdapter::Create();
    defaults->LoadMap(fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/config"), {}, nullptr, nullptr));
    LoadSchedulerSettings(separations, *defaults);
  }
  fSchedulerSettingsForm->SetSettings(separations);
  ShowItemReference(*fDatabase, edOpener, fOpenerID);
  ShowItemReference(*fDatabase, edCloser, fCloserID);
  connect(ItemReferenceClearAction(edOpener), &QAction::triggered, this,
          [this] { ClearItemReference(*fDatabase, edOpener, fOpenerID); });
  connect(ItemReferenceClearAction(edCloser), &QAction::triggered, this,
          [this] { ClearItemReference(*fDatabase, edCloser, fCloserID); });
  setWindowTitle(windowTitle() + FillS(Tr(" (ID: %s)"), {fFolder}));
  // Connected after the boxes received their loaded states, so loading does not run
  // UpdateControls. The explicit call further down sets the initial state.
  connect(cbSchedulerSettingsOverride, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(cbImportSettingsOverride, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  // Works on the same fImportSettings object that accept() later reads, so its state at that
  // moment is what gets saved.
  connect(btnImportSettings, &QPushButton::clicked, this, [this] {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(fInstance, fImportSettings);
    if (adapter) adapter->ConfigureObject(fInstance, fImportSettings, fDatabase.get());
  });
  UpdateControls();
  FitToScreen(this, QSize(560, 360));
}

// Hiding the panel does not clear its boxes, so GetSettings still returns their values in accept()
// while the override is off.
void TDBFolderConfigForm::UpdateControls() {
  fSchedulerSettingsForm->setVisible(cbSchedulerSettingsOverride->isChecked());
  btnImportSettings->setEnabled(cbImportSettingsOverride->isChecked() &&
                                FindConfigFormAdapter(fInstance, fImportSettings) != nullptr);
}

// Testing the event type first means the two field pointers are compared only for mouse releases,
// not for the other events that arrive while the constructor is still creating the fields. A
// handled release returns true and does not reach the line edit.
bool TDBFolderConfigForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == edOpener || watched == edCloser)) {
    QLineEdit* edit = static_cast<QLineEdit*>(watched);
    // The conditional picks the ID member that belongs to the clicked field; a mix-up here would
    // change the other item's reference.
    SelectItemReference(fInstance, fDatabase, edit, edit == edOpener ? fOpenerID : fCloserID, nullptr, this);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TDBFolderConfigForm::accept() {
  // Working on a copy leaves fConfig as loaded if the request fails. Starting from all loaded
  // entries matters because the map is sent whole, including entries this dialog has no field for.
  Ref<TConfigStringList> config = TConfigStringList::Create();
  config->Assign(fConfig);
  config->WriteString(QStringLiteral("Opener"), fOpenerID);
  config->WriteString(QStringLiteral("Closer"), fCloserID);
  config->WriteOnOff(kSchedulerOverride, cbSchedulerSettingsOverride->isChecked());
  config->WriteOnOff(kImportOverride, cbImportSettingsOverride->isChecked());
  // Stored under "Import" whether or not the override box is ticked; the flag written above
  // records whether the folder overrides.
  config->WriteValues(QStringLiteral("Import"), fImportSettings->GetConfig());
  // Written also while the folder does not override them: the values shown are kept.
  const TDBSchedulerSettings s = fSchedulerSettingsForm->GetSettings();
  config->WriteInteger(QStringLiteral("TrackSeparation"), s.TrackSeparation);
  config->WriteInteger(QStringLiteral("TrackSeparationPenalty"), s.TrackSeparationPenalty);
  config->WriteInteger(QStringLiteral("ArtistSeparation"), s.ArtistSeparation);
  config->WriteInteger(QStringLiteral("ArtistSeparationPenalty"), s.ArtistSeparationPenalty);
  config->WriteInteger(QStringLiteral("TitleSeparation"), s.TitleSeparation);
  config->WriteInteger(QStringLiteral("TitleSeparationPenalty"), s.TitleSeparationPenalty);
  try {
    fDatabase->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/folders/%1/config").arg(fFolder), {},
                              config->SaveMap(), nullptr);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    // Returning without QDialog::accept() keeps the modal loop running, so the user can correct
    // the input or try again.
    return;
  }
  // Replaced only after the request went through, so fConfig matches what was last loaded or
  // successfully sent.
  fConfig = config;
  QDialog::accept();
}

void ShowFolderProperties(QWidget* owner, const QString& folderID, const Ref<TBaseDBConnection>& database,
                          const Ref<IInstanceData>& instance) {
  // Declared outside the try block so that only construction is covered by it and exec() runs
  // after it. The pointer destroys the dialog on return instead of leaving it to live as long as
  // its owner.
  std::unique_ptr<TDBFolderConfigForm> form;
  try {
    form = std::make_unique<TDBFolderConfigForm>(owner, folderID, database, instance);
  } catch (const std::exception& e) {
    QMessageBox::critical(owner, Tr("Folder Properties"), QString::fromUtf8(e.what()));
    return;
  }
  form->exec();
}

}  // namespace velora
