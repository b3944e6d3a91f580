// Routines that reach the instance's services by fixed conventions: the standard action lists
// (run at start, shutdown, on air and off air, when pre-listening starts and stops, and offered in
// the action menu), the default folders of the file dialogs, finding a loaded module by the
// interface it offers, the preferred class of a kind, running a script file, and the bug report
// of debug mode.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "application/actions.h"
#include "application/factory_class.h"
#include "application/logger.h"
#include "application/module.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "framework/progress_indicator.h"

namespace velora {

class IConfiguration;

VELORA_ENUM(TStandardActionList, "sal",
            (salMenu, salStartup, salShutdown, salPlaylistEmpty, salOnAir, salOffAir, salPFLOn, salPFLOff,
             salExtPFLOn, salExtPFLOff),
            ("Action Menu", "After Startup", "Before Shutdown", "When playlist runs empty during automation",
             "When entering ON AIR mode", "When entering OFF AIR mode", "When PFL output is started",
             "When PFL output is stopped", "When non-player PFL output is started",
             "When non-player PFL output is stopped"))

VELORA_ENUM(TDefaultDirectory, "dd",
            (ddAddDirectoryBrowser, ddAddPlaylistBrowser, ddExportDatabase, ddImportDatabase, ddCartwallPages,
             ddCartwallPresets, ddInsertFiles, ddLoadHourTemplate, ddOpenPlaylist, ddRunScript, ddSaveHourTemplate,
             ddSavePlaylist, ddSelectIcon, ddSchedulerLoadList, ddSchedulerSaveList, ddArchiveDBFiles, ddExportAudio,
             ddImportCueSheet, ddFileRecorder),
            ())

// No loaded module offers the interface asked for.
class EModuleNotFound : public Exception {
public:
  EModuleNotFound() : Exception(QStringLiteral("Module not found")) {}
  QString ClassName() const override { return QStringLiteral("EModuleNotFound"); }
};

// The scripting module's entry point for running a script file.
class IScriptingModule : public virtual IModule {
public:
  static constexpr const char* IID = "{18C5E1CB-273C-44EE-B9E9-02779A6EF0B9}";
  // Loads, compiles and runs the script to its end on the calling thread; iCurrentPlaylist may be
  // empty. Load, compile and run errors are raised.
  virtual void RunScript(const QString& iFilename, const QString& iParameters,
                         const Ref<IInterface>& iCurrentPlaylist) = 0;
  // Whether the file lies in a folder scripts may run from; a file the operator picked elsewhere is
  // run only after the operator allowed its folder (AllowScriptFolder).
  virtual bool IsScriptAllowed(const QString& iFilename) = 0;
  virtual void AllowScriptFolder(const QString& iFilename) = 0;
};

// A line in the instance's system log (with `iLocalOnly` only its in-memory log); without a
// logger it goes to the framework's error log.
void LogToInstance(const Ref<IInstanceData>& iInstance, TLogCategory iCategory, const QString& iText,
                   bool iLocalOnly = false);

// "<Key>Actions.vra" in the configuration folder ("config/OnAirActions.vra" below the root folder).
QString StandardActionListFileName(const Ref<IInstanceData>& iInstance, TStandardActionList iList);
// A new list from the factory, loaded from the list's file when it exists. A file that fails to
// load is logged as a warning ("Error loading %s: %s") and the list is returned as the load left
// it; a missing file gives an empty list.
Ref<IActionList> LoadStandardActionList(const Ref<IInstanceData>& iInstance, TStandardActionList iList);
void SaveStandardActionList(const Ref<IInstanceData>& iInstance, TStandardActionList iList,
                            const Ref<IActionList>& iActions);

// The stored folder of the kind (section "DefaultDirectories" of category "defaultdirectories").
QString GetDefaultDirectory(IConfiguration& iConfig, TDefaultDirectory iKind, const QString& iDefault);
// The folder the caller of the kind should work in (its file dialog, its script): the stored one
// (configured, or where the last dialog of the kind ended) when it exists, else the folder of the
// root folder that the kind names (KindFolder). Never the process's current directory, which is
// wherever the program was started from; and that is never changed either, since every thread of
// the program shares it: the caller uses the folder it is given. Empty only without an instance.
QString ChangeToDefaultDirectory(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind);
// The root folder's folder of the kind: "audio" for the kinds that pick audio (InsertFiles,
// AddDirectoryBrowser, ExportAudio, ImportCueSheet, FileRecorder), "Scripts" for RunScript, the
// icon folder for SelectIcon, the configuration folder for the lists, pages and playlists of the
// others; the root folder itself where that folder does not exist.
QString KindFolder(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind);
// Stores the folder of `iPath` (a file, or a folder itself) as the kind's folder: the next dialog
// of the kind starts where this one ended.
void RememberDefaultDirectory(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind, const QString& iPath);

// The first module, in registration order, that offers interface I; empty, or EModuleNotFound
// with iRequired, when none does.
Ref<IModule> GetModule(const Ref<IInstanceData>& iInstance, bool (*iOffers)(const IModule&), bool iRequired);
template <class I>
Ref<I> GetModule(const Ref<IInstanceData>& iInstance, bool iRequired) {
  return std::dynamic_pointer_cast<I>(GetModule(
      iInstance, [](const IModule& module) { return dynamic_cast<const I*>(&module) != nullptr; }, iRequired));
}

// The scripting module runs the file with the parameters and no current playlist.
void RunScriptFile(const Ref<IInstanceData>& iInstance, const QString& iFilename, const QString& iParameters);

// The class of the kind with the highest priority (the first of equal ones); empty when the
// factory holds none.
Ref<IFactoryClass> GetPreferredFactoryClass(const Ref<IInstanceData>& iInstance, const QString& iKind);

// The first attribute of the kind (and name, for custom ones) declared on the class; with
// iInherited the ancestors are searched in turn, nearest first, when the class has none.
const TClassAttribute* FindClassAttribute(TClassAttributeKind iKind, const TClassInfo& iClass, bool iInherited,
                                          const QString& iName = {});

// Long operations report progress unconditionally: an empty indicator becomes a dummy one.
void EnsureProgressIndicator(Ref<IProgressIndicator>& ioIndicator);

// In debug mode only: logs "Bug report saved as %s" as an error and has the crash reporter write
// a report of the current state to its configured file. Exception handlers call it. With
// `iLocalOnly` the line reaches only the in-memory log (a failing log interface reporting).
void CreateBugReport(const Ref<IInstanceData>& iInstance, bool iLocalOnly = false);

}  // namespace velora
