/*
 * Hosts browser pages in a tab widget or in a navigation pane; OldStyle() picks one of them in the
 * constructor. The pages are also kept in fBrowsers in the same order, so one index means the same
 * page in both, and AddBrowser and DeleteBrowser must change the two together. Browsers are
 * created by factory classes, from the Add menu, a quick folder or an XML preset, and their
 * inserts pass through InsertFrom to the host's own OnInsert. Remote commands arrive in
 * HandleMessage as text, are matched to a TBrowserCommand and act on the active page.
 */
#include "playout_ui/browser/browser_host.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/update_object.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "framework/xml_document.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "model/playlist.h"

namespace velora {

namespace {
const QString kPresetFilter = QStringLiteral("Browser Preset (*.vrb)|*.vrb|All Files|*.*");
const QString kBrowsersElement = QStringLiteral("Browsers");
const QString kActivePage = QStringLiteral("ActivePage");

// The picture's name is "browser_" plus the enum key in lower case. A null picture and an
// exception both end in an empty icon, so a missing image does not keep a page from being added.
QIcon BrowserIcon(TBrowserImage image) {
  try {
    const QImage picture = PNGStore().GetPNG(
        QStringLiteral("browser_") + TEnum<TBrowserImage>::ToKey(image).toLower(), 16, false, false, true);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
  } catch (const Exception&) {
    return {};  // a store without the image: a page without one
  }
}
}  // namespace

// The new look: the active panel under a header, and below it one button per panel; with
// "Allow stack of panes to be minimized" the buttons can be pulled down out of the way.
class TNavigationPane : public QWidget {
 public:
  // headerMenu is only borrowed: the header's handler keeps the pointer, so the menu has to live
  // as long as the pane. The host owns both.
  TNavigationPane(QWidget* owner, bool resizable, QMenu* headerMenu) : QWidget(owner) {
    setObjectName(QStringLiteral("fPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fHeader = new QLabel(this);
    fHeader->setObjectName(QStringLiteral("lblHeader"));
    fHeader->setContentsMargins(6, 3, 6, 3);
    fHeader->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; background: palette(button); }"));
    fHeader->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(fHeader, &QWidget::customContextMenuRequested, this, [this, headerMenu](const QPoint& pos) {
      // The menu acts on the active page, so an empty pane does not open it.
      if (fPages->count() > 0) headerMenu->exec(fHeader->mapToGlobal(pos));
    });
    layout->addWidget(fHeader);
    fSplitter = new QSplitter(Qt::Vertical, this);
    fSplitter->setObjectName(QStringLiteral("splPane"));
    // Giving the splitter as parent also inserts the widget into it. The pages thus become index 0
    // and the button panel index 1, and the calls below rely on this order of creation.
    fPages = new QStackedWidget(fSplitter);
    fButtonPanel = new QWidget(fSplitter);
    fButtonPanel->setObjectName(QStringLiteral("pnlButtons"));
    fButtons = new QVBoxLayout(fButtonPanel);
    fButtons->setContentsMargins(0, 0, 0, 0);
    fButtons->setSpacing(1);
    fSplitter->setCollapsible(0, false);
    // Only a resizable pane lets the button panel be dragged shut. Otherwise the handle, number 1
    // between the two parts, gets no width and is disabled, so the buttons stay in view.
    fSplitter->setCollapsible(1, resizable);
    fSplitter->setHandleWidth(resizable ? 5 : 0);
    fSplitter->handle(1)->setEnabled(resizable);
    // Extra height goes to the pages; the button panel keeps its size.
    fSplitter->setStretchFactor(0, 1);
    fSplitter->setStretchFactor(1, 0);
    layout->addWidget(fSplitter);
    fGroup = new QButtonGroup(this);
    fGroup->setExclusive(true);
    // The buttons get automatic ids that say nothing about their position, so the id is ignored
    // and the index is looked up. idClicked comes from clicks and not from setChecked, so
    // SetActive does not call itself through this handler.
    QObject::connect(fGroup, &QButtonGroup::idClicked, this, [this](int) { SetActive(fGroup->checkedButton() ? IndexOfButton(fGroup->checkedButton()) : -1); });
    UpdateHeader();
  }

  int Count() const { return fPages->count(); }
  int Active() const { return fPages->count() ? fPages->currentIndex() : -1; }
  QToolButton* Button(int index) const { return fButtonList.at(size_t(index)); }

  void AddPage(QWidget* page, const QString& caption, const QIcon& icon, const QString& hint) {
    fPages->addWidget(page);
    auto* button = new QToolButton(fButtonPanel);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(24);
    button->setText(caption);
    button->setIcon(icon);
    button->setToolTip(hint);
    fGroup->addButton(button);
    fButtons->addWidget(button);
    // The button must be in the list before SetActive, which checks it and takes the header text
    // from it by index.
    fButtonList.push_back(button);
    SetActive(Count() - 1);
  }
  // The caller must pass a valid index, as DeleteBrowser does. The page is only taken out of the
  // stack and still has to be deleted by the caller, while its button is deleted here.
  void RemovePage(int index) {
    QWidget* page = fPages->widget(index);
    fPages->removeWidget(page);
    QToolButton* button = fButtonList.at(size_t(index));
    fButtonList.erase(fButtonList.begin() + index);
    fGroup->removeButton(button);
    delete button;
    // The stack has already picked a new current page; SetActive brings the button and the header
    // into line with it. With three pages and the last one active, removing it makes index 1
    // current. When no page is left this is skipped, and UpdateHeader empties the header.
    if (Count() > 0) SetActive(std::min(std::max(fPages->currentIndex(), 0), Count() - 1));
    UpdateHeader();
    update();
  }
  // Moves page, checked button and header together. An index out of range is ignored, which also
  // covers the -1 that the click handler passes when no button is found.
  void SetActive(int index) {
    if (index < 0 || index >= Count()) return;
    fPages->setCurrentIndex(index);
    fButtonList.at(size_t(index))->setChecked(true);
    UpdateHeader();
  }
  void SetPage(int index, const QString& caption, const QString& hint) {
    fButtonList.at(size_t(index))->setText(caption);
    fButtonList.at(size_t(index))->setToolTip(hint);
    UpdateHeader();
  }

 private:
  int IndexOfButton(QAbstractButton* button) const {
    for (size_t i = 0; i < fButtonList.size(); ++i)
      if (fButtonList[i] == button) return int(i);
    return -1;
  }
  // The header takes its text from the active button, so a caption is stored in one place and
  // SetPage has to call this after changing it.
  void UpdateHeader() {
    const int active = Active();
    fHeader->setText(active >= 0 ? fButtonList.at(size_t(active))->text() : QString());
    // An empty pane is plain white.
    fPages->setAutoFillBackground(active < 0);
    QPalette palette = fPages->palette();
    palette.setColor(QPalette::Window, Qt::white);
    fPages->setPalette(palette);
  }

  QLabel* fHeader;
  QSplitter* fSplitter;
  QStackedWidget* fPages;
  QWidget* fButtonPanel;
  QVBoxLayout* fButtons;
  QButtonGroup* fGroup;
  // Entry i belongs to page i of fPages; AddPage and RemovePage keep the two in step.
  std::vector<QToolButton*> fButtonList;
};

const TClassInfo& TBrowserHostForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBrowserHostForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{9A6E3C15-2B7D-4F48-8C01-E5D4B2F7A396}"))});
  return info;
}

// Creates the host without pages. They come later, through LoadDefaultPreset, the Add menu or
// AddBrowser.
TBrowserHostForm::TBrowserHostForm(QWidget* owner, Ref<IInstanceData> instance, bool separateWindow)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("BrowserForm"));
  setWindowTitle(Tr("Browser"));
  resize(226, 332);
  // The window's kind depends on the options, so they come first.
  fOptions = ReadBrowserOptions(Instance());
  // Either the argument or the option makes this a window of its own. Otherwise the flags stay as
  // the base class left them and boAlwaysOnTop is not looked at.
  if (separateWindow || fOptions.Contains(boSeparateWindow)) {
    Qt::WindowFlags flags = Qt::Window;
    if (fOptions.Contains(boAlwaysOnTop)) flags |= Qt::WindowStaysOnTopHint;
    // Without a toolbar button there is no way back: the window cannot be closed.
    if (!fOptions.Contains(boToolbarButton))
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint;
    setWindowFlags(flags);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tbMain = new QToolBar(this);
  // Not "tbMain": the main form that holds the host finds its own toolbar by that name.
  tbMain->setObjectName(QStringLiteral("tbBrowserHost"));
  tbMain->setIconSize(QSize(16, 16));
  tbRefresh = tbMain->addAction(Tr("Refresh"));
  tbRefresh->setObjectName(QStringLiteral("tbRefresh"));
  tbAdd = tbMain->addAction(Tr("Add"));
  tbAdd->setObjectName(QStringLiteral("tbAdd"));
  tbClose = tbMain->addAction(Tr("Close"));
  tbClose->setObjectName(QStringLiteral("tbClose"));
  mnuAdd = new QMenu(this);
  mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
  tbAdd->setMenu(mnuAdd);
  // Add has no action of its own, so a click anywhere on the button has to open the menu at once.
  if (auto* button = qobject_cast<QToolButton*>(tbMain->widgetForAction(tbAdd)))
    button->setPopupMode(QToolButton::InstantPopup);
  for (QAction* action : {tbRefresh, tbAdd, tbClose})
    // The actions carry the names: the main form looks up its own toolbar buttons by theirs.
    if (QWidget* button = tbMain->widgetForAction(action)) button->setMinimumSize(51, 29);
  QObject::connect(tbRefresh, &QAction::triggered, this, [this] {
    if (GetIndex() >= 0) Browser(GetIndex())->Reload();
  });
  QObject::connect(tbClose, &QAction::triggered, this, [this] {
    if (GetIndex() >= 0) DeleteBrowser(GetIndex());
  });
  layout->addWidget(tbMain);

  // Both looks use this menu, and the navigation pane takes the pointer in its constructor, so it
  // must exist before the pane is made.
  mnuHeader = new QMenu(this);
  mnuHeader->setObjectName(QStringLiteral("mnuHeader"));
  QAction* miRename = mnuHeader->addAction(Tr("Rename"));
  miRename->setObjectName(QStringLiteral("miRename"));
  QObject::connect(miRename, &QAction::triggered, this, [this] { RenameActiveBrowser(); });

  pnlMain = new QWidget(this);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  auto* mainLayout = new QVBoxLayout(pnlMain);
  mainLayout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(pnlMain, 1);
  // From here on just one of pcMain and fPane is set. The other methods test pcMain to tell which
  // look is in use.
  if (OldStyle()) {
    pcMain = new QTabWidget(pnlMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    // Every caption stays whole: two folder tabs shortened to "/…c" could not be told apart. The
    // bar scrolls when the tabs do not fit beside each other.
    pcMain->setElideMode(Qt::ElideNone);
    pcMain->setUsesScrollButtons(true);
    pcMain->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(pcMain->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
      const int tab = pcMain->tabBar()->tabAt(pos);
      if (tab < 0) return;
      // Rename works on the active page, so the tab under the mouse is made current before the
      // menu opens. A click beside the tabs gives -1 and opens nothing.
      pcMain->setCurrentIndex(tab);
      mnuHeader->exec(pcMain->tabBar()->mapToGlobal(pos));
    });
    mainLayout->addWidget(pcMain);
  } else {
    fPane = new TNavigationPane(pnlMain, fOptions.Contains(boResizablePanes), mnuHeader);
    mainLayout->addWidget(fPane);
  }

  // Without services there are no browser classes, quick folders or remote control, but the Add
  // menu still gets its preset entries.
  if (IInstanceServices* services = GuiServices(Instance())) {
    fBrowserClasses = FactoryOf(Instance()).GetClasses(QString::fromLatin1(IID_IBrowser));
    if (Ref<IConfiguration> config = services->GetConfig())
      for (int n = 0;; ++n) {
        // Reads the quick folders that the browser's configuration page writes; the first empty
        // item ends the list. BuildAddMenu and AddHotDirectory work on this copy and refer to its
        // indexes.
        const QString value = config->ReadString(ccGUI, QStringLiteral("HotDirs"), QStringLiteral("Item%1").arg(n), {});
        if (value.isEmpty()) break;
        fHotDirs << value;
      }
    if (auto remote = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController())) {
      MessageQueue()->BeginObserve(remote);
      // Set only after BeginObserve, so that the destructor ends an observation only if one was
      // begun.
      fObservedRemote = remote;
    }
  }
  // The menu is built from fBrowserClasses and fHotDirs, so both must be filled before this.
  // ApplySkin needs the toolbar and its three actions.
  BuildAddMenu();
  ApplySkin();
}

TBrowserHostForm::~TBrowserHostForm() {
  if (fObservedRemote) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fObservedRemote));
  // The pages are deleted while the tab widget or pane still exists, because DeleteBrowser takes
  // them out of it. Qt destroys the child widgets only after this body has run.
  Clear();
}

void TBrowserHostForm::BuildAddMenu() {
  mnuAdd->clear();
  for (size_t i = 0; i < fBrowserClasses.size(); ++i) {
    const Ref<IFactoryClass>& cls = fBrowserClasses[i];
    // A class with this ID is no browser but marks the place of a separator in the menu.
    if (cls->GetClassID() == kDummyObjectClassID) {
      mnuAdd->addSeparator();
      continue;
    }
    QAction* item = mnuAdd->addAction(cls->GetClassDescription());
    item->setData(int(i));
    // The capture copies the reference-counted pointer, so the handler keeps the class alive by
    // itself.
    QObject::connect(item, &QAction::triggered, this, [this, cls] {
      auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(cls);
      if (!browserClass) return;
      RunShowingError(this, {}, [&] {
        // A null result adds no page.
        if (TBaseBrowserForm* browser = browserClass->CreateInstanceInteractive(Instance())) AddBrowser(browser);
      });
    });
  }
  mnuAdd->addSeparator();
  for (int i = 0; i < fHotDirs.size(); ++i) {
    QString caption = fHotDirs[i];
    // The leading "+" marks a tree browser and is not shown. An "&" is doubled because a menu
    // would take a single one as a shortcut mark: "+R&B" becomes "R&&B" and is displayed as "R&B".
    if (caption.startsWith(QLatin1Char('+'))) caption.remove(0, 1);
    QAction* item = mnuAdd->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setData(i);
    // The handler keeps the index and not the caption, since AddHotDirectory needs the entry with
    // its "+".
    QObject::connect(item, &QAction::triggered, this, [this, i] { RunShowingError(this, {}, [&] { AddHotDirectory(i); }); });
  }
  mnuAdd->addSeparator();
  QObject::connect(mnuAdd->addAction(Tr("Load Preset...")), &QAction::triggered, this, [this] {
    TFileDialogRequest request{Tr("Load Preset..."), kPresetFilter, {}, QStringLiteral("vrb"), false,
                               QStringLiteral("odLoadPreset")};
    const QString file = ExecFileDialog(this, request);
    // An empty name means that no file was chosen. Loading replaces the open pages and does not
    // add to them.
    if (!file.isEmpty()) RunShowingError(this, {}, [&] { LoadFromFile(file); });
  });
  QObject::connect(mnuAdd->addAction(Tr("Save Preset...")), &QAction::triggered, this, [this] {
    TFileDialogRequest request{Tr("Save Preset..."), kPresetFilter, {}, QStringLiteral("vrb"), true,
                               QStringLiteral("sdSavePreset")};
    const QString file = ExecFileDialog(this, request);
    if (!file.isEmpty()) RunShowingError(this, {}, [&] { SaveToFile(file); });
  });
  mnuAdd->addSeparator();
  QObject::connect(mnuAdd->addAction(Tr("Load Default Preset")), &QAction::triggered, this,
                   [this] { RunShowingError(this, {}, [&] { LoadDefaultPreset(); }); });
  QObject::connect(mnuAdd->addAction(Tr("Save Default Preset")), &QAction::triggered, this,
                   [this] { SaveDefaultPresetClick(); });
}

void TBrowserHostForm::ApplySkin() {
  IInstanceServices* services = GuiServices(Instance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // Without a configuration the toolbar keeps the look given to it in the constructor.
  if (!config) return;
  const QString skin = SkinCategory();
  const QStringList sections{QStringLiteral("BrowserToolbar"), QStringLiteral("Browser")};
  tbMain->setVisible(config->ReadOnOff(skin, QStringLiteral("BrowserToolbar"), QStringLiteral("Visible"), true));
  // The present window colour is passed along as the default for a skin that sets none.
  const QColor window = palette().color(QPalette::Window);
  const TColor background = config->ReadColor(skin, QStringLiteral("Browser"), QStringLiteral("WindowBackgroundColor"),
                                              RGBToColor(window.red(), window.green(), window.blue()));
  QPalette palette = this->palette();
  // TColor holds red in the lowest byte, so the parts are taken out from low to high: 0xFF8000
  // gives red 0, green 128 and blue 255.
  palette.setColor(QPalette::Window, QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
  setPalette(palette);
  // Without captions the List setting has no effect, as the button style below shows.
  // fToolbarCaptions and fToolbarAutoSize are read again in FirstShow.
  fToolbarList = config->ReadOnOffEx(skin, sections, QStringLiteral("List"), false);
  fToolbarCaptions = config->ReadOnOffEx(skin, sections, QStringLiteral("Captions"), true);
  fToolbarAutoSize = config->ReadOnOffEx(skin, sections, QStringLiteral("AutoSize"), false);
  tbAdd->setVisible(config->ReadOnOffEx(skin, sections, QStringLiteral("ShowAdd"), true));
  tbRefresh->setVisible(config->ReadOnOffEx(skin, sections, QStringLiteral("ShowRefresh"), true));
  tbClose->setVisible(config->ReadOnOffEx(skin, sections, QStringLiteral("ShowClose"), true));
  // "List" puts the captions beside the images, otherwise they stand below them.
  tbMain->setToolButtonStyle(!fToolbarCaptions ? Qt::ToolButtonIconOnly
                             : fToolbarList    ? Qt::ToolButtonTextBesideIcon
                                               : Qt::ToolButtonTextUnderIcon);
}

// The names sit on the actions and not on the button widgets, so the search goes through the
// actions. An unknown name gives null.
QToolButton* TBrowserHostForm::ToolbarButton(const QString& name) const {
  for (QAction* action : {tbRefresh, tbAdd, tbClose})
    if (action->objectName() == name) return qobject_cast<QToolButton*>(tbMain->widgetForAction(action));
  return nullptr;
}

// AutoSize lifts the minimum of 51 by 29 set in the constructor. Without captions the buttons are
// fixed to the current height of the Add button, which has to be laid out by then. With captions
// and no AutoSize the minimum stays.
void TBrowserHostForm::FirstShow() {
  for (QAction* action : {tbRefresh, tbAdd, tbClose})
    if (QWidget* button = tbMain->widgetForAction(action)) {
      if (fToolbarAutoSize) button->setMinimumSize(0, 0);
      else if (!fToolbarCaptions) button->setFixedHeight(tbMain->widgetForAction(tbAdd)->height());
    }
}

void TBrowserHostForm::closeEvent(QCloseEvent* event) {
  // Closing only hides the window, and only when the toolbar button can bring it back.
  event->ignore();
  if (fOptions.Contains(boToolbarButton)) hide();
}

// Gives -1 when there is no page; callers use that as the test for an active browser.
int TBrowserHostForm::GetIndex() const {
  if (pcMain) return pcMain->currentIndex();
  return fPane ? fPane->Active() : -1;
}

// Ignores an index out of range, so the active page then stays as it is.
void TBrowserHostForm::SetIndex(int index) {
  if (index < 0 || index >= BrowserCount()) return;
  if (pcMain) pcMain->setCurrentIndex(index);
  else if (fPane) fPane->SetActive(index);
}

// The host takes the browser over and later deletes it in DeleteBrowser. Null is ignored, so a
// creation result can be passed straight in. The new page becomes the active one.
void TBrowserHostForm::AddBrowser(TBaseBrowserForm* browser) {
  if (!browser) return;
  if (pcMain) {
    pcMain->addTab(browser, BrowserIcon(browser->GetImage()), browser->GetCaption());
    pcMain->setCurrentWidget(browser);
  } else {
    fPane->AddPage(browser, browser->GetCaption(), BrowserIcon(browser->GetImage()), browser->GetHintCaption());
  }
  browser->show();
  // The handler holds a plain pointer to the host. The host deletes its browsers in its own
  // destructor, so the pointer stays valid as long as they are hosted.
  browser->OnInsert = [this](TBaseBrowserForm* sender, const Ref<IPlaylist>& items, TInsertPosition position) {
    InsertFrom(sender, items, position);
  };
  // Both looks append the page at the end, and so does this list; that keeps the indexes equal.
  fBrowsers.push_back(browser);
}

void TBrowserHostForm::DeleteBrowser(int index) {
  if (index < 0 || index >= BrowserCount()) return;
  TBaseBrowserForm* browser = fBrowsers[size_t(index)];
  // Neither removeTab nor RemovePage deletes the page, so it can be deleted below, once the widget
  // and fBrowsers no longer refer to it.
  if (pcMain) pcMain->removeTab(index);
  else fPane->RemovePage(index);
  fBrowsers.erase(fBrowsers.begin() + index);
  delete browser;
}

void TBrowserHostForm::Clear() {
  while (!fBrowsers.empty()) DeleteBrowser(0);
}

// Tabs and pane buttons hold a copy of the caption, so a change in the browser shows only after
// this call. The pane also takes the hint, the tab only the caption.
void TBrowserHostForm::UpdateBrowserCaption(int index) {
  if (index < 0 || index >= BrowserCount()) return;
  TBaseBrowserForm* browser = Browser(index);
  if (pcMain) pcMain->setTabText(index, browser->GetCaption());
  else fPane->SetPage(index, browser->GetCaption(), browser->GetHintCaption());
}

// Inserts started in a browser and insert commands meet here. A null or empty list is dropped, and
// the receiver gets the host as sender instead of the browser.
void TBrowserHostForm::InsertFrom(TBaseBrowserForm*, const Ref<IPlaylist>& items, TInsertPosition position) {
  if (OnInsert && items && items->GetCount() > 0) OnInsert(this, items, position);
}

// --- presets

Ref<ISXMLNode> TBrowserHostForm::SaveAsXML(const Ref<ISXMLDocument>& document) {
  Ref<ISXMLNode> root = document->CreateElement(kBrowsersElement);
  // The children follow the page order, so the zero-based ActivePage can be used as an index again
  // on loading. It is left out when no page is active.
  for (TBaseBrowserForm* browser : fBrowsers) root->AppendChild(browser->SaveAsXML(document));
  if (GetIndex() >= 0) root->SetAttribute(kActivePage, QString::number(GetIndex()));
  return root;
}

void TBrowserHostForm::LoadFromXML(const Ref<ISXMLNode>& element) {
  // The old pages go before the element is checked, so a null element leaves the host empty.
  Clear();
  if (!element) return;
  Ref<ISXMLNodeList> children = element->GetChildNodes();
  for (int i = 0; children && i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    if (!child || !child->IsElement()) continue;
    const QString name = child->GetNodeName();
    // The element's name is the class ID of the browser that wrote it. A name without a matching
    // class is skipped, and the rest of the preset still loads.
    for (const Ref<IFactoryClass>& cls : fBrowserClasses) {
      if (cls->GetClassID() != name) continue;
      if (auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(cls))
        if (TBaseBrowserForm* browser = browserClass->CreateInstanceXML(Instance(), child)) AddBrowser(browser);
      break;
    }
  }
  bool ok = false;
  const int active = element->GetAttribute(kActivePage).toInt(&ok);
  // AddBrowser has left the last page active, and this moves to the saved one. If three pages were
  // saved with ActivePage 2 and one was skipped, 2 is out of range and the last page stays active.
  if (ok && active >= 0 && active < BrowserCount()) SetIndex(active);
}

void TBrowserHostForm::LoadFromFile(const QString& filename) {
  Ref<ISXMLDocument> document = FactoryOf(Instance()).CreateXMLDocument();
  // The file is read before LoadFromXML clears the host, so an exception here leaves the open
  // pages as they were.
  document->LoadFromFile(filename);
  LoadFromXML(document->GetDocumentElement());
}

void TBrowserHostForm::SaveToFile(const QString& filename) {
  Ref<ISXMLDocument> document = FactoryOf(Instance()).CreateXMLDocument();
  document->SetDocumentElement(SaveAsXML(document));
  document->SaveToFile(filename, true);
}

QString TBrowserHostForm::DefaultPresetFile() const {
  IInstanceServices* services = GuiServices(Instance());
  return (services ? services->GetConfigFolder() : QString()) + QStringLiteral("/default.vrb");
}

// An existing default preset replaces the open pages. Without one, the recycle bin is added only
// to an empty host, and pages already open stay untouched.
void TBrowserHostForm::LoadDefaultPreset() {
  if (QFile::exists(DefaultPresetFile())) LoadFromFile(DefaultPresetFile());
  else if (fBrowsers.empty()) AddRecycleBinBrowser();
}

void TBrowserHostForm::SaveDefaultPresetClick() {
  if (ConfirmYesNo(Tr("Save current browsers as default preset?"), true))
    RunShowingError(this, {}, [&] { SaveToFile(DefaultPresetFile()); });
}

// Adds the recycle bin at most once: if a page of that class is already open, nothing happens. The
// first class found in the factory is used.
void TBrowserHostForm::AddRecycleBinBrowser() {
  for (TBaseBrowserForm* browser : fBrowsers)
    if (browser->FormClassInfo().GetClassID() == QLatin1String("RecycleBinBrowser")) return;
  const auto classes = FactoryOf(Instance()).GetClasses(QString::fromLatin1(IID_IRecycleBinBrowser));
  if (classes.empty()) return;
  if (auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(classes.front()))
    AddBrowser(browserClass->CreateInstanceDefault(Instance()));
}

void TBrowserHostForm::AddHotDirectory(int index) {
  if (index < 0 || index >= fHotDirs.size()) return;
  QString folder = fHotDirs[index];
  // An entry such as "+D:/Music" opens a tree browser on "D:/Music"; without the "+" the plain
  // directory browser is used.
  const bool tree = folder.startsWith(QLatin1Char('+'));
  if (tree) folder.remove(0, 1);
  const auto classes =
      FactoryOf(Instance()).GetClasses(QString::fromLatin1(tree ? IID_IDirectoryTreeBrowser : IID_IDirectoryBrowser));
  TBaseBrowserForm* browser = nullptr;
  if (!classes.empty())
    if (auto directoryClass = std::dynamic_pointer_cast<IDirectoryBrowserClass>(classes.front()))
      browser = directoryClass->CreateInstanceDirectory(Instance(), folder);
  // Reached when no class is found, when it is of another kind or when it creates nothing. The Add
  // menu shows the exception through RunShowingError; another caller has to handle it.
  if (!browser) throw EMessage(Tr("No directory browser class found."));
  AddBrowser(browser);
}

void TBrowserHostForm::RenameActiveBrowser() {
  const int index = GetIndex();
  if (index < 0) return;
  TBaseBrowserForm* browser = Browser(index);
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("dlgRename"));
  dialog.setWindowTitle(Tr("Rename browser"));
  dialog.setLabelText(Tr("Enter new name (blank=default):"));
  // The field starts with the custom caption and not with the one on display, so accepting it
  // unchanged sets the same custom caption again.
  dialog.setTextValue(browser->CustomCaption());
  if (dialog.exec() != QDialog::Accepted) return;
  browser->SetCustomCaption(dialog.textValue());
  UpdateBrowserCaption(index);
}

// --- commands

bool TBrowserHostForm::ExecuteCommandText(const QString& text) {
  // The blank belongs to the prefix, and the comparison respects case. "BROWSER" alone or "browser
  // ..." is refused with false.
  const QString head = QStringLiteral("BROWSER ");
  if (!text.startsWith(head)) return false;
  const QString word = text.mid(head.size());
  // The words come from BrowserCommandToText, so there is no second table to maintain. A known
  // word returns true even if the command finds nothing to act on.
  for (int i = 0; i < TEnum<TBrowserCommand>::Count(); ++i)
    if (BrowserCommandToText(TBrowserCommand(i)) == word) {
      ExecuteCommand(TBrowserCommand(i));
      return true;
    }
  return false;
}

// Works in two steps: the host does its own part of the command in the switch, then the active
// browser is given the same command.
void TBrowserHostForm::ExecuteCommand(TBrowserCommand command) {
  const int count = BrowserCount();
  const int active = GetIndex();
  switch (command) {
    case bcPrevious:
      // Previous and next wrap around: with three pages, previous goes from 0 to 2, and next from
      // 2 to 0.
      if (count > 0) SetIndex(active <= 0 ? count - 1 : active - 1);
      break;
    case bcNext:
      if (count > 0) SetIndex(active < 0 || active >= count - 1 ? 0 : active + 1);
      break;
    case bcInsert:
    case bcInsertCursor:
    case bcInsertNext:
    case bcInsertTop:
    case bcInsertBottom: {
      if (active < 0) break;
      // Plain bcInsert is the case left over and becomes ipAuto.
      const TInsertPosition position = command == bcInsertCursor ? ipCursor
                                       : command == bcInsertNext ? ipNext
                                       : command == bcInsertTop  ? ipTop
                                       : command == bcInsertBottom ? ipBottom
                                                                 : ipAuto;
      TBaseBrowserForm* browser = Browser(active);
      InsertFrom(browser, browser->GetSelection(), position);
      break;
    }
    default:
      break;
  }
  // The index is read again because the switch may have changed the page: after bcNext the command
  // goes to the newly active browser.
  if (GetIndex() >= 0) Browser(GetIndex())->ExecuteBrowserCommand(command);
}

void TBrowserHostForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  // Only EXECUTE messages that carry data are looked at. The result is not used, so texts without
  // the browser prefix pass by without effect.
  if (message->GetMessageType() == QLatin1String("EXECUTE") && message->GetDataCount() > 0)
    ExecuteCommandText(message->GetData(0).toString());
}

}  // namespace velora
