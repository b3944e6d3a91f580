// A cart wall page: one grid of carts that the operator sees at a time. The page owns its carts
// and a cart player for each audio cart, places carts on the grid, numbers them by the cart wall's
// numbering mode, knows the cart that started last and the page's start sequence, executes the
// triggers its players announce, tracks whether it differs from its file, and reads and writes the
// page file (".vcp") and the older cart set files (".vrc", read only).
//
// The page, its cart list and its players use the cart wall control's one lock.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>

#include "framework/serializable_list.h"
#include "framework/serializable_object.h"
#include "framework/strings.h"
#include "model/playlist.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_player.h"

namespace velora {

class ICartwallControl;

inline const QString MSG_CARTWALLPAGE_CHANGE = QStringLiteral("CARTWALLPAGE_CHANGE");

// Change flags of a page.
inline constexpr uint32_t cdPageItems = 1;    // the cart list changed
inline constexpr uint32_t cdPageItem = 2;     // a cart changed
inline constexpr uint32_t cdPagePlayer = 4;   // a cart player changed

class IActiveCartwallItemMetadata : public virtual ISerializableListMetadata {
public:
  static constexpr const char* IID = "{4F1C7A92-D3E8-4B06-95A1-C7E2B8D04F3A}";
  virtual Ref<ICartPlayerControl> GetPlayerControl() = 0;
};

class ICartwallPageControl : public virtual ISerializable {
public:
  static constexpr const char* IID = "{E2B05D71-6A3C-4F98-8D14-0C7B9A35E6F2}";
  virtual Ref<ICartwallControl> GetCartwallControl() = 0;
  virtual QString GetCaption() = 0;
  virtual void SetCaption(const QString& iValue) = 0;
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
  virtual bool GetModified() = 0;
  virtual void SetModified(bool iValue) = 0;
  virtual Ref<ICartwallItemList> GetItems() = 0;
  virtual Ref<IStrings> GetSequence() = 0;
  virtual void SetSequence(const Ref<IStrings>& iValue) = 0;
  virtual Ref<ICartPlayerControl> GetPlayerControl(int iIndex) = 0;
  virtual Ref<ICartPlayerControl> GetPlayerControlOfItem(const Ref<ICartwallItem>& iItem) = 0;
  virtual Ref<ICartwallItem> GetCurrentItem() = 0;
  virtual void GetCurrentItemEx(Ref<ICartwallItem>& oItem, int64_t& oStartTickCount) = 0;
  // Cells with inclusive right and bottom; false when the cart is not on the page or the
  // rectangle shares a cell with another cart.
  virtual bool PositionItem(const Ref<ICartwallItem>& iItem, const QRect& iRect) = 0;
  virtual Ref<ICartwallItem> GetItemAtPos(const QPoint& iCell) = 0;
  virtual bool GetFirstFreeSpot(const QPoint& iFrom, QPoint& oCell) = 0;
  // Puts the items on free cells from iCell on, in scan order; the number of items that found no
  // cell (the items before them are on the page).
  virtual int AddPlaylistItems(const Ref<IPlaylist>& iPlaylist, const QPoint& iCell, bool iAllowReplaceForFirst) = 0;
  virtual int GetActiveItemCount() = 0;
  virtual Ref<ICartwallItem> GetCurrentInSequence() = 0;
  virtual Ref<ICartwallItem> GetNextInSequence() = 0;
  virtual void StartNext() = 0;
  virtual void StopAll() = 0;
  virtual void FadeOutAll() = 0;
  virtual bool CanCloseItem(const Ref<ICartwallItem>& iItem) = 0;
  virtual void LoadFromFile(const QString& iFilename) = 0;
  virtual void LoadFromV4XML(const Ref<ISXMLNode>& iElement) = 0;
  virtual void SaveToFile(const QString& iFilename) = 0;
};

class TCartwallPageControl;

// One position of a page's cart list: the cart's player (audio carts only). Persists nothing.
class TActiveCartwallItemMetadata : public TSerializableListMetadata, public virtual IActiveCartwallItemMetadata {
public:
  TActiveCartwallItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner, Ref<ICartPlayerControl> player);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  Ref<ICartPlayerControl> GetPlayerControl() override { return fPlayerControl; }

private:
  Ref<ICartPlayerControl> fPlayerControl;
};

// The page's cart list: it does not own its carts (each keeps its own lock) and makes a player for
// every audio cart added.
class TActiveCartwallItemList : public TCartwallItemList {
public:
  TActiveCartwallItemList(Ref<IInstanceData> instance, Ref<IMutex> lock, TCartwallPageControl* page);
  Ref<IActiveCartwallItemMetadata> GetMetadata(int iIndex);
  // Without locking (the caller holds the list's lock).
  Ref<ICartPlayerControl> InternalGetPlayer(int iIndex) const;

protected:
  void CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;

private:
  TCartwallPageControl* fPage;
};

class TCartwallPageControl : public TSerializableObject, public virtual ICartwallPageControl {
public:
  // Pages are made with CreateWithCartwallControl; this constructor alone refuses.
  explicit TCartwallPageControl(Ref<IInstanceData> instance);
  TCartwallPageControl(Ref<IInstanceData> instance, Ref<IMutex> lock, const Ref<ICartwallControl>& control);
  ~TCartwallPageControl() override;
  void AfterConstruction() override;
  static Ref<TCartwallPageControl> CreateWithCartwallControl(Ref<IInstanceData> instance, Ref<IMutex> lock,
                                                             const Ref<ICartwallControl>& control);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }

  Ref<ICartwallControl> GetCartwallControl() override { return fCartwallControl.lock(); }
  QString GetCaption() override { return GetLocked(fCaption); }
  void SetCaption(const QString& iValue) override { SetLocked(fCaption, iValue); }
  QString GetFilename() override { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) override { SetLocked(fFilename, iValue); }
  bool GetModified() override { return GetLocked(fModified); }
  void SetModified(bool iValue) override;
  Ref<ICartwallItemList> GetItems() override { return fItems; }
  Ref<IStrings> GetSequence() override;
  void SetSequence(const Ref<IStrings>& iValue) override;
  Ref<ICartPlayerControl> GetPlayerControl(int iIndex) override;
  Ref<ICartPlayerControl> GetPlayerControlOfItem(const Ref<ICartwallItem>& iItem) override;
  Ref<ICartwallItem> GetCurrentItem() override { return GetLocked(fCurrentItem); }
  void GetCurrentItemEx(Ref<ICartwallItem>& oItem, int64_t& oStartTickCount) override;
  bool PositionItem(const Ref<ICartwallItem>& iItem, const QRect& iRect) override;
  Ref<ICartwallItem> GetItemAtPos(const QPoint& iCell) override;
  bool GetFirstFreeSpot(const QPoint& iFrom, QPoint& oCell) override;
  int AddPlaylistItems(const Ref<IPlaylist>& iPlaylist, const QPoint& iCell, bool iAllowReplaceForFirst) override;
  int GetActiveItemCount() override;
  Ref<ICartwallItem> GetCurrentInSequence() override { return GetLocked(fCurrentInSequence); }
  Ref<ICartwallItem> GetNextInSequence() override { return GetLocked(fNextInSequence); }
  void StartNext() override;
  void StopAll() override;
  void FadeOutAll() override;
  bool CanCloseItem(const Ref<ICartwallItem>& iItem) override;
  void LoadFromFile(const QString& iFilename) override;
  void LoadFromV4XML(const Ref<ISXMLNode>& iElement) override;
  void SaveToFile(const QString& iFilename) override;

  // Observes a new cart player, or stops observing one that goes (the cart list calls these).
  void ObservePlayer(const Ref<ICartPlayerControl>& iPlayer, bool iStart);
  // Gives every cart its number by the wall's numbering. The cart list calls it as a cart comes:
  // the cart's player is loading already, and its messages (a failed load's among them) name the
  // cart by its number.
  void UpdateNumbering();

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void CheckStateChanged(bool& changed) override;
  void DoUpdate() override;
  void Loaded() override;

private:
  Ref<TActiveCartwallItemList> Items() const { return fItemList; }
  void ExecuteTriggers(const Ref<ICartwallItem>& iItem, TCartwallTriggerCondition iCondition);
  // Carts whose cells meet the rectangle (inclusive right and bottom), `iExcept` left out.
  bool Overlaps(const QRect& iCells, const Ref<ICartwallItem>& iExcept);
  // The largest size up to the default that fits at the free cell without covering another cart.
  QSize FittingSize(const QPoint& iCell, QSize iDefault);
  void UpdateCurrentItem();
  void UpdateSequence();

  QString fCaption;
  Ref<TActiveCartwallItemList> fItemList;
  Ref<ICartwallItemList> fItems;
  Ref<IStrings> fSequence;
  QString fFilename;
  bool fModified = false;
  QString fHashBeforeModified;
  std::weak_ptr<ICartwallControl> fCartwallControl;
  bool fCartwallControlChanged = false;
  Ref<ICartwallItem> fCurrentItem;
  int64_t fCurrentItemStartTickCount = 0;
  Ref<ICartwallItem> fCurrentInSequence;
  Ref<ICartwallItem> fNextInSequence;
  bool fLoading = false;
};

}  // namespace velora
