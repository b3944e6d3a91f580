// Persistent field descriptors and the stored form of each kind of value. A serializable class
// declares each persistent field once, in its field table (see serializable_object.h), with its
// key, default, filter mask and change mask; the descriptor kind decides how the value is written
// as XML text (child element or attribute of the object's element) and as a member of a tree
// object, and what an absent or unreadable value gives. Nothing written depends on the user's
// locale: floats use ".", times of day "hh:nn:ss".
#pragma once

#include "framework/enum_helpers.h"
#include "framework/interface.h"
#include "framework/nul_characters.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace velora {

class ISXMLNode;
class TXMLElementView;
class TXMLElementWriter;
class IPersistentObject;
class TPersistentStorage;
class TSerializableObject;

// How a field is stored.
enum class TPersistentKind {
  String,
  Integer,
  Boolean,     // "true"/"false"
  OnOff,       // "on"/"off"
  Float,
  DateTime,    // "2021-12-20T08:30:00", zero as nothing
  Time,        // time of day "hh:nn:ss", "-" in front when negative
  TimeValue,   // seconds "180.000" (or 100-ns units with the compatibility option)
  Color,       // "#RRGGBB"
  Enum,        // member key
  EnumSet,     // element list of member keys
  EnumSetList, // set text ("All", "-", "a,b")
  Password,    // "base64:" form
  Strings,     // string list: element of item elements
  StringsMap,  // name=value list
  Serializable // sub-object
};

// Stored texts of the scalar kinds, shared by the field descriptors and by code that writes the
// same values elsewhere.
QString StoredFloatText(double value);
double StoredFloatValue(const QString& text, double def);
QString StoredTimeText(double value);
double StoredTimeValue(const QString& text, double def);
// Integers: optional leading blanks and sign, decimal digits, or hexadecimal after "$", "x" or
// "0x"; anything else, and values outside 32 bits, give `def`.
int32_t StoredIntegerValue(const QString& text, int32_t def);

// One persistent field of a class: its attribute (key, filter and change masks, where it goes in
// XML) and how it is read, written, defaulted, copied and reached by key. Descriptors are built
// once per class and never change afterwards.
class TFieldInfo {
public:
  TFieldInfo(TPersistentKind kind, QString key) : kind_(kind), key_(std::move(key)), keyUtf8_(key_.toUtf8()) {}
  virtual ~TFieldInfo() = default;
  TFieldInfo(const TFieldInfo&) = delete;
  TFieldInfo& operator=(const TFieldInfo&) = delete;

  TPersistentKind Kind() const { return kind_; }
  const QString& Key() const { return key_; }
  // The key as the XML engine's names are: UTF-8 bytes.
  const QByteArray& KeyUtf8() const { return keyUtf8_; }
  uint32_t Filter() const { return filter_; }
  uint32_t Change() const { return change_; }
  // Scalar fields only: written as an attribute of the object's element instead of a child.
  bool IsXMLAttribute() const { return xmlAttribute_; }
  bool IsSkippedBy(uint32_t saveFilter) const { return (filter_ & saveFilter) != 0; }

  // Declaration helpers, chained after the table's field call.
  TFieldInfo& AsXMLAttribute() {
    xmlAttribute_ = IsScalar();
    return *this;
  }
  TFieldInfo& WithFilter(uint32_t filter) {
    filter_ = filter;
    return *this;
  }
  TFieldInfo& WithChange(uint32_t change) {
    change_ = change;
    return *this;
  }

  bool IsScalar() const;

  virtual void SetDefault(TSerializableObject& object) const = 0;
  // Whether the object holds exactly what SetDefault would give it (for a field whose SetDefault
  // leaves the object as it is: always).
  virtual bool HoldsDefault(TSerializableObject&) const { return true; }
  // The caller has checked the filter. `out` writes to `element`, the object's element.
  virtual void SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const = 0;
  // `element` is the object's element, `child` its first child element named by the key (empty
  // when it has none): the object finds every field's element in one pass over its children.
  virtual void LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const = 0;
  virtual void SaveTree(TSerializableObject& object, IPersistentObject& tree) const = 0;
  // `member` is the object tree's member named by the key (null when it has none): the object
  // finds every field's member in one walk over its members.
  virtual void LoadTree(TSerializableObject& object, TPersistentStorage* member) const = 0;
  virtual void Assign(TSerializableObject& target, TSerializableObject& source, bool copy) const = 0;
  // The value as a variant: Booleans as bool, enumerations as their ordinal (qint64), sets as
  // their bits, other scalars in their own type; sub-objects and lists as an invalid variant.
  virtual QVariant GetVariant(TSerializableObject& object) const = 0;
  // Raises EConvertError when the variant cannot become the field's value.
  virtual void SetVariant(TSerializableObject& object, const QVariant& value) const = 0;

private:
  TPersistentKind kind_;
  QString key_;
  QByteArray keyUtf8_;
  uint32_t filter_ = 0;
  uint32_t change_ = 0xFFFFFFFFu;
  bool xmlAttribute_ = false;
};

class ISerializable;
class IStrings;

// A scalar field whose value is held as C: QString (strings, passwords), int32_t (integers,
// colours, enumeration ordinals), bool, double (floats, date-times, times, time values) or
// uint32_t (sets as member bits).
template <class C>
class TScalarField : public TFieldInfo {
public:
  TScalarField(TPersistentKind kind, QString key, C def, const TEnumInfo* enumInfo = nullptr,
               QString itemTag = {})
      : TFieldInfo(kind, std::move(key)), default_(std::move(def)), enumInfo_(enumInfo),
        itemTag_(std::move(itemTag)) {
    MakeStoredKeys();
  }

  const C& Default() const { return default_; }
  virtual C Get(TSerializableObject& object) const = 0;
  virtual void Set(TSerializableObject& object, const C& value) const = 0;
  // The same for a value made for the object alone (a text just read): held as it is where the
  // object holds C, so that no reference is taken and dropped again.
  virtual void Take(TSerializableObject& object, C&& value) const { Set(object, value); }
  // The value where the object holds it as C, for reading it without a copy while the object is
  // locked for reading; null where it is held otherwise.
  virtual const C* Held(TSerializableObject&) const { return nullptr; }

  void SetDefault(TSerializableObject& object) const override;
  bool HoldsDefault(TSerializableObject& object) const override = 0;
  void SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const override;
  void LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const override;
  void SaveTree(TSerializableObject& object, IPersistentObject& tree) const override;
  void LoadTree(TSerializableObject& object, TPersistentStorage* member) const override;
  void Assign(TSerializableObject& target, TSerializableObject& source, bool copy) const override {
    Set(target, Get(source));
  }
  QVariant GetVariant(TSerializableObject& object) const override;
  void SetVariant(TSerializableObject& object, const QVariant& value) const override;

  // The stored text of a value (the XML text; also the configuration objects' "key=text" lines)
  // and the value a stored text gives: `emptyElement` for an element present without text,
  // `current` for an enumeration whose default names no member.
  QString ToText(TSerializableObject& object, const C& value) const;
  C FromText(TSerializableObject& object, const QString& text, bool emptyElement, const C& current) const;
  bool IsDefault(const C& value) const;
  // False for an enumeration whose default key names no member: such a field keeps its value.
  bool HasDefault() const {
    if constexpr (std::is_same_v<C, int32_t>) return !(Kind() == TPersistentKind::Enum && default_ < 0);
    return true;
  }
  // The enumeration of Enum, EnumSet and EnumSetList fields; empty for the other kinds.
  const TEnumInfo* EnumInfo() const { return enumInfo_; }

private:
  // The value of a stored text as the engine holds it (UTF-8): FromText's value, found without a
  // QString for the forms most often stored (decimals, enumeration keys as written).
  C FromStoredUtf8(TSerializableObject& object, const char* utf8, bool emptyElement, const C& current) const;
  // LoadXML for a field whose element or attribute is there to read.
  void LoadStoredXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const;
  void MakeStoredKeys();
  // The ordinal of a key exactly as one of storedKeys_ is written, or -1.
  int StoredKeyOrdinal(QStringView text) const;

  // An enumeration key as written, and the ordinal TEnumInfo::TryKeyToOrdinal reads it as.
  struct TStoredKey {
    QByteArray utf8;
    int ordinal;
  };

  C default_;
  const TEnumInfo* enumInfo_;
  QString itemTag_;
  std::vector<TStoredKey> storedKeys_;  // Enum fields only
};

extern template class TScalarField<QString>;
extern template class TScalarField<int32_t>;
extern template class TScalarField<bool>;
extern template class TScalarField<double>;
extern template class TScalarField<uint32_t>;

// How a member of type M is held as the stored type C: a plain conversion, except for sets.
template <class M, class C>
struct TFieldValueCast {
  static C To(const M& m) { return static_cast<C>(m); }
  static M From(const C& c) { return static_cast<M>(c); }
};
template <class E>
struct TFieldValueCast<TSet<E>, uint32_t> {
  static uint32_t To(const TSet<E>& m) { return m.Bits(); }
  static TSet<E> From(uint32_t c) { return TSet<E>::FromBits(c); }
};

// A field of class T held in member M, stored as C.
template <class T, class M, class C>
class TMemberField final : public TScalarField<C> {
public:
  template <class... Args>
  TMemberField(M T::*member, Args&&... args)
      : TScalarField<C>(std::forward<Args>(args)...), member_(member) {}
  C Get(TSerializableObject& object) const override {
    return TFieldValueCast<M, C>::To(static_cast<T&>(object).*member_);
  }
  const C* Held(TSerializableObject& object) const override {
    if constexpr (std::is_same_v<M, C>) return &(static_cast<T&>(object).*member_);
    else return nullptr;
  }
  void Set(TSerializableObject& object, const C& value) const override {
    if constexpr (std::is_same_v<C, QString>) {
      // Held as the object's setters hold texts: without U+0000 (see nul_characters.h).
      if (HasNulCharacter(value)) [[unlikely]] {
        static_cast<T&>(object).*member_ = TFieldValueCast<M, C>::From(WithoutNulCharacters(value));
        return;
      }
    }
    static_cast<T&>(object).*member_ = TFieldValueCast<M, C>::From(value);
  }
  void Take(TSerializableObject& object, C&& value) const override {
    // (Texts taken are XML texts, which hold no U+0000.)
    if constexpr (std::is_same_v<M, C>) static_cast<T&>(object).*member_ = std::move(value);
    else Set(object, value);
  }
  // Every object made applies every default: one call per field, not two.
  void SetDefault(TSerializableObject& object) const override {
    if (this->HasDefault()) static_cast<T&>(object).*member_ = TFieldValueCast<M, C>::From(this->Default());
  }
  // Exactly: the same bits for numbers with a fraction (0 and -0 differ), the same null state for
  // texts.
  bool HoldsDefault(TSerializableObject& object) const override {
    if (!this->HasDefault()) return true;
    const M& value = static_cast<T&>(object).*member_;
    const M def = TFieldValueCast<M, C>::From(this->Default());
    if constexpr (std::is_floating_point_v<M>) return std::memcmp(&value, &def, sizeof(M)) == 0;
    else if constexpr (std::is_same_v<M, QString>) return value.isNull() == def.isNull() && value == def;
    else return value == def;
  }

private:
  M T::*member_;
};

// A sub-object held by its owner (the owner creates it; loading never replaces it).
class TSubObjectField : public TFieldInfo {
public:
  TSubObjectField(QString key, bool omitIfEmpty)
      : TFieldInfo(TPersistentKind::Serializable, std::move(key)), omitIfEmpty_(omitIfEmpty) {}

  // The sub-object, or empty where the owner makes it only on first need and has not yet.
  virtual Ref<ISerializable> Get(TSerializableObject& object) const = 0;
  // The sub-object, made now where the owner makes it on first need: a value to read is coming.
  virtual Ref<ISerializable> Ensure(TSerializableObject& object) const { return Get(object); }

  void SetDefault(TSerializableObject&) const override {}
  void SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const override;
  void LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const override;
  void SaveTree(TSerializableObject& object, IPersistentObject& tree) const override;
  void LoadTree(TSerializableObject& object, TPersistentStorage* member) const override;
  void Assign(TSerializableObject& target, TSerializableObject& source, bool copy) const override;
  QVariant GetVariant(TSerializableObject&) const override { return {}; }
  void SetVariant(TSerializableObject& object, const QVariant& value) const override;

private:
  Ref<ISerializable> Written(TSerializableObject& object) const;
  bool omitIfEmpty_;
};

template <class T, class M>
class TMemberSubObjectField final : public TSubObjectField {
public:
  // `ensure`, when given, makes the member on first need and returns it (an owner that makes the
  // sub-object only when it is used or read).
  TMemberSubObjectField(M T::*member, QString key, bool omitIfEmpty, M (T::*ensure)() = nullptr)
      : TSubObjectField(std::move(key), omitIfEmpty), member_(member), ensure_(ensure) {}
  Ref<ISerializable> Get(TSerializableObject& object) const override {
    return AsSerializable(static_cast<T&>(object).*member_);
  }
  Ref<ISerializable> Ensure(TSerializableObject& object) const override {
    if (!ensure_) return Get(object);
    return AsSerializable((static_cast<T&>(object).*ensure_)());
  }

private:
  static Ref<ISerializable> AsSerializable(const M& value) {
    // A member declared as a serializable interface converts without a run-time cast.
    if constexpr (std::is_convertible_v<const M&, Ref<ISerializable>>) return value;
    else return std::dynamic_pointer_cast<ISerializable>(value);
  }
  M T::*member_;
  M (T::*ensure_)();
};

// A string list or name=value map held by its owner (never replaced by loading).
class TStringsField : public TFieldInfo {
public:
  // A list: one element `itemTag` per line. A map (`map` true): one element `itemTag` per entry
  // with the name and value as attributes (`useAttributes`) or child elements.
  TStringsField(QString key, QString itemTag, bool map = false, QString nameTag = {}, QString valueTag = {},
                bool useAttributes = false)
      : TFieldInfo(map ? TPersistentKind::StringsMap : TPersistentKind::Strings, std::move(key)),
        itemTag_(std::move(itemTag)), nameTag_(std::move(nameTag)), valueTag_(std::move(valueTag)),
        useAttributes_(useAttributes) {}

  virtual Ref<IStrings> Get(TSerializableObject& object) const = 0;
  // The list where the owner holds it, without a reference taken, for use while the object is
  // held; null where it is reached only through Get.
  virtual IStrings* Held(TSerializableObject&) const { return nullptr; }
  // The list for a load while the object is held: where the owner holds it, else through Get,
  // with the reference kept in `kept`. Every item loads its map, and each reference taken is a
  // locked count.
  IStrings* Reach(TSerializableObject& object, Ref<IStrings>& kept) const {
    if (IStrings* held = Held(object)) return held;
    kept = Get(object);
    return kept.get();
  }

  void SetDefault(TSerializableObject&) const override {}
  void SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const override;
  void LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const override;
  void SaveTree(TSerializableObject& object, IPersistentObject& tree) const override;
  void LoadTree(TSerializableObject& object, TPersistentStorage* member) const override;
  void Assign(TSerializableObject& target, TSerializableObject& source, bool copy) const override;
  QVariant GetVariant(TSerializableObject&) const override { return {}; }
  void SetVariant(TSerializableObject& object, const QVariant& value) const override;

private:
  bool IsMap() const { return Kind() == TPersistentKind::StringsMap; }
  QString itemTag_, nameTag_, valueTag_;
  QByteArray itemTagUtf8_ = itemTag_.toUtf8(), nameTagUtf8_ = nameTag_.toUtf8(), valueTagUtf8_ = valueTag_.toUtf8();
  bool useAttributes_;
};

template <class T, class M>
class TMemberStringsField final : public TStringsField {
public:
  template <class... Args>
  TMemberStringsField(M T::*member, Args&&... args)
      : TStringsField(std::forward<Args>(args)...), member_(member) {}
  Ref<IStrings> Get(TSerializableObject& object) const override { return static_cast<T&>(object).*member_; }
  IStrings* Held(TSerializableObject& object) const override {
    if constexpr (std::is_convertible_v<decltype(std::declval<const M&>().get()), IStrings*>)
      return (static_cast<T&>(object).*member_).get();
    else return nullptr;
  }

private:
  M T::*member_;
};

}  // namespace velora
