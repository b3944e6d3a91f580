// Serializable objects: the persistence base of the domain objects. A class lists its persistent
// fields once, in a static field table (key, default, filter and change masks, kind); from that
// table alone the base sets defaults, writes and reads the XML form and the tree form, copies,
// clones, compares, hashes and reaches single fields by key. Every file of domain objects
// (playlists, event and action lists, cart pages, configuration objects) goes through here.
//
// Declaring a class:
//   class TEvent : public TSerializableObject {
//   public:
//     using TSerializableObject::TSerializableObject;
//     static const TPersistentClass& PersistentClass();
//     const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
//   private:
//     int32_t fYear = 0;
//   };
//   const TPersistentClass& TEvent::PersistentClass() {
//     static const TPersistentClass cls = TPersistentClass::Declare<TEvent>(
//         &TSerializableObject::PersistentClass(), [](TFieldTable<TEvent>& f) {
//           f.XMLNodeName(QStringLiteral("Event"));
//           f.Integer(QStringLiteral("Year"), &TEvent::fYear, 0);
//         });
//     return cls;
//   }
// Objects are made with CreateObject<T>(instance), which applies the defaults.
#pragma once

#include "framework/exception.h"
#include "framework/key_index.h"
#include "framework/message_queue.h"  // instance objects need the complete queue type
#include "framework/persistence_attributes.h"
#include "framework/update_object.h"
#include "framework/xml_document.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace velora {

class ISXMLDocument;
class ISXMLNode;
class IPersistentStorage;
class IPersistentObject;
class TPersistentObject;
class TSerializableObject;

// A key that names no persistent field ("Unknown field: %s").
class EUnknownField : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EUnknownField"); }
};

class ISerializable : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{DF9B1F9D-09D1-4790-BC9E-D299A578B71A}";

  // Called after a load whose stored class identifier was translated to this object's class.
  virtual void HandleTranslatedClassName(const QString& iClassName) = 0;
  virtual bool IsEmpty() = 0;
  // The tree form; nothing happens for an empty source; a source that is no object fails with
  // EIntfCastError.
  virtual void Load(const Ref<IPersistentStorage>& iSource) = 0;
  virtual Ref<IPersistentStorage> Save(uint32_t iFilter) = 0;
  // Writes the persistent fields into an existing element.
  virtual void SaveXMLData(const Ref<ISXMLNode>& iParent, uint32_t iFilter) = 0;
  // A new, unattached element named by the object's XML element name (or iTagName).
  virtual Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& iDocument, uint32_t iFilter) = 0;
  virtual Ref<ISXMLNode> SaveAsXMLRenamed(const Ref<ISXMLDocument>& iDocument, const QString& iTagName,
                                          uint32_t iFilter) = 0;
  virtual void LoadFromXML(const Ref<ISXMLNode>& iXML) = 0;
  // A new document whose root is SaveAsXML with filter 0.
  virtual Ref<ISXMLDocument> GetXMLDoc() = 0;
  virtual QString GetXML(bool iIndent) = 0;
  // Fields by key; EUnknownField for a key that names none.
  virtual QVariant GetField(const QString& iName) = 0;
  virtual void SetField(const QString& iName, const QVariant& iValue) = 0;
  virtual QVariant GetValue(const QString& iName) = 0;
  virtual void SetValue(const QString& iName, const QVariant& iValue) = 0;
  virtual void Clear() = 0;
  // Copies the persistent fields of the classes both objects share; sub-objects with Assign.
  virtual void Assign(const Ref<ISerializable>& iSource) = 0;
  // The same, sub-objects as independent copies; Loaded is not called.
  virtual void AssignCopy(const Ref<ISerializable>& iSource) = 0;
  virtual Ref<ISerializable> Clone() = 0;
  virtual TSerializableObject* GetImplementor() = 0;
  // MD5 of the compact, escaped JSON text of Save(iFilter), 32 upper-case hexadecimal digits;
  // ERangeError for a negative filter.
  virtual QString GetHash(int32_t iFilter) = 0;
  // Equal compact JSON texts of Save(0).
  virtual bool Equals(const Ref<ISerializable>& iOther) = 0;
};

// The persistent description of one class: its own fields in declaration order, its parent's
// description, its XML element name when it declares one, and how to make a new object of it.
// Built once per class (a function-local static) and never changed afterwards.
class TPersistentClass {
public:
  using TCreator = std::function<Ref<TSerializableObject>(const Ref<IInstanceData>&)>;

  TPersistentClass(const TPersistentClass* parent = nullptr) : parent_(parent), cache_(std::make_unique<Cache>()) {}
  TPersistentClass(TPersistentClass&&) = default;

  template <class T, class DeclareFn>
  static TPersistentClass Declare(const TPersistentClass* parent, DeclareFn&& declare);

  const TPersistentClass* Parent() const { return parent_; }
  // Own fields first, then each ancestor's. A key used twice in the chain raises EListError
  // here, at the first use of the class. Asked several times for every object made, loaded or
  // saved: once built, one load of a flag answers, where the caller stands.
  const std::vector<const TFieldInfo*>& Fields() const {
    if (!cache_->built.load(std::memory_order_acquire)) [[unlikely]]
      BuildOnce();
    return cache_->fields;
  }
  // The same fields ordered by key as the members of a tree object are: an object saved in this
  // order adds each member at the end of its tree object instead of searching for its place.
  const std::vector<const TFieldInfo*>& FieldsInMemberOrder() const;
  const TFieldInfo* FindField(const QString& key) const;
  // The position in Fields() of the field whose key is this UTF-8 text (as the XML engine gives
  // names), or -1.
  int FieldIndexOfUtf8(const char* key) const;
  // The same for a key `size` bytes long (no terminator needed).
  int FieldIndexOfUtf8(const char* key, size_t size) const;
  // The same for a text (a tree object's member name).
  int FieldIndexOf(QStringView key) const;
  // The member of the tree object named by each field's key, in Fields() order (null where the
  // object has none), found in one walk over its members. With `others`, the members that name
  // no field are gathered there on the way, in the members' order.
  struct TOtherMember {
    QStringView name;
    TPersistentStorage* node;  // null for a member without a node
  };
  using TOtherMembers = QVarLengthArray<TOtherMember, 8>;
  void FindMembers(const TPersistentObject& tree, TPersistentStorage** found, TOtherMembers* others = nullptr) const;
  // The nearest element name declared on this class or an ancestor; empty when none declares one.
  QString XMLNodeName() const;
  bool IsSameOrDescendantOf(const TPersistentClass& other) const;
  const TCreator& Creator() const { return creator_; }

  // Whether `fresh`, an object of this class just constructed, already holds every field's
  // default, so that applying them would change nothing. Only classes that declare it (their
  // objects are made from the instance alone, and their constructors give the fields their
  // defaults) are asked; that is checked on the first object of each class, whose answer stands
  // for every later object of its class: objects are made by the ten thousand.
  bool FreshObjectHoldsDefaults(TSerializableObject& fresh) const;

  void AddField(std::unique_ptr<TFieldInfo> field) { own_.push_back(std::move(field)); }
  void SetConstructorGivesDefaults() { constructorGivesDefaults_ = true; }
  void SetXMLNodeName(QString name) { xmlNodeName_ = std::move(name); }
  void SetCreator(TCreator creator) { creator_ = std::move(creator); }

private:
  struct Cache {
    std::once_flag once;
    std::atomic<bool> built{false};
    std::vector<const TFieldInfo*> fields;
    QHash<QString, const TFieldInfo*> byKey;
    // The positions in fields by key: every element and member of every object loaded is
    // looked up here, most of them a field's.
    TKeyIndex byKeyIndex;
    // The fields ordered by key as the members of a tree object are.
    std::vector<const TFieldInfo*> inMemberOrder;
    // This class or an ancestor declares that its constructors give the defaults.
    bool constructorGivesDefaults = false;
    // The class whose first object was found holding the defaults (its later objects skip them),
    // or, when that first object did not, a type no object has; null until the first check.
    std::atomic<const std::type_info*> freshHoldsDefaults{nullptr};
  };
  void Build() const;
  // Builds the description on the first use, once for all threads; a failed build (duplicate
  // keys) leaves it unbuilt, so that every use reports it again.
  void BuildOnce() const;

  const TPersistentClass* parent_;
  std::vector<std::unique_ptr<TFieldInfo>> own_;
  QString xmlNodeName_;
  TCreator creator_;
  bool constructorGivesDefaults_ = false;
  std::unique_ptr<Cache> cache_;
};

// The field table of class T, filled by the class's declaration function.
template <class T>
class TFieldTable {
public:
  explicit TFieldTable(TPersistentClass& cls) : cls_(cls) {}

  void XMLNodeName(const QString& name) { cls_.SetXMLNodeName(name); }
  // The class's constructors (and its descendants') give every field its default, and its
  // objects are made from the instance alone (FreshObjectHoldsDefaults).
  void ConstructorGivesDefaults() { cls_.SetConstructorGivesDefaults(); }

  template <class M>
  TFieldInfo& String(const QString& key, M T::*member, const QString& def = {}) {
    return Scalar<M, QString>(TPersistentKind::String, key, member, def);
  }
  template <class M>
  TFieldInfo& Password(const QString& key, M T::*member, const QString& def = {}) {
    return Scalar<M, QString>(TPersistentKind::Password, key, member, def);
  }
  template <class M>
  TFieldInfo& Integer(const QString& key, M T::*member, int32_t def = 0) {
    return Scalar<M, int32_t>(TPersistentKind::Integer, key, member, def);
  }
  template <class M>
  TFieldInfo& Color(const QString& key, M T::*member, int32_t def) {
    return Scalar<M, int32_t>(TPersistentKind::Color, key, member, def);
  }
  template <class M>
  TFieldInfo& Boolean(const QString& key, M T::*member, bool def = false) {
    return Scalar<M, bool>(TPersistentKind::Boolean, key, member, def);
  }
  template <class M>
  TFieldInfo& OnOff(const QString& key, M T::*member, bool def = false) {
    return Scalar<M, bool>(TPersistentKind::OnOff, key, member, def);
  }
  template <class M>
  TFieldInfo& Float(const QString& key, M T::*member, double def = 0) {
    return Scalar<M, double>(TPersistentKind::Float, key, member, def);
  }
  template <class M>
  TFieldInfo& DateTime(const QString& key, M T::*member, double def = 0) {
    return Scalar<M, double>(TPersistentKind::DateTime, key, member, def);
  }
  template <class M>
  TFieldInfo& Time(const QString& key, M T::*member, double def = 0) {
    return Scalar<M, double>(TPersistentKind::Time, key, member, def);
  }
  template <class M>
  TFieldInfo& TimeValue(const QString& key, M T::*member, double def = 0) {
    return Scalar<M, double>(TPersistentKind::TimeValue, key, member, def);
  }
  // An enumeration declared with VELORA_ENUM; `def` is a member key (a text that is no key leaves
  // the field as it is).
  template <class M>
  TFieldInfo& Enum(const QString& key, M T::*member, const QString& def) {
    const TEnumInfo& info = DescribeEnum(M{});
    int ordinal = -1;
    if (!info.TryKeyToOrdinal(def, ordinal)) ordinal = -1;
    return Scalar<M, int32_t>(TPersistentKind::Enum, key, member, ordinal, &info);
  }
  // A set (TSet<E>) written as a list of elements: with an item tag one
  // <itemTag Name="key" Value="on"/> per member, else one empty element named by each key.
  // `def`: keys split at commas.
  template <class M>
  TFieldInfo& EnumSet(const QString& key, M T::*member, const QString& itemTag, const QString& def = {}) {
    const TEnumInfo& info = DescribeEnum(typename M::Element{});
    return Scalar<M, uint32_t>(TPersistentKind::EnumSet, key, member, KeysToSetValue(info, def.split(u',')), &info,
                               itemTag);
  }
  // A set (TSet<E>) written as one text ("All", "-" or "a,b"); `def` is such a text.
  template <class M>
  TFieldInfo& EnumSetList(const QString& key, M T::*member, const QString& def) {
    const TEnumInfo& info = DescribeEnum(typename M::Element{});
    return Scalar<M, uint32_t>(TPersistentKind::EnumSetList, key, member, TextToSetValue(info, def), &info);
  }
  // A string list the owner creates (Ref<IStrings>): one element `itemTag` per line.
  template <class M>
  TFieldInfo& Strings(const QString& key, M T::*member, const QString& itemTag) {
    return Add(std::make_unique<TMemberStringsField<T, M>>(member, key, itemTag));
  }
  // A name=value list the owner creates: one element `itemTag` per entry, name and value as the
  // attributes `nameTag` and `valueTag` (`useAttributes`) or as child elements of those names.
  template <class M>
  TFieldInfo& StringsMap(const QString& key, M T::*member, const QString& itemTag, const QString& nameTag,
                         const QString& valueTag, bool useAttributes) {
    return Add(std::make_unique<TMemberStringsField<T, M>>(member, key, itemTag, true, nameTag, valueTag,
                                                           useAttributes));
  }
  // A sub-object the owner creates (Ref<X>, X serializable).
  template <class M>
  TFieldInfo& Object(const QString& key, M T::*member, bool omitIfEmpty = false) {
    return Add(std::make_unique<TMemberSubObjectField<T, M>>(member, key, omitIfEmpty));
  }
  // A sub-object the owner makes on first need: `ensure` makes it and returns it. Until then the
  // member is empty and stands for an empty sub-object (written like one, if at all).
  template <class M>
  TFieldInfo& LazyObject(const QString& key, M T::*member, M (T::*ensure)(), bool omitIfEmpty = false) {
    return Add(std::make_unique<TMemberSubObjectField<T, M>>(member, key, omitIfEmpty, ensure));
  }

  // A field of a kind of the class's own.
  TFieldInfo& Field(std::unique_ptr<TFieldInfo> field) { return Add(std::move(field)); }

private:
  TFieldInfo& Add(std::unique_ptr<TFieldInfo> field) {
    TFieldInfo& ref = *field;
    cls_.AddField(std::move(field));
    return ref;
  }

  template <class M, class C, class... Extra>
  TFieldInfo& Scalar(TPersistentKind kind, const QString& key, M T::*member, C def, Extra&&... extra) {
    return Add(std::make_unique<TMemberField<T, M, C>>(member, kind, key, std::move(def), std::forward<Extra>(extra)...));
  }

  TPersistentClass& cls_;
};

class TSerializableObject : public TUpdateObject, public virtual ISerializable {
public:
  [[gnu::always_inline]] explicit TSerializableObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr)
      : TUpdateObject(std::move(instance), std::move(sharedLock)) {}
  [[gnu::always_inline]] ~TSerializableObject() override {}

  // The base declares no fields.
  static const TPersistentClass& PersistentClass();
  virtual const TPersistentClass& GetPersistentClass() const { return PersistentClass(); }

  // Applies the defaults once the object is complete (unless it holds them already).
  void AfterConstruction() override;

  // Whether the object writes its class identifier ("Class").
  virtual bool PersistencyUseClassName() const { return true; }
  // The element name: the nearest declared one, else the class name.
  QString GetXMLNodeName() const;
  // Time values stored as 100-nanosecond units: the instance's compatibility option
  // (IInstanceStorageOptions), off without an instance that offers it.
  virtual bool UseCompat3x() const;

  // ISerializable
  void HandleTranslatedClassName(const QString& iClassName) override {}
  bool IsEmpty() override { return false; }
  void Load(const Ref<IPersistentStorage>& iSource) override;
  Ref<IPersistentStorage> Save(uint32_t iFilter) override;
  void SaveXMLData(const Ref<ISXMLNode>& iParent, uint32_t iFilter) override;
  // As SaveAsXMLRenamed with the element appended to `parent` (written by `out`) at once, for the
  // sub-objects and list items of an object being saved; `omitEmpty`: an element left without
  // content is taken out again (to the document's detached elements). Returns the element.
  Ref<ISXMLNode> SaveAsXMLChild(ISXMLNode& parent, const TXMLElementWriter& out, const char* utf8Tag, uint32_t filter,
                      bool omitEmpty);
  Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& iDocument, uint32_t iFilter) override;
  Ref<ISXMLNode> SaveAsXMLRenamed(const Ref<ISXMLDocument>& iDocument, const QString& iTagName,
                                  uint32_t iFilter) override;
  void LoadFromXML(const Ref<ISXMLNode>& iXML) override;
  Ref<ISXMLDocument> GetXMLDoc() override;
  QString GetXML(bool iIndent) override;
  QVariant GetField(const QString& iName) override;
  void SetField(const QString& iName, const QVariant& iValue) override;
  QVariant GetValue(const QString& iName) override;
  void SetValue(const QString& iName, const QVariant& iValue) override;
  void Clear() override;
  void Assign(const Ref<ISerializable>& iSource) override;
  void AssignCopy(const Ref<ISerializable>& iSource) override;
  Ref<ISerializable> Clone() override;
  TSerializableObject* GetImplementor() override { return this; }
  QString GetHash(int32_t iFilter) override;
  bool Equals(const Ref<ISerializable>& iOther) override;

  // Logs a value that could not be read and was skipped; the rest of the load goes on.
  void LogSkippedField(const QString& key, const QString& reason) const;

protected:
  // The hooks of the persistence, overridden by lists and items that add their own content.
  virtual void DoLoadFromXML(const Ref<ISXMLNode>& element);
  virtual void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter);
  virtual void DoLoad(const Ref<IPersistentObject>& tree);
  virtual Ref<IPersistentObject> DoSave(uint32_t filter);
  virtual void DoClear() {}
  virtual void DoAssign(TSerializableObject& source, bool copy);
  // After a load or an Assign.
  virtual void Loaded() {}

  void ApplyDefaults();
  // Reads every persistent field from the element (what DoLoadFromXML does): one pass over its
  // children finds the element of each field, the first one of its name; fields without one get
  // their default. A field that cannot be read is logged and left at its default.
  // With `others`, the children the object reads in a pass of its own are gathered there on the
  // way, in document order, so that it need not walk the children again: every child that is not
  // a field's element (no field's key, or not the first of it), and a field's element too where
  // the flag of that field's index in `others->fieldsAlsoRead` is set.
  struct TOtherChildElements {
    const std::vector<char>* fieldsAlsoRead = nullptr;
    QVarLengthArray<TXMLElementView, 8> views;
  };
  void LoadFieldsFromXML(ISXMLNode& element, TOtherChildElements* others = nullptr);
  // Reads every persistent field from the tree object (what DoLoad does), a field without a
  // member getting its default, as LoadFieldsFromXML does; with `others`, the members that name
  // no field are gathered there on the way.
  void LoadFieldsFromTree(const TPersistentObject& tree, TPersistentClass::TOtherMembers* others = nullptr);

private:
  void AssignFrom(const Ref<ISerializable>& source, bool copy);
  const TFieldInfo& RequireField(const QString& key) const;
};

template <class T, class DeclareFn>
TPersistentClass TPersistentClass::Declare(const TPersistentClass* parent, DeclareFn&& declare) {
  TPersistentClass cls(parent);
  TFieldTable<T> table(cls);
  declare(table);
  if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, Ref<IInstanceData>>) {
    cls.SetCreator([](const Ref<IInstanceData>& instance) -> Ref<TSerializableObject> {
      return CreateObject<T>(instance);
    });
  }
  return cls;
}

}  // namespace velora
