/*
 * Turns the file types registered with the instance's factory into filter strings in which
 * descriptions and patterns alternate between bars. The playlist version fills the class list and
 * the filter text in one pass, so both keep the same order.
 */
#include "application/file_filters.h"

#include <QStringList>

#include "application/factory.h"
#include "framework/strings.h"
#include "framework/translate.h"

namespace velora {

QString GetAudioFileFilter(const Ref<IInstanceData>& iInstance) {
  auto extensions = FactoryOf(iInstance).GetAudioFileExtensions();
  QStringList patterns;
  for (int i = 0; i < extensions->GetCount(); ++i) patterns << QStringLiteral("*.") + extensions->GetItem(i);
  const QString list = patterns.join(u';');
  return Translate(QStringLiteral("Audio files")) + QStringLiteral(" (") + list + QStringLiteral(")|") + list + u'|' +
         Translate(QStringLiteral("All files")) + QStringLiteral("|*.*");
}

void GetPlaylistFileFilter(const Ref<IInstanceData>& iInstance, std::vector<Ref<IFactoryClass>>& oClasses,
                           QString& oFilter) {
  oClasses.clear();
  QString lines;
  QStringList combined;
  for (const auto& factoryClass : FactoryOf(iInstance).GetClasses(IID_IPlaylistImporter)) {
    // A class without IFileStorageClass adds neither a filter line nor an entry in oClasses.
    auto storage = Supports<IFileStorageClass>(factoryClass);
    if (!storage) continue;
    auto filter = storage->GetFileFilter();
    for (int i = 0; i < filter->GetCount(); ++i) {
      const QString patterns = filter->GetValueFromIndex(i);
      oClasses.push_back(factoryClass);
      lines += filter->GetName(i) + u'|' + patterns + u'|';
      combined << patterns;
    }
  }
  // With class A declaring two lines and B one, oClasses is {A, A, B} and B's line is filter 4.
  // All files is then filter 5, where k - 2 = 3 lies past the end, so a caller has to check the
  // index.
  oFilter = Translate(QStringLiteral("All supported files")) + u'|' + combined.join(u';') + u'|' + lines +
            Translate(QStringLiteral("All files")) + QStringLiteral("|*.*");
}

QString GetPlaylistFileFilterSimple(const Ref<IInstanceData>& iInstance) {
  std::vector<Ref<IFactoryClass>> classes;
  QString filter;
  GetPlaylistFileFilter(iInstance, classes, filter);
  return filter;
}

}  // namespace velora
