// The kinds of object the class factory makes itself: playlists, action and event lists, the
// items of the built-in kinds, hook containers, file items and the standard attribute list. Their
// classes belong to the playlist model, a library above this one, so this library knows their
// interfaces by name only and hands every such request to the built-in kinds of the instance's
// factory. The model's core module gives each factory its built-in kinds as the factory is made
// (see ProvidesBuiltInKindsAttribute in module.h); a kind the model does not make yet raises the
// factory's error for a kind nobody registered.
//
// How a model kind plugs in: the model's core module derives from TBuiltInKinds (TCoreBuiltInKinds
// in model/core_module.h) and overrides the creator of the kind, e.g.
//   Ref<IPlaylist> CreatePlaylist(const Ref<IInstanceData>& iInstance) override {
//     return CreateObject<TPlaylist>(iInstance);
//   }
// Nothing else changes: IFactory::CreatePlaylist of every instance made from then on uses it.
#pragma once

#include <QString>

#include "framework/enum_helpers.h"
#include "framework/instance_data.h"

namespace velora {

// The playlist model's interfaces, defined by the model library.
class IPlaylist;
class IMultiPlaylist;
class IPlaylistItem;
class IFilePlaylistItem;
class IBreakPlaylistItem;
class ICommandPlaylistItem;
class IContainerPlaylistItem;
class IRegionContainerPlaylistItem;
class INewsContainerPlaylistItem;
class IDummyPlaylistItem;
class ISilencePlaylistItem;
class IStreamPlaylistItem;
class IHookContainerPlaylistItem;
class IEmbeddedPlaylistPlaylistItem;
class IEventList;
class IEventListItem;
class IRecycleBinPlaylist;
// Defined in this library (actions.h, standard_attributes.h, database.h) and the framework.
class ISerializable;
class IActionList;
class IStandardAttributeList;
class IDatabase;

// What the file import does with a file that becomes an item; a set of them is stored as a bit
// mask (bit 0 = fitVMD), all ten are 1023.
VELORA_ENUM(TFileImportTask, "fit",
            (fitVMD, fitTags, fitNativeTags, fitDuration, fitTilde, fitAutoCue, fitLoudness, fitNormalize,
             fitDatabaseLookup, fitUnpackPlaylists),
            ())
using TFileImportTasks = TSet<TFileImportTask>;
inline constexpr TFileImportTasks kAllFileImportTasks{fitVMD,      fitTags,      fitNativeTags,     fitDuration,
                                                      fitTilde,    fitAutoCue,   fitLoudness,       fitNormalize,
                                                      fitDatabaseLookup, fitUnpackPlaylists};

// The makers of the factory's built-in kinds, one object per factory. Every creator of this base
// raises EFactoryError "Don't have any classes of this kind"; the model overrides those it makes.
// The creators run without any lock of the factory held.
class TBuiltInKinds {
public:
  virtual ~TBuiltInKinds() = default;

  virtual Ref<IPlaylist> CreatePlaylist(const Ref<IInstanceData>& iInstance);
  virtual Ref<IPlaylist> CreateTemporaryPlaylist(const Ref<IInstanceData>& iInstance);
  virtual Ref<IMultiPlaylist> CreateMultiPlaylist(const Ref<IInstanceData>& iInstance);
  virtual Ref<IActionList> CreateActionList(const Ref<IInstanceData>& iInstance);
  virtual Ref<IEventList> CreateEventList(const Ref<IInstanceData>& iInstance);
  virtual Ref<IEventListItem> CreateEventListItem(const Ref<IInstanceData>& iInstance);
  // The file import: an audio file item filled by the tasks.
  virtual Ref<IFilePlaylistItem> CreateFilePlaylistItem(const Ref<IInstanceData>& iInstance,
                                                        const QString& iFilename, TFileImportTasks iTasks);
  // The file import: the item kind chosen by the file's extension.
  virtual Ref<IPlaylistItem> CreatePlaylistItemFromFile(const Ref<IInstanceData>& iInstance,
                                                        const QString& iFilename, TFileImportTasks iTasks,
                                                        const Ref<IDatabase>& iReferenceDatabase);
  virtual Ref<IBreakPlaylistItem> CreateBreakPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<ICommandPlaylistItem> CreateCommandPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<IContainerPlaylistItem> CreateContainerPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<IRegionContainerPlaylistItem> CreateRegionContainerPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<INewsContainerPlaylistItem> CreateNewsContainerPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<IDummyPlaylistItem> CreateDummyPlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<ISilencePlaylistItem> CreateSilencePlaylistItem(const Ref<IInstanceData>& iInstance);
  virtual Ref<IStreamPlaylistItem> CreateStreamPlaylistItem(const Ref<IInstanceData>& iInstance);
  // A new playlist loaded from the file.
  virtual Ref<IPlaylist> CreatePlaylistFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename);
  // A new hook container; with iItems, its content playlist holds a clone of them.
  virtual Ref<IHookContainerPlaylistItem> CreateHookContainer(const Ref<IInstanceData>& iInstance,
                                                              const Ref<IPlaylist>& iItems);
  virtual Ref<IEmbeddedPlaylistPlaylistItem> CreateEmbeddedPlaylistPlaylistItem(const Ref<IInstanceData>& iInstance);
  // The instance's catalogue of standard attributes (the instance makes one when it is built).
  virtual Ref<IStandardAttributeList> CreateStandardAttributeList(const Ref<IInstanceData>& iInstance);
  // The instance's recycle bin (the instance makes one when it is built).
  virtual Ref<IRecycleBinPlaylist> CreateRecycleBin(const Ref<IInstanceData>& iInstance);

  // The item interface of an object that a class registered for IPlaylistItem made and loaded
  // from its stored form (the factory's builders of stored items hand out IPlaylistItem, which
  // this library cannot cast to); the base raises EIntfCastError "Interface not supported".
  virtual Ref<IPlaylistItem> AsPlaylistItem(const Ref<ISerializable>& iItem);
};

}  // namespace velora
