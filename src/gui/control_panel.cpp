/*
 * Shows the configuration pages marked for runtime use in one window, with a menu tree on the left
 * and a stack of sheets on the right. The constructor makes all the pages at once, and the sheet
 * index stored in a tree node leads to the sheet, its page and its class identifier. Selecting a
 * node switches the stack. Apply, OK and Save Configuration go through all pages, not just the
 * visible one, and differ in whether they also write the configuration permanently. An edit watch
 * supplies the answer to whether closing must ask first.
 */
#include "gui/control_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/translate.h"
#include "gui/config_page_form.h"
#include "gui/edit_watch.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"

namespace velora {

namespace {

// Yields nullptr for an empty instance or one without services; the callers then go on without
// options, pages or stored preferences.
IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

const QString kSection = QStringLiteral("ControlPanel");
const QString kActivePage = QStringLiteral("ActivePage");

}  // namespace

const TClassInfo& TControlPanelForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TControlPanelForm, TBaseInstanceForm>();
  return info;
}

TControlPanelForm::TControlPanelForm(QWidget* owner, Ref<IInstanceData> instance, QString defaultPage)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fDefaultPage(std::move(defaultPage)) {
  setObjectName(QStringLiteral("ControlPanelForm"));
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QStringLiteral("T&B ZENTARO ") + Tr("Control Panel"));
  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  tvMenu_ = new QTreeWidget(this);
  tvMenu_->setObjectName(QStringLiteral("tvMenu"));
  tvMenu_->setHeaderHidden(true);
  tvMenu_->setFixedWidth(201);
  pcPages_ = new QStackedWidget(this);
  pcPages_->setObjectName(QStringLiteral("pcPages"));
  // On a small screen (or at a large scale factor) the page scrolls, so that the window fits and
  // its buttons stay in reach.
  auto* pageArea = new QScrollArea(this);
  pageArea->setObjectName(QStringLiteral("sbPages"));
  pageArea->setWidgetResizable(true);
  pageArea->setFrameShape(QFrame::NoFrame);
  pageArea->setWidget(pcPages_);
  body->addWidget(tvMenu_);
  body->addWidget(pageArea, 1);
  layout->addLayout(body, 1);
  auto* bar = new QHBoxLayout;
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(Tr(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  btnSaveConfig_ = button("Save Configuration", "btnSaveConfig");
  // OK, Cancel and Apply in the platform's order.
  auto* box = new QDialogButtonBox(this);
  box->setObjectName(QStringLiteral("pnlButtons"));
  QPushButton* ok = box->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOK"));
  QPushButton* cancel = box->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  QPushButton* apply = box->addButton(Tr("Apply"), QDialogButtonBox::ApplyRole);
  apply->setObjectName(QStringLiteral("btnApply"));
  ok->setDefault(true);
  bar->addWidget(btnSaveConfig_);
  bar->addStretch(1);
  bar->addWidget(box);
  layout->addLayout(bar);
  // Escape takes the same way as the Cancel button, including the question about changes.
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(escape);
  connect(escape, &QAction::triggered, this, [this] { CancelClick(); });
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(apply, &QPushButton::clicked, this, [this] { ApplyClick(); });
  connect(btnSaveConfig_, &QPushButton::clicked, this, [this] { SaveConfigurationClick(); });

  fEditWatch = new TEditWatch(this);
  IInstanceServices* services = Services(Instance());
  // With this option OK also writes permanently, and the separate Save Configuration button is
  // hidden. Without services it counts as off.
  fAutoSave = services && services->GetOptions().Contains(goControlPanelAutoSave);
  btnSaveConfig_->setVisible(!fAutoSave);
  if (IFactory* factory = services ? services->GetFactory() : nullptr) {
    for (const Ref<IFactoryClass>& entry : factory->GetClasses(IID_IConfigPageAdapter)) {
      auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(entry);
      if (!adapter || !adapter->IsRuntimeConfigPage()) continue;
      auto* sheet = new QWidget(pcPages_);
      auto* sheetLayout = new QVBoxLayout(sheet);
      sheetLayout->setContentsMargins(0, 0, 0, 0);
      TBaseConfigPageForm* page = adapter->CreateConfigPage(sheet, Instance(), true);
      page->setParent(sheet);
      sheetLayout->addWidget(page);
      page->SetPagePath(adapter->GetPath());
      page->show();
      // The stack, fPages and pageIDs_ all start empty and grow by one entry in each pass that
      // gets this far, so one index serves all three: the third accepted page has index 2 in each.
      // Skipped adapters leave no gap. Adding to or reordering one of them alone would make nodes
      // lead to the wrong page.
      const int index = pcPages_->addWidget(sheet);
      fPages.push_back(page);
      fEditWatch->Watch(page);
      pageIDs_.push_back(entry->GetClassID());
      // Storing the index turns the node from a branch into a page node; until then it holds -1.
      FilePageNode(tvMenu_, adapter->GetPath())->setData(0, Qt::UserRole, index);
    }
  }
  PruneEmptyBranches(tvMenu_);
  // The first size, never larger than the screen.
  FitToScreen(this, QSize(794, 540));
  // A branch has no sheet to show, so selecting it folds or unfolds it and the stack keeps the
  // sheet shown before.
  connect(tvMenu_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
    if (!node) return;
    if (PageNodeSheet(node) >= 0)
      pcPages_->setCurrentIndex(PageNodeSheet(node));
    else
      node->setExpanded(!node->isExpanded());
  });
}

// Remembers the selected page by class identifier, not by index, since an index depends on which
// pages the factory offers. The child widgets still exist here, as Qt deletes them later, in the
// base destructor. With a branch or nothing selected, an empty identifier is written.
TControlPanelForm::~TControlPanelForm() {
  IInstanceServices* services = Services(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    const int active = tvMenu_->currentItem() ? PageNodeSheet(tvMenu_->currentItem()) : -1;
    config->WriteString(ccPreferences, kSection, kActivePage,
                        active >= 0 ? pageIDs_[static_cast<size_t>(active)] : QString());
  }
}

// Follows the tree selection, not the stack: with a branch selected the result is nullptr although
// a sheet is still visible.
TBaseConfigPageForm* TControlPanelForm::ActivePage() const {
  const int active = tvMenu_->currentItem() ? PageNodeSheet(tvMenu_->currentItem()) : -1;
  return active >= 0 ? fPages[static_cast<size_t>(active)] : nullptr;
}

void TControlPanelForm::showEvent(QShowEvent* event) {
  TBaseInstanceForm::showEvent(event);
  // Runs on the first show only, so hiding and showing the window again keeps the user's
  // selection.
  if (fFirstShow) {
    fFirstShow = false;
    SelectDefaultPage();
  }
}

// Takes the first match in tree order. Without a match the selection is left as it is.
void TControlPanelForm::SelectDefaultPage() {
  QString lastPage;
  IInstanceServices* services = Services(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr)
    lastPage = config->ReadString(ccPreferences, kSection, kActivePage, {});
  for (QTreeWidgetItemIterator it(tvMenu_); *it; ++it) {
    const int sheet = PageNodeSheet(*it);
    if (sheet < 0) continue;
    const QString& id = pageIDs_[static_cast<size_t>(sheet)];
    bool match = false;
    if (fDefaultPage == kControlPanelLastPage)
      match = !lastPage.isEmpty() && id == lastPage;
    else
      // Pages are asked by the interface they implement; a page class names its interfaces by
      // its class identifier or one of its further identifiers.
      match = !fDefaultPage.isEmpty() && fPages[static_cast<size_t>(sheet)]->FormClassInfo().SupportsClassID(fDefaultPage);
    if (match) {
      // The change of the current item runs the handler connected in the constructor, which brings
      // up the sheet.
      tvMenu_->setCurrentItem(*it);
      return;
    }
  }
}

void TControlPanelForm::Flush() {
  IInstanceServices* services = Services(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) config->Flush();
}

// Applies to the running instance only; SavePermanently is not called here, even with fAutoSave.
// Accept comes after the last page, so a Save that throws leaves the edits unaccepted.
void TControlPanelForm::ApplyClick() {
  for (TBaseConfigPageForm* page : fPages) page->Save();
  fEditWatch->Accept();
}

void TControlPanelForm::OkClick() {
  for (TBaseConfigPageForm* page : fPages) {
    page->Save();
    if (fAutoSave) page->SavePermanently();
  }
  // One flush after the loop covers what all pages have written.
  if (fAutoSave) Flush();
  // Must be set before CloseModal, so that a close event that follows does not ask about changes.
  fCloseDecided = true;
  CloseModal(mrOk);
}

bool TControlPanelForm::HasChanges() const { return fEditWatch->Changed(); }

// Values applied earlier stay applied; only edits made since are dropped. Answering no leaves the
// window open with its edits.
void TControlPanelForm::CancelClick() {
  if (!MayDiscardChanges(HasChanges())) return;
  fCloseDecided = true;
  CloseModal(mrCancel);
}

void TControlPanelForm::closeEvent(QCloseEvent* event) {
  if (!fCloseDecided && !MayDiscardChanges(HasChanges())) {
    event->ignore();
    return;
  }
  // Reset for the next showing: a flag left set would let a later close skip the question.
  fCloseDecided = false;
  TBaseInstanceForm::closeEvent(event);
}

// Unlike OK, this writes permanently whatever fAutoSave says and leaves the panel open. Declining
// the question saves nothing.
void TControlPanelForm::SaveConfigurationClick() {
  if (!ConfirmYesNo(Tr("Permanently save the current configuration?"), true)) return;
  for (TBaseConfigPageForm* page : fPages) {
    page->Save();
    page->SavePermanently();
  }
  Flush();
  // Accepted only after the flush, so an exception on the way leaves the edits marked as changed.
  fEditWatch->Accept();
}

}  // namespace velora
