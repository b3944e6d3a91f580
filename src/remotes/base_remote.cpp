#include "remotes/base_remote.h"

#include "application/instance_services.h"
#include "application/redaction.h"
#include "application/standard_actions.h"
#include "framework/error_log.h"
#include "framework/threads.h"

namespace velora {

namespace {
// Between two tries of a start that failed.
constexpr uint32_t kRetryIntervalMs = 10000;
}  // namespace

TBaseRemote::TBaseRemote(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}

TBaseRemote::~TBaseRemote() { StopBeforeDestruction(); }

const TClassInfo& TBaseRemote::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseRemote>({ClassDescriptionAttribute(QStringLiteral("Remote control"))});
  return info;
}

const TPersistentClass& TBaseRemote::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseRemote>(
      &TConfigObject::PersistentClass(), [](TFieldTable<TBaseRemote>& f) { f.XMLNodeName(QStringLiteral("Remote")); });
  return cls;
}

std::unique_ptr<TMessageQueue> TBaseRemote::CreateMessageQueue() { return NewDefaultQueue(); }

void TBaseRemote::ExecuteCommand(const QString& iCommand) {
  if (iCommand.isEmpty()) return;
  PostChangeMessage(QStringLiteral("REMOTE_COMMAND"), {iCommand});
}

IInstanceServices* TBaseRemote::Services() const { return dynamic_cast<IInstanceServices*>(GetInstance().get()); }

bool TBaseRemote::IsStarted() const { return fStarted.load(std::memory_order_acquire); }

void TBaseRemote::DoActivate() {
  fLastError.clear();
  TryStart();
}

void TBaseRemote::DoDeactivate() {
  // The retry thread waits for the update lock with a timeout and looks for its end meanwhile,
  // so it can be joined while this thread holds the lock.
  fRetryThread.reset();
  if (!fStarted) return;
  fStarted = false;
  StopRemote();
}

void TBaseRemote::TryStart() {
  try {
    StartRemote();
    fStarted = true;
    fLastError.clear();
  } catch (const std::exception& error) {
    const QString text = ErrorText(error);
    if (text != fLastError) {
      fLastError = text;
      // The caption tells two remotes of one kind apart ("Serial port (COM3)"); it and the error
      // may name addresses with credentials.
      LogFrameworkError(
          RedactSecrets(QStringLiteral("Error (de-)activating object \"%1\": %2").arg(GetCaption(), text)));
      CreateBugReport(GetInstance());
    }
    if (!fRetryThread)
      fRetryThread = std::make_unique<TSimpleThread>(false, [this](TThreadControl& thread) { RetryLoop(thread); },
                                                     QStringLiteral("RemoteRetry"));
  }
}

void TBaseRemote::RetryLoop(TThreadControl& thread) {
  for (;;) {
    thread.WaitForEvent(kRetryIntervalMs);
    if (thread.Terminated()) return;
    while (!BeginUpdateWithTimeout(100))
      if (thread.Terminated()) return;
    bool done = true;
    try {
      if (!thread.Terminated() && IsRunning() && !fStarted) TryStart();
      done = fStarted || !IsRunning();
    } catch (...) {
    }
    EndUpdate();
    if (done) return;
  }
}

}  // namespace velora
