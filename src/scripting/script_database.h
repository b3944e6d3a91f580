// The script database: a database kind ("Script") whose every operation is a procedure or function
// of a script file. The file is loaded, compiled and its main block run when the database connects
// (on its connect thread; a file of procedures alone needs no main block); its "Connect" runs
// then, its "Disconnect" before it is freed. Requests arrive under the database's lock, so the
// script runs on one thread at a time. Items it hands out name this database ("script:" + the
// file) so that later requests for them come back here.
//
// Every call ends at the scripts' time limit (category "scripting", section "NotificationScripts",
// "TimeLimit"), and only files in the allowed script folders run.
#pragma once

#include "application/base_database.h"
#include "script/velora_script.h"

namespace velora::scripting {

// What tells a script database from the other kinds (its configuration form asks for it).
class IScriptDatabase : public virtual IInterface {
public:
  static constexpr const char* IID = "{7C2E9A14-5B3D-4F86-A1E0-3D8B6F2C9E57}";
};

class TScriptDatabase : public TBaseAutoLockingDatabase, public virtual IScriptDatabase {
public:
  explicit TScriptDatabase(Ref<IInstanceData> instance);
  ~TScriptDatabase() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // A new file name counts as a changed setting: an active database connects again.
  QString GetFilename();
  void SetFilename(const QString& iValue);

  QString GetUniqueID() override;
  TDatabaseCapabilities GetCapabilities() override;

protected:
  QString GetDefaultCaption() override;
  void DoConnect() override;
  void DoDisconnect() override;
  bool IsConnectionAlive() override;
  void DoIdle() override;
  void DoExecuteSQL(const QString& iSQL) override;
  Ref<IPlaylistItem> DoCreatePlaylistItem(const QString& iID) override;
  void DoSavePlaylistItem(const Ref<IPlaylistItem>& iItem) override;
  Ref<IPlaylist> DoGetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  Ref<IDatabaseSearchHandler> DoSearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                            const Ref<IPlaylist>& iResult) override;
  void DoFillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent, const TDatabaseNodeData& iData) override;
  Ref<IPlaylistItem> DoReverseLookup(const QString& iFilename) override;

private:
  // Whether the loaded script has the routine; raises "Script not loaded." for a required one
  // without a script, "Missing function or procedure: %s" for a required one the script lacks.
  bool Has(const QString& iName, bool iRequired);
  // Calls the routine under the time limit; a run-time error is raised (EScriptRunError).
  script::Value Call(const QString& iName, std::vector<script::Value> iArgs = {});
  // Names this database in the item, and in every item of the list.
  void Claim(const Ref<IPlaylistItem>& iItem);
  void ClaimAll(const Ref<IPlaylist>& iList);
  void FreeScript();

  Ref<TVeloraScript> fScript;
  QString fFilename;
  int fTimeLimitMs;
};

}  // namespace velora::scripting
