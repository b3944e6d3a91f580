/*
 * Turns the attribute tables of registered module classes into a running set of modules and
 * answers questions from those tables. Registration sorts the classes by a fixed rank; start-up
 * then walks that order, creating, listing and initialising one module at a time, and shutdown
 * walks the module list backwards. Initialising hands a module's classes and forms to the
 * instance's factory, while main windows and built-in kinds are looked up straight from the class
 * list, without any module. Both lists guard their contents with a mutex of their own.
 */
#include "application/module.h"

#include <algorithm>

#include "application/factory.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"

namespace velora {

TInstanceConfigParts TMainWindowClass::GetConfigParts() const {
  for (const TMainWindowClass* cls = this; cls; cls = cls->Parent)
    if (cls->ConfigParts) return *cls->ConfigParts;
  return kAllInstanceConfigParts;
}

TBaseMainWindow::TBaseMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : fRootFolder(std::move(iRootFolder)),
      fInstanceName(std::move(iInstanceName)),
      fIconText(std::move(iIconText)),
      fMode(std::move(iMode)) {}

bool TModuleClass::IsHidden() const {
  return std::any_of(attributes_.begin(), attributes_.end(), [](const TModuleAttribute& attribute) {
    return attribute.Kind == TModuleAttributeKind::HiddenModule;
  });
}

Ref<IModule> TModuleClass::CreateModule(const Ref<IInstanceData>& instance) const {
  Ref<TModule> module = create_(instance);
  // The class is attached only after construction, so a module's constructor cannot use
  // ModuleClass(), which would throw there; work that needs the attributes belongs in
  // Initialize().
  module->fModuleClass = this;
  return module;
}

Ref<IStrings> TModule::GetCommandList() { return TStringsAdapter::Create(); }

void TModule::Initialize() { AddClasses(FactoryOf(GetInstance())); }

bool TModule::IsHidden() { return fModuleClass && fModuleClass->IsHidden(); }

const TModuleClass& TModule::ModuleClass() const {
  if (!fModuleClass) throw EAssertionFailed(QStringLiteral("Module %1 was not made by its module class").arg(ClassName()));
  return *fModuleClass;
}

void TModule::AddClasses(IFactory& factory) {
  for (const TModuleAttribute& attribute : ModuleClass().Attributes()) {
    // The remaining kinds mean nothing to the factory; other functions here read them from the
    // class list.
    if (attribute.Kind != TModuleAttributeKind::ProvidesClass && attribute.Kind != TModuleAttributeKind::ProvidesForm)
      continue;
    factory.RegisterClass(attribute.ID, attribute.CreateAdapter(), attribute.Priority);
  }
}

void TModuleList::Add(const Ref<IModule>& iModule) {
  std::lock_guard lock(mutex_);
  items_.push_back(iModule);
}

int TModuleList::GetCount() {
  std::lock_guard lock(mutex_);
  return int(items_.size());
}

Ref<IModule> TModuleList::GetItem(int iIndex) {
  std::lock_guard lock(mutex_);
  if (iIndex < 0 || iIndex >= int(items_.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(iIndex));
  return items_[iIndex];
}

void TModuleList::Clear() {
  // Declared before the lock, so it is destroyed after the unlock: the modules are released with
  // the mutex free, and a destructor that calls back into this list cannot deadlock.
  std::vector<Ref<IModule>> released;
  std::lock_guard lock(mutex_);
  released.swap(items_);
}

const QStringList& ProgramModuleOrder() {
  static const QStringList order = {
      "Core",       "BassAudio",    "ExternalDSP", "Mixdown",          "Encoder",    "DBLite",
      "DBPro",      "MIDI",         "MiscDatabases", "CoreRemote",     "LayoutSkin", "CoreGUI",
      "AircheckRecorder", "Scripting", "Playout",  "Playlist",         "DBClient",   "DBServer",
      "DBImporter", "DBAdvertising", "VT",         "VTCartwall",       "Cartwall",   "Brenvo",
      "Morvak",     "Tessik",       "Pellox",      "PlaylistImportPro"};
  return order;
}

namespace {

// Position in the program's order; classes outside it come after all of them.
qsizetype ModuleRank(const TModuleClass& moduleClass) {
  const qsizetype rank = ProgramModuleOrder().indexOf(moduleClass.ClassID());
  // Listed classes rank 0 to 27 and all others share 28, so those keep their registration order
  // among themselves.
  return rank < 0 ? ProgramModuleOrder().size() : rank;
}

}  // namespace

void TModuleClassList::Register(const TModuleClass& moduleClass) {
  std::lock_guard lock(mutex_);
  const qsizetype rank = ModuleRank(moduleClass);
  // Inserting before the first higher rank keeps the list sorted and puts equal ranks in order of
  // arrival. With Core (0) and Encoder (4) present, Mixdown (3) lands between them. Only the
  // address is stored, so the class must outlive the list.
  auto position = std::find_if(classes_.begin(), classes_.end(),
                               [rank](const TModuleClass* other) { return ModuleRank(*other) > rank; });
  classes_.insert(position, &moduleClass);
}

std::vector<const TModuleClass*> TModuleClassList::Classes() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers iterate without the lock and later registrations do not disturb
  // them.
  return classes_;
}

TModuleClassList& ModuleClasses() {
  static TModuleClassList classes;
  return classes;
}

const TMainWindowClass* FindMainWindowClass(const TModuleClassList& classes, const QString& mode) {
  const TMainWindowClass* best = nullptr;
  int bestPriority = -1;
  for (const TModuleClass* moduleClass : classes.Classes()) {
    for (const TModuleAttribute& attribute : moduleClass->Attributes()) {
      if (attribute.Kind != TModuleAttributeKind::ProvidesMainWindow) continue;
      if (!mode.isEmpty()) {
        // A named mode ignores priority and takes the first match in class order.
        if (attribute.ID == mode) return attribute.WindowClass;
      } else if (attribute.Priority > bestPriority) {
        best = attribute.WindowClass;
        bestPriority = attribute.Priority;
      }
    }
  }
  return mode.isEmpty() ? best : nullptr;
}

QString NoMainWindowMessage(const QString& mode) {
  if (mode.isEmpty()) return QStringLiteral("No module offers a main window.");
  return QStringLiteral("Unknown mode \"%1\": no module offers a main window for it.").arg(mode);
}

const TMainWindowClass& RequireMainWindowClass(const TModuleClassList& classes, const QString& mode) {
  if (const TMainWindowClass* found = FindMainWindowClass(classes, mode)) return *found;
  throw EMessage(NoMainWindowMessage(mode));
}

std::shared_ptr<TBuiltInKinds> CreateBuiltInKinds(const TModuleClassList& classes) {
  std::function<std::shared_ptr<TBuiltInKinds>()> create;
  for (const TModuleClass* moduleClass : classes.Classes())
    for (const TModuleAttribute& attribute : moduleClass->Attributes())
      if (attribute.Kind == TModuleAttributeKind::ProvidesBuiltInKinds) create = attribute.CreateBuiltInKinds;
  return create ? create() : std::make_shared<TBuiltInKinds>();
}

void CreateAndInitializeModules(const TModuleClassList& classes, const Ref<IInstanceData>& instance,
                                IModuleList& modules, const std::function<void(const QString&)>& log) {
  for (const TModuleClass* moduleClass : classes.Classes()) {
    if (log) log(QStringLiteral("Loading module %1...").arg(moduleClass->ClassID()));
    Ref<IModule> module = moduleClass->CreateModule(instance);
    // Added before initialising, so a module finds itself and the earlier ones in the list. If
    // Initialize() throws, the module is already listed and a later FinalizeModules() reaches it
    // too.
    modules.Add(module);
    module->Initialize();
  }
}

void FinalizeModules(IModuleList& modules) {
  // Later modules may rely on earlier ones, so three modules finish as 2, 1, 0; an empty list
  // starts at -1 and does nothing. The modules stay listed afterwards.
  for (int i = modules.GetCount() - 1; i >= 0; --i) modules.GetItem(i)->Finalize();
}

}  // namespace velora
