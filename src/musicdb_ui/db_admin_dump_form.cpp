/*
 * Lets the user pick a target, either a local SQLite file or a database on an SQL server, and
 * copies the connected database into it. The constructor builds the controls and ties them
 * together, so that filling in a file name, a date or a new ID also ticks the option it belongs
 * to. On OK the input is read into local values first, and the copy is then run behind a progress
 * window with those values. The dialog closes when the copy returns a report; a refused question,
 * a missing file name, an error or an empty report leaves it open with its input.
 */
#include "musicdb_ui/db_admin_dump_form.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

#include "framework/conversions.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"
#include "gui/config_page_controls.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/worker_progress.h"

namespace velora {

namespace {

// "Include ..." with "But not older than" and its date, today minus 30 days at first.
void AddLimitedRow(QGridLayout* grid, int row, QWidget* parent, QCheckBox*& include,
                   const char* includeName, const QString& caption, QCheckBox*& limit,
                   const char* limitName, QDateEdit*& date, const char* dateName) {
  // The three pointer parameters are references to the caller's members, so the row is created and
  // the members are set in one go. The include box starts ticked and the limit box clear, which
  // means no age limit until the user asks for one.
  include = Named(new QCheckBox(caption, parent), includeName);
  include->setChecked(true);
  limit = Named(new QCheckBox(Tr("But not older than"), parent), limitName);
  // The date goes in through the constructor, before dateChanged is connected below, so the preset
  // does not tick the limit box. Opened on 31 March, the row proposes 1 March.
  date = Named(new QDateEdit(QDate::currentDate().addDays(-30), parent), dateName);
  date->setCalendarPopup(true);
  grid->addWidget(include, row, 0);
  grid->addWidget(limit, row, 1);
  grid->addWidget(date, row, 2);
  // Choosing a date means limiting by it.
  QCheckBox* box = limit;
  // The lambda holds its own copy of the pointer, because it runs long after the reference
  // parameters of this function are gone. With the box as context object the connection ends when
  // the box is destroyed.
  QObject::connect(date, &QDateEdit::dateChanged, box, [box] { box->setChecked(true); });
}

}  // namespace

// The order matters in several places here: presets are set before their signals are connected,
// and the sizes are measured at the end, when both groups are in the layout.
TDBAdminDumpForm::TDBAdminDumpForm(QWidget* owner, Ref<IInstanceData> instance,
                                   Ref<IMusicDBConnection> connection)
    : QDialog(owner), fInstance(std::move(instance)), fConnection(std::move(connection)) {
  setObjectName(QStringLiteral("DBAdminDumpForm"));
  setWindowTitle(Tr("Clone Database"));
  // The groups scroll above the buttons, so that on a small or highly scaled screen the dialog
  // fits it and OK and Cancel stay in reach.
  auto* outer = new QVBoxLayout(this);
  auto* scroll = Named(new QScrollArea(this), "sbContent");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  // Created with the dialog as parent, the group moves to the scrolled content widget when it is
  // added to that widget's layout.
  auto* target = Named(new QGroupBox(Tr("Target"), this), "gbTarget");
  auto* targetLayout = new QGridLayout(target);
  // Both radio buttons have the group box as their parent, which is what makes them exclude each
  // other; giving one of them another parent would allow both to be checked.
  rbSQLite = Named(new QRadioButton(Tr("Local database file (SQLite):"), target), "rbSQLite");
  rbSQLite->setChecked(true);
  edFilename = Named(new QLineEdit(target), "edFilename");
  auto* browse = Named(new QPushButton(QStringLiteral("..."), target), "btnBrowse");
  targetLayout->addWidget(rbSQLite, 0, 0, 1, 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edFilename, 1);
  fileRow->addWidget(browse);
  targetLayout->addLayout(fileRow, 1, 0, 1, 2);
  rbSQL = Named(new QRadioButton(Tr("SQL database"), target), "rbSQL");
  targetLayout->addWidget(rbSQL, 2, 0, 1, 2);
  auto* server = new QFormLayout;
  edType = Named(new QLineEdit(QStringLiteral("pg"), target), "edType");
  edHostname = Named(new QLineEdit(target), "edHostname");
  edDatabase = Named(new QLineEdit(target), "edDatabase");
  edUser = Named(new QLineEdit(target), "edUser");
  edPassword = Named(new QLineEdit(target), "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  server->addRow(Tr("Type:"), edType);
  server->addRow(Tr("Hostname:"), edHostname);
  server->addRow(Tr("Database:"), edDatabase);
  server->addRow(Tr("User:"), edUser);
  server->addRow(Tr("Password:"), edPassword);
  targetLayout->addLayout(server, 3, 0, 1, 2);
  layout->addWidget(target);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  // A file name typed means the file is the target.
  connect(edFilename, &QLineEdit::textEdited, this, [this] { rbSQLite->setChecked(true); });

  auto* options = Named(new QGroupBox(Tr("Options"), this), "gbOptions");
  auto* grid = new QGridLayout(options);
  AddLimitedRow(grid, 0, options, cbIncludePlaylists, "cbIncludePlaylists",
                Tr("Include playlists"), cbPlaylistsLimit, "cbPlaylistsLimit", dePlaylistsLimit,
                "dePlaylistsLimit");
  AddLimitedRow(grid, 1, options, cbIncludeHistory, "cbIncludeHistory",
                Tr("Include playback history"), cbHistoryLimit, "cbHistoryLimit", deHistoryLimit,
                "deHistoryLimit");
  cbIncludeIcons = Named(new QCheckBox(Tr("Include icons"), options), "cbIncludeIcons");
  cbIncludeIcons->setChecked(true);
  grid->addWidget(cbIncludeIcons, 2, 0, 1, 3);
  // The box stays clear at first although an ID is already filled in, since the signal that ticks
  // it is connected only after the field has its text.
  cbChangeDatabaseID =
      Named(new QCheckBox(Tr("Change Database ID to"), options), "cbChangeDatabaseID");
  edNewDatabaseID = Named(new QLineEdit(CreateGUIDString(), options), "edNewDatabaseID");
  QAction* newID = edNewDatabaseID->addAction(style()->standardIcon(QStyle::SP_BrowserReload),
                                              QLineEdit::TrailingPosition);
  newID->setObjectName(QStringLiteral("actNewDatabaseID"));
  newID->setToolTip(Tr("New ID"));
  grid->addWidget(cbChangeDatabaseID, 3, 0);
  grid->addWidget(edNewDatabaseID, 3, 1, 1, 2);
  connect(newID, &QAction::triggered, this,
          [this] { edNewDatabaseID->setText(CreateGUIDString()); });
  // textChanged also fires for setText, unlike textEdited, so the New ID action ticks the box just
  // as typing does.
  connect(edNewDatabaseID, &QLineEdit::textChanged, this,
          [this] { cbChangeDatabaseID->setChecked(true); });
  layout->addWidget(options);
  layout->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  outer->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OkClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Only upright scrolling: the content is never narrower than it can be laid out.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The horizontal scroll bar is switched off, so this minimum has to cover the content and the
  // vertical bar beside it; a narrower area would cut controls off with no way to reach them.
  scroll->setMinimumWidth(content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
  // The whole content without scrolling where the screen has room for it.
  FitToScreen(this, QSize(content->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width(),
                          content->sizeHint().height() + buttons->sizeHint().height() + 3 * outer->spacing() +
                              outer->contentsMargins().top() + outer->contentsMargins().bottom()));
}

// The current file name is the dialog's starting point, and canceling leaves the field as it was.
// A name typed without an ending gets the default one: "copy" becomes "copy.vrdb".
void TDBAdminDumpForm::BrowseClick() {
  QFileDialog dialog(this, Tr("Dump Database to Local Database File"), edFilename->text(),
                     Tr("Database Files (*.vrdb)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("vrdb"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edFilename->setText(dialog.selectedFiles().constFirst());
  // setText does not emit textEdited, so the connection that selects the file target while typing
  // does not run here and the button is checked by hand.
  rbSQLite->setChecked(true);
}

// The question comes before the input checks and has No as its default button, so pressing Enter
// by mistake does not start a copy.
void TDBAdminDumpForm::OkClick() {
  if (QMessageBox::question(
          this, windowTitle(),
          Tr("This will override all data in the target database. Do you really want to continue?"),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  QString type, database;
  if (rbSQLite->isChecked()) {
    if (edFilename->text().isEmpty()) {
      QMessageBox::warning(this, windowTitle(), Tr("Please select an output file first."));
      return;
    }
    type = kDialectSQLite;
    database = edFilename->text();
  } else if (rbSQL->isChecked()) {
    type = edType->text();
    database = edDatabase->text();
  } else {
    return;
  }
  // The widgets are read here, before the worker starts, because Qt allows access to them from the
  // GUI thread only. From here on the copy works with these local values.
  const QString host = edHostname->text(), user = edUser->text(), password = edPassword->text();
  // An unticked box passes an empty ID, even though the field still shows one.
  const QString newID = cbChangeDatabaseID->isChecked() ? edNewDatabaseID->text() : QString();
  // A clear limit box gives 0 in place of a date, whatever the date field shows.
  const TDateTime playlistLimit =
      cbPlaylistsLimit->isChecked() ? EncodeDate(dePlaylistsLimit->date()) : 0;
  const TDateTime historyLimit =
      cbHistoryLimit->isChecked() ? EncodeDate(deHistoryLimit->date()) : 0;
  const bool icons = cbIncludeIcons->isChecked(), playlists = cbIncludePlaylists->isChecked(),
             history = cbIncludeHistory->isChecked();
  QString report;
  try {
    // The lambda refers to the locals of this function and fills report, which is read right after
    // the call. The call therefore must not return before the work has ended.
    RunWithWorkerProgress(this, fInstance, windowTitle(),
                          [&](const Ref<IProgressIndicator>& progress) {
                            report = CloneDatabase(fConnection, type, host, database, user,
                                                   password, icons, playlists, playlistLimit,
                                                   history, historyLimit, newID, progress);
                          });
  } catch (const std::exception& e) {
    // The error text is taken as UTF-8, and the return keeps the dialog open so that the input can
    // be corrected and OK pressed again.
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  // A copy canceled in the progress window left nothing behind: the dialog stays for another try.
  if (report.isEmpty()) return;
  accept();
}

}  // namespace velora
