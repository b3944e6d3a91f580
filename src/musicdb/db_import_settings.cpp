/*
 * Describes the import settings as a storable object and finds the set that applies to a music
 * folder. The search goes from the folder through its parents to the station and takes the first
 * level that switches its override on; the global configuration is the last resort. Whichever
 * level wins, its values are laid over fresh defaults and replace the object's settings as a
 * whole, so levels are never mixed.
 */
#include "musicdb/db_import_settings.h"

#include "application/factory.h"
#include "application/instance_services.h"
#include "framework/persistent_storage.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_tools.h"

namespace velora {

TDBImportSettings::TDBImportSettings(Ref<IInstanceData> instance)
    : TBaseConfigObject(instance) {
  // The factory's encoder settings when a module registered them, else the engine's own kind.
  if (auto* services = dynamic_cast<IInstanceServices*>(instance.get()))
    if (IFactory* factory = services->GetFactory())
      fTranscodeSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(
          factory->TryCreateObject(QString::fromLatin1(IFileEncoderSettings::IID), 0));
  // Also reached when the factory delivers an object of another kind, because the cast then gives
  // null.
  if (!fTranscodeSettings) fTranscodeSettings = CreateObject<TBassFileEncoderSettings>(instance);
}

const TClassInfo& TDBImportSettings::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBImportSettings>(
      {ClassIDAttribute(QStringLiteral("DBImportSettings")),
       ClassDescriptionAttribute(QStringLiteral("Import Settings"))});
  return info;
}

const TPersistentClass& TDBImportSettings::PersistentClass() {
  using T = TDBImportSettings;
  // Built once, on the first call. The default texts given here are what a stored configuration
  // falls back on for keys it lacks.
  static const TPersistentClass cls =
      TPersistentClass::Declare<T>(&TSerializableObject::PersistentClass(), [](TFieldTable<T>& f) {
        f.String(QStringLiteral("Storage"), &T::fStorage);
        f.String(QStringLiteral("StorageSubfolder"), &T::fStorageSubfolder);
        // "None" names no member: the field starts as pitUnknown, "(not set)".
        f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("None"));
        f.Enum(QStringLiteral("OverwritePolicy"), &T::fOverwritePolicy, QStringLiteral("Rename"));
        f.Enum(QStringLiteral("TranscodeCondition"), &T::fTranscodeCondition, QStringLiteral("Never"));
        f.Object(QStringLiteral("TranscodeSettings"), &T::fTranscodeSettings);
        f.EnumSetList(QStringLiteral("ImportTasks"), &T::fImportTasks, QStringLiteral("All"));
      });
  return cls;
}

// Sends a new request on each call; nothing is cached here.
Ref<IConfigValues> ReadDBConfigValues(IMusicDBConnection& iDatabase, const QString& iPath) {
  Ref<TConfigStringList> values = TConfigStringList::Create();
  values->LoadMap(iDatabase.ProcessRequest(QStringLiteral("GET"), iPath, {}, nullptr, nullptr));
  return values;
}

void LoadImportSettingsFrom(IDBImportSettings& oSettings, IConfigValues& iValues,
                            const Ref<IInstanceData>& iInstance) {
  // Keys the values lack take their defaults, not what the object held before (the settings of
  // the folder chosen earlier).
  Ref<IConfigValues> values = CreateObject<TDBImportSettings>(iInstance)->GetConfig();
  // Stored values replace the defaults name by name: if only "Storage" is stored, all other
  // settings keep their defaults. An empty section leaves pure defaults.
  Ref<IConfigValues> stored = iValues.ReadValues(QStringLiteral("Import"));
  for (int i = 0; i < stored->GetCount(); ++i) values->SetValue(stored->GetName(i), stored->GetValueFromIndex(i));
  oSettings.SetConfig(values);
}

void TDBImportSettings::LoadForFolder(IMusicDBConnection& iDatabase, const QString& iFolderID) {
  const QString overrideKey = QStringLiteral("ImportSettingsOverride");
  auto tryPath = [&](const QString& path) {
    Ref<IConfigValues> values = ReadDBConfigValues(iDatabase, path);
    // A missing key counts as off, so a level that holds import values but no override is passed
    // over.
    if (!values->ReadOnOff(overrideKey, false)) return false;
    LoadImportSettingsFrom(*this, *values, GetInstance());
    return true;
  };
  auto folderPath = [](const QString& id) { return QStringLiteral("/folders/%1/config").arg(id); };
  // No folder (an importer folder with none chosen): no folder's settings to ask for, and
  // "/folders//config" is no route.
  if (!iFolderID.isEmpty()) {
    // The folder itself is tried first, which saves fetching the whole folder list when it has its
    // own settings.
    if (tryPath(folderPath(iFolderID))) return;

    Ref<IPersistentArray> folders =
        iDatabase.ProcessRequest(QStringLiteral("GET"), QStringLiteral("/folders"), {}, nullptr, nullptr)
            ->AsArray();
    // The tree owns its nodes, so it must outlive the walk through the parent pointers below.
    std::unique_ptr<TDBFolderTreeNode> tree = BuildFolderTree(folders, false);
    TDBFolderTreeNode* node = nullptr;
    // Starts at the parent, since the folder was already asked, and stops before "root" or a node
    // without a parent. For folder A inside B inside the root, B is asked next and then the
    // station. An unknown folder goes straight to the station.
    if (tree->FindByID(iFolderID, node))
      for (node = node->Parent; node && node->Parent && node->ID != QLatin1String("root");
           node = node->Parent)
        if (tryPath(folderPath(node->ID))) return;
  }

  if (tryPath(QStringLiteral("/stations/%1/config").arg(iDatabase.GetStation()))) return;
  // No override is required here, so the search always ends with a complete set of settings.
  Ref<IConfigValues> global = ReadDBConfigValues(iDatabase, QStringLiteral("/config"));
  LoadImportSettingsFrom(*this, *global, GetInstance());
}

}  // namespace velora
