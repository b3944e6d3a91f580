// The action kinds that act on the playout and on the instance: send bytes to a serial port, run a
// text command, nest a list of actions, do nothing, play or insert a file or a stream, load,
// insert, append or shuffle a playlist, and switch or drive automation. The core module registers
// them for IAction in a fixed order (the order the editors offer them in).
//
// Every kind runs as a copy: an action list copies its actions under its read lock and runs the
// copies (action_list.h), so a copy has no owner and no later state of the original reaches it. A
// kind that needs the item or list that holds it, or state kept from one run to the next, must
// get it passed into its run or write it back explicitly; it never reaches it through GetOwner()
// of the running object. The containers below follow this: the nested list a container runs is
// its own copy, taken with the container.
#pragma once

#include <functional>

#include <optional>

#include "model/action.h"

namespace velora {

class IStreamPlaylistItem;

// An action with one text value, stored under an element of the kind's own choosing.
class IBaseStringAction : public virtual IAction {
public:
  static constexpr const char* IID = "{67866AC5-55D3-48E8-99BA-894E40B76E41}";
  virtual QString GetData() = 0;
  // The label of the value in editors.
  virtual QString GetDataCaption() = 0;
  virtual void SetData(const QString& iValue) = 0;
};

class IComPortAction : public virtual IBaseStringAction {
public:
  static constexpr const char* IID = "{542AE19B-63BA-4754-A048-D0A4B2BAEE89}";
  virtual QString GetPort() = 0;
  virtual void SetPort(const QString& iValue) = 0;
};

class IExecuteCommandAction : public virtual IAction {
public:
  static constexpr const char* IID = "{2E60CD79-BAF7-4DB0-A5DA-3386332E05F5}";
};

class IBaseFileAction : public virtual IBaseStringAction {
public:
  static constexpr const char* IID = "{91C470E8-D1A1-4BB0-9EBC-38701381B3C8}";
  // The open-dialog filter the action's editor offers.
  virtual QString GetFilter() = 0;
};

class IActionListAction : public virtual IAction {
public:
  static constexpr const char* IID = "{F112044C-B02F-4F02-882B-C21A7BC7FACF}";
  virtual Ref<IActionList> GetActionList() = 0;
};

class IDummyAction : public virtual IAction {
public:
  static constexpr const char* IID = "{19B89599-B14A-4547-B476-F56F017FEF55}";
};

class IURLAction : public virtual IAction {
public:
  static constexpr const char* IID = "{E188EA6F-7D4E-41CF-A616-983BC45C4825}";
  virtual QString GetURL() = 0;
  virtual void SetURL(const QString& iValue) = 0;
  virtual QString GetItemTitle() = 0;
  virtual void SetItemTitle(const QString& iValue) = 0;
};

class IStreamAction : public virtual IURLAction {
public:
  static constexpr const char* IID = "{94B686F1-CF49-4F39-8A30-40F5ECE88467}";
  virtual TTimeValue GetDuration() = 0;
  virtual void SetDuration(TTimeValue iValue) = 0;
};

// The class and persistence descriptors every kind declares (the definitions are in the source).
#define VELORA_ACTION_KIND_DESCRIPTORS(Class, Parent)                                                \
  using Parent::Parent;                                                                              \
  static const TClassInfo& ClassInfo();                                                              \
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }                           \
  static const TPersistentClass& PersistentClass();                                                  \
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

// The value is written by the class itself as the last child element (also when empty), not as
// an attributed field, so the element name can differ between kinds.
class TBaseStringAction : public TBaseAction, public virtual IBaseStringAction {
public:
  using TBaseAction::TBaseAction;
  QString GetData() override { return GetLocked(fData); }
  void SetData(const QString& iValue) override { SetLocked(fData, iValue); }
  QString GetDataCaption() override;
  // "<description> (<value>)".
  QString GetCaption() override;

protected:
  virtual QString GetDataXMLNodeName() const { return QStringLiteral("Data"); }
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;
  void DoClear() override { fData.clear(); }

  QString fData;
};

// "ComPortSend": the value goes out through one of the instance's serial ports, as text in the
// legacy code page, or as hexadecimal bytes after "$" ("$0D0A"; "$$" sends a literal "$" first).
class TComPortAction final : public TBaseStringAction, public virtual IComPortAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TComPortAction, TBaseStringAction)
  QString GetPort() override { return GetLocked(fPort); }
  void SetPort(const QString& iValue) override { SetLocked(fPort, iValue); }
  // "<description> (<port>, <value>)".
  QString GetCaption() override;

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  QString fPort;
};

// "ExecuteCommand": a command line of the text command language, sent to the instance's remote
// controller.
class TExecuteCommandAction final : public TBaseAction, public virtual IExecuteCommandAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TExecuteCommandAction, TBaseAction)
  QString GetCommand() { return GetLocked(fCommand); }
  void SetCommand(const QString& iValue) { SetLocked(fCommand, iValue); }
  QString GetCaption() override;

protected:
  // The line is split at ";" before its placeholders are expanded, so a value that holds ";" stays
  // inside its own command and cannot add commands of its own.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  QString fCommand;
};

// Kinds whose value is a file name ("Filename").
class TBaseFileAction : public TBaseStringAction, public virtual IBaseFileAction {
public:
  using TBaseStringAction::TBaseStringAction;
  QString GetDataCaption() override;
  QString GetFilter() override;

protected:
  QString GetDataXMLNodeName() const override { return QStringLiteral("Filename"); }
};

// Kinds that insert an audio file (their editors offer the registered audio files).
class TFileAction : public TBaseFileAction {
public:
  using TBaseFileAction::TBaseFileAction;
  QString GetFilter() override;

protected:
  // The file as an item (the file import with every task), inserted at the next position of the
  // addressed playlist under its update bracket; with `play` automation then fades to it, or
  // starts when the playlist is stopped.
  void InsertFileItem(int iDefaultPlaylist, int iTimeOffset, bool play);
};

class TPlayFileAction final : public TFileAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TPlayFileAction, TFileAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TInsertFileAction final : public TFileAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TInsertFileAction, TFileAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Kinds that load a playlist file (their editors offer the registered playlist formats).
class TBasePlaylistAction : public TBaseFileAction {
public:
  using TBaseFileAction::TBaseFileAction;
  QString GetFilter() override;

protected:
  // The playlist file (name expanded) through the factory.
  Ref<IPlaylist> LoadPlaylist(int iTimeOffset);
};

class TLoadPlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TLoadPlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TLoadAndPlayPlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TLoadAndPlayPlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TInsertPlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TInsertPlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TInsertAndPlayPlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TInsertAndPlayPlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TAppendPlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAppendPlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Shuffles the addressed playlist from its next item on; its file name is kept but not used.
class TShufflePlaylistAction final : public TBasePlaylistAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TShufflePlaylistAction, TBasePlaylistAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// The automation switches and transport of the addressed playlist.
class TBaseAutomationAction : public TBaseAction {
public:
  using TBaseAction::TBaseAction;
};

class TAutomationOnAction final : public TBaseAutomationAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAutomationOnAction, TBaseAutomationAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TAutomationOffAction final : public TBaseAutomationAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAutomationOffAction, TBaseAutomationAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TAutomationPlayAction final : public TBaseAutomationAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAutomationPlayAction, TBaseAutomationAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TAutomationNextAction final : public TBaseAutomationAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAutomationNextAction, TBaseAutomationAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TAutomationStopAction final : public TBaseAutomationAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TAutomationStopAction, TBaseAutomationAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// "ActionContainer": runs a nested list ("Actions", left out of the file when empty) on the same
// thread, with the default playlist it was given (its own Playlist is not applied) and its own
// TimeOffset added. The nested list handles its failures as any list does (logged, its emergency
// actions); when one happened the container fails afterwards too, so the emergency actions of the
// list around it run as well: a studio's fallback is not skipped because the failing step sat in
// a container.
class TActionListAction : public TBaseAction, public virtual IActionListAction {
public:
  explicit TActionListAction(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  Ref<IActionList> GetActionList() override { return fActionList; }

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

private:
  Ref<IActionList> fActionList;
};

// "EmergencyActionContainer": the same container, run only after an earlier action of its list
// failed.
class TEmergencyActionListAction final : public TActionListAction, public virtual IEmergencyAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TEmergencyActionListAction, TActionListAction)
};

// "DummyAction": a placeholder that lists and triggers can hold; does nothing.
class TDummyAction final : public TBaseAction, public virtual IDummyAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TDummyAction, TBaseAction)

protected:
  void DoExecute(int, int) override {}
};

// Kinds that address a network resource by URL and give the item they make a title.
class TBaseURLAction : public TBaseAction, public virtual IURLAction {
public:
  using TBaseAction::TBaseAction;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetURL() override { return GetLocked(fURL); }
  void SetURL(const QString& iValue) override { SetLocked(fURL, iValue); }
  QString GetItemTitle() override { return GetLocked(fItemTitle); }
  void SetItemTitle(const QString& iValue) override { SetLocked(fItemTitle, iValue); }

protected:
  QString fURL;
  QString fItemTitle;
};

// Kinds that put a stream item into the addressed playlist.
class TBaseStreamAction : public TBaseURLAction, public virtual IStreamAction {
public:
  using TBaseURLAction::TBaseURLAction;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  TTimeValue GetDuration() override { return GetLocked(fDuration); }
  void SetDuration(TTimeValue iValue) override { SetLocked(fDuration, iValue); }
  // "<description> (<item title>)", or the URL when there is no title.
  QString GetCaption() override;

  // A stream item of the action's duration, or an endless one for duration 0; its URL expanded
  // (for the run's offset), its title as set.
  Ref<IStreamPlaylistItem> CreateStreamItem(int iTimeOffset);

protected:
  // The stream item inserted at the next position under the playlist's update bracket; with
  // `play` automation then fades to it, or starts when the playlist is stopped.
  void InsertStreamItem(int iDefaultPlaylist, int iTimeOffset, bool play);

  double fDuration = 0;
};

class TPlayStreamAction final : public TBaseStreamAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TPlayStreamAction, TBaseStreamAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

class TInsertStreamAction final : public TBaseStreamAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TInsertStreamAction, TBaseStreamAction)

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Where the kinds that insert into a playlist put their items: the playlist's next position, or
// the top when the playout reports none.
int InsertIndex(IPlaybackControl& control);

// `insert` (given the insert index) under the playlist's update bracket, so the playout sees the
// insertion and the automation step that follows as one change; with `play` automation then fades
// to the next item when the playlist was playing, else starts. The bracket is closed also when a
// step fails; steps done stay done.
void InsertIntoPlaylist(IPlaybackControl& control, bool play, const std::function<void(int)>& insert);

}  // namespace velora
