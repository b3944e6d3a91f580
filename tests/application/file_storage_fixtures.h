// A playlist import or export class of the tests: declares the given file-filter lines and makes
// nothing, which is all the file-dialog filters read of a storage class.
#pragma once

#include <QStringList>
#include <utility>

#include "application/factory.h"
#include "framework/strings.h"

namespace velora::test {

class TFileStorageClass final : public TClassInfoFactoryClass, public IFileStorageClass {
 public:
  TFileStorageClass(const TClassInfo& info, QStringList lines)
      : TClassInfoFactoryClass(info, [](const Ref<IInstanceData>&, const QVariantList*) { return Ref<IInterface>(); }),
        lines_(std::move(lines)) {}
  bool SupportsExtension(const QString&) override { return false; }
  Ref<IStrings> GetFileFilter() override { return TStringsAdapter::FromList(lines_); }
  Ref<IStrings> GetExtensions() override { return TStringsAdapter::FromList({"x"}); }
  QString GetDefaultExtension() override { return "x"; }

 private:
  QStringList lines_;
};

}  // namespace velora::test
