#include "playout/playout_module.h"

#include "application/factory.h"
#include "application/instance_services.h"
#include "framework/threads.h"
#include "playout/playout_instance.h"

namespace velora {

// --- the role's main window --------------------------------------------------------------------

TPlayoutEngineMainWindow::TPlayoutEngineMainWindow(QString iRootFolder, QString iMode, QString iIconText,
                                                   QString iInstanceName)
    : TBaseMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName)) {
  fInstance = TInstanceData::Create<TPlayoutInstance>(fRootFolder, WindowClass().GetConfigParts(), fIconText,
                                                      fInstanceName);
}

TPlayoutEngineMainWindow::~TPlayoutEngineMainWindow() {
  // Releasing the owner's reference finalizes the instance: the engine first, then its services.
  fInstance.reset();
  // A player may still be building a source for the instance on a thread of its own; the role has
  // ended only when that thread has (the program leaves main() next).
  TAsyncThread::WaitForAll(std::chrono::seconds(30));
}

const TMainWindowClass& TPlayoutEngineMainWindow::WindowClass() {
  static const TMainWindowClass cls = [] {
    TMainWindowClass c{QStringLiteral("TPlayoutEngineMainWindow")};
    c.Create = [](const QString& root, const QString& mode, const QString& icon, const QString& name) {
      return std::unique_ptr<TBaseMainWindow>(new TPlayoutEngineMainWindow(root, mode, icon, name));
    };
    return c;
  }();
  return cls;
}

void TPlayoutEngineMainWindow::Run(const Ref<IStrings>&) {
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance)) services->Initialize();
  if (!BeforeEngineStart()) return;
  if (auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(fInstance)) playout->InitializePlayout();
  RunOperatorInterface();
}

void TPlayoutEngineMainWindow::RunOperatorInterface() {
  // No module brings the role's windows yet: the engine came up and goes down again, and the
  // start-up says why the program ends.
  fEndMessage = NoMainWindowMessage(fMode);
}

namespace {

TMainWindowClass& RoleWindowClass() {
  static TMainWindowClass role = TPlayoutEngineMainWindow::WindowClass();
  return role;
}

}  // namespace

const TMainWindowClass& PlayoutRoleWindowClass() { return RoleWindowClass(); }

void SetPlayoutRoleWindowClass(const TMainWindowClass& windowClass) { RoleWindowClass() = windowClass; }

namespace {

std::vector<TModuleAttribute>& ModuleForms() {
  static std::vector<TModuleAttribute> forms;
  return forms;
}

}  // namespace

const std::vector<TModuleAttribute>& PlayoutModuleForms() { return ModuleForms(); }

void SetPlayoutModuleForms(std::vector<TModuleAttribute> forms) { ModuleForms() = std::move(forms); }

// --- the modules -------------------------------------------------------------------------------

const TClassInfo& TPlayoutModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlayoutModule>({ClassIDAttribute(QStringLiteral("Playout"))});
  return info;
}

const TModuleClass& TPlayoutModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TPlayoutModule>(
      {ProvidesMainWindowAttribute(QStringLiteral("playout"), PlayoutRoleWindowClass(), 100)});
  return cls;
}

void TPlayoutModule::Initialize() {
  TModule::Initialize();
  IFactory& factory = FactoryOf(GetInstance());
  for (const TModuleAttribute& form : PlayoutModuleForms())
    factory.RegisterClass(form.ID, form.CreateAdapter(), form.Priority);
}

const TClassInfo& TPlaylistModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistModule>({ClassIDAttribute(QStringLiteral("Playlist"))});
  return info;
}

const TModuleClass& TPlaylistModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TPlaylistModule>(
      {ProvidesMainWindowAttribute(QStringLiteral("playout"), PlayoutRoleWindowClass(), 100)});
  return cls;
}

}  // namespace velora
