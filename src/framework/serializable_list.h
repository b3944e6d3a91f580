// Lists of serializable objects of many classes, created by class identifier, stored as one XML
// element with one child element per item (or a tree object with an "Items" array), loaded from
// and saved to files, copied and cloned. An owning list is the owner of its items and shares its
// lock with them, so a list and its items lock as one. TSerializableListMetadata is the base of the
// per-position metadata such lists keep beside their items; it shares the list's lock and reports
// its changes to the list, which forwards them at once as "LIST_METADATACHANGE".
#pragma once

#include "framework/class_attributes.h"
#include "framework/observable_list.h"

#include <functional>
#include <vector>

namespace velora {

class ISerializableListMetadata;
class TSerializableList;

class ISerializableList : public virtual IObservableList {
public:
  static constexpr const char* IID = "{A84FE685-6D72-4429-948C-CDB6691CFC15}";

  virtual Ref<ISerializable> GetSerializableListItem(int iIndex) = 0;
  virtual Ref<ISerializableListMetadata> GetSerializableListMetadata(int iIndex) = 0;
  // Clear, then clones of the other list's items with copies of their metadata.
  virtual void Copy(const Ref<ISerializableList>& iValue) = 0;
  virtual Ref<ISerializableList> CloneList() = 0;
  // Reads the file's document element; the list is unchanged when the file cannot be read.
  virtual void LoadFromFile(const QString& iFilename) = 0;
  // Indented XML, written atomically.
  virtual void SaveToFile(const QString& iFilename) = 0;
  // The interface identifiers of the list and of its items.
  virtual QString GetGUID() = 0;
  virtual QString GetItemGUID() = 0;
  // "Velora " followed by the list's XML element name.
  virtual QString GetClipboardFormatName() = 0;
};

class ISerializableListMetadata : public virtual ISerializable {
public:
  static constexpr const char* IID = "{E821AF87-ECE2-4BE8-935F-4ECE29E17B86}";

  virtual int32_t GetTag() = 0;
  virtual void SetTag(int32_t iValue) = 0;
  // The list no longer hears of this metadata's changes.
  virtual void ReleaseOwner() = 0;
};

// A class a list can make its items of: its description (for the class identifiers it accepts)
// and how to make one. The class factory supplies these for the list's item interface.
struct TSerializableItemClass {
  const TClassInfo* info = nullptr;
  std::function<Ref<ISerializable>(const Ref<IInstanceData>&)> create;
};
using TSerializableItemClasses = std::vector<TSerializableItemClass>;

// What lists need of the class factory: the classes registered for an interface identifier, in
// the factory's order. The instance implements it (through its factory); lists of an instance
// without it know no classes.
class ISerializableClassSource : public virtual IInterface {
public:
  virtual TSerializableItemClasses GetSerializableItemClasses(const QString& iInterfaceGUID) = 0;
};

class TSerializableList : public TObservableList, public virtual ISerializableList {
public:
  TSerializableList(Ref<IInstanceData> instance, bool ownsObjects, Ref<IMutex> sharedLock = nullptr);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The list element carries no class identifier.
  bool PersistencyUseClassName() const override { return false; }

  Ref<ISerializable> GetSerializableListItem(int iIndex) override;
  Ref<ISerializableListMetadata> GetSerializableListMetadata(int iIndex) override;
  void Copy(const Ref<ISerializableList>& iValue) override;
  Ref<ISerializableList> CloneList() override;
  Ref<ISerializable> Clone() override { return CloneList(); }
  void LoadFromFile(const QString& iFilename) override;
  void SaveToFile(const QString& iFilename) override;
  // Lists name their interfaces by overriding these; the base has none ("Cannot determine
  // PersistentList GUIDs for %s").
  QString GetGUID() override;
  QString GetItemGUID() override;
  QString GetClipboardFormatName() override;

  // A metadata object of this list changed (called on the changing thread, under the shared lock).
  virtual void MetadataChange(ISerializableListMetadata& sender, uint32_t details);

protected:
  void SetMutex(const Ref<IMutex>& lock) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  void AssignItems(TBaseList& source, bool copy) override;
  void InitMetadata(const Ref<IInterface>& given, const Ref<IInterface>& created) override;

  // The classes items are made of: the instance's classes for GetItemGUID(). Lists of one item
  // class override CreateItem instead.
  virtual TSerializableItemClasses GetItemClasses();
  // An item of the first class that supports the identifier; "Unknown class: %s" otherwise.
  virtual Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID);
  // After an item and its metadata were read.
  virtual void ItemLoaded(const Ref<ISerializable>& item, const Ref<ISerializableListMetadata>& metadata) {}
  virtual QString GetClassNameFromXML(const Ref<ISXMLNode>& node);
  // Maps class identifiers of older files to current ones.
  virtual void TranslateClassName(QString& className) {}

  Ref<ISerializable> DoGetSerializableListItem(int index) const;
  Ref<ISerializableListMetadata> DoGetSerializableMetadata(int index) const;

  bool fOwnsObjects;
  bool fSerializeMetadata = true;
  // True while a loaded item is being added (in its AfterInsert): ItemLoaded follows once its
  // metadata was read, so what depends on the metadata's content can wait until then.
  bool fAddingLoadedItem = false;

private:
  // One item that cannot be made or read is logged and left out; the rest of the list is read.
  void AddLoadedItem(const TSerializableItemClasses& classes, const QString& storedClass, const QString& classID,
                     const std::function<void(ISerializable&)>& readItem,
                     const std::function<void(ISerializable&)>& readMetadata);
};

class TSerializableListMetadata : public TSerializableObject, public virtual ISerializableListMetadata {
public:
  // Takes the owner's lock as its own.
  TSerializableListMetadata(Ref<IInstanceData> instance, TSerializableList* owner);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }

  int32_t GetTag() override;
  void SetTag(int32_t iValue) override;
  void ReleaseOwner() override;

protected:
  // After the change message, tells the owning list directly.
  void SendChangeNotification() override;

private:
  std::weak_ptr<TInstanceObject> fOwner;
  int32_t fTag = 0;
};

}  // namespace velora
