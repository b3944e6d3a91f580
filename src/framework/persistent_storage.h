// The persistent storage tree: the system's in-memory JSON document of null, number, string,
// Boolean, array and object nodes. It is the tree form of every serializable object, the
// document of database requests and the JSON values scripts build. Nodes are shared by
// reference (adding a node to a container stores that node, not a copy) and carry no lock: one
// thread at a time builds or reads a tree.
#pragma once

#include "framework/exception.h"
#include "framework/interface.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QIODevice;

namespace velora {

// The node kinds. No node of kind ptDateTime exists (scripts know the name); dates are strings.
enum TPersistentType : int { ptNull, ptNumber, ptString, ptBoolean, ptDateTime, ptArray, ptObject };

class IPersistentNull;
class IPersistentNumber;
class IPersistentString;
class IPersistentBoolean;
class IPersistentArray;
class IPersistentArrayEnumerator;
class IPersistentObject;
class TPersistentStorage;

class IPersistentStorage : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{240C0D27-2664-4308-906C-1940D4C4A01D}";

  virtual TPersistentType GetType() const = 0;
  // The node as the interface of its kind; EIntfCastError for any other kind.
  virtual Ref<IPersistentNull> AsNull() = 0;
  virtual Ref<IPersistentNumber> AsNumber() = 0;
  virtual Ref<IPersistentString> AsString() = 0;
  virtual Ref<IPersistentBoolean> AsBoolean() = 0;
  virtual Ref<IPersistentArray> AsArray() = 0;
  virtual Ref<IPersistentObject> AsObject() = 0;
  // The node and its subtree as JSON text: object members sorted by name, numbers with up to
  // 15 significant digits and ".", with iEscape every character outside printable ASCII escaped.
  virtual QString AsJSon(bool iIndent, bool iEscape) = 0;
  // AsJSon(true, true) written to the file (pure ASCII), atomically.
  virtual void Save(const QString& iFilename) = 0;
  // The framework's own node behind the interface (every node is one): code that walks whole
  // trees (the JSON writer and reader, the field loaders) reads values through it without taking
  // a reference per step.
  virtual TPersistentStorage* GetImplementor() = 0;
};

class IPersistentNull : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{AFEC53DE-F239-4F87-AA54-131C5E9F5FCC}";
};

// A number. Numbers are doubles; a whole number read from JSON text or set with SetIntValue also
// keeps its exact 64-bit value, so object identifiers above 2^53 survive a trip through the tree.
// A whole double within the 64-bit range is held as that integer too, so equal values give the
// same JSON text (and so compare and hash equal) whichever setter or parse made them.
class IPersistentNumber : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{A887CB3C-773C-4A6F-8550-500B4A56A6A6}";

  virtual double GetValue() const = 0;
  virtual void SetValue(double iValue) = 0;
  // The exact integer when the node holds one, else the value rounded to the nearest integer,
  // halves to the even neighbour.
  virtual int64_t GetIntValue() const = 0;
  virtual void SetIntValue(int64_t iValue) = 0;
  // Whether the node holds an exact 64-bit integer (also when it was set as a whole double).
  virtual bool IsInteger() const = 0;
};

class IPersistentString : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{30C4516B-9B8E-4CD9-A1A0-95F30E4F0C6F}";

  virtual QString GetValue() const = 0;
  virtual void SetValue(const QString& iValue) = 0;
};

class IPersistentBoolean : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{6CAAE86B-C79B-4F86-A5FD-17789C7D11FA}";

  virtual bool GetValue() const = 0;
  virtual void SetValue(bool iValue) = 0;
};

class IPersistentArray : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{0BACA3FF-80EC-475A-A308-5FF6EDE1BF2A}";

  virtual int GetCount() const = 0;
  // EListError outside 0 .. count - 1.
  virtual Ref<IPersistentStorage> GetItem(int iIndex) const = 0;
  virtual void Add(const Ref<IPersistentStorage>& iItem) = 0;
  virtual Ref<IPersistentNumber> AddNumber(double iValue) = 0;
  virtual Ref<IPersistentString> AddString(const QString& iValue) = 0;
  virtual Ref<IPersistentBoolean> AddBoolean(bool iValue) = 0;
  virtual Ref<IPersistentObject> AddObject() = 0;
  virtual void Delete(int iIndex) = 0;
  virtual void Clear() = 0;
  virtual Ref<IPersistentArrayEnumerator> GetEnumerator() = 0;
};

class IPersistentArrayEnumerator : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{8A6BD27D-28E8-49BB-AD11-EFCF829EA68A}";

  virtual Ref<IPersistentStorage> GetCurrent() = 0;
  // Advances, then answers whether the index is below the array's current count.
  virtual bool MoveNext() = 0;
};

// An object: members by case-sensitive name. Members have no order of their own; JSON text lists
// them sorted by name.
class IPersistentObject : public virtual IPersistentStorage {
public:
  static constexpr const char* kGUID = "{E34B6230-386A-48E8-97C3-E0B4D8DC8072}";

  virtual int GetCount() const = 0;
  // Clears the list, then adds every member name.
  virtual void GetNames(QStringList& oNames) const = 0;
  // "No such item: %s" for a missing name.
  virtual Ref<IPersistentStorage> GetValue(const QString& iName) const = 0;
  // A new array of the member nodes (the same nodes).
  virtual Ref<IPersistentArray> GetValues() const = 0;
  virtual bool TryGetValue(const QString& iName, Ref<IPersistentStorage>& oValue) const = 0;
  virtual Ref<IPersistentStorage> FindValue(const QString& iName) const = 0;
  virtual double FindNumber(const QString& iName, double iDefault) const = 0;
  virtual int64_t FindInteger(const QString& iName, int64_t iDefault) const = 0;
  // A string member, or a number member as its text (up to 15 significant digits and "."
  // whatever the locale, exact for whole numbers held exactly), else iDefault.
  virtual QString FindString(const QString& iName, const QString& iDefault) const = 0;
  virtual bool FindBoolean(const QString& iName, bool iDefault) const = 0;
  virtual bool FindArray(const QString& iName, Ref<IPersistentArray>& oResult) const = 0;
  virtual bool FindObject(const QString& iName, Ref<IPersistentObject>& oResult) const = 0;
  // EListError when the name exists already.
  virtual void Add(const QString& iName, const Ref<IPersistentStorage>& iItem) = 0;
  // Adds or replaces: an object never holds two members of one name.
  virtual void SetValue(const QString& iName, const Ref<IPersistentStorage>& iItem) = 0;
  virtual Ref<IPersistentObject> SetNull(const QString& iName) = 0;
  virtual Ref<IPersistentObject> SetNumber(const QString& iName, double iValue) = 0;
  // An exact whole number (object identifiers).
  virtual Ref<IPersistentObject> SetInteger(const QString& iName, int64_t iValue) = 0;
  virtual Ref<IPersistentObject> SetString(const QString& iName, const QString& iValue) = 0;
  virtual Ref<IPersistentObject> SetBoolean(const QString& iName, bool iValue) = 0;
  virtual Ref<IPersistentObject> SetArray(const QString& iName, const Ref<IPersistentArray>& iValue) = 0;
  virtual Ref<IPersistentObject> SetObject(const QString& iName, const Ref<IPersistentObject>& iValue) = 0;
  // New empty containers under the name; EListError when the name exists.
  virtual Ref<IPersistentArray> CreateArray(const QString& iName) = 0;
  virtual Ref<IPersistentObject> CreateObject(const QString& iName) = 0;
  virtual Ref<IPersistentObject> FindOrCreateObject(const QString& iName) = 0;
  virtual Ref<IPersistentArray> FindOrCreateArray(const QString& iName) = 0;
  virtual void DeleteValue(const QString& iName) = 0;
  // Adds every member of iValue (the same nodes); a name in both fails with EListError, and
  // members added before it stay.
  virtual Ref<IPersistentObject> Merge(const Ref<IPersistentObject>& iValue) = 0;
};

// Node constructors (the factory and scripts create nodes through these).
Ref<IPersistentNull> CreatePersistentNull();
Ref<IPersistentNumber> CreatePersistentNumber(double iValue);
Ref<IPersistentNumber> CreatePersistentInteger(int64_t iValue);
Ref<IPersistentString> CreatePersistentString(const QString& iValue);
Ref<IPersistentBoolean> CreatePersistentBoolean(bool iValue);
Ref<IPersistentObject> CreatePersistentObject();
Ref<IPersistentArray> CreatePersistentArray();

// Parses JSON text: the first complete value counts, anything after it is ignored; text that is
// not JSON (the empty text too) fails with EMessage "Not a valid JSON object".
Ref<IPersistentStorage> JSONToPersistentStorage(const QString& iJSON);
// Reads the whole stream from its start: UTF-16 LE after FF FE, UTF-8 after its byte order mark,
// else UTF-8 when valid and the legacy code page otherwise. Empty when it does not parse.
Ref<IPersistentStorage> StreamToPersistentStorage(QIODevice& iStream);
// The same for a file; empty when it does not parse, EMessage when it cannot be opened.
Ref<IPersistentStorage> FileToPersistentStorage(const QString& iFilename);

}  // namespace velora
