/*
 * Runs one board from a worker thread. StartRemote loads the vendor library and gives the thread a
 * copy of the settings; the thread opens the board, reads it in a loop, compares each reading with
 * the one before and reopens the board after an error. Output calls go the other way: Enqueue
 * stores them under fQueueMutex and wakes the thread, which sends them before its next read. Where
 * both locks are needed, the library lock is taken first, then the queue mutex. StopRemote joins
 * the thread, which closes an open board as it ends.
 */
#include "remotes/k8055.h"

#include "application/standard_actions.h"
#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/threads.h"
#include "remotes/vendor_library.h"

namespace velora {

namespace {

const QString kK8055Library = QStringLiteral("libk8055d.so");
// Each name passed to Entry is listed here. The function types below have to match the library's C
// signatures, since the compiler cannot check them against a symbol found by name.
const std::vector<const char*> kK8055EntryPoints = {"OpenDevice",          "CloseDevice",       "SetCurrentDevice",
                                                    "ReadAllDigital",      "SetDigitalChannel", "ClearDigitalChannel",
                                                    "ClearAllDigital"};
using TOpenDevice = long (*)(long);
using TCloseDevice = void (*)();
using TSetCurrentDevice = long (*)(long);
using TReadAllDigital = long (*)();
using TChannelCall = void (*)(long);
using TClearAllDigital = void (*)();

// The library works on one current device: every call of every board runs under this lock.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

// Runs before input - 1 is used as an array index, so that 0 or 6 raises instead of reaching
// outside the five entries.
void CheckInput(int input) {
  if (input < 1 || input > IK8055Remote::kInputs)
    throw ERangeError(QStringLiteral("Input %1 out of range (1..%2)").arg(input).arg(IK8055Remote::kInputs));
}

// Input 3 going on gives "Port3on". DoGetConfig and DoSetConfig share these keys, so changing the
// format would lose the commands in stored configurations.
QString InputKey(int input, bool state) {
  return QStringLiteral("Port%1%2").arg(input).arg(state ? QStringLiteral("on") : QStringLiteral("off"));
}

}  // namespace

// One board from open to close. A board that cannot be opened (not connected, another address)
// is tried again every kReopenIntervalMs while the remote runs; each distinct error is logged once.
class TK8055Remote::TPollThread {
public:
  TPollThread(TK8055Remote& remote, TPollSettings settings)
      : fRemote(remote),
        fSettings(std::move(settings)),
        fThread(true, [this](TThreadControl& thread) { Run(thread); }, QStringLiteral("K8055Remote PollThread")) {
    // Started in the body, when all members are built: Run uses fRemote and fSettings at once.
    fThread.Start();
  }
  void Wake() { fThread.SignalEvent(); }

private:
  template <typename F>
  F Entry(const char* name) const {
    return fSettings.library->EntryPoint<F>(name);
  }

  // One pass opens the board if necessary, sends queued outputs, reads the inputs and runs the
  // commands. An exception from any of these steps ends in the handler below, which closes the
  // board and waits before the next try.
  void Run(TThreadControl& thread) {
    const long address = fSettings.address;
    long previous = 0;
    bool open = false;
    QString lastError;
    while (!thread.Terminated()) {
      try {
        if (!open) {
          std::lock_guard lock(LibraryLock());
          const long result = Entry<TOpenDevice>("OpenDevice")(address);
          // The library answers a successful open with the address itself; for address 2, a result
          // of -1 or any other number counts as a failure.
          if (result != address) throw EMessage(QStringLiteral("OpenDevice(%1): %2").arg(address).arg(result));
          open = true;
          previous = 0;  // inputs that are on at the start fire once
          // Forgetting the text here means that the same error is logged again if it returns after
          // the board had worked.
          lastError.clear();
        }
        long inputs = 0;
        {
          std::lock_guard lock(LibraryLock());
          // Another board's thread may have selected its own device since the last pass, so the
          // selection is repeated under the same lock as the calls that depend on it.
          Entry<TSetCurrentDevice>("SetCurrentDevice")(address);
          PerformPending();
          inputs = Entry<TReadAllDigital>("ReadAllDigital")();
        }
        // Runs outside the library lock, so a slow command does not hold up the other boards. With
        // previous 1 (input 1 on) and inputs 5 (inputs 1 and 3 on), only bit 4 differs and
        // commands[2][1] runs.
        for (int input = 1; input <= kInputs; ++input) {
          const long bit = 1L << (input - 1);
          if ((inputs & bit) != (previous & bit))
            fRemote.ExecuteCommand(fSettings.commands[size_t(input - 1)][(inputs & bit) ? 1 : 0]);
        }
        previous = inputs;
        // Ends after the interval or as soon as Enqueue wakes the thread, so a queued output need
        // not wait for the next regular poll.
        thread.WaitForEvent(fSettings.interval);
      } catch (const std::exception& error) {
        const QString text = ErrorText(error);
        if (text != lastError) {
          lastError = text;
          LogToInstance(fRemote.GetInstance(), lcError, QStringLiteral("K8055 error: %1").arg(text));
        }
        // The queue is left as it is: commands not yet taken from it go out once the board is open
        // again.
        if (open) Close(false);
        open = false;
        // Output commands wake the thread too: the wait runs to its end unless the thread is told to stop.
        const int64_t until = Clock::Current().MonotonicMs() + kReopenIntervalMs;
        // A wake after 1200 ms leads to another wait of the remaining 3800 ms.
        for (int64_t now = Clock::Current().MonotonicMs(); now < until && !thread.Terminated();
             now = Clock::Current().MonotonicMs())
          thread.WaitForEvent(uint32_t(until - now));
      }
    }
    // What scripts queued before the stop still reaches the board.
    if (open) Close(true);
  }

  // CloseDevice takes no address and acts on the current device, so this board is selected first.
  void Close(bool performPending) {
    std::lock_guard lock(LibraryLock());
    Entry<TSetCurrentDevice>("SetCurrentDevice")(fSettings.address);
    if (performPending) PerformPending();
    Entry<TCloseDevice>("CloseDevice")();
  }

  // Under the library lock, with the board current.
  void PerformPending() {
    for (;;) {
      TPendingCommand command;
      {
        // Held just while one command is taken out, so scripts can go on queueing during the
        // library call. The command leaves the queue before it is sent; one that raises is not
        // repeated.
        std::lock_guard lock(fRemote.fQueueMutex);
        if (fRemote.fPendingCommands.empty()) return;
        command = fRemote.fPendingCommands.front();
        fRemote.fPendingCommands.pop_front();
      }
      switch (command.CommandType) {
        case TPendingCommandType::ctSetDigital: Entry<TChannelCall>("SetDigitalChannel")(command.Channel); break;
        case TPendingCommandType::ctClearDigital: Entry<TChannelCall>("ClearDigitalChannel")(command.Channel); break;
        case TPendingCommandType::ctClearAllDigital: Entry<TClearAllDigital>("ClearAllDigital")(); break;
      }
    }
  }

  TK8055Remote& fRemote;
  // The thread's own copy, readable without the remote's lock. Later changes to the remote's
  // settings do not reach a running thread.
  const TPollSettings fSettings;
  TSimpleThread fThread;  // last: it is joined before the settings go
};

TK8055Remote::TK8055Remote(Ref<IInstanceData> instance) : TBaseRemote(std::move(instance)) {}

// Stops the thread while this object is still whole. In the base destructor a virtual call would
// no longer reach this class's StopRemote, and the thread uses the queue and its mutex.
TK8055Remote::~TK8055Remote() { StopBeforeDestruction(); }

const TClassInfo& TK8055Remote::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TK8055Remote>(
      {ClassIDAttribute(QStringLiteral("K8055")), ClassDescriptionAttribute(QStringLiteral("Velleman K8055/K8055N"))});
  return info;
}

const TPersistentClass& TK8055Remote::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TK8055Remote>(&TBaseRemote::PersistentClass(), [](TFieldTable<TK8055Remote>& f) {
        f.Integer(QStringLiteral("DeviceAddress"), &TK8055Remote::fDeviceAddress, 0);
        f.Integer(QStringLiteral("UpdateInterval"), &TK8055Remote::fUpdateInterval, 50);
      });
  return cls;
}

int TK8055Remote::GetDeviceAddress() { return GetLocked(fDeviceAddress); }
void TK8055Remote::SetDeviceAddress(int iValue) { ChangeSetting(fDeviceAddress, int32_t(iValue)); }
int TK8055Remote::GetUpdateInterval() { return GetLocked(fUpdateInterval); }
void TK8055Remote::SetUpdateInterval(int iValue) { ChangeSetting(fUpdateInterval, int32_t(iValue)); }

QString TK8055Remote::GetCommand(int iInput, bool iState) {
  CheckInput(iInput);
  TReadScope read(*this);
  return fCommands[size_t(iInput - 1)][iState ? 1 : 0];
}

void TK8055Remote::SetCommand(int iInput, bool iState, const QString& iValue) {
  CheckInput(iInput);
  ChangeSetting(fCommands[size_t(iInput - 1)][iState ? 1 : 0], iValue);
}

// The mutex covers the thread pointer as well as the queue, so StopRemote cannot destroy the
// thread between the test and the wake. Without a thread the command stays queued until a later
// one has opened the board.
void TK8055Remote::Enqueue(const TPendingCommand& iCommand) {
  std::lock_guard lock(fQueueMutex);
  fPendingCommands.push_back(iCommand);
  if (fPollThread) fPollThread->Wake();
}

void TK8055Remote::ClearDigitalChannel(int iChannel) { Enqueue({TPendingCommandType::ctClearDigital, iChannel}); }
void TK8055Remote::ClearAllDigital() { Enqueue({TPendingCommandType::ctClearAllDigital, 0}); }
void TK8055Remote::SetDigitalChannel(int iChannel) { Enqueue({TPendingCommandType::ctSetDigital, iChannel}); }

Ref<IConfigValues> TK8055Remote::DoGetConfig() {
  Ref<IConfigValues> values = TBaseRemote::DoGetConfig();
  for (int input = 1; input <= kInputs; ++input)
    for (bool state : {true, false}) values->WriteString(InputKey(input, state), fCommands[size_t(input - 1)][state ? 1 : 0]);
  return values;
}

// A key that is absent clears its command, so nothing of the former configuration remains.
void TK8055Remote::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseRemote::DoSetConfig(config);
  for (int input = 1; input <= kInputs; ++input)
    for (bool state : {true, false})
      fCommands[size_t(input - 1)][state ? 1 : 0] = config->ReadString(InputKey(input, state), QString());
}

void TK8055Remote::StartRemote() {
  TPollSettings settings;
  settings.library = TVendorLibrary::Load(kK8055Library, kK8055EntryPoints, GetInstance());
  settings.address = fDeviceAddress;
  // An interval of 0 becomes 1 ms; a negative one would turn into a huge unsigned wait.
  settings.interval = uint32_t(std::max(1, fUpdateInterval));
  settings.commands = fCommands;
  // The thread is already running before it is stored. A command queued in between finds no thread
  // to wake and is picked up on a later pass.
  auto thread = std::make_unique<TPollThread>(*this, std::move(settings));
  std::lock_guard lock(fQueueMutex);
  fPollThread = std::move(thread);
}

void TK8055Remote::StopRemote() {
  std::unique_ptr<TPollThread> thread;
  {
    std::lock_guard lock(fQueueMutex);
    // The pointer is moved out under the lock but the thread is joined after it is released: the
    // ending thread takes the same mutex in PerformPending, and joining under it would deadlock.
    thread = std::move(fPollThread);
  }
  thread.reset();  // closes the board on its way out
}

}  // namespace velora
