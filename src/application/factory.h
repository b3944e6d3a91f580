// The instance's class factory: the registry of pluggable classes by the identifier (GUID text) of
// the interface their objects implement, each kind's classes in priority order (equal priorities
// in registration order). Code asks it for an object of a kind by index (0 = highest priority) or
// by the class identifier stored in files, or for the list of classes to offer in a menu. It also
// builds stored items from XML and from the value tree, and keeps the file-import settings and the
// audio and playlist file extensions.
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
#include <vector>

#include "application/factory_class.h"
#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "framework/string_list.h"

namespace velora {

class IActionList;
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

// The factory's built-in kinds whose classes live in libraries above this one (the playlist model
// makes action lists, playlists and event lists). Such a library plugs in one creator per kind
// once, at program start and in tests, before any instance asks for one; a later registration of
// the same kind replaces the earlier one. Creating a kind nobody plugged in raises EFactoryError.
inline const QString kBuiltInActionList = QStringLiteral("ActionList");
using TBuiltInCreator = std::function<Ref<IInterface>(const Ref<IInstanceData>&)>;
void RegisterBuiltInCreator(const QString& iKind, TBuiltInCreator iCreator);
bool HasBuiltInCreator(const QString& iKind);
// A new object of the built-in kind for the instance.
Ref<IInterface> CreateBuiltIn(const QString& iKind, const Ref<IInstanceData>& iInstance);
// The same, as interface I; EIntfCastError when the plugged-in class does not implement it.
template <class I>
Ref<I> CreateBuiltInAs(const QString& iKind, const Ref<IInstanceData>& iInstance) {
  auto object = std::dynamic_pointer_cast<I>(CreateBuiltIn(iKind, iInstance));
  if (!object) throw EIntfCastError(QStringLiteral("Interface not supported"));
  return object;
}

// The first class that supports the identifier makes the object; "Unknown class: %s" otherwise.
Ref<IInterface> CreateInstanceByClassID(const std::vector<Ref<IFactoryClass>>& classes,
                                        const Ref<IInstanceData>& instance, const QString& classID);

class IFactory : public virtual IInterface {
public:
  static constexpr const char* IID = "{A541E681-9795-469C-8303-E40C637A923E}";

  // A new empty action list of the instance.
  virtual Ref<IActionList> CreateActionList() = 0;
  virtual Ref<IStrings> CreateStrings() = 0;
  // A stored item: the element names its class (old files), or "PlaylistItem" carries it in the
  // attribute "Class". Old identifiers are translated and the item is told the stored one. Errors
  // of both builders leave a bug report in debug mode before they reach the caller.
  virtual Ref<ISerializable> CreatePlaylistItemFromXML(const Ref<ISXMLNode>& iNode) = 0;
  virtual Ref<ISerializable> CreatePlaylistItemFromXMLString(const QString& iXML) = 0;
  // The tree form, class in the member "Class" ("Invalid playlist item class: %s").
  virtual Ref<ISerializable> CreatePlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) = 0;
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
  // Reads the file-import options and the sidecar folder from the main category. The factory
  // keeps only a weak reference to its instance, which owns it.
  TFactory(std::weak_ptr<IInstanceData> instance, IConfiguration& configuration);
  TFactory(const TFactory&) = delete;
  TFactory& operator=(const TFactory&) = delete;

  Ref<IActionList> CreateActionList() override;
  Ref<IStrings> CreateStrings() override;
  Ref<ISerializable> CreatePlaylistItemFromXML(const Ref<ISXMLNode>& iNode) override;
  Ref<ISerializable> CreatePlaylistItemFromXMLString(const QString& iXML) override;
  Ref<ISerializable> CreatePlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue) override;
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
  QString GetVMDFolder() override;
  void SetVMDFolder(const QString& iValue) override;
  void RegisterAudioFileExtension(const QString& iExtension) override;
  Ref<IStrings> GetAudioFileExtensions() override;
  bool IsAudioFile(const QString& iFilename) override;
  bool IsPlaylistFile(const QString& iFilename) override;

private:
  struct TClassEntry {
    Ref<IFactoryClass> TheClass;
    int Priority;
  };
  Ref<ISerializable> BuildPlaylistItemFromXML(const Ref<ISXMLNode>& iNode);
  Ref<ISerializable> BuildPlaylistItemFromPersistentObject(const Ref<IPersistentObject>& iValue);
  // The class at `index` of the kind (taken under the lock, used after it); empty when the kind
  // has no list and `mustExist` is false.
  Ref<IFactoryClass> ClassAt(const QString& guid, int index, bool mustExist);
  Ref<IInstanceData> Instance() const { return fInstance.lock(); }

  std::mutex fMutex;  // guards every member below; never held while foreign code runs
  std::map<QString, std::vector<TClassEntry>> fClasses;
  std::weak_ptr<IInstanceData> fInstance;
  TFileImportOptions fFileImportOptions;
  QString fVMDFolder;
  TStringList fPlaylistFileExtensions;
  TStringList fAudioFileExtensions;
};

}  // namespace velora
