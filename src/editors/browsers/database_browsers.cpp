/*
 * Builds four docked browser panels over the music databases: a shared base with a database tree,
 * the tree panel itself, a panel showing one hour's playlist, and a search panel. The playlist
 * panel sends each change of slot or database through ShowPlaylist, which fetches on a worker
 * thread and hands the answer to FetchDone on the GUI thread. The search panel starts one handler
 * per connected database, all filling the same fPlaylist, and derives its button and box states
 * from whether a handler is still active. Both panels own a message queue that must be released
 * while their widgets still exist.
 */
#include "editors/browsers/database_browsers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QThreadPool>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "application/base_database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "editors/browsers/database_tree_view.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/update_object.h"
#include "gui/gui_instance.h"
#include "gui/clipboard.h"
#include "gui/png_image_store.h"
#include "model/playlist.h"
#include "model/playout_instance.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_tools.h"

namespace velora {

// --- base

const TClassInfo& TBaseDatabaseBrowserForm::ClassInfo() {
  // Built once, on the first call, and shared afterwards. The attribute list is empty here; the
  // derived forms add their own class ID and description.
  static const TClassInfo info = TClassInfo::Make<TBaseDatabaseBrowserForm, TBaseVTBrowserForm>({});
  return info;
}

// The class info comes in as a parameter because a constructor cannot ask the derived class for it
// through a virtual call; each derived form passes its own ClassInfo().
TBaseDatabaseBrowserForm::TBaseDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TBrowserParams& params, const TClassInfo& info)
    : TBaseVTBrowserForm(owner, std::move(instance), params, info) {
  fTree = new TDatabaseTreeView(this, Instance());
  fTree->setObjectName(QStringLiteral("fTree"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTree);
  // Hands the same tree to the inherited member, so code in the base form works on this tree too.
  // Both pointers name one widget, owned by the form as its Qt parent.
  fVirtualTree = fTree;
}

Ref<IPlaylist> TBaseDatabaseBrowserForm::GetSelection() { return fTree->GetSelection(); }

// --- database tree

const TClassInfo& TDatabaseBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDatabaseBrowserForm, TBaseDatabaseBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DatabaseBrowser")), ClassDescriptionAttribute(QStringLiteral("Database"))});
  return info;
}

TDatabaseBrowserForm::TDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params)
    : TBaseDatabaseBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("DatabaseBrowserForm"));
  DoLoadSkin();
  // Enter and double click take the same path, so both insert the selection with the ipAuto mode.
  fTree->OnKeyEnter = [this] { InsertSelection(ipAuto); };
  fTree->OnNodeDoubleClick = [this](QTreeWidgetItem*) { InsertSelection(ipAuto); };
  Reload();
}

// Refreshes just the branch around the current node, by collapsing and expanding its parent. With
// no current node, or with one at the top level, there is no parent and nothing happens.
void TDatabaseBrowserForm::Reload() {
  QTreeWidgetItem* focused = fTree->currentItem();
  QTreeWidgetItem* parent = focused ? focused->parent() : nullptr;
  if (!parent) return;
  parent->setExpanded(false);
  parent->setExpanded(true);
}

// --- database playlist

namespace {

// A TDateTime counts days, with the time of day as the fraction, so 0.75 is 18:00 and one hour is
// 1.0 / 24.
constexpr double kHoursPerDay = 24.0;

// Rounds to the nearest hour, in either direction: 45000.4375 (10:30) times 24 is 1080010.5, which
// rounds up to 1080011, or 11:00. From 23:30 on the result is midnight of the next day.
TDateTime WholeHour(TDateTime value) { return std::round(value * kHoursPerDay) / kHoursPerDay; }
// Yields 0 to 23. The fraction is rounded rather than cut, as 23/24 is not exact in binary and
// might otherwise give 22. A slot a hair before midnight rounds to 24, which the modulo turns into
// 0.
int HourOf(TDateTime slot) { return static_cast<int>(std::lround((slot - std::floor(slot)) * kHoursPerDay)) % 24; }

QToolButton* NewImageButton(QWidget* parent, const char* name, const char* image, const QString& fallback) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  // The text is set before the image is tried, so that a failed load still leaves a usable button.
  button->setText(fallback);
  try {
    LoadButtonPNG(button, QString::fromLatin1(image));
  } catch (const std::exception&) {
    // Without the image the button keeps its text.
  }
  return button;
}

// The title takes what the narrow columns leave, but a narrow panel would leave it next to nothing
// beside an artist column of its full default width: at each resize the artist column gets at most
// half of the room the two share, so that the title keeps at least as much.
class TTitleRoom : public QObject {
 public:
  // The view is the parent, so the object lives as long as the view and callers need not keep the
  // pointer. The title section stretches, which means Fit only has to size the artist column.
  explicit TTitleRoom(TTextPlaylistTreeView* view) : QObject(view), view_(view) {
    view->header()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
    view->viewport()->installEventFilter(this);
  }

 protected:
  // Returns false in every case, because the viewport must still handle the resize itself; this
  // object only listens.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == view_->viewport()) Fit();
    return false;
  }

 private:
  void Fit() {
    QHeaderView* header = view_->header();
    // With the artist column hidden nothing is shared, and the stretching title takes all the room
    // by itself.
    if (header->isSectionHidden(colArtist)) return;
    int room = view_->viewport()->width();
    for (int column = 0; column < header->count(); ++column)
      if (column != colTitle && column != colArtist && !header->isSectionHidden(column))
        room -= header->sectionSize(column);
    // With a viewport of 500 and other columns of 160 together, room is 340 and the artist gets
    // 170, leaving 170 for the title. At 700 the half would be 270, so the artist stops at 200 and
    // the title gets 340. The clamp needs a minimum section size no larger than kArtistWidth.
    header->resizeSection(colArtist, std::clamp(room / 2, header->minimumSectionSize(), kArtistWidth));
  }
  static constexpr int kArtistWidth = 200;
  TTextPlaylistTreeView* view_;
};

}  // namespace

const TClassInfo& TDatabasePlaylistBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDatabasePlaylistBrowserForm, TBasePlaylistBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DatabasePlaylistBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Database Playlist"))});
  return info;
}

// At 10:20 this gives 10:00, at 10:40 it gives 11:00.
TDateTime TDatabasePlaylistBrowserForm::NearestHour() { return WholeHour(LocalNow()); }

TDatabasePlaylistBrowserForm::TDatabasePlaylistBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                           const TBrowserParams& params)
    : TBasePlaylistBrowserForm(owner, std::move(instance), params, ClassInfo()), fPool(new QThreadPool(this)) {
  setObjectName(QStringLiteral("DatabasePlaylistBrowserForm"));
  // One thread makes the fetches run one after another, so this form never has two GetPlaylist
  // calls going at once, however quickly the user steps through the hours.
  fPool->setMaxThreadCount(1);
  // This one list object stays for the life of the form. Later results are synced into it rather
  // than replacing it, so the menu actions can refer to it at any time.
  fPlaylist = FactoryOf(Instance()).CreatePlaylist();
  CreateTreeView(QStringLiteral("DatabasePlaylistBrowser"));
  fTreeView->SetReadOnly(true);
  TTextPlaylistTreeViewColumns columns = fTreeView->VisibleColumns();
  columns.Exclude(colTime);
  fTreeView->UseColumns(columns);
  new TTitleRoom(fTreeView);
  fTreeView->SetSortColumn(colNumber, Qt::AscendingOrder);

  // The cast relies on CreateTreeView having given the form a vertical box layout, so it must come
  // after that call. The widgets inserted at 0, 1 and 2 go above the tree; the error label is
  // added at the end.
  auto* box = static_cast<QVBoxLayout*>(layout());
  cbDatabaseID = new QComboBox(this);
  cbDatabaseID->setObjectName(QStringLiteral("cbDatabaseID"));
  box->insertWidget(0, cbDatabaseID);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("pnlSlot"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(2, 2, 2, 2);
  dtpPlaylistDate = new QDateEdit(bar);
  dtpPlaylistDate->setObjectName(QStringLiteral("dtpPlaylistDate"));
  dtpPlaylistDate->setCalendarPopup(true);
  btnPrevious = NewImageButton(bar, "btnPrevious", "left", QStringLiteral("<"));
  btnNext = NewImageButton(bar, "btnNext", "right", QStringLiteral(">"));
  cbPlaylistHour = new QComboBox(bar);
  cbPlaylistHour->setObjectName(QStringLiteral("cbPlaylistHour"));
  // Room for "Now" and the 24 hours, so the list opens without scrolling.
  cbPlaylistHour->setMaxVisibleItems(25);
  btnMenu = NewImageButton(bar, "btnMenu", "menu", QStringLiteral("..."));
  row->addWidget(btnPrevious);
  row->addWidget(dtpPlaylistDate, 1);
  row->addWidget(btnNext);
  row->addWidget(cbPlaylistHour, 1);
  row->addWidget(btnMenu);
  box->insertWidget(1, bar);
  lblLoading = new QLabel(Tr("Loading..."), this);
  lblLoading->setObjectName(QStringLiteral("lblLoading"));
  lblLoading->hide();
  box->insertWidget(2, lblLoading);
  lblErrorMessage = new QLabel(this);
  lblErrorMessage->setObjectName(QStringLiteral("lblErrorMessage"));
  lblErrorMessage->setWordWrap(true);
  lblErrorMessage->hide();
  box->addWidget(lblErrorMessage);

  fMenu = new QMenu(this);
  fMenu->setObjectName(QStringLiteral("mnuActions"));
  auto action = [this](const char* name, const QString& text) {
    QAction* a = fMenu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  QAction* load = action("miLoad", Tr("Load into playlist"));
  QAction* insert = action("miInsert", Tr("Insert into playlist"));
  insert->setVisible(false);
  QAction* append = action("miAppend", Tr("Append to playlist"));
  fMenu->addSeparator();
  action("miMerge", Tr("Merge into playlist"))->setVisible(false);
  fMenu->addSeparator();
  QAction* copy = action("miCopy", Tr("Copy to clipboard"));
  // The menu opens at the button's lower left corner, computed at each click because the panel may
  // have moved.
  connect(btnMenu, &QToolButton::clicked, this,
          [this] { fMenu->popup(btnMenu->mapToGlobal(QPoint(0, btnMenu->height()))); });
  connect(load, &QAction::triggered, this, [this] {
    // Playout receives a clone, since fPlaylist itself is refilled whenever another slot is shown.
    // Without a playout instance or a playback control the action does nothing.
    if (Ref<IPlaylist> target = FirstPlayoutPlaylist())
      target->Sync(std::dynamic_pointer_cast<IBaseList>(fPlaylist->Clone()), true);
  });
  connect(append, &QAction::triggered, this, [this] {
    if (Ref<IPlaylist> target = FirstPlayoutPlaylist())
      target->Append(std::dynamic_pointer_cast<IBaseList>(fPlaylist->Clone()), true);
  });
  connect(insert, &QAction::triggered, this, [this] {
    if (OnInsert) OnInsert(this, fPlaylist, ipAuto);
  });
  connect(copy, &QAction::triggered, this, [this] { CopyListToClipboard(fPlaylist); });

  // One entry per database and sub-playlist.
  IInstanceServices* services = GuiServices(Instance());
  if (Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr) {
    // The list is held under its read lock, where it offers one, while it is walked. The lock has
    // to be released on the exception path as well, hence the catch that rethrows.
    auto lock = std::dynamic_pointer_cast<IUpdateObject>(list);
    if (lock) lock->BeginRead();
    try {
      const int count = list->GetCount();
      for (int i = 0; i < count; ++i) {
        Ref<IDatabase> database = list->GetItem(i);
        if (!database || !database->GetEnabled()) continue;
        Ref<IStrings> subs = database->GetSubPlaylists();
        // A database without sub-playlists, or with a null list of them, adds no entry.
        const int subCount = subs ? subs->GetCount() : 0;
        if (subCount == 1) {
          cbDatabaseID->addItem(database->GetCaption(), 0);
          // Each addItem is paired with a push_back: the row in the combo box is also the index
          // into fDatabases, and the item data holds the sub-playlist number. ShowPlaylist and
          // HandleMessage depend on that, so the box must not be sorted or filled elsewhere.
          fDatabases.push_back(database);
        } else {
          for (int sub = 0; sub < subCount; ++sub) {
            // An unnamed sub-playlist is shown by its item text instead.
            const QString name = subs->GetName(sub).isEmpty() ? subs->GetItem(sub) : subs->GetName(sub);
            // The caption is put in front only if the list holds two or more databases. Database
            // "A" with subs "x" and "y" then gives "A - x" with data 0 and "A - y" with data 1.
            cbDatabaseID->addItem(count < 2 ? name : FillS(Tr("%s - %s"), {database->GetCaption(), name}), sub);
            fDatabases.push_back(database);
          }
        }
      }
    } catch (...) {
      if (lock) lock->EndRead();
      throw;
    }
    if (lock) lock->EndRead();
  }
  if (cbDatabaseID->count() > 0) cbDatabaseID->setCurrentIndex(0);
  // A single entry leaves nothing to choose, so the box is hidden, but its current index still
  // selects the database for each fetch.
  cbDatabaseID->setVisible(cbDatabaseID->count() > 1);

  // "Now" takes row 0, so hour h sits in row h + 1. The activated handler and ShowPlaylist both
  // use this offset.
  cbPlaylistHour->addItem(Tr("Now"));
  for (int h = 0; h < 24; ++h) cbPlaylistHour->addItem(QLocale::system().toString(QTime(h, 0), QLocale::ShortFormat));

  fMessageQueue = std::make_unique<TVCLMessageQueue>(*Instance()->GetMessageDispatcher(),
                                                     QStringLiteral("TDatabasePlaylistBrowserForm"));
  fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, {});
  if (auto observable = std::dynamic_pointer_cast<IObservable>(Instance())) fMessageQueue->BeginObserve(observable);

  connect(btnPrevious, &QToolButton::clicked, this, [this] { ShowPlaylist(fPlaylistSlot - 1.0 / kHoursPerDay); });
  connect(btnNext, &QToolButton::clicked, this, [this] { ShowPlaylist(fPlaylistSlot + 1.0 / kHoursPerDay); });
  // Only the day changes and the hour is kept: at slot 45000.75, picking day 45010 leads to
  // 45010.75, again 18:00.
  connect(dtpPlaylistDate, &QDateEdit::dateChanged, this, [this](const QDate& date) {
    ShowPlaylist(EncodeDate(date) + (fPlaylistSlot - std::floor(fPlaylistSlot)));
  });
  // Uses activated, which Qt emits for a choice by the user and not for setCurrentIndex, so
  // ShowPlaylist can set the row without being called again. Row 15 means 14 / 24, or 14:00.
  connect(cbPlaylistHour, &QComboBox::activated, this, [this](int row) {
    if (row == 0)
      ShowPlaylist(NearestHour());
    else
      ShowPlaylist(EncodeDate(dtpPlaylistDate->date()) + (row - 1) / kHoursPerDay);
  });
  connect(cbDatabaseID, &QComboBox::activated, this, [this](int) { Reload(); });

  // Has to come last, as it uses the playlist, the combo boxes, both labels and the pool set up
  // above.
  ShowPlaylist(NearestHour());
}

TDatabasePlaylistBrowserForm::~TDatabasePlaylistBrowserForm() {
  // Answers still out are dropped; the worker ends the call it is in.
  ++fTicket;
  // Waits while the form is still a valid target for the worker's queued call. Calls already
  // posted but not yet delivered are discarded by Qt when the form is destroyed.
  fPool->waitForDone();
  // The queue's handler captures this form, so it goes before the child widgets, which the base
  // destructor deletes later.
  fMessageQueue.reset();
}

Ref<IPlaylist> TDatabasePlaylistBrowserForm::FirstPlayoutPlaylist() const {
  auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(Instance());
  if (!playout || playout->GetPlaybackControlCount() == 0) return nullptr;
  return playout->GetPlaybackControl(0);
}

// Fetches the shown slot again; also used after another database is picked, since ShowPlaylist
// reads the combo box itself.
void TDatabasePlaylistBrowserForm::Reload() { ShowPlaylist(fPlaylistSlot); }

// The single way to change what is shown. It normalises the slot, brings the date and hour
// controls in line, takes a new ticket and queues the fetch. The old list stays visible until
// FetchDone replaces it. Runs on the GUI thread, as it touches widgets and fTicket.
void TDatabasePlaylistBrowserForm::ShowPlaylist(TDateTime slot) {
  // Whole hours only: stepping by an hour must land on midnight exactly, not a hair before it.
  slot = WholeHour(slot);
  // Near midnight the value is snapped to a whole day: 45000.9999999999 has hour 0 and becomes
  // 45001. Otherwise its date part would still be the day before, while the hour box showed
  // midnight.
  if (HourOf(slot) == 0) slot = std::round(slot);
  fPlaylistSlot = slot;
  {
    // Without the blocker, a step across midnight would emit dateChanged, whose handler calls back
    // here and queues a second fetch for the same slot.
    QSignalBlocker blockDate(dtpPlaylistDate);
    dtpPlaylistDate->setDate(DateTimeToDate(slot));
  }
  cbPlaylistHour->setCurrentIndex(HourOf(slot) + 1);
  lblErrorMessage->hide();
  // Taken before the check for a valid entry, so that an answer still on its way is outdated even
  // if no new fetch follows.
  const uint64_t ticket = ++fTicket;
  const int entry = cbDatabaseID->currentIndex();
  if (entry < 0 || entry >= static_cast<int>(fDatabases.size())) {
    fLoading = false;
    lblLoading->hide();
    fPlaylist->Sync(fPlaylist->CreateEmpty(), false);
    return;
  }
  fLoading = true;
  lblLoading->show();
  // The database, slot and sub-playlist are read here, on the GUI thread, and captured by value.
  // The worker then touches no widget, and the captured reference keeps the database alive during
  // the call.
  const Ref<IDatabase> database = fDatabases[static_cast<size_t>(entry)];
  const int sub = cbDatabaseID->itemData(entry).toInt();
  QPointer<TDatabasePlaylistBrowserForm> self(this);
  fPool->start([self, database, sub, slot, ticket] {
    Ref<IPlaylist> playlist;
    QString error;
    // An exception must not leave the pool task, so it is turned into a text that travels with the
    // answer.
    try {
      playlist = database->GetPlaylist(slot, sub);
    } catch (const std::exception& e) {
      error = DatabaseErrorText(e);
    }
    // The queued connection moves the result to the form's own thread, where FetchDone may change
    // widgets and fPlaylist.
    QMetaObject::invokeMethod(
        self.data(), [self, ticket, playlist, error] {
          if (self) self->FetchDone(ticket, playlist, error);
        },
        Qt::QueuedConnection);
  });
}

void TDatabasePlaylistBrowserForm::FetchDone(uint64_t ticket, const Ref<IPlaylist>& playlist, const QString& error) {
  // If the user steps from 10:00 to 11:00 and on to 12:00 before an answer arrives, three fetches
  // run but only the last ticket matches. The earlier answers are ignored here, and the loading
  // label stays up until the last one comes.
  if (ticket != fTicket) return;
  fLoading = false;
  lblLoading->hide();
  // A null playlist counts as a failure even without an error text. The list is emptied then, so
  // that the previous hour's items do not stand under the new date and hour.
  if (!error.isEmpty() || !playlist) {
    fPlaylist->Sync(fPlaylist->CreateEmpty(), false);
    lblErrorMessage->setText(FillS(Tr("Error: %s"), {error}));
    lblErrorMessage->show();
    return;
  }
  fPlaylist->Sync(playlist, true);
}

// Reloads when a message concerns exactly what is on display: the chosen database connection, its
// sub-playlist and the current slot. Databases that do not provide IMusicDBConnection are not
// followed.
void TDatabasePlaylistBrowserForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const int entry = cbDatabaseID->currentIndex();
  if (entry < 0 || entry >= static_cast<int>(fDatabases.size())) return;
  auto connection = std::dynamic_pointer_cast<IMusicDBConnection>(fDatabases[static_cast<size_t>(entry)]);
  if (!connection) return;
  if (IsPlaylistChangeMessage(message, *connection, cbDatabaseID->itemData(entry).toInt(), nullptr, fPlaylistSlot))
    Reload();
}

// --- database search

namespace {

const QString kSearchHistorySection = QStringLiteral("SearchHistory");
const QString kDatabaseSearchSection = QStringLiteral("DatabaseSearch");

// In member order of the search fields.
const char* const kSearchFieldCaptions[] = {"Artist", "Title", "Comment", "Duration", "ID", "External ID",
                                            "Standard Attributes", "All Attributes", "Full Text Search",
                                            "Advanced Search"};

// The request box: its list is rebuilt each time it drops down, and picking an entry from the
// list starts the search (typing in the edit does not).
class TRequestBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  std::function<void()> OnPicked;
  void showPopup() override {
    if (OnDropDown) {
      // Rebuilding the list clears the box and with it the typed text, so the text is saved first
      // and put back afterwards.
      const QString text = currentText();
      OnDropDown();
      setEditText(text);
    }
    // Marks that the list was opened, which is how Activated tells a pick from the list apart from
    // other activations of the box.
    picking_ = true;
    QComboBox::showPopup();
  }
  // Called from the activation of an entry: a search only when it came from the list.
  void Activated() {
    if (!picking_) return;
    picking_ = false;
    if (OnPicked) OnPicked();
  }
  // Clears a mark left over from a list that was opened and closed without a pick.
  void ResetPicking() { picking_ = false; }

 private:
  bool picking_ = false;
};

// Enter starts, Escape stops; both are the box's own, not the panel's.
class TRequestKeys : public QObject {
 public:
  TRequestKeys(QObject* owner, std::function<void()> start, std::function<void()> stop)
      : QObject(owner), start_(std::move(start)), stop_(std::move(stop)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        start_();
        // The key is consumed, so neither the edit nor the combo box handles Enter as well, and
        // one key press starts one search.
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        stop_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> start_, stop_;
};

}  // namespace

const TClassInfo& TDatabaseSearchBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDatabaseSearchBrowserForm, TBasePlaylistBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DatabaseSearchBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Database Search"))});
  return info;
}

TDatabaseSearchBrowserForm::TDatabaseSearchBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       const TBrowserParams& params)
    : TBasePlaylistBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("DatabaseSearchBrowserForm"));
  fPlaylist = FactoryOf(Instance()).CreatePlaylist();
  CreateTreeView(QStringLiteral("DatabaseSearchBrowser"));
  TTextPlaylistTreeViewColumns columns = fTreeView->VisibleColumns();
  columns.Exclude(colNumber);
  columns.Exclude(colTime);
  fTreeView->UseColumns(columns);
  fTreeView->header()->resizeSection(colNumber, 30);
  new TTitleRoom(fTreeView);
  fTreeView->SetReadOnly(true);
  fTreeView->SetSortColumn(colTitle, Qt::AscendingOrder);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("pnlSearch"));
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(2, 2, 2, 2);
  cbDatabaseID = new QComboBox(top);
  cbDatabaseID->setObjectName(QStringLiteral("cbDatabaseID"));
  auto* request = new TRequestBox(top);
  cbRequest = request;
  cbRequest->setObjectName(QStringLiteral("cbRequest"));
  // Has to precede the uses of lineEdit() and completer() below, which exist only while the box is
  // editable.
  cbRequest->setEditable(true);
  // Keeps Qt from adding typed text as an entry; the list is filled by RefreshRequestList alone.
  cbRequest->setInsertPolicy(QComboBox::NoInsert);
  cbRequest->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  btnSearch = new QPushButton(Tr("Go"), top);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  row->addWidget(cbDatabaseID);
  row->addWidget(cbRequest, 1);
  row->addWidget(btnSearch);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, top);

  // The databases: all of them, or one.
  cbDatabaseID->addItem(Tr("(All databases)"));
  IInstanceServices* services = GuiServices(Instance());
  if (Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr)
    for (int i = 0; i < list->GetCount(); ++i)
      if (Ref<IDatabase> database = list->GetItem(i)) cbDatabaseID->addItem(database->GetCaption());
  cbDatabaseID->setCurrentIndex(0);
  // The entry for all databases counts as one, so the choice appears as soon as there is one
  // database.
  cbDatabaseID->setVisible(cbDatabaseID->count() > 1);

  // The settings: shortest text, search fields, predefined terms and the history.
  mnuSearchFields = new QMenu(this);
  mnuSearchFields->setObjectName(QStringLiteral("mnuSearchFields"));
  // The ten low bits switch on all ten search fields; this is the value used if the configuration
  // holds none.
  TDatabaseSearchFields fields = TDatabaseSearchFields::FromBits(0x3FF);
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    fMinChars = config->ReadInteger(ccGUI, kDatabaseSearchSection, QStringLiteral("MinChars"), 0);
    fields = TEnumSet<TDatabaseSearchFields>::FromConfig(*config, ccPreferences, kDatabaseSearchSection, fields);
    // Reads Item0, Item1 and so on up to the first empty one, so a gap in the numbering ends the
    // list: with Item0 and Item2 set, only Item0 is used.
    for (int i = 0;; ++i) {
      const QString term = config->ReadString(ccGUI, QStringLiteral("SearchTerms"), QStringLiteral("Item%1").arg(i), {});
      if (term.isEmpty()) break;
      fSearchTerms << term;
    }
    if (fOptions.Contains(boSearchHistory)) {
      Ref<IStrings> history = config->ReadSectionItems(ccPreferences, kSearchHistorySection);
      for (int i = 0; history && i < history->GetCount(); ++i) fHistory << history->GetItem(i);
    }
  }
  // The actions are added in enum order, and SearchFields turns their positions back into enum
  // values. A separator or another action placed among them would shift that mapping. The caption
  // table needs an entry for each enum member.
  for (int i = 0; i < TEnum<TDatabaseSearchField>::Count(); ++i) {
    QAction* field = mnuSearchFields->addAction(Tr(kSearchFieldCaptions[i]));
    field->setObjectName(QStringLiteral("miSearchField") + TEnum<TDatabaseSearchField>::ToKey(TDatabaseSearchField(i)));
    field->setCheckable(true);
    field->setChecked(fields.Contains(TDatabaseSearchField(i)));
  }
  cbRequest->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(cbRequest->lineEdit(), &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { mnuSearchFields->popup(cbRequest->lineEdit()->mapToGlobal(pos)); });
  if (fOptions.Contains(boSearchHistory) && fOptions.Contains(boSearchAutoComplete)) {
    cbRequest->completer()->setCompletionMode(QCompleter::InlineCompletion);
  } else {
    // Qt gives an editable combo box a completer of its own, so completion has to be removed
    // explicitly.
    cbRequest->setCompleter(nullptr);
  }
  RefreshRequestList();
  // Filling an empty combo box makes its first entry current and copies it into the edit; this
  // lets the panel start with a blank request.
  cbRequest->setEditText({});

  request->OnDropDown = [this] { RefreshRequestList(); };
  request->OnPicked = [this] { StartSearch(); };
  connect(cbRequest, &QComboBox::activated, this, [request](int) { request->Activated(); });
  // The keys reach the box (which has the focus) or its edit, as the platform delivers them.
  auto* keys = new TRequestKeys(
      this,
      [this, request] {
        request->ResetPicking();
        StartSearch();
      },
      [this] { StopSearch(); });
  cbRequest->installEventFilter(keys);
  cbRequest->lineEdit()->installEventFilter(keys);
  connect(btnSearch, &QPushButton::clicked, this, [this] {
    if (fIsActive)
      StopSearch();
    else
      StartSearch();
  });

  fMessageQueue = std::make_unique<TVCLMessageQueue>(*Instance()->GetMessageDispatcher(),
                                                     QStringLiteral("TDatabaseSearchBrowserForm"));
  fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, {});
  UpdateSearchState();
}

TDatabaseSearchBrowserForm::~TDatabaseSearchBrowserForm() {
  // Comes first because it detaches the handlers through fMessageQueue, which is reset at the end.
  ReleaseHandlers();
  IInstanceServices* services = GuiServices(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    // Erased before writing, so that entries no longer in fHistory do not survive from the
    // previous save.
    config->EraseSection(ccPreferences, kSearchHistorySection);
    Ref<IStrings> history = FactoryOf(Instance()).CreateStrings();
    for (const QString& entry : fHistory) history->Add(entry);
    config->WriteSectionItems(ccPreferences, kSearchHistorySection, history);
    TEnumSet<TDatabaseSearchFields>::ToConfig(*config, ccPreferences, kDatabaseSearchSection, SearchFields());
  }
  fMessageQueue.reset();
}

TDatabaseSearchFields TDatabaseSearchBrowserForm::SearchFields() const {
  TDatabaseSearchFields fields;
  const QList<QAction*> actions = mnuSearchFields->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isChecked()) fields.Include(TDatabaseSearchField(i));
  return fields;
}

// Predefined terms are expanded anew each time, as their placeholders may depend on the current
// time. They come first in configured order, followed by the history sorted without regard to
// case. The sort works on a copy, since fHistory has to keep its order of age for trimming.
void TDatabaseSearchBrowserForm::RefreshRequestList() {
  fExpandedSearchTerms.clear();
  IInstanceServices* services = GuiServices(Instance());
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  for (const QString& term : fSearchTerms)
    fExpandedSearchTerms << ExpandPlaceholders(term, Instance(), nullptr, 0, now, {});
  QStringList sorted = fHistory;
  sorted.sort(Qt::CaseInsensitive);
  QSignalBlocker block(cbRequest);
  cbRequest->clear();
  cbRequest->addItems(fExpandedSearchTerms + sorted);
}

// Ends the observation of each handler before dropping the reference to it, so the queue does not
// stay attached to searches this form has given up. Safe to call with no handlers.
void TDatabaseSearchBrowserForm::ReleaseHandlers() {
  for (const Ref<IDatabaseSearchHandler>& handler : fSearchHandlers)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(handler)) fMessageQueue->EndObserve(observable);
  fSearchHandlers.clear();
}

// Checks the text, records it in the history, replaces the previous search and starts a new one in
// each selected database. The results go into fPlaylist, which the handlers fill themselves.
void TDatabaseSearchBrowserForm::StartSearch() {
  const QString text = cbRequest->currentText();
  if (text.length() < fMinChars) {
    QMessageBox::information(this, Tr("Database Search"),
                             FillS(Tr("Please enter at least %d characters."), {QString::number(fMinChars)}));
    return;
  }
  if (fOptions.Contains(boSearchHistory)) {
    const auto known = [&](const QStringList& list) { return list.contains(text, Qt::CaseInsensitive); };
    // Compared without regard to case, so "Abba" is not stored after "ABBA", and predefined terms
    // are not repeated in the history. Trimming drops the oldest entries down to 20 before the new
    // one is appended, so up to 21 can remain.
    if (!known(fExpandedSearchTerms) && !known(fHistory)) {
      while (fHistory.size() > 20) fHistory.removeFirst();
      fHistory << text;
    }
  }
  // The previous handlers are let go before the list is emptied, because they were given this same
  // fPlaylist to fill.
  ReleaseHandlers();
  fPlaylist->Sync(fPlaylist->CreateEmpty(), false);
  IInstanceServices* services = GuiServices(Instance());
  Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr;
  const int chosen = cbDatabaseID->currentIndex();
  const TDatabaseSearchFields fields = SearchFields();
  for (int i = 0; list && i < list->GetCount(); ++i) {
    if (chosen > 0 && chosen != i + 1) continue;
    Ref<IDatabase> database = list->GetItem(i);
    // Databases that are not connected are passed over without a message.
    if (!database || database->GetState() != TDatabaseState::dsConnected) continue;
    // Caught per database, so one that fails is reported by name and the others are still
    // searched.
    try {
      Ref<IDatabaseSearchHandler> handler = database->SearchItems(text, fields, fPlaylist);
      if (!handler) continue;
      if (auto observable = std::dynamic_pointer_cast<IObservable>(handler)) fMessageQueue->BeginObserve(observable);
      fSearchHandlers.push_back(handler);
    } catch (const std::exception& e) {
      QMessageBox::critical(this, Tr("Database Search"),
                            FillS(Tr("Error searching %s: %s"), {database->GetCaption(), DatabaseErrorText(e)}));
    }
  }
  cbRequest->lineEdit()->selectAll();
  // Asks the handlers directly, so a search that has already finished by now is not shown as
  // running.
  UpdateSearchState();
}

// Stops by giving up the handlers. fPlaylist is not emptied, so the items found so far stay on
// display.
void TDatabaseSearchBrowserForm::StopSearch() {
  ReleaseHandlers();
  UpdateSearchState();
}

void TDatabaseSearchBrowserForm::UpdateSearchState() {
  bool active = false;
  for (const Ref<IDatabaseSearchHandler>& handler : fSearchHandlers) active = active || handler->IsActive();
  // Acts only on a change, so it can be called after any event without moving the focus or
  // selection again.
  if (active == fIsActive) return;
  fIsActive = active;
  btnSearch->setText(active ? Tr("Stop") : Tr("Go"));
  cbRequest->setEnabled(!active);
  cbDatabaseID->setEnabled(!active);
  // Disabling the box took the keyboard focus away from it; this returns it, so that the next
  // request can be typed at once.
  if (!active && cbRequest->isVisible()) cbRequest->setFocus();
}

void TDatabaseSearchBrowserForm::HandleMessage(const Ref<IBaseMessage>& message) {
  // One handler reporting its end does not finish the search: with three databases the button goes
  // back to "Go" once none of the three handlers is active any longer.
  if (message->GetMessageType() == QStringLiteral("SEARCH_DONE")) UpdateSearchState();
}

}  // namespace velora
