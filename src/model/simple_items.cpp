/*
 * Gives the simple playlist items their class and stored-field descriptions, their starting values
 * and, for the kinds that play, their audio sources. Each description is a function-local static,
 * and the stored-field one names its base's description as parent. BuildSource takes the first
 * device and returns an audio source tied to the item. Finite streams and live feeds open the same
 * device source as their endless versions, then wrap it in a slave source that carries the item's
 * duration. What the two stream kinds and the two live-feed kinds have in common sits in two
 * template bases, instantiated here for the cueable and the playable parent.
 */
#include "model/simple_items.h"

#include <QUrl>
#include <cmath>

#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/virtual_wav.h"
#include "framework/message_dispatcher.h"
#include "framework/system_random.h"
#include "framework/translate.h"
#include "model/action_list.h"
#include "model/standard_action_kinds.h"

namespace velora {

namespace {

// Kinds without stored fields of their own still declare a description, so that clones keep
// their class.
template <class T>
TPersistentClass NoOwnFields() {
  // The empty function declares no field, and the parent is fixed to the plain playlist item.
  // Kinds derived from the cueable or playable item need NoOwnFieldsOf below instead, which takes
  // the parent as an argument.
  return TPersistentClass::Declare<T>(&TPlaylistItem::PersistentClass(), [](TFieldTable<T>&) {});
}

}  // namespace

const TClassInfo& TBreakPlaylistItem::ClassInfo() {
  // Built on the first call and then reused, so the result does not depend on the order in which
  // static objects of different source files are initialised. C++ also guarantees that concurrent
  // first calls build it once.
  static const TClassInfo info = TClassInfo::Make<TBreakPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Break")), ClassDescriptionAttribute(QStringLiteral("Automation Break Point"))});
  return info;
}

const TPersistentClass& TBreakPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TBreakPlaylistItem>();
  return cls;
}

void TBreakPlaylistItem::AfterConstruction() {
  // The base runs first, so that the type and title set afterwards stand whatever it assigns.
  TPlaylistItem::AfterConstruction();
  fItemType = pitBreak;
  fTitle = QStringLiteral("BREAK");
}

const TClassInfo& TCommandPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCommandPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Command")), ClassDescriptionAttribute(QStringLiteral("Command"))});
  return info;
}

const TPersistentClass& TCommandPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCommandPlaylistItem>(
      &TPlaylistItem::PersistentClass(), [](TFieldTable<TCommandPlaylistItem>& f) {
        // Names the same change bit that SetCommand passes, so keep the two in step.
        f.String(QStringLiteral("Command"), &TCommandPlaylistItem::fCommand).WithChange(CHANGE_ITEM_FIELDS);
      });
  return cls;
}

void TCommandPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitCommand;
  fTitle = QStringLiteral("COMMAND");
  // Commands take no time in the running order.
  fTiming = timExcluded;
  // The list gets its one action here, and that action must stay at index 0, where
  // AppendActionLists looks for it. The other methods use the list without a null check, so it has
  // to exist before any of them runs.
  fCommandActions = CreateObject<TActionList>(GetInstance());
  fCommandActions->Add(CreateObject<TExecuteCommandAction>(GetInstance()));
}

// SetCommand changes only the string, not the action, so the action is brought up to date here,
// each time the lists are asked for. The base's lists come first in the result and the command's
// own list last.
void TCommandPlaylistItem::AppendActionLists(std::vector<Ref<IActionList>>& oLists) {
  TPlaylistItem::AppendActionLists(oLists);
  TReadScope read(*this);
  // The action follows the command as it is now, so the caption and hash are of this command.
  if (auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(fCommandActions->GetItem(0)))
    action->SetCommand(fCommand);
  oLists.push_back(fCommandActions);
}

// AppendActionLists hands out this same list object, not a copy, so a caller that disables the
// list it received changes the answer here.
bool TCommandPlaylistItem::IsCommandHeld() { return fCommandActions->GetDisabled(); }

// The disabled flag belongs to the action list, which is not among the declared fields, so it is
// carried over by hand after the base has done its part. A source of another class leaves the flag
// as it was, and so does assigning an item to itself.
void TCommandPlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TPlaylistItem::DoAssign(source, copy);
  // A copy of a held command is held too.
  if (auto* other = dynamic_cast<TCommandPlaylistItem*>(&source); other && other != this)
    fCommandActions->SetDisabled(other->fCommandActions->GetDisabled());
}

const TClassInfo& TDummyPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDummyPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Dummy")), ClassDescriptionAttribute(QStringLiteral("Dummy"))});
  return info;
}

const TPersistentClass& TDummyPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TDummyPlaylistItem>();
  return cls;
}

void TDummyPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitDummy;
  fTitle = Tr("Dummy");
}

const TClassInfo& TErrorPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TErrorPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Error")), ClassDescriptionAttribute(QStringLiteral("Error"))});
  return info;
}

const TPersistentClass& TErrorPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFields<TErrorPlaylistItem>();
  return cls;
}

void TErrorPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  // The fixed word goes into the artist, which leaves the title free for the reason given to
  // CreateWithMessage. The options set below is replaced as a whole, so nothing the base put there
  // remains.
  fItemType = pitError;
  fArtist = Tr("ERROR");
  // An error item always fails the error check, whatever it stands for.
  fOptions = {pioErrorCheckError};
}

Ref<TErrorPlaylistItem> TErrorPlaylistItem::CreateWithMessage(const Ref<IInstanceData>& iInstance,
                                                              const QString& iMessage) {
  auto item = CreateObject<TErrorPlaylistItem>(iInstance);
  item->SetTitle(iMessage);
  return item;
}

// --- the playing kinds ------------------------------------------------------------------------

namespace {

// The type of the message that TInfiniteSilenceAudioSource posts to itself in DoFadeOut and
// recognises in HandleMessage.
const QString kEndOfFade = QStringLiteral("ENDOFFADE");

// The first device, on which every simple kind plays.
const Ref<IPlaybackDevice>& FirstDevice(const TPlaybackDeviceArray& devices) {
  // An empty array and a null first entry raise the same error. The returned reference points into
  // the caller's array, so it is valid only as long as that array is unchanged.
  if (devices.empty() || !devices.front()) throw EListError(QStringLiteral("List index out of bounds (0)"));
  return devices.front();
}

void AddZeroDurationError(double duration, QStringList& errors) {
  // Exactly 0 only: a negative duration stands for "unknown" and is no error.
  if (duration == 0) errors << Tr("Duration should be greater than 0 seconds.");
}

}  // namespace

// The parent should be the description of the direct base. Passing the plain playlist item's for a
// cueable kind would bypass whatever the cueable item's description declares.
template <class T>
TPersistentClass NoOwnFieldsOf(const TPersistentClass* parent) {
  return TPersistentClass::Declare<T>(parent, [](TFieldTable<T>&) {});
}

const TClassInfo& TSilencePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSilencePlaylistItem, TCueablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Silence")), ClassDescriptionAttribute(QStringLiteral("Silence"))});
  return info;
}

const TPersistentClass& TSilencePlaylistItem::PersistentClass() {
  static const TPersistentClass cls = NoOwnFieldsOf<TSilencePlaylistItem>(&TCueablePlaylistItem::PersistentClass());
  return cls;
}

void TSilencePlaylistItem::AfterConstruction() {
  TCueablePlaylistItem::AfterConstruction();
  fItemType = pitSilence;
}

void TSilencePlaylistItem::GetValidationErrors(QStringList& oErrors) {
  TCueablePlaylistItem::GetValidationErrors(oErrors);
  AddZeroDurationError(fDuration, oErrors);
}

Ref<IAudioSource> TSilencePlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  const Ref<IPlaybackDevice>& device = FirstDevice(iDevices);
  // Finite silence goes to the device as file data made for the item's duration, whereas the
  // endless kind has a source class of its own.
  auto data = CreateObject<TSilenceFileData>(GetInstance(), GetDuration());
  // shared_from_this needs the item to be owned by a shared pointer already; on a bare object it
  // throws. The cast then yields the item interface with shared ownership.
  return device->BuildFileDataSource(std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()), data);
}

const TClassInfo& TCartwallPagePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallPagePlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("CartwallPage")), ClassDescriptionAttribute(QStringLiteral("Cartwall Page"))});
  return info;
}

const TPersistentClass& TCartwallPagePlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCartwallPagePlaylistItem>(
      &TPlaylistItem::PersistentClass(), [](TFieldTable<TCartwallPagePlaylistItem>& f) {
        // No change bit is named, just as SetFilename passes none.
        f.String(QStringLiteral("Filename"), &TCartwallPagePlaylistItem::fFilename);
      });
  return cls;
}

void TCartwallPagePlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitCartwallPage;
}

// --- streams -----------------------------------------------------------------------------------

template <class Base>
template <class T>
void TStreamItemBase<Base>::DeclareStreamFields(TFieldTable<T>& f) {
  // The member belongs to the template base, so its pointer has the base's type; the cast turns it
  // into a pointer to a member of T, the class whose table is being filled.
  f.String(QStringLiteral("URL"), static_cast<QString T::*>(&T::fURL)).WithFilter(0x1000000);
  // The last arguments here and below repeat the initial values in the class, 10 and 0, so change
  // them together.
  f.Integer(QStringLiteral("Timeout"), static_cast<int32_t T::*>(&T::fTimeout), 10);
  f.Integer(QStringLiteral("FadeIn"), static_cast<int32_t T::*>(&T::fFadeIn), 0);
}

template <class Base>
void TStreamItemBase<Base>::GetValidationErrors(QStringList& oErrors) {
  Base::GetValidationErrors(oErrors);
  // Looks at the stored text, before any placeholder in it is expanded.
  if (fURL.isEmpty()) oErrors << Tr("URL must not be empty.");
}

template <class Base>
Ref<IAudioSource> TStreamItemBase<Base>::OpenStream(const Ref<IPlaybackDevice>& iDevice) {
  // The fields are copied together under the read lock, so they belong to the same moment.
  // Expanding the address and calling the device come after the lock is released, so neither holds
  // up a writer of the item.
  QString url;
  int fadeIn = 0, timeout = 0;
  bool expand = false;
  {
    TReadScope read(*this);
    url = fURL;
    fadeIn = fFadeIn;
    timeout = fTimeout;
    expand = this->fOptions.Contains(pioExpandVariables);
  }
  auto self = std::dynamic_pointer_cast<IPlaylistItem>(this->shared_from_this());
  // Without the option the address goes to the device exactly as stored, placeholders included.
  if (expand) {
    auto* services = dynamic_cast<IInstanceServices*>(this->GetInstance().get());
    // The instance's own clock decides the time used for the placeholders; the local time serves
    // only when the instance offers no services.
    const TDateTime now = services ? services->FakeNow() : LocalNow();
    // What a placeholder takes from the item is text inside the address: it may not turn the URL
    // into another host, path or query. The template's own characters stay as written.
    url = ExpandPlaceholders(url, this->GetInstance(), self, 0, now, QString(), [](const QString& value) {
      // A value "AC/DC?" becomes "AC%2FDC%3F", so its slash and question mark cannot split the
      // address. The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
      return QString::fromLatin1(QUrl::toPercentEncoding(value));
    });
  }
  return iDevice->BuildNetworkStreamSource(self, url, 0, fadeIn, timeout);
}

// The template's bodies are in this source file, so these two lines provide them for the two
// parents in use; another parent needs a line of its own. DeclareStreamFields is a member
// template, which such a line does not instantiate, so its callers have to stay in this file.
template class TStreamItemBase<TCueablePlaylistItem>;
template class TStreamItemBase<TPlayablePlaylistItem>;

const TClassInfo& TStreamPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TStreamPlaylistItem, TCueablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Stream")), ClassDescriptionAttribute(QStringLiteral("Stream"))});
  return info;
}

const TPersistentClass& TStreamPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TStreamPlaylistItem>(
      &TCueablePlaylistItem::PersistentClass(),
      [](TFieldTable<TStreamPlaylistItem>& f) { DeclareStreamFields(f); });
  return cls;
}

void TStreamPlaylistItem::AfterConstruction() {
  TStreamItemBase::AfterConstruction();
  fItemType = pitStream;
  fTitle = Tr("Stream");
}

void TStreamPlaylistItem::GetValidationErrors(QStringList& oErrors) {
  TStreamItemBase::GetValidationErrors(oErrors);
  // Only the stream of set length checks this; the endless one has just the address check.
  AddZeroDurationError(fDuration, oErrors);
}

Ref<IAudioSource> TStreamPlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  const Ref<IPlaybackDevice>& device = FirstDevice(iDevices);
  // The device is told no length when the stream is opened. The limit comes from the slave source
  // around it, which receives the item's duration.
  Ref<IAudioSource> stream = OpenStream(device);
  return CreateObject<TSlaveAudioSource>(GetInstance(), std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()),
                                         device->GetID(), GetDuration(), stream);
}

const TClassInfo& TInfiniteStreamPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TInfiniteStreamPlaylistItem, TPlayablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("InfiniteStream")), ClassDescriptionAttribute(QStringLiteral("Stream (infinite)"))});
  return info;
}

const TPersistentClass& TInfiniteStreamPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TInfiniteStreamPlaylistItem>(
      &TPlayablePlaylistItem::PersistentClass(),
      [](TFieldTable<TInfiniteStreamPlaylistItem>& f) { DeclareStreamFields(f); });
  return cls;
}

void TInfiniteStreamPlaylistItem::AfterConstruction() {
  TStreamItemBase::AfterConstruction();
  // Same type as the stream of set length, so the type alone does not tell the two apart; the
  // class ID does.
  fItemType = pitStream;
  fTitle = Tr("Stream (infinite)");
}

Ref<IAudioSource> TInfiniteStreamPlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  return OpenStream(FirstDevice(iDevices));
}

// --- live feeds --------------------------------------------------------------------------------

template <class Base>
template <class T>
void TLiveFeedItemBase<Base>::DeclareLiveFeedFields(TFieldTable<T>& f) {
  f.Integer(QStringLiteral("RecordDeviceIndex"), static_cast<int32_t T::*>(&T::fRecordDeviceIndex), 1);
  // The stored name differs from the member's: fDelay is kept as "RecordDelay", and items already
  // stored depend on that spelling.
  f.Float(QStringLiteral("RecordDelay"), static_cast<double T::*>(&T::fDelay), 0);
  f.Integer(QStringLiteral("FadeIn"), static_cast<int32_t T::*>(&T::fFadeIn), 0);
}

template <class Base>
Ref<IAudioSource> TLiveFeedItemBase<Base>::OpenInput(const Ref<IPlaybackDevice>& iDevice) {
  QString id;
  double delay = 0;
  int fadeIn = 0;
  {
    TReadScope read(*this);
    // Index 1 gives "LiveFeed_Input1". The device configuration is searched by this name, so the
    // prefix must match the one used there.
    id = QStringLiteral("LiveFeed_Input%1").arg(fRecordDeviceIndex);
    delay = fDelay;
    fadeIn = fFadeIn;
  }
  // Stays null when the instance offers no services or has no device configuration, and is passed
  // on to the device in that state.
  Ref<IRecordDevice> input;
  if (auto* services = dynamic_cast<IInstanceServices*>(this->GetInstance().get()))
    if (Ref<IAudioDeviceConfig> config = services->GetDeviceConfig()) input = config->GetRecordDevice(id);
  return iDevice->BuildRecordDeviceSource(std::dynamic_pointer_cast<IPlaylistItem>(this->shared_from_this()), input,
                                          delay, fadeIn, 10);
}

template class TLiveFeedItemBase<TCueablePlaylistItem>;
template class TLiveFeedItemBase<TPlayablePlaylistItem>;

const TClassInfo& TFiniteLiveFeedPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TFiniteLiveFeedPlaylistItem, TCueablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("LiveFeed")), ClassDescriptionAttribute(QStringLiteral("Live Feed"))});
  return info;
}

const TPersistentClass& TFiniteLiveFeedPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TFiniteLiveFeedPlaylistItem>(
      &TCueablePlaylistItem::PersistentClass(),
      [](TFieldTable<TFiniteLiveFeedPlaylistItem>& f) { DeclareLiveFeedFields(f); });
  return cls;
}

void TFiniteLiveFeedPlaylistItem::GetValidationErrors(QStringList& oErrors) {
  TLiveFeedItemBase::GetValidationErrors(oErrors);
  AddZeroDurationError(fDuration, oErrors);
}

Ref<IAudioSource> TFiniteLiveFeedPlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  const Ref<IPlaybackDevice>& device = FirstDevice(iDevices);
  // The input is opened just as for the endless kind; the slave source around it adds the
  // duration.
  Ref<IAudioSource> input = OpenInput(device);
  return CreateObject<TSlaveAudioSource>(GetInstance(), std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()),
                                         device->GetID(), GetDuration(), input);
}

const TClassInfo& TInfiniteLiveFeedPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TInfiniteLiveFeedPlaylistItem, TPlayablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("InfiniteLiveFeed")),
       ClassDescriptionAttribute(QStringLiteral("Live Feed (infinite)"))});
  return info;
}

const TPersistentClass& TInfiniteLiveFeedPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TInfiniteLiveFeedPlaylistItem>(
      &TPlayablePlaylistItem::PersistentClass(),
      [](TFieldTable<TInfiniteLiveFeedPlaylistItem>& f) { DeclareLiveFeedFields(f); });
  return cls;
}

Ref<IAudioSource> TInfiniteLiveFeedPlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  return OpenInput(FirstDevice(iDevices));
}

// --- endless silence ---------------------------------------------------------------------------

const TClassInfo& TInfiniteSilencePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TInfiniteSilencePlaylistItem, TPlayablePlaylistItem>(
      {ClassIDAttribute(QStringLiteral("InfiniteSilence")),
       ClassDescriptionAttribute(QStringLiteral("Silence (infinite)"))});
  return info;
}

const TPersistentClass& TInfiniteSilencePlaylistItem::PersistentClass() {
  static const TPersistentClass cls =
      NoOwnFieldsOf<TInfiniteSilencePlaylistItem>(&TPlayablePlaylistItem::PersistentClass());
  return cls;
}

void TInfiniteSilencePlaylistItem::AfterConstruction() {
  TPlayablePlaylistItem::AfterConstruction();
  // Shared with the silence of set length, so code that needs to tell them apart has to look at
  // the class or its interface.
  fItemType = pitSilence;
}

Ref<IAudioSource> TInfiniteSilencePlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  const Ref<IPlaybackDevice>& device = FirstDevice(iDevices);
  // Nothing is opened on the device; the source takes only its ID.
  return CreateObject<TInfiniteSilenceAudioSource>(
      GetInstance(), std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()), device->GetID());
}

// There is no sound to fade, so a fade-out is just a wait: a delayed message to this object
// carries the new fade's identity, and HandleMessage ends the source when it arrives. The
// remainder is at most 2147483646, which fits the 32-bit member.
void TInfiniteSilenceAudioSource::DoFadeOut(TTimeValue iDuration) {
  // Only the newest request counts: an older one still on its way carries another identity.
  fFadeID = SystemRandom31() % 2147483647;
  IMessageDispatcher* dispatcher = GetMessageDispatcher();
  if (!dispatcher) return;
  // Seconds become whole milliseconds with the rest cut off: 2.5 gives 2500 and 1.2345 gives 1234.
  // A zero or negative length gives 0, and the end still goes through the message instead of
  // happening inside this call.
  const int delayMs = iDuration > 0 ? int(std::trunc(iDuration * 1000)) : 0;
  dispatcher->PostMessageDelayed(GetMessageHandle(), delayMs, NewMessage(GetObjectID(), kEndOfFade, {fFadeID}));
}

// If a fade of 5 seconds is followed at once by one of 1 second, the second message arrives first,
// matches fFadeID and ends the source; the first arrives later with the old identity and is
// ignored. The data count is tested before the value is read, and a source that is not playing
// ignores the message.
void TInfiniteSilenceAudioSource::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseAudioSource::HandleMessage(message);
  if (message->GetMessageType() == kEndOfFade && message->GetDataCount() > 0 &&
      message->GetData(0).toInt() == fFadeID && PlayState() == psPlaying)
    DoEndOfFade();
}

}  // namespace velora
