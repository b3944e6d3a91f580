/*
 * Builds the settings dialogs for encoder connections as a chain of forms: a base with the shared
 * tabs, one level for server streaming, and leaves for the individual kinds. Constructors run from
 * base to leaf, adding tabs and rows and recording in fFields which control belongs to which
 * stored key. On load, DoLoad fills those bound controls and then calls the virtual LoadValues for
 * whatever needs more than a plain copy. On save, DoSave copies the bound controls into the value
 * set first, then calls SaveValues, and only then passes the set to the connection. Overrides call
 * their parent first, so a level may rely on what the level below has already done.
 */
#include "streaming_ui/connection_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/item_types.h"
#include "audiolib/mixer.h"
#include "editors/audio/dsp_plugins_page.h"
#include "engine/bass_mixer.h"
#include "engine/encoder/file_encoder_settings.h"
#include "engine/mixer_playback_device.h"
#include "framework/byte_set.h"
#include "framework/config_string_list.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/sign_in_forms.h"
#include "streaming/aircheck_connection.h"
#include "streaming/bass_enc_connection.h"
#include "streaming/internal_server_connection.h"
#include "streaming/local_audio_connection.h"
#include "streaming/shoutcast_connection.h"

namespace velora {

namespace {

// Offered rates in ascending order. The list is not a limit: LoadValues makes the box editable
// when the stored rate is missing here, so 100 still shows as 100.
const int kConnectionBitrates[] = {24,  32,  40,  48,  56,  64,  80, 96,
                                   112, 128, 160, 192, 224, 256, 320};
// The position is the meaning: LoadValues and SaveValues cast the row number straight to
// TAudioMode, so the order must follow that enum and the count must match the loop bound of 3 in
// LoadValues.
const char* const kConnectionModeCaptions[] = {"mono", "stereo", "joint stereo"};

template <class T, class Base, class I>
const TClassInfo& ConnectionFormInfo(const char* description) {
  // The description is read only while this static is initialised; a different text passed later
  // to the same instantiation would have no effect.
  static const TClassInfo info = TClassInfo::Make<T, Base>(
      {SupportsObjectAttribute<I>(), ClassDescriptionAttribute(QString::fromLatin1(description))});
  return info;
}

// Returns the form layout rows are added to. Groups made by Group() already have one; a group
// without a layout receives a new one, which the group then owns.
QFormLayout* FormOf(QGroupBox* group) {
  if (auto* form = qobject_cast<QFormLayout*>(group->layout())) return form;
  return new QFormLayout(group);
}

}  // namespace

// ---- base

const TClassInfo& TBaseEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TBaseEncoderConnectionConfigForm, TBaseConfigForm, IEncoderConnection>(
      "Encoder connection");
}

// Creates the tabs shared by all kinds. This runs before any derived constructor body, so
// pcConfig_ and tsRegions_ exist by the time a kind calls KindTab(). The widgets are owned by
// their Qt parents, which is why the members are plain pointers.
TBaseEncoderConnectionConfigForm::TBaseEncoderConnectionConfigForm(QWidget* owner,
                                                                   Ref<IInstanceData> instance,
                                                                   Ref<IInterface> object,
                                                                   void* data,
                                                                   const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Encoder Connection"));
  pcConfig_ = Named(new QTabWidget(MainPanel()), "pcConfig");
  MainLayout()->addWidget(pcConfig_);

  // Kept as a member because KindTab() uses this page as its insertion mark and because load and
  // save both ask whether its tab is visible.
  tsRegions_ = Named(new QWidget(pcConfig_), "tsRegions");
  auto* regionsLayout = new QVBoxLayout(tsRegions_);
  regionsLayout->addWidget(
      new QLabel(Tr("Include the broadcast signal for the following regions:"), tsRegions_));
  clbRegions_ = Named(new QListWidget(tsRegions_), "clbRegions");
  regionsLayout->addWidget(clbRegions_);
  pcConfig_->addTab(tsRegions_, Tr("Regions"));

  auto* dspTab = Named(new QWidget(pcConfig_), "tsSoundProcessing");
  auto* dspLayout = new QVBoxLayout(dspTab);
  // Created without a plug-in list; DoLoad supplies the one belonging to the connection.
  fDSPPage = new TBassDSPPluginsConfigPageForm(dspTab, Instance(), true);
  fDSPPage->setObjectName(QStringLiteral("DSPPluginsConfigPage"));
  dspLayout->addWidget(fDSPPage);
  pcConfig_->addTab(dspTab, Tr("Sound Processing"));

  auto* advanced = Named(new QWidget(pcConfig_), "tsAdvanced");
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* captionGroup = new QGroupBox(Tr("Custom Caption"), advanced);
  auto* captionLayout = new QVBoxLayout(captionGroup);
  edCustomCaption_ = Named(new QLineEdit(captionGroup), "edCustomCaption");
  captionLayout->addWidget(edCustomCaption_);
  advancedLayout->addWidget(captionGroup);
  advancedLayout->addStretch(1);
  pcConfig_->addTab(advanced, Tr("Advanced"));
  resize(560, 520);
}

// Gives null when the edited object is not an encoder connection. DoLoad and DoSave test for that
// and stop after their inherited part.
Ref<IEncoderConnection> TBaseEncoderConnectionConfigForm::Connection() const {
  return std::dynamic_pointer_cast<IEncoderConnection>(fObject);
}

// Returns the tab of that name, or makes it. Each new tab goes where Regions stands at that moment
// and pushes it right: Server lands at 0, Metadata at 1, Title Update at 2, leaving Regions at 3.
// The lookup searches all descendants of the tab control, so a tab name must not be reused for
// another widget inside it.
QWidget* TBaseEncoderConnectionConfigForm::KindTab(const char* name, const QString& caption) {
  if (auto* tab = pcConfig_->findChild<QWidget*>(QString::fromLatin1(name))) return tab;
  auto* tab = Named(new QWidget(pcConfig_), name);
  auto* layout = new QVBoxLayout(tab);
  // Group() counts on this stretch being the last item in the layout. It also keeps the groups
  // packed at the top when the tab is taller than they are.
  layout->addStretch(1);
  // The kind's tabs come first, in the order they are made; the shared tabs follow.
  pcConfig_->insertTab(pcConfig_->indexOf(tsRegions_), tab, caption);
  // Inserting in front of the selected tab keeps the old page selected, so without this the dialog
  // would open on a shared tab instead of the kind's first one.
  pcConfig_->setCurrentIndex(0);
  return tab;
}

// The tab must come from KindTab(), since its layout is cast without a check and is expected to
// end in a stretch. With only the stretch present, count() - 1 is 0 and the first group goes in at
// 0; the second goes in at 1, below the first.
QGroupBox* TBaseEncoderConnectionConfigForm::Group(QWidget* tab, const char* name,
                                                   const QString& caption) {
  auto* group = Named(new QGroupBox(caption, tab), name);
  auto* layout = static_cast<QVBoxLayout*>(tab->layout());
  layout->insertWidget(layout->count() - 1, group);  // before the closing stretch
  new QFormLayout(group);
  return group;
}

// Adds a labelled edit and binds it to the key, after which DoLoad and DoSave handle it without
// further code. The kind decides between plain and password storage as well as the masked display,
// so it must be Text or Password here: the loops cast the control according to it.
QLineEdit* TBaseEncoderConnectionConfigForm::AddEdit(QGroupBox* group, const char* name,
                                                     const QString& label, const QString& key,
                                                     TFieldKind kind) {
  auto* edit = Named(new QLineEdit(group), name);
  if (kind == TFieldKind::Password) edit->setEchoMode(QLineEdit::Password);
  FormOf(group)->addRow(label, edit);
  fFields.push_back({edit, key, kind});
  return edit;
}

QSpinBox* TBaseEncoderConnectionConfigForm::AddUpDown(QGroupBox* group, const char* name,
                                                      const QString& label, const QString& key,
                                                      int minimum, int maximum, int step) {
  // The limits apply to loaded values too, because a QSpinBox clamps what it is given. With a
  // range of 1 to 60, a stored 90 appears as 60, and saving writes 60.
  QSpinBox* box = SpinEdit(group, name, minimum, maximum, step);
  FormOf(group)->addRow(label, box);
  fFields.push_back({box, key, TFieldKind::Integer});
  return box;
}

QCheckBox* TBaseEncoderConnectionConfigForm::AddCheck(QGroupBox* group, const char* name,
                                                      const QString& caption, const QString& key) {
  auto* box = Named(new QCheckBox(caption, group), name);
  FormOf(group)->addRow(box);
  fFields.push_back({box, key, TFieldKind::OnOff});
  return box;
}

// Fills the dialog from the connection: bound fields first, then the kind's own values, then the
// caption, regions and plug-ins, which the connection holds outside its configuration values.
// Without a connection the controls keep what the constructors gave them.
void TBaseEncoderConnectionConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  const Ref<IEncoderConnection> connection = Connection();
  if (!connection) return;
  const Ref<IConfigValues> values = connection->GetConfig();
  for (const TValueField& field : fFields) {
    switch (field.Kind) {
      case TFieldKind::Text:
        static_cast<QLineEdit*>(field.Control)->setText(values->ReadString(field.Key, QString()));
        break;
      case TFieldKind::Password:
        static_cast<QLineEdit*>(field.Control)->setText(values->ReadPassword(field.Key, QString()));
        break;
      case TFieldKind::Integer: {
        auto* box = static_cast<QSpinBox*>(field.Control);
        // The box's present value serves as the default, so a missing key leaves the number alone.
        // Text and password fields are emptied in that case, and check boxes are cleared.
        box->setValue(values->ReadInteger(field.Key, box->value()));
        break;
      }
      case TFieldKind::OnOff:
        static_cast<QCheckBox*>(field.Control)->setChecked(values->ReadOnOff(field.Key, false));
        break;
    }
  }
  LoadValues(*values);
  edCustomCaption_->setText(connection->GetCustomCaption());

  // Regions: only a master that carries more than one programme has any to choose from.
  const Ref<IBassMixer> master = connection->GetEncoderStream();
  // Without an encoder stream, or with one that has no mixer channel yet, plain stereo is assumed,
  // which hides the Regions tab below.
  const int channels =
      master && master->GetMixerChannel() ? master->GetMixerChannel()->ChannelCount() : 2;
  pcConfig_->setTabVisible(pcConfig_->indexOf(tsRegions_), channels > 2);
  // Loading may happen more than once on the same form, so old rows are dropped before new ones
  // are added.
  clbRegions_->clear();
  int regionCount = 1;
  Ref<IStrings> names;
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get())) {
    names = services->GetEffectiveRegionNames(true);
    // The lower limit of 1 protects the division below from a configured zero or negative channel
    // count. With 8 channels and 2 per region, regionCount becomes 4; with fewer channels than one
    // region needs, it is still 1.
    const int perRegion = std::max(
        1, services->GetConfig()->ReadInteger(QStringLiteral("encoder"), QStringLiteral("General"),
                                              QStringLiteral("ChannelCount"), 2));
    regionCount = std::max(1, channels / perRegion);
  }
  // Rows are capped by both the names available and the regions the mixer can carry. If there are
  // no services, and so no names, this is 1 and the loop below adds just the common row, never
  // touching the null list. An empty name list gives 0, which the loop raises to 1 with the same
  // result.
  const int shown = names ? std::min(names->GetCount(), regionCount) : 1;
  // Bit r of the set belongs to row r, with bit 0 for the common programme. DoSave relies on the
  // same numbering, so rows must not be sorted or filtered.
  const TSetOfByte regions = connection->GetRegions();
  for (int r = 0; r < std::max(1, shown); ++r) {
    // The name list starts with region 1: the common programme has no line of its own.
    auto* item = new QListWidgetItem(r == 0 ? Tr("Common") : names->GetItem(r - 1), clbRegions_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(regions.test(size_t(r)) ? Qt::Checked : Qt::Unchecked);
  }
  AttachCheckListBoxPopupMenu(clbRegions_)->UpdateInitialState();
  // The cast yields null when the connection's plug-in list does not implement IBaseList, and the
  // page is then given null.
  fDSPPage->SetList(std::dynamic_pointer_cast<IBaseList>(connection->GetDSPPlugins()));
}

// Mirrors DoLoad. The bound fields must be written before SaveValues runs, because an override may
// inspect them through the value set: the streaming form checks the port that way. An exception
// from SaveValues leaves this method before SetConfig, the caption and the regions are reached.
void TBaseEncoderConnectionConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  const Ref<IEncoderConnection> connection = Connection();
  if (!connection) return;
  const Ref<IConfigValues> values = connection->GetConfig();
  for (const TValueField& field : fFields) {
    switch (field.Kind) {
      case TFieldKind::Text:
        values->WriteString(field.Key, static_cast<QLineEdit*>(field.Control)->text());
        break;
      case TFieldKind::Password:
        values->WritePassword(field.Key, static_cast<QLineEdit*>(field.Control)->text());
        break;
      case TFieldKind::Integer:
        values->WriteInteger(field.Key, static_cast<QSpinBox*>(field.Control)->value());
        break;
      case TFieldKind::OnOff:
        values->WriteOnOff(field.Key, static_cast<QCheckBox*>(field.Control)->isChecked());
        break;
    }
  }
  // Raises before anything reaches the connection when a value cannot be stored.
  SaveValues(*values);
  connection->SetConfig(values);
  connection->SetCustomCaption(edCustomCaption_->text());
  // Regions the list does not show (more than the mixer has) keep their state.
  TSetOfByte regions = connection->GetRegions();
  // Just the bits that have a row are rewritten. If regions 0 and 5 were stored and three rows are
  // listed, bits 0 to 2 follow the check marks while bit 5 stays set.
  for (int r = 0; r < clbRegions_->count(); ++r)
    regions.set(size_t(r), clbRegions_->item(r)->checkState() == Qt::Checked);
  // With the tab hidden the user had no way to choose, so the stored selection is left untouched,
  // for example when a multi-region setup is opened on a stereo mixer.
  if (pcConfig_->isTabVisible(pcConfig_->indexOf(tsRegions_))) connection->SetRegions(regions);
}

// ---- command-line encoder kinds

const TClassInfo& TBaseBassEncEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TBaseBassEncEncoderConnectionConfigForm,
                            TBaseEncoderConnectionConfigForm, IBassEncEncoderConnection>(
      "Streaming encoder connection");
}

// Adds the Server and Metadata tabs. Most edits here are bound to keys, but format, bit rate and
// mode are combo boxes with no field kind of their own, so LoadValues and SaveValues below handle
// them. The groups are kept as members so that derived constructors can append rows.
TBaseBassEncEncoderConnectionConfigForm::TBaseBassEncEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* server = KindTab("tsServer", Tr("Server"));
  gbServer_ = Group(server, "gbServer", Tr("Connection Parameters"));
  AddEdit(gbServer_, "edHostname", Tr("Host name or IP:"), QStringLiteral("Hostname"));
  // The label was created by the form layout from the row text, so it has to be fetched back. It
  // is kept because the built-in server's form gives this row a different caption.
  lblHostname_ = qobject_cast<QLabel*>(FormOf(gbServer_)->labelForField(
      gbServer_->findChild<QLineEdit*>(QStringLiteral("edHostname"))));
  AddEdit(gbServer_, "edPort", Tr("Port:"), QStringLiteral("Port"))
      ->setText(QStringLiteral("8000"));

  auto* format = Group(server, "gbFormat", Tr("Stream Format"));
  QFormLayout* formatLayout = FormOf(format);
  cbFormat_ = Named(new QComboBox(format), "cbFormat");
  formatLayout->addRow(Tr("Audio Format:"), cbFormat_);
  cbBitrate_ = Named(new QComboBox(format), "cbBitrate");
  // Rows hold the bare number as text. LoadValues finds a rate by that text and SaveValues parses
  // it back, so adding a unit to the captions would break both.
  for (int rate : kConnectionBitrates) cbBitrate_->addItem(QString::number(rate));
  formatLayout->addRow(Tr("Bit rate:"), cbBitrate_);
  cbMode_ = Named(new QComboBox(format), "cbMode");
  for (const char* mode : kConnectionModeCaptions) cbMode_->addItem(Tr(mode));
  formatLayout->addRow(Tr("Mode:"), cbMode_);
  AddEdit(format, "edEncoderOptions", Tr("Encoder options:"), QStringLiteral("EncoderOptions"));
  edMimeType_ = AddEdit(format, "edMimeType", Tr("MIME type:"), QStringLiteral("MIMEType"));
  lblMimeType_ = qobject_cast<QLabel*>(formatLayout->labelForField(edMimeType_));
  // The signal also fires while LoadValues clears and refills the box, so ShowMimeType must cope
  // with a half-built list and with no selection.
  connect(cbFormat_, &QComboBox::currentIndexChanged, this, [this] { ShowMimeType(); });

  gbSettings_ = Group(server, "gbSettings", Tr("Settings"));
  AddCheck(gbSettings_, "cbCountListeners", Tr("Retrieve listener count"),
           QStringLiteral("CountListeners"));

  QWidget* metadata = KindTab("tsMetadata", Tr("Metadata"));
  gbMetadata_ = Group(metadata, "gbMetadata", Tr("Stream Metadata"));
  AddEdit(gbMetadata_, "edStreamTitle", Tr("Title:"), QStringLiteral("Title"));
  const struct {
    const char* name;
    const char* label;
    const char* key;
  } texts[] = {{"edURL", "URL:", "URL"},
               {"edGenre", "Genre:", "Genre"},
               {"edDescription", "Description:", "Description"},
               {"edAIM", "AIM:", "AIM"},
               {"edIRC", "IRC:", "IRC"},
               {"edICQ", "ICQ:", "ICQ"}};
  for (const auto& text : texts)
    AddEdit(gbMetadata_, text.name, Tr(text.label), QString::fromLatin1(text.key));
}

// Shows the MIME type row for the custom format alone. The box row is translated through fFormats,
// since disallowed formats are left out and a row number is therefore not an enum value. An index
// of -1, as after clear(), counts as not custom. The hidden edit remains bound, so its text is
// still loaded and saved.
void TBaseBassEncEncoderConnectionConfigForm::ShowMimeType() {
  const int index = cbFormat_->currentIndex();
  const bool custom = index >= 0 && index < int(fFormats.size()) &&
                      fFormats[size_t(index)] == int(TBassStreamingFormat::sfCustom);
  edMimeType_->setVisible(custom);
  if (lblMimeType_) lblMimeType_->setVisible(custom);
}

// Fills the format box with what this connection permits and selects the stored format, bit rate
// and mode. An object that is not of the expected interface is offered all formats.
void TBaseBassEncEncoderConnectionConfigForm::LoadValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::LoadValues(values);
  const auto connection = std::dynamic_pointer_cast<IBassEncEncoderConnection>(fObject);
  const TBassStreamingFormats allowed =
      connection ? connection->GetAllowedAudioFormats() : kAllBassStreamingFormats;
  cbFormat_->clear();
  fFormats.clear();
  const QString stored = values.ReadString(QStringLiteral("Format"), QString());
  // A stored format that is unknown or not permitted matches nothing in the loop, so the first row
  // is selected, and saving then stores that one.
  int selected = 0;
  for (int f = 0; f < kBassStreamingFormatCount; ++f) {
    if (!(allowed & StreamingFormat(TBassStreamingFormat(f)))) continue;
    // The size before push_back is the row this format is about to take. If formats 0, 2 and 3 are
    // allowed and 3 is stored, two entries precede it and row 2 is selected.
    if (StreamingFormatKey(TBassStreamingFormat(f)) == stored) selected = int(fFormats.size());
    // This comes before addItem because adding the first row to an empty box selects it and
    // triggers ShowMimeType, which looks the row up in fFormats.
    fFormats.push_back(f);
    cbFormat_->addItem(Tr(StreamingFormatCaption(TBassStreamingFormat(f)).toUtf8().constData()));
  }
  cbFormat_->setCurrentIndex(selected);
  // A rate the list does not offer is shown and kept as stored: the box then takes any number.
  const QString rate = QString::number(values.ReadInteger(QStringLiteral("Bitrate"), 128));
  const int rateIndex = cbBitrate_->findText(rate);
  // The box must become editable before setEditText below, which has no effect on a box without a
  // line edit. A listed rate such as 128 switches it back to a pure list.
  cbBitrate_->setEditable(rateIndex < 0);
  if (rateIndex >= 0)
    cbBitrate_->setCurrentIndex(rateIndex);
  else
    cbBitrate_->setEditText(rate);
  const QString mode =
      values.ReadString(QStringLiteral("Mode"), AudioModeKey(TAudioMode::amJointStereo));
  // A missing key arrives here as joint stereo through the default above. A stored text that
  // matches none of the three keys leaves the current row selected.
  for (int m = 0; m < 3; ++m)
    if (AudioModeKey(TAudioMode(m)) == mode) cbMode_->setCurrentIndex(m);
  ShowMimeType();
}

// Checks both numbers before the first write and throws if either is not an integer, so no
// half-updated set is passed on. An empty text fails the check too, while " 96 " passes because it
// is trimmed first.
void TBaseBassEncEncoderConnectionConfigForm::SaveValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::SaveValues(values);
  bool ok = false;
  const QString rateText = cbBitrate_->currentText().trimmed();
  const int rate = rateText.toInt(&ok);
  if (!ok) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(rateText));
  bool portOk = false;
  // The port is taken from the value set rather than from its edit: DoSave has already copied the
  // bound fields there. Called without that step, this would check the previously stored port.
  const QString portText = values.ReadString(QStringLiteral("Port"), QString()).trimmed();
  portText.toInt(&portOk);
  if (!portOk) throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(portText));
  const int index = cbFormat_->currentIndex();
  // If no format was permitted the box is empty and its index is -1; the stored format then stays
  // as it was.
  if (index >= 0 && index < int(fFormats.size()))
    values.WriteString(QStringLiteral("Format"),
                       StreamingFormatKey(TBassStreamingFormat(fFormats[size_t(index)])));
  values.WriteInteger(QStringLiteral("Bitrate"), rate);
  if (cbMode_->currentIndex() >= 0)
    values.WriteString(QStringLiteral("Mode"), AudioModeKey(TAudioMode(cbMode_->currentIndex())));
}

// ---- Shoutcast and Icecast

const TClassInfo& TBaseShoutcastEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TBaseShoutcastEncoderConnectionConfigForm,
                            TBaseBassEncEncoderConnectionConfigForm,
                            IBaseShoutcastEncoderConnection>("Streaming server connection");
}

// Adds the sign-in, timing and listener rows to groups the parent constructor has already made, so
// they appear below the parent's rows. The Title Update tab is new and goes in after Metadata.
TBaseShoutcastEncoderConnectionConfigForm::TBaseShoutcastEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseBassEncEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data,
                                              info) {
  AddEdit(ServerGroup(), "edPassword", Tr("Password:"), QStringLiteral("Password"),
          TFieldKind::Password);
  AddEdit(ServerGroup(), "edUser", Tr("User (optional):"), QStringLiteral("User"));
  AddUpDown(SettingsGroup(), "udConnectDelay", Tr("Seconds between connect attempts and checks:"),
            QStringLiteral("ConnectDelay"), 1, 60);
  AddUpDown(SettingsGroup(), "udReconnectDelay",
            Tr("Seconds before trying to re-establish a lost connection:"),
            QStringLiteral("ReconnectDelay"), 0, 240);
  AddCheck(SettingsGroup(), "cbNoStreaming", Tr("Do not stream, only count listeners"),
           QStringLiteral("NoStreaming"));
  AddUpDown(SettingsGroup(), "udFetchListenersInterval",
            Tr("Seconds between listener count updates:"), QStringLiteral("FetchListenersInterval"),
            5, 600, 5);
  AddCheck(MetadataGroup(), "cbIsPublic", Tr("Stream is public (list in directories)"),
           QStringLiteral("Public"));

  QWidget* titles = KindTab("tsTitleUpdate", Tr("Title Update"));
  QGroupBox* group = Group(titles, "gbTitleUpdate", Tr("Title Update"));
  AddEdit(group, "edLogFormat", Tr("Log Format:"), QStringLiteral("LogFormat"));
  FormOf(group)->addRow(QString(), new QLabel(Tr("(leave empty to disable title update)"), group));
  // Left empty here; LoadValues fills in the item types together with their check marks.
  clbIncludeItemTypes_ = Named(new QListWidget(group), "clbIncludeItemTypes");
  FormOf(group)->addRow(Tr("Item Type Filter:"), clbIncludeItemTypes_);
  AddUpDown(group, "udTitleUpdateDelay", Tr("Delay (seconds):"), QStringLiteral("TitleUpdateDelay"),
            0, 3600);
  cbCharset_ = Named(new QComboBox(group), "cbCharset");
  // Rows follow the enum values 0 to 2. Load and save convert between row and charset by a cast,
  // so the order must stay as it is.
  for (int c = 0; c < 3; ++c)
    cbCharset_->addItem(
        Tr(EncoderConnectionCharsetCaption(TEncoderConnectionCharset(c)).toUtf8().constData()));
  FormOf(group)->addRow(Tr("Charset:"), cbCharset_);
}

// Restores the two controls that are not bound fields. The item type filter is stored as text
// naming a set of enum values, which is turned into bits for the check list; a missing key means
// that all types are ticked.
void TBaseShoutcastEncoderConnectionConfigForm::LoadValues(IConfigValues& values) {
  TBaseBassEncEncoderConnectionConfigForm::LoadValues(values);
  const TEnumInfo& types = TEnum<TPlaylistItemType>::Info();
  SetBitsToCheckListBox(clbIncludeItemTypes_, types,
                        TextToSetValue(types, values.ReadString(QStringLiteral("IncludeItemTypes"),
                                                                QStringLiteral("All"))),
                        TEnumSet<TPlaylistItemTypes>::AllValues().Bits());
  const QString charset = values.ReadString(QStringLiteral("Charset"), QString());
  // Selecting the first charset beforehand gives a defined result when the stored key is missing
  // or unknown, including on a reload where another row was selected.
  cbCharset_->setCurrentIndex(0);
  for (int c = 0; c < 3; ++c)
    if (EncoderConnectionCharsetKey(TEncoderConnectionCharset(c)) == charset)
      cbCharset_->setCurrentIndex(c);
}

// The parent goes first, so a bad bit rate or port throws before anything is written here. The
// filter is written as text again, using the same type information and the same mask of valid
// types as on load.
void TBaseShoutcastEncoderConnectionConfigForm::SaveValues(IConfigValues& values) {
  TBaseBassEncEncoderConnectionConfigForm::SaveValues(values);
  const TEnumInfo& types = TEnum<TPlaylistItemType>::Info();
  values.WriteString(QStringLiteral("IncludeItemTypes"),
                     SetValueToText(types, CheckListBoxToSetBits(
                                               clbIncludeItemTypes_, types,
                                               TEnumSet<TPlaylistItemTypes>::AllValues().Bits())));
  // No selection is -1, which would be no valid charset once cast; it is raised to 0, the first
  // one.
  values.WriteString(QStringLiteral("Charset"),
                     EncoderConnectionCharsetKey(
                         TEncoderConnectionCharset(std::max(0, cbCharset_->currentIndex()))));
}

const TClassInfo& TShoutcastEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TShoutcastEncoderConnectionConfigForm,
                            TBaseShoutcastEncoderConnectionConfigForm, IShoutcastEncoderConnection>(
      "Shoutcast connection");
}

TShoutcastEncoderConnectionConfigForm::TShoutcastEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseShoutcastEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data,
                                                info) {
  // Bound as plain text, so an empty ID is stored as an empty string and is not checked as a
  // number.
  AddEdit(ServerGroup(), "edStreamID", Tr("Stream ID (SC v2):"), QStringLiteral("StreamID"));
}

const TClassInfo& TIcecastEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TIcecastEncoderConnectionConfigForm,
                            TBaseShoutcastEncoderConnectionConfigForm, IIcecastEncoderConnection>(
      "Icecast connection");
}

TIcecastEncoderConnectionConfigForm::TIcecastEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseShoutcastEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data,
                                                info) {
  AddEdit(ServerGroup(), "edMount", Tr("Mount point:"), QStringLiteral("Mount"));
}

// ---- built-in server

const TClassInfo& TInternalServerEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TInternalServerEncoderConnectionConfigForm,
                            TBaseBassEncEncoderConnectionConfigForm,
                            IInternalServerEncoderConnection>("Integrated streaming server");
}

// Reuses the streaming form for a server that listens instead of connecting out: the host row
// becomes the local address, and the metadata tab is hidden.
TInternalServerEncoderConnectionConfigForm::TInternalServerEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseBassEncEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data,
                                              info) {
  ServerGroup()->setTitle(Tr("Server Parameters"));
  if (HostLabel()) HostLabel()->setText(Tr("Local IP:"));
  // Row 0 is the address and row 1 was the port. Inserting at 1 puts the hint directly under the
  // address and moves the port down, so this depends on the order in which the parent adds its
  // rows.
  FormOf(ServerGroup())
      ->insertRow(1, QString(), new QLabel(Tr("(empty = all interfaces)"), ServerGroup()));
  // The tab is hidden, not removed. Its edits are still in fFields, so their stored values pass
  // through load and save unchanged.
  if (auto* metadata = Tabs()->findChild<QWidget*>(QStringLiteral("tsMetadata")))
    Tabs()->setTabVisible(Tabs()->indexOf(metadata), false);
}

// ---- aircheck

const TClassInfo& TAircheckEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TAircheckEncoderConnectionConfigForm, TBaseEncoderConnectionConfigForm,
                            IAircheckEncoderConnection>("Aircheck");
}

// Builds the General tab for recording to files. Folder, name pattern and split time are bound
// fields. The file format is a separate settings object, shown as a summary and edited in its own
// dialog through ChangeFormatClick().
TAircheckEncoderConnectionConfigForm::TAircheckEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Aircheck"));
  QWidget* general = KindTab("tsGeneral", Tr("General"));
  QGroupBox* file = Group(general, "gbFilename", Tr("Filename"));
  edDirectory_ = AddEdit(file, "edDirectory", Tr("Output folder:"), QStringLiteral("Directory"));
  {
    // The edit and its "..." button share the field's place.
    QFormLayout* form = FormOf(file);
    // The row is looked up while the edit is still in the form. Removing the widget empties its
    // place but keeps the row and its label, so the combined widget can be put back at the same
    // row.
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(edDirectory_, &row, &role);
    form->removeWidget(edDirectory_);
    auto* field = new QWidget(file);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    auto* browse = Named(new QPushButton(QStringLiteral("..."), field), "btnDirectory");
    // Adding the edit here gives it a new parent but leaves the object the same, so the pointer
    // stored in fFields, and with it the binding to the Directory key, stays valid.
    fieldLayout->addWidget(edDirectory_, 1);
    fieldLayout->addWidget(browse);
    form->setWidget(row, QFormLayout::FieldRole, field);
    connect(browse, &QPushButton::clicked, this, [this] { BrowseDirectoryClick(); });
  }
  AddEdit(file, "edFilenameFormat", Tr("Filename format:"), QStringLiteral("FilenameFormat"));
  FormOf(file)->addRow(QString(), new QLabel(Tr("(extension will be added automatically)"), file));
  QGroupBox* format = Group(general, "gbFileFormat", Tr("File Format"));
  auto* row = new QWidget(format);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  lblFormat_ = Named(new QLabel(row), "lblFormat");
  auto* change = Named(new QPushButton(Tr("Change..."), row), "btnChangeFormat");
  rowLayout->addWidget(lblFormat_, 1);
  rowLayout->addWidget(change);
  FormOf(format)->addRow(row);
  connect(change, &QPushButton::clicked, this, [this] { ChangeFormatClick(); });
  QGroupBox* settings = Group(general, "gbSettings", Tr("Settings"));
  AddUpDown(settings, "edSplitDuration",
            Tr("Number of minutes after which a new file is started (0=disable):"),
            QStringLiteral("SplitDuration"), 0, 3600);
}

// Edits fSettings, the copy made in LoadValues, so the connection's own settings stay unchanged
// until SaveValues. Nothing happens when there is no copy. The summary is refreshed whatever the
// outcome, so it shows the copy as it now is, even if no adapter was found.
void TAircheckEncoderConnectionConfigForm::ChangeFormatClick() {
  if (!fSettings) return;
  if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fSettings))
    adapter->ConfigureObject(Instance(), fSettings, nullptr);
  lblFormat_->setText(fSettings->GetSummary());
}

void TAircheckEncoderConnectionConfigForm::BrowseDirectoryClick() {
  // An empty text creates no folder, and the chooser then starts in the current directory.
  const QString typed = edDirectory_->text().trimmed();
  if (!typed.isEmpty()) QDir().mkpath(typed);
  QFileDialog dialog(this, Tr("Select directory"), typed);
  dialog.setObjectName(QStringLiteral("dlgSelectDirectory"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Cancelling leaves the typed path as it was; a folder created above for the chooser stays on
  // disk.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edDirectory_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

// Works on a clone so that changes made in the format dialog can still be abandoned. Settings that
// cannot be serialised cannot be cloned; fSettings is then not set here and the summary label is
// not filled from them.
void TAircheckEncoderConnectionConfigForm::LoadValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::LoadValues(values);
  auto connection = std::dynamic_pointer_cast<IAircheckEncoderConnection>(fObject);
  Ref<IFileEncoderSettings> settings = connection ? connection->GetEncoderSettings() : nullptr;
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(settings))
    fSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(serializable->Clone());
  if (fSettings) lblFormat_->setText(fSettings->GetSummary());
}

// Copies the configuration of the clone into the settings object the connection already has,
// rather than replacing that object, so other holders of it see the new values.
void TAircheckEncoderConnectionConfigForm::SaveValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::SaveValues(values);
  auto connection = std::dynamic_pointer_cast<IAircheckEncoderConnection>(fObject);
  if (connection && fSettings && connection->GetEncoderSettings())
    connection->GetEncoderSettings()->SetConfig(fSettings->GetConfig());
}

// ---- local audio

const TClassInfo& TLocalAudioEncoderConnectionConfigForm::ClassInfo() {
  return ConnectionFormInfo<TLocalAudioEncoderConnectionConfigForm,
                            TBaseEncoderConnectionConfigForm, ILocalAudioEncoderConnection>(
      "Additional local audio output");
}

// Fills the device box once, at construction. fDeviceIDs runs parallel to its rows: names are for
// display, IDs are what is stored. A device skipped by the filters must be left out of both, or
// later rows would point to the wrong ID.
TLocalAudioEncoderConnectionConfigForm::TLocalAudioEncoderConnectionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseEncoderConnectionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* general = KindTab("tsGeneral", Tr("General"));
  QGroupBox* group = Group(general, "gbPlaybackDevice", Tr("Playback Device"));
  cbPlaybackDevice_ = Named(new QComboBox(group), "cbPlaybackDevice");
  FormOf(group)->addRow(cbPlaybackDevice_);
  // Devices with a mixer, except the streaming mixer's own inputs (playing into itself).
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get()))
    if (Ref<IAudioDeviceList> devices = services->GetPlaybackDevices())
      for (int i = 0; i < devices->GetCount(); ++i) {
        Ref<IAudioDevice> device = devices->GetAudioDevice(i);
        if (!std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(device)) continue;
        if (device->GetDeviceClass() == QLatin1String("Encoder")) continue;
        cbPlaybackDevice_->addItem(device->GetDisplayName());
        fDeviceIDs << device->GetID();
      }
}

void TLocalAudioEncoderConnectionConfigForm::LoadValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::LoadValues(values);
  const int index =
      fDeviceIDs.indexOf(values.ReadString(QStringLiteral("PlaybackDevice"), QString()));
  // An unknown or missing ID falls back to the first device, which saving then stores; with no
  // devices at all nothing is selected. For IDs a, b, c and a stored c the result is row 2.
  cbPlaybackDevice_->setCurrentIndex(index >= 0 ? index : (fDeviceIDs.isEmpty() ? -1 : 0));
}

void TLocalAudioEncoderConnectionConfigForm::SaveValues(IConfigValues& values) {
  TBaseEncoderConnectionConfigForm::SaveValues(values);
  const int index = cbPlaybackDevice_->currentIndex();
  // With no device selected nothing is written, so the stored ID survives a session in which no
  // suitable device was present.
  if (index >= 0 && index < fDeviceIDs.size())
    values.WriteString(QStringLiteral("PlaybackDevice"), fDeviceIDs[index]);
}

}  // namespace velora
