// The playlist of one hour of a music database as the database manager edits it: an ordinary
// playlist that remembers the database it came from and times its fixed-time entries as the user
// chose in the manager's View menu, rather than always waiting for hard fixed times.
#pragma once

#include "model/playlist.h"
#include "model/playlist_time.h"

namespace velora {

class IDatabasePlaylist : public virtual IPlaylist {
 public:
  static constexpr const char* IID = "{6D0C8E3A-21F4-4B9E-9A57-3E4F1C2B7D90}";
  virtual TBacktimingOptions GetBacktimingOptions() = 0;
  virtual void SetBacktimingOptions(TBacktimingOptions iValue) = 0;
};

class TDatabasePlaylist : public TPlaylist, public virtual IDatabasePlaylist {
 public:
  // iDatabase: the unique ID of the database the playlist belongs to.
  TDatabasePlaylist(Ref<IInstanceData> instance, QString iDatabase);

  QString GetDatabase() const { return fDatabase; }
  // A new database playlist of the same instance and database.
  Ref<IBaseList> CreateEmpty() override;

  TBacktimingOptions GetBacktimingOptions() override { return GetLocked(fBacktimingOptions); }
  // A different value recalculates the times and is announced once, when the outermost update ends.
  void SetBacktimingOptions(TBacktimingOptions iValue) override;

 protected:
  TBacktimingOptions GetTimeCalculationFlags() override { return fBacktimingOptions; }

 private:
  const QString fDatabase;
  TBacktimingOptions fBacktimingOptions;
};

}  // namespace velora
