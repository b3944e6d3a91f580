// Carts and their triggers: the buttons of a cart wall page. A cart knows its cell and size on the
// page's grid, its number (given by the page's numbering), its options and its triggers; the only
// kind is the audio cart, which holds one playlist item. A trigger makes one cart act on another
// cart of the same page when the first one starts, stops or passes its start-next marker, and may
// run actions of its own afterwards.
//
// Each cart has a lock of its own, which its trigger list (and so every trigger) shares.
#pragma once

#include <QRect>
#include <QString>

#include "application/actions.h"
#include "framework/enum_helpers.h"
#include "framework/serializable_list.h"
#include "framework/serializable_object.h"
#include "model/playlist_item.h"

namespace velora {

// The captions run parallel to the members: the second text belongs to the second member. A new
// option needs its caption at the same place.
VELORA_ENUM(TCartwallItemOption, "cio", (cioLoop, cioExitLoop, cioFadeOnStopCommand, cioNoIcon),
            ("Enable loop", "Exit loop on click", "Fade out when stopped", "Don't use icon"))
using TCartwallItemOptions = TSet<TCartwallItemOption>;

// Files hold the member name without the prefix, as the OnStart default in the trigger's field
// table shows, so renaming a member changes what can be read back.
VELORA_ENUM(TCartwallTriggerCondition, "tc", (tcOnStart, tcOnStop, tcOnStartNext),
            ("When item is started", "When item is stopped", "When reaching START NEXT marker"))

VELORA_ENUM(TCartwallTriggerAction, "ta",
            (taStartItem, taStopItem, taFadeOutItem, taStopAllOnThisPage, taFadeOutAllOnThisPage, taNothing),
            ("Start another item", "Stop another item", "Fade out another item", "Stop all other items on this page",
             "Fade out all other items on this page", "Do nothing (only perform additional actions)"))

inline const QString MSG_CARTWALLITEM_CHANGE = QStringLiteral("CARTWALLITEM_CHANGE");
// The list's own change message, kept apart from the type below, under which it passes on changes
// of single carts.
inline const QString MSG_CARTWALLITEMS_CHANGE = QStringLiteral("CARTWALLITEMS_CHANGE");
inline const QString MSG_CARTWALLITEMS_ITEMCHANGE = QStringLiteral("CARTWALLITEMS_ITEMCHANGE");
// First step of a chain: a trigger sends this, its list passes it on as the type below, and the
// cart then marks itself as changed.
inline const QString MSG_CARTWALLTRIGGER_CHANGE = QStringLiteral("CARTWALLTRIGGER_CHANGE");
inline const QString MSG_CARTWALLTRIGGERS_ITEMCHANGE = QStringLiteral("CARTWALLTRIGGERS_ITEMCHANGE");

// Change flags of a cart.
inline constexpr uint32_t cdCartItem = 2;      // the audio cart's playlist item changed
// Each flag is a bit of its own, so changes add up in fChanged: a cart that was moved and given
// other options carries 4 | 16 = 20.
inline constexpr uint32_t cdCartRect = 4;      // cell or size
inline constexpr uint32_t cdCartIndex = 8;     // number
inline constexpr uint32_t cdCartOptions = 16;  // options

class ICartwallTrigger : public virtual ISerializable {
public:
  // The trigger list reports this ID as the one of its items, and the module registers
  // TCartwallTrigger under it.
  static constexpr const char* IID = "{0B7F2C4E-8E51-4B2D-A3C9-6F1D27E4A950}";
  virtual TCartwallTriggerCondition GetCondition() = 0;
  virtual void SetCondition(TCartwallTriggerCondition iValue) = 0;
  virtual TCartwallTriggerAction GetAction() = 0;
  virtual void SetAction(TCartwallTriggerAction iValue) = 0;
  // The other cart is named by text and not by a pointer, so a trigger neither keeps it alive nor
  // notices when it goes.
  virtual QString GetOtherItem() = 0;
  virtual void SetOtherItem(const QString& iValue) = 0;
  virtual Ref<IActionList> GetAdditionalActions() = 0;
  // Actions read from a page file that came from elsewhere and that the user did not allow stay
  // in the trigger (and in the file when it is saved again) but do not run: the mark of the list.
  virtual bool GetAdditionalActionsDisabled() = 0;
  // Writes through to the action list, so everybody who holds that list sees the mark too.
  virtual void SetAdditionalActionsDisabled(bool iValue) = 0;
};

class ICartwallTriggerList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{5E0A9D13-27C4-4F86-B1E8-3C94A06D2F71}";
  virtual Ref<ICartwallTrigger> GetItem(int iIndex) = 0;
};

class ICartwallItem : public virtual ISerializable {
public:
  // TCartwallItemList reports this as the ID of its items, and the module registers the audio cart
  // under it; a further kind of cart would be registered the same way.
  static constexpr const char* IID = "{C41E8B70-95A2-4D3F-8E06-B27D13F4A5C8}";
  // The number is independent of the position in a list; use FindByIndex to look it up and GetItem
  // for positions.
  virtual int GetIndex() = 0;
  virtual void SetIndex(int iValue) = 0;
  virtual QString GetID() = 0;
  virtual void SetID(const QString& iValue) = 0;
  virtual int GetLeft() = 0;
  virtual void SetLeft(int iValue) = 0;
  virtual int GetTop() = 0;
  virtual void SetTop(int iValue) = 0;
  virtual int GetWidth() = 0;
  virtual void SetWidth(int iValue) = 0;
  virtual int GetHeight() = 0;
  virtual void SetHeight(int iValue) = 0;
  // Right and bottom exclusive: (Left, Top, Left + Width, Top + Height).
  virtual QRect GetRect() = 0;
  // Reads position, width and height of the rectangle. Build the argument from a size, because a
  // QRect made from two corner points counts the second one as inside.
  virtual void SetRect(const QRect& iValue) = 0;
  virtual TCartwallItemOptions GetOptions() = 0;
  virtual void SetOptions(TCartwallItemOptions iValue) = 0;
  virtual Ref<ICartwallTriggerList> GetTriggers() = 0;
  virtual QString GetCaption() = 0;
  // State of the running program only: the flag is not in the cart's field table.
  virtual bool GetFlagged() = 0;
  virtual void SetFlagged(bool iValue) = 0;
};

// Offers no way to set the item: it comes with the constructor, or by loading or assigning.
class IAudioCartwallItem : public virtual ICartwallItem {
public:
  static constexpr const char* IID = "{7D25F0B9-1C6A-4E83-9F42-A8E31B5C0D67}";
  virtual Ref<IPlaylistItem> GetPlaylistItem() = 0;
};

// Two kinds of number meet here: GetItem and IndexOfUniqueID work with positions from 0,
// FindByIndex with the number a cart carries.
class ICartwallItemList : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{93B4C6E2-0F7D-4A18-B5E9-2D61C8A74F03}";
  virtual Ref<ICartwallItem> GetItem(int iIndex) = 0;
  virtual int IndexOfUniqueID(const QString& iID) = 0;
  virtual Ref<ICartwallItem> FindByUniqueID(const QString& iID) = 0;
  virtual Ref<ICartwallItem> FindByIndex(int iIndex) = 0;
  // A new list that does not own its carts: every cart but `iItem`, in list order.
  virtual Ref<ICartwallItemList> GetOtherItems(const Ref<ICartwallItem>& iItem) = 0;
};

// --- triggers ----------------------------------------------------------------------------------

class TCartwallTrigger : public TSerializableObject, public virtual ICartwallTrigger {
public:
  // Creates the action list at once. The methods for the disabled mark use fAdditionalActions
  // without a null test and rely on this.
  explicit TCartwallTrigger(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // The class name is not needed in the stored form, because the trigger list creates one class
  // only.
  bool PersistencyUseClassName() const override { return false; }

  TCartwallTriggerCondition GetCondition() override { return GetLocked(fCondition); }
  // Setters go through SetLocked, getters through GetLocked; inside a cart both use the cart's
  // mutex, so a thread that holds it delays access to the triggers as well.
  void SetCondition(TCartwallTriggerCondition iValue) override { SetLocked(fCondition, iValue); }
  TCartwallTriggerAction GetAction() override { return GetLocked(fAction); }
  void SetAction(TCartwallTriggerAction iValue) override { SetLocked(fAction, iValue); }
  QString GetOtherItem() override { return GetLocked(fOtherItem); }
  void SetOtherItem(const QString& iValue) override { SetLocked(fOtherItem, iValue); }
  Ref<IActionList> GetAdditionalActions() override { return fAdditionalActions; }
  bool GetAdditionalActionsDisabled() override { return fAdditionalActions->GetDisabled(); }
  void SetAdditionalActionsDisabled(bool iValue) override { fAdditionalActions->SetDisabled(iValue); }

protected:
  // Overridden for XML only; loading from a persistent object has no such reset of the action in
  // this class.
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;

private:
  TCartwallTriggerCondition fCondition = tcOnStart;
  // Same value as the reset in DoLoadFromXML, so a new trigger and one read without an action
  // behave alike.
  TCartwallTriggerAction fAction = taStartItem;
  QString fOtherItem;
  Ref<IActionList> fAdditionalActions;
};

// A list with a single item class: GetClassNameFromXML supplies no name, and CreateItem ignores
// the class ID and makes a TCartwallTrigger.
class TCartwallTriggerList : public TSerializableList, public virtual ICartwallTriggerList {
public:
  explicit TCartwallTriggerList(Ref<IInstanceData> instance, bool ownsObjects = true);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(ICartwallTriggerList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(ICartwallTrigger::IID); }
  Ref<ICartwallTrigger> GetItem(int iIndex) override;

protected:
  // Every child element is a trigger, whatever its name or class.
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
  QString GetClassNameFromXML(const Ref<ISXMLNode>&) override { return QString(); }
};

// --- carts -------------------------------------------------------------------------------------

class TBaseCartwallItem : public TSerializableObject, public virtual ICartwallItem {
public:
  // Only sets the message type. AfterConstruction has to run before the triggers can be used.
  explicit TBaseCartwallItem(Ref<IInstanceData> instance);
  ~TBaseCartwallItem() override;
  void AfterConstruction() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetIndex() override { return GetLocked(fIndex); }
  // The number is not in the field table, so it has to be given again after loading.
  void SetIndex(int iValue) override { SetLocked(fIndex, int32_t(iValue), cdCartIndex); }
  QString GetID() override { return GetLocked(fID); }
  void SetID(const QString& iValue) override { SetLocked(fID, iValue); }
  int GetLeft() override { return GetLocked(fLeft); }
  // Each of the four setters locks and reports for itself, so a reader can see the cart between
  // two calls. Use SetRect to change several values together.
  void SetLeft(int iValue) override { SetLocked(fLeft, int32_t(iValue), cdCartRect); }
  int GetTop() override { return GetLocked(fTop); }
  void SetTop(int iValue) override { SetLocked(fTop, int32_t(iValue), cdCartRect); }
  int GetWidth() override { return GetLocked(fWidth); }
  void SetWidth(int iValue) override { SetLocked(fWidth, int32_t(iValue), cdCartRect); }
  int GetHeight() override { return GetLocked(fHeight); }
  void SetHeight(int iValue) override { SetLocked(fHeight, int32_t(iValue), cdCartRect); }
  QRect GetRect() override;
  void SetRect(const QRect& iValue) override;
  TCartwallItemOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TCartwallItemOptions iValue) override;
  // Returned without the lock, and null before AfterConstruction. The pointer is the live list, so
  // edits made through it change this cart.
  Ref<ICartwallTriggerList> GetTriggers() override { return fTriggers; }
  // Placeholder for a cart of no particular kind; the audio cart returns the title of its item.
  QString GetCaption() override { return QStringLiteral("?"); }
  bool GetFlagged() override { return GetLocked(fFlagged); }
  void SetFlagged(bool iValue) override { SetLocked(fFlagged, iValue); }

protected:
  // Gives the cart a queue, through which the messages of the trigger list and the playlist item
  // arrive in HandleMessage.
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // Extension point for derived carts, called by SetOptions. The field table is bound to fOptions
  // itself, so loading does not pass through here.
  virtual void DoSetOptions(TCartwallItemOptions iValue);

  int32_t fIndex = 0;
  QString fID;
  int32_t fLeft = 0;
  int32_t fTop = 0;
  // A cart takes up at least its own cell, hence 1 and not 0 as for the position.
  int32_t fWidth = 1;
  int32_t fHeight = 1;
  TCartwallItemOptions fOptions;
  Ref<ICartwallTriggerList> fTriggers;
  bool fFlagged = false;
};

class TAudioCartwallItem : public TBaseCartwallItem, public virtual IAudioCartwallItem {
public:
  // The item may be null: the cart then has an empty caption and stores no playlist item.
  explicit TAudioCartwallItem(Ref<IInstanceData> instance, Ref<IPlaylistItem> item = nullptr);
  ~TAudioCartwallItem() override;
  void AfterConstruction() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Locked, unlike GetTriggers, because ReplaceItem can exchange the item during the cart's life.
  Ref<IPlaylistItem> GetPlaylistItem() override { return GetLocked(fPlaylistItem); }
  QString GetCaption() override;

protected:
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  // XML and persistent objects are two separate paths. Data kept outside the field table must be
  // added to both pairs of methods and to DoAssign, or it is lost on one of them.
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  // Called by both load methods and by DoAssign, so that observer and change flag always follow
  // the pointer.
  void ReplaceItem(const Ref<IPlaylistItem>& iItem);
  Ref<IPlaylistItem> fPlaylistItem;
};

class TCartwallItemList : public TSerializableList, public virtual ICartwallItemList {
public:
  // Ownership has no default and must be chosen by the caller: GetOtherItems passes false because
  // its carts belong to another list. A shared lock lets the list use an existing mutex.
  TCartwallItemList(Ref<IInstanceData> instance, bool ownsObjects, Ref<IMutex> sharedLock = nullptr);
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(ICartwallItemList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(ICartwallItem::IID); }

  Ref<ICartwallItem> GetItem(int iIndex) override;
  // Returns a position, or -1 if no cart has the ID.
  int IndexOfUniqueID(const QString& iID) override;
  Ref<ICartwallItem> FindByUniqueID(const QString& iID) override;
  Ref<ICartwallItem> FindByIndex(int iIndex) override;
  Ref<ICartwallItemList> GetOtherItems(const Ref<ICartwallItem>& iItem) override;

  // The cart at a position, without locking (the caller holds the list's lock).
  Ref<ICartwallItem> InternalGetItem(int iIndex) const;
};

}  // namespace velora
