// Modules: the program is assembled from module classes, each belonging to the subsystem of its
// feature. A module class declares in its attribute table which pluggable classes and forms it
// gives the class factory and which main windows (roles of the process) it offers. The module
// classes are registered once at program start, in the program's fixed order; the instance
// creates one module of each class in that order, initialises them (which registers their
// classes) and finalises them in reverse order.
//
// Declaring a module class:
//   class TCartwallModule : public TModule {
//   public:
//     using TModule::TModule;
//     static const TClassInfo& ClassInfo();      // ClassIDAttribute("Cartwall"), ...
//     static const TModuleClass& ModuleClass() {
//       static const TModuleClass cls = TModuleClass::Declare<TCartwallModule>(
//           {ProvidesClassAttribute<TCartwallPage>(ICartwallPageControl::IID, 0)});
//       return cls;
//     }
//   };
//   RegisterModuleClass(TCartwallModule::ModuleClass());
//
// The factory's built-in kinds (playlists, lists, the built-in items) come from the module class
// that declares ProvidesBuiltInKindsAttribute: the playlist model's core module ("Core"). Each
// instance gives its factory a new object of that class as soon as the factory is made, before
// any module is loaded, so that the instance's own services can already be built from them.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "application/builtin_kinds.h"
#include "application/factory_class.h"
#include "framework/class_attributes.h"
#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/update_object.h"

namespace velora {

class IFactory;
class IStrings;
class TModuleClass;

class IModule : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{41A1FA3D-E334-484B-BD7D-CFDCE75AE31D}";
  // The text-command templates the module accepts; empty for most.
  virtual Ref<IStrings> GetCommandList() = 0;
  virtual void Initialize() = 0;
  virtual void Finalize() = 0;
  // True when the module's own class is declared hidden.
  virtual bool IsHidden() = 0;
};

// Marks modules that are not listed to the user; scripts test for it.
class IHiddenModule : public virtual IModule {
public:
  static constexpr const char* IID = "{F399623A-5C72-4505-B758-458CB197A79F}";
};

// The instance's modules in registration order.
class IModuleList : public virtual IInterface {
public:
  static constexpr const char* IID = "{4D0EFEE8-6FFC-4152-9760-CD5267094C48}";
  virtual void Add(const Ref<IModule>& iModule) = 0;
  virtual int GetCount() = 0;
  // EListError outside the list.
  virtual Ref<IModule> GetItem(int iIndex) = 0;
};

// The parts of the configuration a role uses.
VELORA_ENUM(TInstanceConfigPart, "icp", (icpAudio, icpEncoder, icpRemotes), ())
using TInstanceConfigParts = TSet<TInstanceConfigPart>;
inline constexpr TInstanceConfigParts kAllInstanceConfigParts{icpAudio, icpEncoder, icpRemotes};

class TBaseMainWindow;

// The class description of a main window: its name, its parent, the configuration parts it
// declares (ConfigPartsAttribute) and how to make one.
struct TMainWindowClass {
  using TCreate = std::function<std::unique_ptr<TBaseMainWindow>(
      const QString& iRootFolder, const QString& iMode, const QString& iIconText, const QString& iInstanceName)>;
  QString ClassName;
  const TMainWindowClass* Parent = nullptr;
  std::optional<TInstanceConfigParts> ConfigParts;
  TCreate Create;

  // The parts declared on the class or its nearest ancestor that declares them; all parts when
  // none does.
  TInstanceConfigParts GetConfigParts() const;
};

// The object that owns the instance for the life of the process and runs one role.
class TBaseMainWindow {
public:
  TBaseMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  virtual ~TBaseMainWindow() = default;
  TBaseMainWindow(const TBaseMainWindow&) = delete;
  TBaseMainWindow& operator=(const TBaseMainWindow&) = delete;

  // Runs the role until it ends; iArguments are the command line's other parameters.
  virtual void Run(const Ref<IStrings>& iArguments) = 0;

  const QString& RootFolder() const { return fRootFolder; }
  const QString& Mode() const { return fMode; }
  const QString& IconText() const { return fIconText; }
  const QString& InstanceName() const { return fInstanceName; }
  const Ref<IInstanceData>& Instance() const { return fInstance; }
  // Set by a role that ended without a window to show: the start-up shows it (translated) like
  // its own errors once the window and its instance are gone, and the process ends with exit
  // code 1. Empty after a normal run.
  const QString& EndMessage() const { return fEndMessage; }
  // The process's exit code after a run without an end message; 0 unless the role sets its own
  // (a role another program calls reports its result this way).
  int ExitCode() const { return fExitCode; }

protected:
  QString fRootFolder;
  QString fInstanceName;
  QString fIconText;
  QString fMode;
  Ref<IInstanceData> fInstance;
  QString fEndMessage;
  int fExitCode = 0;
};

enum class TModuleAttributeKind { ProvidesClass, ProvidesForm, ProvidesMainWindow, HiddenModule, ProvidesBuiltInKinds };

// One attribute of a module class.
struct TModuleAttribute {
  TModuleAttributeKind Kind = TModuleAttributeKind::HiddenModule;
  QString ID;  // interface GUID, form-kind GUID or role
  std::function<Ref<IFactoryClass>()> CreateAdapter;  // classes and forms
  const TMainWindowClass* WindowClass = nullptr;      // roles
  int Priority = 0;
  std::function<std::shared_ptr<TBuiltInKinds>()> CreateBuiltInKinds;  // built-in kinds
};

// The module gives the factory instance-object class T for interface `guid`.
template <class T>
TModuleAttribute ProvidesClassAttribute(const QString& guid, int priority) {
  return {TModuleAttributeKind::ProvidesClass, guid, &CreateAdapter<T>, nullptr, priority};
}
// The module gives the factory a form class for form kind `guid` (the form class's adapter).
inline TModuleAttribute ProvidesFormAttribute(const QString& guid, std::function<Ref<IFactoryClass>()> adapter,
                                              int priority) {
  return {TModuleAttributeKind::ProvidesForm, guid, std::move(adapter), nullptr, priority};
}
// The module offers the role `id` run by `windowClass`.
inline TModuleAttribute ProvidesMainWindowAttribute(const QString& id, const TMainWindowClass& windowClass,
                                                    int priority) {
  return {TModuleAttributeKind::ProvidesMainWindow, id, {}, &windowClass, priority};
}
inline TModuleAttribute HiddenModuleAttribute() { return {TModuleAttributeKind::HiddenModule}; }
// The module's T (a TBuiltInKinds) makes the factory's built-in kinds; each factory gets one.
template <class T>
TModuleAttribute ProvidesBuiltInKindsAttribute() {
  static_assert(std::is_base_of_v<TBuiltInKinds, T>, "built-in kinds derive from TBuiltInKinds");
  TModuleAttribute attribute{TModuleAttributeKind::ProvidesBuiltInKinds};
  attribute.CreateBuiltInKinds = [] { return std::shared_ptr<TBuiltInKinds>(std::make_shared<T>()); };
  return attribute;
}

class TModule;

// The class description of a module: its class record (identifier = the module's name in logs
// and scripts), its own attributes in declaration order, and how to make one.
class TModuleClass {
public:
  using TCreate = std::function<Ref<TModule>(const Ref<IInstanceData>&)>;
  TModuleClass(const TClassInfo& info, std::vector<TModuleAttribute> attributes, TCreate create)
      : info_(info), attributes_(std::move(attributes)), create_(std::move(create)) {}

  template <class T>
  static TModuleClass Declare(std::vector<TModuleAttribute> attributes) {
    return TModuleClass(OwnClassInfoOf<T>(), std::move(attributes),
                        [](const Ref<IInstanceData>& instance) -> Ref<TModule> { return CreateObject<T>(instance); });
  }

  const TClassInfo& Info() const { return info_; }
  QString ClassID() const { return info_.GetClassID(); }
  const std::vector<TModuleAttribute>& Attributes() const { return attributes_; }
  bool IsHidden() const;
  // A new module of this class for the instance.
  Ref<IModule> CreateModule(const Ref<IInstanceData>& instance) const;

private:
  const TClassInfo& info_;
  std::vector<TModuleAttribute> attributes_;
  TCreate create_;
};

// The base of every module.
class TModule : public TUpdateObject, public virtual IModule {
public:
  using TUpdateObject::TUpdateObject;

  Ref<IStrings> GetCommandList() override;
  // Registers the module's classes and forms with the instance's factory; modules that override
  // it call it first.
  void Initialize() override;
  void Finalize() override {}
  bool IsHidden() override;

  const TModuleClass& ModuleClass() const;
  // Registers every class and form the module's own class declares, in declaration order.
  void AddClasses(IFactory& factory);

private:
  friend class TModuleClass;
  const TModuleClass* fModuleClass = nullptr;
};

class TModuleList final : public IModuleList {
public:
  void Add(const Ref<IModule>& iModule) override;
  int GetCount() override;
  Ref<IModule> GetItem(int iIndex) override;
  // Empties the list (the instance does so after finalising the modules).
  void Clear();

private:
  std::mutex mutex_;
  std::vector<Ref<IModule>> items_;
};

// The program's module classes in their fixed order, by class identifier.
const QStringList& ProgramModuleOrder();

// The registered module classes. A class named in ProgramModuleOrder() takes its place in that
// order whenever it is registered; any other class goes to the end. Registration never removes.
class TModuleClassList {
public:
  TModuleClassList() = default;
  // A list with these classes registered in the order given.
  TModuleClassList(std::initializer_list<const TModuleClass*> classes) {
    for (const TModuleClass* moduleClass : classes) Register(*moduleClass);
  }
  void Register(const TModuleClass& moduleClass);
  std::vector<const TModuleClass*> Classes() const;

private:
  mutable std::mutex mutex_;
  std::vector<const TModuleClass*> classes_;
};

// The process-wide list the program registers its module classes in at start.
TModuleClassList& ModuleClasses();
inline void RegisterModuleClass(const TModuleClass& moduleClass) { ModuleClasses().Register(moduleClass); }

// The role's main-window class: with a mode the first declared role of that exact name, else the
// highest priority (the first of equal ones; negative priorities never). None when nothing fits.
const TMainWindowClass* FindMainWindowClass(const TModuleClassList& classes, const QString& mode);
// The text (untranslated) that no module offers a main window for `mode` (empty: for any role).
QString NoMainWindowMessage(const QString& mode);
// The same, raising EMessage naming the mode when nothing fits.
const TMainWindowClass& RequireMainWindowClass(const TModuleClassList& classes, const QString& mode);

// A new object of the built-in kinds the classes provide: of the last class in registration
// order that declares ProvidesBuiltInKindsAttribute (so a class registered after the core module
// may stand in for it), else the base that makes none.
std::shared_ptr<TBuiltInKinds> CreateBuiltInKinds(const TModuleClassList& classes);

// Creates one module of every registered class in order, adds it to `modules` and initialises it
// ("Loading module %s..." is reported through `log` first).
void CreateAndInitializeModules(const TModuleClassList& classes, const Ref<IInstanceData>& instance,
                                IModuleList& modules, const std::function<void(const QString&)>& log);
// Finalises the modules in reverse order.
void FinalizeModules(IModuleList& modules);

}  // namespace velora
