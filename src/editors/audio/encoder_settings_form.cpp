/*
 * Builds the dialog for file encoder settings and registers the audio dialogs and pages with the
 * factory. The constructor creates the controls and pairs each with the name of the attribute it
 * edits; the transfer of values is left to the base form. The format's combo index drives the
 * rest: FormatChanged runs on each change of it and once more after loading, and decides which of
 * the other controls are enabled.
 */
#include "editors/audio/encoder_settings_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "editors/audio/audio_config_page.h"
#include "editors/audio/dsp_config_forms.h"
#include "editors/audio/hardware_output_page.h"
#include "editors/audio/jack_config_page.h"
#include "editors/audio/shared_output_page.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The rates the encoders' CBR modes know; any other number may be typed.
const int kBitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// A range test, so it relies on the lossy formats standing together in the enum. A format inserted
// between effMP3 and effOpus counts as taking a bit rate without any change here.
bool TakesBitrate(int format) { return format >= effMP3 && format <= effOpus; }

}  // namespace

const TClassInfo& TBassFileEncoderSettingsConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassFileEncoderSettingsConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IBassFileEncoderSettings>()});
  return info;
}

TBassFileEncoderSettingsConfigForm::TBassFileEncoderSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                       Ref<IInterface> object, void* data)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  setWindowTitle(Tr("Configure Output File Format"));
  auto* pages = new QTabWidget(MainPanel());
  pages->setObjectName(QStringLiteral("pcPages"));
  MainLayout()->addWidget(pages);
  auto* general = new QWidget(pages);
  pages->addTab(general, Tr("General"));
  auto* layout = new QVBoxLayout(general);

  auto* formatGroup = new QGroupBox(Tr("File Format"), general);
  auto* formatLayout = new QVBoxLayout(formatGroup);
  cbAudioFormat_ = new QComboBox(formatGroup);
  cbAudioFormat_->setObjectName(QStringLiteral("cbAudioFormat"));
  // The items must stay in enum order, unsorted and without extra entries, because FormatChanged
  // compares the item index directly with the eff constants.
  for (const QString& caption : TEnum<TEncoderFileFormat>::Captions()) cbAudioFormat_->addItem(Tr(caption.toUtf8().constData()));
  formatLayout->addWidget(cbAudioFormat_);
  layout->addWidget(formatGroup);

  auto* optionsGroup = new QGroupBox(Tr("Options"), general);
  auto* form = new QFormLayout(optionsGroup);
  cbBitrate_ = new QComboBox(optionsGroup);
  cbBitrate_->setObjectName(QStringLiteral("cbBitrate"));
  cbBitrate_->setEditable(true);
  for (int rate : kBitrates) cbBitrate_->addItem(QString::number(rate));
  // Without this the box would open with its first item, 32. Only the text is set; the selected
  // item stays the first one.
  cbBitrate_->setEditText(QStringLiteral("128"));
  lblBitrate_ = new QLabel(Tr("Bit rate:"), optionsGroup);
  form->addRow(lblBitrate_, cbBitrate_);
  cbMode_ = new QComboBox(optionsGroup);
  cbMode_->setObjectName(QStringLiteral("cbMode"));
  for (const QString& caption : TEnum<TEncoderStereoMode>::Captions()) cbMode_->addItem(Tr(caption.toUtf8().constData()));
  form->addRow(new QLabel(Tr("Mode:"), optionsGroup), cbMode_);
  edEncoderOptions_ = new QLineEdit(optionsGroup);
  edEncoderOptions_->setObjectName(QStringLiteral("edEncoderOptions"));
  lblEncoderOptions_ = new QLabel(Tr("Encoder options:"), optionsGroup);
  form->addRow(lblEncoderOptions_, edEncoderOptions_);
  edFileExtension_ = new QLineEdit(optionsGroup);
  edFileExtension_->setObjectName(QStringLiteral("edFileExtension"));
  form->addRow(new QLabel(Tr("File extension:"), optionsGroup), edFileExtension_);
  auto* note = new QLabel(Tr("required for custom format, empty = default"), optionsGroup);
  note->setObjectName(QStringLiteral("lblFileExtensionNote"));
  form->addRow(QString(), note);
  layout->addWidget(optionsGroup);
  layout->addStretch(1);

  // The attributes are found by these strings, so the compiler does not notice when one of them is
  // renamed in the settings object.
  fLinkedControls = {{cbAudioFormat_, QStringLiteral("AudioFormat")},
                     {cbBitrate_, QStringLiteral("Bitrate")},
                     {cbMode_, QStringLiteral("Mode")},
                     {edEncoderOptions_, QStringLiteral("EncoderOptions")},
                     {edFileExtension_, QStringLiteral("FileExtension")}};
  // Connected only now because adding the first item moves the index from -1 to 0. An earlier
  // connection would run FormatChanged while the bit rate and option controls do not exist yet.
  connect(cbAudioFormat_, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
}

void TBassFileEncoderSettingsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // Loading emits no index change when the stored format is the one already selected, for example
  // index 0 in a new dialog, so the enabled states are set here explicitly.
  FormatChanged();
}

void TBassFileEncoderSettingsConfigForm::FormatChanged() {
  // For effCustom the bit rate is disabled and the options are enabled; for a format between
  // effMP3 and effOpus both are enabled; for the others both are disabled.
  const int format = cbAudioFormat_->currentIndex();
  SetControlEnabledColor(cbBitrate_, lblBitrate_, TakesBitrate(format));
  SetControlEnabledColor(edEncoderOptions_, lblEncoderOptions_, TakesBitrate(format) || format == effCustom);
}

void RegisterAudioEngineForms(const Ref<IInstanceData>& instance) {
  IFactory& factory = FactoryOf(instance);
  factory.RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TBassFileEncoderSettingsConfigForm>(), 0);
  // This form builds its controls from a plug-in's parameter list, so it isn't tied to one effect.
  // The downmix has a form of its own because it edits a matrix.
  factory.RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TBaseParameterizedDSPPluginConfigForm>(), 0);
  factory.RegisterClass(IID_IConfigFormAdapter, CreateConfigFormAdapter<TCustomDownmixDSPPluginConfigForm>(), 0);
  RegisterASIOConfigPage(instance);
  RegisterWASAPIConfigPage(instance);
  RegisterNativeConfigPage(instance);
  RegisterAudioConfigPage(instance);
}

}  // namespace velora
