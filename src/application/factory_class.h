// The registered description of one pluggable class: what the class factory, menus and stored
// files need to know about it (identifier, description, category, priority, colour) and how to
// make an object of it. Instance-object classes get theirs from CreateAdapter<T>().
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "framework/class_attributes.h"
#include "framework/color.h"
#include "framework/instance_data.h"
#include "framework/instance_object.h"
#include "framework/interface.h"

namespace velora {

class IStrings;
class ISerializable;
class IPlaylistItem;

// An object made for the readers of stored items, with the interfaces they use taken without a
// run-time cast where the class knows them: items are read by the ten thousand, and casts across
// the items' many interfaces cost more than reading most of their fields. An interface left empty
// is asked of Object by a cast; Object may be left empty when Serializable is given. The object is
// held once, by Serializable when it is given: Item points into that same object, and a reference
// to it shares Serializable's ownership, so that no reference count is raised and lowered again
// for each interface of each item.
struct TCreatedItem {
  Ref<IInterface> Object;
  Ref<ISerializable> Serializable;
  IPlaylistItem* Item = nullptr;  // the object Serializable holds
};

class IFactoryClass : public virtual IInterface {
public:
  static constexpr const char* IID = "{34435683-11C6-4D53-9AEF-8CB3E4B00AA5}";
  virtual QString GetClassID() = 0;
  virtual QString GetClassDescription() = 0;
  virtual QString GetClassTypeDescription() = 0;
  virtual QString GetClassCategory() = 0;
  virtual int GetClassPriority() = 0;
  virtual TColor GetClassColor() = 0;
  // The class identifier in exact case, or one of the further identifiers in any case.
  virtual bool SupportsClassID(const QString& iID) = 0;
  // Called once when the class is registered with an instance's factory.
  virtual void InitializeClass(const Ref<IInstanceData>& iInstance) = 0;
  virtual Ref<IInterface> CreateInstance(const Ref<IInstanceData>& iInstance) = 0;
  virtual Ref<IInterface> CreateInstanceWithParameters(const Ref<IInstanceData>& iInstance,
                                                       const QVariantList& iParameters) = 0;
  // As CreateInstance. The instance is taken by value: the object keeps the reference.
  virtual TCreatedItem CreateItemInstance(Ref<IInstanceData> iInstance) {
    return TCreatedItem{CreateInstance(iInstance), nullptr, nullptr};
  }
};

// A class that reads or writes files of its own kinds (playlist importers and exporters).
class IFileStorageClass : public virtual IFactoryClass {
public:
  static constexpr const char* IID = "{FCB6EDF8-98A7-4556-B005-F2F313C1B108}";
  // iExtension without the dot.
  virtual bool SupportsExtension(const QString& iExtension) = 0;
  // File dialog filter lines: description=patterns separated by ";".
  virtual Ref<IStrings> GetFileFilter() = 0;
  // Lower case, without the dot.
  virtual Ref<IStrings> GetExtensions() = 0;
  virtual QString GetDefaultExtension() = 0;
};

// The factory description of a class with a TClassInfo and a way to make its objects.
class TClassInfoFactoryClass : public virtual IFactoryClass {
public:
  using TCreate = std::function<Ref<IInterface>(const Ref<IInstanceData>&, const QVariantList*)>;
  using TInitialize = std::function<void(const Ref<IInstanceData>&)>;
  // A plain function: it is called once for every item read, and needs no state.
  using TCreateItem = TCreatedItem (*)(Ref<IInstanceData>);

  TClassInfoFactoryClass(const TClassInfo& info, TCreate create, TInitialize initialize = {})
      : info_(info), create_(std::move(create)), initialize_(std::move(initialize)) {}

  QString GetClassID() override { return info_.GetClassID(); }
  QString GetClassDescription() override { return info_.GetClassDescription(); }
  QString GetClassTypeDescription() override { return info_.GetClassTypeDescription(); }
  QString GetClassCategory() override { return info_.GetClassCategory(); }
  int GetClassPriority() override { return info_.GetClassPriority(); }
  TColor GetClassColor() override { return info_.GetClassColor(); }
  bool SupportsClassID(const QString& iID) override { return info_.SupportsClassID(iID); }
  void InitializeClass(const Ref<IInstanceData>& iInstance) override {
    if (initialize_) initialize_(iInstance);
  }
  Ref<IInterface> CreateInstance(const Ref<IInstanceData>& iInstance) override {
    return create_(iInstance, nullptr);
  }
  Ref<IInterface> CreateInstanceWithParameters(const Ref<IInstanceData>& iInstance,
                                               const QVariantList& iParameters) override {
    return create_(iInstance, &iParameters);
  }
  TCreatedItem CreateItemInstance(Ref<IInstanceData> iInstance) override {
    if (createItem_) return createItem_(std::move(iInstance));
    return IFactoryClass::CreateItemInstance(std::move(iInstance));
  }

  const TClassInfo& Info() const { return info_; }
  // Makes the objects of CreateItemInstance; set once, before the class is registered.
  void SetItemCreator(TCreateItem createItem) { createItem_ = createItem; }

private:
  const TClassInfo& info_;
  TCreate create_;
  TInitialize initialize_;
  TCreateItem createItem_ = nullptr;
};

// The class description of T. A class that declares no ClassInfo() of its own inherits its
// ancestor's, which names the ancestor: such a class gets a description of its own instead, with
// no attributes of its own (so it is identified and described by its own class name, never by its
// ancestor's identifier, as its objects are) and the inherited one as its parent.
template <class T>
const TClassInfo& OwnClassInfoOf() {
  const TClassInfo& declared = T::ClassInfo();
  static const QString className = TClassInfo::ClassNameOf(typeid(T));
  if (declared.ClassName() == className) return declared;
  static const TClassInfo own(className, &declared, {});
  return own;
}

// The factory description of instance-object class T (with a static ClassInfo()). Objects are
// made with CreateObject<T>(instance), or with (instance, parameters) when T has such a
// constructor; a static T::InitializeClass(instance), when T declares one, runs at registration.
template <class T>
Ref<IFactoryClass> CreateAdapter() {
  auto create = [](const Ref<IInstanceData>& instance, const QVariantList* parameters) -> Ref<IInterface> {
    if constexpr (std::is_constructible_v<T, Ref<IInstanceData>, const QVariantList&>) {
      if (parameters) return CreateObject<T>(instance, *parameters);
    }
    return CreateObject<T>(instance);
  };
  TClassInfoFactoryClass::TInitialize initialize;
  if constexpr (requires(const Ref<IInstanceData>& i) { T::InitializeClass(i); })
    initialize = [](const Ref<IInstanceData>& instance) { T::InitializeClass(instance); };
  auto adapter = std::make_shared<TClassInfoFactoryClass>(OwnClassInfoOf<T>(), create, initialize);
  // T's own interfaces are plain conversions of its pointer (an interface not declared where T is
  // used cannot be one of T's bases: the test then says no).
  if constexpr (std::is_convertible_v<T*, ISerializable*>) {
    adapter->SetItemCreator([](Ref<IInstanceData> instance) {
      Ref<T> object = CreateObject<T>(std::move(instance));
      TCreatedItem made;
      if constexpr (std::is_convertible_v<T*, IPlaylistItem*>) made.Item = object.get();
      made.Serializable = std::move(object);
      return made;
    });
  }
  return adapter;
}

}  // namespace velora
