/*
 * Answers questions about a file format class from its attributes: the extensions it takes, its
 * default one, its filter lines and whether it carries a given mark. The extension answers share
 * OwnExtensions, so they agree on one list and one order. TBaseFileStorage adds the warnings that
 * a format object gathers while it works.
 */
#include "exchange/file_storage.h"

#include "application/text_format.h"
#include "framework/strings.h"

namespace velora {

namespace {

QStringList OwnExtensions(const TClassInfo& cls) {
  QStringList extensions;
  for (const TClassAttribute& a : cls.OwnAttributes())
    if (a.Kind == TClassAttributeKind::Custom && a.Name == QLatin1String("SupportsExtension")) extensions << a.Text;
  return extensions;
}

}  // namespace

bool FileStorageSupportsExtension(const TClassInfo& iClass, const QString& iExtension) {
  return OwnExtensions(iClass).contains(iExtension, Qt::CaseInsensitive);
}

Ref<IStrings> FileStorageFileFilter(const TClassInfo& iClass) {
  Ref<IStrings> lines = TStringsAdapter::Create();
  const QString description = iClass.GetClassDescription();
  // A class described as "Log" with the extension "txt" gives "Log (*.txt)=*.txt"; one without
  // extensions gives an empty list.
  for (const QString& extension : OwnExtensions(iClass))
    lines->Add(FillS(QStringLiteral("%s (*.%s)=*.%s"), {description, extension, extension}));
  return lines;
}

Ref<IStrings> FileStorageExtensions(const TClassInfo& iClass) { return TStringsAdapter::FromList(OwnExtensions(iClass)); }

QString FileStorageDefaultExtension(const TClassInfo& iClass) {
  const QStringList extensions = OwnExtensions(iClass);
  return extensions.isEmpty() ? QString() : extensions.first();
}

bool ClassHasOwnAttribute(const TClassInfo& iClass, const QString& iName) {
  for (const TClassAttribute& a : iClass.OwnAttributes())
    if (a.Kind == TClassAttributeKind::Custom && a.Name == iName) return true;
  return false;
}

TBaseFileStorage::TBaseFileStorage(Ref<IInstanceData> instance)
    : TInstanceObject(std::move(instance)), fWarnings(TStringsAdapter::Create()) {}

const TClassInfo& TBaseFileStorage::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseFileStorage>();
  return info;
}

// The caller gets a copy, so changing it leaves the collected warnings as they are.
Ref<IStrings> TBaseFileStorage::GetWarnings() { return fWarnings->Clone(); }

// Goes through the virtual GetClassInfo, so a derived format is asked for its own attributes, not
// this base's.
const TClassInfo& TBaseFileStorage::OwnClass() const { return *GetClassInfo(); }

}  // namespace velora
