/*
 * Supplies the concrete classes behind the playlist model's interfaces. A caller that knows which
 * kind it needs uses a creator, which builds the class for the given instance and returns it as an
 * interface reference, so the concrete type stays hidden here. A kind picked at run time is found
 * through the table in ModuleClass instead, which lists a class under the ID of the interface it
 * is looked up by. Several kinds are reachable both ways, and then both lead to the same class.
 * Some creators go further than construction and load, copy or import content before they return.
 */
#include "model/core_module.h"

#include "model/action_list.h"
#include "framework/exception.h"
#include "model/container_items.h"
#include "model/cue_data.h"
#include "model/database_actions.h"
#include "model/event_list.h"
#include "model/file_import.h"
#include "model/file_item.h"
#include "model/mixer_actions.h"
#include "model/multi_playlist.h"
#include "model/network_action_kinds.h"
#include "model/recycle_bin.h"
#include "model/region_container.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"
#include "model/standard_attributes.h"

namespace velora {

// The choice of TPlaylist as the ordinary playlist class is made here, and CreatePlaylistFromFile
// builds on it, so a change of class reaches playlists loaded from files as well.
Ref<IPlaylist> TCoreBuiltInKinds::CreatePlaylist(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TPlaylist>(iInstance);
}

// The result has the same static type as that of CreatePlaylist, so a caller can't tell from the
// interface that it holds a TTemporaryPlaylist. The choice has to be made at the call.
Ref<IPlaylist> TCoreBuiltInKinds::CreateTemporaryPlaylist(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TTemporaryPlaylist>(iInstance);
}

// Starts from CreatePlaylist and loads into that object, so a loaded playlist is of the same class
// as a new one. If LoadFromFile throws, the local reference is dropped and the caller gets the
// exception, not a half filled playlist.
Ref<IPlaylist> TCoreBuiltInKinds::CreatePlaylistFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  Ref<IPlaylist> playlist = CreatePlaylist(iInstance);
  playlist->LoadFromFile(iFilename);
  return playlist;
}

Ref<IActionList> TCoreBuiltInKinds::CreateActionList(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TActionList>(iInstance);
}

Ref<IMultiPlaylist> TCoreBuiltInKinds::CreateMultiPlaylist(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TMultiPlaylist>(iInstance);
}

Ref<IEventList> TCoreBuiltInKinds::CreateEventList(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TEventList>(iInstance);
}

// The entry is returned on its own. This creator puts it in no event list, so that step is left to
// the caller.
Ref<IEventListItem> TCoreBuiltInKinds::CreateEventListItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TEventListItem>(iInstance);
}

Ref<IRecycleBinPlaylist> TCoreBuiltInKinds::CreateRecycleBin(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TRecycleBinPlaylist>(iInstance);
}

Ref<IStandardAttributeList> TCoreBuiltInKinds::CreateStandardAttributeList(
    const Ref<IInstanceData>& iInstance) {
  return CreateObject<TStandardAttributeList>(iInstance);
}

Ref<IBreakPlaylistItem> TCoreBuiltInKinds::CreateBreakPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TBreakPlaylistItem>(iInstance);
}

Ref<ICommandPlaylistItem> TCoreBuiltInKinds::CreateCommandPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TCommandPlaylistItem>(iInstance);
}

Ref<IDummyPlaylistItem> TCoreBuiltInKinds::CreateDummyPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TDummyPlaylistItem>(iInstance);
}

// Takes no items, unlike CreateHookContainer. A caller that wants content has to put it in after
// this call.
Ref<IContainerPlaylistItem> TCoreBuiltInKinds::CreateContainerPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TContainerPlaylistItem>(iInstance);
}

// TRegionContainerPlaylistItem is also in both item lists of ModuleClass. To put another class in
// its place, change the creator and the table together, or the two routes will give different
// classes.
Ref<IRegionContainerPlaylistItem> TCoreBuiltInKinds::CreateRegionContainerPlaylistItem(
    const Ref<IInstanceData>& iInstance) {
  return CreateObject<TRegionContainerPlaylistItem>(iInstance);
}

Ref<INewsContainerPlaylistItem> TCoreBuiltInKinds::CreateNewsContainerPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TNewsContainerPlaylistItem>(iInstance);
}

// Gives the finite kind. TInfiniteSilencePlaylistItem has no creator in this class and is offered
// through the table in ModuleClass, as TInfiniteStreamPlaylistItem is for streams.
Ref<ISilencePlaylistItem> TCoreBuiltInKinds::CreateSilencePlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TSilencePlaylistItem>(iInstance);
}

Ref<IStreamPlaylistItem> TCoreBuiltInKinds::CreateStreamPlaylistItem(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TStreamPlaylistItem>(iInstance);
}

// Builds the container and, if iItems is given, fills it before anyone else sees it. A null iItems
// is allowed and means that no items are copied in.
Ref<IHookContainerPlaylistItem> TCoreBuiltInKinds::CreateHookContainer(const Ref<IInstanceData>& iInstance,
                                                                       const Ref<IPlaylist>& iItems) {
  auto container = CreateObject<THookContainerPlaylistItem>(iInstance);
  // Copies into the playlist the container already has instead of handing it the caller's. The
  // container so keeps its own list object, and iItems stays a separate list.
  if (iItems) container->GetPlaylist()->Copy(iItems);
  return container;
}

Ref<IEmbeddedPlaylistPlaylistItem> TCoreBuiltInKinds::CreateEmbeddedPlaylistPlaylistItem(
    const Ref<IInstanceData>& iInstance) {
  return CreateObject<TEmbeddedPlaylistPlaylistItem>(iInstance);
}

// The import function decides how the file is read, and iTasks goes to it unchanged. The result is
// typed as a file item, so use CreatePlaylistItemFromFile where another kind of item would do as
// well.
Ref<IFilePlaylistItem> TCoreBuiltInKinds::CreateFilePlaylistItem(const Ref<IInstanceData>& iInstance,
                                                                 const QString& iFilename, TFileImportTasks iTasks) {
  return ImportFilePlaylistItem(iInstance, iFilename, iTasks);
}

// Promises only an IPlaylistItem, so callers must not assume a file item. Besides the tasks it
// hands the importer a reference database, which CreateFilePlaylistItem has no parameter for.
Ref<IPlaylistItem> TCoreBuiltInKinds::CreatePlaylistItemFromFile(const Ref<IInstanceData>& iInstance,
                                                                 const QString& iFilename, TFileImportTasks iTasks,
                                                                 const Ref<IDatabase>& iReferenceDatabase) {
  return ImportPlaylistItemFromFile(iInstance, iFilename, iTasks, iReferenceDatabase);
}

// Turns a general serializable object into a playlist item by asking it for the interface. The
// object itself is not converted or rebuilt: an object of the wrong kind ends in an exception, not
// in a quiet null.
Ref<IPlaylistItem> TCoreBuiltInKinds::AsPlaylistItem(const Ref<ISerializable>& iItem) {
  auto item = Supports<IPlaylistItem>(iItem);
  // Both tests are needed, as they tell a missing object from a wrong one. With a null iItem the
  // first test fails and nothing is thrown. With an action list, say, iItem is set but item is
  // null, so EIntfCastError is raised. Testing item alone would also throw for null input.
  if (iItem && !item) throw EIntfCastError();
  return item;
}

// The info must outlive the call, because GetClassInfo hands out its address. As a function-local
// static it is built once, on the first call, and later calls return the same object.
const TClassInfo& TCoreModule::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCoreModule>({ClassIDAttribute(QStringLiteral("Core"))});
  return info;
}

// Item kinds can appear twice in this table. The entry under IID_IPlaylistItem lets stored items
// find their class, and the one under IID_IAddablePlaylistItem offers the kind to the operator.
// All 13 addable kinds are also among the 20 in the first list; keep it so, since an item made new
// must also be found again when it is loaded. Taking a kind off the addable list leaves stored
// items readable, while taking it off the first list does not.
const TModuleClass& TCoreModule::ModuleClass() {
  // ProvidesBuiltInKindsAttribute is what ties TCoreBuiltInKinds to this module; the rest of the
  // table doesn't depend on its creators. All class entries pass priority 0, so none is ranked
  // above another by number and the order of the lines matters: put a new action or addable kind
  // where it should show up.
  static const TModuleClass cls =
      TModuleClass::Declare<TCoreModule>({
      ProvidesBuiltInKindsAttribute<TCoreBuiltInKinds>(),
      ProvidesClassAttribute<TBreakPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TCommandPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TDummyPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TErrorPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TFilePlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TSilencePlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TCartwallPagePlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TStreamPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TFiniteLiveFeedPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteSilencePlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteStreamPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteLiveFeedPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<THookContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TAdContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TNewsContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TMultiTrackContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TRegionContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TAdRegionContainerPlaylistItem>(IID_IPlaylistItem, 0),
      ProvidesClassAttribute<TEmbeddedPlaylistPlaylistItem>(IID_IPlaylistItem, 0),
      // What the operator can make new, in menu order. Files come through the file dialogs, the
      // error, dummy, hook and advertising kinds only from other parts of the program.
      ProvidesClassAttribute<TSilencePlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteSilencePlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TStreamPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteStreamPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TFiniteLiveFeedPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TInfiniteLiveFeedPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TCommandPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TBreakPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TContainerPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TMultiTrackContainerPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TRegionContainerPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TNewsContainerPlaylistItem>(IID_IAddablePlaylistItem, 0),
      ProvidesClassAttribute<TEmbeddedPlaylistPlaylistItem>(IID_IAddablePlaylistItem, 0),
      // The one attribute definition kind the standard attributes page adds.
      ProvidesClassAttribute<TStandardAttribute>(QString::fromLatin1(IStandardAttribute::IID), 0),
      ProvidesClassAttribute<TTrackCueDataItem>(QString::fromLatin1(ICueDataItem::IID), 0),
      ProvidesClassAttribute<TActionsCueDataItem>(QString::fromLatin1(ICueDataItem::IID), 0),
      // The action kinds, in the order the editors offer them.
      ProvidesClassAttribute<TComPortAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TExecuteCommandAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TActionListAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TEmergencyActionListAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDummyAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TPlayFileAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TInsertFileAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TLoadPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TLoadAndPlayPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TInsertPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TInsertAndPlayPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAppendPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TShufflePlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAutomationOnAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAutomationOffAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAutomationPlayAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAutomationNextAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TAutomationStopAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TPlayNetworkFileAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TInsertNetworkFileAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TPlayStreamAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TInsertStreamAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDatabaseLoadPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDatabaseLoadAndPlayPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDatabaseInsertPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDatabaseInsertAndPlayPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDatabaseAppendPlaylistAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TDownloadFileAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TSendEmailAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TMuteMixerAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TUnmuteMixerAction>(QString::fromLatin1(IAction::IID), 0),
  });
  return cls;
}

}  // namespace velora
