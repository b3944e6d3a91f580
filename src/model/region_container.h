// Region containers: one item that plays different content in different regions at the same
// time (region 1 one set of advertisements, region 2 another, each region an output channel group
// of the studio). It holds one content playlist per region 1..255 and an optional filler item,
// and evens the regions out so that they end together: by spreading silence between the items of
// the shorter regions, or by topping them up with copies of the filler that fade in or out. Only
// the regions up to the instance's active region count play.
//
// Stored form: after the item's fields ("AutoFill" among them) one "RegionContent" element per
// region with entries (attribute "Region", entries with their "ID", "State" and "Flags") and a
// "Filler" playlist holding the filler; the tree form keeps the contents under "Content" by
// region number and the filler under "Filler".
#pragma once

#include <array>

#include "model/container_items.h"

namespace velora {

VELORA_ENUM(TAutoFillMethod, "afm", (afmNone, afmSilence, afmFillerFadeOut, afmFillerFadeIn),
            ("None", "Silence", "Use filler (fade out at end)", "Use filler (fade in and play until end)"))
using TAutoFillMethods = TSet<TAutoFillMethod>;

// The change bit of the fill method or the filler.
inline constexpr uint32_t CHANGE_ITEM_AUTOFILL = 0x40000;

class IRegionContainerPlaylistItem : public virtual IAggregatedPlaylistItem {
public:
  static constexpr const char* IID = "{C1FB0CE2-DC04-4010-B633-123FBC30CAFB}";
  // Region 0 raises a range error.
  virtual bool HasContent(uint8_t iRegion) = 0;
  // Created empty on first use.
  virtual Ref<IPlaylist> GetContent(uint8_t iRegion) = 0;
  virtual TAutoFillMethod GetAutoFillMethod() = 0;
  virtual void SetAutoFillMethod(TAutoFillMethod iValue) = 0;
  // The filler is held, not copied.
  virtual Ref<IPlaylistItem> GetFiller() = 0;
  virtual void SetFiller(const Ref<IPlaylistItem>& iValue) = 0;
};

class IAdRegionContainerPlaylistItem : public virtual IRegionContainerPlaylistItem {
public:
  static constexpr const char* IID = "{2E0A76DF-BEB1-4B4D-A33E-4F1F83478F26}";
  virtual QString GetAdDatabase() = 0;
  virtual void SetAdDatabase(const QString& iValue) = 0;
  virtual TDateTime GetAdSlot() = 0;
  virtual void SetAdSlot(TDateTime iValue) = 0;
  virtual int GetAdBlock() = 0;
  virtual void SetAdBlock(int iValue) = 0;
};

// One region's content: timed from 0, with its entries' records in the stored form.
class TRegionContentPlaylist : public TOnlyCueablePlaylist {
public:
  using TOnlyCueablePlaylist::TOnlyCueablePlaylist;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  TDateTime GetTimeBase() override { return 0; }
};

class TRegionContainerPlaylistItem : public TAggregatedPlaylistItem, public virtual IRegionContainerPlaylistItem {
public:
  using TAggregatedPlaylistItem::TAggregatedPlaylistItem;
  ~TRegionContainerPlaylistItem() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  bool HasContent(uint8_t iRegion) override;
  Ref<IPlaylist> GetContent(uint8_t iRegion) override;
  TAutoFillMethod GetAutoFillMethod() override { return GetLocked(fAutoFillMethod); }
  void SetAutoFillMethod(TAutoFillMethod iValue) override { SetLocked(fAutoFillMethod, iValue, CHANGE_ITEM_AUTOFILL); }
  Ref<IPlaylistItem> GetFiller() override { return GetLocked(fFiller); }
  void SetFiller(const Ref<IPlaylistItem>& iValue) override;
  TSetOfByte GetRegions(uint8_t iDefault) override;
  // With those of the filler and every item inside it: the filler plays like the regions' items,
  // so what a file brings in it is held and recorded the same way.
  void AppendActionLists(std::vector<Ref<IActionList>>& oLists) override;

protected:
  Ref<IMultiPlaylist> BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) override;
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void SetMutex(const Ref<IMutex>& lock) override;
  void DoUpdate() override;
  QString DetermineDuration() override;
  void DoTraverse(const TItemCallback& iCallback) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  static void CheckRegion(uint8_t region);
  // Under the lock.
  bool DoHasContent(int region) const;
  void ClearRegionContent(int region);
  Ref<IPlaylist> GetOrCreateRegionContent(int region);

  std::array<Ref<IPlaylist>, 256> fContent;  // index 0 unused
  TAutoFillMethod fAutoFillMethod = afmSilence;
  Ref<IPlaylistItem> fFiller;
};

class TAdRegionContainerPlaylistItem
    : public TAdFieldsItem<TRegionContainerPlaylistItem, IAdRegionContainerPlaylistItem> {
public:
  using TAdFieldsItem::TAdFieldsItem;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;
};

}  // namespace velora
