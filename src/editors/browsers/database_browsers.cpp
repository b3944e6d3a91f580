#include "editors/browsers/database_browsers.h"

#include <QAbstractItemView>
#include <QComboBox>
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
#include "model/playlist.h"

namespace velora {

// --- base

const TClassInfo& TBaseDatabaseBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDatabaseBrowserForm, TBaseVTBrowserForm>({});
  return info;
}

TBaseDatabaseBrowserForm::TBaseDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TBrowserParams& params, const TClassInfo& info)
    : TBaseVTBrowserForm(owner, std::move(instance), params, info) {
  fTree = new TDatabaseTreeView(this, Instance());
  fTree->setObjectName(QStringLiteral("fTree"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTree);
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
  fTree->OnKeyEnter = [this] { InsertSelection(ipAuto); };
  fTree->OnNodeDoubleClick = [this](QTreeWidgetItem*) { InsertSelection(ipAuto); };
  Reload();
}

void TDatabaseBrowserForm::Reload() {
  QTreeWidgetItem* focused = fTree->currentItem();
  QTreeWidgetItem* parent = focused ? focused->parent() : nullptr;
  if (!parent) return;
  parent->setExpanded(false);
  parent->setExpanded(true);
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
      const QString text = currentText();
      OnDropDown();
      setEditText(text);
    }
    picking_ = true;
    QComboBox::showPopup();
  }
  // Called from the activation of an entry: a search only when it came from the list.
  void Activated() {
    if (!picking_) return;
    picking_ = false;
    if (OnPicked) OnPicked();
  }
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
  fTreeView->header()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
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
  cbRequest->setEditable(true);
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
  cbDatabaseID->setVisible(cbDatabaseID->count() > 1);

  // The settings: shortest text, search fields, predefined terms and the history.
  mnuSearchFields = new QMenu(this);
  mnuSearchFields->setObjectName(QStringLiteral("mnuSearchFields"));
  TDatabaseSearchFields fields = TDatabaseSearchFields::FromBits(0x3FF);
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    fMinChars = config->ReadInteger(ccGUI, kDatabaseSearchSection, QStringLiteral("MinChars"), 0);
    fields = TEnumSet<TDatabaseSearchFields>::FromConfig(*config, ccPreferences, kDatabaseSearchSection, fields);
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
    cbRequest->setCompleter(nullptr);
  }
  RefreshRequestList();
  cbRequest->setEditText({});

  request->OnDropDown = [this] { RefreshRequestList(); };
  request->OnPicked = [this] { StartSearch(); };
  connect(cbRequest, &QComboBox::activated, this, [request](int) { request->Activated(); });
  cbRequest->lineEdit()->installEventFilter(new TRequestKeys(
      this,
      [this, request] {
        request->ResetPicking();
        StartSearch();
      },
      [this] { StopSearch(); }));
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
  ReleaseHandlers();
  IInstanceServices* services = GuiServices(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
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

void TDatabaseSearchBrowserForm::ReleaseHandlers() {
  for (const Ref<IDatabaseSearchHandler>& handler : fSearchHandlers)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(handler)) fMessageQueue->EndObserve(observable);
  fSearchHandlers.clear();
}

void TDatabaseSearchBrowserForm::StartSearch() {
  const QString text = cbRequest->currentText();
  if (text.length() < fMinChars) {
    QMessageBox::information(this, Tr("Database Search"),
                             FillS(Tr("Please enter at least %d characters."), {QString::number(fMinChars)}));
    return;
  }
  if (fOptions.Contains(boSearchHistory)) {
    const auto known = [&](const QStringList& list) { return list.contains(text, Qt::CaseInsensitive); };
    if (!known(fExpandedSearchTerms) && !known(fHistory)) {
      while (fHistory.size() > 20) fHistory.removeFirst();
      fHistory << text;
    }
  }
  ReleaseHandlers();
  fPlaylist->Sync(fPlaylist->CreateEmpty(), false);
  IInstanceServices* services = GuiServices(Instance());
  Ref<IDatabaseList> list = services ? services->GetDatabases() : nullptr;
  const int chosen = cbDatabaseID->currentIndex();
  const TDatabaseSearchFields fields = SearchFields();
  for (int i = 0; list && i < list->GetCount(); ++i) {
    if (chosen > 0 && chosen != i + 1) continue;
    Ref<IDatabase> database = list->GetItem(i);
    if (!database || database->GetState() != TDatabaseState::dsConnected) continue;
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
  UpdateSearchState();
}

void TDatabaseSearchBrowserForm::StopSearch() {
  ReleaseHandlers();
  UpdateSearchState();
}

void TDatabaseSearchBrowserForm::UpdateSearchState() {
  bool active = false;
  for (const Ref<IDatabaseSearchHandler>& handler : fSearchHandlers) active = active || handler->IsActive();
  if (active == fIsActive) return;
  fIsActive = active;
  btnSearch->setText(active ? Tr("Stop") : Tr("Go"));
  cbRequest->setEnabled(!active);
  cbDatabaseID->setEnabled(!active);
  if (!active && cbRequest->isVisible()) cbRequest->setFocus();
}

void TDatabaseSearchBrowserForm::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == QStringLiteral("SEARCH_DONE")) UpdateSearchState();
}

}  // namespace velora
