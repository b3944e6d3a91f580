/*
 * Makes the program's objects, either through a replaceable object of built-in kinds or from a
 * registry of classes listed by interface identifier and priority. Stored playlist items have
 * their own path: the class name is read and brought up to date, its class looked up through two
 * caches, and the new item loaded from the node. One mutex guards the registry and the settings, a
 * second the class used last; where both are needed, the registry's is taken first. Objects are
 * constructed with neither held, since constructors may call back into the factory.
 */
#include "application/factory.h"

#include "application/actions.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "framework/config_string_list.h"
#include "framework/persistent_nodes.h"
#include "framework/persistent_storage.h"
#include "framework/serializable_object.h"
#include "framework/strings.h"
#include "framework/xml_document.h"

#include <cstring>

namespace velora {

namespace {

// Interface identifiers compare without regard to case ("{3f7c...}" names the same kind).
QString GUIDKey(const QString& guid) { return guid.trimmed().toUpper(); }

TStringList SortedExtensionList() {
  TStringList list;
  list.SetSorted(true);  // sorted lists compare without regard to case and drop duplicates
  return list;
}

// The extension of the name's last part, without its dot; empty when there is none.
QString ExtensionOf(const QString& filename) {
  // Either kind of slash ends the folder part, so a dot in a folder name does not count.
  // "dir.d/song.MP3" has its last slash at 5 and its last dot at 10 and gives "mp3"; "dir.d/song"
  // gives nothing, as its dot comes before the slash. With neither character both positions are
  // -1, which also gives nothing.
  const qsizetype slash = std::max(filename.lastIndexOf(QLatin1Char('/')), filename.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash) return {};
  return filename.mid(dot + 1).toLower();
}

Ref<ISerializable> AsSerializable(const Ref<IInterface>& object) {
  auto item = Supports<ISerializable>(object);
  if (!item) throw EIntfCastError(QStringLiteral("Interface not supported"));
  return item;
}

}  // namespace

void TranslatePlaylistItemClassName(QString& className) {
  static const QStringList kOldFileItems = {QStringLiteral("MP3File"), QStringLiteral("MP2File"),
                                            QStringLiteral("OggFile"), QStringLiteral("WAVFile"),
                                            QStringLiteral("FLACFile"), QStringLiteral("NetworkFile")};
  // Every stored item passes here, and the old names all end alike.
  if (!className.endsWith(QLatin1String("File"))) return;
  // The comparison is exact. "MP3File" becomes "File", while "File" itself passes the test above
  // but is not in the list and stays as it is.
  if (kOldFileItems.contains(className)) className = QStringLiteral("File");
}

// The first class that accepts the ID wins, so the order of the vector decides when several do. An
// ID nobody accepts is an error, not a null result.
Ref<IInterface> CreateInstanceByClassID(const std::vector<Ref<IFactoryClass>>& classes,
                                        const Ref<IInstanceData>& instance, const QString& classID) {
  for (const Ref<IFactoryClass>& cls : classes)
    if (cls->SupportsClassID(classID)) return cls->CreateInstance(instance);
  throw EFactoryError(QStringLiteral("Unknown class: %1").arg(classID));
}

// The reference does not keep the factory alive; the caller must hold the instance for as long as
// it uses it.
IFactory& FactoryOf(const Ref<IInstanceData>& instance) {
  auto* holder = InterfaceCast<IFactoryHolder>(instance.get());
  IFactory* factory = holder ? holder->GetFactory() : nullptr;
  if (!factory) throw EAssertionFailed(QStringLiteral("The instance has no class factory"));
  return *factory;
}

// The instance is held weakly, because the factory is itself reached through the instance and a
// strong reference could keep both alive. The settings are read once here and the configuration is
// not kept, so the setters below change them in memory only.
TFactory::TFactory(std::weak_ptr<IInstanceData> instance, IConfiguration& configuration)
    : fInstance(std::move(instance)),
      fBuiltInKinds(std::make_shared<TBuiltInKinds>()),
      fPlaylistFileExtensions(SortedExtensionList()),
      fAudioFileExtensions(SortedExtensionList()) {
  Ref<IConfigValues> fileImport = configuration.ReadSectionValues(ccMain, QStringLiteral("FileImport"));
  fFileImportOptions = TEnumSet<TFileImportOptions>::FromConfigValues(*fileImport, kDefaultFileImportOptions);
  fDefaultItemType = TEnum<TPlaylistItemType>::FromKey(
      configuration.ReadString(ccMain, QStringLiteral("FileImport"), QStringLiteral("DefaultItemType"), QString()),
      pitUnknown);
  fVMDFolder = configuration.ReadString(ccMain, QStringLiteral("Options"), QStringLiteral("VMDFolder"), QString());
}

std::shared_ptr<TBuiltInKinds> TFactory::GetBuiltInKinds() {
  std::lock_guard lock(fMutex);
  // Returns a counted reference, so a creation already running keeps its kinds object alive even
  // if SetBuiltInKinds replaces it meanwhile.
  return fBuiltInKinds;
}

void TFactory::SetBuiltInKinds(std::shared_ptr<TBuiltInKinds> iKinds) {
  // Refused here because the creation methods use the object without testing it.
  if (!iKinds) throw EAssertionFailed(QStringLiteral("No built-in kinds"));
  std::lock_guard lock(fMutex);
  fBuiltInKinds = std::move(iKinds);
}

// The built-in kinds are asked outside the registry lock: their constructors may use the factory.
Ref<IPlaylist> TFactory::CreatePlaylist() { return GetBuiltInKinds()->CreatePlaylist(Instance()); }
Ref<IPlaylist> TFactory::CreateTemporaryPlaylist() { return GetBuiltInKinds()->CreateTemporaryPlaylist(Instance()); }
Ref<IMultiPlaylist> TFactory::CreateMultiPlaylist() { return GetBuiltInKinds()->CreateMultiPlaylist(Instance()); }
Ref<IActionList> TFactory::CreateActionList() { return GetBuiltInKinds()->CreateActionList(Instance()); }
Ref<IEventList> TFactory::CreateEventList() { return GetBuiltInKinds()->CreateEventList(Instance()); }
Ref<IEventListItem> TFactory::CreateEventListItem() { return GetBuiltInKinds()->CreateEventListItem(Instance()); }

// Like its neighbours, this only supplies the instance and forwards the arguments. The kinds
// object decides which class is made, so replacing it takes effect from the next call.
Ref<IFilePlaylistItem> TFactory::CreateFilePlaylistItem(const QString& iFilename, TFileImportTasks iTasks) {
  return GetBuiltInKinds()->CreateFilePlaylistItem(Instance(), iFilename, iTasks);
}

Ref<IPlaylistItem> TFactory::CreatePlaylistItemFromFile(const QString& iFilename, TFileImportTasks iTasks,
                                                        const Ref<IDatabase>& iReferenceDatabase) {
  return GetBuiltInKinds()->CreatePlaylistItemFromFile(Instance(), iFilename, iTasks, iReferenceDatabase);
}

Ref<IBreakPlaylistItem> TFactory::CreateBreakPlaylistItem() {
  return GetBuiltInKinds()->CreateBreakPlaylistItem(Instance());
}
Ref<ICommandPlaylistItem> TFactory::CreateCommandPlaylistItem() {
  return GetBuiltInKinds()->CreateCommandPlaylistItem(Instance());
}
Ref<IContainerPlaylistItem> TFactory::CreateContainerPlaylistItem() {
  return GetBuiltInKinds()->CreateContainerPlaylistItem(Instance());
}
Ref<IRegionContainerPlaylistItem> TFactory::CreateRegionContainerPlaylistItem() {
  return GetBuiltInKinds()->CreateRegionContainerPlaylistItem(Instance());
}
Ref<INewsContainerPlaylistItem> TFactory::CreateNewsContainerPlaylistItem() {
  return GetBuiltInKinds()->CreateNewsContainerPlaylistItem(Instance());
}
Ref<IDummyPlaylistItem> TFactory::CreateDummyPlaylistItem() {
  return GetBuiltInKinds()->CreateDummyPlaylistItem(Instance());
}
Ref<ISilencePlaylistItem> TFactory::CreateSilencePlaylistItem() {
  return GetBuiltInKinds()->CreateSilencePlaylistItem(Instance());
}
Ref<IStreamPlaylistItem> TFactory::CreateStreamPlaylistItem() {
  return GetBuiltInKinds()->CreateStreamPlaylistItem(Instance());
}
Ref<IPlaylist> TFactory::CreatePlaylistFromFile(const QString& iFilename) {
  return GetBuiltInKinds()->CreatePlaylistFromFile(Instance(), iFilename);
}
Ref<IHookContainerPlaylistItem> TFactory::CreateHookContainer(const Ref<IPlaylist>& iItems) {
  return GetBuiltInKinds()->CreateHookContainer(Instance(), iItems);
}
Ref<IEmbeddedPlaylistPlaylistItem> TFactory::CreateEmbeddedPlaylistPlaylistItem() {
  return GetBuiltInKinds()->CreateEmbeddedPlaylistPlaylistItem(Instance());
}

Ref<IStrings> TFactory::CreateStrings() { return TStringsAdapter::Create(); }

// Adds two things to BuildPlaylistItemFromXML: the result becomes a playlist item reference, and a
// failure in either step is reported before it is passed on. Calling the build method directly
// gives no report.
Ref<IPlaylistItem> TFactory::CreatePlaylistItemFromXML(const Ref<ISXMLNode>& iNode) {
  try {
    return AsPlaylistItem(BuildPlaylistItemFromXML(iNode));
  } catch (...) {
    CreateBugReport(Instance());  // in debug mode; the error goes on to the caller
    throw;
  }
}

// Accepts two spellings of an item: an element "PlaylistItem" with the class in its "Class"
// attribute, or an element named after the class. Both yield a stored name, which is first
// compared with the last one seen and looked up in full only when it differs.
TCreatedItem TFactory::BuildPlaylistItemFromXML(const Ref<ISXMLNode>& iNode) {
  // Elements are read through their view, without asking the node for its name as text.
  const TXMLElementView view = iNode->GetView();
  if (!view.IsElement()) {
    const QString nodeName = iNode->GetNodeName();
    const QString stored =
        nodeName == QLatin1String("PlaylistItem") ? iNode->GetAttribute(QStringLiteral("Class")) : nodeName;
    // Without the name as raw UTF-8 there is nothing to compare next time, so null is passed and
    // the remembered name stays as it was.
    return BuildPlaylistItemOfClass(iNode, stored, nullptr);
  }
  const bool inAttribute = view.NameIs("PlaylistItem");
  const char* storedUtf8 = inAttribute ? view.Attribute("Class") : view.Name();
  // The stored name as text: the attribute as the engine's text, the element's name as UTF-8.
  const auto storedText = [&] {
    return inAttribute ? XMLTextToString(storedUtf8, std::strlen(storedUtf8)) : QString::fromUtf8(storedUtf8);
  };
  // The items of one file are nearly all of one class, stored under the same name: that name is
  // compared as the engine holds it, without making its text or translating it again.
  bool translated = false;
  if (Ref<IFactoryClass> cls = LastItemClassOfStored(storedUtf8, translated)) {
    // The text is needed only for a translated name, which the item is told about; otherwise no
    // string is made. It lives until the load has returned, as only its address is handed on.
    const QString stored = translated ? storedText() : QString();
    return LoadPlaylistItem(*cls, iNode, translated ? &stored : nullptr);
  }
  return BuildPlaylistItemOfClass(iNode, storedText(), storedUtf8);
}

// The full lookup, used when the stored name is not the remembered one. For "MP3File" the class of
// "File" is found, and the item later learns that it was stored as "MP3File"; for "File" nothing
// was translated and a null pointer says so.
TCreatedItem TFactory::BuildPlaylistItemOfClass(const Ref<ISXMLNode>& iNode, const QString& iStored,
                                                const char* iStoredUtf8) {
  QString className = iStored;
  TranslatePlaylistItemClassName(className);
  Ref<IFactoryClass> cls = PlaylistItemClass(className);
  if (!cls) throw EFactoryError(QStringLiteral("Unknown class: %1").arg(className));
  const bool translated = className != iStored;
  // Must follow PlaylistItemClass, which makes this class the last one used; the stored name is
  // accepted only for that class.
  if (iStoredUtf8) RememberStoredItemClassName(iStoredUtf8, className, translated);
  return LoadPlaylistItem(*cls, iNode, translated ? &iStored : nullptr);
}

TCreatedItem TFactory::LoadPlaylistItem(IFactoryClass& iClass, const Ref<ISXMLNode>& iNode,
                                        const QString* iTranslatedFrom) {
  TCreatedItem made = CreateItem(iClass);
  made.Serializable->LoadFromXML(iNode);
  // Comes after the load, so the item has its stored data when it learns its old class name.
  if (iTranslatedFrom) made.Serializable->HandleTranslatedClassName(*iTranslatedFrom);
  return made;
}

Ref<IPlaylistItem> TFactory::CreatePlaylistItemFromXMLString(const QString& iXML) {
  // The temporary document lives until the whole call has returned, so the element stays attached
  // while the item is read. The text is parsed before the inner method is entered, so a parse
  // error produces no bug report there.
  return CreatePlaylistItemFromXML(CreateXMLDocFromXML(iXML)->GetDocumentElement());
}

Ref<IPlaylistItem> TFactory::CreatePlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) {
  try {
    return AsPlaylistItem(BuildPlaylistItemFromPersistentObject(iValue));
  } catch (...) {
    CreateBugReport(Instance());
    throw;
  }
}

// The counterpart of the XML path for object trees. The value must not be null. Old class names
// are translated here too, but the item is not told, and the stored-name memory is not used
// because the name is already text.
TCreatedItem TFactory::BuildPlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) {
  // The tree is read where the caller holds it: the class name from its member, and the object
  // lent to the item's load without another reference.
  TPersistentStorage& node = *iValue->GetImplementor();
  QString className = TPersistentObject::StoredText(ObjectNode(*iValue).Find(u"Class"));
  TranslatePlaylistItemClassName(className);
  Ref<IFactoryClass> cls = PlaylistItemClass(className);
  if (!cls) throw EFactoryError(QStringLiteral("Invalid playlist item class: %1").arg(className));
  TCreatedItem made = CreateItem(*cls);
  made.Serializable->Load(Lent(node));
  return made;
}

TCreatedItem TFactory::CreateItem(IFactoryClass& iClass) {
  TCreatedItem made = iClass.CreateItemInstance(Instance());
  // A class may return just the object; its serializable interface is then asked for, with an
  // exception if there is none. The load calls rely on this member being set afterwards.
  if (!made.Serializable) made.Serializable = AsSerializable(made.Object);
  return made;
}

Ref<IPlaylistItem> TFactory::AsPlaylistItem(TCreatedItem&& iMade) {
  // Shares ownership with the serializable reference while pointing at the item interface, which
  // spares a cast. When the class did not supply that pointer, the kinds object makes the
  // conversion.
  if (iMade.Item) return Ref<IPlaylistItem>(std::move(iMade.Serializable), iMade.Item);
  return GetBuiltInKinds()->AsPlaylistItem(iMade.Serializable);
}

// Tries the class used last, then the map of known IDs, and only then asks the registered classes
// in priority order. Returns null when none accepts the ID; such a miss is not stored, so the next
// call asks them all again.
Ref<IFactoryClass> TFactory::PlaylistItemClass(const QString& classID) {
  {
    std::lock_guard last(fLastItemClassLock);
    if (fLastItemClass && fLastItemClassID == classID) return fLastItemClass;
  }
  uint64_t registrations;
  {
    std::lock_guard lock(fMutex);
    auto known = fItemClassByID.find(classID);
    if (known != fItemClassByID.end()) {
      // Done with the registry lock still held, so no registration can come between finding the
      // class and remembering it. RegisterClass takes the two locks in the same order; the reverse
      // order could deadlock.
      RememberLastItemClass(classID, known->second);
      return known->second;
    }
    registrations = fRegistrations;
  }
  // The classes are asked outside the registry lock, in their order; an answer is kept only when
  // no class was registered meanwhile (a new one may come first for that ID).
  for (const Ref<IFactoryClass>& cls : GetClasses(IID_IPlaylistItem)) {
    if (!cls->SupportsClassID(classID)) continue;
    std::lock_guard lock(fMutex);
    // If the count was 5 and a registration made it 6 while the classes were being asked, this
    // answer still serves the current call but is not stored, and the next lookup includes the new
    // class.
    if (registrations == fRegistrations) {
      fItemClassByID.emplace(classID, cls);
      RememberLastItemClass(classID, cls);
    }
    return cls;
  }
  return nullptr;
}

void TFactory::RememberLastItemClass(const QString& classID, const Ref<IFactoryClass>& cls) {
  std::lock_guard last(fLastItemClassLock);
  // With an unchanged ID the stored name still leads to the same class and may stay.
  if (fLastItemClassID != classID) fLastItemStoredKnown = false;  // it named another class
  fLastItemClassID = classID;
  fLastItemClass = cls;
}

void TFactory::ForgetLastItemClass() {
  // Declared before the guard and therefore destroyed after it, so the last reference to a class
  // is not released under this lock.
  Ref<IFactoryClass> old;
  std::lock_guard last(fLastItemClassLock);
  fLastItemClassID.clear();
  fLastItemStoredKnown = false;
  std::swap(old, fLastItemClass);
}

// Answers only for exactly the same bytes as the remembered name. The flag is written on a hit
// alone; after a null result the caller must not rely on it.
Ref<IFactoryClass> TFactory::LastItemClassOfStored(const char* storedUtf8, bool& translated) {
  std::lock_guard last(fLastItemClassLock);
  if (!fLastItemStoredKnown || !fLastItemClass || std::strcmp(fLastItemStoredUtf8.constData(), storedUtf8) != 0)
    return nullptr;
  translated = fLastItemStoredTranslated;
  return fLastItemClass;
}

void TFactory::RememberStoredItemClassName(const char* storedUtf8, const QString& classID, bool translated) {
  std::lock_guard last(fLastItemClassLock);
  // Only for the class remembered last: a registration since the class was found forgot it, and
  // the stored name then waits for the next lookup.
  if (!fLastItemClass || fLastItemClassID != classID) return;
  // The bytes are copied, since the pointer belongs to the XML node and need not outlive it.
  fLastItemStoredUtf8 = storedUtf8;
  fLastItemStoredTranslated = translated;
  fLastItemStoredKnown = true;
}

// The namespace is spelled out because the plain name would find this method and call itself
// without end; the same holds for the methods that follow.
Ref<IPersistentNull> TFactory::CreatePersistentNull() { return velora::CreatePersistentNull(); }
Ref<IPersistentNumber> TFactory::CreatePersistentNumber(double iValue) { return velora::CreatePersistentNumber(iValue); }
Ref<IPersistentString> TFactory::CreatePersistentString(const QString& iValue) {
  return velora::CreatePersistentString(iValue);
}
Ref<IPersistentBoolean> TFactory::CreatePersistentBoolean(bool iValue) { return velora::CreatePersistentBoolean(iValue); }
Ref<IPersistentObject> TFactory::CreatePersistentObject() { return velora::CreatePersistentObject(); }
Ref<IPersistentArray> TFactory::CreatePersistentArray() { return velora::CreatePersistentArray(); }

// Returns a copy in priority order, so callers can question the classes after the lock is
// released. An unknown kind gives an empty vector.
std::vector<Ref<IFactoryClass>> TFactory::GetClasses(const QString& iGUID) {
  std::vector<Ref<IFactoryClass>> result;
  std::lock_guard lock(fMutex);
  auto it = fClasses.find(GUIDKey(iGUID));
  if (it != fClasses.end())
    for (const TClassEntry& entry : it->second) result.push_back(entry.TheClass);
  return result;
}

// The flag covers only a kind that has no classes. An index out of range throws either way: with
// two classes registered, index 2 is an error even for TryCreateObject.
Ref<IFactoryClass> TFactory::ClassAt(const QString& guid, int index, bool mustExist) {
  std::lock_guard lock(fMutex);
  auto it = fClasses.find(GUIDKey(guid));
  if (it == fClasses.end()) {
    if (!mustExist) return nullptr;
    throw EFactoryError(QStringLiteral("Don't have any classes of this kind"));
  }
  if (index < 0 || index >= int(it->second.size()))
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
  return it->second[index].TheClass;
}

Ref<IInterface> TFactory::CreateObject(const QString& iGUID, int iIndex) {
  // The constructor runs after the registry lock was released.
  return ClassAt(iGUID, iIndex, true)->CreateInstance(Instance());
}

Ref<IInterface> TFactory::TryCreateObject(const QString& iGUID, int iIndex) {
  Ref<IFactoryClass> cls = ClassAt(iGUID, iIndex, false);
  return cls ? cls->CreateInstance(Instance()) : nullptr;
}

Ref<IInterface> TFactory::CreateObjectByClassID(const QString& iGUID, const QString& iClassID) {
  // A kind's list, once made, is never empty. The classes are asked and the object made outside
  // the registry lock.
  const std::vector<Ref<IFactoryClass>> classes = GetClasses(iGUID);
  if (classes.empty()) throw EFactoryError(QStringLiteral("Don't have any classes of this kind"));
  for (const Ref<IFactoryClass>& cls : classes)
    if (cls->GetClassID() == iClassID) return cls->CreateInstance(Instance());
  throw EFactoryError(QStringLiteral("Invalid class ID: %1").arg(iClassID));
}

Ref<ISXMLDocument> TFactory::CreateXMLDocument() { return CreateXMLDoc(); }
Ref<ISXMLDocument> TFactory::CreateXMLDocumentFromString(const QString& iString) { return CreateXMLDocFromXML(iString); }

// Initialises the class, enters it by priority and drops what was remembered about item classes. A
// playlist importer also contributes its file extensions.
void TFactory::RegisterClass(const QString& iGUID, const Ref<IFactoryClass>& iClass, int iPriority) {
  if (!iClass) throw EAssertionFailed(QStringLiteral("No class to register"));
  // Also done before the class is listed: no other thread can be given it uninitialised, and if
  // this throws, the registry is unchanged.
  iClass->InitializeClass(Instance());  // outside the lock: it may use the factory itself
  const QString key = GUIDKey(iGUID);
  {
    std::lock_guard lock(fMutex);
    std::vector<TClassEntry>& list = fClasses[key];
    // Higher priorities come first, and equal ones keep their order of registration. With 10, 5,
    // 5, 1 in the list, a new 5 goes in front of the 1, at index 3.
    auto position = std::find_if(list.begin(), list.end(),
                                 [iPriority](const TClassEntry& entry) { return entry.Priority < iPriority; });
    list.insert(position, TClassEntry{iClass, iPriority});
    // Counted and cleared under the lock that inserted the class, because the new class may now
    // come first for an ID already resolved. A lookup still under way sees the changed count and
    // does not store its answer.
    ++fRegistrations;
    fItemClassByID.clear();
    ForgetLastItemClass();
  }
  // The key is trimmed and in upper case, so the constant must be written that way to match.
  if (key != IID_IPlaylistImporter) return;
  auto storage = Supports<IFileStorageClass>(iClass);
  if (!storage) throw EIntfCastError(QStringLiteral("Interface not supported"));
  // Read before the lock is taken again, as it calls into the importer's own code. The extensions
  // must come without a dot, since IsPlaylistFile looks them up without one.
  const auto extensions = StringsEntries(storage->GetExtensions());
  std::lock_guard lock(fMutex);
  for (const TStringList::TEntry& extension : extensions) fPlaylistFileExtensions.Add(extension.Text);
}

TFileImportOptions TFactory::GetFileImportOptions() {
  std::lock_guard lock(fMutex);
  return fFileImportOptions;
}

void TFactory::SetFileImportOptions(TFileImportOptions iValue) {
  std::lock_guard lock(fMutex);
  fFileImportOptions = iValue;
}

TPlaylistItemType TFactory::GetDefaultItemType() {
  std::lock_guard lock(fMutex);
  return fDefaultItemType;
}

void TFactory::SetDefaultItemType(TPlaylistItemType iValue) {
  std::lock_guard lock(fMutex);
  fDefaultItemType = iValue;
}

QString TFactory::GetVMDFolder() {
  std::lock_guard lock(fMutex);
  return fVMDFolder;
}

void TFactory::SetVMDFolder(const QString& iValue) {
  std::lock_guard lock(fMutex);
  fVMDFolder = iValue;
}

void TFactory::RegisterAudioFileExtension(const QString& iExtension) {
  QString extension = iExtension;
  // Both ".MP3" and "mp3" end up as "mp3", the form in which ExtensionOf delivers it to
  // IsAudioFile. Registering an extension twice has no further effect.
  if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
  std::lock_guard lock(fMutex);
  fAudioFileExtensions.Add(extension.toLower());
}

Ref<IStrings> TFactory::GetAudioFileExtensions() {
  std::lock_guard lock(fMutex);
  // The caller gets a clone, which it can read without the lock and change without affecting the
  // factory.
  return TStringsAdapter::CreateCloned(fAudioFileExtensions);
}

bool TFactory::IsAudioFile(const QString& iFilename) {
  const QString extension = ExtensionOf(iFilename);
  // A name without an extension is never an audio file, and is answered without taking the lock.
  if (extension.isEmpty()) return false;
  std::lock_guard lock(fMutex);
  return fAudioFileExtensions.IndexOf(extension) >= 0;
}

// Works like IsAudioFile, but on the extensions collected from registered importers, so it answers
// false until one is registered.
bool TFactory::IsPlaylistFile(const QString& iFilename) {
  const QString extension = ExtensionOf(iFilename);
  if (extension.isEmpty()) return false;
  std::lock_guard lock(fMutex);
  return fPlaylistFileExtensions.IndexOf(extension) >= 0;
}

}  // namespace velora
