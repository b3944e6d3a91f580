/*
 * Converts a list of configurable objects to value sets and back, and keeps its members' activity
 * in step with its own. SetConfig picks a class for each entry, creates the object, configures it
 * and adds it; GetConfig goes the other way. Activity reaches members already present through
 * SetActive, and those coming or going through the insert and remove hooks. fPassive cuts off both
 * paths.
 */
#include "application/config_object_list.h"

#include "application/factory.h"
#include "application/redaction.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"

namespace velora {

TConfigObjectList::TConfigObjectList(Ref<IInstanceData> instance) : TSerializableList(std::move(instance), true) {}

const TPersistentClass& TConfigObjectList::PersistentClass() {
  // The field table is empty, so neither fActive nor fPassive is declared as a persistent field
  // here.
  static const TPersistentClass cls = TPersistentClass::Declare<TConfigObjectList>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TConfigObjectList>&) {});
  return cls;
}

bool TConfigObjectList::GetActive() { return GetLocked(fActive); }

void TConfigObjectList::SetActive(bool iValue) {
  TReadScope read(*this);
  if (fActive == iValue) return;
  fActive = iValue;
  // A passive list still records the flag, so GetActive returns the new value although no member
  // was told.
  if (fPassive) return;
  for (const Ref<IInterface>& item : fItems)
    if (auto member = Supports<IConfigObject>(item)) member->SetActive(iValue);
}

Ref<IConfigValuesList> TConfigObjectList::GetConfig() {
  auto result = TConfigStringListList::Create();
  TReadScope read(*this);
  for (const Ref<IInterface>& item : fItems) {
    auto member = Supports<IBaseConfigObject>(item);
    if (!member) continue;
    Ref<IConfigValues> values = member->GetConfig();
    const QString classID = member->GetObjectClassID();
    // Without a class identifier the entry gets no Type line, and SetConfig can then rebuild it
    // only if the factory offers exactly one class.
    if (!classID.isEmpty()) values->Insert(0, QStringLiteral("Type=") + classID);
    result->Add(values);
  }
  return result;
}

void TConfigObjectList::SetConfig(const Ref<IConfigValuesList>& iConfig) {
  TUpdateScope update(*this);
  Clear();
  const std::vector<Ref<IFactoryClass>> classes = FactoryOf(GetInstance()).GetClasses(GetItemGUID());
  // A null configuration counts as zero entries and leaves the list empty.
  const int count = iConfig ? iConfig->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    Ref<IConfigValues> values = iConfig->GetItem(i);
    const QString type = values->ReadString(QStringLiteral("Type"), QString());
    // The try block covers one entry, so a failure skips that object and the loop goes on with the
    // next.
    try {
      Ref<IInterface> object;
      if (!type.isEmpty())
        object = CreateInstanceByClassID(classes, GetInstance(), type);
      else if (classes.size() == 1)
        object = classes.front()->CreateInstance(GetInstance());
      else
        throw EMessage(Tr("Type is not specified."));
      auto member = Supports<IBaseConfigObject>(object);
      if (!member) throw EIntfCastError(QStringLiteral("Interface not supported"));
      // Configured before it is added, so that the list never holds a member still lacking its
      // values.
      member->SetConfig(values);
      Add(member);
    } catch (const std::exception& error) {
      LogFrameworkError(RedactSecrets(FillS(Tr("Error creating object %s: %s"), {type, ErrorText(error)})));
    }
  }
}

QString TConfigObjectList::GetSectionPrefix() {
  const QString declared = DeclaredSectionPrefix();
  if (!declared.isEmpty()) return declared;
  const QString element = GetXMLNodeName();
  // For example, "Remotes" gives "Remote", while a name ending in "S" or another letter gives
  // "Item".
  if (element.endsWith(QLatin1Char('s'), Qt::CaseSensitive)) return element.left(element.size() - 1);
  return QStringLiteral("Item");
}

Ref<IBaseList> TConfigObjectList::CreateEmpty() {
  Ref<IBaseList> list = TSerializableList::CreateEmpty();
  if (auto* configList = dynamic_cast<TConfigObjectList*>(list.get())) configList->fPassive = true;
  return list;
}

Ref<IConfigObject> TConfigObjectList::GetItem(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || iIndex >= int(fItems.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(iIndex));
  // Null when the member does not support IConfigObject.
  return Supports<IConfigObject>(fItems[iIndex]);
}

void TConfigObjectList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TSerializableList::AfterInsert(item, metadata, index);
  if (fPassive) return;
  // Passes on false as well: a member that was active becomes inactive on joining an inactive
  // list.
  if (auto member = Supports<IConfigObject>(item)) member->SetActive(fActive);
}

void TConfigObjectList::BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                     bool clearing) {
  TSerializableList::BeforeRemove(item, metadata, index, clearing);
  if (fPassive) return;
  // Done whatever `clearing` says, so emptying the list switches members off too.
  if (auto member = Supports<IConfigObject>(item)) member->SetActive(false);
}

Ref<ISerializable> TConfigObjectList::CreateItem(const TSerializableItemClasses& classes, const QString& classID) {
  // Looks up classes by item GUID as SetConfig does and ignores `classes`; errors here reach the
  // caller instead of the log.
  auto item = Supports<ISerializable>(
      CreateInstanceByClassID(FactoryOf(GetInstance()).GetClasses(GetItemGUID()), GetInstance(), classID));
  if (!item) throw EIntfCastError(QStringLiteral("Interface not supported"));
  return item;
}

}  // namespace velora
