// The instance-wide catalogue of the free attributes items carry (name=value pairs): each entry
// names an attribute and says how the item editor offers it. The classes live in the playlist
// model, whose built-in kinds make the list (TBuiltInKinds::CreateStandardAttributeList); the
// instance makes the list through them and fills it at start with LoadStandardAttributes.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "framework/attribute_kind.h"
#include "framework/serializable_list.h"

namespace velora {

class IConfiguration;
class IStrings;

class IStandardAttribute : public virtual ISerializable {
public:
  static constexpr const char* IID = "{66EBCB86-54DD-4026-9ED2-3D9787363018}";

  virtual QString GetName() = 0;
  virtual void SetName(const QString& iValue) = 0;
  virtual TAttributeKind GetKind() = 0;
  virtual void SetKind(TAttributeKind iValue) = 0;
  // The attribute's own list of offered values (no copy): edits reach the attribute.
  virtual Ref<IStrings> GetValues() = 0;
};

class IStandardAttributeList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{3306EE71-7768-4EC9-832D-54DDCA62D173}";

  virtual Ref<IStandardAttribute> GetItem(int iIndex) = 0;
  // A new list of the names, in list order.
  virtual Ref<IStrings> GetNames() = 0;
  // The first attribute with exactly this name (case counts); empty when none has it.
  virtual Ref<IStandardAttribute> FindByName(const QString& iName) = 0;
  // Appends copies of the other list's attributes whose names (without regard to case) this list
  // does not hold yet; attributes already present stay as they are.
  virtual void Merge(const Ref<IStandardAttributeList>& iOtherList) = 0;
  // Appends a new attribute and returns it.
  virtual Ref<IStandardAttribute> AddAttribute(const QString& iName, TAttributeKind iKind,
                                               const QStringList& iValues) = 0;
};

// The list's file in the configuration folder.
inline const QString kStandardAttributesFileName = QStringLiteral("StandardAttributes.xml");

// How an entry name=value of the older settings (category "gui", section "Attributes") describes
// an attribute: "check:" a check box; "select:a;b" an option list of a and b; any other text a
// text field offering the pieces between ";"; nothing a single-line text field.
struct TOldAttributeSetting {
  TAttributeKind Kind = akSingleLine;
  QStringList Values;
};
TOldAttributeSetting ParseOldAttributeSetting(const QString& iValue);

// Fills the list at the instance's start: from "StandardAttributes.xml" in iConfigFolder when that
// file exists, else from the older settings. A file that cannot be read is reported through
// iReportError (with the file name) and leaves the list as far as it was read; the older settings
// are then not used.
void LoadStandardAttributes(const Ref<IStandardAttributeList>& iList, IConfiguration& iConfig,
                            const QString& iConfigFolder, const std::function<void(const QString&)>& iReportError);

}  // namespace velora
