// Lists of configuration objects of one interface kind (remotes, log interfaces, databases...).
// A list is stored as numbered ini sections (its section prefix and a number from 0) whose first
// key "Type" names the class; loading creates the members again through the class factory. The
// list switches its members' activity together with its own; a passive list (the copies that
// configuration pages edit) never changes the activity of its members.
#pragma once

#include <QString>

#include "application/config_object.h"
#include "framework/serializable_list.h"

namespace velora {

class IConfigObjectList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{B71F684D-CBF9-42D5-8344-712D979973A6}";
  virtual bool GetActive() = 0;
  // Only the list's read lock is taken; an unchanged value does nothing; no change is announced.
  virtual void SetActive(bool iValue) = 0;
  // Per member its values with "Type=<class identifier>" as the first line.
  virtual Ref<IConfigValuesList> GetConfig() = 0;
  // Replaces the members by objects made from the entries; an entry that cannot be made is
  // logged ("Error creating object %s: %s") and left out.
  virtual void SetConfig(const Ref<IConfigValuesList>& iConfig) = 0;
  virtual QString GetSectionPrefix() = 0;
};

class TConfigObjectList : public TSerializableList, public virtual IConfigObjectList {
public:
  // An owning list: the members share its lock.
  explicit TConfigObjectList(Ref<IInstanceData> instance);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // A new passive list of class T.
  template <class T>
  static Ref<T> CreatePassive(const Ref<IInstanceData>& instance) {
    Ref<T> list = CreateObject<T>(instance);
    list->fPassive = true;
    return list;
  }

  bool GetActive() override;
  void SetActive(bool iValue) override;
  Ref<IConfigValuesList> GetConfig() override;
  void SetConfig(const Ref<IConfigValuesList>& iConfig) override;
  QString GetSectionPrefix() override;
  // A new passive list of the same class.
  Ref<IBaseList> CreateEmpty() override;

  Ref<IConfigObject> GetItem(int iIndex);
  bool IsPassive() const { return fPassive; }

protected:
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  // Members read from XML are made by the factory's classes for the item interface.
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
  // A list class that names its section prefix itself (instead of deriving it from its XML
  // element name) returns it here.
  virtual QString DeclaredSectionPrefix() const { return {}; }

private:
  bool fPassive = false;
  bool fActive = false;
};

}  // namespace velora
