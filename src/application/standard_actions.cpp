/*
 * Lets callers reach an instance's logger, configuration, folders, modules and factory through a
 * plain IInstanceData reference. Functions that need the instance's services get them through
 * ServicesOf, and each decides what a missing service means: an empty result, a fallback or an
 * exception. The folder functions form a loop: RememberDefaultDirectory stores what
 * ChangeToDefaultDirectory later reads, with KindFolder as the fallback. No state is kept here; it
 * lives in the instance and its files.
 */
#include "application/standard_actions.h"

#include <QDir>
#include <QFileInfo>

#include "application/crash_report.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"

namespace velora {

namespace {

// Null both for an empty reference and for an instance that does not offer the interface, so
// callers must test the result. The pointer is borrowed and does not keep the instance alive.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

QString ConfigFolderOf(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  // Raises where the two helpers below give an empty result: with an empty folder the action list
  // file name would be relative and end up in the process's current directory.
  if (!services) throw EAssertionFailed(QStringLiteral("The instance names no configuration folder"));
  return services->GetConfigFolder();
}
Ref<IConfiguration> ConfigurationOf(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  return services ? services->GetConfig() : nullptr;
}
bool DebugModeOf(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = ServicesOf(instance);
  return services && services->GetOptions().Contains(goDebugMode);
}

}  // namespace

void LogToInstance(const Ref<IInstanceData>& iInstance, TLogCategory iCategory, const QString& iText, bool iLocalOnly) {
  IInstanceServices* services = ServicesOf(iInstance);
  Ref<ILogger> logger = services ? services->GetLogger() : nullptr;
  // The fallback passes on the text alone; category and iLocalOnly have no effect there.
  if (logger)
    logger->SystemLog(iCategory, iText, iLocalOnly);
  else
    LogFrameworkError(iText);
}

QString StandardActionListFileName(const Ref<IInstanceData>& iInstance, TStandardActionList iList) {
  return QDir(ConfigFolderOf(iInstance)).filePath(TEnum<TStandardActionList>::ToKey(iList) + QStringLiteral("Actions.vra"));
}

Ref<IActionList> LoadStandardActionList(const Ref<IInstanceData>& iInstance, TStandardActionList iList) {
  Ref<IActionList> list = FactoryOf(iInstance).CreateActionList();
  const QString filename = StandardActionListFileName(iInstance, iList);
  // Leaves before the load, so an action list that was never saved causes no warning.
  if (!QFileInfo::exists(filename)) return list;
  try {
    list->LoadFromFile(filename);
  } catch (const std::exception& e) {
    LogToInstance(iInstance, lcWarning, FillS(Tr("Error loading %s: %s"), {filename, ErrorText(e)}));
  }
  return list;
}

void SaveStandardActionList(const Ref<IInstanceData>& iInstance, TStandardActionList iList,
                            const Ref<IActionList>& iActions) {
  const QString filename = StandardActionListFileName(iInstance, iList);
  // Creates the folder with any missing parents. Nothing is caught here, so an error raised by the
  // save reaches the caller, unlike one raised on loading.
  QDir().mkpath(QFileInfo(filename).absolutePath());
  iActions->SaveToFile(filename);
}

// The enumeration's key text is also the key in the configuration, so renaming a value of
// TDefaultDirectory loses the folder stored under the old name.
QString GetDefaultDirectory(IConfiguration& iConfig, TDefaultDirectory iKind, const QString& iDefault) {
  return iConfig.ReadString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"),
                            TEnum<TDefaultDirectory>::ToKey(iKind), iDefault);
}

QString KindFolder(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind) {
  IInstanceServices* services = ServicesOf(iInstance);
  if (!services) return {};
  const QString root = services->GetRootFolder();
  if (root.isEmpty()) return {};
  QString folder;
  switch (iKind) {
    case ddAddDirectoryBrowser:
    case ddInsertFiles:
    case ddExportAudio:
    case ddImportCueSheet:
    case ddFileRecorder:
      folder = QDir(root).filePath(QStringLiteral("audio"));
      break;
    case ddRunScript:
      folder = QDir(root).filePath(QStringLiteral("Scripts"));
      break;
    case ddSelectIcon:
      folder = services->GetIconFolder();
      break;
    // A kind newly added to the enumeration lands here until it gets a case of its own.
    default:
      folder = services->GetConfigFolder();
      break;
  }
  // A root folder without that subfolder (yet): the root folder itself.
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : QDir::cleanPath(root);
}

QString ChangeToDefaultDirectory(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind) {
  if (Ref<IConfiguration> configuration = ConfigurationOf(iInstance)) {
    const QString folder = GetDefaultDirectory(*configuration, iKind, QString());
    // A stored folder that was deleted or is on a drive not connected now is passed over but stays
    // in the configuration, so it is used again once it is back.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return KindFolder(iInstance, iKind);
}

void RememberDefaultDirectory(const Ref<IInstanceData>& iInstance, TDefaultDirectory iKind, const QString& iPath) {
  Ref<IConfiguration> configuration = ConfigurationOf(iInstance);
  if (!configuration || iPath.isEmpty()) return;
  const QFileInfo info(iPath);
  // The file itself need not exist, only its folder: "/m/a.wav" stores "/m", while an existing
  // folder "/m" is stored as it is.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  if (!QFileInfo(folder).isDir()) return;
  configuration->WriteString(ccDefaultDirectories, QStringLiteral("DefaultDirectories"),
                             TEnum<TDefaultDirectory>::ToKey(iKind), folder);
}

Ref<IModule> GetModule(const Ref<IInstanceData>& iInstance, bool (*iOffers)(const IModule&), bool iRequired) {
  IInstanceServices* services = ServicesOf(iInstance);
  // The interface test comes in as a function pointer, so this search exists once and the template
  // in the header adds only the cast.
  if (IModuleList* modules = services ? services->GetModules() : nullptr) {
    const int count = modules->GetCount();
    for (int i = 0; i < count; ++i) {
      Ref<IModule> module = modules->GetItem(i);
      if (module && iOffers(*module)) return module;
    }
  }
  if (iRequired) throw EModuleNotFound();
  return nullptr;
}

void RunScriptFile(const Ref<IInstanceData>& iInstance, const QString& iFilename, const QString& iParameters) {
  // The result is used without a null test because iRequired makes GetModule raise EModuleNotFound
  // instead of returning an empty reference.
  GetModule<IScriptingModule>(iInstance, true)->RunScript(iFilename, iParameters, nullptr);
}

Ref<IFactoryClass> GetPreferredFactoryClass(const Ref<IInstanceData>& iInstance, const QString& iKind) {
  Ref<IFactoryClass> best;
  // The strict comparison keeps the earlier class on a tie: with priorities 1, 5 and 5 the second
  // one wins.
  for (const Ref<IFactoryClass>& cls : FactoryOf(iInstance).GetClasses(iKind))
    if (!best || cls->GetClassPriority() > best->GetClassPriority()) best = cls;
  return best;
}

const TClassAttribute* FindClassAttribute(TClassAttributeKind iKind, const TClassInfo& iClass, bool iInherited,
                                          const QString& iName) {
  if (iInherited) return iClass.FindInherited(iKind, iName);
  // Names are compared only for custom attributes; for the other kinds iName is ignored and the
  // first attribute of the kind is returned.
  for (const TClassAttribute& attribute : iClass.OwnAttributes())
    if (attribute.Kind == iKind && (iKind != TClassAttributeKind::Custom || attribute.Name == iName))
      return &attribute;
  return nullptr;
}

// Replaces the caller's own reference, so the caller can report progress afterwards without
// testing for null.
void EnsureProgressIndicator(Ref<IProgressIndicator>& ioIndicator) {
  if (!ioIndicator) ioIndicator = std::make_shared<TDummyProgressIndicator>();
}

void CreateBugReport(const Ref<IInstanceData>& iInstance, bool iLocalOnly) {
  // Exception handlers may call this unconditionally: outside debug mode, or without instance
  // services, it does nothing.
  if (!DebugModeOf(iInstance)) return;
  LogToInstance(iInstance, lcError, FillS(Tr("Bug report saved as %s"), {GetBugReportFile()}), iLocalOnly);
  SaveBugReport();
}

}  // namespace velora
