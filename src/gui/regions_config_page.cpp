/*
 * Edits the list of region names and the number of regions in use, and stores both in one
 * configuration section. The constructor fills the controls from the instance services, while
 * saving writes straight to the configuration. The upper limit of the count is read once when the
 * page is built, so names typed afterwards do not move it.
 */
#include "gui/regions_config_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/translate.h"

namespace velora {

namespace {
const QString kRegionsSection = QStringLiteral("Regions");
}  // namespace

VELORA_CONFIG_PAGE_CLASS(TRegionsConfigPageForm)
QString TRegionsConfigPageForm::GetPath() { return ConfigPagePath({"Regionalization"}); }

TRegionsConfigPageForm::TRegionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* count = new QGroupBox(Tr("Region Count"), MainPanel());
  auto* countRow = new QHBoxLayout(count);
  countRow->addWidget(new QLabel(Tr("Number of regions to be used in playout:"), count));
  // The up-down holds the value; its own field is where the user types, and the field takes only
  // digits, so a typed letter leaves the number as it was.
  udActiveRegionCount = new QSpinBox(count);
  udActiveRegionCount->setObjectName(QStringLiteral("udActiveRegionCount"));
  // The spin box creates and owns this line edit; it is only looked up here to give it a name.
  edActiveRegionCount = udActiveRegionCount->findChild<QLineEdit*>();
  edActiveRegionCount->setObjectName(QStringLiteral("edActiveRegionCount"));
  countRow->addWidget(udActiveRegionCount);
  countRow->addStretch();

  auto* names = new QGroupBox(Tr("Region Names"), MainPanel());
  auto* namesLayout = new QVBoxLayout(names);
  memRegions = new QPlainTextEdit(names);
  memRegions->setObjectName(QStringLiteral("memRegions"));
  auto* hint = new QLabel(
      Tr("Enter the names of your regions, one per line. Note that the configuration tool must be "
         "restarted if the list of regions is changed."),
      names);
  hint->setWordWrap(true);
  namesLayout->addWidget(memRegions);
  namesLayout->addWidget(hint);
  MainLayout()->addWidget(count);
  MainLayout()->addWidget(names, 1);

  IInstanceServices* services = Services();
  // The range has to come before the value, because a spin box forces its value into the current
  // range. With 5 effective names an active count of 8 shows as 5, and 5 is then what saving
  // writes.
  udActiveRegionCount->setRange(0,
                                services ? services->GetEffectiveRegionNames(true)->GetCount() : 0);
  if (services) {
    udActiveRegionCount->setValue(services->GetActiveRegionCount());
    QStringList lines;
    const Ref<IStrings> regions = services->GetRegionNames();
    for (int i = 0; i < regions->GetCount(); ++i) lines << regions->GetItem(i);
    memRegions->setPlainText(lines.join(QLatin1Char('\n')));
  }
}

void TRegionsConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  IConfiguration* config = Config();
  if (!config) return;
  // Must precede both writes, or it would take the new count and names with it.
  config->EraseSection(ccMain, kRegionsSection);
  config->WriteInteger(ccMain, kRegionsSection, QStringLiteral("ActiveCount"),
                       udActiveRegionCount->value());
  // Lines as the memo shows them: an empty memo has none, a final line break adds none.
  QStringList lines = memRegions->toPlainText().split(QLatin1Char('\n'));
  // split gives at least one part even for an empty text, so last() is valid. "North", "South" and
  // a final line break give three parts, of which the empty third is dropped, leaving Item1 and
  // Item2. Blank lines further up stay and are stored as empty names.
  if (lines.last().isEmpty()) lines.removeLast();
  for (int i = 0; i < lines.size(); ++i)
    config->WriteString(ccMain, kRegionsSection, QStringLiteral("Item%1").arg(i + 1), lines[i]);
}

}  // namespace velora
