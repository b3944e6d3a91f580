// Class descriptions: what a class declares about itself (its persisted class identifier, further
// identifiers it accepts, user-visible description and category, priority among alternatives,
// colour, kind of object, icon) as one static descriptor per class. Usage:
//
//   class TFileItem : public TPlaylistItem {
//   public:
//     static const TClassInfo& ClassInfo();
//     ...
//   };
//   const TClassInfo& TFileItem::ClassInfo() {
//     static const TClassInfo info = TClassInfo::Make<TFileItem, TPlaylistItem>(
//         {ClassIDAttribute("File"), OtherClassIDAttribute("MP3File"),
//          ClassDescriptionAttribute("Audio file"), ClassPriorityAttribute(10)});
//     return info;
//   }
//
// Only the attributes a class declares itself count for its record (a class without its own
// ClassIDAttribute is identified by its own class name, never its parent's ID); the type
// description and the XML element name are looked up through the ancestry. The record is built
// once per class, on first use, with description and category translated then.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "framework/color.h"

namespace velora {

class TClassInfo;

enum class TClassAttributeKind {
  ClassID,               // the identifier stored in files ("Class", "Type") and used by the factory
  OtherClassID,          // a further identifier under which stored data is accepted (may repeat)
  ClassDescription,      // the user-visible name of the class (translated when read)
  ClassCategory,         // the group under which the class is offered (translated when read)
  ClassPriority,         // order among alternative classes
  ClassColor,            // colour shown for objects of the class
  ClassTypeDescription,  // the name of the kind of object ("Action"); inherited
  PNGImage,              // icon name in the image store
  PNGImageSize,          // icon size in pixels (forms)
  PNGUseDisabledImages,  // the form also uses grey icons for disabled buttons
  XMLNodeName,           // element name of the class's XML; inherited
  Custom,                // an attribute of another subsystem, told apart by Name
};

// One attribute: a kind and its values (one or two texts, a number, a class).
struct TClassAttribute {
  TClassAttributeKind Kind = TClassAttributeKind::Custom;
  QString Name;  // for Custom attributes
  QString Text, Text2;
  int64_t Number = 0;
  const TClassInfo* Class = nullptr;
};

inline TClassAttribute ClassIDAttribute(const QString& id) {
  return {TClassAttributeKind::ClassID, {}, id};
}
inline TClassAttribute OtherClassIDAttribute(const QString& id) {
  return {TClassAttributeKind::OtherClassID, {}, id};
}
inline TClassAttribute ClassDescriptionAttribute(const QString& text) {
  return {TClassAttributeKind::ClassDescription, {}, text};
}
inline TClassAttribute ClassCategoryAttribute(const QString& text) {
  return {TClassAttributeKind::ClassCategory, {}, text};
}
inline TClassAttribute ClassPriorityAttribute(int priority) {
  return {TClassAttributeKind::ClassPriority, {}, {}, {}, priority};
}
inline TClassAttribute ClassColorAttribute(TColor color) {
  return {TClassAttributeKind::ClassColor, {}, {}, {}, color};
}
inline TClassAttribute ClassTypeDescriptionAttribute(const QString& text) {
  return {TClassAttributeKind::ClassTypeDescription, {}, text};
}
inline TClassAttribute PNGImageAttribute(const QString& name) {
  return {TClassAttributeKind::PNGImage, {}, name};
}
inline TClassAttribute PNGImageSizeAttribute(int size) {
  return {TClassAttributeKind::PNGImageSize, {}, {}, {}, size};
}
inline TClassAttribute PNGUseDisabledImagesAttribute() {
  return {TClassAttributeKind::PNGUseDisabledImages};
}
inline TClassAttribute XMLNodeNameAttribute(const QString& name) {
  return {TClassAttributeKind::XMLNodeName, {}, name};
}

// The cached description of one class, from its own attributes.
struct TClassAttributes {
  QString ID;
  QStringList OtherIDs;
  QString Description;  // translated
  QString Category;     // translated
  int Priority = 0;
  TColor Color = kColorNone;
};

// The descriptor of one class: its name, its parent's descriptor and its own attributes.
class TClassInfo {
public:
  TClassInfo(QString className, const TClassInfo* parent, std::vector<TClassAttribute> attributes,
             const std::type_info* type = nullptr);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  // The descriptor of T, named after T (without namespaces), whose parent is Parent's descriptor
  // (Parent::ClassInfo(); void for a root class).
  template <class T, class Parent = void>
  static TClassInfo Make(std::initializer_list<TClassAttribute> attributes = {}) {
    const TClassInfo* parent = nullptr;
    if constexpr (!std::is_void_v<Parent>) parent = &Parent::ClassInfo();
    return TClassInfo(ClassNameOf(typeid(T)), parent, attributes, &typeid(T));
  }
  // The class name of a C++ type: the demangled name without namespaces.
  static QString ClassNameOf(const std::type_info& type);

  const QString& ClassName() const { return className_; }
  // The C++ type of a descriptor made by Make; nullptr for one made by name.
  const std::type_info* Type() const { return type_; }
  const TClassInfo* Parent() const { return parent_; }
  const std::vector<TClassAttribute>& OwnAttributes() const { return attributes_; }
  bool InheritsFrom(const TClassInfo& ancestor) const;  // true for the class itself too

  // The record, built on first use (thread-safe) and kept for the whole run.
  const TClassAttributes& GetClassAttributes() const;
  // ID, or the class name when the class declares none.
  QString GetClassID() const;
  // Description, or the class name when the class declares none.
  QString GetClassDescription() const;
  QString GetClassCategory() const { return GetClassAttributes().Category; }
  int GetClassPriority() const { return GetClassAttributes().Priority; }
  TColor GetClassColor() const { return GetClassAttributes().Color; }
  // From the class or its nearest ancestor that has one; "Unknown" when none has. Not translated.
  QString GetClassTypeDescription() const;
  // True for the class ID in exact case, and for any further ID in any case.
  bool SupportsClassID(const QString& id) const;

  // The first attribute of `kind` (and `name` for Custom ones) on the class or, failing that,
  // on its ancestors from the nearest upwards; nullptr when none has one.
  const TClassAttribute* FindInherited(TClassAttributeKind kind, const QString& name = {}) const;
  // Calls `visit` for every attribute of the class, then of its parent, and so on up; stops
  // early when `visit` returns false.
  void EnumClassAttributes(const std::function<bool(const TClassAttribute&)>& visit) const;

private:
  QString className_;
  const std::type_info* type_;
  const TClassInfo* parent_;
  std::vector<TClassAttribute> attributes_;
  mutable std::once_flag built_;
  // Set (release) once record_ is complete: every object made asks for its class's record, and
  // the test costs less than std::call_once's.
  mutable std::atomic<bool> recordReady_{false};
  mutable TClassAttributes record_;
};

}  // namespace velora
