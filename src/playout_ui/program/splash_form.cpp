#include "playout_ui/program/splash_form.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/png_image_store.h"

namespace velora {

namespace {

TSplashForm* gSplashForm = nullptr;

constexpr int kCloseAfterMs = 3000;

}  // namespace

TSplashForm* SplashForm() { return gSplashForm; }

TSplashForm::TSplashForm(const Ref<IInstanceData>& iInstance)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), fInstance(iInstance) {
  setObjectName(QStringLiteral("SplashForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Closing the splash never ends the program.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(404, 348);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);

  // The frame around the whole area.
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setGeometry(rect());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  imgJPG = new QLabel(this);
  imgJPG->setObjectName(QStringLiteral("imgJPG"));
  imgJPG->setAlignment(Qt::AlignCenter);
  imgJPG->setAttribute(Qt::WA_TranslucentBackground);
  try {
    // The picture is drawn to fit between the margins.
    imgJPG->setPixmap(QPixmap::fromImage(PNGStore().GetPNG(QStringLiteral("oem__splash"), -1, false, false)));
  } catch (const EPNGError&) {
    // A picture missing from the store leaves the splash without it; the start goes on.
  }
  QFont bold = font();
  bold.setBold(true);
  lblVersion = new QLabel(this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setAlignment(Qt::AlignCenter);
  lblVersion->setFont(bold);
  lblStatus = new QLabel(Tr("Initializing..."), this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setAlignment(Qt::AlignCenter);
  lblStatus->setFont(bold);
  layout->addWidget(imgJPG, 0, Qt::AlignHCenter | Qt::AlignTop);
  layout->addStretch(1);
  layout->addWidget(lblVersion);
  layout->addWidget(lblStatus);

  tim_Close = new QTimer(this);
  tim_Close->setObjectName(QStringLiteral("tim_Close"));
  tim_Close->setInterval(kCloseAfterMs);
  connect(tim_Close, &QTimer::timeout, this, [this] {
    tim_Close->stop();
    if (gSplashForm == this) gSplashForm = nullptr;
    close();
  });
  tim_Close->start();

  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance)) {
    if (IMessageDispatcher* dispatcher = fInstance->GetMessageDispatcher()) {
      // Catch-all: the logger's lines reach every such queue without observing the logger.
      fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TSplashForm"), true);
      fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, nullptr);
    }
    // The newest status line logged so far.
    if (Ref<ILogger> logger = services->GetLogger()) {
      Ref<ILogEntryList> entries = logger->GetEntries();
      TReadScope read(*entries);
      for (int i = entries->GetCount() - 1; i >= 0; --i) {
        Ref<ILogEntry> entry = entries->GetItem(i);
        if (entry->GetCategory() == lcStatus) {
          lblStatus->setText(entry->GetMessage());
          break;
        }
      }
    }
  }
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

TSplashForm::~TSplashForm() {
  fMessageQueue.reset();
  if (gSplashForm == this) gSplashForm = nullptr;
}

TSplashForm* TSplashForm::Splash(const Ref<IInstanceData>& iInstance) {
  auto* form = new TSplashForm(iInstance);
  gSplashForm = form;
  form->lblVersion->setText(QStringLiteral("Version ") + GetProgramVersionString(true, true));
  SetStatus(Tr("Initializing..."));
  form->DoSplash();
  return form;
}

void TSplashForm::SetStatus(const QString& iText) {
  if (gSplashForm) gSplashForm->ShowStatus(iText);
}

void TSplashForm::ShowStatus(const QString& text) {
  lblStatus->setText(text);
  lblStatus->repaint();
}

void TSplashForm::DoSplash() {
  show();
  // The window system puts a new window on screen only once it has been told and has answered;
  // the engine then starts on this thread without serving events, so the splash waits (briefly)
  // until it is really shown, or it would stay blank until the start is over.
  QElapsedTimer waited;
  waited.start();
  while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 500)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  repaint();
}

void TSplashForm::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() != QStringLiteral("LOGGER_SYSTEMLOG") || message->GetDataCount() < 2) return;
  if (message->GetData(0).toInt() != int(lcStatus)) return;
  ShowStatus(message->GetData(1).toString());
}

}  // namespace velora
