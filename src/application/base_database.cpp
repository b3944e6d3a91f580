/*
 * Keeps a database connection open from a background thread and guards database operations with
 * the object's update lock. Activation only marks the state dsConnecting and wakes the connect
 * thread, whose rounds then open the connection, test it, reopen it after a loss and run idle
 * work; SetActiveSync connects on the caller's thread instead. The rounds and the public
 * operations take the same update lock, so the state cannot change between an operation's
 * connection check and its work. ShutDownDatabase has to run while the concrete object is still
 * whole, because the thread calls its virtual methods.
 */
#include "application/base_database.h"

#include "application/builtin_kinds.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/standard_attributes.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

QString DatabaseErrorText(const std::exception& e) {
  if (auto own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return QString::fromUtf8(e.what());
}

TBaseDatabase::TBaseDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {
  fChangeMessage = kDatabaseChangeMessage;
}

TBaseDatabase::~TBaseDatabase() { ShutDownDatabase(); }

const TPersistentClass& TBaseDatabase::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDatabase>(
      &TConfigObject::PersistentClass(), [](TFieldTable<TBaseDatabase>& f) {
        f.String(QStringLiteral("CustomCaption"), &TBaseDatabase::fCustomCaption);
      });
  return cls;
}

// Yields null both when the instance offers no TFactory and when creating the list raises an
// Exception, so callers must be ready for a missing list.
Ref<IStandardAttributeList> TBaseDatabase::NewStandardAttributeList() {
  auto holder = std::dynamic_pointer_cast<IFactoryHolder>(GetInstance());
  // The list's kind comes with the playlist model; a program without it has no attributes.
  if (auto factory = dynamic_cast<TFactory*>(holder ? holder->GetFactory() : nullptr)) try {
      return factory->GetBuiltInKinds()->CreateStandardAttributeList(GetInstance());
    } catch (const Exception&) {
    }
  return nullptr;
}

// The thread is started here and not in the constructor because its rounds call virtual methods
// such as DoConnect, which need the fully built object.
void TBaseDatabase::AfterConstruction() {
  TConfigObject::AfterConstruction();
  fStandardAttributes = NewStandardAttributeList();
  fConnectThread = std::make_unique<TSimpleThread>(
      true,
      [this](TThreadControl& thread) {
        // Nothing to do before the first activation, whose wake-up starts the first round.
        thread.WaitForEvent(kConnectThreadPeriodMs);
        // A signal from DoActivate cuts the wait short; otherwise a round runs every 5000 ms.
        // Rounds in the state dsDisconnected do nothing.
        while (!thread.Terminated()) {
          ConnectRound();
          thread.WaitForEvent(kConnectThreadPeriodMs);
        }
      },
      QStringLiteral("ConnectThread %1").arg(GetUniqueID()));
  fConnectThread->Start();
}

// The order matters: both kinds of threads end before StopBeforeDestruction, so no round can run
// during or after the final deactivation. Resetting the pointer lets a second call skip the join.
void TBaseDatabase::ShutDownDatabase() {
  StopWorkerThreads();
  if (fConnectThread) {
    fConnectThread->Join();
    fConnectThread.reset();
  }
  StopBeforeDestruction();
}

void TBaseDatabase::LogSystem(TLogCategory iCategory, const QString& iText) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  if (!services) return;
  if (Ref<ILogger> logger = services->GetLogger()) logger->SystemLog(iCategory, iText);
}

// The three steps each test fState afresh instead of forming an else chain. After a lost
// connection, one round can therefore go from dsConnected to dsConnecting, reconnect, return to
// dsConnected and still call DoIdle. The lock is held throughout, so a slow DoConnect makes other
// users of the lock wait.
void TBaseDatabase::ConnectRound() {
  TUpdateScope update(*this);
  if (fState == TDatabaseState::dsConnected) {
    try {
      // Throwing here sends a plain "not alive" answer and an exception from the test itself
      // through the same handler.
      if (!IsConnectionAlive()) throw EMessage(Tr("connection lost"));
    } catch (const std::exception& e) {
      SetState(TDatabaseState::dsConnecting);
      PostChangeMessage(kDatabaseDisconnectedMessage);
      LogSystem(lcError,
                FillS(Tr("Lost connection to %s: %s"), {GetCaption(), DatabaseErrorText(e)}));
    }
  }
  if (fState == TDatabaseState::dsConnecting) {
    try {
      DoConnect();
      SetState(TDatabaseState::dsConnected);
      fErrorMessage.clear();
      PostChangeMessage(kDatabaseConnectedMessage);
      LogSystem(lcInfo, FillS(Tr("Connected to %s"), {GetCaption()}));
    } catch (const std::exception& e) {
      // The state is left as DoConnect left it. While it is still dsConnecting, the next round
      // tries again.
      fErrorMessage = DatabaseErrorText(e);
      LogSystem(lcError, FillS(Tr("Error connecting to %s: %s"), {GetCaption(), fErrorMessage}));
    }
  }
  if (fState == TDatabaseState::dsConnected) {
    try {
      DoIdle();
    } catch (const std::exception& e) {
      // A failed idle step is only logged; whether the connection still holds is decided by
      // IsConnectionAlive in the next round.
      LogSystem(lcError, DatabaseErrorText(e));
    }
  }
}

void TBaseDatabase::SetState(TDatabaseState iState) {
  TUpdateScope update(*this);
  fState = iState;
  fChanged = cdDBState;
}

void TBaseDatabase::SetActiveSync() {
  TUpdateScope update(*this);
  if (GetActive()) return;
  if (!GetEnabled())
    throw EMessage(Tr("Cannot connect to database because connection is disabled."));
  try {
    DoConnect();
  } catch (const std::exception& e) {
    // Unlike a failed round of the connect thread, a failure here ends in dsDisconnected, so
    // nothing retries, and the caller receives the exception.
    fErrorMessage = DatabaseErrorText(e);
    SetState(TDatabaseState::dsDisconnected);
    throw;
  }
  SetState(TDatabaseState::dsConnected);
  fErrorMessage.clear();
  PostChangeMessage(kDatabaseConnectedMessage);
  // Comes last so that DoActivate finds the state dsConnected and returns early, without starting
  // a second connection attempt.
  SetActive(true);
}

void TBaseDatabase::DoActivate() {
  TConfigObject::DoActivate();
  if (fState != TDatabaseState::dsDisconnected) return;
  LogSystem(lcInfo, FillS(Tr("Connecting to %s"), {GetCaption()}));
  SetState(TDatabaseState::dsConnecting);
  // Without a thread yet, the state dsConnecting is enough: the thread's first round picks it up
  // once its initial wait ends.
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TBaseDatabase::DoDeactivate() {
  TConfigObject::DoDeactivate();
  if (fState == TDatabaseState::dsDisconnected) return;
  // Also reached from dsConnecting, so DoDisconnect must cope with a connection that was never
  // opened.
  DoDisconnect();
  SetState(TDatabaseState::dsDisconnected);
  PostChangeMessage(kDatabaseDisconnectedMessage);
}

TDatabaseState TBaseDatabase::GetState() { return GetLocked(fState); }

QString TBaseDatabase::GetErrorMessage() { return GetLocked(fErrorMessage); }

QString TBaseDatabase::GetCaption() {
  TReadScope read(*this);
  return fCustomCaption.isEmpty() ? GetDefaultCaption() : fCustomCaption;
}

QString TBaseDatabase::GetCustomCaption() { return GetLocked(fCustomCaption); }

void TBaseDatabase::SetCustomCaption(const QString& iValue) {
  SetLocked(fCustomCaption, iValue, cdCOGeneral);
}

QString TBaseDatabase::GetDefaultCaption() { return Translate(GetObjectClassDescription()); }

// Takes no lock itself; callers hold the update lock so that the answer stays true for the
// operation that follows.
void TBaseDatabase::CheckConnected() {
  if (fState != TDatabaseState::dsConnected) throw EMessage(Tr("Not connected."));
}

void TBaseDatabase::DoExecuteSQL(const QString& iSQL) {
  (void)iSQL;
  throw EMessage(Tr("not implemented"));
}

void TBaseDatabase::ExecuteSQL(const QString& iSQL) {
  TUpdateScope update(*this);
  CheckConnected();
  DoExecuteSQL(iSQL);
}

Ref<IStandardAttributeList> TBaseDatabase::GetStandardAttributes() { return fStandardAttributes; }

// ---------------------------------------------------------------------------------------------
// TBaseAutoLockingDatabase

Ref<IPlaylistItem> TBaseAutoLockingDatabase::CreatePlaylistItem(const QString& iID) {
  TUpdateScope update(*this);
  CheckConnected();
  return DoCreatePlaylistItem(iID);
}

void TBaseAutoLockingDatabase::SavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  TUpdateScope update(*this);
  CheckConnected();
  DoSavePlaylistItem(iItem);
}

Ref<IPlaylist> TBaseAutoLockingDatabase::GetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  TUpdateScope update(*this);
  CheckConnected();
  return DoGetPlaylist(iSlot, iSubPlaylist);
}

Ref<IDatabaseSearchHandler> TBaseAutoLockingDatabase::SearchItems(const QString& iText,
                                                                  TDatabaseSearchFields iFields,
                                                                  const Ref<IPlaylist>& iResult) {
  TUpdateScope update(*this);
  CheckConnected();
  return DoSearchItems(iText, iFields, iResult);
}

void TBaseAutoLockingDatabase::FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                                const TDatabaseNodeData& iData) {
  TUpdateScope update(*this);
  CheckConnected();
  DoFillDatabaseTree(iTree, iParent, iData);
}

Ref<IPlaylistItem> TBaseAutoLockingDatabase::ReverseLookup(const QString& iFilename) {
  TUpdateScope update(*this);
  if (fState != TDatabaseState::dsConnected) return nullptr;
  try {
    return DoReverseLookup(iFilename);
  } catch (const std::exception&) {
    // The error is dropped without a log line, so callers cannot tell a failed lookup from a
    // missing item.
    return nullptr;
  }
}

Ref<IPlaylistItem> TBaseAutoLockingDatabase::DoCreatePlaylistItem(const QString& iID) {
  (void)iID;
  throw EMessage(Tr("not implemented"));
}

void TBaseAutoLockingDatabase::DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) {
  (void)iItem;
  throw EMessage(Tr("not implemented"));
}

Ref<IPlaylist> TBaseAutoLockingDatabase::DoGetPlaylist(TDateTime iSlot, int iSubPlaylist) {
  (void)iSlot, (void)iSubPlaylist;
  // A kind without playlists yields an empty one here, while the defaults for creating and saving
  // items raise an error.
  return FactoryOf(GetInstance()).CreatePlaylist();
}

Ref<IDatabaseSearchHandler> TBaseAutoLockingDatabase::DoSearchItems(const QString& iText,
                                                                    TDatabaseSearchFields iFields,
                                                                    const Ref<IPlaylist>& iResult) {
  (void)iText, (void)iFields, (void)iResult;
  return CreateObject<TSyncDatabaseSearchHandler>(GetInstance());
}

}  // namespace velora
