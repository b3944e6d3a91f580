#include "framework/persistent_storage.h"

#include "framework/json_text.h"
#include "framework/text_encoding.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <vector>

namespace velora {

namespace {

QString NoSuchItem(const QString& name) { return QStringLiteral("No such item: %1").arg(name); }

QString DuplicateItem(const QString& name) {
  return QStringLiteral("Duplicate item: %1").arg(name);
}

QString IndexOutOfBounds(int index) { return QStringLiteral("List index out of bounds (%1)").arg(index); }

// The nearest integer, halves to the even neighbour; clamped to the 64-bit range.
int64_t RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Each node class is exactly one kind: it answers the cast to its own interface (a shared
// reference to itself, without a run-time cast, as the loaders cast every value they read) and
// refuses the others.
class TPersistentStorage : public virtual IPersistentStorage,
                           public std::enable_shared_from_this<TPersistentStorage> {
public:
  Ref<IPersistentNull> AsNull() override { throw EIntfCastError(); }
  Ref<IPersistentNumber> AsNumber() override { throw EIntfCastError(); }
  Ref<IPersistentString> AsString() override { throw EIntfCastError(); }
  Ref<IPersistentBoolean> AsBoolean() override { throw EIntfCastError(); }
  Ref<IPersistentArray> AsArray() override { throw EIntfCastError(); }
  Ref<IPersistentObject> AsObject() override { throw EIntfCastError(); }

  QString AsJSon(bool iIndent, bool iEscape) override { return WriteJSONText(*this, iIndent, iEscape); }

  void Save(const QString& iFilename) override {
    QSaveFile f(iFilename);
    if (!f.open(QIODevice::WriteOnly))
      throw EMessage(QStringLiteral("Cannot create file \"%1\": %2").arg(iFilename, f.errorString()));
    // Escaping leaves only ASCII, so the text is its own 8-bit form.
    QByteArray bytes = AsJSon(true, true).toLatin1();
    if (f.write(bytes) != bytes.size() || !f.commit())
      throw EMessage(QStringLiteral("Cannot write file \"%1\": %2").arg(iFilename, f.errorString()));
  }

protected:
  template <class I>
  Ref<I> Self(I* self) {
    return Ref<I>(shared_from_this(), self);
  }
};

class TPersistentNull final : public TPersistentStorage, public IPersistentNull {
public:
  Ref<IPersistentNull> AsNull() override { return Self<IPersistentNull>(this); }
  TPersistentType GetType() const override { return ptNull; }
};

class TPersistentNumber final : public TPersistentStorage, public IPersistentNumber {
public:
  Ref<IPersistentNumber> AsNumber() override { return Self<IPersistentNumber>(this); }
  explicit TPersistentNumber(double v) { SetValue(v); }
  TPersistentType GetType() const override { return ptNumber; }
  double GetValue() const override { return value_; }
  // A whole double within the 64-bit range is held as that integer, so one value has one form:
  // 1e15 set as a double, parsed from "1E15" or "1000000000000000.0" or set as an integer writes,
  // compares and hashes alike.
  void SetValue(double iValue) override {
    value_ = iValue;
    exact_ = std::isfinite(iValue) && std::trunc(iValue) == iValue && iValue >= -9223372036854775808.0 &&
             iValue < 9223372036854775808.0;
    int_ = exact_ ? static_cast<int64_t>(iValue) : 0;
  }
  int64_t GetIntValue() const override { return exact_ ? int_ : RoundHalfEven(value_); }
  void SetIntValue(int64_t iValue) override {
    int_ = iValue;
    value_ = static_cast<double>(iValue);
    exact_ = true;
  }
  bool IsInteger() const override { return exact_; }

private:
  double value_ = 0;
  int64_t int_ = 0;
  bool exact_ = false;
};

class TPersistentString final : public TPersistentStorage, public IPersistentString {
public:
  Ref<IPersistentString> AsString() override { return Self<IPersistentString>(this); }
  explicit TPersistentString(QString v) : value_(std::move(v)) {}
  TPersistentType GetType() const override { return ptString; }
  QString GetValue() const override { return value_; }
  void SetValue(const QString& iValue) override { value_ = iValue; }

private:
  QString value_;
};

class TPersistentBoolean final : public TPersistentStorage, public IPersistentBoolean {
public:
  Ref<IPersistentBoolean> AsBoolean() override { return Self<IPersistentBoolean>(this); }
  explicit TPersistentBoolean(bool v) : value_(v) {}
  TPersistentType GetType() const override { return ptBoolean; }
  bool GetValue() const override { return value_; }
  void SetValue(bool iValue) override { value_ = iValue; }

private:
  bool value_;
};

class TPersistentArray final : public TPersistentStorage, public IPersistentArray {
public:
  Ref<IPersistentArray> AsArray() override { return Self<IPersistentArray>(this); }
  TPersistentType GetType() const override { return ptArray; }
  int GetCount() const override { return static_cast<int>(items_.size()); }
  Ref<IPersistentStorage> GetItem(int iIndex) const override {
    Check(iIndex);
    return items_[static_cast<size_t>(iIndex)];
  }
  void Add(const Ref<IPersistentStorage>& iItem) override { items_.push_back(iItem); }
  Ref<IPersistentNumber> AddNumber(double iValue) override { return Push(CreatePersistentNumber(iValue)); }
  Ref<IPersistentString> AddString(const QString& iValue) override {
    return Push(CreatePersistentString(iValue));
  }
  Ref<IPersistentBoolean> AddBoolean(bool iValue) override { return Push(CreatePersistentBoolean(iValue)); }
  Ref<IPersistentObject> AddObject() override { return Push(CreatePersistentObject()); }
  void Delete(int iIndex) override {
    Check(iIndex);
    items_.erase(items_.begin() + iIndex);
  }
  void Clear() override { items_.clear(); }
  Ref<IPersistentArrayEnumerator> GetEnumerator() override;

private:
  void Check(int index) const {
    if (index < 0 || index >= GetCount()) throw EListError(IndexOutOfBounds(index));
  }
  template <class T>
  Ref<T> Push(Ref<T> node) {
    items_.push_back(node);
    return node;
  }
  std::vector<Ref<IPersistentStorage>> items_;
};

class TPersistentArrayEnumerator final : public IPersistentArrayEnumerator {
public:
  explicit TPersistentArrayEnumerator(Ref<IPersistentArray> list) : list_(std::move(list)) {}
  Ref<IPersistentStorage> GetCurrent() override { return list_->GetItem(index_); }
  bool MoveNext() override { return ++index_ < list_->GetCount(); }

private:
  Ref<IPersistentArray> list_;
  int index_ = -1;
};

Ref<IPersistentArrayEnumerator> TPersistentArray::GetEnumerator() {
  return std::make_shared<TPersistentArrayEnumerator>(AsArray());
}

// The members of an object, sorted by name in code units (as a std::map would keep them) in one
// array: objects have a handful of members, and every stored object is built and searched here.
class TMemberMap {
public:
  using value_type = std::pair<QString, Ref<IPersistentStorage>>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  iterator end() { return items_.end(); }
  const_iterator find(const QString& name) const {
    auto it = LowerBound(name);
    return it != items_.end() && it->first == name ? it : items_.end();
  }
  iterator find(const QString& name) {
    auto it = LowerBound(name);
    return it != items_.end() && it->first == name ? it : items_.end();
  }
  // False when the name is taken (nothing changes then).
  bool emplace(const QString& name, const Ref<IPersistentStorage>& node) {
    auto it = LowerBound(name);
    if (it != items_.end() && it->first == name) return false;
    items_.emplace(it, name, node);
    return true;
  }
  Ref<IPersistentStorage>& operator[](const QString& name) {
    auto it = LowerBound(name);
    if (it == items_.end() || it->first != name) it = items_.emplace(it, name, nullptr);
    return it->second;
  }
  void erase(const QString& name) {
    auto it = find(name);
    if (it != items_.end()) items_.erase(it);
  }

private:
  const_iterator LowerBound(const QString& name) const {
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const value_type& item, const QString& key) { return item.first < key; });
  }
  iterator LowerBound(const QString& name) {
    return std::lower_bound(items_.begin(), items_.end(), name,
                            [](const value_type& item, const QString& key) { return item.first < key; });
  }
  std::vector<value_type> items_;
};

class TPersistentObject final : public TPersistentStorage, public IPersistentObject {
public:
  Ref<IPersistentObject> AsObject() override { return Self<IPersistentObject>(this); }
  TPersistentType GetType() const override { return ptObject; }
  int GetCount() const override { return static_cast<int>(items_.size()); }

  void GetNames(QStringList& oNames) const override {
    oNames.clear();
    for (const auto& [name, node] : items_) oNames.append(name);
  }

  Ref<IPersistentStorage> GetValue(const QString& iName) const override {
    auto it = items_.find(iName);
    if (it == items_.end()) throw EListError(NoSuchItem(iName));
    return it->second;
  }

  Ref<IPersistentArray> GetValues() const override {
    auto a = CreatePersistentArray();
    for (const auto& [name, node] : items_) a->Add(node);
    return a;
  }

  bool TryGetValue(const QString& iName, Ref<IPersistentStorage>& oValue) const override {
    oValue = FindValue(iName);
    return oValue != nullptr;
  }

  Ref<IPersistentStorage> FindValue(const QString& iName) const override {
    auto it = items_.find(iName);
    return it == items_.end() ? nullptr : it->second;
  }

  double FindNumber(const QString& iName, double iDefault) const override {
    auto n = Find<IPersistentNumber>(iName, ptNumber);
    return n ? n->GetValue() : iDefault;
  }

  int64_t FindInteger(const QString& iName, int64_t iDefault) const override {
    auto n = Find<IPersistentNumber>(iName, ptNumber);
    return n ? n->GetIntValue() : iDefault;
  }

  QString FindString(const QString& iName, const QString& iDefault) const override {
    if (auto s = Find<IPersistentString>(iName, ptString)) return s->GetValue();
    if (auto n = Find<IPersistentNumber>(iName, ptNumber))
      return n->IsInteger() ? QString::number(n->GetIntValue()) : FormatGeneralFloat(n->GetValue());
    return iDefault;
  }

  bool FindBoolean(const QString& iName, bool iDefault) const override {
    auto b = Find<IPersistentBoolean>(iName, ptBoolean);
    return b ? b->GetValue() : iDefault;
  }

  bool FindArray(const QString& iName, Ref<IPersistentArray>& oResult) const override {
    oResult = Find<IPersistentArray>(iName, ptArray);
    return oResult != nullptr;
  }

  bool FindObject(const QString& iName, Ref<IPersistentObject>& oResult) const override {
    oResult = Find<IPersistentObject>(iName, ptObject);
    return oResult != nullptr;
  }

  void Add(const QString& iName, const Ref<IPersistentStorage>& iItem) override {
    if (!items_.emplace(iName, iItem)) throw EListError(DuplicateItem(iName));
  }

  void SetValue(const QString& iName, const Ref<IPersistentStorage>& iItem) override {
    items_[iName] = iItem;
  }

  Ref<IPersistentObject> SetNull(const QString& iName) override { return Set(iName, CreatePersistentNull()); }
  Ref<IPersistentObject> SetNumber(const QString& iName, double iValue) override {
    return Set(iName, CreatePersistentNumber(iValue));
  }
  Ref<IPersistentObject> SetInteger(const QString& iName, int64_t iValue) override {
    return Set(iName, CreatePersistentInteger(iValue));
  }
  Ref<IPersistentObject> SetString(const QString& iName, const QString& iValue) override {
    return Set(iName, CreatePersistentString(iValue));
  }
  Ref<IPersistentObject> SetBoolean(const QString& iName, bool iValue) override {
    return Set(iName, CreatePersistentBoolean(iValue));
  }
  Ref<IPersistentObject> SetArray(const QString& iName, const Ref<IPersistentArray>& iValue) override {
    return Set(iName, iValue);
  }
  Ref<IPersistentObject> SetObject(const QString& iName, const Ref<IPersistentObject>& iValue) override {
    return Set(iName, iValue);
  }

  Ref<IPersistentArray> CreateArray(const QString& iName) override {
    auto a = CreatePersistentArray();
    Add(iName, a);
    return a;
  }

  Ref<IPersistentObject> CreateObject(const QString& iName) override {
    auto o = CreatePersistentObject();
    Add(iName, o);
    return o;
  }

  Ref<IPersistentObject> FindOrCreateObject(const QString& iName) override {
    Ref<IPersistentObject> o;
    return FindObject(iName, o) ? o : CreateObject(iName);
  }

  Ref<IPersistentArray> FindOrCreateArray(const QString& iName) override {
    Ref<IPersistentArray> a;
    return FindArray(iName, a) ? a : CreateArray(iName);
  }

  void DeleteValue(const QString& iName) override { items_.erase(iName); }

  Ref<IPersistentObject> Merge(const Ref<IPersistentObject>& iValue) override {
    if (iValue) {
      QStringList names;
      iValue->GetNames(names);
      for (const QString& name : names) Add(name, iValue->GetValue(name));
    }
    return AsObject();
  }

private:
  template <class I>
  Ref<I> Find(const QString& name, TPersistentType type) const {
    auto it = items_.find(name);
    if (it == items_.end() || !it->second || it->second->GetType() != type) return nullptr;
    IPersistentStorage& node = *it->second;
    if constexpr (std::is_same_v<I, IPersistentNumber>) return node.AsNumber();
    else if constexpr (std::is_same_v<I, IPersistentString>) return node.AsString();
    else if constexpr (std::is_same_v<I, IPersistentBoolean>) return node.AsBoolean();
    else if constexpr (std::is_same_v<I, IPersistentArray>) return node.AsArray();
    else return node.AsObject();
  }

  Ref<IPersistentObject> Set(const QString& name, const Ref<IPersistentStorage>& node) {
    items_[name] = node;
    return AsObject();
  }

  // Sorted by code units; the JSON writer sorts again and relies on nothing here.
  TMemberMap items_;
};

}  // namespace

Ref<IPersistentNull> CreatePersistentNull() { return std::make_shared<TPersistentNull>(); }
Ref<IPersistentNumber> CreatePersistentNumber(double iValue) {
  return std::make_shared<TPersistentNumber>(iValue);
}
Ref<IPersistentNumber> CreatePersistentInteger(int64_t iValue) {
  auto n = std::make_shared<TPersistentNumber>(0.0);
  n->SetIntValue(iValue);
  return n;
}
Ref<IPersistentString> CreatePersistentString(const QString& iValue) {
  return std::make_shared<TPersistentString>(iValue);
}
Ref<IPersistentBoolean> CreatePersistentBoolean(bool iValue) {
  return std::make_shared<TPersistentBoolean>(iValue);
}
Ref<IPersistentObject> CreatePersistentObject() { return std::make_shared<TPersistentObject>(); }
Ref<IPersistentArray> CreatePersistentArray() { return std::make_shared<TPersistentArray>(); }

Ref<IPersistentStorage> JSONToPersistentStorage(const QString& iJSON) {
  auto r = ParseJSONText(iJSON);
  if (!r) throw EMessage(QStringLiteral("Not a valid JSON object"));
  return r;
}

Ref<IPersistentStorage> StreamToPersistentStorage(QIODevice& iStream) {
  if (!iStream.isSequential()) iStream.seek(0);
  QByteArray bytes = iStream.readAll();
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    QByteArray body = bytes.mid(2);
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
  } else if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    // The system's own writer leaves only ASCII; text from other tools is usually UTF-8.
    text = DecodeUtf8OrLegacy(bytes);
  }
  return ParseJSONText(text);
}

Ref<IPersistentStorage> FileToPersistentStorage(const QString& iFilename) {
  QFile f(iFilename);
  if (!f.open(QIODevice::ReadOnly))
    throw EMessage(QStringLiteral("Cannot open file \"%1\": %2").arg(iFilename, f.errorString()));
  return StreamToPersistentStorage(f);
}

}  // namespace velora
