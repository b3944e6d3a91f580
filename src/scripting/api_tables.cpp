// The native tables of the shared script API: which native kind each declared interface is, and
// the native entry of each of its methods that has one (the others are listed in
// units/unimplemented.txt and answer "Method ... is not implemented").
#include "application/actions.h"
#include "application/audio_device.h"
#include "application/config_object.h"
#include "application/config_object_list.h"
#include "application/database.h"
#include "application/device_lists.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/factory_class.h"
#include "application/file_data.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "application/remote_controller.h"
#include "application/serial_ports.h"
#include "application/standard_attributes.h"
#include "engine/tags/album_art_service.h"
#include "framework/base_list.h"
#include "framework/config_string_list.h"
#include "framework/mutex.h"
#include "framework/observable_list.h"
#include "framework/persistent_storage.h"
#include "framework/serializable_list.h"
#include "framework/serializable_object.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "framework/update_object.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/audio_source.h"
#include "model/container_items.h"
#include "model/cue_data.h"
#include "model/database_actions.h"
#include "model/envelope.h"
#include "model/event_list.h"
#include "model/file_item.h"
#include "model/inline_data.h"
#include "model/item_metadata.h"
#include "model/mixer_control.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/playlist_enumerator.h"
#include "model/playlist_item.h"
#include "model/playout_instance.h"
#include "model/recycle_bin.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "musicdb/playlist_version_info.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_page.h"
#include "playout/cartwall_player.h"
#include "playout/ordinary_player_control.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"
#include "playout/source_control.h"
#include "script/velora_script.h"
#include "scripting/api_binding.h"
#include "scripting/script_locks.h"
#include "scripting/db_script_plugin.h"
#include "scripting/interface_list.h"

namespace velora::scripting {

namespace {

// Ties each interface name that scripts use to a native kind: the template argument is the C++
// type, the string is the script's name for it. The compiler checks the type but not the text, so
// a misspelt name still builds and just names something else. The same strings return as the first
// argument of Bind and BindCode further down, and both spellings have to agree for an interface
// and its methods to meet. An interface new to scripts needs a line here as well as its method
// entries.
void RegisterInterfaces() {
  BindInterface<IObservable>("IObservable");
  BindInterface<IUpdateObject>("IUpdateObject");
  // The methods behind this name come from BindScriptLockMethods, which RegisterMethods calls
  // first, and not from Bind lines like the other interfaces'. Entering a lock method with a plain
  // Bind would bypass the record of what a call has taken, which is what allows a forgotten lock
  // to be released.
  BindInterface<IMutex>("IMutex");
  BindInterface<ISerializable>("ISerializable");
  // Enumerators are objects a script holds between two steps of a loop, so they need a kind of
  // their own just like the lists they walk. Five are named in this function: this one and those
  // of IStrings, IPlaylist, ISXMLNodeList and IPersistentArray. Each gets the same two entries
  // later, GetCurrent and MoveNext.
  BindInterface<IBaseListEnumerator>("IBaseListEnumerator");
  BindInterface<IBaseList>("IBaseList");
  BindInterface<IObservableList>("IObservableList");
  BindInterface<ISerializableList>("ISerializableList");
  BindInterface<IStringsEnumerator>("IStringsEnumerator");
  BindInterface<IStrings>("IStrings");
  BindInterface<IFactory>("IFactory");
  BindInterface<IPlaylistItem>("IPlaylistItem");
  BindInterface<IFilePlaylistItem>("IFilePlaylistItem");
  BindInterface<IPlaylist>("IPlaylist");
  BindInterface<IPlaylistEnumerator>("IPlaylistEnumerator");
  // The kind is the interface IPlaybackControl, while the method entries under this name point at
  // members of the class TPlaybackControl. An object that implements the interface without being a
  // TPlaybackControl would match the kind named here but not the class its methods are taken from.
  BindInterface<IPlaybackControl>("IPlaybackControl");
  BindInterface<IPlayerControl>("IPlayerControl");
  BindInterface<IPlaylistPlayerControl>("IPlaylistPlayerControl");
  BindInterface<IPlayoutInstance>("IPlayoutInstance");
  BindInterface<ICartwallControl>("ICartwallControl");
  BindInterface<ICartwallPageControlList>("ICartwallPageControlList");
  BindInterface<ICartwallPageControl>("ICartwallPageControl");
  BindInterface<ICartPlayerControl>("ICartPlayerControl");
  BindInterface<ICartwallItem>("ICartwallItem");
  BindInterface<IAudioCartwallItem>("IAudioCartwallItem");
  BindInterface<ICartwallItemList>("ICartwallItemList");
  BindInterface<ISourceControl>("ISourceControl");
  // The one line in this function where the two names differ: the native type is
  // IInstanceServices, but scripts know it as IInstanceData. Every later entry for the instance
  // has to use the script's name in its string and the native name in its member pointer. Writing
  // "IInstanceServices" as the string would compile and file the method under a name that this
  // function does not give a kind.
  BindInterface<IInstanceServices>("IInstanceData");
  BindInterface<IComPort>("IComPort");
  BindInterface<IAudioDevice>("IAudioDevice");
  BindInterface<IPlaybackDevice>("IPlaybackDevice");
  // No method in this file is entered under this name. The line is still needed to say which
  // native type a script's IRecordDevice stands for. What the file enters for devices in general,
  // such as GetID and GetDisplayName, goes under IAudioDevice.
  BindInterface<IRecordDevice>("IRecordDevice");
  BindInterface<IAudioDeviceList>("IAudioDeviceList");
  BindInterface<IPlaybackDeviceList>("IPlaybackDeviceList");
  BindInterface<IRecordDeviceList>("IRecordDeviceList");
  BindInterface<IConfigValuesList>("IConfigValuesList");
  BindInterface<IConfigValues>("IConfigValues");
  BindInterface<IConfiguration>("IConfiguration");
  BindInterface<IDatabaseList>("IDatabaseList");
  BindInterface<IDatabase>("IDatabase");
  BindInterface<IDatabaseTree>("IDatabaseTree");
  BindInterface<IRemoteController>("IRemoteController");
  BindInterface<ILogger>("ILogger");
  BindInterface<ILogEntry>("ILogEntry");
  BindInterface<IMixer>("IMixer");
  BindInterface<IEventList>("IEventList");
  BindInterface<IEventListItem>("IEventListItem");
  BindInterface<IActionList>("IActionList");
  BindInterface<IAction>("IAction");
  BindInterface<IMultiPlaylist>("IMultiPlaylist");
  BindInterface<IPlaylistItemMetadata>("IPlaylistItemMetadata");
  BindInterface<ICommandPlaylistItem>("ICommandPlaylistItem");
  // Breaks, and the silence and dummy items below, get a kind here but no method entry of their
  // own in this file. Their names are told apart by native type alone; members such as title and
  // duration are entered under IPlaylistItem. Removing the line because nothing else here refers
  // to it would take away the link between the script name and its type.
  BindInterface<IBreakPlaylistItem>("IBreakPlaylistItem");
  BindInterface<ISilencePlaylistItem>("ISilencePlaylistItem");
  BindInterface<IDummyPlaylistItem>("IDummyPlaylistItem");
  BindInterface<IStreamPlaylistItem>("IStreamPlaylistItem");
  BindInterface<ICartwallPagePlaylistItem>("ICartwallPagePlaylistItem");
  BindInterface<IContainerPlaylistItem>("IContainerPlaylistItem");
  BindInterface<IInlineData>("IInlineData");
  BindInterface<IAlbumArtService>("IAlbumArtService");
  BindInterface<IModuleList>("IModuleList");
  BindInterface<IModule>("IModule");
  BindInterface<IFactoryClass>("IFactoryClass");
  BindInterface<ISXMLNode>("ISXMLNode");
  BindInterface<ISXMLNodeList>("ISXMLNodeList");
  BindInterface<ISXMLNodeListEnumerator>("ISXMLNodeListEnumerator");
  BindInterface<ISXMLDocument>("ISXMLDocument");
  BindInterface<ISQLResultSet>("ISQLResultSet");
  BindInterface<ISQLPreparedStatement>("ISQLPreparedStatement");
  BindInterface<ISQLConnection>("ISQLConnection");
  BindInterface<IPersistentStorage>("IPersistentStorage");
  BindInterface<IPersistentNull>("IPersistentNull");
  BindInterface<IPersistentNumber>("IPersistentNumber");
  BindInterface<IPersistentString>("IPersistentString");
  BindInterface<IPersistentBoolean>("IPersistentBoolean");
  BindInterface<IPersistentArrayEnumerator>("IPersistentArrayEnumerator");
  BindInterface<IPersistentArray>("IPersistentArray");
  BindInterface<IPersistentObject>("IPersistentObject");
  BindInterface<IContainerLikePlaylistItem>("IContainerLikePlaylistItem");
  BindInterface<IAggregatedPlaylistItem>("IAggregatedPlaylistItem");
  BindInterface<IRegionContainerPlaylistItem>("IRegionContainerPlaylistItem");
  // Three names carry the same six advertising methods: this one and the two playlist item kinds
  // below. They are separate native types with separate entries in RegisterItemKinds, so a change
  // to the advertising members has to be made in three places there.
  BindInterface<IAdContainer>("IAdContainer");
  BindInterface<IAdContainerPlaylistItem>("IAdContainerPlaylistItem");
  BindInterface<IAdRegionContainerPlaylistItem>("IAdRegionContainerPlaylistItem");
  BindInterface<IMultiTrackContainerPlaylistItem>("IMultiTrackContainerPlaylistItem");
  BindInterface<INewsContainerPlaylistItem>("INewsContainerPlaylistItem");
  BindInterface<ILiveFeedPlaylistItem>("ILiveFeedPlaylistItem");
  BindInterface<IPersistentPlaylistItemMetadata>("IPersistentPlaylistItemMetadata");
  BindInterface<IMultiPlaylistItemMetadata>("IMultiPlaylistItemMetadata");
  BindInterface<IPlaybackControlItemMetadata>("IPlaybackControlItemMetadata");
  BindInterface<IRecycleBinPlaylist>("IRecycleBinPlaylist");
  BindInterface<IStandardAttribute>("IStandardAttribute");
  BindInterface<IStandardAttributeList>("IStandardAttributeList");
  BindInterface<IFileManager>("IFileManager");
  BindInterface<IBaseConfigObject>("IBaseConfigObject");
  BindInterface<IConfigObject>("IConfigObject");
  BindInterface<ICartwallTrigger>("ICartwallTrigger");
  BindInterface<ICartwallTriggerList>("ICartwallTriggerList");
  BindInterface<ICueData>("ICueData");
  BindInterface<ICueDataItem>("ICueDataItem");
  BindInterface<ITrackCueDataItem>("ITrackCueDataItem");
  BindInterface<IActionsCueDataItem>("IActionsCueDataItem");
  BindInterface<IEnvelope>("IEnvelope");
  BindInterface<IEnvelopePoint>("IEnvelopePoint");
  // IPersistent and ISerializable are two distinct native types that both offer Load and Save.
  // Entries for string lists take the pair from IPersistent and entries for serializable lists
  // take it from ISerializable, so the two must not be swapped when entries are moved about.
  BindInterface<IPersistent>("IPersistent");
  BindInterface<IDatabaseAction>("IDatabaseAction");
  BindInterface<ISerializableListMetadata>("ISerializableListMetadata");
  BindInterface<IConfigObjectList>("IConfigObjectList");
  BindInterface<IRemoteList>("IRemoteList");
  BindInterface<ILogEntryList>("ILogEntryList");
  BindInterface<ISerialPortManager>("ISerialPortManager");
  BindInterface<IPlaylistVersionInfo>("IPlaylistVersionInfo");
  BindInterface<IFileData>("IFileData");
  // IInterfaceList, despite the similar name, has no line here. BindInterface takes one native
  // type, and a script's interface list may be either of two unrelated ones, so
  // RegisterInterfaceLists enters that kind itself with a test that accepts both.
  BindInterface<ILogInterfaceList>("ILogInterfaceList");
}

// Objects the instance holds by plain pointer are handed out sharing the instance's ownership.
template <class T>
void BindInstancePart(const std::string& iMethod, T* (IInstanceServices::*fn)()) {
  // The handler is stored and runs long after this function has returned, so it captures the
  // member pointer by value. T is deduced from the getter's return type, which lets one helper
  // serve the factory and the module list alike. The parameter type admits only getters that take
  // no arguments and return a bare pointer; a getter that returns a Ref belongs in an ordinary
  // Bind.
  BindCode<IInstanceServices>("IInstanceData", iMethod, [fn](IInstanceServices& services, script::NativeCall& c) {
    // Shared ownership is taken from the concrete instance class, since shared_from_this is called
    // on TInstanceData and not on the services interface. The cast can fail when some other class
    // implements IInstanceServices; the script then gets a native error and the getter is not
    // called at all.
    auto* instance = dynamic_cast<TInstanceData*>(&services);
    if (!instance) throw script::NativeError{"Interface not supported"};
    // The call goes through a member pointer, so if the getter is virtual the object's own
    // override still answers. The result is a borrowed pointer that says nothing about how long
    // the part lives; the next line supplies that.
    T* part = (services.*fn)();
    // The Ref points at the part but counts as an owner of the whole instance, so a script that
    // keeps the factory in a variable keeps the instance alive too. Giving the part a Ref of its
    // own would make a second owner, and the last script variable to go would delete an object the
    // instance still holds. A null part becomes an entirely empty Ref, which holds no share of the
    // instance. shared_from_this requires that the instance is already owned by a shared pointer.
    c.ReturnObject(Wrap(part ? Ref<T>(instance->shared_from_this(), part) : Ref<T>()));
  });
}

// The items' kinds beyond the plain ones: containers and their parts, region and advertising
// containers, news containers and live feeds, and the entries' metadata.
void RegisterItemKinds() {
  // An entry is found by interface and method name together, so the same method name may appear
  // under many interfaces without clashing. GetPlaylist, for example, is entered here, for
  // IMultiTrackContainerPlaylistItem and IContainerPlaylistItem, and also for IEventListItem,
  // IAction and IDatabase. Each of those lines takes its pointer from its own interface; copying a
  // line and changing only the string would call the wrong type's member.
  Bind("IContainerLikePlaylistItem", "GetPlaylist", &IContainerLikePlaylistItem::GetPlaylist);
  Bind("IAggregatedPlaylistItem", "GetMultiPlaylist", &IAggregatedPlaylistItem::GetMultiPlaylist);
  Bind("IAggregatedPlaylistItem", "GetCachedMultiPlaylist", &IAggregatedPlaylistItem::GetCachedMultiPlaylist);
  // HasContent and GetContent have no Set entry beside them, whereas the fill method and the
  // filler are entered as pairs. When a property gains a setter natively, scripts see it only
  // after a second line is added, because getter and setter are two unrelated entries as far as
  // the tables go.
  Bind("IRegionContainerPlaylistItem", "HasContent", &IRegionContainerPlaylistItem::HasContent);
  Bind("IRegionContainerPlaylistItem", "GetContent", &IRegionContainerPlaylistItem::GetContent);
  Bind("IRegionContainerPlaylistItem", "GetAutoFillMethod", &IRegionContainerPlaylistItem::GetAutoFillMethod);
  Bind("IRegionContainerPlaylistItem", "SetAutoFillMethod", &IRegionContainerPlaylistItem::SetAutoFillMethod);
  Bind("IRegionContainerPlaylistItem", "GetFiller", &IRegionContainerPlaylistItem::GetFiller);
  Bind("IRegionContainerPlaylistItem", "SetFiller", &IRegionContainerPlaylistItem::SetFiller);
  // Database, slot and block each have a getter and a setter, which makes the six lines repeated
  // for the two item kinds below. The string and the class in the member pointer must change
  // together from one block to the next.
  Bind("IAdContainer", "GetAdDatabase", &IAdContainer::GetAdDatabase);
  Bind("IAdContainer", "SetAdDatabase", &IAdContainer::SetAdDatabase);
  Bind("IAdContainer", "GetAdSlot", &IAdContainer::GetAdSlot);
  Bind("IAdContainer", "SetAdSlot", &IAdContainer::SetAdSlot);
  Bind("IAdContainer", "GetAdBlock", &IAdContainer::GetAdBlock);
  Bind("IAdContainer", "SetAdBlock", &IAdContainer::SetAdBlock);
  Bind("IAdContainerPlaylistItem", "GetAdDatabase", &IAdContainerPlaylistItem::GetAdDatabase);
  Bind("IAdContainerPlaylistItem", "SetAdDatabase", &IAdContainerPlaylistItem::SetAdDatabase);
  Bind("IAdContainerPlaylistItem", "GetAdSlot", &IAdContainerPlaylistItem::GetAdSlot);
  Bind("IAdContainerPlaylistItem", "SetAdSlot", &IAdContainerPlaylistItem::SetAdSlot);
  Bind("IAdContainerPlaylistItem", "GetAdBlock", &IAdContainerPlaylistItem::GetAdBlock);
  Bind("IAdContainerPlaylistItem", "SetAdBlock", &IAdContainerPlaylistItem::SetAdBlock);
  // The member pointer is written with this interface's name even if the member is inherited. C++
  // then gives the pointer the type of the class that declares the member, so what Bind deduces
  // may be a base class and not the class spelled here. The string is what decides the script
  // interface.
  Bind("IAdRegionContainerPlaylistItem", "GetAdDatabase", &IAdRegionContainerPlaylistItem::GetAdDatabase);
  Bind("IAdRegionContainerPlaylistItem", "SetAdDatabase", &IAdRegionContainerPlaylistItem::SetAdDatabase);
  Bind("IAdRegionContainerPlaylistItem", "GetAdSlot", &IAdRegionContainerPlaylistItem::GetAdSlot);
  Bind("IAdRegionContainerPlaylistItem", "SetAdSlot", &IAdRegionContainerPlaylistItem::SetAdSlot);
  Bind("IAdRegionContainerPlaylistItem", "GetAdBlock", &IAdRegionContainerPlaylistItem::GetAdBlock);
  Bind("IAdRegionContainerPlaylistItem", "SetAdBlock", &IAdRegionContainerPlaylistItem::SetAdBlock);
  // A multi-track container gets its own GetPlaylist line, separate from the ones for
  // IContainerPlaylistItem and IContainerLikePlaylistItem. The three strings are three different
  // table entries, so removing one of them as a duplicate would take the method away from that
  // name.
  Bind("IMultiTrackContainerPlaylistItem", "GetPlaylist", &IMultiTrackContainerPlaylistItem::GetPlaylist);
  Bind("INewsContainerPlaylistItem", "GetContent", &INewsContainerPlaylistItem::GetContent);
  Bind("INewsContainerPlaylistItem", "GetItem", &INewsContainerPlaylistItem::GetItem);
  Bind("INewsContainerPlaylistItem", "SetItem", &INewsContainerPlaylistItem::SetItem);
  // A live feed's device index, delay and fade-in are entered as getter and setter pairs.
  // SetFadeIn and GetFadeIn also exist under IStreamPlaylistItem, with pointers to that
  // interface's own members; the matching names do not make the two kinds interchangeable.
  Bind("ILiveFeedPlaylistItem", "GetRecordDeviceIndex", &ILiveFeedPlaylistItem::GetRecordDeviceIndex);
  Bind("ILiveFeedPlaylistItem", "SetRecordDeviceIndex", &ILiveFeedPlaylistItem::SetRecordDeviceIndex);
  Bind("ILiveFeedPlaylistItem", "GetDelay", &ILiveFeedPlaylistItem::GetDelay);
  Bind("ILiveFeedPlaylistItem", "SetDelay", &ILiveFeedPlaylistItem::SetDelay);
  Bind("ILiveFeedPlaylistItem", "GetFadeIn", &ILiveFeedPlaylistItem::GetFadeIn);
  Bind("ILiveFeedPlaylistItem", "SetFadeIn", &ILiveFeedPlaylistItem::SetFadeIn);
  // Entry metadata is spread over several interfaces, and a script reaches a value by the name of
  // the interface that declares it. Unique ID, state and flags are here; level, region, expansion
  // and offset are under IMultiPlaylistItemMetadata; status flags, start time and calculated
  // duration are under IPlaylistItemMetadata in RegisterMethods. GetFlags here and GetStatusFlags
  // there are therefore different entries on different types.
  Bind("IPersistentPlaylistItemMetadata", "GetUniqueID", &IPersistentPlaylistItemMetadata::GetUniqueID);
  Bind("IPersistentPlaylistItemMetadata", "SetUniqueID", &IPersistentPlaylistItemMetadata::SetUniqueID);
  Bind("IPersistentPlaylistItemMetadata", "GetState", &IPersistentPlaylistItemMetadata::GetState);
  Bind("IPersistentPlaylistItemMetadata", "SetState", &IPersistentPlaylistItemMetadata::SetState);
  Bind("IPersistentPlaylistItemMetadata", "GetFlags", &IPersistentPlaylistItemMetadata::GetFlags);
  Bind("IPersistentPlaylistItemMetadata", "SetFlags", &IPersistentPlaylistItemMetadata::SetFlags);
  Bind("IMultiPlaylistItemMetadata", "GetLevel", &IMultiPlaylistItemMetadata::GetLevel);
  Bind("IMultiPlaylistItemMetadata", "SetLevel", &IMultiPlaylistItemMetadata::SetLevel);
  Bind("IMultiPlaylistItemMetadata", "GetRegion", &IMultiPlaylistItemMetadata::GetRegion);
  Bind("IMultiPlaylistItemMetadata", "SetRegion", &IMultiPlaylistItemMetadata::SetRegion);
  Bind("IMultiPlaylistItemMetadata", "GetExpanded", &IMultiPlaylistItemMetadata::GetExpanded);
  Bind("IMultiPlaylistItemMetadata", "SetExpanded", &IMultiPlaylistItemMetadata::SetExpanded);
  Bind("IMultiPlaylistItemMetadata", "GetOffset", &IMultiPlaylistItemMetadata::GetOffset);
  Bind("IMultiPlaylistItemMetadata", "SetOffset", &IMultiPlaylistItemMetadata::SetOffset);
  // A multi-playlist's entries have the multi-playlist's metadata; its regions are a set of bytes.
  Bind("IMultiPlaylist", "GetMetadata", &IMultiPlaylist::GetMultiMetadata);
  // The cast spells out the exact member wanted: no arguments, not const, returning TSetOfByte.
  // Bind deduces its types from the pointer, and the address of an overloaded name has no single
  // type to deduce from until a signature is chosen. It also turns a native signature change into
  // a compile error at this line. IPlaylistItem and IPlaylist have GetRegions entries too, which
  // take the address without a cast.
  Bind("IMultiPlaylist", "GetRegions", static_cast<TSetOfByte (IMultiPlaylist::*)()>(&IMultiPlaylist::GetRegions));
  // The control is entered as a getter and setter pair on the entry's metadata. The setter takes
  // an object argument from the script, so this is one of the entries where a script hands a
  // native object back to native code and does not merely read one.
  Bind("IPlaybackControlItemMetadata", "GetSourceControl", &IPlaybackControlItemMetadata::GetSourceControl);
  Bind("IPlaybackControlItemMetadata", "SetSourceControl", &IPlaybackControlItemMetadata::SetSourceControl);
}

// The instance's parts: its factory and modules, its recycle bin, its standard attributes and its
// file manager.
void RegisterInstanceParts() {
  // The factory and the modules go through the helper because their getters return bare pointers.
  // Entering one of them with Bind would lose the share in the instance's ownership that the
  // helper attaches to the result.
  BindInstancePart("GetFactory", &IInstanceServices::GetFactory);
  BindInstancePart("GetModules", &IInstanceServices::GetModules);
  // The recycle bin, the standard attributes and the file manager use the ordinary Bind, which
  // passes on whatever the getter returns. When a new part of the instance is added, the getter's
  // return type decides between the two forms: a bare pointer calls for BindInstancePart.
  Bind("IInstanceData", "GetRecycleBin", &IInstanceServices::GetRecycleBin);
  Bind("IInstanceData", "GetStandardAttributes", &IInstanceServices::GetStandardAttributes);
  Bind("IInstanceData", "GetFileManager", &IInstanceServices::GetFileManager);
  // The size limit is the only thing entered under the recycle bin's own name. Items, counts and
  // the other list members are entered under IPlaylist and IBaseList, so nothing else is repeated
  // here.
  Bind("IRecycleBinPlaylist", "GetMaxSize", &IRecycleBinPlaylist::GetMaxSize);
  Bind("IRecycleBinPlaylist", "SetMaxSize", &IRecycleBinPlaylist::SetMaxSize);
  Bind("IStandardAttribute", "GetName", &IStandardAttribute::GetName);
  Bind("IStandardAttribute", "SetName", &IStandardAttribute::SetName);
  Bind("IStandardAttribute", "GetKind", &IStandardAttribute::GetKind);
  Bind("IStandardAttribute", "SetKind", &IStandardAttribute::SetKind);
  // GetValues has no setter, while name and kind have one each. A script that wants other values
  // has to work on the object GetValues returns, or merge whole lists through the Merge entry of
  // IStandardAttributeList.
  Bind("IStandardAttribute", "GetValues", &IStandardAttribute::GetValues);
  Bind("IStandardAttributeList", "GetItem", &IStandardAttributeList::GetItem);
  Bind("IStandardAttributeList", "GetNames", &IStandardAttributeList::GetNames);
  Bind("IStandardAttributeList", "FindByName", &IStandardAttributeList::FindByName);
  Bind("IStandardAttributeList", "Merge", &IStandardAttributeList::Merge);
  Bind("IFileManager", "GetEnabled", &IFileManager::GetEnabled);
  Bind("IFileManager", "SetEnabled", &IFileManager::SetEnabled);
  Bind("IFileManager", "GetOptions", &IFileManager::GetOptions);
  Bind("IFileManager", "SetOptions", &IFileManager::SetOptions);
  Bind("IFileManager", "GetMemoryFileLimit", &IFileManager::GetMemoryFileLimit);
  Bind("IFileManager", "SetMemoryFileLimit", &IFileManager::SetMemoryFileLimit);
  // A file manager can produce the data object whose methods are entered just below.
  // IFilePlaylistItem has a similar entry, CreateFileData, in RegisterMethods, so there are two
  // native routes to file data and a change to one does not affect the other.
  Bind("IFileManager", "CreateFileDataForFile", &IFileManager::CreateFileDataForFile);
  // A file's data as far as scripts can use it (reading into memory by address stays native).
  Bind("IFileData", "GetSize", &IFileData::GetSize);
  // Size, position, waiting and completeness are separate entries because each is a separate
  // native call. Two values read one after the other by a script are therefore two snapshots and
  // need not belong to the same moment if the data changes in between.
  Bind("IFileData", "GetDownloadPosition", &IFileData::GetDownloadPosition);
  Bind("IFileData", "WaitForPosition", &IFileData::WaitForPosition);
  Bind("IFileData", "IsIncomplete", &IFileData::IsIncomplete);
}

// The configuration's reads over several sections, the configured objects (databases among them)
// and the devices' arrays of players and cart wall.
void RegisterConfigurationAndPlayers() {
  // The table for IConfiguration is filled from two functions: the forms ending in Ex here, the
  // plain reads and the writes in RegisterMethods. The two forms need different names because an
  // entry is given a method name and no parameter types, so two overloads of one name could not be
  // told apart.
  Bind("IConfiguration", "ReadStringEx", &IConfiguration::ReadStringEx);
  Bind("IConfiguration", "ReadIntegerEx", &IConfiguration::ReadIntegerEx);
  Bind("IConfiguration", "ReadFloatEx", &IConfiguration::ReadFloatEx);
  Bind("IConfiguration", "ReadOnOffEx", &IConfiguration::ReadOnOffEx);
  Bind("IConfiguration", "ReadColorEx", &IConfiguration::ReadColorEx);
  Bind("IConfiguration", "ReadSectionValuesEx", &IConfiguration::ReadSectionValuesEx);
  // The base configured object offers its configuration, and IConfigObject adds enabled, active
  // and caption under its own name. The split follows the native types, so a new member goes under
  // the interface that declares it.
  Bind("IBaseConfigObject", "GetConfig", &IBaseConfigObject::GetConfig);
  Bind("IBaseConfigObject", "SetConfig", &IBaseConfigObject::SetConfig);
  Bind("IConfigObject", "GetEnabled", &IConfigObject::GetEnabled);
  Bind("IConfigObject", "SetEnabled", &IConfigObject::SetEnabled);
  Bind("IConfigObject", "GetActive", &IConfigObject::GetActive);
  Bind("IConfigObject", "SetActive", &IConfigObject::SetActive);
  // The caption is entered as a getter only, unlike enabled and active above it. For databases
  // there is a separate route to a chosen text: GetCustomCaption and SetCustomCaption, entered
  // under IDatabase in RegisterMethods.
  Bind("IConfigObject", "GetCaption", &IConfigObject::GetCaption);
  // These two lines complete the IDatabase entries that RegisterMethods begins. GetCaption is
  // entered again here although IConfigObject has one, since the string names a different
  // interface and the pointer is spelled with IDatabase.
  Bind("IDatabase", "GetCaption", &IDatabase::GetCaption);
  Bind("IDatabase", "GetStandardAttributes", &IDatabase::GetStandardAttributes);
  Bind("ICartwallTriggerList", "GetItem", &ICartwallTriggerList::GetItem);
  Bind("ICartwallControl", "GetActivePagePlayerStates", &ICartwallControl::GetActivePagePlayerStates);
  // The pointer is to TPlaybackControl, as in the other playback control entries, while
  // BuildSource below is taken from the interface IPlaylistItem. A member that exists only on the
  // class can be entered this way without widening the interface, at the price of tying the entry
  // to that class.
  Bind("IPlaybackControl", "PlayItemDetached", &TPlaybackControl::PlayItemDetached);
  Bind("IPlaylistItem", "BuildSource", &IPlaylistItem::BuildSource);
}

// An item's cue points (tracks, actions) and its volume envelope.
void RegisterCueDataAndEnvelopes() {
  // Cue points form a small hierarchy in the tables: ICueData is the list, ICueDataItem has what
  // any cue point offers, and the track and action kinds add their own members under their own
  // names. Position is settable for any kind; description and parameters have getters only.
  Bind("ICueData", "GetItem", &ICueData::GetItem);
  Bind("ICueData", "LoadFromCueSheet", &ICueData::LoadFromCueSheet);
  Bind("ICueDataItem", "GetDescription", &ICueDataItem::GetDescription);
  Bind("ICueDataItem", "GetPosition", &ICueDataItem::GetPosition);
  Bind("ICueDataItem", "SetPosition", &ICueDataItem::SetPosition);
  Bind("ICueDataItem", "GetParameters", &ICueDataItem::GetParameters);
  // Title, artist, file name and database ID repeat names known from IPlaylistItem and
  // IFilePlaylistItem, but they belong to the cue point and not to the item around it. Setting the
  // title here calls the cue point's member and leaves IPlaylistItem::SetTitle out of it.
  Bind("ITrackCueDataItem", "GetTitle", &ITrackCueDataItem::GetTitle);
  Bind("ITrackCueDataItem", "SetTitle", &ITrackCueDataItem::SetTitle);
  Bind("ITrackCueDataItem", "GetArtist", &ITrackCueDataItem::GetArtist);
  Bind("ITrackCueDataItem", "SetArtist", &ITrackCueDataItem::SetArtist);
  Bind("ITrackCueDataItem", "GetFilename", &ITrackCueDataItem::GetFilename);
  Bind("ITrackCueDataItem", "SetFilename", &ITrackCueDataItem::SetFilename);
  Bind("ITrackCueDataItem", "GetDatabaseID", &ITrackCueDataItem::GetDatabaseID);
  Bind("ITrackCueDataItem", "SetDatabaseID", &ITrackCueDataItem::SetDatabaseID);
  Bind("IActionsCueDataItem", "GetActions", &IActionsCueDataItem::GetActions);
  // An envelope's GetPosition and GetValue share their names with the methods of a single point
  // below. They are the list's own members, so they are written with IEnvelope in both the string
  // and the pointer; a line copied between the two blocks must change both.
  Bind("IEnvelope", "AddPoint", &IEnvelope::AddPoint);
  Bind("IEnvelope", "GetPosition", &IEnvelope::GetPosition);
  Bind("IEnvelope", "GetValue", &IEnvelope::GetValue);
  Bind("IEnvelope", "GetSortedPoints", &IEnvelope::GetSortedPoints);
  Bind("IEnvelope", "GetValueAtPosition", &IEnvelope::GetValueAtPosition);
  Bind("IEnvelope", "GetItem", &IEnvelope::GetItem);
  // RemoveByTag belongs with GetTag and SetTag of the points below: the tag is stored on the
  // point, and the envelope can take points out by it. A script that marks the points it adds can
  // later address them without keeping their indexes, which shift as points come and go.
  Bind("IEnvelope", "RemoveByTag", &IEnvelope::RemoveByTag);
  Bind("IEnvelope", "Merge", &IEnvelope::Merge);
  Bind("IEnvelopePoint", "GetPosition", &IEnvelopePoint::GetPosition);
  Bind("IEnvelopePoint", "SetPosition", &IEnvelopePoint::SetPosition);
  Bind("IEnvelopePoint", "GetValue", &IEnvelopePoint::GetValue);
  Bind("IEnvelopePoint", "SetValue", &IEnvelopePoint::SetValue);
  Bind("IEnvelopePoint", "GetTag", &IEnvelopePoint::GetTag);
  Bind("IEnvelopePoint", "SetTag", &IEnvelopePoint::SetTag);
}

// The lists' and string lists' own forms of what every serializable object does.
void RegisterListSerialization() {
  // Load and Save go under two script names with the same native members: IPersistent itself, and
  // IStrings two lines down. The pointer's class is IPersistent in both, so the native target is
  // the IPersistent side of a string list.
  Bind("IPersistent", "Load", &IPersistent::Load);
  Bind("IPersistent", "Save", &IPersistent::Save);
  Bind("IStrings", "Load", &IPersistent::Load);
  Bind("IStrings", "Save", &IPersistent::Save);
  // The script method is called Clone, but the native member is CloneList. ISerializable::Clone is
  // entered as Clone under ISerializable in RegisterMethods, so the same script word leads to a
  // different native function depending on the interface the script holds. Replacing the pointer
  // with ISerializable::Clone for the sake of symmetry would change what list scripts get back.
  Bind("ISerializableList", "Clone", &ISerializableList::CloneList);
  // These five lines take their pointers from ISerializable although the string names the list
  // interface. They are the same native members that RegisterMethods enters under ISerializable;
  // entering them again makes them available under the list's name. A virtual member called
  // through such a pointer still runs the list's own override.
  Bind("ISerializableList", "LoadFromXML", &ISerializable::LoadFromXML);
  Bind("ISerializableList", "SaveAsXML", &ISerializable::SaveAsXML);
  Bind("ISerializableList", "SaveAsXMLRenamed", &ISerializable::SaveAsXMLRenamed);
  Bind("ISerializableList", "Load", &ISerializable::Load);
  Bind("ISerializableList", "Save", &ISerializable::Save);
  // Every list of the system is serializable; clearing one empties it.
  BindCode<IBaseList>("IBaseList", "Clear", [](IBaseList& list, script::NativeCall&) {
    // This is a cast sideways: IBaseList and ISerializable are separate types, and the conversion
    // succeeds only if the actual object is both. It has to be a dynamic cast because the list
    // reference alone does not tell where, or whether, the object has its serializable side. A
    // list without one ends in the error below, before anything has been changed.
    auto* serializable = dynamic_cast<ISerializable*>(&list);
    if (!serializable) throw script::NativeError{"Interface not supported"};
    // Clear is taken from the serializable side, the same member that RegisterMethods enters as
    // ISerializable's Clear. Both script names therefore have the same effect on one object, and a
    // list class that overrides Clear is emptied by its own code.
    serializable->Clear();
  });
}

// The lists of configured objects (databases, remotes), the log's entries, a list entry's own
// data, the database actions and a database playlist's version.
void RegisterConfiguredLists() {
  // Active state, configuration and section prefix belong to the list as a whole. The entries of
  // the same names under IConfigObject and IBaseConfigObject concern one configured object, so
  // GetActive on the list and on an element are two different calls.
  Bind("IConfigObjectList", "GetActive", &IConfigObjectList::GetActive);
  Bind("IConfigObjectList", "SetActive", &IConfigObjectList::SetActive);
  Bind("IConfigObjectList", "GetConfig", &IConfigObjectList::GetConfig);
  Bind("IConfigObjectList", "SetConfig", &IConfigObjectList::SetConfig);
  Bind("IConfigObjectList", "GetSectionPrefix", &IConfigObjectList::GetSectionPrefix);
  // The common list interface already has GetListItem; kinds with their own GetItem get an extra
  // line such as this one. The pattern repeats through the file for playlists, pages, events,
  // actions and devices, and a new list kind needs the same line if scripts are to call GetItem on
  // it.
  Bind("IRemoteList", "GetItem", &IRemoteList::GetItem);
  Bind("ILogEntryList", "GetItem", &ILogEntryList::GetItem);
  // A log entry list has GetEntryCount besides the GetCount entered under IBaseList. Both remain
  // available, since they are separate names on separate interfaces, and a script's choice decides
  // which native member is asked.
  Bind("ILogEntryList", "GetEntryCount", &ILogEntryList::GetEntryCount);
  Bind("ILogInterfaceList", "GetItem", &ILogInterfaceList::GetItem);
  // Starting, stopping and writing the log exist both on this list and on the logger. StartLog and
  // SystemLog appear under ILogger as well, where the start and stop pair also has forms beginning
  // with Internal. The entries go to different native members, so renaming one side does not
  // rename the other.
  Bind("ILogInterfaceList", "StartLog", &ILogInterfaceList::StartLog);
  Bind("ILogInterfaceList", "StopLog", &ILogInterfaceList::StopLog);
  Bind("ILogInterfaceList", "SystemLog", &ILogInterfaceList::SystemLog);
  Bind("ISerializableListMetadata", "GetTag", &ISerializableListMetadata::GetTag);
  Bind("ISerializableListMetadata", "SetTag", &ISerializableListMetadata::SetTag);
  // ReleaseOwner is a plain call and no counterpart to a getter here: this interface has no
  // GetOwner entry, whereas IUpdateObject has GetOwner and SetOwner. Only the tag is entered as a
  // readable and writable pair.
  Bind("ISerializableListMetadata", "ReleaseOwner", &ISerializableListMetadata::ReleaseOwner);
  Bind("IDatabaseAction", "GetDatabaseID", &IDatabaseAction::GetDatabaseID);
  Bind("IDatabaseAction", "SetDatabaseID", &IDatabaseAction::SetDatabaseID);
  Bind("IDatabaseAction", "GetSubPlaylist", &IDatabaseAction::GetSubPlaylist);
  Bind("IDatabaseAction", "SetSubPlaylist", &IDatabaseAction::SetSubPlaylist);
  // Version, user, computer and time of an edit are four independent pairs. A script that records
  // an edit makes a separate call for each value it sets, and a value it leaves out keeps whatever
  // the object held before.
  Bind("IPlaylistVersionInfo", "GetVersion", &IPlaylistVersionInfo::GetVersion);
  Bind("IPlaylistVersionInfo", "SetVersion", &IPlaylistVersionInfo::SetVersion);
  Bind("IPlaylistVersionInfo", "GetEditUser", &IPlaylistVersionInfo::GetEditUser);
  Bind("IPlaylistVersionInfo", "SetEditUser", &IPlaylistVersionInfo::SetEditUser);
  Bind("IPlaylistVersionInfo", "GetEditComputer", &IPlaylistVersionInfo::GetEditComputer);
  Bind("IPlaylistVersionInfo", "SetEditComputer", &IPlaylistVersionInfo::SetEditComputer);
  Bind("IPlaylistVersionInfo", "GetEditTime", &IPlaylistVersionInfo::GetEditTime);
  Bind("IPlaylistVersionInfo", "SetEditTime", &IPlaylistVersionInfo::SetEditTime);
}

// The lists of interfaces scripts see: the lists calls hand out, and the lists of configuration
// values, which offer reading, adding, deleting and clearing.
template <class R, class... A>
void BindListMethod(const std::string& iMethod, R (TInterfaceList::*fn)(A...),
                    std::function<void(IConfigValuesList&, script::NativeCall&)> iValues = {}) {
  // The method is entered straight into the tables, since one script name has to serve two
  // unrelated native types and the other helpers are given a single one. Both callables are
  // captured by value, because the handler outlives this call and its parameters. R and A come
  // from the member pointer alone; iValues mentions no template parameter, so a lambda can be
  // passed and converted to the std::function.
  TApiTables::Building().AddMethod("IInterfaceList", iMethod, [fn, iValues](IInterface& o, script::NativeCall& c) {
    // The ordinary interface list is tried first and answers completely: Invoke calls the member
    // with arguments taken from the call and the handler returns. The code for configuration
    // values is not reached for such an object, even if the method was registered with a function
    // for it.
    if (auto* list = dynamic_cast<TInterfaceList*>(&o)) return binding_detail::Invoke(*list, fn, c);
    auto* values = dynamic_cast<IConfigValuesList*>(&o);
    // Two cases share this error. Either the object is neither kind of list, or it is a list of
    // configuration values and the method was registered without a function for that kind. An
    // omitted third argument is an empty std::function, which tests as false; calling it would
    // throw std::bad_function_call, so the test has to come before the call below.
    if (!values || !iValues) throw script::NativeError{"Interface not supported"};
    iValues(*values, c);
  });
}

// Several objects at once come as a list of interfaces.
void RegisterInterfaceLists() {
  // The test says what counts as an IInterfaceList: either native kind is enough. It must name the
  // same two types as the handler in BindListMethod. A kind accepted here but not there would pass
  // for the interface and then fail on every method; a third kind needs a cast in both places.
  TApiTables::Building().AddInterface("IInterfaceList", [](IInterface& o) {
    return dynamic_cast<TInterfaceList*>(&o) != nullptr || dynamic_cast<IConfigValuesList*>(&o) != nullptr;
  });
  // One small function shared by Get, First and Last, so that the three differ only in the index
  // they pass. It captures nothing itself and is copied into each of their handlers, which
  // therefore do not refer to this function's locals after it has returned.
  auto item = [](IConfigValuesList& l, int index) { return l.GetItem(index); };
  // Seven of the seventeen methods carry a second function for configuration values: Get,
  // GetCount, Clear, Delete, First, Add and Last. For an interface list the member pointer is
  // used; for configuration values the script's first argument, number 0, is converted to int and
  // passed as the index. Whether that index is in range is left to GetItem.
  BindListMethod("Get", &TInterfaceList::Get,
                 [item](IConfigValuesList& l, script::NativeCall& c) { c.ReturnObject(Wrap(item(l, int(c.Int(0))))); });
  // There is no third argument, so a list of configuration values answers this method with
  // "Interface not supported". The same goes for the other entries below that end after the member
  // pointer: storing by index, setting capacity or count, exchanging, searching, inserting,
  // removing and locking.
  BindListMethod("GetCapacity", &TInterfaceList::GetCapacity);
  // GetCount returns an integer through the call object, not as a C++ return value: handlers for
  // configuration values return void, and whatever the script is to receive must be put into the
  // call with one of its Return functions.
  BindListMethod("GetCount", &TInterfaceList::GetCount,
                 [](IConfigValuesList& l, script::NativeCall& c) { c.ReturnInt(l.GetCount()); });
  BindListMethod("Put", &TInterfaceList::Put);
  BindListMethod("SetCapacity", &TInterfaceList::SetCapacity);
  BindListMethod("SetCount", &TInterfaceList::SetCount);
  // The call parameter is left unnamed because Clear takes nothing and returns nothing. The list
  // the script holds stays the same object; its contents are cleared in place and no new list is
  // handed out.
  BindListMethod("Clear", &TInterfaceList::Clear, [](IConfigValuesList& l, script::NativeCall&) { l.Clear(); });
  BindListMethod("Delete", &TInterfaceList::Delete,
                 [](IConfigValuesList& l, script::NativeCall& c) { l.Delete(int(c.Int(0))); });
  BindListMethod("Exchange", &TInterfaceList::Exchange);
  // First is the element at index 0 and does not look at the count beforehand. For an empty list
  // the outcome is therefore whatever GetItem gives for index 0, and the same holds for Last,
  // which computes its index from the count.
  BindListMethod("First", &TInterfaceList::First,
                 [item](IConfigValuesList& l, script::NativeCall& c) { c.ReturnObject(Wrap(item(l, 0))); });
  BindListMethod("IndexOf", &TInterfaceList::IndexOf);
  // Add is the one method here where a script's object goes into a configuration list, so its
  // function checks the argument's type itself. For an interface list the member pointer handles
  // the argument instead, and that list's own rules apply.
  BindListMethod("Add", &TInterfaceList::Add, [](IConfigValuesList& l, script::NativeCall& c) {
    Ref<IConfigValues> values = Unwrap<IConfigValues>(c, 0);
    // An argument that does not come out as configuration values leaves the Ref empty. The error
    // is raised before Add, so the list is unchanged when the script sees the failure and no empty
    // element gets into it.
    if (!values) throw script::NativeError{"Interface not supported"};
    l.Add(values);
    // The position of the new element is worked out after the addition, as the last index. With
    // three elements before the call the count becomes 4 and the script receives 3. Taking the
    // count before adding would give the same number only without the subtraction, so the two
    // lines must keep their order. The result relies on Add appending at the end.
    c.ReturnInt(l.GetCount() - 1);
  });
  BindListMethod("Insert", &TInterfaceList::Insert);
  // The last index is the count less one: five elements give index 4. An empty list gives -1,
  // which is passed to GetItem as it stands, without a test here.
  BindListMethod("Last", &TInterfaceList::Last,
                 [item](IConfigValuesList& l, script::NativeCall& c) { c.ReturnObject(Wrap(item(l, l.GetCount() - 1))); });
  BindListMethod("Remove", &TInterfaceList::Remove);
  // Lock and Unlock of an interface list are bound directly to its members. They are not among the
  // methods entered by BindScriptLockMethods at the head of RegisterMethods, as far as this call
  // goes: the pointer leads straight to TInterfaceList, and a script has to pair the two calls.
  BindListMethod("Lock", &TInterfaceList::Lock);
  BindListMethod("Unlock", &TInterfaceList::Unlock);
  // The template argument is the class TPlayoutInstance and not the interface, because the handler
  // calls the class's own GetActivePlayers. The lambda then receives a reference of exactly that
  // type. GetCartwallControl, entered in RegisterMethods, is taken from the class in the same way.
  BindCode<TPlayoutInstance>("IPlayoutInstance", "GetActivePlayers", [](TPlayoutInstance& instance, script::NativeCall& c) {
    // The players are put into a newly made interface list on each call, since a script gets
    // several objects at once in that form. Two calls give two separate list objects, so a script
    // that clears or reorders the one it received does not alter a list obtained earlier.
    c.ReturnObject(Wrap(std::make_shared<TInterfaceList>(instance.GetActivePlayers())));
  });
  // Written as code for two reasons visible in the body: the class ID arrives as a GUID and has to
  // become a QString for the native call, and the result has to be packed into an interface list.
  // The other factory methods need neither and are bound directly in RegisterMethods.
  BindCode<IFactory>("IFactory", "GetClasses", [](IFactory& factory, script::NativeCall& c) {
    // Guid(0) reads the script's first argument as text in a std::string, and fromStdString turns
    // it into a QString. The list is created with make_shared, so the script's reference owns it
    // and it goes away when the last reference does.
    c.ReturnObject(Wrap(std::make_shared<TInterfaceList>(factory.GetClasses(QString::fromStdString(c.Guid(0))))));
  });
}

// Enters the bulk of the methods, grouped by interface. A line has three parts that must fit
// together: the script's interface, the script's method name and the native member. The types of
// arguments and result are deduced from the member pointer, so a changed native signature changes
// the script call without any edit here, while a renamed member stops the build at its line. The
// functions that follow this one in RegisterApiTables add further methods to some of the same
// interfaces.
void RegisterMethods() {
  // The lock methods keep what a call takes, so that a lock a script forgets is released.
  BindScriptLockMethods();
  // Adding and removing an observer are independent entries and nothing at this level pairs them.
  // An observer a script adds stays the script's concern until it makes the matching
  // RemoveObserver call.
  Bind("IObservable", "AddObserver", &IObservable::AddObserver);
  Bind("IObservable", "RemoveObserver", &IObservable::RemoveObserver);
  Bind("IObservable", "GetObjectID", &IObservable::GetObjectID);
  // The update object's entries mix state, ownership and class description in one interface. Only
  // the owner has both a getter and a setter; the shared lock has a setter alone, and class ID,
  // description and color have getters alone.
  Bind("IUpdateObject", "Invalidate", &IUpdateObject::Invalidate);
  Bind("IUpdateObject", "SetSharedLock", &IUpdateObject::SetSharedLock);
  Bind("IUpdateObject", "GetUpdateState", &IUpdateObject::GetUpdateState);
  Bind("IUpdateObject", "GetMessageHandle", &IUpdateObject::GetMessageHandle);
  Bind("IUpdateObject", "GetTempData", &IUpdateObject::GetTempData);
  Bind("IUpdateObject", "GetOwner", &IUpdateObject::GetOwner);
  Bind("IUpdateObject", "SetOwner", &IUpdateObject::SetOwner);
  Bind("IUpdateObject", "GetObjectClassID", &IUpdateObject::GetObjectClassID);
  Bind("IUpdateObject", "GetObjectClassDescription", &IUpdateObject::GetObjectClassDescription);
  Bind("IUpdateObject", "GetObjectClassColor", &IUpdateObject::GetObjectClassColor);
  Bind("ISerializable", "HandleTranslatedClassName", &ISerializable::HandleTranslatedClassName);
  Bind("ISerializable", "IsEmpty", &ISerializable::IsEmpty);
  // Load and Save are entered here for anything serializable. RegisterListSerialization enters the
  // same two native members again under ISerializableList, so a signature change reaches both
  // names at once, whereas a change of the script's method name has to be made in both functions.
  Bind("ISerializable", "Load", &ISerializable::Load);
  Bind("ISerializable", "Save", &ISerializable::Save);
  Bind("ISerializable", "SaveXMLData", &ISerializable::SaveXMLData);
  Bind("ISerializable", "SaveAsXML", &ISerializable::SaveAsXML);
  Bind("ISerializable", "SaveAsXMLRenamed", &ISerializable::SaveAsXMLRenamed);
  Bind("ISerializable", "LoadFromXML", &ISerializable::LoadFromXML);
  Bind("ISerializable", "GetXMLDoc", &ISerializable::GetXMLDoc);
  Bind("ISerializable", "GetXML", &ISerializable::GetXML);
  Bind("ISerializable", "GetField", &ISerializable::GetField);
  Bind("ISerializable", "SetField", &ISerializable::SetField);
  Bind("ISerializable", "Clear", &ISerializable::Clear);
  // Assign and AssignCopy are two native members and keep two script names. They cannot be folded
  // into one entry, since an entry holds one member pointer and the name alone selects it.
  Bind("ISerializable", "Assign", &ISerializable::Assign);
  Bind("ISerializable", "AssignCopy", &ISerializable::AssignCopy);
  // For a script that holds the object as ISerializable, Clone leads to this member. Under
  // ISerializableList the same word is bound to CloneList, in RegisterListSerialization.
  Bind("ISerializable", "Clone", &ISerializable::Clone);
  Bind("ISerializable", "GetHash", &ISerializable::GetHash);
  Bind("ISerializable", "Equals", &ISerializable::Equals);
  // The pair a script loop uses: MoveNext steps and GetCurrent reads. They are separate calls from
  // the script's side, so an enumerator keeps its position between them, and two loops over one
  // list need an enumerator each.
  Bind("IBaseListEnumerator", "GetCurrent", &IBaseListEnumerator::GetCurrent);
  Bind("IBaseListEnumerator", "MoveNext", &IBaseListEnumerator::MoveNext);
  Bind("IBaseList", "CreateEmpty", &IBaseList::CreateEmpty);
  Bind("IBaseList", "GetCount", &IBaseList::GetCount);
  Bind("IBaseList", "Add", &IBaseList::Add);
  // Adding and inserting each have a second form that also takes metadata, under a name of its
  // own. Separate names are necessary because the table is given no argument list by which to
  // choose between overloads.
  Bind("IBaseList", "AddWithMetadata", &IBaseList::AddWithMetadata);
  Bind("IBaseList", "Insert", &IBaseList::Insert);
  Bind("IBaseList", "InsertWithMetadata", &IBaseList::InsertWithMetadata);
  Bind("IBaseList", "Move", &IBaseList::Move);
  Bind("IBaseList", "Delete", &IBaseList::Delete);
  Bind("IBaseList", "Remove", &IBaseList::Remove);
  Bind("IBaseList", "Append", &IBaseList::Append);
  Bind("IBaseList", "InsertList", &IBaseList::InsertList);
  Bind("IBaseList", "Sync", &IBaseList::Sync);
  Bind("IBaseList", "IndexOf", &IBaseList::IndexOf);
  Bind("IBaseList", "Contains", &IBaseList::Contains);
  // The item and its metadata are fetched by separate calls, and each passes an index. After a
  // script moves, inserts or deletes an entry the indexes behind it change, so a number kept from
  // before no longer belongs to the same entry. The ID searches under IObservableList look entries
  // up by ID and not by place.
  Bind("IBaseList", "GetListItem", &IBaseList::GetListItem);
  Bind("IBaseList", "GetListItemMetadata", &IBaseList::GetListItemMetadata);
  Bind("IBaseList", "Shuffle", &IBaseList::Shuffle);
  Bind("IBaseList", "ShuffleFrom", &IBaseList::ShuffleFrom);
  Bind("IBaseList", "GetEnumerator", &IBaseList::GetEnumerator);
  // IDs can be looked up in two ways here: IndexOfID gives a place in the list, FindByID and
  // FindByMetadataID search for an object. IObservable has the counterpart on the object's side,
  // GetObjectID.
  Bind("IObservableList", "IndexOfID", &IObservableList::IndexOfID);
  Bind("IObservableList", "FindByID", &IObservableList::FindByID);
  Bind("IObservableList", "FindByMetadataID", &IObservableList::FindByMetadataID);
  Bind("ISerializableList", "GetSerializableListItem", &ISerializableList::GetSerializableListItem);
  Bind("ISerializableList", "GetSerializableListMetadata", &ISerializableList::GetSerializableListMetadata);
  Bind("ISerializableList", "Copy", &ISerializableList::Copy);
  Bind("ISerializableList", "LoadFromFile", &ISerializableList::LoadFromFile);
  Bind("ISerializableList", "SaveToFile", &ISerializableList::SaveToFile);
  // GUIDs are text natively and TGUID records in scripts.
  BindCode<ISerializableList>("ISerializableList", "GetGUID",
                              [](ISerializableList& list, script::NativeCall& c) { c.ReturnGuid(list.GetGUID().toStdString()); });
  // The ID here describes the items, whereas GetGUID describes the list itself. Both handlers
  // convert in the same way, so a change in how GUIDs are returned has to be made in both.
  BindCode<ISerializableList>("ISerializableList", "GetItemGUID", [](ISerializableList& list, script::NativeCall& c) {
    c.ReturnGuid(list.GetItemGUID().toStdString());
  });
  Bind("ISerializableList", "GetClipboardFormatName", &ISerializableList::GetClipboardFormatName);
  Bind("IStringsEnumerator", "GetCurrent", &IStringsEnumerator::GetCurrent);
  Bind("IStringsEnumerator", "MoveNext", &IStringsEnumerator::MoveNext);
  Bind("IStrings", "GetCount", &IStrings::GetCount);
  Bind("IStrings", "GetItem", &IStrings::GetItem);
  Bind("IStrings", "SetItem", &IStrings::SetItem);
  Bind("IStrings", "Delete", &IStrings::Delete);
  Bind("IStrings", "Clear", &IStrings::Clear);
  Bind("IStrings", "Assign", &IStrings::Assign);
  Bind("IStrings", "Add", &IStrings::Add);
  // Add, AddValue, AddObject and AddStrings are four names for four native members with different
  // arguments. A script picks one by name; passing other arguments to Add does not select another
  // of them.
  Bind("IStrings", "AddValue", &IStrings::AddValue);
  Bind("IStrings", "AddObject", &IStrings::AddObject);
  Bind("IStrings", "AddStrings", &IStrings::AddStrings);
  Bind("IStrings", "Insert", &IStrings::Insert);
  // Access by name and access by index are kept apart through their names: GetValue and SetValue
  // sit beside GetValueFromIndex, and IndexOf beside IndexOfName. SetItem, by contrast, replaces a
  // whole line. The names matter because a wrong choice still finds an entry and calls a different
  // native member.
  Bind("IStrings", "GetValue", &IStrings::GetValue);
  Bind("IStrings", "SetValue", &IStrings::SetValue);
  Bind("IStrings", "GetValueFromIndex", &IStrings::GetValueFromIndex);
  Bind("IStrings", "GetAllValues", &IStrings::GetAllValues);
  Bind("IStrings", "GetName", &IStrings::GetName);
  Bind("IStrings", "IndexOf", &IStrings::IndexOf);
  Bind("IStrings", "IndexOfName", &IStrings::IndexOfName);
  Bind("IStrings", "Contains", &IStrings::Contains);
  Bind("IStrings", "GetSorted", &IStrings::GetSorted);
  Bind("IStrings", "SetSorted", &IStrings::SetSorted);
  Bind("IStrings", "Clone", &IStrings::Clone);
  Bind("IStrings", "GetText", &IStrings::GetText);
  Bind("IStrings", "SetText", &IStrings::SetText);
  Bind("IStrings", "GetCommaText", &IStrings::GetCommaText);
  Bind("IStrings", "SetCommaText", &IStrings::SetCommaText);
  Bind("IStrings", "Join", &IStrings::Join);
  Bind("IStrings", "GetData", &IStrings::GetData);
  Bind("IStrings", "LoadFromFile", &IStrings::LoadFromFile);
  Bind("IStrings", "SaveToFile", &IStrings::SaveToFile);
  Bind("IStrings", "Shuffle", &IStrings::Shuffle);
  Bind("IStrings", "SortNatural", &IStrings::SortNatural);
  // String lists have a plain and a map form of reading and writing, each with an XML variant. The
  // XML names are not regular: SaveToXML for the plain form, SaveMapAsXML for the map. They follow
  // the native members, so guessing one from another gives a name that is not in the table.
  Bind("IStrings", "LoadMap", &IStrings::LoadMap);
  Bind("IStrings", "SaveMap", &IStrings::SaveMap);
  Bind("IStrings", "LoadFromXML", &IStrings::LoadFromXML);
  Bind("IStrings", "SaveToXML", &IStrings::SaveToXML);
  Bind("IStrings", "LoadMapFromXML", &IStrings::LoadMapFromXML);
  Bind("IStrings", "SaveMapAsXML", &IStrings::SaveMapAsXML);
  Bind("IStrings", "GetEnumerator", &IStrings::GetEnumerator);
  // The factory is the route by which scripts obtain new native objects, with one method for each
  // common kind and general ones by class further down. GetClasses belongs to the same interface
  // but is entered in RegisterInterfaceLists, because its result has to be packed into a list.
  Bind("IFactory", "CreatePlaylist", &IFactory::CreatePlaylist);
  Bind("IFactory", "CreateTemporaryPlaylist", &IFactory::CreateTemporaryPlaylist);
  Bind("IFactory", "CreateMultiPlaylist", &IFactory::CreateMultiPlaylist);
  Bind("IFactory", "CreateActionList", &IFactory::CreateActionList);
  Bind("IFactory", "CreateEventList", &IFactory::CreateEventList);
  Bind("IFactory", "CreateStrings", &IFactory::CreateStrings);
  Bind("IFactory", "CreateFilePlaylistItem", &IFactory::CreateFilePlaylistItem);
  // There are four ways to make an item from stored content: from a file, an XML object, XML text
  // and a persistent object. Each has its own name, since overloads of a single name could not be
  // told apart in the tables.
  Bind("IFactory", "CreatePlaylistItemFromFile", &IFactory::CreatePlaylistItemFromFile);
  Bind("IFactory", "CreatePlaylistItemFromXML", &IFactory::CreatePlaylistItemFromXML);
  Bind("IFactory", "CreatePlaylistItemFromXMLString", &IFactory::CreatePlaylistItemFromXMLString);
  Bind("IFactory", "CreatePlaylistItemFromPersistentObject", &IFactory::CreatePlaylistItemFromPersistentObject);
  Bind("IFactory", "CreateBreakPlaylistItem", &IFactory::CreateBreakPlaylistItem);
  Bind("IFactory", "CreateCommandPlaylistItem", &IFactory::CreateCommandPlaylistItem);
  Bind("IFactory", "CreateContainerPlaylistItem", &IFactory::CreateContainerPlaylistItem);
  Bind("IFactory", "CreateRegionContainerPlaylistItem", &IFactory::CreateRegionContainerPlaylistItem);
  Bind("IFactory", "CreateNewsContainerPlaylistItem", &IFactory::CreateNewsContainerPlaylistItem);
  Bind("IFactory", "CreateDummyPlaylistItem", &IFactory::CreateDummyPlaylistItem);
  Bind("IFactory", "CreateSilencePlaylistItem", &IFactory::CreateSilencePlaylistItem);
  Bind("IFactory", "CreateStreamPlaylistItem", &IFactory::CreateStreamPlaylistItem);
  Bind("IFactory", "CreatePlaylistFromFile", &IFactory::CreatePlaylistFromFile);
  Bind("IFactory", "CreateHookContainer", &IFactory::CreateHookContainer);
  Bind("IFactory", "CreateEventListItem", &IFactory::CreateEventListItem);
  Bind("IFactory", "CreatePersistentNull", &IFactory::CreatePersistentNull);
  Bind("IFactory", "CreatePersistentNumber", &IFactory::CreatePersistentNumber);
  Bind("IFactory", "CreatePersistentString", &IFactory::CreatePersistentString);
  Bind("IFactory", "CreatePersistentBoolean", &IFactory::CreatePersistentBoolean);
  Bind("IFactory", "CreatePersistentObject", &IFactory::CreatePersistentObject);
  Bind("IFactory", "CreatePersistentArray", &IFactory::CreatePersistentArray);
  // Three general ways of creating an object, each with its own native member and name. Which one
  // a script calls matters when creation does not succeed, so they should not be replaced by one
  // another in a clean-up.
  Bind("IFactory", "CreateObject", &IFactory::CreateObject);
  Bind("IFactory", "CreateObjectByClassID", &IFactory::CreateObjectByClassID);
  Bind("IFactory", "TryCreateObject", &IFactory::TryCreateObject);
  Bind("IFactory", "CreateXMLDocument", &IFactory::CreateXMLDocument);
  Bind("IFactory", "CreateXMLDocumentFromString", &IFactory::CreateXMLDocumentFromString);
  Bind("IFactory", "RegisterClass", &IFactory::RegisterClass);
  Bind("IFactory", "GetFileImportOptions", &IFactory::GetFileImportOptions);
  Bind("IFactory", "SetFileImportOptions", &IFactory::SetFileImportOptions);
  Bind("IFactory", "GetDefaultItemType", &IFactory::GetDefaultItemType);
  Bind("IFactory", "SetDefaultItemType", &IFactory::SetDefaultItemType);
  Bind("IFactory", "GetVMDFolder", &IFactory::GetVMDFolder);
  Bind("IFactory", "SetVMDFolder", &IFactory::SetVMDFolder);
  Bind("IFactory", "RegisterAudioFileExtension", &IFactory::RegisterAudioFileExtension);
  Bind("IFactory", "GetAudioFileExtensions", &IFactory::GetAudioFileExtensions);
  Bind("IFactory", "IsAudioFile", &IFactory::IsAudioFile);
  Bind("IFactory", "IsPlaylistFile", &IFactory::IsPlaylistFile);
  // These are the members common to playlist items of any kind. File names, stream addresses,
  // commands and nested playlists are entered under the more specific interfaces. BuildSource is
  // also one of this interface's methods, but its line is in RegisterConfigurationAndPlayers.
  Bind("IPlaylistItem", "GetTitle", &IPlaylistItem::GetTitle);
  Bind("IPlaylistItem", "SetTitle", &IPlaylistItem::SetTitle);
  Bind("IPlaylistItem", "GetArtist", &IPlaylistItem::GetArtist);
  Bind("IPlaylistItem", "SetArtist", &IPlaylistItem::SetArtist);
  Bind("IPlaylistItem", "GetComment", &IPlaylistItem::GetComment);
  Bind("IPlaylistItem", "SetComment", &IPlaylistItem::SetComment);
  Bind("IPlaylistItem", "GetItemType", &IPlaylistItem::GetItemType);
  Bind("IPlaylistItem", "SetItemType", &IPlaylistItem::SetItemType);
  Bind("IPlaylistItem", "GetDuration", &IPlaylistItem::GetDuration);
  Bind("IPlaylistItem", "SetDuration", &IPlaylistItem::SetDuration);
  // The effective durations and ends have getters only, next to GetDuration, which has a setter. A
  // script influences them through the values that can be set, such as duration, cue position or
  // fade duration, and cannot write them directly.
  Bind("IPlaylistItem", "GetEffectivePlaybackDuration", &IPlaylistItem::GetEffectivePlaybackDuration);
  Bind("IPlaylistItem", "GetEffectivePlaybackEnd", &IPlaylistItem::GetEffectivePlaybackEnd);
  Bind("IPlaylistItem", "GetEffectiveDisplayDuration", &IPlaylistItem::GetEffectiveDisplayDuration);
  Bind("IPlaylistItem", "GetEffectiveDisplayEnd", &IPlaylistItem::GetEffectiveDisplayEnd);
  Bind("IPlaylistItem", "GetAudibleDuration", &IPlaylistItem::GetAudibleDuration);
  Bind("IPlaylistItem", "GetEndType", &IPlaylistItem::GetEndType);
  Bind("IPlaylistItem", "SetEndType", &IPlaylistItem::SetEndType);
  Bind("IPlaylistItem", "GetColor", &IPlaylistItem::GetColor);
  Bind("IPlaylistItem", "SetColor", &IPlaylistItem::SetColor);
  Bind("IPlaylistItem", "GetDatabase", &IPlaylistItem::GetDatabase);
  Bind("IPlaylistItem", "SetDatabase", &IPlaylistItem::SetDatabase);
  Bind("IPlaylistItem", "GetDatabaseID", &IPlaylistItem::GetDatabaseID);
  Bind("IPlaylistItem", "SetDatabaseID", &IPlaylistItem::SetDatabaseID);
  Bind("IPlaylistItem", "GetExternalID", &IPlaylistItem::GetExternalID);
  Bind("IPlaylistItem", "SetExternalID", &IPlaylistItem::SetExternalID);
  Bind("IPlaylistItem", "GetAttributes", &IPlaylistItem::GetAttributes);
  Bind("IPlaylistItem", "GetCapabilities", &IPlaylistItem::GetCapabilities);
  Bind("IPlaylistItem", "GetOptions", &IPlaylistItem::GetOptions);
  Bind("IPlaylistItem", "SetOptions", &IPlaylistItem::SetOptions);
  Bind("IPlaylistItem", "GetCustomized", &IPlaylistItem::GetCustomized);
  Bind("IPlaylistItem", "SetCustomized", &IPlaylistItem::SetCustomized);
  Bind("IPlaylistItem", "GetTiming", &IPlaylistItem::GetTiming);
  Bind("IPlaylistItem", "SetTiming", &IPlaylistItem::SetTiming);
  Bind("IPlaylistItem", "GetFixTime", &IPlaylistItem::GetFixTime);
  Bind("IPlaylistItem", "SetFixTime", &IPlaylistItem::SetFixTime);
  Bind("IPlaylistItem", "GetFixTimeFrame", &IPlaylistItem::GetFixTimeFrame);
  Bind("IPlaylistItem", "SetFixTimeFrame", &IPlaylistItem::SetFixTimeFrame);
  Bind("IPlaylistItem", "GetFilteredXML", &IPlaylistItem::GetFilteredXML);
  Bind("IPlaylistItem", "ErrorCheck", &IPlaylistItem::ErrorCheck);
  Bind("IPlaylistItem", "ConsistencyCheck", &IPlaylistItem::ConsistencyCheck);
  Bind("IPlaylistItem", "GetVolumeEnvelope", &IPlaylistItem::GetVolumeEnvelope);
  Bind("IPlaylistItem", "GetIconFilename", &IPlaylistItem::GetIconFilename);
  Bind("IPlaylistItem", "SetIconFilename", &IPlaylistItem::SetIconFilename);
  Bind("IPlaylistItem", "GetIconData", &IPlaylistItem::GetIconData);
  Bind("IPlaylistItem", "GetSummary", &IPlaylistItem::GetSummary);
  Bind("IPlaylistItem", "CheckMaxAge", &IPlaylistItem::CheckMaxAge);
  Bind("IPlaylistItem", "IsPlayable", &IPlaylistItem::IsPlayable);
  Bind("IPlaylistItem", "IsCueable", &IPlaylistItem::IsCueable);
  Bind("IPlaylistItem", "IsFile", &IPlaylistItem::IsFile);
  Bind("IPlaylistItem", "AsFile", &IPlaylistItem::AsFile);
  Bind("IPlaylistItem", "GetRegions", &IPlaylistItem::GetRegions);
  Bind("IPlaylistItem", "GetStartActions", &IPlaylistItem::GetStartActions);
  Bind("IPlaylistItem", "GetStopActions", &IPlaylistItem::GetStopActions);
  Bind("IPlaylistItem", "GetFadeDuration", &IPlaylistItem::GetFadeDuration);
  Bind("IPlaylistItem", "SetFadeDuration", &IPlaylistItem::SetFadeDuration);
  Bind("IPlaylistItem", "GetAmplification", &IPlaylistItem::GetAmplification);
  Bind("IPlaylistItem", "SetAmplification", &IPlaylistItem::SetAmplification);
  Bind("IPlaylistItem", "GetPadding", &IPlaylistItem::GetPadding);
  Bind("IPlaylistItem", "SetPadding", &IPlaylistItem::SetPadding);
  Bind("IPlaylistItem", "GetCuePosition", &IPlaylistItem::GetCuePosition);
  Bind("IPlaylistItem", "SetCuePosition", &IPlaylistItem::SetCuePosition);
  // GetCuePosition has a setter; GetEffectiveCuePosition does not. A script that stores a position
  // and reads back the effective one is reading a different native member, so the two results need
  // not be equal.
  Bind("IPlaylistItem", "GetEffectiveCuePosition", &IPlaylistItem::GetEffectiveCuePosition);
  Bind("IPlaylistItem", "GetCueData", &IPlaylistItem::GetCueData);
  Bind("IPlaylistItem", "GetPitch", &IPlaylistItem::GetPitch);
  Bind("IPlaylistItem", "SetPitch", &IPlaylistItem::SetPitch);
  Bind("IPlaylistItem", "GetTempo", &IPlaylistItem::GetTempo);
  Bind("IPlaylistItem", "SetTempo", &IPlaylistItem::SetTempo);
  Bind("IPlaylistItem", "SetVolumeEnvelope", &IPlaylistItem::SetVolumeEnvelope);
  Bind("IPlaylistItem", "GetFadeEnd", &IPlaylistItem::GetFadeEnd);
  Bind("IPlaylistItem", "AutoSearchPosition", &IPlaylistItem::AutoSearchPosition);
  // Three file names belong to a file item: the main one, a backup and a cache name. Each has its
  // own pair, so setting one through these entries does not go through the setters of the others.
  Bind("IFilePlaylistItem", "GetFilename", &IFilePlaylistItem::GetFilename);
  Bind("IFilePlaylistItem", "SetFilename", &IFilePlaylistItem::SetFilename);
  Bind("IFilePlaylistItem", "GetBackupFilename", &IFilePlaylistItem::GetBackupFilename);
  Bind("IFilePlaylistItem", "SetBackupFilename", &IFilePlaylistItem::SetBackupFilename);
  Bind("IFilePlaylistItem", "GetCacheFilename", &IFilePlaylistItem::GetCacheFilename);
  Bind("IFilePlaylistItem", "SetCacheFilename", &IFilePlaylistItem::SetCacheFilename);
  Bind("IFilePlaylistItem", "GetRAMFileData", &IFilePlaylistItem::GetRAMFileData);
  Bind("IFilePlaylistItem", "SetRAMFileData", &IFilePlaylistItem::SetRAMFileData);
  Bind("IFilePlaylistItem", "GetLevel", &IFilePlaylistItem::GetLevel);
  Bind("IFilePlaylistItem", "SetLevel", &IFilePlaylistItem::SetLevel);
  Bind("IFilePlaylistItem", "GetFileTagData", &IFilePlaylistItem::GetFileTagData);
  Bind("IFilePlaylistItem", "LoadVMD", &IFilePlaylistItem::LoadVMD);
  Bind("IFilePlaylistItem", "SaveVMD", &IFilePlaylistItem::SaveVMD);
  Bind("IFilePlaylistItem", "UpdateTilde", &IFilePlaylistItem::UpdateTilde);
  Bind("IFilePlaylistItem", "GetFileTypeHandler", &IFilePlaylistItem::GetFileTypeHandler);
  Bind("IFilePlaylistItem", "ReleaseFileTypeHandler", &IFilePlaylistItem::ReleaseFileTypeHandler);
  Bind("IFilePlaylistItem", "CreateFileData", &IFilePlaylistItem::CreateFileData);
  Bind("IFilePlaylistItem", "GetFileDate", &IFilePlaylistItem::GetFileDate);
  Bind("IPlaylist", "GetItem", &IPlaylist::GetItem);
  // Under IPlaylist, GetMetadata is the interface's own member. A multi-playlist has a GetMetadata
  // entry too, but bound to GetMultiMetadata in RegisterItemKinds, so a script receives the
  // metadata type that fits the interface it holds.
  Bind("IPlaylist", "GetMetadata", &IPlaylist::GetMetadata);
  Bind("IPlaylist", "GetMetadataOfItem", &IPlaylist::GetMetadataOfItem);
  Bind("IPlaylist", "GetHistoryCount", &IPlaylist::GetHistoryCount);
  Bind("IPlaylist", "GetDuration", &IPlaylist::GetDuration);
  Bind("IPlaylist", "GetEffectiveDuration", &IPlaylist::GetEffectiveDuration);
  Bind("IPlaylist", "GetActiveDuration", &IPlaylist::GetActiveDuration);
  Bind("IPlaylist", "InsertFile", &IPlaylist::InsertFile);
  // Inserting content has separate names for one file, a directory and several files, with an Ex
  // form of the last. Loading a whole playlist has LoadFromFileEx and LoadFromFileWithFilter here,
  // while the basic LoadFromFile is entered under ISerializableList.
  Bind("IPlaylist", "InsertDirectory", &IPlaylist::InsertDirectory);
  Bind("IPlaylist", "InsertFiles", &IPlaylist::InsertFiles);
  Bind("IPlaylist", "InsertFilesEx", &IPlaylist::InsertFilesEx);
  Bind("IPlaylist", "ErrorCheckItem", &IPlaylist::ErrorCheckItem);
  Bind("IPlaylist", "ErrorCheck", &IPlaylist::ErrorCheck);
  Bind("IPlaylist", "SkipToTime", &IPlaylist::SkipToTime);
  Bind("IPlaylist", "GetNext", &IPlaylist::GetNext);
  Bind("IPlaylist", "GetStartTime", &IPlaylist::GetStartTime);
  Bind("IPlaylist", "GetBaseTime", &IPlaylist::GetBaseTime);
  Bind("IPlaylist", "SetBaseTime", &IPlaylist::SetBaseTime);
  Bind("IPlaylist", "GetBacktimingBaseTime", &IPlaylist::GetBacktimingBaseTime);
  Bind("IPlaylist", "GetEndTime", &IPlaylist::GetEndTime);
  Bind("IPlaylist", "GetErrorCount", &IPlaylist::GetErrorCount);
  Bind("IPlaylist", "GetUnderrunCount", &IPlaylist::GetUnderrunCount);
  Bind("IPlaylist", "IndexOfUniqueID", &IPlaylist::IndexOfUniqueID);
  Bind("IPlaylist", "GetTitle", &IPlaylist::GetTitle);
  Bind("IPlaylist", "SetTitle", &IPlaylist::SetTitle);
  Bind("IPlaylist", "GetRemainingCount", &IPlaylist::GetRemainingCount);
  Bind("IPlaylist", "GetRegions", &IPlaylist::GetRegions);
  Bind("IPlaylist", "LoadFromFileWithFilter", &IPlaylist::LoadFromFileWithFilter);
  Bind("IPlaylist", "LoadFromFileEx", &IPlaylist::LoadFromFileEx);
  Bind("IPlaylist", "SaveToFileWithFilter", &IPlaylist::SaveToFileWithFilter);
  Bind("IPlaylist", "BalanceFixTimes", &IPlaylist::BalanceFixTimes);
  Bind("IPlaylistEnumerator", "GetCurrent", &IPlaylistEnumerator::GetCurrent);
  Bind("IPlaylistEnumerator", "MoveNext", &IPlaylistEnumerator::MoveNext);
  // From here to GetActivePlaylistItemMetadata the pointers name the class TPlaybackControl,
  // although the script interface is IPlaybackControl. These entries depend on the concrete
  // control class; moving a member up to the interface does not break them, because a derived
  // class still names its inherited members.
  Bind("IPlaybackControl", "GetIndex", &TPlaybackControl::GetIndex);
  Bind("IPlaybackControl", "GetPlayerCount", &TPlaybackControl::GetPlayerCount);
  Bind("IPlaybackControl", "SetPlayerCount", &TPlaybackControl::SetPlayerCount);
  Bind("IPlaybackControl", "GetPlayer", &TPlaybackControl::GetPlayer);
  Bind("IPlaybackControl", "GetPlayerOfItem", &TPlaybackControl::GetPlayerOfItem);
  Bind("IPlaybackControl", "IsPlaying", &TPlaybackControl::IsPlaying);
  Bind("IPlaybackControl", "PlayerAutoLoad", &TPlaybackControl::PlayerAutoLoad);
  // Assist and automation commands are distinct methods on the control and are not parameters of
  // one general call. GetAutomation and GetAutomationPlaying are likewise two separate states, of
  // which only the first has a setter here.
  Bind("IPlaybackControl", "AssistNext", &TPlaybackControl::AssistNext);
  Bind("IPlaybackControl", "AutomationJump", &TPlaybackControl::AutomationJump);
  Bind("IPlaybackControl", "AutomationJumpSoft", &TPlaybackControl::AutomationJumpSoft);
  Bind("IPlaybackControl", "AutomationBreak", &TPlaybackControl::AutomationBreak);
  Bind("IPlaybackControl", "SwapPlayers", &TPlaybackControl::SwapPlayers);
  Bind("IPlaybackControl", "ReleaseBackgroundSources", &TPlaybackControl::ReleaseBackgroundSources);
  Bind("IPlaybackControl", "GetMaxHistoryCount", &TPlaybackControl::GetMaxHistoryCount);
  Bind("IPlaybackControl", "SetMaxHistoryCount", &TPlaybackControl::SetMaxHistoryCount);
  Bind("IPlaybackControl", "GetRemainingDuration", &TPlaybackControl::GetRemainingDuration);
  Bind("IPlaybackControl", "GetOptions", &TPlaybackControl::GetOptions);
  Bind("IPlaybackControl", "SetOptions", &TPlaybackControl::SetOptions);
  Bind("IPlaybackControl", "GetNextIndex", &TPlaybackControl::GetNextIndex);
  Bind("IPlaybackControl", "SetItemState", &TPlaybackControl::SetItemState);
  Bind("IPlaybackControl", "SkipTo", &TPlaybackControl::SkipTo);
  Bind("IPlaybackControl", "RecycleFrom", &TPlaybackControl::RecycleFrom);
  Bind("IPlaybackControl", "UnpackEmbeddedPlaylist", &TPlaybackControl::UnpackEmbeddedPlaylist);
  Bind("IPlaybackControl", "GetItemPlaybackState", &TPlaybackControl::GetItemPlaybackState);
  Bind("IPlaybackControl", "GetAutomation", &TPlaybackControl::GetAutomation);
  Bind("IPlaybackControl", "SetAutomation", &TPlaybackControl::SetAutomation);
  Bind("IPlaybackControl", "GetAutomationPlaying", &TPlaybackControl::GetAutomationPlaying);
  Bind("IPlaybackControl", "AutomationPlay", &TPlaybackControl::AutomationPlay);
  Bind("IPlaybackControl", "AutomationStop", &TPlaybackControl::AutomationStop);
  Bind("IPlaybackControl", "AutomationNext", &TPlaybackControl::AutomationNext);
  Bind("IPlaybackControl", "AutomationForceNext", &TPlaybackControl::AutomationForceNext);
  Bind("IPlaybackControl", "GetSourceControl", &TPlaybackControl::GetSourceControl);
  Bind("IPlaybackControl", "GetActivePlaylistItemMetadata", &TPlaybackControl::GetActivePlaylistItemMetadata);
  // This is the common player interface; the additions for players that serve a playlist are the
  // two entries for IPlaylistPlayerControl after it. Cart players have a separate interface,
  // ICartPlayerControl, where starting is called Play and not Start.
  Bind("IPlayerControl", "GetState", &IPlayerControl::GetState);
  Bind("IPlayerControl", "GetItem", &IPlayerControl::GetItem);
  Bind("IPlayerControl", "GetCaption", &IPlayerControl::GetCaption);
  Bind("IPlayerControl", "SetCaption", &IPlayerControl::SetCaption);
  Bind("IPlayerControl", "GetColor", &IPlayerControl::GetColor);
  Bind("IPlayerControl", "SetColor", &IPlayerControl::SetColor);
  Bind("IPlayerControl", "GetPFL", &IPlayerControl::GetPFL);
  Bind("IPlayerControl", "SetPFL", &IPlayerControl::SetPFL);
  Bind("IPlayerControl", "GetPosition", &IPlayerControl::GetPosition);
  Bind("IPlayerControl", "GetIsNext", &IPlayerControl::GetIsNext);
  Bind("IPlayerControl", "SetIsNext", &IPlayerControl::SetIsNext);
  Bind("IPlayerControl", "GetAutoFadeOut", &IPlayerControl::GetAutoFadeOut);
  Bind("IPlayerControl", "SetAutoFadeOut", &IPlayerControl::SetAutoFadeOut);
  Bind("IPlayerControl", "GetIndex", &IPlayerControl::GetIndex);
  Bind("IPlayerControl", "GetPlaybackControlIndex", &IPlayerControl::GetPlaybackControlIndex);
  Bind("IPlayerControl", "GetCommandID", &IPlayerControl::GetCommandID);
  Bind("IPlayerControl", "GetDeviceConfigID", &IPlayerControl::GetDeviceConfigID);
  Bind("IPlayerControl", "GetSource", &IPlayerControl::GetSource);
  // A player's on-air side and its PFL side are reached by different methods, each with a source
  // control and a source. GetSource and GetPFLSource are therefore not alternatives for the same
  // thing, and a script has to choose the side it means.
  Bind("IPlayerControl", "GetOnAirSourceControl", &IPlayerControl::GetOnAirSourceControl);
  Bind("IPlayerControl", "GetPFLSourceControl", &IPlayerControl::GetPFLSourceControl);
  Bind("IPlayerControl", "GetPFLSource", &IPlayerControl::GetPFLSource);
  Bind("IPlayerControl", "GetEOFWarning", &IPlayerControl::GetEOFWarning);
  Bind("IPlayerControl", "SetEOFWarning", &IPlayerControl::SetEOFWarning);
  Bind("IPlayerControl", "GetFadeDuration", &IPlayerControl::GetFadeDuration);
  Bind("IPlayerControl", "SetFadeDuration", &IPlayerControl::SetFadeDuration);
  Bind("IPlayerControl", "GetVolume", &IPlayerControl::GetVolume);
  Bind("IPlayerControl", "SetVolume", &IPlayerControl::SetVolume);
  Bind("IPlayerControl", "GetOptions", &IPlayerControl::GetOptions);
  Bind("IPlayerControl", "SetOptions", &IPlayerControl::SetOptions);
  Bind("IPlayerControl", "IsActive", &IPlayerControl::IsActive);
  Bind("IPlayerControl", "IsAfterStartNext", &IPlayerControl::IsAfterStartNext);
  Bind("IPlayerControl", "IsAfterEOFWarning", &IPlayerControl::IsAfterEOFWarning);
  Bind("IPlayerControl", "Open", &IPlayerControl::Open);
  Bind("IPlayerControl", "Close", &IPlayerControl::Close);
  Bind("IPlayerControl", "ReleaseItem", &IPlayerControl::ReleaseItem);
  Bind("IPlayerControl", "Start", &IPlayerControl::Start);
  Bind("IPlayerControl", "Stop", &IPlayerControl::Stop);
  Bind("IPlayerControl", "Pause", &IPlayerControl::Pause);
  Bind("IPlayerControl", "Reset", &IPlayerControl::Reset);
  Bind("IPlayerControl", "FadeOut", &IPlayerControl::FadeOut);
  Bind("IPlayerControl", "CanOpen", &IPlayerControl::CanOpen);
  Bind("IPlayerControl", "GetErrorMessage", &IPlayerControl::GetErrorMessage);
  Bind("IPlayerControl", "ExecutePlayerCommand", &IPlayerControl::ExecutePlayerCommand);
  Bind("IPlaylistPlayerControl", "GetAutoLoadItemTypes", &IPlaylistPlayerControl::GetAutoLoadItemTypes);
  Bind("IPlaylistPlayerControl", "SetAutoLoadItemTypes", &IPlaylistPlayerControl::SetAutoLoadItemTypes);
  // The playout instance's entries come from both the interface and its class. These five use
  // IPlayoutInstance; GetCartwallControl near the end of this function and GetActivePlayers in
  // RegisterInterfaceLists use TPlayoutInstance.
  Bind("IPlayoutInstance", "InitializePlayout", &IPlayoutInstance::InitializePlayout);
  Bind("IPlayoutInstance", "GetEventList", &IPlayoutInstance::GetEventList);
  Bind("IPlayoutInstance", "SaveEventList", &IPlayoutInstance::SaveEventList);
  Bind("IPlayoutInstance", "GetPlaybackControlCount", &IPlayoutInstance::GetPlaybackControlCount);
  Bind("IPlayoutInstance", "GetPlaybackControl", &IPlayoutInstance::GetPlaybackControl);
  Bind("ICartwallControl", "GetPages", &ICartwallControl::GetPages);
  // Grid width, grid height and player count can be read but have no setter here, in contrast to
  // padding and the default width and height, which are pairs.
  Bind("ICartwallControl", "GetGridWidth", &ICartwallControl::GetGridWidth);
  Bind("ICartwallControl", "GetGridHeight", &ICartwallControl::GetGridHeight);
  Bind("ICartwallControl", "GetPlayerCount", &ICartwallControl::GetPlayerCount);
  Bind("ICartwallControl", "GetPadding", &ICartwallControl::GetPadding);
  Bind("ICartwallControl", "SetPadding", &ICartwallControl::SetPadding);
  Bind("ICartwallControl", "GetDefaultWidth", &ICartwallControl::GetDefaultWidth);
  Bind("ICartwallControl", "SetDefaultWidth", &ICartwallControl::SetDefaultWidth);
  Bind("ICartwallControl", "GetDefaultHeight", &ICartwallControl::GetDefaultHeight);
  Bind("ICartwallControl", "SetDefaultHeight", &ICartwallControl::SetDefaultHeight);
  Bind("ICartwallControl", "GetOptions", &ICartwallControl::GetOptions);
  Bind("ICartwallControl", "SetOptions", &ICartwallControl::SetOptions);
  Bind("ICartwallControl", "GetEOFWarning", &ICartwallControl::GetEOFWarning);
  Bind("ICartwallControl", "SetEOFWarning", &ICartwallControl::SetEOFWarning);
  Bind("ICartwallControl", "GetNumbering", &ICartwallControl::GetNumbering);
  Bind("ICartwallControl", "SetNumbering", &ICartwallControl::SetNumbering);
  Bind("ICartwallControl", "GetOnAirMode", &ICartwallControl::GetOnAirMode);
  Bind("ICartwallControl", "SetOnAirMode", &ICartwallControl::SetOnAirMode);
  // SetOnAirModeEx stands beside SetOnAirMode as a separate entry, in the same way as SetOnAirEx
  // beside SetOnAir for the instance. The extended form has its own member pointer, so its
  // additional arguments are deduced without affecting calls to the short one.
  Bind("ICartwallControl", "SetOnAirModeEx", &ICartwallControl::SetOnAirModeEx);
  Bind("ICartwallControl", "GetActivePageIndex", &ICartwallControl::GetActivePageIndex);
  Bind("ICartwallControl", "SetActivePageIndex", &ICartwallControl::SetActivePageIndex);
  Bind("ICartwallControl", "GetActivePage", &ICartwallControl::GetActivePage);
  Bind("ICartwallControl", "AddPage", &ICartwallControl::AddPage);
  Bind("ICartwallControl", "DeletePage", &ICartwallControl::DeletePage);
  Bind("ICartwallControl", "MovePage", &ICartwallControl::MovePage);
  Bind("ICartwallControl", "LoadPageListFromXML", &ICartwallControl::LoadPageListFromXML);
  Bind("ICartwallControl", "SavePageListAsXML", &ICartwallControl::SavePageListAsXML);
  Bind("ICartwallControl", "LoadPageListFromFile", &ICartwallControl::LoadPageListFromFile);
  Bind("ICartwallControl", "SavePageListToFile", &ICartwallControl::SavePageListToFile);
  Bind("ICartwallControl", "StopAllPlayers", &ICartwallControl::StopAllPlayers);
  Bind("ICartwallControl", "AddPlaylistItems", &ICartwallControl::AddPlaylistItems);
  Bind("ICartwallPageControlList", "GetItem", &ICartwallPageControlList::GetItem);
  Bind("ICartwallPageControl", "GetCartwallControl", &ICartwallPageControl::GetCartwallControl);
  Bind("ICartwallPageControl", "GetCaption", &ICartwallPageControl::GetCaption);
  Bind("ICartwallPageControl", "SetCaption", &ICartwallPageControl::SetCaption);
  Bind("ICartwallPageControl", "GetFilename", &ICartwallPageControl::GetFilename);
  Bind("ICartwallPageControl", "SetFilename", &ICartwallPageControl::SetFilename);
  Bind("ICartwallPageControl", "GetModified", &ICartwallPageControl::GetModified);
  Bind("ICartwallPageControl", "SetModified", &ICartwallPageControl::SetModified);
  Bind("ICartwallPageControl", "GetItems", &ICartwallPageControl::GetItems);
  Bind("ICartwallPageControl", "GetSequence", &ICartwallPageControl::GetSequence);
  Bind("ICartwallPageControl", "SetSequence", &ICartwallPageControl::SetSequence);
  // A page offers players by two keys: GetPlayerControl and GetPlayerControlOfItem. GetCurrentItem
  // also has an Ex form. Separate names keep a script's call unambiguous even if the argument
  // types would convert into each other.
  Bind("ICartwallPageControl", "GetPlayerControl", &ICartwallPageControl::GetPlayerControl);
  Bind("ICartwallPageControl", "GetPlayerControlOfItem", &ICartwallPageControl::GetPlayerControlOfItem);
  Bind("ICartwallPageControl", "GetCurrentItem", &ICartwallPageControl::GetCurrentItem);
  Bind("ICartwallPageControl", "GetCurrentItemEx", &ICartwallPageControl::GetCurrentItemEx);
  Bind("ICartwallPageControl", "PositionItem", &ICartwallPageControl::PositionItem);
  Bind("ICartwallPageControl", "GetItemAtPos", &ICartwallPageControl::GetItemAtPos);
  Bind("ICartwallPageControl", "GetFirstFreeSpot", &ICartwallPageControl::GetFirstFreeSpot);
  Bind("ICartwallPageControl", "AddPlaylistItems", &ICartwallPageControl::AddPlaylistItems);
  Bind("ICartwallPageControl", "GetActiveItemCount", &ICartwallPageControl::GetActiveItemCount);
  Bind("ICartwallPageControl", "GetCurrentInSequence", &ICartwallPageControl::GetCurrentInSequence);
  Bind("ICartwallPageControl", "GetNextInSequence", &ICartwallPageControl::GetNextInSequence);
  Bind("ICartwallPageControl", "StartNext", &ICartwallPageControl::StartNext);
  Bind("ICartwallPageControl", "StopAll", &ICartwallPageControl::StopAll);
  Bind("ICartwallPageControl", "FadeOutAll", &ICartwallPageControl::FadeOutAll);
  Bind("ICartwallPageControl", "CanCloseItem", &ICartwallPageControl::CanCloseItem);
  Bind("ICartwallPageControl", "LoadFromFile", &ICartwallPageControl::LoadFromFile);
  Bind("ICartwallPageControl", "LoadFromV4XML", &ICartwallPageControl::LoadFromV4XML);
  Bind("ICartwallPageControl", "SaveToFile", &ICartwallPageControl::SaveToFile);
  // A cart player is close to IPlayerControl in its vocabulary but shares no entries with it.
  // Play, Click and StopOrFadeOut exist only here, while Open, Close and Start exist only for the
  // other kind, so a script must know which of the two it has been given.
  Bind("ICartPlayerControl", "GetItem", &ICartPlayerControl::GetItem);
  Bind("ICartPlayerControl", "GetState", &ICartPlayerControl::GetState);
  Bind("ICartPlayerControl", "GetCurrentSourceControl", &ICartPlayerControl::GetCurrentSourceControl);
  Bind("ICartPlayerControl", "GetErrorMessage", &ICartPlayerControl::GetErrorMessage);
  Bind("ICartPlayerControl", "GetVolume", &ICartPlayerControl::GetVolume);
  Bind("ICartPlayerControl", "SetVolume", &ICartPlayerControl::SetVolume);
  Bind("ICartPlayerControl", "Play", &ICartPlayerControl::Play);
  Bind("ICartPlayerControl", "Pause", &ICartPlayerControl::Pause);
  Bind("ICartPlayerControl", "Stop", &ICartPlayerControl::Stop);
  Bind("ICartPlayerControl", "FadeOut", &ICartPlayerControl::FadeOut);
  Bind("ICartPlayerControl", "StopOrFadeOut", &ICartPlayerControl::StopOrFadeOut);
  Bind("ICartPlayerControl", "Click", &ICartPlayerControl::Click);
  Bind("ICartPlayerControl", "ExecuteCommand", &ICartPlayerControl::ExecuteCommand);
  Bind("ICartPlayerControl", "ExecuteItemCommand", &ICartPlayerControl::ExecuteItemCommand);
  Bind("ICartwallItem", "GetIndex", &ICartwallItem::GetIndex);
  Bind("ICartwallItem", "SetIndex", &ICartwallItem::SetIndex);
  Bind("ICartwallItem", "GetLeft", &ICartwallItem::GetLeft);
  Bind("ICartwallItem", "SetLeft", &ICartwallItem::SetLeft);
  Bind("ICartwallItem", "GetTop", &ICartwallItem::GetTop);
  Bind("ICartwallItem", "SetTop", &ICartwallItem::SetTop);
  Bind("ICartwallItem", "GetWidth", &ICartwallItem::GetWidth);
  Bind("ICartwallItem", "SetWidth", &ICartwallItem::SetWidth);
  Bind("ICartwallItem", "GetHeight", &ICartwallItem::GetHeight);
  Bind("ICartwallItem", "SetHeight", &ICartwallItem::SetHeight);
  // Position and size can be set one value at a time or together through the rectangle. Four
  // single setter calls take the item through intermediate positions; SetRect passes the whole
  // placement to the native side in one call.
  Bind("ICartwallItem", "GetRect", &ICartwallItem::GetRect);
  Bind("ICartwallItem", "SetRect", &ICartwallItem::SetRect);
  Bind("ICartwallItem", "GetOptions", &ICartwallItem::GetOptions);
  Bind("ICartwallItem", "SetOptions", &ICartwallItem::SetOptions);
  Bind("ICartwallItem", "GetTriggers", &ICartwallItem::GetTriggers);
  Bind("ICartwallItem", "GetCaption", &ICartwallItem::GetCaption);
  Bind("ICartwallItem", "GetFlagged", &ICartwallItem::GetFlagged);
  Bind("ICartwallItem", "SetFlagged", &ICartwallItem::SetFlagged);
  Bind("IAudioCartwallItem", "GetPlaylistItem", &IAudioCartwallItem::GetPlaylistItem);
  Bind("ICartwallItemList", "GetItem", &ICartwallItemList::GetItem);
  // Cart items can be found by unique ID or by their index property, and a place in the list is a
  // third thing. FindByIndex is thus a search and not the same as GetItem, which takes a position
  // in the list.
  Bind("ICartwallItemList", "IndexOfUniqueID", &ICartwallItemList::IndexOfUniqueID);
  Bind("ICartwallItemList", "FindByUniqueID", &ICartwallItemList::FindByUniqueID);
  Bind("ICartwallItemList", "FindByIndex", &ICartwallItemList::FindByIndex);
  Bind("ICartwallItemList", "GetOtherItems", &ICartwallItemList::GetOtherItems);
  // A source control is the playing side of an item. Its GetItem and GetSource lead to the two
  // things it connects, and play state, position and volume are read from it directly. Duration
  // and playback duration are separate getters, so they are not to be treated as two names for one
  // value.
  Bind("ISourceControl", "GetItem", &ISourceControl::GetItem);
  Bind("ISourceControl", "GetSource", &ISourceControl::GetSource);
  Bind("ISourceControl", "IsCueable", &ISourceControl::IsCueable);
  Bind("ISourceControl", "IsPlaying", &ISourceControl::IsPlaying);
  Bind("ISourceControl", "GetDuration", &ISourceControl::GetDuration);
  Bind("ISourceControl", "GetPosition", &ISourceControl::GetPosition);
  Bind("ISourceControl", "SetPosition", &ISourceControl::SetPosition);
  Bind("ISourceControl", "GetState", &ISourceControl::GetState);
  Bind("ISourceControl", "GetOptions", &ISourceControl::GetOptions);
  Bind("ISourceControl", "SetOptions", &ISourceControl::SetOptions);
  Bind("ISourceControl", "GetStartTime", &ISourceControl::GetStartTime);
  Bind("ISourceControl", "GetStartPosition", &ISourceControl::GetStartPosition);
  Bind("ISourceControl", "GetStartTickCount", &ISourceControl::GetStartTickCount);
  Bind("ISourceControl", "GetVolume", &ISourceControl::GetVolume);
  Bind("ISourceControl", "SetVolume", &ISourceControl::SetVolume);
  Bind("ISourceControl", "GetEOFWarning", &ISourceControl::GetEOFWarning);
  Bind("ISourceControl", "SetEOFWarning", &ISourceControl::SetEOFWarning);
  Bind("ISourceControl", "GetFadeDuration", &ISourceControl::GetFadeDuration);
  Bind("ISourceControl", "SetFadeDuration", &ISourceControl::SetFadeDuration);
  Bind("ISourceControl", "GetPlaybackDuration", &ISourceControl::GetPlaybackDuration);
  Bind("ISourceControl", "IsAfterStartNext", &ISourceControl::IsAfterStartNext);
  Bind("ISourceControl", "IsAfterEOFWarning", &ISourceControl::IsAfterEOFWarning);
  Bind("ISourceControl", "Play", &ISourceControl::Play);
  Bind("ISourceControl", "Pause", &ISourceControl::Pause);
  Bind("ISourceControl", "Stop", &ISourceControl::Stop);
  Bind("ISourceControl", "FadeOut", &ISourceControl::FadeOut);
  Bind("ISourceControl", "EndMon", &ISourceControl::EndMon);
  // The instance's entries all use the script's name IInstanceData with pointers to
  // IInstanceServices. Its factory, modules, recycle bin, standard attributes and file manager are
  // entered in RegisterInstanceParts.
  Bind("IInstanceData", "GetProductName", &IInstanceServices::GetProductName);
  Bind("IInstanceData", "GetProductVersion", &IInstanceServices::GetProductVersion);
  Bind("IInstanceData", "GetName", &IInstanceServices::GetName);
  Bind("IInstanceData", "SetName", &IInstanceServices::SetName);
  Bind("IInstanceData", "GetDescription", &IInstanceServices::GetDescription);
  Bind("IInstanceData", "SetDescription", &IInstanceServices::SetDescription);
  Bind("IInstanceData", "GetConfigParts", &IInstanceServices::GetConfigParts);
  Bind("IInstanceData", "GetRootFolder", &IInstanceServices::GetRootFolder);
  Bind("IInstanceData", "GetConfigFolder", &IInstanceServices::GetConfigFolder);
  Bind("IInstanceData", "GetInstanceName", &IInstanceServices::GetInstanceName);
  Bind("IInstanceData", "GetIconText", &IInstanceServices::GetIconText);
  Bind("IInstanceData", "GetConfig", &IInstanceServices::GetConfig);
  Bind("IInstanceData", "GetIconFolder", &IInstanceServices::GetIconFolder);
  Bind("IInstanceData", "GetOptions", &IInstanceServices::GetOptions);
  Bind("IInstanceData", "SetOptions", &IInstanceServices::SetOptions);
  Bind("IInstanceData", "GetRepositoryItem", &IInstanceServices::GetRepositoryItem);
  Bind("IInstanceData", "GetSerialPortManager", &IInstanceServices::GetSerialPortManager);
  Bind("IInstanceData", "GetRemoteController", &IInstanceServices::GetRemoteController);
  Bind("IInstanceData", "GetDatabases", &IInstanceServices::GetDatabases);
  Bind("IInstanceData", "GetActiveRegionCount", &IInstanceServices::GetActiveRegionCount);
  Bind("IInstanceData", "GetRegionNames", &IInstanceServices::GetRegionNames);
  Bind("IInstanceData", "GetEffectiveRegionNames", &IInstanceServices::GetEffectiveRegionNames);
  Bind("IInstanceData", "GetFeatures", &IInstanceServices::GetFeatures);
  Bind("IInstanceData", "GetRuntimeData", &IInstanceServices::GetRuntimeData);
  Bind("IInstanceData", "SetRuntimeData", &IInstanceServices::SetRuntimeData);
  Bind("IInstanceData", "GetTimeCorrection", &IInstanceServices::GetTimeCorrection);
  Bind("IInstanceData", "SetTimeCorrection", &IInstanceServices::SetTimeCorrection);
  Bind("IInstanceData", "FakeNow", &IInstanceServices::FakeNow);
  Bind("IInstanceData", "GetTempDir", &IInstanceServices::GetTempDir);
  Bind("IInstanceData", "GetTempFilename", &IInstanceServices::GetTempFilename);
  Bind("IInstanceData", "GetCommandList", &IInstanceServices::GetCommandList);
  Bind("IInstanceData", "GetAudioDevices", &IInstanceServices::GetAudioDevices);
  Bind("IInstanceData", "GetPlaybackDevices", &IInstanceServices::GetPlaybackDevices);
  Bind("IInstanceData", "GetDeviceConfig", &IInstanceServices::GetDeviceConfig);
  Bind("IInstanceData", "GetRecordDevices", &IInstanceServices::GetRecordDevices);
  Bind("IInstanceData", "GetLogger", &IInstanceServices::GetLogger);
  Bind("IInstanceData", "GetOnAir", &IInstanceServices::GetOnAir);
  Bind("IInstanceData", "SetOnAir", &IInstanceServices::SetOnAir);
  Bind("IInstanceData", "SetOnAirEx", &IInstanceServices::SetOnAirEx);
  // Lifecycle calls are open to scripts like any other method: the table does not mark them in any
  // way and sets no order between them. Whatever order the instance requires has to be kept by the
  // caller or enforced natively.
  Bind("IInstanceData", "Initialize", &IInstanceServices::Initialize);
  Bind("IInstanceData", "Finalize", &IInstanceServices::Finalize);
  Bind("IInstanceData", "Startup", &IInstanceServices::Startup);
  Bind("IInstanceData", "Shutdown", &IInstanceServices::Shutdown);
  Bind("IInstanceData", "GetDefaultFadeDuration", &IInstanceServices::GetDefaultFadeDuration);
  Bind("IInstanceData", "SetDefaultFadeDuration", &IInstanceServices::SetDefaultFadeDuration);
  Bind("IInstanceData", "GetEndMonDuration", &IInstanceServices::GetEndMonDuration);
  Bind("IInstanceData", "SetEndMonDuration", &IInstanceServices::SetEndMonDuration);
  // Two counters are entered with the same three operations each: raise, lower and read. They have
  // separate members, so a script that raises the Ext counter has to lower that same one again for
  // its count to return to where it was.
  Bind("IInstanceData", "IncPFLCount", &IInstanceServices::IncPFLCount);
  Bind("IInstanceData", "DecPFLCount", &IInstanceServices::DecPFLCount);
  Bind("IInstanceData", "GetPFLCount", &IInstanceServices::GetPFLCount);
  Bind("IInstanceData", "IncExtPFLCount", &IInstanceServices::IncExtPFLCount);
  Bind("IInstanceData", "DecExtPFLCount", &IInstanceServices::DecExtPFLCount);
  Bind("IInstanceData", "GetExtPFLCount", &IInstanceServices::GetExtPFLCount);
  Bind("IInstanceData", "ExecuteAsync", &IInstanceServices::ExecuteAsync);
  Bind("IInstanceData", "SendNetworkMessage", &IInstanceServices::SendNetworkMessage);
  Bind("ISerialPortManager", "GetPortList", &ISerialPortManager::GetPortList);
  Bind("ISerialPortManager", "GetPort", &ISerialPortManager::GetPort);
  Bind("IComPort", "SetParameters", &IComPort::SetParameters);
  Bind("IComPort", "SendStr", &IComPort::SendStr);
  Bind("IComPort", "SetRxBuffer", &IComPort::SetRxBuffer);
  Bind("IComPort", "SetTxBuffer", &IComPort::SetTxBuffer);
  Bind("IComPort", "Open", &IComPort::Open);
  Bind("IComPort", "Close", &IComPort::Close);
  Bind("IComPort", "GetPort", &IComPort::GetPort);
  Bind("IComPort", "SetDTR", &IComPort::SetDTR);
  // GetItem of the list gives a script access to one set of configuration values at a time. The
  // list itself may also be used as an IInterfaceList, whose Get, First and Last end in this same
  // native member.
  Bind("IConfigValuesList", "GetItem", &IConfigValuesList::GetItem);
  Bind("IConfigValues", "ReadString", &IConfigValues::ReadString);
  // Scripts may use the passwords they read; the script remembers them so that its error texts and
  // log lines never show them.
  BindCode<IConfigValues>("IConfigValues", "ReadPassword", [](IConfigValues& self, script::NativeCall& c) {
    // A direct Bind would return the text without anything noticing that it is a password, which
    // is why the call is written out. Arguments are addressed by number, so it does not matter in
    // which order the compiler evaluates them; TApiConv turns each into the QString the native
    // method expects.
    QString password = self.ReadPassword(TApiConv<QString>::From(c, 0), TApiConv<QString>::From(c, 1));
    // The text is remembered before it is handed over, so no statement of the script can run with
    // a password that is not yet on record. Running may give null, when no script is active on the
    // way in; nothing is recorded then, and the password is still returned.
    if (TVeloraScript* script = TVeloraScript::Running()) script->RememberSecret(password);
    TApiConv<QString>::Return(c, password);
  });
  Bind("IConfigValues", "ReadInteger", &IConfigValues::ReadInteger);
  Bind("IConfigValues", "ReadFloat", &IConfigValues::ReadFloat);
  Bind("IConfigValues", "ReadOnOff", &IConfigValues::ReadOnOff);
  Bind("IConfigValues", "ReadColor", &IConfigValues::ReadColor);
  Bind("IConfigValues", "ReadList", &IConfigValues::ReadList);
  Bind("IConfigValues", "ReadNameValueList", &IConfigValues::ReadNameValueList);
  Bind("IConfigValues", "ReadValues", &IConfigValues::ReadValues);
  Bind("IConfigValues", "ReadSubSection", &IConfigValues::ReadSubSection);
  Bind("IConfigValues", "WriteString", &IConfigValues::WriteString);
  // Writing a password is an ordinary Bind, in contrast to reading one. RememberSecret is called
  // in the two ReadPassword handlers, so it is the reading of a password that puts it on the
  // script's record.
  Bind("IConfigValues", "WritePassword", &IConfigValues::WritePassword);
  Bind("IConfigValues", "WriteInteger", &IConfigValues::WriteInteger);
  Bind("IConfigValues", "WriteFloat", &IConfigValues::WriteFloat);
  Bind("IConfigValues", "WriteOnOff", &IConfigValues::WriteOnOff);
  Bind("IConfigValues", "WriteColor", &IConfigValues::WriteColor);
  Bind("IConfigValues", "WriteList", &IConfigValues::WriteList);
  Bind("IConfigValues", "WriteNameValueList", &IConfigValues::WriteNameValueList);
  Bind("IConfigValues", "WriteValues", &IConfigValues::WriteValues);
  Bind("IConfigValues", "WriteSubSection", &IConfigValues::WriteSubSection);
  Bind("IConfigValues", "DeleteKey", &IConfigValues::DeleteKey);
  Bind("IConfigValues", "AsStrings", &IConfigValues::AsStrings);
  Bind("IConfiguration", "ConfigExists", &IConfiguration::ConfigExists);
  Bind("IConfiguration", "SectionExists", &IConfiguration::SectionExists);
  Bind("IConfiguration", "ReadString", &IConfiguration::ReadString);
  Bind("IConfiguration", "ReadStringSafe", &IConfiguration::ReadStringSafe);
  Bind("IConfiguration", "WriteString", &IConfiguration::WriteString);
  Bind("IConfiguration", "ReadInteger", &IConfiguration::ReadInteger);
  Bind("IConfiguration", "WriteInteger", &IConfiguration::WriteInteger);
  BindCode<IConfiguration>("IConfiguration", "ReadPassword", [](IConfiguration& self, script::NativeCall& c) {
    // The same procedure as for IConfigValues, but with four text arguments, because the
    // configuration as a whole also has to be told where to look. The two handlers are separate
    // code: a change in how secrets are treated has to be made in both.
    QString password = self.ReadPassword(TApiConv<QString>::From(c, 0), TApiConv<QString>::From(c, 1),
                                         TApiConv<QString>::From(c, 2), TApiConv<QString>::From(c, 3));
    // As above, recording comes before returning. The local variable keeps one value for both
    // steps, so what is remembered is exactly what the script receives; reading the configuration
    // a second time could give a different text.
    if (TVeloraScript* script = TVeloraScript::Running()) script->RememberSecret(password);
    TApiConv<QString>::Return(c, password);
  });
  Bind("IConfiguration", "WritePassword", &IConfiguration::WritePassword);
  Bind("IConfiguration", "ReadFloat", &IConfiguration::ReadFloat);
  Bind("IConfiguration", "WriteFloat", &IConfiguration::WriteFloat);
  Bind("IConfiguration", "ReadOnOff", &IConfiguration::ReadOnOff);
  Bind("IConfiguration", "WriteOnOff", &IConfiguration::WriteOnOff);
  Bind("IConfiguration", "ReadColor", &IConfiguration::ReadColor);
  Bind("IConfiguration", "WriteColor", &IConfiguration::WriteColor);
  Bind("IConfiguration", "ReadSectionValues", &IConfiguration::ReadSectionValues);
  Bind("IConfiguration", "WriteSectionValues", &IConfiguration::WriteSectionValues);
  Bind("IConfiguration", "AppendSectionValues", &IConfiguration::AppendSectionValues);
  Bind("IConfiguration", "ReadSectionItems", &IConfiguration::ReadSectionItems);
  Bind("IConfiguration", "WriteSectionItems", &IConfiguration::WriteSectionItems);
  Bind("IConfiguration", "GetSections", &IConfiguration::GetSections);
  Bind("IConfiguration", "EraseSection", &IConfiguration::EraseSection);
  Bind("IConfiguration", "EraseCategory", &IConfiguration::EraseCategory);
  Bind("IConfiguration", "ReadMultiSectionValues", &IConfiguration::ReadMultiSectionValues);
  Bind("IConfiguration", "WriteMultiSectionValues", &IConfiguration::WriteMultiSectionValues);
  Bind("IConfiguration", "DeleteKey", &IConfiguration::DeleteKey);
  // Flush and ReleaseAllFiles concern the configuration as a whole and not a section or key. They
  // are separate calls from the writes above, which a script makes one value at a time.
  Bind("IConfiguration", "Flush", &IConfiguration::Flush);
  Bind("IConfiguration", "ReleaseAllFiles", &IConfiguration::ReleaseAllFiles);
  Bind("IDatabaseList", "GetItem", &IDatabaseList::GetItem);
  Bind("IDatabaseList", "ConnectAllSync", &IDatabaseList::ConnectAllSync);
  Bind("IDatabaseList", "FindByUniqueID", &IDatabaseList::FindByUniqueID);
  // The cached search has its own name beside the plain one. A script therefore decides explicitly
  // whether it asks the cached form, and neither entry falls back on the other at this level.
  Bind("IDatabaseList", "FindByUniqueIDCached", &IDatabaseList::FindByUniqueIDCached);
  // SetActiveSync is a database's own method; the general SetActive is entered under
  // IConfigObject. GetState and GetErrorMessage allow a script to see the result afterwards, each
  // through a call of its own.
  Bind("IDatabase", "SetActiveSync", &IDatabase::SetActiveSync);
  Bind("IDatabase", "GetState", &IDatabase::GetState);
  Bind("IDatabase", "GetErrorMessage", &IDatabase::GetErrorMessage);
  Bind("IDatabase", "GetID", &IDatabase::GetID);
  Bind("IDatabase", "GetUniqueID", &IDatabase::GetUniqueID);
  Bind("IDatabase", "SearchItems", &IDatabase::SearchItems);
  Bind("IDatabase", "CreatePlaylistItem", &IDatabase::CreatePlaylistItem);
  Bind("IDatabase", "SavePlaylistItem", &IDatabase::SavePlaylistItem);
  Bind("IDatabase", "GetPlaylist", &IDatabase::GetPlaylist);
  Bind("IDatabase", "GetCurrentPlaylist", &IDatabase::GetCurrentPlaylist);
  Bind("IDatabase", "GetNextPlaylist", &IDatabase::GetNextPlaylist);
  Bind("IDatabase", "ExecuteSQL", &IDatabase::ExecuteSQL);
  Bind("IDatabase", "GetCapabilities", &IDatabase::GetCapabilities);
  Bind("IDatabase", "GetCustomCaption", &IDatabase::GetCustomCaption);
  Bind("IDatabase", "ReverseLookup", &IDatabase::ReverseLookup);
  Bind("IDatabase", "GetSubPlaylists", &IDatabase::GetSubPlaylists);
  Bind("IDatabase", "SetCustomCaption", &IDatabase::SetCustomCaption);
  Bind("IDatabaseTree", "AddNode", &IDatabaseTree::AddNode);
  Bind("IDatabaseTree", "GetCaptionOfNode", &IDatabaseTree::GetCaptionOfNode);
  // BeginPFL and EndPFL are two independent entries around a count that can be read with
  // GetPFLCount. The tables do not undo a begin when a script stops early, so a script has to
  // reach its matching end call itself.
  Bind("IRemoteController", "BeginPFL", &IRemoteController::BeginPFL);
  Bind("IRemoteController", "EndPFL", &IRemoteController::EndPFL);
  Bind("IRemoteController", "GetPFLCount", &IRemoteController::GetPFLCount);
  Bind("IRemoteController", "ExecuteCommand", &IRemoteController::ExecuteCommand);
  Bind("ILogger", "GetLogInterfaces", &ILogger::GetLogInterfaces);
  Bind("ILogger", "GetEntries", &ILogger::GetEntries);
  Bind("ILogger", "LoadConfig", &ILogger::LoadConfig);
  Bind("ILogger", "InternalStartLog", &ILogger::InternalStartLog);
  Bind("ILogger", "InternalStopLog", &ILogger::InternalStopLog);
  Bind("ILogger", "StartLog", &ILogger::StartLog);
  Bind("ILogger", "CurrentTitleLog", &ILogger::CurrentTitleLog);
  Bind("ILogger", "SystemLog", &ILogger::SystemLog);
  Bind("ILogEntry", "GetSerial", &ILogEntry::GetSerial);
  Bind("ILogEntry", "GetTime", &ILogEntry::GetTime);
  Bind("ILogEntry", "GetCategory", &ILogEntry::GetCategory);
  Bind("ILogEntry", "GetSender", &ILogEntry::GetSender);
  Bind("ILogEntry", "GetMessage", &ILogEntry::GetMessage);
  Bind("IMixer", "GetProductName", &IMixer::GetProductName);
  Bind("IMixer", "GetDestinationCount", &IMixer::GetDestinationCount);
  Bind("IMixer", "Mute", &IMixer::Mute);
  Bind("IMixer", "Unmute", &IMixer::Unmute);
  Bind("IMixer", "IsMuted", &IMixer::IsMuted);
  Bind("IMixer", "GetVolume", &IMixer::GetVolume);
  Bind("IMixer", "SetVolume", &IMixer::SetVolume);
  // An event list answers for the next event as a whole, while IEventListItem has a
  // GetNextExecution of its own for a single event. Enabled likewise exists on both: one switch
  // for the list and one for each entry.
  Bind("IEventList", "GetItem", &IEventList::GetItem);
  Bind("IEventList", "GetNextExecution", &IEventList::GetNextExecution);
  Bind("IEventList", "GetNextItem", &IEventList::GetNextItem);
  Bind("IEventList", "GetEnabled", &IEventList::GetEnabled);
  Bind("IEventList", "SetEnabled", &IEventList::SetEnabled);
  Bind("IEventListItem", "GetYear", &IEventListItem::GetYear);
  Bind("IEventListItem", "SetYear", &IEventListItem::SetYear);
  Bind("IEventListItem", "GetMonth", &IEventListItem::GetMonth);
  Bind("IEventListItem", "SetMonth", &IEventListItem::SetMonth);
  Bind("IEventListItem", "GetDay", &IEventListItem::GetDay);
  Bind("IEventListItem", "SetDay", &IEventListItem::SetDay);
  Bind("IEventListItem", "GetWeekday", &IEventListItem::GetWeekday);
  Bind("IEventListItem", "SetWeekday", &IEventListItem::SetWeekday);
  Bind("IEventListItem", "GetHour", &IEventListItem::GetHour);
  Bind("IEventListItem", "SetHour", &IEventListItem::SetHour);
  Bind("IEventListItem", "GetMinute", &IEventListItem::GetMinute);
  Bind("IEventListItem", "SetMinute", &IEventListItem::SetMinute);
  Bind("IEventListItem", "GetSecond", &IEventListItem::GetSecond);
  Bind("IEventListItem", "SetSecond", &IEventListItem::SetSecond);
  Bind("IEventListItem", "GetExpiration", &IEventListItem::GetExpiration);
  Bind("IEventListItem", "SetExpiration", &IEventListItem::SetExpiration);
  Bind("IEventListItem", "GetLastExecution", &IEventListItem::GetLastExecution);
  Bind("IEventListItem", "SetLastExecution", &IEventListItem::SetLastExecution);
  Bind("IEventListItem", "GetActions", &IEventListItem::GetActions);
  Bind("IEventListItem", "GetDescription", &IEventListItem::GetDescription);
  Bind("IEventListItem", "SetDescription", &IEventListItem::SetDescription);
  // The next execution is the only time here without a setter; the last execution and the
  // expiration have one. A script moves the next execution by changing the date and time fields,
  // and then asks for it again.
  Bind("IEventListItem", "GetNextExecution", &IEventListItem::GetNextExecution);
  Bind("IEventListItem", "GetRunInAutomation", &IEventListItem::GetRunInAutomation);
  Bind("IEventListItem", "SetRunInAutomation", &IEventListItem::SetRunInAutomation);
  Bind("IEventListItem", "GetRunInAssist", &IEventListItem::GetRunInAssist);
  Bind("IEventListItem", "SetRunInAssist", &IEventListItem::SetRunInAssist);
  Bind("IEventListItem", "GetPlaylist", &IEventListItem::GetPlaylist);
  Bind("IEventListItem", "SetPlaylist", &IEventListItem::SetPlaylist);
  Bind("IEventListItem", "GetEnabled", &IEventListItem::GetEnabled);
  Bind("IEventListItem", "SetEnabled", &IEventListItem::SetEnabled);
  Bind("IEventListItem", "GetNoLogging", &IEventListItem::GetNoLogging);
  Bind("IEventListItem", "SetNoLogging", &IEventListItem::SetNoLogging);
  Bind("IActionList", "GetItem", &IActionList::GetItem);
  Bind("IActionList", "GetCaptions", &IActionList::GetCaptions);
  Bind("IActionList", "Execute", &IActionList::Execute);
  // Execute and ExecuteAsync are offered both for a list and for a single action, four native
  // members in all. The async forms have their own names so that a script states whether it means
  // to go on without waiting for the plain call.
  Bind("IActionList", "ExecuteAsync", &IActionList::ExecuteAsync);
  Bind("IAction", "GetCaption", &IAction::GetCaption);
  Bind("IAction", "Execute", &IAction::Execute);
  Bind("IAction", "ExecuteAsync", &IAction::ExecuteAsync);
  Bind("IAction", "GetTitle", &IAction::GetTitle);
  Bind("IAction", "SetTitle", &IAction::SetTitle);
  Bind("IAction", "GetTimeOffset", &IAction::GetTimeOffset);
  Bind("IAction", "SetTimeOffset", &IAction::SetTimeOffset);
  Bind("IAction", "GetPlaylist", &IAction::GetPlaylist);
  Bind("IAction", "SetPlaylist", &IAction::SetPlaylist);
  Bind("IAction", "GetOptions", &IAction::GetOptions);
  Bind("IAction", "SetOptions", &IAction::SetOptions);
  // The name CloneAsAction is kept distinct from the general Clone under ISerializable. The two
  // pointers lead to different members, whose results need not be declared with the same type.
  Bind("IAction", "CloneAsAction", &IAction::CloneAsAction);
  // Items, playlists and other multi-playlists are added by three separate names. GetMetadata and
  // GetRegions for this interface are in RegisterItemKinds, since both need more than a direct
  // pointer of the same name.
  Bind("IMultiPlaylist", "AddItem", &IMultiPlaylist::AddItem);
  Bind("IMultiPlaylist", "AddPlaylist", &IMultiPlaylist::AddPlaylist);
  Bind("IMultiPlaylist", "AddMultiPlaylist", &IMultiPlaylist::AddMultiPlaylist);
  Bind("IMultiPlaylist", "CreateCueSheet", &IMultiPlaylist::CreateCueSheet);
  Bind("IPlaylistItemMetadata", "GetStatusFlags", &IPlaylistItemMetadata::GetStatusFlags);
  Bind("IPlaylistItemMetadata", "SetStatusFlags", &IPlaylistItemMetadata::SetStatusFlags);
  Bind("IPlaylistItemMetadata", "GetStartTime", &IPlaylistItemMetadata::GetStartTime);
  Bind("IPlaylistItemMetadata", "SetStartTime", &IPlaylistItemMetadata::SetStartTime);
  Bind("IPlaylistItemMetadata", "GetCalculatedDuration", &IPlaylistItemMetadata::GetCalculatedDuration);
  Bind("IPlaylistItemMetadata", "SetCalculatedDuration", &IPlaylistItemMetadata::SetCalculatedDuration);
  Bind("ICommandPlaylistItem", "GetCommand", &ICommandPlaylistItem::GetCommand);
  Bind("ICommandPlaylistItem", "SetCommand", &ICommandPlaylistItem::SetCommand);
  Bind("IStreamPlaylistItem", "GetURL", &IStreamPlaylistItem::GetURL);
  Bind("IStreamPlaylistItem", "SetURL", &IStreamPlaylistItem::SetURL);
  Bind("IStreamPlaylistItem", "GetTimeout", &IStreamPlaylistItem::GetTimeout);
  Bind("IStreamPlaylistItem", "SetTimeout", &IStreamPlaylistItem::SetTimeout);
  Bind("IStreamPlaylistItem", "GetFadeIn", &IStreamPlaylistItem::GetFadeIn);
  Bind("IStreamPlaylistItem", "SetFadeIn", &IStreamPlaylistItem::SetFadeIn);
  Bind("ICartwallPagePlaylistItem", "GetFilename", &ICartwallPagePlaylistItem::GetFilename);
  Bind("ICartwallPagePlaylistItem", "SetFilename", &ICartwallPagePlaylistItem::SetFilename);
  Bind("IContainerPlaylistItem", "GetPlaylist", &IContainerPlaylistItem::GetPlaylist);
  Bind("IContainerPlaylistItem", "GetInnerFadeDuration", &IContainerPlaylistItem::GetInnerFadeDuration);
  Bind("IContainerPlaylistItem", "SetInnerFadeDuration", &IContainerPlaylistItem::SetInnerFadeDuration);
  Bind("IInlineData", "Assign", &IInlineData::Assign);
  Bind("IInlineData", "Clear", &IInlineData::Clear);
  Bind("IInlineData", "HasData", &IInlineData::HasData);
  // Inline data can be exchanged as Base64 text, which is how binary content fits into a script
  // string. Base64 writes three bytes as four characters, so 300 bytes become 400 characters;
  // GetSize is the separate entry to ask for a size, and the text's length is not a substitute for
  // it.
  Bind("IInlineData", "GetBase64String", &IInlineData::GetBase64String);
  Bind("IInlineData", "GetSize", &IInlineData::GetSize);
  Bind("IInlineData", "GetHash", &IInlineData::GetHash);
  Bind("IInlineData", "SetBase64String", &IInlineData::SetBase64String);
  Bind("IInlineData", "SaveToFile", &IInlineData::SaveToFile);
  Bind("IInlineData", "LoadFromFile", &IInlineData::LoadFromFile);
  Bind("IInlineData", "LoadFromStreamPersist", &IInlineData::LoadFromStreamPersist);

  // The album-art cache of the module that offers it.
  Bind("IAlbumArtService", "ExtractArtwork", &IAlbumArtService::ExtractArtwork);
  // The module list is not an IBaseList in these tables: Add, GetCount and GetItem are its own
  // entries with its own pointers. Scripts obtain the list through the instance's GetModules,
  // whose reference also keeps the instance alive.
  Bind("IModuleList", "Add", &IModuleList::Add);
  Bind("IModuleList", "GetCount", &IModuleList::GetCount);
  Bind("IModuleList", "GetItem", &IModuleList::GetItem);
  Bind("IModule", "GetCommandList", &IModule::GetCommandList);
  Bind("IModule", "Initialize", &IModule::Initialize);
  Bind("IModule", "Finalize", &IModule::Finalize);
  Bind("IModule", "IsHidden", &IModule::IsHidden);
  // A factory class describes a kind of object and can create one. Scripts meet such objects in
  // the list that the factory's GetClasses returns, and can also pass one to RegisterClass.
  Bind("IFactoryClass", "GetClassID", &IFactoryClass::GetClassID);
  Bind("IFactoryClass", "GetClassDescription", &IFactoryClass::GetClassDescription);
  Bind("IFactoryClass", "GetClassTypeDescription", &IFactoryClass::GetClassTypeDescription);
  Bind("IFactoryClass", "GetClassCategory", &IFactoryClass::GetClassCategory);
  Bind("IFactoryClass", "GetClassPriority", &IFactoryClass::GetClassPriority);
  Bind("IFactoryClass", "GetClassColor", &IFactoryClass::GetClassColor);
  Bind("IFactoryClass", "SupportsClassID", &IFactoryClass::SupportsClassID);
  Bind("IFactoryClass", "InitializeClass", &IFactoryClass::InitializeClass);
  Bind("IFactoryClass", "CreateInstance", &IFactoryClass::CreateInstance);
  Bind("ISXMLNode", "GetOwnerDocument", &ISXMLNode::GetOwnerDocument);
  Bind("ISXMLNode", "GetNodeName", &ISXMLNode::GetNodeName);
  Bind("ISXMLNode", "IsTextElement", &ISXMLNode::IsTextElement);
  Bind("ISXMLNode", "GetNodeText", &ISXMLNode::GetNodeText);
  Bind("ISXMLNode", "SetNodeText", &ISXMLNode::SetNodeText);
  Bind("ISXMLNode", "HasAttribute", &ISXMLNode::HasAttribute);
  Bind("ISXMLNode", "GetAttribute", &ISXMLNode::GetAttribute);
  Bind("ISXMLNode", "SetAttribute", &ISXMLNode::SetAttribute);
  Bind("ISXMLNode", "GetChildNodes", &ISXMLNode::GetChildNodes);
  // AddChild and AppendChild are different members and keep both names. SelectNode and SelectNodes
  // likewise differ in whether one node or a list of nodes is asked for.
  Bind("ISXMLNode", "AddChild", &ISXMLNode::AddChild);
  Bind("ISXMLNode", "AppendChild", &ISXMLNode::AppendChild);
  Bind("ISXMLNode", "GetChildNodeText", &ISXMLNode::GetChildNodeText);
  Bind("ISXMLNode", "SelectNode", &ISXMLNode::SelectNode);
  Bind("ISXMLNode", "SelectNodes", &ISXMLNode::SelectNodes);
  Bind("ISXMLNode", "GetXML", &ISXMLNode::GetXML);
  Bind("ISXMLNodeList", "GetCount", &ISXMLNodeList::GetCount);
  Bind("ISXMLNodeList", "GetItem", &ISXMLNodeList::GetItem);
  Bind("ISXMLNodeList", "GetEnumerator", &ISXMLNodeList::GetEnumerator);
  Bind("ISXMLNodeListEnumerator", "GetCurrent", &ISXMLNodeListEnumerator::GetCurrent);
  Bind("ISXMLNodeListEnumerator", "MoveNext", &ISXMLNodeListEnumerator::MoveNext);
  Bind("ISXMLDocument", "GetDocumentElement", &ISXMLDocument::GetDocumentElement);
  Bind("ISXMLDocument", "SetDocumentElement", &ISXMLDocument::SetDocumentElement);
  Bind("ISXMLDocument", "CreateElement", &ISXMLDocument::CreateElement);
  Bind("ISXMLDocument", "AddProcessingInstructions", &ISXMLDocument::AddProcessingInstructions);
  Bind("ISXMLDocument", "SetSelectionNamespaces", &ISXMLDocument::SetSelectionNamespaces);
  Bind("ISXMLDocument", "GetXML", &ISXMLDocument::GetXML);
  Bind("ISXMLDocument", "SetXML", &ISXMLDocument::SetXML);
  // The document's text has two pairs, one of them for UTF-8. A text obtained with one getter
  // belongs with the setter of the same pair; crossing them would have bytes in one encoding read
  // as if they were the other.
  Bind("ISXMLDocument", "GetXMLUTF8", &ISXMLDocument::GetXMLUTF8);
  Bind("ISXMLDocument", "SetXMLUTF8", &ISXMLDocument::SetXMLUTF8);
  Bind("ISXMLDocument", "LoadFromFile", &ISXMLDocument::LoadFromFile);
  Bind("ISXMLDocument", "SaveToFile", &ISXMLDocument::SaveToFile);
  // A result set is a cursor: First and Next move it, and the value getters read the row it stands
  // on. IsNull is separate because typed getters such as GetInt return a plain value, which has no
  // room to say that the column was NULL in the database.
  Bind("ISQLResultSet", "First", &ISQLResultSet::First);
  Bind("ISQLResultSet", "Next", &ISQLResultSet::Next);
  Bind("ISQLResultSet", "IsNull", &ISQLResultSet::IsNull);
  Bind("ISQLResultSet", "GetValue", &ISQLResultSet::GetValue);
  Bind("ISQLResultSet", "GetString", &ISQLResultSet::GetString);
  Bind("ISQLResultSet", "GetMemo", &ISQLResultSet::GetMemo);
  Bind("ISQLResultSet", "GetInt", &ISQLResultSet::GetInt);
  Bind("ISQLResultSet", "GetFloat", &ISQLResultSet::GetFloat);
  Bind("ISQLResultSet", "GetDate", &ISQLResultSet::GetDate);
  Bind("ISQLResultSet", "GetTime", &ISQLResultSet::GetTime);
  Bind("ISQLResultSet", "GetTimestamp", &ISQLResultSet::GetTimestamp);
  Bind("ISQLResultSet", "GetBoolean", &ISQLResultSet::GetBoolean);
  Bind("ISQLResultSet", "GetColumnCount", &ISQLResultSet::GetColumnCount);
  Bind("ISQLResultSet", "GetColumnName", &ISQLResultSet::GetColumnName);
  Bind("ISQLResultSet", "GetColumnFieldType", &ISQLResultSet::GetColumnFieldType);
  // Twelve operations are entered in two forms, one plain and one ending in ByName for addressing
  // a parameter by its name. With the two execute methods that makes 26 entries. An operation
  // added to one form needs its partner added as well if scripts are to use either.
  Bind("ISQLPreparedStatement", "SetFieldType", &ISQLPreparedStatement::SetFieldType);
  Bind("ISQLPreparedStatement", "SetFieldTypeByName", &ISQLPreparedStatement::SetFieldTypeByName);
  Bind("ISQLPreparedStatement", "SetValue", &ISQLPreparedStatement::SetValue);
  Bind("ISQLPreparedStatement", "SetInt", &ISQLPreparedStatement::SetInt);
  Bind("ISQLPreparedStatement", "SetString", &ISQLPreparedStatement::SetString);
  Bind("ISQLPreparedStatement", "SetMemo", &ISQLPreparedStatement::SetMemo);
  Bind("ISQLPreparedStatement", "SetDate", &ISQLPreparedStatement::SetDate);
  Bind("ISQLPreparedStatement", "SetTime", &ISQLPreparedStatement::SetTime);
  Bind("ISQLPreparedStatement", "SetTimestamp", &ISQLPreparedStatement::SetTimestamp);
  Bind("ISQLPreparedStatement", "SetFloat", &ISQLPreparedStatement::SetFloat);
  Bind("ISQLPreparedStatement", "SetBoolean", &ISQLPreparedStatement::SetBoolean);
  Bind("ISQLPreparedStatement", "SetValueByName", &ISQLPreparedStatement::SetValueByName);
  Bind("ISQLPreparedStatement", "SetIntByName", &ISQLPreparedStatement::SetIntByName);
  Bind("ISQLPreparedStatement", "SetStringByName", &ISQLPreparedStatement::SetStringByName);
  Bind("ISQLPreparedStatement", "SetMemoByName", &ISQLPreparedStatement::SetMemoByName);
  Bind("ISQLPreparedStatement", "SetDateByName", &ISQLPreparedStatement::SetDateByName);
  Bind("ISQLPreparedStatement", "SetTimeByName", &ISQLPreparedStatement::SetTimeByName);
  Bind("ISQLPreparedStatement", "SetTimestampByName", &ISQLPreparedStatement::SetTimestampByName);
  Bind("ISQLPreparedStatement", "SetFloatByName", &ISQLPreparedStatement::SetFloatByName);
  Bind("ISQLPreparedStatement", "SetBooleanByName", &ISQLPreparedStatement::SetBooleanByName);
  Bind("ISQLPreparedStatement", "SetNull", &ISQLPreparedStatement::SetNull);
  Bind("ISQLPreparedStatement", "SetNullByName", &ISQLPreparedStatement::SetNullByName);
  Bind("ISQLPreparedStatement", "SetParamSize", &ISQLPreparedStatement::SetParamSize);
  Bind("ISQLPreparedStatement", "SetParamSizeByName", &ISQLPreparedStatement::SetParamSizeByName);
  // Queries and updates have separate execute calls: a query yields rows, an update changes data.
  // The values are set beforehand through the entries above, so they travel as parameters and not
  // as part of the SQL text.
  Bind("ISQLPreparedStatement", "ExecuteQueryPrepared", &ISQLPreparedStatement::ExecuteQueryPrepared);
  Bind("ISQLPreparedStatement", "ExecuteUpdatePrepared", &ISQLPreparedStatement::ExecuteUpdatePrepared);
  Bind("ISQLConnection", "PrepareStatement", &ISQLConnection::PrepareStatement);
  Bind("ISQLConnection", "PingServer", &ISQLConnection::PingServer);
  Bind("ISQLConnection", "SetIsolationLevel", &ISQLConnection::SetIsolationLevel);
  // Begin, commit and rollback are three plain calls. The table does not end a transaction for a
  // script that stops between them, so a script needs a commit or a rollback on each path that
  // follows a begin.
  Bind("ISQLConnection", "BeginTransaction", &ISQLConnection::BeginTransaction);
  Bind("ISQLConnection", "CommitTransaction", &ISQLConnection::CommitTransaction);
  Bind("ISQLConnection", "RollbackTransaction", &ISQLConnection::RollbackTransaction);
  // Stored values have one common interface with a type query and a conversion for each kind. A
  // script that does not know what it holds asks GetType first and then uses the matching As
  // method to reach the specific interface.
  Bind("IPersistentStorage", "GetType", &IPersistentStorage::GetType);
  Bind("IPersistentStorage", "AsNull", &IPersistentStorage::AsNull);
  Bind("IPersistentStorage", "AsNumber", &IPersistentStorage::AsNumber);
  Bind("IPersistentStorage", "AsString", &IPersistentStorage::AsString);
  Bind("IPersistentStorage", "AsBoolean", &IPersistentStorage::AsBoolean);
  Bind("IPersistentStorage", "AsArray", &IPersistentStorage::AsArray);
  Bind("IPersistentStorage", "AsObject", &IPersistentStorage::AsObject);
  Bind("IPersistentStorage", "AsJSon", &IPersistentStorage::AsJSon);
  Bind("IPersistentStorage", "Save", &IPersistentStorage::Save);
  Bind("IPersistentNumber", "GetValue", &IPersistentNumber::GetValue);
  Bind("IPersistentNumber", "SetValue", &IPersistentNumber::SetValue);
  // Numbers have an integer getter beside the general one but no integer setter, so writing always
  // goes through SetValue. Strings and booleans below have the plain pair alone. The null kind has
  // no value and accordingly no entries of its own here.
  Bind("IPersistentNumber", "GetIntValue", &IPersistentNumber::GetIntValue);
  Bind("IPersistentString", "GetValue", &IPersistentString::GetValue);
  Bind("IPersistentString", "SetValue", &IPersistentString::SetValue);
  Bind("IPersistentBoolean", "GetValue", &IPersistentBoolean::GetValue);
  Bind("IPersistentBoolean", "SetValue", &IPersistentBoolean::SetValue);
  Bind("IPersistentArrayEnumerator", "GetCurrent", &IPersistentArrayEnumerator::GetCurrent);
  Bind("IPersistentArrayEnumerator", "MoveNext", &IPersistentArrayEnumerator::MoveNext);
  Bind("IPersistentArray", "GetCount", &IPersistentArray::GetCount);
  Bind("IPersistentArray", "GetItem", &IPersistentArray::GetItem);
  Bind("IPersistentArray", "Add", &IPersistentArray::Add);
  // The typed Add methods save a script from creating a persistent value first: AddNumber,
  // AddString and AddBoolean are named after the content they add, whereas Add is the general
  // form. AddObject stands here under its own name as well.
  Bind("IPersistentArray", "AddNumber", &IPersistentArray::AddNumber);
  Bind("IPersistentArray", "AddString", &IPersistentArray::AddString);
  Bind("IPersistentArray", "AddBoolean", &IPersistentArray::AddBoolean);
  Bind("IPersistentArray", "AddObject", &IPersistentArray::AddObject);
  Bind("IPersistentArray", "Delete", &IPersistentArray::Delete);
  Bind("IPersistentArray", "Clear", &IPersistentArray::Clear);
  Bind("IPersistentArray", "GetEnumerator", &IPersistentArray::GetEnumerator);
  Bind("IPersistentObject", "GetCount", &IPersistentObject::GetCount);
  // There are several ways of looking up a member: GetValue, TryGetValue, FindValue and a Find
  // method for each type. They are distinct native members, so the choice between them is also the
  // choice of what happens when the name does not exist.
  Bind("IPersistentObject", "GetValue", &IPersistentObject::GetValue);
  Bind("IPersistentObject", "GetValues", &IPersistentObject::GetValues);
  Bind("IPersistentObject", "TryGetValue", &IPersistentObject::TryGetValue);
  Bind("IPersistentObject", "FindValue", &IPersistentObject::FindValue);
  Bind("IPersistentObject", "FindNumber", &IPersistentObject::FindNumber);
  Bind("IPersistentObject", "FindInteger", &IPersistentObject::FindInteger);
  Bind("IPersistentObject", "FindString", &IPersistentObject::FindString);
  Bind("IPersistentObject", "FindBoolean", &IPersistentObject::FindBoolean);
  Bind("IPersistentObject", "FindArray", &IPersistentObject::FindArray);
  Bind("IPersistentObject", "FindObject", &IPersistentObject::FindObject);
  Bind("IPersistentObject", "Add", &IPersistentObject::Add);
  Bind("IPersistentObject", "SetValue", &IPersistentObject::SetValue);
  Bind("IPersistentObject", "SetNull", &IPersistentObject::SetNull);
  Bind("IPersistentObject", "SetNumber", &IPersistentObject::SetNumber);
  Bind("IPersistentObject", "SetString", &IPersistentObject::SetString);
  Bind("IPersistentObject", "SetBoolean", &IPersistentObject::SetBoolean);
  Bind("IPersistentObject", "SetArray", &IPersistentObject::SetArray);
  Bind("IPersistentObject", "SetObject", &IPersistentObject::SetObject);
  Bind("IPersistentObject", "CreateArray", &IPersistentObject::CreateArray);
  Bind("IPersistentObject", "CreateObject", &IPersistentObject::CreateObject);
  // The FindOrCreate forms join a lookup and a creation in one native call. A script that did it
  // in two steps would have to test the first result itself before calling CreateObject or
  // CreateArray.
  Bind("IPersistentObject", "FindOrCreateObject", &IPersistentObject::FindOrCreateObject);
  Bind("IPersistentObject", "FindOrCreateArray", &IPersistentObject::FindOrCreateArray);
  Bind("IPersistentObject", "DeleteValue", &IPersistentObject::DeleteValue);
  Bind("IPersistentObject", "Merge", &IPersistentObject::Merge);
  // Taken from the class, like GetActivePlayers, and so set apart from the entries under the same
  // script name that use the interface. The string remains "IPlayoutInstance", and a script cannot
  // tell the difference.
  Bind("IPlayoutInstance", "GetCartwallControl", &TPlayoutInstance::GetCartwallControl);
  Bind("IAudioDevice", "GetID", &IAudioDevice::GetID);
  Bind("IAudioDevice", "GetDisplayName", &IAudioDevice::GetDisplayName);
  Bind("IAudioDevice", "GetSummary", &IAudioDevice::GetSummary);
  Bind("IAudioDevice", "GetDeviceClass", &IAudioDevice::GetDeviceClass);
  Bind("IAudioDeviceList", "IndexOfID", &IAudioDeviceList::IndexOfID);
  // Devices are found by ID here, by place through GetAudioDevice and GetItem. An ID does not
  // depend on the order of the list, which makes it the key to keep when a script remembers a
  // device.
  Bind("IAudioDeviceList", "FindByID", &IAudioDeviceList::FindByID);
  Bind("IAudioDeviceList", "GetAudioDevice", &IAudioDeviceList::GetAudioDevice);
  Bind("IAudioDeviceList", "GetDefaultDevice", &IAudioDeviceList::GetDefaultDevice);
  Bind("IAudioDeviceList", "GetNoAudioDevice", &IAudioDeviceList::GetNoAudioDevice);
  Bind("IPlaybackDevice", "IsMuted", &IPlaybackDevice::IsMuted);
  Bind("IPlaybackDeviceList", "GetItem", &IPlaybackDeviceList::GetItem);
  Bind("IRecordDeviceList", "GetItem", &IRecordDeviceList::GetItem);
  // The pointer is IAudioDeviceList's, the same member that is entered a few lines up under its
  // own interface. The second entry puts the method under the record list's name too; the native
  // code that runs is the same virtual or plain member either way.
  Bind("IRecordDeviceList", "IndexOfID", &IAudioDeviceList::IndexOfID);
  // The base list's enumerator keeps its untyped form natively; scripts get the typed one.
  Bind("IPlaylist", "GetEnumerator", &IPlaylist::GetPlaylistEnumerator);
}

}  // namespace

// Declared here, outside the unnamed namespace, because the definition lives in another source
// file. Inside it the declaration would mean a different function local to this file, and the call
// below would have no definition to link to.
void RegisterSourceAndTagTables();  // api_tables_sources.cpp
void RegisterClassObjectTables();   // api_tables_classes.cpp

// Fills the tables in one pass and is the only function defined here that other files can reach;
// the others are in the unnamed namespace. Of its twelve calls nine run functions of this file and
// three run functions defined elsewhere. A new group of entries takes effect only once its
// function is called from this list: nothing registers itself.
void RegisterApiTables() {
  // The kinds come first and the methods after them. Several interfaces, among them
  // IConfiguration, IDatabase, IPlaylist and IInstanceData, get their methods from more than one
  // of the calls below, so leaving out a call removes some of an interface's methods while the
  // rest continue to work.
  RegisterInterfaces();
  RegisterMethods();
  RegisterItemKinds();
  RegisterInstanceParts();
  RegisterConfigurationAndPlayers();
  // The only call in this list that enters both a kind and its methods. Inside that function the
  // kind is entered before the methods, which repeats on a small scale the order used here.
  RegisterInterfaceLists();
  RegisterCueDataAndEnvelopes();
  RegisterListSerialization();
  RegisterConfiguredLists();
  // Not declared in this file but in a header it includes, unlike the two calls after it, whose
  // declarations stand just above this function.
  RegisterDBApiTables();
  RegisterSourceAndTagTables();
  RegisterClassObjectTables();
}

}  // namespace velora::scripting
