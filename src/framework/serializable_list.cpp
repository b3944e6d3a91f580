/*
 * Saves and loads a list of objects, each with optional metadata, both as XML and as a tree of
 * persistent nodes. Loading in either form empties the list, then hands the stored items one by
 * one to AddLoadedItem, which creates the object from the classes the instance offers, reads it,
 * adds it and reads its metadata from the same stored element or node. Inserting and removing set
 * and clear the owner of the items when the list owns them. Metadata refers back to its list
 * weakly and reports its changes through MetadataChange.
 */
#include "framework/serializable_list.h"

#include <QScopedValueRollback>

#include "framework/error_log.h"
#include "framework/nesting_limit.h"
#include "framework/persistent_nodes.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

namespace velora {

TSerializableList::TSerializableList(Ref<IInstanceData> instance, bool ownsObjects, Ref<IMutex> sharedLock)
    : TObservableList(std::move(instance), std::move(sharedLock)), fOwnsObjects(ownsObjects) {}

const TPersistentClass& TSerializableList::PersistentClass() {
  // Built on the first call and shared from then on; the class adds no fields to those of
  // TObservableList.
  static const TPersistentClass cls = TPersistentClass::Declare<TSerializableList>(
      &TObservableList::PersistentClass(), [](TFieldTable<TSerializableList>&) {});
  return cls;
}

Ref<ISerializable> TSerializableList::DoGetSerializableListItem(int index) const {
  // Reads the array directly, where GetSerializableListItem goes through GetListItem. An index out
  // of range throws from at(); an item that is not ISerializable comes back as null, which the
  // save loops skip.
  return Supports<ISerializable>(fItems.at(static_cast<size_t>(index)));
}

Ref<ISerializableListMetadata> TSerializableList::DoGetSerializableMetadata(int index) const {
  return Supports<ISerializableListMetadata>(fMetadata.at(static_cast<size_t>(index)));
}

Ref<ISerializable> TSerializableList::GetSerializableListItem(int iIndex) {
  return Supports<ISerializable>(GetListItem(iIndex));
}

Ref<ISerializableListMetadata> TSerializableList::GetSerializableListMetadata(int iIndex) {
  return Supports<ISerializableListMetadata>(GetListItemMetadata(iIndex));
}

void TSerializableList::Copy(const Ref<ISerializableList>& iValue) {
  TSerializableObject* source = iValue ? iValue->GetImplementor() : nullptr;
  // Checked before Clear, so a null list or one without an implementor throws while this list
  // still has its items.
  if (!source) throw EInvalidCast();
  TUpdateScope update(*this);
  Clear();
  DoAssign(*source, true);
}

Ref<ISerializableList> TSerializableList::CloneList() {
  auto copy = Supports<ISerializableList>(CreateEmpty());
  if (!copy) throw EInvalidCast(QStringLiteral("%1 cannot create an empty list of its class").arg(ClassName()));
  copy->Copy(Supports<ISerializableList>(shared_from_this()));
  return copy;
}

void TSerializableList::LoadFromFile(const QString& iFilename) {
  // Read first: a file that cannot be read leaves the list as it was.
  auto doc = CreateXMLDocFromFile(iFilename);
  auto root = doc->GetDocumentElement();
  if (!root) throw EXMLError(QStringLiteral("\"%1\" holds no document element").arg(iFilename));
  LoadFromXML(root);
}

void TSerializableList::SaveToFile(const QString& iFilename) {
  // Held until the file is written, not just while the document is built.
  TReadScope read(*this);
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(SaveAsXML(doc, 0));
  doc->SaveToFile(iFilename, true);
}

QString TSerializableList::GetGUID() {
  // A list class that can be identified has to override this; GetItemGUID falls back on it, so
  // loading may end here as well.
  throw EMessage(QStringLiteral("Cannot determine PersistentList GUIDs for %1").arg(ClassName()));
}

QString TSerializableList::GetItemGUID() { return GetGUID(); }

QString TSerializableList::GetClipboardFormatName() { return QStringLiteral("Velora ") + GetXMLNodeName(); }

void TSerializableList::MetadataChange(ISerializableListMetadata& sender, uint32_t details) {
  TUpdateScope update(*this);
  AddPendingMetadataChange(details, true, sender.GetObjectID());
}

void TSerializableList::SetMutex(const Ref<IMutex>& lock) {
  TObservableList::SetMutex(lock);
  // Items already in the list must follow to the new lock. Here it goes to any item that takes a
  // lock, whether or not the list owns it.
  for (const auto& item : fItems)
    if (auto object = Supports<IUpdateObject>(item)) object->SetSharedLock(lock);
}

void TSerializableList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  // Owner and lock first, while the list does not observe the item yet: the item's own change
  // message about its new owner is then no change of the list.
  if (fOwnsObjects) {
    // shared_from_this needs the list to be held by a shared pointer already, so an owning list
    // cannot take in such items from its constructor.
    if (auto object = Supports<ISerializable>(item)) {
      object->SetOwner(Supports<IInterface>(shared_from_this()));
      object->SetSharedLock(GetMutex());
    }
  }
  TObservableList::AfterInsert(item, metadata, index);
}

void TSerializableList::BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                     bool clearing) {
  // The reverse of AfterInsert: the base class goes first and the owner is cleared after it.
  TObservableList::BeforeRemove(item, metadata, index, clearing);
  // The item keeps the list's lock; it only stops belonging to the list.
  if (fOwnsObjects)
    if (auto object = Supports<ISerializable>(item)) object->SetOwner(nullptr);
  // From here on, changes of the metadata no longer reach the list, even if someone still holds
  // it.
  if (auto data = Supports<ISerializableListMetadata>(metadata)) data->ReleaseOwner();
}

void TSerializableList::AssignItems(TBaseList& source, bool copy) {
  if (!copy) {
    TObservableList::AssignItems(source, copy);
    return;
  }
  // Read under the source's own lock before this list changes.
  std::vector<Ref<IInterface>> items, metadata;
  {
    // The block ends the read scope before the first item is added. The vectors hold references,
    // so the items stay alive even if the source drops them in between.
    TReadScope read(source);
    const int count = source.GetCount();
    for (int i = 0; i < count; ++i) {
      items.push_back(source.GetListItem(i));
      metadata.push_back(source.GetListItemMetadata(i));
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    auto item = Supports<ISerializable>(items[i]);
    // An item that is ISerializable is cloned; any other is shared between the two lists.
    AddWithMetadata(item ? Ref<IInterface>(item->Clone()) : items[i], metadata[i]);
  }
}

void TSerializableList::InitMetadata(const Ref<IInterface>& given, const Ref<IInterface>& created) {
  // Copies the content of the given metadata into the object created for this list, so the two
  // stay separate. When either is null or of another kind, the created one stays as it is.
  auto from = Supports<ISerializableListMetadata>(given);
  auto to = Supports<ISerializableListMetadata>(created);
  if (from && to) to->Assign(from);
}

TSerializableItemClasses TSerializableList::GetItemClasses() {
  auto source = Supports<ISerializableClassSource>(GetInstance());
  // Without a class source the answer is empty, and CreateItem then throws for whatever class it
  // is asked for.
  return source ? source->GetSerializableItemClasses(GetItemGUID()) : TSerializableItemClasses{};
}

Ref<ISerializable> TSerializableList::CreateItem(const TSerializableItemClasses& classes, const QString& classID) {
  // The first entry that supports the name wins, so the order of the classes matters when two of
  // them accept the same one.
  for (const auto& c : classes)
    if (c.info && c.create && c.info->SupportsClassID(classID)) return c.create(GetInstance());
  throw EMessage(QStringLiteral("Unknown class: %1").arg(classID));
}

QString TSerializableList::GetClassNameFromXML(const Ref<ISXMLNode>& node) {
  return node->GetAttribute(QStringLiteral("Class"));
}

void TSerializableList::AddLoadedItem(const TSerializableItemClasses& classes, const QString& storedClass,
                                      const QString& classID, const std::function<void(ISerializable&)>& readItem,
                                      const std::function<void(ISerializable&)>& readMetadata) {
  Ref<ISerializable> item;
  try {
    item = CreateItem(classes, classID);
    // A creator that returns null drops the item without a log entry.
    if (!item) return;
    readItem(*item);
  } catch (const ENestingTooDeep&) {
    // Must come before the general handler, which would log it as one bad item and go on with the
    // load.
    throw;
  } catch (const std::exception& e) {
    // The number is the place the item would have taken: with two items in the list, a failure is
    // logged as item 3. The load then goes on with the next one.
    LogSkippedField(QStringLiteral("item %1").arg(fItems.size() + 1), ErrorText(e));
    return;
  }
  // Told before the item joins the list, and only when the name was translated; DoLoad passes the
  // same name twice, so it never happens there.
  if (classID != storedClass) item->HandleTranslatedClassName(storedClass);
  int position = 0;
  {
    // Set for the call of Add alone, and put back even when Add throws.
    const QScopedValueRollback<bool> adding(fAddingLoadedItem, true);
    position = Add(item);
  }
  auto metadata = DoGetSerializableMetadata(position);
  if (metadata) {
    try {
      readMetadata(*metadata);
    } catch (...) {
      // The entry is in the list: it is completed as far as it was read.
      try {
        // Unlike a failed item, failed metadata ends the load. An error from this call is
        // swallowed so that the first one is the one passed on.
        ItemLoaded(item, metadata);
      } catch (...) {
      }
      throw;
    }
  }
  ItemLoaded(item, metadata);
}

void TSerializableList::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TObservableList::DoSaveToXML(element, filter);
  auto doc = RequireOwnerDocument(element);
  // Into an element written as text, the items of this system's own classes are written in place,
  // without an element of their own to be appended (every point of an envelope, every item of a
  // list being saved); the result is the same. Not with metadata, which adds its attributes after
  // the item's content, where the text cannot take them.
  const TXMLElementWriter out = TXMLElementWriter::Of(*element);
  const bool inPlace = out.WritesText();
  QString lastName;
  QByteArray lastTag;
  for (size_t i = 0; i < fItems.size(); ++i) {
    auto item = DoGetSerializableListItem(static_cast<int>(i));
    if (!item) continue;
    const auto metadata = fSerializeMetadata ? DoGetSerializableMetadata(static_cast<int>(i)) : nullptr;
    // Null sends the item the ordinary way below: when the element is not written as text, when
    // there is metadata, or when the item has no implementor.
    TSerializableObject* impl = inPlace && !metadata ? item->GetImplementor() : nullptr;
    Ref<ISXMLNode> child;
    if (impl) {
      const QString name = impl->GetXMLNodeName();
      // Neighbouring items mostly share a node name, so the UTF-8 form is kept from one to the
      // next: ten items of one name convert it once.
      if (name != lastName) {
        lastName = name;
        lastTag = name.toUtf8();
      }
      child = impl->SaveAsXMLChild(*element, out, lastTag.constData(), filter, false);
    } else {
      child = item->SaveAsXML(doc, filter);
    }
    if (metadata) metadata->SaveXMLData(child, filter);
    // An item written in place is already part of the element; only one with an element of its own
    // still has to be appended.
    if (!impl) element->AppendChild(child);
  }
}

void TSerializableList::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TObservableList::DoLoadFromXML(element);
  // Asked for before Clear, so if the GUID cannot be determined this throws while the items are
  // still in the list.
  const TSerializableItemClasses classes = GetItemClasses();
  Clear();
  // Through views of the child elements: the texts and comments between them are never wrapped.
  for (TXMLElementView view = element->GetView().FirstChildElement(); view; view = view.NextSiblingElement()) {
    auto child = element->WrapView(view);
    const QString stored = GetClassNameFromXML(child);
    // The stored name is kept beside the translated one, since AddLoadedItem compares the two to
    // tell the item about the change.
    QString classID = stored;
    TranslateClassName(classID);
    // Item and metadata read the same element, as DoSaveToXML writes the metadata into the item's
    // element.
    AddLoadedItem(
        classes, stored, classID, [&](ISerializable& item) { item.LoadFromXML(child); },
        [&](ISerializable& metadata) { metadata.LoadFromXML(child); });
  }
}

Ref<IPersistentObject> TSerializableList::DoSave(uint32_t filter) {
  auto tree = TObservableList::DoSave(filter);
  auto items = tree->CreateArray(QStringLiteral("Items"));
  // The items' trees join the list's.
  TNodeArena* const arena = ObjectNode(*tree).Arena();
  auto saveIn = [arena](ISerializable& part) {
    // The offer lasts for one Save call and is made anew for the next part.
    TTreeArenaOffer offer(arena);
    return part.Save(0);
  };
  // Items and metadata are written whole, whatever the list's filter.
  for (size_t i = 0; i < fItems.size(); ++i) {
    auto item = DoGetSerializableListItem(static_cast<int>(i));
    if (!item) continue;
    auto object = saveIn(*item)->AsObject();
    // The metadata's fields go into the item's own object, which is why DoLoad reads both from one
    // node.
    if (fSerializeMetadata)
      if (auto metadata = DoGetSerializableMetadata(static_cast<int>(i))) object->Merge(saveIn(*metadata)->AsObject());
    items->Add(object);
  }
  return tree;
}

void TSerializableList::DoLoad(const Ref<IPersistentObject>& tree) {
  TObservableList::DoLoad(tree);
  const TSerializableItemClasses classes = GetItemClasses();
  Clear();
  Ref<IPersistentArray> items;
  // The list is already empty here, so a tree without "Items" loads as an empty list.
  if (!tree->FindArray(QStringLiteral("Items"), items)) return;
  for (int i = 0; i < items->GetCount(); ++i) {
    auto node = items->GetItem(i);
    if (node->GetType() != ptObject) continue;
    // A node without a class gives an empty name, which goes through CreateItem like any other.
    const QString classID = node->AsObject()->FindString(QStringLiteral("Class"), QString());
    AddLoadedItem(
        classes, classID, classID, [&](ISerializable& item) { item.Load(node); },
        [&](ISerializable& metadata) { metadata.Load(node); });
  }
}

// --- metadata ------------------------------------------------------------------------------

TSerializableListMetadata::TSerializableListMetadata(Ref<IInstanceData> instance, TSerializableList* owner)
    : TSerializableObject(std::move(instance), owner ? owner->GetMutex() : nullptr) {
  // Weak, because the list holds its metadata: a strong reference back would keep both alive for
  // ever.
  if (owner) fOwner = owner->weak_from_this();
  fChangeMessage = QStringLiteral("METADATA_CHANGE");
}

const TPersistentClass& TSerializableListMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TSerializableListMetadata>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TSerializableListMetadata>&) {});
  return cls;
}

int32_t TSerializableListMetadata::GetTag() { return GetLocked(fTag); }

void TSerializableListMetadata::SetTag(int32_t iValue) { SetLocked(fTag, iValue); }

void TSerializableListMetadata::ReleaseOwner() {
  TUpdateScope update(*this);
  fOwner.reset();
}

void TSerializableListMetadata::SendChangeNotification() {
  TSerializableObject::SendChangeNotification();
  // Nothing is passed on when no change is recorded; otherwise the recorded bits become the
  // details of the list's own change.
  if (fChanged == 0) return;
  // fOwner was made from the list itself: no cast to look it up again on each change.
  if (auto owner = std::static_pointer_cast<TSerializableList>(fOwner.lock()))
    owner->MetadataChange(*this, fChanged);
}

}  // namespace velora
