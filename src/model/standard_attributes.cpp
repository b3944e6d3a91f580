/*
 * Keeps a catalogue of named attributes, each with a kind and a list of values, and ties both
 * classes to their XML form. The field tables built in the PersistentClass functions say how
 * members are stored, and CreateItem supplies the object for a stored entry. Lookups walk the
 * items under a read scope, while Merge adds under an update scope. Attributes made here by the
 * list take its instance data.
 */
#include "model/standard_attributes.h"

#include <vector>

#include "framework/conversions.h"
#include "framework/string_list.h"
#include "framework/strings.h"

namespace velora {

// --- one attribute ---------------------------------------------------------------------------------

TStandardAttribute::TStandardAttribute(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableObject(std::move(instance), std::move(sharedLock)), fValues(TStringsAdapter::Create()) {}

const TClassInfo& TStandardAttribute::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TStandardAttribute>(
      {ClassIDAttribute(QStringLiteral("StandardAttribute")),
       ClassDescriptionAttribute(QStringLiteral("Standard Attribute")),
       ClassTypeDescriptionAttribute(QStringLiteral("Standard attribute")),
       XMLNodeNameAttribute(QStringLiteral("StandardAttribute"))});
  return info;
}

// The table is built on the first call and kept; C++ guarantees that only one thread initialises a
// local static. It extends the table of TSerializableObject. Name and Kind go into the element as
// XML attributes, the values into child elements called "Value".
const TPersistentClass& TStandardAttribute::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TStandardAttribute>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TStandardAttribute>& f) {
        f.XMLNodeName(QStringLiteral("StandardAttribute"));
        f.String(QStringLiteral("Name"), &TStandardAttribute::fName).AsXMLAttribute();
        f.Enum(QStringLiteral("Kind"), &TStandardAttribute::fKind, QStringLiteral("SingleLine")).AsXMLAttribute();
        f.Strings(QStringLiteral("Values"), &TStandardAttribute::fValues, QStringLiteral("Value"));
      });
  return cls;
}

QString TStandardAttribute::GetName() { return GetLocked(fName); }
void TStandardAttribute::SetName(const QString& iValue) { SetLocked(fName, iValue); }
TAttributeKind TStandardAttribute::GetKind() { return GetLocked(fKind); }
void TStandardAttribute::SetKind(TAttributeKind iValue) { SetLocked(fKind, iValue); }
// Hands out the attribute's own list, not a copy, so changes made through it change the attribute.
// AddAttribute relies on this to fill in the values.
Ref<IStrings> TStandardAttribute::GetValues() { return fValues; }

// --- the list -----------------------------------------------------------------------------------

TStandardAttributeList::TStandardAttributeList(Ref<IInstanceData> instance, bool ownsObjects)
    : TSerializableList(std::move(instance), ownsObjects) {}

const TPersistentClass& TStandardAttributeList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TStandardAttributeList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TStandardAttributeList>& f) { f.XMLNodeName(QStringLiteral("StandardAttributes")); });
  return cls;
}

// The result is null when the entry at that index is not a standard attribute.
Ref<IStandardAttribute> TStandardAttributeList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IStandardAttribute>(GetListItem(iIndex));
}

// Builds a new list on each call, so the caller may change it without touching the attributes.
Ref<IStrings> TStandardAttributeList::GetNames() {
  Ref<IStrings> names = TStringsAdapter::Create();
  TReadScope read(*this);
  for (const auto& item : fItems)
    if (auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(item)) names->Add(attribute->GetName());
  return names;
}

// The comparison is exact, including case: "genre" does not find "Genre". With several equal names
// the first in list order is returned, and null when none matches.
Ref<IStandardAttribute> TStandardAttributeList::FindByName(const QString& iName) {
  TReadScope read(*this);
  for (const auto& item : fItems)
    if (auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(item))
      if (attribute->GetName() == iName) return attribute;
  return nullptr;
}

void TStandardAttributeList::Merge(const Ref<IStandardAttributeList>& iOtherList) {
  if (!iOtherList) return;
  // Copies of the other list's attributes are made under its lock, which is let go before this
  // list is locked: a merge never holds both locks, so two lists merged into each other on two
  // threads cannot wait for each other.
  std::vector<Ref<ISerializable>> offered;
  {
    TReadScope read(*iOtherList);
    const int count = iOtherList->GetCount();
    for (int i = 0; i < count; ++i) offered.push_back(iOtherList->GetItem(i)->Clone());
  }
  TUpdateScope update(*this);
  TStringList names;  // compares without regard to case
  for (const auto& item : fItems)
    if (auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(item)) names.Add(attribute->GetName());
  for (const Ref<ISerializable>& copy : offered) {
    auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(copy);
    if (!attribute) continue;
    const QString name = attribute->GetName();
    // The attribute already in this list wins, and its kind and values stay as they are. Because
    // each added name is recorded below, repeats within the other list are dropped too: "Genre"
    // and "genre" offered to an empty list add only "Genre".
    if (names.IndexOf(name) >= 0) continue;
    Add(attribute);
    names.Add(name);
  }
}

// The attribute is filled completely before Add, so the list never holds one without its name or
// values. Names are not compared with those present; only Merge does that.
Ref<IStandardAttribute> TStandardAttributeList::AddAttribute(const QString& iName, TAttributeKind iKind,
                                                             const QStringList& iValues) {
  auto attribute = CreateObject<TStandardAttribute>(GetInstance());
  attribute->SetName(iName);
  attribute->SetKind(iKind);
  AssignTStringsToIStrings(attribute->GetValues(), iValues);
  Add(attribute);
  return attribute;
}

// Both arguments are ignored, as the list stores a single kind of item.
Ref<ISerializable> TStandardAttributeList::CreateItem(const TSerializableItemClasses&, const QString&) {
  return CreateObject<TStandardAttribute>(GetInstance());
}

}  // namespace velora
