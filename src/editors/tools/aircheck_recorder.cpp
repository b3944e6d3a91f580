/*
 * Records an audio input to a file from a small tool window, and adds its dialog, four actions and
 * the module that registers them. The window is a state machine: opening leads from
 * asNotInitialized to asPaused, recording and pausing switch between asPaused and asActive, and
 * closing leads back. Toolbar clicks and remote commands call the same methods, which ignore calls
 * that do not fit the state. The actions hold no pointer to the window; they send it a text
 * command through the remote controller. While a file is open, the no-audio output's mixer pulls
 * the recorder's mixer, which feeds the encoder.
 */
#include "editors/tools/aircheck_recorder.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "application/audio_device.h"
#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "application/standard_actions.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "audiolib/audio_error.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/mixer.h"
#include "editors/item/editor_file_dialogs.h"
#include "engine/bass_helpers.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_mixer.h"
#include "engine/encoder/file_encoder.h"
#include "engine/mix_sources.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "engine/record_stream_data.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/button_toolbar_controller.h"
#include "gui/config_form.h"
#include "gui/peak_meter.h"
#include "model/audio_source.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The default for both the window and the actions, so a new action reaches a new window without
// any setup.
const QString kAircheckRemoteID = QStringLiteral("AIRCHECK");
// Has no extension: the OPEN command appends the encoder's, and the file dialog gets it as its
// default suffix.
const QString kDefaultFilenameFormat = QStringLiteral("%Y%M%D-%h%m%s");

// The result is null when the instance is null or does not offer the services, so callers check
// it. It is a plain pointer that does not keep the instance alive.
IInstanceServices* AircheckServices(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// The no-audio output's mixer, which pulls the recorder's mixer in real time; none without the
// audio engine.
Ref<IBassMixer> NoAudioMixerOf(const Ref<IInstanceData>& instance) {
  // A failure is turned into null so that the window can still be created and configured.
  // SetupMixerAndRecording reports the missing mixer when a file is to be opened.
  try {
    Ref<IBassAudioModule> module = GetBassAudioModule(instance);
    auto device = std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(module ? module->GetNoPlaybackDevice() : nullptr);
    return device ? device->GetMixer(0) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<TToolbarButtonAttributes> AircheckToolbarButtons() {
  std::vector<TToolbarButtonAttributes> buttons;
  // One button per enum member, in the enum's order. ToolbarClick casts the button number back to
  // the enum, so the two must not drift apart.
  for (const QString& caption : TEnum<TAircheckRecorderToolbarButton>::Info().Captions()) {
    TToolbarButtonAttributes button;
    button.Caption = Translate(caption);
    buttons.push_back(button);
  }
  return buttons;
}

}  // namespace

// Number 3 gives "Aircheck_Input3". Initialize declares the inputs under these names and
// SetupMixerAndRecording looks them up, so both have to use this function.
QString AircheckInputNode(int number) { return QStringLiteral("Aircheck_Input%1").arg(number); }

// ---------------------------------------------------------------------------------------------
// The window

const TClassInfo& TAircheckRecorderToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAircheckRecorderToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("AircheckRecorder")),
       ClassDescriptionAttribute(QStringLiteral("Aircheck recorder"))});
  return info;
}

TAircheckRecorderToolWindowForm::TAircheckRecorderToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                 const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info) {
  setObjectName(QStringLiteral("AircheckRecorderToolWindowForm"));
  SetRemoteID(kAircheckRemoteID);
  // Created once and kept for the window's lifetime. SetConfig and the dialog change its contents,
  // not the object.
  fEncoderSettings = CreateObject<TBassFileEncoderSettings>(Instance());
  fNoAudioMixer = NoAudioMixerOf(Instance());

  auto* column = new QVBoxLayout(MainPanel());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* toolbarPanel = new QWidget(MainPanel());
  toolbarPanel->setObjectName(QStringLiteral("pnlToolbar"));
  toolbarPanel->setFixedHeight(26);
  const TToolbarAttributes toolbar{.ImagePrefix = QStringLiteral("aircheckrecorder"),
                                   .ImageSize = 16,
                                   .FullWidth = true,
                                   .Captions = false};
  fToolbar = std::make_unique<TALButtonToolbarController>(
      toolbarPanel, TEnum<TAircheckRecorderToolbarButton>::Info(), toolbar, AircheckToolbarButtons());
  fToolbar->OnClick = [this](int button, Qt::KeyboardModifiers) { ToolbarClick(button); };
  column->addWidget(toolbarPanel);
  fMeter = new TPeakmeter(MainPanel(), Instance());
  fMeter->setObjectName(QStringLiteral("pmInput"));
  fMeter->setFixedHeight(12);
  // The meter stays muted until recording starts, and is muted again on each pause.
  fMeter->SetMuted(true);
  column->addWidget(fMeter);
  pnlFile_ = new QLabel(MainPanel());
  pnlFile_->setObjectName(QStringLiteral("pnlFile"));
  pnlFile_->setAlignment(Qt::AlignCenter);
  column->addWidget(pnlFile_);
  resize(width(), 64);

  timDisplay_ = new QTimer(this);
  timDisplay_->setObjectName(QStringLiteral("timDisplay"));
  // Four updates a second are enough for a display that counts in seconds.
  timDisplay_->setInterval(250);
  QObject::connect(timDisplay_, &QTimer::timeout, this, [this] { UpdateDisplay(); });
  timDisplay_->start();
  // Comes last because it uses the toolbar and, through UpdateDisplay, the file label, so both
  // have to exist.
  UpdateToolbar();
}

// Finishes a file that is still open. The timer stops first, so no display update can arrive
// during the teardown.
TAircheckRecorderToolWindowForm::~TAircheckRecorderToolWindowForm() {
  timDisplay_->stop();
  // An exception must not leave a destructor, so a failure to finish the file goes to the log.
  try {
    PauseRecording();
    CloseRecording();
  } catch (const std::exception& e) {
    LogToInstance(Instance(), lcError, FillS(QStringLiteral("%s: %s"), {GetCaption(), QString::fromUtf8(e.what())}));
  }
  // Repeated for the case that CloseRecording threw before it got this far. After a normal close
  // the pointers are already empty and this changes nothing.
  ReleaseRecording();
  fMeter->SetLevelInfo(nullptr);
  // Released last, because the pause and close calls above still update the toolbar.
  fToolbar.reset();
}

void TAircheckRecorderToolWindowForm::SetInputNumber(int value) {
  // The number comes from configuration as well as from the dialog. A 0 becomes 1, and anything
  // above the count becomes the last input.
  fInputNumber = std::clamp(value, 1, kAircheckInputCount);
}

QString TAircheckRecorderToolWindowForm::ExpandedName(const QString& pattern) const {
  IInstanceServices* services = AircheckServices(Instance());
  // The time is read once per call, so the date and time parts of one name belong to the same
  // moment.
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  // A value cannot add or climb folders; the folders of the pattern stay.
  return ExpandPlaceholders(pattern, Instance(), nullptr, 0, now, QString(), EscapeFileNamePlaceholder);
}

// Opens the file and builds the whole chain from input to encoder, without starting to record. The
// name may contain placeholders and folders; missing folders are created.
void TAircheckRecorderToolWindowForm::SetupMixerAndRecording(const QString& filename) {
  // With a file open already, a second open is ignored and the current recording goes on.
  if (fState != asNotInitialized) return;
  QString path = ExpandedName(filename);
  const QFileInfo info(path);
  if (!info.absolutePath().isEmpty() && !QDir().mkpath(info.absolutePath()))
    throw Exception(FillS(Tr("Cannot create the folder %s"), {info.absolutePath()}));
  if (!fNoAudioMixer) throw Exception(Tr("The audio engine is not loaded"));
  try {
    IInstanceServices* services = AircheckServices(Instance());
    Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr;
    // The input is looked up at this moment, so changing its number while a file is open takes
    // effect with the next one.
    Ref<IRecordDevice> device = devices ? devices->GetRecordDevice(AircheckInputNode(fInputNumber)) : nullptr;
    auto recordDevice = std::dynamic_pointer_cast<IBassRecordDevice>(device);
    // This also covers missing services and a missing device configuration, since each of them
    // ends in a null device. Past this line services is known to be valid.
    if (!recordDevice) throw Exception(QStringLiteral("The record device is not compatible with this output device"));
    Ref<IBassStreamData> data = CreateObject<TBassRecordStreamData>(Instance(), recordDevice);
    const int rate = recordDevice->GetSamplerate();
    const int channels = recordDevice->GetChannelCount();
    // A mixer that runs on without input, decoded by the no-audio output's pull.
    try {
      // The mixer takes the input's own sample rate and channel count, so the recording has the
      // format the device delivers.
      fMixerChannel = audio::Mixer::Create(rate, channels);
    } catch (const audio::AudioError& e) {
      // The audio library's errors are raised again with the name of the failing call, which makes
      // the message or log entry traceable.
      RaiseBassError(QStringLiteral("BASS_Mixer_StreamCreate"), e.CodeValue());
    }
    try {
      // A decoding mixer produces nothing by itself. Being a source of the no-audio mixer is what
      // keeps audio flowing through it.
      fNoAudioMixer->GetMixerChannel()->AddSource(fMixerChannel);
    } catch (const audio::AudioError& e) {
      RaiseBassError(QStringLiteral("BASS_Mixer_StreamAddChannel"), e.CodeValue());
    }
    fMixerInterface = CreateObject<TBassMixer>(Instance(), fMixerChannel, 1);
    // The mix source wants a playlist item, but a live input has none, so a dummy stands in.
    Ref<IPlaylistItem> item = services->GetFactory()->CreateDummyPlaylistItem();
    auto source = TBassMixStreamDataSource::Create(Instance(), item, kNoAudioDeviceID, data, 0, 0, 0,
                                                   fMixerInterface);
    // Stored before Start, so that the handler below can release it if starting fails.
    fRecordSource = source;
    source->Start();
    fMeter->SetLevelInfo(std::dynamic_pointer_cast<ILevelInfo>(recordDevice));
    Ref<IBassFileEncoder> encoder = CreateObject<TBassFileEncoder>(Instance());
    fEncoder = encoder->SetupEncoder(fEncoderSettings, fMixerChannel->GetHandle(), path, 0, true);
    // Kept for RecordedSeconds, which turns bytes into time.
    fEncoderBytesPerSecond = encoder->GetBytesPerSecond();
  } catch (...) {
    // Any failed step lands here. What exists so far is released and the state is still
    // asNotInitialized, so another open can be tried; the caller decides how to report the error.
    ReleaseRecording();
    UpdateToolbar();
    throw;
  }
  // The names and the state are set only after everything has worked, so the display never shows a
  // file that failed to open.
  fCurrentFilename = path;
  fCurrentFilenameOnly = QFileInfo(path).fileName();
  // An opened file waits in asPaused; recording begins with StartRecording.
  fState = asPaused;
  UpdateToolbar();
}

void TAircheckRecorderToolWindowForm::SetupMixerAndRecordingInteractive() {
  if (fState != asNotInitialized) return;
  const QString extension = fEncoderSettings->GetExtension();
  TFileDialogRequest request;
  request.Title = Tr("Select Output File");
  // FillS puts the values in place of the %s in order: extension "mp3" gives "MP3 files
  // (*.mp3)|*.mp3".
  request.Filter = FillS(Tr("%s files (*.%s)|*.%s"), {extension.toUpper(), extension, extension});
  QString folder = fDefaultFolder;
  // The dialog opens in the folder only when it exists; recordings go there anyway.
  if (!folder.isEmpty()) QDir().mkpath(folder);
  // Without the slash the last folder name and the file name would run together. An empty folder
  // stays empty, since a lone slash would point to the root.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  // Expanded here already, so the dialog proposes a real file name and not the pattern.
  request.FileName = folder + ExpandedName(fFilenameFormat);
  request.DefaultSuffix = extension;
  request.Save = true;
  request.ObjectName = QStringLiteral("dlgSelectOutputFile");
  const QString chosen = ExecFileDialog(this, request);
  // The dialog was cancelled, and nothing has been opened yet.
  if (chosen.isEmpty()) return;
  SetupMixerAndRecording(chosen);
}

// Needs an open, paused file. ON without a file, or while recording, has no effect.
void TAircheckRecorderToolWindowForm::StartRecording() {
  if (fState != asPaused) return;
  fEncoder->SetPaused(false);
  fMeter->SetMuted(false);
  fState = asActive;
  UpdateToolbar();
}

// The encoder and the file stay open, so StartRecording can go on in the same file.
void TAircheckRecorderToolWindowForm::PauseRecording() {
  if (fState != asActive) return;
  fEncoder->SetPaused(true);
  fMeter->SetMuted(true);
  fState = asPaused;
  UpdateToolbar();
}

// Accepts both open states, although the toolbar offers closing only while paused, because the
// CLOSE command and the destructor may come in the middle of a recording.
void TAircheckRecorderToolWindowForm::CloseRecording() {
  if (fState == asActive) PauseRecording();
  // After the pause above, the only other state is asNotInitialized, where there is nothing to
  // close. This makes repeated calls harmless.
  if (fState != asPaused) return;
  fCurrentFilename.clear();
  fCurrentFilenameOnly.clear();
  // Stopping finishes the file: the encoder program gets the end of its input and is waited for.
  if (fEncoder) fEncoder->Stop();
  ReleaseRecording();
  fState = asNotInitialized;
  UpdateToolbar();
}

// Takes the chain apart from its end: first the encoder that reads the mixer, then the source that
// feeds it, and last the mixer itself. It can be called on a half-built or an empty chain, which
// the failed open and the destructor rely on.
void TAircheckRecorderToolWindowForm::ReleaseRecording() {
  fEncoder.reset();
  fEncoderBytesPerSecond = 0;
  fRecordSource.reset();  // takes its stream out of the mixer and hands the input back
  fMixerInterface.reset();
  fMeter->SetLevelInfo(nullptr);
  // The no-audio mixer outlives the recording, so the recorder's mixer has to be taken out of it,
  // not just dropped. This needs fMixerChannel, which is why its reset comes afterwards.
  if (fMixerChannel && fNoAudioMixer) {
    try {
      fNoAudioMixer->GetMixerChannel()->RemoveSource(*fMixerChannel);
    } catch (const audio::AudioError&) {
      // Never added (a failed open).
    }
  }
  fMixerChannel.reset();
}

// The time is derived from the audio taken, not from a clock. With 176400 bytes per second,
// 1764000 bytes are 10 seconds.
double TAircheckRecorderToolWindowForm::RecordedSeconds() const {
  // No file is open or the rate is unknown; returning 0 also avoids a division by zero.
  if (!fEncoder || fEncoderBytesPerSecond <= 0) return 0;
  // Both sides are converted first, as an integer division would drop the fraction: 88200 of
  // 176400 bytes is 0.5 and not 0.
  return double(fEncoder->BytesTaken()) / double(fEncoderBytesPerSecond);
}

QString TAircheckRecorderToolWindowForm::DisplayText() const {
  // The empty text clears the label once the file is closed.
  if (fState == asNotInitialized) return {};
  return FillS(QStringLiteral("(%s) %s"),
               {FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, RecordedSeconds()), fCurrentFilenameOnly});
}

void TAircheckRecorderToolWindowForm::UpdateDisplay() { pnlFile_->setText(DisplayText()); }

// Derives all the buttons from fState alone, so each change of state has to be followed by this
// call. In asPaused, Record and Close can be clicked, Open cannot, and Pause is shown as active.
// In asActive only Pause can be clicked, so the user pauses before closing.
void TAircheckRecorderToolWindowForm::UpdateToolbar() {
  fToolbar->SetEnabled(artbRecord, fState == asPaused);
  fToolbar->SetEnabled(artbPause, fState == asActive);
  fToolbar->SetEnabled(artbOpen, fState == asNotInitialized);
  fToolbar->SetEnabled(artbClose, fState == asPaused);
  fToolbar->SetActive(artbRecord, fState == asActive);
  fToolbar->SetActive(artbPause, fState == asPaused);
  UpdateDisplay();
}

void TAircheckRecorderToolWindowForm::ToolbarClick(int button) {
  // The open and close steps can throw, for instance when a folder cannot be created. Running them
  // through this helper keeps the exception inside the click handler.
  RunShowingError(this, QString(), [&] {
    switch (TAircheckRecorderToolbarButton(button)) {
      case artbRecord:
        StartRecording();
        break;
      case artbPause:
        PauseRecording();
        break;
      case artbOpen:
        SetupMixerAndRecordingInteractive();
        break;
      case artbClose:
        CloseRecording();
        break;
    }
  });
  // Runs whatever happened above, even after a cancelled dialog, so the buttons match the state
  // again.
  UpdateToolbar();
}

// Takes the command without the remote ID, in capital letters. A word that matches no branch is
// ignored.
void TAircheckRecorderToolWindowForm::DoExecuteCommand(const QString& command) {
  // Captures everything after the blanks, so names with spaces need no quotes. Being static, the
  // expression is compiled only once.
  static const QRegularExpression openWithName(QStringLiteral("^OPEN\\s+(.*)$"));
  try {
    if (command == QLatin1String("ON")) {
      StartRecording();
    } else if (command == QLatin1String("OFF")) {
      PauseRecording();
    } else if (command == QLatin1String("CLOSE")) {
      CloseRecording();
    } else if (command == QLatin1String("OPEN")) {
      QString folder = fDefaultFolder;
      // Both separators count, since the dialog stores the folder in the platform's own notation.
      if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
      // The pattern goes on unexpanded. Folder "D:/Air", the default format and extension "mp3"
      // give "D:/Air/%Y%M%D-%h%m%s.mp3", which SetupMixerAndRecording then expands.
      SetupMixerAndRecording(folder + fFilenameFormat + QLatin1Char('.') + fEncoderSettings->GetExtension());
    } else if (const QRegularExpressionMatch match = openWithName.match(command); match.hasMatch()) {
      // A name given with the command is taken as it is: neither the default folder nor the
      // extension is added, but placeholders still work.
      SetupMixerAndRecording(match.captured(1));
    }
  } catch (const std::exception& e) {
    // A command has no operator waiting for its answer: the failure goes to the system log.
    const auto* own = dynamic_cast<const Exception*>(&e);
    // The program's own exceptions carry their message as a QString; for others the text of what()
    // is read as UTF-8.
    LogToInstance(Instance(), lcError,
                  FillS(QStringLiteral("%s: %s"), {GetCaption(), own ? own->Message() : QString::fromUtf8(e.what())}));
  }
}

// Extends the values of the base class. The keys have to match those in SetConfig.
Ref<IConfigValues> TAircheckRecorderToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  config->WriteInteger(QStringLiteral("InputNumber"), fInputNumber);
  config->WriteString(QStringLiteral("DefaultFolder"), fDefaultFolder);
  config->WriteString(QStringLiteral("FilenameFormat"), fFilenameFormat);
  // The recording format shares the window's section.
  config->AddStrings(fEncoderSettings->GetEmbeddedConfig());
  return config;
}

// A missing key falls back to input 1, no folder and the default name pattern, so an empty section
// gives a usable window.
void TAircheckRecorderToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // Goes through the setter, so a number outside the range is corrected here too.
  SetInputNumber(config->ReadInteger(QStringLiteral("InputNumber"), 1));
  fDefaultFolder = config->ReadString(QStringLiteral("DefaultFolder"), QString());
  fFilenameFormat = config->ReadString(QStringLiteral("FilenameFormat"), kDefaultFilenameFormat);
  // The encoder settings pick their own values from the same section, where GetConfig has put
  // them.
  fEncoderSettings->SetConfig(config);
}

TBaseToolWindowConfigForm* TAircheckRecorderToolWindowForm::GetConfigForm(QWidget* owner) {
  // The dialog gets no object to edit. It works on the window itself, so SetToolWindow has to be
  // called before the dialog loads its values.
  auto* form = new TAircheckRecorderToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

// ---------------------------------------------------------------------------------------------
// Its dialog

const TClassInfo& TAircheckRecorderToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAircheckRecorderToolWindowConfigForm, TBaseToolWindowConfigForm>(
      {SupportsToolWindowAttribute(TAircheckRecorderToolWindowForm::ClassInfo())});
  return info;
}

TAircheckRecorderToolWindowConfigForm::TAircheckRecorderToolWindowConfigForm(QWidget* owner,
                                                                             Ref<IInstanceData> instance,
                                                                             Ref<IInterface> object, void* data,
                                                                             const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Aircheck Recorder"));
  // The base class's constructor has to have created a tab widget with this name. The result is
  // used unchecked, so renaming it there would break this dialog.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* page = new QWidget(tabs);
  page->setObjectName(QStringLiteral("tsGeneral"));
  auto* pageLayout = new QVBoxLayout(page);

  auto* format = new QGroupBox(Tr("File Format"), page);
  format->setObjectName(QStringLiteral("gbFileFormat"));
  auto* formatRow = new QHBoxLayout(format);
  lblFormat_ = new QLabel(format);
  lblFormat_->setObjectName(QStringLiteral("lblFormat"));
  auto* change = new QPushButton(Tr("Change..."), format);
  change->setObjectName(QStringLiteral("btnChangeFormat"));
  formatRow->addWidget(lblFormat_, 1);
  formatRow->addWidget(change);
  pageLayout->addWidget(format);

  auto* audio = new QGroupBox(Tr("Audio Settings"), page);
  audio->setObjectName(QStringLiteral("gbAudioSettings"));
  auto* audioForm = new QFormLayout(audio);
  cbInput_ = new QComboBox(audio);
  cbInput_->setObjectName(QStringLiteral("cbInput"));
  // Input numbers start at 1 and list entries at 0, so DoLoad subtracts one and DoSave adds it
  // again.
  for (int i = 1; i <= kAircheckInputCount; ++i)
    cbInput_->addItem(FillS(Tr("Aircheck Input %d"), {QString::number(i)}));
  audioForm->addRow(Tr("Audio input:"), cbInput_);
  pageLayout->addWidget(audio);

  auto* file = new QGroupBox(Tr("Filename"), page);
  file->setObjectName(QStringLiteral("gbFilename"));
  auto* fileForm = new QFormLayout(file);
  auto* folderRow = new QHBoxLayout;
  edFolder_ = new QLineEdit(file);
  edFolder_->setObjectName(QStringLiteral("edFolder"));
  auto* browse = new QPushButton(QStringLiteral("..."), file);
  browse->setObjectName(QStringLiteral("btnFolder"));
  folderRow->addWidget(edFolder_, 1);
  folderRow->addWidget(browse);
  fileForm->addRow(Tr("Output folder:"), folderRow);
  edFilenameFormat_ = new QLineEdit(file);
  edFilenameFormat_->setObjectName(QStringLiteral("edFilenameFormat"));
  fileForm->addRow(Tr("Filename format:"), edFilenameFormat_);
  fileForm->addRow(QString(), new QLabel(Tr("(extension will be added automatically)"), file));
  pageLayout->addWidget(file);
  pageLayout->addStretch(1);
  // The page goes in front of those from the base class and is selected, so the dialog opens with
  // it.
  tabs->insertTab(0, page, Tr("General"));
  tabs->setCurrentIndex(0);

  QObject::connect(change, &QPushButton::clicked, this, [this] { ChangeFormatClick(); });
  QObject::connect(browse, &QPushButton::clicked, this, [this] { BrowseFolderClick(); });
}

// Edits the dialog's own copy of the encoder settings, so the window keeps its format until
// DoSave.
void TAircheckRecorderToolWindowConfigForm::ChangeFormatClick() {
  if (!fSettings) return;
  // When no configuration form fits the settings, nothing is opened and the summary below stays
  // the same.
  if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fSettings))
    adapter->ConfigureObject(Instance(), fSettings, nullptr);
  lblFormat_->setText(fSettings->GetSummary());
}

void TAircheckRecorderToolWindowConfigForm::BrowseFolderClick() {
  QFileDialog dialog(this, Tr("Select directory"), edFolder_->text().trimmed());
  dialog.setObjectName(QStringLiteral("dlgSelectDirectory"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Cancelling keeps the folder that was entered.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edFolder_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void TAircheckRecorderToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  // A tool window of another kind gives null, and only the base class's fields are loaded.
  auto* window = dynamic_cast<TAircheckRecorderToolWindowForm*>(fToolWindow);
  if (!window) return;
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(window->EncoderSettings()))
    fSettings = std::dynamic_pointer_cast<IBassFileEncoderSettings>(serializable->Clone());
  if (fSettings) lblFormat_->setText(fSettings->GetSummary());
  // Input 1 selects entry 0. The clamp keeps the index inside the list.
  cbInput_->setCurrentIndex(std::clamp(window->InputNumber() - 1, 0, cbInput_->count() - 1));
  edFolder_->setText(window->DefaultFolder());
  edFilenameFormat_->setText(window->FilenameFormat());
}

void TAircheckRecorderToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  auto* window = dynamic_cast<TAircheckRecorderToolWindowForm*>(fToolWindow);
  if (!window) return;
  // Without a selection the index is -1, which gives 0 here and is raised to 1 by SetInputNumber.
  window->SetInputNumber(cbInput_->currentIndex() + 1);
  window->SetDefaultFolder(edFolder_->text());
  window->SetFilenameFormat(edFilenameFormat_->text());
  // Only the values are copied into the window's settings, so the object that the window created
  // stays in use. An encoder that is already running was set up before this point.
  if (fSettings) window->EncoderSettings()->SetConfig(fSettings->GetConfig());
}

// ---------------------------------------------------------------------------------------------
// Actions

namespace {

const QString kAircheckActionCategory = QStringLiteral("Aircheck Recorder");

// All four action classes differ only in their ID and description; the base class and the category
// are the same.
template <class T>
TClassInfo AircheckActionClassInfo(const char* id, const char* description) {
  return TClassInfo::Make<T, TBaseAircheckRecorderAction>(
      {ClassIDAttribute(QString::fromLatin1(id)), ClassCategoryAttribute(kAircheckActionCategory),
       ClassDescriptionAttribute(QString::fromLatin1(description))});
}

template <class T>
const TPersistentClass& DeclareAircheckActionKind() {
  // A static in a template exists once per T, so each action class gets its own description. The
  // empty field function adds nothing to the inherited RemoteID.
  static const TPersistentClass cls =
      TPersistentClass::Declare<T>(&TBaseAircheckRecorderAction::PersistentClass(), [](TFieldTable<T>&) {});
  return cls;
}

}  // namespace

const TClassInfo& TBaseAircheckRecorderAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseAircheckRecorderAction, TBaseAction>({});
  return info;
}

const TPersistentClass& TBaseAircheckRecorderAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseAircheckRecorderAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseAircheckRecorderAction>& f) {
        // The third argument is the default remote ID, the same one the window starts with.
        f.String(QStringLiteral("RemoteID"), &TBaseAircheckRecorderAction::fRemoteID, kAircheckRemoteID);
      });
  return cls;
}

// Joins the remote ID and the word of the action, for example "AIRCHECK ON". Which window reacts
// depends on that ID alone. The two integer arguments are not used.
void TBaseAircheckRecorderAction::DoExecute(int, int) {
  IInstanceServices* services = AircheckServices(GetInstance());
  Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
  // Thrown, so that an action that cannot reach the recorder does not pass as done.
  if (!remotes) throw EMessage(QStringLiteral("No remote controller."));
  remotes->ExecuteCommand(GetRemoteID() + QLatin1Char(' ') + CommandWord());
}

// Writes the three members an action class needs. The word has to be one that DoExecuteCommand
// compares with, as an unknown one would be ignored without a message.
#define VELORA_AIRCHECK_ACTION_KIND(Class, id, description, word)                                      \
  const TClassInfo& Class::ClassInfo() {                                                               \
    static const TClassInfo info = AircheckActionClassInfo<Class>(id, description);                    \
    return info;                                                                                       \
  }                                                                                                    \
  const TPersistentClass& Class::PersistentClass() { return DeclareAircheckActionKind<Class>(); }      \
  QString Class::CommandWord() const { return QStringLiteral(word); }
// Sends OPEN without a name, so the window uses its default folder and name pattern.
VELORA_AIRCHECK_ACTION_KIND(TAircheckRecorderOpenAction, "AircheckRecorderOpen", "Open output file", "OPEN")
VELORA_AIRCHECK_ACTION_KIND(TAircheckRecorderResumeAction, "AircheckRecorderResume", "Start/resume recording", "ON")
VELORA_AIRCHECK_ACTION_KIND(TAircheckRecorderPauseAction, "AircheckRecorderPause", "Pause recording", "OFF")
VELORA_AIRCHECK_ACTION_KIND(TAircheckRecorderCloseAction, "AircheckRecorderClose", "Close output file", "CLOSE")
#undef VELORA_AIRCHECK_ACTION_KIND

const TClassInfo& TBaseAircheckRecorderActionConfigForm::ClassInfo() {
  // The form is tied to the interface and not to a class, so one form serves all four actions.
  static const TClassInfo info = TClassInfo::Make<TBaseAircheckRecorderActionConfigForm, TBaseActionConfigForm>(
      {SupportsObjectAttribute<IAircheckRecorderAction>(),
       ClassDescriptionAttribute(QStringLiteral("Aircheck recorder action"))});
  return info;
}

TBaseAircheckRecorderActionConfigForm::TBaseAircheckRecorderActionConfigForm(QWidget* owner,
                                                                             Ref<IInstanceData> instance,
                                                                             Ref<IInterface> object, void* data,
                                                                             const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  auto* layout = new QVBoxLayout(tab);
  auto* group = new QGroupBox(Tr("Remote Control"), tab);
  group->setObjectName(QStringLiteral("gbRemoteControl"));
  auto* form = new QFormLayout(group);
  auto* remoteID = new QLineEdit(group);
  remoteID->setObjectName(QStringLiteral("edRemoteID"));
  form->addRow(Tr("Remote ID:"), remoteID);
  auto* note = new QLabel(Tr("Must match the Remote ID setting in the Aircheck Recorder configuration."), group);
  note->setWordWrap(true);
  form->addRow(note);
  layout->addWidget(group);
  layout->addStretch(1);
  // Added to the list rather than assigned, so links made by the base classes are kept.
  fLinkedControls.push_back({remoteID, QStringLiteral("RemoteID")});
}

// ---------------------------------------------------------------------------------------------
// Module

const TClassInfo& TAircheckRecorderModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAircheckRecorderModule>(
      {ClassIDAttribute(QStringLiteral("AircheckRecorder")),
       ClassDescriptionAttribute(QStringLiteral("Aircheck Recorder"))});
  return info;
}

// Lists what the module offers: the window with its dialog, the four actions and their shared
// dialog. The forms are given as functions that create an adapter on demand, so declaring the
// module builds none.
const TModuleClass& TAircheckRecorderModule::ModuleClass() {
  // Static because the four entries below share it; it has to stand before cls, whose
  // initialization uses it.
  static const QString action = QString::fromLatin1(IAction::IID);
  static const TModuleClass cls = TModuleClass::Declare<TAircheckRecorderModule>({
      HiddenModuleAttribute(),
      ProvidesFormAttribute(
          QString::fromLatin1(IToolWindow::IID),
          [] { return Ref<IFactoryClass>(CreateToolWindowAdapter<TAircheckRecorderToolWindowForm>()); }, 0),
      ProvidesFormAttribute(
          IID_IConfigFormAdapter,
          [] { return Ref<IFactoryClass>(CreateConfigFormAdapter<TAircheckRecorderToolWindowConfigForm>()); }, 0),
      ProvidesClassAttribute<TAircheckRecorderOpenAction>(action, 0),
      ProvidesClassAttribute<TAircheckRecorderResumeAction>(action, 0),
      ProvidesClassAttribute<TAircheckRecorderPauseAction>(action, 0),
      ProvidesClassAttribute<TAircheckRecorderCloseAction>(action, 0),
      ProvidesFormAttribute(
          IID_IConfigFormAdapter,
          [] { return Ref<IFactoryClass>(CreateConfigFormAdapter<TBaseAircheckRecorderActionConfigForm>()); }, 0),
  });
  return cls;
}

// Declares one recording node per aircheck input, so the inputs can be assigned in the audio
// device configuration. Without services or a device configuration this is skipped and only the
// base class's part runs.
void TAircheckRecorderModule::Initialize() {
  IInstanceServices* services = AircheckServices(GetInstance());
  if (Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr) {
    for (int i = 1; i <= kAircheckInputCount; ++i) {
      // The try block is inside the loop, so an input that exists already does not keep the
      // following ones from being declared.
      try {
        // The inputs start out on kNoAudioDeviceID. The display path joins a group and an entry
        // with a backslash, untranslated "Aircheck\Aircheck Input 1" for the first; the node name
        // in front of it is the one used for lookups and is not translated.
        devices->AddNode(adtRecording, 6, AircheckInputNode(i), kNoAudioDeviceID,
                         Tr("Aircheck") + QStringLiteral("\\") + FillS(Tr("Aircheck Input %d"), {QString::number(i)}),
                         QString::fromLatin1(IBassRecordDevice::IID), false, false);
      } catch (const EListError&) {
        // Declared already.
      }
    }
  }
  TModule::Initialize();
}

}  // namespace velora
