// How scripts reach the system's objects: a script interface value holds a `TApiObject`, which
// keeps the native reference and answers the engine's calls by name from one table of native
// entries per declared interface. Each entry is made by `Bind` from a member-function pointer:
// the parameters and the result convert by their C++ types (integers, booleans and enumerations
// as integers, floats, QString as UTF-8 text, the system's sets as bit sets with member n at bit
// n, TDateTime/TTimeValue as the floats they are, references to interfaces as script interface
// values), so no method has hand-written glue unless its shape needs it.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/enum_helpers.h"
#include "framework/interface.h"
#include "script/engine.h"
#include "script/value.h"

namespace velora {
class IStrings;
}

namespace velora::scripting {

// The native object behind a script interface value.
class TApiObject : public script::ScriptObject {
public:
  explicit TApiObject(Ref<IInterface> iNative) : fNative(std::move(iNative)) {}
  bool Supports(const std::string& iGuid) const override;
  bool SupportsInterface(const std::string& iGuid, const std::string& iName) const override;
  bool Call(const std::string& iInterface, const std::string& iMethod, script::NativeCall& iCall) override;
  const Ref<IInterface>& Native() const { return fNative; }
  // The native object whose method runs on this thread now (null outside a method), for entries
  // that must keep a reference to it.
  static Ref<IInterface> Callee();

private:
  Ref<IInterface> fNative;
};

// A script interface value for a native reference; null for null.
template <class T>
std::shared_ptr<script::ScriptObject> Wrap(const Ref<T>& iNative) {
  if (!iNative) return nullptr;
  return std::make_shared<TApiObject>(std::dynamic_pointer_cast<IInterface>(iNative));
}

// A script interface value (an argument or a result) for a native reference; nil for null.
inline script::Value InterfaceValue(const Ref<IInterface>& iNative) {
  if (!iNative) return script::Value{};
  auto* o = new script::IntfObj;
  o->object = Wrap(iNative);
  return script::Value::Own(o);
}

// The native object of argument i as T; null for nil or an object of another kind.
template <class T>
Ref<T> Unwrap(const script::NativeCall& c, int i) {
  auto object = std::dynamic_pointer_cast<TApiObject>(c.Object(i));
  return object ? std::dynamic_pointer_cast<T>(object->Native()) : nullptr;
}

// The same for an interface value held elsewhere (a record's field, say).
template <class T>
Ref<T> NativeOf(const script::Value& v) {
  auto* intf = static_cast<const script::IntfObj*>(v.o);
  auto object = intf ? std::dynamic_pointer_cast<TApiObject>(intf->object) : nullptr;
  return object ? std::dynamic_pointer_cast<T>(object->Native()) : nullptr;
}

// The lines of a string list; none for nil.
QStringList LinesOf(const Ref<IStrings>& iStrings);

// A native entry: the object (already known to be of the declaring interface's native kind) and
// the call.
using TApiThunk = std::function<void(IInterface& iSelf, script::NativeCall& iCall)>;

// The tables: the native entry of each (interface, method) and the native test of each declared
// interface ("as" asks it with the interface's GUID).
class TApiTables {
public:
  static TApiTables& Get();
  // The tables while they are being filled (the registration adds to them before Get returns).
  static TApiTables& Building() { return fBuilding ? *fBuilding : Get(); }
  void AddMethod(const std::string& iInterface, const std::string& iMethod, TApiThunk iThunk);
  void AddInterface(const std::string& iInterface, std::function<bool(IInterface&)> iTest);
  const TApiThunk* FindMethod(const std::string& iInterface, const std::string& iMethod) const;
  bool Supports(const std::string& iGuid, IInterface& iObject) const;
  // By the interface's name when it is bound (two declared interfaces may share a GUID), else by
  // the GUID.
  bool SupportsInterface(const std::string& iGuid, const std::string& iName, IInterface& iObject) const;
  bool HasMethod(const std::string& iInterface, const std::string& iMethod) const {
    return FindMethod(iInterface, iMethod) != nullptr;
  }
  bool HasInterface(const std::string& iInterface) const;
  // Adds the entries of a module's interfaces, once per process for each key: `iFill` binds them
  // as the shared API's own are bound (their GUIDs come from the module's units, which must have
  // been parsed). Safe while other threads run scripts.
  void Extend(const std::string& iKey, const std::function<void()>& iFill);

private:
  TApiTables();
  void Construct();
  static TApiTables* fBuilding;
  std::map<std::string, TApiThunk> fMethods;
  std::map<std::string, std::function<bool(IInterface&)>> fTestsByGuid;
  std::map<std::string, std::function<bool(IInterface&)>> fTestsByName;
  std::map<std::string, std::string> fGuidsByName;
  std::set<std::string> fExtensions;
  mutable std::shared_mutex fLock;
};

// ---- conversions of parameters and results by their C++ type ----

template <class T, class = void>
struct TApiConv;

template <class T>
struct TApiConv<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
  static T From(script::NativeCall& c, int i) { return static_cast<T>(c.Int(i)); }
  static void Return(script::NativeCall& c, T v) { c.ReturnInt(static_cast<int64_t>(v)); }
  static void Store(script::NativeCall& c, int i, T v) { c.Arg(i).i = static_cast<int64_t>(v); }
};

template <class T>
struct TApiConv<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static T From(script::NativeCall& c, int i) { return static_cast<T>(c.Float(i)); }
  static void Return(script::NativeCall& c, T v) { c.ReturnFloat(static_cast<double>(v)); }
  static void Store(script::NativeCall& c, int i, T v) { c.Arg(i).d = static_cast<double>(v); }
};

template <>
struct TApiConv<QString> {
  // A TGUID argument (a record) reaches native code as its text, which is how GUIDs are held
  // natively.
  static QString From(script::NativeCall& c, int i);
  static void Return(script::NativeCall& c, const QString& v) { c.ReturnString(v.toStdString()); }
  static void Store(script::NativeCall& c, int i, const QString& v) { c.Arg(i) = script::MakeStr(v.toStdString()); }
};

template <class E>
struct TApiConv<TSet<E>> {
  static TSet<E> From(script::NativeCall& c, int i) {
    const script::Value& v = c.Arg(i);
    uint32_t bits = 0;
    if (v.o) {
      const auto& set = static_cast<const script::SetObj*>(v.o)->b;
      for (int n = 0; n < 32; ++n)
        if (set[n]) bits |= 1u << n;
    }
    return TSet<E>::FromBits(bits);
  }
  static script::Value Make(TSet<E> v) {
    auto* set = new script::SetObj;
    for (int n = 0; n < 32; ++n)
      if (v.Bits() >> n & 1u) set->b.set(n);
    return script::Value::Own(set);
  }
  static void Return(script::NativeCall& c, TSet<E> v) { c.Result() = Make(v); }
  static void Store(script::NativeCall& c, int i, TSet<E> v) { c.Arg(i) = Make(v); }
};

template <class T>
struct TApiConv<Ref<T>> {
  static Ref<T> From(script::NativeCall& c, int i) { return Unwrap<T>(c, i); }
  static void Return(script::NativeCall& c, const Ref<T>& v) { c.ReturnObject(Wrap(v)); }
  static void Store(script::NativeCall& c, int i, const Ref<T>& v) {
    script::Value result;
    script::NativeCall(nullptr, nullptr, 0, 0, &result).ReturnObject(Wrap(v));
    c.Arg(i) = std::move(result);
  }
};

// AnsiString, RawByteString and UTF8String are the bytes as they are.
template <>
struct TApiConv<QByteArray> {
  static QByteArray From(script::NativeCall& c, int i) { return QByteArray::fromStdString(c.String(i)); }
  static void Return(script::NativeCall& c, const QByteArray& v) { c.ReturnString(v.toStdString()); }
  static void Store(script::NativeCall& c, int i, const QByteArray& v) { c.Arg(i) = script::MakeStr(v.toStdString()); }
};

// A Char is its code.
template <>
struct TApiConv<QChar> {
  static QChar From(script::NativeCall& c, int i) { return QChar(char16_t(c.Int(i))); }
  static void Return(script::NativeCall& c, QChar v) { c.ReturnInt(v.unicode()); }
  static void Store(script::NativeCall& c, int i, QChar v) { c.Arg(i).i = v.unicode(); }
};

// Sets of up to 256 members (sets of bytes) as they are.
template <>
struct TApiConv<std::bitset<256>> {
  static std::bitset<256> From(script::NativeCall& c, int i) {
    const script::Value& v = c.Arg(i);
    return v.o ? static_cast<const script::SetObj*>(v.o)->b : std::bitset<256>();
  }
  static script::Value Make(const std::bitset<256>& v) {
    auto* set = new script::SetObj;
    set->b = v;
    return script::Value::Own(set);
  }
  static void Return(script::NativeCall& c, const std::bitset<256>& v) { c.Result() = Make(v); }
  static void Store(script::NativeCall& c, int i, const std::bitset<256>& v) { c.Arg(i) = Make(v); }
};

// Variants: empty, integer, float, boolean or text, both ways.
template <>
struct TApiConv<QVariant> {
  static QVariant From(script::NativeCall& c, int i);
  static script::Value Make(const QVariant& v);
  static void Return(script::NativeCall& c, const QVariant& v) { c.Result() = Make(v); }
  static void Store(script::NativeCall& c, int i, const QVariant& v) { c.Arg(i) = Make(v); }
};

// Open and dynamic arrays of strings are string lists natively.
template <>
struct TApiConv<QStringList> {
  static QStringList From(script::NativeCall& c, int i);
  static script::Value Make(const QStringList& v);
  static void Return(script::NativeCall& c, const QStringList& v) { c.Result() = Make(v); }
  static void Store(script::NativeCall& c, int i, const QStringList& v) { c.Arg(i) = Make(v); }
};

// Arrays of interfaces, numbers and enumerations (the device arrays, an envelope's points, the
// player states) are vectors of their elements.
template <class T>
struct TApiConv<std::vector<T>> {
  static T Element(const script::Value& v) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      return static_cast<T>(v.i);
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(v.d);
    } else {
      return NativeOf<typename T::element_type>(v);
    }
  }
  static script::Value MakeElement(const T& e) {
    script::Value result;
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      result.i = static_cast<int64_t>(e);
    } else if constexpr (std::is_floating_point_v<T>) {
      result.d = static_cast<double>(e);
    } else {
      script::NativeCall(nullptr, nullptr, 0, 0, &result).ReturnObject(Wrap(e));
    }
    return result;
  }
  static std::vector<T> From(script::NativeCall& c, int i) {
    std::vector<T> result;
    if (const auto* array = static_cast<const script::ArrObj*>(c.Arg(i).o))
      for (const script::Value& v : array->v) result.push_back(Element(v));
    return result;
  }
  static script::Value Make(const std::vector<T>& v) {
    auto* array = new script::ArrObj;
    for (const T& e : v) array->v.push_back(MakeElement(e));
    return script::Value::Own(array);
  }
  static void Return(script::NativeCall& c, const std::vector<T>& v) { c.Result() = Make(v); }
  static void Store(script::NativeCall& c, int i, const std::vector<T>& v) { c.Arg(i) = Make(v); }
};

// TRect and TPoint are records of integers (Left, Top, Right, Bottom; X, Y).
template <>
struct TApiConv<QRect> {
  static QRect From(script::NativeCall& c, int i);
  static void Return(script::NativeCall& c, const QRect& v);
  static void Store(script::NativeCall& c, int i, const QRect& v);
};
template <>
struct TApiConv<QPoint> {
  static QPoint From(script::NativeCall& c, int i);
  static void Return(script::NativeCall& c, const QPoint& v);
  static void Store(script::NativeCall& c, int i, const QPoint& v);
};

namespace binding_detail {

template <class A>
using Plain = std::remove_cv_t<std::remove_reference_t<A>>;

// A non-const reference parameter is a "var"/"out" parameter: written back after the call.
template <class A>
inline constexpr bool kWritesBack = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class R, class... A, class S, class F, size_t... I>
void InvokeAs(S& self, F fn, script::NativeCall& c, std::index_sequence<I...>) {
  std::tuple<Plain<A>...> args{TApiConv<Plain<A>>::From(c, static_cast<int>(I))...};
  if constexpr (std::is_void_v<R>) {
    (self.*fn)(std::get<I>(args)...);
  } else {
    TApiConv<Plain<R>>::Return(c, (self.*fn)(std::get<I>(args)...));
  }
  (
      [&] {
        if constexpr (kWritesBack<A>) TApiConv<Plain<A>>::Store(c, static_cast<int>(I), std::get<I>(args));
      }(),
      ...);
}

// The native kind T of an object, as dynamic_cast<T&> finds it. Where the kind lies in an object
// depends on the object's class and on which of its root interfaces the call came through, so a
// thread keeps the last such pair per kind and steps the same distance again; anything else takes
// the full cast (std::bad_cast when the object is no T). The search through the class tree is most
// of what a native call costs.
template <class T>
T& As(IInterface& o) {
  struct TLast {
    const std::type_info* type = nullptr;
    std::ptrdiff_t from = 0, to = 0;
  };
  thread_local TLast last;
  char* whole = static_cast<char*>(dynamic_cast<void*>(&o));
  const std::type_info& type = typeid(o);
  const std::ptrdiff_t from = reinterpret_cast<char*>(&o) - whole;
  if (last.type == &type && last.from == from) return *reinterpret_cast<T*>(whole + last.to);
  T& cast = dynamic_cast<T&>(o);
  last = {&type, from, reinterpret_cast<char*>(std::addressof(cast)) - whole};
  return cast;
}

template <class T, class R, class... A>
void Invoke(T& self, R (T::*fn)(A...), script::NativeCall& c) {
  InvokeAs<R, A...>(self, fn, c, std::index_sequence_for<A...>{});
}
template <class T, class R, class... A>
void Invoke(const T& self, R (T::*fn)(A...) const, script::NativeCall& c) {
  InvokeAs<R, A...>(self, fn, c, std::index_sequence_for<A...>{});
}

}  // namespace binding_detail

// Declares that native objects of kind T are the script interface `iInterface`.
template <class T>
void BindInterface(const std::string& iInterface) {
  TApiTables::Building().AddInterface(iInterface, [](IInterface& o) { return dynamic_cast<T*>(&o) != nullptr; });
}

// The native entry of `iMethod` of the script interface `iInterface`: the member function `fn` of
// native kind T.
template <class T, class R, class... A>
void Bind(const std::string& iInterface, const std::string& iMethod, R (T::*fn)(A...)) {
  TApiTables::Building().AddMethod(iInterface, iMethod, [fn](IInterface& o, script::NativeCall& c) {
    binding_detail::Invoke(binding_detail::As<T>(o), fn, c);
  });
}

template <class T, class R, class... A>
void Bind(const std::string& iInterface, const std::string& iMethod, R (T::*fn)(A...) const) {
  TApiTables::Building().AddMethod(iInterface, iMethod, [fn](IInterface& o, script::NativeCall& c) {
    binding_detail::Invoke(static_cast<const T&>(binding_detail::As<T>(o)), fn, c);
  });
}

// An entry whose shape needs its own code.
template <class T>
void BindCode(const std::string& iInterface, const std::string& iMethod, std::function<void(T&, script::NativeCall&)> code) {
  TApiTables::Building().AddMethod(iInterface, iMethod,
                              [code = std::move(code)](IInterface& o, script::NativeCall& c) { code(binding_detail::As<T>(o), c); });
}

}  // namespace velora::scripting
