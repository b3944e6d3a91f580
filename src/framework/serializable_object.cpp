#include "framework/serializable_object.h"

#include "framework/error_log.h"
#include "framework/nesting_limit.h"
#include "framework/persistent_nodes.h"
#include "framework/xml_document.h"

#include <QCryptographicHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace velora {

// --- class descriptions --------------------------------------------------------------------

namespace {

// Whether the NUL-terminated `name` is `key`, a NUL-terminated key: most other names are told
// apart at their first byte; the guessed key of a field element is mostly right, and the
// library's compare takes a whole name of several bytes at once.
inline bool IsKeyUtf8(const char* key, const char* name) { return key[0] == name[0] && std::strcmp(key, name) == 0; }

// What this thread keeps for each of the few classes whose objects it loaded or saved last, an
// entry (with its `cls`) each, taken in turn: objects are loaded and saved by the ten thousand,
// of one or a few classes, and the memory of them needs no shared write.
template <class Entry, size_t N>
struct TRecentClasses {
  Entry entries[N] = {};
  size_t next = 0;

  // The class's entry; a class not among them takes the oldest one, emptied.
  Entry& Of(const TPersistentClass& cls) {
    for (Entry& e : entries)
      if (e.cls == &cls) return e;
    Entry& e = entries[next];
    next = (next + 1) % N;
    e = Entry{};
    e.cls = &cls;
    return e;
  }
};

}  // namespace

void TPersistentClass::Build() const {
  std::vector<const TFieldInfo*> fields;
  QHash<QString, const TFieldInfo*> byKey;
  for (const TPersistentClass* c = this; c; c = c->parent_) {
    for (const auto& f : c->own_) {
      if (byKey.contains(f->Key()))
        throw EListError(QStringLiteral("Duplicate persistent field key: %1").arg(f->Key()));
      byKey.insert(f->Key(), f.get());
      fields.push_back(f.get());
    }
  }
  std::vector<QString> keys;
  keys.reserve(fields.size());
  for (const TFieldInfo* f : fields) keys.push_back(f->Key());
  cache_->byKeyIndex = TKeyIndex(keys);
  std::vector<const TFieldInfo*> inMemberOrder = fields;
  std::stable_sort(inMemberOrder.begin(), inMemberOrder.end(),
                   [](const TFieldInfo* a, const TFieldInfo* b) { return CompareCodeUnits(a->Key(), b->Key()) < 0; });
  cache_->inMemberOrder = std::move(inMemberOrder);
  cache_->fields = std::move(fields);
  cache_->byKey = std::move(byKey);
  for (const TPersistentClass* c = this; c; c = c->parent_)
    if (c->constructorGivesDefaults_) cache_->constructorGivesDefaults = true;
}

[[gnu::noinline]] void TPersistentClass::BuildOnce() const {
  std::call_once(cache_->once, [this] { Build(); });
  cache_->built.store(true, std::memory_order_release);
}

const std::vector<const TFieldInfo*>& TPersistentClass::FieldsInMemberOrder() const {
  Fields();
  return cache_->inMemberOrder;
}

const TFieldInfo* TPersistentClass::FindField(const QString& key) const {
  Fields();
  return cache_->byKey.value(key, nullptr);
}

int TPersistentClass::FieldIndexOfUtf8(const char* key) const {
  Fields();
  return cache_->byKeyIndex.FindUtf8(key);
}

int TPersistentClass::FieldIndexOfUtf8(const char* key, size_t size) const {
  Fields();
  return cache_->byKeyIndex.FindUtf8(key, size);
}

int TPersistentClass::FieldIndexOf(QStringView key) const {
  Fields();
  return cache_->byKeyIndex.Find(key);
}

void TPersistentClass::FindMembers(const TPersistentObject& tree, TPersistentStorage** found,
                                   TOtherMembers* others) const {
  const std::vector<const TFieldInfo*>& fields = Fields();
  const TKeyIndex& index = cache_->byKeyIndex;
  std::fill_n(found, fields.size(), nullptr);
  for (const TMemberMap::TMember& member : tree.Members()) {
    TPersistentStorage* node = member.node ? member.node->GetImplementor() : nullptr;
    const int position = index.Find(member.name);
    if (position >= 0) found[position] = node;
    else if (others) others->append({QStringView(member.name), node});
  }
}

bool TPersistentClass::FreshObjectHoldsDefaults(TSerializableObject& fresh) const {
  const std::vector<const TFieldInfo*>& fields = Fields();
  if (!cache_->constructorGivesDefaults) return false;
  const std::type_info& type = typeid(fresh);
  if (const std::type_info* checked = cache_->freshHoldsDefaults.load(std::memory_order_acquire))
    return *checked == type;
  // The first object of the class: a descendant whose own constructor sets a field differently
  // (or a class that shares this description) has its defaults applied to every object.
  const bool holds = std::all_of(fields.begin(), fields.end(), [&](const TFieldInfo* f) { return f->HoldsDefault(fresh); });
  const std::type_info* none = nullptr;
  cache_->freshHoldsDefaults.compare_exchange_strong(none, holds ? &type : &typeid(TPersistentClass),
                                                    std::memory_order_acq_rel, std::memory_order_acquire);
  return holds;
}

QString TPersistentClass::XMLNodeName() const {
  for (const TPersistentClass* c = this; c; c = c->parent_)
    if (!c->xmlNodeName_.isEmpty()) return c->xmlNodeName_;
  return {};
}

bool TPersistentClass::IsSameOrDescendantOf(const TPersistentClass& other) const {
  for (const TPersistentClass* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

// --- the object ----------------------------------------------------------------------------

const TPersistentClass& TSerializableObject::PersistentClass() {
  static const TPersistentClass cls(nullptr);
  return cls;
}

bool TSerializableObject::UseCompat3x() const {
  IInstanceData* instance = GetInstance().get();
  IInstanceStorageOptions* options = instance ? instance->GetStorageOptions() : nullptr;
  return options && options->GetCompat3x();
}

void TSerializableObject::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  if (!GetPersistentClass().FreshObjectHoldsDefaults(*this)) ApplyDefaults();
}

void TSerializableObject::ApplyDefaults() {
  for (const TFieldInfo* f : GetPersistentClass().Fields()) f->SetDefault(*this);
}

QString TSerializableObject::GetXMLNodeName() const {
  QString name = GetPersistentClass().XMLNodeName();
  return name.isEmpty() ? ClassName() : name;
}

void TSerializableObject::LogSkippedField(const QString& key, const QString& reason) const {
  LogFrameworkError(QStringLiteral("%1: the value of \"%2\" could not be read and was skipped: %3")
                        .arg(ClassName(), key, reason));
}

const TFieldInfo& TSerializableObject::RequireField(const QString& key) const {
  const TFieldInfo* f = GetPersistentClass().FindField(key);
  if (!f) throw EUnknownField(QStringLiteral("Unknown field: %1").arg(key));
  return *f;
}

void TSerializableObject::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  const TXMLElementWriter out = TXMLElementWriter::Of(*element);
  for (const TFieldInfo* f : GetPersistentClass().Fields())
    if (!f->IsSkippedBy(filter)) f->SaveXML(*this, *element, out);
}

// One value that cannot be read (a broken sub-list, a number out of range) is logged and left at
// its default; the fields after it are still read.
void TSerializableObject::DoLoadFromXML(const Ref<ISXMLNode>& element) { LoadFieldsFromXML(*element); }

namespace {

// Which field element followed which in the objects of a class loaded lately on this thread: the
// objects of a file are alike, so that the next element is most often the one that followed the
// same field in the object before, also where the fields between them were left out at their
// defaults (which the field after the last one found does not foresee). Kept per thread for the
// few classes loaded last (an item, its envelope, the envelope's points), without a shared write
// per load; a guess is always confirmed by comparing the name.
struct TFieldFollowers {
  const TPersistentClass* cls;
  // At 0 the position plus one of the first field element, at i + 1 that of the one after field
  // i; 0 when none is known.
  uint8_t after[256];
};
thread_local TRecentClasses<TFieldFollowers, 4> tFieldFollowers;

}  // namespace

void TSerializableObject::LoadFieldsFromXML(ISXMLNode& element, TOtherChildElements* others) {
  const TPersistentClass& cls = GetPersistentClass();
  const std::vector<const TFieldInfo*>& table = cls.Fields();
  // The table is built once and never changes after: its size and entries are taken once here,
  // where the calls in the loops would otherwise have them read again on every turn.
  const TFieldInfo* const* const fields = table.data();
  const size_t fieldCount = table.size();
  // The fields are then read in their table's order, whatever the order of the elements: a
  // field's reading may rely on the fields before it.
  QVarLengthArray<TXMLElementView, 64> foundViews(static_cast<qsizetype>(fieldCount));
  TXMLElementView* const found = foundViews.data();
  // Objects are written in their table's order, without the fields at their defaults: the next
  // element is often the one that followed the same field last time, or else the field after
  // the last one found, so those keys are compared before the table is searched. (A class has
  // fewer than 255 fields: its key index holds no more.)
  TFieldFollowers& followers = tFieldFollowers.Of(cls);
  size_t next = 0;  // the position after the last field element found
  for (TXMLElementView child = element.GetView().FirstChildElement(); child; child = child.NextSiblingElement()) {
    const char* name = child.Name();
    uint8_t& follower = followers.after[next];
    int index;
    if (follower != 0 && follower <= fieldCount && IsKeyUtf8(fields[follower - 1u]->KeyUtf8().constData(), name)) {
      index = follower - 1;
    } else if (next < fieldCount && IsKeyUtf8(fields[next]->KeyUtf8().constData(), name)) {
      index = int(next);
      follower = uint8_t(index + 1);
    } else {
      index = cls.FieldIndexOfUtf8(name);
      if (index >= 0) follower = uint8_t(index + 1);
    }
    if (index < 0) {
      if (others) others->views.append(child);
      continue;
    }
    next = size_t(index) + 1;
    if (!found[index]) {
      found[index] = child;
      if (others && others->fieldsAlsoRead && (*others->fieldsAlsoRead)[size_t(index)]) others->views.append(child);
    } else if (others) {
      others->views.append(child);
    }
  }
  for (size_t i = 0; i < fieldCount; ++i) {
    const TFieldInfo* f = fields[i];
    try {
      f->LoadXML(*this, element, found[i]);
    } catch (const ENestingTooDeep&) {
      throw;
    } catch (const std::exception& e) {
      LogSkippedField(f->Key(), ErrorText(e));
      f->SetDefault(*this);
    }
  }
}

namespace {
// The first block of a saved object's arena: room for its member array and the nodes of about
// twenty values (an item's own, its cue markers and its attributes, which are saved into the
// same arena), so that an item's tree takes one block of memory, not two.
constexpr size_t kSavedTreeNodesBlock = 24 * 96;

// How many members the objects of a class were saved with lately on this thread, for the room
// of the next one's members: an item sets about a third of its fields, and room for every field
// spread each saved tree over more memory than it uses. The count is the most members lately, in
// sixteenths: it follows a larger object at once and forgets it a member per sixteen smaller
// ones, so that the usual sizes find their room and an array seldom grows. Kept per thread for
// the few classes saved last (an item, its envelope, the envelope's points), without a shared
// write per save.
struct TSavedSize {
  const TPersistentClass* cls;
  uint32_t sixteenths;
  bool known;  // an object of the class was saved since the entry was taken
};
thread_local TRecentClasses<TSavedSize, 8> tSavedSizes;

// Room for the members of an object of the class about to be saved; before the first save on
// this thread, one for each field and the class name.
size_t SavedMembersHint(const TPersistentClass& cls, size_t fields) {
  const TSavedSize& s = tSavedSizes.Of(cls);
  return s.known ? (s.sixteenths + 15) / 16 + 1 : fields + 1;
}

void NoteSavedMembers(const TPersistentClass& cls, size_t count) {
  constexpr size_t kMost = size_t(1) << 20;
  const uint32_t now = uint32_t(std::min(count, kMost)) * 16;
  TSavedSize& s = tSavedSizes.Of(cls);
  s.sixteenths = now >= s.sixteenths || !s.known ? now : s.sixteenths - 1;
  s.known = true;
}

}  // namespace

Ref<IPersistentObject> TSerializableObject::DoSave(uint32_t filter) {
  const TPersistentClass& cls = GetPersistentClass();
  const std::vector<const TFieldInfo*>& fields = cls.FieldsInMemberOrder();
  // The members are made in one arena with the object (saving a playlist saves every item), with
  // room for as many members as the class's objects were saved with lately (see TSavedSize).
  const size_t members = SavedMembersHint(cls, fields.size());
  auto tree = TPersistentObject::NewTree(members * sizeof(TMemberMap::TMember) + kSavedTreeNodesBlock);
  tree->Reserve(members);
  // In the order of the members, so that each one goes to the end of the tree object.
  for (const TFieldInfo* f : fields)
    if (!f->IsSkippedBy(filter)) f->SaveTree(*this, *tree);
  return tree;
}

void TSerializableObject::DoLoad(const Ref<IPersistentObject>& tree) { LoadFieldsFromTree(ObjectNode(*tree)); }

void TSerializableObject::LoadFieldsFromTree(const TPersistentObject& tree, TPersistentClass::TOtherMembers* others) {
  const TPersistentClass& cls = GetPersistentClass();
  const std::vector<const TFieldInfo*>& fields = cls.Fields();
  QVarLengthArray<TPersistentStorage*, 64> members(qsizetype(fields.size()));
  cls.FindMembers(tree, members.data(), others);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFieldInfo* f = fields[i];
    try {
      f->LoadTree(*this, members[qsizetype(i)]);
    } catch (const ENestingTooDeep&) {
      throw;
    } catch (const std::exception& e) {
      LogSkippedField(f->Key(), ErrorText(e));
      f->SetDefault(*this);
    }
  }
}

void TSerializableObject::DoAssign(TSerializableObject& source, bool copy) {
  // The fields of the nearest class both objects are.
  const TPersistentClass& mine = GetPersistentClass();
  const TPersistentClass* common = &source.GetPersistentClass();
  while (common && !mine.IsSameOrDescendantOf(*common)) common = common->Parent();
  if (!common) return;
  for (const TFieldInfo* f : common->Fields()) f->Assign(*this, source, copy);
}

Ref<ISXMLNode> TSerializableObject::SaveAsXML(const Ref<ISXMLDocument>& iDocument, uint32_t iFilter) {
  return SaveAsXMLRenamed(iDocument, GetXMLNodeName(), iFilter);
}

Ref<ISXMLNode> TSerializableObject::SaveAsXMLRenamed(const Ref<ISXMLDocument>& iDocument, const QString& iTagName,
                                                     uint32_t iFilter) {
  TReadScope read(*this);
  auto element = iDocument->CreateElementForWriting(iTagName);
  if (PersistencyUseClassName()) element->SetAttribute(QStringLiteral("Class"), GetObjectClassID());
  DoSaveToXML(element, iFilter);
  return element;
}

Ref<ISXMLNode> TSerializableObject::SaveAsXMLChild(ISXMLNode& parent, const TXMLElementWriter& out,
                                                   const char* utf8Tag, uint32_t filter, bool omitEmpty) {
  TReadScope read(*this);
  const TXMLElementWriter child = out.AddChild(utf8Tag);
  if (PersistencyUseClassName()) child.SetAttribute("Class", GetObjectClassID());
  auto element = parent.WrapWriter(child);
  DoSaveToXML(element, filter);
  if (omitEmpty && !child.HasChildren()) child.Detach();
  return element;
}

void TSerializableObject::SaveXMLData(const Ref<ISXMLNode>& iParent, uint32_t iFilter) {
  TReadScope read(*this);
  DoSaveToXML(iParent, iFilter);
}

void TSerializableObject::LoadFromXML(const Ref<ISXMLNode>& iXML) {
  TUpdateScope update(*this);
  DoLoadFromXML(iXML);
  Loaded();
  fChanged = 0xFFFFFFFFu;
}

Ref<ISXMLDocument> TSerializableObject::GetXMLDoc() {
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(SaveAsXML(doc, 0));
  return doc;
}

QString TSerializableObject::GetXML(bool iIndent) { return GetXMLDoc()->GetXML(iIndent); }

Ref<IPersistentStorage> TSerializableObject::Save(uint32_t iFilter) {
  TReadScope read(*this);
  TTreeBuildScope build;
  auto tree = DoSave(iFilter);
  if (PersistencyUseClassName()) ObjectNode(*tree).PutString(QStringLiteral("Class"), GetObjectClassID());
  if (tree) NoteSavedMembers(GetPersistentClass(), ObjectNode(*tree).Members().size());
  return tree;
}

void TSerializableObject::Load(const Ref<IPersistentStorage>& iSource) {
  if (!iSource) return;
  TUpdateScope update(*this);
  // The caller holds the tree for the whole load: its object is lent to the fields, not counted
  // again (another kind of node is refused as the cast refuses it).
  TPersistentStorage& node = *iSource->GetImplementor();
  DoLoad(node.Type() == ptObject ? Lent<IPersistentObject>(node, static_cast<TPersistentObject*>(&node))
                                 : iSource->AsObject());
  Loaded();
  fChanged = 0xFFFFFFFFu;
}

QVariant TSerializableObject::GetField(const QString& iName) {
  TReadScope read(*this);
  return RequireField(iName).GetVariant(*this);
}

void TSerializableObject::SetField(const QString& iName, const QVariant& iValue) {
  TUpdateScope update(*this);
  const TFieldInfo& f = RequireField(iName);
  if (f.GetVariant(*this) == iValue) return;
  f.SetVariant(*this, iValue);
  fChanged |= f.Change();
}

QVariant TSerializableObject::GetValue(const QString& iName) { return GetField(iName); }

void TSerializableObject::SetValue(const QString& iName, const QVariant& iValue) {
  TUpdateScope update(*this);
  const TFieldInfo& f = RequireField(iName);
  f.SetVariant(*this, iValue);
  fChanged |= f.Change();
}

void TSerializableObject::Clear() {
  TUpdateScope update(*this);
  DoClear();
}

void TSerializableObject::AssignFrom(const Ref<ISerializable>& source, bool copy) {
  TSerializableObject* from = source ? source->GetImplementor() : nullptr;
  if (!from) throw EInvalidCast();
  TUpdateScope update(*this);
  TReadScope read(*from);
  DoAssign(*from, copy);
  if (!copy) Loaded();
  fChanged = 0xFFFFFFFFu;
}

void TSerializableObject::Assign(const Ref<ISerializable>& iSource) { AssignFrom(iSource, false); }

void TSerializableObject::AssignCopy(const Ref<ISerializable>& iSource) { AssignFrom(iSource, true); }

Ref<ISerializable> TSerializableObject::Clone() {
  const auto& creator = GetPersistentClass().Creator();
  Ref<TSerializableObject> copy = creator ? creator(GetInstance()) : nullptr;
  const TSerializableObject* made = copy.get();
  // A class that declares no description of its own would be cloned as its ancestor.
  if (!made || typeid(*made) != typeid(*this))
    throw EInvalidCast(QStringLiteral("%1 cannot be cloned: it declares no persistent class of its own").arg(ClassName()));
  copy->AssignCopy(Supports<ISerializable>(shared_from_this()));
  return copy;
}

QString TSerializableObject::GetHash(int32_t iFilter) {
  if (iFilter < 0) throw ERangeError();
  QString json = Save(static_cast<uint32_t>(iFilter))->AsJSon(false, true);
  return QString::fromLatin1(QCryptographicHash::hash(json.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

bool TSerializableObject::Equals(const Ref<ISerializable>& iOther) {
  if (!iOther) return false;
  return Save(0)->AsJSon(false, true) == iOther->Save(0)->AsJSon(false, true);
}

}  // namespace velora
