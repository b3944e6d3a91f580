/*
 * Drives a cart wall: it opens, moves, closes and presets pages, switches the on-air mode, and
 * turns text commands into calls on pages and cart players. Mutating methods open a TUpdateScope
 * on the lock shared with the pages and record what changed in fChanged or
 * fItemStatesMayHaveChanged. The update hooks turn those records into messages: a mode change is
 * posted from the mode saved at the start, and cart states by comparing a fresh snapshot with
 * fPlayerStates. Messages from the page list and EXECUTE commands come in through HandleMessage.
 * Work that may wait for the user, such as reading pages or making a cart's item, is done outside
 * the lock.
 */
#include "playout/cartwall_control.h"

#include <unistd.h>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "framework/conversions.h"
#include "framework/document_files.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/paths.h"
#include "framework/regexpr.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/file_item.h"

namespace velora {

namespace {

// Null when there is no instance or it does not offer the services, so callers test the result.
// The pointer is borrowed: it is good only while the instance lives.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// Callers check their indexes before they change anything, so a bad index leaves the pages and the
// active index as they were.
[[noreturn]] void PageIndexOutOfBounds() { throw EListError(QStringLiteral("Page index out of bounds")); }

}  // namespace

// --- page list ---------------------------------------------------------------------------------

TCartwallPageControlList::TCartwallPageControlList(Ref<IInstanceData> instance, Ref<IMutex> lock,
                                                   const Ref<ICartwallControl>& control)
    : TSerializableList(std::move(instance), true, std::move(lock)), fCartwallControl(control) {
  // HandleMessage of the control tells the two outgoing messages apart: the first is about the
  // list itself, the last about one of its pages.
  fChangeMessage = MSG_CARTWALLPAGELIST_CHANGE;
  fReceivedItemChangeMessage = MSG_CARTWALLPAGE_CHANGE;
  fForwardedItemChangeMessage = MSG_CARTWALLPAGELIST_PAGECHANGE;
}

const TPersistentClass& TCartwallPageControlList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallPageControlList>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TCartwallPageControlList>& f) { f.XMLNodeName(QStringLiteral("CartwallPages")); });
  return cls;
}

Ref<ICartwallPageControl> TCartwallPageControlList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<ICartwallPageControl>(GetListItem(iIndex));
}

// An index outside the list gives null instead of an exception, so an active index of -1 simply
// means "no page". The negative test must come before the cast, because -1 as a size_t would be a
// huge number.
Ref<ICartwallPageControl> TCartwallPageControlList::InternalGetItem(int iIndex) const {
  if (iIndex < 0 || size_t(iIndex) >= fItems.size()) return nullptr;
  return std::dynamic_pointer_cast<ICartwallPageControl>(fItems[size_t(iIndex)]);
}

// Whatever class is asked for, the new item is a page. The control is held weakly because it owns
// this list; a strong reference would keep both alive for good. After the control has gone, lock()
// yields null.
Ref<ISerializable> TCartwallPageControlList::CreateItem(const TSerializableItemClasses&, const QString&) {
  return TCartwallPageControl::CreateWithCartwallControl(GetInstance(), GetMutex(), fCartwallControl.lock());
}

// --- cart wall control -------------------------------------------------------------------------

TCartwallControl::TCartwallControl(Ref<IInstanceData> instance) : TUpdateObject(std::move(instance)) {
  fChangeMessage = MSG_CARTWALLCONTROL_CHANGE;
  fDefaultChangedDetails = cdCartwallLayout;
}

Ref<TCartwallControl> TCartwallControl::Create(Ref<IInstanceData> instance) {
  return CreateObject<TCartwallControl>(std::move(instance));
}

// Without services or configuration the defaults of the field declarations stay in force, a grid
// of 3 by 1 among them. The grid size is set nowhere else, which is why arrays sized from it keep
// fitting.
void TCartwallControl::ReadSettings() {
  IInstanceServices* services = ServicesOf(GetInstance());
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) return;
  const QString section = QStringLiteral("Cartwall");
  // A grid needs at least one cell each way.
  fGridWidth = std::max(1, config->ReadInteger(ccMain, section, QStringLiteral("PlayerCountX"), 3));
  fGridHeight = std::max(1, config->ReadInteger(ccMain, section, QStringLiteral("PlayerCountY"), 1));
  fEOFWarning = config->ReadInteger(ccMain, section, QStringLiteral("EOFWarning"), 10);
  fNumbering = TEnum<TCartwallNumbering>::FromKey(
      config->ReadString(ccMain, section, QStringLiteral("Numbering"), QStringLiteral("LeftToRight")), cnLeftToRight);
  fOnAirMode = TEnum<TCartwallOnAirMode>::FromKey(
      config->ReadString(ccMain, section, QStringLiteral("DefaultOnAirMode"), QStringLiteral("OnAir")), oamOnAir);
  fOptions = TEnumSet<TCartwallOptions>::FromConfig(*config, ccMain, section, kDefaultCartwallOptions);
}

// This work cannot move into the constructor: shared_from_this needs an object that a shared
// pointer already owns.
void TCartwallControl::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  ReadSettings();
  fOldOnAirMode = fOnAirMode;
  // Cart numbers start at 1 and index the array directly, so entry 0 is a spare: a 3 by 1 grid
  // needs 4 entries. The array must have its size before AddPage below, since a refresh of the
  // states reads it.
  fPlayerStates.assign(size_t(fGridWidth * fGridHeight + 1), psEmpty);
  auto self = std::dynamic_pointer_cast<ICartwallControl>(shared_from_this());
  fPages = CreateObject<TCartwallPageControlList>(GetInstance(), GetMutex(), self);
  if (GetMessageQueue()) {
    fPages->AddObserver(GetMessageHandle());
    if (IInstanceServices* services = ServicesOf(GetInstance()))
      if (Ref<IRemoteController> remotes = services->GetRemoteController()) {
        remotes->AddObserver(GetMessageHandle());
        // Remembered so that Finalize and the destructor remove only an observer that was really
        // added.
        fObservingRemotes = true;
      }
  }
  // Comes last because it needs fPages, and the observer on the list should already be in place
  // when the first page arrives. The active index goes from -1 to 0.
  AddPage(true);
}

TCartwallControl::~TCartwallControl() {
  // Set first, so that a message handled from now on is dropped by the IsDeleting test in
  // HandleMessage.
  MarkDeleting();
  // An exception that left a destructor would end the program, so a failure to unregister is
  // swallowed.
  try {
    if (QueueIfCreated()) {
      if (fPages) fPages->RemoveObserver(GetMessageHandle());
      if (fObservingRemotes)
        if (IInstanceServices* services = ServicesOf(GetInstance()))
          if (Ref<IRemoteController> remotes = services->GetRemoteController())
            remotes->RemoveObserver(GetMessageHandle());
    }
  } catch (...) {
  }
  // Freed only after the observers are removed, since removing them needs the message handle.
  FreeMessageQueue();
}

// Unregisters from the remote controller before closing anything, so that remote commands no
// longer reach a wall that is shutting down. Clearing the flag keeps the destructor from
// unregistering a second time.
void TCartwallControl::Finalize() {
  if (QueueIfCreated() && fObservingRemotes) {
    if (IInstanceServices* services = ServicesOf(GetInstance()))
      if (Ref<IRemoteController> remotes = services->GetRemoteController()) remotes->RemoveObserver(GetMessageHandle());
    fObservingRemotes = false;
  }
  TUpdateScope update(*this);
  // Has to precede CloseAllPages: the players are reached through the pages, and the list is empty
  // afterwards.
  StopAllPlayers();
  CloseAllPages();
}

// --- mode and pages ----------------------------------------------------------------------------

int TCartwallControl::ActiveItemCountOfAllPages() {
  // Carts on pages that are not active count too, so one of them can hold the mode just as a
  // visible one does.
  int count = 0;
  for (int i = 0; i < fPages->GetCount(); ++i)
    if (Ref<ICartwallPageControl> page = fPages->InternalGetItem(i)) count += page->GetActiveItemCount();
  return count;
}

// A refused change is silent; a caller that must know reads the mode afterwards. iForce only opens
// the way out of oamVT and does not override the lock options: with coLockOnAir set and one active
// cart, leaving oamOnAir is refused even when forced.
void TCartwallControl::SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) {
  TUpdateScope update(*this);
  if (fOnAirMode == oamVT && !iForce) return;
  if (iValue == fOnAirMode) return;
  // The lock concerns leaving a mode, not entering it: going from oamOffAir to oamOnAir is not
  // held back by active carts.
  const bool locked = (fOnAirMode == oamOnAir && fOptions.Contains(coLockOnAir)) ||
                      (fOnAirMode == oamPFL && fOptions.Contains(coLockPFL));
  if (locked && ActiveItemCountOfAllPages() > 0) return;
  fOnAirMode = iValue;
  fChanged |= cdCartwallOnAirMode;
}

void TCartwallControl::FirstBeginUpdate() { fOldOnAirMode = fOnAirMode; }

// Compares with the mode saved by FirstBeginUpdate, so an update that goes from ON to PFL and back
// to ON posts nothing. The exchange moves the saved mode along, and a second call does not report
// the same change again.
void TCartwallControl::BeforeChangeNotification() {
  if (fOldOnAirMode == fOnAirMode) return;
  const TCartwallOnAirMode old = std::exchange(fOldOnAirMode, fOnAirMode);
  PostChangeMessage(MSG_CARTWALLCONTROL_ONAIRMODECHANGE, {int(old), int(fOnAirMode)});
}

void TCartwallControl::SetActivePageIndex(int iValue) {
  TUpdateScope update(*this);
  if (iValue == fActivePageIndex) return;
  // -1 is accepted and means that no page is active.
  if (iValue < -1 || iValue >= fPages->GetCount()) PageIndexOutOfBounds();
  fActivePageIndex = iValue;
  fChanged |= cdCartwallActivePage;
  fItemStatesMayHaveChanged = true;
}

Ref<ICartwallPageControl> TCartwallControl::GetActivePage() {
  TReadScope read(*this);
  return fPages->InternalGetItem(fActivePageIndex);
}

// The first page becomes active even when iMakeActive is false, because the active index is still
// -1. LoadPageListFromXML relies on this.
Ref<ICartwallPageControl> TCartwallControl::AddPage(bool iMakeActive) {
  TUpdateScope update(*this);
  auto self = std::dynamic_pointer_cast<ICartwallControl>(shared_from_this());
  Ref<ICartwallPageControl> page = TCartwallPageControl::CreateWithCartwallControl(GetInstance(), GetMutex(), self);
  fPages->Add(page);
  if (iMakeActive || fActivePageIndex < 0) SetActivePageIndex(fPages->GetCount() - 1);
  return page;
}

void TCartwallControl::DeletePage(int iIndex) {
  TUpdateScope update(*this);
  if (iIndex < 0 || iIndex >= fPages->GetCount()) PageIndexOutOfBounds();
  fPages->Delete(iIndex);
  // Steps back when the active index has run off the end. Deleting the only page turns 0 into -1,
  // which is again "no page".
  if (fActivePageIndex >= fPages->GetCount()) SetActivePageIndex(fActivePageIndex - 1);
  // Deleting the active page can leave the index unchanged while the next page slides into its
  // place, so the flag is set here as well.
  fItemStatesMayHaveChanged = true;
}

void TCartwallControl::MovePage(int iOldIndex, int iNewIndex) {
  TUpdateScope update(*this);
  const int count = fPages->GetCount();
  if (iOldIndex < 0 || iOldIndex >= count || iNewIndex < 0 || iNewIndex >= count) PageIndexOutOfBounds();
  // The page is kept by reference, not by index, so that it can be found again after the move.
  // With page 0 active, moving 0 to 2 makes the active index 2 and the same page stays active.
  Ref<ICartwallPageControl> active = fPages->InternalGetItem(fActivePageIndex);
  fPages->Move(iOldIndex, iNewIndex);
  if (active) SetActivePageIndex(fPages->IndexOf(active));
}

void TCartwallControl::CloseAllPages() {
  TUpdateScope update(*this);
  fPages->Clear();
  SetActivePageIndex(-1);
  fItemStatesMayHaveChanged = true;
}

void TCartwallControl::StopAllPlayers() {
  TUpdateScope update(*this);
  for (int i = 0; i < fPages->GetCount(); ++i)
    if (Ref<ICartwallPageControl> page = fPages->InternalGetItem(i)) page->StopAll();
}

int TCartwallControl::AddPlaylistItems(const Ref<IPlaylist>& iPlaylist) {
  TUpdateScope update(*this);
  if (fPages->GetCount() == 0 || fActivePageIndex < 0) AddPage(true);
  Ref<ICartwallPageControl> page = GetActivePage();
  // With no page to take them, all items count as not placed; a null playlist counts as 0.
  if (!page) return iPlaylist ? iPlaylist->GetCount() : 0;
  return page->AddPlaylistItems(iPlaylist, QPoint(0, 0), false);
}

// --- presets -----------------------------------------------------------------------------------

Ref<ISXMLNode> TCartwallControl::SavePageListAsXML(const Ref<ISXMLDocument>& iDocument) {
  Ref<ISXMLNode> element = iDocument->CreateElement(QStringLiteral("CartwallPages"));
  TReadScope read(*fPages);
  for (int i = 0; i < fPages->GetCount(); ++i) {
    Ref<ICartwallPageControl> page = fPages->InternalGetItem(i);
    const QString filename = page ? page->GetFilename() : QString();
    // A preset holds file names only, not the carts themselves, so a page that has never been
    // saved is left out: of three pages with one unnamed, two are written.
    if (filename.isEmpty()) continue;
    element->AddChild(QStringLiteral("CartwallPage"), QString())->SetAttribute(QStringLiteral("Filename"), filename);
  }
  return element;
}

void TCartwallControl::SavePageListToFile(const QString& iFilename) {
  Ref<ISXMLDocument> document = CreateXMLDoc();
  document->SetDocumentElement(SavePageListAsXML(document));
  document->SaveToFile(iFilename, true);
}

void TCartwallControl::LoadPageListFromXML(const Ref<ISXMLNode>& iElement) {
  // Pages are created under the lock and read after it is released. The references collected here
  // keep each page alive between the two steps, even if it is closed meanwhile.
  std::vector<std::pair<Ref<ICartwallPageControl>, QString>> pages;
  {
    TUpdateScope update(*this);
    CloseAllPages();
    Ref<ISXMLNodeList> children = iElement->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i) {
      Ref<ISXMLNode> child = children->GetItem(i);
      // Skips text between the elements and elements of other names.
      if (!child->IsElement() || child->GetNodeName() != QStringLiteral("CartwallPage")) continue;
      pages.emplace_back(AddPage(false), child->GetAttribute(QStringLiteral("Filename")));
    }
  }
  // The pages share the control's lock, and a page from elsewhere may ask the user about its
  // actions: each is read once the control is unlocked.
  for (const auto& [page, filename] : pages) {
    // Caught page by page, so one unreadable file does not keep the rest from loading.
    try {
      RemoveSaveLeftovers(filename);
      page->LoadFromFile(filename);
    } catch (const std::exception& e) {
      // The page stays open and empty; the reason goes to the log.
      LogFrameworkError(FillS(Tr("Unable to load cart wall page %s: %s"), {filename, ErrorText(e)}));
    }
  }
}

void TCartwallControl::LoadPageListFromFile(const QString& iFilename) {
  // The file is parsed before LoadPageListFromXML starts closing pages; if parsing throws, the
  // open pages remain.
  LoadPageListFromXML(CreateXMLDocFromFile(iFilename)->GetDocumentElement());
}

// --- state reports -----------------------------------------------------------------------------

void TCartwallControl::CheckStateChanged(bool& changed) {
  TUpdateObject::CheckStateChanged(changed);
  // Changes in carts set no bit of fChanged; this flag is what tells the base class that there is
  // something to report.
  if (fItemStatesMayHaveChanged) changed = true;
}

void TCartwallControl::DoUpdate() {
  TUpdateObject::DoUpdate();
  RefreshPlayerStates();
}

// Builds a new snapshot of the active page and posts one message per cart number whose state
// differs from the last report. The caller holds the lock.
void TCartwallControl::RefreshPlayerStates() {
  fItemStatesMayHaveChanged = false;
  const int count = fGridWidth * fGridHeight;
  // Starts out empty, so numbers without a cart, or all of them when no page is active, are
  // reported as having become psEmpty.
  TPlayerStateArray states(size_t(count + 1), psEmpty);
  std::vector<Ref<ICartwallItem>> carts(size_t(count + 1));
  if (Ref<ICartwallPageControl> page = fPages->InternalGetItem(fActivePageIndex)) {
    Ref<ICartwallItemList> items = page->GetItems();
    TReadScope read(*items);
    for (int i = 0; i < items->GetCount(); ++i) {
      auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(items->GetItem(i));
      if (!cart) continue;
      const int number = cart->GetIndex();
      // Keeps the number inside both arrays: on a 3 by 1 grid only 1 to 3 pass. The number is not
      // the position in the list, which is why the player is looked up by i.
      if (number < 1 || number > count) continue;
      Ref<ICartPlayerControl> player = page->GetPlayerControl(i);
      carts[size_t(number)] = cart;
      states[size_t(number)] = player ? player->GetState() : psEmpty;
    }
  }
  for (int n = 1; n <= count; ++n) {
    if (states[size_t(n)] == fPlayerStates[size_t(n)]) continue;
    // Null where the number no longer has a cart; the message then carries null for the cart and
    // for its playlist item.
    auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(carts[size_t(n)]);
    PostChangeMessage(MSG_CARTWALL_PLAYERSTATECHANGE,
                      {n, int(fPlayerStates[size_t(n)]), int(states[size_t(n)]), InterfaceToVariant(cart),
                       InterfaceToVariant(cart ? cart->GetPlaylistItem() : nullptr), int(fOnAirMode)});
    // Stored only after posting, because the message still needs the previous state.
    fPlayerStates[size_t(n)] = states[size_t(n)];
  }
}

// Refreshes first, so pending changes are posted before the copy is taken. In the result, entry n
// belongs to cart n and entry 0 is always psEmpty.
void TCartwallControl::GetActivePagePlayerStates(TPlayerStateArray& oStates) {
  TUpdateScope update(*this);
  RefreshPlayerStates();
  oStates = fPlayerStates;
}

// --- commands ----------------------------------------------------------------------------------

void TCartwallControl::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  if (IsDeleting()) return;
  const QString type = message->GetMessageType();
  if (type == QStringLiteral("EXECUTE")) {
    // An EXECUTE without data becomes an empty command, which matches nothing below.
    ExecuteCommand(message->GetDataCount() > 0 ? message->GetData(0).toString() : QString());
  } else if (type == MSG_CARTWALLPAGELIST_CHANGE) {
    fItemStatesMayHaveChanged = true;
    PostChangeMessage(MSG_CARTWALLCONTROL_PAGELISTCHANGE);
  } else if (type == MSG_CARTWALLPAGELIST_PAGECHANGE) {
    fItemStatesMayHaveChanged = true;
    PostChangeMessage(MSG_CARTWALLCONTROL_PAGECHANGE, {message->GetDataCount() > 0 ? message->GetData(0) : QVariant()});
  }
}

void TCartwallControl::ExecuteCommand(const QString& iCommand) {
  {
    // Loading a cart reads the file's sidecar, whose actions may need the user's answer: the
    // control is locked only once the item is made.
    TVeloraRegExpr re;
    re.SetInputString(iCommand);
    // The file name is everything after "LOAD ", spaces included. A LOAD command ends here even
    // when its number does not fit an int; otherwise the general pattern further down would pass
    // it to a cart's player.
    if (re.Matches(QStringLiteral("^CARTWALL (\\d+) LOAD (.*)$"))) {
      int number = 0;
      if (TryStrToInt(re.Match(1), number)) LoadIntoCart(number, re.Match(2));
      return;
    }
  }
  TUpdateScope update(*this);
  // The IF commands act only in the mode they name and otherwise do nothing.
  const auto ifMode = [&](TCartwallOnAirMode from, TCartwallOnAirMode to) {
    if (fOnAirMode == from) SetOnAirMode(to);
  };
  const int pageCount = fPages->GetCount();
  if (iCommand == QStringLiteral("CARTWALL MODE ON AIR")) SetOnAirMode(oamOnAir);
  else if (iCommand == QStringLiteral("CARTWALL MODE OFF AIR")) SetOnAirMode(oamOffAir);
  else if (iCommand == QStringLiteral("CARTWALL MODE PFL")) SetOnAirMode(oamPFL);
  else if (iCommand == QStringLiteral("CARTWALL MODE ON AIR IF OFF AIR")) ifMode(oamOffAir, oamOnAir);
  else if (iCommand == QStringLiteral("CARTWALL MODE ON AIR IF PFL")) ifMode(oamPFL, oamOnAir);
  else if (iCommand == QStringLiteral("CARTWALL MODE PFL IF OFF AIR")) ifMode(oamOffAir, oamPFL);
  else if (iCommand == QStringLiteral("CARTWALL MODE PFL IF ON AIR")) ifMode(oamOnAir, oamPFL);
  else if (iCommand == QStringLiteral("CARTWALL MODE OFF AIR IF PFL")) ifMode(oamPFL, oamOffAir);
  else if (iCommand == QStringLiteral("CARTWALL MODE OFF AIR IF ON AIR")) ifMode(oamOnAir, oamOffAir);
  else if (iCommand == QStringLiteral("CARTWALL NEXT")) {
    if (Ref<ICartwallPageControl> page = GetActivePage()) page->StartNext();
  } else if (iCommand == QStringLiteral("CARTWALL STOP ALL")) {
    StopAllPlayers();
  } else if (iCommand == QStringLiteral("CARTWALL FADEOUT ALL")) {
    for (int i = 0; i < pageCount; ++i)
      if (Ref<ICartwallPageControl> page = fPages->InternalGetItem(i)) page->FadeOutAll();
  } else if (iCommand == QStringLiteral("CARTWALL NEXT PAGE")) {
    // Wraps around: with 3 pages and page 2 active, (2 + 1) % 3 gives 0.
    if (pageCount > 1) SetActivePageIndex((fActivePageIndex + 1) % pageCount);
  } else if (iCommand == QStringLiteral("CARTWALL PREVIOUS PAGE")) {
    // Adding pageCount keeps the left side from going negative, as % in C++ would then give a
    // negative index: from page 0 of 3, (3 + 0 - 1) % 3 gives 2.
    if (pageCount > 1) SetActivePageIndex((pageCount + fActivePageIndex - 1) % pageCount);
  } else {
    TVeloraRegExpr re;
    re.SetInputString(iCommand);
    if (re.Matches(QStringLiteral("^CARTWALL (\\d+) (\\S.*)$"))) {
      int number = 0;
      const QString rest = re.Match(2);
      Ref<ICartwallPageControl> page = GetActivePage();
      if (!page || !TryStrToInt(re.Match(1), number)) return;
      Ref<ICartwallItem> cart = page->GetItems()->FindByIndex(number);
      // The pattern lets "CARTWALL 0 ..." through, but cart numbers start at 1.
      if (!cart || number < 1) return;
      // CLOSE concerns the cart list and is done here; any other word goes to the cart's player to
      // interpret.
      if (rest == QStringLiteral("CLOSE")) page->GetItems()->Remove(cart);
      else if (Ref<ICartPlayerControl> player = page->GetPlayerControlOfItem(cart)) player->ExecuteCommand(rest);
    }
  }
}

void TCartwallControl::LoadIntoCart(int iNumber, const QString& iFilename) {
  const int count = fGridWidth * fGridHeight;
  // Only the two plain numberings tie a number to a fixed cell. When only occupied positions are
  // numbered, or none, there is no cell to compute and the command is ignored.
  if ((fNumbering != cnLeftToRight && fNumbering != cnTopToBottom) || iNumber < 1 || iNumber > count) return;
  IInstanceServices* services = ServicesOf(GetInstance());
  // A local file that cannot be read is reported by its name before the page is touched.
  if (GetFileLocationType(iFilename) == fltLocal) {
    // The file is opened and closed at once, merely to learn whether it can be read.
    try {
      ::close(OpenRegularFile(ExpandDataFolder(services ? services->GetRootFolder() : QString(), iFilename)));
    } catch (const Exception& e) {
      throw EMessage(FillS(Tr("Unable to load %s into cart %d: %s"), {iFilename, QString::number(iNumber), e.Message()}));
    }
  }
  IFactory* factory = InstanceFactory(GetInstance());
  if (!factory) throw EMessage(QStringLiteral("No class factory"));
  // Made before the lock is taken, since reading the file may wait for the user's answer.
  Ref<IPlaylistItem> item = factory->CreateFilePlaylistItem(iFilename, kAllFileImportTasks);
  TUpdateScope update(*this);
  if (fActivePageIndex < 0) AddPage(true);
  Ref<ICartwallPageControl> page = GetActivePage();
  if (!page) return;
  if (Ref<ICartwallItem> old = page->GetItems()->FindByIndex(iNumber)) {
    // If the old cart may not be closed, it stays and the new item is dropped.
    if (!page->CanCloseItem(old)) return;
    page->GetItems()->Remove(old);
  }
  const int m = iNumber - 1;
  // On a grid 3 wide and 2 high, number 5 gives m = 4: left to right that is column 1, row 1 (4 %
  // 3, 4 / 3); top to bottom it is column 2, row 0 (4 / 2, 4 % 2).
  const QPoint cell = fNumbering == cnLeftToRight ? QPoint(m % fGridWidth, m / fGridWidth)
                                                  : QPoint(m / fGridHeight, m % fGridHeight);
  // The page takes its items from a playlist, so the single item is wrapped in a temporary one.
  Ref<IPlaylist> playlist = factory->CreateTemporaryPlaylist();
  playlist->Add(item);
  page->AddPlaylistItems(playlist, cell, true);
}

}  // namespace velora
