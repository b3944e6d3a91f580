// IStrings: the one string-list interface every subsystem passes around (command-line arguments,
// lists of names and files, name=value maps, configuration sections, regular-expression matches).
// TStringsAdapter implements it over a TStringList, guarded by a re-entrant IMutex, and adds
// natural sorting, shuffling and joining.
#pragma once

#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>

#include "framework/interface.h"
#include "framework/mutex.h"
#include "framework/string_list.h"

namespace velora {

class IStringsEnumerator;
class IPersistentStorage;
class IPersistentObject;
class ISXMLDocument;
class ISXMLNode;
class TXMLElementView;
class TXMLElementWriter;

// An object that can be stored as a value of the persistent storage tree and read back.
class IPersistent : public virtual IInterface {
 public:
  virtual void Load(const Ref<IPersistentStorage>& iSource) = 0;
  virtual Ref<IPersistentStorage> Save() = 0;
};

class IStrings : public virtual IPersistent {
 public:
  static constexpr const char* IID = "{A6212977-E9D0-4D30-BB9F-A4EDDD956125}";

  // Reads run under the list's lock; changes inside its change bracket (the list's update
  // bracket, then the lock). An index outside the list raises EListError.
  virtual int GetCount() = 0;
  virtual QString GetItem(int iIndex) = 0;
  virtual void SetItem(int iIndex, const QString& iValue) = 0;
  virtual void Delete(int iIndex) = 0;
  virtual void Clear() = 0;
  // Clear, then AddStrings, in one change bracket.
  virtual void Assign(const Ref<IStrings>& iValue) = 0;
  // Appends with data 0; returns the list itself, so that calls can be chained.
  virtual Ref<IStrings> Add(const QString& iValue) = 0;
  // SetValue; returns the list itself.
  virtual Ref<IStrings> AddValue(const QString& iName, const QString& iValue) = 0;
  virtual void AddObject(const QString& iValue, uint32_t iData) = 0;
  // Appends every entry of iValues with its data, in order.
  virtual void AddStrings(const Ref<IStrings>& iValues) = 0;
  // Inserts before iIndex; iIndex = count appends.
  virtual void Insert(int iIndex, const QString& iValue) = 0;
  // Value of the first entry named iKey; empty when none.
  virtual QString GetValue(const QString& iKey) = 0;
  // Non-empty iValue: the first entry named iKey becomes "iKey=iValue", or one is appended;
  // empty iValue: the first entry named iKey is deleted.
  virtual void SetValue(const QString& iKey, const QString& iValue) = 0;
  virtual QString GetValueFromIndex(int iIndex) = 0;
  // A new list of the value part of every entry, in order.
  virtual Ref<IStrings> GetAllValues() = 0;
  virtual QString GetName(int iIndex) = 0;
  virtual int IndexOf(const QString& iValue) = 0;
  virtual int IndexOfName(const QString& iValue) = 0;
  virtual bool Contains(const QString& iValue) = 0;
  // True only for an adapter over its own list that is sorted.
  virtual bool GetSorted() = 0;
  // Sorts (at once) or unsorts the adapter's own list; no effect on a wrapped list.
  virtual void SetSorted(bool iValue) = 0;
  virtual Ref<IStrings> Clone() = 0;
  // All entries, each followed by CR LF.
  virtual QString GetText() = 0;
  // The lines of iValue (CR LF, CR or LF); a final line break adds no empty entry.
  virtual void SetText(const QString& iValue) = 0;
  virtual QString GetCommaText() = 0;
  virtual void SetCommaText(const QString& iValue) = 0;
  // The texts with iDelimiter between them; empty for an empty list.
  virtual QString Join(const QString& iDelimiter) = 0;
  virtual uint32_t GetData(int iIndex) = 0;
  virtual void LoadFromFile(const QString& iFilename) = 0;
  virtual void SaveToFile(const QString& iFilename) = 0;
  // Random order; every order equally likely. Each shuffle draws from a generator of its own.
  virtual void Shuffle() = 0;
  // Natural order (StrNatCompare without regard to case), data values moving with their texts.
  virtual void SortNatural() = 0;
  // Hold the lock across several calls (re-entrant on the same thread).
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual bool BeginWrite() = 0;
  virtual void EndWrite() = 0;
  // Tree forms. Load (from IPersistent): an array gives one entry per element (its string
  // form); an object gives a name=value entry per string member, in the object's order; any
  // other value leaves the list empty. Save (from IPersistent): an array of the texts.
  // LoadMap: name=value entries from every member of an object (EIntfCastError for another
  // value). SaveMap: an object of string members from the name=value entries, in sorted order.
  virtual void LoadMap(const Ref<IPersistentStorage>& iSource) = 0;
  virtual Ref<IPersistentObject> SaveMap() = 0;
  // XML forms. SaveToXML: a new element iElementName (returned, not attached) with one child
  // iItemTag per entry holding its text. LoadFromXML: the texts of the child elements of iXML
  // named iItemTag (any name when iItemTag is empty).
  virtual void LoadFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag) = 0;
  virtual Ref<ISXMLNode> SaveToXML(const Ref<ISXMLDocument>& iDocument, const QString& iElementName,
                                   const QString& iItemTag) = 0;
  // Name/value entries as XML: one element iItemTag per entry with a name, either with the
  // attributes iNameTag and iValueTag or with child elements of those names; in sorted order.
  virtual void LoadMapFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag,
                              const QString& iNameTag, const QString& iValueTag,
                              bool iUseAttributes) = 0;
  virtual Ref<ISXMLNode> SaveMapAsXML(const Ref<ISXMLDocument>& iDocument, const QString& iNodeName,
                                      const QString& iItemTag, const QString& iNameTag,
                                      const QString& iValueTag, bool iUseAttributes) = 0;
  // What LoadMapFromXML reads, read from a view of the element (tags in UTF-8): the path of
  // objects loading their maps.
  virtual void LoadMapFromXMLView(const TXMLElementView& iElement, const char* iItemTag, const char* iNameTag,
                                  const char* iValueTag, bool iUseAttributes) = 0;
  // What SaveToXML and SaveMapAsXML make, written at once as the last child of the element of
  // iParent (names in UTF-8): the path of objects saving their lists.
  virtual void AppendToXML(const TXMLElementWriter& iParent, const char* iElementName, const char* iItemTag) = 0;
  virtual void AppendMapToXML(const TXMLElementWriter& iParent, const char* iNodeName, const char* iItemTag,
                              const char* iNameTag, const char* iValueTag, bool iUseAttributes) = 0;
  // A new enumerator; it holds the list's lock until it is released.
  virtual Ref<IStringsEnumerator> GetEnumerator() = 0;
};

class IStringsEnumerator : public virtual IInterface {
 public:
  static constexpr const char* IID = "{BDA46273-317F-42B5-86E6-A723DFEB33CC}";
  virtual QString GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

// The string list of the system, over a list of its own or over a TStringList that belongs to
// somebody else (which is never freed or taken over). Several adapters may share one lock: that is
// how a list owned by a locked object is protected by the object's lock.
// A sorted list always keeps its sorted order: Shuffle and SortNatural leave it as it is, and
// Insert and SetItem raise EListError on it.
class TStringsAdapter : public virtual IStrings, public std::enable_shared_from_this<TStringsAdapter> {
 public:
  // A new empty list of its own and a new lock.
  TStringsAdapter();
  // Wraps `strings` without owning it; a null mutex gives the adapter a new lock of its own.
  TStringsAdapter(TStringList* strings, Ref<IMutex> mutex);
  ~TStringsAdapter() override;
  // A list of its own holding a copy of the entries (texts and data) of `strings`.
  static Ref<TStringsAdapter> CreateCloned(const TStringList& strings);
  static Ref<IStrings> Create() { return std::make_shared<TStringsAdapter>(); }
  static Ref<IStrings> FromList(const QStringList& texts);

  int GetCount() override;
  QString GetItem(int iIndex) override;
  void SetItem(int iIndex, const QString& iValue) override;
  void Delete(int iIndex) override;
  void Clear() override;
  void Assign(const Ref<IStrings>& iValue) override;
  Ref<IStrings> Add(const QString& iValue) override;
  Ref<IStrings> AddValue(const QString& iName, const QString& iValue) override;
  void AddObject(const QString& iValue, uint32_t iData) override;
  void AddStrings(const Ref<IStrings>& iValues) override;
  void Insert(int iIndex, const QString& iValue) override;
  QString GetValue(const QString& iKey) override;
  void SetValue(const QString& iKey, const QString& iValue) override;
  QString GetValueFromIndex(int iIndex) override;
  Ref<IStrings> GetAllValues() override;
  QString GetName(int iIndex) override;
  int IndexOf(const QString& iValue) override;
  int IndexOfName(const QString& iValue) override;
  bool Contains(const QString& iValue) override;
  bool GetSorted() override;
  void SetSorted(bool iValue) override;
  Ref<IStrings> Clone() override;
  QString GetText() override;
  void SetText(const QString& iValue) override;
  QString GetCommaText() override;
  void SetCommaText(const QString& iValue) override;
  QString Join(const QString& iDelimiter) override;
  uint32_t GetData(int iIndex) override;
  void LoadFromFile(const QString& iFilename) override;
  void SaveToFile(const QString& iFilename) override;
  void Shuffle() override;
  void SortNatural() override;
  void BeginRead() override;
  void EndRead() override;
  bool BeginWrite() override;
  void EndWrite() override;
  void Load(const Ref<IPersistentStorage>& iSource) override;
  Ref<IPersistentStorage> Save() override;
  void LoadMap(const Ref<IPersistentStorage>& iSource) override;
  Ref<IPersistentObject> SaveMap() override;
  void LoadFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag) override;
  Ref<ISXMLNode> SaveToXML(const Ref<ISXMLDocument>& iDocument, const QString& iElementName,
                           const QString& iItemTag) override;
  void LoadMapFromXML(const Ref<ISXMLNode>& iXML, const QString& iItemTag, const QString& iNameTag,
                      const QString& iValueTag, bool iUseAttributes) override;
  Ref<ISXMLNode> SaveMapAsXML(const Ref<ISXMLDocument>& iDocument, const QString& iNodeName,
                              const QString& iItemTag, const QString& iNameTag,
                              const QString& iValueTag, bool iUseAttributes) override;
  void LoadMapFromXMLView(const TXMLElementView& iElement, const char* iItemTag, const char* iNameTag,
                          const char* iValueTag, bool iUseAttributes) override;
  void AppendToXML(const TXMLElementWriter& iParent, const char* iElementName, const char* iItemTag) override;
  void AppendMapToXML(const TXMLElementWriter& iParent, const char* iNodeName, const char* iItemTag,
                      const char* iNameTag, const char* iValueTag, bool iUseAttributes) override;
  Ref<IStringsEnumerator> GetEnumerator() override;

  // A copy of the entries, taken under the lock.
  std::vector<TStringList::TEntry> Snapshot();
  // The texts as a QStringList, taken under the lock.
  QStringList ToStringList();

 protected:
  // Runs `change` inside the change bracket: the list's update bracket opens first and closes
  // last, the lock is held in between.
  template <class F>
  auto Change(F&& change) -> decltype(change());
  template <class F>
  auto Read(F&& read) -> decltype(read());

  TStringList& Strings() { return *strings_; }
  IMutex& Mutex() { return *mutex_; }
  // The reference the list hands out to itself (Add, AddValue, GetEnumerator): its own shared
  // pointer; an adapter that is part of another object shares that object's ownership instead.
  virtual Ref<IStrings> SelfRef() { return shared_from_this(); }

 private:
  // The entries in ascending order without regard to case, later equal texts dropped: the
  // order in which the map forms are written.
  std::vector<TStringList::TEntry> SortedCopy();
  // The same order as pointers to the entries, for use under the lock.
  using TSortedEntries = QVarLengthArray<const TStringList::TEntry*, 16>;
  TSortedEntries SortedEntries() const;
  void WriteXMLItems(const TXMLElementWriter& iElement, const char* iItemTag);
  // Replaces the entries by those of a map: `entries` hands each name and value, in stored order, to
  // the function it is given, and each is set as SetValue sets it. Inside the change bracket.
  template <class Entries>
  void ReplaceByMap(Entries&& entries);
  void WriteXMLMapItems(const TXMLElementWriter& iElement, const char* iItemTag, const char* iNameTag,
                        const char* iValueTag, bool iUseAttributes);

  Ref<IMutex> mutex_;
  std::unique_ptr<TStringList> ownList_;  // only the adapter's own list is freed with it
  TStringList* strings_;
};

template <class F>
auto TStringsAdapter::Change(F&& change) -> decltype(change()) {
  struct Bracket {
    TStringsAdapter& self;
    explicit Bracket(TStringsAdapter& s) : self(s) {
      self.strings_->BeginUpdate();
      try {
        self.mutex_->Lock();
      } catch (...) {
        self.strings_->EndUpdate();
        throw;
      }
    }
    ~Bracket() {
      self.mutex_->Unlock();
      self.strings_->EndUpdate();
    }
  } bracket(*this);
  return change();
}

template <class F>
auto TStringsAdapter::Read(F&& read) -> decltype(read()) {
  TMutexLocker lock(*mutex_);
  return read();
}

// Walks an IStrings while holding its lock, from creation to release.
class TStringsEnumerator : public virtual IStringsEnumerator {
 public:
  explicit TStringsEnumerator(Ref<IStrings> list);
  ~TStringsEnumerator() override;
  QString GetCurrent() override;
  bool MoveNext() override;

 private:
  Ref<IStrings> list_;
  int index_ = -1;
};

// The entries of any IStrings: an adapter's under its lock, another implementation's through
// the interface.
std::vector<TStringList::TEntry> StringsEntries(const Ref<IStrings>& strings);

}  // namespace velora
