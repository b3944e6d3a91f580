// The common base of the databases: a configuration object with a three-state connection that a
// thread of its own (the connect thread) opens, watches and reopens every 5 seconds, the connection
// messages and the caption; a base for simple databases whose operations all run under the
// object's update lock; and the handler of searches that are complete when they return.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

#include "application/config_object.h"
#include "application/database.h"
#include "application/logger.h"
#include "framework/threads.h"
#include "framework/update_object.h"

namespace velora {

// The message of an error, for log lines and error texts.
QString DatabaseErrorText(const std::exception& e);

// The change detail of a state change; it replaces the details pending in the update.
inline constexpr uint32_t cdDBState = 0x20000;

inline const QString kDatabaseConnectedMessage = QStringLiteral("DATABASE_CONNECTED");
inline const QString kDatabaseDisconnectedMessage = QStringLiteral("DATABASE_DISCONNECTED");

// How long the connect thread sleeps between two rounds.
inline constexpr uint32_t kConnectThreadPeriodMs = 5000;

class TBaseDatabase : public TConfigObject, public virtual IDatabase {
 public:
  explicit TBaseDatabase(Ref<IInstanceData> instance);
  ~TBaseDatabase() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Starts the connect thread, "ConnectThread " + the unique identifier.
  void AfterConstruction() override;

  void SetActiveSync() override;
  TDatabaseState GetState() override;
  QString GetErrorMessage() override;
  QString GetCaption() override;
  QString GetCustomCaption() override;
  void SetCustomCaption(const QString& iValue) override;
  void ExecuteSQL(const QString& iSQL) override;
  Ref<IStandardAttributeList> GetStandardAttributes() override;

 protected:
  // The class description.
  virtual QString GetDefaultCaption();
  virtual bool IsConnectionAlive() { return true; }
  // Opens the connection; raises when it fails. May set the state dsDisconnected itself, which
  // ends the connect thread's retries until the database is activated again.
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void DoExecuteSQL(const QString& iSQL);
  // Raises "Not connected." unless connected.
  void CheckConnected();
  // Once per connect-thread round while connected.
  virtual void DoIdle() {}

  void DoActivate() override;
  void DoDeactivate() override;

  // Under the update lock: stores the state and makes cdDBState the update's only change detail.
  void SetState(TDatabaseState iState);
  // For the destructors of the concrete kinds, first thing: ends the connect thread (which calls
  // the kind's operations) and deactivates while the whole object still exists. Repeatable.
  void ShutDownDatabase();
  // Ends the threads a kind runs besides the connect thread; ShutDownDatabase calls it first, from
  // the most derived destructor, while those threads may still call the whole object.
  virtual void StopWorkerThreads() {}
  // A line in the instance's system log (none without a logger).
  void LogSystem(TLogCategory iCategory, const QString& iText);
  // A new empty attribute list of the playlist model's kind; none in a program without it.
  Ref<IStandardAttributeList> NewStandardAttributeList();

  TDatabaseState fState = TDatabaseState::dsDisconnected;
  QString fErrorMessage;
  QString fCustomCaption;

 private:
  void ConnectRound();

  std::unique_ptr<TSimpleThread> fConnectThread;
  Ref<IStandardAttributeList> fStandardAttributes;
};

// A database whose operations all take the update lock, require the connection and forward to
// the protected operations below.
class TBaseAutoLockingDatabase : public TBaseDatabase {
 public:
  using TBaseDatabase::TBaseDatabase;

  Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID) override;
  void SavePlaylistItem(const Ref<IPlaylistItem>& iItem) override;
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  Ref<IDatabaseSearchHandler> SearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                          const Ref<IPlaylist>& iResult) override;
  void FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                        const TDatabaseNodeData& iData) override;
  // Never raises: no item while not connected or when the lookup fails.
  Ref<IPlaylistItem> ReverseLookup(const QString& iFilename) override;

 protected:
  virtual Ref<IPlaylistItem> DoCreatePlaylistItem(const QString& iID);
  virtual void DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem);
  // A new empty playlist.
  virtual Ref<IPlaylist> DoGetPlaylist(TDateTime iSlot, int iSubPlaylist);
  // Adds nothing; the search is complete.
  virtual Ref<IDatabaseSearchHandler> DoSearchItems(const QString& iText,
                                                    TDatabaseSearchFields iFields,
                                                    const Ref<IPlaylist>& iResult);
  virtual void DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                  const TDatabaseNodeData& iData) {
    (void)iTree, (void)iParent, (void)iData;
  }
  virtual Ref<IPlaylistItem> DoReverseLookup(const QString& iFilename) {
    (void)iFilename;
    return nullptr;
  }
};

// The handler of a search that filled its result before returning.
class TSyncDatabaseSearchHandler final : public TUpdateObject,
                                         public virtual IDatabaseSearchHandler {
 public:
  using TUpdateObject::TUpdateObject;
  bool IsActive() override { return false; }
};

}  // namespace velora
