// Background scripts: script files that stay loaded while a playout instance runs and react to the
// program's messages through event procedures ("ONITEMSTART", "ONTIMER", ...). Each is a
// configuration object with a message queue of its own (a thread below normal priority, or the GUI
// thread when "Threading" is off) that loads its file when activated, hands every message to its
// notification plug-ins and reloads the file when it changes on disk.
//
// Scripts never hold up the program: every event call (ONLOAD and ONUNLOAD too) ends at the time
// limit ("TimeLimit", milliseconds, 0 = none; at most 250 on the GUI thread), and a queue that a
// slow script lets grow beyond kMaxQueuedMessages drops what arrives beyond.
#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "application/config_object_list.h"
#include "framework/exception.h"
#include "script/velora_script.h"

namespace velora {

class IBaseMessage;

VELORA_ENUM(TNotificationScriptOption, "nso", (nsoAutoReload), ("Automatically reload when changed on disk"))
using TNotificationScriptOptions = TSet<TNotificationScriptOption>;

class INotificationScript : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{0E6B1F3A-8C52-4D17-9A2E-5B7C34D1E890}";
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
  virtual TNotificationScriptOptions GetOptions() = 0;
  virtual void SetOptions(TNotificationScriptOptions iValue) = 0;
  // The error of the last load; empty while the script is loaded or not active.
  virtual QString GetLoadError() = 0;
  // Whether a script is loaded now.
  virtual bool IsLoaded() = 0;
};

class INotificationScriptList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{5D2A9C71-3E84-4B6F-A1D0-9F6E2C8B7A43}";
  virtual Ref<INotificationScript> GetScript(int iIndex) = 0;
};

namespace scripting {

inline const QString kNotificationScriptPrefix = QStringLiteral("NotificationScript");
inline const QString kNotificationScriptsSection = QStringLiteral("NotificationScripts");
inline constexpr int kDefaultScriptTimeLimitMs = 10000;
inline constexpr int kGUIThreadScriptTimeLimitMs = 250;
inline constexpr int kMaxQueuedMessages = 10000;

// A run-time error of a script procedure called from native code, with its position.
class EScriptRunError : public Exception {
public:
  EScriptRunError(const QString& iText, int iRow, int iCol) : Exception(iText), Row(iRow), Col(iCol) {}
  QString ClassName() const override { return QStringLiteral("EScriptRunError"); }
  int Row;
  int Col;
};

// Calls a script procedure; a run-time error is raised as EScriptRunError, the engine's time-limit
// stop with the text "Script time limit of %d ms exceeded" (iLimitMs).
void CallScriptProc(const TScriptProc& iProc, std::vector<script::Value> iArgs, int iLimitMs);
// Raises the run-time error as CallScriptProc does.
[[noreturn]] void RaiseRunError(const script::RunError& iError, int iLimitMs);
// Adds an empty main block after the script's text, so that a file of procedures alone compiles.
void AppendEmptyMainBlock(TVeloraScript& ioScript);
// The time limit of one script call from the settings ("TimeLimit", ms, 0: none).
int ConfiguredScriptTimeLimit(const Ref<IInstanceData>& iInstance);

class TNotificationScript : public TConfigObject, public virtual INotificationScript {
public:
  explicit TNotificationScript(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  ~TNotificationScript() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  QString GetFilename() override;
  void SetFilename(const QString& iValue) override;
  TNotificationScriptOptions GetOptions() override;
  void SetOptions(TNotificationScriptOptions iValue) override;
  QString GetLoadError() override;
  bool IsLoaded() override;
  QString GetCaption() override;

  // The time limit of one call on this script's thread (0: none).
  int TimeLimitMs() const { return fTimeLimitMs; }

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // Events run without the object's lock (which the list and all its scripts share): the loaded
  // script has a lock of its own, so scripts run side by side and the list stays reachable.
  bool TryLockForMessage() override { return true; }
  void UnlockAfterMessage() override {}
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void DoActivate() override;
  void DoDeactivate() override;
  QString GetDescription() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  Ref<IConfigValues> DoGetConfig() override;

private:
  void Load();
  void Unload();
  void CheckFileAge();
  void PostFileAgeCheck();
  void CountDropped();
  // Calls a procedure without parameters when the script has it; an error is logged (text only).
  void CallSimpleEvent(const Ref<TVeloraNotificationScript>& iScript, const QString& iName);

  QString fFilename;
  TNotificationScriptOptions fOptions{nsoAutoReload};
  // Guards the loaded script: held while an event runs, so unloading waits for it (after asking it
  // to stop).
  std::mutex fScriptLock;
  Ref<TVeloraNotificationScript> fScript;
  QString fLoadedFilename;  // the file of fScript, under the same lock
  std::atomic<bool> fStop{false};
  QDateTime fLastFileAge;
  bool fLastFileAgeValid = false;
  QString fLoadError;
  bool fThreading = true;
  int fTimeLimitMs = kDefaultScriptTimeLimitMs;
  // Messages dropped while the queue was full, reported once a minute.
  int fDropped = 0;
  std::chrono::steady_clock::time_point fLastDropWarning{};
};

class TNotificationScriptList : public TConfigObjectList, public virtual INotificationScriptList {
public:
  using TConfigObjectList::TConfigObjectList;
  ~TNotificationScriptList() override;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  QString GetGUID() override { return QStringLiteral("{A3C7E512-6D9B-4F08-8E21-7B4D05C9F136}"); }
  QString GetItemGUID() override { return QString::fromLatin1(INotificationScript::IID); }
  Ref<INotificationScript> GetScript(int iIndex) override;
  Ref<IBaseList> CreateEmpty() override;
  // Reads the scripts from category "scripting", sections "NotificationScript<n>".
  void LoadFromConfig();

protected:
  QString DeclaredSectionPrefix() const override { return kNotificationScriptPrefix; }
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // "INSTANCE_STARTUP" of a playout instance activates the list, "INSTANCE_SHUTDOWN" deactivates it.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  bool fObserving = false;
};

// Base of the notification plug-ins: the time limit of the calls they make (set by the owning
// background script).
class TTimedNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
public:
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  void SetTimeLimit(int iLimitMs) { fLimitMs = iLimitMs; }

protected:
  int fLimitMs = 0;
};

// A module's events as event procedures: each row turns one message type into a call of one
// procedure (names matched without regard to case) with arguments taken from the message. A
// script without the procedure gets nothing.
class TEventNotificationScriptPlugin : public TTimedNotificationScriptPlugin {
public:
  struct TEvent {
    QString MessageType;
    QString Procedure;
    std::function<std::vector<script::Value>(const IBaseMessage&)> Arguments;
  };
  using TTimedNotificationScriptPlugin::TTimedNotificationScriptPlugin;
  void OnCompile(const Ref<IScript>&) override {}
  void AfterCompile(const Ref<IScript>& iScript) override;
  void SubscribeToMessages(const Ref<IStrings>& iMessages) override;

protected:
  virtual std::vector<TEvent> Events() const = 0;
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  std::vector<TEvent> fEvents;
  std::map<QString, TScriptProc> fProcs;
};

// A message's data value n; empty when it has fewer.
QVariant MessageData(const IBaseMessage& iMessage, int n);

// The plug-in every background script gets first: the program's events as event procedures, and a
// timer ("EnableTimer", "DisableTimer", "ONTIMER").
class TCoreNotificationScriptPlugin : public TTimedNotificationScriptPlugin {
public:
  using TTimedNotificationScriptPlugin::TTimedNotificationScriptPlugin;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void OnCompile(const Ref<IScript>& iScript) override;
  void AfterCompile(const Ref<IScript>& iScript) override;
  void SubscribeToMessages(const Ref<IStrings>& iMessages) override;

  // The timer's least interval: a shorter one would spin the script's thread.
  static constexpr int kMinTimerInterval = 10;

protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  void PostTimer();

  std::map<QString, TScriptProc> fEvents;
  uint32_t fMessageHandle = 0;
  bool fTimerEnabled = false;
  int32_t fTimerInterval = 0;
  int32_t fTimerSerial = 0;
};

}  // namespace scripting
}  // namespace velora
