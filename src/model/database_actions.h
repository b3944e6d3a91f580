// The action kinds that load an hour's playlist from a music database into a playout playlist:
// load, load and play, insert, insert and play, and append. They share how the database is found
// (its unique ID, or the first enabled one) and how the playlist is prepared before it reaches the
// playback control: the hour slot of the (offset) time, advertising refreshed, a fixed start time
// on its first item, entries the clock has passed skipped, and a post-processing script.
//
// The database playlist is fetched before the playback control's update bracket is taken, so a
// slow database never holds the playlist that is on air; only the control's own changes happen
// inside the bracket.
#pragma once

#include "application/database.h"
#include "application/module.h"
#include "framework/enum_types.h"
#include "framework/progress_indicator.h"
#include "framework/strings.h"
#include "model/action.h"

namespace velora {

class IDatabaseAction : public virtual IAction {
public:
  static constexpr const char* IID = "{1349B914-CB5D-4795-8D32-2FDDA2457541}";
  virtual QString GetDatabaseID() = 0;
  virtual void SetDatabaseID(const QString& iValue) = 0;
  virtual int GetSubPlaylist() = 0;
  virtual void SetSubPlaylist(int iValue) = 0;
};

class IDatabasePlaylistAction : public virtual IDatabaseAction {
public:
  static constexpr const char* IID = "{3F876514-C2B0-4FCF-9687-2EE08132AAD9}";
  virtual TPlaylistActionOptions GetPlaylistOptions() = 0;
  virtual void SetPlaylistOptions(TPlaylistActionOptions iValue) = 0;
};

// What one advertising refresh did: the errors met (each a line to log), and how many
// advertising containers it looked at and re-filled.
struct TAdvertisingUpdate {
  Ref<IStrings> Messages;
  int Inspected = 0;
  int Changed = 0;
};

// The music database module's advertising refresh: re-fills the advertising containers of a
// playlist from the current campaigns. iConnection is the database the playlist came from when it
// is one the module can read campaigns from, else empty; iProgress may be empty.
class IAdvertisingModule : public virtual IModule {
public:
  static constexpr const char* IID = "{9B3E2F4C-5D61-4E8A-A7B2-3C4D5E6F7081}";
  virtual TAdvertisingUpdate UpdateAdvertising(const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iPlaylist,
                                               const Ref<IDBConnection>& iConnection,
                                               const Ref<IProgressIndicator>& iProgress) = 0;
};

class TBaseDatabaseAction : public TBaseAction, public virtual IDatabaseAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetDatabaseID() override;
  void SetDatabaseID(const QString& iValue) override;
  int GetSubPlaylist() override;
  void SetSubPlaylist(int iValue) override;

  // The database the action names by unique ID ("Unknown database: %s" when none has it), or
  // without an ID the first enabled one ("No active database connection found.").
  Ref<IDatabase> GetDatabase();

private:
  QString fDatabaseID;
  int32_t fSubPlaylist = 0;
};

class TBaseDatabasePlaylistAction : public TBaseDatabaseAction, public virtual IDatabasePlaylistAction {
public:
  using TBaseDatabaseAction::TBaseDatabaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistActionOptions GetPlaylistOptions() override;
  void SetPlaylistOptions(TPlaylistActionOptions iValue) override;
  QString GetPostprocessingScript();
  void SetPostprocessingScript(const QString& iValue);

  // The prepared playlist of the hour that holds the corrected time shifted by iTimeOffset plus
  // the action's TimeOffset (the next hour with paoNextPlaylist).
  Ref<IPlaylist> GetDatabasePlaylist(int iTimeOffset);

  // The hour slot the playlist is fetched for: the start of the hour that holds iTime (the next
  // one with iNext), moved on past hours the local clock skips when it goes forward.
  static TDateTime HourSlot(TDateTime iTime, bool iNext);

private:
  void UpdateAdvertising(const Ref<IPlaylist>& iPlaylist, const Ref<IDatabase>& iDatabase, TDateTime iSlot,
                         TPlaylistActionOptions iOptions);
  void SetFixedTime(const Ref<IPlaylist>& iPlaylist, TDateTime iSlot, TPlaylistActionOptions iOptions);
  void RunPostprocessing(const Ref<IPlaylist>& iPlaylist, const QString& iScript, TPlaylistActionOptions iOptions);
  void SkipToCurrentTime(const Ref<IPlaylist>& iPlaylist, TDateTime iSlot);

  TPlaylistActionOptions fPlaylistOptions;
  QString fPostprocessingScript;
};

#define VELORA_DATABASE_PLAYLIST_ACTION(Name)                                                         \
  class Name final : public TBaseDatabasePlaylistAction {                                             \
  public:                                                                                             \
    using TBaseDatabasePlaylistAction::TBaseDatabasePlaylistAction;                                   \
    static const TClassInfo& ClassInfo();                                                             \
    const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }                          \
    static const TPersistentClass& PersistentClass();                                                 \
    const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }         \
                                                                                                      \
  protected:                                                                                          \
    void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;                                   \
  };

// The playback control takes over the hour's playlist.
VELORA_DATABASE_PLAYLIST_ACTION(TDatabaseLoadPlaylistAction)
// As load; then the automation fades to the new list's next item when it was playing, else starts.
VELORA_DATABASE_PLAYLIST_ACTION(TDatabaseLoadAndPlayPlaylistAction)
// The hour's playlist goes in at the control's next index (0 when it has none).
VELORA_DATABASE_PLAYLIST_ACTION(TDatabaseInsertPlaylistAction)
// As insert; then the automation fades to it when it was playing, else starts.
VELORA_DATABASE_PLAYLIST_ACTION(TDatabaseInsertAndPlayPlaylistAction)
// The hour's playlist goes at the end.
VELORA_DATABASE_PLAYLIST_ACTION(TDatabaseAppendPlaylistAction)

#undef VELORA_DATABASE_PLAYLIST_ACTION

}  // namespace velora
