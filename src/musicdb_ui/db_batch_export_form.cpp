/*
 * Lets the user export a range of days from the playlist database, writing one file for each
 * checked hour of each day. The constructor builds the dialog and fills it from the preferences
 * stored for this database, while the days and the sub-playlist come from the caller. Export
 * checks the input, works out all file names, and only then loads and writes the playlists one by
 * one behind a progress display. The hour boxes and the list of exportable formats are shared
 * state: both passes of Export read the boxes, and the format combo box's index points straight
 * into the list. Preferences are written back only after a run that raised no error.
 */
#include "musicdb_ui/db_batch_export_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "application/database.h"
#include "application/instance_data.h"
#include "application/ini_configuration.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/byte_set.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "gui/progress_form.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"

namespace velora {

namespace {

// Keys of the preferences that the constructor reads and StorePreferences writes. Renaming one
// orphans the value users already have, and the dialog falls back to its default.
const QString kHours = QStringLiteral("Hours");
const QString kOutputFolder = QStringLiteral("OutputFolder");
const QString kFilenameFormat = QStringLiteral("FilenameFormat");
const QString kFileFormat = QStringLiteral("FileFormat");

}  // namespace

// Qt counts Monday as 1 and Sunday as 7, so the result always lies after today: a Wednesday (3)
// adds 5 days, a Sunday adds 1, and a Monday adds 7, giving the Monday of the following week.
QDate TDBBatchPlaylistExportForm::NextMonday(QDate today) {
  return today.addDays(8 - today.dayOfWeek());
}

TDBBatchPlaylistExportForm::TDBBatchPlaylistExportForm(QWidget* owner, int subPlaylist, TDateTime firstSlot,
                                                       Ref<IDatabase> database, Ref<IInstanceData> instance)
    : QDialog(owner), fDatabase(std::move(database)), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("DBBatchPlaylistExportForm"));
  setWindowTitle(Tr("Export Playlists"));
  // Entries without an exporter are left out here, so the combo box filled from fFormats further
  // down offers just what Export can write. The order must stay the same in both, since the
  // position is the only link between them.
  for (const TPlaylistSaveEntry& entry : PlaylistSaveEntries(fInstance))
    if (entry.Exporter) fFormats.push_back(entry);
  IConfiguration& config = GuiConfig(fInstance);
  const QString section = PreferencesSection();

  // The days, the sub-playlist and the file choices on the left, the hours beside them: the
  // dialog then fits a 1280 x 720 screen at twice the scale.
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  columns->addLayout(left, 1);
  layout->addLayout(columns);
  auto* days = new QGroupBox(Tr("Days"), this);
  auto* dayGrid = new QGridLayout(days);
  const QDate first = DateTimeToDate(firstSlot);
  dtFirstDay = new QDateEdit(first, days);
  dtFirstDay->setObjectName(QStringLiteral("dtFirstDay"));
  dtFirstDay->setCalendarPopup(true);
  dtLastDay = new QDateEdit(first, days);
  dtLastDay->setObjectName(QStringLiteral("dtLastDay"));
  dtLastDay->setCalendarPopup(true);
  dayGrid->addWidget(new QLabel(Tr("First Day"), days), 0, 0);
  dayGrid->addWidget(dtFirstDay, 0, 1, 1, 2);
  dayGrid->addWidget(new QLabel(Tr("Last Day"), days), 1, 0);
  dayGrid->addWidget(dtLastDay, 1, 1, 1, 2);
  // Push buttons in a QDialog are auto-default unless told otherwise; turning that off keeps Enter
  // in a field from pressing one of these helper buttons.
  auto button = [&](QWidget* parent, const char* caption, const char* name) {
    auto* b = new QPushButton(Tr(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* today = button(days, "Today", "btnToday");
  QPushButton* tomorrow = button(days, "Tomorrow", "btnTomorrow");
  QPushButton* monday = button(days, "Next Monday", "btnNextMonday");
  QPushButton* oneDay = button(days, "One Day", "btnOneDay");
  QPushButton* oneWeek = button(days, "One Week", "btnOneWeek");
  dayGrid->addWidget(today, 2, 0);
  dayGrid->addWidget(tomorrow, 2, 1);
  dayGrid->addWidget(monday, 2, 2);
  dayGrid->addWidget(oneDay, 3, 0);
  dayGrid->addWidget(oneWeek, 3, 1);
  connect(today, &QPushButton::clicked, this, [this] { SetFirstDay(QDate::currentDate()); });
  connect(tomorrow, &QPushButton::clicked, this, [this] { SetFirstDay(QDate::currentDate().addDays(1)); });
  connect(monday, &QPushButton::clicked, this, [this] { SetFirstDay(NextMonday(QDate::currentDate())); });
  connect(oneDay, &QPushButton::clicked, this, [this] { dtLastDay->setDate(dtFirstDay->date()); });
  // Both ends of the range are exported, so a week is the first day plus 6.
  connect(oneWeek, &QPushButton::clicked, this, [this] { dtLastDay->setDate(dtFirstDay->date().addDays(6)); });
  // Moving the first day past the last one pulls the last day along; moving it back leaves the
  // last day alone, which lengthens the range.
  connect(dtFirstDay, &QDateEdit::dateChanged, this, [this](QDate day) {
    if (dtLastDay->date() < day) dtLastDay->setDate(day);
  });
  left->addWidget(days);

  auto* hours = new QGroupBox(Tr("Hours"), this);
  auto* hourGrid = new QGridLayout(hours);
  // With nothing stored yet, the text "0-23" checks the whole day.
  const TSetOfByte checked =
      TextToByteSet(config.ReadString(ccPreferences, section, kHours, QStringLiteral("0-23")), ByteSetRange(0, 23));
  // Four columns, the hours running down each.
  for (int hour = 0; hour < 24; ++hour) {
    cbHours[size_t(hour)] = new QCheckBox(QString::number(hour), hours);
    cbHours[size_t(hour)]->setObjectName(QStringLiteral("cbHour%1").arg(hour));
    cbHours[size_t(hour)]->setChecked(checked.test(size_t(hour)));
    // Six rows by four columns: hour 13 lands in row 1, column 2. Row 6 stays free for the two
    // buttons below.
    hourGrid->addWidget(cbHours[size_t(hour)], hour % 6, hour / 6);
  }
  QPushButton* all = button(hours, "All", "btnAll");
  QPushButton* none = button(hours, "None", "btnNone");
  hourGrid->addWidget(all, 6, 0, 1, 2);
  hourGrid->addWidget(none, 6, 2, 1, 2);
  connect(all, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : cbHours) box->setChecked(true);
  });
  connect(none, &QPushButton::clicked, this, [this] {
    for (QCheckBox* box : cbHours) box->setChecked(false);
  });
  columns->addWidget(hours);

  gbSubPlaylist = new QGroupBox(Tr("Sub-Playlist"), this);
  gbSubPlaylist->setObjectName(QStringLiteral("gbSubPlaylist"));
  auto* subLayout = new QVBoxLayout(gbSubPlaylist);
  cbSubPlaylist = new QComboBox(gbSubPlaylist);
  cbSubPlaylist->setObjectName(QStringLiteral("cbSubPlaylist"));
  Ref<IStrings> subPlaylists = fDatabase->GetSubPlaylists();
  for (int i = 0; subPlaylists && i < subPlaylists->GetCount(); ++i) cbSubPlaylist->addItem(subPlaylists->GetItem(i));
  // The inner maximum keeps the upper bound at 0 for an empty list, because std::clamp needs a
  // lower bound that does not exceed the upper one.
  cbSubPlaylist->setCurrentIndex(std::clamp(subPlaylist, 0, std::max(cbSubPlaylist->count() - 1, 0)));
  subLayout->addWidget(cbSubPlaylist);
  // With one sub-playlist or none there is nothing to choose, so the group is hidden; Export still
  // reads the combo box.
  gbSubPlaylist->setVisible(cbSubPlaylist->count() > 1);
  left->addWidget(gbSubPlaylist);

  auto* form = new QFormLayout();
  auto* folderRow = new QHBoxLayout();
  edOutputFolder = new QLineEdit(config.ReadString(ccPreferences, section, kOutputFolder, QString()), this);
  edOutputFolder->setObjectName(QStringLiteral("edOutputFolder"));
  QPushButton* browse = button(this, "...", "btnBrowse");
  folderRow->addWidget(edOutputFolder);
  folderRow->addWidget(browse);
  // The browse button calls this member at the time of the click, so a function assigned later
  // takes the place of the folder dialog.
  OnChooseFolder = [this](const QString& current) {
    return QFileDialog::getExistingDirectory(this, Tr("Output folder"), current);
  };
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = OnChooseFolder(edOutputFolder->text());
    // An empty result means the choice was canceled, and the folder already entered stays.
    if (!folder.isEmpty()) edOutputFolder->setText(folder);
  });
  form->addRow(Tr("Output folder: "), folderRow);
  edFilenameFormat =
      new QLineEdit(config.ReadString(ccPreferences, section, kFilenameFormat, QStringLiteral("%Y-%M-%D-%h")), this);
  edFilenameFormat->setObjectName(QStringLiteral("edFilenameFormat"));
  form->addRow(Tr("File name format:"), edFilenameFormat);
  cbFileFormat = new QComboBox(this);
  cbFileFormat->setObjectName(QStringLiteral("cbFileFormat"));
  for (const TPlaylistSaveEntry& entry : fFormats) cbFileFormat->addItem(entry.Name);
  // The preference holds a position, not a format name. The clamp brings it back into range when
  // fewer formats are available than when it was stored.
  cbFileFormat->setCurrentIndex(
      std::clamp(config.ReadInteger(ccPreferences, section, kFileFormat, 0), 0, std::max(cbFileFormat->count() - 1, 0)));
  form->addRow(Tr("File format:"), cbFileFormat);
  left->addLayout(form);
  left->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  btnExport = buttons->addButton(Tr("Export"), QDialogButtonBox::AcceptRole);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The dialog closes only if Export returns true; after a refusal or an error it stays open
    // with the input intact.
    if (Export()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// The database's unique ID is part of the section name, so each database keeps its own hours,
// folder and formats.
QString TDBBatchPlaylistExportForm::PreferencesSection() const {
  return QStringLiteral("DBPlaylistExport ") + fDatabase->GetUniqueID();
}

void TDBBatchPlaylistExportForm::SetFirstDay(QDate day) {
  // The last day is not touched here: the dateChanged handler set up in the constructor moves it
  // if needed.
  dtFirstDay->setDate(day);
}

void TDBBatchPlaylistExportForm::StorePreferences() {
  IConfiguration& config = GuiConfig(fInstance);
  const QString section = PreferencesSection();
  TSetOfByte hours;
  for (int hour = 0; hour < 24; ++hour)
    if (cbHours[size_t(hour)]->isChecked()) hours.set(size_t(hour));
  config.WriteString(ccPreferences, section, kHours, ByteSetToText(hours));
  config.WriteString(ccPreferences, section, kOutputFolder, edOutputFolder->text());
  config.WriteString(ccPreferences, section, kFilenameFormat, edFilenameFormat->text());
  config.WriteInteger(ccPreferences, section, kFileFormat, cbFileFormat->currentIndex());
}

bool TDBBatchPlaylistExportForm::Export() {
  const QString title = windowTitle();
  const QString folder = edOutputFolder->text();
  const QString format = edFilenameFormat->text();
  // Shows the reason and yields false, so each check can return its result directly.
  auto refuse = [&](const QString& message) {
    QMessageBox::warning(this, title, message);
    return false;
  };
  if (folder.isEmpty()) return refuse(Tr("Please choose an output folder."));
  if (format.isEmpty()) return refuse(Tr("Please enter a filename format."));
  if (std::none_of(cbHours.begin(), cbHours.end(), [](QCheckBox* box) { return box->isChecked(); }))
    return refuse(Tr("Please select at least one hour."));
  const int formatIndex = cbFileFormat->currentIndex();
  // The index is -1 when no format with an exporter exists.
  if (formatIndex < 0 || size_t(formatIndex) >= fFormats.size()) return refuse(Tr("Please choose a file format."));
  const TPlaylistSaveEntry& entry = fFormats[size_t(formatIndex)];

  // Every slot's file name first: a format that gives two checked slots one name would have the
  // later hour overwrite the earlier one, so such a run writes nothing.
  struct TSlotFile {
    TDateTime Slot;
    QString File;
  };
  std::vector<TSlotFile> files;
  QSet<QString> names;
  const QDate firstDay = dtFirstDay->date(), lastDay = dtLastDay->date();
  // The separators are converted for the test only, so a folder ending in the platform's own
  // separator gets no second one.
  const QString base = QDir::fromNativeSeparators(folder).endsWith(u'/') ? folder : folder + u'/';
  for (QDate day = firstDay; day <= lastDay; day = day.addDays(1))
    for (int hour = 0; hour < 24; ++hour) {
      if (!cbHours[size_t(hour)]->isChecked()) continue;
      // A TDateTime counts in days, so an hour is a 24th: 18:00 adds 0.75.
      const TDateTime slot = EncodeDate(day) + hour / 24.0;
      const QString file =
          base + ExpandPlaceholders(format, fInstance, nullptr, 0, slot, QString(), EscapeFileNamePlaceholder) +
          u'.' + entry.Extension;
      // The set spans the whole range, so a name that repeats on another day is refused as well,
      // not only one that repeats within a day.
      if (names.contains(file))
        return refuse(FillS(Tr("The file name format \"%s\" gives several hours the same file name. "
                               "Please add the hour to it."),
                            {format}));
      names.insert(file);
      files.push_back({slot, file});
    }

  const int subPlaylist = std::max(cbSubPlaylist->currentIndex(), 0);
  // Unchecked hours count too, because the loop below steps before it looks at the box: two days
  // make 48 steps whatever is checked. A last day before the first gives 0.
  const int64_t steps = int64_t(std::max<qint64>(firstDay.daysTo(lastDay) + 1, 0)) * 24;
  try {
    Ref<IPlaylistExporter> exporter = std::dynamic_pointer_cast<IPlaylistExporter>(entry.Exporter->CreateInstance(fInstance));
    if (!exporter) throw Exception(Tr("Invalid file format."));
    auto progress = std::make_shared<TProgressFormWrapper>(fInstance, title, steps, false);
    size_t next = 0;
    for (QDate day = firstDay; day <= lastDay && !progress->WasCanceled(); day = day.addDays(1))
      for (int hour = 0; hour < 24 && !progress->WasCanceled(); ++hour) {
        progress->StepIt();
        // The prepared files are taken in sequence, without comparing slots. That works because
        // this loop visits days and hours in the same order, and skips by the same boxes, as the
        // one that filled the list; change both together. The bounds test keeps the index inside
        // the list.
        if (next >= files.size() || !cbHours[size_t(hour)]->isChecked()) continue;
        const TSlotFile& slotFile = files[next++];
        progress->SetCurrentItem(slotFile.File);
        Ref<IPlaylist> playlist = fDatabase->GetPlaylist(slotFile.Slot, subPlaylist);
        // The base time is set before the exporter gets the playlist, so that it sees the slot's
        // own start.
        playlist->SetBaseTime(slotFile.Slot);
        exporter->SavePlaylist(playlist, slotFile.File, progress->CreateSubIndicator());
      }
    progress->StopProgress();
  } catch (const std::exception& e) {
    // Files written before the error remain, and the preferences are not stored.
    QMessageBox::critical(this, title, QString::fromUtf8(e.what()));
    return false;
  }
  // A canceled run arrives here too: it keeps the files finished so far, stores the preferences
  // and closes the dialog.
  StorePreferences();
  return true;
}

}  // namespace velora
