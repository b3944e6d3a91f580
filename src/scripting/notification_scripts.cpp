/*
 * Runs script files that stay loaded and turns program messages into calls of their event
 * procedures. Activation makes TNotificationScript::Load read, check and compile the file and
 * subscribe its queue to the message types its plug-ins ask for. HandleMessage then passes each
 * message to those plug-ins, which look up a matching procedure, build its arguments and call it
 * through CallScriptProc. The loaded script is shared between the thread that activates or unloads
 * it and the one that handles messages, so fScriptLock guards it and fStop ends a running event.
 * TNotificationScriptList starts and stops its scripts with the instance.
 */
#include "scripting/notification_scripts.h"

#include <QFileInfo>
#include <QThread>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/class_attributes.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/strings.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "model/playout_instance.h"
#include "playout/player_control.h"
#include "playout/player_types.h"
#include "playout/cartwall_items.h"
#include "scripting/api_binding.h"
#include "scripting/script_folders.h"
#include "scripting/script_locks.h"

namespace velora {
namespace scripting {

namespace {

// A script object posts this message to itself; it drives the repeated look at the file's time and
// never reaches the plug-ins.
const QString kCheckFileAge = QStringLiteral("CHECK_FILEAGE");
const QString kTimer = QStringLiteral("TIMER");
constexpr int kFileAgeInterval = 1000;
constexpr auto kDropWarningInterval = std::chrono::minutes(1);
// Compared word for word with the engine's error message in RaiseRunError. If the two differ, the
// error still gets through, but without the limit in its text.
const char kTimeLimitText[] = "Script time limit exceeded";

// The last-write time of the file; invalid when it cannot be read.
QDateTime FileAge(const QString& iFile) {
  QFileInfo info(iFile);
  return info.exists() ? info.lastModified() : QDateTime();
}

}  // namespace

void RaiseRunError(const script::RunError& iError, int iLimitMs) {
  QString text = QString::fromStdString(iError.message);
  // The engine's message lacks the number, so the text is replaced by one that names the limit.
  // With iLimitMs 250 it reads "Script time limit of 250 ms exceeded"; row and column stay those
  // of the engine's error.
  if (iError.message == kTimeLimitText) text = FillS(Tr("Script time limit of %d ms exceeded"), {QString::number(iLimitMs)});
  throw EScriptRunError(text, iError.row, iError.col);
}

void CallScriptProc(const TScriptProc& iProc, std::vector<script::Value> iArgs, int iLimitMs) {
  // An empty procedure counts as a successful call, so callers need not test for one.
  if (iProc.IsEmpty()) return;
  // The engine returns a run-time error as a value; from here on it travels as an exception, which
  // the callers' catch blocks log.
  if (std::optional<script::RunError> error = iProc.Call(std::move(iArgs))) RaiseRunError(*error, iLimitMs);
}

void AppendEmptyMainBlock(TVeloraScript& ioScript) {
  // A file of declarations and procedures alone compiles as a program; a file with its own main
  // block ends at its "end." and the added line is never read.
  if (!ioScript.Source.isEmpty() && !ioScript.Source.endsWith(QLatin1Char('\n'))) ioScript.Source += QStringLiteral("\r\n");
  // Added behind the source and not before it, so the rows reported in errors still match the
  // lines of the file.
  ioScript.Source += QStringLiteral(" begin end.\r\n");
}

int ConfiguredScriptTimeLimit(const Ref<IInstanceData>& iInstance) {
  IInstanceServices* services = ServicesOfInstance(iInstance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // An instance without services or configuration gets the default of 10000 ms, not an unlimited
  // run.
  if (!config) return kDefaultScriptTimeLimitMs;
  // A negative setting is raised to 0, which means no limit: -5 acts like 0.
  return std::max(0, config->ReadInteger(kScriptingCategory, kNotificationScriptsSection, QStringLiteral("TimeLimit"),
                                         kDefaultScriptTimeLimitMs));
}

// --- background script -------------------------------------------------------------------------

TNotificationScript::TNotificationScript(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TConfigObject(std::move(instance), std::move(sharedLock)) {
  // Read before CreateMessageQueue needs it to choose the kind of queue. Without a configuration
  // the field keeps its initial value, a thread of its own.
  if (IInstanceServices* services = ServicesOfInstance(GetInstance()))
    if (Ref<IConfiguration> config = services->GetConfig())
      fThreading = config->ReadOnOff(kScriptingCategory, kNotificationScriptsSection, QStringLiteral("Threading"), true);
  // Read once here, so a later change of the setting does not reach an existing object. On the GUI
  // thread the value is then capped: 10000 becomes 250, 100 stays 100, and 0 becomes 250, because
  // "no limit" is not allowed there.
  fTimeLimitMs = ConfiguredScriptTimeLimit(GetInstance());
  // On the GUI thread a call may hold the operator's windows only briefly.
  if (!fThreading)
    fTimeLimitMs = fTimeLimitMs == 0 ? kGUIThreadScriptTimeLimitMs : std::min(fTimeLimitMs, kGUIThreadScriptTimeLimitMs);
}

TNotificationScript::~TNotificationScript() {
  StopBeforeDestruction();
  // Has to happen while this class's members still exist: a script that is still loaded gets its
  // ONUNLOAD call here, and that uses the lock, the stop flag and the time limit.
  Unload();
}

const TClassInfo& TNotificationScript::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TNotificationScript>(
      {ClassIDAttribute(QStringLiteral("NotificationScript")),
       ClassDescriptionAttribute(QStringLiteral("Background Script"))});
  return info;
}

const TPersistentClass& TNotificationScript::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TNotificationScript>(
      &TConfigObject::PersistentClass(), [](TFieldTable<TNotificationScript>& f) {
        f.String(QStringLiteral("Filename"), &TNotificationScript::fFilename);
        // A new script reloads its file when it changes; a stored one without the key has no
        // options (DoSetConfig).
        f.EnumSetList(QStringLiteral("Options"), &TNotificationScript::fOptions, QStringLiteral("AutoReload"));
      });
  return cls;
}

void TNotificationScript::AfterConstruction() {
  TConfigObject::AfterConstruction();
  // Starts the cycle of file checks. HandleMessage posts the next one after each check, so a
  // single message is enough.
  PostFileAgeCheck();
}

std::unique_ptr<TMessageQueue> TNotificationScript::CreateMessageQueue() {
  return fThreading ? NewThreadQueue(tpLower) : NewGUIThreadQueue(false);
}

void TNotificationScript::DoSetConfig(const Ref<IConfigValues>& config) {
  // The base goes first because it fills fOptions from the declared fields, with AutoReload as the
  // default for a missing key. The test after it would be overwritten if the order were turned
  // round.
  TConfigObject::DoSetConfig(config);
  // A stored script without options, or with an empty list of them, has none (a new one reloads
  // by default).
  if (config && config->ReadString(QStringLiteral("Options"), QString()).trimmed().isEmpty()) fOptions = {};
}

Ref<IConfigValues> TNotificationScript::DoGetConfig() {
  Ref<IConfigValues> values = TConfigObject::DoGetConfig();
  // The members by their keys, also when all are set.
  QStringList keys;
  // A new option has to be added to this list too, or it will not be stored.
  for (TNotificationScriptOption option : {nsoAutoReload})
    if (fOptions.Contains(option)) keys << TEnum<TNotificationScriptOption>::ToKey(option);
  // Written even when no option is set. The empty text is what DoSetConfig reads back as "no
  // options", so switching off automatic reloading survives saving and loading.
  values->WriteString(QStringLiteral("Options"), keys.join(QLatin1Char(',')));
  return values;
}

QString TNotificationScript::GetFilename() { return GetLocked(fFilename); }
void TNotificationScript::SetFilename(const QString& iValue) { ChangeSetting(fFilename, iValue); }
TNotificationScriptOptions TNotificationScript::GetOptions() { return GetLocked(fOptions); }
void TNotificationScript::SetOptions(TNotificationScriptOptions iValue) { SetLocked(fOptions, iValue); }
QString TNotificationScript::GetLoadError() { return GetLocked(fLoadError); }
bool TNotificationScript::IsLoaded() {
  // Events run with this lock held, so the call can wait until a running event ends. A thread that
  // already holds the lock must not come here, since std::mutex cannot be taken twice.
  std::lock_guard lock(fScriptLock);
  return fScript != nullptr;
}
QString TNotificationScript::GetCaption() { return GetFilename(); }
QString TNotificationScript::GetDescription() { return GetFilename(); }

void TNotificationScript::PostFileAgeCheck() {
  Ref<IInstanceData> instance = GetInstance();
  IMessageDispatcher* dispatcher = instance ? instance->GetMessageDispatcher() : nullptr;
  // Returning without posting ends the cycle for good, which is what a deleted object needs.
  if (!dispatcher || !GetMessageQueue() || IsDeleting()) return;
  // One delayed message at a time instead of a repeating timer, so checks cannot pile up behind a
  // slow event. The object's own ID goes along as the sender, and HandleMessage accepts no other.
  dispatcher->PostMessageDelayed(GetMessageHandle(), kFileAgeInterval, NewMessage(GetObjectID(), kCheckFileAge));
}

void TNotificationScript::DoActivate() {
  TConfigObject::DoActivate();
  // Clears away a script left from an earlier activation, with its ONUNLOAD, before the new one
  // takes its place.
  Unload();
  Load();
}

void TNotificationScript::DoDeactivate() {
  TConfigObject::DoDeactivate();
  Unload();
  fLoadError.clear();
}

// Builds the script in a local variable and puts it into fScript only when everything has worked.
// A failure is kept in fLoadError and logged, not thrown, and leaves the object without a script.
void TNotificationScript::Load() {
  const Ref<IInstanceData> instance = GetInstance();
  const QString file = fFilename;
  Ref<TVeloraNotificationScript> script;
  try {
    // Reset first, so a failure before the time is read leaves no time from an earlier load.
    // CheckFileAge then takes the file as missing at the last load and reloads as soon as it can
    // read one.
    fLastFileAgeValid = false;
    if (file.isEmpty()) throw Exception(QStringLiteral("File name is not specified"));
    const QString full = ResolveScriptFile(instance, file);
    // Taken before the file is read. If someone saves it while it is loading, the next check sees
    // a different time and loads it again; a time taken afterwards would hide that change.
    fLastFileAge = FileAge(full);
    fLastFileAgeValid = fLastFileAge.isValid();
    // Decided before a byte of the file is read. The test for existence inside only chooses which
    // of the two messages is given.
    if (!IsScriptFileAllowed(instance, full)) {
      // Missing files and files outside the allowed folders alike: nothing runs.
      if (QFileInfo::exists(full)) {
        const QString text = FillS(Tr("Script %s is outside the allowed folders"), {full});
        // This warning comes in addition to the error that the catch block logs with the same
        // text.
        LogToInstance(instance, lcWarning, text);
        throw Exception(text);
      }
      throw Exception(FillS(Tr("Cannot open file \"%s\""), {full}));
    }
    // The handle passed here is the one TCoreNotificationScriptPlugin picks up in OnCompile, so
    // timer messages arrive in this object's queue.
    script = TVeloraNotificationScript::Create(instance, GetMessageHandle());
    IInstanceServices* services = ServicesOfInstance(instance);
    // Included files must pass the same folder check as the script itself, or an include could
    // bring in text from anywhere. The function holds its own reference to the instance.
    script->SetIncludeRule(services ? services->GetRootFolder() : QString(), [instance](const std::string& name) {
      return IsScriptFileAllowed(instance, QString::fromStdString(name));
    });
    // The script keeps only a pointer to the flag, so it must not run after this object is gone.
    // Unload sets the flag to end a running event.
    script->RunOptions.stop = &fStop;
    script->LoadFromFile(full);
    // Must stand between reading the source and compiling it.
    AppendEmptyMainBlock(*script);
    // In TCoreNotificationScriptPlugin and TEventNotificationScriptPlugin this number only
    // completes the error text. What ends a call is the deadline set in RunOptions before it.
    for (const auto& plugin : script->NotificationPlugins())
      if (auto timed = std::dynamic_pointer_cast<TTimedNotificationScriptPlugin>(plugin)) timed->SetTimeLimit(fTimeLimitMs);
    script->Compile();
    // Comes after Compile, so a script that does not compile never subscribes to anything.
    if (TMessageQueue* queue = GetMessageQueue())
      if (const Ref<IStrings>& types = script->SubscribedMessages())
        for (int i = 0; i < types->GetCount(); ++i) queue->SubscribeToMessage(types->GetItem(i));
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    // The file's time has usually been recorded by now, so a script with a syntax error is not
    // tried again every second but as soon as a corrected file is saved.
    fLoadError = text;
    LogToInstance(instance, lcError, FillS(Tr("Error loading background script %s: %s"), {file, text}));
    return;
  }
  fLoadError.clear();
  // Unload leaves the flag set when it finds no script, as on a first activation. Without this
  // reset ONLOAD would be stopped as soon as it began.
  fStop = false;
  {
    // Script and file name change together, because the error messages of an event name the file
    // through fLoadedFilename.
    std::lock_guard lock(fScriptLock);
    fScript = script;
    fLoadedFilename = file;
  }
  LogToInstance(instance, lcInfo, FillS(Tr("Loaded background script %s"), {file}));
  // The script's events run with the script lock held; so does its load procedure, or an event
  // from the script's queue would run the script on a second thread at the same time.
  std::lock_guard lock(fScriptLock);
  // The lock was free for a moment after the script was published. If another thread has unloaded
  // or replaced the script since, ONLOAD must not follow its ONUNLOAD.
  if (fScript == script) CallSimpleEvent(script, QStringLiteral("ONLOAD"));
}

void TNotificationScript::Unload() {
  // An event still running ends at its next statement; then the script goes.
  fStop = true;
  Ref<TVeloraNotificationScript> script;
  {
    // Waits for the running event, which the flag has just told to stop. Setting the flag after
    // taking the lock would mean waiting for the event's normal end or its time limit.
    std::lock_guard lock(fScriptLock);
    // With fScript empty, messages still in the queue find no script and are passed over, so no
    // event can overlap ONUNLOAD although that runs without the lock.
    script = std::move(fScript);
  }
  if (!script) return;
  // The flag would otherwise stop ONUNLOAD as well.
  fStop = false;
  CallSimpleEvent(script, QStringLiteral("ONUNLOAD"));
}

void TNotificationScript::CallSimpleEvent(const Ref<TVeloraNotificationScript>& iScript, const QString& iName) {
  TScriptProc proc = iScript->GetProcMethod(iName);
  if (proc.IsEmpty()) return;
  // The deadline is a point in time, so it has to be set anew before each call. With no limit it
  // is cleared, or one left from before would end the call at once.
  if (fTimeLimitMs > 0) iScript->RunOptions.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeLimitMs);
  else iScript->RunOptions.deadline.reset();
  // Opened outside the try block so that ReleaseAndReport below is reached after a failed call
  // too.
  TScriptLockScope locks;
  try {
    CallScriptProc(proc, {}, fTimeLimitMs);
  } catch (const std::exception& e) {
    // The error ends here: a script whose ONLOAD fails stays loaded, and a failing ONUNLOAD does
    // not hold up unloading.
    LogToInstance(GetInstance(), lcError, QString::fromUtf8(e.what()));
  }
  locks.ReleaseAndReport(GetInstance(), fLoadedFilename);
}

void TNotificationScript::CheckFileAge() {
  bool reload = false;
  QString file;
  {
    // Held only to copy the settings. The file system is asked afterwards without the lock, since
    // a slow drive would otherwise block everyone who shares it.
    TReadScope read(*this);
    file = fFilename;
    if (!fOptions.Contains(nsoAutoReload) || !TConfigObject::GetActive() || !TConfigObject::GetEnabled() || file.isEmpty())
      return;
  }
  const QDateTime age = FileAge(ResolveScriptFile(GetInstance(), file));
  {
    // Any difference counts, not just a later time: loaded at 10:00, a file now dated 09:30 is
    // loaded again. A file that has disappeared gives an invalid time, so the loaded script keeps
    // running.
    TReadScope read(*this);
    // A changed file; or a file that was missing at the last load and is there now.
    reload = fLastFileAgeValid ? (age.isValid() && age != fLastFileAge) : age.isValid();
  }
  if (!reload) return;
  {
    // Until Load records a new time the old one counts as unknown, so a further check would reload
    // and not compare with it.
    TUpdateScope update(*this);
    fLastFileAgeValid = false;
  }
  // The whole object is switched off and on, so the old script gets its ONUNLOAD before the new
  // file is loaded. The scopes above have ended by then.
  SetEnabled(false);
  SetEnabled(true);
}

void TNotificationScript::CountDropped() {
  ++fDropped;
  const auto now = std::chrono::steady_clock::now();
  // The empty time point means that no warning was given yet, so the first drop is reported at
  // once.
  if (fLastDropWarning != std::chrono::steady_clock::time_point{} && now - fLastDropWarning < kDropWarningInterval) return;
  fLastDropWarning = now;
  LogToInstance(GetInstance(), lcWarning,
                FillS(Tr("Background script %s is too slow: %d messages were dropped"),
                      {fLoadedFilename, QString::number(fDropped)}));
  // Counting starts again after each report. The first drop logs 1; 500 more within the minute
  // stay silent; the next one after it logs 501. Without a further drop the remainder is not
  // reported.
  fDropped = 0;
}

void TNotificationScript::HandleMessage(const Ref<IBaseMessage>& message) {
  TConfigObject::HandleMessage(message);
  // Handled before fScriptLock is taken, because a reload goes through Unload, which takes that
  // lock itself; with it already held the thread would wait for itself. It also keeps the checks
  // going while no script is loaded or the queue is full.
  if (message->GetMessageType() == kCheckFileAge) {
    if (message->GetSender() != GetObjectID()) return;
    CheckFileAge();
    // Posted after the check, so the second counts from its end, a reload included.
    PostFileAgeCheck();
    return;
  }
  // Held for the whole event: the script never runs on two threads at once, and Unload cannot take
  // it away in the middle.
  std::lock_guard lock(fScriptLock);
  if (!fScript) return;
  // With 10000 or more messages waiting, the one at hand is passed over without running the
  // script. That empties the queue quickly, and events resume once it is back to 9999.
  if (TMessageQueue* queue = GetMessageQueue(); queue && queue->Count() >= kMaxQueuedMessages) {
    CountDropped();
    return;
  }
  // One deadline for the message as a whole: the plug-ins share it and do not get the full time
  // each.
  if (fTimeLimitMs > 0) fScript->RunOptions.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeLimitMs);
  else fScript->RunOptions.deadline.reset();
  TScriptLockScope locks;
  try {
    // An exception that arrives here ends the loop, so later plug-ins miss this message. The
    // script stays loaded and gets the next one.
    for (const auto& plugin : fScript->NotificationPlugins()) plugin->ProcessMessage(message);
  } catch (const EScriptRunError& e) {
    // This handler has to come before the general one, which would catch the error too but lose
    // its row and column.
    LogToInstance(GetInstance(), lcError,
                  FillS(Tr("Runtime error \"%s\" in background script %s (line %d, column %d) handling message: %s"),
                        {e.Message(), fLoadedFilename, QString::number(e.Row), QString::number(e.Col), message->GetInfo()}));
  } catch (const std::exception& e) {
    LogToInstance(GetInstance(), lcError,
                  FillS(Tr("Runtime error \"%s\" in background script %s, handling message: %s"),
                        {QString::fromUtf8(e.what()), fLoadedFilename, message->GetInfo()}));
  }
  locks.ReleaseAndReport(GetInstance(), fLoadedFilename);
}

// --- the list ----------------------------------------------------------------------------------

TNotificationScriptList::~TNotificationScriptList() {
  // Only a list that registered itself in AfterConstruction has something to take back.
  if (!fObserving) return;
  if (auto observable = std::dynamic_pointer_cast<IObservable>(GetInstance())) observable->RemoveObserver(GetMessageHandle());
}

const TPersistentClass& TNotificationScriptList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TNotificationScriptList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TNotificationScriptList>& f) { f.XMLNodeName("NotificationScripts"); });
  return cls;
}

std::unique_ptr<TMessageQueue> TNotificationScriptList::CreateMessageQueue() { return NewDefaultQueue(); }

void TNotificationScriptList::AfterConstruction() {
  TConfigObjectList::AfterConstruction();
  // Passive lists, such as those from CreateEmpty, must not observe the instance, or a mere copy
  // would start its scripts at startup as well.
  if (IsPassive() || !GetMessageQueue()) return;
  if (auto observable = std::dynamic_pointer_cast<IObservable>(GetInstance())) {
    observable->AddObserver(GetMessageHandle());
    fObserving = true;
  }
}

Ref<INotificationScript> TNotificationScriptList::GetScript(int iIndex) {
  return Supports<INotificationScript>(TConfigObjectList::GetItem(iIndex));
}

Ref<IBaseList> TNotificationScriptList::CreateEmpty() {
  return TConfigObjectList::CreatePassive<TNotificationScriptList>(GetInstance());
}

void TNotificationScriptList::LoadFromConfig() {
  IInstanceServices* services = ServicesOfInstance(GetInstance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  // Without a configuration the list keeps the scripts it has.
  if (config) SetConfig(config->ReadMultiSectionValues(kScriptingCategory, kNotificationScriptPrefix));
}

void TNotificationScriptList::HandleMessage(const Ref<IBaseMessage>& message) {
  TConfigObjectList::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == QLatin1String("INSTANCE_STARTUP")) {
    // In an instance of another kind the scripts stay inactive.
    if (Supports<IPlayoutInstance>(GetInstance())) SetActive(true);
  } else if (type == QLatin1String("INSTANCE_SHUTDOWN")) {
    SetActive(false);
  }
}

// --- the event plug-in -------------------------------------------------------------------------

namespace {

using script::Value;

// One line of the table from messages to procedures. The applies function tells apart procedures
// that share a message type, and args puts the data into the order of the procedure's parameters.
struct TEventRow {
  const char* proc;
  const char* type;
  std::function<bool(const IBaseMessage&)> applies;
  std::function<std::vector<Value>(const IBaseMessage&, const Ref<IInstanceData>&)> args;
};

// A missing value comes back as an empty QVariant, so the helpers below turn it into 0, 0.0 or an
// empty text and the number of arguments stays right.
QVariant D(const IBaseMessage& m, int n) { return MessageData(m, n); }
Value Int(const IBaseMessage& m, int n) { return Value::Int(D(m, n).toLongLong()); }
Value Bool(const IBaseMessage& m, int n) { return Value::Int(D(m, n).toBool() ? 1 : 0); }
Value Float(const IBaseMessage& m, int n) { return Value::Float(D(m, n).toDouble()); }
Value Str(const QString& s) { return script::MakeStr(s.toStdString()); }
Value Str(const IBaseMessage& m, int n) { return Str(D(m, n).toString()); }
Value Object(const Ref<IInterface>& native) { return InterfaceValue(native); }
Value Object(const IBaseMessage& m, int n) { return Object(VariantToInterface(D(m, n))); }

// Data value 0 of the player messages is the kind of player. It is used up here, which is why
// their arguments start at value 1.
bool OrdinaryPlayer(const IBaseMessage& m) { return D(m, 0).toInt() == int(ptOrdinaryPlayer); }
bool Always(const IBaseMessage&) { return true; }

// Asked for when the event is handled, so the count may already differ from the one at the time
// the message was sent.
int PFLCount(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOfInstance(instance);
  Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
  return remotes ? remotes->GetPFLCount() : 0;
}

// The cart's index, the cart and its item.
std::vector<Value> CartArgs(const IBaseMessage& m) {
  // A message without such a cart still yields three arguments: index -1 and two empty objects.
  auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(VariantToInterface(D(m, 0)));
  return {Value::Int(cart ? cart->GetIndex() : -1), Object(cart), Object(cart ? cart->GetPlaylistItem() : nullptr)};
}

// The index of the playback control with that object ID; -1 when none has it.
int PlaybackControlIndex(const Ref<IInstanceData>& instance, TObjectID sender) {
  auto playout = Supports<IPlayoutInstance>(instance);
  if (!playout) return -1;
  for (int i = 0; i < playout->GetPlaybackControlCount(); ++i)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(playout->GetPlaybackControl(i)))
      if (observable->GetObjectID() == sender) return i;
  return -1;
}

using Args = std::function<std::vector<Value>(const IBaseMessage&, const Ref<IInstanceData>&)>;
Args None() {
  return [](const IBaseMessage&, const Ref<IInstanceData>&) { return std::vector<Value>{}; };
}

// The event procedures in the order they are tried; the first that applies is called.
const std::vector<TEventRow>& EventRows() {
  using M = const IBaseMessage&;
  using I = const Ref<IInstanceData>&;
  // Built once and shared by the plug-ins of all scripts, so the functions in it must keep no
  // state. Where two rows have the same type, their conditions should exclude each other.
  // PLAYLIST_CHANGE counts only when the lowest bit of its first value is set: 3 leads to a call,
  // 2 does not.
  static const std::vector<TEventRow> rows = {
      {"ONONAIR", "INSTANCE_ONAIRCHANGE", [](M m) { return D(m, 0).toBool(); }, None()},
      {"ONOFFAIR", "INSTANCE_ONAIRCHANGE", [](M m) { return !D(m, 0).toBool(); }, None()},
      {"ONAUTOMATIONON", "PLAYBACKCONTROL_AUTOMATIONON", Always, [](M m, I) { return std::vector{Int(m, 0)}; }},
      {"ONAUTOMATIONOFF", "PLAYBACKCONTROL_AUTOMATIONOFF", Always, [](M m, I) { return std::vector{Int(m, 0)}; }},
      {"ONPLAYERSTART", "PLAYERCONTROL_START", OrdinaryPlayer,
       [](M m, I) { return std::vector{Int(m, 1), Int(m, 2), Object(m, 3)}; }},
      {"ONPLAYERSTOP", "PLAYERCONTROL_STOP", OrdinaryPlayer,
       [](M m, I) { return std::vector{Int(m, 1), Int(m, 2), Float(m, 3), Object(m, 4)}; }},
      {"ONPLAYEREOFWARNING", "PLAYERCONTROL_EOFWARNING", OrdinaryPlayer,
       [](M m, I) { return std::vector{Int(m, 1), Int(m, 2)}; }},
      {"ONPLAYERSTATECHANGE", "PLAYERCONTROL_STATECHANGE", OrdinaryPlayer,
       [](M m, I) { return std::vector{Int(m, 1), Int(m, 2), Int(m, 3), Int(m, 4), Object(m, 5)}; }},
      {"ONPLAYERPFLON", "PLAYERCONTROL_PFLON", OrdinaryPlayer,
       [](M m, I i) { return std::vector{Int(m, 1), Int(m, 2), Value::Int(PFLCount(i))}; }},
      {"ONPLAYERPFLOFF", "PLAYERCONTROL_PFLOFF", OrdinaryPlayer,
       [](M m, I i) { return std::vector{Int(m, 1), Int(m, 2), Value::Int(PFLCount(i))}; }},
      {"ONCARTWALLONAIRMODECHANGE", "CARTWALLCONTROL_ONAIRMODECHANGE", Always,
       [](M m, I) { return std::vector{Int(m, 0), Int(m, 1)}; }},
      {"ONCARTWALLPLAYERSTATECHANGE", "CARTWALL_PLAYERSTATECHANGE", Always,
       [](M m, I) { return std::vector{Int(m, 0), Int(m, 1), Int(m, 2), Object(m, 3), Object(m, 4), Int(m, 5)}; }},
      {"ONCARTWALLPLAYERSTART", "CARTPLAYERCONTROL_START", Always, [](M m, I) { return CartArgs(m); }},
      {"ONCARTWALLPLAYERSTOP", "CARTPLAYERCONTROL_STOP", Always,
       [](M m, I) {
         std::vector<Value> args = CartArgs(m);
         args.push_back(Float(m, 1));
         return args;
       }},
      {"ONCARTWALLPLAYEREOFWARNING", "CARTPLAYERCONTROL_EOFWARNING", Always, [](M m, I) { return CartArgs(m); }},
      {"ONITEMSTART", "ITEM_START", Always,
       [](M m, I) { return std::vector{Object(m, 0), Int(m, 1), Bool(m, 2), Str(m, 3)}; }},
      {"ONITEMSTOP", "ITEM_STOP", Always,
       [](M m, I) { return std::vector{Object(m, 0), Int(m, 1), Bool(m, 2), Str(m, 3), Float(m, 4)}; }},
      {"ONITEMCUEMARKER", "ONAIRSOURCECONTROL_MARKER", Always,
       [](M m, I) { return std::vector{Object(m, 0), Int(m, 1)}; }},
      {"ONPFLON", "PFLSOURCECONTROL_START", Always, [](M m, I) { return std::vector{Object(m, 0), Int(m, 1)}; }},
      {"ONPFLOFF", "PFLSOURCECONTROL_STOP", Always, [](M m, I) { return std::vector{Object(m, 0), Int(m, 1)}; }},
      {"ONEXTPFLON", "EXTPFLSOURCECONTROL_START", Always, [](M m, I) { return std::vector{Object(m, 0), Int(m, 1)}; }},
      {"ONEXTPFLOFF", "EXTPFLSOURCECONTROL_STOP", Always, [](M m, I) { return std::vector{Object(m, 0), Int(m, 1)}; }},
      {"ONPLAYLISTEMPTY", "PLAYBACKCONTROL_PLAYLISTEMPTY", Always, [](M m, I) { return std::vector{Int(m, 0)}; }},
      {"ONEXECUTECOMMAND", "EXECUTE", Always, [](M m, I) { return std::vector{Str(m, 0)}; }},
      {"ONPLAYLISTCHANGE", "PLAYLIST_CHANGE", [](M m) { return (D(m, 0).toUInt() & 1u) != 0; },
       [](M m, I i) { return std::vector{Value::Int(PlaybackControlIndex(i, m.GetSender()))}; }},
      {"ONTIMER", "TIMER", Always, None()},
      {"ONRUNTIMEDATACHANGE", "RUNTIMEDATA_CHANGE", Always, [](M m, I) { return std::vector{Str(m, 0), Str(m, 1)}; }},
      {"ONSERIALDATA", "COMPORT_DATA", Always,
       [](M m, I) {
         // The bytes as they came, one character each.
         const QByteArray bytes = D(m, 1).toByteArray();
         // Built with an explicit length, so zero bytes inside the data do not cut it short, and
         // without a text conversion that could change bytes above 127.
         return std::vector{Str(m, 0), script::MakeStr(std::string(bytes.constData(), size_t(bytes.size())))};
       }},
      {"ONSYSTEMLOG", "LOGGER_SYSTEMLOG", Always, [](M m, I) { return std::vector{Int(m, 0), Str(m, 1)}; }},
      {"ONAFTEREDITPLAYLISTITEM", "AFTEREDITPLAYLISTITEM", Always, [](M m, I) { return std::vector{Object(m, 0)}; }},
  };
  return rows;
}

}  // namespace

const TClassInfo& TCoreNotificationScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCoreNotificationScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("CoreNotificationScriptPlugin")),
       ClassDescriptionAttribute(QStringLiteral("Background script events"))});
  return info;
}

// Holds the message types of EventRows except TIMER, which PostTimer sends straight to the
// script's own queue. A new row needs its type here as well, or its messages will not be asked
// for.
void TCoreNotificationScriptPlugin::SubscribeToMessages(const Ref<IStrings>& iMessages) {
  for (const char* type :
       {"INSTANCE_ONAIRCHANGE", "PLAYBACKCONTROL_AUTOMATIONON", "PLAYBACKCONTROL_AUTOMATIONOFF", "PLAYERCONTROL_START",
        "PLAYERCONTROL_STOP", "PLAYERCONTROL_EOFWARNING", "PLAYERCONTROL_STATECHANGE", "PLAYERCONTROL_PFLON",
        "PLAYERCONTROL_PFLOFF", "CARTPLAYERCONTROL_START", "CARTPLAYERCONTROL_STOP", "CARTPLAYERCONTROL_EOFWARNING",
        "CARTWALLCONTROL_ONAIRMODECHANGE", "CARTWALL_PLAYERSTATECHANGE", "ITEM_START", "ITEM_STOP",
        "PFLSOURCECONTROL_START", "PFLSOURCECONTROL_STOP", "EXTPFLSOURCECONTROL_START", "EXTPFLSOURCECONTROL_STOP",
        "PLAYBACKCONTROL_PLAYLISTEMPTY", "EXECUTE", "PLAYLIST_CHANGE", "RUNTIMEDATA_CHANGE", "COMPORT_DATA",
        "AFTEREDITPLAYLISTITEM", "LOGGER_SYSTEMLOG", "ONAIRSOURCECONTROL_MARKER"})
    iMessages->Add(QString::fromLatin1(type));
}

void TCoreNotificationScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  // With any other kind of script the handle stays 0, and PostTimer then sends nothing.
  if (auto owner = std::dynamic_pointer_cast<TVeloraNotificationScript>(iScript)) fMessageHandle = owner->MessageHandle();
  Ref<IInterface> self = std::dynamic_pointer_cast<IInterface>(shared_from_this());
  iScript->AddMethod(self, [this](script::NativeCall& c) {
    fTimerEnabled = true;
    fTimerInterval = int32_t(c.Int(0));
    // Makes a message still under way from an earlier call out of date. After EnableTimer(1000)
    // and then EnableTimer(200) the serial is 2, so the first message, carrying 1, is ignored and
    // only one cycle goes on.
    ++fTimerSerial;
    PostTimer();
  }, QStringLiteral("procedure EnableTimer(iInterval: integer);"));
  iScript->AddMethod(self, [this](script::NativeCall&) {
    fTimerEnabled = false;
    // A message already posted is not called back; the new serial makes HandleMessage ignore it.
    ++fTimerSerial;
  }, QStringLiteral("procedure DisableTimer;"));
}

void TCoreNotificationScriptPlugin::AfterCompile(const Ref<IScript>& iScript) {
  // Procedures from an earlier compilation must not be called any more.
  fEvents.clear();
  for (const TEventRow& row : EventRows()) {
    TScriptProc proc = iScript->GetProcMethod(QString::fromLatin1(row.proc));
    if (!proc.IsEmpty()) fEvents[QString::fromLatin1(row.proc)] = std::move(proc);
  }
}

void TCoreNotificationScriptPlugin::PostTimer() {
  // Only when the script handles the timer: otherwise nothing would use the messages.
  if (!fTimerEnabled || !fEvents.count(QStringLiteral("ONTIMER"))) return;
  Ref<IInstanceData> instance = GetInstance();
  IMessageDispatcher* dispatcher = instance ? instance->GetMessageDispatcher() : nullptr;
  if (!dispatcher || !fMessageHandle) return;
  // The minimum is applied here and not in EnableTimer: an interval of 1, 0 or less waits 10 ms,
  // 250 stays 250. The serial travels as the message's only value.
  dispatcher->PostMessageDelayed(fMessageHandle, std::max(fTimerInterval, int32_t(kMinTimerInterval)),
                                 NewMessage(0, kTimer, {fTimerSerial}));
}

void TCoreNotificationScriptPlugin::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseNotificationScriptPlugin::HandleMessage(message);
  const QString type = message->GetMessageType();
  for (const TEventRow& row : EventRows()) {
    if (type != QLatin1String(row.type)) continue;
    auto event = fEvents.find(QString::fromLatin1(row.proc));
    // A script without the procedure goes on to later rows, where another procedure may handle the
    // same type.
    if (event == fEvents.end() || !row.applies(*message)) continue;
    if (type == kTimer) {
      // Returns before the Next object exists, so an outdated message neither calls ONTIMER nor
      // starts a second cycle.
      if (message->GetDataCount() == 0 || message->GetData(0).toInt() != fTimerSerial) return;
      // The next cycle is posted also when this one fails: an error ends one call, not the timer.
      struct Next {
        TCoreNotificationScriptPlugin& self;
        // Runs when ONTIMER returns and also when its error passes through. The serial is raised
        // again because ONTIMER may itself have called EnableTimer: that call's message becomes
        // outdated, and one cycle with the new interval remains. After DisableTimer nothing is
        // posted.
        ~Next() {
          if (!self.fTimerEnabled) return;
          ++self.fTimerSerial;
          self.PostTimer();
        }
      } next{*this};
      CallScriptProc(event->second, {}, fLimitMs);
      return;
    }
    // Built only when the script has the procedure, which spares messages nobody handles the
    // lookups behind some arguments.
    std::vector<Value> args = row.args(*message, GetInstance());
    // A list that is no playback control's has no index to give.
    if (type == QLatin1String("PLAYLIST_CHANGE") && args.front().i < 0) return;
    CallScriptProc(event->second, std::move(args), fLimitMs);
    return;
  }
}

// --- a module's events ---------------------------------------------------------------------------

QVariant MessageData(const IBaseMessage& iMessage, int n) {
  // Only the upper end is checked, so n must not be negative.
  return n < iMessage.GetDataCount() ? iMessage.GetData(n) : QVariant();
}

void TEventNotificationScriptPlugin::SubscribeToMessages(const Ref<IStrings>& iMessages) {
  // Several events may share a message type, and the list may already hold it from elsewhere; each
  // type is added once.
  for (const TEvent& event : Events())
    if (iMessages->IndexOf(event.MessageType) < 0) iMessages->Add(event.MessageType);
}

void TEventNotificationScriptPlugin::AfterCompile(const Ref<IScript>& iScript) {
  // Events() is asked once per compilation and the result kept, so handling a message does not
  // build the table again.
  fEvents = Events();
  fProcs.clear();
  for (const TEvent& event : fEvents) {
    TScriptProc proc = iScript->GetProcMethod(event.Procedure);
    if (!proc.IsEmpty()) fProcs[event.Procedure] = std::move(proc);
  }
}

void TEventNotificationScriptPlugin::HandleMessage(const Ref<IBaseMessage>& message) {
  TTimedNotificationScriptPlugin::HandleMessage(message);
  const QString type = message->GetMessageType();
  for (const TEvent& event : fEvents) {
    if (type != event.MessageType) continue;
    auto proc = fProcs.find(event.Procedure);
    // The loop goes on after a call, so unlike in TCoreNotificationScriptPlugin one message can
    // call several procedures, in table order. An error in one of them skips the rest.
    if (proc != fProcs.end()) CallScriptProc(proc->second, event.Arguments(*message), fLimitMs);
  }
}

}  // namespace scripting
}  // namespace velora
