/*
 * Builds the layout variant of the main form, where the windows sit freely on one client area at
 * bounds read from the layout configuration. Windows are first adopted as children of that area;
 * on show they get their geometry, either directly or through a detached container that takes them
 * in. Each placed window or container is recorded with its z-order, and also handed to the
 * designer when design mode is on. The designer must therefore exist before anything is placed.
 * Closing starts with the base form's decision, and only a granted close lets the designer and the
 * containers close too.
 */
#include "playout_ui/layout/layout_main_form.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/tool_window.h"
#include "gui/ui_startup_values.h"
#include "playout_ui/browser/browser_host.h"
#include "playout_ui/cartwall/cartwall_form.h"
#include "playout_ui/layout/layout_designer.h"
#include "playout_ui/playlist/playback_form.h"
#include "playout_ui/players/player_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "playout_ui/playlist/progress_panel.h"

namespace velora {

namespace {

// Set by the form that creates a designer and cleared in its destructor, so it is null outside
// design mode.
TLayoutDesignerForm* gLayoutDesignerForm = nullptr;

constexpr int kCascadeStep = 20;
constexpr int kDefaultWidth = 200;
constexpr int kDefaultHeight = 100;

// The form's area: the background picture, when there is one, always fills it.
class TLayoutClient final : public QWidget {
 public:
  explicit TLayoutClient(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("pnlClient")); }
  QLabel* background = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (background) background->setGeometry(rect());
  }
};

}  // namespace

TLayoutDesignerForm* LayoutDesignerForm() { return gLayoutDesignerForm; }

// ---- detached container ------------------------------------------------------------------------

TDetachedScreenObjectContainerForm::TDetachedScreenObjectContainerForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance)) {
  setObjectName(QStringLiteral("DetachedScreenObjectContainerForm"));
  // A window of its own (not a tool window of the form), without a close button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  setWindowTitle(GetProductName());
}

// Reparenting hides a widget in Qt, hence the explicit show at the end. The window fills the
// container from here on, because resizeEvent repeats the geometry.
void TDetachedScreenObjectContainerForm::Hold(QWidget* window) {
  fHeld = window;
  window->setParent(this);
  window->setGeometry(rect());
  window->show();
}

void TDetachedScreenObjectContainerForm::closeEvent(QCloseEvent* event) {
  // The operator cannot close it; it goes with the main form.
  if (!fCloseAllowed) event->ignore();
}

// Alt+F4 is accepted here and goes no further; other keys take the base form's handling.
void TDetachedScreenObjectContainerForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 && event->modifiers().testFlag(Qt::AltModifier)) {
    event->accept();
    return;
  }
  TBaseInstanceForm::keyPressEvent(event);
}

// Resize events can arrive before Hold has been called, when there is no window to fit yet.
void TDetachedScreenObjectContainerForm::resizeEvent(QResizeEvent* event) {
  TBaseInstanceForm::resizeEvent(event);
  if (fHeld) fHeld->setGeometry(rect());
}

// ---- the form ------------------------------------------------------------------------------------

TLayoutMainForm::TLayoutMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : TMainForm(std::move(iInstance), iParent) {
  fClient = new TLayoutClient(this);
  setCentralWidget(fClient);
  // The toolbar is placed like every other window.
  tbMain->setParent(fClient);
  tbMain->show();

  // Comes before FormCreate and any placing, because PlaceControl enters a window into the
  // designer's list only if the designer already exists.
  fShowLayoutDesigner = LayoutDesignMode();
  if (fShowLayoutDesigner) {
    fDesigner = new TLayoutDesignerForm(this, InstanceData(), fClient);
    gLayoutDesignerForm = fDesigner;
    fDesigner->show();
  }

  FormCreate();
  LoadBackground();
}

TLayoutMainForm::~TLayoutMainForm() {
  // The designer writes its own settings while the instance is alive; the containers go with the
  // form's children, after the base has freed the windows they hold.
  if (gLayoutDesignerForm == fDesigner) gLayoutDesignerForm = nullptr;
  delete fDesigner;
  fDesigner = nullptr;
}

// An empty setting means no background. A picture that cannot be read is reported to the operator,
// and the form carries on without one.
void TLayoutMainForm::LoadBackground() {
  const QString stored =
      Config().ReadString(SkinCategory(), QStringLiteral("MainWindow"), QStringLiteral("Background"), QString());
  if (stored.isEmpty()) return;
  QString file = stored;
  // Without instance services there is no root folder to expand against, so the stored path is
  // used as it stands.
  if (IInstanceServices* services = GuiServices(InstanceData())) file = ExpandDataFolder(services->GetRootFolder(), stored);
  file.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QImageReader reader(file);
  const QImage image = reader.read();
  if (image.isNull()) {
    QMessageBox::critical(this, GetProductName(), FillS(Tr("Error loading skin: %s"), {reader.errorString()}));
    return;
  }
  fBackground = new QLabel(fClient);
  fBackground->setObjectName(QStringLiteral("fBackground"));
  fBackground->setScaledContents(true);
  fBackground->setPixmap(QPixmap::fromImage(image));
  fBackground->setGeometry(fClient->rect());
  // The cast holds because the constructor creates fClient as a TLayoutClient. Once this pointer
  // is set, its resizeEvent keeps the picture at full size.
  static_cast<TLayoutClient*>(fClient)->background = fBackground;
  // Windows already on the area would otherwise be covered, since a new child widget starts on top
  // of its siblings.
  fBackground->lower();
  fBackground->show();
}

// Makes the window a child of the area, which is also what PlaceControl checks before it allows
// detaching. The reparenting hides the window, so it has to be shown again afterwards.
void TLayoutMainForm::Adopt(QWidget* iWindow) {
  iWindow->setParent(fClient);
  // Its former place's sizing rules do not hold here: the layout gives the size.
  iWindow->setMinimumSize(0, 0);
  iWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  iWindow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void TLayoutMainForm::PlacePlaylistForm(int iIndex) { Adopt(fPlaybackForm.at(iIndex)); }

void TLayoutMainForm::PlacePlayerForm(int iPlaylist, int iPlayer) { Adopt(fPlayer.at(iPlaylist).at(iPlayer)); }

void TLayoutMainForm::PlaceCartwallForm() { Adopt(fCartWallForm); }

// Gets its bounds at once; PlaceAtFirstShow does not deal with the progress panel.
void TLayoutMainForm::PlaceProgressPanel() {
  Adopt(fProgressPanel);
  PlaceControl(QStringLiteral("ProgressBar"), fProgressPanel);
}

// A browser in a separate window keeps its parent and is skipped by PlaceAtFirstShow as well, but
// it is still the control to show or hide.
void TLayoutMainForm::PlaceBrowserForm() {
  if (!fBrowserSeparateWindow) Adopt(fBrowserForm);
  fBrowserShowHideControl = fBrowserForm;
}

void TLayoutMainForm::PlaceScreenObject(TBaseToolWindowForm* iForm) {
  Adopt(iForm);
  iForm->show();
}

// Returns null when the window is not held by a container.
TDetachedScreenObjectContainerForm* TLayoutMainForm::ContainerOf(QWidget* iWindow) const {
  for (TDetachedScreenObjectContainerForm* container : fContainers)
    if (container->Held() == iWindow) return container;
  return nullptr;
}

// Gives a window its stored bounds and z-order. For a detached window these apply to its
// container, and the container is what the designer and fZOrders receive.
void TLayoutMainForm::PlaceControl(const QString& iSection, QWidget* iWindow) {
  IConfiguration& config = Config();
  QWidget* placed = iWindow;
  // Only a window on the form itself can leave it; one docked elsewhere stays where it is.
  const bool detached = iWindow->parentWidget() == fClient &&
                        config.ReadOnOff(ccLayout, iSection, QStringLiteral("Detached"), false);
  if (detached) {
    // A child of the form (so that it goes after the windows it holds), yet a window of its own.
    auto* container = new TDetachedScreenObjectContainerForm(this, InstanceData());
    container->setWindowFlags(container->windowFlags() | Qt::Window);
    container->Hold(iWindow);
    container->show();
    fContainers.push_back(container);
    placed = container;
  }
  // Windows without stored bounds are staggered so that they do not hide each other: with two
  // placed before it, the third lands at 40, 40 with a size of 200 by 100.
  const int cascade = kCascadeStep * fControlCount;
  placed->setGeometry(config.ReadInteger(ccLayout, iSection, QStringLiteral("Left"), cascade),
                      config.ReadInteger(ccLayout, iSection, QStringLiteral("Top"), cascade),
                      config.ReadInteger(ccLayout, iSection, QStringLiteral("Width"), kDefaultWidth),
                      config.ReadInteger(ccLayout, iSection, QStringLiteral("Height"), kDefaultHeight));
  // The default is the number of windows recorded so far, so without stored values later windows
  // get higher numbers.
  const int zOrder = config.ReadInteger(ccLayout, iSection, QStringLiteral("ZOrder"), int(fZOrders.size()));
  ++fControlCount;
  if (fShowLayoutDesigner && fDesigner) fDesigner->AddControl(iSection, placed, detached, zOrder);
  fZOrders.emplace_back(placed, zOrder);
}

// The order of the calls matters for windows without stored values, as it decides their cascade
// offset and default z-order.
void TLayoutMainForm::PlaceAtFirstShow() {
  if (!fBrowserSeparateWindow && fBrowserForm) PlaceControl(QStringLiteral("Browser"), fBrowserForm);
  PlaceControl(QStringLiteral("Toolbar"), tbMain);
  for (int i = 0; fToolWindows && i < fToolWindows->GetCount(); ++i) {
    Ref<IToolWindow> entry = fToolWindows->GetItem(i);
    if (!entry || !entry->GetEnabled()) continue;
    // The section uses the index in the full list, so skipped entries leave gaps: if entry 1 is
    // disabled, entry 2 is still ScreenObject2 and keeps its settings.
    PlaceControl(QStringLiteral("ScreenObject%1").arg(i), entry->GetForm());
  }
  for (int i = 0; i < PlaylistCount(); ++i) {
    fPlaybackForm[i]->show();
    PlaceControl(QStringLiteral("Playlist%1").arg(i), fPlaybackForm[i]);
    for (size_t p = 0; p < fPlayer[i].size(); ++p) {
      fPlayer[i][p]->show();
      // Playlist and player are both counted from zero, so the second player of the first playlist
      // reads section Player0_1.
      PlaceControl(QStringLiteral("Player%1_%2").arg(i).arg(p), fPlayer[i][p]);
    }
  }
  if (fCartWallForm && !fCartWallWindow) {
    fCartWallForm->setVisible(true);
    PlaceControl(QStringLiteral("Cartwall"), fCartWallForm);
    // Must follow PlaceControl, because Hold shows the window it takes in and would override the
    // startup option.
    fCartWallForm->setVisible(fCartwallWindowOptions.Contains(cwwoOpenAtStartup));
  }
}

// Placing comes first, as the stacking below needs the complete list of windows. The stacking is
// applied again at every show, by the designer if there is one.
void TLayoutMainForm::showEvent(QShowEvent* event) {
  if (fFirstShow) PlaceAtFirstShow();
  TMainForm::showEvent(event);
  if (fShowLayoutDesigner && fDesigner)
    fDesigner->ZOrderChanged();
  else
    ApplyZOrder(fZOrders);
}

// A refused close returns early, so the designer and the containers go on refusing to close while
// the form stays open.
void TLayoutMainForm::closeEvent(QCloseEvent* event) {
  TMainForm::closeEvent(event);
  if (!event->isAccepted()) return;
  // The application closes every window when it ends; the windows that refuse the operator's
  // close must not keep it running.
  if (fDesigner) fDesigner->AllowClose();
  for (TDetachedScreenObjectContainerForm* container : fContainers) container->AllowClose();
}

// A refusal by the base form ends the matter before the designer asks about unsaved layout
// changes. Without a designer the base form's consent is enough.
bool TLayoutMainForm::SaveConfirmation() {
  if (!TMainForm::SaveConfirmation()) return false;
  return !fShowLayoutDesigner || !fDesigner || fDesigner->SaveConfirmation();
}

}  // namespace velora
