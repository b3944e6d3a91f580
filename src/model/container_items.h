// Items made of parts. An aggregated item describes its parts as a multi-playlist (each part with
// its offset on the item's own timeline, its region and its nesting level); its duration, its
// start-next point and the source the playout engine plays all come from that list. The kinds:
// the container (parts one after the other), the hook container (short previews between an
// opener, sweepers and a closer), the advertising container (filled by the advertising
// scheduler), the news container (news items over a music bed), the multi-track container (parts
// placed freely) and the region containers (region_container.h). The embedded playlist item
// holds a whole playlist without playing it; the playout engine unpacks it.
//
// An item shares its lock with its inner lists and observes them: every change of their content
// marks the item's content bit (0x2000), and the end of that update refreshes the cached parts,
// the duration and the effective duration.
#pragma once

#include "framework/translate.h"
#include "model/cueable_item.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"

namespace velora {

// The change bit of an item's content (its inner lists).
inline constexpr uint32_t CHANGE_ITEM_CONTENT = 0x2000;
// The filter group of the containers' inner playlists.
inline constexpr uint32_t FILTER_ITEM_INNER_PLAYLIST = 0x200000;

// The deepest nesting of containers (and embedded playlists) a load takes: a deeper stored item
// makes the load fail with ENestingTooDeep, long before the nesting could exhaust the stack.
inline constexpr int kMaxContainerNesting = 64;

// One level of that nesting while it loads on this thread (a load stays on its thread). Every
// reader of nested containers, stored or in another format, holds one per level, so containers
// nested through an embedded file count with those around it.
class TContainerLoadLevel {
public:
  TContainerLoadLevel();
  ~TContainerLoadLevel();
  TContainerLoadLevel(const TContainerLoadLevel&) = delete;
  TContainerLoadLevel& operator=(const TContainerLoadLevel&) = delete;
};

// Nothing of the item is left to play.
class EContainerIsEmpty : public EMessage {
public:
  using EMessage::EMessage;
  QString ClassName() const override { return QStringLiteral("EContainerIsEmpty"); }
};

class IContainerLikePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{43F77EE4-D9D7-4F6B-9383-AC52CD5835D8}";
  // The inner playlist itself, not a copy.
  virtual Ref<IPlaylist> GetPlaylist() = 0;
};

class IContainerPlaylistItem : public virtual IAggregatedPlaylistItem {
public:
  static constexpr const char* IID = "{BC717A27-DBCF-4C14-A876-E477EBF0C807}";
  virtual Ref<IPlaylist> GetPlaylist() = 0;
  virtual TTimeValue GetInnerFadeDuration() = 0;
  virtual void SetInnerFadeDuration(TTimeValue iValue) = 0;
};

class IHookContainerPlaylistItem : public virtual IContainerPlaylistItem {
public:
  static constexpr const char* IID = "{E4229C05-096E-4515-A032-4215FC6D4494}";
};

class IAdContainer : public virtual IInterface {
public:
  static constexpr const char* IID = "{380CED6B-F568-4AEA-8C12-E3EE75F66F76}";
  virtual QString GetAdDatabase() = 0;
  virtual void SetAdDatabase(const QString& iValue) = 0;
  virtual TDateTime GetAdSlot() = 0;
  virtual void SetAdSlot(TDateTime iValue) = 0;
  virtual int GetAdBlock() = 0;
  virtual void SetAdBlock(int iValue) = 0;
};

class IAdContainerPlaylistItem : public virtual IContainerPlaylistItem {
public:
  static constexpr const char* IID = "{9E5CEA25-4AA5-4CAD-9DC9-CC5D4CC5C2A2}";
  virtual QString GetAdDatabase() = 0;
  virtual void SetAdDatabase(const QString& iValue) = 0;
  virtual TDateTime GetAdSlot() = 0;
  virtual void SetAdSlot(TDateTime iValue) = 0;
  virtual int GetAdBlock() = 0;
  virtual void SetAdBlock(int iValue) = 0;
};

VELORA_ENUM(TNewsContainerItemRole, "ncir", (ncirOpener, ncirMusicBed, ncirBumper, ncirCloser),
            ("Opener", "Music Bed", "Bumper", "Closer"))

class INewsContainerPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{375409F7-B2D8-4707-A1ED-0C4C91B033BA}";
  virtual Ref<IPlaylist> GetContent() = 0;
  virtual Ref<IPlaylistItem> GetItem(TNewsContainerItemRole iRole) = 0;
  virtual void SetItem(TNewsContainerItemRole iRole, const Ref<IPlaylistItem>& iValue) = 0;
};

class IMultiTrackContainerPlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{A8647EA2-70AC-4F64-8F42-8B51DE49B444}";
  virtual Ref<IMultiPlaylist> GetPlaylist() = 0;
};

class IEmbeddedPlaylistPlaylistItem : public virtual IContainerLikePlaylistItem {
public:
  static constexpr const char* IID = "{CD466A78-85CA-4558-A853-526292712C16}";
};

// The inner list of a container: cueable items (and error items) only, without entry records in
// its stored form, timed from 0.
class TContainerPlaylist : public TOnlyCueablePlaylist {
public:
  explicit TContainerPlaylist(Ref<IInstanceData> instance);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  TDateTime GetTimeBase() override { return 0; }
};

class TAggregatedPlaylistItem : public TCueablePlaylistItem, public virtual IAggregatedPlaylistItem {
public:
  using TCueablePlaylistItem::TCueablePlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  Ref<IMultiPlaylist> GetMultiPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;
  Ref<IMultiPlaylist> GetCachedMultiPlaylist() override;
  // Both count the nesting (kMaxContainerNesting).
  void LoadFromXML(const Ref<ISXMLNode>& iXML) override;
  void Load(const Ref<IPersistentStorage>& iSource) override;
  // One source per region of the parts (or one over all regions on a device that can), the file
  // parts opened first; with pioFailsafeContainerPlayback a part that fails is left out.
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;

protected:
  // The parts of the kind, without the items of iBlacklist (may be null); oErrorCount counts
  // the parts that could not be laid out (callers start it at 0).
  virtual Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) = 0;
  // The length of the parts' timeline without the parts list, for a kind that can tell it so;
  // false: the list is needed.
  virtual bool MeasureParts(TTimelineLength& oLength) {
    (void)oLength;
    return false;
  }
  // On a change of content: the cache dropped and rebuilt, duration and effective duration from it.
  void DoUpdate() override;
  void RefreshFromParts();
  // The start-next position follows the parts unless the user set one.
  TCuePositions GetCuePositions() override;
  // The item's queue observes one of its inner lists (their changes arrive as messages).
  void ObserveInnerList(const Ref<IObservable>& iList);
  // True for a change message of an observed inner list.
  static bool IsContentChange(const Ref<IBaseMessage>& message);
  IFactory* Factory() const;

  bool fAutoStartNext = false;
  double fEffectiveDuration = 0;
  Ref<IMultiPlaylist> fCachedMultiplaylist;
};

class TBaseContainerPlaylistItem : public TAggregatedPlaylistItem, public virtual IContainerLikePlaylistItem {
public:
  explicit TBaseContainerPlaylistItem(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  Ref<IPlaylist> GetPlaylist() override { return fPlaylist; }
  TTimeValue GetInnerFadeDuration() { return GetLocked(fInnerFadeDuration); }
  void SetInnerFadeDuration(TTimeValue iValue) { SetLocked(fInnerFadeDuration, iValue); }
  TSetOfByte GetRegions(uint8_t iDefault) override;

protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void DoUpdate() override;
  void SetMutex(const Ref<IMutex>& lock) override;
  QString DetermineDuration() override;
  void DoTraverse(const TItemCallback& iCallback) override;

  Ref<IPlaylist> fPlaylist;
  double fInnerFadeDuration = 2.0;
  // The inner list's update state when the parts were last laid out (-1: never).
  int32_t fLaidOutListState = -1;
};

class TContainerPlaylistItem : public TBaseContainerPlaylistItem, public virtual IContainerPlaylistItem {
public:
  using TBaseContainerPlaylistItem::TBaseContainerPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  Ref<IPlaylist> GetPlaylist() override { return fPlaylist; }
  TTimeValue GetInnerFadeDuration() override { return TBaseContainerPlaylistItem::GetInnerFadeDuration(); }
  void SetInnerFadeDuration(TTimeValue iValue) override { TBaseContainerPlaylistItem::SetInnerFadeDuration(iValue); }

protected:
  Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;
  bool MeasureParts(TTimelineLength& oLength) override;
};

class THookContainerPlaylistItem : public TBaseContainerPlaylistItem, public virtual IHookContainerPlaylistItem {
public:
  using TBaseContainerPlaylistItem::TBaseContainerPlaylistItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Takes the opener, the sweeper and the closer from the instance's repository.
  void AfterConstruction() override;

  Ref<IPlaylist> GetPlaylist() override { return fPlaylist; }
  TTimeValue GetInnerFadeDuration() override { return TBaseContainerPlaylistItem::GetInnerFadeDuration(); }
  void SetInnerFadeDuration(TTimeValue iValue) override { TBaseContainerPlaylistItem::SetInnerFadeDuration(iValue); }

protected:
  Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;

private:
  Ref<IPlaylistItem> fOpenerItem, fSweeperItem, fCloserItem;
};

// The three fields the advertising scheduler stores on the containers it fills (written as
// attributes of the item's element), for the advertising container and its region kind.
template <class Base, class AdInterface>
class TAdFieldsItem : public Base, public virtual IAdContainer, public virtual AdInterface {
public:
  using Base::Base;
  QString GetAdDatabase() override { return this->GetLocked(fAdDatabase); }
  void SetAdDatabase(const QString& iValue) override { this->SetLocked(fAdDatabase, iValue); }
  TDateTime GetAdSlot() override { return this->GetLocked(fAdSlot); }
  void SetAdSlot(TDateTime iValue) override { this->SetLocked(fAdSlot, iValue); }
  int GetAdBlock() override { return this->GetLocked(fAdBlock); }
  void SetAdBlock(int iValue) override { this->SetLocked(fAdBlock, int32_t(iValue)); }

protected:
  template <class T>
  static void DeclareAdFields(TFieldTable<T>& f) {
    f.String(QStringLiteral("AdDatabase"), static_cast<QString T::*>(&T::fAdDatabase)).AsXMLAttribute();
    f.DateTime(QStringLiteral("AdSlot"), static_cast<double T::*>(&T::fAdSlot)).AsXMLAttribute();
    f.Integer(QStringLiteral("AdBlock"), static_cast<int32_t T::*>(&T::fAdBlock)).AsXMLAttribute();
  }
  // Failsafe playback from the start: one advertisement that cannot be opened does not silence
  // the others.
  void SetUpAdvertising() {
    this->fItemType = pitAdvertising;
    this->fTitle = Tr("Advertising");
    this->fOptions.Include(pioFailsafeContainerPlayback);
  }

  QString fAdDatabase;
  double fAdSlot = 0;
  int32_t fAdBlock = 0;
};

class TAdContainerPlaylistItem : public TAdFieldsItem<TContainerPlaylistItem, IAdContainerPlaylistItem> {
public:
  using TAdFieldsItem::TAdFieldsItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
};

class TNewsContainerPlaylistItem : public TAggregatedPlaylistItem, public virtual INewsContainerPlaylistItem {
public:
  explicit TNewsContainerPlaylistItem(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  Ref<IPlaylist> GetContent() override { return fContent; }
  Ref<IPlaylistItem> GetItem(TNewsContainerItemRole iRole) override;
  void SetItem(TNewsContainerItemRole iRole, const Ref<IPlaylistItem>& iValue) override;

protected:
  Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SetMutex(const Ref<IMutex>& lock) override;
  void DoTraverse(const TItemCallback& iCallback) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  Ref<IPlaylist> fContent;
  std::array<Ref<IPlaylistItem>, 4> fItems;
};

class TMultiTrackContainerPlaylistItem : public TAggregatedPlaylistItem,
                                         public virtual IMultiTrackContainerPlaylistItem {
public:
  explicit TMultiTrackContainerPlaylistItem(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  Ref<IMultiPlaylist> GetPlaylist() override { return fPlaylist; }

protected:
  Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;
  void DoUpdate() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SetMutex(const Ref<IMutex>& lock) override;
  void DoTraverse(const TItemCallback& iCallback) override;

private:
  Ref<IMultiPlaylist> fPlaylist;
};

class TEmbeddedPlaylistPlaylistItem : public TPlaylistItem, public virtual IEmbeddedPlaylistPlaylistItem {
public:
  explicit TEmbeddedPlaylistPlaylistItem(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
  // Both count the nesting (kMaxContainerNesting).
  void LoadFromXML(const Ref<ISXMLNode>& iXML) override;
  void Load(const Ref<IPersistentStorage>& iSource) override;

  Ref<IPlaylist> GetPlaylist() override { return fPlaylist; }

protected:
  void DoUpdate() override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SetMutex(const Ref<IMutex>& lock) override;
  QString DetermineDuration() override;
  void DoTraverse(const TItemCallback& iCallback) override;

private:
  Ref<IPlaylist> fPlaylist;
};

// A container item titled "Container" holding iPlaylist's items: copies of them (iCopy) or the
// same item objects.
Ref<IPlaylistItem> CreateContainerFromPlaylist(const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iPlaylist,
                                               bool iCopy);

// The error check of each item of iItems, as "summary: error" texts joined by ", ".
QString JoinedItemErrors(const std::vector<Ref<IPlaylistItem>>& iItems);

}  // namespace velora
