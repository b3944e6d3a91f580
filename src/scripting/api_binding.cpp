/*
 * Holds the process-wide tables that map script interface and method names to native entries, and
 * answers the engine's calls and interface queries on a native object from them. The tables are
 * filled while the singleton is constructed, and later by Extend under the exclusive lock; lookups
 * take the shared lock. A call finds its entry, notes the object it runs on for this thread, runs
 * the entry and turns certain native exceptions into errors with a script class. The rest converts
 * variants, rectangles, points, text and string lists between script values and Qt types.
 */
#include "scripting/api_binding.h"

#include <QtGlobal>

#include <array>

#include "application/db_errors.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "script/standard.h"
#include "scripting/api_units.h"

namespace velora::scripting {

void RegisterApiTables();

namespace {
// Folds case, so lookups ignore how a script spells a name: "IStrings" and "GetCount" give
// "istrings.getcount". With an empty method the key is the interface name plus a dot, the form
// fTestsByName uses. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string Key(const std::string& iInterface, const std::string& iMethod) {
  std::string key = iInterface + "." + iMethod;
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return key;
}
}  // namespace

TApiTables& TApiTables::Get() {
  static TApiTables tables;
  return tables;
}

TApiTables::TApiTables() {
  // The root interface: every object is one.
  fTestsByGuid["{00000000-0000-0000-C000-000000000046}"] = [](IInterface&) { return true; };
  Construct();
}

void TApiTables::Construct() {
  // While fBuilding is set, Building() returns this object. Without it, a registration would call
  // Get() again while its static is still being initialised.
  fBuilding = this;
  RegisterApiTables();
  fBuilding = nullptr;
}

void TApiTables::AddMethod(const std::string& iInterface, const std::string& iMethod, TApiThunk iThunk) {
  fMethods[Key(iInterface, iMethod)] = std::move(iThunk);
}

// The interface's declaration must already be known, since its GUID comes from there.
void TApiTables::AddInterface(const std::string& iInterface, std::function<bool(IInterface&)> iTest) {
  std::string guid = DeclaredGuid(iInterface);
  Q_ASSERT(!guid.empty());
  fGuidsByName[iInterface] = guid;
  // Stored before iTest may be widened below, so a query by name still tells apart two interfaces
  // that share a GUID.
  fTestsByName[Key(iInterface, {})] = iTest;
  // Of two interfaces that share a GUID, an object of either passes the test by GUID alone.
  if (auto earlier = fTestsByGuid.find(guid); earlier != fTestsByGuid.end() && earlier->second) {
    iTest = [first = earlier->second, second = std::move(iTest)](IInterface& o) { return first(o) || second(o); };
  }
  fTestsByGuid[guid] = std::move(iTest);
}

void TApiTables::Extend(const std::string& iKey, const std::function<void()>& iFill) {
  {
    // Cheap check for the usual case of a key already added. The shared lock must be released
    // before the exclusive one is taken.
    std::shared_lock hold(fLock);
    if (fExtensions.count(iKey)) return;
  }
  std::unique_lock hold(fLock);
  // Another thread may have added the key between the two locks, so the insertion itself decides
  // who fills.
  if (!fExtensions.insert(iKey).second) return;
  fBuilding = this;
  // Runs with the exclusive lock held: iFill may add entries, which take no lock, but must not
  // call FindMethod, HasInterface or Supports, which would lock again on the same thread.
  iFill();
  fBuilding = nullptr;
}

// Entries are only ever added, so what FindMethod returns stays valid after the lock is let go,
// and so do the entries a thread keeps of its recent finds: a script's loop calls the same few
// methods again and again, and two comparisons of names cost less than a key and a search.
const TApiThunk* TApiTables::FindMethod(const std::string& iInterface, const std::string& iMethod) const {
  struct TRecent {
    std::string interfaceName, method;
    const TApiThunk* thunk = nullptr;
  };
  thread_local std::array<TRecent, 8> recent;
  thread_local size_t next = 0;
  // Compares exact spelling, so the same method written in another case misses here and is found
  // through the folded key.
  for (const TRecent& r : recent)
    if (r.thunk && r.method == iMethod && r.interfaceName == iInterface) return r.thunk;
  const TApiThunk* thunk = nullptr;
  {
    std::shared_lock hold(fLock);
    auto found = fMethods.find(Key(iInterface, iMethod));
    if (found != fMethods.end()) thunk = &found->second;
  }
  // Misses are not remembered, so a method that Extend adds later is found. The slots are reused
  // in turn, 0 to 7 and then 0 again.
  if (thunk) {
    recent[next] = {iInterface, iMethod, thunk};
    next = (next + 1) % recent.size();
  }
  return thunk;
}

bool TApiTables::Supports(const std::string& iGuid, IInterface& iObject) const {
  std::shared_lock hold(fLock);
  auto found = fTestsByGuid.find(iGuid);
  return found != fTestsByGuid.end() && found->second(iObject);
}

bool TApiTables::SupportsInterface(const std::string& iGuid, const std::string& iName, IInterface& iObject) const {
  {
    // The inner scope ends this lock before Supports takes its own; a thread must not lock the
    // same shared_mutex twice.
    std::shared_lock hold(fLock);
    if (auto found = fTestsByName.find(Key(iName, {})); found != fTestsByName.end()) return found->second(iObject);
  }
  return Supports(iGuid, iObject);
}

bool TApiTables::HasInterface(const std::string& iInterface) const {
  std::shared_lock hold(fLock);
  return fGuidsByName.count(iInterface) > 0;
}

TApiTables* TApiTables::fBuilding = nullptr;

bool TApiObject::Supports(const std::string& iGuid) const { return TApiTables::Get().Supports(iGuid, *fNative); }

bool TApiObject::SupportsInterface(const std::string& iGuid, const std::string& iName) const {
  return TApiTables::Get().SupportsInterface(iGuid, iName, *fNative);
}

namespace {
// The errors a script can tell apart by class: a range error (every program knows the class), and
// those of the database layer (when its program has the classes, see the database types unit);
// everything else reaches the script as an `Exception`.
const char* ScriptClassOf(const Exception& e) {
  if (dynamic_cast<const ERangeError*>(&e)) return "ERangeError";
  // Decided before the class name is looked at: code 403 becomes EAccessDenied, and other backend
  // codes give null, so Call rethrows the original exception.
  if (auto* backend = dynamic_cast<const EDBBackendException*>(&e)) return backend->Code == 403 ? "EAccessDenied" : nullptr;
  static const char* const kNamed[] = {"EStorageNotFound", "EAccessDenied", "EInvalidRequest",
                                       "ERequestError",    "EFileExists",   "EInvalidItem"};
  const QString name = e.ClassName();
  for (const char* named : kNamed)
    if (name == QLatin1String(named)) return named;
  return nullptr;
}
}  // namespace

namespace {
thread_local const Ref<IInterface>* tCallee = nullptr;
}  // namespace

// Returns a reference of its own, so the caller can keep the object after the method ends.
Ref<IInterface> TApiObject::Callee() { return tCallee ? *tCallee : nullptr; }

bool TApiObject::Call(const std::string& iInterface, const std::string& iMethod, script::NativeCall& iCall) {
  const TApiThunk* thunk = TApiTables::Get().FindMethod(iInterface, iMethod);
  if (!thunk) return false;
  // Restores the previous callee on return and on exception, so a native method that leads to
  // another Call on this thread sees its own object again afterwards.
  struct TCallee {
    const Ref<IInterface>* outer;
    explicit TCallee(const Ref<IInterface>* self) : outer(tCallee) { tCallee = self; }
    ~TCallee() { tCallee = outer; }
  } callee(&fNative);
  try {
    (*thunk)(*fNative, iCall);
  } catch (const Exception& e) {
    const char* named = ScriptClassOf(e);
    if (!named) throw;
    throw script::NativeError{e.what(), named};
  }
  return true;
}

QStringList LinesOf(const Ref<IStrings>& iStrings) {
  QStringList lines;
  if (!iStrings) return lines;
  for (int i = 0; i < iStrings->GetCount(); ++i) lines << iStrings->GetItem(i);
  return lines;
}

}  // namespace velora::scripting

namespace velora::scripting {

namespace {
// A missing record or a field past its end reads as 0. The cast is unchecked, so the value must
// hold an array object or nothing.
int64_t Field(const script::Value& record, size_t i) {
  auto* fields = static_cast<const script::ArrObj*>(record.o);
  return fields && i < fields->v.size() ? fields->v[i].i : 0;
}
script::Value Record(std::initializer_list<int64_t> values) {
  auto* fields = new script::ArrObj;
  for (int64_t v : values) fields->v.push_back(script::Value::Int(v));
  return script::Value::Own(fields);
}
}  // namespace

QVariant TApiConv<QVariant>::From(script::NativeCall& c, int i) {
  const script::Value& v = c.Arg(i);
  auto* var = static_cast<const script::VarObj*>(v.o);
  if (!var) return {};
  switch (var->kind) {
    case script::VarKind::Empty: return {};
    case script::VarKind::Int: return QVariant::fromValue<qlonglong>(var->v.i);
    case script::VarKind::Float: return var->v.d;
    case script::VarKind::Bool: return var->v.i != 0;
    case script::VarKind::Str: return QString::fromStdString(script::Str(var->v));
  }
  return {};
}

script::Value TApiConv<QVariant>::Make(const QVariant& v) {
  auto* var = new script::VarObj;
  switch (v.typeId()) {
    case QMetaType::UnknownType: break;
    case QMetaType::Bool:
      var->kind = script::VarKind::Bool;
      var->v.i = v.toBool() ? 1 : 0;
      break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      var->kind = script::VarKind::Int;
      var->v.i = v.toLongLong();
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      var->kind = script::VarKind::Float;
      var->v.d = v.toDouble();
      break;
    default:
      // A typed variant without a value stays Empty; other types travel as their toString text.
      if (v.isNull()) break;
      var->kind = script::VarKind::Str;
      var->v = script::MakeStr(v.toString().toStdString());
  }
  return script::Value::Own(var);
}

QRect TApiConv<QRect>::From(script::NativeCall& c, int i) {
  const script::Value& v = c.Arg(i);
  // Script rectangles exclude Right and Bottom, while QRect's corner point is its last pixel. (10,
  // 20, 110, 70) becomes corners (10, 20) and (109, 69), width 100 and height 50; Return adds the
  // width and height back to give 110 and 70.
  return QRect(QPoint(int(Field(v, 0)), int(Field(v, 1))), QPoint(int(Field(v, 2)) - 1, int(Field(v, 3)) - 1));
}
void TApiConv<QRect>::Return(script::NativeCall& c, const QRect& v) {
  c.Result() = Record({v.left(), v.top(), v.left() + v.width(), v.top() + v.height()});
}
void TApiConv<QRect>::Store(script::NativeCall& c, int i, const QRect& v) {
  c.Arg(i) = Record({v.left(), v.top(), v.left() + v.width(), v.top() + v.height()});
}
QPoint TApiConv<QPoint>::From(script::NativeCall& c, int i) {
  const script::Value& v = c.Arg(i);
  return QPoint(int(Field(v, 0)), int(Field(v, 1)));
}
void TApiConv<QPoint>::Return(script::NativeCall& c, const QPoint& v) { c.Result() = Record({v.x(), v.y()}); }
void TApiConv<QPoint>::Store(script::NativeCall& c, int i, const QPoint& v) { c.Arg(i) = Record({v.x(), v.y()}); }

QString TApiConv<QString>::From(script::NativeCall& c, int i) {
  const script::Value& v = c.Arg(i);
  // An object that is not a string is taken as a GUID record and passed on as its text.
  if (v.o && !dynamic_cast<const script::StrObj*>(v.o)) return QString::fromStdString(script::GuidText(v));
  return QString::fromStdString(c.String(i));
}

QStringList TApiConv<QStringList>::From(script::NativeCall& c, int i) {
  QStringList result;
  // A nil array gives an empty list.
  if (const auto* array = static_cast<const script::ArrObj*>(c.Arg(i).o))
    for (const script::Value& v : array->v) result << QString::fromStdString(script::Str(v));
  return result;
}

script::Value TApiConv<QStringList>::Make(const QStringList& v) {
  auto* array = new script::ArrObj;
  for (const QString& line : v) array->v.push_back(script::MakeStr(line.toStdString()));
  return script::Value::Own(array);
}

}  // namespace velora::scripting
