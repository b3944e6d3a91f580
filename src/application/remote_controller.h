// The remote controller: the instance's list of configured remotes and the command channel of the
// whole system. Remotes turn their input into command lines and post them as "REMOTE_COMMAND";
// actions, scripts, menus and the command console call ExecuteCommand directly. Every command of a
// line goes to the controller's observers as one "EXECUTE" message; each observer picks the
// commands that address it, so the controller itself matches none. It also counts the PFL
// requests of the remotes ("PFL_ON" with the first, "PFL_OFF" when the last ends; an end without a
// request is ignored, so the count never goes below zero).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

#include "application/config_object_list.h"

namespace velora {

// A remote control (the kinds come with the remote-control modules).
class IRemote : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{DB9EEC57-0991-49FF-9D7B-2B2E49379E60}";
};

class IRemoteList : public virtual IConfigObjectList {
public:
  virtual Ref<IRemote> GetItem(int iIndex) = 0;
};

class IRemoteController : public virtual IRemoteList {
public:
  virtual void BeginPFL() = 0;
  virtual void EndPFL() = 0;
  virtual int32_t GetPFLCount() = 0;
  // Splits the line at ";" and sends each non-empty command, in order, as "EXECUTE".
  virtual void ExecuteCommand(const QString& iCommand) = 0;
  // Sends one command as one "EXECUTE", as it is (a ";" in it included); nothing when it is empty.
  // For callers that split a line themselves before filling in values (SplitCommands).
  virtual void SendCommand(const QString& iCommand) = 0;
  // The sections behind a gap in the numbering that the last load left out (LoadRemoteSections),
  // in their order; empty when there was no gap.
  virtual Ref<IConfigValuesList> GetUnloadedSections() = 0;
  virtual void SetUnloadedSections(const Ref<IConfigValuesList>& iValue) = 0;
};

class IConfiguration;

// Loads the remotes of category "remote" into the controller: sections "Remote0", "Remote1" ...
// up to the first missing number. Sections numbered beyond that gap are not loaded; they are
// logged ("Remote%d is missing; Remote%d and later sections were not loaded") and kept with the
// controller, so that the next save writes them back instead of erasing them.
void LoadRemoteSections(const Ref<IInstanceData>& iInstance, IRemoteController& iController, IConfiguration& iConfig);
// The sections a save writes: those of `iList` followed by the controller's unloaded ones, which
// are then numbered on from the list's end.
Ref<IConfigValuesList> RemoteSectionsToSave(IRemoteController& iController, const Ref<IConfigValuesList>& iList);

// The commands of a line, in order: split at ";", the ends of the line and of each rest trimmed,
// empty commands left out.
QStringList SplitCommands(const QString& iLine);

// The remotes stored in category "remote", sections "Remote0", "Remote1" ...
class TRemoteList : public TConfigObjectList, public virtual IRemoteList {
public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{8F0C8B53-3C4A-4B1E-9B0B-5A3C2E7D9A11}"); }
  QString GetItemGUID() override { return QString::fromLatin1(IRemote::IID); }
  Ref<IRemote> GetItem(int iIndex) override;

protected:
  QString DeclaredSectionPrefix() const override { return QStringLiteral("Remote"); }
};

class TRemoteController final : public TRemoteList, public virtual IRemoteController {
public:
  using TRemoteList::TRemoteList;

  // Copies of the list (configuration pages) are plain passive remote lists.
  Ref<IBaseList> CreateEmpty() override;

  void BeginPFL() override;
  void EndPFL() override;
  int32_t GetPFLCount() override;
  void ExecuteCommand(const QString& iCommand) override;
  void SendCommand(const QString& iCommand) override;
  Ref<IConfigValuesList> GetUnloadedSections() override;
  void SetUnloadedSections(const Ref<IConfigValuesList>& iValue) override;

protected:
  // Takes "REMOTE_COMMAND" from the remotes; everything else goes to the list.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  int32_t fPFLCount = 0;
  Ref<IConfigValuesList> fUnloadedSections;
};

}  // namespace velora
