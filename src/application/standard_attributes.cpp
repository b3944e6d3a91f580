/*
 * Fills the catalogue of free attributes when an instance starts. The XML file in the
 * configuration folder decides alone as soon as it exists; without it, the lines of the older
 * settings pass one by one through the parser, which turns each text into a kind and a value list
 * for a new entry.
 */
#include "application/standard_attributes.h"

#include <QFileInfo>

#include "application/ini_configuration.h"
#include "framework/config_string_list.h"
#include "framework/error_log.h"
#include "framework/paths.h"

namespace velora {

// "check:" must match whole, while "select:" is only a prefix. So "check:a" reaches the last
// branch and becomes a drop-down with the one value "check:a", and "select:a;b" gives the list a,
// b.
TOldAttributeSetting ParseOldAttributeSetting(const QString& iValue) {
  static const QString kCheck = QStringLiteral("check:");
  static const QString kSelect = QStringLiteral("select:");
  TOldAttributeSetting setting;
  if (iValue == kCheck) {
    setting.Kind = akCheck;
  } else if (iValue.startsWith(kSelect)) {
    setting.Kind = akDropDownList;
    setting.Values = iValue.mid(kSelect.size()).split(QLatin1Char(';'));
  } else if (!iValue.isEmpty()) {
    setting.Kind = akDropDown;
    setting.Values = iValue.split(QLatin1Char(';'));
  }
  return setting;
}

void LoadStandardAttributes(const Ref<IStandardAttributeList>& iList, IConfiguration& iConfig,
                            const QString& iConfigFolder, const std::function<void(const QString&)>& iReportError) {
  if (!iList) return;
  const QString file = IncludeTrailingDelimiterNonEmpty(iConfigFolder) + kStandardAttributesFileName;
  if (QFileInfo::exists(file)) {
    // The studio keeps working with what could be read; the operator learns why the rest is missing.
    try {
      iList->LoadFromFile(file);
    } catch (const std::exception& e) {
      // Both texts go into one arg call, so a "%2" inside the path is not taken for a placeholder.
      if (iReportError) iReportError(QStringLiteral("\"%1\": %2").arg(file, ErrorText(e)));
    }
    return;
  }

  Ref<IConfigValues> entries = iConfig.ReadSectionValues(ccGUI, QStringLiteral("Attributes"));
  if (!entries) return;
  TUpdateScope update(*iList);
  for (int i = 0; i < entries->GetCount(); ++i) {
    const QString name = entries->GetName(i);
    if (name.isEmpty()) continue;  // a line without a name describes no attribute
    const TOldAttributeSetting setting = ParseOldAttributeSetting(entries->GetValueFromIndex(i));
    iList->AddAttribute(name, setting.Kind, setting.Values);
  }
}

}  // namespace velora
