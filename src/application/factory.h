// The instance's class factory: the registry of pluggable classes by the identifier (GUID text) of
// the interface their objects implement, each kind's classes in priority order (equal priorities
// in registration order). Code asks it for an object of a kind by index (0 = highest priority) or
// by the class identifier stored in files, or for the list of classes to offer in a menu. It also
// builds stored items from XML and from the value tree, keeps the file-import settings and the
// audio and playlist file extensions, and makes the objects of the fixed kinds (playlists, lists,
// the built-in items) through the built-in kinds the model gives it (builtin_kinds.h).
//
// No lock of the factory is held while a class is initialised or an object constructed, so a
// constructor may use the factory again, on its own thread or by waiting for another one.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "application/builtin_kinds.h"
#include "application/factory_class.h"
#include "application/item_types.h"
#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "framework/mutex.h"
#include "framework/string_list.h"

namespace velora {

class IConfiguration;
class IStrings;
class ISerializable;
class ISXMLDocument;
class ISXMLNode;
class IPersistentStorage;
class IPersistentNull;
class IPersistentNumber;
class IPersistentString;
class IPersistentBoolean;
class IPersistentObject;
class IPersistentArray;

// Interface identifiers the factory itself treats specially.
inline const QString IID_IPlaylistItem = QStringLiteral("{3F7CD9B8-D90C-46AC-9373-720A1423AB4C}");
// The item kinds an operator can make new from a menu (the main form's Insert menu).
inline const QString IID_IAddablePlaylistItem = QStringLiteral("{6A0F3E52-1C7B-4D8E-9B25-3F4E8A7C1D60}");
inline const QString IID_IPlaylistImporter = QStringLiteral("{1136BC59-4818-45FC-8081-BB6BBC121E17}");

// A request the factory cannot serve: no class of the kind, or none with the identifier.
class EFactoryError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EFactoryError"); }
};

VELORA_ENUM(TFileImportOption, "fio",
            (fioImportComment, fioImportTags, fioImportArtwork, fioVorbisDateAsYear, fioMP2OutroAsFadeOut,
             fioTildeAsStartNext, fioTildeAsOutro, fioTildeAsFadeOut, fioStripWhitespace, fioImportReplayGain,
             fioReplayGainAlbum, fioReplayGainPreventClipping, fioArtistTitleFromFilename,
             fioFilenameAsExternalID, fioExtractExternalID, fioNormalize, fioLoudness),
            ())
using TFileImportOptions = TSet<TFileImportOption>;

// The option set a new instance starts with when the configuration names none.
inline constexpr TFileImportOptions kDefaultFileImportOptions{
    fioImportComment,    fioImportTags,       fioTildeAsFadeOut,         fioStripWhitespace,
    fioImportReplayGain, fioReplayGainPreventClipping, fioArtistTitleFromFilename};

// Identifiers of older stored file items become the current one ("MP3File" -> "File"); other
// identifiers stay. Only the builders of stored items translate; creation by identifier does not.
void TranslatePlaylistItemClassName(QString& className);

// The first class that supports the identifier makes the object; "Unknown class: %s" otherwise.
Ref<IInterface> CreateInstanceByClassID(const std::vector<Ref<IFactoryClass>>& classes,
                                        const Ref<IInstanceData>& instance, const QString& classID);

class IFactory : public virtual IInterface {
public:
  static constexpr const char* IID = "{A541E681-9795-469C-8303-E40C637A923E}";

  // The built-in kinds (see builtin_kinds.h): new objects of the instance, made by the model's
  // classes; "Don't have any classes of this kind" for a kind the model does not make.
  virtual Ref<IPlaylist> CreatePlaylist() = 0;
  virtual Ref<IPlaylist> CreateTemporaryPlaylist() = 0;
  virtual Ref<IMultiPlaylist> CreateMultiPlaylist() = 0;
  virtual Ref<IActionList> CreateActionList() = 0;
  virtual Ref<IEventList> CreateEventList() = 0;
  virtual Ref<IStrings> CreateStrings() = 0;
  // The file import: an audio file item filled by the tasks, or the item kind the extension asks
  // for (iReferenceDatabase may be empty).
  virtual Ref<IFilePlaylistItem> CreateFilePlaylistItem(const QString& iFilename, TFileImportTasks iTasks) = 0;
  virtual Ref<IPlaylistItem> CreatePlaylistItemFromFile(const QString& iFilename, TFileImportTasks iTasks,
                                                        const Ref<IDatabase>& iReferenceDatabase) = 0;
  // A stored item: the element names its class (old files), or "PlaylistItem" carries it in the
  // attribute "Class". Old identifiers are translated and the item is told the stored one. Errors
  // of both builders leave a bug report in debug mode before they reach the caller.
  virtual Ref<IPlaylistItem> CreatePlaylistItemFromXML(const Ref<ISXMLNode>& iNode) = 0;
  virtual Ref<IPlaylistItem> CreatePlaylistItemFromXMLString(const QString& iXML) = 0;
  // The tree form, class in the member "Class" ("Invalid playlist item class: %s").
  virtual Ref<IPlaylistItem> CreatePlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) = 0;
  virtual Ref<IBreakPlaylistItem> CreateBreakPlaylistItem() = 0;
  virtual Ref<ICommandPlaylistItem> CreateCommandPlaylistItem() = 0;
  virtual Ref<IContainerPlaylistItem> CreateContainerPlaylistItem() = 0;
  virtual Ref<IRegionContainerPlaylistItem> CreateRegionContainerPlaylistItem() = 0;
  virtual Ref<INewsContainerPlaylistItem> CreateNewsContainerPlaylistItem() = 0;
  virtual Ref<IDummyPlaylistItem> CreateDummyPlaylistItem() = 0;
  virtual Ref<ISilencePlaylistItem> CreateSilencePlaylistItem() = 0;
  virtual Ref<IStreamPlaylistItem> CreateStreamPlaylistItem() = 0;
  // A new playlist loaded from the file.
  virtual Ref<IPlaylist> CreatePlaylistFromFile(const QString& iFilename) = 0;
  // A new hook container; with iItems, its content playlist holds a clone of them.
  virtual Ref<IHookContainerPlaylistItem> CreateHookContainer(const Ref<IPlaylist>& iItems) = 0;
  virtual Ref<IEventListItem> CreateEventListItem() = 0;
  virtual Ref<IPersistentNull> CreatePersistentNull() = 0;
  virtual Ref<IPersistentNumber> CreatePersistentNumber(double iValue) = 0;
  virtual Ref<IPersistentString> CreatePersistentString(const QString& iValue) = 0;
  virtual Ref<IPersistentBoolean> CreatePersistentBoolean(bool iValue) = 0;
  virtual Ref<IPersistentObject> CreatePersistentObject() = 0;
  virtual Ref<IPersistentArray> CreatePersistentArray() = 0;
  // A snapshot of the kind's classes in priority order; empty when none is registered.
  virtual std::vector<Ref<IFactoryClass>> GetClasses(const QString& iGUID) = 0;
  // "Don't have any classes of this kind"; an index outside the list raises EListError.
  virtual Ref<IInterface> CreateObject(const QString& iGUID, int iIndex) = 0;
  // Exact, case-sensitive identifier; "Invalid class ID: %s" when no class has it.
  virtual Ref<IInterface> CreateObjectByClassID(const QString& iGUID, const QString& iClassID) = 0;
  // CreateObject, but empty when nothing is registered for the kind.
  virtual Ref<IInterface> TryCreateObject(const QString& iGUID, int iIndex) = 0;
  virtual Ref<ISXMLDocument> CreateXMLDocument() = 0;
  virtual Ref<ISXMLDocument> CreateXMLDocumentFromString(const QString& iString) = 0;
  // Behind every class of the kind with the same or a higher priority.
  virtual void RegisterClass(const QString& iGUID, const Ref<IFactoryClass>& iClass, int iPriority) = 0;
  // Settings of the running instance only; the configuration is not written.
  virtual TFileImportOptions GetFileImportOptions() = 0;
  virtual void SetFileImportOptions(TFileImportOptions iValue) = 0;
  // The item type imported files receive.
  virtual TPlaylistItemType GetDefaultItemType() = 0;
  virtual void SetDefaultItemType(TPlaylistItemType iValue) = 0;
  virtual QString GetVMDFolder() = 0;
  virtual void SetVMDFolder(const QString& iValue) = 0;
  // "mp3", ".mp3" and ".MP3" are one extension.
  virtual void RegisterAudioFileExtension(const QString& iExtension) = 0;
  virtual Ref<IStrings> GetAudioFileExtensions() = 0;
  virtual bool IsAudioFile(const QString& iFilename) = 0;
  virtual bool IsPlaylistFile(const QString& iFilename) = 0;
};

// The instance that owns a factory gives it out through this interface.
class IFactoryHolder : public virtual IInterface {
public:
  virtual IFactory* GetFactory() = 0;
};
// The instance's factory; EAssertionFailed when the instance has none.
IFactory& FactoryOf(const Ref<IInstanceData>& instance);

class TFactory final : public IFactory {
public:
  // Reads the file-import options, the default item type and the sidecar folder from the main category. The factory
  // keeps only a weak reference to its instance, which owns it.
  TFactory(std::weak_ptr<IInstanceData> instance, IConfiguration& configuration);
  TFactory(const TFactory&) = delete;
  TFactory& operator=(const TFactory&) = delete;

  Ref<IPlaylist> CreatePlaylist() override;
  Ref<IPlaylist> CreateTemporaryPlaylist() override;
  Ref<IMultiPlaylist> CreateMultiPlaylist() override;
  Ref<IActionList> CreateActionList() override;
  Ref<IEventList> CreateEventList() override;
  Ref<IStrings> CreateStrings() override;
  Ref<IFilePlaylistItem> CreateFilePlaylistItem(const QString& iFilename, TFileImportTasks iTasks) override;
  Ref<IPlaylistItem> CreatePlaylistItemFromFile(const QString& iFilename, TFileImportTasks iTasks,
                                                const Ref<IDatabase>& iReferenceDatabase) override;
  Ref<IPlaylistItem> CreatePlaylistItemFromXML(const Ref<ISXMLNode>& iNode) override;
  Ref<IPlaylistItem> CreatePlaylistItemFromXMLString(const QString& iXML) override;
  Ref<IPlaylistItem> CreatePlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) override;
  Ref<IBreakPlaylistItem> CreateBreakPlaylistItem() override;
  Ref<ICommandPlaylistItem> CreateCommandPlaylistItem() override;
  Ref<IContainerPlaylistItem> CreateContainerPlaylistItem() override;
  Ref<IRegionContainerPlaylistItem> CreateRegionContainerPlaylistItem() override;
  Ref<INewsContainerPlaylistItem> CreateNewsContainerPlaylistItem() override;
  Ref<IDummyPlaylistItem> CreateDummyPlaylistItem() override;
  Ref<ISilencePlaylistItem> CreateSilencePlaylistItem() override;
  Ref<IStreamPlaylistItem> CreateStreamPlaylistItem() override;
  Ref<IPlaylist> CreatePlaylistFromFile(const QString& iFilename) override;
  Ref<IHookContainerPlaylistItem> CreateHookContainer(const Ref<IPlaylist>& iItems) override;
  Ref<IEventListItem> CreateEventListItem() override;
  Ref<IPersistentNull> CreatePersistentNull() override;
  Ref<IPersistentNumber> CreatePersistentNumber(double iValue) override;
  Ref<IPersistentString> CreatePersistentString(const QString& iValue) override;
  Ref<IPersistentBoolean> CreatePersistentBoolean(bool iValue) override;
  Ref<IPersistentObject> CreatePersistentObject() override;
  Ref<IPersistentArray> CreatePersistentArray() override;
  std::vector<Ref<IFactoryClass>> GetClasses(const QString& iGUID) override;
  Ref<IInterface> CreateObject(const QString& iGUID, int iIndex) override;
  Ref<IInterface> CreateObjectByClassID(const QString& iGUID, const QString& iClassID) override;
  Ref<IInterface> TryCreateObject(const QString& iGUID, int iIndex) override;
  Ref<ISXMLDocument> CreateXMLDocument() override;
  Ref<ISXMLDocument> CreateXMLDocumentFromString(const QString& iString) override;
  void RegisterClass(const QString& iGUID, const Ref<IFactoryClass>& iClass, int iPriority) override;
  TFileImportOptions GetFileImportOptions() override;
  void SetFileImportOptions(TFileImportOptions iValue) override;
  TPlaylistItemType GetDefaultItemType() override;
  void SetDefaultItemType(TPlaylistItemType iValue) override;
  QString GetVMDFolder() override;
  void SetVMDFolder(const QString& iValue) override;
  void RegisterAudioFileExtension(const QString& iExtension) override;
  Ref<IStrings> GetAudioFileExtensions() override;
  bool IsAudioFile(const QString& iFilename) override;
  bool IsPlaylistFile(const QString& iFilename) override;

  // Used by the file import, outside the interface.
  Ref<IEmbeddedPlaylistPlaylistItem> CreateEmbeddedPlaylistPlaylistItem();
  // The makers of the built-in kinds; until they are set, the base that makes none. The instance
  // sets those its module classes provide right after it made the factory.
  std::shared_ptr<TBuiltInKinds> GetBuiltInKinds();
  void SetBuiltInKinds(std::shared_ptr<TBuiltInKinds> iKinds);

private:
  struct TClassEntry {
    Ref<IFactoryClass> TheClass;
    int Priority;
  };
  TCreatedItem BuildPlaylistItemFromXML(const Ref<ISXMLNode>& iNode);
  // The item of the class stored as `iStored` (`iStoredUtf8` the same name as the document holds
  // it, or null), loaded from the node.
  TCreatedItem BuildPlaylistItemOfClass(const Ref<ISXMLNode>& iNode, const QString& iStored, const char* iStoredUtf8);
  // An item of the class loaded from the node; `iTranslatedFrom` the old class name it was stored
  // under, or null.
  TCreatedItem LoadPlaylistItem(IFactoryClass& iClass, const Ref<ISXMLNode>& iNode, const QString* iTranslatedFrom);
  TCreatedItem BuildPlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue);
  // An object of the class with its serializable interface (EIntfCastError without one).
  TCreatedItem CreateItem(IFactoryClass& iClass);
  // The item interface of a made item; EIntfCastError when it is none.
  Ref<IPlaylistItem> AsPlaylistItem(TCreatedItem&& iMade);
  // The class at `index` of the kind (taken under the lock, used after it); empty when the kind
  // has no list and `mustExist` is false.
  Ref<IFactoryClass> ClassAt(const QString& guid, int index, bool mustExist);
  // The first playlist item class that supports the stored class ID; empty when none does. Items
  // are loaded by the ten thousand: the answer is remembered until another class is registered.
  Ref<IFactoryClass> PlaylistItemClass(const QString& classID);
  // The last answer of PlaylistItemClass (fMutex held).
  void RememberLastItemClass(const QString& classID, const Ref<IFactoryClass>& cls);
  void ForgetLastItemClass();
  // The class remembered last when the stored class name (before its translation) is the one it
  // was last found for; `translated` tells whether that name was an old one. Empty otherwise.
  Ref<IFactoryClass> LastItemClassOfStored(const char* storedUtf8, bool& translated);
  // Notes the stored name of the class remembered last, unless another is remembered by now.
  void RememberStoredItemClassName(const char* storedUtf8, const QString& classID, bool translated);
  Ref<IInstanceData> Instance() const { return fInstance.lock(); }

  std::mutex fMutex;  // guards every member below; never held while foreign code runs
  std::map<QString, std::vector<TClassEntry>> fClasses;
  uint64_t fRegistrations = 0;
  std::unordered_map<QString, Ref<IFactoryClass>> fItemClassByID;
  // The class of the identifier asked for last: the items of one file are nearly all of one or
  // two classes, and the answer is then found without the registry's mutex and without hashing
  // the identifier. Written under fMutex as well (so that a registration, which empties it, is
  // never undone by an answer found before it), read under its own spin lock alone.
  TSpinLock fLastItemClassLock;
  QString fLastItemClassID;
  Ref<IFactoryClass> fLastItemClass;
  // The name an element stored that class under, as UTF-8, and whether it was an old name; known
  // only while it belongs to fLastItemClassID. Under fLastItemClassLock alone.
  QByteArray fLastItemStoredUtf8;
  bool fLastItemStoredTranslated = false;
  bool fLastItemStoredKnown = false;
  std::weak_ptr<IInstanceData> fInstance;
  std::shared_ptr<TBuiltInKinds> fBuiltInKinds;
  TFileImportOptions fFileImportOptions;
  TPlaylistItemType fDefaultItemType = pitUnknown;
  QString fVMDFolder;
  TStringList fPlaylistFileExtensions;
  TStringList fAudioFileExtensions;
};

}  // namespace velora
