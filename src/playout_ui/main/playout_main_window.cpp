#include "playout_ui/main/playout_main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/base_instance_form.h"
#include "model/playout_instance.h"
#include "playout_ui/main/auto_main_form.h"
#include "playout_ui/layout/layout_main_form.h"
#include "playout_ui/layout/layout_skin_module.h"
#include "playout_ui/main/playout_config_pages.h"
#include "playout_ui/program/single_process.h"
#include "playout_ui/program/splash_form.h"
#include "gui/termination_signals.h"

namespace velora {

namespace {

Ref<IPlayoutInstance> gCurrentPlayoutInstance;
bool gLayoutDesignMode = false;
QString gMainWindowClassName;

// Ends the GUI loop once the main form has closed. The form decides in its own close handler
// whether a close is granted (questions, passwords); the event is handed to it here first so that
// its verdict can be read, and only a granted close ends the loop. Hiding the form (to the tray)
// is no close, and closing any other window never ends the program.
class TCloseWatch final : public QObject {
public:
  explicit TCloseWatch(QWidget* form) : QObject(form) { form->installEventFilter(this); }

  // The form's close was granted. A close before the loop runs (the form's first show opens
  // dialogs of its own) cannot end a loop that has not begun: the loop is then not entered.
  bool Closed() const { return fClosed; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || watched != parent()) return false;
    // QObject::event is public and dispatches to the form's own handler.
    watched->event(event);
    if (event->isAccepted()) {
      fClosed = true;
      QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return true;
  }

private:
  bool fClosed = false;
};

// Turns down the modal windows that are open (the start-up's error list, a question): each runs
// a loop of its own that the main form's close would wait behind, and an open one refuses the
// application's quit.
void EndModalWindows() {
  // Bounded: a window that stays open is left alone rather than tried forever.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else if (auto* form = dynamic_cast<TBaseInstanceForm*>(modal); form && form->IsShownModal())
      form->CloseModal(TBaseInstanceForm::mrCancel);
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) return;
  }
}

}  // namespace

Ref<IPlayoutInstance> CurrentPlayoutInstance() { return gCurrentPlayoutInstance; }
void SetCurrentPlayoutInstance(Ref<IPlayoutInstance> iInstance) { gCurrentPlayoutInstance = std::move(iInstance); }
bool LayoutDesignMode() { return gLayoutDesignMode; }
void SetLayoutDesignMode(bool iValue) { gLayoutDesignMode = iValue; }
QString MainWindowClassName() { return gMainWindowClassName; }

// --- the playout windows -----------------------------------------------------------------------

TBasePlayoutMainWindow::TBasePlayoutMainWindow(QString iRootFolder, QString iMode, QString iIconText,
                                               QString iInstanceName)
    : TPlayoutEngineMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText),
                               std::move(iInstanceName)) {}

TBasePlayoutMainWindow::~TBasePlayoutMainWindow() {
  fSignals.reset();
  fGuard.reset();
  SetCurrentPlayoutInstance(nullptr);
}

bool TBasePlayoutMainWindow::BeforeEngineStart() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  SetCurrentPlayoutInstance(std::dynamic_pointer_cast<IPlayoutInstance>(fInstance));
  // From here on a termination signal ends the role in order: before the form exists it is kept
  // and closes the form as soon as the loop runs (a later process that ends anyway ignores it).
  fSignals = std::make_unique<TTerminationSignals>([this] {
    if (fMainForm)
      EndOnSignal();
    else
      fTerminationPending = true;
  });

  // Only one process per root folder: a later one brings the running one forward and ends.
  gMainWindowClassName = SingleProcessName(fRootFolder);
  fGuard = std::make_unique<TSingleProcessGuard>(gMainWindowClassName);
  switch (fGuard->Acquire()) {
    case TSingleProcessGuard::TResult::First:
      break;
    case TSingleProcessGuard::TResult::Running:
      SetCurrentPlayoutInstance(nullptr);
      return false;
    case TSingleProcessGuard::TResult::NoAnswer:
      SetCurrentPlayoutInstance(nullptr);
      fEndMessage = QStringLiteral("Another process runs on the root folder %1 but does not answer.").arg(fRootFolder);
      return false;
  }
  fGuard->OnRestoreRequest = [this] {
    // Before the form exists the start is still going on; the form shows itself when it is made.
    if (fMainForm) fMainForm->RestoreApplication();
  };

  // The application: its name is the instance's when one is configured. (No display name: the
  // platform would append it to every window caption, which already names the program.)
  const QString instanceName = services ? services->GetInstanceName() : QString();
  QCoreApplication::setApplicationName(instanceName.isEmpty() ? GetProductName() : instanceName);
  // The loop ends with the main form only (see TCloseWatch).
  QApplication::setQuitOnLastWindowClosed(false);

  // The application icon from the configured file; a file that cannot be read ends the start.
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    const QString stored = config->ReadString(ccGUI, QStringLiteral("Instance"), QStringLiteral("Icon"), QString());
    if (!stored.isEmpty()) {
      QString file = ExpandDataFolder(fRootFolder, stored);
      file.replace(QLatin1Char('\\'), QLatin1Char('/'));
      QImageReader reader(file);
      const QImage image = reader.read();
      if (image.isNull()) throw EMessage(FillS(Tr("Cannot load the icon %s: %s"), {file, reader.errorString()}));
      QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
  }

  // With an icon text there is never a splash screen.
  if (fIconText.isEmpty() && services && services->GetOptions().Contains(goSplashScreen)) TSplashForm::Splash(fInstance);
  return true;
}

void TBasePlayoutMainWindow::RunOperatorInterface() {
  std::unique_ptr<TMainForm> form = DoCreateForm();
  fMainForm = form.get();
  if (OnFormCreated) OnFormCreated(*form);
  auto* watch = new TCloseWatch(form.get());
  // A termination signal that came while the engine started closes the form as soon as a loop
  // runs: the loop of a dialog the form's first show opens, or the program's own.
  if (fTerminationPending) QTimer::singleShot(0, form.get(), [this] { EndOnSignal(); });
  form->show();
  // The splash stays in front of the form for its remaining time.
  if (TSplashForm* splash = SplashForm()) splash->raise();
  if (!watch->Closed()) QApplication::exec();

  // The form's destroy handler runs while the instance is still alive; the splash, when the loop
  // ended before its time, goes with it.
  delete SplashForm();
  fMainForm = nullptr;
  form.reset();
  SetCurrentPlayoutInstance(nullptr);
}

void TBasePlayoutMainWindow::EndOnSignal() {
  EndModalWindows();
  if (fMainForm) fMainForm->CloseWithoutQuestions();
}

const TMainWindowClass& TPlayoutMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TPlayoutMainWindow>(QStringLiteral("TPlayoutMainWindow"));
  return cls;
}

std::unique_ptr<TMainForm> TPlayoutMainWindow::DoCreateForm() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  const bool designed = config && config->ConfigExists(ccLayout) && GetModule<ILayoutSkinModule>(fInstance, false);
  if (!designed) return std::make_unique<TAutoMainForm>(CurrentPlayoutInstance());
  SetLayoutDesignMode(false);
  return std::make_unique<TLayoutMainForm>(CurrentPlayoutInstance());
}

const TMainWindowClass& TDesignerMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TDesignerMainWindow>(QStringLiteral("TDesignerMainWindow"));
  return cls;
}

std::unique_ptr<TMainForm> TDesignerMainWindow::DoCreateForm() {
  SetLayoutDesignMode(true);
  return std::make_unique<TLayoutMainForm>(CurrentPlayoutInstance());
}

void UsePlayoutOperatorInterface() {
  SetPlayoutRoleWindowClass(TPlayoutMainWindow::WindowClass());
  SetPlayoutModuleForms(PlayoutConfigPageAttributes());
}

}  // namespace velora
