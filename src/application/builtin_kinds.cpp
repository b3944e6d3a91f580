/*
 * Supplies the base behaviour for every kind the factory builds itself: each creator refuses by
 * raising the same factory error. A model class overrides the creators it can serve, and virtual
 * dispatch then bypasses the refusals here, so a kind without an override fails at the moment it
 * is asked for and not when the factory is set up. No state is kept and no argument is looked at.
 * AsPlaylistItem differs, as it converts an existing object and raises a cast error.
 */
#include "application/builtin_kinds.h"

#include "application/factory.h"

namespace velora {

namespace {

// What every kind the model does not make yet answers: the factory's error for a kind nobody
// registered.
[[noreturn]] void NoClassOfKind() {
  throw EFactoryError(QStringLiteral("Don't have any classes of this kind"));
}

}  // namespace

// The creators need no return statement because NoClassOfKind is [[noreturn]]; if it could return,
// control would run off the end of a value-returning function, which is undefined behaviour.
Ref<IPlaylist> TBuiltInKinds::CreatePlaylist(const Ref<IInstanceData>&) { NoClassOfKind(); }
Ref<IPlaylist> TBuiltInKinds::CreateTemporaryPlaylist(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IMultiPlaylist> TBuiltInKinds::CreateMultiPlaylist(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IActionList> TBuiltInKinds::CreateActionList(const Ref<IInstanceData>&) { NoClassOfKind(); }
Ref<IEventList> TBuiltInKinds::CreateEventList(const Ref<IInstanceData>&) { NoClassOfKind(); }
Ref<IEventListItem> TBuiltInKinds::CreateEventListItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
// The file is never opened, so a missing file and a readable one give the same error here.
Ref<IFilePlaylistItem> TBuiltInKinds::CreateFilePlaylistItem(const Ref<IInstanceData>&,
                                                             const QString&, TFileImportTasks) {
  NoClassOfKind();
}
Ref<IPlaylistItem> TBuiltInKinds::CreatePlaylistItemFromFile(const Ref<IInstanceData>&,
                                                             const QString&, TFileImportTasks,
                                                             const Ref<IDatabase>&) {
  NoClassOfKind();
}
Ref<IBreakPlaylistItem> TBuiltInKinds::CreateBreakPlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<ICommandPlaylistItem> TBuiltInKinds::CreateCommandPlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IContainerPlaylistItem> TBuiltInKinds::CreateContainerPlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IRegionContainerPlaylistItem> TBuiltInKinds::CreateRegionContainerPlaylistItem(
    const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<INewsContainerPlaylistItem> TBuiltInKinds::CreateNewsContainerPlaylistItem(
    const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IDummyPlaylistItem> TBuiltInKinds::CreateDummyPlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<ISilencePlaylistItem> TBuiltInKinds::CreateSilencePlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IStreamPlaylistItem> TBuiltInKinds::CreateStreamPlaylistItem(const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IPlaylist> TBuiltInKinds::CreatePlaylistFromFile(const Ref<IInstanceData>&, const QString&) {
  NoClassOfKind();
}
Ref<IHookContainerPlaylistItem> TBuiltInKinds::CreateHookContainer(const Ref<IInstanceData>&,
                                                                   const Ref<IPlaylist>&) {
  NoClassOfKind();
}
Ref<IEmbeddedPlaylistPlaylistItem> TBuiltInKinds::CreateEmbeddedPlaylistPlaylistItem(
    const Ref<IInstanceData>&) {
  NoClassOfKind();
}
Ref<IStandardAttributeList> TBuiltInKinds::CreateStandardAttributeList(const Ref<IInstanceData>&) {
  NoClassOfKind();
}

Ref<IRecycleBinPlaylist> TBuiltInKinds::CreateRecycleBin(const Ref<IInstanceData>&) { NoClassOfKind(); }

// The object has already been made by this point, so the error speaks of a cast and not of an
// unregistered kind. The argument is not examined, so a null reference raises it too.
Ref<IPlaylistItem> TBuiltInKinds::AsPlaylistItem(const Ref<ISerializable>&) {
  throw EIntfCastError(QStringLiteral("Interface not supported"));
}

}  // namespace velora
