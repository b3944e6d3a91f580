/*
 * Keeps one page of a cart wall: a cart list that makes a player for each audio cart, and the page
 * object that places, numbers, triggers, loads and saves the carts. Messages from the list, the
 * players and the wall reach HandleMessage, which sets change flags or runs triggers; DoUpdate
 * then works out the current cart, the place in the start sequence, the numbers and the modified
 * state afresh. The list holds a plain pointer back to the page, so the page empties the list
 * before it goes. Loading fills the page under the lock and has the carts' actions approved only
 * after releasing it.
 */
#include "playout/cartwall_page.h"

#include <QFileInfo>
#include <algorithm>

#include "application/external_code.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/conversions.h"
#include "framework/message.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/item_helpers.h"
#include "playout/cartwall_control.h"

namespace velora {

namespace {

bool OneOf(TPlayerState state, std::initializer_list<TPlayerState> states) {
  for (TPlayerState s : states)
    if (s == state) return true;
  return false;
}

// Every action list of the page's carts: their triggers' and those their playlist items play.
std::vector<Ref<IActionList>> ActionListsOf(ICartwallItemList& items) {
  std::vector<Ref<IActionList>> result;
  // Only collected during the walk over the carts; their action lists are fetched in the second
  // loop, once the read scope on the cart list has closed.
  std::vector<Ref<IPlaylistItem>> played;
  {
    TReadScope read(items);
    for (int i = 0; i < items.GetCount(); ++i) {
      Ref<ICartwallItem> item = items.GetItem(i);
      if (auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(item))
        if (Ref<IPlaylistItem> playlistItem = audio->GetPlaylistItem()) played.push_back(playlistItem);
      Ref<ICartwallTriggerList> triggers = item ? item->GetTriggers() : nullptr;
      if (!triggers) continue;
      TReadScope readTriggers(*triggers);
      for (int t = 0; t < triggers->GetCount(); ++t)
        if (Ref<ICartwallTrigger> trigger = triggers->GetItem(t))
          if (Ref<IActionList> actions = trigger->GetAdditionalActions()) result.push_back(actions);
    }
  }
  // The items' own locks are taken outside the page's.
  for (const Ref<IPlaylistItem>& item : played)
    for (Ref<IActionList>& list : ItemActionLists(item)) result.push_back(std::move(list));
  return result;
}

}  // namespace

// --- metadata and cart list --------------------------------------------------------------------

TActiveCartwallItemMetadata::TActiveCartwallItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner,
                                                         Ref<ICartPlayerControl> player)
    : TSerializableListMetadata(std::move(instance), owner), fPlayerControl(std::move(player)) {}

const TPersistentClass& TActiveCartwallItemMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TActiveCartwallItemMetadata>(
      &TSerializableListMetadata::PersistentClass(), [](TFieldTable<TActiveCartwallItemMetadata>&) {});
  return cls;
}

TActiveCartwallItemList::TActiveCartwallItemList(Ref<IInstanceData> instance, Ref<IMutex> lock,
                                                 TCartwallPageControl* page)
    : TCartwallItemList(std::move(instance), false, std::move(lock)), fPage(page) {
  fSerializeMetadata = false;
}

// Runs for a cart on its way into the list and ties the player's life to the list position. A cart
// that is not an audio cart gets metadata with a null player, which is why callers of
// InternalGetPlayer test the result.
void TActiveCartwallItemList::CreateMetadata(const Ref<IInterface>& item, Ref<IInterface>& metadata) {
  Ref<ICartPlayerControl> player;
  if (auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(item)) {
    // shared_from_this needs a shared pointer that already owns the page, so no cart may be added
    // from the page's constructor or destructor.
    auto page = std::dynamic_pointer_cast<ICartwallPageControl>(fPage->shared_from_this());
    player = CreateObject<TCartPlayerControl>(GetInstance(), audio, GetMutex(), page);
  }
  metadata = std::make_shared<TActiveCartwallItemMetadata>(GetInstance(), this, player);
  std::dynamic_pointer_cast<TActiveCartwallItemMetadata>(metadata)->AfterConstruction();
  // Paired with the call in AfterRemove, so the page listens to a player just as long as its cart
  // is on the list.
  if (player) fPage->ObservePlayer(player, true);
}

void TActiveCartwallItemList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TCartwallItemList::AfterInsert(item, metadata, index);
  auto cart = std::dynamic_pointer_cast<ICartwallItem>(item);
  if (!cart) return;
  // Triggers and the sequence name carts by ID: each cart of a page has one of its own.
  const QString id = cart->GetID();
  // An empty ID counts as taken, so such a cart gets a new one too. On a clash the newcomer
  // changes, not the cart already there: triggers and sequence entries that name the old ID keep
  // pointing to the same cart. Code that adds a cart must therefore read its ID after the
  // insertion, as LoadFromV4XML does.
  bool taken = id.isEmpty();
  for (size_t i = 0; i < fItems.size() && !taken; ++i)
    if (int(i) != index)
      if (Ref<ICartwallItem> other = InternalGetItem(int(i)); other && other->GetID() == id) taken = true;
  if (taken) cart->SetID(CreateGUIDString());
  fPage->UpdateNumbering();
}

void TActiveCartwallItemList::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                          bool clearing) {
  TCartwallItemList::AfterRemove(item, metadata, index, clearing);
  if (auto data = std::dynamic_pointer_cast<IActiveCartwallItemMetadata>(metadata))
    if (Ref<ICartPlayerControl> player = data->GetPlayerControl()) fPage->ObservePlayer(player, false);
}

Ref<IActiveCartwallItemMetadata> TActiveCartwallItemList::GetMetadata(int iIndex) {
  return std::dynamic_pointer_cast<IActiveCartwallItemMetadata>(GetListItemMetadata(iIndex));
}

// Null means either an index outside the list or a cart without a player. The negative test comes
// first because the cast to size_t would turn -1 into a huge number.
Ref<ICartPlayerControl> TActiveCartwallItemList::InternalGetPlayer(int iIndex) const {
  if (iIndex < 0 || size_t(iIndex) >= fMetadata.size()) return nullptr;
  auto data = std::dynamic_pointer_cast<IActiveCartwallItemMetadata>(fMetadata[size_t(iIndex)]);
  return data ? data->GetPlayerControl() : nullptr;
}

// --- page --------------------------------------------------------------------------------------

TCartwallPageControl::TCartwallPageControl(Ref<IInstanceData> instance) : TSerializableObject(std::move(instance)) {
  throw EMessage(QStringLiteral("Default constructor cannot be used"));
}

TCartwallPageControl::TCartwallPageControl(Ref<IInstanceData> instance, Ref<IMutex> lock,
                                           const Ref<ICartwallControl>& control)
    : TSerializableObject(std::move(instance), lock), fSequence(TStringsAdapter::Create()), fCartwallControl(control) {
  fChangeMessage = MSG_CARTWALLPAGE_CHANGE;
  // The list gets the page's own lock and a plain pointer to the page. fItems is the same object
  // seen through its interface; fItemList stays beside it for the calls that only the concrete
  // class has, such as InternalGetPlayer.
  fItemList = CreateObject<TActiveCartwallItemList>(GetInstance(), lock, this);
  fItems = fItemList;
}

Ref<TCartwallPageControl> TCartwallPageControl::CreateWithCartwallControl(Ref<IInstanceData> instance,
                                                                         Ref<IMutex> lock,
                                                                         const Ref<ICartwallControl>& control) {
  return CreateObject<TCartwallPageControl>(std::move(instance), std::move(lock), control);
}

// Subscribes to the cart list and the wall, then takes the hash of the new page as the baseline,
// so an untouched page counts as unmodified. The two fields are set directly, without the change
// flags SetModified would raise.
void TCartwallPageControl::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  if (GetMessageQueue()) {
    fItems->AddObserver(GetMessageHandle());
    if (Ref<ICartwallControl> control = fCartwallControl.lock()) control->AddObserver(GetMessageHandle());
  }
  TUpdateScope update(*this);
  fModified = false;
  fHashBeforeModified = GetHash(0);
}

TCartwallPageControl::~TCartwallPageControl() {
  // Marked first, so that a message still arriving is dropped by the IsDeleting test in
  // HandleMessage. The observers go next, while the message handle they were registered with still
  // exists, and only then the queue. Exceptions are swallowed because one leaving a destructor
  // would end the program.
  MarkDeleting();
  try {
    if (QueueIfCreated()) {
      if (fItems) fItems->RemoveObserver(GetMessageHandle());
      if (Ref<ICartwallControl> control = fCartwallControl.lock()) control->RemoveObserver(GetMessageHandle());
    }
  } catch (...) {
  }
  FreeMessageQueue();
  // The carts' players stop with the carts.
  if (fItemList) {
    try {
      // Clearing calls AfterRemove, which uses the list's plain pointer to the page. It has to
      // happen here, while the page's members still exist, and not when the members are destroyed.
      fItemList->Clear();
    } catch (...) {
    }
  }
}

const TClassInfo& TCartwallPageControl::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallPageControl>({});
  return info;
}

const TPersistentClass& TCartwallPageControl::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallPageControl>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TCartwallPageControl>& f) {
        // Only the caption, the carts and the sequence are declared for the page file. File name,
        // modified state, current cart and sequence position belong to the running page and are
        // set or worked out again.
        f.XMLNodeName(QStringLiteral("CartwallPage"));
        f.String(QStringLiteral("Caption"), &TCartwallPageControl::fCaption);
        f.Object(QStringLiteral("CartwallItems"), &TCartwallPageControl::fItems, true);
        f.Strings(QStringLiteral("Sequence"), &TCartwallPageControl::fSequence, QStringLiteral("Item"));
      });
  return cls;
}

void TCartwallPageControl::ObservePlayer(const Ref<ICartPlayerControl>& iPlayer, bool iStart) {
  if (!iPlayer || !QueueIfCreated()) return;
  if (iStart) iPlayer->AddObserver(GetMessageHandle());
  else iPlayer->RemoveObserver(GetMessageHandle());
}

// Setting false also makes the present content the new baseline that DoUpdate compares with;
// setting true leaves the old baseline alone. The modified state has no flag among the cdPage
// values, so the whole mask is set.
void TCartwallPageControl::SetModified(bool iValue) {
  TUpdateScope update(*this);
  if (!iValue) fHashBeforeModified = GetHash(0);
  fModified = iValue;
  fChanged |= 0xFFFFFFFFu;
}

Ref<IStrings> TCartwallPageControl::GetSequence() {
  TReadScope read(*this);
  // Callers get a copy, so editing it does not touch the page; a changed sequence has to come back
  // through SetSequence.
  Ref<IStrings> copy = TStringsAdapter::Create();
  copy->Assign(fSequence);
  return copy;
}

void TCartwallPageControl::SetSequence(const Ref<IStrings>& iValue) {
  TUpdateScope update(*this);
  // A null value leaves the sequence empty.
  fSequence->Clear();
  if (iValue) fSequence->Assign(iValue);
  fChanged |= 0xFFFFFFFFu;
}

Ref<ICartPlayerControl> TCartwallPageControl::GetPlayerControl(int iIndex) {
  TReadScope read(*this);
  return fItemList->InternalGetPlayer(iIndex);
}

// Returns null both for a cart that is not on this page and for one without a player. CanCloseItem
// reads either case as nothing playing.
Ref<ICartPlayerControl> TCartwallPageControl::GetPlayerControlOfItem(const Ref<ICartwallItem>& iItem) {
  TReadScope read(*this);
  const int index = fItemList->IndexOf(iItem);
  return index < 0 ? nullptr : fItemList->InternalGetPlayer(index);
}

void TCartwallPageControl::GetCurrentItemEx(Ref<ICartwallItem>& oItem, int64_t& oStartTickCount) {
  // Cart and start tick are read under one lock, so they belong together; two separate calls could
  // pair one cart with another's tick.
  TReadScope read(*this);
  oItem = fCurrentItem;
  oStartTickCount = fCurrentItemStartTickCount;
}

// --- placing carts -----------------------------------------------------------------------------

bool TCartwallPageControl::Overlaps(const QRect& iCells, const Ref<ICartwallItem>& iExcept) {
  // Two rectangles are apart when one ends before the other begins in either direction; otherwise
  // they share a cell. Right and bottom are inclusive, hence the - 1: a cart at left 2 with width
  // 2 covers columns 2 and 3, so a rectangle starting at column 4 is beside it, while one starting
  // at column 3 overlaps if their rows meet as well.
  for (int i = 0; i < fItemList->GetCount(); ++i) {
    Ref<ICartwallItem> other = fItemList->InternalGetItem(i);
    if (!other || other == iExcept) continue;
    const int left = other->GetLeft(), top = other->GetTop();
    const int right = left + other->GetWidth() - 1, bottom = top + other->GetHeight() - 1;
    const bool apart = iCells.right() < left || right < iCells.left() || iCells.bottom() < top || bottom < iCells.top();
    if (!apart) return true;
  }
  return false;
}

bool TCartwallPageControl::PositionItem(const Ref<ICartwallItem>& iItem, const QRect& iRect) {
  // The list stays locked from the overlap test to the last setter, so no other cart can take the
  // cells in between. The cart itself is left out of the test, which lets it move or grow over its
  // own old cells. On refusal nothing has been changed.
  TReadScope read(*fItemList);
  if (!iItem || fItemList->IndexOf(iItem) < 0) return false;
  if (Overlaps(iRect, iItem)) return false;
  TUpdateScope update(*iItem);
  iItem->SetLeft(iRect.left());
  iItem->SetTop(iRect.top());
  // The edges are inclusive: left 2 and right 4 make a width of 3.
  iItem->SetWidth(iRect.right() - iRect.left() + 1);
  iItem->SetHeight(iRect.bottom() - iRect.top() + 1);
  return true;
}

Ref<ICartwallItem> TCartwallPageControl::GetItemAtPos(const QPoint& iCell) {
  TReadScope read(*fItemList);
  for (int i = 0; i < fItemList->GetCount(); ++i) {
    Ref<ICartwallItem> item = fItemList->InternalGetItem(i);
    if (item && item->GetRect().contains(iCell)) return item;
  }
  return nullptr;
}

// Numbers the cells along the scan direction and tries them from the start cell on. On a grid 4
// wide and 3 high, the cell (2,1) is number 1 * 4 + 2 = 6 by rows and 2 * 3 + 1 = 7 by columns;
// division and remainder turn the number back into the cell. Returns false, with oCell untouched,
// when no later cell is free or the wall is gone. GetItemAtPos takes the read lock again inside
// this one, so the lock has to allow nesting.
bool TCartwallPageControl::GetFirstFreeSpot(const QPoint& iFrom, QPoint& oCell) {
  TReadScope read(*fItemList);
  Ref<ICartwallControl> control = fCartwallControl.lock();
  if (!control) return false;
  const int width = control->GetGridWidth(), height = control->GetGridHeight();
  const TCartwallNumbering numbering = control->GetNumbering();
  const bool columns = numbering == cnTopToBottom || numbering == cnTopToBottomOccupied;
  // Cells in scan order; the scan starts at `iFrom` and never goes back.
  const int count = width * height;
  const int start = columns ? iFrom.x() * height + iFrom.y() : iFrom.y() * width + iFrom.x();
  for (int n = std::max(0, start); n < count; ++n) {
    const QPoint cell = columns ? QPoint(n / height, n % height) : QPoint(n % width, n / width);
    if (!GetItemAtPos(cell)) {
      oCell = cell;
      return true;
    }
  }
  return false;
}

QSize TCartwallPageControl::FittingSize(const QPoint& iCell, QSize iDefault) {
  // A cart added from a playlist takes the default size where that fits; where a cart of that
  // size would cover another one (or leave the grid), it takes the largest rectangle up to the
  // default that fits, the wider one of two of equal area. The starting cell is free, so 1 x 1
  // always fits.
  Ref<ICartwallControl> control = fCartwallControl.lock();
  // The size is first cut to what the grid leaves right of and below the cell: with a default of 3
  // x 2 at column 3 of a grid 4 wide, the width drops to 1. The inner std::max keeps at least one
  // cell.
  int maxWidth = std::max(1, iDefault.width()), maxHeight = std::max(1, iDefault.height());
  if (control) {
    maxWidth = std::min(maxWidth, std::max(1, control->GetGridWidth() - iCell.x()));
    maxHeight = std::min(maxHeight, std::max(1, control->GetGridHeight() - iCell.y()));
  }
  QSize best(1, 1);
  // Widths run downwards and only a strictly larger area replaces the best so far, which is what
  // prefers the wider shape. If 2 x 2 is blocked but 2 x 1 and 1 x 2 both fit, 2 x 1 is met first
  // and 1 x 2 with the same area no longer wins.
  for (int width = maxWidth; width >= 1; --width)
    for (int height = maxHeight; height >= 1; --height)
      if (width * height > best.width() * best.height() &&
          !Overlaps(QRect(iCell.x(), iCell.y(), width, height), nullptr))
        best = QSize(width, height);
  return best;
}

int TCartwallPageControl::AddPlaylistItems(const Ref<IPlaylist>& iPlaylist, const QPoint& iCell,
                                           bool iAllowReplaceForFirst) {
  TUpdateScope update(*this);
  if (!iPlaylist) return 0;
  Ref<ICartwallControl> control = fCartwallControl.lock();
  const QSize defaultSize = control ? QSize(control->GetDefaultWidth(), control->GetDefaultHeight()) : QSize(1, 1);
  // The search begins at iCell for each item; carts placed before occupy their cells by then, so
  // the next one lands further on. If the third of five items finds no cell, i is 2 and the result
  // is 5 - 2 = 3 items left over.
  const int count = iPlaylist->GetCount();
  for (int i = 0; i < count; ++i) {
    Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
    // Only the first item may push out the cart at the target cell, and only when that cart is
    // neither playing nor fading. Otherwise it stays and the item goes to the next free cell. The
    // removal must precede the search, or the cell would still count as occupied.
    if (i == 0 && iAllowReplaceForFirst)
      if (Ref<ICartwallItem> covering = GetItemAtPos(iCell); covering && CanCloseItem(covering))
        fItemList->Remove(covering);
    QPoint cell;
    if (!GetFirstFreeSpot(iCell, cell)) return count - i;
    auto cart = CreateObject<TAudioCartwallItem>(GetInstance(), item);
    const QSize size = FittingSize(cell, defaultSize);
    cart->SetRect(QRect(cell, size));
    fItemList->Add(cart);
  }
  return 0;
}

// Counts playing carts only; one that is fading out is not included, although CanCloseItem still
// refuses to close it.
int TCartwallPageControl::GetActiveItemCount() {
  TReadScope read(*this);
  int count = 0;
  for (int i = 0; i < fItemList->GetCount(); ++i)
    if (Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(i); player && player->GetState() == psPlaying)
      ++count;
  return count;
}

bool TCartwallPageControl::CanCloseItem(const Ref<ICartwallItem>& iItem) {
  Ref<ICartPlayerControl> player = GetPlayerControlOfItem(iItem);
  return !player || !OneOf(player->GetState(), {psPlaying, psFading});
}

// --- playing -----------------------------------------------------------------------------------

void TCartwallPageControl::StartNext() {
  TUpdateScope update(*this);
  // Both carts are copied before the first click, because UpdateSequence resets these fields when
  // the player states are evaluated again. The copies keep the pair as it was when the call came.
  // Either may be null and is then skipped.
  Ref<ICartwallItem> current = fCurrentInSequence, next = fNextInSequence;
  if (current)
    if (Ref<ICartPlayerControl> player = GetPlayerControlOfItem(current)) player->Click();
  if (next)
    if (Ref<ICartPlayerControl> player = GetPlayerControlOfItem(next)) player->Click();
}

void TCartwallPageControl::StopAll() {
  TUpdateScope update(*this);
  for (int i = 0; i < fItemList->GetCount(); ++i)
    if (Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(i)) player->StopOrFadeOut();
}

void TCartwallPageControl::FadeOutAll() {
  TUpdateScope update(*this);
  for (int i = 0; i < fItemList->GetCount(); ++i)
    if (Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(i)) player->FadeOut();
}

// Does nothing for a cart that has left the page, which can happen between a player's announcement
// and its handling.
void TCartwallPageControl::ExecuteTriggers(const Ref<ICartwallItem>& iItem, TCartwallTriggerCondition iCondition) {
  if (!iItem || fItemList->IndexOf(iItem) < 0) return;
  Ref<ICartwallTriggerList> triggers = iItem->GetTriggers();
  if (!triggers) return;
  std::vector<Ref<ICartwallTrigger>> matching;
  {
    // The matching triggers are copied under the trigger list's lock and run after it is released,
    // so the actions do not run with that list locked, and a change to the list meanwhile does not
    // disturb the loop.
    TReadScope read(*triggers);
    for (int i = 0; i < triggers->GetCount(); ++i)
      if (Ref<ICartwallTrigger> trigger = triggers->GetItem(i); trigger && trigger->GetCondition() == iCondition)
        matching.push_back(trigger);
  }
  for (const Ref<ICartwallTrigger>& trigger : matching) {
    // The ID is looked up on this page only. If it names no cart with a player, the start, stop
    // and fade actions do nothing, but the trigger's additional actions still run.
    Ref<ICartwallItem> other = fItems->FindByUniqueID(trigger->GetOtherItem());
    Ref<ICartPlayerControl> otherPlayer = other ? GetPlayerControlOfItem(other) : nullptr;
    switch (trigger->GetAction()) {
      case taStartItem:
        if (otherPlayer) otherPlayer->Play();
        break;
      case taStopItem:
        if (otherPlayer) otherPlayer->Stop();
        break;
      case taFadeOutItem:
        if (otherPlayer) otherPlayer->FadeOut();
        break;
      case taStopAllOnThisPage:
      case taFadeOutAllOnThisPage:
        for (int i = 0; i < fItemList->GetCount(); ++i) {
          // The cart that fired the trigger is spared; without this, a cart told to silence the
          // page as it starts would stop itself.
          if (fItemList->InternalGetItem(i) == iItem) continue;
          Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(i);
          if (!player) continue;
          if (trigger->GetAction() == taStopAllOnThisPage) player->StopOrFadeOut();
          else player->FadeOut();
        }
        break;
      case taNothing: break;
    }
    // Actions of a page from elsewhere that the user did not allow are disabled and run nothing.
    if (Ref<IActionList> actions = trigger->GetAdditionalActions()) actions->ExecuteAsync(0, 0);
  }
}

// --- messages and updates ----------------------------------------------------------------------

void TCartwallPageControl::HandleMessage(const Ref<IBaseMessage>& message) {
  // Translates messages into change flags. Only a trigger announcement acts at once; the others
  // just leave a mark for the next update.
  TSerializableObject::HandleMessage(message);
  if (IsDeleting()) return;
  const QString type = message->GetMessageType();
  if (type == MSG_CARTWALLITEMS_CHANGE) {
    fChanged |= cdPageItems;
  } else if (type == MSG_CARTWALLITEMS_ITEMCHANGE) {
    fChanged |= cdPageItem;
  } else if (type == MSG_CARTPLAYERCONTROL_CHANGE) {
    fChanged |= cdPagePlayer;
  } else if (type == MSG_CARTPLAYERCONTROL_TRIGGERS) {
    auto cart = std::dynamic_pointer_cast<ICartwallItem>(VariantToInterface(message->GetData(0)));
    // A message without a second value gives -1, which the range test rejects. The number has to
    // be tested before the cast, since it arrives as a plain integer.
    const int condition = message->GetDataCount() > 1 ? message->GetData(1).toInt() : -1;
    if (cart && condition >= 0 && condition < TEnum<TCartwallTriggerCondition>::Count())
      ExecuteTriggers(cart, TCartwallTriggerCondition(condition));
  } else if (type == MSG_CARTWALLCONTROL_CHANGE) {
    fCartwallControlChanged = true;
  }
}

void TCartwallPageControl::CheckStateChanged(bool& changed) {
  TSerializableObject::CheckStateChanged(changed);
  // A change of the wall alters nothing stored in the page, but its grid size and numbering mode
  // decide the carts' numbers, so the page has to count as changed once. Clearing the mark here
  // keeps one wall message from causing repeated updates.
  if (fCartwallControlChanged) {
    changed = true;
    fCartwallControlChanged = false;
  }
}

// Picks the playing or fading cart with the latest start tick: of two started at 500 and 900, the
// one at 900. The found flag lets a cart without a source control, whose tick is 0, be chosen when
// it is the first candidate. Equal ticks keep the cart that comes earlier in the list.
void TCartwallPageControl::UpdateCurrentItem() {
  fCurrentItem.reset();
  fCurrentItemStartTickCount = 0;
  bool found = false;
  for (int i = 0; i < fItemList->GetCount(); ++i) {
    Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(i);
    if (!player || !OneOf(player->GetState(), {psPlaying, psFading})) continue;
    Ref<ISourceControl> control = player->GetCurrentSourceControl();
    const int64_t tick = control ? control->GetStartTickCount() : 0;
    if (!found || tick > fCurrentItemStartTickCount) {
      found = true;
      fCurrentItem = fItemList->InternalGetItem(i);
      fCurrentItemStartTickCount = tick;
    }
  }
}

void TCartwallPageControl::UpdateSequence() {
  // Yields no state for an ID that is not on the page or a cart without a player. An empty
  // optional equals neither psPlaying nor psStopped, so such entries are passed over in both
  // loops.
  const auto stateOf = [&](const QString& id, Ref<ICartwallItem>& oItem) -> std::optional<TPlayerState> {
    const int index = fItemList->IndexOfUniqueID(id);
    if (index < 0) return std::nullopt;
    oItem = fItemList->InternalGetItem(index);
    Ref<ICartPlayerControl> player = fItemList->InternalGetPlayer(index);
    if (!player) return std::nullopt;
    return player->GetState();
  };
  fCurrentInSequence.reset();
  fNextInSequence.reset();
  const int count = fSequence->GetCount();
  int current = -1;
  // There is no break, so the last playing entry is the current one. With A, B, C, D in the
  // sequence and A and C playing, C is current and D is next if it is stopped.
  for (int i = 0; i < count; ++i) {
    Ref<ICartwallItem> item;
    if (stateOf(fSequence->GetItem(i), item) == psPlaying) {
      current = i;
      fCurrentInSequence = item;
    }
  }
  // With nothing playing, current is -1 and the search starts at the first entry. It does not wrap
  // round, so after the last entry there is no next cart. Entries that are not stopped, such as a
  // fading one, are skipped.
  for (int i = current + 1; i < count; ++i) {
    Ref<ICartwallItem> item;
    if (stateOf(fSequence->GetItem(i), item) == psStopped) {
      fNextInSequence = item;
      break;
    }
  }
}

void TCartwallPageControl::UpdateNumbering() {
  Ref<ICartwallControl> control = fCartwallControl.lock();
  if (!control) return;
  const int width = control->GetGridWidth(), height = control->GetGridHeight();
  const TCartwallNumbering numbering = control->GetNumbering();
  std::vector<Ref<ICartwallItem>> carts;
  for (int i = 0; i < fItemList->GetCount(); ++i)
    if (Ref<ICartwallItem> item = fItemList->InternalGetItem(i)) carts.push_back(item);
  // Zero stands for no number. It remains for cnNone and for a cart whose cell number is already
  // given, and the last loop writes it too, so that a number from an earlier mode does not linger.
  std::vector<int> numbers(carts.size(), 0);
  switch (numbering) {
    case cnNone: break;
    case cnLeftToRight:
    case cnTopToBottom: {
      std::vector<int> given;
      for (size_t i = 0; i < carts.size(); ++i) {
        const int left = carts[i]->GetLeft(), top = carts[i]->GetTop();
        // The number comes from the cart's top left cell, so empty cells leave gaps. On a grid 4
        // wide and 3 high, a cart at left 2, top 1 gets 4 * 1 + 2 + 1 = 7 by rows or 3 * 2 + 1 + 1
        // = 8 by columns.
        const int number = numbering == cnLeftToRight ? width * top + left + 1 : height * left + top + 1;
        if (std::find(given.begin(), given.end(), number) != given.end()) continue;
        given.push_back(number);
        numbers[i] = number;
      }
      break;
    }
    case cnLeftToRightOccupied:
    case cnTopToBottomOccupied: {
      // Here only carts count, so the numbers run without gaps. By rows, carts at (3,0), (0,1) and
      // (1,0), given as left and top, become 2, 3 and 1. Sorting indices leaves carts in list
      // order, so numbers[order[n]] finds the right cart; the stable sort keeps list order for
      // carts on the same cell.
      std::vector<size_t> order(carts.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      const bool rows = numbering == cnLeftToRightOccupied;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int aMajor = rows ? carts[a]->GetTop() : carts[a]->GetLeft();
        const int bMajor = rows ? carts[b]->GetTop() : carts[b]->GetLeft();
        if (aMajor != bMajor) return aMajor < bMajor;
        return (rows ? carts[a]->GetLeft() : carts[a]->GetTop()) < (rows ? carts[b]->GetLeft() : carts[b]->GetTop());
      });
      for (size_t n = 0; n < order.size(); ++n) numbers[order[n]] = int(n) + 1;
      break;
    }
  }
  for (size_t i = 0; i < carts.size(); ++i) carts[i]->SetIndex(numbers[i]);
}

void TCartwallPageControl::DoUpdate() {
  TSerializableObject::DoUpdate();
  UpdateCurrentItem();
  UpdateSequence();
  UpdateNumbering();
  // The hash is compared only while the page counts as unmodified, so undoing a change by hand
  // does not clear the mark; that takes SetModified(false). While a file loads the test is
  // skipped, because the content differs from the old baseline by nature.
  if (!fModified && !fLoading && GetHash(0) != fHashBeforeModified) {
    fModified = true;
    fChanged |= 0xFFFFFFFFu;
  }
}

void TCartwallPageControl::Loaded() {
  TSerializableObject::Loaded();
  SetModified(false);
}

// --- files -------------------------------------------------------------------------------------

void TCartwallPageControl::SaveToFile(const QString& iFilename) {
  TUpdateScope update(*this);
  // Writing comes first: if it throws, the page keeps its old file name and still counts as
  // modified.
  GetXMLDoc()->SaveToFile(iFilename, true);
  fFilename = iFilename;
  SetModified(false);
  // What the user saves here is the user's own: its actions run when the page comes back.
  RecordSavedActions(GetInstance(), ActionListsOf(*fItems));
}

void TCartwallPageControl::LoadFromFile(const QString& iFilename) {
  // The file is parsed before the lock is taken and before anything changes, so an exception from
  // parsing leaves the page as it was.
  Ref<ISXMLDocument> document = CreateXMLDocFromFile(iFilename);
  {
    TUpdateScope update(*this);
    fLoading = true;
    try {
      // The suffix decides the format, whatever its case. An old cart set does not set fFilename,
      // since that format is only read; its caption comes from the file name, so "Morning.set.vrc"
      // gives "Morning.set".
      if (QFileInfo(iFilename).suffix().toLower() != QStringLiteral("vrc")) {
        LoadFromXML(document->GetDocumentElement());
        fFilename = iFilename;
      } else if (Ref<ISXMLNode> cartwall = document->GetDocumentElement()->SelectNode(QStringLiteral("CartWall"))) {
        LoadFromV4XML(cartwall);
        fCaption = QFileInfo(iFilename).completeBaseName();
      }
    } catch (...) {
      // Reset on failure too; if it stayed true, DoUpdate would no longer notice any later change.
      fLoading = false;
      throw;
    }
    fLoading = false;
    fChanged |= 0xFFFFFFFFu;
    SetModified(false);
  }
  // The actions of the carts' triggers and items that did not come from this machine: the user
  // is asked (or, without anyone to ask, they stay disabled). The lock is not held meanwhile.
  ApproveFileActions(GetInstance(), iFilename, ActionListsOf(*fItems));
}

// Works in two passes. The first makes a cart from each usable slot and keeps the trigger targets
// as the slot positions written in the file; the second turns these into cart IDs, which is
// possible only once the carts exist, as a trigger may name a later slot.
void TCartwallPageControl::LoadFromV4XML(const Ref<ISXMLNode>& iElement) {
  TUpdateScope update(*this);
  fItemList->Clear();
  Ref<ISXMLNodeList> children = iElement->GetChildNodes();
  const int count = children->GetCount();
  // Indexed by the child node's position, not by the number of carts made, so skipped nodes keep
  // an empty entry and the positions stay aligned.
  std::vector<QString> ids(static_cast<size_t>(count));
  std::vector<Ref<ICartwallTrigger>> triggers;
  IFactory* factory = InstanceFactory(GetInstance());
  for (int i = 0; i < count; ++i) {
    Ref<ISXMLNode> slot = children->GetItem(i);
    if (!slot->IsElement() || slot->GetNodeName() != QStringLiteral("CartSlot")) continue;
    Ref<IPlaylist> playlist = factory ? factory->CreateTemporaryPlaylist() : nullptr;
    if (!playlist) continue;
    Ref<ICartwallItem> cart;
    Ref<ISXMLNodeList> parts = slot->GetChildNodes();
    for (int p = 0; p < parts->GetCount(); ++p) {
      Ref<ISXMLNode> part = parts->GetItem(p);
      if (!part->IsElement()) continue;
      const QString name = part->GetNodeName();
      if (name == QStringLiteral("Stack") || name == QStringLiteral("Content")) {
        playlist->LoadFromXML(part);
        // Only the first item of the loaded content becomes a cart; a part without items is passed
        // over.
        if (playlist->GetCount() < 1) continue;
        QPoint cell;
        // Carts take the free cells from the top left corner in the wall's scan order, one cell
        // each. Once the grid is full, the remaining slots bring no carts.
        if (!GetFirstFreeSpot(QPoint(0, 0), cell)) break;
        auto audio = CreateObject<TAudioCartwallItem>(GetInstance(), playlist->GetItem(0));
        audio->SetRect(QRect(cell, QSize(1, 1)));
        fItemList->Add(audio);
        cart = audio;
        // Read after Add, because AfterInsert may have given the cart a new ID.
        ids[size_t(i)] = audio->GetID();
      } else if (name == QStringLiteral("Triggers") && cart) {
        Ref<ISXMLNodeList> entries = part->GetChildNodes();
        for (int t = 0; t < entries->GetCount(); ++t) {
          Ref<ISXMLNode> entry = entries->GetItem(t);
          if (!entry->IsElement() || entry->GetNodeName() != QStringLiteral("Trigger")) continue;
          const QString kind = entry->GetAttribute(QStringLiteral("type"));
          TCartwallTriggerAction action;
          if (kind == QStringLiteral("START")) action = taStartItem;
          else if (kind == QStringLiteral("STOP")) action = taStopItem;
          else if (kind == QStringLiteral("FADE")) action = taFadeOutItem;
          else continue;
          auto trigger = CreateObject<TCartwallTrigger>(GetInstance());
          // Every trigger taken over fires on start; the type in the file chooses only the action,
          // and an entry of another type is skipped.
          trigger->SetCondition(tcOnStart);
          trigger->SetAction(action);
          trigger->SetOtherItem(entry->GetAttribute(QStringLiteral("player")));
          cart->GetTriggers()->Add(trigger);
          triggers.push_back(trigger);
        }
      }
    }
  }
  for (const Ref<ICartwallTrigger>& trigger : triggers) {
    int position = -1;
    // A target of "2" becomes ids[2], the ID of the cart made from child node 2. Text that is no
    // number, or a position outside the list, leaves the target as it was read.
    if (!TryStrToInt(trigger->GetOtherItem(), position)) position = -1;
    if (position >= 0 && position < count) trigger->SetOtherItem(ids[size_t(position)]);
  }
  fChanged |= 0xFFFFFFFFu;
}

}  // namespace velora
