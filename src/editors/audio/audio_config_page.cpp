/*
 * Carries audio settings between the page's widgets, the audio library, the engine module and the
 * configuration. The constructor fills the widgets from live values, Save pushes them into the
 * library and the module, and SavePermanently reads those two again and writes the result out.
 * Save therefore has to run first if the edits are to be stored. The table kRows ties the steps
 * together, as its order gives the position of each spin box and its keys name the stored entries.
 * The module may be null, and then just the library's values are handled.
 */
#include "editors/audio/audio_config_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "audiolib/library.h"
#include "audiolib/net/http_download.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/config_form.h"

namespace velora {

namespace {

const QString kGeneral = QStringLiteral("General");

// The page's values in order: key, label, range and step of the up-down.
struct TValueRow {
  // Names the configuration entry and, after the prefix "se", the spin box: "UpdatePeriod" gives
  // "seUpdatePeriod".
  const char* Key;
  const char* Label;
  int Min, Max, Step;
};
// Indexes for both kRows and fValues, so the order here must match the table row for row.
// vPrebuffer stays last because SavePermanently writes the rows before it in one loop from the
// library and takes this one from the module.
enum { vUpdatePeriod, vNetworkBuffer, vNetworkPreBuffer, vConnectTimeout, vReadTimeout, vAsyncFileBuffer, vPrebuffer };
const TValueRow kRows[] = {
    {"UpdatePeriod", "Update period (ms):", 5, 100, 1},
    {"NetworkBuffer", "Network buffer size (ms):", 0, 32767, 100},
    {"NetworkPreBuffer", "Network pre-buffer amount (%):", 0, 32767, 1},
    {"NetworkConnectionTimeout", "Network connection timeout (seconds):", 0, 32767, 1},
    {"NetworkReadTimeout", "Network read timeout (seconds):", 0, 32767, 1},
    {"AsyncFileBuffer", "Asynchronous file buffer (kB):", 0, 16384, 4},
    {"DefaultRecordingPrebufferLength", "Default recording pre-buffer length (ms):", 0, 10000, 1},
};

// Gives null when the instance offers no IInstanceServices; SavePermanently then leaves the
// configuration untouched.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetConfig() : nullptr;
}

}  // namespace

const TClassInfo& TBassAudioConfigPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassAudioConfigPageForm, TBaseConfigPageForm>({RuntimeConfigPageAttribute()});
  return info;
}

QString TBassAudioConfigPageForm::GetPath() { return Tr("Audio Settings") + QLatin1Char('\\') + Tr("General"); }

std::vector<TBassAudioConfigPageForm::TLibraryVersion> TBassAudioConfigPageForm::LibraryVersions() {
  std::vector<TLibraryVersion> result;
  for (const audio::LinkedLibrary& library : audio::LinkedLibraries()) {
    TLibraryVersion entry;
    entry.Name = QString::fromStdString(library.name);
    // Copies the whole source array, so library.version must not have more elements than the four
    // of entry.Version.
    std::copy(std::begin(library.version), std::end(library.version), std::begin(entry.Version));
    result.push_back(entry);
  }
  return result;
}

// Builds the widgets first and loads the values afterwards, since loading addresses the spin boxes
// by their index in fValues. Nothing is written to the library or the module here.
TBassAudioConfigPageForm::TBassAudioConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()),
      fModule(GetModule<IBassAudioModule>(Instance(), false)) {
  auto* pages = new QTabWidget(MainPanel());
  pages->setObjectName(QStringLiteral("pcPages"));
  MainLayout()->addWidget(pages);
  auto* settings = new QWidget(pages);
  pages->addTab(settings, Tr("Settings"));
  auto* layout = new QVBoxLayout(settings);

  auto* performance = new QGroupBox(Tr("Performance"), settings);
  auto* form = new QFormLayout(performance);
  // One spin box per table row, appended in table order; this is what makes
  // fValues[vNetworkBuffer] the box of the "NetworkBuffer" row.
  for (const TValueRow& row : kRows) {
    auto* value = new QSpinBox(performance);
    value->setObjectName(QStringLiteral("se") + QString::fromLatin1(row.Key));
    value->setRange(row.Min, row.Max);
    value->setSingleStep(row.Step);
    // Text that is not a number is refused as it is typed: the value stays where it was.
    value->setKeyboardTracking(true);
    form->addRow(Tr(row.Label), value);
    fValues.push_back(value);
  }
  layout->addWidget(performance);

  auto* options = new QGroupBox(Tr("Options"), settings);
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = new QListWidget(options);
  clbOptions_->setObjectName(QStringLiteral("clbOptions"));
  optionsLayout->addWidget(clbOptions_);
  layout->addWidget(options);

  auto* format = new QGroupBox(Tr("Default Recording Format"), settings);
  auto* formatLayout = new QHBoxLayout(format);
  edFileFormat_ = new QLineEdit(format);
  edFileFormat_->setObjectName(QStringLiteral("edFileFormat"));
  edFileFormat_->setReadOnly(true);
  formatLayout->addWidget(edFileFormat_, 1);
  auto* change = new QPushButton(QStringLiteral("..."), format);
  change->setObjectName(QStringLiteral("btnFileFormat"));
  formatLayout->addWidget(change);
  layout->addWidget(format);
  layout->addStretch(1);

  lbInfo_ = new QListWidget(pages);
  lbInfo_->setObjectName(QStringLiteral("lbInfo"));
  pages->addTab(lbInfo_, Tr("Info"));
  connect(change, &QPushButton::clicked, this, [this] { FileFormatClick(); });

  // The values as the library and the module hold them now.
  const audio::NetOptions net = audio::NetDefaults();
  // A spin box limits what it is given to its range: an update period of 3 ms would show as 5, and
  // Save would then apply 5.
  fValues[vUpdatePeriod]->setValue(audio::UpdatePeriodMs());
  fValues[vNetworkBuffer]->setValue(net.bufferMs);
  fValues[vNetworkPreBuffer]->setValue(net.prebufferPercent);
  // Milliseconds become whole seconds by integer division, so 5500 shows as 5; Save multiplies by
  // 1000 on the way back.
  fValues[vConnectTimeout]->setValue(net.connectTimeoutMs / 1000);
  // A negative timeout is shown as 0, and one too long for the box as 32767.
  fValues[vReadTimeout]->setValue(std::clamp(net.readTimeoutMs / 1000, 0, 32767));
  // The library side counts bytes and the box kB: 131072 bytes show as 128.
  fValues[vAsyncFileBuffer]->setValue(std::clamp(AsyncFileBufferBytes() / 1024, 0, 16384));
  TBassOptions moduleOptions;
  // Without a module the pre-buffer box keeps its initial 0 and the options are those of a default
  // TBassOptions.
  if (fModule) {
    fValues[vPrebuffer]->setValue(fModule->GetDefaultRecordingPrebufferLength());
    moduleOptions = fModule->GetOptions();
  }
  TGUIEnumSet<TBassOption>::ToCheckListBox(clbOptions_, moduleOptions);

  // A separate settings object filled from the module's configuration. The format dialog edits
  // this copy, so the engine's own format stays as it is until Save.
  fDefaultFileEncoderSettings = CreateObject<TBassFileEncoderSettings>(Instance());
  if (fModule && fModule->GetDefaultFileEncoderSettings())
    fDefaultFileEncoderSettings->SetConfig(fModule->GetDefaultFileEncoderSettings()->GetConfig());
  edFileFormat_->setText(fDefaultFileEncoderSettings->GetSummary());

  for (const TLibraryVersion& library : LibraryVersions())
    lbInfo_->addItem(QString::asprintf("%s Version %d.%d.%d.%d", qPrintable(library.Name), library.Version[0],
                                       library.Version[1], library.Version[2], library.Version[3]));
  lbInfo_->addItem(QString());
}

// Looks up the dialog that fits the settings object and runs it on the working copy. If there is
// no such dialog, or it reports false, the text stays as it was; otherwise the summary is read
// again from the edited copy.
void TBassAudioConfigPageForm::FileFormatClick() {
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fDefaultFileEncoderSettings);
  if (!adapter || !adapter->ConfigureObject(Instance(), fDefaultFileEncoderSettings, nullptr)) return;
  edFileFormat_->setText(fDefaultFileEncoderSettings->GetSummary());
}

// Applies the library's values first, as they need no module, then the module's own. Nothing
// reaches the configuration here.
void TBassAudioConfigPageForm::Save() {
  TBaseConfigPageForm::Save();
  audio::SetUpdatePeriodMs(fValues[vUpdatePeriod]->value());
  // Starts from the present defaults and replaces single fields, so any field not assigned below
  // keeps its value.
  audio::NetOptions net = audio::NetDefaults();
  net.bufferMs = fValues[vNetworkBuffer]->value();
  net.prebufferPercent = fValues[vNetworkPreBuffer]->value();
  // The largest entry, 32767 seconds, gives 32767000 ms and still fits an int.
  net.connectTimeoutMs = fValues[vConnectTimeout]->value() * 1000;
  net.readTimeoutMs = fValues[vReadTimeout]->value() * 1000;
  audio::SetNetDefaults(net);
  SetAsyncFileBufferBytes(fValues[vAsyncFileBuffer]->value() * 1024);
  // The library's values are already in force at this point; what follows belongs to the module
  // alone.
  if (!fModule) return;
  fModule->SetDefaultRecordingPrebufferLength(fValues[vPrebuffer]->value());
  fModule->SetOptions(TGUIEnumSet<TBassOption>::FromCheckListBox(clbOptions_));
  // Fills the module's existing settings object with the copy's configuration instead of handing
  // over the copy, so later edits in the dialog do not reach the engine before the next Save.
  if (Ref<IBassFileEncoderSettings> settings = fModule->GetDefaultFileEncoderSettings())
    settings->SetConfig(fDefaultFileEncoderSettings->GetConfig());
}

// Stores what the library and the module report, not what the boxes show, so a value they adjusted
// on being set is stored as adjusted.
void TBassAudioConfigPageForm::SavePermanently() {
  TBaseConfigPageForm::SavePermanently();
  Ref<IConfiguration> config = ConfigOf(Instance());
  if (!config) return;
  const audio::NetOptions net = audio::NetDefaults();
  // The order is that of the first rows of kRows, since the loop below pairs values[i] with
  // kRows[i].Key. Units are the library's and not those of the labels: 5 seconds are stored as
  // 5000, and 128 kB as 131072. Code reading these keys has to expect milliseconds and bytes.
  const int values[] = {audio::UpdatePeriodMs(), net.bufferMs, net.prebufferPercent, net.connectTimeoutMs,
                        std::max(0, net.readTimeoutMs), AsyncFileBufferBytes()};
  for (int i = 0; i < int(std::size(values)); ++i)
    config->WriteInteger(ccBASS, kGeneral, QString::fromLatin1(kRows[i].Key), values[i]);
  if (!fModule) return;
  config->WriteInteger(ccBASS, kGeneral, QString::fromLatin1(kRows[vPrebuffer].Key),
                       fModule->GetDefaultRecordingPrebufferLength());
  const TBassOptions options = fModule->GetOptions();
  const TEnumInfo& info = TEnum<TBassOption>::Info();
  // Writes one on/off entry per option, set or not, so an option switched off replaces an earlier
  // "on". The key is the enumerator's name without its first two characters; renaming an
  // enumerator therefore changes the stored key.
  for (int m = 0; m < info.Count(); ++m)
    config->WriteOnOff(ccBASS, QStringLiteral("Options"), info.Name(m).mid(2), options.Contains(TBassOption(m)));
  if (auto settings = fModule->GetDefaultFileEncoderSettings())
    config->WriteSectionValues(ccBASS, QStringLiteral("DefaultFileFormat"), settings->GetConfig());
}

void RegisterAudioConfigPage(const Ref<IInstanceData>& instance) {
  FactoryOf(instance).RegisterClass(IID_IConfigPageAdapter, CreateConfigPageAdapter<TBassAudioConfigPageForm>(), 140);
}

}  // namespace velora
