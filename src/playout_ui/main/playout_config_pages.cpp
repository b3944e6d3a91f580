/*
 * Builds the general settings page of the operator interface, finds the languages it can offer and
 * gathers the page list for the playout module. The constructor creates the controls first and
 * then fills them from the configuration, falling back to fixed defaults when there is none. From
 * then on the controls alone hold the values, until SavePermanently writes them back under the
 * same sections and keys. A key changed on one side must therefore be changed on the other.
 */
#include "playout_ui/main/playout_config_pages.h"

#include <libintl.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/core_config_pages.h"
#include "gui/gui_layout.h"
#include "playout_ui/browser/browser_config_pages.h"
#include "playout_ui/cartwall/cartwall_config_pages.h"
#include "playout_ui/main/main_form.h"

namespace velora {

namespace {

const QString kMainWindow = QStringLiteral("MainWindow");
const QString kGeneral = QStringLiteral("General");
const QString kProgressBar = QStringLiteral("ProgressBar");

}  // namespace

QStringList CatalogueLanguages() {
  // English is offered without looking for a catalogue, so the list is never empty, even when
  // gettext names no folder.
  QStringList languages{QStringLiteral("en")};
  // With no folder given, gettext answers the folder the domain is bound to (or its default one).
  const char* folder = bindtextdomain(kTextDomain, nullptr);
  if (folder == nullptr) return languages;
  const QDir catalogues(QString::fromLocal8Bit(folder));
  const QString catalogue = QStringLiteral("/LC_MESSAGES/") + QString::fromLatin1(kTextDomain) + QStringLiteral(".mo");
  // A folder counts only if the catalogue file is really in it: "de" is listed when de/LC_MESSAGES
  // holds the domain's .mo file. An "en" folder is passed over, as that entry already leads the
  // list and would appear twice.
  for (const QString& language : catalogues.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    if (language != languages.first() && QFileInfo::exists(catalogues.filePath(language) + catalogue))
      languages << language;
  return languages;
}

// --- GUI, general ---------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TGUIConfigPageForm)
QString TGUIConfigPageForm::GetPath() { return ConfigPagePath({"GUI", "General"}); }

TGUIConfigPageForm::TGUIConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* settings = new QGroupBox(Tr("Settings"), MainPanel());
  auto* form = new QFormLayout(settings);

  cbMonitor = Named(new QComboBox(settings), "cbMonitor");
  cbMonitor->addItem(Tr("Default"));
  const int monitors = int(QGuiApplication::screens().size());
  // The position in the box is the stored value: 0 is the default and i is monitor i, so two
  // screens give the entries 0 to 2. An entry put in between would change the meaning of saved
  // settings.
  for (int i = 1; i <= monitors; ++i) cbMonitor->addItem(FillS(Tr("Maximize on monitor %d"), {QString::number(i)}));
  auto* identify = Named(new QPushButton(Tr("Identify Monitors"), settings), "btnIdentifyMonitors");
  connect(identify, &QPushButton::clicked, this, [] { IdentifyMonitors(); });
  auto* monitorRow = new QWidget(settings);
  auto* monitorLayout = new QHBoxLayout(monitorRow);
  monitorLayout->setContentsMargins(0, 0, 0, 0);
  monitorLayout->addWidget(cbMonitor, 1);
  monitorLayout->addWidget(identify);
  form->addRow(Tr("Window position:"), monitorRow);

  cbLocale = Named(new QComboBox(settings), "cbLocale");
  // Editable, so that a language without a catalogue here can still be entered and a stored one
  // can still be shown.
  cbLocale->setEditable(true);
  cbLocale->addItems(CatalogueLanguages());
  form->addRow(Tr("Show GUI in language:"), cbLocale);

  seProgressBarUpdateInterval = SpinEdit(settings, "seProgressBarUpdateInterval", 1, 32000);
  auto* intervalRow = new QWidget(settings);
  auto* intervalLayout = new QHBoxLayout(intervalRow);
  intervalLayout->setContentsMargins(0, 0, 0, 0);
  intervalLayout->addWidget(seProgressBarUpdateInterval);
  intervalLayout->addWidget(new QLabel(Tr("ms"), intervalRow));
  intervalLayout->addStretch();
  form->addRow(Tr("Global progress bar update interval:"), intervalRow);

  edClockFormat = Named(new QLineEdit(settings), "edClockFormat");
  form->addRow(Tr("Clock time format:"), edClockFormat);

  auto* options = new QGroupBox(Tr("Options"), MainPanel());
  // May be null; each read below then takes its default, and SavePermanently writes nothing.
  IConfiguration* config = Config();
  const TMainFormOptions mainFormOptions =
      config ? TEnumSet<TMainFormOptions>::FromConfig(*config, ccGUI, kMainWindow, kDefaultMainFormOptions)
             : kDefaultMainFormOptions;
  clbMainFormOptions = EnumCheckList(options, "clbMainFormOptions", mainFormOptions);
  (new QVBoxLayout(options))->addWidget(clbMainFormOptions);

  MainLayout()->addWidget(settings);
  MainLayout()->addWidget(options, 1);

  // With monitor 3 stored and two screens present, the box has three entries and the clamp selects
  // 2. Saving the page then stores 2.
  const int monitor = config ? config->ReadInteger(ccGUI, kMainWindow, QStringLiteral("Monitor"), 0) : 0;
  // A monitor that is gone stands for the last one there is, as the main form places itself.
  cbMonitor->setCurrentIndex(std::clamp(monitor, 0, cbMonitor->count() - 1));
  // A language of the list is that entry (so the keys move on from it); any other stays as typed.
  const QString locale = config ? config->ReadString(ccGUI, kGeneral, QStringLiteral("Locale"), {}) : QString();
  // The search is exact, including case. An empty setting matches no entry and must clear the
  // text: the box selects its first entry when filled, so it would otherwise show "en", and a save
  // would store that.
  if (const int entry = cbLocale->findText(locale); entry >= 0) cbLocale->setCurrentIndex(entry);
  else cbLocale->setEditText(locale);
  // The default of 100 stands twice, for a missing key and for a missing configuration; both must
  // stay equal. The same holds for the clock format below.
  seProgressBarUpdateInterval->setValue(
      config ? config->ReadInteger(ccGUI, kProgressBar, QStringLiteral("UpdateInterval"), 100) : 100);
  edClockFormat->setText(config ? config->ReadStringSafe(ccGUI, kGeneral, QStringLiteral("ClockFormat"),
                                                         QStringLiteral("tt"))
                                : QStringLiteral("tt"));
}

void TGUIConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteInteger(ccGUI, kMainWindow, QStringLiteral("Monitor"), cbMonitor->currentIndex());
  // The current text is saved, not the entry's index, so a typed language is kept as well.
  // Trimming matters because a stray blank would become part of the stored name.
  config->WriteString(ccGUI, kGeneral, QStringLiteral("Locale"), cbLocale->currentText().trimmed());
  config->WriteInteger(ccGUI, kProgressBar, QStringLiteral("UpdateInterval"), seProgressBarUpdateInterval->value());
  config->WriteString(ccGUI, kGeneral, QStringLiteral("ClockFormat"), edClockFormat->text());
  TEnumSet<TMainFormOptions>::ToConfig(*config, ccGUI, kMainWindow,
                                       TGUIEnumSet<TMainFormOption>::FromCheckListBox(clbMainFormOptions));
}

std::vector<TModuleAttribute> PlayoutConfigPageAttributes() {
  std::vector<TModuleAttribute> pages{ConfigPageAttribute<TGUIConfigPageForm>(180),
                                      ConfigPageAttribute<TBrowserConfigPageForm>(179),
                                      ConfigPageAttribute<TScreenObjectsConfigPageForm>(176)};
  // The cart wall supplies its own list, so a page added there appears without a change here.
  for (TModuleAttribute& page : CartwallConfigPageAttributes()) pages.push_back(std::move(page));
  return pages;
}

}  // namespace velora
