/*
 * Describes classes through descriptors linked by parent pointers, and answers questions about
 * them in two ways. The ID, description, category, priority and colour come from a record that
 * GetClassAttributes fills once from the class's own attributes. FindInherited and
 * EnumClassAttributes instead walk the raw attributes up the parent chain on each call. The
 * descriptor names come from ClassNameOf, which caches demangled type names per thread and, behind
 * a mutex, for the whole process.
 */
#include "framework/class_attributes.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "framework/translate.h"

namespace velora {

TClassInfo::TClassInfo(QString className, const TClassInfo* parent,
                       std::vector<TClassAttribute> attributes, const std::type_info* type)
    : className_(std::move(className)), type_(type), parent_(parent), attributes_(std::move(attributes)) {}

namespace {

// Searching backwards from the first "<" finds the last "::" of the class's own scope:
// "velora::TBox<velora::TItem>" becomes "TBox<velora::TItem>". Without a "<", the search starts at
// the end of the name.
QString DemangledClassName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
  // The demangler allocates its result with malloc and leaves it to the caller; name already holds
  // its own copy. Freeing null after a failure does nothing.
  std::free(demangled);
  // Drop the namespaces of the class itself (not those inside template arguments).
  qsizetype angle = name.indexOf(u'<');
  qsizetype scope = name.lastIndexOf(QStringLiteral("::"), angle < 0 ? -1 : angle);
  return scope < 0 ? name : name.mid(scope + 2);
}

}  // namespace

QString TClassInfo::ClassNameOf(const std::type_info& type) {
  // Every object asks once for its class name (queues are named after their owner's class), and
  // objects are made by the ten thousand when a playlist loads: demangle each type only once.
  // Each thread also keeps the last few answers by the address of the type's descriptor, so that
  // the usual case takes neither the lock nor a hash of the mangled name.
  struct TRecent {
    const std::type_info* type = nullptr;
    QString name;
  };
  constexpr size_t kRecent = 8;
  thread_local TRecent recent[kRecent];
  // The low four address bits are dropped before choosing a slot: 0x1230 gives 0x123, and 0x123 %
  // 8 is slot 3. Two types sharing a slot merely overwrite each other and fall back to the map.
  TRecent& slot = recent[(reinterpret_cast<uintptr_t>(&type) >> 4) % kRecent];
  if (slot.type == &type) return slot.name;
  static std::mutex mutex;
  static std::unordered_map<std::type_index, QString> names;
  QString name;
  {
    std::lock_guard lock(mutex);
    auto it = names.find(std::type_index(type));
    // Demangling happens under the lock, so two threads asking for a new type at once do not both
    // do it.
    if (it == names.end()) it = names.emplace(std::type_index(type), DemangledClassName(type)).first;
    name = it->second;
  }
  slot.type = &type;
  slot.name = name;
  return name;
}

bool TClassInfo::InheritsFrom(const TClassInfo& ancestor) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    if (c == &ancestor) return true;
  return false;
}

const TClassAttributes& TClassInfo::GetClassAttributes() const {
  // Pairs with the release store below: a thread that reads true here also sees the finished
  // record.
  if (recordReady_.load(std::memory_order_acquire)) return record_;
  std::call_once(built_, [this] {
    for (const TClassAttribute& a : attributes_) {
      switch (a.Kind) {
        // When a single-valued kind is declared twice, the last one wins here, whereas
        // FindInherited returns the first.
        case TClassAttributeKind::ClassID: record_.ID = a.Text; break;
        case TClassAttributeKind::OtherClassID: record_.OtherIDs << a.Text; break;
        case TClassAttributeKind::ClassDescription: record_.Description = Translate(a.Text); break;
        case TClassAttributeKind::ClassCategory: record_.Category = Translate(a.Text); break;
        case TClassAttributeKind::ClassPriority: record_.Priority = int(a.Number); break;
        case TClassAttributeKind::ClassColor: record_.Color = TColor(a.Number); break;
        default: break;
      }
    }
    recordReady_.store(true, std::memory_order_release);
  });
  return record_;
}

QString TClassInfo::GetClassID() const {
  const QString& id = GetClassAttributes().ID;
  return id.isEmpty() ? className_ : id;
}

QString TClassInfo::GetClassDescription() const {
  const QString& description = GetClassAttributes().Description;
  return description.isEmpty() ? className_ : description;
}

QString TClassInfo::GetClassTypeDescription() const {
  const TClassAttribute* a = FindInherited(TClassAttributeKind::ClassTypeDescription);
  return a ? a->Text : QStringLiteral("Unknown");
}

bool TClassInfo::SupportsClassID(const QString& id) const {
  // GetClassID falls back to the class name, so a class that declares no ID accepts its own name
  // here.
  if (id == GetClassID()) return true;
  return GetClassAttributes().OtherIDs.contains(id, Qt::CaseInsensitive);
}

const TClassAttribute* TClassInfo::FindInherited(TClassAttributeKind kind,
                                                 const QString& name) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const TClassAttribute& a : c->attributes_)
      if (a.Kind == kind && (kind != TClassAttributeKind::Custom || a.Name == name)) return &a;
  return nullptr;
}

// The return leaves both loops. A parent's attribute is visited even when a descendant has
// declared the same kind.
void TClassInfo::EnumClassAttributes(const std::function<bool(const TClassAttribute&)>& visit) const {
  for (const TClassInfo* c = this; c; c = c->parent_)
    for (const TClassAttribute& a : c->attributes_)
      if (!visit(a)) return;
}

}  // namespace velora
