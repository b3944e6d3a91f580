// The core module ("Core"), the first of the program's modules: it gives every instance's class
// factory the playlist model's built-in kinds (TCoreBuiltInKinds) as the factory is made, and
// registers the model's own pluggable classes when the instance loads its modules.
//
// A new model kind plugs in here:
// - a fixed kind the factory makes itself (a playlist, an event list, a break item ...): override
//   its creator in TCoreBuiltInKinds, returning the model's interface, e.g.
//     Ref<IPlaylist> CreatePlaylist(const Ref<IInstanceData>& iInstance) override {
//       return CreateObject<TPlaylist>(iInstance);
//     }
//   and, once the item interface exists, AsPlaylistItem (a dynamic_pointer_cast to IPlaylistItem),
//   through which the factory hands out the items it builds from XML and from the value tree;
// - a pluggable class (an item kind stored in files, an action, an importer ...): add
//   ProvidesClassAttribute<TClass>(IInterface::IID, priority) to the list in ModuleClass(); item
//   kinds register under IID_IPlaylistItem, so that stored items find them.
#pragma once

#include "application/module.h"

namespace velora {

class TCoreBuiltInKinds : public TBuiltInKinds {
 public:
  Ref<IPlaylist> CreatePlaylist(const Ref<IInstanceData>& iInstance) override;
  Ref<IPlaylist> CreateTemporaryPlaylist(const Ref<IInstanceData>& iInstance) override;
  // Through the file formats the modules registered.
  Ref<IPlaylist> CreatePlaylistFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename) override;
  Ref<IActionList> CreateActionList(const Ref<IInstanceData>& iInstance) override;
  Ref<IMultiPlaylist> CreateMultiPlaylist(const Ref<IInstanceData>& iInstance) override;
  Ref<IEventList> CreateEventList(const Ref<IInstanceData>& iInstance) override;
  Ref<IEventListItem> CreateEventListItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IRecycleBinPlaylist> CreateRecycleBin(const Ref<IInstanceData>& iInstance) override;
  Ref<IStandardAttributeList> CreateStandardAttributeList(
      const Ref<IInstanceData>& iInstance) override;
  Ref<IBreakPlaylistItem> CreateBreakPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<ICommandPlaylistItem> CreateCommandPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IDummyPlaylistItem> CreateDummyPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IContainerPlaylistItem> CreateContainerPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IRegionContainerPlaylistItem> CreateRegionContainerPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<INewsContainerPlaylistItem> CreateNewsContainerPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<ISilencePlaylistItem> CreateSilencePlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IStreamPlaylistItem> CreateStreamPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IHookContainerPlaylistItem> CreateHookContainer(const Ref<IInstanceData>& iInstance,
                                                      const Ref<IPlaylist>& iItems) override;
  Ref<IEmbeddedPlaylistPlaylistItem> CreateEmbeddedPlaylistPlaylistItem(const Ref<IInstanceData>& iInstance) override;
  Ref<IFilePlaylistItem> CreateFilePlaylistItem(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                                TFileImportTasks iTasks) override;
  Ref<IPlaylistItem> CreatePlaylistItemFromFile(const Ref<IInstanceData>& iInstance, const QString& iFilename,
                                                TFileImportTasks iTasks, const Ref<IDatabase>& iReferenceDatabase) override;
  Ref<IPlaylistItem> AsPlaylistItem(const Ref<ISerializable>& iItem) override;
};

class TCoreModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
