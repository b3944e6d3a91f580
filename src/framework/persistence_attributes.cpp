#include "framework/persistence_attributes.h"

#include "framework/conversions.h"
#include "framework/json_text.h"
#include "framework/persistent_nodes.h"
#include "framework/recurring_texts.h"
#include "framework/serializable_object.h"
#include "framework/strings.h"
#include "framework/text_table.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace velora {

// --- stored texts --------------------------------------------------------------------------

QString StoredFloatText(double value) { return FormatGeneralFloat(value); }

double StoredFloatValue(const QString& text, double def) { return StrToFloatAnySepDef(text, def); }

// The 24-hour form whatever the user's locale; readers also take the locale's own form.
QString StoredTimeText(double value) {
  if (value < 0) return QLatin1Char('-') + TimeToISO(false, -value);
  return TimeToISO(false, value);
}

double StoredTimeValue(const QString& text, double def) { return SignedStrToTimeDef(text, def); }

int32_t StoredIntegerValue(const QString& text, int32_t def) {
  QString t = text;
  qsizetype start = 0;
  while (start < t.size() && t[start] == u' ') ++start;
  t = t.mid(start);
  qsizetype digits = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
  // "x" alone also introduces hexadecimal digits.
  if (t.size() > digits && (t[digits] == u'x' || t[digits] == u'X')) t.insert(digits, u'0');
  int32_t v = 0;
  return TryStrToInt(t, v) ? v : def;
}

bool TFieldInfo::IsScalar() const {
  switch (kind_) {
    case TPersistentKind::EnumSet:
    case TPersistentKind::Strings:
    case TPersistentKind::StringsMap:
    case TPersistentKind::Serializable: return false;
    default: return true;
  }
}

// --- scalar fields -------------------------------------------------------------------------

namespace {

// The text of a tree member where text is expected: a string, or a number as its text.
bool TreeText(const TPersistentStorage* node, QString& text) {
  if (!node) return false;
  switch (node->Type()) {
    case ptString: text = static_cast<const TPersistentString*>(node)->Value(); return true;
    case ptNumber: text = static_cast<const TPersistentNumber*>(node)->Text(); return true;
    default: return false;
  }
}

// The member when it is of that kind, else null.
template <class T>
T* MemberOf(TPersistentStorage* member, TPersistentType type) {
  return member && member->Type() == type ? static_cast<T*>(member) : nullptr;
}

// The key of an enumeration's member as a text kept for the process, or null where the member
// has no key or the table keeps none: a saved item's kind is one of a few texts, and a text node
// holding a kept text has nothing to release when its tree is dropped. The keys of the few
// enumerations saved last are at hand per thread.
const QString* KeptEnumKey(const TEnumInfo& type, int32_t ordinal) {
  struct TKeys {
    const TEnumInfo* type = nullptr;
    std::vector<QString> keys;
  };
  constexpr size_t kTypes = 8;
  thread_local std::array<TKeys, kTypes> kept;
  thread_local size_t next = 0;
  TKeys* found = nullptr;
  for (TKeys& k : kept)
    if (k.type == &type) {
      found = &k;
      break;
    }
  if (!found) {
    found = &kept[next];
    next = (next + 1) % kTypes;
    found->type = &type;
    found->keys.assign(size_t(std::max(type.Count(), 0)), QString());
    for (int i = 0; i < type.Count(); ++i) {
      const QString key = type.Key(i);
      if (!key.isEmpty()) found->keys[size_t(i)] = KeptText(key, TTextKind::Value);
    }
  }
  if (ordinal < 0 || size_t(ordinal) >= found->keys.size() || found->keys[size_t(ordinal)].isNull()) return nullptr;
  return &found->keys[size_t(ordinal)];
}

QStringList SetKeys(const TEnumInfo& type, uint32_t bits) {
  bool all = false;
  return SetValueToKeys(type, bits, all);
}

}  // namespace

template <class C>
bool TScalarField<C>::IsDefault(const C& value) const {
  return HasDefault() && value == default_;
}

template <class C>
void TScalarField<C>::SetDefault(TSerializableObject& object) const {
  if (HasDefault()) Set(object, default_);
}

template <class C>
QString TScalarField<C>::ToText(TSerializableObject& object, const C& value) const {
  const TPersistentKind kind = Kind();
  if constexpr (std::is_same_v<C, QString>) {
    return kind == TPersistentKind::Password ? EncodeBase64Value(value) : value;
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (kind == TPersistentKind::Color) return ColorToHTMLColor(value);
    if (kind == TPersistentKind::Enum) return enumInfo_->Key(value);
    return QString::number(value);
  } else if constexpr (std::is_same_v<C, bool>) {
    return kind == TPersistentKind::OnOff ? BoolToOnOff(value) : BoolToTrueFalse(value);
  } else if constexpr (std::is_same_v<C, double>) {
    switch (kind) {
      case TPersistentKind::DateTime: return DateTimeToISO(true, value);
      case TPersistentKind::Time: return StoredTimeText(value);
      case TPersistentKind::TimeValue: return TimeValueToStorageText(object.UseCompat3x(), value);
      default: return StoredFloatText(value);
    }
  } else {
    return SetValueToText(*enumInfo_, value);
  }
}

template <class C>
C TScalarField<C>::FromText(TSerializableObject& object, const QString& text, bool emptyElement,
                            const C& current) const {
  const TPersistentKind kind = Kind();
  if constexpr (std::is_same_v<C, QString>) {
    return kind == TPersistentKind::Password ? DecodeBase64Value(text) : text;
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (kind == TPersistentKind::Color) return StrToColorDef(text, default_);
    if (kind == TPersistentKind::Enum) {
      int ordinal = -1;
      if (!text.isEmpty() && enumInfo_->TryKeyToOrdinal(text, ordinal)) return ordinal;
      return default_ < 0 ? current : default_;
    }
    return StoredIntegerValue(text, default_);
  } else if constexpr (std::is_same_v<C, bool>) {
    // An empty Boolean element stands for true (an element present without a value).
    if (kind == TPersistentKind::Boolean && emptyElement) return true;
    return OnOffToBool(text, default_);
  } else if constexpr (std::is_same_v<C, double>) {
    switch (kind) {
      case TPersistentKind::DateTime: return ISOToDateTime(text, default_);
      case TPersistentKind::Time: return StoredTimeValue(text, default_);
      case TPersistentKind::TimeValue: return StorageTextToTimeValue(object.UseCompat3x(), text, default_);
      default: return StoredFloatValue(text, default_);
    }
  } else {
    // An empty set text stands for the default ("-" is the empty set).
    if (kind == TPersistentKind::EnumSetList && text.isEmpty() && HasDefault()) return default_;
    return TextToSetValue(*enumInfo_, text);
  }
}

template <class C>
void TScalarField<C>::SaveXML(TSerializableObject& object, ISXMLNode&, const TXMLElementWriter& out) const {
  // A text is read where it is held: a copy takes a reference to it, and every reference taken
  // or dropped is a locked count.
  const C* held = nullptr;
  if constexpr (std::is_same_v<C, QString>) held = Held(object);
  C copy{};
  if (!held) {
    copy = Get(object);
    held = &copy;
  }
  const C& value = *held;
  if constexpr (std::is_same_v<C, uint32_t>) {
    if (Kind() == TPersistentKind::EnumSet) {
      // Written whenever the set has members, also when it equals the default.
      if (value == 0) return;
      const TXMLElementWriter list = out.AddChild(KeyUtf8().constData());
      const QByteArray itemTag = itemTag_.toUtf8();
      for (const QString& key : SetKeys(*enumInfo_, value)) {
        if (itemTag.isEmpty()) {
          list.AddChild(key.toUtf8().constData());
        } else {
          const TXMLElementWriter item = list.AddChild(itemTag.constData());
          item.SetAttribute("Name", key);
          item.SetAttribute("Value", u"on");
        }
      }
      return;
    }
  }
  if (IsDefault(value)) {
    // A missing attribute reads as the empty text: an attribute whose default that text does not
    // give back (a string with a non-empty default) is written even at its default, so that
    // saving and loading keep it.
    auto emptyReadsAsValue = [&] {
      // The byte reader answers the empty text as the text reader does, without its expressions
      // (an envelope's first point has its attributes at their defaults).
      if constexpr (std::is_same_v<C, double>)
        if (Kind() == TPersistentKind::TimeValue) return StorageTextToTimeValue(object.UseCompat3x(), "", value) == value;
      return FromText(object, QString(), false, value) == value;
    };
    if (!IsXMLAttribute() || emptyReadsAsValue()) return;
  }
  if constexpr (std::is_same_v<C, double>) {
    // Times are written as bytes straight away where they can be: every saved item has several.
    if (Kind() == TPersistentKind::TimeValue) {
      char buffer[32];
      const std::string_view ascii = TimeValueToStorageAscii(object.UseCompat3x(), value, buffer);
      if (!ascii.empty()) {
        if (IsXMLAttribute()) out.SetAttributeUtf8(KeyUtf8().constData(), ascii.data(), ascii.size());
        else out.AddChildUtf8(KeyUtf8().constData(), ascii.data(), ascii.size());
        return;
      }
    }
  }
  // A text is written as it is held, without another reference taken; only a password is
  // written encoded.
  QString converted;
  const QString* text = nullptr;
  if constexpr (std::is_same_v<C, QString>)
    if (Kind() != TPersistentKind::Password) text = &value;
  if (!text) {
    converted = ToText(object, value);
    text = &converted;
  }
  if (IsXMLAttribute()) out.SetAttribute(KeyUtf8().constData(), *text);
  else out.AddChild(KeyUtf8().constData(), *text);
}

template <class C>
void TScalarField<C>::MakeStoredKeys() {
  if constexpr (std::is_same_v<C, int32_t>) {
    if (Kind() != TPersistentKind::Enum || !enumInfo_) return;
    for (int i = 0; i < enumInfo_->Count(); ++i) {
      const QString key = enumInfo_->Key(i);
      int ordinal = -1;
      if (!key.isEmpty() && enumInfo_->TryKeyToOrdinal(key, ordinal)) storedKeys_.push_back({key.toUtf8(), ordinal});
    }
  }
}

template <class C>
int TScalarField<C>::StoredKeyOrdinal(QStringView text) const {
  for (const TStoredKey& key : storedKeys_) {
    if (key.utf8.size() != text.size()) continue;
    // Keys of ASCII letters compare unit by unit; any other key is left to the general search.
    qsizetype i = 0;
    while (i < text.size() && uchar(key.utf8[i]) < 0x80 && text[i].unicode() == char16_t(uchar(key.utf8[i]))) ++i;
    if (i == text.size()) return key.ordinal;
  }
  return -1;
}

template <class C>
C TScalarField<C>::FromStoredUtf8(TSerializableObject& object, const char* utf8, bool emptyElement,
                                  const C& current) const {
  if constexpr (std::is_same_v<C, double>)
    if (Kind() == TPersistentKind::TimeValue) return StorageTextToTimeValue(object.UseCompat3x(), utf8, default_);
  const size_t size = std::strlen(utf8);
  if constexpr (std::is_same_v<C, double>) {
    if (Kind() == TPersistentKind::Float) {
      double value = 0;
      if (TryParsePlainDecimal(utf8, size, value)) return value;
      if (size == 0) return default_;  // as the text reader gives it
    }
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (Kind() == TPersistentKind::Enum) {
      // Keys of one length mostly differ in their first letter, looked at before the rest.
      for (const TStoredKey& key : storedKeys_)
        if (size_t(key.utf8.size()) == size && key.utf8[0] == utf8[0] &&
            std::memcmp(key.utf8.constData(), utf8, size) == 0)
          return key.ordinal;
      if (size == 0) return default_ < 0 ? current : default_;
    }
  }
  return FromText(object, XMLTextToString(utf8, size), emptyElement, current);
}

// Most fields of a stored object are at their defaults and absent: every kind then takes its
// default. That is decided here, in a function of no frame of its own that hands on to either
// side, so that an absent field costs little more than the call; reading a value needs a frame.
template <class C>
void TScalarField<C>::LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const {
  if (!child && !IsXMLAttribute()) SetDefault(object);
  else LoadStoredXML(object, element, child);
}

template <class C>
[[gnu::noinline]] void TScalarField<C>::LoadStoredXML(TSerializableObject& object, ISXMLNode& element,
                                                       const TXMLElementView& child) const {
  if constexpr (std::is_same_v<C, uint32_t>) {
    if (Kind() == TPersistentKind::EnumSet) {
      if (!child) {
        Set(object, default_);
        return;
      }
      QStringList keys;
      const QByteArray itemTag = itemTag_.toUtf8();
      for (TXMLElementView item = child.FirstChildElement(); item; item = item.NextSiblingElement()) {
        if (itemTag.isEmpty()) keys << QString::fromUtf8(item.Name());
        else if (item.NameIs(itemTag.constData()) && item.HasAttribute("Name")) keys << item.AttributeText("Name");
      }
      Set(object, KeysToSetValue(*enumInfo_, keys));
      return;
    }
  }
  if constexpr (std::is_same_v<C, QString>) {
    // A text is read as it is stored (every item holds several): made once, at its size, and
    // handed to the object; one read for this field just before is shared instead.
    if (Kind() != TPersistentKind::Password) {
      const char* text = IsXMLAttribute() ? element.GetView().Attribute(KeyUtf8().constData())  // missing: ""
                                          : child.ElementTextUtf8();
      Take(object, RecurringXMLText(this, text, std::strlen(text)));
      return;
    }
  }
  // Only an enumeration whose default names no member keeps its current value.
  C current{};
  if constexpr (std::is_same_v<C, int32_t>) current = Get(object);
  if (IsXMLAttribute()) {
    // A missing attribute reads as the empty text.
    Set(object, FromStoredUtf8(object, element.GetView().Attribute(KeyUtf8().constData()), false, current));
    return;
  }
  const char* text = child.TextUtf8();
  Set(object, FromStoredUtf8(object, text, text[0] == '\0', current));
}

template <class C>
void TScalarField<C>::SaveTree(TSerializableObject& object, IPersistentObject& tree) const {
  C value = Get(object);
  const TPersistentKind kind = Kind();
  if constexpr (std::is_same_v<C, uint32_t>) {
    if (kind == TPersistentKind::EnumSet) {
      if (value == 0) return;
      auto arr = tree.CreateArray(Key());
      for (const QString& key : SetKeys(*enumInfo_, value)) arr->AddString(key);
      return;
    }
  }
  if (IsDefault(value)) return;
  TPersistentObject& node = ObjectNode(tree);
  if constexpr (std::is_same_v<C, bool>) {
    node.PutBoolean(Key(), value);
  } else if constexpr (std::is_same_v<C, double>) {
    if (kind == TPersistentKind::Float || kind == TPersistentKind::TimeValue) node.PutNumber(Key(), value);
    else node.PutString(Key(), ToText(object, value));
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (kind == TPersistentKind::Integer) {
      node.PutInteger(Key(), value);
      return;
    }
    // A key kept for the process makes a node that holds nothing to release.
    if (kind == TPersistentKind::Enum)
      if (const QString* kept = KeptEnumKey(*enumInfo_, value)) {
        node.PutString(Key(), *kept);
        return;
      }
    node.PutString(Key(), ToText(object, value));
  } else if constexpr (std::is_same_v<C, QString>) {
    // A plain text is its own stored text: the member's copy goes into the tree as it is.
    node.PutString(Key(), kind == TPersistentKind::String ? std::move(value) : ToText(object, value));
  } else {
    node.PutString(Key(), ToText(object, value));
  }
}

template <class C>
void TScalarField<C>::LoadTree(TSerializableObject& object, TPersistentStorage* member) const {
  const TPersistentKind kind = Kind();
  if constexpr (std::is_same_v<C, uint32_t>) {
    if (kind == TPersistentKind::EnumSet) {
      auto* arr = MemberOf<TPersistentArray>(member, ptArray);
      if (!arr) {
        Set(object, default_);
        return;
      }
      QStringList keys;
      for (const auto& item : arr->Items())
        if (item && item->GetType() == ptString) keys << static_cast<TPersistentString*>(item->GetImplementor())->Value();
      Set(object, KeysToSetValue(*enumInfo_, keys));
      return;
    }
  }
  if constexpr (std::is_same_v<C, bool>) {
    auto* node = MemberOf<TPersistentBoolean>(member, ptBoolean);
    Set(object, node ? node->Value() : default_);
    return;
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (kind == TPersistentKind::Integer) {
      auto* node = MemberOf<TPersistentNumber>(member, ptNumber);
      if (!node) {
        Set(object, default_);
        return;
      }
      int64_t v = node->Integer();
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw ERangeError(QStringLiteral("Range check error: %1 does not fit a 32-bit integer").arg(v));
      Set(object, static_cast<int32_t>(v));
      return;
    }
    // An enumeration key as written (every item stores its type) is found among the keys kept
    // for the stored texts, without a copy of the text and the general search.
    if (kind == TPersistentKind::Enum && member && member->Type() == ptString) {
      const int ordinal = StoredKeyOrdinal(static_cast<const TPersistentString*>(member)->Value());
      if (ordinal >= 0) {
        Set(object, ordinal);
        return;
      }
    }
  } else if constexpr (std::is_same_v<C, double>) {
    if (kind == TPersistentKind::Float || kind == TPersistentKind::TimeValue) {
      if (auto* node = MemberOf<TPersistentNumber>(member, ptNumber)) {
        const double v = node->Value();
        // A time value beyond what its stored forms hold is refused as the text forms refuse it.
        const bool refused = kind == TPersistentKind::TimeValue && !(std::fabs(v) <= kMaxStorableTimeValue);
        Set(object, refused ? default_ : v);
        return;
      }
      if (kind == TPersistentKind::Float) {
        Set(object, default_);
        return;
      }
      // A time value held as text reads by the stored-text rule.
    }
  }
  if constexpr (std::is_same_v<C, QString>) {
    // A plain text from a text member is taken as it is, without a copy on the way.
    if (kind == TPersistentKind::String && member && member->Type() == ptString) {
      Set(object, static_cast<const TPersistentString*>(member)->Value());
      return;
    }
  }
  QString text;
  if (!TreeText(member, text)) {
    SetDefault(object);
    return;
  }
  // Only an enumeration whose default names no member keeps its current value.
  C current{};
  if constexpr (std::is_same_v<C, int32_t>) current = Get(object);
  Set(object, FromText(object, text, false, current));
}

template <class C>
QVariant TScalarField<C>::GetVariant(TSerializableObject& object) const {
  C value = Get(object);
  if constexpr (std::is_same_v<C, int32_t>) {
    if (Kind() == TPersistentKind::Enum) return QVariant(static_cast<qint64>(value));
    return QVariant(value);
  } else if constexpr (std::is_same_v<C, uint32_t>) {
    return QVariant(static_cast<uint>(value));
  } else {
    return QVariant(value);
  }
}

template <class C>
void TScalarField<C>::SetVariant(TSerializableObject& object, const QVariant& value) const {
  auto fail = [&] {
    return EConvertError(QStringLiteral("'%1' is not a valid value for the field \"%2\"").arg(value.toString(), Key()));
  };
  if constexpr (std::is_same_v<C, QString>) {
    if (!value.canConvert<QString>()) throw fail();
    Set(object, value.toString());
  } else if constexpr (std::is_same_v<C, int32_t>) {
    if (value.typeId() == QMetaType::QString) {
      int32_t v = 0;
      if (!TryStrToInt(value.toString(), v)) throw fail();
      Set(object, v);
      return;
    }
    bool ok = false;
    qlonglong v = value.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) throw fail();
    if (Kind() == TPersistentKind::Enum && (v < 0 || v >= enumInfo_->Count())) throw fail();
    Set(object, static_cast<int32_t>(v));
  } else if constexpr (std::is_same_v<C, bool>) {
    if (!value.canConvert<bool>()) throw fail();
    Set(object, value.toBool());
  } else if constexpr (std::is_same_v<C, double>) {
    bool ok = false;
    double v = value.toDouble(&ok);
    if (!ok) throw fail();
    Set(object, v);
  } else {
    bool ok = false;
    uint v = value.toUInt(&ok);
    if (!ok) throw fail();
    Set(object, static_cast<uint32_t>(v));
  }
}

template class TScalarField<QString>;
template class TScalarField<int32_t>;
template class TScalarField<bool>;
template class TScalarField<double>;
template class TScalarField<uint32_t>;

// --- sub-objects ---------------------------------------------------------------------------

Ref<ISerializable> TSubObjectField::Written(TSerializableObject& object) const {
  auto sub = Get(object);
  if (!sub || (omitIfEmpty_ && sub->IsEmpty())) return nullptr;
  return sub;
}

void TSubObjectField::SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const {
  auto sub = Written(object);
  if (!sub) return;
  // Sub-objects are written whole, whatever the outer filter; one that writes nothing inside its
  // element is left out.
  auto doc = RequireOwnerDocument(element);
  if (TSerializableObject* impl = sub->GetImplementor()) {
    impl->SaveAsXMLChild(element, out, KeyUtf8().constData(), 0, true);
    return;
  }
  auto child = sub->SaveAsXMLRenamed(doc, Key(), 0);
  if (child->GetChildNodes()->GetCount() > 0) element.AppendChild(child);
}

void TSubObjectField::LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const {
  // A sub-object not made yet is empty already: it is made only for a value to read.
  auto sub = child ? Ensure(object) : Get(object);
  if (!sub) return;
  if (child) sub->LoadFromXML(element.WrapView(child));
  else sub->Clear();
}

void TSubObjectField::SaveTree(TSerializableObject& object, IPersistentObject& tree) const {
  auto sub = Written(object);
  if (!sub) return;
  TTreeArenaOffer offer(ObjectNode(tree).Arena());
  tree.SetValue(Key(), sub->Save(0));
}

void TSubObjectField::LoadTree(TSerializableObject& object, TPersistentStorage* member) const {
  auto* tree = MemberOf<TPersistentObject>(member, ptObject);
  auto sub = tree ? Ensure(object) : Get(object);
  if (!sub) return;
  // The member is lent: the owner's tree is held for the whole load.
  if (tree) sub->Load(Lent(*tree));
  else sub->Clear();
}

void TSubObjectField::Assign(TSerializableObject& target, TSerializableObject& source, bool copy) const {
  // One side not made yet is made for the copy only where the other side has one to copy to or
  // from: two sides not made are equal already.
  auto to = Get(target);
  auto from = Get(source);
  if (!to && !from) return;
  if (!to) to = Ensure(target);
  if (!from) from = Ensure(source);
  if (!to || !from || to == from) return;
  if (copy) to->AssignCopy(from);
  else to->Assign(from);
}

void TSubObjectField::SetVariant(TSerializableObject&, const QVariant&) const {
  throw EConvertError(QStringLiteral("The field \"%1\" holds an object and cannot be set from a value").arg(Key()));
}

// --- string lists and maps -----------------------------------------------------------------

void TStringsField::SaveXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementWriter& out) const {
  auto list = Get(object);
  if (!list || list->GetCount() == 0) return;
  RequireOwnerDocument(element);  // as for a sub-object: the document must still be there
  if (IsMap())
    list->AppendMapToXML(out, KeyUtf8().constData(), itemTagUtf8_.constData(), nameTagUtf8_.constData(),
                         valueTagUtf8_.constData(), useAttributes_);
  else
    list->AppendToXML(out, KeyUtf8().constData(), itemTagUtf8_.constData());
}

void TStringsField::LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const {
  Ref<IStrings> kept;
  IStrings* list = Reach(object, kept);
  if (!list) return;
  if (!child) list->Clear();
  else if (IsMap())
    list->LoadMapFromXMLView(child, itemTagUtf8_.constData(), nameTagUtf8_.constData(), valueTagUtf8_.constData(),
                             useAttributes_);
  else list->LoadFromXML(element.WrapView(child), itemTag_);
}

void TStringsField::SaveTree(TSerializableObject& object, IPersistentObject& tree) const {
  auto list = Get(object);
  if (!list || list->GetCount() == 0) return;
  TTreeArenaOffer offer(ObjectNode(tree).Arena());
  if (IsMap()) tree.SetValue(Key(), list->SaveMap());
  else tree.SetValue(Key(), list->Save());
}

void TStringsField::LoadTree(TSerializableObject& object, TPersistentStorage* member) const {
  // The member is lent: the owner's tree is held for the whole load.
  Ref<IStrings> kept;
  IStrings* list = Reach(object, kept);
  if (!list) return;
  // A member of another kind than expected counts as missing.
  if (auto* map = IsMap() ? MemberOf<TPersistentObject>(member, ptObject) : nullptr) list->LoadMap(Lent(*map));
  else if (auto* lines = IsMap() ? nullptr : MemberOf<TPersistentArray>(member, ptArray)) list->Load(Lent(*lines));
  else list->Clear();
}

void TStringsField::Assign(TSerializableObject& target, TSerializableObject& source, bool) const {
  auto to = Get(target);
  auto from = Get(source);
  if (to && from && to != from) to->Assign(from);
}

void TStringsField::SetVariant(TSerializableObject&, const QVariant&) const {
  throw EConvertError(QStringLiteral("The field \"%1\" holds a list and cannot be set from a value").arg(Key()));
}

}  // namespace velora
