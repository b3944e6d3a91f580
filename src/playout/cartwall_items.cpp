/*
 * Builds, stores and watches the carts of a page, their triggers and the lists holding both.
 * Changes travel upwards by message type: a list takes in the type its items send and passes it on
 * under another, and a cart turns messages of its trigger list and of its playlist item into bits
 * in fChanged. Plain values go through the field tables, while the playlist item is written, read
 * and copied by hand because the factory creates it. A cart is complete only after
 * AfterConstruction, which makes the trigger list and registers the observers that the destructors
 * remove.
 */
#include "playout/cartwall_items.h"

#include "application/factory.h"
#include "framework/message.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"
#include "model/action_list.h"

namespace velora {

// --- triggers ----------------------------------------------------------------------------------

TCartwallTrigger::TCartwallTrigger(Ref<IInstanceData> instance)
    : TSerializableObject(std::move(instance)), fAdditionalActions(NewActionList(GetInstance())) {
  fChangeMessage = MSG_CARTWALLTRIGGER_CHANGE;
}

const TClassInfo& TCartwallTrigger::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallTrigger>({});
  return info;
}

const TPersistentClass& TCartwallTrigger::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallTrigger>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TCartwallTrigger>& f) {
        f.XMLNodeName(QStringLiteral("CartwallTrigger"));
        // The default is named by its key, the member name without its prefix: OnStart stands for
        // tcOnStart, the value fCondition also starts with.
        f.Enum(QStringLiteral("Condition"), &TCartwallTrigger::fCondition, QStringLiteral("OnStart")).AsXMLAttribute();
        // No member has the empty key as its default: the action is written whatever its value.
        f.Enum(QStringLiteral("Action"), &TCartwallTrigger::fAction, QString()).AsXMLAttribute();
        f.String(QStringLiteral("OtherItem"), &TCartwallTrigger::fOtherItem).AsXMLAttribute();
        f.Object(QStringLiteral("AdditionalActions"), &TCartwallTrigger::fAdditionalActions, true);
      });
  return cls;
}

void TCartwallTrigger::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // A missing action, or one that names no member, reads as the start of the other cart.
  fAction = taStartItem;
  // Has to follow the reset above, which would otherwise overwrite the action just read. A trigger
  // that held taNothing and is loaded again from an element without an Action therefore ends as
  // taStartItem.
  TSerializableObject::DoLoadFromXML(element);
}

TCartwallTriggerList::TCartwallTriggerList(Ref<IInstanceData> instance, bool ownsObjects)
    : TSerializableList(std::move(instance), ownsObjects) {
  // Must stay the type that TCartwallTrigger puts in its fChangeMessage, and the forwarded type
  // below the one that TBaseCartwallItem::HandleMessage tests for; otherwise edits of a trigger no
  // longer reach the cart.
  fReceivedItemChangeMessage = MSG_CARTWALLTRIGGER_CHANGE;
  fForwardedItemChangeMessage = MSG_CARTWALLTRIGGERS_ITEMCHANGE;
}

const TPersistentClass& TCartwallTriggerList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallTriggerList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TCartwallTriggerList>& f) { f.XMLNodeName(QStringLiteral("CartwallTriggers")); });
  return cls;
}

Ref<ICartwallTrigger> TCartwallTriggerList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<ICartwallTrigger>(GetListItem(iIndex));
}

Ref<ISerializable> TCartwallTriggerList::CreateItem(const TSerializableItemClasses&, const QString&) {
  return CreateObject<TCartwallTrigger>(GetInstance());
}

// --- carts -------------------------------------------------------------------------------------

TBaseCartwallItem::TBaseCartwallItem(Ref<IInstanceData> instance) : TSerializableObject(std::move(instance)) {
  fChangeMessage = MSG_CARTWALLITEM_CHANGE;
}

// Second step of construction: fTriggers is null until this has run, which is why the destructor
// and HandleMessage test it.
void TBaseCartwallItem::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  auto triggers = CreateObject<TCartwallTriggerList>(GetInstance(), true);
  // The lock is shared before the list is stored in fTriggers or observed, so nobody gets it from
  // the cart while it still has a different lock.
  triggers->SetSharedLock(GetMutex());
  fTriggers = triggers;
  if (GetMessageQueue()) fTriggers->AddObserver(GetMessageHandle());
}

TBaseCartwallItem::~TBaseCartwallItem() {
  MarkDeleting();
  // Asks for the queue only if there is one: without a queue no observer was registered, and a
  // dying cart should not create one just to sign off.
  if (fTriggers && QueueIfCreated()) {
    // An exception that leaves a destructor ends the program, so a failed removal is swallowed.
    try {
      fTriggers->RemoveObserver(GetMessageHandle());
    } catch (...) {
    }
  }
}

const TClassInfo& TBaseCartwallItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseCartwallItem>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Cartwall item"))});
  return info;
}

const TPersistentClass& TBaseCartwallItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseCartwallItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TBaseCartwallItem>& f) {
        f.XMLNodeName(QStringLiteral("CartwallItem"));
        f.String(QStringLiteral("ID"), &TBaseCartwallItem::fID).AsXMLAttribute();
        // The four defaults equal the initializers of the fields, so a cart stored without these
        // attributes is one cell at 0, 0 with size 1 by 1.
        f.Integer(QStringLiteral("Left"), &TBaseCartwallItem::fLeft, 0).AsXMLAttribute().WithChange(cdCartRect);
        f.Integer(QStringLiteral("Top"), &TBaseCartwallItem::fTop, 0).AsXMLAttribute().WithChange(cdCartRect);
        f.Integer(QStringLiteral("Width"), &TBaseCartwallItem::fWidth, 1).AsXMLAttribute().WithChange(cdCartRect);
        f.Integer(QStringLiteral("Height"), &TBaseCartwallItem::fHeight, 1).AsXMLAttribute().WithChange(cdCartRect);
        f.EnumSet(QStringLiteral("Options"), &TBaseCartwallItem::fOptions, QStringLiteral("Option"))
            .WithChange(cdCartOptions);
        f.Object(QStringLiteral("Triggers"), &TBaseCartwallItem::fTriggers, true);
      });
  return cls;
}

QRect TBaseCartwallItem::GetRect() {
  // One read scope for all four values, so the result never mixes an old position with a new size.
  // Left 2, top 1, width 3 and height 2 give a QRect whose right() is 4 and bottom() is 2, while
  // the exclusive corner is 5, 3.
  TReadScope read(*this);
  // QRect's right and bottom are inclusive: built from the exclusive corner by its size.
  return QRect(fLeft, fTop, fWidth, fHeight);
}

// Moves and resizes under one update scope, where the four single setters would make up to four
// separate changes.
void TBaseCartwallItem::SetRect(const QRect& iValue) {
  TUpdateScope update(*this);
  const int32_t left = iValue.left(), top = iValue.top(), width = iValue.width(), height = iValue.height();
  // Returns before fChanged is touched, so setting the same rectangle again counts as no change.
  if (left == fLeft && top == fTop && width == fWidth && height == fHeight) return;
  fLeft = left;
  fTop = top;
  fWidth = width;
  fHeight = height;
  fChanged |= 0xFFFFFFFFu;
}

void TBaseCartwallItem::SetOptions(TCartwallItemOptions iValue) {
  TUpdateScope update(*this);
  if (iValue == fOptions) return;
  // The virtual step runs inside the update scope and only for a real change, so an override need
  // not compare the values again.
  DoSetOptions(iValue);
  fChanged |= cdCartOptions;
}

void TBaseCartwallItem::DoSetOptions(TCartwallItemOptions iValue) { fOptions = iValue; }

void TBaseCartwallItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TSerializableObject::HandleMessage(message);
  // The queue of a derived cart also receives messages from other senders, such as the playlist
  // item, so the sender's ID decides first.
  if (!fTriggers || message->GetSender() != fTriggers->GetObjectID()) return;
  const QString type = message->GetMessageType();
  // Covers a changed list as well as a change inside one trigger. No cd flag exists for triggers,
  // so all bits are set.
  if (type == QStringLiteral("LIST_CHANGE") || type == QStringLiteral("LIST_ITEMCHANGE") ||
      type == MSG_CARTWALLTRIGGERS_ITEMCHANGE)
    fChanged |= 0xFFFFFFFFu;
}

// --- audio carts -------------------------------------------------------------------------------

TAudioCartwallItem::TAudioCartwallItem(Ref<IInstanceData> instance, Ref<IPlaylistItem> item)
    : TBaseCartwallItem(std::move(instance)), fPlaylistItem(std::move(item)) {}

// Observes the item that was passed to the constructor. Items that arrive later are observed by
// ReplaceItem.
void TAudioCartwallItem::AfterConstruction() {
  TBaseCartwallItem::AfterConstruction();
  if (fPlaylistItem && GetMessageQueue()) fPlaylistItem->AddObserver(GetMessageHandle());
}

// The item must be released here and not in the base destructor, which runs when fPlaylistItem is
// already gone.
TAudioCartwallItem::~TAudioCartwallItem() {
  MarkDeleting();
  if (fPlaylistItem && QueueIfCreated()) {
    try {
      fPlaylistItem->RemoveObserver(GetMessageHandle());
    } catch (...) {
    }
  }
}

const TClassInfo& TAudioCartwallItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAudioCartwallItem, TBaseCartwallItem>(
      {ClassIDAttribute(QStringLiteral("Audio")), ClassDescriptionAttribute(QStringLiteral("Audio")),
       ClassTypeDescriptionAttribute(QStringLiteral("Cartwall item"))});
  return info;
}

// Adds no fields to those of the base: the playlist item is handled in DoSaveToXML, DoLoadFromXML,
// DoSave and DoLoad.
const TPersistentClass& TAudioCartwallItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAudioCartwallItem>(
      &TBaseCartwallItem::PersistentClass(), [](TFieldTable<TAudioCartwallItem>&) {});
  return cls;
}

QString TAudioCartwallItem::GetCaption() {
  // The local reference keeps the item alive if another thread replaces it, and GetTitle runs
  // without the cart's lock held by this method.
  Ref<IPlaylistItem> item = GetPlaylistItem();
  return item ? item->GetTitle() : QString();
}

// Swaps the item and moves the observer registration with it; null empties the cart. It takes no
// lock itself.
void TAudioCartwallItem::ReplaceItem(const Ref<IPlaylistItem>& iItem) {
  if (fPlaylistItem == iItem) return;
  const bool observe = QueueIfCreated() != nullptr;
  // Must come before the assignment, while fPlaylistItem still points to the old item; otherwise
  // the old item would go on reporting to this cart.
  if (fPlaylistItem && observe) fPlaylistItem->RemoveObserver(GetMessageHandle());
  fPlaylistItem = iItem;
  if (fPlaylistItem && observe) fPlaylistItem->AddObserver(GetMessageHandle());
  fChanged |= cdCartItem;
}

void TAudioCartwallItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseCartwallItem::HandleMessage(message);
  // Comparing the sender drops a message still queued from an item that has been replaced since.
  if (message->GetMessageType() == QStringLiteral("PLAYLISTITEM_CHANGE") && fPlaylistItem &&
      message->GetSender() == fPlaylistItem->GetObjectID())
    fChanged |= cdCartItem;
}

void TAudioCartwallItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TBaseCartwallItem::DoSaveToXML(element, filter);
  // The node is made for the document that owns the element, since a DOM tree takes only nodes of
  // its own document. The item is saved with filter 0, not with the cart's filter.
  if (fPlaylistItem) element->AppendChild(fPlaylistItem->SaveAsXML(RequireOwnerDocument(element), 0));
}

void TAudioCartwallItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TBaseCartwallItem::DoLoadFromXML(element);
  // Starts as null, so an element without a PlaylistItem child empties a cart that had an item.
  Ref<IPlaylistItem> item;
  IFactory* factory = InstanceFactory(GetInstance());
  Ref<ISXMLNodeList> children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    if (!child->IsElement() || child->GetNodeName() != QStringLiteral("PlaylistItem")) continue;
    // Thrown only once an item has to be created, so an empty cart loads without a factory.
    if (!factory) throw EMessage(QStringLiteral("No class factory for the cart's playlist item"));
    // The last one wins.
    item = factory->CreatePlaylistItemFromXML(child);
  }
  // Done once after the loop: if creating an item throws, the cart still holds its previous one.
  ReplaceItem(item);
}

Ref<IPersistentObject> TAudioCartwallItem::DoSave(uint32_t filter) {
  Ref<IPersistentObject> tree = TBaseCartwallItem::DoSave(filter);
  if (fPlaylistItem) tree->SetValue(QStringLiteral("PlaylistItem"), fPlaylistItem->Save(0));
  return tree;
}

void TAudioCartwallItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TBaseCartwallItem::DoLoad(tree);
  Ref<IPlaylistItem> item;
  Ref<IPersistentObject> stored;
  // Without a stored item, or without a factory, the item stays null and the cart becomes empty;
  // nothing is thrown here, unlike when loading from XML.
  if (tree->FindObject(QStringLiteral("PlaylistItem"), stored))
    if (IFactory* factory = InstanceFactory(GetInstance())) item = factory->CreatePlaylistItemFromPersistentObject(stored);
  ReplaceItem(item);
}

void TAudioCartwallItem::DoAssign(TSerializableObject& source, bool copy) {
  TBaseCartwallItem::DoAssign(source, copy);
  auto* other = dynamic_cast<TAudioCartwallItem*>(&source);
  if (!other) return;
  Ref<IPlaylistItem> otherItem = other->GetPlaylistItem();
  // A source without an item leaves this cart's item as it is.
  if (!otherItem) return;
  // The cart's own item object stays; it takes over the other item's data. A cart without an item
  // gets a copy of its own.
  if (fPlaylistItem) {
    // The item object stays the same, so its observer registration remains valid.
    fPlaylistItem->Assign(otherItem);
  } else if (auto clone = std::dynamic_pointer_cast<IPlaylistItem>(otherItem->Clone())) {
    // Goes through ReplaceItem so that the copy is observed and cdCartItem is set.
    ReplaceItem(clone);
  }
}

// --- cart lists --------------------------------------------------------------------------------

TCartwallItemList::TCartwallItemList(Ref<IInstanceData> instance, bool ownsObjects, Ref<IMutex> sharedLock)
    : TSerializableList(std::move(instance), ownsObjects, std::move(sharedLock)) {
  fChangeMessage = MSG_CARTWALLITEMS_CHANGE;
  // Must match the fChangeMessage of TBaseCartwallItem.
  fReceivedItemChangeMessage = MSG_CARTWALLITEM_CHANGE;
  fForwardedItemChangeMessage = MSG_CARTWALLITEMS_ITEMCHANGE;
}

const TPersistentClass& TCartwallItemList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallItemList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TCartwallItemList>& f) { f.XMLNodeName(QStringLiteral("CartwallItems")); });
  return cls;
}

Ref<ICartwallItem> TCartwallItemList::InternalGetItem(int iIndex) const {
  // The negative test comes first because the cast would turn -1 into a huge position.
  if (iIndex < 0 || size_t(iIndex) >= fItems.size()) return nullptr;
  return std::dynamic_pointer_cast<ICartwallItem>(fItems[size_t(iIndex)]);
}

Ref<ICartwallItem> TCartwallItemList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<ICartwallItem>(GetListItem(iIndex));
}

// Linear search in which the first match wins if an ID occurs twice. GetID takes the cart's lock
// while the list's lock is held, so code holding a cart's lock should not wait for the list.
int TCartwallItemList::IndexOfUniqueID(const QString& iID) {
  TReadScope read(*this);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<ICartwallItem> item = InternalGetItem(int(i)); item && item->GetID() == iID) return int(i);
  return -1;
}

Ref<ICartwallItem> TCartwallItemList::FindByUniqueID(const QString& iID) {
  // Held across search and access, so the position found still belongs to the same cart.
  // IndexOfUniqueID takes a read scope again inside this one.
  TReadScope read(*this);
  const int index = IndexOfUniqueID(iID);
  return index < 0 ? nullptr : InternalGetItem(index);
}

// Searches by the cart's number, not its position: with carts numbered 5, 6 and 7, asking for 6
// returns the second one and asking for 1 returns null.
Ref<ICartwallItem> TCartwallItemList::FindByIndex(int iIndex) {
  TReadScope read(*this);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<ICartwallItem> item = InternalGetItem(int(i)); item && item->GetIndex() == iIndex) return item;
  return nullptr;
}

Ref<ICartwallItemList> TCartwallItemList::GetOtherItems(const Ref<ICartwallItem>& iItem) {
  auto others = CreateObject<TCartwallItemList>(GetInstance(), false);
  TReadScope read(*this);
  // Carts are compared by identity, so a null iItem leaves none out. The result is a snapshot that
  // does not follow later changes of this list.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (Ref<ICartwallItem> item = InternalGetItem(int(i)); item && item != iItem) others->Add(item);
  return others;
}

}  // namespace velora
