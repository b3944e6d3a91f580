// The generate-playlists action: generates and stores the playlists of the coming hours of one
// sub-playlist of a music database, each from the hour and music templates assigned to its hour.
// The log calls this the mini scheduler.
#pragma once

#include <functional>

#include "model/database_actions.h"

namespace velora {

class TBaseDBConnection;

// A database action that needs a music database connection.
class TBaseDBAction : public TBaseDatabaseAction {
 public:
  using TBaseDatabaseAction::TBaseDatabaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The action's database as a music database; "Invalid database type" for another kind.
  Ref<TBaseDBConnection> GetDBConnection();
};

class TDBGeneratePlaylistsAction final : public TBaseDBAction {
 public:
  using TBaseDBAction::TBaseDBAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetHours() { return GetLocked(fHours); }
  void SetHours(int iValue) { SetLocked(fHours, int32_t(iValue)); }
  bool GetIncludeCurrent() { return GetLocked(fIncludeCurrent); }
  void SetIncludeCurrent(bool iValue) { SetLocked(fIncludeCurrent, iValue); }
  bool GetOverwrite() { return GetLocked(fOverwrite); }
  void SetOverwrite(bool iValue) { SetLocked(fOverwrite, iValue); }

  // Seeds the random source of the runs that follow (tests); 0 seeds from the system.
  void SetRandomSeed(uint64_t iSeed) { fRandomSeed = iSeed; }
  // Called with each hour between its generation and its save: tests put an editor's save there.
  void SetBeforeSave(std::function<void(TDateTime iSlot)> iHandler) {
    fBeforeSave = std::move(iHandler);
  }

 protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

 private:
  int32_t fHours = 1;
  bool fIncludeCurrent = false;
  bool fOverwrite = false;
  uint64_t fRandomSeed = 0;
  std::function<void(TDateTime)> fBeforeSave;
};

}  // namespace velora
