// The classes of the standard attribute catalogue: one attribute (name, how it is edited, the
// values an option list offers) and the list of them that "StandardAttributes.xml" holds, as
//   <StandardAttributes>
//     <StandardAttribute Name="Genre" Kind="DropDownList"><Values><Value>Pop</Value>...</Values>
//     </StandardAttribute>
//   </StandardAttributes>
#pragma once

#include "application/standard_attributes.h"
#include "framework/class_attributes.h"
#include "framework/serializable_object.h"

namespace velora {

class TStandardAttribute : public TSerializableObject, public virtual IStandardAttribute {
public:
  explicit TStandardAttribute(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Stored without "Class": every element of the file is an attribute.
  bool PersistencyUseClassName() const override { return false; }

  QString GetName() override;
  void SetName(const QString& iValue) override;
  TAttributeKind GetKind() override;
  void SetKind(TAttributeKind iValue) override;
  Ref<IStrings> GetValues() override;

private:
  QString fName;
  TAttributeKind fKind = akSingleLine;
  Ref<IStrings> fValues;
};

class TStandardAttributeList : public TSerializableList, public virtual IStandardAttributeList {
public:
  // Lists made by the factory own their attributes and share their lock with them.
  explicit TStandardAttributeList(Ref<IInstanceData> instance, bool ownsObjects = true);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override { return QString::fromLatin1(IStandardAttributeList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IStandardAttribute::IID); }

  Ref<IStandardAttribute> GetItem(int iIndex) override;
  Ref<IStrings> GetNames() override;
  Ref<IStandardAttribute> FindByName(const QString& iName) override;
  void Merge(const Ref<IStandardAttributeList>& iOtherList) override;
  Ref<IStandardAttribute> AddAttribute(const QString& iName, TAttributeKind iKind,
                                       const QStringList& iValues) override;

protected:
  // Every child element is an attribute, whatever its name or "Class" says.
  TSerializableItemClasses GetItemClasses() override { return {}; }
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
};

}  // namespace velora
