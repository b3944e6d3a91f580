/*
 * Declares what the core GUI module offers and runs its start and end. ModuleClass builds one
 * attribute list of forms, pages, browsers and main window roles, from which the program can find
 * them by kind and priority. Initialize adds what depends on the running instance: the dialogs of
 * audio modules that are present and the device nodes of the editors. The peak data and album art
 * services are created on first request under one lock and let go in Finalize. Questions about
 * outside plug-ins or actions are refused when nobody can answer them.
 */
#include "editors/core_gui_module.h"
#include "editors/core_gui_script_plugin.h"
#include "editors/tools/pfl_tool_window.h"

#include <QApplication>
#include <QThread>
#include <atomic>

#include "application/audio_device.h"
#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/actions/action_config_forms.h"
#include "editors/browsers/browser_base.h"
#include "editors/browsers/database_browsers.h"
#include "editors/cue/cue_data_list.h"
#include "editors/cue/cue_editors.h"
#include "editors/item/edit_container_pages.h"
#include "editors/item/edit_item_pages.h"
#include "editors/item/edit_playback_page.h"
#include "editors/item/playlist_import_settings_form.h"
#include "editors/audio/encoder_settings_form.h"
#include "editors/audio/external_dsp_forms.h"
#include "editors/browsers/folder_browsers.h"
#include "editors/browsers/playlist_browsers.h"
#include "editors/tools/remote_control_console.h"
#include "editors/browsers/simple_browsers.h"
#include "editors/actions/standard_actions_page.h"
#include "editors/item/standard_attributes_page.h"
#include "editors/tools/tool_window_classes.h"
#include "engine/bass_audio_module.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/config_main_window.h"
#include "gui/core_config_pages.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/playout_gui_options.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

// Counts the living TOffscreenAnswerer objects; atomic, so they may come and go on different
// threads.
std::atomic<int> gOffscreenAnswerers{0};

// Whether a question box put now would reach somebody who can answer it.
bool CanAsk() {
  // A message box needs a QApplication and must run on its thread, so a console program or a
  // worker thread gets false. On the offscreen platform a box would wait unseen for an answer, so
  // there it counts as answerable only while a TOffscreenAnswerer lives.
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!application || QThread::currentThread() != application->thread()) return false;
  return QGuiApplication::platformName() != QLatin1String("offscreen") ||
         TOffscreenAnswerer::Present();
}

// The three forms of an on/off switch in a command: on, off and toggled.
void AddSwitches(QStringList& list, const QString& head) {
  for (const char* state : {" ON", " OFF", " ON/OFF"}) list << head + QLatin1String(state);
}

// The progress-bar options a command may switch: auto-hide belongs to the global bar only.
const TProgressBarOption kCommandProgressBarOptions[] = {pboEnabled, pboRamp, pboSplit,
                                                         pboNearestRamp};

// The browser host's words in the order the command list offers them.
const TBrowserCommand kBrowserCommandOrder[] = {
    bcFocus,       bcPrevious, bcNext,         bcCursorUp,     bcCursorDown, bcCursorLeft,
    bcCursorRight, bcSelect,   bcDeselect,     bcToggleSelect, bcShow,       bcHide,
    bcShowHide,    bcInsert,   bcInsertCursor, bcInsertNext,   bcInsertTop,  bcInsertBottom};

// The item properties dialog's page of form class T.
template <class T>
TModuleAttribute ItemPage() {
  // The pages all share priority 0, so their order of registration in ModuleClass decides the
  // order of the tabs.
  return ProvidesFormAttribute(
      QString::fromLatin1(IID_IEditPlaylistItemPageAdapter),
      [] { return Ref<IFactoryClass>(CreateFormAdapter<T>()); }, 0);
}

// A cue editor window class at factory priority `priority` (the highest is opened).
template <class T>
TModuleAttribute CueEditorForm(int priority) {
  return ProvidesFormAttribute(
      QString::fromLatin1(ICueEditor::IID), [] { return Ref<IFactoryClass>(CreateFormAdapter<T>()); },
      priority);
}

// Browser class T under form kind `kind`.
template <class T>
TModuleAttribute Browser(const char* kind = IID_IBrowser) {
  return ProvidesFormAttribute(QString::fromLatin1(kind), &CreateBrowserAdapter<T>, 0);
}

// Registered under the same kind as the browsers, because its place among them is what parts the
// groups.
TModuleAttribute BrowserSeparator() {
  return ProvidesFormAttribute(QString::fromLatin1(IID_IBrowser), &CreateDummyObjectAdapter, 0);
}

// The browsers in the host's Add menu order, the groups parted by separators (the database
// browsers sit between the first two), then the kinds the host creates from directly.
void AppendBrowserAttributes(std::vector<TModuleAttribute>& attributes) {
  // The order of this list is the order of the menu, so a new browser belongs inside its group.
  // The recycle bin, directory and directory tree browsers appear twice on purpose: once for the
  // menu and once under their own kind, by which the host creates them directly.
  for (TModuleAttribute& attribute : std::vector<TModuleAttribute>{
           Browser<TDirectoryBrowserForm>(), Browser<TDirectoryTreeBrowserForm>(),
           Browser<TPlaylistFileBrowserForm>(), BrowserSeparator(), Browser<TDatabaseBrowserForm>(),
           Browser<TDatabaseSearchBrowserForm>(), Browser<TDatabasePlaylistBrowserForm>(), BrowserSeparator(),
           Browser<TClockBrowserForm>(), Browser<TLEDClockBrowserForm>(), Browser<TCommentViewerBrowserForm>(),
           BrowserSeparator(), Browser<TRecycleBinBrowserForm>(),
           Browser<TRecycleBinBrowserForm>(IID_IRecycleBinBrowser),
           Browser<TDirectoryBrowserForm>(IID_IDirectoryBrowser),
           Browser<TDirectoryTreeBrowserForm>(IID_IDirectoryTreeBrowser)})
    attributes.push_back(std::move(attribute));
}

// The role "tag" while the program has not put the tagger in place: it ends at once, saying why.
class TNoTaggerMainWindow : public TBaseMainWindow {
 public:
  using TBaseMainWindow::TBaseMainWindow;
  void Run(const Ref<IStrings>&) override { fEndMessage = NoMainWindowMessage(fMode); }
};

// Holds the one changeable entry for the "tag" role. It is built on first use with the placeholder
// window, so the role has a class even when nobody sets another.
TMainWindowClass& TagRoleClass() {
  static TMainWindowClass role = [] {
    TMainWindowClass c{QStringLiteral("TNoTaggerMainWindow")};
    c.Create = [](const QString& root, const QString& mode, const QString& icon, const QString& name) {
      return std::unique_ptr<TBaseMainWindow>(new TNoTaggerMainWindow(root, mode, icon, name));
    };
    return c;
  }();
  return role;
}

}  // namespace

const TMainWindowClass& TagRoleWindowClass() { return TagRoleClass(); }

// Assigns into the existing entry instead of replacing it, so a reference obtained earlier from
// TagRoleWindowClass shows the new class too.
void SetTagRoleWindowClass(const TMainWindowClass& windowClass) { TagRoleClass() = windowClass; }

// A count and not a flag, so that answerers may overlap: with two alive, the end of one still
// leaves Present true.
TOffscreenAnswerer::TOffscreenAnswerer() { ++gOffscreenAnswerers; }
TOffscreenAnswerer::~TOffscreenAnswerer() { --gOffscreenAnswerers; }
bool TOffscreenAnswerer::Present() { return gOffscreenAnswerers.load() > 0; }

// Lists the command words for the given layout; playlists and players are numbered from 1. With no
// playback controls the result is the 3 cue editor, 11 mix editor and 18 browser commands, 32 in
// all. Each switchable option adds three entries, such as those ending in ON, OFF and ON/OFF.
QStringList GUICommandList(const TPlayoutConfig& config) {
  QStringList list;
  for (const char* word : {"ZOOM IN", "ZOOM OUT", "ZOOM OUT FULL"})
    list << QStringLiteral("CUEEDITOR ") + QLatin1String(word);
  for (const char* word : {"ZOOM IN", "ZOOM OUT", "ZOOM OUT FULL", "PLAY", "PAUSE", "PREVIOUS",
                           "NEXT", "REDO", "UNDO", "CLOSE", "CANCEL"})
    list << QStringLiteral("MIXEDITOR ") + QLatin1String(word);

  const QStringList playlistOptions = TEnum<TPlaylistGUIOption>::Keys();
  const QStringList playerOptions = TEnum<TPlayerOption>::Keys();
  QStringList progressOptions;
  for (TProgressBarOption option : kCommandProgressBarOptions)
    progressOptions << TEnum<TProgressBarOption>::ToKey(option);

  for (int p = 1; p <= config.PlaybackControlCount; ++p) {
    const QString playlist = QStringLiteral("PLAYLIST %1 ").arg(p);
    for (const char* word : {"LOAD", "INSERT", "APPEND", "SAVE"})
      list << playlist + QLatin1String(word);
    for (const QString& key : playlistOptions)
      AddSwitches(list, playlist + QStringLiteral("GUIOPTION ") + key);
    for (const QString& key : progressOptions)
      AddSwitches(list, playlist + QStringLiteral("PROGRESSBAR ") + key);
    // PlayerCount may be shorter than the number of playlists. With two playlists and PlayerCount
    // holding only 3, playlist 1 gets players 1-1 to 1-3 and playlist 2 gets its playlist commands
    // but no players.
    const int players =
        size_t(p - 1) < config.PlayerCount.size() ? config.PlayerCount[size_t(p - 1)] : 0;
    for (int n = 1; n <= players; ++n) {
      const QString player = QStringLiteral("PLAYER %1-%2 ").arg(p).arg(n);
      list << player + QStringLiteral("LOAD");
      AddSwitches(list, player + QStringLiteral("EXTRAPFL"));
      for (const QString& key : playerOptions)
        AddSwitches(list, player + QStringLiteral("GUIOPTION ") + key);
      for (const QString& key : progressOptions)
        AddSwitches(list, player + QStringLiteral("PROGRESSBAR ") + key);
    }
  }
  for (TBrowserCommand command : kBrowserCommandOrder)
    list << QStringLiteral("BROWSER ") + BrowserCommandToText(command);
  return list;
}

const TClassInfo& TCoreGUIModule::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCoreGUIModule>({ClassIDAttribute(QStringLiteral("CoreGUI")),
                                        ClassDescriptionAttribute(QStringLiteral("Core GUI"))});
  return info;
}

// The attribute list is built once, on the first call, and later calls return the same class. What
// the list depends on must therefore be ready before that call.
const TModuleClass& TCoreGUIModule::ModuleClass() {
  static const TModuleClass cls = [] {
    // The item pages are registered in this order so that the tabs read Stream, Region Content,
    // News Container, Container Content, Content, Live Feed, Audio File (a later page of equal
    // priority stands first).
    std::vector<TModuleAttribute> attributes{
        ProvidesClassAttribute<TCoreGUINotificationScriptPlugin>(QString::fromLatin1(INotificationScriptPlugin::IID), 0),
        ProvidesFormAttribute(QString::fromLatin1(HelperWindowFormKind),
                              &CreateHelperWindowAdapter<TRemoteControlConsoleForm>, 0),
        ProvidesFormAttribute(
            QString::fromLatin1(IToolWindow::IID),
            [] { return Ref<IFactoryClass>(CreateToolWindowAdapter<TPFLToolWindowForm>()); }, 0),
        ConfigFormAttribute<TBaseActionConfigForm>(),
        ConfigFormAttribute<TActionListActionConfigForm>(),
        ConfigFormAttribute<TBaseStringActionConfigForm>(),
        ConfigFormAttribute<TBaseFileActionConfigForm>(),
        ConfigFormAttribute<TComPortActionConfigForm>(),
        ConfigFormAttribute<TURLActionConfigForm>(),
        ConfigFormAttribute<TStreamActionConfigForm>(),
        ConfigFormAttribute<TExecuteCommandActionConfigForm>(),
        ConfigFormAttribute<TDownloadFileActionConfigForm>(),
        ConfigFormAttribute<TSendEmailActionConfigForm>(),
        ConfigFormAttribute<TMixerActionConfigForm>(),
        ConfigFormAttribute<TStandardAttributeConfigForm>(),
        ItemPage<TGeneralEditPlaylistItemPageForm>(),
        ItemPage<TFileEditPlaylistItemPageForm>(),
        ItemPage<TLiveFeedEditPlaylistItemPageForm>(),
        ItemPage<TContainerEditPlaylistItemPageForm>(),
        ItemPage<TMultiTrackContainerEditPlaylistItemPageForm>(),
        ItemPage<TNewsContainerEditPlaylistItemPageForm>(),
        ItemPage<TRegionContainerEditPlaylistItemPageForm>(),
        ItemPage<TStreamEditPlaylistItemPageForm>(),
        ItemPage<TAttributesEditPlaylistItemPageForm>(),
        ItemPage<TPlaybackEditPlaylistItemPageForm>(),
        ItemPage<TCueEditorEditPlaylistItemPageForm>(),
        CueEditorForm<TGraphicalCueEditorForm>(1),
        CueEditorForm<TTextCueEditorForm>(0),
        ConfigFormAttribute<TBaseCueDataItemConfigForm>(),
        ConfigFormAttribute<TTrackCueDataItemConfigForm>(),
        ConfigFormAttribute<TActionsCueDataItemConfigForm>(),
        ConfigFormAttribute<TPlaylistImportSettingsConfigForm>(),
        ProvidesMainWindowAttribute(QStringLiteral("config"), TConfigMainWindow::WindowClass(), 0),
        ProvidesMainWindowAttribute(QStringLiteral("tag"), TagRoleWindowClass(), 0)};
    AppendToolWindowAttributes(attributes);
    AppendBrowserAttributes(attributes);
    std::vector<TModuleAttribute> standardAttributes;
    // This page is handed to CoreConfigPageAttributes, which returns it to the list along with the
    // core pages as it sees fit, while the actions page below goes into the list directly, ahead
    // of them.
    standardAttributes.push_back(ConfigPageAttribute<TStandardAttributesConfigPageForm>(70));
    attributes.push_back(ConfigPageAttribute<TStandardActionsConfigPageForm>(90));
    for (TModuleAttribute& page : CoreConfigPageAttributes(std::move(standardAttributes)))
      attributes.push_back(std::move(page));
    return TModuleClass::Declare<TCoreGUIModule>(std::move(attributes));
  }();
  return cls;
}

// Looks at the modules of the instance, so they must be in its module list before this runs.
// Without services or a device configuration it ends before adding any node, which is not treated
// as an error.
void TCoreGUIModule::Initialize() {
  // The base class is initialized first, before anything is registered with the instance.
  TModule::Initialize();
  // The audio engine's dialogs sit up here, above the engine; they exist only with its module.
  if (GetModule<IBassAudioModule>(GetInstance(), false)) RegisterAudioEngineForms(GetInstance());
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  if (IModuleList* modules = services ? services->GetModules() : nullptr)
    for (int i = 0; i < modules->GetCount(); ++i)
      if (std::dynamic_pointer_cast<TExternalDSPModule>(modules->GetItem(i)))
        RegisterExternalDSPForms(GetInstance());
  Ref<IAudioDeviceConfig> devices = services ? services->GetDeviceConfig() : nullptr;
  if (!devices) return;
  const QString filter = QString::fromLatin1(IPlaybackDevice::IID);
  const QString pfl = Tr("PFL") + QLatin1Char('\\');
  // The first word of each pair is the fixed id, and the second is translated for display only.
  // The caption is put under the PFL branch, so untranslated the first node reads "PFL\Cue
  // Editor". Keep the ids unchanged, since the editors find their node by them.
  const std::pair<const char*, const char*> nodes[] = {
      {"CueEditor", "Cue Editor"},
      {"PFLScreenObject", "PFL Player Screen Object"},
      {"MixEditor", "Mix Editor"}};
  for (const auto& [id, caption] : nodes) {
    // The try stands inside the loop so that one refused node does not keep the remaining ones
    // from being added.
    try {
      devices->AddNode(adtPlayback, 4, QString::fromLatin1(id), kDefaultPFLDeviceNode,
                       pfl + Tr(caption), filter, true, true);
    } catch (const Exception& e) {
      // A node taken already keeps its first owner; the editors still find it by its name.
      if (Ref<ILogger> logger = services->GetLogger()) logger->SystemLog(lcWarning, e.Message());
    }
  }
}

// Takes the same lock as the getters, so a service is not dropped while another thread is fetching
// it. Only the module's own references end here; a caller that still holds one keeps its service
// alive. A getter called after this would create a new service.
void TCoreGUIModule::Finalize() {
  TModule::Finalize();
  std::lock_guard lock(fPeakDataLock);
  fPeakDataService.reset();
  fAlbumArtService.reset();
}

// Answers an empty list, not null, when the instance offers no services.
Ref<IStrings> TCoreGUIModule::GetCommandList() {
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  return TStringsAdapter::FromList(services ? GUICommandList(services->GetPlayoutConfig())
                                            : QStringList());
}

// The lock is held through the check and the creation, so threads that ask at the same moment get
// one shared service and not one each.
Ref<IPeakDataService> TCoreGUIModule::GetPeakDataService() {
  std::lock_guard lock(fPeakDataLock);
  if (!fPeakDataService) fPeakDataService = CreateObject<TPeakDataService>(GetInstance());
  return fPeakDataService;
}

// Shares fPeakDataLock with the peak data service, so a request for one waits while the other is
// being created.
Ref<IAlbumArtService> TCoreGUIModule::GetAlbumArtService() {
  std::lock_guard lock(fPeakDataLock);
  if (!fAlbumArtService) fAlbumArtService = CreateObject<TAlbumArtService>(GetInstance());
  return fAlbumArtService;
}

// Answers false without asking when no one can reply, so an unattended import loads no plug-ins by
// this route. The user sees the source first and then the files, one to a line.
bool TCoreGUIModule::AllowExternalCode(const QString& iSource, const QStringList& iFiles) {
  if (!CanAsk()) return false;
  return ConfirmYesNo(
      FillS(Tr("The imported configuration %s loads these plug-in files into the program:\n\n%s\n\n"
               "Load them? Only plug-ins from a source you trust should be loaded."),
            {iSource, iFiles.join(QLatin1Char('\n'))}));
}

// Follows the same rule for actions: only an explicit yes lets them run, and a call from a worker
// thread is refused at once.
bool TCoreGUIModule::AllowExternalActions(const QString& iSource, const QStringList& iActions) {
  if (!CanAsk()) return false;
  return ConfirmYesNo(
      FillS(Tr("The file %s carries actions that were not saved on this machine:\n\n%s\n\n"
               "Let them run? Only actions from a source you trust should run."),
            {iSource, iActions.join(QLatin1Char('\n'))}));
}

}  // namespace velora
