#include "model/playlist_item.h"

#include "model/audio_source.h"
#include "model/file_item.h"

#include "application/instance_services.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/persistent_nodes.h"
#include "framework/persistence_attributes.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/action_list.h"

#include <cstring>
#include <map>
#include <mutex>
#include <typeinfo>
#include <utility>

namespace velora {

namespace {

const QString kEnvelopeChange = QStringLiteral("ENVELOPE_CHANGE");

// A fixed time as stored: "hh:nn:ss" first, then the forms older files were written in under the
// user's time format.
TDateTime ReadFixTime(const QString& text) {
  const QString trimmed = text.trimmed();
  const TDateTime invariant = ISOToTime(trimmed, -1);
  if (invariant >= 0) return invariant;
  return SignedStrToTimeDef(trimmed, 0);
}

}  // namespace

// --- icon data ---------------------------------------------------------------------------------

TPlaylistItemIconData::TPlaylistItemIconData(Ref<IInstanceData> instance, TPlaylistItem* owner, Ref<IMutex> lock)
    : TInlineData(std::move(instance), std::move(lock)), fOwner(owner) {}

void TPlaylistItemIconData::SendChangeNotification() {
  const bool changed = fChanged != 0;
  TInlineData::SendChangeNotification();
  if (changed) fOwner.MarkChanged(CHANGE_ITEM_ICON);
}

// --- the link from an item's parts -------------------------------------------------------------

TItemOwnerLink::TItemOwnerLink(TPlaylistItem* owner)
    : fOwner(owner), fShared(owner->weak_from_this()), fWasShared(!fShared.expired()) {}

void TItemOwnerLink::MarkChanged(uint32_t bits) {
  TPlaylistItem* owner = fOwner.load(std::memory_order_acquire);
  if (!owner) return;
  std::shared_ptr<TInstanceObject> hold;
  if (fWasShared) {
    hold = fShared.lock();
    if (!hold) return;  // its destruction has begun
  }
  if (!owner->IsDeleting()) owner->MarkChanged(bits);
}

// --- the item ----------------------------------------------------------------------------------

// The item's envelope, a part made on first need (written only when it has points). Read from an
// element while the item has not made it and no one listens to the item, its points are kept as
// stored until it is needed; anything that reaches it through the field (a save, a copy, a
// comparison) makes it first.
class TItemEnvelopeField final : public TSubObjectField {
public:
  TItemEnvelopeField() : TSubObjectField(QStringLiteral("VolumeEnvelope"), true) {}

  Ref<ISerializable> Get(TSerializableObject& object) const override {
    auto& item = static_cast<TPlaylistItem&>(object);
    if (!item.fVolumeEnvelope && item.fStoredEnvelope.empty()) return nullptr;
    return item.EnsureVolumeEnvelope();
  }
  Ref<ISerializable> Ensure(TSerializableObject& object) const override {
    return static_cast<TPlaylistItem&>(object).EnsureVolumeEnvelope();
  }
  void LoadXML(TSerializableObject& object, ISXMLNode& element, const TXMLElementView& child) const override {
    auto& item = static_cast<TPlaylistItem&>(object);
    item.fStoredEnvelope.clear();
    if (child && !item.fVolumeEnvelope && !item.HasChangeReceivers(item.fChangeMessage) &&
        TEnvelope::ReadStoredPoints(child, item.UseCompat3x(), item.fStoredEnvelope))
      return;
    TSubObjectField::LoadXML(object, element, child);
  }
  void LoadTree(TSerializableObject& object, TPersistentStorage* member) const override {
    static_cast<TPlaylistItem&>(object).fStoredEnvelope.clear();
    TSubObjectField::LoadTree(object, member);
  }
};

Ref<IActionList> TPlaylistItem::EnsureActions(Ref<IActionList>& list) {
  return EnsureLocked(list, [&] { return NewActionList(GetInstance()); });
}

Ref<IEnvelope> TPlaylistItem::EnsureVolumeEnvelope() {
  return EnsureLocked(fVolumeEnvelope, [&]() -> Ref<IEnvelope> {
    auto envelope = CreateObject<TEnvelope>(GetInstance(), 0.0f, 0.0f);
    // The points read with the item, before the hook is set: the envelope is new, and no one
    // hears of its load.
    if (!fStoredEnvelope.empty()) {
      envelope->LoadStoredPoints(fStoredEnvelope);
      TStoredEnvelopePoints().swap(fStoredEnvelope);
    }
    // The hook holds the item only while it runs: an item on its way out is left alone.
    TEnvelope* own = envelope.get();
    envelope->SetChangeHook([this, own, weak = weak_from_this()] {
      if (auto self = weak.lock()) ObserveEnvelope(*own);
    });
    fOwnEnvelope = own;
    return envelope;
  });
}

Ref<TPlaylistItemIconData> TPlaylistItem::EnsureIconData() {
  return EnsureLocked(fIconData, [&] { return CreateObject<TPlaylistItemIconData>(GetInstance(), this, GetMutex()); });
}

void TPlaylistItem::BeginDestruction() {
  MarkDeletingInDestructor();
  // Waits for a change notification of the envelope that may be running its hook.
  if (fOwnEnvelope) fOwnEnvelope->SetChangeHook(nullptr);
  if (fIconData) fIconData->ReleaseOwner();
  fAttributes.OnChange = nullptr;
}

const TClassInfo& TPlaylistItem::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TPlaylistItem>({ClassTypeDescriptionAttribute(QStringLiteral("Playlist item"))});
  return info;
}

const TPersistentClass& TPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaylistItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TPlaylistItem>& f) {
        using T = TPlaylistItem;
        f.XMLNodeName(QStringLiteral("PlaylistItem"));
        // Every kind is made from the instance alone, and its members start at their defaults.
        f.ConstructorGivesDefaults();
        f.String(QStringLiteral("Title"), &T::fTitle).WithFilter(FILTER_ITEM_TITLE).WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("Artist"), &T::fArtist).WithFilter(FILTER_ITEM_ARTIST).WithChange(CHANGE_ITEM_FIELDS);
        f.Enum(QStringLiteral("Type"), &T::fItemType, QStringLiteral("Unknown"))
            .WithFilter(FILTER_ITEM_TYPE)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.TimeValue(QStringLiteral("Duration"), &T::fDuration)
            .WithFilter(FILTER_ITEM_DURATION)
            .WithChange(CHANGE_ITEM_DURATION);
        f.String(QStringLiteral("EndType"), &T::fEndType).WithFilter(FILTER_ITEM_ENDTYPE).WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("Comment"), &T::fComment).WithFilter(FILTER_ITEM_COMMENT).WithChange(CHANGE_ITEM_COMMENT);
        f.String(QStringLiteral("Database"), &T::fDatabase).WithFilter(FILTER_ITEM_DATABASE).WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("DatabaseID"), &T::fDatabaseID)
            .WithFilter(FILTER_ITEM_DATABASE)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("ExternalID"), &T::fExternalID)
            .WithFilter(FILTER_ITEM_EXTERNALID)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.Enum(QStringLiteral("Timing"), &T::fTiming, QStringLiteral("Normal"))
            .WithFilter(FILTER_ITEM_TIMING)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.String(QStringLiteral("IconFilename"), &T::fIconFilename)
            .WithFilter(FILTER_ITEM_ICON)
            .WithChange(CHANGE_ITEM_ICON);
        f.StringsMap(QStringLiteral("Attributes"), &T::fAttributesAdapter, QStringLiteral("Item"), QStringLiteral("Name"),
                     QStringLiteral("Value"), false)
            .WithFilter(FILTER_ITEM_ATTRIBUTES)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.Field(std::make_unique<TItemEnvelopeField>()).WithChange(CHANGE_ITEM_ENVELOPE);
        f.LazyObject(QStringLiteral("StartActions"), &T::fStartActions, &T::EnsureStartActions, true).WithChange(0);
        f.LazyObject(QStringLiteral("StopActions"), &T::fStopActions, &T::EnsureStopActions, true).WithChange(0);
        f.EnumSet(QStringLiteral("Options"), &T::fOptions, QString())
            .WithFilter(FILTER_ITEM_OPTIONS)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.Boolean(QStringLiteral("Customized"), &T::fCustomized)
            .WithFilter(FILTER_ITEM_CUSTOMIZED)
            .WithChange(CHANGE_ITEM_CUSTOMIZED);
        f.Color(QStringLiteral("Color"), &T::fColor, kColorNone).WithFilter(FILTER_ITEM_COLOR).WithChange(CHANGE_ITEM_COLOR);
        f.Integer(QStringLiteral("FixTimeFrame"), &T::fFixTimeFrame);
      });
  return cls;
}

void TPlaylistItem::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  fTitle = GetObjectClassDescription();
}

void TPlaylistItem::ObserveEnvelope(TEnvelope& envelope) {
  if (fEnvelopeObserved.load(std::memory_order_acquire)) return;
  // The item hears of its envelope only to tell its own listeners: while it has none (an item
  // being loaded, say), it neither makes its queue nor observes, and the envelope's message goes
  // nowhere. The hook runs again at the next change, by which time someone may listen.
  if (!HasChangeReceivers(fChangeMessage)) return;
  TMessageQueue* queue = EnsureMessageQueue();
  if (!queue) return;  // no dispatcher, or the item is going
  std::call_once(fEnvelopeObserveOnce, [&] {
    queue->BeginObserve(std::static_pointer_cast<TEnvelope>(envelope.shared_from_this()));
    fEnvelopeObserved.store(true, std::memory_order_release);
  });
}

Exception TPlaylistItem::NotPlayable() { return Exception(QStringLiteral("Item is not playable")); }
Exception TPlaylistItem::NotCueable() { return Exception(QStringLiteral("Item is not cueable")); }

void TPlaylistItem::MarkChanged(uint32_t iBits) {
  TUpdateScope update(*this);
  fChanged |= iBits;
}

TTimeValue TPlaylistItem::GetDuration() { return GetLocked(fDuration); }

void TPlaylistItem::SetDuration(TTimeValue iValue) { SetFloatValue(fDuration, iValue, 0.001, CHANGE_ITEM_DURATION); }

std::unique_ptr<TMessageQueue> TPlaylistItem::CreateMessageQueue() {
  if (!GetMessageDispatcher()) return nullptr;
  return NewDefaultQueue(false);
}

void TPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TSerializableObject::HandleMessage(message);
  if (message->GetMessageType() == kEnvelopeChange && fVolumeEnvelope &&
      message->GetSender() == fVolumeEnvelope->GetObjectID())
    fChanged |= CHANGE_ITEM_ENVELOPE;
}

Ref<IStrings> TPlaylistItem::GetAttributes() {
  // The adapter reaches into the item's own list: whoever holds it keeps the item alive.
  auto self = shared_from_this();
  Ref<IStrings> adapter = GetLocked(fAttributesAdapter);
  if (adapter.get() == static_cast<IStrings*>(&fOwnAttributes)) return Ref<IStrings>(std::move(self), adapter.get());
  return Ref<IStrings>(adapter.get(), [self, adapter](IStrings*) {});
}

Ref<IStrings> TPlaylistItemAttributes::SelfRef() {
  return Ref<IStrings>(fItem.shared_from_this(), static_cast<IStrings*>(this));
}

QByteArray TPlaylistItem::GetIconBytes() {
  Ref<TPlaylistItemIconData> icon = GetLocked(fIconData);
  return icon && icon->HasData() ? icon->AsString() : QByteArray();
}

bool TPlaylistItem::GetAttribute(const QString& iName, QString& iValue) {
  Ref<IStrings> attributes = GetAttributes();
  const int index = attributes->IndexOfName(iName);
  if (index < 0) return false;
  iValue = attributes->GetValueFromIndex(index);
  return true;
}

void TPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  if (!fConstructionLock) fConstructionLock = GetMutex();
  TSerializableObject::SetMutex(lock);
  // The parts that share the item's lock move with it.
  if (fIconData) fIconData->SetSharedLock(lock);
  fAttributesAdapter = std::make_shared<TStringsAdapter>(&fAttributes, lock);
}

QString TPlaylistItem::GetFilteredXML(uint32_t iFilter) {
  TReadScope read(*this);
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(SaveAsXML(doc, iFilter));
  return doc->GetXML(false);
}

QString TPlaylistItem::ErrorCheck() {
  TUpdateScope update(*this);
  if (fOptions.Contains(pioErrorCheckIgnore)) return {};
  if (fOptions.Contains(pioErrorCheckError)) return Tr("Item marked as erroneous in options");
  return DetermineDuration();
}

QString TPlaylistItem::DetermineDuration() { return {}; }

Ref<IStrings> TPlaylistItem::ConsistencyCheck() {
  QStringList errors;
  {
    TReadScope read(*this);
    GetValidationErrors(errors);
  }
  return TStringsAdapter::FromList(errors);
}

QString TPlaylistItem::GetSummary() {
  return QStringLiteral("%1 (%2)").arg(GetObjectClassDescription(), GetTitle());
}

void TPlaylistItem::Traverse(const TItemCallback& iCallback) {
  TReadScope read(*this);
  DoTraverse(iCallback);
}

void TPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  if (iCallback) iCallback(std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()));
}

void TPlaylistItem::AppendActionLists(std::vector<Ref<IActionList>>& oLists) {
  TReadScope read(*this);
  for (const Ref<IActionList>& list : {fStartActions, fStopActions})
    if (list) oLists.push_back(list);
}

Ref<IFilePlaylistItem> TPlaylistItem::AsFile() {
  return std::dynamic_pointer_cast<IFilePlaylistItem>(shared_from_this());
}

void TPlaylistItem::AutoSearchPosition(TCuePositionType) {
  throw Exception(QStringLiteral("Item does not support auto cue"));
}

const std::vector<char>& TPlaylistItem::FieldsReadAsOthers() const {
  // Items of one class are loaded by the thousand: the last class asked on this thread is looked
  // at first. The flags depend on the class's fields and on its kind's older forms.
  using TKey = std::pair<const TPersistentClass*, const std::type_info*>;
  const TKey key{&GetPersistentClass(), &typeid(*this)};
  thread_local TKey lastKey{};
  thread_local const std::vector<char>* lastFlags = nullptr;
  if (lastFlags && lastKey == key) return *lastFlags;
  static std::mutex lock;
  static std::map<TKey, std::unique_ptr<const std::vector<char>>> made;
  const std::lock_guard<std::mutex> guard(lock);
  auto& flags = made[key];
  if (!flags) {
    const std::vector<const TFieldInfo*>& fields = key.first->Fields();
    std::vector<char> reads(fields.size(), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
      const char* name = fields[i]->KeyUtf8().constData();
      bool older = false;
      for (const char* form : {"IconData", "Options", "FixTime", "UserData", "Picture"})
        older = older || std::strcmp(name, form) == 0;
      reads[i] = char(older || ReadsFieldElementAsOther(name));
    }
    flags = std::make_unique<const std::vector<char>>(std::move(reads));
  }
  lastKey = key;
  lastFlags = flags.get();
  return *lastFlags;
}

void TPlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // Most items are read fresh, without attributes to clear (the lines are read under the item's
  // lock, which the load holds).
  if (fAttributes.Count() > 0) fAttributesAdapter->Clear();
  fOptions = {};
  if (fVolumeEnvelope) fVolumeEnvelope->Clear();
  fIconFilename.clear();
  if (fIconData) fIconData->Clear();
  fFixTime = 0;
  // The fields, which gather on the way the children that the older forms below may take: all
  // but the fields' own elements, which are most of them.
  TOtherChildElements others{&FieldsReadAsOthers()};
  LoadFieldsFromXML(*element, &others);

  // The older forms, after the fields, which they amend.
  for (const TXMLElementView& child : others.views) {
    const char* name = child.Name();
    auto is = [name](const char* other) { return name[0] == other[0] && std::strcmp(name, other) == 0; };
    if (is("Artist")) {
      // Several artist elements make one comma-separated artist. The first is the field's element
      // (the item's fields include the artist), which is not among these.
      fArtist += QStringLiteral(", ") + child.Text();
    } else if (is("IconData")) {
      EnsureIconData()->SetBase64String(child.Text());
    } else if (is("Options")) {
      for (TXMLElementView option = child.FirstChildElement(); option; option = option.NextSiblingElement()) {
        if (option.NameIs("NoBacktiming")) fTiming = timExcluded;
        else if (option.NameIs("SoftFixedTime")) fTiming = timSoft;
      }
    } else if (is("FixTime")) {
      fFixTime = ReadFixTime(child.Text());
      if (fTiming == timNormal) fTiming = timHard;
    } else if (is("UserData")) {
      fAttributes.LoadFromXML(element->WrapView(child));
    } else if (is("Picture")) {
      QString filename, extension, data;
      for (TXMLElementView part = child.FirstChildElement(); part; part = part.NextSiblingElement()) {
        if (part.NameIs("Filename")) filename = part.Text();
        else if (part.NameIs("Extension")) extension = part.Text();
        else if (part.NameIs("Data")) data = part.Text();
      }
      if (extension.startsWith(u'.')) extension.remove(0, 1);
      if (!filename.isEmpty()) {
        fIconFilename = filename;
      } else if (!data.isEmpty() && !extension.isEmpty()) {
        EnsureIconData()->SetBase64String(data);
        fIconFilename = QStringLiteral("unknown.") + extension;
      }
    } else {
      LoadOtherChildElement(child, *element);
    }
  }
}

void TPlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TSerializableObject::DoSaveToXML(element, filter);
  if (!(filter & FILTER_ITEM_ICON) && fIconData && fIconData->HasData())
    element->AddChild(QStringLiteral("IconData"), fIconData->GetBase64String());
  if (!(filter & FILTER_ITEM_TIMING) && (fTiming == timHard || fTiming == timSoft))
    element->AddChild(QStringLiteral("FixTime"), StoredTimeText(fFixTime));
}

Ref<IPersistentObject> TPlaylistItem::DoSave(uint32_t filter) {
  auto tree = TSerializableObject::DoSave(filter);
  if (!(filter & FILTER_ITEM_ICON) && fIconData && fIconData->HasData())
    tree->SetString(QStringLiteral("IconData"), fIconData->GetBase64String());
  if (!(filter & FILTER_ITEM_TIMING) && (fTiming == timHard || fTiming == timSoft))
    tree->SetString(QStringLiteral("FixTime"), StoredTimeText(fFixTime));
  if (fFixTimeFrame != 0) tree->SetInteger(QStringLiteral("FixTimeFrame"), fFixTimeFrame);
  return tree;
}

void TPlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  // The icon and the fixed time are no fields: they are among the members the fields' walk
  // passes over, most often without either.
  TPersistentClass::TOtherMembers others;
  LoadFieldsFromTree(ObjectNode(*tree), &others);
  QString icon, fixTime;
  for (const auto& [name, node] : others) {
    if (name == u"IconData") icon = TPersistentObject::StoredText(node);
    else if (name == u"FixTime") fixTime = TPersistentObject::StoredText(node);
  }
  if (!icon.isEmpty()) EnsureIconData()->SetBase64String(icon);
  else if (fIconData) fIconData->Clear();
  fFixTime = fixTime.isEmpty() ? 0 : ReadFixTime(fixTime);
}

void TPlaylistItem::DoAssign(TSerializableObject& source, bool) {
  // The envelope, the actions and the cue data are the item's own: they are always copied, never
  // shared with the source item.
  TSerializableObject::DoAssign(source, true);
  if (auto* other = dynamic_cast<TPlaylistItem*>(&source)) {
    fFixTime = other->fFixTime;
    // An icon not made on either side is empty on both.
    if (other->fIconData) EnsureIconData()->Assign(other->fIconData);
    else if (fIconData) fIconData->Clear();
  }
}

// --- playable items ----------------------------------------------------------------------------

const TClassInfo& TPlayablePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlayablePlaylistItem, TPlaylistItem>();
  return info;
}

const TPersistentClass& TPlayablePlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlayablePlaylistItem>(
      &TPlaylistItem::PersistentClass(), [](TFieldTable<TPlayablePlaylistItem>& f) {
        using T = TPlayablePlaylistItem;
        f.Float(QStringLiteral("FadeDuration"), &T::fFadeDuration)
            .WithFilter(FILTER_ITEM_FADEDURATION)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.Float(QStringLiteral("Amplification"), &T::fAmplification)
            .WithFilter(FILTER_ITEM_AMPLIFICATION)
            .WithChange(CHANGE_ITEM_FIELDS);
        f.TimeValue(QStringLiteral("Padding"), &T::fPadding)
            .WithFilter(FILTER_ITEM_PADDING)
            .WithChange(CHANGE_ITEM_CUEPOSITION);
      });
  return cls;
}

TSetOfByte TPlayablePlaylistItem::GetRegions(uint8_t iDefault) {
  TSetOfByte regions;
  regions.set(iDefault);
  return regions;
}

QString TPlayablePlaylistItem::DetermineDuration() {
  try {
    TPlaybackDeviceArray devices;
    if (auto services = dynamic_cast<IInstanceServices*>(GetInstance().get()))
      if (auto config = services->GetDeviceConfig()) {
        for (const auto& device : config->GetNoAudioPlaybackDevices())
          if (device) devices.push_back(device);
      }
    auto source = BuildSource(devices);
    // The source knows the audio's real length; the stored duration follows it unless the user
    // fixed it.
    if (source && source->IsCueable() && !fOptions.Contains(pioDontUpdateDuration))
      SetFloatValue(fDuration, source->GetDuration(), 0.001);
  } catch (const std::exception& e) {
    return ErrorText(e);
  }
  return {};
}

}  // namespace velora
