#include "framework/strings.h"

#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "framework/error_log.h"
#include "framework/natural_compare.h"
#include "framework/persistent_nodes.h"
#include "framework/recurring_texts.h"
#include "framework/text_table.h"
#include "framework/xml_document.h"

namespace velora {

TStringsAdapter::TStringsAdapter()
    : mutex_(NewMutex()), ownList_(std::make_unique<TStringList>()), strings_(ownList_.get()) {}

TStringsAdapter::TStringsAdapter(TStringList* strings, Ref<IMutex> mutex)
    : mutex_(mutex ? std::move(mutex) : NewMutex()), strings_(strings) {
  if (!strings_) {
    ownList_ = std::make_unique<TStringList>();
    strings_ = ownList_.get();
  }
}

TStringsAdapter::~TStringsAdapter() = default;

Ref<TStringsAdapter> TStringsAdapter::CreateCloned(const TStringList& strings) {
  auto adapter = std::make_shared<TStringsAdapter>();
  adapter->ownList_->SetEntries(strings.Entries());
  return adapter;
}

Ref<IStrings> TStringsAdapter::FromList(const QStringList& texts) {
  auto adapter = std::make_shared<TStringsAdapter>();
  for (const QString& t : texts) adapter->ownList_->Add(t);
  return adapter;
}

std::vector<TStringList::TEntry> TStringsAdapter::Snapshot() {
  return Read([&] { return strings_->Entries(); });
}

QStringList TStringsAdapter::ToStringList() {
  return Read([&] {
    QStringList texts;
    texts.reserve(strings_->Count());
    for (const auto& e : strings_->Entries()) texts.append(e.Text);
    return texts;
  });
}

std::vector<TStringList::TEntry> StringsEntries(const Ref<IStrings>& strings) {
  if (!strings) return {};
  if (auto adapter = std::dynamic_pointer_cast<TStringsAdapter>(strings))
    return adapter->Snapshot();
  std::vector<TStringList::TEntry> entries;
  strings->BeginRead();
  try {
    const int n = strings->GetCount();
    entries.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) entries.push_back({strings->GetItem(i), strings->GetData(i)});
  } catch (...) {
    strings->EndRead();
    throw;
  }
  strings->EndRead();
  return entries;
}

int TStringsAdapter::GetCount() {
  return Read([&] { return strings_->Count(); });
}

QString TStringsAdapter::GetItem(int iIndex) {
  return Read([&] { return strings_->Get(iIndex); });
}

void TStringsAdapter::SetItem(int iIndex, const QString& iValue) {
  Change([&] { strings_->Put(iIndex, iValue); });
}

void TStringsAdapter::Delete(int iIndex) {
  Change([&] { strings_->Delete(iIndex); });
}

void TStringsAdapter::Clear() {
  // An empty list stays as it is, with no change bracket opened and closed around nothing: items
  // without attributes clear theirs every time they are loaded.
  if (Read([&] { return strings_->Count() == 0; })) return;
  Change([&] { strings_->Clear(); });
}

// The other list's entries are copied under its own lock before this list's lock is taken, so
// two lists assigned from each other on two threads cannot lock each other out.
void TStringsAdapter::Assign(const Ref<IStrings>& iValue) {
  auto entries = StringsEntries(iValue);
  Change([&] { strings_->SetEntries(std::move(entries)); });
}

Ref<IStrings> TStringsAdapter::Add(const QString& iValue) {
  Change([&] { strings_->Add(iValue); });
  return SelfRef();
}

Ref<IStrings> TStringsAdapter::AddValue(const QString& iName, const QString& iValue) {
  SetValue(iName, iValue);
  return SelfRef();
}

void TStringsAdapter::AddObject(const QString& iValue, uint32_t iData) {
  Change([&] { strings_->Add(iValue, iData); });
}

void TStringsAdapter::AddStrings(const Ref<IStrings>& iValues) {
  const auto entries = StringsEntries(iValues);
  Change([&] {
    for (const auto& e : entries) strings_->Add(e.Text, e.Data);
  });
}

void TStringsAdapter::Insert(int iIndex, const QString& iValue) {
  Change([&] { strings_->Insert(iIndex, iValue); });
}

QString TStringsAdapter::GetValue(const QString& iKey) {
  return Read([&] { return strings_->Value(iKey); });
}

void TStringsAdapter::SetValue(const QString& iKey, const QString& iValue) {
  Change([&] { strings_->SetValue(iKey, iValue); });
}

QString TStringsAdapter::GetValueFromIndex(int iIndex) {
  return Read([&] { return strings_->ValueAt(iIndex); });
}

Ref<IStrings> TStringsAdapter::GetAllValues() {
  auto values = std::make_shared<TStringsAdapter>();
  Read([&] {
    for (int i = 0; i < strings_->Count(); ++i) values->ownList_->Add(strings_->ValueAt(i));
  });
  return values;
}

QString TStringsAdapter::GetName(int iIndex) {
  return Read([&] { return strings_->NameAt(iIndex); });
}

int TStringsAdapter::IndexOf(const QString& iValue) {
  return Read([&] { return strings_->IndexOf(iValue); });
}

int TStringsAdapter::IndexOfName(const QString& iValue) {
  return Read([&] { return strings_->IndexOfName(iValue); });
}

bool TStringsAdapter::Contains(const QString& iValue) { return IndexOf(iValue) >= 0; }

bool TStringsAdapter::GetSorted() {
  return Read([&] { return ownList_ != nullptr && ownList_->Sorted(); });
}

void TStringsAdapter::SetSorted(bool iValue) {
  Change([&] {
    if (ownList_) ownList_->SetSorted(iValue);
  });
}

Ref<IStrings> TStringsAdapter::Clone() {
  return Read([&] { return Ref<IStrings>(CreateCloned(*strings_)); });
}

QString TStringsAdapter::GetText() {
  return Read([&] { return strings_->Text(); });
}

void TStringsAdapter::SetText(const QString& iValue) {
  Change([&] { strings_->SetText(iValue); });
}

QString TStringsAdapter::GetCommaText() {
  return Read([&] { return strings_->CommaText(); });
}

void TStringsAdapter::SetCommaText(const QString& iValue) {
  Change([&] { strings_->SetCommaText(iValue); });
}

QString TStringsAdapter::Join(const QString& iDelimiter) {
  return Read([&] {
    QString result;
    for (size_t i = 0; i < strings_->Entries().size(); ++i) {
      if (i > 0) result += iDelimiter;
      result += strings_->Entries()[i].Text;
    }
    return result;
  });
}

uint32_t TStringsAdapter::GetData(int iIndex) {
  return Read([&] { return strings_->GetData(iIndex); });
}

void TStringsAdapter::LoadFromFile(const QString& iFilename) {
  Change([&] { strings_->LoadFromFile(iFilename); });
}

void TStringsAdapter::SaveToFile(const QString& iFilename) {
  Read([&] { strings_->SaveToFile(iFilename); });
}

void TStringsAdapter::Shuffle() {
  // A generator of its own for every shuffle: the shared one behind object IDs and queue handles
  // is never touched, let alone reseeded.
  std::random_device device;
  std::mt19937_64 generator((uint64_t(device()) << 32) ^ device());
  Change([&] {
    auto entries = strings_->Entries();
    for (size_t i = entries.size(); i-- > 1;) {
      std::uniform_int_distribution<size_t> pick(0, i);
      std::swap(entries[i], entries[pick(generator)]);
    }
    strings_->SetEntries(std::move(entries));
  });
}

void TStringsAdapter::SortNatural() {
  Change([&] {
    auto entries = strings_->Entries();
    // A merge sort stays within bounds however the texts compare.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return StrNatCompare(a.Text, b.Text, false) < 0;
    });
    strings_->SetEntries(std::move(entries));
  });
}

void TStringsAdapter::BeginRead() { mutex_->Lock(); }

void TStringsAdapter::EndRead() { mutex_->Unlock(); }

bool TStringsAdapter::BeginWrite() {
  mutex_->Lock();
  return true;
}

void TStringsAdapter::EndWrite() { mutex_->Unlock(); }

Ref<IStringsEnumerator> TStringsAdapter::GetEnumerator() {
  return std::make_shared<TStringsEnumerator>(SelfRef());
}

namespace {

// The text a tree value stands for in a string list: a string as it is, null as nothing, any
// other value as its JSON text.
QString StorageText(const Ref<IPersistentStorage>& value) {
  if (!value) return QString();
  switch (value->GetType()) {
    case ptString:
      return static_cast<const TPersistentString*>(value->GetImplementor())->Value();
    case ptNull:
      return QString();
    default:
      return value->AsJSon(false, false);
  }
}

}  // namespace

void TStringsAdapter::Load(const Ref<IPersistentStorage>& iSource) {
  Change([&] {
    strings_->Clear();
    if (!iSource) return;
    if (iSource->GetType() == ptArray) {
      auto array = iSource->AsArray();
      for (int i = 0; i < array->GetCount(); ++i) strings_->Add(StorageText(array->GetItem(i)));
    } else if (iSource->GetType() == ptObject) {
      auto object = iSource->AsObject();
      QStringList names;
      object->GetNames(names);
      for (const QString& name : names) {
        auto member = object->GetValue(name);
        if (member && member->GetType() == ptString)
          strings_->SetValue(name, member->AsString()->GetValue());
      }
    }
  });
}

Ref<IPersistentStorage> TStringsAdapter::Save() {
  return Read([&] {
    auto array = CreatePersistentArray();
    for (const auto& e : strings_->Entries()) array->AddString(e.Text);
    return Ref<IPersistentStorage>(array);
  });
}

namespace {

// The entries of a map being loaded, collected before they replace the list's: each name's value
// set in turn as TStringList::SetValue sets it on an unsorted list (a later entry of a name
// replaces an earlier one, an empty value removes it), so that the list changes once for the whole
// map. Every item of a playlist loads one such map.
struct TLoadedMap {
  void Set(const QString& name, const QString& value) {
    if (value.isEmpty()) Remove(name);
    else Put(name % QLatin1Char('=') % value, name.size());  // one allocation, as TStringList::SetValue
  }
  // The same for an entry's text "name=value" made already, with a value.
  void Put(QString text, qsizetype nameLength) {
    const QStringView name = QStringView(text).left(nameLength);
    const size_t index = Find(name);
    // An entry's name is its text up to the first "=", which a name given may hold as well.
    qsizetype stored = 0;
    while (stored < nameLength && name[stored] != u'=') ++stored;
    if (index < entries.size()) {
      entries[index].Text = std::move(text);
      nameLengths[qsizetype(index)] = stored;
    } else {
      entries.push_back({std::move(text), 0});
      nameLengths.append(stored);
    }
  }
  void Remove(QStringView name) {
    const size_t index = Find(name);
    if (index < entries.size()) {
      entries.erase(entries.begin() + std::ptrdiff_t(index));
      nameLengths.remove(qsizetype(index));
    }
  }
  // Names of other lengths differ in any case, so most entries are passed over unread.
  size_t Find(QStringView name) const {
    size_t index = 0;
    for (; index < entries.size(); ++index) {
      const qsizetype length = nameLengths[qsizetype(index)];
      if (length == name.size() &&
          QStringView(entries[index].Text).left(length).compare(name, Qt::CaseInsensitive) == 0)
        break;
    }
    return index;
  }
  std::vector<TStringList::TEntry> entries;
  QVarLengthArray<qsizetype, 8> nameLengths;  // of each entry, in its text
};

// Where ReplaceByMap's entries go: each name and value is set as given, or from the XML engine's
// UTF-8 texts, which an unsorted list takes as one "name=value" text made straight from the bytes.
template <class SetValue>
class TMapSetter {
public:
  TMapSetter(SetValue set, TLoadedMap* loaded) : set_(std::move(set)), loaded_(loaded) {}
  void operator()(const QString& name, const QString& value) { set_(name, value); }
  // The entries of a playlist's items come in the same order item after item, mostly with the
  // same few texts: an entry's text is shared with the one read at its position last.
  void Utf8(const char* name, size_t nameSize, const char* value, size_t valueSize) {
    const size_t position = position_++;
    if (!loaded_ || valueSize == 0) {
      set_(XMLTextToString(name, nameSize), XMLTextToString(value, valueSize));
      return;
    }
    qsizetype nameLength = 0;
    QString text = RecurringXMLEntry(position, name, nameSize, value, valueSize, nameLength);
    loaded_->Put(std::move(text), nameLength);
  }

private:
  SetValue set_;
  TLoadedMap* loaded_;
  size_t position_ = 0;
};

}  // namespace

template <class Entries>
void TStringsAdapter::ReplaceByMap(Entries&& entries) {
  if (strings_->Sorted()) {
    // The order decides which of two equal texts stays: set one by one, as the list does.
    strings_->Clear();
    auto set = [&](const QString& name, const QString& value) { strings_->SetValue(name, value); };
    TMapSetter<decltype(set)> setter(set, nullptr);
    entries(setter);
    return;
  }
  TLoadedMap loaded;
  loaded.entries.reserve(8);
  auto set = [&](const QString& name, const QString& value) { loaded.Set(name, value); };
  TMapSetter<decltype(set)> setter(set, &loaded);
  entries(setter);
  // An empty map loaded into an empty list changes nothing.
  if (!loaded.entries.empty() || strings_->Count() > 0) strings_->SetEntries(std::move(loaded.entries));
}

void TStringsAdapter::LoadMap(const Ref<IPersistentStorage>& iSource) {
  Change([&] {
    // The map is read where the caller holds it, without a reference taken.
    const TPersistentObject* object = nullptr;
    if (iSource) {
      TPersistentStorage* node = iSource->GetImplementor();
      if (node->Type() == ptObject) {
        object = static_cast<const TPersistentObject*>(node);
      } else {
        try {
          iSource->AsObject();  // refused as the cast refuses it
        } catch (...) {
          strings_->Clear();
          throw;
        }
      }
    }
    ReplaceByMap([&](auto&& set) {
      if (!object) return;
      // A string member's text is read where the node holds it: a copy would take and drop a
      // locked count for every attribute of every item loaded.
      for (const auto& member : object->Members()) {
        const TPersistentStorage* node = member.node ? member.node->GetImplementor() : nullptr;
        if (node && node->Type() == ptString) set(member.name, static_cast<const TPersistentString*>(node)->Value());
        else set(member.name, StorageText(member.node));
      }
    });
  });
}

TStringsAdapter::TSortedEntries TStringsAdapter::SortedEntries() const {
  // As a sorted list keeps them: a stable sort puts the first of equal texts first, and the later
  // ones are dropped.
  TSortedEntries sorted;
  for (const auto& e : strings_->Entries()) sorted.append(&e);
  auto before = [](const auto* a, const auto* b) { return CompareListText(a->Text, b->Text) < 0; };
  if (sorted.size() <= 16) {
    // Most maps saved are an item's few attributes: sorted where they are (stably, as below), since
    // the library's stable sort takes a buffer from the heap for any size.
    for (qsizetype i = 1; i < sorted.size(); ++i) {
      const TStringList::TEntry* e = sorted[i];
      qsizetype j = i;
      for (; j > 0 && before(e, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
      sorted[j] = e;
    }
  } else {
    std::stable_sort(sorted.begin(), sorted.end(), before);
  }
  qsizetype kept = 0;
  for (qsizetype i = 0; i < sorted.size(); ++i)
    if (kept == 0 || CompareListText(sorted[kept - 1]->Text, sorted[i]->Text) != 0) sorted[kept++] = sorted[i];
  sorted.resize(kept);
  return sorted;
}

std::vector<TStringList::TEntry> TStringsAdapter::SortedCopy() {
  return Read([&] {
    std::vector<TStringList::TEntry> copy;
    for (const TStringList::TEntry* e : SortedEntries()) copy.push_back(*e);
    return copy;
  });
}

namespace {

// The text after `from` as a text of its own that shares the whole text's characters instead of
// copying them: the end of a text is where it always ends (its terminating null), and a change to
// either text copies the characters first, as for any shared text. Saving an item's attribute map
// makes one value per entry, and a copy of each cost an allocation and a free.
QString SharedTail(const QString& text, qsizetype from) {
  if (from >= text.size()) return text.mid(from);
  QString::DataPointer tail = text.data_ptr();
  tail.setBegin(tail.data() + from);
  tail.size -= from;
  return QString(std::move(tail));
}

// The name of an entry as a text of its own. A program's attribute maps use a handful of names
// over and over (every item of a playlist has the same few), so the names last made on this
// thread are kept and shared instead of allocating the same name for every map. They are the
// process's kept texts where the table keeps them: those take no count when copied and leave the
// saved map nothing to release for them.
QString SharedName(QStringView name) {
  constexpr size_t kKept = 8;
  thread_local std::array<QString, kKept> kept;
  thread_local size_t next = 0;
  for (const QString& k : kept)
    if (k.size() == name.size() && !k.isNull() && std::equal(name.begin(), name.end(), k.begin())) return k;
  QString made = name.isEmpty() ? QString() : KeptText(name, TTextKind::Name);
  if (made.isNull()) made = name.toString();
  kept[next] = made;
  next = (next + 1) % kKept;
  return made;
}

}  // namespace

Ref<IPersistentObject> TStringsAdapter::SaveMap() {
  // In the tree of the object saving the map, when it offers its arena.
  TNodeArena* const arena = TTreeArenaOffer::Take();
  auto object = MakeNode<TPersistentObject>(arena, arena);
  // A small map whose names differ even ignoring case (as the item attributes do) loses no
  // entry to the sorted copy below and holds no name twice, so the order of its entries does not
  // matter: the members go to the object sorted by name directly. Loading and saving playlists
  // writes one such map per item.
  constexpr size_t kDirectLimit = 8;
  const bool direct = Read([&] {
    const auto& entries = strings_->Entries();
    if (entries.size() > kDirectLimit) return false;
    TMemberMap::TMembers members{TArenaAllocator<TMemberMap::TMember>(arena)};
    members.reserve(entries.size());
    for (const auto& e : entries) {
      const qsizetype eq = e.Text.indexOf(QLatin1Char('='));
      QString name = eq >= 0 ? SharedName(QStringView(e.Text).left(eq)) : QString();
      for (const auto& m : members)
        if (QString::compare(m.name, name, Qt::CaseInsensitive) == 0) return false;
      members.push_back({std::move(name), TreeNode<TPersistentString>(arena, eq >= 0 ? SharedTail(e.Text, eq + 1) : QString())});
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return CompareCodeUnits(a.name, b.name) < 0; });
    ObjectNode(*object).AdoptSorted(std::move(members));
    return true;
  });
  if (direct) return object;
  const auto entries = SortedCopy();
  for (const auto& e : entries) {
    const qsizetype eq = e.Text.indexOf(QLatin1Char('='));
    object->PutString(eq >= 0 ? e.Text.left(eq) : QString(), eq >= 0 ? e.Text.mid(eq + 1) : QString());
  }
  return object;
}

namespace {

// One entry that cannot be read does not abandon the rest of a load: it is skipped and logged.
template <class F>
void ReadXMLItem(const TXMLElementView& item, F&& read) {
  try {
    read();
  } catch (const std::exception& e) {
    LogFrameworkError(QStringLiteral("String list: skipped the XML element \"%1\": %2")
                          .arg(QString::fromUtf8(item.Name()), ErrorText(e)));
  }
}

}  // namespace

// Lists are read through views of their elements, with the tags as UTF-8 bytes: every item of a
// playlist holds its attributes as such a list.
void TStringsAdapter::LoadFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag) {
  const QByteArray itemTag = iItemTag.toUtf8();
  Change([&] {
    strings_->Clear();
    if (!iXML) return;
    for (TXMLElementView child = iXML->GetView().FirstChildElement(); child; child = child.NextSiblingElement()) {
      if (!itemTag.isEmpty() && !child.NameIs(itemTag.constData())) continue;
      ReadXMLItem(child, [&] { strings_->Add(child.Text()); });
    }
  });
}

Ref<ISXMLNode> TStringsAdapter::SaveToXML(const Ref<ISXMLDocument>& iDocument,
                                          const QString& iElementName, const QString& iItemTag) {
  auto element = iDocument->CreateElement(iElementName);
  WriteXMLItems(TXMLElementWriter::Of(*element), iItemTag.toUtf8().constData());
  return element;
}

void TStringsAdapter::AppendToXML(const TXMLElementWriter& iParent, const char* iElementName, const char* iItemTag) {
  WriteXMLItems(iParent.AddChild(iElementName), iItemTag);
}

void TStringsAdapter::WriteXMLItems(const TXMLElementWriter& iElement, const char* iItemTag) {
  Read([&] {
    for (const auto& e : strings_->Entries()) iElement.AddChild(iItemTag, e.Text);
  });
}

void TStringsAdapter::LoadMapFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag,
                                     const QString& iNameTag, const QString& iValueTag,
                                     bool iUseAttributes) {
  if (!iXML) {
    Clear();
    return;
  }
  LoadMapFromXMLView(iXML->GetView(), iItemTag.toUtf8().constData(), iNameTag.toUtf8().constData(),
                     iValueTag.toUtf8().constData(), iUseAttributes);
}

void TStringsAdapter::LoadMapFromXMLView(const TXMLElementView& iElement, const char* iItemTag,
                                         const char* iNameTag, const char* iValueTag, bool iUseAttributes) {
  Change([&] {
    ReplaceByMap([&](auto&& set) {
      for (TXMLElementView item = iElement.FirstChildElement(iItemTag); item; item = item.NextSiblingElement(iItemTag)) {
        ReadXMLItem(item, [&] {
          auto setUtf8 = [&set](const char* name, auto value) {
            if (name[0] == '\0') return;
            const char* valueText = value();
            set.Utf8(name, std::strlen(name), valueText, std::strlen(valueText));
          };
          if (iUseAttributes) {
            setUtf8(item.Attribute(iNameTag), [&] { return item.Attribute(iValueTag); });
            return;
          }
          // The last name and value elements count.
          TXMLElementView nameNode, valueNode;
          item.LastChildElements(iNameTag, iValueTag, nameNode, valueNode);
          if (!nameNode || !valueNode) return;
          setUtf8(nameNode.ElementTextUtf8(), [&] { return valueNode.ElementTextUtf8(); });
        });
      }
    });
  });
}

Ref<ISXMLNode> TStringsAdapter::SaveMapAsXML(const Ref<ISXMLDocument>& iDocument,
                                             const QString& iNodeName, const QString& iItemTag,
                                             const QString& iNameTag, const QString& iValueTag,
                                             bool iUseAttributes) {
  auto element = iDocument->CreateElement(iNodeName);
  WriteXMLMapItems(TXMLElementWriter::Of(*element), iItemTag.toUtf8().constData(), iNameTag.toUtf8().constData(),
                   iValueTag.toUtf8().constData(), iUseAttributes);
  return element;
}

void TStringsAdapter::AppendMapToXML(const TXMLElementWriter& iParent, const char* iNodeName, const char* iItemTag,
                                     const char* iNameTag, const char* iValueTag, bool iUseAttributes) {
  WriteXMLMapItems(iParent.AddChild(iNodeName), iItemTag, iNameTag, iValueTag, iUseAttributes);
}

void TStringsAdapter::WriteXMLMapItems(const TXMLElementWriter& iElement, const char* iItemTag, const char* iNameTag,
                                       const char* iValueTag, bool iUseAttributes) {
  // Written from the entries where they are, under the read lock, not from a copy: every saved
  // item writes its attributes here.
  Read([&] {
    for (const TStringList::TEntry* e : SortedEntries()) {
      const qsizetype eq = e->Text.indexOf(QLatin1Char('='));
      if (eq <= 0) continue;  // no name
      const QStringView name = QStringView(e->Text).left(eq), value = QStringView(e->Text).mid(eq + 1);
      const TXMLElementWriter item = iElement.AddChild(iItemTag);
      if (iUseAttributes) {
        item.SetAttribute(iNameTag, name);
        item.SetAttribute(iValueTag, value);
      } else {
        item.AddChild(iNameTag, name);
        item.AddChild(iValueTag, value);
      }
    }
  });
}

TStringsEnumerator::TStringsEnumerator(Ref<IStrings> list) : list_(std::move(list)) {
  list_->BeginRead();
}

TStringsEnumerator::~TStringsEnumerator() {
  try {
    list_->EndRead();
  } catch (const std::exception& e) {
    // Released on a thread that does not hold the lock: say so rather than end the program.
    LogFrameworkError(QStringLiteral("String list enumerator released on the wrong thread: %1")
                          .arg(ErrorText(e)));
  }
}

QString TStringsEnumerator::GetCurrent() { return list_->GetItem(index_); }

bool TStringsEnumerator::MoveNext() { return ++index_ < list_->GetCount(); }

}  // namespace velora
