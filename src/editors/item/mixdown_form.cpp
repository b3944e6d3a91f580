/*
 * Lets the user render a playlist into one encoded audio file, from a modal window that holds the
 * format, regions, cue sheet and sound processing choices. The module entry first drops unsuitable
 * items, then shows the window, which loads its choices from the preferences and writes them back
 * when it is destroyed. Start gathers the choices into a setup, builds a render from it and pulls
 * blocks on a worker thread, while a timer polls the position for display. The worker reports its
 * end by a posted message, so the closing work runs in the window's message handler. Success,
 * failure, Stop and destruction all go through Finish, which joins the worker before it releases
 * the render.
 */
#include "editors/item/mixdown_form.h"
#include "editors/item/mixdown_script_plugin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "editors/audio/dsp_plugins_page.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/config_form.h"
#include "gui/gui_dialogs.h"
#include "gui/sign_in_forms.h"
#include "model/item_helpers.h"

namespace velora {

namespace {

// Preferences section for the encoder settings and the dialog's own choices; the last three names
// below are keys inside it, while the DSP chain goes into separate sections under the prefix.
const QString kMixdown = QStringLiteral("Mixdown");
const QString kDSPPrefix = QStringLiteral("MixdownDSPPlugin");
const QString kRegions = QStringLiteral("Regions");
const QString kCueSheet = QStringLiteral("CueSheet");
const QString kCueSheetItemTypes = QStringLiteral("CueSheetItemTypes");

// Gives null when the instance offers no services; callers then fall back to defaults or skip
// saving.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetConfig() : nullptr;
}

QString ProductName(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetProductName() : QString();
}

// The name with its extension replaced by `extension` (added when it has none).
QString WithExtension(const QString& name, const QString& extension) {
  // Only the part after the last dot counts as the extension: "a.b.wav" with "mp3" loses 4
  // characters and becomes "a.b.mp3". An empty `extension` just strips the old one.
  const QFileInfo info(name);
  QString base = name;
  if (!info.suffix().isEmpty()) base.chop(info.suffix().size() + 1);
  return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

}  // namespace

const TClassInfo& TBassMixdownForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassMixdownForm, TBaseInstanceForm>();
  return info;
}

// Builds the pages and connects the signals first and calls LoadSettings last, because loading
// fills the widgets created here. Since the check list signals are already connected by then,
// loading has to block them.
TBassMixdownForm::TBassMixdownForm(QWidget* owner, Ref<IInstanceData> instance, const Ref<IPlaylist>& playlist)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(Tr("Mixdown"));
  fPlaylist = MixdownTimeline(Instance(), playlist);
  // Kept as the divisor for the progress bar, measured on the timeline that is rendered and not on
  // the playlist passed in.
  fDuration = fPlaylist->GetDuration();

  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("pcPages"));
  layout->addWidget(pages, 1);

  // Output file.
  auto* output = new QWidget(pages);
  auto* outputLayout = new QGridLayout(output);
  outputLayout->addWidget(new QLabel(Tr("Format:"), output), 0, 0);
  lblFormat_ = new QLabel(output);
  lblFormat_->setObjectName(QStringLiteral("lblFormat"));
  outputLayout->addWidget(lblFormat_, 0, 1);
  auto* change = new QPushButton(Tr("Change..."), output);
  change->setObjectName(QStringLiteral("btnFileFormatChange"));
  outputLayout->addWidget(change, 0, 2);
  outputLayout->addWidget(new QLabel(Tr("Filename:"), output), 1, 0);
  edFilename_ = new QLineEdit(output);
  edFilename_->setObjectName(QStringLiteral("edFilename"));
  outputLayout->addWidget(edFilename_, 1, 1);
  auto* select = new QPushButton(Tr("Select..."), output);
  select->setObjectName(QStringLiteral("btnSelectFilename"));
  outputLayout->addWidget(select, 1, 2);
  outputLayout->setRowStretch(2, 1);
  outputLayout->setColumnStretch(1, 1);
  pages->addTab(output, Tr("Output File"));

  // Regions.
  clbRegions_ = new QListWidget(pages);
  clbRegions_->setObjectName(QStringLiteral("clbRegions"));
  pages->addTab(clbRegions_, Tr("Regions"));

  // Cue sheet.
  auto* cue = new QWidget(pages);
  auto* cueLayout = new QVBoxLayout(cue);
  cbCueSheet_ = new QCheckBox(Tr("Create a cue sheet file including the following item types"), cue);
  cbCueSheet_->setObjectName(QStringLiteral("cbCueSheet"));
  cueLayout->addWidget(cbCueSheet_);
  clbCueSheetItemTypes_ = new QListWidget(cue);
  clbCueSheetItemTypes_->setObjectName(QStringLiteral("clbCueSheetItemTypes"));
  cueLayout->addWidget(clbCueSheetItemTypes_, 1);
  pages->addTab(cue, Tr("Cue Sheet"));

  // Sound processing.
  fDSPPluginsConfigPage = new TBassDSPPluginsConfigPageForm(pages, Instance(), true);
  fDSPPluginsConfigPage->setObjectName(QStringLiteral("DSPPluginsConfigPage"));
  pages->addTab(fDSPPluginsConfigPage, Tr("Sound Processing"));

  // Progress and buttons.
  auto* progress = new QGroupBox(Tr("Progress"), this);
  auto* progressLayout = new QVBoxLayout(progress);
  pgProgress_ = new QProgressBar(progress);
  pgProgress_->setObjectName(QStringLiteral("pgProgress"));
  // The bar counts in hundredths of a percent, so UpdateProgress scales to 10000.
  pgProgress_->setRange(0, 10000);
  pgProgress_->setValue(0);
  pgProgress_->setTextVisible(false);
  progressLayout->addWidget(pgProgress_);
  auto* labels = new QHBoxLayout;
  lblTitle_ = new QLabel(Tr("Mixdown"), progress);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  labels->addWidget(lblTitle_, 1);
  lblPosition_ = new QLabel(QStringLiteral("0:00:00"), progress);
  lblPosition_->setObjectName(QStringLiteral("lblPosition"));
  labels->addWidget(lblPosition_);
  progressLayout->addLayout(labels);
  layout->addWidget(progress);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnStartStop_ = new QPushButton(Tr("Start"), this);
  btnStartStop_->setObjectName(QStringLiteral("btnStartStop"));
  btnStartStop_->setDefault(true);
  buttons->addWidget(btnStartStop_);
  btnClose_ = new QPushButton(Tr("Close"), this);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  buttons->addWidget(btnClose_);
  layout->addLayout(buttons);

  timTimer_ = new QTimer(this);
  timTimer_->setObjectName(QStringLiteral("timTimer"));
  // In milliseconds. The timer runs only during a render: StartRender starts it and Finish stops
  // it.
  timTimer_->setInterval(100);

  connect(change, &QPushButton::clicked, this, [this] { ChangeFormatClick(); });
  connect(select, &QPushButton::clicked, this, [this] { SelectFilenameClick(); });
  connect(btnStartStop_, &QPushButton::clicked, this, [this] { StartStopClick(); });
  connect(btnClose_, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  connect(timTimer_, &QTimer::timeout, this, [this] { UpdateProgress(); });
  connect(clbRegions_, &QListWidget::itemChanged, this, [this] { ReadRegionList(); });
  connect(clbCueSheetItemTypes_, &QListWidget::itemChanged, this, [this] { ReadItemTypeList(); });

  LoadSettings();
}

// The worker has to be gone before the members it uses are destroyed, hence Finish comes first.
// SaveSettings can still read the check box, as child widgets are deleted later, by the base
// class. The choices are saved however the window was closed, whether or not anything was
// rendered.
TBassMixdownForm::~TBassMixdownForm() {
  Finish(false);
  try {
    SaveSettings();
  } catch (const std::exception&) {
    // A configuration that cannot be written loses the choices; the window goes all the same.
  }
}

// Sets a usable default for every choice first, then overwrites it from the preferences, so the
// window also works without a configuration.
void TBassMixdownForm::LoadSettings() {
  auto settings = CreateObject<TBassFileEncoderSettings>(Instance());
  fEncoderSettings = settings;
  auto chain = CreateObject<TBassStreamDSPPluginList>(Instance());
  fDSPPlugins = chain;
  bool cueSheet = false;
  // Region 0, shown as "Common", is the only one included by default.
  fIncludedRegions = ByteSet({0});
  fCueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
  if (Ref<IConfiguration> config = ConfigOf(Instance())) {
    settings->SetConfig(config->ReadSectionValues(ccPreferences, kMixdown));
    fIncludedRegions = TextToByteSet(config->ReadString(ccPreferences, kMixdown, kRegions, QStringLiteral("0")),
                                     FullByteSet());
    cueSheet = config->ReadOnOff(ccPreferences, kMixdown, kCueSheet, false);
    const QString types = config->ReadString(ccPreferences, kMixdown, kCueSheetItemTypes, QString());
    // A missing or empty entry keeps the default, which is all item types.
    if (!types.isEmpty())
      fCueSheetItemTypes =
          TPlaylistItemTypes::FromBits(TextToSetValue(TEnum<TPlaylistItemType>::Info(), types));
    chain->SetConfig(config->ReadMultiSectionValues(ccPreferences, kDSPPrefix));
  }
  cbCueSheet_->setChecked(cueSheet);

  // Adding and checking entries emits itemChanged, which runs ReadRegionList. Unblocked, the first
  // entry would already replace fIncludedRegions by what the unfinished list shows: with regions 0
  // and 3 stored, both would be lost before their boxes were checked.
  QSignalBlocker blockRegions(clbRegions_);
  clbRegions_->clear();
  // Row number equals region number. "Common" takes row 0, so the name at index 0 lands in row 1
  // and stands for region 1.
  QStringList regions{Tr("Common")};
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(Instance()))
    if (Ref<IStrings> names = services->GetEffectiveRegionNames(false))
      for (int i = 0; i < names->GetCount(); ++i) regions << names->GetItem(i);
  // The region set holds byte values, 0 to 255, so further names get no row.
  for (int i = 0; i < regions.size() && i < 256; ++i) {
    auto* entry = new QListWidgetItem(regions[i], clbRegions_);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(fIncludedRegions.test(size_t(i)) ? Qt::Checked : Qt::Unchecked);
  }
  AttachCheckListBoxPopupMenu(clbRegions_)->UpdateInitialState();
  {
    // Same reason as for the regions: ReadItemTypeList must not run on a half-filled list.
    QSignalBlocker blockTypes(clbCueSheetItemTypes_);
    TGUIEnumSet<TPlaylistItemType>::ToCheckListBox(clbCueSheetItemTypes_, fCueSheetItemTypes);
  }
  lblFormat_->setText(fEncoderSettings->GetSummary());
  // The page gets the same list object that StartRender puts into the setup and SaveSettings
  // writes out.
  fDSPPluginsConfigPage->SetList(fDSPPlugins);
}

// Starts from the encoder's own values and adds the three dialog keys, so that one write stores
// the whole section that LoadSettings reads. The output filename is not stored.
void TBassMixdownForm::SaveSettings() {
  Ref<IConfiguration> config = ConfigOf(Instance());
  if (!config) return;
  Ref<IConfigValues> values = fEncoderSettings->GetEmbeddedConfig();
  values->WriteString(kRegions, ByteSetToText(fIncludedRegions));
  values->WriteOnOff(kCueSheet, cbCueSheet_->isChecked());
  values->WriteString(kCueSheetItemTypes, SetValueToText(TEnum<TPlaylistItemType>::Info(), fCueSheetItemTypes.Bits()));
  config->WriteSectionValues(ccPreferences, kMixdown, values);
  config->WriteMultiSectionValues(ccPreferences, kDSPPrefix, fDSPPlugins->GetConfig());
}

// Rebuilds the whole set from the boxes, whichever entry changed: rows 0 and 2 checked give
// regions 0 and 2. The row mapping and the limit of 256 must match LoadSettings.
void TBassMixdownForm::ReadRegionList() {
  TSetOfByte regions;
  for (int i = 0; i < clbRegions_->count() && i < 256; ++i)
    if (clbRegions_->item(i)->checkState() == Qt::Checked) regions.set(size_t(i));
  fIncludedRegions = regions;
}

void TBassMixdownForm::ReadItemTypeList() {
  fCueSheetItemTypes = TGUIEnumSet<TPlaylistItemType>::FromCheckListBox(clbCueSheetItemTypes_);
}

// Blocks until the user confirms, while events go on being handled. Callers therefore bring the
// render and the buttons into their final state before calling it.
void TBassMixdownForm::Inform(const QString& text) {
  QMessageBox box(QMessageBox::Information, ProductName(Instance()), text, QMessageBox::Ok, this);
  box.exec();
}

// Without an adapter for these settings, or when configuring is not confirmed, the label and
// filename stay as they are. Otherwise a filename already entered follows the new format, for
// example "mix.wav" becomes "mix.mp3".
void TBassMixdownForm::ChangeFormatClick() {
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fEncoderSettings);
  if (!adapter || !adapter->ConfigureObject(Instance(), fEncoderSettings, nullptr)) return;
  lblFormat_->setText(fEncoderSettings->GetSummary());
  if (!edFilename_->text().isEmpty())
    edFilename_->setText(WithExtension(edFilename_->text(), fEncoderSettings->GetExtension()));
}

void TBassMixdownForm::SelectFilenameClick() {
  const QString extension = fEncoderSettings->GetExtension();
  QFileDialog dialog(this, Tr("Select Output File"));
  dialog.setObjectName(QStringLiteral("sdOutputFile"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Appended by the dialog when the user types a name without an extension.
  dialog.setDefaultSuffix(extension);
  // For "mp3" the text becomes "MP3 files (*.mp3)|*.mp3" before it is split into Qt's filters.
  dialog.setNameFilters(
      NameFiltersOf(FillS(Tr("%s files (*.%s)|*.%s"), {extension.toUpper(), extension, extension})));
  if (!edFilename_->text().isEmpty()) dialog.selectFile(edFilename_->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edFilename_->setText(dialog.selectedFiles().constFirst());
}

// One button does both jobs, depending on whether a render is running. After a cancel the bar is
// set back to 0, because Finish leaves it at its maximum.
void TBassMixdownForm::StartStopClick() {
  if (!Rendering()) {
    StartRender();
    return;
  }
  Finish(true);
  pgProgress_->setValue(0);
  Inform(Tr("Mixdown was canceled."));
}

// Checks the filename, creates the render, starts the worker and only then switches the buttons. A
// return on either error path thus leaves the window ready for another try.
void TBassMixdownForm::StartRender() {
  if (edFilename_->text().isEmpty()) {
    Inform(Tr("Please select an output file first."));
    return;
  }
  TMixdownSetup setup;
  setup.SampleRate = MixdownSampleRate(Instance());
  setup.Regions = fIncludedRegions;
  setup.EncoderSettings = fEncoderSettings;
  setup.Filename = edFilename_->text();
  setup.DSPPlugins = fDSPPlugins;
  setup.CueSheet = cbCueSheet_->isChecked();
  setup.CueSheetItemTypes = fCueSheetItemTypes;
  // Tracks the window for the title callback, which tests it once before queueing and again on
  // delivery, since the window may go in between.
  QPointer<TBassMixdownForm> self(this);
  try {
    fRender = std::make_unique<TMixdownRender>(Instance(), fPlaylist, setup, [self](const Ref<IPlaylistItem>& item) {
      // The text is taken here, so the queued call carries a plain string and not the item.
      // Queueing makes the label change on the window's thread, whichever thread the render calls
      // from.
      const QString title = GetItemDisplayName(item);
      if (self)
        QMetaObject::invokeMethod(
            self.data(), [self, title] { if (self) self->lblTitle_->setText(title); }, Qt::QueuedConnection);
    });
  } catch (const std::exception& e) {
    fRender.reset();
    Inform(ErrorText(e));
    return;
  }
  // The worker uses this bare pointer without owning the render. It stays valid because Finish
  // joins the thread before it resets fRender; keep that order.
  TMixdownRender* render = fRender.get();
  // The instance (and its dispatcher) outlives the window, which joins this thread first.
  IMessageDispatcher* dispatcher = Instance()->GetMessageDispatcher();
  // Fetched here, on the window's side, so that the worker posts to this queue and not to one of
  // its own.
  const TMessageHandle handle = MessageQueue() ? MessageQueue()->GetHandle() : TMessageHandle();
  fPullThread = std::make_unique<TSimpleThread>(
      false,
      [render, dispatcher, handle](TThreadControl& thread) {
        // Stays empty on success. An exception must not leave the thread function, so its text is
        // carried to the window as the message's first data item.
        QString error;
        try {
          while (!thread.Terminated() && render->PullBlock()) {
          }
        } catch (const std::exception& e) {
          error = ErrorText(e);
        }
        // A worker told to stop posts nothing: whoever ended it is already in Finish, and a cancel
        // must not be followed by a completion notice.
        if (!thread.Terminated() && dispatcher)
          dispatcher->PostMessage(handle, NewMessage(0, MSG_MIXDOWN_ENDED, {error}));
      },
      QStringLiteral("Mixdown PullThread"));
  btnStartStop_->setText(Tr("Stop"));
  // Besides greying the button, this makes closeEvent refuse to close until Finish enables it
  // again.
  btnClose_->setEnabled(false);
  timTimer_->start();
}

// Ends a render in any state and does nothing for parts that do not exist, so the destructor may
// call it when no render was started. `resetButtons` is false there, as the window is going away.
void TBassMixdownForm::Finish(bool resetButtons) {
  if (fPullThread) {
    // Must come first: the worker may still be inside PullBlock on the render that is released
    // below.
    fPullThread->Join();
    fPullThread.reset();
  }
  if (fRender) {
    // The last position is read while the mixer still exists; then the file is closed.
    timTimer_->stop();
    // Needs fRender, as UpdateProgress returns at once without it.
    UpdateProgress();
    // Fills the bar even if the last position falls short of the duration.
    pgProgress_->setValue(pgProgress_->maximum());
    fRender->Finish();
    fRender.reset();
  }
  if (!resetButtons) return;
  btnStartStop_->setText(Tr("Start"));
  btnClose_->setEnabled(true);
  // Hands the Enter key from Start to Close, the likely next step after a render.
  btnStartStop_->setDefault(false);
  btnClose_->setDefault(true);
  btnClose_->setFocus();
}

// Called by the timer and a last time by Finish. Position 30 of a duration of 120 gives 10000 * 30
// / 120 = 2500, a quarter of the bar. The clamp holds the bar at its end if the position runs past
// the duration; with a duration of 0 the division is skipped and only the time label changes.
void TBassMixdownForm::UpdateProgress() {
  if (!fRender) return;
  const double position = fRender->Position();
  if (fDuration > 0) pgProgress_->setValue(std::clamp(int(10000.0 * position / fDuration), 0, 10000));
  lblPosition_->setText(FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, position));
}

// The worker's end arrives here. An end message can still be queued when the user presses Stop;
// the Rendering test drops it once that render is gone, so the cancel notice is not followed by a
// second one.
void TBassMixdownForm::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() != MSG_MIXDOWN_ENDED || !Rendering()) return;
  // A message without data counts as success, just like an empty error text.
  const QString error = message->GetDataCount() > 0 ? message->GetData(0).toString() : QString();
  Finish(true);
  Inform(error.isEmpty() ? Tr("Mixdown completed successfully.") : error);
}

// The Close button's enabled state doubles as the "render running" flag. It also covers the title
// bar and other ways of closing, so the user has to press Stop first.
void TBassMixdownForm::closeEvent(QCloseEvent* event) {
  if (!btnClose_->isEnabled()) {
    event->ignore();
    return;
  }
  TBaseInstanceForm::closeEvent(event);
}

// --- the module --------------------------------------------------------------------------------

const TClassInfo& TMixdownModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMixdownModule>(
      {ClassIDAttribute(QStringLiteral("Mixdown")), ClassDescriptionAttribute(QStringLiteral("Mixdown"))});
  return info;
}

const TModuleClass& TMixdownModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TMixdownModule>(
      {ProvidesClassAttribute<TMixdownScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0)});
  return cls;
}

// Splits the playlist into items that can be rendered and summaries of those that cannot, and asks
// before leaving the latter out; declining ends the call with nothing done. The caller waits until
// the window is closed.
void TMixdownModule::MixdownPlaylistInteractive(const Ref<IPlaylist>& iPlaylist) {
  QStringList rejected;
  Ref<IPlaylist> cueable = SplitMixdownItems(GetInstance(), iPlaylist, rejected);
  if (!rejected.isEmpty()) {
    QString text = Tr("The following items are not suitable for mixdown:") + QStringLiteral("\n\n");
    for (const QString& summary : rejected) text += summary + QLatin1Char('\n');
    text += QLatin1Char('\n') + Tr("Ignore them and continue?");
    if (!ConfirmYesNo(text, true)) return;
  }
  // Tested after the question, because leaving out the rejected items may be what empties the
  // list.
  if (cueable->GetCount() == 0) {
    QMessageBox box(QMessageBox::Information, ProductName(GetInstance()), Tr("Playlist is empty."), QMessageBox::Ok);
    box.exec();
    return;
  }
  // Lives on the stack, so its destructor saves the choices as soon as ShowModal has returned.
  TBassMixdownForm form(nullptr, GetInstance(), cueable);
  form.ShowModal();
}

}  // namespace velora
