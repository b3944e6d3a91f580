/*
 * Lets the operator edit the first item of a chosen playlist in a dialog embedded beside the
 * browsers. RunWindow publishes the instance, starts the services, then builds the form and runs
 * the event loop until it closes. An insert from the browser host and a drop on the right panel
 * both end in TagPlaylist, which frees the open dialogs before it makes a new one. The form reads
 * the browser preset when built and writes it when destroyed; the window position is restored at
 * the first show and saved at destruction.
 */
#include "playout_ui/main/tag_main_window.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/browsers/browser_base.h"
#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/clipboard.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"
#include "gui/system_log_viewer.h"
#include "model/playlist.h"
#include "playout_ui/browser/browser_host.h"

namespace velora {

namespace {

// Saving and restoring the window position both use this key; if the two differed, the saved
// position would not be found again.
const QString kPlacement = QStringLiteral("TagMain");

// Made at the first call, so it does not depend on the order in which static objects start. The
// reference lets the getter and the setter share one variable.
Ref<IInstanceData>& TagInstance() {
  static Ref<IInstanceData> instance;
  return instance;
}

QString TaggerTitle() { return GetProductName() + QLatin1Char(' ') + Tr("File Tagger"); }

}  // namespace

Ref<IInstanceData> CurrentTagInstance() { return TagInstance(); }
void SetCurrentTagInstance(Ref<IInstanceData> instance) { TagInstance() = std::move(instance); }

// The name is appended without a separator, so the root folder must end with one: "/data/" gives
// "/data/VeloraTag.vrb". Without services the bare file name is left, which is relative to the
// working directory.
QString TagBrowserPresetFile(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  return (services ? services->GetRootFolder() : QString()) + QStringLiteral("VeloraTag.vrb");
}

void StartTaggingServices(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  if (!services) return;
  if (services->GetOptions().Contains(goRemotesForTagging))
    if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->SetActive(true);
  if (Ref<IDatabaseList> databases = services->GetDatabases()) databases->ConnectAllSync();
}

// --- the form

TTagFilesForm::TTagFilesForm(Ref<IInstanceData> instance) : QWidget(nullptr), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("TagFilesForm"));
  setWindowTitle(TaggerTitle());
  auto* layout = new QHBoxLayout(this);
  pnlBrowser = new QWidget(this);
  pnlBrowser->setObjectName(QStringLiteral("pnlBrowser"));
  auto* browserLayout = new QVBoxLayout(pnlBrowser);
  browserLayout->setContentsMargins(0, 0, 0, 0);
  pnlRight = new QFrame(this);
  pnlRight->setObjectName(QStringLiteral("pnlRight"));
  auto* rightLayout = new QGridLayout(pnlRight);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  lblRight = new QLabel(Tr("Double click an audio file to start tagging."), pnlRight);
  lblRight->setObjectName(QStringLiteral("lblRight"));
  lblRight->setAlignment(Qt::AlignCenter);
  lblRight->setWordWrap(true);
  rightLayout->addWidget(lblRight, 0, 0);
  sbRight = new QScrollArea(pnlRight);
  sbRight->setObjectName(QStringLiteral("sbRight"));
  sbRight->setFrameShape(QFrame::NoFrame);
  sbRight->setWidgetResizable(true);
  sbRight->hide();
  // Same grid cell as the label, so the two lie on top of each other and one is hidden whenever
  // the other shows; TagPlaylist and its handler for the dialog's end switch them.
  rightLayout->addWidget(sbRight, 0, 0);
  // The design's proportions: the browsers beside a dialog of 780 pixels.
  layout->addWidget(pnlBrowser, 228);
  layout->addWidget(pnlRight, 780);
  // 228 + 780 = 1008, so at the design width one stretch unit is about one pixel; on other widths
  // the panels keep that ratio.
  FitToScreen(this, QSize(1008, 621));

  // The panel is a plain QFrame without handlers of its own: accepting drops makes Qt send it drag
  // events, and the filter brings them to eventFilter.
  pnlRight->setAcceptDrops(true);
  pnlRight->installEventFilter(this);

  // The host's look (old or new) follows its options; it lives inside the panel, never as a window
  // of its own.
  fBrowserHost = new TBrowserHostForm(this, fInstance, false);
  fBrowserHost->setParent(pnlBrowser);
  browserLayout->addWidget(fBrowserHost);
  // Changing a widget's parent hides it, so it has to be shown again.
  fBrowserHost->show();
  fBrowserHost->OnInsert = [this](TBrowserHostForm* host, const Ref<IPlaylist>& items, TInsertPosition position) {
    TagPlaylist(host, items, position);
  };

  // A missing or broken preset is no error: the browsers read before the failure stay.
  try {
    fBrowserHost->LoadFromFile(TagBrowserPresetFile(fInstance));
  } catch (const std::exception&) {
  }
  // The count decides, not whether loading threw: a preset that fails after two browsers keeps
  // those two and gets no folder tree, while an empty one that loads well gets it.
  if (fBrowserHost->BrowserCount() == 0) {
    IInstanceServices* services = GuiServices(fInstance);
    IFactory* factory = services ? services->GetFactory() : nullptr;
    const auto classes = factory ? factory->GetClasses(QString::fromLatin1(IID_IDirectoryTreeBrowser))
                                 : std::vector<Ref<IFactoryClass>>{};
    // Only the first class is tried. If there is none, if it is not a directory browser class or
    // if it creates nothing, the host stays empty.
    if (!classes.empty())
      if (auto directoryClass = std::dynamic_pointer_cast<IDirectoryBrowserClass>(classes.front())) {
        // The user's desktop folder, where a fresh tagger starts looking.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (TBaseBrowserForm* browser = directoryClass->CreateInstanceDirectory(fInstance, desktop))
          fBrowserHost->AddBrowser(browser);
      }
  }

  ShowInitializationErrors(this, fInstance, TaggerTitle());
}

TTagFilesForm::~TTagFilesForm() {
  // A preset that cannot be written (a read-only root folder) is logged; it must not take the
  // process down while the window is being destroyed.
  try {
    // Has to come before the host is deleted below, because the host writes out the browsers it
    // holds.
    fBrowserHost->SaveToFile(TagBrowserPresetFile(fInstance));
  } catch (const std::exception& error) {
    // The program's own exceptions carry their text as a QString; for others the bytes of what()
    // are read in the local 8-bit encoding.
    const auto* own = dynamic_cast<const Exception*>(&error);
    LogToInstance(fInstance, lcError,
                  FillS(Tr("Error saving %s: %s"), {TagBrowserPresetFile(fInstance),
                                                    own ? own->Message() : QString::fromLocal8Bit(error.what())}));
  }
  if (IInstanceServices* services = GuiServices(fInstance))
    if (Ref<IConfiguration> config = services->GetConfig()) SaveFormPosition(*config, kPlacement, this);
  // Freed here, while the label and the scroll area still exist, because the dialog's destroyed
  // handler uses both.
  FreeItemDialogs();
  // As a child of the panel the host would be deleted by ~QWidget anyway, but only after fInstance
  // and the other members are gone.
  delete fBrowserHost;
  fBrowserHost = nullptr;
}

// The cast holds because TagPlaylist alone sets fItemDialog, to this very type. The QPointer turns
// null by itself when the dialog is deleted.
TEditPlaylistItemForm* TTagFilesForm::ItemDialog() const {
  return static_cast<TEditPlaylistItemForm*>(fItemDialog.data());
}

void TTagFilesForm::FreeItemDialogs() {
  // The process-wide list, always its first entry, until none is left.
  for (;;) {
    // Fetched anew in each round since a deletion changes the list. The loop can end only if a
    // deleted dialog leaves the list, and it also closes dialogs opened elsewhere in the process.
    const auto& open = OpenEditPlaylistItemForms();
    if (open.empty()) break;
    delete open.front().data();
  }
}

void TTagFilesForm::TagPlaylist(TBrowserHostForm*, const Ref<IPlaylist>& playlist, TInsertPosition) {
  // Runs before the check, so a null or empty playlist still closes the dialog that was open.
  FreeItemDialogs();
  if (!playlist || playlist->GetCount() < 1) return;
  TEditPlaylistItemForm* dialog = nullptr;
  try {
    // Only item 0 is opened; of a playlist with five items the other four are ignored.
    dialog = new TEditPlaylistItemForm(nullptr, fInstance, playlist->GetItem(0), nullptr, omPlayback, false, false,
                                       false);
    // Embedded without a frame of its own, filling the panel; where the screen is too small for
    // the dialog's least size (large scale factors) the panel scrolls instead of pushing the
    // window off the screen.
    dialog->setParent(sbRight);
    // The scroll area owns the dialog from here on. It would delete a widget set earlier, but
    // FreeItemDialogs has already done that.
    sbRight->setWidget(dialog);
    lblRight->hide();
    sbRight->show();
    fItemDialog = dialog;
    // With the label as context the connection ends when the label dies, so the handler cannot run
    // on it afterwards. The hint returns only when no item dialog is left open.
    QObject::connect(dialog, &QObject::destroyed, lblRight, [this] {
      if (!OpenEditPlaylistItemForms().empty()) return;
      sbRight->hide();
      lblRight->show();
    });
    dialog->show();
  } catch (const std::exception&) {
    // The panel stays empty; the choice simply did not open.
    delete dialog;
    sbRight->hide();
    lblRight->show();
  }
}

bool TTagFilesForm::pnlRightDragOver(QObject* source) const {
  // Qt gives a null source for drags from other programs; the cast then yields null and the drag
  // is refused.
  auto* drag = dynamic_cast<ISerializableListDragSource*>(source);
  try {
    return drag && drag->HasDragData(QString::fromLatin1(IPlaylist::IID));
  } catch (const std::exception&) {
    return false;
  }
}

void TTagFilesForm::pnlRightDragDrop(QObject* source) {
  // Repeated although eventFilter has checked, since this method is public; it also makes sure
  // that the cast below is not null.
  if (!pnlRightDragOver(source)) return;
  auto* drag = dynamic_cast<ISerializableListDragSource*>(source);
  auto playlist = std::dynamic_pointer_cast<IPlaylist>(drag->GetDragData(QString::fromLatin1(IPlaylist::IID)));
  TagPlaylist(nullptr, playlist, ipAuto);
}

bool TTagFilesForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlRight) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (pnlRightDragOver(drag->source())) {
          // Set to copy whatever action was proposed, so that the source does not take the drag
          // for a move and remove its items.
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!pnlRightDragOver(drop->source())) {
          drop->ignore();
          return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        QObject* source = drop->source();
        pnlRightDragDrop(source);
        return true;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TTagFilesForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also come when the window is shown again later; repeating the restore would undo
  // the operator's moving and sizing.
  if (!fFirstShow) return;
  fFirstShow = false;
  ApplyInstanceIcon(fInstance, this);
  if (IInstanceServices* services = GuiServices(fInstance))
    if (Ref<IConfiguration> config = services->GetConfig()) RestoreFormPosition(*config, kPlacement, this, false);
}

// --- the main window

TTagMainWindow::TTagMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_02")) {}

const TMainWindowClass& TTagMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TTagMainWindow>(QStringLiteral("TTagMainWindow"));
  return cls;
}

void TTagMainWindow::RunWindow(const Ref<IStrings>&) {
  SetCurrentTagInstance(fInstance);
  StartTaggingServices(fInstance);
  {
    // The inner block destroys the form, which saves preset and position, before the current
    // instance is cleared.
    TTagFilesForm form(fInstance);
    // Counts this window among those whose closing, once the last is closed, quits the application
    // and so lets exec() return.
    form.setAttribute(Qt::WA_QuitOnClose, true);
    form.show();
    QApplication::exec();
  }
  SetCurrentTagInstance(nullptr);
}

void UseFileTagger() { SetTagRoleWindowClass(TTagMainWindow::WindowClass()); }

}  // namespace velora
