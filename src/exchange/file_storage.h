// The base of every file format class: playlist importers and exporters and the database import
// and export filters. A format class declares in its class attributes the extensions it takes (in
// order, the first is its default) and whether it can pick one hour or block out of a file itself;
// the factory keeps a TBaseFileStorageAdapter for it, which answers those questions for the class
// without making an object (IFileStorageClass).
//
// Registering a format in a module's attribute list:
//   ProvidesFileStorageAttribute<TVRPPlaylistImporter>(IID_IPlaylistImporter)
#pragma once

#include "application/factory_class.h"
#include "application/module.h"
#include "framework/exception.h"
#include "framework/instance_object.h"
#include "model/playlist_storage.h"

namespace velora {

class IStrings;

// One file extension, without the dot, lower case as written; a class may carry several.
inline TClassAttribute SupportsExtensionAttribute(const QString& extension) {
  return {TClassAttributeKind::Custom, QStringLiteral("SupportsExtension"), extension};
}
// The importer picks one hour (block) out of a file while reading it.
inline TClassAttribute SupportsHourFilterAttribute() {
  return {TClassAttributeKind::Custom, QStringLiteral("SupportsHourFilter")};
}
inline TClassAttribute SupportsBlockFilterAttribute() {
  return {TClassAttributeKind::Custom, QStringLiteral("SupportsBlockFilter")};
}

// The class operations, read from the class's own attributes only.
bool FileStorageSupportsExtension(const TClassInfo& iClass, const QString& iExtension);
// One "Description (*.ext)=*.ext" line per extension, in attribute order.
Ref<IStrings> FileStorageFileFilter(const TClassInfo& iClass);
Ref<IStrings> FileStorageExtensions(const TClassInfo& iClass);
QString FileStorageDefaultExtension(const TClassInfo& iClass);
bool ClassHasOwnAttribute(const TClassInfo& iClass, const QString& iName);

// The factory's handle of a format class.
class TBaseFileStorageAdapter : public TClassInfoFactoryClass, public virtual IFileStorageClass {
public:
  using TClassInfoFactoryClass::TClassInfoFactoryClass;
  bool SupportsExtension(const QString& iExtension) override { return FileStorageSupportsExtension(Info(), iExtension); }
  Ref<IStrings> GetFileFilter() override { return FileStorageFileFilter(Info()); }
  Ref<IStrings> GetExtensions() override { return FileStorageExtensions(Info()); }
  QString GetDefaultExtension() override { return FileStorageDefaultExtension(Info()); }
};

template <class T>
Ref<IFactoryClass> CreateFileStorageAdapter() {
  auto create = [](const Ref<IInstanceData>& instance, const QVariantList*) -> Ref<IInterface> {
    return CreateObject<T>(instance);
  };
  return std::make_shared<TBaseFileStorageAdapter>(OwnClassInfoOf<T>(), create);
}

// The module gives the factory format class T under the importer or exporter interface.
template <class T>
TModuleAttribute ProvidesFileStorageAttribute(const QString& guid, int priority = 0) {
  return {TModuleAttributeKind::ProvidesClass, guid, &CreateFileStorageAdapter<T>, nullptr, priority};
}

// A line of an import file that does not have the expected form; the text may be empty.
class EInvalidLine : public Exception {
public:
  using Exception::Exception;
  EInvalidLine() : Exception(QString()) {}
  QString ClassName() const override { return QStringLiteral("EInvalidLine"); }
};

class TBaseFileStorage : public TInstanceObject, public virtual IFileStorage {
public:
  explicit TBaseFileStorage(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  Ref<IStrings> GetWarnings() override;

protected:
  // The object's class, for the class operations.
  const TClassInfo& OwnClass() const;
  // Collected for the caller; never emptied, so an object used for several loads keeps them all.
  Ref<IStrings> fWarnings;
};

}  // namespace velora
