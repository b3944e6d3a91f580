// Lists of actions: stored as an "ActionList" element with one "Action" element per action (older
// files name each element by the action's class identifier), run in order with the emergency
// actions taking over after a failure, and run in the background on a copy.
#pragma once

#include <optional>

#include "application/actions.h"
#include "framework/threads.h"

namespace velora {

class IFactory;

class TActionList : public TSerializableList, public virtual IActionList {
public:
  // Lists made by the factory own their actions and share their lock with them.
  explicit TActionList(Ref<IInstanceData> instance, bool ownsObjects = true);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override { return QString::fromLatin1(IActionList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IAction::IID); }

  Ref<IAction> GetItem(int iIndex) override;
  QString GetCaptions() override;
  // Runs copies of the actions taken under the list's read bracket; the list is not held while
  // they run, so a slow action blocks neither editors nor other users of the list.
  void Execute(int iPlaylist, int iTimeOffset) override;
  // Execute, telling the caller how it went: the error text of the first action that failed, or
  // nothing when none did. Failures are logged and handled by the list all the same.
  std::optional<QString> ExecuteChecked(int iPlaylist, int iTimeOffset);
  void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) override;
  bool GetDisabled() override { return GetLocked(fDisabled); }
  void SetDisabled(bool iValue) override { SetLocked(fDisabled, iValue); }

  // GetItem for a caller already inside the list's bracket.
  Ref<IAction> InternalGetItem(int iIndex) const;

protected:
  // Items come from the instance's factory, by class identifier, as actions (CreateItem asks the
  // factory itself, so no class list is gathered beforehand).
  TSerializableItemClasses GetItemClasses() override;
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
  QString GetClassNameFromXML(const Ref<ISXMLNode>& node) override;
  void TranslateClassName(QString& className) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  bool fDisabled = false;
};

// Runs one private copy of a list on the instance's execution thread.
class TActionRunner final : public TInstanceObject, public virtual IRunnable {
public:
  TActionRunner(Ref<IInstanceData> instance, int iTimeOffset, int iDefaultPlaylist, Ref<IActionList> iActionList);
  void Run() override;

private:
  Ref<IActionList> fActionList;
  int32_t fDefaultPlaylist;
  int32_t fTimeOffset;
};

// An empty action list for an object that holds one: the instance factory's kind, or the model's
// own list for an instance without a factory.
Ref<IActionList> NewActionList(const Ref<IInstanceData>& instance);
// The same with the factory already found (an item makes two lists and looks it up once).
Ref<IActionList> NewActionList(const Ref<IInstanceData>& instance, IFactory* factory);
// The instance's factory, or nullptr for an instance without one.
IFactory* InstanceFactory(const Ref<IInstanceData>& instance);

}  // namespace velora
